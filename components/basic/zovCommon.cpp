/*
 * Shared helpers: names of the mouse event kinds, the map from a reported Windows version to a
 * family, class tests by name, a file size query and a timer that polls a file's modification
 * time. The watcher keeps the last time seen and compares each tick against it, firing OnChange on
 * any difference.
 */
#include "zovCommon.h"

#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <array>

namespace {
// Indexed by the enumeration value: entry 0 is teNone and entry 12 teMidUp.
constexpr std::array<const char *, 13> kTypeEventNames = {
    "teNone",     "teLeftClick", "teRightClick", "teLeftDblClick", "teRightDblClick", "teMidClick", "teMidDblClick",
    "teLeftDown", "teRightDown", "teMidDown",    "teLeftUp",       "teRightUp",       "teMidUp",
};
} // namespace

QString typeEventName(int aTypeEvent)
{
    if (aTypeEvent < 0 || aTypeEvent >= int(kTypeEventNames.size()))
        return {};
    return QString::fromLatin1(kTypeEventNames[size_t(aTypeEvent)]);
}

std::optional<TzovTypeEvent> typeEventFromName(const QString &aName)
{
    for (size_t i = 0; i < kTypeEventNames.size(); ++i) {
        if (aName == QLatin1String(kTypeEventNames[i]))
            return TzovTypeEvent(i);
    }
    return std::nullopt;
}

// Major 4 splits by minor: 0 is NT4 on platform 2 and 95 otherwise, 10 is 98 and 90 is ME. Any
// major 6 gives Vista.
TWinVersion winVersionOf(int major, int minor, int platformId)
{
    switch (major) {
    case 3:
        return wvNT3;
    case 4:
        switch (minor) {
        case 0:
            return platformId == 2 ? wvNT4 : wv95;
        case 10:
            return wv98;
        case 90:
            return wvME;
        default:
            return wvUnknown;
        }
    case 5:
        switch (minor) {
        case 0:
            return wvW2K;
        case 1:
            return wvXP;
        case 2:
            return wv2003;
        default:
            return wvUnknown;
        }
    case 6:
        return wvVista;
    default:
        return wvUnknown;
    }
}

TWinVersion GetWinVersion()
{
    return wvUnknown;
}

bool CheckParentClass(const QObject *aObject, const char *aParentClassName)
{
    // A null name gives false.
    return aParentClassName && classlib::inheritsClass(aObject, aParentClassName);
}

bool CheckParentClass(const QObject *aObject, const QMetaObject &aParentClass)
{
    return CheckParentClass(aObject, aParentClass.className());
}

qint64 GetFileSize(const QString &aFileName)
{
    if (aFileName.isEmpty())
        return -1;
    const QFileInfo info(aFileName);
    if (!info.exists())
        return -1;
    // A folder reports 0 rather than QFileInfo's size for it.
    return info.isDir() ? 0 : info.size();
}

// ---------------------------------------------------------------------------------------

TzovCheckModifiedFile::TzovCheckModifiedFile(QObject *aOwner, const QString &aFileName, TNotifyEvent aOnChange)
    : QTimer(aOwner), m_OnChange(std::move(aOnChange)), m_fileName(aFileName)
{
    // Exceptions from a tick go through classlib::guarded, not out of the timer's signal.
    connect(this, &QTimer::timeout, this, [this] { classlib::guarded([this] { checkNow(); }); });
    setInterval(1000);
    start();
}

void TzovCheckModifiedFile::setFileName(const QString &aFileName)
{
    if (aFileName == m_fileName)
        return;
    // An empty name keeps the old stored time; the next tick then resets it because fileAge gives
    // nullopt.
    m_fileName = aFileName;
    if (!aFileName.isEmpty())
        m_fileDate = fileAge(aFileName);
}

void TzovCheckModifiedFile::checkNow()
{
    const std::optional<qint64> age = fileAge(m_fileName);
    // Forgetting the time while missing makes a file that comes back report a change even with the
    // same time.
    if (!age) {
        m_fileDate.reset();
        return;
    }
    if (age != m_fileDate) {
        m_fileDate = age;
        DoOnChange();
    }
}

void TzovCheckModifiedFile::DoOnChange()
{
    if (m_OnChange) {
        // Calling a copy keeps the handler alive if it replaces m_OnChange while running.
        const TNotifyEvent onChange = m_OnChange; // the handler may replace itself
        onChange(this);
    }
}

std::optional<qint64> TzovCheckModifiedFile::fileAge(const QString &aFileName)
{
    if (aFileName.isEmpty())
        return std::nullopt;
    const QFileInfo info(aFileName);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch();
}
