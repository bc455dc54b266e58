// A feeder rename on the demo: the project's bindings show the connection and its current
// name in the dialog, and the simulated server appends the rename to its journal.

#include "model/ui/tests/ModelUiFixture.h"

#include "journals/FeederRename.h"
#include "journals/Feeders.h"
#include "journals/TzovTableView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace modeltest;

namespace {

// The demo's server keeps the items marked so in a state file beside its address space: a
// copy of it, so that a rename here leaves the repository's demo as it is.
QString demoSpaceCopy()
{
    const QString copy = testenv::makeTempDir() + QStringLiteral("/opc-space.xml");
    EXPECT_TRUE(QFile::copy(demoSpace(), copy));
    return copy;
}

} // namespace

TEST_F(ServerTest, DemoRenameDialogShowsTheConnectionAndTheServerJournalsTheRename)
{
    const QString space = demoSpaceCopy();
    start(space);
    TzovOpcServer *alias = gOpcApplication->DefaultAlias();
    // "Присоединения" is protected: the operator logs on first.
    ASSERT_EQ(alias->WriteToTag(QStringLiteral("Users"),
                                classlib::Variant::fromString(QStringLiteral("logon,operator,oper123,test")), false, 0),
              0);

    QWidget window; // the dialog is owned by the list's owner, as in the program
    TfrmFeeders list(&window);
    T_FeederRename *dialog = nullptr;
    list.runModal = [&](QDialog *d) { dialog = qobject_cast<T_FeederRename *>(d); };
    list.FormShow();
    iRecordBase *first = nullptr;
    DVclDataSource *rows = list.table()->getDataSource();
    for (int i = 0; i < rows->rowCount(); ++i)
        if (dynamic_cast<TConnData *>(rows->recordAt(i))->ID == 1)
            first = rows->recordAt(i);
    ASSERT_TRUE(first);
    list.zovTableView1CustomMenuItemClick(first, 33);
    ASSERT_TRUE(dialog);
    pump(1000);
    EXPECT_EQ(dialog->lbl_Connection->text(), QStringLiteral("Присоединение: Ф-1 1 СШ 10 кВ"));
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-12, ул. Лесная"));

    dialog->edit_Feeder->setText(QStringLiteral("ТП-12, ул. Лесная, 2"));
    dialog->btn_onClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    pump(1000);

    TfrmFeedersJournal journal;
    journal.refresh();
    // Two sample entries, then the rename.
    ASSERT_EQ(journal.table()->getDataSource()->rowCount(), 3);
    const stFeederLog *entry = journal.rows()[2].get();
    EXPECT_EQ(entry->ID, 1);
    EXPECT_EQ(entry->Connection, QStringLiteral("Ф-1 1 СШ 10 кВ"));
    EXPECT_EQ(entry->Substation, QStringLiteral("Северная"));
    EXPECT_EQ(entry->OldName, QStringLiteral("ТП-12, ул. Лесная"));
    EXPECT_EQ(entry->NewName, QStringLiteral("ТП-12, ул. Лесная, 2"));
    EXPECT_GT(entry->DateTime, 0.0);
    // The dialog and the list, which show the feeder's name, follow the new name.
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-12, ул. Лесная, 2"));
    EXPECT_EQ(dynamic_cast<TConnData *>(first)->Feeder, QStringLiteral("ТП-12, ул. Лесная, 2"));

    // The server, started again, still has the new name, as the name and as the feeder.
    opcda::SimulatorOptions o;
    o.progId = QStringLiteral("Test.Model.Restarted");
    o.addressSpaceFile = space;
    const auto restarted = std::make_shared<opcda::SimDevice>(o);
    ASSERT_TRUE(restarted->load());
    for (const char *id : {"Присоединения\\1", "Присоединения\\1\\Фидер"}) {
        opcda::ItemValue v;
        ASSERT_TRUE(opcda::succeeded(restarted->readValue(QString::fromUtf8(id), v))) << id;
        EXPECT_EQ(v.value.string(), QStringLiteral("ТП-12, ул. Лесная, 2")) << id;
        EXPECT_EQ(v.quality, opcda::quality::Good) << id;
    }
}

// Another workstation renames the feeder while the operator types a new name here: the typed
// text stays (the field the operator typed in does not take the server's value), and the line
// above it shows the name the server has now. Dropped with "Да", the field gives way to that
// name; an untouched field follows the server as the bindings set it.
TEST_F(ServerTest, DemoRenameKeepsTheTypingAndShowsARenameFromElsewhere)
{
    start(demoSpaceCopy());
    TzovOpcServer *alias = gOpcApplication->DefaultAlias();
    ASSERT_EQ(alias->WriteToTag(QStringLiteral("Users"),
                                classlib::Variant::fromString(QStringLiteral("logon,operator,oper123,test")), false, 0),
              0);
    const QString item = QStringLiteral("Присоединения\\2");
    auto renameElsewhere = [&](const QString &name) {
        ASSERT_EQ(alias->WriteToTag(item, classlib::Variant::fromString(name), false, 0), 0);
        pump(1000);
    };
    auto current = [](const QString &name) { return QStringLiteral("Фидер (сейчас «%1»):").arg(name); };

    QWidget window;
    TfrmFeeders list(&window);
    T_FeederRename *dialog = nullptr;
    list.runModal = [&](QDialog *d) {
        dialog = qobject_cast<T_FeederRename *>(d);
        d->show();
    };
    list.FormShow();
    iRecordBase *second = nullptr;
    DVclDataSource *rows = list.table()->getDataSource();
    for (int i = 0; i < rows->rowCount(); ++i)
        if (dynamic_cast<TConnData *>(rows->recordAt(i))->ID == 2)
            second = rows->recordAt(i);
    ASSERT_TRUE(second);
    list.zovTableView1CustomMenuItemClick(second, 33);
    ASSERT_TRUE(dialog);
    pump(1000);
    ASSERT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-4, школа"));
    EXPECT_EQ(dialog->Label1->text(), current(QStringLiteral("ТП-4, школа")));

    // Typed key by key over the selected name.
    dialog->edit_Feeder->selectAll();
    for (const QChar c : QStringLiteral("NewB name")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(dialog->edit_Feeder, &press);
    }
    ASSERT_EQ(dialog->edit_Feeder->text(), QStringLiteral("NewB name"));

    renameElsewhere(QStringLiteral("TP-4 FromA"));
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("NewB name"));
    EXPECT_EQ(dialog->Label1->text(), current(QStringLiteral("TP-4 FromA")));

    // Dropped: the question is about the text still there; then the server's name is back.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    QTest::keyClick(dialog->edit_Feeder, Qt::Key_Escape);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("TP-4 FromA"));

    // Renamed elsewhere while closed, then opened again: the field has the server's name; left
    // untouched, it follows the server.
    renameElsewhere(QStringLiteral("ТП-4, школа №2"));
    list.zovTableView1CustomMenuItemClick(second, 33);
    pump(1000);
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-4, школа №2"));
    renameElsewhere(QStringLiteral("ТП-4, школа №3"));
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-4, школа №3"));
    EXPECT_EQ(dialog->Label1->text(), current(QStringLiteral("ТП-4, школа №3")));

    // Typed again, renamed elsewhere again, then saved: the typed name is written.
    dialog->edit_Feeder->selectAll();
    QTest::keyClick(dialog->edit_Feeder, Qt::Key_Delete);
    for (const QChar c : QStringLiteral("ТП-4 от B")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(dialog->edit_Feeder, &press);
    }
    renameElsewhere(QStringLiteral("TP-4 FromA"));
    EXPECT_EQ(dialog->edit_Feeder->text(), QStringLiteral("ТП-4 от B"));
    QTest::keyClick(dialog->edit_Feeder, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    pump(1000);
    EXPECT_EQ(dynamic_cast<TConnData *>(second)->Feeder, QStringLiteral("ТП-4 от B"));
    EXPECT_EQ(dialog->Label1->text(), current(QStringLiteral("ТП-4 от B")));
}
