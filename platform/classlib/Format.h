#pragma once
// Number and date texts made and read exactly as the class library does, so that patterns
// and texts stored in project files keep their meaning. All take their separators, names and
// formats from a FormatSettings (formatSettings() for the process's own).

#include "DateTime.h"
#include "FormatSettings.h"
#include "Variant.h"
#include "classlibcore_export.h"

#include <QString>
#include <QStringView>

namespace classlib {

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

// Text of a number. General: at most `precision` significant digits, plain notation unless the
// decimal exponent is above `precision` or below -4, then "1.5E20" with at least `digits`
// exponent digits. Exponent: "d.dddE+ddd" with `precision` digits and at least `digits`
// exponent digits. Fixed/Number/Currency: `digits` decimals (Number and Currency with
// thousand separators); values with more than `precision` integer digits fall back to General.
// Ties round away from zero. NaN and infinities give "NAN", "INF", "-INF".
CLASSLIBCORE_EXPORT QString floatToStrF(double value, FloatFormat format, int precision, int digits,
                                        const FormatSettings &fs = formatSettings());
// General, 15 significant digits: 0.1 -> "0,1", 1.5e20 -> "1,5E20" (Russian).
CLASSLIBCORE_EXPORT QString floatToStr(double value, const FormatSettings &fs = formatSettings());
// Accepts blanks around, a sign, digits with the settings' decimal separator and an exponent.
CLASSLIBCORE_EXPORT bool tryStrToFloat(QStringView text, double &value, const FormatSettings &fs = formatSettings());
// Throws classlib::Exception ("'x' is not a valid floating point value") on bad text.
CLASSLIBCORE_EXPORT double strToFloat(QStringView text, const FormatSettings &fs = formatSettings());
// Decimal or hex ("$1F", "0x1F") 32-bit integer, as the class library reads it.
CLASSLIBCORE_EXPORT bool tryStrToInt(QStringView text, qint32 &value);
CLASSLIBCORE_EXPORT bool tryStrToInt64(QStringView text, qint64 &value);

// Longest text one Format or FormatDateTime call makes. A pattern from a project file whose
// widths would go past it is refused like any pattern that does not fit, so that no file can
// make the program build texts of hundreds of megabytes on every value change.
constexpr int kMaxFormatLength = 32 * 1024;

// One-argument text formatting with the class library's directives: %d %u %x %e %f %g %n %m
// %s, optional index "%0:d", "-" (left justify), width and ".precision"; "%%" is a literal.
// Integers fit %d %u %x; floats and currency %e %f %g %n %m; text %s; a Boolean fits no
// directive. tryFormat gives false, and leaves `out` alone, when the pattern does not fit the
// value (a directive of the wrong kind, an index other than 0, '*', a broken directive, a text
// longer than kMaxFormatLength).
// A Variant is handed over as the bindings hand it: 8/16/32-bit integers as one signed 32-bit
// integer (unsigned above 2147483647 wraps), 64-bit as 64-bit, R4/R8/decimal as floats, CY as
// currency, BSTR as text; a date with "." or ":" in the pattern is formatted by
// formatDateTime with the pattern, otherwise as a float; empty, null and other types give "".
CLASSLIBCORE_EXPORT bool tryFormat(const QString &pattern, const Variant &value, QString &out,
                                   const FormatSettings &fs = formatSettings());
// tryFormat, falling back to the value's own text (changeTypeToString) when the pattern does
// not fit; never throws.
CLASSLIBCORE_EXPORT QString formatValue(const QString &pattern, const Variant &value,
                                        const FormatSettings &fs = formatSettings());

// Date-time text with the class library's pattern letters (see docs/runtime-library.md);
// an empty pattern means "c" (short date, then long time unless the time is midnight).
// A text longer than kMaxFormatLength makes tryFormatDateTime false and formatDateTime "".
CLASSLIBCORE_EXPORT bool tryFormatDateTime(QStringView format, TDateTime dateTime, QString &out,
                                           const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT QString formatDateTime(QStringView format, TDateTime dateTime,
                                           const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT QString dateTimeToStr(TDateTime dateTime, const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT QString dateToStr(TDateTime dateTime, const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT QString timeToStr(TDateTime dateTime, const FormatSettings &fs = formatSettings());

// Reading dates and times: numbers separated by the date separator in the order of the short
// date format (a missing year is the current year of appClock(), a two-digit year goes in the
// century window), times as h[:n[:s[.z]]] with the time separator and an optional AM/PM.
CLASSLIBCORE_EXPORT bool tryStrToDate(QStringView text, TDateTime &value, const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT bool tryStrToTime(QStringView text, TDateTime &value, const FormatSettings &fs = formatSettings());
CLASSLIBCORE_EXPORT bool tryStrToDateTime(QStringView text, TDateTime &value,
                                          const FormatSettings &fs = formatSettings());

// An integer as the class library's StrToInt reads it: optional blanks and sign, then
// decimal or hex with '$', '0x' or 'x'. Hex may fill all 32 bits; decimal must fit.
CLASSLIBCORE_EXPORT bool parseDelphiInt(QStringView text, qint32 &value);

} // namespace classlib
