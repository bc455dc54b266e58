#include "model/ModelTables.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcModel, "ulvenor.model.tables")

namespace model {

std::map<qint32, stConnection> gModelConnections;
std::map<qint32, stSignal> gModelSignals;
std::map<QString, stSignal *> gModelSignalNames;

namespace {

template<typename Map>
auto *findIn(Map &map, const typename Map::key_type &key)
{
    const auto it = map.lower_bound(key);
    using Value = std::remove_reference_t<decltype(it->second)>;
    return it != map.end() && !(key < it->first) ? &it->second : static_cast<Value *>(nullptr);
}

using Attributes = QHash<QString, QString>;

// The text of the document: the declared encoding, UTF-8 when none is declared.
std::optional<QString> decodeDocument(const QByteArray &xml)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QString head = QString::fromLatin1(xml.left(200));
    const QRegularExpressionMatch m = declaration.match(head);
    QString encoding = m.hasMatch() ? m.captured(1) : QStringLiteral("UTF-8");
    if (encoding.compare(QLatin1String("cp1251"), Qt::CaseInsensitive) == 0)
        encoding = QStringLiteral("windows-1251");
    QStringDecoder decoder(encoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(xml);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

struct Document
{
    bool hasRoot = false;
    std::vector<Attributes> conns;
    std::vector<Attributes> signalList;
};

Attributes attributesOf(const QXmlStreamReader &reader)
{
    Attributes result;
    for (const QXmlStreamAttribute &a : reader.attributes())
        result.insert(a.name().toString(), a.value().toString());
    return result;
}

// Reads the whole document first, so that a fault anywhere in it leaves the tables alone.
bool readDocument(const QString &text, Document &doc)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    QString list;  // the list element at depth 2
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;  // no document types, so no entity is ever expanded
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                doc.hasRoot = reader.name() == QLatin1String("SSAsutp") && reader.namespaceUri().isEmpty();
            } else if (doc.hasRoot && depth == 2) {
                list = reader.name().toString();
            } else if (doc.hasRoot && depth == 3) {
                if (list == QLatin1String("Connections") && reader.name() == QLatin1String("Conn"))
                    doc.conns.push_back(attributesOf(reader));
                else if (list == QLatin1String("Signals") && reader.name() == QLatin1String("Signal"))
                    doc.signalList.push_back(attributesOf(reader));
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

std::optional<qint32> toNumber(const Attributes &attrs, const QString &name)
{
    const auto it = attrs.constFind(name);
    if (it == attrs.cend())
        return std::nullopt;
    bool ok = false;
    const quint32 value = it->trimmed().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return qint32(value);
}

std::optional<bool> toBoolean(const Attributes &attrs, const QString &name)
{
    const auto it = attrs.constFind(name);
    if (it == attrs.cend())
        return std::nullopt;
    const QString text = it->trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number != 0;
}

// Reads attributes into fields; a missing or unconvertible one is noted and leaves the field.
class FieldReader
{
public:
    FieldReader(const Attributes &attrs, QStringList &bad) : m_attrs(attrs), m_bad(bad) {}

    void text(QString &field, const QString &name, const QString &label)
    {
        const auto it = m_attrs.constFind(name);
        if (it == m_attrs.cend())
            m_bad << label;
        else
            field = *it;
    }
    void number(qint32 &field, const QString &name, const QString &label)
    {
        if (const auto v = toNumber(m_attrs, name))
            field = *v;
        else
            m_bad << label;
    }
    void boolean(bool &field, const QString &name, const QString &label)
    {
        if (const auto v = toBoolean(m_attrs, name))
            field = *v;
        else
            m_bad << label;
    }

private:
    const Attributes &m_attrs;
    QStringList &m_bad;
};

QString signalLabel(const char *name)
{
    return QStringLiteral("xmlSignal->") + QLatin1String(name);
}

void readSignalFields(FieldReader &r, stSignal &s)
{
#define ULV_TEXT(f) r.text(s.f, QStringLiteral(#f), signalLabel(#f))
#define ULV_NUMBER(f) r.number(s.f, QStringLiteral(#f), signalLabel(#f))
#define ULV_BOOL(f) r.boolean(s.f, QStringLiteral(#f), signalLabel(#f))
    ULV_NUMBER(GlobalNo);
    ULV_NUMBER(ConnID);
    ULV_TEXT(SubGroup);
    ULV_TEXT(Name);
    ULV_TEXT(ShortName);
    ULV_BOOL(Apts);
    ULV_BOOL(TUExists);
    ULV_TEXT(Units);
    ULV_NUMBER(DicId);
    ULV_NUMBER(Type);
    ULV_NUMBER(AlarmClass);
    ULV_NUMBER(AlarmType);
    ULV_TEXT(BlockTUOn);
    ULV_TEXT(BlockTUOff);
    ULV_BOOL(IsGeneral);
    ULV_TEXT(GeneralExpr);
    ULV_TEXT(DeviceChannelName);
    ULV_NUMBER(ExprType);
    ULV_BOOL(IsRetr);
    ULV_NUMBER(UnitNum);
    ULV_NUMBER(DeviceNum);
    ULV_BOOL(IsDP);
#undef ULV_TEXT
#undef ULV_NUMBER
#undef ULV_BOOL
}

QString fullNameOf(const stSignal &s, bool serverTypeOne)
{
    QString name = s.Name;
    if (!s.SubGroup.isEmpty())
        name = s.SubGroup + QLatin1Char('\\') + name;
    if (s.Connection) {
        name = s.Connection->DispName + QLatin1Char('\\') + name;
        if (serverTypeOne && !s.Connection->Subst.isEmpty())
            name = s.Connection->Subst + QLatin1Char('\\') + name;
    }
    return name;
}

// Drops the name key of the record under globalNo, when that key still points at it.
void dropNameOf(qint32 globalNo)
{
    stSignal *old = findIn(gModelSignals, globalNo);
    if (!old)
        return;
    const auto it = gModelSignalNames.find(old->FullName);
    if (it != gModelSignalNames.end() && it->second == old)
        gModelSignalNames.erase(it);
}

// The fill; false when an element lacks its key (what was filled so far stays).
bool fillTables(const Document &doc, bool serverTypeOne, ModelXmlOutcome &outcome)
{
    for (const Attributes &attrs : doc.conns) {
        stConnection c;
        FieldReader r(attrs, outcome.badFields);
        r.number(c.ID, QStringLiteral("ID"), QStringLiteral("xmlDispDevice->ID"));
        r.text(c.Subst, QStringLiteral("Subst"), QStringLiteral("(AnsiString)xmlDispDevice->Subst"));
        r.text(c.DispName, QStringLiteral("DispName"), QStringLiteral("(AnsiString)xmlDispDevice->DispName"));
        r.text(c.U, QStringLiteral("U"), QStringLiteral("xmlDispDevice->U"));
        const auto key = toNumber(attrs, QStringLiteral("ID"));
        if (!key)
            return false;
        // Overwriting in place keeps the record where earlier signals may point.
        gModelConnections[*key] = c;
        ++outcome.connections;
    }
    for (const Attributes &attrs : doc.signalList) {
        stSignal s;
        FieldReader r(attrs, outcome.badFields);
        readSignalFields(r, s);
        const auto key = toNumber(attrs, QStringLiteral("GlobalNo"));
        const auto connId = toNumber(attrs, QStringLiteral("ConnID"));
        if (!key || !connId)
            return false;
        dropNameOf(*key);
        stSignal &stored = gModelSignals[*key];
        stored = s;
        stored.Connection = FindConnectionById(*connId);
        stored.FullName = fullNameOf(stored, serverTypeOne);
        gModelSignalNames[stored.FullName] = &stored;
        ++outcome.signalCount;
    }
    return true;
}

} // namespace

const stSignal *FindSignalByGlobalNo(qint32 globalNo)
{
    return findIn(gModelSignals, globalNo);
}

const stSignal *FindSignalByName(const QString &fullName)
{
    stSignal **found = findIn(gModelSignalNames, fullName);
    return found ? *found : nullptr;
}

const stConnection *FindConnectionById(qint32 id)
{
    return findIn(gModelConnections, id);
}

void ClearModelTables()
{
    gModelSignalNames.clear();
    gModelSignals.clear();
    gModelConnections.clear();
}

QString ModelXmlOutcome::caption() const
{
    switch (status) {
    case NotOpened:
        return QStringLiteral("Ошибка чтения");
    case BadStructure:
        return QStringLiteral("Ошибка при загрузке XML");
    case FillFailed:
        return QStringLiteral("Ошибка при обработке XML");
    case Loaded:
        break;
    }
    return badFields.isEmpty() ? QString() : QStringLiteral("Ошибка при получении значения");
}

QString ModelXmlOutcome::text() const
{
    switch (status) {
    case NotOpened:
        return QStringLiteral("Не удалось открыть файл 'model.xml'");
    case BadStructure:
        return QStringLiteral("Некорректная структура файла 'model.xml'.");
    case FillFailed:
        return QStringLiteral("Некорректный файл 'model.xml'");
    case Loaded:
        break;
    }
    if (badFields.isEmpty())
        return QString();
    // One box for the whole file: the first fields by name, the rest counted.
    constexpr int shown = 10;
    QStringList lines;
    for (int i = 0; i < badFields.size() && i < shown; ++i)
        lines << QStringLiteral("Некооректное значение поля = ") + badFields[i];
    if (badFields.size() > shown)
        lines << QStringLiteral("... и ещё %1").arg(badFields.size() - shown);
    return lines.join(QLatin1Char('\n'));
}

ModelXmlOutcome FillModelFromXml(const QByteArray &xml, bool serverTypeOne)
{
    ModelXmlOutcome outcome;
    Document doc;
    const std::optional<QString> text = decodeDocument(xml);
    if (!text || !readDocument(*text, doc)) {
        // A file with nothing in it could not be opened; anything else is a bad structure.
        const bool blank = text && text->trimmed().isEmpty();
        outcome.status = blank ? ModelXmlOutcome::NotOpened : ModelXmlOutcome::BadStructure;
        qCWarning(lcModel) << "model.xml is not well-formed";
        return outcome;
    }
    if (!doc.hasRoot) {
        outcome.status = ModelXmlOutcome::NotOpened;
        return outcome;
    }
    ClearModelTables();
    if (!fillTables(doc, serverTypeOne, outcome)) {
        outcome.status = ModelXmlOutcome::FillFailed;
        qCWarning(lcModel) << "model.xml: an element lacks its key; kept" << outcome.connections
                           << "connections and" << outcome.signalCount << "signals";
    }
    for (const QString &field : outcome.badFields)
        qCWarning(lcModel) << "model.xml: bad value of" << field;
    return outcome;
}

} // namespace model
