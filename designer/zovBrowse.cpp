/*
 * Lets the user browse each OPC server alias as a tree, watch live item values and compose a name
 * for the chosen item. TzovOpcBrowseDataSource is a lazy tree model over TzovOpcBranch nodes: a
 * branch's children are browsed from the alias only when the view asks for them, and a timer
 * re-reads the values of item cells painted since the previous tick. TfrBrowse holds one tree view
 * over one alias. TfrmBrowse puts one such frame per alias of the application on its tabs, with
 * actions for connecting and for the naming mode, and labels for the absolute, base and resulting
 * names. SelectBrowseOpcName runs that dialog modally and returns the composed name, which is
 * empty unless the dialog was accepted.
 */
#include "designer/zovBrowse.h"

#include "components/basic/zovListTimer.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/opcda/OpcTypes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBrush>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Property id looked up among each browse element's properties to fill the description column.
constexpr quint32 kPropertyDescription = 101;

// The code is treated as unsigned and padded to eight upper-case hex digits, e.g. -1 gives
// FFFFFFFF and 255 gives 000000FF.
QString hex8(qint32 aCode)
{
    return QStringLiteral("%1").arg(quint32(aCode), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// --- TzovOpcBranch -----------------------------------------------------------------------

TzovOpcBranch::TzovOpcBranch(int aKey, TzovOpcBranch *aParent, bool aHasChildren) : fKey(aKey), fParent(aParent)
{
    // Only a node that may have children gets a child list; throughout the model a null list marks
    // a leaf (no expand mark, no fetching, file icon).
    if (aHasChildren)
        fListChildBranch = std::make_unique<TzovOpcListBranch>(true);
    // Adding to the parent's list makes the node the next row under that parent; the root is built
    // with no parent.
    if (aParent && aParent->fListChildBranch)
        aParent->fListChildBranch->Add(this);
}

TzovOpcBranch::~TzovOpcBranch() = default;

// --- TzovOpcBrowseDataSource -------------------------------------------------------------

TzovOpcBrowseDataSource::TzovOpcBrowseDataSource(TzovOpcAlias *aAlias, QObject *aParent)
    : QAbstractItemModel(aParent), fAlias(aAlias), fRootBranch(std::make_unique<TzovOpcBranch>(-1, nullptr, true)),
      fListTimer(std::make_unique<TzovListTimer>(1000, true))
{
    // Marks the root as already asked, so GetChildCount never answers the placeholder 1 for it.
    fRootBranch->fIsNoFirstGetChildCount = true;
    // If this browse fails, e.g. because the alias is not connected yet, the root stays unloaded
    // and ReloadRootIfNeeded loads it when a connection is reported.
    LoadChildren(fRootBranch.get());
    armRefresh();
}

TzovOpcBrowseDataSource::~TzovOpcBrowseDataSource()
{
    fListTimer->DeleteAlarm(&fIdTimerRefresh);
}

void TzovOpcBrowseDataSource::armRefresh()
{
    // A zero interval or a missing alias falls back to 1000 ms.
    const quint32 interval = fAlias && fAlias->IntervalBrowseRead() > 0 ? fAlias->IntervalBrowseRead() : 1000;
    fListTimer->AddAlarm(
        interval,
        [this] {
            // Each firing refreshes the painted cells and then arms the next alarm, so refreshing
            // repeats for the model's lifetime; the id in fIdTimerRefresh lets the destructor
            // remove the pending alarm.
            RefreshValues();
            armRefresh();
        },
        &fIdTimerRefresh);
}

int TzovOpcBrowseDataSource::GetChildCount(TzovOpcBranch *aNode)
{
    if (!aNode || !aNode->fListChildBranch)
        return 0;
    // The first query of an unvisited branch answers 1 without browsing, so an expand mark can
    // show without a server round trip; a later query browses and returns the real count, which
    // may be 0.
    if (!aNode->fIsNoFirstGetChildCount) {
        aNode->fIsNoFirstGetChildCount = true;
        return 1;
    }
    if (!aNode->fIsDataLoaded)
        LoadChildren(aNode);
    return aNode->fListChildBranch->Count();
}

// Browses the node's item id and appends one child per returned element. Flag mask 1 decides
// whether the child gets a child list, mask 2 whether it is an item with a value. Fails without
// change when the node is a leaf, there is no alias or the browse fails.
bool TzovOpcBrowseDataSource::LoadChildren(TzovOpcBranch *aNode)
{
    if (!aNode || !aNode->fListChildBranch || !fAlias)
        return false;
    quint32 count = 0;
    QList<opcda::BrowseElement> elements;
    if (!opcda::succeeded(fAlias->Browse(aNode->fItemID, count, elements)))
        return false; // stays unloaded: the next query browses again
    for (const opcda::BrowseElement &element : elements) {
        // fCurrentKey only grows, so every node created by this model gets a different key.
        ++fCurrentKey;
        auto node = new TzovOpcBranch(fCurrentKey, aNode, (element.flags & 1u) != 0);
        node->fIsItem = (element.flags & 2u) != 0;
        node->fItemID = element.itemId;
        node->fName = element.name;
        const QList<opcda::ItemProperty> &props = element.properties.properties;
        // Scanning from the end means the last description property of the element wins.
        for (int i = int(props.size()) - 1; i >= 0; --i)
            if (props[i].propertyId == kPropertyDescription) {
                // A failed property read puts its error code into the description instead of a
                // value.
                node->fDescription =
                    opcda::failed(props[i].error)
                        ? QStringLiteral("< Ошибка чтения свойства. Код 0x%1 >").arg(hex8(props[i].error))
                        : classlib::varToStr(props[i].value);
                break;
            }
    }
    // Also set when the browse returned no elements: the branch is then loaded and empty.
    aNode->fIsDataLoaded = true;
    return true;
}

qint32 TzovOpcBrowseDataSource::CheckValue(TzovOpcBranch *aNode)
{
    if (!aNode || !fAlias)
        return opcda::E_FAIL;
    const qint64 now = classlib::appClock().monotonicMs();
    // A result younger than the browse interval is reused without reading; with an interval of 0
    // only a read in the same millisecond is reused.
    if (aNode->fHasRead && now - aNode->fLastTickCountRead <= qint64(fAlias->IntervalBrowseRead()))
        return aNode->fReadResult;
    classlib::Variant value;
    quint16 quality = 0;
    classlib::TDateTime time = 0;
    const opcda::HResult result = fAlias->ReadFromTag(aNode->fItemID, value, quality, time);
    // A failed read keeps the previous value, quality and time; only the stored result changes, so
    // GetValue shows the error instead.
    if (opcda::succeeded(result)) {
        aNode->fValue = value;
        aNode->fQuality = quality;
        aNode->fTimeStamp = time;
    }
    aNode->fReadResult = result;
    aNode->fHasRead = true;
    aNode->fLastTickCountRead = now;
    return result;
}

void TzovOpcBrowseDataSource::RefreshValues()
{
    // The set is copied and cleared first, so the next refresh reads only nodes painted again
    // after this one; a node scrolled out of view stops being read.
    const QSet<TzovOpcBranch *> shown = m_shown;
    m_shown.clear();
    for (TzovOpcBranch *node : shown) {
        CheckValue(node);
        const QModelIndex first = indexOfNode(node, cValue);
        if (first.isValid())
            Q_EMIT dataChanged(first, indexOfNode(node, cDateTime));
    }
}

void TzovOpcBrowseDataSource::ReloadRootIfNeeded()
{
    if (fRootBranch->fIsDataLoaded)
        return;
    // The reset makes views drop their rows and state, then show the freshly loaded root children.
    beginResetModel();
    LoadChildren(fRootBranch.get());
    endResetModel();
}

QVariant TzovOpcBrowseDataSource::GetValue(TzovOpcBranch *aNode, int aColumn) const
{
    if (!aNode)
        return QVariant();
    switch (aColumn) {
    case cPTag:
        // The hidden column carries the node's address as an integer.
        return QVariant::fromValue(quintptr(aNode));
    case cName:
        return aNode->fName;
    case cDescription:
        return aNode->fDescription;
    case cValue:
    case cQuality:
    case cDateTime:
        if (!aNode->fIsItem)
            return QVariant();
        // Cells show what the refresh read; painting asks for a read on the next refresh.
        m_shown.insert(aNode);
        // Until a refresh has read the node, its value cells stay empty.
        if (!aNode->fHasRead)
            return QVariant();
        if (opcda::failed(aNode->fReadResult)) {
            if (aColumn == cValue)
                return QStringLiteral("< Ошибка чтения значения. Код 0x%1 >").arg(hex8(aNode->fReadResult));
            return QVariant();
        }
        if (aColumn == cValue)
            return QualityIsGood(aNode->fQuality) ? classlib::varToStr(aNode->fValue) : QString();
        if (aColumn == cQuality)
            return GetQualityStr(aNode->fQuality);
        return classlib::dateTimeToStr(aNode->fTimeStamp);
    default:
        return QVariant();
    }
}

TzovOpcBranch *TzovOpcBrowseDataSource::nodeOf(const QModelIndex &aIndex)
{
    // Every valid index made by this model carries its node as the internal pointer.
    return aIndex.isValid() ? static_cast<TzovOpcBranch *>(aIndex.internalPointer()) : nullptr;
}

QModelIndex TzovOpcBrowseDataSource::indexOfNode(TzovOpcBranch *aNode, int aColumn) const
{
    if (!aNode || !aNode->fParent || !aNode->fParent->fListChildBranch)
        return QModelIndex();
    // The row is the node's position in its parent's list; the root, having no parent, gives an
    // invalid index.
    const int row = aNode->fParent->fListChildBranch->IndexOf(aNode);
    return row < 0 ? QModelIndex() : createIndex(row, aColumn, aNode);
}

QModelIndex TzovOpcBrowseDataSource::index(int row, int column, const QModelIndex &parent) const
{
    TzovOpcBranch *node = parent.isValid() ? nodeOf(parent) : fRootBranch.get();
    // An unloaded branch exposes no rows, so rows only appear through the insertion announced in
    // fetchMore.
    if (!node || !node->fListChildBranch || !node->fIsDataLoaded || row < 0 || row >= node->fListChildBranch->Count() ||
        column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column, node->fListChildBranch->Get(row));
}

QModelIndex TzovOpcBrowseDataSource::parent(const QModelIndex &child) const
{
    TzovOpcBranch *node = nodeOf(child);
    // Nodes directly under the root get an invalid parent, since the root has no index of its own.
    return node && node->fParent != fRootBranch.get() ? indexOfNode(node->fParent, 0) : QModelIndex();
}

int TzovOpcBrowseDataSource::rowCount(const QModelIndex &parent) const
{
    // Only column 0 carries children, as Qt tree views expect.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    TzovOpcBranch *node = parent.isValid() ? nodeOf(parent) : fRootBranch.get();
    return node && node->fListChildBranch && node->fIsDataLoaded ? node->fListChildBranch->Count() : 0;
}

int TzovOpcBrowseDataSource::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool TzovOpcBrowseDataSource::hasChildren(const QModelIndex &parent) const
{
    TzovOpcBranch *node = parent.isValid() ? nodeOf(parent) : fRootBranch.get();
    // A branch shows its expand button until browsing has shown what is below it.
    return node && node->fListChildBranch && (!node->fIsDataLoaded || node->fListChildBranch->Count() > 0);
}

bool TzovOpcBrowseDataSource::canFetchMore(const QModelIndex &parent) const
{
    TzovOpcBranch *node = parent.isValid() ? nodeOf(parent) : fRootBranch.get();
    // A branch may be fetched while it has not been browsed successfully, so a failed browse
    // leaves it fetchable again.
    return node && node->fListChildBranch && !node->fIsDataLoaded;
}

void TzovOpcBrowseDataSource::fetchMore(const QModelIndex &parent)
{
    TzovOpcBranch *node = parent.isValid() ? nodeOf(parent) : fRootBranch.get();
    if (!node || node->fIsDataLoaded)
        return;
    // Keeps GetChildCount from answering the placeholder for this node afterwards.
    node->fIsNoFirstGetChildCount = true;
    // On a failed browse nothing changes and the view may try again later.
    if (!LoadChildren(node))
        return;
    const int count = node->fListChildBranch->Count();
    if (count == 0) {
        // The expand button goes.
        if (parent.isValid())
            Q_EMIT dataChanged(parent, parent);
        return;
    }
    // The view must see no rows until they are announced.
    node->fIsDataLoaded = false;
    beginInsertRows(parent, 0, count - 1);
    node->fIsDataLoaded = true;
    endInsertRows();
}

QVariant TzovOpcBrowseDataSource::data(const QModelIndex &index, int role) const
{
    TzovOpcBranch *node = nodeOf(index);
    if (!node)
        return QVariant();
    if (role == Qt::DisplayRole)
        return GetValue(node, index.column());
    // A cell is marked when the read succeeded but the quality is bad: red text on yellow in the
    // value and quality columns.
    const bool badCell = (index.column() == cValue || index.column() == cQuality) && node->fIsItem && node->fHasRead &&
                         opcda::succeeded(node->fReadResult) && QualityIsBad(node->fQuality);
    if (role == Qt::ForegroundRole && badCell)
        return QBrush(Qt::red);
    if (role == Qt::BackgroundRole && badCell)
        return QBrush(Qt::yellow);
    if (role == Qt::DecorationRole && index.column() == cName) {
        QStyle *style = QApplication::style();
        // The item currently set as the relative base gets a check icon in place of the folder or
        // file icon.
        if (!m_markedItemId.isEmpty() && node->fItemID == m_markedItemId)
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        return style->standardIcon(node->fListChildBranch ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    return QVariant();
}

QVariant TzovOpcBrowseDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The first caption is empty because it belongs to the hidden node-pointer column.
    static const char *const captions[] = {"", "Имя", "Название", "Значение", "Качество", "Время"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

// --- TfrBrowse ---------------------------------------------------------------------------

TfrBrowse::TfrBrowse(QWidget *aOwner, TzovOpcAlias *aAlias) : QWidget(aOwner)
{
    setObjectName(QStringLiteral("frBrowse"));
    m_dataSource = new TzovOpcBrowseDataSource(aAlias, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("tlBrowseBranch"));
    m_tree->setModel(m_dataSource);
    // The pointer column is for internal use and never shown.
    m_tree->setColumnHidden(TzovOpcBrowseDataSource::cPTag, true);
    // The node column is hidden: the branches nest, with their expand marks, in the name column.
    m_tree->setTreePosition(TzovOpcBrowseDataSource::cName);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns follow their contents, so they widen as values arrive.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (fOnSelectionNodeChanged)
            fOnSelectionNodeChanged();
    });
    // Remembers the row (as column 0) where the mouse went down, compared on double click.
    connect(m_tree, &QTreeView::pressed, this,
            [this](const QModelIndex &index) { m_pressed = index.siblingAtColumn(0); });
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only a double click on the node the button went down on chooses it.
        if (index.siblingAtColumn(0) == m_pressed && !SelectedItemId().isEmpty() && fOnSelectedOpcName)
            fOnSelectedOpcName();
    });
}

TfrBrowse::~TfrBrowse() = default;

TzovOpcAlias *TfrBrowse::Alias() const
{
    return m_dataSource->Alias();
}

QString TfrBrowse::SelectedItemId() const
{
    // The selected row's node; with nothing selected the id is empty.
    const QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    TzovOpcBranch *node = rows.isEmpty() ? nullptr : TzovOpcBrowseDataSource::nodeOf(rows.first());
    return node ? node->fItemID : QString();
}

void TfrBrowse::selectNode(TzovOpcBranch *aNode)
{
    const QModelIndex index = m_dataSource->indexOfNode(aNode);
    // Selects the whole row and makes it current; a node without an index gives an invalid index.
    m_tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->setCurrentIndex(index);
}

// --- TfrmBrowse --------------------------------------------------------------------------

TfrmBrowse::TfrmBrowse(TzovOpcApplication *aOpcApplication, const QString &aRelativeParentOpcName, QWidget *aParent)
    : QDialog(aParent,
              Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      fOpcApplication(aOpcApplication), fRelativeParentOpcName(aRelativeParentOpcName)
{
    setObjectName(QStringLiteral("frmBrowse"));
    setWindowTitle(QStringLiteral("Выбор элемента OPC сервера"));

    // Builds an action owned by the dialog with its caption, a tooltip and status tip, and a
    // shortcut only when one is given.
    auto makeAction = [this](const char *caption, const char *hint, const QKeySequence &key) {
        auto action = new QAction(QString::fromUtf8(caption), this);
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(QString::fromUtf8(hint));
        if (!key.isEmpty())
            action->setShortcut(key);
        return action;
    };
    aConnect = makeAction("Подсоединиться", "Посоединиться к OPC серверу", {});
    aDisconnect = makeAction("Отсоедитиься", "Отсоедитиься от OPC сервера", {});
    aRelativeParent =
        makeAction("Относительно Parent", "Авто имя относительно Parent", QKeySequence(QStringLiteral("Ctrl+P")));
    aRelativeOpcTag = makeAction("Относительно заданного элемента", "Имя относительно заданного элемента",
                                 QKeySequence(QStringLiteral("Ctrl+I")));
    aAbsolute = makeAction("Абсолютное", "Абсолютное имя элемента", QKeySequence(QStringLiteral("Ctrl+A")));
    aSetRelativeOpcTag = makeAction("Задание относительного элемента",
                                    "Задать имя, относительно которого будет проводится имяобразование",
                                    QKeySequence(QStringLiteral("Ctrl+M")));
    // The group is exclusive, so exactly one naming mode at a time can be checked.
    auto modes = new QActionGroup(this);
    modes->setExclusive(true);
    for (QAction *a : {aRelativeParent, aRelativeOpcTag, aAbsolute}) {
        a->setCheckable(true);
        modes->addAction(a);
    }

    auto menuBar = new QMenuBar(this);
    QMenu *serverMenu = menuBar->addMenu(QStringLiteral("OPC сервер"));
    serverMenu->addActions({aConnect, aDisconnect});
    QMenu *nameMenu = menuBar->addMenu(QStringLiteral("Имя элемента"));
    nameMenu->addActions({aRelativeParent, aRelativeOpcTag, aAbsolute, aSetRelativeOpcTag});
    auto toolBar = new QToolBar(this);
    toolBar->addActions({aConnect, aDisconnect, aRelativeParent, aRelativeOpcTag, aAbsolute, aSetRelativeOpcTag});

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pcOpcServers"));
    m_absolute = new QLabel(this);
    m_relative = new QLabel(this);
    m_result = new QLabel(this);
    const TzovDialogButtons buttons = makeDialogButtons(this, QStringLiteral("Выбрать"));
    auto layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(toolBar);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons.row);
    layout->addWidget(m_absolute);
    layout->addWidget(m_relative);
    layout->addWidget(m_result);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Connecting and disconnecting act on the alias of the current tab; UpdateActions then flips
    // which of the two is enabled.
    connect(aConnect, &QAction::triggered, this, [this] {
        if (TfrBrowse *frame = CurrentFrame())
            frame->Alias()->Connect();
        UpdateActions();
    });
    connect(aDisconnect, &QAction::triggered, this, [this] {
        if (TfrBrowse *frame = CurrentFrame())
            frame->Alias()->Disconnect();
        UpdateActions();
    });
    connect(aRelativeParent, &QAction::triggered, this, [this] { setMode(sltRelativeParent); });
    connect(aRelativeOpcTag, &QAction::triggered, this, [this] { setMode(sltRelativeOpcTag); });
    connect(aAbsolute, &QAction::triggered, this, [this] { setMode(sltAbsolute); });
    connect(aSetRelativeOpcTag, &QAction::triggered, this, [this] {
        // Only in relative-to-item mode and with an item selected does the selection become the
        // base name of the alias.
        TfrBrowse *frame = CurrentFrame();
        if (!frame || frame->Alias()->BrowseSelectNameType() != sltRelativeOpcTag || frame->SelectedItemId().isEmpty())
            return;
        frame->Alias()->setRelativeOpcName(frame->SelectedItemId());
        UpdateStatusBars();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });

    // Without an application no tabs are made and the dialog can only return an empty name.
    TzovOpcListAliases *aliases = fOpcApplication ? fOpcApplication->ListAliases() : nullptr;
    for (int i = 0; aliases && i < aliases->Count(); ++i) {
        TzovOpcAlias *alias = aliases->Get(i);
        // Any alias reporting a connection refreshes every tab's icon and reloads every tab whose
        // root is still unloaded, not only this alias's tab.
        const int id = alias->AddConnectedNotify([this](QObject *) {
            updateTabIcons();
            for (int t = 0; t < FrameCount(); ++t)
                Frame(t)->dataSource()->ReloadRootIfNeeded();
        });
        // Connecting before the frame is built lets the root browse in the data source constructor
        // succeed.
        if (alias->IsAutoBrowseConnect())
            alias->Connect();
        auto frame = new TfrBrowse(m_tabs, alias);
        // The notification id is kept on the frame so the destructor can remove it.
        frame->IdConnectNotify = id;
        frame->fOnSelectionNodeChanged = [this] { UpdateStatusBars(); };
        frame->fOnSelectedOpcName = [this] { accept(); };
        m_tabs->addTab(frame, alias->Name());
    }
    // The name is composed from the first selection or naming action on; OK before that
    // returns nothing.
    updateTabIcons();
    UpdateActions();
    resize(800, 600);
}

TfrmBrowse::~TfrmBrowse()
{
    // Removes each frame's notification from its alias so later connection changes no longer call
    // into this dialog.
    for (int i = FrameCount() - 1; i >= 0; --i)
        if (TfrBrowse *frame = Frame(i))
            frame->Alias()->RemoveConnectedNotify(frame->IdConnectNotify);
}

TfrBrowse *TfrmBrowse::Frame(int aIndex) const
{
    // Gives null for any tab page that is not a TfrBrowse.
    return qobject_cast<TfrBrowse *>(m_tabs->widget(aIndex));
}

int TfrmBrowse::FrameCount() const
{
    return m_tabs->count();
}

TfrBrowse *TfrmBrowse::CurrentFrame() const
{
    return qobject_cast<TfrBrowse *>(m_tabs->currentWidget());
}

void TfrmBrowse::updateTabIcons()
{
    QStyle *style = QApplication::style();
    for (int i = 0; i < FrameCount(); ++i)
        m_tabs->setTabIcon(i, style->standardIcon(Frame(i)->Alias()->Connected() ? QStyle::SP_DialogYesButton
                                                                                 : QStyle::SP_DialogNoButton));
}

void TfrmBrowse::setMode(int aMode)
{
    TfrBrowse *frame = CurrentFrame();
    if (!frame)
        return;
    TzovOpcAlias *alias = frame->Alias();
    // The mode is stored on the alias, so each tab keeps its own naming mode.
    alias->setBrowseSelectNameType(TzovOpcBrowseSelectNameType(aMode));
    // Switching to relative-to-item takes the current selection as base, which is empty when
    // nothing is selected.
    if (aMode == sltRelativeOpcTag)
        alias->setRelativeOpcName(frame->SelectedItemId());
    UpdateStatusBars();
}

void TfrmBrowse::UpdateActions()
{
    TfrBrowse *frame = CurrentFrame();
    TzovOpcAlias *alias = frame ? frame->Alias() : nullptr;
    // Exactly one of connect and disconnect is enabled for a tab; neither is without a tab.
    aConnect->setEnabled(alias && !alias->Connected());
    aDisconnect->setEnabled(alias && alias->Connected());
    for (QAction *a : {aRelativeParent, aRelativeOpcTag, aAbsolute})
        a->setEnabled(alias != nullptr);
    if (alias) {
        aRelativeParent->setChecked(alias->BrowseSelectNameType() == sltRelativeParent);
        aRelativeOpcTag->setChecked(alias->BrowseSelectNameType() == sltRelativeOpcTag);
        aAbsolute->setChecked(alias->BrowseSelectNameType() == sltAbsolute);
    }
    // Setting the base item needs relative-to-item mode and a selected item; frame is non-null
    // whenever alias is.
    aSetRelativeOpcTag->setEnabled(alias && alias->BrowseSelectNameType() == sltRelativeOpcTag &&
                                   !frame->SelectedItemId().isEmpty());
}

void TfrmBrowse::UpdateStatusBars()
{
    TfrBrowse *frame = CurrentFrame();
    if (!frame || !fOpcApplication)
        return;
    TzovOpcAlias *alias = frame->Alias();
    const QChar separator = alias->Separator();
    const QString item = frame->SelectedItemId();
    // The absolute name joins the separator and the item, e.g. separator '.' and item "A.B" give
    // ".A.B", and passes that to AddAliasNameToOpcName.
    const QString absolute = fOpcApplication->AddAliasNameToOpcName(alias, separator + item);
    QString base;
    // The base is the alias's chosen item, the parent name given to the dialog, or empty in
    // absolute mode.
    if (alias->BrowseSelectNameType() == sltRelativeOpcTag)
        base = alias->RelativeOpcName();
    else if (alias->BrowseSelectNameType() == sltRelativeParent)
        base = fRelativeParentOpcName;
    m_absolute->setText(QStringLiteral("Абсолюное имя: ") + absolute);
    m_relative->setText(QStringLiteral("Относительно элемента: ") +
                        fOpcApplication->AddAliasNameToOpcName(alias, base));
    // In absolute mode the result is the absolute name; otherwise the item is made relative to the
    // base before the alias name is added.
    if (alias->BrowseSelectNameType() == sltAbsolute)
        fSelectedOpcName = absolute;
    else
        fSelectedOpcName =
            fOpcApplication->AddAliasNameToOpcName(alias, CalculateRelativeOpcName(item, base, separator));
    m_result->setText(QStringLiteral("Результирующее имя: ") + fSelectedOpcName);
    // The base item is marked in the tree only in relative-to-item mode.
    frame->dataSource()->setMarkedItemId(alias->BrowseSelectNameType() == sltRelativeOpcTag ? alias->RelativeOpcName()
                                                                                            : QString());
    UpdateActions();
}

QString TfrmBrowse::AbsoluteLine() const
{
    return m_absolute->text();
}

QString TfrmBrowse::RelativeLine() const
{
    return m_relative->text();
}

QString TfrmBrowse::ResultLine() const
{
    return m_result->text();
}

void TfrmBrowse::done(int r)
{
    // Any close other than accept clears the name, so the caller gets an empty string.
    if (r != QDialog::Accepted)
        fSelectedOpcName.clear();
    QDialog::done(r);
}

QString designer::SelectBrowseOpcName(TzovOpcApplication *aOpcApplication, const QString &aRelativeParentOpcName,
                                      QWidget *aOwner)
{
    // The dialog lives on the stack, so its name is read before the function returns and the
    // dialog is destroyed.
    TfrmBrowse dialog(aOpcApplication, aRelativeParentOpcName, dialogOwner(aOwner));
    classlib::execDialog(dialog);
    return dialog.SelectedOpcName();
}
