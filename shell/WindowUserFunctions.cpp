/*
 * Evaluates bit conditions written into parameter names and implements the user functions of
 * TFormSvg for SVG bindings: confirmed writes, poster mode, a bit mask built from OPC parameters
 * and a repair command. computeSetBits walks the parameter list, folds the quality flags of
 * non-string tags into one quality, and sets bit i when parameter i's name condition holds.
 * set_bits then hands the mask and that quality back through its out parameters. Writes go through
 * the default alias of the registered DefaultAliasPort and are dropped when there is none, and
 * CheckUserRights gates confirm_write by the logged-on user's category.
 */
#include "WindowUserFunctions.h"

#include "ControlForm.h"
#include "ControlPanel.h"
#include "ProjectWindow.h"
#include "ShellHelpers.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcServer.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

using namespace classlib;

namespace {

// Characters that can form a condition suffix in a parameter name; the last one in the name marks
// where the condition is.
const QString kOperators = QStringLiteral("><=!");

// Flags are ORed for two-character operators: ">=" gives 3, "<=" 5, "!=" 9, and "==" stays 1; "<>"
// gives 6, which matches no case and so is false.
int operatorFlag(QChar c)
{
    switch (c.unicode()) {
    case '=':
        return 1;
    case '>':
        return 2;
    case '<':
        return 4;
    case '!':
        return 8;
    default:
        return 0;
    }
}

// The leading signed decimal digits of the operand; 0 when there are none.
qint64 leadingInteger(const QString &text)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 n = 0;
    // Only ASCII digits count, since isDigit also accepts digits of other scripts; parsing stops
    // at the first other character, so "12abc" gives 12.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        if (n > (qint64(1) << 40))
            break; // far beyond any 32-bit value: the comparison result is already fixed
    }
    // A sign with no digits after it gives 0.
    return negative ? -n : n;
}

const QString &parText(const TzovOpcParUserFunc *p)
{
    return p->ConstOrOpcName();
}

// Writes one value through the default alias; the result code does not matter to callers.
void writeDefaultAlias(const QString &name, const Variant &value, bool qualitySpecified, quint16 quality)
{
    DefaultAliasPort *port = defaultAliasPort();
    TzovOpcServer *alias = port ? port->defaultAlias() : nullptr;
    // No port, no alias or an empty name: nothing is written.
    if (!alias || name.isEmpty())
        return;
    alias->WriteToTag(name, value, qualitySpecified, quality);
}

} // namespace

bool evaluateBitCondition(const QString &name, qint32 value, bool hasValue, quint16 q)
{
    // The result without a condition: set for a present, non-zero value of good quality.
    const bool plain = QualityIsGood(q) && hasValue && value != 0;
    int p = -1;
    // Scanning from the end makes the last operator character decide; example "Pump>=5": p is at
    // '=', and the '>' before it adds 2, giving flags 3.
    for (int i = int(name.size()) - 1; i >= 0; --i)
        if (kOperators.contains(name[i])) {
            p = i;
            break;
        }
    // A name ending in an operator, such as "Pump>", has no operand and uses the plain rule.
    if (p < 0 || p == name.size() - 1)
        return plain;
    int flags = operatorFlag(name[p]);
    if (p > 0 && kOperators.contains(name[p - 1]))
        flags |= operatorFlag(name[p - 1]);
    const QString operand = name.mid(p + 1).trimmed();
    // An operand starting with u or U tests quality instead of value: "=u" holds when the quality
    // is bad, "!=u" when it is good, and any other operator gives false.
    if (!operand.isEmpty() && (operand[0] == QLatin1Char('u') || operand[0] == QLatin1Char('U'))) {
        if (flags == 1)
            return QualityIsBad(q);
        if (flags == 9)
            return QualityIsGood(q);
        return false;
    }
    // Numeric conditions need a converted value; a non-number never matches.
    if (!hasValue)
        return false;
    const qint64 n = leadingInteger(operand);
    const qint64 v = value;
    // Example: name "Level<=10" with value 10 gives flags 5 and n 10, so the result is true.
    switch (flags) {
    case 1:
        return v == n;
    case 2:
        return v > n;
    case 3:
        return v >= n;
    case 4:
        return v < n;
    case 5:
        return v <= n;
    case 9:
        return v != n;
    default:
        return false;
    }
}

SetBitsResult computeSetBits(const TzovOpcListParUserFunc &pars)
{
    SetBitsResult r;
    // Starts good; each numeric OPC tag can only add the alarm, user or limit flags or make the
    // result bad.
    QualitySetGood(r.quality);
    for (int i = 0; i < pars.Count(); ++i) {
        const TzovOpcParUserFunc *par = pars.Get(i);
        // A skipped parameter still uses up its index i, so bit i always matches list position i.
        if (!par || par->TypeSource() != tsOpcTag)
            continue;
        Variant converted;
        const bool hasValue = changeType(par->Value(), VT_I4, converted);
        if (!hasValue)
            r.notNumbers << par->ConstOrOpcName();
        const qint32 v = hasValue ? qint32(converted.toInt64()) : 0;
        const quint16 q = par->Quality();
        // Parameters read as strings set bits but leave the folded quality alone.
        if (!par->IsAsString()) {
            if (QualityGetAlarmed(q))
                QualitySetAlarmed(r.quality, true);
            if (QualityGetUser(q))
                QualitySetUser(r.quality, true);
            if (QualityIsBad(q))
                QualitySetBad(r.quality);
            if (QualityGetLimitLow(q))
                QualitySetLimitLow(r.quality, true);
            if (QualityGetLimitHigh(q))
                QualitySetLimitHigh(r.quality, true);
        }
        // Only the first 32 parameters can set a bit; shifting a quint32 keeps bit 31 defined.
        // Example: the third parameter matching adds 4 to the mask.
        if (i < 32 && evaluateBitCondition(par->Name(), v, hasValue, q))
            r.mask |= qint32(quint32(1) << i);
    }
    return r;
}

bool CheckUserRights(int c1, int c2, int c3, int c4, int c5, int c6)
{
    if (!EnsureUserLoggedOn()) {
        ui().showMessage(MessageKind::Warning, QStringLiteral("Пользователь не зарегистрирован"),
                         QStringLiteral("Действие не может быть выполнено без регистрации пользователя."));
        return false;
    }
    // Any argument of -1 is an unused slot; rights are granted when any other argument equals the
    // user's category.
    const int category = workstationUsers()->CtgID();
    for (int c : {c1, c2, c3, c4, c5, c6})
        if (c != -1 && c == category)
            return true;
    ui().showMessage(MessageKind::Information, QStringLiteral("Недостаточно прав"),
                     QStringLiteral("У Вас недостаточно прав для выполнения данного действия."));
    return false;
}

// ---------------------------------------------------------------------------------------
// The published methods of TFormSvg

void TFormSvg::confirm_write(const QString &, TzovOpcListParUserFunc *pars, int, bool, bool,
                             classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &, bool &aWriting)
{
    // Cleared first, so every early return leaves the write cancelled.
    aWriting = false;
    const QString errorCaption = QStringLiteral("Ошибка");
    if (!pars || pars->Count() != 3) {
        ui().showMessage(MessageKind::Error, errorCaption,
                         QStringLiteral("Поль.функция \"confirm_write\" должна принимать 3 значения."));
        return;
    }
    // All three must be constants: the box's title, its text and the text of the value to write.
    for (int i = 0; i < 3; ++i)
        if (pars->Get(i)->TypeSource() != tsConst) {
            ui().showMessage(MessageKind::Error, errorCaption,
                             QString::number(i + 1) +
                                 QStringLiteral("-ый параметр поль.функция \"confirm_write\" должен быть константой."));
            return;
        }
    // Only categories 1 and 2 pass.
    if (!CheckUserRights(1, 2, -1, -1, -1, -1))
        return;
    // The box has no icon; the recorder and the widget service show it as plain information.
    // A command to a device is given only by choosing "Да": a stray Enter answers "Нет".
    const Answer answer =
        ui().message(MessageKind::Plain, parText(pars->Get(0)), parText(pars->Get(1)), Buttons::YesNoDefaultNo);
    if (answer != Answer::Yes)
        return;
    // The third constant's text becomes the value the binding writes, with no quality given.
    aWriteValue = Variant::fromString(parText(pars->Get(2)));
    aWriting = true;
    aQualitySpecified = false;
}

void TFormSvg::confirm_write_2(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *pars, int, bool, bool,
                               classlib::Variant &, bool &, quint16 &, bool &)
{
    if (!pars || pars->Count() < 2) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Поль.функция \"confirm_write_2\" должна принимать хотя бы 2 аргумента."));
        return;
    }
    const Answer answer =
        ui().message(MessageKind::Question, parText(pars->Get(0)), parText(pars->Get(1)), Buttons::YesNoDefaultNo);
    if (answer != Answer::Yes)
        return;
    // After the title and text come pairs: the value at i and the relative item name at i+1; an
    // odd last parameter is ignored. Example: six parameters write pairs (2,3) and (4,5).
    for (int i = 2; i + 1 < pars->Count(); i += 2) {
        // The item name is resolved against the binding's full relative name.
        const QString target = OpcNameConcatenateOpcNames(aFullRelativeOpcName, parText(pars->Get(i + 1)), true);
        writeDefaultAlias(target, Variant::fromString(parText(pars->Get(i))), true, 192);
    }
}

void TFormSvg::showPosters(const QString &, TzovOpcListParUserFunc *, int, bool, bool, classlib::Variant &, bool &,
                           quint16 &, bool &)
{
    // Acts on the control form's current window, which need not be this one; no form or no window
    // means nothing happens.
    TFormControl *form = FormControl2;
    TFormSvg *current = form ? form->CurrentWindow.data() : nullptr;
    if (!current)
        return;
    for (TzovSvgPanel *panel : current->findChildren<TzovSvgPanel *>())
        panel->ActivatePostersMode(true);
}

void TFormSvg::set_bits(const QString &, TzovOpcListParUserFunc *pars, int, bool, bool, classlib::Variant &aValue,
                        quint16 &aQuality, bool &aSetProperties)
{
    // A static empty list, so a null pars gives mask 0 and good quality.
    static const TzovOpcListParUserFunc none;
    const SetBitsResult r = computeSetBits(pars ? *pars : none);
    // A value that is no number must not stop the whole rule; the binding is at fault.
    for (const QString &name : r.notNumbers)
        classlib::logMessage(
            classlib::Severity::Warning, QStringLiteral("binding"),
            QStringLiteral("set_bits: the value of \"%1\" in window %2 is not an integer").arg(name, objectName()));
    // The mask and the folded quality are handed back on every call, even with no parameters.
    aValue = Variant::fromInt(r.mask);
    aQuality = r.quality;
    aSetProperties = true;
}

void TFormSvg::cmd_showRepair(QObject *sender)
{
    const ComponentBase *c = componentOf(sender);
    // The tag comes from the sender's component when it has one, else from its "Tag" property; no
    // sender gives 0.
    const int tag = c ? c->tag() : (sender ? sender->property("Tag").toInt() : 0);
    const QString name = OpcNameConcatenateOpcNames(QString(), QStringLiteral("Команда"), true);
    // A non-zero tag writes 7 and a zero tag writes 3 to the item "Команда" resolved from an empty
    // base name, with no quality given.
    writeDefaultAlias(name, Variant::fromInt(tag != 0 ? 7 : 3), false, 0);
}
