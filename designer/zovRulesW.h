#pragma once
// The write-rule editor: the pane of the binding editor that shows and edits one write rule in
// place (event, source and receiver). Every change is written into the rule at once and
// reported through the modified callback; an inherited (read-only) rule is fully locked.

#include "opccore/model/zovOpcTypes.h"

#include <QWidget>

class TzovOpcApplication;
class TzovOpcVclWidget;
class TzovOpcWriteRule;
class IzovOpcUserFuncProvider;

class TfrmRulesW : public QWidget {
    Q_OBJECT

public:
    explicit TfrmRulesW(QWidget *aOwner = nullptr);
    ~TfrmRulesW() override;

    void setOpcApplication(TzovOpcApplication *aOpcApplication) { fOpcApplication = aOpcApplication; }
    TzovOpcApplication *OpcApplication() const { return fOpcApplication; }
    void setOnEditChanged(TzovOpcEditChangedNotify aNotify) { fOnEditChanged = std::move(aNotify); }
    void setOnModified(TzovOpcModifiedNotify aNotify) { fOnModified = std::move(aNotify); }

    // Shows aWriteRule; a null rule hides the editor.
    void SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcWriteRule *aWriteRule,
                    IzovOpcUserFuncProvider *aIUserFuncProvider);
    TzovOpcWriteRule *CurRule() const { return fCurRule; }
    void ApplicationOnIdle(bool &aDone);
    void Modified();

protected:
    void EditChanged();

    TzovOpcApplication *fOpcApplication = nullptr;
    TzovOpcVclWidget *fOpcVclWidget = nullptr;
    TzovOpcWriteRule *fCurRule = nullptr;
    IzovOpcUserFuncProvider *fIUserFuncProvider = nullptr;
    TzovOpcEditChangedNotify fOnEditChanged;
    TzovOpcModifiedNotify fOnModified;
};
