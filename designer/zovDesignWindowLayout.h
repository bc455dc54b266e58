#pragma once
// Where the binding editor's window stands and how its panes are shared, kept per user: the
// window on its screen with its frame, the widths of the panes in full and simplified mode,
// and the designed window it stays above.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>

class QCheckBox;
class QSplitter;
class QWidget;

class TzovDesignWindowLayout : public QObject {
public:
    struct Widgets {
        QWidget *window = nullptr;
        QSplitter *spMain = nullptr;
        QSplitter *Panel1 = nullptr;
        QWidget *pRules = nullptr;
        QWidget *pRulesG = nullptr;
        QCheckBox *cbEasyMode = nullptr;
    };

    // Watches the window's showing and hiding; aDesigned gives the designed window, which the
    // shown window stays above; aHidden runs after the window was hidden.
    TzovDesignWindowLayout(const Widgets &aWidgets, std::function<QWidget *()> aDesigned,
                           std::function<void()> aHidden);

    // The per-user settings key that keeps the layout.
    static QString settingsKey();
    void save() const;
    void restore();
    // Kept above aDesigned's window without belonging to it: the editor outlives it.
    void stayAbove(QWidget *aDesigned);
    // The simplified mode was switched by the user: the window gives up the right pane (its
    // width kept for full mode) or gets it back. aSizes are the panes' widths before.
    void simplifiedSwitched(bool aSimplified, bool aRightShown, const QList<int> &aSizes);

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    // The window frame's widths; none while neither this window nor the host was shown.
    QMargins frameMargins() const;
    // g (the client area) moved and cut down to fit the work area of its screen, frame
    // included; placeOnScreen gives the window that geometry.
    QRect fittedToScreen(QRect g) const;
    void placeOnScreen(const QRect &aGeometry);

    Widgets w;
    std::function<QWidget *()> m_designed;
    std::function<void()> m_hidden;
    // The width full mode comes back to when the box is unticked: the stored width when the
    // layout was stored in full mode, else the width full mode last had; 0 for none yet.
    int m_fullWidth = 0;
    // The right pane's width as full mode last showed it (or as stored); 0 for none yet. A
    // hidden pane has no width of its own, so the simplified mode stores and restores this one.
    int m_rulesGWidth = 0;
};
