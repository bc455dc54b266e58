/*
 * Drives the archive window TFormArch through a RecordingView. That view counts reloads and
 * period-list requests, returns whatever periods a test sets, and records files it is asked to
 * open instead of opening them. The showing itself is counted rather than run modally. The manual
 * clock fixes "now" at the day the export names carry. The tests cover how ShowArchive chooses
 * pages, periods and dates, the period box and its separator, closing and Esc, export and report
 * commands confined to their roots, and the names the export dialog proposes.
 */
#include "JournalsFixture.h"

#include "journals/ArchForm.h"
#include "journals/ArchiveView.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>

using namespace journalstest;
using classlib::TDateTime;

namespace {

// A view that reports what it was asked and offers the periods a test gives it.
class RecordingView : public TArchiveView {
public:
    using TArchiveView::TArchiveView;
    // Counting instead of reading keeps the pages empty and lets tests see how often the window
    // asks the view to reload.
    void Reload() override { ++reloads; }
    QList<TzovArcPeriod> GetPeriodsList() override
    {
        ++periodLists;
        return offered;
    }
    int reloads = 0;
    int periodLists = 0;
    QList<TzovArcPeriod> offered;
    QStringList opened;

protected:
    // Recorded so that no desktop handler is launched during the tests.
    void openFile(const QString &fileName) override { opened << fileName; }
};

class TestFormArch : public TFormArch {
public:
    explicit TestFormArch(RecordingView *view) : TFormArch(nullptr, view) {}
    int shown = 0;

protected:
    // Replaces the modal loop so ShowArchive returns, and counts how often the window was shown.
    void runModal() override { ++shown; }
};

// 2026-03-14 12:00.
const TDateTime kNoon = 46095.5;

} // namespace

class ArchiveWindow : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        // Five days after kNoon's day, a quarter into it: 2026-03-19 06:00, the day the export
        // file names carry.
        clock.setNow(46100.25);
        classlib::services().set<classlib::Clock>(&clock);
        view = new RecordingView;
        form = std::make_unique<TestFormArch>(view);
    }
    void TearDown() override
    {
        // The window is destroyed while the manual clock is still registered.
        form.reset();
        classlib::services().set<classlib::Clock>(nullptr);
        ArchiveFixture::TearDown();
    }
    classlib::ManualClock clock;
    RecordingView *view = nullptr;
    std::unique_ptr<TestFormArch> form;
};

TEST_F(ArchiveWindow, ShowArchiveSetsPeriodsAndPagesByKindAndCase)
{
    struct Case {
        int kind;
        const char *filter;
        TDateTime date;
        int period, typePeriod, customPeriod, customType, page;
    };
    // Each row gives the kind, filter and date passed to ShowArchive, then the expected Period,
    // TypePeriod, CustomPeriod, CustomTypePeriod and active page. Kinds 0 and 10 open the events
    // pages 2 and 3. Kind 1 with a filter and no date gives 30 at type 2 on page 6, and without a
    // filter a custom hour at 1, 3 on page 0. Kind 5 always gives 1 at type 1.
    const Case cases[] = {
        {0, "A.*", 0, 0, 0, 0, 0, 2},  {0, "", 0, 0, 0, 0, 0, 2},  {0, "A.*", kNoon, 0, 0, 0, 0, 2},
        {10, "A.*", 0, 0, 0, 0, 0, 3}, {10, "", 0, 0, 0, 0, 0, 3}, {10, "A.*", kNoon, 0, 0, 0, 0, 3},
        {1, "A.*", 0, 30, 2, 0, 0, 6}, {1, "", 0, 30, 2, 1, 3, 0}, {1, "A.*", kNoon, 1, 1, 0, 0, 6},
        {5, "A.*", 0, 1, 1, 0, 0, 0},  {5, "", 0, 1, 1, 0, 0, 0},  {5, "A.*", kNoon, 1, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " filter '" << c.filter << "' date " << c.date);
        form->ShowArchive(QString::fromLatin1(c.filter), c.kind, c.date);
        EXPECT_EQ(view->Period(), c.period);
        EXPECT_EQ(view->TypePeriod(), c.typePeriod);
        EXPECT_EQ(view->CustomPeriod(), c.customPeriod);
        EXPECT_EQ(view->CustomTypePeriod(), c.customType);
        EXPECT_EQ(view->ActivePageViewData(), c.page);
        const bool events = c.kind == 0 || c.kind == 10;
        EXPECT_EQ(view->IsShowEvents(), events);
        EXPECT_EQ(view->IsShowPeriodicAnalogs(), !events);
        EXPECT_EQ(form->caption(), events ? QStringLiteral("Журнал событий") : QStringLiteral("Журнал измерений"));
        EXPECT_TRUE(view->IsActive());
    }
    EXPECT_EQ(form->shown, 12);
    // Every one of the twelve calls shows the window once and reloads once.
    EXPECT_EQ(view->reloads, 12) << "the first activation loads, later calls reload";
}

TEST_F(ArchiveWindow, ShowArchiveDatesAndGroup)
{
    form->ShowArchive(QString(), 0, 0);
    EXPECT_EQ(view->NameViewGroup(), QStringLiteral("Все параметры"));
    // With no date, the interval is the clock's whole day, 46100.0 up to 23:59:59.999. Events
    // alone offer only "нет".
    EXPECT_DOUBLE_EQ(view->BeginDate(), 46100.0);
    int h, m, s, ms;
    classlib::decodeTime(view->EndDate(), h, m, s, ms);
    EXPECT_EQ(std::floor(view->EndDate()), 46100.0);
    EXPECT_EQ(QTime(h, m, s, ms), QTime(23, 59, 59, 999));
    EXPECT_EQ(form->ComboBoxPeriod->count(), 1);
    EXPECT_EQ(form->ComboBoxPeriod->currentText(), QStringLiteral("нет"));

    form->ShowArchive(QStringLiteral("^Ячейка.*$"), 1, kNoon);
    classlib::decodeTime(view->BeginDate(), h, m, s, ms);
    // With a date, the interval is ten minutes either side: kNoon gives 11:50 to 12:10. The begin
    // field shows the same value.
    EXPECT_EQ(QTime(h, m, s, ms), QTime(11, 50));
    classlib::decodeTime(view->EndDate(), h, m, s, ms);
    EXPECT_EQ(QTime(h, m, s, ms), QTime(12, 10));
    EXPECT_EQ(view->NameViewGroup(), QStringLiteral("^Ячейка.*$"));
    EXPECT_EQ(classlib::qDateTimeToDateTime(form->DateBegin->dateTime()), view->BeginDate());
}

TEST_F(ArchiveWindow, ADateWithoutAFilterOnlyWarns)
{
    view->setNameViewGroup(QStringLiteral("before"));
    // A date without a filter shows nothing, leaves the group as it was, and only tells the
    // operator of a configuration error.
    form->ShowArchive(QString(), 0, kNoon);
    EXPECT_EQ(form->shown, 0);
    EXPECT_EQ(view->NameViewGroup(), QStringLiteral("before"));
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("Ошибка конфигурирования Журналов. Обратитесь к Администратору системы.")});
}

TEST_F(ArchiveWindow, PeriodBoxOffersPeriodsASeparatorAndOneHour)
{
    view->offered = {
        {QStringLiteral("1 минута"), 2, 1}, {QStringLiteral("zero"), 0, 5}, {QStringLiteral("30 минут"), 2, 30}};
    form->ShowArchive(QString(), 1, 0);
    QStringList items;
    for (int i = 0; i < form->ComboBoxPeriod->count(); ++i)
        items << form->ComboBoxPeriod->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("1 минута"), QStringLiteral("30 минут"),
                                  QStringLiteral("------------"), QStringLiteral("1 час")}));
    EXPECT_EQ(form->ComboBoxPeriod->currentText(), QStringLiteral("1 час"));
    EXPECT_EQ(form->lastAcceptedIndex(), 3);

    form->ComboBoxPeriod->setCurrentIndex(0);
    // Choosing "1 минута" sets Period 1 at type 2 and clears the custom period. Choosing the
    // separator afterwards changes nothing and returns to index 0.
    form->ComboBoxPeriodChange();
    EXPECT_EQ(view->Period(), 1);
    EXPECT_EQ(view->TypePeriod(), 2);
    EXPECT_EQ(view->CustomPeriod(), 0);
    EXPECT_EQ(form->lastAcceptedIndex(), 0);
    form->ComboBoxPeriod->setCurrentIndex(2);
    form->ComboBoxPeriodChange();
    EXPECT_EQ(form->ComboBoxPeriod->currentIndex(), 0) << "the separator returns to the last accepted item";
    EXPECT_EQ(view->Period(), 1);

    // One offered period is selected even when it does not match.
    view->offered = {{QStringLiteral("1 день"), 4, 1}};
    form->FillPeriodBox();
    EXPECT_EQ(form->ComboBoxPeriod->currentIndex(), 0);
}

TEST_F(ArchiveWindow, ClosingResetsThePagesShown)
{
    form->ShowArchive(QString(), 1, 0);
    view->setRecorderMode(true);
    // Closing turns the periodic analogs and recorder mode off and reloads. A second close reloads
    // again, so each close resets the pages.
    form->FormClose();
    EXPECT_FALSE(view->IsShowPeriodicAnalogs());
    EXPECT_FALSE(view->RecorderMode());
    const int reloads = view->reloads;
    form->FormClose();
    EXPECT_EQ(view->reloads, reloads + 1);
}

// Esc in the window closes it as its frame's close does, from whichever field has focus
// without a use for the key.
TEST_F(ArchiveWindow, EscClosesTheWindow)
{
    form->ShowArchive(QString(), 1, 0);
    form->show();
    ASSERT_TRUE(form->isVisible());
    const int reloads = view->reloads;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the Reload button, which has no use for Esc. It is handled by the window,
    // which hides and goes through the same close as FormClose.
    QApplication::sendEvent(form->Reload, &esc);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(view->reloads, reloads + 1); // closed as by the frame: the pages shown are reset
}

TEST_F(ArchiveWindow, CommandsWriteFilesOnlyUnderTheirRoots)
{
    const QString exports = dir + QStringLiteral("/exports");
    const QString templates = dir + QStringLiteral("/project");
    view->setExportRoot(exports);
    view->setTemplateRoot(templates);

    // An empty name, a parent-relative name and an absolute name are all refused without creating
    // even the export folder. A plain name is written under the export root and not opened.
    view->setcmd_ExportXLS(QString());
    view->setcmd_ExportXLS(QStringLiteral("../escape.xls"));
    view->setcmd_ExportXLS(QStringLiteral("/tmp/escape.xls"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/escape.xls")));
    EXPECT_FALSE(QDir(exports).exists());
    view->setcmd_ExportXLS(QStringLiteral("day.xls"));
    EXPECT_TRUE(QFile::exists(exports + QStringLiteral("/day.xls")));
    EXPECT_TRUE(view->opened.isEmpty());
    EXPECT_EQ(view->property("cmd_ExportXLS").toString(), QString()) << "a string command keeps no value";

    // ExportToXLS creates the subfolder, opens the file it wrote and leaves IsSaveStateToRegistry
    // set.
    view->setcmd_ExportToXLS(QStringLiteral("sub/week.xls"));
    EXPECT_TRUE(view->IsSaveStateToRegistry());
    EXPECT_EQ(view->opened, QStringList{exports + QStringLiteral("/sub/week.xls")})
        << "opened by the desktop's handler";

    QDir().mkpath(templates);
    QFile t(templates + QStringLiteral("/report.html"));
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("<h1>{{title}}</h1>{{table}}");
    t.close();
    // A template outside the template root is refused with no report. One inside it yields a file
    // beginning with the PDF signature.
    view->setcmd_BuildReport(QStringLiteral("../report.html"));
    EXPECT_TRUE(view->lastReportFile().isEmpty());
    view->setcmd_BuildReport(QStringLiteral("report.html"));
    ASSERT_FALSE(view->lastReportFile().isEmpty());
    QFile pdf(view->lastReportFile());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
}

// The export dialog proposes a new file of the window's journal and day in the export folder,
// which is made when missing; nothing is ever exported onto the program itself.
TEST_F(ArchiveWindow, ExportProposesANewFileInTheExportFolderNeverTheProgram)
{
    struct ProposalUi final : classlib::UiServices {
        QStringList proposed;
        // Answers No to any message, records each path proposed for saving, and cancels by
        // returning an empty name, so PrintClick writes nothing.
        classlib::Answer message(classlib::MessageKind, const QString &, const QString &, classlib::Buttons,
                                 QWidget *) override
        {
            return classlib::Answer::No;
        }
        QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
        QString saveFileName(const QString &, const QString &folder, const QString &, QWidget *) override
        {
            proposed << folder;
            return {};
        }
        QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
    } ui;
    classlib::services().set<classlib::UiServices>(&ui);
    const QString exports = dir + QStringLiteral("/exports/new");
    view->setExportRoot(exports);
    form->ShowArchive(QString(), 0, 0);
    form->PrintClick();
    EXPECT_TRUE(QDir(exports).exists());
    // The name is the window's caption plus the clock's day. Once that file exists, the next
    // proposal appends " (2)" before the extension.
    const QString first = exports + QStringLiteral("/Журнал событий 2026-03-19.xls");
    ASSERT_EQ(ui.proposed, QStringList{first});
    QFile earlier(first);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    form->PrintClick();
    EXPECT_EQ(ui.proposed.value(1), exports + QStringLiteral("/Журнал событий 2026-03-19 (2).xls"));
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
    testenv::recorder().clear();

    const QString program = QCoreApplication::applicationFilePath();
    const QDateTime modified = QFileInfo(program).lastModified();
    const qint64 size = QFileInfo(program).size();
    // Exporting onto the running executable fails with one message to the operator, and leaves its
    // size and modification time unchanged.
    EXPECT_FALSE(view->Export(0, program, false));
    EXPECT_EQ(testenv::recorder().records().size(), 1); // the operator is told
    EXPECT_EQ(QFileInfo(program).size(), size);
    EXPECT_EQ(QFileInfo(program).lastModified(), modified);
}
