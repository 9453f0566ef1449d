// Charts built from measurement arrays (sample names, device values, Lab, XYZ, spectra), the
// chart-layout keywords that measuring tools read, and the Lab and "InkBook" columns added to a
// built chart.
#include "tcgats.h"
#include "cgats_limits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Five decimals and no exponent, so 50 becomes "50.00000". Both the values of a built table and
// the real-valued layout keywords pass through here.
std::string Fixed(double v)
{
    // The largest finite double has 309 digits before the point; with sign, point and five
    // decimals that is 316 characters, so no finite value is cut.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%3.5f", v);
    return buf;
}

// Layout keywords in the order they are copied.
const int kLayoutKeywords[14] = {31, 32, 33, 30, 43, 36, 37, 38, 39, 34, 35, 41, 40, 42};

} // namespace

// Names the device columns in channel order. When both flags are set, spot wins over process. An
// empty result means that there are no names for this count, which BuildTable turns into error 18.
std::vector<TCgatsHeaderField> MakeChannelFields(int n, bool spot, bool process)
{
    std::vector<TCgatsHeaderField> out;
    if (n < 1)
        return out;
    char name[48];
    if (spot || process) {
        for (int i = 1; i <= n; ++i) {
            // The PC prefix carries the channel count, as in PC4_1 to PC4_4. On reading,
            // RecognizeField builds that prefix from the number of process colour tags it has met,
            // so the two counts have to agree.
            if (spot)
                std::snprintf(name, sizeof name, "SPOT_%d", i);
            else
                std::snprintf(name, sizeof name, "PC%d_%d", n, i);
            // Names count from 1 but the stored index counts from 0, the same shift that
            // RecognizeField makes with b - 1.
            out.emplace_back(kCgatsReal, name, spot ? kCgatsFieldSpot : kCgatsFieldProcess, i - 1, 0);
        }
        return out;
    }
    // Three channels take standard rows 2 to 4 and four channels rows 2 to 5. One or two plain
    // channels match no branch and leave the list empty.
    if (n == 3 || n == 4) {
        for (int i = 0; i < n; ++i)
            out.emplace_back(kCgatsReal, CgatsStandardFieldName(2 + i), kCgatsFieldStandard, 0, 2 + i);
        return out;
    }
    if (n >= 5)
        for (int i = 1; i <= n; ++i) {
            // Six channels give 6CLR_1 to 6CLR_6, the pattern that ScanPair takes apart on
            // reading.
            std::snprintf(name, sizeof name, "%dCLR_%d", n, i);
            out.emplace_back(kCgatsReal, name, kCgatsFieldNColour, i - 1, 0);
        }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Building

int TCgatsTable::Fill(const char *const *sampleNames, const double *const *channels, const double *const *lab,
                      const double *const *xyz, const double *const *spectra, double maximum, double minimum,
                      int samples, int channelCount)
{
    // The checks up to the row loop add nothing to the table. A mismatch between header and arrays
    // therefore shows up as a state before the first sample is stored.
    if (state_ != 0)
        return state_;
    if (!header_)
        return kCgatsStateNoHeader;
    const TCgatsTableHeader &h = *header_;
    if (samples != h.GetNrOfSets())
        return kCgatsStateSampleCount;
    int spectral = h.GetNrOfSpectral();
    // The column order is fixed: name, channels, Lab, XYZ, spectra. Four channels with Lab and 36
    // bands need 1 + 4 + 3 + 36 = 44 fields. The loops below fill texts in this same order, so a
    // change here has to be made there and in BuildTable too.
    if (h.GetNrOfFields() != 1 + channelCount + (lab ? 3 : 0) + (xyz ? 3 : 0) + spectral)
        return kCgatsStateFieldCount;
    if (h.GetField(0)->valueType != kCgatsText)
        return kCgatsStateNoSampleId;
    for (int i = 1; i <= channelCount; ++i)
        if (h.GetField(i)->valueType != kCgatsReal)
            return kCgatsStateChannelType;
    // Missing arrays, or a value range of nothing, cannot give percentages.
    if ((channelCount > 0 && (!channels || !(maximum != minimum))) || (spectral > 0 && !spectra))
        return kCgatsStateMalformed;
    double range = maximum - minimum;
    std::vector<std::string> texts(size_t(h.GetNrOfFields()));
    std::vector<const char *> row(texts.size());
    for (int s = 0; s < samples; ++s) {
        size_t k = 0;
        // Names are cut to the length that ReadData accepts for one value, otherwise a written
        // chart would be refused on reading. A missing name, or a missing array, is replaced by
        // the sample number counted from 1.
        if (sampleNames && sampleNames[s])
            texts[k++] = std::string(sampleNames[s]).substr(0, cgats_limits::kMaxDataValue);
        else
            texts[k++] = std::to_string(s + 1);
        for (int c = 0; c < channelCount; ++c) {
            // Maps minimum to 0 and maximum to 100: with a range of 0 to 255, a value of 51 gives
            // 20. The limits may also be swapped; with minimum 255 and maximum 0, the value 255
            // gives 0 and the value 0 gives 100.
            double x = (channels[s][c] - minimum) * 100.0 / range;
            // Rounding leftovers around zero become a plain "0"; a value such as -0.000001 would
            // otherwise print as "-0.00000".
            texts[k++] = (x > -0.0001 && x < 0.0001) ? std::string("0") : Fixed(x);
        }
        if (lab)
            for (int i = 0; i < 3; ++i)
                texts[k++] = Fixed(lab[s][i]);
        if (xyz)
            for (int i = 0; i < 3; ++i)
                texts[k++] = Fixed(xyz[s][i]);
        for (int i = 0; i < spectral; ++i)
            texts[k++] = Fixed(spectra[s][i]);
        // The pointers are taken again for every sample, because assigning to a string can move
        // its buffer.
        for (size_t i = 0; i < texts.size(); ++i)
            row[i] = texts[i].c_str();
        if (int r = AddSample(row.data()))
            return r;
    }
    return 0;
}

// Adds the tags first, then a header with matching fields, then the filled table. It does not
// clear the chart; its callers reset and add the identification line and their own tags
// beforehand.
int TCgats::BuildTable(double maximum, double minimum, int samples, const char *const *sampleNames, int channelCount,
                       bool spot, const double *const *channels, const double *const *lab, const double *const *xyz,
                       const double *const *spectra, int wavelengthCount, const double *wavelengths, bool process)
{
    // A wavelength count without both of its arrays drops the spectral columns and the chart is
    // built from the rest.
    if (wavelengthCount < 0 || (wavelengthCount > 0 && (!wavelengths || !spectra)))
        wavelengthCount = 0;
    int channelsUsed = channelCount > 0 ? channelCount : 0;
    // The header gets exactly this many slots, so the sum has to match the number of SetNextField
    // calls below. Fill checks the same sum again.
    int fields = 1 + channelsUsed + (lab ? 3 : 0) + (xyz ? 3 : 0) + wavelengthCount;
    auto add = [this](int number, int kind, const std::string &value) {
        if (int(tags_.size()) < cgats_limits::kMaxTags)
            tags_.push_back(TCgatsTag{number, kind, CgatsKeywordName(number), value, ""});
    };
    // The name column is declared twice: as a tag for the written text, and in keywords_, which
    // RecognizeField searches.
    add(kCgatsKeyword, 0, "SampleID");
    keywords_.emplace_back("SampleID");
    add(kCgatsNumberOfFields, 1, std::to_string(fields));
    // The begin and end lines are stored as tags next to each other. Write walks the tags in order
    // and puts the field names or the rows right after the matching begin line, so this sequence
    // is the layout of the file.
    add(kCgatsBeginDataFormat, 0, "");
    add(kCgatsEndDataFormat, 0, "");
    add(kCgatsNumberOfSets, 1, std::to_string(samples));
    add(kCgatsBeginData, 0, "");
    add(kCgatsEndData, 0, "");

    auto header = std::make_unique<TCgatsTableHeader>(fields);
    header->SetNextField(kCgatsText, "SampleID", kCgatsFieldDeclared, 0, 0);
    if (channelsUsed > 0) {
        std::vector<TCgatsHeaderField> ch = MakeChannelFields(channelsUsed, spot, process);
        if (ch.empty()) {
            SetError(18);
            return 18;
        }
        for (const TCgatsHeaderField &f : ch)
            header->SetNextField(f);
    }
    // Lab comes before XYZ, as in Fill; swapping the two blocks would put values under the wrong
    // names, and both are real columns, so no type check would notice.
    if (lab)
        for (int i = 0; i < 3; ++i)
            header->SetNextField(kCgatsReal, CgatsStandardFieldName(23 + i), kCgatsFieldStandard, 0, 23 + i);
    if (xyz)
        for (int i = 0; i < 3; ++i)
            header->SetNextField(kCgatsReal, CgatsStandardFieldName(17 + i), kCgatsFieldStandard, 0, 17 + i);
    for (int i = 0; i < wavelengthCount; ++i) {
        // Rounds to the nearest whole nanometre: 399.6 becomes 400 and the field is named nm400, a
        // spelling that RecognizeField reads as a spectral band.
        int wl = int(std::floor(wavelengths[i] + 0.5));
        char name[24];
        std::snprintf(name, sizeof name, "nm%d", wl);
        header->SetNextField(kCgatsReal, name, kCgatsFieldSpectral, wl, 0);
    }
    pendingSets_ = samples;
    // The set count has to be in the header before it is handed over to the table; ReadData keeps
    // the same order.
    header->SetNrOfSets(samples);
    auto table = std::make_unique<TCgatsTable>();
    table->Init(std::move(header), true);
    // Back to 0, as ReadData leaves it, so that a data block parsed later needs its own set count.
    pendingSets_ = 0;
    int state = table->GetState();
    if (state == 0)
        state = table->Fill(sampleNames, channels, lab, xyz, spectra, maximum, minimum, samples, channelsUsed);
    // The table is stored even when its state is not 0, and the state is then reported as the
    // chart's error.
    tables_.push_back(std::move(table));
    if (state != 0) {
        SetError(TableStateToError(state));
        return error_;
    }
    return 0;
}

// Replaces whatever the chart held. The identification line goes in first because Write follows
// the tag order. Nothing is returned; a failure of BuildTable is left in error_.
void TCgats::BuildChart(double maximum, double minimum, int samples, const char *const *sampleNames, int channelCount,
                        const double *const *channels, const double *const *lab, const double *const *xyz,
                        const double *const *spectra, int wavelengthCount, const double *wavelengths, int rowLength,
                        int columns, int strips)
{
    Reset();
    AppendTag(-1, "CGATS.17", 0, "", "");
    // Sets just row length, columns and strips. Gaps, device and ink set get -1 because 0 is a
    // value that SetLayout would write for them; for the other arguments 0, false or null means
    // not given.
    SetLayout(rowLength, columns, strips, false, 0, 0, -1, -1, 0, -1, -1, 0, nullptr);
    BuildTable(maximum, minimum, samples, sampleNames, channelCount, false, channels, lab, xyz, spectra,
               wavelengthCount, wavelengths, false);
}

void TCgats::BuildNumberedChart(double maximum, double minimum, int samples, int channelCount,
                                const double *const *channels, const double *const *lab, const double *const *xyz,
                                const double *const *spectra, int wavelengthCount, const double *wavelengths,
                                int rowLength, int columns, int strips)
{
    // Without names, Fill numbers the samples from 1.
    BuildChart(maximum, minimum, samples, nullptr, channelCount, channels, lab, xyz, spectra, wavelengthCount,
               wavelengths, rowLength, columns, strips);
}

void TCgats::BuildNamedInkChart(double maximum, double minimum, int samples, const char *const *sampleNames,
                                int inkCount, const char *const *inkNames, const double *const *channels,
                                const double *const *lab, const double *const *xyz, const double *const *spectra,
                                int wavelengthCount, const double *wavelengths, bool process)
{
    Reset();
    AppendTag(-1, "CGATS.17", 0, "", "");
    // Writes one identification tag per ink, ahead of the table's own tags. Without a name array
    // there are no such tags, but the channels are still built.
    for (int i = 0; i < inkCount && inkNames; ++i) {
        int number = process ? kCgatsProcessColorId : kCgatsSpotId;
        AppendTag(number, CgatsKeywordName(number), 0, inkNames[i], "");
        // Keeps the counters as Parse would leave them after reading the same tags.
        ++(process ? nrOfProcessColorIds_ : nrOfSpotIds_);
    }
    // Inks are either process or spot colours here, so MakeChannelFields takes its first branch
    // and has names for one or two inks as well.
    BuildTable(maximum, minimum, samples, sampleNames, inkCount, !process, channels, lab, xyz, spectra, wavelengthCount,
               wavelengths, process);
}

void TCgats::BuildInkChart(double maximum, double minimum, int samples, int inkCount, const char *const *inkNames,
                           const double *const *channels, const double *const *lab, const double *const *xyz,
                           const double *const *spectra, int wavelengthCount, const double *wavelengths, bool process)
{
    BuildNamedInkChart(maximum, minimum, samples, nullptr, inkCount, inkNames, channels, lab, xyz, spectra,
                       wavelengthCount, wavelengths, process);
}

// ---------------------------------------------------------------------------------------------
// Layout keywords

int TCgats::SetLayoutTag(int number, int kind, const char *value)
{
    // A keyword that is present is addressed by its index; for a missing one the index is negative
    // and the last argument false, as in CopyLayout.
    int at = FindTagIndex(number);
    InsertTag(number, CgatsKeywordName(number), kind, value, "", at, at >= 0);
    return 0;
}

// An argument outside its valid range writes nothing and removes nothing, so a value set earlier
// stays in place.
int TCgats::SetLayout(int rowLength, int columns, int strips, bool ownLayout, double patchHeight, double patchWidth,
                      double gapY, double gapX, int borderPatches, int device, int inkSet, int mirrorX,
                      const char *measurementCondition)
{
    if (error_ != 0)
        return error_;
    // The row length is stored under two keywords; GetRowLength asks for 31 first and falls back
    // to 32.
    if (rowLength != 0) {
        SetLayoutTag(31, 1, std::to_string(rowLength).c_str());
        SetLayoutTag(32, 1, std::to_string(rowLength).c_str());
    }
    if (columns > 1)
        SetLayoutTag(33, 1, std::to_string(columns).c_str());
    if (strips > 1)
        SetLayoutTag(30, 1, std::to_string(strips).c_str());
    // IsOwnLayout compares with exactly this spelling, including case.
    if (ownLayout)
        SetLayoutTag(43, 0, "Vorn");
    // Height and width are written as a pair or not at all.
    if (patchHeight > 0 && patchWidth > 0) {
        SetLayoutTag(36, 2, Fixed(patchHeight).c_str());
        SetLayoutTag(37, 2, Fixed(patchWidth).c_str());
    }
    // A gap of 0 is a real setting and is written as "0.00000"; a negative gap means not given.
    if (gapY >= 0)
        SetLayoutTag(39, 2, Fixed(gapY).c_str());
    if (gapX >= 0)
        SetLayoutTag(38, 2, Fixed(gapX).c_str());
    if (borderPatches > 0)
        SetLayoutTag(34, 1, std::to_string(borderPatches).c_str());
    if (device >= 0)
        SetLayoutTag(35, 1, std::to_string(device).c_str());
    if (inkSet >= 0)
        SetLayoutTag(41, 1, std::to_string(inkSet).c_str());
    if (mirrorX > 0)
        SetLayoutTag(40, 1, std::to_string(mirrorX).c_str());
    if (measurementCondition && *measurementCondition)
        SetLayoutTag(42, 0, measurementCondition);
    return 0;
}

int TCgats::IntTag(int number, int absent) const
{
    const char *v = TagValue(number);
    if (!v)
        return absent;
    // Read as 64 bits and then clamped, so "3000000000" gives 2147483647. A text without a leading
    // number gives 0; the absent value stands for a missing tag alone.
    long long n = std::strtoll(v, nullptr, 10);
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int(n);
}

double TCgats::RealTag(int number, double absent) const
{
    const char *v = TagValue(number);
    return v ? std::atof(v) : absent;
}

int TCgats::GetRowLength() const
{
    // Presence decides, not the value: a tag 31 is used even when its text reads as 0. With
    // neither tag the row length is 1.
    if (TagValue(31))
        return IntTag(31, 1);
    return IntTag(32, 1);
}

bool TCgats::IsOwnLayout() const
{
    const char *v = TagValue(43);
    return v && std::strcmp(v, "Vorn") == 0;
}

const char *TCgats::GetMeasurementCondition() const
{
    const char *v = TagValue(42);
    return v ? v : "";
}

// Carries over the layout keywords that the other chart has; those it lacks keep their value here.
// The first failure ends the copy, with the earlier keywords already taken over.
int TCgats::CopyLayout(const TCgats &other)
{
    for (int number : kLayoutKeywords) {
        const TCgatsTag *t = other.FindTagOfKind(number);
        if (!t)
            continue;
        int r = FindTagIndex(number) >= 0 ? ReplaceTagValue(number, t->value.c_str(), t->comment.c_str())
                                          : InsertTag(number, t->keyword.c_str(), t->valueKind, t->value.c_str(),
                                                      t->comment.c_str(), -1, false);
        if (r != 0)
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Columns added to a built chart

int TCgatsTable::SetStringColumn(const char *name, const char *const *texts)
{
    if (state_ != 0)
        return state_;
    if (!header_ || !name || !texts)
        return 1;
    int sets = header_->GetNrOfSets();
    // A column can be set once all declared rows are in; until then the new list would be longer
    // than the others.
    if (samples_ < sets)
        return 1;
    int p = header_->GetFieldIndex(name);
    // Field index and list index are the same number, so an existing column is overwritten in
    // place and the header stays unchanged.
    if (p >= 0) {
        for (int s = 0; s < sets; ++s)
            lists_[size_t(p)]->SetText(s, texts[s]);
        return 0;
    }
    // The field is added to a copy, so a failure up to the swap leaves the table as it was.
    auto h = std::make_unique<TCgatsTableHeader>(*header_, 0, nullptr, 0, nullptr);
    if (h->AddField(TCgatsHeaderField(kCgatsText, name, kCgatsFieldDeclared, 0, 0)) != 0)
        return 1;
    if (!h->IsAnalysed() && h->Analyse() != 0)
        return 1;
    // Header and column go in together: lists_[i] holds the values of field i, so the new field at
    // the end needs its list at the end.
    header_ = std::move(h);
    auto c = std::make_unique<TCgatsValueListString>(sets);
    for (int s = 0; s < sets; ++s)
        c->SetText(s, texts[s]);
    lists_.push_back(std::move(c));
    return 0;
}

int TCgatsTable::SetLab(const double *const *lab)
{
    if (state_ != 0)
        return state_;
    if (!header_ || !lab)
        return 1;
    int sets = header_->GetNrOfSets();
    if (samples_ < sets)
        return 1;
    // Lab columns that exist are overwritten wherever they stand; otherwise three new ones follow
    // the last column.
    if (!header_->LabPositions().empty()) {
        for (int i = 0; i < 3; ++i) {
            auto *c = static_cast<TCgatsValueListDouble *>(lists_[size_t(header_->LabPositions()[size_t(i)])].get());
            if (c->GetKind() != kCgatsColumnDouble)
                return 1;
            for (int s = 0; s < sets; ++s)
                c->Set(s, lab[s][i]);
        }
        return 0;
    }
    auto h = std::make_unique<TCgatsTableHeader>(*header_, 0, nullptr, 0, nullptr);
    for (int i = 0; i < 3; ++i)
        if (h->AddField(
                TCgatsHeaderField(kCgatsReal, CgatsStandardFieldName(23 + i), kCgatsFieldStandard, 0, 23 + i)) != 0)
            return 1;
    // The extended copy is analysed before it replaces the header, so a failure here leaves the
    // old columns and header in use.
    if (h->Analyse() != 0)
        return 1;
    header_ = std::move(h);
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_unique<TCgatsValueListDouble>(sets);
        for (int s = 0; s < sets; ++s)
            c->Set(s, lab[s][i]);
        lists_.push_back(std::move(c));
    }
    return 0;
}

int TCgats::SetLab(int table, const double *const *lab)
{
    if (error_ != 0)
        return error_;
    TCgatsTable *t = GetTable(table);
    if (!t)
        return 1;
    if (int r = t->SetLab(lab))
        return r;
    // Brings the written field count in line with the header: a name and four channels make 5
    // fields, and 8 once Lab is added. When Lab was overwritten the number stays the same.
    return ReplaceTagValue(kCgatsNumberOfFields, std::to_string(t->Header()->GetNrOfFields()).c_str(), nullptr);
}

int TCgats::SetInkBooks(int table, const char *const *texts)
{
    if (error_ != 0)
        return error_;
    TCgatsTable *t = GetTable(table);
    if (!t || t->GetState() != 0 || !t->Header())
        return 1;
    // Has to be asked before SetStringColumn, which adds the field and would make the answer true
    // in every case.
    bool existed = t->Header()->HasField("InkBook");
    if (!existed) {
        // The column name needs its own keyword declaration, because RecognizeField refuses a name
        // that it finds neither declared nor among its known patterns.
        if (int r = InsertTag(kCgatsKeyword, "KEYWORD", 0, "InkBook", "", -1, false))
            return r;
        keywords_.emplace_back("InkBook");
    }
    int r = t->SetStringColumn("InkBook", texts);
    // An overwritten column leaves the field count as it is.
    if (r != 0 || existed)
        return r;
    int at = FindTagIndex(kCgatsNumberOfFields);
    // The new count comes from the tag's text, so "5" becomes "6" for the one added column.
    long long old = at >= 0 ? std::strtoll(tags_[size_t(at)].value.c_str(), nullptr, 10) : 0;
    InsertTag(kCgatsNumberOfFields, "NUMBER_OF_FIELDS", 1, std::to_string(old + 1).c_str(), "", at, at >= 0);
    return 0;
}
