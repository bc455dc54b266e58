#pragma once

// A parsed formula as one line of S-expression text, for debugging and for tests:
//   group         (d X and Y or Z)   discrete; (a X + Y - Z) analog; "!d"/"!a" when negated
//   empty group   (d) or (a)         the operand 0
//   leaf          d#12 a#3           a signal number of the model (marked); d5 a7 a raw number;
//                                    a leading "!" when negated
//   constant      '1.5'
//   comparison    (> X Y)  (* X Y)   every operator, "*" and "/" included
//   function      (sqrt X)
//   if            (if C T) (if C T E)
// The root adds "{AnyUndef}" in front when its configuration has the flag.

#include "model/ExprNodes.h"

#include <QString>

namespace model {

QString dumpExpression(const stVar &node);

} // namespace model
