#pragma once
// Variants to text and back with the class library's rules, and the operating system's
// VariantChangeType conversions that bindings fall back on.

#include "FormatSettings.h"
#include "Variant.h"
#include "classlibcore_export.h"

#include <QString>

namespace classlib {

// The class library's VarToStr: empty and null give "", booleans "True"/"False", integers
// plain, R8/decimal through floatToStr (15 digits), R4 through 7 significant digits, currency
// with at most 4 decimals, dates through dateTimeToStr, errors their code; arrays give "".
CLASSLIBCORE_EXPORT QString varToStr(const Variant &value, const FormatSettings &fs = formatSettings());

// VariantChangeType without flags: converts value to the VARTYPE `target` into `result`.
// To text: booleans "-1"/"0", floats with 15 (R4: 7) significant digits and "E+20" exponents,
// dates as short date and long time (a date of day 0 shows only the time, midnight only the
// date). From text: numbers with the settings' decimal separator or '.', booleans from
// "True"/"False" (any case) or a number, dates through tryStrToDateTime. Integers are range
// checked, floats rounded to even on the way to integers. Null converts to nothing but null.
// False, with *error filled, when the value does not convert; never throws.
CLASSLIBCORE_EXPORT bool changeType(const Variant &value, quint16 target, Variant &result,
                                    const FormatSettings &fs = formatSettings(), QString *error = nullptr);
// changeType to VT_BSTR; "" when that fails.
CLASSLIBCORE_EXPORT QString changeTypeToString(const Variant &value, const FormatSettings &fs = formatSettings());

// A text read as a number the way bindings read values typed by people: the settings'
// separator or '.', blanks around, an exponent.
CLASSLIBCORE_EXPORT bool textToDouble(const QString &text, double &value, const FormatSettings &fs = formatSettings());

} // namespace classlib
