#include "WidgetUiServices.h"
#include "BoxesInFront.h"

#include "Clock.h"
#include "Log.h"
#include "Services.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QSpacerItem>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace classlib {

namespace {
Q_LOGGING_CATEGORY(lcUi, "ulv.classlib.ui", QtInfoMsg)

QMessageBox::StandardButtons toQt(Buttons b)
{
    switch (b) {
    case Buttons::Ok:
        return QMessageBox::Ok;
    case Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

Answer fromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Retry:
        return Answer::Retry;
    default:
        return Answer::Cancel;
    }
}

// A box that names no owner stands over the window the operator is in, else over the one he
// last worked in: centred on the screen it would open where another workstation's boxes do.
QWidget *ownerOr(QWidget *parent)
{
    if (parent)
        return parent;
    if (QWidget *owner = dialogOwner(nullptr))
        return owner;
    if (const auto &last = services().hooks<BoxPlacement>().lastWindow)
        if (QWidget *window = last(); window && window->isVisible() && !window->isMinimized())
            return window;
    return nullptr;
}

// The window whose frame a dialog's will be like: its owner's, else the one the operator last
// worked in.
const QWidget *framedOwner(const QWidget &dialog)
{
    if (dialog.parentWidget())
        return dialog.parentWidget()->window();
    if (const auto &last = services().hooks<BoxPlacement>().lastWindow)
        return last();
    return nullptr;
}

// A long text is cut to a head that fits a screen; the whole text scrolls in the box's
// details.
constexpr qsizetype kShownCharacters = 1200;
constexpr qsizetype kShownLines = 24;
constexpr qsizetype kUnbrokenRun = 100;

// The head of text a box shows, or text itself when it is short enough. Runs without blanks
// in a head (an item path, a hash) would not wrap: they are broken every kUnbrokenRun
// characters.
QString shownHead(const QString &text)
{
    qsizetype end = std::min(text.size(), kShownCharacters);
    qsizetype lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == QLatin1Char('\n') && ++lines == kShownLines) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    QString head;
    qsizetype run = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        run = c.isSpace() ? 0 : run + 1;
        if (run > kUnbrokenRun) {
            head += QLatin1Char('\n');
            run = 1;
        }
        head += c;
    }
    return head;
}

// Room the window manager's frame takes beside the caption: the window icon and the
// minimise, maximise and close buttons.
constexpr int kTitleBarButtonsWidth = 140;

// The width a frame needs to show the caption whole: the title bar's bold text, a little
// wider than the dialog's own font, and the frame's buttons; never wider than the screen.
int captionWidth(const QWidget &box, const QString &caption)
{
    if (caption.isEmpty())
        return 0;
    QFont title = box.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.1);
    const int wanted = QFontMetrics(title).horizontalAdvance(caption) + kTitleBarButtonsWidth;
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    return screen ? qMin(wanted, screen->availableGeometry().width()) : wanted;
}

bool boxesInFront()
{
    const BoxesInFront *inFront = services().findState<BoxesInFront>();
    return inFront && inFront->on;
}

// A box kept in front of other windows is the workstation's own, not one window's: the window
// manager is told it belongs to the program as a whole (a transient of its window group) rather
// than to the one window that opened it. A modal box of one window is raised together with that
// window, in that window's layer, so it would stay under another program's box kept in front,
// shown a moment before, while taking the keyboard. The opener is still its parent: the box is
// placed over it, and the keyboard goes back there when it closes.
class InFrontOfAll final : public QObject {
public:
    explicit InFrontOfAll(QWidget *box) : QObject(box), m_box(box) { setObjectName(QStringLiteral("ulvInFrontOfAll")); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the window is mapped: the window manager reads the owner once, when it frames it.
        if (watched == m_box && event->type() == QEvent::Show && !event->spontaneous())
            if (QWindow *window = m_box->windowHandle())
                window->setTransientParent(nullptr);
        return false;
    }

private:
    QWidget *m_box;
};

void keepInFront(QWidget &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!box.findChild<InFrontOfAll *>(QStringLiteral("ulvInFrontOfAll"), Qt::FindDirectChildrenOnly))
        box.installEventFilter(new InFrontOfAll(&box));
}

// A box takes no key pressed before the operator could see it: a double Enter, a held key (X
// repeats it into whatever takes the keyboard next, also after a synthetic key that failed half
// way) or a key meant for the box before would answer or close it unseen. For its first
// kKeyHoldMs on the screen, and again each time the keyboard comes back to it, it takes no key
// at all, and never an auto-repeated one or the release of a key pressed before it. Mouse clicks
// are not held: a click is aimed at what is seen.
class KeyHold final : public QObject {
public:
    explicit KeyHold(QWidget *box) : QObject(box), m_box(box), m_since(appClock().monotonicMs())
    {
        setObjectName(QStringLiteral("ulvKeyHold"));
        qApp->installEventFilter(this);
    }
    ~KeyHold() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    bool holding() const { return appClock().monotonicMs() - m_since < kKeyHoldMs; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // The hold counts from the showing, and again from the first mapping on the screen.
            if (watched == m_box && !event->spontaneous()) {
                m_since = appClock().monotonicMs();
                m_exposed = false;
                m_pressed.clear();
            }
            return false;
        case QEvent::Expose:
            if (!m_exposed && m_box->windowHandle() && watched == m_box->windowHandle() &&
                m_box->windowHandle()->isExposed()) {
                m_exposed = true;
                m_since = appClock().monotonicMs();
            }
            return false;
        case QEvent::WindowActivate:
            // And again each time the box takes the keyboard back: another window (another
            // workstation's, under a key held there) took the focus and its key now repeats here.
            if (watched == m_box) {
                m_since = appClock().monotonicMs();
                m_pressed.clear();
            }
            return false;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
        }
        auto *target = qobject_cast<QWidget *>(watched);
        if (!target || (target != m_box && !m_box->isAncestorOf(target)))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // X repeats a held key as a release and a press at one time stamp; Qt marks the pair as
        // repeated only when both are in its queue at once, often not on a loaded machine.
        const bool repeated =
            key->isAutoRepeat() || (event->type() != QEvent::KeyRelease && key->timestamp() != 0 &&
                                    m_lastRelease.key == key->key() && m_lastRelease.timestamp == key->timestamp());
        const bool held = repeated || holding();
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken by the box, so no shortcut acts on it; the press then comes here.
            if (held)
                event->accept();
            return held;
        case QEvent::KeyPress:
            if (held) {
                qCInfo(lcUi) << "a key pressed before the box could be read is not taken:" << m_box->windowTitle()
                             << Qt::Key(key->key()) << (repeated ? "repeated" : "early");
                return true;
            }
            m_pressed.insert(key->key());
            return false;
        default:
            m_lastRelease = {key->key(), key->timestamp()};
            // The release of a key the box did not take the press of.
            return !m_pressed.remove(key->key()) || repeated;
        }
    }

private:
    struct Release {
        int key = 0;
        quint64 timestamp = 0;
    };
    QWidget *m_box;
    qint64 m_since;
    bool m_exposed = false;
    QSet<int> m_pressed;
    Release m_lastRelease;
};

// Another workstation's box up where box opens (both centred on their schemes, which may lie
// one over the other) would be wholly hidden by it: box steps aside. Called before box is
// mapped; owner, framed already, gives the frame the window manager will put round it.
void stepAsideFromOtherBoxes(QWidget &box, const QWidget *owner)
{
    const auto &others = services().hooks<BoxPlacement>().othersBoxes;
    if (!others)
        return;
    const QList<QRect> frames = others();
    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    if (frames.isEmpty() || !screen)
        return;
    // Not framed yet: the frame is taken to be the owner's (a title bar and borders).
    QMargins frame(0, 0, 0, 0);
    if (owner && owner->isVisible())
        frame = QMargins(owner->geometry().left() - owner->frameGeometry().left(),
                         owner->geometry().top() - owner->frameGeometry().top(),
                         owner->frameGeometry().right() - owner->geometry().right(),
                         owner->frameGeometry().bottom() - owner->geometry().bottom());
    const QRect framed = box.geometry().marginsAdded(frame);
    const QPoint at = placeBesideOtherBoxes(framed, frames, screen->availableGeometry());
    if (at != framed.topLeft())
        box.move(box.pos() + (at - framed.topLeft()));
}

bool staysOnTopWindowShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return true;
    return false;
}
// A box over an owner that is not on the screen yet would be centred on where that window
// happens to be before the window manager places it (the screen's corner): it is centred on
// the screen instead, as a box without an owner is, and keeps its owner, so that it stays
// in front of that window and the keyboard goes back there.
class MessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // sizes the box and centres it on its owner
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (event->spontaneous() || testAttribute(Qt::WA_Moved))
            return;
        if (owner && !(owner->windowHandle() && owner->windowHandle()->isExposed())) {
            const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                const QRect area = screen->availableGeometry();
                QPoint p = area.center() - QPoint(width() / 2, height() / 2);
                p.setX(qBound(area.left(), p.x(), qMax(area.left(), area.right() - width())));
                p.setY(qBound(area.top(), p.y(), qMax(area.top(), area.bottom() - height())));
                move(p);
            }
        }
        stepAsideFromOtherBoxes(*this, owner);
        setAttribute(Qt::WA_Moved, false); // placed for this showing only, as Qt places a dialog
    }
};

// A dialog other than a box steps aside as a box does, once Qt has placed it for this showing
// (centred on its owner, or where it was left) and before it is mapped. Where Qt would centre
// it, it still does at the next showing.
class AsideFromOtherBoxes final : public QObject {
public:
    explicit AsideFromOtherBoxes(QWidget *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("ulvAsideFromOtherBoxes"));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog || event->type() != QEvent::Show || event->spontaneous() || m_placing)
            return false;
        // Qt places a dialog in its own handling of the showing: that first, then the step.
        m_placing = true;
        QCoreApplication::sendEvent(m_dialog, event);
        m_placing = false;
        const bool moved = m_dialog->testAttribute(Qt::WA_Moved);
        stepAsideFromOtherBoxes(*m_dialog, framedOwner(*m_dialog));
        m_dialog->setAttribute(Qt::WA_Moved, moved);
        return true;
    }

private:
    QWidget *m_dialog;
    bool m_placing = false;
};
} // namespace

QPoint placeBesideOtherBoxes(QRect frame, const QList<QRect> &others, const QRect &area)
{
    // A title bar and a little more: what shows of a box that another covers below it.
    constexpr int kStep = 48;
    for (qsizetype round = 0; round <= others.size(); ++round) {
        bool moved = false;
        for (const QRect &other : others) {
            const QRect titleBar(other.left(), other.top(), other.width(), kStep);
            if (!frame.intersects(titleBar))
                continue;
            // Below it, else, where the screen ends first, above its title bar.
            QRect below = frame;
            below.moveTopLeft(other.topLeft() + QPoint(kStep, kStep));
            QRect above = frame;
            above.moveBottomLeft(QPoint(other.left() - kStep, other.top() - 1));
            frame = below.bottom() <= area.bottom() || above.top() < area.top() ? below : above;
            moved = true;
        }
        if (!moved)
            break;
    }
    // Within the area; where the area is too small the top left shows (the title bar).
    frame.moveLeft(qMax(area.left(), qMin(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(qMax(area.top(), qMin(frame.top(), area.bottom() - frame.height() + 1)));
    return frame.topLeft();
}

void holdKeys(QWidget &box)
{
    if (!box.findChild<KeyHold *>(QStringLiteral("ulvKeyHold"), Qt::FindDirectChildrenOnly))
        new KeyHold(&box);
}

bool keysHeld(const QWidget &box)
{
    const auto *hold = box.findChild<KeyHold *>(QStringLiteral("ulvKeyHold"), Qt::FindDirectChildrenOnly);
    return hold && hold->holding();
}

void standAsBox(QDialog &dialog)
{
    if (boxesInFront())
        keepInFront(dialog);
    if (!dynamic_cast<MessageBox *>(&dialog) &&
        !dialog.findChild<AsideFromOtherBoxes *>(QStringLiteral("ulvAsideFromOtherBoxes"), Qt::FindDirectChildrenOnly))
        dialog.installEventFilter(new AsideFromOtherBoxes(&dialog));
}

QWidget *dialogOwner(QWidget *aFrom)
{
    if (aFrom)
        return aFrom->window();
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

namespace {
// The keyboard back to the window that opened a dialog that has closed. Another modal dialog
// still up keeps it; a hidden or minimised owner cannot take it.
void returnKeyboard(const QPointer<QWidget> &aOwner)
{
    if (!aOwner || !aOwner->isVisible() || aOwner->isMinimized())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == aOwner)
        aOwner->activateWindow();
}
} // namespace

namespace {
struct EndingOnSignal {
    bool active = false;
};
} // namespace

void setEndingOnSignal(bool ending)
{
    if (ending)
        services().state<EndingOnSignal>().active = true;
    else
        services().dropState<EndingOnSignal>();
}

bool endingOnSignal()
{
    const EndingOnSignal *ending = services().findState<EndingOnSignal>();
    return ending && ending->active;
}

int execDialog(QDialog &aDialog)
{
    if (endingOnSignal()) {
        qCInfo(lcUi) << "not opened, the program ends on a signal:" << aDialog.windowTitle();
        return QDialog::Rejected;
    }
    standAsBox(aDialog);
    const QPointer<QWidget> owner = aDialog.parentWidget() ? aDialog.parentWidget()->window() : nullptr;
    const int result = aDialog.exec();
    returnKeyboard(owner);
    return result;
}

namespace {
// Notes the client area's place while the dialog is on the screen (the window manager's
// placement, confirmed by its move) and puts it back there, with the attribute that keeps
// QDialog from centring it, before the next showing maps it.
class PlaceKeeper : public QObject {
public:
    explicit PlaceKeeper(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("ulvPlaceKeeper"));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
            if (m_dialog->windowHandle() && m_dialog->windowHandle()->isExposed())
                m_left = m_dialog->geometry();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_dialog->isVisible() && m_dialog->windowHandle() && m_dialog->windowHandle()->isExposed())
                m_left = m_dialog->geometry();
            break;
        case QEvent::Show:
            if (!event->spontaneous() && m_left.isValid()) {
                m_dialog->setGeometry(QRect(m_left.topLeft(), m_dialog->size()));
                m_dialog->setAttribute(Qt::WA_Moved, true);
                // Where it was left another workstation's box may be up now.
                stepAsideFromOtherBoxes(*m_dialog, framedOwner(*m_dialog));
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QDialog *m_dialog;
    QRect m_left;
};
} // namespace

void keepPlaceBetweenShowings(QDialog &aDialog)
{
    if (aDialog.findChild<PlaceKeeper *>(QStringLiteral("ulvPlaceKeeper"), Qt::FindDirectChildrenOnly))
        return;
    aDialog.installEventFilter(new PlaceKeeper(&aDialog));
}

namespace {
// From the first call of closeModalsThen until it runs its then.
struct ModalsClosing {
    bool active = false;
};
} // namespace

bool closingModalsAsCancelled()
{
    const ModalsClosing *closing = services().findState<ModalsClosing>();
    return closing && closing->active;
}

void closeModalsThen(std::function<void()> then, int baseLevel)
{
    services().state<ModalsClosing>().active = true;
    // A menu first: it may sit over a dialog.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    for (int guard = 0; guard < 32; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal->isVisible()) {
            qCWarning(lcUi) << "a modal window refuses to close:" << modal->metaObject()->className();
            break;
        }
    }
    // The loops closed above end when control returns to them; until then the program's
    // objects are still in their callers' hands.
    if (QThread::currentThread()->loopLevel() > baseLevel || QApplication::activePopupWidget() ||
        (QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible())) {
        QTimer::singleShot(
            0, qApp, [then = std::move(then), baseLevel]() mutable { closeModalsThen(std::move(then), baseLevel); });
        return;
    }
    services().state<ModalsClosing>().active = false;
    if (then)
        then();
}

std::unique_ptr<QMessageBox> makeMessageBox(MessageKind kind, const QString &caption, const QString &text,
                                            Buttons buttons, QWidget *parent)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Information:
        icon = QMessageBox::Information;
        break;
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageKind::Question:
        icon = QMessageBox::Question;
        break;
    case MessageKind::Plain:
        icon = QMessageBox::NoIcon;
        break;
    }
    std::unique_ptr<QMessageBox> box =
        std::make_unique<MessageBox>(icon, caption, text, toQt(buttons), ownerOr(parent));
    if (buttons == Buttons::YesNoDefaultNo)
        box->setDefaultButton(QMessageBox::No);
    // A text of many thousand characters would make a box taller than the screen, its buttons
    // out of reach: the box shows the head and the whole text scrolls in its details.
    if (const QString head = shownHead(text); head != text) {
        box->setText(head + QStringLiteral("\n\n… (полный текст — в подробностях)"));
        box->setDetailedText(text);
    }
    // The box sizes itself to its text and buttons, which can leave the frame too narrow for
    // the caption, and the window manager then elides it: a spacer row across the box keeps
    // the caption's width (the box fixes its size from its layout's minimum).
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        if (const int width = captionWidth(*box, caption); width > 0)
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                          grid->columnCount());
    }
    // A box under a stay-on-top window (the loading window) could be neither seen nor answered.
    if (staysOnTopWindowShown())
        keepInFront(*box);
    return box;
}

Answer WidgetUiServices::message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                                 QWidget *parent)
{
    if (endingOnSignal()) {
        // Kept where the operator's boxes are read afterwards.
        logMessage(kind == MessageKind::Error ? Severity::Error : Severity::Warning, QStringLiteral("ui"),
                   QStringLiteral("Не показано, программа завершается по сигналу: ") + caption + QStringLiteral(": ") +
                       text);
        return refusingAnswer(buttons);
    }
    const std::unique_ptr<QMessageBox> box = makeMessageBox(kind, caption, text, buttons, parent);
    if (boxesInFront())
        keepInFront(*box);
    holdKeys(*box);
    return fromQt(execDialog(*box));
}

void WidgetUiServices::showRefusal(const QString &caption, const QString &text, QWidget *parent)
{
    if (endingOnSignal()) {
        message(MessageKind::Warning, caption, text, Buttons::Ok, parent);
        return;
    }
    const std::unique_ptr<QMessageBox> box = makeMessageBox(MessageKind::Warning, caption, text, Buttons::Ok, parent);
    // Above the windows of the normal layer: another window activated or raised meanwhile (this
    // workstation's own, or another program's that takes the keyboard back when its dialog
    // closes) would otherwise cover the box, which the operator then never reads.
    keepInFront(*box);
    holdKeys(*box);
    execDialog(*box);
}

QString WidgetUiServices::openFileName(const QString &caption, const QString &folder, const QString &filter,
                                       QWidget *parent)
{
    if (endingOnSignal())
        return {};
    const QPointer<QWidget> owner = ownerOr(parent);
    QString chosen = QFileDialog::getOpenFileName(owner, caption, folder, filter);
    returnKeyboard(owner);
    return chosen;
}

QString WidgetUiServices::saveFileName(const QString &caption, const QString &folder, const QString &filter,
                                       QWidget *parent)
{
    if (endingOnSignal())
        return {};
    const QPointer<QWidget> owner = ownerOr(parent);
    QString chosen = QFileDialog::getSaveFileName(owner, caption, folder, filter);
    returnKeyboard(owner);
    return chosen;
}

QString WidgetUiServices::existingDirectory(const QString &caption, const QString &folder, QWidget *parent)
{
    if (endingOnSignal())
        return {};
    const QPointer<QWidget> owner = ownerOr(parent);
    QString chosen = QFileDialog::getExistingDirectory(owner, caption, folder);
    returnKeyboard(owner);
    return chosen;
}

std::unique_ptr<QInputDialog> makeTextInput(const QString &caption, const QString &label, const QString &text,
                                            QWidget *parent)
{
    auto dialog = std::make_unique<QInputDialog>(ownerOr(parent));
    dialog->setWindowTitle(caption);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    // Sized to its label and field alone, the frame is too narrow for a long caption (a
    // poster's kind) and the window manager elides it. The dialog fixes its size from its
    // layout, made on first asking: the field is widened instead.
    (void)dialog->minimumSizeHint();
    auto *edit = dialog->findChild<QLineEdit *>();
    if (const int width = captionWidth(*dialog, caption); edit && width > 0 && dialog->layout()) {
        const QMargins m = dialog->layout()->contentsMargins();
        edit->setMinimumWidth(width - m.left() - m.right());
    }
    return dialog;
}

QString WidgetUiServices::textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                                    QWidget *parent)
{
    // Watched, not owned alone: its owner may go while it is up, and takes it along.
    const QPointer<QInputDialog> dialog = makeTextInput(caption, label, text, parent).release();
    const bool accepted = execDialog(*dialog) == QDialog::Accepted && dialog;
    if (ok)
        *ok = accepted;
    const QString chosen = accepted ? dialog->textValue() : QString();
    delete dialog.data();
    return chosen;
}

} // namespace classlib
