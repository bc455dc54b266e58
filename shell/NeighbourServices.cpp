#include "NeighbourServices.h"

namespace {

ArchiveStorageFactory &storageFactory()
{
    static ArchiveStorageFactory factory;
    return factory;
}

ShowArchiveHandler &showArchiveHandler()
{
    static ShowArchiveHandler handler;
    return handler;
}

EditorHost *g_editor = nullptr;

} // namespace

QPointer<QWidget> FormArch;
QPointer<QWidget> frmAlarms;

void setArchiveStorageFactory(ArchiveStorageFactory factory)
{
    storageFactory() = std::move(factory);
}

ArchiveStorage *createArchiveStorage()
{
    return storageFactory() ? storageFactory()() : nullptr;
}

void setShowArchiveHandler(ShowArchiveHandler handler)
{
    showArchiveHandler() = std::move(handler);
}

void ShowArchive(QWidget *archiveWindow, const QString &filter, int kind, double date)
{
    if (archiveWindow && showArchiveHandler())
        showArchiveHandler()(archiveWindow, filter, kind, date);
}

EditorHost *editorHost()
{
    return g_editor;
}

void setEditorHost(EditorHost *host)
{
    g_editor = host;
}
