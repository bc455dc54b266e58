/*
 * Widget-free helpers behind the set-rule editor: captions for state conditions, quality flags as
 * text and as ticks, set-value encoding, argument naming, creating, placing and swapping states,
 * and turning a rule's user function on or off. The remaining state is the one whose Conditions
 * equals RemainingState. ensureRemainingState creates it in an empty list, insertIndex places new
 * states before the last one, and swapStates never moves the last one. Numbers read from state
 * values are parsed in the C locale, so unreadable text counts as 0.
 */
#include "designer/zovRulesLogic.h"

#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <QLocale>

namespace zovRules {

bool IsRemainingState(const TzovOpcSetState *aState)
{
    return aState && aState->Conditions() == RemainingState;
}

// The text is trimmed and parsed in the C locale, so "12" gives 12 whatever the user's locale is;
// any text that is not an integer gives 0.
int toIntC(const QString &aText)
{
    bool ok = false;
    const int value = QLocale::c().toInt(aText.trimmed(), &ok);
    return ok ? value : 0;
}

// The remaining state reads "Остальные [Value]" or "[TimeStamp]". A quality state gives "не " for
// "!=" plus the caption of the zovOpcStatesQuality row whose TypeState equals the value's low
// byte, or only that prefix when no row matches. Any other state gives subject, sign and value,
// such as "Value > 10".
QString GetConditionStr(const TzovOpcSetState &aState)
{
    const QString subject = aState.ValueAsDateTimeStamp() ? QStringLiteral("TimeStamp") : QStringLiteral("Value");
    if (IsRemainingState(&aState))
        return QStringLiteral("Остальные [%1]").arg(subject);
    if (aState.IsCheckQuality()) {
        QString text = aState.Conditions() == QLatin1String("!=") ? QStringLiteral("не ") : QString();
        const int state = toIntC(aState.Value()) & 0xFF;
        for (const TzovOpcStateQuality &row : zovOpcStatesQuality)
            if (int(row.TypeState) == state)
                return text + row.Caption.toString();
        return text;
    }
    return QStringLiteral("%1 %2 %3").arg(subject, aState.Conditions(), aState.Value());
}

// Each added flag ends in a comma, and chop removes the last one. The quality is printed as four
// upper-case hex digits, so 255 prints as 0x00FF.
QString getQualityDescription(quint16 aQuality)
{
    QString text = QualityIsBad(aQuality) ? QStringLiteral("BAD,") : QStringLiteral("GOOD,");
    if (QualityGetAlarmed(aQuality))
        text += QStringLiteral(" ALARM,");
    if (QualityGetLimitLow(aQuality))
        text += QStringLiteral(" LOW,");
    if (QualityGetLimitHigh(aQuality))
        text += QStringLiteral(" HIGH,");
    if (QualityGetUser(aQuality))
        text += QStringLiteral(" USER,");
    text.chop(1);
    return QStringLiteral("0x%1 [ %2 ]")
        .arg(QString::number(aQuality, 16).toUpper().rightJustified(4, QLatin1Char('0')), text);
}

// The tick order is the same as qualityTickCaptions: bad, alarm, low, high, user.
QualityTicks qualityToTicks(quint16 aQuality)
{
    return {QualityIsBad(aQuality), QualityGetAlarmed(aQuality), QualityGetLimitLow(aQuality),
            QualityGetLimitHigh(aQuality), QualityGetUser(aQuality)};
}

// Starts from Good and sets bad only when the first tick is on; the other four flags are set
// straight from their ticks, so this reverses qualityToTicks.
quint16 ticksToQuality(const QualityTicks &aTicks)
{
    quint16 quality = zovOpcQualityBits::Good;
    if (aTicks[0])
        QualitySetBad(quality);
    QualitySetAlarmed(quality, aTicks[1]);
    QualitySetLimitLow(quality, aTicks[2]);
    QualitySetLimitHigh(quality, aTicks[3]);
    QualitySetUser(quality, aTicks[4]);
    return quality;
}

QString qualityBadCaption(quint16 aQuality)
{
    return QualityIsBad(aQuality) ? QStringLiteral("Неопределённость [BAD]")
                                  : QStringLiteral("Неопределённость [GOOD]");
}

QStringList qualityTickCaptions()
{
    return {QStringLiteral("Неопределённость [BAD]"), QStringLiteral("Внимание [ALARM]"),
            QStringLiteral("Нижний предел [LOW]"), QStringLiteral("Верхний предел [HIGH]"),
            QStringLiteral("Пользовательский [USER]")};
}

// CRLF becomes LF and one trailing empty line is dropped, so "a\r\nb\r\n" gives a and b, and an
// empty string gives an empty list.
QStringList possibleValueLines(const QString &aPossibleValues)
{
    QString text = aPossibleValues;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One bracket is stripped at each end, then the text is split on commas (empty parts skipped) and
// trimmed. The result has one flag per item, in item order: "[b, c]" against a, b, c gives false,
// true, true. Elements that are not items are ignored.
QVector<bool> decodeSet(const QString &aValue, const QStringList &aItems)
{
    QString inner = aValue.trimmed();
    if (inner.startsWith(QLatin1Char('[')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char(']')))
        inner.chop(1);
    QStringList elements;
    for (const QString &element : inner.split(QLatin1Char(','), Qt::SkipEmptyParts))
        elements << element.trimmed();
    QVector<bool> ticked(aItems.size(), false);
    for (int i = 0; i < aItems.size(); ++i)
        ticked[i] = elements.contains(aItems[i]);
    return ticked;
}

// Walks only as far as the shorter list and joins without spaces, giving "[b,c]".
QString encodeSet(const QStringList &aItems, const QVector<bool> &aTicked)
{
    QStringList chosen;
    for (int i = 0; i < aItems.size() && i < aTicked.size(); ++i)
        if (aTicked[i])
            chosen << aItems[i];
    return QLatin1Char('[') + chosen.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Returns the first "Параметр<n>", counting n up from 1, that no argument of the function already
// uses.
QString newArgName(const TzovOpcUserFunc &aUserFunc)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Параметр%1").arg(n);
        if (!aUserFunc.GetArgOverName(name))
            return name;
    }
}

// For the remaining state only asTimeStamp is filled. A quality state always reports the sign "=",
// even when it is stored as "!=".
ConditionChoice conditionOf(const TzovOpcSetState &aState)
{
    ConditionChoice choice;
    choice.asTimeStamp = aState.ValueAsDateTimeStamp();
    if (IsRemainingState(&aState))
        return choice;
    choice.isCheckQuality = aState.IsCheckQuality();
    if (choice.isCheckQuality) {
        choice.qualityState = toIntC(aState.Value());
        choice.sign = QStringLiteral("=");
    } else {
        choice.sign = aState.Conditions();
        choice.value = aState.Value();
    }
    return choice;
}

// The remaining state keeps its condition and only its timestamp flag changes. The quality branch
// leaves the timestamp flag as it was.
void applyCondition(TzovOpcSetState &aState, const ConditionChoice &aChoice)
{
    if (IsRemainingState(&aState)) {
        aState.setValueAsDateTimeStamp(aChoice.asTimeStamp);
        return;
    }
    if (aChoice.isCheckQuality) {
        // "не <quality>" is a stored condition of its own; the editor offers no sign for it.
        const bool keepNot = aState.IsCheckQuality() && aState.Conditions() == QLatin1String("!=");
        aState.setIsCheckQuality(true);
        aState.setConditions(keepNot ? QStringLiteral("!=") : QStringLiteral("="));
        aState.setValue(QString::number(aChoice.qualityState));
        return;
    }
    aState.setIsCheckQuality(false);
    aState.setConditions(aChoice.sign);
    aState.setValue(aChoice.value);
    aState.setValueAsDateTimeStamp(aChoice.asTimeStamp);
}

// Adds the remaining state only when the list is empty, and returns true when it did.
bool ensureRemainingState(TzovOpcSetRule &aRule)
{
    TzovOpcListSetStates *states = aRule.ListSetStates();
    if (states->Count() > 0)
        return false;
    states->Add(new TzovOpcSetState(false, QString(), RemainingState, 0));
    return true;
}

// The new state copies each property of the last state (type, name, value, possible values), so
// every row has the same property columns.
TzovOpcSetState *newStateLike(const TzovOpcSetRule &aRule)
{
    auto *state = new TzovOpcSetState(false, QString(), QStringLiteral("="), 0);
    const TzovOpcListSetStates *states = aRule.ListSetStates();
    if (states->Count() > 0) {
        for (const TzovOpcSetProperty *p : *states->Last()->ListSetProperties())
            state->ListSetProperties()->Add(new TzovOpcSetProperty(p->NameType(), p->TypeKind(), p->Name(), p->Value(),
                                                                   p->PossibleValues(), false));
    }
    if (aRule.IsRotation())
        state->setRotation(new TzovOpcRotation);
    if (aRule.IsLinearMotion())
        state->setLinearMotion(new TzovOpcLinearMotion);
    return state;
}

// For example, with 3 states, a selected row of 2 or -1 gives 2 and a selected row of 0 gives 0.
// An empty list gives 0.
int insertIndex(const TzovOpcSetRule &aRule, int aSelectedRow)
{
    const int count = aRule.ListSetStates()->Count();
    const int beforeLast = qMax(0, count - 1);
    if (aSelectedRow < 0 || aSelectedRow >= beforeLast)
        return beforeLast;
    return aSelectedRow;
}

// Both rows must be below the last index. So the remaining state stays last, and with 3 states
// only rows 0 and 1 can swap.
bool swapStates(TzovOpcSetRule &aRule, int aFrom, int aTo)
{
    TzovOpcListSetStates *states = aRule.ListSetStates();
    const int last = states->Count() - 1;
    if (aFrom == aTo || aFrom < 0 || aTo < 0 || aFrom >= last || aTo >= last)
        return false;
    states->Exchange(aFrom, aTo);
    return true;
}

// Drops any existing user function but remembers the value of its first tsOpcTag argument. Turning
// the function off returns that value for the field. Turning it on adds a "Параметр1" tag argument
// when the field text is non-empty, and returns the new function's caption.
QString switchUserFunc(TzovOpcRule &aRule, bool aOn, const QString &aFieldText)
{
    QString remembered;
    if (TzovOpcUserFunc *old = aRule.UserFunc()) {
        for (const TzovOpcArgUserFunc *arg : *old)
            if (arg->TypeSource() == tsOpcTag) {
                remembered = arg->Value();
                break;
            }
        aRule.setUserFunc(nullptr);
    }
    if (!aOn)
        return remembered;
    auto *func = new TzovOpcUserFunc;
    const QString item = aFieldText.trimmed();
    if (!item.isEmpty())
        func->Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр1"), item, tsOpcTag, false));
    aRule.setUserFunc(func);
    return func->GetCaption();
}

} // namespace zovRules
