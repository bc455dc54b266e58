#pragma once
// One entry of a batch of synchronous reads or writes, and the batch itself. The server
// connection fills and consumes them; the shell and the journals build batches to read or
// write many items in one call.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QString>
#include <QtGlobal>

class KELMOND_EXPORT TzovOpcVQTag {
public:
    // For a read, or a write that sends the quality word 0 with the value.
    explicit TzovOpcVQTag(const QString &aOpcName);
    TzovOpcVQTag(const QString &aOpcName, const classlib::Variant &aValue, bool aQualitySpecified, quint16 aQuality);
    virtual ~TzovOpcVQTag() = default;

    // The item id (a full OPC name without the alias part).
    const QString &OpcName() const { return fOpcName; }
    void setOpcName(const QString &aValue) { fOpcName = aValue; }
    // The value read, or the value to write.
    const classlib::Variant &Value() const { return fValue; }
    void setValue(const classlib::Variant &aValue) { fValue = aValue; }
    // For a write: send Quality with the value.
    bool QualitySpecified() const { return fQualitySpecified; }
    void setQualitySpecified(bool aValue) { fQualitySpecified = aValue; }
    quint16 Quality() const { return fQuality; }
    void setQuality(quint16 aValue) { fQuality = aValue; }
    // Time stamp of the value read, local time.
    classlib::TDateTime TimeStamp() const { return fTimeStamp; }
    void setTimeStamp(classlib::TDateTime aValue) { fTimeStamp = aValue; }
    // HRESULT of the operation for this entry; S_OK (0) until an operation sets it.
    qint32 Result() const { return fResult; }
    void setResult(qint32 aValue) { fResult = aValue; }

private:
    QString fOpcName;
    classlib::Variant fValue;
    bool fQualitySpecified = true;
    quint16 fQuality = 0;
    classlib::TDateTime fTimeStamp = 0;
    qint32 fResult = 0;
};

// A batch, unsorted. Whether it owns its entries is the creator's choice: the core's own
// batches do; a creator that keeps its entries elsewhere asks for a non-owning list.
class KELMOND_EXPORT TzovOpcListVQTag : public TzovListTemplate<TzovOpcVQTag> {
public:
    explicit TzovOpcListVQTag(bool aDestroyItems);
};
