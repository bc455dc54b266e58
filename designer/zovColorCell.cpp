/*
 * Implements the colour cells: helpers that turn a stored value into the text and swatch a cell
 * shows, and the combo box that edits such a cell. The combo lists the named colours from
 * classlib::colorIdents with their swatches, with "Другой цвет..." last. showColor keeps at most
 * one extra row at the front, tagged with kCustomRole, for a colour that has no name.
 * createColorEditor wires the combo's two signals to the delegate: colorChosen commits and closes
 * the editor, while otherColorRequested closes it first and then writes the colour picked in
 * QColorDialog straight into the model.
 */
#include "designer/zovColorCell.h"

#include "platform/classlib/WidgetUiServices.h"

#include <QColorDialog>
#include <QPixmap>
#include <QPointer>

namespace {

// Marks the front row added for an unnamed colour, so that showColor can find it and drop it
// before it adds another.
constexpr int kCustomRole = Qt::UserRole + 1;

QIcon swatchIcon(const QColor &aColor)
{
    QPixmap pixmap(16, 12);
    // An invalid colour paints a transparent swatch rather than a black one.
    pixmap.fill(aColor.isValid() ? aColor : QColor(Qt::transparent));
    return QIcon(pixmap);
}

} // namespace

namespace designer {

bool isColorType(const QString &aNameType)
{
    return aNameType == QLatin1String("TColor");
}

bool colorOfValue(const QString &aValue, TColor &aColor)
{
    return classlib::stringToColor(aValue, aColor);
}

QString colorCellText(const QString &aValue)
{
    TColor color = 0;
    // Text that is no colour comes back unchanged.
    if (!colorOfValue(aValue, color))
        return aValue;
    QString ident;
    // A named colour shows its name in preference to any numeric form.
    if (classlib::colorToIdent(color, ident))
        return ident;
    // Only plain RGB numbers get #RRGGBB. With the 0x00BBGGRR layout, 0x123456 becomes "#563412".
    // Any other value falls back to colorToString.
    if (color >= 0 && color <= 0xFFFFFF)
        return classlib::colorToQColor(color).name(QColor::HexRgb).toUpper();
    return classlib::colorToString(color);
}

QColor colorCellSwatch(const QString &aValue)
{
    TColor color = 0;
    return colorOfValue(aValue, color) ? classlib::colorToQColor(color) : QColor();
}

QString colorValueText(TColor aColor)
{
    return QString::number(aColor);
}

} // namespace designer

TzovColorCombo::TzovColorCombo(QWidget *aParent) : QComboBox(aParent)
{
    setObjectName(QStringLiteral("colorCombo"));
    setMaxVisibleItems(20);
    for (const auto &[name, color] : classlib::colorIdents())
        addItem(swatchIcon(classlib::colorToQColor(color)), name, QVariant(color));
    addItem(QStringLiteral("Другой цвет..."));
    connect(this, &QComboBox::activated, this, [this](int aRow) { activatedRow(aRow); });
}

void TzovColorCombo::setValue(const QString &aValue)
{
    TColor color = 0;
    // The result is ignored: on failure color stays 0 and black is shown.
    designer::colorOfValue(aValue, color);
    showColor(color);
}

void TzovColorCombo::showColor(TColor aColor)
{
    m_color = aColor;
    // A colour without a name gets a row of its own, in front of the named ones.
    if (itemData(0, kCustomRole).toBool())
        removeItem(0);
    // Named rows carry their TColor as data, so a named colour selects its own row instead of
    // getting a custom one.
    int row = findData(QVariant(aColor));
    if (row < 0) {
        // Inserting at the front keeps the dialog entry last, where otherColorRow (count() - 1)
        // expects it.
        insertItem(0, swatchIcon(classlib::colorToQColor(aColor)),
                   designer::colorCellText(designer::colorValueText(aColor)), QVariant(aColor));
        setItemData(0, true, kCustomRole);
        row = 0;
    }
    setCurrentIndex(row);
}

void TzovColorCombo::activatedRow(int aRow)
{
    if (aRow == otherColorRow()) {
        // Re-shows the current colour, so the combo does not keep "Другой цвет..." as its current
        // text.
        showColor(m_color);
        Q_EMIT otherColorRequested();
        return;
    }
    // Every row except the last holds its colour as item data, the custom row included.
    m_color = TColor(itemData(aRow).toInt());
    Q_EMIT colorChosen();
}

int designer::colorEditorWidth(const QFont &aFont)
{
    // A throwaway combo holding all the named colours, used only to measure the width.
    TzovColorCombo probe;
    probe.setFont(aFont);
    probe.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The minimum length is in characters: 12, the length of "clWindowText".
    probe.setMinimumContentsLength(int(QStringLiteral("clWindowText").size()));
    return probe.sizeHint().width();
}

QWidget *designer::createColorEditor(QAbstractItemDelegate *aDelegate, QWidget *aParent, const QModelIndex &aIndex,
                                     int aValueRole)
{
    auto combo = new TzovColorCombo(aParent);
    // With the delegate as the context object, the connection ends if the delegate is destroyed.
    QObject::connect(combo, &TzovColorCombo::colorChosen, aDelegate, [aDelegate, combo] {
        Q_EMIT aDelegate->commitData(combo);
        Q_EMIT aDelegate->closeEditor(combo);
    });
    // A persistent index follows row moves while the modal dialog runs and turns invalid if the
    // row is removed; this is checked after the dialog.
    const QPersistentModelIndex index(aIndex);
    QObject::connect(combo, &TzovColorCombo::otherColorRequested, aDelegate, [aDelegate, combo, index, aValueRole] {
        const TColor current = combo->color();
        // QPointer, because the owner window may be freed while the modal dialog is open.
        QPointer<QWidget> owner = combo->parentWidget() ? combo->parentWidget()->window() : nullptr;
        // Closed here, the editor is deleted only once this handler is done.
        Q_EMIT aDelegate->closeEditor(combo);
        QColorDialog dialog(classlib::colorToQColor(current), owner);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.setWindowTitle(QStringLiteral("Цвет"));
        // A cancelled dialog, or a row that has gone, writes nothing.
        if (classlib::execDialog(dialog) != QDialog::Accepted || !index.isValid())
            return;
        // QPersistentModelIndex::model() returns a const pointer, and setData needs a mutable one.
        auto model = const_cast<QAbstractItemModel *>(index.model());
        // Writes the stored form, decimal text, directly under aValueRole, because the editor is
        // already closed and cannot commit.
        model->setData(index, colorValueText(classlib::qColorToColor(dialog.currentColor())), aValueRole);
    });
    return combo;
}
