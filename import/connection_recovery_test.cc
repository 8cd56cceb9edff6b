// What the console shows of a run's connection losses, against a scripted
// session: the lines of each loss, and their bound when a server drops the
// connection over and over.
#include "import/connection_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "session/scripted_session.h"
#include "tests/support/console_capture.h"

namespace {

const char kLost[] = "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n";
const char kRestored[] = "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 1 werden erneut gesendet\n";

// losses losses, each made good, then one that cannot be: the server is
// not reached again within the time limit of 1 s.
std::string consoleOfLosses(int losses) {
  ScriptedSession session;
  session.answer("INSERT", {ScriptedAnswer::failing(2013)});
  for (int i = 0; i < losses; ++i) session.reopenAnswers.push_back(0);
  for (int i = 0; i < 100; ++i) session.reopenAnswers.push_back(2003);
  ConnectionRecovery recovery(session, 1);
  ConsoleCapture console;
  for (;;) {
    QueryCursor insert("INSERT INTO QVS321BCH VALUES (1)");
    session.execute(insert);
    if (!recovery.reconnect(false)) break;
    recovery.reportRestored(0, 1);
  }
  recovery.reportGivenUp(1);
  return console.take();
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ConnectionRecoveryLines, EachLossIsShownUpToNine) {
  EXPECT_EQ(
      consoleOfLosses(2),
      repeated(std::string(kLost) + kRestored, 2) +
          "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"
          "Verbindung zum Server verloren (2013), nach 1 s aufgegeben: 1 Buchungen nicht gespeichert\n");
}

TEST(ConnectionRecoveryLines, LossesBeyondNineAreCountedNotShown) {
  const std::string console = consoleOfLosses(30);
  EXPECT_EQ(
      console,
      repeated(std::string(kLost) + kRestored, 9) +
          "Weitere Verbindungsverluste werden nicht einzeln angezeigt\n"
          "Verbindung zum Server verloren (2013), nach 1 s aufgegeben: 1 Buchungen nicht gespeichert\n");
  EXPECT_LE(std::count(console.begin(), console.end(), '\n'), 20);
}

}  // namespace
