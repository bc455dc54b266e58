// opcbridged: serves the OPC servers registered on this computer to workstations on
// others over the bridge transport. Settings come from the machine settings
// ("SOFTWARE\ZOV\Quessel": Token, ListenAddress, Port, CertificateFile, KeyFile).

#include "platform/bridge/transport/BridgeHost.h"
#include "platform/bridge/transport/BridgeSettings.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

int main(int argc, char **argv)
{
    // The application object has to exist before parser.process(app), which on --help or an
    // unknown option prints and ends the program before any settings are read.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("opcbridged"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("OPC bridge server"));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port to listen on; 0 takes a free one."), QStringLiteral("port"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on (default: loopback)."),
                                          QStringLiteral("address"));
    const QCommandLineOption simulateOption(QStringLiteral("simulate"),
                                            QStringLiteral("Registers a simulated server ProgID=address-space.xml."),
                                            QStringLiteral("progid=file"));
    const QCommandLineOption testOption(
        QStringLiteral("test-clock"),
        QStringLiteral("Test runs: a manual clock driven by test requests (loopback only)."));
    parser.addOptions({portOption, listenOption, simulateOption, testOption});
    parser.process(app);

    // The token is checked first, so a machine without one exits with code 1 whatever the options
    // say; bad command-line values exit with 2, and a failed listen exits with 1.
    opcbridge::BridgeSettings settings = opcbridge::BridgeSettings::fromMachine();
    if (settings.token.isEmpty()) {
        // Which file was read, so that the engineer knows where the token goes.
        std::fprintf(stderr,
                     "opcbridged: no token in the machine settings file %s (key %s, value Token); refusing to serve\n",
                     qPrintable(classlib::SettingsStore::machineFilePath()), opcbridge::kSettingsKey);
        return 1;
    }
    // --listen replaces the machine ListenAddress; text that QHostAddress cannot parse ends the
    // run before anything is registered or opened.
    if (parser.isSet(listenOption)) {
        QHostAddress a;
        if (!a.setAddress(parser.value(listenOption))) {
            std::fprintf(stderr, "opcbridged: not an address: %s\n", qPrintable(parser.value(listenOption)));
            return 2;
        }
        settings.listenAddress = a;
    }
    // The machine port is the default and --port overrides it; toUInt rejects signs and text,
    // values above 65535 are refused, and 0 passes through as a request for a free port.
    quint16 port = settings.port;
    if (parser.isSet(portOption)) {
        bool ok = false;
        const uint p = parser.value(portOption).toUInt(&ok);
        if (!ok || p > 65535) {
            std::fprintf(stderr, "opcbridged: not a port: %s\n", qPrintable(parser.value(portOption)));
            return 2;
        }
        port = quint16(p);
    }
    const bool testClock = parser.isSet(testOption);
    // Checked after --listen has been applied, so the address actually used is the one tested.
    if (testClock && !settings.listenAddress.isLoopback()) {
        std::fprintf(stderr, "opcbridged: --test-clock serves loopback only\n");
        return 2;
    }

    // The clock lives on main's stack for the whole run; it becomes the Clock service only with
    // --test-clock, and is unset again after exec returns so the service never points at a
    // destroyed clock.
    classlib::ManualClock clock;
    if (testClock)
        classlib::services().set<classlib::Clock>(&clock);

    QHash<QString, std::shared_ptr<opcda::SimDevice>> devices;
    auto &registry = opcda::ServerRegistry::instance();
    // Each --simulate value is split at its first '=': "Sim.A=space.xml" gives ProgID "Sim.A" and
    // file "space.xml", while "Sim.A" alone gives an empty file. A repeated ProgID replaces the
    // earlier entry in devices.
    for (const QString &spec : parser.values(simulateOption)) {
        const qsizetype eq = spec.indexOf(QLatin1Char('='));
        opcda::SimulatorOptions o;
        o.progId = eq < 0 ? spec : spec.left(eq);
        o.addressSpaceFile = eq < 0 ? QString() : spec.mid(eq + 1);
        if (o.progId.isEmpty()) {
            std::fprintf(stderr, "opcbridged: --simulate needs a ProgID\n");
            return 2;
        }
        devices.insert(o.progId, opcda::registerSimulatedServer(o, registry));
    }

    opcbridge::BridgeHost host(settings);
    // Test requests find a device by ProgID in this hash and move time through this clock.
    if (testClock)
        host.enableTestControl(&clock, devices);
    QString error;
    if (!host.listen(port, &error)) {
        std::fprintf(stderr, "opcbridged: %s\n", qPrintable(error));
        return 1;
    }
    // The port printed comes from host.port(), not from the variable above, so with port 0 the
    // port actually taken is shown. The flush makes the line visible at once when stdout is a
    // pipe.
    std::printf("opcbridged: listening on %s port %u (%s)\n", qPrintable(settings.listenAddress.toString()),
                unsigned(host.port()), host.isSecure() ? "wss" : "ws");
    std::fflush(stdout);
    const int rc = app.exec();
    classlib::services().set<classlib::Clock>(nullptr);
    return rc;
}
