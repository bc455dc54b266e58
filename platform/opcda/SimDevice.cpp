/*
 * Simulates an OPC DA server device. SimDevice reads an XML address space into a tree of Node
 * objects, indexes its items by id, and serves reads, writes and group updates to the SimServer
 * connections it creates. A 25 ms timer drives value generators, delayed answers and each
 * connection's groups. Every write passes through storeValue, which also updates alarm texts,
 * alarm counts and following items. A users branch turns comma-text writes into logon, lock and
 * user-list commands backed by PBKDF2 hashes, and items marked persist survive restarts through a
 * checksummed state file beside the address space.
 */
#include "SimulatedServer.h"

#include "internal/SimModel.h"
#include "internal/SimServer.h"
#include "internal/ValueConvert.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/XmlFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace opcda {

using namespace classlib;
using sim::Node;

namespace {

// storeValue stops passing values on below this depth, which also ends a cycle of items that
// follow each other.
constexpr int kFollowDepth = 8;
// Limits of the address-space file: branches nest far less in any real server, and the
// reader and every walk over the tree recurse; a day between generator steps is plenty.
constexpr int kMaxAddressSpaceDepth = 256;
constexpr qint64 kMaxGeneratorIntervalMs = 86'400'000;

// A missing attribute reads as an empty string.
QString attr(const pugi::xml_node &n, const char *name)
{
    return QString::fromUtf8(n.attribute(name).value());
}

// Only true, 1 or yes (trimmed, any case) count as true, and any other text present counts as
// false. The fallback applies only when the attribute is absent.
bool attrBool(const pugi::xml_node &n, const char *name, bool fallback)
{
    const pugi::xml_attribute a = n.attribute(name);
    if (!a)
        return fallback;
    const QString v = QString::fromUtf8(a.value()).trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes");
}

// Text that is not a number falls back just like a missing attribute, so "abc" gives the fallback,
// not 0.
double attrDouble(const pugi::xml_node &n, const char *name, double fallback)
{
    const pugi::xml_attribute a = n.attribute(name);
    if (!a)
        return fallback;
    bool ok = false;
    const double d = QString::fromUtf8(a.value()).trimmed().toDouble(&ok);
    return ok ? d : fallback;
}

// Comma text as the clients build it: fields split at commas (and blanks outside
// quotes), double-quoted fields with inner quotes doubled, a trailing comma giving an
// empty last field.
QStringList parseCommaText(const QString &text)
{
    // Reads one field at a time: a quoted field runs to its closing quote, a plain one to the next
    // blank or comma. After each field, blanks are skipped and one comma is consumed. So `a,
    // "b""c",` gives a, b"c and an empty last field, and "a b" gives two fields.
    QStringList out;
    const qsizetype n = text.size();
    // Space and the control characters with codes 1 to 32 count as blanks; NUL does not.
    auto blank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32; };
    qsizetype i = 0;
    while (blank(i))
        ++i;
    while (i < n) {
        QString field;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > 32 && text[i] != QLatin1Char(','))
                ++i;
            field = text.mid(start, i - start);
        }
        out.append(field);
        while (blank(i))
            ++i;
        if (i < n && text[i] == QLatin1Char(',')) {
            // Only a comma that is the very last character yields the trailing empty field; a
            // comma followed by blanks does not.
            if (i + 1 == n)
                out.append(QString());
            do
                ++i;
            while (blank(i));
        }
    }
    return out;
}

// What the "Pwd" item shows instead of the password: a token that changes with the
// password and from which nothing can be recovered. Written back unchanged by "chUser"
// it keeps the password as it is.
QString passwordToken(const sim::UserRecord &user)
{
    // Hashes the stored hash, not the password, behind a fixed prefix, and keeps 16 hex digits.
    // The token therefore changes whenever the hash does, and each makePasswordHash draws a new
    // salt. chUser compares a written password field against this token.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayLiteral("pwd-token:") + user.passwordHash.toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("*") + QString::fromLatin1(digest.toHex().left(16));
}

// The file as UTF-8 for the parser. The declared encoding decides; Windows-1251 and UTF-8
// are what our files use. A UTF-8 file is passed on as it is (without its byte-order
// mark); its text is decoded item by item as it is read.
QByteArray fileAsUtf8(QByteArray bytes)
{
    // Only the first 512 bytes are searched for the end of the XML declaration. The declaration is
    // lowercased before the encoding names are looked for, so "Windows-1251" matches too.
    const qsizetype end = QByteArrayView(bytes).first(qMin(bytes.size(), qsizetype(512))).indexOf("?>");
    const QByteArray head = end > 0 ? bytes.left(end).toLower() : QByteArray();
    // A file that opens with a byte-order mark fails the startsWith test here and is handled as
    // UTF-8 below.
    if (head.startsWith("<?xml") && (head.contains("windows-1251") || head.contains("cp1251"))) {
        QStringDecoder decoder("windows-1251");
        return QString(decoder.decode(bytes)).toUtf8();
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return bytes;
}

int lineOf(const QByteArray &utf8, ptrdiff_t offset)
{
    // Lines count from 1: the number of newlines before the byte offset, plus one. The offsets
    // from pugixml refer to this same UTF-8 buffer.
    return int(utf8.left(qsizetype(offset)).count('\n')) + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Passwords

QString makePasswordHash(const QString &password, int iterations)
{
    // A fresh 16-byte salt (four random 32-bit words) per call makes two hashes of one password
    // differ. The result has four fields joined by "$": the scheme, the iteration count, the
    // base64 salt and the base64 32-byte key. verifyPassword splits on the same separator.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    // An empty stored hash is an account without a password, and only the empty password matches
    // it.
    if (stored.isEmpty())
        return password.isEmpty();
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Anything not in the exact four-field form that makePasswordHash writes is refused rather
    // than compared.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.isEmpty())
        return false;
    // The key is derived at the stored key's length, so a stored key of any length can be checked.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              iterations, quint64(expected.size()));
    // Compared in constant time.
    uchar diff = key.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < qMin(key.size(), expected.size()); ++i)
        diff |= uchar(key[i] ^ expected[i]);
    return diff == 0;
}

// ---------------------------------------------------------------------------------------
// Loading

namespace {

// Carries state through one read of the address space. readChildren recurses through the XML,
// while the other members collect what can only be settled once the whole tree exists: follow
// sources, rename journals, users and generators. loadFile then resolves these and hands them to
// the device.
struct Loader {
    SimDevice &device;
    QChar sep;
    QString error;
    std::vector<std::unique_ptr<sim::Generator>> generators;
    // Each follow generator with its source text as written, resolved once the tree is indexed.
    QList<QPair<sim::Generator *, QString>> follows;
    // Records in file order; they become the first slots.
    QList<std::shared_ptr<sim::UserRecord>> users;
    QList<QPair<qint32, QString>> categories;
    int slotCount = 0;
    // Set by the users element, and its being non-null marks that one was already read.
    Node *usersBranch = nullptr;
    QByteArray utf8;
    QList<QPair<Node *, QString>> renameJournals = {};
    qsizetype items = 0; // <item> elements read, for the size of the index

    // Only the first error is kept, with its line. Returning false lets every reader write "return
    // fail(...)" and unwind at once.
    bool fail(const pugi::xml_node &n, const QString &message)
    {
        if (error.isEmpty())
            error = QStringLiteral("line %1: %2").arg(lineOf(utf8, n.offset_debug())).arg(message);
        return false;
    }

    // A name must be non-empty and free of the separator, because item ids are names joined by it.
    // A child inherits its parent's protection, and a null from addNewChild is reported as a name
    // repeated within one branch.
    Node *makeChild(Node *parent, const pugi::xml_node &x, const QString &name)
    {
        if (name.isEmpty()) {
            fail(x, QStringLiteral("<%1> without a name").arg(QString::fromUtf8(x.name())));
            return nullptr;
        }
        if (name.contains(sep)) {
            fail(x, QStringLiteral("name \"%1\" contains the separator \"%2\"").arg(name, sep));
            return nullptr;
        }
        auto node = std::make_unique<Node>();
        node->name = name;
        node->isProtected = parent->isProtected;
        Node *added = parent->addNewChild(std::move(node));
        if (!added) {
            fail(x, QStringLiteral("\"%1\" appears twice in one branch").arg(name));
            return nullptr;
        }
        added->itemId = device.joinId(parent->itemId, name);
        return added;
    }

    bool readItemAttributes(Node *node, const pugi::xml_node &x)
    {
        node->isItem = true;
        // Missing attributes default to type R8 and access rw. Both 0xFFFF and VT_EMPTY from
        // typeFromName are refused as unknown types.
        const char *const typeText = x.attribute("type").as_string("R8");
        node->type = sim::typeFromName(typeText);
        if (node->type == 0xFFFF || node->type == VT_EMPTY)
            return fail(x, QStringLiteral("unknown type \"%1\"").arg(QString::fromUtf8(typeText)));
        const char *const accessText = x.attribute("access").as_string("rw");
        const QString access = QString::fromUtf8(accessText).toLower();
        if (access == QLatin1String("r"))
            node->access = access::Readable;
        else if (access == QLatin1String("w"))
            node->access = access::Writeable;
        else if (access == QLatin1String("rw"))
            node->access = access::Readable | access::Writeable;
        else
            return fail(x, QStringLiteral("access \"%1\" is not r, w or rw").arg(access));
        const QString value = attr(x, "value");
        if (!sim::parseValue(value, node->type, node->value))
            return fail(x, QStringLiteral("value \"%1\" is not of type %2").arg(value, sim::typeName(node->type)));
        if (x.attribute("quality")) {
            const QString q = attr(x, "quality").toLower();
            bool ok = false;
            // Base 0 accepts decimal, 0x hex or leading-0 octal, so "192", "0xC0" and "0300" all
            // mean Good. The three words override a failed numeric parse.
            uint number = q.toUInt(&ok, 0);
            if (q == QLatin1String("good"))
                number = quality::Good, ok = true;
            else if (q == QLatin1String("bad"))
                number = quality::Bad, ok = true;
            else if (q == QLatin1String("uncertain"))
                number = quality::Uncertain, ok = true;
            if (!ok || number > 0xFFFF)
                return fail(x, QStringLiteral("quality \"%1\" is not a number").arg(q));
            node->quality = quint16(number);
        }
        node->description = attr(x, "description");
        node->isProtected = attrBool(x, "protected", node->isProtected);
        node->persist = attrBool(x, "persist", false);
        if (x.attribute("renameJournal"))
            renameJournals.append({node, attr(x, "renameJournal")});
        for (pugi::xml_node p : x.children("property")) {
            bool ok = false;
            const uint id = attr(p, "id").toUInt(&ok);
            if (!ok || id == 0)
                return fail(p, QStringLiteral("property without a numeric id"));
            // A property without a type is a string. Property 101 (Description) sets the item's
            // description instead of entering the map, and since it is read after the attribute,
            // it wins over it.
            const quint16 t = p.attribute("type") ? sim::typeFromName(attr(p, "type")) : quint16(VT_BSTR);
            sim::ExtraProperty prop;
            if (t == 0xFFFF || !sim::parseValue(attr(p, "value"), t, prop.value))
                return fail(p, QStringLiteral("property %1 has a bad type or value").arg(id));
            prop.description = attr(p, "description");
            if (id == property::Description)
                node->description = prop.value.string();
            else
                node->properties.insert(id, prop);
        }
        // Generators are read after the value so that each can start from it.
        for (pugi::xml_node g : x.children("generator")) {
            if (!readGenerator(node, g))
                return false;
        }
        return true;
    }

    bool readGenerator(Node *node, const pugi::xml_node &g)
    {
        auto gen = std::make_unique<sim::Generator>();
        gen->target = node;
        const QString kind = attr(g, "kind").toLower();
        if (kind == QLatin1String("ramp"))
            gen->kind = sim::Generator::Kind::Ramp;
        else if (kind == QLatin1String("sine"))
            gen->kind = sim::Generator::Kind::Sine;
        else if (kind == QLatin1String("random"))
            gen->kind = sim::Generator::Kind::RandomWalk;
        else if (kind == QLatin1String("toggle"))
            gen->kind = sim::Generator::Kind::Toggle;
        else if (kind == QLatin1String("follow"))
            gen->kind = sim::Generator::Kind::Follow;
        else
            return fail(g, QStringLiteral("unknown generator kind \"%1\"").arg(kind));
        const double interval = attrDouble(g, "interval", 1000);
        // Written as !(interval >= 10) so that a NaN interval is refused as well.
        if (!(interval >= 10))
            return fail(g, QStringLiteral("generator interval below 10 ms"));
        if (interval > kMaxGeneratorIntervalMs)
            return fail(g, QStringLiteral("generator interval above %1 ms").arg(kMaxGeneratorIntervalMs));
        gen->intervalMs = qint64(interval);
        gen->min = attrDouble(g, "min", 0);
        gen->max = attrDouble(g, "max", 100);
        gen->step = attrDouble(g, "step", 1);
        gen->amplitude = attrDouble(g, "amplitude", 1);
        gen->offset = attrDouble(g, "offset", 0);
        gen->periodMs = attrDouble(g, "period", 10000);
        const double seed = attrDouble(g, "seed", 1);
        // The same form for the seed: NaN, or anything outside the 32-bit range, is refused before
        // the cast.
        if (!(seed >= 0 && seed <= 4294967295.0))
            return fail(g, QStringLiteral("generator seed outside 0..4294967295"));
        gen->seed = quint32(seed);
        // The generator starts from the item's numeric value, else from min, so a ramp continues
        // from the value the file gives.
        gen->current = node->value.isNumeric() ? node->value.toDouble() : gen->min;
        if (gen->kind == sim::Generator::Kind::Follow) {
            gen->source = attr(g, "source");
            if (gen->source.isEmpty())
                return fail(g, QStringLiteral("follow generator without a source"));
            // Follow sources are resolved in loadFile after the tree is indexed, since a source
            // may appear later in the file.
            follows.append({gen.get(), gen->source});
        }
        if (gen->max < gen->min || gen->periodMs <= 0)
            return fail(g, QStringLiteral("generator with max below min or a period of 0"));
        generators.push_back(std::move(gen));
        return true;
    }

    bool readChildren(Node *parent, const pugi::xml_node &x)
    {
        // A branch may hold thousands of items: room for all of them at once.
        qsizetype elements = 0;
        // Counts only the item and branch children, the ones that become nodes, so space is
        // reserved once before they are added.
        for (pugi::xml_node c = x.first_child(); c; c = c.next_sibling())
            elements += !std::strcmp(c.name(), "item") || !std::strcmp(c.name(), "branch") ? 1 : 0;
        if (elements > 1) {
            parent->children.reserve(parent->children.size() + size_t(elements));
            parent->byName.reserve(parent->byName.size() + elements);
        }
        for (pugi::xml_node c : x.children()) {
            if (c.type() != pugi::node_element)
                continue;
            const char *const name = c.name();
            // These children belong to their item and are read by readItemAttributes.
            if (!std::strcmp(name, "property") || !std::strcmp(name, "generator"))
                continue; // read with their item
            if (!std::strcmp(name, "item")) {
                ++items;
                Node *n = makeChild(parent, c, attr(c, "name"));
                // An item may hold children of its own, read the same way as a branch's.
                if (!n || !readItemAttributes(n, c) || !readChildren(n, c))
                    return false;
            } else if (!std::strcmp(name, "branch")) {
                Node *n = makeChild(parent, c, attr(c, "name"));
                if (!n)
                    return false;
                n->description = attr(c, "description");
                n->isProtected = attrBool(c, "protected", n->isProtected);
                if (!readChildren(n, c))
                    return false;
            } else if (!std::strcmp(name, "users")) {
                if (!readUsers(parent, c))
                    return false;
            } else if (!std::strcmp(name, "alarms")) {
                if (!readAlarms(parent, c))
                    return false;
            } else {
                return fail(c, QStringLiteral("unknown element <%1>").arg(QString::fromUtf8(name)));
            }
        }
        return true;
    }

    // Builds a generated item directly with addChild, without the name checks of makeChild. Its
    // value is whatever parseValue makes of empty text for the type.
    Node *plainItem(Node *parent, const QString &name, quint16 type, quint32 rights)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->itemId = device.joinId(parent->itemId, name);
        node->isItem = true;
        node->type = type;
        node->access = rights;
        sim::parseValue(QString(), type, node->value);
        return parent->addChild(std::move(node));
    }

    bool readUsers(Node *parent, const pugi::xml_node &x)
    {
        // Only one users branch may exist, since the device keeps a single set of slots and one
        // Locked item.
        if (usersBranch)
            return fail(x, QStringLiteral("a second <users> branch"));
        const QString name = x.attribute("name") ? attr(x, "name") : QStringLiteral("Users");
        Node *users = makeChild(parent, x, name);
        if (!users)
            return false;
        // The users node is itself a writable text item, and writes to it are the logon and logoff
        // commands. It is never protected, so a client can log on before holding any category.
        users->isItem = true;
        users->type = VT_BSTR;
        users->value = Variant::fromString(QString());
        users->access = access::Readable | access::Writeable;
        users->role = Node::Role::UsersCommand;
        users->isProtected = false;
        usersBranch = users;
        for (pugi::xml_node c : x.children("category")) {
            bool ok = false;
            const qint32 id = attr(c, "id").toInt(&ok);
            if (!ok)
                return fail(c, QStringLiteral("category without a numeric id"));
            categories.append({id, attr(c, "caption")});
        }
        for (pugi::xml_node u : x.children("user")) {
            auto rec = std::make_shared<sim::UserRecord>();
            rec->name = attr(u, "name");
            if (rec->name.isEmpty())
                return fail(u, QStringLiteral("user without a name"));
            for (const auto &other : std::as_const(this->users))
                if (other->name == rec->name)
                    return fail(u, QStringLiteral("user \"%1\" appears twice").arg(rec->name));
            // Passwords are stored only as hashes. An empty attribute means no password; anything
            // else must be in makePasswordHash's form.
            rec->passwordHash = attr(u, "password");
            if (!rec->passwordHash.isEmpty() && !rec->passwordHash.startsWith(QLatin1String("pbkdf2-sha256$")))
                return fail(u, QStringLiteral("password of \"%1\" is not in the stored form").arg(rec->name));
            rec->admin = attrBool(u, "admin", false);
            bool ok = true;
            rec->category = u.attribute("category") ? attr(u, "category").toInt(&ok) : 0;
            if (!ok)
                return fail(u, QStringLiteral("category of \"%1\" is not a number").arg(rec->name));
            rec->passwordChange = attrBool(u, "passwordChange", false);
            this->users.append(rec);
        }
        bool ok = true;
        // Slots default to 16 and must hold every user, up to 1000. For example, 3 users with
        // slots="2" is refused.
        slotCount = x.attribute("slots") ? attr(x, "slots").toInt(&ok) : 16;
        if (!ok || slotCount < this->users.size() || slotCount > 1000)
            return fail(x, QStringLiteral("slots must hold every user (at most 1000)"));
        plainItem(users, QStringLiteral("Locked"), VT_BOOL, access::Readable);
        auto list = std::make_unique<Node>();
        list->name = QStringLiteral("List");
        list->itemId = device.joinId(users->itemId, list->name);
        Node *listNode = users->addChild(std::move(list));
        // Slots are numbered from 1, and each is a writable command item. Its slot field is the
        // 0-based index into the device's slot list, and its five read-only children show the
        // record published there.
        for (int i = 0; i < slotCount; ++i) {
            Node *slot = plainItem(listNode, QString::number(i + 1), VT_BSTR, access::Readable | access::Writeable);
            slot->role = Node::Role::RecordCommand;
            slot->slot = i;
            plainItem(slot, QStringLiteral("UserName"), VT_BSTR, access::Readable);
            plainItem(slot, QStringLiteral("Category"), VT_I4, access::Readable);
            plainItem(slot, QStringLiteral("Access"), VT_I4, access::Readable);
            plainItem(slot, QStringLiteral("Pwd"), VT_BSTR, access::Readable);
            plainItem(slot, QStringLiteral("PasswordChange"), VT_BOOL, access::Readable);
        }
        auto ctgs = std::make_unique<Node>();
        ctgs->name = QStringLiteral("CtgList");
        ctgs->itemId = device.joinId(users->itemId, ctgs->name);
        Node *ctgNode = users->addChild(std::move(ctgs));
        // Categories become CtgList entries numbered from 1 in file order, each holding its id and
        // caption.
        for (qsizetype i = 0; i < categories.size(); ++i) {
            auto c = std::make_unique<Node>();
            c->name = QString::number(i + 1);
            c->itemId = device.joinId(ctgNode->itemId, c->name);
            Node *cn = ctgNode->addChild(std::move(c));
            plainItem(cn, QStringLiteral("CtgID"), VT_I4, access::Readable)->value =
                Variant::fromInt(categories[i].first, VT_I4);
            plainItem(cn, QStringLiteral("CtgCaption"), VT_BSTR, access::Readable)->value =
                Variant::fromString(categories[i].second);
        }
        return true;
    }

    bool readAlarms(Node *parent, const pugi::xml_node &x)
    {
        // The alarm branch is itself an item; storeValue keeps its value at the count of its
        // alarms in state 1.
        Node *branch = makeChild(parent, x, attr(x, "name"));
        if (!branch)
            return false;
        branch->isItem = true;
        branch->type = VT_I4;
        branch->access = access::Readable;
        branch->value = Variant::fromInt(0, VT_I4);
        branch->description = attr(x, "description");
        QStringList texts;
        // State texts are split at ";" and indexed by state, so texts "off;on" show "on" for state
        // 1. A state beyond the list shows its number.
        if (x.attribute("texts"))
            texts = attr(x, "texts").split(QLatin1Char(';'));
        auto list = std::make_unique<Node>();
        list->name = QStringLiteral("List");
        list->itemId = device.joinId(branch->itemId, list->name);
        list->role = Node::Role::AlarmList;
        Node *listNode = branch->addChild(std::move(list));
        for (pugi::xml_node a : x.children("alarm")) {
            Node *alarm = makeChild(listNode, a, attr(a, "name"));
            if (!alarm)
                return false;
            alarm->isItem = true;
            alarm->type = VT_I4;
            alarm->access = access::Readable | access::Writeable;
            alarm->role = Node::Role::Alarm;
            alarm->linksToSet().alarmBranch = branch;
            alarm->linksToSet().stateTexts = texts;
            alarm->description = attr(a, "description");
            alarm->isProtected = attrBool(a, "protected", alarm->isProtected);
            if (!sim::parseValue(attr(a, "value"), VT_I4, alarm->value))
                return fail(a, QStringLiteral("alarm state \"%1\" is not a number").arg(attr(a, "value")));
            // An alarm starts acknowledged unless the acknowledged attribute holds any text other
            // than true, 1 or yes. In that case the vendor bit is set on top of Good.
            alarm->quality = quint16(quality::Good | (attrBool(a, "acknowledged", true) ? 0 : quality::Unacknowledged));
            // The child text item receives the state text that storeValue writes for each state.
            Node *text = plainItem(alarm, QString::fromUtf8("Сигнал"), VT_BSTR, access::Readable);
            alarm->linksToSet().alarmText = text;
            for (pugi::xml_node g : a.children("generator")) {
                if (!readGenerator(alarm, g))
                    return false;
            }
        }
        return true;
    }
};

} // namespace

SimDevice::SimDevice(SimulatorOptions options) : m_options(std::move(options))
{
    // Without a configured CLSID, one is derived by name from the lowercased ProgID. It is
    // therefore the same on every run and for any letter case of the ProgID.
    if (m_options.clsid.isNull())
        m_options.clsid = QUuid::createUuidV5(QUuid(QStringLiteral("{6f1c2b7e-52a4-4c1e-9d0a-0f6a8e4b1c11}")),
                                              m_options.progId.toLower());
    m_vendor = m_options.vendor.isEmpty() ? QStringLiteral("ZOV") : m_options.vendor;
    // Timer ticks run through guarded, as queued answers do in post.
    connect(&m_timer, &QTimer::timeout, this, [this] { guarded([this] { tick(); }); });
}

SimDevice::~SimDevice() = default;

ServerClassInfo SimDevice::classInfo() const
{
    ServerClassInfo info;
    info.progId = m_options.progId;
    info.clsid = m_options.clsid;
    info.description =
        m_options.description.isEmpty() ? QStringLiteral("Simulated OPC DA server") : m_options.description;
    info.vendor = m_vendor;
    // Listed under both the 2.0 and the 3.0 categories, so a search for either finds it.
    info.categories = {catidOpcDaServer20(), catidOpcDaServer30()};
    return info;
}

QString SimDevice::joinId(const QString &parentId, const QString &name) const
{
    // Children of the root take their bare name as id. Otherwise parent "A" and name "B" with
    // separator ":" give "A:B".
    if (parentId.isEmpty())
        return name;
    QString id;
    id.reserve(parentId.size() + 1 + name.size());
    id.append(parentId).append(m_options.separator).append(name);
    return id;
}

namespace {
// The files of the simulated server (its address space, its state file) are read and written by
// path for the machine's and the run's servers, and through the project folder's door for a
// project's, where a name outside the folder is refused before anything is read or written.
bool projectName(const FolderDoor &door, const QString &path, QString *name, QString *error)
{
    // relativeOf gives the path's name within the folder. The refusal message names both the path
    // and the folder.
    if (door.relativeOf(QDir::cleanPath(path), name))
        return true;
    *error = QStringLiteral("Файл %1 вне папки проекта %2: он не читается и не пишется")
                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(door.folder()));
    return false;
}

bool readServerFile(const SimulatorOptions &options, const QString &path, QByteArray *bytes, QString *error,
                    qint64 maxSize = qint64(1) << 30)
{
    // Without a project folder, the path is read directly. The size cap defaults to 1 GiB.
    if (options.projectDir.isEmpty())
        return readProjectFile(path, bytes, error, maxSize);
    const FolderDoor door(options.projectDir);
    QString name;
    return projectName(door, path, &name, error) && door.read(name, bytes, error, maxSize);
}

bool writeServerFile(const SimulatorOptions &options, const QString &path, const QByteArray &bytes, QString *error)
{
    if (options.projectDir.isEmpty())
        return writeProjectFile(path, bytes, error);
    const FolderDoor door(options.projectDir);
    QString name;
    return projectName(door, path, &name, error) && door.write(name, bytes, error);
}

// Whether something (a link included) stands at path; one whose look fails for another reason
// than its absence is there, so that reading it tells why.
bool serverFileThere(const SimulatorOptions &options, const QString &path)
{
    if (options.projectDir.isEmpty()) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    }
    const FolderDoor door(options.projectDir);
    QString name;
    struct stat st {};
    int err = 0;
    // Inside a project, a path outside the folder counts as present so that the later read reports
    // the refusal. A successful stat, or any failure other than ENOENT, also counts as present.
    return !door.relativeOf(QDir::cleanPath(path), &name) || door.stat(name, &st, &err) || err != ENOENT;
}
} // namespace

bool SimDevice::load(QString *error)
{
    // Every piece of loaded state is reset first, so load can run again on a loaded device and
    // start from scratch.
    m_root = std::make_unique<Node>();
    m_items.clear();
    m_generators.clear();
    m_slots.clear();
    m_slotNodes.clear();
    m_usersNode = m_lockedNode = nullptr;
    m_loaded = false;
    m_loadError.clear();
    // Items without a time stamp of their own take this one in indexItems.
    m_startTime = fileTimeNow();
    // An empty file name gives a device with only the default items.
    if (!m_options.addressSpaceFile.isEmpty()) {
        QString message;
        if (!loadFile(m_options.addressSpaceFile, message)) {
            // A failed load leaves an empty tree and keeps the error in m_loadError. m_loaded
            // stays false, so the next connection tries again.
            m_root = std::make_unique<Node>();
            m_generators.clear();
            m_slots.clear();
            m_loadError = QStringLiteral("%1: %2").arg(m_options.addressSpaceFile, message);
            if (error)
                *error = m_loadError;
            return false;
        }
    }
    // restorePersisted runs last, so stored values override both those of the file and those set
    // by buildDefaults.
    buildDefaults();
    restorePersisted();
    m_loaded = true;
    return true;
}

namespace {
// The first 16 hex digits of a SHA-256 over the body.
QByteArray stateChecksum(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(16);
}
} // namespace

QString SimDevice::statePath() const
{
    if (m_options.addressSpaceFile.isEmpty())
        return {};
    const QFileInfo info(m_options.addressSpaceFile);
    // Lies beside the address space with only its last suffix replaced: "/data/plant.v2.xml" gives
    // "/data/plant.v2.state".
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".state"));
}

// The state file: one line per persistent item, its id and its value as text, separated
// by a tab, both with "\\", "\t" and "\n" escaped, closed by an end line with the count of
// items and a checksum of everything before it. A value that cannot be restored leaves
// the item empty with bad quality: a client must not take a lost value for an empty one.
// A file cut short or without its end line is damaged as a whole, since the items after
// the cut would otherwise quietly return to the values of the address space.
void SimDevice::restorePersisted()
{
    // Only items marked persist take part; when there are none, no state file is looked at.
    QList<Node *> persistent;
    for (Node *n : std::as_const(m_items))
        if (n->persist)
            persistent.append(n);
    if (persistent.isEmpty())
        return;
    // Any damage discards every stored value at once and logs a warning, rather than restoring
    // part of the file.
    auto lose = [&](const QString &why) {
        for (Node *n : std::as_const(persistent)) {
            n->value = Variant::fromString(QString());
            n->quality = quality::Bad;
        }
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("OPC"),
                             QStringLiteral("%1: сохранённые значения потеряны (%2).").arg(m_options.progId, why));
    };
    // An injected fault acts once, then clears itself.
    if (m_faults.losePersisted) {
        m_faults.losePersisted = false;
        lose(QStringLiteral("имитация сбоя"));
        return;
    }
    if (!serverFileThere(m_options, statePath()))
        return; // never written: the values of the address space stand
    // The read below is capped at 16 << 20 bytes, that is 16 MiB.
    QByteArray bytes;
    QString error;
    // Only a regular file: a FIFO under the name would hold the server for ever.
    if (!readServerFile(m_options, statePath(), &bytes, &error, 16 << 20)) {
        lose(error);
        return;
    }
    // Reverses the escaping of savePersisted. A backslash followed by anything else, or at the
    // very end, marks the text as damaged.
    auto unescape = [](const QString &t, bool &ok) {
        QString out;
        ok = true;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != QLatin1Char('\\')) {
                out += t[i];
                continue;
            }
            const QChar c = ++i < t.size() ? t[i] : QChar();
            if (c == QLatin1Char('\\'))
                out += c;
            else if (c == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (c == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else
                ok = false;
        }
        return out;
    };
    if (!bytes.startsWith(QByteArrayLiteral("opcsim-state 1\n"))) {
        lose(QStringLiteral("файл другого формата"));
        return;
    }
    // The end line is the file's last line: "end", the count of item lines and the checksum.
    const qsizetype endAt = bytes.lastIndexOf("\nend\t", bytes.size() - 2) + 1;
    // endAt is the start of the last line that begins "end" (the search starts before the final
    // newline), or 0 if there is none. The end line is taken only when the file ends with a
    // newline; otherwise end stays empty and the check below fails.
    const QList<QByteArray> end = endAt > 0 && bytes.endsWith('\n')
                                      ? bytes.mid(endAt, bytes.size() - endAt - 1).split('\t')
                                      : QList<QByteArray>();
    // Everything before the end line, split into lines: the header, then one line per item.
    const QStringList lines = QString::fromUtf8(bytes.left(endAt)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool countOk = false;
    // With two items the end line is "end", 2 and the checksum. lines holds the header plus two
    // item lines, so 3 - 1 must equal 2, and the checksum must match the bytes before the end
    // line.
    if (end.size() != 3 || end[1].toLongLong(&countOk) != lines.size() - 1 || !countOk ||
        end[2] != stateChecksum(bytes.left(endAt))) {
        lose(QStringLiteral("файл оборван или повреждён: нет верной строки конца"));
        return;
    }
    // Index 0 is the header. Each later line needs exactly two fields that unescape cleanly.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f2 = lines[i].split(QLatin1Char('\t'));
        bool ok1 = false, ok2 = false;
        const QString id = f2.size() == 2 ? unescape(f2[0], ok1) : QString();
        const QString text = f2.size() == 2 ? unescape(f2[1], ok2) : QString();
        if (!ok1 || !ok2) {
            lose(QStringLiteral("строка %1 повреждена").arg(i + 1));
            return;
        }
        Node *n = m_items.value(id);
        Variant v;
        // Ids no longer in the address space, items no longer persistent, and values their type
        // rejects are skipped, leaving those items at the file's values.
        if (n && n->persist && succeeded(sim::convertValue(Variant::fromString(text), n->type, m_commaDecimal, v))) {
            n->value = v;
            n->quality = quality::Good;
        }
    }
}

void SimDevice::savePersisted()
{
    // Without an address space there is no state file.
    const QString path = statePath();
    if (path.isEmpty())
        return;
    auto escape = [](QString t) {
        return t.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\t'), QLatin1String("\\t"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    };
    QString text = QStringLiteral("opcsim-state 1\n");
    QStringList ids;
    for (Node *n : std::as_const(m_items))
        if (n->persist)
            ids.append(n->itemId);
    // Sorting the ids makes the file identical for identical values.
    ids.sort();
    for (const QString &id : std::as_const(ids)) {
        const Node *n = m_items.value(id);
        Variant t;
        // Bad-quality values are left out of the file, so on the next load such an item keeps its
        // address-space value.
        if (n->quality == quality::Bad || failed(sim::convertValue(n->value, classlib::VT_BSTR, m_commaDecimal, t)))
            continue;
        text += escape(id) + QLatin1Char('\t') + escape(t.string()) + QLatin1Char('\n');
    }
    QByteArray bytes = text.toUtf8();
    // The count is the newlines minus the header's, which equals the number of item lines. The
    // checksum covers everything before the end line, as restorePersisted expects.
    bytes += "end\t" + QByteArray::number(text.count(QLatin1Char('\n')) - 1) + '\t' + stateChecksum(bytes) + '\n';
    QString error;
    // A failed write is only logged; the change to the item itself has already taken effect.
    if (!writeServerFile(m_options, path, bytes, &error))
        classlib::logMessage(classlib::Severity::Error, QStringLiteral("OPC"),
                             QStringLiteral("%1: значения не сохранены: %2").arg(m_options.progId, error));
}

bool SimDevice::loadFile(const QString &path, QString &error)
{
    QByteArray bytes;
    if (!readServerFile(m_options, path, &bytes, &error))
        return false;
    // The buffer lives in the loader so that fail() can turn node offsets into line numbers
    // against the very bytes the parser read.
    Loader loader{*this, m_options.separator, {}, {}, {}, {}, {}, 0, nullptr, fileAsUtf8(bytes)};
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(loader.utf8.constData(), size_t(loader.utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        error = QStringLiteral("line %1: %2")
                    .arg(lineOf(loader.utf8, parsed.offset))
                    .arg(QString::fromUtf8(parsed.description()));
        return false;
    }
    const pugi::xml_node root = doc.child("addressSpace");
    if (!root) {
        error = QStringLiteral("the root element is not <addressSpace>");
        return false;
    }
    // The depth is checked before readChildren, which recurses once per level.
    if (xmlNestingDepth(root, kMaxAddressSpaceDepth) > kMaxAddressSpaceDepth) {
        error = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxAddressSpaceDepth);
        return false;
    }
    if (root.attribute("vendor") && m_options.vendor.isEmpty())
        m_vendor = attr(root, "vendor");
    // Decimal comma is the default; only decimal="point" (any case) turns it off.
    m_commaDecimal = attr(root, "decimal").toLower() != QLatin1String("point");
    if (!loader.readChildren(m_root.get(), root)) {
        error = loader.error;
        return false;
    }
    // Room for every item read, plus some for the default items added later.
    m_items.reserve(loader.items + 64);
    indexItems(m_root.get());
    for (const auto &[gen, source] : std::as_const(loader.follows)) {
        QString id = source;
        // Sources and journal paths may use "/" between names whatever the separator; with ":" as
        // separator, "A/B" becomes "A:B".
        id.replace(QLatin1Char('/'), m_options.separator);
        Node *src = findItem(id);
        if (!src || src == gen->target) {
            error = QStringLiteral("follow source \"%1\" is not an item").arg(source);
            return false;
        }
        // The source keeps a list of its followers, and storeValue pushes each change of the
        // source to them.
        src->linksToSet().followers.append(gen->target);
    }
    for (const auto &[node, path] : std::as_const(loader.renameJournals)) {
        QString id = path;
        id.replace(QLatin1Char('/'), m_options.separator);
        Node *journal = findItem(id);
        // The journal must be another item, and the item it records must hold text.
        if (!journal || journal == node || !node->value.isString()) {
            error = QStringLiteral("rename journal \"%1\" is not an item, or it names a non-text item").arg(path);
            return false;
        }
        node->linksToSet().renameJournal = journal;
    }
    m_generators = std::move(loader.generators);
    // All generators share one start moment and first fire one interval later.
    const qint64 now = appClock().monotonicMs();
    for (auto &g : m_generators) {
        g->startMs = now;
        g->nextDueMs = now + g->intervalMs;
    }
    if (loader.usersBranch) {
        m_usersNode = loader.usersBranch;
        m_lockedNode = m_usersNode->child(QStringLiteral("Locked"));
        Node *list = m_usersNode->child(QStringLiteral("List"));
        // Slot nodes come in List's child order, which readUsers built from 1 upward. The file's
        // users fill the first slots in file order, and the rest stay null.
        for (const auto &c : list->children)
            m_slotNodes.append(c.get());
        m_slots = loader.users;
        while (m_slots.size() < m_slotNodes.size())
            m_slots.append(nullptr);
    }
    return true;
}

void SimDevice::indexItems(Node *node)
{
    // Recurses through every node, branches included, since items can sit under branches and under
    // other items.
    for (const auto &c : node->children) {
        if (c->isItem) {
            if (c->timeStamp == 0)
                c->timeStamp = m_startTime;
            m_items.insert(c->itemId, c.get());
        }
        indexItems(c.get());
    }
}

void SimDevice::buildDefaults()
{
    // Clients read their group rate from this item.
    if (!m_root->child(QStringLiteral("updateRate"))) {
        // The item is added only when the file does not define one of that name at the root.
        auto n = std::make_unique<Node>();
        n->name = QStringLiteral("updateRate");
        n->itemId = n->name;
        n->isItem = true;
        n->type = VT_I4;
        n->access = access::Readable;
        n->value = Variant::fromInt(1000, VT_I4);
        n->timeStamp = m_startTime;
        Node *added = m_root->addChild(std::move(n));
        m_items.insert(added->itemId, added);
    }
    // These fill the users slots and the Locked item from the loaded records before any client
    // connects.
    publishUsers();
    publishLock();
    // Storing an alarm's own value runs the alarm path of storeValue, which writes the state text
    // and the branch's active count.
    for (Node *n : std::as_const(m_items)) {
        if (n->role == Node::Role::Alarm)
            storeValue(n, n->value, n->quality, n->timeStamp);
    }
}

Node *SimDevice::findItem(const QString &itemId) const
{
    return m_items.value(itemId);
}

Node *SimDevice::findNode(const QString &path) const
{
    if (!m_root)
        return nullptr;
    if (path.isEmpty())
        return m_root.get();
    Node *n = m_root.get();
    // Walks from the root, one name per part between separators. An empty part fails, so "A::B"
    // with ":" finds nothing.
    for (const QString &part : path.split(m_options.separator)) {
        n = part.isEmpty() ? nullptr : n->child(part);
        if (!n)
            return nullptr;
    }
    return n;
}

bool SimDevice::hasItem(const QString &itemId) const
{
    return findItem(itemId) != nullptr;
}

int SimDevice::itemCount() const
{
    return int(m_items.size());
}

bool SimDevice::consume(int &counter)
{
    // A fault counter: 0 is off, a positive count fires that many times, and a negative one fires
    // every time. For example, 2 refuses the next two calls and then stays at 0.
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

// ---------------------------------------------------------------------------------------
// Connections and time

std::shared_ptr<Unknown> SimDevice::createConnection(HResult &result)
{
    count("CreateInstance");
    // The injected refusal comes before loading, so it applies even when the address space cannot
    // be read.
    if (consume(m_faults.refuseCreate)) {
        result = E_FAIL;
        return nullptr;
    }
    // The address space is read on the first connection, or again after a failed load.
    if (!m_loaded) {
        QString error;
        if (!load(&error)) {
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("opc"),
                                 QStringLiteral("Simulated OPC server %1 cannot read its address space: %2")
                                     .arg(m_options.progId, error));
            result = OPC_E_INVALIDCONFIGFILE;
            return nullptr;
        }
    }
    // The server holds a shared pointer to the device, so the device must itself be owned by a
    // shared_ptr, as registerSimulatedServer ensures.
    auto server = std::make_shared<sim::SimServer>(shared_from_this());
    // Kept as a weak reference; tick drops it once the client lets go of the server.
    m_connections.append(server);
    scheduleTimer();
    result = S_OK;
    return server->queryInterface(InterfaceId::Unknown);
}

void SimDevice::scheduleTimer()
{
    // Starting only when idle keeps the 25 ms period steady instead of restarting it on each call.
    if (!m_timer.isActive())
        m_timer.start(25);
}

void SimDevice::post(std::function<void()> fn, bool delayable)
{
    // With an injected delay, a delayable answer waits in m_delayed until tick finds it due.
    if (delayable && m_faults.answerDelayMs > 0) {
        m_delayed.append({appClock().monotonicMs() + m_faults.answerDelayMs, std::move(fn)});
        scheduleTimer();
        return;
    }
    // Otherwise it runs later from the event loop, never inside the caller's own call.
    QMetaObject::invokeMethod(
        this, [fn = std::move(fn)] { guarded(fn); }, Qt::QueuedConnection);
}

void SimDevice::tick()
{
    const qint64 now = appClock().monotonicMs();
    // Generators run first, so the groups ticked below see this pass's values.
    runGenerators(now);
    for (qsizetype i = 0; i < m_delayed.size();) {
        if (m_delayed[i].dueMs <= now) {
            // Posted as not delayable, so an answer that is due is not delayed a second time.
            post(std::move(m_delayed[i].fn), false);
            m_delayed.removeAt(i);
        } else {
            ++i;
        }
    }
    bool any = false;
    // Dead connections are removed during the walk, so the index only advances past live ones.
    for (qsizetype i = 0; i < m_connections.size();) {
        auto c = m_connections[i].lock();
        if (!c) {
            m_connections.removeAt(i);
            continue;
        }
        any = true;
        for (const auto &g : c->groups())
            g->tick(now);
        ++i;
    }
    // With no live connection and nothing waiting, the timer stops; createConnection and post
    // start it again.
    if (!any && m_delayed.isEmpty())
        m_timer.stop();
}

void SimDevice::runGenerators(qint64 nowMs)
{
    using Kind = sim::Generator::Kind;
    // One time stamp for the values a pass makes, as a device scan gives them; read once,
    // since the local time costs a time-zone look-up each time it is read.
    quint64 stampOfPass = 0;
    // The stamp is read only if some generator actually fires in this pass.
    const auto stamp = [&stampOfPass] {
        if (!stampOfPass)
            stampOfPass = fileTimeNow();
        return stampOfPass;
    };
    for (auto &g : m_generators) {
        // Follow generators never fire on time; their items change only when the source does,
        // through storeValue.
        if (g->kind == Kind::Follow || nowMs < g->nextDueMs)
            continue;
        // The next run is scheduled from now, not from the previous due time.
        g->nextDueMs = nowMs + g->intervalMs;
        Node *n = g->target;
        double next = g->current;
        switch (g->kind) {
        case Kind::Ramp:
            // Ramp with min 0, max 100 and step 1 climbs 99, 100, then wraps to 0 at the step that
            // would give 101.
            next = g->current + g->step;
            if (next > g->max)
                next = g->min;
            break;
        case Kind::Sine:
            // Sine depends on the time since start, not on the current value: offset + amplitude ×
            // sin(2π × elapsed / period).
            next = g->offset + g->amplitude * std::sin(2.0 * M_PI * double(nowMs - g->startMs) / g->periodMs);
            break;
        case Kind::RandomWalk: {
            // A generator of its own per item, seeded from the file: repeatable runs.
            g->seed = g->seed * 1664525u + 1013904223u;
            // After a linear congruential step, the top 24 bits map into [-1, 1). From seed 1 the
            // next seed is 1015568748, giving r ≈ -0.527. A walk at 50 with step 1 then moves to
            // about 49.47, kept within min and max.
            const double r = double(g->seed >> 8) / double(1u << 24) * 2.0 - 1.0;
            next = qBound(g->min, g->current + r * g->step, g->max);
            break;
        }
        case Kind::Toggle:
            // Boolean items flip directly and skip the numeric state below.
            if (n->type == VT_BOOL) {
                storeValue(n, Variant::fromBool(!n->value.toBool()), quality::Good, stamp());
                continue;
            }
            next = g->current == 0.0 ? 1.0 : 0.0;
            break;
        case Kind::Follow:
            break;
        }
        g->current = next;
        Variant v;
        // The acknowledgement bit is carried over, so a generator on an alarm does not clear it. A
        // value the type rejects is dropped, though current has already advanced.
        if (succeeded(sim::convertValue(Variant::fromDouble(next), n->type, m_commaDecimal, v)))
            storeValue(n, v, quint16(quality::Good | (n->quality & quality::Unacknowledged)), stamp());
    }
}

void SimDevice::storeValue(Node *node, const Variant &value, quint16 q, quint64 stamp, int depth)
{
    // For alarms, a changed state raises the unacknowledged bit. An unchanged one keeps the bit
    // the node already has, so a repeated store cannot acknowledge.
    if (node->role == Node::Role::Alarm) {
        // A new state waits for the operator's acknowledgement.
        if (value != node->value)
            q |= quality::Unacknowledged;
        else
            q = quint16((q & ~quality::Unacknowledged) | (node->quality & quality::Unacknowledged));
    }
    const bool changed = value != node->value || q != node->quality;
    // A node whose serial is still 1 is written even without a change.
    if (changed || node->serial == 1) {
        node->value = value;
        node->quality = q;
        node->timeStamp = stamp;
        // serial counts the stores that took effect.
        ++node->serial;
    }
    // The alarm bookkeeping runs on every store, changed or not, so the text and the count always
    // match the state.
    if (node->role == Node::Role::Alarm) {
        const qint64 state = value.toInt64();
        const QString text = node->linked().stateTexts.value(int(state), QString::number(state));
        storeValue(node->linked().alarmText, Variant::fromString(text), quality::Good, stamp, depth + 1);
        int active = 0;
        // Counts siblings in state 1; alarms in states 1, 0 and 1 give the branch 2.
        for (const auto &a : node->parent->children)
            active += a->value.toInt64() == 1 ? 1 : 0;
        storeValue(node->linked().alarmBranch, Variant::fromInt(active, VT_I4), quality::Good, stamp, depth + 1);
    }
    // Unchanged values are not passed on, and the depth limit ends cycles of followers.
    if (!changed || depth >= kFollowDepth)
        return;
    for (Node *f : std::as_const(node->linked().followers)) {
        Variant v;
        // Followers get only the low quality byte, which drops vendor bits such as the
        // unacknowledged flag. A value their type rejects is skipped.
        if (succeeded(sim::convertValue(value, f->type, m_commaDecimal, v)))
            storeValue(f, v, quint16(q & 0xFF), stamp, depth + 1);
    }
}

// ---------------------------------------------------------------------------------------
// Reads and writes

HResult SimDevice::readItem(Node *node, ItemValue &value) const
{
    // Reads need the readable right; write-only items answer OPC_E_BADRIGHTS.
    if (!(node->access & access::Readable))
        return OPC_E_BADRIGHTS;
    value.value = node->value;
    value.quality = node->quality;
    value.timeStamp = node->timeStamp;
    return S_OK;
}

HResult SimDevice::writeItem(sim::Session *session, Node *node, const ItemVqt &vqt)
{
    // Injected answers for an item are used up one per write, in order, before any other check.
    auto injected = m_faults.writeItemAnswers.find(node->itemId);
    if (injected != m_faults.writeItemAnswers.end() && !injected->isEmpty())
        return injected->takeFirst();
    if (!(node->access & access::Writeable))
        return OPC_E_BADRIGHTS;
    // A protected item accepts writes only from a session logged on as a user of a nonzero
    // category.
    if (node->isProtected && !(session && session->user && session->user->category != 0))
        return OPC_E_BADRIGHTS;
    // Command items take text, which runCommand runs as a command and never stores as a value.
    if (node->role == Node::Role::UsersCommand || node->role == Node::Role::RecordCommand) {
        if (!vqt.value.isString())
            return OPC_E_BADTYPE;
        // The text may hold a password: it is neither stored nor logged.
        return runCommand(session, node, vqt.value.string());
    }
    // Alarm items take numeric commands rather than values.
    if (node->role == Node::Role::Alarm)
        return alarmCommand(node, vqt.value);
    Variant v;
    const HResult e = sim::convertValue(vqt.value, node->type, m_commaDecimal, v);
    if (failed(e))
        return e;
    // The old value is kept for the rename journal's entry.
    const Variant old = node->value;
    const quint64 stamp = fileTimeNow();
    // Without a specified quality or stamp, the write is Good and stamped now.
    storeValue(node, v, vqt.qualitySpecified ? vqt.quality : quality::Good,
               vqt.timeStampSpecified ? vqt.timeStamp : stamp);
    if (node->linked().renameJournal && old != v)
        appendRename(node, old, stamp);
    // Every write to a persistent item rewrites the whole state file.
    if (node->persist)
        savePersisted();
    return S_OK;
}

// A rename goes into the first empty "Log" entry of the journal; when every entry is
// taken the oldest is dropped and the others move up one. The journal item's value counts
// the renames so that a client watching it sees each one.
void SimDevice::appendRename(Node *node, const Variant &oldValue, quint64 stamp)
{
    Node *journal = node->linked().renameJournal;
    QList<Node *> entries;
    // The journal's entries are its item children named Log... that hold text, in child order.
    for (const auto &c : journal->children) {
        if (c->isItem && c->name.startsWith(QLatin1String("Log")) && c->value.isString())
            entries.append(c.get());
    }
    // A journal without such entries records nothing, though the write itself has already
    // happened.
    if (entries.isEmpty())
        return;
    auto childText = [node](const char *name) {
        const Node *c = node->child(QString::fromUtf8(name));
        return c ? c->value.string() : QString();
    };
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(fileTimeToMSecsSinceEpoch(stamp)).toLocalTime();
    // The entry text holds the time, the texts of two named children of the renamed item, its
    // name, and the old and new values.
    const QString text = QStringLiteral("Д: %1\nП: %2\nI: [%3] %4\nС: %5\nН: %6")
                             .arg(when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), childText("Подстанция"),
                                  node->name, childText("Имя"), oldValue.string(), node->value.string());
    int free = 0;
    while (free < entries.size() && !entries.at(free)->value.string().isEmpty())
        ++free;
    // With three full entries, the first takes the second's text, the second takes the third's,
    // and the new text goes into the third.
    if (free == entries.size()) {
        for (int i = 0; i + 1 < entries.size(); ++i)
            storeValue(entries.at(i), entries.at(i + 1)->value, quality::Good, stamp);
        free = int(entries.size()) - 1;
    }
    storeValue(entries.at(free), Variant::fromString(text), quality::Good, stamp);
    // A numeric journal value is incremented, so a client watching it sees each rename.
    if (journal->value.isNumeric())
        storeValue(journal, Variant::fromInt(journal->value.toInt64() + 1, journal->type), quality::Good, stamp);
}

HResult SimDevice::alarmCommand(Node *node, const Variant &value)
{
    if (!value.isNumeric())
        return OPC_E_BADTYPE;
    const quint64 now = fileTimeNow();
    // Command 4 acknowledges, 3 puts the alarm into state 2, and 7 into state 0. Any other number
    // answers OPC_E_RANGE.
    switch (value.toInt64()) {
    case 4: // acknowledge
        // Acknowledging changes only the quality, stamp and serial and bypasses storeValue, so the
        // state text, branch count and followers are left as they are.
        node->quality = quint16(node->quality & ~quality::Unacknowledged);
        ++node->serial;
        node->timeStamp = now;
        return S_OK;
    case 3:   // into repair
    case 7: { // into service
        const Variant state = Variant::fromInt(value.toInt64() == 3 ? 2 : 0, VT_I4);
        // The acknowledgement bit from before the command is restored after storeValue, which
        // would otherwise raise it for the new state.
        const quint16 keep = node->quality & quality::Unacknowledged;
        storeValue(node, state, quality::Good, now);
        // A command of the operator needs no acknowledgement of its own.
        node->quality = quint16((node->quality & ~quality::Unacknowledged) | keep);
        return S_OK;
    }
    default:
        return OPC_E_RANGE;
    }
}

HResult SimDevice::setValue(const QString &itemId, const Variant &value, quint16 q)
{
    // Loads on demand like createConnection. Unlike writeItem, it checks neither rights nor
    // protection and stores the given quality as it is.
    if (!m_loaded && !load())
        return OPC_E_INVALIDCONFIGFILE;
    Node *node = findItem(itemId);
    if (!node)
        return OPC_E_UNKNOWNITEMID;
    Variant v;
    const HResult e = sim::convertValue(value, node->type, m_commaDecimal, v);
    if (failed(e))
        return e;
    storeValue(node, v, q, fileTimeNow());
    return S_OK;
}

HResult SimDevice::setQuality(const QString &itemId, quint16 q)
{
    // Does not load on demand, so before the first load every id is unknown here.
    Node *node = findItem(itemId);
    if (!node)
        return OPC_E_UNKNOWNITEMID;
    storeValue(node, node->value, q, fileTimeNow());
    return S_OK;
}

HResult SimDevice::readValue(const QString &itemId, ItemValue &value) const
{
    // Unlike readItem, no readable right is required.
    Node *node = findItem(itemId);
    if (!node)
        return OPC_E_UNKNOWNITEMID;
    value = {node->value, node->quality, node->timeStamp};
    return S_OK;
}

void SimDevice::requestShutdown(const QString &reason)
{
    // Only live connections are told; expired ones are passed over.
    for (const auto &weak : std::as_const(m_connections)) {
        if (auto c = weak.lock())
            c->sendShutdown(reason);
    }
}

int SimDevice::connectionCount() const
{
    int n = 0;
    for (const auto &weak : m_connections)
        n += weak.expired() ? 0 : 1;
    return n;
}

int SimDevice::groupCount() const
{
    // Counts only the groups of live connections.
    int n = 0;
    for (const auto &weak : m_connections) {
        if (auto c = weak.lock())
            n += int(c->groups().size());
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Users

QStringList SimDevice::loggedOnUsers() const
{
    // Names come in slot order, each once however many sessions it has.
    QStringList names;
    for (const auto &rec : m_slots) {
        if (!rec)
            continue;
        for (const sim::Session *s : m_sessions) {
            if (s->user == rec) {
                names.append(rec->name);
                break;
            }
        }
    }
    return names;
}

void SimDevice::endSession(sim::Session *session)
{
    // A session that ends while holding the lock releases it, and Locked is republished.
    if (m_lockHolder == session) {
        m_lockHolder = nullptr;
        publishLock();
    }
    session->user.reset();
    m_sessions.removeAll(session);
}

// Locked reads true while any session holds the lock.
void SimDevice::publishLock()
{
    if (m_lockedNode)
        storeValue(m_lockedNode, Variant::fromBool(m_lockHolder != nullptr), quality::Good, fileTimeNow());
}

void SimDevice::publishUsers()
{
    const quint64 now = fileTimeNow();
    for (qsizetype i = 0; i < m_slotNodes.size(); ++i) {
        Node *slot = m_slotNodes[i];
        const auto &rec = m_slots[i];
        // An empty slot publishes empty values with bad quality, so a client can tell it apart
        // from a real record.
        const quint16 q = rec ? quality::Good : quality::Bad;
        auto put = [&](const char *name, const Variant &v) {
            storeValue(slot->child(QString::fromLatin1(name)), v, q, now);
        };
        put("UserName", Variant::fromString(rec ? rec->name : QString()));
        put("Category", Variant::fromInt(rec ? rec->category : 0, VT_I4));
        put("Access", Variant::fromInt(rec && rec->admin ? 1 : 0, VT_I4));
        // Clients read the password token, never the hash.
        put("Pwd", Variant::fromString(rec ? passwordToken(*rec) : QString()));
        put("PasswordChange", Variant::fromBool(rec && rec->passwordChange));
    }
}

HResult SimDevice::runCommand(sim::Session *session, Node *node, const QString &text)
{
    // The first field is the command word, matched in any letter case; the rest are its arguments.
    const QStringList f = parseCommaText(text);
    if (f.isEmpty())
        return E_INVALIDARG;
    // Commands need a session, because the logged-on user is kept on it.
    if (!session)
        return OPC_E_BADRIGHTS;
    const QString word = f[0].toLower();
    // Releasing does nothing unless this session holds the lock.
    auto releaseLock = [&] {
        if (m_lockHolder == session) {
            m_lockHolder = nullptr;
            publishLock();
        }
    };

    if (node->role == Node::Role::UsersCommand) {
        // logon,name,password answers 1 (equal to S_FALSE, still a success code) for an unknown
        // name or wrong password, and 2 when another session has that user. A session that
        // switches user first gives up its lock.
        if (word == QLatin1String("logon")) {
            if (f.size() < 3)
                return E_INVALIDARG;
            std::shared_ptr<sim::UserRecord> rec;
            for (const auto &r : std::as_const(m_slots)) {
                if (r && r->name == f[1])
                    rec = r;
            }
            // An unknown name answers like a wrong password: names are not probed.
            if (!rec || !verifyPassword(f[2], rec->passwordHash))
                return 1;
            for (const sim::Session *other : std::as_const(m_sessions)) {
                if (other != session && other->user == rec)
                    return 2;
            }
            if (session->user != rec)
                releaseLock();
            session->user = rec;
            return S_OK;
        }
        if (word == QLatin1String("logoff")) {
            releaseLock();
            session->user.reset();
            return S_OK;
        }
        return E_INVALIDARG;
    }

    // A record's command item.
    if (node->slot < 0 || node->slot >= m_slots.size())
        return E_FAIL;
    // A reference, so chUser and delUser change the slot itself.
    std::shared_ptr<sim::UserRecord> &rec = m_slots[node->slot];
    sim::UserRecord *me = session->user.get();
    // isMe means the record in this slot is the session's own user.
    const bool isMe = me && rec && rec.get() == me;

    // isPwd checks the password of one's own record, or of any record for an administrator. It
    // answers S_OK on a match and E_ACCESSDENIED otherwise.
    if (word == QLatin1String("ispwd")) {
        if (!me || !rec || (!isMe && !me->admin))
            return OPC_E_BADRIGHTS;
        return verifyPassword(f.value(1), rec->passwordHash) ? S_OK : E_ACCESSDENIED;
    }
    if (word == QLatin1String("chpwd")) {
        // chPwd changes only one's own password and needs the passwordChange flag or administrator
        // rights.
        if (!isMe || !(me->passwordChange || me->admin))
            return OPC_E_BADRIGHTS;
        rec->passwordHash = makePasswordHash(f.value(1));
        publishUsers();
        return S_OK;
    }
    if (word == QLatin1String("lock")) {
        // Only an administrator can lock, from their own record, and only while no other session
        // holds the lock; locking again is allowed.
        if (!isMe || !me->admin)
            return OPC_E_BADRIGHTS;
        if (m_lockHolder && m_lockHolder != session)
            return E_ACCESSDENIED;
        m_lockHolder = session;
        publishLock();
        return S_OK;
    }
    if (word == QLatin1String("unlock")) {
        if (m_lockHolder != session)
            return OPC_E_BADRIGHTS;
        releaseLock();
        return S_OK;
    }
    if (word != QLatin1String("chord") && word != QLatin1String("chuser") && word != QLatin1String("deluser"))
        return E_INVALIDARG;
    // Editing the list: administrators only, and not while another client holds the lock.
    if (!me || !me->admin)
        return OPC_E_BADRIGHTS;
    if (m_lockHolder && m_lockHolder != session)
        return E_ACCESSDENIED;
    if (word == QLatin1String("chord")) {
        bool ok = false;
        // chOrd,N swaps this slot with slot N, counted from 1. Written on slot 3 as "chOrd,1", it
        // swaps the first and third records.
        const int pos = f.value(1).toInt(&ok);
        if (!ok || pos < 1 || pos > m_slots.size())
            return OPC_E_RANGE;
        std::swap(m_slots[node->slot], m_slots[pos - 1]);
        publishUsers();
        return S_OK;
    }
    if (word == QLatin1String("chuser")) {
        // The fields are chUser,name,password,admin,category,passwordChange, where "1" means yes.
        // For example, "chUser,op1,pw,0,5,1" makes a non-admin user of category 5 who may change
        // the password.
        if (f.size() < 6)
            return E_INVALIDARG;
        bool ok = false;
        const qint32 category = f[4].toInt(&ok);
        if (f[1].isEmpty() || !ok)
            return E_INVALIDARG;
        // Names must stay unique across slots; renaming a record to its own name is allowed.
        for (const auto &other : std::as_const(m_slots)) {
            if (other && other != rec && other->name == f[1])
                return OPC_E_DUPLICATENAME;
        }
        // An empty slot gets a new record. An existing record keeps its hash when the password
        // field equals its published token.
        if (!rec) {
            rec = std::make_shared<sim::UserRecord>();
            rec->passwordHash = makePasswordHash(f[2]);
        } else if (f[2] != passwordToken(*rec)) {
            rec->passwordHash = makePasswordHash(f[2]);
        }
        rec->name = f[1];
        rec->admin = f[3] == QLatin1String("1");
        rec->category = category;
        rec->passwordChange = f[5] == QLatin1String("1");
        publishUsers();
        return S_OK;
    }
    // delUser
    if (!rec)
        return S_OK;
    // Deleting an empty slot succeeds with nothing to do, but one's own record cannot be deleted.
    if (isMe)
        return OPC_E_BADRIGHTS;
    // Sessions logged on as the deleted user are logged off, and any lock they held is freed.
    for (sim::Session *other : std::as_const(m_sessions)) {
        if (other->user == rec) {
            if (m_lockHolder == other)
                m_lockHolder = nullptr;
            other->user.reset();
        }
    }
    rec.reset();
    publishUsers();
    publishLock();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Registration

std::shared_ptr<SimDevice> registerSimulatedServer(const SimulatorOptions &options, ServerRegistry &registry)
{
    // The device is also returned, so a caller can drive values and faults of the same device the
    // registry serves. A later registration of the same ProgID or CLSID replaces this entry.
    auto device = std::make_shared<SimDevice>(options);
    std::weak_ptr<SimDevice> weak = device;
    // The registry keeps the device: every connection of the ProgID shares its state.
    registry.registerClass(device->classInfo(), [device](HResult &result) { return device->createConnection(result); });
    return device;
}

namespace {
QChar separatorFrom(const QString &text, QChar fallback)
{
    // "backslash" and "colon" name those characters, and any other single character is used as it
    // is. Anything else keeps the fallback.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("backslash"))
        return QLatin1Char('\\');
    if (t == QLatin1String("colon"))
        return QLatin1Char(':');
    return t.size() == 1 ? t[0] : fallback;
}

// The two ProgIDs every configuration starts from.
QList<SimulatorOptions> defaultSimulators()
{
    // Neither default has an address space of its own; the configured default file is filled in
    // later.
    SimulatorOptions model;
    model.progId = QStringLiteral("Zov.Model.1");
    model.separator = QLatin1Char('\\');
    SimulatorOptions zov;
    zov.progId = QStringLiteral("Opc.Zov.1");
    zov.separator = QLatin1Char(':');
    return {model, zov};
}

// Reads an INI file of simulators into servers (a section per ProgID, added when new) and
// answers its default address space, both relative to base (the file's folder). Only a
// regular file is read (a FIFO would hold the start for ever); when it cannot be, *problem
// says why.
QString readSimulatorIni(const classlib::SettingsStore &ini, const QString &base, QList<SimulatorOptions> &servers,
                         QString *problem)
{
    *problem = ini.readProblem();
    // A file that cannot be read yields no servers and no default.
    if (!problem->isEmpty())
        return {};
    for (const QString &group : ini.subKeys(QString())) {
        SimulatorOptions *target = nullptr;
        // A section matches an existing server by ProgID in any case, so it refines a default
        // server rather than adding a second one.
        for (auto &s : servers) {
            if (s.progId.compare(group, Qt::CaseInsensitive) == 0)
                target = &s;
        }
        if (!target) {
            servers.append(SimulatorOptions());
            target = &servers.last();
            target->progId = group;
        }
        target->separator = separatorFrom(ini.readString(group, QStringLiteral("Separator")), target->separator);
        const QString file = ini.readString(group, QStringLiteral("AddressSpace"));
        // Relative file names resolve against base, the folder of the INI file.
        if (!file.isEmpty())
            target->addressSpaceFile = QDir(base).absoluteFilePath(file);
        // Description, vendor and CLSID are taken even when empty. An empty or invalid Clsid gives
        // a null CLSID, which the SimDevice constructor then derives from the ProgID.
        target->description = ini.readString(group, QStringLiteral("Description"));
        target->vendor = ini.readString(group, QStringLiteral("Vendor"));
        target->clsid = QUuid(ini.readString(group, QStringLiteral("Clsid")));
    }
    // The top-level AddressSpace key serves as the default for servers without their own.
    const QString defaultFile = ini.readString(QString(), QStringLiteral("AddressSpace"));
    return defaultFile.isEmpty() ? QString() : QDir(base).absoluteFilePath(defaultFile);
}

bool environmentNamesSimulators()
{
    // When either environment variable is set, the simulators come from the machine configuration
    // and project files are ignored.
    return !qEnvironmentVariableIsEmpty("ULV_OPCSIM_ADDRESS_SPACE") ||
           !qEnvironmentVariableIsEmpty("ULV_OPCSIM_CONFIG");
}
} // namespace

void registerConfiguredSimulators(ServerRegistry &registry)
{
    // The INI path comes from the environment, else from the first XDG configuration folder that
    // holds the file.
    QString iniPath = qEnvironmentVariable("ULV_OPCSIM_CONFIG");
    if (iniPath.isEmpty()) {
        const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"))
                                     .split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &dir : dirs) {
            const QString candidate = QDir(dir).filePath(QStringLiteral("zov/opcsim.ini"));
            if (QFileInfo::exists(candidate)) {
                iniPath = candidate;
                break;
            }
        }
    }
    QList<SimulatorOptions> servers = defaultSimulators();
    // An address space named in the environment overrides the INI default. The file beside the
    // program is used only when neither gives one.
    QString defaultFile = qEnvironmentVariable("ULV_OPCSIM_ADDRESS_SPACE");
    if (!iniPath.isEmpty()) {
        QString problem;
        const QString iniDefault = readSimulatorIni(classlib::SettingsStore(iniPath, false),
                                                    QFileInfo(iniPath).absolutePath(), servers, &problem);
        if (!problem.isEmpty())
            qCWarning(lcOpc).noquote() << "simulator options not read:" << problem;
        if (defaultFile.isEmpty())
            defaultFile = iniDefault;
    }
    if (defaultFile.isEmpty() && QCoreApplication::instance()) {
        const QString besideProgram =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("opcsim/address-space.xml"));
        if (QFileInfo::exists(besideProgram))
            defaultFile = besideProgram;
    }
    // Every server is registered, even one without an address space; such a device has only its
    // default items.
    for (SimulatorOptions &s : servers) {
        if (s.addressSpaceFile.isEmpty())
            s.addressSpaceFile = defaultFile;
        registerSimulatedServer(s, registry);
    }
}

QList<SimulatorOptions> registerProjectSimulators(const QString &projectDir, ServerRegistry &registry)
{
    // Without a project, or when the environment names the simulators, nothing is registered.
    if (projectDir.isEmpty() || environmentNamesSimulators())
        return {};
    // The file is the project's: read through its folder's door, so a link out of the folder
    // at its name is refused, never followed.
    const FolderDoor door(projectDir);
    const QString iniName = QString::fromLatin1(kProjectSimulatorsFile);
    struct stat st {};
    // Only a missing file means there are no project simulators. Any other stat failure lets the
    // read below report it.
    if (int err = 0; !door.stat(iniName, &st, &err) && err == ENOENT)
        return {};
    QList<SimulatorOptions> servers = defaultSimulators();
    QByteArray bytes;
    QString problem;
    QString defaultFile;
    if (door.read(iniName, &bytes, &problem))
        defaultFile = readSimulatorIni(classlib::SettingsStore::ofText(door.shown(iniName), bytes), door.folder(),
                                       servers, &problem);
    // A project file that cannot be read, or whose settings have a problem, registers nothing and
    // logs why.
    if (!problem.isEmpty()) {
        classlib::logMessage(classlib::Severity::Error, QStringLiteral("OPC"),
                             QStringLiteral("Имитаторы OPC серверов проекта не заданы: %1.").arg(problem));
        return {};
    }
    QList<SimulatorOptions> registered;
    for (SimulatorOptions &s : servers) {
        if (s.addressSpaceFile.isEmpty())
            s.addressSpaceFile = defaultFile;
        // A ProgID the file gives no address space keeps what the machine configured.
        if (s.addressSpaceFile.isEmpty())
            continue;
        // One outside the folder is still the project's server: it refuses every connection, and
        // says why, rather than leave the machine's address space in its place unnoticed (the
        // opening names it too, docs/opcda.md).
        s.projectDir = door.folder();
        // The path is normalized, and registration replaces any machine class with the same ProgID
        // or CLSID.
        s.addressSpaceFile = QDir::cleanPath(s.addressSpaceFile);
        registerSimulatedServer(s, registry);
        registered.append(s);
    }
    if (registered.isEmpty())
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("OPC"),
                             QStringLiteral("Файл %1 не называет адресного пространства имитаторов OPC серверов "
                                            "проекта.")
                                 .arg(door.shown(iniName)));
    // Only the servers registered here are returned, each with projectDir set.
    return registered;
}

} // namespace opcda
