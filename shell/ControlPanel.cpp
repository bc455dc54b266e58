/*
 * Builds and drives the control strip along the top of the Work-mode form: navigation between
 * schemes, the clock, the server status line, the journal and tool buttons, and three panels that
 * drop down over the schemes (the scheme list, the tools and a calendar). The free functions
 * (scheme order, navigation state, captions, print names) hold the rules and take their input as
 * arguments; TControl_Frame calls them with the windows of the WorkModeHost and the current window
 * of its parent TFormControl. PlaceDropDownPanels must run after the frame has a parent, because
 * it moves the drop-down panels onto that parent. Services and hooks come from services(), and a
 * missing one turns the matching button into a no-op.
 */
#include "ControlPanel.h"

#include "AboutWindow.h"
#include "ControlForm.h"
#include "NeighbourServices.h"

#include "components/basic/zovDateTimePanel.h"
#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

using namespace classlib;

// ---------------------------------------------------------------------------------------
// Seams

namespace {

// The print dialog, then the picture scaled into the printer's page.
class DialogWindowPrinter final : public WindowPrinter {
public:
    // Used whenever no WindowPrinter is registered as a service; nothing is printed if the dialog
    // is cancelled.
    void print(const QImage &image, const QString &title) override
    {
        QPrinter printer(QPrinter::HighResolution);
        // The dialog makes the default file name of "print to file" from the document name.
        printer.setDocName(printDocumentName(title));
        QPrintDialog dialog(&printer);
        if (classlib::execDialog(dialog) != QDialog::Accepted)
            return;
        QPainter painter(&printer);
        // The picture is scaled to fit the page and keeps its aspect ratio, at the page's top-left
        // corner. For example, a 1600x900 picture on a 4800x6800 page gets a 4800x2700 viewport,
        // and the window set to the image rect maps image pixels onto it.
        const QRect page = painter.viewport();
        QSize size = image.size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        painter.setViewport(page.x(), page.y(), size.width(), size.height());
        painter.setWindow(image.rect());
        painter.drawImage(0, 0, image);
    }
};

} // namespace

// Turns a window caption into the document name that the print dialog offers as a file name. An
// empty or fully stripped caption falls back to "Мнемосхема".
QString printDocumentName(const QString &caption)
{
    // A caption is free text ("ПС 110/10 кВ"): as a file name a "/" would make a folder of
    // its start, control characters and a leading dot have no business there, and the file
    // system takes at most 255 bytes with the ".pdf" that follows.
    QString name;
    // For example, "ПС 110/10 кВ" becomes "ПС 110_10 кВ".
    for (const QChar c : caption)
        name += c == QLatin1Char('/') || c.category() == QChar::Other_Control ? QLatin1Char('_') : c;
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    constexpr int kMaxBytes = 200;
    // Characters are cut from the end until the UTF-8 form fits; Cyrillic takes two bytes a
    // letter, so about 100 of them remain. When the last unit is the low half of a surrogate pair,
    // both halves go, so a pair is never split.
    while (name.toUtf8().size() > kMaxBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Мнемосхема");
    // The dialog takes what follows the last dot for an extension and drops it ("ПС-2.1"
    // would be saved as "ПС-2.pdf"): the extension it expects is given.
    static const QRegularExpression extension(QStringLiteral("^.*\\.\\S+$"));
    // The pattern matches only a dot followed by non-space characters up to the end: "ПС-2.1"
    // becomes "ПС-2.1.pdf", while a name without a dot, or one whose last dot is followed by a
    // space, stays as it is.
    if (extension.match(name).hasMatch())
        name += QStringLiteral(".pdf");
    return name;
}

// Null when no users service is registered; every caller checks for that.
WorkstationUsers *workstationUsers()
{
    return services().get<WorkstationUsers>();
}

WindowPrinter &windowPrinter()
{
    static DialogWindowPrinter dialogPrinter;
    // A registered printer takes precedence over the built-in dialog printer, which lives for the
    // whole program.
    WindowPrinter *printer = services().get<WindowPrinter>();
    return printer ? *printer : dialogPrinter;
}

// With no users service this returns false and shows no dialog. Otherwise the logon dialog is
// shown only to a user who is not logged on, and the result is the state after that dialog closes.
bool EnsureUserLoggedOn()
{
    WorkstationUsers *users = workstationUsers();
    if (!users)
        return false;
    if (!users->Logged())
        users->LogonDlg();
    return users->Logged();
}

QString workstationCaption(const WorkstationUsers *users, const QString &windowCaption)
{
    // For example: "ВЕСК [<category caption>]: <user>. <window caption>".
    if (users && users->Logged())
        return QStringLiteral("ВЕСК [") + users->CtgCaption() + QStringLiteral("]: ") + users->UserName() +
               QStringLiteral(". ") + windowCaption;
    return QStringLiteral("ВЕСК: Пользователь не зарегистрирован. ") + windowCaption;
}

// ---------------------------------------------------------------------------------------
// Navigation

QList<TFormSvg *> schemeSequence(const QList<TFormSvg *> &loaded)
{
    // Only main and ordinary mnemonic schemes take part in navigation; equipment windows are left
    // out. The host's load order is kept.
    QList<TFormSvg *> out;
    for (TFormSvg *w : loaded)
        if (w && (w->panelType() == TFormSvg::tpMain || w->panelType() == TFormSvg::tpMnemopnl))
            out << w;
    return out;
}

namespace {

// Matches by object name, not by pointer, so a window whose name equals a listed one still counts
// as found.
int indexByName(const QList<TFormSvg *> &sequence, const TFormSvg *window)
{
    if (!window)
        return -1;
    for (int i = 0; i < sequence.size(); ++i)
        if (sequence[i]->name() == window->name())
            return i;
    return -1;
}

} // namespace

NavigationButtons navigationButtonsFor(const QList<TFormSvg *> &sequence, const TFormSvg *window)
{
    NavigationButtons b;
    // Matches by pointer. A window not in the sequence returns the struct with its default values.
    const int i = sequence.indexOf(const_cast<TFormSvg *>(window));
    if (i < 0)
        return b;
    // For [A, B, C]: A enables only next, C enables only previous, B enables both.
    b.nextEnabled = i != sequence.size() - 1;
    b.prevEnabled = i != 0;
    return b;
}

TFormSvg *findNextScheme(const QList<TFormSvg *> &sequence, bool forward, const TFormSvg *current)
{
    QList<TFormSvg *> order = sequence;
    // Going backwards is handled as going forwards through the reversed list, so one lookup covers
    // both directions.
    if (!forward)
        std::reverse(order.begin(), order.end());
    const int i = indexByName(order, current);
    // Null at the end of the chosen direction or for an unknown window. For [A, B, C], forward
    // from C gives null, and backward from B gives A.
    if (i < 0 || i + 1 >= order.size())
        return nullptr;
    return order[i + 1];
}

// ---------------------------------------------------------------------------------------
// TControl_Frame

QToolButton *TControl_Frame::addButton(QWidget *parent, const QString &name, const QString &hint, int tag)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // The "Tag" property carries data for shared handlers: the navigation direction, the archive
    // kind, and the scheme-button kind.
    b->setProperty("Tag", tag);
    b->setFixedSize(40, 40);
    return b;
}

TControl_Frame::TControl_Frame(QObject *owner) : TFrame(owner)
{
    setName(QStringLiteral("Control_Frame"));
    // The frame stays hidden until the host applies the panel-visible setting.
    setVisibleProperty(false);
    setBounds(0, 0, 800, 45);

    auto panel = [this](QWidget *parent, const QString &name, TAlign align) {
        auto *p = new TPanel(this);
        p->setName(name);
        p->setParentControl(parent);
        p->setShowCaption(false);
        p->setAlign(align);
        return p;
    };
    Panel1 = panel(this, QStringLiteral("Panel1"), alTop);
    Panel1->setHeight(45);
    Panel4 = panel(Panel1, QStringLiteral("Panel4"), alLeft);
    Panel4->setWidth(130);
    // ButtonPrev has Tag 0 and ButtonNext has Tag 1, and both go to ButtonNextClick, which treats
    // a non-zero Tag as forward.
    ButtonPrev = addButton(Panel4, QStringLiteral("ButtonPrev"), QStringLiteral("Предыдущая мнемосхема"), 0);
    ReturnToMain = addButton(Panel4, QStringLiteral("ReturnToMain"), QStringLiteral("Вернуться на главную"), 1);
    ButtonNext = addButton(Panel4, QStringLiteral("ButtonNext"), QStringLiteral("Следующая мнемосхема"), 1);
    ButtonPrev->setArrowType(Qt::LeftArrow);
    ButtonNext->setArrowType(Qt::RightArrow);
    ReturnToMain->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    ButtonPrev->move(1, 1);
    ReturnToMain->move(43, 1);
    ButtonNext->move(85, 1);
    SpeedButton13 = addButton(Panel4, QStringLiteral("SpeedButton13"), QStringLiteral("Показать список мнемосхем"), 0);
    SpeedButton13->setFixedSize(126, 4);
    SpeedButton13->move(1, 41);

    zovDateTimePanel1 = new TzovDateTimePanel(this);
    zovDateTimePanel1->setName(QStringLiteral("zovDateTimePanel1"));
    zovDateTimePanel1->setParentControl(Panel1);
    zovDateTimePanel1->setBounds(135, 2, 180, 41);

    Panel3 = panel(Panel1, QStringLiteral("Panel3"), alRight);
    Panel3->setWidth(456);
    BtnArch = addButton(Panel3, QStringLiteral("BtnArch"), QStringLiteral("Журнал событий"), 0);
    BtnArchA = addButton(Panel3, QStringLiteral("BtnArchA"), QString(), 1);
    btnConfig = addButton(Panel3, QStringLiteral("btnConfig"), QStringLiteral("Инструменты"), 0);
    BtnUsers = addButton(Panel3, QStringLiteral("BtnUsers"), QStringLiteral("Пользователи"), 0);
    BtnFeeders = addButton(Panel3, QStringLiteral("BtnFeeders"), QStringLiteral("Список присоединений"), 0);
    BtnAlarms = addButton(Panel3, QStringLiteral("BtnAlarms"), QStringLiteral("Журнал тревог"), 0);
    BtnGeneralizedSignals =
        addButton(Panel3, QStringLiteral("BtnGeneralizedSignals"), QStringLiteral("Журнал сводных сигналов"), 0);
    // Panel5 is laid out inside Panel3 and then hidden below, and Panel3 is narrowed by its width.
    Panel5 = panel(Panel3, QStringLiteral("Panel5"), alNone);
    Panel5->setCaption(QStringLiteral("часы"));
    Panel5->setWidth(90);
    JvBmpAnimator1 = addButton(Panel3, QStringLiteral("JvBmpAnimator1"), QStringLiteral("О программе"), 0);
    BtnArch->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    BtnArchA->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    btnConfig->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    JvBmpAnimator1->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    BtnArch->move(1, 1);
    BtnArchA->move(43, 1);
    btnConfig->move(85, 1);
    BtnUsers->move(127, 1);
    BtnFeeders->move(169, 1);
    BtnAlarms->move(211, 1);
    BtnGeneralizedSignals->move(253, 1);
    BtnGeneralizedSignals->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    BtnFeeders->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BtnAlarms->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // The about button sits 42 px from Panel3's right edge: 456 - 42 = 414 at this point.
    JvBmpAnimator1->move(Panel3->width() - 42, 1);

    Panel2 = panel(this, QStringLiteral("Panel2"), alNone);
    Panel2->setVisibleProperty(false);
    Panel2->setWidth(kSchemeListWidth);
    BitBtn9 = addButton(Panel2, QStringLiteral("BitBtn9"), QStringLiteral("Скрыть список мнемосхем"), 0);
    BitBtn9->setArrowType(Qt::UpArrow);
    PanelEq = panel(Panel2, QStringLiteral("PanelEq"), alNone);
    PanelEq->setVisibleProperty(false);
    PanelEq->setHeight(4);

    OptionsPanel = panel(this, QStringLiteral("OptionsPanel"), alNone);
    OptionsPanel->setVisibleProperty(false);
    OptionsPanel->setBounds(0, 0, 160, 72);
    BtnPlacard = addButton(OptionsPanel, QStringLiteral("BtnPlacard"), QString(), 0);
    BtnPlacard->setText(QStringLiteral("Плакаты"));
    BtnPlacard->setFixedSize(156, 24);
    BtnPlacard->move(2, 2);
    SpeedButton2 = addButton(OptionsPanel, QStringLiteral("SpeedButton2"), QString(), 0);
    SpeedButton2->setText(QStringLiteral("Печать мнемосхемы"));
    SpeedButton2->setFixedSize(156, 24);
    SpeedButton2->move(2, 28);
    BitBtn1 = addButton(OptionsPanel, QStringLiteral("BitBtn1"), QStringLiteral("Скрыть настройки"), 0);
    BitBtn1->setArrowType(Qt::UpArrow);
    BitBtn1->setFixedSize(156, 16);
    BitBtn1->move(2, 54);

    mc = new QCalendarWidget(this);
    mc->setObjectName(QStringLiteral("mc"));
    mc->hide();

    // The constructor's own adjustments to the resource.
    Panel5->setVisibleProperty(false);
    // 456 - 90 = 366, so the about button moves to 366 - 42 = 324.
    Panel3->setWidth(Panel3->width() - Panel5->width());
    JvBmpAnimator1->move(Panel3->width() - 42, 1);
    BtnArchA->setToolTip(QStringLiteral("Журнал измерений"));

    // `on` is for handlers that take the clicked button, such as the shared navigation and archive
    // handlers; `onPlain` is for handlers that take no arguments. Each click runs through guarded.
    auto on = [this](QToolButton *b, auto handler) {
        connect(b, &QToolButton::clicked, this, [this, b, handler] { guarded([&] { (this->*handler)(b); }); });
    };
    auto onPlain = [this](QToolButton *b, void (TControl_Frame::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    on(ButtonPrev, &TControl_Frame::ButtonNextClick);
    on(ButtonNext, &TControl_Frame::ButtonNextClick);
    onPlain(ReturnToMain, &TControl_Frame::ReturnToMainClick);
    onPlain(SpeedButton13, &TControl_Frame::SpeedButton13Click);
    onPlain(BitBtn9, &TControl_Frame::BitBtn9Click);
    // The tools button and the hide button inside the tools share the same toggle.
    onPlain(btnConfig, &TControl_Frame::BitBtn1Click);
    onPlain(BitBtn1, &TControl_Frame::BitBtn1Click);
    onPlain(BtnUsers, &TControl_Frame::BtnUsersClick);
    on(BtnArch, &TControl_Frame::BtnArchClick);
    on(BtnArchA, &TControl_Frame::BtnArchClick);
    onPlain(BtnPlacard, &TControl_Frame::BtnPlacardClick);
    onPlain(BtnFeeders, &TControl_Frame::BtnFeedersClick);
    onPlain(BtnAlarms, &TControl_Frame::BtnAlarmsClick);
    onPlain(BtnGeneralizedSignals, &TControl_Frame::BtnGeneralizedSignalsClick);
    onPlain(SpeedButton2, &TControl_Frame::SpeedButton2Click);
    onPlain(JvBmpAnimator1, &TControl_Frame::JvBmpAnimator1Click);
    connect(zovDateTimePanel1, &TzovDateTimePanel::OnClick, this,
            [this] { guarded([this] { zovDateTimePanel1Click(); }); });
    // The logon icon is set from the current user state right away, before the first logon.
    UpdateUsersButton();

    ServerStatus = new QLabel(Panel1);
    ServerStatus->setObjectName(QStringLiteral("ServerStatus"));
    ServerStatus->setWordWrap(true);
    ServerStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A resize or move of Panel1 or Panel3 places the status label again; see eventFilter.
    Panel1->installEventFilter(this);
    Panel3->installEventFilter(this);
    // The tools drop down over the scheme: while they are shown, Esc or a click elsewhere
    // closes them, as a menu closes, and the scheme is drawn again under them.
    OptionsPanel->installEventFilter(this);
    ServerProblems &problems = classlib::services().state<ServerProblems>();
    connect(&problems, &ServerProblems::changed, this, [this] { ShowServerProblems(); });
    // The label is filled once here, so problems recorded before the frame existed are shown too.
    ShowServerProblems();
}

TControl_Frame::~TControl_Frame()
{
    // Both kinds of pointer are QPointer, which is null for an object already deleted, and
    // deleting null does nothing. The scheme buttons live on Panel2, which PlaceDropDownPanels
    // moves onto the form, so they would not go with the frame.
    delete AlarmJournal.data();
    for (const QPointer<QToolButton> &b : SchemeButtons)
        delete b.data();
}

void ServerProblems::setLines(const QStringList &aLines)
{
    // Setting the same lines again emits nothing, so listeners do not re-lay out the label for no
    // reason.
    if (aLines == m_lines)
        return;
    m_lines = aLines;
    Q_EMIT changed();
}

void TControl_Frame::ShowServerProblems()
{
    const QStringList &lines = classlib::services().state<ServerProblems>().lines();
    // The tooltip always holds the full text, whatever fitServerStatus manages to draw.
    m_serverProblems = lines.join(QLatin1Char('\n'));
    ServerStatus->setToolTip(m_serverProblems);
    ServerStatus->setVisible(!lines.isEmpty());
    placeServerStatus();
}

void TControl_Frame::placeServerStatus()
{
    // The label fills the gap between the clock and Panel3, with 8 px and 4 px margins; when
    // Panel3 is hidden it reaches to 4 px from the strip's end. A gap narrower than zero is given
    // width 0.
    const int left = zovDateTimePanel1->geometry().right() + 8;
    const int right = Panel3->isVisible() ? Panel3->x() - 4 : Panel1->width() - 4;
    ServerStatus->setGeometry(left, 1, qMax(0, right - left), Panel1->height() - 2);
    ServerStatus->raise();
    fitServerStatus();
}

void TControl_Frame::fitServerStatus()
{
    // A reason longer than the strip holds at the panel's size is drawn smaller, down to a size
    // still read from the operator's seat; past that, the part that fits ends in "…" and the
    // whole text stays in the tooltip (and the message log): a cut line would hide a reason.
    constexpr int kSmallest = 9;
    // %1 is the pixel size that the search below picks.
    const QString style = QStringLiteral("QLabel { color: #c00000; font-weight: bold; font-size: %1px; }");
    const QSize room = ServerStatus->size();
    if (m_serverProblems.isEmpty() || room.isEmpty()) {
        // Fitted again once the strip has its size.
        ServerStatus->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
        ServerStatus->setText(m_serverProblems);
        return;
    }
    QFont font = Panel1->QWidget::font();
    font.setBold(true);
    // The starting size is the panel's bold font size, or 9 px if that is smaller. Point-sized
    // fonts have no pixel size, so QFontInfo supplies it.
    const int largest = qMax(kSmallest, font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
    auto fits = [&](const QString &text, int px) {
        QFont f = font;
        f.setPixelSize(px);
        // A height of 1 << 20 leaves the wrapped height unbounded; the check then compares it with
        // the label's height.
        const QRect need = QFontMetrics(f).boundingRect(QRect(0, 0, qMax(1, room.width()), 1 << 20),
                                                        Qt::TextWordWrap | Qt::AlignLeft, text);
        return need.height() <= room.height() && need.width() <= room.width();
    };
    int px = largest;
    // The size goes down one pixel at a time and stops at the first size that fits, or at 9 px.
    while (px > kSmallest && !fits(m_serverProblems, px))
        --px;
    QString shown = m_serverProblems;
    if (!fits(shown, px)) {
        // The longest beginning that fits with the mark of the cut.
        const QString cut = QStringLiteral("…");
        // This binary search finds the longest prefix that, trimmed and followed by "…", still
        // fits. With 10 characters: mid 5 fits, so lo = 5; mid 8 fails, so hi = 7; mid 6 fits, so
        // lo = 6; mid 7 fails, so hi = 6. The result is 6 characters plus "…". When nothing fits,
        // lo stays 0 and only "…" is shown.
        qsizetype lo = 0, hi = m_serverProblems.size();
        while (lo < hi) {
            // Adding 1 rounds mid up, so that lo = mid always makes progress and the loop ends.
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fits(m_serverProblems.left(mid).trimmed() + cut, px))
                lo = mid;
            else
                hi = mid - 1;
        }
        shown = m_serverProblems.left(lo).trimmed() + cut;
    }
    ServerStatus->setStyleSheet(style.arg(px));
    ServerStatus->setText(shown);
}

bool TControl_Frame::eventFilter(QObject *watched, QEvent *event)
{
    // The strip's panels are aligned when the strip is resized: the label follows them.
    if ((watched == Panel1 || watched == Panel3) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeServerStatus();
    if (watched == OptionsPanel && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show) {
            // While the tools are shown, an application-wide filter passes every key press and
            // click in any widget through closesTools.
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
            // The area the tools covered is repainted on the widget beneath them, so no trace of
            // the panel is left on the scheme.
            if (QWidget *under = OptionsPanel->parentWidget())
                under->update(OptionsPanel->geometry());
        }
    }
    if (OptionsPanel && OptionsPanel->isVisible() && closesTools(watched, event)) {
        OptionsPanel->setVisibleProperty(false);
        // The click that closes them does nothing else, as with a menu.
        return true;
    }
    return TFrame::eventFilter(watched, event);
}

bool TControl_Frame::closesTools(QObject *watched, QEvent *event) const
{
    if (event->type() == QEvent::KeyPress)
        return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // A click in another top-level window, such as a message box, leaves the tools open.
    if (!w || w->window() != OptionsPanel->window())
        return false;
    // Within the tools, or on the button that shows and hides them, the click is theirs (also
    // when a widget there passes it on to its parents); in another window (a box) it is left
    // alone.
    const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    // The tools button is excluded as well. Otherwise its press would close the panel and its
    // click would then open it again.
    for (const QWidget *own : {static_cast<const QWidget *>(OptionsPanel), static_cast<const QWidget *>(btnConfig)})
        if (own->rect().contains(own->mapFromGlobal(at)))
            return false;
    return true;
}

TFormControl *TControl_Frame::controlForm() const
{
    // Null until the frame is placed on a TFormControl, for example in the editor; most handlers
    // then do nothing.
    return qobject_cast<TFormControl *>(parentWidget());
}

QList<TFormSvg *> TControl_Frame::hostWindows() const
{
    WorkModeHost *host = workModeHost();
    // With no Work-mode host the list is empty, so navigation and the scheme list find nothing.
    return host ? host->loadedWindows() : QList<TFormSvg *>();
}

void TControl_Frame::PlaceDropDownPanels()
{
    QWidget *p = parentWidget();
    if (!p)
        return;
    // The drop-down panels move from the frame onto the form, so they can open below the strip
    // over the schemes; they are placed at the frame's height.
    Panel2->setParentControl(p);
    Panel2->setBounds(0, height(), Panel2->width(), Panel2->height());
    mc->setParent(p);
    mc->hide();
    mc->move(mc->x(), height());
    mc->setSelectedDate(dateTimeToQDateTime(appClock().now()).date());
    OptionsPanel->setParentControl(p);
    // The tools line up under the tools button: btnConfig's x inside Panel3 (85) plus Panel3's
    // left edge.
    OptionsPanel->setBounds(btnConfig->x() + Panel3->left(), height(), OptionsPanel->width(), OptionsPanel->height());
}

void TControl_Frame::ShowAlarmSummaryAndSubscribe()
{
    const AlarmJournalProvider &journals = services().hooks<AlarmJournalProvider>();
    // The alarm journal is created once, through the provider hook, with the form as the argument.
    // Later calls reuse it and only bind its OPC name again.
    if (!AlarmJournal && journals.createJournal) {
        AlarmJournal = journals.createJournal(controlForm());
        frmAlarms = AlarmJournal;
    }
    if (!AlarmJournal)
        return;
    if (const auto &bind = services().hooks<OpcNameForCompHook>().setOpcNameForComp)
        bind(AlarmJournal, AlarmSummaryBranch);
    // This is set on every call, including calls for a journal that already exists.
    AlarmJournal->setProperty("UpdateOPCName", true);
}

void TControl_Frame::BtnFeedersClick()
{
    const AlarmJournalProvider &journals = services().hooks<AlarmJournalProvider>();
    // Without a provider hook, or when the hook returns null, the click does nothing.
    QWidget *list = journals.getFeedersForm ? journals.getFeedersForm(this) : nullptr;
    if (!list)
        return;
    list->show();
    list->raise();
}

void TControl_Frame::BtnAlarmsClick()
{
    ShowAlarmSummaryAndSubscribe();
    if (!AlarmJournal)
        return;
    AlarmJournal->show();
    AlarmJournal->raise();
}

void TControl_Frame::BtnGeneralizedSignalsClick()
{
    const AlarmJournalProvider &journals = services().hooks<AlarmJournalProvider>();
    // Handled like the feeders list, but the form is passed to the hook instead of the frame.
    QWidget *journal = journals.getGeneralizedSignals ? journals.getGeneralizedSignals(controlForm()) : nullptr;
    if (!journal)
        return;
    journal->show();
    journal->raise();
}

void TControl_Frame::UpdateUserCaption()
{
    TFormControl *form = controlForm();
    if (!form)
        return;
    // With no current window, only the user part of the caption is shown.
    const QString windowCaption = form->CurrentWindow ? form->CurrentWindow->caption() : QString();
    form->setCaption(workstationCaption(workstationUsers(), windowCaption));
}

void TControl_Frame::UpdateNavigationButtons(TFormSvg *window)
{
    const NavigationButtons b = navigationButtonsFor(schemeSequence(hostWindows()), window);
    ButtonNext->setEnabled(b.nextEnabled);
    ButtonPrev->setEnabled(b.prevEnabled);
}

void TControl_Frame::UpdateUsersButton()
{
    WorkstationUsers *users = workstationUsers();
    m_usersLoggedIn = users && users->Logged();
    BtnUsers->setIcon(style()->standardIcon(m_usersLoggedIn ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
}

void TControl_Frame::showWindow(TFormSvg *window)
{
    window->setVisibleProperty(true);
    window->show();
    window->raise();
}

void TControl_Frame::makeCurrent(TFormSvg *window)
{
    if (TFormControl *form = controlForm())
        form->CurrentWindow = window;
    UpdateUserCaption();
}

void TControl_Frame::ButtonNextClick(QToolButton *sender)
{
    TFormControl *form = controlForm();
    if (!form)
        return;
    const QList<TFormSvg *> windows = hostWindows();
    // Navigation starts only from a current window that the host still lists.
    if (!form->CurrentWindow || !windows.contains(form->CurrentWindow.data()))
        return;
    // Tag 1 (ButtonNext) steps forward and Tag 0 (ButtonPrev) steps back; a click without a sender
    // also steps back.
    const bool forward = sender && sender->property("Tag").toInt() != 0;
    TFormSvg *next = findNextScheme(schemeSequence(windows), forward, form->CurrentWindow);
    if (next) {
        UpdateNavigationButtons(next);
    } else {
        // At either end of the sequence, the first window that the host loaded is shown instead.
        next = windows.first();
        UpdateNavigationButtons(next);
    }
    showWindow(next);
    makeCurrent(next);
    PressSchemeButton(next->name());
}

void TControl_Frame::ReturnToMainClick()
{
    if (!controlForm())
        return;
    // Every window of the main type is shown in turn; with several of them, the last one in load
    // order ends up on top and current.
    for (TFormSvg *w : hostWindows())
        if (w->panelType() == TFormSvg::tpMain) {
            showWindow(w);
            UpdateNavigationButtons(w);
            makeCurrent(w);
            PressSchemeButton(w->name());
        }
}

void TControl_Frame::ShowSchemeByName(const QString &name, bool press)
{
    TFormSvg *window = nullptr;
    for (TFormSvg *w : hostWindows())
        if (w->name() == name) {
            window = w;
            break;
        }
    if (!window)
        return;
    // Scheme buttons hold the window name in their tooltip, so the button is found by that name. A
    // click on a list button passes false, because that button is already checked.
    if (press)
        for (const QPointer<QToolButton> &b : SchemeButtons)
            if (b && b->toolTip() == name) {
                b->setChecked(true);
                break;
            }
    showWindow(window);
    UpdateNavigationButtons(window);
    makeCurrent(window);
}

void TControl_Frame::PressSchemeButton(const QString &name)
{
    for (const QPointer<QToolButton> &b : SchemeButtons)
        if (b) {
            // One group: release first so that the exclusive group lets the others go.
            const bool autoExclusive = b->autoExclusive();
            // Qt does not let a checked auto-exclusive button be unchecked directly. Switching
            // exclusivity off allows each button to be set from the name, and the flag is then
            // restored.
            b->setAutoExclusive(false);
            b->setChecked(b->toolTip() == name);
            b->setAutoExclusive(autoExclusive);
        }
}

void TControl_Frame::RebuildMnemoSchemeList()
{
    // The list is built only while it is open, so the first SpeedButton13Click that opens it also
    // builds it. After that, the buttons are kept and only hidden equipment buttons are shown.
    if (!Panel2->isVisibleProperty())
        return;
    TFormControl *form = controlForm();
    const QList<TFormSvg *> windows = hostWindows();
    if (SchemeButtons.isEmpty()) {
        // Worked example with one main scheme, two mnemonic schemes and two equipment windows: the
        // height grows from 3 to 75 (24 for each shown button), and the equipment buttons are
        // placed at 83 and 107.
        Panel2->setHeight(3);
        fitSchemeListToCaptions(windows);
        int equipmentBefore = 0;
        // The passes put the main schemes first, then the mnemonic schemes, then equipment,
        // whatever the load order. The kind is kept in the button's Tag: 1 for main, 2 for
        // mnemonic, 3 for equipment.
        for (TFormSvg::TypesPanel pass : {TFormSvg::tpMain, TFormSvg::tpMnemopnl, TFormSvg::tpEquipment}) {
            for (TFormSvg *w : windows) {
                if (w->panelType() != pass)
                    continue;
                auto *b = new QToolButton(Panel2);
                b->setObjectName(QStringLiteral("Scheme_") + w->name());
                b->setCheckable(true);
                b->setAutoExclusive(true); // group index 1: one button down at a time
                b->setAutoRaise(true);
                b->setFixedSize(Panel2->width() - 6, 24);
                b->move(0, Panel2->height());
                b->setProperty("Tag", 2);
                b->setToolTip(w->name());
                b->setText(w->LoadedCaption);
                if (pass == TFormSvg::tpMain) {
                    QFont f = b->font();
                    f.setBold(true);
                    b->setFont(f);
                }
                // A caption wider than the list can grow is cut at its end, never at both.
                const int room = b->width() - kSchemeCaptionPadding;
                if (b->fontMetrics().horizontalAdvance(w->LoadedCaption) > room)
                    b->setText(b->fontMetrics().elidedText(w->LoadedCaption, Qt::ElideRight, room));
                connect(b, &QToolButton::clicked, this, [this, b] { guarded([&] { MnpnlChange(b); }); });
                if (pass == TFormSvg::tpMain || pass == TFormSvg::tpMnemopnl) {
                    Panel2->setHeight(Panel2->height() + 24);
                    PanelEq->setTop(Panel2->height() + 2);
                    b->show();
                }
                if (pass == TFormSvg::tpMain) {
                    b->setChecked(true);
                    b->setProperty("Tag", 1);
                }
                if (pass == TFormSvg::tpEquipment) {
                    b->move(0, Panel2->height() + 24 * equipmentBefore + 8);
                    b->hide();
                    b->setProperty("Tag", 3);
                    ++equipmentBefore;
                }
                SchemeButtons.append(b);
                // Checking the button of the current window unchecks the main scheme's button
                // through the exclusive group.
                if (form && form->CurrentWindow == w)
                    b->setChecked(true);
            }
        }
        // In the example, 75 + 19 = 94; the last 19 px hold the 16 px hide button.
        Panel2->setHeight(Panel2->height() + 19);
    }
    bool first = true;
    for (const QPointer<QToolButton> &b : SchemeButtons) {
        if (!b || b->property("Tag").toInt() != 3 || !b->isHidden())
            continue;
        if (first) {
            // In the example, 94 + 9 + 24 + 24 = 151, and the hide button moves to 151 - 17 = 134.
            Panel2->setHeight(Panel2->height() + 9);
            first = false;
        }
        b->show();
        PanelEq->setVisibleProperty(true);
        Panel2->setHeight(Panel2->height() + 24);
    }
    BitBtn9->setFixedSize(Panel2->width() - 6, 16);
    BitBtn9->move(0, Panel2->height() - 17);
}

void TControl_Frame::fitSchemeListToCaptions(const QList<TFormSvg *> &windows)
{
    // The list is as wide as its widest caption (the main scheme's in bold), within the
    // window it drops down in: a centred caption cut to the button would lose both its ends.
    QFont bold = QWidget::font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(QWidget::font()), boldMetrics(bold);
    int widest = 0;
    for (TFormSvg *w : windows) {
        const QFontMetrics &m = w->panelType() == TFormSvg::tpMain ? boldMetrics : plainMetrics;
        widest = std::max(widest, m.horizontalAdvance(w->LoadedCaption));
    }
    const QWidget *area = Panel2->parentWidget();
    // The upper limit is the width of the widget the list drops down in, but kSchemeListWidth when
    // that widget is narrower, or the frame's own width when the list has no parent yet.
    const int most = area && area->width() > kSchemeListWidth ? area->width() : std::max(kSchemeListWidth, width());
    // The list takes the widest caption plus padding and a 6 px margin, clamped so it is never
    // below kSchemeListWidth and never above that upper limit.
    Panel2->setWidth(
        std::clamp(widest + kSchemeCaptionPadding + 6, kSchemeListWidth, std::max(kSchemeListWidth, most)));
}

void TControl_Frame::SpeedButton13Click()
{
    Panel2->raise();
    // Both this button and BitBtn9 toggle the list and close the calendar, but only this one
    // rebuilds the list.
    Panel2->setVisibleProperty(!Panel2->isVisibleProperty());
    mc->hide();
    RebuildMnemoSchemeList();
}

void TControl_Frame::BitBtn9Click()
{
    Panel2->raise();
    Panel2->setVisibleProperty(!Panel2->isVisibleProperty());
    mc->hide();
}

void TControl_Frame::MnpnlChange(QToolButton *sender)
{
    if (sender)
        ShowSchemeByName(sender->toolTip(), false);
}

void TControl_Frame::BitBtn1Click()
{
    OptionsPanel->raise();
    OptionsPanel->setVisibleProperty(!OptionsPanel->isVisibleProperty());
    // The tools are realigned under the tools button each time, since Panel3 may have moved with
    // the strip.
    OptionsPanel->setLeft(btnConfig->x() + Panel3->left());
    mc->hide();
}

void TControl_Frame::zovDateTimePanel1Click()
{
    if (mc->isHidden() && mc->parentWidget()) {
        // The calendar is placed under the clock's left edge only when it is about to open, just
        // below the strip.
        const QPoint below = zovDateTimePanel1->mapTo(mc->parentWidget(), QPoint(0, 0));
        mc->move(below.x(), height());
    }
    mc->raise();
    mc->setVisible(mc->isHidden());
}

void TControl_Frame::BtnUsersClick()
{
    if (WorkstationUsers *users = workstationUsers())
        users->LogonDlg();
}

void TControl_Frame::BtnArchClick(QToolButton *sender)
{
    if (!controlForm())
        return;
    // The button's Tag (0 for BtnArch, 1 for BtnArchA) goes to ShowArchive as its third argument.
    ShowArchive(FormArch, QString(), sender ? sender->property("Tag").toInt() : 0, 0.0);
}

void TControl_Frame::BtnPlacardClick()
{
    // A command chosen from the tools closes them, as a menu does.
    OptionsPanel->setVisibleProperty(false);
    TFormControl *form = controlForm();
    if (!form || !form->CurrentWindow)
        return;
    // The button again leaves poster mode.
    const QList<TzovSvgPanel *> panels = form->CurrentWindow->findChildren<TzovSvgPanel *>();
    // Poster mode goes on for every panel of the current window unless one of them already has it,
    // in which case all of them turn it off.
    const bool on = std::none_of(panels.begin(), panels.end(), [](TzovSvgPanel *p) { return p->PostersMode(); });
    for (TzovSvgPanel *panel : panels)
        panel->ActivatePostersMode(on);
}

void TControl_Frame::SpeedButton2Click()
{
    OptionsPanel->setVisibleProperty(false);
    TFormControl *form = controlForm();
    if (!form)
        return;
    // Printing needs a logged-on user. The logon dialog is offered first, and only if it fails is
    // the warning shown.
    if (!EnsureUserLoggedOn()) {
        ui().showMessage(MessageKind::Warning, QStringLiteral("Пользователь не зарегистрирован."),
                         QStringLiteral("'Печать мнемосхем' без регистрации пользователя невозможна."));
        return;
    }
    TFormSvg *window = form->CurrentWindow;
    if (!window)
        return;
    // The window's own picture goes to the printer; no file is left behind.
    windowPrinter().print(window->grab().toImage(), window->caption());
}

void TControl_Frame::JvBmpAnimator1Click()
{
    // Modal to the workstation, without a nested loop; freed when it is closed.
    auto *about = new TFormAbout(controlForm());
    about->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box modally without blocking this handler. WA_DeleteOnClose frees the box
    // when it is closed.
    about->open();
}
