#pragma once
// TzovArcOperLog: the operational log of the archive storage in a drawn grid, with its ten
// streamable columns and the importance intervals that colour its rows; a double click
// acknowledges an event by writing a command text to an OPC item.

#include "ArchiveComponents.h"

#include "platform/classlib/Color.h"
#include "platform/classlib/Controls.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>

class QLabel;
class QTableView;
class TzovArcOperLog;
class TzovOpcAlias;

// ---- what needs no widget ----

// "1-3;5-7" -> {1, 3, 5, 7}: tokens cut at "-", ";" and the end; a token that is not a
// number (or is -1) is skipped; an odd last one is dropped.
QList<int> parseBoundsStr(const QString &text);
// The reader's filter. Category intervals of the bounds list are ORed into one group (each
// one selects its own categories), and the project's own filter text is put in parentheses
// so that an "or" inside it cannot undo the other parts.
QString buildOperLogFilter(bool kvitedShow, const QList<int> &bounds, const QString &sqlFiltr);
// The acknowledgement command: the comma text of "kvit1", the id, the whole days of the
// row's date-time and its OPC name.
QString kvitCommandText(const TzovArcLog &row);
// Text drawn on several lines: the backslash nearest the middle becomes a blank.
QString breakAtMiddleBackslash(const QString &text);

// ---- the importance interval ----

class TzovArcOperLogSevIvl : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int LowVal READ LowVal WRITE setLowVal)
    Q_PROPERTY(int HighVal READ HighVal WRITE setHighVal)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
    Q_PROPERTY(TFont *Font READ Font CONSTANT)
    Q_PROPERTY(TColor Color READ Color WRITE setColor)
    Q_CLASSINFO("default:LowVal", "0")
    Q_CLASSINFO("default:HighVal", "0")
    Q_CLASSINFO("default:ImageIndex", "-1")
    Q_CLASSINFO("default:Color", "clWindow")
    Q_CLASSINFO("type:Color", "TColor")
public:
    Q_INVOKABLE TzovArcOperLogSevIvl();
    int LowVal() const { return m_low; }
    void setLowVal(int v);
    int HighVal() const { return m_high; }
    void setHighVal(int v);
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int v);
    TFont *Font() const { return m_font; }
    TColor Color() const { return m_color; }
    void setColor(TColor v);
    void Assign(const TzovArcOperLogSevIvl &other);
    QString displayName() const;

Q_SIGNALS:
    void changed();

private:
    quint16 m_low = 0;
    quint16 m_high = 0;
    int m_imageIndex = -1;
    TFont *m_font;
    TColor m_color = classlib::clWindow;
};

// ---- columns ----

class TzovArcOperLogColumn : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(int OrderIndex READ OrderIndex WRITE setOrderIndex)
    Q_CLASSINFO("default:Width", "50")
    Q_CLASSINFO("default:Visible", "True")
public:
    TzovArcOperLogColumn(TzovArcOperLog *grid, const QString &name, const QString &caption, int width);
    ~TzovArcOperLogColumn() override;

    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    int Width() const;
    void setWidth(int v);
    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    int OrderIndex() const;
    void setOrderIndex(int v);
    // Whether OrderIndex is written: only when it is not the column's creation position.
    bool isPropertyStored(const QString &name) const override;

    TzovArcOperLog *grid() const { return m_grid; }
    // The text a data cell shows (the row from the grid's list; gridRow 1 = first row).
    QString cellText(const TzovArcLog &row, int gridRow) const;
    // Fitted text (wrapped when too wide), else one centred line.
    bool fitted() const;

protected:
    // The least width that shows the column's header words and its one-line cells whole (the
    // number, the importance, the mark and the time of acknowledgement), in the grid's font.
    virtual int contentsWidth() const;

private:
    friend class TzovArcOperLog;
    // The width the grid column gets: Width, widened to the contents.
    int shownWidth() const { return std::max(m_width, contentsWidth()); }
    // Takes the grid column's width as the column's own when the operator changed it.
    void readBackWidth(int shown);
    QPointer<TzovArcOperLog> m_grid;
    QString m_caption;
    int m_width = 50;
    bool m_visible = true;
    int m_creationIndex = 0;
};

class TzovArcOperLogDateTime : public TzovArcOperLogColumn {
    Q_OBJECT
    Q_PROPERTY(TzovArcOperLogDTSortType SortType READ SortType WRITE setSortType)
    Q_CLASSINFO("default:SortType", "dtsTimeUp")
public:
    enum TzovArcOperLogDTSortType { dtsTimeUp, dtsTimeDown };
    Q_ENUM(TzovArcOperLogDTSortType)
    using TzovArcOperLogColumn::TzovArcOperLogColumn;
    TzovArcOperLogDTSortType SortType() const { return m_sort; }
    void setSortType(TzovArcOperLogDTSortType v);

protected:
    // A date and time on one line in the grid's font.
    int contentsWidth() const override;

private:
    TzovArcOperLogDTSortType m_sort = dtsTimeUp;
};

class TzovArcOperLogSeverity : public TzovArcOperLogColumn {
    Q_OBJECT
    Q_PROPERTY(TCollection *Intervals READ Intervals CONSTANT)
    Q_PROPERTY(TImageList *Images READ Images WRITE setImages)
public:
    TzovArcOperLogSeverity(TzovArcOperLog *grid, const QString &name, const QString &caption, int width);
    TCollection *Intervals() const { return m_intervals; }
    // The interval of a category, searched from the last; nullptr when none holds it.
    TzovArcOperLogSevIvl *SevIvlBySev(int severity) const;
    // Not owned: a list freed elsewhere is forgotten.
    TImageList *Images() const { return m_images; }
    void setImages(TImageList *images);
    // The image a category's cell shows: its interval's image when the list holds it, else
    // a null pixmap (the cell shows the number).
    QPixmap imageOf(int severity) const;

protected:
    // Intervals added to or taken from the collection: each change of one repaints the grid.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Wide enough for the list's images too.
    int contentsWidth() const override;

private:
    void repaintGrid();

    TCollection *m_intervals;
    QPointer<TImageList> m_images;
};

// ---- the grid ----

class OperLogModel;

class TzovArcOperLog : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_PROPERTY(TzovArcStorage *Storage READ Storage WRITE setStorage)
    Q_PROPERTY(bool KvitNeeded READ KvitNeeded WRITE setKvitNeeded)
    Q_PROPERTY(bool KvitAck READ KvitAck WRITE setKvitAck)
    Q_PROPERTY(uint EventCount READ EventCount WRITE setEventCount)
    Q_PROPERTY(TzovArcOperLogType OlType READ OlType WRITE setOlType)
    Q_PROPERTY(QString OpcName READ OpcName WRITE setOpcName)
    Q_PROPERTY(TzovArcOperLogColumn *ColNo READ ColNo CONSTANT)
    Q_PROPERTY(TzovArcOperLogDateTime *ColDateTime READ ColDateTime CONSTANT)
    Q_PROPERTY(TzovArcOperLogSeverity *ColSeverity READ ColSeverity CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColSevCapt READ ColSevCapt CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColAction READ ColAction CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColObject READ ColObject CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColDisp READ ColDisp CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColKvit READ ColKvit CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColKvitDisp READ ColKvitDisp CONSTANT)
    Q_PROPERTY(TzovArcOperLogColumn *ColKvitDT READ ColKvitDT CONSTANT)
    Q_PROPERTY(bool KvitedShow READ KvitedShow WRITE setKvitedShow)
    Q_PROPERTY(int CaptHeight READ CaptHeight WRITE setCaptHeight)
    Q_PROPERTY(QString BoundsStr READ BoundsStr WRITE setBoundsStr)
    Q_PROPERTY(bool AutoCursor READ AutoCursor WRITE setAutoCursor)
    Q_PROPERTY(int ValidDays READ ValidDays WRITE setValidDays)
    Q_PROPERTY(bool AutoSizeCols READ AutoSizeCols WRITE setAutoSizeCols)
    Q_PROPERTY(QString SQLFiltr READ SQLFiltr WRITE setSQLFiltr)
    Q_PROPERTY(bool IsShiftDateTime READ IsShiftDateTime WRITE setIsShiftDateTime)
    Q_PROPERTY(TColor GridLineColor READ GridLineColor WRITE setGridLineColor)
    Q_PROPERTY(int GridLineWidth READ GridLineWidth WRITE setGridLineWidth)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:Color", "clWindow")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
    Q_CLASSINFO("default:KvitNeeded", "False")
    Q_CLASSINFO("default:KvitAck", "False")
    Q_CLASSINFO("default:EventCount", "10")
    Q_CLASSINFO("default:OlType", "oltCount")
    Q_CLASSINFO("default:OpcName", "'Users'")
    Q_CLASSINFO("default:KvitedShow", "True")
    Q_CLASSINFO("default:CaptHeight", "30")
    Q_CLASSINFO("default:AutoCursor", "False")
    Q_CLASSINFO("default:ValidDays", "0")
    Q_CLASSINFO("default:AutoSizeCols", "False")
    Q_CLASSINFO("default:IsShiftDateTime", "False")
    Q_CLASSINFO("default:GridLineColor", "clSilver")
    Q_CLASSINFO("type:GridLineColor", "TColor")
    Q_CLASSINFO("default:GridLineWidth", "1")
public:
    enum TzovArcOperLogType { oltCount, oltTime };
    Q_ENUM(TzovArcOperLogType)

    Q_INVOKABLE explicit TzovArcOperLog(QObject *owner = nullptr);
    ~TzovArcOperLog() override;

    TzovArcStorage *Storage() const { return m_storage; }
    void setStorage(TzovArcStorage *storage);
    bool KvitNeeded() const { return m_kvitNeeded; }
    void setKvitNeeded(bool v) { m_kvitNeeded = v; }
    bool KvitAck() const { return m_kvitAck; }
    void setKvitAck(bool v) { m_kvitAck = v; }
    uint EventCount() const { return m_eventCount; }
    void setEventCount(uint v);
    TzovArcOperLogType OlType() const { return m_olType; }
    void setOlType(TzovArcOperLogType v) { m_olType = v; }
    QString OpcName() const { return m_opcName; }
    void setOpcName(const QString &v) { m_opcName = v; }
    TzovArcOperLogColumn *ColNo() const { return m_colNo; }
    TzovArcOperLogDateTime *ColDateTime() const { return m_colDateTime; }
    TzovArcOperLogSeverity *ColSeverity() const { return m_colSeverity; }
    TzovArcOperLogColumn *ColSevCapt() const { return m_colSevCapt; }
    TzovArcOperLogColumn *ColAction() const { return m_colAction; }
    TzovArcOperLogColumn *ColObject() const { return m_colObject; }
    TzovArcOperLogColumn *ColDisp() const { return m_colDisp; }
    TzovArcOperLogColumn *ColKvit() const { return m_colKvit; }
    TzovArcOperLogColumn *ColKvitDisp() const { return m_colKvitDisp; }
    TzovArcOperLogColumn *ColKvitDT() const { return m_colKvitDT; }
    bool KvitedShow() const { return m_kvitedShow; }
    void setKvitedShow(bool v);
    int CaptHeight() const { return m_captHeight; }
    void setCaptHeight(int v);
    QString BoundsStr() const { return m_boundsStr; }
    void setBoundsStr(const QString &v);
    bool AutoCursor() const { return m_autoCursor; }
    void setAutoCursor(bool v) { m_autoCursor = v; }
    int ValidDays() const { return m_validDays; }
    void setValidDays(int v);
    bool AutoSizeCols() const { return m_autoSizeCols; }
    void setAutoSizeCols(bool v) { m_autoSizeCols = v; }
    QString SQLFiltr() const { return m_sqlFiltr; }
    void setSQLFiltr(const QString &v);
    bool IsShiftDateTime() const { return m_shift; }
    void setIsShiftDateTime(bool v);
    TColor GridLineColor() const { return m_gridLineColor; }
    void setGridLineColor(TColor v);
    // Width of the lines between the scrollable cells; below 1 none are drawn.
    int GridLineWidth() const { return m_gridLineWidth; }
    void setGridLineWidth(int v);
    // The pointer over a point of the rows' area: the grid's Cursor over a data row of a
    // shown column, the arrow elsewhere and while the grid is designed.
    Qt::CursorShape pointerAt(const QPoint &viewportPos) const;

    classlib::TDateTime TimeBegin() const { return m_timeBegin; }
    void setTimeBegin(classlib::TDateTime v) { m_timeBegin = v; }
    classlib::TDateTime TimeEnd() const { return m_timeEnd; }
    void setTimeEnd(classlib::TDateTime v) { m_timeEnd = v; }
    TzovOpcAlias *OpcAlias() const { return m_alias; }
    void setOpcAlias(TzovOpcAlias *alias) { m_alias = alias; }
    // Where the acknowledgement goes: (item, text) -> written. By default the alias's
    // WriteToTag without quality; nothing without an alias.
    using KvitWriter = std::function<void(const QString &item, const QString &text)>;
    void setKvitWriter(KvitWriter writer) { m_kvitWriter = std::move(writer); }

    int ColumnCount() const { return int(m_columns.size()); }
    TzovArcOperLogColumn *column(int i) const { return m_columns.value(i); }
    TzovArcOperLogColumn *ColumnByCol(int col) const { return m_visCols.value(col); }
    int visibleColumnCount() const { return int(m_visCols.size()); }
    // Rows of the grid, the header row included (2 when there are no rows).
    int RowCount() const;
    const QList<TzovArcLog> &rows() const { return m_rows; }
    TzovArcLogBookOGViewRead *reader() const { return m_reader; }
    const QList<int> &bounds() const { return m_bounds; }
    QTableView *view() const { return m_view; }
    // The line under the grid that tells why the rows shown are not current (empty and
    // hidden while they are).
    QString statusText() const;
    QLabel *statusLabel() const { return m_status; }
    // The interval colouring a row of the list, or nullptr.
    TzovArcOperLogSevIvl *intervalOfRow(int listIndex) const;
    QString categoryCaption(int code) const;

    void SetTimeInterval(classlib::TDateTime begin, classlib::TDateTime end);
    void UpdateListPars();
    void UpdateSrtList();
    // Acknowledges grid row aRecIndex (1 = first data row).
    void Kvit(int aRecIndex);

    void loaded() override;
    void rebuildColumns();
    void columnsChanging();

Q_SIGNALS:
    void OnLogAfterChange(TzovArcOperLog *sender);

protected:
    // Another font: the columns sized to their contents are sized again.
    void changeEvent(QEvent *event) override;
    // Keeps the rows' pointer as pointerAt says while the mouse moves over them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TzovArcOperLogColumn;
    void onUpdate();
    void updateStatus();
    void applyHeaderHeight();

    TzovArcLogBookOGViewRead *m_reader;
    QPointer<TzovArcStorage> m_storage;
    TzovOpcAlias *m_alias = nullptr;
    KvitWriter m_kvitWriter;
    QList<TzovArcOperLogColumn *> m_columns;
    QList<TzovArcOperLogColumn *> m_visCols;
    QList<TzovArcLog> m_rows;
    QList<int> m_bounds;
    classlib::TDateTime m_timeBegin = 0;
    classlib::TDateTime m_timeEnd = 0;
    bool m_kvitNeeded = false;
    bool m_kvitAck = false;
    uint m_eventCount = 10;
    TzovArcOperLogType m_olType = oltCount;
    QString m_opcName = QStringLiteral("Users");
    bool m_kvitedShow = true;
    int m_captHeight = 30;
    QString m_boundsStr;
    bool m_autoCursor = false;
    int m_validDays = 0;
    bool m_autoSizeCols = false;
    QString m_sqlFiltr;
    bool m_shift = false;
    TColor m_gridLineColor = classlib::clSilver;
    int m_gridLineWidth = 1;

    TzovArcOperLogColumn *m_colNo;
    TzovArcOperLogDateTime *m_colDateTime;
    TzovArcOperLogSeverity *m_colSeverity;
    TzovArcOperLogColumn *m_colSevCapt;
    TzovArcOperLogColumn *m_colAction;
    TzovArcOperLogColumn *m_colObject;
    TzovArcOperLogColumn *m_colDisp;
    TzovArcOperLogColumn *m_colKvit;
    TzovArcOperLogColumn *m_colKvitDisp;
    TzovArcOperLogColumn *m_colKvitDT;

    QTableView *m_view;
    QLabel *m_status;
    OperLogModel *m_model;
};
