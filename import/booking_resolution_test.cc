// What the resolution of a booking does when the connection is lost during
// one of its lookups, against a scripted session: the session is made again
// and the lookup asked again, or the resolution stops.
#include "import/booking_resolution.h"

#include <gtest/gtest.h>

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

TEST(ResolutionDecisions, ALookupThatLostTheConnectionIsAskedAgainOnTheNewSession) {
  const struct {
    const char* name;
    unsigned int reconnectSeconds;
    uint32_t lostBy;
    unsigned failures;
    const char* sent;
    const char* firstConsoleLine;
  } cases[] = {
      {"made again: asked again, the resolution goes on", 5, 2013, 0,
       "badge B1\n<reopen>\nbadge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n",
       "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"},
      {"a killed connection (1927) is lost the same way", 5, 1927, 0,
       "badge B1\n<reopen>\nbadge B1\ntenant L1/M1\nswitch S1\ncost centre W1\n",
       "Verbindung zum Server verloren (1927), wird wieder aufgebaut\n"},
      {"reconnecting off: the resolution stops, nothing more printed", 0, 2013, kConnectionNotMadeAgain,
       "badge B1\n", ""},
      {"a refused lookup (1317) is no loss: the booking has no personnel number", 5, 1317, kNoPersonnelNumber,
       "badge B1\n", "Zur Ausweisnummer (B1) konnte keine Personalnummer entnommen werden.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.answer("'B1'", {fails(c.lostBy), ScriptedAnswer::row({"P1", "L1", "M1"})});
    session.answer("MndSch", {ScriptedAnswer::row({"S1"})});
    session.answer("'W1'", {ScriptedAnswer::row({"K1"})});
    LookupStatements lookups(session, true);
    ConnectionRecovery recovery(session, c.reconnectSeconds);
    ResolutionState state(lookups);
    state.recovery = &recovery;
    BookingRecord booking;
    booking.badgeNumber.assign("B1");
    booking.bookingDate.assign("150324");
    booking.workstation.assign("W1");
    ConsoleCapture console;
    EXPECT_EQ(resolveBooking(booking, state), c.failures);
    EXPECT_EQ(sentText(session.sent()), c.sent);
    const std::string printed = console.take();
    if (c.firstConsoleLine[0] == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed.substr(0, std::string(c.firstConsoleLine).size()), c.firstConsoleLine) << printed;
    }
  }
}

// A lookup that the server drops (a packet it does not take) loses every
// new session too: asked once more, then the run gives up at once, rather
// than making the session again until the time limit passes.
TEST(ResolutionDecisions, ALookupLostAgainOnTheNewSessionEndsTheResolution) {
  ScriptedSession session;
  session.answer("'B1'", {fails(2013)});
  LookupStatements lookups(session, true);
  ConnectionRecovery recovery(session, 5);
  ResolutionState state(lookups);
  state.recovery = &recovery;
  BookingRecord booking;
  booking.badgeNumber.assign("B1");
  booking.bookingDate.assign("150324");
  booking.workstation.assign("W1");
  ConsoleCapture console;
  EXPECT_EQ(resolveBooking(booking, state), kConnectionNotMadeAgain);
  EXPECT_EQ(sentText(session.sent()), "badge B1\n<reopen>\nbadge B1\n");
  recovery.reportGivenUp(1);
  EXPECT_EQ(console.take(),
            "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"
            "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"
            "Verbindung zum Server verloren (2013), nach 0 s aufgegeben: 1 Buchungen nicht gespeichert\n");
}

}  // namespace
