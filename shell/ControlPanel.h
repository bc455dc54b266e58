#pragma once
// TControl_Frame: the strip along the top of the control form in Work mode. It moves between
// the scheme windows (previous, next, main, a list of all), shows the logged-on user in the
// form's caption and logs on, shows the clock with a calendar, opens the event and
// measurement journals, switches the current scheme into poster mode, prints it, and opens
// the about box. Its drop-down panels (scheme list, tools, calendar) float on the control
// form just below it.
//
// The users object of the OPC core, the summary alarm journal of the journals and the
// printer reach it through the seams below.

#include "ProjectWindow.h"
#include "platform/classlib/Services.h"

#include "platform/classlib/Controls.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QCalendarWidget;
class QLabel;
class QToolButton;
class TFormControl;
class TzovDateTimePanel;

// ---- seams ----

// The users object of the OPC core as the shell sees it.
class WorkstationUsers {
public:
    virtual ~WorkstationUsers() = default;
    // A user is logged on.
    virtual bool Logged() const = 0;
    virtual QString UserName() const = 0;
    // The caption and id of the logged-on user's category.
    virtual QString CtgCaption() const = 0;
    virtual int CtgID() const = 0;
    // The OPC core's logon dialog; returns when it is closed.
    virtual void LogonDlg() = 0;
};
// Registered with the services object (services().set<WorkstationUsers>(), not owned);
// none: nobody can log on.
WorkstationUsers *workstationUsers();

// Offers the logon dialog when nobody is logged on; true when a user is logged on after.
bool EnsureUserLoggedOn();

// The caption of the control form: "ВЕСК [category]: user. window" or, with nobody logged
// on, "ВЕСК: Пользователь не зарегистрирован. window".
QString workstationCaption(const WorkstationUsers *users, const QString &windowCaption);

// The journals subsystem's windows of the control panel, registered by the journals
// (services().setHooks(AlarmJournalProvider{...})). Until they are installed there is none.
struct AlarmJournalProvider {
    // The summary alarm journal: made once per project with the control form as owner.
    std::function<QWidget *(QWidget *owner)> createJournal;
    // The one connections list of the journals, made on first use with the given owner.
    std::function<QWidget *(QWidget *owner)> getFeedersForm;
    // The one generalised-signals journal, made on first use with the given owner.
    std::function<QWidget *(QWidget *owner)> getGeneralizedSignals;
};

// The OPC core's SetOpcNameForComp, registered by the shell's start of the shared units
// (services().setHooks(OpcNameForCompHook{...})): binds the summary journal to its branch.
struct OpcNameForCompHook {
    std::function<void(QObject *component, const QString &opcName)> setOpcNameForComp;
};

// Prints a picture of a window; the default asks for a printer in the print dialog.
class WindowPrinter {
public:
    virtual ~WindowPrinter() = default;
    virtual void print(const QImage &image, const QString &title) = 0;
};
// Registered with the services object (services().set<WindowPrinter>(), not owned); none:
// the print dialog.
WindowPrinter &windowPrinter();
// The document name a window's caption gives the print dialog, which makes the default file
// name of "print to file" of it: no "/" or control character, no leading dot, at most 200
// bytes, never empty.
QString printDocumentName(const QString &caption);

// What the workstation tells the operator about its servers: the problems now standing, one
// line each (no connection and why, a window whose items the server lacks), none while all
// is well. The start of the shared units feeds it from the OPC core; the control panel shows
// it. A state of the services object (services().state<ServerProblems>()).
class ServerProblems : public QObject {
    Q_OBJECT
public:
    const QStringList &lines() const { return m_lines; }
    void setLines(const QStringList &aLines);

Q_SIGNALS:
    void changed();

private:
    QStringList m_lines;
};

// ---- navigation, free of widgets ----

// The windows the navigation steps through: tpMain and tpMnemopnl, in load order.
QList<TFormSvg *> schemeSequence(const QList<TFormSvg *> &loaded);
struct NavigationButtons {
    bool prevEnabled = true;
    bool nextEnabled = true;
};
NavigationButtons navigationButtonsFor(const QList<TFormSvg *> &sequence, const TFormSvg *window);
// The scheme after `current` (by Name) going forward or backward; nullptr at the end or when
// `current` is not in the sequence.
TFormSvg *findNextScheme(const QList<TFormSvg *> &sequence, bool forward, const TFormSvg *current);

// ---- the panel ----

class TControl_Frame : public TFrame {
    Q_OBJECT
public:
    // The alarm branch the summary journal is bound to.
    static inline const QString AlarmSummaryBranch = QStringLiteral("Сводная_тревога");

    explicit TControl_Frame(QObject *owner = nullptr);
    ~TControl_Frame() override;

    // Called once the frame has its parent and height.
    void PlaceDropDownPanels();
    void ShowAlarmSummaryAndSubscribe();
    void UpdateUserCaption();
    void UpdateNavigationButtons(TFormSvg *window);
    void RebuildMnemoSchemeList();
    void UpdateUsersButton();
    bool EnsureUserLoggedOn() { return ::EnsureUserLoggedOn(); }
    void ShowSchemeByName(const QString &name, bool press);
    void PressSchemeButton(const QString &name);

    // Handlers.
    void ButtonNextClick(QToolButton *sender);
    void ReturnToMainClick();
    void SpeedButton13Click();
    void BitBtn9Click();
    void MnpnlChange(QToolButton *sender);
    void BitBtn1Click();
    void zovDateTimePanel1Click();
    void BtnUsersClick();
    void BtnArchClick(QToolButton *sender);
    void BtnPlacardClick();
    // Shows the connections list (not modal).
    void BtnFeedersClick();
    // Shows the summary alarm journal, bound to the summary branch.
    void BtnAlarmsClick();
    // Shows the generalised-signals journal, made once with the control form as owner.
    void BtnGeneralizedSignalsClick();
    void SpeedButton2Click();
    void JvBmpAnimator1Click();
    // Shows the standing server problems on the strip (red, the first lines; all of them in
    // the hint), or nothing.
    void ShowServerProblems();

    // Parts that callers and tests look at.
    TPanel *Panel1 = nullptr;
    TPanel *Panel2 = nullptr;
    TPanel *Panel3 = nullptr;
    TPanel *Panel4 = nullptr;
    TPanel *Panel5 = nullptr;
    TPanel *PanelEq = nullptr;
    TPanel *OptionsPanel = nullptr;
    QToolButton *ButtonPrev = nullptr;
    QToolButton *ReturnToMain = nullptr;
    QToolButton *ButtonNext = nullptr;
    QToolButton *SpeedButton13 = nullptr;
    QToolButton *BtnArch = nullptr;
    QToolButton *BtnArchA = nullptr;
    QToolButton *btnConfig = nullptr;
    QToolButton *BtnUsers = nullptr;
    QToolButton *BtnFeeders = nullptr;
    QToolButton *BtnAlarms = nullptr;
    QToolButton *BtnGeneralizedSignals = nullptr;
    QToolButton *JvBmpAnimator1 = nullptr;
    QToolButton *BitBtn9 = nullptr;
    QToolButton *BtnPlacard = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *BitBtn1 = nullptr;
    TzovDateTimePanel *zovDateTimePanel1 = nullptr;
    // Between the clock and the right-hand buttons: what is wrong with the servers.
    QLabel *ServerStatus = nullptr;
    QCalendarWidget *mc = nullptr;
    // The scheme buttons on Panel2, in creation order; empty until the list is first shown.
    QList<QPointer<QToolButton>> SchemeButtons;
    // The summary alarm journal, once made.
    QPointer<QWidget> AlarmJournal;
    // Whether BtnUsers shows the logged-on glyph.
    bool UsersButtonLoggedIn() const { return m_usersLoggedIn; }

private:
    QString m_serverProblems; // the whole text, however much of it the strip shows
    TFormControl *controlForm() const;
    QList<TFormSvg *> hostWindows() const;
    void showWindow(TFormSvg *window);
    void makeCurrent(TFormSvg *window);
    QToolButton *addButton(QWidget *parent, const QString &name, const QString &hint, int tag);
    void placeServerStatus();
    void fitServerStatus();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Esc, or a press outside the shown tools and their button, in their window.
    bool closesTools(QObject *watched, QEvent *event) const;
    void fitSchemeListToCaptions(const QList<TFormSvg *> &windows);

    // The scheme list's width when every caption fits, and a scheme button's room around
    // its caption.
    static constexpr int kSchemeListWidth = 180;
    static constexpr int kSchemeCaptionPadding = 16;

    bool m_usersLoggedIn = false;
};
