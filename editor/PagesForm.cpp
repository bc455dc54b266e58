/*
 * Keeps one tab per TFormSvg, and m_windowOfPage maps each tab page back to its window, so every
 * lookup goes through indexOf's scan. Closing a tab only hides it and moves it to the end;
 * RemoveTab is what deletes a page. m_quiet brackets each change the code makes itself, so that
 * only a change made by the user calls SelectWindowByName. The event filter serves right-clicks on
 * the tab bar and the windows' resizes and moves.
 */
#include "PagesForm.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"

#include "shell/ProjectWindow.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TFormPages::TFormPages(TFormConfig *config) : QWidget(config), m_config(config)
{
    setWindowTitle(QStringLiteral("Редактор"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setMinimumSize(100, 100);
    m_tabs->setDocumentMode(true);
    // Hidden until SetPagesEnabled(true); m_open starts false, so the close button stays hidden
    // too.
    m_tabs->hide();
    layout->addWidget(m_tabs);

    m_actionHide = new QAction(QStringLiteral("Закрыть вкладку"), this);
    connect(m_actionHide, &QAction::triggered, this, [this] { hideActiveTab(); });
    m_popup = new QMenu(this);
    m_popup->addAction(m_actionHide);

    m_close = new QToolButton(m_tabs);
    m_close->setText(QStringLiteral("×"));
    m_close->setFixedSize(22, 22);
    m_close->setToolTip(QStringLiteral("Закрыть вкладку"));
    m_close->setAutoRaise(true);
    m_tabs->setCornerWidget(m_close, Qt::TopRightCorner);
    connect(m_close, &QToolButton::clicked, this, [this] {
        hideActiveTab();
        m_tabs->setFocus();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { tabChanged(i); });
    m_tabs->tabBar()->installEventFilter(this);
    updateCloseButton();
}

// Returns -1 when no tab page maps to the window.
int TFormPages::indexOf(TFormSvg *window) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_windowOfPage.value(m_tabs->widget(i)) == window)
            return i;
    return -1;
}

QWidget *TFormPages::AddTab(TFormSvg *window)
{
    auto *box = new QScrollArea;
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, Qt::white);
    box->setPalette(pal);
    box->setBackgroundRole(QPalette::Window);
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    box->setWidget(content);
    // Not resizable: the content keeps the size fitContent gives it, so the view scrolls over a
    // larger window instead of shrinking it.
    box->setWidgetResizable(false);
    m_windowOfPage.insert(box, window);
    // Quiet while the tab is added and made current, so building it does not select the window.
    m_quiet = true;
    const int index = m_tabs->addTab(box, window->name());
    m_tabs->setCurrentIndex(index);
    m_quiet = false;
    // From here each resize or move of the window reaches eventFilter and refits the content.
    window->installEventFilter(this);
    updateCloseButton();
    return content;
}

void TFormPages::fitContent(TFormSvg *window)
{
    const int i = indexOf(window);
    if (i < 0)
        return;
    auto *box = static_cast<QScrollArea *>(m_tabs->widget(i));
    if (QWidget *content = box->widget())
        content->resize(window->geometry().right() + 1, window->geometry().bottom() + 1);
}

bool TFormPages::RemoveTab(TFormSvg *window)
{
    const int i = indexOf(window);
    if (i < 0)
        return false;
    QWidget *page = m_tabs->widget(i);
    m_windowOfPage.remove(page);
    m_quiet = true;
    m_tabs->removeTab(i);
    m_quiet = false;
    // Deleting the scroll area frees its content and the window parented into it.
    delete page;
    updateCloseButton();
    return true;
}

bool TFormPages::ShowTab(TFormSvg *window)
{
    const int i = indexOf(window);
    if (i < 0)
        return false;
    m_quiet = true;
    // Shows a hidden tab again and makes it current without selecting its window.
    m_tabs->setTabVisible(i, true);
    m_tabs->setCurrentIndex(i);
    m_quiet = false;
    updateCloseButton();
    return true;
}

bool TFormPages::ActivateTab(TFormSvg *window)
{
    const int i = indexOf(window);
    // Unlike ShowTab, a hidden tab is not made current here.
    if (i < 0 || !m_tabs->isTabVisible(i))
        return false;
    m_quiet = true;
    m_tabs->setCurrentIndex(i);
    m_quiet = false;
    return true;
}

bool TFormPages::RenameTab(TFormSvg *window, const QString &name)
{
    const int i = indexOf(window);
    if (i < 0)
        return false;
    m_tabs->setTabText(i, name);
    return true;
}

bool TFormPages::hasTab(TFormSvg *window) const
{
    return indexOf(window) >= 0;
}

bool TFormPages::isTabVisible(TFormSvg *window) const
{
    const int i = indexOf(window);
    return i >= 0 && m_tabs->isTabVisible(i);
}

QString TFormPages::ActiveTabCaption() const
{
    const int i = m_tabs->currentIndex();
    // Empty when no tab is current or the current one is hidden; updateCloseButton disables the
    // hide action on empty.
    return i >= 0 && m_tabs->isTabVisible(i) ? m_tabs->tabText(i) : QString();
}

TFormSvg *TFormPages::activeWindow() const
{
    const int i = m_tabs->currentIndex();
    if (i < 0 || !m_tabs->isTabVisible(i))
        return nullptr;
    return m_windowOfPage.value(m_tabs->widget(i));
}

QStringList TFormPages::tabCaptions() const
{
    QStringList out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << m_tabs->tabText(i);
    return out;
}

void TFormPages::SetPagesEnabled(bool open)
{
    m_open = open;
    m_tabs->setVisible(open);
    updateCloseButton();
}

int TFormPages::VisibleTabCount() const
{
    int n = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        n += m_tabs->isTabVisible(i) ? 1 : 0;
    return n;
}

void TFormPages::updateCloseButton()
{
    // The close button needs open pages and at least one visible tab.
    m_close->setVisible(m_open && VisibleTabCount() > 0);
    const QString caption = ActiveTabCaption();
    m_actionHide->setEnabled(!caption.isEmpty());
    m_actionHide->setText(QStringLiteral("Закрыть вкладку \"%1\"").arg(caption));
}

void TFormPages::hideActiveTab()
{
    const int i = m_tabs->currentIndex();
    if (i < 0 || !m_tabs->isTabVisible(i))
        return;
    m_quiet = true;
    // Moved to the last index, then hidden there, so hidden tabs gather at the end; the tab
    // QTabWidget makes current afterwards is passed to tabChanged outside the quiet span, so its
    // window is selected.
    m_tabs->tabBar()->moveTab(i, m_tabs->count() - 1);
    m_tabs->setTabVisible(m_tabs->count() - 1, false);
    m_quiet = false;
    updateCloseButton();
    tabChanged(m_tabs->currentIndex());
}

void TFormPages::tabChanged(int index)
{
    updateCloseButton();
    // The close button and menu text follow every switch, quiet ones included; only a user's
    // switch to a visible tab selects.
    if (m_quiet || index < 0 || !m_tabs->isTabVisible(index))
        return;
    if (TFormSvg *w = m_windowOfPage.value(m_tabs->widget(index)))
        m_config->commands()->SelectWindowByName(w->name());
}

bool TFormPages::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabs->tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const int i = m_tabs->tabBar()->tabAt(me->position().toPoint());
        // A right press on a tab makes it current, which is not quiet and so selects its window,
        // then opens the menu; returning true keeps the tab bar from handling the press.
        if (me->button() == Qt::RightButton && i >= 0) {
            m_tabs->setCurrentIndex(i);
            m_popup->popup(me->globalPosition().toPoint());
            return true;
        }
    } else if (auto *w = qobject_cast<TFormSvg *>(watched);
               w && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        fitContent(w);
    }
    return QWidget::eventFilter(watched, event);
}
