#pragma once
// The simulator's internal objects: address-space nodes, generators, user records and
// the per-connection session.

#include "opcda_export.h"
#include "platform/opcda/OpcTypes.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

namespace opcda::sim {

struct OPCDA_EXPORT ExtraProperty {
    Variant value;
    QString description;
};

struct Node;

// What only some items have: followers, an alarm's texts and its companions, a journal of
// renames. Kept apart, since an address space holds tens of thousands of plain items.
struct OPCDA_EXPORT NodeLinks {
    QList<Node *> followers;     // items whose generator follows this one
    Node *alarmText = nullptr;   // "Сигнал" of an alarm
    Node *alarmBranch = nullptr; // the branch item counting active alarms
    QStringList stateTexts;
    Node *renameJournal = nullptr; // journal item whose "Log" children record renames of this item
};

struct OPCDA_EXPORT Node {
    enum class Role { Plain, UsersCommand, RecordCommand, Alarm, AlarmList };

    QString name;
    QString itemId; // full id with the device's separator; also set for branches
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    QHash<QString, Node *> byName;

    bool isItem = false;
    quint16 type = classlib::VT_EMPTY;
    quint32 access = access::Readable | access::Writeable;
    bool isProtected = false;
    bool persist = false; // kept across the server's restart (SimDevice::statePath)
    Variant value;
    quint16 quality = quality::Good;
    quint64 timeStamp = 0;
    quint64 serial = 1; // grows with every stored change
    QString description;
    QMap<quint32, ExtraProperty> properties;

    Role role = Role::Plain;
    int slot = -1; // users record slot
    // None for most items.
    std::unique_ptr<NodeLinks> links;

    // The links to read: empty ones when the item has none.
    const NodeLinks &linked() const
    {
        static const NodeLinks none;
        return links ? *links : none;
    }
    // The links to set, made when the item has none yet.
    NodeLinks &linksToSet()
    {
        if (!links)
            links = std::make_unique<NodeLinks>();
        return *links;
    }

    bool hasChildren() const { return !children.empty(); }
    Node *child(const QString &n) const { return byName.value(n); }
    Node *addChild(std::unique_ptr<Node> node)
    {
        node->parent = this;
        Node *raw = node.get();
        byName.insert(raw->name, raw);
        children.push_back(std::move(node));
        return raw;
    }
    // addChild unless a child of that name is there already (nullptr then): one lookup.
    Node *addNewChild(std::unique_ptr<Node> node)
    {
        const qsizetype before = byName.size();
        Node *&slot = byName[node->name];
        if (byName.size() == before)
            return nullptr;
        node->parent = this;
        slot = node.get();
        children.push_back(std::move(node));
        return slot;
    }
};

struct OPCDA_EXPORT Generator {
    enum class Kind { Ramp, Sine, RandomWalk, Toggle, Follow };
    Kind kind = Kind::Ramp;
    Node *target = nullptr;
    qint64 intervalMs = 1000;
    qint64 nextDueMs = 0;
    double min = 0, max = 100, step = 1, amplitude = 1, offset = 0, periodMs = 10000;
    qint64 startMs = 0;
    double current = 0;
    quint32 seed = 1;
    QString source; // follow
};

struct OPCDA_EXPORT UserRecord {
    QString name;
    QString passwordHash;
    bool admin = false;
    qint32 category = 0;
    bool passwordChange = false;
};

// One client connection's logon.
struct OPCDA_EXPORT Session {
    std::shared_ptr<UserRecord> user;
};

} // namespace opcda::sim
