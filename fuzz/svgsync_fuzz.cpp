// Pattern synchronisation of a drawing: the drawing's text, then after a NUL byte the text
// of the pattern file every link reads (without one, the drawing is its own pattern). A
// synchronised text must still be well-formed XML.
#include "FuzzSupport.h"

#include "platform/svgengine/PatternSync.h"

#include <cstdlib>
#include <pugixml.hpp>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all = fuzzsupport::bytes(data, size);
    const qsizetype cut = all.indexOf('\0');
    const QByteArray drawing = cut < 0 ? all : all.left(cut);
    const QByteArray pattern = cut < 0 ? all : all.mid(cut + 1);
    const svgengine::PatternReader read = [&](const QString &, QByteArray *out) {
        *out = pattern;
        return true;
    };
    QByteArray result;
    QString error;
    if (!svgengine::synchronizedText(drawing, QStringLiteral("/fuzz/drawing.svg"), read, &result, &error) ||
        result.isEmpty())
        return 0;
    pugi::xml_document doc;
    if (!doc.load_buffer(result.constData(), size_t(result.size()), pugi::parse_full | pugi::parse_ws_pcdata,
                         pugi::encoding_utf8))
        std::abort();
    return 0;
}
