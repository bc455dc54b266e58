#pragma once
// Free routines shared by the core, the binding designer and the property trees: the
// lookups over the constant tables, and (through the headers below) the OPC-name routines
// and the quality text.

#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"
#include "opcmodel_export.h"

// Each lookup returns the first matching row of its table, or nullptr. Texts are compared
// exactly: letter case and every character count.
OPCMODEL_EXPORT PzovOpcEvent GetOpcEventOverName(const QString &aName);
OPCMODEL_EXPORT PzovOpcEvent GetOpcEventOverCaption(const QString &aCaption);
// How the reader of write rules finds its row: the stored event code. Codes outside the
// table (middle button, teNone) find nothing.
OPCMODEL_EXPORT PzovOpcEvent GetOpcEventOverTypeEvent(int aTypeEvent);
OPCMODEL_EXPORT PzovOpcExtraProperty GetExtraPropertyOverName(const QString &aName);
OPCMODEL_EXPORT PzovOpcExtraProperty GetExtraPropertyOverType(TzovOpcTypeExtraProperty aType);
OPCMODEL_EXPORT PzovOpcSpeed GetOpcSpeedOverTypeSpeed(TzovOpcTypeSpeed aTypeSpeed);
OPCMODEL_EXPORT PzovOpcSpeed GetOpcSpeedOverCaption(const QString &aCaption);
