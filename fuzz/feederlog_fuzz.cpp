// One line of the feeder rename journal as the server publishes it.
#include "FuzzSupport.h"

#include "journals/FeederRename.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QCoreApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const QString text = QString::fromUtf8(fuzzsupport::bytes(data, size));
    stFeederLog row;
    ParseFeederLog(row, text);
    // Lines read one after another into the same row, as the journal reads them.
    for (const QString &line : text.split(QLatin1Char('\n')))
        ParseFeederLog(row, line);
    return 0;
}
