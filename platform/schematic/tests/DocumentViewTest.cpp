/*
 * Exercises DocumentView as a shown widget. It covers opening files through setFileName, the
 * docCreate and click callbacks driven by simulated mouse input, zoom, repaint batching, and the
 * renderer and highlight read back as pixel colours. ViewTest opens the sample file in a 400 by
 * 300 view and installs handlers that record, in an EventLog, each event kind and the run-time id
 * of the touched object. Pixel positions and colours in the tests depend on where the sample file
 * places its objects.
 */
#include "platform/schematic/DocumentView.h"
#include "platform/classlib/Exception.h"
#include "platform/schematic/Renderer.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace schematic;

namespace {

const QString fixture = QStringLiteral(ULV_TEST_DATA "/substation.xsde");

// Same first-match search as in the model tests, over a given document.
Object *byIdent(Document *doc, const QString &ident)
{
    for (Object *o : doc->allObjects())
        if (o->ident() == ident)
            return o;
    return nullptr;
}

// What the control reported, in order.
struct EventLog {
    QStringList entries;
    QList<int> touchedRtids; // -1: none touched

    // Each handler appends its kind and the touched object's rtid. It captures this, so the log
    // must stay alive while the view can still call it.
    DocumentView::DocEventHandler handler(const QString &kind)
    {
        return [this, kind](DocumentView *, Document *, const UiEventInfo &info) {
            entries.append(kind);
            touchedRtids.append(info.touched() ? info.touched()->rtid() : -1);
        };
    }
};

class ViewTest : public ::testing::Test {
protected:
    // The message recorder is cleared so the error test sees only its own messages. The handlers
    // are installed after the view is shown and pending events are processed.
    void SetUp() override
    {
        testenv::recorder().clear();
        view.setFileName(fixture);
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
        view.setOnDocClick(log.handler(QStringLiteral("click")));
        view.setOnDocRightClick(log.handler(QStringLiteral("right")));
        view.setOnDocDblClick(log.handler(QStringLiteral("double")));
    }

    DocumentView view;
    EventLog log;
};

} // namespace

// setFileName replaces the Document object itself; the QPointer shows the old one is deleted.
// docCreate fires once with the new document, and fileName already holds the new name inside the
// callback.
TEST(DocumentViewFile, SettingFileNameOpensTheFileAndRaisesDocCreate)
{
    DocumentView view;
    QPointer<Document> first = view.document();
    ASSERT_TRUE(first->isEmpty());
    QList<Document *> created;
    view.setOnDocCreate([&](DocumentView *sender, Document *doc) {
        EXPECT_EQ(sender, &view);
        EXPECT_EQ(sender->fileName(), fixture); // the name is readable inside the event
        created.append(doc);
    });

    view.setFileName(fixture);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.first(), view.document());
    EXPECT_EQ(view.fileName(), fixture);
    EXPECT_EQ(view.property("FileName").toString(), fixture);
    EXPECT_EQ(view.document()->pages().count(), 2);
    EXPECT_TRUE(first.isNull()); // objects of the old document are gone with it

    // An empty name gives a new empty document, also announced.
    view.setOnDocCreate([&](DocumentView *, Document *doc) { created.append(doc); });
    // An empty name still creates and announces a document, an empty one.
    view.setFileName(QString());
    EXPECT_EQ(created.size(), 2);
    EXPECT_TRUE(view.document()->isEmpty());
    EXPECT_EQ(view.fileName(), QString());
}

// The name is kept exactly as given, relative, while the file is read against the current
// directory at the time of the call; the directory is restored right after.
TEST(DocumentViewFile, ARelativeNameIsTakenAsGiven)
{
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(ULV_TEST_DATA)));
    DocumentView view;
    view.setFileName(QStringLiteral("substation.xsde"));
    QDir::setCurrent(saved);
    EXPECT_EQ(view.fileName(), QStringLiteral("substation.xsde"));
    EXPECT_FALSE(view.document()->isEmpty());
}

// Three names that cannot be opened: a truncated document and two files that are never written.
// Each failure leaves an empty document, no file name and no docCreate call.
TEST(DocumentViewFile, AnUnreadableFileIsAClearErrorAndChangesNothing)
{
    const QString dir = testenv::makeTempDir();
    const QString broken = QDir(dir).filePath(QStringLiteral("broken.xsde"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<xsde version=\"1\"><page><object shape=\"rect\">");
    }
    const QString missing = QDir(dir).filePath(QStringLiteral("missing.xsde"));
    const QString binary = QDir(dir).filePath(QStringLiteral("old.SDE"));

    DocumentView view;
    int created = 0;
    view.setOnDocCreate([&](DocumentView *, Document *) { ++created; });
    for (const QString &name : {broken, missing, binary}) {
        SCOPED_TRACE(name.toStdString());
        try {
            view.setFileName(name);
            ADD_FAILURE() << "no error";
        } catch (const classlib::Exception &e) {
            // Only the start of the message, naming the file, is checked; the cause after it is
            // not.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Файл схемы «%1» не").arg(name))) << e.what();
        }
        EXPECT_TRUE(view.document()->isEmpty());
        EXPECT_EQ(view.fileName(), QString());
    }
    EXPECT_EQ(created, 0);

    // An open document survives a failed attempt to open another.
    view.setFileName(fixture);
    Document *doc = view.document();
    EXPECT_THROW(view.setFileName(broken), classlib::Exception);
    EXPECT_EQ(view.document(), doc);
    EXPECT_EQ(view.fileName(), fixture);
}

// Clicks at (100, 95) land on Q1 and at (150, 95) on its label alone. Empty space reports -1, the
// right button its own event, and the middle button nothing.
TEST_F(ViewTest, AClickReportsTheTouchedObject)
{
    Object *q1 = byIdent(view.document(), QStringLiteral("Q1"));
    Object *label = q1->elements().item(0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 95));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 95));  // the label over nothing else
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 100)); // empty space
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(100, 95));
    QTest::mouseClick(&view, Qt::MiddleButton, {}, QPoint(100, 95));

    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("click"), QStringLiteral("click"), QStringLiteral("click"),
                                        QStringLiteral("right")}));
    EXPECT_EQ(log.touchedRtids, (QList<int>{q1->rtid(), label->rtid(), -1, q1->rtid()}));
}

TEST_F(ViewTest, ADoubleClickIsReportedOnce)
{
    Object *q1 = byIdent(view.document(), QStringLiteral("Q1"));
    // A real double click: the first press and release are a click of their own; the
    // second press arrives as the double click, and its release adds no click.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 95));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 95));
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("click"), QStringLiteral("double")}));
    EXPECT_EQ(log.touchedRtids.last(), q1->rtid());
}

// T1 starts hidden, so the first click touches nothing; once it is made visible, the same point
// touches it.
TEST_F(ViewTest, HiddenObjectsAreNotTouched)
{
    Object *t1 = byIdent(view.document(), QStringLiteral("T1"));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 170));
    t1->setParamValue(names::visibility, names::visible);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 170));
    EXPECT_EQ(log.touchedRtids, (QList<int>{-1, t1->rtid()}));
}

// The second setOnDocClick replaces the first. An exception from the handler does not escape
// mouseClick; its message reaches the recorder instead.
TEST_F(ViewTest, AnEventHandlerIsReplacedAndItsErrorIsShown)
{
    int first = 0;
    view.setOnDocClick([&](DocumentView *, Document *, const UiEventInfo &) { ++first; });
    view.setOnDocClick([&](DocumentView *, Document *, const UiEventInfo &) {
        throw classlib::Exception(QStringLiteral("Ошибка обработчика"));
    });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 95));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Ошибка обработчика")});
}

// At zoom 2, view coordinates are halved into page units: (200, 190) maps to (100, 95) on Q1,
// while (100, 95) maps to (50, 47.5), where nothing is.
TEST_F(ViewTest, ZoomMapsTheMouseToPageUnits)
{
    Object *q1 = byIdent(view.document(), QStringLiteral("Q1"));
    view.setZoom(2);
    EXPECT_EQ(view.objectAt(QPoint(200, 190)), q1);
    EXPECT_EQ(view.objectAt(QPoint(100, 95)), nullptr);
}

TEST_F(ViewTest, ParameterWritesRepaintOnce)
{
    // Counts paints of the view's own window.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // The window must be exposed and pending paints flushed before the filter goes in, so only
    // paints caused by the writes are counted.
    ASSERT_TRUE(view.windowHandle() && view.windowHandle()->isExposed());
    QCoreApplication::processEvents();
    view.installEventFilter(&counter);

    Object *q1 = byIdent(view.document(), QStringLiteral("Q1"));
    q1->setParamValue(QStringLiteral("состояние"), QStringLiteral("отключен"));
    q1->setParamValue(QStringLiteral("цвет"), QStringLiteral("#00ff00"));
    q1->setParamValue(names::visibility, names::notVisible);
    // Three parameter writes cause no paint until the event loop runs, and then the view paints
    // once.
    EXPECT_EQ(counter.paints, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

// renderPage draws a page into an image; pixels at fixed page points show fill colours before and
// after visibility and state changes.
TEST(Renderer, VisibilityParameterHidesAndShows)
{
    Document doc;
    doc.load(fixture);
    const Page &page = *doc.pages().item(0);
    Object *q1 = byIdent(&doc, QStringLiteral("Q1"));
    Object *t1 = byIdent(&doc, QStringLiteral("T1"));
    const QColor background(0xf0, 0xf0, 0xf0);
    const QPoint inQ1(100, 95);
    const QPoint inT1(300, 170);
    const QPoint inBay(15, 205);

    QImage image = renderPage(page);
    EXPECT_EQ(image.pixelColor(inQ1), QColor(Qt::red)); // an "on" breaker is filled
    EXPECT_EQ(image.pixelColor(inT1), background);
    EXPECT_EQ(image.pixelColor(inBay), QColor(Qt::yellow));

    q1->setParamValue(names::visibility, names::notVisible);
    t1->setParamValue(names::visibility, names::visible);
    image = renderPage(page);
    EXPECT_EQ(image.pixelColor(inQ1), background);
    EXPECT_EQ(image.pixelColor(inT1), QColor(Qt::green)); // 65280 in 0x00BBGGRR

    // The breaker switched off is hollow.
    q1->setParamValue(names::visibility, names::visible);
    q1->setParamValue(QStringLiteral("состояние"), QStringLiteral("отключен"));
    EXPECT_EQ(renderPage(page).pixelColor(inQ1), background);
}

// docHighLight makes qs1 the highlighted object, and a point just left of its box, not red before,
// turns red.
TEST(Renderer, HighlightMarksTheObject)
{
    Document doc;
    doc.load(fixture);
    Object *qs1 = byIdent(&doc, QStringLiteral("QS1"));
    const QPoint onFrame(196, 85); // left of the switch's box, on the highlight frame
    EXPECT_NE(renderPage(*doc.pages().item(0)).pixelColor(onFrame), QColor(Qt::red));
    doc.docHighLight(qs1, 255, -1);
    EXPECT_EQ(doc.highlighted(), qs1);
    EXPECT_EQ(renderPage(*doc.pages().item(0)).pixelColor(onFrame), QColor(Qt::red));
}

// The electric model keeps the mode it was given.
TEST(ElectricModel, KeepsItsMode)
{
    DocumentView view;
    view.electricModel()->setMode(1);
    EXPECT_EQ(view.electricModel()->mode(), 1);
}
