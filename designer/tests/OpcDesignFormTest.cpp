// The binding editor window on the fixture window: layout, rules added through the property
// picker, deleted, reordered, copied and pasted, the OPC-name field, the SVG grid, the file
// name of a new binding, closing and the stored layout. Modal loops are closed by timers.

#include "DesignerFixture.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovOpcDesignText.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovSelectProperty.h"
#include "designer/zovSvgPropsPane.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <utility>

using namespace designertest;
using classlib::Answer;

namespace {

// Answers the next input query with aText (null: cancels); aThen runs before it closes.
void answerInputQuery(const QString &aText, std::function<void()> aThen = {})
{
    onNextModal([aText, aThen](QWidget *w) {
        ASSERT_EQ(w->objectName(), QStringLiteral("zovInputQuery"));
        if (aThen)
            aThen();
        auto dialog = static_cast<QDialog *>(w);
        if (aText.isNull()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("edit"))->setText(aText);
        dialog->accept();
    });
}

QStringList ruleCaptions(QTreeWidget *aTree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(aTree); *it; ++it)
        out << QString((*it)->parent() ? 2 : 0, QLatin1Char(' ')) + (*it)->text(0);
    return out;
}

class OpcDesignFormTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        bindInTempProject();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        delete editor.data();
        WindowFixture::TearDown();
    }

    // An editor on the fixture window, in full mode unless asked otherwise.
    TfrmOpcDesign *open(bool aSimplified = false)
    {
        editor = designer::createOpcDesignForm();
        designer::setOpcDesignForm(editor);
        editor->setOpcApplication(app.get());
        editor->setOnSetEventModified([this] { ++modified; });
        editor->SimplifiedModeChanged(nullptr);
        editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
        if (!aSimplified) {
            editor->cbEasyMode->setChecked(false);
            editor->SimplifiedModeChanged(editor->cbEasyMode);
        }
        return editor;
    }

    TzovOpcObj *entryOf(const QString &aName) { return binding->ListOpcObjs()->GetOpcObjOverNameDynObj(aName); }

    QPointer<TfrmOpcDesign> editor;
    int modified = 0;
};

} // namespace

TEST_F(OpcDesignFormTest, TheWindowHasItsCaptionPanesActionsAndStaysAboveTheDesignedWindow)
{
    form->show();
    open();
    editor->show();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Редактор динамизации компонентов"));
    EXPECT_EQ(editor->Panel1->orientation(), Qt::Horizontal);
    EXPECT_EQ(editor->Panel1->widget(0), editor->pListComponents);
    EXPECT_EQ(editor->spMain->widget(1), editor->pRulesG);
    ASSERT_TRUE(editor->windowHandle());
    EXPECT_EQ(editor->windowHandle()->transientParent(), form->windowHandle());
    // Only a dialog-type window gets its transient parent through to the window manager.
    EXPECT_EQ(editor->windowType(), Qt::Dialog);
    struct Row {
        QAction *action;
        QString caption, hint;
        QKeySequence key;
    } rows[] = {
        {editor->aAddRule, "Добавить привязку", "Добавить привязку к OPC серверу", QKeySequence(Qt::Key_Insert)},
        {editor->aDeleteRule, "Удалить привязку", "Удалить привязку", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {editor->aSave, "Сохранить", "Сохранить динамизацию", QKeySequence()},
        {editor->aCopyOneRule, "Копировать действие", "Копировать действие", QKeySequence()},
        {editor->aCopyAllRules, "Копировать все действия", "Копировать все действия", QKeySequence()},
        {editor->aPasteAllRules, "Вставить действия", "Вставить действия", QKeySequence()},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.action->text(), r.caption);
        EXPECT_EQ(r.action->toolTip(), r.hint);
        EXPECT_EQ(r.action->shortcut(), r.key) << r.caption.toStdString();
    }
    QStringList menu;
    for (QAction *a : editor->pmCopyPaste->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, QStringList({"Копировать действие", "Копировать все действия", "-", "Вставить действия"}));
    // The Save toolbar only with the save check; Save enabled only with changes.
    EXPECT_TRUE(editor->tbGeneral->isHidden());
    editor->setCheckSave(true);
    EXPECT_FALSE(editor->tbGeneral->isHidden());
    bool done = true;
    editor->ApplicationOnIdle(done);
    EXPECT_FALSE(editor->aSave->isEnabled());
    editor->Modified();
    editor->ApplicationOnIdle(done);
    EXPECT_TRUE(editor->aSave->isEnabled());
    EXPECT_EQ(modified, 1);

    // The designed window goes: the editor stays, designing nothing.
    form.reset();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->RulesForm(), nullptr);
    EXPECT_EQ(editor->lCompName->text(), QStringLiteral("<не выбран>"));
}

TEST_F(OpcDesignFormTest, ASetRuleAddedThroughThePickerIsSavedIntoTheBindingFile)
{
    button->setCaption(QStringLiteral("Пуск"));
    open();
    editor->setCheckSave(true);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    EXPECT_EQ(editor->lCompName->text(), QStringLiteral("Button1"));
    pickNext({QStringLiteral("Caption")});
    editor->aAddRule->trigger();
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ListRules()->Count(), 1);
    auto rule = static_cast<TzovOpcSetRule *>(entry->ListRules()->Get(0));
    ASSERT_EQ(rule->TypeRule(), trSetProperty);
    ASSERT_EQ(rule->ListSetStates()->Count(), 1);
    TzovOpcSetState *state = rule->ListSetStates()->Get(0);
    EXPECT_EQ(state->Conditions(), QStringLiteral("$OPC_REMAINING_STATE"));
    ASSERT_EQ(state->ListSetProperties()->Count(), 1);
    EXPECT_EQ(state->ListSetProperties()->Get(0)->Name(), QStringLiteral("Caption"));
    EXPECT_EQ(state->ListSetProperties()->Get(0)->Value(), QStringLiteral("Пуск"));
    EXPECT_EQ(editor->GetSelectedRule(), rule);
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({"<элемент объекта>"}));
    // The tree paints the button bold from its cache.
    const TzovOpcObjForm *node = nullptr;
    for (int i = 0; i < editor->componentsDataSource()->GetRecordCount(); ++i)
        if (editor->componentsDataSource()->GetRecordHandle(i)->GetObj() == button)
            node = editor->componentsDataSource()->GetRecordHandle(i);
    EXPECT_EQ(editor->paintStateOf(node), 1);

    // The OPC name and the rule's item (as the set-rule editor writes it); then Save.
    editor->beOpcName->setText(QStringLiteral("Plant"));
    EXPECT_EQ(entry->OpcName(), QStringLiteral("Plant"));
    rule->setOpcName(QStringLiteral("Breaker"));
    editor->tlRulesDataRefresh();
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({"Breaker"}));
    bool done = true;
    editor->ApplicationOnIdle(done);
    ASSERT_TRUE(editor->aSave->isEnabled());
    editor->aSave->trigger();
    EXPECT_FALSE(binding->IsModified());

    TzovOpcVclWidget reread(app.get(), QStringLiteral("TForm"), QStringLiteral("MainForm.xml"));
    reread.Load();
    TzovOpcObj *saved = reread.ListOpcObjs()->GetOpcObjOverNameDynObj(QStringLiteral("Button1"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->OpcName(), QStringLiteral("Plant"));
    ASSERT_EQ(saved->ListRules()->Count(), 1);
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(saved->ListRules()->Get(0))->OpcName(), QStringLiteral("Breaker"));
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(saved->ListRules()->Get(0))->ListSetStates()->Get(0)->Conditions(),
              QStringLiteral("$OPC_REMAINING_STATE"));
}

TEST_F(OpcDesignFormTest, EventsGoBeforeTheSelectedRuleAndPressImitationComesAndGoes)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    pickNext({QStringLiteral("Caption")});
    editor->AddRule();
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    TzovOpcRule *setRule = entry->ListRules()->Get(0);

    // Two events chosen with the set rule selected: both before it, the second chosen first.
    testenv::recorder().pushAnswer(Answer::Yes);
    pickNext({QStringLiteral("$zovLeftClick"), QStringLiteral("$zovRightDown")}, 1);
    editor->AddRule();
    ASSERT_EQ(entry->ListRules()->Count(), 3);
    auto write = [&](int i) { return static_cast<TzovOpcWriteRule *>(entry->ListRules()->Get(i)); };
    EXPECT_EQ(write(0)->OpcEvent()->TypeEvent, teRightDown);
    EXPECT_EQ(write(1)->OpcEvent()->TypeEvent, teLeftClick);
    EXPECT_EQ(entry->ListRules()->Get(2), setRule);
    EXPECT_EQ(write(1)->SourceQuality(), 192);
    EXPECT_TRUE(write(1)->IsSourceConst());
    ASSERT_EQ(testenv::recorder().messageTexts(), QStringList({"Установить свойства объекта для имитации нажатия ?"}));
    for (const char *name : {"AnimatePress.Left", "Hightlight"}) {
        const TzovOpcSetAlwaysProp *prop = entry->ListSetAlwaysProps()->GetPropOverName(QString::fromLatin1(name));
        ASSERT_NE(prop, nullptr) << name;
        EXPECT_EQ(prop->Value(), QStringLiteral("True"));
    }

    // Deleting asks with the Latin "a"; No (the default) keeps the rule.
    testenv::recorder().clear();
    editor->SelectRule(write(1));
    editor->DeleteRule();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].text,
              QStringLiteral("Привязк") + QLatin1Char('a') +
                  QStringLiteral(" \"<элемент объекта>\" будет удалена. Продолжить?"));
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoDefaultNo);
    EXPECT_EQ(entry->ListRules()->Count(), 3);
    // Yes and Yes: the click rule goes with its press-imitation properties.
    testenv::recorder().pushAnswer(Answer::Yes);
    testenv::recorder().pushAnswer(Answer::Yes);
    editor->DeleteRule();
    EXPECT_EQ(entry->ListRules()->Count(), 2);
    EXPECT_EQ(entry->ListSetAlwaysProps()->Count(), 0);
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Удалить свойства объекта для имитации нажатия ?"));
}

TEST_F(OpcDesignFormTest, ActionsMakeOneSetRuleWithBlinkAndOneStatePerMotion)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    pickNext({QStringLiteral("$zovBlink"), QStringLiteral("$zovRotation")}, 2);
    editor->AddRule();
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ListRules()->Count(), 1);
    auto rule = static_cast<TzovOpcSetRule *>(entry->ListRules()->Get(0));
    EXPECT_TRUE(rule->IsBlink());
    ASSERT_EQ(rule->ListSetStates()->Count(), 1);
    EXPECT_NE(rule->ListSetStates()->Get(0)->Rotation(), nullptr);
    EXPECT_EQ(rule->ListSetStates()->Get(0)->Conditions(), QStringLiteral("$OPC_REMAINING_STATE"));

    // Cancelled picker: nothing is made, and no empty entry stays behind.
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Timer1")));
    editor->AddRule();
    EXPECT_EQ(entryOf(QStringLiteral("Timer1")), nullptr);
}

TEST_F(OpcDesignFormTest, FrameRulesAreAReadOnlyGroupAndOnlyOwnRulesMoveCopyAndPaste)
{
    auto frameBinding = new TzovOpcVclWidget(app.get(), QString::fromLatin1(frame->metaObject()->className()),
                                             QStringLiteral("Switch.xml"));
    frameBinding->New();
    app->ListVclWidgets()->Add(frameBinding);
    auto inherited = new TzovOpcObj(QStringLiteral("OkButton"), QString(), true, true);
    inherited->ListRules()->Add(new TzovOpcSetRule(QStringLiteral("FrameQ"), false, false));
    frameBinding->ListOpcObjs()->Add(inherited);
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("SwitchFrame.OkButton")));
    const QString group = TzovDesignCaptions::frameGroup(QString::fromLatin1(frame->metaObject()->className()));
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({group, "  FrameQ"}));
    EXPECT_TRUE(inherited->ListRules()->Get(0)->ReadOnly());

    // Only inherited rules shown: copy all copies nothing and leaves the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    EXPECT_FALSE(editor->copyRules(false, false));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    // Delete is disabled on the inherited rule.
    bool done = true;
    editor->ApplicationOnIdle(done);
    EXPECT_FALSE(editor->aDeleteRule->isEnabled());
    editor->DeleteRule();
    EXPECT_EQ(inherited->ListRules()->Count(), 1);

    // Own rules: two pasted from another object; pasting again appends.
    TzovOpcListRules source;
    source.Add(new TzovOpcSetRule(QStringLiteral("A"), false, false));
    source.Add(new TzovOpcSetRule(QStringLiteral("B"), false, false));
    auto data = new QMimeData;
    data->setData(TzovRulesClipboardCodec::mimeType(),
                  TzovRulesClipboardCodec::encode(TzovRulesClipboardCodec::rulesToXml({source.Get(0), source.Get(1)})));
    QGuiApplication::clipboard()->setMimeData(data);
    // Copy and paste act while the tree or the rule list has the focus.
    editor->show();
    QApplication::setActiveWindow(editor);
    editor->tlRules->setFocus();
    editor->ApplicationOnIdle(done);
    ASSERT_TRUE(editor->aPasteAllRules->isEnabled());
    editor->aPasteAllRules->trigger();
    TzovOpcObj *own = entryOf(QStringLiteral("SwitchFrame.OkButton"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ListRules()->Count(), 2);
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({group, "  FrameQ", "A", "B"}));
    EXPECT_FALSE(own->ListRules()->Get(0)->ReadOnly());

    // A drag starts only from a single top-level own rule.
    auto selectOnly = [&](QList<QTreeWidgetItem *> aItems) {
        editor->tlRules->clearSelection();
        for (QTreeWidgetItem *item : aItems)
            item->setSelected(true);
    };
    QTreeWidgetItem *groupItem = editor->tlRules->topLevelItem(0);
    selectOnly({groupItem->child(0)});
    EXPECT_FALSE(editor->tlRules->dragAcceptable()) << "an inherited rule";
    selectOnly({groupItem});
    EXPECT_FALSE(editor->tlRules->dragAcceptable()) << "a group";
    selectOnly({editor->tlRules->topLevelItem(1), editor->tlRules->topLevelItem(2)});
    EXPECT_FALSE(editor->tlRules->dragAcceptable()) << "two rules";
    selectOnly({editor->tlRules->topLevelItem(2)});
    EXPECT_TRUE(editor->tlRules->dragAcceptable());
    // A drop moves only among the own rules; groups and children stay put.
    EXPECT_FALSE(editor->tlRules->moveRootNode(0, 2)) << "a group does not move";
    EXPECT_TRUE(editor->tlRules->moveRootNode(2, 1));
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(own->ListRules()->Get(0))->OpcName(), QStringLiteral("B"));
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(own->ListRules()->Get(1))->OpcName(), QStringLiteral("A"));
    EXPECT_EQ(inherited->ListRules()->Count(), 1);

    // Copy all copies the own rules only; pasted onto the button it doubles nothing else.
    ASSERT_TRUE(editor->copyRules(false, false));
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    EXPECT_TRUE(editor->pasteRules(true));
    EXPECT_EQ(entryOf(QStringLiteral("Button1")), nullptr) << "a check creates no entry";
    ASSERT_TRUE(editor->pasteRules(false));
    ASSERT_TRUE(editor->pasteRules(false));
    EXPECT_EQ(entryOf(QStringLiteral("Button1"))->ListRules()->Count(), 4);

    // A clipboard cut short shows the XML error and pastes nothing.
    QByteArray cut = QGuiApplication::clipboard()->mimeData()->data(TzovRulesClipboardCodec::mimeType());
    cut.chop(cut.size() / 3 + 1);
    auto broken = new QMimeData;
    broken->setData(TzovRulesClipboardCodec::mimeType(), cut);
    QGuiApplication::clipboard()->setMimeData(broken);
    testenv::recorder().clear();
    editor->tlRules->setFocus();
    editor->ApplicationOnIdle(done);
    editor->aPasteAllRules->trigger();
    EXPECT_EQ(entryOf(QStringLiteral("Button1"))->ListRules()->Count(), 4);
    EXPECT_EQ(testenv::recorder().records().size(), 1);
}

TEST_F(OpcDesignFormTest, TheSimplifiedModeStoresTheOpcNameInParentheses)
{
    // The simplified tree lists bound objects only: the window is.
    binding->ListOpcObjs()->Add(new TzovOpcObj(QStringLiteral("MainForm"), QStringLiteral("(Q0)"), false, true));
    open(true);
    EXPECT_TRUE(editor->SimplifiedMode());
    EXPECT_TRUE(editor->pRulesG->isHidden());
    EXPECT_EQ(editor->lOpcName->text(), QStringLiteral("Сигнал:"));
    EXPECT_EQ(editor->componentsDataSource()->GetRecordCount(), 1);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("MainForm")));
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Q0"));
    editor->beOpcName->setText(QStringLiteral("Q1"));
    ASSERT_NE(entryOf(QStringLiteral("MainForm")), nullptr);
    EXPECT_EQ(entryOf(QStringLiteral("MainForm"))->OpcName(), QStringLiteral("(Q1)"));
    editor->beOpcName->clear();
    EXPECT_EQ(entryOf(QStringLiteral("MainForm")), nullptr) << "an entry that holds nothing is dropped";

    // A name stored without parentheses shows empty.
    auto stored = new TzovOpcObj(QStringLiteral("MainForm"), QStringLiteral("Q1"), true, true);
    binding->ListOpcObjs()->Add(stored);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("MainForm")));
    EXPECT_EQ(editor->beOpcName->text(), QString());
    EXPECT_EQ(stored->OpcName(), QStringLiteral("Q1")) << "showing it changes nothing";

    // Full mode shows the name as it is and the panes.
    editor->cbEasyMode->setChecked(false);
    editor->SimplifiedModeChanged(editor->cbEasyMode);
    EXPECT_FALSE(editor->pRulesG->isHidden());
    EXPECT_EQ(editor->lOpcName->text(), QStringLiteral("OPC имя компонента"));
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("MainForm")));
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Q1"));
}

TEST_F(OpcDesignFormTest, SelectionsFollowBothWaysWithoutEcho)
{
    QStringList selectedInWindow;
    open();
    editor->SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
    editor->SetRulesForm(
        form.get(), QString(), [&](QObject *c) { selectedInWindow << c->objectName(); }, QString(), nullptr);
    selectedInWindow.clear();
    // From the host: the tree follows, the window is not selected back.
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("SwitchFrame.OkButton")));
    EXPECT_EQ(editor->SelectedObj(), okButton);
    EXPECT_TRUE(selectedInWindow.isEmpty());
    // From the tree: the window follows.
    const TzovOpcObjForm *buttonNode = nullptr;
    for (int i = 0; i < editor->componentsDataSource()->GetRecordCount(); ++i)
        if (editor->componentsDataSource()->GetRecordHandle(i)->GetObj() == button)
            buttonNode = editor->componentsDataSource()->GetRecordHandle(i);
    editor->tlComponents->setCurrentIndex(editor->componentsDataSource()->indexOfNode(buttonNode));
    EXPECT_EQ(selectedInWindow, QStringList({"Button1"}));
    // A name the tree does not list leaves the selection to the next observer.
    bool goNext = false;
    EXPECT_FALSE(editor->SelectObjNode(QStringLiteral("Svg1:nosuchid"), goNext));
    EXPECT_TRUE(goNext);
    EXPECT_TRUE(editor->SelectObjNode(QStringLiteral("svg1:RECT1"), goNext)) << "names compare without case";
    EXPECT_FALSE(goNext);
}

TEST_F(OpcDesignFormTest, AnSvgValueEditedBackToTheElementsOwnIsNotKept)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:rect1")));
    EXPECT_FALSE(editor->pSvgProps->isHidden());
    QStandardItemModel *model = editor->svgPropsModel;
    ASSERT_GT(model->rowCount(), 0);
    QStandardItem *numeric = nullptr;
    double current = 0;
    for (int r = 0; r < model->rowCount() && !numeric; ++r) {
        QStandardItem *value = model->item(r, 1);
        bool isNumber = false;
        current = QLocale::c().toDouble(value->text(), &isNumber);
        if (isNumber && value->data(TzovSvgPropsPane::SvgTypeKindRole).toInt() == classlib::tkFloat)
            numeric = value;
    }
    ASSERT_NE(numeric, nullptr);
    const QString name = numeric->data(TzovSvgPropsPane::SvgPropNameRole).toString();
    numeric->setText(QLocale::c().toString(current + 2));
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));
    TzovOpcObj *entry = editor->lookup().GetOpcObjOverObj(&rect, true, false);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->ListSetAlwaysProps()->GetPropOverName(name), nullptr);
    // The same number written otherwise ("1" against "1.000") removes it again.
    editor->vgSvgPropsDataChanged();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 1)->data(TzovSvgPropsPane::SvgPropNameRole).toString() == name)
            model->item(r, 1)->setText(QString::number(current, 'f', 3));
    EXPECT_EQ(editor->lookup().GetOpcObjOverObj(&rect, true, false), nullptr) << "the emptied entry is dropped";
}

TEST_F(OpcDesignFormTest, RuleEditsInATypeTemplateMarkTheTemplatesModified)
{
    TzovOpcListTypesObjs *types = app->ListTypesObjs();
    types->loadFromFile(project + QStringLiteral("/none.xml"));
    // Find a schematic object with a type name; give its type a template with a rule.
    TzovOrsanObj *object = nullptr;
    QString unique;
    open();
    for (int i = 0; i < editor->componentsDataSource()->GetRecordCount(); ++i)
        if (TzovOrsanObj *o = editor->componentsDataSource()->GetRecordHandle(i)->OrsanObj())
            if (!o->NameType().isEmpty() && !object) {
                object = o;
                unique = QStringLiteral("Scheme1:%1").arg(o->RTID());
            }
    ASSERT_NE(object, nullptr);
    auto templ = new TzovOpcObj(object->NameType(), QString(), true, true);
    templ->ListRules()->Add(new TzovOpcSetRule(QStringLiteral("T"), false, false));
    types->Add(templ);
    types->saveToFile(project + QStringLiteral("/types.xml"));
    ASSERT_FALSE(types->isModified());

    ASSERT_TRUE(editor->SelectObjNode(unique));
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({"T"}));
    EXPECT_EQ(editor->GetSelectedOpcObj(true), templ);
    // The set-rule editor reports an edit of the rule inside the template.
    static_cast<TzovOpcSetRule *>(templ->ListRules()->Get(0))->setOpcName(QStringLiteral("T2"));
    editor->Modified();
    EXPECT_TRUE(types->isModified());
    EXPECT_TRUE(binding->IsModified());
}

TEST_F(OpcDesignFormTest, ANewWindowsBindingFileNameIsCheckedUntilAcceptable)
{
    // No binding for the window's class yet; another window's binding uses "Switch.xml".
    app->ListVclWidgets()->Clear();
    auto other = new TzovOpcVclWidget(app.get(), QStringLiteral("TOtherForm"), QStringLiteral("Switch.xml"));
    other->New();
    app->ListVclWidgets()->Add(other);
    editor = designer::createOpcDesignForm();
    designer::setOpcDesignForm(editor);
    editor->setOpcApplication(app.get());
    // "Ulvenor" and "SWITCH" are refused with a warning each; "../Main.txt" becomes "Main.xml".
    answerInputQuery(QStringLiteral("Ulvenor"), [] {
        answerInputQuery(QStringLiteral("sub/SWITCH"), [] { answerInputQuery(QStringLiteral("../Main.txt")); });
    });
    editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
    EXPECT_EQ(testenv::recorder().records().size(), 2);
    TzovOpcVclWidget *made = app->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TForm"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->FileName(), QStringLiteral("Main.xml"));
    EXPECT_TRUE(app->IsModified());
    EXPECT_EQ(editor->OpcVclWidget(), made);

    // Cancel leaves another window without a binding and the tree as it was.
    TForm lone;
    lone.setName(QStringLiteral("Lone"));
    answerInputQuery(QString());
    app->ListVclWidgets()->Clear();
    editor->SetRulesForm(&lone, QString(), {}, QString(), nullptr);
    EXPECT_EQ(editor->OpcVclWidget(), nullptr);
    EXPECT_EQ(editor->RulesForm(), &lone);
    editor->SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
}

TEST_F(OpcDesignFormTest, ClosingAsksOnlyWithTheSaveCheckAndNoRestartsTheBindingsOnce)
{
    struct RestartCounter : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == TzovOpcApplication::WmRestartEvent) {
                ++count;
                return true;
            }
            return false;
        }
    } counter;
    app->installEventFilter(&counter);

    // The system's usage: no save check, never a question, never a restart.
    open();
    editor->Modified();
    editor->show();
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    open();
    editor->setCheckSave(true);
    editor->Modified();
    editor->show();
    testenv::recorder().pushAnswer(Answer::Cancel);
    EXPECT_FALSE(editor->close());
    ASSERT_TRUE(editor);
    ASSERT_EQ(testenv::recorder().messageTexts(), QStringList({"Динамизация была изменена. Сохранить изменения ?"}));
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoCancel);
    testenv::recorder().pushAnswer(Answer::No);
    EXPECT_TRUE(editor->close());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(editor.isNull());

    // The layout was stored per user.
    const classlib::SettingsStore store = classlib::SettingsStore::user();
    EXPECT_TRUE(store.contains(TfrmOpcDesign::settingsKey(), QStringLiteral("Width")));
    EXPECT_TRUE(store.contains(TfrmOpcDesign::settingsKey(), QStringLiteral("pListComponents_Width")));
    app->removeEventFilter(&counter);
}

// The stored layout is the window's in the mode it was stored in: an editor reopened and
// put in full mode again has the width it had, and no stored size goes past the screen.
TEST_F(OpcDesignFormTest, TheEditorReopenedInFullModeKeepsItsWidthWithinTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    auto within = [&] {
        return area.contains(editor->frameGeometry())
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << text(editor->frameGeometry()) << " on " << text(area);
    };
    classlib::SettingsStore store = classlib::SettingsStore::user();
    ASSERT_TRUE(store.removeValue(TfrmOpcDesign::settingsKey(), QStringLiteral("Width")));
    open();
    editor->show();
    const int full = editor->width();
    EXPECT_TRUE(within());
    for (int i = 0; i < 2; ++i) {
        delete editor.data();
        open(true);
        editor->show();
        EXPECT_TRUE(editor->SimplifiedMode());
        EXPECT_LT(editor->width(), full);
        EXPECT_TRUE(within());
        editor->cbEasyMode->setChecked(false);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        EXPECT_EQ(editor->width(), full) << "reopened " << i + 1;
        EXPECT_TRUE(within());
    }
    delete editor.data();

    // A layout stored on a larger screen is cut down to this one.
    for (const auto &[name, value] : {std::pair{"Left", -300}, {"Top", 50}, {"Width", 4000}, {"Height", 3000}})
        ASSERT_TRUE(store.writeInt(TfrmOpcDesign::settingsKey(), QLatin1String(name), value));
    open(true);
    editor->show();
    EXPECT_TRUE(within());
}

// Closed in simplified mode, the editor keeps the rule pane's width from full mode: reopened
// and unticked it shows the rule editors at that width, in a window as wide as before, every
// time. A pane stored collapsed (0) by an earlier editor comes back at its default width.
TEST_F(OpcDesignFormTest, ClosedInSimplifiedModeTheRulePaneComesBackWhole)
{
    const QString key = TfrmOpcDesign::settingsKey();
    classlib::SettingsStore store = classlib::SettingsStore::user();
    // Stored in full mode, 760 wide with a rule pane of 300 (the test screen is 800 wide).
    for (const auto &[name, value] : {std::pair{"cbEasyMode_Checked", 0},
                                      {"Width", 760},
                                      {"pRulesG_Width", 300},
                                      {"Panel1_Width", 456},
                                      {"Left", 0},
                                      {"Top", 0}})
        ASSERT_TRUE(store.writeInt(key, QLatin1String(name), value));
    auto untick = [this] {
        editor->cbEasyMode->setChecked(false);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        QCoreApplication::processEvents();
    };
    open();
    editor->show();
    QCoreApplication::processEvents();
    const int full = editor->width();
    const int pane = editor->spMain->sizes().value(1);
    ASSERT_GT(pane, editor->pRulesG->minimumWidth());
    for (int i = 1; i <= 3; ++i) {
        editor->cbEasyMode->setChecked(true);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        delete editor.data();
        EXPECT_EQ(store.readInt(key, QStringLiteral("pRulesG_Width"), -1), pane) << "closed simplified " << i;
        open(true);
        editor->show();
        untick();
        EXPECT_FALSE(editor->pRulesG->isHidden());
        EXPECT_EQ(editor->spMain->sizes().value(1), pane) << "reopened " << i;
        EXPECT_EQ(editor->width(), full) << "reopened " << i;
    }
    delete editor.data();

    // Stored collapsed, in simplified mode, 672 wide.
    for (const auto &[name, value] :
         {std::pair{"cbEasyMode_Checked", 1}, {"Width", 672}, {"pRulesG_Width", 0}, {"Panel1_Width", 672}})
        ASSERT_TRUE(store.writeInt(key, QLatin1String(name), value));
    QList<int> widths;
    for (int i = 0; i < 3; ++i) {
        open(true);
        editor->show();
        const int simplified = editor->width();
        untick();
        EXPECT_GE(editor->spMain->sizes().value(1), 200) << "reopened " << i;
        EXPECT_GT(editor->width(), simplified);
        widths << editor->width();
        delete editor.data();
    }
    EXPECT_EQ(widths.count(widths.first()), widths.size()) << widths[0] << " " << widths[1] << " " << widths[2];
}

// A new entry is stored with VisibleNoConnected off and VisibleAsParent on; the status line
// shows an absolute name with its one leading separator, a relative one with one put in front.
TEST_F(OpcDesignFormTest, NewEntriesAndTheStatusLinesNames)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    TzovOpcObj *entry = editor->GetSelectedOpcObj(true);
    ASSERT_EQ(entry, nullptr);
    editor->beOpcName->setText(QStringLiteral("Feeder"));
    entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->VisibleNoConnected());
    EXPECT_TRUE(entry->VisibleAsParent());
    for (const auto &[stored, shown] : {std::pair{QStringLiteral("\\H2Toggle"), QStringLiteral("\\H2Toggle")},
                                        {QStringLiteral("Feeder"), QStringLiteral("\\Feeder")}}) {
        entry->setOpcName(stored);
        ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("MainForm")));
        ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
        EXPECT_EQ(editor->StatusPanel0->text(),
                  QStringLiteral("Результирующее относительное OPC-имя: \"%1\"").arg(shown))
            << stored.toStdString();
    }
}

TEST_F(OpcDesignFormTest, ClonesAndPatternsShowTheirGroupsAndTheTreePaintsFromItsCache)
{
    // rect1 has a rule: use1 (its clone) inherits it.
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));
    open();
    TzovOpcObj *rectEntry = editor->lookup().GetOpcObjOverObj(&rect, true, true);
    rectEntry->ListRules()->Add(new TzovOpcSetRule(QStringLiteral("RectQ"), false, false));
    TzovOpcSvgWidget *svgBinding = editor->lookup().SvgWidgetOfPanel(svg);
    ASSERT_NE(svgBinding, nullptr);
    editor->RefreshDesignComponents();
    // The pattern that lampCopy links to got its binding when the tree was built; give its
    // element a rule.
    ASSERT_EQ(svgBinding->ListLinkSvgWidgets()->Count(), 1);
    TzovOpcSvgWidget *pattern = svgBinding->ListLinkSvgWidgets()->Get(0);
    EXPECT_TRUE(pattern->FullFileName().endsWith(QStringLiteral("/patterns/lamp.svg")));
    pattern->ListOpcObjs()->Add(new TzovOpcObj(QStringLiteral("lamp"), QString(), true, true));
    pattern->ListOpcObjs()
        ->GetOpcObjOverNameDynObj(QStringLiteral("lamp"))
        ->ListRules()
        ->Add(new TzovOpcSetRule(QStringLiteral("LampQ"), false, false));
    editor->RefreshDesignComponents();

    auto nodeOf = [&](const QString &aId) -> const TzovOpcObjForm * {
        for (int i = 0; i < editor->componentsDataSource()->GetRecordCount(); ++i) {
            const TzovOpcObjForm *n = editor->componentsDataSource()->GetRecordHandle(i);
            if (n->SvgObj() && n->SvgObj()->NodeId() == aId)
                return n;
        }
        return nullptr;
    };
    EXPECT_EQ(editor->paintStateOf(nodeOf(QStringLiteral("rect1"))), 1);
    EXPECT_EQ(editor->paintStateOf(nodeOf(QStringLiteral("use1"))), 2);
    EXPECT_EQ(editor->paintStateOf(nodeOf(QStringLiteral("lampCopy"))), 2);
    EXPECT_EQ(editor->paintStateOf(nodeOf(QStringLiteral("group1"))), 0);

    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:use1")));
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({" от \"rect1\"", "  RectQ"}));
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:lampCopy")));
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({"из внешнего \"patterns/lamp.svg\"", "  LampQ"}));

    // Painting reads nothing: no binding is made or looked up while the tree is drawn.
    const int links = svgBinding->ListLinkSvgWidgets()->Count();
    const int svgBindings = app->ListSvgWidgets()->Count();
    editor->show();
    editor->grab();
    EXPECT_EQ(svgBinding->ListLinkSvgWidgets()->Count(), links);
    EXPECT_EQ(app->ListSvgWidgets()->Count(), svgBindings);

    // A use chain that loops back (rect1 -> use1 -> rect1) is followed once around.
    TzovSvgNode *rectNode = svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1"));
    const TzovSvgNode::Links loop{QStringLiteral("use1"), {}, {}};
    const TzovSvgNode::Links *own = std::exchange(rectNode->links, &loop);
    editor->RefreshDesignComponents();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:use1")));
    EXPECT_EQ(ruleCaptions(editor->tlRules), QStringList({" от \"rect1\"", "  RectQ"}));
    rectNode->links = own;
}
