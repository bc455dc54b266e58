/*
 * Converts between a parsed window-file tree and live objects, in both directions. Reading creates
 * or reuses objects, applies each property line by its dotted path, and defers object references
 * until the whole tree exists. Lines no class models are kept and anchored to the modelled line
 * before them. If anything throws, every object the reader created is deleted and loading flags
 * are cleared; on success, each object read gets loaded(). Writing walks widget children and owned
 * non-widget components, skips values equal to their defaults, and puts kept lines back at their
 * anchors.
 */
#include "ComponentStream.h"

#include "ClassRegistry.h"
#include "Component.h"
#include "Controls.h"
#include "Exception.h"
#include "Log.h"
#include "PropertyPath.h"

#include <QPointer>
#include <QWidget>

namespace classlib {

namespace {

// Error messages name the object by its name, or by its class name when it has none.
QString objectLabel(const QObject *o)
{
    const QString name = o->objectName();
    return name.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : name;
}

// ---------------------------------------------------------------------------------------
// Reading

class Reader {
public:
    QObject *read(const TextFormObject &tree, QObject *instance, QObject *owner)
    {
        QObject *root = instance;
        try {
            // Without an instance, the root is created by class name; it is recorded so a failure
            // deletes it.
            if (!root) {
                root = ClassRegistry::instance().create(tree.className, owner);
                m_created << root;
            }
            m_root = root;
            readObject(tree, root, root);
            // References are resolved only after every object exists, so a line can name a
            // component that appears later in the file.
            fixReferences();
        } catch (...) {
            // Deletion runs newest first, so children go before their parents. Any object already
            // freed by an earlier delete reads as null through its QPointer and is skipped.
            for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
                delete it->data();
            // Objects that were read but not created here, such as the caller's instance or reused
            // inherited components, survive the failure, so their flags are cleared.
            for (const QPointer<QObject> &o : m_read)
                if (ComponentBase *c = componentOf(o.data()))
                    c->setComponentState(csLoading | csReading, false);
            throw;
        }
        // loaded() runs in read order, parents before children, and skips objects destroyed in the
        // meantime.
        for (const QPointer<QObject> &o : m_read)
            if (o)
                if (ComponentBase *c = componentOf(o.data()))
                    c->loaded();
        return root;
    }

private:
    // An empty target means nil. The anchor and path let an unresolved reference go back into the
    // kept lines, and owner is the first scope searched for the name.
    struct Reference {
        QPointer<QObject> object;
        QMetaProperty property;
        QString target;
        QString anchor;
        QString path;
        QPointer<QObject> owner;
    };

    void readObject(const TextFormObject &node, QObject *object, QObject *owner)
    {
        ComponentBase *c = componentOf(object);
        if (c) {
            // The flags are set before any property is applied, so setters can check isLoading().
            c->setComponentState(csLoading | csReading, true);
            c->setStreamKind(node.kind);
            c->setChildPos(node.childPos);
        }
        m_read << object;
        if (!node.name.isEmpty())
            object->setObjectName(node.name);
        // The context is set here, and this object's properties and decode run before any child
        // changes it.
        m_context = objectLabel(object);
        readProperties(object, node.properties, owner);
        decode(object);

        // Components inside an inline frame belong to the frame.
        QObject *childOwner = (c && object != m_root && node.kind == TextFormObject::Kind::Inline) ? object : owner;
        for (const TextFormObject &childNode : node.children) {
            QObject *child = nullptr;
            // An inherited node reuses the owner's existing component of that name; when none
            // exists, one is created as for a plain object.
            if (childNode.kind == TextFormObject::Kind::Inherited)
                if (ComponentBase *o = componentOf(childOwner))
                    child = o->findComponent(childNode.name);
            if (!child) {
                child = ClassRegistry::instance().create(childNode.className, childOwner);
                m_created << child;
                // The owner is set only when the created object has no owner yet.
                if (ComponentBase *cc = componentOf(child); cc && !cc->owner())
                    cc->setOwner(childOwner);
            }
            if (auto *control = qobject_cast<TControl *>(child))
                if (auto *parent = qobject_cast<QWidget *>(object))
                    control->setParentControl(parent);
            readObject(childNode, child, childOwner);
        }
    }

    void readProperties(QObject *object, const QList<TextFormProperty> &props, QObject *owner)
    {
        PersistentBase *persistent = persistentOf(object);
        QList<KeptProperty> kept;
        QString anchor;
        // For example, with lines A (modelled), X, B (modelled), Y, X gets anchor "A". Y starts
        // with anchor "B" but comes after the last modelled line, so it ends up at kKeptAtEnd.
        qsizetype lastModelled = -1;
        QList<qsizetype> keptPositions;
        for (qsizetype i = 0; i < props.size(); ++i) {
            if (apply(object, props[i], anchor, owner)) {
                anchor = props[i].name;
                lastModelled = i;
            } else {
                kept.append({anchor, props[i]});
                keptPositions << i;
            }
        }
        // Lines after the last modelled one (events, DefineProperties) stay at the end.
        for (qsizetype k = 0; k < kept.size(); ++k)
            if (keptPositions[k] > lastModelled)
                kept[k].anchor = kKeptAtEnd;
        // An object without the mixin cannot keep lines, so those lines are dropped.
        if (persistent)
            persistent->setKeptProperties(kept);
    }

    // Sets a property line on the object; false when no class models it.
    bool apply(QObject *object, const TextFormProperty &prop, const QString &anchor, QObject *owner)
    {
        // In "Font.Color", every part but the last must be a published object property holding a
        // sub-object that is not a component. Otherwise the line is not modelled and gets kept.
        const QStringList parts = prop.name.split(QLatin1Char('.'));
        QObject *target = object;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const auto p = findPublishedProperty(target, parts[i]);
            if (!p || !isObjectProperty(*p))
                return false;
            QObject *sub = p->read(target).value<QObject *>();
            if (!sub || componentOf(sub))
                return false;
            target = sub;
        }
        const auto p = findPublishedProperty(target, parts.last());
        if (!p)
            return false;
        const TextFormValue &v = prop.value;
        if (isObjectProperty(*p)) {
            QObject *value = p->read(target).value<QObject *>();
            if (auto *collection = qobject_cast<TCollection *>(value)) {
                // A collection property given a non-collection value is an error rather than a
                // kept line.
                if (v.kind() != TextFormValue::Kind::Collection)
                    fail(prop.name, QStringLiteral("Недопустимое значение свойства"));
                readCollection(collection, v, owner);
                return true;
            }
            // Ident and nil values are queued as references and written in fixReferences;
            // read-only properties are kept instead.
            if (v.kind() == TextFormValue::Kind::Ident || v.kind() == TextFormValue::Kind::Nil) {
                if (!p->isWritable())
                    return false;
                m_references.append({target, *p, v.kind() == TextFormValue::Kind::Nil ? QString() : v.text(), anchor,
                                     prop.name, owner});
                return true;
            }
            return false;
        }
        if (!p->isWritable())
            return false;
        try {
            const QVariant value = propertyValueFromTextForm(*p, v);
            // A value that converts but is refused by the property's writer is a read error.
            if (!p->write(target, value))
                fail(prop.name, QStringLiteral("Недопустимое значение свойства"));
        } catch (const PropertyRefused &e) {
            fail(prop.name, e.message());
        } catch (const Exception &e) {
            // An error that already carries the read-error prefix is rethrown as is, so its
            // location is not wrapped twice.
            if (e.message().startsWith(QStringLiteral("Ошибка чтения свойства ")))
                throw;
            fail(prop.name, QStringLiteral("Недопустимое значение свойства"));
        }
        return true;
    }

    // Pictures are decoded once their object is read, the whole file's within one budget.
    void decode(QObject *object)
    {
        PersistentBase *persistent = persistentOf(object);
        if (!persistent)
            return;
        try {
            const PersistentBase::DecodeCost cost = persistent->decodeCost();
            // The test is written as a subtraction, so adding a huge cost cannot overflow the
            // running total.
            if (cost.bytes > kMaxDecodedBytesPerFile - m_decodedBytes)
                fail(cost.property,
                     QStringLiteral("рисункам окна нужно больше %1 МБ памяти").arg(kMaxDecodedBytesPerFile >> 20));
            m_decodedBytes += cost.bytes;
            persistent->decode();
        } catch (const PropertyRefused &e) {
            fail(e.property(), e.message());
        }
    }

    void readCollection(TCollection *collection, const TextFormValue &v, QObject *owner)
    {
        // The collection's existing items are dropped, and the file's items replace them.
        collection->clear();
        for (const TextFormCollectionItem &item : v.collectionItems()) {
            TCollectionItem *o = collection->add();
            // A failure here names only the object, because the property is empty.
            if (!o)
                fail(QString(), QStringLiteral("Не удалось создать элемент коллекции"));
            readProperties(o, item.properties, owner);
        }
    }

    [[noreturn]] void fail(const QString &property, const QString &what) const
    {
        // The location reads, for example, "Button1.Font.Color".
        const QString where = property.isEmpty() ? m_context : m_context + QLatin1Char('.') + property;
        throw Exception(QStringLiteral("Ошибка чтения свойства %1: %2").arg(where, what));
    }

    QObject *findByName(QObject *scope, const QString &name) const
    {
        if (!scope)
            return nullptr;
        if (scope->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return scope;
        const ComponentBase *c = componentOf(scope);
        if (!c)
            return nullptr;
        // Direct owned components are searched first, then each inline frame's components, depth
        // first.
        if (QObject *found = c->findComponent(name))
            return found;
        // Components of inline frames are found through their frame.
        for (QObject *o : c->components())
            if (const ComponentBase *oc = componentOf(o); oc && (oc->componentState() & csInline))
                if (QObject *found = findByName(o, name))
                    return found;
        return nullptr;
    }

    void fixReferences()
    {
        for (const Reference &r : m_references) {
            if (!r.object)
                continue;
            QObject *target = nullptr;
            // An empty target is nil and resolves to a null value.
            bool resolved = r.target.isEmpty();
            if (!resolved) {
                const int dot = int(r.target.indexOf(QLatin1Char('.')));
                // A qualified name such as "Form1.Button1" resolves only when its qualifier
                // matches the root's name.
                if (dot > 0) {
                    if (r.target.left(dot).compare(m_root->objectName(), Qt::CaseInsensitive) == 0)
                        target = findByName(m_root, r.target.mid(dot + 1));
                } else {
                    // A plain name is looked up from the reference's owner first, then from the
                    // root.
                    target = findByName(r.owner ? r.owner.data() : m_root.data(), r.target);
                    if (!target)
                        target = findByName(m_root, r.target);
                }
                const QMetaObject *wanted = r.property.metaType().metaObject();
                // The found object must inherit the property's class; when the property type has
                // no meta-object, any found object is accepted.
                resolved = target && (!wanted || target->metaObject()->inherits(wanted));
            }
            if (resolved) {
                QObject *value = target;
                r.property.write(r.object, QVariant(r.property.metaType(), &value));
                continue;
            }
            // A reference to something outside this tree is kept as it was read.
            QObject *holder = r.object;
            QString path = r.path;
            for (QObject *o = r.object; o && !componentOf(o); o = o->parent())
                holder = o->parent();
            if (PersistentBase *p = persistentOf(holder)) {
                QList<KeptProperty> kept = p->keptProperties();
                kept.append({r.anchor, {path, TextFormValue::ident(r.target)}});
                p->setKeptProperties(kept);
            }
        }
    }

    QPointer<QObject> m_root;
    // m_created drives cleanup on failure, and m_read drives the loaded() pass and the clearing of
    // flags.
    QList<QPointer<QObject>> m_created;
    QList<QPointer<QObject>> m_read;
    QList<Reference> m_references;
    QString m_context;
    qint64 m_decodedBytes = 0;
};

// ---------------------------------------------------------------------------------------
// Writing

bool isDefaultValue(const QObject *object, const QMetaProperty &p, const QVariant &value)
{
    // The declared default is parsed and converted like a file value, and both values are compared
    // in text form. A number and the ident for that colour therefore compare equal.
    if (const auto d = declaredDefault(object->metaObject(), p.name())) {
        try {
            const QVariant dv = propertyValueFromTextForm(p, parseTextFormValue(*d));
            return propertyValueToTextForm(p, value) == propertyValueToTextForm(p, dv);
        } catch (const Exception &e) {
            // A declared default that does not read is the class's bug; the value is written.
            logMessage(
                Severity::Error, QStringLiteral("check"),
                QStringLiteral("The declared default of %1.%2 does not read: %3")
                    .arg(QLatin1String(object->metaObject()->className()), QLatin1String(p.name()), e.message()));
            return false;
        }
    }
    // Enumerations without a declared default are always written.
    if (p.isEnumType())
        return false;
    // For example, an empty QString property with no declared default is omitted, while an int
    // equal to 0 is written.
    switch (p.metaType().id()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() == 0.0;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() == 0;
    case QMetaType::QStringList:
        return value.toStringList().isEmpty();
    case QMetaType::QByteArray:
        return value.toByteArray().isEmpty();
    default:
        return false; // ordinals without a declared default are always written
    }
}

class Writer {
public:
    explicit Writer(QObject *root) : m_root(root) {}

    TextFormObject writeObject(QObject *object)
    {
        TextFormObject node;
        const ComponentBase *c = componentOf(object);
        if (c) {
            node.kind = c->streamKind();
            node.childPos = c->childPos();
        }
        node.name = object->objectName();
        node.className = QString::fromLatin1(object->metaObject()->className());
        node.properties = writeProperties(object);

        if (auto *widget = qobject_cast<QWidget *>(object)) {
            // Widget children are written in Qt's child order, and only those that isStreamed
            // accepts.
            for (QObject *child : widget->children())
                if (qobject_cast<QWidget *>(child) && isStreamed(child))
                    node.children << writeObject(child);
        }
        // Owned components that are not widgets are written only under the root or an inline
        // frame. Widgets are skipped here because they already come through the children.
        if (c && (object == m_root || (c->componentState() & csInline))) {
            for (QObject *owned : c->components())
                if (!qobject_cast<QWidget *>(owned) && isStreamed(owned))
                    node.children << writeObject(owned);
        }
        return node;
    }

private:
    bool isStreamed(QObject *o) const
    {
        const ComponentBase *c = componentOf(o);
        // Only components owned by the root or by an inline frame are written, so a widget owned
        // by another form is left out.
        if (!c || !c->owner())
            return false;
        if (c->owner() == m_root)
            return true;
        const ComponentBase *owner = componentOf(c->owner());
        return owner && (owner->componentState() & csInline);
    }

    struct Line {
        QString path;
        TextFormValue value;
    };

    // Every modelled path in declaration order, with the values to write among them.
    void collect(QObject *object, const QString &prefix, bool stored, QStringList &order, QList<Line> &lines)
    {
        const PersistentBase *persistent = persistentOf(object);
        for (const QMetaProperty &p : publishedProperties(object)) {
            const QString name = QString::fromLatin1(p.name());
            const QString path = prefix + name;
            // Every path is added to the order even when nothing is written for it, so kept lines
            // anchored on it still find their place.
            order << path;
            // Not being stored carries down a dotted path: the sub-object properties of an
            // unstored property are not written either.
            const bool isStored = stored && p.isStored() && (!persistent || persistent->isPropertyStored(name));
            if (isObjectProperty(p)) {
                QObject *value = p.read(object).value<QObject *>();
                if (auto *collection = qobject_cast<TCollection *>(value)) {
                    // An empty collection writes no line.
                    if (isStored && collection->count() > 0)
                        lines.append({path, collectionValue(collection)});
                } else if (value && componentOf(value)) {
                    if (isStored)
                        lines.append({path, TextFormValue::ident(referenceName(value))});
                } else if (value) {
                    // A sub-object's properties are written with its path as a prefix, such as
                    // "Font.Color".
                    collect(value, path + QLatin1Char('.'), isStored, order, lines);
                }
                continue;
            }
            if (!isStored)
                continue;
            const QVariant value = p.read(object);
            if (isDefaultValue(object, p, value))
                continue;
            lines.append({path, propertyValueToTextForm(p, value)});
        }
    }

    QString referenceName(QObject *target) const
    {
        // A component of another tree is named with its root: "Form2.Popup".
        QObject *root = target;
        // The loop climbs the owners while each owner is itself a component, which finds the top
        // of the target's tree.
        while (ownerOf(root) && componentOf(ownerOf(root)))
            root = ownerOf(root);
        // A target in this tree, an unowned target or the root itself is named bare; any other
        // target is qualified by its root's name.
        if (root == m_root || root == target || target == m_root)
            return target->objectName();
        return root->objectName() + QLatin1Char('.') + target->objectName();
    }

    TextFormValue collectionValue(TCollection *collection)
    {
        QList<TextFormCollectionItem> items;
        for (int i = 0; i < collection->count(); ++i) {
            TextFormCollectionItem item;
            item.properties = writeProperties(collection->item(i));
            items << item;
        }
        return TextFormValue::collection(items);
    }

    QList<TextFormProperty> writeProperties(QObject *object)
    {
        QStringList order;
        QList<Line> lines;
        collect(object, QString(), true, order, lines);
        const PersistentBase *persistent = persistentOf(object);
        const QList<KeptProperty> kept = persistent ? persistent->keptProperties() : QList<KeptProperty>();

        QList<TextFormProperty> out;
        QList<bool> keptDone(kept.size(), false);
        auto emitKept = [&](const QString &anchor) {
            for (qsizetype k = 0; k < kept.size(); ++k)
                if (!keptDone[k] && kept[k].anchor.compare(anchor, Qt::CaseInsensitive) == 0) {
                    out.append(kept[k].property);
                    keptDone[k] = true;
                }
        };
        // Kept lines that came first in the file are emitted before every modelled line.
        emitKept(QString());
        qsizetype next = 0;
        for (const QString &path : order) {
            // Lines and order come from the same collect pass in the same order, so one cursor
            // matches them.
            if (next < lines.size() && lines[next].path == path) {
                out.append({path, lines[next].value});
                ++next;
            }
            emitKept(path);
        }
        // Lines whose anchor matched no path, such as kKeptAtEnd or a property the class no longer
        // has, come last.
        for (qsizetype k = 0; k < kept.size(); ++k)
            if (!keptDone[k])
                out.append(kept[k].property);
        return out;
    }

    QObject *m_root;
};

} // namespace

QObject *readComponent(const TextFormObject &tree, QObject *instance, QObject *owner)
{
    // A fresh Reader per call keeps created-object lists, references and the decode budget from
    // carrying over between files.
    registerControlIdents();
    Reader reader;
    return reader.read(tree, instance, owner);
}

QObject *readComponentText(const QByteArray &bytes, QObject *instance, QObject *owner)
{
    // A parse error is thrown before any object is created.
    return readComponent(parseTextForm(bytes), instance, owner);
}

QObject *readComponentText(const QString &text, QObject *instance, QObject *owner)
{
    return readComponent(parseTextForm(text), instance, owner);
}

TextFormObject writeComponent(QObject *root)
{
    registerControlIdents();
    Writer writer(root);
    return writer.writeObject(root);
}

QByteArray writeComponentText(QObject *root)
{
    return writeTextForm(writeComponent(root));
}

} // namespace classlib
