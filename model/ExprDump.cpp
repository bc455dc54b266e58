/*
 * Turns a formula tree into one line of S-expression text by a recursive walk. dumpNode writes
 * constants and leaves bare and every other node as a bracketed list: a head word followed by its
 * children. dumpExpression adds the root's configuration flag in front. A marked leaf is shown by
 * the signal number recovered from its id, and an unmarked one by its raw id.
 */
#include "ExprDump.h"

#include <QStringList>

namespace model {

namespace {

// Analog groups add on an "and" join and subtract otherwise, so the bit from joinedByAnd picks "+"
// or "-"; discrete groups print the logical word.
QString connectiveText(bool analog, bool bit)
{
    if (analog)
        return bit ? QStringLiteral("+") : QStringLiteral("-");
    return bit ? QStringLiteral("and") : QStringLiteral("or");
}

QString operatorText(quint16 code)
{
    switch (code) {
    case stCompare::Greater:
        return QStringLiteral(">");
    case stCompare::GreaterEqual:
        return QStringLiteral(">=");
    case stCompare::Less:
        return QStringLiteral("<");
    case stCompare::LessEqual:
        return QStringLiteral("<=");
    case stCompare::Equal:
        return QStringLiteral("=");
    case stCompare::NotEqual:
        return QStringLiteral("!=");
    case stCompare::Multiply:
        return QStringLiteral("*");
    case stCompare::Divide:
        return QStringLiteral("/");
    // A code matched by no case prints "?", for instance the 0 an stCompare keeps when its
    // operator text matched none.
    default:
        return QStringLiteral("?");
    }
}

QString dumpNode(const stVar &node)
{
    // Only the group and leaf forms print this prefix; compare, function and if nodes never show
    // negation.
    const QString neg = node.negated ? QStringLiteral("!") : QString();
    QStringList parts;
    switch (node.Kind()) {
    case KindConstant:
        // Printed with 15 significant digits and returned without brackets, so a constant of 1.5
        // prints '1.5'.
        return QLatin1Char('\'') + QString::number(static_cast<const stAnalog &>(node).stored.value, 'g', 15) +
               QLatin1Char('\'');
    case KindDiscreteLeaf:
        // The id maps back to the signal number: id 100551 gives (100551 - 100000) / 50 + 1 = 12,
        // printed "d#12".
        return neg + (node.marked ? QStringLiteral("d#%1").arg(signalNumberOfDiscreteId(node.id))
                                  : QStringLiteral("d%1").arg(node.id));
    case KindAnalogLeaf:
        // Id 101 gives 101 / 50 + 1 = 3, printed "a#3".
        return neg + (node.marked ? QStringLiteral("a#%1").arg(signalNumberOfAnalogId(node.id))
                                  : QStringLiteral("a%1").arg(node.id));
    case KindDiscreteGroup:
    case KindAnalogGroup: {
        const bool analog = node.Kind() == KindAnalogGroup;
        parts << neg + (analog ? QStringLiteral("a") : QStringLiteral("d"));
        // The first child has nothing before it, and a later child without a connective prints
        // "?"; an empty group prints "(d)" or "(a)".
        for (size_t i = 0; i < node.childCount(); ++i) {
            if (i > 0)
                parts << (node.hasConnectiveBefore(i) ? connectiveText(analog, node.joinedByAnd(i))
                                                      : QStringLiteral("?"));
            parts << dumpNode(*node.child(i));
        }
        break;
    }
    case KindCompare:
        parts << operatorText(static_cast<const stCompare &>(node).code);
        break;
    case KindFunction:
        // Only the name "sqrt" sets code 1 in stMath; any other name leaves 0 and prints "fn".
        parts << (static_cast<const stMath &>(node).code == 1 ? QStringLiteral("sqrt") : QStringLiteral("fn"));
        break;
    case KindIfThenElse:
        parts << QStringLiteral("if");
        break;
    default:
        parts << QStringLiteral("?");
        break;
    }
    // These kinds list their children after the head word. Groups already added theirs with
    // connectives, and leaves and constants returned early, so (> d5 '2') results for a comparison
    // of d5 with 2.
    if (node.Kind() == KindCompare || node.Kind() == KindFunction || node.Kind() == KindIfThenElse) {
        for (size_t i = 0; i < node.childCount(); ++i)
            parts << dumpNode(*node.child(i));
    }
    return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

QString dumpExpression(const stVar &node)
{
    // Only a node given RootData can have a configuration; for any other node GetConfig is null
    // and no prefix is added.
    const QString prefix = node.GetConfig() && node.GetConfig()->AnyUndef ? QStringLiteral("{AnyUndef}") : QString();
    return prefix + dumpNode(node);
}

} // namespace model
