// The record stream: varint forms, record headers, reading with missing arguments, text
// bytes and ignored runs, dispatch with nesting, the writers and their refusals, and the
// bounds on broken input.
#include "libgro/grodispatch.h"

#include <gtest/gtest.h>
#include <reuse/reuse_misc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vuro/control_baseclass.h"
#include "libgro/gro_test_util.h"

namespace {

// A file over bytes, current for the life of the object; counts the controller's reports.
struct Stream {
  GRO_FILE file{};
  GRO_FILE* previous;
  // The body points file.data at this object's own copy of the bytes, so a copied Stream would
  // still read from the original. Streams may overlap in one test: the newest is current, and
  // destruction in reverse order puts each predecessor back.
  explicit Stream(const Bytes& bytes, int32_t kind = kGRO_Drawing) : data(bytes) {
    file.kind = kind;
    file.data = data.data();
    file.dataSize = file.dataEnd = data.size();
    previous = gro_set_current_file(&file);
    gro_reset_reader();
  }
  ~Stream() {
    gro_set_current_file(previous);
    // Frees the buffer the writers grew; for a stream that wrote nothing the pointer is null and
    // free does nothing.
    std::free(file.out);
  }
  Bytes written() const { return Bytes(file.out, file.out + file.outPosition); }
  Bytes data;
};

// Counts reports through the controller's level counters.

Bytes Varint(int32_t v) {
  // The longest form of a 32-bit value takes five bytes, so eight leave room.
  uint8_t out[8];
  const int n = put_varint7(out, v);
  return Bytes(out, out + n);
}

TEST(GroVarint, ShortestFormsAndDecoding) {
  // Seven-bit groups go highest first, with the top bit set on all but the last byte; bit 6 of the
  // first byte is the sign. So 64 cannot be 0x40, which reads as -64, and needs a leading 0x80.
  // 200 is 1 x 128 + 72, giving 81 48.
  const std::vector<std::pair<int32_t, Bytes>> cases = {
      {5, {0x05}},
      {-1, {0x7F}},
      {63, {0x3F}},
      {-64, {0x40}},
      {64, {0x80, 0x40}},
      {-65, {0xFF, 0x3F}},
      {200, {0x81, 0x48}},
      {INT32_MAX, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT32_MIN, {0xF8, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(Varint(value), bytes) << value;
    Stream s(bytes);
    EXPECT_EQ(gro_read_varint(&s.file), value) << value;
    EXPECT_EQ(s.file.position, bytes.size());
  }
  // A padded form must decode too: 0 x 128 + 6 is 6. Counted headers rely on this, as their count
  // has a fixed width.
  Stream longer({0x80, 0x06});
  EXPECT_EQ(gro_read_varint(&longer.file), 6);
}

TEST(GroVarint, RunsLongerThanFiveBytesEndTheStream) {
  Silence();
  const int32_t before = Reported();
  Stream s({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x06});
  gro_read_varint(&s.file);
  EXPECT_NE(s.file.ioError, 0);
  EXPECT_EQ(Reported(), before + 1);
  int32_t count = 5;
  EXPECT_EQ(gro_next_record(&count), -1);
}

TEST(GroRecords, HeadersArgumentsAndMissingValues) {
  Stream s({});
  // Up to six arguments fit in the first byte as 16 + count (22 here). 23 announces that the count
  // follows as a varint, before the command.
  gro_put_header(6, 65);
  gro_put_header(7, 65);
  EXPECT_EQ(s.written(), (Bytes{22, 65, 23, 0x07, 65}));

  Stream r({18, 68, 0x05, 0x80, 0x40, 0});
  int32_t count = 0;
  EXPECT_EQ(gro_next_record(&count), 68);
  EXPECT_EQ(count, 2);
  int32_t v[5] = {9, 9, 9, 9, 9};
  // The record holds two values in three bytes. Asking for five still succeeds, and the missing
  // ones become 0 instead of keeping the 9s.
  EXPECT_EQ(gro_read_ints(5, v), 1);
  EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{5, 64, 0, 0, 0}));
  EXPECT_EQ(gro_next_record(&count), -1);
  EXPECT_EQ(gro_remaining_count(), -1);
  gro_read_ints(5, v);
  EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>(5, 0)));
}

TEST(GroRecords, WritersGiveTheGoldenBytes) {
  Stream s({});
  gro_put_string("abc");
  EXPECT_EQ(s.written(), (Bytes{19, 0x21, 0x61, 0x62, 0x63}));

  Stream t({});
  const int32_t values[] = {3, 0, 64, 0, 0};
  // Only trailing zeros are dropped, so the inner 0 stays and three arguments remain. Readers fill
  // missing arguments with 0, so nothing is lost.
  gro_put_trimmed(5, 68, values);
  const int32_t zeros[] = {0, 0};
  gro_put_trimmed(2, 69, zeros);
  EXPECT_EQ(t.written(), (Bytes{19, 68, 3, 0, 0x80, 0x40, 16, 69}));

  Stream c({});
  // The count is unknown until the arguments are written, so its offset is kept and filled in
  // afterwards. The two reserved bytes mean nothing has to move.
  const size_t at = gro_put_counted_header(57);
  for (int i = 0; i < 6; ++i) gro_literal("\x01", 1);
  gro_put_varint_fixed(at, 6);
  EXPECT_EQ(c.written(), (Bytes{23, 0x80, 0x06, 57, 1, 1, 1, 1, 1, 1}));

  // Many records grow the buffer.
  Stream big({});
  // Each record is two header bytes plus six for 3, 0, 64, 0, 0, since 64 takes two; unlike
  // gro_put_trimmed, the trailing zeros are written.
  for (int i = 0; i < 10000; ++i) gro_univ(32, values, 5);
  EXPECT_EQ(big.file.outPosition, 10000u * 8u);
}

TEST(GroRecords, UniversalAndLiteralRecordsOnlyInDrawings) {
  Silence();
  Stream img({}, kGRO_IMG);
  const int32_t values[] = {1, 2};
  const int32_t before = Reported();
  EXPECT_EQ(gro_univ(65, values, 2), 0);
  EXPECT_EQ(gro_literal("x", 1), 0);
  EXPECT_EQ(Reported(), before + 2);
  EXPECT_EQ(img.file.outPosition, 0u);
  EXPECT_EQ(gro_univ(32, values, 2), 1);
  EXPECT_EQ(img.written(), (Bytes{18, 32, 1, 2}));
}

// Handlers are plain functions without a context argument, so they report through these globals;
// each test run clears the list first.
std::vector<std::string> gHeard;
GRO_Handler* gInner = nullptr;

void StringHandler(int, int32_t count) {
  std::string text(static_cast<size_t>(count), '\0');
  gro_read_bytes(count, text.data());
  gHeard.push_back("string:" + text);
}
void IntHandler(int command, int32_t count) {
  int32_t v[2];
  gro_read_ints(2, v);
  gHeard.push_back(std::to_string(command) + ":" + std::to_string(count) + ":" + std::to_string(v[0]));
}
// Command 54 runs a nested loop over the rest of the stream up to its end byte.
void NestHandler(int command, int32_t count) {
  // The arguments must be consumed first, so that the nested loop starts at the next record
  // header.
  gro_skip_args(command, count);
  gHeard.push_back("nest");
  gro_run_dispatch(gInner);
}

TEST(GroDispatch, TextBytesIgnoredRunsHandlersAndNesting) {
  Stream s({28, 'a', 'b', 29, 'c', 19, 33, 'x', 'y', 'z', 17, 65, 0x05, 30, 31, 'q'});
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  gro_set_handler(table, 33, StringHandler);
  gro_set_handler(table, 65, IntHandler);
  gHeard.clear();
  EXPECT_EQ(gro_run_dispatch(table), 0);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"string:xyz", "65:1:5"}));
  int32_t length = 0;
  // The run from 28 to 29 is dropped and records leave the collected text alone. Here 30 and 31
  // are kept because "c" is already in the buffer.
  EXPECT_STREQ(gro_take_text(&length), "c\x1e\x1fq");
  EXPECT_EQ(gro_text_length(), 0);

  // 30 and 31 are dropped into an empty buffer; c_etx empties it by default.
  Stream t({30, 31, 'x', 16, 30, 'y'});
  gro_run_dispatch(table);
  EXPECT_STREQ(gro_take_text(&length), "y");

  // Nested loops restore the outer remaining count; their depth is bounded.
  Silence();
  gInner = table;
  gro_set_handler(table, 54, NestHandler);
  Bytes nested;
  for (int i = 0; i < kGRO_DispatchDepthMax + 4; ++i) {
    nested.push_back(16);
    nested.push_back(54);
  }
  Stream n(nested);
  gHeard.clear();
  const int32_t before = Reported();
  gro_run_dispatch(table);
  // Every record is still heard: once a deeper loop is refused, the loops already open read the
  // rest.
  EXPECT_EQ(gHeard.size(), static_cast<size_t>(kGRO_DispatchDepthMax + 4));
  EXPECT_GT(Reported(), before);
  gro_free_dispatch(table);
}

TEST(GroDispatch, TextBufferOverflowAndBrokenCounts) {
  Silence();
  // One byte more than the buffer takes, so exactly one report is expected.
  Bytes many(kGRO_TextBuffer, 'a');
  Stream s(many);
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  const int32_t before = Reported();
  gro_run_dispatch(table);
  EXPECT_EQ(gro_text_length(), kGRO_TextBuffer - 1);
  EXPECT_EQ(Reported(), before + 1);
  gro_take_text(nullptr);

  // A counted record claiming more arguments than bytes remain ends the stream.
  Stream c({23, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 65, 1, 2});
  int32_t count = 0;
  // The count decodes to INT32_MAX with only three bytes left after it.
  EXPECT_EQ(gro_next_record(&count), -1);
  EXPECT_EQ(count, 0);
  // 0x7F decodes to -1, so a negative count must end the stream as well.
  Stream neg({23, 0x7F, 65, 1});
  EXPECT_EQ(gro_next_record(&count), -1);
  gro_free_dispatch(table);
}

}  // namespace
