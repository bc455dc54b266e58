#pragma once
// The live bindings' side of the safety posters the SVG engine keeps: which element item an
// element id belongs to (its live object's relative OPC name), the item beside it that holds
// its posters on the server, and the interlock every write of an alias passes.

#include <QString>

// Installs the engine's poster callbacks (with the other SVG callbacks) and removes them.
void registerPosterCallbacks();
void unregisterPosterCallbacks();

// True when a poster forbids writing to the item (without alias part): the operator has
// been shown the refusal and it is logged. Without a value, only a poster that forbids the
// write whatever it is refuses.
bool PosterRefusesWrite(const QString &aItemId, const QString *aValue);
// A command the operator gave that the server took (item without alias part): handed to the
// host's poster events, so that the operational log has it beside the refused ones.
void PosterCommandCarriedOut(const QString &aItemId, const QString &aValue);
