#pragma once
// The binding editor's pane of an SVG element's values that are always set: every SVG
// property the element has, with the value the binding sets (or the element's own), a
// colour as its swatch and name, a Boolean as a check box. For a clone each row also says
// whether the value is inherited. An edit goes into the element's entry of the binding
// model at once; the editor is told through edited().

#include <QPointer>
#include <QWidget>

class QStandardItem;
class QStandardItemModel;
class QTreeView;
class TzovOpcDesignLookup;
class TzovOpcObj;

class TzovSvgPropsPane : public QWidget {
    Q_OBJECT

public:
    // The roles of the value items. A colour row keeps its number in SvgColorValueRole.
    enum SvgRole {
        SvgPropNameRole = Qt::UserRole + 1,
        SvgTypeKindRole,
        SvgTypeNameRole,
        SvgPossibleValuesRole,
        SvgColorValueRole
    };

    TzovSvgPropsPane(const TzovOpcDesignLookup &aLookup, QWidget *aParent);

    // Shows the values of an SVG element; anything else (or null) empties the pane.
    void showObject(QObject *aObj);
    // Empties the pane before the objects it shows may go away.
    void clear();
    QTreeView *view() const { return m_view; }
    QStandardItemModel *model() const { return m_model; }
    // The entry's value of a property, stored as not inherited; dropped.
    static void storeAlwaysProp(TzovOpcObj *aEntry, const QString &aName, const QString &aValue);
    static void removeAlwaysProp(TzovOpcObj *aEntry, const QString &aName);

Q_SIGNALS:
    // A value of aObj was stored in (or dropped from) its entry aEntry.
    void edited(TzovOpcObj *aEntry, QObject *aObj);

private:
    void itemEdited(QStandardItem *aItem);
    static void showColorValue(QStandardItem *aItem, const QString &aValue);

    const TzovOpcDesignLookup &m_lookup;
    QTreeView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    QPointer<QObject> m_object;
    bool m_lockSvgEdit = false;
};
