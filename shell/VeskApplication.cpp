#include "VeskApplication.h"

#include "ProjectPaths.h"

#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

#include <QDir>
#include <QPointer>

using namespace classlib;

namespace {

const DefaultAliasSubscriber &subscriber()
{
    return services().hooks<DefaultAliasSubscription>().subscribe;
}

} // namespace

TVeskApplication::TVeskApplication(QObject *owner) : TControl(owner)
{
    // The factory gives a storage only where an archive is configured on this machine.
    std::unique_ptr<ArchiveStorage> storage(createArchiveStorage());
    if (!storage)
        return;
    storage->component()->setObjectName(QStringLiteral("ApplicationStorage"));
    try {
        storage->setIsThrowError(false);
    } catch (...) {
        // No archive server: no storage.
        logMessage(Severity::Warning, QStringLiteral("archive"),
                   QStringLiteral("No archive storage: ") + describe(std::current_exception()));
        return;
    }
    m_storage = std::move(storage);
}

TVeskApplication::~TVeskApplication() = default;

void TVeskApplication::SetArchiveOpcName(const QString &name)
{
    m_archiveOpcName = name;
    if (!subscriber())
        return;
    // The item tag belongs to the alias's group and may outlive this object (an editor that
    // closes a project while the OPC core goes on): the handler must not reach a freed one.
    QPointer<TVeskApplication> self(this);
    subscriber()(name, [self](const Variant &value, quint16 quality) {
        if (self)
            self->ArchiveOpcNameChanged(value, quality);
    });
}

void TVeskApplication::ArchiveOpcNameChanged(const Variant &value, quint16 quality)
{
    if (QualityIsBad(quality))
        return;
    ConnectArchiveStorage(changeTypeToString(value));
}

void TVeskApplication::ConnectArchiveStorage(const QString &aliasName)
{
    if (!m_storage)
        return;
    if (!gConfigMode() && !aliasName.isEmpty()) {
        m_storage->setAliasName(aliasName);
        m_storage->setConnected(true);
        if (!m_storage->connected()) {
            ui().showMessage(MessageKind::Warning, QStringLiteral("Архив"),
                             QStringLiteral("Не удалось подсоединить хранилище: ") + aliasName);
            // The archive server may have moved the current folder.
            QDir::setCurrent(programDir());
        }
    }
    // Whatever the text and the mode, the storage reloads its objects from here on.
    m_storage->setIsAutoReloadObjects(true);
}
