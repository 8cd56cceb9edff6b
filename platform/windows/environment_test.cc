#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or removes the variables for the test and puts them back after it.
class ScopedVariables {
 public:
  explicit ScopedVariables(std::vector<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  // An empty value removes a variable on Windows.
  static void set(const char* name, const std::optional<std::string>& value) {
    _putenv_s(name, value ? value->c_str() : "");
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

std::vector<std::string> filesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    paths.push_back(folder + "\\my.ini");
    paths.push_back(folder + "\\my.cnf");
  }
  return paths;
}

// Connector/C for Windows reads my.ini and my.cnf in the Windows folder, in
// C:\, in the program's folder, then in MARIADB_HOME (or, when that is not
// set, MYSQL_HOME); never a Linux path such as /etc/mysql/my.cnf, which
// Wine would find on its drive Z:, and nothing for HOME.
TEST(ClientOptionFilePaths, AreTheWindowsFoldersOfTheClientLibrary) {
  const char* windows = environmentValue("WINDIR");
  ASSERT_NE(windows, nullptr);
  std::vector<std::string> plain;
  {
    ScopedVariables variables({{"MARIADB_HOME", std::nullopt}, {"MYSQL_HOME", std::nullopt}});
    plain = clientOptionFilePaths();
  }
  // The program's folder: the one that holds this test program.
  ASSERT_EQ(plain.size(), 6u);
  const std::string program = plain[4].substr(0, plain[4].rfind('\\'));
  EXPECT_TRUE(std::filesystem::exists(program + "\\zarnik_unit_tests.exe")) << program;
  const std::vector<std::string> system = {windows, "C:", program};
  EXPECT_EQ(plain, filesIn(system));

  const struct {
    std::optional<std::string> mariadbHome;
    std::optional<std::string> mysqlHome;
    std::vector<std::string> home;
  } cases[] = {
      {std::nullopt, "D:\\srv\\my", {"D:\\srv\\my"}},
      {"D:\\srv\\maria", "D:\\srv\\my", {"D:\\srv\\maria"}},
      // A folder already listed is read once.
      {"C:", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    ScopedVariables variables(
        {{"MARIADB_HOME", c.mariadbHome}, {"MYSQL_HOME", c.mysqlHome}, {"HOME", "Z:\\home\\op"}});
    std::vector<std::string> folders = system;
    folders.insert(folders.end(), c.home.begin(), c.home.end());
    EXPECT_EQ(clientOptionFilePaths(), filesIn(folders));
  }
}

}  // namespace
