#pragma once
// Safety posters, without any widget: the kinds and what each blocks, a poster, the text
// that holds the posters of one element (the value of its posters item on the OPC server),
// the workstation's poster file, and the interlock decision over what is known.
//
// A reader never takes text it does not fully understand for "no posters": damaged text
// makes the element's posters unknown, and unknown posters block every command.

#include "svgengine_export.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace svgengine::posters {

// What a poster forbids.
enum class Block { None, SwitchOn, SwitchOff, AnyWrite };

struct SVGENGINE_EXPORT KindInfo {
    QString id;      // as stored
    QString caption; // as shown and printed on it
    Block block = Block::None;
    QString picture; // resource of its picture
};

// The standard kinds, in menu order; "note" (a free note) last.
SVGENGINE_EXPORT const QList<KindInfo> &kinds();
SVGENGINE_EXPORT const KindInfo *findKind(const QString &id);
SVGENGINE_EXPORT QString blockCaption(Block block);

constexpr int kMaxComment = 200;
constexpr int kMaxUser = 64;
constexpr int kMaxKindId = 32;
constexpr int kMaxElement = 256;
constexpr int kMaxPostersPerItem = 32;
constexpr int kMaxItemText = 64 * 1024;
constexpr int kMaxFileText = 4 * 1024 * 1024;

struct SVGENGINE_EXPORT Poster {
    QString kind;
    QString comment;
    QString user;
    QDateTime placed; // UTC, milliseconds
    QString element;  // the id of the element it was placed on
    QPointF at;       // where it was placed, in the drawing's root user space
    bool operator==(const Poster &o) const = default;

    bool knownKind() const { return findKind(kind) != nullptr; }
    // An unknown kind blocks everything: it was placed for a reason this program cannot read.
    Block block() const;
    QString caption() const;
};

// The posters of one element as far as they are known.
struct SVGENGINE_EXPORT ItemPosters {
    bool known = false; // false: the value could not be read or understood
    QList<Poster> posters;
    QString problem; // why they are unknown
    bool operator==(const ItemPosters &o) const = default;
};

// The value of a posters item. Header line "ulv-posters 1", then one line per poster:
// kind, placed (ISO 8601 UTC), user, element, x, y, comment, separated by tabs, with "\\",
// "\t", "\n" and "\r" escaped by a backslash. An empty value is unknown, not "none": a
// fresh or lost item is not evidence that no poster hangs there.
SVGENGINE_EXPORT QString writeItem(const QList<Poster> &posters);
SVGENGINE_EXPORT ItemPosters readItem(const QString &text);

// The workstation's poster file: "ulv-poster-file 1", then for each element a line
// "item<TAB>name" followed by its poster lines as in an item.
using Book = QMap<QString, QList<Poster>>;
struct SVGENGINE_EXPORT FileRead {
    bool ok = false;
    Book book;
    QString problem;
};
SVGENGINE_EXPORT QString writeFile(const Book &book);
SVGENGINE_EXPORT FileRead readFile(const QString &text);

// What a write does, told from the value written: a non-zero number or "true" switches on,
// zero or "false" switches off, anything else is some other write.
enum class WriteKind { SwitchOn, SwitchOff, Other };
SVGENGINE_EXPORT WriteKind classifyWrite(const QString &value);
// A poster that blocks switching on also blocks a write it cannot tell from one, and so on.
SVGENGINE_EXPORT bool blocks(Block block, WriteKind kind);

// Does the posters item of element key cover the item written? The element's own item
// and every item below it (after a separator).
SVGENGINE_EXPORT bool covers(const QString &elementItem, const QString &writtenItem);

struct SVGENGINE_EXPORT Refusal {
    bool refused = false;
    QString elementItem;
    bool unknown = false; // the element's posters are unknown
    Poster poster;        // the blocking poster when known
    QString problem;
};
// The first element whose posters forbid writing value to item.
SVGENGINE_EXPORT Refusal checkWrite(const QHash<QString, ItemPosters> &state, const QString &item,
                                    const QString &value);
// The box text of a refusal.
SVGENGINE_EXPORT QString refusalText(const Refusal &r);
// One line for the logs: who, when, element, kind, comment.
SVGENGINE_EXPORT QString describe(const Poster &p, const QString &elementItem);
// A placing, a removing or a refused command, for the host's operational log.
struct SVGENGINE_EXPORT PosterEvent {
    // Carried: a command the interlock let pass and the server took.
    enum Action { Placed, Removed, RemovedAll, Refused, Carried };
    Action action = Placed;
    QDateTime time;       // UTC
    QString user;         // who acted, or whose command was refused; empty: nobody logged on
    QString elementItem;  // the element's item
    QString item;         // refused or carried: the item written
    bool unknown = false; // refused, or all removed, while the element's posters were unknown
    Poster poster;        // placed, removed, or the poster that blocked
    QString what; // refused or carried: the command's kind ("включение", "отключение", "запись")
    // Refused or carried: what the value written does; Other also when it was not known yet.
    WriteKind write = WriteKind::Other;
    int count = 0; // all removed: how many were known
    QString text;  // the message log's line, one line
};

// A text as one line of a log: line breaks, tabs and other control characters become one blank.
SVGENGINE_EXPORT QString oneLine(const QString &text);

// The message log's tag of every line about posters and the commands they refuse: a name of
// the source, as the other tags are, since most of these lines begin with "Плакаты" themselves.
SVGENGINE_EXPORT QString logTag();

} // namespace svgengine::posters
