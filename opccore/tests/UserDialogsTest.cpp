// The logon, password, user list and record edit dialogs, driven through the users object's
// openers against the simulated server.

#include "UsersFixture.h"

#include "platform/classlib/BoxesInFront.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace userstest;

namespace {

using UserDialogsTest = UsersTest;

template <typename T> T *as(QDialog *d)
{
    auto *t = dynamic_cast<T *>(d);
    EXPECT_NE(t, nullptr);
    return t;
}

bool shown(QWidget *w)
{
    return w->isVisibleTo(w->window());
}

TEST_F(UserDialogsTest, LogonDialogFollowsConnectionLogonAndRights)
{
    struct State {
        const char *what;
        bool ok;
        const char *okCaption;
        bool pwdShown, pwdEnabled, usersShown, edtShown, namesEnabled;
        int entries;
        const char *selected;
    } states[] = {
        {"connected", true, "Начать\nсеанс", false, true, false, true, true, 4, "admin (Диспетчер)"},
        {"oper", true, "Завершить\nсеанс", true, false, false, false, false, 4, "oper (Оператор)"},
        {"admin", true, "Завершить\nсеанс", true, true, true, false, false, 4, "admin (Диспетчер)"},
        // The password may be typed while the connection is away: OK waits for the users.
        {"disconnected", false, "Начать\nсеанс", false, true, false, true, false, 0, ""},
    };
    for (const State &s : states) {
        SCOPED_TRACE(s.what);
        const QString what = QString::fromUtf8(s.what);
        admin->Logoff();
        if (what == QLatin1String("oper"))
            logOn(what, QStringLiteral("pa ss,\"q\""));
        if (what == QLatin1String("admin"))
            logOn(what, what);
        if (what == QLatin1String("disconnected")) {
            alias->Disconnect();
            pump();
        }
        modal.steps.push_back([&](QDialog *d) {
            TfrLogin *f = as<TfrLogin>(d);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Регистрация пользователя"));
            EXPECT_EQ(f->btnOK->isEnabled(), s.ok);
            EXPECT_EQ(f->btnOK->text(), QString::fromUtf8(s.okCaption));
            EXPECT_EQ(shown(f->btnPwd), s.pwdShown);
            EXPECT_EQ(f->btnPwd->isEnabled(), s.pwdEnabled);
            EXPECT_EQ(shown(f->btnUsers), s.usersShown);
            EXPECT_EQ(shown(f->edtPwd), s.edtShown);
            EXPECT_EQ(shown(f->lblPwd), s.edtShown);
            EXPECT_EQ(f->cbxName->isEnabled(), s.namesEnabled);
            EXPECT_EQ(f->cbxName->count(), s.entries);
            EXPECT_EQ(f->cbxName->currentText(), QString::fromUtf8(s.selected));
        });
        admin->LogonDlg();
        EXPECT_TRUE(modal.steps.empty());
    }
}

// Opened while the connection is away, or back but before the users are read, the dialog
// says why its list is empty and fills itself when the users arrive.
TEST_F(UserDialogsTest, LogonDialogOpenedBeforeTheUsersAreReadSaysSoAndFillsItself)
{
    struct Case {
        const char *when;
        int passes; // of the event loop after the connection comes back, before the dialog opens
        const char *says;
        bool pwdShown;
    } cases[] = {
        {"connection away", -1, "Нет связи с сервером пользователей", true},
        {"connected, users not read", 1, "Список пользователей читается с сервера…", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        alias->Disconnect();
        pump();
        if (c.passes >= 0) {
            ASSERT_TRUE(alias->Connect());
            for (int i = 0; i < c.passes; ++i)
                QCoreApplication::processEvents();
            ASSERT_TRUE(admin->Connected());
            ASSERT_GT(admin->UserCount(), 0) << "the records are there, their items not yet read";
        }
        modal.steps.push_back([&](QDialog *d) {
            TfrLogin *f = as<TfrLogin>(d);
            EXPECT_EQ(f->cbxName->count(), 0);
            EXPECT_EQ(f->cbxName->currentIndex(), -1);
            EXPECT_EQ(f->cbxName->placeholderText(), QString::fromUtf8(c.says));
            EXPECT_EQ(shown(f->edtPwd), c.pwdShown);

            // The users arrive while the dialog is open.
            if (c.passes < 0) {
                ASSERT_TRUE(alias->Connect());
            }
            settle();
            EXPECT_EQ(f->cbxName->count(), 4);
            EXPECT_EQ(f->cbxName->currentText(), QStringLiteral("admin (Диспетчер)"));
            EXPECT_TRUE(f->cbxName->isEnabled());
            EXPECT_TRUE(shown(f->edtPwd));
            EXPECT_TRUE(shown(f->lblPwd));
            EXPECT_TRUE(f->btnOK->isEnabled());
            EXPECT_TRUE(f->cbxName->placeholderText().isEmpty());
        });
        admin->LogonDlg();
        EXPECT_TRUE(modal.steps.empty());
    }

    // Read, with no user on the server, the list is only empty: nothing is being read.
    for (int i = 1; i <= 5; ++i)
        device->setQuality(QStringLiteral("Users\\List\\%1\\UserName").arg(i), 0);
    settle();
    modal.steps.push_back([&](QDialog *d) {
        TfrLogin *f = as<TfrLogin>(d);
        EXPECT_EQ(f->cbxName->count(), 0);
        EXPECT_TRUE(f->cbxName->placeholderText().isEmpty());
    });
    admin->LogonDlg();
}

// The operator types the password while the connection is away, or while it goes and comes
// back: what was typed and the name chosen stay when the users arrive, and Enter then logs on.
TEST_F(UserDialogsTest, LogonDialogKeepsTheTypingOverALossOfTheConnection)
{
    struct Case {
        const char *what;
        bool openedAway;
        int chosen; // the entry the operator selects first; -1 for none
        const char *user;
        const char *before, *after; // typed before and after the connection is lost
    } cases[] = {
        {"opened while the connection is away", true, -1, "admin", "adm", "in"},
        {"the connection lost while typing", false, 1, "oper", "pa ss", ",\"q\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        if (c.openedAway) {
            alias->Disconnect();
            pump();
        }
        const auto type = [](TfrLogin *f, const char *text) {
            QTest::keyClicks(f->focusWidget() ? f->focusWidget() : f, QString::fromUtf8(text));
        };
        modal.steps.push_back([&](QDialog *d) {
            TfrLogin *f = as<TfrLogin>(d);
            if (c.chosen >= 0)
                f->cbxName->setCurrentIndex(c.chosen);
            type(f, c.before);
            if (!c.openedAway) {
                alias->Disconnect();
                pump();
            }
            EXPECT_FALSE(f->btnOK->isEnabled()) << "step: the connection away";
            type(f, c.after);
            ASSERT_TRUE(alias->Connect());
            settle();
            EXPECT_TRUE(f->btnOK->isEnabled()) << "step: the users back";
            EXPECT_TRUE(f->cbxName->currentText().startsWith(QString::fromUtf8(c.user) + QLatin1Char(' ')))
                << f->cbxName->currentText().toStdString();
            QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key_Return);
            EXPECT_FALSE(f->isVisible());
        });
        admin->LogonDlg();
        EXPECT_TRUE(modal.steps.empty());
        EXPECT_EQ(messages(), QStringList());
        EXPECT_EQ(admin->UserName(), QString::fromUtf8(c.user));
        admin->Logoff();
        settle();
    }
}

TEST_F(UserDialogsTest, LogonDialogLogsOnAndOff)
{
    modal.steps.push_back([&](QDialog *d) {
        TfrLogin *f = as<TfrLogin>(d);
        f->cbxName->setCurrentIndex(1);
        ASSERT_EQ(f->SelectedUser(), user(QStringLiteral("oper")));
        f->edtPwd->setText(QStringLiteral("wrong"));
        f->btnOK->click();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Пароль задан неверно.")});
        EXPECT_TRUE(f->isVisible()) << "a failed logon keeps the dialog open";
        EXPECT_TRUE(f->edtPwd->text().isEmpty());
        f->edtPwd->setText(QStringLiteral("pa ss,\"q\""));
        f->btnOK->click();
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(f->result(), QDialog::Accepted);
    });
    admin->LogonDlg();
    EXPECT_EQ(admin->UserName(), QStringLiteral("oper"));
    TfrLogin *f = admin->Dialogs()->frLogin;
    EXPECT_TRUE(f->edtPwd->text().isEmpty()) << "the password is not kept";

    // Logged on: OK asks whether to end the session.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::No);
    modal.steps.push_back([&](QDialog *d) {
        TfrLogin *f = as<TfrLogin>(d);
        f->btnOK->click();
        EXPECT_TRUE(admin->Logged()) << "answered No";
        testenv::recorder().pushAnswer(classlib::Answer::Yes);
        f->btnOK->click();
        EXPECT_FALSE(admin->Logged());
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->cbxName->isEnabled());
    });
    admin->LogonDlg();
    EXPECT_EQ(messages(), QStringList(2, QStringLiteral("Завершить работу пользователя \noper ?")));

    // Without names OK only tells so.
    for (int i = 1; i <= 4; ++i)
        device->setQuality(QStringLiteral("Users\\List\\%1\\UserName").arg(i), 0);
    settle();
    testenv::recorder().clear();
    modal.steps.push_back([&](QDialog *d) {
        TfrLogin *f = as<TfrLogin>(d);
        EXPECT_EQ(f->cbxName->count(), 0);
        EXPECT_TRUE(f->btnOK->isEnabled());
        f->btnOK->click();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Пользователь не выбран")});
    });
    admin->LogonDlg();
}

// Two workstations on one screen: the logon dialog, opened by a click while another
// workstation's refusal is kept in front on the spot where it opens, stands in front too and a
// step aside, so that the password is not typed into a dialog hidden under the other box.
TEST_F(UserDialogsTest, LogonDialogStandsInFrontAndAsideFromAnotherProgramsBox)
{
    classlib::services().setHooks(TzovOpcModalHooks{}); // shown as for the operator
    QRect seen;
    bool inFront = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *dialog = dynamic_cast<TfrLogin *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            seen = dialog->frameGeometry();
            inFront = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            dialog->reject();
        }
    });
    look.start(1);
    const auto restore = qScopeGuard([] {
        classlib::services().clearHooks<classlib::BoxPlacement>();
        classlib::services().dropState<classlib::BoxesInFront>();
    });
    admin->LogonDlg();
    const QRect alone = seen;
    ASSERT_TRUE(alone.isValid());
    classlib::services().state<classlib::BoxesInFront>().on = true;
    classlib::services().setHooks(classlib::BoxPlacement{[&] { return QList<QRect>{alone}; }, {}});
    seen = {};
    admin->LogonDlg();
    EXPECT_TRUE(inFront) << "not kept in front as the boxes are";
    EXPECT_GE(seen.top(), alone.top() + 30) << "the other box's title bar is hidden";
    EXPECT_GE(seen.left(), alone.left() + 30);
    // The other box gone, the next opening is where it was alone.
    classlib::services().clearHooks<classlib::BoxPlacement>();
    admin->LogonDlg();
    EXPECT_EQ(seen.topLeft(), alone.topLeft());
}

TEST_F(UserDialogsTest, PasswordAndUsersButtonsAskThePasswordAgain)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    // Password entry: a wrong text is refused by the server and the dialog stays; the right
    // one opens the password change, where different texts end it with a message.
    modal.steps.push_back([&](QDialog *d) { as<TfrLogin>(d)->btnPwd->click(); });
    modal.steps.push_back([&](QDialog *d) {
        TfrUserPwd *f = as<TfrUserPwd>(d);
        EXPECT_EQ(f->lblName->text(), QStringLiteral("admin"));
        EXPECT_EQ(f->lblCtg->text(), QStringLiteral("Диспетчер"));
        f->edtPwd->setText(QStringLiteral("wrong"));
        f->btnOK->click();
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->edtPwd->text().isEmpty());
        f->edtPwd->setText(QStringLiteral(" admin "));
        f->btnOK->click();
        EXPECT_EQ(f->result(), QDialog::Accepted);
    });
    modal.steps.push_back([&](QDialog *d) {
        TfrPwdCh *f = as<TfrPwdCh>(d);
        EXPECT_TRUE(f->btnOK->isEnabled());
        f->edtPwd->setText(QStringLiteral("one"));
        f->edtPwd2->setText(QStringLiteral("two"));
        f->btnOK->click();
        EXPECT_FALSE(f->isVisible()) << "the dialog ends also on a mismatch";
    });
    admin->LogonDlg();
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Пароль задан неверно."),
                                       QStringLiteral("Пароль и Подтверждение пароля не совпадают.")}));
    EXPECT_TRUE(admin->sent.contains(QStringLiteral("Users\\List\\1 <- isPwd,\" admin \"")));
    EXPECT_TRUE(admin->sent.contains(QStringLiteral("Users\\List\\1 <- isPwd,admin"))) << "then trimmed";
    EXPECT_TRUE(admin->sent.filter(QStringLiteral("chPwd")).isEmpty());

    // Matching texts, confirmed: the password changes on the server.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    modal.steps.push_back([&](QDialog *d) { as<TfrLogin>(d)->btnPwd->click(); });
    modal.steps.push_back([&](QDialog *d) {
        as<TfrUserPwd>(d)->edtPwd->setText(QStringLiteral("admin"));
        as<TfrUserPwd>(d)->btnOK->click();
    });
    modal.steps.push_back([&](QDialog *d) {
        TfrPwdCh *f = as<TfrPwdCh>(d);
        EXPECT_TRUE(f->edtPwd->text().isEmpty()) << "emptied on every opening";
        f->edtPwd->setText(QStringLiteral("n 1"));
        f->edtPwd2->setText(QStringLiteral("n 1"));
        f->btnOK->click();
    });
    admin->LogonDlg();
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Вы уверены, что хотите изменить пароль пользователя admin"),
                                       QStringLiteral("Пароль был успешно изменен")}));
    EXPECT_TRUE(admin->LuPwdValid(QStringLiteral("n 1")));

    // Cancelling the password entry keeps the user list closed.
    modal.opened.clear();
    modal.steps.push_back([&](QDialog *d) { as<TfrLogin>(d)->btnUsers->click(); });
    admin->LogonDlg();
    EXPECT_EQ(modal.opened,
              QStringList({QStringLiteral("Регистрация пользователя"), QStringLiteral("Введите пароль")}));
}

TEST_F(UserDialogsTest, UserListButtonsFollowRightsLockAndSelection)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    modal.steps.push_back([&](QDialog *d) {
        TfrUsers *f = as<TfrUsers>(d);
        ASSERT_EQ(f->RowCount(), 4);
        const QTreeWidgetItem *chiefRow = f->lvUsers->topLevelItem(3);
        EXPECT_EQ(chiefRow->text(0), QStringLiteral("chief"));
        EXPECT_EQ(chiefRow->text(1), QStringLiteral("Диспетчер"));
        EXPECT_EQ(chiefRow->text(2), QStringLiteral("Администратор"));
        EXPECT_EQ(f->lvUsers->topLevelItem(1)->text(2), QString());

        struct Row {
            int row;
            bool del, ch, up, down;
        } rows[] = {
            {0, false, true, false, true}, // the own record cannot be deleted
            {1, true, true, true, true},
            {3, true, true, true, false},
        };
        for (const Row &r : rows) {
            f->SelectRow(r.row);
            SCOPED_TRACE(r.row);
            EXPECT_EQ(f->btnDel->isEnabled(), r.del);
            EXPECT_EQ(f->btnCh->isEnabled(), r.ch);
            EXPECT_EQ(f->btnUp->isEnabled(), r.up);
            EXPECT_EQ(f->btnDown->isEnabled(), r.down);
            EXPECT_TRUE(f->btnAdd->isEnabled());
            EXPECT_FALSE(f->btnApply->isEnabled());
            EXPECT_TRUE(f->btnOK->isEnabled());
        }

        // Moving up swaps the copies and keeps the moved row selected.
        f->btnUpClick();
        EXPECT_EQ(f->lvUsers->topLevelItem(2)->text(0), QStringLiteral("chief"));
        EXPECT_EQ(f->SelectedRow(), 2);
        EXPECT_EQ(admin->GetEdts(2), user(QStringLiteral("chief"))->Edt());
        EXPECT_TRUE(f->btnApply->isEnabled());
        EXPECT_TRUE(admin->Editing());

        // Another workstation's lock: nothing can be edited, Apply follows the changes only.
        otherLogsOn(QStringLiteral("chief"), QStringLiteral("chief"));
        admin->setEditing(false);
        ASSERT_EQ(otherWrites(QStringLiteral("Users\\List\\4"), {QStringLiteral("lock")}), opcda::S_OK);
        settle();
        f->SelectRow(1);
        for (QPushButton *b : {f->btnAdd, f->btnDel, f->btnCh, f->btnUp, f->btnDown})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(f->btnApply->isEnabled());
        EXPECT_TRUE(f->btnOK->isEnabled());
    });
    admin->UsersDlg();
    // Closed without OK: the order is back and the lock (not held) is not asked for.
    EXPECT_EQ(admin->GetEdts(3), user(QStringLiteral("chief"))->Edt());
    EXPECT_FALSE(admin->EdtChanged());
}

TEST_F(UserDialogsTest, NoFreeSlotNoAdd)
{
    otherLogsOn(QStringLiteral("chief"), QStringLiteral("chief"));
    ASSERT_EQ(
        otherWrites(QStringLiteral("Users\\List\\5"), {QStringLiteral("chUser"), QStringLiteral("fifth"), QString(),
                                                       QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")}),
        opcda::S_OK);
    other.reset();
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    modal.steps.push_back([&](QDialog *d) {
        TfrUsers *f = as<TfrUsers>(d);
        EXPECT_EQ(f->RowCount(), 5);
        EXPECT_FALSE(f->btnAdd->isEnabled());
    });
    admin->UsersDlg();
}

TEST_F(UserDialogsTest, UserListEditsAndApplies)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    const QString operToken = user(QStringLiteral("oper"))->Pwd();
    modal.steps.push_back([&](QDialog *d) {
        TfrUsers *f = as<TfrUsers>(d);
        // Change oper: the stored password is not shown, names compare with case, a
        // category may be typed as a number.
        f->SelectRow(1);
        f->btnCh->click();
        // Own administrator record: both flags stay as they are.
        f->SelectRow(0);
        f->btnCh->click();
        // Delete guest.
        f->SelectRow(2);
        f->btnDel->click();
        EXPECT_EQ(f->RowCount(), 3);
        EXPECT_TRUE(f->btnApply->isEnabled());
        // Add a user into the free slot.
        f->btnAdd->click();
        EXPECT_EQ(f->RowCount(), 4);
        EXPECT_EQ(f->lvUsers->topLevelItem(1)->text(0), QStringLiteral("Oper"));
        EXPECT_EQ(f->lvUsers->topLevelItem(1)->text(1), QStringLiteral("7"));
        admin->sent.clear();
        f->btnOK->click();
        EXPECT_FALSE(f->isVisible());
    });
    modal.steps.push_back([&](QDialog *d) {
        TfrUserEdit *f = as<TfrUserEdit>(d);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Редактирование пользователя"));
        EXPECT_EQ(f->edtName->text(), QStringLiteral("oper"));
        EXPECT_TRUE(f->edtPwd->text().isEmpty());
        EXPECT_EQ(f->cbxCategory->currentText(), QStringLiteral("Оператор"));
        EXPECT_TRUE(f->chxIsAdm->isEnabled());
        EXPECT_TRUE(f->btnOK->isEnabled());
        struct Case {
            const char *name;
            const char *category;
            bool ok;
        } cases[] = {
            {"chief", "Оператор", false}, // used by another copy
            {"  ", "Оператор", false},    {"Oper", "Оператор", true},  {"Oper", "abc", false},
            {"Oper", "-1", false},        {"Oper", "Диспетчер", true}, {"Oper", "7", true},
        };
        for (const Case &c : cases) {
            f->edtName->setText(QString::fromUtf8(c.name));
            f->cbxCategory->setEditText(QString::fromUtf8(c.category));
            EXPECT_EQ(f->btnOK->isEnabled(), c.ok) << c.name << " " << c.category;
        }
        EXPECT_EQ(f->GetCtgID(), 7);
        f->btnOK->click();
    });
    modal.steps.push_back([&](QDialog *d) {
        TfrUserEdit *f = as<TfrUserEdit>(d);
        EXPECT_TRUE(f->chxIsAdm->isChecked());
        EXPECT_FALSE(f->chxIsAdm->isEnabled());
        EXPECT_FALSE(f->cbPasswordChange->isEnabled());
    });
    testenv::recorder().pushAnswer(classlib::Answer::Yes); // "Удалить запись?"
    modal.steps.push_back([&](QDialog *d) {
        TfrUserEdit *f = as<TfrUserEdit>(d);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Добавление пользователя"));
        EXPECT_FALSE(f->btnOK->isEnabled()) << "no name yet";
        f->edtName->setText(QStringLiteral("new"));
        f->cbxCategory->setCurrentIndex(1);
        f->edtPwd->setText(QStringLiteral("p w"));
        f->chxShowPwd->setChecked(true);
        EXPECT_EQ(f->edtPwd->echoMode(), QLineEdit::Normal);
        f->btnOK->click();
    });
    admin->UsersDlg();
    EXPECT_TRUE(modal.steps.empty());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Удалить запись?")});
    // The kept token travels for the unchanged password.
    EXPECT_EQ(admin->sent,
              QStringList({QStringLiteral("Users\\List\\1 <- chUser,admin,%1,1,2,1").arg(user("admin")->Pwd()),
                           QStringLiteral("Users\\List\\2 <- chUser,Oper,%1,0,7,0").arg(operToken),
                           // the deleted copy is the first free one: the new user takes its slot
                           QStringLiteral("Users\\List\\3 <- chUser,new,\"p w\",0,1,0"),
                           QStringLiteral("Users\\List\\4 <- chUser,chief,%1,1,2,0").arg(user("chief")->Pwd()),
                           QStringLiteral("Users\\List\\5 <- delUser"), QStringLiteral("Users\\List\\1 <- unLock")}));
    settle();
    EXPECT_EQ(slotNames(), QStringList({"admin", "Oper", "new", "chief", "-"}));
    EXPECT_FALSE(admin->Editing());
    otherLogsOn(QStringLiteral("Oper"), QStringLiteral("pa ss,\"q\"")); // the password was kept
}

TEST_F(UserDialogsTest, FailedApplyKeepsTheListOpenAndTheLock)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    modal.steps.push_back([&](QDialog *d) {
        TfrUsers *f = as<TfrUsers>(d);
        admin->setEditing(true);
        TzovOpcUserEdt *oper = user(QStringLiteral("oper"))->Edt();
        oper->Assign(QStringLiteral("chief"), oper->Pwd, false, 1, false);
        admin->UpdateCnt();
        f->btnOK->click();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Ошибка при изменении пользователя chief")});
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(admin->Editing());
        EXPECT_TRUE(admin->EdtChanged());
        admin->sent.clear();
        f->btnCancel->click();
        EXPECT_FALSE(f->isVisible());
    });
    admin->UsersDlg();
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users\\List\\1 <- unLock")});
    EXPECT_FALSE(admin->Editing());
    EXPECT_FALSE(admin->EdtChanged());
    EXPECT_EQ(user(QStringLiteral("oper"))->Edt()->Name, QStringLiteral("oper"));
}

} // namespace

// Every label of the dialogs shows its whole text, whatever the font makes of the designed
// widths ("Имя пользователя" was cut to "Имя пользовател").
TEST(UserDialogLayout, LabelsHoldTheirWholeText)
{
    TfrLogin login;
    TfrPwdCh change;
    TfrUserPwd password;
    TfrUserEdit edit;
    for (QDialog *dialog : std::initializer_list<QDialog *>{&login, &change, &password, &edit}) {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            const QFontMetrics metrics(label->font());
            EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()))
                << dialog->windowTitle().toStdString() << ": " << label->text().toStdString();
            EXPECT_GE(label->height(), metrics.height()) << label->text().toStdString();
        }
    }
    EXPECT_EQ(login.Label1->geometry().topLeft(), QPoint(8, 8));
}
