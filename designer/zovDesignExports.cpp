// The exports of the designer library (declared in the core's zovOpcDesignerApi.h).

#include "opccore/live/zovOpcDesignerApi.h"

#include "designer/zovBrowse.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovListAlias.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovSelectProperty.h"
#include "opccore/client/zovOpcCommonHelpers.h"

#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>

namespace {

// Points the editor at the window (what ShowDesign and RefreshDesign share). Without a
// modified callback (RefreshDesign) the host's stays: a refresh must not stop the reports.
void retarget(TfrmOpcDesign *aForm, TzovOpcApplication *aOpcApplication, QWidget *aWindow,
              const TzovOpcSelectVclCompNotify *aOnSelectVclComp, const QString *aFileForm, const QString *aSelObjName,
              IzovOpcUserFuncProvider *aIUserFuncProvider, const TzovOpcSetEventModifiedNotify *aOnSetEventModified)
{
    // Binding the same window again changes nothing, including the callbacks, so a repeated
    // ShowDesign keeps the editor's current binding.
    if (aForm->RulesForm() == aWindow)
        return;
    aForm->setOpcApplication(aOpcApplication);
    // A null pointer leaves the current callback in place; RefreshDesign relies on this.
    if (aOnSetEventModified)
        aForm->setOnSetEventModified(*aOnSetEventModified);
    // Null pointers become empty values: no file name, an empty selection callback and no object
    // to select.
    aForm->SetRulesForm(aWindow, aFileForm ? *aFileForm : QString(),
                        aOnSelectVclComp ? *aOnSelectVclComp : TzovOpcSelectVclCompNotify(),
                        aSelObjName ? *aSelObjName : QString(), aIUserFuncProvider);
}

} // namespace

extern "C" {

void SetApplicationEvents(TApplicationEvents *aApplicationEvents)
{
    designer::setApplicationEvents(aApplicationEvents);
}

void SetListSvgPanels(TzovSvgListPanels *aListPanels)
{
    designer::setListSvgPanels(aListPanels);
}

void SetListOrsanPanels(TzovOrsanListPanels *aListPanels)
{
    designer::setListOrsanPanels(aListPanels);
}

void SetApplicationHandle(QWidget *aHandle)
{
    designer::setApplicationWindow(aHandle);
}

void SetUserScreen(QApplication *aScreen)
{
    designer::setUserScreen(aScreen);
}

void dxInitializeGDIPlus()
{
    // Only logs the start; nothing else is set up here.
    designer::initializeLibrary();
}

void dxFinalizeGDIPlus()
{
    // Teardown; the order it follows is in finalizeLibrary.
    designer::finalizeLibrary();
}

QWidget *ShowDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication, QWidget *aWindow,
                    const TzovOpcSelectVclCompNotify *aOnSelectVclComp, const QString *aFileForm,
                    const QString *aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider,
                    const TzovOpcSetEventModifiedNotify *aOnSetEventModified, const QStringList *aFilterForms,
                    bool aCheckSave)
{
    Q_UNUSED(aApplication);
    // Recorded first, so the editor and the dialogs reached through it find the object through
    // designer::opcApplication().
    designer::setOpcApplication(aOpcApplication);
    // Every call builds a fresh editor; a form returned earlier is gone.
    if (!IntoIDE())
        designer::closeOpcDesignForm();
    TfrmOpcDesign *form = designer::opcDesignForm();
    // With no editor and no window there is nothing to bind, so null is returned and no editor is
    // created.
    if (!form && !aWindow)
        return nullptr;
    if (!form) {
        form = designer::createOpcDesignForm();
        // Registered weakly: once the editor is freed, opcDesignForm() returns null again.
        designer::setOpcDesignForm(form);
    }
    form->SimplifiedModeChanged(nullptr);
    try {
        // Opened without a callback, the editor reports to nobody.
        const TzovOpcSetEventModifiedNotify none;
        // Passing &none rather than null replaces any earlier callback with an empty one, unlike
        // RefreshDesign.
        retarget(form, aOpcApplication, aWindow, aOnSelectVclComp, aFileForm, aSelObjName, aIUserFuncProvider,
                 aOnSetEventModified ? aOnSetEventModified : &none);
    } catch (const classlib::Exception &e) {
        // Exit exceptions go on to the host untouched; only the other failures are handled here.
        if (e.isExit())
            throw;
        // A binding of the window that cannot be read: the editor does not open on it, and
        // the binding stays not loaded, so no save writes over the file.
        qCWarning(lcDesigner).noquote() << "binding editor not opened:" << e.message();
        // The window is unbound before the editor is freed.
        form->SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
        designer::closeOpcDesignForm();
        classlib::ui().showMessage(classlib::MessageKind::Error, classlib::applicationTitle(),
                                   e.message() + QStringLiteral("\nРедактор динамизации не открыт."));
        return nullptr;
    }
    // Filter forms are added only after a successful binding.
    if (aFilterForms)
        form->addFilterForms(*aFilterForms);
    form->setCheckSave(aCheckSave);
    // A minimized editor would stay hidden after show(), so it is restored first.
    if (form->isMinimized())
        form->showNormal();
    form->show();
    // The host's handle stays valid until CloseDesign or the next ShowDesign outside IntoIDE frees
    // it.
    return form;
}

void RefreshDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication, QWidget *aForm,
                   const TzovOpcSelectVclCompNotify *aOnSelectVclComp, const QString *aFileForm,
                   const QString *aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    Q_UNUSED(aApplication);
    designer::setOpcApplication(aOpcApplication);
    // A refresh never creates an editor; without one, only the application object is recorded.
    if (TfrmOpcDesign *form = designer::opcDesignForm())
        retarget(form, aOpcApplication, aForm, aOnSelectVclComp, aFileForm, aSelObjName, aIUserFuncProvider, nullptr);
}

void CloseDesign()
{
    designer::closeOpcDesignForm();
}

void RefreshDesignComponents()
{
    designer::refreshDesignComponents();
}

void SelectDesignComponent(QObject *aComponent)
{
    TfrmOpcDesign *form = designer::opcDesignForm();
    // A null component, or no open editor, does nothing; the node is found by the component's
    // name.
    if (form && aComponent)
        form->SelectObjNode(form->lookup().GetVclCompName(aComponent));
}

int SelectProperty(QCoreApplication *aApplication, QObject *aComponent, QString *aNameProperties)
{
    Q_UNUSED(aApplication);
    QString names;
    TzovOpcTypeRule typeRule = trNone;
    const int result = designer::SelectProperty(aComponent, true, true, false, nullptr, names, typeRule);
    // Only a result of 1 copies the names; any other result leaves the host's string as it was.
    if (result == 1 && aNameProperties)
        *aNameProperties = names;
    return result;
}

void SelectBrowseOpcName(QString *Result, QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication,
                         const QString *aRelativeParentOpcName)
{
    Q_UNUSED(aApplication);
    designer::setOpcApplication(aOpcApplication);
    // A null parent name is treated as empty.
    const QString name =
        designer::SelectBrowseOpcName(aOpcApplication, aRelativeParentOpcName ? *aRelativeParentOpcName : QString());
    // With a null Result the dialog still runs, and the name is discarded.
    if (Result)
        *Result = name;
}

int ShowListAlias(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication)
{
    Q_UNUSED(aApplication);
    designer::setOpcApplication(aOpcApplication);
    // The dialog's result is returned to the host as it is.
    return designer::ShowListAlias(aOpcApplication);
}

} // extern "C"
