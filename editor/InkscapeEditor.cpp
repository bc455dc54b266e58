// SVG pictures are drawn in Inkscape: the editor's commands and its side of the session
// (InkscapeSession watches the process and embeds its window).

#include "ConfigForm.h"

#include "InkscapeSession.h"
#include "PagesForm.h"

#include "shell/ProjectPaths.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenuBar>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

void TFormConfig::createInkscape()
{
    m_inkscape = new InkscapeSession(*this, this);
    connect(actionEditSvg, &QAction::triggered, this, [this] { actionEditSvgExecute(); });
    actionExitInkscape = new QAction(QStringLiteral("Выйти из режима редактирования"), this);
    actionExitInkscape->setVisible(false);
    connect(actionExitInkscape, &QAction::triggered, this, [this] { CloseInkscape(); });
}

QString TFormConfig::NewSvgFile()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(SelectedObject.data());
    // A project without a file has no folder yet.
    if (ProjectFileName.isEmpty() || gSvgDir().isEmpty() || !QDir().mkpath(gSvgDir()) || !panel)
        return QString();
    QString path;
    for (int n = 1;; ++n) {
        path = QDir(gSvgDir()).filePath(panel->objectName() + QLatin1Char('_') + QString::number(n) +
                                        QStringLiteral(".svg"));
        if (!QFileInfo::exists(path))
            break;
    }
    // Copied whole or not at all: a short copy on a full disk would be a broken drawing.
    QByteArray pattern;
    QString why;
    if (!readRegularFile(programDir() + QStringLiteral("/SVGPattern.svg"), &pattern, &why) ||
        !writeFileAtomically(path, pattern, &why)) {
        qCWarning(lcEditor).noquote() << "new drawing not made:" << why;
        return QString();
    }
    return path;
}

bool TFormConfig::inkscapeRunning() const
{
    return m_inkscape->running();
}

void TFormConfig::CloseInkscape()
{
    m_inkscape->close();
}

void TFormConfig::actionEditSvgExecute()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(SelectedObject.data());
    if (panel && (panel->FileName().isEmpty() || QFileInfo::exists(panel->FileName())))
        EditSvgInInkscape(panel->FileName());
}

void TFormConfig::EditSvgInInkscape(const QString &fileName)
{
    if (DesignForm && DesignForm->isVisible())
        return;
    const QString program = InkscapeSession::findProgram();
    if (program.isEmpty()) {
        ui().showMessage(
            MessageKind::Error, Title,
            QStringLiteral("Не удалось запустить Inkscape. Возможно программа не установлена на данный компьютер"));
        return;
    }
    if (inkscapeRunning()) {
        ui().showMessage(MessageKind::Information, Title, QStringLiteral("Inkscape уже запущен!"));
        return;
    }
    QString file = fileName;
    QString made;
    if (file.isEmpty() || file == QLatin1String("0")) {
        file = NewSvgFile();
        if (file.isEmpty()) {
            ui().showMessage(MessageKind::Error, Title, QStringLiteral("Не удалось создать новый SVG файл!"));
            return;
        }
        made = file;
    }
    m_inkscape->start(program, file, qobject_cast<TzovSvgPanel *>(SelectedObject.data()), made);
}

QWidget *TFormConfig::inkscapeParent()
{
    return this;
}

QRect TFormConfig::inkscapeArea() const
{
    const int top = menuBar()->isVisible() ? menuBar()->height() : 0;
    return QRect(0, top, width(), height() - top);
}

void TFormConfig::inkscapeEditing(bool editing)
{
    for (QAction *a : menuBar()->actions())
        if (a->menu())
            a->setVisible(!editing || a->text() == QStringLiteral("Помощь"));
    actionExitInkscape->setVisible(editing);
}

void TFormConfig::inkscapePagesEnabled(bool enabled)
{
    if (m_pages)
        m_pages->setEnabled(enabled);
}

void TFormConfig::inkscapeFileMade(TzovSvgPanel *panel, const QString &file)
{
    panel->setFileName(file);
    m_view->commit(QStringLiteral("мнемосхема ") + panel->objectName(), panel);
}

QString TFormConfig::inkscapeCaption() const
{
    return Title;
}
