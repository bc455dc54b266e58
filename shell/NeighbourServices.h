#pragma once
// What the shell uses of the station model, the journals and archives and the project
// editor. Those parts fill these seams when they are built; until then the shell runs as on
// a machine without them: there is no archive storage or archive window, and in Work mode
// there is no editor. (The station model registers its own load request on connection.)

#include "platform/classlib/Services.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ControlSet;

// ---- journals and archives ----

// A row of the archive's operational log that the workstation itself adds (safety posters,
// commands carried out or refused).
struct OperLogEntry {
    // What the row tells, which the storage turns into one of the archive's log categories.
    enum class Importance { OperatorAction, Switching, Warning };
    qint64 timeMs = 0; // UTC milliseconds
    Importance importance = Importance::OperatorAction;
    QString action;
    QString object;
    QString disp; // who
    QString comment;
    QString opcName;
};

// The archive storage of a project, as the application object drives it. The archive
// subsystem's storage component implements it.
class ArchiveStorage {
public:
    virtual ~ArchiveStorage() = default;
    // The storage as a component, for the archive views that are handed it.
    virtual QObject *component() = 0;
    // Reaches the archive server; throws classlib::Exception when there is none.
    virtual void setIsThrowError(bool value) = 0;
    virtual void setAliasName(const QString &aliasName) = 0;
    virtual void setConnected(bool value) = 0;
    virtual bool connected() const = 0;
    // Why the last connection failed, naming the archive's file; empty when not known.
    virtual QString failure() const { return {}; }
    virtual void setIsAutoReloadObjects(bool value) = 0;
    // Adds a row to the operational log: empty, or why it was not written.
    virtual QString addOperLogEntry(const OperLogEntry &) { return QStringLiteral("хранилище не принимает записи"); }
};

// Makes a storage without owner; none is registered until the archive subsystem exists, and
// then the application object keeps no storage.
using ArchiveStorageFactory = std::function<ArchiveStorage *()>;
ArchiveStorage *createArchiveStorage();

// The archive window and the alarm journal window, registered with the services object
// under these roles; none until the archive subsystem creates them.
struct ArchiveWindowRole {};
struct AlarmJournalWindowRole {};
inline constexpr classlib::ServiceRef<QWidget, ArchiveWindowRole> FormArch{};
inline constexpr classlib::ServiceRef<QWidget, AlarmJournalWindowRole> frmAlarms{};
// Shows the archive window for a journal kind (0 events, 1 measurements); nothing without
// an archive window.
using ShowArchiveHandler = std::function<void(QWidget *archiveWindow, const QString &filter, int kind, double date)>;

// What the archive subsystem registers with the services object:
// services().setHooks(ArchiveHooks{...}). Empty until it exists.
struct ArchiveHooks {
    ArchiveStorageFactory createStorage;
    ShowArchiveHandler showArchive;
    // Why no archive is configured on this machine, naming where it was looked for; empty
    // when one is.
    std::function<QString()> whyNoArchive;
};
void ShowArchive(QWidget *archiveWindow, const QString &filter, int kind, double date);
// What the archive subsystem says of a missing archive; empty without it.
QString WhyNoArchive();

// ---- project editor ----

// An image list of the editor (the palette's 48-pixel icons, the structure tree's 16-pixel
// ones).
class EditorImageList {
public:
    virtual ~EditorImageList() = default;
    virtual int count() const = 0;
    // A null pixmap for an index with no image.
    virtual QPixmap image(int index) const = 0;
    // The index the image got, or -1.
    virtual int add(const QPixmap &image) = 0;
    virtual void remove(int index) = 0;
};

// The editor's palette: one item per palette class, item index + 3 being the class id.
class EditorPalette {
public:
    virtual ~EditorPalette() = default;
    virtual EditorImageList &images() = 0;
    virtual int itemCount() const = 0;
    // False when the item cannot be added.
    virtual bool addItem(const QString &caption, int imageIndex) = 0;
    virtual void removeItem(int index) = 0;
};

// The editor's main window as the shell sees it. It exists only in Config mode.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // The component registry of the open editor; nullptr while there is none.
    virtual ControlSet *controlSet() = 0;
    // The palette window; nullptr while it does not exist.
    virtual EditorPalette *palette() = 0;
    // The structure window's image list; nullptr while the window does not exist.
    virtual EditorImageList *structureImages() = 0;
    // Puts an input field of the other kind in the field's place and frees the old one. The
    // old field is written to while this runs, so it is to be freed with deleteLater(), never
    // inside the call; the caller does not touch it after the call.
    virtual void replaceEditBox(QObject *field, int editType) = 0;
};

// The editor's main window, registered with the services object
// (services().set<EditorHost>()); nullptr in Work mode.
EditorHost *editorHost();
