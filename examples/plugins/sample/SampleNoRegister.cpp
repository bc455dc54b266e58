// A module without PluginRegister: the host refuses it with a warning and never lists it.
// Only the shell's tests use it.

#include <QString>

extern "C" Q_DECL_EXPORT void GetPluginInfo(QString *className)
{
    *className = QStringLiteral("TSampleUnregistered");
}
