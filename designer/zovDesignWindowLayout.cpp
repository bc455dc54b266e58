#include "designer/zovDesignWindowLayout.h"

#include "platform/classlib/SettingsStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QSplitter>
#include <QWidget>
#include <QWindow>

Q_LOGGING_CATEGORY(lcDesignLayout, "ulv.designer.editor", QtWarningMsg)

namespace {

// The right pane's width when none is known: the simplified window grows by it.
constexpr int kDefaultRulesGWidth = 400;
// The left panes' and the right pane's widths on the form.
constexpr int kDefaultPanel1Width = 486;
constexpr int kFormRulesGWidth = 549;

} // namespace

TzovDesignWindowLayout::TzovDesignWindowLayout(const Widgets &aWidgets, std::function<QWidget *()> aDesigned,
                                               std::function<void()> aHidden)
    : QObject(aWidgets.window), w(aWidgets), m_designed(std::move(aDesigned)), m_hidden(std::move(aHidden))
{
    w.window->installEventFilter(this);
}

bool TzovDesignWindowLayout::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (aWatched != w.window)
        return false;
    if (aEvent->type() == QEvent::Show) {
        // Now that the frame is known: the whole window on the screen.
        QWidget *window = w.window;
        if (!window->isMaximized() && !window->isFullScreen())
            placeOnScreen(window->geometry());
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (!screens.isEmpty()) {
            const QRect area = screens.first()->geometry();
            if (window->x() < area.left() || window->x() > area.right() || window->y() < area.top() ||
                window->y() > area.bottom())
                window->move(area.left() + (area.width() - window->width()) / 2,
                             area.top() + (area.height() - window->height()) / 2);
        }
        stayAbove(m_designed());
    } else if (aEvent->type() == QEvent::Hide) {
        m_hidden();
    }
    return false;
}

QString TzovDesignWindowLayout::settingsKey()
{
    return QStringLiteral("Software\\ZOV\\Components\\Fennik3");
}

void TzovDesignWindowLayout::save() const
{
    classlib::SettingsStore store = classlib::SettingsStore::user();
    const QString key = settingsKey();
    QWidget *window = w.window;
    const QRect g = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    // The frame's corner, as the window was last placed (a hidden window keeps it).
    const QPoint corner = g.topLeft() - (window->geometry().topLeft() - window->frameGeometry().topLeft());
    const QList<int> main = w.spMain->sizes();
    const QList<int> left = w.Panel1->sizes();
    const auto value = [&key](const char *name, int v) {
        return classlib::SettingsStore::Change{key, QLatin1String(name), QString::number(v)};
    };
    QList<classlib::SettingsStore::Change> changes{value("cbEasyMode_Checked", w.cbEasyMode->isChecked() ? 1 : 0),
                                                   value("Left", corner.x()),
                                                   value("Top", corner.y()),
                                                   value("Width", g.width()),
                                                   value("Height", g.height()),
                                                   value("WindowState", window->isMaximized() ? 2 : 0),
                                                   value("Panel1_Width", main.value(0)),
                                                   value("pListComponents_Width", left.value(0)),
                                                   value("pRules_Height", w.pRules->height())};
    // A hidden pane (the simplified mode) measures 0: the width full mode last gave it is
    // stored instead, and none while that is not known, so no pane comes back collapsed.
    const int rulesG = w.pRulesG->isHidden() ? m_rulesGWidth : main.value(1);
    if (rulesG >= w.pRulesG->minimumWidth())
        changes.append(value("pRulesG_Width", rulesG));
    // One rewrite of the file for the whole layout.
    QString error;
    if (!store.apply(changes, &error))
        qCWarning(lcDesignLayout) << "the binding editor's layout could not be stored:" << error;
}

void TzovDesignWindowLayout::restore()
{
    const classlib::SettingsStore store = classlib::SettingsStore::user();
    const QString key = settingsKey();
    if (!store.contains(key, QStringLiteral("Width")))
        return;
    QWidget *window = w.window;
    const bool simplified = store.readInt(key, QStringLiteral("cbEasyMode_Checked"), 1) != 0;
    w.cbEasyMode->setChecked(simplified);
    int width = store.readInt(key, QStringLiteral("Width"), window->width());
    const int h = store.readInt(key, QStringLiteral("Height"), window->height());
    const int panel1 = store.readInt(key, QStringLiteral("Panel1_Width"), 0);
    // A pane stored collapsed (0, as a simplified window once stored it) is not restored.
    const int storedRulesG = store.readInt(key, QStringLiteral("pRulesG_Width"), 0);
    const int rulesG = storedRulesG >= w.pRulesG->minimumWidth() ? storedRulesG : 0;
    if (rulesG > 0)
        m_rulesGWidth = rulesG;
    // The width is the window's in the mode it was stored in; the editor starts simplified,
    // so a full-mode width is what unticking the box comes back to.
    if (!simplified && width > 100) {
        m_fullWidth = width;
        width =
            qMax(window->minimumWidth(), width - (rulesG > 0 ? rulesG : kDefaultRulesGWidth) - w.spMain->handleWidth());
    }
    // Left and Top are the frame's.
    const QMargins frame = frameMargins();
    QRect g(QPoint(store.readInt(key, QStringLiteral("Left"), window->x()) + frame.left(),
                   store.readInt(key, QStringLiteral("Top"), window->y()) + frame.top()),
            window->size());
    if (width > 100 && h > 100)
        g.setSize(QSize(width, h));
    placeOnScreen(g);
    if (panel1 > 0)
        w.spMain->setSizes({panel1, rulesG > 0 ? rulesG : kDefaultRulesGWidth});
    const int list = store.readInt(key, QStringLiteral("pListComponents_Width"), 0);
    if (list > 0 && panel1 > list)
        w.Panel1->setSizes({list, panel1 - list});
    if (store.readInt(key, QStringLiteral("WindowState"), 0) == 2)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void TzovDesignWindowLayout::stayAbove(QWidget *aDesigned)
{
    if (!aDesigned)
        return;
    QWidget *top = aDesigned->window();
    if (!top->windowHandle() || !w.window->isWindow())
        return;
    // The native window the show made, given its transient parent. Never through winId():
    // that marks the window native, and Qt then makes every sibling of it native too, the
    // host window's docks and pages included, whose mouse then goes to windows of their own.
    if (QWindow *own = w.window->windowHandle())
        own->setTransientParent(top->windowHandle());
}

void TzovDesignWindowLayout::simplifiedSwitched(bool aSimplified, bool aRightShown, const QList<int> &aSizes)
{
    QWidget *window = w.window;
    QSplitter *spMain = w.spMain;
    if (aSimplified && aRightShown) {
        // The window gives up the right pane; its width is kept for full mode.
        m_fullWidth = window->width();
        if (aSizes.value(1) >= w.pRulesG->minimumWidth())
            m_rulesGWidth = aSizes.value(1);
        placeOnScreen(
            QRect(window->geometry().topLeft(),
                  QSize(qMax(window->minimumWidth(), window->width() - aSizes.value(1) - spMain->handleWidth()),
                        window->height())));
    } else if (!aSimplified && !aRightShown) {
        // Full mode widens the simplified window by the right pane (400 when its width is not
        // known), never a window that is wide already; the pane gets its width back whole.
        // Without a known pane the panes share the widened window as the form shares its own.
        const int before = window->width();
        const bool known = m_rulesGWidth > 0;
        const int wantLeft = known ? before
                                   : int(qint64(before + kDefaultRulesGWidth) * kDefaultPanel1Width /
                                         (kDefaultPanel1Width + kFormRulesGWidth));
        const int pane = known ? m_rulesGWidth : before + kDefaultRulesGWidth - wantLeft;
        const int width = m_fullWidth > before ? m_fullWidth : wantLeft + pane + spMain->handleWidth();
        placeOnScreen(QRect(window->geometry().topLeft(), QSize(width, window->height())));
        // The splitter spans the window (the layout has no margins). It counts the right
        // pane's handle, shown again with the pane, only once told. A window the screen did
        // not let grow so far shares what it got between the panes.
        spMain->refresh();
        const int handle = spMain->handleWidth();
        const int got = window->width();
        const int left = got >= wantLeft + pane + handle
                             ? got - pane - handle
                             : int(qint64(wantLeft) * qMax(0, got - handle) / qMax(1, wantLeft + pane));
        spMain->setSizes({left, qMax(0, got - handle - left)});
    }
}

QMargins TzovDesignWindowLayout::frameMargins() const
{
    // Known once the window was shown; before that the host's main window's frame stands
    // for it.
    const QWidget *framed = w.window;
    if (!framed->isVisible()) {
        const QWidget *host = framed->parentWidget() ? framed->parentWidget()->window() : nullptr;
        framed = host && host->isVisible() ? host : nullptr;
    }
    if (!framed)
        return {};
    const QRect outer = framed->frameGeometry(), inner = framed->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QRect TzovDesignWindowLayout::fittedToScreen(QRect g) const
{
    QScreen *screen = QGuiApplication::screenAt(g.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return g;
    const QRect area = screen->availableGeometry().marginsRemoved(frameMargins());
    g.setSize(g.size().boundedTo(area.size()).expandedTo(w.window->minimumSize()));
    g.moveLeft(qBound(area.left(), g.left(), qMax(area.left(), area.right() + 1 - g.width())));
    g.moveTop(qBound(area.top(), g.top(), qMax(area.top(), area.bottom() + 1 - g.height())));
    return g;
}

void TzovDesignWindowLayout::placeOnScreen(const QRect &aGeometry)
{
    QWidget *window = w.window;
    const QRect g = fittedToScreen(aGeometry);
    if (g.size() != window->size())
        window->resize(g.size());
    // Placed by its frame, as the window manager places it and the layout stores it.
    if (g.topLeft() != window->geometry().topLeft())
        window->move(g.topLeft() - QPoint(frameMargins().left(), frameMargins().top()));
}
