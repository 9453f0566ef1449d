// The CGATS functions of the colour-management interface (see tcms_cgats.h). All value queries
// read the first data set; device values are handed out as fractions 1 - v/100 of the stored
// percentages.
#include "idb_ink.h"
#include "tcms_cgats.h"
#include "tidb.h"
#include "tlibrary.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

namespace {

// The attribute lets the compiler check callers' arguments against the format string as it does
// for printf: 2 is the position of the format, 3 that of the first value.
void Message(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The buffer must hold TCMS_CGATS_MESSAGE_SIZE characters; vsnprintf cuts longer text and still
// ends it with a zero. A null buffer means the caller wants no text, so the entries pass theirs on
// without testing it.
void Message(char *message, const char *format, ...)
{
    if (!message)
        return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, TCMS_CGATS_MESSAGE_SIZE, format, ap);
    va_end(ap);
}

// A chart an entry may read: false after a message for a missing chart (the entry's own text)
// or a chart in error.
bool Usable(const TCgats *cgats, char *message, const char *missing)
{
    // The null test has to come first because the error test below calls into the chart.
    if (!cgats) {
        Message(message, "%s", missing);
        return false;
    }
    if (cgats->GetError() != 0) {
        Message(message, "CGATS error: %s", cgats->GetErrorMessage());
        return false;
    }
    return true;
}

// A chart an entry made, handed to the caller; null after a message when it is in error.
TCgats *Handed(std::unique_ptr<TCgats> made, char *message)
{
    // made must not be null. On the error path the text is copied out before the unique_ptr
    // deletes the chart on return; only a chart without error is released to the caller.
    if (made->GetError() != 0) {
        Message(message, "CGATS error: %s", made->GetErrorMessage());
        return nullptr;
    }
    return made.release();
}

// Builds a table of row pointers with one zeroed block per row. It all comes from calloc because
// TCMS_CgatsFreeRows gives it back with free. On failure the result is null and nothing stays
// allocated.
template <typename T>
T **NewRows(int32_t count, int32_t width)
{
    // At least one element is requested, because calloc may answer a request for zero bytes with
    // null, which would read as out of memory. A chart with 0 patches therefore yields a non-null
    // table with count 0.
    T **rows = static_cast<T **>(std::calloc(size_t(count > 0 ? count : 1), sizeof(T *)));
    if (!rows)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        rows[i] = static_cast<T *>(std::calloc(size_t(width > 0 ? width : 1), sizeof(T)));
        if (!rows[i]) {
            // Rows 0 to i - 1 exist at this point, so i is the count to free.
            TCMS_CgatsFreeRows(reinterpret_cast<void **>(rows), i);
            return nullptr;
        }
    }
    return rows;
}

// Device values of one patch in percent (the channel count of the data set, at least one slot).
bool Percent(const TCgats &c, int sample, std::vector<double> &v)
{
    // A negative channel count is treated as 0. The buffer takes the largest of channel count,
    // spot count and 1: 4 channels and 6 spots give 6 slots. The assign also clears what an
    // earlier patch left in a reused vector.
    int n = std::max(c.GetNrOfChannels(0), 0);
    v.assign(size_t(std::max(n, std::max(c.GetNrOfSpots(0), 1))), 0.0);
    return c.GetDeviceValues(0, sample, v.data()) == 0;
}

// A key that compares device values exactly as stored (0 and -0 alike).
std::vector<uint64_t> Key(const std::vector<double> &v, int n)
{
    // v must hold at least n values; the ones beyond n do not enter the key.
    std::vector<uint64_t> k(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // 0.0 and -0.0 are equal as numbers but differ in their bits, so both are stored as 0.0
        // before the bits are copied. The integer keys give std::map a strict order for any bit
        // pattern, NaN included, and 10.0 and 10.0000001 stay different.
        double d = v[size_t(i)] == 0.0 ? 0.0 : v[size_t(i)];
        std::memcpy(&k[size_t(i)], &d, sizeof d);
    }
    return k;
}

// The spot name of an ink of the library's ink database: the book's identifier text and the
// ink's stored name in the book's naming form (C, M, Y, K of the process book as cyan, magenta,
// yellow, black; trailing blanks removed), joined by a slash. False when the database does not
// hold the ink.
bool InkDatabaseSpotName(TLibrary &library, const char *book, const char *ink, std::string &name)
{
    auto *idb = static_cast<TIdb *>(library.GetIdb());
    if (!idb)
        return false;
    // The unique_ptr takes over the ink that GetInk returns and deletes it on every way out.
    std::unique_ptr<TInk> found(idb->GetInk(book, ink));
    if (!found)
        return false;
    char id[512], inkName[512];
    // The order matters: the book's identifier text is fetched first because the ink name is then
    // formed from that text, not from the book argument.
    if (idb->GetBookId(book, id, int32_t(sizeof id), 0) != 0 ||
        idb_book_ink_name(id, found->GetName(), inkName, int32_t(sizeof inkName)) != 0)
        return false;
    // name is written only on success, so after a false answer the caller can fill in its own
    // text.
    name = std::string(id) + "/" + inkName;
    return true;
}

} // namespace

// Counterpart of NewRows. count must not exceed the number of row pointers in the table; a null
// table is accepted, and null entries do no harm because free ignores them.
void TCMS_CgatsFreeRows(void **rows, int32_t count)
{
    if (!rows)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(rows[i]);
    std::free(rows);
}

// ---------------------------------------------------------------------------------------------
// Life of charts

TCgats *TCMS_CgatsRead(const char *fileName, char *message)
{
    auto c = std::make_unique<TCgats>(fileName);
    // The error state is tested before the table count, so a failed read reports its own cause and
    // not an empty file.
    if (c->GetError() != 0) {
        Message(message, "CGATS error: %s", c->GetErrorMessage());
        return nullptr;
    }
    // A chart without tables is refused here because the value queries go straight to table 0.
    if (c->GetNrOfTables() == 0) {
        Message(message, "CGATS file contains no tables");
        return nullptr;
    }
    return c.release();
}

int32_t TCMS_CgatsWrite(TCgats *cgats, const char *fileName, char *message)
{
    if (!cgats) {
        Message(message, "CGATS Write error: invalid cgats.");
        return 1;
    }
    // The write is attempted only for a chart without error. Both failures leave their text in the
    // chart, so one message serves a chart that was already in error and a write that failed.
    if (cgats->GetError() != 0 || cgats->WriteFile(fileName) != 0) {
        Message(message, "CGATS Write error: %s", cgats->GetErrorMessage());
        return 1;
    }
    return 0;
}

// C interface: the tables the New, Read and Copy entries return are the caller's, freed here.
void TCMS_CgatsDelete(TCgats *cgats) { delete cgats; }

TCgats *TCMS_CgatsCopy(const TCgats *cgats, char *message)
{
    if (!Usable(cgats, message, "CGATS Write error: invalid cgats."))
        return nullptr;
    auto c = std::make_unique<TCgats>(cgats);
    // A copy that ends up in error is deleted by Handed and reported through message.
    return Handed(std::move(c), message);
}

TCgats *TCMS_CgatsNewFromData(double maximum, double minimum, int32_t patches, const char *const *sampleNames,
                              int32_t channels, const double *const *values, const double *const *lab,
                              const double *const *xyz, const double *const *spectra, int32_t wavelengthCount,
                              const double *wavelengths, char *message)
{
    auto c = std::make_unique<TCgats>();
    // The outcome of the build is read from the chart's error state afterwards, so that test has
    // to stay between this call and the release.
    c->BuildChart(maximum, minimum, patches, sampleNames, channels, values, lab, xyz, spectra, wavelengthCount,
                  wavelengths, 0, 0, 0);
    if (c->GetError() != 0) {
        Message(message, "CGATS Export error: %s", c->GetErrorMessage());
        return nullptr;
    }
    return c.release();
}

TCgats *TCMSLibrary::TCMS_CgatsNewFromInks(std::shared_ptr<TCMSLibrary> library, double maximum, double minimum,
                                           int32_t patches, int32_t inks, const char *const *inkNames,
                                           const char *const *bookNames, const double *const *values,
                                           const double *const *lab, const double *const *xyz,
                                           const double *const *spectra, int32_t wavelengthCount,
                                           const double *wavelengths, char *message)
{
    // Without a library or its inner TLibrary no ink can be looked up, and the answer is null with
    // message left untouched.
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib)
        return nullptr;
    // Both vectors get their final size before the loop. pointers borrows the characters of names,
    // and a growing names would move its strings; short strings keep their characters inside the
    // string object, so those pointers would dangle.
    std::vector<std::string> names(size_t(std::max(inks, 0)));
    std::vector<const char *> pointers(names.size());
    for (int32_t i = 0; i < inks; ++i) {
        // A missing array or entry counts as empty text, so an ink "X" without a book that the
        // database does not hold becomes "/X".
        const char *book = bookNames && bookNames[i] ? bookNames[i] : "";
        const char *ink = inkNames && inkNames[i] ? inkNames[i] : "";
        std::string name;
        // An ink the database does not hold keeps the names as given.
        if (!InkDatabaseSpotName(*lib, book, ink, name))
            name = std::string(book) + "/" + ink;
        // The name is cut to 511 characters, which with the closing zero makes 512. The pointer is
        // taken after this assignment because assigning may move the characters.
        names[size_t(i)] = name.substr(0, 511);
        pointers[size_t(i)] = names[size_t(i)].c_str();
    }
    auto c = std::make_unique<TCgats>();
    c->BuildInkChart(maximum, minimum, patches, inks, pointers.data(), values, lab, xyz, spectra, wavelengthCount,
                     wavelengths, false);
    if (c->GetError() != 0) {
        Message(message, "CGATS Export error: %s", c->GetErrorMessage());
        return nullptr;
    }
    return c.release();
}

// ---------------------------------------------------------------------------------------------
// Getters

namespace {

// The common start of the getters: 0 to go on, else the answer (1 after a message).
int32_t Check(const TCgats *cgats, char *message) { return Usable(cgats, message, "Illegal arguments") ? 0 : 1; }

} // namespace

int32_t TCMS_CgatsGetNrOfPatches(const TCgats *cgats, char *message)
{
    if (int32_t r = Check(cgats, message))
        return r;
    return cgats->GetNrOfSamples(0);
}

namespace {

// The frame of the per-data-set getters, whose outputs the caller has cleared: a missing output
// (given false) or chart is refused with a message and 1; a data set without the values (has)
// answers -1; otherwise every patch of the first data set gets a row of width values filled by
// fill (patch, row), and count and rows take them (the caller frees them with
// TCMS_CgatsFreeRows).
template <class T, class Fill>
int32_t ReadRows(const TCgats *cgats, char *message, bool given, bool (TCgats::*has)(int) const, int32_t width,
                 Fill fill, int32_t *count, T ***rows)
{
    // Missing outputs are refused before the chart is looked at, so nothing is allocated that
    // could not be handed over.
    if (!given) {
        Message(message, "Illegal arguments");
        return 1;
    }
    if (int32_t r = Check(cgats, message))
        return r;
    // has is a pointer to a member function and is asked about data set 0. The -1 comes without a
    // message, which sets "no such values" apart from the refusals that answer 1.
    if (!(cgats->*has)(0))
        return -1;
    const int32_t n = cgats->GetTable(0)->GetNrOfStored();
    T **out = NewRows<T>(n, width < 0 ? 0 : width);
    if (!out)
        return -1;
    // count and rows are set only after every row is filled, so a call that fails earlier leaves
    // the outputs as the caller cleared them.
    for (int32_t i = 0; i < n; ++i)
        fill(i, out[i]);
    *count = n;
    *rows = out;
    return 0;
}

// The width of the rows a getter reads, once the chart is known to be usable.
int32_t WidthOf(const TCgats *cgats, int32_t (*width)(const TCgats &))
{
    // The getters need the width before ReadRows has checked the chart, hence the separate test
    // here. The 0 for an unusable chart is not used further, since ReadRows then refuses the
    // chart.
    return cgats && cgats->GetError() == 0 ? width(*cgats) : 0;
}

} // namespace

int32_t TCMS_CgatsGetSampleNames(const TCgats *cgats, int32_t *count, char ***names, char *message)
{
    // The outputs are cleared before any check, so they hold 0 and null after every failure. Each
    // is tested on its own because ReadRows refuses missing ones only later.
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    // 256 is both the row width and the limit given to GetSampleID; the two must change together.
    return ReadRows<char>(
        cgats, message, count && names, &TCgats::HasSampleID, 256,
        [&](int32_t i, char *row) { cgats->GetSampleID(0, i, row, 256); }, count, names);
}

int32_t TCMS_CgatsGetDeviceValues(const TCgats *cgats, int32_t *patches, int32_t *channels, double ***rows,
                                  char *message)
{
    if (patches)
        *patches = 0;
    if (channels)
        *channels = 0;
    if (rows)
        *rows = nullptr;
    // ch serves as the row width and as the loop bound in the lambda, which keeps the writes
    // inside the row.
    const int32_t ch = WidthOf(cgats, [](const TCgats &c) { return int32_t(c.GetNrOfChannels(0)); });
    std::vector<double> v;
    const int32_t r = ReadRows<double>(
        cgats, message, patches && channels && rows, &TCgats::HasDeviceValues, ch,
        [&](int32_t i, double *row) {
            // v is shared by all patches and refilled for each; Percent gives it at least ch
            // entries. The stored percentages are then inverted: 0 becomes 1.0, 30 becomes 0.7 and
            // 100 becomes 0.0.
            Percent(*cgats, i, v);
            for (int32_t k = 0; k < ch; ++k)
                row[k] = 1.0 - v[size_t(k)] * 0.01;
        },
        patches, rows);
    // ReadRows sets patches and rows itself; the channel count is added only on success.
    if (r == 0)
        *channels = ch;
    return r;
}

int32_t TCMS_CgatsGetLabValues(const TCgats *cgats, int32_t *count, double ***rows, char *message)
{
    if (count)
        *count = 0;
    if (rows)
        *rows = nullptr;
    // The rows are 3 wide, and GetLab writes straight into them without the inversion used for
    // device values.
    return ReadRows<double>(
        cgats, message, count && rows, &TCgats::HasLab, 3, [&](int32_t i, double *row) { cgats->GetLab(0, i, row); },
        count, rows);
}

int32_t TCMS_CgatsGetSpectralValues(const TCgats *cgats, int32_t *patches, int32_t *wavelengthCount,
                                    int32_t **wavelengths, double ***rows, char *message)
{
    if (patches)
        *patches = 0;
    if (wavelengthCount)
        *wavelengthCount = 0;
    if (wavelengths)
        *wavelengths = nullptr;
    if (rows)
        *rows = nullptr;
    const int32_t w = WidthOf(cgats, [](const TCgats &c) { return int32_t(c.GetNrOfWavelengths(0)); });
    const int32_t r = ReadRows<double>(
        cgats, message, patches && wavelengthCount && wavelengths && rows, &TCgats::HasSpectra, w,
        [&](int32_t i, double *row) { cgats->GetSpectrum(0, i, row); }, patches, rows);
    if (r != 0)
        return r;
    // The wavelengths are a single block apart from the rows, allocated with calloc and handed to
    // the caller along with them.
    int32_t *wl = static_cast<int32_t *>(std::calloc(size_t(w), sizeof(int32_t)));
    if (!wl) {
        // ReadRows has already handed out the rows, so they are taken back here. They must be
        // freed before patches is cleared, because patches holds their count.
        TCMS_CgatsFreeRows(reinterpret_cast<void **>(*rows), *patches);
        *rows = nullptr;
        *patches = 0;
        return -1;
    }
    cgats->GetWavelengths(0, wl);
    *wavelengthCount = w;
    *wavelengths = wl;
    return 0;
}

int32_t TCMS_CgatsGetInkSet(const TCgats *cgats, int32_t *inkSet, char *message)
{
    if (inkSet)
        *inkSet = 0;
    if (!inkSet) {
        Message(message, "Illegal arguments");
        return 1;
    }
    if (int32_t r = Check(cgats, message))
        return r;
    *inkSet = cgats->GetInkSet();
    return 0;
}

bool TCMS_CgatsSameDeviceValues(const TCgats *a, const TCgats *b, double tolerance)
{
    if (!a || !b)
        return false;
    // The entry has no message parameter, so the getters' texts go to this local buffer and are
    // dropped.
    char own[TCMS_CGATS_MESSAGE_SIZE];
    int32_t na = 0, ca = 0, nb = 0, cb = 0;
    double **ra = nullptr, **rb = nullptr;
    // The && chain reads b only after a was read. Whatever was not read keeps a null table and
    // count 0, which the frees below accept. Charts without device values answer false.
    bool same = TCMS_CgatsGetDeviceValues(a, &na, &ca, &ra, own) == 0 &&
                TCMS_CgatsGetDeviceValues(b, &nb, &cb, &rb, own) == 0 && na == nb && ca == cb;
    // tolerance applies to fractions, not percentages, and its limit is included: stored values 50
    // and 50.4 become 0.5 and 0.496, so they pass with 0.005 and fail with 0.003.
    for (int32_t i = 0; same && i < na; ++i)
        for (int32_t k = 0; same && k < ca; ++k)
            same = std::fabs(ra[i][k] - rb[i][k]) <= tolerance;
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(ra), na);
    TCMS_CgatsFreeRows(reinterpret_cast<void **>(rb), nb);
    return same;
}

// ---------------------------------------------------------------------------------------------
// Reshaping

TCgats *TCMS_CgatsSelectPatches(const TCgats *cgats, const int32_t *rows, int32_t count, char *message)
{
    if (!Usable(cgats, message, "CGATS Write error: invalid cgats."))
        return nullptr;
    // No selection means the whole chart, not an empty one; TCMS_CgatsRepeat, TCMS_CgatsShuffle
    // and TCMS_CgatsRemoveDuplicates rely on this for charts without patches. Text from a failing
    // copy stays in the local buffer.
    if (count <= 0 || !rows) {
        char own[TCMS_CGATS_MESSAGE_SIZE];
        return TCMS_CgatsCopy(cgats, own);
    }
    // rows holds patch indices counted from 0. Their order is the new patch order and an index may
    // occur more than once, which the reordering and repeating entries build on.
    auto c = std::make_unique<TCgats>(cgats, rows, count);
    return Handed(std::move(c), message);
}

TCgats *TCMS_CgatsConcatenate(const TCgats *const *charts, int32_t count, char *message)
{
    if (!charts || count < 1) {
        Message(message, "Illegal arguments");
        return nullptr;
    }
    // Every chart is checked before the first value is read, since the loops below call into all
    // of them.
    for (int32_t i = 0; i < count; ++i) {
        if (!charts[i]) {
            Message(message, "Illegal arguments");
            return nullptr;
        }
        if (charts[i]->GetError() != 0) {
            Message(message, "CGATS Read error: %s", charts[i]->GetErrorMessage());
            return nullptr;
        }
    }
    // The first chart sets the channel count that the others must match; a mismatch gives null
    // without a message.
    int ch = charts[0]->GetNrOfChannels(0);
    bool withLab = true, withXyz = true;
    for (int32_t i = 0; i < count; ++i) {
        if (!charts[i]->HasDeviceValues(0) || charts[i]->GetNrOfChannels(0) != ch)
            return nullptr;
        // Lab and XYZ survive only if every chart has them: with three charts of which one lacks
        // Lab, the result has no Lab at all.
        withLab = withLab && charts[i]->HasLab(0);
        withXyz = withXyz && charts[i]->HasXYZ(0);
    }
    if (ch <= 0)
        return nullptr;
    std::vector<std::vector<double>> values, labs, xyzs;
    for (int32_t i = 0; i < count; ++i) {
        int n = charts[i]->GetTable(0)->GetNrOfStored();
        for (int s = 0; s < n; ++s) {
            std::vector<double> v;
            // These are the stored percentages, not the inverted fractions of
            // TCMS_CgatsGetDeviceValues, which is why the build below is given 100 and 0.
            Percent(*charts[i], s, v);
            values.push_back(v);
            std::vector<double> t(3);
            if (withLab) {
                charts[i]->GetLab(0, s, t.data());
                labs.push_back(t);
            }
            if (withXyz) {
                charts[i]->GetXYZ(0, s, t.data());
                xyzs.push_back(t);
            }
        }
    }
    // These pointers borrow from values, labs and xyzs, so they are gathered once those are
    // complete, and the three vectors must live until the build call returns.
    std::vector<const double *> pv, pl, px;
    for (auto &v : values)
        pv.push_back(v.data());
    for (auto &v : labs)
        pl.push_back(v.data());
    for (auto &v : xyzs)
        px.push_back(v.data());
    auto c = std::make_unique<TCgats>();
    // Sample names and spectra of the inputs are not passed on. Lab and XYZ are passed as null
    // when a chart lacked them, not as empty arrays.
    c->BuildNumberedChart(100, 0, int(values.size()), ch, pv.data(), withLab ? pl.data() : nullptr,
                          withXyz ? px.data() : nullptr, nullptr, 0, nullptr, 0, 0, 0);
    if (c->GetError() != 0) {
        Message(message, "CGATS Write error: %s", c->GetErrorMessage());
        return nullptr;
    }
    return c.release();
}

// For each patch of b this looks up the patch of a with the same device values and builds the
// result from those rows of a. The result thus has the length and order of b but the data of a.
TCgats *TCMS_CgatsReorderLike(const TCgats *a, const TCgats *b, char *message)
{
    if (!a || !b) {
        Message(message, "Illegal arguments");
        return nullptr;
    }
    for (const TCgats *c : {a, b})
        if (c->GetError() != 0) {
            Message(message, "CGATS error: %s", c->GetErrorMessage());
            return nullptr;
        }
    bool chA = a->GetNrOfChannels(0) > 0, chB = b->GetNrOfChannels(0) > 0;
    if (!a->HasDeviceValues(0) || !b->HasDeviceValues(0) || chA != chB) {
        Message(message, "CGATS error: the specified data sets do not contain process colors.");
        return nullptr;
    }
    int d = std::max(a->GetNrOfChannels(0), 0);
    // B with fewer channels than A cannot match A's first d channels.
    if (d > std::max(b->GetNrOfChannels(0), 0))
        return nullptr;
    int na = a->GetTable(0)->GetNrOfStored(), nb = b->GetTable(0)->GetNrOfStored();
    // The values of a are read once up front because the search below goes through them again for
    // each patch of b.
    std::vector<std::vector<double>> va(static_cast<size_t>(na));
    for (int j = 0; j < na; ++j)
        Percent(*a, j, va[size_t(j)]);
    std::vector<int32_t> order;
    std::vector<double> vb;
    for (int i = 0; i < nb; ++i) {
        Percent(*b, i, vb);
        int found = -1;
        // The search stops at the first match. If patches 2 and 7 of a are alike, a matching patch
        // of b takes 2 each time, so a row of a can appear repeatedly in the result.
        for (int j = 0; j < na && found < 0; ++j) {
            bool match = true;
            // The tolerance is in percent and its limit is excluded: 50 and 50.05 match, 50 and
            // 50.1 do not. Only the d channels of a are compared, so with 4 channels in a and 6 in
            // b the last two of b play no part.
            for (int k = 0; k < d && match; ++k)
                match = std::fabs(va[size_t(j)][size_t(k)] - vb[size_t(k)]) < 0.09;
            if (match)
                found = j;
        }
        // A single patch of b without a partner ends the whole call with null and no message;
        // there is no partial result.
        if (found < 0)
            return nullptr;
        order.push_back(found);
    }
    if (order.empty())
        return nullptr;
    auto c = std::make_unique<TCgats>(a, order.data(), int(order.size()));
    return Handed(std::move(c), message);
}

TCgats *TCMS_CgatsRemoveDuplicates(const TCgats *cgats, char *message)
{
    if (!Usable(cgats, message, "Illegal arguments"))
        return nullptr;
    // Patches are compared by device values alone, so a chart without channels gives null.
    int ch = cgats->GetNrOfChannels(0);
    if (ch <= 0)
        return nullptr;
    int n = cgats->GetTable(0)->GetNrOfStored();
    std::map<std::vector<uint64_t>, int> seen;
    std::vector<int32_t> keep;
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        Percent(*cgats, i, v);
        // emplace reports true only for a key not seen before, so the first of equal patches stays
        // and the order is kept: A, B, A, C keeps rows 0, 1 and 3. The comparison is exact, unlike
        // the tolerance in TCMS_CgatsReorderLike.
        if (seen.emplace(Key(v, ch), i).second)
            keep.push_back(i);
    }
    return TCMS_CgatsSelectPatches(cgats, keep.data(), int32_t(keep.size()), message);
}

TCgats *TCMS_CgatsRepeat(std::shared_ptr<TCMSLibrary> library, const TCgats *cgats, int32_t times, char *message)
{
    std::shared_ptr<TCMSLibrary> held = std::move(library); // held for the call only
    if (!Usable(cgats, message, "CGATS Write error: invalid cgats."))
        return nullptr;
    // GetTable(0) is called only when a table exists; a chart without tables counts as having no
    // patches.
    int n = cgats->GetNrOfTables() > 0 ? cgats->GetTable(0)->GetNrOfStored() : 0;
    // Zero or negative times returns a plain copy of the chart, not an empty one.
    if (times <= 0 || n <= 0)
        return TCMS_CgatsSelectPatches(cgats, nullptr, 0, message);
    // The rows of the result must fit a 32-bit count.
    if (int64_t(n) * times > INT32_MAX) {
        Message(message, "Illegal arguments");
        return nullptr;
    }
    std::vector<int32_t> rows;
    rows.reserve(size_t(n) * size_t(times));
    // The whole sequence is repeated, not each patch in place: 3 patches taken twice give rows 0,
    // 1, 2, 0, 1, 2.
    for (int32_t t = 0; t < times; ++t)
        for (int i = 0; i < n; ++i)
            rows.push_back(i);
    return TCMS_CgatsSelectPatches(cgats, rows.data(), int32_t(rows.size()), message);
}

TCgats *TCMS_CgatsShuffle(const TCgats *cgats, char *message)
{
    if (!Usable(cgats, message, "CGATS Write error: invalid cgats."))
        return nullptr;
    int n = cgats->GetNrOfTables() > 0 ? cgats->GetTable(0)->GetNrOfStored() : 0;
    // The fixed seed makes the shuffle repeatable, because the standard fixes the number sequence
    // of mt19937. Changing the seed, or the number or order of draws, changes the order of the
    // patches.
    std::mt19937 mt(314);
    bool haveSecond = false;
    double second = 0;
    // Box-Muller method: two uniform numbers give two independent normal ones. The cosine value is
    // returned at once and the sine value is kept for the next call, so the generator is drawn
    // from on every other call.
    auto normal = [&]() {
        if (haveSecond) {
            haveSecond = false;
            return second;
        }
        // Dividing the 32-bit draw by 2 to the power 32 gives a number from 0 up to but not
        // including 1. Hence 1 - u2 below is never 0 and its logarithm stays finite.
        double u1 = mt() * (1.0 / 4294967296.0);
        double u2 = mt() * (1.0 / 4294967296.0);
        double r = std::sqrt(-2.0 * std::log(1.0 - u2));
        second = r * std::sin(2.0 * M_PI * u1);
        haveSecond = true;
        return r * std::cos(2.0 * M_PI * u1);
    };
    std::map<double, int32_t> keys;
    for (int i = 0; i < n; ++i) {
        double k = normal();
        // A key already in the map is drawn again; emplace would otherwise ignore the second patch
        // and it would be lost from the result.
        while (keys.count(k))
            k = normal();
        keys.emplace(k, i);
    }
    std::vector<int32_t> rows;
    // The map runs in ascending key order, and that is the shuffle: keys 0.5, -1.2 and 0.1 for
    // patches 0, 1 and 2 give rows 1, 2, 0. Each patch occurs exactly once.
    for (const auto &kv : keys)
        rows.push_back(kv.second);
    return TCMS_CgatsSelectPatches(cgats, rows.data(), int32_t(rows.size()), message);
}

// Answers, for each patch of a, the set of patches of b with exactly the same device values. An
// empty vector means the charts could not be mapped or a has no patches; an empty set inside it
// means that patch has no counterpart.
std::vector<std::set<int32_t>> TCMS_CgatsMapPatches(const TCgats *a, const TCgats *b, char *message)
{
    std::vector<std::set<int32_t>> out;
    // A missing a gets -1 and so falls under the same refusal as a chart without channels.
    int c = a ? a->GetNrOfChannels(0) : -1;
    if (c <= 0) {
        Message(message, "CGATS Mapping error: no process colors.");
        return out;
    }
    if (!b || b->GetNrOfChannels(0) != c) {
        Message(message, "CGATS Mapping error: incompatible cgats.");
        return out;
    }
    int na = TCMS_CgatsGetNrOfPatches(a, message), nb = TCMS_CgatsGetNrOfPatches(b, message);
    if (na <= 0 || nb < 0)
        return out;
    // The loops below index stored patches, so the sample counts are limited to what table 0
    // holds.
    na = std::min(na, a->GetTable(0)->GetNrOfStored());
    nb = std::min(nb, b->GetTable(0)->GetNrOfStored());
    // The patches of b are filed once by key and then looked up, which avoids comparing every
    // patch of a with every patch of b.
    std::map<std::vector<uint64_t>, std::set<int32_t>> filed;
    std::vector<double> v;
    for (int i = 0; i < nb; ++i) {
        Percent(*b, i, v);
        filed[Key(v, c)].insert(i);
    }
    out.resize(size_t(na));
    for (int i = 0; i < na; ++i) {
        Percent(*a, i, v);
        // If patches 2 and 5 of b equal patch 0 of a, entry 0 becomes {2, 5}. The set is copied,
        // so equal patches of a each get the full set.
        auto it = filed.find(Key(v, c));
        if (it != filed.end())
            out[size_t(i)] = it->second;
    }
    return out;
}
