#pragma once
// The property picker: the modal dialog that chooses what a binding acts on: published
// properties of an object (optionally of any component of the host's windows, chosen in a
// component tree), mouse events or actions. Properties come from the core's property tree
// of the object and values through the property-path facade; nothing here reflects on its
// own.

#include "opccore/live/zovOpcPropertyTrees.h"
#include "opccore/model/zovOpcTypes.h"

#include "designer/zovParentLinkedModel.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTreeView;
class QTreeWidget;
class QWidget;
class TzovOpcListObjsFormDataSource;

// The model of the property tree: column 0 the node (hidden), then "Имя", "Тип [Базовый
// тип]", "Текущее значение", "Описание". Class-kind properties cannot be selected, except
// TStrings.
class TzovOpcPropertiesDataSource : public TzovParentLinkedModel<TzovOpcObjProperty> {
    Q_OBJECT

public:
    enum Column { ColNode = 0, ColName, ColType, ColValue, ColDescription, ColumnCount };

    explicit TzovOpcPropertiesDataSource(QObject *aObject, QObject *aParent = nullptr);

    QObject *Object() const { return fObject.data(); }
    // Rebuilds the tree when the object differs.
    void setObject(QObject *aObject);
    const TzovOpcObjectProperties &ObjectProperties() const { return fObjectProperties; }
    QVariant GetValue(const TzovOpcObjProperty *aNode, int aColumn) const;
    static bool IsSelectable(const TzovOpcObjProperty *aNode);
    QModelIndex indexOfNode(const TzovOpcObjProperty *aNode, int aColumn = ColName) const
    {
        return TzovParentLinkedModel::indexOfNode(aNode, aColumn);
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    TzovOpcObjProperty *parentNode(const TzovOpcObjProperty *aNode) const override { return aNode->ParentProperty(); }

private:
    QPointer<QObject> fObject;
    TzovOpcObjectProperties fObjectProperties;
};

class TfrmSelectProperty : public QDialog {
    Q_OBJECT

public:
    // aFilterForms: the caller's list of form classes for the component tree (may be null;
    // not owned; cleared and refilled inside the development environment).
    TfrmSelectProperty(QObject *aObj, bool aIsNewRule, bool aIsShowEvents, bool aIsShowTreeListComps,
                       QStringList *aFilterForms, QWidget *aParent = nullptr);
    ~TfrmSelectProperty() override;

    TzovOpcTypeRule GetSelectedTypeRule() const;
    QString GetSelectedPropertyFullName() const { return fSelectedPropertyFullName; }
    // The text the top field shows and its caption.
    QString SelectedText() const;
    QString SelCaption() const;
    void UpdateStatus();
    // The path of a component node's object: "MainForm.SwitchFrame.OkButton".
    QString ObjectPath(QObject *aObj) const;

    // Whether a double click in the property tree at this moment closes the dialog.
    bool PropertyDoubleClickCloses() const;

    QTabWidget *pcProperties = nullptr;
    QWidget *tsProperties = nullptr;
    QWidget *tsEvents = nullptr;
    QWidget *tsExtraProperties = nullptr;
    QWidget *Panel2 = nullptr;
    QSplitter *Splitter = nullptr;
    QTreeView *tlComponents = nullptr;
    QTreeView *tlPublicProperties = nullptr;
    QTreeWidget *tlEvents = nullptr;
    QTreeWidget *tlExtraProperties = nullptr;
    QLabel *lSelCaption = nullptr;
    QLineEdit *teSelectedPropertyFullName = nullptr;
    TzovOpcPropertiesDataSource *propertiesDataSource() const { return fPropertiesDS; }
    TzovOpcListObjsFormDataSource *componentsDataSource() const { return m_components; }

private:
    void componentSelected();
    void doubleClicked(QTreeWidget *aTree);

    QPointer<QObject> fObj;
    QStringList *m_filterForms;
    bool m_showTreeListComps;
    TzovOpcPropertiesDataSource *fPropertiesDS = nullptr;
    TzovOpcListObjsFormDataSource *m_components = nullptr;
    QString fSelectedPropertyFullName;
    qint64 fTickCountDblClick = 0;
};

namespace designer {
// Runs the picker modally and returns its modal result (1 = OK); on OK the chosen names
// (one a line, CR LF) and the rule kind of the active page, else both left unchanged. The
// picker is kept above aOwner's window, which has the keyboard again once it closes
// (designer::dialogOwner).
int SelectProperty(QObject *aObject, bool aIsNewRule, bool aIsShowEvents, bool aIsShowTreeListComps,
                   QStringList *aFilterForms, QString &aNameProperties, TzovOpcTypeRule &aTypeRule,
                   QWidget *aOwner = nullptr);
} // namespace designer
