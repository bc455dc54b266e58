// The project's application file "Ulvenor.xml": aliases and widget classes, written back.
#include "FuzzSupport.h"

#include "opccore/model/zovOpcAppFile.h"
#include "platform/classlib/Exception.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const QString path = fuzzsupport::scratchFile(fuzzsupport::bytes(data, size), "Ulvenor.xml");
    // Any std::exception from loading or from walking and serializing the model counts as a clear
    // refusal and is swallowed. Crashes and sanitizer reports still end the run.
    try {
        TzovOpcAppFile file;
        file.LoadFromFile(path);
        (void)file.aliases();
        (void)file.widgets();
        (void)file.toBytes();
    } catch (const std::exception &) {
    }
    return 0;
}
