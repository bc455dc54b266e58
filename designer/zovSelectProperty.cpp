/*
 * Builds the modal picker that chooses what a binding acts on: one or more published properties of
 * an object, events, or actions, each on its own tab. TzovOpcPropertiesDataSource turns an
 * object's property tree into a multi-column model and reads each value live through
 * GetObjPropValue. TfrmSelectProperty hosts that model, optionally beside a component tree whose
 * current node is passed to setObject. Every selection or tab change runs UpdateStatus, which
 * rebuilds the CR LF-joined name list and the comma-joined display text. GetSelectedTypeRule maps
 * the active tab to a rule kind, and designer::SelectProperty copies both out only when the dialog
 * is accepted.
 */
#include "designer/zovSelectProperty.h"

#include "components/basic/zovCommon.h"
#include "components/svgpanel/zovSvg.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovOpcDesignLookup.h"
#include "designer/zovOpcObjTree.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/model/zovOpcCoreConsts.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A double click on a leaf property within this many milliseconds of any expand or collapse in the
// property tree does not close the dialog (see PropertyDoubleClickCloses).
constexpr qint64 kExpandDoubleClickGuardMs = 500;

// Gives the most-derived meta-object class name. ObjectPath and the filter setup compare this
// against the form-class filter list. aObj must not be null.
QString className(const QObject *aObj)
{
    return QString::fromLatin1(aObj->metaObject()->className());
}

bool isControl(const QObject *aObj)
{
    return aObj && aObj->isWidgetType();
}

// Only named components can be chosen in the component tree; elements and schematic
// objects cannot.
class ComponentsProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Keeps the source flags but drops selectability for rows that are not named components. Such
    // rows stay enabled, so they can still be expanded to reach the components beneath them.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        // The node lives in the source model, so the proxy index is mapped back before the object
        // is looked up.
        QObject *obj = TzovOpcListObjsFormDataSource::GetObjFromNode(mapToSource(index));
        if (!TzovOpcDesignLookup::IsComponent(obj) || obj->objectName().isEmpty())
            f &= ~Qt::ItemIsSelectable;
        return f;
    }
};

} // namespace

// --- TzovOpcPropertiesDataSource ---------------------------------------------------------

TzovOpcPropertiesDataSource::TzovOpcPropertiesDataSource(QObject *aObject, QObject *aParent)
    : TzovParentLinkedModel(aParent)
{
    // With a null object this returns early in setObject, because the null QPointer matches and
    // the property list is still empty. No properties are read until a real object arrives.
    setObject(aObject);
}

void TzovOpcPropertiesDataSource::setObject(QObject *aObject)
{
    // An unchanged non-null object is skipped. A null one is skipped only when the list is already
    // empty. This means a tracked object that was deleted, which turns the QPointer null, still
    // gets its stale properties cleared.
    if (aObject == fObject.data() && (aObject || fObjectProperties.Count() == 0))
        return;
    // The reset bracket makes views drop every index into the old tree. The dialog also listens
    // for modelReset to refit its name and type columns.
    beginResetModel();
    fObject = aObject;
    fObjectProperties.ReadObjProperties(aObject);
    rebuildRows(fObjectProperties);
    endResetModel();
}

bool TzovOpcPropertiesDataSource::IsSelectable(const TzovOpcObjProperty *aNode)
{
    // A null node is never selectable. Every non-class kind is selectable, and a class-kind
    // property is selectable only when its type name is TStrings.
    return aNode && (aNode->TypeKind() != classlib::tkClass || aNode->NameType() == QLatin1String("TStrings"));
}

QVariant TzovOpcPropertiesDataSource::GetValue(const TzovOpcObjProperty *aNode, int aColumn) const
{
    if (!aNode)
        return QVariant();
    switch (aColumn) {
    case ColNode:
        // The hidden node column carries the node pointer itself as an integer.
        return QVariant::fromValue(quintptr(aNode));
    case ColName:
        return aNode->Name();
    case ColType:
        // The type cell is the type name, two spaces, then the kind name in brackets with its
        // first two characters dropped.
        return QStringLiteral("%1  [%2]").arg(aNode->NameType(), classlib::typeKindName(aNode->TypeKind()).mid(2));
    case ColValue: {
        // Interface properties never show a value, and nothing shows once the object is gone.
        if (aNode->TypeKind() == classlib::tkInterface || !fObject)
            return QVariant();
        bool ok = false;
        // The value is read by the node's full name, so nested properties are read through their
        // owner's path.
        const QVariant value = GetObjPropValue(fObject.data(), aNode->FullName(), ok);
        if (!ok || !value.isValid())
            return QVariant();
        // Set values are wrapped in square brackets.
        if (aNode->TypeKind() == classlib::tkSet)
            return QLatin1Char('[') + value.toString() + QLatin1Char(']');
        if (aNode->NameType() == QLatin1String("TColor")) {
            bool isNumber = false;
            const int color = value.toInt(&isNumber);
            if (isNumber) {
                QString ident;
                // A numeric colour shows its identifier when colorToIdent knows one. Otherwise it
                // shows eight hex digits: 255 becomes "0x000000FF", and -1 becomes "0xFFFFFFFF"
                // through the quint32 cast.
                if (classlib::colorToIdent(TColor(color), ident))
                    return ident;
                // toUpper also upper-cases the prefix into "0X", so the replace restores the
                // lowercase "0x".
                return QStringLiteral("0x%1")
                    .arg(quint32(color), 8, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QLatin1String("0X"), QLatin1String("0x"));
            }
        }
        return value;
    }
    case ColDescription:
        return aNode->Description();
    default:
        return QVariant();
    }
}

int TzovOpcPropertiesDataSource::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant TzovOpcPropertiesDataSource::data(const QModelIndex &index, int role) const
{
    // Only the display role has data, so the tree shows no tooltips and offers no editing.
    return role == Qt::DisplayRole ? GetValue(nodeOf(index), index.column()) : QVariant();
}

QVariant TzovOpcPropertiesDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The captions are indexed by Column, so the hidden node column gets an empty caption.
    static const char *const captions[] = {"", "Имя", "Тип [Базовый тип]", "Текущее значение", "Описание"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags TzovOpcPropertiesDataSource::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid row is enabled, so it can be focused and expanded; selectability follows
    // IsSelectable.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (IsSelectable(nodeOf(index)))
        f |= Qt::ItemIsSelectable;
    return f;
}

// --- TfrmSelectProperty ------------------------------------------------------------------

TfrmSelectProperty::TfrmSelectProperty(QObject *aObj, bool aIsNewRule, bool aIsShowEvents, bool aIsShowTreeListComps,
                                       QStringList *aFilterForms, QWidget *aParent)
    : QDialog(aParent,
              Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      fObj(aObj), m_filterForms(aFilterForms), m_showTreeListComps(aIsShowTreeListComps)
{
    setObjectName(QStringLiteral("frmSelectProperty"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    resize(822, 573);

    // The caption and the read-only field above the tabs are rewritten by UpdateStatus on every
    // selection change.
    lSelCaption = new QLabel(QStringLiteral("Выбранные свойства/события:"), this);
    QFont bold = lSelCaption->font();
    bold.setBold(true);
    lSelCaption->setFont(bold);
    teSelectedPropertyFullName = new QLineEdit(this);
    teSelectedPropertyFullName->setReadOnly(true);
    teSelectedPropertyFullName->setMinimumWidth(800);

    pcProperties = new QTabWidget(this);
    tsProperties = new QWidget;
    tsEvents = new QWidget;
    tsExtraProperties = new QWidget;

    Panel2 = new QWidget;
    Panel2->setFixedWidth(273);
    auto header = new QLabel(QStringLiteral("Компоненты приложения:"), Panel2);
    header->setAlignment(Qt::AlignCenter);
    header->setFont(bold);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    // 14811135 is the class library's $00E1FFFF (BGR).
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    header->setPalette(pal);
    tlComponents = new QTreeView(Panel2);
    tlComponents->setObjectName(QStringLiteral("tlComponents"));
    auto panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(header);
    panelLayout->addWidget(tlComponents);

    tlPublicProperties = new QTreeView;
    tlPublicProperties->setObjectName(QStringLiteral("tlPublicProperties"));
    // Multi-selection toggles rows one click at a time. UpdateStatus collects every selected row,
    // and whole-row selection lets selectedRows find them.
    tlPublicProperties->setSelectionMode(QAbstractItemView::MultiSelection);
    tlPublicProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    Splitter = new QSplitter(tsProperties);
    Splitter->setHandleWidth(8);
    Splitter->addWidget(Panel2);
    Splitter->addWidget(tlPublicProperties);
    auto propLayout = new QVBoxLayout(tsProperties);
    propLayout->addWidget(Splitter);

    // Makes the flat, single-column, headerless multi-selection list used by the events and
    // actions pages.
    auto makeList = [](QWidget *page, const QString &name) {
        auto tree = new QTreeWidget(page);
        tree->setObjectName(name);
        tree->setColumnCount(1);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
        tree->setSelectionMode(QAbstractItemView::MultiSelection);
        auto layout = new QVBoxLayout(page);
        layout->addWidget(tree);
        return tree;
    };
    tlEvents = makeList(tsEvents, QStringLiteral("tlEvents"));
    tlExtraProperties = makeList(tsExtraProperties, QStringLiteral("tlExtraProperties"));
    pcProperties->addTab(tsProperties, QStringLiteral("Публичные свойства"));
    pcProperties->addTab(tsEvents, QStringLiteral("События"));
    pcProperties->addTab(tsExtraProperties, QStringLiteral("Действия"));

    const TzovDialogButtons buttons = makeDialogButtons(this, QStringLiteral("Выбрать"));
    auto layout = new QVBoxLayout(this);
    layout->addWidget(lSelCaption);
    layout->addWidget(teSelectedPropertyFullName);
    layout->addWidget(pcProperties, 1);
    layout->addLayout(buttons.row);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);

    // 1. The property tree, for no object yet.
    fPropertiesDS = new TzovOpcPropertiesDataSource(nullptr, this);
    // The model starts with no object. It is filled by setObject, either directly for the given
    // object or from the component tree.
    tlPublicProperties->setModel(fPropertiesDS);
    tlPublicProperties->setColumnHidden(TzovOpcPropertiesDataSource::ColNode, true);
    // The node column is hidden: nested properties (Font.Color) are drawn under their owner
    // in the name column.
    tlPublicProperties->setTreePosition(TzovOpcPropertiesDataSource::ColName);
    constexpr int nameWidth = 159, typeWidth = 133;
    tlPublicProperties->header()->resizeSection(TzovOpcPropertiesDataSource::ColName, nameWidth);
    tlPublicProperties->header()->resizeSection(TzovOpcPropertiesDataSource::ColType, typeWidth);
    tlPublicProperties->header()->resizeSection(TzovOpcPropertiesDataSource::ColValue, 132);
    tlPublicProperties->header()->resizeSection(TzovOpcPropertiesDataSource::ColDescription, 115);
    // The names and types of each object's properties show whole; the widths above are the
    // least they get.
    connect(fPropertiesDS, &QAbstractItemModel::modelReset, this, [this, nameWidth, typeWidth] {
        QHeaderView *header = tlPublicProperties->header();
        for (const auto &[column, least] : {std::pair{int(TzovOpcPropertiesDataSource::ColName), nameWidth},
                                            {int(TzovOpcPropertiesDataSource::ColType), typeWidth}}) {
            // Each column is fitted to its contents and then clamped from below. A fitted name
            // width of 90 becomes 159, while 210 stays 210.
            tlPublicProperties->resizeColumnToContents(column);
            header->resizeSection(column, qMax(least, header->sectionSize(column)));
        }
    });

    // 2. Caption.
    QString caption = aIsNewRule ? QStringLiteral("Создание новой привязки") : QStringLiteral("Выбор свойства");

    // In tree mode the properties come from whichever component is current in the tree, not from
    // aObj.
    if (aIsShowTreeListComps) {
        // 3. The component tree of the host's windows; the tabs go, only properties remain.
        if (IntoIDE() && m_filterForms && aObj &&
            (CheckParentClass(aObj, "TForm") || CheckParentClass(aObj, "TFrame"))) {
            // Inside the development environment, when aObj is a form or frame, the caller's list
            // is replaced by just that class. The tree then shows only that window, and the caller
            // sees the changed list.
            m_filterForms->clear();
            m_filterForms->append(className(aObj));
        }
        m_components = new TzovOpcListObjsFormDataSource(nullptr, nullptr, this);
        // A null filter list is passed on as an empty list.
        m_components->SetScreen(m_filterForms ? *m_filterForms : QStringList());
        auto proxy = new ComponentsProxy(this);
        proxy->setSourceModel(m_components);
        tlComponents->setModel(proxy);
        tlComponents->setColumnHidden(TzovOpcListObjsFormDataSource::ColNode, true);
        tlComponents->setTreePosition(TzovOpcListObjsFormDataSource::ColName);
        connect(tlComponents->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { componentSelected(); });
        // The names show whole, as in the property tree: the column fits the shown names
        // (the binding editor's 135 at least) whenever a branch opens or closes.
        const auto fitNames = [this] {
            constexpr int least = 135;
            // Fits the name column to the rows now shown, then clamps it to at least 135.
            tlComponents->resizeColumnToContents(TzovOpcListObjsFormDataSource::ColName);
            QHeaderView *header = tlComponents->header();
            header->resizeSection(TzovOpcListObjsFormDataSource::ColName,
                                  qMax(least, header->sectionSize(TzovOpcListObjsFormDataSource::ColName)));
        };
        connect(tlComponents, &QTreeView::expanded, this, fitNames);
        connect(tlComponents, &QTreeView::collapsed, this, fitNames);
        fitNames();
        // Making the first row current fires currentChanged and so runs componentSelected. If that
        // row is not a named component, the property tree stays empty.
        if (proxy->rowCount() > 0)
            tlComponents->setCurrentIndex(proxy->index(0, TzovOpcListObjsFormDataSource::ColName));
        // The dialog is widened by the component panel's width so the property tree keeps its
        // room.
        resize(width() + Panel2->width(), height());
        // With the tab bar hidden the user cannot leave the properties page, so the rule stays
        // trSetProperty.
        pcProperties->tabBar()->hide();
    } else {
        // 4. The object's caption and properties.
        if (aObj && TzovOpcDesignLookup::IsComponent(aObj))
            caption = QStringLiteral("%1 компонента %2 [тип %3]").arg(caption, aObj->objectName(), className(aObj));
        else if (aObj)
            caption = QStringLiteral("%1 компонента типа %2").arg(caption, className(aObj));
        // Without the tree, the property model shows aObj directly.
        fPropertiesDS->setObject(aObj);
    }
    // The title is also reused as the caption prefix on the events and actions pages (see
    // UpdateStatus).
    setWindowTitle(caption);
    // 5. The component panel only with the tree.
    Panel2->setVisible(aIsShowTreeListComps);

    // 6. The events and actions pages.
    const bool isSvgObj = CheckParentClass(aObj, "TzovSvgObj");
    const bool isOrsanObj = CheckParentClass(aObj, "TzovOrsanObj");
    const bool control = isControl(aObj);
    // The events tab needs aIsShowEvents and an object that is a widget, an SVG object or a
    // TzovOrsanObj. The actions tab needs a widget or SVG object only.
    pcProperties->setTabVisible(1, aIsShowEvents && aObj && (control || isSvgObj || isOrsanObj));
    pcProperties->setTabVisible(2, aObj && (control || isSvgObj));

    // 7. One row per event and per action.
    for (const TzovOpcEvent &event : zovOpcEvents) {
        // Each row shows the caption, and its internal name is kept under UserRole. That name is
        // what the selection returns.
        auto item = new QTreeWidgetItem(tlEvents, {event.Caption.toString()});
        item->setData(0, Qt::UserRole, event.Name.toString());
    }
    for (const TzovOpcExtraProperty &extra : zovOpcExtraProperties) {
        auto item = new QTreeWidgetItem(tlExtraProperties, {extra.Caption.toString()});
        item->setData(0, Qt::UserRole, extra.Name.toString());
    }

    // Any tab switch or selection change recomputes the chosen names and the top field.
    connect(pcProperties, &QTabWidget::currentChanged, this, [this] { UpdateStatus(); });
    connect(tlPublicProperties->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateStatus(); });
    connect(tlEvents, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateStatus(); });
    connect(tlExtraProperties, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateStatus(); });
    // Every expand or collapse in the property tree records the time that
    // PropertyDoubleClickCloses checks.
    auto stampExpand = [this] { fTickCountDblClick = classlib::appClock().monotonicMs(); };
    connect(tlPublicProperties, &QTreeView::expanded, this, stampExpand);
    connect(tlPublicProperties, &QTreeView::collapsed, this, stampExpand);
    // A double click on a property with nested ones only opens or closes it (the tree is drawn
    // in the name column, so the view's own double-click expansion, which asks the clicked
    // cell for children, is replaced); on any other property it chooses.
    tlPublicProperties->setExpandsOnDoubleClick(false);
    connect(tlPublicProperties, &QTreeView::doubleClicked, this, [this](const QModelIndex &aIndex) {
        // The clicked cell may be in any column, so it is moved to the node column before asking
        // for children and toggling.
        const QModelIndex node = aIndex.siblingAtColumn(TzovOpcPropertiesDataSource::ColNode);
        if (fPropertiesDS->hasChildren(node)) {
            tlPublicProperties->setExpanded(node, !tlPublicProperties->isExpanded(node));
            return;
        }
        // A leaf closes the dialog only outside the expand guard and only when something is
        // selected.
        if (PropertyDoubleClickCloses())
            accept();
    });
    connect(tlEvents, &QTreeWidget::itemDoubleClicked, this, [this] { doubleClicked(tlEvents); });
    connect(tlExtraProperties, &QTreeWidget::itemDoubleClicked, this, [this] { doubleClicked(tlExtraProperties); });

    // 8. The properties page first. The caption keeps its first text until the choice is
    // first updated.
    pcProperties->setCurrentIndex(0);
}

TfrmSelectProperty::~TfrmSelectProperty() = default;

TzovOpcTypeRule TfrmSelectProperty::GetSelectedTypeRule() const
{
    // The properties tab maps to trSetProperty, events to trWrite and actions to trExtraProperty.
    // Any other index, such as -1 when no tab exists, gives trNone.
    switch (pcProperties->currentIndex()) {
    case 0:
        return trSetProperty;
    case 1:
        return trWrite;
    case 2:
        return trExtraProperty;
    default:
        return trNone;
    }
}

QString TfrmSelectProperty::SelectedText() const
{
    return teSelectedPropertyFullName->text();
}

QString TfrmSelectProperty::SelCaption() const
{
    return lSelCaption->text();
}

bool TfrmSelectProperty::PropertyDoubleClickCloses() const
{
    // For example, if a branch was expanded at 10,000 ms and a leaf is double-clicked at 10,300
    // ms, the gap of 300 is under 500, so the dialog stays open.
    if (classlib::appClock().monotonicMs() - fTickCountDblClick < kExpandDoubleClickGuardMs)
        return false;
    // Even outside the guard, an empty choice never closes the dialog.
    return !fSelectedPropertyFullName.isEmpty();
}

void TfrmSelectProperty::doubleClicked(QTreeWidget *aTree)
{
    // A double click in the events or actions list accepts only when at least one item is
    // selected.
    if (!aTree->selectedItems().isEmpty())
        accept();
}

void TfrmSelectProperty::componentSelected()
{
    // The model is the ComponentsProxy set in the constructor; this slot is connected only in tree
    // mode. The current index is mapped through it to reach the source node.
    QObject *obj = TzovOpcListObjsFormDataSource::GetObjFromNode(
        static_cast<QIdentityProxyModel *>(tlComponents->model())->mapToSource(tlComponents->currentIndex()));
    // Unnamed objects and non-components are ignored, so the property tree keeps showing the
    // previous component.
    if (!TzovOpcDesignLookup::IsComponent(obj) || obj->objectName().isEmpty())
        return;
    // Re-selecting the same component keeps its property selection. A new one resets the model,
    // which also clears the selection.
    if (obj != fPropertiesDS->Object()) {
        fPropertiesDS->setObject(obj);
        // Focused, not chosen: the choice starts empty for every component.
        const QModelIndex first = fPropertiesDS->index(0, TzovOpcPropertiesDataSource::ColName);
        if (first.isValid())
            tlPublicProperties->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    // Runs even when the object is unchanged, so the caption, names and path prefix follow the
    // current component.
    UpdateStatus();
}

QString TfrmSelectProperty::ObjectPath(QObject *aObj) const
{
    // A null object has an empty path, and an SVG element whose panel is null therefore gets a
    // path starting with ':'.
    if (!aObj)
        return QString();
    // An SVG element is addressed as its panel's path, a colon, then its node id. For example, a
    // panel at "MainForm.Schema" with node "n5" gives "MainForm.Schema:n5".
    if (CheckParentClass(aObj, "TzovSvgObj")) {
        auto svg = static_cast<TzovSvgObj *>(aObj);
        return ObjectPath(svg->Panel()) + QLatin1Char(':') + svg->NodeId();
    }
    const QStringList filter = m_filterForms ? *m_filterForms : QStringList();
    QString path = aObj->objectName();
    // An object whose own class is in the filter list is addressed by its name alone.
    if (filter.contains(className(aObj)))
        return path;
    // The walk starts from a form's or frame's parent, from a component's owner, or otherwise from
    // the QObject parent.
    QObject *start = nullptr;
    if (TzovOpcDesignLookup::IsFormOrFrame(aObj))
        start = aObj->parent();
    else if (const classlib::ComponentBase *base = classlib::componentOf(aObj))
        start = base->owner();
    else
        start = aObj->parent();
    // If the start is not a widget, the loop never runs and the path is just the object's name.
    for (auto control = qobject_cast<QWidget *>(start); control; control = control->parentWidget()) {
        const bool filtered = filter.contains(className(control));
        // Only forms, frames and filtered classes add a segment; other containers such as panels
        // are skipped.
        if (!filtered && !TzovOpcDesignLookup::IsFormOrFrame(control))
            continue;
        // An unnamed form or frame ends the path, because it cannot be addressed.
        if (control->objectName().isEmpty())
            break;
        path = control->objectName() + QLatin1Char('.') + path;
        // A filtered form is the outermost segment. If OkButton is owned by frame SwitchFrame
        // inside filtered MainForm, the path grows to "SwitchFrame.OkButton" and then
        // "MainForm.SwitchFrame.OkButton".
        if (filtered)
            break;
    }
    return path;
}

void TfrmSelectProperty::UpdateStatus()
{
    // Cleared first, so any tab index outside 0 to 2 leaves both the names and the field empty.
    fSelectedPropertyFullName.clear();
    QStringList names;
    QStringList shown;
    switch (pcProperties->currentIndex()) {
    case 0: {
        QString prefix;
        // In tree mode each name is prefixed with the bracketed component path, for example
        // "[MainForm.OkButton]Caption". An empty path adds no prefix.
        if (m_showTreeListComps && m_components) {
            const QString path = ObjectPath(fPropertiesDS->Object());
            if (!path.isEmpty())
                prefix = QLatin1Char('[') + path + QLatin1Char(']');
        }
        // selectedRows counts only rows selected across all columns, which the row-selection
        // behaviour ensures.
        const QModelIndexList rows = tlPublicProperties->selectionModel()->selectedRows();
        for (const QModelIndex &row : rows)
            if (const TzovOpcObjProperty *node = TzovOpcPropertiesDataSource::nodeOf(row))
                names.append(prefix + node->FullName());
        shown = names;
        // The singular caption is used for zero or one selected rows, and the plural one from two
        // rows up.
        lSelCaption->setText(rows.size() <= 1 ? QStringLiteral("Выбранное свойство:")
                                              : QStringLiteral("Выбранные свойства:"));
        break;
    }
    case 1:
    case 2: {
        QTreeWidget *tree = pcProperties->currentIndex() == 1 ? tlEvents : tlExtraProperties;
        // The caption is the window title set in the constructor, followed by an events or actions
        // suffix.
        lSelCaption->setText(windowTitle() + (pcProperties->currentIndex() == 1 ? QStringLiteral("события:")
                                                                                : QStringLiteral("действия:")));
        // In the order the rows were selected.
        for (QTreeWidgetItem *item : tree->selectedItems()) {
            // The name returned to the caller is the stored internal name, while the field shows
            // the visible caption.
            names.append(item->data(0, Qt::UserRole).toString());
            shown.append(item->text(0));
        }
        break;
    }
    default:
        break;
    }
    // The result holds one name per line, CR LF separated, while the field lists the same choice
    // separated by commas.
    fSelectedPropertyFullName = names.join(QStringLiteral("\r\n"));
    teSelectedPropertyFullName->setText(shown.join(QStringLiteral(", ")));
}

int designer::SelectProperty(QObject *aObject, bool aIsNewRule, bool aIsShowEvents, bool aIsShowTreeListComps,
                             QStringList *aFilterForms, QString &aNameProperties, TzovOpcTypeRule &aTypeRule,
                             QWidget *aOwner)
{
    // The dialog lives on the stack for the duration of the modal run, and dialogOwner decides
    // which window it is kept above.
    TfrmSelectProperty dialog(aObject, aIsNewRule, aIsShowEvents, aIsShowTreeListComps, aFilterForms,
                              dialogOwner(aOwner));
    // An accepted dialog gives 1 and anything else gives 2. Only on 1 are the rule and names
    // written to the output parameters.
    const int result = classlib::execDialog(dialog) == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        aTypeRule = dialog.GetSelectedTypeRule();
        aNameProperties = dialog.GetSelectedPropertyFullName();
    }
    return result;
}
