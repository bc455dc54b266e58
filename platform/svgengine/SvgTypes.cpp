/*
 * Tests which properties hold colours and converts colours, booleans and numbers to and from the
 * text forms in which property values travel. The colour and number parsers write their output
 * only when they succeed and report success by their return value.
 */
#include "platform/svgengine/SvgTypes.h"

#include <cmath>

namespace svgengine {

bool isColorProperty(PropertyKind kind)
{
    return kind == PropertyKind::PenColor || kind == PropertyKind::BrushColor || kind == PropertyKind::TextFontColor ||
           kind == PropertyKind::BrushGradientColor;
}

namespace value {

QString colorText(QColor color)
{
    // The channels are packed as 0xAARRGGBB and printed as a signed 32-bit number: opaque red
    // (alpha 255, red 255) is 0xFFFF0000, written as -65536.
    const quint32 argb = (quint32(color.alpha()) << 24) | (quint32(color.red()) << 16) | (quint32(color.green()) << 8) |
                         quint32(color.blue());
    return QString::number(qint32(argb));
}

bool parseColor(const QString &text, QColor *color)
{
    bool ok = false;
    const QString t = text.trimmed();
    // An empty or blank text reads as 0, fully transparent black.
    qint64 v = t.isEmpty() ? 0 : t.toLongLong(&ok);
    if (t.isEmpty())
        ok = true;
    // Both the signed and unsigned 32-bit ranges are accepted. quint32 turns a negative value back
    // into the same bit pattern, so -65536 and 4294901760 give the same colour.
    if (!ok || v < -2147483648LL || v > 0xFFFFFFFFLL)
        return false;
    const quint32 argb = quint32(v);
    *color = QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
    return true;
}

QString boolText(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

bool parseBool(const QString &text, bool *ok)
{
    const QString t = text.trimmed().toLower();
    *ok = true;
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    *ok = false;
    return false;
}

QString numberText(double v)
{
    // Values within 1e-12 of zero become 0, so a tiny negative is not printed as -0.
    if (std::fabs(v) < 1e-12)
        v = 0;
    QString s = QString::number(v, 'f', 6);
    // Trailing zeros are cut only while a point remains, then a bare point goes: 2.5 gives
    // 2.500000 and then 2.5, and 100 gives 100.000000 and then 100.
    while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

bool parseNumber(const QString &text, double *v)
{
    QString t = text.trimmed();
    // A comma decimal separator becomes a point before the C-locale read. Infinities and NaN are
    // refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d)) {
        *v = d;
        return true;
    }
    return false;
}

} // namespace value
} // namespace svgengine
