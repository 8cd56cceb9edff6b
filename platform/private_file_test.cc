#include "platform/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// CR LF, a lone CR and a byte above 0x7F: a file written in text mode on
// Windows would change the first two.
constexpr char kBytes[] = ";DATENBANK;\r\n1;NET8;40B8\r\nlone\rcr \xF6\n";

// The names in dir other than keep: what a failed or finished write left
// behind.
std::vector<std::string> othersIn(const TempDir& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != keep) names.push_back(name);
  }
  return names;
}

TEST(PrivateFile, CreatesANewFileWithTheBytesAsGiven) {
  TempDir dir;
  const std::string path = dir.file("ORVANTIS.INI");
  PrivateFile file;
  ASSERT_EQ(file.create(path), PrivateFile::Created::kCreated);
  ASSERT_TRUE(file.writeAndClose(kBytes));
  EXPECT_EQ(readFileBytes(path), kBytes);
}

TEST(PrivateFile, LeavesAnExistingFileAlone) {
  TempDir dir;
  const std::string path = dir.write("ORVANTIS.INI", "old");
  PrivateFile file;
  EXPECT_EQ(file.create(path), PrivateFile::Created::kExists);
  EXPECT_EQ(readFileBytes(path), "old");
}

TEST(PrivateFile, FailsInAMissingFolder) {
  TempDir dir;
  PrivateFile file;
  EXPECT_EQ(file.create(dir.file("no/such/ORVANTIS.INI")), PrivateFile::Created::kFailed);
  EXPECT_FALSE(lastFileError().empty());
}

// Windows' rename refuses an existing target: replacing is its own call.
TEST(PrivateFile, ReplacesAnExistingFileFromBesideIt) {
  for (const bool targetExists : {true, false}) {
    TempDir dir;
    const std::string path = dir.file("ORVANTIS.INI");
    if (targetExists) dir.write("ORVANTIS.INI", "old contents, longer than the new ones");
    PrivateFile file;
    ASSERT_TRUE(file.createBeside(path));
    ASSERT_TRUE(file.writeAndClose(kBytes));
    ASSERT_TRUE(replaceFile(file.path(), path)) << lastFileError();
    EXPECT_EQ(readFileBytes(path), kBytes) << targetExists;
    EXPECT_TRUE(othersIn(dir, "ORVANTIS.INI").empty()) << targetExists;
  }
}

TEST(PrivateFile, RemoveTakesTheHalfWrittenFileAway) {
  TempDir dir;
  const std::string path = dir.write("ORVANTIS.INI", "old");
  PrivateFile file;
  ASSERT_TRUE(file.createBeside(path));
  file.remove();
  EXPECT_EQ(readFileBytes(path), "old");
  EXPECT_TRUE(othersIn(dir, "ORVANTIS.INI").empty());
}

}  // namespace
