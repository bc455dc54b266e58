#include "model/ModelTables.h"

#include "platform/classlib/Services.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcModel, "ulv.model.tables", QtWarningMsg)

namespace model {

namespace {

// The tables as the services object keeps them: what was read from one project goes when
// that project closes.
class StationModelState {
public:
    StationModelState()
    {
        m_closed = QObject::connect(&classlib::services(), &classlib::Services::projectClosed,
                                    [this] { tables = ModelTableSet(); });
    }
    ~StationModelState() { QObject::disconnect(m_closed); }
    StationModelState(const StationModelState &) = delete;
    StationModelState &operator=(const StationModelState &) = delete;

    ModelTableSet tables;

private:
    QMetaObject::Connection m_closed;
};

ModelTableSet &tables()
{
    return classlib::services().state<StationModelState>().tables;
}

template <typename Map> auto *findIn(Map &map, const typename Map::key_type &key)
{
    const auto it = map.lower_bound(key);
    using Value = std::remove_reference_t<decltype(it->second)>;
    return it != map.end() && !(key < it->first) ? &it->second : static_cast<Value *>(nullptr);
}

// The most attributes of one start tag in the file, counted on the bytes (UTF-8 and
// Windows-1251 alike) before the XML reader sees them: the reader compares every attribute
// of a tag with every other, so 80,000 attributes in one tag would cost it minutes. Stops
// counting once past limit.
int mostAttributesInATag(const QByteArray &xml, int limit)
{
    const char *p = xml.constData();
    const char *const end = p + xml.size();
    const auto skipPast = [&](const char *from, const char *marker) {
        const qsizetype length = qsizetype(qstrlen(marker));
        const QByteArrayView rest(from, end - from);
        const qsizetype at = rest.indexOf(QByteArrayView(marker, length));
        return at < 0 ? end : from + at + length;
    };
    int most = 0;
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        const QByteArrayView rest(p, end - p);
        if (rest.startsWith("<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            p = skipPast(p + 2, "?>");
        } else {
            // A start tag (or an end tag, or a declaration): '=' outside quoted values.
            int count = 0;
            char quote = 0;
            for (++p; p < end; ++p) {
                const char c = *p;
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++count > limit)
                        return count;
                } else if (c == '>') {
                    break;
                }
            }
            most = std::max(most, count);
        }
    }
    return most;
}

std::optional<qint32> toNumber(QStringView text)
{
    bool ok = false;
    const quint32 value = text.trimmed().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return qint32(value);
}

std::optional<bool> toBoolean(QStringView raw)
{
    const QStringView text = raw.trimmed();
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

// One attribute the load reads into a record field.
template <typename Record> struct Field {
    const char *name;
    const char *label; // as the message names it
    QString Record::*text = nullptr;
    qint32 Record::*number = nullptr;
    bool Record::*flag = nullptr;
    bool formula = false; // bound by ModelXmlLimits::formulaLength, not textLength
};

#define ULV_TEXT(f)                                                                                                    \
    Field<stSignal>                                                                                                    \
    {                                                                                                                  \
#f, "xmlSignal->" #f, &stSignal::f, nullptr, nullptr                                                           \
    }
#define ULV_NUMBER(f)                                                                                                  \
    Field<stSignal>                                                                                                    \
    {                                                                                                                  \
#f, "xmlSignal->" #f, nullptr, &stSignal::f, nullptr                                                           \
    }
#define ULV_BOOL(f)                                                                                                    \
    Field<stSignal>                                                                                                    \
    {                                                                                                                  \
#f, "xmlSignal->" #f, nullptr, nullptr, &stSignal::f                                                           \
    }
const Field<stSignal> kSignalFields[] = {
    ULV_NUMBER(GlobalNo),
    ULV_NUMBER(ConnID),
    ULV_TEXT(SubGroup),
    ULV_TEXT(Name),
    ULV_TEXT(ShortName),
    ULV_BOOL(Apts),
    ULV_BOOL(TUExists),
    ULV_TEXT(Units),
    ULV_NUMBER(DicId),
    ULV_NUMBER(Type),
    ULV_NUMBER(AlarmClass),
    ULV_NUMBER(AlarmType),
    ULV_TEXT(BlockTUOn),
    ULV_TEXT(BlockTUOff),
    ULV_BOOL(IsGeneral),
    Field<stSignal>{"GeneralExpr", "xmlSignal->GeneralExpr", &stSignal::GeneralExpr, nullptr, nullptr, true},
    ULV_TEXT(DeviceChannelName),
    ULV_NUMBER(ExprType),
    ULV_BOOL(IsRetr),
    ULV_NUMBER(UnitNum),
    ULV_NUMBER(DeviceNum),
    ULV_BOOL(IsDP),
};
#undef ULV_TEXT
#undef ULV_NUMBER
#undef ULV_BOOL

const Field<stConnection> kConnectionFields[] = {
    {"ID", "xmlDispDevice->ID", nullptr, &stConnection::ID, nullptr},
    {"Subst", "(AnsiString)xmlDispDevice->Subst", &stConnection::Subst, nullptr, nullptr},
    {"DispName", "(AnsiString)xmlDispDevice->DispName", &stConnection::DispName, nullptr, nullptr},
    {"U", "xmlDispDevice->U", &stConnection::U, nullptr, nullptr},
};

// The bad and the cut attributes of the whole file: each label once, and the count of every
// occurrence.
struct FieldNotes {
    explicit FieldNotes(ModelXmlOutcome &o) : outcome(o) {}
    void bad(const char *label) { note(label, outcome.badFields, outcome.badFieldCount); }
    void cut(const char *label) { note(label, outcome.cutFields, outcome.cutCount); }
    ModelXmlOutcome &outcome;

private:
    static void note(const char *label, QStringList &labels, qint64 &count)
    {
        ++count;
        const QString text = QLatin1String(label);
        if (!labels.contains(text))
            labels << text;
    }
};

// The first `length` characters of a text, never half of a surrogate pair.
QString cutText(QStringView text, int length)
{
    qsizetype n = length;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n).toString();
}

// Reads one element's attributes into a record, in one walk over them; a field whose
// attribute is missing or does not convert is noted and keeps its new-record value, a text
// past its bound is cut to it and noted.
template <typename Record, std::size_t N>
void readFields(const QXmlStreamAttributes &attributes, const Field<Record> (&fields)[N], Record &r,
                const ModelXmlLimits &limits, FieldNotes &notes, std::optional<qint32> *keys,
                const char *const *keyNames, int keyCount)
{
    bool seen[N] = {};
    for (const QXmlStreamAttribute &a : attributes) {
        if (!a.namespaceUri().isEmpty())
            continue;
        const QStringView name = a.name();
        for (std::size_t i = 0; i < N; ++i) {
            if (seen[i] || name != QLatin1String(fields[i].name))
                continue;
            const Field<Record> &f = fields[i];
            const QStringView value = a.value();
            if (f.text) {
                const int bound = f.formula ? limits.formulaLength : limits.textLength;
                if (value.size() > bound) {
                    r.*f.text = cutText(value, bound);
                    notes.cut(f.label);
                } else {
                    r.*f.text = value.toString();
                }
                seen[i] = true;
            } else if (f.number) {
                const auto v = toNumber(value);
                if (v)
                    r.*f.number = *v;
                seen[i] = v.has_value();
                for (int k = 0; k < keyCount; ++k)
                    if (qstrcmp(keyNames[k], f.name) == 0)
                        keys[k] = v;
            } else {
                const auto v = toBoolean(value);
                if (v)
                    r.*f.flag = *v;
                seen[i] = v.has_value();
            }
            break;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i])
            notes.bad(fields[i].label);
}

// What the tables take in memory, as the load counts it against ModelXmlLimits::tableBytes:
// a text's block (header, characters, terminator), a map node's links and the allocator's
// rounding. An estimate on the safe side, not a measurement.
constexpr qint64 kTextHeaderBytes = 32;
constexpr qint64 kNodeBytes = 48;

qint64 textBytes(qsizetype length)
{
    return length == 0 ? 0 : kTextHeaderBytes + 2 * (qint64(length) + 1);
}

template <typename Record, std::size_t N> qint64 recordBytes(const Record &r, const Field<Record> (&fields)[N])
{
    qint64 bytes = qint64(sizeof(Record)) + kNodeBytes;
    for (const Field<Record> &f : fields)
        if (f.text)
            bytes += textBytes((r.*f.text).size());
    return bytes;
}

// The length of the full name fullNameOf gives, before it is built.
qsizetype fullNameLength(const stSignal &s, bool serverTypeOne)
{
    qsizetype n = s.Name.size();
    if (!s.SubGroup.isEmpty())
        n += s.SubGroup.size() + 1;
    if (s.Connection) {
        n += s.Connection->DispName.size() + 1;
        if (serverTypeOne && !s.Connection->Subst.isEmpty())
            n += s.Connection->Subst.size() + 1;
    }
    return n;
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

// Links the signals filled so far to their connections (whichever part of the file these
// came in) and gives them their full names, in the order of the file: a later signal with the
// same full name takes the key over; a signal replaced by a later one with its number is
// named only as the later one. False, with the tables half linked, when the full names would
// take the tables past budget bytes (spent counts what they hold already).
bool linkSignals(ModelTableSet &t, const std::vector<qint32> &order, bool serverTypeOne, qint64 &spent, qint64 budget)
{
    for (auto &[number, s] : t.signalList) {
        s.Connection = findIn(t.connections, s.ConnID);
        spent +=
            textBytes(fullNameLength(s, serverTypeOne)) + qint64(sizeof(decltype(t.names)::value_type)) + kNodeBytes;
        if (spent > budget)
            return false;
        s.FullName = fullNameOf(s, serverTypeOne);
    }
    for (const qint32 number : order) {
        stSignal &s = t.signalList.at(number);
        t.names[s.FullName] = &s;
    }
    return true;
}

enum class List { Other, Connections, Signals };

} // namespace

const ModelTableSet &StationModel()
{
    return tables();
}

const stSignal *FindSignalByGlobalNo(qint32 globalNo)
{
    return findIn(tables().signalList, globalNo);
}

const stSignal *FindSignalByName(const QString &fullName)
{
    stSignal **found = findIn(tables().names, fullName);
    return found ? *found : nullptr;
}

const stConnection *FindConnectionById(qint32 id)
{
    return findIn(tables().connections, id);
}

void SwapModelTables(ModelTableSet &t)
{
    ModelTableSet &own = tables();
    own.connections.swap(t.connections);
    own.signalList.swap(t.signalList);
    own.names.swap(t.names);
}

QString ModelXmlOutcome::caption() const
{
    switch (status) {
    case NotOpened:
        return QStringLiteral("Ошибка чтения");
    case BadStructure:
    case TooLarge:
        return QStringLiteral("Ошибка при загрузке XML");
    case FillFailed:
        return QStringLiteral("Ошибка при обработке XML");
    case Cancelled:
        return QString();
    case Loaded:
        break;
    }
    return badFields.isEmpty() && cutFields.isEmpty() ? QString() : QStringLiteral("Ошибка при получении значения");
}

QString ModelXmlOutcome::cutSummary() const
{
    return QStringLiteral("Обрезано длинных значений: %1 (текст до %2 символов, формула до %3): %4")
        .arg(cutCount)
        .arg(cutLength)
        .arg(cutFormulaLength)
        .arg(cutFields.join(QStringLiteral(", ")));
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
    case TooLarge:
        return QStringLiteral("Файл 'model.xml' не загружен: %1.").arg(limitText);
    case Cancelled:
        return QString();
    case Loaded:
        break;
    }
    // One box for the whole file: the first fields by name, the other occurrences counted;
    // then one line for the cut values.
    constexpr int shown = 10;
    QStringList lines;
    for (int i = 0; i < badFields.size() && i < shown; ++i)
        lines << QStringLiteral("Некооректное значение поля = ") + badFields[i];
    if (badFieldCount > lines.size())
        lines << QStringLiteral("... и ещё %1").arg(badFieldCount - lines.size());
    if (cutCount > 0)
        lines << cutSummary();
    return lines.join(QLatin1Char('\n'));
}

ModelXmlOutcome ParseModelXml(const QByteArray &xml, bool serverTypeOne, ModelTableSet &into,
                              const ModelXmlLimits &limits, const std::atomic<bool> *cancel)
{
    ModelXmlOutcome outcome;
    into = ModelTableSet();
    const auto refuse = [&](ModelXmlOutcome::Status status, const QString &limit = QString()) {
        outcome.status = status;
        outcome.limitText = limit;
        outcome.badFields.clear();
        outcome.badFieldCount = 0;
        outcome.cutFields.clear();
        outcome.cutCount = 0;
        into = ModelTableSet();
        return outcome;
    };
    // A file with nothing in it could not be opened.
    if (xml.trimmed().isEmpty())
        return refuse(ModelXmlOutcome::NotOpened);
    if (mostAttributesInATag(xml, limits.attributesPerElement) > limits.attributesPerElement)
        return refuse(ModelXmlOutcome::TooLarge,
                      QStringLiteral("в элементе больше %1 атрибутов").arg(limits.attributesPerElement));

    FieldNotes notes(outcome);
    outcome.cutLength = limits.textLength;
    outcome.cutFormulaLength = limits.formulaLength;
    qint64 spent = 0; // what the new tables take, as recordBytes counts it
    const auto pastBudget = [&] {
        return refuse(
            ModelXmlOutcome::TooLarge,
            QStringLiteral("таблицам модели нужно больше %1 МБ памяти").arg((limits.tableBytes + (1 << 20) - 1) >> 20));
    };
    QXmlStreamReader reader(xml);
    bool hasRoot = false;
    bool filling = true; // false after an element without its key: the rest is only checked
    int depth = 0;
    List list = List::Other;
    std::vector<qint32> order; // signal numbers in the order of the file
    qint64 elements = 0;
    static const char *const kConnKeys[] = {"ID"};
    static const char *const kSignalKeys[] = {"GlobalNo", "ConnID"};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return refuse(ModelXmlOutcome::BadStructure); // no document types, so no entity is ever expanded
        case QXmlStreamReader::StartElement:
            if (++depth > limits.depth)
                return refuse(ModelXmlOutcome::TooLarge,
                              QStringLiteral("вложенность элементов больше %1").arg(limits.depth));
            if (cancel && (++elements & 0x3FF) == 0 && cancel->load(std::memory_order_relaxed))
                return refuse(ModelXmlOutcome::Cancelled);
            if (depth == 1) {
                hasRoot = reader.name() == QLatin1String("SSAsutp") && reader.namespaceUri().isEmpty();
                if (!hasRoot)
                    return refuse(ModelXmlOutcome::NotOpened);
            } else if (depth == 2) {
                list = reader.name() == QLatin1String("Connections") ? List::Connections
                       : reader.name() == QLatin1String("Signals")   ? List::Signals
                                                                     : List::Other;
            } else if (depth == 3 && list == List::Connections && reader.name() == QLatin1String("Conn")) {
                if (++outcome.connections > limits.connectionElements)
                    return refuse(ModelXmlOutcome::TooLarge,
                                  QStringLiteral("присоединений больше %1").arg(limits.connectionElements));
                if (!filling)
                    break;
                stConnection c;
                std::optional<qint32> key;
                readFields(reader.attributes(), kConnectionFields, c, limits, notes, &key, kConnKeys, 1);
                if (!key) {
                    filling = false;
                    --outcome.connections;
                    break;
                }
                // Overwriting in place keeps the record where it was.
                spent += recordBytes(c, kConnectionFields);
                if (spent > limits.tableBytes)
                    return pastBudget();
                into.connections[*key] = c;
            } else if (depth == 3 && list == List::Signals && reader.name() == QLatin1String("Signal")) {
                if (++outcome.signalCount > limits.signalElements)
                    return refuse(ModelXmlOutcome::TooLarge,
                                  QStringLiteral("сигналов больше %1").arg(limits.signalElements));
                if (!filling)
                    break;
                stSignal s;
                std::optional<qint32> keys[2];
                readFields(reader.attributes(), kSignalFields, s, limits, notes, keys, kSignalKeys, 2);
                if (!keys[0] || !keys[1]) {
                    filling = false;
                    --outcome.signalCount;
                    break;
                }
                spent += recordBytes(s, kSignalFields) + qint64(sizeof(qint32));
                if (spent > limits.tableBytes)
                    return pastBudget();
                into.signalList[*keys[0]] = s;
                order.push_back(*keys[0]);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return refuse(ModelXmlOutcome::BadStructure);
    if (!hasRoot)
        return refuse(ModelXmlOutcome::NotOpened);
    if (!linkSignals(into, order, serverTypeOne, spent, limits.tableBytes))
        return pastBudget();
    if (!filling)
        outcome.status = ModelXmlOutcome::FillFailed;
    // Counted as filled: elements after a missing key are only checked.
    if (!filling) {
        outcome.connections = qint64(into.connections.size());
        outcome.signalCount = qint64(order.size());
    }
    return outcome;
}

void LogModelXmlOutcome(const ModelXmlOutcome &outcome)
{
    switch (outcome.status) {
    case ModelXmlOutcome::BadStructure:
        qCWarning(lcModel) << "model.xml is not well-formed";
        break;
    case ModelXmlOutcome::FillFailed:
        qCWarning(lcModel) << "model.xml: an element lacks its key; kept" << outcome.connections << "connections and"
                           << outcome.signalCount << "signals";
        break;
    case ModelXmlOutcome::TooLarge:
        qCWarning(lcModel).noquote() << "model.xml refused:" << outcome.limitText;
        break;
    default:
        qCDebug(lcModel) << "model.xml:" << outcome.connections << "connections," << outcome.signalCount << "signals";
        break;
    }
    // One line for all the bad values, however many there are, and one for the cut ones.
    if (outcome.badFieldCount > 0)
        qCWarning(lcModel).noquote() << "model.xml:" << outcome.badFieldCount << "missing or bad values, of"
                                     << outcome.badFields.join(QStringLiteral(", "));
    if (outcome.cutCount > 0)
        qCWarning(lcModel).noquote() << "model.xml:" << outcome.cutSummary();
}

ModelXmlOutcome FillModelFromXml(const QByteArray &xml, bool serverTypeOne, const ModelXmlLimits &limits)
{
    ModelTableSet tables;
    const ModelXmlOutcome outcome = ParseModelXml(xml, serverTypeOne, tables, limits);
    if (outcome.replacesTables())
        SwapModelTables(tables);
    LogModelXmlOutcome(outcome);
    return outcome;
}

} // namespace model
