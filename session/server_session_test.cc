/*
 * Checks ServerSession against a test database through the shared session that testSession()
 * returns: the result codes of execute, fetchRow and freeResult, how the last failure is copied
 * out and survives reopen, autocommit being off, and the packet limit and identity learned anew
 * with each connection. Where a test must see what another connection sees, it reads through the
 * fixture's db, which does not see the session's uncommitted rows.
 */
#include "session/server_session.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_database.h"

namespace {

using DbSession = SessionTest;

// Renders the last failure as "number:text". The 257-byte buffer cuts the text at 256 bytes.
std::string lastErrorText() {
  uint32_t number = 0;
  char text[257];
  testSession().getLastError(number, text, sizeof text);
  return std::to_string(number) + ":" + text;
}

// The session never connected: getLastError must still overwrite the caller's 7 and "stale",
// because the default number is 0 and a zero number copies an empty text.
TEST(DbSessionStart, HasNoLastErrorBeforeAnyFailure) {
  // A fresh session, before anything has failed.
  const ServerSession session;
  uint32_t number = 7;
  char text[16] = "stale";
  EXPECT_EQ(session.getLastError(number, text, sizeof text), 0);
  EXPECT_EQ(number, 0u);
  EXPECT_STREQ(text, "");
}

// A SET statement gives no result set, so the cursor stays empty, and both fetchRow and freeResult
// answer -1 for it.
TEST_F(DbSession, AStatementWithoutResultHoldsNoResult) {
  QueryCursor cursor("SET @zarnik = 1");
  EXPECT_EQ(testSession().execute(cursor), 0);
  EXPECT_EQ(cursor.resultHandle, nullptr);
  EXPECT_EQ(testSession().lastError().errorNumber, 0u);
  DbRow row = nullptr;
  EXPECT_EQ(testSession().fetchRow(cursor, row), -1);
  EXPECT_EQ(testSession().freeResult(cursor), -1);
}

// Two rows, the second a NULL that comes back as nullptr. rowsFetched counts delivered rows only,
// so the two end-of-result fetches leave it at 2. freeResult resets it to 0 and leaves a cursor
// without a result.
TEST_F(DbSession, FetchesEveryRowThenReportsNoFurtherRow) {
  QueryCursor cursor("SELECT 'a' UNION ALL SELECT NULL");
  ASSERT_EQ(testSession().execute(cursor), 0);
  DbRow row = nullptr;
  EXPECT_EQ(testSession().fetchRow(cursor, row), 0);
  EXPECT_STREQ(row[0], "a");
  EXPECT_EQ(cursor.rowsFetched, 1u);
  EXPECT_EQ(testSession().fetchRow(cursor, row), 0);
  EXPECT_EQ(row[0], nullptr);
  EXPECT_EQ(cursor.rowsFetched, 2u);
  EXPECT_EQ(testSession().fetchRow(cursor, row), kNoFurtherRow);
  EXPECT_EQ(testSession().fetchRow(cursor, row), kNoFurtherRow);
  EXPECT_EQ(cursor.rowsFetched, 2u);
  EXPECT_EQ(testSession().freeResult(cursor), 0);
  EXPECT_EQ(cursor.rowsFetched, 0u);
  EXPECT_EQ(testSession().fetchRow(cursor, row), -1);
  EXPECT_EQ(testSession().freeResult(cursor), -1);
}

// An empty result is still a stored result: fetchRow answers kNoFurtherRow at once, and that code
// is not recorded as a failure.
TEST_F(DbSession, AQueryWithoutMatchGivesNoFurtherRowAndNoError) {
  QueryCursor cursor("SELECT KstNum FROM O1003KSTSTELLE WHERE KstApz = 'none'");
  ASSERT_EQ(testSession().execute(cursor), 0);
  DbRow row = nullptr;
  EXPECT_EQ(testSession().fetchRow(cursor, row), kNoFurtherRow);
  EXPECT_EQ(testSession().lastError().errorNumber, 0u);
  testSession().freeResult(cursor);
}

// The server's number 1146 is execute's own result, and the rejected statement leaves the cursor
// without a result.
TEST_F(DbSession, ARejectedStatementRecordsItsErrorAndLeavesTheCursor) {
  QueryCursor cursor("SELECT * FROM no_such_table");
  EXPECT_EQ(testSession().execute(cursor), 1146);
  EXPECT_EQ(cursor.resultHandle, nullptr);
  EXPECT_EQ(lastErrorText(), "1146:Table 'qvs_test.no_such_table' doesn't exist");
  EXPECT_EQ(testSession().freeResult(cursor), -1);

  // A later success clears the number. The text is the library's own,
  // read at the moment of the copy.
  QueryCursor ok("SELECT 1");
  ASSERT_EQ(testSession().execute(ok), 0);
  EXPECT_EQ(testSession().lastError().errorNumber, 0u);
  testSession().freeResult(ok);
}

// The pointer is taken before reopen. It must stay valid and keep its text, because the session
// holds the bytes in its own buffer, not in the connection.
TEST_F(DbSession, TheLastErrorsTextOutlivesTheConnectionItCameFrom) {
  QueryCursor cursor("SELECT * FROM no_such_table");
  ASSERT_EQ(testSession().execute(cursor), 1146);
  const char* text = testSession().lastError().errorText;
  // The connection under the session is closed and made anew; its
  // statements succeed, which clears the number but not the text.
  ASSERT_EQ(testSession().reopen(5), 0);
  EXPECT_STREQ(text, "Table 'qvs_test.no_such_table' doesn't exist");
  EXPECT_EQ(testSession().lastError().errorText, text);
}

// A 6-byte buffer holds 5 bytes of text plus the terminator, so "Table doesn't..." becomes
// "Table".
TEST_F(DbSession, GetLastErrorCutsTheTextToTheBuffer) {
  QueryCursor cursor("SELECT * FROM no_such_table");
  testSession().execute(cursor);
  uint32_t number = 0;
  char text[6];
  testSession().getLastError(number, text, sizeof text);
  EXPECT_EQ(number, 1146u);
  EXPECT_STREQ(text, "Table");
}

// The session's own autocommit must read 0. The insert stays invisible to db, a separate
// connection, until commit answers 1.
TEST_F(DbSession, RunsWithAutocommitOffUntilCommit) {
  QueryCursor autocommit("SELECT @@autocommit");
  ASSERT_EQ(testSession().execute(autocommit), 0);
  DbRow row = nullptr;
  ASSERT_EQ(testSession().fetchRow(autocommit, row), 0);
  EXPECT_STREQ(row[0], "0");
  testSession().freeResult(autocommit);

  QueryCursor insert("INSERT INTO O1003KSTSTELLE (KstApz, KstSta, KstNum) VALUES ('1', 0, 'K1')");
  ASSERT_EQ(testSession().execute(insert), 0);
  EXPECT_EQ(db->rowsText("SELECT KstNum FROM qvs_test.O1003KSTSTELLE"), "");
  EXPECT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT KstNum FROM qvs_test.O1003KSTSTELLE"), "K1\n");
}

// The session asks the server's packet limit with each connection: a
// session made again on a server with another limit keeps within that one.
TEST_F(DbSession, KnowsThePacketLimitOfEachConnection) {
  // Reads the global value, which is what a new session gets. The session's limit is 64 bytes
  // below it: 4096 gives 4032.
  const auto limitOfNewSessions = [&] {
    return std::stoul(db->rowsText("SELECT @@GLOBAL.max_allowed_packet"));
  };
  EXPECT_EQ(testSession().statementLimit() + 64, limitOfNewSessions());
  db->exec("SET GLOBAL max_allowed_packet = 4096");
  ASSERT_EQ(testSession().reopen(5), 0);
  EXPECT_EQ(testSession().statementLimit(), 4096u - 64);
  db->exec("SET GLOBAL max_allowed_packet = DEFAULT");
  ASSERT_EQ(testSession().reopen(5), 0);
  EXPECT_EQ(testSession().statementLimit() + 64, limitOfNewSessions());
}

// Each connection tells, with its packet limit, which session it is on
// which server instance: a session made again is another on the same one.
TEST_F(DbSession, KnowsWhichSessionEachConnectionIsOnWhichServer) {
  // Reads CONNECTION_ID() through the session itself, to compare with what identity recorded.
  const auto connectionId = [] {
    QueryCursor cursor("SELECT CONNECTION_ID()");
    EXPECT_EQ(testSession().execute(cursor), 0);
    DbRow row = nullptr;
    EXPECT_EQ(testSession().fetchRow(cursor, row), 0);
    const std::string id = row != nullptr ? row[0] : "";
    testSession().freeResult(cursor);
    return id;
  };
  const SessionIdentity first = testSession().identity();
  ASSERT_TRUE(first.known);
  EXPECT_EQ(first.id, connectionId());
  ASSERT_EQ(testSession().reopen(5), 0);
  const SessionIdentity second = testSession().identity();
  ASSERT_TRUE(second.known);
  EXPECT_EQ(second.id, connectionId());
  // Reopen makes another server session, and so a new id, on the same instance.
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.instance, first.instance);
}

}  // namespace
