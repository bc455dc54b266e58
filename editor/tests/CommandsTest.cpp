// Component commands: naming, the palette, paste, delete with its bindings, rename, the main
// window and the tree's drop rules.

#include "EditorFixture.h"

#include "editor/PagesForm.h"
#include "editor/PaletteForm.h"
#include "editor/PropertiesForm.h"
#include "editor/SmallDialogs.h"
#include "editor/StructureForm.h"
#include "editor/session/ProjectSession.h"
#include "journals/Journals.h"

#include "shell/ComponentRegistry.h"
#include "shell/InputFields.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Controls.h"
#include "platform/testing/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QUndoStack>

using classlib::Answer;
using classlib::componentOf;

namespace {
int tagOf(QObject *o)
{
    return componentOf(o)->tag();
}
} // namespace

class CommandsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        form->project()->create();
        one = form->windows().first();
    }
    QObject *dropSvgPanel(QWidget *on, int x = 5, int y = 5)
    {
        TFormPalette::SelectedClassId = 3; // "Мнемосхема"
        return form->commands()->ComponentDragDrop(on, x, y);
    }
    // A component of the class placed into parent at r, named and listed as the editor does.
    TControl *place(const char *cls, QWidget *parent, const QRect &r)
    {
        auto *c = qobject_cast<TControl *>(form->commands()->CreateComponentByClassName(QString::fromLatin1(cls)));
        form->commands()->AssignUniqueName(c, form->commands()->MaxTagOfClass(c) + 1);
        c->setBounds(r.x(), r.y(), r.width(), r.height());
        form->commands()->PlaceComponent(parent, c);
        form->structure()->AddNode(parent, c);
        return c;
    }
    // The demo opened with window-class links for a panel "Panel_1", the field "Edit_1" on it
    // and another component "Other".
    void openWithPanelLinks()
    {
        const QString project = copyDemo();
        writeBytes(
            QFileInfo(project).absolutePath() + QStringLiteral("/Dynamic/SimpleForm.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget ClassName=\"TFormSvg\" LastSelObjName=\"\">\n"
            "<ListOpcObjs NameObj=\"Panel_1\" OpcName=\"A\" VisNoCon=\"false\" VisAsParent=\"true\"/>\n"
            "<ListOpcObjs NameObj=\"Edit_1\" OpcName=\"B\" VisNoCon=\"false\" VisAsParent=\"true\"/>\n"
            "<ListOpcObjs NameObj=\"Other\" OpcName=\"C\" VisNoCon=\"false\" VisAsParent=\"true\"/>\n"
            "</OpcWidget>\n");
        form->project()->SetModified(false);
        form->project()->CloseProject();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
    }
    TFormSvg *one = nullptr;
};

TEST_F(CommandsTest, NamingTable)
{
    TFormSvg *two = form->commands()->NewWindow();
    EXPECT_EQ(two->objectName(), QStringLiteral("Form_2"));
    EXPECT_EQ(tagOf(two), 2);
    EXPECT_FALSE(two->isMainForm());

    QObject *p1 = dropSvgPanel(one);
    QObject *p2 = dropSvgPanel(two);
    QObject *p3 = dropSvgPanel(one);
    EXPECT_EQ(p1->objectName(), QStringLiteral("SvgPanel_1"));
    EXPECT_EQ(p2->objectName(), QStringLiteral("SvgPanel_2"));
    // Numbers count over the whole project, whatever window the panel goes to.
    EXPECT_EQ(p3->objectName(), QStringLiteral("SvgPanel_3"));
    EXPECT_EQ(tagOf(p3), 3);

    // A name the user gave (Tag -1) does not raise the next number; names differing only in
    // letter case are different names.
    form->structure()->SelectNode(p3);
    form->commands()->RenameSelected(QStringLiteral("svgpanel_4"));
    EXPECT_EQ(tagOf(p3), -1);
    QObject *p4 = dropSvgPanel(two);
    EXPECT_EQ(p4->objectName(), QStringLiteral("SvgPanel_3"));
    QObject *p5 = dropSvgPanel(two);
    EXPECT_EQ(p5->objectName(), QStringLiteral("SvgPanel_4"));
    // A name taken on another window is skipped.
    form->structure()->SelectNode(p1);
    form->commands()->RenameSelected(QStringLiteral("SvgPanel_5"));
    QObject *p6 = dropSvgPanel(two);
    EXPECT_EQ(p6->objectName(), QStringLiteral("SvgPanel_6"));
}

TEST_F(CommandsTest, PaletteDropOnAPanelLandsInTheWindow)
{
    TControl *panel = place("TPanel", one, QRect(40, 30, 300, 200));
    QObject *c = dropSvgPanel(panel, 7, 9);
    ASSERT_NE(c, nullptr);
    auto *w = qobject_cast<QWidget *>(c);
    EXPECT_EQ(w->parentWidget(), one);
    EXPECT_EQ(w->pos(), QPoint(47, 39));
    EXPECT_EQ(classlib::ownerOf(c), one);
    EXPECT_EQ(form->surface()->SelectedObject, c);
    EXPECT_EQ(form->structure()->FindNode(c)->parent(), form->structure()->FindNode(one));

    // Unknown ids create nothing; a class that is not registered is reported.
    TFormPalette::SelectedClassId = 99;
    EXPECT_EQ(form->commands()->CreatePaletteComponent(), nullptr);
    EXPECT_THROW(form->commands()->CreateComponentByClassName(QStringLiteral("TNoSuch")), classlib::Exception);
}

// Every palette item is made at its class's size, so it is seen, grabbed and saved so.
TEST_F(CommandsTest, PaletteItemsAreMadeAtTheirClassSize)
{
    const int items = form->paletteForm()->JvListView1->count();
    ASSERT_GE(items, 9);
    for (int row = 0; row < items; ++row) {
        const QString caption = form->paletteForm()->JvListView1->item(row)->text();
        SCOPED_TRACE(caption.toStdString());
        testenv::recorder().clear();
        TFormPalette::SelectedClassId = row + 3;
        auto *c = qobject_cast<QWidget *>(form->commands()->ComponentDragDrop(one, 20, 20));
        if (!c) {
            // A class whose outside distribution is missing says so and makes nothing.
            EXPECT_EQ(messages().size(), 1);
            continue;
        }
        EXPECT_FALSE(c->size().isEmpty()) << c->width() << "x" << c->height();
        if (caption == QStringLiteral("Время/дата")) {
            EXPECT_EQ(c->size(), QSize(185, 41));
        }
    }
}

TEST_F(CommandsTest, AddDialogAndDockedPalette)
{
    TFormPalette dialog(nullptr);
    dialog.copyItemsFrom(*form->paletteForm());
    EXPECT_FALSE(dialog.ButtonAdd->isEnabled());
    TFormPalette::SelectedClassId = -1;
    dialog.JvListView1->setCurrentRow(4);
    EXPECT_TRUE(dialog.ButtonAdd->isEnabled());
    EXPECT_EQ(TFormPalette::SelectedClassId, 7); // "Поле ввода": index 4 + 3
    EXPECT_EQ(form->ClassRegistry->GetClassNameById(TFormPalette::SelectedClassId), QStringLiteral("TEditBox"));
    dialog.JvListView1DblClick();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    dialog.JvListView1->clearSelection();
    EXPECT_EQ(TFormPalette::SelectedClassId, -1);
    // The docked palette's press sets its own item's id, whatever the dialog chose.
    QListWidget *list = form->paletteForm()->JvListView1;
    Q_EMIT list->itemPressed(list->item(0));
    EXPECT_EQ(TFormPalette::SelectedClassId, 3);
}

TEST_F(CommandsTest, PasteTable)
{
    QObject *original = dropSvgPanel(one, 30, 40);
    TFormSvg *two = form->commands()->NewWindow();
    const int childrenOfOne = int(one->children().size());

    // Not a text form: nothing happens but the status.
    form->structure()->SelectNode(original);
    QGuiApplication::clipboard()->setText(QStringLiteral("hello object"));
    EXPECT_FALSE(form->commands()->PasteFromClipboard(nullptr));
    EXPECT_EQ(form->statusText(), QStringLiteral("Не удалось вставить объект из буфера обмена"));
    EXPECT_EQ(one->children().size(), childrenOfOne);

    // A class nobody registered, and a text that breaks half way: nothing stays behind.
    for (const char *text : {"object X: TNoSuch\r\nend\r\n", "object P: TPanel\r\n  Left = 'x\r\nend\r\n"}) {
        testenv::recorder().clear();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
        EXPECT_FALSE(form->commands()->PasteFromClipboard(nullptr)) << text;
        EXPECT_EQ(messages().size(), 1) << text;
        EXPECT_EQ(one->children().size(), childrenOfOne) << text;
    }

    // A class that cannot live on a window: another window, the application object, a
    // component with no place on a window. Nothing is pasted, nothing is marked modified.
    registerJournalClasses();
    form->project()->SetModified(false);
    for (const char *text : {"object S: TzovArcStorage\r\nend\r\n", "object F: TFormSvg\r\nend\r\n",
                             "object A: TVeskApplication\r\nend\r\n"}) {
        testenv::recorder().clear();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
        EXPECT_FALSE(form->commands()->PasteFromClipboard(nullptr)) << text;
        ASSERT_EQ(messages().size(), 1) << text;
        EXPECT_TRUE(messages().at(0).contains(QStringLiteral("не может быть вставлен"))) << text;
        EXPECT_EQ(one->children().size(), childrenOfOne) << text;
        EXPECT_FALSE(form->project()->Modified) << text;
    }

    // Into the window it came from: 20 right and 20 down.
    form->structure()->SelectNode(original);
    form->commands()->CopySelected();
    EXPECT_EQ(form->structure()->PasteParent, one);
    ASSERT_TRUE(form->commands()->PasteFromClipboard(form->structure()->PasteParent));
    auto *copy1 = qobject_cast<QWidget *>(form->surface()->SelectedObject.data());
    ASSERT_NE(copy1, nullptr);
    EXPECT_EQ(copy1->objectName(), QStringLiteral("SvgPanel_2"));
    EXPECT_EQ(copy1->pos(), QPoint(50, 60));
    EXPECT_EQ(classlib::ownerOf(copy1), one);

    // Into another window: at (0, 0).
    form->structure()->SelectNode(two);
    ASSERT_TRUE(form->commands()->PasteFromClipboard(form->structure()->PasteParent));
    auto *copy2 = qobject_cast<QWidget *>(form->surface()->SelectedObject.data());
    EXPECT_EQ(copy2->parentWidget(), two);
    EXPECT_EQ(copy2->pos(), QPoint(0, 0));
    EXPECT_EQ(copy2->objectName(), QStringLiteral("SvgPanel_3"));
}

TEST_F(CommandsTest, DeleteRemovesTheBindingsOfTheWholeSubtree)
{
    openWithPanelLinks();
    ASSERT_TRUE(form->project()->ProjectOpen);
    TFormSvg *w = form->commands()->NewWindow();
    TControl *panel = place("TPanel", w, QRect(10, 10, 200, 200));
    TControl *label = place("TEdit", panel, QRect(5, 5, 50, 20));
    ASSERT_EQ(panel->objectName(), QStringLiteral("Panel_1"));
    ASSERT_EQ(label->objectName(), QStringLiteral("Edit_1"));

    TzovOpcVclWidget *binding =
        gOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TFormSvg"));
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->ListOpcObjs(), nullptr);
    ASSERT_NE(binding->ListOpcObjs()->GetOpcObjOverNameDynObj(QStringLiteral("Edit_1")), nullptr);

    form->structure()->SelectNode(panel);
    testenv::recorder().pushAnswer(Answer::Yes);
    ASSERT_TRUE(form->commands()->DeleteSelected());
    EXPECT_EQ(form->structure()->FindNode(label), nullptr);
    EXPECT_EQ(binding->ListOpcObjs()->GetOpcObjOverNameDynObj(QStringLiteral("Panel_1")), nullptr);
    EXPECT_EQ(binding->ListOpcObjs()->GetOpcObjOverNameDynObj(QStringLiteral("Edit_1")), nullptr);
    EXPECT_NE(binding->ListOpcObjs()->GetOpcObjOverNameDynObj(QStringLiteral("Other")), nullptr);
}

// A project whose window-class links name a panel and the field on it, and another
// component's; the panel and field placed on a new window.
class CutTest : public CommandsTest {
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        openWithPanelLinks();
        w = form->commands()->NewWindow();
        other = form->commands()->NewWindow();
        TControl *panel = place("TPanel", w, QRect(10, 10, 200, 200));
        place("TEdit", panel, QRect(5, 5, 50, 20));
        form->sessionView()->commit(QStringLiteral("placed"));
        ASSERT_EQ(panel->objectName(), QStringLiteral("Panel_1"));
        ASSERT_TRUE(linked("Edit_1"));
        form->structure()->SelectNode(panel);
    }
    static TzovOpcVclWidget *binding()
    {
        return gOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TFormSvg"));
    }
    static bool linked(const char *name)
    {
        return binding()->ListOpcObjs()->GetOpcObjOverNameDynObj(QString::fromLatin1(name)) != nullptr;
    }
    // The live window of that name (undo and redo read windows back as new objects).
    TFormSvg *window(const QString &name) const
    {
        for (TFormSvg *x : form->windows())
            if (x->objectName() == name)
                return x;
        return nullptr;
    }
    QString undoText() const { return form->actions()->actionUndo->text(); }
    QPointer<TFormSvg> w, other;
};

TEST_F(CutTest, CutThenPasteMovesTheComponentWithItsNameAndBindings)
{
    const QString otherName = other->objectName();
    EXPECT_TRUE(form->structure()->actionCut->isEnabled());
    EXPECT_EQ(form->structure()->actionCut->text(), QStringLiteral("Вырезать \"Panel_1\""));
    ASSERT_TRUE(form->commands()->CutSelected());
    // No question: the clipboard holds it and undo brings it back.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(w->findChild<QObject *>(QStringLiteral("Panel_1")), nullptr);
    EXPECT_FALSE(linked("Panel_1"));
    EXPECT_FALSE(linked("Edit_1"));
    EXPECT_EQ(undoText(), QStringLiteral("Отменить: вырезание Panel_1"));

    form->structure()->SelectNode(other);
    ASSERT_TRUE(form->commands()->PasteFromClipboard(form->structure()->PasteParent));
    QObject *moved = window(otherName)->findChild<QObject *>(QStringLiteral("Panel_1"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(classlib::ownerOf(moved), window(otherName));
    EXPECT_TRUE(linked("Panel_1"));
    EXPECT_TRUE(linked("Other"));
    // The text form holds the component alone, as a copy's does: the field on it did not
    // come back, and neither do its links, which a later Edit_1 would otherwise inherit.
    EXPECT_EQ(moved->findChild<QObject *>(QStringLiteral("Edit_1")), nullptr);
    EXPECT_FALSE(linked("Edit_1"));
    EXPECT_EQ(undoText(), QStringLiteral("Отменить: вставка Panel_1"));

    // Undoing the paste takes the links with the component; a second paste is a copy.
    form->session()->undo();
    EXPECT_FALSE(linked("Panel_1"));
    form->session()->redo();
    EXPECT_TRUE(linked("Panel_1"));
    form->structure()->SelectNode(window(otherName));
    ASSERT_TRUE(form->commands()->PasteFromClipboard(nullptr));
    EXPECT_NE(form->surface()->SelectedObject->objectName(), QStringLiteral("Panel_1"));
}

TEST_F(CutTest, UndoOfACutBringsTheComponentBackWithItsBindingsAsOneStep)
{
    const QString name = w->objectName();
    const int steps = form->session()->undoStack()->count();
    ASSERT_TRUE(form->commands()->CutSelected());
    EXPECT_EQ(form->session()->undoStack()->count(), steps + 1);
    ASSERT_FALSE(linked("Edit_1"));

    form->session()->undo();
    QObject *back = window(name)->findChild<QObject *>(QStringLiteral("Panel_1"));
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->findChild<QObject *>(QStringLiteral("Edit_1")), nullptr);
    EXPECT_TRUE(linked("Panel_1"));
    EXPECT_TRUE(linked("Edit_1"));
    EXPECT_EQ(form->actions()->actionRedo->text(), QStringLiteral("Повторить: вырезание Panel_1"));

    // The component is back under its name: a paste of the cut is now a copy, and brings
    // no links of its own.
    form->structure()->SelectNode(window(name));
    ASSERT_TRUE(form->commands()->PasteFromClipboard(nullptr));
    const QString copy = form->surface()->SelectedObject->objectName();
    EXPECT_NE(copy, QStringLiteral("Panel_1"));
    EXPECT_FALSE(linked(copy.toLatin1().constData()));
}

TEST_F(CutTest, TheEditorFreedWithUnsavedStepsHearsNothingFromItsSessionOnTheWayOut)
{
    // The session clears its steps as it goes, after the editor's own class is gone: a mark
    // sent then would reach the project controller, which writes into the half-freed window.
    ASSERT_TRUE(form->project()->Modified);
    QObject listener;
    int heard = 0;
    QObject::connect(form->session(), &ProjectSession::modifiedChanged, &listener, [&heard] { ++heard; });
    delete form.data();
    EXPECT_EQ(heard, 0);
}

TEST_F(CutTest, ACutNameTakenBeforeThePasteGivesNoLinksToAStranger)
{
    ASSERT_TRUE(form->commands()->CutSelected());
    // Something else has taken the name since: the paste is a copy with a name of its own,
    // and the new Panel_1 does not inherit the cut panel's rules.
    TControl *stranger = place("TPanel", other, QRect(0, 0, 50, 50));
    ASSERT_EQ(stranger->objectName(), QStringLiteral("Panel_1"));
    form->structure()->SelectNode(other);
    ASSERT_TRUE(form->commands()->PasteFromClipboard(nullptr));
    EXPECT_NE(form->surface()->SelectedObject->objectName(), QStringLiteral("Panel_1"));
    EXPECT_FALSE(linked("Panel_1"));
    EXPECT_FALSE(linked("Edit_1"));
}

TEST_F(CutTest, WindowsAndTheApplicationAreNotCut)
{
    for (QObject *node : {static_cast<QObject *>(w.data()), static_cast<QObject *>(form->ApplicationObject.data())}) {
        form->structure()->SelectNode(node);
        form->structure()->updateActions();
        EXPECT_FALSE(form->structure()->actionCut->isEnabled()) << node->objectName().toStdString();
        EXPECT_FALSE(form->commands()->CutSelected()) << node->objectName().toStdString();
    }
    EXPECT_NE(window(w->objectName()), nullptr);
}

TEST_F(CommandsTest, DeletingTheMainWindowMakesTheFirstRemainingOneMain)
{
    TFormSvg *two = form->commands()->NewWindow();
    form->structure()->SelectNode(one);
    testenv::recorder().pushAnswer(Answer::No);
    EXPECT_FALSE(form->commands()->DeleteSelected());
    EXPECT_EQ(form->windows().size(), 2);
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(Answer::Yes);
    EXPECT_TRUE(form->commands()->DeleteSelected());
    EXPECT_EQ(form->windows(), QList<TFormSvg *>{two});
    EXPECT_TRUE(two->isMainForm());
    EXPECT_EQ(
        messages(),
        (QStringList{QStringLiteral("Удаление | Компонент Form_1 будет удален. Удалить?"),
                     QStringLiteral("Новое главное окно | Главное окно было удалено. Новое главное окно - Form_2")}));
    EXPECT_EQ(form->pages()->tabCaptions(), QStringList{QStringLiteral("Form_2")});
    EXPECT_TRUE(form->structure()->TreeView1->topLevelItem(1)->font(0).bold());
}

TEST_F(CommandsTest, MainWindowAndWindowType)
{
    TFormSvg *two = form->commands()->NewWindow();
    form->structure()->SelectNode(two);
    form->commands()->ChangeTypePnl(TFormSvg::tpEquipment);
    EXPECT_EQ(two->panelType(), TFormSvg::tpEquipment);
    form->commands()->ChangeTypePnl(TFormSvg::tpMain);
    EXPECT_TRUE(two->isMainForm());
    EXPECT_EQ(two->panelType(), TFormSvg::tpMain);
    EXPECT_FALSE(one->isMainForm());
    testenv::recorder().clear();
    form->commands()->ChangeTypePnl(TFormSvg::tpNone);
    EXPECT_EQ(two->panelType(), TFormSvg::tpMain);
    EXPECT_EQ(messages().size(), 1);
}

// An input field of another kind takes the old one's place, layout and margins, in the
// window and in the tree.
TEST_F(CommandsTest, AReplacedInputFieldKeepsItsPlaceAndLayout)
{
    TControl *panel = place("TPanel", one, QRect(0, 0, 300, 200));
    QPointer<TControl> field = place("TEditBox", panel, QRect(0, 0, 100, 20));
    TMargins *m = field->margins();
    m->setLeft(7);
    m->setTop(8);
    m->setRight(9);
    m->setBottom(10);
    field->setAlignWithMargins(true);
    field->setAlign(TControl::alTop);
    field->setAnchors(TControl::TAnchors(TControl::akLeft | TControl::akRight));
    const QRect bounds = field->geometry();
    ASSERT_EQ(bounds, QRect(7, 8, 300 - 7 - 9, 20));

    qobject_cast<TEditBox *>(field.data())->setAaaType(TEditBox::etSpinEdit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(field);
    TControl *fresh = nullptr;
    for (QObject *c : panel->children())
        if (qstrcmp(c->metaObject()->className(), "TSpinEditBox") == 0)
            fresh = qobject_cast<TControl *>(c);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->geometry(), bounds);
    EXPECT_EQ((QList<int>{fresh->margins()->left(), fresh->margins()->top(), fresh->margins()->right(),
                          fresh->margins()->bottom()}),
              (QList<int>{7, 8, 9, 10}));
    EXPECT_TRUE(fresh->alignWithMargins());
    EXPECT_EQ(fresh->align(), TControl::alTop);
    EXPECT_EQ(fresh->anchors(), TControl::TAnchors(TControl::akLeft | TControl::akRight));
    EXPECT_EQ(form->structure()->FindNode(fresh)->parent(), form->structure()->FindNode(panel));
}

TEST_F(CommandsTest, RenameDialogTable)
{
    TFormSvg *two = form->commands()->NewWindow();
    QObject *p1 = dropSvgPanel(one);
    dropSvgPanel(two); // SvgPanel_2 on the other window
    dropSvgPanel(one); // SvgPanel_3 on the same window
    struct Row {
        QString name;
        bool accepted;
        QString message; // start of the refusal
    };
    const Row rows[] = {
        {QStringLiteral("SvgPanel_2"), false,
         QStringLiteral("Объект с именем \"SvgPanel_2\" уже присутствует в проекте!")},
        {QStringLiteral("Form_2"), false, QStringLiteral("Объект с именем \"Form_2\" уже присутствует в проекте!")},
        {QStringLiteral("1abc"), false, QStringLiteral("\"1abc\" не может быть именем компонента!")},
        {QStringLiteral("a b"), false, QStringLiteral("\"a b\" не может быть именем компонента!")},
        {QStringLiteral("SvgPanel_1"), true, QString()},
        {QStringLiteral("Схема"), false, QStringLiteral("\"Схема\" не может быть именем компонента!")},
        {QStringLiteral("svgpanel_2"), true, QString()}, // letter case differs, another window
        // On the same window the class library compares without letter case.
        {QStringLiteral("svgpanel_3"), false, QStringLiteral("\"svgpanel_3\" не может быть именем компонента!")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        testenv::recorder().clear();
        TFormRename dialog(form);
        dialog.TargetComponent = p1;
        dialog.EditNewName->setText(row.name);
        EXPECT_EQ(dialog.ButtonOKClick(), row.accepted);
        EXPECT_EQ(p1->objectName(), QStringLiteral("SvgPanel_1"));
        if (row.accepted) {
            EXPECT_TRUE(messages().isEmpty());
        } else {
            ASSERT_EQ(messages().size(), 1);
            EXPECT_EQ(messages().first(), QStringLiteral("Ошибка переименования | ") + row.message +
                                              QStringLiteral("\nВыберите другое имя"));
            EXPECT_EQ(dialog.EditNewName->text(), QStringLiteral("SvgPanel_1"));
        }
    }
    // Names of the files the save writes beside the windows, and the application object's
    // name, are taken: a window so named would overwrite the application object's file.
    for (QObject *target : {static_cast<QObject *>(two), p1}) {
        for (const QString &name :
             {QStringLiteral("Application"), QStringLiteral("application"), form->ApplicationObject->objectName()}) {
            SCOPED_TRACE((target->objectName() + QLatin1Char(' ') + name).toStdString());
            testenv::recorder().clear();
            TFormRename dialog(form);
            dialog.TargetComponent = target;
            dialog.EditNewName->setText(name);
            EXPECT_FALSE(dialog.ButtonOKClick());
            EXPECT_EQ(messages(), QStringList{QStringLiteral("Ошибка переименования | Объект с именем \"%1\" уже "
                                                             "присутствует в проекте!\nВыберите другое имя")
                                                  .arg(name)});
        }
    }
    EXPECT_FALSE(form->commands()->IsNameUnique(p1, QStringLiteral("ListOfForms.xml")));

    // The rename itself: tree, tab and the user's mark.
    form->structure()->SelectNode(two);
    form->commands()->RenameSelected(QStringLiteral("Schemes"));
    EXPECT_EQ(form->pages()->tabCaptions(), (QStringList{QStringLiteral("Form_1"), QStringLiteral("Schemes")}));
    EXPECT_EQ(form->structure()->FindNode(two)->text(0), QStringLiteral("Schemes"));
    EXPECT_EQ(tagOf(two), -1);
}

TEST_F(CommandsTest, TreeDropRules)
{
    TFormSvg *two = form->commands()->NewWindow();
    TControl *panel = place("TPanel", one, QRect(0, 0, 300, 100));
    TControl *inPanel = place("TPanel", panel, QRect(0, 0, 100, 50));
    QObject *svg = dropSvgPanel(two);
    TFormStructure *s = form->structure();

    EXPECT_FALSE(s->canDrop(panel, true, panel));                 // onto itself
    EXPECT_FALSE(s->canDrop(panel, true, inPanel));               // onto a descendant
    EXPECT_FALSE(s->canDrop(svg, true, form->ApplicationObject)); // onto the application object
    EXPECT_FALSE(s->canDrop(two, true, one));                     // a window is not dragged
    EXPECT_FALSE(s->canDrop(panel, true, svg));                   // not a container
    EXPECT_FALSE(s->canDrop(nullptr, false, svg));                // the palette neither
    EXPECT_TRUE(s->canDrop(svg, true, inPanel));
    EXPECT_TRUE(s->canDrop(nullptr, false, two));

    // Moving the SVG panel into the inner panel: at (0, 0), halved to fit, owned by the
    // panel's window, listed under its new parent.
    auto *svgWidget = qobject_cast<QWidget *>(svg);
    svgWidget->resize(600, 50);
    inPanel->setBounds(10, 10, 200, 80);
    ASSERT_EQ(s->drop(svg, true, inPanel), svg);
    EXPECT_EQ(svgWidget->parentWidget(), inPanel);
    EXPECT_EQ(svgWidget->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(classlib::ownerOf(svg), one);
    EXPECT_EQ(s->FindNode(svg)->parent(), s->FindNode(inPanel));
}

TEST_F(CommandsTest, ObjectShortcutsDoNotReachIntoInspectorOrPalette)
{
    TFormStructure *s = form->structure();
    QApplication::setActiveWindow(form);
    s->TreeView1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), s->TreeView1);
    EXPECT_TRUE(form->actions()->shortcutAllowed(s->actionDelete));
    form->paletteDock()->show();
    form->paletteForm()->JvListView1->setFocus();
    EXPECT_FALSE(form->actions()->shortcutAllowed(s->actionDelete));
    EXPECT_FALSE(form->actions()->shortcutAllowed(s->actionPaste));
    EXPECT_FALSE(form->actions()->shortcutAllowed(s->actionCut));
    EXPECT_TRUE(form->actions()->shortcutAllowed(form->actions()->actionSave));
    form->inspector()->grid()->setFocus();
    EXPECT_FALSE(form->actions()->shortcutAllowed(s->actionCopy));
}
