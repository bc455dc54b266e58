#pragma once
// The user functions that project windows publish (TFormSvg::confirm_write, confirm_write_2,
// showPosters, set_bits and the notify handler cmd_showRepair), with the rights check they
// share. The methods themselves are declared in ProjectWindow.h; the logic that needs no
// window lives here as free functions.
//
// Writes go to the default alias that the OPC core installs with setDefaultAliasPort
// (ShellHelpers.h); without one nothing is written.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TzovOpcListParUserFunc;

// The result of set_bits over its parameters: one bit per parameter position (positions
// from 32 on have no bit), and the merged quality. Item values that do not read as an
// integer count as no value: their value tests give 0, and their names go to notNumbers.
struct SetBitsResult {
    qint32 mask = 0;
    quint16 quality = 0;
    QStringList notNumbers;
};
SetBitsResult computeSetBits(const TzovOpcListParUserFunc &parameters);

// One condition of a set_bits parameter name, evaluated for an item's value and quality:
// the name's last operator ("=", ">", "<", "!" or two of them) and its operand, a number or
// "u" for the quality. A name without an operator, or ending with one, tests good and not 0.
// hasValue false: the value is missing, so only quality tests can hold.
bool evaluateBitCondition(const QString &name, qint32 value, bool hasValue, quint16 quality);

// True when a user is logged on (after offering the logon dialog) whose category is one of
// the given ones (-1: none); otherwise false after a message box that says why.
bool CheckUserRights(int c1, int c2, int c3, int c4, int c5, int c6);
