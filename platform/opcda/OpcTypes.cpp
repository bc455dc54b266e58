/*
 * Implements the helpers declared with the OPC DA vocabulary: a printable name for any result
 * code, and conversions between FILETIME stamps, Unix milliseconds and the local date-time values
 * of the application clock. The two millisecond conversions share one epoch offset. The local
 * conversions hand off to the class library, and fileTimeNow builds on them, so every stamp it
 * makes follows whatever appClock() supplies.
 */
#include "OpcTypes.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"

#include <QDateTime>

#include <cmath>

namespace opcda {

namespace {
// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochDelta = 116444736000000000LL;
} // namespace

QString hresultName(HResult r)
{
    struct Name {
        HResult code;
        const char *name;
    };
    static const Name names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {RPC_S_SERVER_UNAVAILABLE, "RPC_S_SERVER_UNAVAILABLE"},
        {OPC_E_INVALIDHANDLE, "OPC_E_INVALIDHANDLE"},
        {OPC_E_BADTYPE, "OPC_E_BADTYPE"},
        {OPC_E_PUBLIC, "OPC_E_PUBLIC"},
        {OPC_E_BADRIGHTS, "OPC_E_BADRIGHTS"},
        {OPC_E_UNKNOWNITEMID, "OPC_E_UNKNOWNITEMID"},
        {OPC_E_INVALIDITEMID, "OPC_E_INVALIDITEMID"},
        {OPC_E_INVALIDFILTER, "OPC_E_INVALIDFILTER"},
        {OPC_E_UNKNOWNPATH, "OPC_E_UNKNOWNPATH"},
        {OPC_E_RANGE, "OPC_E_RANGE"},
        {OPC_E_DUPLICATENAME, "OPC_E_DUPLICATENAME"},
        {OPC_S_UNSUPPORTEDRATE, "OPC_S_UNSUPPORTEDRATE"},
        {OPC_S_CLAMP, "OPC_S_CLAMP"},
        {OPC_S_INUSE, "OPC_S_INUSE"},
        {OPC_E_INVALIDCONFIGFILE, "OPC_E_INVALIDCONFIGFILE"},
        {OPC_E_NOTFOUND, "OPC_E_NOTFOUND"},
        {OPC_E_INVALID_PID, "OPC_E_INVALID_PID"},
        {OPC_E_INVALIDCONTINUATIONPOINT, "OPC_E_INVALIDCONTINUATIONPOINT"},
        {OPC_E_NOTSUPPORTED, "OPC_E_NOTSUPPORTED"},
    };
    // A linear scan over a short table; the first entry with an equal code wins.
    for (const Name &n : names) {
        if (n.code == r)
            return QString::fromLatin1(n.name);
    }
    // Unknown codes print as unsigned hex padded to eight digits: hr(0x80070002) gives
    // "0x80070002", and 5 gives "0x00000005".
    return QStringLiteral("0x%1").arg(quint32(r), 8, 16, QLatin1Char('0'));
}

quint64 fileTimeFromMSecsSinceEpoch(qint64 ms)
{
    // Milliseconds become 100-ns units (times 10000), shifted to the 1601 epoch, so 0 ms gives
    // exactly kEpochDelta. Times before 1601 come out negative and are clamped to 0.
    const qint64 ft = ms * 10000 + kEpochDelta;
    return ft < 0 ? 0 : quint64(ft);
}

qint64 fileTimeToMSecsSinceEpoch(quint64 fileTime)
{
    // The inverse conversion. Integer division drops the part below a millisecond, so kEpochDelta
    // + 15000 gives 1.
    return (qint64(fileTime) - kEpochDelta) / 10000;
}

quint64 fileTimeFromLocalDateTime(double dateTime)
{
    return classlib::localDateTimeToFileTime(dateTime);
}

double fileTimeToLocalDateTime(quint64 fileTime)
{
    return classlib::fileTimeToLocalDateTime(fileTime);
}

quint64 fileTimeNow()
{
    return fileTimeFromLocalDateTime(classlib::appClock().now());
}

} // namespace opcda
