/*
 * Builds the archive window: a top row of date editors, day-step buttons, a period box and tool
 * buttons, above a TArchiveView that fills the rest. ShowArchive sets the view's journal kind,
 * date range and period from its arguments, then loads or reloads the view, refills the period box
 * and blocks in runModal until the window closes. The date editors only hold a draft: Reload, the
 * day buttons and Options copy them into the view. m_periods runs parallel to the items of the
 * period box, and m_lastIndex keeps the last accepted choice so that a pick with no entry can be
 * undone. Closing runs FormClose, which switches every kind of data off again.
 */
#include "ArchForm.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/UiServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace classlib;

namespace {

// Date values here are fractions of days. Ten minutes is 10/1440 ≈ 0.00694 of a day, the
// half-width of the window that ShowArchive opens around a given moment.
constexpr double kTenMinutes = 10.0 / (24 * 60);
// Day offset of 23:59:59.999, so a whole day runs from day to day + kLastMillisecond without
// reaching the next midnight. For day 45000 the end is about 45000.9999999884.
constexpr double kLastMillisecond = 86'399'999.0 / 86'400'000.0;
const QString kSeparator = QStringLiteral("------------");

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    l->setFont(f);
    return l;
}

QToolButton *button(const QString &name, const QString &hint, QStyle::StandardPixmap icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

QDateTimeEdit *dateEditor(const QString &name, QWidget *parent)
{
    auto *e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    e->setCalendarPopup(true);
    return e;
}

double editorValue(const QDateTimeEdit *e)
{
    return qDateTimeToDateTime(e->dateTime());
}

// Converts the difference in days to seconds. Values 0.4 s apart give 0.4 < 1 and count as equal,
// so differences under a second, which the editors' display format does not show, are not treated
// as a change.
bool sameSecond(double a, double b)
{
    return std::abs(a - b) * 86400.0 < 1.0;
}

} // namespace

TFormArch::TFormArch(QObject *owner, TArchiveView *view) : TForm(owner)
{
    setName(QStringLiteral("FormArch"));
    setCaption(QStringLiteral("Архивы"));
    setWindowFlag(Qt::Window);
    setMinimumSize(550, 200);
    resize(1073, 541);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    QWidget::setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new QWidget(this);
    top->setFixedHeight(41);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label(QStringLiteral("Архивы с "), top));
    DateBegin = dateEditor(QStringLiteral("DateBegin"), top);
    row->addWidget(DateBegin);
    row->addWidget(label(QStringLiteral("по"), top));
    DateEnd = dateEditor(QStringLiteral("DateEnd"), top);
    row->addWidget(DateEnd);
    BtnPrevDay = button(QStringLiteral("BtnPrevDay"), QStringLiteral("На день назад"), QStyle::SP_ArrowLeft, top);
    // ChangeDayClick reads this Tag property: 0 steps back, any other value steps forward.
    BtnPrevDay->setProperty("Tag", 0);
    BtnNextDay = button(QStringLiteral("BtnNextDay"), QStringLiteral("На день вперед"), QStyle::SP_ArrowRight, top);
    BtnNextDay->setProperty("Tag", 1);
    row->addWidget(BtnPrevDay);
    row->addWidget(BtnNextDay);
    row->addWidget(label(QStringLiteral("Период данных:"), top));
    ComboBoxPeriod = new QComboBox(top);
    ComboBoxPeriod->setObjectName(QStringLiteral("ComboBoxPeriod"));
    // Refilled on every showing: first shown with "нет" alone, it must widen for the periods.
    ComboBoxPeriod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // These first items only fill the box until FillPeriodBox, which clears it on every
    // ShowArchive.
    ComboBoxPeriod->addItems(
        {QStringLiteral("1 секунда"), QStringLiteral("1 минута"), QStringLiteral("1 час"), QStringLiteral("1 день")});
    row->addWidget(ComboBoxPeriod);
    Reload = button(QStringLiteral("Reload"), QStringLiteral("Обновить"), QStyle::SP_BrowserReload, top);
    Options = button(QStringLiteral("Options"), QStringLiteral("Настройки"), QStyle::SP_FileDialogDetailedView, top);
    Print = button(QStringLiteral("Print"), QStringLiteral("Экспортировать в ..."), QStyle::SP_DialogSaveButton, top);
    sbShowCustomBgColors = button(QStringLiteral("sbShowCustomBgColors"), QStringLiteral("Показать/убрать раскраску"),
                                  QStyle::SP_DesktopIcon, top);
    sbIsRecorderMode = button(QStringLiteral("sbIsRecorderMode"), QStringLiteral("Включить/Отключить режим самописца"),
                              QStyle::SP_MediaPlay, top);
    FRExport = button(QStringLiteral("FRExport"), QStringLiteral("Построить отчет ..."), QStyle::SP_FileIcon, top);
    // Only these two buttons stay pressed. Their click handlers below keep at most one of them
    // down, though both may be up.
    for (QToolButton *b : {sbShowCustomBgColors, sbIsRecorderMode})
        b->setCheckable(true);
    sbShowCustomBgColors->setChecked(true);
    // The report button is built and wired but stays hidden.
    FRExport->hide();
    for (QToolButton *b : {Reload, Options, Print, sbShowCustomBgColors, sbIsRecorderMode, FRExport})
        row->addWidget(b);
    row->addStretch(1);
    layout->addWidget(top);

    // A given view is taken over through setParent, so the form deletes it along with itself.
    // Without one, a fresh view is made.
    m_view = view ? view : new TArchiveView(this);
    m_view->setParent(this);
    layout->addWidget(m_view, 1);
    m_view->setVisibleProperty(true);
    m_view->Charts_SetShowOnOnePlot(1, false);
    m_view->Charts_SetShowOnOnePlot(4, false);

    // activated fires only on a choice by the user, not when FillPeriodBox sets the index from
    // code.
    connect(ComboBoxPeriod, &QComboBox::activated, this, [this] { ComboBoxPeriodChange(); });
    connect(Reload, &QToolButton::clicked, this, [this] { ReloadClick(); });
    connect(BtnPrevDay, &QToolButton::clicked, this, [this] { ChangeDayClick(BtnPrevDay); });
    connect(BtnNextDay, &QToolButton::clicked, this, [this] { ChangeDayClick(BtnNextDay); });
    connect(Options, &QToolButton::clicked, this, [this] { OptionsClick(); });
    connect(Print, &QToolButton::clicked, this, [this] { PrintClick(); });
    connect(sbShowCustomBgColors, &QToolButton::clicked, this, [this] {
        // The two buttons of the group release each other.
        if (sbShowCustomBgColors->isChecked())
            sbIsRecorderMode->setChecked(false);
        ShowCustomBgColorsClick();
    });
    connect(sbIsRecorderMode, &QToolButton::clicked, this, [this] {
        if (sbIsRecorderMode->isChecked())
            sbShowCustomBgColors->setChecked(false);
        IsRecorderModeClick();
    });
    connect(FRExport, &QToolButton::clicked, this, [this] { FRExportClick(); });
}

// Accepts three argument shapes: a filter without a date, neither, or both. An empty filter with a
// date gets a warning. Without a date, today is shown from midnight to 23:59:59.999; with both,
// the 20 minutes centred on aDate. Kinds 0 and 10 show events with period 0/0. Kind 1 reads 30
// units of type 2 when no date is given and 1 unit of type 1 with one. Every other kind reads 1
// unit of type 1.
void TFormArch::ShowArchive(const QString &aFilter, int aKind, TDateTime aDate)
{
    TArchiveView *v = m_view;
    // All other data kinds are switched off first; only events or periodic analogs are turned back
    // on below.
    v->setIsShowNoPeriodicAnalogs(false);
    v->setIsShowLogBookOG(false);
    v->setIsShowNoPeriodicCounters(false);
    v->setIsShowPeriodicCounters(false);

    const bool events = aKind == 0 || aKind == 10;
    const bool statement = aKind == 1;
    const bool filterOnly = !aFilter.isEmpty() && aDate == 0;
    const bool nothing = aFilter.isEmpty() && aDate == 0;
    const bool filterAndDate = !aFilter.isEmpty() && aDate != 0;
    // The remaining case, a date with an empty filter, is refused once the kinds above have been
    // switched off, with no other view state touched.
    if (!filterOnly && !nothing && !filterAndDate) {
        ui().showMessage(MessageKind::Warning, QStringLiteral("Ошибка просмотра журналов"),
                         QStringLiteral("Ошибка конфигурирования Журналов. Обратитесь к Администратору системы."));
        return;
    }
    setCaption(events ? QStringLiteral("Журнал событий") : QStringLiteral("Журнал измерений"));
    const QString filter = aFilter.isEmpty() ? QStringLiteral("Все параметры") : aFilter;
    // floor drops the time of day, so a missing date becomes today's midnight.
    const TDateTime date = aDate == 0 ? std::floor(appClock().now()) : aDate;
    const TDateTime day = std::floor(date);
    v->setBeginDate(filterAndDate ? date - kTenMinutes : day);
    v->setEndDate(filterAndDate ? date + kTenMinutes : day + kLastMillisecond);
    v->setCustomPeriod(0);
    v->setCustomTypePeriod(0);
    // The view may have no storage, and then these settings are skipped. With throwing off, a
    // later failed open in setConnected is reported through the storage's fault and log, not as an
    // exception.
    if (TzovArcStorage *storage = v->Storage()) {
        storage->Connect();
        storage->setIsAutoReloadObjects(true);
        storage->setIsThrowError(false);
        storage->setIsReadBufferData(true);
    }
    int count = 1;
    int kind = 1;
    if (statement) {
        count = (filterOnly || nothing) ? 30 : 1;
        kind = filterAndDate ? 1 : 2;
        // With neither filter nor date, the custom pair is set to 1/3. Together with period 30 and
        // type 2, this is the extra "1 час" entry that FillPeriodBox appends and then selects.
        if (nothing) {
            v->setCustomPeriod(1);
            v->setCustomTypePeriod(3);
        }
    }
    v->setIsShowEvents(events);
    v->setIsShowPeriodicAnalogs(!events);
    v->setNameViewGroup(filter);
    v->setPeriod(events ? 0 : count);
    v->setTypePeriod(events ? 0 : kind);
    DateBegin->setDateTime(dateTimeToQDateTime(v->BeginDate()));
    DateEnd->setDateTime(dateTimeToQDateTime(v->EndDate()));
    // An active view is reloaded for the new settings; an inactive one is activated instead.
    if (v->IsActive())
        v->Reload();
    else
        v->setIsActive(true);
    // Later assignments win. Kind 10 replaces the events page, and a statement with a filter
    // replaces the measurement page.
    v->setActivePageViewData(events ? 2 : 0);
    if (aKind == 10)
        v->setActivePageViewData(3);
    if (statement && (filterOnly || filterAndDate))
        v->setActivePageViewData(6);
    if (isMinimized())
        showNormal();
    // The period box is refilled after the view settings, so it lists the periods of the kinds now
    // shown and selects the current one.
    FillPeriodBox();
    // Does not return until the window is closed.
    runModal();
}

void TFormArch::runModal()
{
    if (!m_placed) {
        // First showing: centred on the screen of the active window, at its designed size.
        m_placed = true;
        QScreen *screen =
            QApplication::activeWindow() ? QApplication::activeWindow()->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            resize(std::min(width(), area.width()), std::min(height(), area.height()));
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    // Application-modal, so other windows take no input while the local loop below runs.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // m_loop lets closeEvent end the wait. It is reset after exec returns, so a later close does
    // not reach a loop that no longer exists.
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

void TFormArch::closeEvent(QCloseEvent *event)
{
    // FormClose runs before the base handler and the loop is quit last. ShowArchive's caller
    // therefore resumes only after the view has been switched off.
    FormClose();
    TForm::closeEvent(event);
    if (m_loop)
        m_loop->quit();
}

void TFormArch::keyPressEvent(QKeyEvent *event)
{
    // Reaches the window only when the focused field had no use for the key (an open list
    // or calendar closes itself first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}

void TFormArch::FillPeriodBox()
{
    // m_filling marks the refill, so ComboBoxPeriodChange ignores calls made meanwhile.
    m_filling = true;
    ComboBoxPeriod->clear();
    m_periods.clear();
    // Without periodic analogs or counters there is no period to choose. "нет" is shown alone and
    // m_periods stays empty.
    if (!m_view->IsShowPeriodicAnalogs() && !m_view->IsShowPeriodicCounters()) {
        ComboBoxPeriod->addItem(QStringLiteral("нет"));
        ComboBoxPeriod->setCurrentIndex(0);
        m_filling = false;
        return;
    }
    const QList<TzovArcPeriod> offered = m_view->GetPeriodsList();
    const int period = m_view->Period();
    const int type = m_view->TypePeriod();
    int toSelect = -1;
    for (const TzovArcPeriod &p : offered) {
        // Entries without a type or a count are skipped. Each kept entry maps enType to kind and
        // Period to count, with a zero custom display pair.
        if (p.enType == 0 || p.Period == 0)
            continue;
        m_periods.append({p.szCaption, p.enType, p.Period, 0, 0});
        ComboBoxPeriod->addItem(p.szCaption);
        // If several entries match the view's period, the last one is selected.
        if (p.Period == period && p.enType == type)
            toSelect = ComboBoxPeriod->count() - 1;
    }
    if (ComboBoxPeriod->count() > 0) {
        // The separator gets an entry with an empty caption, so m_periods keeps the same indexes
        // as the box. No item text equals that caption, so choosing the separator is undone.
        m_periods.append({QString(), 0, 0, 0, 0});
        ComboBoxPeriod->addItem(kSeparator);
        // The fields in order are kind 2, count 30, display kind 3 and display count 1. This entry
        // is selected only when the view holds exactly that set, as ShowArchive leaves it for a
        // statement with neither filter nor date.
        m_periods.append({QStringLiteral("1 час"), 2, 30, 3, 1});
        ComboBoxPeriod->addItem(QStringLiteral("1 час"));
        if (period == 30 && type == 2 && m_view->CustomPeriod() == 1 && m_view->CustomTypePeriod() == 3)
            toSelect = ComboBoxPeriod->count() - 1;
    }
    // With exactly one offered period the first item is selected whatever toSelect holds.
    // Otherwise a missing match leaves index -1, which means no current item.
    ComboBoxPeriod->setCurrentIndex(offered.size() == 1 ? 0 : toSelect);
    m_lastIndex = ComboBoxPeriod->currentIndex();
    m_filling = false;
}

void TFormArch::ComboBoxPeriodChange()
{
    if (m_filling)
        return;
    const QString text = ComboBoxPeriod->currentText();
    // Entries are matched by caption, and the first one with the text wins. The view then receives
    // count as its period, kind as its type, and the display pair as its custom period and type.
    for (const TveskZovArcPeriod &p : std::as_const(m_periods)) {
        if (p.caption != text)
            continue;
        m_lastIndex = ComboBoxPeriod->currentIndex();
        m_view->setPeriod(p.count);
        m_view->setTypePeriod(p.kind);
        m_view->setCustomPeriod(p.displayCount);
        m_view->setCustomTypePeriod(p.displayKind);
        return;
    }
    // No entry carries this text (the separator or "нет"), so the last accepted choice is put
    // back.
    ComboBoxPeriod->setCurrentIndex(m_lastIndex);
}

void TFormArch::applyEditorDates()
{
    const double begin = editorValue(DateBegin);
    const double end = editorValue(DateEnd);
    // When both dates are unchanged to the second, the view is only refreshed. Otherwise both
    // dates are set between BeginUpdate and EndUpdate, so the two settings form one update.
    if (sameSecond(m_view->BeginDate(), begin) && sameSecond(m_view->EndDate(), end)) {
        m_view->Refresh();
    } else {
        m_view->BeginUpdate();
        m_view->setBeginDate(begin);
        m_view->setEndDate(end);
        m_view->EndUpdate();
    }
    // The period box is rebuilt from the view after every apply.
    FillPeriodBox();
}

void TFormArch::ReloadClick()
{
    applyEditorDates();
}

void TFormArch::ChangeDayClick(QToolButton *sender)
{
    // A missing sender or Tag 0 steps back one day; any other Tag steps forward. Example: 01.03
    // 00:00–23:59:59 becomes 02.03 00:00–23:59:59 on the forward button.
    const int step = sender && sender->property("Tag").toInt() != 0 ? 1 : -1;
    DateBegin->setDateTime(DateBegin->dateTime().addDays(step));
    DateEnd->setDateTime(DateEnd->dateTime().addDays(step));
    applyEditorDates();
}

void TFormArch::OptionsClick()
{
    // The editors' dates are pushed into the view first, so the settings dialog starts from the
    // range on screen. Only a result of 1 copies the view's possibly changed dates back and
    // reactivates the view.
    m_view->setBeginDate(editorValue(DateBegin));
    m_view->setEndDate(editorValue(DateEnd));
    if (m_view->User_EditConfigViewData2(true, false, false) == 1) {
        DateBegin->setDateTime(dateTimeToQDateTime(m_view->BeginDate()));
        DateEnd->setDateTime(dateTimeToQDateTime(m_view->EndDate()));
        m_view->setIsActive(true);
        FillPeriodBox();
    }
}

void TFormArch::PrintClick()
{
    bool openAfter = false;
    m_view->User_Export(openAfter);
}

void TFormArch::ShowCustomBgColorsClick()
{
    m_view->setShowCustomBgColors(sbShowCustomBgColors->isChecked());
    // The one-pixel widening puts the view through a resize after the colouring changes.
    m_view->resize(m_view->width() + 1, m_view->height());
}

void TFormArch::IsRecorderModeClick()
{
    m_view->setRecorderMode(sbIsRecorderMode->isChecked());
}

void TFormArch::FRExportClick()
{
    m_view->ExportToXLS(QString(), false, true, true, true, false, true);
}

void TFormArch::FormClose()
{
    // Every data kind is switched off, so the next ShowArchive starts from nothing and turns on
    // only the kinds it needs.
    m_view->setIsShowEvents(false);
    m_view->setIsShowNoPeriodicAnalogs(false);
    m_view->setIsShowNoPeriodicCounters(false);
    m_view->setIsShowPeriodicAnalogs(false);
    m_view->setIsShowPeriodicCounters(false);
    m_view->setIsShowLogBookOG(false);
    // setChecked does not emit clicked, so IsRecorderModeClick does not run. Recorder mode is
    // therefore left here directly; when it is not on, the view reloads with all kinds off.
    sbIsRecorderMode->setChecked(false);
    if (m_view->RecorderMode())
        m_view->setRecorderMode(false);
    else
        m_view->Reload();
}
