#include "opccore/client/zovOpcItemTag.h"

#include "opccore/client/zovOpcGroup.h"
#include "opccore/client/zovOpcTag.h"
#include "opccore/model/zovOpcQuality.h"

TzovOpcItemTag::TzovOpcItemTag() = default;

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
    TzovOpcGroup *group = fTag->Group();
    fTag->detachItemTag(this);
    if (group)
        group->Add(this, aOpcName, aRequestedType, true);
}

void TzovOpcItemTag::setOpcName(const QString &aOpcName)
{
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
    m_runDisconnected = true;
    if (fOnConnected)
        fOnConnected(this);
}

void TzovOpcItemTag::DoDisconnected(bool aFromServer)
{
    if (!m_runDisconnected)
        return;
    m_runDisconnected = false;
    if (fOnDisconnected)
        fOnDisconnected(this, aFromServer);
}

void TzovOpcItemTag::DoDataChange(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    if (fOnDataChange)
        fOnDataChange(this, aValue, aQuality, aTimeStamp);
}

void TzovOpcItemTag::DoReadComplete(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    if (fOnReadComplete)
        fOnReadComplete(this, aValue, aQuality, aTimeStamp);
}

opcda::HResult TzovOpcItemTag::Write(const classlib::Variant &aValue, quint16 aQuality)
{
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
        if (itemTag)
            aOpcNames.append(itemTag->OpcName());
    }
}

TzovOpcItemTag *TzovOpcListItemTag::GetItemTagOverOpcName(const QString &aOpcName, quint16 aRequestedType) const
{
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
    return aItemTag && aItemTag->Connected() && QualityIsGood(aItemTag->Quality());
}
