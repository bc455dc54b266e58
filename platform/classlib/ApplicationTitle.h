#pragma once
// The program's title without the widget application: code below the widgets captions its
// messages with it.

#include <QString>

namespace classlib {

// The running application's title; its name when it has none or is not an Application.
QString applicationTitle();

} // namespace classlib
