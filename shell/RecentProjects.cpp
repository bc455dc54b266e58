#include "RecentProjects.h"

#include "ProjectPaths.h"

#include "platform/classlib/Log.h"
#include "platform/classlib/SettingsStore.h"

#include <QStringList>

namespace {

QString valueName(int n)
{
    return ProjectNames::RecentProjectPrefix + QString::number(n);
}

} // namespace

QString ReadRecentProject(int n)
{
    if (n < 0 || n >= RecentProjectCount)
        return QString();
    return classlib::SettingsStore::user().readString(ProjectNames::RecentProjectsKey, valueName(n));
}

bool AddRecentProject(const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    classlib::SettingsStore store = classlib::SettingsStore::user();
    // The list as another program may have just changed it: read under the store's lock.
    const auto changes = [&path](const classlib::SettingsStore &now) {
        QStringList list{path};
        for (int n = 0; n < RecentProjectCount; ++n) {
            QString value;
            if (now.readString(ProjectNames::RecentProjectsKey, valueName(n), value) && !value.isEmpty() &&
                value != path)
                list.append(value);
        }
        // One rewrite of the store for the whole list, none when it is already so.
        QList<classlib::SettingsStore::Change> out;
        for (int n = 0; n < RecentProjectCount; ++n) {
            // Higher entries of a shorter list would only repeat paths that moved down.
            out.append({ProjectNames::RecentProjectsKey, valueName(n),
                        n < list.size() ? std::optional<QString>(list.at(n)) : std::nullopt});
        }
        return out;
    };
    QString why;
    if (!store.update(changes, &why)) {
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("settings"),
                             QStringLiteral("Список последних проектов не сохранен: ") + why);
        if (error)
            *error = why;
        return false;
    }
    return true;
}
