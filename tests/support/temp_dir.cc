/*
 * Creates and removes a test's temporary folder, and reads and writes whole files as bytes.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// A new folder of a random name: create_directory fails for a name that is
// taken, so two tests never share one. Owner-only, as mkdtemp makes it.
TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Up to 100 random names are tried. A taken name, or any other failure, moves on to the next,
  // and after the last one the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("zarnik-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // Owner rights are added first so that remove_all can enter and empty subfolders a test made
  // read-only. Both calls take an error_code, so neither throws from the destructor.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string target = file(name);
  writeFileBytes(target, bytes);
  return target;
}

void writeFileBytes(const std::string& path, std::string_view bytes) {
  // A file that cannot be opened is left unwritten, and nothing is reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat status {};
  // stat succeeds for any kind of entry, so a folder counts too.
  return stat(path.c_str(), &status) == 0;
}
