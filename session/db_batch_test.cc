#include "session/db_batch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/scripted_session.h"
#include "tests/support/test_database.h"

namespace {

using Batch = SessionTest;

// A static batch: it is too large for a test's stack.
DbBatch& freshBatch() {
  static DbBatch batch(testSession());
  batch.clear();
  return batch;
}

std::string firstColumn(QueryCursor& cursor) {
  DbRow row = nullptr;
  if (testSession().fetchRow(cursor, row) != 0) return "<no row>";
  return row[0] != nullptr ? row[0] : "NULL";
}

TEST_F(Batch, EachResultIsTakenAsDbExecuteGivesIt) {
  DbBatch& batch = freshBatch();
  ASSERT_TRUE(batch.add("SELECT 'a;b'"));
  ASSERT_TRUE(batch.add("SET @zarnik = 5"));
  ASSERT_TRUE(batch.add("SELECT @zarnik UNION ALL SELECT NULL"));
  QueryCursor cursor(nullptr);
  ASSERT_EQ(batch.next(cursor), 0);
  EXPECT_EQ(firstColumn(cursor), "a;b");
  EXPECT_EQ(testSession().freeResult(cursor), 0);

  ASSERT_EQ(batch.next(cursor), 0);
  EXPECT_EQ(cursor.resultHandle, nullptr);
  EXPECT_EQ(testSession().lastError().errorNumber, 0u);
  EXPECT_EQ(testSession().freeResult(cursor), -1);

  ASSERT_EQ(batch.next(cursor), 0);
  EXPECT_EQ(firstColumn(cursor), "5");
  EXPECT_EQ(firstColumn(cursor), "NULL");
  EXPECT_EQ(firstColumn(cursor), "<no row>");
  testSession().freeResult(cursor);
  EXPECT_EQ(batch.next(cursor), kStatementNotRun);
}

// The server stops at the first statement that fails: what comes after it
// in the batch did not run, and the failure is the session's last error.
TEST_F(Batch, NothingAfterAFailedStatementRuns) {
  const struct {
    const char* name;
    std::vector<std::string> statements;
    std::vector<int> results;
    const char* rows;
  } cases[] = {
      {"failure in the middle",
       {"INSERT INTO O1003KSTSTELLE VALUES ('1', 0, 'K1')", "INSERT INTO no_such_table VALUES (1)",
        "INSERT INTO O1003KSTSTELLE VALUES ('2', 0, 'K2')"},
       {0, 1146, kStatementNotRun},
       "K1\n"},
      {"failure first",
       {"INSERT INTO O1003KSTSTELLE VALUES ('1', 0, 'K1'), ('1', 0, 'K1')",
        "INSERT INTO O1003KSTSTELLE VALUES ('2', 0, 'K2')"},
       {1062, kStatementNotRun},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rollbackTestSession();
    DbBatch& batch = freshBatch();
    for (const std::string& statement : c.statements) ASSERT_TRUE(batch.add(statement));
    for (const int expected : c.results) {
      QueryCursor cursor(nullptr);
      EXPECT_EQ(batch.next(cursor), expected);
    }
    EXPECT_EQ(testSession().lastError().errorNumber, static_cast<uint32_t>(c.results[c.results.size() - 2]));
    ASSERT_EQ(testSession().commit(), 1);
    EXPECT_EQ(db->rowsText("SELECT KstNum FROM qvs_test.O1003KSTSTELLE ORDER BY KstNum"), c.rows);
    db->exec("DELETE FROM qvs_test.O1003KSTSTELLE");
  }
}

// After a batch the session's next single statement runs on its own: a text
// with a second statement in it is one statement to the server, and wrong.
TEST_F(Batch, ASingleStatementAfterABatchNeverRunsASecondOne) {
  db->exec("CREATE TABLE qvs_test.KEEPME (Kept INT)");
  DbBatch& batch = freshBatch();
  ASSERT_TRUE(batch.add("SELECT 1"));
  ASSERT_TRUE(batch.add("SELECT 2"));
  QueryCursor cursor(nullptr);
  ASSERT_EQ(batch.next(cursor), 0);  // the second result is never taken

  QueryCursor hostile("DO 1;DROP TABLE KEEPME");
  EXPECT_EQ(testSession().execute(hostile), 1064);
  QueryCursor plain("SELECT 3");
  ASSERT_EQ(testSession().execute(plain), 0);
  EXPECT_EQ(firstColumn(plain), "3");
  testSession().freeResult(plain);
  EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'keepme'"),
            "1\n");
  db->exec("DROP TABLE qvs_test.KEEPME");
}

TEST_F(Batch, AOneStatementBatchRunsLikeDbExecute) {
  DbBatch& batch = freshBatch();
  ASSERT_TRUE(batch.add("SELECT 'only'"));
  QueryCursor cursor(nullptr);
  ASSERT_EQ(batch.next(cursor), 0);
  EXPECT_EQ(firstColumn(cursor), "only");
  testSession().freeResult(cursor);
  EXPECT_EQ(batch.next(cursor), kStatementNotRun);
}

TEST(BatchBounds, AddRefusesWhatExceedsTheCountOrTheBytes) {
  DbBatch& batch = freshBatch();
  for (std::size_t i = 0; i < DbBatch::kMaxStatements; ++i) ASSERT_TRUE(batch.add("DO 1"));
  EXPECT_FALSE(batch.add("DO 1"));
  EXPECT_EQ(batch.size(), DbBatch::kMaxStatements);

  batch.clear();
  const std::string half(DbBatch::kMaxBytes / 2 - 1, ' ');
  EXPECT_TRUE(batch.add(half));  // with its separator, half the bytes
  EXPECT_TRUE(batch.add(half));
  EXPECT_FALSE(batch.add(""));  // no byte left for the separator
  EXPECT_EQ(batch.size(), 2u);

  batch.clear();
  EXPECT_FALSE(batch.add(std::string(DbBatch::kMaxBytes, ' ')));
  EXPECT_TRUE(batch.empty());
}

// The server's packet limit bounds the text of statements sent together;
// the first statement goes whatever it is.
TEST(BatchBounds, AddKeepsWithinTheSessionsStatementLimit) {
  const struct {
    const char* name;
    std::size_t limit;
    std::size_t added;
  } cases[] = {
      {"room for all three", 14, 3},  // "DO 1;DO 2;DO 3" is 14 bytes
      {"one byte short of the third", 13, 2},
      {"one byte short of the second", 8, 1},
      {"less than the first: it goes alone", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.limit = c.limit;
    const auto batch = std::make_unique<DbBatch>(session);
    std::size_t added = 0;
    for (const char* statement : {"DO 1", "DO 2", "DO 3"}) {
      if (!batch->add(statement)) break;
      ++added;
    }
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(batch->size(), c.added);
  }
}

}  // namespace
