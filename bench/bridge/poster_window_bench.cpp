// The window the poster interlock leaves: a workstation reads an element's posters item from
// the server (through opcbridged on loopback, as two workstations share a server), decides,
// and writes the command. A poster written by another workstation after the server answered
// the read and before it applies the write is not seen. Per command it prints, over 2,000
// commands: the read's round trip, the decision, and the time from sending the read to the
// write's answer, which bounds the window from above (the server answered the read after the
// read was sent, and applied the write before it answered).

#include "bench/common/BenchMachine.h"
#include "platform/bridge/transport/BridgeClient.h"
#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/OpcInterfaces.h"
#include "platform/svgengine/Posters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace opcda;
using classlib::Variant;

namespace {

constexpr int kCommands = 2000;
const QString kProgId = QStringLiteral("Bench.Posters.1");
const QString kToken = QStringLiteral("bench-token");
const QString kPosters = QStringLiteral("С\\Q1\\Плакаты");
const QString kCommand = QStringLiteral("С\\Q1\\Команда");

struct Spread {
    double p50 = 0, p99 = 0, max = 0;
};

Spread spread(QList<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[qMin(us.size() - 1, qsizetype(us.size() * 0.99))], us.last()};
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("poster_window_bench");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("xdg")).toUtf8());
    QCoreApplication app(argc, argv);
    {
        classlib::SettingsStore store = classlib::SettingsStore::machine(true);
        store.writeString(QString::fromLatin1(opcbridge::kSettingsKey), QStringLiteral("Token"), kToken);
    }
    const QString space = dir.filePath(QStringLiteral("space.xml"));
    {
        QFile f(space);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<addressSpace><branch name=\"С\"><branch name=\"Q1\">\n"
                               "<item name=\"Команда\" type=\"I4\" value=\"0\"/>\n"
                               "<item name=\"Плакаты\" type=\"BSTR\" value=\"ulv-posters 1\"/>\n"
                               "</branch></branch></addressSpace>\n")
                    .toUtf8());
    }
    QProcess daemon;
    daemon.start(QCoreApplication::applicationDirPath() + QStringLiteral("/opcbridged"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--simulate"),
                  kProgId + QLatin1Char('=') + space});
    quint16 port = 0;
    QString out;
    static const QRegularExpression re(QStringLiteral("port (\\d+)"));
    while (port == 0 && daemon.waitForReadyRead(30000)) {
        out += QString::fromUtf8(daemon.readAllStandardOutput());
        const auto m = re.match(out);
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "poster_window_bench: opcbridged did not start: %s\n",
                     daemon.readAllStandardError().constData());
        return 1;
    }
    opcbridge::BridgeSettings settings;
    settings.token = kToken;
    settings.callTimeoutMs = 30000;
    HResult r = E_FAIL;
    std::shared_ptr<Unknown> remote =
        opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), port, kProgId, {}, settings, r);
    std::shared_ptr<ItemIO> io = remote ? remote->query<ItemIO>() : nullptr;
    if (!io) {
        std::fprintf(stderr, "poster_window_bench: no connection (0x%08x)\n", unsigned(r));
        return 1;
    }
    QList<double> read, decide, window;
    QElapsedTimer clock;
    clock.start();
    int refused = 0;
    for (int i = 0; i < kCommands; ++i) {
        QList<ItemValue> values;
        QList<HResult> errors;
        const qint64 t0 = clock.nsecsElapsed();
        // A read from the device, as TzovOpcServer::ReadFromDevice asks it.
        io->read({kPosters}, {1}, values, errors);
        const qint64 t1 = clock.nsecsElapsed();
        QHash<QString, svgengine::posters::ItemPosters> state;
        state.insert(QStringLiteral("С\\Q1"), svgengine::posters::readItem(values.value(0).value.string()));
        const bool no = svgengine::posters::checkWrite(state, kCommand, QString::number(i % 2)).refused;
        const qint64 t2 = clock.nsecsElapsed();
        ItemVqt v;
        v.value = Variant::fromInt(i % 2);
        if (no)
            ++refused;
        else
            io->writeVqt({kCommand}, {v}, errors);
        const qint64 t3 = clock.nsecsElapsed();
        read << double(t1 - t0) / 1000.0;
        decide << double(t2 - t1) / 1000.0;
        window << double(t3 - t0) / 1000.0;
    }
    remote.reset();
    daemon.kill();
    daemon.waitForFinished();
    const Spread rd = spread(read), dc = spread(decide), wn = spread(window);
    std::printf("poster_window_bench: %d commands through opcbridged on loopback (%d refused)\n", kCommands, refused);
    std::printf("  device read of the posters item: p50 %.0f us, p99 %.0f us, max %.0f us\n", rd.p50, rd.p99, rd.max);
    std::printf("  decision: p50 %.1f us, p99 %.1f us, max %.1f us\n", dc.p50, dc.p99, dc.max);
    std::printf("  read sent to write answered (bounds the window): p50 %.0f us, p99 %.0f us, max %.0f us\n", wn.p50,
                wn.p99, wn.max);
    return 0;
}
