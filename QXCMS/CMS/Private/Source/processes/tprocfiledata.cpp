// Measured data of a process and its file block (see tprocfiledata.h).
#include "tprocfiledata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>

#include "reuse/fdb.h"
#include "idb_ink.h"
#include "reuse/reuse_error.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tspectrum.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/tprocfiledata";
// Written with a space on either side. The leading space is not part of a field's content, and the
// '@' occurs only once in the marker, which skip_to_marker relies on.
const char *const kEnd = "@ENDDATAFIELD";

// The order must match enum Keyword entry by entry, because FindKeyword returns a position in this
// table and ReadField switches on it as an enumerator. Write also takes the names of the text
// fields from here.
const char *const kKeywords[] = {"version",       "date_and_time", "type",       "nr_of_inks",     "ink",
                                 "kink",          "resolution",    "colorspace", "colordimension", "uniform",
                                 "spectral_info", "geometry",      "observer",   "illuminant",     "spectrophotometer",
                                 "chartname",     "proofername",   "device",     "substrate",      "screen",
                                 "user_info",     "white",         "data",       "nr_of_series",   "keys"};
enum Keyword {
    kVersion,
    kDate,
    kType,
    kNrOfInks,
    kInk,
    kKink,
    kResolution,
    kColorspace,
    kColordimension,
    kUniform,
    kSpectralInfo,
    kGeometry,
    kObserver,
    kIlluminant,
    kTextFirst,
    // Seven consecutive keywords map onto texts[0] to texts[6]. "device" is keyword 17 and
    // kTextFirst is 14, so it lands in texts[3]. Inserting a keyword within this range shifts the
    // texts and needs a matching change wherever texts is indexed.
    kTextLast = kTextFirst + 6,
    kWhite,
    kData,
    kNrOfSeries,
    kKeys
};

using DS = TProcDataStructure;

// A text is stored as its byte count followed by the bytes, without a terminator. A negative count
// or one above kMaxTextLength is refused before anything is read; a count of 0 gives an empty
// string.
bool read_text(std::istream &in, std::string *out)
{
    int32_t n;
    if (!DS::ReadInt(in, &n) || n < 0 || n > TProcFileData::kMaxTextLength)
        return false;
    // Read in pieces, so that memory follows the bytes actually present.
    out->clear();
    char buf[4096];
    while (n > 0) {
        // A text of 10000 bytes is read as 4096, 4096 and 1808 bytes.
        int32_t k = std::min<int32_t>(n, sizeof buf);
        if (!in.read(buf, k))
            return false;
        out->append(buf, static_cast<size_t>(k));
        n -= k;
    }
    return true;
}

bool write_text(std::ostream &out, const std::string &s)
{
    return DS::WriteInt(out, static_cast<int32_t>(s.size())) &&
           static_cast<bool>(out.write(s.data(), static_cast<std::streamsize>(s.size())));
}

// Skips to the end marker and consumes it; false when the stream ends first.
bool skip_to_marker(std::istream &in)
{
    // A mismatch needs no longer fallback than one character, since '@' starts the marker and
    // occurs nowhere else in it. In "@@ENDDATAFIELD" the second '@' fails against 'E' but counts
    // as a new first match, so the marker is still found.
    size_t matched = 0, len = std::strlen(kEnd);
    int c;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
        if (c == kEnd[matched]) {
            if (++matched == len)
                return true;
        } else {
            matched = c == kEnd[0] ? 1 : 0;
        }
    }
    return false;
}

// The single space ends the keyword; Read collects characters up to it.
bool write_field_start(std::ostream &out, const char *keyword) { return static_cast<bool>(out << keyword << ' '); }
bool write_field_end(std::ostream &out) { return static_cast<bool>(out << ' ' << kEnd << ' '); }

} // namespace

// The comparison is exact, including case. A result of -1 is not an error for Read, which keeps
// such a field as a user field.
int32_t TProcFileData::FindKeyword(const std::string &word)
{
    for (size_t i = 0; i < sizeof kKeywords / sizeof kKeywords[0]; ++i)
        if (word == kKeywords[i])
            return static_cast<int32_t>(i);
    return -1;
}

TProcFileData::TProcFileData(TLibrary *library) : TCMSObj(library) { Reset(); }

// Nothing is returned or thrown here on a damaged block: the outcome shows in the fail state of
// the stream and, for a newer version or data cut short, in errorCode. Reset must come first,
// because Read only sets what the block contains and appends to the user fields.
TProcFileData::TProcFileData(TLibrary *library, std::istream &in) : TCMSObj(library)
{
    Reset();
    Read(in);
    Complete();
}

// Builds a file with a layout and conditions but empty patch slots, to be filled through SetPatch.
// The arrays of names and books, and single entries in them, may be null and then give empty
// strings, so both lists always get nrOfInks entries.
TProcFileData::TProcFileData(TLibrary *library, int32_t t, int32_t mark, const TProcDataStructure &lay, int32_t n,
                             const char *const *names, const char *const *books, int32_t black, int32_t space,
                             int32_t dimension, const int32_t *wl, const char *date, const TProcMetaInfo *meta)
    : TCMSObj(library)
{
    Reset();
    layout = lay;
    // Has to follow the assignment of the layout and precede SizePatches, which takes the number
    // of slots from the count computed here.
    UpdatePatchOffsets();
    type = t;
    derivationMark = mark;
    nrOfInks = std::clamp(n, 0, DS::kMaxInks);
    blackInk = black;
    colourSpace = space;
    colourDimension = dimension;
    for (int32_t i = 0; i < nrOfInks; ++i) {
        inkNames.emplace_back(names && names[i] ? names[i] : "");
        inkBooks.emplace_back(books && books[i] ? books[i] : "");
    }
    // Wavelengths are kept for spectral data only. They count as uniform when each step is exactly
    // 10: 400, 410, 420 is uniform, 400, 420, 440 is not, and a single wavelength is.
    if (space == 2 && dimension > 0 && dimension <= kMaxWavelengths && wl) {
        wavelengths.assign(wl, wl + dimension);
        uniform = true;
        for (int32_t i = 1; i < dimension; ++i)
            if (wl[i] - wl[i - 1] != 10)
                uniform = false;
    }
    if (meta) {
        // The conditions named by the description; the texts as they are, the chart text
        // naming both the chart and the proofer.
        if (!meta->geometry.empty())
            measGeom = std::make_unique<TMeasGeom>(meta->geometry.c_str());
        if (!meta->observer.empty())
            observer = std::make_unique<TObserver>(meta->observer.c_str());
        if (!meta->illuminant.empty() && library && library->GetIlluminantFactory())
            illuminant = library->GetIlluminantFactory()->GetIlluminant(meta->illuminant.c_str());
        texts[0] = meta->spectrophotometer;
        texts[1] = meta->chart;
        texts[2] = meta->chart;
        texts[3] = meta->device;
        texts[4] = meta->substrate;
        texts[5] = meta->screen;
        texts[6] = meta->userInfo;
    }
    if (space == 1 || space == 2)
        EnsureConditions();
    if (date)
        dateAndTime = date;
    SizePatches();
}

// Copies a file either whole (inks null) or reduced to the chosen inks. The layout is reduced
// first and reports in 'from' which source series it kept; slots are then sized for the new
// layout, and the patches are cloned into them.
TProcFileData::TProcFileData(const TProcFileData &src, const int32_t *inks, int32_t count, bool requirePresent)
    : TCMSObj(src)
{
    // The copy starts with one holder of its own, however many share the source.
    refCount = 1;
    std::vector<int32_t> from;
    int32_t copied = 0;
    layout.Assign(src.layout, inks, inks ? count : 0, requirePresent, &from, &copied);
    errorCode = 0;
    dateAndTime = src.dateAndTime;
    for (int i = 0; i < 7; ++i)
        texts[i] = src.texts[i];
    type = src.type;
    blackInk = src.blackInk;
    colourSpace = src.colourSpace;
    colourDimension = src.colourDimension;
    userFields = src.userFields;
    uniform = src.uniform;
    wavelengths = src.wavelengths;
    if (src.white)
        white.reset(src.white->Clone());
    if (src.measGeom)
        measGeom = std::make_unique<TMeasGeom>(*src.measGeom);
    if (src.observer)
        observer = std::make_unique<TObserver>(*src.observer);
    // The illuminant is shared by pointer, while white, geometry and observer are separate objects
    // owned by the copy.
    illuminant = src.illuminant;
    // Both calls must come before any patch is copied: the first derives the slot count from the
    // new layout, the second creates the slots and would discard patches already placed.
    UpdatePatchOffsets();
    SizePatches();
    if (!inks) {
        derivationMark = src.derivationMark;
        nrOfDerivedPatches = src.nrOfDerivedPatches;
        nrOfInks = src.nrOfInks;
        inkNames = src.inkNames;
        inkBooks = src.inkBooks;
        // Both lengths are checked because the two slot lists need not be equally long. Empty
        // source slots stay empty, so gaps are preserved at the same index.
        for (size_t i = 0; i < src.patches.size() && i < patches.size(); ++i)
            if (src.patches[i])
                patches[i].reset(src.patches[i]->Clone());
    } else {
        nrOfInks = count;
        for (int32_t j = 0; j < count; ++j) {
            bool ok = inks[j] >= 0 && inks[j] < src.nrOfInks;
            inkNames.push_back(ok ? src.inkNames[inks[j]] : "");
            inkBooks.push_back(ok ? src.inkBooks[inks[j]] : "");
        }
        // The reduced file starts without derived patches; the derivation at the end of the
        // constructor works on what has been copied.
        derivationMark = -1;
        nrOfDerivedPatches = 0;
        size_t to = 0;
        int32_t sourceSeries = src.layout.GetNrOfSeries();
        for (int32_t s : from) {
            int32_t first = src.GetFirstPatch(s);
            // A series ends where the next one starts, and the last one ends with the layout. With
            // series starting at 0, 10 and 25 and 'from' holding 0 and 2, source patches 0 to 9
            // fill slots 0 to 9 and patch 25 goes to slot 10.
            int32_t end = s + 1 < sourceSeries ? src.GetFirstPatch(s + 1) : src.nrOfLayoutPatches;
            // 'to' advances for empty source patches as well, otherwise every later patch would
            // slip to a wrong place in the layout.
            for (int32_t p = first; p < end && to < patches.size(); ++p, ++to) {
                if (p >= 0 && static_cast<size_t>(p) < src.patches.size() && src.patches[p]) {
                    patches[to].reset(src.patches[p]->Clone());
                    int32_t n = 0;
                    const double *dv = src.patches[p]->GetDeviceValues(&n);
                    // Device values are picked only if the patch has one per source ink. For inks
                    // {2, 0}, values (0.1, 0.2, 0.3) become (0.3, 0.1), the order of the new inks.
                    if (dv && n == src.nrOfInks) {
                        std::vector<double> picked(count);
                        for (int32_t j = 0; j < count; ++j)
                            picked[j] = dv[inks[j]];
                        patches[to]->SetDeviceValues(count, picked.data());
                    }
                }
            }
        }
    }
    // The counts must be current before the series of two and three inks are derived.
    CountPatches();
    if (inks) {
        DeriveTwoInkSeries();
        DeriveThreeInkSeries();
    }
}

TProcFileData::~TProcFileData() = default;

// Returns to the state of an empty file, where -1 stands for a type, mark, black ink or colour
// space not yet set. The library is kept. Since refCount goes back to 1, this is meant for an
// object that is not shared.
void TProcFileData::Reset()
{
    dateAndTime.clear();
    type = -1;
    derivationMark = -1;
    layout = TProcDataStructure();
    nrOfInks = 0;
    inkNames.clear();
    inkBooks.clear();
    blackInk = -1;
    colourSpace = -1;
    colourDimension = 0;
    uniform = false;
    wavelengths.clear();
    white.reset();
    measGeom.reset();
    observer.reset();
    illuminant = nullptr;
    for (auto &t : texts)
        t.clear();
    userFields.clear();
    patches.clear();
    seriesOffsets.clear();
    nrOfLayoutPatches = nrOfPatches = nrOfDerivedPatches = 0;
    complete = completed = false;
    errorCode = 0;
    refCount = 1;
}

// Rebuilds the patch numbering from the layout and must run after each change to it. For every
// series the offsets hold the start of each level and, as last entry, the index just past the
// series, which the lookups by front() and back() depend on.
void TProcFileData::UpdatePatchOffsets()
{
    seriesOffsets.clear();
    int32_t start = 0;
    for (int32_t s = 0; s < layout.GetNrOfSeries(); ++s) {
        std::vector<int32_t> o;
        // The value returned is the start for the next series, so the series are numbered without
        // gaps; after the last one it is the total number of patches.
        start = layout.GetPatchOffsets(s, start, &o);
        seriesOffsets.push_back(std::move(o));
    }
    nrOfLayoutPatches = start;
    nrOfDerivedPatches = 0;
    // Derived series are the last ones of the layout, so their patches form the tail of the
    // numbering. Write and GetNrOfPatches rely on this when they leave them out by subtracting a
    // count.
    for (int32_t s = layout.GetNrOfSeries() - layout.GetNrOfDerived(); s < layout.GetNrOfSeries(); ++s)
        nrOfDerivedPatches += seriesOffsets[s].back() - seriesOffsets[s].front();
}

// Discards all patches and makes one empty slot per layout patch, limited to kMaxPatches. A slot's
// index is its place in the layout, so an empty slot has a meaning and is not removed.
void TProcFileData::SizePatches()
{
    patches.clear();
    patches.resize(static_cast<size_t>(std::min<int32_t>(nrOfLayoutPatches, DS::kMaxPatches)));
    nrOfPatches = 0;
    complete = false;
}

// Fills in only the conditions still missing, so those named by the file win. Geometry and
// observer fall back to the library's and then to the default ones; the illuminant can come only
// from the library and stays null without one.
void TProcFileData::EnsureConditions()
{
    TLibrary *lib = library_;
    if (!measGeom)
        measGeom = std::make_unique<TMeasGeom>(lib && lib->GetMeasGeom() ? *lib->GetMeasGeom() : TMeasGeom());
    if (!observer)
        observer = std::make_unique<TObserver>(lib && lib->GetObserver() ? *lib->GetObserver() : TObserver());
    if (!illuminant && lib)
        illuminant = lib->GetIlluminant();
}

// Without an illuminant or observer, xyz is left untouched. Callers therefore preset a white point
// and may ignore the result.
bool TProcFileData::WhitePoint(double *xyz) const
{
    if (!illuminant || !observer)
        return false;
    TColorimetry c(illuminant, observer.get(), 36);
    return c.Status() == 0 && c.GetWhitePoint(xyz) == 0;
}

// Counts the filled slots up to the first gap, not all filled ones: with slots 0, 1 and 3 filled
// the result is 2. A file is complete when this run covers the whole layout; an empty layout is
// never complete.
int32_t TProcFileData::CountPatches()
{
    int32_t n = 0;
    while (static_cast<size_t>(n) < patches.size() && patches[n])
        ++n;
    nrOfPatches = n;
    complete = nrOfLayoutPatches > 0 && nrOfPatches == nrOfLayoutPatches;
    return n;
}

// Derived patches stand last, so subtracting them leaves the measured ones. With 30 patches
// present and 40 derived ones in the layout the result is 0, not negative.
int32_t TProcFileData::GetNrOfPatches(bool includeDerived) const
{
    return includeDerived ? nrOfPatches : std::max(0, nrOfPatches - nrOfDerivedPatches);
}

// Counts afresh because CopyPatch changes slots without updating the counts.
bool TProcFileData::IsComplete()
{
    CountPatches();
    return complete;
}

// Reads the colour part of one record; the device values come from the caller, who has read them
// already. Colour space 0 is XYZ, 1 is CIELAB relative to labWhite, 2 is a spectrum. For 0 and 1
// the geometry must exist, so EnsureConditions has to be called before.
bool TProcFileData::ReadMeasurement(std::istream &in, const double *device, std::unique_ptr<TOneMeasurement> *out,
                                    const double *labWhite)
{
    if (colourSpace == 0 || colourSpace == 1) {
        double v[3];
        for (double &x : v)
            if (!DS::ReadReal(in, &x))
                return false;
        if (colourSpace == 0)
            out->reset(new TXYZMeasurement(v, illuminant, observer.get(), nrOfInks, device));
        else
            out->reset(new TLABMeasurement(v, illuminant, observer.get(), labWhite, nrOfInks, device));
        (*out)->SetGeometry(*measGeom);
        return true;
    }
    if (colourSpace == 2) {
        int32_t len;
        // The length is checked before the buffer is allocated, so a damaged count cannot request
        // an arbitrary amount of memory.
        if (!DS::ReadInt(in, &len) || len < 0 || len > kMaxSpectrumBytes)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(len));
        if (len && !in.read(reinterpret_cast<char *>(bytes.data()), len))
            return false;
        const uint8_t *after = nullptr;
        TSpectrum spectrum(bytes.data(), bytes.data() + bytes.size(), &after);
        // The spectrum is accepted only if its constructor reports where its bytes ended and its
        // status is 0.
        if (!after || spectrum.Status() != 0)
            return false;
        out->reset(new TReflectionSpectrum(&spectrum, nrOfInks, device));
        if (measGeom)
            (*out)->SetGeometry(*measGeom);
        return true;
    }
    return true; // other colour spaces carry nothing
}

// Reads the content of one known field; Read consumes the end marker afterwards. Fields depend on
// earlier ones: ink names, white and data need the ink count, white and data need the colour
// space, and data needs the layout numbered by the resolution field.
bool TProcFileData::ReadField(int32_t k, std::istream &in)
{
    int32_t v;
    switch (k) {
    case kVersion:
        if (!DS::ReadInt(in, &v))
            return false;
        // The field itself was read properly, so true is returned; Read stops because errorCode is
        // set.
        if (v > 1)
            errorCode = kNewerVersion;
        return true;
    case kDate:
        return read_text(in, &dateAndTime);
    case kType:
        return DS::ReadInt(in, &type);
    case kKink:
        return DS::ReadInt(in, &blackInk);
    case kColorspace:
        return DS::ReadInt(in, &colourSpace);
    case kColordimension:
        if (!DS::ReadInt(in, &v) || v < 0 || v > kMaxWavelengths)
            return false;
        colourDimension = v;
        return true;
    case kUniform:
        if (!DS::ReadInt(in, &v))
            return false;
        uniform = v != 0;
        return true;
    case kNrOfInks:
        if (!DS::ReadInt(in, &v) || v < 0 || v > DS::kMaxInks)
            return false;
        nrOfInks = v;
        // The layout keeps its own ink count, which must agree with nrOfInks for the consistency
        // check at the end of Read.
        layout.SetNrOfInks(v);
        return true;
    case kInk: {
        // All names come first, then all books: for two inks name 0, name 1, book 0, book 1. The
        // members are replaced only once everything has been read, so a failure leaves both lists
        // as they were.
        std::vector<std::string> names(nrOfInks), books(nrOfInks);
        for (auto &s : names)
            if (!read_text(in, &s))
                return false;
        for (auto &s : books)
            if (!read_text(in, &s))
                return false;
        inkNames = std::move(names);
        inkBooks = std::move(books);
        return true;
    }
    case kSpectralInfo: {
        if (!DS::ReadInt(in, &v) || v < 0 || v > kMaxWavelengths)
            return false;
        std::vector<int32_t> w;
        for (int32_t i = 0; i < v; ++i) {
            int32_t x;
            if (!DS::ReadInt(in, &x))
                return false;
            w.push_back(x);
        }
        wavelengths = std::move(w);
        return true;
    }
    case kGeometry: {
        std::string name;
        if (!read_text(in, &name))
            return false;
        measGeom = std::make_unique<TMeasGeom>(name.c_str());
        return true;
    }
    case kObserver: {
        std::string name;
        if (!read_text(in, &name))
            return false;
        observer = std::make_unique<TObserver>(name.c_str());
        return true;
    }
    case kIlluminant: {
        std::string name;
        if (!read_text(in, &name))
            return false;
        TLibrary *lib = library_;
        // Without a library or factory the illuminant becomes null, even if one was set before;
        // EnsureConditions may later supply the library's.
        illuminant =
            lib && lib->GetIlluminantFactory() ? lib->GetIlluminantFactory()->GetIlluminant(name.c_str()) : nullptr;
        return true;
    }
    case kNrOfSeries:
        return layout.ReadNrOfSeries(in) == 0;
    case kKeys:
        return layout.ReadKeys(in) == 0;
    case kResolution:
        if (layout.ReadResolution(in) != 0)
            return false;
        // The number of steps determines how many patches a level has, so the numbering is redone
        // here, before data sizes its slots from it.
        UpdatePatchOffsets();
        return true;
    case kWhite: {
        // The white carries the value 1.0 for every ink, the same as SetWhite gives it.
        std::vector<double> ones(nrOfInks, 1.0);
        // For CIELAB data the white is stored as XYZ too, so it is not passed through
        // ReadMeasurement, which would take the three numbers as Lab.
        if (colourSpace == 0 || colourSpace == 1) {
            EnsureConditions();
            double xyz[3];
            for (double &x : xyz)
                if (!DS::ReadReal(in, &x))
                    return false;
            white.reset(new TXYZMeasurement(xyz, illuminant, observer.get(), nrOfInks, ones.data()));
            white->SetGeometry(*measGeom);
            return true;
        }
        if (colourSpace == 2) {
            int32_t save = colourSpace;
            std::unique_ptr<TOneMeasurement> m;
            if (!ReadMeasurement(in, ones.data(), &m, nullptr))
                return false;
            colourSpace = save;
            white = std::move(m);
        }
        return true;
    }
    case kData: {
        // Starts from empty slots, so a second data field would replace the first instead of
        // adding to it.
        SizePatches();
        int32_t P;
        if (!DS::ReadInt(in, &P)) {
            errorCode = kDataCutShort;
            return false;
        }
        // More patches than the layout holds cannot be placed: the block is damaged.
        if (P < 0 || P > nrOfLayoutPatches) {
            errorCode = kDataCutShort;
            return false;
        }
        if (colourSpace == 0 || colourSpace == 1)
            EnsureConditions();
        // Used for CIELAB values when the file's conditions yield no white point. Write presets
        // the same numbers, so both directions refer to the same white.
        double labWhite[3] = {96.422, 100.0, 82.521};
        if (colourSpace == 1)
            WhitePoint(labWhite);
        std::vector<double> device(nrOfInks);
        for (int32_t i = 0; i < P; ++i) {
            bool ok = true;
            for (double &d : device)
                ok = ok && DS::ReadReal(in, &d);
            if (ok)
                ok = ReadMeasurement(in, device.data(), &patches[i], labWhite);
            // The patches before the damaged one are kept and counted. If a block announces 100
            // patches and breaks off within the 41st, slots 0 to 39 stay filled and nrOfPatches is
            // 40, while errorCode reports the cut.
            if (!ok || !in.good()) {
                errorCode = kDataCutShort;
                patches[i].reset();
                CountPatches();
                return false;
            }
        }
        CountPatches();
        return true;
    }
    default:
        if (k >= kTextFirst && k <= kTextLast)
            return read_text(in, &texts[k - kTextFirst]);
        return false;
    }
}

// The block is '{', then fields made of a keyword, a space, the content and the end marker, then
// '}'. All failures end in the failbit of the stream. What was read before a failure stays in the
// members.
void TProcFileData::Read(std::istream &in)
{
    in >> std::ws;
    if (in.get() != '{') {
        in.setstate(std::ios::failbit);
        return;
    }
    bool keysRead = false;
    while (in.good() && !errorCode) {
        in >> std::ws;
        // A closing brace counts only where a keyword could start. Braces within a field do no
        // harm, as the content is consumed up to its marker first.
        if (in.peek() == '}')
            break;
        std::string word;
        int c;
        // The limit keeps a stream without spaces from being collected endlessly. A keyword of up
        // to 256 characters passes; a longer one leaves the loop on something other than a space
        // and fails below.
        while ((c = in.peek()) != std::char_traits<char>::eof() && c != ' ' && word.size() < 256)
            word.push_back(static_cast<char>(in.get()));
        if (c != ' ') {
            in.setstate(std::ios::failbit);
            return;
        }
        int32_t k = FindKeyword(word);
        // The layout's own readers skip the separator after the keyword; every other field
        // skips it here.
        if (k != kNrOfSeries && k != kKeys && k != kResolution)
            in.get();
        if (k >= 0) {
            if (k == kKeys)
                keysRead = true;
            // A failed field, a newer version or a data field cut short ends the reading in the
            // fail state; the error code tells the last two apart.
            if (!ReadField(k, in) || errorCode) {
                in.setstate(std::ios::failbit);
                return;
            }
            // Skipping to the marker, rather than expecting it at once, passes over the space
            // before it and over extra bytes after the known content.
            if (!skip_to_marker(in)) {
                in.setstate(std::ios::failbit);
                return;
            }
        } else {
            // A field of another keyword: its bytes up to " @ENDDATAFIELD" are kept as they are.
            std::string raw;
            // The space belongs to the tail because write_field_end adds it again. Keeping it in
            // the raw bytes would lengthen the field by one space each time a file is read and
            // written.
            const std::string tail = std::string(" ") + kEnd;
            if (!cdbi_read_raw_until(in, raw, tail.c_str(), static_cast<size_t>(kMaxUserFieldLength))) {
                in.setstate(std::ios::failbit);
                return;
            }
            userFields.emplace_back(word, std::move(raw));
        }
    }
    if (errorCode || !in.good()) {
        in.setstate(std::ios::failbit);
        return;
    }
    if (in.get() != '}') {
        in.setstate(std::ios::failbit);
        return;
    }
    // Uniform data need no list in the file: the wavelengths are rebuilt as 380, 390 and so on to
    // 730, 36 values. This also replaces a list that a spectral_info field may have given.
    if (uniform) {
        wavelengths.clear();
        for (int k = 0; k < 36; ++k)
            wavelengths.push_back(380 + k * 350 / 35);
    }
    // A block without a keys field gets one default key: 0 for the black ink and 1, 2, 3 in order
    // for the others. Four inks with blackInk 3 give {1, 2, 3, 0}; with blackInk -1 they give {1,
    // 2, 3, 4}.
    if (!keysRead && layout.GetKey(0) == nullptr && nrOfInks > 0) {
        std::vector<int32_t> key(nrOfInks);
        int32_t role = 1;
        for (int32_t i = 0; i < nrOfInks; ++i)
            key[i] = i == blackInk ? 0 : role++;
        layout.AddDefaultKey(key.data());
        UpdatePatchOffsets();
        // The new key changes the numbering, so slots may be missing. They are added by resize and
        // not by SizePatches, which would drop the patches just read.
        if (patches.size() < static_cast<size_t>(nrOfLayoutPatches))
            patches.resize(nrOfLayoutPatches);
    }
    // A layout whose fields disagree (series without keys or levels, keys of another width than
    // the ink count, inks and names of different counts) cannot be used: the block is damaged.
    if (!layout.IsConsistent() || (!inkNames.empty() && static_cast<int32_t>(inkNames.size()) != nrOfInks)) {
        in.setstate(std::ios::failbit);
        return;
    }
    // The default key may have changed the size of the layout, so completeness is judged again.
    CountPatches();
}

// Counterpart of ReadMeasurement and bound to the same format. A missing measurement is written as
// three zeros or as a spectrum of length 0, so the record keeps its place and the following ones
// stay readable.
bool TProcFileData::WriteMeasurement(std::ostream &out, const TOneMeasurement *m, const double *labWhite) const
{
    if (colourSpace == 0 || colourSpace == 1) {
        double v[3] = {0, 0, 0};
        if (m) {
            if (colourSpace == 0)
                m->GetXYZ(illuminant, observer.get(), v);
            else
                m->GetLab(illuminant, observer.get(), labWhite, v);
        }
        return DS::WriteReal(out, v[0]) && DS::WriteReal(out, v[1]) && DS::WriteReal(out, v[2]);
    }
    if (colourSpace == 2) {
        const TSpectrum *s = m ? m->GetSpectrum() : nullptr;
        if (!s)
            return DS::WriteInt(out, 0);
        // The binary form is produced from a copy, as the measurement itself is const here.
        TSpectrum copy(*s);
        int32_t size = 0;
        const uint8_t *bytes = copy.GetBinary(&size);
        return DS::WriteInt(out, size) && (size == 0 || out.write(reinterpret_cast<const char *>(bytes), size));
    }
    return true;
}

// The order of the fields is part of the format, since ReadField interprets later fields by means
// of earlier ones: series, keys and inks before the resolution, and colour space and conditions
// before white and data. Returns 0, or -1 if any output failed.
int32_t TProcFileData::Write(std::ostream &out) const
{
    bool ok = static_cast<bool>(out << '{');
    // Once a step has failed, 'ok' stays false and all later fields are skipped, so the calls
    // below need no checks of their own.
    auto field = [&](const char *kw, auto &&body) {
        ok = ok && write_field_start(out, kw);
        ok = ok && body();
        ok = ok && write_field_end(out);
    };
    field("version", [&] { return DS::WriteInt(out, 1); });
    if (!dateAndTime.empty())
        field("date_and_time", [&] { return write_text(out, dateAndTime); });
    field("type", [&] { return DS::WriteInt(out, type); });
    field("nr_of_series", [&] { return layout.WriteNrOfSeries(out) == 0; });
    field("keys", [&] { return layout.WriteKeys(out) == 0; });
    field("nr_of_inks", [&] { return DS::WriteInt(out, nrOfInks); });
    field("ink", [&] {
        bool w = true;
        // Exactly nrOfInks names and as many books must be written, because the reader takes that
        // many; entries missing from a list are written as empty texts.
        for (int32_t i = 0; i < nrOfInks; ++i)
            w = w && write_text(out, i < (int32_t)inkNames.size() ? inkNames[i] : "");
        for (int32_t i = 0; i < nrOfInks; ++i)
            w = w && write_text(out, i < (int32_t)inkBooks.size() ? inkBooks[i] : "");
        return w;
    });
    field("kink", [&] { return DS::WriteInt(out, blackInk); });
    field("resolution", [&] { return layout.WriteResolution(out) == 0; });
    field("colorspace", [&] { return DS::WriteInt(out, colourSpace); });
    field("colordimension", [&] { return DS::WriteInt(out, colourDimension); });
    if (colourSpace == 2) {
        field("uniform", [&] { return DS::WriteInt(out, uniform ? 1 : 0); });
        // The list is left out for uniform data, as Read rebuilds it from the flag.
        if (!uniform)
            field("spectral_info", [&] {
                bool w = DS::WriteInt(out, static_cast<int32_t>(wavelengths.size()));
                for (int32_t x : wavelengths)
                    w = w && DS::WriteInt(out, x);
                return w;
            });
    }
    if (measGeom)
        field("geometry", [&] {
            return write_text(out, TMeasGeom::NameOf(measGeom->Index()) ? TMeasGeom::NameOf(measGeom->Index()) : "");
        });
    if (observer)
        field("observer", [&] { return write_text(out, observer->Name() ? observer->Name() : ""); });
    if (illuminant)
        field("illuminant", [&] { return write_text(out, illuminant->Name()); });
    for (int i = 0; i < 7; ++i)
        if (!texts[i].empty())
            field(kKeywords[kTextFirst + i], [&] { return write_text(out, texts[i]); });
    // Unknown fields go out byte for byte as they were read, so data this class does not
    // understand survive reading and writing.
    for (const auto &uf : userFields)
        field(uf.first.c_str(),
              [&] { return static_cast<bool>(out.write(uf.second.data(), (std::streamsize)uf.second.size())); });
    double labWhite[3] = {96.422, 100.0, 82.521};
    if (colourSpace == 1)
        WhitePoint(labWhite);
    if (white)
        field("white", [&] {
            // XYZ is written even when the patches are CIELAB, matching what the reader expects
            // for this field.
            if (colourSpace == 0 || colourSpace == 1) {
                double xyz[3] = {0, 0, 0};
                white->GetXYZ(illuminant, observer.get(), xyz);
                return DS::WriteReal(out, xyz[0]) && DS::WriteReal(out, xyz[1]) && DS::WriteReal(out, xyz[2]);
            }
            return WriteMeasurement(out, white.get(), labWhite);
        });
    field("data", [&] {
        // Derived patches form the tail and are not stored. Of 120 patches with 20 derived, the
        // first 100 are written.
        int32_t P = nrOfPatches - nrOfDerivedPatches;
        if (P < 0)
            P = 0;
        bool w = DS::WriteInt(out, P);
        for (int32_t i = 0; i < P && w; ++i) {
            int32_t n = 0;
            const double *dv = patches[i] ? patches[i]->GetDeviceValues(&n) : nullptr;
            // A device value that is missing is written as 1.0, so each record has nrOfInks values
            // as the reader requires.
            for (int32_t j = 0; j < nrOfInks; ++j)
                w = w && DS::WriteReal(out, dv && j < n ? dv[j] : 1.0);
            w = w && WriteMeasurement(out, patches[i].get(), labWhite);
        }
        return w;
    });
    ok = ok && static_cast<bool>(out << '}');
    return ok ? 0 : -1;
}

// The block is composed in memory first, so a failure in Write leaves an existing file at the path
// untouched. Only a failure to write the file is reported as an error message; a null path just
// returns -1.
int32_t TProcFileData::Save(const char *path) const
{
    std::ostringstream out;
    if (!path || Write(out) != 0)
        return -1;
    const std::string bytes = out.str();
    if (fdb_write_file_atomic(path, bytes.data(), bytes.size()) != 0) {
        reuse_errorf(kSource, __LINE__, "Cannot write measured data to %s", path);
        return -1;
    }
    return 0;
}

// Shared file data count their holders in refCount; the last release frees them.
void TProcFileData::ReleaseProcFileData(TProcFileData *data)
{
    // Null is accepted. The caller gives up its hold with this call and must not use the pointer
    // afterwards, even if other holders remain.
    if (data && --data->refCount <= 0)
        delete data;
}

// To be called before changing data that may be shared. A sole holder gets the same object back.
// Otherwise the caller's hold moves to a full copy: a count of 3 drops to 2, and the new object
// has 1. The caller must go on with the returned pointer.
TProcFileData *TProcFileData::MakeUnique(TProcFileData *data)
{
    if (!data || data->refCount <= 1)
        return data;
    --data->refCount;
    return new TProcFileData(*data, nullptr, 0, false);
}

// The source is not changed, and the caller holds the new object with a count of 1. Null inks give
// a full copy.
TProcFileData *TProcFileData::ExtractInks(const TProcFileData *data, const int32_t *inks, int32_t count,
                                          bool requirePresent)
{
    return data ? new TProcFileData(*data, inks, count, requirePresent) : nullptr;
}

// Bounded by nrOfPatches, not by the number of slots, so a patch behind a gap is not returned. The
// pointer belongs to this object and ends with the next change of that slot.
const TOneMeasurement *TProcFileData::GetPatch(int32_t index) const
{
    return index >= 0 && index < nrOfPatches ? patches[index].get() : nullptr;
}

// When there is no such patch, null is returned and count is not written.
const double *TProcFileData::GetPatchDeviceValues(int32_t index, int32_t *count) const
{
    const TOneMeasurement *m = GetPatch(index);
    return m ? m->GetDeviceValues(count) : nullptr;
}

// Computed for the illuminant and observer of the library, not for those stored in the file, so a
// library is required.
int32_t TProcFileData::GetPatchXYZ(const TProcFileData *data, int32_t index, double *xyz)
{
    const TOneMeasurement *m = data ? data->GetPatch(index) : nullptr;
    TLibrary *lib = data ? data->library_ : nullptr;
    if (!m || !lib)
        return -1;
    return m->GetXYZ(lib->GetIlluminant(), lib->GetObserver(), xyz) == 0 ? 0 : -1;
}

// Stores a clone, so the caller keeps m. Returns 0 on success and 1 if the patch is refused: no
// measurement, no spectrum for a spectral file, or no slot with that index.
int32_t TProcFileData::SetPatch(int32_t index, const double *device, const TOneMeasurement *m)
{
    if (!m)
        return 1;
    if (colourSpace == 2) {
        int32_t n = 0;
        if (!m->GetSpectrumValues(nullptr, nullptr, &n) || n <= 0)
            return 1;
    }
    if (index < 0)
        index = nrOfPatches;
    if (index >= static_cast<int32_t>(patches.size()))
        return 1;
    patches[index].reset(m->Clone());
    // Without device values the clone keeps those of the measurement.
    if (device && patches[index])
        patches[index]->SetDeviceValues(nrOfInks, device);
    CountPatches();
    if (complete)
        Complete();
    return 0;
}

// The slot is emptied and later patches are not moved up, as their index is their place in the
// layout. Removing patch 10 of 100 lowers nrOfPatches to 10; refilling the slot brings the later
// ones back.
void TProcFileData::RemovePatch(int32_t index)
{
    if (index >= 0 && static_cast<size_t>(index) < patches.size())
        patches[index].reset();
    CountPatches();
}

int32_t TProcFileData::CopyPatch(int32_t from, int32_t to)
{
    if (from < 0 || to < 0 || from >= nrOfLayoutPatches || to >= nrOfLayoutPatches)
        return -1;
    // The clone is made before the target slot is released, so copying a patch onto itself works.
    // An empty source empties the target. The counts are not updated here; IsComplete does that.
    patches[to].reset(patches[from] ? patches[from]->Clone() : nullptr);
    return 0;
}

void TProcFileData::SetWhite(const TOneMeasurement *m)
{
    if (!m)
        return;
    white.reset(m->Clone());
    // Whatever device values m carried, the white gets 1.0 for each ink, as when it is read from a
    // file.
    std::vector<double> ones(nrOfInks, 1.0);
    if (white)
        white->SetDeviceValues(nrOfInks, ones.data());
}

void TProcFileData::ClearWhite() { white.reset(); }

// Like GetPatchXYZ this uses the conditions of the library, but without a library it passes null
// for both and leaves the outcome to the measurement.
int32_t TProcFileData::GetWhiteXYZ(const TProcFileData *data, double *xyz)
{
    if (!data || !data->white)
        return -1;
    TLibrary *lib = data->library_;
    return data->white->GetXYZ(lib ? lib->GetIlluminant() : nullptr, lib ? lib->GetObserver() : nullptr, xyz) == 0 ? 0
                                                                                                                   : -1;
}

// The values belong to the white and must not be used after it is replaced or cleared. Whenever
// null is returned, count is set to 0.
const double *TProcFileData::GetWhiteSpectrum(const TProcFileData *data, int32_t *count)
{
    int32_t n = 0;
    double start = 0, end = 0;
    const double *v = data && data->white ? data->white->GetSpectrumValues(&start, &end, &n) : nullptr;
    if (count)
        *count = v ? n : 0;
    return v;
}

const double *TProcFileData::GetPatchSpectrum(const TProcFileData *data, int32_t index, int32_t *count)
{
    const TOneMeasurement *m = data ? data->GetPatch(index) : nullptr;
    int32_t n = 0;
    double start = 0, end = 0;
    const double *v = m ? m->GetSpectrumValues(&start, &end, &n) : nullptr;
    if (count)
        *count = v ? n : 0;
    return v;
}

// The array has one entry per level of the series. For an unknown series the result is null and
// the level count 0.
const int32_t *TProcFileData::GetSeriesNrOfSteps(const TProcFileData *data, int32_t series, int32_t *levelCount)
{
    const bool known = data && series >= 0 && series < data->layout.GetNrOfSeries();
    if (levelCount)
        *levelCount = known ? data->layout.GetNrOfLevels(series) : 0;
    return known ? data->layout.GetNrOfSteps(series) : nullptr;
}

const char *TProcFileData::GetMeasGeomName() const { return measGeom ? TMeasGeom::NameOf(measGeom->Index()) : nullptr; }

namespace {

// Buffers must hold 'count' pointers, each null or to at least 'size' bytes. Every buffer given is
// terminated: longer texts are cut, so size 8 turns "Magenta 2" into "Magenta", and a missing text
// gives an empty string.
void copy_texts(const std::vector<std::string> &texts, int32_t count, char *const *buffers, size_t size)
{
    if (!buffers || size == 0)
        return;
    for (int32_t i = 0; i < count; ++i) {
        char *out = buffers[i];
        if (!out)
            continue;
        const std::string text = size_t(i) < texts.size() ? texts[size_t(i)] : std::string();
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
}

} // namespace

void TProcFileData::GetInkNames(char *const *buffers, size_t size) const
{
    copy_texts(inkNames, nrOfInks, buffers, size);
}

void TProcFileData::GetInkBooks(char *const *buffers, size_t size) const
{
    copy_texts(inkBooks, nrOfInks, buffers, size);
}

// Sets only the user info, the device and, if there is one, the observer; the other members of
// info keep their values.
void TProcFileData::ExportInfo(TProcMetaInfo *info) const
{
    if (!info)
        return;
    info->userInfo = texts[6];
    if (observer)
        info->observer = observer->Name() ? observer->Name() : "";
    info->device = texts[3];
}

int32_t TProcFileData::GetFirstPatch(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < seriesOffsets.size() ? seriesOffsets[s].front() : -1;
}

// The index just past the last patch of the series, so a loop runs while the index is below it. An
// unknown series gives -1.
int32_t TProcFileData::GetEndPatch(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < seriesOffsets.size() ? seriesOffsets[s].back() : -1;
}

// The level ink's index selects the level; the indices of the other inks in the key form a number
// within it. Patches are stored in reverse, highest level first. With offsets {0, 9, 13}, two inks
// and 3 steps in level 0, indices 1 and 2 give a = 1 + 2 * 3 = 7 and patch 0 + 13 - 0 - 7 - 1 = 5;
// all zeros give 12, the last patch.
int32_t TProcFileData::GetPatchIndex(int32_t levelInk, const int32_t *indices, int32_t s) const
{
    if (s < 0 || static_cast<size_t>(s) >= seriesOffsets.size() || levelInk < 0 || levelInk >= nrOfInks)
        return -1;
    const std::vector<int32_t> &o = seriesOffsets[s];
    int32_t L = static_cast<int32_t>(o.size()) - 1;
    int32_t k = indices[levelInk];
    if (k < 0 || k >= L)
        return -1;
    const int32_t *key = layout.GetKey(s);
    int32_t st = layout.GetNrOfSteps(s)[k];
    int64_t a = 0, scale = 1;
    for (int32_t i = 0; i < nrOfInks; ++i) {
        // Inks that the key does not list as positive play no part in the number, and their index
        // is not even checked.
        if (key[i] <= 0 || i == levelInk)
            continue;
        if (indices[i] < 0 || indices[i] >= st)
            return -1;
        a += indices[i] * scale;
        // The first ink counted varies fastest, each further one weighs 'st' times more.
        scale *= st;
    }
    int64_t idx = int64_t(o[0]) + o[L] - o[k] - a - 1;
    return idx >= o[0] && idx < o[L] ? static_cast<int32_t>(idx) : -1;
}

// Estimates the colour for device values from the patches around them. The result is a new object
// owned by the caller; null means that a library condition, a surrounding patch or a valid result
// is missing.
TOneMeasurement *TProcFileData::Predict(const double *device) const
{
    TLibrary *lib = library_;
    if (!lib || !lib->GetIlluminant() || !lib->GetObserver())
        return nullptr;
    double W[3];
    TColorimetry c(lib->GetIlluminant(), lib->GetObserver(), 36);
    if (c.GetWhitePoint(W) != 0)
        return nullptr;
    int32_t s;
    std::vector<std::vector<int32_t>> corners;
    std::vector<double> weights;
    if (layout.GetInterpolationCorners(device, &s, &corners, &weights) != 0 || corners.empty())
        return nullptr;
    int32_t li = layout.GetLevelInk(0);
    if (li < 0)
        return nullptr;
    // The device values fall on a grid point, so the stored measurement is returned as a clone
    // without going through a colour conversion.
    if (corners.size() == 1) {
        const TOneMeasurement *m = GetPatch(GetPatchIndex(li, corners[0].data(), s));
        return m ? m->Clone() : nullptr;
    }
    // The corners' colours are mixed in CIELAB; spectral data mix their spectra as well, which
    // start the spectrum fitted to the mixed colour.
    const bool spectral = colourSpace == 2;
    double lab[3] = {0, 0, 0}, mixed[kSpectrumGridCount] = {};
    for (size_t q = 0; q < corners.size(); ++q) {
        const TOneMeasurement *m = GetPatch(GetPatchIndex(li, corners[q].data(), s));
        // One missing corner ends the prediction, as the weights of the remaining ones would no
        // longer make up a full mixture. An index of -1 from GetPatchIndex ends here as well.
        if (!m)
            return nullptr;
        if (spectral) {
            int32_t n = 0;
            const double *values = m->GetSpectrumValues(nullptr, nullptr, &n);
            // The spectra are added value by value, which requires the same grid for all of them.
            if (!values || n != kSpectrumGridCount)
                return nullptr;
            for (int32_t k = 0; k < kSpectrumGridCount; ++k)
                mixed[k] += weights[q] * values[k];
        }
        double l[3];
        if (m->GetLab(lib->GetIlluminant(), lib->GetObserver(), W, l) != 0)
            return nullptr;
        for (int k = 0; k < 3; ++k)
            lab[k] += weights[q] * l[k];
    }
    if (spectral) {
        double xyz[3], fitted[kSpectrumGridCount];
        // The mixed colour is converted back with the same white W that the Lab values were
        // computed with; another white would shift the result.
        if (TLabSpace(W).LabToXYZ(lab, xyz) != 0 || !(c.FitSpectrum(xyz, W, nullptr, nullptr, mixed, 0, fitted) >= 0))
            return nullptr;
        // The fit may fall below zero, which a reflectance cannot.
        for (double &v : fitted)
            v = std::max(v, 0.0);
        TSpectrum spectrum(fitted);
        std::unique_ptr<TReflectionSpectrum> out(new (std::nothrow) TReflectionSpectrum(&spectrum, nrOfInks, device));
        if (!out)
            return nullptr;
        if (lib->GetMeasGeom())
            out->SetGeometry(*lib->GetMeasGeom());
        if (out->Status() != 0)
            return nullptr;
        return out.release(); // the caller's
    }
    // Files holding XYZ also get a CIELAB measurement here, because the mixing was done in that
    // space.
    std::unique_ptr<TLABMeasurement> out(
        new TLABMeasurement(lab, lib->GetIlluminant(), lib->GetObserver(), W, nrOfInks, device));
    if (lib->GetMeasGeom())
        out->SetGeometry(*lib->GetMeasGeom());
    if (out->Status() != 0)
        return nullptr;
    return out.release(); // the caller's
}
