// "Settings.xml" of a project.
#include "FuzzSupport.h"

#include "platform/classlib/Exception.h"
#include "shell/SettingsXml.h"

// Runs once before the first input, so the application object is set up a single time for every
// input that follows.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    // The bytes go to a scratch file named Settings.xml, because LoadSettings takes a path rather
    // than bytes.
    const QString path = fuzzsupport::scratchFile(fuzzsupport::bytes(data, size), "Settings.xml");
    try {
        IXMLSettings settings = LoadSettings(path);
        if (settings) {
            (void)settings->CommonSettings().OPCServerName();
            (void)settings->CommonSettings().UseOPCServer();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
