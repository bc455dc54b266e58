/*
 * Reads and writes posters as tab-separated text: one item's list behind its own header line, or a
 * whole book behind a file header with an "item" line before each item's posters. Both readers
 * give up on the first bad line and return nothing of what they had read, only why (the file
 * reader with its line number). Each kind carries a block rule, and checkWrite sorts a written
 * value into switching on, off or other. It refuses the write when an element whose item covers
 * the written item has unknown posters or a poster whose rule blocks that sort. The text helpers
 * shape refusals and single log lines.
 */
#include "platform/svgengine/Posters.h"

#include <QLocale>
#include <cmath>

namespace svgengine::posters {

namespace {

// Each header is compared whole with the text's first line, so any other first line makes the text
// of another format.
const QString kItemHeader = QStringLiteral("ulv-posters 1");
const QString kFileHeader = QStringLiteral("ulv-poster-file 1");
const QString kItemLine = QStringLiteral("item");
// The fields in the order posterLine writes them and readPosterLine reads them: kind, time, user,
// element, x, y, comment.
constexpr int kFields = 7;

// Backslash, tab and line breaks become two-character escapes, so no field can split a line or a
// column; a real tab in a comment is written as a backslash followed by t.
QString escaped(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// False on an unknown escape, a lone backslash or another control character.
bool unescaped(const QString &s, QString &out)
{
    out.clear();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Any raw character below 0x20 or DEL fails the line, an unescaped tab included.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i >= s.size())
            return false;
        switch (s.at(i).unicode()) {
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            return false;
        }
    }
    return true;
}

// The shortest text that reads back as the same number: a place read from a file or an item
// is written back unchanged.
QString number(double v)
{
    // The C locale writes a dot and no group separators whatever the workstation's locale; 0.1 is
    // written "0.1", not with seventeen digits.
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

QString posterLine(const Poster &p)
{
    // The time is written in UTC with milliseconds, which readPosterLine requires.
    return QStringList{escaped(p.kind),   p.placed.toUTC().toString(Qt::ISODateWithMs),
                       escaped(p.user),   escaped(p.element),
                       number(p.at.x()),  number(p.at.y()),
                       escaped(p.comment)}
        .join(QLatin1Char('\t'));
}

bool readNumber(const QString &s, double &v)
{
    bool ok = false;
    v = QLocale::c().toDouble(s, &ok);
    // NaN, infinities and magnitudes of 1e9 or more are refused as a place.
    return ok && std::isfinite(v) && std::abs(v) < 1e9;
}

// One poster line; problem names the fault.
bool readPosterLine(const QString &line, Poster &p, QString &problem)
{
    // The split keeps empty fields, so an empty comment or user still counts; a line of exactly
    // seven fields is required.
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() != kFields) {
        problem = QStringLiteral("строка плаката из %1 полей вместо %2").arg(f.size()).arg(kFields);
        return false;
    }
    double x = 0, y = 0;
    if (!unescaped(f[0], p.kind) || !unescaped(f[2], p.user) || !unescaped(f[3], p.element) ||
        !unescaped(f[6], p.comment)) {
        problem = QStringLiteral("недопустимый знак в строке плаката");
        return false;
    }
    // Only the kind must be non-empty; the other fields may be empty but are capped in length.
    if (p.kind.isEmpty() || p.kind.size() > kMaxKindId || p.user.size() > kMaxUser || p.element.size() > kMaxElement ||
        p.comment.size() > kMaxComment) {
        problem = QStringLiteral("поле плаката пусто или длиннее допустимого");
        return false;
    }
    p.placed = QDateTime::fromString(f[1], Qt::ISODateWithMs);
    // A time with no zone or with an offset does not come back with the UTC spec and is refused.
    if (!p.placed.isValid() || p.placed.timeSpec() != Qt::UTC) {
        problem = QStringLiteral("время плаката \"%1\" не прочитано").arg(f[1].left(40));
        return false;
    }
    if (!readNumber(f[4], x) || !readNumber(f[5], y)) {
        problem = QStringLiteral("место плаката не прочитано");
        return false;
    }
    p.at = QPointF(x, y);
    return true;
}

QStringList lines(const QString &text)
{
    QStringList out = text.split(QLatin1Char('\n'));
    // The writer ends the text with a line break: that gives one empty last entry.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

const QList<KindInfo> &kinds()
{
    // Each kind: its id as stored, its caption, its block rule and its picture resource.
    static const QList<KindInfo> list{
        {QStringLiteral("no-switch-people"), QStringLiteral("Не включать! Работают люди"), Block::SwitchOn,
         QStringLiteral(":/posters/no-switch-people.svg")},
        {QStringLiteral("no-switch-line"), QStringLiteral("Не включать! Работа на линии"), Block::SwitchOn,
         QStringLiteral(":/posters/no-switch-line.svg")},
        {QStringLiteral("no-open-people"), QStringLiteral("Не открывать! Работают люди"), Block::AnyWrite,
         QStringLiteral(":/posters/no-open-people.svg")},
        {QStringLiteral("grounded"), QStringLiteral("Заземлено"), Block::SwitchOn,
         QStringLiteral(":/posters/grounded.svg")},
        {QStringLiteral("work-here"), QStringLiteral("Работать здесь"), Block::None,
         QStringLiteral(":/posters/work-here.svg")},
        {QStringLiteral("test-danger"), QStringLiteral("Испытание. Опасно для жизни"), Block::AnyWrite,
         QStringLiteral(":/posters/test-danger.svg")},
        {QStringLiteral("note"), QStringLiteral("Заметка"), Block::None, QStringLiteral(":/posters/note.svg")},
    };
    return list;
}

const KindInfo *findKind(const QString &id)
{
    // Pointers returned point into the static list, so they stay valid for the program's life.
    for (const KindInfo &k : kinds())
        if (k.id == id)
            return &k;
    return nullptr;
}

QString blockCaption(Block block)
{
    switch (block) {
    case Block::None:
        return QStringLiteral("не блокирует команды");
    case Block::SwitchOn:
        return QStringLiteral("блокирует включение");
    case Block::SwitchOff:
        return QStringLiteral("блокирует отключение");
    case Block::AnyWrite:
        return QStringLiteral("блокирует любые команды");
    }
    // Reached only by a value outside the enum's four cases.
    return {};
}

Block Poster::block() const
{
    const KindInfo *k = findKind(kind);
    // A kind missing from the list blocks every command, so a poster of an unrecognised kind is
    // never taken as harmless.
    return k ? k->block : Block::AnyWrite;
}

QString Poster::caption() const
{
    const KindInfo *k = findKind(kind);
    return k ? k->caption : QStringLiteral("Неизвестный плакат \"%1\"").arg(kind);
}

QString writeItem(const QList<Poster> &posters)
{
    // An empty list still gets the header, so readItem reads it back as known with no posters
    // rather than as an empty value.
    QString out = kItemHeader + QLatin1Char('\n');
    for (const Poster &p : posters)
        out += posterLine(p) + QLatin1Char('\n');
    return out;
}

ItemPosters readItem(const QString &text)
{
    ItemPosters r;
    // The failure clears whatever posters were read, so a broken value never counts as a partial
    // list.
    auto fail = [&](const QString &why) {
        r.known = false;
        r.posters.clear();
        r.problem = why;
        return r;
    };
    // An empty value is a fault: its posters are unknown, not absent.
    if (text.isEmpty())
        return fail(QStringLiteral("значение пусто"));
    if (text.size() > kMaxItemText)
        return fail(QStringLiteral("значение длиннее %1 знаков").arg(kMaxItemText));
    const QStringList ls = lines(text);
    if (ls.isEmpty() || ls.first() != kItemHeader)
        return fail(QStringLiteral("значение другого формата"));
    // The lines after the header are the posters, so their count is the list's size less one.
    if (ls.size() - 1 > kMaxPostersPerItem)
        return fail(QStringLiteral("плакатов больше %1").arg(kMaxPostersPerItem));
    for (qsizetype i = 1; i < ls.size(); ++i) {
        Poster p;
        QString problem;
        if (!readPosterLine(ls[i], p, problem))
            return fail(problem);
        r.posters.append(p);
    }
    r.known = true;
    return r;
}

QString writeFile(const Book &book)
{
    QString out = kFileHeader + QLatin1Char('\n');
    for (auto it = book.cbegin(); it != book.cend(); ++it) {
        // Items with no posters are left out, so every item line written is followed by at least
        // one poster.
        if (it.value().isEmpty())
            continue;
        out += kItemLine + QLatin1Char('\t') + escaped(it.key()) + QLatin1Char('\n');
        for (const Poster &p : it.value())
            out += posterLine(p) + QLatin1Char('\n');
    }
    return out;
}

FileRead readFile(const QString &text)
{
    FileRead r;
    auto fail = [&](int line, const QString &why) {
        r.ok = false;
        r.book.clear();
        r.problem = QStringLiteral("строка %1: %2").arg(line).arg(why);
        return r;
    };
    if (text.size() > kMaxFileText)
        return fail(1, QStringLiteral("файл слишком велик"));
    const QStringList ls = lines(text);
    if (ls.isEmpty() || ls.first() != kFileHeader)
        return fail(1, QStringLiteral("файл другого формата"));
    QString current;
    bool haveItem = false;
    for (qsizetype i = 1; i < ls.size(); ++i) {
        const QString &line = ls[i];
        if (line.startsWith(kItemLine + QLatin1Char('\t'))) {
            // The item name is escaped like a field, and an empty or already filled item fails the
            // whole file.
            if (!unescaped(line.mid(kItemLine.size() + 1), current) || current.isEmpty() || r.book.contains(current))
                return fail(int(i + 1), QStringLiteral("имя элемента пусто, повторено или недопустимо"));
            haveItem = true;
            continue;
        }
        if (!haveItem)
            return fail(int(i + 1), QStringLiteral("плакат вне элемента"));
        Poster p;
        QString problem;
        if (!readPosterLine(line, p, problem))
            return fail(int(i + 1), problem);
        // The item's list is made at its first poster.
        QList<Poster> &list = r.book[current];
        if (list.size() >= kMaxPostersPerItem)
            return fail(int(i + 1), QStringLiteral("плакатов больше %1").arg(kMaxPostersPerItem));
        list.append(p);
    }
    r.ok = true;
    return r;
}

WriteKind classifyWrite(const QString &value)
{
    // Trimmed, "true" and "false" in any case; else a number in the C locale, then the Russian one
    // for a decimal comma. "0,0" reads 0 and switches off, "2" switches on, "open" is other.
    const QString v = value.trimmed();
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return WriteKind::SwitchOn;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return WriteKind::SwitchOff;
    bool ok = false;
    double d = QLocale::c().toDouble(v, &ok);
    if (!ok)
        d = QLocale(QLocale::Russian).toDouble(v, &ok);
    if (!ok || !std::isfinite(d))
        return WriteKind::Other;
    return d == 0 ? WriteKind::SwitchOff : WriteKind::SwitchOn;
}

bool blocks(Block block, WriteKind kind)
{
    switch (block) {
    case Block::None:
        return false;
    case Block::AnyWrite:
        return true;
    case Block::SwitchOn:
        // Switch-on blocking refuses every write but a switch off, so a value of another sort is
        // refused too.
        return kind != WriteKind::SwitchOff;
    case Block::SwitchOff:
        return kind != WriteKind::SwitchOn;
    }
    // Reached only by a value outside the enum, which is treated as blocking.
    return true;
}

bool covers(const QString &elementItem, const QString &writtenItem)
{
    // An element bound to no item covers nothing.
    if (elementItem.isEmpty())
        return false;
    if (writtenItem.compare(elementItem, Qt::CaseInsensitive) == 0)
        return true;
    // A longer written item is covered only when the element's item ends at a separator: "A.B"
    // covers "a.b/x" and "A.B.C" but not "A.BC".
    if (writtenItem.size() <= elementItem.size() || !writtenItem.startsWith(elementItem, Qt::CaseInsensitive))
        return false;
    const QChar next = writtenItem.at(elementItem.size());
    return next == QLatin1Char('\\') || next == QLatin1Char('/') || next == QLatin1Char(':') ||
           next == QLatin1Char('.');
}

Refusal checkWrite(const QHash<QString, ItemPosters> &state, const QString &item, const QString &value)
{
    Refusal r;
    const WriteKind kind = classifyWrite(value);
    // The first covering element met in the hash's order decides; unknown posters refuse whatever
    // the value, even where known posters would block nothing.
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        if (!covers(it.key(), item))
            continue;
        if (!it.value().known) {
            r.refused = true;
            r.elementItem = it.key();
            r.unknown = true;
            r.problem = it.value().problem;
            return r;
        }
        for (const Poster &p : it.value().posters)
            if (blocks(p.block(), kind)) {
                r.refused = true;
                r.elementItem = it.key();
                r.poster = p;
                return r;
            }
    }
    return r;
}

QString refusalText(const Refusal &r)
{
    // For unknown posters the reason the value was not read is shown instead of a poster.
    if (r.unknown)
        return QStringLiteral("Команда заблокирована: плакаты элемента \"%1\" неизвестны (%2).")
            .arg(r.elementItem, r.problem);
    QString text = QStringLiteral("Команда заблокирована плакатом \"%1\" на элементе \"%2\".")
                       .arg(r.poster.caption(), r.elementItem);
    if (!r.poster.comment.isEmpty())
        text += QStringLiteral("\nКомментарий: %1").arg(r.poster.comment);
    // An empty user is shown as "?", and the UTC time in local time.
    text += QStringLiteral("\nПовесил: %1, %2")
                .arg(r.poster.user.isEmpty() ? QStringLiteral("?") : r.poster.user,
                     r.poster.placed.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    return text;
}

QString describe(const Poster &p, const QString &elementItem)
{
    // Passed through oneLine so a comment with line breaks still makes a single log line.
    return oneLine(QStringLiteral("элемент \"%1\", плакат \"%2\", комментарий \"%3\", пользователь %4, %5")
                       .arg(elementItem, p.caption(), p.comment, p.user.isEmpty() ? QStringLiteral("?") : p.user,
                            p.placed.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
}

QString logTag()
{
    return QStringLiteral("posters");
}

// Each run of line breaks, tabs and control characters becomes one space, none at the start and
// none at the end, since the space is added only before the next kept character: "a\n\tb" gives "a
// b", and "a\n" gives "a".
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c.category() == QChar::Other_Control) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank && !out.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

} // namespace svgengine::posters
