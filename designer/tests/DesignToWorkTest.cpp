// The road of a binding edit: a window without a binding is designed, a component gets a set
// rule through the property picker and its OPC names, the editor saves; Work mode then loads
// the saved files and animates the component from the simulated server.

#include "DesignerFixture.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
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
#include <QTimer>
#include <QTreeView>

using namespace designertest;

namespace {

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

    QPointer<TfrmOpcDesign> editor = designer::createOpcDesignForm();
    designer::setOpcDesignForm(editor);
    editor->setOpcApplication(app);
    editor->SimplifiedModeChanged(nullptr);
    // The window has no binding: its file name is asked for.
    onNextModal([](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("edit"))->setText(QStringLiteral("E2eForm"));
        static_cast<QDialog *>(w)->accept();
    });
    editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
    ASSERT_NE(editor->OpcVclWidget(), nullptr);
    editor->cbEasyMode->setChecked(false);
    editor->SimplifiedModeChanged(editor->cbEasyMode);
    editor->setCheckSave(true);

    // Select the button, add a set rule on its caption through the picker.
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Btn1")));
    onNextModal([](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        TzovOpcPropertiesDataSource *ds = picker->propertiesDataSource();
        for (int i = 0; i < ds->ObjectProperties().Count(); ++i)
            if (ds->ObjectProperties().Get(i)->FullName() == QStringLiteral("Caption"))
                picker->tlPublicProperties->selectionModel()->select(ds->indexOfNode(ds->ObjectProperties().Get(i)),
                                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        picker->UpdateStatus();
        picker->accept();
    });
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
