// A schematic document (.xsde): read into pages and objects and written back.
#include "FuzzSupport.h"

#include "platform/classlib/Exception.h"
#include "platform/schematic/Document.h"
#include "platform/schematic/XsdeFormat.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    schematic::Document doc;
    try {
        doc.loadFromData(fuzzsupport::bytes(data, size), QStringLiteral("fuzz.xsde"));
        (void)schematic::writeXsde(doc);
    } catch (const classlib::Exception &) {
    }
    return 0;
}
