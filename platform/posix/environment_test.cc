/*
 * Tests the POSIX option file list and environmentValue, setting the variables each case needs and
 * putting them back afterwards.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or unsets the variables for the test and puts them back after it.
class ScopedVariables {
 public:
  // Records each variable's earlier value, or its absence, before changing it; nullopt unsets the
  // variable, and an empty string sets it empty.
  explicit ScopedVariables(std::vector<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied into a string because the pointer getenv returned may not outlive
      // the setenv that follows.
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The client library reads MARIADB_HOME when it is set, and MYSQL_HOME only
// when it is not; the system folders are read once.
TEST(ClientOptionFilePaths, FollowTheLibrarysOrderAndHomeVariables) {
  // Each case gives the three variables (nullopt leaves one unset) and the whole list expected;
  // the last case shows that a MYSQL_HOME of /etc/mysql adds nothing.
  const struct {
    std::optional<std::string> mariadbHome;
    std::optional<std::string> mysqlHome;
    std::optional<std::string> home;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, {"/etc/my.cnf", "/etc/mysql/my.cnf"}},
      {std::nullopt,
       "/srv/my",
       "/home/op",
       {"/etc/my.cnf", "/etc/mysql/my.cnf", "/srv/my/my.cnf", "/home/op/.my.cnf"}},
      {"/srv/maria",
       "/srv/my",
       "/home/op",
       {"/etc/my.cnf", "/etc/mysql/my.cnf", "/srv/maria/my.cnf", "/home/op/.my.cnf"}},
      {std::nullopt, "/etc/mysql", std::nullopt, {"/etc/my.cnf", "/etc/mysql/my.cnf"}},
  };
  for (const auto& c : cases) {
    // A new ScopedVariables for each case: the previous case's values are put back before the next
    // are set.
    ScopedVariables variables(
        {{"MARIADB_HOME", c.mariadbHome}, {"MYSQL_HOME", c.mysqlHome}, {"HOME", c.home}});
    EXPECT_EQ(clientOptionFilePaths(), c.expected);
  }
}

TEST(EnvironmentValue, TakesAnEmptyValueAsNone) {
  // On POSIX the empty value really is set, so getenv returns an empty string, which
  // environmentValue turns into nullptr.
  ScopedVariables variables(
      {{"ZARNIK_TEST_EMPTY", ""}, {"ZARNIK_TEST_SET", "x"}, {"ZARNIK_TEST_UNSET", std::nullopt}});
  EXPECT_EQ(environmentValue("ZARNIK_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(environmentValue("ZARNIK_TEST_SET"), "x");
  EXPECT_EQ(environmentValue("ZARNIK_TEST_UNSET"), nullptr);
}

}  // namespace
