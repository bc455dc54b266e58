// The operator's road with safety posters, in process on a copy of the demo bound to a
// simulated server: "Плакаты", a click on Q1 and "Не включать! Работают люди" with a
// comment; the poster is drawn and kept on the server, where another workstation reads it;
// a click on Q1 in normal mode asks nothing, writes nothing and shows the refusal; removing
// it needs a logged-on user; a workstation started afresh shows the server's posters.

#include "WorkModeFixture.h"

#include "shell/ControlForm.h"
#include "shell/ControlPanel.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/Posters.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using svgengine::posters::readItem;

namespace {

const QString kProgId = QStringLiteral("Test.PostersRoad.1");
const QString kPosters = QStringLiteral("Северная\\Q1\\Плакаты");
const QString kCommand = QStringLiteral("Северная\\Q1\\Команда");
const QString kPosition = QStringLiteral("Северная\\Q1\\Положение");

class PostersRoad : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"), [this](QDialog *dialog) {
            dialogs << dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        if (HasFatalFailure())
            return;
        for (TFormSvg *w : host->loadedWindows())
            if (auto *p = w->findChild<TzovSvgPanel *>(); p && !panel)
                panel = p;
        ASSERT_NE(panel, nullptr);
        view = panel->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        view->resize(1600, 900);
        pump(3);
        view->renderFrame();
    }

    QPoint centreOf(const QString &id)
    {
        const pugi::xml_node n = view->document().findById(id);
        EXPECT_TRUE(n) << id.toStdString();
        return view->rootToWidget().mapRect(view->document().boundingBox(n)).center().toPoint();
    }
    QString serverText(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return v.value.string();
    }
    int serverInt(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return int(v.value.toInt64());
    }
    void logOn(const QString &user, const QString &password)
    {
        TzovOpcUser *record = opcAdmin()->UserByName(user);
        ASSERT_NE(record, nullptr);
        record->Logon(password);
        pump(2);
    }

    QString dir;
    TzovSvgPanel *panel = nullptr;
    svgengine::SvgView *view = nullptr;
    QStringList dialogs;
};

} // namespace

TEST_F(PostersRoad, APosterPlacedOnQ1BlocksSwitchingItOnEverywhereUntilRemoved)
{
    auto &ui = testenv::recorder();
    // The breaker is off: the click target on Q1 switches it on.
    ASSERT_EQ(device->setValue(kCommand, classlib::Variant::fromInt(0)), opcda::S_OK);
    pump(2);
    ASSERT_EQ(serverInt(kPosition), 0);
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    // Work mode hands every poster event to the application object's operational log.
    EXPECT_TRUE(bool(svgengine::SvgEngine::instance().host().posterEvent));

    // "Плакаты", chosen from the tools, puts the scheme in poster mode and closes the tools;
    // a click there fires no rule.
    TControl_Frame *frame = FormControl2->ControlFrame;
    frame->btnConfig->click();
    ASSERT_TRUE(frame->OptionsPanel->isVisibleProperty());
    frame->BtnPlacard->click();
    EXPECT_FALSE(frame->OptionsPanel->isVisibleProperty());
    ASSERT_TRUE(view->postersMode());
    const svgengine::PosterLayer::Target q1 = view->posterLayer().targetAt(centreOf(QStringLiteral("Q1_cmd1")));
    EXPECT_EQ(q1.item, QStringLiteral("Северная\\Q1"));
    ui.pushText(QStringLiteral("ремонт привода, бригада 3"));
    ASSERT_TRUE(view->posterLayer().placePoster(q1, QStringLiteral("no-switch-people")))
        << ui.messageTexts().join(u'|').toStdString();
    FormControl2->ControlFrame->BtnPlacardClick();
    EXPECT_FALSE(view->postersMode());

    // Drawn on the mimic and kept on the server, where every workstation reads it.
    ASSERT_EQ(view->posterLayer().layout().size(), 1);
    const auto onServer = readItem(serverText(kPosters));
    ASSERT_TRUE(onServer.known);
    ASSERT_EQ(onServer.posters.size(), 1);
    EXPECT_EQ(onServer.posters.first().user, QStringLiteral("operator"));
    svgengine::PosterBook otherWorkstation;
    int tag = 0;
    otherWorkstation.setWatched(&tag, {QStringLiteral("Северная\\Q1")}, true, {});
    EXPECT_EQ(otherWorkstation.state(QStringLiteral("Северная\\Q1")).posters, onServer.posters);

    // Normal mode: a click on Q1 asks nothing, writes nothing and names the poster.
    ui.clear();
    const int writesBefore = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(QStringLiteral("Q1_cmd1")));
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.records().size(), 1) << ui.messageTexts().join(u'|').toStdString();
    EXPECT_TRUE(ui.records().first().text.startsWith(
        QStringLiteral("Команда заблокирована плакатом \"Не включать! Работают люди\"")));
    EXPECT_TRUE(ui.records().first().text.contains(QStringLiteral("бригада 3")));
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), writesBefore);
    EXPECT_EQ(serverInt(kCommand), 0);
    // Every other write path to the breaker meets the same interlock.
    EXPECT_FALSE(opcda::succeeded(
        gOpcApplication->DefaultAlias()->WriteToTag(kCommand, classlib::Variant::fromInt(1), false, 0)));
    EXPECT_EQ(serverInt(kCommand), 0);
    // The refusal's line names who tried and when, on one line.
    QStringList refusals = testenv::logTexts(QStringLiteral("posters")).filter(QStringLiteral("отклонена"));
    ASSERT_FALSE(refusals.isEmpty());
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("пользователь operator")));
    EXPECT_FALSE(refusals.first().contains(QLatin1Char('\n')));
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("бригада 3")));

    // A workstation started afresh shows the server's posters at once.
    svgengine::PosterBook restarted;
    restarted.setWatched(&tag, {QStringLiteral("Северная\\Q1")}, true, {});
    EXPECT_TRUE(restarted.checkWrite(kCommand, QStringLiteral("1")).refused);

    // Removing, from poster mode again, needs a logged-on user: refused without, done with one.
    opcAdmin()->Logoff();
    pump(2);
    ui.clear();
    const svgengine::posters::Poster placed = onServer.posters.first();
    frame->BtnPlacardClick();
    ASSERT_TRUE(view->postersMode());
    const svgengine::PosterLayer::Target again = view->posterLayer().targetAt(centreOf(QStringLiteral("Q1_cmd1")));
    EXPECT_FALSE(view->posterLayer().removePoster(again, &placed));
    EXPECT_TRUE(ui.messageTexts().join(u'|').contains(QStringLiteral("не зарегистрирован")));
    EXPECT_EQ(readItem(serverText(kPosters)).posters.size(), 1);
    logOn(QStringLiteral("admin"), QStringLiteral("admin123"));
    ui.pushAnswer(classlib::Answer::Yes); // "Снять плакат «…» с элемента «…»?"
    EXPECT_TRUE(view->posterLayer().removePoster(again, &placed)) << ui.messageTexts().join(u'|').toStdString();
    EXPECT_TRUE(readItem(serverText(kPosters)).posters.isEmpty());
    frame->BtnPlacardClick();
    EXPECT_FALSE(view->postersMode());
    otherWorkstation.poll();
    EXPECT_TRUE(otherWorkstation.state(QStringLiteral("Северная\\Q1")).posters.isEmpty());
    otherWorkstation.forget(&tag);
    restarted.forget(&tag);

    // Now the click switches the breaker on through the operator's confirmation.
    ui.clear();
    ui.pushAnswer(classlib::Answer::Yes);
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(QStringLiteral("Q1_cmd1")));
    QCoreApplication::processEvents();
    EXPECT_EQ(serverInt(kCommand), 1) << ui.messageTexts().join(u'|').toStdString();
}

namespace {

// The recorder's answers, with a step of the test run while a question is up (as another
// workstation acts while the operator reads it).
class AnswerAfter final : public classlib::UiServices {
public:
    std::function<void(const QString &text)> whileAsked;

    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override
    {
        if (buttons != classlib::Buttons::Ok && whileAsked)
            whileAsked(text);
        return testenv::recorder().message(kind, caption, text, buttons, parent);
    }
    QString openFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent) override
    {
        return testenv::recorder().openFileName(caption, folder, filter, parent);
    }
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent) override
    {
        return testenv::recorder().saveFileName(caption, folder, filter, parent);
    }
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override
    {
        return testenv::recorder().existingDirectory(caption, folder, parent);
    }
    QString textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                      QWidget *parent) override
    {
        return testenv::recorder().textInput(caption, label, text, ok, parent);
    }
};

} // namespace

// The race of two workstations: while this one's "Включить …?" is up, another hangs
// "Не открывать! Работают люди" on Q1, and "Да" comes 0 to 297 ms later. The server reports
// only when the test pumps it, so the subscription's copy of the posters item is held back
// through every run: the interlock must read the item from the server itself after "Да".
TEST_F(PostersRoad, ACommandConfirmedAfterAnotherWorkstationHungABlockingPosterIsRefused)
{
    auto &ui = testenv::recorder();
    ASSERT_EQ(device->setValue(kCommand, classlib::Variant::fromInt(0)), opcda::S_OK);
    pump(2);
    ASSERT_EQ(serverInt(kPosition), 0);
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    const QString none = svgengine::posters::writeItem({});
    svgengine::posters::Poster poster;
    poster.kind = QStringLiteral("no-open-people");
    poster.comment = QStringLiteral("бригада 5 на приводе");
    poster.user = QStringLiteral("dispatcher");
    poster.placed = QDateTime(QDate(2026, 3, 2), QTime(10, 15), Qt::UTC);
    const QString hung = svgengine::posters::writeItem({poster});
    AnswerAfter race;
    classlib::services().set<classlib::UiServices>(&race);
    const std::shared_ptr<void> restore(nullptr, [&](void *) { classlib::services().set<classlib::UiServices>(&ui); });
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(device->setValue(kPosters, classlib::Variant::fromString(none)), opcda::S_OK);
        pump(2);
        svgengine::SvgEngine::instance().posters().poll(); // as its timer does
        ASSERT_FALSE(svgengine::SvgEngine::instance().posters().checkWrite(kCommand, QStringLiteral("1")).refused);
        const int gapMs = run * 3;
        int asked = 0;
        race.whileAsked = [&](const QString &) {
            ++asked;
            // The other workstation's poster lands on the server; the operator reads on.
            ASSERT_EQ(device->setValue(kPosters, classlib::Variant::fromString(hung)), opcda::S_OK);
            clock.advance(gapMs);
            for (int i = 0; i < run % 4; ++i)
                QCoreApplication::processEvents();
        };
        ui.clear();
        ui.pushAnswer(classlib::Answer::Yes); // "Да"
        const int logged = int(testenv::logTexts(QStringLiteral("posters")).filter(QStringLiteral("отклонена")).size());
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(QStringLiteral("Q1_cmd1")));
        QCoreApplication::processEvents();
        race.whileAsked = nullptr;
        ASSERT_EQ(asked, 1) << ui.messageTexts().join(u'|').toStdString();
        EXPECT_EQ(serverInt(kCommand), 0) << "the command went through";
        // Told: the box and the log line (the operational log's row goes with it).
        ASSERT_EQ(ui.records().size(), 2) << ui.messageTexts().join(u'|').toStdString();
        EXPECT_TRUE(ui.records().last().text.startsWith(
            QStringLiteral("Команда заблокирована плакатом \"Не открывать! Работают люди\"")))
            << ui.records().last().text.toStdString();
        EXPECT_EQ(testenv::logTexts(QStringLiteral("posters")).filter(QStringLiteral("отклонена")).size(), logged + 1);
        if (HasFailure())
            break;
    }
}

// Work mode as it starts gives the interlock a read of the server itself: with a project that
// keeps its items cached, the subscribed read answers from the cache a period old, and only
// that read sees a poster another workstation has just hung. Without it every command would
// be refused as on unknown posters; with the cache taken for the server's list, it would pass.
TEST_F(PostersRoad, TheInterlockReadsTheServerItselfWhereTheProjectCachesItsItems)
{
    auto &ui = testenv::recorder();
    ASSERT_EQ(device->setValue(kCommand, classlib::Variant::fromInt(0)), opcda::S_OK);
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    TzovOpcAlias *alias = gOpcApplication->DefaultAlias();
    ASSERT_NE(alias, nullptr);
    alias->setIsCachedTags(true);
    const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    ASSERT_TRUE(bool(h.readFromTagStr));
    // The subscribed read takes the item into the cache, which the server then fills.
    quint16 quality = 0;
    double time = 0;
    qint32 status = 0;
    h.readFromTagStr(kPosters, quality, time, status);
    pump(2);
    const auto copyHoldsNone = [&] {
        const auto copy = svgengine::posters::readItem(h.readFromTagStr(kPosters, quality, time, status));
        return copy.known && copy.posters.isEmpty();
    };
    ASSERT_TRUE(copyHoldsNone());

    // A command with no poster on the server passes, judged on the server's own list.
    ui.clear();
    ASSERT_TRUE(opcda::succeeded(alias->WriteToTag(kCommand, classlib::Variant::fromInt(1), false, 0)))
        << ui.messageTexts().join(u'|').toStdString();
    EXPECT_EQ(serverInt(kCommand), 1);

    // Another workstation hangs a poster; this one's cache has not heard of it.
    svgengine::posters::Poster poster;
    poster.kind = QStringLiteral("no-open-people");
    poster.comment = QStringLiteral("бригада 7");
    poster.user = QStringLiteral("dispatcher");
    poster.placed = QDateTime(QDate(2026, 3, 2), QTime(10, 15), Qt::UTC);
    ASSERT_EQ(device->setValue(kPosters, classlib::Variant::fromString(svgengine::posters::writeItem({poster}))),
              opcda::S_OK);
    ASSERT_TRUE(copyHoldsNone()) << "the cache already knew";
    ui.clear();
    EXPECT_FALSE(opcda::succeeded(alias->WriteToTag(kCommand, classlib::Variant::fromInt(0), false, 0)));
    EXPECT_EQ(serverInt(kCommand), 1) << "the command went through";
    ASSERT_FALSE(ui.records().isEmpty());
    EXPECT_TRUE(ui.records().last().text.startsWith(
        QStringLiteral("Команда заблокирована плакатом \"Не открывать! Работают люди\"")))
        << ui.records().last().text.toStdString();
}

// A command the operator confirms and the server takes goes to the operational log as a
// refused one does: who, which element, what kind of command, the item written.
TEST_F(PostersRoad, ACommandCarriedOutIsHandedToTheOperationalLog)
{
    auto &ui = testenv::recorder();
    ASSERT_EQ(device->setValue(kCommand, classlib::Variant::fromInt(0)), opcda::S_OK);
    pump(2);
    ASSERT_EQ(serverInt(kPosition), 0);
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    using svgengine::posters::PosterEvent;
    svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    ASSERT_TRUE(bool(h.posterEvent));
    const auto workMode = h.posterEvent;
    QList<PosterEvent> events;
    h.posterEvent = [&](const PosterEvent &e) {
        events << e;
        workMode(e);
    };
    const std::shared_ptr<void> restore(nullptr, [&](void *) { h.posterEvent = workMode; });

    ui.clear();
    ui.pushAnswer(classlib::Answer::Yes); // "Да"
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(QStringLiteral("Q1_cmd1")));
    QCoreApplication::processEvents();
    ASSERT_EQ(serverInt(kCommand), 1) << ui.messageTexts().join(u'|').toStdString();
    ASSERT_EQ(events.size(), 1);
    const PosterEvent &e = events.first();
    EXPECT_EQ(e.action, PosterEvent::Carried);
    EXPECT_EQ(e.elementItem, QStringLiteral("Северная\\Q1"));
    EXPECT_EQ(e.item, kCommand);
    EXPECT_EQ(e.what, QStringLiteral("включение"));
    EXPECT_EQ(e.user, QStringLiteral("operator"));

    // Not given (the question answered "Нет"): nothing is logged.
    pump(2);
    ui.clear();
    ui.pushAnswer(classlib::Answer::No);
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(QStringLiteral("Q1_cmd0")));
    QCoreApplication::processEvents();
    EXPECT_EQ(serverInt(kCommand), 1);
    EXPECT_EQ(events.size(), 1);
}
