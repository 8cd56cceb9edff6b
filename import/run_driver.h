// One import run, from the command line to the final commit.
#pragma once

// Runs the import for the command line
//   zarnik <Ini-Datei> <Quelle> <Parm-Datei> [<KSW-Bezeichner>]
// (or prints the usage text and options for --help, the versions for
// --version, each alone, with exit code 0), and ends it with the summary
// line on standard error (import/run_summary.h). Returns the process's exit
// code: 0 when the run reached its end, 1 for a wrong argument count, a
// missing file, a failed connection, a parameter file that cannot be
// written, bookings that do not fit into memory or a failed final commit. A
// statement that does not fit its buffer ends the process on the spot with
// exit code 1.
//
// The run makes its one session here and hands it down; savingRoundTrips
// (on unless a caller switches it off) as for LookupStatements and
// BookingInserts.
int runImport(int argumentCount, char** arguments, bool savingRoundTrips = true);
