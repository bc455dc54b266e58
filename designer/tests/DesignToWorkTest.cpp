// The road of a binding edit: a window without a binding is designed, a component gets a set
// rule through the property picker and its OPC names, the editor saves; Work mode then loads
// the saved files and animates the component from the simulated server.

#include "DesignerFixture.h"
#include "ModalCloser.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRuleEditors.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesW.h"
#include "designer/zovSelectProperty.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VariantText.h"
#include "platform/opcda/SimulatedServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace designertest;
using classlib::Answer;

namespace {

// A window of another class: it has no binding yet.
class TOtherForm : public TForm {
    Q_OBJECT
public:
    using TForm::TForm;
};

class DesignToWorkTest : public PanelsScope {
protected:
    void SetUp() override
    {
        PanelsScope::SetUp();
        classlib::services().set<classlib::Clock>(&clock);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Test.DesignToWork");
        o.addressSpaceFile = QStringLiteral(ULV_SOURCE_DIR "/opccore/tests/data/live/live-space.xml");
        progId = o.progId;
        device = opcda::registerSimulatedServer(o);
        dir = testenv::makeTempDir();
        QFile out(dir + QStringLiteral("/Ulvenor.xml"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<OpcApplication Version=\"1\" DefaultAliasName=\"sim\">\n"
                                 "  <ListOpcAliases Name=\"sim\" OpcServerName=\"%1\" HostName=\"\" Separator=\"\\\" "
                                 "IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"2000\" "
                                 "IntervalBrowseRead=\"1000\" IsAutoBrowseConnect=\"true\" UseBridge=\"false\" "
                                 "BridgePort=\"2700\"/>\n"
                                 "</OpcApplication>\n")
                      .arg(progId)
                      .toUtf8());
        out.close();
        form = std::make_unique<TForm>();
        form->setName(QStringLiteral("E2eForm"));
        form->resize(300, 200);
        button = new TButton(form.get());
        button->setName(QStringLiteral("Btn1"));
        button->setParentControl(form.get());
        button->setCaption(QStringLiteral("-"));
    }
    void TearDown() override
    {
        form.reset();
        if (gOpcApplication)
            freeOpcApplication();
        QCoreApplication::processEvents();
        opcda::ServerRegistry::instance().unregisterClass(progId);
        classlib::services().set<classlib::Clock>(nullptr);
        PanelsScope::TearDown();
    }
    TzovOpcApplication *makeApplication()
    {
        TzovOpcApplication *app = createOpcApplication();
        app->AnimateTimer()->stopWallClockTimer();
        app->setCommandLine({});
        app->setProjectPath(dir + QLatin1Char('/'));
        return app;
    }
    // Config mode on the project: an editor on the window (its binding file named "E2eForm"),
    // simplified mode off, the button selected.
    QPointer<TfrmOpcDesign> openEditor(TzovOpcApplication *aApp)
    {
        QPointer<TfrmOpcDesign> editor = designer::createOpcDesignForm();
        designer::setOpcDesignForm(editor);
        editor->setOpcApplication(aApp);
        editor->SimplifiedModeChanged(nullptr);
        onNextModal([](QWidget *w) {
            w->findChild<QLineEdit *>(QStringLiteral("edit"))->setText(QStringLiteral("E2eForm"));
            static_cast<QDialog *>(w)->accept();
        });
        editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
        editor->cbEasyMode->setChecked(false);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        editor->setCheckSave(true);
        editor->resize(1035, 765);
        editor->show();
        EXPECT_TRUE(editor->SelectObjNode(QStringLiteral("Btn1")));
        return editor;
    }
    // Adds a rule through the picker; the selected object's only rule, else null.
    static TzovOpcRule *addOnlyRule(TfrmOpcDesign *aEditor, const QString &aName, int aPage)
    {
        pickNext({aName}, aPage);
        aEditor->aAddRule->trigger();
        TzovOpcObj *entry = aEditor->GetSelectedOpcObj(true);
        return entry && entry->ListRules()->Count() == 1 ? entry->ListRules()->Get(0) : nullptr;
    }
    // Saves through the editor's action and the application file as the project editor does.
    void save(TfrmOpcDesign *aEditor, TzovOpcApplication *aApp)
    {
        bool done = true;
        aEditor->ApplicationOnIdle(done);
        ASSERT_TRUE(aEditor->aSave->isEnabled());
        aEditor->aSave->trigger();
        aApp->Save();
    }
    // Work mode on the saved project, with the window shown.
    TzovOpcApplication *startWork()
    {
        TzovOpcApplication *app = makeApplication();
        app->Start(true);
        EXPECT_TRUE(app->DefaultAlias() && app->DefaultAlias()->Connected());
        form->show();
        app->AddForm(form.get());
        pump();
        return app;
    }
    void pump(qint64 ms = 0)
    {
        clock.advance(ms);
        for (int i = 0; i < 3; ++i) {
            device->tick();
            QCoreApplication::processEvents();
        }
    }

    classlib::ManualClock clock{5'000'000'000LL};
    std::shared_ptr<opcda::SimDevice> device;
    QString progId;
    QString dir;
    std::unique_ptr<TForm> form;
    TButton *button = nullptr;
};

} // namespace

TEST_F(DesignToWorkTest, ARuleMadeInTheEditorAnimatesTheComponentInWorkMode)
{
    // Config mode: the application file is read, nothing connects.
    TzovOpcApplication *app = makeApplication();
    app->Load();
    ASSERT_EQ(app->ListVclWidgets()->Count(), 0);

    // The window has no binding: its file name is asked for. The button is selected.
    QPointer<TfrmOpcDesign> editor = openEditor(app);
    ASSERT_NE(editor->OpcVclWidget(), nullptr);

    // A set rule on the button's caption through the picker.
    pickNext({QStringLiteral("Caption")});
    editor->aAddRule->trigger();
    TzovOpcObj *entry = editor->GetSelectedOpcObj(true);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ListRules()->Count(), 1);
    auto rule = static_cast<TzovOpcSetRule *>(entry->ListRules()->Get(0));

    // The OPC names, and the state's value as the set-rule editor writes them: "$" shows the item.
    editor->beOpcName->setText(QStringLiteral("Plant"));
    rule->setOpcName(QStringLiteral("Current"));
    rule->ListSetStates()->Get(0)->ListSetProperties()->Get(0)->setValue(QStringLiteral("$"));
    editor->Modified();

    bool done = true;
    editor->ApplicationOnIdle(done);
    ASSERT_TRUE(editor->aSave->isEnabled());
    editor->aSave->trigger();
    // The project editor's save writes the application file with the new window's entry.
    app->Save();
    QFile written(dir + QStringLiteral("/E2eForm.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("NameObj=\"Btn1\"")) << text.constData();
    EXPECT_TRUE(text.contains("Current")) << text.constData();
    EXPECT_TRUE(text.contains("$OPC_REMAINING_STATE")) << text.constData();
    delete editor.data();
    freeOpcApplication();

    // Work mode on the saved project: the button follows the item.
    app = makeApplication();
    app->Start(true);
    ASSERT_TRUE(app->DefaultAlias());
    ASSERT_TRUE(app->DefaultAlias()->Connected());
    form->show();
    app->AddForm(form.get());
    pump();
    device->setValue(QStringLiteral("Plant\\Current"), classlib::Variant::fromDouble(7.25), 0xC0);
    pump(200);
    EXPECT_EQ(button->caption(), classlib::varToStr(classlib::Variant::fromDouble(7.25)));
    device->setValue(QStringLiteral("Plant\\Current"), classlib::Variant::fromDouble(3.5), 0xC0);
    pump(200);
    EXPECT_EQ(button->caption(), classlib::varToStr(classlib::Variant::fromDouble(3.5)));
}

TEST_F(DesignToWorkTest, StatesGivenInTheSetRulePaneAnimateTheComponent)
{
    TzovOpcApplication *app = makeApplication();
    app->Load();
    QPointer<TfrmOpcDesign> editor = openEditor(app);
    auto rule = static_cast<TzovOpcSetRule *>(addOnlyRule(editor, QStringLiteral("Caption"), 0));
    ASSERT_NE(rule, nullptr);

    // The new rule is shown in the set-rule pane of the editor's right side.
    TfrmRulesA *pane = editor->frmRulesA;
    ASSERT_EQ(pane->CurRule(), rule);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(editor->frmRulesW->isVisible());
    EXPECT_TRUE(editor->pConfigRules->isAncestorOf(pane));

    // The component's OPC name in the editor, the rule's item in the pane: the rule list
    // caption follows the pane.
    editor->beOpcName->setText(QStringLiteral("Plant"));
    pane->beOpcName->setText(QStringLiteral("Current"));
    EXPECT_EQ(rule->OpcName(), QStringLiteral("Current"));
    EXPECT_EQ(editor->tlRules->topLevelItem(0)->text(0), QStringLiteral("Current"));

    // A state "= 1" through the condition dialog, its caption in the grid's property cell.
    whenModal([](QWidget *dialog) {
        auto *condition = findIn<TfrmConditionState>(dialog);
        condition->edtValue->setText(QStringLiteral("1"));
        condition->btnOk->click();
    });
    pane->aAddState->trigger();
    ASSERT_EQ(rule->ListSetStates()->Count(), 2);
    TzovOpcSetRuleDataSource *ds = pane->DataSource();
    EXPECT_EQ(ds->data(ds->index(0, TzovOpcSetRuleDataSource::cConditionRulesA)).toString(),
              QStringLiteral("Value = 1"));
    ASSERT_TRUE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn), QStringLiteral("Включено")));
    // The remaining state keeps the caption the button had when the rule was made.
    EXPECT_EQ(rule->ListSetStates()->Get(1)->ListSetProperties()->Get(0)->Value(), QStringLiteral("-"));

    save(editor, app);
    QFile written(dir + QStringLiteral("/E2eForm.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("Включено")) << text.constData();
    delete editor.data();
    freeOpcApplication();

    startWork();
    device->setValue(QStringLiteral("Plant\\Current"), classlib::Variant::fromDouble(1), 0xC0);
    pump(200);
    EXPECT_EQ(button->caption(), QStringLiteral("Включено"));
    device->setValue(QStringLiteral("Plant\\Current"), classlib::Variant::fromDouble(0), 0xC0);
    pump(200);
    EXPECT_EQ(button->caption(), QStringLiteral("-"));
    device->setValue(QStringLiteral("Plant\\Current"), classlib::Variant::fromDouble(1), 0xC0);
    pump(200);
    EXPECT_EQ(button->caption(), QStringLiteral("Включено"));
}

TEST_F(DesignToWorkTest, AWriteRuleFromThePaneWritesOnClickAndItsDeletionClearsThePane)
{
    TzovOpcApplication *app = makeApplication();
    app->Load();
    QPointer<TfrmOpcDesign> editor = openEditor(app);
    // No press imitation for the button.
    testenv::recorder().pushAnswer(Answer::No);
    auto rule = static_cast<TzovOpcWriteRule *>(addOnlyRule(editor, QStringLiteral("$zovLeftClick"), 1));
    ASSERT_NE(rule, nullptr);
    TzovOpcObj *entry = editor->GetSelectedOpcObj(true);

    TfrmRulesW *pane = editor->frmRulesW;
    ASSERT_EQ(pane->CurRule(), rule);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(editor->frmRulesA->isVisible());
    editor->beOpcName->setText(QStringLiteral("Plant"));
    pane->beSourceValue->setText(QStringLiteral("1"));
    pane->beReceiveValue->setText(QStringLiteral("Cmd"));
    EXPECT_EQ(rule->ReceiveValue(), QStringLiteral("Cmd"));
    EXPECT_EQ(editor->tlRules->topLevelItem(0)->text(0), QStringLiteral("Cmd"));
    save(editor, app);

    // Deleting the rule the pane shows clears the pane first: later edits of its fields
    // reach no rule.
    testenv::recorder().pushAnswer(Answer::Yes);
    testenv::recorder().pushAnswer(Answer::No);
    editor->SelectRule(rule);
    editor->aDeleteRule->trigger();
    EXPECT_EQ(entry->ListRules()->Count(), 0);
    EXPECT_EQ(pane->CurRule(), nullptr);
    EXPECT_FALSE(pane->isVisible());
    pane->beReceiveValue->setText(QStringLiteral("Other"));
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 0);
    // The deletion is not saved: the file keeps the rule.
    delete editor.data();
    freeOpcApplication();

    app = startWork();
    device->resetCallCounts();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    pump();
    opcda::ItemValue value;
    device->readValue(QStringLiteral("Plant\\Cmd"), value);
    EXPECT_EQ(value.value.toInt64(), 1);
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 1);
}

TEST_F(DesignToWorkTest, PanesLetGoOfTheWindowThatIsNoLongerDesigned)
{
    TzovOpcApplication *app = makeApplication();
    app->Load();
    QPointer<TfrmOpcDesign> editor = openEditor(app);
    ASSERT_NE(addOnlyRule(editor, QStringLiteral("Caption"), 0), nullptr);
    ASSERT_NE(editor->frmRulesA->CurRule(), nullptr);

    // Another window, its binding file name cancelled: nothing of the first one stays shown.
    TOtherForm other;
    other.setName(QStringLiteral("Other"));
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    editor->SetRulesForm(&other, QString(), {}, QString(), nullptr);
    EXPECT_EQ(editor->RulesForm(), &other);
    EXPECT_EQ(editor->frmRulesA->CurRule(), nullptr);
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 0);
    ASSERT_GT(editor->tlComponents->model()->rowCount(), 0);
    EXPECT_EQ(TzovOpcListObjsFormDataSource::GetObjFromNode(editor->tlComponents->model()->index(0, 0)),
              static_cast<QObject *>(&other));

    // The designed window goes away while a rule of it is shown.
    form = std::make_unique<TForm>();
    form->setName(QStringLiteral("E2eForm"));
    button = new TButton(form.get());
    button->setName(QStringLiteral("Btn1"));
    button->setParentControl(form.get());
    editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Btn1")));
    ASSERT_NE(editor->frmRulesA->CurRule(), nullptr);
    form.reset();
    EXPECT_EQ(editor->RulesForm(), nullptr);
    EXPECT_EQ(editor->frmRulesA->CurRule(), nullptr);
    EXPECT_FALSE(editor->frmRulesA->isVisible());
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 0);
    delete editor.data();
}

TEST_F(DesignToWorkTest, StoredRulesOfAnSvgFileShowWithoutBeingAskedForFirst)
{
    // Config mode registers no SVG binding: the editor finds the stored one by itself.
    ASSERT_TRUE(
        QFile::copy(designertest::dataDir() + QStringLiteral("/window.svg"), dir + QStringLiteral("/window.svg")));
    QFile binding(dir + QStringLiteral("/window.xml"));
    ASSERT_TRUE(binding.open(QIODevice::WriteOnly));
    binding.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget LastSelObjName=\"\">\n"
        "  <ListOpcObjs NameObj=\"rect1\" OpcName=\"Plant\" VisNoCon=\"true\" VisAsParent=\"true\">\n"
        "    <ListSetRules OpcName=\"Current\" IsAsString=\"false\" IsBlink=\"false\">\n"
        "      <ListSetStates IsCheckQuality=\"false\" Value=\"\" Conditions=\"$OPC_REMAINING_STATE\" Flags=\"0\">\n"
        "        <ListSetProp Name=\"Visible\" Value=\"True\" NameType=\"\" TypeKind=\"3\" PossibleValues=\"\" "
        "IsPass=\"false\"/>\n"
        "      </ListSetStates>\n    </ListSetRules>\n  </ListOpcObjs>\n</OpcWidget>\n");
    binding.close();
    auto svg = new TzovSvgPanel(form.get());
    svg->setObjectName(QStringLiteral("Svg1"));
    svg->setParentControl(form.get());
    svg->SetFilePath(dir);
    svg->LoadFromFile(QStringLiteral("window.svg"), false, true);

    TzovOpcApplication *app = makeApplication();
    app->Load();
    ASSERT_EQ(app->ListSvgWidgets()->Count(), 0);
    QPointer<TfrmOpcDesign> editor = openEditor(app);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:rect1")));
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Plant"));
    ASSERT_EQ(editor->tlRules->topLevelItemCount(), 1);
    EXPECT_EQ(editor->tlRules->topLevelItem(0)->text(0), QStringLiteral("Current"));
    EXPECT_NE(editor->frmRulesA->CurRule(), nullptr);
    delete editor.data();
}

#include "DesignToWorkTest.moc"
