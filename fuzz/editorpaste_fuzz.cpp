// The editor's paste: clipboard text pasted into a window of a new project, through the
// editor's own command. A paste that lands is deleted again by the editor's delete command,
// so every input meets the same window.
#include "FuzzSupport.h"

#include "editor/ComponentCommands.h"
#include "editor/ConfigForm.h"
#include "editor/ConfigMode.h"
#include "editor/ProjectController.h"
#include "editor/StructureForm.h"
#include "journals/Journals.h"
#include "shell/ComponentStreaming.h"
#include "shell/ProjectPaths.h"
#include "shell/WorkHostCore.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QPointer<TFormConfig> form;
QPointer<TFormSvg> window;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication<QApplication>();
    static QTemporaryDir folders;
    gConfigMode() = true;
    // An empty program folder and a private settings folder: nothing of the machine's is read.
    classlib::services().project().programDir = folders.path();
    qputenv("XDG_CONFIG_HOME", QDir(folders.path()).filePath(QStringLiteral("config")).toUtf8());
    startSharedUnits({});
    registerJournalClasses();
    form = new TFormConfig;
    editor::connectEditorToShell(form);
    form->createEditorForms(false);
    form->project()->create();
    window = form->windows().value(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    if (!form || !window)
        std::abort();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(fuzzsupport::bytes(data, size)));
    form->structure()->SelectNode(window);
    if (form->commands()->PasteFromClipboard(nullptr)) {
        fuzzsupport::recorder().pushAnswer(classlib::Answer::Yes);
        if (!form->commands()->DeleteSelected())
            std::abort();
    }
    return 0;
}
