// The two roads through a bound window on the simulated server: a value that reaches a
// component and SVG elements (colour, blink, rotation), and a click that reaches an item or
// a window command.

#include "LiveFixture.h"

#include "opccore/client/zovOpcCommonHelpers.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/VariantText.h"
#include "platform/svgengine/SvgView.h"

#include <QTest>

using namespace livetest;

namespace {

QString engineColour(TColor colour)
{
    return QString::number(qint32(TzovSvg::ColorToQColor(colour)));
}

} // namespace

class EndToEndTest : public LiveTest {};

TEST_F(EndToEndTest, ValueRecoloursSvgElementAndSetsCaption)
{
    setItem("Plant\\Breaker", classlib::Variant::fromInt(1));
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("breaker1")), engineColour(classlib::clRed));
    setItem("Plant\\Breaker", classlib::Variant::fromInt(0));
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("breaker1")), engineColour(classlib::clGray));

    setItem("Plant\\Current", classlib::Variant::fromDouble(7.25));
    EXPECT_EQ(button->caption(), classlib::varToStr(classlib::Variant::fromDouble(7.25)));
}

// A live SVG object writes through its own panel, with no SVG access registered; a write its
// panel refuses (an element the picture lacks) is logged.
TEST_F(EndToEndTest, SvgObjectWritesThroughItsPanelAndLogsARefusedWrite)
{
    classlib::services().set<TzovOpcSvgAccess>(nullptr);
    setItem("Plant\\Breaker", classlib::Variant::fromInt(1));
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("breaker1")), engineColour(classlib::clRed));

    TzovOpcRunSvgWidget *widget = app->GetRunSvgWidgetOverSvgPanel(panel);
    ASSERT_TRUE(widget);
    TzovOpcRunSvgObj absent(widget, nullptr, QStringLiteral("absent"));
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && qstrcmp(context.category, "ulv.live") == 0)
                warnings << text;
        });
    QString brushColor;
    for (const TzovSvgPropertyBase &row : TzovSvg::ListSvgProps())
        if (row.typeProperty == tpBrushColor)
            brushColor = row.name;
    absent.SetPropValue(brushColor, QString::number(classlib::clRed), false, false);
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).contains(QStringLiteral("absent"))) << warnings.at(0).toStdString();
    EXPECT_TRUE(warnings.at(0).contains(brushColor)) << warnings.at(0).toStdString();
}

// Write rules copy SVG properties into other things: colours in the class library's terms,
// the cursor as the panel's cursor name, the hint empty.
TEST_F(EndToEndTest, SvgElementPropertiesReadInTheBindingsTerms)
{
    auto name = [](TzovSvgTypeProperty kind) {
        for (const TzovSvgPropertyBase &row : TzovSvg::ListSvgProps())
            if (row.typeProperty == kind)
                return row.name;
        return QString();
    };
    setItem("Plant\\Breaker", classlib::Variant::fromInt(1));
    panel->setCursorValue(-21); // crHandPoint
    const struct {
        TzovSvgTypeProperty kind;
        QVariant expected;
    } rows[] = {
        {tpBrushColor, int(classlib::clRed)},
        {tpCursor, QStringLiteral("crHandPoint")},
        {tpHint, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(name(row.kind).toStdString());
        bool ok = false;
        const QVariant value = GetSvgObjPropValue(panel, name(row.kind), QStringLiteral("breaker1"), ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(value.toString(), row.expected.toString());
    }
}

TEST_F(EndToEndTest, BlinkFollowsSharedPhaseOnManualClock)
{
    const QString red = engineColour(classlib::clRed);
    const QString gray = engineColour(classlib::clGray);
    setItem("Plant\\Breaker", classlib::Variant::fromInt(1));
    // The element and its two use copies blink, in one group.
    ASSERT_EQ(app->AnimateTimer()->GetCountEvents(), 3u);
    ASSERT_EQ(app->AnimateTimer()->Count(), 1);
    // A new group is due at the next tick with the off phase (400 ms), then on for 200 ms.
    QStringList seen;
    for (int i = 0; i < 10; ++i) {
        tick();
        seen << (svgProp(tpBrushColor, QStringLiteral("breaker1")) == red ? QStringLiteral("R") : QStringLiteral("g"));
    }
    EXPECT_EQ(seen.join(QString()), QStringLiteral("ggggRRgggg")) << qPrintable(seen.join(QString()));

    setItem("Plant\\Breaker", classlib::Variant::fromInt(0));
    EXPECT_EQ(app->AnimateTimer()->GetCountEvents(), 0u);
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("breaker1")), gray);
}

TEST_F(EndToEndTest, RotationTurnsAndResets)
{
    setItem("Plant\\Breaker", classlib::Variant::fromInt(2));
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(svgProp(tpRotateAngle, QStringLiteral("fan")).toDouble(), 40.0);
    // The same state again restarts from "0.0".
    setItem("Plant\\Breaker", classlib::Variant::fromInt(3));
    setItem("Plant\\Breaker", classlib::Variant::fromInt(2));
    tick();
    EXPECT_EQ(svgProp(tpRotateAngle, QStringLiteral("fan")).toDouble(), 20.0);
    // Speed none stops it at 0.
    setItem("Plant\\Breaker", classlib::Variant::fromInt(0));
    EXPECT_EQ(svgProp(tpRotateAngle, QStringLiteral("fan")).toDouble(), 0.0);
    EXPECT_EQ(app->AnimateTimer()->GetCountEvents(), 0u);
}

TEST_F(EndToEndTest, ClickOnNestedElementWritesOnce)
{
    device->resetCallCounts();
    // The ids as the engine reports them: innermost first; "cell1" has no rules.
    zovSvgClickListNodes(panel->HandleSvgWidget(), QStringLiteral("breaker1\ncell1"), teLeftClick);
    pump();
    EXPECT_EQ(itemValue("Plant\\Cmd"), 1);
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 1);
    // A press is not a click.
    zovSvgClickListNodes(panel->HandleSvgWidget(), QStringLiteral("breaker1"), teLeftDown);
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 1);
}

TEST_F(EndToEndTest, ButtonClickOpensWindowOnce)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(feeder->opened, 1);
    EXPECT_TRUE(feeder->isVisible());
    EXPECT_EQ(app->CurEventComponent(), button);
    EXPECT_EQ(app->CurFullRelativeOpcName(), QStringLiteral("Plant"));
}

TEST_F(EndToEndTest, PressOnOneControlReleaseOnAnotherIsNoClick)
{
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(guard, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(feeder->opened, 0);
    EXPECT_EQ(app->LeftClickControl(), nullptr);
}

TEST_F(EndToEndTest, RefusedWriteShowsOneMatchingMessage)
{
    users->alias = app->DefaultAlias();
    QTest::mouseClick(guard, Qt::LeftButton, {}, QPoint(10, 10));
    const QStringList texts = testenv::recorder().messageTexts();
    ASSERT_EQ(texts.size(), 1) << qPrintable(texts.join(QLatin1Char('|')));
    EXPECT_EQ(texts.first(), QStringLiteral("Действие не выполнено из-за ошибки: Требуется авторизация в системе."));
    EXPECT_EQ(itemValue("Plant\\Guarded"), 0);
}

TEST_F(EndToEndTest, ReloadOfPanelRebindsIt)
{
    panel->setFileName(QStringLiteral("mimic2.svg"));
    pump();
    TzovOpcRunSvgWidget *widget = app->GetRunSvgWidgetOverSvgPanel(panel);
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->OpcSvgWidget()->FullFileName().endsWith(QStringLiteral("mimic2.svg")));
    EXPECT_FALSE(widget->ListRunSvgObjs()->GetRunSvgObjOverId(QStringLiteral("breaker1")));
    // Started at once: the current value is shown, and later values follow.
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("lamp")), engineColour(classlib::clBlue));
    setItem("Plant\\Breaker", classlib::Variant::fromInt(1));
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("lamp")), engineColour(classlib::clLime));
}

TEST_F(EndToEndTest, BoundElementsAreDeclaredToTheViewAsChanging)
{
    ASSERT_TRUE(panel->HandleSvgWidget());
    const QStringList declared = panel->HandleSvgWidget()->changingElements();
    EXPECT_TRUE(declared.contains(QStringLiteral("breaker1")));
    EXPECT_TRUE(declared.contains(QStringLiteral("copy2"))); // a copy bound through its original
    panel->setFileName(QStringLiteral("mimic2.svg"));
    pump();
    EXPECT_TRUE(panel->HandleSvgWidget()->changingElements().contains(QStringLiteral("lamp")));
}

TEST_F(EndToEndTest, BindingNamesWithoutAnElementAreLogged)
{
    // The fixture's picture has every element its binding names.
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("binding")).isEmpty());
    // A binding of the first picture over the second, which has none of its elements.
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("mimic2.svg")), dir + QStringLiteral("/ghost.svg")));
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("mimic.xml")), dir + QStringLiteral("/ghost.xml")));
    panel->setFileName(QStringLiteral("ghost.svg"));
    pump();
    const QStringList logged = testenv::logTexts(QStringLiteral("binding"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0],
              QDir::toNativeSeparators(dir + QStringLiteral("/ghost.svg")) +
                  QStringLiteral(": the binding names elements the picture lacks: breaker1, copy1, copy2, fan"));
}

// Rules write on every change and animations on every tick: what a panel refuses is told
// once per load of its picture, once for the whole panel while the picture is missing (the
// line naming the missing file stays in the message log), else once per element and
// property.
TEST_F(EndToEndTest, RefusedWritesAreToldOncePerLoadOfThePicture)
{
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("mimic.xml")), dir + QStringLiteral("/lost.xml")));
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("mimic2.svg")), dir + QStringLiteral("/ghost.svg")));
    ASSERT_TRUE(QFile::copy(data(QStringLiteral("mimic.xml")), dir + QStringLiteral("/ghost.xml")));
    static QStringList refused;
    refused.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && qstrcmp(context.category, "ulv.live") == 0 &&
                text.contains(QStringLiteral("not written")))
                refused << text;
        });
    auto churn = [this] {
        for (int i = 0; i < 40; ++i) {
            setItem("Plant\\Breaker", classlib::Variant::fromInt(1 + i % 2)); // blinking, then turning
            setItem("Plant\\Current", classlib::Variant::fromDouble(i));
            tick();
            tick();
        }
    };

    panel->setFileName(QStringLiteral("lost.svg"));
    pump();
    ASSERT_TRUE(app->GetRunSvgWidgetOverSvgPanel(panel));
    churn();
    const QStringList lost = refused;
    // The picture lacks elements the binding names: each element and property once.
    refused.clear();
    panel->setFileName(QStringLiteral("ghost.svg"));
    pump();
    churn();
    const QStringList ghost = refused;
    // Missing again: told again.
    refused.clear();
    panel->setFileName(QStringLiteral("lost.svg"));
    pump();
    churn();
    const QStringList lostAgain = refused;
    qInstallMessageHandler(previous);

    ASSERT_EQ(lost.size(), 1) << qPrintable(lost.mid(0, 5).join(QLatin1Char('\n')));
    EXPECT_TRUE(lost.first().contains(QStringLiteral("Panel1"))) << qPrintable(lost.first());
    const QString missing = QStringLiteral("Файл %1 не найден").arg(dir + QStringLiteral("/lost.svg"));
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("svg")).contains(missing))
        << qPrintable(testenv::logTexts(QStringLiteral("svg")).join(QLatin1Char('\n')));

    ASSERT_FALSE(ghost.isEmpty());
    QSet<QString> told;
    for (const QString &line : ghost)
        told.insert(line.section(QStringLiteral(" not written"), 0, 0));
    EXPECT_EQ(told.size(), ghost.size()) << qPrintable(ghost.join(QLatin1Char('\n')));
    EXPECT_TRUE(told.contains(QStringLiteral("SVG property BrushColor of element breaker1 in Panel1")))
        << qPrintable(ghost.join(QLatin1Char('\n')));

    EXPECT_EQ(lostAgain, lost);
}

TEST_F(EndToEndTest, UseChainCarriesNearestRulesFirst)
{
    TzovOpcRunSvgWidget *widget = app->GetRunSvgWidgetOverSvgPanel(panel);
    ASSERT_TRUE(widget);
    TzovOpcRunSvgObj *copy2 = widget->ListRunSvgObjs()->GetRunSvgObjOverId(QStringLiteral("copy2"));
    ASSERT_TRUE(copy2);
    TzovOpcListObjs *objs = widget->OpcSvgWidget()->ListOpcObjs();
    auto ruleOf = [&](const char *name) {
        return objs->GetOpcObjOverNameDynObj(QString::fromLatin1(name))->ListRules()->First();
    };
    ASSERT_EQ(copy2->ListRunRules()->Count(), 4); // copy1, breaker1 (set and write), own
    EXPECT_EQ(copy2->ListRunRules()->Get(0)->Rule(), ruleOf("copy1"));
    EXPECT_EQ(copy2->ListRunRules()->Get(1)->Rule(), ruleOf("breaker1"));
    EXPECT_EQ(copy2->ListRunRules()->Get(3)->Rule(), ruleOf("copy2"));
    // The copy subscribes under its own name, not the copied element's.
    EXPECT_EQ(copy2->OpcName(), QString());
}
