/*
 * Two small modal dialogs and the checks behind one of them. The rename dialog does not close on
 * OK directly: its OK button runs ButtonOKClick, which tests the new name of TargetComponent in
 * three stages and accepts only if all of them pass. The run-options dialog closes on OK with no
 * check; its caller reads EditCmdLine. Both dialogs get their button row from addButtons and their
 * width from fitCaption.
 */
#include "SmallDialogs.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"

#include "platform/classlib/Component.h"
#include "platform/classlib/UiServices.h"

#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace classlib;

bool IsValidIdent(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Each character must be an ASCII letter or "_", or a digit anywhere but first. "_a1" and
    // "Pump2" pass; "2Pump" fails at i = 0; any non-ASCII letter fails.
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

namespace {
// Wide enough for the window manager to show the whole caption: its bold title text beside
// the window's icon and up to three title buttons.
void fitCaption(QDialog *dialog)
{
    QFont title = dialog->font();
    title.setBold(true);
    // Example: a title 200 px wide in bold needs 200 + 128 = 328 px. The layout's own minimum wins
    // when it is wider.
    const int needed = QFontMetrics(title).horizontalAdvance(dialog->windowTitle()) + 4 * 32;
    dialog->setMinimumWidth(0);
    dialog->setMinimumWidth(std::max(dialog->minimumSizeHint().width(), needed));
}

// The OK button is made the default, so Enter presses it. It is returned unconnected so each
// dialog decides what OK does. Cancel always rejects.
QPushButton *addButtons(QDialog *dialog, QVBoxLayout *layout, QPushButton **cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = new QPushButton(QStringLiteral("ОК"), dialog);
    ok->setDefault(true);
    *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    row->addWidget(ok);
    row->addWidget(*cancel);
    layout->addLayout(row);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}
} // namespace

TFormRename::TFormRename(TFormConfig *owner) : QDialog(owner), m_config(owner)
{
    setWindowTitle(QStringLiteral("Новое имя"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(this);
    auto *inner = new QVBoxLayout(group);
    LabelPrompt = new QLabel(QStringLiteral("Введите новое имя"), group);
    EditNewName = new QLineEdit(group);
    inner->addWidget(LabelPrompt);
    inner->addWidget(EditNewName);
    layout->addWidget(group);
    ButtonOK = addButtons(this, layout, &ButtonCancel);
    // OK goes through the name checks rather than straight to accept().
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    fitCaption(this);
}

void TFormRename::setPrompt(const QString &text)
{
    LabelPrompt->setText(text);
    // The group box's size is cached by the dialog's layout: both learn of the longer text now.
    LabelPrompt->parentWidget()->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    fitCaption(this);
    // Only ever widens the dialog to its new minimum; the height is kept.
    resize(std::max(width(), minimumWidth()), height());
}

bool TFormRename::ButtonOKClick()
{
    // An unset target, or one already destroyed (the QPointer is then null), leaves the dialog
    // open.
    if (!TargetComponent)
        return false;
    const QString oldName = TargetComponent->objectName();
    const QString newName = EditNewName->text();
    // Each refusal shows why, puts the old name back and selects it all, so typing replaces it.
    // The dialog stays open.
    auto refuse = [&](const QString &text) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка переименования"),
                         text + QStringLiteral("\nВыберите другое имя"));
        EditNewName->setText(oldName);
        EditNewName->selectAll();
        return false;
    };
    if (!m_config->commands()->IsNameUnique(TargetComponent, newName))
        return refuse(QStringLiteral("Объект с именем \"%1\" уже присутствует в проекте!").arg(newName));
    // The class library's own test: an identifier, unique among the owner's components
    // (letter case ignored there).
    bool accepted = IsValidIdent(newName);
    if (accepted) {
        // With no owner component, only the identifier test decides. A name found under the owner
        // is refused unless it is the target itself, so keeping the current name passes.
        if (const ComponentBase *owner = componentOf(ownerOf(TargetComponent))) {
            QObject *same = owner->findComponent(newName);
            accepted = !same || same == TargetComponent;
        }
    }
    if (!accepted)
        return refuse(QStringLiteral("\"%1\" не может быть именем компонента!").arg(newName));
    // A window is saved in a file of its own name, which the file system bounds.
    if (qobject_cast<TFormSvg *>(TargetComponent) && QFile::encodeName(newName).size() > MaxWindowNameLength)
        return refuse(QStringLiteral("Имя окна длиннее %1 символов: файл окна с таким именем не может быть записан!")
                          .arg(MaxWindowNameLength));
    accept();
    return true;
}

TFormOptions::TFormOptions(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Параметры запуска"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(this);
    auto *inner = new QVBoxLayout(group);
    Label1 = new QLabel(QStringLiteral("Запускать с ключом"), group);
    EditCmdLine = new QLineEdit(group);
    inner->addWidget(Label1);
    inner->addWidget(EditCmdLine);
    layout->addWidget(group);
    ButtonOK = addButtons(this, layout, &ButtonCancel);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    fitCaption(this);
}
