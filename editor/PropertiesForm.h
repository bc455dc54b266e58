#pragma once
// TFormInspector: the published properties of the selected window, component or application
// object, edited in place through the property-path facade. Which properties appear and
// under which captions comes from the class's dictionary in the component registry: a row
// exists only for a dotted path the dictionary lists. Enumerations, Booleans and set members
// are picked from their identifiers; colours and cursors are typed as identifiers
// ("clRed", "crHandPoint") or numbers; nested objects (Font, Margins, Constraints) and sets
// are sub-trees.
//
// Some properties have the program's own editors: the SVG panel's FileName (a file dialog,
// and a bare name typed in becomes the configuration's SVG folder and the name), the sound
// player's SoundFileName (a file dialog), the OPC names of the users object and the
// application object (the binding designer's OPC item picker). The date of a date field is
// picked in a date-time editor and shown as the class library's date text; a collection
// (the importance intervals of the operational log) is edited in its list dialog.

#include <QPointer>
#include <QWidget>

#include <functional>

class ControlSet;
class TCollection;
class QTreeWidget;
class QTreeWidgetItem;

class TFormInspector : public QWidget {
    Q_OBJECT
public:
    // Item data of a row (column 0).
    enum Role { PathRole = 0x0100, MemberRole, EditorRole };
    // How a row's value is edited.
    enum class EditorKind { None, Text, Pick, SvgFile, WavFile, OpcName, Date, Collection };

    explicit TFormInspector(ControlSet *classes, QWidget *parent = nullptr);
    void setInspected(QObject *object);
    QObject *inspected() const { return m_object; }
    // Rebuilds the rows (after renames, new windows, main-window changes).
    void refresh();
    QTreeWidget *grid() const { return m_grid; }
    // A property path as its rows are captioned ("Font.Color" of a label: "Шрифт.Цвет").
    QString captionOf(const QObject *object, const QString &path) const;

    // The row of a dotted path ("Font.Style"), or of a set member ("Anchors", "akLeft").
    QTreeWidgetItem *row(const QString &path, const QString &member = QString()) const;
    // Text of a row's value as shown.
    QString valueText(const QString &path, const QString &member = QString()) const;
    // What editing the row offers: the identifiers to pick from (Pick), else empty.
    QStringList choices(const QTreeWidgetItem *row) const;
    EditorKind editorKind(const QTreeWidgetItem *row) const;

    // An edit of a row's value as the row's editor gives it. False, with the error shown,
    // when the value does not fit; the object keeps its value.
    bool applyText(QTreeWidgetItem *row, const QString &text);
    // The ellipsis button of a row with its own editor (dialog or picker). False when
    // cancelled or nothing changed.
    bool runEditor(QTreeWidgetItem *row);
    // A date row's new value from the date editor. The stored value is written only when it
    // changes, so a date opened and left as it was keeps every bit of its fraction.
    bool applyDate(QTreeWidgetItem *row, double value);
    // A date row's stored value (TDateTime).
    double dateValue(const QTreeWidgetItem *row) const;

    // The SVG panel's file name rule: a path is kept; a bare name becomes the configuration
    // path read from the default alias's "Путь_к_конфигурации", "\SVG\" and the name, or
    // stays bare when the server does not answer with good quality.
    static QString svgFileNameValue(const QString &text);

    // The OPC item picker of the OPC-name editor: the chosen name, empty when cancelled.
    std::function<QString()> BrowseOpcName;

Q_SIGNALS:
    // After every completed edit; object is null when the edit replaced the inspected object.
    void propertyEdited(QObject *object, const QString &path);

private:
    void addRows(QTreeWidgetItem *parent, QObject *holder, const QString &prefix);
    void updateValues();
    bool setText(QTreeWidgetItem *row, const QString &text);
    // Writes the text to the path, then tells of the edit; an error is shown, false.
    bool writeValue(const QString &path, const QString &text);
    // The collection a row's property holds, or null.
    TCollection *collectionOf(const QTreeWidgetItem *row) const;

    ControlSet *m_classes;
    QPointer<QObject> m_object;
    QTreeWidget *m_grid;
};
