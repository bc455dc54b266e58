#include "designer/zovOpcDesign.h"

#include "designer/zovBrowse.h"
#include "designer/zovColorCell.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovOpcDesignText.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesW.h"
#include "designer/zovSelectProperty.h"
#include "designer/zovSvgPropsPane.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/schematic/Document.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleValidator>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcOpcDesign, "ulv.designer.editor", QtWarningMsg)

using classlib::Answer;
using classlib::Buttons;
using classlib::MessageKind;
using classlib::ui;

namespace {

// The right pane's width when none is known: the simplified window grows by it.
constexpr int kDefaultRulesGWidth = 400;
// The left panes' and the right pane's widths on the form.
constexpr int kDefaultPanel1Width = 486;
constexpr int kFormRulesGWidth = 549;

const QColor kInheritedColour(170, 106, 0);

bool isSvgObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

bool isOrsanObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovOrsanObj");
}

bool isClickRule(const TzovOpcRule *aRule)
{
    if (!aRule || aRule->TypeRule() != trWrite)
        return false;
    const PzovOpcEvent event = static_cast<const TzovOpcWriteRule *>(aRule)->OpcEvent();
    return event && (event->TypeEvent == teLeftClick || event->TypeEvent == teRightClick);
}

// Bound objects bold; objects inheriting rules bold and brown. Painted from the editor's
// cache only: painting never reads a binding file.
class TzovComponentsDelegate : public QStyledItemDelegate {
public:
    TzovComponentsDelegate(TfrmOpcDesign *aForm) : QStyledItemDelegate(aForm), m_form(aForm) {}

protected:
    void initStyleOption(QStyleOptionViewItem *aOption, const QModelIndex &aIndex) const override
    {
        QStyledItemDelegate::initStyleOption(aOption, aIndex);
        if (aIndex.column() == TzovOpcListObjsFormDataSource::ColClass) {
            aOption->palette.setColor(QPalette::Text, Qt::gray);
            return;
        }
        if (aIndex.column() != TzovOpcListObjsFormDataSource::ColName)
            return;
        const int state = m_form->paintStateOf(TzovOpcListObjsFormDataSource::nodeOf(aIndex));
        if (state == 0)
            return;
        aOption->font.setBold(true);
        if (state == 2)
            aOption->palette.setColor(QPalette::Text, kInheritedColour);
    }

private:
    TfrmOpcDesign *m_form;
};

} // namespace

QString TfrmOpcDesign::settingsKey()
{
    return QStringLiteral("Software\\ZOV\\Components\\Fennik3");
}

TfrmOpcDesign::TfrmOpcDesign(QWidget *aParent)
    // A dialog-type window: X11 window managers honour the transient parent (kept above the
    // designed window) only for such windows, never for plain ones. Not modal.
    : QWidget(aParent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmOpcDesign"));
    setWindowTitle(QStringLiteral("Редактор динамизации компонентов"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    m_components = new TzovOpcListObjsFormDataSource(
        [this](TzovOrsanPanel *p, const QString &id) { onOrsanSelect(p, id); },
        [this](TzovSvgPanel *p, const QString &ids, bool &goNext) { onSvgSelect(p, ids, goNext); }, this);
    m_components->setLookup(&m_lookup);
    m_components->OnAfterSetForm = [this] { updateListObjNamesForSelect(); };
    frmRulesA = new TfrmRulesA(this);
    frmRulesW = new TfrmRulesW(this);
    frmRulesA->setOnEditChanged([this] { tlRulesDataRefresh(); });
    frmRulesA->setOnModified([this] { Modified(); });
    frmRulesW->setOnEditChanged([this] { tlRulesDataRefresh(); });
    frmRulesW->setOnModified([this] { Modified(); });
    buildActions();
    buildLayout();
    aSave->setEnabled(false);
    tbGeneral->setVisible(false);
    StatusBar->setVisible(!IntoIDE());
    resize(1035, 765);
    restoreLayout();
    // Every new editor starts in simplified mode, whatever was stored.
    cbEasyMode->setChecked(true);
}

TfrmOpcDesign::~TfrmOpcDesign()
{
    saveLayout();
    QObject::disconnect(m_destroyedConnection);
    // The panels of the designed window must not keep selection observers into this editor.
    TzovOpcListObjsForm::RemoveSelectObservers();
    if (designer::opcDesignForm() == this)
        designer::setOpcDesignForm(nullptr);
}

void TfrmOpcDesign::buildActions()
{
    auto make = [this](const char *aName, const QString &aCaption, const QString &aHint, const QKeySequence &aKey,
                       void (TfrmOpcDesign::*aSlot)()) {
        auto action = new QAction(aCaption, this);
        action->setObjectName(QLatin1String(aName));
        action->setToolTip(aHint);
        action->setStatusTip(aHint);
        if (!aKey.isEmpty())
            action->setShortcut(aKey);
        action->setShortcutContext(Qt::WindowShortcut);
        if (aSlot)
            connect(action, &QAction::triggered, this, [this, aSlot] { classlib::guarded([&] { (this->*aSlot)(); }); });
        addAction(action);
        m_actions.append(action);
        return action;
    };
    aAddRule = make("aAddRule", QStringLiteral("Добавить привязку"), QStringLiteral("Добавить привязку к OPC серверу"),
                    QKeySequence(Qt::Key_Insert), &TfrmOpcDesign::AddRule);
    aDeleteRule = make("aDeleteRule", QStringLiteral("Удалить привязку"), QStringLiteral("Удалить привязку"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete), &TfrmOpcDesign::DeleteRule);
    aSave =
        make("aSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить динамизацию"), QKeySequence(), nullptr);
    connect(aSave, &QAction::triggered, this, [this] {
        classlib::guarded([this] {
            if (TzovOpcVclWidget *binding = OpcVclWidget())
                binding->Save();
        });
    });
    aCopyOneRule = make("aCopyOneRule", QStringLiteral("Копировать действие"), QStringLiteral("Копировать действие"),
                        QKeySequence(), nullptr);
    aCopyAllRules = make("aCopyAllRules", QStringLiteral("Копировать все действия"),
                         QStringLiteral("Копировать все действия"), QKeySequence(), nullptr);
    aPasteAllRules = make("aPasteAllRules", QStringLiteral("Вставить действия"), QStringLiteral("Вставить действия"),
                          QKeySequence(), nullptr);
    connect(aCopyOneRule, &QAction::triggered, this, [this] { classlib::guarded([this] { copyRules(true, false); }); });
    connect(aCopyAllRules, &QAction::triggered, this,
            [this] { classlib::guarded([this] { copyRules(false, false); }); });
    connect(aPasteAllRules, &QAction::triggered, this, [this] {
        classlib::guarded([this] {
            if (pasteRules(false)) {
                tlRulesDataChanged();
                Modified();
            }
        });
    });
}

void TfrmOpcDesign::buildLayout()
{
    auto root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    tbGeneral = new QToolBar(QStringLiteral("Общий"), this);
    tbGeneral->setObjectName(QStringLiteral("tbGeneral"));
    tbGeneral->setMovable(false);
    tbGeneral->addAction(aSave);
    root->addWidget(tbGeneral);

    spMain = new QSplitter(Qt::Horizontal, this);
    spMain->setObjectName(QStringLiteral("spMain"));
    root->addWidget(spMain, 1);

    Panel1 = new QSplitter(Qt::Horizontal, spMain);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    // Component list.
    pListComponents = new QWidget(Panel1);
    pListComponents->setObjectName(QStringLiteral("pListComponents"));
    pListComponents->setMinimumWidth(30);
    auto listLayout = new QVBoxLayout(pListComponents);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    QWidget *listHeader = designHeaderPanel(pListComponents, QStringLiteral("Компоненты формы:"));
    cbEasyMode = new QCheckBox(QStringLiteral("Упрощенный режим"), listHeader);
    cbEasyMode->setObjectName(QStringLiteral("cbEasyMode"));
    cbEasyMode->setToolTip(QStringLiteral("Скрыть не динамизированные компоненты"));
    static_cast<QHBoxLayout *>(listHeader->layout())->addStretch(1);
    listHeader->layout()->addWidget(cbEasyMode);
    listLayout->addWidget(listHeader);
    tlComponents = new QTreeView(pListComponents);
    tlComponents->setObjectName(QStringLiteral("tlComponents"));
    tlComponents->setHeaderHidden(true);
    tlComponents->setModel(m_components);
    tlComponents->setColumnHidden(TzovOpcListObjsFormDataSource::ColNode, true);
    // The node column is hidden: the tree's nesting is drawn in the name column.
    tlComponents->setTreePosition(TzovOpcListObjsFormDataSource::ColName);
    // The name column carries the nesting: it takes the width the class column leaves.
    tlComponents->header()->setStretchLastSection(false);
    tlComponents->header()->setSectionResizeMode(TzovOpcListObjsFormDataSource::ColName, QHeaderView::Stretch);
    tlComponents->setColumnWidth(TzovOpcListObjsFormDataSource::ColClass, 110);
    tlComponents->setItemDelegate(new TzovComponentsDelegate(this));
    tlComponents->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(tlComponents, 1);
    connect(tlComponents->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { classlib::guarded([this] { componentsSelectionChanged(); }); });
    connect(cbEasyMode, &QCheckBox::clicked, this,
            [this] { classlib::guarded([this] { SimplifiedModeChanged(cbEasyMode); }); });

    // Object pane.
    sbListRules = new QScrollArea(Panel1);
    sbListRules->setObjectName(QStringLiteral("sbListRules"));
    sbListRules->setMinimumWidth(30);
    sbListRules->setWidgetResizable(true);
    sbListRules->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto objectPane = new QWidget(sbListRules);
    auto objectLayout = new QVBoxLayout(objectPane);
    objectLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *compHeader = designHeaderPanel(objectPane, QStringLiteral("Компонент"));
    lCompName = new QLabel(QStringLiteral("<не выбран>"), compHeader);
    lCompName->setObjectName(QStringLiteral("lCompName"));
    QFont bold = lCompName->font();
    bold.setBold(true);
    lCompName->setFont(bold);
    QPalette maroon = lCompName->palette();
    maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lCompName->setPalette(maroon);
    lCompName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    compHeader->layout()->addWidget(lCompName);
    objectLayout->addWidget(compHeader);

    pCompConfig = new QWidget(objectPane);
    pCompConfig->setObjectName(QStringLiteral("pCompConfig"));
    auto configLayout = new QVBoxLayout(pCompConfig);
    configLayout->setContentsMargins(6, 4, 6, 4);
    // The visibility controls are never shown.
    pVisibility = new QWidget(pCompConfig);
    pVisibility->setObjectName(QStringLiteral("pVisibility"));
    pVisibility->hide();
    auto opcNamePanel = new QWidget(pCompConfig);
    opcNamePanel->setObjectName(QStringLiteral("pOpcName"));
    auto opcNameLayout = new QVBoxLayout(opcNamePanel);
    opcNameLayout->setContentsMargins(0, 0, 0, 0);
    lOpcName = new QLabel(QStringLiteral("OPC имя компонента"), opcNamePanel);
    lOpcName->setObjectName(QStringLiteral("lOpcName"));
    beOpcName = new QLineEdit(opcNamePanel);
    beOpcName->setObjectName(QStringLiteral("beOpcName"));
    beOpcNameButton =
        beOpcName->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    beOpcNameButton->setObjectName(QStringLiteral("beOpcNameButton"));
    opcNameLayout->addWidget(lOpcName);
    opcNameLayout->addWidget(beOpcName);
    configLayout->addWidget(pVisibility);
    configLayout->addWidget(opcNamePanel);
    objectLayout->addWidget(pCompConfig);
    connect(beOpcName, &QLineEdit::textChanged, this, [this] { classlib::guarded([this] { opcNameEdited(); }); });
    connect(beOpcNameButton, &QAction::triggered, this,
            [this] { classlib::guarded([this] { opcNameButtonClicked(); }); });

    // Rule pane.
    pRules = new QWidget(objectPane);
    pRules->setObjectName(QStringLiteral("pRules"));
    auto rulesLayout = new QVBoxLayout(pRules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    auto rulesBar = new QToolBar(pRules);
    rulesBar->addAction(aAddRule);
    rulesBar->addAction(aDeleteRule);
    rulesLayout->addWidget(rulesBar);
    tlRules = new TzovRulesTree(pRules);
    tlRules->setContextMenuPolicy(Qt::CustomContextMenu);
    tlRules->setMinimumHeight(60);
    rulesLayout->addWidget(tlRules);
    objectLayout->addWidget(pRules);
    connect(tlRules, &QTreeWidget::itemSelectionChanged, this,
            [this] { classlib::guarded([this] { rulesSelectionChanged(); }); });
    connect(tlRules, &TzovRulesTree::rootNodesMoved, this, [this] { classlib::guarded([this] { rulesReordered(); }); });

    // SVG pane.
    m_svgProps = new TzovSvgPropsPane(m_lookup, objectPane);
    pSvgProps = m_svgProps;
    vgSvgProps = m_svgProps->view();
    svgPropsModel = m_svgProps->model();
    objectLayout->addWidget(pSvgProps);
    objectLayout->addStretch(1);
    pSvgProps->hide();
    connect(m_svgProps, &TzovSvgPropsPane::edited, this, [this](TzovOpcObj *entry, QObject *obj) {
        CheckDeleteOpcObj(entry, obj);
        reportModified(false);
        refreshPaintCache();
    });
    sbListRules->setWidget(objectPane);

    // Right pane with the rule editors.
    pRulesG = new QWidget(spMain);
    pRulesG->setObjectName(QStringLiteral("pRulesG"));
    pRulesG->setMinimumWidth(30);
    auto rightLayout = new QVBoxLayout(pRulesG);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(designHeaderPanel(pRulesG, QStringLiteral("Установка свойств и поведения компонента:")));
    pConfigRules = new QWidget(pRulesG);
    pConfigRules->setObjectName(QStringLiteral("pConfigRules"));
    auto editorsLayout = new QVBoxLayout(pConfigRules);
    editorsLayout->setContentsMargins(0, 0, 0, 0);
    frmRulesA->setParent(pConfigRules);
    frmRulesW->setParent(pConfigRules);
    frmRulesA->hide();
    frmRulesW->hide();
    editorsLayout->addWidget(frmRulesA);
    editorsLayout->addWidget(frmRulesW);
    rightLayout->addWidget(pConfigRules, 1);

    Panel1->setSizes({241, 245});
    spMain->setSizes({kDefaultPanel1Width, kFormRulesGWidth});
    // The right pane is the client: what the window gains or loses is its.
    spMain->setStretchFactor(0, 0);
    spMain->setStretchFactor(1, 1);
    // Dragged, the panes stop at their least widths: a pane collapsed to 0 would be stored so.
    spMain->setChildrenCollapsible(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel1 = new QLabel(StatusBar);
    StatusPanel1->setMinimumWidth(70);
    QFont statusFont = StatusPanel1->font();
    statusFont.setBold(true);
    StatusPanel0->setFont(statusFont);
    StatusPanel1->setFont(statusFont);
    StatusBar->addWidget(StatusPanel0, 1);
    StatusBar->addPermanentWidget(StatusPanel1);
    root->addWidget(StatusBar);

    pmCopyPaste = new QMenu(this);
    pmCopyPaste->addAction(aCopyOneRule);
    pmCopyPaste->addAction(aCopyAllRules);
    pmCopyPaste->addSeparator();
    pmCopyPaste->addAction(aPasteAllRules);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(tlComponents), static_cast<QAbstractItemView *>(tlRules)})
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { pmCopyPaste->popup(view->viewport()->mapToGlobal(pos)); });
}

void TfrmOpcDesign::setOpcApplication(TzovOpcApplication *aOpcApplication)
{
    if (m_lookup.OpcApplication() == aOpcApplication)
        return;
    m_lookup.setOpcApplication(aOpcApplication);
    frmRulesA->setOpcApplication(aOpcApplication);
    frmRulesW->setOpcApplication(aOpcApplication);
}

void TfrmOpcDesign::setCheckSave(bool aValue)
{
    m_checkSave = aValue;
    tbGeneral->setVisible(aValue && !IntoIDE());
}

bool TfrmOpcDesign::SimplifiedMode() const
{
    return cbEasyMode->isChecked();
}

// ---------------------------------------------------------------------------------------
// Designing a window

QString TfrmOpcDesign::askBindingFileName(const QString &aWindowName)
{
    TzovOpcApplication *app = OpcApplication();
    const QString prompt =
        QStringLiteral("Файл сохранения динамизации для формы \"%1\" не задан.\r\nЗадайте имя файла.\r\n"
                       "Файл будет сохранен в директорию \"%2\" с расширением \"%3\"")
            .arg(aWindowName, app ? app->ProjectPath() : QString(), QStringLiteral(".xml"));
    QStringList used;
    if (app)
        for (int i = 0; i < app->ListVclWidgets()->Count(); ++i)
            used.append(app->ListVclWidgets()->Get(i)->FileName());
    QString value;
    for (;;) {
        if (!designer::zovInputQuery(QStringLiteral("Редактор динамизации"), prompt, value, nullptr, this))
            return QString();
        const TzovBindingFileNameCheck::Result check =
            TzovBindingFileNameCheck::check(value, app ? app->applicationFileName() : QString(), used);
        if (check.ok)
            return check.fileName;
        ui().message(MessageKind::Warning, QStringLiteral("Редактор динамизации"), check.error, Buttons::Ok, this);
    }
}

void TfrmOpcDesign::SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                                 const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    if (!IntoIDE())
        QObject::disconnect(m_destroyedConnection);
    if (QWidget *previous = m_lookup.RulesForm())
        SetSvgDesign(previous, false);
    if (aForm)
        SetSvgDesign(aForm, true);
    m_lookup.setRulesForm(aForm);
    // The panes and the rule list show rules and objects of the window that was designed.
    clearRulePanes();
    {
        const QSignalBlocker blocker(tlRules);
        tlRules->clear();
    }
    if (!aForm) {
        m_components->SetForm(nullptr, false, true);
        m_paintStates.clear();
        m_svgProps->clear();
        lCompName->setText(QStringLiteral("<не выбран>"));
        lCompName->setToolTip(lCompName->text());
        m_userFuncProvider = nullptr;
        return;
    }
    if (!IntoIDE())
        m_destroyedConnection = connect(aForm, &QObject::destroyed, this, &TfrmOpcDesign::onDesignedWindowDestroyed);
    m_onSelectVclComp = std::move(aOnSelectVclComp);
    m_userFuncProvider = aIUserFuncProvider;
    setTransientParentWindow();

    TzovOpcApplication *app = OpcApplication();
    if (!app)
        return;
    TzovOpcVclWidget *binding = m_lookup.OpcVclWidget();
    QString fileName = binding ? binding->FileName() : QString();
    if (fileName.isEmpty())
        fileName = aFileForm;
    if (fileName.isEmpty()) {
        fileName = askBindingFileName(aForm->objectName());
        // Cancelled: designed, without a binding. The tree shows this window: nodes of the
        // previous one would outlive it unnoticed.
        if (fileName.isEmpty()) {
            rebuildTree();
            changeRules(nullptr);
            return;
        }
    }
    if (!binding) {
        const TzovBindingFileNameCheck::Result check = TzovBindingFileNameCheck::check(fileName, QString(), {});
        auto created = new TzovOpcVclWidget(app, QString::fromLatin1(aForm->metaObject()->className()),
                                            check.ok ? check.fileName : fileName);
        created->New();
        app->ListVclWidgets()->Add(created);
        app->Modified();
    }
    pCompConfig->setVisible(CheckParentClass(aForm, "TForm"));
    rebuildTree();
    SelectObjNode(aSelObjName);
}

void TfrmOpcDesign::setTransientParentWindow()
{
    // Kept above the designed window without belonging to it: the editor outlives it.
    QWidget *designed = RulesForm();
    if (!designed)
        return;
    QWidget *top = designed->window();
    if (!top->windowHandle() || !isWindow())
        return;
    create();
    if (QWindow *own = windowHandle())
        own->setTransientParent(top->windowHandle());
}

void TfrmOpcDesign::onDesignedWindowDestroyed()
{
    m_destroyedConnection = {};
    if (QWindow *own = windowHandle())
        own->setTransientParent(nullptr);
    SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
}

void TfrmOpcDesign::addFilterForms(const QStringList &aFilterForms)
{
    for (const QString &name : aFilterForms)
        if (!m_filterForms.contains(name))
            m_filterForms.append(name);
    m_filterForms.sort();
}

void TfrmOpcDesign::SimplifiedModeChanged(QObject *aSender)
{
    if (designer::opcDesignForm() != this && aSender == nullptr)
        return;
    // The selected node and its ancestors, nearest first, to select again after the rebuild.
    QStringList remembered;
    const TzovOpcObjForm *node = TzovOpcListObjsFormDataSource::nodeOf(tlComponents->currentIndex());
    for (; node; node = node->ParentObjForm())
        remembered.append(uniqueName(node->GetObj()));
    const bool simplified = SimplifiedMode();
    const bool rightShown = !pRulesG->isHidden();
    const QList<int> sizes = spMain->sizes();
    rebuildTree();
    bool selected = false;
    for (const QString &name : remembered)
        if (fListObjNamesForSelect.contains(name.toLower())) {
            selected = SelectObjNode(name);
            break;
        }
    if (!selected)
        SelectObjNode(QString());
    pSvgProps->setVisible(!simplified && isSvgObj(SelectedObj()));
    pRules->setVisible(!simplified);
    pRulesG->setVisible(!simplified);
    lOpcName->setText(simplified ? QStringLiteral("Сигнал:") : QStringLiteral("OPC имя компонента"));
    if (aSender == cbEasyMode && simplified && rightShown) {
        // The window gives up the right pane; its width is kept for full mode.
        m_fullWidth = width();
        if (sizes.value(1) >= pRulesG->minimumWidth())
            m_rulesGWidth = sizes.value(1);
        placeOnScreen(QRect(geometry().topLeft(),
                            QSize(qMax(minimumWidth(), width() - sizes.value(1) - spMain->handleWidth()), height())));
    } else if (aSender == cbEasyMode && !simplified && !rightShown) {
        // Full mode widens the simplified window by the right pane (400 when its width is not
        // known), never a window that is wide already; the pane gets its width back whole.
        // Without a known pane the panes share the widened window as the form shares its own.
        const int before = width();
        const bool known = m_rulesGWidth > 0;
        const int wantLeft = known ? before
                                   : int(qint64(before + kDefaultRulesGWidth) * kDefaultPanel1Width /
                                         (kDefaultPanel1Width + kFormRulesGWidth));
        const int pane = known ? m_rulesGWidth : before + kDefaultRulesGWidth - wantLeft;
        const int w = m_fullWidth > before ? m_fullWidth : wantLeft + pane + spMain->handleWidth();
        placeOnScreen(QRect(geometry().topLeft(), QSize(w, height())));
        // The splitter spans the window (the layout has no margins). It counts the right
        // pane's handle, shown again with the pane, only once told. A window the screen did
        // not let grow so far shares what it got between the panes.
        spMain->refresh();
        const int handle = spMain->handleWidth();
        const int got = width();
        const int left = got >= wantLeft + pane + handle
                             ? got - pane - handle
                             : int(qint64(wantLeft) * qMax(0, got - handle) / qMax(1, wantLeft + pane));
        spMain->setSizes({left, qMax(0, got - handle - left)});
    }
    componentsSelectionChanged();
}

void TfrmOpcDesign::RefreshDesignComponents()
{
    // A reloaded picture or document rebuilds the tree: the panes follow the object by name.
    const QString selected = uniqueName(SelectedObj());
    TzovOpcRule *rule = GetSelectedRule();
    rebuildTree();
    if (selected.isEmpty() || !fListObjNamesForSelect.contains(selected.toLower())) {
        changeRules(nullptr);
        return;
    }
    SelectObjNode(selected);
    selectRuleItem(rule, false);
}

void TfrmOpcDesign::rebuildTree()
{
    clearRulePanes();
    m_paintStates.clear();
    m_tlComponentsLockSelectionChanged = true;
    const bool simplified = SimplifiedMode();
    m_components->SetForm(m_lookup.RulesForm(), simplified, !simplified);
    m_tlComponentsLockSelectionChanged = false;
    refreshPaintCache();
    tlComponents->expandToDepth(0);
}

QString TfrmOpcDesign::uniqueName(const QObject *aObj) const
{
    if (!aObj)
        return QString();
    bool isSvg = false;
    bool isOrsan = false;
    return m_lookup.GetObjName(aObj, true, isSvg, isOrsan, false);
}

QObject *TfrmOpcDesign::objectAgain(const QPointer<QObject> &aObj, const QString &aName) const
{
    if (aObj)
        return aObj.data();
    const TzovOpcObjForm *node = aName.isEmpty() ? nullptr : fListObjNamesForSelect.value(aName.toLower());
    return node ? node->GetObj() : nullptr;
}

void TfrmOpcDesign::updateListObjNamesForSelect()
{
    fListObjNamesForSelect.clear();
    TzovOpcListObjsForm *list = m_components->ListObjsForm();
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = uniqueName(list->Get(i)->GetObj()).toLower();
        if (!fListObjNamesForSelect.contains(name))
            fListObjNamesForSelect.insert(name, list->Get(i));
    }
}

void TfrmOpcDesign::refreshPaintCache()
{
    // Pattern and inheritance lookups may load binding files; they run here, never in paint.
    m_paintStates.clear();
    TzovOpcListObjsForm *list = m_components->ListObjsForm();
    if (OpcVclWidget()) {
        for (int i = 0; i < list->Count(); ++i) {
            const TzovOpcObjForm *node = list->Get(i);
            QObject *obj = node->GetObj();
            const TzovOpcObj *entry = m_lookup.GetOpcObjOverObj(obj, true, false);
            if (!entry || (entry->ListRules()->Count() == 0 && entry->OpcName().isEmpty())) {
                const TzovOpcObj *named = m_lookup.GetOpcObjOverObj(obj, false, false);
                if (named && !(isOrsanObj(obj) && named->OpcName().isEmpty()))
                    entry = named;
            }
            int state = entry && (!entry->OpcName().isEmpty() || entry->ListRules()->Count() > 0) ? 1 : 0;
            QWidget *frame = nullptr;
            const TzovOpcObj *inherited = m_lookup.CheckInheritedVclOpcObj(obj, frame);
            bool inherits = inherited && inherited->ListRules()->Count() > 0;
            if (!inherits && isSvgObj(obj)) {
                auto svgObj = static_cast<const TzovSvgObj *>(obj);
                if (TzovOpcSvgWidget *binding = m_lookup.SvgWidgetOfPanel(svgObj->Panel()))
                    inherits = m_lookup.CheckInheritedSvgOpcObj(binding, svgObj, false) ||
                               m_lookup.CheckExternSvgOpcObj(binding, svgObj);
            }
            if (inherits)
                state = 2;
            if (state)
                m_paintStates.insert(node, state);
        }
    }
    tlComponents->viewport()->update();
}

bool TfrmOpcDesign::SelectObjNode(const QString &aName, bool &aGoNextNode)
{
    aGoNextNode = false;
    const TzovOpcObjForm *found = nullptr;
    bool result = false;
    if (!aName.isEmpty()) {
        found = fListObjNamesForSelect.value(aName.toLower());
        if (!found) {
            aGoNextNode = true;
            return false;
        }
        result = true;
    } else if (m_components->GetRecordCount() > 0) {
        found = m_components->GetRecordHandle(0);
    }
    if (!found)
        return false;
    const QModelIndex index = m_components->indexOfNode(found);
    m_tlComponentsLockSelectionChanged = true;
    tlComponents->setCurrentIndex(index);
    tlComponents->scrollTo(index);
    if (!found->ParentObjForm())
        tlComponents->expand(index);
    m_tlComponentsLockSelectionChanged = false;
    changeRules(found->GetObj());
    return result;
}

bool TfrmOpcDesign::SelectObjNode(const QString &aName)
{
    bool goNextNode = false;
    return SelectObjNode(aName, goNextNode);
}

QObject *TfrmOpcDesign::SelectedObj() const
{
    return TzovOpcListObjsFormDataSource::GetObjFromNode(tlComponents->currentIndex());
}

TzovOpcObj *TfrmOpcDesign::GetSelectedOpcObj(bool aGetIsTypeName) const
{
    if (!OpcVclWidget())
        return nullptr;
    QObject *obj = SelectedObj();
    return obj ? m_lookup.GetOpcObjOverObj(obj, aGetIsTypeName, false) : nullptr;
}

void TfrmOpcDesign::CheckDeleteOpcObj(TzovOpcObj *aOpcObj, QObject *aObj)
{
    TzovOpcApplication *app = OpcApplication();
    if (!aOpcObj || !aObj || !app || !OpcVclWidget())
        return;
    if (!aOpcObj->VisibleAsParent() || aOpcObj->ListRules()->Count() > 0 || !aOpcObj->OpcName().isEmpty() ||
        aOpcObj->ListSetAlwaysProps()->Count() > 0)
        return;
    TzovOpcListObjs *list = nullptr;
    if (isSvgObj(aObj)) {
        if (TzovOpcSvgWidget *binding = m_lookup.SvgWidgetOfPanel(static_cast<TzovSvgObj *>(aObj)->Panel()))
            list = binding->ListOpcObjs();
    } else if (isOrsanObj(aObj)) {
        if (app->ListTypesObjs()->IndexOf(aOpcObj) >= 0)
            list = app->ListTypesObjs();
        else {
            auto panel = static_cast<TzovOrsanObj *>(aObj)->OrsanPanel();
            if (TzovOpcOrsanWidget *binding =
                    panel ? app->ListOrsanWidgets()->GetOrsanWidgetOverFullFileName(panel->getFullFileName()) : nullptr)
                list = binding->ListOpcObjs();
        }
    } else {
        list = OpcVclWidget()->ListOpcObjs();
    }
    if (list && list->IndexOf(aOpcObj) >= 0)
        list->Delete(aOpcObj);
}

// ---------------------------------------------------------------------------------------
// Selection

void TfrmOpcDesign::componentsSelectionChanged()
{
    if (m_tlComponentsLockSelectionChanged)
        return;
    QObject *obj = SelectedObj();
    fLockModified = true;
    changeRules(obj);
    selectInWindow(obj);
    fLockModified = false;
}

void TfrmOpcDesign::selectInWindow(QObject *aObj)
{
    if (!aObj)
        return;
    if (isSvgObj(aObj)) {
        auto svgObj = static_cast<TzovSvgObj *>(aObj);
        if (svgObj->Panel())
            svgObj->Panel()->SelectSvgObjects(svgObj->NodeId());
    } else if (isOrsanObj(aObj)) {
        auto orsanObj = static_cast<TzovOrsanObj *>(aObj);
        if (orsanObj->OrsanPanel() && orsanObj->OrsanPanel()->Document() && orsanObj->Intf())
            orsanObj->OrsanPanel()->Document()->docHighLight(orsanObj->Intf(), 255, -1);
    } else if (m_onSelectVclComp) {
        m_onSelectVclComp(aObj);
    }
}

void TfrmOpcDesign::onSvgSelect(TzovSvgPanel *aPanel, const QString &aListIdObjs, bool &aGoNextNode)
{
    const QStringList ids = aListIdObjs.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return;
    if (SelectObjNode(GetVclCompName(aPanel) + QLatin1Char(':') + ids.first(), aGoNextNode) && ids.size() > 1)
        aPanel->SelectSvgObjects(ids.first());
}

void TfrmOpcDesign::onOrsanSelect(TzovOrsanPanel *aPanel, const QString &aIdObj)
{
    SelectObjNode(GetVclCompName(aPanel) + QLatin1Char(':') + aIdObj);
}

void TfrmOpcDesign::changeRules(QObject *aObj)
{
    beOpcName->setEnabled(true);
    if (isOrsanObj(aObj))
        beOpcName->setEnabled(!static_cast<TzovOrsanObj *>(aObj)->IdLink().isEmpty());
    pSvgProps->setVisible(isSvgObj(aObj) && !SimplifiedMode());
    const TzovOpcObj *entry = aObj ? m_lookup.GetOpcObjOverObj(aObj, false, false) : nullptr;
    m_lockOpcNameEdit = true;
    QString shown = entry ? entry->OpcName() : QString();
    if (SimplifiedMode())
        shown = TzovDesignCaptions::simplifiedShown(shown);
    beOpcName->setText(shown);
    m_lockOpcNameEdit = false;
    bool isSvg = false;
    bool isOrsan = false;
    QString name = m_lookup.GetObjName(aObj, false, isSvg, isOrsan, true);
    if (isOrsan)
        name = GetVclCompName(static_cast<TzovOrsanObj *>(aObj)->OrsanPanel()) + QLatin1Char(':') + name;
    lCompName->setText(aObj ? name : QStringLiteral("<не выбран>"));
    lCompName->setToolTip(lCompName->text());
    if (TzovOpcVclWidget *binding = OpcVclWidget(); binding && aObj)
        binding->setLastSelObjName(name);
    tlRulesDataChanged();
    vgSvgPropsDataChanged();
    showStatus(aObj);
}

void TfrmOpcDesign::showStatus(QObject *aObj)
{
    if (IntoIDE() || !OpcApplication())
        return;
    // The name comes from the binding model as it now stands (the live objects of the
    // designed window, if any, keep the names they were started with); the tag is live.
    QString opcName = m_lookup.ResultingOpcName(aObj);
    qintptr tag = 0;
    bool found = false;
    if (isSvgObj(aObj)) {
        auto svgObj = static_cast<TzovSvgObj *>(aObj);
        tag = OpcApplication()->GetTagOverSvgId(svgObj->Panel(), svgObj->NodeId(), &found);
    } else if (aObj && !isOrsanObj(aObj)) {
        tag = OpcApplication()->GetTagOverComp(aObj, &found);
    }
    // A relative name gets the separator in front; an absolute one has it already.
    if (!opcName.isEmpty() && !opcName.startsWith(QLatin1Char('\\')))
        opcName.prepend(QLatin1Char('\\'));
    StatusPanel0->setText(QStringLiteral("Результирующее относительное OPC-имя: \"%1\"").arg(opcName));
    StatusPanel1->setText(found ? QStringLiteral("Tag: %1").arg(tag) : QString());
}

// ---------------------------------------------------------------------------------------
// OPC name

void TfrmOpcDesign::opcNameButtonClicked()
{
    if (fLockModified)
        return;
    const QString name = designer::SelectBrowseOpcName(OpcApplication(), QString(), this);
    if (!name.isEmpty())
        beOpcName->setText(name); // the edit handler stores it
}

void TfrmOpcDesign::opcNameEdited()
{
    if (m_lockOpcNameEdit)
        return;
    QObject *obj = SelectedObj();
    if (!OpcVclWidget() || !obj)
        return;
    QString text = beOpcName->text();
    TzovOpcObj *entry = m_lookup.GetOpcObjOverObj(obj, false, !text.isEmpty());
    if (!entry)
        return;
    if (SimplifiedMode())
        text = TzovDesignCaptions::simplifiedStored(text);
    if (text == entry->OpcName())
        return;
    entry->setOpcName(text);
    CheckDeleteOpcObj(entry, obj);
    reportModified(false);
    refreshPaintCache();
    showStatus(obj);
}

// ---------------------------------------------------------------------------------------
// SVG property grid

void TfrmOpcDesign::vgSvgPropsDataChanged()
{
    m_svgProps->showObject(SelectedObj());
}

// ---------------------------------------------------------------------------------------
// Rule list

void TfrmOpcDesign::AddListRules(QTreeWidgetItem *aNode, TzovOpcListRules *aListRules, bool aReadOnly)
{
    if (!aListRules)
        return;
    for (int i = 0; i < aListRules->Count(); ++i) {
        TzovOpcRule *rule = aListRules->Get(i);
        rule->setReadOnly(aReadOnly);
        auto item = new QTreeWidgetItem();
        item->setData(0, TzovRulesTree::RuleRole, QVariant::fromValue(quintptr(rule)));
        item->setData(0, TzovRulesTree::KindRole, int(rule->TypeRule()));
        item->setText(0, TzovDesignCaptions::ruleCaption(rule));
        item->setIcon(
            0, style()->standardIcon(rule->TypeRule() == trWrite ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft));
        if (aReadOnly || aNode)
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        if (aNode) {
            aNode->addChild(item);
            tlRules->setRootIsDecorated(true);
        } else {
            tlRules->addTopLevelItem(item);
        }
    }
}

namespace {
QTreeWidgetItem *groupNode(QTreeWidget *aTree, const QString &aCaption)
{
    auto group = new QTreeWidgetItem(aTree);
    group->setText(0, aCaption);
    group->setData(0, TzovRulesTree::KindRole, 0);
    group->setFlags(group->flags() & ~Qt::ItemIsDragEnabled & ~Qt::ItemIsDropEnabled);
    group->setIcon(0, aTree->style()->standardIcon(QStyle::SP_DirIcon));
    return group;
}

bool hasRules(const TzovOpcObj *aObj)
{
    return aObj && aObj->ListRules()->Count() > 0;
}
} // namespace

void TfrmOpcDesign::addInheritedSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj,
                                          bool aFromCheckExtern, const QString &aPrefix)
{
    // Farthest first.
    const QList<TzovOpcObj *> found = m_lookup.CloneSourceEntries(aSvgWidget, aSvgObj, aFromCheckExtern);
    for (int i = found.size() - 1; i >= 0; --i)
        if (hasRules(found[i]))
            AddListRules(groupNode(tlRules, TzovDesignCaptions::cloneGroup(aPrefix, found[i]->NameObj())),
                         found[i]->ListRules(), true);
}

void TfrmOpcDesign::addExternSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj)
{
    const QList<TzovOpcSvgWidget *> patterns = m_lookup.PatternBindings(aSvgWidget, aSvgObj);
    const QDir svgFolder = QFileInfo(aSvgWidget->FullFileName()).absoluteDir();
    for (int i = patterns.size() - 1; i >= 0; --i) {
        const QString caption =
            TzovDesignCaptions::externGroup(svgFolder.relativeFilePath(patterns[i]->FullFileName()));
        if (TzovOpcObj *entry = TzovOpcDesignLookup::PatternEntry(patterns[i], aSvgObj); hasRules(entry))
            AddListRules(groupNode(tlRules, caption), entry->ListRules(), true);
        addInheritedSvgGroups(patterns[i], aSvgObj, true, caption);
    }
}

void TfrmOpcDesign::tlRulesDataChanged()
{
    const QSignalBlocker blocker(tlRules);
    tlRules->clear();
    tlRules->setRootIsDecorated(false);
    QObject *obj = SelectedObj();
    if (obj) {
        if (isSvgObj(obj)) {
            auto svgObj = static_cast<TzovSvgObj *>(obj);
            if (TzovOpcSvgWidget *binding = m_lookup.SvgWidgetOfPanel(svgObj->Panel())) {
                addExternSvgGroups(binding, svgObj);
                addInheritedSvgGroups(binding, svgObj, false, QString());
            }
        } else {
            QWidget *frame = nullptr;
            TzovOpcObj *inherited = m_lookup.CheckInheritedVclOpcObj(obj, frame);
            if (hasRules(inherited))
                AddListRules(groupNode(tlRules, TzovDesignCaptions::frameGroup(
                                                    QString::fromLatin1(frame->metaObject()->className()))),
                             inherited->ListRules(), true);
        }
        if (TzovOpcObj *own = GetSelectedOpcObj(true))
            AddListRules(nullptr, own->ListRules(), false);
    }
    tlRules->expandAll();
    // The first rule node gets the focus.
    QTreeWidgetItem *first = nullptr;
    for (QTreeWidgetItemIterator it(tlRules); *it && !first; ++it)
        if (TzovRulesTree::kindOf(*it) != 0)
            first = *it;
    if (first)
        tlRules->setCurrentItem(first);
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        ++nodes;
    // As high as its nodes (the pane scrolls), never empty-looking.
    tlRules->setFixedHeight(nodes ? nodes * 19 + 29 : 60);
    rulesSelectionChanged();
}

void TfrmOpcDesign::tlRulesDataRefresh()
{
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        if (TzovOpcRule *rule = TzovRulesTree::ruleOf(*it))
            (*it)->setText(0, TzovDesignCaptions::ruleCaption(rule));
}

TzovOpcRule *TfrmOpcDesign::GetSelectedRule() const
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    return selected.isEmpty() ? nullptr : TzovRulesTree::ruleOf(selected.first());
}

TzovOpcRule *TfrmOpcDesign::GetSelectedRootRule() const
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    QTreeWidgetItem *item = selected.first();
    while (item->parent())
        item = item->parent();
    return TzovRulesTree::ruleOf(item);
}

void TfrmOpcDesign::SelectRule(TzovOpcRule *aRule)
{
    selectRuleItem(aRule, true);
}

bool TfrmOpcDesign::selectRuleItem(TzovOpcRule *aRule, bool aFocus)
{
    if (!aRule)
        return false;
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        if (TzovRulesTree::ruleOf(*it) == aRule) {
            if (aFocus)
                tlRules->setFocus();
            tlRules->setCurrentItem(*it);
            tlRules->scrollToItem(*it);
            return true;
        }
    return false;
}

void TfrmOpcDesign::rulesSelectionChanged()
{
    TzovOpcRule *rule = GetSelectedRule();
    QObject *obj = SelectedObj();
    TzovOpcObj *own = GetSelectedOpcObj(true);
    if (rule && rule->TypeRule() == trSetProperty) {
        frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
        frmRulesA->SetCurRule(OpcVclWidget(), static_cast<TzovOpcSetRule *>(rule), obj, m_userFuncProvider, own);
    } else if (rule && rule->TypeRule() == trWrite) {
        frmRulesA->SetCurRule(nullptr, nullptr, nullptr, m_userFuncProvider, own);
        frmRulesW->SetCurRule(OpcVclWidget(), static_cast<TzovOpcWriteRule *>(rule), m_userFuncProvider);
    } else {
        frmRulesA->SetCurRule(nullptr, nullptr, nullptr, m_userFuncProvider, own);
        frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
    }
}

void TfrmOpcDesign::clearRulePanes()
{
    frmRulesA->SetCurRule(nullptr, nullptr, nullptr, nullptr, nullptr);
    frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
}

void TfrmOpcDesign::setAlwaysPropTrue(TzovOpcObj *aEntry, const QString &aName)
{
    TzovSvgPropsPane::storeAlwaysProp(aEntry, aName, QStringLiteral("True"));
}

void TfrmOpcDesign::AddRule()
{
    const QPointer<QObject> picked = SelectedObj();
    if (!RulesForm() || !OpcVclWidget() || !picked)
        return;
    const QString pickedName = uniqueName(picked);
    QString names;
    TzovOpcTypeRule kind = trNone;
    if (designer::SelectProperty(picked, true, true, false, &m_filterForms, names, kind, this) != 1)
        return;
    // Created only now: the tree may have been rebuilt while the picker was open.
    QObject *obj = objectAgain(picked, pickedName);
    TzovOpcObj *entry = obj && OpcVclWidget() ? m_lookup.GetOpcObjOverObj(obj, true, true) : nullptr;
    if (!entry)
        return;
    const QStringList chosen = names.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    TzovOpcListRules *rules = entry->ListRules();
    const int position = rules->IndexOf(GetSelectedRootRule());
    TzovOpcRule *last = nullptr;
    auto insert = [&](TzovOpcRule *aRule) {
        if (position >= 0)
            rules->Insert(position, aRule, false);
        else
            rules->Add(aRule);
        last = aRule;
    };
    auto remainingState = [] {
        return new TzovOpcSetState(false, QString(), QStringLiteral("$OPC_REMAINING_STATE"), 0);
    };
    if (kind == trSetProperty && !chosen.isEmpty()) {
        auto rule = new TzovOpcSetRule(QString(), false, false);
        TzovOpcSetState *state = remainingState();
        rule->ListSetStates()->Add(state);
        for (const QString &name : chosen) {
            bool ok = false;
            const QString value = GetObjPropValue(obj, name, ok).toString();
            state->ListSetProperties()->Add(
                new TzovOpcSetProperty(NameType(obj, name), 0, name, ok ? value : QString(), QString(), false));
        }
        insert(rule);
    } else if (kind == trWrite) {
        for (const QString &name : chosen) {
            const PzovOpcEvent event = GetOpcEventOverName(name);
            if (!event)
                continue;
            insert(
                new TzovOpcWriteRule(event, trOpcTag, QString(), trOpcTag, QString(), false, 192, false, true, false));
            if (event->TypeEvent == teLeftClick || event->TypeEvent == teRightClick) {
                const Answer answer = ui().message(MessageKind::Question, classlib::applicationTitle(),
                                                   QStringLiteral("Установить свойства объекта для имитации нажатия ?"),
                                                   Buttons::YesNo, this);
                if (answer == Answer::Yes) {
                    setAlwaysPropTrue(entry, event->TypeEvent == teLeftClick ? QStringLiteral("AnimatePress.Left")
                                                                             : QStringLiteral("AnimatePress.Right"));
                    setAlwaysPropTrue(entry, QStringLiteral("Hightlight"));
                    vgSvgPropsDataChanged();
                }
            }
        }
    } else if (kind == trExtraProperty && !chosen.isEmpty()) {
        auto rule = new TzovOpcSetRule(QString(), false, false);
        for (const QString &name : chosen) {
            const PzovOpcExtraProperty extra = GetExtraPropertyOverName(name);
            if (!extra)
                continue;
            if (extra->TypeProperty == tepBlink) {
                rule->setIsBlink(true);
            } else {
                TzovOpcSetState *state = remainingState();
                if (extra->TypeProperty == tepRotation)
                    state->setRotation(new TzovOpcRotation);
                else
                    state->setLinearMotion(new TzovOpcLinearMotion);
                rule->ListSetStates()->Add(state);
            }
        }
        insert(rule);
    }
    if (!last) {
        CheckDeleteOpcObj(entry, obj);
        return;
    }
    refreshPaintCache();
    tlRulesDataChanged();
    SelectRule(last);
    Modified();
}

void TfrmOpcDesign::DeleteRule()
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    // The questions below are modal: the tree may be rebuilt meanwhile.
    const QPointer<QObject> obj = SelectedObj();
    const QString objName = uniqueName(obj);
    TzovOpcObj *entry = GetSelectedOpcObj(true);
    if (selected.isEmpty() || !obj || !entry)
        return;
    TzovOpcRule *rule = TzovRulesTree::ruleOf(selected.first());
    if (!rule || rule->ReadOnly() || entry->ListRules()->IndexOf(rule) < 0)
        return;
    if (ui().message(
            MessageKind::Question, classlib::applicationTitle(),
            // The last letter of the first word is the Latin "a", as operators know the text.
            QStringLiteral("Привязкa \"%1\" будет удалена. Продолжить?").arg(TzovDesignCaptions::ruleCaption(rule)),
            Buttons::YesNoDefaultNo, this) != Answer::Yes)
        return;
    if (isClickRule(rule)) {
        if (ui().message(MessageKind::Question, classlib::applicationTitle(),
                         QStringLiteral("Удалить свойства объекта для имитации нажатия ?"), Buttons::YesNoDefaultNo,
                         this) == Answer::Yes) {
            const bool left = static_cast<TzovOpcWriteRule *>(rule)->OpcEvent()->TypeEvent == teLeftClick;
            TzovSvgPropsPane::removeAlwaysProp(entry, left ? QStringLiteral("AnimatePress.Left")
                                                           : QStringLiteral("AnimatePress.Right"));
            bool otherClick = false;
            for (int i = 0; i < entry->ListRules()->Count(); ++i)
                if (entry->ListRules()->Get(i) != rule && isClickRule(entry->ListRules()->Get(i)))
                    otherClick = true;
            if (!otherClick)
                TzovSvgPropsPane::removeAlwaysProp(entry, QStringLiteral("Hightlight"));
            vgSvgPropsDataChanged();
        }
    }
    clearRulePanes();
    entry->ListRules()->Delete(rule);
    CheckDeleteOpcObj(entry, objectAgain(obj, objName));
    refreshPaintCache();
    tlRulesDataChanged();
    Modified();
}

void TfrmOpcDesign::rulesReordered()
{
    QObject *obj = SelectedObj();
    TzovOpcObj *entry = obj && OpcVclWidget() ? m_lookup.GetOpcObjOverObj(obj, true, true) : nullptr;
    if (!entry)
        return;
    QList<TzovOpcRule *> order;
    for (int i = 0; i < tlRules->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tlRules->topLevelItem(i);
        if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
            order.append(TzovRulesTree::ruleOf(item));
    }
    // Refilled without freeing: the same rules in the new order.
    TzovOpcListRules *rules = entry->ListRules();
    const bool owning = rules->DestroyItems();
    rules->setDestroyItems(false);
    rules->Clear();
    rules->setDestroyItems(owning);
    for (TzovOpcRule *rule : order)
        rules->Add(rule);
    Modified();
}

bool TfrmOpcDesign::copyRules(bool aOnlySelected, bool aOnlyCheck)
{
    QList<TzovOpcRule *> rules;
    if (aOnlySelected) {
        for (QTreeWidgetItem *item : tlRules->selectedItems())
            if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
                rules.append(TzovRulesTree::ruleOf(item));
    } else {
        for (int i = 0; i < tlRules->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tlRules->topLevelItem(i);
            if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
                rules.append(TzovRulesTree::ruleOf(item));
        }
    }
    if (rules.isEmpty())
        return false;
    if (!aOnlyCheck) {
        auto data = new QMimeData;
        data->setData(TzovRulesClipboardCodec::mimeType(),
                      TzovRulesClipboardCodec::encode(TzovRulesClipboardCodec::rulesToXml(rules)));
        QGuiApplication::clipboard()->setMimeData(data);
    }
    return true;
}

bool TfrmOpcDesign::pasteRules(bool aOnlyCheck)
{
    QObject *obj = SelectedObj();
    if (!obj)
        return false;
    TzovOpcObj *entry = nullptr;
    if (!aOnlyCheck) {
        entry = OpcVclWidget() ? m_lookup.GetOpcObjOverObj(obj, true, true) : nullptr;
        if (!entry)
            return false;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(TzovRulesClipboardCodec::mimeType()))
        return false;
    const QString text = TzovRulesClipboardCodec::decode(data->data(TzovRulesClipboardCodec::mimeType()));
    const bool result = TzovRulesClipboardCodec::xmlToRules(text, entry ? entry->ListRules() : nullptr, aOnlyCheck);
    if (entry && !result)
        CheckDeleteOpcObj(entry, obj);
    if (result && !aOnlyCheck)
        refreshPaintCache();
    return result;
}

// ---------------------------------------------------------------------------------------
// Changes, idle, close

void TfrmOpcDesign::reportModified(bool aRuleChange)
{
    if (TzovOpcVclWidget *binding = OpcVclWidget()) {
        binding->Modified();
        // Rules of a schematic object live in its type template, saved with the templates.
        if (aRuleChange && isOrsanObj(SelectedObj()) && OpcApplication() && OpcApplication()->ListTypesObjs())
            OpcApplication()->ListTypesObjs()->markModified();
    }
    if (m_onSetEventModified)
        m_onSetEventModified();
}

void TfrmOpcDesign::Modified()
{
    reportModified(true);
}

void TfrmOpcDesign::ApplicationOnIdle(bool &aDone)
{
    QWidget *focus = QApplication::focusWidget();
    const bool treeOrRules = focus == tlComponents || focus == tlRules;
    TzovOpcVclWidget *binding = OpcVclWidget();
    for (int i = m_actions.size() - 1; i >= 0; --i) {
        QAction *action = m_actions[i];
        if (action == aDeleteRule) {
            const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
            TzovOpcRule *rule = selected.isEmpty() ? nullptr : TzovRulesTree::ruleOf(selected.first());
            action->setEnabled(rule && !rule->ReadOnly());
        } else if (action == aSave) {
            if (binding)
                action->setEnabled(binding->IsModified() && m_checkSave);
        } else if (action == aCopyOneRule || action == aCopyAllRules || action == aPasteAllRules) {
            action->setEnabled(treeOrRules);
        }
    }
    frmRulesA->ApplicationOnIdle(aDone);
    frmRulesW->ApplicationOnIdle(aDone);
}

void TfrmOpcDesign::showEvent(QShowEvent *aEvent)
{
    QWidget::showEvent(aEvent);
    // Now that the frame is known: the whole window on the screen.
    if (!isMaximized() && !isFullScreen())
        placeOnScreen(geometry());
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        const QRect area = screens.first()->geometry();
        if (x() < area.left() || x() > area.right() || y() < area.top() || y() > area.bottom())
            move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    setTransientParentWindow();
}

void TfrmOpcDesign::hideEvent(QHideEvent *aEvent)
{
    QWidget::hideEvent(aEvent);
    if (QWidget *designed = RulesForm())
        SetSvgDesign(designed, false);
}

void TfrmOpcDesign::closeEvent(QCloseEvent *aEvent)
{
    if (m_closing) {
        aEvent->ignore();
        return;
    }
    m_closing = true;
    QPointer<QWidget> active = QApplication::focusWidget();
    TzovOpcVclWidget *binding = OpcVclWidget();
    bool close = true;
    if (m_checkSave && !IntoIDE() && binding && binding->IsModified()) {
        const Answer answer = ui().message(MessageKind::Question, classlib::applicationTitle(),
                                           QStringLiteral("Динамизация была изменена. Сохранить изменения ?"),
                                           Buttons::YesNoCancel, this);
        if (answer == Answer::Cancel) {
            close = false;
        } else if (answer == Answer::Yes) {
            try {
                binding->Save();
            } catch (const classlib::Exception &e) {
                // A failed save keeps the editor open, so nothing is lost.
                qCWarning(lcOpcDesign) << "binding save failed:" << e.message();
                ui().message(MessageKind::Error, classlib::applicationTitle(), e.message(), Buttons::Ok, this);
                close = false;
            }
        } else if (OpcApplication()) {
            // The bindings are restarted from the files on disk; the unsaved changes go.
            OpcApplication()->postRestart();
        }
    }
    m_closing = false;
    if (!close) {
        if (active)
            active->setFocus();
        aEvent->ignore();
        return;
    }
    saveLayout();
    QWidget::closeEvent(aEvent);
}

// ---------------------------------------------------------------------------------------
// Layout kept per user

void TfrmOpcDesign::saveLayout() const
{
    classlib::SettingsStore store = classlib::SettingsStore::user();
    const QString key = settingsKey();
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The frame's corner, as the window was last placed (a hidden window keeps it).
    const QPoint corner = g.topLeft() - (geometry().topLeft() - frameGeometry().topLeft());
    const QList<int> main = spMain->sizes();
    const QList<int> left = Panel1->sizes();
    const auto value = [&key](const char *name, int v) {
        return classlib::SettingsStore::Change{key, QLatin1String(name), QString::number(v)};
    };
    QList<classlib::SettingsStore::Change> changes{value("cbEasyMode_Checked", cbEasyMode->isChecked() ? 1 : 0),
                                                   value("Left", corner.x()),
                                                   value("Top", corner.y()),
                                                   value("Width", g.width()),
                                                   value("Height", g.height()),
                                                   value("WindowState", isMaximized() ? 2 : 0),
                                                   value("Panel1_Width", main.value(0)),
                                                   value("pListComponents_Width", left.value(0)),
                                                   value("pRules_Height", pRules->height())};
    // A hidden pane (the simplified mode) measures 0: the width full mode last gave it is
    // stored instead, and none while that is not known, so no pane comes back collapsed.
    const int rulesG = pRulesG->isHidden() ? m_rulesGWidth : main.value(1);
    if (rulesG >= pRulesG->minimumWidth())
        changes.append(value("pRulesG_Width", rulesG));
    // One rewrite of the file for the whole layout.
    QString error;
    if (!store.apply(changes, &error))
        qCWarning(lcOpcDesign) << "the binding editor's layout could not be stored:" << error;
}

void TfrmOpcDesign::restoreLayout()
{
    const classlib::SettingsStore store = classlib::SettingsStore::user();
    const QString key = settingsKey();
    if (!store.contains(key, QStringLiteral("Width")))
        return;
    const bool simplified = store.readInt(key, QStringLiteral("cbEasyMode_Checked"), 1) != 0;
    cbEasyMode->setChecked(simplified);
    int w = store.readInt(key, QStringLiteral("Width"), width());
    const int h = store.readInt(key, QStringLiteral("Height"), height());
    const int panel1 = store.readInt(key, QStringLiteral("Panel1_Width"), 0);
    // A pane stored collapsed (0, as a simplified window once stored it) is not restored.
    const int storedRulesG = store.readInt(key, QStringLiteral("pRulesG_Width"), 0);
    const int rulesG = storedRulesG >= pRulesG->minimumWidth() ? storedRulesG : 0;
    if (rulesG > 0)
        m_rulesGWidth = rulesG;
    // The width is the window's in the mode it was stored in; the editor starts simplified,
    // so a full-mode width is what unticking the box comes back to.
    if (!simplified && w > 100) {
        m_fullWidth = w;
        w = qMax(minimumWidth(), w - (rulesG > 0 ? rulesG : kDefaultRulesGWidth) - spMain->handleWidth());
    }
    // Left and Top are the frame's.
    const QMargins frame = frameMargins();
    QRect g(QPoint(store.readInt(key, QStringLiteral("Left"), x()) + frame.left(),
                   store.readInt(key, QStringLiteral("Top"), y()) + frame.top()),
            size());
    if (w > 100 && h > 100)
        g.setSize(QSize(w, h));
    placeOnScreen(g);
    if (panel1 > 0)
        spMain->setSizes({panel1, rulesG > 0 ? rulesG : kDefaultRulesGWidth});
    const int list = store.readInt(key, QStringLiteral("pListComponents_Width"), 0);
    if (list > 0 && panel1 > list)
        Panel1->setSizes({list, panel1 - list});
    if (store.readInt(key, QStringLiteral("WindowState"), 0) == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QMargins TfrmOpcDesign::frameMargins() const
{
    // Known once the window was shown; before that the host's main window's frame stands
    // for it.
    const QWidget *framed = this;
    if (!isVisible()) {
        const QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
        framed = host && host->isVisible() ? host : nullptr;
    }
    if (!framed)
        return {};
    const QRect outer = framed->frameGeometry(), inner = framed->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QRect TfrmOpcDesign::fittedToScreen(QRect g) const
{
    QScreen *screen = QGuiApplication::screenAt(g.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return g;
    const QRect area = screen->availableGeometry().marginsRemoved(frameMargins());
    g.setSize(g.size().boundedTo(area.size()).expandedTo(minimumSize()));
    g.moveLeft(qBound(area.left(), g.left(), qMax(area.left(), area.right() + 1 - g.width())));
    g.moveTop(qBound(area.top(), g.top(), qMax(area.top(), area.bottom() + 1 - g.height())));
    return g;
}

void TfrmOpcDesign::placeOnScreen(const QRect &aGeometry)
{
    const QRect g = fittedToScreen(aGeometry);
    if (g.size() != size())
        resize(g.size());
    // Placed by its frame, as the window manager places it and the layout stores it.
    if (g.topLeft() != geometry().topLeft())
        move(g.topLeft() - QPoint(frameMargins().left(), frameMargins().top()));
}

// ---------------------------------------------------------------------------------------

TfrmOpcDesign *designer::createOpcDesignForm()
{
    return new TfrmOpcDesign(applicationWindow());
}

bool designer::zovInputQuery(const QString &aCaption, const QString &aPrompt, QString &aValue, QWidget *aCenterForm,
                             QWidget *aOwner)
{
    QDialog dialog(dialogOwner(aCenterForm ? aCenterForm : aOwner), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setObjectName(QStringLiteral("zovInputQuery"));
    dialog.setWindowTitle(aCaption);
    const QFontMetrics metrics(dialog.font());
    // Dialog units from the font: the average width of the 52 Latin letters and the text height.
    const int unitX =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int unitY = metrics.height();
    auto du = [](int aValue, int aUnit, int aDiv) { return aValue * aUnit / aDiv; };
    auto prompt = new QLabel(aPrompt, &dialog);
    prompt->setWordWrap(true);
    prompt->setGeometry(du(8, unitX, 4), du(8, unitY, 8), du(164, unitX, 4), prompt->heightForWidth(du(164, unitX, 4)));
    auto edit = new QLineEdit(aValue, &dialog);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(255);
    edit->setGeometry(prompt->x(), prompt->geometry().bottom() + 5, du(164, unitX, 4), edit->sizeHint().height());
    edit->selectAll();
    auto ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    auto cancel = new QPushButton(QStringLiteral("Отмена"), &dialog);
    const int buttonTop = edit->geometry().bottom() + 15;
    ok->setGeometry(du(38, unitX, 4), buttonTop, du(50, unitX, 4), du(14, unitY, 8));
    cancel->setGeometry(du(92, unitX, 4), buttonTop, du(50, unitX, 4), du(14, unitY, 8));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.setFixedSize(du(180, unitX, 4), ok->geometry().bottom() + 13);
    const QRect around =
        aCenterForm ? aCenterForm->frameGeometry()
                    : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    if (around.isValid())
        dialog.move(around.x() + (around.width() - dialog.width()) / 2,
                    around.y() + (around.height() - dialog.height()) / 2);
    edit->setFocus();
    if (classlib::execDialog(dialog) != QDialog::Accepted)
        return false;
    aValue = edit->text();
    return true;
}
