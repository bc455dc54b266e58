#pragma once
// The process-wide registry of the classes that window files may name: a factory per class
// name, its meta-object and so its ancestor names. Streaming creates objects through it;
// later subsystems and plug-ins register their own classes.

#include "classlib_export.h"
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace classlib {

class CLASSLIB_EXPORT ClassRegistry {
public:
    // Creates an object of the class; owner is the component that will own it (the window
    // being read), which the factory should pass on to the component's constructor.
    using Factory = std::function<QObject *(QObject *owner)>;

    struct Entry {
        QString className;
        const QMetaObject *metaObject = nullptr;
        Factory factory;
    };

    static ClassRegistry &instance();

    // Registers (or replaces) a class. The name is the meta-object's class name.
    void registerClass(const QMetaObject *metaObject, Factory factory);
    // The same under a name of its own, for a class that stands in for another module's.
    void registerClass(const QString &className, const QMetaObject *metaObject, Factory factory);
    // Registers a class whose constructor is Q_INVOKABLE and takes (QObject *owner) or
    // (QWidget *owner) or nothing.
    void registerClass(const QMetaObject *metaObject);
    template <typename T> void registerClass() { registerClass(&T::staticMetaObject); }
    void unregisterClass(const QString &className);

    bool isRegistered(const QString &className) const;
    const Entry *find(const QString &className) const;
    // Names in registration order.
    QStringList classNames() const;
    // The class and its ancestors, most derived first ("TPanel", "TControl").
    static QStringList ancestorNames(const QMetaObject *metaObject);

    // A new object of a registered class; throws classlib::Exception("Класс X не найден")
    // for an unknown name.
    QObject *create(const QString &className, QObject *owner) const;

private:
    QHash<QString, Entry> m_entries;
    QStringList m_order;
};

} // namespace classlib
