/*
 * Builds the operator dialogs for OPC users (logon, password change, password entry, user list and
 * record edit) and the TzovOpcAdmin methods that open and refresh them. TzovOpcAdmin creates one
 * TzovOpcAdminDialogs holder on first use and each dialog the first time its opener runs, then
 * reuses it; every opener shows its dialog through runOpcModal. The dialogs read users, categories
 * and edit records from the admin object passed to setAdmin, and TzovOpcAdmin::UpdateState and
 * UpdateCnt push state changes into whichever dialogs exist. Lists are rebuilt with signals
 * blocked and the earlier choice is found again by pointer or by name. Click handlers run through
 * classlib::guarded, so an exception thrown in them is shown rather than leaving the event loop.
 */
#include "opccore/ui/zovOpcUserDialogs.h"

#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

using classlib::Answer;
using classlib::Buttons;
using classlib::MessageKind;

namespace {

// Returns the run hook from the modal hooks registered with the class library services;
// runOpcModal treats an empty hook as "not installed".
const TzovOpcModalRunner &modalRunner()
{
    return classlib::services().hooks<TzovOpcModalHooks>().run;
}

using classlib::applicationTitle;

// Constructors call this before creating controls, so the labels inherit this font when label()
// measures their text.
void setDialogFont(QWidget *aWidget)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    aWidget->setFont(font);
}

// Fixes the dialog at its designed size, so it cannot be resized, and drops the context-help title
// button.
void setClientSize(QDialog *aDialog, int aWidth, int aHeight)
{
    aDialog->setFixedSize(aWidth, aHeight);
    aDialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// A width of -1 means "just the text's width". Example: designed width 38 with text needing 45
// pixels gives a 45-pixel label; the height is at least 13.
QLabel *label(QWidget *aParent, const QString &aText, int aLeft, int aTop, int aWidth = -1, int aHeight = 13)
{
    auto *l = new QLabel(aText, aParent);
    l->move(aLeft, aTop);
    // The designed sizes fitted the original's font; a label is at least as large as its text,
    // as the class library's self-sizing labels are.
    const QSize text = l->sizeHint();
    l->resize(std::max(aWidth, text.width()), std::max(aHeight, text.height()));
    return l;
}

// A 21-pixel-high edit with masked echo; TfrUserEdit switches the echo mode back to Normal when
// asked.
QLineEdit *passwordEdit(QWidget *aParent, int aLeft, int aTop, int aWidth)
{
    auto *e = new QLineEdit(aParent);
    e->setGeometry(aLeft, aTop, aWidth, 21);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

// SP_CustomBase is used as the "no icon" value. Auto-default is off on every button, so Enter only
// triggers the one button made default with setDefault, not whichever button has focus.
QPushButton *button(QWidget *aParent, const QString &aText, int aLeft, int aTop, int aWidth, int aHeight,
                    QStyle::StandardPixmap aIcon = QStyle::SP_CustomBase)
{
    auto *b = new QPushButton(aText, aParent);
    b->setGeometry(aLeft, aTop, aWidth, aHeight);
    b->setAutoDefault(false);
    if (aIcon != QStyle::SP_CustomBase)
        b->setIcon(aParent->style()->standardIcon(aIcon));
    return b;
}

// The language indicator beside a password field, refreshed every second.
QLabel *layoutIndicator(QDialog *aDialog, int aLeft, int aTop, QTimer *&aTimer, std::function<void()> aTick)
{
    // Dark-blue background with the dialog's Base colour as text. The timer belongs to the dialog
    // and is handed back through aTimer; each constructor also calls its tick once, because the
    // first timeout only comes after a second.
    QLabel *l = label(aDialog, QStringLiteral("RU"), aLeft, aTop, 16, 13);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 128));
    p.setColor(QPalette::WindowText, aDialog->palette().color(QPalette::Base));
    l->setPalette(p);
    QFont f = l->font();
    f.setPixelSize(12);
    l->setFont(f);
    // Room for either layout's name in this font.
    const QFontMetrics metrics(f);
    // Example: if "RU" measured 17 pixels and "EN" 15, the label is 17 wide (at least 16), so it
    // does not change size when the text flips.
    const int width =
        std::max(metrics.horizontalAdvance(QStringLiteral("RU")), metrics.horizontalAdvance(QStringLiteral("EN")));
    l->resize(std::max(16, width), std::max(13, metrics.height()));
    aTimer = new QTimer(aDialog);
    aTimer->setInterval(1000);
    // The dialog is the connection context, so the tick stops with the dialog; an exception from
    // the tick goes through guarded.
    QObject::connect(aTimer, &QTimer::timeout, aDialog, [tick = std::move(aTick)] { classlib::guarded(tick); });
    aTimer->start();
    return l;
}

// Runs a click handler at the callback boundary: an error goes to the exception display.
template <typename Fn> void onClick(QPushButton *aButton, QObject *aContext, Fn aFn)
{
    // The handler is copied into the lambda; the connection ends when aContext is destroyed.
    QObject::connect(aButton, &QPushButton::clicked, aContext, [aFn] { classlib::guarded(aFn); });
}

} // namespace

// Returns the dialog's result code, which PwdEnterDlg compares with QDialog::Accepted;
// classlib::execDialog is used only when no hook is installed.
int runOpcModal(QDialog *aDialog)
{
    if (modalRunner())
        return modalRunner()(aDialog);
    return classlib::execDialog(*aDialog);
}

// Only a Russian input-method locale gives "RU"; any other language, or no input method at all,
// gives "EN".
QString keyboardLayoutIndicator()
{
    const QInputMethod *im = QGuiApplication::inputMethod();
    return im && im->locale().language() == QLocale::Russian ? QStringLiteral("RU") : QStringLiteral("EN");
}

// ---------------------------------------------------------------------------------------
// Logon

TfrLogin::TfrLogin(QWidget *aParent) : QDialog(aParent)
{
    // Logon dialog: user choice, password, and buttons whose visibility and texts come from
    // UpdateState.
    setWindowTitle(QStringLiteral("Регистрация пользователя"));
    setDialogFont(this);
    setClientSize(this, 345, 137);
    Label1 = label(this, QStringLiteral("Имя пользователя"), 8, 8, 96);
    cbxName = new QComboBox(this);
    cbxName->setGeometry(8, 24, 330, 21);
    lblPwd = label(this, QStringLiteral("Пароль"), 8, 56, 38);
    edtPwd = passwordEdit(this, 56, 56, 282);
    btnUsers = button(this, QString(), 8, 88, 49, 41, QStyle::SP_FileDialogDetailedView);
    btnUsers->setToolTip(QStringLiteral("Пользователи"));
    btnPwd = button(this, QStringLiteral("Пароль..."), 72, 88, 83, 41, QStyle::SP_FileDialogContentsView);
    // Left without text: UpdateState sets it to start or end a session, depending on the logon
    // state.
    btnOK = button(this, QString(), 160, 88, 91, 41, QStyle::SP_DialogApplyButton);
    btnOK->setDefault(true);
    btnCancel = button(this, QStringLiteral("Закрыть"), 256, 88, 82, 41, QStyle::SP_DialogCloseButton);

    // Errors thrown by these handlers (no user selected, failed logon) are shown by guarded;
    // Cancel only rejects.
    onClick(btnOK, this, [this] { btnOKClick(); });
    onClick(btnPwd, this, [this] { btnPwdClick(); });
    onClick(btnUsers, this, [this] { btnUsersClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A rebuild of the list selects with the signals blocked: a change seen here is the operator's.
    connect(cbxName, &QComboBox::currentIndexChanged, this, [this] {
        // The name, not the pointer, is kept, because UpdateState looks the choice up by name once
        // the records are made anew.
        if (const TzovOpcUser *user = SelectedUser())
            m_chosenName = user->UserName();
        edtPwd->setFocus();
    });
}

// Derives every control from the admin's connection and logon state, then rebuilds the user list.
// OK is enabled whenever connected, the password button appears only while logged, and the users
// button only for a logged administrator.
void TfrLogin::UpdateState()
{
    TzovOpcAdmin *admin = m_admin;
    const bool connected = admin && admin->Connected();
    const bool logged = admin && admin->Logged();
    const bool isAdmin = logged && admin->CurUser()->IsAdmin();
    btnOK->setEnabled(connected);
    btnPwd->setVisible(connected && logged);
    btnUsers->setVisible(isAdmin);
    // The password is typed also while the connection is away: the keyboard stays in the field
    // and what was typed is there when the users come back (OK waits for them).
    edtPwd->setVisible(!logged);
    lblPwd->setVisible(edtPwd->isVisibleTo(this));
    cbxName->setEnabled(connected && !logged);
    btnOK->setText(logged ? QStringLiteral("Завершить\nсеанс") : QStringLiteral("Начать\nсеанс"));

    // Taken before the list is cleared: while logged it is the current user, otherwise the entry
    // selected before the rebuild.
    TzovOpcUser *remembered = logged ? admin->CurUser() : SelectedUser();
    {
        const QSignalBlocker blocker(cbxName);
        cbxName->setUpdatesEnabled(false);
        cbxName->clear();
        m_entries.clear();
        int selected = 0;
        for (int i = 0; admin && i < admin->UserCount(); ++i) {
            TzovOpcUser *user = admin->GetUsers(i);
            if (!user->Valid())
                continue;
            // The records are made anew after a reconnect, and come in one by one: the operator's
            // choice is found by its name.
            if (logged || m_chosenName.isEmpty() ? user == remembered : user->UserName() == m_chosenName)
                selected = int(m_entries.size());
            // m_entries gets exactly one entry for each added item, so a combo index is also an
            // index into m_entries.
            cbxName->addItem(QStringLiteral("%1 (%2)").arg(user->UserName(), user->CtgCaption()));
            m_entries.append(user);
        }
        // Index -1 on an empty list lets the placeholder text below be shown.
        cbxName->setCurrentIndex(m_entries.isEmpty() ? -1 : selected);
        // An empty list says why: the users come by themselves once the server gives them.
        if (!connected)
            cbxName->setPlaceholderText(QStringLiteral("Нет связи с сервером пользователей"));
        else if (m_entries.isEmpty() && admin->UsersBeingRead())
            cbxName->setPlaceholderText(QStringLiteral("Список пользователей читается с сервера…"));
        else
            cbxName->setPlaceholderText(QString());
        cbxName->setUpdatesEnabled(true);
    }
    if (logged) {
        TzovOpcUser *current = admin->CurUser();
        // For a logged user the password button works only if that user may change their own
        // password or is an administrator.
        btnPwd->setEnabled(current->PasswordChange() || current->IsAdmin());
    }
}

// Maps the combo index to m_entries; -1 or an index beyond the list gives null.
TzovOpcUser *TfrLogin::SelectedUser() const
{
    const int index = cbxName->currentIndex();
    return index >= 0 && index < m_entries.size() ? m_entries[index].data() : nullptr;
}

// When the selected user is already logged, OK ends that session through LogoffDlg and the dialog
// stays open. Otherwise it logs on with the typed password; on failure the field is emptied and
// refocused and the error is rethrown for guarded to show, and only a successful logon accepts.
void TfrLogin::btnOKClick()
{
    TzovOpcUser *user = SelectedUser();
    if (!m_admin || !user)
        throw classlib::Exception(QStringLiteral("Пользователь не выбран"));
    if (user->Logged()) {
        m_admin->LogoffDlg();
        return;
    }
    try {
        user->Logon(edtPwd->text());
    } catch (...) {
        edtPwd->clear();
        edtPwd->setFocus();
        throw;
    }
    accept();
}

// The current password must be entered again through PwdEnterDlg before the password change dialog
// opens.
void TfrLogin::btnPwdClick()
{
    if (m_admin && m_admin->PwdEnterDlg())
        m_admin->PwdChDlg();
}

// Same password check as btnPwdClick before the user list opens.
void TfrLogin::btnUsersClick()
{
    if (m_admin && m_admin->PwdEnterDlg())
        m_admin->UsersDlg();
}

// The password field is hidden while a user is logged, so focus moves there only when it is shown.
void TfrLogin::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    if (edtPwd->isVisible() && edtPwd->isEnabled())
        edtPwd->setFocus();
}

// Runs for accept and reject alike, so the next opening starts without typed text or a stale name.
void TfrLogin::done(int aResult)
{
    edtPwd->clear();
    m_chosenName.clear();
    QDialog::done(aResult);
}

// ---------------------------------------------------------------------------------------
// Password change

TfrPwdCh::TfrPwdCh(QWidget *aParent) : QDialog(aParent)
{
    // Password change dialog: new password, confirmation, and a layout indicator beside the
    // confirmation field.
    setWindowTitle(QStringLiteral("Изменение пароля пользователя"));
    setDialogFont(this);
    setClientSize(this, 288, 129);
    Label1 = label(this, QStringLiteral("Пароль"), 8, 8, 38);
    edtPwd = passwordEdit(this, 8, 24, 257);
    Label2 = label(this, QStringLiteral("Подтверждение пароля"), 8, 48, 120);
    edtPwd2 = passwordEdit(this, 8, 64, 257);
    lblEng = layoutIndicator(this, 267, 68, Timer1, [this] { Timer1Timer(); });
    btnOK = button(this, QStringLiteral("OK"), 112, 96, 75, 25, QStyle::SP_DialogOkButton);
    btnOK->setDefault(true);
    btnCancel = button(this, QStringLiteral("Отмена"), 192, 96, 75, 25, QStyle::SP_DialogCancelButton);
    // Ends the dialog also when the change fails.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        classlib::guarded([this] { btnOKClick(); });
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the indicator text at once instead of after the first timer second.
    Timer1Timer();
}

void TfrPwdCh::UpdateState()
{
    // Called when the dialog is created by PwdChDlg and later from TzovOpcAdmin::UpdateState.
    btnOK->setEnabled(m_admin && m_admin->Connected() && m_admin->Logged());
}

void TfrPwdCh::btnOKClick()
{
    // The confirmation is compared first, so a mismatch is reported even when nobody is logged.
    if (edtPwd->text() != edtPwd2->text())
        throw classlib::Exception(QStringLiteral("Пароль и Подтверждение пароля не совпадают."));
    if (!m_admin || !m_admin->Logged())
        return;
    TzovOpcUser *user = m_admin->CurUser();
    // The change is made only on Yes; on No the password stays, and the dialog still closes
    // through the handler in the constructor.
    if (classlib::ui().message(
            MessageKind::Question, applicationTitle(),
            QStringLiteral("Вы уверены, что хотите изменить пароль пользователя %1").arg(user->UserName()),
            Buttons::YesNo, this) == Answer::Yes)
        user->ChangePwd(edtPwd->text());
}

void TfrPwdCh::Timer1Timer()
{
    lblEng->setText(keyboardLayoutIndicator());
}

void TfrPwdCh::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    // Focus starts in the first password field on each showing.
    edtPwd->setFocus();
}

void TfrPwdCh::done(int aResult)
{
    // Both fields are emptied whatever the result, so typed passwords never stay in a hidden
    // dialog.
    edtPwd->clear();
    edtPwd2->clear();
    QDialog::done(aResult);
}

// ---------------------------------------------------------------------------------------
// Password entry

TfrUserPwd::TfrUserPwd(QWidget *aParent) : QDialog(aParent)
{
    // Password entry dialog: shows the user's name and category and checks the typed password.
    setWindowTitle(QStringLiteral("Введите пароль"));
    setDialogFont(this);
    setClientSize(this, 318, 132);
    Label1 = label(this, QStringLiteral("Пользователь: "), 8, 8, 79);
    // Name and category labels start empty and are filled by SetUser.
    lblName = label(this, QString(), 96, 8, 200);
    Label3 = label(this, QStringLiteral("Категория:"), 32, 32, 56);
    lblCtg = label(this, QString(), 96, 32, 200);
    Label4 = label(this, QStringLiteral("Пароль"), 48, 56, 38);
    edtPwd = passwordEdit(this, 96, 56, 193);
    lblEng = layoutIndicator(this, 296, 61, Timer1, [this] { Timer1Timer(); });
    btnOK = button(this, QStringLiteral("OK"), 144, 96, 75, 25, QStyle::SP_DialogOkButton);
    btnOK->setDefault(true);
    btnCancel = button(this, QStringLiteral("Отмена"), 232, 96, 75, 25, QStyle::SP_DialogCancelButton);
    onClick(btnOK, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each edit re-evaluates OK; the call below sets OK for the "no user" state.
    connect(edtPwd, &QLineEdit::textChanged, this, [this] { edtPwdChange(); });
    Timer1Timer();
    edtPwdChange();
}

void TfrUserPwd::SetUser(TzovOpcUser *aUser)
{
    // PwdEnterDlg passes null when nobody is logged; the labels are then empty and OK stays
    // disabled, so the dialog can only be cancelled and PwdEnterDlg returns false. The password is
    // cleared on each call.
    FUser = aUser;
    lblName->setText(aUser ? aUser->UserName() : QString());
    lblCtg->setText(aUser ? aUser->CtgCaption() : QString());
    edtPwd->clear();
    edtPwdChange();
}

void TfrUserPwd::edtPwdChange()
{
    // The password is known only to the server: it is checked when OK is pressed.
    btnOK->setEnabled(!FUser.isNull());
}

void TfrUserPwd::btnOKClick()
{
    // With no user nothing is checked and the dialog stays open.
    if (!FUser)
        return;
    const QString typed = edtPwd->text();
    bool valid = FUser->IsPwdValid(typed);
    // The text is tried exactly as typed, then trimmed only if that differs. Example: " abc "
    // fails, then "abc" is tried.
    if (!valid && typed.trimmed() != typed)
        valid = FUser->IsPwdValid(typed.trimmed());
    if (valid) {
        accept();
        return;
    }
    // A wrong password empties and refocuses the field; the thrown error is shown by guarded and
    // the dialog stays open.
    edtPwd->clear();
    edtPwd->setFocus();
    throw classlib::Exception(QStringLiteral("Пароль задан неверно."));
}

void TfrUserPwd::Timer1Timer()
{
    lblEng->setText(keyboardLayoutIndicator());
}

void TfrUserPwd::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    edtPwd->setFocus();
}

void TfrUserPwd::done(int aResult)
{
    // The typed password is cleared whatever the result.
    edtPwd->clear();
    QDialog::done(aResult);
}

// ---------------------------------------------------------------------------------------
// User list

TfrUsers::TfrUsers(QWidget *aParent) : QDialog(aParent)
{
    // User list dialog: a resizable window built from layouts, unlike the fixed-size dialogs.
    setWindowTitle(QStringLiteral("Список пользователей"));
    setDialogFont(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(591, 455);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Panel3 = new QFrame(this);
    // A 25-pixel strip above the list; nothing is placed on it here.
    Panel3->setFixedHeight(25);
    outer->addWidget(Panel3);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    lvUsers = new QTreeWidget(this);
    lvUsers->setColumnCount(3);
    lvUsers->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Категория"), QStringLiteral("Права")});
    lvUsers->setColumnWidth(0, 200);
    lvUsers->setColumnWidth(1, 150);
    lvUsers->setColumnWidth(2, 100);
    lvUsers->setRootIsDecorated(false);
    lvUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    lvUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    middle->addWidget(lvUsers);
    Panel1 = new QFrame(this);
    // The side panel has no layout; its buttons keep the absolute positions given below.
    Panel1->setFixedWidth(102);
    btnAdd = button(Panel1, QStringLiteral("Добавить..."), 16, 24, 81, 25, QStyle::SP_FileDialogNewFolder);
    btnDel = button(Panel1, QStringLiteral("Удалить"), 16, 64, 81, 25, QStyle::SP_TrashIcon);
    btnCh = button(Panel1, QStringLiteral("Изменить..."), 16, 104, 81, 25, QStyle::SP_FileDialogDetailedView);
    btnUp = button(Panel1, QStringLiteral("Вверх"), 16, 144, 81, 25, QStyle::SP_ArrowUp);
    btnDown = button(Panel1, QStringLiteral("Вниз"), 16, 184, 81, 25, QStyle::SP_ArrowDown);
    middle->addWidget(Panel1);
    outer->addLayout(middle, 1);

    Panel2 = new QFrame(this);
    Panel2->setFixedHeight(41);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 8, 16, 8);
    bottom->addStretch(1);
    // These buttons are built with zero position; their designed sizes are fixed below so the
    // bottom layout does not stretch them.
    btnApply = button(Panel2, QStringLiteral("Применить"), 0, 0, 83, 25, QStyle::SP_DialogApplyButton);
    btnOK = button(Panel2, QStringLiteral("OK"), 0, 0, 75, 25, QStyle::SP_DialogOkButton);
    btnOK->setDefault(true);
    btnCancel = button(Panel2, QStringLiteral("Отмена"), 0, 0, 75, 25, QStyle::SP_DialogCancelButton);
    // After the stretch the three buttons sit at the right in Apply, OK, Cancel order.
    for (QPushButton *b : {btnApply, btnOK, btnCancel}) {
        b->setFixedSize(b->size());
        bottom->addWidget(b);
    }
    outer->addWidget(Panel2);

    onClick(btnAdd, this, [this] { btnAddClick(); });
    onClick(btnCh, this, [this] { btnChClick(); });
    onClick(btnDel, this, [this] { btnDelClick(); });
    onClick(btnUp, this, [this] { btnUpClick(); });
    onClick(btnDown, this, [this] { btnDownClick(); });
    onClick(btnApply, this, [this] { btnApplyClick(); });
    onClick(btnOK, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each selection change recomputes which buttons are enabled.
    connect(lvUsers, &QTreeWidget::itemSelectionChanged, this,
            [this] { classlib::guarded([this] { UpdateState(); }); });
    connect(lvUsers, &QTreeWidget::itemDoubleClicked, this, [this] {
        classlib::guarded([this] {
            // A double-click edits only when the Change button is enabled, so it follows the same
            // rights.
            if (btnCh->isEnabled())
                btnChClick();
        });
    });
}

int TfrUsers::RowCount() const
{
    return lvUsers->topLevelItemCount();
}

TzovOpcUserEdt *TfrUsers::RowEdt(int aRow) const
{
    // m_rows holds one record for each tree item in the same order; -1 or an index beyond it gives
    // null.
    return aRow >= 0 && aRow < m_rows.size() ? m_rows[aRow].data() : nullptr;
}

int TfrUsers::RowOf(const TzovOpcUserEdt *aEdt) const
{
    // Linear search over the rows; null or an absent record gives -1.
    for (int i = 0; aEdt && i < m_rows.size(); ++i) {
        if (m_rows[i] == aEdt)
            return i;
    }
    return -1;
}

int TfrUsers::SelectedRow() const
{
    const QList<QTreeWidgetItem *> selected = lvUsers->selectedItems();
    // The list allows a single selection, so the first selected item is the only one.
    return selected.isEmpty() ? -1 : lvUsers->indexOfTopLevelItem(selected.first());
}

void TfrUsers::SelectRow(int aRow)
{
    // Out-of-range rows, including -1, change nothing, so a rebuild with no match leaves nothing
    // selected.
    QTreeWidgetItem *item = lvUsers->topLevelItem(aRow);
    if (!item)
        return;
    lvUsers->setCurrentItem(item);
    item->setSelected(true);
}

void TfrUsers::fillRow(QTreeWidgetItem *aItem, TzovOpcUserEdt *aEdt)
{
    aItem->setText(0, aEdt->Name);
    aItem->setText(1, aEdt->CtgCaption());
    // Only administrators get text in the third column; others leave it empty.
    aItem->setText(2, aEdt->IsAdmin ? QStringLiteral("Администратор") : QString());
}

void TfrUsers::UpdateCnt()
{
    // The selection is remembered by its underlying user, not by the edit record; a record with no
    // matching user leaves nothing selected after the rebuild.
    TzovOpcUserEdt *selected = RowEdt(SelectedRow());
    TzovOpcUser *remembered = selected ? selected->User() : nullptr;
    // Signals stay blocked through SelectRow, so this rebuild does not call UpdateState; callers
    // do that themselves.
    const QSignalBlocker blocker(lvUsers);
    lvUsers->setUpdatesEnabled(false);
    lvUsers->clear();
    m_rows.clear();
    int select = -1;
    for (int i = 0; m_admin && i < m_admin->EdtCount(); ++i) {
        TzovOpcUserEdt *edt = m_admin->GetEdts(i);
        // Deleted records stay with Valid false and are skipped. Example: with records 0 and 2
        // valid and 1 deleted, rows 0 and 1 show records 0 and 2, so a row index is not the
        // admin's record index.
        if (!edt->Valid)
            continue;
        auto *item = new QTreeWidgetItem(lvUsers);
        fillRow(item, edt);
        if (remembered && edt->User() == remembered)
            select = int(m_rows.size());
        m_rows.append(edt);
    }
    SelectRow(select);
    lvUsers->setUpdatesEnabled(true);
}

void TfrUsers::UpdateState()
{
    // Without a connection the list is emptied, so every row-dependent button is disabled below.
    if (!m_admin || !m_admin->Connected()) {
        const QSignalBlocker blocker(lvUsers);
        lvUsers->clear();
        m_rows.clear();
    }
    const int row = SelectedRow();
    // The current item is moved to the selected row without signals, so keyboard navigation starts
    // from the selection.
    if (row >= 0 && lvUsers->currentItem() != lvUsers->topLevelItem(row)) {
        const QSignalBlocker blocker(lvUsers);
        lvUsers->setCurrentItem(lvUsers->topLevelItem(row));
    }
    TzovOpcUserEdt *edt = RowEdt(row);
    const bool isAdmin = m_admin && m_admin->LuIsAdmin();
    const bool editable = m_admin && m_admin->AllowEdit();
    const bool own = edt && m_admin && edt->User() && edt->User() == m_admin->CurUser();
    // Adding needs edit rights, administrator rights and a free record; deleting is never allowed
    // on the record of the logged user.
    btnAdd->setEnabled(editable && isAdmin && m_admin->FreeEdt());
    btnDel->setEnabled(isAdmin && edt && !own && editable);
    btnCh->setEnabled(isAdmin && edt && editable);
    btnUp->setEnabled(btnCh->isEnabled() && row > 0);
    // Example with 3 rows: Up is off at row 0 and Down is off at row 2, since 2 < 3 - 1 is false.
    btnDown->setEnabled(btnCh->isEnabled() && row < RowCount() - 1);
    // Apply follows the admin's pending-change flag; OK only needs administrator rights.
    btnApply->setEnabled(m_admin && m_admin->EdtChanged());
    btnOK->setEnabled(isAdmin);
}

void TfrUsers::btnAddClick()
{
    if (!m_admin)
        return;
    // Editing mode is switched on before a free record is taken; the editor fills that record
    // through Assign when its OK is pressed.
    m_admin->setEditing(true);
    if (TzovOpcUserEdt *free = m_admin->FreeEdt()) {
        IfrUserEdit *editor = m_admin->UserEditDlg();
        editor->SetEdt(free);
        editor->ShowModal();
    }
    // State first, then the list, so a new record appears as a row after the editor closes.
    UpdateState();
    UpdateCnt();
    lvUsers->setFocus();
}

void TfrUsers::btnChClick()
{
    TzovOpcUserEdt *edt = RowEdt(SelectedRow());
    if (!m_admin || !edt)
        return;
    // The record is held through QPointer across setEditing(true); if it no longer exists
    // afterwards, the editor is not opened.
    QPointer<TzovOpcUserEdt> guard(edt);
    m_admin->setEditing(true);
    if (guard) {
        IfrUserEdit *editor = m_admin->UserEditDlg();
        editor->SetEdt(guard);
        editor->ShowModal();
    }
    UpdateState();
    UpdateCnt();
    lvUsers->setFocus();
}

void TfrUsers::btnDelClick()
{
    const int row = SelectedRow();
    if (!m_admin || !RowEdt(row))
        return;
    // A declined confirmation only returns focus to the list.
    if (classlib::ui().message(MessageKind::Question, applicationTitle(), QStringLiteral("Удалить запись?"),
                               Buttons::YesNo, this) != Answer::Yes) {
        lvUsers->setFocus();
        return;
    }
    m_admin->setEditing(true);
    // The row is looked up again after setEditing(true). The record is only marked invalid; the
    // tree item and its m_rows entry are removed together to keep them parallel.
    if (TzovOpcUserEdt *edt = RowEdt(row)) {
        edt->Valid = false;
        const QSignalBlocker blocker(lvUsers);
        delete lvUsers->takeTopLevelItem(row);
        m_rows.removeAt(row);
    }
    lvUsers->setFocus();
    // Marking changes as pending is what enables Apply.
    m_admin->setEdtChanged(true);
    UpdateState();
}

// Swaps the selected record with its neighbour through Exchange, swaps their m_rows entries,
// redraws both rows and selects the moved record. Example: aDelta -1 at row 2 swaps rows 2 and 1
// and selects row 1; at row 0, RowEdt(-1) is null and nothing happens.
void TfrUsers::move(int aDelta)
{
    const int row = SelectedRow();
    const int other = row + aDelta;
    TzovOpcUserEdt *edt = RowEdt(row);
    if (!m_admin || !edt || !RowEdt(other))
        return;
    m_admin->setEditing(true);
    QPointer<TzovOpcUserEdt> moved(edt);
    QPointer<TzovOpcUserEdt> neighbour(RowEdt(other));
    // Both records are checked again after setEditing(true), because they are held only through
    // QPointer.
    if (!moved || !neighbour)
        return;
    moved->Exchange(neighbour);
    m_rows[row] = neighbour;
    m_rows[other] = moved;
    fillRow(lvUsers->topLevelItem(row), neighbour);
    fillRow(lvUsers->topLevelItem(other), moved);
    SelectRow(other);
    lvUsers->setFocus();
    UpdateState();
}

void TfrUsers::btnUpClick()
{
    move(-1);
}

void TfrUsers::btnDownClick()
{
    move(1);
}

bool TfrUsers::applyChanges()
{
    if (!m_admin)
        return false;
    // A failing Apply keeps the lock and the pending copies; the error goes on.
    m_admin->Apply();
    // Reached only when Apply returns; an exception skips the rest, and btnOKClick then does not
    // accept.
    m_admin->setEditing(false);
    UpdateState();
    UpdateCnt();
    lvUsers->setFocus();
    return true;
}

void TfrUsers::btnApplyClick()
{
    // The result is ignored; Apply's errors are shown by the guarded click handler.
    applyChanges();
}

void TfrUsers::btnOKClick()
{
    // The dialog closes only when the changes were applied without an exception.
    if (applyChanges())
        accept();
}

void TfrUsers::reject()
{
    // Pending edits are reverted and editing mode ends. Inside guarded, a failure is shown and the
    // dialog still closes; QDialog routes Escape and the window's close through reject as well.
    classlib::guarded([this] {
        if (!m_admin)
            return;
        m_admin->Revert();
        m_admin->setEditing(false);
        UpdateState();
        UpdateCnt();
    });
    QDialog::reject();
}

void TfrUsers::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    // Focus starts in the list on each showing.
    lvUsers->setFocus();
}

// ---------------------------------------------------------------------------------------
// Record edit

TfrUserEdit::TfrUserEdit(QWidget *aParent) : QDialog(aParent)
{
    // Record editor: name, category, administrator and password-change flags, and a new password.
    setWindowTitle(QStringLiteral("Редактирование записи"));
    setDialogFont(this);
    setClientSize(this, 320, 262);
    Label3 = label(this, QStringLiteral("Имя"), 16, 16, 22);
    edtName = new QLineEdit(this);
    edtName->setGeometry(16, 32, 289, 21);
    Label1 = label(this, QStringLiteral("Уровень доступа"), 16, 56, 87);
    cbxCategory = new QComboBox(this);
    // The category can be typed; NoInsert keeps typed text out of the item list, so a plain
    // category number can be entered.
    cbxCategory->setEditable(true);
    cbxCategory->setInsertPolicy(QComboBox::NoInsert);
    cbxCategory->setGeometry(16, 72, 289, 21);
    chxIsAdm = new QCheckBox(QStringLiteral("Права Администратора"), this);
    chxIsAdm->setGeometry(16, 104, 153, 17);
    Label2 = label(this, QStringLiteral("Пароль"), 16, 128, 38);
    edtPwd = passwordEdit(this, 16, 144, 281);
    lblEng = layoutIndicator(this, 301, 149, Timer1, [this] { Timer1Timer(); });
    chxShowPwd = new QCheckBox(QStringLiteral("Показывать пароль"), this);
    chxShowPwd->setGeometry(16, 168, 129, 17);
    cbPasswordChange = new QCheckBox(QStringLiteral("Разрешить смену пароля пользователем"), this);
    cbPasswordChange->setGeometry(8, 204, 241, 17);
    btnOK = button(this, QStringLiteral("OK"), 134, 227, 75, 25, QStyle::SP_DialogOkButton);
    btnOK->setDefault(true);
    btnCancel = button(this, QStringLiteral("Отмена"), 222, 227, 75, 25, QStyle::SP_DialogCancelButton);

    onClick(btnOK, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtName, &QLineEdit::textChanged, this, [this] { edtNameChange(); });
    connect(cbxCategory, &QComboBox::editTextChanged, this, [this] { cbxCategoryChange(); });
    // Both typing and picking re-validate the category.
    connect(cbxCategory, &QComboBox::currentIndexChanged, this, [this] { cbxCategoryChange(); });
    connect(chxShowPwd, &QCheckBox::toggled, this, [this] { chxShowPwdClick(); });
    Timer1Timer();
}

int TfrUserEdit::selectedCategory() const
{
    // The current index counts only while its item text equals the edit text; otherwise the text
    // is looked up by an exact, case-sensitive match, giving -1 when nothing matches.
    const QString text = cbxCategory->currentText();
    const int current = cbxCategory->currentIndex();
    if (current >= 0 && cbxCategory->itemText(current) == text)
        return current;
    return cbxCategory->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

TzovOpcCtg *TfrUserEdit::GetCtg() const
{
    const int index = selectedCategory();
    // m_categories parallels the combo items, so the same index gives the category object.
    return index >= 0 && index < m_categories.size() ? m_categories[index].data() : nullptr;
}

qint32 TfrUserEdit::GetCtgID() const
{
    if (const TzovOpcCtg *ctg = GetCtg())
        return ctg->CtgID();
    // Without a listed match the typed text is read as an ID. Example: " 12 " gives 12, and text
    // that is not a number gives 0.
    bool ok = false;
    const qint32 id = cbxCategory->currentText().trimmed().toInt(&ok);
    return ok ? id : 0;
}

void TfrUserEdit::SetCtgID(qint32 aValue)
{
    // Selects the category with that ID; an unknown ID is shown as its number with nothing
    // selected, e.g. 7 shows "7".
    for (int i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i] && m_categories[i]->CtgID() == aValue) {
            cbxCategory->setCurrentIndex(i);
            cbxCategory->setEditText(cbxCategory->itemText(i));
            return;
        }
    }
    cbxCategory->setCurrentIndex(-1);
    cbxCategory->setEditText(QString::number(aValue));
}

bool TfrUserEdit::GetIsAdmin() const
{
    return chxIsAdm->isChecked();
}

void TfrUserEdit::SetIsAdmin(bool aValue)
{
    chxIsAdm->setChecked(aValue);
}

QString TfrUserEdit::GetUserName() const
{
    // Leading and trailing spaces never reach the stored name.
    return edtName->text().trimmed();
}

void TfrUserEdit::SetUserName(const QString &aValue)
{
    edtName->setText(aValue);
}

QString TfrUserEdit::GetPwd() const
{
    // The password is trimmed as well before it is stored.
    return edtPwd->text().trimmed();
}

void TfrUserEdit::SetPwd(const QString &aValue)
{
    edtPwd->setText(aValue);
}

bool TfrUserEdit::GetPasswordChange() const
{
    return cbPasswordChange->isChecked();
}

void TfrUserEdit::SetPasswordChange(bool aValue)
{
    cbPasswordChange->setChecked(aValue);
}

void TfrUserEdit::SetEdt(TzovOpcUserEdt *aValue)
{
    // A valid record fills the fields for editing; null or an invalid record means a new user. The
    // stored password is never shown, and the password-change box is also checked for
    // administrators.
    FEdt = aValue;
    edtPwd->clear();
    chxShowPwd->setChecked(false);
    if (aValue && aValue->Valid) {
        setWindowTitle(QStringLiteral("Редактирование пользователя"));
        edtName->setText(aValue->Name);
        chxIsAdm->setChecked(aValue->IsAdmin);
        SetCtgID(aValue->CtgID);
        cbPasswordChange->setChecked(aValue->PasswordChange || chxIsAdm->isChecked());
    } else {
        setWindowTitle(QStringLiteral("Добавление пользователя"));
        edtName->clear();
        chxIsAdm->setChecked(false);
        cbPasswordChange->setChecked(false);
    }
    // The administrator logged on here cannot take away the own rights.
    const bool own = chxIsAdm->isChecked() && aValue && aValue->User() && aValue->User()->Logged() && m_admin &&
                     aValue->User() == m_admin->CurUser();
    // The lock uses the checkbox value just set, so it applies only when the record being edited
    // is the logged-on administrator.
    chxIsAdm->setEnabled(!own);
    cbPasswordChange->setEnabled(!own);
    // Recomputes both validity flags for the new record, which also sets OK.
    edtNameChange();
    cbxCategoryChange();
}

void TfrUserEdit::UpdateCnt()
{
    // The chosen category is remembered by pointer and the typed text is kept, so a typed ID
    // survives the rebuild.
    TzovOpcCtg *remembered = GetCtg();
    const QString text = cbxCategory->currentText();
    const QSignalBlocker blocker(cbxCategory);
    cbxCategory->setUpdatesEnabled(false);
    cbxCategory->clear();
    m_categories.clear();
    int select = -1;
    for (int i = 0; m_admin && i < m_admin->CtgCount(); ++i) {
        TzovOpcCtg *ctg = m_admin->GetCtgs(i);
        if (!ctg->Valid())
            continue;
        if (ctg == remembered)
            select = int(m_categories.size());
        cbxCategory->addItem(ctg->CtgCaption());
        m_categories.append(ctg);
    }
    // With no match the index is -1 and the remembered text is put back; the blocked signals are
    // why cbxCategoryChange is called by hand.
    cbxCategory->setCurrentIndex(select);
    cbxCategory->setEditText(select >= 0 ? cbxCategory->itemText(select) : text);
    cbxCategory->setUpdatesEnabled(true);
    cbxCategoryChange();
}

void TfrUserEdit::edtNameChange()
{
    const QString name = GetUserName();
    const TzovOpcUserEdt *same = m_admin ? m_admin->EdtByName(name) : nullptr;
    // The name must be non-empty after trimming and not used by another record; the record being
    // edited may keep its own name.
    NameValid = !name.isEmpty() && (!same || same == FEdt);
    UpdateOk();
}

void TfrUserEdit::cbxCategoryChange()
{
    bool ok = false;
    const qint64 number = cbxCategory->currentText().trimmed().toLongLong(&ok);
    // The text is parsed as 64-bit so an over-large number is rejected instead of failing to
    // parse. Example: "3000000000" parses but exceeds 2147483647, so it is valid only if it is the
    // exact text of a listed category.
    CtgValid = (ok && number >= 0 && number <= std::numeric_limits<qint32>::max()) || selectedCategory() >= 0;
    UpdateOk();
}

void TfrUserEdit::UpdateOk()
{
    // OK also needs the admin to be in editing mode.
    btnOK->setEnabled(CtgValid && NameValid && m_admin && m_admin->Editing());
}

void TfrUserEdit::chxShowPwdClick()
{
    // Only a newly typed password is ever in the field.
    edtPwd->setEchoMode(chxShowPwd->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TfrUserEdit::btnOKClick()
{
    if (!FEdt)
        return;
    // The typed password, the record's current Pwd and its Valid flag all go to
    // zovOpcPassword::forChUser to form the stored value.
    FEdt->Assign(GetUserName(), zovOpcPassword::forChUser(GetPwd(), FEdt->Pwd, FEdt->Valid), GetIsAdmin(), GetCtgID(),
                 GetPasswordChange());
    accept();
}

void TfrUserEdit::Timer1Timer()
{
    lblEng->setText(keyboardLayoutIndicator());
}

void TfrUserEdit::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    // Focus starts in the name field on each showing.
    edtName->setFocus();
}

void TfrUserEdit::done(int aResult)
{
    // The typed password is cleared and masking is restored, so the next opening starts hidden.
    edtPwd->clear();
    chxShowPwd->setChecked(false);
    QDialog::done(aResult);
}

// ---------------------------------------------------------------------------------------
// The users object's openers and refreshes

TzovOpcAdminDialogs::~TzovOpcAdminDialogs()
{
    // Each dialog is created without a parent, so this holder deletes them; a pointer already null
    // is a no-op.
    delete frUsers.data();
    delete frLogin.data();
    delete frPwdCh.data();
    delete frUserEdit.data();
    delete frUserPwd.data();
}

void TzovOpcAdmin::DialogsDeleter::operator()(TzovOpcAdminDialogs *aDialogs) const
{
    // Defined here, where TzovOpcAdminDialogs is a complete type.
    delete aDialogs;
}

TzovOpcAdminDialogs &TzovOpcAdmin::dialogs()
{
    // The holder is made on the first opener call, not with the admin object.
    if (!m_dialogs)
        m_dialogs.reset(new TzovOpcAdminDialogs);
    return *m_dialogs;
}

void TzovOpcAdmin::LogonDlg()
{
    // Created and bound to this admin once; each call refreshes the state and clears any old
    // password before showing.
    TzovOpcAdminDialogs &d = dialogs();
    if (!d.frLogin) {
        d.frLogin = new TfrLogin;
        d.frLogin->setAdmin(this);
    }
    d.frLogin->UpdateState();
    d.frLogin->edtPwd->clear();
    runOpcModal(d.frLogin);
}

void TzovOpcAdmin::LogoffDlg()
{
    // Does nothing when nobody is logged; the question names the current user and is parented to
    // the active window.
    if (!Logged())
        return;
    if (classlib::ui().message(MessageKind::Question, applicationTitle(),
                               QStringLiteral("Завершить работу пользователя \n") + m_curUser->UserName() +
                                   QStringLiteral(" ?"),
                               Buttons::YesNo, QApplication::activeWindow()) == Answer::Yes)
        m_curUser->Logoff();
}

bool TzovOpcAdmin::PwdEnterDlg()
{
    // True only when the entry dialog was accepted; with nobody logged the user is null, OK stays
    // disabled and the result is false.
    TzovOpcAdminDialogs &d = dialogs();
    if (!d.frUserPwd)
        d.frUserPwd = new TfrUserPwd;
    d.frUserPwd->SetUser(Logged() ? m_curUser : nullptr);
    return runOpcModal(d.frUserPwd) == QDialog::Accepted;
}

void TzovOpcAdmin::PwdChDlg()
{
    // The state is set only on creation; later changes come through TzovOpcAdmin::UpdateState.
    TzovOpcAdminDialogs &d = dialogs();
    if (!d.frPwdCh) {
        d.frPwdCh = new TfrPwdCh;
        d.frPwdCh->setAdmin(this);
        d.frPwdCh->UpdateState();
    }
    d.frPwdCh->edtPwd->clear();
    d.frPwdCh->edtPwd2->clear();
    runOpcModal(d.frPwdCh);
}

void TzovOpcAdmin::UsersDlg()
{
    // State and list are set on creation; later changes come through TzovOpcAdmin::UpdateState and
    // UpdateCnt.
    TzovOpcAdminDialogs &d = dialogs();
    if (!d.frUsers) {
        d.frUsers = new TfrUsers;
        d.frUsers->setAdmin(this);
        d.frUsers->UpdateState();
        d.frUsers->UpdateCnt();
    }
    runOpcModal(d.frUsers);
}

IfrUserEdit *TzovOpcAdmin::UserEditDlg()
{
    // Unlike the other openers it does not run the dialog: it refreshes the categories and returns
    // the editor, and the caller calls SetEdt then ShowModal, so SetCtgID sees the current
    // categories.
    TzovOpcAdminDialogs &d = dialogs();
    if (!d.frUserEdit)
        d.frUserEdit = new TfrUserEdit;
    d.frUserEdit->setAdmin(this);
    d.frUserEdit->UpdateState();
    d.frUserEdit->UpdateCnt();
    return d.frUserEdit;
}

void TzovOpcAdmin::UpdateState()
{
    // Skipped while destroying and before any dialog exists; the password entry dialog is never
    // refreshed here.
    if (m_destroying || !m_dialogs)
        return;
    if (m_dialogs->frUsers)
        m_dialogs->frUsers->UpdateState();
    if (m_dialogs->frLogin)
        m_dialogs->frLogin->UpdateState();
    if (m_dialogs->frPwdCh)
        m_dialogs->frPwdCh->UpdateState();
    if (m_dialogs->frUserEdit)
        m_dialogs->frUserEdit->UpdateState();
}

// The logon dialog has no separate list refresh, because its UpdateState rebuilds the user list;
// the password change dialog has no list.
void TzovOpcAdmin::UpdateCnt()
{
    if (m_destroying || !m_dialogs)
        return;
    if (m_dialogs->frUsers)
        m_dialogs->frUsers->UpdateCnt();
    if (m_dialogs->frLogin)
        m_dialogs->frLogin->UpdateState();
    if (m_dialogs->frUserEdit)
        m_dialogs->frUserEdit->UpdateCnt();
}
