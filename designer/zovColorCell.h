#pragma once
// Colour cells of the designer's grids. A colour property's value is kept as the class
// library's number (TColor, 0x00BBGGRR, as decimal text); the cell shows a swatch with the
// colour's name, or #RRGGBB for a colour without one, and is edited in a list of the named
// colours whose last entry opens the colour dialog.

#include "platform/classlib/Color.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QString>
#include <QVariant>

namespace designer {

// Whether a property of this type name is a colour.
bool isColorType(const QString &aNameType);
// The colour of a stored value (a number, or a colour's name); false when it is neither.
bool colorOfValue(const QString &aValue, TColor &aColor);
// What a colour cell shows for a stored value: the colour's name, else #RRGGBB; a value that
// is no colour is shown as it is.
QString colorCellText(const QString &aValue);
// The swatch of a stored value; invalid for a value that is no colour.
QColor colorCellSwatch(const QString &aValue);
// The stored form of a colour: its number as decimal text.
QString colorValueText(TColor aColor);

// The cell editor of a colour cell of aDelegate's view: a colour from the list is committed
// and the editor closed at once; "Другой цвет..." closes the editor first (a modal dialog
// would take its focus, and an item view closes an editor that loses focus), then asks the
// colour dialog and writes the chosen colour into aIndex under aValueRole.
QWidget *createColorEditor(QAbstractItemDelegate *aDelegate, QWidget *aParent, const QModelIndex &aIndex,
                           int aValueRole);
// The width a colour cell needs in aFont so that its editor shows the swatch, a name as long
// as "clWindowText" (or a #RRGGBB) and the list's arrow whole: a grid's colour column is
// never narrower.
int colorEditorWidth(const QFont &aFont);

} // namespace designer

// The cell editor: the named colours with their swatches, the cell's own colour when it has no
// name, and "Другой цвет..." last. Choosing a colour reports colorChosen, the last entry
// otherColorRequested; the caller commits, or opens the colour dialog.
class TzovColorCombo : public QComboBox {
    Q_OBJECT

public:
    explicit TzovColorCombo(QWidget *aParent = nullptr);

    // Shows the colour of a stored value (a value that is no colour leaves black).
    void setValue(const QString &aValue);
    TColor color() const { return m_color; }
    // The stored form of the chosen colour.
    QString value() const { return designer::colorValueText(m_color); }
    // The row of the entry that opens the colour dialog.
    int otherColorRow() const { return count() - 1; }

Q_SIGNALS:
    void colorChosen();
    void otherColorRequested();

private:
    void activatedRow(int aRow);
    void showColor(TColor aColor);

    TColor m_color = 0;
};
