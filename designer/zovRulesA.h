#pragma once
// The set-rule editor: the pane of the binding editor that shows and edits one set rule in
// place (states, their conditions, blinking, rotation, linear motion and property values).
// Every change is written into the rule at once and reported through the modified callback.

#include "opccore/model/zovOpcTypes.h"

#include <QWidget>

class TzovOpcApplication;
class TzovOpcObj;
class TzovOpcSetRule;
class TzovOpcVclWidget;
class IzovOpcUserFuncProvider;

class TfrmRulesA : public QWidget {
    Q_OBJECT

public:
    explicit TfrmRulesA(QWidget *aOwner = nullptr);
    ~TfrmRulesA() override;

    void setOpcApplication(TzovOpcApplication *aOpcApplication) { fOpcApplication = aOpcApplication; }
    TzovOpcApplication *OpcApplication() const { return fOpcApplication; }
    // The binding editor's rule-list refresh (captions) and its modified handling.
    void setOnEditChanged(TzovOpcEditChangedNotify aNotify) { fOnEditChanged = std::move(aNotify); }
    void setOnModified(TzovOpcModifiedNotify aNotify) { fOnModified = std::move(aNotify); }

    // Shows aSetRule of aOpcObj for aObject (the object selected in the binding editor's tree);
    // a null rule clears the editor and hides it.
    void SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcSetRule *aSetRule, QObject *aObject,
                    IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcObj *aOpcObj);
    TzovOpcSetRule *CurRule() const { return fCurRule; }
    // Updates the enabled state of the editor's actions.
    void ApplicationOnIdle(bool &aDone);
    void Modified();

protected:
    void EditChanged();

    TzovOpcApplication *fOpcApplication = nullptr;
    TzovOpcVclWidget *fOpcVclWidget = nullptr;
    TzovOpcSetRule *fCurRule = nullptr;
    QObject *fObject = nullptr;
    TzovOpcObj *fOpcObj = nullptr;
    IzovOpcUserFuncProvider *fIUserFuncProvider = nullptr;
    TzovOpcEditChangedNotify fOnEditChanged;
    TzovOpcModifiedNotify fOnModified;
};
