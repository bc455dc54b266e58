#pragma once
// The component layer over QObject/QWidget: an Owner kept beside Qt's parent, Name =
// objectName, Tag, the loading state and a Loaded() pass, and the property lines of a window
// file that no class models, kept to be written back in their place.
//
// Published properties are the Q_PROPERTYs a class declares (Qt's own QObject/QWidget
// properties are not published). Their defaults are declared next to them:
//     Q_CLASSINFO("default:Color", "clBtnFace")
// in text form syntax; a property without one is written always (ordinal types), when not
// empty (strings) or when not zero (floats), as the original class library does. An empty
// default text cancels an inherited default. Qt reports typedefs (TColor, TCursor) by their
// underlying type, so such properties name their type too:
//     Q_CLASSINFO("type:Color", "TColor")

#include "Exception.h"
#include "TextForm.h"
#include "classlibcore_export.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace classlib {

// A property line kept as read. anchor: the path of the modelled property that preceded it
// in the file (empty: it came first; kKeptAtEnd: nothing modelled followed it).
struct CLASSLIBCORE_EXPORT KeptProperty {
    QString anchor;
    TextFormProperty property;
};
inline const QString kKeptAtEnd = QStringLiteral("\x01end");

// Data past a limit in a property (a picture too large, too many images): the reader reports
// it as an error reading that property of the object, with the reason.
class CLASSLIBCORE_EXPORT PropertyRefused : public Exception {
public:
    PropertyRefused(QString property, const QString &why) : Exception(why), m_property(std::move(property)) {}
    const QString &property() const { return m_property; }

private:
    QString m_property;
};

// What every streamed object (component, font, collection item) has.
class CLASSLIBCORE_EXPORT PersistentBase {
public:
    explicit PersistentBase(QObject *self) : m_self(self) {}
    virtual ~PersistentBase() = default;
    PersistentBase(const PersistentBase &) = delete;
    PersistentBase &operator=(const PersistentBase &) = delete;

    QObject *self() const { return m_self; }

    // Whether the published property (a top-level name of this object) is written; the
    // class library's "stored" clause.
    virtual bool isPropertyStored(const QString &name) const;

    const QList<KeptProperty> &keptProperties() const { return m_kept; }
    void setKeptProperties(const QList<KeptProperty> &kept) { m_kept = kept; }
    // Finds a kept line by path (case-insensitive).
    const TextFormProperty *keptProperty(const QString &path) const;
    // Replaces the value of a kept line, or appends it at the end.
    void setKeptProperty(const QString &path, const TextFormValue &value);
    bool removeKeptProperty(const QString &path);

    // Data that costs memory once decoded (pictures) is decoded after the object's properties
    // are read, so the reader can bound what one file makes: decodeCost() gives the bytes
    // decode() will take and the property holding the data, from the data's headers without
    // decoding it, and throws PropertyRefused for data past the object's own limits.
    struct DecodeCost {
        qint64 bytes = 0;
        QString property;
    };
    virtual DecodeCost decodeCost() const { return {}; }
    virtual void decode() {}

private:
    QObject *m_self;
    QList<KeptProperty> m_kept;
};

// The class library's component state flags that the system uses.
enum ComponentStateFlag {
    csLoading = 0x1,
    csReading = 0x2,
    csDesigning = 0x10,
    csDestroying = 0x8,
    csInline = 0x200,
};

class CLASSLIBCORE_EXPORT ComponentBase : public PersistentBase {
public:
    explicit ComponentBase(QObject *self) : PersistentBase(self) {}
    ~ComponentBase() override;

    // The owner frees the components it owns; a free window has an owner but no parent.
    QObject *owner() const { return m_owner; }
    void setOwner(QObject *owner);
    // The owned components, in the order they joined.
    QList<QObject *> components() const;
    // An owned component by name (case-insensitive), or nullptr.
    QObject *findComponent(const QString &name) const;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    int componentState() const { return m_state; }
    bool isLoading() const { return m_state & csLoading; }
    bool isDesigning() const { return m_state & csDesigning; }
    bool isDestroying() const { return m_state & csDestroying; }
    void setComponentState(int flags, bool on);

    // How the object stood in its file ("object", "inherited", "inline"); written back so.
    TextFormObject::Kind streamKind() const { return m_streamKind; }
    void setStreamKind(TextFormObject::Kind kind);
    // "[n]" after the class name in the file, when there was one.
    std::optional<qint64> childPos() const { return m_childPos; }
    void setChildPos(std::optional<qint64> pos) { m_childPos = pos; }

    // Runs after the whole tree is read and references are fixed; clears csLoading.
    // Overrides call the base first.
    virtual void loaded();

    // Event handlers ("OnClick = Button1Click") by event name; kept with the property lines.
    QString eventHandler(const QString &event) const;
    void setEventHandler(const QString &event, const QString &method);
    // Calls the handler: the published method (Q_INVOKABLE, name compared ignoring case)
    // of the owner, or of the owners above it; with one QObject* argument (the sender)
    // when the method takes one. False when there is no handler or no such method.
    bool fireEvent(const QString &event);

private:
    QPointer<QObject> m_owner;
    QList<QPointer<QObject>> m_components;
    int m_tag = 0;
    int m_state = 0;
    TextFormObject::Kind m_streamKind = TextFormObject::Kind::Object;
    std::optional<qint64> m_childPos;
};

// The mixins of an object, or nullptr.
CLASSLIBCORE_EXPORT PersistentBase *persistentOf(QObject *object);
CLASSLIBCORE_EXPORT ComponentBase *componentOf(QObject *object);
inline const PersistentBase *persistentOf(const QObject *o)
{
    return persistentOf(const_cast<QObject *>(o));
}
inline const ComponentBase *componentOf(const QObject *o)
{
    return componentOf(const_cast<QObject *>(o));
}

// Owner of a component, nullptr for other objects.
CLASSLIBCORE_EXPORT QObject *ownerOf(const QObject *object);
// Class test by name along the ancestors (exact, case-sensitive).
CLASSLIBCORE_EXPORT bool inheritsClass(const QObject *object, const char *className);
// Calls a published method (Q_INVOKABLE or slot) by name ignoring case, without arguments
// or with the sender as its one QObject* argument. False when there is no such method.
CLASSLIBCORE_EXPORT bool invokePublishedMethod(QObject *object, const QString &name, QObject *sender = nullptr);
// The index of a published method by name ignoring case, or -1.
CLASSLIBCORE_EXPORT int findPublishedMethod(const QObject *object, const QString &name);

// First property index that is published (below are Qt's own properties).
CLASSLIBCORE_EXPORT int publishedPropertyOffset(const QMetaObject *metaObject);
// The declared default of a property, when one is declared.
CLASSLIBCORE_EXPORT std::optional<QString> declaredDefault(const QMetaObject *metaObject, const char *property);

} // namespace classlib

// The non-visual component of the class library.
class CLASSLIBCORE_EXPORT TComponent : public QObject, public classlib::ComponentBase {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName STORED false)
    Q_PROPERTY(int Tag READ tag WRITE setTag)
    Q_CLASSINFO("default:Tag", "0")
public:
    Q_INVOKABLE explicit TComponent(QObject *owner = nullptr);
    QString name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }
};

// An item of a collection ("item ... end"); classes with properties derive from it.
class CLASSLIBCORE_EXPORT TCollectionItem : public QObject, public classlib::PersistentBase {
    Q_OBJECT
public:
    Q_INVOKABLE TCollectionItem();
};

// A collection property: the items of one class, written as "< item ... end >".
class CLASSLIBCORE_EXPORT TCollection : public QObject, public classlib::PersistentBase {
    Q_OBJECT
public:
    // itemClass: the meta-object of the items; its constructor must be Q_INVOKABLE and
    // take no argument.
    TCollection(const QMetaObject *itemClass, QObject *parent = nullptr);
    const QMetaObject *itemClass() const { return m_itemClass; }
    int count() const { return int(m_items.size()); }
    TCollectionItem *item(int i) const { return m_items.value(i); }
    TCollectionItem *add();
    void clear();
    void remove(int i);

private:
    const QMetaObject *m_itemClass;
    QList<TCollectionItem *> m_items;
};
