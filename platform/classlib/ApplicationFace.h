#pragma once
// What the program's application object offers the code below the widgets: the program's
// title and its dialogs. classlib::Application (the widget part) is one; a process
// without one (a command-line tool, a benchmark on a plain QApplication) has the
// application's name as its title and no dialogs.

#include "classlibcore_export.h"
#include <QString>

namespace classlib {

class UiServices;

class CLASSLIBCORE_EXPORT ApplicationFace {
public:
    virtual ~ApplicationFace() = default;
    // The caption of the program's own message boxes.
    virtual QString title() const = 0;
    // The dialogs shown when no UI service is registered.
    virtual UiServices &dialogs() = 0;
};

// The running application object when it is an ApplicationFace; nullptr otherwise.
CLASSLIBCORE_EXPORT ApplicationFace *applicationFace();

// The running application's title; its name when it has none or is not an Application.
CLASSLIBCORE_EXPORT QString applicationTitle();

} // namespace classlib
