#pragma once
// The class library's colour value: 0x00BBGGRR for plain colours, 0xFF0000nn for the
// system colours (nn is the Windows COLOR_* index), plus clNone and clDefault.

#include "classlib_export.h"
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QtGlobal>

using TColor = qint32; // global scope, as files name it

namespace classlib {

// Named values used by code; the full ident table is in Color.cpp.
constexpr TColor clSystemColor = TColor(0xFF000000);
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// System colours come from the application palette; clNone gives a transparent colour and
// clDefault an invalid QColor (the caller picks its own default).
CLASSLIB_EXPORT QColor colorToQColor(TColor color);
// An invalid QColor gives clDefault, a fully transparent one clNone; alpha is otherwise dropped.
CLASSLIB_EXPORT TColor qColorToColor(const QColor &color);
// The class library's ident table ("clRed", "clBtnFace", ...), case-insensitive.
CLASSLIB_EXPORT bool identToColor(QStringView ident, TColor &color);
CLASSLIB_EXPORT bool colorToIdent(TColor color, QString &ident);
// Every ident of the table with its value, in table order (the named colours first, then the
// system colours).
CLASSLIB_EXPORT QList<QPair<QString, TColor>> colorIdents();
// The ident when one exists, else '$' and eight upper-case hex digits ("$00804020").
CLASSLIB_EXPORT QString colorToString(TColor color);
// An ident, or an integer: "$hex", "0x"hex, decimal, negative. False leaves color unchanged.
CLASSLIB_EXPORT bool stringToColor(QStringView text, TColor &color);

} // namespace classlib
