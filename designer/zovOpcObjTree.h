#pragma once
// The object tree behind the designer's component trees: a flat list of nodes, each pointing
// at its parent, read from one window of the host (its non-visual components, its controls,
// the elements of its SVG pictures and the objects of its schematic documents) or from all
// windows of the host's screen; and the item model that shows the list as a tree or flat.
//
// While the list shows a window it watches the window's panels under the observer id -1: a
// reloaded picture or document asks the binding editor to rebuild its tree, and a selection
// made in a picture or document goes to the handlers given at creation. Clearing the list
// (and destroying it) drops these observers again.

#include "components/basic/zovListTemplate.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"

#include "designer/zovParentLinkedModel.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class TzovOpcDesignLookup;

// One node.
class TzovOpcObjForm {
public:
    // Takes ownership of aSvgObj and aOrsanObj.
    TzovOpcObjForm(QObject *aObj, TzovOrsanObj *aOrsanObj, TzovSvgObj *aSvgObj, TzovOpcObjForm *aParentObjForm);
    ~TzovOpcObjForm();
    TzovOpcObjForm(const TzovOpcObjForm &) = delete;
    TzovOpcObjForm &operator=(const TzovOpcObjForm &) = delete;

    // The component; for an SVG element or schematic object node the panel that shows it.
    QObject *fObjPtr() const { return fObj.data(); }
    TzovSvgObj *SvgObj() const { return fSvgObj.get(); }
    TzovOrsanObj *OrsanObj() const { return fOrsanObj.get(); }
    TzovOpcObjForm *ParentObjForm() const { return fParentObjForm; }
    // The SVG element, else the schematic object, else the component.
    QObject *GetObj() const;

    bool fMarkDelete = true;

private:
    QPointer<QObject> fObj;
    std::unique_ptr<TzovSvgObj> fSvgObj;
    std::unique_ptr<TzovOrsanObj> fOrsanObj;
    TzovOpcObjForm *fParentObjForm;
};

// Owning, unsorted; a parent always comes before its children.
class TzovOpcListObjsForm : public TzovListTemplate<TzovOpcObjForm> {
public:
    TzovOpcListObjsForm(TzovOrsanSelectObjNotify aOrsanSelectObjNotify, TzovSvgSelectObjsNotify aSvgSelectObjsNotify);
    ~TzovOpcListObjsForm() override;

    // Unless isAdd the list is cleared first; a root node for the window, then its contents.
    void ReadVclForm(QWidget *aForm, bool isAdd);
    // Every window of the host's screen, wherever it is shown (designer::screenForms).
    void ReadVclForms();
    void ReadVclObjects(QWidget *aWinControl, TzovOpcObjForm *aParentObjForm);
    void ReadSvgObjects(TzovSvgPanel *aSvgPanel, TzovOpcObjForm *aParentObjForm, const TzovSvgNode *aNode);
    void ReadOrsanObjects(TzovOrsanPanel *aOrsanPanel, TzovOpcObjForm *aParentObjForm);
    // Prunes to the nodes bound or inheriting rules, and their ancestors.
    void RemoveWithoutLinkComp(const TzovOpcDesignLookup &aLookup);
    void HideInheritedSvgNodes();
    // Drops the change observers (id -1) of every panel, then frees the nodes.
    void Clear(bool aCheckNextParam = false, bool aDestroyItems = false) override;
    // Drops the selection observers (id -1) of every panel.
    static void RemoveSelectObservers();

private:
    void processOrsanObject(TzovOrsanPanel *aPanel, schematic::Object *aObject, TzovOpcObjForm *aParent);
    void removeMarked();

    TzovOrsanSelectObjNotify fOrsanSelectObjNotify;
    TzovSvgSelectObjsNotify fSvgSelectObjsNotify;
};

// The item model of a list: column 0 the node (hidden), 1 the name, 2 the class.
class TzovOpcListObjsFormDataSource : public TzovParentLinkedModel<TzovOpcObjForm> {
    Q_OBJECT

public:
    enum Column { ColNode = 0, ColName = 1, ColClass = 2, ColumnCount = 3 };

    TzovOpcListObjsFormDataSource(TzovOrsanSelectObjNotify aOrsanSelectObjNotify,
                                  TzovSvgSelectObjsNotify aSvgSelectObjsNotify, QObject *aParent = nullptr);
    ~TzovOpcListObjsFormDataSource() override;

    // The lookups of the editor that shows the tree (names relative to its application
    // object's project folder, the pruning of the simplified mode); may be null.
    void setLookup(const TzovOpcDesignLookup *aLookup) { m_lookup = aLookup; }
    // Rebuilds from one window; with isShowOnlyLinkComp pruned to bound objects.
    void SetForm(QWidget *aRulesForm, bool isShowOnlyLinkComp, bool isShowAsTree);
    // Rebuilds from the host's windows whose class is in filterForms, or all of them.
    void SetScreen(const QStringList &filterForms);
    // Called after every SetForm (the editor's list of unique names).
    std::function<void()> OnAfterSetForm;

    TzovOpcListObjsForm *ListObjsForm() const { return fListObjsForm.get(); }
    bool isShowAsTree() const { return m_isShowAsTree; }
    int GetRecordCount() const { return fListObjsForm->Count(); }
    TzovOpcObjForm *GetRecordHandle(int aRecordIndex) const { return fListObjsForm->Get(aRecordIndex); }
    TzovOpcObjForm *GetParentRecordHandle(TzovOpcObjForm *aRecord) const;
    // The cell: Null (invalid) for a nil record or an unknown column.
    QVariant GetValue(TzovOpcObjForm *aRecord, int aItem) const;

    // The node's object; null for an invalid index.
    static QObject *GetObjFromNode(const QModelIndex &aIndex);
    QModelIndex indexOfNode(const TzovOpcObjForm *aNode, int aColumn = ColName) const
    {
        return TzovParentLinkedModel::indexOfNode(aNode, aColumn);
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    TzovOpcObjForm *parentNode(const TzovOpcObjForm *aNode) const override;

private:
    QString projectPath() const;

    std::unique_ptr<TzovOpcListObjsForm> fListObjsForm;
    bool m_isShowAsTree = true;
    const TzovOpcDesignLookup *m_lookup = nullptr;
};

// The selected object of a tree: that of its first selected row; null without a selection.
class QAbstractItemView;
QObject *GetSelectedObj(QAbstractItemView *aTreeList);
