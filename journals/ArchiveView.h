/*
 * Declares the archive view control, the period record it lists and the project component built on
 * it. TzovArcViewX is a TControl whose many Q_PROPERTY settings are each backed by a plain member
 * with an inline getter and setter. Q_CLASSINFO "default:" entries give the value each setting
 * starts at, and a few setters are out of line and may do more than store. The view reads through
 * a TzovArcStorage held by a QPointer, works with archive::ViewSelection and archive::TableData
 * values, and fills per-page QTableWidget tables inside a QTabWidget plus a chart page with its
 * own layout. TArchiveView adds command properties: bool ones kept in members, and string ones
 * that act only when written, because their shared getter always returns an empty string.
 */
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

// Forward declarations: the members below only hold pointers to these Qt classes, so this header
// compiles without their headers. Code that calls into the widgets must include those headers
// itself.
class QLabel;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QTimer;

// One data period the view offers.
struct TzovArcPeriod {
    // Items of this type are what GetPeriodsList returns; a default-built one has an empty caption
    // and both ints at zero.
    QString szCaption;
    int enType = 0;
    int Period = 0;
};

// Each Q_PROPERTY maps a name in the window description to a getter and setter. The five marked
// STORED false (Storage, BeginDate, EndDate, IsActive, IsSaveStateToRegistry) are flagged as not
// saved. Font is CONSTANT with no setter, so it is changed through the returned object. Each
// "default:Name" class info string repeats the initial value of the matching member, e.g.
// "16777215" for m_colorBackGraphics and "96" for m_pixelsPerInch, so changing an initializer
// means changing its entry too. String properties and the STORED false ones have no default entry.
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
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE setAutoScroll)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
    Q_PROPERTY(int AxBorderStyle READ AxBorderStyle WRITE setAxBorderStyle)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE setKeyPreview)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int PrintScale READ PrintScale WRITE setPrintScale)
    Q_PROPERTY(bool Scaled READ Scaled WRITE setScaled)
    Q_PROPERTY(int TypeQueryDateTime READ TypeQueryDateTime WRITE setTypeQueryDateTime)
    Q_PROPERTY(int NumberSignPeriodicAnalog READ NumberSignPeriodicAnalog WRITE setNumberSignPeriodicAnalog)
    Q_PROPERTY(int NumberSignNoPeriodicAnalog READ NumberSignNoPeriodicAnalog WRITE setNumberSignNoPeriodicAnalog)
    Q_PROPERTY(QString FormatLabelAxisDateTime READ FormatLabelAxisDateTime WRITE setFormatLabelAxisDateTime)
    Q_PROPERTY(bool IsAutoUpdatePeriodicAnalogs READ IsAutoUpdatePeriodicAnalogs WRITE setIsAutoUpdatePeriodicAnalogs)
    Q_PROPERTY(
        bool IsAutoUpdatePeriodicCounters READ IsAutoUpdatePeriodicCounters WRITE setIsAutoUpdatePeriodicCounters)
    Q_PROPERTY(bool IsAutoUpdateEvents READ IsAutoUpdateEvents WRITE setIsAutoUpdateEvents)
    Q_PROPERTY(
        bool IsAutoUpdateNoPeriodicAnalogs READ IsAutoUpdateNoPeriodicAnalogs WRITE setIsAutoUpdateNoPeriodicAnalogs)
    Q_PROPERTY(
        bool IsAutoUpdateNoPeriodicCounters READ IsAutoUpdateNoPeriodicCounters WRITE setIsAutoUpdateNoPeriodicCounters)
    Q_PROPERTY(bool IsAutoUpdateLogBookOG READ IsAutoUpdateLogBookOG WRITE setIsAutoUpdateLogBookOG)
    Q_PROPERTY(int LastCountTime READ LastCountTime WRITE setLastCountTime)
    Q_PROPERTY(int LastTypeTime READ LastTypeTime WRITE setLastTypeTime)
    Q_PROPERTY(int LastMonth READ LastMonth WRITE setLastMonth)
    Q_PROPERTY(int LastYear READ LastYear WRITE setLastYear)
    Q_PROPERTY(bool IsShowFilterPanel READ IsShowFilterPanel WRITE setIsShowFilterPanel)
    Q_PROPERTY(bool IsShowGroupByBox READ IsShowGroupByBox WRITE setIsShowGroupByBox)
    Q_PROPERTY(int MinIntervalUpdatePeriodicAnalogs READ MinIntervalUpdatePeriodicAnalogs WRITE
                   setMinIntervalUpdatePeriodicAnalogs)
    Q_PROPERTY(int MinIntervalUpdatePeriodicCounters READ MinIntervalUpdatePeriodicCounters WRITE
                   setMinIntervalUpdatePeriodicCounters)
    Q_PROPERTY(int MinIntervalUpdateEvents READ MinIntervalUpdateEvents WRITE setMinIntervalUpdateEvents)
    Q_PROPERTY(int MinIntervalUpdateNoPeriodicAnalogs READ MinIntervalUpdateNoPeriodicAnalogs WRITE
                   setMinIntervalUpdateNoPeriodicAnalogs)
    Q_PROPERTY(int MinIntervalUpdateNoPeriodicCounters READ MinIntervalUpdateNoPeriodicCounters WRITE
                   setMinIntervalUpdateNoPeriodicCounters)
    Q_PROPERTY(int MinIntervalUpdateLogBookOG READ MinIntervalUpdateLogBookOG WRITE setMinIntervalUpdateLogBookOG)
    Q_PROPERTY(int WidthLineGraphic READ WidthLineGraphic WRITE setWidthLineGraphic)
    Q_PROPERTY(int RecalculationValuePeriodicAnalog READ RecalculationValuePeriodicAnalog WRITE
                   setRecalculationValuePeriodicAnalog)
    Q_PROPERTY(int RecalculationValuePeriodicCounter READ RecalculationValuePeriodicCounter WRITE
                   setRecalculationValuePeriodicCounter)
    Q_PROPERTY(int GraphicsTypeSeriesPeriodicAnalog READ GraphicsTypeSeriesPeriodicAnalog WRITE
                   setGraphicsTypeSeriesPeriodicAnalog)
    Q_PROPERTY(int GraphicsTypeSeriesPeriodicCounter READ GraphicsTypeSeriesPeriodicCounter WRITE
                   setGraphicsTypeSeriesPeriodicCounter)
    Q_PROPERTY(int ShowGraphicsGrid READ ShowGraphicsGrid WRITE setShowGraphicsGrid)
    Q_PROPERTY(int ColorBackGraphics READ ColorBackGraphics WRITE setColorBackGraphics)
    Q_PROPERTY(bool IsHideTabs READ IsHideTabs WRITE setIsHideTabs)
    Q_PROPERTY(bool IsShowGraphicsAxisCaption READ IsShowGraphicsAxisCaption WRITE setIsShowGraphicsAxisCaption)
    Q_PROPERTY(bool IsSetViewGroupFilterOverObjectForLogBookOG READ IsSetViewGroupFilterOverObjectForLogBookOG WRITE
                   setIsSetViewGroupFilterOverObjectForLogBookOG)
    Q_PROPERTY(QString ColumnsHiddenEvents READ ColumnsHiddenEvents WRITE setColumnsHiddenEvents)
    Q_PROPERTY(QString ColumnsGroupingEvents READ ColumnsGroupingEvents WRITE setColumnsGroupingEvents)
    Q_PROPERTY(QString ColumnsHiddenNoPeriodicAnalogs READ ColumnsHiddenNoPeriodicAnalogs WRITE
                   setColumnsHiddenNoPeriodicAnalogs)
    Q_PROPERTY(QString ColumnsGroupingNoPeriodicAnalogs READ ColumnsGroupingNoPeriodicAnalogs WRITE
                   setColumnsGroupingNoPeriodicAnalogs)
    Q_PROPERTY(QString ColumnsHiddenNoPeriodicCounters READ ColumnsHiddenNoPeriodicCounters WRITE
                   setColumnsHiddenNoPeriodicCounters)
    Q_PROPERTY(QString ColumnsGroupingNoPeriodicCounters READ ColumnsGroupingNoPeriodicCounters WRITE
                   setColumnsGroupingNoPeriodicCounters)
    Q_PROPERTY(QString ColumnsHiddenLogBookOG READ ColumnsHiddenLogBookOG WRITE setColumnsHiddenLogBookOG)
    Q_PROPERTY(QString ColumnsGroupingLogBookOG READ ColumnsGroupingLogBookOG WRITE setColumnsGroupingLogBookOG)
    Q_PROPERTY(QString ColumnsOrderEvents READ ColumnsOrderEvents WRITE setColumnsOrderEvents)
    Q_PROPERTY(
        QString ColumnsOrderNoPeriodicAnalogs READ ColumnsOrderNoPeriodicAnalogs WRITE setColumnsOrderNoPeriodicAnalogs)
    Q_PROPERTY(QString ColumnsOrderNoPeriodicCounters READ ColumnsOrderNoPeriodicCounters WRITE
                   setColumnsOrderNoPeriodicCounters)
    Q_PROPERTY(QString ColumnsOrderLogBookOG READ ColumnsOrderLogBookOG WRITE setColumnsOrderLogBookOG)
    Q_PROPERTY(QString ColumnsConfigEvents READ ColumnsConfigEvents WRITE setColumnsConfigEvents)
    Q_PROPERTY(QString ColumnsConfigNoPeriodicAnalogs READ ColumnsConfigNoPeriodicAnalogs WRITE
                   setColumnsConfigNoPeriodicAnalogs)
    Q_PROPERTY(QString ColumnsConfigNoPeriodicCounters READ ColumnsConfigNoPeriodicCounters WRITE
                   setColumnsConfigNoPeriodicCounters)
    Q_PROPERTY(QString ColumnsConfigLogBookOG READ ColumnsConfigLogBookOG WRITE setColumnsConfigLogBookOG)
    Q_PROPERTY(
        bool IsHidePeriodicAnalogNoDataRow READ IsHidePeriodicAnalogNoDataRow WRITE setIsHidePeriodicAnalogNoDataRow)
    Q_PROPERTY(
        bool IsHidePeriodicCounterNoDataRow READ IsHidePeriodicCounterNoDataRow WRITE setIsHidePeriodicCounterNoDataRow)
    Q_PROPERTY(bool IsShowLastRecordNoPeriodicAnalog READ IsShowLastRecordNoPeriodicAnalog WRITE
                   setIsShowLastRecordNoPeriodicAnalog)
    Q_PROPERTY(bool IsShowLastRecordNoPeriodicCounter READ IsShowLastRecordNoPeriodicCounter WRITE
                   setIsShowLastRecordNoPeriodicCounter)
    Q_PROPERTY(bool IsShowLastRecordEvent READ IsShowLastRecordEvent WRITE setIsShowLastRecordEvent)
    Q_PROPERTY(bool IsPeriodicCounterNullUndef READ IsPeriodicCounterNullUndef WRITE setIsPeriodicCounterNullUndef)
    Q_PROPERTY(bool IsShowPeriodicAnalogCodePar READ IsShowPeriodicAnalogCodePar WRITE setIsShowPeriodicAnalogCodePar)
    Q_PROPERTY(
        bool IsShowPeriodicCounterCodePar READ IsShowPeriodicCounterCodePar WRITE setIsShowPeriodicCounterCodePar)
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
    Q_CLASSINFO("default:Color", "clBtnFace")
    Q_CLASSINFO("default:AutoScroll", "False")
    Q_CLASSINFO("default:AutoSize", "False")
    Q_CLASSINFO("default:AxBorderStyle", "0")
    Q_CLASSINFO("default:BorderWidth", "0")
    Q_CLASSINFO("default:KeyPreview", "False")
    Q_CLASSINFO("default:PixelsPerInch", "96")
    Q_CLASSINFO("default:PrintScale", "0")
    Q_CLASSINFO("default:Scaled", "True")
    Q_CLASSINFO("default:TypeQueryDateTime", "0")
    Q_CLASSINFO("default:NumberSignPeriodicAnalog", "0")
    Q_CLASSINFO("default:NumberSignNoPeriodicAnalog", "0")
    Q_CLASSINFO("default:IsAutoUpdatePeriodicAnalogs", "False")
    Q_CLASSINFO("default:IsAutoUpdatePeriodicCounters", "False")
    Q_CLASSINFO("default:IsAutoUpdateEvents", "False")
    Q_CLASSINFO("default:IsAutoUpdateNoPeriodicAnalogs", "False")
    Q_CLASSINFO("default:IsAutoUpdateNoPeriodicCounters", "False")
    Q_CLASSINFO("default:IsAutoUpdateLogBookOG", "False")
    Q_CLASSINFO("default:LastCountTime", "0")
    Q_CLASSINFO("default:LastTypeTime", "0")
    Q_CLASSINFO("default:LastMonth", "0")
    Q_CLASSINFO("default:LastYear", "0")
    Q_CLASSINFO("default:IsShowFilterPanel", "False")
    Q_CLASSINFO("default:IsShowGroupByBox", "False")
    Q_CLASSINFO("default:MinIntervalUpdatePeriodicAnalogs", "0")
    Q_CLASSINFO("default:MinIntervalUpdatePeriodicCounters", "0")
    Q_CLASSINFO("default:MinIntervalUpdateEvents", "0")
    Q_CLASSINFO("default:MinIntervalUpdateNoPeriodicAnalogs", "0")
    Q_CLASSINFO("default:MinIntervalUpdateNoPeriodicCounters", "0")
    Q_CLASSINFO("default:MinIntervalUpdateLogBookOG", "0")
    Q_CLASSINFO("default:WidthLineGraphic", "1")
    Q_CLASSINFO("default:RecalculationValuePeriodicAnalog", "0")
    Q_CLASSINFO("default:RecalculationValuePeriodicCounter", "0")
    Q_CLASSINFO("default:GraphicsTypeSeriesPeriodicAnalog", "0")
    Q_CLASSINFO("default:GraphicsTypeSeriesPeriodicCounter", "0")
    Q_CLASSINFO("default:ShowGraphicsGrid", "0")
    Q_CLASSINFO("default:ColorBackGraphics", "16777215")
    Q_CLASSINFO("default:IsHideTabs", "False")
    Q_CLASSINFO("default:IsShowGraphicsAxisCaption", "False")
    Q_CLASSINFO("default:IsSetViewGroupFilterOverObjectForLogBookOG", "False")
    Q_CLASSINFO("default:IsHidePeriodicAnalogNoDataRow", "False")
    Q_CLASSINFO("default:IsHidePeriodicCounterNoDataRow", "False")
    Q_CLASSINFO("default:IsShowLastRecordNoPeriodicAnalog", "False")
    Q_CLASSINFO("default:IsShowLastRecordNoPeriodicCounter", "False")
    Q_CLASSINFO("default:IsShowLastRecordEvent", "False")
    Q_CLASSINFO("default:IsPeriodicCounterNullUndef", "False")
    Q_CLASSINFO("default:IsShowPeriodicAnalogCodePar", "False")
    Q_CLASSINFO("default:IsShowPeriodicCounterCodePar", "False")
public:
    // Pages of the view (ActivePageViewData).
    enum Page {
        // The page numbers that ActivePageViewData, pageTable and fillTable take. They do not line
        // up with the m_show indexes: pgEvents is 2, but m_show[2] is non-periodic analogs and
        // events sit at m_show[4]. The chart page has its own flag, IsShowGraphics, and
        // pgEquipmentEvents and pgOneParameter have no show flag among these properties.
        pgPeriodic = 0,
        pgNoPeriodic = 1,
        pgEvents = 2,
        pgEquipmentEvents = 3,
        pgLogBook = 4,
        pgCharts = 5,
        pgOneParameter = 6
    };

    // Q_INVOKABLE lets the meta-object system build the control by class name through
    // QMetaObject::newInstance, passing the owner, which defaults to null.
    Q_INVOKABLE explicit TzovArcViewX(QObject *owner = nullptr);
    // Marked override, so deleting the view through a TControl pointer still runs it.
    ~TzovArcViewX() override;

    // Returns null before any storage is set and also after the storage object is destroyed,
    // because m_storage is a QPointer, so every caller must check.
    TzovArcStorage *Storage() const { return m_storage; }
    // Declared out of line, unlike the one-line setters around it, so setting a storage may do
    // more than assign m_storage.
    void setStorage(TzovArcStorage *storage);

    QString AliasName() const { return m_aliasName; }
    void setAliasName(const QString &v) { m_aliasName = v; }
    // Kept in m_group. The group's parameters are read by readGroup, and m_refusedGroup sits
    // beside it for a group whose pattern was refused.
    QString NameViewGroup() const { return m_group; }
    void setNameViewGroup(const QString &v) { m_group = v; }
    // TypePeriod and Period are plain stores with no range check, so any int is kept as given.
    int TypePeriod() const { return m_typePeriod; }
    void setTypePeriod(int v) { m_typePeriod = v; }
    int Period() const { return m_period; }
    void setPeriod(int v) { m_period = v; }
    // m_show holds the six show flags in this order: 0 periodic analogs, 1 periodic counters, 2
    // non-periodic analogs, 3 non-periodic counters, 4 events, 5 operational log. All start false,
    // as their class info defaults say.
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
    // Reads m_show[5]; among the six show flags, its setter is the only one not inline.
    bool IsShowLogBookOG() const { return m_show[5]; }
    // Without it the page "Оперативный журнал" says where the log is shown, never blank.
    void setIsShowLogBookOG(bool v);
    // The chart flag lives apart from m_show and is the only IsShow setting here that starts true.
    bool IsShowGraphics() const { return m_showGraphics; }
    void setIsShowGraphics(bool v) { m_showGraphics = v; }
    // Both dates are doubles starting at 0 and marked STORED false, so the range set here is not
    // part of the saved window. The setters take any value, including an end before the begin.
    double BeginDate() const { return m_begin; }
    void setBeginDate(double v) { m_begin = v; }
    double EndDate() const { return m_end; }
    void setEndDate(double v) { m_end = v; }
    bool IsShiftDateTime() const { return m_shift; }
    void setIsShiftDateTime(bool v) { m_shift = v; }
    // Starts false and is not saved, so a window loaded from its description starts inactive until
    // something sets IsActive.
    bool IsActive() const { return m_active; }
    // The first activation loads.
    void setIsActive(bool v);
    // Returns m_page, a Page value. Its setter is out of line, so choosing a page may do more than
    // store the number.
    int ActivePageViewData() const { return m_page; }
    void setActivePageViewData(int v);
    // A plain store that is also STORED false, so the flag lasts only for the life of the object.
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
    // The control's other settings: kept and streamed with the window; the view reads only
    // those it has a use for.
    bool AutoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool v) { m_autoScroll = v; }
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    int AxBorderStyle() const { return m_axBorderStyle; }
    void setAxBorderStyle(int v) { m_axBorderStyle = v; }
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int v) { m_borderWidth = v; }
    bool KeyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool v) { m_keyPreview = v; }
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int v) { m_pixelsPerInch = v; }
    int PrintScale() const { return m_printScale; }
    void setPrintScale(int v) { m_printScale = v; }
    bool Scaled() const { return m_scaled; }
    void setScaled(bool v) { m_scaled = v; }
    int TypeQueryDateTime() const { return m_typeQueryDateTime; }
    void setTypeQueryDateTime(int v) { m_typeQueryDateTime = v; }
    int NumberSignPeriodicAnalog() const { return m_numberSignPeriodicAnalog; }
    void setNumberSignPeriodicAnalog(int v) { m_numberSignPeriodicAnalog = v; }
    int NumberSignNoPeriodicAnalog() const { return m_numberSignNoPeriodicAnalog; }
    void setNumberSignNoPeriodicAnalog(int v) { m_numberSignNoPeriodicAnalog = v; }
    // No class info default; a new view starts with an empty format string.
    QString FormatLabelAxisDateTime() const { return m_formatLabelAxisDateTime; }
    void setFormatLabelAxisDateTime(const QString &v) { m_formatLabelAxisDateTime = v; }
    // The six auto-update flags and the six minimum intervals below are separate plain members
    // rather than an array like m_show. Their order puts events third, not fifth as in m_show, so
    // do not index one set by the other's position.
    bool IsAutoUpdatePeriodicAnalogs() const { return m_isAutoUpdatePeriodicAnalogs; }
    void setIsAutoUpdatePeriodicAnalogs(bool v) { m_isAutoUpdatePeriodicAnalogs = v; }
    bool IsAutoUpdatePeriodicCounters() const { return m_isAutoUpdatePeriodicCounters; }
    void setIsAutoUpdatePeriodicCounters(bool v) { m_isAutoUpdatePeriodicCounters = v; }
    bool IsAutoUpdateEvents() const { return m_isAutoUpdateEvents; }
    void setIsAutoUpdateEvents(bool v) { m_isAutoUpdateEvents = v; }
    bool IsAutoUpdateNoPeriodicAnalogs() const { return m_isAutoUpdateNoPeriodicAnalogs; }
    void setIsAutoUpdateNoPeriodicAnalogs(bool v) { m_isAutoUpdateNoPeriodicAnalogs = v; }
    bool IsAutoUpdateNoPeriodicCounters() const { return m_isAutoUpdateNoPeriodicCounters; }
    void setIsAutoUpdateNoPeriodicCounters(bool v) { m_isAutoUpdateNoPeriodicCounters = v; }
    bool IsAutoUpdateLogBookOG() const { return m_isAutoUpdateLogBookOG; }
    void setIsAutoUpdateLogBookOG(bool v) { m_isAutoUpdateLogBookOG = v; }
    int LastCountTime() const { return m_lastCountTime; }
    void setLastCountTime(int v) { m_lastCountTime = v; }
    int LastTypeTime() const { return m_lastTypeTime; }
    void setLastTypeTime(int v) { m_lastTypeTime = v; }
    int LastMonth() const { return m_lastMonth; }
    void setLastMonth(int v) { m_lastMonth = v; }
    int LastYear() const { return m_lastYear; }
    void setLastYear(int v) { m_lastYear = v; }
    bool IsShowFilterPanel() const { return m_isShowFilterPanel; }
    void setIsShowFilterPanel(bool v) { m_isShowFilterPanel = v; }
    bool IsShowGroupByBox() const { return m_isShowGroupByBox; }
    void setIsShowGroupByBox(bool v) { m_isShowGroupByBox = v; }
    // The intervals start at 0, and the setters keep any int as given, negatives included.
    int MinIntervalUpdatePeriodicAnalogs() const { return m_minIntervalUpdatePeriodicAnalogs; }
    void setMinIntervalUpdatePeriodicAnalogs(int v) { m_minIntervalUpdatePeriodicAnalogs = v; }
    int MinIntervalUpdatePeriodicCounters() const { return m_minIntervalUpdatePeriodicCounters; }
    void setMinIntervalUpdatePeriodicCounters(int v) { m_minIntervalUpdatePeriodicCounters = v; }
    int MinIntervalUpdateEvents() const { return m_minIntervalUpdateEvents; }
    void setMinIntervalUpdateEvents(int v) { m_minIntervalUpdateEvents = v; }
    int MinIntervalUpdateNoPeriodicAnalogs() const { return m_minIntervalUpdateNoPeriodicAnalogs; }
    void setMinIntervalUpdateNoPeriodicAnalogs(int v) { m_minIntervalUpdateNoPeriodicAnalogs = v; }
    int MinIntervalUpdateNoPeriodicCounters() const { return m_minIntervalUpdateNoPeriodicCounters; }
    void setMinIntervalUpdateNoPeriodicCounters(int v) { m_minIntervalUpdateNoPeriodicCounters = v; }
    int MinIntervalUpdateLogBookOG() const { return m_minIntervalUpdateLogBookOG; }
    void setMinIntervalUpdateLogBookOG(int v) { m_minIntervalUpdateLogBookOG = v; }
    // Starts at 1, not 0 like the other int settings near it, and the setter does no range check.
    int WidthLineGraphic() const { return m_widthLineGraphic; }
    void setWidthLineGraphic(int v) { m_widthLineGraphic = v; }
    int RecalculationValuePeriodicAnalog() const { return m_recalculationValuePeriodicAnalog; }
    void setRecalculationValuePeriodicAnalog(int v) { m_recalculationValuePeriodicAnalog = v; }
    int RecalculationValuePeriodicCounter() const { return m_recalculationValuePeriodicCounter; }
    void setRecalculationValuePeriodicCounter(int v) { m_recalculationValuePeriodicCounter = v; }
    int GraphicsTypeSeriesPeriodicAnalog() const { return m_graphicsTypeSeriesPeriodicAnalog; }
    void setGraphicsTypeSeriesPeriodicAnalog(int v) { m_graphicsTypeSeriesPeriodicAnalog = v; }
    int GraphicsTypeSeriesPeriodicCounter() const { return m_graphicsTypeSeriesPeriodicCounter; }
    void setGraphicsTypeSeriesPeriodicCounter(int v) { m_graphicsTypeSeriesPeriodicCounter = v; }
    // An int, not a bool like the other show settings, so values other than 0 and 1 are kept as
    // given.
    int ShowGraphicsGrid() const { return m_showGraphicsGrid; }
    void setShowGraphicsGrid(int v) { m_showGraphicsGrid = v; }
    // A plain int starting at 16777215, not a TColor like the Color property.
    int ColorBackGraphics() const { return m_colorBackGraphics; }
    void setColorBackGraphics(int v) { m_colorBackGraphics = v; }
    // The setter is out of line, unlike most setters here, so it may act on the tabs as well as
    // store the flag.
    bool IsHideTabs() const { return m_isHideTabs; }
    void setIsHideTabs(bool v);
    bool IsShowGraphicsAxisCaption() const { return m_isShowGraphicsAxisCaption; }
    void setIsShowGraphicsAxisCaption(bool v) { m_isShowGraphicsAxisCaption = v; }
    bool IsSetViewGroupFilterOverObjectForLogBookOG() const { return m_isSetViewGroupFilterOverObjectForLogBookOG; }
    void setIsSetViewGroupFilterOverObjectForLogBookOG(bool v) { m_isSetViewGroupFilterOverObjectForLogBookOG = v; }
    // The sixteen Columns strings are four kinds (Hidden, Grouping, Order, Config), each for four
    // pages: events, non-periodic analogs, non-periodic counters and the operational log. All
    // start empty and have no class info default.
    QString ColumnsHiddenEvents() const { return m_columnsHiddenEvents; }
    void setColumnsHiddenEvents(const QString &v) { m_columnsHiddenEvents = v; }
    QString ColumnsGroupingEvents() const { return m_columnsGroupingEvents; }
    void setColumnsGroupingEvents(const QString &v) { m_columnsGroupingEvents = v; }
    QString ColumnsHiddenNoPeriodicAnalogs() const { return m_columnsHiddenNoPeriodicAnalogs; }
    void setColumnsHiddenNoPeriodicAnalogs(const QString &v) { m_columnsHiddenNoPeriodicAnalogs = v; }
    QString ColumnsGroupingNoPeriodicAnalogs() const { return m_columnsGroupingNoPeriodicAnalogs; }
    void setColumnsGroupingNoPeriodicAnalogs(const QString &v) { m_columnsGroupingNoPeriodicAnalogs = v; }
    QString ColumnsHiddenNoPeriodicCounters() const { return m_columnsHiddenNoPeriodicCounters; }
    void setColumnsHiddenNoPeriodicCounters(const QString &v) { m_columnsHiddenNoPeriodicCounters = v; }
    QString ColumnsGroupingNoPeriodicCounters() const { return m_columnsGroupingNoPeriodicCounters; }
    void setColumnsGroupingNoPeriodicCounters(const QString &v) { m_columnsGroupingNoPeriodicCounters = v; }
    QString ColumnsHiddenLogBookOG() const { return m_columnsHiddenLogBookOG; }
    void setColumnsHiddenLogBookOG(const QString &v) { m_columnsHiddenLogBookOG = v; }
    QString ColumnsGroupingLogBookOG() const { return m_columnsGroupingLogBookOG; }
    void setColumnsGroupingLogBookOG(const QString &v) { m_columnsGroupingLogBookOG = v; }
    QString ColumnsOrderEvents() const { return m_columnsOrderEvents; }
    void setColumnsOrderEvents(const QString &v) { m_columnsOrderEvents = v; }
    QString ColumnsOrderNoPeriodicAnalogs() const { return m_columnsOrderNoPeriodicAnalogs; }
    void setColumnsOrderNoPeriodicAnalogs(const QString &v) { m_columnsOrderNoPeriodicAnalogs = v; }
    QString ColumnsOrderNoPeriodicCounters() const { return m_columnsOrderNoPeriodicCounters; }
    void setColumnsOrderNoPeriodicCounters(const QString &v) { m_columnsOrderNoPeriodicCounters = v; }
    QString ColumnsOrderLogBookOG() const { return m_columnsOrderLogBookOG; }
    void setColumnsOrderLogBookOG(const QString &v) { m_columnsOrderLogBookOG = v; }
    QString ColumnsConfigEvents() const { return m_columnsConfigEvents; }
    void setColumnsConfigEvents(const QString &v) { m_columnsConfigEvents = v; }
    QString ColumnsConfigNoPeriodicAnalogs() const { return m_columnsConfigNoPeriodicAnalogs; }
    void setColumnsConfigNoPeriodicAnalogs(const QString &v) { m_columnsConfigNoPeriodicAnalogs = v; }
    QString ColumnsConfigNoPeriodicCounters() const { return m_columnsConfigNoPeriodicCounters; }
    void setColumnsConfigNoPeriodicCounters(const QString &v) { m_columnsConfigNoPeriodicCounters = v; }
    QString ColumnsConfigLogBookOG() const { return m_columnsConfigLogBookOG; }
    void setColumnsConfigLogBookOG(const QString &v) { m_columnsConfigLogBookOG = v; }
    bool IsHidePeriodicAnalogNoDataRow() const { return m_isHidePeriodicAnalogNoDataRow; }
    void setIsHidePeriodicAnalogNoDataRow(bool v) { m_isHidePeriodicAnalogNoDataRow = v; }
    bool IsHidePeriodicCounterNoDataRow() const { return m_isHidePeriodicCounterNoDataRow; }
    void setIsHidePeriodicCounterNoDataRow(bool v) { m_isHidePeriodicCounterNoDataRow = v; }
    bool IsShowLastRecordNoPeriodicAnalog() const { return m_isShowLastRecordNoPeriodicAnalog; }
    void setIsShowLastRecordNoPeriodicAnalog(bool v) { m_isShowLastRecordNoPeriodicAnalog = v; }
    bool IsShowLastRecordNoPeriodicCounter() const { return m_isShowLastRecordNoPeriodicCounter; }
    void setIsShowLastRecordNoPeriodicCounter(bool v) { m_isShowLastRecordNoPeriodicCounter = v; }
    bool IsShowLastRecordEvent() const { return m_isShowLastRecordEvent; }
    void setIsShowLastRecordEvent(bool v) { m_isShowLastRecordEvent = v; }
    bool IsPeriodicCounterNullUndef() const { return m_isPeriodicCounterNullUndef; }
    void setIsPeriodicCounterNullUndef(bool v) { m_isPeriodicCounterNullUndef = v; }
    bool IsShowPeriodicAnalogCodePar() const { return m_isShowPeriodicAnalogCodePar; }
    void setIsShowPeriodicAnalogCodePar(bool v) { m_isShowPeriodicAnalogCodePar = v; }
    bool IsShowPeriodicCounterCodePar() const { return m_isShowPeriodicCounterCodePar; }
    void setIsShowPeriodicCounterCodePar(bool v) { m_isShowPeriodicCounterCodePar = v; }

    // Reloads every page from the storage; Refresh re-reads the current selection.
    virtual void Reload();
    // Refresh is only a call to the virtual Reload, so a subclass that overrides Reload changes
    // Refresh too.
    void Refresh() { Reload(); }
    void BeginUpdate();
    void EndUpdate();
    // The periods the archive offers for the statement.
    virtual QList<TzovArcPeriod> GetPeriodsList();
    // chartType 1: periodic measurements, 4: non-periodic values.
    void Charts_SetShowOnOnePlot(int chartType, bool show);
    // A chart type never set in m_onePlot reads as true. On a new view, showOnOnePlot(1) and
    // showOnOnePlot(4) both return true, and so does any other int, e.g. showOnOnePlot(7).
    bool showOnOnePlot(int chartType) const { return m_onePlot.value(chartType, true); }

    // The export dialog; the result 1 when a file was written.
    int User_Export(bool &OpenFileAfterExport);
    // The settings dialog; 1 when accepted.
    virtual int User_EditConfigViewData(bool aIsEnableEditViewGroup);
    // Takes two more flags than User_EditConfigViewData. Both are virtual, so a subclass can
    // replace either dialog on its own.
    virtual int User_EditConfigViewData2(bool aIsEnableEditViewGroup, bool aVisibleFiltrView, bool aVisiblePeriodData);
    // typeFormat: 0 spreadsheet, 1 CSV, 2 HTML, 3 PDF.
    bool Export(int typeFormat, const QString &fileName, bool OpenFileAfterExport);
    // Both take a template file name and return a bool. The file BuildReport writes is kept in
    // m_lastReport between calls.
    bool DesignReport(const QString &templateFileName);
    bool BuildReport(const QString &templateFileName);
    // The options are six bools of one type, so arguments passed in the wrong order still compile;
    // check the declared order at each call.
    bool ExportToXLS(const QString &fileName, bool Pictures, bool PageBreaks, bool WYSIWYG, bool AsText,
                     bool Background, bool OpenExcelAfterExport);

    // The table of the page shown (the periodic statement for the chart page).
    archive::TableData currentTable();
    // Returned by value and const, unlike currentTable, so asking for the selection does not
    // change the view's members.
    archive::ViewSelection selection() const;
    // Hands out the view's own tab widget, not a copy, so changes made through it change the
    // view's pages directly.
    QTabWidget *pages() const { return m_tabs; }
    // The line under the pages that tells why what is shown is not current (empty and
    // hidden while it is).
    QString statusText() const;
    // Takes a page number from Page.
    QTableWidget *pageTable(int page) const;
    int chartCount() const;
    // Where exports named by commands and built reports go: the export folder of the
    // archive configuration by default.
    QString exportRoot() const;
    // The file the export dialogs propose: a new file "<window caption> <yyyy-MM-dd>.<ext>" in
    // the export folder (made when missing), never in the program's own folder.
    QString proposedExportFile(const QString &extension) const;
    // Stores the path as given, with no check.
    void setExportRoot(const QString &root) { m_exportRoot = root; }
    // The report file BuildReport wrote last.
    const QString &lastReportFile() const { return m_lastReport; }

protected:
    // Hands a written file to the desktop's program for its type.
    virtual void openFile(const QString &fileName);

private:
    // page is a Page value and data is taken by const reference, so the caller keeps the table
    // data.
    void fillTable(int page, const archive::TableData &data);
    // The charts of the selection read (its group's parameters included), or of a fresh one.
    void fillCharts(const archive::ViewSelection *read = nullptr);
    // Reads the group's parameters into s once for a whole showing; a refused pattern
    // shows its box once and reads as no parameters until the group changes.
    void readGroup(archive::ArchiveDatabase &db, archive::ViewSelection &s);
    void onArchiveChanged();
    // statusText is the public reader and setStatus is private, so only the view itself changes
    // the status line.
    void setStatus(const QString &text);

    // QPointer clears itself when the storage object is destroyed, so a stale address is never
    // returned; every use must check for null instead.
    QPointer<TzovArcStorage> m_storage;
    // Handles returned by QObject::connect, kept so the exact links can later be passed to
    // QObject::disconnect. A default-built handle refers to no connection.
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_faultChanged;
    QString m_aliasName;
    QString m_group;
    // Empty on a new view; it holds a group name beside m_group so that readGroup's box for a
    // refused pattern is not shown again for the same group.
    QString m_refusedGroup;
    int m_typePeriod = 0;
    int m_period = 0;
    // Used only at indexes 0 to 5 by the getters and setters above, in the order given at
    // IsShowPeriodicAnalogs.
    bool m_show[6] = {false, false, false, false, false, false};
    bool m_showGraphics = true;
    double m_begin = 0;
    double m_end = 0;
    bool m_shift = true;
    bool m_active = false;
    // Starts at 0, which is pgPeriodic.
    int m_page = 0;
    bool m_saveState = false;
    bool m_recorder = false;
    bool m_customColors = false;
    int m_customType = 0;
    int m_customPeriod = 0;
    bool m_autoScroll = false;
    bool m_autoSize = false;
    int m_axBorderStyle = 0;
    int m_borderWidth = 0;
    bool m_keyPreview = false;
    int m_pixelsPerInch = 96;
    int m_printScale = 0;
    bool m_scaled = true;
    int m_typeQueryDateTime = 0;
    int m_numberSignPeriodicAnalog = 0;
    int m_numberSignNoPeriodicAnalog = 0;
    QString m_formatLabelAxisDateTime;
    bool m_isAutoUpdatePeriodicAnalogs = false;
    bool m_isAutoUpdatePeriodicCounters = false;
    bool m_isAutoUpdateEvents = false;
    bool m_isAutoUpdateNoPeriodicAnalogs = false;
    bool m_isAutoUpdateNoPeriodicCounters = false;
    bool m_isAutoUpdateLogBookOG = false;
    int m_lastCountTime = 0;
    int m_lastTypeTime = 0;
    int m_lastMonth = 0;
    int m_lastYear = 0;
    bool m_isShowFilterPanel = false;
    bool m_isShowGroupByBox = false;
    int m_minIntervalUpdatePeriodicAnalogs = 0;
    int m_minIntervalUpdatePeriodicCounters = 0;
    int m_minIntervalUpdateEvents = 0;
    int m_minIntervalUpdateNoPeriodicAnalogs = 0;
    int m_minIntervalUpdateNoPeriodicCounters = 0;
    int m_minIntervalUpdateLogBookOG = 0;
    int m_widthLineGraphic = 1;
    int m_recalculationValuePeriodicAnalog = 0;
    int m_recalculationValuePeriodicCounter = 0;
    int m_graphicsTypeSeriesPeriodicAnalog = 0;
    int m_graphicsTypeSeriesPeriodicCounter = 0;
    int m_showGraphicsGrid = 0;
    int m_colorBackGraphics = 16777215;
    bool m_isHideTabs = false;
    bool m_isShowGraphicsAxisCaption = false;
    bool m_isSetViewGroupFilterOverObjectForLogBookOG = false;
    QString m_columnsHiddenEvents;
    QString m_columnsGroupingEvents;
    QString m_columnsHiddenNoPeriodicAnalogs;
    QString m_columnsGroupingNoPeriodicAnalogs;
    QString m_columnsHiddenNoPeriodicCounters;
    QString m_columnsGroupingNoPeriodicCounters;
    QString m_columnsHiddenLogBookOG;
    QString m_columnsGroupingLogBookOG;
    QString m_columnsOrderEvents;
    QString m_columnsOrderNoPeriodicAnalogs;
    QString m_columnsOrderNoPeriodicCounters;
    QString m_columnsOrderLogBookOG;
    QString m_columnsConfigEvents;
    QString m_columnsConfigNoPeriodicAnalogs;
    QString m_columnsConfigNoPeriodicCounters;
    QString m_columnsConfigLogBookOG;
    bool m_isHidePeriodicAnalogNoDataRow = false;
    bool m_isHidePeriodicCounterNoDataRow = false;
    bool m_isShowLastRecordNoPeriodicAnalog = false;
    bool m_isShowLastRecordNoPeriodicCounter = false;
    bool m_isShowLastRecordEvent = false;
    bool m_isPeriodicCounterNullUndef = false;
    bool m_isShowPeriodicAnalogCodePar = false;
    bool m_isShowPeriodicCounterCodePar = false;
    int m_updateDepth = 0;
    bool m_reloadPending = false;
    // Per chart type flags. A key missing from the map reads as true through showOnOnePlot, so an
    // empty map means every chart type shows on one plot.
    QMap<int, bool> m_onePlot;
    // Empty on a new view. lastReportFile returns a const reference to it, so a caller holding
    // that reference across another BuildReport sees the new name.
    QString m_lastReport;
    // Empty on a new view until setExportRoot stores a path.
    QString m_exportRoot;

    // These raw widget pointers, unlike m_logBookNote, have no initializer, so the constructor
    // must set each one before any method uses it.
    QTabWidget *m_tabs;
    QLabel *m_status;
    // Tables keyed by an int. QMap::value returns null for a key that has no table, so lookups
    // must check.
    QMap<int, QTableWidget *> m_tables;
    // The only widget pointer here that starts as null; it may stay null, so uses must check.
    QLabel *m_logBookNote = nullptr;
    QWidget *m_chartPage;
    QVBoxLayout *m_chartLayout;
    QTimer *m_recorderTimer;
};

// Inherits every TzovArcViewX property, so one object carries both the view settings and the
// commands and prop values below.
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
    // Q_INVOKABLE like the base, so it too can be built by class name. It declares no destructor
    // of its own, so the base one runs.
    Q_INVOKABLE explicit TArchiveView(QObject *owner = nullptr);

    // A plain store, with no link in this class to IsActive or propIsActive.
    bool prp_isMustOpen() const { return m_mustOpen; }
    void setprp_isMustOpen(bool v) { m_mustOpen = v; }
    // The bool commands keep the value written, so reading one back gives the last value set.
    // Their setters are out of line, and that is where the command acts.
    bool cmd_MakeSelection() const { return m_makeSelection; }
    void setcmd_MakeSelection(bool v);
    bool cmd_ShowSettings() const { return m_showSettings; }
    void setcmd_ShowSettings(bool v);
    bool cmd_ShowExport() const { return m_showExport; }
    void setcmd_ShowExport(bool v);
    // The reader for every string command. It always returns an empty QString, so reading
    // cmd_ExportXLS or any other string command never shows what was last written.
    QString emptyCommand() const { return QString(); }
    // For the report commands the written string names a template, which is checked against
    // templateRoot through confined.
    void setcmd_ExportXLS(const QString &v);
    void setcmd_DesignReport(const QString &v);
    void setcmd_BuildReport(const QString &v);
    void setcmd_ExportToXLS(const QString &v);
    void setcmd_Reload(const QString &v);
    // propBeginDate and propEndDate read m_propBegin and m_propEnd, not the base BeginDate and
    // EndDate, so a value set only on the base is not seen here.
    double propBeginDate() const { return m_propBegin; }
    void setpropBeginDate(double v);
    double propEndDate() const { return m_propEnd; }
    void setpropEndDate(double v);
    // Reads m_propActive, not IsActive. Unlike IsActive, it is saved (not STORED false) and has a
    // class info default of False.
    bool propIsActive() const { return m_propActive; }
    void setpropIsActive(bool v);

    // Where report templates named by commands are allowed to be: the project folder by
    // default.
    QString templateRoot() const;
    // Stores the root as given; m_templateRoot is empty on a new component.
    void setTemplateRoot(const QString &root) { m_templateRoot = root; }

private:
    // Returns a std::optional, so a caller gets either a path or no value and must check has_value
    // before using it. The root, the name and the text label what are passed in.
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
