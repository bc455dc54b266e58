/*
 * Keeps a collection's items as rows of value texts, one column per settable leaf path of the item
 * class, and shows them in a table dialog. CollectionRows reads the texts from the collection when
 * it is constructed and edits rows in memory. Its check() tries the rows on fresh scratch items
 * before writeTo() clears and refills the collection. TmyCollectionEditor copies the table's cells
 * into its CollectionRows through takeTable() before every add, delete, move or OK, then redraws
 * the whole table from the rows with fill(). On OK the rows are compared with a fresh reading of
 * the collection, and the collection is written back only when they differ.
 */
#include "CollectionEditor.h"

#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/UiServices.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

namespace {

const QString kCaption = QStringLiteral("Редактирование списка");

// The caller owns the new instance, which is deleted with the pointer. The pointer is null when
// there is no class or when newInstance() cannot make one, as for a class without an invokable
// constructor.
std::unique_ptr<QObject> scratchItem(const QMetaObject *itemClass)
{
    return std::unique_ptr<QObject>(itemClass ? itemClass->newInstance() : nullptr);
}

// Writes one row's texts into an item; the first path that does not take its text throws.
void writeRow(QObject *item, const QStringList &paths, const QStringList &texts)
{
    for (int c = 0; c < paths.size(); ++c) {
        // A text that already matches the item's current value is not set, so only changed values
        // go through their setters.
        if (propertyText(item, paths[c]) != texts.value(c))
            setPropertyText(item, paths[c], texts.value(c));
    }
}

} // namespace

// ---- CollectionRows ----

QStringList CollectionRows::itemPaths(const TCollection *collection)
{
    QStringList paths;
    // The paths are found on a scratch instance, so the collection's own items are never read here
    // and an empty collection still gets its columns.
    const std::unique_ptr<QObject> item = scratchItem(collection ? collection->itemClass() : nullptr);
    if (!item)
        return paths;
    // std::function lets the lambda call itself. An object-valued property is entered with its
    // name as a prefix, so a property Size inside an object property Font gives the path
    // Font.Size. An object property that reads null adds no paths, and a read-only leaf is
    // skipped, since no row text could be written back to it.
    std::function<void(QObject *, const QString &)> walk = [&](QObject *holder, const QString &prefix) {
        for (const QMetaProperty &p : publishedProperties(holder)) {
            const QString path = prefix + QString::fromLatin1(p.name());
            if (isObjectProperty(p)) {
                if (QObject *inner = p.read(holder).value<QObject *>())
                    walk(inner, path + QLatin1Char('.'));
            } else if (p.isWritable()) {
                paths.append(path);
            }
        }
    };
    walk(item.get(), QString());
    return paths;
}

CollectionRows::CollectionRows(const TCollection *collection)
    : m_itemClass(collection ? collection->itemClass() : nullptr), m_paths(itemPaths(collection))
{
    // Defaults come from a newly constructed item rather than from any existing row, so a new row
    // starts as a new item would. If no scratch item can be made, m_defaults stays empty and the
    // texts of a new row read as empty strings through QStringList::value.
    if (const std::unique_ptr<QObject> fresh = scratchItem(m_itemClass)) {
        for (const QString &path : m_paths)
            m_defaults.append(propertyText(fresh.get(), path));
    }
    // With a null collection both the paths and the rows stay empty.
    for (int i = 0; collection && i < collection->count(); ++i) {
        QStringList texts;
        for (const QString &path : m_paths)
            texts.append(propertyText(collection->item(i), path));
        m_rows.append(texts);
    }
}

void CollectionRows::setText(int row, int column, const QString &text)
{
    // Coordinates outside the rows or paths are ignored, so a stray cell leaves the rows as they
    // were.
    if (row >= 0 && row < m_rows.size() && column >= 0 && column < m_paths.size())
        m_rows[row][column] = text;
}

int CollectionRows::add(int at)
{
    // An index outside 0..count goes to the end. With 3 rows, add(-1) and add(7) both insert at 3,
    // while add(1) puts the new row second and shifts the others down.
    if (at < 0 || at > m_rows.size())
        at = int(m_rows.size());
    m_rows.insert(at, m_defaults);
    return at;
}

bool CollectionRows::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    m_rows.removeAt(row);
    return true;
}

bool CollectionRows::move(int row, int delta)
{
    const int to = row + delta;
    // Both ends must be inside the list. With 4 rows, move(3, 1) fails because to is 4, while
    // move(3, -1) moves the last row to index 2, swapping it with its neighbour.
    if (row < 0 || row >= m_rows.size() || to < 0 || to >= m_rows.size())
        return false;
    m_rows.move(row, to);
    return true;
}

QString CollectionRows::check() const
{
    // Each row is written to its own fresh item, so one row's values leave no trace on the next.
    // The first exception ends the check, and r and the path locate it; r is zero-based. With no
    // rows the result is empty even when there is no item class.
    for (int r = 0; r < m_rows.size(); ++r) {
        const std::unique_ptr<QObject> item = scratchItem(m_itemClass);
        if (!item)
            return QStringLiteral("%1: нет класса элемента").arg(r);
        for (int c = 0; c < m_paths.size(); ++c) {
            try {
                if (propertyText(item.get(), m_paths[c]) != m_rows[r].value(c))
                    setPropertyText(item.get(), m_paths[c], m_rows[r].value(c));
            } catch (const Exception &e) {
                return QStringLiteral("%1, %2: %3").arg(r).arg(m_paths[c], e.message());
            }
        }
    }
    return {};
}

bool CollectionRows::writeTo(TCollection *collection) const
{
    // The class comparison keeps paths found for one item class out of a collection whose item
    // class has since changed. Running check() first means a failing list leaves the collection
    // untouched.
    if (!collection || collection->itemClass() != m_itemClass || !check().isEmpty())
        return false;
    // All existing items are dropped and one item is added per row, in row order. A row whose
    // add() returns null is skipped.
    collection->clear();
    for (const QStringList &texts : m_rows) {
        if (TCollectionItem *item = collection->add())
            writeRow(item, m_paths, texts);
    }
    return true;
}

// ---- TmyCollectionEditor ----

TmyCollectionEditor::TmyCollectionEditor(TCollection *collection, QWidget *owner)
    : QDialog(owner), m_collection(collection), m_rows(collection)
{
    setObjectName(QStringLiteral("TmyCollectionEditor"));
    setWindowTitle(kCaption);
    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    auto tool = [&](const QString &name, const QString &hint, Qt::ArrowType arrow, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        if (arrow != Qt::NoArrow)
            b->setArrowType(arrow);
        else
            b->setText(text);
        tools->addWidget(b);
        return b;
    };
    m_add = tool(QStringLiteral("AddCmd"), QStringLiteral("Добавить элемент"), Qt::NoArrow, QStringLiteral("+"));
    m_delete = tool(QStringLiteral("DeleteCmd"), QStringLiteral("Удалить элемент"), Qt::NoArrow, QStringLiteral("−"));
    m_up = tool(QStringLiteral("MoveUpCmd"), QStringLiteral("Переместить вверх"), Qt::UpArrow, QString());
    m_down = tool(QStringLiteral("MoveDownCmd"), QStringLiteral("Переместить вниз"), Qt::DownArrow, QString());
    tools->addStretch(1);
    layout->addLayout(tools);

    m_table = new QTableWidget(this);
    m_table->setColumnCount(int(m_rows.paths().size()));
    m_table->setHorizontalHeaderLabels(m_rows.paths());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Every button first copies the table's texts into the rows, since fill() rebuilds all cells
    // from the rows and would otherwise lose what was typed.
    connect(m_add, &QToolButton::clicked, this, [this] {
        takeTable();
        const int current = m_table->currentRow();
        // The new row goes below the current one, or to the end when no row is current, and fill()
        // makes it current.
        fill(m_rows.add(current < 0 ? -1 : current + 1));
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        takeTable();
        const int current = m_table->currentRow();
        // After a delete the same index stays current, or the new last row when the last one was
        // removed. When the list becomes empty, count() - 1 is -1 and fill() selects nothing.
        if (m_rows.remove(current))
            fill(qMin(current, m_rows.count() - 1));
    });
    connect(m_up, &QToolButton::clicked, this, [this] {
        takeTable();
        const int current = m_table->currentRow();
        if (m_rows.move(current, -1))
            fill(current - 1);
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        takeTable();
        const int current = m_table->currentRow();
        if (m_rows.move(current, 1))
            fill(current + 1);
    });
    connect(m_table, &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
    // The first row is current when there is one.
    fill(m_rows.count() > 0 ? 0 : -1);
    resize(560, 300);
}

void TmyCollectionEditor::fill(int current)
{
    // setItem replaces each cell; the table deletes the item it held.
    m_table->setRowCount(m_rows.count());
    for (int r = 0; r < m_rows.count(); ++r) {
        for (int c = 0; c < m_rows.paths().size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(m_rows.text(r, c)));
    }
    if (current >= 0)
        m_table->setCurrentCell(current, qMax(0, m_table->currentColumn()));
    updateButtons();
}

void TmyCollectionEditor::takeTable()
{
    // A cell still being edited counts as typed.
    if (QWidget *editor = m_table->focusWidget(); editor && editor != m_table)
        m_table->setFocus();
    // Cells are copied by position, which relies on the table and the rows having the same shape;
    // fill() keeps them so.
    for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            if (const QTableWidgetItem *cell = m_table->item(r, c))
                m_rows.setText(r, c, cell->text());
        }
    }
}

void TmyCollectionEditor::updateButtons()
{
    const int current = m_table->currentRow();
    // With no current row (-1) Delete, Up and Down are all off. Up is off on the first row and
    // Down on the last. Add is not touched here.
    const bool valid = current >= 0 && current < m_rows.count();
    m_delete->setEnabled(valid);
    m_up->setEnabled(valid && current > 0);
    m_down->setEnabled(valid && current < m_rows.count() - 1);
}

void TmyCollectionEditor::accept()
{
    takeTable();
    // The QPointer reads null once the collection is gone, and OK then acts as Cancel.
    if (!m_collection) {
        QDialog::reject();
        return;
    }
    const QString error = m_rows.check();
    if (!error.isEmpty()) {
        // The list stays open with what was typed; the collection is untouched.
        ui().showMessage(MessageKind::Error, kCaption, error);
        return;
    }
    // A fresh reading of the collection is compared with the rows, so an OK with nothing changed
    // leaves the collection alone and changed() false.
    const CollectionRows before(m_collection);
    m_changed = before.rows() != m_rows.rows();
    // writeTo() fails when the collection's item class no longer matches or check() fails.
    // changed() then reports false, but the dialog still closes as accepted.
    if (m_changed && !m_rows.writeTo(m_collection)) {
        qCWarning(lcEditor) << "the list could not be written back";
        m_changed = false;
    }
    QDialog::accept();
}
