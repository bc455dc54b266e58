#pragma once
// OPC names of bindings: "[alias]rest", the rest made of segments joined by the alias's
// separator. Names are continued along the component tree (form, frame, panel, element,
// rule); a rest that begins with the separator is absolute, one that begins with two full
// stops and a third character climbs one level out of its parent. A name of the form
// "(a, b, ...)" is an argument list whose trimmed arguments replace "%1", "%2", ... in the
// names below it.
//
// The routines are pure text functions. The only outside knowledge they need is which alias
// a name in square brackets means and that alias's separator; they ask the alias lookup
// registered with the services object (the project's alias list installs itself there).

#include "opcmodel_export.h"
#include <QChar>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the name routines need of the project's aliases.
class OPCMODEL_EXPORT TzovOpcAliasLookup {
public:
    struct Alias {
        quintptr key = 0; // identifies the alias; 0: no such alias
        QChar separator;  // separator of the levels of the alias's item paths
        bool found() const { return key != 0; }
    };

    virtual ~TzovOpcAliasLookup() = default;
    // The alias that an OPC name means by aName (the text between the square brackets):
    // names are compared without regard to letter case (OpcAliasNamesEqual), and the empty
    // name means the application's default alias. Two answers with the same key are the
    // same alias.
    virtual Alias findOpcAlias(const QString &aName) const = 0;
};

// The lookup the routines use, registered with the services object
// (services().set<const TzovOpcAliasLookup>(), not owned); none: no alias is ever found.
OPCMODEL_EXPORT const TzovOpcAliasLookup *opcAliasLookup();

// The alias-name rule: equal after the locale-aware upper case.
OPCMODEL_EXPORT bool OpcAliasNamesEqual(const QString &aName1, const QString &aName2);

// A fixed table of aliases, for callers that have names but no live alias list (tools,
// tests). Searched from the last entry to the first, so of two equal names the later wins.
class OPCMODEL_EXPORT TzovOpcAliasTable final : public TzovOpcAliasLookup {
public:
    explicit TzovOpcAliasTable(const QString &aDefaultAliasName = QString());
    void add(const QString &aName, QChar aSeparator);
    void setDefaultAliasName(const QString &aName) { m_defaultAliasName = aName; }
    Alias findOpcAlias(const QString &aName) const override;

private:
    QString m_defaultAliasName;
    QList<QPair<QString, QChar>> m_aliases;
};

// Splits off the alias prefix: "[" at the first position up to the first "]". Without such
// a prefix the alias name is empty and the rest is the whole name.
OPCMODEL_EXPORT void OpcNameStripping(const QString &aOpcName, QString &aAliasName, QString &aOpcNameWithoutAlias);

// The absolute form of a name: the separator alone for an empty rest, the name unchanged
// when its rest is already absolute, else the separator and the rest (without the alias
// prefix). Empty when the name's alias does not exist.
OPCMODEL_EXPORT QString OpcNameSetAbsolute(const QString &aOpcName);

// The child continued from the parent. aFinal marks the last step of a chain: a leading
// backslash of the result is then dropped, and an absolute child loses its leading
// separator. A result continued from a parent with an alias prefix keeps that prefix.
// When an alias of either name does not exist, or the child names another alias than the
// parent's, there is no name and the result is empty.
OPCMODEL_EXPORT QString OpcNameConcatenateOpcNames(const QString &aParentOpcName, const QString &aChildOpcName,
                                                   bool aFinal);
// The names continued from the first to the last, the last one with aFinal set; empty as
// soon as one step gives no name.
OPCMODEL_EXPORT QString OpcNameConcatenateOpcNames(const QStringList &aOpcNames);

// True when the trimmed text is "(...)" with something inside; aArguments then holds the
// text between the parentheses split at every comma, untrimmed (a trailing comma adds no
// empty argument). Otherwise false and aArguments is left alone.
OPCMODEL_EXPORT bool parseFormatArguments(const QString &aText, QStringList &aArguments);

// Replaces the first "%1" with argument 1 trimmed, then the first "%2", and so on.
// Placeholders without an argument stay; "%1" also matches the start of "%10".
OPCMODEL_EXPORT QString formatEndOpcName(const QString &aOpcName, const QStringList &aArguments);

// An object's relative name: its own name continued from the names of the objects that
// enclose it, nearest first. The first argument list met (the own name's first) is not
// joined; its parts fill the placeholders of the result and are added to aArguments.
OPCMODEL_EXPORT QString OpcNameContinueEnclosing(const QString &aOwnOpcName, const QStringList &aEnclosingOpcNames,
                                                 QStringList &aArguments);

// The name that, continued from aBaseOpcName, gives aFullOpcName (names without alias
// prefix). A name is not made relative to itself: the result is then the name unchanged.
OPCMODEL_EXPORT QString CalculateRelativeOpcName(const QString &aFullOpcName, const QString &aBaseOpcName,
                                                 QChar aSeparator);

// The text without enclosing braces: when the trimmed text is "{...}", what is inside,
// trimmed; any other text unchanged, blanks included.
OPCMODEL_EXPORT void UnbraceOpcName(const QString &aText, QString &aResult);
OPCMODEL_EXPORT QString UnbraceOpcName(const QString &aText);
