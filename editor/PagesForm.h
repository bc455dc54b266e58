#pragma once
// TFormPages: the editor's central area, one tab per project window. Each tab holds a white
// scroll box with the window parented into it, so windows are edited at their real size.
// Tabs are found through the window they hold, never by caption.

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QTabWidget;
class QToolButton;
class QMenu;
class QAction;
class TFormSvg;
class TFormConfig;

class TFormPages : public QWidget {
    Q_OBJECT
public:
    explicit TFormPages(TFormConfig *config);

    // A new active tab captioned with the window's name; its content widget, into which
    // the window is parented.
    QWidget *AddTab(TFormSvg *window);
    // Frees the tab with everything on it, the window included; false when there is none.
    bool RemoveTab(TFormSvg *window);
    bool ShowTab(TFormSvg *window);
    bool ActivateTab(TFormSvg *window);
    bool RenameTab(TFormSvg *window, const QString &name);
    bool hasTab(TFormSvg *window) const;
    QString ActiveTabCaption() const;
    TFormSvg *activeWindow() const;
    void SetPagesEnabled(bool open);
    int VisibleTabCount() const;
    // "Закрыть вкладку": hides the active tab and moves it to the end.
    void hideActiveTab();
    // The captions of the tabs in order, hidden ones included (for tests and the bench).
    QStringList tabCaptions() const;
    bool isTabVisible(TFormSvg *window) const;

    QTabWidget *pageControl() const { return m_tabs; }
    QToolButton *closeButton() const { return m_close; }
    QAction *actionHide() const { return m_actionHide; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int indexOf(TFormSvg *window) const;
    void updateCloseButton();
    void tabChanged(int index);
    void fitContent(TFormSvg *window);

    TFormConfig *m_config;
    QTabWidget *m_tabs;
    QToolButton *m_close;
    QMenu *m_popup;
    QAction *m_actionHide;
    bool m_open = false;
    // Set while the editor itself changes the active tab: only the user's change selects.
    bool m_quiet = false;
    // Tab page -> its window.
    QHash<QWidget *, QPointer<TFormSvg>> m_windowOfPage;
};
