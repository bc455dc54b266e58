#pragma once
// The program's start and finish of the shared units (panel lists, OPC layer, binding
// core) and the wiring of the shell's seams to them.

#include <QStringList>

class WorkModeCore;

// In the order the units depend on each other: the SVG panel list (with the "-sync-svg"
// pass), the schematic panel list, the OPC layer's server classes and remote creation,
// then the binding core; then the shell's seams are pointed at them.
void startSharedUnits(const QStringList &arguments);
// The reverse: the binding core, then the panel lists. Every panel should be gone by then.
void finishSharedUnits();
// The core the Work-mode host drives; valid between the two calls above.
WorkModeCore *workModeCore();
