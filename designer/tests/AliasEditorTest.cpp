// The alias list editor: a working copy, written back only on OK.

#include "designer/zovListAlias.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/testing/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test starts from an application with two aliases, "Main" and "Reserve", on a server id that
// names no server, with "Main" as the default, and counts the application's modified
// notifications.
class AliasEditorTest : public ::testing::Test {
protected:
    // The table test calls SetUp again for every case, so it must rebuild everything: a new
    // application replaces the old one, and the count and the recorder start over.
    void SetUp() override
    {
        // Clearing the recorder drops queued answers and earlier messages, so a case's last
        // message can only come from that case.
        testenv::recorder().clear();
        app = std::make_unique<TzovOpcApplication>();
        for (const char *name : {"Main", "Reserve"})
            app->ListAliases()->Add(new TzovOpcAlias(QString::fromLatin1(name), QStringLiteral("No.Such.1"), QString(),
                                                     QLatin1Char('\\'), true, false, 2000, 1000, true, false, 2700));
        app->setDefaultAliasName(QStringLiteral("Main"));
        // This reset matters only when SetUp runs more than once in one test; a fresh fixture
        // already starts at zero.
        modifiedCount = 0;
        // The callback is registered on the new application, so notifications from a replaced
        // application are never counted.
        app->AddModifiedNotify([this](QObject *) { ++modifiedCount; });
    }
    // The names come in list order, so comparisons also check the order of the aliases.
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < app->ListAliases()->Count(); ++i)
            out << app->ListAliases()->Get(i)->Name();
        return out;
    }
    QStringList messages() const { return testenv::recorder().messageTexts(); }
    std::unique_ptr<TzovOpcApplication> app;
    int modifiedCount = 0;
};

// Joining makes a readable failure text, for example {"Primary", "Reserve"} gives
// "Primary|Reserve".
std::string str(const QStringList &l)
{
    return l.join(QLatin1Char('|')).toStdString();
}

} // namespace

TEST_F(AliasEditorTest, RenameDeleteAndDefaultTable)
{
    struct Case {
        const char *what;
        std::function<void(TfrmListAlias &)> edit;
        // When OK is refused, the dialog stays open and nothing is written back.
        bool ok;             // OK closes the dialog
        QStringList aliases; // the application's aliases afterwards
        QString defaultName;
        QString message; // the last message shown, if any
    };
    // Every case starts from the same two aliases. Only OK writes the working copy back, so a
    // refused case must leave "Main|Reserve" and the default "Main".
    const QList<Case> cases = {
        {"rename follows into the default",
         [](TfrmListAlias &d) {
             d.teName->setText(QStringLiteral("Primary"));
             // teNameExit applies the typed name as if the field had been left. Because "Main" was
             // the default, the default is renamed along with it.
             d.teNameExit();
         },
         true,
         {"Primary", "Reserve"},
         "Primary",
         {}},
        {"rename not left is still checked at OK",
         [](TfrmListAlias &d) { d.teName->setText(QStringLiteral("reserve")); },
         false,
         {"Main", "Reserve"},
         "Main",
         QStringLiteral("Псевдоним с именем \"reserve\" уже существует.")},
        {"empty name refused at OK",
         [](TfrmListAlias &d) { d.teName->clear(); },
         false,
         {"Main", "Reserve"},
         "Main",
         QStringLiteral("Пустое имя псевдонима не допустимо")},
        {"delete the default: it must name an alias at OK",
         [](TfrmListAlias &d) {
             // The queued Yes answers the deletion's confirmation question. Without it, the
             // question would get no Yes.
             testenv::recorder().pushAnswer(classlib::Answer::Yes); // the deletion is confirmed
             d.aDeleteExecute();
         },
         false,
         {"Main", "Reserve"},
         "Main",
         QStringLiteral("Opc псевдоним по умолчанию \"Main\" не найден среди псевдонимов")},
        {"delete the default and choose another",
         [](TfrmListAlias &d) {
             testenv::recorder().pushAnswer(classlib::Answer::Yes); // the deletion is confirmed
             d.aDeleteExecute();
             // Choosing a remaining alias as the default is what lets OK pass after the default
             // was deleted.
             d.cbDefaultOpcAlias->setCurrentText(QStringLiteral("Reserve"));
         },
         true,
         {"Reserve"},
         "Reserve",
         {}},
        {"renamed then deleted: its tab and default entry go",
         [](TfrmListAlias &d) {
             // This moves to the second alias, "Reserve", so the rename and the deletion apply to
             // it.
             d.changeTab(1);
             d.teName->setText(QStringLiteral("Spare"));
             d.teNameExit();
             // The renamed alias appears in the default list at its own position, index 1.
             EXPECT_EQ(d.cbDefaultOpcAlias->findText(QStringLiteral("Spare")), 1);
             testenv::recorder().pushAnswer(classlib::Answer::Yes); // the deletion is confirmed
             d.aDeleteExecute();
             EXPECT_EQ(d.cbDefaultOpcAlias->findText(QStringLiteral("Spare")), -1);
             EXPECT_EQ(d.tcListAlias->count(), 1);
             // After the current alias is deleted, the editor shows the one that is left.
             EXPECT_EQ(d.teName->text(), QStringLiteral("Main")); // the new last alias
         },
         true,
         {"Main"},
         "Main",
         {}},
        {"empty default refused",
         [](TfrmListAlias &d) { d.cbDefaultOpcAlias->setCurrentText(QString()); },
         false,
         {"Main", "Reserve"},
         "Main",
         QStringLiteral("Opc псевдоним по умолчанию не определен")},
        {"remote without host refused at OK",
         [](TfrmListAlias &d) { d.cbIsRemoteServer->setChecked(true); },
         false,
         {"Main", "Reserve"},
         "Main",
         QStringLiteral("Имя удаленного сервера не задано")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs again here because each case needs its own application. TEST_F has already
        // run it once before the body, so the first case replaces that application.
        SetUp();
        {
            TfrmListAlias dialog(app.get());
            c.edit(dialog);
            EXPECT_EQ(dialog.btnOKClick(), c.ok);
            // The result is mrOk only when OK succeeded and 0 otherwise.
            EXPECT_EQ(dialog.result(), c.ok ? TfrmListAlias::mrOk : 0);
        }
        EXPECT_EQ(str(names()), str(c.aliases));
        EXPECT_EQ(app->DefaultAliasName(), c.defaultName);
        // An accepted OK raises exactly one modified notification. A refused OK raises none.
        EXPECT_EQ(modifiedCount, c.ok ? 1 : 0);
        // Cases without an expected message skip this check. value() gives an empty string rather
        // than failing when nothing was recorded.
        if (!c.message.isEmpty())
            EXPECT_EQ(messages().value(messages().size() - 1).toStdString(), c.message.toStdString());
    }
}

TEST_F(AliasEditorTest, AddingNamesTheSmallestFreeNumberAndDeletingTheLastIsRefused)
{
    app->ListAliases()->Clear();
    // The only alias carries the number 1, so the next free number is 2.
    app->ListAliases()->Add(new TzovOpcAlias(QStringLiteral("Opc псевдоним1"), QStringLiteral("No.Such.1"), QString(),
                                             QLatin1Char('\\'), true, false, 2000, 1000, true, false, 2700));
    TfrmListAlias dialog(app.get());
    dialog.aAddExecute();
    EXPECT_EQ(dialog.teName->text(), QStringLiteral("Opc псевдоним2"));
    dialog.cbIsAutoConnect->setChecked(false);
    // The second add takes 3, the smallest number not yet in use in the working copy.
    dialog.aAddExecute();
    EXPECT_EQ(dialog.teName->text(), QStringLiteral("Opc псевдоним3"));
    // A newly added alias starts with the backslash separator.
    EXPECT_EQ(dialog.cbSeparator->currentText(), QStringLiteral("\\"));
    EXPECT_EQ(dialog.tcListAlias->count(), 3);

    // The first dialog was never confirmed, so the application still has its single alias.
    // Deleting it is refused with a message, and the tab stays.
    TfrmListAlias single(app.get());
    single.aDeleteExecute();
    EXPECT_EQ(messages().last(), QStringLiteral("Должен быть определен хотя бы один псевдоним. Удаление невозможно."));
    EXPECT_EQ(single.tcListAlias->count(), 1);
}

TEST_F(AliasEditorTest, FieldsStoreThroughTheSettersAndCancelChangesNothing)
{
    // The Reserve alias is set to use a bridge but has no host name, and the dialog shows the box
    // cleared.
    app->ListAliases()->Get(1)->setUseBridge(true); // no host: shown cleared
    {
        TfrmListAlias dialog(app.get());
        dialog.changeTab(1);
        EXPECT_FALSE(dialog.cbUseBridge->isChecked());
        // An emptied separator field keeps the alias's previous separator when the fields are
        // stored.
        dialog.cbSeparator->setCurrentText(QString()); // emptied: keeps the old one
        dialog.cbIsAllowWrite->setChecked(false);
        // A remote alias without host cannot be left.
        dialog.cbIsRemoteServer->setChecked(true);
        // changeTab returns false and keeps the current tab while the remote alias has no host
        // name.
        EXPECT_FALSE(dialog.changeTab(0));
        EXPECT_EQ(dialog.tcListAlias->currentIndex(), 1);
        dialog.beHostName->setText(QStringLiteral("scada2"));
        dialog.cbUseBridge->setChecked(true);
        // Once a host name is given, leaving the tab succeeds.
        EXPECT_TRUE(dialog.changeTab(0));
        // Rejecting discards the working copy. The host stays empty and no modified notification
        // is raised.
        dialog.reject();
    }
    EXPECT_EQ(app->ListAliases()->Get(1)->HostName(), QString());
    EXPECT_EQ(modifiedCount, 0);

    TfrmListAlias dialog(app.get());
    dialog.changeTab(1);
    dialog.cbSeparator->setCurrentText(QString());
    dialog.cbIsRemoteServer->setChecked(true);
    dialog.beHostName->setText(QStringLiteral("scada2"));
    dialog.cbUseBridge->setChecked(true);
    ASSERT_TRUE(dialog.btnOKClick());
    const TzovOpcAlias *reserve = app->ListAliases()->Get(1);
    EXPECT_EQ(reserve->HostName(), QStringLiteral("scada2"));
    EXPECT_TRUE(reserve->UseBridge());
    // The separator is still a backslash, because the emptied field did not replace it.
    EXPECT_EQ(reserve->Separator(), QLatin1Char('\\'));
}

TEST_F(AliasEditorTest, TheHostNameIsAskedForThroughTheUiService)
{
    TfrmListAlias dialog(app.get());
    dialog.changeTab(1);
    dialog.cbIsRemoteServer->setChecked(true);
    dialog.beHostName->setText(QStringLiteral("scada1"));

    // Cancelled: the field keeps its name.
    dialog.beHostNameButton->click();
    // The button records a text-input request with the recorder. With no text queued, the request
    // counts as cancelled.
    ASSERT_FALSE(testenv::recorder().records().isEmpty());
    const auto asked = testenv::recorder().records().last();
    EXPECT_EQ(asked.kind, classlib::RecordingUiServices::Record::Kind::TextInput);
    EXPECT_EQ(asked.caption, QStringLiteral("Выбор удаленного имени сервера"));
    EXPECT_EQ(asked.text, QStringLiteral("Имя компьютера:"));
    EXPECT_EQ(dialog.beHostName->text(), QStringLiteral("scada1"));

    // Answered: the field takes the name; an empty answer changes nothing.
    testenv::recorder().pushText(QStringLiteral("scada3"));
    dialog.beHostNameButton->click();
    EXPECT_EQ(dialog.beHostName->text(), QStringLiteral("scada3"));
    // An empty answer is queued, and the field keeps "scada3".
    testenv::recorder().pushText(QString());
    dialog.beHostNameButton->click();
    EXPECT_EQ(dialog.beHostName->text(), QStringLiteral("scada3"));
}
