// The snapshot log: its level from the environment, the lines of each level, the snapshot file
// with its heading and the fall-back to the message printer when the file cannot be opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reuse/reuse_msg.h"
#include "document/snapshot.h"
#include "kernel_test_util.h"

namespace {

std::vector<std::string> gPrinted;

int Capture(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gPrinted.push_back(text);
  return 1;
}

class Snapshot : public KernelTest {
 protected:
  void SetUp() override {
    saved = KRN_print;
    KRN_print = Capture;
    gPrinted.clear();
    unsetenv("QUOR_SNAPSHOT");
    unsetenv("QUOR_SNAPSHOTFILE");
    SNAPSHOT_reset();
  }
  void TearDown() override {
    SNAPSHOT_reset();
    KRN_print = saved;
    unsetenv("QUOR_SNAPSHOT");
    unsetenv("QUOR_SNAPSHOTFILE");
  }
  static std::string Joined() {
    std::string all;
    for (const std::string& s : gPrinted) all += s;
    return all;
  }
  KRN_print_fn saved = nullptr;
};

TEST_F(Snapshot, OffWithoutALevelEvenWithAFileName) {
  char path[] = "/tmp/snapshot_off_XXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  const std::string file = std::string(path) + "/snap.log";
  setenv("QUOR_SNAPSHOTFILE", file.c_str(), 1);
  EXPECT_EQ(SNAPSHOT_level(), 0);
  SNAPSHOT_trace("AFTER LOAD x");
  SNAPSHOT_log("line\n");
  EXPECT_TRUE(gPrinted.empty());
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  rmdir(path);
}

TEST_F(Snapshot, EachLevelWritesItsLines) {
  struct Case {
    const char* level;
    bool times, memory;
  };
  const Case cases[] = {{"1", true, false}, {"2", false, true}, {"3", true, true}};
  for (const Case& c : cases) {
    SNAPSHOT_reset();
    gPrinted.clear();
    setenv("QUOR_SNAPSHOT", c.level, 1);
    SNAPSHOT_trace("AFTER RESET_DATABASE");
    const std::string all = Joined();
    EXPECT_EQ(all.rfind("---- AFTER RESET_DATABASE\n", 0), 0u) << all;
    EXPECT_EQ(all.find("USR=") != std::string::npos, c.times) << c.level;
    EXPECT_EQ(all.find("MEM=") != std::string::npos, c.memory) << c.level;
    EXPECT_EQ(all.find("VISU = ") != std::string::npos, c.memory) << c.level;
    EXPECT_EQ(all.find("MM_USED"), std::string::npos);
  }
  // The second snapshot gives the differences to the first.
  SNAPSHOT_reset();
  gPrinted.clear();
  setenv("QUOR_SNAPSHOT", "1", 1);
  SNAPSHOT_times();
  SNAPSHOT_times();
  ASSERT_EQ(gPrinted.size(), 2u);
  int t = 0, dt = 0;
  ASSERT_EQ(std::sscanf(gPrinted[1].c_str(), "USR=%d/%d", &t, &dt), 2);
  EXPECT_GE(t, dt);
  EXPECT_GE(dt, 0);
}

void PrintInto(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gPrinted.push_back(text);
}

// The process status is one line of the working set, the swapped-out part and the memory still
// available; the working set is the resident size the system counts.
TEST_F(Snapshot, TheProcessStatusLine) {
  MEM_print_process_status(PrintInto);
  ASSERT_EQ(gPrinted.size(), 1u);
  long rss = -1, swap = -1, available = -1;
  ASSERT_EQ(
      std::sscanf(gPrinted[0].c_str(), "WORKINGSET = %ldk PAGEFILE = %ldk AVAILABLE = %ldk\n", &rss, &swap, &available),
      3)
      << gPrinted[0];
  // The resident size the system gives in pages (statm) is the same measure, taken a moment later.
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%ld %ld", &pages, &resident), 2);
  std::fclose(statm);
  const long resident_k = resident * (sysconf(_SC_PAGESIZE) / 1024);
  EXPECT_GT(rss, 0);
  EXPECT_NEAR(static_cast<double>(rss), static_cast<double>(resident_k), 0.1 * static_cast<double>(resident_k) + 4096);
  EXPECT_GE(swap, 0);
  EXPECT_GT(available, 0);
  MEM_print_process_status(nullptr);  // no printer: nothing
  EXPECT_EQ(gPrinted.size(), 1u);
  // A memory snapshot ends with it.
  gPrinted.clear();
  setenv("QUOR_SNAPSHOT", "2", 1);
  SNAPSHOT_times();
  ASSERT_FALSE(gPrinted.empty());
  EXPECT_EQ(gPrinted.back().rfind("WORKINGSET = ", 0), 0u) << Joined();
}

SNAPSHOT_PoolStatistics gPools;
bool Pools(SNAPSHOT_PoolStatistics* out) {
  *out = gPools;
  return true;
}

// A memory manager that keeps pool statistics gets its lines: used and allocated memory (bytes
// under level bit 4, else kilobytes) with the differences to the previous snapshot, the detail
// allocator and the leak count; one that reports no allocated memory gets none.
TEST_F(Snapshot, PoolStatisticsOfAManagerThatKeepsThem) {
  const SNAPSHOT_PoolSource old = SNAPSHOT_set_pool_statistics(Pools);
  gPools = SNAPSHOT_PoolStatistics{};
  gPools.used = 40960;
  gPools.allocated = 102400;
  gPools.shares[0] = 50;
  gPools.shares[1] = 30;
  gPools.shares[2] = 20;
  gPools.big = 8192;
  gPools.detail = 3072;
  gPools.leaks = 2;
  setenv("QUOR_SNAPSHOT", "2", 1);
  SNAPSHOT_memory(2);
  ASSERT_EQ(gPrinted.size(), 3u) << Joined();
  EXPECT_EQ(gPrinted[0], "MM_USED    40k/   40k MM_ALLOC   100k=|50|30|20| BIG=    8k/    8k\n");
  EXPECT_EQ(gPrinted[1], "DTL_ALLOC :     3k\n");
  EXPECT_EQ(gPrinted[2], "MM_leak : 2\n");
  gPrinted.clear();
  gPools.used = 51200;
  SNAPSHOT_memory(6);
  ASSERT_EQ(gPrinted.size(), 3u) << Joined();
  EXPECT_EQ(gPrinted[0], "MM_USED    51200/   10240 MM_ALLOC   102400=|50|30|20| BIG=    8k/    0k\n");
  gPrinted.clear();
  gPools.allocated = 0;
  SNAPSHOT_memory(2);
  EXPECT_TRUE(gPrinted.empty()) << Joined();
  SNAPSHOT_set_pool_statistics(old);
}

TEST_F(Snapshot, FileWithHeadingOrOneMessageWhenItCannotOpen) {
  char path[] = "/tmp/snapshot_file_XXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  const std::string file = std::string(path) + "/snap.log";
  setenv("QUOR_SNAPSHOT", "1", 1);
  setenv("QUOR_SNAPSHOTFILE", file.c_str(), 1);
  SNAPSHOT_trace("AFTER SAVE a.grs");
  SNAPSHOT_log("%s\n", std::string(700, 'x').c_str());
  ASSERT_EQ(gPrinted.size(), 1u);
  EXPECT_EQ(gPrinted[0], "Logging in file " + file + "\n");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  EXPECT_EQ(body.rfind("all timings in 1/100 sec\nall memory in 1024 bytes\n"
                       "MEM=total heap memory (including non-commited)\n"
                       "MM_=memory owned by lwquor memory-pools\nall data as ABS_VALUE/DELTA_VALUE\n"
                       "---- AFTER SAVE a.grs\nUSR=",
                       0),
            0u)
      << body;
  // A line is cut at 511 characters.
  EXPECT_NE(body.find(std::string(511, 'x')), std::string::npos);
  EXPECT_EQ(body.find(std::string(512, 'x')), std::string::npos);
  SNAPSHOT_reset();
  unlink(file.c_str());

  gPrinted.clear();
  setenv("QUOR_SNAPSHOTFILE", (file + "/missing/snap.log").c_str(), 1);
  SNAPSHOT_log("one\n");
  SNAPSHOT_log("two\n");
  ASSERT_EQ(gPrinted.size(), 3u);
  EXPECT_EQ(gPrinted[0].rfind("Cannot open snapshot file ", 0), 0u);
  EXPECT_EQ(gPrinted[1], "one\n");
  EXPECT_EQ(gPrinted[2], "two\n");
  rmdir(path);
}

}  // namespace
