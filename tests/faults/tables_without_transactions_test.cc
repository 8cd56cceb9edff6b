// A log table that keeps each row as it is inserted (MyISAM), alone or with
// such a booking table, and the connection ended by KILL CONNECTION while
// the run writes the log row of its first failed insert, waiting for a lock
// that the test holds. Whatever the tables kept is not sent again; the
// effects are those of a run left alone on the defaults. (The booking table
// alone: server_interruptions_test.cc.)
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/settings_run.h"

namespace {

using TablesWithoutTransactions = SettingsRun;

TEST_F(TablesWithoutTransactions, AConnectionEndedWhereTheRunWaitsSendsNothingTwice) {
  const struct {
    const char* name;
    std::string tables;  // ALTER TABLE statements before the run
  } cases[] = {
      {"the log table MyISAM, ended at a log row", "ALTER TABLE QVSYSTEM.Qvs001Log ENGINE=MyISAM"},
      {"both tables MyISAM, ended at a log row",
       "ALTER TABLE QVSYSTEM.Qvs001Log ENGINE=MyISAM; ALTER TABLE qvs_test.QVS321BCH ENGINE=MyISAM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string back =
        "ALTER TABLE QVSYSTEM.Qvs001Log ENGINE=InnoDB; ALTER TABLE qvs_test.QVS321BCH ENGINE=InnoDB";
    auto locker = std::make_unique<TestDatabase>();
    const RunEffects effects =
        run({c.name, "", "", c.tables, back},
            {[&] { locker->exec("LOCK TABLES QVSYSTEM.Qvs001Log WRITE"); },
             [&] {
               const Waiting waiting =
                   waitForStatement("Waiting for table metadata lock", "INSERT INTO QvSystem.Qvs001Log%");
               if (waiting.session >= 0) db->exec("KILL CONNECTION " + std::to_string(waiting.session));
               locker.reset();
               EXPECT_GE(waiting.session, 0) << "the log row never waited for the lock";
             }});
    expectSameEffects(effects, defaults);
    EXPECT_NE(connectionLines(last.output), "");
  }
}

}  // namespace
