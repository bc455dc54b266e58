#pragma once
// The face the forms are designed in. "Tahoma" is drawn in Wine's metric-compatible Tahoma,
// which the install script provides (fonts-wine) outside fontconfig's folders: it is
// registered with Qt alone, on first use, so that texts keep the widths they were laid out
// for while SVG pictures drawn by librsvg keep fontconfig's faces.

#include "classlib_export.h"
#include <QFont>
#include <QString>

namespace classlib {

// "Tahoma" once the metric-compatible face is registered (or fontconfig has a Tahoma of its
// own); the same name otherwise, which fontconfig then substitutes.
CLASSLIB_EXPORT QString tahomaFamily();
// True when text in tahomaFamily() has Tahoma's widths.
CLASSLIB_EXPORT bool tahomaIsMetricCompatible();
// Tahoma at a height in pixels, as forms give it (Font.Height = -11: 11 pixels).
CLASSLIB_EXPORT QFont tahomaFont(int pixels);

} // namespace classlib
