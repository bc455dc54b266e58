/*
 * Implements the owner bookkeeping, the kept property lines, event dispatch and the meta-object
 * helpers that the streamer builds on, plus the TComponent and TCollection classes. Ownership is
 * two-sided: each ComponentBase holds a QPointer to its owner, and the owner holds QPointers to
 * what it owns. setOwner and the destructor keep both sides in step, and a dying owner deletes
 * what it owns. Kept lines are matched by path ignoring case, and event handlers are stored among
 * them as Ident values. fireEvent resolves a handler name by walking up the owner chain.
 */
#include "Component.h"

#include <QMetaMethod>

namespace classlib {

// Every published property is written unless an override says otherwise; the writer also checks
// the Q_PROPERTY STORED flag.
bool PersistentBase::isPropertyStored(const QString &) const
{
    return true;
}

const TextFormProperty *PersistentBase::keptProperty(const QString &path) const
{
    // The first match wins, so when paths are duplicated only the earliest line is found or
    // changed.
    for (const KeptProperty &k : m_kept)
        if (k.property.name.compare(path, Qt::CaseInsensitive) == 0)
            return &k.property;
    return nullptr;
}

void PersistentBase::setKeptProperty(const QString &path, const TextFormValue &value)
{
    for (KeptProperty &k : m_kept) {
        if (k.property.name.compare(path, Qt::CaseInsensitive) == 0) {
            k.property.value = value;
            return;
        }
    }
    // A new line is anchored at kKeptAtEnd, so the writer emits it after every modelled property.
    m_kept.append({kKeptAtEnd, {path, value}});
}

bool PersistentBase::removeKeptProperty(const QString &path)
{
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        if (m_kept[i].property.name.compare(path, Qt::CaseInsensitive) == 0) {
            m_kept.removeAt(i);
            return true;
        }
    }
    return false;
}

ComponentBase::~ComponentBase()
{
    // isDestroying() already reports true while the owned components below are deleted.
    m_state |= csDestroying;
    // Owned components go with their owner, whether or not Qt parents them here.
    const QList<QPointer<QObject>> owned = m_components;
    m_components.clear();
    // An entry whose object is already gone reads as null, and deleting null does nothing.
    for (const QPointer<QObject> &c : owned)
        delete c.data();
    if (m_owner)
        if (ComponentBase *o = componentOf(m_owner.data()))
            o->m_components.removeAll(QPointer<QObject>(self()));
}

void ComponentBase::setOwner(QObject *owner)
{
    // Reassigning the same owner returns here, so the owner's list never gets a duplicate entry.
    if (m_owner == owner)
        return;
    if (m_owner)
        if (ComponentBase *o = componentOf(m_owner.data()))
            o->m_components.removeAll(QPointer<QObject>(self()));
    // An owner that is not a ComponentBase is recorded but keeps no list, so it neither frees nor
    // finds this component.
    m_owner = owner;
    if (owner)
        if (ComponentBase *o = componentOf(owner))
            o->m_components.append(QPointer<QObject>(self()));
}

QList<QObject *> ComponentBase::components() const
{
    // Entries whose object has been destroyed read as null and are left out.
    QList<QObject *> out;
    for (const QPointer<QObject> &c : m_components)
        if (c)
            out << c.data();
    return out;
}

QObject *ComponentBase::findComponent(const QString &name) const
{
    // An empty name never matches, not even a component whose objectName is empty.
    if (name.isEmpty())
        return nullptr;
    for (const QPointer<QObject> &c : m_components)
        if (c && c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c.data();
    return nullptr;
}

void ComponentBase::setComponentState(int flags, bool on)
{
    if (on)
        m_state |= flags;
    else
        m_state &= ~flags;
}

void ComponentBase::setStreamKind(TextFormObject::Kind kind)
{
    m_streamKind = kind;
    setComponentState(csInline, kind == TextFormObject::Kind::Inline);
}

void ComponentBase::loaded()
{
    m_state &= ~(csLoading | csReading);
}

QString ComponentBase::eventHandler(const QString &event) const
{
    const TextFormProperty *p = keptProperty(event);
    // Only an Ident-valued line counts as a handler; a line of any other kind yields an empty
    // name.
    return p && p->value.kind() == TextFormValue::Kind::Ident ? p->value.text() : QString();
}

void ComponentBase::setEventHandler(const QString &event, const QString &method)
{
    if (method.isEmpty())
        removeKeptProperty(event);
    else
        setKeptProperty(event, TextFormValue::ident(method));
}

bool ComponentBase::fireEvent(const QString &event)
{
    const QString method = eventHandler(event);
    if (method.isEmpty())
        return false;
    // The owner is tried first, then its owner, and so on. For a button owned by a frame that a
    // form owns, the frame's method wins over a form method of the same name.
    for (QObject *o = owner(); o; o = ownerOf(o))
        if (invokePublishedMethod(o, method, self()))
            return true;
    return false;
}

PersistentBase *persistentOf(QObject *object)
{
    // dynamic_cast is used because the mixin is a second base that qobject_cast cannot reach.
    return dynamic_cast<PersistentBase *>(object);
}

ComponentBase *componentOf(QObject *object)
{
    return dynamic_cast<ComponentBase *>(object);
}

QObject *ownerOf(const QObject *object)
{
    const ComponentBase *c = componentOf(object);
    return c ? c->owner() : nullptr;
}

bool inheritsClass(const QObject *object, const char *className)
{
    if (!object)
        return false;
    for (const QMetaObject *m = object->metaObject(); m; m = m->superClass())
        if (qstrcmp(m->className(), className) == 0)
            return true;
    return false;
}

int findPublishedMethod(const QObject *object, const QString &name)
{
    if (!object)
        return -1;
    const QMetaObject *mo = object->metaObject();
    const QByteArray wanted = name.toLatin1().toLower();
    // Scanning from the highest index down finds a derived class's method before a base class
    // method of the same name.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)
            continue;
        if (m.access() != QMetaMethod::Public)
            continue;
        if (m.name().toLower() == wanted)
            return i;
    }
    return -1;
}

bool invokePublishedMethod(QObject *object, const QString &name, QObject *sender)
{
    const int index = findPublishedMethod(object, name);
    if (index < 0)
        return false;
    const QMetaMethod m = object->metaObject()->method(index);
    if (m.parameterCount() == 0)
        return m.invoke(object, Qt::DirectConnection);
    // Any other signature, such as an int parameter or two parameters, is not called and gives
    // false.
    if (m.parameterCount() == 1 && (m.parameterMetaType(0).flags() & QMetaType::PointerToQObject))
        return m.invoke(object, Qt::DirectConnection, QGenericArgument("QObject*", &sender));
    return false;
}

int publishedPropertyOffset(const QMetaObject *metaObject)
{
    // By name: the class library's core knows no widget classes.
    for (const QMetaObject *m = metaObject; m; m = m->superClass())
        if (qstrcmp(m->className(), "QWidget") == 0)
            return m->propertyCount();
    // Without a QWidget ancestor, only QObject's own properties are skipped.
    return QObject::staticMetaObject.propertyCount();
}

std::optional<QString> declaredDefault(const QMetaObject *metaObject, const char *property)
{
    const QByteArray key = QByteArray("default:") + property;
    const int i = metaObject->indexOfClassInfo(key.constData());
    if (i < 0)
        return std::nullopt;
    const QString value = QString::fromUtf8(metaObject->classInfo(i).value());
    // An empty value counts as no default, which lets a class cancel a default declared by a base.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace classlib

TComponent::TComponent(QObject *owner) : classlib::ComponentBase(this)
{
    // A non-visual component lives with its owner on both counts.
    setParent(owner);
    // The parent lets Qt free the component; the owner records it in the owner's component list.
    setOwner(owner);
}

TCollectionItem::TCollectionItem() : classlib::PersistentBase(this) {}

TCollection::TCollection(const QMetaObject *itemClass, QObject *parent)
    : QObject(parent), classlib::PersistentBase(this), m_itemClass(itemClass)
{
}

TCollectionItem *TCollection::add()
{
    // newInstance needs a Q_INVOKABLE constructor taking no argument; otherwise it returns null
    // and the cast below fails.
    QObject *o = m_itemClass->newInstance();
    auto *item = qobject_cast<TCollectionItem *>(o);
    if (!item) {
        delete o;
        return nullptr;
    }
    // Parenting to the collection means the items are also freed along with it.
    item->setParent(this);
    m_items.append(item);
    return item;
}

void TCollection::clear()
{
    qDeleteAll(m_items);
    m_items.clear();
}

void TCollection::remove(int i)
{
    // An out-of-range index is ignored.
    if (i >= 0 && i < m_items.size())
        delete m_items.takeAt(i);
}
