/*
 * Keeps a process-wide map from class name to factory and meta-object, plus the names'
 * registration order. create looks a name up and calls its factory, and it throws when the name is
 * unknown or the factory returns null. Registering a name again replaces its entry but keeps its
 * first place in the order.
 */
#include "ClassRegistry.h"

#include "Exception.h"

#include <QObject>
#include <QWidget>

namespace classlib {

ClassRegistry &ClassRegistry::instance()
{
    // A function-local static, built on first use; the language makes that first construction
    // thread-safe.
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::registerClass(const QMetaObject *metaObject, Factory factory)
{
    registerClass(QString::fromLatin1(metaObject->className()), metaObject, std::move(factory));
}

void ClassRegistry::registerClass(const QString &name, const QMetaObject *metaObject, Factory factory)
{
    // The name is appended to the order only when it is new, so re-registering keeps its original
    // position.
    if (!m_entries.contains(name))
        m_order << name;
    m_entries.insert(name, Entry{name, metaObject, std::move(factory)});
}

void ClassRegistry::registerClass(const QMetaObject *metaObject)
{
    // Each Q_INVOKABLE constructor shape is tried in turn, and newInstance gives null when no
    // constructor matches. For the QWidget shape, an owner that is not a widget is passed as null.
    registerClass(metaObject, [metaObject](QObject *owner) -> QObject * {
        // The constructors of the layer take their owner; widgets take a QWidget owner.
        QObject *o = metaObject->newInstance(Q_ARG(QObject *, owner));
        if (!o)
            o = metaObject->newInstance(Q_ARG(QWidget *, qobject_cast<QWidget *>(owner)));
        if (!o)
            o = metaObject->newInstance();
        return o;
    });
}

void ClassRegistry::unregisterClass(const QString &className)
{
    m_entries.remove(className);
    // The order list is pruned along with the map, so classNames never lists a removed name.
    m_order.removeAll(className);
}

bool ClassRegistry::isRegistered(const QString &className) const
{
    return m_entries.contains(className);
}

const ClassRegistry::Entry *ClassRegistry::find(const QString &className) const
{
    auto it = m_entries.constFind(className);
    // The pointer points into the hash, so it is valid only until the next registration or
    // removal.
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

QStringList ClassRegistry::classNames() const
{
    return m_order;
}

QStringList ClassRegistry::ancestorNames(const QMetaObject *metaObject)
{
    QStringList names;
    // For example, TPanel's meta-object gives its own name, then each superclass name until
    // QObject, whose superClass is null.
    for (const QMetaObject *m = metaObject; m; m = m->superClass())
        names << QString::fromLatin1(m->className());
    return names;
}

QObject *ClassRegistry::create(const QString &className, QObject *owner) const
{
    const Entry *e = find(className);
    if (!e)
        throw Exception(QStringLiteral("Класс %1 не найден").arg(className));
    QObject *o = e->factory(owner);
    if (!o)
        throw Exception(QStringLiteral("Не удалось создать объект класса %1").arg(className));
    return o;
}

} // namespace classlib
