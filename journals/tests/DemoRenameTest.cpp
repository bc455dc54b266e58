// A feeder rename on the demo: the project's bindings show the connection and its current
// name in the dialog, and the simulated server appends the rename to its journal.

#include "model/ui/tests/ModelUiFixture.h"

#include "journals/FeederRename.h"
#include "journals/Feeders.h"
#include "journals/TzovTableView.h"

#include <QLabel>
#include <QLineEdit>

using namespace modeltest;

TEST_F(ServerTest, DemoRenameDialogShowsTheConnectionAndTheServerJournalsTheRename)
{
    start(demoSpace());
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
}
