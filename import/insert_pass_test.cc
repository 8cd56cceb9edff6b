// The insert pass's decisions for sequences of server answers, against a
// scripted session: which statements go, in which company, and what the
// pass does after each answer. The effects of the same decisions on a real
// server are proven by tests/process and tests/faults.
#include "import/insert_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import/connection_recovery.h"
#include "runlog/run_log.h"
#include "session/scripted_session.h"
#include "tests/support/console_capture.h"
#include "tests/support/sent_statements.h"

namespace {

using Answers = std::vector<ScriptedAnswer>;
using Rules = std::vector<std::pair<std::string, Answers>>;

// Builds an answer in which the scripted session reports the given server error for the matched
// statement; a case lists such answers in the order the matching statements meet them, so
// {fails(1317), kDone} fails the first match and lets the next one through.
ScriptedAnswer fails(uint32_t error) { return ScriptedAnswer::failing(error); }
// A default answer: the statement goes through and returns no row, so a read-back answered with it
// finds nothing, as in the case where the connection was lost at the COMMIT before the rows were
// stored.
const ScriptedAnswer kDone;

// The question of BookingInserts whether statements of many rows are exact.
const char kForm[] = "@@SESSION.sql_mode";
// Answers to kForm. With kStrictInnoDb the cases below expect the rows as one statement of many
// rows or an array; with kNotStrict they expect single inserts sent together as a batch.
const ScriptedAnswer kStrictInnoDb = ScriptedAnswer::row({"STRICT_TRANS_TABLES", "50", "InnoDB"});
const ScriptedAnswer kNotStrict = ScriptedAnswer::row({"", "50", "InnoDB"});
// With kMyIsam the cases also answer kTables with kBookingsKept and expect single inserts in
// batches and, after a loss or an undo, a read-back of what the table kept before anything is sent
// again.
const ScriptedAnswer kMyIsam = ScriptedAnswer::row({"STRICT_TRANS_TABLES", "50", "MyISAM"});
// The question whether the booking table and the log table have
// transactions, and answers to it.
const char kTables[] = "information_schema.ENGINES";
// The answer each kMyIsam case gives to kTables; with it the pass treats the booking table as one
// that keeps its rows without a COMMIT.
const ScriptedAnswer kBookingsKept = ScriptedAnswer::row({"NO", "YES"});
// Needles for session.answer, matched by the text a statement contains: kInserts covers the
// booking inserts of every form, and a quoted number such as '1003' covers the statements that
// carry that booking.
const char kInserts[] = "INSERT INTO QVS321BCH";
// The read-back question whether a booking's row is there; answered kFound it counts as present,
// answered kDone as absent and sent again.
const char kReadBack[] = "SELECT 1 FROM QVS321BCH";
const ScriptedAnswer kFound = ScriptedAnswer::row({"1"});
// The insert of a failure report's log row; rules on it check what the pass does when that row,
// not a booking, meets an error.
const char kLogRow[] = "INSERT INTO QvSystem.Qvs001Log";
// The question before the first array of a connection.
const char kClusterQuestion[] = "@@wsrep_on";
// The question whether the server takes writes, after one refused them.
const char kWritable[] = "@@GLOBAL.read_only";
// Answers to kWritable after a write was refused. In the cases, kReadOnly leads to another reopen
// and question, kWritableNow to the transaction being sent again, and kReadOnly alone to giving up
// at the time limit.
const ScriptedAnswer kReadOnly = ScriptedAnswer::row({"1"});
const ScriptedAnswer kWritableNow = ScriptedAnswer::row({"0"});

// One scripted run: the rules answer the session, the two flags set how the session behaves, and
// the rest is what the pass must return, send and print.
struct PassCase {
  const char* name;
  Rules rules;
  // Set on the scripted session. With it a lock wait timeout (1205) is handled like a deadlock,
  // with a ROLLBACK and the transaction sent again; without it the pass goes on to single inserts
  // and reports the booking.
  bool rollsBackOnTimeout;
  // When set, the session refuses several statements in one go, and the single inserts that would
  // form a batch are expected one by one.
  bool refusesMultipleStatements;
  // What insertAll must return; committed is what commitAll must return, or the same value again
  // when insertAll did not give kDone and commitAll never ran.
  InsertPass::Outcome inserted;
  InsertPass::Outcome committed;  // when inserted is kDone
  // Holds the expected sentText, one statement per line, written with 'rows ' lines; the run on a
  // server that takes arrays compares it with each 'rows ' turned into 'array '.
  const char* sent;               // nullptr: not checked (a wait of its own)
  // A line the console must show, or "".
  const char* consoleLine;
};

// What one run of a PassRig gave: both outcomes, the sent statements as text, and the console text
// taken at the end of the run.
struct PassResult {
  InsertPass::Outcome inserted;
  InsertPass::Outcome committed;
  std::string sent;
  std::string console;
};

// Bookings of the personnel numbers given, in the same minute, sorted,
// seconds 00, as the pass gets them.
BookingArray bookingsOf(const std::vector<std::string>& numbers) {
  // Every booking gets the same date, time and cost centre, so keys differ only by personnel
  // number: a number given twice is a duplicate key, which the cases with a repeated 1001 or 1002
  // rely on.
  BookingArray bookings;
  for (const std::string& number : numbers) {
    BookingRecord& booking = bookings.records.emplace_back();
    booking.personnelNumber.assign(number.c_str());
    // One fixed minute with seconds 00, as the pass requires; numbers must be given already
    // sorted, since nothing here sorts them.
    booking.bookingDate.assign("150324");
    booking.bookingTime.assign("081500");
    booking.costCentre.assign("K1");
    // Raised with each record, so bookingCount equals records.size() for the array returned.
    ++bookings.bookingCount;
  }
  return bookings;
}

// The four bookings most cases run on; the expected texts name them 1001 to 1004.
BookingArray fourBookings() { return bookingsOf({"1001", "1002", "1003", "1004"}); }

// A pass as the run makes it, over fourBookings unless the test gives
// others, against a scripted session: set the session and the bookings up,
// then run.
struct PassRig {
  // Registers each rule's answers in the order the rules are listed and sets the designator.
  // bookings and the session's flags may still be changed afterwards, since the pass is built only
  // in run().
  explicit PassRig(const Rules& rules = {}) {
    // Each needle gets its own list of answers; two rules whose needles both occur in one
    // statement are both candidates, so cases choose needles that single out the statement they
    // mean.
    for (const auto& [needle, answers] : rules) session.answer(needle, answers);
    designator.assign("KSW");
  }

  // Builds a fresh pass over the rig's members, runs both passes of the import as the run does,
  // then collects what was sent and printed.
  PassResult run() {
    // The pass holds every argument by reference, so it must not outlive the rig; true is
    // savingRoundTrips, as BookingInserts takes it.
    InsertPass pass(session, bookings, designator, recovery, runLog, true);
    PassResult result;
    result.inserted = pass.insertAll();
    // commitAll runs only after insertAll gave kDone; otherwise the insert outcome stands for
    // both, which is why every give-up case expects kGaveUp twice.
    result.committed = result.inserted == InsertPass::Outcome::kDone ? pass.commitAll() : result.inserted;
    // Taken after both calls, so the text covers every statement of the run, reconnects,
    // read-backs and ROLLBACKs included.
    result.sent = sentText(session.sent());
    result.console = console.take();
    return result;
  }

  // Declaration order matters: recovery is built from session, so session must be declared before
  // it and is therefore constructed first.
  ScriptedSession session;
  BookingArray bookings = fourBookings();
  Designator designator;
  RunLogRecord runLog;
  // Connection recovery over this rig's session; the pass uses it to make the session again after
  // a loss or a refused write.
  ConnectionRecovery recovery{session, 1};
  ConsoleCapture console;
};

// Replaces every occurrence of from with to and returns the result. For example, 'rows 1\nrows
// 2\n' with 'rows ' to 'array ' gives 'array 1\narray 2\n'.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so text that to brings in is never searched
  // again, even where to contains from.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

using O = InsertPass::Outcome;

// Counts occurrences of part, overlapping ones included, since each search moves on by a single
// character: countOf("aaa", "aa") is 2. The tests count commas, 'insert ' and a console phrase,
// none of which can overlap itself.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs the table of cases twice. Each run checks the two outcomes, the sent text unless it is
// null, the one console line named, and that no failure is reported twice.
TEST(InsertPassDecisions, FollowTheServersAnswers) {
  // clang-format off
  const PassCase cases[] = {
      {"all stored: one statement of many rows, one COMMIT",
       {{kForm, {kStrictInnoDb}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       ""},
      {"not strict: single statements, sent together",
       {{kForm, {kNotStrict}}}, false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "COMMIT\n",
       ""},
      {"multi-statement mode refused: the same single statements, one by one",
       {{kForm, {kNotStrict}}}, false, true, O::kDone, O::kDone,
       "insert 1001\ninsert 1002\ninsert 1003\ninsert 1004\n"
       "COMMIT\n",
       ""},
      {"a duplicate (1062): the range as single statements, the failure reported and committed; from then on the table is asked which keys of a fresh range it holds",
       {{kForm, {kStrictInnoDb}}, {"'1003'", {fails(1062)}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\nCOMMIT\n"
       "stored? 1004\n"
       "insert 1004\n"
       "COMMIT\n",
       "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n"},
      {"a packet refused (1153): taken as a refused statement, the range as single statements",
       {{kForm, {kStrictInnoDb}}, {"),(", {fails(1153), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "COMMIT\n",
       ""},
      {"an interrupted statement of many rows (1317): sent again as it was, nothing reported",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1317), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       ""},
      {"an interrupted single (1317): sent again from it, those before it stay",
       {{kForm, {kNotStrict}}, {"'1003'", {fails(1317), kDone}}}, false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "batch insert 1003 + insert 1004\n"
       "COMMIT\n",
       ""},
      {"an interrupted log row (1317): sent again",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {fails(1317), kDone}}, {"'1003'", {fails(1062)}}}, false, false,
       O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\nlog row\nCOMMIT\n"
       "stored? 1004\n"
       "insert 1004\n"
       "COMMIT\n",
       "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n"},
      {"an interrupted final COMMIT (1317): sent again",
       {{kForm, {kStrictInnoDb}}, {"COMMIT", {fails(1317), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\nCOMMIT\n",
       ""},
      {"interrupted five times in a row (1317): the pass gives up, nothing reported",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1317)}}}, false, false, O::kGaveUp, O::kGaveUp,
       "rows 1001,1002,1003,1004\nrows 1001,1002,1003,1004\nrows 1001,1002,1003,1004\n"
       "rows 1001,1002,1003,1004\nrows 1001,1002,1003,1004\n",
       "Anweisung vom Server abgebrochen (1317), nach 5 Versuchen aufgegeben: 4 Buchungen nicht gespeichert\n"},
      {"a read-only server (1290) at an insert: a session on a writable server, the transaction sent again",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1290), kDone}}, {kWritable, {kReadOnly, kWritableNow}}},
       false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\nread-only?\n<reopen>\nread-only?\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung zum Server verloren (1290), wird wieder aufgebaut\n"
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"a read-only mode (1836) at an insert: the same",
       {{kForm, {kNotStrict}}, {"'1002'", {fails(1836), kDone}}, {kWritable, {kWritableNow}}}, false, false,
       O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "<reopen>\nread-only?\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 1 werden erneut gesendet\n"},
      {"read-only beyond the time limit: the pass gives up as after a lost connection, nothing reported",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1290)}}, {kWritable, {kReadOnly}}}, false, false,
       O::kGaveUp, O::kGaveUp, nullptr,
       "Verbindung zum Server verloren (1290), nach 1 s aufgegeben: 4 Buchungen nicht gespeichert\n"},
      {"a read-only server (1290) at a log row: the transaction sent again, the log row with it, one report",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {fails(1290), kDone}}, {"'1003'", {fails(1062)}},
        {kWritable, {kWritableNow}}},
       false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\n"
       "<reopen>\nread-only?\n"
       "stored? 1001,1002,1003,1004\n"
       "rows 1001,1002\n"
       "log row\nCOMMIT\n"
       "insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 2 werden erneut gesendet\n"},
      {"a read-only server (1290) at a COMMIT after a report: nothing committed, sent again",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {kDone}}, {"'1003'", {fails(1062)}}, {"COMMIT", {fails(1290), kDone}},
        {kWritable, {kWritableNow}}},
       false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\nCOMMIT\n"
       "<reopen>\nread-only?\n"
       "stored? 1001,1002,1003,1004\n"
       "rows 1001,1002\n"
       "log row\nCOMMIT\n"
       "insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 2 werden erneut gesendet\n"},
      {"a log row the account may not write (1142): the pass goes on, the report stays",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {fails(1142)}}, {"'1003'", {fails(1062)}}}, false, false,
       O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\nCOMMIT\n"
       "stored? 1004\n"
       "insert 1004\n"
       "COMMIT\n",
       "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n"},
      {"a deadlock (1213): rolled back and sent again",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1213), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "ROLLBACK\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 0 Buchungen\n"},
      {"a lock wait timeout (1205) on a server that rolls back on timeout: as a deadlock",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1205), kDone}}}, true, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "ROLLBACK\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Transaktion vom Server zurueckgesetzt (1205), wird wiederholt: 0 Buchungen\n"},
      {"a lock wait timeout (1205) that undid the statement alone: singles with a short wait, reported",
       {{kForm, {kStrictInnoDb}}, {"'1002'", {fails(1205)}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "lock wait 1\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "lock wait 50\n"
       "log row\nCOMMIT\n"
       "rows 1003,1004\n"
       "COMMIT\n",
       "Fehler beim Einfuegen der Buchung in Qvs321Bch (1205)\n"},
      {"a deadlock at the final COMMIT: rolled back, the whole transaction sent again",
       {{kForm, {kStrictInnoDb}}, {"COMMIT", {fails(1213), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n"
       "ROLLBACK\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 4 Buchungen\n"},
      {"a final COMMIT refused by a read-only server (1290): the pass fails, the run ends with its message",
       {{kForm, {kStrictInnoDb}}, {"COMMIT", {fails(1290)}}}, false, false, O::kDone, O::kFailed,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       ""},
      {"the connection lost at an insert (2013): made again, the transaction sent again",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(2013), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"the connection killed (1927) at an insert: a lost connection",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1927), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung zum Server verloren (1927), wird wieder aufgebaut\n"},
      {"no such table (1146) at an insert: the server's answer to the booking, reported",
       {{kForm, {kNotStrict}}, {kLogRow, {kDone}}, {"'1004'", {fails(1146)}}}, false, false, O::kDone,
       O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\nCOMMIT\n"
       "COMMIT\n",
       "Fehler beim Einfuegen der Buchung in Qvs321Bch (1146)\n"},
      {"the server shutting down (1053) at an insert: a lost connection",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(1053), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung zum Server verloren (1053), wird wieder aufgebaut\n"},
      {"the connection lost at the COMMIT after it stored the rows: read back, done",
       {{kForm, {kStrictInnoDb}}, {"COMMIT", {fails(2013), kDone}}, {kReadBack, {kFound}}}, false, false,
       O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002 + imported? 1003 + imported? 1004\n"
       "ROLLBACK\n",
       "Verbindung wieder aufgebaut: 4 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"the connection lost at the COMMIT before it stored them: read back, sent again",
       {{kForm, {kStrictInnoDb}}, {"COMMIT", {fails(2013), kDone}}, {kReadBack, {kDone}}}, false, false,
       O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002 + imported? 1003 + imported? 1004\n"
       "ROLLBACK\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 4 werden erneut gesendet\n"},
      {"a statement of many rows lost again as the first statement on the new session: split, one insert at a time",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(2013), fails(2013), kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "insert 1001\ninsert 1002\ninsert 1003\ninsert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"a batch lost again as the first statement on the new session: split, one insert at a time",
       {{kForm, {kNotStrict}}, {kInserts, {fails(2013), fails(2013), kDone}}}, false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "<reopen>\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "<reopen>\n"
       "insert 1001\ninsert 1002\ninsert 1003\ninsert 1004\n"
       "COMMIT\n",
       ""},
      {"a single insert lost again as the first statement on the new session: given up without trying again",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(2013)}}}, false, false, O::kGaveUp, O::kGaveUp,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "insert 1001\n",
       "Verbindung zum Server verloren (2013), nach 0 s aufgegeben: 4 Buchungen nicht gespeichert\n"},
      {"lost again after progress on the new session: made again as any loss",
       {{kForm, {kStrictInnoDb}}, {kInserts, {fails(2013), kDone}}, {"COMMIT", {fails(2013), kDone}},
        {kReadBack, {kDone}}}, false, false, O::kDone, O::kDone,
       "rows 1001,1002,1003,1004\n"
       "<reopen>\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002 + imported? 1003 + imported? 1004\n"
       "ROLLBACK\n"
       "rows 1001,1002,1003,1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 4 werden erneut gesendet\n"},
      {"a booking table without transactions, the connection lost at a report's log row: the rows before it "
       "read back and kept, the log row written again",
       {{kForm, {kMyIsam}}, {kTables, {kBookingsKept}}, {"INSERT INTO QvSystem.Qvs001Log", {fails(2013), kDone}},
        {"FROM QvSystem.Qvs001Log", {kDone}}, {kReadBack, {kFound}}, {"'1003'", {fails(1062)}}},
       false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002\n"
       "ROLLBACK\n"
       "log row\nCOMMIT\n"
       "insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 2 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"a booking table without transactions, the connection lost in a batch: what it stored read back, the rest "
       "sent",
       {{kForm, {kMyIsam}}, {kTables, {kBookingsKept}}, {kInserts, {fails(2013), kDone}},
        {"BchPnr = '1001'", {kFound}}, {"BchPnr = '1002'", {kFound}}, {kReadBack, {kDone}}},
       false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002 + imported? 1003 + imported? 1004\n"
       "ROLLBACK\n"
       "batch insert 1003 + insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 2 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"a booking table without transactions, the final COMMIT lost: every row there, done",
       {{kForm, {kMyIsam}}, {kTables, {kBookingsKept}}, {"COMMIT", {fails(2013), kDone}}, {kReadBack, {kFound}}},
       false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "COMMIT\n"
       "<reopen>\n"
       "batch imported? 1001 + imported? 1002 + imported? 1003 + imported? 1004\n"
       "ROLLBACK\n",
       "Verbindung wieder aufgebaut: 4 Buchungen gespeichert, 0 werden erneut gesendet\n"},
      {"a booking table without transactions, a deadlock at a report's log row: the rows read back, only the "
       "log row sent again",
       {{kForm, {kMyIsam}}, {kTables, {kBookingsKept}}, {"INSERT INTO QvSystem.Qvs001Log", {fails(1213), kDone}},
        {kReadBack, {kFound}}, {"'1002'", {fails(1062)}}},
       false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\n"
       "ROLLBACK\n"
       "imported? 1001\n"
       "ROLLBACK\n"
       "log row\nCOMMIT\n"
       "batch insert 1003 + insert 1004\n"
       "COMMIT\n",
       "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 1 Buchungen\n"},
      {"tables with transactions: the connection lost at a report's log row, the transaction sent again",
       {{kForm, {kNotStrict}}, {"INSERT INTO QvSystem.Qvs001Log", {fails(2013), kDone}},
        {"'1003'", {fails(1062)}}},
       false, false, O::kDone, O::kDone,
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004\n"
       "log row\n"
       "<reopen>\n"
       "batch insert 1001 + insert 1002\n"
       "log row\nCOMMIT\n"
       "insert 1004\n"
       "COMMIT\n",
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 2 werden erneut gesendet\n"},
  };
  // clang-format on
  // Each case on a server that takes arrays and on one that does not: an
  // array's answer leads where the same answer to the statement of many
  // rows leads.
  for (const bool arrays : {false, true}) {
    for (const PassCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (arrays ? ", arrays" : ""));
      // A fresh rig for each case and mode, so no answers, sent statements or console text carry
      // over from the case before.
      PassRig rig(c.rules);
      rig.session.rollsBackOnTimeout = c.rollsBackOnTimeout;
      rig.session.refusesMultipleStatements = c.refusesMultipleStatements;
      // The same answers must lead to the same decisions whether the rows travel as an array or as
      // a statement of many rows.
      rig.session.takesArrays = arrays;
      const PassResult result = rig.run();
      // A give-up case expects kGaveUp in both outcomes, because run() copies the insert outcome
      // when commitAll is skipped.
      EXPECT_EQ(result.inserted, c.inserted);
      EXPECT_EQ(result.committed, c.committed);
      if (c.sent != nullptr) {
        // In array mode only the 'rows ' lines differ; 'stored?', 'batch', 'insert', 'log row' and
        // COMMIT lines are expected as written.
        EXPECT_EQ(result.sent, arrays ? replacedAll(c.sent, "rows ", "array ") : std::string(c.sent));
      }
      // A failure is reported once, however often its transaction was sent.
      EXPECT_LE(countOf(result.console, "Fehler beim Einfuegen"), 1u) << result.console;
      // An empty consoleLine skips the check; consoleLine must never be null, since its first
      // character is read.
      if (c.consoleLine[0] != '\0') {
        EXPECT_NE(result.console.find(c.consoleLine), std::string::npos) << result.console;
      }
    }
  }
}

// Every booking insert is answered by a deadlock, so each try is an array of all four followed by
// a ROLLBACK. Five such pairs are kMaxAttempts tries, after which insertAll gives up without
// sending a COMMIT.
TEST(InsertPassDecisions, GivesUpAfterFiveUndoneTries) {
  PassRig rig({{kForm, {kStrictInnoDb}}, {kInserts, {fails(1213)}}});
  const PassResult result = rig.run();
  EXPECT_EQ(result.inserted, O::kGaveUp);
  EXPECT_EQ(
      result.sent,
      "array 1001,1002,1003,1004\nROLLBACK\narray 1001,1002,1003,1004\nROLLBACK\narray 1001,1002,1003,1004\n"
      "ROLLBACK\narray 1001,1002,1003,1004\nROLLBACK\narray 1001,1002,1003,1004\nROLLBACK\n");
  // The give-up line names the error of the last undo, the number of tries and the bookings left
  // unstored.
  EXPECT_NE(
      result.console.find("Transaktion vom Server zurueckgesetzt (1213), nach 5 Versuchen aufgegeben: 4 "
                          "Buchungen nicht gespeichert\n"),
      std::string::npos)
      << result.console;
}

// Every insert is lost and every reopen in the list fails, so the session is never made again;
// insertAll gives up and prints the loss's error, the time spent and the four bookings not stored.
TEST(InsertPassDecisions, GivesUpWhenTheSessionCannotBeMadeAgainInTime) {
  PassRig rig({{kForm, {kStrictInnoDb}}, {kInserts, {fails(2013)}}});
  rig.session.reopenAnswers = {2003, 2003, 2003, 2003, 2003, 2003, 2003, 2003};
  const PassResult result = rig.run();
  EXPECT_EQ(result.inserted, O::kGaveUp);
  EXPECT_NE(
      result.console.find("Verbindung zum Server verloren (2013), nach 1 s aufgegeben: 4 Buchungen nicht "
                          "gespeichert\n"),
      std::string::npos);
}

// Of two bookings of one person in one minute, the later fails as a
// duplicate of the earlier: found in a table without transactions after a
// loss in their batch, the row is the earlier one's, and the later is sent
// again, to fail as it would have.
TEST(InsertPassDecisions, SendsAgainTheLaterOfTwoBookingsOfOneMinuteAfterALoss) {
  // Only the read-back of 1001 finds a row. That row counts for the first 1001 alone, since the
  // second gives the same key. So one booking counts as stored, and the second 1001 and 1002 are
  // sent again together in one batch.
  PassRig rig({{kForm, {kMyIsam}},
               {kTables, {kBookingsKept}},
               {kInserts, {fails(2013), kDone}},
               {"BchPnr = '1001'", {kFound}}});
  // Replaces fourBookings before run() builds the pass, so the pass sees these three bookings.
  rig.bookings = bookingsOf({"1001", "1001", "1002"});
  const PassResult result = rig.run();
  EXPECT_EQ(result.inserted, O::kDone);
  EXPECT_EQ(result.sent,
            "batch insert 1001 + insert 1001 + insert 1002\n"
            "<reopen>\n"
            "batch imported? 1001 + imported? 1001 + imported? 1002\n"
            "ROLLBACK\n"
            "batch insert 1001 + insert 1002\n"
            "COMMIT\n");
  EXPECT_NE(
      result.console.find("Verbindung wieder aufgebaut: 1 Buchungen gespeichert, 0 werden erneut gesendet\n"),
      std::string::npos);
}

}  // namespace

namespace {

// The server's packet limit bounds every statement of many rows; a single
// insert goes whatever the limit.
TEST(InsertPassDecisions, StatementsOfManyRowsKeepWithinTheServersLimit) {
  // One case sets the session's packet limit in bytes. With the row sizes given below, 64 + 2 * 88
  // = 240 bytes take two rows in an array; at 239 no array takes two, and the rows go one at a
  // time.
  const struct {
    const char* name;
    std::size_t limit;
    const ScriptedAnswer& form;
    bool arrays;
    const char* sent;
  } cases[] = {
      {"the default limit: one statement", 16 * 1024 * 1024, kStrictInnoDb, false,
       "rows 1001,1002,1003,1004\nCOMMIT\n"},
      {"a limit of two rows", 700, kStrictInnoDb, false, "rows 1001,1002\nrows 1003,1004\nCOMMIT\n"},
      {"a limit below one row's room: each booking as its single statement", 100, kStrictInnoDb, false,
       "insert 1001\ninsert 1002\ninsert 1003\ninsert 1004\nCOMMIT\n"},
      {"arrays: the default limit, one array", 16 * 1024 * 1024, kStrictInnoDb, true,
       "array 1001,1002,1003,1004\nCOMMIT\n"},
      // Each row: 38 bytes of values, 10 of room for each of its 5 values;
      // 64 for the array.
      {"arrays: a limit of two rows", 64 + 2 * 88, kStrictInnoDb, true,
       "array 1001,1002\narray 1003,1004\nCOMMIT\n"},
      {"arrays: a limit a byte short of two rows", 64 + 2 * 88 - 1, kStrictInnoDb, true,
       "array 1001\narray 1002\narray 1003\ninsert 1004\nCOMMIT\n"},
      {"single statements: as many in a batch as the limit takes", 400, kNotStrict, true,
       "batch insert 1001 + insert 1002\nbatch insert 1003 + insert 1004\nCOMMIT\n"},
      {"a single statement longer than the limit goes alone", 100, kNotStrict, true,
       "insert 1001\ninsert 1002\ninsert 1003\ninsert 1004\nCOMMIT\n"},
  };
  // Each case starts from a fresh rig whose only rule answers kForm, so the statement forms and
  // sizes depend only on the limit, the form answer and whether arrays are taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassRig rig({{kForm, {c.form}}});
    rig.session.limit = c.limit;
    rig.session.takesArrays = c.arrays;
    const PassResult result = rig.run();
    EXPECT_EQ(result.inserted, O::kDone);
    EXPECT_EQ(result.committed, O::kDone);
    // Every case ends with a single COMMIT: splitting rows over several statements never adds
    // commits, because no booking fails here.
    EXPECT_EQ(result.sent, c.sent);
  }
}

}  // namespace

namespace {

// The lines of sent, an array's or statement of many rows' bookings
// counted rather than named.
std::string counted(const std::string& sent) {
  // Rewrites sent line by line for the summed case, where naming hundreds of bookings would bury
  // the shape of the statements.
  std::string text;
  std::size_t start = 0;
  while (start < sent.size()) {
    const std::size_t end = sent.find('\n', start);
    std::string line = sent.substr(start, end - start);
    // A line starting with one of these words becomes that word and its booking count, commas plus
    // one: 'array 1001,1002,1003' reads 'array 3'.
    for (const char* kind : {"array ", "rows ", "stored? "}) {
      if (line.rfind(kind, 0) == 0) line = kind + std::to_string(countOf(line, ",") + 1);
    }
    // A batch line becomes 'batch of' and the number of 'insert ' in it: 'batch insert 1001 +
    // insert 1002' reads 'batch of 2'.
    if (line.rfind("batch ", 0) == 0) line = "batch of " + std::to_string(countOf(line, "insert "));
    text += line + "\n";
    // Moves past the newline; every line, the last included, is written back with its own newline.
    start = end + 1;
  }
  return text;
}

// How rows travel as arrays: what a server that refuses them leads to, and
// the size of the statements around failing bookings.
TEST(InsertPassDecisions, ArraysAndTheirCompany) {
  // 600 bookings, 1000 to 1599. The duplicate case expects the last three arrays, 128 + 256 + 210
  // = 594 rows, to cover 1006 to 1599, the bookings after the duplicate 1005.
  std::vector<std::string> many;
  for (int number = 1000; number < 1600; ++number) many.push_back(std::to_string(number));
  // One case: its rules, its bookings in sorted order, and the expected text, compared either as
  // sent or in counted form.
  const struct {
    const char* name;
    Rules rules;
    std::vector<std::string> bookings;
    bool summed;  // compare counted(sent)
    const char* sent;
  } cases[] = {
      {"an array that the server does not run (4033): the same rows as a literal statement, and after it",
       {{kForm, {kStrictInnoDb}}, {" <= ", {fails(4033)}}},
       {"1001", "1002", "1003", "1004", "1005"},
       false,
       "array 1001,1002,1003,1004,1005\n"
       "rows 1001,1002,1003,1004,1005\n"
       "COMMIT\n"},
      {"a node of a cluster: arrays; one that the cluster aborted (1213, so the session takes an array "
       "answered without an open transaction): the transaction sent again",
       {{kForm, {kStrictInnoDb}}, {kClusterQuestion, {ScriptedAnswer::row({"1"})}}, {" <= ", {fails(1213), kDone}}},
       {"1001", "1002"},
       false,
       "array 1001,1002\n"
       "ROLLBACK\n"
       "array 1001,1002\n"
       "COMMIT\n"},
      {"a server that does not say whether it is a node of a cluster: a literal statement",
       {{kForm, {kStrictInnoDb}}, {kClusterQuestion, {ScriptedAnswer{}}}},
       {"1001", "1002"},
       false,
       "rows 1001,1002\n"
       "COMMIT\n"},
      {"the connection lost at the question whether the server is a node of a cluster: made again, an array "
       "on the new connection",
       {{kForm, {kStrictInnoDb}}, {kClusterQuestion, {fails(2013), ScriptedAnswer::row({"0"})}}},
       {"1001", "1002"},
       false,
       "<reopen>\n"
       "array 1001,1002\n"
       "COMMIT\n"},
      {"a booking with the key of the one before it: alone, as a single statement",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {kDone}}, {"'1001'", {kDone, fails(1062)}}},
       {"1001", "1001", "1002", "1003"},
       false,
       "insert 1001\n"
       "insert 1001\n"
       "log row\nCOMMIT\n"
       "array 1002,1003\n"
       "COMMIT\n"},
      {"a key repeated in the middle: the rows before it, it alone, the rows after it",
       {{kForm, {kStrictInnoDb}}},
       {"1001", "1002", "1002", "1003"},
       false,
       "array 1001,1002\n"
       "insert 1002\n"
       "insert 1003\n"
       "COMMIT\n"},
      {"keys the table holds: after the first duplicate a statement of many rows failed on, the table is asked "
       "once per fresh range which keys it holds, and those go alone",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {kDone}}, {"JOIN QVS321BCH", {ScriptedAnswer::row({"7"})}},
        {"'1002'", {fails(1062)}}, {"'1010'", {fails(1062)}}},
       {"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009", "1010", "1011", "1012"},
       false,
       "array 1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012\n"
       "batch insert 1001 + insert 1002 + insert 1003 + insert 1004 + insert 1005 + insert 1006 + insert 1007 + "
       "insert 1008 + insert 1009 + insert 1010 + insert 1011 + insert 1012\n"
       "log row\nCOMMIT\n"
       "stored? 1003,1004,1005,1006,1007,1008,1009,1010,1011,1012\n"
       "array 1003,1004,1005,1006,1007,1008,1009\n"
       "insert 1010\n"
       "log row\nCOMMIT\n"
       "array 1011,1012\n"
       "COMMIT\n"},
      {"a duplicate the client cannot see: halved down to single statements, then fresh arrays of half the "
       "size, growing again",
       {{kForm, {kStrictInnoDb}}, {kLogRow, {kDone}}, {"'1005'", {fails(1062)}}},
       many,
       true,
       "array 256\narray 128\narray 64\narray 32\narray 16\n"
       "batch of 16\n"
       "log row\nCOMMIT\n"
       "stored? 594\n"
       "array 128\narray 256\narray 210\n"
       "COMMIT\n"},
  };
  // Only the commit outcome is checked. commitAll runs only when insertAll gave kDone, so kDone
  // here means both passes finished.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassRig rig(c.rules);
    // Replaces the rig's bookings before run() builds the pass, so each case runs on its own list.
    rig.bookings = bookingsOf(c.bookings);
    const PassResult result = rig.run();
    EXPECT_EQ(result.committed, O::kDone);
    EXPECT_EQ(c.summed ? counted(result.sent) : result.sent, c.sent);
  }
}

}  // namespace
