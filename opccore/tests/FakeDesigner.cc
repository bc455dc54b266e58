// A stand-in for the binding designer library: every export writes one line into a call log
// that the tests read through FakeDesignerCalls(). Built twice, the second time without
// SetUserScreen and ShowDesign (FAKE_DESIGNER_PARTIAL).

#include "opccore/live/zovOpcDesignerApi.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

// A function-local static, so the log exists from the first call until unload and is shared by
// every export in this library; FakeDesignerCalls hands out its address, so tests can read it and
// clear it between steps.
QStringList &calls()
{
    static QStringList log;
    return log;
}

// Writes an address as lowercase hex, or "null". Two calls that get the same object then log the
// same text, so tests compare pointers by their log lines.
QString ptr(const void *p)
{
    return p ? QString::number(quintptr(p), 16) : QStringLiteral("null");
}

void log(const QString &line)
{
    calls().append(line);
}

// The one editor form, freed by the next ShowDesign, by CloseDesign and at unload.
struct Editor {
    // A QPointer becomes null when the form is deleted elsewhere, so deleting form.data() a second
    // time deletes a null pointer rather than a freed widget.
    QPointer<QWidget> form;
    ~Editor() { delete form.data(); }
} editor;

} // namespace

extern "C" {

// The only export that is not part of the designer interface; it returns the same list on every
// call.
ZOV_DESIGNER_EXPORT QStringList *FakeDesignerCalls()
{
    return &calls();
}

void SetApplicationEvents(TApplicationEvents *aApplicationEvents)
{
    log(QStringLiteral("SetApplicationEvents"));
    // The idle handler is installed only when events are passed. It logs "idle" each time it runs
    // and leaves Done unchanged.
    if (aApplicationEvents)
        aApplicationEvents->OnIdle = [](QObject *Sender, bool &Done) {
            Q_UNUSED(Sender);
            Q_UNUSED(Done);
            log(QStringLiteral("idle"));
        };
}

void SetListSvgPanels(TzovSvgListPanels *aListPanels)
{
    log(QStringLiteral("SetListSvgPanels:") + ptr(aListPanels));
}

void SetListOrsanPanels(TzovOrsanListPanels *aListPanels)
{
    log(QStringLiteral("SetListOrsanPanels:") + ptr(aListPanels));
}

void SetApplicationHandle(QWidget *aHandle)
{
    log(QStringLiteral("SetApplicationHandle:") + ptr(aHandle));
}

#ifndef FAKE_DESIGNER_PARTIAL
void SetUserScreen(QApplication *aScreen)
{
    log(QStringLiteral("SetUserScreen:") + ptr(aScreen));
}
#endif

void dxInitializeGDIPlus()
{
    log(QStringLiteral("dxInitializeGDIPlus"));
}

void dxFinalizeGDIPlus()
{
    log(QStringLiteral("dxFinalizeGDIPlus"));
}

#ifndef FAKE_DESIGNER_PARTIAL
QWidget *ShowDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication, QWidget *aWindow,
                    const TzovOpcSelectVclCompNotify *aOnSelectVclComp, const QString *aFileForm,
                    const QString *aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider,
                    const TzovOpcSetEventModifiedNotify *aOnSetEventModified, const QStringList *aFilterForms,
                    bool aCheckSave)
{
    // Each argument becomes one colon-separated field. The two callbacks are logged as "select"
    // and "modified" if a pointer is given, whether or not it holds a function. aFileForm,
    // aSelObjName and aFilterForms are dereferenced, so callers must pass all three.
    log(QStringList{QStringLiteral("ShowDesign"), ptr(aApplication), ptr(aOpcApplication),
                    aWindow ? aWindow->objectName() : QStringLiteral("null"),
                    aOnSelectVclComp ? QStringLiteral("select") : QStringLiteral("-"), *aFileForm, *aSelObjName,
                    ptr(aIUserFuncProvider), aOnSetEventModified ? QStringLiteral("modified") : QStringLiteral("-"),
                    aFilterForms->join(QLatin1Char(',')), aCheckSave ? QStringLiteral("check") : QStringLiteral("-")}
            .join(QLatin1Char(':')));
    // The previous form is freed before the window is checked, so a call with a null window closes
    // any open editor and returns null.
    delete editor.form.data();
    if (!aWindow)
        return nullptr;
    // The form has no parent; editor is its only owner.
    editor.form = new QWidget;
    editor.form->setObjectName(QStringLiteral("frmOpcDesign"));
    // The editor's first change marks the binding modified and tells the host.
    if (aOnSetEventModified && *aOnSetEventModified)
        (*aOnSetEventModified)();
    // Runs after the modified notification, so a host sees the binding marked modified before the
    // selection callback reaches it with its own window.
    if (aOnSelectVclComp && *aOnSelectVclComp)
        (*aOnSelectVclComp)(aWindow);
    return editor.form;
}
#endif

// Logs the same fields as ShowDesign up to the function provider, using the form's object name; it
// creates and frees nothing.
void RefreshDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication, QWidget *aForm,
                   const TzovOpcSelectVclCompNotify *aOnSelectVclComp, const QString *aFileForm,
                   const QString *aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    log(QStringList{QStringLiteral("RefreshDesign"), ptr(aApplication), ptr(aOpcApplication),
                    aForm ? aForm->objectName() : QStringLiteral("null"),
                    aOnSelectVclComp ? QStringLiteral("select") : QStringLiteral("-"), *aFileForm, *aSelObjName,
                    ptr(aIUserFuncProvider)}
            .join(QLatin1Char(':')));
}

void CloseDesign()
{
    log(QStringLiteral("CloseDesign"));
    // The QPointer is nulled by the deletion, so a later ShowDesign or unload finds nothing left
    // to free.
    delete editor.form.data();
}

void RefreshDesignComponents()
{
    log(QStringLiteral("RefreshDesignComponents"));
}

void SelectDesignComponent(QObject *aComponent)
{
    log(QStringLiteral("SelectDesignComponent:") + (aComponent ? aComponent->objectName() : QStringLiteral("null")));
}

// aComponent is dereferenced, so it must not be null. A component named "label1" gets
// "Caption\r\nFont.Size" and result 1; "cancel" gets 2 and leaves aNameProperties untouched.
int SelectProperty(QCoreApplication *aApplication, QObject *aComponent, QString *aNameProperties)
{
    log(QStringLiteral("SelectProperty:") + ptr(aApplication) + QLatin1Char(':') + aComponent->objectName());
    // A component named "cancel" stands for the engineer closing the picker.
    if (aComponent->objectName() == QLatin1String("cancel"))
        return 2;
    *aNameProperties = QStringLiteral("Caption\r\nFont.Size");
    return 1;
}

void SelectBrowseOpcName(QString *Result, QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication,
                         const QString *aRelativeParentOpcName)
{
    // Appends instead of assigning, so any text left in Result would show up as a prefix. An empty
    // parent gives "Alias1.Item"; a parent such as "Plant" gives "Item".
    log(QStringList{QStringLiteral("SelectBrowseOpcName"), ptr(Result), ptr(aApplication), ptr(aOpcApplication),
                    *aRelativeParentOpcName}
            .join(QLatin1Char(':')));
    // What the result held before must not matter: the host starts it empty.
    *Result += aRelativeParentOpcName->isEmpty() ? QStringLiteral("Alias1.Item") : QStringLiteral("Item");
}

int ShowListAlias(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication)
{
    log(QStringLiteral("ShowListAlias:") + ptr(aApplication) + QLatin1Char(':') + ptr(aOpcApplication));
    // Always reports success.
    return 1;
}

} // extern "C"
