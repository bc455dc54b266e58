/*
 * Forwards each OPC item event either to one listener object or to per-event functions, and reads
 * the item's state from the tag it is attached to. setListener routes every event to the listener
 * through the bit mask m_listenerEvents and drops the functions. Each setOn method clears its
 * event's bit, so that event goes to the stored function instead. The Do methods, called by the
 * tag, test the bit first and fall back to the Handlers block, which is made only when a non-empty
 * function is first stored. Without a tag, getters answer defaults and writes fail.
 */
#include "opccore/client/zovOpcItemTag.h"

#include "opccore/client/zovOpcGroup.h"
#include "opccore/client/zovOpcTag.h"
#include "opccore/model/zovOpcQuality.h"

TzovOpcItemTag::TzovOpcItemTag() = default;

TzovOpcItemTag::Handlers &TzovOpcItemTag::handlers()
{
    // Made on first use, so an item tag that only uses a listener never carries the five
    // functions.
    if (!m_handlers)
        m_handlers = std::make_unique<Handlers>();
    return *m_handlers;
}

void TzovOpcItemTag::setListener(TzovOpcItemTagListener *aListener)
{
    m_listener = aListener;
    // A null listener clears every bit, and with the reset below the item tag then reports nothing
    // until a function is set.
    m_listenerEvents = aListener ? leAll : 0;
    m_handlers.reset();
}

// A function set for an event replaces the listener for that event only.
template <typename F> void TzovOpcItemTag::setHandler(F Handlers::*aMember, quint8 aEvent, F aFunction)
{
    // Example: with a listener set the mask is 31; setOnConnected clears bit 2, leaving 29, so
    // only the connected event leaves the listener.
    m_listenerEvents &= quint8(~aEvent);
    // An empty function with no Handlers block yet allocates nothing: the event is already off the
    // listener and has no function, so it is not reported.
    if (aFunction || m_handlers)
        handlers().*aMember = std::move(aFunction);
}

template <typename F> F TzovOpcItemTag::handler(F Handlers::*aMember) const
{
    // Without a Handlers block every event's function is empty.
    return m_handlers ? (*m_handlers).*aMember : F();
}

TzovOpcItemTagChangeNotify TzovOpcItemTag::OnDataChange() const
{
    if (m_listenerEvents & leDataChange)
        return [l = m_listener](TzovOpcItemTag *t, const classlib::Variant &v, quint16 q, classlib::TDateTime ts) {
            l->itemTagDataChange(t, v, q, ts);
        };
    return handler(&Handlers::onDataChange);
}

void TzovOpcItemTag::setOnDataChange(TzovOpcItemTagChangeNotify a)
{
    setHandler(&Handlers::onDataChange, leDataChange, std::move(a));
}

TzovOpcItemTagChangeNotify TzovOpcItemTag::OnReadComplete() const
{
    if (m_listenerEvents & leReadComplete)
        return [l = m_listener](TzovOpcItemTag *t, const classlib::Variant &v, quint16 q, classlib::TDateTime ts) {
            l->itemTagDataChange(t, v, q, ts);
        };
    return handler(&Handlers::onReadComplete);
}

void TzovOpcItemTag::setOnReadComplete(TzovOpcItemTagChangeNotify a)
{
    setHandler(&Handlers::onReadComplete, leReadComplete, std::move(a));
}

TzovOpcItemTagNotify TzovOpcItemTag::OnConnected() const
{
    if (m_listenerEvents & leConnected)
        return [l = m_listener](TzovOpcItemTag *t) { l->itemTagConnected(t); };
    return handler(&Handlers::onConnected);
}

void TzovOpcItemTag::setOnConnected(TzovOpcItemTagNotify a)
{
    setHandler(&Handlers::onConnected, leConnected, std::move(a));
}

TzovOpcItemTagDisconnected TzovOpcItemTag::OnDisconnected() const
{
    if (m_listenerEvents & leDisconnected)
        return [l = m_listener](TzovOpcItemTag *t, bool fromServer) { l->itemTagDisconnected(t, fromServer); };
    return handler(&Handlers::onDisconnected);
}

void TzovOpcItemTag::setOnDisconnected(TzovOpcItemTagDisconnected a)
{
    setHandler(&Handlers::onDisconnected, leDisconnected, std::move(a));
}

TzovOpcItemTagNotify TzovOpcItemTag::OnDestroyNotify() const
{
    if (m_listenerEvents & leDestroy)
        return [l = m_listener](TzovOpcItemTag *t) { l->itemTagDestroy(t); };
    return handler(&Handlers::onDestroyNotify);
}

void TzovOpcItemTag::setOnDestroyNotify(TzovOpcItemTagNotify a)
{
    setHandler(&Handlers::onDestroyNotify, leDestroy, std::move(a));
}

void TzovOpcItemTag::doDestroyNotify()
{
    // Same routing as the other events: the listener when its bit is set, else a non-empty
    // function, else nothing.
    if (m_listenerEvents & leDestroy)
        m_listener->itemTagDestroy(this);
    else if (m_handlers && m_handlers->onDestroyNotify)
        m_handlers->onDestroyNotify(this);
}

TzovOpcItemTag::~TzovOpcItemTag()
{
    if (fTag)
        fTag->detachItemTag(this);
}

QString TzovOpcItemTag::OpcName() const
{
    return fTag ? fTag->OpcName() : QString();
}

quint16 TzovOpcItemTag::RequestedType() const
{
    return fTag ? fTag->RequestedType() : 0;
}

classlib::Variant TzovOpcItemTag::Value() const
{
    // Without a tag the value is the integer 0, not an empty variant.
    return fTag ? fTag->Value() : classlib::Variant::fromInt(0);
}

quint16 TzovOpcItemTag::Quality() const
{
    return fTag ? fTag->Quality() : 0;
}

classlib::TDateTime TzovOpcItemTag::TimeStamp() const
{
    return fTag ? fTag->TimeStamp() : 0;
}

bool TzovOpcItemTag::Connected() const
{
    return fTag && fTag->Connected();
}

bool TzovOpcItemTag::Changed() const
{
    return fTag && fTag->Changed();
}

void TzovOpcItemTag::moveTo(const QString &aOpcName, quint16 aRequestedType)
{
    // Expects a tag, as both callers check fTag first; the group is taken from the tag before the
    // item tag leaves it.
    TzovOpcGroup *group = fTag->Group();
    fTag->detachItemTag(this);
    if (group)
        group->Add(this, aOpcName, aRequestedType, true);
}

void TzovOpcItemTag::setOpcName(const QString &aOpcName)
{
    // An unchanged name does nothing, so setting the current name never detaches and re-adds the
    // item tag.
    if (fTag && fTag->OpcName() != aOpcName)
        moveTo(aOpcName, fTag->RequestedType());
}

void TzovOpcItemTag::setRequestedType(quint16 aValue)
{
    if (fTag && fTag->RequestedType() != aValue)
        moveTo(fTag->OpcName(), aValue);
}

void TzovOpcItemTag::DoConnected()
{
    // Re-arms the disconnect report, so each connection allows one disconnect event.
    m_runDisconnected = true;
    if (m_listenerEvents & leConnected)
        m_listener->itemTagConnected(this);
    else if (m_handlers && m_handlers->onConnected)
        m_handlers->onConnected(this);
}

void TzovOpcItemTag::DoDisconnected(bool aFromServer)
{
    // Example: connect, disconnect (reported), disconnect again (skipped), connect, disconnect
    // (reported). The flag starts true, so a first disconnect before any connect is reported.
    if (!m_runDisconnected)
        return;
    m_runDisconnected = false;
    if (m_listenerEvents & leDisconnected)
        m_listener->itemTagDisconnected(this, aFromServer);
    else if (m_handlers && m_handlers->onDisconnected)
        m_handlers->onDisconnected(this, aFromServer);
}

void TzovOpcItemTag::DoDataChange(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    if (m_listenerEvents & leDataChange)
        m_listener->itemTagDataChange(this, aValue, aQuality, aTimeStamp);
    else if (m_handlers && m_handlers->onDataChange)
        m_handlers->onDataChange(this, aValue, aQuality, aTimeStamp);
}

void TzovOpcItemTag::DoReadComplete(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    if (m_listenerEvents & leReadComplete)
        m_listener->itemTagDataChange(this, aValue, aQuality, aTimeStamp);
    else if (m_handlers && m_handlers->onReadComplete)
        m_handlers->onReadComplete(this, aValue, aQuality, aTimeStamp);
}

opcda::HResult TzovOpcItemTag::Write(const classlib::Variant &aValue, quint16 aQuality)
{
    // true marks aQuality as given; the one-argument overload passes 0 and false instead.
    return fTag ? fTag->Write(aValue, aQuality, true) : opcda::E_FAIL;
}

opcda::HResult TzovOpcItemTag::Write(const classlib::Variant &aValue)
{
    return fTag ? fTag->Write(aValue, 0, false) : opcda::E_FAIL;
}

bool TzovOpcItemTag::ReadAsync()
{
    return fTag && fTag->ReadAsync();
}

// ---------------------------------------------------------------------------------------

TzovOpcListItemTag::TzovOpcListItemTag(bool aDestroyItems) : TzovListTemplate<TzovOpcItemTag>(aDestroyItems) {}

void TzovOpcListItemTag::FillOpcNames(QStringList &aOpcNames) const
{
    for (TzovOpcItemTag *itemTag : *this) {
        // Empty slots are skipped and add no name.
        if (itemTag)
            aOpcNames.append(itemTag->OpcName());
    }
}

TzovOpcItemTag *TzovOpcListItemTag::GetItemTagOverOpcName(const QString &aOpcName, quint16 aRequestedType) const
{
    // Searching from the end returns the last match: item tags with the same name and type at
    // indices 1 and 4 give the one at 4.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovOpcItemTag *itemTag = Get(i);
        if (itemTag && itemTag->OpcName() == aOpcName && itemTag->RequestedType() == aRequestedType)
            return itemTag;
    }
    return nullptr;
}

bool TzovOpcListItemTag::IsOneItemConnected() const
{
    for (TzovOpcItemTag *itemTag : *this) {
        if (itemTag && itemTag->Connected())
            return true;
    }
    return false;
}

bool ItemTagIsGood(const TzovOpcItemTag *aItemTag)
{
    // A null pointer counts as not good, and quality is looked at only once the item tag is
    // connected.
    return aItemTag && aItemTag->Connected() && QualityIsGood(aItemTag->Quality());
}
