#include "designer/zovRulesA.h"

TfrmRulesA::TfrmRulesA(QWidget *aOwner) : QWidget(aOwner) { hide(); }

TfrmRulesA::~TfrmRulesA() = default;

void TfrmRulesA::SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcSetRule *aSetRule, QObject *aObject,
                            IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcObj *aOpcObj)
{
    fOpcVclWidget = aOpcVclWidget;
    fCurRule = aSetRule;
    fObject = aObject;
    fIUserFuncProvider = aIUserFuncProvider;
    fOpcObj = aOpcObj;
    setVisible(aSetRule != nullptr);
}

void TfrmRulesA::ApplicationOnIdle(bool &aDone) { (void)aDone; }

void TfrmRulesA::Modified()
{
    if (fOnModified)
        fOnModified();
}

void TfrmRulesA::EditChanged()
{
    if (fOnEditChanged)
        fOnEditChanged();
}
