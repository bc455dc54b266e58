#pragma once
// What the SVG engine may ask of the OPC core on its own: the OPC names bound to an element,
// the elements bound to an OPC name, reads and writes of items through the default alias,
// and the logged-on user. Registered in the engine by createOpcApplication(); they work on
// the process's application object and answer nothing useful without it.

#include "kelmond_export.h"
#include <QString>
#include <QtGlobal>

namespace svgengine {
class SvgView;
}

// The OPC names of the item tags of the element's live object, one per line; trimmed, so
// two names give two lines without a trailing line break. An empty text when the element
// is not bound; a null text when no panel has that view.
KELMOND_EXPORT QString ObtainFullOpcName(svgengine::SvgView *aHandleSvgWidget, const QString &aNodeId);
// The ids of the live objects that have an item tag of that name, joined by "/" (an id that
// holds blanks, quotation marks or "/" is quoted); null when no panel has that view.
KELMOND_EXPORT QString ObtainSvgNamesByFullOpcName(svgengine::SvgView *aHandleSvgWidget, const QString &aFullOpcName);
// A synchronous read through the default alias; the value as an integer (0 when it was not
// read or does not convert) or as text; aResult the read's result code.
KELMOND_EXPORT int Svg_ReadFromTagInt(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult);
KELMOND_EXPORT QString Svg_ReadFromTagStr(const QString &aTag, quint16 &aQuality, double &aDateTime, qint32 &aResult);
// Writes without quality through the default alias; the result code.
KELMOND_EXPORT qint32 Svg_WriteToTagInt(const QString &aTag, int aValue);
KELMOND_EXPORT qint32 Svg_WriteToTagStr(const QString &aTag, const QString &aValue);
// One batch write of aTag := aValue and aClientIdTag := aClientID.
KELMOND_EXPORT qint32 Svg_WriteToTagIntWClientID(const QString &aTag, const QString &aClientIdTag, int aValue,
                                                 int aClientID);
// The logon dialog when nobody is logged on; then the user's category id, or -1.
KELMOND_EXPORT int Svg_LoginUserResult();
// Svg_LoginUserResult, then the user's name, or an empty text.
KELMOND_EXPORT QString Svg_LoggedUserName();

// Registers the nine callbacks in the engine, in the order above.
KELMOND_EXPORT void registerOpcSvgCallbacks();
// Removes them (the engine then answers by itself).
KELMOND_EXPORT void unregisterOpcSvgCallbacks();
