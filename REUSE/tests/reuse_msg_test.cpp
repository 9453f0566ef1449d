// The message printer, the kernel's print hooks and the memory zones.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>
#include <string>

#include "reuse/reuse_msg.h"
#include "reuse/reuse_zone.h"

namespace {

std::string gText;
int Accept(const char* text) {
  gText += text;
  return 1;
}
int Refuse(const char*) { return 0; }
int Silent(const char*, ...) { return 0; }

TEST(MessagePrinter, FormatsCutsAndReportsRefusal) {
  msg_set_callback(&Accept);
  gText.clear();
  EXPECT_EQ(msg_print("a %d", 12), 4);
  EXPECT_EQ(msg_printf("-%s", "b"), 2);
  KRN_print("[%c]", 'k');
  KRN_error_print("class error");
  LWQ_DebugBreak();
  EXPECT_EQ(gText, "a 12-b[k]class errordebug break\n");
  const std::string longText(2000, 'x');
  gText.clear();
  EXPECT_EQ(msg_print("%s", longText.c_str()), 1023);
  EXPECT_EQ(gText.size(), 1023u);
  // C_message is the message printer under another name; the console hook prints through it
  // until it is replaced.
  gText.clear();
  EXPECT_EQ(C_message("c%02d", 7), 3);
  KRN_console_print("console %s", "on");
  EXPECT_EQ(gText, "c07console on");
  EXPECT_EQ(C_message("%s", longText.c_str()), 1023);
  gText.clear();
  EXPECT_EQ(clib_message("lib %u", 3u), 5);
  EXPECT_EQ(gText, "lib 3");
  EXPECT_EQ(clib_message("%s", longText.c_str()), 1023);
  KRN_console_print = &Silent;
  gText.clear();
  KRN_console_print("gone");
  EXPECT_EQ(gText, "");
  msg_set_callback(&Refuse);
  EXPECT_EQ(msg_print("no"), -1);
  EXPECT_EQ(C_message("no"), -1);
  EXPECT_EQ(clib_message("no"), -1);
  KRN_reset_print_hooks();
  EXPECT_EQ(KRN_console_print, &msg_print);
  testing::internal::CaptureStdout();
  msg_print("out %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "out 1\n");
}

std::string gHooked;
int Hook(const char* format, ...) {
  va_list values;
  va_start(values, format);
  char text[2048];
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  gHooked += text;
  return 7;
}

// The kernel print function formats (cut at 1023 characters) and hands the text to the print
// hook, whose answer it passes on; a text with '%' in it reaches the hook unchanged.
TEST(MessagePrinter, TemplatesTakeNumbersAndTextsInOrder) {
  char out[64];
  EXPECT_EQ(msg_format(out, sizeof out, "page # of #: '", 3, 12, "cover"), 19);
  EXPECT_STREQ(out, "page 3 of 12: cover");
  EXPECT_EQ(msg_format(out, sizeof out, "' (#)", static_cast<const char*>(nullptr), -7), 5);
  EXPECT_STREQ(out, " (-7)");
  char small[6];
  EXPECT_EQ(msg_format(small, sizeof small, "abc'#", "defgh", 42), 10);  // the full length
  EXPECT_STREQ(small, "abcde");
}

// The base library's print name is the kernel's installed print hook itself.
TEST(MessagePrinter, TheBaseLibraryPrintIsTheKernelPrintHook) {
  KRN_print = &Hook;
  EXPECT_EQ(LWQ_print, &Hook);
  gHooked.clear();
  LWQ_print("GROBUFSIZE=%d K\n", 512);
  EXPECT_EQ(gHooked, "GROBUFSIZE=512 K\n");
  KRN_reset_print_hooks();
  EXPECT_EQ(LWQ_print, KRN_print);
}

TEST(MessagePrinter, KernelPrintGoesThroughThePrintHook) {
  KRN_print = &Hook;
  gHooked.clear();
  EXPECT_EQ(LWQ_VPrintf("Cannot Determine FileFormat for %s\n", "a%d.tif"), 7);
  EXPECT_EQ(gHooked, "Cannot Determine FileFormat for a%d.tif\n");
  gHooked.clear();
  const std::string longText(2000, 'y');
  LWQ_VPrintf("%s", longText.c_str());
  EXPECT_EQ(gHooked.size(), 1023u);
  KRN_reset_print_hooks();
  msg_set_callback(&Accept);
  gText.clear();
  LWQ_VPrintf("to %s", "messages");
  EXPECT_EQ(gText, "to messages");
  KRN_reset_print_hooks();
}

TEST(MemoryZones, BlocksAreAlignedDistinctAndReused) {
  ZONE* zone = zone_new(0, 0);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone_alloc(zone, 0), nullptr);
  EXPECT_EQ(zone_release(zone, nullptr, 16), -1);  // no chunk yet
  std::set<char*> blocks;
  for (int i = 1; i <= 600; ++i) {
    char* b = static_cast<char*>(zone_alloc(zone, size_t(i % 50 + 1)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    std::memset(b, i & 0xFF, size_t(i % 50 + 1));
    blocks.insert(b);
  }
  EXPECT_EQ(blocks.size(), 600u);
  // Three neighbouring blocks given back merge into one run that a larger block can take.
  ZONE* fresh = zone_new(0, 0);
  void* a = zone_alloc(fresh, 16);
  void* b = zone_alloc(fresh, 20);
  void* c = zone_alloc(fresh, 16);
  const size_t before = zone_free_bytes(fresh);
  EXPECT_EQ(zone_release(fresh, a, 16), 0);
  EXPECT_EQ(zone_release(fresh, c, 16), 0);
  EXPECT_EQ(zone_release(fresh, b, 20), 0);
  EXPECT_EQ(zone_free_bytes(fresh), before + 64);
  EXPECT_EQ(zone_alloc(fresh, 60), a);
  EXPECT_EQ(zone_release(nullptr, a, 16), -1);
  zone_delete(fresh);
  zone_delete(zone);
}

TEST(MemoryZones, ResetFreesEveryBlockAndKeepsTheChunks) {
  zone_reset(nullptr);  // accepted
  ZONE* zone = zone_new(2, 65536);
  ASSERT_NE(zone, nullptr);
  zone_reset(zone);  // no chunk yet: stays empty
  EXPECT_EQ(zone_free_bytes(zone), 0u);
  // Two chunks of the zone's size and one larger block in a chunk of its own.
  std::vector<char*> first;
  for (int i = 0; i < 3; ++i) first.push_back(static_cast<char*>(zone_alloc(zone, 40000)));
  char* large = static_cast<char*>(zone_alloc(zone, 200000));
  ASSERT_NE(large, nullptr);
  for (char* b : first) ASSERT_NE(b, nullptr);
  zone_reset(zone);
  EXPECT_EQ(zone_free_bytes(zone), 3 * 65536u + 200000u);
  // The same memory serves again: each chunk is whole again (a block of its full size fits), the
  // large one first since only it can hold that block.
  char* big = static_cast<char*>(zone_alloc(zone, 200000));
  std::set<char*> again;
  for (int i = 0; i < 3; ++i) again.insert(static_cast<char*>(zone_alloc(zone, 65536)));
  EXPECT_EQ(zone_free_bytes(zone), 0u);
  EXPECT_EQ(again.count(nullptr), 0u);
  EXPECT_EQ(big, large);
  for (char* b : first) EXPECT_EQ(again.count(b), 1u);
  std::memset(big, 7, 200000);
  zone_delete(zone);
}

}  // namespace

TEST(MemoryZones, FlagsChooseTheBlockSizeTheFirstBlockAndGivingBlocksBack) {
  struct Case {
    int flags;
    size_t size;
    size_t chunk;  // the free bytes after one 16-byte piece, plus 16
  };
  // The size counts only with flag 2, and never below 8176 bytes.
  for (const Case& c :
       {Case{0, 65536, 8176}, Case{0, 0, 8176}, Case{2, 65536, 65536}, Case{2, 100, 8176}, Case{6, 0x4000, 0x4000}}) {
    ZONE* zone = zone_new(c.flags, c.size);
    ASSERT_NE(zone, nullptr);
    void* piece = zone_alloc(zone, 16);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(zone_free_bytes(zone) + 16, c.chunk) << c.flags << " " << c.size;
    EXPECT_EQ(zone_delete(zone), 0);
  }
  // Flag 1: one block before the first piece.
  ZONE* ready = zone_new(1 | 2, 20000);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(zone_free_bytes(ready), 20000u);
  EXPECT_EQ(zone_release(ready, nullptr, 16), 0);  // a valid zone: it has a block
  EXPECT_EQ(zone_delete(ready), 0);

  // Flag 4: a block wholly free again goes back at once; a block still in use stays whole.
  ZONE* giving = zone_new(2 | 4, 0x4000);
  char* a = static_cast<char*>(zone_alloc(giving, 1024));
  char* b = static_cast<char*>(zone_alloc(giving, 1024));
  char* big = static_cast<char*>(zone_alloc(giving, 0x20000));  // a block of its own
  ASSERT_TRUE(a && b && big);
  EXPECT_EQ(zone_free_bytes(giving), 0x4000u - 2048);
  EXPECT_EQ(zone_release(giving, big, 0x20000), 0);
  EXPECT_EQ(zone_free_bytes(giving), 0x4000u - 2048);  // the big block is gone, not free
  EXPECT_EQ(zone_release(giving, a, 1024), 0);
  EXPECT_EQ(zone_free_bytes(giving), 0x4000u - 1024);
  EXPECT_EQ(zone_release(giving, b, 1024), 0);
  EXPECT_EQ(zone_free_bytes(giving), 0u);        // the last block went back too
  EXPECT_EQ(zone_release(giving, b, 1024), -1);  // no block left
  char* again = static_cast<char*>(zone_alloc(giving, 100));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(zone_free_bytes(giving), 0x4000u - 112);
  EXPECT_EQ(zone_delete(giving), 0);
  // Without flag 4 a free block stays with the zone.
  ZONE* keeping = zone_new(2, 0x4000);
  void* k = zone_alloc(keeping, 1024);
  EXPECT_EQ(zone_release(keeping, k, 1024), 0);
  EXPECT_EQ(zone_free_bytes(keeping), 0x4000u);
  EXPECT_EQ(zone_delete(keeping), 0);
  EXPECT_EQ(zone_delete(nullptr), 0);
}
