/*
 * Implements the OPC name routines as text operations. splitName separates an optional "[alias]"
 * prefix, and findAlias asks the registered lookup for the alias's key and separator. concatenate,
 * appendRest and continueRest continue a child name from its parent segment by segment, treating a
 * leading ".." plus one character as a climb. CalculateRelativeOpcName works the other way:
 * climbingRelativeName cuts both names back to where they meet, and the answer is checked by
 * continuing it from the base. The only outside state is the lookup, fetched from the services
 * object on every call.
 */
#include "opccore/model/zovOpcNames.h"
#include "platform/classlib/Services.h"

#include <optional>

namespace {

// The class library's Trim: every character up to the blank counts as a blank.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Example: "\t a \n" gives "a"; text made only of blanks gives an empty string.
    while (begin < end && text.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

struct SplitName {
    QString alias;
    QString rest;
    // Tells "[]x" (a prefix with an empty alias name) apart from "x"; both have an empty alias.
    bool hasPrefix = false;
};

SplitName splitName(const QString &name)
{
    // Only a "[" in the first position starts a prefix, and the first "]" ends it: "[A]x\y" gives
    // alias "A" and rest "x\y". Without any "]", the whole name is the rest.
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close > 0)
            return {name.mid(1, close - 1), name.mid(close + 1), true};
    }
    return {QString(), name, false};
}

TzovOpcAliasLookup::Alias findAlias(const QString &name)
{
    // With no lookup registered, every search returns key 0. Every concatenation of two non-empty
    // names then fails, and so does every OpcNameSetAbsolute.
    const TzovOpcAliasLookup *lookup = opcAliasLookup();
    return lookup ? lookup->findOpcAlias(name) : TzovOpcAliasLookup::Alias();
}

bool climbs(const QString &rest)
{
    // Example: "..\c" climbs, but ".." alone (size 2) does not and is appended as an ordinary
    // segment.
    return rest.size() > 2 && rest.startsWith(QLatin1String(".."));
}

// Consumes the child's rest segment by segment onto the parent's rest.
QString appendRest(QString parent, QString child, QChar sep)
{
    while (!child.isEmpty()) {
        // A climb drops the parent's last segment (all of it when the parent has no separator) and
        // removes three characters of the child. With separator "\", parent "a\b" and child "..\c"
        // become "a" and "c", and the result is "a\c".
        if (climbs(child)) {
            const qsizetype last = parent.lastIndexOf(sep);
            parent.truncate(last < 0 ? 0 : last);
            child.remove(0, 3);
        } else {
            if (!parent.isEmpty())
                parent += sep;
            qsizetype n = 0;
            while (n < child.size() && child.at(n) != sep)
                ++n;
            parent += child.left(n);
            // The separator after the segment is consumed too; at the end of the child only the
            // segment is removed, which ends the loop.
            child.remove(0, n < child.size() ? n + 1 : n);
        }
    }
    return parent;
}

void dropLeadingBackslash(QString &name)
{
    if (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
}

std::optional<QString> concatenate(const QString &parent, const QString &child, bool final)
{
    // With either name empty, the other is taken as it stands without asking for any alias, so
    // even an unknown alias passes through here.
    if (parent.isEmpty() || child.isEmpty()) {
        QString result = parent.isEmpty() ? child : parent;
        if (final)
            dropLeadingBackslash(result);
        return result;
    }
    const SplitName p = splitName(parent);
    const SplitName c = splitName(child);
    const TzovOpcAliasLookup::Alias parentAlias = findAlias(p.alias);
    const TzovOpcAliasLookup::Alias childAlias = findAlias(c.alias);
    // An empty alias name asks for the default alias, which must exist even for a name without a
    // prefix. Only a child with its own prefix must match the parent's alias key; a child without
    // a prefix follows the parent's alias.
    if (!parentAlias.found() || !childAlias.found() || (c.hasPrefix && childAlias.key != parentAlias.key))
        return std::nullopt;

    // The parent's alias prefix stays on every result: without it the name would fall to
    // the default alias and address another server's item.
    const QString prefix = p.hasPrefix ? QLatin1Char('[') + p.alias + QLatin1Char(']') : QString();
    const QChar sep = parentAlias.separator;
    // A child that is only a prefix, such as "[A]", gives back the parent's name.
    if (c.rest.isEmpty())
        return prefix + p.rest;
    // An absolute child replaces the parent's rest; in a final step its leading separator is cut,
    // so child "\x" gives "x" after the prefix.
    if (c.rest.startsWith(sep))
        return prefix + (final ? c.rest.mid(1) : c.rest);
    // A parent that is only a prefix takes the child's rest as it is, so a leading climb stays
    // unresolved.
    if (p.rest.isEmpty())
        return prefix + c.rest;
    // Only this path resolves climbs; when the step is final, the backslash is dropped from the
    // joined rest before the prefix is put back.
    QString result = appendRest(p.rest, c.rest, sep);
    if (final)
        dropLeadingBackslash(result);
    return prefix + result;
}

// Cuts both names back level by level until they meet, counting the levels the base
// climbs; the part of the full name below the meeting point follows the climbs.
QString climbingRelativeName(const QString &full, const QString &base, QChar sep)
{
    // Shortcut when the base is a whole-segment prefix of the full name: "a\b\c" from base "a\b"
    // gives "c".
    if (!base.isEmpty() && base.size() < full.size() && full.startsWith(base) && full.at(base.size()) == sep)
        return full.mid(base.size() + 1);

    QString f = full;
    QString b = base;
    int climbsCount = 0;
    bool nothingShared = false;
    // Each round cuts the last segment from each name that still has a separator, counting a climb
    // only for the base. When neither has a separator left, the names share nothing, and one more
    // climb covers the base's last segment.
    while (f != b && !f.isEmpty() && !b.isEmpty()) {
        const qsizetype lastF = f.lastIndexOf(sep);
        const qsizetype lastB = b.lastIndexOf(sep);
        if (lastF < 0 && lastB < 0) {
            ++climbsCount;
            nothingShared = true;
            break;
        }
        if (lastF >= 0)
            f.truncate(lastF);
        if (lastB >= 0) {
            b.truncate(lastB);
            ++climbsCount;
        }
    }

    QString remainder;
    // With nothing shared, the whole full name follows the climbs. An empty meeting point gives an
    // empty remainder, and an uncut full name is taken whole. Otherwise the remainder is what
    // follows the meeting point and its separator.
    if (nothingShared)
        remainder = full;
    else if (f.isEmpty() || f == full)
        remainder = f;
    else
        remainder = full.mid(f.size() + 1);

    if (climbsCount == 0)
        return remainder;
    // Example: full "a\x" and base "a\b\c" meet at "a" after two base cuts, giving "..\..\x".
    QStringList ups;
    for (int i = 0; i < climbsCount; ++i)
        ups << QStringLiteral("..");
    return ups.join(sep) + sep + remainder;
}

// Continuing a rest from a parent rest without aliases and without the final flag.
QString continueRest(const QString &parent, const QString &child, QChar sep)
{
    // Follows concatenate's non-final cases without alias handling, so an absolute child keeps its
    // leading separator.
    if (parent.isEmpty())
        return child;
    if (child.isEmpty())
        return parent;
    if (child.startsWith(sep))
        return child;
    return appendRest(parent, child, sep);
}

} // namespace

const TzovOpcAliasLookup *opcAliasLookup()
{
    // Asked of the services object on every call, so the routines follow whichever lookup is
    // registered at that moment.
    return classlib::services().get<const TzovOpcAliasLookup>();
}

bool OpcAliasNamesEqual(const QString &aName1, const QString &aName2)
{
    // Compares upper-case copies, so "opc1" equals "OPC1".
    return aName1.toUpper() == aName2.toUpper();
}

TzovOpcAliasTable::TzovOpcAliasTable(const QString &aDefaultAliasName) : m_defaultAliasName(aDefaultAliasName) {}

void TzovOpcAliasTable::add(const QString &aName, QChar aSeparator)
{
    m_aliases.append({aName, aSeparator});
}

TzovOpcAliasLookup::Alias TzovOpcAliasTable::findOpcAlias(const QString &aName) const
{
    const QString &name = aName.isEmpty() ? m_defaultAliasName : aName;
    // Keys are index plus one, so the first entry gets 1 and 0 stays free for "not found"; an
    // empty name searches for the default alias name instead.
    for (qsizetype i = m_aliases.size() - 1; i >= 0; --i) {
        if (OpcAliasNamesEqual(m_aliases.at(i).first, name))
            return {quintptr(i + 1), m_aliases.at(i).second};
    }
    return {};
}

void OpcNameStripping(const QString &aOpcName, QString &aAliasName, QString &aOpcNameWithoutAlias)
{
    // A plain split with no alias lookup, so names with unknown aliases are split too.
    SplitName split = splitName(aOpcName);
    aAliasName = split.alias;
    aOpcNameWithoutAlias = split.rest;
}

QString OpcNameSetAbsolute(const QString &aOpcName)
{
    const SplitName split = splitName(aOpcName);
    const TzovOpcAliasLookup::Alias alias = findAlias(split.alias);
    if (!alias.found())
        return QString();
    // An already absolute rest returns the name as given, prefix and all; an empty rest skips this
    // test and becomes the separator alone.
    if (!split.rest.isEmpty() && split.rest.startsWith(alias.separator))
        return aOpcName;
    // The alias stays with the name: without it the name would bind to the default alias.
    const QString prefix = split.alias.isEmpty() ? QString() : QLatin1Char('[') + split.alias + QLatin1Char(']');
    // Example with separator "\": "[A]x" gives "[A]\x", and "x" under the default alias gives
    // "\x".
    return prefix + alias.separator + split.rest;
}

QString OpcNameConcatenateOpcNames(const QString &aParentOpcName, const QString &aChildOpcName, bool aFinal)
{
    // A failed join and a result that is empty because both names are empty both come back as an
    // empty string.
    return concatenate(aParentOpcName, aChildOpcName, aFinal).value_or(QString());
}

QString OpcNameConcatenateOpcNames(const QStringList &aOpcNames)
{
    QString result;
    for (qsizetype i = 0; i < aOpcNames.size(); ++i) {
        // Each step continues the joined result so far; the first step starts from an empty result
        // and so needs no alias. Only the last step is final, so the leading separator or
        // backslash is stripped once, at the end.
        const std::optional<QString> next = concatenate(result, aOpcNames.at(i), i == aOpcNames.size() - 1);
        if (!next)
            return QString();
        result = *next;
    }
    return result;
}

bool parseFormatArguments(const QString &aText, QStringList &aArguments)
{
    const QString text = trimBlanks(aText);
    // The length test excludes "()" and a lone "(": " (x, y) " gives "x" and " y".
    if (text.size() <= 2 || !text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return false;
    QStringList arguments = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    // Only one trailing empty piece is removed, and only when others remain, so "(a,,)" still
    // keeps one empty argument.
    if (arguments.size() > 1 && arguments.last().isEmpty())
        arguments.removeLast();
    aArguments = arguments;
    return true;
}

QString OpcNameContinueEnclosing(const QString &aOwnOpcName, const QStringList &aEnclosingOpcNames,
                                 QStringList &aArguments)
{
    // The arguments come from the own name when it is a list, otherwise from the first enclosing
    // name that is one; later lists are joined as ordinary names.
    bool haveArguments = parseFormatArguments(aOwnOpcName, aArguments);
    // An own name that is a list adds no text of its own, so the result starts empty.
    QString result = haveArguments ? QString() : aOwnOpcName;
    for (const QString &name : aEnclosingOpcNames) {
        if (!haveArguments && parseFormatArguments(name, aArguments)) {
            haveArguments = true;
            continue;
        }
        // The result so far is continued from each enclosing name in turn, so later names in the
        // list end up outermost. A failed step empties the result, and the next enclosing name
        // then stands alone.
        result = OpcNameConcatenateOpcNames(name, result, false);
    }
    // The placeholders are filled only after the whole chain is joined, so a "%1" from any level
    // can take an argument.
    return formatEndOpcName(result, aArguments);
}

QString formatEndOpcName(const QString &aOpcName, const QStringList &aArguments)
{
    QString result = aOpcName;
    for (qsizetype i = 0; i < aArguments.size(); ++i) {
        // Each argument fills only the first occurrence of its placeholder: arguments "x" and "y"
        // turn "a%1b%2%1" into "axby%1".
        const QString placeholder = QLatin1Char('%') + QString::number(i + 1);
        const qsizetype at = result.indexOf(placeholder);
        if (at >= 0)
            result.replace(at, placeholder.size(), trimBlanks(aArguments.at(i)));
    }
    return result;
}

QString CalculateRelativeOpcName(const QString &aFullOpcName, const QString &aBaseOpcName, QChar aSeparator)
{
    const QString relative = climbingRelativeName(aFullOpcName, aBaseOpcName, aSeparator);
    // Equal names come back unchanged, because the loop never cuts and the full name is the
    // remainder. Otherwise the level-by-level answer is kept only if continuing it from the base
    // gives back the full name.
    if (aFullOpcName == aBaseOpcName || continueRest(aBaseOpcName, relative, aSeparator) == aFullOpcName)
        return relative;

    // The level-by-level rule misses when the full name is an ancestor of the base or when
    // leading separators put the two out of step; the designer would then store a name that
    // leads to another item. An absolute name leads to itself from anywhere; otherwise climb
    // out of the base completely and descend again.
    if (aFullOpcName.startsWith(aSeparator))
        return aFullOpcName;
    // Climbs once per segment of the base, then descends the whole full name: full "a" from base
    // "a\b" fails the check above and becomes "..\..\a".
    QStringList ups;
    QString base = aBaseOpcName;
    while (!base.isEmpty()) {
        ups << QStringLiteral("..");
        const qsizetype last = base.lastIndexOf(aSeparator);
        base.truncate(last < 0 ? 0 : last);
    }
    return ups.join(aSeparator) + aSeparator + aFullOpcName;
}

void UnbraceOpcName(const QString &aText, QString &aResult)
{
    // Example: " { a\b } " gives "a\b", and "{}" gives an empty string.
    aResult = aText;
    const QString trimmed = trimBlanks(aText);
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}')))
        aResult = trimBlanks(trimmed.mid(1, trimmed.size() - 2));
}

QString UnbraceOpcName(const QString &aText)
{
    QString result;
    UnbraceOpcName(aText, result);
    return result;
}
