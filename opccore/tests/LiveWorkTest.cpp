// What a value change costs the live bindings, counted: the rules evaluated and the elements
// drawn follow the items that changed, not the items the window binds.

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Controls.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds the growth of both counters over the five rounds only, not their totals.
struct Work {
    quint64 evaluations = 0;
    int sprites = 0;
};

// A window whose mimic binds `bound` elements, each to an item of its own (grey at 0, green
// otherwise); three items change in each of five rounds, fifteen items in all.
Work changeThreeOf(int bound)
{
    // This clock lives on the stack, so it must be removed from the services again before the
    // function returns, as happens at the end.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    const QString dir = testenv::makeTempDir();
    QByteArray space = "<?xml version=\"1.0\"?><addressSpace decimal=\"point\">"
                       "<item name=\"updateRate\" type=\"I4\" access=\"r\" value=\"10\"/><branch name=\"P\">";
    QByteArray svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\">";
    QByteArray binding = "<?xml version=\"1.0\"?><OpcWidget LastSelObjName=\"\">";
    // Rectangles are laid out 40 to a row. For example, i = 41 gives x = (41 % 40) * 20 = 20 and y
    // = (41 / 40) * 15 = 15.
    for (int i = 0; i < bound; ++i) {
        const QByteArray n = QByteArray::number(i);
        svg += "<rect id=\"e" + n + "\" x=\"" + QByteArray::number((i % 40) * 20) + "\" y=\"" +
               QByteArray::number((i / 40) * 15) + "\" width=\"16\" height=\"12\" fill=\"#808080\"/>";
        space += "<item name=\"V" + n + "\" type=\"I4\" value=\"0\"/>";
        // Each element e<i> gets one rule on its own item P\V<i>. The first state matches the
        // value 0, and the second, whose Value is empty, gives the other colour.
        binding += "<ListOpcObjs NameObj=\"e" + n +
                   "\" OpcName=\"\" VisNoCon=\"true\" VisAsParent=\"true\">"
                   "<ListSetRules OpcName=\"P\\V" +
                   n +
                   "\" IsAsString=\"false\" IsBlink=\"false\">"
                   "<ListSetStates IsCheckQuality=\"false\" Value=\"0\" Conditions=\"=\" Flags=\"0\">"
                   "<ListSetProp Name=\"BrushColor\" Value=\"clGray\" NameType=\"\" TypeKind=\"1\" PossibleValues=\"\" "
                   "IsPass=\"false\"/></ListSetStates>"
                   "<ListSetStates IsCheckQuality=\"false\" Value=\"\" Conditions=\"=\" Flags=\"0\">"
                   "<ListSetProp Name=\"BrushColor\" Value=\"clLime\" NameType=\"\" TypeKind=\"1\" PossibleValues=\"\" "
                   "IsPass=\"false\"/></ListSetStates>"
                   "</ListSetRules></ListOpcObjs>";
    }
    space += "</branch></addressSpace>";
    svg += "</svg>";
    binding += "</OpcWidget>";
    testenv::writeBytes(dir + QStringLiteral("/space.xml"), space);
    testenv::writeBytes(dir + QStringLiteral("/work.svg"), svg);
    testenv::writeBytes(dir + QStringLiteral("/work.xml"), binding);
    // The prog id depends on bound, for example Test.LiveWork.40 and Test.LiveWork.800, so the two
    // runs register different servers.
    const QString progId = QStringLiteral("Test.LiveWork.%1").arg(bound);
    // The alias sim is the default and connects automatically, so Start alone connects to the
    // server just registered.
    testenv::writeBytes(dir + QStringLiteral("/Ulvenor.xml"),
                        "<?xml version=\"1.0\"?><OpcApplication Version=\"1\" DefaultAliasName=\"sim\">"
                        "<ListOpcAliases Name=\"sim\" OpcServerName=\"" +
                            progId.toUtf8() +
                            "\" HostName=\"\" Separator=\"\\\" IsAllowWrite=\"true\" IsAutoConnect=\"true\" "
                            "IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" IsAutoBrowseConnect=\"true\" "
                            "UseBridge=\"false\" BridgePort=\"2700\"/></OpcApplication>");
    opcda::SimulatorOptions o;
    o.progId = progId;
    o.addressSpaceFile = dir + QStringLiteral("/space.xml");
    auto device = opcda::registerSimulatedServer(o);

    // The panel lists are set up for this run and torn down after it, by the two finalize calls.
    initSvgPanels();
    initOrsanPanels();
    TzovOpcApplication *app = createOpcApplication();
    app->AnimateTimer()->stopWallClockTimer();
    app->setCommandLine({});
    app->setProjectPath(dir + QLatin1Char('/'));
    auto form = std::make_unique<TForm>();
    form->setName(QStringLiteral("WorkForm"));
    form->resize(800, 600);
    auto *panel = new TzovSvgPanel(form.get());
    panel->setParentControl(form.get());
    panel->setBounds(0, 0, 800, 600);
    panel->SetFilePath(dir);
    panel->setFileName(QStringLiteral("work.svg"));
    app->Start(true);
    app->AddForm(form.get());
    // Each call moves the clock by 3 × 20 = 60 ms and gives the server three chances to report.
    auto pump = [&] {
        for (int i = 0; i < 3; ++i) {
            clock.advance(20);
            device->tick();
            QCoreApplication::processEvents();
        }
    };
    pump();
    svgengine::SvgView *view = panel->HandleSvgWidget();
    EXPECT_NE(view, nullptr);
    // The sum of the three render counters is taken as the number of elements drawn. It is zero
    // when there is no view.
    auto sprites = [view] {
        return view ? view->renderer().librsvgUnitRenderCount() + view->renderer().textPathRenderCount() +
                          view->renderer().shapePathRenderCount()
                    : 0;
    };
    // The first frame is drawn before the baseline is taken, so the initial drawing of every
    // element is not counted as work.
    if (view)
        view->renderFrame();
    // Before any change, there is exactly one evaluation per bound element: 40 or 800.
    EXPECT_EQ(app->setRuleEvaluations(), quint64(bound)) << "every bound element's first value";
    const Work before{app->setRuleEvaluations(), sprites()};
    for (int round = 1; round <= 5; ++round) {
        // Round r writes r*100+k to items 3r to 3r+2. Round 1 sets V3, V4 and V5 to 100, 101 and
        // 102, and round 5 sets V15, V16 and V17. That makes fifteen distinct items, each moved
        // from 0 to a nonzero value once, and all of them exist even when bound is 40.
        for (int k = 0; k < 3; ++k)
            device->setValue(QStringLiteral("P\\V%1").arg(round * 3 + k), classlib::Variant::fromInt(round * 100 + k));
        pump();
        if (view)
            view->renderFrame();
    }
    const Work work{app->setRuleEvaluations() - before.evaluations, sprites() - before.sprites};
    // The form goes before the application, and the clock is removed from the services last,
    // before the local clock goes out of scope.
    form.reset();
    freeOpcApplication();
    finalizeOrsanPanels();
    finalizeSvgPanels();
    QCoreApplication::processEvents();
    opcda::ServerRegistry::instance().unregisterClass(progId);
    classlib::services().set<classlib::Clock>(nullptr);
    return work;
}

} // namespace

TEST(LiveWork, AValueChangeEvaluatesAndDrawsOnlyWhatItBinds)
{
    // The counts must be the same at 40 and at 800 bound elements. That holds only if the work
    // grows with the changed items and not with the window's size.
    for (int bound : {40, 800}) {
        SCOPED_TRACE(bound);
        const Work w = changeThreeOf(bound);
        EXPECT_EQ(w.evaluations, 15u); // three items in each of five rounds
        EXPECT_EQ(w.sprites, 15);      // each changed element turns from grey to green once
    }
}
