/*
 * Answers the lookups over the constant tables of events, extra properties and speeds. Each public
 * function passes a predicate on one column to firstRow, which scans the table from its first row.
 * It returns the address of the first match inside the table, or nullptr.
 */
#include "opccore/model/zovOpcCoreCommon.h"

#include <algorithm>

namespace {

template <typename Table, typename Pred> const typename Table::value_type *firstRow(const Table &table, Pred pred)
{
    const auto it = std::find_if(table.begin(), table.end(), pred);
    // The pointer addresses a row of a namespace-scope constant array, so it stays valid for the
    // whole run; end is tested first so that no one-past-the-end iterator is dereferenced.
    return it == table.end() ? nullptr : &*it;
}

} // namespace

PzovOpcEvent GetOpcEventOverName(const QString &aName)
{
    return firstRow(zovOpcEvents, [&](const TzovOpcEvent &row) { return row.Name == aName; });
}

PzovOpcEvent GetOpcEventOverCaption(const QString &aCaption)
{
    return firstRow(zovOpcEvents, [&](const TzovOpcEvent &row) { return row.Caption == aCaption; });
}

PzovOpcEvent GetOpcEventOverTypeEvent(int aTypeEvent)
{
    // The row's enumeration is cast to int so that any stored integer code can be looked up; a
    // code with no row gives nullptr.
    return firstRow(zovOpcEvents, [&](const TzovOpcEvent &row) { return int(row.TypeEvent) == aTypeEvent; });
}

PzovOpcExtraProperty GetExtraPropertyOverName(const QString &aName)
{
    return firstRow(zovOpcExtraProperties, [&](const TzovOpcExtraProperty &row) { return row.Name == aName; });
}

PzovOpcExtraProperty GetExtraPropertyOverType(TzovOpcTypeExtraProperty aType)
{
    return firstRow(zovOpcExtraProperties, [&](const TzovOpcExtraProperty &row) { return row.TypeProperty == aType; });
}

PzovOpcSpeed GetOpcSpeedOverTypeSpeed(TzovOpcTypeSpeed aTypeSpeed)
{
    return firstRow(zovOpcSpeeds, [&](const TzovOpcSpeed &row) { return row.TypeSpeed == aTypeSpeed; });
}

PzovOpcSpeed GetOpcSpeedOverCaption(const QString &aCaption)
{
    return firstRow(zovOpcSpeeds, [&](const TzovOpcSpeed &row) { return row.Caption == aCaption; });
}
