/*
 * Builds the alarm journal window. It subscribes to every child of an OPC branch's List, sorts
 * each alarm into the active table, the inactive table or neither by its value and quality, and
 * acts on alarms by writing command values back to their items. bindTo creates an item tag on the
 * branch whose callbacks run build and clear. build makes one record per child, each with a value
 * tag and a text tag, and itemChange stores every report and queues a refresh once every record
 * has both. refresh refills the rows in place, keyed by each alarm's item name, and every command
 * looks its keys up again after a question, so an alarm that changed or left meanwhile is not
 * written. The same class, with its composition panel, also serves as the generalised-signals
 * journal.
 */
#include "Alarms.h"

#include "AlarmViewConfig.h"
#include "CellValues.h"
#include "FeederRename.h"
#include "FeederWindows.h"
#include "TzovTableView.h"

#include "model/ModelTables.h"
#include "model/ui/StationModelWiring.h"
#include "model/ui/frExprDisplay.h"
#include "model/ui/uSignalInfo.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/client/zovOpcServer.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Fonts.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "shell/NeighbourServices.h"
#include "shell/ShellHelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAlarms, "ulv.journals.alarms", QtWarningMsg)

namespace {

// Quality bit of an alarm not yet acknowledged; ClassifyAlarm and both acknowledge buttons test
// it.
constexpr quint16 Unacknowledged = 0x100;
// Quality sent with every command write; these are the same bits ClassifyAlarm's (q & 0xC0) test
// treats as good.
constexpr quint16 WriteQuality = 0xC0;
// These colours pass through ColorToWidgetRgb before reaching a row, and Black stands for no
// colour at all.
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Repair = 0xA68B77;
constexpr TColor Green = 0x008000;
constexpr TColor Black = 0;
// A window bound to this branch gets the "ТМ" title; GeneralizedBranch is the branch
// ShowGeneralizedSignals binds its window to.
const QString TelemechanicsBranch = QStringLiteral("Тревога_по_элементам_телемеханики");
const QString GeneralizedBranch = QStringLiteral("Тревога_по_рассчетным_элементам");
// The generalised-signals journal's role in the services object (the summary journal is
// registered as frmAlarms).
struct GeneralizedSignalsRole {};

using Occurrence = TfrmAlarms::Occurrence;

// One of the journal's two tables under its centred caption.
struct TitledTable {
    QWidget *panel;
    QLabel *title;
    TzovTableView *table;
};

// A caption fixed at 24 pixels sits above a table that takes the rest of the height; all three
// widgets are children of parent.
TitledTable titledTable(QWidget *parent, const QString &caption, const QString &tableName)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(caption, panel);
    title->setFixedHeight(24);
    title->setAlignment(Qt::AlignCenter);
    auto *table = new TzovTableView(panel);
    table->setObjectName(tableName);
    layout->addWidget(title);
    layout->addWidget(table, 1);
    return {panel, title, table};
}

Occurrence occurrenceOf(const AlarmRecord &r)
{
    // The value, quality and time that a command compares before and after its question.
    return {r.value, r.quality, r.time};
}

bool valueIs(const classlib::Variant &v, int n)
{
    // Only numeric values match, compared as doubles, so a VT_R8 1.0 matches n = 1 just as a VT_I4
    // 1 does.
    return v.isNumeric() && v.toDouble() == double(n);
}

TzovOpcServer *defaultAlias()
{
    return journalsDefaultAlias();
}

// A part in double quotes runs to its closing quote; two quotes inside stand for one.
QStringList splitDescription(const QString &text)
{
    // Parts are split at backslashes; a quote opens a quoted part only at the start of a part, and
    // backslashes inside the quotes are kept. For example, a\"b\c"\d gives a, b\c and d. Text
    // after a closing quote is appended to the same part, so "x"y gives xy.
    QStringList parts;
    QString part;
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool atStart = true;
    while (i < n) {
        const QChar c = text[i];
        if (atStart && c == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        part += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += text[i++];
            }
            atStart = false;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            parts.append(part);
            part.clear();
            atStart = true;
            ++i;
            if (i == n)
                parts.append(QString()); // a "\" at the very end adds an empty last part
            continue;
        }
        part += c;
        atStart = false;
        ++i;
    }
    // A trailing backslash has already added the empty last part, so nothing is added again; an
    // empty text gives one empty part.
    if (n > 0 && !text.endsWith(QLatin1Char('\\')))
        parts.append(part);
    else if (n == 0)
        parts.append(QString());
    return parts;
}

} // namespace

AlarmClassification ClassifyAlarm(const classlib::Variant &v, quint16 q, bool singleTable, bool hideNorm)
{
    // A quality with a limit flag counts as good even when both 0xC0 bits are not set.
    const bool limited = QualityGetLimitLow(q) || QualityGetLimitHigh(q);
    const bool good = limited || (q & 0xC0) == 0xC0;
    const bool unack = q & Unacknowledged;
    // In single-table mode every shown alarm goes to table 0, and with hideNorm the normal states
    // get -1, which hides them. For example, singleTable false with hideNorm true gives lower 1
    // and normal -1.
    const int lower = singleTable ? 0 : 1;
    const int normal = hideNorm ? -1 : lower;
    // A bad-quality report whose masked quality equals 0x14, with value 1 and still
    // unacknowledged, goes to table 0 in yellow.
    if (!good && (q & 0xFC) == 0x14 && valueIs(v, 1) && unack)
        return {0, Yellow};
    // For example, q = 0x1C0 with value 1 is good and unacknowledged, so it goes to table 0 in
    // red; once acknowledged it stays in table 0 in white.
    if (good && valueIs(v, 1))
        return {0, unack ? Red : White};
    if (!good)
        return {unack ? lower : normal, Yellow};
    if (valueIs(v, 2))
        return {normal, Repair};
    // A value of 0 that is still unacknowledged stays in the lower table in green; once
    // acknowledged it falls to normal.
    if (valueIs(v, 0) && unack)
        return {lower, Green};
    return {normal, Black};
}

AlarmDescriptionParts SplitAlarmDescription(const QString &description, bool serverTypeOne)
{
    AlarmDescriptionParts r;
    const QStringList p = splitDescription(description);
    const qsizetype n = p.size();
    // Parts are taken from the end, so the last part is never used and extra leading parts are
    // dropped. Five or fewer parts, or a type-one description with other than six, puts <ERR> in
    // connection, group and signal. For example, S\C\G\N\K\x of type one gives substation S,
    // connection C, group G, signal N and class K.
    if (n <= 4 || (serverTypeOne && n != 6)) {
        r.connection = r.group = r.signal = QStringLiteral("<ERR>");
        return r;
    }
    if (serverTypeOne)
        r.substation = p[n - 6].trimmed();
    r.connection = p[n - 5].trimmed();
    r.group = p[n - 4].trimmed();
    // Signal and class are kept untrimmed; alarmText trims the signal when it builds the alarm's
    // full name.
    r.signal = p[n - 3];
    r.alarmClass = p[n - 2];
    return r;
}

int CompositionDisplayMode(int formulaType)
{
    // Maps a signal's formula type to the ExprDisplay mode; for example, 9 and 13 give 4, and any
    // type not listed gives 1.
    switch (formulaType) {
    case 4:
        return 3;
    case 9:
    case 13:
        return 4;
    case 30:
        return 2;
    default:
        return 1;
    }
}

// ---- window ----

TfrmAlarms::TfrmAlarms(QWidget *owner, bool showComposition)
    : QWidget(owner, Qt::Window), m_composition(showComposition)
{
    setObjectName(QStringLiteral("frmAlarms"));
    setWindowTitle(QStringLiteral("Журнал тревог"));
    setFont(classlib::tahomaFont(11));
    resize(1057, 607);
    auto *layout = new QVBoxLayout(this);
    // The row of choices and buttons at the places the form gives them, so that a hidden
    // button leaves its place free and "Печать..." can be put there.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(46);
    CheckBoxSingleTable = new QCheckBox(QStringLiteral("Единая таблица"), Panel1);
    CheckBoxHideNorm = new QCheckBox(QStringLiteral("Скрыть норму"), Panel1);
    CheckBoxHideNorm->setChecked(true);
    ButtonKvitAll = new QPushButton(QStringLiteral("Квитировать все"), Panel1);
    ButtonKvitPage = new QPushButton(QStringLiteral("Квит. страницу"), Panel1);
    ButtonPrint = new QPushButton(QStringLiteral("Печать..."), Panel1);
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBoxSingleTable, CheckBoxHideNorm, ButtonKvitAll,
                                                       ButtonKvitPage, ButtonPrint})
        w->setFont(classlib::tahomaFont(13));
    // A check box is never narrower than its caption in the face the system has.
    CheckBoxSingleTable->setGeometry(8, 15, std::max(115, CheckBoxSingleTable->sizeHint().width()), 17);
    // Each check box starts after the previous one's right edge when its caption makes it wider
    // than the form's width. A 140-pixel first box puts the second at 8 + 140 - 1 + 6 = 153
    // instead of 129.
    CheckBoxHideNorm->setGeometry(std::max(129, CheckBoxSingleTable->geometry().right() + 6), 15,
                                  std::max(104, CheckBoxHideNorm->sizeHint().width()), 17);
    // The three buttons keep fixed offsets from buttonsLeft, so they all move right together when
    // the check boxes grow.
    const int buttonsLeft = std::max(250, CheckBoxHideNorm->geometry().right() + 12);
    ButtonKvitAll->setGeometry(buttonsLeft, 5, 125, 37);
    ButtonKvitPage->setGeometry(buttonsLeft + 140, 5, 125, 37);
    ButtonPrint->setGeometry(buttonsLeft + 284, 5, 125, 37);
    layout->addWidget(Panel1);

    auto *horizontal = new QSplitter(Qt::Horizontal, this);
    cxSplitter1 = horizontal;
    auto *tables = new QSplitter(Qt::Vertical, horizontal);
    TabelPanel = tables;
    tables->setObjectName(QStringLiteral("TabelPanel"));
    // Splitter1: a thin silver bar, the tables follow it live and neither snaps shut.
    tables->setHandleWidth(3);
    tables->setOpaqueResize(true);
    tables->setChildrenCollapsible(false);
    const TitledTable upper =
        titledTable(tables, QStringLiteral("Активные тревоги"), QStringLiteral("zovTableViewAlarms"));
    PanelKvit = upper.panel;
    PanelKvit->setObjectName(QStringLiteral("PanelKvit"));
    // The filter sends PanelKvit's resizes to PanelKvitResize, which keeps the upper table's least
    // height.
    PanelKvit->installEventFilter(this);
    Panel3 = upper.title;
    zovTableViewAlarms = upper.table;
    const TitledTable lower =
        titledTable(tables, QStringLiteral("Неактивные тревоги"), QStringLiteral("zovTableViewNANotKvited"));
    PanelNotKvit = lower.panel;
    PanelNANotKvited = lower.title;
    zovTableViewNANotKvited = lower.table;
    // Starting heights for the two tables; PanelKvitResize may raise the upper one.
    tables->setSizes({399, 208});
    // The bar in silver through its palette: a style sheet would take the window's face
    // from the tables.
    if (QSplitterHandle *bar = tables->handle(1)) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        bar->setPalette(palette);
        bar->setAutoFillBackground(true);
    }
    connect(tables, &QSplitter::splitterMoved, this, [this] { PanelKvitResize(); });
    panelInfo = new QWidget(horizontal);
    panelInfo->setObjectName(QStringLiteral("panelInfo"));
    // Without the composition panel, ExprDisplay1 stays null, and compositionRoute returns early
    // on that.
    if (m_composition) {
        // Only the generalised-signals journal shows a formula; the plain journal keeps no
        // frame that would subscribe items it never shows.
        auto *infoLayout = new QVBoxLayout(panelInfo);
        infoLayout->setContentsMargins(0, 0, 0, 0);
        ExprDisplay1 = new TExprDisplay(panelInfo);
        ExprDisplay1->setName(QStringLiteral("ExprDisplay1"));
        infoLayout->addWidget(ExprDisplay1);
    }
    horizontal->setSizes({707, 350});
    layout->addWidget(horizontal, 1);

    setUpTable(zovTableViewAlarms);
    setUpTable(zovTableViewNANotKvited);
    connect(CheckBoxSingleTable, &QCheckBox::clicked, this, [this] { CheckBoxSingleTableClick(); });
    connect(CheckBoxHideNorm, &QCheckBox::clicked, this, [this] { CheckBoxHideNormClick(); });
    connect(ButtonKvitAll, &QPushButton::clicked, this, [this] { ButtonKvitAllClick(); });
    connect(ButtonKvitPage, &QPushButton::clicked, this, [this] { ButtonKvitPageClick(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });

    // Room for both captions and some rows of each table.
    TabelPanel->setMinimumHeight(Panel3->minimumHeight() + PanelNANotKvited->minimumHeight() + 160);
    // Settings are loaded after both tables exist, because loading may run the check-box handlers,
    // which mark the tables and queue a refresh.
    PanelKvitResize();
    loadSaveSettings(true);
    // The caption follows the loaded SingleTable choice: in single-table mode the upper table has
    // no caption.
    Panel3->setText(CheckBoxSingleTable->isChecked() ? QString() : QStringLiteral("Активные тревоги"));
    panelInfo->setVisible(m_composition);
}

TfrmAlarms::~TfrmAlarms()
{
    // m_destroying stops postRefresh from queuing a call on the closing window; the settings are
    // saved before the records go.
    m_destroying = true;
    loadSaveSettings(false);
    clear();
    m_listTag.reset();
    // The rows are emptied directly, because clear only queues a refresh, which m_destroying now
    // blocks.
    for (int t = 0; t < 2; ++t)
        table(t)->getDataSource()->clear();
}

void TfrmAlarms::setUpTable(TzovTableView *t)
{
    t->setBaseRowColor(White);
    t->setAlternateRowColor(0xF6F6F6);
    t->setAutoResizeTreeColumn(false);
    t->setDateTimeSplitChars(QStringLiteral("/"));
    t->setAutoResizeColumnsToContents(false);
    t->setShowStatusBar(false);
    t->setDateTimeFormat(QStringLiteral("dd.MM.yy  hh:mm:ss:zzz"));
    t->sortByColumn(0, 1);
    DVclDataSource *source = t->getDataSource();
    source->setColumnCount(7);
    const char *const captions[] = {"Время",  "Подстанция",    "Присоединение", "Группа",
                                    "Сигнал", "Класс тревоги", "Состояние"};
    const int widths[] = {140, 100, 160, 70, 300, 100, 100};
    for (int c = 0; c < 7; ++c)
        source->setColumnCaption(c, QString::fromUtf8(captions[c]));
    // These row colours replace the white and grey pair set above, so they are the ones the table
    // keeps.
    t->setBaseRowColor(0xC0C0C0);
    t->setAlternateRowColor(0xB0B0B0);
    t->OnItemClick = [this](TzovTableView *sender, int, iRecordBase *row, bool &) {
        TableViewOnItemClick(sender, row);
    };
    t->OnItemDoubleClick = [this](TzovTableView *sender, int, iRecordBase *row, bool &process) {
        zovTableViewNANotKvitedItemDoubleClick(sender, row, process);
    };
    // A row's key is the item name kept in column 0's user data; a row without one gives an empty
    // key.
    t->rowKey = [](const iRecordBase *row) {
        DVariant key;
        row->data(0, key, irUserData);
        return key.isNull() ? QString() : CellValueToText(key);
    };
    // Commands act on the subject the view fixed when its menu opened, not on whatever row is
    // current at the click.
    t->OnCustomMenuItemClick = [this](TzovTableView *sender, iRecordBase *, int id, int) {
        menuCommand(sender, sender->menuSubject(), id);
    };
    t->OnMenuOpening = [this](TzovTableView *, const TzovTableView::MenuSubject &subject) { menuOpening(subject); };
    t->OnItemSelect = [this](TzovTableView *sender, iRecordBase *row) { zovTableViewAlarmsItemSelect(sender, row); };
    t->AfterTreeModeChanged = [this](TzovTableView *sender, bool changeToTree) {
        AfterTreeModeChanged(sender, changeToTree);
    };
    // The ids are the ones menuCommand switches on: 33 and 34 write to alarms, and 35 to 38 open a
    // window for one row.
    t->addMenuItem(35, QStringLiteral("Журнал событий"));
    t->addMenuItem(36, QStringLiteral("Щитовая ведомость"));
    t->addMenuSeparator(0);
    t->addMenuItem(37, QStringLiteral("Состав сигнала..."));
    t->addMenuSeparator(0);
    t->addMenuItem(34, QStringLiteral("Поставить на обслуживание"));
    t->addMenuItem(33, QStringLiteral("Вывести в ремонт"));
    t->addMenuSeparator(0);
    t->addMenuItem(38, QStringLiteral("Информация..."));
    // Shown by a click on a row of a generalised signal.
    t->setMenuItemHidden(37, true);
    t->setPalleteColor(2, 12, t->getPalleteColor(0, 12));
    source->columnsChanged();
    for (int c = 0; c < 7; ++c)
        t->setColumnWidth(c, widths[c]);
    fitTimeColumn(t);
    // "Группа" (70) is narrower than its own caption in some fonts.
    t->fitShownColumns();
}

void TfrmAlarms::fitTimeColumn(TzovTableView *t)
{
    // The time with its milliseconds, whole in the face the table is drawn in.
    static const QRegularExpression letters(QStringLiteral("[dMyhmsz]"));
    // Each format letter becomes 8, so "dd.MM.yy  hh:mm:ss:zzz" is measured as "88.88.88
    // 88:88:88:888".
    t->fitColumnToText(0, t->getDateTimeFormat().replace(letters, QStringLiteral("8")));
}

void TfrmAlarms::loadSaveSettings(bool load)
{
    const QString path = alarmViewConfigPath();
    if (load) {
        // The current check states are the defaults the loader keeps for anything it does not take
        // from the file.
        AlarmViewSettings s{CheckBoxSingleTable->isChecked(), CheckBoxHideNorm->isChecked()};
        if (!loadAlarmViewSettings(path, s))
            return;
        // A handler runs only for a box whose state changed, because setChecked does not emit
        // clicked; this makes the tables and caption follow the loaded choice.
        if (CheckBoxSingleTable->isChecked() != s.singleTable) {
            CheckBoxSingleTable->setChecked(s.singleTable);
            CheckBoxSingleTableClick();
        }
        if (CheckBoxHideNorm->isChecked() != s.hideNorm) {
            CheckBoxHideNorm->setChecked(s.hideNorm);
            CheckBoxHideNormClick();
        }
        return;
    }
    // A failed save is only logged, by the saver.
    saveAlarmViewSettings(path, {CheckBoxSingleTable->isChecked(), CheckBoxHideNorm->isChecked()});
}

void TfrmAlarms::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show the program asks for moves the window into the work area; a spontaneous show
    // from the system leaves its place as it is.
    if (!event->spontaneous())
        keepInWorkArea(this);
    FormShow();
}

void TfrmAlarms::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool TfrmAlarms::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelKvit && event->type() == QEvent::Resize)
        PanelKvitResize();
    return QWidget::eventFilter(watched, event);
}

void TfrmAlarms::FormResize()
{
    PanelKvitResize();
}

void TfrmAlarms::PanelKvitResize()
{
    // The active alarms keep their caption and 80 pixels of rows: the bar stops there and
    // the lower table gives way first.
    if (m_layingOut || !TabelPanel || TabelPanel->count() != 2)
        return;
    // The guard stops the setSizes below, which resizes PanelKvit, from re-entering this method
    // through the event filter.
    const QScopedValueRollback<bool> guard(m_layingOut, true);
    const int least = Panel3->minimumHeight() + 80;
    if (PanelKvit->minimumHeight() != least)
        PanelKvit->setMinimumHeight(least);
    const QList<int> sizes = TabelPanel->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // For example, with Panel3 fixed at 24, least is 104, so sizes of 60 and 500 become 104 and
    // 456. When both together are no more than least, nothing changes.
    if (total > least && sizes.value(0) < least)
        TabelPanel->setSizes({least, total - least});
}

void TfrmAlarms::AfterTreeModeChanged(TzovTableView *sender, bool changeToTree)
{
    // Back from groups to the flat table: each row's own children are shown open down to
    // its last one.
    if (changeToTree || !sender)
        return;
    DVclDataSource *source = sender->getDataSource();
    if (!source)
        return;
    for (int i = 0; i < source->rowCount(); ++i) {
        iRecordBase *row = source->recordAt(i);
        // Follows the last child down to each top row's last descendant, then opens the path to
        // it.
        while (row && row->childCount() > 0)
            row = row->child(row->childCount() - 1);
        if (row)
            sender->expandToItem(row, true);
    }
}

void TfrmAlarms::closeEvent(QCloseEvent *event)
{
    // The window lives as long as the program; closing hides it.
    hide();
    event->ignore();
}

void TfrmAlarms::FormShow()
{
    // The title follows the window's role first and its branch second.
    if (m_composition)
        setWindowTitle(QStringLiteral("Журнал сводных сигналов"));
    else if (m_branch == TelemechanicsBranch)
        setWindowTitle(QStringLiteral("Журнал тревог ТМ"));
    else
        setWindowTitle(QStringLiteral("Журнал тревог"));
}

void TfrmAlarms::setUpdateOPCName(bool value)
{
    TzovOpcNaming *naming = opcNaming();
    // Passing false does nothing; true binds to the name the naming service gives this window.
    if (!value || !naming)
        return;
    bindTo(naming->GetFullOpcNameOverComp(this));
}

void TfrmAlarms::bindTo(const QString &name)
{
    // Binding to the current branch again keeps the existing subscriptions untouched.
    if (name == m_branch)
        return;
    // Both steps run before m_branch changes, because clear keys the kept row texts with itemOf,
    // which must still use the old branch.
    m_listTag.reset();
    clear();
    m_branch = name;
    if (TzovOpcServer *alias = defaultAlias()) {
        // The branch tag's callbacks run build or clear, or give up ownership of the tag; the
        // release stops m_listTag from deleting a tag the core has already freed.
        TzovOpcItemTag *tag = alias->CreateItemTag(
            name, 0, [this](TzovOpcItemTag *) { build(); }, [this](TzovOpcItemTag *, bool) { clear(); }, nullptr,
            [this](TzovOpcItemTag *) { (void)m_listTag.release(); }, true);
        m_listTag.reset(tag);
    }
    FormShow();
}

QString TfrmAlarms::itemOf(const QString &name) const
{
    // For example, branch B and child X give B\List\X.
    return m_branch + QStringLiteral("\\List\\") + name;
}

void TfrmAlarms::build()
{
    // A repeated build clears the previous one first, so records and map entries never double.
    if (m_built)
        clear();
    TzovOpcServer *alias = defaultAlias();
    if (!alias)
        return;
    // The server type is read on each build; the substation column is shown only for type one.
    m_serverTypeOne = IsServerTypeOne();
    for (int t = 0; t < 2; ++t)
        table(t)->setColumnHidden(1, !m_serverTypeOne);
    QStringList children;
    alias->GetLevelOpcNames(m_branch + QStringLiteral("\\List"), children, false, true);
    m_records.reserve(size_t(children.size()));
    m_allReceived = false;
    m_completeCount = 0;
    for (const QString &c : children) {
        auto record = std::make_unique<AlarmRecord>();
        record->name = c;
        classlib::Variant description;
        // Property 101 is read as the description; a failed read leaves it empty, which gives one
        // part and therefore <ERR>.
        if (opcda::succeeded(alias->GetItemProperty(itemOf(c), 101, description)))
            record->description = classlib::varToStr(description);
        record->parts = SplitAlarmDescription(record->description, m_serverTypeOne);
        record->valueTag = std::make_unique<TzovOpcItemTag>();
        record->textTag = std::make_unique<TzovOpcItemTag>();
        // Both maps hold the record's position in m_records, so records may be dropped only all
        // together by clear.
        const int index = int(m_records.size());
        m_byName.insert(c, index);
        m_byTag.insert(record->valueTag.get(), index);
        m_byTag.insert(record->textTag.get(), index);
        TzovOpcItemTag *valueTag = record->valueTag.get();
        TzovOpcItemTag *textTag = record->textTag.get();
        m_records.push_back(std::move(record));
        auto change = [this](TzovOpcItemTag *tag, const classlib::Variant &v, quint16 q, classlib::TDateTime t) {
            itemChange(tag, v, q, t);
        };
        // A tag the core frees (its item went away) is forgotten, not freed twice.
        auto forget = [this](TzovOpcItemTag *tag) {
            const int i = m_byTag.value(tag, -1);
            if (i < 0)
                return;
            AlarmRecord &r = *m_records[size_t(i)];
            (void)(r.valueTag.get() == tag ? r.valueTag.release() : r.textTag.release());
            m_byTag.remove(tag);
        };
        // An item the server does not know (or refuses) never reports a change: it counts as
        // delivered, empty and of bad quality, so that one missing item keeps no alarm hidden.
        auto missing = [this](TzovOpcItemTag *tag, bool fromServer) {
            if (!fromServer)
                itemChange(tag, classlib::Variant(), 0, tag->TimeStamp());
        };
        // The value item and its \Сигнал child both report to itemChange; the text item is asked
        // for as a string.
        alias->AddItemTag(valueTag, itemOf(c), 0, nullptr, missing, change, forget, true);
        alias->AddItemTag(textTag, itemOf(c) + QStringLiteral("\\Сигнал"), classlib::VT_BSTR, nullptr, missing, change,
                          forget, true);
    }
    // Both tables are marked and a refresh is queued, so the tables follow the new record set even
    // before any item reports.
    markDirty(0);
    markDirty(1);
    postRefresh();
    for (int t = 0; t < 2; ++t) {
        table(t)->sortByColumn(0, 1);
        table(t)->scrollVBy(104, 0, 12);
    }
    m_built = true;
}

void TfrmAlarms::clear()
{
    // Does nothing unless build ran, so a second clear in a row changes nothing.
    if (!m_built)
        return;
    m_byTag.clear();
    m_byName.clear();
    // A command or question still open names its alarm as its row showed it.
    m_goneTexts.clear();
    // Only shown alarms are kept, keyed by their item under the current branch.
    for (const auto &r : m_records) {
        if (r->shown)
            m_goneTexts.insert(itemOf(r->name), alarmText(*r));
    }
    m_records.clear(); // frees the tags: the subscriptions end
    m_completeCount = 0;
    m_allReceived = false;
    for (int t = 0; t < 2; ++t) {
        markDirty(t);
        table(t)->filterReset();
    }
    postRefresh();
    m_built = false;
}

void TfrmAlarms::markDirty(int t)
{
    // -1, the hidden table, is ignored, so callers can pass a classification's table as it is.
    if (t == 0 || t == 1)
        m_dirty[t] = true;
}

void TfrmAlarms::itemChange(TzovOpcItemTag *tag, const classlib::Variant &value, quint16 quality,
                            classlib::TDateTime time)
{
    const int index = m_byTag.value(tag, -1);
    // Only the tags of the records are subscribed, and a forgotten one reports no more.
    ULV_CHECK(index >= 0, return);
    AlarmRecord &r = *m_records[size_t(index)];
    // wasComplete makes the count rise once per record, however many reports follow; three records
    // that each have both reports give m_completeCount 3.
    const bool wasComplete = r.valueReceived && r.textReceived;
    TzovOpcServer *alias = defaultAlias();
    if (tag == r.valueTag.get()) {
        // Without a default alias the report is counted, but its value, quality and time are not
        // stored.
        if (alias) {
            r.value = value;
            r.quality = quality;
            r.time = time;
        }
        // A bad or disconnected report counts as delivered: one missing item must not
        // keep the journal from ever showing.
        r.valueReceived = true;
    } else {
        r.textReceived = true;
        r.stateText = classlib::varToStr(value);
    }
    if (!wasComplete && r.valueReceived && r.textReceived)
        ++m_completeCount;
    const bool all = m_completeCount == int(m_records.size());
    const AlarmClassification c =
        ClassifyAlarm(r.value, r.quality, CheckBoxSingleTable->isChecked(), CheckBoxHideNorm->isChecked());
    // Both the old and the new table are marked, so a record moving from table 0 to table 1 leaves
    // one and joins the other.
    markDirty(r.table);
    markDirty(c.table);
    r.table = c.table;
    // A refresh is queued only once every record is complete, and then only when this alarm is or
    // was shown, or on the report that first completes the set. A hidden alarm that stays hidden
    // queues nothing.
    if (alias && all && (r.table != -1 || r.shown || !m_allReceived))
        postRefresh();
    m_allReceived = all;
}

void TfrmAlarms::postRefresh()
{
    if (m_pending || m_destroying)
        return;
    // m_pending folds a burst of reports into one queued refresh; it is cleared before refresh
    // runs, so a report during that refresh queues another.
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void TfrmAlarms::refresh()
{
    ++m_refreshCount;
    // The check states are read once, so every record in this pass is classified alike.
    const bool single = CheckBoxSingleTable->isChecked();
    const bool hide = CheckBoxHideNorm->isChecked();
    int count[2] = {0, 0};
    // The rows are refilled in place: the selection is taken by key and given back by key, so
    // that it stays on the alarms the operator chose, not on the row objects.
    TzovTableView::MenuSubject chosen[2];
    for (int t = 0; t < 2; ++t) {
        if (!m_dirty[t])
            continue;
        // Only dirty tables have their selection saved and their update begun; a clean table is
        // left untouched.
        chosen[t] = table(t)->subjectOf(table(t)->currentItem());
        table(t)->getDataSource()->beginUpdate();
    }
    FontInfo info;
    InitFontInfo(info, 0);
    const DVariant font = createFont(info);
    // The rows whose texts are new to their table: only they can need wider columns.
    std::vector<iRecordBase *> changed[2];
    for (auto &record : m_records) {
        AlarmRecord &r = *record;
        const AlarmClassification c = ClassifyAlarm(r.value, r.quality, single, hide);
        r.table = c.table;
        r.shown = c.table != -1;
        // Every record is classified again before the skip, so r.table and r.shown follow the
        // check boxes even for tables that are not refilled.
        if (c.table == -1 || !m_dirty[c.table])
            continue;
        DVclDataSource *source = table(c.table)->getDataSource();
        // Rows are reused by position in record order: the nth shown record of a table fills its
        // nth row, and a row is added only past the end.
        const int position = count[c.table]++;
        iRecordBase *row = source->rowCount() > position ? source->recordAt(position) : source->addRow(nullptr);
        row->setData(0, DVariant::fromDateTime(r.time), irDisplay);
        row->setData(1, DVariant::fromText(r.parts.substation), irDisplay);
        row->setData(2, DVariant::fromText(r.parts.connection), irDisplay);
        row->setData(3, DVariant::fromText(r.parts.group), irDisplay);
        row->setData(4, DVariant::fromText(r.parts.signal), irDisplay);
        const bool readable =
            QualityIsGood(r.quality) || QualityGetLimitLow(r.quality) || QualityGetLimitHigh(r.quality);
        const QString state = readable ? r.stateText : QStringLiteral("???");
        row->setData(6, DVariant::fromText(state), irDisplay);
        // A record's description never changes: its texts are measured once per table, and
        // again only for a new state text.
        if (!r.fitted[c.table] || r.fittedState[c.table] != state) {
            r.fitted[c.table] = true;
            r.fittedState[c.table] = state;
            changed[c.table].push_back(row);
        }
        // The row's key: the alarm's item, never a pointer or a position.
        row->setData(0, DVariant::fromText(itemOf(r.name)), irUserData);
        row->setData(5,
                     DVariant::fromText(r.parts.alarmClass == QLatin1String("0") ? QStringLiteral("Отсутствует")
                                                                                 : r.parts.alarmClass),
                     irDisplay);
        // Black gives a null colour, which leaves the table's own text colour in place.
        const DVariant colour = c.colour == Black ? DVariant() : DVariant::fromColor(ColorToWidgetRgb(c.colour));
        for (int col = 0; col < 7; ++col) {
            row->setData(col, colour, irTextColor);
            row->setData(col, font, irFont);
        }
    }
    for (int t = 0; t < 2; ++t) {
        if (!m_dirty[t])
            continue;
        DVclDataSource *source = table(t)->getDataSource();
        // Rows past the count used in this pass are removed, starting from the end.
        for (int i = source->rowCount() - 1; i >= count[t]; --i)
            source->removeRecord(source->recordAt(i));
        source->endUpdate();
        table(t)->fitShownColumnsToRows(changed[t]);
        // Not the operator's choice of a row: no formula is read again for it.
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        table(t)->restoreSelection(chosen[t]);
    }
    m_dirty[0] = m_dirty[1] = false;
    // A question open meanwhile was asked on a table that has changed since.
    m_ackValid = false;
    if (m_composition)
        selectCompositionRow();
}

void TfrmAlarms::selectCompositionRow()
{
    // The journal's own choice of row is no operator's selection: it does not read the
    // formula again on every refresh.
    const QScopedValueRollback<bool> selecting(m_selecting, true);
    zovTableViewAlarms->setCurrentItem(nullptr);
    zovTableViewNANotKvited->setCurrentItem(nullptr);
    if (m_compositionName.isEmpty())
        return;
    for (int t = 0; t < 2; ++t) {
        // In single-table mode the lower panel is hidden and is not searched.
        if (t == 1 && PanelNotKvit->isHidden())
            return;
        DVclDataSource *source = table(t)->getDataSource();
        for (int i = 0; i < source->rowCount(); ++i) {
            iRecordBase *row = source->recordAt(i);
            // Rows are matched by their shown name rather than by key, because m_compositionName
            // holds the signal's full name.
            if (displayText(row) == m_compositionName) {
                table(t)->setCurrentItem(row);
                return;
            }
        }
    }
}

void TfrmAlarms::compositionRoute(const model::stSignal *signal, bool select)
{
    if (!m_composition || !signal || !ExprDisplay1)
        return;
    const CSlowOperationAnimator busy;
    const QString number = QString::number(signal->GlobalNo);
    QString formula;
    int mode = 1;
    if (TzovOpcServer *alias = defaultAlias()) {
        classlib::Variant value;
        quint16 quality = 0;
        classlib::TDateTime stamp = 0;
        // A failed formula read leaves the formula empty and mode 1; the formula type is read only
        // after the formula itself succeeds.
        if (!opcda::failed(alias->ReadFromTag(number + QStringLiteral("\\Формула"), value, quality, stamp))) {
            formula = classlib::varToStr(value);
            classlib::Variant type;
            if (!opcda::failed(alias->ReadFromTag(number + QStringLiteral("\\Тип_формулы"), type, quality, stamp)))
                mode = CompositionDisplayMode(int(type.toInt64()));
        }
    }
    m_compositionName = signal->FullName;
    ExprDisplay1->SetExpression(number, formula, mode);
    show();
    if (select)
        selectCompositionRow();
}

const AlarmRecord *TfrmAlarms::recordOf(const iRecordBase *row) const
{
    // Table 0's key function serves for rows of either table, because setUpTable gives both the
    // same one.
    return row ? recordByKey(table(0)->rowKey(row)) : nullptr;
}

QString TfrmAlarms::displayText(const iRecordBase *row) const
{
    if (!row)
        return {};
    auto cell = [row](int c) { return CellValueToText(GetCellValue(row, c, irDisplay)).trimmed(); };
    // Builds substation\connection\group\signal from the shown cells and skips empty ones; an
    // empty group gives C\N. The substation is used only for server type one.
    QString text = cell(4);
    const QString group = cell(3), connection = cell(2), substation = cell(1);
    if (!group.isEmpty())
        text = group + QLatin1Char('\\') + text;
    if (!connection.isEmpty())
        text = connection + QLatin1Char('\\') + text;
    if (m_serverTypeOne && !substation.isEmpty())
        text = substation + QLatin1Char('\\') + text;
    return text;
}

void TfrmAlarms::zovTableViewNANotKvitedItemDoubleClick(TzovTableView *sender, iRecordBase *row, bool &processClick)
{
    // In the generalised-signals journal, or with no row, the view keeps its own handling of the
    // click; otherwise this method takes the click over.
    if (m_composition || !row)
        return;
    processClick = false;
    // A group row only takes the click over; nothing is asked or written.
    if (row->hasChildren())
        return;
    const AlarmRecord *record = recordOf(row);
    if (!record)
        return;
    const QString name = record->name;
    const QString key = itemOf(name);
    // What the question is asked on: this occurrence of the alarm, as the table shows it.
    const Occurrence asked = occurrenceOf(*record);
    // Set here and cleared by any refresh, so a refresh while the question is open voids a Yes.
    m_ackValid = true;
    const DVariant connection = GetCellValue(row, 2, irDisplay);
    const QString signal = CellValueToText(GetCellValue(row, 4, irDisplay));
    const QString subject = connection.isNull()
                                ? QStringLiteral("\"%1\" ?").arg(signal)
                                : QStringLiteral("\"%1\\%2\" ?").arg(CellValueToText(connection), signal);
    const classlib::Answer answer = classlib::ui().message(
        classlib::MessageKind::Question, QStringLiteral("Подтверждение"),
        QStringLiteral("Вы действительно хотите квитировать запись ") + subject, classlib::Buttons::YesNo, this);
    if (answer != classlib::Answer::Yes)
        return;
    // A refresh while the question was open means the operator answered on a table that is
    // no longer shown: the alarm may have cleared and risen again, and Yes would acknowledge
    // an occurrence nobody has seen. The item's own state is compared too, for a change whose
    // refresh had not run yet when Yes was clicked. Only the key crosses the question.
    const AlarmRecord *now = recordByKey(key);
    if (!m_ackValid || !now || now->table == -1 || !(occurrenceOf(*now) == asked)) {
        m_ackValid = false;
        qCInfo(lcAlarms) << "acknowledgement of" << key << "cancelled: the journal changed under the question";
        QString text = QStringLiteral("Квитирование отменено: журнал обновился, повторите");
        const QString lost = connectionLost();
        if (!lost.isEmpty())
            text += QStringLiteral("\n\n") + lost;
        classlib::ui().message(classlib::MessageKind::Warning, QStringLiteral("Журнал тревог"), text,
                               classlib::Buttons::Ok, this);
        return;
    }
    m_ackValid = false;
    if (TzovOpcServer *alias = defaultAlias())
        alias->WriteToTag(key, classlib::Variant::fromInt(4, classlib::VT_I4), true, WriteQuality);
}

void TfrmAlarms::writeAlarms(const QStringList &names, const classlib::Variant &value, bool stopAtFailure)
{
    TzovOpcServer *alias = defaultAlias();
    if (!alias)
        return;
    for (const QString &name : names) {
        // Every write carries WriteQuality. With stopAtFailure, the first failed write ends the
        // loop and leaves later names unwritten; menu commands pass false and try them all.
        const opcda::HResult result = alias->WriteToTag(itemOf(name), value, true, WriteQuality);
        if (opcda::failed(result)) {
            qCWarning(lcAlarms) << "write to alarm" << itemOf(name) << "failed:" << Qt::hex << result;
            if (stopAtFailure)
                return;
        }
    }
}

void TfrmAlarms::ButtonKvitAllClick()
{
    QStringList names;
    for (const auto &r : m_records) {
        // Only shown alarms that still carry the unacknowledged bit are written; hidden ones are
        // not.
        if (r->shown && (r->quality & Unacknowledged))
            names.append(r->name);
    }
    writeAlarms(names, classlib::Variant::fromInt(4, classlib::VT_I4), true);
}

void TfrmAlarms::ButtonKvitPageClick()
{
    QStringList names;
    for (int t = 0; t < 2; ++t) {
        // Only the rows visible in either table are taken, each through its key.
        for (iRecordBase *row : table(t)->visibleItems()) {
            const AlarmRecord *r = recordOf(row);
            if (r && (r->quality & Unacknowledged))
                names.append(r->name);
        }
    }
    writeAlarms(names, classlib::Variant::fromInt(4, classlib::VT_I4), true);
}

void TfrmAlarms::ButtonPrintClick()
{
    zovTableViewAlarms->print();
    // The lower table is printed only when it is shown.
    if (!CheckBoxSingleTable->isChecked())
        zovTableViewNANotKvited->print();
}

void TfrmAlarms::CheckBoxSingleTableClick()
{
    const bool single = CheckBoxSingleTable->isChecked();
    // The lower panel hides in single-table mode, where ClassifyAlarm puts every shown alarm into
    // table 0.
    PanelNotKvit->setVisible(!single);
    Panel3->setText(single ? QString() : QStringLiteral("Активные тревоги"));
    markDirty(0);
    markDirty(1);
    postRefresh();
}

void TfrmAlarms::CheckBoxHideNormClick()
{
    markDirty(0);
    markDirty(1);
    postRefresh();
}

void TfrmAlarms::TableViewOnItemClick(TzovTableView *sender, iRecordBase *row)
{
    // A click in one table clears the other's current row, so only one row is current across both.
    TzovTableView *other = sender == zovTableViewAlarms ? zovTableViewNANotKvited : zovTableViewAlarms;
    other->setCurrentItem(nullptr);
    // Looked up once and used at once: a record of the model is not kept.
    const model::stSignal *signal = model::FindSignalByName(displayText(row));
    const bool general = signal && signal->IsGeneral;
    // "Состав сигнала..." is offered in both tables only for a generalised signal.
    zovTableViewAlarms->setMenuItemHidden(37, !general);
    zovTableViewNANotKvited->setMenuItemHidden(37, !general);
    // The info window follows the click only when it is already open.
    if (row && frmSignalInfo && frmSignalInfo->isVisible())
        showSignalInfo(recordOf(row));
    if (m_composition && row)
        compositionRoute(signal, false);
}

void TfrmAlarms::zovTableViewAlarmsItemSelect(TzovTableView *sender, iRecordBase *row)
{
    // Selections made by refresh or selectCompositionRow set m_selecting and are skipped here.
    if (m_composition && row && !m_selecting)
        TableViewOnItemClick(sender, row);
}

void TfrmAlarms::showSignalInfo(const AlarmRecord *r)
{
    if (!r)
        return;
    // The signal is looked up by the alarm's full text. If it is not found, the error names the
    // item and the description while the value tag is still held.
    if (const model::stSignal *signal = model::FindSignalByName(alarmText(*r))) {
        ShowSignalInfo(model::EnsureSignalInfoWindow(), QString::number(signal->GlobalNo));
        return;
    }
    QString text = QStringLiteral("Некоректные данные о сигнале. Невозможно найти данный сигнал.");
    if (r->valueTag)
        text = QStringLiteral("Некоректные данные о сигнале.\n\n") + r->valueTag->OpcName() + QStringLiteral("\n\n") +
               r->description;
    classlib::ui().message(classlib::MessageKind::Error, QStringLiteral("Инфо о сигнале"), text, classlib::Buttons::Ok,
                           nullptr);
}

const AlarmRecord *TfrmAlarms::recordByKey(const QString &key) const
{
    // The prefix is branch\List\, so the key B\List\X gives X, which m_byName maps to its index. A
    // key that is only the prefix, or one under another branch, gives null.
    const QString prefix = itemOf(QString());
    if (key.size() <= prefix.size() || !key.startsWith(prefix))
        return nullptr;
    const int index = m_byName.value(key.mid(prefix.size()), -1);
    return index < 0 ? nullptr : m_records[size_t(index)].get();
}

const AlarmRecord *TfrmAlarms::inJournal(const QString &key) const
{
    const AlarmRecord *r = recordByKey(key);
    // A record classified as hidden counts as out of the journal.
    return r && r->table != -1 ? r : nullptr;
}

QString TfrmAlarms::alarmText(const AlarmRecord &r) const
{
    QString text = r.parts.signal.trimmed();
    if (!r.parts.group.trimmed().isEmpty())
        text = r.parts.group.trimmed() + QLatin1Char('\\') + text;
    if (!r.parts.connection.trimmed().isEmpty())
        text = r.parts.connection.trimmed() + QLatin1Char('\\') + text;
    if (m_serverTypeOne && !r.parts.substation.trimmed().isEmpty())
        text = r.parts.substation.trimmed() + QLatin1Char('\\') + text;
    return text;
}

QString TfrmAlarms::goneText(const QString &key) const
{
    // A hidden alarm still has its description; one that went with its branch (a lost
    // connection clears the records) is named as its row showed it.
    if (const AlarmRecord *r = recordByKey(key))
        return alarmText(*r);
    // Falls back to the key itself when no text was kept for it.
    return m_goneTexts.value(key, key);
}

QString TfrmAlarms::connectionLost() const
{
    TzovOpcServer *alias = defaultAlias();
    // Empty while connected and either built or not bound at all. Otherwise it gives the alias's
    // own problem text when it is a TzovOpcAlias with one, and a generic line when it is not.
    if (alias && alias->Connected() && (m_built || m_branch.isEmpty()))
        return {};
    if (const auto *opc = dynamic_cast<const TzovOpcAlias *>(alias)) {
        const QString why = opc->ConnectionProblem();
        if (!why.isEmpty())
            return why;
    }
    return QStringLiteral("Нет связи с OPC сервером.");
}

void TfrmAlarms::tellGone(const QString &action, const QStringList &alarms)
{
    QString text = QStringLiteral("Команда \"%1\" не выполнена: тревога уже ушла из журнала.\n\n%2")
                       .arg(action, alarms.join(QLatin1Char('\n')));
    const QString lost = connectionLost();
    if (!lost.isEmpty())
        text += QStringLiteral("\n\n") + lost;
    classlib::ui().message(classlib::MessageKind::Warning, QStringLiteral("Журнал тревог"), text, classlib::Buttons::Ok,
                           this);
}

void TfrmAlarms::menuOpening(const TzovTableView::MenuSubject &subject)
{
    m_menuShown.clear();
    // The row under the pointer is added to the selection; only keys still in the journal are
    // noted with their occurrence.
    QStringList keys = subject.selection;
    if (!subject.row.isEmpty())
        keys.append(subject.row);
    for (const QString &key : keys)
        if (const AlarmRecord *r = inJournal(key))
            m_menuShown.insert(key, occurrenceOf(*r));
}

void TfrmAlarms::menuCommand(TzovTableView *sender, const TzovTableView::MenuSubject &subject, int menuId)
{
    // Only the keys fixed when the menu opened name the alarms: the rows under the menu may
    // have been refilled with other alarms since.
    switch (menuId) {
    case 33:
    case 34: {
        const QString action = sender->menuItemCaption(menuId);
        // The selection is used when there is one; otherwise the row the menu opened on.
        const QStringList keys =
            subject.selection.isEmpty() && !subject.row.isEmpty() ? QStringList{subject.row} : subject.selection;
        QStringList names;
        QStringList gone;
        for (const QString &key : keys) {
            if (const AlarmRecord *r = inJournal(key))
                names.append(alarmText(*r));
            else
                gone.append(goneText(key));
        }
        // If any alarm has already left, none is asked about or written.
        if (!gone.isEmpty()) {
            tellGone(action, gone);
            return;
        }
        if (names.isEmpty())
            return;
        // For example, thirteen names list the first ten and then a line for 3 more.
        constexpr qsizetype Listed = 10;
        QString listed = names.mid(0, Listed).join(QLatin1Char('\n'));
        if (names.size() > Listed)
            listed += QStringLiteral("\n... и ещё %1").arg(names.size() - Listed);
        // What the operator saw: the occurrence the menu was opened on where it noted one, so
        // that a change while the menu was open counts as one under the question.
        QHash<QString, Occurrence> asked;
        for (const QString &key : keys)
            asked.insert(key, m_menuShown.value(key, occurrenceOf(*inJournal(key))));
        // A live alarm put into repair or service leaves every workstation's active list: only
        // "Да" chosen does it, a stray Enter (or Esc, or the frame's close) answers "Нет".
        if (classlib::ui().message(classlib::MessageKind::Question, QStringLiteral("Подтверждение действия"),
                                   QStringLiteral("Вы уверены, что хотите \"%1\" ?\n\n%2").arg(action, listed),
                                   classlib::Buttons::YesNoDefaultNo, this) != classlib::Answer::Yes)
            return;
        // The question ran a message loop: an alarm may have left the journal meanwhile, or
        // changed from what the question showed; neither gets the command.
        QStringList present;
        QStringList changed;
        for (const QString &key : keys) {
            const AlarmRecord *r = inJournal(key);
            if (!r)
                gone.append(goneText(key));
            else if (!(occurrenceOf(*r) == asked.value(key)))
                changed.append(alarmText(*r));
            else
                present.append(r->name);
        }
        // Repair (33) writes 3 and service (34) writes 7, both as VT_UI2; a failed write does not
        // stop the others.
        writeAlarms(present, classlib::Variant::fromUInt(menuId == 33 ? 3 : 7, classlib::VT_UI2), false);
        if (!gone.isEmpty())
            tellGone(action, gone);
        if (!changed.isEmpty())
            classlib::ui().message(
                classlib::MessageKind::Warning, QStringLiteral("Журнал тревог"),
                QStringLiteral("Команда \"%1\" не выполнена: тревога изменилась, пока были открыты меню или вопрос, "
                               "повторите.\n\n%2")
                    .arg(action, changed.join(QLatin1Char('\n'))),
                classlib::Buttons::Ok, this);
        return;
    }
    case 35:
    case 36:
    case 37:
    case 38:
        break;
    default:
        return;
    }
    // The remaining commands act on the single row the menu opened on.
    if (subject.row.isEmpty())
        return;
    const AlarmRecord *r = inJournal(subject.row);
    if (!r) {
        tellGone(sender->menuItemCaption(menuId), {goneText(subject.row)});
        return;
    }
    switch (menuId) {
    case 35:
    case 36:
        // 35 passes 0 and 36 passes 1 to ShowArchive, both with the alarm's escaped name and its
        // time.
        ShowArchive(FormArch, EscapeRegexName(alarmText(*r)), menuId == 35 ? 0 : 1, r->time);
        return;
    case 37:
        // Opens or reuses the generalised-signals journal and shows the signal's formula there,
        // selecting its row.
        if (const model::stSignal *signal = model::FindSignalByName(alarmText(*r)))
            ShowGeneralizedSignals(parentWidget())->compositionRoute(signal, true);
        return;
    default:
        showSignalInfo(r);
        return;
    }
}

TfrmAlarms *ShowGeneralizedSignals(QWidget *owner)
{
    classlib::Services &s = classlib::services();
    // One such window per program: later calls return the window registered under
    // GeneralizedSignalsRole, without sizing it again.
    if (TfrmAlarms *shown = s.get<TfrmAlarms, GeneralizedSignalsRole>())
        return shown;
    auto *window = new TfrmAlarms(owner, true);
    window->setObjectName(QStringLiteral("frmGeneralizedSignals"));
    s.set<TfrmAlarms, GeneralizedSignalsRole>(window);
    if (TzovOpcNaming *naming = opcNaming())
        naming->SetOpcNameForComp(window, GeneralizedBranch);
    window->bindTo(GeneralizedBranch);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->size() : QSize(1280, 1024);
    // For example, a 1280x1024 screen gives 1280x800, and a 1366x768 screen gives 1366x733.
    window->resize(qMin(1465, area.width()), qMin(800, area.height() - 35));
    // The composition's share of the window's width; the operator may move the bar.
    window->layout()->activate();
    // For example, a 1280-pixel window gives the composition 537 pixels.
    const int infoWidth = int(window->width() * 0.42);
    const int splitterWidth = window->cxSplitter1->width() - window->cxSplitter1->handleWidth();
    window->cxSplitter1->setSizes({std::max(0, splitterWidth - infoWidth), infoWidth});
    // "Печать..." takes the place of "Квит. страницу", the hidden buttons' last.
    window->ButtonKvitAll->hide();
    window->ButtonKvitPage->hide();
    window->ButtonPrint->move(window->ButtonKvitPage->pos());
    window->panelInfo->show();
    window->ExprDisplay1->SetDisplayMode(1);
    window->ExprDisplay1->SetDefaultColumnWidths();
    return window;
}
