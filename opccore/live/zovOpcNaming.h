#pragma once
// What the project's windows and the editor ask of the binding of a component: its OPC name,
// the default alias, and the links a removed or renamed component leaves behind. The
// application object implements it and registers it with the services object; the windows
// ask for this, not for the whole application object.

#include "kelmond_export.h"

#include <QString>
#include <QStringList>

class QObject;
class TzovOpcAlias;
class TzovSvgPanel;

class KELMOND_EXPORT TzovOpcNaming {
public:
    virtual ~TzovOpcNaming();

    // The alias an empty alias name stands for; nullptr when there is none.
    virtual TzovOpcAlias *DefaultAlias() = 0;
    // The component's own OPC name, and the full one through its enclosing objects.
    virtual QString GetOpcNameOverComp(QObject *aComp) const = 0;
    virtual QString GetFullOpcNameOverComp(QObject *aComp) const = 0;
    virtual void SetOpcNameForComp(QObject *aComp, const QString &aOpcName) = 0;
    // The form's binding forgets a removed component, or follows its new name.
    virtual void RemoveLinkForComp(QObject *aForm, QObject *aComp) = 0;
    virtual void RenameLinkForComp(QObject *aForm, QObject *aComp, const QString &aNewName) = 0;
    // The full OPC names of every element bound on the panel.
    virtual void GetFullListOpcNamesForSvgPanel(TzovSvgPanel *aSvgPanel, QStringList &aOpcNames) const = 0;
};

// The naming registered with the services object (the application object's), or nullptr
// before it is made and after it is freed.
KELMOND_EXPORT TzovOpcNaming *opcNaming();
