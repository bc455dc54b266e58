/*
 * Connects the journals subsystem to the shell through hook sets kept in the services object:
 * archive hooks, work-host hooks and alarm-journal hooks, each a struct of lambdas handed over
 * with setHooks. installJournals registers the window-file classes first and then fills and
 * installs the hook sets. uninstallJournals clears the same three kinds of hook set and leaves the
 * class registrations in place. The hooks make windows and storage only when the shell asks, and
 * return null where this machine has no archive configuration.
 */
#include "Journals.h"

#include "AdditionalArchFrame.h"
#include "Alarms.h"
#include "ArchForm.h"
#include "ArchiveComponents.h"
#include "ArchiveView.h"
#include "Feeders.h"
#include "OperLog.h"

#include "platform/archive/AliasFile.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/Services.h"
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
    ArchiveHooks archiveHooks;
    // The shell calls this for the application object's archive storage; with no archive
    // configuration it gets null and there is no storage.
    archiveHooks.createStorage = []() -> ArchiveStorage * {
        if (!archive::configurationExists())
            return nullptr;
        return new ArchiveStorageAdapter;
    };
    // Forwards only to archive windows: for any window that is not a TFormArch the call does
    // nothing.
    archiveHooks.showArchive = [](QWidget *window, const QString &filter, int kind, double date) {
        if (auto *form = qobject_cast<TFormArch *>(window))
            form->ShowArchive(filter, kind, date);
    };
    archiveHooks.whyNoArchive = [] { return archive::whyNotConfigured(); };
    classlib::services().setHooks(std::move(archiveHooks));
    WorkHostJournalHooks hooks;
    hooks.createEquipmentFrame = [](QWidget *window) -> QWidget * { return new TAdditionalArchFrame(window); };
    hooks.createArchiveWindow = [](QWidget *controlForm, QObject *storage) -> QWidget * {
        // Without an archive the view cannot be made, and there is no archive window.
        if (!archive::configurationExists())
            return nullptr;
        auto *form = new TFormArch(controlForm);
        // A window of its own that stays above the control form.
        form->setParent(controlForm, Qt::Window);
        // qobject_cast yields null when the storage handed in is not a TzovArcStorage.
        form->view()->setStorage(qobject_cast<TzovArcStorage *>(storage));
        return form;
    };
    classlib::services().setHooks(std::move(hooks));
    installAlarmWindows();
}

void uninstallJournals()
{
    classlib::Services &s = classlib::services();
    // Removes the three hook sets that installJournals put in; the class registry is left as it
    // is.
    s.clearHooks<AlarmJournalProvider>();
    s.clearHooks<WorkHostJournalHooks>();
    s.clearHooks<ArchiveHooks>();
}

void installAlarmWindows()
{
    AlarmJournalProvider alarms;
    // Each request makes a new alarm journal, while GetFeedersForm hands back its registered list
    // once one exists.
    alarms.createJournal = [](QWidget *owner) -> QWidget * { return new TfrmAlarms(owner, false); };
    alarms.getFeedersForm = [](QWidget *owner) -> QWidget * { return GetFeedersForm(owner); };
    alarms.getGeneralizedSignals = [](QWidget *owner) -> QWidget * { return ShowGeneralizedSignals(owner); };
    classlib::services().setHooks(std::move(alarms));
}
