// A binding file ("FormMain.xml"): objects, rules, states and user functions.
#include "FuzzSupport.h"

#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/XmlFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const QByteArray in = fuzzsupport::bytes(data, size);
    // A file that is not XML ends the program by design (after telling the operator); the
    // reader behind that check is what is fuzzed here.
    classlib::XmlFile probe;
    if (!probe.loadFromBytes(in, QStringLiteral("fuzz.xml")))
        return 0;
    const QString path = fuzzsupport::scratchFile(in, "binding.xml");
    try {
        TzovOpcOrsanWidget widget(nullptr, path);
        widget.LoadFromFile(path);
        widget.SaveToFile(fuzzsupport::scratchFile({}, "binding-out.xml"));
    } catch (const std::exception &) {
    }
    return 0;
}
