/*
 * Sets up, for each live test, a simulated OPC server under a prog id of its own, a temporary
 * project folder holding the test data and a project file that points at that server, and an OPC
 * application started on that folder with fake users. SetUp keeps a fixed order: clock and panel
 * lists, then server, files, application, the windows from the overridable buildWindows, Start and
 * AddForm. Time moves only by hand. pump advances the manual clock and ticks the server, tick
 * fires one animation step, and setItem writes a server value and then pumps 200 ms. TearDown
 * frees the windows before the application and then unregisters the server.
 */
#pragma once
// A project on a simulated server and a window bound to it: the form "LiveForm" (class
// TLiveForm) with a frame holding a button bound by a dotted path, a panel "Guard" whose two
// write rules the server refuses, and an SVG panel showing "mimic.svg" (nested ids and a use
// chain); a second window "Feeder" that a button's cmd_Open rule opens.

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Controls.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

// The Q_INVOKABLE owner constructor lets QMetaObject::newInstance create this form from its
// meta-object.
class TLiveForm : public TForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TLiveForm(QObject *owner = nullptr) : TForm(owner) {}
};

class TFeederForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(bool cmd_Open READ cmdOpen WRITE setCmdOpen)
public:
    Q_INVOKABLE explicit TFeederForm(QObject *owner = nullptr) : TForm(owner) {}
    // The property always reads false, so only what a rule writes to it has any effect.
    bool cmdOpen() const { return false; }
    void setCmdOpen(bool aValue)
    {
        // Writing true counts one opening and shows the window. Writing false does nothing, so a
        // rule that drops back to false never hides the window.
        if (aValue) {
            ++opened;
            show();
        }
    }
    // The number of true writes received. Tests compare it with how often the cmd_Open rule fired.
    int opened = 0;
};

// The users object as the tests set it.
struct FakeUsers : TzovOpcUsersLink {
    // Holds whatever setUsersAlias last gave it, and does not own it.
    TzovOpcAlias *alias = nullptr;
    bool logged = false;
    int category = 0;
    int dialogs = 0;
    TzovOpcAlias *usersAlias() const override { return alias; }
    void setUsersAlias(TzovOpcAlias *a) override { alias = a; }
    bool Logged() const override { return logged; }
    int CtgID() const override { return category; }
    // The name "oper" exists only while logged is set, so a logoff also clears the reported user
    // name.
    QString UserName() const override { return logged ? QStringLiteral("oper") : QString(); }
    // Only counts calls. No dialog opens, so a test can check that a logon was asked for without
    // blocking.
    void LogonDlg() override { ++dialogs; }
    void Logoff() override { logged = false; }
    // Returned as it stands by LoggedOffByDisconnection. It stays empty until a test sets it.
    QString loggedOff;
    QString LoggedOffByDisconnection() const override { return loggedOff; }
};

namespace livetest {

// Appends "/live/" and the name to the build-time ULV_TEST_DATA folder. For example,
// data("mimic.svg") gives ULV_TEST_DATA + "/live/mimic.svg".
inline QString data(const QString &name)
{
    return QStringLiteral(ULV_TEST_DATA "/live/") + name;
}

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first, so that messages recorded by an earlier test do not count in this one.
        testenv::recorder().clear();
        // The manual clock is installed before the server or the application is created, so every
        // time they read comes from it.
        classlib::services().set<classlib::Clock>(&clock);
        // Each test's services object gets its own panel lists.
        initSvgPanels();
        initOrsanPanels();
        opcda::SimulatorOptions o;
        // The static counter makes the prog ids Test.Live.1, Test.Live.2 and so on across the run,
        // so each test registers and connects to a server of its own.
        o.progId = QStringLiteral("Test.Live.%1").arg(++s_counter);
        o.addressSpaceFile = addressSpace();
        progId = o.progId;
        device = opcda::registerSimulatedServer(o);
        dir = testenv::makeTempDir();
        // QFile::copy will not overwrite, but the folder is freshly made, so every copy lands.
        for (const char *name : {"LiveForm.xml", "mimic.svg", "mimic.xml", "mimic2.svg", "mimic2.xml"})
            QFile::copy(data(QString::fromLatin1(name)), dir + QLatin1Char('/') + QString::fromLatin1(name));
        QFile in(data(QStringLiteral("Ulvenor.xml")));
        in.open(QIODevice::ReadOnly);
        // The project file's %PROGID% placeholder is replaced so that its alias names this test's
        // server.
        QByteArray text = in.readAll().replace("%PROGID%", progId.toUtf8());
        QFile out(dir + QStringLiteral("/Ulvenor.xml"));
        out.open(QIODevice::WriteOnly);
        out.write(text);
        out.close();

        app = createOpcApplication();
        // Animation ticks come from tick() on the manual clock only.
        app->AnimateTimer()->stopWallClockTimer();
        app->setCommandLine({});
        app->setProjectPath(dir + QLatin1Char('/'));
        // The application takes ownership of the fake users. The raw pointer kept in users is
        // valid only until freeOpcApplication in TearDown.
        auto fake = std::make_unique<FakeUsers>();
        users = fake.get();
        app->setAdmin(std::move(fake));
        // The windows are built before Start so that they exist when the project starts. They are
        // handed to the application only afterwards, by AddForm.
        buildWindows();
        app->Start(true);
        // An ASSERT in SetUp ends the test at this point, so no test body runs without a connected
        // default alias.
        ASSERT_TRUE(app->DefaultAlias());
        ASSERT_TRUE(app->DefaultAlias()->Connected());
        app->AddForm(feeder.get());
        app->AddForm(form.get());
        pump();
    }

    void TearDown() override
    {
        // The forms go first, while the application still exists. The frame, button, guard and
        // panel are owned by the form and die with it, so their raw pointers dangle after this
        // line.
        form.reset();
        feeder.reset();
        freeOpcApplication();
        // Delivers whatever the freeing queued, before the server it talked to is unregistered.
        pump();
        opcda::ServerRegistry::instance().unregisterClass(progId);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    // The server's address space; empty: only "updateRate".
    virtual QString addressSpace() const { return data(QStringLiteral("live-space.xml")); }

    // The child controls are created with the form, or with the frame, as owner. The fixture keeps
    // only raw pointers to them, and the form's unique_ptr holds the whole tree.
    virtual void buildWindows()
    {
        form = std::make_unique<TLiveForm>();
        form->setName(QStringLiteral("LiveForm"));
        form->resize(400, 300);
        frame = new TFrame(form.get());
        frame->setName(QStringLiteral("Frame1"));
        frame->setParentControl(form.get());
        frame->setBounds(0, 0, 200, 60);
        button = new TButton(frame);
        button->setName(QStringLiteral("Btn"));
        button->setParentControl(frame);
        button->setBounds(5, 5, 80, 30);
        guard = new TPanel(form.get());
        guard->setName(QStringLiteral("Guard"));
        guard->setParentControl(form.get());
        guard->setBounds(0, 60, 100, 40);
        panel = new TzovSvgPanel(form.get());
        panel->setName(QStringLiteral("Panel1"));
        panel->setParentControl(form.get());
        panel->setBounds(0, 100, 200, 100);
        panel->SetFilePath(dir);
        panel->setFileName(QStringLiteral("mimic.svg"));
        form->show();
        feeder = std::make_unique<TFeederForm>();
        feeder->setName(QStringLiteral("Feeder"));
        pump();
    }

    // Moves the clock, lets the server report, and delivers what it queued.
    void pump(qint64 ms = 0)
    {
        // ms is added once, before the rounds, so pump(200) moves the clock by 200 ms in all.
        // Three rounds of a server tick followed by event processing let a change reported on one
        // tick reach the bindings through the events it queues.
        clock.advance(ms);
        for (int i = 0; i < 3; ++i) {
            device->tick();
            QCoreApplication::processEvents();
        }
    }
    void setItem(const char *item, const classlib::Variant &value, quint16 quality = 0xC0)
    {
        // The quality defaults to 0xC0 unless a test passes another one.
        device->setValue(QString::fromLatin1(item), value, quality);
        pump(200);
    }
    // One animation tick 100 ms later.
    void tick()
    {
        clock.advance(100);
        // The wall-clock timer was stopped in SetUp, so calling Timer directly is the only way an
        // animation step runs.
        app->AnimateTimer()->Timer();
    }
    QString svgProp(TzovSvgTypeProperty kind, const QString &id)
    {
        // The ok flag is thrown away. A test sees only the returned string.
        bool ok = false;
        return panel->GetSvgProperty(kind, id, ok);
    }
    int itemValue(const char *item)
    {
        opcda::ItemValue v;
        device->readValue(QString::fromLatin1(item), v);
        // The value is read as a 64-bit integer and cut to int.
        return int(v.value.toInt64());
    }

    // The clock starts at 5'000'000'000 rather than at zero.
    classlib::ManualClock clock{5'000'000'000LL};
    std::shared_ptr<opcda::SimDevice> device;
    QString progId;
    QString dir;
    TzovOpcApplication *app = nullptr;
    FakeUsers *users = nullptr;
    std::unique_ptr<TLiveForm> form;
    std::unique_ptr<TFeederForm> feeder;
    TFrame *frame = nullptr;
    TButton *button = nullptr;
    TPanel *guard = nullptr;
    TzovSvgPanel *panel = nullptr;
    // Shared by every LiveTest in the process and never reset, so prog ids are not repeated within
    // one run.
    static inline int s_counter = 0;
};

} // namespace livetest
