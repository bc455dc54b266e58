#pragma once
// The class library's "Exit" for a failure the operator has already been told of (an
// unreadable project file): it ends the program as quietly, but with the failure's exit code.

#include "classlibcore_export.h"
#include "platform/classlib/Exception.h"

namespace classlib {

class CLASSLIBCORE_EXPORT FailureExit : public Exception {
public:
    FailureExit();
    ~FailureExit() override;

    // The exit code an "Exit" ends the program with: 1 for a FailureExit, else 0.
    static int exitCodeOf(const Exception &exit);
};

} // namespace classlib
