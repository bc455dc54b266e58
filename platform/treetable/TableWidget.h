#pragma once
// The table-and-tree widget: a tree view over a row model through a filtering, sorting and
// grouping view model, with a column header, a status line, a context menu (the built-in
// entries, then the program's) and export and printing. Settings are set and read by key;
// the host hears of clicks, selection, expansion, menu entries, tree-mode changes and
// sorting through callbacks that are called only when set.

#include "CellFormat.h"
#include "RowModel.h"
#include "TableExport.h"
#include "ViewModel.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QPrinter;

namespace treetable {

class CellDelegate;
class TreeView;

// Scrolling: by steps (rows or column steps), by pages or by pixels; forward is down/right.
enum ScrollType { ScrollByStep = 0, ScrollByPage = 1, ScrollByPixel = 2 };
enum ScrollDir { ScrollForward = 0, ScrollBackward = 1 };

struct ExportInfo {
    QString fileName; // empty: the user picks one
    ExportFormat format = ExportFormat::ByName;
    bool withHeader = true;
};

struct PrintInfo {
    QString pdfFileName; // empty: the print dialog
    QString title;       // empty: the table caption
    bool landscape = false;
};

struct Callbacks {
    std::function<void(int button, Record *row, bool &processClick)> itemClick;
    std::function<void(int button, Record *row, bool &processClick)> itemDoubleClick;
    std::function<void(Record *row)> itemSelect;
    std::function<void(Record *row, int column, int role)> itemDataChanged;
    std::function<void(Record *row, bool expanded)> expandStateChanged;
    std::function<void(Record *row, int menuId, int button)> customMenuItemClick;
    // A context menu is about to be built for row (null outside the rows): the moment the
    // host fixes what its entries will act on.
    std::function<void(Record *row)> contextMenuOpening;
    std::function<void()> selfUpdate;
    std::function<void(bool changeToTree)> beforeTreeModeChanged;
    std::function<void(bool changeToTree)> afterTreeModeChanged;
    std::function<void(int column, int &order, bool &canProcess, bool &useCache)> beforeSort;
    std::function<bool(const QString &name, QString &value)> getStrParam;
    std::function<bool(const QString &name, int &value)> getIntParam;
    std::function<bool(const QString &name, double &value)> getFloatParam;
};

class TableWidget : public QWidget {
    Q_OBJECT
public:
    explicit TableWidget(RowModel::Factory factory = {}, QWidget *parent = nullptr);
    ~TableWidget() override;

    Callbacks &callbacks() { return m_callbacks; }
    RowModel *rowModel() const { return m_model; }
    ViewModel *viewModel() const { return m_viewModel; }
    QTreeView *treeView() const;

    // Settings by key. Unknown keys are kept and answered back.
    void setBoolSetting(const QString &key, bool value);
    bool boolSetting(const QString &key) const;
    void setIntSetting(const QString &key, int value);
    int intSetting(const QString &key) const;
    void setTextSetting(const QString &key, const QString &value);
    QString textSetting(const QString &key) const;
    void setHeaderSetting(const QString &key, bool value);
    bool headerSetting(const QString &key) const;
    // "sortColumn" (-1 when unsorted) and "sortOrder" (0 ascending, 1 descending).
    int headerIntSetting(const QString &key) const;
    void setDateTimeSplitChars(const QString &chars);
    QString dateTimeSplitChars() const { return m_format.dateTimeSplitChars; }
    void setDateTimeFormat(const QString &format);
    QString dateTimeFormat() const { return m_format.dateTimeFormat; }
    const CellFormat &cellFormat() const { return m_format; }

    // Columns.
    void setColumnHidden(int column, bool hidden);
    bool isColumnHidden(int column) const;
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void resizeColumnToContents(int column);
    int sectionResizeMode(int column) const;
    void setSectionResizeMode(int column, int mode);

    // Sorting (order 0 ascending, 1 descending) and filters.
    void sortByColumn(int column, int order);
    void setColumnFilter(int column, const QString &text);
    void filterReset();

    // Tree mode: groups by the column (buildTreeOnlyByColumn when that is set).
    void setTreeMode(bool on, int column = 0);
    bool isTreeMode() const { return m_viewModel->groupColumn() >= 0; }

    // Rows as the view shows them.
    Record *currentItem() const;
    void setCurrentItem(Record *row);
    std::vector<Record *> selectedItems() const;
    std::vector<Record *> visibleItems() const;
    bool isItemExpanded(Record *row) const;
    void setItemExpanded(Record *row, bool expanded);
    void setExpandedToItem(Record *row, bool expanded);
    void expandAll(bool expand);
    void scrollBy(int orientation, int scrollType, int amount, int direction);

    // The program's context-menu entries, shown after the built-in ones.
    void addMenuItem(int id, const QString &caption);
    // The caption an entry was added with, or an empty string.
    QString menuItemCaption(int id) const;
    void addMenuSeparator(int id);
    void hideMenuItem(int id, bool hidden);
    void hideAllMenuItems(bool hidden);
    // The menu for a row and column, as the user would get it (the caller owns it).
    QMenu *buildContextMenu(Record *row, int column);

    // Palette colours as 0xAARRGGBB (group and role are QPalette's).
    quint32 color(int group, int role) const;
    void setColor(int group, int role, quint32 argb);

    // Export: false when nothing was written (cancelled or failed, with a message).
    bool exportData(const QString &fileName, ExportFormat format, bool withHeader);
    bool exportData(const ExportInfo &info);
    ExportTable exportTable() const;
    // Printing through the print dialog, or to a PDF file.
    bool print();
    bool print(const PrintInfo &info);

    QString statusText() const;

private:
    friend class TreeView;
    struct MenuEntry {
        int id;
        QString caption;
        bool separator;
        bool hidden;
    };
    // Rows by address and serial: a saved row may be freed before it is looked for.
    using RowId = std::pair<const Record *, quint32>;
    struct SavedState {
        RowId current{nullptr, 0};
        std::vector<RowId> selected;
        QStringList expandedGroups;
        int vertical = 0;
        int horizontal = 0;
    };

    void applySetting(const QString &key);
    // Column order, widths and hidden columns kept per table name in the user's settings.
    QString headerSettingsKey() const;
    void saveHeader();
    void restoreHeader();
    void saveState();
    void restoreState();
    void updateStatus();
    void headerClicked(int column);
    void showContextMenu(const QPoint &pos);
    void renderTo(QPrinter &printer, const QString &title);
    QModelIndex indexOf(Record *row) const;
    QString tableTitle() const;

    Callbacks m_callbacks;
    RowModel *m_model;
    ViewModel *m_viewModel;
    TreeView *m_view;
    CellDelegate *m_delegate;
    QLabel *m_status;
    CellFormat m_format;
    QHash<QString, QVariant> m_settings;
    QHash<QString, bool> m_headerSettings;
    std::vector<MenuEntry> m_menu;
    std::unordered_map<const Record *, quint32> m_expanded;
    SavedState m_saved;
    bool m_restoring = false;
};

} // namespace treetable
