#include "SvgTestUtil.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/Posters.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"

#include "platform/testing/TestEnv.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QMenu>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace svgengine;
using namespace svgengine::posters;

namespace {

Poster poster(const QString &kind, const QString &comment = QStringLiteral("ремонт"))
{
    Poster p;
    p.kind = kind;
    p.comment = comment;
    p.user = QStringLiteral("operator");
    p.placed = QDateTime(QDate(2026, 12, 15), QTime(1, 2, 3, 456), Qt::UTC);
    p.element = QStringLiteral("Q1");
    p.at = QPointF(12.5, -3);
    return p;
}

} // namespace

TEST(PosterKinds, EachKindBlocksWhatItSays)
{
    struct Row {
        const char *kind;
        bool on, off, other;
    } rows[] = {
        {"no-switch-people", true, false, true}, {"no-switch-line", true, false, true},
        {"no-open-people", true, true, true},    {"grounded", true, false, true},
        {"work-here", false, false, false},      {"test-danger", true, true, true},
        {"note", false, false, false},           {"from-a-newer-program", true, true, true},
    };
    for (const Row &r : rows) {
        const QHash<QString, ItemPosters> state{{QStringLiteral("С\\Q1"), ItemPosters{true, {poster(r.kind)}, {}}}};
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(checkWrite(state, QStringLiteral("С\\Q1\\Команда"), QStringLiteral("1")).refused, r.on);
        EXPECT_EQ(checkWrite(state, QStringLiteral("С\\Q1\\Команда"), QStringLiteral("0")).refused, r.off);
        EXPECT_EQ(checkWrite(state, QStringLiteral("С\\Q1\\Имя"), QStringLiteral("Л-1")).refused, r.other);
        // Another element's items are not touched.
        EXPECT_FALSE(checkWrite(state, QStringLiteral("С\\Q10\\Команда"), QStringLiteral("1")).refused);
    }
    EXPECT_EQ(kinds().size(), 7);
    for (const KindInfo &k : kinds())
        EXPECT_TRUE(QFile::exists(k.picture)) << k.picture.toStdString();
}

TEST(PosterKinds, UnknownPostersBlockEveryWriteAndTheRefusalNamesThePoster)
{
    const QHash<QString, ItemPosters> unknown{{QStringLiteral("С\\Q1"), readItem(QStringLiteral("garbage"))}};
    // Switching on, switching off and any other write alike.
    for (const QString &value : {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Л-1")}) {
        const Refusal r = checkWrite(unknown, QStringLiteral("С\\Q1\\Команда"), value);
        EXPECT_TRUE(r.refused && r.unknown) << value.toStdString();
        EXPECT_TRUE(refusalText(r).contains(QStringLiteral("неизвестны")));
    }
    EXPECT_FALSE(checkWrite(unknown, QStringLiteral("С\\Q2\\Команда"), QStringLiteral("1")).refused);

    const QHash<QString, ItemPosters> known{
        {QStringLiteral("С\\Q1"), ItemPosters{true, {poster(QStringLiteral("no-switch-people"))}, {}}}};
    const QString text = refusalText(checkWrite(known, QStringLiteral("с\\q1\\команда"), QStringLiteral("1")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Команда заблокирована плакатом \"Не включать! Работают люди\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("ремонт")) && text.contains(QStringLiteral("operator")));
}

TEST(PosterWrites, ValuesAreToldApartAsSwitchingOnOffOrOther)
{
    struct Row {
        const char *value;
        WriteKind kind;
    } rows[] = {{"1", WriteKind::SwitchOn},  {"-1", WriteKind::SwitchOn},   {"true", WriteKind::SwitchOn},
                {"0", WriteKind::SwitchOff}, {"0,0", WriteKind::SwitchOff}, {"False", WriteKind::SwitchOff},
                {"", WriteKind::Other},      {"вкл", WriteKind::Other},     {"nan", WriteKind::Other}};
    for (const Row &r : rows)
        EXPECT_EQ(classifyWrite(QString::fromUtf8(r.value)), r.kind) << r.value;
    EXPECT_TRUE(covers(QStringLiteral("A\\B"), QStringLiteral("a\\b")));
    EXPECT_TRUE(covers(QStringLiteral("A\\B"), QStringLiteral("A\\B\\C")));
    EXPECT_FALSE(covers(QStringLiteral("A\\B"), QStringLiteral("A\\BC")));
    EXPECT_FALSE(covers(QString(), QStringLiteral("A")));
}

TEST(PosterItem, WritesAndReadsBackEveryField)
{
    Poster odd = poster(QStringLiteral("note"), QStringLiteral("таб\tстрока\nи \\ слэш"));
    odd.user = QStringLiteral("Иван\rИванов");
    const QList<Poster> list{poster(QStringLiteral("grounded")), odd};
    const ItemPosters back = readItem(writeItem(list));
    ASSERT_TRUE(back.known) << back.problem.toStdString();
    EXPECT_EQ(back.posters, list);
    const ItemPosters none = readItem(writeItem({}));
    EXPECT_TRUE(none.known && none.posters.isEmpty());
    // An unknown kind is read, not dropped: it is shown and blocks.
    const ItemPosters future = readItem(writeItem({poster(QStringLiteral("future"))}));
    ASSERT_TRUE(future.known);
    EXPECT_FALSE(future.posters.first().knownKind());
}

TEST(PosterItem, AnythingNotUnderstoodIsUnknownNeverNone)
{
    const QString good = writeItem({poster(QStringLiteral("grounded"))});
    const QString line = good.section(QLatin1Char('\n'), 1, 1);
    const QString cases[] = {
        QString(),                                                        // empty: fresh or lost
        QStringLiteral("0"),                                              // another format
        QStringLiteral("ulv-posters 2\n"),                                // a newer format
        QStringLiteral("ulv-posters 1\n") + line.section('\t', 0, 5),     // a field missing
        QStringLiteral("ulv-posters 1\n") + line + QStringLiteral("\tx"), // a field too many
        QStringLiteral("ulv-posters 1\n") +
            QString(line).replace(QStringLiteral("2026-12-15T01:02:03.456Z"), QStringLiteral("вчера")),
        QStringLiteral("ulv-posters 1\n") + QString(line).replace(QStringLiteral("12.5"), QStringLiteral("inf")),
        QStringLiteral("ulv-posters 1\n") + QString(line).replace(QStringLiteral("ремонт"), QStringLiteral("a\\x")),
        QStringLiteral("ulv-posters 1\n") + QString(line).replace(QStringLiteral("ремонт"), QString(201, 'a')),
        QStringLiteral("ulv-posters 1\n") + QString(line).replace(QStringLiteral("grounded"), QString()),
        QStringLiteral("ulv-posters 1\n") + (line + QLatin1Char('\n')).repeated(kMaxPostersPerItem + 1),
        QStringLiteral("ulv-posters 1\n") + QString(line).replace(QStringLiteral("ремонт"), QStringLiteral("a\x01")),
    };
    for (const QString &text : cases) {
        const ItemPosters r = readItem(text);
        EXPECT_FALSE(r.known) << text.left(80).toStdString();
        EXPECT_TRUE(r.posters.isEmpty());
        EXPECT_FALSE(r.problem.isEmpty());
    }
}

TEST(PosterFile, KeepsEveryElementAndRefusesDamage)
{
    Book book;
    book.insert(QStringLiteral("С\\Q1"), {poster(QStringLiteral("grounded")), poster(QStringLiteral("note"))});
    book.insert(QStringLiteral("С\tQ2"), {poster(QStringLiteral("work-here"))});
    const FileRead r = readFile(writeFile(book));
    ASSERT_TRUE(r.ok) << r.problem.toStdString();
    EXPECT_EQ(r.book, book);
    for (const QString &bad :
         {QString(), QStringLiteral("ulv-poster-file 1\nulv-posters 1\n"),
          QStringLiteral("ulv-poster-file 1\nitem\t\n"), writeFile(book) + QStringLiteral("item\tС\\Q1\n")}) {
        const FileRead b = readFile(bad);
        EXPECT_FALSE(b.ok) << bad.toStdString();
        EXPECT_FALSE(b.problem.isEmpty());
    }
}

namespace {

// An OPC server as the engine sees it through its host callbacks.
struct FakeServer {
    QHash<QString, QString> values;
    QHash<QString, quint16> qualities;
    QSet<QString> refuseWrite;
    int writes = 0;
    QString user = QStringLiteral("operator");
    bool logged = true;
    QStringList events;
    QList<PosterEvent> posterEvents;
    std::function<void()> duringLogon;
    int logonAsked = 0;
    // The workstation's subscribed copy where it lags the server, and what another
    // workstation writes just after this one.
    QHash<QString, QString> cached;
    std::function<void()> afterWrite;
    // The connection to the server lost: every read fails so.
    bool disconnected = false;
    // A read of the server itself that fails with this code (0: none).
    qint32 deviceFault = 0;

    void install(const QHash<const void *, QHash<QString, QString>> &idsOfView = {})
    {
        HostCallbacks &h = SvgEngine::instance().host();
        h.readFromDeviceStr = [this](const QString &tag, quint16 &q, double &, qint32 &status) {
            if (disconnected || deviceFault) {
                status = disconnected ? qint32(0x80040200u) : deviceFault;
                return QString();
            }
            if (!values.contains(tag)) {
                status = qint32(0xC0040007u);
                return QString();
            }
            status = 0;
            q = qualities.value(tag, 192);
            return values.value(tag);
        };
        h.readFromTagStr = [this](const QString &tag, quint16 &q, double &t, qint32 &status) {
            if (cached.contains(tag) && !disconnected) {
                status = 0;
                q = 192;
                return cached.value(tag);
            }
            const QString device = SvgEngine::instance().host().readFromDeviceStr(tag, q, t, status);
            return cached.contains(tag) ? cached.value(tag) : device;
        };
        h.writeToTagStr = [this](const QString &tag, const QString &value) {
            ++writes;
            if (refuseWrite.contains(tag) || !values.contains(tag))
                return qint32(0x80004005u);
            values[tag] = value;
            if (afterWrite)
                std::exchange(afterWrite, {})();
            return qint32(0);
        };
        h.userLogin = [this] {
            // The logon dialog is where time passes under the operator's choice.
            if (duringLogon)
                duringLogon();
            ++logonAsked;
            return logged ? 1 : -1;
        };
        h.userName = [this] { return logged ? user : QString(); };
        h.posterEvent = [this](const PosterEvent &e) {
            events << e.text;
            posterEvents << e;
        };
        h.posterItemName = [](const QString &item) { return item + QStringLiteral("\\Плакаты"); };
        ids = idsOfView;
        h.posterElementItem = [this](SvgView *v, const QString &id) { return ids.value(v).value(id); };
        h.posterElementId = [this](SvgView *v, const QString &item) {
            return outer.contains(item) && ids.value(v).contains(outer.value(item)) ? outer.value(item)
                                                                                    : ids.value(v).key(item);
        };
    }
    // Which element of a view belongs to which item, and the outermost element of an item.
    QHash<const void *, QHash<QString, QString>> ids;
    QHash<QString, QString> outer;
    ~FakeServer() { SvgEngine::instance().host() = HostCallbacks(); }
};

struct PosterBookTest : ::testing::Test {
    FakeServer server;
    PosterBook book;
    int tag1 = 0, tag2 = 0;
    void SetUp() override
    {
        server.install();
        server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), writeItem({}));
    }
    // The demo's number of elements, each without posters on the server, watched by one view.
    QStringList watchElementsOfAStation()
    {
        QStringList elements;
        for (int i = 1; i <= 23; ++i) {
            elements << QStringLiteral("С\\Q%1").arg(i);
            server.values.insert(elements.last() + QStringLiteral("\\Плакаты"), writeItem({}));
        }
        book.setWatched(&tag1, elements, true, {});
        return elements;
    }
};

} // namespace

TEST_F(PosterBookTest, PlacedOnOneWorkstationIsSeenByAnotherAtItsNextRead)
{
    PosterBook other;
    book.setWatched(&tag1, {QStringLiteral("С\\Q1")}, true, {});
    other.setWatched(&tag2, {QStringLiteral("С\\Q1")}, true, {});
    EXPECT_TRUE(other.state(QStringLiteral("С\\Q1")).known);
    EXPECT_FALSE(other.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("1")).refused);

    ASSERT_EQ(book.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("no-switch-people"))), QString());
    EXPECT_EQ(server.events.size(), 1);
    EXPECT_TRUE(server.events.first().contains(QStringLiteral("ремонт")));
    other.poll();
    EXPECT_EQ(other.state(QStringLiteral("С\\Q1")).posters.size(), 1);
    EXPECT_TRUE(other.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("1")).refused);
    EXPECT_FALSE(other.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("0")).refused);
    // The posters item itself is never refused, or no poster could be removed.
    EXPECT_FALSE(other.checkWrite(QStringLiteral("С\\Q1\\Плакаты"), QStringLiteral("x")).refused);

    const Poster placed = other.state(QStringLiteral("С\\Q1")).posters.first();
    ASSERT_EQ(other.remove(QStringLiteral("С\\Q1"), &placed, QStringLiteral("admin")), QString());
    EXPECT_EQ(book.remove(QStringLiteral("С\\Q1"), &placed, QStringLiteral("admin")),
              QStringLiteral("Этого плаката на элементе уже нет."));
    book.poll();
    EXPECT_FALSE(book.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("1")).refused);
}

// Two workstations placing or removing on one element at nearly the same moment: each reads
// its subscribed copy, which may be up to a poll old, and writes the whole list back. The
// list on the server itself is compared before the write and read back after it, so that
// a poster is never lost while both are told it worked.
TEST_F(PosterBookTest, AListChangedOnTheServerSinceTheSubscribedCopyIsNeverWrittenOver)
{
    const QString q1 = QStringLiteral("С\\Q1"), item = QStringLiteral("С\\Q1\\Плакаты");
    book.setWatched(&tag1, {q1}, true, {});
    const Poster other = poster(QStringLiteral("earthed"), QStringLiteral("с другой станции"));
    // Another workstation's poster is on the server; this one's copy still shows none.
    server.cached.insert(item, writeItem({}));
    server.values[item] = writeItem({other});
    const int writes = server.writes;
    const QString stale = book.place(q1, poster(QStringLiteral("no-switch-people")));
    EXPECT_TRUE(stale.contains(QStringLiteral("изменились"))) << stale.toStdString();
    EXPECT_EQ(server.writes, writes) << "nothing is written over a newer list";
    EXPECT_EQ(server.values.value(item), writeItem({other}));
    EXPECT_EQ(book.state(q1).posters, QList<Poster>{other}) << "the book shows what the server holds";
    EXPECT_TRUE(server.events.isEmpty());

    // Removing from a copy that lacks a newer poster is refused the same way.
    server.cached.insert(item, writeItem({other}));
    book.poll();
    const Poster newer = poster(QStringLiteral("work-here"), QStringLiteral("ещё новее"));
    server.values[item] = writeItem({other, newer});
    EXPECT_FALSE(book.remove(q1, &other, QStringLiteral("admin")).isEmpty());
    EXPECT_EQ(server.values.value(item), writeItem({other, newer}));

    // Another workstation writes right after this one: the read-back tells, never "done".
    server.cached.remove(item);
    book.poll();
    server.afterWrite = [&] { server.values[item] = writeItem({other, newer, poster(QStringLiteral("note"))}); };
    const QString lost = book.place(q1, poster(QStringLiteral("no-switch-people")));
    EXPECT_TRUE(lost.contains(QStringLiteral("перезаписан с другой станции"))) << lost.toStdString();
    EXPECT_EQ(book.state(q1).posters.size(), 3);
    EXPECT_TRUE(server.events.isEmpty()) << "nothing placed is journalled";

    // A write that lands after the read-back (the bridge's way) is no overwrite.
    server.afterWrite = [&, held = server.values.value(item)] { server.values[item] = held; };
    ASSERT_EQ(book.place(q1, poster(QStringLiteral("note"), QStringLiteral("ещё не дошёл"))), QString());
    book.poll();

    // With the copy up to date both go through.
    ASSERT_EQ(book.place(q1, poster(QStringLiteral("no-switch-people"))), QString());
    ASSERT_EQ(book.remove(q1, &newer, QStringLiteral("admin")), QString());
    EXPECT_EQ(book.state(q1).posters.size(), 3);
}

// A refusal because the posters changed names posters the operator is asked to look at: what
// the decision read is shown on the mimic at once, not at some later change. Placing from the
// list seen when the menu opened after another workstation's poster reached the copy, and
// removing a poster already taken off elsewhere.
TEST_F(PosterBookTest, WhatARefusalWasDecidedOnIsShownAtOnce)
{
    const QString q1 = QStringLiteral("С\\Q1"), item = QStringLiteral("С\\Q1\\Плакаты");
    book.setWatched(&tag1, {q1}, true, {});
    const Poster other = poster(QStringLiteral("no-open-people"), QStringLiteral("с другой станции"));
    server.values[item] = writeItem({other});
    server.cached.insert(item, writeItem({other}));
    QSignalSpy changed(&book, &PosterBook::changed);
    const QList<Poster> seen;
    const QString placed = book.place(q1, poster(QStringLiteral("no-switch-people")), &seen);
    EXPECT_TRUE(placed.contains(QStringLiteral("изменились"))) << placed.toStdString();
    EXPECT_EQ(book.state(q1).posters, QList<Poster>{other});
    EXPECT_GE(changed.count(), 1) << "the poster hung elsewhere is not drawn";

    server.values[item] = writeItem({});
    server.cached.insert(item, writeItem({}));
    changed.clear();
    EXPECT_EQ(book.remove(q1, &other, QStringLiteral("admin")), QStringLiteral("Этого плаката на элементе уже нет."));
    EXPECT_TRUE(book.state(q1).posters.isEmpty());
    EXPECT_GE(changed.count(), 1) << "the poster taken off elsewhere is still drawn";
}

TEST_F(PosterBookTest, ALostOrDamagedItemIsUnknownAndBlocksAMissingOneIsUnsupported)
{
    book.setWatched(&tag1, {QStringLiteral("С\\Q1"), QStringLiteral("С\\Q9")}, true, {});
    EXPECT_FALSE(book.supported(QStringLiteral("С\\Q9")));
    EXPECT_FALSE(book.checkWrite(QStringLiteral("С\\Q9\\Команда"), QStringLiteral("1")).refused);
    EXPECT_FALSE(book.place(QStringLiteral("С\\Q9"), poster(QStringLiteral("note"))).isEmpty());

    for (const QString &damage : {QString(), QStringLiteral("0")}) {
        server.values[QStringLiteral("С\\Q1\\Плакаты")] = damage; // the server lost or mangled it
        book.poll();
        EXPECT_FALSE(book.state(QStringLiteral("С\\Q1")).known);
        EXPECT_TRUE(book.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("0")).unknown);
        EXPECT_FALSE(book.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("note"))).isEmpty());
    }
    server.values[QStringLiteral("С\\Q1\\Плакаты")] = writeItem({});
    server.qualities[QStringLiteral("С\\Q1\\Плакаты")] = 0;
    book.poll();
    EXPECT_FALSE(book.state(QStringLiteral("С\\Q1")).known);
    server.qualities.clear();
    server.values[QStringLiteral("С\\Q1\\Плакаты")] = QStringLiteral("0");
    // Removing everything is what mends a damaged item.
    EXPECT_EQ(book.remove(QStringLiteral("С\\Q1"), nullptr, QStringLiteral("admin")), QString());
    EXPECT_EQ(server.values[QStringLiteral("С\\Q1\\Плакаты")], writeItem({}));
    server.refuseWrite.insert(QStringLiteral("С\\Q1\\Плакаты"));
    EXPECT_FALSE(book.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("note"))).isEmpty());
    EXPECT_TRUE(book.state(QStringLiteral("С\\Q1")).posters.isEmpty());
}

TEST_F(PosterBookTest, WithoutSyncTheWorkstationFileKeepsThemAndADamagedFileBlocks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Posters/ws.posters"));
    book.setWatched(&tag1, {QStringLiteral("С\\Q1")}, false, file);
    ASSERT_EQ(book.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("test-danger"))), QString());
    EXPECT_EQ(server.writes, 0);
    PosterBook restarted;
    restarted.setWatched(&tag2, {QStringLiteral("С\\Q1")}, false, file);
    EXPECT_EQ(restarted.state(QStringLiteral("С\\Q1")).posters.size(), 1);
    EXPECT_TRUE(restarted.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("0")).refused);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("ulv-poster-file 1\nbroken\n");
    f.close();
    restarted.refresh();
    EXPECT_FALSE(restarted.state(QStringLiteral("С\\Q1")).known);
    EXPECT_TRUE(restarted.checkWrite(QStringLiteral("С\\Q1\\Команда"), QStringLiteral("0")).refused);
    // Placing refuses to write over the damaged file; removing all replaces it.
    EXPECT_FALSE(restarted.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("note"))).isEmpty());
    EXPECT_EQ(restarted.remove(QStringLiteral("С\\Q1"), nullptr, QStringLiteral("admin")), QString());
    EXPECT_TRUE(restarted.state(QStringLiteral("С\\Q1")).known);
}

namespace {

struct PosterViewTest : ::testing::Test {
    SvgView view;
    FakeServer server;
    std::vector<EventKind> clicks;
    void SetUp() override
    {
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
        view.renderFrame();
        server.install({{&view,
                         {{QStringLiteral("bay1"), QStringLiteral("С\\Q1")},
                          {QStringLiteral("lampCopy"), QStringLiteral("С\\Q5")},
                          {QStringLiteral("lamp1"), QStringLiteral("С\\Q1")},
                          {QStringLiteral("brk1"), QStringLiteral("С\\Q1")}}}});
        server.outer.insert(QStringLiteral("С\\Q1"), QStringLiteral("bay1"));
        server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), writeItem({}));
        SvgEngine::instance().setClickListNodes(
            [this](SvgView *, const QString &, EventKind k) { clicks.push_back(k); });
        view.setEnabledOpcTags(QStringLiteral("С\\Q1"));
        view.checkPosters();
    }
    void TearDown() override { SvgEngine::instance().setClickListNodes(nullptr); }
    QPoint lamp() { return view.rootToWidget().map(QPointF(60, 38)).toPoint(); }
};

} // namespace

TEST_F(PosterViewTest, PosterModeClickOpensTheMenuOfTheWholeElementAndFiresNoRule)
{
    view.activatePostersMode(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rootToWidget().map(QPointF(150, 150)).toPoint());
    const PosterLayer::Target t = view.posterLayer().targetAt(lamp());
    EXPECT_EQ(t.item, QStringLiteral("С\\Q1"));
    EXPECT_EQ(t.elementId, QStringLiteral("bay1"));
    EXPECT_TRUE(clicks.empty());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.postersMode());
    QTest::mouseClick(&view, Qt::LeftButton, {}, lamp());
    EXPECT_FALSE(clicks.empty());
}

TEST_F(PosterViewTest, PlacingNeedsAUserAndTheRightAndIsDrawnAtTheElement)
{
    auto &ui = testenv::recorder();
    const PosterLayer::Target t = view.posterLayer().targetAt(lamp());
    server.logged = false;
    EXPECT_FALSE(view.posterLayer().placePoster(t, QStringLiteral("no-switch-people")));
    EXPECT_TRUE(ui.messageTexts().last().contains(QStringLiteral("не зарегистрирован")));
    server.logged = true;
    view.setOptionBool(option::PosterActionsEnabled, false);
    EXPECT_FALSE(view.posterLayer().placePoster(t, QStringLiteral("no-switch-people")));
    view.setOptionBool(option::PosterActionsEnabled, true);
    EXPECT_EQ(server.writes, 0);

    // Too long and empty are asked again, each with its reason.
    ui.pushText(QString(kMaxComment + 1, QLatin1Char('x')));
    ui.pushText(QStringLiteral(" \t "));
    ui.pushText(QStringLiteral("  бригада 3  "));
    ASSERT_TRUE(view.posterLayer().placePoster(t, QStringLiteral("no-switch-people")));
    EXPECT_TRUE(ui.messageTexts().last().contains(QStringLiteral("не может быть пустым")));
    const ItemPosters s = readItem(server.values.value(QStringLiteral("С\\Q1\\Плакаты")));
    ASSERT_EQ(s.posters.size(), 1);
    EXPECT_EQ(s.posters.first().comment, QStringLiteral("бригада 3"));
    EXPECT_EQ(s.posters.first().user, QStringLiteral("operator"));

    view.setOptionBool(option::PosterObjAssign, true);
    const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
    ASSERT_EQ(drawn.size(), 1);
    const QRectF box =
        view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QStringLiteral("bay1"))));
    // Off its state; not at its top right corner, where it would hide the breaker copy drawn
    // right of the bay.
    EXPECT_FALSE(drawn.first().rect.intersects(box));
    const QRectF copy =
        view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QStringLiteral("brk3"))));
    EXPECT_FALSE(drawn.first().rect.intersects(copy));
    EXPECT_TRUE(view.posterLayer().hintAt(drawn.first().rect.center()).contains(QStringLiteral("бригада 3")));
    // The document is never touched.
    EXPECT_FALSE(view.svgText().contains(QStringLiteral("бригада")));

    std::unique_ptr<QMenu> menu = view.posterLayer().buildMenu(view.posterLayer().targetAt(lamp()));
    QAction *remove = menu->findChild<QAction *>(QStringLiteral("remove"));
    ASSERT_TRUE(remove);
    ui.pushAnswer(classlib::Answer::Yes);
    remove->trigger();
    EXPECT_TRUE(readItem(server.values.value(QStringLiteral("С\\Q1\\Плакаты"))).posters.isEmpty());
    EXPECT_TRUE(view.posterLayer().layout().isEmpty());
    // The menu was older than the removing: the stale entry is refused, in a box and the log.
    ui.pushAnswer(classlib::Answer::Yes);
    remove->trigger();
    EXPECT_TRUE(ui.messageTexts().last().contains(QStringLiteral("уже нет")));
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("posters")).last().contains(QStringLiteral("уже нет")));
}

// The places a mark or poster may take around an element: off its box on all four sides,
// nearest first.
TEST(PosterPlace, ThePlacesAroundAnElementAreOffItsBoxNearestFirst)
{
    const QRectF box(100, 100, 40, 80);
    for (const QSizeF size : {QSizeF(64, 32), QSizeF(18, 14), QSizeF(215, 107)}) {
        SCOPED_TRACE(size.width());
        const QList<QRectF> places = PosterLayer::placesAround(box, size);
        ASSERT_FALSE(places.isEmpty());
        bool left = false, right = false, above = false, below = false;
        double last = 0;
        for (const QRectF &r : places) {
            EXPECT_FALSE(r.intersects(box));
            EXPECT_EQ(r.size(), size);
            const double d = QLineF(r.center(), box.center()).length();
            EXPECT_GE(d, last - 1e-9);
            last = d;
            left = left || r.right() <= box.left();
            right = right || r.left() >= box.right();
            above = above || r.bottom() <= box.top();
            below = below || r.top() >= box.bottom();
        }
        EXPECT_TRUE(left && right && above && below);
    }
    EXPECT_FALSE(PosterLayer::placeBeside(box, QSizeF(64, 32)).intersects(box));
}

TEST_F(PosterViewTest, APosterIsDrawnAtItsElementOnEveryViewThatShowsItAndNowhereElse)
{
    // Hung here by a click on the breaker; hung on another scheme where the element has
    // another id and another place; a damaged place far off the picture; and a poster of an
    // element this view does not show.
    Poster here = poster(QStringLiteral("no-switch-people"));
    here.element = QStringLiteral("bay1");
    here.at = QPointF(28, 38);
    Poster elsewhere = poster(QStringLiteral("grounded"));
    elsewhere.element = QStringLiteral("Q1_on_another_scheme");
    elsewhere.at = QPointF(5, 140);
    Poster damaged = poster(QStringLiteral("note"));
    damaged.at = QPointF(9e8, -9e8);
    server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), writeItem({here, elsewhere, damaged}));
    server.values.insert(QStringLiteral("С\\Q7\\Плакаты"), writeItem({poster(QStringLiteral("grounded"))}));
    view.setEnabledOpcTags(QStringLiteral("С\\Q1\nС\\Q7"));
    view.checkPosters();
    const QRectF box =
        view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QStringLiteral("bay1"))));
    const QRectF shown(view.rect());
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "attached" : "at the click");
        view.setOptionBool(option::PosterObjAssign, attached);
        const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
        ASSERT_EQ(drawn.size(), 3);
        QRectF all;
        for (const PosterLayer::Drawn &d : drawn)
            all |= d.rect;
        for (const PosterLayer::Drawn &d : drawn) {
            EXPECT_EQ(d.item, QStringLiteral("С\\Q1"));
            // In sight, by the element, and never over its state.
            EXPECT_TRUE(shown.contains(d.rect));
            EXPECT_FALSE(d.rect.intersects(box));
            const double w = all.width() + 40, h = all.height() + 40;
            EXPECT_TRUE(box.adjusted(-w, -h, w, h).contains(d.rect));
        }
        // None over another, whatever was hung last: the blocking kinds come first, the note
        // after them, each caption whole.
        for (qsizetype i = 0; i < drawn.size(); ++i)
            for (qsizetype j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(drawn[i].rect.intersects(drawn[j].rect)) << i << " " << j;
        EXPECT_EQ(drawn.last().poster.kind, QStringLiteral("note"));
        // The breaker copies right of the bay are drawn shapes: left in sight.
        for (const char *id : {"brk2", "brk3"}) {
            const QRectF copy =
                view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QLatin1String(id))));
            EXPECT_FALSE(all.intersects(copy)) << id;
        }
    }
    // The element of an unknown item's posters is found as well.
    server.values[QStringLiteral("С\\Q1\\Плакаты")] = QStringLiteral("garbage");
    view.checkPosters();
    const QList<PosterLayer::Drawn> unknown = view.posterLayer().layout();
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_TRUE(unknown.first().unknown);
    EXPECT_FALSE(unknown.first().rect.intersects(box));
}

TEST_F(PosterViewTest, WhatChangedUnderTheDialogsIsRefusedAndNothingIsWritten)
{
    auto &ui = testenv::recorder();
    const QString item = QStringLiteral("С\\Q1\\Плакаты");
    struct Row {
        const char *what;
        std::function<void(PosterViewTest &)> change;
        const char *says;
    } rows[] = {
        {"another workstation hung one",
         [](PosterViewTest &t) {
             t.server.values[QStringLiteral("С\\Q1\\Плакаты")] = writeItem({poster(QStringLiteral("grounded"))});
         },
         "изменились"},
        {"the server lost them",
         [](PosterViewTest &t) { t.server.values[QStringLiteral("С\\Q1\\Плакаты")] = QString(); }, "неизвестны"},
        {"poster mode left", [](PosterViewTest &t) { t.view.activatePostersMode(false); }, "режим плакатов"},
        {"the element left the scheme", [](PosterViewTest &t) { t.server.ids[&t.view].remove(QStringLiteral("bay1")); },
         "больше нет"},
    };
    const auto ids = server.ids;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        server.ids = ids;
        server.values[item] = writeItem({});
        view.checkPosters();
        view.activatePostersMode(true);
        const PosterLayer::Target t = view.posterLayer().targetAt(lamp());
        ASSERT_TRUE(t.seen.known);
        server.duringLogon = [this, &r] { r.change(*this); };
        const int writes = server.writes;
        ui.clear();
        ui.pushText(QStringLiteral("бригада 3"));
        EXPECT_FALSE(view.posterLayer().placePoster(t, QStringLiteral("no-switch-people")));
        EXPECT_EQ(server.writes, writes);
        ASSERT_FALSE(ui.messageTexts().isEmpty());
        EXPECT_TRUE(ui.messageTexts().last().contains(QString::fromUtf8(r.says)))
            << ui.messageTexts().last().toStdString();
        EXPECT_EQ(ui.records().last().parent, &view); // the box stays above the scheme's window
        EXPECT_TRUE(testenv::logTexts(QStringLiteral("posters")).last().contains(QStringLiteral("operator")));
        server.duringLogon = nullptr;
    }
    view.activatePostersMode(false);
}

TEST_F(PosterViewTest, UnknownPostersRefusePlacingBeforeAnythingIsAskedAndRemovingAllOnlyWhatWasShown)
{
    auto &ui = testenv::recorder();
    const QString item = QStringLiteral("С\\Q1\\Плакаты");
    server.values[item] = QStringLiteral("garbage");
    view.checkPosters();
    const PosterLayer::Target t = view.posterLayer().targetAt(lamp());
    ASSERT_FALSE(t.seen.known);
    std::unique_ptr<QMenu> menu = view.posterLayer().buildMenu(t);
    QAction *refused = menu->findChild<QAction *>(QStringLiteral("place-refused"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("place:no-switch-people")));

    ui.clear();
    EXPECT_FALSE(view.posterLayer().placePoster(t, QStringLiteral("no-switch-people")));
    EXPECT_EQ(server.logonAsked, 0);
    ASSERT_EQ(ui.records().size(), 1);
    EXPECT_EQ(ui.records().first().kind, classlib::RecordingUiServices::Record::Kind::Message);
    EXPECT_TRUE(ui.records().first().text.contains(QStringLiteral("неизвестны")));

    // "Снять все" was offered for unreadable posters; another workstation mended the item
    // and hung one meanwhile: it is not removed unseen.
    server.duringLogon = [this, &item] { server.values[item] = writeItem({poster(QStringLiteral("grounded"))}); };
    ui.pushAnswer(classlib::Answer::Yes);
    EXPECT_FALSE(view.posterLayer().removePoster(t, nullptr));
    EXPECT_EQ(readItem(server.values.value(item)).posters.size(), 1);
    server.duringLogon = nullptr;
    server.values[item] = QStringLiteral("garbage");
    ui.pushAnswer(classlib::Answer::Yes);
    EXPECT_TRUE(view.posterLayer().removePoster(t, nullptr));
    EXPECT_EQ(server.values.value(item), writeItem({}));
    ASSERT_FALSE(server.posterEvents.isEmpty());
    EXPECT_EQ(server.posterEvents.last().action, PosterEvent::RemovedAll);
    EXPECT_TRUE(server.posterEvents.last().unknown);
}

namespace {

// The recorder's answers, with something done while a question is open (time passes there).
class AskingUi final : public classlib::UiServices {
public:
    std::function<void()> duringQuestion;
    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override
    {
        if (kind == classlib::MessageKind::Question && duringQuestion)
            std::exchange(duringQuestion, {})();
        return testenv::recorder().message(kind, caption, text, buttons, parent);
    }
    QString openFileName(const QString &c, const QString &f, const QString &filter, QWidget *p) override
    {
        return testenv::recorder().openFileName(c, f, filter, p);
    }
    QString saveFileName(const QString &c, const QString &f, const QString &filter, QWidget *p) override
    {
        return testenv::recorder().saveFileName(c, f, filter, p);
    }
    QString existingDirectory(const QString &c, const QString &f, QWidget *p) override
    {
        return testenv::recorder().existingDirectory(c, f, p);
    }
    QString textInput(const QString &c, const QString &l, const QString &t, bool *ok, QWidget *p) override
    {
        return testenv::recorder().textInput(c, l, t, ok, p);
    }
};

} // namespace

// Removing lifts a safety measure: the entries stand below a line, apart from the way to the
// kinds, and each asks first, naming the poster, the element, who hung it and when, "Нет" by
// default. Only the poster the operator was shown comes off: one gone or hung again under the
// question is told and nothing is written.
TEST_F(PosterViewTest, RemovingAsksFirstNoByDefaultAndActsOnlyOnThePosterShown)
{
    auto &ui = testenv::recorder();
    const QString item = QStringLiteral("С\\Q1\\Плакаты");
    const Poster shown = poster(QStringLiteral("work-here"));
    Poster again = shown;
    again.placed = shown.placed.addSecs(60);
    struct Row {
        const char *what;
        std::optional<classlib::Answer> answer; // none: the question's default
        std::function<void(PosterViewTest &)> underQuestion;
        bool removed;
        const char *says; // the box after the question
    } rows[] = {
        {"the default", std::nullopt, {}, false, nullptr},
        {"\"Нет\"", classlib::Answer::No, {}, false, nullptr},
        {"\"Да\"", classlib::Answer::Yes, {}, true, nullptr},
        {"removed elsewhere under the question", classlib::Answer::Yes,
         [](PosterViewTest &t) { t.server.values[QStringLiteral("С\\Q1\\Плакаты")] = writeItem({}); }, false,
         "уже нет"},
        {"removed and hung again under the question", classlib::Answer::Yes,
         [again](PosterViewTest &t) { t.server.values[QStringLiteral("С\\Q1\\Плакаты")] = writeItem({again}); }, false,
         "уже нет"},
        {"poster mode left under the question", classlib::Answer::Yes,
         [](PosterViewTest &t) { t.view.activatePostersMode(false); }, false, "режим плакатов"},
    };
    AskingUi asking;
    classlib::services().set<classlib::UiServices>(&asking);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        server.values[item] = writeItem({shown});
        view.checkPosters();
        view.activatePostersMode(true);
        const PosterLayer::Target t = view.posterLayer().targetAt(lamp());
        ASSERT_EQ(t.seen.posters.size(), 1);

        std::unique_ptr<QMenu> menu = view.posterLayer().buildMenu(t);
        const QList<QAction *> entries = menu->actions();
        const auto place = std::find_if(entries.begin(), entries.end(),
                                        [](QAction *a) { return a->text() == QStringLiteral("Повесить плакат"); });
        ASSERT_NE(place, entries.end());
        ASSERT_NE(place + 1, entries.end());
        EXPECT_TRUE((*(place + 1))->isSeparator()) << "right below the kinds: " << (*(place + 1))->text().toStdString();
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("remove"));
        ASSERT_TRUE(remove);

        ui.clear();
        if (r.answer)
            ui.pushAnswer(*r.answer);
        if (r.underQuestion)
            asking.duringQuestion = [this, &r] { r.underQuestion(*this); };
        const int writes = server.writes;
        remove->trigger();
        const QString now = server.values.value(item);
        if (r.removed)
            EXPECT_TRUE(readItem(now).posters.isEmpty()) << now.toStdString();
        else if (!r.underQuestion)
            EXPECT_EQ(readItem(now).posters, QList<Poster>{shown}) << now.toStdString();
        EXPECT_EQ(server.writes, writes + (r.removed ? 1 : 0));
        ASSERT_FALSE(ui.records().isEmpty());
        const auto &question = ui.records().first();
        EXPECT_EQ(question.buttons, classlib::Buttons::YesNoDefaultNo);
        EXPECT_EQ(question.parent, &view);
        EXPECT_TRUE(question.text.startsWith(QStringLiteral("Снять плакат «Работать здесь» с элемента «С\\Q1»?")))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(QStringLiteral("operator"))) << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(shown.placed.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))))
            << question.text.toStdString();
        if (r.says) {
            ASSERT_EQ(ui.records().size(), 2);
            EXPECT_TRUE(ui.records().last().text.contains(QString::fromUtf8(r.says)))
                << ui.records().last().text.toStdString();
        } else {
            EXPECT_EQ(ui.records().size(), 1);
        }
    }
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
    view.activatePostersMode(false);

    // "Снять все плакаты" of unknown posters asks as well, and "Нет" keeps them.
    server.values[item] = QStringLiteral("garbage");
    view.checkPosters();
    const PosterLayer::Target unknown = view.posterLayer().targetAt(lamp());
    ASSERT_FALSE(unknown.seen.known);
    ui.clear();
    EXPECT_FALSE(view.posterLayer().removePoster(unknown, nullptr));
    EXPECT_EQ(server.values.value(item), QStringLiteral("garbage"));
    ASSERT_EQ(ui.records().size(), 1);
    EXPECT_EQ(ui.records().first().buttons, classlib::Buttons::YesNoDefaultNo);
    EXPECT_TRUE(ui.records().first().text.startsWith(QStringLiteral("Снять все плакаты с элемента «С\\Q1»?")))
        << ui.records().first().text.toStdString();
}

// Posters read as well as the scheme's own labels: their captions (no smaller than a sixth of
// the picture's height) are at least as tall as most labels. The "?" of unknown posters is of
// a label's height and goes off its element the way a poster does, hiding no label.
TEST(PosterPlace, PostersAreAsLegibleAsTheLabelsAndTheUnknownMarkHidesNoLabel)
{
    FakeServer server;
    SvgView view;
    view.resize(800, 600);
    view.show();
    // A breaker with the labels of its neighbours right and left of it, and room below.
    ASSERT_TRUE(view.setSvgText(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"
        viewBox="0 0 400 300">
      <rect id="brk" x="180" y="60" width="30" height="30" style="fill:#00aa00"/>
      <text id="right" x="214" y="66" style="font-size:12px">РПН</text>
      <text id="right2" x="214" y="80" style="font-size:12px">I</text>
      <text id="left" x="130" y="80" style="font-size:12px">Заземляющий нож</text>
      <text id="title" x="10" y="290" style="font-size:30px">Подстанция</text>
    </svg>)")));
    view.renderFrame();
    server.install({{&view, {{QStringLiteral("brk"), QStringLiteral("С\\Q1")}}}});
    server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), writeItem({poster(QStringLiteral("grounded"))}));
    view.setEnabledOpcTags(QStringLiteral("С\\Q1"));
    view.checkPosters();
    const double label = 12 * view.rootToWidget().m22(); // most labels, in the widget

    const QList<PosterLayer::Drawn> hung = view.posterLayer().layout();
    ASSERT_EQ(hung.size(), 1);
    EXPECT_GE(hung.first().rect.height() * 20 / 120, label) << hung.first().rect.height();
    EXPECT_EQ(hung.first().rect.width(), 2 * hung.first().rect.height());

    server.values[QStringLiteral("С\\Q1\\Плакаты")] = QStringLiteral("garbage");
    view.checkPosters();
    const QList<PosterLayer::Drawn> unknown = view.posterLayer().layout();
    ASSERT_EQ(unknown.size(), 1);
    ASSERT_TRUE(unknown.first().unknown);
    // The "?" is no poster: about a label's height, not a poster's.
    EXPECT_GE(unknown.first().rect.height(), label);
    EXPECT_LE(unknown.first().rect.height(), 1.6 * label);
    const auto boxOf = [&](const char *id) {
        return view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QLatin1String(id))));
    };
    EXPECT_FALSE(unknown.first().rect.intersects(boxOf("brk")));
    for (const char *id : {"right", "right2", "left"})
        EXPECT_FALSE(unknown.first().rect.intersects(boxOf(id))) << id;
    EXPECT_TRUE(QRectF(view.rect()).contains(unknown.first().rect));
}

// Attached to its element, a poster goes beside the element's top right corner while that
// place hides nothing; a drawn shape there (a transformer's winding, another breaker's symbol
// no item is bound to) sends it to the nearest place that hides nothing, as a label does.
TEST(PosterPlace, AnAttachedPosterGoesBesideTheTopRightCornerUnlessADrawnShapeIsThere)
{
    const QString head = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"
        viewBox="0 0 800 600"><rect id="back" x="0" y="0" width="800" height="600" style="fill:#1e1e1e"/>
      <rect id="brk" x="300" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect id="hit" x="200" y="200" width="300" height="80" style="fill:#000000;fill-opacity:0"/>)");
    struct Case {
        const char *name;
        QString shapes;
        bool besideTheCorner;
    };
    const QList<Case> cases = {
        {"nothing there", QString(), true},
        {"a background, a panel under the breaker and an invisible box", QStringLiteral(R"(
      <rect id="panel" x="200" y="200" width="250" height="200" style="fill:#262a2e;stroke:#3d4349"/>)"),
         true},
        {"a winding's circle", QStringLiteral(R"(<circle id="shape" cx="380" cy="320" r="30"
         style="fill:none;stroke:#00b4c8;stroke-width:3"/>)"),
         false},
        {"a symbol's copy", QStringLiteral(R"(<defs><rect id="sym" width="20" height="20"
         style="fill:#c070c8"/></defs><use id="shape" href="#sym" x="350" y="305"/>)"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        SvgView view;
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(view.setSvgText(head + c.shapes + QStringLiteral("</svg>")));
        view.renderFrame();
        server.install({{&view, {{QStringLiteral("brk"), QStringLiteral("С\\Q1")}}}});
        server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), writeItem({poster(QStringLiteral("grounded"))}));
        view.setEnabledOpcTags(QStringLiteral("С\\Q1"));
        view.setOptionBool(option::PosterObjAssign, true);
        view.checkPosters();
        const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
        ASSERT_EQ(drawn.size(), 1);
        const auto boxOf = [&](const char *id) {
            return view.rootToWidget().mapRect(
                view.document().boundingBox(view.document().findById(QLatin1String(id))));
        };
        const QRectF box = boxOf("brk");
        const QRectF corner = PosterLayer::placeBeside(box, drawn.first().rect.size());
        EXPECT_EQ(drawn.first().rect == corner, c.besideTheCorner)
            << drawn.first().rect.x() << " " << drawn.first().rect.y();
        EXPECT_FALSE(drawn.first().rect.intersects(box));
        if (!c.besideTheCorner)
            EXPECT_FALSE(drawn.first().rect.intersects(boxOf("shape")));
    }
}

// Each group takes the nearest free place that leaves every group still to choose a free place
// of its own: one with room elsewhere does not take a neighbour's only free place, whichever is
// listed first. A poster is 64 x 32 here, and shapes close the elements in but for the places
// named.
TEST(PosterPlace, EachGroupLeavesThoseStillToChooseAFreePlace)
{
    struct Case {
        const char *name;
        QString shapes;
        QStringList elements; // listed in this order, each bound to С\ and its id
    };
    const QList<Case> cases = {
        // B's only free place lies between it and A, A's nearest; A, listed first, has room on
        // its left and goes there.
        {"a neighbour's only free place",
         QStringLiteral(R"(
      <rect id="a" x="300" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect id="b" x="400" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect x="250" y="240" width="283" height="57.5" style="fill:#404040"/>
      <rect x="250" y="332" width="283" height="60" style="fill:#404040"/>
      <rect x="434" y="240" width="100" height="152" style="fill:#404040"/>)"),
         {QStringLiteral("a"), QStringLiteral("b")}},
        // A has one free place, between it and C; B and C two each: C's other lies between it
        // and B, B's other right of B, a step further out. Once A has taken its place, C has one
        // left, B's nearest: B goes right. Were A's place not struck from C's, B would see C
        // with two and take C's last.
        {"a free place struck once a neighbour took it",
         QStringLiteral(R"(
      <rect id="a" x="200" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect id="b" x="400" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect id="c" x="300" y="300" width="30" height="30" style="fill:#00aa00"/>
      <rect x="120" y="240" width="400" height="58" style="fill:#404040"/>
      <rect x="120" y="332" width="400" height="58" style="fill:#404040"/>
      <rect x="185" y="298" width="12" height="34" style="fill:#404040"/>
      <rect x="433" y="298" width="10" height="34" style="fill:#404040"/>)"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        SvgView view;
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(view.setSvgText(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"
        viewBox="0 0 800 600">)") + c.shapes +
                                    QStringLiteral("</svg>")));
        view.renderFrame();
        QHash<QString, QString> ids;
        QStringList items;
        for (const QString &id : c.elements) {
            items << QStringLiteral("С\\") + id.toUpper();
            ids.insert(id, items.last());
            server.values.insert(items.last() + QStringLiteral("\\Плакаты"),
                                 writeItem({poster(QStringLiteral("grounded"))}));
        }
        server.install({{&view, ids}});
        view.setEnabledOpcTags(items.join(QLatin1Char('\n')));
        view.checkPosters();
        const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
        ASSERT_EQ(drawn.size(), c.elements.size());
        QList<QRectF> shapes;
        const svgengine::SvgDocument &doc = view.document();
        for (int i = 1; i < doc.elementCount(); ++i)
            if (SvgDocument::isNamed(doc.elementAt(i), "rect"))
                shapes << view.rootToWidget().mapRect(doc.boundingBox(doc.elementAt(i)));
        ASSERT_EQ(shapes.size(), c.elements.size() + (c.elements.size() == 2 ? 3 : 4));
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            const PosterLayer::Drawn &d = drawn[i];
            EXPECT_FALSE(d.shortForm) << d.item.toStdString();
            for (const QRectF &shape : std::as_const(shapes))
                EXPECT_FALSE(d.rect.intersects(shape)) << d.item.toStdString() << " over a shape at " << shape.x();
            for (qsizetype j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(d.rect.intersects(drawn[j].rect)) << d.item.toStdString();
        }
    }
}

// A device no item is bound to, a current transformer's symbol drawn as a named group, is still
// another device: the poster does not take the nearest free place when that stands nearer to
// the transformer than to its own element, but the one a step further out on the other side.
TEST(PosterPlace, APosterStandsNearerToItsElementThanToADeviceNoItemIsBoundTo)
{
    FakeServer server;
    SvgView view;
    view.resize(800, 600);
    view.show();
    // A poster is 64 x 32 here: right of the switch it would stand 3 px from it and 1 px from
    // the transformer; left of it, a shape leaves room a step further out.
    ASSERT_TRUE(view.setSvgText(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"
        viewBox="0 0 800 600">
      <rect id="qsg" x="300" y="300" width="30" height="30" style="fill:#00aa00"/>
      <g id="ta"><circle cx="412" cy="315" r="10" style="fill:none;stroke:#c070c8;stroke-width:2"/></g>
      <rect x="120" y="240" width="400" height="58" style="fill:#404040"/>
      <rect x="120" y="332" width="400" height="58" style="fill:#404040"/>
      <rect x="287" y="298" width="10" height="34" style="fill:#404040"/>
    </svg>)")));
    view.renderFrame();
    server.install({{&view, {{QStringLiteral("qsg"), QStringLiteral("С\\QSG")}}}});
    server.values.insert(QStringLiteral("С\\QSG\\Плакаты"), writeItem({poster(QStringLiteral("grounded"))}));
    view.setEnabledOpcTags(QStringLiteral("С\\QSG"));
    view.checkPosters();
    const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
    ASSERT_EQ(drawn.size(), 1);
    const auto boxOf = [&](const char *id) {
        return view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QLatin1String(id))));
    };
    const auto gap = [](const QRectF &a, const QRectF &b) {
        const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
        const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
        return std::hypot(dx, dy);
    };
    const QRectF at = drawn.first().rect;
    EXPECT_FALSE(drawn.first().shortForm);
    EXPECT_LT(gap(at, boxOf("qsg")), gap(at, boxOf("ta"))) << at.x() << "," << at.y();
    EXPECT_FALSE(at.intersects(boxOf("ta")));
}

// A poster is kept inside the window while its element is in sight: zoomed so that the element
// fills the window, no place beside it is in sight, and the poster is drawn inside the window
// rather than cut off at its edge.
TEST(PosterPlace, APosterIsKeptInsideTheWindowWhileItsElementIsInSight)
{
    FakeServer server;
    SvgView view;
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(view.setSvgText(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"
        viewBox="0 0 200 100">
      <rect id="panel" x="5" y="5" width="190" height="90" style="fill:#262a2e"/>
    </svg>)")));
    view.renderFrame();
    server.install({{&view, {{QStringLiteral("panel"), QStringLiteral("С\\Q1")}}}});
    const QRectF window(view.rect());
    for (const QString &value : {writeItem({poster(QStringLiteral("grounded"))}), QStringLiteral("garbage")}) {
        SCOPED_TRACE(value.toStdString());
        server.values.insert(QStringLiteral("С\\Q1\\Плакаты"), value);
        view.setEnabledOpcTags(QStringLiteral("С\\Q1"));
        view.checkPosters();
        const QList<PosterLayer::Drawn> drawn = view.posterLayer().layout();
        ASSERT_EQ(drawn.size(), 1);
        EXPECT_TRUE(window.contains(drawn.first().rect))
            << drawn.first().rect.x() << " " << drawn.first().rect.y() << " " << drawn.first().rect.width();
    }
}

// A list of 40,000 names (a long Posters.txt) of which the server keeps one: an idle tick
// reads what the server keeps, and the view works its posters out again only when they change,
// not at every repaint of a changing value.
TEST_F(PosterViewTest, ATickOfALongListDoesTheWorkOfWhatChanged)
{
    QStringList names;
    for (int i = 0; i < 40000; ++i)
        names << QStringLiteral("С\\X%1").arg(i);
    names << QStringLiteral("С\\Q1");
    server.values[QStringLiteral("С\\Q1\\Плакаты")] = writeItem({poster(QStringLiteral("grounded"))});
    view.setEnabledOpcTags(names.join(QLatin1Char('\n')));
    view.checkPosters();
    PosterBook &book = SvgEngine::instance().posters();
    ASSERT_EQ(view.posterLayer().layout().size(), 1);
    const int reads = book.serverReads();
    const int placements = view.posterLayer().placements();
    for (int tick = 0; tick < 3; ++tick) {
        book.poll();
        // A value changes and the view repaints, its posters over it.
        ASSERT_TRUE(view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"),
                                        QString::number(tick % 2 ? -65536 : -16711936), false));
        view.repaint();
        EXPECT_EQ(view.posterLayer().layout().size(), 1);
    }
    EXPECT_EQ(book.serverReads() - reads, 3);
    EXPECT_EQ(view.posterLayer().placements(), placements);
    // A poster hung elsewhere is placed anew, once.
    server.values[QStringLiteral("С\\Q1\\Плакаты")] =
        writeItem({poster(QStringLiteral("grounded")), poster(QStringLiteral("note"))});
    book.poll();
    view.repaint();
    EXPECT_EQ(view.posterLayer().layout().size(), 2);
    view.repaint();
    EXPECT_EQ(view.posterLayer().placements(), placements + 1);
}

TEST_F(PosterBookTest, LogLinesAreOneLineWithWhoAndWhenAndOnlyListedItemsAreMissed)
{
    // Items merely on a scheme are mostly not poster items: no line for them.
    book.setWatched(&tag1, {QStringLiteral("С\\Q1"), QStringLiteral("С\\Q9")}, true, {});
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("posters")).isEmpty());
    book.setWatched(&tag1, {QStringLiteral("С\\Q1"), QStringLiteral("С\\Q9")}, true, {},
                    {QStringLiteral("С\\Q1"), QStringLiteral("С\\Q9")});
    book.setWatched(&tag2, {QStringLiteral("С\\Q9")}, true, {}, {QStringLiteral("С\\Q9")});
    const QStringList missing = testenv::logTexts(QStringLiteral("posters"));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing.first().contains(QStringLiteral("С\\Q9")));

    Poster p = poster(QStringLiteral("note"), QStringLiteral("строка 1\nстрока 2"));
    ASSERT_EQ(book.place(QStringLiteral("С\\Q1"), p), QString());
    EXPECT_EQ(book.remove(QStringLiteral("С\\Q1"), &p, QStringLiteral("admin")), QString());
    for (const QString &line : testenv::logTexts(QStringLiteral("posters"))) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
    }
    const QStringList lines = testenv::logTexts(QStringLiteral("posters"));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("admin")));
    EXPECT_TRUE(lines.last().contains(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:"))));
    ASSERT_EQ(server.posterEvents.size(), 2);
    EXPECT_EQ(server.posterEvents[0].action, PosterEvent::Placed);
    EXPECT_EQ(server.posterEvents[0].user, QStringLiteral("operator"));
    EXPECT_EQ(server.posterEvents[1].action, PosterEvent::Removed);
    EXPECT_EQ(server.posterEvents[1].user, QStringLiteral("admin"));
    EXPECT_EQ(server.posterEvents[1].poster.comment, p.comment);
    EXPECT_EQ(oneLine(QStringLiteral("a\n\nb\tc\r\n")), QStringLiteral("a b c"));
}

TEST(PosterKinds, EveryCaptionFitsInsideItsPictureFrame)
{
    // The caption area of a text: the smallest frame around its anchor, inside its stroke,
    // and off every symbol drawn beside it.
    for (const KindInfo &k : kinds()) {
        SCOPED_TRACE(k.id.toStdString());
        QFile file(k.picture);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QList<QRectF> frames, symbols;
        struct Caption {
            QRectF box;
            QString text;
        };
        QList<Caption> captions;
        auto num = [&](const char *name) { return xml.attributes().value(QLatin1String(name)).toDouble(); };
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("rect")) {
                const double inset = num("stroke-width") / 2 + 2;
                frames
                    << QRectF(num("x"), num("y"), num("width"), num("height")).adjusted(inset, inset, -inset, -inset);
            } else if (xml.name() == QLatin1String("path")) {
                const QString d = xml.attributes().value(QLatin1String("d")).toString();
                QList<double> n;
                for (const QRegularExpressionMatch &m :
                     QRegularExpression(QStringLiteral("-?\\d+(\\.\\d+)?")).globalMatch(d))
                    n << m.captured().toDouble();
                QPolygonF points;
                for (qsizetype i = 0; i + 1 < n.size(); i += 2)
                    points << QPointF(n[i], n[i + 1]);
                symbols << points.boundingRect();
            } else if (xml.name() == QLatin1String("text")) {
                QFont f(xml.attributes().value(QLatin1String("font-family")).toString());
                f.setBold(xml.attributes().value(QLatin1String("font-weight")) == QLatin1String("bold"));
                f.setPixelSize(int(num("font-size")));
                const QFontMetricsF fm(f);
                const double x = num("x"), y = num("y");
                const QString text = xml.readElementText();
                const double w = fm.horizontalAdvance(text);
                captions << Caption{QRectF(x - w / 2, y - fm.capHeight(), w, fm.capHeight()), text};
            }
        }
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        for (const Caption &c : captions) {
            QRectF area;
            for (const QRectF &f : frames)
                if (f.contains(c.box.center()) &&
                    (area.isNull() || f.width() * f.height() < area.width() * area.height()))
                    area = f;
            EXPECT_TRUE(area.contains(c.box)) << c.text.toStdString() << ": " << c.box.left() << ".." << c.box.right()
                                              << " in " << area.left() << ".." << area.right();
            for (const QRectF &s : symbols) {
                if (s.width() < 100) {
                    EXPECT_FALSE(s.intersects(c.box)) << c.text.toStdString();
                }
            }
        }
    }
}

// The interlock after the question: decided on the posters item read from the server itself,
// whatever the subscribed copy still says.
TEST_F(PosterBookTest, AWriteIsJudgedOnThePostersTheServerHoldsNow)
{
    const QString item = QStringLiteral("С\\Q1\\Плакаты");
    const QString command = QStringLiteral("С\\Q1\\Команда");
    book.setWatched(&tag1, {QStringLiteral("С\\Q1"), QStringLiteral("С\\Q9")}, true, {});
    server.cached.insert(item, writeItem({})); // the copy, a poll late
    struct Case {
        const char *name;
        QString onServer;
        qint32 fault;
        bool refused;
        bool unknown;
    };
    const Case cases[] = {
        {"no posters", writeItem({}), 0, false, false},
        {"a blocking poster hung a moment ago", writeItem({poster(QStringLiteral("no-open-people"))}), 0, true, false},
        {"a caution only", writeItem({poster(QStringLiteral("work-here"))}), 0, false, false},
        {"a kind this program does not know", writeItem({poster(QStringLiteral("newer-kind"))}), 0, true, false},
        {"a damaged item", QStringLiteral("ulv-posters 9"), 0, true, true},
        {"a read that fails", writeItem({}), qint32(0x80004005u), true, true},
        {"the connection lost", writeItem({}), qint32(0x80040200u), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.values[item] = c.onServer;
        server.deviceFault = c.fault;
        book.poll();
        EXPECT_FALSE(book.checkWrite(command, QStringLiteral("0")).refused) << "the copy knows nothing yet";
        const Refusal r = book.checkWriteOnDevice(command, QStringLiteral("0"));
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.unknown, c.unknown);
        // The mimic shows at once what the command was refused on.
        EXPECT_EQ(book.checkWrite(command, QStringLiteral("0")).refused, c.refused);
    }
    server.deviceFault = 0;
    // An element the server keeps no posters for, and the posters item itself, never refuse.
    EXPECT_FALSE(book.checkWriteOnDevice(QStringLiteral("С\\Q9\\Команда"), QStringLiteral("1")).refused);
    server.values[item] = writeItem({poster(QStringLiteral("no-open-people"))});
    EXPECT_FALSE(book.checkWriteOnDevice(item, writeItem({})).refused);
}

// A host that installed no read of the server itself has only its subscribed copy, which a
// project caching its items keeps a period old: the interlock never takes it for the server's
// list. The posters are unknown at the moment of a command or a placing, and both are refused.
TEST_F(PosterBookTest, WithoutAReadOfTheServerItselfTheCopyDecidesNothing)
{
    const QString item = QStringLiteral("С\\Q1\\Плакаты");
    const QString command = QStringLiteral("С\\Q1\\Команда");
    book.setWatched(&tag1, {QStringLiteral("С\\Q1")}, true, {});
    server.values[item] = writeItem({poster(QStringLiteral("no-open-people"))});
    HostCallbacks &h = SvgEngine::instance().host();
    h.readFromTagStr = [](const QString &, quint16 &q, double &, qint32 &status) {
        status = 0;
        q = 192;
        return writeItem({}); // the copy, a poll late
    };
    h.readFromDeviceStr = nullptr;
    book.poll();
    ASSERT_TRUE(book.state(QStringLiteral("С\\Q1")).known);

    const Refusal r = book.checkWriteOnDevice(command, QStringLiteral("0"));
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(r.unknown);
    EXPECT_TRUE(
        refusalText(r).startsWith(QStringLiteral("Команда заблокирована: плакаты элемента \"С\\Q1\" неизвестны (")))
        << refusalText(r).toStdString();
    // The mimic shows the element's posters as unknown, as the command was judged.
    EXPECT_FALSE(book.state(QStringLiteral("С\\Q1")).known);

    book.poll();
    const int writes = server.writes;
    const QString placed = book.place(QStringLiteral("С\\Q1"), poster(QStringLiteral("work-here")));
    EXPECT_TRUE(placed.contains(QStringLiteral("неизвестны"))) << placed.toStdString();
    EXPECT_EQ(server.writes, writes);
}

// A lost connection makes every element's posters unknown: one line says why, once for the
// loss, not one line for each element.
TEST_F(PosterBookTest, ALostConnectionIsLoggedOnceWithItsReason)
{
    const QStringList elements = watchElementsOfAStation();
    qsizetype before = 0;
    auto lines = [&] { return testenv::logTexts(QStringLiteral("posters")).mid(before); };
    for (int loss = 0; loss < 2; ++loss) {
        SCOPED_TRACE(loss);
        before = testenv::logTexts(QStringLiteral("posters")).size();
        server.disconnected = true;
        book.poll();
        book.poll();
        ASSERT_EQ(lines().size(), 1) << lines().join(u'|').toStdString();
        EXPECT_TRUE(lines().first().contains(QStringLiteral("связь с сервером потеряна")))
            << lines().first().toStdString();
        EXPECT_FALSE(lines().first().contains(QStringLiteral("0x8"))) << lines().first().toStdString();
        for (const QString &e : std::as_const(elements))
            ASSERT_FALSE(book.state(e).known);
        EXPECT_TRUE(book.checkWrite(QStringLiteral("С\\Q7\\Команда"), QStringLiteral("1")).unknown);
        server.disconnected = false;
        book.poll();
        EXPECT_TRUE(book.state(elements.first()).known);
        EXPECT_EQ(lines().size(), 1) << lines().join(u'|').toStdString();
    }
}

// A fault of the server itself (its state lost: every poster item of bad quality; every read
// failing with one code) is one line naming the reason and the elements, not one line for
// each; a fault of one element alone keeps its own line.
TEST_F(PosterBookTest, AFaultSharedByEveryElementIsOneLine)
{
    const QStringList elements = watchElementsOfAStation();
    book.poll();
    qsizetype before = 0;
    auto lines = [&] { return testenv::logTexts(QStringLiteral("posters")).mid(before); };
    struct Case {
        const char *name;
        std::function<void()> fault;
        QString reason;
    };
    const QList<Case> cases = {
        {"every item of bad quality",
         [&] {
             for (const QString &e : std::as_const(elements))
                 server.qualities.insert(e + QStringLiteral("\\Плакаты"), 0);
         },
         QStringLiteral("качество элемента")},
        {"every read failing", [&] { server.deviceFault = qint32(0x80004005u); }, QStringLiteral("0x80004005")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        before = testenv::logTexts(QStringLiteral("posters")).size();
        c.fault();
        book.poll();
        book.poll();
        ASSERT_EQ(lines().size(), 1) << lines().join(u'|').toStdString();
        EXPECT_TRUE(lines().first().contains(c.reason)) << lines().first().toStdString();
        EXPECT_TRUE(lines().first().contains(QStringLiteral("23 элементов"))) << lines().first().toStdString();
        EXPECT_TRUE(lines().first().contains(QStringLiteral("\"С\\Q23\""))) << lines().first().toStdString();
        for (const QString &e : std::as_const(elements))
            ASSERT_FALSE(book.state(e).known);
        EXPECT_TRUE(book.checkWrite(QStringLiteral("С\\Q7\\Команда"), QStringLiteral("1")).unknown);
        server.qualities.clear();
        server.deviceFault = 0;
        book.poll();
        EXPECT_TRUE(book.state(elements.first()).known);
    }
    // One element alone: its own line, as before.
    before = testenv::logTexts(QStringLiteral("posters")).size();
    server.qualities.insert(QStringLiteral("С\\Q5\\Плакаты"), 0);
    book.poll();
    ASSERT_EQ(lines().size(), 1) << lines().join(u'|').toStdString();
    EXPECT_EQ(lines().first(), QStringLiteral("Плакаты элемента \"С\\Q5\": качество элемента \"С\\Q5\\Плакаты\" не "
                                              "хорошее. Команды элементу заблокированы."));
    // The log prints a line as its tag, then its text: no line says its first word twice.
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        EXPECT_FALSE(e.text.section(u' ', 0, 0).compare(e.tag, Qt::CaseInsensitive) == 0)
            << e.tag.toStdString() << " " << e.text.toStdString();
}
