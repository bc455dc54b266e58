#pragma once
// Mouse events of ordinary controls and clicks on SVG and schematic panels reach the live
// objects through the application object (TzovOpcApplication): an application-wide event
// filter that never swallows an event turns button presses, releases and double clicks on a
// bound control into the event codes of TzovTypeEvent, and every panel that joins the panel
// lists hands its click observers' events to its live widget. The code lives in
// zovOpcMouse.cpp; the declarations are the application object's.

#include "opccore/live/zovOpcApplication.h"
