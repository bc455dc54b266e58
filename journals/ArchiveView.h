#pragma once
// The archive view: TzovArcViewX shows a storage's archive in table pages (periodic
// statement, non-periodic values, events, equipment events, the operational log, one
// parameter's statement) and a chart page (trends drawn with Qt Charts); TArchiveView is the
// project component over it, whose "cmd_" properties are commands for write rules.

#include "ArchiveComponents.h"

#include "platform/archive/ExportFiles.h"
#include "platform/archive/ViewData.h"
#include "platform/classlib/Controls.h"

#include <QMap>
#include <QPointer>

class QLabel;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QTimer;

// One data period the view offers.
struct TzovArcPeriod {
    QString szCaption;
    int enType = 0;
    int Period = 0;
};

class TzovArcViewX : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(TzovArcStorage *Storage READ Storage WRITE setStorage STORED false)
    Q_PROPERTY(QString AliasName READ AliasName WRITE setAliasName)
    Q_PROPERTY(QString NameViewGroup READ NameViewGroup WRITE setNameViewGroup)
    Q_PROPERTY(int TypePeriod READ TypePeriod WRITE setTypePeriod)
    Q_PROPERTY(int Period READ Period WRITE setPeriod)
    Q_PROPERTY(bool IsShowPeriodicAnalogs READ IsShowPeriodicAnalogs WRITE setIsShowPeriodicAnalogs)
    Q_PROPERTY(bool IsShowPeriodicCounters READ IsShowPeriodicCounters WRITE setIsShowPeriodicCounters)
    Q_PROPERTY(bool IsShowNoPeriodicAnalogs READ IsShowNoPeriodicAnalogs WRITE setIsShowNoPeriodicAnalogs)
    Q_PROPERTY(bool IsShowNoPeriodicCounters READ IsShowNoPeriodicCounters WRITE setIsShowNoPeriodicCounters)
    Q_PROPERTY(bool IsShowEvents READ IsShowEvents WRITE setIsShowEvents)
    Q_PROPERTY(bool IsShowLogBookOG READ IsShowLogBookOG WRITE setIsShowLogBookOG)
    Q_PROPERTY(bool IsShowGraphics READ IsShowGraphics WRITE setIsShowGraphics)
    Q_PROPERTY(double BeginDate READ BeginDate WRITE setBeginDate STORED false)
    Q_PROPERTY(double EndDate READ EndDate WRITE setEndDate STORED false)
    Q_PROPERTY(bool IsShiftDateTime READ IsShiftDateTime WRITE setIsShiftDateTime)
    Q_PROPERTY(bool IsActive READ IsActive WRITE setIsActive STORED false)
    Q_PROPERTY(int ActivePageViewData READ ActivePageViewData WRITE setActivePageViewData)
    Q_PROPERTY(bool IsSaveStateToRegistry READ IsSaveStateToRegistry WRITE setIsSaveStateToRegistry STORED false)
    Q_PROPERTY(bool RecorderMode READ RecorderMode WRITE setRecorderMode)
    Q_PROPERTY(bool ShowCustomBgColors READ ShowCustomBgColors WRITE setShowCustomBgColors)
    Q_PROPERTY(int CustomTypePeriod READ CustomTypePeriod WRITE setCustomTypePeriod)
    Q_PROPERTY(int CustomPeriod READ CustomPeriod WRITE setCustomPeriod)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:TypePeriod", "0")
    Q_CLASSINFO("default:Period", "0")
    Q_CLASSINFO("default:IsShowPeriodicAnalogs", "False")
    Q_CLASSINFO("default:IsShowPeriodicCounters", "False")
    Q_CLASSINFO("default:IsShowNoPeriodicAnalogs", "False")
    Q_CLASSINFO("default:IsShowNoPeriodicCounters", "False")
    Q_CLASSINFO("default:IsShowEvents", "False")
    Q_CLASSINFO("default:IsShowLogBookOG", "False")
    Q_CLASSINFO("default:IsShowGraphics", "True")
    Q_CLASSINFO("default:IsShiftDateTime", "True")
    Q_CLASSINFO("default:ActivePageViewData", "0")
    Q_CLASSINFO("default:RecorderMode", "False")
    Q_CLASSINFO("default:ShowCustomBgColors", "False")
    Q_CLASSINFO("default:CustomTypePeriod", "0")
    Q_CLASSINFO("default:CustomPeriod", "0")
public:
    // Pages of the view (ActivePageViewData).
    enum Page {
        pgPeriodic = 0,
        pgNoPeriodic = 1,
        pgEvents = 2,
        pgEquipmentEvents = 3,
        pgLogBook = 4,
        pgCharts = 5,
        pgOneParameter = 6
    };

    Q_INVOKABLE explicit TzovArcViewX(QObject *owner = nullptr);
    ~TzovArcViewX() override;

    TzovArcStorage *Storage() const { return m_storage; }
    void setStorage(TzovArcStorage *storage);

    QString AliasName() const { return m_aliasName; }
    void setAliasName(const QString &v) { m_aliasName = v; }
    QString NameViewGroup() const { return m_group; }
    void setNameViewGroup(const QString &v) { m_group = v; }
    int TypePeriod() const { return m_typePeriod; }
    void setTypePeriod(int v) { m_typePeriod = v; }
    int Period() const { return m_period; }
    void setPeriod(int v) { m_period = v; }
    bool IsShowPeriodicAnalogs() const { return m_show[0]; }
    void setIsShowPeriodicAnalogs(bool v) { m_show[0] = v; }
    bool IsShowPeriodicCounters() const { return m_show[1]; }
    void setIsShowPeriodicCounters(bool v) { m_show[1] = v; }
    bool IsShowNoPeriodicAnalogs() const { return m_show[2]; }
    void setIsShowNoPeriodicAnalogs(bool v) { m_show[2] = v; }
    bool IsShowNoPeriodicCounters() const { return m_show[3]; }
    void setIsShowNoPeriodicCounters(bool v) { m_show[3] = v; }
    bool IsShowEvents() const { return m_show[4]; }
    void setIsShowEvents(bool v) { m_show[4] = v; }
    bool IsShowLogBookOG() const { return m_show[5]; }
    void setIsShowLogBookOG(bool v) { m_show[5] = v; }
    bool IsShowGraphics() const { return m_showGraphics; }
    void setIsShowGraphics(bool v) { m_showGraphics = v; }
    double BeginDate() const { return m_begin; }
    void setBeginDate(double v) { m_begin = v; }
    double EndDate() const { return m_end; }
    void setEndDate(double v) { m_end = v; }
    bool IsShiftDateTime() const { return m_shift; }
    void setIsShiftDateTime(bool v) { m_shift = v; }
    bool IsActive() const { return m_active; }
    // The first activation loads.
    void setIsActive(bool v);
    int ActivePageViewData() const { return m_page; }
    void setActivePageViewData(int v);
    bool IsSaveStateToRegistry() const { return m_saveState; }
    void setIsSaveStateToRegistry(bool v) { m_saveState = v; }
    bool RecorderMode() const { return m_recorder; }
    void setRecorderMode(bool v);
    bool ShowCustomBgColors() const { return m_customColors; }
    void setShowCustomBgColors(bool v);
    int CustomTypePeriod() const { return m_customType; }
    void setCustomTypePeriod(int v) { m_customType = v; }
    int CustomPeriod() const { return m_customPeriod; }
    void setCustomPeriod(int v) { m_customPeriod = v; }

    // Reloads every page from the storage; Refresh re-reads the current selection.
    virtual void Reload();
    void Refresh() { Reload(); }
    void BeginUpdate();
    void EndUpdate();
    // The periods the archive offers for the statement.
    virtual QList<TzovArcPeriod> GetPeriodsList();
    // chartType 1: periodic measurements, 4: non-periodic values.
    void Charts_SetShowOnOnePlot(int chartType, bool show);
    bool showOnOnePlot(int chartType) const { return m_onePlot.value(chartType, true); }

    // The export dialog; the result 1 when a file was written.
    int User_Export(bool &OpenFileAfterExport);
    // The settings dialog; 1 when accepted.
    virtual int User_EditConfigViewData(bool aIsEnableEditViewGroup);
    virtual int User_EditConfigViewData2(bool aIsEnableEditViewGroup, bool aVisibleFiltrView, bool aVisiblePeriodData);
    // typeFormat: 0 spreadsheet, 1 CSV, 2 HTML, 3 PDF.
    bool Export(int typeFormat, const QString &fileName, bool OpenFileAfterExport);
    bool DesignReport(const QString &templateFileName);
    bool BuildReport(const QString &templateFileName);
    bool ExportToXLS(const QString &fileName, bool Pictures, bool PageBreaks, bool WYSIWYG, bool AsText,
                     bool Background, bool OpenExcelAfterExport);

    // The table of the page shown (the periodic statement for the chart page).
    archive::TableData currentTable();
    archive::ViewSelection selection() const;
    QTabWidget *pages() const { return m_tabs; }
    // The line under the pages that tells why what is shown is not current (empty and
    // hidden while it is).
    QString statusText() const;
    QTableWidget *pageTable(int page) const;
    int chartCount() const;
    // Where exports named by commands and built reports go: the export folder of the
    // archive configuration by default.
    QString exportRoot() const;
    // The file the export dialogs propose: a new file "<window caption> <yyyy-MM-dd>.<ext>" in
    // the export folder (made when missing), never in the program's own folder.
    QString proposedExportFile(const QString &extension) const;
    void setExportRoot(const QString &root) { m_exportRoot = root; }
    // The report file BuildReport wrote last.
    const QString &lastReportFile() const { return m_lastReport; }

protected:
    // Hands a written file to the desktop's program for its type.
    virtual void openFile(const QString &fileName);

private:
    void fillTable(int page, const archive::TableData &data);
    // The charts of the selection read (its group's parameters included), or of a fresh one.
    void fillCharts(const archive::ViewSelection *read = nullptr);
    // Reads the group's parameters into s once for a whole showing; a refused pattern
    // shows its box once and reads as no parameters until the group changes.
    void readGroup(archive::ArchiveDatabase &db, archive::ViewSelection &s);
    void onArchiveChanged();
    void setStatus(const QString &text);

    QPointer<TzovArcStorage> m_storage;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_faultChanged;
    QString m_aliasName;
    QString m_group;
    QString m_refusedGroup;
    int m_typePeriod = 0;
    int m_period = 0;
    bool m_show[6] = {false, false, false, false, false, false};
    bool m_showGraphics = true;
    double m_begin = 0;
    double m_end = 0;
    bool m_shift = true;
    bool m_active = false;
    int m_page = 0;
    bool m_saveState = false;
    bool m_recorder = false;
    bool m_customColors = false;
    int m_customType = 0;
    int m_customPeriod = 0;
    int m_updateDepth = 0;
    bool m_reloadPending = false;
    QMap<int, bool> m_onePlot;
    QString m_lastReport;
    QString m_exportRoot;

    QTabWidget *m_tabs;
    QLabel *m_status;
    QMap<int, QTableWidget *> m_tables;
    QWidget *m_chartPage;
    QVBoxLayout *m_chartLayout;
    QTimer *m_recorderTimer;
};

class TArchiveView : public TzovArcViewX {
    Q_OBJECT
    Q_PROPERTY(bool prp_isMustOpen READ prp_isMustOpen WRITE setprp_isMustOpen)
    Q_PROPERTY(bool cmd_MakeSelection READ cmd_MakeSelection WRITE setcmd_MakeSelection)
    Q_PROPERTY(bool cmd_ShowSettings READ cmd_ShowSettings WRITE setcmd_ShowSettings)
    Q_PROPERTY(bool cmd_ShowExport READ cmd_ShowExport WRITE setcmd_ShowExport)
    Q_PROPERTY(QString cmd_ExportXLS READ emptyCommand WRITE setcmd_ExportXLS)
    Q_PROPERTY(QString cmd_DesignReport READ emptyCommand WRITE setcmd_DesignReport)
    Q_PROPERTY(QString cmd_BuildReport READ emptyCommand WRITE setcmd_BuildReport)
    Q_PROPERTY(QString cmd_ExportToXLS READ emptyCommand WRITE setcmd_ExportToXLS)
    Q_PROPERTY(QString cmd_Reload READ emptyCommand WRITE setcmd_Reload)
    Q_PROPERTY(double propBeginDate READ propBeginDate WRITE setpropBeginDate)
    Q_PROPERTY(double propEndDate READ propEndDate WRITE setpropEndDate)
    Q_PROPERTY(bool propIsActive READ propIsActive WRITE setpropIsActive)
    Q_CLASSINFO("default:prp_isMustOpen", "False")
    Q_CLASSINFO("default:cmd_MakeSelection", "False")
    Q_CLASSINFO("default:cmd_ShowSettings", "False")
    Q_CLASSINFO("default:cmd_ShowExport", "False")
    Q_CLASSINFO("default:propIsActive", "False")
public:
    Q_INVOKABLE explicit TArchiveView(QObject *owner = nullptr);

    bool prp_isMustOpen() const { return m_mustOpen; }
    void setprp_isMustOpen(bool v) { m_mustOpen = v; }
    bool cmd_MakeSelection() const { return m_makeSelection; }
    void setcmd_MakeSelection(bool v);
    bool cmd_ShowSettings() const { return m_showSettings; }
    void setcmd_ShowSettings(bool v);
    bool cmd_ShowExport() const { return m_showExport; }
    void setcmd_ShowExport(bool v);
    QString emptyCommand() const { return QString(); }
    void setcmd_ExportXLS(const QString &v);
    void setcmd_DesignReport(const QString &v);
    void setcmd_BuildReport(const QString &v);
    void setcmd_ExportToXLS(const QString &v);
    void setcmd_Reload(const QString &v);
    double propBeginDate() const { return m_propBegin; }
    void setpropBeginDate(double v);
    double propEndDate() const { return m_propEnd; }
    void setpropEndDate(double v);
    bool propIsActive() const { return m_propActive; }
    void setpropIsActive(bool v);

    // Where report templates named by commands are allowed to be: the project folder by
    // default.
    QString templateRoot() const;
    void setTemplateRoot(const QString &root) { m_templateRoot = root; }

private:
    std::optional<QString> confined(const QString &root, const QString &name, const char *what) const;

    bool m_mustOpen = false;
    bool m_makeSelection = false;
    bool m_showSettings = false;
    bool m_showExport = false;
    bool m_openAfterExport = false;
    double m_propBegin = 0;
    double m_propEnd = 0;
    bool m_propActive = false;
    QString m_templateRoot;
};
