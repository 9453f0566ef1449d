// Colour handles and colour records: creation, conversion into other processes with a
// one-entry cache, the white of a process, and the colour text block of ink streams.
#include "cdb_color.h"

#include "cdb_data.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// Manages colours through handles: a CDB_COLOR points to a cell, the cell points to a TColorRep,
// and several cells may share one counted record. cdb_color_get_coord_intent is the core that most
// value queries go through; it answers from the record, its cache or the colour database before it
// converts through the process links. Refreshing from the database replaces the record's process
// and coordinates, so a query may change what all sharing handles see. Coordinates are kept in the
// encoding of their process and normalised only for conversion. cdb_color_to_text and
// cdbi_color_new5 write and read the same binary-in-text block, so they must change together.
const char kFile[] = "QXCMS/CMS/Private/Source/cdb_color";

void report_no_memory(const char *label) { reuse_errorf(kFile, __LINE__, "%s: Unable to malloc .", label); }

// The destination must have CDB_NAME_SIZE bytes. A null source is taken as an empty name.
void copy_name(char *destination, const char *source)
{
    reuse_strncpy0(destination, source ? source : "", CDB_NAME_SIZE - 1);
}

// Lab, XYZ and spectra are never normalised.
bool is_colorimetric(const char *name)
{
    return std::strcmp(name, "lab") == 0 || std::strcmp(name, "xyz") == 0 || std::strcmp(name, "spec") == 0;
}

// A process got from the factory, handed back when the holder goes.
class ProcRef {
public:
    ProcRef(TProcFac *factory, const char *name) : factory_(factory)
    {
        if (factory_ && name && *name)
            proc_ = factory_->GetProc(name);
    }
    // Two holders of one process would both release it, so copying is ruled out.
    ProcRef(const ProcRef &) = delete;
    ProcRef &operator=(const ProcRef &) = delete;
    ~ProcRef()
    {
        // A process is held only if there was a factory, so factory_ needs no test here; the
        // factory must outlive the holder.
        if (proc_)
            factory_->ReleaseProc(proc_);
    }
    TProc *get() const { return proc_; }
    TProc *operator->() const { return proc_; }
    explicit operator bool() const { return proc_ != nullptr; }

private:
    TProcFac *factory_;
    TProc *proc_ = nullptr;
};

// Covers both a null handle and a handle whose cell is empty.
TColorRep *rep_of(CDB_COLOR color) { return color ? *color : nullptr; }

// The process in which a colour is defined: the entrance process recorded in its group when
// the colour is bound and the database knows it, else the record's own process.
std::string defining_process(const TColorRep *rep)
{
    if (rep->group_name[0] && rep->colour_name[0] && rep->cdb) {
        char proc[CDB_NAME_SIZE];
        if (cdb_colour_entrance_process(rep->cdb, rep->group_name, rep->colour_name, proc) == 0)
            return proc;
    }
    return rep->proc_name;
}

// Makes only the cell. It leaves use_count alone, and when it fails the record still belongs to
// the caller.
CDB_COLOR new_handle(TColorRep *rep, const char *label)
{
    auto *cell = new (std::nothrow) TColorRep *(rep);
    if (!cell) {
        report_no_memory(label);
        return nullptr;
    }
    return cell;
}

// Reads the record's values in a process from its colour database (tint 100) and makes them
// the record's coordinates. 0 or -1.
int32_t load_from_database(TColorRep *rep, TProcFac *factory, const char *proc)
{
    const int32_t n = factory->GetNrOfInks(proc);
    if (n <= 0)
        return -1;
    // Values are read into a local array, so the record stays as it was when the lookup fails.
    double values[CDB_MAX_COORD] = {};
    int32_t column = 0, row = 0;
    if (cdb_get_col(rep->cdb, rep->group_name, rep->colour_name, proc, 100.0, nullptr, values, &column, &row) != 0)
        return -1;
    // Process name, count and coordinates change together, since the numbers have meaning only in
    // their process.
    rep->nr_coord = std::min(n, CDB_MAX_COORD);
    copy_name(rep->proc_name, proc);
    std::memcpy(rep->coord, values, sizeof rep->coord);
    return 0;
}

// Big-endian single-precision number.
void put_float(char *out, double value)
{
    // The value is narrowed to 32 bits and written highest byte first: 1.0 becomes the bytes 3F 80
    // 00 00.
    const float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = char(uint8_t(bits >> (24 - 8 * i)));
}

double get_float(const char *in)
{
    uint32_t bits = 0;
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended into the higher
    // bits. Reading byte by byte also means the input needs no alignment.
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | uint8_t(in[i]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Token reader over a colour text block of known size: a token ends at a blank, tab, line
// feed, carriage return or zero byte and is followed by any blanks, tabs and zero bytes.
class BlockReader {
public:
    // The text is neither copied nor expected to end in a zero byte; size is the limit, and the
    // text must outlive the reader.
    BlockReader(const char *text, size_t size) : text_(text), size_(size) {}

    // Reads one token and its terminator, then the padding after it, except after the keyword
    // "nrofcoord": binary data follows its one blank, and its first bytes may look like padding.
    bool Token(std::string *out)
    {
        const size_t start = pos_;
        while (pos_ < size_ && !ends_token(text_[pos_]))
            ++pos_;
        // A position at the end or on a terminator gives no token. Padding does not include line
        // ends, so a second line end in a row fails here.
        if (pos_ == start)
            return false;
        out->assign(text_ + start, pos_ - start);
        if (pos_ < size_)
            ++pos_;
        if (reuse_strcmp_nocase(out->c_str(), "nrofcoord") != 0)
            SkipPadding();
        return true;
    }
    bool Bytes(size_t n, const char **out)
    {
        // Written as a subtraction because pos_ + n could wrap round for a large n.
        if (pos_ > size_ || n > size_ - pos_)
            return false;
        *out = text_ + pos_;
        pos_ += n;
        return true;
    }
    void SkipPadding()
    {
        while (pos_ < size_ && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == 0))
            ++pos_;
    }
    size_t Position() const { return pos_; }

private:
    static bool ends_token(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; }

    const char *text_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

TColorRep::TColorRep(TLibraryRef library) : TCMSObj(std::move(library)), keeps_library_(true) {}

TColorRep::TColorRep(TLibrary *library) : TCMSObj(library) {}

// Carries over only the way the library is held, not the name, values or database. The result is
// null when memory runs out.
TColorRep *TColorRep::NewLike() const
{
    return keeps_library_ ? new (std::nothrow) TColorRep(GetLibrary()) : new (std::nothrow) TColorRep(library_);
}

// Gives back the database reference taken with cdb_data_use when the colour was made.
TColorRep::~TColorRep() { cdb_data_release(cdb); }

// ---- creation and release -----------------------------------------------------------------------

namespace {

// Takes over the record on every path and deletes it on failure, so callers pass the result of new
// straight in. A null record means that allocation failed.
CDB_COLOR color_new(TColorRep *rep, CDB_DATA *cdb, const double *coords, const char *proc)
{
    if (!rep) {
        report_no_memory("cdbi_color_new");
        return nullptr;
    }
    // Without a process name the colour is made without a process, and coords is ignored.
    if (proc && *proc) {
        TLibrary *library = rep->Library();
        TProcFac *factory = library ? library->GetProcFac() : nullptr;
        const int32_t n = factory ? factory->GetNrOfInks(proc) : 0;
        // A process without inks, or one the factory does not know, gives no colour.
        if (n <= 0) {
            delete rep;
            return nullptr;
        }
        rep->nr_coord = std::min(n, CDB_MAX_COORD);
        copy_name(rep->proc_name, proc);
        // coords must hold as many values as the process has inks, up to CDB_MAX_COORD.
        if (coords)
            std::memcpy(rep->coord, coords, size_t(rep->nr_coord) * sizeof(double));
    }
    CDB_COLOR handle = new_handle(rep, "cdbi_color_new");
    if (!handle) {
        delete rep;
        return nullptr;
    }
    // The database reference is taken last, so the failure paths above delete a record that has
    // none to give back.
    rep->cdb = cdb_data_use(cdb);
    return handle;
}

} // namespace

// This form and the next differ in how the record holds the library: here through the shared
// reference, there through a plain pointer. NewLike hands the same form on to copies.
CDB_COLOR cdbi_color_new(const TLibraryRef &library, CDB_DATA *cdb, const double *coords, const char *proc)
{
    return color_new(new (std::nothrow) TColorRep(library), cdb, coords, proc);
}

CDB_COLOR cdbi_color_new(TLibrary *library, CDB_DATA *cdb, const double *coords, const char *proc)
{
    return color_new(new (std::nothrow) TColorRep(library), cdb, coords, proc);
}

// The new handle shares the record, so a name set through one handle is seen through the other.
// cdb_color_deepcopy gives an independent colour.
CDB_COLOR cdbi_color_new2(CDB_COLOR color)
{
    if (!color)
        return nullptr;
    CDB_COLOR handle = new_handle(*color, "cdbi_color_new2");
    // Counted only once the cell exists, so a failed allocation leaves the count right.
    if (handle && *color)
        ++(*color)->use_count;
    return handle;
}

namespace {

// Binds a colour by name alone and looks nothing up. Process and coordinates come from the
// database when cdb_color_get_coord_intent is first asked for values.
CDB_COLOR color_new3(TColorRep *rep, CDB_DATA *cdb, const char *colour_name, const char *group_name)
{
    if (!rep) {
        report_no_memory("cdbi_color_new3");
        return nullptr;
    }
    CDB_COLOR handle = new_handle(rep, "cdbi_color_new3");
    if (!handle) {
        delete rep;
        return nullptr;
    }
    copy_name(rep->colour_name, colour_name);
    copy_name(rep->group_name, group_name);
    rep->cdb = cdb_data_use(cdb);
    return handle;
}

} // namespace

CDB_COLOR cdbi_color_new3(const TLibraryRef &library, CDB_DATA *cdb, const char *colour_name, const char *group_name)
{
    return color_new3(new (std::nothrow) TColorRep(library), cdb, colour_name, group_name);
}

CDB_COLOR cdbi_color_new3(TLibrary *library, CDB_DATA *cdb, const char *colour_name, const char *group_name)
{
    return color_new3(new (std::nothrow) TColorRep(library), cdb, colour_name, group_name);
}

namespace {

CDB_COLOR color_new5(TColorRep *rep, const char *text, size_t size, int32_t *length)
{
    if (!text) {
        delete rep;
        return nullptr;
    }
    if (!rep) {
        report_no_memory("cdbi_color_new5");
        return nullptr;
    }
    // Deletes the record on each refusal below, until the handle takes it over.
    std::unique_ptr<TColorRep> owned(rep);
    BlockReader in(text, size);
    std::string token;
    if (!in.Token(&token) || token != "{" || !in.Token(&token) || reuse_strcmp_nocase(token.c_str(), "color") != 0)
        return nullptr;
    if (!in.Token(&token))
        return nullptr;
    // Fields come in a fixed order: name, process, coordinates. An absent one is passed over by
    // testing the same token against the next keyword.
    if (reuse_strcmp_nocase(token.c_str(), "colorname") == 0) {
        // A name that would not fit is refused instead of being cut, since a cut name would mean
        // another colour.
        if (!in.Token(&token) || token.size() >= size_t(CDB_NAME_SIZE))
            return nullptr;
        copy_name(rep->colour_name, token.c_str());
        if (!in.Token(&token))
            return nullptr;
    }
    if (reuse_strcmp_nocase(token.c_str(), "procname") == 0) {
        if (!in.Token(&token) || token.size() >= size_t(CDB_NAME_SIZE))
            return nullptr;
        copy_name(rep->proc_name, token.c_str());
        if (!in.Token(&token))
            return nullptr;
    }
    if (reuse_strcmp_nocase(token.c_str(), "nrofcoord") == 0) {
        const char *bytes = nullptr;
        if (!in.Bytes(4, &bytes))
            return nullptr;
        // The count is stored lowest byte first, so 04 00 00 00 is 4, unlike the coordinates,
        // which are stored highest byte first.
        const uint32_t raw = uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                             uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24;
        const int32_t count = int32_t(raw);
        // Limited before it is used, because it sizes both the byte request and the loop that
        // writes into coord.
        if (count < 0 || count > CDB_MAX_COORD)
            return nullptr;
        // The first request steps over the one blank between the count and the values.
        if (!in.Bytes(1, &bytes) || !in.Bytes(size_t(count) * 4, &bytes))
            return nullptr;
        rep->nr_coord = count;
        for (int32_t i = 0; i < count; ++i)
            rep->coord[i] = get_float(bytes + 4 * i);
    }
    // The closing brace follows the last coordinate directly, so no padding is skipped before it.
    if (!in.Token(&token) || token != "}")
        return nullptr;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    // The process field may be missing as far as the parsing goes, but a colour without a known
    // process is refused here.
    if (!factory || !rep->proc_name[0] || factory->GetNrOfInks(rep->proc_name) <= 0)
        return nullptr;
    CDB_COLOR handle = new_handle(rep, "cdbi_color_new5");
    if (!handle)
        return nullptr;
    // From here the handle owns the record, and deleting it here as well would leave the handle
    // dangling.
    owned.release();
    // The position lies behind the brace and its padding, so a caller can go on reading the stream
    // from there.
    if (length)
        *length = int32_t(in.Position());
    return handle;
}

} // namespace

CDB_COLOR cdbi_color_new5(const TLibraryRef &library, const char *text, size_t size, int32_t *length)
{
    return color_new5(new (std::nothrow) TColorRep(library), text, size, length);
}

CDB_COLOR cdbi_color_new5(TLibrary *library, const char *text, size_t size, int32_t *length)
{
    return color_new5(new (std::nothrow) TColorRep(library), text, size, length);
}

// Makes a separate record in the colour's defining process. It keeps the colour name but gets
// neither group nor database, so later database changes do not reach the copy.
CDB_COLOR cdb_color_deepcopy(CDB_COLOR color)
{
    TColorRep *rep = rep_of(color);
    if (!rep)
        return nullptr;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    if (!factory)
        return nullptr;
    // A colour without process has no channels to copy.
    const std::string proc = defining_process(rep);
    if (proc.empty() || factory->GetNrOfInks(proc.c_str()) <= 0)
        return nullptr;
    double values[CDB_MAX_COORD] = {};
    cdb_color_get_coord_intent(color, proc.c_str(), values, 3);
    TColorRep *copy = rep->NewLike();
    if (!copy) {
        report_no_memory("cdb_color_deepcopy");
        return nullptr;
    }
    copy->nr_coord = std::min(factory->GetNrOfInks(proc.c_str()), CDB_MAX_COORD);
    copy_name(copy->proc_name, proc.c_str());
    std::memcpy(copy->coord, values, size_t(copy->nr_coord) * sizeof(double));
    copy_name(copy->colour_name, rep->colour_name);
    CDB_COLOR handle = new_handle(copy, "cdb_color_deepcopy");
    if (!handle)
        delete copy;
    return handle;
}

CDB_COLOR cdb_color_new_white(CDB_COLOR color)
{
    // Spectral values for the white that is returned when the colour's process is not found or is
    // "spec" or "xyz".
    static const double kSubstrate[CDB_MAX_COORD] = {0.045, 0.029, 0.078, 0.313, 0.682, 0.928, 0.99,  0.98,  0.956,
                                                     0.932, 0.91,  0.895, 0.885, 0.879, 0.878, 0.876, 0.879, 0.891,
                                                     0.902, 0.913, 0.914, 0.915, 0.915, 0.918, 0.918, 0.917, 0.916,
                                                     0.916, 0.917, 0.917, 0.918, 0.918, 0.917, 0.918, 0.917, 0.919};
    TColorRep *rep = rep_of(color);
    if (!rep)
        return nullptr;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    char proc_name[CDB_NAME_SIZE];
    cdb_color_get_procname(color, proc_name);
    ProcRef proc(factory, proc_name);
    const char *name = proc ? proc->GetName() : nullptr;
    if (!factory || !proc || !name || !*name || std::strcmp(name, "spec") == 0 || std::strcmp(name, "xyz") == 0)
        return color_new(rep->NewLike(), nullptr, kSubstrate, "spec");
    double white[CDB_MAX_COORD] = {};
    // Lab white is 100, 0, 0; the other coordinates stay at the zeros set above.
    if (std::strcmp(name, "lab") == 0 || std::strcmp(name, "lab_wp") == 0) {
        white[0] = 100;
    } else {
        // Each ink of a device process is set to the white encoding, without its fraction.
        const int32_t n = std::min(proc->GetNrOfInks(), CDB_MAX_COORD);
        for (int32_t i = 0; i < n; ++i)
            white[i] = std::trunc(proc->wenc);
    }
    // The result has no database and no name; color_new also deals with a NewLike that ran out of
    // memory.
    return color_new(rep->NewLike(), nullptr, white, proc_name);
}

void cdb_color_free(CDB_COLOR color)
{
    if (!color)
        return;
    // The cell goes with each call, the record only when its last handle is freed.
    TColorRep *rep = *color;
    if (rep && --rep->use_count <= 0)
        delete rep;
    delete color;
}

int32_t cdb_color_destroy(CDB_COLOR color)
{
    if (!color)
        return 0;
    // Deletes the record whatever its use_count, so no other handle may still share it.
    // cdb_color_free is the call for shared colours.
    delete *color;
    delete color;
    return 0;
}

// ---- values and conversion ------------------------------------------------------------------------

int32_t cdb_color_get_coord_intent(CDB_COLOR color, const char *proc, double *values, int32_t intent)
{
    // Tries the cheapest source first: the record's own process, the one-entry cache, the
    // database, then a conversion. The cache is compared by the mapped intent, so user intents
    // that map to the same value share an entry.
    const int32_t mapped = TCMS_IntentFromUser(intent);
    TColorRep *rep = rep_of(color);
    if (!rep || !proc || !values)
        return -1;
    if (std::strcmp(rep->proc_name, proc) == 0) {
        // The whole coordinate array is copied, so values needs CDB_MAX_COORD places even for a
        // process with few inks.
        std::memcpy(values, rep->coord, sizeof rep->coord);
        return 0;
    }
    if (rep->cache && rep->cache->intent == mapped && std::strcmp(rep->cache->file_name, proc) == 0) {
        std::memcpy(values, rep->cache->values, sizeof rep->cache->values);
        return 0;
    }
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    if (!factory)
        return -1;
    // A colour of a group is first brought up to date from its database.
    if (rep->group_name[0] && rep->cdb) {
        // If the database already has the group in the wanted process, those values are loaded and
        // no conversion is needed. Otherwise the record is brought back to its defining process,
        // so that the conversion starts from the original values and not from earlier results.
        if (cdb_proc_is_cached(rep->cdb, proc, rep->group_name) > 0) {
            if (load_from_database(rep, factory, proc) != 0)
                return -1;
        } else {
            const std::string defining = defining_process(rep);
            if (defining != rep->proc_name && load_from_database(rep, factory, defining.c_str()) != 0)
                return -1;
        }
    }
    // A record without a process returns 0 and leaves values as it was, so a caller should fill
    // the array beforehand.
    if (!rep->proc_name[0])
        return 0;
    // Tested again because loading from the database may have changed the record to the wanted
    // process.
    if (std::strcmp(rep->proc_name, proc) == 0) {
        std::memcpy(values, rep->coord, sizeof rep->coord);
        return 0;
    }
    ProcRef source(factory, rep->proc_name);
    ProcRef target(factory, proc);
    if (!source || !target || !source->GetName() || !*source->GetName() || !target->GetName() || !*target->GetName())
        return -1;
    double in[CDB_MAX_COORD] = {};
    std::memcpy(in, rep->coord, sizeof in);
    // The link works on device values where white is 1 and black 0. With a white encoding of 0 and
    // a black encoding of 100, coordinate 30 becomes (30 - 100) / (0 - 100) = 0.7. Equal encodings
    // would divide by zero.
    if (!is_colorimetric(source->GetName())) {
        const double w = std::trunc(source->wenc), b = std::trunc(source->benc);
        if (w == b)
            return -1;
        for (int32_t i = 0; i < rep->nr_coord; ++i)
            in[i] = (in[i] - b) / (w - b);
    }
    const int32_t n = std::min(target->GetNrOfInks(), CDB_MAX_COORD);
    int32_t black = -1, black_mode = 0;
    // With four or more target inks the map gets a black channel. If both processes have a black
    // index above 0, the target's own index is used with mode 1; otherwise index 3 with mode 2.
    // With fewer inks there is none, shown by -1.
    if (n >= 4) {
        if (source->GetBlackIndex() > 0 && target->GetBlackIndex() > 0) {
            black = target->GetBlackIndex();
            black_mode = 1;
        } else {
            black = 3;
            black_mode = 2;
        }
    }
    TMap map(black, 0, 4, black_mode, 0.0, n, mapped, 0);
    TProcLinkFac *links = library->GetProcLinkFac();
    double out[CDB_MAX_COORD] = {};
    if (!links || links->ConvertColour(source->GetName(), in, target->GetName(), out, &map, 0, nullptr) != 0)
        return -1;
    // Reverses the scaling for the target: with white 0 and black 100, 0.7 becomes 0.7 * (0 - 100)
    // + 100 = 30.
    if (!is_colorimetric(target->GetName())) {
        const double w = std::trunc(target->wenc), b = std::trunc(target->benc);
        for (int32_t i = 0; i < n; ++i)
            out[i] = out[i] * (w - b) + b;
    }
    // Only a successful conversion gets here, so a failed one keeps the earlier entry. The values
    // are stored already encoded, and a hit needs no scaling.
    auto cache = std::make_unique<TColorConversionCache>();
    copy_name(cache->file_name, target->GetFileName());
    cache->intent = mapped;
    cache->count = n;
    std::memcpy(cache->values, out, sizeof out);
    rep->cache = std::move(cache);
    // Only the target's n values are written here, unlike the whole-array copies above.
    std::memcpy(values, out, size_t(n) * sizeof(double));
    return 0;
}

int32_t cdb_color_get_coord(CDB_COLOR color, const char *proc, double *values)
{
    return cdb_color_get_coord_intent(color, proc, values, 3);
}

int32_t cdb_color_get_values(CDB_COLOR color, double *values)
{
    // A null handle counts as success and leaves values alone, while a handle with an empty cell
    // is an error.
    if (!color)
        return 0;
    TColorRep *rep = *color;
    if (!rep || !values)
        return -1;
    if (rep->group_name[0] && rep->colour_name[0] && rep->cdb) {
        char proc[CDB_NAME_SIZE];
        if (cdb_colour_entrance_process(rep->cdb, rep->group_name, rep->colour_name, proc) == 0) {
            int32_t column = 0, row = 0;
            // For a bound colour the values come straight from the database in its entrance
            // process; unlike cdb_color_get_coord_intent, this leaves the record as it is. values
            // needs CDB_MAX_COORD places because of the copy below.
            return cdb_get_col(rep->cdb, rep->group_name, rep->colour_name, proc, 100.0, nullptr, values, &column,
                               &row) == 0
                       ? 0
                       : -1;
        }
    }
    std::memcpy(values, rep->coord, sizeof rep->coord);
    return 0;
}

int32_t cdb_color_get_normalized(CDB_COLOR color, const char *proc, double *values)
{
    TColorRep *rep = rep_of(color);
    if (!rep || !proc || !*proc || !values)
        return -1;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    ProcRef p(factory, proc);
    if (!p || !p->GetName() || !*p->GetName())
        return -1;
    // The values arrive in the encoding of the process and are then rescaled in place.
    if (cdb_color_get_coord_intent(color, proc, values, 3) != 0)
        return -1;
    if (!is_colorimetric(p->GetName())) {
        const double w = std::trunc(p->wenc), b = std::trunc(p->benc);
        if (w == b)
            return -1;
        // White becomes 1 and black 0: with white 0 and black 100, 30 gives 0.7. Lab, XYZ and
        // spectral values are returned unscaled.
        const int32_t n = std::min(p->GetNrOfInks(), CDB_MAX_COORD);
        for (int32_t i = 0; i < n; ++i)
            values[i] = (values[i] - b) / (w - b);
    }
    return 0;
}

int32_t cdb_color_get_tint_coord(CDB_COLOR color, const char *proc, double *values, double percentage)
{
    TColorRep *rep = rep_of(color);
    if (!rep || !proc || !values)
        return -1;
    if (cdb_color_get_coord_intent(color, proc, values, 3) != 0)
        return -1;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    const int32_t n = factory ? std::min(factory->GetNrOfInks(proc), CDB_MAX_COORD) : 0;
    if (n <= 0)
        return -1;
    // Needed because a tint runs from the white encoding, which need not be 0.
    const double w = factory->GetWhiteEncoding(proc);
    // Moves each value towards white: with white 255 and a full value of 55, 50 percent gives 255
    // - 200 * 0.5 = 155. At 0 percent the result is white, at 100 the full colour.
    for (int32_t i = 0; i < n; ++i)
        values[i] = w + (values[i] - w) * percentage / 100.0;
    return 0;
}

int32_t cdb_color_get_xyz(CDB_COLOR color, const TIlluminant *illuminant, const TObserver *observer, int32_t mode,
                          double *xyz)
{
    if (!xyz)
        return -1;
    // Cleared first, so that each later failure leaves zeros.
    xyz[0] = xyz[1] = xyz[2] = 0;
    TColorRep *rep = rep_of(color);
    // The null handle is tested before the empty record because it returns 0 with black, while an
    // empty record is an error.
    if (!color)
        return 0;
    if (!rep)
        return -1;
    char proc_name[CDB_NAME_SIZE];
    // The defining process is used, so that XYZ is computed from the original values and not from
    // a converted form.
    if (cdb_color_get_procname(color, proc_name) != 0 || !proc_name[0])
        return -1;
    double values[CDB_MAX_COORD] = {};
    if (cdb_color_get_normalized(color, proc_name, values) != 0)
        return -1;
    TLibrary *library = rep->Library();
    ProcRef proc(library ? library->GetProcFac() : nullptr, proc_name);
    if (!proc)
        return -1;
    // CIELAB and CIE XYZ coordinates are kept on their 100 scale; their processes take
    // device values of a hundredth.
    if (reuse_strcmp_nocase(proc->GetType(), "lab") == 0 || reuse_strcmp_nocase(proc->GetType(), "lab_wp") == 0 ||
        reuse_strcmp_nocase(proc->GetType(), "xyz") == 0)
        for (int32_t i = 0; i < std::min(proc->GetNrOfInks(), CDB_MAX_COORD); ++i)
            values[i] /= 100.0;
    // DevToXYZ writes to a local array, so xyz keeps its zeros if the call fails.
    double out[3];
    if (proc->DevToXYZ(values, out, mode, illuminant, observer, nullptr, 0) != 0)
        return -1;
    std::memcpy(xyz, out, sizeof out);
    return 0;
}

double cdb_color_distance(CDB_COLOR a, CDB_COLOR b)
{
    // A missing colour gets a large distance, so a search for the nearest one passes it over.
    if (!a || !b)
        return 1000000.0;
    double la[CDB_MAX_COORD] = {}, lb[CDB_MAX_COORD] = {};
    // A colour that cannot be converted to Lab is compared as 0, 0, 0.
    if (cdb_color_get_coord_intent(a, "lab", la, 3) != 0)
        la[0] = la[1] = la[2] = 0;
    if (cdb_color_get_coord_intent(b, "lab", lb, 3) != 0)
        lb[0] = lb[1] = lb[2] = 0;
    double d = 0;
    // The result is the squared distance, without a root: Lab differences of 3, 4 and 0 give 25.
    // Thresholds must be squared as well.
    for (int i = 0; i < 3; ++i)
        d += (la[i] - lb[i]) * (la[i] - lb[i]);
    return d;
}

// ---- queries and names ------------------------------------------------------------------------------

int32_t cdb_color_get_procname(CDB_COLOR color, char *name)
{
    TColorRep *rep = rep_of(color);
    // Emptied before the checks, so the caller has a valid string even when the call fails.
    if (name)
        name[0] = 0;
    if (!rep || !name)
        return -1;
    // The name is the entrance process from the database where there is one, which may differ from
    // the process of the coordinates now in the record.
    copy_name(name, defining_process(rep).c_str());
    return 0;
}

bool cdb_color_is_in_process(CDB_COLOR color, const char *name)
{
    char proc[CDB_NAME_SIZE];
    if (!name || cdb_color_get_procname(color, proc) != 0)
        return false;
    return reuse_strcmp_nocase(proc, name) == 0;
}

bool cdb_color_is_spectral(CDB_COLOR color) { return cdb_color_is_in_process(color, "spec"); }

bool cdb_color_has_black(CDB_COLOR color)
{
    TColorRep *rep = rep_of(color);
    if (!rep)
        return false;
    char proc[CDB_NAME_SIZE];
    cdb_color_get_procname(color, proc);
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    // Index 0 counts as black; only a negative index means none.
    return factory && proc[0] && factory->GetBlackIndex(proc) >= 0;
}

int32_t cdb_color_get_colorname(CDB_COLOR color, char *name)
{
    if (name)
        name[0] = 0;
    // As in the other name functions, a null handle returns 0 with an empty name, and an empty
    // cell or a missing buffer is an error.
    if (!color)
        return 0;
    if (!*color || !name)
        return -1;
    copy_name(name, (*color)->colour_name);
    return 0;
}

int32_t cdb_color_get_groupname(CDB_COLOR color, char *name)
{
    if (name)
        name[0] = 0;
    if (!color)
        return 0;
    if (!*color || !name)
        return -1;
    copy_name(name, (*color)->group_name);
    return 0;
}

int32_t cdb_color_set_colorname(CDB_COLOR color, const char *name)
{
    if (!color)
        return 0;
    if (!*color)
        return -1;
    // The record is changed, so every handle that shares it sees the new name. A null name clears
    // it.
    copy_name((*color)->colour_name, name);
    return 0;
}

int32_t cdb_color_set_groupname(CDB_COLOR color, const char *name)
{
    if (!color)
        return 0;
    if (!*color)
        return -1;
    // Only the binding changes; coordinates and cache stay until a later query in another process
    // reads the database.
    copy_name((*color)->group_name, name);
    return 0;
}

bool cdb_color_is_empty(CDB_COLOR color) { return !color || !*color; }

bool cdb_color_has_no_name(CDB_COLOR color)
{
    // A null handle answers false here, although an empty cell counts as having no name.
    if (!color)
        return false;
    return !*color || !(*color)->colour_name[0];
}

bool cdb_color_same(CDB_COLOR a, CDB_COLOR b)
{
    if (!a || !b)
        return false;
    // Handles that share a record are the same colour, and so are two handles with empty cells.
    if (*a == *b)
        return true;
    if (!*a || !*b)
        return false;
    // Separate records are the same if colour and group names both agree and neither is empty.
    // Coordinates and databases are not compared.
    const TColorRep &x = **a, &y = **b;
    return x.colour_name[0] && x.group_name[0] && std::strcmp(x.colour_name, y.colour_name) == 0 &&
           std::strcmp(x.group_name, y.group_name) == 0;
}

int32_t cdb_color_get_cdb(CDB_COLOR color, CDB_DATA **cdb)
{
    TColorRep *rep = rep_of(color);
    if (!rep)
        return -1;
    if (cdb)
        *cdb = rep->cdb;
    return 0;
}

int32_t cdb_color_get_refcount(CDB_COLOR color)
{
    TColorRep *rep = rep_of(color);
    return rep ? rep->use_count : 0;
}

// ---- colour text block ------------------------------------------------------------------------------

int32_t cdb_color_to_text(CDB_COLOR color, char *buffer, int32_t *length)
{
    TColorRep *rep = rep_of(color);
    if (!rep || !buffer)
        return -1;
    TLibrary *library = rep->Library();
    TProcFac *factory = library ? library->GetProcFac() : nullptr;
    if (!factory)
        return -1;
    char proc[CDB_NAME_SIZE];
    cdb_color_get_procname(color, proc);
    // The count belongs to the defining process, the same one that cdb_color_get_values reads a
    // bound colour in.
    const int32_t n = proc[0] ? std::min(factory->GetNrOfInks(proc), CDB_MAX_COORD) : 0;
    if (n <= 0)
        return -1;
    // The block's names are tokens: a name holding a token end would be read back as other
    // fields and the block refused, so such a colour is not written at all.
    if (std::strpbrk(rep->colour_name, " \t\n\r") || std::strpbrk(proc, " \t\n\r"))
        return -1;
    double values[CDB_MAX_COORD] = {};
    cdb_color_get_values(color, values);
    char *p = buffer;
    // Copies without a terminator, so the block has no closing zero byte. The buffer's size is not
    // passed in; the caller must provide room for the keywords, both names and 4 bytes per value.
    auto put = [&p](const char *text) {
        const size_t len = std::strlen(text);
        std::memcpy(p, text, len);
        p += len;
    };
    put("{ color ");
    // An empty name is left out with its keyword, because the reader would otherwise take the next
    // word as the name.
    if (rep->colour_name[0]) {
        put("colorname ");
        put(rep->colour_name);
        put(" ");
    }
    put("procname ");
    put(proc);
    put(" ");
    // Exactly one blank follows the keyword, since the reader skips only one before the binary
    // count.
    put("nrofcoord ");
    // The count goes out lowest byte first, so 4 becomes 04 00 00 00, as color_new5 expects.
    for (int i = 0; i < 4; ++i)
        *p++ = char(uint8_t(uint32_t(n) >> (8 * i)));
    *p++ = ' ';
    for (int32_t i = 0; i < n; ++i, p += 4)
        put_float(p, values[i]);
    // Placed directly behind the last value, where the reader looks for it.
    put("} ");
    // The caller needs this length because the binary part may hold zero bytes, at which strlen
    // would stop.
    if (length)
        *length = int32_t(p - buffer);
    return 0;
}
