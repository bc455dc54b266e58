#pragma once
// The vocabulary of OPC Data Access as this system speaks it: result codes, qualities,
// FILETIME stamps and the records the server and group interfaces exchange.

#include "opcda_export.h"
#include "platform/classlib/Variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace opcda {

using classlib::Variant;

// An HRESULT: negative means failure; codes are the ones COM and OPC define.
using HResult = qint32;

constexpr HResult hr(quint32 code)
{
    return HResult(code);
}

constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;
constexpr HResult E_NOTIMPL = hr(0x80004001);
constexpr HResult E_NOINTERFACE = hr(0x80004002);
constexpr HResult E_POINTER = hr(0x80004003);
constexpr HResult E_FAIL = hr(0x80004005);
constexpr HResult E_ACCESSDENIED = hr(0x80070005);
constexpr HResult E_OUTOFMEMORY = hr(0x8007000E);
constexpr HResult E_INVALIDARG = hr(0x80070057);
constexpr HResult CONNECT_E_NOCONNECTION = hr(0x80040200);
constexpr HResult CONNECT_E_ADVISELIMIT = hr(0x80040201);
constexpr HResult CONNECT_E_CANNOTCONNECT = hr(0x80040202);
constexpr HResult REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HResult CO_E_CLASSSTRING = hr(0x800401F3);
constexpr HResult RPC_S_SERVER_UNAVAILABLE = hr(0x800706BA);

constexpr HResult OPC_E_INVALIDHANDLE = hr(0xC0040001);
constexpr HResult OPC_E_BADTYPE = hr(0xC0040004);
constexpr HResult OPC_E_PUBLIC = hr(0xC0040005);
constexpr HResult OPC_E_BADRIGHTS = hr(0xC0040006);
constexpr HResult OPC_E_UNKNOWNITEMID = hr(0xC0040007);
constexpr HResult OPC_E_INVALIDITEMID = hr(0xC0040008);
constexpr HResult OPC_E_INVALIDFILTER = hr(0xC0040009);
constexpr HResult OPC_E_UNKNOWNPATH = hr(0xC004000A);
constexpr HResult OPC_E_RANGE = hr(0xC004000B);
constexpr HResult OPC_E_DUPLICATENAME = hr(0xC004000C);
constexpr HResult OPC_S_UNSUPPORTEDRATE = hr(0x0004000D);
constexpr HResult OPC_S_CLAMP = hr(0x0004000E);
constexpr HResult OPC_S_INUSE = hr(0x0004000F);
constexpr HResult OPC_E_INVALIDCONFIGFILE = hr(0xC0040010);
constexpr HResult OPC_E_NOTFOUND = hr(0xC0040011);
constexpr HResult OPC_E_INVALID_PID = hr(0xC0040203);
constexpr HResult OPC_E_INVALIDCONTINUATIONPOINT = hr(0xC0040403);
constexpr HResult OPC_E_NOTSUPPORTED = hr(0xC0040406);

constexpr bool succeeded(HResult r)
{
    return r >= 0;
}
constexpr bool failed(HResult r)
{
    return r < 0;
}
// The symbolic name of a known code ("OPC_E_BADTYPE"), else "0x" and eight hex digits.
OPCDA_EXPORT QString hresultName(HResult r);

// Quality word: bits 7-6 status, 5-2 substatus, 1-0 limit; the high byte is free for
// vendors (the alarm branches use 0x100 for "not yet acknowledged").
namespace quality {
constexpr quint16 Bad = 0x00;
constexpr quint16 Uncertain = 0x40;
constexpr quint16 Good = 0xC0;
constexpr quint16 ConfigError = 0x04;
constexpr quint16 NotConnected = 0x08;
constexpr quint16 DeviceFailure = 0x0C;
constexpr quint16 LastKnown = 0x14;
constexpr quint16 CommFailure = 0x18;
constexpr quint16 OutOfService = 0x1C;
constexpr quint16 WaitingForInitialData = 0x20;
constexpr quint16 LimitLow = 0x01;
constexpr quint16 LimitHigh = 0x02;
constexpr quint16 Unacknowledged = 0x100;
} // namespace quality

enum class ServerState : quint32 {
    Running = 1,
    Failed = 2,
    NoConfig = 3,
    Suspended = 4,
    Test = 5,
    CommFault = 6,
};

enum class BrowseDirection : quint32 { Up = 1, Down = 2, To = 3 };
enum class BrowseType : quint32 { Branch = 1, Leaf = 2, Flat = 3 };
enum class NamespaceType : quint32 { Hierarchical = 1, Flat = 2 };
enum class BrowseFilter : quint32 { All = 1, Branches = 2, Items = 3 };
enum class DataSource : quint32 { Cache = 1, Device = 2 };

namespace access {
constexpr quint32 Readable = 1;
constexpr quint32 Writeable = 2;
} // namespace access

namespace browseflag {
constexpr quint32 HasChildren = 1;
constexpr quint32 IsItem = 2;
} // namespace browseflag

// Item property ids of the standard set.
namespace property {
constexpr quint32 DataType = 1;
constexpr quint32 Value = 2;
constexpr quint32 Quality = 3;
constexpr quint32 TimeStamp = 4;
constexpr quint32 AccessRights = 5;
constexpr quint32 ScanRate = 6;
constexpr quint32 EuUnits = 100;
constexpr quint32 Description = 101;
} // namespace property

// FILETIME: 100-ns units since 1601-01-01 UTC.
OPCDA_EXPORT quint64 fileTimeFromMSecsSinceEpoch(qint64 ms);
OPCDA_EXPORT qint64 fileTimeToMSecsSinceEpoch(quint64 fileTime);
// TDateTime (days since 1899-12-30, local time) to and from FILETIME (UTC).
OPCDA_EXPORT quint64 fileTimeFromLocalDateTime(double dateTime);
OPCDA_EXPORT double fileTimeToLocalDateTime(quint64 fileTime);
// The application clock's "now" as a FILETIME.
OPCDA_EXPORT quint64 fileTimeNow();

struct OPCDA_EXPORT ServerStatus {
    quint64 startTime = 0;
    quint64 currentTime = 0;
    quint64 lastUpdateTime = 0;
    ServerState serverState = ServerState::Running;
    quint32 groupCount = 0;
    quint32 bandWidth = 0xFFFFFFFF;
    quint16 majorVersion = 0;
    quint16 minorVersion = 0;
    quint16 buildNumber = 0;
    QString vendorInfo;
};

struct OPCDA_EXPORT GroupState {
    QString name;
    bool active = true;
    quint32 updateRate = 0;
    quint32 clientGroupHandle = 0;
    quint32 serverGroupHandle = 0;
    qint32 timeBias = 0;
    float percentDeadband = 0.0f;
    quint32 localeId = 0;
};

// What AddItems and ValidateItems take per item.
struct OPCDA_EXPORT ItemDef {
    QString accessPath;
    QString itemId;
    bool active = true;
    quint32 clientHandle = 0;
    quint16 requestedDataType = classlib::VT_EMPTY;
    QByteArray blob;
};

// What AddItems and ValidateItems give back per item.
struct OPCDA_EXPORT ItemResult {
    quint32 serverHandle = 0;
    quint16 canonicalDataType = classlib::VT_EMPTY;
    quint32 accessRights = 0;
    QByteArray blob;
};

// One item of a data change, read completion or synchronous read.
struct OPCDA_EXPORT ItemState {
    quint32 clientHandle = 0;
    Variant value;
    quint16 quality = quality::Bad;
    quint64 timeStamp = 0;
    HResult error = S_OK;
};

// A value with its quality and time as read by item id.
struct OPCDA_EXPORT ItemValue {
    Variant value;
    quint16 quality = quality::Bad;
    quint64 timeStamp = 0;
};

// A value, quality and time to write; quality and time only where specified.
struct OPCDA_EXPORT ItemVqt {
    Variant value;
    bool qualitySpecified = false;
    quint16 quality = quality::Good;
    bool timeStampSpecified = false;
    quint64 timeStamp = 0;
};

struct OPCDA_EXPORT ItemProperty {
    quint16 dataType = classlib::VT_EMPTY;
    quint32 propertyId = 0;
    QString itemId;
    QString description;
    Variant value;
    HResult error = S_OK;
};

struct OPCDA_EXPORT ElementProperties {
    HResult error = S_OK;
    QList<ItemProperty> properties;
};

struct OPCDA_EXPORT BrowseElement {
    QString name;
    QString itemId;
    quint32 flags = 0;
    ElementProperties properties;
};

struct OPCDA_EXPORT PropertyInfo {
    quint32 propertyId = 0;
    QString description;
    quint16 dataType = classlib::VT_EMPTY;
};

} // namespace opcda
