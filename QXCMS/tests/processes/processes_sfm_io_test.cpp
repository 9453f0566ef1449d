// Process model files: header bytes, record positions, reading from files and data blocks,
// old header versions, and the refusal of short or foreign data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qxcms_test_util.h"
#include "reuse/fdb.h"
#include "sfm_io.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The header the other tests start from. The value initialisation sets every member not named here
// to zero, so ink_names[1] to [3] stay empty and the decoding defaults can be checked against
// them. The numbers belong together: the 1536 header bytes are followed by one 16-byte reference
// record, which puts record 0 at 1552. A change to either offset also moves the byte positions
// written out in the tests below.
sfm_header sample_header()
{
    sfm_header h{};
    std::strcpy(h.name, "press");
    h.ink_count = 3;
    for (int i = 0; i < 4; ++i) {
        h.ink_min[i] = 0;
        h.ink_max[i] = 100;
        h.steps[i] = 11;
        h.ink_order[i] = i;
    }
    h.range_max = 100;
    h.header_size = 1536;
    h.data_offset = 1552;
    h.fixed_word = 4;
    h.version = 3;
    h.wedge_steps = 21;
    h.no_extra_channel = 1;
    std::strcpy(h.ink_names[0], "Cyan");
    std::strcpy(h.ink_books[0], "book");
    h.table2_offset = 4096;
    h.table2_length = 80;
    h.reserved_byte = 7;
    h.reserved_int = -3;
    return h;
}

// The stream buffer iterators copy raw bytes without skipping white space. A file that cannot be
// opened gives an empty vector, which the callers notice through their size checks.
Bytes read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_all(const std::string &path, const Bytes &b)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be opened again as soon as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
}
// Stores v with its lowest byte first, as integers stand in these files: 4 at byte 12 becomes 04
// 00 00 00. The cast to unsigned makes the shifts of a negative value well defined.
void put_i32(Bytes &b, size_t at, int32_t v)
{
    // The bound also lets GCC 12 at -O2 see the writes inside the bytes (it reports an overflow
    // of a copied vector otherwise).
    if (b.size() < at + 4) {
        ADD_FAILURE() << "no room for 4 bytes at " << at;
        return;
    }
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k));
}

// A file of the sample header, the reference record and records 0 .. n-1 (XYZ = i, 2i, 3i).
std::string make_file(const qxtest::ScratchDir &dir, int n)
{
    std::string path = dir / "model.meas";
    sfm_header h = sample_header();
    // The null handle makes the first write create the file with its header and take index 0 as
    // the reference record. Once f is open, index 0 means record 0, which is why the loop can
    // start at 0 without replacing the white.
    FDB_FILE *f = nullptr;
    double white[3] = {90, 95, 80};
    EXPECT_EQ(sfm_write_record(&f, path.c_str(), &h, 0, white), 0);
    for (int i = 0; i < n; ++i) {
        double xyz[3] = {double(i), 2.0 * i, 3.0 * i};
        EXPECT_EQ(sfm_write_record(&f, path.c_str(), &h, i, xyz), 0);
    }
    sfm_close(f);
    return path;
}

TEST(SfmIo, HeaderBytesFollowTheFixedLayout)
{
    sfm_header h = sample_header();
    unsigned char b[SFM_HEADER_SIZE];
    ASSERT_EQ(sfm_encode_header(&h, b), 0);
    // The file mixes two byte orders. Floats are stored highest byte first, so 100.0 is 42 c8 00
    // 00, while integers are stored lowest byte first, so version 3 is 03 00 00 00.
    const unsigned char zero[4] = {0, 0, 0, 0}, hundred[4] = {0x42, 0xc8, 0, 0}, three[4] = {3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + 32, zero, 4), 0);
    EXPECT_EQ(std::memcmp(b + 48, hundred, 4), 0);
    EXPECT_EQ(std::memcmp(b + 12, three, 4), 0);
    EXPECT_EQ(b[476], 1);
    EXPECT_EQ(b[477], 21);
    sfm_header back{};
    ASSERT_EQ(sfm_decode_header(b, &back), 0);
    EXPECT_STREQ(back.name, "press");
    EXPECT_STREQ(back.ink_names[0], "Cyan");
    EXPECT_STREQ(back.ink_books[0], "book");
    EXPECT_EQ(back.steps[2], 11);
    EXPECT_EQ(back.table2_offset, 4096);
    EXPECT_EQ(back.table2_length, 80);
    EXPECT_EQ(back.reserved_byte, 7);
    // A negative value shows that the sign survives the way through the bytes.
    EXPECT_EQ(back.reserved_int, -3);
    EXPECT_DOUBLE_EQ(back.ink_max[3], 100.0);
}

TEST(SfmIo, DecodingFillsDefaultsAndReadsOldVersions)
{
    sfm_header h = sample_header();
    // Emptied names and books are what the decoder replaces with its defaults, here C for channel
    // 0, K for channel 3 and "process" for the books.
    h.ink_names[0][0] = 0;
    h.ink_books[0][0] = 0;
    unsigned char b[SFM_HEADER_SIZE];
    sfm_encode_header(&h, b);
    sfm_header d{};
    sfm_decode_header(b, &d);
    EXPECT_STREQ(d.ink_names[0], "C");
    EXPECT_STREQ(d.ink_names[3], "K");
    EXPECT_STREQ(d.ink_books[2], "process");

    // Version 2: 10-byte names from byte 228, flags at 268/269, no books, no tables.
    Bytes v2(b, b + SFM_HEADER_SIZE);
    std::memset(v2.data() + 228, 0, 500 - 228);
    put_i32(v2, 12, 2);
    std::memcpy(v2.data() + 228, "Cyan", 4);
    // The second name starts one 10-byte field after the first, 228 + 10 = 238. Four such fields
    // end at 268, where the flags begin.
    std::memcpy(v2.data() + 238, "Magenta", 7);
    v2[268] = 0;
    v2[269] = 11;
    sfm_decode_header(v2.data(), &d);
    EXPECT_STREQ(d.ink_names[1], "Magenta");
    EXPECT_STREQ(d.ink_books[0], "process");
    EXPECT_EQ(d.wedge_steps, 11);
    EXPECT_EQ(d.table2_offset, 0);
    // Only the version number changes and byte 269 still holds 11. The 21 expected below therefore
    // shows that version 1 does not take the wedge steps from that byte.
    put_i32(v2, 12, 1);
    sfm_decode_header(v2.data(), &d);
    EXPECT_EQ(d.wedge_steps, 21);
}

TEST(SfmIo, RecordsLandAtTheirPositionAndReadBack)
{
    qxtest::ScratchDir dir;
    std::string path = make_file(dir, 8);
    Bytes b = read_all(path);
    // Eight records end where a ninth would begin: 1552 + 16 * 8 = 1680 bytes.
    ASSERT_EQ(b.size(), size_t(sfm_record_position(8)));
    // Each record begins with its own index. Record 5 starts at 1552 + 16 * 5 = 1632, and its low
    // byte comes first.
    EXPECT_EQ(b[1632], 5);
    EXPECT_EQ(b[1633], 0);

    FDB_FILE *f = nullptr;
    sfm_header h{};
    double xyz[3];
    // With a null handle, index 0 opens the file and returns the reference, Y = 95. Later calls on
    // the open handle return numbered records, so record 6 gives Z = 3 * 6 = 18.
    ASSERT_EQ(sfm_read_record(&f, path.c_str(), &h, 0, xyz), 0); // header and reference
    EXPECT_DOUBLE_EQ(xyz[1], 95.0);
    EXPECT_STREQ(h.name, "press");
    ASSERT_EQ(sfm_read_record(&f, path.c_str(), &h, 6, xyz), 0);
    EXPECT_DOUBLE_EQ(xyz[2], 18.0);
    // Past the end: 100, the file stays open.
    EXPECT_EQ(sfm_read_record(&f, path.c_str(), &h, 8, xyz), 100);
    EXPECT_NE(f, nullptr);
    // The reference can be read again after other records, so the call has to find its own
    // position in the open file.
    ASSERT_EQ(sfm_read_reference(&f, path.c_str(), &h, xyz), 0);
    EXPECT_DOUBLE_EQ(xyz[0], 90.0);
    sfm_close(f);

    // From a block: the same values; every read is bounded by the block.
    sfm_header bh{};
    ASSERT_EQ(sfm_read_reference_from_block(b.data(), b.size(), &bh, xyz), 0);
    EXPECT_DOUBLE_EQ(xyz[2], 80.0);
    ASSERT_EQ(sfm_read_from_block(b.data(), b.size(), &bh, 7, xyz), 0);
    EXPECT_DOUBLE_EQ(xyz[0], 7.0);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(sfm_read_from_block(b.data(), b.size(), &bh, 8, xyz), -1);
    EXPECT_EQ(sfm_read_from_block(b.data(), b.size(), &bh, -1, xyz), -1);
    // Three bytes less cut into the last value of record 7, the same record that was read from the
    // whole block above.
    EXPECT_EQ(sfm_read_from_block(b.data(), b.size() - 3, &bh, 7, xyz), -1);
    // The largest int tests the position arithmetic: 1552 + 16 * 2147483647 does not fit in 32
    // bits, and the read must still be refused.
    EXPECT_EQ(sfm_read_from_block(b.data(), b.size(), &bh, 2147483647, xyz), -1);
    EXPECT_TRUE(errors.saw("Cannot read in buffer"));
}

TEST(SfmIo, BadFilesAndBlocksAreRefused)
{
    qxtest::ScratchDir dir;
    std::string path = make_file(dir, 3);
    Bytes good = read_all(path);
    // One damaged file: its bytes, the index asked for in the first read, and a part of the
    // message expected.
    struct Case {
        const char *what;
        Bytes bytes;
        int index;
        const char *message;
    };
    Bytes v4 = good;
    put_i32(v4, 12, 4);
    Bytes wrong_index = good;
    // Byte 1536 is the index of the reference record, which must be 0.
    put_i32(wrong_index, 1536, 9);
    std::vector<Case> cases = {
        {"header cut short", Bytes(good.begin(), good.begin() + 1000), 0, "Cannot read in file"},
        {"reference cut in its values", Bytes(good.begin(), good.begin() + 1545), 0, "Cannot read in file"},
        {"version 4", v4, 0, "Not supported file format"},
        {"reference with another index", wrong_index, 0, "incorrect"},
        {"first read asks for record 1", good, 1, "incorrect"},
    };
    for (const Case &c : cases) {
        qxtest::ErrorCapture errors;
        std::string p = dir / "bad.meas";
        write_all(p, c.bytes);
        // Each case starts from a null handle, because only the first read checks the header and
        // the reference. After a refusal the handle must still be null, so the caller has nothing
        // to close.
        FDB_FILE *f = nullptr;
        sfm_header h{};
        double xyz[3];
        EXPECT_EQ(sfm_read_record(&f, p.c_str(), &h, c.index, xyz), -1) << c.what;
        EXPECT_EQ(f, nullptr) << c.what;
        EXPECT_TRUE(errors.saw(c.message)) << c.what;
    }
    // The same refusals for data in memory. The lengths end inside the header (1000), inside the
    // index of the reference (1538) and inside its values (1545).
    struct BlockCase {
        const char *what;
        size_t length;
        Bytes bytes;
        const char *message;
    };
    std::vector<BlockCase> blocks = {
        {"1545 bytes", 1545, good, "Cannot read in buffer"},
        {"1000 bytes", 1000, good, "Cannot read in buffer"},
        {"1538 bytes", 1538, good, "Cannot read in buffer"},
        {"version 4", v4.size(), v4, "Not supported file format"},
        {"reference index", wrong_index.size(), wrong_index, "Error in reading from buffer"},
    };
    for (const BlockCase &c : blocks) {
        qxtest::ErrorCapture errors;
        // The block is copied to exactly its length, so that a read beyond it is caught.
        Bytes exact(c.bytes.begin(), c.bytes.begin() + static_cast<long>(c.length));
        sfm_header h{};
        double xyz[3];
        EXPECT_EQ(sfm_read_reference_from_block(exact.data(), exact.size(), &h, xyz), -1) << c.what;
        EXPECT_TRUE(errors.saw(c.message)) << c.what;
    }
}

TEST(SfmIo, OpenModesAndSmallOperations)
{
    qxtest::ScratchDir dir;
    qxtest::ErrorCapture errors;
    // A value that is not null shows that a refused open clears the handle itself. This pointer
    // must never be used.
    FDB_FILE *f = reinterpret_cast<FDB_FILE *>(1);
    EXPECT_EQ(sfm_open((dir / "x").c_str(), &f, "rw", nullptr), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(errors.saw("Unsupported type : rw"));
    EXPECT_EQ(sfm_open((dir / "missing").c_str(), &f, "r", nullptr), -1);
    EXPECT_TRUE(errors.saw("Unable to open file : "));
    EXPECT_EQ(sfm_open((dir / "missing").c_str(), &f, "r+", nullptr), -1);
    EXPECT_TRUE(errors.saw(", err="));
    EXPECT_EQ(sfm_file_size(nullptr), -1);
    EXPECT_EQ(sfm_file_size(""), -1);
    EXPECT_EQ(sfm_file_size((dir / "missing").c_str()), -1);

    std::string p = dir / "floats";
    ASSERT_EQ(sfm_create_empty(p.c_str()), 0);
    EXPECT_EQ(sfm_file_size(p.c_str()), 0);
    ASSERT_EQ(sfm_open(p.c_str(), &f, "r+", nullptr), 0);
    EXPECT_EQ(sfm_write_float(f, 100.0, p.c_str()), 0);
    // The length is passed because the text begins with zero bytes. The file ends at 4 + 7 = 11
    // bytes, so the block landed directly behind the float.
    EXPECT_EQ(sfm_write_block(f, "\0\0\0\0abc", 7, -1, p.c_str()), 0);
    EXPECT_EQ(sfm_set_position(f, 0, p.c_str()), 0);
    double v = 0;
    EXPECT_EQ(sfm_read_float(f, &v, p.c_str()), 0);
    EXPECT_DOUBLE_EQ(v, 100.0);
    sfm_close(f);
    EXPECT_EQ(sfm_file_size(p.c_str()), 11);
    Bytes b = read_all(p);
    EXPECT_EQ(b[0], 0x42);
    EXPECT_EQ(b[1], 0xc8);

    std::string t = dir / "lines.txt";
    // One line ends with a line feed and one with carriage return and line feed. Both endings must
    // be removed, and a third read reports the end with -1.
    write_all(t, Bytes{'a', 'b', '\n', 'c', '\r', '\n'});
    ASSERT_EQ(sfm_open(t.c_str(), &f, "r", nullptr), 0);
    char line[256];
    EXPECT_GE(sfm_read_line(line, f, t.c_str()), 0);
    EXPECT_STREQ(line, "ab");
    EXPECT_GE(sfm_read_line(line, f, t.c_str()), 0);
    EXPECT_STREQ(line, "c");
    EXPECT_EQ(sfm_read_line(line, f, t.c_str()), -1);
    sfm_close(f);
}

TEST(SfmIo, ConsoleMessageBreaksLongLines)
{
    // A text and the length of the first line expected from it. A break keeps the blank or comma
    // on the first line: in the second case the later blank is character 51, counted from 0, so
    // the line has 52 characters. Without a usable break the line has 70.
    struct Case {
        std::string text;
        size_t first;
    } cases[] = {
        {std::string(40, 'a') + "," + std::string(59, 'b'), 41}, // no blank: after the comma
        {std::string(30, 'a') + " " + std::string(20, 'b') + " " + std::string(48, 'c'), 52}, // rightmost blank
        {std::string(100, 'a'), 70},                                                          // letters only
        {"," + std::string(99, 'a'), 70}, // only the first character: 70
        {std::string(70, 'a'), 70},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sfm_console_line_length(c.text.c_str(), c.text.size()), c.first) << c.text;
    EXPECT_EQ(sfm_console_other(), -2);
}

} // namespace
