/*
 * Joins a list of texts into one comma-separated line. needsQuotes checks each field, and
 * zovCommaText writes a field that needs no quotes as it is, or else wraps it in double quotes
 * with every inner double quote doubled: a"b becomes "a""b".
 */
#include "opccore/model/zovOpcCommaText.h"

namespace {

bool needsQuotes(const QString &aField)
{
    for (QChar c : aField) {
        const ushort u = c.unicode();
        // Codes 1 through 32 are the control characters and the blank, so "a b" is quoted but "ab"
        // is not; code 0 alone does not force quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char(',') || (u >= 1 && u <= 32))
            return true;
    }
    return false;
}

} // namespace

QString zovCommaText(const QStringList &aFields)
{
    QString out;
    for (qsizetype i = 0; i < aFields.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &field = aFields[i];
        if (!needsQuotes(field)) {
            out += field;
            continue;
        }
        out += QLatin1Char('"');
        for (QChar c : field) {
            if (c == QLatin1Char('"'))
                out += QLatin1Char('"');
            out += c;
        }
        out += QLatin1Char('"');
    }
    return out;
}
