#pragma once
// Where the station model meets the running program: kept in this one place so that it
// moves as a whole when the program's services change.

class TfrmSignalInfo;

namespace model {

// The load request on every connection of the default alias (at once when it is already
// connected); a load still running when the project closes is abandoned. Called once by the
// program before the Work mode starts; UninstallStationModel undoes it (the loader goes too).
void InstallStationModel();
void UninstallStationModel();

// frmSignalInfo, created on first use with the Work-mode control form as its owner.
TfrmSignalInfo *EnsureSignalInfoWindow();

} // namespace model
