#pragma once
// The OPC browse dialog: one tab per alias of the application object, each with a lazily
// browsed tree of that server's address space, and the name to return composed in one of
// three naming modes (relative to a given parent name, relative to a chosen item, absolute).
//
// Painting never calls the server: the item values are read on the refresh alarm of each
// tab (at most once per the alias's IntervalBrowseRead) and the cells show what was read.

#include "components/basic/zovListTemplate.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QSet>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTabWidget;
class QTreeView;
class TzovListTimer;
class TzovOpcAlias;
class TzovOpcApplication;
class TzovOpcBranch;

using TzovOpcListBranch = TzovListTemplate<TzovOpcBranch>;

// One node of the address-space tree.
class TzovOpcBranch {
public:
    TzovOpcBranch(int aKey, TzovOpcBranch *aParent, bool aHasChildren);
    ~TzovOpcBranch();
    TzovOpcBranch(const TzovOpcBranch &) = delete;
    TzovOpcBranch &operator=(const TzovOpcBranch &) = delete;

    int getParentKey() const { return fParent ? fParent->fKey : -1; }

    int fKey;
    QString fItemID;
    QString fName;
    QString fDescription;
    classlib::Variant fValue;
    quint16 fQuality = 0;
    classlib::TDateTime fTimeStamp = 0;
    std::unique_ptr<TzovOpcListBranch> fListChildBranch; // only for a node with children
    TzovOpcBranch *fParent;
    bool fIsDataLoaded = false;
    bool fIsNoFirstGetChildCount = false;
    qint64 fLastTickCountRead = 0;
    bool fIsItem = false;
    // The result of the last value read (0 before any).
    qint32 fReadResult = 0;
    bool fHasRead = false;
};

// The model of one tab: column 0 the node (hidden), then "Имя", "Название", "Значение",
// "Качество", "Время".
class TzovOpcBrowseDataSource : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { cPTag = 0, cName, cDescription, cValue, cQuality, cDateTime, ColumnCount };

    explicit TzovOpcBrowseDataSource(TzovOpcAlias *aAlias, QObject *aParent = nullptr);
    ~TzovOpcBrowseDataSource() override;

    TzovOpcAlias *Alias() const { return fAlias; }
    TzovOpcBranch *RootBranch() const { return fRootBranch.get(); }
    // The child count as the virtual tree asks it: 1 at the first query of a node with a
    // child list (no browsing, an expand button), the true count (browsed when needed) later.
    int GetChildCount(TzovOpcBranch *aNode);
    // Browses the children of the node; false (the node stays unloaded) when browsing fails.
    bool LoadChildren(TzovOpcBranch *aNode);
    // The value check of an item node: reads when the interval has passed; the read result.
    qint32 CheckValue(TzovOpcBranch *aNode);
    // Reads the items whose cells were shown since the last refresh and repaints them.
    void RefreshValues();
    // Browses the root again when it could not be browsed before (after a connection).
    void ReloadRootIfNeeded();
    // The cell as the tree shows it.
    QVariant GetValue(TzovOpcBranch *aNode, int aColumn) const;

    static TzovOpcBranch *nodeOf(const QModelIndex &aIndex);
    QModelIndex indexOfNode(TzovOpcBranch *aNode, int aColumn = cName) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The relative-base item of the naming mode (marked in the tree); empty for none.
    void setMarkedItemId(const QString &aItemId) { m_markedItemId = aItemId; }

private:
    void armRefresh();

    TzovOpcAlias *fAlias;
    std::unique_ptr<TzovOpcBranch> fRootBranch;
    int fCurrentKey = 0;
    int fIdTimerRefresh = 0;
    std::unique_ptr<TzovListTimer> fListTimer;
    mutable QSet<TzovOpcBranch *> m_shown; // item nodes whose value cells were painted
    QString m_markedItemId;
};

// The frame of one tab.
class TfrBrowse : public QWidget {
    Q_OBJECT

public:
    TfrBrowse(QWidget *aOwner, TzovOpcAlias *aAlias);
    ~TfrBrowse() override;

    QTreeView *tlBrowseBranch() const { return m_tree; }
    TzovOpcBrowseDataSource *dataSource() const { return m_dataSource; }
    TzovOpcAlias *Alias() const;
    // The item id of the first selected node; empty without a selection.
    QString SelectedItemId() const;
    // Selects the node (and its row) as a click does.
    void selectNode(TzovOpcBranch *aNode);

    std::function<void()> fOnSelectionNodeChanged;
    std::function<void()> fOnSelectedOpcName;
    int IdConnectNotify = 0;

private:
    QTreeView *m_tree;
    TzovOpcBrowseDataSource *m_dataSource;
    QModelIndex m_pressed;
};

class TfrmBrowse : public QDialog {
    Q_OBJECT

public:
    TfrmBrowse(TzovOpcApplication *aOpcApplication, const QString &aRelativeParentOpcName, QWidget *aParent = nullptr);
    ~TfrmBrowse() override;

    QString SelectedOpcName() const { return fSelectedOpcName; }
    // The frame of the current tab; null without aliases.
    TfrBrowse *CurrentFrame() const;
    TfrBrowse *Frame(int aIndex) const;
    int FrameCount() const;
    QTabWidget *pcOpcServers() const { return m_tabs; }
    // The three status lines.
    QString AbsoluteLine() const;
    QString RelativeLine() const;
    QString ResultLine() const;
    void UpdateStatusBars();
    void UpdateActions();

    QAction *aConnect = nullptr;
    QAction *aDisconnect = nullptr;
    QAction *aRelativeParent = nullptr;
    QAction *aRelativeOpcTag = nullptr;
    QAction *aAbsolute = nullptr;
    QAction *aSetRelativeOpcTag = nullptr;

    void done(int r) override;

private:
    void setMode(int aMode);
    void updateTabIcons();

    TzovOpcApplication *fOpcApplication;
    QString fRelativeParentOpcName;
    QString fSelectedOpcName;
    QTabWidget *m_tabs;
    QLabel *m_absolute;
    QLabel *m_relative;
    QLabel *m_result;
};

namespace designer {
// Runs the dialog modally above aOwner's window (designer::dialogOwner), which has the
// keyboard again once it closes; the chosen name, empty when nothing was chosen.
QString SelectBrowseOpcName(TzovOpcApplication *aOpcApplication, const QString &aRelativeParentOpcName,
                            QWidget *aOwner = nullptr);
} // namespace designer
