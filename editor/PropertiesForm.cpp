/*
 * Shows the published properties of one inspected object as a two-column tree and writes edits
 * back to that object. setInspected and refresh build the rows through addRows: each row carries
 * its dotted property path in PathRole and, for a set flag, the member name in MemberRole;
 * updateValues then fills the value column from the object. editorKind decides, row by row, which
 * widget InspectorDelegate creates. The delegate's setModelData leads to applyText or applyDate,
 * and its ellipsis button leads to runEditor, which opens the collection dialog, a file chooser or
 * the OPC name browser. Every change that takes effect emits propertyEdited and then calls
 * updateValues.
 */
#include "PropertiesForm.h"

#include "CollectionEditor.h"

#include "shell/ComponentRegistry.h"
#include "shell/ProjectPaths.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/classlib/WinPath.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

namespace {

// Index 0 means off and index 1 means on. A set member's row shows and edits one of these two
// texts, and setText compares only against index 1, so any other text counts as off.
const QStringList kBooleans{QStringLiteral("False"), QStringLiteral("True")};

// A value cell with an ellipsis button that runs the row's own editor.
class ButtonEdit : public QWidget {
public:
    // The line takes the stretch and the focus, so focus from the view and typing go to the text,
    // while the button keeps its size on the right.
    ButtonEdit(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        line = new QLineEdit(this);
        button = new QToolButton(this);
        button->setText(QStringLiteral("..."));
        layout->addWidget(line, 1);
        layout->addWidget(button);
        setFocusProxy(line);
    }
    // Both widgets are owned by this one through Qt parenting; the delegate reaches them directly
    // to fill them, read them and connect them.
    QLineEdit *line;
    QToolButton *button;
};

// Picks an editor widget for each value cell from the row's EditorKind, and hands what the widget
// holds to the inspector instead of to the model. It never writes the tree's item text itself, so
// a cell changes only when the inspector refreshes it.
class InspectorDelegate : public QStyledItemDelegate {
public:
    InspectorDelegate(TFormInspector *inspector) : QStyledItemDelegate(inspector), m_inspector(inspector) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Captions are never edited, values only.
        QTreeWidgetItem *row = index.column() == 1 ? rowOf(index) : nullptr;
        if (!row)
            return nullptr;
        // Collection, SvgFile, WavFile and OpcName all fall to the default branch: a line plus a
        // button. The line is read-only only for a collection, whose cell shows a class name
        // rather than a value.
        switch (m_inspector->editorKind(row)) {
        case TFormInspector::EditorKind::None:
            return nullptr;
        case TFormInspector::EditorKind::Pick: {
            auto *box = new QComboBox(parent);
            box->addItems(m_inspector->choices(row));
            return box;
        }
        case TFormInspector::EditorKind::Text:
            return new QLineEdit(parent);
        case TFormInspector::EditorKind::Date: {
            auto *edit = new QDateTimeEdit(parent);
            edit->setCalendarPopup(true);
            edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            // Setting year 100 lowers QDateTimeEdit's own default minimum of 1752, so earlier
            // stored dates show without being clamped.
            edit->setMinimumDate(QDate(100, 1, 1));
            return edit;
        }
        default: {
            auto *edit = new ButtonEdit(parent);
            edit->line->setReadOnly(m_inspector->editorKind(row) == TFormInspector::EditorKind::Collection);
            // The row is captured as a raw pointer and the dialog runs modally. closeEditor
            // without commitData then drops the editor without writing the line's text, since
            // runEditor has already written the value.
            QObject::connect(edit->button, &QToolButton::clicked, m_inspector, [this, edit, row] {
                // The dialog decides; the cell then shows the object's value again.
                m_inspector->runEditor(row);
                Q_EMIT const_cast<InspectorDelegate *>(this)->closeEditor(edit, NoHint);
            });
            // Return reaches the line inside, not the cell the view filters keys of: it
            // writes what was typed, as in a plain text cell (a read-only line only closes).
            QObject::connect(edit->line, &QLineEdit::returnPressed, m_inspector, [this, edit] {
                auto *self = const_cast<InspectorDelegate *>(this);
                if (!edit->line->isReadOnly())
                    Q_EMIT self->commitData(edit);
                Q_EMIT self->closeEditor(edit, NoHint);
            });
            return edit;
        }
        }
    }
    // Each editor starts from the cell's shown text, except a date editor, which starts from the
    // stored double converted to a QDateTime.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        if (auto *dateEdit = qobject_cast<QDateTimeEdit *>(editor)) {
            // What the editor started from: left as it was, nothing is written.
            const QDateTime start = dateTimeToQDateTime(m_inspector->dateValue(rowOf(index)));
            // When the stored value converts to no valid QDateTime, the editor opens at 30.12.1899
            // 00:00 instead of the widget's default.
            dateEdit->setDateTime(start.isValid() ? start : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            dateEdit->setProperty("startValue", dateEdit->dateTime());
        } else if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(box->findText(text));
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(text);
        else if (auto *edit = dynamic_cast<ButtonEdit *>(editor))
            edit->line->setText(text);
    }
    // The combo box's current text, a plain line's text and a button cell's line text all end in
    // applyText, which itself ignores unchanged text and rows that take no text.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        QTreeWidgetItem *row = rowOf(index);
        if (!row)
            return;
        if (auto *dateEdit = qobject_cast<QDateTimeEdit *>(editor)) {
            // The date is compared with startValue, not with the stored double, so an editor
            // opened and closed untouched never writes back a value that has passed through the
            // QDateTime conversion.
            if (dateEdit->dateTime() != dateEdit->property("startValue").toDateTime())
                m_inspector->applyDate(row, qDateTimeToDateTime(dateEdit->dateTime()));
            return;
        }
        QString text;
        if (auto *box = qobject_cast<QComboBox *>(editor))
            text = box->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            text = line->text();
        else if (auto *edit = dynamic_cast<ButtonEdit *>(editor))
            text = edit->line->text();
        // Written to the object; the row then shows what the object holds.
        m_inspector->applyText(row, text);
    }

private:
    // An invalid index gives nullptr, which the callers here and dateValue treat as no row.
    QTreeWidgetItem *rowOf(const QModelIndex &index) const
    {
        return index.isValid() ? m_inspector->grid()->itemFromIndex(index) : nullptr;
    }
    TFormInspector *m_inspector;
};

// The dotted property path from the inspected object; a set property's row and all its member rows
// share the same path.
QString pathOf(const QTreeWidgetItem *row)
{
    return row->data(0, TFormInspector::PathRole).toString();
}
// Empty except on a set member's row, which is how every method here tells those rows apart.
QString memberOf(const QTreeWidgetItem *row)
{
    return row->data(0, TFormInspector::MemberRole).toString();
}

// The set's value as text, split on commas with empty parts dropped, so an empty set gives an
// empty list.
QStringList setMembers(QObject *object, const QString &path)
{
    return propertyValue(object, path).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// Editing starts on a double click, a click on an already selected cell, or the platform's edit
// key, and only on rows that addRows flagged as editable.
TFormInspector::TFormInspector(ControlSet *classes, QWidget *parent) : QWidget(parent), m_classes(classes)
{
    setWindowTitle(QStringLiteral("Свойства"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTreeWidget(this);
    m_grid->setColumnCount(2);
    m_grid->setHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    m_grid->header()->resizeSection(0, 139);
    m_grid->setItemDelegate(new InspectorDelegate(this));
    m_grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    layout->addWidget(m_grid);
}

void TFormInspector::setInspected(QObject *object)
{
    // Only the current object's destroyed signal stays connected, so an object inspected earlier
    // can never clear the rows of a later one.
    if (m_object)
        disconnect(m_object, &QObject::destroyed, this, nullptr);
    m_object = object;
    if (object) {
        // An edit may replace the inspected object (an input field's type); its rows go with
        // it, after the edit that freed it has returned.
        connect(object, &QObject::destroyed, this, [this] {
            // Queued, so the clearing waits until the edit that freed the object has returned;
            // rows are cleared only if no object is inspected by the time it runs.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_object)
                        m_grid->clear();
                },
                Qt::QueuedConnection);
        });
    }
    refresh();
}

// Rebuilds from scratch: old rows are dropped first, nothing is built without both an object and a
// class set, and values are filled in only after every row exists.
void TFormInspector::refresh()
{
    m_grid->clear();
    if (!m_object || !m_classes)
        return;
    addRows(nullptr, m_object, QString());
    updateValues();
}

// Each dotted part is looked up on its own among the captions of the object's class, and a part
// without a caption is kept as it is. For example, with a caption only for Font, "Font.Size"
// becomes that caption followed by ".Size".
QString TFormInspector::captionOf(const QObject *object, const QString &path) const
{
    if (!object || !m_classes)
        return path;
    const QMap<QString, QString> captions =
        m_classes->GetCaptions(QString::fromLatin1(object->metaObject()->className()));
    QStringList parts = path.split(QLatin1Char('.'));
    for (QString &part : parts)
        part = captions.value(part, part);
    return parts.join(QLatin1Char('.'));
}

// Both the paths to show and their captions come from the inspected object's class, even for a
// nested object's rows. A nested property is therefore listed by its full dotted path, such as
// "Font.Name", but captioned by its own name only.
void TFormInspector::addRows(QTreeWidgetItem *parent, QObject *holder, const QString &prefix)
{
    const QString className = QString::fromLatin1(m_object->metaObject()->className());
    const std::set<QString> listed = m_classes->GetProperties(className);
    const QMap<QString, QString> captions = m_classes->GetCaptions(className);
    for (const QMetaProperty &p : publishedProperties(holder)) {
        const QString name = QString::fromLatin1(p.name());
        const QString path = prefix + name;
        // An object property that is not listed is skipped together with everything it holds,
        // because its children are only built under its own row.
        if (!listed.count(path))
            continue;
        auto *item = new QTreeWidgetItem;
        item->setText(0, captions.value(name, name));
        item->setData(0, PathRole, path);
        if (parent)
            parent->addChild(item);
        else
            m_grid->addTopLevelItem(item);
        if (isObjectProperty(p)) {
            QObject *inner = p.read(holder).value<QObject *>();
            // A collection is not expanded into rows: it gets a single row, which is edited in its
            // list dialog.
            if (inner && !qobject_cast<TCollection *>(inner))
                addRows(item, inner, path + QLatin1Char('.'));
        } else if (typeKindOf(p) == tkSet) {
            // Each possible member of a set becomes a child row with the set's path and its own
            // member name, provided the path plus "." plus the member is listed.
            for (const QString &member : propertyPossibleValues(m_object, path)) {
                if (!listed.count(path + QLatin1Char('.') + member))
                    continue;
                auto *sub = new QTreeWidgetItem(item);
                sub->setText(0, captions.value(member, member));
                sub->setData(0, PathRole, path);
                sub->setData(0, MemberRole, member);
            }
        }
        // Flags are set once the children exist, so a set's member rows are flagged here; a nested
        // object's rows were flagged in the recursive call.
        if (editorKind(item) != EditorKind::None)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int i = 0; i < item->childCount(); ++i)
            if (editorKind(item->child(i)) != EditorKind::None)
                item->child(i)->setFlags(item->child(i)->flags() | Qt::ItemIsEditable);
    }
}

void TFormInspector::updateValues()
{
    if (!m_object)
        return;
    // The order of checks matters: a member row shows False or True, a date row its text form, a
    // collection its class name in parentheses, and any other property that is not an object its
    // text. An object row keeps an empty value cell.
    std::function<void(QTreeWidgetItem *)> update = [&](QTreeWidgetItem *row) {
        const QString member = memberOf(row);
        if (!member.isEmpty())
            row->setText(1, kBooleans.at(setMembers(m_object, pathOf(row)).contains(member) ? 1 : 0));
        else if (editorKind(row) == EditorKind::Date)
            row->setText(1, dateTimeToStr(dateValue(row)));
        else if (const TCollection *list = collectionOf(row))
            row->setText(1, QStringLiteral("(%1)").arg(QLatin1String(list->metaObject()->className())));
        else if (propertyTypeKind(m_object, pathOf(row)) != tkClass)
            row->setText(1, propertyText(m_object, pathOf(row)));
        for (int i = 0; i < row->childCount(); ++i)
            update(row->child(i));
    };
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i)
        update(m_grid->topLevelItem(i));
}

// Walks every row in tree order and returns the first whose path and member both match; a set's
// own row has an empty member, so it is found by passing an empty member.
QTreeWidgetItem *TFormInspector::row(const QString &path, const QString &member) const
{
    QTreeWidgetItemIterator it(m_grid);
    for (; *it; ++it)
        if (pathOf(*it) == path && memberOf(*it) == member)
            return *it;
    return nullptr;
}

QString TFormInspector::valueText(const QString &path, const QString &member) const
{
    const QTreeWidgetItem *r = row(path, member);
    // No matching row gives empty text, the same as a row whose value cell is empty.
    return r ? r->text(1) : QString();
}

// Checks run from most to least particular. Member rows pick True or False and collections get
// their dialog. Unresolved, read-only, object and set properties get no editor. Then come the few
// class-and-path pairs with editors of their own, then any property with a list of possible values
// picks from it, and everything else is plain text.
TFormInspector::EditorKind TFormInspector::editorKind(const QTreeWidgetItem *row) const
{
    if (!m_object || !row)
        return EditorKind::None;
    if (!memberOf(row).isEmpty())
        return EditorKind::Pick;
    const QString path = pathOf(row);
    if (collectionOf(row))
        return EditorKind::Collection;
    const auto resolved = resolvePropertyPath(m_object, path);
    if (!resolved || !resolved->property.isWritable() || isObjectProperty(resolved->property) ||
        typeKindOf(resolved->property) == tkSet)
        return EditorKind::None;
    if (m_object->inherits("TzovSvgPanel") && path == QLatin1String("FileName"))
        return EditorKind::SvgFile;
    if (m_object->inherits("TSoundPlayer") && path == QLatin1String("SoundFileName"))
        return EditorKind::WavFile;
    if (m_object->inherits("TDateEditBox") && path == QLatin1String("Date"))
        return EditorKind::Date;
    if ((m_object->inherits("TUsers") && path == QLatin1String("UsersOpcName")) ||
        (m_object->inherits("TVeskApplication") && path == QLatin1String("ArchiveOpcName")))
        return EditorKind::OpcName;
    if (!propertyPossibleValues(m_object, path).isEmpty())
        return EditorKind::Pick;
    return EditorKind::Text;
}

QStringList TFormInspector::choices(const QTreeWidgetItem *row) const
{
    if (editorKind(row) != EditorKind::Pick)
        return {};
    if (!memberOf(row).isEmpty())
        return kBooleans;
    return propertyPossibleValues(m_object, pathOf(row));
}

// Returns false without writing when nothing would change; an Exception is shown to the user and
// also reported as false.
bool TFormInspector::setText(QTreeWidgetItem *row, const QString &text)
{
    const QString path = pathOf(row);
    const QString member = memberOf(row);
    try {
        if (!member.isEmpty()) {
            // A member row rewrites the whole set in brackets with this member added or removed;
            // for example, members A and B with C turned on write "[A,B,C]".
            QStringList members = setMembers(m_object, path);
            const bool on = text == kBooleans.at(1);
            if (members.contains(member) == on)
                return false;
            if (on)
                members.append(member);
            else
                members.removeAll(member);
            setPropertyText(m_object, path, QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']'));
            return true;
        }
        if (text == propertyText(m_object, path))
            return false;
        // The unchanged check above compares the typed text; an SVG panel's file name is only then
        // turned into the value that is actually stored.
        setPropertyText(m_object, path, editorKind(row) == EditorKind::SvgFile ? svgFileNameValue(text) : text);
        return true;
    } catch (const Exception &e) {
        ui().showMessage(MessageKind::Error, windowTitle(), e.message());
        return false;
    }
}

bool TFormInspector::applyText(QTreeWidgetItem *row, const QString &text)
{
    // A collection is edited in its list dialog only.
    if (!m_object || !row || editorKind(row) == EditorKind::None || editorKind(row) == EditorKind::Collection)
        return false;
    if (editorKind(row) == EditorKind::Date) {
        // The shown text stands for the stored value, fraction and all.
        if (text == row->text(1))
            return false;
        // A date that cannot be parsed is reported and nothing is written; a parsed one goes
        // through applyDate, which skips a value equal to the stored one.
        TDateTime value = 0;
        if (!tryStrToDateTime(text, value)) {
            ui().showMessage(MessageKind::Error, windowTitle(), QStringLiteral("'%1' - неверная дата").arg(text));
            return false;
        }
        return applyDate(row, value);
    }
    const QString path = pathOf(row);
    // Held in a QPointer before writing, because the write may replace and free the inspected
    // object; propertyEdited then receives null for a freed object.
    const QPointer<QObject> object = m_object;
    if (!setText(row, text))
        return false;
    Q_EMIT propertyEdited(object.data(), path);
    updateValues();
    return true;
}

// Resolves the row's path and reads the object property found there. Only a TCollection is
// returned, so other object properties and member rows give null.
TCollection *TFormInspector::collectionOf(const QTreeWidgetItem *row) const
{
    if (!m_object || !row || !memberOf(row).isEmpty())
        return nullptr;
    const auto resolved = resolvePropertyPath(m_object, pathOf(row));
    if (!resolved || !isObjectProperty(resolved->property))
        return nullptr;
    return qobject_cast<TCollection *>(resolved->property.read(resolved->object).value<QObject *>());
}

bool TFormInspector::runEditor(QTreeWidgetItem *row)
{
    const EditorKind kind = editorKind(row);
    if (kind == EditorKind::Collection) {
        const QString path = pathOf(row);
        const QPointer<QObject> object = m_object;
        // Modal over the editor's main window, which it stays in front of.
        TmyCollectionEditor dialog(collectionOf(row), window());
        // Returns false when the dialog is cancelled or reports no change, so nothing is emitted
        // or redrawn then.
        if (classlib::execDialog(dialog) != QDialog::Accepted || !dialog.changed())
            return false;
        Q_EMIT propertyEdited(object.data(), path);
        // The dialog changed the collection in place, without going through setPropertyText, so
        // the inspected widget is repainted here.
        if (auto *widget = qobject_cast<QWidget *>(object.data()))
            widget->update();
        updateValues();
        return true;
    }
    if (!m_object || (kind != EditorKind::SvgFile && kind != EditorKind::WavFile && kind != EditorKind::OpcName))
        return false;
    const QString path = pathOf(row);
    QString value;
    if (kind == EditorKind::OpcName) {
        // With no browse function installed, an OPC name cannot be chosen and the row stays as it
        // is.
        if (!BrowseOpcName)
            return false;
        value = BrowseOpcName();
    } else {
        const QString current = propertyText(m_object, path);
        const QFileInfo currentFile(current);
        // The current file, else the project's SVG folder for a picture, else the project's
        // folder: never the folder the program happened to be started from.
        QString start = !current.isEmpty() && currentFile.isFile() ? currentFile.absoluteFilePath() : QString();
        if (start.isEmpty() && kind == EditorKind::SvgFile && !gSvgDir().isEmpty() && QFileInfo(gSvgDir()).isDir())
            start = gSvgDir();
        if (start.isEmpty() && !gProjectDir().isEmpty() && QFileInfo(gProjectDir()).isDir())
            start = gProjectDir();
        const QString filter =
            kind == EditorKind::SvgFile ? QStringLiteral("Файлы Svg (*.svg)") : QStringLiteral("Файлы Wav (*.wav)");
        const QString chosen = ui().openFileName(QStringLiteral("Открыть"), start, filter, this);
        if (!chosen.isEmpty())
            value = QFileInfo(chosen).absoluteFilePath();
    }
    // A cancelled chooser gives an empty value; an empty value, or one equal to the current text,
    // writes nothing.
    if (value.isEmpty() || value == propertyText(m_object, path))
        return false;
    return writeValue(path, value);
}

// A thrown Exception is shown to the user and nothing is emitted; otherwise propertyEdited is sent
// with the object as it was before the write.
bool TFormInspector::writeValue(const QString &path, const QString &text)
{
    const QPointer<QObject> object = m_object;
    try {
        setPropertyText(m_object, path, text);
    } catch (const Exception &e) {
        ui().showMessage(MessageKind::Error, windowTitle(), e.message());
        return false;
    }
    Q_EMIT propertyEdited(object.data(), path);
    updateValues();
    return true;
}

double TFormInspector::dateValue(const QTreeWidgetItem *row) const
{
    // The stored value read as a double; 0.0 when there is no object or no row.
    return m_object && row ? propertyValue(m_object, pathOf(row)).toDouble() : 0.0;
}

bool TFormInspector::applyDate(QTreeWidgetItem *row, double value)
{
    // Returns false for a row that is not a date, or for a value that exactly equals the stored
    // double.
    if (!m_object || editorKind(row) != EditorKind::Date || value == dateValue(row))
        return false;
    // Shortest text that reads back to the same double, with '.' whatever the locale.
    return writeValue(pathOf(row), QString::number(value, 'g', QLocale::FloatingPointShortest));
}

namespace {
// A relative name typed for a panel means the project's files, as a stored name does once the
// window is read again: a bare name in the project's SVG folder, a path under the project's
// folder. Left as typed, a new panel would look for it beside the program.
QString inProject(const QString &text)
{
    // Empty text, an absolute stored path, or having no project folder leaves the text as typed.
    // For example, "pump.svg" resolves against the SVG folder and "img/pump.svg" against the
    // project folder.
    if (text.isEmpty() || classlib::isAbsoluteStoredPath(text) || gProjectDir().isEmpty())
        return text;
    const bool bare = !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('/'));
    return classlib::resolveStoredPath(text, bare ? gSvgDir() : gProjectDir());
}
} // namespace

// Empty text, or text with a separator, is only made project-relative. A bare name, when a default
// OPC alias exists, is placed in the SVG subfolder of the folder that the configuration-path tag
// reports.
QString TFormInspector::svgFileNameValue(const QString &text)
{
    if (text.isEmpty() || text.contains(QLatin1Char('\\')) || text.contains(QLatin1Char('/')))
        return inProject(text);
    TzovOpcNaming *naming = opcNaming();
    TzovOpcAlias *alias = naming ? naming->DefaultAlias() : nullptr;
    if (!alias)
        return inProject(text);
    // Only a connection made here is closed again.
    const bool wasConnected = alias->Connected();
    QString result = inProject(text);
    // If connecting fails, or the tag is not read with good quality, the result stays the
    // inProject form computed above.
    if (wasConnected || alias->Connect()) {
        Variant value;
        quint16 quality = 0;
        TDateTime stamp = 0;
        const opcda::HResult hr = alias->ReadFromTag(QStringLiteral("Путь_к_конфигурации"), value, quality, stamp);
        if (hr == opcda::S_OK && QualityIsGood(quality)) {
            const QString folder = varToStr(value);
            // The separator follows the reported folder: any '/' in it means '/', otherwise '\'.
            // For example, folder "/srv/cfg" and "pump.svg" give "/srv/cfg/SVG/pump.svg".
            const QString separator = folder.contains(QLatin1Char('/')) ? QStringLiteral("/") : QStringLiteral("\\");
            result = folder + separator + QStringLiteral("SVG") + separator + text;
        } else {
            qCInfo(lcEditor) << "configuration path not read; the SVG file name stays bare";
        }
    }
    if (!wasConnected)
        alias->Disconnect();
    return result;
}
