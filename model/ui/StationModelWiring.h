#pragma once
// Where the station model meets the running program: kept in this one place so that it
// moves as a whole when the program's services change.

class TfrmSignalInfo;

namespace model {

// The load request on every connection of the default alias (at once when it is already
// connected). Called once by the program before the Work mode starts.
void InstallStationModel();

// frmSignalInfo, created on first use with the Work-mode control form as its owner.
TfrmSignalInfo *EnsureSignalInfoWindow();

} // namespace model
