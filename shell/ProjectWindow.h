#pragma once
// TFormSvg: one window of a project, the same class in the editor and the workstation. It
// carries the published window properties that its file stores and write rules set (the
// commands cmd_Open and cmd_Close among them), the start-up placement of Work mode, the
// relative file names of its SVG panels and sound players in the file, the editor's
// selection frame, and the user functions that bindings reach by name
// (WindowUserFunctions.cpp).
//
// Free windows (not embedded in the control form) are top-level Qt windows; each gets its
// own task-bar entry because it has no transient parent unless wtAboveOwner gives it one.
//
// What the window needs of the Work-mode host, the editor and the binding core goes through
// the seams below; each works without them (no host: closing the last scheme window does
// not end anything; no editor: nothing is told).

#include "platform/classlib/Controls.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/Variant.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class TFormSvg;
class TPanel;
class TzovOpcListParUserFunc;

// ---- seams ----

// What the windows need of the Work-mode host form: its list of loaded windows and the end
// of the program. The host installs itself with setWorkModeHost.
class WorkModeHost {
public:
    virtual ~WorkModeHost() = default;
    // The loaded project windows, in load order.
    virtual QList<TFormSvg *> loadedWindows() const = 0;
    // Ends the workstation (logs off, stops the OPC core, frees the windows, quits).
    virtual void exitApplication() = 0;
    // The project's main window; by default the first loaded window that IsMainForm.
    virtual TFormSvg *mainWindow() const;
    // Visible windows of type tpMain or tpMnemopnl other than `except`.
    virtual int countOtherMainWindows(const TFormSvg *except) const;
    // The project window that owns a component (along the owner chain), or nullptr.
    virtual TFormSvg *findOwnerWindow(QObject *component) const;
};
// Registered with the services object (services().set<WorkModeHost>(), not owned).
WorkModeHost *workModeHost();

// What the windows tell the project editor (Config mode only).
class ProjectWindowEditor {
public:
    virtual ~ProjectWindowEditor() = default;
    virtual void markMainWindow(TFormSvg *window, bool value) = 0;
    virtual void selectObject(QObject *object) = 0;
    virtual void setModified(bool value) = 0;
};
// Registered with the services object (services().set<ProjectWindowEditor>(), not owned).
ProjectWindowEditor *projectWindowEditor();

// The binding core's current event component: the component whose event runs the write rule
// at hand. The OPC core registers the hook with the services object; without it there is none.
struct CurrentEventComponentHook {
    std::function<QObject *()> get;
};
QObject *currentEventComponent();

// A monitor: its whole area and its work area (without panels and task bars).
struct MonitorInfo {
    QRect bounds;
    QRect workArea;
};
// The monitors in the platform's order (index 0 the primary): the screens, unless a
// provider is registered with the services object (tests).
struct MonitorProvider {
    std::function<QList<MonitorInfo>()> list;
};
QList<MonitorInfo> monitors();

// The index SetDisplay uses: the given one when it names a monitor, else 0.
int effectiveMonitorIndex(int display, int monitorCount);
// The window's top-left for an offset from the monitor's work area: each offset drops to 0
// when it is at least the monitor's size or would leave no pixel of the window on it.
QPoint placeOnMonitor(const MonitorInfo &monitor, QPoint savedOffset, QSize windowSize);
// Moves a rectangle into `area` as far as it fits (left/top edges win when it is larger).
QRect fitInto(const QRect &rect, const QRect &area);
// Centre of `reference` as the class library computes it (halves truncate toward zero).
QPoint centreOn(const QRect &reference, QSize size);

// ---- the window ----

class TFormSvg : public TForm {
    Q_OBJECT
    Q_PROPERTY(TypesPanel PanelType READ panelType WRITE setPanelType)
    Q_PROPERTY(bool IsMainForm READ isMainForm WRITE SetIsMainForm)
    Q_PROPERTY(bool Modality READ modality WRITE setModality)
    Q_PROPERTY(bool Topmost READ topmost WRITE SetTopmost)
    Q_PROPERTY(TWindowType WindowType READ windowType WRITE setWindowType)
    Q_PROPERTY(TWindowPosition WindowPosition READ windowPosition WRITE setWindowPosition)
    Q_PROPERTY(TForm::TWindowState StoredWState READ storedWState WRITE setStoredWState)
    Q_PROPERTY(TForm::TPosition StoredPosition READ storedPosition WRITE setStoredPosition)
    Q_PROPERTY(TForm::TFormBorderStyle StoredBorderStyle READ storedBorderStyle WRITE SetStoredBorderStyle)
    Q_PROPERTY(TForm::TBorderIcons StoredBorderIcons READ storedBorderIcons WRITE setStoredBorderIcons)
    Q_PROPERTY(TControl::TAlign StoredAlign READ storedAlign WRITE setStoredAlign)
    Q_PROPERTY(int Display READ GetDisplay WRITE SetDisplay)
    Q_PROPERTY(bool AutoStart READ autoStart WRITE SetAutoStart)
    Q_PROPERTY(bool OpenAtCursor READ openAtCursor WRITE setOpenAtCursor)
    Q_PROPERTY(int SavedLeft READ savedLeft WRITE setSavedLeft)
    Q_PROPERTY(int SavedTop READ savedTop WRITE setSavedTop)
    Q_PROPERTY(int LocalLeft READ GetLocalLeft WRITE SetLocalLeft)
    Q_PROPERTY(int LocalTop READ GetLocalTop WRITE SetLocalTop)
    Q_PROPERTY(bool cmd_Close READ cmdClose WRITE setCmdClose)
    Q_PROPERTY(bool cmd_Open READ cmdOpen WRITE setCmdOpen)
    Q_CLASSINFO("default:PanelType", "tpNone")
    Q_CLASSINFO("default:IsMainForm", "False")
    Q_CLASSINFO("default:Modality", "False")
    Q_CLASSINFO("default:Topmost", "False")
    Q_CLASSINFO("default:WindowType", "wtStandard")
    Q_CLASSINFO("default:WindowPosition", "wpDesigned")
    Q_CLASSINFO("default:StoredWState", "wsNormal")
    Q_CLASSINFO("default:StoredPosition", "poDefault")
    Q_CLASSINFO("default:StoredBorderStyle", "bsSizeable")
    Q_CLASSINFO("default:StoredBorderIcons", "[]")
    Q_CLASSINFO("default:StoredAlign", "alNone")
    Q_CLASSINFO("default:Display", "0")
    Q_CLASSINFO("default:AutoStart", "False")
    Q_CLASSINFO("default:OpenAtCursor", "False")
    Q_CLASSINFO("default:SavedLeft", "0")
    Q_CLASSINFO("default:SavedTop", "0")
    Q_CLASSINFO("default:LocalLeft", "0")
    Q_CLASSINFO("default:LocalTop", "0")
    Q_CLASSINFO("default:cmd_Close", "False")
    Q_CLASSINFO("default:cmd_Open", "False")
public:
    enum TypesPanel { tpNone, tpMain, tpMnemopnl, tpEquipment };
    Q_ENUM(TypesPanel)
    enum TWindowType { wtStandard, wtAboveOwner, wtOnTop, wtModal };
    Q_ENUM(TWindowType)
    enum TWindowPosition { wpDesigned, wpScreenCenter, wpDesktopCenter, wpMainFormCenter, wpOwnerFormCenter, wpCursor };
    Q_ENUM(TWindowPosition)

    Q_INVOKABLE explicit TFormSvg(QObject *owner = nullptr);
    ~TFormSvg() override;

    // --- published properties ---
    TypesPanel panelType() const { return m_panelType; }
    void setPanelType(TypesPanel v) { m_panelType = v; }
    bool isMainForm() const { return m_isMainForm; }
    void SetIsMainForm(bool value);
    bool modality() const { return m_modality; }
    void setModality(bool v) { m_modality = v; }
    bool topmost() const { return m_topmost; }
    void SetTopmost(bool value);
    TWindowType windowType() const { return m_windowType; }
    void setWindowType(TWindowType v) { m_windowType = v; }
    TWindowPosition windowPosition() const { return m_windowPosition; }
    void setWindowPosition(TWindowPosition v) { m_windowPosition = v; }
    TWindowState storedWState() const { return m_storedWState; }
    void setStoredWState(TWindowState v) { m_storedWState = v; }
    TPosition storedPosition() const { return m_storedPosition; }
    void setStoredPosition(TPosition v) { m_storedPosition = v; }
    TFormBorderStyle storedBorderStyle() const { return m_storedBorderStyle; }
    void SetStoredBorderStyle(TFormBorderStyle value);
    TBorderIcons storedBorderIcons() const { return m_storedBorderIcons; }
    void setStoredBorderIcons(TBorderIcons v) { m_storedBorderIcons = v; }
    TAlign storedAlign() const { return m_storedAlign; }
    void setStoredAlign(TAlign v) { m_storedAlign = v; }
    int GetDisplay() const { return m_display; }
    void SetDisplay(int index);
    bool autoStart() const { return m_autoStart; }
    void SetAutoStart(bool value);
    bool openAtCursor() const { return m_openAtCursor; }
    void setOpenAtCursor(bool v) { m_openAtCursor = v; }
    int savedLeft() const { return m_savedLeft; }
    void setSavedLeft(int v) { m_savedLeft = v; }
    int savedTop() const { return m_savedTop; }
    void setSavedTop(int v) { m_savedTop = v; }
    int GetLocalLeft();
    void SetLocalLeft(int value);
    int GetLocalTop();
    void SetLocalTop(int value);
    bool cmdClose() const { return m_cmdClose; }
    void setCmdClose(bool value);
    bool cmdOpen() const { return m_cmdOpen; }
    void setCmdOpen(bool value);

    // The caption read from the window's file; the host sets it after loading.
    QString LoadedCaption;

    // --- files ---
    // Reads the window from its file. False after a box that says why (no project folder,
    // not a project window) or after the reader's own report.
    static bool LoadFromFile(TFormSvg *window, const QString &fileName);
    // Reads the window from its text form as the file would hold it (fileName in messages).
    static bool LoadFromText(TFormSvg *window, const QByteArray &bytes, const QString &fileName);
    // Writes the window to its file in the project's "Static" folder, named after it.
    static bool Save(TFormSvg *window);
    // Writes the window (editor only); the four run-time properties are reset first, and the
    // selection frame is left out. False when nothing was written.
    static bool SaveToFile(TFormSvg *window, const QString &fileName);
    // The text SaveToFile writes; false after a box that says why.
    static bool SaveToText(TFormSvg *window, QByteArray *text);
    // File names of SVG panels and sound players relative to (absolute under) baseDir.
    static void MakePathsRelative(TFormSvg *window, const QString &baseDir);
    static void MakePathsAbsolute(TFormSvg *window, const QString &baseDir);
    // The folder stored names count from: the project folder, or the current directory
    // when window files are read in the file-name compatibility mode.
    static QString storedPathBase();
    // The full names of the SVG files the window file's panels will show, in file order,
    // read without making the window (a file that cannot be read names none).
    static QStringList SvgFilesOf(const QString &fileName);

    // --- Work mode ---
    static void ApplyStoredSettings(TFormSvg *window);

    // --- the editor's selection frame ---
    static void ShowSelection(TFormSvg *window, QObject *control);
    static bool ResizeSelection(TFormSvg *window, int dx, int dy);
    static void BeginSelectionResize(TFormSvg *window);
    static void EndSelectionResize(TFormSvg *window, QWidget *control);
    TPanel *selectionFrame() const { return m_selection; }
    // How far from the frame's outer edge a press grabs that edge: SelectionGrab inwards (the
    // 3-pixel line and 3 pixels more of the component) and 3 pixels outwards, 9 in all; the
    // line alone is too thin to hit.
    static constexpr int SelectionGrab = 6;
    static constexpr int SelectionGrabOutside = 3;
    // The frame's mouse-move handler: which edges a drag would move, and the cursor; x and
    // y are the frame's and may lie outside it, in the grab band.
    void PanelSelectionMouseMove(Qt::MouseButtons buttons, int x, int y);

    // --- user functions (bindings reach them by name) ---
    Q_INVOKABLE void confirm_write(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                   int aIndexParChange, bool aAllConnected, bool aAllChanged,
                                   classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &aWriteQuality,
                                   bool &aWriting);
    Q_INVOKABLE void confirm_write_2(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                     int aIndexParChange, bool aAllConnected, bool aAllChanged,
                                     classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &aWriteQuality,
                                     bool &aWriting);
    Q_INVOKABLE void showPosters(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                 int aIndexParChange, bool aAllConnected, bool aAllChanged,
                                 classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &aWriteQuality,
                                 bool &aWriting);
    Q_INVOKABLE void set_bits(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                              int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                              quint16 &aQuality, bool &aSetProperties);
    // A notify handler that window files may name for a component's event.
    Q_INVOKABLE void cmd_showRepair(QObject *sender);

    // Also keeps a fixed frame's size fixed at the new size (see hasFixedFrame).
    void setBounds(int left, int top, int width, int height) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOnDisplay();
    // Work mode, a free window with a frame of a single line: its size is fixed when shown.
    bool hasFixedFrame() const;
    // After centring or cursor placement: moves the frame into the work area of its monitor
    // (left and top edges first) and stores the place in SavedLeft/SavedTop.
    void keepFrameInWorkArea();
    // The size of the window with its frame: the frame it has had, else the one the window
    // manager announced for it, so the first opening is placed as the later ones.
    QSize expectedFrameSize();
    // What the window's frame last added to its size, once it has been seen framed.
    QSize m_frameGrowth;
    void openInWorkMode();
    QWidget *scrollParent() const;
    void rebuildSelectionRegion();
    void applyStayOnTop(bool on);

    TypesPanel m_panelType = tpNone;
    bool m_isMainForm = false;
    bool m_modality = false;
    bool m_topmost = false;
    TWindowType m_windowType = wtStandard;
    TWindowPosition m_windowPosition = wpDesigned;
    TWindowState m_storedWState = wsNormal;
    TPosition m_storedPosition = poDefault;
    TFormBorderStyle m_storedBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons m_storedBorderIcons = TBorderIcons(biSystemMenu | biMinimize | biMaximize);
    TAlign m_storedAlign = alNone;
    int m_display = 0;
    bool m_autoStart = false;
    bool m_openAtCursor = false;
    int m_savedLeft = 0;
    int m_savedTop = 0;
    int m_localLeft = 0;
    int m_localTop = 0;
    bool m_cmdClose = false;
    bool m_cmdOpen = false;

    // Editor only.
    QPointer<TPanel> m_selection;
    bool m_grabLeft = false, m_grabTop = false, m_grabRight = false, m_grabBottom = false;
    bool m_selectionDrag = false;
};

// Registers TFormSvg with the class registry (once).
void registerProjectWindowClasses();
