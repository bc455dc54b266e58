/*
 * Connects to an OPC server, locally or remotely by COM or through the bridge library, and keeps
 * the groups it owns in step with the connection. Connect gets the server interface, then
 * DoConnected subscribes to shutdown notices, queries the optional interfaces, calls the connected
 * handler and adds each group on the server. A group refused there disconnects the whole server
 * with a fault. Disconnect removes the groups, drops the shutdown subscription and every
 * interface, then calls the disconnected handler; a shutdown request from the server ends the same
 * way.
 */
#include "opccore/client/zovOpcServer.h"

#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "opccore/client/zovOpcQuessel.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VariantText.h"
#include "platform/opcda/ServerRegistry.h"

namespace {

constexpr quint32 kDefaultUpdateRate = 1000;

} // namespace

TzovOpcServer::TzovOpcServer()
    : TzovListTemplate<TzovOpcGroup>(true), fDefaultOpcGroup(new TzovOpcGroup(QStringLiteral("DefaultOpcGroup"), false))
{
    // The default group is the list's first entry, so it gets client handle 1 when connected.
    TzovListTemplate<TzovOpcGroup>::Add(fDefaultOpcGroup);
}

TzovOpcServer::~TzovOpcServer()
{
    // Disconnecting first removes the groups on the server and calls the disconnected handler
    // while the groups still exist.
    classlib::guarded([this] { Disconnect(); });
    m_listPropertyDescription.clear();
    // The groups go while this object is whole: their destructors call back into it.
    Clear(false, false);
}

namespace {

// Whether two handlers run the same code: one function, or one lambda or functor type. A
// handler set again is the same event and is neither stored nor called again.
bool sameHandlerCode(const TzovOpcServerNotify &a, const TzovOpcServerNotify &b)
{
    // Two empty handlers match; an empty and a non-empty one do not.
    if (!a || !b)
        return !a && !b;
    if (a.target_type() != b.target_type())
        return false;
    using Function = void (*)(TzovOpcServer *);
    if (const Function *fa = a.target<Function>())
        return *fa == *b.target<Function>();
    // Equal non-pointer types count as the same code, so two lambdas of one type with different
    // captures match.
    return true;
}

} // namespace

void TzovOpcServer::setOnConnected(TzovOpcServerNotify aValue)
{
    if (sameHandlerCode(fOnConnected, aValue))
        return;
    fOnConnected = std::move(aValue);
    // A handler set while connected is called at once, so it does not miss the current state;
    // setOnDisconnected does the same while disconnected.
    if (Connected() && fOnConnected)
        fOnConnected(this);
}

void TzovOpcServer::setOnDisconnected(TzovOpcServerNotify aValue)
{
    if (sameHandlerCode(fOnDisconnected, aValue))
        return;
    fOnDisconnected = std::move(aValue);
    if (!Connected() && fOnDisconnected)
        fOnDisconnected(this);
}

bool TzovOpcServer::IsCachedTags() const
{
    return fDefaultOpcGroup->IsCachedTags();
}

void TzovOpcServer::setIsCachedTags(bool aValue)
{
    fDefaultOpcGroup->setIsCachedTags(aValue);
}

int TzovOpcServer::Add(TzovOpcGroup *aOpcGroup)
{
    const int index = TzovListTemplate<TzovOpcGroup>::Add(aOpcGroup);
    // A group added while connected goes to the server now; otherwise DoConnected adds it at the
    // next connect.
    if (Connected())
        ConnectGroup(aOpcGroup);
    return index;
}

bool TzovOpcServer::Connect(const QString &aOpcServerName, const QString &aHostName, bool aUseBridge,
                            quint16 aBridgePort)
{
    const auto notCreated = [this](opcda::HResult aResult) {
        // A success code with no server is recorded as E_FAIL, so the fault always carries a
        // failure code.
        m_fault = {TzovOpcConnectionFault::NotCreated, opcda::failed(aResult) ? aResult : opcda::E_FAIL, QString()};
        return false;
    };
    try {
        if (fServerIntf)
            Disconnect();
        std::shared_ptr<opcda::Server> server;
        opcda::HResult result = opcda::E_FAIL;
        // No host, or no bridge wanted: ProgID to CLSID through the registry, then a local or
        // remote COM object.
        if (aHostName.isEmpty() || !aUseBridge) {
            QUuid clsid;
            result = opcda::ServerRegistry::instance().clsidFromProgId(aOpcServerName, clsid);
            if (opcda::succeeded(result)) {
                // Reset so a creation that yields no object reports E_FAIL, not the registry's
                // success.
                result = opcda::E_FAIL;
                auto object = aHostName.isEmpty() ? CreateComObject(clsid, result)
                                                  : CreateRemoteComObject(aHostName, clsid, result);
                if (object) {
                    server = object->query<opcda::Server>();
                    result = server ? opcda::S_OK : opcda::E_NOINTERFACE;
                }
            }
        } else if (TzovQuessel *bridge = opcCoreHost()->bridgeClient()) {
            // With no bridge client the result stays E_FAIL and the connect fails.
            server = bridge->getServerIntf(aHostName, aBridgePort, aOpcServerName, &result);
        }
        if (!server)
            return notCreated(result);
        m_fault = {};
        fServerIntf = server;
        DoConnected();
        // DoConnected may disconnect again when a group is refused, so the answer is the state
        // afterwards.
        return Connected();
    } catch (...) {
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("opc"),
                             QStringLiteral("Server %1 on \"%2\" not reached: %3")
                                 .arg(aOpcServerName, aHostName, classlib::describe(std::current_exception())));
        return notCreated(opcda::E_FAIL);
    }
}

void TzovOpcServer::shutdownAdvise()
{
    auto container = fServerIntf->query<opcda::ConnectionPointContainer>();
    if (!container)
        return;
    std::shared_ptr<opcda::ConnectionPoint> point;
    // A server without shutdown notices is still used; only the subscription is skipped.
    if (opcda::failed(container->findConnectionPoint(opcda::InterfaceId::ShutdownSink, point)) || !point)
        return;
    auto callback = std::make_shared<TzovOpcShutdownCallback>(this);
    quint32 cookie = 0;
    // Callback and cookie are kept only on success, and shutdownUnadvise goes by the callback to
    // know whether to unsubscribe.
    if (opcda::succeeded(point->advise(callback, cookie))) {
        fShutdownCallback = callback;
        fShutdownCallbackCookie = cookie;
    }
}

void TzovOpcServer::shutdownUnadvise()
{
    if (!fShutdownCallback)
        return;
    // The callback is detached before the server is told, and dropped even when the server is gone
    // or refuses.
    fShutdownCallback->detach();
    if (fServerIntf) {
        if (auto container = fServerIntf->query<opcda::ConnectionPointContainer>()) {
            std::shared_ptr<opcda::ConnectionPoint> point;
            if (opcda::succeeded(container->findConnectionPoint(opcda::InterfaceId::ShutdownSink, point)) && point)
                point->unadvise(fShutdownCallbackCookie);
        }
    }
    fShutdownCallback.reset();
    fShutdownCallbackCookie = 0;
}

void TzovOpcServer::DoConnected()
{
    shutdownAdvise();
    fBrowseIntf = fServerIntf->query<opcda::Browse>();
    fItemIOIntf = fServerIntf->query<opcda::ItemIO>();
    fBrowseServerAddressSpace = fServerIntf->query<opcda::BrowseServerAddressSpace>();
    fItemProperties = fServerIntf->query<opcda::ItemProperties>();
    if (fOnConnected)
        fOnConnected(this);
    // Stops at the first refused group, whose refusal disconnects the server; Connected() also
    // ends the loop if a handler disconnected.
    for (int i = 0; i < Count() && Connected(); ++i) {
        if (!ConnectGroup(Get(i)))
            break;
    }
}

bool TzovOpcServer::ConnectGroup(TzovOpcGroup *aGroup)
{
    if (!fServerIntf)
        return false;
    quint32 rate = kDefaultUpdateRate;
    classlib::Variant value;
    quint16 quality = 0;
    classlib::TDateTime time = 0;
    // Example: a good-quality updateRate of 250 gives 250; 0, a negative value, a value that will
    // not convert or a bad read leaves 1000.
    if (opcda::succeeded(ReadFromTag(QStringLiteral("updateRate"), value, quality, time)) && QualityIsGood(quality)) {
        classlib::Variant number;
        if (classlib::changeType(value, classlib::VT_I4, number) && number.toInt64() > 0)
            rate = quint32(number.toInt64());
    }
    opcda::AddGroupRequest request;
    request.name = aGroup->Name();
    request.active = aGroup->Active();
    request.requestedUpdateRate = rate;
    // One more than the list index: the group at index 0 gets handle 1.
    request.clientGroupHandle = quint32(IndexOf(aGroup) + 1);
    quint32 serverHandle = 0;
    quint32 revised = 0;
    std::shared_ptr<opcda::ItemMgt> groupIntf;
    const opcda::HResult result = fServerIntf->addGroup(request, serverHandle, revised, groupIntf);
    // A failed call, no interface, or a group that rejects it all count as refusal; the callback
    // given to DoAdd removes the group from the server later.
    if (opcda::failed(result) || !groupIntf ||
        !aGroup->DoAdd(groupIntf, serverHandle, [this](TzovOpcGroup *g) { OnRemoveGroup(g); })) {
        DisconnectFor(
            {TzovOpcConnectionFault::GroupRefused, opcda::failed(result) ? result : opcda::E_NOINTERFACE, QString()});
        return false;
    }
    return true;
}

void TzovOpcServer::OnRemoveGroup(TzovOpcGroup *aGroup)
{
    if (fServerIntf && aGroup->ServerHandle())
        fServerIntf->removeGroup(aGroup->ServerHandle(), true);
}

void TzovOpcServer::Disconnect()
{
    // Clears m_disconnectProcessed on the way out, also when an exception passes, so it is true
    // only while DoDisconnected runs.
    struct Flag {
        bool &flag;
        ~Flag() { flag = false; }
    } flag{m_disconnectProcessed};
    m_disconnectProcessed = true;
    DoDisconnected();
}

void TzovOpcServer::DisconnectFor(TzovOpcConnectionFault aFault)
{
    m_fault = std::move(aFault);
    Disconnect();
}

void TzovOpcServer::DoDisconnected()
{
    for (int i = 0; i < Count(); ++i) {
        TzovOpcGroup *group = Get(i);
        // The handle is read before DoRemove, so the server-side removal uses it whatever state
        // DoRemove leaves.
        const quint32 handle = group->ServerHandle();
        group->DoRemove(false);
        if (fServerIntf && handle)
            fServerIntf->removeGroup(handle, true);
    }
    shutdownUnadvise();
    fBrowseIntf.reset();
    fItemIOIntf.reset();
    fBrowseServerAddressSpace.reset();
    fItemProperties.reset();
    // The server interface goes last, after the groups and the shutdown subscription that need it.
    fServerIntf.reset();
    if (fOnDisconnected)
        fOnDisconnected(this);
    // Cleared after the handler, so the handler can still read the property descriptions.
    m_listPropertyDescription.clear();
}

bool TzovOpcServer::CheckStatus()
{
    bool good = false;
    if (fServerIntf) {
        opcda::ServerStatus status;
        good = opcda::succeeded(fServerIntf->getStatus(status)) && status.serverState == opcda::ServerState::Running;
    }
    if (good) {
        m_failedCheckStatusCounter = 0;
        return true;
    }
    // Example: failures one to four still answer true; the fifth and later answer false until a
    // good status resets the count. The count stops at 5 so it cannot grow without bound.
    if (m_failedCheckStatusCounter < 5)
        ++m_failedCheckStatusCounter;
    return m_failedCheckStatusCounter < 5;
}

opcda::HResult TzovOpcShutdownCallback::shutdownRequest(const QString &aReason)
{
    // Turns the server's shutdown into a disconnect carrying its reason, and answers S_OK either
    // way, also when no server is attached.
    if (TzovOpcServer *server = fOpcServer)
        server->DisconnectFor({TzovOpcConnectionFault::ShutdownRequest, opcda::S_OK, aReason});
    return opcda::S_OK;
}
