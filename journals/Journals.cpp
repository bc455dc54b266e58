#include "Journals.h"

#include "AdditionalArchFrame.h"
#include "Alarms.h"
#include "Feeders.h"
#include "ArchForm.h"
#include "ArchiveComponents.h"
#include "ArchiveView.h"
#include "OperLog.h"

#include "platform/classlib/ClassRegistry.h"
#include "shell/ControlPanel.h"
#include "shell/NeighbourServices.h"
#include "shell/WorkHost.h"

void registerJournalClasses()
{
    auto &registry = classlib::ClassRegistry::instance();
    registry.registerClass<TzovArcOperLog>();
    registry.registerClass<TzovArcViewX>();
    registry.registerClass<TArchiveView>();
    registry.registerClass<TzovArcStorage>();
    registry.registerClass<TzovArcLogBookOGViewRead>();
}

void installJournals()
{
    registerJournalClasses();
    setArchiveStorageFactory([]() -> ArchiveStorage * {
        if (!archive::configurationExists())
            return nullptr;
        return new ArchiveStorageAdapter;
    });
    setShowArchiveHandler([](QWidget *window, const QString &filter, int kind, double date) {
        if (auto *form = qobject_cast<TFormArch *>(window))
            form->ShowArchive(filter, kind, date);
    });
    WorkHostJournalHooks hooks;
    hooks.createEquipmentFrame = [](QWidget *window) -> QWidget * { return new TAdditionalArchFrame(window); };
    hooks.createArchiveWindow = [](QWidget *controlForm, QObject *storage) -> QWidget * {
        // Without an archive the view cannot be made, and there is no archive window.
        if (!archive::configurationExists())
            return nullptr;
        auto *form = new TFormArch(controlForm);
        form->setParent(nullptr, Qt::Window);
        form->view()->setStorage(qobject_cast<TzovArcStorage *>(storage));
        return form;
    };
    setWorkHostJournalHooks(std::move(hooks));
    installAlarmWindows();
}

void installAlarmWindows()
{
    AlarmSummaryHooks alarms = alarmSummaryHooks();
    alarms.createJournal = [](QWidget *owner) -> QWidget * { return new TfrmAlarms(owner, false); };
    alarms.getFeedersForm = [](QWidget *owner) -> QWidget * { return GetFeedersForm(owner); };
    setAlarmSummaryHooks(std::move(alarms));
}
