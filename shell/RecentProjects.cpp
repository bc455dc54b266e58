#include "RecentProjects.h"

#include "ProjectPaths.h"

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

void AddRecentProject(const QString &path)
{
    if (path.isEmpty())
        return;
    classlib::SettingsStore store = classlib::SettingsStore::user();
    QStringList list{path};
    for (int n = 0; n < RecentProjectCount; ++n) {
        QString value;
        if (store.readString(ProjectNames::RecentProjectsKey, valueName(n), value) && !value.isEmpty() && value != path)
            list.append(value);
    }
    for (int n = 0; n < RecentProjectCount; ++n) {
        // Higher entries of a shorter list would only repeat paths that moved down.
        if (n < list.size())
            store.writeString(ProjectNames::RecentProjectsKey, valueName(n), list.at(n));
        else
            store.removeValue(ProjectNames::RecentProjectsKey, valueName(n));
    }
}
