// One file's import on a server of the test's own, as an account with the
// rights of sql/grants.sql alone, for comparing runs under server settings
// and server interventions with the run on the server's defaults.
//
// The file's bookings go every way a booking can go: stored, stored without
// a personnel number or a cost centre, failed as a duplicate of a row that
// is in the table before the run or of an earlier booking of the same file,
// texts with quotes, backslashes and bytes above 0x7F.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

// The account's name in the process list, and as a grantee.
inline constexpr char kSettingsUser[] = "zarnik_least";
inline constexpr char kSettingsAccount[] = "'zarnik_least'@'localhost'";

// What root sets before a run and sets back after it, and what the test's
// own connection does to the tables before the run and after it (before
// the rows are read).
struct Setting {
  const char* name = "";
  std::string set = {};
  std::string reset = {};
  std::string beforeRun = {};
  std::string afterRun = {};
};

// What happens beside a run: beforeStart once the tables are set up,
// whileRunning while the program runs.
struct Intervention {
  std::function<void()> beforeStart = {};
  std::function<void()> whileRunning = {};
};

class SettingsRun : public testing::Test {
 protected:
  // Starts the server with serverOptions besides the binary log, sets up
  // the account and runs the file on the server as it starts (defaults).
  void SetUpServer(std::vector<std::string> serverOptions);
  void SetUp() override { SetUpServer({}); }

  // The effects of the file's run under setting and intervention, with
  // option files of the program's own (empty for none). The whole result,
  // standard error included, is kept in last.
  RunEffects run(const Setting& setting, const Intervention& intervention = {},
                 const std::string& optionFile = "");

  // Each setting's run gives the effects of defaults, without a line about
  // the connection.
  void expectAsOnTheDefaults(const std::vector<Setting>& settings);

  // A statement of the account's session as the process list shows it.
  struct Waiting {
    long session = -1;  // -1: none within three minutes
    long query = -1;
  };
  // Waits for a statement of the account whose state and text are like the
  // patterns (SQL LIKE), and whose query id is above afterQuery: a
  // statement sent again after one that was ended has a new one.
  Waiting waitForStatement(const std::string& statePattern, const std::string& infoPattern = "%",
                           long afterQuery = -1);

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;
  std::string ini;
  std::string source;
  std::string parameterFile;
  RunEffects defaults;
  ProcessResult last;
};
