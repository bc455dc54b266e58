// Reads, writes, browsing, item properties and subscriptions of a server connection.

#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/client/zovOpcServer.h"

namespace {

// Bounds the climb to the root in moveToBranch, so a server whose Up never fails cannot hold the
// loop forever.
constexpr int kMaxBrowseUp = 1024;

} // namespace

// A subscription without an item tag: the item stays connected in the default group so later reads
// can be answered from its value.
void TzovOpcServer::subscribeCached(const QString &aName)
{
    fDefaultOpcGroup->Add(nullptr, aName, 0, false);
}

opcda::HResult TzovOpcServer::ReadListTag(TzovOpcListVQTag &aListVQTag)
{
    if (!fItemIOIntf)
        return opcda::E_FAIL;
    const int n = aListVQTag.Count();
    QStringList names;
    names.reserve(n);
    for (TzovOpcVQTag *entry : aListVQTag)
        names.append(entry->OpcName());
    QList<opcda::ItemValue> values;
    QList<opcda::HResult> errors;
    const opcda::HResult result = fItemIOIntf->read(names, QList<quint32>(n, 1), values, errors);
    // Values are copied only on success, and only as far as both n and the returned values reach.
    if (opcda::succeeded(result)) {
        for (int i = 0; i < n && i < values.size(); ++i) {
            TzovOpcVQTag *entry = aListVQTag.Get(i);
            entry->setValue(values[i].value);
            entry->setQuality(values[i].quality);
            entry->setTimeStamp(FileTimeToLocalDateTime(values[i].timeStamp));
        }
    }
    // S_FALSE means some items failed: each entry takes its own error, or E_FAIL where errors is
    // missing or shorter. Any other result goes to every entry alike.
    if (result == opcda::S_FALSE) {
        for (int i = 0; i < n; ++i)
            aListVQTag.Get(i)->setResult(errors.isEmpty() ? opcda::E_FAIL : errors.value(i, opcda::E_FAIL));
    } else {
        for (TzovOpcVQTag *entry : aListVQTag) {
            entry->setResult(result);
            // Names are subscribed in every case but S_FALSE, a failed read included, so later
            // reads may come from the cache.
            if (IsCachedTags())
                subscribeCached(entry->OpcName());
        }
    }
    return result;
}

opcda::HResult TzovOpcServer::ReadFromTag(const QString &aFullOpcName, classlib::Variant &aValue, quint16 &aQuality,
                                          classlib::TDateTime &aTimeStamp)
{
    if (IsCachedTags()) {
        // A connected tag that has had a report answers from its value without asking the server;
        // one without a report falls through to a device read.
        if (TzovOpcTag *tag = fDefaultOpcGroup->ListConnectedTag()->GetOpcTagOverOpcName(aFullOpcName, 0)) {
            if (tag->Changed()) {
                aValue = tag->Value();
                aQuality = tag->Quality();
                aTimeStamp = tag->TimeStamp();
                return opcda::S_OK;
            }
        } else if (fDefaultOpcGroup->ListBadTag()->GetOpcTagOverOpcName(aFullOpcName, 0)) {
            // A tag refused in this connection fails at once with these fixed outputs, without a
            // device read.
            aValue = classlib::Variant::fromInt(1);
            aQuality = 0;
            aTimeStamp = 0;
            return opcda::E_FAIL;
        }
    }
    const opcda::HResult result = ReadFromDevice(aFullOpcName, aValue, aQuality, aTimeStamp);
    // Subscribed after the read, so once the first report arrives the next call is answered from
    // the cache.
    if (IsCachedTags())
        subscribeCached(aFullOpcName);
    return result;
}

opcda::HResult TzovOpcServer::ReadFromDevice(const QString &aFullOpcName, classlib::Variant &aValue, quint16 &aQuality,
                                             classlib::TDateTime &aTimeStamp)
{
    // The batch owns its entry; the entry starts from the caller's value.
    TzovOpcListVQTag batch(true);
    auto *entry = new TzovOpcVQTag(aFullOpcName, aValue, false, aQuality);
    batch.Add(entry);
    opcda::HResult result = ReadListTag(batch);
    if (opcda::succeeded(result)) {
        // ReadListTag puts per-item errors into the entry, so an S_FALSE call returns that item's
        // own error; the outputs change only when both results succeed.
        result = entry->Result();
        if (opcda::succeeded(result)) {
            aValue = entry->Value();
            aQuality = entry->Quality();
            aTimeStamp = entry->TimeStamp();
        }
    }
    return result;
}

void TzovOpcServer::writeRecords(TzovOpcListVQTag &aListVQTag, QStringList &aNames,
                                 QList<opcda::ItemVqt> &aRecords) const
{
    // Names and records are appended in list order, so index i of each belongs to entry i.
    aNames.reserve(aListVQTag.Count());
    aRecords.reserve(aListVQTag.Count());
    for (TzovOpcVQTag *entry : aListVQTag) {
        opcda::ItemVqt vqt;
        vqt.value = entry->Value();
        vqt.qualitySpecified = entry->QualitySpecified();
        vqt.quality = entry->Quality();
        aNames.append(entry->OpcName());
        aRecords.append(vqt);
    }
}

opcda::HResult TzovOpcServer::WriteListTag(TzovOpcListVQTag &aListVQTag)
{
    if (!fItemIOIntf)
        return opcda::E_FAIL;
    QStringList names;
    QList<opcda::ItemVqt> records;
    writeRecords(aListVQTag, names, records);
    QList<opcda::HResult> errors;
    const opcda::HResult result = fItemIOIntf->writeVqt(names, records, errors);
    // Results are spread as in ReadListTag: S_FALSE gives each entry its own error or E_FAIL, any
    // other result goes to all.
    for (int i = 0; i < aListVQTag.Count(); ++i) {
        if (result == opcda::S_FALSE)
            aListVQTag.Get(i)->setResult(errors.isEmpty() ? opcda::E_FAIL : errors.value(i, opcda::E_FAIL));
        else
            aListVQTag.Get(i)->setResult(result);
    }
    return result;
}

opcda::HResult TzovOpcServer::WriteToTag(const QString &aFullOpcName, const classlib::Variant &aValue,
                                         bool aQualitySpecified, quint16 aQuality)
{
    TzovOpcListVQTag batch(true);
    auto *entry = new TzovOpcVQTag(aFullOpcName, aValue, aQualitySpecified, aQuality);
    batch.Add(entry);
    // The qualified call always runs this class's WriteListTag, even if a subclass overrides it.
    // The entry's own result is returned when the call succeeds.
    const opcda::HResult result = TzovOpcServer::WriteListTag(batch);
    return opcda::succeeded(result) ? entry->Result() : result;
}

opcda::HResult TzovOpcServer::Browse(const QString &aItemID, quint32 &aCount,
                                     QList<opcda::BrowseElement> &aBrowseElements)
{
    aCount = 0;
    aBrowseElements.clear();
    if (!fBrowseIntf)
        return opcda::E_FAIL;
    opcda::BrowseRequest request;
    request.itemId = aItemID;
    request.filter = opcda::BrowseFilter::All;
    request.returnAllProperties = false;
    request.returnPropertyValues = true;
    request.propertyIds = {opcda::property::DataType, opcda::property::Description};
    QString continuation;
    bool more = false;
    // One browse call: the continuation point and the more flag are dropped, so only the first
    // batch the server sends is returned.
    const opcda::HResult result = fBrowseIntf->browse(request, continuation, more, aBrowseElements);
    aCount = quint32(aBrowseElements.size());
    return result;
}

bool TzovOpcServer::moveToBranch(const QString &aOpcName,
                                 const std::shared_ptr<opcda::BrowseServerAddressSpace> &aBrowse)
{
    for (int i = 0; i < kMaxBrowseUp; ++i) {
        // Climbs until Up fails, taken as reaching the root, or until the bound is hit.
        if (opcda::failed(aBrowse->changeBrowsePosition(opcda::BrowseDirection::Up, QString())))
            break;
    }
    // An empty name means the root; otherwise one Down step with the whole name.
    return aOpcName.isEmpty() ||
           opcda::succeeded(aBrowse->changeBrowsePosition(opcda::BrowseDirection::Down, aOpcName));
}

bool TzovOpcServer::GetLevelOpcNames(const QString &aOpcName, QStringList &aOutLevelNames, bool aAddNodes,
                                     bool aAddLeaves)
{
    aOutLevelNames.clear();
    // A server without DA 2.0 browsing stays connected; it just has nothing to list.
    const auto browse = fBrowseServerAddressSpace;
    // False without a connection, without DA 2.0 browsing or when the branch cannot be reached.
    if (!Connected() || !browse || !moveToBranch(aOpcName, browse))
        return false;
    // Branches are listed before leaves; a kind whose browse fails is skipped and the call still
    // returns true.
    for (const auto &[wanted, type] :
         {std::pair{aAddNodes, opcda::BrowseType::Branch}, std::pair{aAddLeaves, opcda::BrowseType::Leaf}}) {
        if (!wanted)
            continue;
        QStringList names;
        if (opcda::succeeded(
                browse->browseOpcItemIds(type, QString(), classlib::VT_EMPTY, opcda::access::Readable, names)))
            aOutLevelNames.append(names);
    }
    return true;
}

bool TzovOpcServer::GetFullOpcNames(const QString &aOpcName, const QStringList &aLevels, QStringList &aOutFullOpcNames)
{
    // Pre-sized with empty strings so entry i answers aLevels[i]; names the browse does not return
    // stay empty.
    aOutFullOpcNames = QStringList(aLevels.size(), QString());
    const auto browse = fBrowseServerAddressSpace;
    if (!Connected() || !browse || !moveToBranch(aOpcName, browse))
        return false;
    for (opcda::BrowseType type : {opcda::BrowseType::Branch, opcda::BrowseType::Leaf}) {
        QStringList names;
        if (opcda::failed(
                browse->browseOpcItemIds(type, QString(), classlib::VT_EMPTY, opcda::access::Readable, names)))
            continue;
        for (const QString &name : names) {
            // indexOf gives the first match, so of duplicate names in aLevels only the first is
            // filled.
            const int index = int(aLevels.indexOf(name));
            if (index < 0)
                continue;
            QString itemId;
            if (opcda::succeeded(browse->getItemId(name, itemId)))
                aOutFullOpcNames[index] = itemId;
        }
    }
    return true;
}

bool TzovOpcServer::GetFullOpcNames(const QString &aOpcName, QStringList &aOutFullOpcNames, bool aAddNodes,
                                    bool aAddLeaves)
{
    QStringList levels;
    const bool listed = GetLevelOpcNames(aOpcName, levels, aAddNodes, aAddLeaves);
    // Both calls run: when listing fails the levels are empty, so the output is emptied as well.
    const bool named = GetFullOpcNames(aOpcName, levels, aOutFullOpcNames);
    return listed && named;
}

TzovOpcItemTag *TzovOpcServer::CreateItemTag(const QString &aFullOpcName, quint16 aRequestedType,
                                             TzovOpcItemTagNotify aOnConnected,
                                             TzovOpcItemTagDisconnected aOnDisconnected,
                                             TzovOpcItemTagChangeNotify aOnChange, TzovOpcItemTagNotify aOnDestroy,
                                             bool aIfChangedThenRunDataChange)
{
    // No item tag is made once the disconnection has been processed; a made one is freed by the
    // caller, as EmitChangeTag does.
    if (m_disconnectProcessed)
        return nullptr;
    auto *itemTag = new TzovOpcItemTag;
    AddItemTag(itemTag, aFullOpcName, aRequestedType, std::move(aOnConnected), std::move(aOnDisconnected),
               std::move(aOnChange), std::move(aOnDestroy), aIfChangedThenRunDataChange);
    return itemTag;
}

TzovOpcItemTag *TzovOpcServer::CreateItemTag(const QString &aFullOpcName, quint16 aRequestedType,
                                             TzovOpcItemTagListener *aListener, bool aIfChangedThenRunDataChange)
{
    if (m_disconnectProcessed)
        return nullptr;
    auto *itemTag = new TzovOpcItemTag;
    itemTag->setListener(aListener);
    fDefaultOpcGroup->Add(itemTag, aFullOpcName, aRequestedType, aIfChangedThenRunDataChange);
    return itemTag;
}

void TzovOpcServer::AddItemTag(TzovOpcItemTag *aItemTag, const QString &aFullOpcName, quint16 aRequestedType,
                               TzovOpcItemTagNotify aOnConnected, TzovOpcItemTagDisconnected aOnDisconnected,
                               TzovOpcItemTagChangeNotify aOnChange, TzovOpcItemTagNotify aOnDestroy,
                               bool aIfChangedThenRunDataChange)
{
    if (!aItemTag || m_disconnectProcessed)
        return;
    aItemTag->setOnConnected(std::move(aOnConnected));
    aItemTag->setOnDisconnected(std::move(aOnDisconnected));
    // Copied for read completion before being moved into data change; moved first, the read
    // callback would be empty.
    aItemTag->setOnReadComplete(aOnChange);
    aItemTag->setOnDataChange(std::move(aOnChange));
    aItemTag->setOnDestroyNotify(std::move(aOnDestroy));
    fDefaultOpcGroup->Add(aItemTag, aFullOpcName, aRequestedType, aIfChangedThenRunDataChange);
}

bool TzovOpcServer::EmitChangeTag(const QString &aFullOpcName)
{
    // A temporary item tag with no callbacks; it asks one asynchronous read and is freed on
    // return. The result says only whether that read was asked.
    std::unique_ptr<TzovOpcItemTag> itemTag(CreateItemTag(aFullOpcName, 0, {}, {}, {}, {}, true));
    return itemTag && itemTag->ReadAsync();
}

opcda::HResult TzovOpcServer::GetItemProperty(const QString &aFullOpcName, quint32 aPropertyId,
                                              classlib::Variant &aValue)
{
    const bool description = aPropertyId == opcda::property::Description;
    if (description) {
        // Only descriptions are cached, by full name; every other property is asked of the server
        // each time.
        const auto cached = m_listPropertyDescription.constFind(aFullOpcName);
        if (cached != m_listPropertyDescription.constEnd()) {
            aValue = cached.value();
            return opcda::S_OK;
        }
    }
    // The outputs default to an empty string, which stays on any failure.
    aValue = classlib::Variant::fromString(QString());
    if (!fItemProperties)
        return opcda::E_FAIL;
    QList<classlib::Variant> values;
    QList<opcda::HResult> errors;
    opcda::HResult result = fItemProperties->getItemProperties(aFullOpcName, {aPropertyId}, values, errors);
    // A call that succeeds but reports an error for the item returns that item's error.
    if (opcda::succeeded(result) && !errors.isEmpty() && opcda::failed(errors.first()))
        result = errors.first();
    if (opcda::failed(result)) {
        if (!errors.isEmpty() && opcda::failed(errors.first()))
            result = errors.first();
        return result;
    }
    aValue = values.value(0);
    // Only an answer is remembered: a failed read is asked again next time.
    if (description)
        m_listPropertyDescription.insert(aFullOpcName, aValue);
    return result;
}
