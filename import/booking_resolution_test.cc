// What the resolution of a booking does when one of its lookups gets no
// answer, against a scripted session: a lookup that lost the connection or
// failed in a way that passes is asked again (on a session made again), a
// lookup the server refuses stops the resolution, and so does one that
// never passes.
#include "import/booking_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "import/connection_recovery.h"
#include "lookups/lookup_statements.h"
#include "session/scripted_session.h"
#include "tests/support/console_capture.h"
#include "tests/support/sent_statements.h"

namespace {

ScriptedAnswer fails(uint32_t error) { return ScriptedAnswer::failing(error); }

// Each statement's answer when it does not fail: B1's badge lookup, its
// tenant's schema, the switch the server takes, W1's cost centre.
const std::map<std::string, ScriptedAnswer> kAnswers = {
    {"'B1'", ScriptedAnswer::row({"P1", "L1", "M1"})},
    {"MndSch", ScriptedAnswer::row({"S1"})},
    {"CURRENT_SCHEMA", ScriptedAnswer{}},
    {"'W1'", ScriptedAnswer::row({"K1"})},
};

BookingRecord bookingB1() {
  BookingRecord booking;
  booking.badgeNumber.assign("B1");
  booking.bookingDate.assign("150324");
  booking.workstation.assign("W1");
  return booking;
}

TEST(ResolutionDecisions, ALookupIsAnsweredOrStopsTheRun) {
  const struct {
    const char* name;
    unsigned int reconnectSeconds;
    const char* needle;  // the statement that fails first
    uint32_t error;
    unsigned failures;
    const char* sent;
    const char* firstConsoleLine;
  } cases[] = {
      {"the connection lost (2013): made again, asked again, the resolution goes on", 5, "'B1'", 2013, 0,
       "badge B1\n<reopen>\nbadge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n",
       "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"},
      {"a killed connection (1927) is lost the same way", 5, "'B1'", 1927, 0,
       "badge B1\n<reopen>\nbadge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n",
       "Verbindung zum Server verloren (1927), wird wieder aufgebaut\n"},
      {"reconnecting off: the resolution stops, nothing more printed", 0, "'B1'", 2013,
       kConnectionNotMadeAgain, "badge B1\n", ""},
      {"an interrupted lookup (1317) is no answer: asked again", 5, "'B1'", 1317, 0,
       "badge B1\nbadge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n", "Personalnummer: <P1>\n"},
      {"a lock wait timeout (1205) on a lookup: asked again", 5, "MndSch", 1205, 0,
       "badge B1\ntenant L1/M1\ntenant L1/M1\nswitch S1\ncost centre W1\n", "Personalnummer: <P1>\n"},
      {"a deadlock (1213) on a lookup: rolled back, asked again", 5, "'W1'", 1213, 0,
       "badge B1\ntenant L1/M1\nswitch S1\ncost centre W1\nROLLBACK\ncost centre W1\n",
       "Personalnummer: <P1>\n"},
      {"a right the account lacks (1142): the resolution stops, the table named", 5, "'B1'", 1142,
       kLookupRefused, "badge B1\n",
       "Abfrage in QVSYSTEM.Qvs301Asw vom Server abgelehnt (1142): scripted error 1142\n"
       "zarnik: Abbruch vor dem Einfuegen, keine Buchung gespeichert.\n"},
      {"no such table (1146) for the cost centres: the resolution stops", 5, "'W1'", 1146, kLookupRefused,
       "badge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n", "Personalnummer: <P1>\n"},
      {"an unknown column (1054) in the tenant lookup: the resolution stops", 5, "MndSch", 1054,
       kLookupRefused, "badge B1\ntenant L1/M1\n",
       "Abfrage in QVSYSTEM.Qvs112Mnd vom Server abgelehnt (1054)"},
      {"a read-only answer (1290) to a lookup is a refusal like any other", 5, "'B1'", 1290, kLookupRefused,
       "badge B1\n", "Abfrage in QVSYSTEM.Qvs301Asw vom Server abgelehnt (1290)"},
      {"a lost connection without a recovery is no answer either", 5, "'W1'", 2013, kLookupRefused,
       "badge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n", "Personalnummer: <P1>\n"},
      {"the schema switch is no lookup: refused (1142), the resolution goes on", 5, "CURRENT_SCHEMA", 1142, 0,
       "badge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n", "Personalnummer: <P1>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.answer(c.needle, {fails(c.error), kAnswers.at(c.needle)});
    for (const auto& [needle, answer] : kAnswers) session.answer(needle, {answer});
    LookupStatements lookups(session, true);
    ConnectionRecovery recovery(session, c.reconnectSeconds);
    ResolutionState state(lookups);
    if (std::string(c.name).find("without a recovery") == std::string::npos) state.recovery = &recovery;
    BookingRecord booking = bookingB1();
    ConsoleCapture console;
    EXPECT_EQ(resolveBooking(booking, state), c.failures);
    EXPECT_EQ(sentText(session.sent()), c.sent);
    const std::string printed = console.take();
    if (c.firstConsoleLine[0] == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed.substr(0, std::string(c.firstConsoleLine).size()), c.firstConsoleLine) << printed;
    }
    if (c.failures & kLookupRefused) {
      EXPECT_NE(printed.find("vom Server abgelehnt (" + std::to_string(c.error) + ")"), std::string::npos)
          << printed;
      EXPECT_EQ(printed.find("konnte kein"), std::string::npos) << printed;
    }
  }
}

// A lookup that never gets its answer ends the resolution. Interrupted time
// after time, it is asked five times, then the run stops on it as on a
// refusal. Dropped with the connection (a packet the server does not take),
// it loses the new session too: asked once more, then the run gives up at
// once, rather than making the session again until the time limit passes.
TEST(ResolutionDecisions, ALookupNeverAnsweredEndsTheResolution) {
  const struct {
    const char* name;
    uint32_t error;  // every answer to the badge lookup
    unsigned failures;
    const char* sent;
    const char* console;  // after the loss given up, for a lost connection
    const char* refusedTable;
  } cases[] = {
      {"interrupted (1317) each time: refused after five tries", 1317, kLookupRefused,
       "badge B1\nbadge B1\nbadge B1\nbadge B1\nbadge B1\n",
       "Abfrage in QVSYSTEM.Qvs301Asw vom Server abgelehnt (1317): scripted error 1317\n"
       "zarnik: Abbruch vor dem Einfuegen, keine Buchung gespeichert.\n",
       "QVSYSTEM.Qvs301Asw"},
      {"lost (2013) again on the new session: given up", 2013, kConnectionNotMadeAgain,
       "badge B1\n<reopen>\nbadge B1\n",
       "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"
       "Verbindung zum Server verloren (2013), nach 0 s aufgegeben: 1 Buchungen nicht gespeichert\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.answer("'B1'", {fails(c.error)});
    LookupStatements lookups(session, true);
    ConnectionRecovery recovery(session, 5);
    ResolutionState state(lookups);
    state.recovery = &recovery;
    BookingRecord booking = bookingB1();
    ConsoleCapture console;
    EXPECT_EQ(resolveBooking(booking, state), c.failures);
    EXPECT_EQ(sentText(session.sent()), c.sent);
    if (c.failures & kConnectionNotMadeAgain) recovery.reportGivenUp(1);
    EXPECT_EQ(console.take(), c.console);
    EXPECT_STREQ(state.refusedTable, c.refusedTable);
    EXPECT_EQ(booking.personnelNumber.view(), "");
  }
}

}  // namespace
