#pragma once
// The schematic document model: a document of pages, pages of objects, objects with
// parameters and elements. Everything a binding sets on a schematic object is a parameter
// by name with a text value. No widget code here: the view (DocumentView.h) draws it.

#include "schematicdoc_export.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace schematic {

class Document;
class Object;
class Page;
class Params;

// Names this model gives a meaning to.
namespace names {
inline const QString visibility = QStringLiteral("видимость");
inline const QString visible = QStringLiteral("виден");
inline const QString notVisible = QStringLiteral("не_виден");
} // namespace names

// The information kind of a parameter (numbers as designers read them).
enum class ParamKind : int {
    Unknown = 0,
    Integer = 1,
    Color = 2,
    Choice = 3, // one of the value list; with ParamFlag::MultiChoice a "[a;b]" set
    Float = 4,
    Text = 5,
    Group = 6,     // a named collection of member parameters
    Reference = 7, // names another object
    Boolean = 8,
};

// Parameter flags; bits not named here are kept as read.
namespace ParamFlag {
enum : int {
    Published = 1, // shown to the engineer in property trees
    Array = 4,
    MultiChoice = 8,
};
}

// What a parameter is, as one value (the information interface of the model).
struct SCHEMATICDOC_EXPORT ParamInfo {
    QString name;
    int flags = ParamFlag::Published;
    ParamKind kind = ParamKind::Text;
    QString description;
    QString valueList; // allowed values separated by ";"
    int arrayLength = 1;
};

class SCHEMATICDOC_EXPORT Param {
public:
    Param(Params *owner, const QString &name, ParamKind kind, int flags);
    ~Param();

    const QString &name() const { return m_name; }
    ParamKind kind() const { return m_kind; }
    int flags() const { return m_flags; }
    const QString &description() const { return m_description; }
    void setDescription(const QString &text) { m_description = text; }
    // The value list text, values separated by ";".
    const QString &listText() const { return m_valueList; }
    void setListText(const QString &text) { m_valueList = text; }
    ParamInfo info() const;

    bool isArray() const { return (m_flags & ParamFlag::Array) != 0; }
    bool isGroup() const { return m_kind == ParamKind::Group; }

    // A plain parameter's value; an array's element values joined by ";"; a group's
    // is empty.
    QString value() const;
    // True when the stored value changed. An array takes one element per ";"-separated
    // part (its length follows the value); a group takes no value.
    bool setValue(const QString &value);

    // Array elements, numbered from 1; a plain parameter is an array of one.
    int arrayLength() const { return int(m_values.size()); }
    QString elementValue(int k) const;
    bool setElementValue(int k, const QString &value);
    QString label(int k) const;
    void setLabel(int k, const QString &label);
    // Makes the parameter an array of n elements (new ones empty and unlabelled).
    void resizeArray(int n);

    // The member collection of a group, null for other kinds.
    Params *members() const { return m_members.get(); }

    Params *owner() const { return m_owner; }

private:
    void notifyChanged();

    Params *m_owner;
    QString m_name;
    ParamKind m_kind;
    int m_flags;
    QString m_description;
    QString m_valueList;
    QStringList m_values{QString()};
    QStringList m_labels;
    std::unique_ptr<Params> m_members;
};

// An object's parameter collection, or a group's members, in their stored order.
class SCHEMATICDOC_EXPORT Params {
public:
    explicit Params(Object *object);
    ~Params();
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;

    int count() const { return int(m_items.size()); }
    // Null outside 0..count()-1.
    Param *item(int index) const;
    // Null when there is no parameter of that name (exact, letter case counts).
    Param *item(const QString &name) const;
    // The member collection of the group parameter of that name, null when none.
    Params *group(const QString &name) const;

    // Adds a parameter; a second one of the same name is refused with an exception.
    Param *add(const QString &name, ParamKind kind = ParamKind::Text, int flags = ParamFlag::Published);
    Param *add(const QString &name, const QString &value);

    Object *object() const { return m_object; }

private:
    Object *m_object;
    std::vector<std::unique_ptr<Param>> m_items;
};

// An ordered collection of objects: a page's objects or an object's elements.
class SCHEMATICDOC_EXPORT Objects {
public:
    int count() const { return int(m_items.size()); }
    Object *item(int index) const;
    QList<Object *> toList() const;

private:
    friend class Page;
    friend class Object;
    std::vector<std::unique_ptr<Object>> m_items;
};

// One schematic object. Its run-time id is given when it is made, never reused in the
// process, and kept while the object lives.
class SCHEMATICDOC_EXPORT Object : public QObject {
    Q_OBJECT
public:
    ~Object() override;

    int rtid() const { return m_rtid; }
    // The drawn shape: "line", "rect", "ellipse", "text", "switch", "breaker", "group";
    // an unknown shape is kept and not drawn.
    const QString &shape() const { return m_shape; }
    void setShape(const QString &shape);
    // The object's identifier text, free for the engineer.
    const QString &ident() const { return m_ident; }
    void setIdent(const QString &ident) { m_ident = ident; }

    Params *params() const { return m_params.get(); }
    const Objects &elements() const { return m_elements; }
    Object *addElement(const QString &shape);

    // The object this one is an element of; null for an object of a page.
    Object *parentObject() const { return m_parent; }
    Page *page() const { return m_page; }
    Document *document() const;

    // Shorthands for parameters by name, as bindings use them. The value of a missing
    // parameter is empty with *found false; a missing parameter is not made by a write.
    QString paramValue(const QString &name, bool *found = nullptr) const;
    bool setParamValue(const QString &name, const QString &value);

    // "видимость" = "не_виден" hides the object with its elements; anything else shows it.
    bool isVisible() const;

private:
    friend class Page;
    friend class Param;
    friend class Params;
    Object(Page *page, Object *parent, const QString &shape);
    void paramChanged(const QString &name);
    void structureChanged();

    int m_rtid;
    Page *m_page;
    Object *m_parent;
    QString m_shape;
    QString m_ident;
    std::unique_ptr<Params> m_params;
    Objects m_elements;
};

class SCHEMATICDOC_EXPORT Page {
public:
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void setSize(double width, double height);
    // Colour text as parameters take it; empty gives white.
    const QString &background() const { return m_background; }
    void setBackground(const QString &colour);

    const Objects &objects() const { return m_objects; }
    Object *addObject(const QString &shape);

    // The visible objects under a point, topmost (last drawn) first; an element is above
    // the object it belongs to. A group shape has no area of its own.
    QList<Object *> objectsAt(const QPointF &point) const;
    Object *objectAt(const QPointF &point) const;

    Document *document() const { return m_document; }

private:
    friend class Document;
    explicit Page(Document *document) : m_document(document) {}

    Document *m_document;
    QString m_name;
    double m_width = 800;
    double m_height = 600;
    QString m_background;
    Objects m_objects;
};

class SCHEMATICDOC_EXPORT Pages {
public:
    int count() const { return int(m_items.size()); }
    Page *item(int index) const;

private:
    friend class Document;
    std::vector<std::unique_ptr<Page>> m_items;
};

class SCHEMATICDOC_EXPORT Document : public QObject {
    Q_OBJECT
public:
    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    const QString &fileName() const { return m_fileName; }
    const Pages &pages() const { return m_pages; }
    Page *addPage(const QString &name = QString());
    bool isEmpty() const { return m_pages.count() == 0; }
    void clear();

    // Reads an ".xsde" file. On any error it raises classlib::Exception with the file, the
    // line and the cause, and the document keeps what it held before.
    void load(const QString &path);
    // Writes an ".xsde" file atomically and takes its name; an error raises and leaves the
    // file on disk as it was.
    void save(const QString &path);
    // The same from and to memory; sourceName only names the source in messages.
    void loadFromData(const QByteArray &data, const QString &sourceName);
    QByteArray saveToData() const;

    // The first object, in document order, whose values of the parameters named in
    // indexName (joined by "+") joined by "+" equal key. Objects whose parameters are all
    // missing or empty are not in the index, so a key of only "+" signs finds nothing.
    Object *findViewIndex(const QString &indexName, const QString &key) const;
    // Every object, in document order, whose parameter name has exactly that value.
    QList<Object *> findObjectsByParam(const QString &name, const QString &value) const;
    Object *objectByRtid(int rtid) const;
    // Every object in document order: page by page, each object before its elements.
    QList<Object *> allObjects() const;

    // Marks one object for the views (colour 0x00BBGGRR); null clears. The mode is kept
    // for callers and means nothing here.
    void docHighLight(Object *object, int colour, int mode);
    Object *highlighted() const { return m_highlighted.data(); }
    int highlightColour() const { return m_highlightColour; }

Q_SIGNALS:
    // A parameter value, the structure or the highlight changed; views repaint.
    void changed();

private:
    friend class Object;
    friend class Page;
    void paramChanged(Object *object, const QString &name);
    void structureChanged();
    void takeContents(Document &other);

    struct ViewIndex {
        QStringList names;
        QHash<QString, QPointer<Object>> objects;
    };
    const ViewIndex &viewIndex(const QString &indexName) const;

    QString m_fileName;
    Pages m_pages;
    mutable QHash<QString, ViewIndex> m_indexes;
    QPointer<Object> m_highlighted;
    int m_highlightColour = 0;
};

} // namespace schematic
