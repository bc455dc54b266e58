/*
 * Locates, reads and writes the alarm journal's two view choices as one XML element with two
 * boolean attributes. The path comes from the user's data folder and an MD5 of the program's
 * native path, so each installation keeps its own file. Loading checks both attributes before
 * changing anything. Saving creates the folder, removes abandoned temporaries and then writes
 * through an atomic replace.
 */
#include "AlarmViewConfig.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/XmlFile.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <optional>

Q_LOGGING_CATEGORY(lcAlarmConfig, "ulv.journals.alarmconfig", QtWarningMsg)

namespace {

// What the writer writes ("true"/"false") and what older files may hold.
std::optional<bool> parseBool(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // The text is compared after trimming and lower-casing, so " TRUE " gives true and "-1" also
    // counts as true; anything else, the empty string included, gives nullopt.
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

QString alarmViewConfigPath(const QString &dataFolder, const QString &programPath)
{
    // Native separators make the hash follow the platform's spelling of the path, so the same
    // program at another path gets another folder.
    return dataFolder + QStringLiteral("/Zov/TAlarms/") + Md5HexOfString(QDir::toNativeSeparators(programPath)) +
           QStringLiteral("/Config.xml");
}

QString alarmViewConfigPath()
{
    return alarmViewConfigPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                               QCoreApplication::applicationFilePath());
}

bool loadAlarmViewSettings(const QString &path, AlarmViewSettings &settings)
{
    // A missing file returns false without a warning and leaves settings exactly as the caller
    // filled them.
    if (!QFileInfo::exists(path))
        return false;
    classlib::XmlFile file;
    QString error;
    if (!file.load(path, &error)) {
        qCWarning(lcAlarmConfig) << "alarm view settings not read:" << error;
        return false;
    }
    const pugi::xml_node root = file.root();
    // The root element must be named exactly Config; a file with any other root is rejected.
    if (std::string_view(root.name()) != "Config") {
        qCWarning(lcAlarmConfig) << "alarm view settings without the root Config:" << path;
        return false;
    }
    // Both attributes are checked before either is taken, so a half-valid file gives defaults.
    const std::optional<bool> single = parseBool(classlib::xmlText(root.attribute("SingleTable")));
    std::optional<bool> hide;
    const QString hideText = classlib::xmlText(root.attribute("HideNorm"));
    // An absent or empty HideNorm keeps the caller's value, but a present value that is not a
    // boolean fails the whole load.
    if (!hideText.isEmpty()) {
        hide = parseBool(hideText);
        if (!hide) {
            qCWarning(lcAlarmConfig) << "alarm view settings: HideNorm is not a boolean:" << path;
            return false;
        }
    }
    // SingleTable is required: an absent attribute yields empty text, which parseBool turns into
    // nullopt.
    if (!single) {
        qCWarning(lcAlarmConfig) << "alarm view settings: SingleTable missing or not a boolean:" << path;
        return false;
    }
    settings.singleTable = *single;
    if (hide)
        settings.hideNorm = *hide;
    return true;
}

bool saveAlarmViewSettings(const QString &path, const AlarmViewSettings &settings)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // stops the save.
    if (!QDir().mkpath(folder)) {
        qCWarning(lcAlarmConfig) << "alarm view settings: cannot make" << folder;
        return false;
    }
    auto text = [](bool v) { return v ? "true" : "false"; };
    // Built by hand with CRLF line ends; both values are plain ASCII, so the bytes match the
    // declared encoding whatever it is.
    const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n<Config SingleTable=\"") +
                             text(settings.singleTable) + "\" HideNorm=\"" + text(settings.hideNorm) + "\"/>\r\n";
    // An exit cut short during the write left its temporary beside the file for good: it goes
    // now, as the user's settings folder's do. One another workstation writes now stays.
    for (const QString &gone : classlib::removeAbandonedTemporaries(folder))
        qCInfo(lcAlarmConfig) << "temporary of a write cut short removed:" << gone;
    QString error;
    // The whole text goes through the atomic writer in one call; any failure is logged and
    // reported as false.
    if (!classlib::writeFileAtomically(path, bytes, &error)) {
        qCWarning(lcAlarmConfig) << "alarm view settings not saved:" << error;
        return false;
    }
    return true;
}
