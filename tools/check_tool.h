// zarnik-check, the operators' preview of an import:
//
//   zarnik-check <Ini-Datei> <Quelle> [--remaining FILE] [--parameter-file FILE]
//                [--ignore-other-sessions]
//   zarnik-check --help | --version
//
// It connects with the configuration file as zarnik does, reads the source
// file as zarnik does and resolves every booking exactly as a run would
// (the same lookups and schema switches, in the same order), then asks for
// each booking whether the booking table already holds it. It sends no
// statement that changes data and no commit, and writes a parameter file
// only when asked to.
//
// Standard output: a tab-separated table, a header line and one line per
// booking in file order:
//
//   record  date  time  badge  workstation  personnel_number  schema
//   cost_centre  findings
//
// The texts are the program's single bytes; a backslash, tab, line feed or
// carriage return in one is written \\, \t, \n or \r. The findings are "ok"
// or a comma-separated list of no-personnel-number, no-schema,
// schema-not-switched, no-cost-centre (the step of the resolution that
// failed), not-looked-up (after a failed badge lookup or schema switch the
// run looks nothing further up: the empty fields are no failed lookup),
// already-imported (the booking table holds a row with the booking's
// personnel number, date and time with seconds 00 and function code 25) and
// duplicate-in-file (an earlier record of the file would give the same row).
// Standard error: a count per finding.
//
// --remaining FILE writes the records that are not already imported, in file
// order and each as it was read, so that zarnik can import just those; an
// existing FILE is never overwritten.
//
// --parameter-file FILE appends to FILE the lines that a run writes for the
// already imported bookings, formed as a run forms them (sorted, one per
// personnel number and date, none without a personnel number), in text mode,
// creating FILE when missing; a fragment of a line at its end is cut off
// first (parameter_file.h), with a message. After a stopped run, these lines
// and those of the import of the remaining records hold every line of a run
// that was never stopped.
//
// With either option, other sessions of the same account on the server are
// named on standard error first, and nothing is looked up or written while
// there is one: a stopped run may still be committing
// (tools/account_sessions.h). --ignore-other-sessions writes all the same,
// for an account that imports other files at the same time.
//
// Exit codes: 0 every booking is ok; 3 at least one has a finding, and not
// every booking is imported; 5 every booking is already imported: nothing
// left to import, whatever else the table shows; 1 the configuration
// file, the connection, the source file or the booking table failed
// (zarnik's messages for the first three), or a FILE could not be written;
// 2 wrong usage or an existing remaining FILE; 4 nothing written, as
// another session of the account is connected. --help and --version alone
// print to out and exit with 0.
#pragma once

#include <cstdio>

// Runs the check; argv[0] is the program name. The table goes to out,
// messages and the summary to err.
int runCheckTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
