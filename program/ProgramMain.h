#pragma once
// The start shared by the Ulvenor program and its test host: the application's name, the
// remote OPC creator, the entry and the message loop. Whatever a caller installs before
// (a scripted UI in the test host) stays in force for the whole run.

// Runs the program in the existing classlib::Application with the current services object
// (made by the caller at start); returns the exit code.
int RunProgram();
