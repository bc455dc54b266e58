#pragma once
// TFormStructure: the project as a tree. The application object and the windows are top
// nodes; under each window the components placed on it, nested as their controls are.
// Nodes hold their component by QPointer, so a component freed elsewhere leaves a node
// that points at nothing rather than at freed memory. Drops are accepted only where the
// component can go, so the tree and the windows never diverge.

#include "EditorIcons.h"

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

class QAction;
class QMenu;
class TFormConfig;

class StructureNode : public QTreeWidgetItem {
public:
    explicit StructureNode(QObject *object) : object(object) {}
    QPointer<QObject> object;
};

class StructureTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit StructureTree(TFormConfig *config, QWidget *parent);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TFormConfig *m_config;
};

class TFormStructure : public QWidget {
    Q_OBJECT
public:
    static const QString NodeMimeType;

    explicit TFormStructure(TFormConfig *config);

    StructureNode *AddNode(QObject *parent, QObject *component);
    StructureNode *FindNode(QObject *object) const;
    void SelectNode(QObject *object);
    void DeleteNode(QObject *object);
    void ClearTree();
    void RenameNode(QObject *object, const QString &text);
    void SetNodeBold(QObject *object, bool bold);
    QObject *SelectedNodeObject() const;
    // Whether a drag may drop on target: from the tree (the dragged object) or from the
    // palette (dragged nullptr).
    bool canDrop(QObject *dragged, bool fromTree, QObject *target) const;
    // The drop: moves the tree's dragged object, or creates the palette's component, into
    // target. The component placed, or nullptr.
    QObject *drop(QObject *dragged, bool fromTree, QObject *target);

    // Enabling and captions of the actions from the selection.
    void updateActions();

    StructureTree *TreeView1;
    EditorIcons images{16};
    QMenu *PopupMenu1;
    QMenu *typeMenu;
    QList<QAction *> typeItems;
    QAction *actionShow, *actionCut, *actionCopy, *actionPaste, *actionDuplicate, *actionDelete;
    bool Updating = false;
    QPointer<QObject> PasteParent;

private:
    void treeChanged();
    QIcon iconFor(QObject *component) const;
    TFormConfig *m_config;
};
