#include "ConfigMode.h"

#include "ConfigForm.h"

#include "shell/NeighbourServices.h"
#include "shell/ProjectWindow.h"
#include "shell/ShellHelpers.h"

namespace editor {

void connectEditorToShell(TFormConfig *form)
{
    setProjectWindowEditor(form);
    setEditorHost(form);
    QObject::connect(form, &QObject::destroyed, [form] {
        if (projectWindowEditor() == form)
            setProjectWindowEditor(nullptr);
        if (editorHost() == form)
            setEditorHost(nullptr);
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
