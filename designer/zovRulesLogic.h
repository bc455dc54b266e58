#pragma once
// What the rule editors compute without any widget: the texts they show for states and
// quality words, the quality word behind the five quality ticks, the set-value codec, the
// next free argument name, and the changes of a set rule's state list that keep the
// remaining state last. The forms only move values between these and their controls.

#include "opccore/model/zovOpcTypes.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <array>

class TzovOpcSetRule;
class TzovOpcSetState;
class TzovOpcUserFunc;
class TzovOpcRule;

namespace zovRules {

// The condition of the state that matches when no other does; always the last state.
inline const QString RemainingState = QStringLiteral("$OPC_REMAINING_STATE");

bool IsRemainingState(const TzovOpcSetState *aState);

// The condition cell of a state: "Остальные [Value]" for the remaining state, "не " and the
// quality caption for a quality condition, else "Value = 5" ("TimeStamp" in place of "Value"
// when the state compares the time stamp).
QString GetConditionStr(const TzovOpcSetState &aState);

// "0x%.4X [ %s ]" with GOOD or BAD, then ALARM, LOW, HIGH, USER as set.
QString getQualityDescription(quint16 aQuality);
inline const QString QualityNotUsed = QStringLiteral("<не используется>");

// The five ticks of the quality editor: bad, alarm (bit 8), low (bit 0), high (bit 1),
// user (bit 10).
using QualityTicks = std::array<bool, 5>;
QualityTicks qualityToTicks(quint16 aQuality);
// Good (0x00C0) unless tick 0, then the flag bits of the other ticks.
quint16 ticksToQuality(const QualityTicks &aTicks);
// Caption of tick 0 for the current word.
QString qualityBadCaption(quint16 aQuality);
// The captions of the five ticks as they read for a good word.
QStringList qualityTickCaptions();

// The lines of a PossibleValues text (CR LF or LF separated; a trailing empty line dropped).
QStringList possibleValueLines(const QString &aPossibleValues);
// Which of aItems a set value "[a,b]" holds: exact elements only, blanks around an
// element ignored, so "[ba,c]" does not hold "a".
QVector<bool> decodeSet(const QString &aValue, const QStringList &aItems);
// "[" + the ticked items in list order joined by "," + "]".
QString encodeSet(const QStringList &aItems, const QVector<bool> &aTicked);

// "Параметр" + the smallest N from 1 that no argument of the function is named.
QString newArgName(const TzovOpcUserFunc &aUserFunc);

// The kind of condition a condition editor hands back on OK.
struct ConditionChoice {
    bool isCheckQuality = false;
    int qualityState = 0; // the tag of the chosen quality row
    QString sign;         // value condition only
    QString value;        // value condition only
    bool asTimeStamp = false;
};
// What the editor shows for a state (the remaining state: only asTimeStamp matters).
ConditionChoice conditionOf(const TzovOpcSetState &aState);
// Writes the choice into the state. The remaining state keeps its condition and value; a
// quality condition stored with "!=" keeps that sign.
void applyCondition(TzovOpcSetState &aState, const ConditionChoice &aChoice);

// Adds the remaining state to a rule without states; true when one was added.
bool ensureRemainingState(TzovOpcSetRule &aRule);
// A new state "=" with the last state's properties (values, not skip flags) and, as the rule
// has them, a fresh rotation and linear motion. The caller owns it.
TzovOpcSetState *newStateLike(const TzovOpcSetRule &aRule);
// Where a new state goes: the selected row, or before the remaining state without one (or
// when the selection is the remaining state itself).
int insertIndex(const TzovOpcSetRule &aRule, int aSelectedRow);
// Exchanges two states; false (nothing done) when either is the remaining state or out of
// range, or both are the same.
bool swapStates(TzovOpcSetRule &aRule, int aFrom, int aTo);

// Switches the rule's user function on or off and returns the text the name field shows:
// on, a new function (with "Параметр1" = the trimmed field text as its OPC item when that
// is not empty) and its caption; off, the value of the old function's first OPC item
// argument, or empty.
QString switchUserFunc(TzovOpcRule &aRule, bool aOn, const QString &aFieldText);

// Text of a number compared in the C locale; 0 when aText is no integer.
int toIntC(const QString &aText);

} // namespace zovRules
