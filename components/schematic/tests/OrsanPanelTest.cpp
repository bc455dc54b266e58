/*
 * Tests for the schematic panel: how it builds binding ids, runs its select and click observers on
 * document clicks, reopens files and hands out subscription ids, and how panels join and leave the
 * panel list of the current services object. PanelListScope gives each test a new panel list and
 * frees it afterwards. OrsanPanelTest also opens the fixture schematic in a shown panel and
 * appends every run of its select and click observers to log, in order. Several tests temporarily
 * change the current folder, the services object or its UiServices, and restore them before they
 * end.
 */
#include "components/schematic/zovOrsan.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"
#include "platform/schematic/Document.h"
#include "platform/schematic/DocumentView.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// ULV_TEST_DATA is a string literal supplied by the build, so the path is joined at compile time.
const QString fixture = QStringLiteral(ULV_TEST_DATA "/panel.xsde");

// Linear scan over every object of the document; gives the first object with the ident, or null
// when none has it.
schematic::Object *byIdent(schematic::Document *doc, const QString &ident)
{
    for (schematic::Object *o : doc->allObjects())
        if (o->ident() == ident)
            return o;
    return nullptr;
}

// Every test starts with a fresh panel list and leaves none behind.
class PanelListScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so that messageTexts() holds only the messages shown during this test.
        testenv::recorder().clear();
        // Must come before any panel is made, because a panel joins only a list that already
        // exists.
        initOrsanPanels();
    }
    // OrsanPanelTest frees its panel before calling this, so that panel leaves a list that still
    // exists.
    void TearDown() override { finalizeOrsanPanels(); }
};

// A panel on the fixture, shown, with every observer run written down in order.
class OrsanPanelTest : public PanelListScope {
protected:
    void SetUp() override
    {
        PanelListScope::SetUp();
        // The panel is created, opened, sized and shown before the observers are added, so the
        // first file load is not logged.
        panel = std::make_unique<TzovOrsanPanel>();
        panel->setFileName(fixture);
        panel->resize(400, 300);
        panel->show();
        // Lets the shown control lay itself out, so the fixed click points in the tests land on
        // the fixture's objects.
        QCoreApplication::processEvents();
        // These two observers are the first in their lists and get id 1; SubscriptionsAreKeptById
        // relies on that when it expects 2 next and removes 1.
        panel->AddSelectObjNotify([this](TzovOrsanPanel *p, const QString &id) {
            EXPECT_EQ(p, panel.get());
            log << QStringLiteral("select ") + id;
        });
        panel->AddClickObjNotify([this](TzovOrsanPanel *p, const QString &id, TzovTypeEvent kind) {
            EXPECT_EQ(p, panel.get());
            log << typeEventName(kind) + QLatin1Char(' ') + id;
        });
    }
    void TearDown() override
    {
        // Destroyed before the list is finalized, so the panel leaves a list that is still alive.
        panel.reset();
        PanelListScope::TearDown();
    }

    // Null when the fixture has no object with that ident; rtidOf dereferences the result without
    // checking it.
    schematic::Object *obj(const QString &ident) { return byIdent(panel->Document(), ident); }
    QString rtidOf(const QString &ident) { return QString::number(obj(ident)->rtid()); }
    QWidget *view() { return panel->Control(); }

    std::unique_ptr<TzovOrsanPanel> panel;
    QStringList log;
};

// Each fixture object is checked through the static GetOrsanId, a TzovOrsanObj wrapper and the
// document index lookup.
TEST_F(OrsanPanelTest, ObjectsAreFoundAndDescribedByBindingId)
{
    struct Case {
        const char *ident;
        QString id;
        QString nameType;
    };
    const Case cases[] = {
        {"Q1", QStringLiteral("ПС_Южная.Q1+выключатель"), QStringLiteral("Выключатель")},
        {"QS1", QStringLiteral("ПС_Южная.QS1+"), QStringLiteral("Разъединитель")},
        // "CIM_ZOV" present but empty still wins over "имя_CIM".
        {"T1", QStringLiteral("+трансформатор"), QString()},
        {"Рамка", QString(), QString()},  // no binding parameters
        {"Пустая", QString(), QString()}, // both present and empty: a lone "+"
    };
    for (const Case &c : cases) {
        const QString ident = QString::fromUtf8(c.ident);
        SCOPED_TRACE(ident.toStdString());
        schematic::Object *o = obj(ident);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(TzovOrsanPanel::GetOrsanId(o), c.id);
        // A wrapper made on the stack for one object; its accessors must agree with the object it
        // holds.
        const TzovOrsanObj wrapped(panel.get(), o);
        EXPECT_EQ(wrapped.IdLink(), c.id);
        EXPECT_EQ(wrapped.RTID(), o->rtid());
        EXPECT_EQ(wrapped.NameType(), c.nameType);
        EXPECT_EQ(wrapped.OrsanPanel(), panel.get());
        // Only non-empty ids are looked up, since the empty id belongs to several objects.
        if (!c.id.isEmpty()) {
            EXPECT_EQ(panel->getOrsanObjOverId(c.id), o);
        }
    }
    // The empty id, a lone "+", a key without its "+" and an unknown key all find nothing.
    for (const QString &none :
         {QString(), QStringLiteral("+"), QStringLiteral("ПС_Южная.Q1"), QStringLiteral("ПС_Южная.Q9+выключатель")})
        EXPECT_EQ(panel->getOrsanObjOverId(none), nullptr) << none.toStdString();
    EXPECT_EQ(TzovOrsanPanel::GetOrsanId(nullptr), QString());
}

// The comments name the fixture object under each point. The expected log shows that a left click
// gives a select entry and then a click entry, that right clicks and double clicks give only a
// click entry, that an object with an empty id is still reported, and that clicks on empty space
// run nothing.
TEST_F(OrsanPanelTest, ClicksRunTheListsInTheirOrder)
{
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(40, 40));   // Q1
    QTest::mouseClick(view(), Qt::RightButton, {}, QPoint(120, 40)); // QS1
    QTest::mouseDClick(view(), Qt::LeftButton, {}, QPoint(200, 40)); // T1
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(120, 120)); // empty id, still reported
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(300, 250)); // nothing there
    QTest::mouseClick(view(), Qt::RightButton, {}, QPoint(300, 250));
    QTest::mouseDClick(view(), Qt::LeftButton, {}, QPoint(300, 250));

    // Select entries carry the run-time id as decimal text and click entries carry the binding id,
    // so the last line ends with a blank before an empty id.
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("select ") + rtidOf(QStringLiteral("Q1")),
                       QStringLiteral("teLeftClick ПС_Южная.Q1+выключатель"),
                       QStringLiteral("teRightClick ПС_Южная.QS1+"),
                       QStringLiteral("teLeftDblClick +трансформатор"),
                       QStringLiteral("select ") + rtidOf(QStringLiteral("Пустая")),
                       QStringLiteral("teLeftClick "),
                   }));
}

// The throwing observer gets id 2 and runs after the fixture's logging one, so the select entry is
// logged first. The exception then ends the click, so no click entry follows, and the recorder
// receives the message.
TEST_F(OrsanPanelTest, AnObserverErrorStopsTheClickAndIsShown)
{
    // The panel catches nothing: the error ends the event at the control, which shows it.
    panel->AddSelectObjNotify(
        [](TzovOrsanPanel *, const QString &) { throw classlib::Exception(QStringLiteral("Сбой наблюдателя")); });
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(log, QStringList{QStringLiteral("select ") + rtidOf(QStringLiteral("Q1"))});
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Сбой наблюдателя")});
}

// DoDocClick is called directly with a hand-built event for Q1. The run-time id is read first,
// because the panel and its document are gone once the observer runs.
TEST_F(OrsanPanelTest, AnObserverMayDestroyThePanelDuringAClick)
{
    const QString clicked = rtidOf(QStringLiteral("Q1"));
    schematic::UiEventInfo info(obj(QStringLiteral("Q1")), QPointF(40, 40), Qt::LeftButton);
    panel->AddSelectObjNotify([this](TzovOrsanPanel *, const QString &) { panel.reset(); });
    // Called as the control calls it; the panel (with its control) goes in the select run.
    TzovOrsanPanel *raw = panel.get();
    // The raw pointer is taken before the call, since panel is reset inside it.
    raw->DoDocClick(raw->Control(), raw->Document(), info);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(log, QStringList{QStringLiteral("select ") + clicked});
    // An empty list shows that the panel left it while it was being destroyed in the middle of the
    // click.
    EXPECT_EQ(orsanPanelList()->Count(), 0);
}

TEST_F(OrsanPanelTest, ANewDocumentRunsTheChangeObservers)
{
    QStringList seen;
    // The first automatic id in the change list is 1, since the fixture subscribes nothing there.
    const int id = panel->AddChangeObjNotify([&](TzovOrsanPanel *p) {
        EXPECT_EQ(p, panel.get());
        seen << p->FileName() << QString::number(p->Document()->pages().count());
    });
    EXPECT_EQ(id, 1);

    // A relative name goes to the control unchanged, FilePath notwithstanding.
    const QString saved = QDir::currentPath();
    // The current folder is switched only for the load and restored right after, so later tests
    // see the original folder.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(ULV_TEST_DATA)));
    panel->setFileName(QStringLiteral("panel.xsde"));
    QDir::setCurrent(saved);
    // The control, FileName and the FileName Qt property all give back the relative name exactly
    // as it was passed in.
    EXPECT_EQ(panel->Control()->fileName(), QStringLiteral("panel.xsde"));
    EXPECT_EQ(panel->FileName(), QStringLiteral("panel.xsde"));
    EXPECT_EQ(panel->property("FileName").toString(), QStringLiteral("panel.xsde"));

    // A file that cannot be opened: an error, and the panel keeps what it had.
    schematic::Document *doc = panel->Document();
    // The failed load runs no change observer, so seen gets no entry for it.
    EXPECT_THROW(panel->setFileName(QStringLiteral(ULV_TEST_DATA "/missing.xsde")), classlib::Exception);
    EXPECT_EQ(panel->Document(), doc);
    EXPECT_EQ(panel->FileName(), QStringLiteral("panel.xsde"));

    // The empty name gives a new empty document, also announced.
    panel->setFileName(QString());
    // Two runs, one per successful load: the relative file with one page, then the empty name with
    // an empty document that has zero pages.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("panel.xsde"), QStringLiteral("1"), QString(), QStringLiteral("0")}));
}

TEST_F(OrsanPanelTest, SubscriptionsAreKeptById)
{
    QStringList calls;
    // Each call makes an observer that records its own name, so the order of the runs can be
    // checked.
    auto change = [&](const char *name) {
        return [&calls, name](TzovOrsanPanel *) { calls << QString::fromUtf8(name); };
    };
    // The call without an id gives the next automatic id, 1 here.
    EXPECT_EQ(panel->AddChangeObjNotify(change("a")), 1);
    panel->AddChangeObjNotify(change("fixed"), -1); // the designer's fixed id
    // Explicit id -1 is already taken, so this observer is dropped and "fixed" stays.
    panel->AddChangeObjNotify(change("again"), -1); // taken: the first stays
    // The earlier explicit id does not change the automatic count, which goes from 1 to 2.
    EXPECT_EQ(panel->AddChangeObjNotify(change("b")), 2);
    panel->RemoveChangeObjNotify(1);
    // Removing an id that was never given does nothing.
    panel->RemoveChangeObjNotify(42);
    panel->setFileName(QString());
    // "a" was removed, "again" was never added, and the rest run in the order they were added.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("fixed"), QStringLiteral("b")}));

    // Select and click ids are counted per list.
    EXPECT_EQ(panel->AddSelectObjNotify([](TzovOrsanPanel *, const QString &) {}), 2);
    EXPECT_EQ(panel->AddClickObjNotify([](TzovOrsanPanel *, const QString &, TzovTypeEvent) {}), 2);
    panel->RemoveSelectObjNotify(1);
    panel->RemoveClickObjNotify(1);
    // With the fixture's observers removed, the logging lambdas no longer run, so a click leaves
    // log empty.
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(OrsanPanelTest, AWrappedObjectOutlivedByItsDocumentReadsAsAbsent)
{
    TzovOrsanObj wrapped(panel.get(), obj(QStringLiteral("Q1")));
    // Reopening the same file replaces every object, so the wrapped object is destroyed and its
    // weak pointer becomes null.
    panel->setFileName(fixture); // the same file anew: new objects
    EXPECT_EQ(wrapped.Intf(), nullptr);
    EXPECT_EQ(wrapped.IdLink(), QString());
    EXPECT_EQ(wrapped.RTID(), 0);
    EXPECT_EQ(wrapped.NameType(), QString());
    // The wrapper also holds the panel weakly, so destroying the panel clears OrsanPanel().
    panel.reset();
    EXPECT_EQ(wrapped.OrsanPanel(), nullptr);
}

// Captures what the open-file dialog was asked for.
class DialogProbe final : public classlib::UiServices {
public:
    // Every message is answered with Ok and not shown.
    classlib::Answer message(classlib::MessageKind, const QString &, const QString &, classlib::Buttons,
                             QWidget *) override
    {
        return classlib::Answer::Ok;
    }
    // Records the caption, start folder and filter it is asked with, and returns answer; answer
    // starts empty, which counts as cancelling.
    QString openFileName(const QString &c, const QString &f, const QString &flt, QWidget *) override
    {
        caption = c;
        folder = f;
        filter = flt;
        return answer;
    }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }

    QString answer, caption, folder, filter;
};

TEST_F(OrsanPanelTest, TheFileDialogSetsTheChosenFile)
{
    DialogProbe probe;
    // probe lives on this test's stack, so the recorder is put back before the test ends.
    classlib::services().set<classlib::UiServices>(&probe);
    int changes = 0;
    panel->AddChangeObjNotify([&](TzovOrsanPanel *) { ++changes; });

    // With answer still empty the dialog counts as cancelled: the result is false and no change
    // observer runs.
    const bool cancelled = panel->ChangeFileNameDialog();
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(probe.caption, QStringLiteral("Выберите файл схемы Орсан"));
    // The start folder is the folder part of the fixture path that the fixture opened, with its
    // trailing separator.
    EXPECT_EQ(probe.folder, QStringLiteral(ULV_TEST_DATA "/"));
    // The filter is orsanFileDialogFilter's translation of the panel's own filter.
    EXPECT_EQ(probe.filter, QStringLiteral("Файлы схем в формате Орсан(*.sde *.xsde);;Все файлы (*)"));

    probe.answer = fixture; // the same file again still counts
    const bool chosen = panel->ChangeFileNameDialog();
    // Restored before the checks, so the probe is no longer installed whichever way they go.
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
    EXPECT_TRUE(chosen);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panel->FileName(), fixture);
}

// Each row gives a file name, a base folder and the expected full name. Names with a drive, a
// share or a leading "/" come back unchanged; the rest are joined to the base with "\" read as "/"
// and "." and ".." folded.
TEST(OrsanFullFileName, ResolvesOnlyNamesWithoutARootOfTheirOwn)
{
    struct Case {
        QString fileName;
        QString filePath;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("/opt/ulv/"), QString()},
        {QStringLiteral("C:\\Схемы\\ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("C:\\Схемы\\ПС.xsde")},
        {QStringLiteral("c:ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("c:ПС.xsde")},
        {QStringLiteral("\\\\server\\share\\ПС.xsde"), QStringLiteral("/opt/ulv/"),
         QStringLiteral("\\\\server\\share\\ПС.xsde")},
        {QStringLiteral("/srv/схемы/ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("/srv/схемы/ПС.xsde")},
        {QStringLiteral("ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("/opt/ulv/ПС.xsde")},
        {QStringLiteral("Схемы\\..\\.\\ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("/opt/ulv/ПС.xsde")},
        {QStringLiteral("..\\общие/ПС.xsde"), QStringLiteral("/opt/ulv/bin/"),
         QStringLiteral("/opt/ulv/общие/ПС.xsde")},
        // A base without its trailing separator, and a rooted name without a drive.
        {QStringLiteral("ПС.xsde"), QStringLiteral("/opt/ulv"), QStringLiteral("/opt/ulv/ПС.xsde")},
        {QStringLiteral("\\ПС.xsde"), QStringLiteral("/opt/ulv/"), QStringLiteral("/opt/ulv/ПС.xsde")},
    };
    // The streamed text names the failing row.
    for (const Case &c : cases)
        EXPECT_EQ(orsanFullFileName(c.fileName, c.filePath), c.expected)
            << c.fileName.toStdString() << " in " << c.filePath.toStdString();

    // Without a base folder a relative name is taken from the current one.
    EXPECT_EQ(orsanFullFileName(QStringLiteral("a/../ПС.xsde"), QString()),
              QDir::current().filePath(QStringLiteral("ПС.xsde")));
}

// A panel made without a file: FilePath is the program folder with a trailing "/", both names are
// empty, and the control is a child of the panel with electrical mode 1.
TEST_F(PanelListScope, APanelStartsInTheProgramFolderWithItsControlSetUp)
{
    TzovOrsanPanel panel;
    EXPECT_EQ(panel.FilePath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_EQ(panel.FileName(), QString());
    EXPECT_EQ(panel.getFullFileName(), QString());
    EXPECT_EQ(panel.Control()->electricModel()->mode(), 1);
    EXPECT_EQ(panel.Control()->parentWidget(), &panel);

    // FilePath points one folder above the test data while the current folder is the test data
    // folder. The full name must use FilePath, so it ends up outside the test data folder.
    panel.setFilePath(QStringLiteral(ULV_TEST_DATA "/../"));
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(ULV_TEST_DATA)));
    panel.setFileName(QStringLiteral("panel.xsde"));
    QDir::setCurrent(saved);
    EXPECT_EQ(panel.getFullFileName(), QDir::cleanPath(QStringLiteral(ULV_TEST_DATA "/../panel.xsde")));
}

TEST_F(PanelListScope, ThePanelListFollowsPanelsAndTellsItsObserver)
{
    using Heard = QList<QPair<TzovOrsanPanel *, TListNotification>>;
    Heard heard;
    int clicksSubscribed = 0;
    // The observer reacts to every panel that joins and every panel that leaves.
    orsanPanelList()->SetNotify([&](TzovOrsanPanel *p, TListNotification action) {
        heard.append({p, action});
        if (action == lnAdded) {
            // The observer subscribes at once, as the OPC core does.
            clicksSubscribed += p->AddClickObjNotify([](TzovOrsanPanel *, const QString &, TzovTypeEvent) {}) > 0;
        } else {
            // The panel's lists are gone by now: subscribing does nothing.
            EXPECT_EQ(p->AddChangeObjNotify([](TzovOrsanPanel *) {}), 0);
            p->RemoveClickObjNotify(1);
        }
    });

    // first is a child of window, so deleting window destroys first as well.
    auto *window = new QWidget;
    auto *first = new TzovOrsanPanel(window);
    auto second = std::make_unique<TzovOrsanPanel>();
    EXPECT_EQ(clicksSubscribed, 2);
    ASSERT_EQ(orsanPanelList()->Count(), 2);
    // The list keeps the panels in the order they were made.
    EXPECT_EQ(orsanPanelList()->Get(0), first);
    EXPECT_EQ(orsanPanelList()->Get(1), second.get());

    delete window; // a panel freed with its window leaves the list
    ASSERT_EQ(orsanPanelList()->Count(), 1);
    EXPECT_EQ(orsanPanelList()->Get(0), second.get());

    // A second observer silences the first.
    Heard heardBySecond;
    // Setting a new observer replaces the old one, so the later removal is heard only by the
    // second.
    orsanPanelList()->SetNotify([&](TzovOrsanPanel *p, TListNotification action) {
        heardBySecond.append({p, action});
    });
    TzovOrsanPanel *secondPtr = second.get();
    second.reset();
    EXPECT_EQ(heard, (Heard{{first, lnAdded}, {secondPtr, lnAdded}, {first, lnDeleted}}));
    EXPECT_EQ(heardBySecond, (Heard{{secondPtr, lnDeleted}}));
    EXPECT_EQ(orsanPanelList()->Count(), 0);
}

// The observer is set before the panel is made, so it hears the panel join, and then hears
// finalizeOrsanPanels drop it; the actions are stored as their int values.
TEST_F(PanelListScope, APanelOutlivingTheListIsDroppedSafely)
{
    QStringList heard;
    orsanPanelList()->SetNotify(
        [&](TzovOrsanPanel *, TListNotification action) { heard << QString::number(int(action)); });
    auto panel = std::make_unique<TzovOrsanPanel>();
    finalizeOrsanPanels();
    EXPECT_EQ(orsanPanelList(), nullptr);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("0"), QStringLiteral("2")}));
    // The panel's weak pointer to its list is null by now, so destroying it adds no notice.
    panel.reset(); // finds no list and touches none
    EXPECT_EQ(heard.size(), 2);

    // The list can be made again, and only new panels join it.
    initOrsanPanels();
    // Only this new panel joins the new list; the panel dropped earlier is already gone.
    TzovOrsanPanel again;
    EXPECT_EQ(orsanPanelList()->Count(), 1);
}

// An inner services object is made current and gets its own panel list; a panel that joined the
// outer list still leaves that one, and the inner list is freed with its services object.
TEST_F(PanelListScope, EachServicesObjectKeepsItsOwnListAndPanelsLeaveTheOneTheyJoined)
{
    TzovOrsanListPanels *outer = orsanPanelList();
    ASSERT_NE(outer, nullptr);
    auto outerPanel = std::make_unique<TzovOrsanPanel>();
    std::unique_ptr<TzovOrsanPanel> survivor;
    QPointer<TzovOrsanListPanels> innerList;
    {
        classlib::Services inner;
        inner.makeCurrent();
        // Messages are routed to the recorder for as long as the inner services object is current.
        inner.set<classlib::UiServices>(&testenv::recorder());
        EXPECT_EQ(orsanPanelList(), nullptr); // a fresh services object starts without one
        initOrsanPanels();
        innerList = orsanPanelList();
        ASSERT_NE(innerList, nullptr);
        EXPECT_NE(innerList.data(), outer);
        EXPECT_EQ(innerList->Count(), 0);

        survivor = std::make_unique<TzovOrsanPanel>();
        EXPECT_EQ(innerList->Count(), 1);
        // The panel leaves the list it stored when it joined, not the one that is current now.
        outerPanel.reset(); // leaves the list it joined, not the current one
        EXPECT_EQ(outer->Count(), 0);
        EXPECT_EQ(innerList->Count(), 1);
    } // the inner list goes with its services object, without finalizeOrsanPanels
    // The inner list was destroyed along with its services object, so the QPointer is null; the
    // outer services object is current again.
    EXPECT_TRUE(innerList.isNull());
    EXPECT_EQ(orsanPanelList(), outer);
    survivor.reset(); // its list is gone: it touches none
    EXPECT_EQ(outer->Count(), 0);
}

// finalizeOrsanPanels drops the panels from last to first. While handling second, the observer
// deletes both panels. first is still listed, so its own destructor makes it leave, and that
// notice is heard while first still exists.
TEST_F(PanelListScope, APanelTheObserverFreesAtTheEndIsHeardOfWhileItStillExists)
{
    auto *first = new TzovOrsanPanel;
    auto *second = new TzovOrsanPanel;
    const QPointer<TzovOrsanPanel> watchFirst(first);
    QList<TzovOrsanPanel *> heard;
    bool firstFreedWhenHeard = false;
    orsanPanelList()->SetNotify([&](TzovOrsanPanel *p, TListNotification action) {
        if (action != lnDeleted)
            return;
        heard << p;
        if (p == first)
            firstFreedWhenHeard = watchFirst.isNull();
        if (p == second) {
            delete second;
            delete first; // still listed: it leaves by itself and is heard of now
        }
    });
    finalizeOrsanPanels(); // last to first
    EXPECT_EQ(heard, (QList<TzovOrsanPanel *>{second, first}));
    EXPECT_FALSE(firstFreedWhenHeard);
    EXPECT_EQ(orsanPanelList(), nullptr);
}

// An exception from the observer on joining is shown through the recorder, and the panel stays
// listed and finishes its construction; destroying it still takes it out of the list.
TEST_F(PanelListScope, AnObserverErrorOnJoiningLeavesThePanelListed)
{
    orsanPanelList()->SetNotify([](TzovOrsanPanel *, TListNotification action) {
        if (action == lnAdded)
            throw classlib::Exception(QStringLiteral("Наблюдатель отказал"));
    });
    {
        TzovOrsanPanel panel;
        EXPECT_EQ(orsanPanelList()->Count(), 1);
        EXPECT_EQ(panel.Control()->electricModel()->mode(), 1); // construction went on
        EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Наблюдатель отказал")});
    }
    EXPECT_EQ(orsanPanelList()->Count(), 0);
}

} // namespace
