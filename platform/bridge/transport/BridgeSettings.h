#pragma once
// What the bridge reads from the per-machine settings, key "SOFTWARE\ZOV\Quessel". The
// token lives only there: never in a project, never in a log.

#include "opcbridge_export.h"
#include <QHostAddress>
#include <QString>

namespace classlib {
class SettingsStore;
}

namespace opcbridge {

inline constexpr const char *kSettingsKey = "SOFTWARE\\ZOV\\Quessel";

struct OPCBRIDGE_EXPORT BridgeSettings {
    // Shared secret both sides must hold; empty: the server refuses to start and the
    // client cannot authenticate.
    QString token;
    // Server: where it listens (loopback unless configured) and on which port.
    QHostAddress listenAddress = QHostAddress::LocalHost;
    quint16 port = 2700;
    // Server: TLS (wss) when both are set.
    QString certificateFile;
    QString keyFile;
    // Client: use wss; an extra CA certificate to trust (for a self-signed server).
    bool tls = false;
    QString caCertificateFile;
    // Client: how long a synchronous call and the connection itself may take.
    int callTimeoutMs = 5000;
    int connectTimeoutMs = 5000;

    // Missing values keep the defaults above; a malformed address or port keeps the default.
    static BridgeSettings fromStore(const classlib::SettingsStore &store);
    static BridgeSettings fromMachine();
};

} // namespace opcbridge
