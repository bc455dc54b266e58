#pragma once
// TmyCollectionEditor: the list dialog "Редактирование списка" for a collection property
// (the importance intervals of the operational log). One table row per item, one column per
// settable value of an item (nested objects such as Font by their dotted paths); items are
// added, deleted and moved, and OK writes the whole list back through the property-path
// facade. The list is checked on a scratch item before the collection changes, so a value
// that does not fit leaves the collection as it was and the dialog open.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>

class QTableWidget;
class QToolButton;
class TCollection;

// The dialog's list, free of widgets: rows of value texts under the item class's paths.
class CollectionRows {
public:
    // The settable leaf paths of an item of the collection's class, in streaming order.
    static QStringList itemPaths(const TCollection *collection);

    explicit CollectionRows(const TCollection *collection);
    const QStringList &paths() const { return m_paths; }
    const QList<QStringList> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    QString text(int row, int column) const { return m_rows.value(row).value(column); }
    void setText(int row, int column, const QString &text);

    // A new item's values, appended (or inserted at `at`); its index.
    int add(int at = -1);
    // False for a row that does not exist.
    bool remove(int row);
    // Moves a row by delta (-1 up, +1 down); false at the end of the list or out of range.
    bool move(int row, int delta);

    // Empty when every row fits an item; otherwise the first error, "row, path: message".
    QString check() const;
    // Replaces the collection's items with the rows. Nothing changes unless check() is empty;
    // false then.
    bool writeTo(TCollection *collection) const;

private:
    const QMetaObject *m_itemClass;
    QStringList m_paths;
    QStringList m_defaults;
    QList<QStringList> m_rows;
};

class TmyCollectionEditor : public QDialog {
    Q_OBJECT
public:
    // owner: the editor's main window, which the dialog stays in front of.
    TmyCollectionEditor(TCollection *collection, QWidget *owner = nullptr);

    QTableWidget *table() const { return m_table; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    // Whether OK changed the collection.
    bool changed() const { return m_changed; }

    void accept() override;

private:
    void fill(int current);
    void takeTable();
    void updateButtons();

    QPointer<TCollection> m_collection;
    CollectionRows m_rows;
    QTableWidget *m_table;
    QToolButton *m_add;
    QToolButton *m_delete;
    QToolButton *m_up;
    QToolButton *m_down;
    bool m_changed = false;
};
