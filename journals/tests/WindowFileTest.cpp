/*
 * Checks that window files holding archive journal components are read into object trees by
 * classlib's component text reader and written back unchanged by its writer. The WindowFile
 * fixture runs the archive fixture's setup and then registers the stream and journal classes, so
 * that text naming the log grid, archive view and image list types can be built. Most tests follow
 * the same path: read a file or an inline text, find children by object name, check the properties
 * the reader modelled, write the tree again and compare it with the input. Other tests cover the
 * log-book page text of the archive view, image lists whose data holds no picture, and the shell's
 * report when the alias file is gone.
 */
#include "JournalsFixture.h"

#include "journals/ArchiveView.h"
#include "journals/Journals.h"
#include "journals/OperLog.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Services.h"
#include "shell/ComponentStreaming.h"

#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

using namespace journalstest;

namespace {

// Returns an empty array when the file cannot be opened, so each caller's isEmpty assertion stops
// the test before a missing file reaches the parser.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class WindowFile : public ArchiveFixture {
protected:
    // Runs before each test body, so both sets of class registrations are in place before any test
    // reads text.
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        // Called after the base fixture's setup, so the registrations are made on the state that
        // setup leaves.
        RegisterStreamClasses();
        registerJournalClasses();
    }
};

// The demo's window of the operational log reads with an archive, and the editor would write
// it back as it stands.
TEST_F(WindowFile, TheDemosOperationalLogWindowReadsAndWritesBackAsItStands)
{
    const QByteArray original = readFile(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/Static/OperLog"));
    ASSERT_FALSE(original.isEmpty());
    // The unique_ptr owns the top-level object read with no parent, and the children found below
    // are descendants of that object, so Qt's parent ownership deletes them along with it.
    std::unique_ptr<QObject> window(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(window);
    auto *log = window->findChild<TzovArcOperLog *>(QStringLiteral("OperLogGrid"));
    ASSERT_TRUE(log);
    // The demo window's grid is expected to show 10 columns, one more than the grid in the next
    // test.
    EXPECT_EQ(log->visibleColumnCount(), 10);
    // No filter is expected to be built for this window, in contrast to the three-clause filter
    // checked in the next test.
    EXPECT_EQ(log->reader()->SQLFiltr(), QString());
    // The comparison is byte for byte, so any change in property order, spacing or the defaults
    // the writer emits makes it fail.
    EXPECT_EQ(classlib::writeComponentText(window.get()), original);
}

TEST_F(WindowFile, AnOperationalLogAndAnArchiveViewRoundTripByteForByte)
{
    const QByteArray original = readFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindow.txt"));
    ASSERT_FALSE(original.isEmpty());
    std::unique_ptr<QObject> window(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(window);
    auto *log = window->findChild<TzovArcOperLog *>(QStringLiteral("zovArcOperLog1"));
    ASSERT_TRUE(log);
    // The bounds are read as pairs, and the filter checked below shows how: (1,3) and (5,7) become
    // the category ranges 1 to 3 and 5 to 7, joined by "or".
    EXPECT_EQ(log->bounds(), (QList<int>{1, 3, 5, 7}));
    // The severity column carries two intervals, the same count as the bound pairs above.
    EXPECT_EQ(log->ColSeverity()->Intervals()->count(), 2);
    // The grid's first column must be the very object ColKvitDT returns, not a copy of it.
    EXPECT_EQ(log->column(0), log->ColKvitDT());
    EXPECT_EQ(log->visibleColumnCount(), 9);
    // Three clauses joined by "and" are expected: the Kvit test against 0, the two category ranges
    // taken from the bounds, and the Disp match.
    EXPECT_EQ(log->reader()->SQLFiltr(),
              QStringLiteral("(\"Kvit\"=0) and ((\"Category\" >= 1 and \"Category\" <= 3) or (\"Category\" >= 5 and "
                             "\"Category\" <= 7)) and (\"Disp\" = 'Иванов')"));
    auto *view = window->findChild<TArchiveView *>(QStringLiteral("ArchiveView1"));
    ASSERT_TRUE(view);
    // BeginDate is held as a double, so the check uses EXPECT_DOUBLE_EQ rather than exact
    // equality.
    EXPECT_DOUBLE_EQ(view->BeginDate(), 46000.0);
    const QByteArray written = classlib::writeComponentText(window.get());
    // On a mismatch the whole written text is streamed out, so the difference from the file can be
    // seen.
    EXPECT_EQ(written, original) << written.toStdString();
}

// The archive view's page "Оперативный журнал" is never blank without a word: while the log is
// not shown there, the page says so, names the project windows that show it, and how to show
// it there.
TEST_F(WindowFile, TheOperationalLogPageSaysWhereTheLogIsWhenItIsNotShownThere)
{
    // Collects the text of every label on the log-book page that is not empty and would be visible
    // within the page, joined by '|'. isVisibleTo is measured against the page, so the check works
    // even though the view is never shown on screen.
    const auto pageSays = [](TArchiveView &view) {
        QWidget *page = view.pages()->widget(TzovArcViewX::pgLogBook);
        QStringList said;
        for (const QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page) && !label->text().isEmpty())
                said << label->text();
        return said.join(u'|');
    };
    // A view built by default has the log-book flag off, which is the state the first page text
    // belongs to.
    TArchiveView view;
    EXPECT_FALSE(view.IsShowLogBookOG());
    EXPECT_EQ(pageSays(view), QStringLiteral("Оперативный журнал здесь не показывается. Здесь его показывает отметка "
                                             "«Оперативный журнал» в настройках просмотра."));
    // While the flag is off the page's table stays hidden within the page, and only the labels
    // speak.
    EXPECT_FALSE(view.pageTable(TzovArcViewX::pgLogBook)->isVisibleTo(view.pages()->widget(TzovArcViewX::pgLogBook)));

    // A project window with the log's grid: the page names it, whenever the page is turned to.
    std::unique_ptr<QObject> window(
        classlib::readComponentText(readFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindow.txt")), nullptr));
    // The page is switched only after this window is read, because the text expected next names
    // the window that holds the grid.
    ASSERT_TRUE(window);
    // The page text is checked again after the current index moves to the log-book page.
    view.pages()->setCurrentIndex(TzovArcViewX::pgLogBook);
    EXPECT_TRUE(pageSays(view).contains(QStringLiteral("Он показан в окне «Архив»."))) << pageSays(view).toStdString();

    // Shown there: the table, and no word in its place.
    view.setIsShowLogBookOG(true);
    // Once the flag is set, no visible label keeps any text.
    EXPECT_TRUE(pageSays(view).isEmpty()) << pageSays(view).toStdString();
    // Once the flag is set, the table is the visible part of the page.
    EXPECT_TRUE(view.pageTable(TzovArcViewX::pgLogBook)->isVisibleTo(view.pages()->widget(TzovArcViewX::pgLogBook)));
}

// The importance column names an image list of its window; both are written back as read.
TEST_F(WindowFile, AnImageListAndTheColumnThatNamesItRoundTripByteForByte)
{
    // The file pairs an image list with a severity column that names it.
    const QByteArray original = readFile(QStringLiteral(ULV_TEST_DATA "/ArchiveWindowImages.txt"));
    ASSERT_FALSE(original.isEmpty());
    std::unique_ptr<QObject> window(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(window);
    auto *log = window->findChild<TzovArcOperLog *>(QStringLiteral("zovArcOperLog1"));
    auto *images = window->findChild<TImageList *>(QStringLiteral("SevImages"));
    // Both objects are checked together, because every check that follows needs both of them.
    ASSERT_TRUE(log && images);
    // The name in the column's text must resolve to the same image list object read into the tree,
    // not only to an equal one.
    EXPECT_EQ(log->ColSeverity()->Images(), images);
    ASSERT_EQ(images->Count(), 3);
    // Each image is sampled at pixel (8,8) to tell the stored pictures apart by colour.
    EXPECT_EQ(images->image(0).toImage().pixelColor(8, 8), QColor(220, 30, 30));
    EXPECT_EQ(images->image(1).toImage().pixelColor(8, 8), QColor(30, 160, 40));
    // Severity 6 falls in the interval whose image index is 2.
    EXPECT_EQ(log->ColSeverity()->SevIvlBySev(6)->ImageIndex(), 2);
    // imageOf(6) goes through that interval's index 2 to the third image in the list, so its
    // colour must match the third picture.
    EXPECT_EQ(log->ColSeverity()->imageOf(6).toImage().pixelColor(8, 8), QColor(30, 60, 220));
    EXPECT_EQ(classlib::writeComponentText(window.get()), original);

    // Images set anew are written and read back.
    QImage grey(8, 8, QImage::Format_ARGB32);
    grey.fill(Qt::gray);
    // Width and height are set to 8 before the images are replaced, matching the 8 by 8 grey
    // images passed in.
    images->setWidth(8);
    images->setHeight(8);
    images->setImages({grey, grey});
    const QByteArray written = classlib::writeComponentText(window.get());
    // The written text is read into a fresh tree, so the column's reference must resolve again
    // against the new image list.
    std::unique_ptr<QObject> again(classlib::readComponentText(written, nullptr));
    auto *read = again->findChild<TImageList *>(QStringLiteral("SevImages"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Count(), 2);
    EXPECT_EQ(read->Width(), 8);
    // Pixel (4,4) lies inside the 8 by 8 image.
    EXPECT_EQ(read->image(1).toImage().pixelColor(4, 4), QColor(Qt::gray));
    // The severity column in the second tree must point at the image list of that same tree.
    EXPECT_EQ(again->findChild<TzovArcOperLog *>()->ColSeverity()->Images(), read);

    // Data that holds no picture: no images, a word in the message log, the bytes kept.
    const QByteArray broken("\x89PNG broken");
    // Bytes that decode to no image leave the list empty, but the raw bytes are kept.
    read->setBitmap(broken);
    EXPECT_EQ(read->Count(), 0);
    // Bitmap returns the bytes as they were set, so writing the list out again keeps them.
    EXPECT_EQ(read->Bitmap(), broken);
    ASSERT_FALSE(classlib::services().messageLog().entries().isEmpty());
    // The newest message log entry names the image list, so the failure can be traced to its
    // object.
    EXPECT_TRUE(classlib::services().messageLog().entries().last().text.contains(QStringLiteral("SevImages")));
}

// The box names neither the window nor the archive; the message log names both: the window
// that needs the archive and the alias file looked for.
TEST_F(WindowFile, WithoutAnArchiveTheShellReportsTheMissingPackage)
{
    // The journals are installed before the alias file is removed, so the load runs through the
    // archive path and fails there.
    installJournals();
    // The alias file's path is taken before the file is removed, because the log line must contain
    // it.
    const QString aliasFile = archive::aliasFilePath();
    removeAliasFile();
    const QString window = QStringLiteral(ULV_TEST_DATA "/ArchiveWindow.txt");
    // Without an archive, the load returns no window.
    EXPECT_EQ(LoadComponentFromFile(window, nullptr), nullptr);
    // The box shows exactly one message, checked as a whole.
    EXPECT_EQ(
        testenv::recorder().messageTexts(),
        QStringList{QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\"")})
        << testenv::recorder().messageTexts().join(QLatin1Char('|')).toStdString();
    // The archive log lines are taken before the journals are uninstalled.
    const QStringList lines = testenv::logTexts(QStringLiteral("archive"));
    // Uninstalling comes before the assertions, because a failed ASSERT_EQ returns at once and
    // would otherwise skip it.
    uninstallJournals();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    // The log line must begin with the window's path in quotes.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Окно \"%1\" не прочитано").arg(window)))
        << lines.first().toStdString();
    // The same log line also contains the alias file path in quotes.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"%1\"").arg(aliasFile))) << lines.first().toStdString();
}

// Every setting of the archive view that a window file may carry is read and written back;
// a file that sets one the view did not publish would not load at all.
TEST_F(WindowFile, EverySettingOfTheArchiveViewLoadsAndIsWrittenBack)
{
    // Property, value as the file writes it, a value of it read back as text.
    const struct {
        // The setting exactly as it is written in the file and as the writer must emit it again.
        const char *line;
        // The Qt property name the setting is read back through.
        const char *property;
        // The property's value as QVariant text, which gives booleans as "true" and "false" where
        // the file has True and False.
        const char *read;
    } settings[] = {
        {"AutoScroll = True", "AutoScroll", "true"},
        {"AutoSize = True", "AutoSize", "true"},
        {"AxBorderStyle = 1", "AxBorderStyle", "1"},
        {"BorderWidth = 2", "BorderWidth", "2"},
        {"KeyPreview = True", "KeyPreview", "true"},
        {"PixelsPerInch = 120", "PixelsPerInch", "120"},
        {"PrintScale = 2", "PrintScale", "2"},
        {"Scaled = False", "Scaled", "false"},
        {"AlignWithMargins = True", "AlignWithMargins", "true"},
        {"AliasName = 'Arc2'", "AliasName", "Arc2"},
        {"TypeQueryDateTime = 1", "TypeQueryDateTime", "1"},
        {"TypePeriod = 3", "TypePeriod", "3"},
        {"Period = 15", "Period", "15"},
        {"IsShowPeriodicAnalogs = True", "IsShowPeriodicAnalogs", "true"},
        {"IsShowPeriodicCounters = True", "IsShowPeriodicCounters", "true"},
        {"IsShowNoPeriodicAnalogs = True", "IsShowNoPeriodicAnalogs", "true"},
        {"IsShowNoPeriodicCounters = True", "IsShowNoPeriodicCounters", "true"},
        {"IsShowEvents = True", "IsShowEvents", "true"},
        {"IsShowLogBookOG = True", "IsShowLogBookOG", "true"},
        {"IsShowGraphics = False", "IsShowGraphics", "false"},
        {"IsShiftDateTime = False", "IsShiftDateTime", "false"},
        {"NumberSignPeriodicAnalog = 3", "NumberSignPeriodicAnalog", "3"},
        {"NumberSignNoPeriodicAnalog = 4", "NumberSignNoPeriodicAnalog", "4"},
        {"FormatLabelAxisDateTime = 'hh:mm'", "FormatLabelAxisDateTime", "hh:mm"},
        {"IsAutoUpdatePeriodicAnalogs = True", "IsAutoUpdatePeriodicAnalogs", "true"},
        {"IsAutoUpdatePeriodicCounters = True", "IsAutoUpdatePeriodicCounters", "true"},
        {"IsAutoUpdateEvents = True", "IsAutoUpdateEvents", "true"},
        {"IsAutoUpdateNoPeriodicAnalogs = True", "IsAutoUpdateNoPeriodicAnalogs", "true"},
        {"IsAutoUpdateNoPeriodicCounters = True", "IsAutoUpdateNoPeriodicCounters", "true"},
        {"IsAutoUpdateLogBookOG = True", "IsAutoUpdateLogBookOG", "true"},
        {"LastCountTime = 12", "LastCountTime", "12"},
        {"LastTypeTime = 2", "LastTypeTime", "2"},
        {"LastMonth = 5", "LastMonth", "5"},
        {"LastYear = 2025", "LastYear", "2025"},
        {"IsShowFilterPanel = True", "IsShowFilterPanel", "true"},
        {"IsShowGroupByBox = True", "IsShowGroupByBox", "true"},
        {"MinIntervalUpdatePeriodicAnalogs = 10", "MinIntervalUpdatePeriodicAnalogs", "10"},
        {"MinIntervalUpdatePeriodicCounters = 11", "MinIntervalUpdatePeriodicCounters", "11"},
        {"MinIntervalUpdateEvents = 12", "MinIntervalUpdateEvents", "12"},
        {"MinIntervalUpdateNoPeriodicAnalogs = 13", "MinIntervalUpdateNoPeriodicAnalogs", "13"},
        {"MinIntervalUpdateNoPeriodicCounters = 14", "MinIntervalUpdateNoPeriodicCounters", "14"},
        {"MinIntervalUpdateLogBookOG = 15", "MinIntervalUpdateLogBookOG", "15"},
        {"WidthLineGraphic = 3", "WidthLineGraphic", "3"},
        {"RecalculationValuePeriodicAnalog = 1", "RecalculationValuePeriodicAnalog", "1"},
        {"RecalculationValuePeriodicCounter = 2", "RecalculationValuePeriodicCounter", "2"},
        {"GraphicsTypeSeriesPeriodicAnalog = 1", "GraphicsTypeSeriesPeriodicAnalog", "1"},
        {"GraphicsTypeSeriesPeriodicCounter = 2", "GraphicsTypeSeriesPeriodicCounter", "2"},
        {"ActivePageViewData = 2", "ActivePageViewData", "2"},
        {"ShowGraphicsGrid = 1", "ShowGraphicsGrid", "1"},
        {"ColorBackGraphics = 15793151", "ColorBackGraphics", "15793151"},
        {"IsHideTabs = True", "IsHideTabs", "true"},
        {"IsShowGraphicsAxisCaption = True", "IsShowGraphicsAxisCaption", "true"},
        {"IsSetViewGroupFilterOverObjectForLogBookOG = True", "IsSetViewGroupFilterOverObjectForLogBookOG", "true"},
        {"ColumnsHiddenEvents = 'a'", "ColumnsHiddenEvents", "a"},
        {"ColumnsGroupingEvents = 'b'", "ColumnsGroupingEvents", "b"},
        {"ColumnsHiddenNoPeriodicAnalogs = 'c'", "ColumnsHiddenNoPeriodicAnalogs", "c"},
        {"ColumnsGroupingNoPeriodicAnalogs = 'd'", "ColumnsGroupingNoPeriodicAnalogs", "d"},
        {"ColumnsHiddenNoPeriodicCounters = 'e'", "ColumnsHiddenNoPeriodicCounters", "e"},
        {"ColumnsGroupingNoPeriodicCounters = 'f'", "ColumnsGroupingNoPeriodicCounters", "f"},
        {"ColumnsHiddenLogBookOG = 'g'", "ColumnsHiddenLogBookOG", "g"},
        {"ColumnsGroupingLogBookOG = 'h'", "ColumnsGroupingLogBookOG", "h"},
        {"ColumnsOrderEvents = '1;2'", "ColumnsOrderEvents", "1;2"},
        {"ColumnsOrderNoPeriodicAnalogs = '2;1'", "ColumnsOrderNoPeriodicAnalogs", "2;1"},
        {"ColumnsOrderNoPeriodicCounters = '3;1'", "ColumnsOrderNoPeriodicCounters", "3;1"},
        {"ColumnsOrderLogBookOG = '4;1'", "ColumnsOrderLogBookOG", "4;1"},
        {"ColumnsConfigEvents = 'x'", "ColumnsConfigEvents", "x"},
        {"ColumnsConfigNoPeriodicAnalogs = 'y'", "ColumnsConfigNoPeriodicAnalogs", "y"},
        {"ColumnsConfigNoPeriodicCounters = 'z'", "ColumnsConfigNoPeriodicCounters", "z"},
        {"ColumnsConfigLogBookOG = 'w'", "ColumnsConfigLogBookOG", "w"},
        {"IsHidePeriodicAnalogNoDataRow = True", "IsHidePeriodicAnalogNoDataRow", "true"},
        {"IsHidePeriodicCounterNoDataRow = True", "IsHidePeriodicCounterNoDataRow", "true"},
        {"IsShowLastRecordNoPeriodicAnalog = True", "IsShowLastRecordNoPeriodicAnalog", "true"},
        {"IsShowLastRecordNoPeriodicCounter = True", "IsShowLastRecordNoPeriodicCounter", "true"},
        {"IsShowLastRecordEvent = True", "IsShowLastRecordEvent", "true"},
        {"IsPeriodicCounterNullUndef = True", "IsPeriodicCounterNullUndef", "true"},
        {"RecorderMode = True", "RecorderMode", "true"},
        {"ShowCustomBgColors = True", "ShowCustomBgColors", "true"},
        {"CustomTypePeriod = 2", "CustomTypePeriod", "2"},
        {"CustomPeriod = 7", "CustomPeriod", "7"},
        {"IsShowPeriodicAnalogCodePar = True", "IsShowPeriodicAnalogCodePar", "true"},
        {"IsShowPeriodicCounterCodePar = True", "IsShowPeriodicCounterCodePar", "true"},
    };
    // Each setting is read on its own, so a failure names the single line through SCOPED_TRACE.
    for (const auto &s : settings) {
        SCOPED_TRACE(s.line);
        // Builds the smallest window that holds one view with one setting line, indented two
        // spaces per nesting level.
        const QByteArray text =
            QByteArray("object Main: TFormSvg\n  object View1: TzovArcViewX\n    ") + s.line + "\n  end\nend\n";
        std::unique_ptr<QObject> window(classlib::readComponentText(text, nullptr));
        ASSERT_TRUE(window);
        auto *view = window->findChild<TzovArcViewX *>(QStringLiteral("View1"));
        ASSERT_TRUE(view);
        // Reading through the property system checks that the view published the property and that
        // it holds the value from the file.
        EXPECT_EQ(view->property(s.property).toString(), QString::fromLatin1(s.read));
        // Modelled, not kept as an unknown line.
        EXPECT_TRUE(view->keptProperties().isEmpty());
        const QByteArray written = classlib::writeComponentText(window.get());
        // The written text must contain the same line, so the value's form (True, quoted text,
        // number) is kept as read.
        EXPECT_TRUE(written.contains(s.line)) << written.toStdString();
    }
    // The standard colour and font.
    const QByteArray text = "object Main: TFormSvg\n  object View1: TzovArcViewX\n    Color = clWhite\n"
                            "    Font.Height = -13\n  end\nend\n";
    std::unique_ptr<QObject> window(classlib::readComponentText(text, nullptr));
    ASSERT_TRUE(window);
    auto *read = window->findChild<TzovArcViewX *>(QStringLiteral("View1"));
    ASSERT_TRUE(read);
    // The colour given by name must come back as the classlib clWhite value.
    EXPECT_EQ(read->color(), classlib::clWhite);
    // A negative font height is kept as -13, not turned into its absolute value.
    EXPECT_EQ(read->font()->height(), -13);
    // Color and Font.Height are modelled too, so nothing is kept as raw text.
    EXPECT_TRUE(read->keptProperties().isEmpty());
    const QByteArray written = classlib::writeComponentText(window.get());
    EXPECT_TRUE(written.contains("Color = clWhite")) << written.toStdString();
    EXPECT_TRUE(written.contains("Font.Height = -13")) << written.toStdString();
    // IsHideTabs hides the pages' tabs.
    TzovArcViewX view;
    // The tab bar's hidden state must follow the flag both ways, so hiding the tabs and showing
    // them again are both checked.
    view.setIsHideTabs(true);
    EXPECT_TRUE(view.pages()->tabBar()->isHidden());
    view.setIsHideTabs(false);
    EXPECT_FALSE(view.pages()->tabBar()->isHidden());
}
