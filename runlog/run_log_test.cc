/*
 * Tests run_log without a server: initRunLog's reading of the command line and, through a
 * ScriptedSession, which statements SQLInsertQvs001Log sends for successive rows. LogRowRig
 * scripts the text and date answers, gives the session a known identity and reports each write as
 * one short line per statement, showing which answers are kept per connection and which are asked
 * again.
 */
#include "runlog/run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "session/scripted_session.h"

namespace {

RunLogRecord initFrom(std::vector<const char*> arguments) {
  RunLogRecord record;
  // Set before initRunLog so that its clearing of the record can be seen.
  record.messageText.assign("left over");
  initRunLog(static_cast<int>(arguments.size()), arguments.data(), "ZARNIK", record);
  return record;
}

TEST(InitRunLog, TakesTheProgramNameAfterTheLastBackslash) {
  // In the last case 40 characters follow the last backslash, cut to the 30 that programName
  // holds.
  const struct {
    const char* argument0;
    const char* programName;
  } cases[] = {
      {"C:\\Orvantis\\bin\\zarnik.exe", "zarnik.exe"},
      {"zarnik", ""},
      {"/usr/bin/zarnik", ""},  // a forward slash is no separator
      {"C:\\bin\\", ""},
      {"\\a\\0123456789012345678901234567890123456789", "012345678901234567890123456789"},  // cut to 30
  };
  for (const auto& c : cases) EXPECT_STREQ(initFrom({c.argument0}).programName.c_str(), c.programName);
}

TEST(InitRunLog, JoinsTheArgumentsWithSingleBlanks) {
  EXPECT_STREQ(initFrom({"z", "a", "b", "c"}).parameters.c_str(), "a b c");
  EXPECT_STREQ(initFrom({"z"}).parameters.c_str(), "");
  EXPECT_STREQ(initFrom({"z", "a", "", "c"}).parameters.c_str(), "a  c");
  EXPECT_STREQ(initFrom({"z", "C:\\ini\\ORVANTIS.INI", "it's"}).parameters.c_str(),
               "C:\\ini\\ORVANTIS.INI it's");
  const std::string longArgument(200, 'p');
  // A 200-character argument is cut to the 150 that parameters holds.
  EXPECT_EQ(initFrom({"z", longArgument.c_str()}).parameters.view(), std::string(150, 'p'));
}

TEST(InitRunLog, ClearsTheRecordAndStampsTheStart) {
  const RunLogRecord record = initFrom({"z"});
  EXPECT_STREQ(record.moduleName.c_str(), "ZARNIK");
  EXPECT_TRUE(record.messageText.empty());
  EXPECT_TRUE(record.schemaName.empty());
  ASSERT_EQ(record.startTimestamp.size(), 14u);
  for (const char c : record.startTimestamp.view()) EXPECT_TRUE(c >= '0' && c <= '9');
  // Checks that the stamp's year begins with 20.
  EXPECT_EQ(record.startTimestamp.view().substr(0, 2), "20");
}

// The statements of the log rows written through one session, the two
// questions each row asks before its INSERT in short.
struct LogRowRig {
  // The server's answers: those given first, then the rig's own.
  explicit LogRowRig(const std::vector<std::pair<std::string, std::vector<ScriptedAnswer>>>& first = {}) {
    for (const auto& [needle, answers] : first) session.answer(needle, answers);
    // A known identity with id 11, so the record keeps answers; a test changes it to see them
    // forgotten.
    session.serverIdentity = {true, "11", "db1:3306"};
    session.answer("SELECT FtxDok", {ScriptedAnswer::row({"Buchung nicht eingefuegt"})});
    session.answer("SELECT date_format(150324", {ScriptedAnswer::row({"20150324"})});
    session.answer("SELECT date_format(160324", {ScriptedAnswer::row({"20160324"})});
    // Non-zero, so every row needs its text.
    record.textErrorNumber = 34;
  }

  // Writes one log row for date and gives what it sent, one line per
  // statement: "text", "date" or the row's text and date.
  std::string write(int32_t date) {
    record.date = date;
    // Cleared as fillRunLogError would do it, so a text in the INSERT comes from this write's
    // lookup or from a kept answer.
    record.textErrorText.clear();
    const std::size_t before = session.sent().size();
    EXPECT_EQ(SQLInsertQvs001Log(session, record), 0);
    std::string sent;
    for (std::size_t i = before; i < session.sent().size(); ++i) {
      const std::string& text = session.sent()[i];
      if (text.rfind("SELECT FtxDok", 0) == 0) {
        sent += "text\n";
      } else if (text.rfind("SELECT date_format", 0) == 0) {
        sent += "date\n";
      } else {
        // For the INSERT: whether the looked-up text reached it, and which quoted date or NULL it
        // carries.
        const std::size_t at = text.find("'Buchung");
        sent += (at == std::string::npos ? "no text" : "text") +
                (text.find("'20150324'") != std::string::npos   ? std::string(" 20150324\n")
                 : text.find("'20160324'") != std::string::npos ? std::string(" 20160324\n")
                                                                : std::string(" NULL\n"));
      }
    }
    return sent;
  }

  ScriptedSession session;
  RunLogRecord record;
};

TEST(LogRows, AskTheServerOncePerConnectionForTheTextAndEachDate) {
  LogRowRig rig;
  // The first row asks both questions, the second asks nothing, a new date asks only for the date,
  // and the first date stays kept beside it.
  EXPECT_EQ(rig.write(150324), "text\ndate\ntext 20150324\n");
  EXPECT_EQ(rig.write(150324), "text 20150324\n");
  EXPECT_EQ(rig.write(160324), "date\ntext 20160324\n");
  EXPECT_EQ(rig.write(150324), "text 20150324\n");
  // Another connection: its session may read dates otherwise.
  rig.session.serverIdentity.id = "12";
  EXPECT_EQ(rig.write(150324), "text\ndate\ntext 20150324\n");
  EXPECT_EQ(rig.write(150324), "text 20150324\n");
}

TEST(LogRows, AskAgainWhatFailedOrWhereConnectionsCannotBeToldApart) {
  LogRowRig failing({{"SELECT FtxDok", {ScriptedAnswer::failing(1142), ScriptedAnswer::row({"Buchung"})}},
                     {"SELECT date_format", {ScriptedAnswer::failing(1317), ScriptedAnswer::row({"20150324"})}}});
  // Both first answers fail: the row is written without text and with NULL, nothing is kept, so
  // the second row asks again and the third asks nothing.
  EXPECT_EQ(failing.write(150324), "text\ndate\nno text NULL\n");
  EXPECT_EQ(failing.write(150324), "text\ndate\ntext 20150324\n");
  EXPECT_EQ(failing.write(150324), "text 20150324\n");

  LogRowRig unknown;
  // An unknown identity: nothing is kept, and each row asks both questions.
  unknown.session.serverIdentity = SessionIdentity{};
  EXPECT_EQ(unknown.write(150324), "text\ndate\ntext 20150324\n");
  EXPECT_EQ(unknown.write(150324), "text\ndate\ntext 20150324\n");

  // No text for the number is an answer, kept as such.
  LogRowRig noText({{"SELECT FtxDok", {ScriptedAnswer{}}}});
  EXPECT_EQ(noText.write(150324), "text\ndate\nno text 20150324\n");
  EXPECT_EQ(noText.write(150324), "no text 20150324\n");
}

}  // namespace
