// The application object: start and stop, the scan of the open-form registry, the restart
// message, counted locks, component lookups by path, and the SVG engine's callbacks.

#include "LiveFixture.h"

#include "opccore/live/zovOpcSvgCallbacks.h"

using namespace livetest;

class ApplicationTest : public LiveTest {};

TEST_F(ApplicationTest, StartTwiceSchedulesOneScanAndConnectsOnce)
{
    const int scan = app->IdTimerCheckScreenForms();
    const int connections = device->connectionCount();
    ASSERT_NE(scan, 0);
    app->Start(true);
    EXPECT_EQ(app->IdTimerCheckScreenForms(), scan);
    EXPECT_EQ(device->connectionCount(), connections);
}

TEST_F(ApplicationTest, ScanBindsFormWithoutBindingFile)
{
    TForm other;
    other.setName(QStringLiteral("Other"));
    EXPECT_FALSE(app->GetOpcRunVclWidgetOverWidget(&other));
    app->CheckScreenForms();
    TzovOpcRunVclWidget *live = app->GetOpcRunVclWidgetOverWidget(&other);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->IsStarted());
    EXPECT_TRUE(live->OpcVclWidget()->FileName().isEmpty());
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
}

TEST_F(ApplicationTest, FreedFormAfterStopIsNotHeard)
{
    app->Stop();
    form.reset(); // must not reach the stopped application object
    EXPECT_FALSE(app->IsStarted());
    EXPECT_EQ(app->ListAliases()->Count(), 0);
}

TEST_F(ApplicationTest, RestartMessageReloadsAndRebinds)
{
    app->postRestart();
    QCoreApplication::processEvents();
    ASSERT_TRUE(app->IsStarted());
    ASSERT_TRUE(app->DefaultAlias() && app->DefaultAlias()->Connected());
    app->CheckScreenForms();
    pump();
    setItem("Plant\\Current", classlib::Variant::fromInt(3));
    EXPECT_EQ(button->caption(), QStringLiteral("3"));
}

TEST_F(ApplicationTest, ScanLocksAreCounted)
{
    app->LockCheckScreenForms();
    app->LockCheckScreenForms();
    EXPECT_EQ(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms();
    EXPECT_EQ(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms();
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms(); // one too many changes nothing
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
}

TEST_F(ApplicationTest, ComponentPathLookup)
{
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(QStringLiteral("Feeder")), feeder.get());
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(QStringLiteral("LiveForm.Btn")), button);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(QStringLiteral("LiveForm.Frame1.Btn")), button);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(QStringLiteral("LiveForm.Nope.Btn")), nullptr);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(QStringLiteral("liveform")), nullptr);
}

TEST_F(ApplicationTest, EngineCallbacksAnswerFromLiveBindings)
{
    svgengine::SvgView *view = panel->HandleSvgWidget();
    EXPECT_EQ(ObtainFullOpcName(view, QStringLiteral("breaker1")), QStringLiteral("Plant\\Breaker\r\nPlant\\Cmd"));
    EXPECT_EQ(ObtainFullOpcName(view, QStringLiteral("cell1")), QString(""));
    EXPECT_FALSE(ObtainFullOpcName(view, QStringLiteral("cell1")).isNull());
    EXPECT_TRUE(ObtainFullOpcName(nullptr, QStringLiteral("breaker1")).isNull());
    EXPECT_EQ(ObtainSvgNamesByFullOpcName(view, QStringLiteral("Plant\\Breaker")),
              QStringLiteral("breaker1/copy1/copy2/fan"));

    quint16 quality = 0;
    double stamp = 0;
    qint32 result = -1;
    EXPECT_EQ(Svg_ReadFromTagInt(QStringLiteral("Plant\\Cmd"), quality, stamp, result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Svg_WriteToTagInt(QStringLiteral("Plant\\Cmd"), 4), 0);
    EXPECT_EQ(itemValue("Plant\\Cmd"), 4);

    EXPECT_EQ(Svg_LoggedUserName(), QString());
    EXPECT_EQ(users->dialogs, 1);
    users->logged = true;
    users->category = 1;
    EXPECT_EQ(Svg_LoginUserResult(), 1);
    EXPECT_EQ(Svg_LoggedUserName(), QStringLiteral("oper"));
    EXPECT_EQ(users->dialogs, 1);
}
