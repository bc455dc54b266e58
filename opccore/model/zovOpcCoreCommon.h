#pragma once
// Free routines shared by the core, the binding designer and the property trees: the
// lookups over the constant tables, and (through the headers below) the OPC-name routines
// and the quality text.

#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"

// Each lookup returns the first matching row of its table, or nullptr. Texts are compared
// exactly: letter case and every character count.
PzovOpcEvent GetOpcEventOverName(const QString &aName);
PzovOpcEvent GetOpcEventOverCaption(const QString &aCaption);
// How the reader of write rules finds its row: the stored event code. Codes outside the
// table (middle button, teNone) find nothing.
PzovOpcEvent GetOpcEventOverTypeEvent(int aTypeEvent);
PzovOpcExtraProperty GetExtraPropertyOverName(const QString &aName);
PzovOpcExtraProperty GetExtraPropertyOverType(TzovOpcTypeExtraProperty aType);
PzovOpcSpeed GetOpcSpeedOverTypeSpeed(TzovOpcTypeSpeed aTypeSpeed);
PzovOpcSpeed GetOpcSpeedOverCaption(const QString &aCaption);
