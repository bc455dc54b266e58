#pragma once
// The simulated OPC DA server: an address space read from an XML file of ours, value
// generators, a users branch that answers the logon protocol, alarm branches, and fault
// injection for tests. One SimDevice per ProgID holds the shared state; every created
// server object is one client connection (its own groups, browse position and logon).
//
// Time comes from classlib::appClock(); a QTimer calls tick() in a running program and
// tests call tick() themselves after advancing a ManualClock, then process events to
// receive the queued callbacks.

#include "opcda_export.h"
#include "platform/opcda/OpcInterfaces.h"
#include "platform/opcda/ServerRegistry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

namespace opcda {

namespace sim {
struct Node;
struct Generator;
struct UserRecord;
struct Session;
class SimServer;
class SimGroup;
} // namespace sim

struct OPCDA_EXPORT SimulatorOptions {
    QString progId;
    QChar separator = QLatin1Char('\\');
    // Empty: the built-in minimal address space ("updateRate" only).
    QString addressSpaceFile;
    QString description;
    QString vendor;
    QUuid clsid; // null: derived from the ProgID
    // Set for a project's own simulated server: its project folder. The address space and the
    // state file beside it are then read and written only through that folder's door, beneath
    // it: one outside the folder, or behind a link out of it, is refused.
    QString projectDir;
};

// Faults a test can switch on. A count n > 0 applies to the next n calls; -1 to all.
struct OPCDA_EXPORT SimFaults {
    int refuseCreate = 0;
    int refuseAddGroup = 0;
    HResult addGroupError = E_FAIL;
    int failAddItems = 0;
    HResult addItemsError = E_FAIL;
    // Per item id: the error AddItems answers for that item.
    QHash<QString, HResult> addItemErrors;
    int failGetStatus = 0;
    HResult getStatusError = E_FAIL;
    ServerState serverState = ServerState::Running;
    // Interfaces the server and its groups do not offer.
    QSet<InterfaceId> withheld;
    // Answers of asynchronous calls (read, write, refresh) wait this long on the clock.
    qint64 answerDelayMs = 0;
    // Per item id: what the next synchronous writes of that item answer, first first; a
    // write answered this way changes nothing.
    QHash<QString, QList<HResult>> writeItemAnswers;
    // The next load loses what persistent items kept: they read empty with bad quality.
    bool losePersisted = false;
};

class OPCDA_EXPORT SimDevice : public QObject, public std::enable_shared_from_this<SimDevice> {
    Q_OBJECT
public:
    explicit SimDevice(SimulatorOptions options);
    ~SimDevice() override;

    const SimulatorOptions &options() const { return m_options; }
    QChar separator() const { return m_options.separator; }
    ServerClassInfo classInfo() const;

    // Reads the address space; false with a message naming the file and the fault.
    // Called on the first connection when not called before.
    bool load(QString *error = nullptr);
    bool isLoaded() const { return m_loaded; }
    // Where items marked persist="true" keep their values across a restart: the address
    // space file's name with ".state" for ".xml", beside it; empty without a file.
    QString statePath() const;
    QString loadError() const { return m_loadError; }

    // A new client connection: an object offering Server and the optional interfaces.
    std::shared_ptr<Unknown> createConnection(HResult &result);

    // Runs due generators, due group reports and delayed answers at appClock() time.
    void tick();

    // Test and demo access to item values, bypassing rights. Alarm items set this way
    // become unacknowledged.
    HResult setValue(const QString &itemId, const Variant &value, quint16 quality = 0xC0);
    HResult setQuality(const QString &itemId, quint16 quality);
    HResult readValue(const QString &itemId, ItemValue &value) const;
    bool hasItem(const QString &itemId) const;
    int itemCount() const;

    SimFaults &faults() { return m_faults; }
    // Calls made of the server by method name since the last reset; the data changes sent
    // count as "OnDataChange" (reports) and "OnDataChange.Items" (item values in them).
    int callCount(const QString &method) const { return m_calls.value(method); }
    void resetCallCounts() { m_calls.clear(); }

    // Sends a shutdown request to every connection's shutdown sinks.
    void requestShutdown(const QString &reason);

    int connectionCount() const;
    int groupCount() const;
    // Names of the users some connection is logged on as, in slot order.
    QStringList loggedOnUsers() const;

    // Internal to the simulator's own objects.
    sim::Node *findItem(const QString &itemId) const;
    sim::Node *findNode(const QString &path) const;
    sim::Node *root() const { return m_root.get(); }
    QString joinId(const QString &parentId, const QString &name) const;
    bool commaDecimal() const { return m_commaDecimal; }
    void count(const char *method, int n = 1) { m_calls[QString::fromLatin1(method)] += n; }
    bool consume(int &counter);
    void post(std::function<void()> fn, bool delayable);
    HResult writeItem(sim::Session *session, sim::Node *node, const ItemVqt &vqt);
    HResult readItem(sim::Node *node, ItemValue &value) const;
    void endSession(sim::Session *session);
    void scheduleTimer();

private:
    friend class sim::SimServer;
    bool loadFile(const QString &path, QString &error);
    void buildDefaults();
    void indexItems(sim::Node *node);
    void restorePersisted();
    void savePersisted();
    void storeValue(sim::Node *node, const Variant &value, quint16 quality, quint64 stamp, int depth = 0);
    void runGenerators(qint64 nowMs);
    HResult runCommand(sim::Session *session, sim::Node *node, const QString &text);
    HResult alarmCommand(sim::Node *node, const Variant &value);
    void appendRename(sim::Node *node, const Variant &oldValue, quint64 stamp);
    void publishUsers();
    void publishLock();

    SimulatorOptions m_options;
    std::unique_ptr<sim::Node> m_root;
    QHash<QString, sim::Node *> m_items;
    std::vector<std::unique_ptr<sim::Generator>> m_generators;
    bool m_loaded = false;
    bool m_commaDecimal = true;
    QString m_loadError;
    QString m_vendor;
    quint64 m_startTime = 0;

    // Users branch.
    sim::Node *m_usersNode = nullptr;
    sim::Node *m_lockedNode = nullptr;
    QList<sim::Node *> m_slotNodes;
    QList<std::shared_ptr<sim::UserRecord>> m_slots;
    QList<sim::Session *> m_sessions;
    sim::Session *m_lockHolder = nullptr;

    QList<std::weak_ptr<sim::SimServer>> m_connections;
    struct Delayed {
        qint64 dueMs;
        std::function<void()> fn;
    };
    QList<Delayed> m_delayed;
    SimFaults m_faults;
    QHash<QString, int> m_calls;
    QTimer m_timer;
};

// Registers a simulated server class under options.progId and answers its device.
OPCDA_EXPORT std::shared_ptr<SimDevice> registerSimulatedServer(const SimulatorOptions &options,
                                                                ServerRegistry &registry = ServerRegistry::instance());

// The two default ProgIDs and every one the configuration names (see docs/opcda.md):
// environment ULV_OPCSIM_CONFIG (an INI file) and ULV_OPCSIM_ADDRESS_SPACE (the file of
// every simulated server without one of its own), then the machine file "zov/opcsim.ini"
// in the XDG config dirs, then "opcsim/address-space.xml" beside the program.
OPCDA_EXPORT void registerConfiguredSimulators(ServerRegistry &registry);

// A project's own simulated servers: the file "opcsim.ini" in the project's folder, written
// as the machine file, names the address spaces (relative to the project) that replace, for
// the ProgIDs it gives one, what the machine configured. The file is read through the folder's
// door (a link out of the folder refused and told), and each server answered holds the folder
// in projectDir: an address space outside it is told and never read. Nothing when the environment names
// the simulators (ULV_OPCSIM_ADDRESS_SPACE or ULV_OPCSIM_CONFIG: a run's own choice) or the
// project has no such file. Answers the servers registered.
inline constexpr const char *kProjectSimulatorsFile = "opcsim.ini";
OPCDA_EXPORT QList<SimulatorOptions> registerProjectSimulators(const QString &projectDir,
                                                               ServerRegistry &registry = ServerRegistry::instance());

// The stored form of a password: "pbkdf2-sha256$<iterations>$<salt>$<hash>" (Base64).
OPCDA_EXPORT QString makePasswordHash(const QString &password, int iterations = 20000);
OPCDA_EXPORT bool verifyPassword(const QString &password, const QString &stored);

} // namespace opcda
