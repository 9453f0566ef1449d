// The byte decoders against the edge cases they must meet and against real peers: python's
// zlib for Flate, qpdf's filters for LZW, ASCII85, run length and Flate, libtiff's LZW coder.
#include <gtest/gtest.h>

#include "decoders_test_util.h"

using namespace odl;
using namespace odltest;

namespace {

// With keep set, the decoder outlives the call, so that the caller can query its state, and must
// be freed by the caller with FLATED_Free. Otherwise it is freed here.
Bytes Flate(const Bytes& in, std::size_t piece, std::size_t room, Control* c = nullptr, bool* failed = nullptr,
            FlateDecoder** keep = nullptr) {
  FlateDecoder* d = FLATED_New(c);
  Bytes out = Drive(d, FLATED_Decode, FLATED_Consumed, FLATED_IsFinished, in, piece, room, failed);
  if (keep)
    *keep = d;
  else
    FLATED_Free(d);
  return out;
}

Bytes Lzw(const Bytes& in, std::size_t piece, std::size_t room, bool* failed = nullptr) {
  LzwDecoder* d = LZWD_New(12, nullptr);
  // The decoder is told that the input is complete just before the call that presents the last
  // byte. The plus sign turns the lambda into a function pointer; without it the template could
  // not deduce the argument's type.
  Bytes out = Drive(
      d, LZWD_Decode, LZWD_Consumed, LZWD_IsFinished, in, piece, room, failed,
      +[](LzwDecoder* x) { LZWD_SetLastInput(x, true); });
  LZWD_Free(d);
  return out;
}

Bytes Rle(const Bytes& in, std::size_t piece, std::size_t room) {
  RunLengthDecoder* d = RLED_New(8, nullptr);
  Bytes out = Drive(d, RLED_Decode, RLED_Consumed, RLED_IsFinished, in, piece, room);
  // Checked here so that each split of the input, whatever its sizes, must reach the end mark.
  EXPECT_TRUE(RLED_IsFinished(d));
  RLED_Free(d);
  return out;
}

Bytes A85(const Bytes& in, std::size_t piece, std::size_t room, bool* failed = nullptr) {
  Ascii85Decoder* d = ASCII85D_New(nullptr);
  Bytes out = Drive(d, ASCII85D_Decode, ASCII85D_Consumed, ASCII85D_IsFinished, in, piece, room, failed);
  ASCII85D_Free(d);
  return out;
}

Bytes Zlib(const Bytes& data, int level, const std::string& tag) {
  WriteBytes(TmpPath(tag + ".raw"), data);
  EXPECT_TRUE(RunTool(PeerTools() + " zlib " + std::to_string(level) + " " + TmpPath(tag + ".raw") + " " +
                      TmpPath(tag + ".z")));
  return ReadBytes(TmpPath(tag + ".z"));
}

// A plain run-length coder (literal runs up to 128, repeats of 2 to 128), ending with 128.
Bytes RunLengthEncode(const Bytes& in) {
  // A length byte of 0 to 127 is followed by that many plus one literals, and 129 to 255 by one
  // byte to repeat 257 minus that many times. That leaves 128 free as the end mark.
  Bytes out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t r = 1;
    while (i + r < in.size() && r < 128 && in[i + r] == in[i]) ++r;
    if (r >= 2) {
      // Three equal bytes give 254, and the longest repeat of 128 gives 129.
      out.push_back(static_cast<std::uint8_t>(257 - r));
      out.push_back(in[i]);
      i += r;
      continue;
    }
    // A literal run stops before two equal bytes, so that they start a repeat: a b c c becomes the
    // literals a b and then c twice. Starting at 1 is right because a repeat at i has just been
    // ruled out.
    std::size_t l = 1;
    while (i + l < in.size() && l < 128 && !(i + l + 1 < in.size() && in[i + l] == in[i + l + 1])) ++l;
    out.push_back(static_cast<std::uint8_t>(l - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + l));
    i += l;
  }
  out.push_back(128);
  return out;
}

// LZW codes of the image data as libtiff writes them (the same code as the PDF filter's).
Bytes LibtiffLzw(const Bytes& grey, int width, const std::string& tag) {
  // The data must be whole rows, as a remainder would be lost in the division.
  const int height = static_cast<int>(grey.size()) / width;
  WriteBytes(TmpPath(tag + ".raw"), grey);
  EXPECT_TRUE(RunTool(PeerTools() + " mktiff " + TmpPath(tag + ".tif") + " " + std::to_string(width) + " " +
                      std::to_string(height) + " 8 " + TmpPath(tag + ".raw")));
  // One strip as tall as the image makes libtiff write a single run of codes; with several strips
  // each would start afresh.
  EXPECT_TRUE(RunTool("tiffcp -c lzw -r " + std::to_string(height) + " " + TmpPath(tag + ".tif") + " " +
                      TmpPath(tag + ".lzw.tif")));
  EXPECT_TRUE(RunTool(PeerTools() + " strips " + TmpPath(tag + ".lzw.tif") + " " + TmpPath(tag + ".lzw")));
  return ReadBytes(TmpPath(tag + ".lzw"));
}

}  // namespace

TEST(FlateDecoder, HeadersAreChecked) {
  struct Case {
    Bytes header;
    const char* text;
  } cases[] = {
      {{0x78, 0x9D}, "Bad FCHECK"}, {{0x79, 0x9C}, "Unknown compression method"}, {{0x78, 0xBB}, "FDICT bit set"}};
  // A header read as a 16-bit number must divide by 31: 0x789C does and 0x789D does not. 0x799C
  // fails that too, yet the method is what gets reported, so it is checked first. 0x78BB passes
  // the division but asks for a preset dictionary.
  for (const auto& c : cases) {
    RecordingControl control;
    FlateDecoder* d = FLATED_New(&control);
    std::uint8_t out[16];
    EXPECT_EQ(FLATED_Decode(d, c.header.data(), 2, out, 16), -1) << c.text;
    EXPECT_TRUE(control.Has("BADFLATE", c.text));
    EXPECT_TRUE(FLATED_IsFailed(d));
    // A call after a failure returns 0, not -1. The return value alone then looks like a lack of
    // progress; FLATED_IsFailed tells the difference.
    EXPECT_EQ(FLATED_Decode(d, c.header.data(), 2, out, 16), 0);
    EXPECT_TRUE(control.Has("BADDECODE", "Cannot restart decoding"));
    FLATED_Free(d);
  }
  FlateDecoder* d = FLATED_New(nullptr);
  const std::uint8_t one = 0x78, good[2] = {0x78, 0x9C};
  std::uint8_t out[4];
  // Half a header is not consumed, so the caller has to present that byte again together with the
  // next one.
  EXPECT_EQ(FLATED_Decode(d, &one, 1, out, 4), 0);
  EXPECT_EQ(FLATED_Consumed(d), 0);
  EXPECT_EQ(FLATED_Decode(d, good, 2, out, 4), 0);
  EXPECT_EQ(FLATED_Consumed(d), 2);
  EXPECT_FALSE(FLATED_IsFailed(d));
  FLATED_Free(d);
}

TEST(FlateDecoder, MatchesZlibAtEveryLevelAndSplit) {
  const Bytes data = ImageLike(200000, 7);
  // Level 0 stores the data without compressing it, which takes the decoder through stored blocks
  // as well as coded ones.
  for (int level : {0, 1, 6, 9}) {
    const Bytes z = Zlib(data, level, "flate" + std::to_string(level));
    for (auto [piece, room] :
         {std::pair<std::size_t, std::size_t>{z.size(), data.size()}, {1, 7}, {13, 4096}, {4096, 1}, {65536, 300000}}) {
      bool failed = true;
      FlateDecoder* d = nullptr;
      // Rooms of 7 bytes and of 1 byte force matches to be broken off and resumed in a later call.
      EXPECT_EQ(Flate(z, piece, room, nullptr, &failed, &d), data) << level << " " << piece << " " << room;
      EXPECT_FALSE(failed);
      EXPECT_TRUE(FLATED_IsFinished(d));
      FLATED_Free(d);
    }
  }
}

TEST(FlateDecoder, ChecksumArrivesInTheNextCall) {
  const Bytes data = ImageLike(5000, 3);
  const Bytes z = Zlib(data, 6, "flatesum");
  FlateDecoder* d = FLATED_New(nullptr);
  Bytes out(10000);
  // The last four bytes of a zlib stream are its checksum. Without them the whole output is
  // delivered, but the decoder cannot call itself finished.
  const long n = FLATED_Decode(d, z.data(), static_cast<long>(z.size() - 4), out.data(), 10000);
  EXPECT_EQ(n, 5000);
  EXPECT_FALSE(FLATED_IsFinished(d));
  // Returning 0 bytes here is not a stall: the call consumes the checksum and finishes the stream.
  EXPECT_EQ(FLATED_Decode(d, z.data() + z.size() - 4, 4, out.data(), 10000), 0);
  EXPECT_EQ(FLATED_Consumed(d), 4);
  EXPECT_TRUE(FLATED_IsFinished(d));
  FLATED_Free(d);
}

TEST(FlateDecoder, CorruptStreamsFailCleanly) {
  const Bytes data = ImageLike(20000, 5);
  Bytes z = Zlib(data, 9, "flatebad");
  {
    Bytes bad = z;
    // The last byte belongs to the checksum, so the data itself decodes correctly and the failure
    // comes from the comparison at the end.
    bad[bad.size() - 1] ^= 1;
    RecordingControl control;
    bool failed = false;
    Flate(bad, bad.size(), data.size(), &control, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(control.Has("BADEOF", "Incorrect checksum"));
  }
  {
    // Bits are taken from the low end: 0x07 is a last block (1) of type 3 (11), a type that
    // deflate reserves.
    const Bytes type3 = {0x78, 0x9C, 0x07};
    RecordingControl control;
    bool failed = false;
    Flate(type3, 3, 100, &control, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(control.Has("BADEOF", "Bad block header"));
  }
  {
    // A distance before the start of the data.
    const Bytes far = {0x78, 0x9C, 0x03, 0x02, 0x00, 0x00};
    RecordingControl control;
    bool failed = false;
    Flate(far, far.size(), 100, &control, &failed);
    EXPECT_TRUE(failed);
    // The fixed block opens with length code 257 (3 bytes) and distance code 0 (one byte back)
    // while nothing has been output yet.
    EXPECT_TRUE(control.Has("BADCODE", "Bad code in flate stream"));
  }
  // Every corruption of the body ends in output, a failure or a stop, never a fault.
  for (std::size_t i = 2; i < z.size(); i += 97) {
    // The two header bytes are left alone, since damage there would be refused before the block
    // decoder ran.
    Bytes bad = z;
    bad[i] ^= 0x5A;
    bool failed = false;
    Flate(bad, 1000, 5000, nullptr, &failed);
  }
}

TEST(FlateDecoder, QpdfAgrees) {
  const Bytes data = ImageLike(30000, 11);
  const Bytes z = Zlib(data, 6, "flateq");
  // The stream goes in pieces of 777 bytes and comes out in areas of 1000, so neither size lines
  // up with the other.
  EXPECT_EQ(QpdfDecode("FlateDecode", z, "flateq"), Flate(z, 777, 1000));
}

TEST(LzwDecoder, CodeWidthsAndTheSmallCase) {
  // The first argument is the largest code width in bits. Eight bits could not even hold the clear
  // code 256.
  EXPECT_EQ(LZWD_New(8, nullptr), nullptr);
  EXPECT_EQ(LZWD_New(17, nullptr), nullptr);
  // 256, 65, 258, 257 in 9-bit codes.
  const Bytes codes = {0x80, 0x10, 0x60, 0x50, 0x10};
  // Code 258 is used while it is still the next free one. It then means the previous string plus
  // that string's own first byte, 65 65, which with the first 65 makes three.
  EXPECT_EQ(Lzw(codes, codes.size(), 100), (Bytes{65, 65, 65}));
  RecordingControl control;
  LzwDecoder* d = LZWD_New(12, &control);
  const Bytes bad = {0x80, 0x10, 0x7F, 0xC0};  // 256, 65, 511: past the next free code
  std::uint8_t out[8];
  EXPECT_EQ(LZWD_Decode(d, bad.data(), 4, out, 8), -2);
  EXPECT_TRUE(control.Has("CORDATA", "Unexpected code in LZW decode"));
  // The second call gets another negative value than the first: -2 is the bad code, -6 the attempt
  // to go on after it.
  EXPECT_EQ(LZWD_Decode(d, bad.data(), 4, out, 8), -6);
  EXPECT_TRUE(control.Has("PROGERR", "Can't restart LZW decode after error"));
  LZWD_Free(d);
}

TEST(LzwDecoder, MatchesLibtiffAndQpdf) {
  for (int width : {64, 1000}) {
    const Bytes grey = ImageLike(static_cast<std::size_t>(width) * 300, static_cast<unsigned>(width));
    const Bytes codes = LibtiffLzw(grey, width, "lzw" + std::to_string(width));
    ASSERT_FALSE(codes.empty());
    // An area of one byte is shorter than most strings of repeated bytes in this data, so the rest
    // of a string has to wait for later calls.
    for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{codes.size(), grey.size()}, {1, 3}, {100, 1}}) {
      bool failed = true;
      EXPECT_EQ(Lzw(codes, piece, room, &failed), grey) << width << " " << piece;
      EXPECT_FALSE(failed);
    }
    EXPECT_EQ(QpdfDecode("LZWDecode", codes, "lzwq"), grey);
  }
}

// Codes of the given widths, most significant bit first.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  Bytes out;
  std::uint64_t acc = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    // Bits already written drift off the top of the accumulator. Just the lowest 'bits' of them
    // still matter, and the cast to a byte drops the others.
    acc = acc << width | static_cast<std::uint64_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  // The last byte is filled up with zero bits on the right.
  if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(LzwDecoder, FullTableModeWantsAClearCode) {
  // Literals after a clear until the table is full (next free code 4095), then 'z' three times
  // without a clear code, then the end code.
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  Bytes plain;
  // Codes 256 and 257 are clear and end, so the first free code is 258.
  int next = 258, width = 9;
  for (int i = 0; next < 4095; ++i) {
    codes.push_back({i & 0xFF, width});
    plain.push_back(static_cast<std::uint8_t>(i));
    // The first literal after a clear has no predecessor and adds no entry, hence i > 0. The width
    // grows one code early: once the next free code is 511, 511 + 1 reaches 512 and the following
    // code has 10 bits. At 12 bits it stays.
    if (i > 0 && ++next + 1 >= (1 << width) && width < 12) ++width;
  }
  for (int i = 0; i < 3; ++i) {
    codes.push_back({'z', width});
    plain.push_back('z');
  }
  codes.push_back({257, width});
  const Bytes stream = PackCodes(codes);
  // By default the full table stops growing and the stream goes on.
  bool failed = true;
  // The output area has 10 bytes to spare, so that running out of room cannot be what ends the
  // decoding.
  EXPECT_EQ(Lzw(stream, stream.size(), plain.size() + 10, &failed), plain);
  EXPECT_FALSE(failed);
  // In full-table mode the first code after the table filled must clear it.
  for (const bool on : {true, false}) {
    LzwDecoder* d = LZWD_New(12, nullptr);
    LZWD_SetFullTableMode(d, on);
    // These calls do not go through Drive, so the end of the input is announced by hand before the
    // one call that gets it all.
    LZWD_SetLastInput(d, true);
    Bytes out(plain.size() + 10);
    const long got =
        LZWD_Decode(d, stream.data(), static_cast<long>(stream.size()), out.data(), static_cast<long>(out.size()));
    if (on) {
      EXPECT_EQ(got, -2);
      EXPECT_TRUE(LZWD_IsFailed(d));
      EXPECT_EQ(LZWD_StopKind(d), DECODE_STOP_TABLE_FULL);
      // A negative result hides how much was decoded; LZWD_Produced still gives it. The 3838
      // literals that filled the table count, and the first 'z' after them is where decoding
      // stops.
      EXPECT_EQ(LZWD_Produced(d), static_cast<long>(plain.size()) - 3);
    } else {
      EXPECT_EQ(got, static_cast<long>(plain.size()));
    }
    LZWD_Free(d);
  }
  // libtiff's coder clears the table in time: its streams decode in full-table mode.
  const Bytes grey = ImageLike(1000 * 300, 1000);
  const Bytes lib = LibtiffLzw(grey, 1000, "lzwfull");
  ASSERT_FALSE(lib.empty());
  LzwDecoder* d = LZWD_New(12, nullptr);
  LZWD_SetFullTableMode(d, true);
  LZWD_SetLastInput(d, true);
  Bytes out(grey.size());
  EXPECT_EQ(LZWD_Decode(d, lib.data(), static_cast<long>(lib.size()), out.data(), static_cast<long>(out.size())),
            static_cast<long>(grey.size()));
  EXPECT_EQ(out, grey);
  LZWD_Free(d);
}

TEST(RunLengthDecoder, SmallCaseSplitsAndQpdf) {
  EXPECT_EQ(RLED_New(4, nullptr), nullptr);
  // 02 copies three literals, FE repeats 78 three times (257 - 254) and 80 ends the data.
  const Bytes small = {0x02, 0x61, 0x62, 0x63, 0xFE, 0x78, 0x80};
  for (std::size_t piece : {7, 1, 2})
    for (std::size_t room : {100, 1, 2})
      EXPECT_EQ(Rle(small, piece, room), (Bytes{0x61, 0x62, 0x63, 0x78, 0x78, 0x78}));
  const Bytes data = ImageLike(50000, 2);
  const Bytes coded = RunLengthEncode(data);
  EXPECT_EQ(Rle(coded, 333, 1000), data);
  EXPECT_EQ(QpdfDecode("RunLengthDecode", coded, "rleq"), data);
  RecordingControl control;
  RunLengthDecoder* d = RLED_New(8, &control);
  std::uint8_t out[16];
  EXPECT_EQ(RLED_Decode(d, small.data(), 7, out, 16), 6);
  EXPECT_TRUE(RLED_IsFinished(d));
  // Calling a finished decoder again is an error and turns it into a failed one, so callers should
  // ask RLED_IsFinished first.
  EXPECT_EQ(RLED_Decode(d, small.data(), 7, out, 16), -1);
  EXPECT_TRUE(control.Has("PROGERR", "Can't restart RLE decode."));
  EXPECT_TRUE(RLED_IsFailed(d));
  RLED_Free(d);
}

TEST(Ascii85Decoder, SmallCases) {
  auto bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  EXPECT_EQ(A85(bytes("z~>"), 3, 16), (Bytes{0, 0, 0, 0}));
  // A final group of n digits gives n - 1 bytes: two digits give one byte here, and four give
  // three in the "Man" case below.
  EXPECT_EQ(A85(bytes("!!~>"), 4, 16), (Bytes{0}));
  // White space is skipped even inside a group, and a group may be spread over calls that bring
  // one character each.
  EXPECT_EQ(A85(bytes(" 9jq\no^~>"), 1, 4), (Bytes{'M', 'a', 'n', ' '}));
  EXPECT_EQ(A85(bytes("9jqo~>"), 2, 5), (Bytes{'M', 'a', 'n'}));
  Ascii85Decoder* d = ASCII85D_New(nullptr);
  std::uint8_t out[4];
  // A full group is delivered whole. With room for 3 bytes the 'z' stays unconsumed and nothing
  // fails, so a caller needs an area of at least 4 bytes to make progress.
  EXPECT_EQ(ASCII85D_Decode(d, reinterpret_cast<const std::uint8_t*>("z~>"), 3, out, 3), 0);
  EXPECT_EQ(ASCII85D_Consumed(d), 0);
  ASCII85D_Free(d);
  // A single digit cannot make a byte. The other two groups exceed 32 bits: s8W-! is the largest
  // group, 0xFFFFFFFF, and the quote character is one above '!'.
  for (const char* bad : {"!~>", "uuuuu~>", "s8W-\"~>"}) {
    bool failed = false;
    A85(bytes(bad), 10, 16, &failed);
    EXPECT_TRUE(failed) << bad;
    // The fault itself is the caller's to report; a call after it is refused with a message.
    RecordingControl control;
    Ascii85Decoder* e = ASCII85D_New(&control);
    std::uint8_t room[16];
    EXPECT_EQ(
        ASCII85D_Decode(e, reinterpret_cast<const std::uint8_t*>(bad), static_cast<long>(std::strlen(bad)), room, 16),
        -1)
        << bad;
    EXPECT_TRUE(ASCII85D_IsFailed(e));
    EXPECT_TRUE(control.messages.empty()) << bad;
    // The refused call returns 0 although the faulty one returned -1; the message and
    // ASCII85D_IsFailed are what tell it from a call that needs more input.
    EXPECT_EQ(ASCII85D_Decode(e, room, 1, room, 16), 0);
    EXPECT_TRUE(control.Has("BADDECODE", "Cannot restart decoding"));
    ASCII85D_Free(e);
  }
}

TEST(Ascii85Decoder, MatchesPythonAndQpdf) {
  // 40001 is one more than a multiple of four, so the text ends in a partial group of two digits.
  const Bytes data = ImageLike(40001, 9);
  WriteBytes(TmpPath("a85.raw"), data);
  ASSERT_TRUE(RunTool(PeerTools() + " a85 " + TmpPath("a85.raw") + " " + TmpPath("a85.txt")));
  Bytes text = ReadBytes(TmpPath("a85.txt"));
  ASSERT_GT(text.size(), 4u);
  // The decoder takes the data from the first digit on, with just the end mark ~> kept.
  text.erase(text.begin(), text.begin() + 2);  // "<~"
  for (auto [piece, room] : {std::pair<std::size_t, std::size_t>{text.size(), data.size()}, {1, 4}, {7, 5}})
    EXPECT_EQ(A85(text, piece, room), data);
  EXPECT_EQ(QpdfDecode("ASCII85Decode", text, "a85q"), data);
}

// A dynamic block that declares more length codes than there are (HLIT 31: 288 of at most 286)
// is a bad code table, as zlib finds it too.
TEST(FlateDecoder, ADynamicBlockOfTooManyCodesIsABadTable) {
  // In 0xFD the lowest bit marks the last block, the next two give type 2 (dynamic), and the upper
  // five, all ones, are HLIT: 257 + 31 = 288.
  const Bytes bad = {0x78, 0x9C, 0xFD, 0xFF, 0xFF, 0xFF};
  RecordingControl control;
  bool failed = false;
  Flate(bad, bad.size(), 100, &control, &failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(control.Has("BADEOF", "Bad dynamic code table in flate stream"));
  // The script exits with 0 only when zlib refuses the file for this reason. Accepting it or
  // failing with another text gives 1, and the check fails.
  const std::string path = TmpPath("badtable.z");
  WriteBytes(path, bad);
  // zlib's own refusal, with its reason.
  EXPECT_TRUE(
      RunTool(QX_PYTHON3
              " -c 'import sys, zlib\ntry:\n  zlib.decompress(open(sys.argv[1], \"rb\").read())\n"
              "except zlib.error as e:\n  sys.exit(0 if \"too many length or distance symbols\" in str(e) else 1)\n"
              "sys.exit(1)' " +
              path));
}

// A stored block whose NLEN is not the complement of its LEN is corrupt: it fails the decoder
// before any of its bytes are delivered, as zlib refuses it too.
TEST(FlateDecoder, AStoredBlockOfMismatchedLengthsFails) {
  // After the header, 01 is a last stored block and 03 00 is LEN = 3. Its complement is 0xFFFC,
  // stored as FC FF, but the stream has FC FE. The checksum at the end is right for "abc", so the
  // lengths are the one thing wrong.
  const Bytes bad = {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27};
  RecordingControl control;
  bool failed = false;
  EXPECT_TRUE(Flate(bad, bad.size(), 100, &control, &failed).empty());
  EXPECT_TRUE(failed);
  EXPECT_TRUE(control.Has("BADEOF", "Bad stored block length in flate stream"));
  Bytes good = bad;
  good[6] = 0xFF;  // NLEN = ~LEN
  // Pieces of 3 bytes split the stream between the two bytes of NLEN, so the repaired stream also
  // checks that the length fields survive a cut.
  EXPECT_EQ(Flate(good, 3, 100), (Bytes{'a', 'b', 'c'}));
  const std::string path = TmpPath("badstored.z");
  WriteBytes(path, bad);
  EXPECT_TRUE(RunTool(QX_PYTHON3
                      " -c 'import sys, zlib\ntry:\n  zlib.decompress(open(sys.argv[1], \"rb\").read())\n"
                      "except zlib.error as e:\n  sys.exit(0 if \"invalid stored block lengths\" in str(e) else 1)\n"
                      "sys.exit(1)' " +
                      path));
}
