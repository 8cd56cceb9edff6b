// A FIFO is a file type of POSIX systems: this test is in the Linux build's
// unit tests only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "records/parameter_file.h"
#include "tests/support/temp_dir.h"

namespace {

// A FIFO given as the parameter file is not opened: that would wait for a
// writer.
TEST(CutUnfinishedLastLine, LeavesAFifoAlone) {
  TempDir dir;
  const std::string fifo = dir.file("wkr.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::uintmax_t cutBytes = 99;
  EXPECT_EQ(cutUnfinishedLastLine(fifo.c_str(), cutBytes), kNoUnfinishedLine);
  EXPECT_EQ(cutBytes, 0u);
}

}  // namespace
