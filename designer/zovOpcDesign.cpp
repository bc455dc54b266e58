/*
 * Implements the binding editor, a non-modal window that designs one host window at a time. The
 * object tree, the object pane with its rule list and SVG values, and the rule editors sit in two
 * splitters, whose geometry TzovDesignWindowLayout stores and restores. SetRulesForm switches the
 * designed window, finds or creates its binding and rebuilds the tree. Selection then flows from
 * the tree or the designed window through changeRules into the panes, ending with takeBaseline.
 * Edits become steps on an undo stack whose hooks empty the panes before a step and select the
 * object and rule row again after it. An idle pass enables the actions, closing asks whether to
 * save a modified binding, and zovInputQuery is a small text prompt sized in dialog units.
 */
#include "designer/zovOpcDesign.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovDesignWindowLayout.h"
#include "designer/zovOpcDesignPanes.h"
#include "designer/zovOpcDesignText.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesW.h"
#include "designer/zovSvgPropsPane.h"

#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

Q_LOGGING_CATEGORY(lcOpcDesign, "ulv.designer.editor", QtWarningMsg)

using classlib::Answer;
using classlib::Buttons;
using classlib::MessageKind;
using classlib::ui;

namespace {

// The left panes' and the right pane's widths on the form.
constexpr int kDefaultPanel1Width = 486;
constexpr int kFormRulesGWidth = 549;

bool isSvgObj(const QObject *aObj)
{
    // A null object is never an SVG object.
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

// The name of the binding file of a window whose class has none yet, asked until it is one
// that can be used; empty when cancelled.
QString askBindingFileName(TzovOpcApplication *aApp, const QString &aWindowName, QWidget *aOwner)
{
    const QString prompt =
        QStringLiteral("Файл сохранения динамизации для формы \"%1\" не задан.\r\nЗадайте имя файла.\r\n"
                       "Файл будет сохранен в директорию \"%2\" с расширением \"%3\"")
            .arg(aWindowName, aApp ? aApp->ProjectPath() : QString(), QStringLiteral(".xml"));
    // These are the file names of every binding the application has; they are handed to the check
    // together with the typed name.
    QStringList used;
    if (aApp)
        for (int i = 0; i < aApp->ListVclWidgets()->Count(); ++i)
            used.append(aApp->ListVclWidgets()->Get(i)->FileName());
    QString value;
    // The user is asked until the check accepts; value keeps the last text typed, so each retry
    // starts from it.
    for (;;) {
        if (!designer::zovInputQuery(QStringLiteral("Редактор динамизации"), prompt, value, nullptr, aOwner))
            return QString();
        const TzovBindingFileNameCheck::Result check =
            TzovBindingFileNameCheck::check(value, aApp ? aApp->applicationFileName() : QString(), used);
        // The checked name is returned, which may differ from the one typed.
        if (check.ok)
            return check.fileName;
        ui().message(MessageKind::Warning, QStringLiteral("Редактор динамизации"), check.error, Buttons::Ok, aOwner);
    }
}

} // namespace

QString TfrmOpcDesign::settingsKey()
{
    // The editor and its layout share one key.
    return TzovDesignWindowLayout::settingsKey();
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
    initState(
        this,
        [this](TzovOrsanPanel *p, const QString &id) {
            // A panel's pick selects the tree node named by the component's name, a colon and the
            // id.
            SelectObjNode(lookup().GetVclCompName(p) + QLatin1Char(':') + id);
        },
        [this](TzovSvgPanel *p, const QString &ids, bool &goNext) {
            // Several ids come one per line; empty lines are dropped, and an empty list selects
            // nothing.
            const QStringList list = ids.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
            if (list.isEmpty())
                return;
            // SelectObjNode sets goNext when no node has that name. When there is more than one
            // id, and only if the node was found, the panel is asked to select by the first id.
            if (SelectObjNode(lookup().GetVclCompName(p) + QLatin1Char(':') + list.first(), goNext) && list.size() > 1)
                p->SelectSvgObjects(list.first());
        });
    // The layout is built first, because restore needs the splitters and the checkbox.
    buildLayout();
    aSave->setEnabled(false);
    tbGeneral->setVisible(false);
    StatusBar->setVisible(!IntoIDE());
    // The window keeps this size when no layout was stored, since restore then returns early.
    resize(1035, 765);
    // restore sizes the window by the stored simplified flag; the setChecked that follows emits no
    // clicked signal, so it does not run SimplifiedModeChanged.
    m_layout->restore();
    // Every new editor starts in simplified mode, whatever was stored.
    cbEasyMode->setChecked(true);
}

TfrmOpcDesign::~TfrmOpcDesign()
{
    // The layout is saved here as well as in closeEvent, so an editor deleted without a close
    // still keeps its layout.
    m_layout->save();
    // The designed window's destruction must not reach an editor that is already gone.
    QObject::disconnect(m_destroyedConnection);
    // The steps are cleared as QWidget's destructor frees them, after this class is gone;
    // their signals must no longer reach the undo and redo actions' texts written from here.
    QObject::disconnect(undoStack(), nullptr, nullptr, nullptr);
    // The panels of the designed window must not keep selection observers into this editor.
    TzovOpcListObjsForm::RemoveSelectObservers();
    // The global editor pointer is cleared only when it names this editor.
    if (designer::opcDesignForm() == this)
        designer::setOpcDesignForm(nullptr);
}

void TfrmOpcDesign::buildLayout()
{
    // Each action is added to the window, so its key works wherever the focus is inside it. It is
    // also listed in m_actions for the idle pass, and its slot runs through classlib::guarded.
    auto make = [this](const char *aName, const QString &aCaption, const QString &aHint, const QKeySequence &aKey,
                       std::function<void()> aSlot) {
        auto action = new QAction(aCaption, this);
        action->setObjectName(QLatin1String(aName));
        action->setToolTip(aHint);
        action->setStatusTip(aHint);
        if (!aKey.isEmpty())
            action->setShortcut(aKey);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [aSlot] { classlib::guarded(aSlot); });
        addAction(action);
        m_actions.append(action);
        return action;
    };
    aAddRule = make("aAddRule", QStringLiteral("Добавить привязку"), QStringLiteral("Добавить привязку к OPC серверу"),
                    QKeySequence(Qt::Key_Insert), [this] { AddRule(); });
    aDeleteRule = make("aDeleteRule", QStringLiteral("Удалить привязку"), QStringLiteral("Удалить привязку"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DeleteRule(); });
    // Saves the current binding, and does nothing when there is none.
    aSave = make("aSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить динамизацию"), QKeySequence(), [this] {
        if (TzovOpcVclWidget *binding = OpcVclWidget())
            binding->Save();
    });
    aCopyOneRule = make("aCopyOneRule", QStringLiteral("Копировать действие"), QStringLiteral("Копировать действие"),
                        QKeySequence(), [this] { copyRules(true, false); });
    aCopyAllRules =
        make("aCopyAllRules", QStringLiteral("Копировать все действия"), QStringLiteral("Копировать все действия"),
             QKeySequence(), [this] { copyRules(false, false); });
    aPasteAllRules = make("aPasteAllRules", QStringLiteral("Вставить действия"), QStringLiteral("Вставить действия"),
                          QKeySequence(), [this] {
                              // After a successful paste, the rule list is rebuilt, the step is
                              // named and the binding is marked modified.
                              if (pasteRules(false)) {
                                  tlRulesDataChanged();
                                  nameNextStep(QStringLiteral("вставка привязок"));
                                  Modified();
                              }
                          });

    auto root = new QVBoxLayout(this);
    // There are no margins, because the window layout takes the splitter to span the whole window.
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

    // Object tree.
    m_tree = new TzovDesignObjectTree(*this, Panel1);
    pListComponents = m_tree;
    // The checkbox lives in the tree pane. Only its clicked signal, which a user's click emits,
    // switches the mode here; setChecked does not.
    cbEasyMode = m_tree->easyMode();
    tlComponents = m_tree->view();
    connect(m_tree, &TzovDesignObjectTree::userSelected, this,
            [this] { classlib::guarded([this] { showSelection(); }); });
    connect(cbEasyMode, &QCheckBox::clicked, this,
            [this] { classlib::guarded([this] { SimplifiedModeChanged(cbEasyMode); }); });

    // Object pane: the object's header and OPC name, its rules, its SVG values.
    sbListRules = new QScrollArea(Panel1);
    sbListRules->setObjectName(QStringLiteral("sbListRules"));
    sbListRules->setMinimumWidth(30);
    sbListRules->setWidgetResizable(true);
    sbListRules->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto objectPane = new QWidget(sbListRules);
    auto objectLayout = new QVBoxLayout(objectPane);
    objectLayout->setContentsMargins(0, 0, 0, 0);
    m_object = new TzovDesignObjectPane(*this, StatusPanel0, StatusPanel1, objectPane);
    lCompName = m_object->lCompName;
    pCompConfig = m_object->pCompConfig;
    pVisibility = m_object->pVisibility;
    lOpcName = m_object->lOpcName;
    beOpcName = m_object->beOpcName;
    beOpcNameButton = m_object->beOpcNameButton;
    objectLayout->addWidget(m_object);
    // A changed OPC name repaints the tree's nodes.
    connect(m_object, &TzovDesignObjectPane::opcNameChanged, m_tree, &TzovDesignObjectTree::refreshPaintCache);

    m_rules = new TzovDesignRuleList(*this, aAddRule, aDeleteRule, objectPane);
    pRules = m_rules;
    tlRules = m_rules->tree();
    objectLayout->addWidget(m_rules);

    m_svgProps = new TzovSvgPropsPane(lookup(), objectPane);
    pSvgProps = m_svgProps;
    vgSvgProps = m_svgProps->view();
    svgPropsModel = m_svgProps->model();
    objectLayout->addWidget(pSvgProps);
    objectLayout->addStretch(1);
    pSvgProps->hide();
    // For an edited SVG value, CheckDeleteOpcObj runs on the entry and the object, then the step
    // is named, the change reported and the tree repainted.
    connect(m_svgProps, &TzovSvgPropsPane::edited, this, [this](TzovOpcObj *entry, QObject *obj) {
        CheckDeleteOpcObj(entry, obj);
        nameNextStep(QStringLiteral("изменение свойства SVG"));
        reportModified(false);
        m_tree->refreshPaintCache();
    });
    sbListRules->setWidget(objectPane);

    // Right pane with the rule editors.
    m_editors = new TzovDesignRuleEditors(*this, spMain);
    pRulesG = m_editors;
    pConfigRules = m_editors->pConfigRules;
    frmRulesA = m_editors->frmRulesA;
    frmRulesW = m_editors->frmRulesW;
    // Edits in either rule editor refresh the list's captions only; the list is not rebuilt.
    frmRulesA->setOnEditChanged([this] { tlRulesDataRefresh(); });
    frmRulesA->setOnModified([this] { Modified(); });
    frmRulesW->setOnEditChanged([this] { tlRulesDataRefresh(); });
    frmRulesW->setOnModified([this] { Modified(); });
    connect(m_rules, &TzovDesignRuleList::currentRuleChanged, this,
            [this] { m_editors->showRule(m_rules->selectedRule()); });
    // The editors drop their rule before the list's rules change.
    connect(m_rules, &TzovDesignRuleList::rulesAboutToChange, m_editors, &TzovDesignRuleEditors::clear);
    connect(m_rules, &TzovDesignRuleList::rulesChanged, m_tree, &TzovDesignObjectTree::refreshPaintCache);
    connect(m_rules, &TzovDesignRuleList::alwaysPropsChanged, this, [this] { vgSvgPropsDataChanged(); });

    // 241 + 245 = 486, the left panes' default width.
    Panel1->setSizes({241, 245});
    spMain->setSizes({kDefaultPanel1Width, kFormRulesGWidth});
    // The right pane is the client: what the window gains or loses is its.
    spMain->setStretchFactor(0, 0);
    spMain->setStretchFactor(1, 1);
    // Dragged, the panes stop at their least widths: a pane collapsed to 0 would be stored so.
    spMain->setChildrenCollapsible(false);
    root->addWidget(StatusBar);

    // One menu serves both the tree and the rule list; it pops up at the click, mapped from the
    // view's viewport to the screen.
    pmCopyPaste = new QMenu(this);
    pmCopyPaste->addAction(aCopyOneRule);
    pmCopyPaste->addAction(aCopyAllRules);
    pmCopyPaste->addSeparator();
    pmCopyPaste->addAction(aPasteAllRules);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(tlComponents), static_cast<QAbstractItemView *>(tlRules)})
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { pmCopyPaste->popup(view->viewport()->mapToGlobal(pos)); });

    // Undo and redo: on the rule list's toolbar and under the keys anywhere in the window.
    QUndoStack *steps = undoStack();
    aUndo = new QAction(QStringLiteral("Отменить"), this);
    aUndo->setObjectName(QStringLiteral("aUndo"));
    aUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Both actions stay disabled until the stack reports a step; the stack's signals keep them
    // enabled or not, and append the step's name to their captions.
    aUndo->setEnabled(false);
    aRedo = new QAction(QStringLiteral("Повторить"), this);
    aRedo->setObjectName(QStringLiteral("aRedo"));
    aRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    aRedo->setEnabled(false);
    // Icons: the rule list's toolbar is narrow, and the tool tip names the step.
    aUndo->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    aRedo->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    for (QAction *action : {aUndo, aRedo})
        action->setShortcutContext(Qt::WindowShortcut);
    connect(aUndo, &QAction::triggered, this, [steps] { classlib::guarded([steps] { steps->undo(); }); });
    connect(aRedo, &QAction::triggered, this, [steps] { classlib::guarded([steps] { steps->redo(); }); });
    connect(steps, &QUndoStack::canUndoChanged, aUndo, &QAction::setEnabled);
    connect(steps, &QUndoStack::canRedoChanged, aRedo, &QAction::setEnabled);
    connect(steps, &QUndoStack::undoTextChanged, aUndo, [this](const QString &text) {
        aUndo->setText(text.isEmpty() ? QStringLiteral("Отменить") : QStringLiteral("Отменить: ") + text);
    });
    connect(steps, &QUndoStack::redoTextChanged, aRedo, [this](const QString &text) {
        aRedo->setText(text.isEmpty() ? QStringLiteral("Повторить") : QStringLiteral("Повторить: ") + text);
    });
    // The actions are added to the toolbar only when the rule list has one of that name.
    if (auto rulesBar = m_rules->findChild<QToolBar *>(QStringLiteral("tbRules"))) {
        rulesBar->addSeparator();
        rulesBar->addAction(aUndo);
        rulesBar->addAction(aRedo);
    }
    new TzovDesignUndoKeys(this, aUndo, aRedo, [this] { takeBaseline(); });
    setStepHooks(
        [this] {
            // The rules shown are about to be replaced.
            const TzovOpcObj *own = GetSelectedOpcObj(true);
            // Before a step, the selected rule's row is remembered and both panes are emptied, so
            // neither shows a rule that the step replaces.
            m_stepRuleRow = own ? own->ListRules()->IndexOf(m_rules->selectedRule()) : -1;
            m_editors->clear();
            m_rules->clear();
        },
        [this](const QString &aObjName) {
            m_tree->refreshPaintCache();
            // After a step, the object the step names is selected again if its node still exists;
            // otherwise the current selection's rules are shown anew. The rule row is clamped, so
            // row 5 of an object that now has 3 rules selects row 2.
            if (nodeOfName(aObjName))
                SelectObjNode(aObjName);
            else
                changeRules(SelectedObj());
            const TzovOpcObj *own = GetSelectedOpcObj(true);
            if (own && m_stepRuleRow >= 0 && own->ListRules()->Count() > 0)
                m_rules->selectRule(own->ListRules()->Get(qMin(m_stepRuleRow, own->ListRules()->Count() - 1)), false);
        });

    // The layout watches this window. The designed window it stays above is RulesForm(), and
    // hiding the editor switches that window's design mode off.
    m_layout = new TzovDesignWindowLayout(
        {this, spMain, Panel1, pRules, pRulesG, cbEasyMode}, [this] { return RulesForm(); },
        [this] {
            if (QWidget *designed = RulesForm())
                SetSvgDesign(designed, false);
        });
}

void TfrmOpcDesign::setOpcApplication(TzovOpcApplication *aOpcApplication)
{
    // For the same application there is nothing to pass on.
    if (OpcApplication() == aOpcApplication)
        return;
    m_lookup.setOpcApplication(aOpcApplication);
    m_editors->setOpcApplication(aOpcApplication);
}

void TfrmOpcDesign::setCheckSave(bool aValue)
{
    m_checkSave = aValue;
    // The toolbar with Save shows only when saving is checked and the editor is outside the IDE.
    tbGeneral->setVisible(aValue && !IntoIDE());
}

bool TfrmOpcDesign::SimplifiedMode() const
{
    return m_tree->simplified();
}

// ---------------------------------------------------------------------------------------
// Designing a window

void TfrmOpcDesign::SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                                 const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    // Outside the IDE, the watch on the previous window's destruction is dropped; a new one is
    // made below for aForm.
    if (!IntoIDE())
        QObject::disconnect(m_destroyedConnection);
    QWidget *previous = RulesForm();
    // A window let go of while it lives (the host rebuilds it from its text on its own undo)
    // is remembered: designed again under the same class and name it keeps the steps, the
    // object shown and its rule. A window being destroyed has lost its components already.
    const bool letGo = previous && !aForm && !m_designedGone;
    // A window that is let go leaves behind its class name, its object name, the selected object's
    // name and the rule row.
    if (letGo) {
        const TzovOpcObj *own = GetSelectedOpcObj(true);
        m_let = {QString::fromLatin1(previous->metaObject()->className()), previous->objectName(),
                 uniqueName(SelectedObj()), own ? own->ListRules()->IndexOf(m_rules->selectedRule()) : -1};
    }
    // again means the same class and object name as remembered, as when the host rebuilds the
    // window under the same name.
    const bool again = aForm && !m_let.className.isEmpty() &&
                       m_let.className == QLatin1String(aForm->metaObject()->className()) &&
                       m_let.formName == aForm->objectName();
    // Design mode is switched off on the old window before it is switched on for the new one.
    if (previous)
        SetSvgDesign(previous, false);
    if (aForm)
        SetSvgDesign(aForm, true);
    m_lookup.setRulesForm(aForm);
    // Steps are of the window they were made in.
    if (!letGo && !again) {
        // A fresh window drops both the remembered record and the steps; a window that was let go
        // keeps both until it comes back.
        m_let = {};
        undoStack()->clear();
    }
    // The panes and the rule list show rules and objects of the window that was designed.
    m_editors->clear();
    m_rules->clear();
    // When nothing is designed, the tree, the paint cache, the SVG values and the user functions
    // are emptied, and the caption shows a placeholder.
    if (!aForm) {
        componentsDataSource()->SetForm(nullptr, false, true);
        m_tree->clearPaintCache();
        m_svgProps->clear();
        lCompName->setText(QStringLiteral("<не выбран>"));
        lCompName->setToolTip(lCompName->text());
        setUserFuncProvider(nullptr);
        return;
    }
    if (!IntoIDE())
        m_destroyedConnection = connect(aForm, &QObject::destroyed, this, [this] {
            // The designed window is gone: the editor designs nothing.
            m_destroyedConnection = {};
            // The editor no longer stays above a window that is gone.
            if (QWindow *own = windowHandle())
                own->setTransientParent(nullptr);
            // The flag makes the nested call treat the window as destroyed rather than let go, so
            // its steps and its record are dropped.
            m_designedGone = true;
            SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
            m_designedGone = false;
        });
    setOnSelectVclComp(std::move(aOnSelectVclComp));
    setUserFuncProvider(aIUserFuncProvider);
    m_layout->stayAbove(aForm);

    TzovOpcApplication *app = OpcApplication();
    // Without an application, no binding is looked up and the tree is not rebuilt.
    if (!app)
        return;
    TzovOpcVclWidget *binding = OpcVclWidget();
    // The binding's own file name is used, else the caller's, else one asked of the user.
    QString fileName = binding ? binding->FileName() : QString();
    if (fileName.isEmpty())
        fileName = aFileForm;
    if (fileName.isEmpty()) {
        fileName = askBindingFileName(app, aForm->objectName(), this);
        // Cancelled: designed, without a binding. The tree shows this window: nodes of the
        // previous one would outlive it unnoticed.
        if (fileName.isEmpty()) {
            m_editors->clear();
            m_tree->rebuild();
            changeRules(nullptr);
            return;
        }
    }
    if (!binding) {
        // The name is checked without an application file or used names; a refused name is kept as
        // given.
        const TzovBindingFileNameCheck::Result check = TzovBindingFileNameCheck::check(fileName, QString(), {});
        auto created = new TzovOpcVclWidget(app, QString::fromLatin1(aForm->metaObject()->className()),
                                            check.ok ? check.fileName : fileName);
        // The new binding is created, listed with the application's other bindings, and the
        // application is marked modified.
        created->New();
        app->ListVclWidgets()->Add(created);
        app->Modified();
    }
    // The component configuration shows only for windows derived from TForm.
    pCompConfig->setVisible(CheckParentClass(aForm, "TForm"));
    m_editors->clear();
    m_tree->rebuild();
    // A window designed again takes the record, which leaves m_let empty.
    const TzovDesignLetGo let = again ? std::exchange(m_let, {}) : TzovDesignLetGo{};
    // The caller's name wins. The remembered object is used only when no name is given and its
    // node still exists, with its rule row clamped to the rules it has now.
    if (aSelObjName.isEmpty() && !let.selected.isEmpty() && nodeOfName(let.selected)) {
        SelectObjNode(let.selected);
        const TzovOpcObj *own = GetSelectedOpcObj(true);
        if (own && let.ruleRow >= 0 && own->ListRules()->Count() > 0)
            m_rules->selectRule(own->ListRules()->Get(qMin(let.ruleRow, own->ListRules()->Count() - 1)), false);
        return;
    }
    // An empty name selects the first node.
    SelectObjNode(aSelObjName);
}

void TfrmOpcDesign::SimplifiedModeChanged(QObject *aSender)
{
    // A call without a sender acts only on the editor registered as the global one.
    if (designer::opcDesignForm() != this && aSender == nullptr)
        return;
    // The selected node and its ancestors, nearest first, to select again after the rebuild.
    const QStringList remembered = m_tree->selectedPath();
    const bool simplified = SimplifiedMode();
    // These are taken before the panes are hidden, since a hidden pane measures 0.
    const bool rightShown = !pRulesG->isHidden();
    const QList<int> sizes = spMain->sizes();
    m_editors->clear();
    m_tree->rebuild();
    bool selected = false;
    for (const QString &name : remembered)
        if (nodeOfName(name)) {
            selected = SelectObjNode(name);
            break;
        }
    if (!selected)
        SelectObjNode(QString());
    pSvgProps->setVisible(!simplified && isSvgObj(SelectedObj()));
    pRules->setVisible(!simplified);
    pRulesG->setVisible(!simplified);
    m_object->setSimplified(simplified);
    // Only the user's click resizes the window; other callers change the panes only.
    if (aSender == cbEasyMode)
        m_layout->simplifiedSwitched(simplified, rightShown, sizes);
    showSelection();
}

void TfrmOpcDesign::RefreshDesignComponents()
{
    // A reloaded picture or document rebuilds the tree: the panes follow the object by name.
    const QString selected = uniqueName(SelectedObj());
    TzovOpcRule *rule = GetSelectedRule();
    m_editors->clear();
    m_tree->rebuild();
    // Without a selection, or when its node has gone, the panes show nothing.
    if (selected.isEmpty() || !nodeOfName(selected)) {
        changeRules(nullptr);
        return;
    }
    SelectObjNode(selected);
    m_rules->selectRule(rule, false);
}

bool TfrmOpcDesign::SelectObjNode(const QString &aName, bool &aGoNextNode)
{
    // Returns true only when a named node is found. An empty name selects the first record and
    // returns false; an unknown name sets aGoNextNode and leaves the selection as it was.
    aGoNextNode = false;
    const TzovOpcObjForm *found = nullptr;
    bool result = false;
    if (!aName.isEmpty()) {
        found = nodeOfName(aName);
        if (!found) {
            aGoNextNode = true;
            return false;
        }
        result = true;
    } else if (componentsDataSource()->GetRecordCount() > 0) {
        found = componentsDataSource()->GetRecordHandle(0);
    }
    if (!found)
        return false;
    m_tree->selectNode(found);
    changeRules(found->GetObj());
    return result;
}

bool TfrmOpcDesign::SelectObjNode(const QString &aName)
{
    bool goNextNode = false;
    return SelectObjNode(aName, goNextNode);
}

// ---------------------------------------------------------------------------------------
// Selection

void TfrmOpcDesign::showSelection()
{
    QObject *obj = SelectedObj();
    // The object pane is locked while the rules and the window's selection change.
    m_object->setLocked(true);
    changeRules(obj);
    m_tree->selectInWindow(obj);
    m_object->setLocked(false);
}

void TfrmOpcDesign::changeRules(QObject *aObj)
{
    // SVG values show only for SVG objects, and only outside simplified mode.
    pSvgProps->setVisible(isSvgObj(aObj) && !SimplifiedMode());
    m_object->showObject(aObj, SimplifiedMode());
    tlRulesDataChanged();
    vgSvgPropsDataChanged();
    m_object->showStatus(aObj);
    // The baseline is taken last, after every pane shows the new object.
    takeBaseline();
}

void TfrmOpcDesign::vgSvgPropsDataChanged()
{
    m_svgProps->showObject(SelectedObj());
}

int TfrmOpcDesign::paintStateOf(const TzovOpcObjForm *aNode) const
{
    return m_tree->paintStateOf(aNode);
}

// ---------------------------------------------------------------------------------------
// Rule list

void TfrmOpcDesign::tlRulesDataChanged()
{
    m_rules->rebuild();
}

void TfrmOpcDesign::tlRulesDataRefresh()
{
    m_rules->refreshCaptions();
}

TzovOpcRule *TfrmOpcDesign::GetSelectedRule() const
{
    return m_rules->selectedRule();
}

void TfrmOpcDesign::SelectRule(TzovOpcRule *aRule)
{
    m_rules->selectRule(aRule, true);
}

void TfrmOpcDesign::AddRule()
{
    m_rules->addRule();
}

void TfrmOpcDesign::DeleteRule()
{
    m_rules->deleteRule();
}

bool TfrmOpcDesign::copyRules(bool aOnlySelected, bool aOnlyCheck)
{
    return m_rules->copyRules(aOnlySelected, aOnlyCheck);
}

bool TfrmOpcDesign::pasteRules(bool aOnlyCheck)
{
    return m_rules->pasteRules(aOnlyCheck);
}

// ---------------------------------------------------------------------------------------
// Idle, close

void TfrmOpcDesign::ApplicationOnIdle(bool &aDone)
{
    QWidget *focus = QApplication::focusWidget();
    const bool treeOrRules = focus == tlComponents || focus == tlRules;
    TzovOpcVclWidget *binding = OpcVclWidget();
    for (int i = m_actions.size() - 1; i >= 0; --i) {
        QAction *action = m_actions[i];
        if (action == aDeleteRule) {
            TzovOpcRule *rule = m_rules->selectedRule();
            // Delete needs a selected rule that is not read-only.
            action->setEnabled(rule && !rule->ReadOnly());
        } else if (action == aSave) {
            // Without a binding, Save keeps its current state.
            if (binding)
                action->setEnabled(binding->IsModified() && m_checkSave);
        } else if (action == aCopyOneRule || action == aCopyAllRules || action == aPasteAllRules) {
            // Copy and paste follow the focus: they are enabled only in the tree or the rule list.
            action->setEnabled(treeOrRules);
        }
    }
    m_editors->idle(aDone);
}

void TfrmOpcDesign::closeEvent(QCloseEvent *aEvent)
{
    // A close asked for again while the question is open is ignored.
    if (m_closing) {
        aEvent->ignore();
        return;
    }
    m_closing = true;
    // A QPointer is used because the focused widget may be destroyed while the box is open.
    QPointer<QWidget> active = QApplication::focusWidget();
    TzovOpcVclWidget *binding = OpcVclWidget();
    bool close = true;
    // The question is asked only outside the IDE, with save checking on and a modified binding.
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
    // The layout is saved before the close; with WA_DeleteOnClose, the destructor stores it again.
    m_layout->save();
    QWidget::closeEvent(aEvent);
}

// ---------------------------------------------------------------------------------------

TfrmOpcDesign *designer::createOpcDesignForm()
{
    // The editor is parented to the application window; WA_DeleteOnClose frees it on close.
    return new TfrmOpcDesign(applicationWindow());
}

bool designer::zovInputQuery(const QString &aCaption, const QString &aPrompt, QString &aValue, QWidget *aCenterForm,
                             QWidget *aOwner)
{
    // dialogOwner gives the owner from the centring form, or else from aOwner.
    QDialog dialog(dialogOwner(aCenterForm ? aCenterForm : aOwner), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setObjectName(QStringLiteral("zovInputQuery"));
    dialog.setWindowTitle(aCaption);
    const QFontMetrics metrics(dialog.font());
    // Dialog units from the font: the average width of the 52 Latin letters and the text height.
    const int unitX =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int unitY = metrics.height();
    // du(v, unit, div) = v * unit / div: horizontal values are in quarters of the average letter
    // width, vertical values in eighths of the text height. With unitX 6, the 164-unit field is
    // 164 * 6 / 4 = 246 px wide.
    auto du = [](int aValue, int aUnit, int aDiv) { return aValue * aUnit / aDiv; };
    auto prompt = new QLabel(aPrompt, &dialog);
    prompt->setWordWrap(true);
    prompt->setGeometry(du(8, unitX, 4), du(8, unitY, 8), du(164, unitX, 4), prompt->heightForWidth(du(164, unitX, 4)));
    auto edit = new QLineEdit(aValue, &dialog);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(255);
    // The field sits 5 px under the prompt, whose height follows its wrapped text.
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
    // The width is 180 units, for example 270 px with unitX 6; the height ends 13 px under the
    // buttons.
    dialog.setFixedSize(du(180, unitX, 4), ok->geometry().bottom() + 13);
    // The dialog is centred on aCenterForm's frame, else on the primary screen; with neither, it
    // is not moved.
    const QRect around =
        aCenterForm ? aCenterForm->frameGeometry()
                    : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    if (around.isValid())
        dialog.move(around.x() + (around.width() - dialog.width()) / 2,
                    around.y() + (around.height() - dialog.height()) / 2);
    edit->setFocus();
    // When cancelled, aValue keeps its old value.
    if (classlib::execDialog(dialog) != QDialog::Accepted)
        return false;
    aValue = edit->text();
    return true;
}
