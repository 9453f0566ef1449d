// Reading CIO and CSV colour files.
#include "cdb_cofi.h"

#include "tcachefile.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Reads two colour file formats into memory. ReadCIO opens the file as a resource database, takes
// limits and counts from a header topic, and turns the other topics into colour records in file
// order; the object is left empty when reading fails. cdb_read_csv splits a text file into lines
// and quoted fields and returns one record per data row, or an empty list on an error.
// cdb_resample_spectrum brings evenly spaced spectral values to 36 fixed wavelengths.
const char kFile[] = "QXCMS/CMS/Private/Source/cdb_cofi";
// The topic that holds the header items; it is also left out when the colour topics are collected.
const char kHeader[] = "Tarno Graphics CIO";

// Lets the unique_ptr close the database on every way out of ReadCIO.
struct RdbClose {
    void operator()(RDB *h) const { rdb_close(h); }
};

bool fail(const char *message)
{
    reuse_error(message, kFile, __LINE__);
    return false;
}

// An optional integer item: absent keeps the default; present must be a whole number.
bool int_item(RDB *h, const char *topic, const char *item, int32_t *out)
{
    const char *v = nullptr;
    if (!rdb_get_value(h, topic, item, &v) || !v)
        return true;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // Trailing blanks are accepted, so "12 " gives 12, but "12a" and an empty text are refused.
    // The explicit limits matter where long is wider than 32 bits and strtol itself reports no
    // overflow.
    if (end == v || (end && *end) || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return false;
    *out = int32_t(n);
    return true;
}

// "TRUE" gives 1, other text 0 (at most 5 characters are looked at); absent keeps the default.
void flag_item(RDB *h, const char *topic, const char *item, int32_t *out)
{
    const char *v = nullptr;
    // Comparing 5 characters takes in the terminator, so "TRUE" has to be the whole text: "TRUEX"
    // and "true" both give 0.
    if (rdb_get_value(h, topic, item, &v) && v)
        *out = std::strncmp(v, "TRUE", 5) == 0 ? 1 : 0;
}

// Parses blank-separated numbers; false at text that is not a number.
bool parse_numbers(const char *text, std::vector<double> *out)
{
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return true;
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        // A number must end at a blank or at the end of the text, so "1,2" is refused, as are
        // infinities and NaN.
        if (end == p || !std::isfinite(v) || (*end && *end != ' ' && *end != '\t'))
            return false;
        // Numbers are appended, which lets a caller collect several texts in one vector; those
        // read before bad text stay in it.
        out->push_back(v);
        p = end;
    }
}

} // namespace

TColourFile::TColourFile(TLibrary *library) : TCMSObj(library) {}

TColourFile::~TColourFile() = default;

// Gives the state a failed read leaves behind: no colours and all header numbers zero.
void TColourFile::Clear()
{
    number_of_colours = number_of_pages = ordered_in_x = ordered_in_y = max_colours_x = max_colours_y = 0;
    colours.clear();
}

int32_t TColourFile::ReadCIO(const char *path)
{
    Clear();
    std::unique_ptr<RDB, RdbClose> h(rdb_new(nullptr, nullptr));
    if (!h) {
        fail("CIO Error: error opening rdb ");
        return -1;
    }
    // File number 0 means failure, and a missing path is treated the same way.
    const int fileno = path ? rdb_add_resfile(h.get(), path) : 0;
    if (fileno == 0) {
        fail("CIO Error: resource file could not be added to the database\n");
        return -1;
    }
    // Failures from here on go through this, so that a half-filled object is not left to the
    // caller.
    auto refuse = [this](const char *message) {
        fail(message);
        Clear();
        return -1;
    };
    // The header's "version" is not used: whatever it holds, the file is read the same way.
    int32_t ox = 1, oy = 1, mx = 5, my = 5, n = -1, pages = -1;
    // The starting values are the defaults for absent items: ordered both ways and 5 by 5 colours.
    // The -1 in n and pages marks an item that was not given.
    flag_item(h.get(), kHeader, "ordered in x", &ox);
    flag_item(h.get(), kHeader, "ordered in y", &oy);
    // The limits of 1 and 1000 rule out a division by zero in the page count and keep the product
    // of the two at 1000000 or less.
    if (!int_item(h.get(), kHeader, "max num of colours in x", &mx) ||
        !int_item(h.get(), kHeader, "max num of colours in y", &my) || mx < 1 || my < 1 || mx > 1000 || my > 1000)
        return refuse("CIO Error: invalid maximum number of colours");
    // An absent count leaves -1 and is refused; 0 is accepted and gives an empty colour list.
    if (!int_item(h.get(), kHeader, "num of colours", &n) || n < 0) {
        return refuse("CIO Error: Number of colours not specified");
    }
    // The colours are the file's topics other than its own and the header.
    std::vector<std::string> topics;
    const int count = rdb_topic_count(h.get(), fileno);
    for (int i = 0; i < count; ++i) {
        const char *t = rdb_topic_at(h.get(), fileno, i);
        if (t && reuse_strcmp_nocase(t, "_internal_") != 0 && reuse_strcmp_nocase(t, kHeader) != 0)
            topics.emplace_back(t);
    }
    // The count is trusted only as far as the file holds colours; further topics are not read.
    if (size_t(n) > topics.size())
        return refuse("CIO Error: the file holds fewer colours than 'num of colours'");
    if (!int_item(h.get(), kHeader, "number of pages", &pages) || pages < -1)
        return refuse("CIO Error: invalid number of pages");
    // Rounds up to whole pages: 26 colours at 25 a page give (26 + 24) / 25 = 2, and 25 give 1.
    // The sum is made in 64 bits because n may be close to the 32-bit limit.
    if (pages == -1)
        pages = int32_t((int64_t(n) + int64_t(mx) * my - 1) / (int64_t(mx) * my));
    number_of_colours = n;
    number_of_pages = pages;
    ordered_in_x = ox;
    ordered_in_y = oy;
    max_colours_x = mx;
    max_colours_y = my;
    try {
        // n is no larger than the number of topics found, so the header alone cannot demand more
        // records than the file has.
        colours.resize(size_t(n));
    } catch (const std::bad_alloc &) {
        return refuse("CIO Error: Unable to allocate memory");
    }
    // The running position gives colours without position items a place: colour 7 gets x 1, y 2,
    // page 0, and colour 25 starts page 1 at x 0, y 0.
    int32_t rx = 0, ry = 0, rpage = 0;
    for (int32_t i = 0; i < n; ++i) {
        TColourRecord &c = colours[size_t(i)];
        const std::string &topic = topics[size_t(i)];
        const char *t = topic.c_str();
        // The buffer has the length of the encoded name plus a terminator, so the decoded name
        // must not be longer than the encoded one.
        std::vector<char> decoded(topic.size() + 1);
        percent_unescape_name(t, decoded.data());
        c.name = decoded.data();
        const char *proc = nullptr;
        if (rdb_get_value(h.get(), t, "entrance process", &proc) && proc) {
            // The length is checked on the encoded text, before it is decoded into the record's
            // fixed-size field.
            if (std::strlen(proc) > size_t(CIO_MAX_PROCESS))
                return refuse("CIO Error: entrance process name too long");
            percent_unescape_name(proc, c.entrance_process);
        }
        // The index and running position are set first, because int_item leaves its target alone
        // when an item is absent.
        c.colour_number = i;
        c.x = rx;
        c.y = ry;
        c.page = rpage;
        if (!int_item(h.get(), t, "ink", &c.ink) || !int_item(h.get(), t, "colour number", &c.colour_number) ||
            !int_item(h.get(), t, "position x", &c.x) || !int_item(h.get(), t, "position y", &c.y) ||
            !int_item(h.get(), t, "page number", &c.page) ||
            !int_item(h.get(), t, "number of values", &c.number_of_values) || c.number_of_values < 0 ||
            c.number_of_values > CIO_MAX_VALUES)
            return refuse("CIO Error: invalid items of a colour");
        if (std::strcmp(c.entrance_process, "spec") == 0) {
            flag_item(h.get(), t, "equally spaced wavelengths", &c.equally_spaced);
            // The two wavelengths are read only for equally spaced values, the case in which
            // resampling needs them.
            if (c.equally_spaced && (!int_item(h.get(), t, "start_value", &c.start_value) ||
                                     !int_item(h.get(), t, "end_value", &c.end_value)))
                return refuse("CIO Error: invalid wavelengths of a spectrum");
        }
        // Zeros fill the declared size first, so a colour that gives fewer numbers than it
        // declares ends in zeros; more numbers are refused below.
        c.values.assign(size_t(c.number_of_values), 0.0);
        std::vector<double> read;
        // Items v0, v1 and so on are read until the first one missing, and each may hold several
        // numbers. With 5 declared values, "1 2 3" in v0 and "4" in v1, the result is 1, 2, 3, 4,
        // 0.
        for (int32_t k = 0;; ++k) {
            // Appended, not a literal in front: GCC 12 at -O3 falsely reports an overlapping
            // copy for "v" + text (GCC bug 105651).
            const std::string item = std::string(1, 'v').append(std::to_string(k));
            const char *text = nullptr;
            if (!rdb_get_value(h.get(), t, item.c_str(), &text) || !text)
                break;
            if (std::strlen(text) > size_t(CIO_MAX_VALUE_ITEM) || !parse_numbers(text, &read) ||
                read.size() > size_t(c.number_of_values)) {
                // The message uses the record's name, so it has to come before Clear, which
                // destroys the record.
                reuse_errorf(kFile, __LINE__, "CIO Error: bad values of colour %s", c.name.c_str());
                Clear();
                return -1;
            }
        }
        std::copy(read.begin(), read.end(), c.values.begin());
        // The running position: down a column of 5, then the next column, 5 columns a page.
        if (++ry == 5) {
            ry = 0;
            if (++rx == 5) {
                rx = 0;
                ++rpage;
            }
        }
    }
    return 0;
}

// Fills 36 places in out, for 380, 390 and so on to 730, by linear interpolation between evenly
// spaced values. At least two values are needed, since the spacing is found by dividing by count -
// 1.
int32_t cdb_resample_spectrum(const double *values, int32_t count, int32_t start, int32_t end, double *out)
{
    if (!values || !out || count < 2)
        return -1;
    // In whole units: 16 values from 400 to 700 give 300 / 15 = 20. The step is zero or negative
    // when end is not above start or the values are closer than one unit, and that is refused.
    const int32_t step = (end - start) / (count - 1);
    if (step <= 0)
        return -1;
    for (int32_t i = 0; i < 36; ++i) {
        const int32_t w = 380 + 10 * i;
        // Outside the measured range the nearest end value is repeated: with start 400, the places
        // for 380 and 390 both get the first value.
        if (w < start) {
            out[i] = values[0];
        } else if (w >= end) {
            out[i] = values[count - 1];
        } else {
            // The cap keeps k + 1 a valid index even when the whole-number step was rounded down.
            // With start 400 and step 20, 410 gives k = 0 and the mean of the first two values.
            const int32_t k = std::min((w - start) / step, count - 2);
            const double x0 = start + double(k) * step;
            out[i] = values[k] + (values[k + 1] - values[k]) * (w - x0) / step;
        }
    }
    return 0;
}

// ---- CSV ---------------------------------------------------------------------------------------

namespace {

// Splits a file's text into lines ending in CR, LF or both; false when a line is longer than
// the limit.
bool split_lines(const std::string &text, std::vector<std::string> *lines)
{
    // Empty lines are kept, so that an index plus one is the line number in the file: "a", CR LF,
    // CR LF, "b" gives "a", "" and "b". A line end at the end of the text adds no further line.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end - start > size_t(CSV_MAX_LINE))
            return false;
        lines->push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return true;
}

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    // strchr also finds the terminator of its list, so zero bytes at either end are removed
    // together with the blanks.
    while (b < e && std::strchr(" \t\r\n", s[b]))
        ++b;
    while (e > b && std::strchr(" \t\r\n", s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// A text field without its quotes: a lone double quote is dropped, two in a row give one.
std::string unquote(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') {
            // The quoted text "a ""b""" becomes a "b": the outer quotes stand alone and vanish,
            // and each inner pair leaves one.
            if (i + 1 < s.size() && s[i + 1] == '"') {
                out.push_back('"');
                ++i;
            }
            continue;
        }
        out.push_back(s[i]);
    }
    // Trimming comes after the quotes are gone, so blanks just inside them are removed too.
    return trim(out);
}

// Empties the list, so that rows read before the error do not reach the caller.
int32_t csv_error(std::vector<CDB_CSV_RECORD> *records, const char *message)
{
    reuse_error(message, kFile, __LINE__);
    records->clear();
    return -1;
}

} // namespace

int32_t cdb_read_csv(const char *path, std::vector<CDB_CSV_RECORD> *records)
{
    if (!records)
        return -1;
    records->clear();
    std::string text;
    // A null path or an unreadable file leaves the text empty, which then ends in the header error
    // below.
    if (path) {
        std::ifstream in(path, std::ios::binary);
        if (in)
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> lines;
    if (!split_lines(text, &lines))
        return csv_error(records, "CSV Error: line longer than 499 characters");
    // The second line is the column header; the first is checked for its length only.
    const std::string header = lines.size() > 1 ? lines[1] : std::string();
    const size_t commas = size_t(std::count(header.begin(), header.end(), ','));
    if (commas < 2)
        return csv_error(records, "CSV Error: incorrect CSV header");
    // One comma fewer than there are columns, and the first two columns are texts: 4 commas mean 5
    // columns, 3 of them values.
    const size_t value_columns = commas + 1 - 2;
    for (size_t l = 2; l < lines.size(); ++l) {
        const std::string &line = lines[l];
        if (trim(line).empty())
            continue;
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (char c : line) {
            // Quotes stay in the field for unquote and only switch the comma's meaning. A doubled
            // quote switches twice and so leaves the state as it was.
            if (c == '"')
                quoted = !quoted;
            if (c == ',' && !quoted)
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        // The state starts afresh for each line, so a quoted field cannot run over a line end.
        if (quoted)
            return csv_error(records, "CSV Error: unterminated string");
        // A row may stop after its two texts; otherwise it needs as many fields as the header.
        if (fields.size() != 2 && fields.size() != commas + 1)
            return csv_error(records, "CSV Error: did not find the expected number of separations ");
        CDB_CSV_RECORD r;
        r.first = unquote(fields[0]);
        r.second = unquote(fields[1]);
        // Columns that are empty or absent keep 101.
        r.values.assign(value_columns, 101.0);
        for (size_t f = 2; f < fields.size() && f - 2 < value_columns; ++f) {
            const std::string v = trim(fields[f]);
            if (v.empty())
                continue;
            char *end = nullptr;
            const double x = std::strtod(v.c_str(), &end);
            // The whole field has to be one finite number of at most 1e9 in size, so "12x" fails
            // the complete read.
            if (end == v.c_str() || *end || !std::isfinite(x) || std::fabs(x) > 1e9) {
                reuse_errorf(kFile, __LINE__, "CSV Error: invalid value \"%s\" in line %zu", v.substr(0, 40).c_str(),
                             l + 1);
                records->clear();
                return -1;
            }
            // For values from 0 up this rounds to the nearest whole number: 12.4 gives 12 and 12.5
            // gives 13.
            r.values[f - 2] = std::trunc(x + 0.5);
        }
        records->push_back(std::move(r));
    }
    return 0;
}
