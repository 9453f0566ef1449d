// The CGATS chart model: vocabulary tables, error state, tags, data formats and their analysis,
// value columns, data sets, per-data-set queries, sample accessors, comparison and copies.
#include "tcgats.h"
#include "cgats_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The position in this array is the keyword number: CgatsKeywordName maps a number to its text,
// FindKeywordNumber maps text back, and tags carry the number. Moving or inserting an entry
// renumbers the ones behind it, so the order must stay in step with number constants such as
// kCgatsNumberOfFields.
const char *const kKeywords[kCgatsKeywordCount] = {"ORIGINATOR",
                                                   "FILE_DESCRIPTOR",
                                                   "CREATED",
                                                   "NUMBER_OF_FIELDS",
                                                   "BEGIN_DATA_FORMAT",
                                                   "END_DATA_FORMAT",
                                                   "INSTRUMENTATION",
                                                   "MEASUREMENT_GEOMETRY",
                                                   "MEASUREMENT_SOURCE",
                                                   "FILTER",
                                                   "POLARIZATION",
                                                   "WEIGHTING_FUNCTION",
                                                   "COMPUTATIONAL_PARAMETER",
                                                   "SAMPLE_BACKING",
                                                   "MANUFACTURER",
                                                   "MATERIAL",
                                                   "TARGET_TYPE",
                                                   "COLORANT",
                                                   "PROD_DATE",
                                                   "PRINT_CONDITIONS",
                                                   "SERIAL",
                                                   "PROCESSCOLOR_ID",
                                                   "SPOT_ID",
                                                   "NUMBER_OF_SETS",
                                                   "BEGIN_DATA",
                                                   "END_DATA",
                                                   "DATA_FORMAT_IDENTIFIER",
                                                   "TABLE_DESCRIPTOR",
                                                   "TABLE_NAME",
                                                   "KEYWORD",
                                                   "NumberOfStrips",
                                                   "LGOROWLENGTH",
                                                   "NUMBER_OF_STRIPS",
                                                   "NUMBER_OF_COLS",
                                                   "BORDER_PATCHES",
                                                   "DEVICE",
                                                   "PATCH_HEIGHT",
                                                   "PATCH_WIDTH",
                                                   "GAP_SIZE_X",
                                                   "GAP_SIZE_Y",
                                                   "MIRROR_X",
                                                   "INKSET",
                                                   "MEASUREMENT_CONDITION",
                                                   "LAYOUT_TYPE",
                                                   "GUI_NAME",
                                                   "SPECTRO"};

// The position here is the standard field number. TCgatsTableHeader::Analyse tests those numbers
// directly: 2 to 5 are the CMYK columns, 17 to 19 XYZ and 23 to 25 LAB_L, LAB_A and LAB_B, so
// reordering this table would silently change how charts are classified.
const char *const kStandardFields[40] = {
    "SAMPLE_ID",    "STRING",  "CMYK_C",         "CMYK_M",  "CMYK_Y",  "CMYK_K",    "D_RED",       "D_GREEN",
    "D_BLUE",       "D_VIS",   "D_MAJOR_FILTER", "RGB_R",   "RGB_G",   "RGB_B",     "SPECTRAL_NM", "SPECTRAL_PCT",
    "SPECTRAL_DEC", "XYZ_X",   "XYZ_Y",          "XYZ_Z",   "XYY_X",   "XYY_Y",     "XYY_GAPY",    "LAB_L",
    "LAB_A",        "LAB_B",   "LAB_C",          "LAB_H",   "LAB_DE",  "LAB_DE_94", "LAB_DE_CMC",  "LAB_DE_2000",
    "MEAN_DE",      "STDEV_X", "STDEV_Y",        "STDEV_Z", "STDEV_L", "STDEV_A",   "STDEV_B",     "CHI_SQD_PAR"};

// Indexed by error code. The size 26 and the bound 25 in CgatsErrorMessage belong together, so a
// new message needs both raised.
const char *const kMessages[26] = {"No error.",
                                   "Unknown error.",
                                   "Empty file name.",
                                   "The requested file could not be found.",
                                   "Could not create or open the requested file for writing.",
                                   "Error while reading comment tag.",
                                   "Internal error: temporary header not initialized.",
                                   "The table header is empty.",
                                   "Internal error: attempt to map inks using an illegal ink map.",
                                   "END_DATA_FORMAT tag not found.",
                                   "Badly formatted header field.",
                                   "Unknown and undeclared header field type.",
                                   "Number of header fields found doesn't match number of header fields declared.",
                                   "Number of samples found doesn't match number of samples declared.",
                                   "The table header contains no data fields.",
                                   "The table contains no samples.",
                                   "The table contains a data type that is not supported.",
                                   "The custom color numbering in the table header is not consistent.",
                                   "Number of color coordinates not supported.",
                                   "No sample ID field provided in header.",
                                   "Not enough coordinate fields provided in header.",
                                   "Internal error: illegal tag index.",
                                   "Attempt to write empty tag.",
                                   "Internal error: illegal table index.",
                                   "Error adding layout info: layout info already present.",
                                   "Trying to copy from empty data set."};

// Maps a data set state (the index) to an error code (an index into kMessages). State 2, for
// example, gives 14, "The table header contains no data fields.", while states 5 and 11 both give
// 13.
const int kStateToError[14] = {0, 6, 14, 12, 15, 13, 16, 17, 19, 20, 1, 13, 7, 8};

const char *Nz(const char *s) { return s ? s : ""; }

// Copies text into a caller's buffer of `size` bytes, cut to fit.
void CopyOut(char *text, size_t size, const char *s)
{
    // A null buffer or a zero size is ignored; with size 0, the subtraction below would wrap to a
    // huge value.
    if (!text || size == 0)
        return;
    // One byte is kept for the terminator: "Magenta" into a buffer of 4 becomes "Mag". The source
    // s must not be null, which is why callers pass possibly null text through Nz.
    size_t n = std::min(std::strlen(s), size - 1);
    std::memcpy(text, s, n);
    text[n] = 0;
}

// Reads "%d" of the C scanning function from s: optional blanks and sign, then digits; the
// number is clamped to the 32-bit range. False when no digit follows.
bool ScanInt(const char *s, int &out, const char **end = nullptr)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v')
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    // On failure neither out nor *end is written, so the caller's initial values survive.
    if (*s < '0' || *s > '9')
        return false;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        // Accumulation stops once v reaches ten billion, so v stays below a hundred billion:
        // beyond the 32-bit range, yet far from overflowing 64 bits. Later digits are still
        // consumed, which leaves *end behind the whole number; "99999999999999" gives 2147483647
        // after the clamp.
        if (v < 10000000000LL)
            v = v * 10 + (*s - '0');
        ++s;
    }
    if (neg)
        v = -v;
    out = int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    if (end)
        *end = s;
    return true;
}

} // namespace

const char *CgatsKeywordName(int number)
{
    return number >= 0 && number < kCgatsKeywordCount ? kKeywords[number] : nullptr;
}

// The comparison is case-sensitive, so "NumberOfStrips" and "NUMBER_OF_STRIPS" keep separate
// numbers. This differs from FindStandardField and FindTagByKeyword, which ignore case.
int FindKeywordNumber(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kCgatsKeywordCount; ++i)
        if (std::strcmp(kKeywords[i], name) == 0)
            return i;
    return -1;
}

const char *CgatsStandardFieldName(int number)
{
    return number >= 0 && number < 40 ? kStandardFields[number] : nullptr;
}

int FindStandardField(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 40; ++i)
        if (strcasecmp(kStandardFields[i], name) == 0)
            return i;
    return -1;
}

const char *CgatsErrorMessage(int code) { return code >= 0 && code <= 25 ? kMessages[code] : nullptr; }

// A state outside the table becomes 1, "Unknown error.", so a state added without extending
// kStateToError still reports as a failure.
int TableStateToError(int state) { return state >= 0 && state <= 13 ? kStateToError[state] : 1; }

// ---------------------------------------------------------------------------------------------
// Fields and headers

TCgatsHeaderField::TCgatsHeaderField(int valueType_, const char *name_, int kind_, int index_, int standardNumber_)
    : valueType(valueType_), name(Nz(name_)), kind(kind_), index(index_), standardNumber(standardNumber_),
      invalid(!name_ || !*name_)
{
}

// The invalid flag is not compared: the constructor derives it from the name, which is compared.
bool TCgatsHeaderField::SameAs(const TCgatsHeaderField &o) const
{
    return valueType == o.valueType && kind == o.kind && index == o.index && standardNumber == o.standardNumber &&
           name == o.name;
}

TCgatsTableHeader::TCgatsTableHeader(int fieldCount) { Resize(fieldCount); }

// Builds a header from selected fields of another one. order lists source positions, and null
// means all fields in place. A non-null entry in replacement wins over the source field at that
// position, which is what allows order to hold -1 for a column the source does not have.
TCgatsTableHeader::TCgatsTableHeader(const TCgatsTableHeader &source, int nrOfSets, const int *order, int orderLength,
                                     const TCgatsHeaderField *const *replacement)
{
    int n = order ? std::max(orderLength, 0) : source.GetNrOfFields();
    fields_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const TCgatsHeaderField *f = nullptr;
        if (replacement && replacement[i])
            f = replacement[i];
        else
            f = source.GetField(order ? order[i] : i);
        // A source slot that is still empty stays empty in the copy, so an incomplete header
        // copies as incomplete.
        if (f)
            fields_[size_t(i)] = std::make_unique<TCgatsHeaderField>(*f);
    }
    if (source.nrOfSets_ > 0)
        nrOfSets_ = source.nrOfSets_;
    // A positive nrOfSets overrides the count taken from the source; zero or less keeps the
    // source's count.
    if (nrOfSets > 0)
        nrOfSets_ = nrOfSets;
    // Positions refer to the new field order, so the analysis is redone instead of copied. Its
    // result is not returned here: if it fails, the header stays unanalysed and TCgatsTable::Init
    // tries again and turns the failure into a state.
    if (source.analysed_)
        Analyse();
}

TCgatsTableHeader::~TCgatsTableHeader() = default;

// Slots gained by growing are null until SetNextField fills them; IsComplete reports whether any
// null slot remains.
void TCgatsTableHeader::Resize(int n) { fields_.resize(size_t(std::max(n, 0))); }

// Resets everything that Analyse computes while leaving the fields and the declared set count
// alone. A new analysis result must be reset here too, or values from an earlier field layout
// would survive a new run.
void TCgatsTableHeader::DropAnalysis()
{
    analysed_ = false;
    colourModel_ = kCgatsModelNone;
    nrOfChannels_ = nrOfSpots_ = nrOfSpectral_ = 0;
    sampleIdPos_ = -1;
    channelPos_.clear();
    spotPos_.clear();
    spectralPos_.clear();
    labPos_.clear();
    xyzPos_.clear();
}

// The fields themselves stay in place; the analysis and the declared number of sets are what is
// reset.
void TCgatsTableHeader::Clear()
{
    DropAnalysis();
    nrOfSets_ = 0;
}

// Returns 0 on success and 1 on refusal, the convention of the int setters in this class. A count
// below 1 is refused and the old one kept.
int TCgatsTableHeader::SetNrOfSets(int n)
{
    if (n < 1)
        return 1;
    nrOfSets_ = n;
    return 0;
}

int TCgatsTableHeader::SetNextField(int valueType, const char *name, int kind, int index, int standardNumber)
{
    return SetNextField(TCgatsHeaderField(valueType, name, kind, index, standardNumber));
}

// Fills the first empty slot, so fields must be supplied in column order. Returns 1 when no slot
// is free or the field has no name.
int TCgatsTableHeader::SetNextField(const TCgatsHeaderField &field)
{
    int slot = GetFirstEmptySlot();
    if (slot >= GetNrOfFields() || field.invalid)
        return 1;
    fields_[size_t(slot)] = std::make_unique<TCgatsHeaderField>(field);
    return 0;
}

// Appends a column beyond the declared ones. It is refused while a slot is still empty, because
// the new field would otherwise end up behind a gap that SetNextField fills later.
int TCgatsTableHeader::AddField(const TCgatsHeaderField &field)
{
    if (!IsComplete() || field.invalid)
        return 1;
    fields_.push_back(std::make_unique<TCgatsHeaderField>(field));
    // The stored positions and counts no longer describe the fields, so Analyse has to run again
    // before they can be used.
    DropAnalysis();
    return 0;
}

bool TCgatsTableHeader::IsComplete() const { return GetFirstEmptySlot() == GetNrOfFields(); }

int TCgatsTableHeader::GetFirstEmptySlot() const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (!fields_[i])
            return int(i);
    // The field count serves as the "no empty slot" result, which is what IsComplete and
    // SetNextField compare against.
    return GetNrOfFields();
}

int TCgatsTableHeader::GetFieldIndex(const char *name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] && fields_[i]->name == name)
            return int(i);
    return -1;
}

// Writes GetNrOfSpectral() integers in ascending order. That is also the order in which
// TCgats::GetSpectrum writes its values, so entry i of both arrays belongs together. The caller
// provides the room.
int TCgatsTableHeader::GetWavelengths(int *out) const
{
    if (!analysed_ || nrOfSpectral_ <= 0 || !out)
        return 1;
    for (int i = 0; i < nrOfSpectral_; ++i)
        out[i] = fields_[size_t(spectralPos_[size_t(i)])]->index;
    return 0;
}

// Selection sort over field positions, keyed by each field's index, which holds the wavelength of
// a spectral field. The fields keep their places and so still match the columns of the data set.
// Columns for 500, 400 and 450 at positions 3, 4 and 5 give positions 4, 5, 3.
void TCgatsTableHeader::SortByWavelength(std::vector<int> &positions) const
{
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < positions.size(); ++j)
            if (fields_[size_t(positions[j])]->index < fields_[size_t(positions[best])]->index)
                best = j;
        std::swap(positions[i], positions[best]);
    }
}

// Classifies the fields in one pass, then derives the colour model, spots, spectrum, Lab and XYZ
// positions. All slots must be filled, since the loops dereference them unchecked. Returns 0 and
// sets analysed_ only at the very end; the error returns leave the header unanalysed and without a
// colour model.
int TCgatsTableHeader::Analyse()
{
    if (!IsComplete())
        return 1;
    DropAnalysis();
    int cmyk[4] = {-1, -1, -1, -1};
    int cmykCount = 0;
    int lab[3] = {-1, -1, -1}, xyz[3] = {-1, -1, -1};
    int spectral = 0, process = 0, spots = 0;
    int nColours = 0, nColourFields = 0;
    std::vector<int> ncl;
    int sampleId = -1;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TCgatsHeaderField &f = *fields_[i];
        int p = int(i);
        switch (f.kind) {
        case kCgatsFieldStandard:
            // Subtracting the first number of each group turns the standard number into a slot:
            // CMYK_Y is 4 and goes to cmyk[2], XYZ_Z is 19 and goes to xyz[2]. When a field occurs
            // twice, the later column wins.
            if (f.standardNumber >= 2 && f.standardNumber <= 5) {
                cmyk[f.standardNumber - 2] = p;
                ++cmykCount;
            } else if (f.standardNumber >= 17 && f.standardNumber <= 19) {
                xyz[f.standardNumber - 17] = p;
            } else if (f.standardNumber >= 23 && f.standardNumber <= 25) {
                lab[f.standardNumber - 23] = p;
            }
            break;
        case kCgatsFieldDeclared:
            // Exact, case-sensitive match on the declared name. If several columns carry it, the
            // last one is used.
            if (f.name == "SampleID")
                sampleId = p;
            break;
        case kCgatsFieldSpectral:
            ++spectral;
            break;
        case kCgatsFieldProcess:
            ++process;
            break;
        case kCgatsFieldSpot:
            ++spots;
            break;
        case kCgatsFieldNColour: {
            // The first n-colour field fixes the number of colours through the number its name
            // starts with; the names of later ones are not read. Anything outside 5 to 4096 fails
            // the analysis, which also bounds the allocation that follows.
            if (ncl.empty()) {
                int n = 0;
                if (!ScanInt(f.name.c_str(), n) || n < 5 || n > 4096)
                    return 1;
                nColours = n;
                ncl.assign(size_t(n), -1);
            }
            // An index outside the range is skipped here but still counted below, so its slot
            // stays at -1 and the completeness check later rejects the n-colour model.
            if (f.index >= 0 && f.index < nColours)
                ncl[size_t(f.index)] = p;
            ++nColourFields;
            break;
        }
        default:
            break;
        }
    }
    // Colour model: CMYK first, then n-colour, then process colours.
    if (cmykCount >= 1 && cmykCount <= 4) {
        // Counts channels present without a gap, starting at cyan. C, M, Y gives 3 and C, M, Y, K
        // gives 4, both CMYK. C, M, K stops at 2, so no model is set, and since this branch was
        // taken the n-colour and process branches are not tried.
        int run = 0;
        while (run < 4 && cmyk[run] >= 0)
            ++run;
        if (run >= 3) {
            colourModel_ = kCgatsModelCMYK;
            nrOfChannels_ = run;
            channelPos_.assign(cmyk, cmyk + run);
        }
    } else if (nColourFields > 0 && nColourFields == nColours) {
        // With as many fields as colours, a remaining -1 means a duplicate or out-of-range index.
        // The chart then simply gets no n-colour model; unlike the process case below, this is not
        // an error.
        if (std::find(ncl.begin(), ncl.end(), -1) == ncl.end()) {
            colourModel_ = kCgatsModelNColour;
            nrOfChannels_ = nColours;
            channelPos_ = ncl;
        }
    } else if (process > 0) {
        // Process fields must be numbered 0 to process - 1. channelPos_ is ordered by that number,
        // not by column: number 1 in column 2 and number 0 in column 3 gives {3, 2}.
        channelPos_.assign(size_t(process), -1);
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TCgatsHeaderField &f = *fields_[i];
            if (f.kind != kCgatsFieldProcess)
                continue;
            if (f.index < 0 || f.index >= process) {
                channelPos_.clear();
                return 1;
            }
            channelPos_[size_t(f.index)] = int(i);
        }
        // A channel number used twice leaves another channel without its field.
        if (std::find(channelPos_.begin(), channelPos_.end(), -1) != channelPos_.end()) {
            channelPos_.clear();
            return 1;
        }
        colourModel_ = kCgatsModelProcess;
        nrOfChannels_ = process;
    }
    if (spots > 0) {
        spotPos_.assign(size_t(spots), -1);
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TCgatsHeaderField &f = *fields_[i];
            if (f.kind != kCgatsFieldSpot)
                continue;
            if (f.index < 0 || f.index >= spots) {
                // The colour model may already be set at this point, so the whole analysis is
                // dropped rather than just the spot list.
                DropAnalysis();
                return 1;
            }
            spotPos_[size_t(f.index)] = int(i);
        }
        // Three spot fields numbered 0, 1, 1 leave slot 2 at -1, and the analysis fails.
        if (std::find(spotPos_.begin(), spotPos_.end(), -1) != spotPos_.end()) {
            DropAnalysis();
            return 1;
        }
        nrOfSpots_ = spots;
        // Spots take over as the model only if no channel model was found. Such a header has zero
        // channels but a non-empty spot list, which GetDeviceValues relies on.
        if (colourModel_ == kCgatsModelNone)
            colourModel_ = kCgatsModelSpotsOnly;
    }
    if (spectral > 0) {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i]->kind == kCgatsFieldSpectral) {
                // A negative wavelength invalidates the header, so every position that reaches the
                // sort has a usable index.
                if (fields_[i]->index < 0) {
                    DropAnalysis();
                    return 1;
                }
                spectralPos_.push_back(int(i));
            }
        SortByWavelength(spectralPos_);
        nrOfSpectral_ = spectral;
    }
    // Lab and XYZ count as present only with all three components, so a non-empty position list
    // has exactly three entries. GetLab and GetXYZ index it on that basis.
    if (lab[0] >= 0 && lab[1] >= 0 && lab[2] >= 0)
        labPos_.assign(lab, lab + 3);
    if (xyz[0] >= 0 && xyz[1] >= 0 && xyz[2] >= 0)
        xyzPos_.assign(xyz, xyz + 3);
    sampleIdPos_ = sampleId;
    analysed_ = true;
    return 0;
}

// Compares the declared set count and the analysis as well as the fields, so an analysed header
// differs from an otherwise equal one that has not been analysed. Two empty slots at the same
// position count as equal.
bool TCgatsTableHeader::SameAs(const TCgatsTableHeader &o) const
{
    if (fields_.size() != o.fields_.size() || nrOfSets_ != o.nrOfSets_ || analysed_ != o.analysed_ ||
        colourModel_ != o.colourModel_ || nrOfChannels_ != o.nrOfChannels_ || nrOfSpots_ != o.nrOfSpots_ ||
        nrOfSpectral_ != o.nrOfSpectral_ || sampleIdPos_ != o.sampleIdPos_ || channelPos_ != o.channelPos_ ||
        spotPos_ != o.spotPos_ || spectralPos_ != o.spectralPos_ || labPos_ != o.labPos_ || xyzPos_ != o.xyzPos_)
        return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!fields_[i] || !o.fields_[i]) {
            if (fields_[i] || o.fields_[i])
                return false;
            continue;
        }
        if (!fields_[i]->SameAs(*o.fields_[i]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Columns

std::unique_ptr<TCgatsValueList> TCgatsValueList::Create(int valueType, int reserve)
{
    switch (valueType) {
    case kCgatsText:
        return std::make_unique<TCgatsValueListString>(reserve);
    case kCgatsInteger:
        return std::make_unique<TCgatsValueListInt>(reserve);
    case kCgatsReal:
        return std::make_unique<TCgatsValueListDouble>(reserve);
    // TCgatsTable::Init turns this null into kCgatsStateValueType.
    default:
        return nullptr;
    }
}

// Copies count cells into a new column of the same kind. With indexes, cell i comes from row
// indexes[i], so rows can be reordered or repeated: indexes {4, 0} gives a two-row column with old
// row 4 first. Without indexes the first count rows are taken.
std::unique_ptr<TCgatsValueList> TCgatsValueList::CopyOf(const TCgatsValueList &source, const int *indexes, int count)
{
    count = std::max(count, 0);
    switch (source.GetKind()) {
    case kCgatsColumnInt: {
        auto c = std::make_unique<TCgatsValueListInt>(count);
        for (int i = 0; i < count; ++i)
            c->Set(i, source.GetInt(indexes ? indexes[i] : i));
        return c;
    }
    case kCgatsColumnDouble: {
        auto c = std::make_unique<TCgatsValueListDouble>(count);
        for (int i = 0; i < count; ++i)
            c->Set(i, source.GetDouble(indexes ? indexes[i] : i));
        return c;
    }
    default: {
        auto c = std::make_unique<TCgatsValueListString>(count);
        for (int i = 0; i < count; ++i)
            if (const char *s = source.GetString(indexes ? indexes[i] : i))
                c->Set(i, s, std::strlen(s));
        return c;
    }
    }
}

// Compares the first count rows. Columns of different kinds are unequal even if their numbers
// agree.
bool TCgatsValueList::Equals(const TCgatsValueList &o, int count) const
{
    if (GetKind() != o.GetKind())
        return false;
    for (int i = 0; i < count; ++i) {
        switch (GetKind()) {
        case kCgatsColumnInt:
            if (GetInt(i) != o.GetInt(i))
                return false;
            break;
        case kCgatsColumnDouble:
            // Reals match within 0.01: 50.000 and 50.009 are equal, 50.00 and 50.02 are not. The
            // negated form makes a NaN on either side count as a difference, because a comparison
            // with NaN is false.
            if (!(std::fabs(GetDouble(i) - o.GetDouble(i)) <= 0.01))
                return false;
            break;
        default: {
            // A missing cell equals only another missing cell, not an empty text.
            const char *a = GetString(i), *b = o.GetString(i);
            if ((a == nullptr) != (b == nullptr) || (a && std::strcmp(a, b) != 0))
                return false;
        }
        }
    }
    return true;
}

void TCgatsValueListInt::Set(int sample, int value)
{
    if (sample < 0)
        return;
    // The column grows on demand, and rows skipped on the way read as 0. Writing row 5 of an empty
    // column creates rows 0 to 4 as zeros.
    if (size_t(sample) >= values_.size())
        values_.resize(size_t(sample) + 1, 0);
    values_[size_t(sample)] = value;
}

void TCgatsValueListInt::SetText(int sample, const char *text)
{
    // Parsing stops at the first character that does not belong to an integer: "12.7" gives 12 and
    // "abc" gives 0. strtoll saturates at the 64-bit limits and the clamp then brings the value
    // into the 32-bit range.
    long long v = std::strtoll(Nz(text), nullptr, 10);
    Set(sample, int(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
}

void TCgatsValueListDouble::Set(int sample, double value)
{
    if (sample < 0)
        return;
    if (size_t(sample) >= values_.size())
        values_.resize(size_t(sample) + 1, 0.0);
    values_[size_t(sample)] = value;
}

// Text that does not start with a number gives 0.0, and trailing characters are ignored: "12.5x"
// gives 12.5.
void TCgatsValueListDouble::SetText(int sample, const char *text) { Set(sample, std::atof(Nz(text))); }

int TCgatsValueListDouble::GetInt(int sample) const
{
    // Truncated toward zero; values beyond the 32-bit range are clamped (NaN gives 0).
    double v = GetDouble(sample);
    // This comparison is false only for NaN. It and the two range checks have to come before the
    // cast, since converting a double that does not fit into int is undefined behaviour.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int(v);
}

void TCgatsValueListString::Grow(int sample)
{
    if (size_t(sample) >= values_.size())
        values_.resize(size_t(sample) + 1);
}

void TCgatsValueListString::Set(int sample, const char *text, size_t length)
{
    if (sample < 0)
        return;
    Grow(sample);
    Cell &c = values_[size_t(sample)];
    // The flag separates a cell holding empty text from one that was never written; GetString
    // returns null for the latter.
    c.set = true;
    c.text.assign(text, length);
}

void TCgatsValueListString::SetText(int sample, const char *text)
{
    // Null text clears an existing cell but does not grow the column, so trailing missing cells
    // take no storage and still read as null.
    if (!text) {
        if (sample >= 0 && size_t(sample) < values_.size())
            values_[size_t(sample)] = Cell();
        return;
    }
    Set(sample, text, std::strlen(text));
}

// The pointer refers to the cell's own string and is invalid once the cell is rewritten or the
// column grows.
const char *TCgatsValueListString::GetString(int sample) const
{
    if (sample < 0 || size_t(sample) >= values_.size() || !values_[size_t(sample)].set)
        return nullptr;
    return values_[size_t(sample)].text.c_str();
}

// ---------------------------------------------------------------------------------------------
// Data sets

void TCgatsTable::Init(std::unique_ptr<TCgatsTableHeader> header, bool createColumns)
{
    lists_.clear();
    samples_ = 0;
    state_ = 0;
    if (!header) {
        state_ = kCgatsStateNoHeader;
        return;
    }
    // The order of these checks matters: Analyse can only succeed on a complete header, so
    // completeness is tested first. A header that fails any check is not stored and is destroyed
    // with the parameter.
    if (header->GetNrOfFields() == 0)
        state_ = kCgatsStateNoFields;
    else if (header->GetNrOfSets() < 1)
        state_ = kCgatsStateNoSets;
    else if (!header->IsComplete())
        state_ = kCgatsStateFieldCount;
    else if (!header->IsAnalysed() && header->Analyse() != 0)
        state_ = kCgatsStateAnalysis;
    if (state_ != 0)
        return;
    header_ = std::move(header);
    // Copies pass false here because CopyValues appends finished columns itself; creating empty
    // ones as well would double the list.
    if (!createColumns)
        return;
    for (int i = 0; i < header_->GetNrOfFields(); ++i) {
        auto c = TCgatsValueList::Create(header_->GetField(i)->valueType, 0);
        if (!c) {
            lists_.clear();
            state_ = kCgatsStateValueType;
            return;
        }
        lists_.push_back(std::move(c));
    }
}

void TCgatsTable::Reserve(int n)
{
    // The columns are rebuilt empty with room for n samples; only used before rows are added.
    if (samples_ != 0 || !header_)
        return;
    // Init has already accepted these value types, so Create yields a column for each of them.
    for (size_t i = 0; i < lists_.size(); ++i)
        lists_[i] = TCgatsValueList::Create(header_->GetField(int(i))->valueType, n);
}

// Code 0 is a query that returns 1 if an error state is set. Any other code is stored as the state
// and 0 is returned.
int TCgatsTable::SetState(int code)
{
    if (code == 0)
        return state_ != 0;
    state_ = code;
    return 0;
}

// The flag is sticky and covers the whole data set: a 45.2 in row 2 makes GetSpectrum scale every
// row by 0.01, including rows 0 and 1. Must be called after the row's cells are written.
void TCgatsTable::NoteSpectral(int sample)
{
    // Charts keep spectra either as fractions or as percentages; a value above 10 in one of the
    // first five rows marks percentages.
    if (percent_ || sample >= 5 || !header_ || header_->GetNrOfSpectral() == 0)
        return;
    for (int p : header_->SpectralPositions())
        if (lists_[size_t(p)]->GetDouble(sample) > 10.0) {
            percent_ = true;
            return;
        }
}

// texts holds one entry per column, in field order; a null entry or a null array gives missing
// text or zero. The return value is a state code, 0 on success.
int TCgatsTable::AddSample(const char *const *texts)
{
    if (state_ != 0 || !header_)
        return state_ ? state_ : kCgatsStateNoHeader;
    // A row beyond the declared count is refused and reported to the caller, but the data set
    // keeps its state and the rows already stored.
    if (samples_ >= header_->GetNrOfSets())
        return kCgatsStateTooManyRows;
    for (size_t i = 0; i < lists_.size(); ++i)
        lists_[i]->SetText(samples_, texts ? texts[i] : nullptr);
    NoteSpectral(samples_);
    ++samples_;
    return 0;
}

// Plans a channel remap without touching data. inkMap[i] names the source channel for new channel
// i, or -1 for a new column. With an id in column 0, CMYK in 1 to 4, Lab in 5 to 7 and inkMap {3,
// -1}, fields becomes {0, 4, -1, 5, 6, 7}, and entries 1 and 2 of replaced point to the new
// channel fields. Those pointers refer into channelFields, which must outlive the call to
// MakeHeader.
int TCgatsTable::MapInks(const TCgatsTable &source, const int *inkMap, int inks,
                         const std::vector<TCgatsHeaderField> &channelFields, std::vector<int> *fields,
                         std::vector<const TCgatsHeaderField *> *replaced)
{
    fields->clear();
    replaced->clear();
    const TCgatsTableHeader &sh = *source.header_;
    const int n = sh.GetNrOfFields();
    const int ch = sh.GetNrOfChannels();
    if (!sh.IsAnalysed() || sh.GetColourModel() == kCgatsModelNone || inks < 0 || int(channelFields.size()) < inks)
        return kCgatsStateInkMap;
    for (int i = 0; i < inks; ++i)
        if (inkMap[i] >= ch || inkMap[i] < -1)
            return kCgatsStateInkMap;
    const std::vector<int> &cp = sh.ChannelPositions();
    // The new channels go where the first old channel stood. A source without channels has them
    // appended behind its last field.
    const int p0 = cp.empty() ? n : *std::min_element(cp.begin(), cp.end());
    for (int i = 0; i < p0; ++i) {
        fields->push_back(i);
        replaced->push_back(nullptr);
    }
    for (int i = 0; i < inks; ++i) {
        fields->push_back(inkMap[i] >= 0 ? cp[size_t(inkMap[i])] : -1);
        replaced->push_back(&channelFields[size_t(i)]);
    }
    // Fields after the insertion point are kept in order, and old channels are left out here
    // because the mapped ones have already been added. A channel not named in inkMap is thereby
    // dropped.
    for (int i = p0; i < n; ++i)
        if (std::find(cp.begin(), cp.end(), i) == cp.end()) {
            fields->push_back(i);
            replaced->push_back(nullptr);
        }
    return 0;
}

// Init both checks the new header and takes it over, so the returned state also covers an analysis
// that fails for the remapped fields.
int TCgatsTable::MakeHeader(const TCgatsTable &source, int subsetCount, const std::vector<int> &fields,
                            const std::vector<const TCgatsHeaderField *> &replaced)
{
    auto h = std::make_unique<TCgatsTableHeader>(*source.header_, subsetCount > 0 ? subsetCount : 0, fields.data(),
                                                 int(fields.size()), replaced.data());
    Init(std::move(h), false);
    return state_;
}

// Appends columns in the order of fields, which must be the list MakeHeader used, so that column i
// matches header field i. Row indexes in subset are not checked here; TCgats::CopyFrom does that
// beforehand.
void TCgatsTable::CopyValues(const TCgatsTable &source, const int *subset, int subsetCount,
                             const std::vector<int> &fields, const std::string &fillText)
{
    // Without a subset, the count is the number of sets the source declares, not the number of
    // rows it stores.
    const int count = subsetCount > 0 ? subsetCount : source.header_->GetNrOfSets();
    for (int field : fields) {
        // A channel new to the chart has no source data, so every row gets the same fill value.
        if (field < 0) {
            auto c = std::make_unique<TCgatsValueListDouble>(count);
            for (int s = 0; s < count; ++s)
                c->SetText(s, fillText.c_str());
            lists_.push_back(std::move(c));
        } else {
            lists_.push_back(
                TCgatsValueList::CopyOf(*source.lists_[size_t(field)], subsetCount > 0 ? subset : nullptr, count));
        }
    }
    samples_ = count;
    // The flag is carried over instead of being worked out again, since a subset may no longer
    // contain the row that marked percentages.
    percent_ = source.percent_;
}

TCgatsTable::TCgatsTable(const TCgatsTable &source, const int *subset, int subsetCount, const int *inkMap, int inks,
                         const std::vector<TCgatsHeaderField> &channelFields, const std::string &fillText)
{
    if (source.state_ != 0 || !source.header_) {
        // A faulty source gives an empty copy with the same state, which lets the caller tell an
        // inherited error from one caused by the copy.
        state_ = source.state_ ? source.state_ : kCgatsStateNoHeader;
        return;
    }
    std::vector<int> fields; // source field, or -1 for a new column
    std::vector<const TCgatsHeaderField *> replaced;
    if (inkMap) {
        state_ = MapInks(source, inkMap, inks, channelFields, &fields, &replaced);
        if (state_ != 0)
            return;
    } else {
        for (int i = 0; i < source.header_->GetNrOfFields(); ++i)
            fields.push_back(i);
        replaced.assign(fields.size(), nullptr);
    }
    if (MakeHeader(source, subsetCount, fields, replaced) != 0)
        return;
    CopyValues(source, subset, subsetCount, fields, fillText);
}

// Cells are compared over the declared number of sets, after the stored row counts have been found
// equal. Real values use the tolerance of TCgatsValueList::Equals.
bool TCgatsTable::SameAs(const TCgatsTable &o) const
{
    if ((header_ == nullptr) != (o.header_ == nullptr) || state_ != o.state_)
        return false;
    if (header_ && !header_->SameAs(*o.header_))
        return false;
    if (lists_.size() != o.lists_.size() || samples_ != o.samples_ || percent_ != o.percent_)
        return false;
    int sets = header_ ? header_->GetNrOfSets() : 0;
    for (size_t i = 0; i < lists_.size(); ++i)
        if (!lists_[i]->Equals(*o.lists_[i], sets))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TCgats: construction, error state, tags

TCgats::TCgats(const char *nameOrText, TCgatsSource source)
{
    // A constructor cannot return the result code, so a failure is kept as the error state, which
    // callers have to query before using the chart.
    if (source == TCgatsSource::Text) {
        int r = Parse(Nz(nameOrText));
        if (r != 0)
            SetError(r);
        return;
    }
    int r = Load(nameOrText);
    if (r != 0)
        SetError(r);
}

TCgats::TCgats(const char *text, size_t length)
{
    int r = Parse(text, text ? length : 0);
    if (r != 0)
        SetError(r);
}

TCgats::TCgats(const TCgats *source) { CopyFrom(source, nullptr, 0, nullptr, 0, 0.0); }

TCgats::TCgats(const TCgats &source) { CopyFrom(&source, nullptr, 0, nullptr, 0, 0.0); }

TCgats &TCgats::operator=(const TCgats &source)
{
    // Copy and swap: the copy is made first, so if it throws, this object is unchanged, and the
    // old contents are released with the local copy. A member added to the class and to CopyFrom
    // must be swapped here as well.
    if (this != &source) {
        TCgats copy(source);
        std::swap(tags_, copy.tags_);
        std::swap(blocks_, copy.blocks_);
        std::swap(pendingSets_, copy.pendingSets_);
        std::swap(pendingHeader_, copy.pendingHeader_);
        std::swap(nrOfProcessColorIds_, copy.nrOfProcessColorIds_);
        std::swap(nrOfSpotIds_, copy.nrOfSpotIds_);
        std::swap(keywords_, copy.keywords_);
        std::swap(tables_, copy.tables_);
        std::swap(error_, copy.error_);
        std::swap(message_, copy.message_);
    }
    return *this;
}

TCgats::TCgats(const TCgats *source, const int *subset, int count)
{
    // The plain copy already turns a null source or a source error into its own error state, which
    // the second copy passes on. Its data sets hold as many rows as their headers declare, and
    // that is the count the subset indexes are checked against.
    TCgats plain(source);
    CopyFrom(&plain, subset, count, nullptr, 0, 0.0);
}

TCgats::TCgats(const TCgats *source, const int *inkMap, int inks, double fill)
{
    TCgats plain(source);
    CopyFrom(&plain, nullptr, 0, inkMap, inks, fill);
}

TCgats::~TCgats() = default;

// Code 0 is a query: true if an error is set. Any other code is stored with its message, cut to
// kMaxMessage characters, and false is returned; an unknown code gets an empty message.
bool TCgats::SetError(int code)
{
    if (code == 0)
        return error_ != 0;
    error_ = code;
    const char *m = CgatsErrorMessage(code);
    message_ = m ? std::string(m).substr(0, cgats_limits::kMaxMessage) : std::string();
    return false;
}

void TCgats::Reset()
{
    tags_.clear();
    blocks_.clear();
    pendingSets_ = 0;
    pendingHeader_.reset();
    nrOfProcessColorIds_ = nrOfSpotIds_ = 0;
    keywords_.clear();
    tables_.clear();
    error_ = 0;
    message_.clear();
}

int TCgats::AppendTag(int number, const char *keyword, int valueKind, const char *value, const char *comment)
{
    if (int(tags_.size()) >= cgats_limits::kMaxTags)
        return 1;
    tags_.push_back(TCgatsTag{number, valueKind, Nz(keyword), Nz(value), Nz(comment)});
    return 0;
}

// Keeps tags in front of NUMBER_OF_FIELDS. If that tag is at index 6, a position of -1 or 9
// becomes 6, and an inserted tag pushes it to 7. Without that tag, an out-of-range position
// appends. Returns 1 when the tag limit is reached.
int TCgats::InsertTag(int number, const char *keyword, int valueKind, const char *value, const char *comment,
                      int position, bool replace)
{
    if (int(tags_.size()) >= cgats_limits::kMaxTags)
        return 1;
    int f = FindTagIndex(kCgatsNumberOfFields);
    if (f >= 0) {
        if (position < 0 || position > f)
            position = f;
    } else if (position < 0 || position >= int(tags_.size())) {
        return AppendTag(number, keyword, valueKind, value, comment);
    }
    TCgatsTag tag{number, valueKind, Nz(keyword), Nz(value), Nz(comment)};
    if (replace && position < int(tags_.size()))
        tags_[size_t(position)] = std::move(tag);
    else
        tags_.insert(tags_.begin() + position, std::move(tag));
    return 0;
}

// Changes the first tag with this number and returns 1 if there is none. An empty or null comment
// leaves the existing comment in place, unlike SetTagText, which clears it.
int TCgats::ReplaceTagValue(int number, const char *value, const char *comment)
{
    int i = FindTagIndex(number);
    if (i < 0)
        return 1;
    tags_[size_t(i)].value = Nz(value);
    if (comment && *comment)
        tags_[size_t(i)].comment = comment;
    return 0;
}

// Adds the tag or updates the first one with the same number. On an update the keyword and value
// kind of the existing tag stay as they are.
int TCgats::SetTag(const TCgatsTag &tag)
{
    if (FindTagIndex(tag.number) >= 0)
        return ReplaceTagValue(tag.number, tag.value.c_str(), tag.comment.c_str());
    return InsertTag(tag.number, tag.keyword.c_str(), tag.valueKind, tag.value.c_str(), tag.comment.c_str(), -1, false);
}

int TCgats::DeclareKeyword(const char *text)
{
    if (!text || !*text)
        return 1;
    keywords_.emplace_back(text);
    return 0;
}

// The pointer refers into tags_ and becomes invalid when a tag is inserted or the tags are reset.
const TCgatsTag *TCgats::FindTagOfKind(int number) const
{
    int i = FindTagIndex(number);
    return i >= 0 ? &tags_[size_t(i)] : nullptr;
}

int TCgats::FindTagIndex(int number) const
{
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i].number == number)
            return int(i);
    return -1;
}

const TCgatsTag *TCgats::FindTagByKeyword(const char *name) const
{
    if (!name)
        return nullptr;
    for (const TCgatsTag &t : tags_)
        if (strcasecmp(t.keyword.c_str(), name) == 0)
            return &t;
    return nullptr;
}

const char *TCgats::TagValue(int number) const
{
    const TCgatsTag *t = FindTagOfKind(number);
    return t ? t->value.c_str() : nullptr;
}

int TCgats::SetTagText(int number, const char *value)
{
    int i = FindTagIndex(number);
    if (i >= 0) {
        // The existing tag is replaced where it stands.
        tags_[size_t(i)] = TCgatsTag{number, 0, CgatsKeywordName(number), Nz(value), ""};
        return 0;
    }
    return InsertTag(number, CgatsKeywordName(number), 0, value, "", -1, false);
}

// The names come from the chart's process colour tags in tag order; the data set only supplies how
// many are needed. Surplus tags are ignored, while too few give -1 with names partly filled. The
// pointers refer to the tags' own strings.
int TCgats::GetProcessColorNames(int table, const char **names) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !names || t->Header()->GetColourModel() != kCgatsModelProcess)
        return -1;
    int n = t->Header()->GetNrOfChannels(), k = 0;
    for (const TCgatsTag &tag : tags_)
        if (tag.number == kCgatsProcessColorId && k < n)
            names[k++] = tag.value.c_str();
    return k == n ? 0 : -1;
}

// Works like GetProcessColorNames, with the spot tags and the spot count. The array needs room for
// GetNrOfSpots() pointers.
int TCgats::GetSpotNames(int table, const char **names) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !names || t->Header()->GetNrOfSpots() <= 0)
        return -1;
    int n = t->Header()->GetNrOfSpots(), k = 0;
    for (const TCgatsTag &tag : tags_)
        if (tag.number == kCgatsSpotId && k < n)
            names[k++] = tag.value.c_str();
    return k == n ? 0 : -1;
}

int TCgats::AddTable(std::unique_ptr<TCgatsTable> table)
{
    if (!table)
        return SetError(1), 1;
    int state = table->GetState();
    // A faulty data set is still added, so table numbers keep matching the order of insertion; the
    // error is recorded for the whole chart as well. State 2, for instance, is returned as error
    // 14.
    tables_.push_back(std::move(table));
    if (state != 0) {
        SetError(TableStateToError(state));
        return error_;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

const TCgatsTable *TCgats::Present(int table) const
{
    const TCgatsTable *t = GetTable(table);
    if (!t || t->GetState() != 0 || !t->Header())
        return nullptr;
    return t;
}

// Stricter than Present: any chart error blocks all data sets, even intact ones. The value
// accessors rely on this.
const TCgatsTable *TCgats::Usable(int table) const { return error_ != 0 ? nullptr : Present(table); }

int TCgats::Model(int table) const
{
    const TCgatsTable *t = Usable(table);
    // One below kCgatsModelNone marks an unusable data set, so it can be told apart from a valid
    // one without a colour model.
    return t ? t->Header()->GetColourModel() : kCgatsModelNone - 1;
}

int TCgats::GetNrOfSamples(int table) const
{
    const TCgatsTable *t = Present(table);
    // This is the declared number of sets. The sample accessors check against the stored rows
    // instead, so they can refuse an index below this value when fewer rows were added.
    return t ? t->Header()->GetNrOfSets() : -1;
}

int TCgats::GetNrOfFields(int table) const
{
    const TCgatsTable *t = Present(table);
    return t ? t->Header()->GetNrOfFields() : -1;
}

int TCgats::GetWavelengths(int table, int *out) const
{
    const TCgatsTable *t = Present(table);
    return t ? t->Header()->GetWavelengths(out) : 1;
}

bool TCgats::HasDeviceValues(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && t->Header()->GetColourModel() != kCgatsModelNone;
}

bool TCgats::HasSpots(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && t->Header()->GetNrOfSpots() > 0;
}

bool TCgats::HasSpectra(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && t->Header()->GetNrOfSpectral() > 0;
}

bool TCgats::HasLab(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && !t->Header()->LabPositions().empty();
}

bool TCgats::HasXYZ(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && !t->Header()->XYZPositions().empty();
}

bool TCgats::HasSampleID(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t && t->Header()->GetSampleIdPosition() >= 0;
}

int TCgats::GetNrOfChannels(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t ? t->Header()->GetNrOfChannels() : -1;
}

int TCgats::GetNrOfSpots(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t ? t->Header()->GetNrOfSpots() : -1;
}

int TCgats::GetNrOfWavelengths(int table) const
{
    const TCgatsTable *t = Usable(table);
    return t ? t->Header()->GetNrOfSpectral() : -1;
}

int TCgats::GetFieldIndex(int table, const char *name) const
{
    const TCgatsTable *t = Usable(table);
    return t ? t->Header()->GetFieldIndex(name) : -1;
}

// ---------------------------------------------------------------------------------------------
// Sample accessors

int TCgats::GetSampleID(int table, int sample, char *text, size_t size) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !text || size == 0 || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    int p = t->Header()->GetSampleIdPosition();
    if (p < 0)
        return -1;
    // A missing id gives an empty string and still returns 0.
    CopyOut(text, size, Nz(t->Column(p)->GetString(sample)));
    return 0;
}

int TCgats::GetDeviceValues(int table, int sample, double *values) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !values || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    const TCgatsTableHeader &h = *t->Header();
    // Charts with spots but no channels deliver their spot values here. GetNrOfChannels is 0 for
    // them, so the caller must size the array by GetNrOfSpots. Otherwise the values come in
    // channel order, not column order.
    const std::vector<int> &pos = !h.ChannelPositions().empty() ? h.ChannelPositions() : h.SpotPositions();
    if (pos.empty())
        return -1;
    for (size_t i = 0; i < pos.size(); ++i)
        values[i] = t->Column(pos[i])->GetDouble(sample);
    return 0;
}

int TCgats::GetSpotValues(int table, int sample, double *values) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !values || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    const std::vector<int> &pos = t->Header()->SpotPositions();
    if (pos.empty())
        return -1;
    for (size_t i = 0; i < pos.size(); ++i)
        values[i] = t->Column(pos[i])->GetDouble(sample);
    return 0;
}

int TCgats::GetSpectrum(int table, int sample, double *values) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !values || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    const std::vector<int> &pos = t->Header()->SpectralPositions();
    if (pos.empty())
        return -1;
    // Spectra are delivered as fractions in either case: a stored 45.2 in a percentage data set
    // becomes 0.452. Cell text from GetCellText is not scaled.
    double f = t->IsPercent() ? 0.01 : 1.0;
    for (size_t i = 0; i < pos.size(); ++i)
        values[i] = t->Column(pos[i])->GetDouble(sample) * f;
    return 0;
}

int TCgats::GetLab(int table, int sample, double *lab) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !lab || sample < 0 || sample >= t->GetNrOfStored() || t->Header()->LabPositions().empty())
        return -1;
    for (int i = 0; i < 3; ++i)
        lab[i] = t->Column(t->Header()->LabPositions()[size_t(i)])->GetDouble(sample);
    return 0;
}

int TCgats::GetXYZ(int table, int sample, double *xyz) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !xyz || sample < 0 || sample >= t->GetNrOfStored() || t->Header()->XYZPositions().empty())
        return -1;
    for (int i = 0; i < 3; ++i)
        xyz[i] = t->Column(t->Header()->XYZPositions()[size_t(i)])->GetDouble(sample);
    return 0;
}

int TCgats::GetCellText(int table, int sample, int field, char *text, size_t size) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !text || size == 0 || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    // Column gives null for a field that has no column, and that is reported as -1.
    const TCgatsValueList *c = t->Column(field);
    if (!c)
        return -1;
    char buf[64];
    switch (c->GetKind()) {
    case kCgatsColumnInt:
        std::snprintf(buf, sizeof buf, "%d", c->GetInt(sample));
        CopyOut(text, size, buf);
        break;
    case kCgatsColumnDouble:
        // Five decimals are written, so 12.5 becomes "12.50000"; the width of 3 has no effect on
        // numbers this long. snprintf cuts very large values to the buffer.
        std::snprintf(buf, sizeof buf, "%3.5f", c->GetDouble(sample));
        CopyOut(text, size, buf);
        break;
    default:
        CopyOut(text, size, Nz(c->GetString(sample)));
    }
    return 0;
}

int TCgats::GetInkBook(int table, int sample, char *text, size_t size) const
{
    // The text is emptied first, so a caller that ignores the result still finds a valid string
    // when the chart has no such column.
    if (text && size)
        text[0] = 0;
    int p = GetFieldIndex(table, "InkBook");
    if (p < 0)
        return -1;
    return GetCellText(table, sample, p, text, size);
}

// Finds, for each channel or spot, the first patch printed with that ink alone at full strength,
// and writes its Lab or spectrum to out[ink]. out needs one array per ink, with room for 3 values
// or GetNrOfWavelengths. Returns 0 only if every ink was found; on failure some of the arrays may
// already be filled.
int TCgats::GetSolids(int table, double **out, bool spectral, bool channels) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || !out)
        return 1;
    const TCgatsTableHeader &h = *t->Header();
    if (channels ? h.GetColourModel() == kCgatsModelNone : h.GetNrOfSpots() <= 0)
        return 1;
    if (spectral ? h.GetNrOfSpectral() <= 0 : h.LabPositions().empty())
        return 1;
    int n = channels ? h.GetNrOfChannels() : h.GetNrOfSpots();
    int stored = t->GetNrOfStored();
    if (stored == 0)
        return n != 0 ? 1 : 0;
    std::vector<double> v(size_t(std::max(n, 1)));
    std::vector<bool> found(size_t(std::max(n, 1)), false);
    int left = n;
    for (int s = 0; s < stored && left > 0; ++s) {
        int r = channels ? GetDeviceValues(table, s, v.data()) : GetSpotValues(table, s, v.data());
        if (r != 0)
            return 1;
        int solid = -1;
        bool clean = true;
        // A patch qualifies with exactly one value above 99.5 and all others below 0.5. {0, 100,
        // 0, 0} is the solid of ink 1, {100, 100, 0, 0} fails on the second full ink, and {50, 0,
        // 0, 0} fails at once. The negated test also rejects NaN.
        for (int k = 0; k < n && clean; ++k) {
            if (v[size_t(k)] > 99.5) {
                if (solid >= 0)
                    clean = false;
                solid = k;
            } else if (!(v[size_t(k)] < 0.5)) {
                clean = false;
            }
        }
        // Paper white has no solid ink and is skipped here. Later patches of an ink already found
        // are ignored, so the first one counts.
        if (!clean || solid < 0 || found[size_t(solid)])
            continue;
        r = spectral ? GetSpectrum(table, s, out[solid]) : GetLab(table, s, out[solid]);
        if (r != 0)
            return 1;
        found[size_t(solid)] = true;
        --left;
    }
    return left == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Comparison and copies

bool TCgats::operator==(const TCgats &o) const
{
    if (tags_ != o.tags_ || blocks_ != o.blocks_ || nrOfProcessColorIds_ != o.nrOfProcessColorIds_ ||
        nrOfSpotIds_ != o.nrOfSpotIds_ || keywords_ != o.keywords_ || tables_.size() != o.tables_.size())
        return false;
    for (size_t i = 0; i < tables_.size(); ++i)
        if (!tables_[i]->SameAs(*o.tables_[i]))
            return false;
    return true;
}

// Compares Lab, XYZ and spectral columns and ignores tags, device values, spots and sample ids.
// Columns are matched by meaning, so their places in the two charts may differ. A pair in which
// either data set is faulty is skipped, not counted as a difference.
bool TCgats::SameMeasurements(const TCgats &o) const
{
    if (tables_.size() != o.tables_.size())
        return false;
    for (size_t i = 0; i < tables_.size(); ++i) {
        const TCgatsTable &a = *tables_[i], &b = *o.tables_[i];
        if (a.GetState() != 0 || b.GetState() != 0 || !a.Header() || !b.Header())
            continue;
        const TCgatsTableHeader &ha = *a.Header(), &hb = *b.Header();
        if (a.GetNrOfStored() != b.GetNrOfStored() || ha.LabPositions().empty() != hb.LabPositions().empty() ||
            ha.XYZPositions().empty() != hb.XYZPositions().empty() || ha.GetNrOfSpectral() != hb.GetNrOfSpectral())
            return false;
        int n = ha.GetNrOfSets();
        auto same = [&](const std::vector<int> &pa, const std::vector<int> &pb) {
            for (size_t k = 0; k < pa.size(); ++k)
                if (!a.Column(pa[k])->Equals(*b.Column(pb[k]), n))
                    return false;
            return true;
        };
        // The wavelengths must agree before the columns are compared, since position k in both
        // lists would otherwise stand for different bands.
        for (size_t k = 0; k < ha.SpectralPositions().size(); ++k)
            if (ha.GetField(ha.SpectralPositions()[k])->index != hb.GetField(hb.SpectralPositions()[k])->index)
                return false;
        if (!same(ha.LabPositions(), hb.LabPositions()) || !same(ha.XYZPositions(), hb.XYZPositions()) ||
            !same(ha.SpectralPositions(), hb.SpectralPositions()))
            return false;
    }
    return true;
}

void TCgats::CopyFrom(const TCgats *source, const int *subset, int subsetCount, const int *inkMap, int inks,
                      double fill)
{
    // Everything is cleared before the source is read, so source must not be this object.
    Reset();
    if (!source) {
        SetError(25);
        return;
    }
    // Only the error code and message are taken over; tags and data sets stay empty.
    if (source->error_ != 0) {
        error_ = source->error_;
        message_ = source->message_;
        return;
    }
    // Gives -1 if the first data set is unusable, hence the clamp to 0 where the value is
    // subtracted.
    int oldChannels = source->GetNrOfChannels(0);
    tags_ = source->tags_;
    blocks_ = source->blocks_;
    if (inkMap)
        for (TCgatsTag &t : tags_)
            if (t.number == kCgatsNumberOfFields)
                t.value = std::to_string(inks + std::strtoll(t.value.c_str(), nullptr, 10) - std::max(oldChannels, 0));
    if (subsetCount > 0)
        for (TCgatsTag &t : tags_)
            if (t.number == kCgatsNumberOfSets) {
                t.value = std::to_string(subsetCount);
                // Only the first such tag is changed, because the subset applies to the first data
                // set alone.
                break;
            }
    nrOfProcessColorIds_ = source->nrOfProcessColorIds_;
    nrOfSpotIds_ = source->nrOfSpotIds_;
    keywords_ = source->keywords_;
    std::vector<TCgatsHeaderField> channelFields;
    std::string fillText;
    if (inkMap) {
        channelFields = MakeChannelFields(inks, false, false);
        if (fill != 0.0) {
            char buf[64];
            // The fill value passes through text with five decimals, so 12.3456789 is stored as
            // 12.34568.
            std::snprintf(buf, sizeof buf, "%3.5f", fill);
            fillText = buf;
        }
    }
    if (subsetCount > 0 && subset && !source->tables_.empty()) {
        // Sample indexes outside the source give a data set that cannot be copied.
        int stored = source->tables_[0]->GetNrOfStored();
        // All indexes are checked before any data set is copied, because the column copy uses them
        // without a check. A bad index leaves the tags copied but no data sets.
        for (int i = 0; i < subsetCount; ++i)
            if (subset[i] < 0 || subset[i] >= stored) {
                SetError(25);
                return;
            }
    }
    for (size_t i = 0; i < source->tables_.size(); ++i) {
        bool first = i == 0;
        // The subset goes to the first data set and the others keep all rows, whereas the ink map
        // is applied to all of them.
        auto t =
            std::make_unique<TCgatsTable>(*source->tables_[i], first ? subset : nullptr,
                                          first && subset ? subsetCount : 0, inkMap, inks, channelFields, fillText);
        int state = t->GetState();
        tables_.push_back(std::move(t));
        // A data set that was already faulty in the source is copied with its state and raises no
        // new error. One that becomes faulty through the copy, for example by an unusable ink map,
        // sets the error and ends the loop, with the faulty copy kept as the last data set.
        if (state != 0 && source->tables_[i]->GetState() == 0) {
            SetError(TableStateToError(state));
            return;
        }
    }
}
