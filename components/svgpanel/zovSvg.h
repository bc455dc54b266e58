#pragma once
// The SVG panel: a control that shows one SVG document through one view of the SVG engine,
// forwards its published properties to the view, loads its document from a file named
// relative to a base folder (or from memory), keeps the document's node tree, watches the
// file on request and runs its observer lists when the document is (re)loaded and when the
// engine reports selections, clicks and mouse moves. Every live panel is in the panel list
// of the services object (svgPanelList()), sorted by view handle, through which the engine's
// callbacks find their panel and the OPC core hears of panels as they come and go.
// GUI thread only.

#include "components/basic/zovCommon.h"
#include "components/basic/zovListPanels.h"
#include "components/basic/zovListTemplate.h"
#include "components/basic/zovNotifyLists.h"
#include "components/svgpanel/zovSvgAnimationDirection.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "lunset_export.h"
#include "platform/classlib/Controls.h"

#include <QEvent>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace svgengine {
class SvgView;
}
class QTimer;
class TzovSvgListPanels;
class TzovSvgPanel;

enum TzovSvgLoadMode { lmFromFile = 0, lmFromMem = 1 };
enum TzovSvgAnimationSpeed { asNone = 0, asLow = 1, asMedium = 2, asHigh = 3 };
// Engine mask bits.
enum TzovSvgMouseButton {
    mbNoButton = 0,
    mbLeftButton = 1,
    mbRightButton = 2,
    mbMidButton = 4,
    mbXButton1 = 8,
    mbXButton2 = 16
};
Q_DECLARE_FLAGS(TzovSvgMouseButtons, TzovSvgMouseButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TzovSvgMouseButtons)
// Engine option numbers.
enum TzovSvgWOption {
    OPT_Blur = 1,
    OPT_FontAntialias = 3,
    OPT_MKS_Mode = 200,
    OPT_PosterObjAssign = 400,
    OPT_PosterActionsEnabled = 401
};

// Observer method types of the panel's lists.
using TzovSvgChangeObjsNotify = std::function<void(TzovSvgPanel *aSvgPanel)>;
using TzovSvgSelectObjsNotify = std::function<void(TzovSvgPanel *aPanel, const QString &aListIdObjs, bool &goNextNode)>;
using TzovSvgEventObjNotify =
    std::function<void(TzovSvgPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent)>;

// Published event types: the ids split into lines.
using TzovSvgOnEventSvgObjs =
    std::function<void(TzovSvgPanel *aPanel, const QStringList &aIdObjs, TzovTypeEvent aTypeEvent)>;
using TzovSvgPanelChange_ = std::function<void(TzovSvgPanel *aPanel)>;

class LUNSET_EXPORT TzovSvgListChangeObjsNotify : public TzovListNotify1<TzovSvgChangeObjsNotify> {
public:
    void RunNotify(TzovSvgPanel *aSvgPanel) { TzovListNotify1<TzovSvgChangeObjsNotify>::RunNotify(aSvgPanel); }
};

// Every observer gets the same flag and may change it; the caller reads it back.
class LUNSET_EXPORT TzovSvgListSelectObjsNotify : public TzovListNotify2<TzovSvgSelectObjsNotify> {
public:
    void RunNotify(TzovSvgPanel *aPanel, const QString &aListIdObjs, bool &goNextNode)
    {
        TzovListNotify2<TzovSvgSelectObjsNotify>::RunNotify(aPanel, aListIdObjs, goNextNode);
    }
};

class LUNSET_EXPORT TzovSvgListEventsObjNotify : public TzovListNotify3<TzovSvgEventObjNotify> {
public:
    void RunNotify(TzovSvgPanel *aPanel, const QString &aListIdObj, TzovTypeEvent aTypeEvent)
    {
        TzovListNotify3<TzovSvgEventObjNotify>::RunNotify(aPanel, aListIdObj, aTypeEvent);
    }
};

// Where the picture sits in a panel larger than it.
class LUNSET_EXPORT TzovSvgAlignment : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(TzovSvgAlignmentHorizontal Horizontal READ Horizontal WRITE setHorizontal)
    Q_PROPERTY(TzovSvgAlignmentVertical Vertical READ Vertical WRITE setVertical)
    Q_CLASSINFO("default:Horizontal", "alHCenter")
    Q_CLASSINFO("default:Vertical", "alVCenter")

public:
    enum TzovSvgAlignmentHorizontal { alLeft = 0, alRight = 1, alHCenter = 2 };
    Q_ENUM(TzovSvgAlignmentHorizontal)
    enum TzovSvgAlignmentVertical { alTop = 0, alBottom = 1, alVCenter = 2 };
    Q_ENUM(TzovSvgAlignmentVertical)

    // Sends nothing: the view starts centred.
    explicit TzovSvgAlignment(TzovSvgPanel *aSvgPanel);

    TzovSvgAlignmentHorizontal Horizontal() const { return m_horizontal; }
    void setHorizontal(TzovSvgAlignmentHorizontal aValue);
    TzovSvgAlignmentVertical Vertical() const { return m_vertical; }
    void setVertical(TzovSvgAlignmentVertical aValue);
    // The engine's alignment flags for the two values.
    int engineFlags() const;

private:
    void updateSvgPanel();

    TzovSvgAlignmentHorizontal m_horizontal = alHCenter;
    TzovSvgAlignmentVertical m_vertical = alVCenter;
    QPointer<TzovSvgPanel> m_svgPanel;
};

class LUNSET_EXPORT TzovSvgPanel : public TControl {
    Q_OBJECT
    Q_PROPERTY(bool IsBackgroundColorFromSource READ IsBackgroundColorFromSource WRITE setIsBackgroundColorFromSource)
    Q_PROPERTY(bool NotifyIfFileNotFound READ NotifyIfFileNotFound WRITE setNotifyIfFileNotFound)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(double Scale READ Scale WRITE setScale)
    Q_PROPERTY(bool Proportional READ Proportional WRITE setProportional)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    Q_PROPERTY(TColor BackgroundColor READ BackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(bool AutoReloadIfModified READ AutoReloadIfModified WRITE setAutoReloadIfModified)
    Q_PROPERTY(bool QueryReloadIfModified READ QueryReloadIfModified WRITE setQueryReloadIfModified)
    Q_PROPERTY(TCursor Cursor READ Cursor WRITE setCursorValue)
    Q_PROPERTY(QString Hint READ Hint WRITE setHintValue)
    Q_PROPERTY(TzovSvgTypeRendering TypeRendering READ TypeRendering WRITE setTypeRendering)
    Q_PROPERTY(bool Antialiasing READ Antialiasing WRITE setAntialiasing)
    Q_PROPERTY(bool SupportUserTransformed READ SupportUserTransformed WRITE setSupportUserTransformed)
    Q_PROPERTY(bool IsMinimumScaleStretch READ IsMinimumScaleStretch WRITE setIsMinimumScaleStretch)
    Q_PROPERTY(double MinimumScale READ MinimumScale WRITE setMinimumScale)
    Q_PROPERTY(double MaximumScale READ MaximumScale WRITE setMaximumScale)
    Q_PROPERTY(TzovSvgAlignment *AlignmentImage READ AlignmentImage CONSTANT)
    Q_PROPERTY(bool ShowOnlySceneRect READ ShowOnlySceneRect WRITE setShowOnlySceneRect)
    Q_PROPERTY(int IntervalUpdate READ IntervalUpdate WRITE setIntervalUpdate)
    Q_PROPERTY(bool BlurEnabled READ GetBlurEnabled WRITE SetBlurEnabled)
    Q_PROPERTY(bool FontAntialiasing READ GetFontAntialias WRITE SetFontAntialias)
    Q_PROPERTY(bool PosterActionsEnabled READ getPosterActionsEnabled WRITE setPosterActionsEnabled)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE setShowHint)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_CLASSINFO("default:IsBackgroundColorFromSource", "True")
    Q_CLASSINFO("default:NotifyIfFileNotFound", "True")
    Q_CLASSINFO("default:Proportional", "True")
    Q_CLASSINFO("default:Stretch", "True")
    Q_CLASSINFO("type:BackgroundColor", "TColor")
    // What the view starts with; a value equal to it is not stored.
    Q_CLASSINFO("default:Scale", "1")
    Q_CLASSINFO("default:BackgroundColor", "clWhite")
    Q_CLASSINFO("default:MinimumScale", "0.01")
    Q_CLASSINFO("default:MaximumScale", "100")
    Q_CLASSINFO("default:AutoReloadIfModified", "False")
    Q_CLASSINFO("default:QueryReloadIfModified", "False")
    Q_CLASSINFO("default:Cursor", "crDefault")
    Q_CLASSINFO("type:Cursor", "TCursor")
    Q_CLASSINFO("default:TypeRendering", "trNative")
    Q_CLASSINFO("default:Antialiasing", "True")
    Q_CLASSINFO("default:SupportUserTransformed", "False")
    Q_CLASSINFO("default:IsMinimumScaleStretch", "True")
    Q_CLASSINFO("default:ShowOnlySceneRect", "True")
    Q_CLASSINFO("default:IntervalUpdate", "0")
    // BlurEnabled, FontAntialiasing and PosterActionsEnabled have no fixed default: a panel
    // stores them only where it differs from the workstation's setting (isPropertyStored).
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:ShowHint", "False")
    Q_CLASSINFO("default:Visible", "True")
    Q_CLASSINFO("default:Align", "alNone")

public:
    enum TzovSvgTypeRendering { trNative = 0, trOpenGL = 1 };
    Q_ENUM(TzovSvgTypeRendering)

    // The posted request that runs a pending load (the system's message 1025).
    static const QEvent::Type WmChangeFileNameEvent;

    // An ordinary panel. The lists, the view and the node tree are made and the panel joins
    // svgPanelList() (its observer hears of it now, while the panel has no owner, parent
    // or name) before the owner is set; then the program's folder becomes FilePath unless
    // the owner is being designed.
    Q_INVOKABLE explicit TzovSvgPanel(QObject *aOwner = nullptr);
    // A pattern panel (aIsParent true) never shows the missing-file message.
    TzovSvgPanel(QObject *aOwner, bool aIsParent);
    // A probe panel: no view, lists or tree, in no list; it only carries a view handle.
    static TzovSvgPanel *CreateAsTmp();
    // Leaves the list it joined (its observer hears of it) after the view is gone.
    ~TzovSvgPanel() override;

    // --- published properties ---
    bool IsBackgroundColorFromSource() const;
    void setIsBackgroundColorFromSource(bool aValue);
    bool NotifyIfFileNotFound() const { return m_notifyIfFileNotFound; }
    void setNotifyIfFileNotFound(bool aValue) { m_notifyIfFileNotFound = aValue; }
    QString FileName() const { return fFileName; }
    // Loads at once while the panel is read from a window file, else when the posted
    // request is handled; the same name again does nothing.
    void setFileName(const QString &aValue);
    double Scale() const;
    void setScale(double aValue);
    // Scale is stored only without Stretch; the view options only where they differ from
    // the engine-wide setting a new view starts with.
    bool isPropertyStored(const QString &name) const override;
    // The view follows at once: a hidden panel (an editor tab not in front) gets its resize
    // event only when shown, and its Scale must not be read from a stale view size.
    void setBounds(int left, int top, int width, int height) override;
    bool Proportional() const;
    void setProportional(bool aValue);
    bool Stretch() const;
    void setStretch(bool aValue);
    TColor BackgroundColor() const;
    void setBackgroundColor(TColor aValue);
    bool AutoReloadIfModified() const { return fAutoReloadIfModified; }
    void setAutoReloadIfModified(bool aValue);
    bool QueryReloadIfModified() const { return fQueryReloadIfModified; }
    void setQueryReloadIfModified(bool aValue);
    // The engine's cursor, as a class library cursor.
    TCursor Cursor() const;
    void setCursorValue(TCursor aValue);
    QString Hint() const;
    void setHintValue(const QString &aValue);
    TzovSvgTypeRendering TypeRendering() const { return fTypeRendering; }
    void setTypeRendering(TzovSvgTypeRendering aValue);
    bool Antialiasing() const;
    void setAntialiasing(bool aValue);
    bool SupportUserTransformed() const;
    void setSupportUserTransformed(bool aValue);
    bool IsMinimumScaleStretch() const;
    void setIsMinimumScaleStretch(bool aValue);
    double MinimumScale() const;
    void setMinimumScale(double aValue);
    double MaximumScale() const;
    void setMaximumScale(double aValue);
    TzovSvgAlignment *AlignmentImage() const { return m_alignmentImage; }
    bool ShowOnlySceneRect() const;
    // Reloads the document with the new setting.
    void setShowOnlySceneRect(bool aValue);
    int IntervalUpdate() const { return m_intervalUpdate; }
    // Not 0: the view repaints at most once per interval; 0: at once again.
    void setIntervalUpdate(int aValue);
    bool GetBlurEnabled() const { return GetOption(OPT_Blur); }
    void SetBlurEnabled(bool aValue) { SetOption(OPT_Blur, aValue); }
    bool GetFontAntialias() const { return GetOption(OPT_FontAntialias); }
    void SetFontAntialias(bool aValue) { SetOption(OPT_FontAntialias, aValue); }
    bool getPosterActionsEnabled() const { return GetOption(OPT_PosterActionsEnabled); }
    void setPosterActionsEnabled(bool aEnabled) { SetOption(OPT_PosterActionsEnabled, aEnabled); }
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool aValue) { m_showHint = aValue; }

    // Published events (window files name their handlers; those lines are kept).
    const TzovSvgOnEventSvgObjs &OnClickSvgObjs() const { return fOnClickSvgObjs; }
    void setOnClickSvgObjs(TzovSvgOnEventSvgObjs aValue);
    const TzovSvgOnEventSvgObjs &OnMouseMoveSvgObjs() const { return fOnMouseMoveSvgObjs; }
    void setOnMouseMoveSvgObjs(TzovSvgOnEventSvgObjs aValue);
    const TzovSvgPanelChange_ &OnChangeFileName() const { return m_changeFileName; }
    void setOnChangeFileName(TzovSvgPanelChange_ aValue) { m_changeFileName = std::move(aValue); }

    // --- public properties ---
    bool Design() const;
    void setDesign(bool aValue);
    QString LastSelListIdObj() const { return fLastSelListIdObj; }
    svgengine::SvgView *HandleSvgWidget() const { return fHandleSvgWidget; }
    // Sets the view handle; for the probe panel only.
    void setHandleSvgWidget(svgengine::SvgView *aHandleSvgWidget) { fHandleSvgWidget = aHandleSvgWidget; }
    // Elements live bindings change: the view draws them apart from the start.
    void SetChangingElements(const QStringList &aIds);
    TzovSvgStructure *SvgStructure() const { return fSvgStructure.get(); }
    bool IsPattern() const { return fIsPattern; }
    bool IsTmp() const { return fAsTmp; }
    TzovSvgLoadMode LoadMode() const { return m_loadMode; }
    // Base folder of a relative FileName; the program's folder after creation.
    QString FilePath() const { return fFilePath; }
    // Marks the base folder as set; a different one is stored and the document reloaded
    // when the resolved name changes.
    void SetFilePath(const QString &aFilePath);
    // The picture's file was copied to aFullFileName (a project saved into another folder with
    // its pictures): the panel names it there from now on, and shows what it shows, without
    // reading it again. Nothing for a panel without a file.
    void MoveFileName(const QString &aFullFileName);
    bool IsSetFilePath() const { return m_isSetFilePath; }
    // The resolved name last loaded into the view.
    QString LoadedFullFileName() const { return fFullFileName; }
    // The watcher of the loaded file while AutoReloadIfModified is on, else nullptr.
    TzovCheckModifiedFile *CheckModifiedFile() const { return fCheckModifiedFile.data(); }
    int LockCount() const { return m_lockCount; }

    // --- loading ---
    void LoadFromFile(const QString &aFileName, bool aIsAsync, bool aIsShowErrorMsg);
    // The handler of the posted load request.
    void WmChangeFileName();
    bool CheckReload(bool aIsShowErrorMsg);
    // True when the file exists; the view loads the name either way. A picture that is
    // missing or does not read goes to the message log, and is told once per load unless
    // the panel is a pattern, keeps quiet (NotifyIfFileNotFound) or has no base folder yet.
    bool Reload(bool aIsShowErrorMsg);
    // FileName resolved against FilePath (see svgFullFileName).
    QString getFullFileName() const;
    void LoadFromMemory(const QString &aSvgText);
    static bool SaveMemoryToFile(const QString &aSvgText, const QString &aFileName);
    // Asks for an SVG file; true when one was chosen and it differs from FileName.
    Q_INVOKABLE bool ChangeFileNameDialog();

    // --- elements ---
    void SelectSvgObjects(const QString &aId);
    QString GetSvgProperty(TzovSvgTypeProperty aTypeProperty, const QString &aElementId, bool &aOk) const;
    // Colour kinds take a class library colour (a number, or a colour name), tpCursor a
    // cursor name or number, other kinds their text. False while the panel is being
    // destroyed or when the engine refuses; a colour or cursor that cannot be read raises
    // classlib::Exception.
    bool SetSvgProperty(TzovSvgTypeProperty aTypeProperty, const QString &aElementId, const QVariant &aValue,
                        bool applyForSubElemets);
    QString GetListValues(TzovSvgTypeProperty aTypeProperty, const QString &aElementId) const;
    QString GetParentNames(const QString &aId) const;
    void setEmitPressButtons(const QString &aElementId, TzovSvgMouseButtons aButtons);
    TzovSvgMouseButtons getEmitPressButtons(const QString &aElementId) const;
    bool startLinearMotionAnimation(const QString &aElementId, TzovSvgAnimationSpeed aSpeed,
                                    TzovSvgAnimationDirection aDirection);
    bool stopLinearMotionAnimation(const QString &aElementId);
    void ActivatePostersMode(bool aActivate);
    bool PostersMode() const;
    void EnablePostersSync(bool aEnable);
    void CheckPosters();
    void setEnabledOpcTagsForPosters(const QStringList &tags);
    void SetOption(TzovSvgWOption aOpt, bool aValue);
    bool GetOption(TzovSvgWOption aOpt) const;
    bool CenterOn(const QString &aElementId, double aScale);
    bool FitInView(const QString &aElementId, double aScale);
    bool setZValue(const QString &aElementId, double aScale, double aZ);
    void Zoom(double factor);
    void ResetZoom();
    bool PrintView(bool aPrintAllVisibleSpace, const QString &aOutFile);
    void LockPaint();
    void UnlockPaint();
    void EnumerationSvgNodes(const TzovSvgNodeEnumerator &aFuncEnum) const;
    void SetFocus();

    // --- observers (while the panel has no lists these do nothing and return 0) ---
    int AddSelectObjNotify(TzovSvgSelectObjsNotify aSelectObjsNotify);
    void AddSelectObjNotify(TzovSvgSelectObjsNotify aSelectObjsNotify, int aIdNotify);
    void RemoveSelectObjNotify(int aIdNotify);
    int AddChangeObjNotify(TzovSvgChangeObjsNotify aChangeObjsNotify);
    void AddChangeObjNotify(TzovSvgChangeObjsNotify aChangeObjsNotify, int aIdNotify);
    void RemoveChangeObjNotify(int aIdNotify);
    // Whether an observer is subscribed under the id (subscribers check their own cleanup).
    bool HasSelectObjNotify(int aIdNotify) const;
    bool HasChangeObjNotify(int aIdNotify) const;
    int AddClickObjNotify(TzovSvgEventObjNotify aEventObjNotify);
    void RemoveClickObjNotify(int aIdNotify);
    int AddMoveObjNotify(TzovSvgEventObjNotify aEventObjNotify);
    void RemoveMoveObjNotify(int aIdNotify);
    int ClickSubscriptionCount() const;
    int MoveSubscriptionCount() const;

    void loaded() override;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool paintsBackground() const override { return false; }

private:
    struct TmpTag {};
    explicit TzovSvgPanel(TmpTag);
    void Init(QObject *aOwner);
    void InitCheckFolder();
    void DoChangeSvgFile();
    void DoClickSvgObjs(TzovSvgPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    void DoMouseMoveSvgObjs(TzovSvgPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    void runChangeObservers();
    void reportLoadProblem(bool aIsShowErrorMsg);
    bool designing() const;

    friend void zovSvgSelectListNodes(svgengine::SvgView *, const QString &, bool &);
    friend void zovSvgClickListNodes(svgengine::SvgView *, const QString &, TzovTypeEvent);
    friend void zovSvgMoveListNodes(svgengine::SvgView *, const QString &, TzovTypeEvent);

    bool m_notifyIfFileNotFound = true;
    QString fFileName;
    QString fFullFileName;
    QString fFilePath;
    svgengine::SvgView *fHandleSvgWidget = nullptr;
    QPointer<svgengine::SvgView> m_view; // the same view, for calls that must survive its loss
    std::unique_ptr<TzovSvgListSelectObjsNotify> fListSelectObjsNotify;
    std::unique_ptr<TzovSvgListChangeObjsNotify> fListChangeObjsNotify;
    std::unique_ptr<TzovSvgListEventsObjNotify> fListClickObjsNotify;
    std::unique_ptr<TzovSvgListEventsObjNotify> fListMoveObjsNotify;
    bool fQueryReloadIfModified = false;
    bool fAutoReloadIfModified = false;
    QPointer<TzovCheckModifiedFile> fCheckModifiedFile;
    QString fLastSelListIdObj;
    TzovSvgOnEventSvgObjs fOnClickSvgObjs;
    TzovSvgOnEventSvgObjs fOnMouseMoveSvgObjs;
    int fIdNotifyClickForEvent = 0;
    int fIdNotifyMoveForEvent = 0;
    bool fAsTmp = false;
    QPointer<TzovSvgListPanels> m_panelList; // the list it joined, if any
    std::unique_ptr<TzovSvgStructure> fSvgStructure;
    TzovSvgTypeRendering fTypeRendering = trNative;
    bool fIsPattern = false;
    bool m_newIsShowErrorMsg = true;
    TzovSvgPanelChange_ m_changeFileName;
    int m_lockCount = 0;
    bool m_isSetFilePath = false;
    // Why the picture last loaded is not shown (empty when it is), and whether that was
    // logged and told: a load that could not tell yet (the panel still being read) is told
    // by the next request for the same file.
    QString m_loadProblem;
    bool m_loadProblemLogged = false;
    bool m_loadProblemTold = false;
    TzovSvgLoadMode m_loadMode = lmFromFile;
    TzovSvgAlignment *m_alignmentImage = nullptr;
    QPointer<QTimer> m_timer;
    int m_intervalUpdate = 0;
    bool m_showHint = false;
};

using TzovSvgTypeRendering = TzovSvgPanel::TzovSvgTypeRendering;

// A panel paired with one element of its document. Made and freed by its users. It keeps
// the element's id, not a pointer into the tree: a reload replaces the tree, and SvgNode()
// then gives the element of that id in the new tree, or nullptr.
class LUNSET_EXPORT TzovSvgObj : public QObject {
    Q_OBJECT

public:
    TzovSvgObj(TzovSvgPanel *aPanel, const TzovSvgNode *aSvgNode, QObject *parent = nullptr);

    TzovSvgPanel *Panel() const { return fPanel.data(); }
    TzovSvgNode *SvgNode() const;
    QString NodeId() const { return m_nodeId; }
    bool IsClone() const { return !m_nodeIdUseLink.isEmpty(); }
    QString LinkExtFile() const { return m_linkExtFile; }
    QString NodeIdExtLink() const { return m_nodeIdExtLink; }
    QString NodeIdUseLink() const { return m_nodeIdUseLink; }

private:
    QPointer<TzovSvgPanel> fPanel;
    QString m_nodeId;
    QString m_nodeIdUseLink;
    QString m_linkExtFile;
    QString m_nodeIdExtLink;
};

using TzovSvgPanelNotify = TzovListPanelsNotify<TzovSvgPanel>;

// The live panels, sorted by view handle from the highest to the lowest. Does not own them.
// initSvgPanels registers one with the services object; svgPanelList() finds it.
class LUNSET_EXPORT TzovSvgListPanels : public TzovListPanels<TzovSvgPanel> {
public:
    TzovSvgListPanels();

    // Three-way on the view handles, descending.
    static int SortCompare(TzovSvgPanel *aItem1, TzovSvgPanel *aItem2);

    // The listed panel that owns the view, found by halving; nullptr when none.
    TzovSvgPanel *GetPanelOverHandle(svgengine::SvgView *aHandle) const;
    // From the last panel to the first, the first whose FileName (as set) is exactly aFileName.
    TzovSvgPanel *GetPanelOverFileName(const QString &aFileName) const;
};

// The panel list of the current services object; null before initSvgPanels and after
// finalizeSvgPanels.
LUNSET_EXPORT TzovSvgListPanels *svgPanelList();

// The full name of a panel's file: empty for an empty name; otherwise the name as project
// files store it (either separator, a drive letter dropped) resolved against aFilePath, with
// "." and ".." folded and each missing segment matched without regard to case. A relative
// or empty base folder counts from the program's folder, never from the current directory.
LUNSET_EXPORT QString svgFullFileName(const QString &aFileName, const QString &aFilePath);

// The pictures an opening of windows could not show, told in one box when the opening ends
// instead of a box per panel. While one is alive a panel adds what it would have told.
// Reports may nest: the outermost one tells.
class LUNSET_EXPORT TzovSvgLoadReport {
public:
    TzovSvgLoadReport();
    // What was not told is dropped: the message log has it.
    ~TzovSvgLoadReport();
    TzovSvgLoadReport(const TzovSvgLoadReport &) = delete;
    TzovSvgLoadReport &operator=(const TzovSvgLoadReport &) = delete;

    // One error box naming every picture gathered, a line each; nothing when there is none
    // or the program is ending on a termination signal.
    void Tell();
    // What the open reports have gathered, a line each, taken from them: for a box that
    // ends the opening to name those pictures too. Empty when none is open.
    static QString TakeGathered();
};

// The unit's start, called by the program after its QApplication exists and before the
// first panel is made: with "-sync-svg" or "/sync-svg" among the parameters (one pass per
// occurrence) every "*.svg" of the program folder is synchronised with its patterns; then
// the engine's bracket callbacks, the class registration of TzovSvgPanel and the property
// back-end of TzovSvgObj (once until finalizeSvgPanels), and the panel list of the current
// services object unless it has one.
LUNSET_EXPORT void initSvgPanels();
LUNSET_EXPORT void initSvgPanels(const QStringList &aParams, const QString &aProgramFolder);
// The unit's end: the back-end and the current services object's list go. Panels should all
// be gone; one still alive is dropped from the list (its observer hears lnDeleted).
LUNSET_EXPORT void finalizeSvgPanels();

// The synchronisation pass alone: the files passed to the engine, in order, once per switch.
LUNSET_EXPORT QStringList syncSvgFilesWithPatterns(const QStringList &aParams, const QString &aProgramFolder);

// Engine-wide options: the defaults of new views, then every listed panel (last to first).
LUNSET_EXPORT void SetOptionGlobal(TzovSvgWOption aOpt, bool aValue);
LUNSET_EXPORT bool GetOptionGlobal(TzovSvgWOption aOpt);

// Design mode of every SVG panel below a control (a panel's own children are not searched).
LUNSET_EXPORT void SetSvgDesign(QWidget *wc, bool isDesign);

// The engine's callbacks; public so that hosts and tests can drive them directly.
LUNSET_EXPORT void zovSvgSelectListNodes(svgengine::SvgView *aView, const QString &aIds, bool &goNextNode);
LUNSET_EXPORT void zovSvgClickListNodes(svgengine::SvgView *aView, const QString &aIds, TzovTypeEvent aTypeEvent);
LUNSET_EXPORT void zovSvgMoveListNodes(svgengine::SvgView *aView, const QString &aIds, TzovTypeEvent aTypeEvent);
