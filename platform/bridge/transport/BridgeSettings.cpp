/*
 * Reads the bridge's values from one settings key into a BridgeSettings, starting from the
 * struct's defaults. A missing or malformed address and an out-of-range port are dropped rather
 * than clamped, so the default stays. Both timeouts are raised to at least 1 ms. fromMachine
 * applies the same reading to the machine-wide store.
 */
#include "platform/bridge/transport/BridgeSettings.h"

#include "platform/classlib/SettingsStore.h"

namespace opcbridge {

BridgeSettings BridgeSettings::fromStore(const classlib::SettingsStore &store)
{
    const QString key = QString::fromLatin1(kSettingsKey);
    BridgeSettings s;
    s.token = store.readString(key, QStringLiteral("Token"));
    const QString listen = store.readString(key, QStringLiteral("ListenAddress"));
    if (!listen.isEmpty()) {
        QHostAddress a;
        if (a.setAddress(listen))
            s.listenAddress = a;
    }
    const int port = store.readInt(key, QStringLiteral("Port"), s.port);
    // The stored value is read as an int, so 0 or 70000 keeps the default 2700 instead of 70000
    // wrapping to 4464.
    if (port > 0 && port <= 65535)
        s.port = quint16(port);
    s.certificateFile = store.readString(key, QStringLiteral("CertificateFile"));
    s.keyFile = store.readString(key, QStringLiteral("KeyFile"));
    s.tls = store.readInt(key, QStringLiteral("Tls"), 0) != 0;
    s.caCertificateFile = store.readString(key, QStringLiteral("CaCertificateFile"));
    s.callTimeoutMs = qMax(1, store.readInt(key, QStringLiteral("CallTimeoutMs"), s.callTimeoutMs));
    s.connectTimeoutMs = qMax(1, store.readInt(key, QStringLiteral("ConnectTimeoutMs"), s.connectTimeoutMs));
    return s;
}

BridgeSettings BridgeSettings::fromMachine()
{
    return fromStore(classlib::SettingsStore::machine());
}

} // namespace opcbridge
