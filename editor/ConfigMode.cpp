#include "ConfigMode.h"

#include "ConfigForm.h"

#include "platform/classlib/Services.h"
#include "shell/Entry.h"
#include "shell/NeighbourServices.h"
#include "shell/ProjectWindow.h"
#include "shell/ShellHelpers.h"

namespace editor {

void connectEditorToShell(TFormConfig *form)
{
    // Registered through their interfaces, with the form as owner: they go with it.
    classlib::services().set<ProjectWindowEditor>(form, form);
    classlib::services().set<EditorHost>(form, form);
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

void installEditor()
{
    classlib::services().setHooks(ConfigModeStarter{&runConfigMode, [] {
                                                        // Its close asks nothing while the program ends on a signal.
                                                        if (auto *form = dynamic_cast<TFormConfig *>(editorHost()))
                                                            form->close();
                                                    }});
}

void uninstallEditor()
{
    classlib::services().clearHooks<ConfigModeStarter>();
}

} // namespace editor
