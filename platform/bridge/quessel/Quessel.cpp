// The bridge library: the three exports the OPC core resolves by name after loading this
// file by absolute path. A created server is a proxy over the bridge transport.

#include "platform/bridge/BridgeApi.h"
#include "platform/bridge/transport/BridgeClient.h"
#include "platform/bridge/transport/BridgeSettings.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"

#include <QString>

#include <exception>

namespace {

using namespace opcda;

// Zero-terminated UTF-16 text; null stays null.
bool readText(const char16_t *text, QString &out)
{
    if (!text)
        return false;
    out = QString::fromUtf16(text);
    return true;
}

// An exception stops at the C boundary as E_FAIL; the log keeps what it was.
qint32 failedWith(const char *entry)
{
    classlib::logMessage(
        classlib::Severity::Warning, QStringLiteral("bridge"),
        QStringLiteral("%1 failed: %2").arg(QLatin1String(entry), classlib::describe(std::current_exception())));
    return E_FAIL;
}

} // namespace

extern "C" {

Q_DECL_EXPORT qint32 InitializeLibrary()
{
    try {
        // Servers on named hosts without the bridge travel the same way.
        opcbridge::installRemoteCreator();
        return S_OK;
    } catch (...) {
        return failedWith("InitializeLibrary");
    }
}

Q_DECL_EXPORT qint32 CreateOPCServer(const char16_t *host, qint32 port, const char16_t *progId, const char *interfaceId,
                                     void **server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    try {
        QString hostName, progIdText;
        if (!readText(host, hostName) || !readText(progId, progIdText) || hostName.isEmpty() || progIdText.isEmpty() ||
            port <= 0 || port > 65535)
            return E_INVALIDARG;
        const QByteArray iid = interfaceId ? QByteArray(interfaceId) : QByteArray("IUnknown");
        if (iid != "IOPCServer" && iid != "IUnknown")
            return E_NOINTERFACE;
        HResult result = E_FAIL;
        auto object = opcbridge::createRemoteServer(hostName, quint16(port), progIdText, QUuid(),
                                                    opcbridge::BridgeSettings::fromMachine(), result);
        if (!object)
            return failed(result) ? result : E_FAIL;
        if (iid == "IOPCServer" && !object->query<Server>())
            return E_NOINTERFACE;
        *server = new std::shared_ptr<Unknown>(std::move(object));
        return S_OK;
    } catch (...) {
        return failedWith("CreateOPCServer");
    }
}

Q_DECL_EXPORT qint32 FinalizeLibrary()
{
    try {
        opcbridge::removeRemoteCreator();
        return S_OK;
    } catch (...) {
        return failedWith("FinalizeLibrary");
    }
}

} // extern "C"
