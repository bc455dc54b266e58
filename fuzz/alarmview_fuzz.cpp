// The alarm journal's view settings file, read and written back.
#include "FuzzSupport.h"

#include "journals/AlarmViewConfig.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const QString path = fuzzsupport::scratchFile(fuzzsupport::bytes(data, size), "AlarmView.ini");
    AlarmViewSettings settings;
    // The saver runs only on files the loader accepted, and it writes back to the same path, so it
    // meets every settings value the reader can produce.
    if (loadAlarmViewSettings(path, settings))
        saveAlarmViewSettings(path, settings);
    return 0;
}
