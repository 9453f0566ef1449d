// Process model files: header coding, records from files and data blocks, the small file
// operations of the model engine and its console message defaults.
#include "sfm_io.h"

#include <cstdio>
#include <cstring>

#include "reuse/fdb.h"
#include "reuse/reuse_error.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/sfm_io";
// Each report overwrites it, and snprintf cuts a longer text to 1023 characters.
char g_message[1024]; // the module's one message buffer

// The format may hold one %s at most; a null argument prints as an empty text. The result is
// always -1, so callers can report and return in one statement.
int report(int line, const char *format, const char *arg = nullptr)
{
    std::snprintf(g_message, sizeof g_message, format, arg ? arg : "");
    reuse_error(g_message, kSource, line);
    return -1;
}
int report_pos(int line, const char *path, long long position)
{
    std::snprintf(g_message, sizeof g_message, "Cannot position in file %s at byte %d ", path ? path : "",
                  static_cast<int>(position));
    reuse_error(g_message, kSource, line);
    return -1;
}

// Integers are stored least significant byte first, unlike the reals below.
void put_i32(unsigned char *p, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = u & 0xff;
    p[1] = (u >> 8) & 0xff;
    p[2] = (u >> 16) & 0xff;
    p[3] = (u >> 24) & 0xff;
}
int32_t get_i32(const unsigned char *p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
// Reals are stored as 4-byte floats, most significant byte first: 1.0 becomes 3F 80 00 00. Going
// through float drops digits beyond about the seventh, so a value read back may differ slightly
// from the one written.
void put_real(unsigned char *p, double v)
{
    float f = static_cast<float>(v);
    uint32_t u;
    // Copying the bytes takes the bit pattern without breaking the aliasing rules.
    std::memcpy(&u, &f, 4);
    p[0] = u >> 24;
    p[1] = (u >> 16) & 0xff;
    p[2] = (u >> 8) & 0xff;
    p[3] = u & 0xff;
}
double get_real(const unsigned char *p)
{
    uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// Copies a text field of a stored header; a field without NUL in its width is cut at the
// width (the writer never produces one).
void get_text(char *out, size_t out_size, const unsigned char *p, size_t width)
{
    // The second condition keeps one place free in the output for the closing NUL.
    size_t n = 0;
    while (n < width && n + 1 < out_size && p[n])
        ++n;
    std::memcpy(out, p, n);
    out[n] = 0;
}
void put_text(unsigned char *p, const char *text, size_t width)
{
    // Takes at most width - 1 characters and writes no NUL, so the field must already be zero. A
    // 31-byte ink name therefore holds 30 characters.
    size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
}

bool read_exact(FDB_FILE *f, void *buffer, size_t n) { return fdb_read(f, buffer, n) == n; }

// Nulls the caller's own handle. The record functions read a null handle as "not open yet", so a
// later call starts again from opening the file.
void close_handle(FDB_FILE **handle)
{
    if (*handle)
        fdb_close(*handle);
    *handle = nullptr;
}

// Reads the index and XYZ of the record at the current position. 100 when the file ends
// where the index should be (the file stays open); other failures close the file.
int read_record_body(FDB_FILE **handle, const char *path, int index, double *xyz)
{
    unsigned char b[12];
    if (!read_exact(*handle, b, 4)) {
        if (fdb_eof(*handle))
            return 100;
        close_handle(handle);
        return report(__LINE__, "Cannot read in file : %s", path);
    }
    // The stored index has to match the one asked for, which shows up a wrong position or damaged
    // data before the values are used.
    if (get_i32(b) != index) {
        close_handle(handle);
        return report(__LINE__, "Error : data in file : %s incorrect", path);
    }
    if (!read_exact(*handle, b, 12)) {
        close_handle(handle);
        return report(__LINE__, "Cannot read in file : %s", path);
    }
    for (int k = 0; k < 3; ++k)
        xyz[k] = get_real(b + 4 * k);
    return 0;
}

// The version is checked here because sfm_decode_header accepts any number. A failure closes the
// file and nulls the handle.
int read_header_from_file(FDB_FILE **handle, const char *path, sfm_header *header)
{
    unsigned char bytes[SFM_HEADER_SIZE];
    if (!read_exact(*handle, bytes, sizeof bytes)) {
        close_handle(handle);
        return report(__LINE__, "Cannot read in file : %s", path);
    }
    sfm_decode_header(bytes, header);
    if (header->version < 1 || header->version > 3) {
        close_handle(handle);
        return report(__LINE__, "Not supported file format");
    }
    return 0;
}

} // namespace

// Opens for exactly the modes r, w, a and r+. On failure the handle is null and a message has been
// reported, so callers need not close anything.
int sfm_open(const char *path, FDB_FILE **handle, const char *mode, const char *keyword)
{
    *handle = nullptr;
    const char *kind = keyword ? keyword : "";
    if (!mode ||
        (std::strcmp(mode, "r") && std::strcmp(mode, "w") && std::strcmp(mode, "a") && std::strcmp(mode, "r+")))
        return report(__LINE__, "Unsupported type : %s", mode ? mode : "");
    if (!std::strcmp(mode, "r+")) {
        *handle = fdb_open_update(kind, path, nullptr, 0);
        if (!*handle || fdb_last_error()) {
            // The error number is fetched before the handle is closed, so that closing cannot
            // change the number reported.
            int err = fdb_last_error();
            close_handle(handle);
            std::snprintf(g_message, sizeof g_message, "Unable to open file : %s, err=%d", path ? path : "", err);
            reuse_error(g_message, kSource, __LINE__);
            return -1;
        }
        return 0;
    }
    if (!std::strcmp(mode, "r"))
        *handle = fdb_open_read(kind, path, nullptr, nullptr);
    else if (!std::strcmp(mode, "w"))
        *handle = fdb_open_write(kind, path, nullptr, nullptr);
    else
        *handle = fdb_open_append(kind, path, nullptr, 0);
    // A handle that comes back with an error pending is closed and counts as not opened.
    if (!*handle || fdb_last_error()) {
        close_handle(handle);
        return report(__LINE__, "Unable to open file : %s", path);
    }
    return 0;
}

int sfm_close(FDB_FILE *handle)
{
    if (handle)
        fdb_close(handle);
    return 0;
}

// The buffer must hold 256 bytes: a line is cut to 255 characters plus NUL. The result is the
// count from the file layer, not the length kept; -1 is the end of the file and -10 a read error,
// so a loop can run while the result is not negative.
int sfm_read_line(char *buffer, FDB_FILE *handle, const char *path)
{
    char line[4096 + 2];
    int n = fdb_read_line(handle, line);
    if (n < 0) {
        buffer[0] = 0;
        if (fdb_eof(handle))
            return -1;
        report(__LINE__, "Unable to read in file : %s", path);
        return -10;
    }
    size_t keep = std::strlen(line);
    if (keep > 255)
        keep = 255;
    std::memcpy(buffer, line, keep);
    buffer[keep] = 0;
    return n;
}

long long sfm_file_size(const char *path)
{
    if (!path || !*path)
        return -1;
    FDB_FILE *f = fdb_open_read("", path, nullptr, nullptr);
    if (!f)
        return -1;
    long long size = fdb_size(f);
    fdb_close(f);
    return size < 0 ? -1 : size;
}

int sfm_create_empty(const char *path)
{
    FDB_FILE *f = nullptr;
    if (sfm_open(path, &f, "w", nullptr))
        return -1;
    return sfm_close(f);
}

// The flag is set only when there is a message; otherwise it keeps its old value and the text
// becomes null.
int sfm_last_error(const char **text, int *flag)
{
    const char *m = reuse_pop_error();
    *text = m;
    if (m) {
        *flag = 1;
        return 1;
    }
    return 0;
}

// Writes the version 3 layout whatever h->version says, so a header decoded from an older file is
// upgraded when it is written back.
int sfm_encode_header(const sfm_header *h, unsigned char *b)
{
    // Needed for more than the gaps, such as bytes 500 to 503: put_text adds no NUL and counts on
    // zeroed fields.
    std::memset(b, 0, SFM_HEADER_SIZE);
    put_i32(b + 0, h->data_offset);
    put_i32(b + 4, h->header_size);
    put_i32(b + 8, h->extra_wedge_offset);
    put_i32(b + 12, 3);
    put_i32(b + 16, h->ink_count);
    put_i32(b + 20, h->fixed_word);
    put_real(b + 24, h->range_min);
    put_real(b + 28, h->range_max);
    // The numbers sit in groups of four words at 32, 48, 64 and 80. The names start at 228 and the
    // books at 352, 31 bytes each: 228 + 4 * 31 = 352 and 352 + 4 * 31 = 476, where the single
    // bytes follow.
    for (int i = 0; i < 4; ++i) {
        put_real(b + 32 + 4 * i, h->ink_min[i]);
        put_real(b + 48 + 4 * i, h->ink_max[i]);
        put_i32(b + 64 + 4 * i, h->steps[i]);
        put_i32(b + 80 + 4 * i, h->ink_order[i]);
        put_text(b + 228 + 31 * i, h->ink_names[i], 31);
        put_text(b + 352 + 31 * i, h->ink_books[i], 31);
    }
    put_i32(b + 96, h->no_grid);
    put_text(b + 100, h->name, 64);
    put_text(b + 164, h->date, 32);
    put_text(b + 196, h->illuminant, 32);
    b[476] = h->no_extra_channel;
    b[477] = h->wedge_steps;
    b[478] = static_cast<unsigned char>(h->grid_flag);
    b[479] = static_cast<unsigned char>(h->reserved_byte);
    put_i32(b + 480, h->table1_offset);
    put_i32(b + 484, h->table1_length);
    put_i32(b + 488, h->table2_offset);
    put_i32(b + 492, h->table2_length);
    put_i32(b + 496, h->reserved_int);
    for (int i = 0; i < 8; ++i)
        b[504 + i] = static_cast<unsigned char>(h->source_id >> (8 * i));
    return 0;
}

// Fills the structure from any of the three layouts and always returns 0; the callers must check
// the version range afterwards. The bytes must cover a whole header.
int sfm_decode_header(const unsigned char *b, sfm_header *h)
{
    // Versions before 3 store no ink books and no table words, so these must start out empty or 0.
    std::memset(h, 0, sizeof *h);
    h->version = get_i32(b + 12);
    h->data_offset = get_i32(b + 0);
    h->header_size = get_i32(b + 4);
    h->extra_wedge_offset = get_i32(b + 8);
    h->fixed_word = get_i32(b + 20);
    h->range_min = get_real(b + 24);
    h->range_max = get_real(b + 28);
    for (int i = 0; i < 4; ++i) {
        h->ink_min[i] = get_real(b + 32 + 4 * i);
        h->ink_max[i] = get_real(b + 48 + 4 * i);
        h->steps[i] = get_i32(b + 64 + 4 * i);
        h->ink_order[i] = get_i32(b + 80 + 4 * i);
    }
    h->ink_count = get_i32(b + 16);
    h->no_grid = get_i32(b + 96);
    get_text(h->name, sizeof h->name, b + 100, 64);
    get_text(h->date, sizeof h->date, b + 164, 32);
    get_text(h->illuminant, sizeof h->illuminant, b + 196, 32);
    // The older layout has names 10 bytes wide, so the two bytes that follow sit at 228 + 4 * 10 =
    // 268 and 269 instead of 476 and 477.
    if (h->version < 3) {
        for (int i = 0; i < 4; ++i)
            get_text(h->ink_names[i], sizeof h->ink_names[i], b + 228 + 10 * i, 10);
        h->no_extra_channel = b[268];
        h->wedge_steps = b[269];
    } else {
        for (int i = 0; i < 4; ++i) {
            get_text(h->ink_names[i], sizeof h->ink_names[i], b + 228 + 31 * i, 31);
            get_text(h->ink_books[i], sizeof h->ink_books[i], b + 352 + 31 * i, 31);
        }
        h->no_extra_channel = b[476];
        h->wedge_steps = b[477];
        h->table1_offset = get_i32(b + 480);
        h->table1_length = get_i32(b + 484);
        h->table2_offset = get_i32(b + 488);
        h->table2_length = get_i32(b + 492);
    }
    // For version 1 the number of wedge steps is fixed at 21 and whatever stands at byte 269 is
    // ignored.
    if (h->version == 1)
        h->wedge_steps = 21;
    // Only the first name decides: when it is empty, all four are replaced, including any later
    // name that was stored.
    if (!h->ink_names[0][0]) {
        static const char *const names[4] = {"C", "M", "Y", "K"};
        for (int i = 0; i < 4; ++i)
            std::strcpy(h->ink_names[i], names[i]);
    }
    // This also supplies the books of versions 1 and 2, which were left empty above.
    if (!h->ink_books[0][0])
        for (int i = 0; i < 4; ++i)
            std::strcpy(h->ink_books[i], "process");
    h->grid_flag = b[478];
    h->reserved_byte = b[479];
    h->reserved_int = get_i32(b + 496);
    h->source_id = 0;
    // The byte is widened to 64 bits before the shift, as shifts of up to 56 do not fit in an int.
    for (int i = 0; i < 8; ++i)
        h->source_id |= static_cast<uint64_t>(b[504 + i]) << (8 * i);
    return 0;
}

// A null handle marks the first call: the file is created, and the header and this record are
// written one after the other, whatever the index. Later calls go to the position of the index. A
// failure on the first call closes the file; after that it stays open and remains for the caller
// to close.
int sfm_write_record(FDB_FILE **handle, const char *path, const sfm_header *header, int index, const double *xyz)
{
    unsigned char rec[SFM_RECORD_SIZE];
    put_i32(rec, index);
    for (int k = 0; k < 3; ++k)
        put_real(rec + 4 + 4 * k, xyz[k]);
    if (!*handle) {
        if (sfm_open(path, handle, "w", "STREAM_TYPE"))
            return -1;
        unsigned char bytes[SFM_HEADER_SIZE];
        sfm_encode_header(header, bytes);
        if (fdb_write(*handle, bytes, sizeof bytes) || fdb_write(*handle, rec, sizeof rec)) {
            close_handle(handle);
            return report(__LINE__, "Cannot write in file : %s", path);
        }
        return 0;
    }
    long long pos = sfm_record_position(index);
    if (FPUTP(*handle, pos) != pos)
        return report(__LINE__, "Cannot position in file : %s", path);
    if (fdb_write(*handle, rec, sizeof rec))
        return report(__LINE__, "Cannot write in file : %s", path);
    return 0;
}

// The header is filled only by the call that opens the file, which also reads the record right
// behind it without moving. Returns 0, 100 at the end of the file, or -1 with the file closed, so
// a caller can read on until 100.
int sfm_read_record(FDB_FILE **handle, const char *path, sfm_header *header, int index, double *xyz)
{
    if (!*handle) {
        if (sfm_open(path, handle, "r", nullptr))
            return -1;
        if (read_header_from_file(handle, path, header))
            return -1;
        return read_record_body(handle, path, index, xyz);
    }
    long long pos = sfm_record_position(index);
    if (index < 0 || FPUTP(*handle, pos) != pos) {
        close_handle(handle);
        return report(__LINE__, "Cannot position in file : %s", path);
    }
    return read_record_body(handle, path, index, xyz);
}

// Unlike sfm_read_record, this reads the header again on every call and goes back to the start
// even when the file is already open. Afterwards the position is behind record 0.
int sfm_read_reference(FDB_FILE **handle, const char *path, sfm_header *header, double *xyz)
{
    if (!*handle && sfm_open(path, handle, "r", nullptr))
        return -1;
    if (FPUTP(*handle, 0) != 0) {
        close_handle(handle);
        return report(__LINE__, "Cannot position in file : %s", path);
    }
    if (read_header_from_file(handle, path, header))
        return -1;
    return read_record_body(handle, path, 0, xyz);
}

// Header version 0 means "not decoded yet": the first call then decodes the header and returns
// record 0, whatever index was passed. Callers must clear the header before that call and keep it
// for the following ones.
int sfm_read_from_block(const unsigned char *block, size_t length, sfm_header *header, int index, double *xyz)
{
    if (!block)
        return report(__LINE__, "Cannot read in buffer");
    if (header->version == 0) {
        if (length < SFM_HEADER_SIZE)
            return report(__LINE__, "Cannot read in buffer");
        sfm_decode_header(block, header);
        if (header->version < 1 || header->version > 3)
            return report(__LINE__, "Not supported file format");
        // The index is checked as soon as its 4 bytes are there and the full record after that, so
        // a wrong index is reported as such even in a block that is cut short.
        if (length < SFM_HEADER_SIZE + 4)
            return report(__LINE__, "Cannot read in buffer");
        if (get_i32(block + SFM_HEADER_SIZE) != 0)
            return report(__LINE__, "Error in reading from buffer");
        if (length < SFM_HEADER_SIZE + SFM_RECORD_SIZE)
            return report(__LINE__, "Cannot read in buffer");
        for (int k = 0; k < 3; ++k)
            xyz[k] = get_real(block + SFM_HEADER_SIZE + 4 + 4 * k);
        return 0;
    }
    // Compare against what remains so that no sum can wrap.
    if (index < 0)
        return report(__LINE__, "Cannot read in buffer");
    unsigned long long pos = static_cast<unsigned long long>(sfm_record_position(index));
    // Testing length < 4 first keeps the subtraction from wrapping: with length 3, length - 4
    // would be a huge number and let any position through.
    if (length < 4 || pos > length - 4)
        return report(__LINE__, "Cannot read in buffer");
    if (get_i32(block + pos) != index)
        return report(__LINE__, "Error in reading from buffer");
    if (length < SFM_RECORD_SIZE || pos > length - SFM_RECORD_SIZE)
        return report(__LINE__, "Cannot read in buffer");
    for (int k = 0; k < 3; ++k)
        xyz[k] = get_real(block + pos + 4 + 4 * k);
    return 0;
}

int sfm_read_reference_from_block(const unsigned char *block, size_t length, sfm_header *header, double *xyz)
{
    // Clearing the version makes sfm_read_from_block decode the header again, whatever the
    // structure held before.
    std::memset(header, 0, sizeof *header);
    return sfm_read_from_block(block, length, header, 0, xyz);
}

// Rewrites the header in place and leaves the position right behind it, so a caller that goes on
// writing has to set its position first. The handle stays open on failure.
int sfm_write_header(FDB_FILE *handle, const char *path, const sfm_header *header)
{
    if (!handle)
        return -1;
    if (FPUTP(handle, 0) != 0)
        return report_pos(__LINE__, path, 0);
    unsigned char bytes[SFM_HEADER_SIZE];
    sfm_encode_header(header, bytes);
    if (fdb_write(handle, bytes, sizeof bytes))
        return report(__LINE__, "Cannot write in file : %s", path);
    return 0;
}

// For a position of 0 or more the file must land exactly there. For a negative one any valid
// landing place is accepted, and the result tells the caller where it is.
long long sfm_set_position(FDB_FILE *handle, long long position, const char *path)
{
    long long got = handle ? FPUTP(handle, position) : -1;
    if (got < 0 || (position >= 0 && got != position))
        return report_pos(__LINE__, path, position);
    return got;
}

int sfm_write_float(FDB_FILE *handle, double value, const char *path)
{
    unsigned char b[4];
    put_real(b, value);
    if (!handle || fdb_write(handle, b, 4))
        return report(__LINE__, "Cannot write in file : %s", path);
    return 0;
}

// The value is left untouched when fewer than 4 bytes can be read.
int sfm_read_float(FDB_FILE *handle, double *value, const char *path)
{
    unsigned char b[4];
    if (!handle || !read_exact(handle, b, 4))
        return report(__LINE__, "Cannot read in file : %s", path);
    *value = get_real(b);
    return 0;
}

int sfm_write_block(FDB_FILE *handle, const void *bytes, size_t length, long long position, const char *path)
{
    if (!handle)
        return report(__LINE__, "Cannot write in file %s", path);
    long long got = FPUTP(handle, position);
    if (got < 0 || (position >= 0 && got != position)) {
        report_pos(__LINE__, path, position);
        if (position != -1)
            return -1; // a failed move to the end does not stop the write
    }
    // A length of 0 just moves the position and counts as success.
    if (length && fdb_write(handle, bytes, length))
        return report(__LINE__, "Cannot write in file %s", path);
    return 0;
}

// Returns how many characters go on the next line. It looks back from index 69 for a space and
// keeps the space on the line, so a space at index 65 gives 66. The result for a long text lies
// between 2 and 70, which guarantees that the caller's loop moves forward.
size_t sfm_console_line_length(const char *text, size_t length)
{
    if (length <= 70)
        return length;
    for (size_t i = 70; i-- > 1;)
        if (text[i] == ' ')
            return i + 1;
    // Without a space, the line breaks behind a character outside 'A' to 'z', such as a digit, a
    // hyphen or a slash. When there is none either, the text is cut at 70.
    for (size_t i = 70; i-- > 1;)
        if (text[i] < 'A' || text[i] > 'z')
            return i + 1;
    return 70;
}

// The flags are letters in any order: B sounds the bell, C leaves out the carriage return at the
// start, N leaves out the newline at the end. Null flags or text count as empty.
int sfm_console_message(const char *flags, const char *text)
{
    const char *f = flags ? flags : "";
    if (std::strchr(f, 'B'))
        std::fputc(7, stdout);
    if (!std::strchr(f, 'C'))
        std::fputc('\r', stdout);
    const char *t = text ? text : "";
    size_t left = std::strlen(t);
    while (left > 70) {
        size_t n = sfm_console_line_length(t, left);
        std::fwrite(t, 1, n, stdout);
        std::fputc('\n', stdout);
        t += n;
        left -= n;
    }
    // What remains is at most 70 characters, possibly none, and only this last part is subject to
    // the N flag.
    std::fwrite(t, 1, left, stdout);
    if (!std::strchr(f, 'N'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

// Shows the text and then asks sfm_console_answer, whose reply goes into a local buffer and is
// dropped; the result is always 0.
int sfm_console_question(const char *flags, const char *text)
{
    char answer[256];
    sfm_console_message(flags, text);
    sfm_console_answer(answer);
    return 0;
}

// The default reply is an empty text, given at once without reading any input.
int sfm_console_answer(char *buffer)
{
    if (buffer)
        buffer[0] = 0;
    return 0;
}

int sfm_console_other() { return -2; }
