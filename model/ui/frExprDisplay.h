#pragma once
// TExprDisplay: one formula of a generalised signal over the station's signals. The formula
// shows as a row of labels (every signal a clickable, colour-marked label), a table lists one
// row per signal (time, name, state or value), and a result line says whether the formula
// holds. The frame keeps the signals' items subscribed on the default alias, answers the
// evaluator for its leaves, re-evaluates at most once a second when something changed, and
// marks the signals that decide the result.
//
// The table is the platform's table widget itself: the frame's rows are widget rows, so the
// frame needs nothing of the journals' control.

#include "model/ExprNodes.h"
#include "model/ExprParser.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"
#include "platform/treetable/Record.h"

#include <QBasicTimer>
#include <QPointer>
#include <QSet>

#include <map>
#include <memory>

class QCheckBox;
class QPushButton;
class TfrmExprSignalInfo;
class TzovOpcAlias;
class TzovOpcItemTag;
class TzovOpcServer;
namespace treetable {
class TableWidget;
}

// One signal of the expression: a table row.
class stNumsData : public treetable::Record {
public:
    QVariant cell(int column, int role) const override;
    // Column texts as the table shows them.
    QString columnText(int column) const;
    quint32 textColor() const; // TColor, or 0xFFFFFFFF for the table's default

    qint32 number = 0;
    QString name;
    QString text;
    QList<TLabel *> labels;
    classlib::Variant value;
    quint16 quality = 0;
    classlib::TDateTime time = 0;
    bool analog = false;
    bool repair = false;
    bool bad = true;
    bool highlight = false;
};

class TExprDisplay : public TFrame, public model::ExprHost {
    Q_OBJECT
public:
    enum MenuId { MenuRepair = 33, MenuService = 34, MenuEvents = 35, MenuSheet = 36, MenuInfo = 37 };

    Q_INVOKABLE explicit TExprDisplay(QObject *owner = nullptr);
    ~TExprDisplay() override;

    void SetDisplayMode(int type);
    void SetDefaultColumnWidths();
    void SetExpression(const QString &name, const QString &expression, int type);
    Q_INVOKABLE void SignalClick(QObject *sender);

    // Evaluation host.
    quint16 DiscreteSignalState(qint32 id) override;
    void AnalogSignalState(qint32 id, model::ExprResult &result) override;

    void ReloadOnConnect(TzovOpcServer *server);
    void ClearOnDisconnect(TzovOpcServer *server);
    void OnItemDataChange(TzovOpcItemTag *tag, const classlib::Variant &value, quint16 quality,
                          classlib::TDateTime time);
    // The once-a-second refresh (also run at once after SetExpression outside compact mode).
    void RefreshTick();
    // What a context menu acts on, fixed by signal number when it opens: a refresh while it
    // is open rebuilds the table's rows and clears its selection.
    struct MenuSubject {
        qint32 row = 0;          // the right-clicked signal; 0 outside the rows
        QList<qint32> selection; // the selected signals, in the table's order
    };
    MenuSubject subjectOf(treetable::Record *row) const;
    // Signals no longer in the table are not acted on; the operator is told which.
    void CustomMenuItemClick(const MenuSubject &subject, int menuId);
    void SetHideNorm(bool on);
    void btnShowExpressionClick();

    // What tests and the journals look at.
    treetable::TableWidget *table() const { return m_table; }
    TPanel *flowPanel() const { return m_flowPanel; }
    TPanel *splitterBar() const { return m_splitter; }
    TPanel *bottomPanel() const { return m_panelBottom; }
    TLabel *resultLabel() const { return m_lblResult; }
    QList<TLabel *> signalLabels() const;
    const std::map<qint32, std::unique_ptr<stNumsData>> &rows() const { return m_rows; }
    stNumsData *row(qint32 number) const;
    const QSet<qint32> &decisive() const { return m_decisive; }
    bool isBusy() const { return m_busy; }
    bool isCompact() const { return m_compact; }
    quint16 targetWord() const { return m_target; }
    int subscriptionCount() const { return int(m_itemRows.size()) + (m_blockTag ? 1 : 0); }
    bool splitterOpen() const { return m_splitterOpen; }
    TfrmExprSignalInfo *signalInfoWindow() const { return m_signalInfo; }

protected:
    void timerEvent(QTimerEvent *event) override;
    // Dragging and clicking the splitter bar.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Outside compact mode the name column takes up a change of the frame's width.
    void resizeEvent(QResizeEvent *event) override;

private:
    TzovOpcAlias *defaultAlias() const;
    bool aliasConnected() const;
    void initSignalTable();
    void applyDisplayType(const QString &name, int type);
    QSet<quint32> collectAnalogSignals(const QString &expression);
    QString buildEquipmentAlarmsExpression();
    void clearExpression(bool freeItemTags);
    stNumsData *ensureRow(qint32 number);
    void subscribe(const QString &item, quint16 requestedType, stNumsData *row);
    void updateLabelColours();
    bool evaluateExpression(model::stVar *node, quint16 target);
    void descend(model::stVar *node, quint16 target);
    void markLeaf(model::stVar *leaf);
    void setSplitterOpen(bool open);
    // Height of the bottom panel that shows the formula's rows at the frame's width, with the
    // result line.
    int formulaHeight(int width) const;
    // The open panel's height: as the operator left it, taller for the formula's rows, as far
    // as the table leaves room.
    int fittedOpenHeight(int width) const;
    void setResult(const QString &text, TColor colour, bool bold);
    // The signal's row while the table shows it, else nullptr.
    stNumsData *shownRow(qint32 number) const;
    void tellGone(int menuId, const QStringList &signals_);

    // Busy while the frame is built or rebuilt; every return of SetExpression clears it.
    struct BusyGuard {
        explicit BusyGuard(bool &flag) : m_flag(flag) { m_flag = true; }
        ~BusyGuard() { m_flag = false; }
        bool &m_flag;
    };

    TPanel *m_panelTop = nullptr;
    QCheckBox *m_hideNormBox = nullptr;
    QPushButton *m_btnShowExpression = nullptr;
    treetable::TableWidget *m_table = nullptr;
    TPanel *m_splitter = nullptr;
    TPanel *m_panelBottom = nullptr;
    TPanel *m_flowPanel = nullptr;
    TPanel *m_infoPanel = nullptr;
    TLabel *m_lblResult = nullptr;
    TLabel *m_hiddenLabel = nullptr;
    QPointer<TfrmExprSignalInfo> m_signalInfo;
    MenuSubject m_menuSubject;

    int m_type = 5;
    QString m_name;
    model::stDiscret m_discreteRoot;
    model::stAnalog m_analogRoot;
    bool m_analog = false;
    std::map<model::stVar *, TLabel *> m_labels;
    std::map<qint32, std::unique_ptr<stNumsData>> m_rows;
    std::map<TzovOpcItemTag *, stNumsData *> m_itemRows;
    std::unique_ptr<TzovOpcItemTag> m_blockTag;
    bool m_lockRemoved = false;
    QSet<qint32> m_changed;
    QSet<qint32> m_decisive;
    quint16 m_target = 1;
    bool m_busy = true;
    bool m_dirty = false;
    bool m_addRows = false;
    bool m_hideNorm = true;
    bool m_tableInitialised = false;
    bool m_compact = true;
    bool m_splitterOpen = false;
    int m_openHeight = 60; // of the bottom panel while the formula shows
    bool m_dragging = false;
    bool m_dragMoved = false;
    int m_dragStartY = 0;
    int m_dragStartHeight = 0;
    QBasicTimer m_timer;
};
