// DGC records: reading, writing, evaluation, inversion and the embedded text block.
#include "dgcif.h"

#include "patch_curve.h"

#include <reuse/fdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Keeps a halftone curve as a flat byte record: lineature in bytes 0-1, angle in bytes 2-3, both
// little-endian, then 201 values from byte 4 in half-percent units, so 200 means 100%. Value k
// belongs to the input k / 2 percent. Records come from a table, a file, a text block, a copy or
// an inversion, and each one is a separate heap block that the caller releases with dgcif_free.
// The exports sample the record through dgcif_table, while dgcif_to_text and dgcif_new2 are a
// matching writer and reader.
const char kFile[] = "QXCMS/REDIDO/Private/Source/dgcif";
const char kEnd[] = "@ENDDGCFIELD";
// The position in this list is the case number used in dgcif_new2, so the order of the two must
// stay in step.
const char *const kKeywords[5] = {"version", "lineature", "angle", "nrofsteps", "values"};
constexpr size_t kValuesAt = 4;

// calloc matters: values that are never filled in, and bytes that dgcif_copy does not copy, read
// as zero.
dgcif_record *alloc_record() { return static_cast<dgcif_record *>(std::calloc(1, DGCIF_RECORD_SIZE)); }

void put16(unsigned char *p, int16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

// The cast to int16_t brings the sign back: bytes FF FF give 65535 as an int and -1 as the result.
int16_t get16(const unsigned char *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void put32(char *p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

int32_t get32(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

} // namespace

// Maps low to 0 and high to 200, rounds to the nearest step and clamps. With low 0 and high 255, a
// table byte of 128 gives 100.39 + 0.5, cut to 100. A low above high works too and turns the scale
// round.
dgcif_record *dgcif_new(int16_t lineature, int16_t angle, const unsigned char *table, double low, double high)
{
    dgcif_record *r = alloc_record();
    if (!r)
        return nullptr;
    put16(r, lineature);
    put16(r + 2, angle);
    // Without a table, or with an empty scale that would divide by zero, the record is still
    // returned, with all values at 0.
    if (table && high != low) {
        for (int k = 0; k < DGCIF_STEPS; ++k) {
            const double v = (table[k] - low) * 200.0 / (high - low) + 0.5;
            r[kValuesAt + k] = static_cast<unsigned char>(std::clamp(std::trunc(v), 0.0, 200.0));
        }
    }
    return r;
}

// A null record gives 0, which cannot be told from a stored 0.
int16_t dgcif_lineature(const dgcif_record *r) { return r ? get16(r) : 0; }
int16_t dgcif_angle(const dgcif_record *r) { return r ? get16(r + 2) : 0; }
const unsigned char *dgcif_values(const dgcif_record *r) { return r ? r + kValuesAt : nullptr; }

// Returns a new record or null. A file that gives fewer bytes than a full record is refused, and
// the record allocated up front is freed on each failure path.
dgcif_record *dgcif_read(const char *path)
{
    dgcif_record *r = alloc_record();
    if (!r)
        return nullptr;
    FDB_FILE *f = path ? fdb_open_read("STREAM_TYPE", path, "dum.dgc", nullptr) : nullptr;
    if (!f) {
        reuse_error("Unable to open DGC file to read", kFile, __LINE__);
        std::free(r);
        return nullptr;
    }
    const size_t got = fdb_read(f, r, DGCIF_RECORD_SIZE);
    fdb_close(f);
    if (got != DGCIF_RECORD_SIZE) {
        reuse_error("Unable to read DGC file ", kFile, __LINE__);
        std::free(r);
        return nullptr;
    }
    return r;
}

int dgcif_write(const dgcif_record *r, const char *path)
{
    if (!r)
        return 0;
    // Written through a temporary beside the target and renamed over it.
    if (!path || fdb_write_file_atomic(path, r, DGCIF_RECORD_SIZE) != 0) {
        reuse_error("Unable to open DGC file to save", kFile, __LINE__);
        return -1;
    }
    return 0;
}

int dgcif_free(dgcif_record *r)
{
    std::free(r);
    return 0;
}

dgcif_record *dgcif_copy(const dgcif_record *r)
{
    if (!r)
        return nullptr;
    dgcif_record *c = alloc_record();
    if (c)
        std::memcpy(c, r, kValuesAt + DGCIF_STEPS);
    return c;
}

// Samples n evenly spaced inputs from 0 to 100 and takes the nearest stored step for each, without
// interpolating. For n = 50, point 1 has input 2.04 but k = int(4.08 + 0.5) = 4, so its output is
// the value stored for 2.0. At least two points are needed, as n - 1 is a divisor.
int dgcif_table(const dgcif_record *r, double *inputs, double *outputs, int n)
{
    if (!r || n < 2 || !inputs || !outputs)
        return -1;
    for (int i = 0; i < n; ++i) {
        inputs[i] = i * 100.0 / (n - 1);
        const int k = std::min(static_cast<int>(i * 200.0 / (n - 1) + 0.5), 200);
        outputs[i] = r[kValuesAt + k] * 0.5;
    }
    return 0;
}

// Looks up the nearest half-percent step: x = 12.3 gives k = 25, the value stored for 12.5. Inputs
// outside 0 to 100 take the nearest end value.
int dgcif_value(const dgcif_record *r, double x, double *y)
{
    if (!r || !y)
        return -1;
    const double k = std::round(2.0 * x); // half away from zero
    // Written as !(k > 0) so that NaN also lands on index 0 and is never cast to int.
    const int idx = !(k > 0) ? 0 : (k > 200 ? 200 : static_cast<int>(k));
    *y = r[kValuesAt + idx] * 0.5;
    return 0;
}

// Feeds the curve to the interpolator with input and output swapped, then reads it at every half
// percent of output. The new record has lineature and angle 0, not those of the source.
dgcif_record *dgcif_invert(const dgcif_record *r)
{
    if (!r)
        return nullptr;
    double in[DGCIF_STEPS], out[DGCIF_STEPS];
    // With 201 points the sampling hits each stored step exactly once, so nothing is lost before
    // the inversion.
    if (dgcif_table(r, in, out, DGCIF_STEPS) != 0)
        return nullptr;
    LIN_INTERP *li = lin_interp_double_new(DGCIF_STEPS, nullptr);
    if (!li)
        return nullptr;
    bool ok = true;
    for (int k = 0; k < DGCIF_STEPS && ok; ++k)
        ok = lin_interp_double_addp(li, out[k], in[k]) == 0;
    unsigned char values[DGCIF_STEPS];
    for (int k = 0; k < DGCIF_STEPS && ok; ++k) {
        double res = 0;
        ok = lin_interp_eval(li, k / 2.0, &res) == 0;
        // Converts percent to half-percent steps: 33.3 becomes 66.6 and is stored as 67. Clamping
        // comes before the cast so that the result fits a byte.
        values[k] = res < 0 ? 0 : (res > 100 ? 200 : static_cast<unsigned char>(std::round(2 * res)));
    }
    lin_interp_double_free(li);
    // The values array is complete only when ok is still true. Scale 0 to 200 makes dgcif_new
    // store the steps unchanged.
    return ok ? dgcif_new(0, 0, values, 0, 200) : nullptr;
}

namespace {
// Appends printf-style text to a file image, at most 127 characters of it per call.
__attribute__((format(printf, 2, 3))) void AppendLine(std::string &text, const char *format, ...)
{
    char buf[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so it is capped to what buf really holds; a
    // negative result appends nothing.
    text.append(buf, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1) : 0);
}
} // namespace

// Writes the same 21 knots for curves 0 to 3, then a straight two-knot curve 4. Knots are
// fractions: input 5% with a stored value of 13 gives "knot= 0.050000 0.065000".
int dgcif_write_ascii_gradation(const dgcif_record *r, const char *path)
{
    // The text is made in memory first and written beside the target, so neither a missing
    // record nor a failed write leaves a cut file in place of the old one.
    if (!path) {
        reuse_errorf(kFile, __LINE__, "Unable to open file %s", "");
        return -1;
    }
    double in[21], out[21];
    // The count must match the array sizes above and the number announced in each "curve=" line.
    if (dgcif_table(r, in, out, 21) != 0)
        return -1; // no table (no record): nothing is written
    std::string text;
    static const char *const kHead[] = {"[cocochain]", "nrs=4",     "nrtools=1", "tool=0 1 gradation", "end=cocochain",
                                        "[gradation]", "nrsproc=4", "nrs=4",     "order= 0 1 2 3 ",    "alf= -1"};
    for (const char *head : kHead)
        AppendLine(text, "%s\n", head);
    for (int c = 0; c < 4; ++c) {
        AppendLine(text, "curve= %d %d\n", c, 21);
        for (int i = 0; i < 21; ++i)
            AppendLine(text, "knot= %lf %lf\n", in[i] / 100, out[i] / 100);
    }
    AppendLine(text, "curve= %d %d\n", 4, 2);
    AppendLine(text, "knot= %lf %lf\n", 0.0, 0.0);
    AppendLine(text, "knot= %lf %lf\n", 1.0, 1.0);
    AppendLine(text, "end=gradation\n");
    if (fdb_write_file_atomic(path, text.data(), text.size()) != 0) {
        reuse_errorf(kFile, __LINE__, "Unable to open file %s", path);
        return -1;
    }
    return 0;
}

int dgcif_to_patch_file(const char *dgc_path, const char *patch_path)
{
    dgcif_record *r = dgcif_read(dgc_path);
    if (!r)
        return -1;
    // The table is taken before the patch file is created, so a record that gives no table
    // never replaces an existing patch file with an empty one.
    constexpr int kPoints = 50;
    double in[kPoints], out[kPoints];
    const bool have_table = dgcif_table(r, in, out, kPoints) == 0;
    dgcif_free(r);
    if (!have_table)
        return -1;
    PATCH_CURVE *pc = patch_curve_new(patch_path, 1, 0.0, 100.0);
    bool ok = pc != nullptr;
    // The first failing step clears ok, which skips the remaining points and the write, while the
    // curve is still released below.
    for (int i = 0; ok && i < kPoints; ++i)
        ok = patch_curve_add(pc, in[i], out[i]) == 0;
    ok = ok && patch_curve_write(pc) == 0;
    patch_curve_free(pc);
    return ok ? 0 : -1;
}

// Writes 331 bytes and no terminating zero, and has no way to check the space, so the buffer must
// be at least that large. Numbers and values go in as raw bytes, zeros included, so the result
// must be handled by the length in position and not as a C string.
int dgcif_to_text(const dgcif_record *r, char *buffer, size_t *position)
{
    if (!r || !buffer)
        return -1;
    char *p = buffer;
    auto put = [&p](const char *s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    // The marker carries its leading blank but none after it; each following keyword brings its
    // own, which dgcif_new2 counts on when it steps from field to field.
    auto end = [&put]() { put(" @ENDDGCFIELD", 13); };
    char num[4];
    put("{ dgc ", 6);
    put("version ", 8);
    put32(num, 0);
    put(num, 4);
    end();
    put(" angle ", 7);
    put(reinterpret_cast<const char *>(r + 2), 2);
    end();
    put(" lineature ", 11);
    put(reinterpret_cast<const char *>(r), 2);
    end();
    put(" nrofsteps ", 11);
    put32(num, DGCIF_STEPS);
    put(num, 4);
    end();
    put(" values ", 8);
    put(reinterpret_cast<const char *>(r + kValuesAt), DGCIF_STEPS);
    end();
    put("} ", 2);
    if (position)
        *position = static_cast<size_t>(p - buffer);
    return 0;
}

int dgcif_field_index(const char *keyword)
{
    if (!keyword)
        return -1;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(keyword, kKeywords[i]) == 0)
            return i;
    return -1;
}

// Works in two ways. With a buffer it copies up to and including the terminator and returns 0 even
// if the terminator was not met; a completely filled buffer has no closing zero. Without a buffer
// it only moves the cursor, to just past the terminator with 0, or to the end of the searched
// stretch with -1.
int dgcif_scan_to(const char **cursor, const char *end, char *buffer, size_t length, const char *terminator)
{
    const size_t tl = std::strlen(terminator);
    const char *c = *cursor;
    if (buffer && length > 0) {
        std::memset(buffer, 0, length);
        size_t n = 0;
        while (n < length && c < end) {
            buffer[n++] = *c++;
            if (n >= tl && std::memcmp(buffer + n - tl, terminator, tl) == 0)
                break;
        }
        *cursor = c;
        return 0;
    }
    for (size_t n = 0; n < length && c < end; ++n) {
        ++c;
        // Measuring from the start cursor keeps the comparison from reading bytes that lie before
        // it.
        if (static_cast<size_t>(c - *cursor) >= tl && std::memcmp(c - tl, terminator, tl) == 0) {
            *cursor = c;
            return 0;
        }
    }
    *cursor = c;
    return -1;
}

namespace {

// The next blank-separated token from the cursor (without moving it).
std::string next_token(const char *c, const char *end)
{
    while (c < end && *c == ' ')
        ++c;
    const char *s = c;
    while (c < end && *c != ' ' && *c != '\0')
        ++c;
    return std::string(s, static_cast<size_t>(c - s));
}

} // namespace

// Reads the block dgcif_to_text writes, taking fields in any order except that nrofsteps counts
// only if it precedes values. Refused text gives null and leaves consumed untouched. "dgc" may be
// in either case, but the keywords must match exactly.
dgcif_record *dgcif_new2(const char *text, size_t length, size_t *consumed)
{
    if (!text)
        return nullptr;
    dgcif_record *r = alloc_record();
    if (!r) {
        reuse_errorf(kFile, __LINE__, "%s: Unable to malloc .", "dgcif_new2");
        return nullptr;
    }
    const char *end = text + length;
    const char *c = text;
    // "{" and "dgc", then the cursor stands on the blank before the first keyword.
    if (next_token(c, end) != "{") {
        std::free(r);
        return nullptr;
    }
    while (c < end && *c == ' ')
        ++c;
    ++c;
    const std::string dgc = next_token(c, end);
    if (dgc.size() != 3 || strncasecmp(dgc.c_str(), "dgc", 3) != 0) {
        std::free(r);
        return nullptr;
    }
    while (c < end && *c == ' ')
        ++c;
    c += 3;
    // Stands in as the count when no nrofsteps field has come before the values.
    int32_t count = DGCIF_STEPS;
    for (;;) {
        const std::string tok = next_token(c, end);
        const int idx = dgcif_field_index(tok.c_str());
        // Covers the blank before the keyword, the keyword and the blank after it, so the cursor
        // lands on the first data byte. Blanks must not be skipped there, since a data byte may
        // itself equal a blank.
        const size_t step = tok.size() + 2;
        if (idx < 0) {
            // The closing token: moved past like a keyword, within the text.
            c += std::min(step, static_cast<size_t>(end - c));
            break;
        }
        // Checked before moving, so the cursor cannot pass the end and the remaining length below
        // cannot wrap round.
        if (static_cast<size_t>(end - c) < step) {
            std::free(r);
            return nullptr;
        }
        c += step;
        const char *field = c;
        const size_t left = static_cast<size_t>(end - c);
        const unsigned char *u = reinterpret_cast<const unsigned char *>(c);
        switch (idx) {
        case 1:
        case 2:
            if (left < 2) {
                std::free(r);
                return nullptr;
            }
            // Copied as they stand, since text and record both hold these two bytes low byte
            // first.
            std::memcpy(r + (idx == 1 ? 0 : 2), u, 2);
            break;
        case 3:
            if (left < 4) {
                std::free(r);
                return nullptr;
            }
            count = get32(u);
            break;
        case 4: {
            // The record holds 201 values; a larger count is skipped past, a count beyond
            // the text is refused.
            if (count < 0 || static_cast<size_t>(count) > left) {
                std::free(r);
                return nullptr;
            }
            // With a count of 300, 201 values are stored and all 300 bytes are passed over. With a
            // count below 201, the remaining values stay 0.
            std::memcpy(r + kValuesAt, u, static_cast<size_t>(std::min(count, DGCIF_STEPS)));
            c += count;
            break;
        }
        default:
            break;
        }
        // Past the field's end marker, searched within 256 bytes of the field start.
        const char *from = idx == 4 ? c : field;
        // For values the search starts behind the data, so value bytes that happen to look like
        // the marker cannot end the field early, and the 256-byte window is not used up by them.
        c = from;
        const size_t window = std::min<size_t>(256, static_cast<size_t>(end - c));
        // A missing marker ends the reading but does not refuse the record: the fields read so far
        // are returned.
        if (dgcif_scan_to(&c, end, nullptr, window, kEnd) != 0)
            break;
    }
    if (consumed)
        *consumed = static_cast<size_t>(std::min(c, end) - text);
    return r;
}
