/*
 * Lists the built-in component kinds with icons and turns the chosen row into a class id, row plus
 * 3, kept in one shared value on the services object. Docked, pressing an item sets that id and
 * drags carry it under MimeType; as a dialog, a selection enables "Добавить" and a double-click
 * accepts. m_imageOfItem runs parallel to the rows, so copyItemsFrom can rebuild another palette's
 * items with the same icons.
 */
#include "PaletteForm.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"

#include "platform/classlib/Services.h"

#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

const QString PaletteList::MimeType = QStringLiteral("application/x-ulvenor-palette-class-id");

namespace {
// The one value behind SelectedClassIdRef, found in the services state by its type; its
// initializer gives -1, meaning none.
struct PaletteChoice {
    int classId = -1;
};
} // namespace

SelectedClassIdRef::operator int() const
{
    return classlib::services().state<PaletteChoice>().classId;
}

// Returns itself, so a chained assignment still reads like one to an int.
const SelectedClassIdRef &SelectedClassIdRef::operator=(int id) const
{
    classlib::services().state<PaletteChoice>().classId = id;
    return *this;
}

namespace {
struct BuiltinItem {
    const char *caption;
    int image;
};
const BuiltinItem kBuiltin[] = {
    {"Мнемосхема", 3},   {"Оперативный журнал", 4},  {"Архивы", 5},
    {"Время/дата", 6},   {"Поле ввода", 7},          {"Проигрыватель", 8},
    {"Пользователи", 9}, {"Внешний видеоплеер", 10}, {"Выполнить команду", 11},
};

} // namespace

QMimeData *PaletteList::mimeData(const QList<QListWidgetItem *> &items) const
{
    auto *data = new QMimeData;
    // The first dragged item's row plus 3, as decimal text: the third row (row 2) carries "5"; a
    // drag with no items carries "-1".
    const int id = items.isEmpty() ? -1 : row(items.first()) + 3;
    data->setData(MimeType, QByteArray::number(id));
    return data;
}

TFormPalette::TFormPalette(TFormConfig *config, QWidget *parent) : QDialog(parent), m_config(config)
{
    setWindowTitle(QStringLiteral("Палитра"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    JvListView1 = new PaletteList(this);
    JvListView1->setViewMode(QListView::IconMode);
    JvListView1->setIconSize(QSize(48, 48));
    JvListView1->setResizeMode(QListView::Adjust);
    JvListView1->setMovement(QListView::Static);
    JvListView1->setWordWrap(true);
    JvListView1->setGridSize(QSize(96, 80));
    JvListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(JvListView1);

    PanelButtons = new QFrame(this);
    auto *buttons = new QHBoxLayout(PanelButtons);
    buttons->addStretch();
    ButtonAdd = new QPushButton(QStringLiteral("Добавить"), PanelButtons);
    ButtonAdd->setDefault(true);
    ButtonAdd->setEnabled(false);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelButtons);
    buttons->addWidget(ButtonAdd);
    buttons->addWidget(ButtonCancel);
    layout->addWidget(PanelButtons);
    connect(ButtonAdd, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    for (const BuiltinItem &item : kBuiltin)
        addItem(QString::fromUtf8(item.caption), item.image);

    if (config) {
        // Docked: a drag source; the dialog's buttons stay hidden.
        setWindowFlags(Qt::Widget);
        PanelButtons->hide();
        JvListView1->setDragEnabled(true);
        JvListView1->setDragDropMode(QAbstractItemView::DragOnly);
        connect(JvListView1, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
            // A press starts a drag of this item's class, whatever the dialog chose before.
            if (m_config)
                m_config->commands()->CreatedComponent = nullptr;
            SelectedClassId = JvListView1->row(item) + 3;
        });
    } else {
        setWindowTitle(QStringLiteral("Добавить"));
        setModal(true);
        resize(420, 320);
        JvListView1->setDragEnabled(false);
    }
    connect(JvListView1, &QListWidget::itemSelectionChanged, this, [this] { JvListView1SelectItem(); });
    connect(JvListView1, &QListWidget::itemDoubleClicked, this, [this] { JvListView1DblClick(); });
}

void TFormPalette::copyItemsFrom(const TFormPalette &other)
{
    JvListView1->clear();
    m_imageOfItem.clear();
    // The images are copied before the items, so each image index addItem receives resolves in
    // this palette's list.
    m_images = other.m_images;
    for (int i = 0; i < other.JvListView1->count(); ++i)
        addItem(other.JvListView1->item(i)->text(), other.m_imageOfItem.value(i));
}

bool TFormPalette::addItem(const QString &caption, int imageIndex)
{
    auto *item = new QListWidgetItem(QIcon(m_images.image(imageIndex)), caption);
    JvListView1->addItem(item);
    // The index is stored at the row's position; copyItemsFrom and removeItem depend on that
    // order.
    m_imageOfItem.append(imageIndex);
    return true;
}

void TFormPalette::removeItem(int index)
{
    delete JvListView1->takeItem(index);
    // An index outside the image list leaves that list unchanged.
    if (index >= 0 && index < m_imageOfItem.size())
        m_imageOfItem.removeAt(index);
}

void TFormPalette::JvListView1SelectItem()
{
    const QList<QListWidgetItem *> selected = JvListView1->selectedItems();
    if (selected.isEmpty()) {
        ButtonAdd->setEnabled(false);
        SelectedClassId = -1;
        return;
    }
    // Enabled only while the button panel is visible, that is in the dialog; docked the panel is
    // hidden and the button stays off.
    ButtonAdd->setEnabled(PanelButtons->isVisibleTo(this));
    SelectedClassId = JvListView1->row(selected.first()) + 3;
}

void TFormPalette::JvListView1DblClick()
{
    // Accepts only in the dialog, and only when a class id is set.
    if (SelectedClassId != -1 && isDialog())
        accept();
}
