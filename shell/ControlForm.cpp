#include "ControlForm.h"

#include "ControlPanel.h"
#include "FrameExtents.h"
#include "KeyboardLock.h"
#include "ProjectPaths.h"
#include "Settings.h"

#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

using namespace classlib;

TFormControl::TFormControl(QObject *owner) : TForm(owner)
{
    setName(QStringLiteral("FormControl"));
    setClientWidth(829);
    setClientHeight(463);
    setPosition(poScreenCenter);

    Panel1 = new TPanel(this);
    Panel1->setName(QStringLiteral("Panel1"));
    Panel1->setParentControl(this);
    Panel1->setShowCaption(false);
    Panel1->setAlign(alClient);
    Panel1->installEventFilter(this);

    ControlFrame = new TControl_Frame(this);
    ControlFrame->setName(QStringLiteral("ControlFrame"));
    ControlFrame->setParentControl(this);
    ControlFrame->setBounds(0, 0, 100, 45);
    ControlFrame->setAlign(alTop);
    ControlFrame->setVisibleProperty(true);
    ControlFrame->PlaceDropDownPanels();
    FormControl2 = this;
    // The window manager says now which frame it will give the form, before the form is placed.
    requestFrameExtents(this);
}

void TFormControl::ApplyKeyboardLock()
{
    if (m_keyboardLock || !TSettingsControl::Instance().GetMainWindowDisableMinimize())
        return;
    m_keyboardLock = createKeyboardLock();
    m_keyboardLock->setUnheldHandler([this](const QStringList &keys) { reportUnheldKeys(keys); });
    if (!m_keyboardLock->install())
        reportUnheldKeys(m_keyboardLock->unheld());
}

TFormControl::~TFormControl()
{
    // Unhooked before the windows go, as the lock was taken after the form was made.
    if (m_keyboardLock)
        m_keyboardLock->uninstall();
}

void TFormControl::ApplyMainWindowSettings()
{
    const TSettingsControl &s = TSettingsControl::Instance();
    ControlFrame->setVisibleProperty(s.GetMainWindowPanelVisible());
    // Flags first: changing them later re-creates the window, and the window manager then
    // forgets that it was maximised. The form is shown once, by the host, already maximised.
    TBorderIcons icons(biSystemMenu | biMinimize | biMaximize);
    if (s.GetMainWindowDisableMinimize())
        icons &= ~TBorderIcons(biMinimize);
    if (s.GetMainWindowDisableMaximize())
        icons &= ~TBorderIcons(biMaximize);
    setBorderIcons(icons);
    if (s.GetMainWindowDisableClose())
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    // Centred on monitor 0 with its frame: this is where the window manager puts the form back
    // when the operator restores it from maximised, and a client area at the screen's corner
    // would leave the title bar above the screen, beyond reach of the mouse.
    const QRect area = monitors().first().workArea;
    const std::optional<QMargins> announced = announcedFrameExtents(this);
    const QSize frame = announced ? size().grownBy(*announced) : size();
    const QRect placed = fitInto(QRect(centreOn(area, frame), frame), area);
    setBounds(placed.left(), placed.top(), width(), height());
    setWindowStateValue(wsMaximized);
    setWindowState(windowState() | Qt::WindowMaximized);
    m_settingsApplied = true;
}

TFormSvg *TFormControl::VisibleScheme() const
{
    // Children are stacked in the order of the list, the last on top.
    const QObjectList &children = Panel1->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *w = qobject_cast<TFormSvg *>(*it);
        if (w && !w->isHidden())
            return w;
    }
    return nullptr;
}

bool TFormControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1) {
        if (event->type() == QEvent::ChildAdded)
            if (auto *w = qobject_cast<TFormSvg *>(static_cast<QChildEvent *>(event)->child()))
                w->installEventFilter(this);
    } else if (auto *w = qobject_cast<TFormSvg *>(watched); w && w->parent() == Panel1) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ZOrderChange)
            followVisibleScheme();
    }
    return TForm::eventFilter(watched, event);
}

void TFormControl::followVisibleScheme()
{
    TFormSvg *seen = VisibleScheme();
    if (!seen || seen == CurrentWindow)
        return;
    CurrentWindow = seen;
    ControlFrame->UpdateNavigationButtons(seen);
    ControlFrame->PressSchemeButton(seen->name());
    ControlFrame->UpdateUserCaption();
}

void TFormControl::reportUnheldKeys(const QStringList &keys)
{
    // The lock is a safety setting: what it cannot do goes to the message log every time and
    // to the engineer once.
    const QString text = QStringLiteral("Блокировка клавиатуры не удерживает ") + keys.join(QStringLiteral(", ")) +
                         QStringLiteral(": оконная система не даёт их перехватить.");
    classlib::logMessage(classlib::Severity::Warning, QStringLiteral("shell"), text);
    if (m_unheldReported)
        return;
    m_unheldReported = true;
    // Not from inside the window system's event: the box waits for the next loop pass.
    QTimer::singleShot(
        0, this, [text] { ui().showMessage(MessageKind::Warning, QStringLiteral("Блокировка клавиатуры"), text); });
}

void TFormControl::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    const TSettingsControl &s = TSettingsControl::Instance();
    if (m_settingsApplied &&
        (s.GetMainWindowDisableMinimize() || s.GetMainWindowDisableMaximize() || s.GetMainWindowDisableClose()))
        applyFrameFunctions(this, !s.GetMainWindowDisableMinimize(), !s.GetMainWindowDisableMaximize(),
                            !s.GetMainWindowDisableClose());
}

bool TFormControl::FormCloseQuery() const
{
    return !TSettingsControl::Instance().GetMainWindowDisableClose();
}

void TFormControl::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (!FormCloseQuery())
        return;
    // The workstation's end takes the scheme and the alarms out of the operator's sight: only
    // "Да" chosen ends it, a stray Enter answers "Нет".
    const Answer answer = ui().message(MessageKind::Question, QStringLiteral("Выход"),
                                       QStringLiteral("Вы действительно хотите выйти?"), Buttons::YesNoDefaultNo);
    if (answer != Answer::Yes)
        return;
    if (WorkModeHost *host = workModeHost())
        host->exitApplication();
    else
        event->accept();
}

void TFormControl::changeEvent(QEvent *event)
{
    TForm::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_settingsApplied || m_restoringState)
        return;
    // The window manager may still offer minimising or restoring (keyboard shortcuts, the
    // caption's double click); the locked states are put back at once.
    const TSettingsControl &s = TSettingsControl::Instance();
    Qt::WindowStates want = windowState();
    if (s.GetMainWindowDisableMinimize())
        want &= ~Qt::WindowMinimized;
    if (s.GetMainWindowDisableMaximize() && m_settingsApplied)
        want |= Qt::WindowMaximized;
    if (want != windowState()) {
        m_restoringState = true;
        setWindowState(want);
        m_restoringState = false;
    }
}
