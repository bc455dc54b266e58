#pragma once
// The table and tree control of the operator windows: a published component that hosts one
// table widget, passes its published settings to the widget by key and turns the widget's
// callbacks into its events. Rows come from a data source; the control makes a default
// source (owning its rows) and may show a custom one instead.

#include "TableData.h"

#include "platform/classlib/Controls.h"
#include "platform/treetable/TableWidget.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TableModelSource;

class TzovTableView : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(bool DoubleBuffered READ doubleBuffered WRITE setDoubleBuffered)
    Q_PROPERTY(bool ParentDoubleBuffered READ parentDoubleBuffered WRITE setParentDoubleBuffered)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_PROPERTY(bool alternatingRowColors READ getAlternatingRowColors WRITE setAlternatingRowColors)
    Q_PROPERTY(TColor baseRowColor READ getBaseRowColor WRITE setBaseRowColor)
    Q_PROPERTY(TColor alternateRowColor READ getAlternateRowColor WRITE setAlternateRowColor)
    Q_PROPERTY(bool frozenEnabled READ getFrozenEnabled WRITE setFrozenEnabled)
    Q_PROPERTY(bool drawGrid READ getDrawGrid WRITE setDrawGridb)
    Q_PROPERTY(bool autoResizeTreeColumn READ getAutoResizeTreeColumn WRITE setAutoResizeTreeColumn)
    Q_PROPERTY(bool showFilterDialog READ getFilterEnabled WRITE setFilterEnabled)
    Q_PROPERTY(bool showFiltersMenu READ isFiltersMenuEnabled WRITE setFiltersMenuEnabled)
    Q_PROPERTY(bool splitDateTime READ getSplitDateTime WRITE setSplitDateTime)
    Q_PROPERTY(QString dateTimeSplitChars READ getDateTimeSplitChars WRITE setDateTimeSplitChars)
    Q_PROPERTY(bool sortingEnabled READ getSortingEnabled WRITE setSortingEnabled)
    Q_PROPERTY(int indentation READ getIndentation WRITE setIndentation)
    Q_PROPERTY(bool isHeaderHidden READ getHeaderHidden WRITE setHeaderHidden)
    Q_PROPERTY(
        bool autoResizeColumnsToContents READ getAutoResizeColumnsToContents WRITE setAutoResizeColumnsToContents)
    Q_PROPERTY(bool cascadingSectionsResize READ getCascadingSectionsResize WRITE setCascadingSectionsResize)
    Q_PROPERTY(bool stretchLastSection READ getStretchLastSection WRITE setStretchLastSection)
    Q_PROPERTY(int buildTreeOnlyByColumn READ getBuildTreeOnlyByColumn WRITE setBuildTreeOnlyByColumn)
    Q_PROPERTY(bool showStatusBar READ getShowStatusBar WRITE setShowStatusBar)
    Q_PROPERTY(bool RestoreColumnsPosNSize READ getRestoreColumnsPosNSize WRITE setRestoreColumnsPosNSize)
    Q_PROPERTY(bool showExportButton READ getShowExportButton WRITE setShowExportButton)
    Q_PROPERTY(QString TableCaption READ getTableCaption WRITE setTableCaption)
    Q_PROPERTY(bool separateNumericDigits READ getSeparateNumericDigits WRITE setSeparateNumericDigits)
    Q_PROPERTY(int doublePrecision READ getDoublePrecision WRITE setDoublePrecision)
    Q_PROPERTY(QString dateTimeFormat READ getDateTimeFormat WRITE setDateTimeFormat)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:DoubleBuffered", "False")
    Q_CLASSINFO("default:ParentDoubleBuffered", "True")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:TabStop", "False")
    Q_CLASSINFO("default:Visible", "True")
    Q_CLASSINFO("default:alternatingRowColors", "True")
    Q_CLASSINFO("type:baseRowColor", "TColor")
    Q_CLASSINFO("default:baseRowColor", "clBlack")
    Q_CLASSINFO("type:alternateRowColor", "TColor")
    Q_CLASSINFO("default:alternateRowColor", "clBlack")
    Q_CLASSINFO("default:frozenEnabled", "False")
    Q_CLASSINFO("default:drawGrid", "True")
    Q_CLASSINFO("default:autoResizeTreeColumn", "True")
    Q_CLASSINFO("default:showFilterDialog", "True")
    Q_CLASSINFO("default:showFiltersMenu", "True")
    Q_CLASSINFO("default:splitDateTime", "False")
    Q_CLASSINFO("default:sortingEnabled", "True")
    Q_CLASSINFO("default:indentation", "20")
    Q_CLASSINFO("default:isHeaderHidden", "False")
    Q_CLASSINFO("default:autoResizeColumnsToContents", "True")
    Q_CLASSINFO("default:cascadingSectionsResize", "False")
    Q_CLASSINFO("default:stretchLastSection", "True")
    Q_CLASSINFO("default:buildTreeOnlyByColumn", "-1")
    Q_CLASSINFO("default:showStatusBar", "True")
    Q_CLASSINFO("default:RestoreColumnsPosNSize", "False")
    Q_CLASSINFO("default:showExportButton", "True")
    Q_CLASSINFO("default:separateNumericDigits", "True")
    Q_CLASSINFO("default:doublePrecision", "2")
public:
    // Orientation 1 horizontal, 2 vertical; sort order 0 ascending, 1 descending; resize
    // modes as the header's; scroll type and direction as the widget's.
    using ExportFormat = treetable::ExportFormat;
    using EXPORTINFOEX = treetable::ExportInfo;
    using PRINTINFOEX = treetable::PrintInfo;

    Q_INVOKABLE explicit TzovTableView(QObject *owner = nullptr);
    ~TzovTableView() override;

    // Events, in the order of their fields; called only when assigned.
    std::function<void(TzovTableView *sender, int button, iRecordBase *item, bool &processClick)> OnItemClick;
    std::function<void(TzovTableView *sender, int button, iRecordBase *item, bool &processClick)> OnItemDoubleClick;
    std::function<void(TzovTableView *sender, iRecordBase *item)> OnItemSelect;
    std::function<void(TzovTableView *sender, iRecordBase *item, int menuId, int button)> OnCustomMenuItemClick;
    std::function<void(TzovTableView *sender, bool changeToTree)> BeforeTreeModeChanged;
    std::function<void(TzovTableView *sender, bool changeToTree)> AfterTreeModeChanged;
    std::function<void(TzovTableView *sender, iRecordBase *item, int column, int role, bool)> OnDataChanged;
    std::function<void(TzovTableView *sender, iRecordBase *item, bool expanded)> OnExpandStateChanged;
    std::function<void(TzovTableView *sender, int column, int &order, bool &canProcess, bool &useCache)> BeforeSort;

    // Data sources.
    DVclDataSource *getDataSource() const { return m_current; }
    DVclDataSource *defaultDataSource() const { return m_default; }
    // Shows source; a custom source the control owned is freed when it leaves.
    void setDataSource(DVclDataSource *source);
    void setCustomDataSource(DVclDataSource *source, bool owns);

    // Export and printing.
    bool exportData(const QString &fileName, ExportFormat format, bool flag);
    bool exportDataEx(const EXPORTINFOEX *info);
    bool print();
    bool printEx(const PRINTINFOEX *info);
    void filterReset();

    // Columns.
    void setColumnHidden(int column, bool hidden);
    bool columnIsHidden(int column) const;
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void resizeColumnToContents(int column);
    // Widens the column so that a cell showing text, in the table's font, is not cut, up to
    // maxFittedWidth (a longer text is elided); never narrows it.
    void fitColumnToText(int column, const QString &text);
    // Widens every shown column the operator sizes to its caption and to the longest text its
    // rows show now; never narrows one. A stretched column sizes itself. For a new set of
    // rows; a refresh fits the rows it changed (fitShownColumnsToRows).
    void fitShownColumns();
    // As fitShownColumns, for the texts of rows only: what a refresh changed or added.
    void fitShownColumnsToRows(const std::vector<iRecordBase *> &rows);
    // No column is widened to a text beyond this, so one long text cannot push the other
    // columns out of view.
    int maxFittedWidth() const;
    // Cells whose text the fitting has measured, since the table was made.
    quint64 measuredCells() const { return m_measuredCells; }
    int columnResizeMode(int column) const;
    void setColumnResizeMode(int column, int mode);
    // Columns of the default data source; 0 without one.
    int columnsCount() const;

    int sortColumn() const;
    int sortOrder() const;
    void sortByColumn(int column, int order);

    // Rows.
    iRecordBase *currentItem() const;
    void setCurrentItem(iRecordBase *row);
    std::vector<iRecordBase *> selectedItems() const;
    std::vector<iRecordBase *> visibleItems() const;
    std::vector<int> visibleIndexes() const;
    bool isItemExpanded(iRecordBase *row) const;
    void setItemExpanded(iRecordBase *row, bool expanded);
    void expandToItem(iRecordBase *row, bool expanded);
    void expandAll();
    void collapseAll();
    void scrollBy(int orientation, int scrollType, int amount, int direction);
    void scrollVBy(int scrollType, int amount, int direction) { scrollBy(Qt::Vertical, scrollType, amount, direction); }
    void scrollHBy(int scrollType, int amount, int direction)
    {
        scrollBy(Qt::Horizontal, scrollType, amount, direction);
    }

    // The key of a row for the table's owner (an alarm's name, a connection's item); empty
    // for a row without one. With it set, a context menu is fixed on the keys of its row and
    // of the selection when it opens, and an entry hands its handler the row found again by
    // that key, or null when the row has gone: rows that a refresh under the open menu refills
    // with other data do not redirect the command.
    std::function<QString(const iRecordBase *row)> rowKey;
    struct MenuSubject {
        QString row;           // empty: the menu was opened outside the rows
        QStringList selection; // in the view's order
    };
    // A context menu is opening on these rows: what they show now is what the operator sees
    // while choosing.
    std::function<void(TzovTableView *sender, const MenuSubject &subject)> OnMenuOpening;
    // The keys of row and of the rows selected now.
    MenuSubject subjectOf(const iRecordBase *row) const;
    // What the last context menu was opened on.
    const MenuSubject &menuSubject() const { return m_menuSubject; }
    // The top-level row of the shown data source whose key is key; null when none.
    iRecordBase *rowByKey(const QString &key) const;
    // Selects the rows of the keys of subject and makes its row current, where they are
    // still shown: after a refill of the rows the selection follows the rows' keys, not the
    // row objects, which may show other rows by now.
    void restoreSelection(const MenuSubject &subject);

    // Context menu entries of the program.
    void addMenuItem(int id, const QString &caption);
    QString menuItemCaption(int id) const; // as added, or empty
    void addMenuSeparator(int id);
    void setMenuItemHidden(int id, bool hidden);
    void hideAllMenuItems(bool hidden);

    // Colours in the class library's form; reading uses the current group, setting all.
    TColor getPalleteColor(int group, int role) const;
    TColor getPalleteColor(int role) const { return getPalleteColor(4, role); }
    void setPalleteColor(int group, int role, TColor color);
    void setPalleteColor(int role, TColor color) { setPalleteColor(5, role, color); }
    TColor getBaseRowColor() const { return getPalleteColor(9); }
    void setBaseRowColor(TColor color) { setPalleteColor(9, color); }
    TColor getAlternateRowColor() const { return getPalleteColor(16); }
    void setAlternateRowColor(TColor color) { setPalleteColor(16, color); }
    QString getUserInfoText() const { return readText("userInfoText"); }
    void setUserInfoText(const QString &text) { writeText("userInfoText", text); }
    QString getTableShortInfo() const { return readText("tableShortInfo"); }
    void setTableShortInfo(const QString &text) { writeText("tableShortInfo", text); }

    // Published settings.
    bool getAlternatingRowColors() const { return readBool("alternatingRowColors"); }
    void setAlternatingRowColors(bool v) { writeBool("alternatingRowColors", v); }
    bool getFrozenEnabled() const { return readBool("frozenEnabled"); }
    void setFrozenEnabled(bool v) { writeBool("frozenEnabled", v); }
    bool getDrawGrid() const { return readBool("drawGrid"); }
    void setDrawGridb(bool v) { writeBool("drawGrid", v); }
    bool getAutoResizeTreeColumn() const { return readBool("autoResizeTreeColumn"); }
    void setAutoResizeTreeColumn(bool v) { writeBool("autoResizeTreeColumn", v); }
    bool getFilterEnabled() const { return readBool("showFilterDialog"); }
    void setFilterEnabled(bool v) { writeBool("showFilterDialog", v); }
    bool isFiltersMenuEnabled() const { return readBool("showFiltersMenu"); }
    void setFiltersMenuEnabled(bool v) { writeBool("showFiltersMenu", v); }
    bool getSplitDateTime() const { return readBool("splitDateTime"); }
    void setSplitDateTime(bool v) { writeBool("splitDateTime", v); }
    QString getDateTimeSplitChars() const;
    void setDateTimeSplitChars(const QString &chars);
    bool getSortingEnabled() const { return readBool("sortingEnabled"); }
    void setSortingEnabled(bool v) { writeBool("sortingEnabled", v); }
    int getIndentation() const { return readInt("indentation"); }
    void setIndentation(int v) { writeInt("indentation", v); }
    bool getHeaderHidden() const { return readBool("headerHidden"); }
    void setHeaderHidden(bool v) { writeBool("headerHidden", v); }
    bool getAutoResizeColumnsToContents() const { return readBool("autoResizeColumnsToContents"); }
    void setAutoResizeColumnsToContents(bool v) { writeBool("autoResizeColumnsToContents", v); }
    bool getCascadingSectionsResize() const;
    void setCascadingSectionsResize(bool v);
    bool getStretchLastSection() const;
    void setStretchLastSection(bool v);
    int getBuildTreeOnlyByColumn() const { return readInt("buildTreeOnlyByColumn"); }
    void setBuildTreeOnlyByColumn(int v) { writeInt("buildTreeOnlyByColumn", v); }
    bool getShowStatusBar() const { return readBool("showStatusBar"); }
    void setShowStatusBar(bool v) { writeBool("showStatusBar", v); }
    bool getRestoreColumnsPosNSize() const { return readBool("restoreColumnsPosNSize"); }
    void setRestoreColumnsPosNSize(bool v) { writeBool("restoreColumnsPosNSize", v); }
    bool getShowExportButton() const { return readBool("showExportBtnInColumnsDlg"); }
    void setShowExportButton(bool v) { writeBool("showExportBtnInColumnsDlg", v); }
    QString getTableCaption() const { return readText("objectName"); }
    void setTableCaption(const QString &v) { writeText("objectName", v); }
    bool getSeparateNumericDigits() const { return readBool("separateNumericDigits"); }
    void setSeparateNumericDigits(bool v) { writeBool("separateNumericDigits", v); }
    int getDoublePrecision() const { return readInt("doublePrecision"); }
    void setDoublePrecision(int v) { writeInt("doublePrecision", v); }
    QString getDateTimeFormat() const;
    void setDateTimeFormat(const QString &format);

    bool doubleBuffered() const { return m_doubleBuffered; }
    void setDoubleBuffered(bool v) { m_doubleBuffered = v; }
    bool parentDoubleBuffered() const { return m_parentDoubleBuffered; }
    void setParentDoubleBuffered(bool v) { m_parentDoubleBuffered = v; }
    bool tabStop() const { return m_tabStop; }
    void setTabStop(bool v) { m_tabStop = v; }

    // The hosted widget (null only if it could not be made).
    treetable::TableWidget *widget() const { return m_widget; }
    // The widget's named parameters: "Name" gives the control's name.
    bool _ext_getStrParam(const QString &name, QString &value) const;
    // The control has no integer or floating parameters for the widget.
    bool _ext_getIntParam(const QString &, int &) const { return false; }
    bool _ext_getFloatParam(const QString &, double &) const { return false; }

    void loaded() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TableModelSource;
    bool readBool(const char *key) const;
    void writeBool(const char *key, bool value);
    int readInt(const char *key) const;
    void writeInt(const char *key, int value);
    QString readText(const char *key) const;
    void writeText(const char *key, const QString &value);
    void connectCallbacks();
    void sourceDetached(DVclDataSource *source);

    DVclDataSource *m_default = nullptr;
    DVclDataSource *m_current = nullptr;
    treetable::TableWidget *m_widget = nullptr;
    std::unique_ptr<TableModelSource> m_model;
    bool m_ownsCustomSource = false;
    MenuSubject m_menuSubject;
    quint64 m_measuredCells = 0;
    bool m_doubleBuffered = false;
    bool m_parentDoubleBuffered = true;
    bool m_tabStop = false;
};

// Registers the journal component classes that window files may contain.
void RegisterJournalComponentClasses();
