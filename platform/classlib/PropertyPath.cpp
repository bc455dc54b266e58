/*
 * Reads, writes and describes object properties named by dotted paths, through Qt's meta-object
 * system, and converts their values to and from plain text and TextFormValue. Each public call
 * first picks a backend with backendFor: the newest registered backend that accepts the object, or
 * else ComponentBackend. ComponentBackend resolves the path with resolvePropertyPath over
 * published properties and converts values with the helpers here. In that conversion, flag enums
 * become member sets, enums become key names, and Int properties whose raw type has an ident table
 * become identifiers; TColor's table is preloaded. Text that cannot be read throws Exception
 * through invalidValue. The backend list and the ident tables are process-wide state.
 */
#include "PropertyPath.h"

#include "Color.h"
#include "Component.h"
#include "Exception.h"
#include "Format.h"
#include "TextForm.h"

#include <QHash>
#include <QMetaEnum>

#include <mutex>

namespace classlib {

namespace {

// typeKindName indexes this array by kind number and accepts 0 through tkProcedure, so each name's
// position must equal its kind's value.
const char *const kTypeKindNames[] = {
    "tkUnknown", "tkInteger",  "tkChar",    "tkEnumeration", "tkFloat",   "tkString",    "tkSet",    "tkClass",
    "tkMethod",  "tkWChar",    "tkLString", "tkWString",     "tkVariant", "tkArray",     "tkRecord", "tkInterface",
    "tkInt64",   "tkDynArray", "tkUString", "tkClassRef",    "tkPointer", "tkProcedure",
};

// The text argument is ignored; the message names only the property. It always throws, and the
// switch cases in propertyValueFromTextForm depend on [[noreturn]] so that they need no return
// after it.
[[noreturn]] void invalidValue(const QMetaProperty &p, const QString &text)
{
    Q_UNUSED(text);
    throw Exception(QStringLiteral("Недопустимое значение свойства (%1)").arg(QLatin1String(p.name())));
}

// A class info entry "type:<property name>" on the property's class wins. Otherwise the Qt type
// name loses its '*' and namespace, so "ns::TFoo *" gives "TFoo".
QString rawTypeName(const QMetaProperty &p)
{
    // Qt reports typedefs by their underlying type; classes name such types themselves.
    if (const QMetaObject *mo = p.enclosingMetaObject()) {
        const QByteArray key = QByteArray("type:") + p.name();
        const int i = mo->indexOfClassInfo(key.constData());
        if (i >= 0)
            return QString::fromLatin1(mo->classInfo(i).value());
    }
    QString name = QString::fromLatin1(p.typeName());
    name.remove(QLatin1Char('*'));
    name = name.trimmed();
    const int scope = int(name.lastIndexOf(QLatin1String("::")));
    if (scope >= 0)
        name = name.mid(scope + 2);
    return name;
}

// The TColor entry is inserted once, under call_once, on the first call. registerIntegerIdents can
// add tables later or replace this one.
QHash<QString, IntegerIdents> &identTables()
{
    static QHash<QString, IntegerIdents> tables;
    static std::once_flag once;
    std::call_once(once, [] {
        tables.insert(QStringLiteral("TColor"),
                      IntegerIdents{[](int v, QString &ident) { return colorToIdent(TColor(v), ident); },
                                    [](const QString &ident, int &v) {
                                        TColor c = 0;
                                        if (!identToColor(ident, c))
                                            return false;
                                        v = c;
                                        return true;
                                    }});
    });
    return tables;
}

bool isFlagProperty(const QMetaProperty &p)
{
    return p.isEnumType() && p.enumerator().isFlag();
}

// Matches key names case-insensitively and returns the value of the first match. On no match *ok
// is false and the result is 0.
int enumValueFromName(const QMetaEnum &e, const QString &name, bool *ok)
{
    for (int i = 0; i < e.keyCount(); ++i) {
        if (name.compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0) {
            *ok = true;
            return e.value(i);
        }
    }
    *ok = false;
    return 0;
}

// Blank members are skipped, so an empty list or "A,,B" is accepted, while an unknown name throws.
// Members are ORed: with A=1 and B=4, "A, B" gives 5.
int setFromMembers(const QMetaProperty &p, const QStringList &members)
{
    const QMetaEnum e = p.enumerator();
    int bits = 0;
    for (const QString &raw : members) {
        const QString m = raw.trimmed();
        if (m.isEmpty())
            continue;
        bool ok = false;
        const int v = enumValueFromName(e, m, &ok);
        if (!ok)
            invalidValue(p, m);
        bits |= v;
    }
    return bits;
}

// Keys with value 0 are never listed. A key is listed only when all of its bits are set: with A=1,
// B=4 and C=2, bits 5 give A and B, in the enumerator's order.
QStringList setMembers(const QMetaProperty &p, int bits)
{
    const QMetaEnum e = p.enumerator();
    QStringList out;
    for (int i = 0; i < e.keyCount(); ++i)
        if (e.value(i) != 0 && (bits & e.value(i)) == e.value(i))
            out << QString::fromLatin1(e.key(i));
    return out;
}

bool parseDouble(QString text, double &out)
{
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = text.toDouble(&ok);
    return ok;
}

// Converts the int to the property's own meta type when it can, so the write gets the enum type;
// otherwise the plain int is returned.
QVariant makeEnumVariant(const QMetaProperty &p, int value)
{
    QVariant v(value);
    if (p.metaType().isValid() && v.canConvert(p.metaType()))
        v.convert(p.metaType());
    return v;
}

// The fallback backend: it accepts every QObject and handles only published meta-object
// properties.
class ComponentBackend final : public PropertyBackend {
public:
    bool accepts(const QObject *) const override { return true; }

    bool hasProperty(QObject *object, const QString &path) const override
    {
        return resolvePropertyPath(object, path).has_value();
    }

    // *ok turns true as soon as the path resolves, even for an object property, which then yields
    // an invalid QVariant. A bool is returned as a bool, flags as "A,B" without brackets, an enum
    // as its key text, and anything else as read.
    QVariant value(QObject *object, const QString &path, bool *ok) const override
    {
        *ok = false;
        const auto r = resolvePropertyPath(object, path);
        if (!r)
            return {};
        *ok = true;
        const QMetaProperty &p = r->property;
        if (isObjectProperty(p))
            return {};
        const QVariant v = p.read(r->object);
        if (p.metaType().id() == QMetaType::Bool)
            return v;
        if (isFlagProperty(p))
            return setMembers(p, v.toInt()).join(QLatin1Char(','));
        if (p.isEnumType())
            return propertyValueToText(p, v);
        return v;
    }

    QString text(QObject *object, const QString &path, bool *ok) const override
    {
        *ok = false;
        const auto r = resolvePropertyPath(object, path);
        if (!r)
            return {};
        *ok = true;
        return propertyValueToText(r->property, r->property.read(r->object));
    }

    // Throws when the path does not resolve, names an object, or is read-only. It also throws when
    // the converted value is refused by the write.
    void setText(QObject *object, const QString &path, const QString &text) const override
    {
        const auto r = resolvePropertyPath(object, path);
        if (!r)
            throw Exception(QStringLiteral("Свойство %1 не существует").arg(path));
        const QMetaProperty &p = r->property;
        if (isObjectProperty(p))
            throw Exception(QStringLiteral("Свойство %1 содержит объект и не задаётся текстом").arg(path));
        if (!p.isWritable())
            throw Exception(QStringLiteral("Свойство %1 только для чтения").arg(path));
        if (!p.write(r->object, propertyValueFromText(p, text)))
            invalidValue(p, text);
    }

    int typeKind(QObject *object, const QString &path) const override
    {
        const auto r = resolvePropertyPath(object, path);
        return r ? typeKindOf(r->property) : tkUnknown;
    }

    QString typeName(QObject *object, const QString &path) const override
    {
        const auto r = resolvePropertyPath(object, path);
        return r ? typeNameOf(r->property) : QString();
    }

    // A bool gives "False" and "True". Enum keys are sorted by value, and the stable sort keeps
    // the declaration order of keys that share a value. Flag keys stay in declaration order, and
    // any other type gives an empty list.
    QStringList possibleValues(QObject *object, const QString &path) const override
    {
        const auto r = resolvePropertyPath(object, path);
        if (!r)
            return {};
        const QMetaProperty &p = r->property;
        if (p.metaType().id() == QMetaType::Bool)
            return {QStringLiteral("False"), QStringLiteral("True")};
        if (!p.isEnumType())
            return {};
        const QMetaEnum e = p.enumerator();
        QList<QPair<int, QString>> keys;
        for (int i = 0; i < e.keyCount(); ++i)
            keys.append({e.value(i), QString::fromLatin1(e.key(i))});
        if (!e.isFlag())
            std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList out;
        for (const auto &k : keys)
            out << k.second;
        return out;
    }
};

// Kept in registration order; backendFor scans it from the newest entry.
std::vector<std::shared_ptr<PropertyBackend>> &backends()
{
    static std::vector<std::shared_ptr<PropertyBackend>> list;
    return list;
}

// The newest registered backend that accepts the object wins. ComponentBackend accepts every
// object, so a backend is always returned.
const PropertyBackend &backendFor(const QObject *object)
{
    static ComponentBackend components;
    const auto &list = backends();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->accepts(object))
            return **it;
    return components;
}

} // namespace

QString typeKindName(int kind)
{
    if (kind < 0 || kind > tkProcedure)
        return {};
    return QString::fromLatin1(kTypeKindNames[kind]);
}

// A name that occurs again at a higher index, compared case-sensitively, drops the earlier one.
// Only the last declaration is kept, at its own position.
QList<QMetaProperty> publishedProperties(const QObject *object)
{
    QList<QMetaProperty> out;
    if (!object)
        return out;
    const QMetaObject *mo = object->metaObject();
    const int offset = publishedPropertyOffset(mo);
    for (int i = offset; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // A redeclared property takes the place of the inherited one.
        bool shadowed = false;
        for (int j = i + 1; j < mo->propertyCount() && !shadowed; ++j)
            shadowed = qstrcmp(mo->property(j).name(), p.name()) == 0;
        if (!shadowed)
            out << p;
    }
    return out;
}

// Searches from the highest index down, so a redeclaration in a derived class is found before the
// inherited property. Names compare case-insensitively, and an empty name finds nothing.
std::optional<QMetaProperty> findPublishedProperty(const QObject *object, const QString &name)
{
    if (!object || name.isEmpty())
        return std::nullopt;
    const QMetaObject *mo = object->metaObject();
    const int offset = publishedPropertyOffset(mo);
    for (int i = mo->propertyCount() - 1; i >= offset; --i) {
        const QMetaProperty p = mo->property(i);
        if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0)
            return p;
    }
    return std::nullopt;
}

// "Font.Size" reads the object held by Font and then looks up Size on it. The result is nullopt
// when any part is missing or empty (for example "" or "Font."), when a middle part is not an
// object property, or when its value is null.
std::optional<ResolvedProperty> resolvePropertyPath(QObject *object, const QString &path)
{
    if (!object)
        return std::nullopt;
    const QStringList parts = path.split(QLatin1Char('.'));
    QObject *current = object;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto p = findPublishedProperty(current, parts[i]);
        if (!p)
            return std::nullopt;
        if (i + 1 == parts.size())
            return ResolvedProperty{current, *p};
        if (!isObjectProperty(*p))
            return std::nullopt;
        current = p->read(current).value<QObject *>();
        if (!current)
            return std::nullopt;
    }
    return std::nullopt;
}

bool isObjectProperty(const QMetaProperty &p)
{
    return p.metaType().flags() & QMetaType::PointerToQObject;
}

// A bool reports as tkEnumeration and a QStringList as tkClass; any type not handled here gives
// tkUnknown.
TypeKind typeKindOf(const QMetaProperty &p)
{
    if (isObjectProperty(p))
        return tkClass;
    if (p.isEnumType())
        return p.enumerator().isFlag() ? tkSet : tkEnumeration;
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
        return tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return tkInt64;
    case QMetaType::Double:
    case QMetaType::Float:
        return tkFloat;
    case QMetaType::QString:
        return tkUString;
    case QMetaType::QChar:
        return tkWChar;
    case QMetaType::QStringList:
        return tkClass; // TStrings
    case QMetaType::QVariant:
        return tkVariant;
    default:
        return tkUnknown;
    }
}

// An enum reports its enumerator's name. Other types keep a name from class info or a typedef, so
// a TColor property reports "TColor". Only plain spellings map to library names: "int" or "qint32"
// gives Integer. QChar always gives Char.
QString typeNameOf(const QMetaProperty &p)
{
    if (p.isEnumType())
        return QString::fromLatin1(p.enumerator().name());
    const QString raw = rawTypeName(p);
    if (isObjectProperty(p))
        return raw;
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return raw == QLatin1String("bool") ? QStringLiteral("Boolean") : raw;
    case QMetaType::Int:
        return raw == QLatin1String("int") || raw == QLatin1String("qint32") ? QStringLiteral("Integer") : raw;
    case QMetaType::UInt:
        return raw == QLatin1String("uint") || raw == QLatin1String("quint32") ? QStringLiteral("Cardinal") : raw;
    case QMetaType::LongLong:
        return raw == QLatin1String("qint64") || raw == QLatin1String("qlonglong") ? QStringLiteral("Int64") : raw;
    case QMetaType::Double:
        return raw == QLatin1String("double") ? QStringLiteral("Double") : raw;
    case QMetaType::Float:
        return raw == QLatin1String("float") ? QStringLiteral("Single") : raw;
    case QMetaType::QString:
        return raw == QLatin1String("QString") ? QStringLiteral("string") : raw;
    case QMetaType::QChar:
        return QStringLiteral("Char");
    case QMetaType::QStringList:
        return QStringLiteral("TStrings");
    case QMetaType::QVariant:
        return QStringLiteral("Variant");
    default:
        return raw;
    }
}

// Inserting under an existing name replaces that table, TColor's included.
void registerIntegerIdents(const QString &typeName, IntegerIdents idents)
{
    identTables().insert(typeName, std::move(idents));
}

// The pointer points into the shared hash and stays valid until the next registerIntegerIdents.
const IntegerIdents *integerIdentsFor(const QString &typeName)
{
    const auto &tables = identTables();
    auto it = tables.constFind(typeName);
    return it == tables.constEnd() ? nullptr : &it.value();
}

// Flags give "[A,B]", and an enum value with no key gives its number. For Int, TColor is checked
// before the ident tables and goes through colorToString. Floats give 15 significant digits with
// '.', from QString::number, which ignores the locale. String lists are joined with CRLF, and
// object properties give "".
QString propertyValueToText(const QMetaProperty &p, const QVariant &value)
{
    if (isObjectProperty(p))
        return {};
    if (isFlagProperty(p))
        return QLatin1Char('[') + setMembers(p, value.toInt()).join(QLatin1Char(',')) + QLatin1Char(']');
    if (p.isEnumType()) {
        const char *key = p.enumerator().valueToKey(value.toInt());
        return key ? QString::fromLatin1(key) : QString::number(value.toInt());
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int: {
        const QString type = rawTypeName(p);
        if (type == QLatin1String("TColor"))
            return colorToString(TColor(value.toInt()));
        if (const IntegerIdents *t = integerIdentsFor(type)) {
            QString ident;
            if (t->toIdent(value.toInt(), ident))
                return ident;
        }
        return QString::number(value.toInt());
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1String("\r\n"));
    default:
        return value.toString();
    }
}

// Most cases read the trimmed text, but QChar, QStringList, QString and the default case use the
// text as given. Enums try a key name first and then a number, which must be a key's value. Bool
// takes true or false in any case, or an integer where anything nonzero is true. Int tries TColor
// via stringToColor, then the ident table, then parseDelphiInt ("$1F" gives 31).
QVariant propertyValueFromText(const QMetaProperty &p, const QString &text)
{
    if (isObjectProperty(p))
        throw Exception(
            QStringLiteral("Свойство %1 содержит объект и не задаётся текстом").arg(QLatin1String(p.name())));
    const QString t = text.trimmed();
    if (isFlagProperty(p)) {
        QString body = t;
        if (body.startsWith(QLatin1Char('[')) && body.endsWith(QLatin1Char(']')))
            body = body.mid(1, body.size() - 2);
        return makeEnumVariant(p, setFromMembers(p, body.split(QLatin1Char(','))));
    }
    if (p.isEnumType()) {
        bool ok = false;
        int v = enumValueFromName(p.enumerator(), t, &ok);
        if (!ok) {
            v = t.toInt(&ok);
            if (!ok || !p.enumerator().valueToKey(v))
                invalidValue(p, text);
        }
        return makeEnumVariant(p, v);
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: {
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const int v = t.toInt(&ok);
        if (!ok)
            invalidValue(p, text);
        return v != 0;
    }
    case QMetaType::Int: {
        const QString type = rawTypeName(p);
        if (type == QLatin1String("TColor")) {
            TColor c = 0;
            if (!stringToColor(t, c))
                invalidValue(p, text);
            return int(c);
        }
        if (const IntegerIdents *idents = integerIdentsFor(type)) {
            int v = 0;
            if (idents->fromIdent(t, v))
                return v;
        }
        qint32 v = 0;
        if (!parseDelphiInt(t, v))
            invalidValue(p, text);
        return int(v);
    }
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        // A '$' prefix reads hex ("$FF" gives 255) and is cast to qint64; anything else reads as
        // signed decimal. The result is then converted to the property's type.
        qint64 v = t.startsWith(QLatin1Char('$')) ? qint64(t.mid(1).toULongLong(&ok, 16)) : t.toLongLong(&ok);
        if (!ok)
            invalidValue(p, text);
        QVariant out(v);
        out.convert(p.metaType());
        return out;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = 0;
        if (!parseDouble(t, d))
            invalidValue(p, text);
        QVariant out(d);
        out.convert(p.metaType());
        return out;
    }
    case QMetaType::QChar:
        return text.isEmpty() ? QChar() : text.at(0);
    case QMetaType::QStringList:
        return text.split(QLatin1String("\r\n"));
    case QMetaType::QString:
        return text;
    default: {
        QVariant v(text);
        if (!v.convert(p.metaType()))
            invalidValue(p, text);
        return v;
    }
    }
}

// Keeps the value's kind instead of flattening it to text. Int uses only the ident tables, so
// TColor goes through its registered colorToIdent. A float's suffix depends on its raw type name:
// 'd' for TDateTime, TDate or TTime, 'c' for Currency, 's' for any other float property.
TextFormValue propertyValueToTextForm(const QMetaProperty &p, const QVariant &value)
{
    if (isFlagProperty(p))
        return TextFormValue::set(setMembers(p, value.toInt()));
    if (p.isEnumType()) {
        const char *key = p.enumerator().valueToKey(value.toInt());
        return key ? TextFormValue::ident(QString::fromLatin1(key)) : TextFormValue::integer(value.toInt());
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return TextFormValue::boolean(value.toBool());
    case QMetaType::Int: {
        if (const IntegerIdents *t = integerIdentsFor(rawTypeName(p))) {
            QString ident;
            if (t->toIdent(value.toInt(), ident))
                return TextFormValue::ident(ident);
        }
        return TextFormValue::integer(value.toInt());
    }
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TextFormValue::integer(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const QString type = rawTypeName(p);
        char suffix = 0;
        if (type == QLatin1String("TDateTime") || type == QLatin1String("TDate") || type == QLatin1String("TTime"))
            suffix = 'd';
        else if (type == QLatin1String("Currency"))
            suffix = 'c';
        else if (p.metaType().id() == QMetaType::Float)
            suffix = 's';
        return TextFormValue::floating(value.toDouble(), suffix);
    }
    case QMetaType::QStringList: {
        QList<TextFormValue> items;
        for (const QString &s : value.toStringList())
            items << TextFormValue::string(s);
        return TextFormValue::list(items);
    }
    case QMetaType::QChar:
        return TextFormValue::string(QString(value.toChar()));
    case QMetaType::QByteArray:
        return TextFormValue::binary(value.toByteArray());
    default:
        return TextFormValue::string(value.toString());
    }
}

// Each property type accepts only matching kinds; a double also takes an Integer. A char needs a
// one-character String, and a string list needs a List made only of Strings. Integer-family values
// get no range check beyond QVariant::convert. Every case that does not match ends in
// invalidValue, which never returns, so no case falls through.
QVariant propertyValueFromTextForm(const QMetaProperty &p, const TextFormValue &v)
{
    using K = TextFormValue::Kind;
    if (isFlagProperty(p)) {
        if (v.kind() != K::Set)
            invalidValue(p, v.toDisplayText());
        return makeEnumVariant(p, setFromMembers(p, v.members()));
    }
    if (p.isEnumType()) {
        if (v.kind() == K::Ident) {
            bool ok = false;
            const int value = enumValueFromName(p.enumerator(), v.text(), &ok);
            if (!ok)
                invalidValue(p, v.text());
            return makeEnumVariant(p, value);
        }
        if (v.kind() == K::Integer && p.enumerator().valueToKey(int(v.toInteger())))
            return makeEnumVariant(p, int(v.toInteger()));
        invalidValue(p, v.toDisplayText());
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        if (v.kind() == K::Boolean)
            return v.toBool();
        if (v.kind() == K::Integer)
            return v.toInteger() != 0;
        invalidValue(p, v.toDisplayText());
    case QMetaType::Int: {
        if (v.kind() == K::Integer)
            return int(v.toInteger());
        if (v.kind() == K::Ident)
            if (const IntegerIdents *t = integerIdentsFor(rawTypeName(p))) {
                int value = 0;
                if (t->fromIdent(v.text(), value))
                    return value;
            }
        invalidValue(p, v.toDisplayText());
    }
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        if (v.kind() != K::Integer)
            invalidValue(p, v.toDisplayText());
        QVariant out(v.toInteger());
        out.convert(p.metaType());
        return out;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = 0;
        if (v.kind() == K::Float)
            d = v.toDouble();
        else if (v.kind() == K::Integer)
            d = double(v.toInteger());
        else
            invalidValue(p, v.toDisplayText());
        QVariant out(d);
        out.convert(p.metaType());
        return out;
    }
    case QMetaType::QString:
        if (v.kind() == K::String)
            return v.text();
        invalidValue(p, v.toDisplayText());
    case QMetaType::QChar:
        if (v.kind() == K::String && v.text().size() == 1)
            return v.text().at(0);
        invalidValue(p, v.toDisplayText());
    case QMetaType::QStringList: {
        if (v.kind() != K::List)
            invalidValue(p, v.toDisplayText());
        QStringList out;
        for (const TextFormValue &item : v.items()) {
            if (item.kind() != K::String)
                invalidValue(p, item.toDisplayText());
            out << item.text();
        }
        return out;
    }
    case QMetaType::QByteArray:
        if (v.kind() == K::Binary)
            return v.bytes();
        invalidValue(p, v.toDisplayText());
    default:
        invalidValue(p, v.toDisplayText());
    }
}

void registerPropertyBackend(std::shared_ptr<PropertyBackend> backend)
{
    backends().push_back(std::move(backend));
}

// Removes by pointer equality, so every occurrence of this backend goes.
void unregisterPropertyBackend(const std::shared_ptr<PropertyBackend> &backend)
{
    auto &list = backends();
    list.erase(std::remove(list.begin(), list.end(), backend), list.end());
}

bool hasProperty(QObject *object, const QString &path)
{
    return object && backendFor(object).hasProperty(object, path);
}

// ok may be null. It is set false before dispatch, so a null object reports false.
QVariant propertyValue(QObject *object, const QString &path, bool *ok)
{
    bool dummy = false;
    if (!ok)
        ok = &dummy;
    *ok = false;
    return object ? backendFor(object).value(object, path, ok) : QVariant();
}

QString propertyText(QObject *object, const QString &path, bool *ok)
{
    bool dummy = false;
    if (!ok)
        ok = &dummy;
    *ok = false;
    return object ? backendFor(object).text(object, path, ok) : QString();
}

// A null object throws the same message as a path that does not exist.
void setPropertyText(QObject *object, const QString &path, const QString &text)
{
    if (!object)
        throw Exception(QStringLiteral("Свойство %1 не существует").arg(path));
    backendFor(object).setText(object, path, text);
}

int propertyTypeKind(QObject *object, const QString &path)
{
    return object ? backendFor(object).typeKind(object, path) : tkUnknown;
}

QString propertyTypeName(QObject *object, const QString &path)
{
    return object ? backendFor(object).typeName(object, path) : QString();
}

QStringList propertyPossibleValues(QObject *object, const QString &path)
{
    return object ? backendFor(object).possibleValues(object, path) : QStringList();
}

} // namespace classlib
