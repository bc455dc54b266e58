#pragma once
// The project's application object, stored as the text form file gApplicationFile: the OPC
// item that names the archive storage's alias, the single-instance identity and flag, and
// the project's archive storage, which it owns.

#include "NeighbourServices.h"
#include "platform/classlib/Services.h"

#include "platform/classlib/Controls.h"
#include "platform/classlib/Variant.h"
#include "platform/svgengine/Posters.h"

#include <functional>
#include <memory>

// Subscribes to an item of the default alias: the full item name, asked as text, and the
// handler of its changes (value, quality), called whenever the value or quality changes.
// The OPC core sets it; without it (or without a default alias) nothing is subscribed.
using ItemChangeHandler = std::function<void(const classlib::Variant &value, quint16 quality)>;
using DefaultAliasSubscriber = std::function<void(const QString &fullItemName, ItemChangeHandler handler)>;
struct DefaultAliasSubscription {
    DefaultAliasSubscriber subscribe;
};

class TVeskApplication : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString ArchiveOpcName READ ArchiveOpcName WRITE SetArchiveOpcName)
    Q_PROPERTY(QString VeskGUID READ VeskGUID WRITE setVeskGUID)
    Q_PROPERTY(bool SingleInstance READ SingleInstance WRITE setSingleInstance)
    Q_CLASSINFO("default:SingleInstance", "False")
public:
    // Creates the archive storage when the archive subsystem offers one (it does where an
    // archive is configured) and its server can be reached.
    Q_INVOKABLE explicit TVeskApplication(QObject *owner = nullptr);
    ~TVeskApplication() override;

    QString ArchiveOpcName() const { return m_archiveOpcName; }
    // Stores the name and subscribes to the item on the default alias.
    void SetArchiveOpcName(const QString &name);
    QString VeskGUID() const { return m_veskGuid; }
    void setVeskGUID(const QString &guid) { m_veskGuid = guid; }
    bool SingleInstance() const { return m_singleInstance; }
    void setSingleInstance(bool value) { m_singleInstance = value; }

    // The storage, named "ApplicationStorage"; nullptr when there is none.
    ArchiveStorage *storage() const { return m_storage.get(); }

    // Change handler of the item: a good value connects the storage to the alias it names.
    void ArchiveOpcNameChanged(const classlib::Variant &value, quint16 quality);
    // Work mode only: connects the storage to the alias; a failure is shown, and the storage
    // reloads its objects either way.
    void ConnectArchiveStorage(const QString &aliasName);

    // A placing, removing or refused command of safety posters, as a row of the operational
    // log when there is a storage. A failure goes to the message log; nothing waits on it.
    void LogPosterEvent(const svgengine::posters::PosterEvent &event);

private:
    std::unique_ptr<ArchiveStorage> m_storage;
    QString m_archiveOpcName;
    QString m_veskGuid;
    bool m_singleInstance = false;
};
