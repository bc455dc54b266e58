/*
 * Converts TColor values to and from QColor and to and from text. An ordinary value packs blue,
 * green and red into bytes, with red lowest. A negative value holds a system colour index in its
 * low byte, which is resolved through the application palette. The special values clNone and
 * clDefault become transparent and invalid. Names come from one table, searched in order both
 * ways. colorToString uses a name when there is one, else eight hex digits after '$', and
 * stringToColor accepts either form.
 */
#include "Color.h"

#include "Format.h"

#include <QGuiApplication>
#include <QPalette>

namespace classlib {

namespace {

// Pairs a colour value with its identifier as written in text.
struct ColorIdent {
    TColor value;
    const char *name;
};

// Order matters: the first entry with a value names it (clSilver, not clLtGray).
constexpr ColorIdent kColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

QColor fromBgr(quint32 bgr)
{
    // The low byte is red and the third byte blue; for example, 0x00FF8000 gives QColor(0, 128,
    // 255).
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QPalette appPalette()
{
    // Without an application object, a default-constructed palette is used, so the system colours
    // still resolve.
    return qApp ? QGuiApplication::palette() : QPalette();
}

// The Windows COLOR_* index as the nearest role of the application palette.
QColor systemColor(int index)
{
    const QPalette p = appPalette();
    using R = QPalette::ColorRole;
    const auto act = [&](R role) { return p.color(QPalette::Active, role); };
    const auto inact = [&](R role) { return p.color(QPalette::Inactive, role); };
    // Any index the switch does not list, such as 25, falls to default and takes the active Window
    // colour.
    switch (index) {
    case 0:
        return act(R::Button); // scroll bar
    case 1:
        return act(R::Window); // desktop
    case 2:
        return act(R::Highlight); // active caption
    case 3:
        return act(R::Mid); // inactive caption
    case 4:
        return act(R::Window); // menu
    case 5:
        return act(R::Base); // window
    case 6:
        return act(R::Shadow); // window frame
    case 7:
        return act(R::WindowText); // menu text
    case 8:
        return act(R::Text); // window text
    case 9:
        return act(R::HighlightedText); // caption text
    case 10:
        return act(R::Window); // active border
    case 11:
        return act(R::Window); // inactive border
    case 12:
        return act(R::Dark); // application workspace
    case 13:
        return act(R::Highlight);
    case 14:
        return act(R::HighlightedText);
    case 15:
        return act(R::Button); // button face
    case 16:
        return act(R::Dark); // button shadow
    case 17:
        return p.color(QPalette::Disabled, R::Text);
    case 18:
        return act(R::ButtonText);
    case 19:
        return inact(R::WindowText); // inactive caption text
    case 20:
        return act(R::Light); // button highlight
    case 21:
        return act(R::Shadow); // 3D dark shadow
    case 22:
        return act(R::Midlight); // 3D light
    case 23:
        return act(R::ToolTipText);
    case 24:
        return act(R::ToolTipBase);
    case 26:
        return act(R::Link); // hot light
    case 27:
        return act(R::Highlight); // gradient active caption
    case 28:
        return act(R::Mid); // gradient inactive caption
    case 29:
        return act(R::Highlight); // menu highlight
    case 30:
        return act(R::Window); // menu bar
    default:
        return act(R::Window);
    }
}

} // namespace

QColor colorToQColor(TColor color)
{
    if (color == clNone)
        return QColor(Qt::transparent);
    if (color == clDefault)
        return QColor();
    // A negative value (high bit set) is a system colour, so only its low byte picks the palette
    // role.
    if (color < 0) // system colour: low byte is the index
        return systemColor(color & 0xFF);
    return fromBgr(quint32(color));
}

TColor qColorToColor(const QColor &color)
{
    // An invalid QColor maps back to clDefault and a fully transparent one to clNone, mirroring
    // colorToQColor.
    if (!color.isValid())
        return clDefault;
    if (color.alpha() == 0)
        return clNone;
    const QColor rgb = color.toRgb();
    // Any other alpha is dropped, and no system colour is ever produced: a palette colour comes
    // back as plain RGB. For example, QColor(0, 128, 255) gives 0x00FF8000.
    return TColor(quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16));
}

bool identToColor(QStringView ident, TColor &color)
{
    for (const ColorIdent &e : kColors) {
        // The match ignores case, so "CLRED" and "clred" both give clRed.
        if (ident.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) {
            color = e.value;
            return true;
        }
    }
    return false;
}

bool colorToIdent(TColor color, QString &ident)
{
    for (const ColorIdent &e : kColors) {
        // The first table entry with this value wins, which decides between names that share one
        // value.
        if (e.value == color) {
            ident = QLatin1String(e.name);
            return true;
        }
    }
    return false;
}

QList<QPair<QString, TColor>> colorIdents()
{
    QList<QPair<QString, TColor>> idents;
    // The list keeps the table's order, including entries that share a value.
    for (const ColorIdent &c : kColors)
        idents.append({QString::fromLatin1(c.name), c.value});
    return idents;
}

QString colorToString(TColor color)
{
    QString ident;
    if (colorToIdent(color, ident))
        return ident;
    // A value with no name is printed as its unsigned 32-bit pattern in eight upper-case hex
    // digits; for example, 0x00FF8000 becomes "$00FF8000".
    return QLatin1Char('$') + QString::number(quint32(color), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool stringToColor(QStringView text, TColor &color)
{
    // The name lookup uses the trimmed text, but parseDelphiInt receives the text as given.
    if (identToColor(text.trimmed(), color))
        return true;
    qint32 v = 0;
    if (!parseDelphiInt(text, v))
        return false;
    color = v;
    return true;
}

} // namespace classlib
