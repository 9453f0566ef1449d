// CGATS.17 measurement charts in memory: the header lines ("tags") in file order, the verbatim
// text of foreign BEGIN_/END_ blocks, the declared keywords and one or more data sets, each with
// its data format and one column of values per field.
//
// A TCgats never throws. Failures are kept as an error code (0 none, 1..25 with a fixed message,
// -1 for an over-long header line) inside the object; most operations do nothing while a code is
// set. Texts handed out by getters point into the object and stay valid until it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOneMeasurement;
class TIlluminant;
class TObserver;
class TMeasGeom;

// Rows of the keyword table (the keyword number of a tag).
enum TCgatsKeyword {
    kCgatsOriginator = 0,
    kCgatsFileDescriptor = 1,
    kCgatsCreated = 2,
    kCgatsNumberOfFields = 3,
    kCgatsBeginDataFormat = 4,
    kCgatsEndDataFormat = 5,
    kCgatsTargetType = 16,
    kCgatsProcessColorId = 21,
    kCgatsSpotId = 22,
    kCgatsNumberOfSets = 23,
    kCgatsBeginData = 24,
    kCgatsEndData = 25,
    kCgatsKeyword = 29,
    kCgatsNumberOfStripsOld = 30,
    kCgatsGuiName = 44,
    kCgatsSpectro = 45,
    kCgatsKeywordCount = 46
};

// Field kinds of a data format.
enum {
    kCgatsFieldStandard = 0,
    kCgatsFieldDeclared = 1,
    kCgatsFieldSpectral = 2,
    kCgatsFieldProcess = 3,
    kCgatsFieldNColour = 4,
    kCgatsFieldSpot = 5
};
// Value types of a field (0 text, 1 integer, 2 real) and column kinds (0 integer, 1 real, 2 text).
enum { kCgatsText = 0, kCgatsInteger = 1, kCgatsReal = 2 };
enum { kCgatsColumnInt = 0, kCgatsColumnDouble = 1, kCgatsColumnString = 2 };
// Colour models found by the header analysis.
enum {
    kCgatsModelNone = -1,
    kCgatsModelCMYK = 0,
    kCgatsModelProcess = 1,
    kCgatsModelNColour = 2,
    kCgatsModelSpotsOnly = 3
};

// Keyword table and standard field table.
const char *CgatsKeywordName(int number);
int FindKeywordNumber(const char *name); // exact; -1 when not in the table
const char *CgatsStandardFieldName(int number);
int FindStandardField(const char *name); // letter case ignored; -1 when not in the table
// Message of a TCgats error code 0..25 (null for other codes).
const char *CgatsErrorMessage(int code);
// TCgats error code of a data-set state (1 for a state outside the table).
int TableStateToError(int state);

// One header line.
struct TCgatsTag {
    int32_t number = -1;   // keyword table row, -1 when not in the table
    int32_t valueKind = 0; // 0 text (quoted), 1 integer and 2 real (bare)
    std::string keyword;
    std::string value;
    std::string comment; // without the leading "#"

    // Appends the line (with its LF) to out; a tag with nothing to write writes nothing.
    void Write(std::string &out) const;
    bool operator==(const TCgatsTag &o) const = default;
};

// One field of a data format.
struct TCgatsHeaderField {
    int32_t valueType = kCgatsText;
    std::string name;
    int32_t kind = kCgatsFieldStandard;
    int32_t index = 0;          // wavelength (spectral) or channel from 0 (process, n-colour, spot)
    int32_t standardNumber = 0; // standard field row, or declared keyword position
    int32_t invalid = 1;        // made from an empty or absent name

    TCgatsHeaderField() = default;
    TCgatsHeaderField(int valueType, const char *name, int kind, int index, int standardNumber);
    bool SameAs(const TCgatsHeaderField &o) const;
};

// The data format of one data set and the results of its analysis.
class TCgatsTableHeader {
public:
    explicit TCgatsTableHeader(int fieldCount = 0);
    // A copy in a given field order: one slot per order entry (per source field without an
    // order); slot i gets replacement[i] when given, else the source field order[i].
    TCgatsTableHeader(const TCgatsTableHeader &source, int nrOfSets, const int *order, int orderLength,
                      const TCgatsHeaderField *const *replacement);
    virtual ~TCgatsTableHeader();

    void Resize(int n);
    void Clear();
    int SetNrOfSets(int n);
    int GetNrOfSets() const { return nrOfSets_; }
    int SetNextField(int valueType, const char *name, int kind, int index, int standardNumber);
    int SetNextField(const TCgatsHeaderField &field);
    int AddField(const TCgatsHeaderField &field);
    bool IsComplete() const;
    int GetFirstEmptySlot() const;
    bool HasField(const char *name) const { return GetFieldIndex(name) >= 0; }
    int GetFieldIndex(const char *name) const;
    int GetWavelengths(int *out) const;
    int Analyse();
    // Appends the field names separated by tabs and an LF; 12 (a data-set state) when a slot
    // is empty or there is none.
    int Write(std::string &out) const;

    int GetNrOfFields() const { return int(fields_.size()); }
    const TCgatsHeaderField *GetField(int i) const
    {
        return i >= 0 && i < int(fields_.size()) ? fields_[size_t(i)].get() : nullptr;
    }
    bool IsAnalysed() const { return analysed_; }
    int GetColourModel() const { return colourModel_; }
    int GetNrOfChannels() const { return nrOfChannels_; }
    int GetNrOfSpots() const { return nrOfSpots_; }
    int GetNrOfSpectral() const { return nrOfSpectral_; }
    int GetSampleIdPosition() const { return sampleIdPos_; }
    const std::vector<int> &ChannelPositions() const { return channelPos_; }
    const std::vector<int> &SpotPositions() const { return spotPos_; }
    const std::vector<int> &SpectralPositions() const { return spectralPos_; }
    const std::vector<int> &LabPositions() const { return labPos_; }
    const std::vector<int> &XYZPositions() const { return xyzPos_; }
    bool SameAs(const TCgatsTableHeader &o) const;

    // Orders field positions by ascending wavelength; of equal wavelengths the first stays
    // first (selection sort).
    void SortByWavelength(std::vector<int> &positions) const;

private:
    void DropAnalysis();

    int32_t nrOfSets_ = 0;
    std::vector<std::unique_ptr<TCgatsHeaderField>> fields_;
    bool analysed_ = false;
    int32_t colourModel_ = kCgatsModelNone;
    int32_t nrOfChannels_ = 0;
    int32_t nrOfSpots_ = 0;
    int32_t nrOfSpectral_ = 0;
    int32_t sampleIdPos_ = -1;
    std::vector<int> channelPos_, spotPos_, spectralPos_, labPos_, xyzPos_;
};

// A column of values of one field. Columns grow as samples are stored; reading a sample that was
// never stored answers 0, 0.0 or null.
class TCgatsValueList {
public:
    virtual ~TCgatsValueList() = default;
    virtual void SetText(int sample, const char *text) = 0;
    virtual int GetInt(int sample) const = 0;
    virtual double GetDouble(int sample) const = 0;
    virtual const char *GetString(int sample) const = 0;
    virtual int GetKind() const = 0;

    // A new empty column for a field's value type (null for another type); room is kept for
    // `reserve` samples.
    static std::unique_ptr<TCgatsValueList> Create(int valueType, int reserve);
    // A copy of the same class for the given samples (all `count` samples in order when
    // `indexes` is null).
    static std::unique_ptr<TCgatsValueList> CopyOf(const TCgatsValueList &source, const int *indexes, int count);
    bool Equals(const TCgatsValueList &o, int count) const;
};

class TCgatsValueListInt : public TCgatsValueList {
public:
    explicit TCgatsValueListInt(int reserve) { values_.reserve(size_t(reserve > 0 ? reserve : 0)); }
    void SetText(int sample, const char *text) override;
    void Set(int sample, int value);
    int GetInt(int sample) const override { return Has(sample) ? values_[size_t(sample)] : 0; }
    double GetDouble(int sample) const override { return GetInt(sample); }
    const char *GetString(int) const override { return nullptr; }
    int GetKind() const override { return kCgatsColumnInt; }

private:
    bool Has(int s) const { return s >= 0 && size_t(s) < values_.size(); }
    std::vector<int32_t> values_;
};

class TCgatsValueListDouble : public TCgatsValueList {
public:
    explicit TCgatsValueListDouble(int reserve) { values_.reserve(size_t(reserve > 0 ? reserve : 0)); }
    void SetText(int sample, const char *text) override;
    void Set(int sample, double value);
    int GetInt(int sample) const override;
    double GetDouble(int sample) const override { return Has(sample) ? values_[size_t(sample)] : 0.0; }
    const char *GetString(int) const override { return nullptr; }
    int GetKind() const override { return kCgatsColumnDouble; }

private:
    bool Has(int s) const { return s >= 0 && size_t(s) < values_.size(); }
    std::vector<double> values_;
};

class TCgatsValueListString : public TCgatsValueList {
public:
    explicit TCgatsValueListString(int reserve) { values_.reserve(size_t(reserve > 0 ? reserve : 0)); }
    void SetText(int sample, const char *text) override;
    void Set(int sample, const char *text, size_t length);
    int GetInt(int) const override { return 0; }
    double GetDouble(int) const override { return 0.0; }
    const char *GetString(int sample) const override;
    int GetKind() const override { return kCgatsColumnString; }

private:
    struct Cell {
        bool set = false;
        std::string text;
    };
    void Grow(int sample);
    std::vector<Cell> values_;
};

// Data-set states (0 valid).
enum {
    kCgatsStateNoHeader = 1,
    kCgatsStateNoFields = 2,
    kCgatsStateFieldCount = 3,
    kCgatsStateNoSets = 4,
    kCgatsStateSampleCount = 5,
    kCgatsStateValueType = 6,
    kCgatsStateAnalysis = 7,
    kCgatsStateNoSampleId = 8,
    kCgatsStateChannelType = 9,
    kCgatsStateMalformed = 10,
    kCgatsStateTooManyRows = 11,
    kCgatsStateIncomplete = 12,
    kCgatsStateInkMap = 13
};

// One data set.
class TCgatsTable {
public:
    TCgatsTable() = default;
    // Takes the header (state 1 when null) and checks it; with `createColumns` one empty column
    // per field is made.
    void Init(std::unique_ptr<TCgatsTableHeader> header, bool createColumns);
    // A copy, optionally for a subset of the samples and with an ink map (see TCgats::CopyFrom).
    TCgatsTable(const TCgatsTable &source, const int *subset, int subsetCount, const int *inkMap, int inks,
                const std::vector<TCgatsHeaderField> &channelFields, const std::string &fillText);

    // The steps of that copy. The field order of a copy whose channels are replaced by `inks`
    // new channel fields, channel i the source channel inkMap[i] (or a new column for -1):
    // the fields before the first channel position, the new channels, then the other fields;
    // 0, or the ink-map state when the source has no analysed colour model or an entry is not
    // one of its channels. `fields` gets one source field (or -1) and `replaced` one new field
    // (or null) per new field.
    static int MapInks(const TCgatsTable &source, const int *inkMap, int inks,
                       const std::vector<TCgatsHeaderField> &channelFields, std::vector<int> *fields,
                       std::vector<const TCgatsHeaderField *> *replaced);
    // The header of the copy in that order (declaring the subset count when above 0), checked
    // as Init does without making columns; the state.
    int MakeHeader(const TCgatsTable &source, int subsetCount, const std::vector<int> &fields,
                   const std::vector<const TCgatsHeaderField *> &replaced);
    // The columns of the copy: new columns hold the fill text in every sample, old ones the
    // subset's samples in subset order (or all); the stored count and the percent flag follow.
    void CopyValues(const TCgatsTable &source, const int *subset, int subsetCount, const std::vector<int> &fields,
                    const std::string &fillText);

    int AddSample(const char *const *texts);
    int SetState(int code);
    int GetState() const { return state_; }
    const TCgatsTableHeader *Header() const { return header_.get(); }
    TCgatsTableHeader *Header() { return header_.get(); }
    const TCgatsValueList *Column(int i) const
    {
        return i >= 0 && size_t(i) < lists_.size() ? lists_[size_t(i)].get() : nullptr;
    }
    TCgatsValueList *Column(int i) { return i >= 0 && size_t(i) < lists_.size() ? lists_[size_t(i)].get() : nullptr; }
    int GetNrOfColumns() const { return int(lists_.size()); }
    int GetNrOfStored() const { return samples_; }
    bool IsPercent() const { return percent_; }
    void SetPercent(bool on) { percent_ = on; }
    // Reading and writing rows as text.
    int ReadData(const char *text, size_t length, size_t &pos);
    int WriteFormat(std::string &out) const;
    int WriteData(std::string &out) const;
    bool SameAs(const TCgatsTable &o) const;
    // Builders: rows from arrays, and columns added to a filled data set.
    int Fill(const char *const *sampleNames, const double *const *channels, const double *const *lab,
             const double *const *xyz, const double *const *spectra, double maximum, double minimum, int samples,
             int channelCount);
    int SetLab(const double *const *lab);
    int SetStringColumn(const char *name, const char *const *texts);
    // Room for `n` samples per column (a hint; the columns grow anyway).
    void Reserve(int n);
    // Marks the next sample as stored after its cells were set directly.
    void CountSample() { ++samples_; }

private:
    void NoteSpectral(int sample);

    std::unique_ptr<TCgatsTableHeader> header_;
    std::vector<std::unique_ptr<TCgatsValueList>> lists_;
    int32_t samples_ = 0;
    int32_t state_ = 0;
    bool percent_ = false;
};

// Where the text given to the TCgats constructor comes from.
enum class TCgatsSource { File, Text };

class TCgats {
public:
    TCgats() = default;
    // From a file (UTF-8 name) or from a NUL-terminated text in memory.
    explicit TCgats(const char *nameOrText, TCgatsSource source = TCgatsSource::File);
    // From bytes in memory (reading stops at a NUL byte).
    TCgats(const char *text, size_t length);
    // Copies; an absent source gives error 25.
    explicit TCgats(const TCgats *source);
    TCgats(const TCgats &source);
    TCgats &operator=(const TCgats &source);
    // A copy with a subset of the first data set's samples.
    TCgats(const TCgats *source, const int *subset, int count);
    // A copy with an ink map (old channel or -1 per new ink) applied to every data set.
    TCgats(const TCgats *source, const int *inkMap, int inks, double fill);
    ~TCgats();

    // Error state.
    int GetError() const { return error_; }
    const char *GetErrorMessage() const { return message_.c_str(); }
    bool SetError(int code);
    void Reset();

    // Reading and writing text.
    int Load(const char *fileName);
    int Parse(const char *text);
    int Parse(const char *text, size_t length);
    int WriteFile(const char *fileName);
    int WriteText(char **text);
    int Write(std::string &out);
    int WriteTag(int position, std::string &out) const;
    int WriteTableFormat(int table, std::string &out) const;
    int WriteTableData(int table, std::string &out) const;
    int SetPendingNrOfSets(int n);
    int NewPendingHeader(int n);

    // Tags.
    int AppendTag(int number, const char *keyword, int valueKind, const char *value, const char *comment);
    int InsertTag(int number, const char *keyword, int valueKind, const char *value, const char *comment, int position,
                  bool replace);
    int ReplaceTagValue(int number, const char *value, const char *comment);
    int SetTag(const TCgatsTag &tag);
    int DeclareKeyword(const char *text);
    const TCgatsTag *FindTagOfKind(int number) const;
    int FindTagIndex(int number) const;
    const TCgatsTag *FindTagByKeyword(const char *name) const;
    bool HasProcessColorIds() const { return FindTagIndex(kCgatsProcessColorId) >= 0; }
    bool HasSpotIds() const { return FindTagIndex(kCgatsSpotId) >= 0; }
    int GetProcessColorNames(int table, const char **names) const;
    int GetSpotNames(int table, const char **names) const;
    int GetNrOfTags() const { return int(tags_.size()); }
    const TCgatsTag *GetTag(int i) const { return i >= 0 && size_t(i) < tags_.size() ? &tags_[size_t(i)] : nullptr; }
    int GetNrOfBlocks() const { return int(blocks_.size()); }
    const char *GetBlock(int i) const
    {
        return i >= 0 && size_t(i) < blocks_.size() ? blocks_[size_t(i)].c_str() : nullptr;
    }
    int GetNrOfKeywords() const { return int(keywords_.size()); }
    const char *GetKeyword(int i) const
    {
        return i >= 0 && size_t(i) < keywords_.size() ? keywords_[size_t(i)].c_str() : nullptr;
    }

    const char *GetOriginator() const { return TagValue(kCgatsOriginator); }
    const char *GetFileDescriptor() const { return TagValue(kCgatsFileDescriptor); }
    const char *GetCreated() const { return TagValue(kCgatsCreated); }
    const char *GetGuiName() const { return TagValue(kCgatsGuiName); }
    const char *GetSpectro() const { return TagValue(kCgatsSpectro); }
    const char *GetTargetType() const { return TagValue(kCgatsTargetType); }
    int SetOriginator(const char *v) { return SetTagText(kCgatsOriginator, v); }
    int SetFileDescriptor(const char *v) { return SetTagText(kCgatsFileDescriptor, v); }
    int SetCreated(const char *v) { return SetTagText(kCgatsCreated, v); }
    int SetGuiName(const char *v) { return SetTagText(kCgatsGuiName, v); }
    int SetSpectro(const char *v) { return SetTagText(kCgatsSpectro, v); }
    int SetTargetType(const char *v) { return SetTagText(kCgatsTargetType, v); }

    // Data sets.
    int GetNrOfTables() const { return int(tables_.size()); }
    const TCgatsTable *GetTable(int i) const
    {
        return i >= 0 && size_t(i) < tables_.size() ? tables_[size_t(i)].get() : nullptr;
    }
    TCgatsTable *GetTable(int i) { return i >= 0 && size_t(i) < tables_.size() ? tables_[size_t(i)].get() : nullptr; }
    // Appends a data set (the chart builders); its state, when set, becomes the error.
    int AddTable(std::unique_ptr<TCgatsTable> table);

    int GetNrOfSamples(int table) const;
    int GetNrOfFields(int table) const;
    int GetWavelengths(int table, int *out) const;
    bool HasCMYK(int table) const { return Model(table) == kCgatsModelCMYK; }
    bool HasProcessColors(int table) const { return Model(table) == kCgatsModelProcess; }
    bool HasNColors(int table) const { return Model(table) == kCgatsModelNColour; }
    bool HasSpotsOnly(int table) const { return Model(table) == kCgatsModelSpotsOnly; }
    bool HasDeviceValues(int table) const;
    bool HasSpots(int table) const;
    bool HasSpectra(int table) const;
    bool HasLab(int table) const;
    bool HasXYZ(int table) const;
    bool HasSampleID(int table) const;
    bool HasField(int table, const char *name) const { return GetFieldIndex(table, name) >= 0; }
    bool HasInkBooks(int table) const { return HasField(table, "InkBook"); }
    int GetNrOfChannels(int table) const;
    int GetNrOfSpots(int table) const;
    int GetNrOfWavelengths(int table) const;
    int GetFieldIndex(int table, const char *name) const;

    // Sample accessors: 0, or -1 when the sample or what is asked for is not there. Text
    // buffers receive at most `size` bytes including the terminator.
    int GetSampleID(int table, int sample, char *text, size_t size) const;
    int GetDeviceValues(int table, int sample, double *values) const;
    int GetSpotValues(int table, int sample, double *values) const;
    int GetSpectrum(int table, int sample, double *values) const;
    int GetLab(int table, int sample, double *lab) const;
    int GetXYZ(int table, int sample, double *xyz) const;
    int GetCellText(int table, int sample, int field, char *text, size_t size) const;
    int GetInkBook(int table, int sample, char *text, size_t size) const;
    int GetSolids(int table, double **out, bool spectral, bool channels) const;
    int GetChannelSolids(int table, double **out, bool spectral) const { return GetSolids(table, out, spectral, true); }
    int GetChannelSolidSpectra(int table, double **out) const { return GetSolids(table, out, true, true); }
    int GetChannelSolidLab(int table, double **out) const { return GetSolids(table, out, false, true); }
    int GetSpotSolids(int table, double **out, bool spectral) const { return GetSolids(table, out, spectral, false); }

    // A sample as a new measurement (spectrum, else Lab, else XYZ, with its device values as
    // fractions 1 - v/100), or null; the caller deletes it.
    TOneMeasurement *GetMeasurement(int table, int sample, const TIlluminant *illuminant, const TObserver *observer,
                                    const TMeasGeom *geometry) const;
    // Stores a measurement into a sample; 0 or -1.
    int SetMeasurement(int table, int sample, const TOneMeasurement *measurement, const TIlluminant *illuminant,
                       const TObserver *observer);

    bool operator==(const TCgats &o) const;
    bool operator!=(const TCgats &o) const { return !(*this == o); }
    bool SameMeasurements(const TCgats &o) const;

    // Chart builders (on a fresh object; the error code tells the result).
    void BuildChart(double maximum, double minimum, int samples, const char *const *sampleNames, int channelCount,
                    const double *const *channels, const double *const *lab, const double *const *xyz,
                    const double *const *spectra, int wavelengthCount, const double *wavelengths, int rowLength,
                    int columns, int strips);
    void BuildNumberedChart(double maximum, double minimum, int samples, int channelCount,
                            const double *const *channels, const double *const *lab, const double *const *xyz,
                            const double *const *spectra, int wavelengthCount, const double *wavelengths, int rowLength,
                            int columns, int strips);
    void BuildInkChart(double maximum, double minimum, int samples, int inkCount, const char *const *inkNames,
                       const double *const *channels, const double *const *lab, const double *const *xyz,
                       const double *const *spectra, int wavelengthCount, const double *wavelengths, bool process);
    void BuildNamedInkChart(double maximum, double minimum, int samples, const char *const *sampleNames, int inkCount,
                            const char *const *inkNames, const double *const *channels, const double *const *lab,
                            const double *const *xyz, const double *const *spectra, int wavelengthCount,
                            const double *wavelengths, bool process);
    int BuildTable(double maximum, double minimum, int samples, const char *const *sampleNames, int channelCount,
                   bool spot, const double *const *channels, const double *const *lab, const double *const *xyz,
                   const double *const *spectra, int wavelengthCount, const double *wavelengths, bool process);

    // A numbered chart of device values (and Lab values when given) under the name the
    // refinement uses: maximum and minimum of the scale (100 and 0 for percent); the error code.
    int InitFromDeviceValues(double maximum, double minimum, int samples, int channelCount,
                             const double *const *channels, const double *const *lab = nullptr)
    {
        BuildNumberedChart(maximum, minimum, samples, channelCount, channels, lab, nullptr, nullptr, 0, nullptr, 0, 0,
                           0);
        return error_;
    }

    // Chart-layout keywords.
    // Only the keyword "INKSET" (an ink-set id of 0 or more); every other layout keyword is left
    // unset.
    int SetLayoutKeywords(int inkSet) { return SetLayout(0, 0, 0, false, 0, 0, -1, -1, 0, -1, inkSet, 0, nullptr); }
    int SetLayout(int rowLength, int columns, int strips, bool ownLayout, double patchHeight, double patchWidth,
                  double gapY, double gapX, int borderPatches, int device, int inkSet, int mirrorX,
                  const char *measurementCondition);
    int GetRowLength() const;
    int GetNrOfColumns() const { return IntTag(33, 1); }
    int GetNrOfStrips() const { return IntTag(30, 1); }
    bool IsOwnLayout() const;
    double GetPatchHeight() const { return RealTag(36, 0); }
    double GetPatchWidth() const { return RealTag(37, 0); }
    double GetGapSizeX() const { return RealTag(38, -1); }
    double GetGapSizeY() const { return RealTag(39, -1); }
    int GetInkSet() const { return IntTag(41, -1); }
    int GetMirrorX() const { return IntTag(40, -1); }
    const char *GetMeasurementCondition() const;
    int CopyLayout(const TCgats &other);
    int SetLab(int table, const double *const *lab);
    int SetInkBooks(int table, const char *const *texts);

    // The copy rules: tags, blocks, counts, keywords and data sets, with an optional subset of
    // the first data set and an optional ink map for every data set.
    void CopyFrom(const TCgats *source, const int *subset, int subsetCount, const int *inkMap, int inks, double fill);

private:
    int IntTag(int number, int absent) const;
    double RealTag(int number, double absent) const;
    int SetLayoutTag(int number, int kind, const char *value);
    const char *TagValue(int number) const;
    int SetTagText(int number, const char *value);
    const TCgatsTable *Usable(int table) const;  // with the object's error checked
    const TCgatsTable *Present(int table) const; // without it
    int Model(int table) const;
    int ReadBlock(const char *text, size_t length, size_t &pos, const std::string &beginKeyword);
    int ReadDataFormat(const char *text, size_t length, size_t &pos);
    int ReadData(const char *text, size_t length, size_t &pos);
    int RecognizeField(const std::string &name, TCgatsHeaderField &field);

    std::vector<TCgatsTag> tags_;
    std::vector<std::string> blocks_;
    int32_t pendingSets_ = 0;
    std::unique_ptr<TCgatsTableHeader> pendingHeader_;
    int32_t nrOfProcessColorIds_ = 0;
    int32_t nrOfSpotIds_ = 0;
    std::vector<std::string> keywords_;
    std::vector<std::unique_ptr<TCgatsTable>> tables_;
    int32_t error_ = 0;
    std::string message_;
};

// The channel fields of a chart with n channels: "SPOT_%d" (spot flag), "PC%d_%d" (process
// flag), CMYK names for 3 and 4 channels, "%dCLR_%d" from 5; none otherwise.
std::vector<TCgatsHeaderField> MakeChannelFields(int n, bool spot, bool process);

// The tag-line tokenizer: reads from pos up to the next line that holds a keyword or a comment.
// Answers 0 with the tag's parts, 1 when the text ended first, -1 for an over-long keyword,
// value or comment.
int ReadTagLine(const char *text, size_t length, size_t &pos, int &number, std::string &keyword, std::string &value,
                std::string &comment, bool &unquoted);
// The whole content of a file (UTF-8 name); false when it cannot be opened or read.
bool ReadWholeFile(const char *fileName, std::string &content);
// Appends a real value in the writer's form: as a stream of default settings writes a double
// (six significant digits, exponent below 1e-4 and from 1e6, no trailing zeros), "%g".
void AppendCgatsReal(std::string &out, double v);
