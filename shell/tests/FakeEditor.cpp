/*
 * Makes the fake editor the installed host for the life of a scope and restores the previous
 * Config-mode flag on exit.
 */
#include "FakeEditor.h"
#include "platform/classlib/Services.h"

#include "shell/ProjectPaths.h"

EditorScope::EditorScope(FakeEditor &editor, bool configMode) : m_configMode(gConfigMode())
{
    gConfigMode() = configMode;
    classlib::services().set<EditorHost>(configMode ? &editor : nullptr);
}

EditorScope::~EditorScope()
{
    classlib::services().set<EditorHost>(nullptr);
    gConfigMode() = m_configMode;
}
