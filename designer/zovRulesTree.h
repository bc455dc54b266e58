#pragma once

#include <QTreeWidget>

class TzovOpcRule;

// The rule list: drags only a single top-level rule within itself, and only to a place among
// the top-level rules.
class TzovRulesTree : public QTreeWidget {
    Q_OBJECT

public:
    enum Role { RuleRole = Qt::UserRole + 1, KindRole };
    explicit TzovRulesTree(QWidget *aParent = nullptr);
    static TzovOpcRule *ruleOf(const QTreeWidgetItem *aItem);
    static int kindOf(const QTreeWidgetItem *aItem);
    // Whether a drag of the current selection may start or be dropped here.
    bool dragAcceptable() const;
    // Moves the top-level node at aFrom to aTo, as a drop does; false when not allowed.
    bool moveRootNode(int aFrom, int aTo);
    bool lastDragAccepted() const { return m_lastDragAccepted; }

Q_SIGNALS:
    void rootNodesMoved();

protected:
    void dragEnterEvent(QDragEnterEvent *aEvent) override;
    void dragMoveEvent(QDragMoveEvent *aEvent) override;
    void dropEvent(QDropEvent *aEvent) override;

private:
    bool m_lastDragAccepted = false;
};
