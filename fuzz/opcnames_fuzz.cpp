// OPC names as bindings write them: aliases, braces, relative names and format arguments.
#include "FuzzSupport.h"

#include "opccore/model/zovOpcNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Splitting at the middle gives the two-argument calls a pair from one input. For odd lengths
    // the second half gets the extra character, as 5 characters give 2 and 3.
    const qsizetype half = text.size() / 2;
    const QString a = text.left(half);
    const QString b = text.mid(half);
    QString alias, rest;
    OpcNameStripping(text, alias, rest);
    (void)OpcNameSetAbsolute(text);
    (void)OpcNameConcatenateOpcNames(a, b, true);
    (void)OpcNameConcatenateOpcNames(text.split(QLatin1Char('|')));
    QStringList args;
    // formatEndOpcName is fed only arguments that parseFormatArguments accepted from b, with a as
    // the name.
    if (parseFormatArguments(b, args))
        (void)formatEndOpcName(a, args);
    (void)CalculateRelativeOpcName(a, b, QLatin1Char('\\'));
    (void)UnbraceOpcName(text);
    (void)OpcAliasNamesEqual(a, b);
    return 0;
}
