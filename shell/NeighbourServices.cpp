/*
 * Forwards the shell's archive and editor calls to the services object, answering null, nothing or
 * an empty string while no hook or service is registered.
 */
#include "NeighbourServices.h"

#include "platform/classlib/Services.h"

ArchiveStorage *createArchiveStorage()
{
    const ArchiveStorageFactory &factory = classlib::services().hooks<ArchiveHooks>().createStorage;
    return factory ? factory() : nullptr;
}

void ShowArchive(QWidget *archiveWindow, const QString &filter, int kind, double date)
{
    const ShowArchiveHandler &show = classlib::services().hooks<ArchiveHooks>().showArchive;
    // Nothing is shown unless both the window and the handler exist.
    if (archiveWindow && show)
        show(archiveWindow, filter, kind, date);
}

QString WhyNoArchive()
{
    const auto &why = classlib::services().hooks<ArchiveHooks>().whyNoArchive;
    return why ? why() : QString();
}

EditorHost *editorHost()
{
    return classlib::services().get<EditorHost>();
}
