#include "designer/zovRulesW.h"

TfrmRulesW::TfrmRulesW(QWidget *aOwner) : QWidget(aOwner) { hide(); }

TfrmRulesW::~TfrmRulesW() = default;

void TfrmRulesW::SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcWriteRule *aWriteRule,
                            IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    fOpcVclWidget = aOpcVclWidget;
    fCurRule = aWriteRule;
    fIUserFuncProvider = aIUserFuncProvider;
    setVisible(aWriteRule != nullptr);
}

void TfrmRulesW::ApplicationOnIdle(bool &aDone) { (void)aDone; }

void TfrmRulesW::Modified()
{
    if (fOnModified)
        fOnModified();
}

void TfrmRulesW::EditChanged()
{
    if (fOnEditChanged)
        fOnEditChanged();
}
