/*
 * A tabbed archive viewer: table pages and a chart page filled from the linked storage's database.
 * Reload reads every page into memory first and shows the result only if no read failed, so a
 * partial reading never replaces the last complete one; a red status line says why the pages are
 * not current. BeginUpdate/EndUpdate turn reloads made in between into one reload at the end.
 * Export, report design and report building all work on the table of the current page.
 * TArchiveView adds command properties whose file names are kept inside an export or template root
 * before any file is touched.
 */
#include "ArchiveView.h"

#include "OperLog.h"

#include "opccore/live/zovOpcNaming.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "shell/ProjectPaths.h"
#include "shell/ProjectWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

using namespace classlib;

namespace {

// Indexed by page number, from 0 up to pgOneParameter; the constructor builds one tab per entry in
// this order, and currentTable uses it for a page's fallback title.
const char *const kPageCaptions[] = {"Периодические измерения", "Непериодические значения", "События",
                                     "События оборудования",    "Оперативный журнал",       "Графики",
                                     "Ведомость параметра"};

// A chart that zooms with the wheel or a dragged rectangle and pans with the arrow keys.
class TrendChartView : public QChartView {
public:
    // The chart passed in is shown by this view, which gets rectangle zoom, antialiasing and
    // keyboard focus so the arrow keys reach keyPressEvent.
    explicit TrendChartView(QChart *chart, QWidget *parent = nullptr) : QChartView(chart, parent)
    {
        setRubberBand(QChartView::RectangleRubberBand);
        setRenderHint(QPainter::Antialiasing);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(260);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // Wheel up zooms in by 1.25 and wheel down zooms out by 0.8, so one notch up followed by
        // one notch down returns to the same scale (1.25 × 0.8 = 1).
        chart()->zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        event->accept();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
            // Each arrow key moves the plot 20 units in its direction; Home undoes all zooming and
            // panning.
            chart()->scroll(-20, 0);
            break;
        case Qt::Key_Right:
            chart()->scroll(20, 0);
            break;
        case Qt::Key_Up:
            chart()->scroll(0, 20);
            break;
        case Qt::Key_Down:
            chart()->scroll(0, -20);
            break;
        case Qt::Key_Home:
            chart()->zoomReset();
            break;
        default:
            // Keys not handled here go to the base class and are not accepted.
            QChartView::keyPressEvent(event);
            return;
        }
        event->accept();
    }
};

// Used by DesignReport when the template file cannot be read; the placeholders match the field
// list shown in that dialog.
const QString kDefaultReportTemplate = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body>\n<h2>{{title}}</h2>\n<p>{{group}}: {{begin}} - {{end}}</p>\n"
    "{{table}}\n</body></html>\n");

// The program's own folder, never one to export into.
bool isProgramFolder(const QString &folder)
{
    // canonicalFilePath is empty for a path that does not exist, so the emptiness check keeps two
    // unresolved paths from counting as a match.
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    return !program.isEmpty() && QFileInfo(folder).canonicalFilePath() == program;
}

} // namespace

QString TzovArcViewX::proposedExportFile(const QString &extension) const
{
    // Relative roots, roots that cannot be created and the program's own folder all fall back to a
    // folder in the user's home.
    QString folder = exportRoot();
    // A folder that is missing is made: a file dialog opened on one that is not there starts
    // in the working folder, the program's own.
    if (QDir::isRelativePath(folder) || !QDir().mkpath(folder) || isProgramFolder(folder)) {
        qCWarning(lcArchive) << "export folder not usable:" << folder;
        folder = QDir::home().filePath(QStringLiteral("Ulvenor"));
        QDir().mkpath(folder);
    }
    // The window title with characters not allowed in file names replaced by '_', e.g. "Котел 1/2"
    // becomes "Котел 1_2"; with no title the word for archive is used.
    QString title = window() ? window()->windowTitle().trimmed() : QString();
    if (title.isEmpty())
        title = QStringLiteral("Архив");
    title.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    const QString base =
        title + QLatin1Char(' ') + dateTimeToQDateTime(appClock().now()).toString(QStringLiteral("yyyy-MM-dd"));
    // The first try is "<title> <date>.<ext>"; if that exists, "<title> <date> (2).<ext>", then
    // (3) and so on, until a free name is found.
    QString name = QDir(folder).filePath(base + QLatin1Char('.') + extension);
    // A new file: an earlier export of the day keeps its contents.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(folder).filePath(QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(extension));
    return name;
}

// ---- TzovArcViewX ----

TzovArcViewX::TzovArcViewX(QObject *owner) : TControl(owner)
{
    // Tabs fill the control with no margin, and the status line sits under them, hidden until
    // setStatus gives it text.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_status = newArchiveStatusLine(this);
    layout->addWidget(m_status);
    // Page numbers run from 0 to pgOneParameter; only the chart page has no table in m_tables, so
    // fillTable and pageTable return nothing for it.
    for (int page = 0; page <= pgOneParameter; ++page) {
        if (page == pgCharts) {
            // The chart page scrolls because fillCharts may add one chart per series, each at
            // least 260 pixels high.
            auto *scroll = new QScrollArea(m_tabs);
            scroll->setWidgetResizable(true);
            m_chartPage = new QWidget(scroll);
            m_chartLayout = new QVBoxLayout(m_chartPage);
            scroll->setWidget(m_chartPage);
            m_tabs->addTab(scroll, QString::fromUtf8(kPageCaptions[page]));
            continue;
        }
        auto *table = new QTableWidget(m_tabs);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tables.insert(page, table);
        // The log's table shares a holder with the note label; setIsShowLogBookOG shows one or the
        // other.
        if (page == pgLogBook) {
            // The log's table, or in its place the word where the log is.
            auto *holder = new QWidget(m_tabs);
            auto *holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            m_logBookNote = new QLabel(holder);
            m_logBookNote->setObjectName(QStringLiteral("LogBookNote"));
            m_logBookNote->setWordWrap(true);
            m_logBookNote->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            m_logBookNote->setMargin(12);
            holderLayout->addWidget(m_logBookNote);
            holderLayout->addWidget(table, 1);
            m_tabs->addTab(holder, QString::fromUtf8(kPageCaptions[page]));
            continue;
        }
        m_tabs->addTab(table, QString::fromUtf8(kPageCaptions[page]));
    }
    // Starts with the log hidden, so the note is written and m_show[5] is false until settings say
    // otherwise.
    setIsShowLogBookOG(false);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        m_page = index;
        // Windows may have come or gone since the note was written.
        if (index == pgLogBook)
            setIsShowLogBookOG(m_show[5]);
    });
    m_recorderTimer = new QTimer(this);
    // In recorder mode an active view reloads every 5 seconds, moving the strip chart along with
    // the clock.
    m_recorderTimer->setInterval(5000);
    connect(m_recorderTimer, &QTimer::timeout, this, [this] {
        if (m_active)
            Reload();
    });
    // A control that cannot be created raises the bare system text.
    ensureArchiveClass(QString());
}

TzovArcViewX::~TzovArcViewX()
{
    // Cuts the storage and database signals before the widgets are torn down, so neither reaches a
    // view that is being destroyed.
    disconnect(m_changed);
    disconnect(m_faultChanged);
}

void TzovArcViewX::setStorage(TzovArcStorage *storage)
{
    if (storage == m_storage)
        return;
    disconnect(m_changed);
    disconnect(m_faultChanged);
    // The storage link is switched before connecting to database(), because database() is null
    // until the server object is made and switchStorageLink makes it. When the storage is
    // destroyed, setStorage(nullptr) drops the link and both connections.
    switchStorageLink(this, m_storage, storage, [this] { setStorage(nullptr); });
    if (storage) {
        m_changed =
            connect(storage->database(), &archive::ArchiveDatabase::changed, this, &TzovArcViewX::onArchiveChanged);
        // A lost connection is told at once; once it is back the change signal reloads.
        m_faultChanged = connect(storage, &TzovArcStorage::faultChanged, this, [this] {
            if (m_storage)
                setStatus(m_storage->faultText());
        });
    }
}

void TzovArcViewX::onArchiveChanged()
{
    // A change that arrives inside a BeginUpdate/EndUpdate bracket is not lost: EndUpdate reloads
    // an active view anyway.
    if (m_active && m_updateDepth == 0)
        Reload();
}

void TzovArcViewX::setIsActive(bool v)
{
    // Only the step from inactive to active reloads; setting true again, or false, reads nothing.
    const bool first = v && !m_active;
    m_active = v;
    if (first)
        Reload();
}

void TzovArcViewX::setIsShowLogBookOG(bool v)
{
    // m_show[5] is the same flag the settings dialog's sixth box and Reload's log page use.
    m_show[5] = v;
    m_tables.value(pgLogBook)->setVisible(v);
    m_logBookNote->setVisible(!v);
    if (v) {
        m_logBookNote->clear();
        return;
    }
    // Where the operator finds the log: the project windows that hold an operational-log grid.
    QStringList windows;
    // Walks every top-level window for operational-log grids and climbs from each to its enclosing
    // TFormSvg; captions are collected once each, and a grid with no such window or an empty
    // caption adds nothing.
    for (QWidget *top : QApplication::topLevelWidgets())
        for (const TzovArcOperLog *log : top->findChildren<TzovArcOperLog *>()) {
            QObject *w = log->parent();
            while (w && !qobject_cast<TFormSvg *>(w))
                w = w->parent();
            const QString caption = w ? static_cast<TFormSvg *>(w)->caption() : QString();
            if (!caption.isEmpty() && !windows.contains(caption))
                windows << caption;
        }
    QString text = QStringLiteral("Оперативный журнал здесь не показывается.");
    // One window gives the singular word, more give the plural, with the captions joined inside
    // quotes, e.g. two windows "A" and "B" give «A», «B».
    if (!windows.isEmpty())
        text += QStringLiteral(" Он показан в %1 «%2».")
                    .arg(windows.size() == 1 ? QStringLiteral("окне") : QStringLiteral("окнах"),
                         windows.join(QStringLiteral("», «")));
    text += QStringLiteral(" Здесь его показывает отметка «Оперативный журнал» в настройках просмотра.");
    m_logBookNote->setText(text);
}

void TzovArcViewX::setActivePageViewData(int v)
{
    // The requested page is kept even when it is out of range; the visible tab changes only for a
    // valid index.
    m_page = v;
    if (v >= 0 && v < m_tabs->count())
        m_tabs->setCurrentIndex(v);
}

void TzovArcViewX::setRecorderMode(bool v)
{
    // The timer only ticks while recorder mode is on; charts are redrawn at once because
    // selection() now follows the clock.
    m_recorder = v;
    if (v)
        m_recorderTimer->start();
    else
        m_recorderTimer->stop();
    if (m_active)
        fillCharts();
}

void TzovArcViewX::setIsHideTabs(bool v)
{
    m_isHideTabs = v;
    // Only the tab bar is hidden; the pages stay and can still be chosen with
    // setActivePageViewData.
    m_tabs->tabBar()->setVisible(!v);
}

void TzovArcViewX::setShowCustomBgColors(bool v)
{
    m_customColors = v;
    for (QTableWidget *t : std::as_const(m_tables))
        t->setAlternatingRowColors(v);
}

void TzovArcViewX::BeginUpdate()
{
    ++m_updateDepth;
}

void TzovArcViewX::EndUpdate()
{
    // Only the outermost EndUpdate acts, and an unmatched one does nothing. E.g. Begin, Begin, End
    // leaves depth 1 and no reload; the next End reaches 0 and reloads if a reload was asked for
    // or the view is active.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && (m_reloadPending || m_active)) {
        m_reloadPending = false;
        Reload();
    }
}

archive::ViewSelection TzovArcViewX::selection() const
{
    // Gathers the group, interval, period and shift that every page query reads, with times
    // converted to stored milliseconds.
    archive::ViewSelection s;
    s.group = m_group;
    s.shift = m_shift;
    double begin = m_begin;
    double end = m_end;
    // E.g. m_begin 100.0 and m_end 101.0 with the clock at 205.5 give end 205.5 and begin 204.5:
    // the same one-unit length ending now.
    if (m_recorder) {
        // The strip chart follows the present with the interval's length.
        end = appClock().now();
        begin = end - (m_end - m_begin);
    }
    s.beginMs = archive::toStoredTime(begin, m_shift);
    s.endMs = archive::toStoredTime(end, m_shift);
    s.periodType = m_typePeriod;
    s.period = m_period;
    s.customPeriodType = m_customType;
    s.customPeriod = m_customPeriod;
    return s;
}

void TzovArcViewX::Reload()
{
    // Inside an update bracket the reload is only remembered; EndUpdate performs it.
    if (m_updateDepth > 0) {
        m_reloadPending = true;
        return;
    }
    archive::ArchiveDatabase *db = m_storage ? m_storage->database() : nullptr;
    // While the storage is reconnecting, the last pages and charts stay on screen under the
    // storage's fault text.
    if (db && db->isReconnecting()) {
        // What is shown stays until the storage is back; then it reloads.
        setStatus(m_storage->faultText());
        return;
    }
    // With no storage or a closed database all pages and charts are emptied and no status is
    // shown.
    if (!db || !db->isOpen()) {
        for (int page : m_tables.keys())
            fillTable(page, {});
        fillCharts();
        setStatus(QString());
        return;
    }
    archive::ViewSelection s = selection();
    // A begin after the end reads nothing: the pages are emptied and the text explains why.
    if (const QString reversed = archive::reversedIntervalText(s.beginMs, s.endMs, s.shift); !reversed.isEmpty()) {
        // Nothing is read: the operator is told why the pages are empty.
        for (int page : m_tables.keys())
            fillTable(page, {});
        fillCharts();
        setStatus(reversed);
        return;
    }
    // Counting failures before and after the reads is how a read that failed partway is detected
    // without each page function reporting it.
    const quint64 failures = db->failureCount();
    readGroup(*db, s);
    QMap<int, archive::TableData> pages;
    // m_show[0..3] choose analog and counter columns for the periodic and non-periodic pages;
    // m_show[4] governs both event pages, whose query differs only by its equipment flag.
    pages.insert(pgPeriodic, archive::periodicTable(*db, s, m_show[0], m_show[1]));
    pages.insert(pgNoPeriodic, archive::nonPeriodicTable(*db, s, m_show[2], m_show[3]));
    pages.insert(pgEvents, m_show[4] ? archive::eventsTable(*db, s, false) : archive::TableData{});
    pages.insert(pgEquipmentEvents, m_show[4] ? archive::eventsTable(*db, s, true) : archive::TableData{});
    pages.insert(pgLogBook, m_show[5] ? archive::logTable(*db, s) : archive::TableData{});
    pages.insert(pgOneParameter, archive::oneParameterTable(*db, s));
    if (db->failureCount() != failures) {
        // A page read only in part would pass for the archive's contents: the last complete
        // reading stays, and the operator is told why.
        setStatus(db->isReconnecting() ? m_storage->faultText()
                                       : QStringLiteral("Ошибка чтения архива: ") + db->reason());
        return;
    }
    // Pages are filled only after every read succeeded, so all tables come from one consistent
    // reading.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        fillTable(it.key(), it.value());
    // Passing the selection already used lets fillCharts skip a second selection and group read.
    fillCharts(&s);
    setStatus(QString());
}

void TzovArcViewX::setStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

QString TzovArcViewX::statusText() const
{
    // Reports the text only while the line is visible, i.e. while setStatus last gave a non-empty
    // text.
    return m_status->isHidden() ? QString() : m_status->text();
}

void TzovArcViewX::readGroup(archive::ArchiveDatabase &db, archive::ViewSelection &s)
{
    // A refused group is not run again until it changes: the refusal was shown once.
    if (!m_refusedGroup.isEmpty() && m_refusedGroup == s.group) {
        s.parameters = QList<archive::Parameter>();
        return;
    }
    m_refusedGroup.clear();
    QString refusal;
    s.parameters = archive::groupParameters(db, s.group, &refusal);
    if (!refusal.isEmpty()) {
        m_refusedGroup = s.group;
        // The refusal is shown once, as an error message.
        ui().showMessage(MessageKind::Error, QStringLiteral("Группа параметров"), refusal);
    }
}

void TzovArcViewX::fillTable(int page, const archive::TableData &data)
{
    QTableWidget *t = m_tables.value(page);
    if (!t)
        return;
    // clear() drops items and headers, so a page filled with empty data shows no columns and no
    // rows.
    t->clear();
    t->setColumnCount(int(data.headers.size()));
    t->setHorizontalHeaderLabels(data.headers);
    t->setRowCount(int(data.rows.size()));
    for (int r = 0; r < data.rows.size(); ++r)
        for (int c = 0; c < data.rows.at(r).size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(data.rows.at(r).at(c)));
    // The title is kept on the widget so currentTable can give exports and reports the page's own
    // title.
    t->setProperty("title", data.title);
    // The time column is sized to its text; the others keep a readable width.
    if (t->columnCount() > 0)
        t->resizeColumnToContents(0);
}

QTableWidget *TzovArcViewX::pageTable(int page) const
{
    return m_tables.value(page);
}

int TzovArcViewX::chartCount() const
{
    // Counts the chart views fillCharts added directly to the chart page; the scroll area's other
    // widgets are not counted.
    return int(m_chartPage->findChildren<QChartView *>(Qt::FindDirectChildrenOnly).size());
}

void TzovArcViewX::fillCharts(const archive::ViewSelection *read)
{
    archive::ArchiveDatabase *db = m_storage ? m_storage->database() : nullptr;
    // During reconnection nothing is read and the charts shown are kept, matching Reload.
    if (db && db->isReconnecting())
        return; // the charts shown stay
    archive::ViewSelection s;
    QList<archive::TrendSeries> series;
    // Series are read only with an open database and graphics turned on; otherwise series stays
    // empty and the old charts are removed below.
    if (db && db->isOpen() && m_showGraphics) {
        const quint64 failures = db->failureCount();
        if (read) {
            s = *read;
        } else {
            s = selection();
            readGroup(*db, s);
        }
        series = archive::trends(*db, s);
        // A failed read returns before any chart is deleted, so the last complete charts remain.
        if (db->failureCount() != failures)
            return;
    }
    // Old chart views are deleted before new ones are added, so charts are never doubled.
    for (QChartView *v : m_chartPage->findChildren<QChartView *>(Qt::FindDirectChildrenOnly))
        delete v;
    auto makeChart = [&](const QList<archive::TrendSeries> &part) {
        auto *chart = new QChart;
        chart->legend()->setAlignment(Qt::AlignBottom);
        // The axes' numbers with the Russian decimal comma, like the tables'.
        chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        chart->setLocalizeNumbers(true);
        auto *x = new QDateTimeAxis;
        x->setFormat(QStringLiteral("dd.MM hh:mm"));
        x->setRange(QDateTime::fromMSecsSinceEpoch(s.beginMs), QDateTime::fromMSecsSinceEpoch(s.endMs));
        auto *y = new QValueAxis;
        y->setLabelFormat(QStringLiteral("%.1f"));
        y->setTickCount(5);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        double lo = 0, hi = 0;
        bool first = true;
        for (const archive::TrendSeries &t : part) {
            auto *line = new QLineSeries;
            line->setName(t.name);
            for (const QPointF &p : t.points) {
                line->append(p);
                // The first point sets both bounds; later points only widen them, giving the
                // y-range of all series in this chart.
                lo = first ? p.y() : std::min(lo, p.y());
                hi = first ? p.y() : std::max(hi, p.y());
                first = false;
            }
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
        }
        // When every value is equal, or there are no points, the range is widened to one unit: all
        // points at 3.0 give 3.0 to 4.0, no points give 0 to 1.
        y->setRange(lo, hi > lo ? hi : lo + 1);
        m_chartLayout->addWidget(new TrendChartView(chart, m_chartPage));
    };
    // Empty series leave the chart page blank after the old views were removed.
    if (series.isEmpty())
        return;
    // Chart type 1 on one plot draws all series in a single chart; otherwise each series gets its
    // own chart.
    if (showOnOnePlot(1)) {
        makeChart(series);
    } else {
        for (const archive::TrendSeries &t : series)
            makeChart({t});
    }
}

QList<TzovArcPeriod> TzovArcViewX::GetPeriodsList()
{
    QList<TzovArcPeriod> out;
    archive::ArchiveDatabase *db = m_storage ? m_storage->database() : nullptr;
    // Without an open database no periods are offered, so the settings dialog lists only its
    // "none" entry.
    if (!db || !db->isOpen())
        return out;
    for (const archive::PeriodOption &p : archive::offeredPeriods(*db))
        out.append({p.caption, p.periodType, p.period});
    return out;
}

void TzovArcViewX::Charts_SetShowOnOnePlot(int chartType, bool show)
{
    // The setting is kept even while inactive and takes effect at the next fillCharts.
    m_onePlot[chartType] = show;
    if (m_active)
        fillCharts();
}

archive::TableData TzovArcViewX::currentTable()
{
    int page = m_tabs->currentIndex();
    // The chart page has no table, so exporting from it gives the periodic measurements table.
    if (page == pgCharts)
        page = pgPeriodic;
    archive::TableData t;
    QTableWidget *table = m_tables.value(page);
    if (!table)
        return t;
    t.title = table->property("title").toString();
    // A page never filled, or filled with no title, falls back to its tab caption.
    if (t.title.isEmpty())
        t.title = QString::fromUtf8(kPageCaptions[page]);
    for (int c = 0; c < table->columnCount(); ++c)
        t.headers << (table->horizontalHeaderItem(c) ? table->horizontalHeaderItem(c)->text() : QString());
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row << (table->item(r, c) ? table->item(r, c)->text() : QString());
        t.rows << row;
    }
    return t;
}

bool TzovArcViewX::Export(int typeFormat, const QString &fileName, bool OpenFileAfterExport)
{
    // Formats run 0 xls, 1 csv, 2 html, 3 pdf, as User_Export maps them; anything else, or an
    // empty name, is refused without a message.
    if (typeFormat < 0 || typeFormat > 3 || fileName.isEmpty())
        return false;
    // A target that resolves to the running program file is refused with a message, so the export
    // never writes over it.
    if (QFileInfo(fileName).canonicalFilePath() ==
        QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Экспорт"),
                         QStringLiteral("Файл %1 — сама программа; экспорт в него не выполняется.").arg(fileName));
        return false;
    }
    QString error;
    if (!archive::exportTable(currentTable(), archive::ExportFormat(typeFormat), fileName, &error)) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Экспорт"), error);
        return false;
    }
    if (OpenFileAfterExport)
        openFile(fileName);
    return true;
}

int TzovArcViewX::User_Export(bool &OpenFileAfterExport)
{
    const QString fileName =
        ui().saveFileName(QStringLiteral("Экспортировать в ..."), proposedExportFile(QStringLiteral("xls")),
                          QStringLiteral("Excel (*.xls);;CSV (*.csv);;HTML (*.html);;PDF (*.pdf)"), this);
    if (fileName.isEmpty())
        return 0;
    // The format comes from the extension chosen, not from the dialog's filter: "report.HTM" gives
    // 2, and an unknown or missing extension gives 0, xls.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const int format = suffix == QLatin1String("csv")                                      ? 1
                       : suffix == QLatin1String("html") || suffix == QLatin1String("htm") ? 2
                       : suffix == QLatin1String("pdf")                                    ? 3
                                                                                           : 0;
    // The answer is written back through the reference, so callers such as setcmd_ShowExport keep
    // it.
    OpenFileAfterExport = ui().askYesNo(QStringLiteral("Экспорт"), QStringLiteral("Открыть файл после экспорта?"));
    return Export(format, fileName, OpenFileAfterExport) ? 1 : 0;
}

// Only the file name and the last flag are used; with an empty name the operator is asked, and
// cancelling returns false.
bool TzovArcViewX::ExportToXLS(const QString &fileName, bool, bool, bool, bool, bool, bool OpenExcelAfterExport)
{
    QString target = fileName;
    if (target.isEmpty())
        target = ui().saveFileName(QStringLiteral("Построить отчет ..."), proposedExportFile(QStringLiteral("xls")),
                                   QStringLiteral("Excel (*.xls)"), this);
    if (target.isEmpty())
        return false;
    return Export(0, target, OpenExcelAfterExport);
}

bool TzovArcViewX::DesignReport(const QString &templateFileName)
{
    QString text = kDefaultReportTemplate;
    // A template that cannot be read is replaced by the default text, so saving creates the file.
    if (QByteArray bytes; classlib::readProjectFile(templateFileName, &bytes))
        text = QString::fromUtf8(bytes);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Шаблон отчета: ") + QFileInfo(templateFileName).fileName());
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QPlainTextEdit(text, &dialog);
    layout->addWidget(new QLabel(QStringLiteral("Поля: {{title}}, {{group}}, {{begin}}, {{end}}, {{table}}"), &dialog));
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(700, 500);
    // Cancel leaves the file untouched and returns false; Save writes the edited text as UTF-8.
    if (classlib::execDialog(dialog) != QDialog::Accepted)
        return false;
    QString error;
    if (!writeProjectFile(templateFileName, edit->toPlainText().toUtf8(), &error)) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Отчет"), error);
        return false;
    }
    return true;
}

bool TzovArcViewX::BuildReport(const QString &templateFileName)
{
    const archive::TableData table = currentTable();
    // Only group and the interval are given here; the table goes in separately, and both interval
    // ends use the view's stored dates, not the recorder's moving interval.
    const QMap<QString, QString> values{
        {QStringLiteral("group"), m_group},
        {QStringLiteral("begin"), dateTimeToQDateTime(m_begin).toString(QStringLiteral("dd.MM.yyyy hh:mm"))},
        {QStringLiteral("end"), dateTimeToQDateTime(m_end).toString(QStringLiteral("dd.MM.yyyy hh:mm"))}};
    // Named after the template and the moment of building, e.g. template "shift.html" gives
    // "shift_<yyyyMMdd_hhmmss>.pdf" in the export root, so each build gets its own file.
    const QString pdf =
        QDir(exportRoot())
            .filePath(QFileInfo(templateFileName).completeBaseName() + QLatin1Char('_') +
                      dateTimeToQDateTime(appClock().now()).toString(QStringLiteral("yyyyMMdd_hhmmss")) +
                      QStringLiteral(".pdf"));
    QString error;
    if (!archive::buildReport(templateFileName, table, values, pdf, &error)) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Отчет"), error);
        return false;
    }
    // The last report built is remembered before it is opened.
    m_lastReport = pdf;
    openFile(pdf);
    return true;
}

void TzovArcViewX::openFile(const QString &fileName)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

int TzovArcViewX::User_EditConfigViewData(bool aIsEnableEditViewGroup)
{
    // Shows the group filter and the period choice; only editing the group depends on the
    // argument.
    return User_EditConfigViewData2(aIsEnableEditViewGroup, true, true);
}

int TzovArcViewX::User_EditConfigViewData2(bool aIsEnableEditViewGroup, bool aVisibleFiltrView, bool aVisiblePeriodData)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Настройки"));
    auto *form = new QFormLayout(&dialog);
    auto *group = new QLineEdit(m_group, &dialog);
    group->setEnabled(aIsEnableEditViewGroup);
    // A hidden group field still holds m_group, so reading it back after OK leaves the group as it
    // was.
    if (aVisibleFiltrView)
        form->addRow(QStringLiteral("Группа параметров:"), group);
    else
        group->hide();
    auto *begin = new QDateTimeEdit(dateTimeToQDateTime(m_begin), &dialog);
    auto *end = new QDateTimeEdit(dateTimeToQDateTime(m_end), &dialog);
    form->addRow(QStringLiteral("Начало:"), begin);
    form->addRow(QStringLiteral("Конец:"), end);
    auto *period = new QComboBox(&dialog);
    // The first entry, "none", carries type 0 and period 0; an offered period equal to the current
    // one becomes the selected entry.
    period->addItem(QStringLiteral("нет"), QVariantList{0, 0});
    for (const TzovArcPeriod &p : GetPeriodsList()) {
        period->addItem(p.szCaption, QVariantList{p.enType, p.Period});
        if (p.enType == m_typePeriod && p.Period == m_period)
            period->setCurrentIndex(period->count() - 1);
    }
    if (aVisiblePeriodData)
        form->addRow(QStringLiteral("Период данных:"), period);
    else
        period->hide();
    const char *const shows[] = {"Периодические аналоговые",
                                 "Периодические счетчики",
                                 "Непериодические аналоговые",
                                 "Непериодические счетчики",
                                 "События",
                                 "Оперативный журнал"};
    // The first five boxes map straight to m_show[0..4]; the sixth controls the log page through
    // setIsShowLogBookOG.
    QCheckBox *boxes[6];
    for (int i = 0; i < 6; ++i) {
        boxes[i] = new QCheckBox(QString::fromUtf8(shows[i]), &dialog);
        boxes[i]->setChecked(m_show[i]);
        form->addRow(boxes[i]);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel returns 0 and changes nothing; OK returns 1 after applying and reloading.
    if (classlib::execDialog(dialog) != QDialog::Accepted)
        return 0;
    m_group = group->text();
    m_begin = qDateTimeToDateTime(begin->dateTime());
    m_end = qDateTimeToDateTime(end->dateTime());
    // With the period combo hidden the current period is kept rather than reset to "none".
    if (aVisiblePeriodData) {
        const QVariantList p = period->currentData().toList();
        m_typePeriod = p.value(0).toInt();
        m_period = p.value(1).toInt();
    }
    for (int i = 0; i < 5; ++i)
        m_show[i] = boxes[i]->isChecked();
    // The log's page shows its table, or the word where the log is.
    setIsShowLogBookOG(boxes[5]->isChecked());
    Reload();
    return 1;
}

// ---- TArchiveView ----

TArchiveView::TArchiveView(QObject *owner) : TzovArcViewX(owner)
{
    // TDateTime counts days, so flooring gives today's midnight and +1 the next, making the
    // default interval one whole day.
    const double today = std::floor(appClock().now());
    m_propBegin = today;
    m_propEnd = today + 1;
    setBeginDate(m_propBegin);
    setEndDate(m_propEnd);
    setIsActive(false);
}

void TArchiveView::setcmd_MakeSelection(bool v)
{
    m_makeSelection = v;
    // Without a naming service, or when switched off, only the flag is stored.
    TzovOpcNaming *naming = opcNaming();
    if (!v || !naming)
        return;
    const QString name = naming->GetOpcNameOverComp(this);
    // The group becomes every parameter under this component's OPC name, e.g. "Unit1" gives
    // "Unit1\*"; an empty name leaves the group unchanged.
    if (!name.isEmpty())
        setNameViewGroup(name + QStringLiteral("\\*"));
}

void TArchiveView::setcmd_ShowSettings(bool v)
{
    m_showSettings = v;
    // m_mustOpen is true only after a confirmed dialog, and is cleared on every call, including
    // turning it off.
    m_mustOpen = false;
    if (!v)
        return;
    // The log and both counter kinds are switched off before the dialog, so it opens with those
    // boxes clear.
    setIsShowLogBookOG(false);
    setIsShowNoPeriodicCounters(false);
    setIsShowPeriodicCounters(false);
    // With a connected storage, objects are reloaded automatically, errors are not raised, and the
    // view takes the storage's alias.
    if (Storage() && Storage()->Connected()) {
        Storage()->setIsAutoReloadObjects(true);
        Storage()->setIsThrowError(false);
        setAliasName(Storage()->AliasName());
    }
    if (User_EditConfigViewData(true) == 1) {
        setIsActive(true);
        m_mustOpen = true;
    }
}

void TArchiveView::setcmd_ShowExport(bool v)
{
    m_showExport = v;
    if (v)
        User_Export(m_openAfterExport);
}

QString TzovArcViewX::exportRoot() const
{
    // An empty override falls back to the archive's export folder; this root feeds
    // proposedExportFile, the report PDF path and the export commands.
    return m_exportRoot.isEmpty() ? archive::exportFolder() : m_exportRoot;
}

QString TArchiveView::templateRoot() const
{
    // An empty override falls back to the project folder, where report templates are looked up.
    return m_templateRoot.isEmpty() ? gProjectDir() : m_templateRoot;
}

std::optional<QString> TArchiveView::confined(const QString &root, const QString &name, const char *what) const
{
    // confinedPath gives no value for a name that would leave the root; the refusal is only logged
    // and no file is touched.
    const std::optional<QString> path = archive::confinedPath(root, name);
    if (!path)
        qCWarning(lcArchive).noquote() << "Refused" << what << "file name" << name << "outside" << root;
    return path;
}

void TArchiveView::setcmd_ExportXLS(const QString &v)
{
    // An empty value does nothing, so clearing the property never starts an export.
    if (v.isEmpty())
        return;
    if (const auto path = confined(exportRoot(), v, "export"))
        Export(0, *path, false);
}

void TArchiveView::setcmd_DesignReport(const QString &v)
{
    if (v.isEmpty())
        return;
    if (const auto path = confined(templateRoot(), v, "report template"))
        DesignReport(*path);
}

void TArchiveView::setcmd_BuildReport(const QString &v)
{
    if (v.isEmpty())
        return;
    if (const auto path = confined(templateRoot(), v, "report template"))
        BuildReport(*path);
}

void TArchiveView::setcmd_ExportToXLS(const QString &v)
{
    if (v.isEmpty())
        return;
    // The save-state flag is set before the name is checked, so it takes effect even when the name
    // is refused.
    setIsSaveStateToRegistry(true);
    if (const auto path = confined(exportRoot(), v, "export"))
        ExportToXLS(*path, true, true, false, true, true, true);
}

void TArchiveView::setcmd_Reload(const QString &)
{
    Refresh();
}

void TArchiveView::setpropBeginDate(double v)
{
    // The property keeps its own copy of the date next to the view's begin date.
    m_propBegin = v;
    setBeginDate(v);
}

void TArchiveView::setpropEndDate(double v)
{
    m_propEnd = v;
    setEndDate(v);
}

void TArchiveView::setpropIsActive(bool v)
{
    m_propActive = v;
    // As with setIsActive, only the change to active reloads.
    setIsActive(v);
}
