// Work mode in process as the program wires it (shared units, control form, host with the
// real binding core and users object) on a small project bound to a simulated server: a
// server value reaches the mimic, a click writes through the operator's confirmation, and a
// logon shows in the workstation caption. Time is a manual clock; the server reports when
// the test ticks it.

#include "WorkModeFixture.h"

#include "shell/ControlForm.h"
#include "shell/ControlPanel.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/ShellHelpers.h"
#include "shell/WorkHost.h"
#include "shell/WorkHostCore.h"

#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/ui/zovOpcUserDialogs.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Color.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/svgengine/SvgView.h"
#include "platform/system/Broadcasts.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kProgId = QStringLiteral("Test.WorkLive.1");
const QString kPosition = QStringLiteral("Северная\\Q1\\Положение");
const QString kCommand = QStringLiteral("Северная\\Q1\\Команда");
const QString kCurrent = QStringLiteral("Северная\\L1\\I");
const QString kWindowCaption = QStringLiteral("Главная схема");

QString copyProject(const QString &name)
{
    const QString source = QStringLiteral(ULV_TEST_DATA "/projects/") + name;
    return testenv::copyTree(source, testenv::makeTempDir() + QLatin1Char('/') + name);
}

QString engineColour(TColor colour)
{
    return QString::number(qint32(TzovSvg::ColorToQColor(colour)));
}

// Answers "Да" to a question before a command, after a step of the test run taken while it
// is up (the server lost under it); records every box asked, as "caption: text".
class StepWhileAsked final : public classlib::UiServices {
public:
    std::function<void()> whileAsked;
    QStringList asked;

    classlib::Answer message(classlib::MessageKind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *) override
    {
        asked << caption + QStringLiteral(": ") + text;
        if (buttons != classlib::Buttons::YesNoDefaultNo)
            return classlib::Answer::Ok;
        if (whileAsked)
            std::exchange(whileAsked, {})();
        return classlib::Answer::Yes;
    }
    QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
};

class WorkModeLive : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        dir = copyProject(QStringLiteral("live"));
        // A dialog of the users object would wait for the operator: none is expected, so
        // any that opens is counted and cancelled.
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"), [this](QDialog *dialog) {
            dialogs << dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        if (HasFatalFailure())
            return;
        ASSERT_EQ(host->loadedWindows().size(), 1);
        panel = host->loadedWindows().first()->findChild<TzovSvgPanel *>();
        ASSERT_NE(panel, nullptr);
        pump(3);
        ASSERT_NE(opcAdmin(), nullptr);
        ASSERT_TRUE(opcAdmin()->Connected());
    }

    QString svgProp(TzovSvgTypeProperty kind, const QString &id)
    {
        bool ok = false;
        const QString value = panel->GetSvgProperty(kind, id, ok);
        EXPECT_TRUE(ok) << id.toStdString();
        return value;
    }
    int serverInt(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return int(v.value.toInt64());
    }
    void logOn(const QString &user)
    {
        TzovOpcUser *record = opcAdmin()->UserByName(user);
        ASSERT_NE(record, nullptr) << user.toStdString();
        record->Logon(QStringLiteral("oper123"));
        pump(2);
    }
    // A left click where the operator sees the breaker's click target, through the view's
    // own mouse handling.
    void clickBreaker()
    {
        svgengine::SvgView *view = panel->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        view->renderFrame();
        const QPoint at = view->rootToWidget().map(QPointF(60, 60)).toPoint();
        ASSERT_FALSE(view->hitTest(at).isEmpty()) << "nothing under the breaker";
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    QString dir;
    TzovSvgPanel *panel = nullptr;
    QStringList dialogs;
};

} // namespace

TEST_F(WorkModeLive, ServerValuesReachTheMimic)
{
    // The values the server had at the start are shown once the subscription reports.
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x002B26E8)));
    EXPECT_EQ(svgProp(tpVisible, QStringLiteral("Q1_cmd0")), QStringLiteral("True"));
    EXPECT_EQ(svgProp(tpVisible, QStringLiteral("Q1_cmd1")), QStringLiteral("False"));
    EXPECT_EQ(svgProp(tpTextCaption, QStringLiteral("L1_current")), QStringLiteral("85"));

    // The breaker opens on the server: outline colours, and the other click target.
    ASSERT_EQ(device->setValue(kPosition, classlib::Variant::fromInt(0)), opcda::S_OK);
    pump();
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x001E1E1E)));
    EXPECT_EQ(svgProp(tpPenColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x004AC922)));
    EXPECT_EQ(svgProp(tpVisible, QStringLiteral("Q1_cmd0")), QStringLiteral("False"));
    EXPECT_EQ(svgProp(tpVisible, QStringLiteral("Q1_cmd1")), QStringLiteral("True"));

    // A measurement follows its pattern; a bad quality shows the fallback text.
    ASSERT_EQ(device->setValue(kCurrent, classlib::Variant::fromDouble(102.6)), opcda::S_OK);
    pump();
    EXPECT_EQ(svgProp(tpTextCaption, QStringLiteral("L1_current")), QStringLiteral("103"));
    ASSERT_EQ(device->setQuality(kCurrent, 0x00), opcda::S_OK);
    pump();
    EXPECT_EQ(svgProp(tpTextCaption, QStringLiteral("L1_current")), QStringLiteral("???"));
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x001E1E1E)));
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(u'|').toStdString();
}

TEST_F(WorkModeLive, LogonShowsTheUserInTheCaption)
{
    const QString anonymous = QStringLiteral("ВЕСК: Пользователь не зарегистрирован. ") + kWindowCaption;
    EXPECT_EQ(FormControl2->caption(), anonymous);
    broadcasts.posts.clear();

    logOn(QStringLiteral("operator"));
    ASSERT_TRUE(opcAdmin()->Logged());
    EXPECT_EQ(device->loggedOnUsers(), QStringList{QStringLiteral("operator")});
    EXPECT_EQ(FormControl2->caption(), QStringLiteral("ВЕСК [Оператор]: operator. ") + kWindowCaption);
    EXPECT_TRUE(workModeCore()->userLogged());

    workModeCore()->logoff();
    pump();
    EXPECT_FALSE(opcAdmin()->Logged());
    EXPECT_TRUE(device->loggedOnUsers().isEmpty());
    EXPECT_EQ(FormControl2->caption(), anonymous);
    // Other programs on the bus hear of both.
    EXPECT_EQ(broadcasts.posts, (QList<ulvsystem::RecordingBroadcaster::Post>{{ulvsystem::MsgOnUserLogon, 0, 1},
                                                                              {ulvsystem::MsgOnUserLogon, 0, 0}}));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
}

// A server that goes away: the bound elements go and the operator is logged off, and the
// control panel and the message log say why; once it is back the panel says nothing.
TEST_F(WorkModeLive, ALostServerIsToldOnThePanelAndInTheLog)
{
    QLabel *status = FormControl2->ControlFrame->ServerStatus;
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isHidden());
    logOn(QStringLiteral("operator"));
    ASSERT_TRUE(opcAdmin()->Logged());

    device->requestShutdown(QStringLiteral("обновление"));
    pump();
    EXPECT_FALSE(opcAdmin()->Logged());
    const QString why = QStringLiteral("Нет связи с OPC сервером \"%1\": сервер завершил работу (\"обновление\"). "
                                       "Пользователь \"operator\" выведен из системы")
                            .arg(kProgId);
    EXPECT_FALSE(status->isHidden());
    // Whole in its tooltip; the strip shows as much as it holds.
    EXPECT_EQ(status->toolTip(), why);
    EXPECT_TRUE(status->text() == why || why.startsWith(status->text().chopped(1))) << status->text().toStdString();
    QStringList log;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        log << e.text;
    EXPECT_TRUE(log.contains(why)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Пользователь \"operator\" выведен из системы: нет связи с OPC "
                                            "сервером \"%1\"")
                                 .arg(kProgId)))
        << log.join(u'\n').toStdString();

    EXPECT_EQ(opcAdmin()->LoggedOffByDisconnection(), QStringLiteral("operator"));
    ASSERT_TRUE(workModeCore()->aliases().first()->Connect());
    pump(2);
    EXPECT_TRUE(status->isHidden());
    // A later loss will not name the user again.
    EXPECT_TRUE(opcAdmin()->LoggedOffByDisconnection().isEmpty());
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
}

// A reason longer than the strip holds in a narrow window is drawn smaller, down to a size
// still read from the seat, and past that ends in "…" with the whole text in its tooltip: the
// strip's edge never cuts a line off unmarked.
TEST_F(WorkModeLive, AReasonLongerThanTheStripIsDrawnSmallerOrMarkedCut)
{
    QLabel *status = FormControl2->ControlFrame->ServerStatus;
    ASSERT_NE(status, nullptr);
    FormControl2->show();
    FormControl2->resize(955, FormControl2->height());
    pump();
    const QString padding = QStringLiteral(" замена блока питания шкафа телемеханики, бригада 4, допуск по наряду 17");
    for (const int repeats : {2, 12}) {
        SCOPED_TRACE(repeats);
        if (!opcAdmin()->Connected()) {
            ASSERT_TRUE(workModeCore()->aliases().first()->Connect());
            pump(2);
        }
        device->requestShutdown(QStringLiteral("обновление;") + padding.repeated(repeats));
        pump();
        ASSERT_FALSE(status->isHidden());
        const QString whole = status->toolTip();
        ASSERT_TRUE(whole.contains(padding)) << whole.toStdString();
        status->ensurePolished();
        const QString shown = status->text();
        const QRect need =
            QFontMetrics(status->font()).boundingRect(QRect(0, 0, status->width(), 1 << 20), Qt::TextWordWrap, shown);
        EXPECT_LE(need.height(), status->height()) << shown.toStdString();
        EXPECT_GE(QFontInfo(status->font()).pixelSize(), 9);
        if (shown != whole) {
            ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        if (repeats == 12)
            EXPECT_NE(shown, whole) << "twelve times the reason in one strip";
    }
}

// The server lost while the switching question is up: "Да" gives no command, and the operator
// is told so in a box and the log, never left to take silence for a switching.
TEST_F(WorkModeLive, ACommandConfirmedAfterTheServerWasLostIsToldNotDroppedSilently)
{
    logOn(QStringLiteral("operator"));
    ASSERT_TRUE(opcAdmin()->Logged());
    StepWhileAsked ui;
    ui.whileAsked = [&] {
        device->requestShutdown(QStringLiteral("обновление"));
        pump();
    };
    classlib::services().set<classlib::UiServices>(&ui);
    clickBreaker();
    pump();
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
    ASSERT_EQ(ui.asked.size(), 2) << ui.asked.join(u'|').toStdString();
    EXPECT_EQ(ui.asked.first(), QStringLiteral("Телеуправление: Отключить выключатель Q1?"));
    const QString told = ui.asked.last();
    EXPECT_TRUE(told.startsWith(QStringLiteral("Команда не выполнена: Команда элементу"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("нет связи с OPC сервером"))) << told.toStdString();
    EXPECT_EQ(serverInt(kCommand), 1);
    QStringList log;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        log << e.text;
    EXPECT_TRUE(log.contains(told.mid(told.indexOf(QStringLiteral("Команда элементу")))))
        << log.join(u'\n').toStdString();
}

TEST_F(WorkModeLive, ClickWritesOnlyWhenTheOperatorConfirms)
{
    logOn(QStringLiteral("operator"));
    ASSERT_TRUE(opcAdmin()->Logged());
    testenv::recorder().clear();
    device->resetCallCounts();

    // Declined: the question is asked and nothing reaches the server.
    testenv::recorder().pushAnswer(classlib::Answer::No);
    clickBreaker();
    pump();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    const auto &asked = testenv::recorder().records().first();
    EXPECT_EQ(asked.caption, QStringLiteral("Телеуправление"));
    EXPECT_EQ(asked.text, QStringLiteral("Отключить выключатель Q1?"));
    EXPECT_EQ(asked.buttons, classlib::Buttons::YesNoDefaultNo); // a stray Enter commands nothing
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 0);
    EXPECT_EQ(serverInt(kCommand), 1);
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x002B26E8)));

    // Confirmed: one write of the command; the position follows and the mimic with it.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    clickBreaker();
    pump(2);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Отключить выключатель Q1?")});
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 1);
    EXPECT_EQ(serverInt(kCommand), 0);
    EXPECT_EQ(serverInt(kPosition), 0);
    EXPECT_EQ(svgProp(tpBrushColor, QStringLiteral("Q1_brk")), engineColour(TColor(0x001E1E1E)));
    EXPECT_EQ(svgProp(tpVisible, QStringLiteral("Q1_cmd1")), QStringLiteral("True"));

    // The same spot now holds the closing target.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    clickBreaker();
    pump(2);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Включить выключатель Q1?")});
    EXPECT_EQ(serverInt(kPosition), 1);
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
}

// A user without the command category is told so and not asked; nothing is written.
TEST_F(WorkModeLive, ClickByAUserWithoutRightsWritesNothing)
{
    logOn(QStringLiteral("guest"));
    ASSERT_TRUE(opcAdmin()->Logged());
    testenv::recorder().clear();
    device->resetCallCounts();
    clickBreaker();
    pump();
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("У Вас недостаточно прав для выполнения данного действия.")});
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), 0);
    EXPECT_EQ(serverInt(kCommand), 1);
}
