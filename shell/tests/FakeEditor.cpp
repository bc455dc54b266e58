#include "FakeEditor.h"

#include "shell/ProjectPaths.h"

EditorScope::EditorScope(FakeEditor &editor, bool configMode) : m_configMode(gConfigMode)
{
    gConfigMode = configMode;
    setEditorHost(configMode ? &editor : nullptr);
}

EditorScope::~EditorScope()
{
    setEditorHost(nullptr);
    gConfigMode = m_configMode;
}
