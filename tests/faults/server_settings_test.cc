// zarnik on servers set up the way real installations are. Each setting
// here is legal, none is the server's default, and none is one that zarnik
// may ask a customer to change: a run under it must do exactly what the
// same run does on the server's defaults (tests/support/settings_run.h),
// without a word about the connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/settings_run.h"

namespace {

using ServerSettings = SettingsRun;

TEST_F(ServerSettings, EverySqlModeGivesTheEffectsOfTheDefault) {
  const char kReset[] = "SET GLOBAL sql_mode = DEFAULT";
  expectAsOnTheDefaults({
      {"not strict", "SET GLOBAL sql_mode = ''", kReset},
      {"NO_BACKSLASH_ESCAPES", "SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'", kReset},
      {"NO_BACKSLASH_ESCAPES, not strict", "SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'", kReset},
      {"ANSI_QUOTES", "SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES,ANSI_QUOTES'", kReset},
      {"ANSI", "SET GLOBAL sql_mode = 'ANSI'", kReset},
      {"PAD_CHAR_TO_FULL_LENGTH", "SET GLOBAL sql_mode = 'STRICT_ALL_TABLES,PAD_CHAR_TO_FULL_LENGTH'",
       kReset},
      {"TRADITIONAL", "SET GLOBAL sql_mode = 'TRADITIONAL'", kReset},
      {"ORACLE", "SET GLOBAL sql_mode = 'ORACLE'", kReset},
  });
}

TEST_F(ServerSettings, SessionDefaultsOfTheServerGiveTheEffectsOfTheDefault) {
  expectAsOnTheDefaults({
      {"autocommit off by init_connect", "SET GLOBAL init_connect = 'SET autocommit = 0'",
       "SET GLOBAL init_connect = ''"},
      {"autocommit on by init_connect", "SET GLOBAL init_connect = 'SET autocommit = 1'",
       "SET GLOBAL init_connect = ''"},
      {"SERIALIZABLE", "SET GLOBAL TRANSACTION ISOLATION LEVEL SERIALIZABLE",
       "SET GLOBAL TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {"READ UNCOMMITTED", "SET GLOBAL TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
       "SET GLOBAL TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {"max_statement_time", "SET GLOBAL max_statement_time = 30", "SET GLOBAL max_statement_time = 0"},
      {"net timeouts of a second", "SET GLOBAL net_read_timeout = 1, GLOBAL net_write_timeout = 1",
       "SET GLOBAL net_read_timeout = DEFAULT, GLOBAL net_write_timeout = DEFAULT"},
      {"character_set_server utf8mb4",
       "SET GLOBAL character_set_server = utf8mb4, GLOBAL collation_server = utf8mb4_general_ci",
       "SET GLOBAL character_set_server = DEFAULT, GLOBAL collation_server = DEFAULT"},
      {"character_set_server latin1",
       "SET GLOBAL character_set_server = latin1, GLOBAL collation_server = latin1_swedish_ci",
       "SET GLOBAL character_set_server = DEFAULT, GLOBAL collation_server = DEFAULT"},
      {"lock wait timeout of a second", "SET GLOBAL innodb_lock_wait_timeout = 1",
       "SET GLOBAL innodb_lock_wait_timeout = 2"},
  });
}

TEST_F(ServerSettings, EveryBinaryLogFormatGivesTheEffectsOfTheDefault) {
  const char kReset[] = "SET GLOBAL binlog_format = DEFAULT, GLOBAL sync_binlog = DEFAULT";
  expectAsOnTheDefaults({
      {"ROW", "SET GLOBAL binlog_format = 'ROW', GLOBAL sync_binlog = 1", kReset},
      {"STATEMENT", "SET GLOBAL binlog_format = 'STATEMENT', GLOBAL sync_binlog = 1", kReset},
      {"MIXED", "SET GLOBAL binlog_format = 'MIXED', GLOBAL sync_binlog = 1", kReset},
  });
}

// The booking table as a customer's may differ from sql/tenant.sql; the
// table is put back into the file's shape before its rows are read.
TEST_F(ServerSettings, ABookingTableOfAnotherShapeGivesTheEffectsOfTheDefault) {
  expectAsOnTheDefaults({
      {"an extra column with a default", "", "",
       "ALTER TABLE qvs_test.QVS321BCH ADD COLUMN BchExtra INT NOT NULL DEFAULT 7",
       "ALTER TABLE qvs_test.QVS321BCH DROP COLUMN BchExtra"},
      {"the columns in another order", "", "",
       "ALTER TABLE qvs_test.QVS321BCH MODIFY BchKst VARCHAR(30) NOT NULL FIRST, "
       "MODIFY BchPnr VARCHAR(8) NOT NULL AFTER BchFcd",
       "ALTER TABLE qvs_test.QVS321BCH MODIFY BchPnr VARCHAR(8) NOT NULL FIRST, "
       "MODIFY BchKst VARCHAR(30) NOT NULL AFTER BchFcd"},
  });
}

// Down to the smallest limit a server takes, every statement fits: the
// import completes as on the default limit.
TEST_F(ServerSettings, EveryPacketLimitGivesTheEffectsOfTheDefault) {
  // The server takes a packet up to the larger of max_allowed_packet and
  // net_buffer_length: both are set.
  const char kReset[] = "SET GLOBAL max_allowed_packet = DEFAULT, GLOBAL net_buffer_length = DEFAULT";
  expectAsOnTheDefaults({
      {"1024 bytes", "SET GLOBAL max_allowed_packet = 1024, GLOBAL net_buffer_length = 1024", kReset},
      {"4096 bytes", "SET GLOBAL max_allowed_packet = 4096, GLOBAL net_buffer_length = 1024", kReset},
      {"16384 bytes", "SET GLOBAL max_allowed_packet = 16384, GLOBAL net_buffer_length = 1024", kReset},
  });
}

// A server that ignores the character set a client asks for at connect
// hands every session its own: the run makes its session latin1 anyway.
TEST_F(ServerSettings, AServerThatIgnoresTheHandshakesCharacterSetGivesTheEffectsOfTheDefault) {
  server->restartWith({"--log-bin=binlog", "--server-id=1", "--skip-character-set-client-handshake",
                       "--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci"});
  db = std::make_unique<TestDatabase>();
  expectAsOnTheDefaults({{"skip-character-set-client-handshake, utf8mb4"}});
}

// An administrator's backup takes the global read lock while the run
// reads; the run waits for it and then does what it would have done.
TEST_F(ServerSettings, AGlobalReadLockHeldAWhileGivesTheEffectsOfTheDefault) {
  auto locker = std::make_unique<TestDatabase>();
  const RunEffects locked =
      run({"a global read lock"}, {[&] { locker->exec("FLUSH TABLES WITH READ LOCK"); },
                                   [&] {
                                     const bool waiting = waitForStatement("Waiting for %lock%").session >= 0;
                                     locker.reset();  // its session ends, and its lock with it
                                     EXPECT_TRUE(waiting) << "the run never waited for the lock";
                                   }});
  expectSameEffects(locked, defaults);
}

}  // namespace
