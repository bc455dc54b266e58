#include "VeskApplication.h"

#include "ProjectPaths.h"

#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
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
            const QString why = m_storage->failure();
            ui().showMessage(MessageKind::Warning, QStringLiteral("Архив"),
                             QStringLiteral("Не удалось подсоединить хранилище: ") + aliasName +
                                 (why.isEmpty() ? QString() : QStringLiteral(".\n") + why));
            // The archive server may have moved the current folder.
            QDir::setCurrent(programDir());
        }
    }
    // Whatever the text and the mode, the storage reloads its objects from here on.
    m_storage->setIsAutoReloadObjects(true);
}

void TVeskApplication::LogPosterEvent(const svgengine::posters::PosterEvent &e)
{
    using svgengine::posters::PosterEvent;
    if (!m_storage)
        return;
    OperLogEntry row;
    row.timeMs = e.time.toMSecsSinceEpoch();
    row.object = e.elementItem;
    row.opcName = e.action == PosterEvent::Refused || e.action == PosterEvent::Carried ? e.item : e.elementItem;
    row.disp = e.user;
    const QString poster = e.poster.comment.isEmpty()
                               ? QStringLiteral("«%1»").arg(e.poster.caption())
                               : QStringLiteral("«%1»: %2").arg(e.poster.caption(), e.poster.comment);
    // The event's text says what was done, since the grid shows no comment: the poster's kind,
    // the command's. It begins with the same words for every row of its sort.
    switch (e.action) {
    case PosterEvent::Placed:
        row.action = QStringLiteral("Повешен плакат «%1»").arg(e.poster.caption());
        row.comment = poster;
        break;
    case PosterEvent::Removed:
        row.action = QStringLiteral("Снят плакат «%1»").arg(e.poster.caption());
        row.comment = poster + QStringLiteral(" (повесил %1)").arg(e.poster.user);
        break;
    case PosterEvent::RemovedAll:
        row.action = QStringLiteral("Сняты все плакаты");
        row.comment = e.unknown ? QStringLiteral("плакаты были неизвестны") : QStringLiteral("%1 шт.").arg(e.count);
        break;
    case PosterEvent::Carried:
        row.action = QStringLiteral("Команда выполнена: %1").arg(e.what);
        row.comment = e.what;
        // Switching a device on or off; another write is the operator's action only.
        if (e.write != svgengine::posters::WriteKind::Other)
            row.importance = OperLogEntry::Importance::Switching;
        break;
    case PosterEvent::Refused:
        row.action = e.unknown ? QStringLiteral("Команда отклонена плакатом: %1 (плакаты неизвестны)").arg(e.what)
                               : QStringLiteral("Команда отклонена плакатом «%1»: %2").arg(e.poster.caption(), e.what);
        row.comment = e.unknown ? QStringLiteral("%1: плакаты элемента неизвестны").arg(e.what)
                                : QStringLiteral("%1: %2 (повесил %3)").arg(e.what, poster, e.poster.user);
        row.importance = OperLogEntry::Importance::Warning;
        break;
    }
    QString error;
    classlib::guarded([&] { error = m_storage->addOperLogEntry(row); });
    if (!error.isEmpty())
        classlib::logMessage(classlib::Severity::Warning, svgengine::posters::logTag(),
                             svgengine::posters::oneLine(
                                 QStringLiteral("Запись в оперативный журнал архива не добавлена (%1, \"%2\"): %3")
                                     .arg(row.action, row.object, error)));
}
