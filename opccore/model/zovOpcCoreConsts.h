#pragma once
// The constant tables of the OPC binding core, read in place by the core, the designer and
// the property trees. Their contents never change at run time.

#include "opccore/model/zovOpcTypes.h"
#include "opcmodel_export.h"

#include <array>

// The mouse events a write rule can react to.
extern OPCMODEL_EXPORT const std::array<TzovOpcEvent, 8> zovOpcEvents;
extern OPCMODEL_EXPORT const std::array<TzovOpcExtraProperty, 3> zovOpcExtraProperties;
// Comparison signs of states; the state test also takes "<>" for "!=", which is no row.
extern OPCMODEL_EXPORT const std::array<TzovOpcSign, 4> zovOpcSigns;
extern OPCMODEL_EXPORT const std::array<TzovOpcStateQuality, 5> zovOpcStatesQuality;
extern OPCMODEL_EXPORT const std::array<TzovOpcSpeed, 4> zovOpcSpeeds;
extern OPCMODEL_EXPORT const std::array<TzovOpcSourceUserFunc, 2> zovOpcTypesSourceUserFunc;

// Kept for compatibility; the screen-form scan runs every 200 ms.
constexpr int CHECK_SCREEN_FORMS_INTERVAL = 100;
