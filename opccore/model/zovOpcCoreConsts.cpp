/*
 * Defines the constant tables declared in the header. They cover the mouse events and extra
 * properties (each with a "$"-prefixed name and a caption), the comparison signs, the quality
 * states with captions, the speeds with a number and a caption, and the sources of user-function
 * arguments. Most rows pair an enumeration value with its texts. The lookup routines scan these
 * arrays from the first row and stop at the first match.
 */
#include "opccore/model/zovOpcCoreConsts.h"

// Constant-initialised: usable from any other module's static initialisation.

constinit const std::array<TzovOpcEvent, 8> zovOpcEvents = {{
    {teLeftClick, u"$zovLeftClick", u"Клик левой клавишей мыши"},
    {teRightClick, u"$zovRightClick", u"Клик правой клавишей мыши"},
    {teLeftDblClick, u"$zovLeftDblClick", u"Двойной клик левой клавишей мыши"},
    {teRightDblClick, u"$zovRightDblClick", u"Двойной клик правой клавишей мыши"},
    {teLeftDown, u"$zovLeftDown", u"Левое нажатие клавиши мыши"},
    {teRightDown, u"$zovRightDown", u"Правое нажатие клавиши мыши"},
    {teLeftUp, u"$zovLeftUp", u"Левое отжатие клавиши мыши"},
    {teRightUp, u"$zovRightUp", u"Правое отжатие клавиши мыши"},
}};

constinit const std::array<TzovOpcExtraProperty, 3> zovOpcExtraProperties = {{
    {tepBlink, u"$zovBlink", u"Мигание"},
    {tepRotation, u"$zovRotation", u"Вращение"},
    {tepLinearMotion, u"$zovLinearMotion", u"Прямолинейное движение"},
}};

constinit const std::array<TzovOpcSign, 4> zovOpcSigns = {{{u"="}, {u">"}, {u"<"}, {u"!="}}};

constinit const std::array<TzovOpcStateQuality, 5> zovOpcStatesQuality = {{
    {sqBad, u"Неопределённость"},
    {sqAlarmed, u"Внимание"},
    {sqLimitHigh, u"Верхний предел"},
    {sqLimitLow, u"Нижний предел"},
    {sqUser, u"Пользовательский"},
}};

// The number in each speed row is read by GetOpcSpeedOverTypeSpeed's callers through the returned
// row; the caption column is what GetOpcSpeedOverCaption matches exactly.
constinit const std::array<TzovOpcSpeed, 4> zovOpcSpeeds = {{
    {tbNone, 0, u"Нет"},
    {tbLow, 600, u"Медленное"},
    {tbMedium, 400, u"Среднее"},
    {tbHigh, 200, u"Быстрое"},
}};

constinit const std::array<TzovOpcSourceUserFunc, 2> zovOpcTypesSourceUserFunc = {{
    {u"OPC тэг", tsOpcTag},
    {u"Константа", tsConst},
}};
