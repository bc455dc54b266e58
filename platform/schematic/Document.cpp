/*
 * Holds an in-memory schematic: a Document owns Pages, a Page owns top-level Objects, and each
 * Object owns nested element Objects and a Params list of named values, where a group param holds
 * its own Params. Changes flow upward: a value change goes from Param to Object to Document, which
 * drops only the view indexes keyed by that parameter, while any change of structure clears them
 * all; both emit changed(). Lookups such as hit tests, view indexes, parameter searches and
 * run-time ids walk the object tree depth-first. Loading parses into a scratch document and then
 * takes over its pages.
 */
#include "platform/schematic/Document.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/schematic/Shapes.h"
#include "platform/schematic/XsdeFormat.h"

#include <QFile>

#include <atomic>

namespace schematic {

namespace {

// Run-time ids are unique in the process, so an id taken from one document can never
// name an object of a document opened later.
int nextRtid()
{
    // The counter is atomic, so objects created on different threads still get distinct ids. The
    // first id is 1, so 0 never names an object.
    static std::atomic<int> counter{0};
    return ++counter;
}

} // namespace

// ---- Param ----

Param::Param(Params *owner, const QString &name, ParamKind kind, int flags)
    : m_owner(owner), m_name(name), m_kind(kind), m_flags(flags)
{
    // A group gets its own Params bound to the same Object, so changes to its members report to
    // that object; a group carries no value of its own.
    if (kind == ParamKind::Group) {
        m_members = std::make_unique<Params>(owner->object());
        m_values.clear();
    }
}

Param::~Param() = default;

ParamInfo Param::info() const
{
    ParamInfo info;
    info.name = m_name;
    info.flags = m_flags;
    info.kind = m_kind;
    info.description = m_description;
    info.valueList = m_valueList;
    // A non-array parameter reports a length of 1.
    info.arrayLength = isArray() ? arrayLength() : 1;
    return info;
}

QString Param::value() const
{
    // Array elements are joined with ';', so {"1","2"} gives "1;2", and an empty array gives "".
    return m_values.join(QLatin1Char(';'));
}

bool Param::setValue(const QString &value)
{
    if (isGroup())
        return false;
    // Only arrays split on ';': "a;b" becomes two elements for an array, but stays one value for a
    // scalar.
    QStringList values = isArray() ? value.split(QLatin1Char(';')) : QStringList{value};
    // Splitting "" yields one empty element. For an array that is already empty this is undone, so
    // the array stays empty instead of growing to one element; for a non-empty array, "" leaves a
    // single empty element.
    if (isArray() && value.isEmpty() && m_values.isEmpty())
        values.clear();
    // An unchanged value returns false without notifying, so the view indexes survive writes that
    // change nothing.
    if (values == m_values)
        return false;
    m_values = values;
    notifyChanged();
    return true;
}

QString Param::elementValue(int k) const
{
    // The index k is 1-based; an index out of range gives an empty string.
    return k >= 1 && k <= m_values.size() ? m_values.at(k - 1) : QString();
}

bool Param::setElementValue(int k, const QString &value)
{
    // The array never grows here. An index out of range, or an equal value, returns false without
    // notifying.
    if (k < 1 || k > m_values.size() || m_values.at(k - 1) == value)
        return false;
    m_values[k - 1] = value;
    notifyChanged();
    return true;
}

QString Param::label(int k) const
{
    return k >= 1 && k <= m_labels.size() ? m_labels.at(k - 1) : QString();
}

void Param::setLabel(int k, const QString &label)
{
    if (k < 1)
        return;
    // Labels are padded with empty strings up to k. Label changes send no notification.
    while (m_labels.size() < k)
        m_labels.append(QString());
    m_labels[k - 1] = label;
}

void Param::resizeArray(int n)
{
    if (isGroup())
        return;
    // Resizing makes any non-group parameter an array.
    m_flags |= ParamFlag::Array;
    // A negative n is treated as 0. Values are padded with empty strings or truncated, while
    // labels are only truncated. The change is notified even when the size stays the same.
    n = std::max(0, n);
    while (m_values.size() > n)
        m_values.removeLast();
    while (m_values.size() < n)
        m_values.append(QString());
    while (m_labels.size() > n)
        m_labels.removeLast();
    notifyChanged();
}

void Param::notifyChanged()
{
    // A Params list without an object drops the notification.
    if (Object *o = m_owner->object())
        o->paramChanged(m_name);
}

// ---- Params ----

Params::Params(Object *object) : m_object(object) {}
Params::~Params() = default;

Param *Params::item(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
}

Param *Params::item(const QString &name) const
{
    // This is a linear search for the first match; add() keeps names unique.
    for (const auto &p : m_items)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

Params *Params::group(const QString &name) const
{
    Param *p = item(name);
    // Returns the named parameter's members(), or null when no parameter has that name.
    return p ? p->members() : nullptr;
}

Param *Params::add(const QString &name, ParamKind kind, int flags)
{
    // A duplicate name throws and leaves the list unchanged.
    if (item(name))
        throw classlib::Exception(QStringLiteral("Параметр «%1» уже есть у объекта схемы").arg(name));
    m_items.push_back(std::make_unique<Param>(this, name, kind, flags));
    if (m_object)
        m_object->structureChanged();
    return m_items.back().get();
}

Param *Params::add(const QString &name, const QString &value)
{
    // The parameter is created with the declaration's default kind and flags, then given the
    // value; setValue's result is ignored.
    Param *p = add(name);
    p->setValue(value);
    return p;
}

// ---- Objects ----

Object *Objects::item(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
}

QList<Object *> Objects::toList() const
{
    // Only direct children are listed, not their elements.
    QList<Object *> list;
    list.reserve(count());
    for (const auto &o : m_items)
        list.append(o.get());
    return list;
}

// ---- Object ----

Object::Object(Page *page, Object *parent, const QString &shape)
    : m_rtid(nextRtid()), m_page(page), m_parent(parent), m_shape(shape), m_params(std::make_unique<Params>(this))
{
}

Object::~Object() = default;

Document *Object::document() const
{
    // An object without a page belongs to no document, so its notifications stop at the object.
    return m_page ? m_page->document() : nullptr;
}

void Object::setShape(const QString &shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    structureChanged();
}

Object *Object::addElement(const QString &shape)
{
    // The element shares its parent's page, so it reaches the same document.
    m_elements.m_items.push_back(std::unique_ptr<Object>(new Object(m_page, this, shape)));
    structureChanged();
    return m_elements.m_items.back().get();
}

QString Object::paramValue(const QString &name, bool *found) const
{
    const Param *p = m_params->item(name);
    // found tells a missing parameter apart from one whose value is empty.
    if (found)
        *found = p != nullptr;
    return p ? p->value() : QString();
}

bool Object::setParamValue(const QString &name, const QString &value)
{
    Param *p = m_params->item(name);
    // Returns true for any existing non-group parameter, even if the value was already equal.
    if (!p || p->isGroup())
        return false;
    p->setValue(value);
    return true;
}

bool Object::isVisible() const
{
    // An object is hidden only when the visibility value equals names::notVisible exactly; a
    // missing parameter reads as empty and leaves the object visible.
    return paramValue(names::visibility) != names::notVisible;
}

void Object::paramChanged(const QString &name)
{
    if (Document *d = document())
        d->paramChanged(this, name);
}

void Object::structureChanged()
{
    if (Document *d = document())
        d->structureChanged();
}

// ---- Page ----

void Page::setSize(double width, double height)
{
    m_width = width;
    m_height = height;
    // The change is notified even when the values are unchanged.
    if (m_document)
        m_document->structureChanged();
}

void Page::setBackground(const QString &colour)
{
    m_background = colour;
    if (m_document)
        m_document->structureChanged();
}

Object *Page::addObject(const QString &shape)
{
    // Top-level objects have no parent.
    m_objects.m_items.push_back(std::unique_ptr<Object>(new Object(this, nullptr, shape)));
    if (m_document)
        m_document->structureChanged();
    return m_objects.m_items.back().get();
}

namespace {

// Topmost first is the reverse of drawing order: later siblings first, and within one
// object its elements (drawn over it) before the object itself.
void collectHits(const Objects &objects, const QPointF &point, QList<Object *> &hits)
{
    // For page objects A and B, where B holds element E, the order is E, B, A. A hidden object is
    // skipped along with all its elements.
    for (int i = objects.count() - 1; i >= 0; --i) {
        Object *o = objects.item(i);
        if (!o->isVisible())
            continue;
        collectHits(o->elements(), point, hits);
        if (hitTest(geometryOf(*o), point))
            hits.append(o);
    }
}

void collectAll(const Objects &objects, QList<Object *> &out)
{
    // This is pre-order in drawing order: each object comes first, then its elements, hidden ones
    // included.
    for (int i = 0; i < objects.count(); ++i) {
        Object *o = objects.item(i);
        out.append(o);
        collectAll(o->elements(), out);
    }
}

} // namespace

QList<Object *> Page::objectsAt(const QPointF &point) const
{
    QList<Object *> hits;
    collectHits(m_objects, point, hits);
    return hits;
}

Object *Page::objectAt(const QPointF &point) const
{
    const QList<Object *> hits = objectsAt(point);
    // Returns the topmost hit, or null when nothing is under the point.
    return hits.isEmpty() ? nullptr : hits.first();
}

// ---- Pages ----

Page *Pages::item(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
}

// ---- Document ----

Document::Document(QObject *parent) : QObject(parent) {}
Document::~Document() = default;

Page *Document::addPage(const QString &name)
{
    // Page(this) links the page to this document before the change is announced.
    m_pages.m_items.push_back(std::unique_ptr<Page>(new Page(this)));
    m_pages.m_items.back()->m_name = name;
    structureChanged();
    return m_pages.m_items.back().get();
}

void Document::clear()
{
    m_pages.m_items.clear();
    m_fileName.clear();
    structureChanged();
}

void Document::takeContents(Document &other)
{
    // Objects reach their document through their page, so re-pointing each page is enough to move
    // every object. The other document is cleared explicitly, leaving it with no pages.
    m_pages.m_items = std::move(other.m_pages.m_items);
    other.m_pages.m_items.clear();
    for (const auto &page : m_pages.m_items)
        page->m_document = this;
    // The highlight is dropped because the old pages are gone.
    m_highlighted.clear();
    structureChanged();
}

void Document::loadFromData(const QByteArray &data, const QString &sourceName)
{
    // Read into a scratch document first, so a broken file leaves this one as it was.
    Document scratch;
    // readXsde may throw; this document is then left untouched, and its file name is set only by
    // load().
    readXsde(data, scratch, sourceName);
    takeContents(scratch);
}

QByteArray Document::saveToData() const
{
    return writeXsde(*this);
}

void Document::load(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (!classlib::readProjectFile(path, &bytes, &why))
        throw classlib::Exception(
            QStringLiteral("Файл схемы «%1» не открыт: %2").arg(path, why.section(QStringLiteral(": "), -1)));
    loadFromData(bytes, path);
    m_fileName = path;
}

void Document::save(const QString &path)
{
    const QByteArray data = saveToData();
    QString why;
    if (!classlib::writeProjectFile(path, data, &why))
        throw classlib::Exception(
            QStringLiteral("Файл схемы «%1» не записан: %2").arg(path, why.section(QStringLiteral(": "), -1)));
    // The file name changes only after a successful write.
    m_fileName = path;
}

QList<Object *> Document::allObjects() const
{
    QList<Object *> out;
    for (const auto &page : m_pages.m_items)
        collectAll(page->objects(), out);
    return out;
}

const Document::ViewIndex &Document::viewIndex(const QString &indexName) const
{
    // A built index is cached under its name until paramChanged or structureChanged removes it;
    // the returned reference is valid only until then.
    auto it = m_indexes.find(indexName);
    if (it != m_indexes.end())
        return *it;
    ViewIndex index;
    // "Tag+Unit" keys each object by its two values joined with '+', such as "P1+bar". Objects
    // whose values are all empty are left out, and for a repeated key the first object in
    // allObjects order wins.
    index.names = indexName.split(QLatin1Char('+'));
    for (Object *o : allObjects()) {
        QStringList parts;
        bool anyValue = false;
        for (const QString &name : index.names) {
            parts.append(o->paramValue(name));
            anyValue = anyValue || !parts.last().isEmpty();
        }
        if (!anyValue)
            continue;
        const QString key = parts.join(QLatin1Char('+'));
        if (!index.objects.contains(key))
            index.objects.insert(key, o);
    }
    return *m_indexes.insert(indexName, index);
}

Object *Document::findViewIndex(const QString &indexName, const QString &key) const
{
    // An empty index name returns null without building an index; a key that is not present also
    // gives null.
    if (indexName.isEmpty())
        return nullptr;
    return viewIndex(indexName).objects.value(key).data();
}

QList<Object *> Document::findObjectsByParam(const QString &name, const QString &value) const
{
    QList<Object *> found;
    for (Object *o : allObjects()) {
        bool has = false;
        const QString v = o->paramValue(name, &has);
        // Checking has means that an empty value matches only objects that actually have the
        // parameter.
        if (has && v == value)
            found.append(o);
    }
    return found;
}

Object *Document::objectByRtid(int rtid) const
{
    // This is a linear walk, so an id from another document finds nothing here.
    for (Object *o : allObjects())
        if (o->rtid() == rtid)
            return o;
    return nullptr;
}

void Document::docHighLight(Object *object, int colour, int mode)
{
    Q_UNUSED(mode)
    m_highlighted = object && object->document() == this ? object : nullptr;
    m_highlightColour = colour;
    Q_EMIT changed();
}

void Document::paramChanged(Object *object, const QString &name)
{
    Q_UNUSED(object)
    // Only the indexes keyed by this parameter are stale.
    for (auto it = m_indexes.begin(); it != m_indexes.end();) {
        // A change to "Unit" drops an index named "Tag+Unit" but keeps one named "Name".
        if (it->names.contains(name))
            it = m_indexes.erase(it);
        else
            ++it;
    }
    Q_EMIT changed();
}

void Document::structureChanged()
{
    // Added or removed objects and params, or a changed shape, can affect any index, so every
    // index is cleared.
    m_indexes.clear();
    Q_EMIT changed();
}

} // namespace schematic
