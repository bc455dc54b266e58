#pragma once
// The text form of component streaming: "object Main: TFormSvg ... end". This layer is the
// syntax only: a file becomes a tree of objects with their property lines, and a tree is
// written back the way the original class library writes it (CRLF, two-space indent, ASCII
// with #nnn for every other character). Which properties a class has is ComponentStream's
// business.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace classlib {

struct TextFormProperty;
struct TextFormCollectionItem;

// One value of a property line.
class CLASSLIBCORE_EXPORT TextFormValue {
public:
    enum class Kind {
        Integer,    // 12, -3, $1F
        Float,      // 1.5, 2.0s (single), 3c (currency), 45000.5d (date)
        String,     // 'abc'#1040 + 'def'
        Ident,      // clBtnFace, alClient, Button1Click, Form1.Popup
        Boolean,    // True, False
        Nil,        // nil
        Null,       // Null
        Set,        // [akLeft, akTop]
        List,       // ( value value ... )
        Binary,     // {0A1B...}
        Collection, // < item ... end >
    };

    TextFormValue() = default;
    static TextFormValue integer(qint64 value);
    // suffix: 0, 's' (single), 'c' (currency) or 'd' (date).
    static TextFormValue floating(double value, char suffix = 0);
    static TextFormValue string(const QString &text);
    static TextFormValue ident(const QString &name);
    static TextFormValue boolean(bool value);
    static TextFormValue nil();
    static TextFormValue null();
    static TextFormValue set(const QStringList &members);
    static TextFormValue list(const QList<TextFormValue> &items);
    static TextFormValue binary(const QByteArray &bytes);
    static TextFormValue collection(const QList<TextFormCollectionItem> &items);

    Kind kind() const { return m_kind; }
    qint64 toInteger() const { return m_integer; }
    double toDouble() const { return m_double; }
    char floatSuffix() const { return m_suffix; }
    // A float as it stood in the file; written back unchanged so that a kept value keeps
    // its bytes. Empty for values made in code.
    const QString &floatLiteral() const { return m_text; }
    void setFloatLiteral(const QString &literal) { m_text = literal; }
    bool toBool() const { return m_integer != 0; }
    // String text or identifier name.
    const QString &text() const { return m_text; }
    const QStringList &members() const { return m_members; }
    const QList<TextFormValue> &items() const;
    const QByteArray &bytes() const { return m_bytes; }
    const QList<TextFormCollectionItem> &collectionItems() const;

    bool operator==(const TextFormValue &other) const;
    bool operator!=(const TextFormValue &other) const { return !(*this == other); }

    // The value as it appears on a single line (lists and collections not folded);
    // for messages and the property facade.
    QString toDisplayText() const;

private:
    Kind m_kind = Kind::Nil;
    qint64 m_integer = 0;
    double m_double = 0.0;
    char m_suffix = 0;
    QString m_text;
    QStringList m_members;
    QByteArray m_bytes;
    // Shared so that the value stays copyable although the types are recursive.
    std::shared_ptr<QList<TextFormValue>> m_items;
    std::shared_ptr<QList<TextFormCollectionItem>> m_collection;
};

// "Name = value"; the name may be a dotted path (Font.Style, Picture.Data).
struct CLASSLIBCORE_EXPORT TextFormProperty {
    QString name;
    TextFormValue value;
    bool operator==(const TextFormProperty &o) const { return name == o.name && value == o.value; }
};

// "item [n] ... end" of a collection.
struct CLASSLIBCORE_EXPORT TextFormCollectionItem {
    std::optional<qint64> index;
    QList<TextFormProperty> properties;
    bool operator==(const TextFormCollectionItem &o) const { return index == o.index && properties == o.properties; }
};

// One "object"/"inherited"/"inline" block.
struct CLASSLIBCORE_EXPORT TextFormObject {
    enum class Kind { Object, Inherited, Inline };
    Kind kind = Kind::Object;
    QString name; // may be empty
    QString className;
    std::optional<qint64> childPos; // "[n]" after the class name
    QList<TextFormProperty> properties;
    QList<TextFormObject> children;
    int line = 0; // where the header stood, for messages

    const TextFormProperty *property(const QString &name) const;
};

// Decodes the bytes of a text form file: an optional UTF-8 byte order mark means UTF-8,
// otherwise the bytes are Windows-1251 (what the original wrote for quoted text).
CLASSLIBCORE_EXPORT QString decodeTextForm(const QByteArray &bytes);

// Deepest nesting of objects, lists and collection items the reader accepts. Real windows
// stay far below it; the limit keeps the reader's and every later walk's stack bounded.
constexpr int kMaxTextFormDepth = 256;

// Parses one root object; trailing blank text is allowed, anything else is an error.
// Errors raise classlib::Exception with "Строка n: ..." messages; nesting deeper than
// kMaxTextFormDepth is such an error.
CLASSLIBCORE_EXPORT TextFormObject parseTextForm(const QString &text);
CLASSLIBCORE_EXPORT TextFormObject parseTextForm(const QByteArray &bytes);
// Parses one value as it stands after "Name =" (declared defaults use this).
CLASSLIBCORE_EXPORT TextFormValue parseTextFormValue(const QString &text);

// Writes the tree with CRLF line ends; the result is pure ASCII.
CLASSLIBCORE_EXPORT QByteArray writeTextForm(const TextFormObject &root);

// Pieces of the writer, for callers that format single values.
CLASSLIBCORE_EXPORT QString formatTextFormString(const QString &text); // one line, no folding
CLASSLIBCORE_EXPORT QString formatTextFormFloat(double value);         // 1.500000000000000000

} // namespace classlib
