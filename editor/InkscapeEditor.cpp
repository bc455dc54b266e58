// SVG pictures are drawn in Inkscape: the editor's commands and its side of the session
// (InkscapeSession watches the process and embeds its window).

#include "InkscapeEditor.h"

#include "ConfigForm.h"
#include "DesignSurface.h"
#include "EditorActions.h"
#include "PagesForm.h"
#include "ProjectController.h"

#include "shell/ProjectPaths.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenuBar>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

// The session gets this object as its host, so its callbacks come back to the inkscape methods
// below. The exit action starts hidden and is shown by inkscapeEditing only while a session edits.
InkscapeEditor::InkscapeEditor(TFormConfig *config) : QObject(config), m_config(config)
{
    m_session = new InkscapeSession(*this, this);
    connect(config->actions()->actionEditSvg, &QAction::triggered, this, [this] { editSelected(); });
    actionExitInkscape = new QAction(QStringLiteral("Выйти из режима редактирования"), config);
    actionExitInkscape->setVisible(false);
    connect(actionExitInkscape, &QAction::triggered, this, [this] { close(); });
}

QString InkscapeEditor::NewSvgFile()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(m_config->surface()->SelectedObject.data());
    // A project without a file has no folder yet.
    if (m_config->project()->ProjectFileName.isEmpty() || gSvgDir().isEmpty() || !panel)
        return QString();
    // The drawings' folder is made beneath the project's: never through a link out of it.
    if (QString why; !makeProjectFolders(gSvgDir(), &why)) {
        qCWarning(lcEditor).noquote() << "new drawing not made:" << why;
        return QString();
    }
    QString path;
    // Counts up from 1 to the first free name: for a panel P with P_1.svg and P_2.svg present, the
    // result is P_3.svg.
    for (int n = 1;; ++n) {
        path = QDir(gSvgDir()).filePath(panel->objectName() + QLatin1Char('_') + QString::number(n) +
                                        QStringLiteral(".svg"));
        if (!QFileInfo::exists(path))
            break;
    }
    // Copied whole or not at all: a short copy on a full disk would be a broken drawing.
    QByteArray pattern;
    QString why;
    // The pattern is read from the program's folder, and either failure returns an empty path.
    if (!readProjectFile(programDir() + QStringLiteral("/SVGPattern.svg"), &pattern, &why) ||
        !writeProjectFile(path, pattern, &why)) {
        qCWarning(lcEditor).noquote() << "new drawing not made:" << why;
        return QString();
    }
    return path;
}

bool InkscapeEditor::running() const
{
    return m_session->running();
}

void InkscapeEditor::close()
{
    m_session->close();
}

void InkscapeEditor::editSelected()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(m_config->surface()->SelectedObject.data());
    // A named file that no longer exists is skipped without a message. An empty name goes on, and
    // a new picture is made for it.
    if (panel && (panel->FileName().isEmpty() || QFileInfo::exists(panel->FileName())))
        EditSvgInInkscape(panel->FileName());
}

void InkscapeEditor::EditSvgInInkscape(const QString &fileName)
{
    // No session starts while the form is visible.
    if (m_config->DesignForm && m_config->DesignForm->isVisible())
        return;
    const QString program = InkscapeSession::findProgram();
    if (program.isEmpty()) {
        ui().showMessage(
            MessageKind::Error, TFormConfig::Title,
            QStringLiteral("Не удалось запустить Inkscape. Возможно программа не установлена на данный компьютер"));
        return;
    }
    if (running()) {
        ui().showMessage(MessageKind::Information, TFormConfig::Title, QStringLiteral("Inkscape уже запущен!"));
        return;
    }
    QString file = fileName;
    QString made;
    // "0" counts as no file, the same as an empty name: both make a new picture.
    if (file.isEmpty() || file == QLatin1String("0")) {
        file = NewSvgFile();
        if (file.isEmpty()) {
            ui().showMessage(MessageKind::Error, TFormConfig::Title,
                             QStringLiteral("Не удалось создать новый SVG файл!"));
            return;
        }
        // Only a picture made here is passed on, so the session can give it to the panel when the
        // window appears or the program ends.
        made = file;
    }
    m_session->start(program, file, qobject_cast<TzovSvgPanel *>(m_config->surface()->SelectedObject.data()), made);
}

QWidget *InkscapeEditor::inkscapeParent()
{
    return m_config;
}

QRect InkscapeEditor::inkscapeArea() const
{
    // The embedded window covers the main window below a visible menu bar: a 1024x768 window with
    // a 24-pixel bar gives QRect(0, 24, 1024, 744).
    const int top = m_config->menuBar()->isVisible() ? m_config->menuBar()->height() : 0;
    return QRect(0, top, m_config->width(), m_config->height() - top);
}

void InkscapeEditor::inkscapeEditing(bool editing)
{
    // While editing, every menu but "Помощь" is hidden; when editing ends, all of them are shown
    // again.
    for (QAction *a : m_config->menuBar()->actions())
        if (a->menu())
            a->setVisible(!editing || a->text() == QStringLiteral("Помощь"));
    actionExitInkscape->setVisible(editing);
}

void InkscapeEditor::inkscapePagesEnabled(bool enabled)
{
    if (TFormPages *pages = m_config->pages())
        pages->setEnabled(enabled);
}

void InkscapeEditor::inkscapeFileMade(TzovSvgPanel *panel, const QString &file)
{
    panel->setFileName(file);
    // The new file name is committed through the session view under a caption that names the
    // panel.
    m_config->sessionView()->commit(QStringLiteral("мнемосхема ") + panel->objectName(), panel);
}

QString InkscapeEditor::inkscapeCaption() const
{
    return TFormConfig::Title;
}
