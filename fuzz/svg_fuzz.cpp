// A mimic SVG document: read, indexed, measured and written back.
#include "FuzzSupport.h"

#include "platform/svgengine/SvgDocument.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    svgengine::SvgDocument doc;
    if (!doc.loadFromBytes(fuzzsupport::bytes(data, size)))
        return 0;
    (void)doc.nodeTree();
    if (doc.root())
        (void)doc.boundingBox(doc.root());
    (void)doc.toText();
    return 0;
}
