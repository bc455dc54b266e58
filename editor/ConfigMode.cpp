#include "ConfigMode.h"

#include "ConfigForm.h"

#include "platform/classlib/Services.h"
#include "shell/NeighbourServices.h"
#include "shell/ProjectWindow.h"
#include "shell/ShellHelpers.h"

namespace editor {

void connectEditorToShell(TFormConfig *form)
{
    classlib::services().set<ProjectWindowEditor>(form);
    classlib::services().set<EditorHost>(form);
    // Registered through their interfaces, so the services object cannot see the form go.
    QObject::connect(form, &QObject::destroyed, [form] {
        if (projectWindowEditor() == static_cast<ProjectWindowEditor *>(form))
            classlib::services().set<ProjectWindowEditor>(nullptr);
        if (editorHost() == static_cast<EditorHost *>(form))
            classlib::services().set<EditorHost>(nullptr);
    });
}

bool runConfigMode()
{
    auto *form = new TFormConfig;
    form->setAttribute(Qt::WA_DeleteOnClose);
    connectEditorToShell(form);
    form->showMaximized();
    form->createEditorForms(true);
    WriteTraceLine(QStringLiteral("Main form is created"));
    return true;
}

} // namespace editor
