#pragma once
// A day of demo archive data for the substation of the demo project: log categories,
// recorded parameters with their measurements, switching events and operational-log rows.

#include "platform/archive/ArchiveLog.h"

namespace seed {

struct Options {
    // UTC midnight of the day to fill.
    qint64 dayStartMs = 0;
    // Operational-log rows; spread evenly over the day up to logEndMs.
    int logRows = 240;
    // Where the log of the day ends (0, or a time outside the day: its end). The log holds what
    // has happened: a day filled while it runs ends at the moment of filling, so that what a
    // workstation logs afterwards is the newest row of its operational-log grid.
    qint64 logEndMs = 0;
    quint32 randomSeed = 1;
};

// False with *error when a write fails. Everything is written in batches of transactions.
bool fillDemoDay(archive::ArchiveDatabase &db, const Options &options, QString *error);

} // namespace seed
