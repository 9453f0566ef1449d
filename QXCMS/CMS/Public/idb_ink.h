// Inks: TInk is the shared handle the colour management passes around; behind it is an ink
// representation (TInkRep): a colour-defined ink (TColInk) or a measured ink (TRealInk) with
// spectra on white, grey and black backgrounds. Representations count their users, and every
// use of a representation is a use of its ink group, so an ink keeps its group alive.
//
// Also the ink-stream helpers: braces, skipping to a terminator, and the binary integer, real
// and text forms used inside ink streams.
#pragma once

#include "cdb_color.h"
#include "tobj.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class TDb;
class TDbGroup;
class TRecipe;
class TIlluminant;
class TObserver;
struct TInkMeasuredData;

// ---------------------------------------------------------------- ink-stream helpers
bool cdbi_peek_open_brace(std::istream &in);
bool cdbi_peek_close_brace(std::istream &in);
std::istream &cdbi_read_open_brace(std::istream &in);
std::istream &cdbi_read_close_brace(std::istream &in);
std::ostream &cdbi_write_open_brace(std::ostream &out);
std::ostream &cdbi_write_close_brace(std::ostream &out);
std::istream &cdbi_stream_fail(std::istream &in);
// Reads up to and including the terminator, keeping at most size - 1 characters of what came
// before it in buffer (when given, always terminated); the fail state when the stream ends
// first. The number of characters before the terminator goes to *length.
std::istream &cdbi_read_until(std::istream &in, char *buffer, int32_t size, const char *terminator, int32_t *length);
std::istream &cdbi_read_until(std::istream &in, const char *terminator);
// Appends every byte read to list until the marker has been read, then takes the marker's
// bytes off the end of the list. The fail state when the stream ends first, when more than
// max_length bytes come before the marker, or for an empty marker.
std::istream &cdbi_read_raw_until(std::istream &in, std::string &list, const char *marker,
                                  size_t max_length = size_t(64) << 20);
void cdbi_write_int(int32_t value, std::ostream &out);
bool cdbi_read_int(int32_t *value, std::istream &in);
void cdbi_write_real(double value, std::ostream &out);
// The text printf's "%.17g" gives for a real, into out (at least 32 bytes, not terminated);
// its length. Reals from 1e-6 to 2^52 in magnitude, the values of inks, are formatted by exact
// integer arithmetic, the others by std::to_chars; both give printf's text. The texts of
// recent values are kept (per thread) and copied when a value comes again.
size_t cdbi_format_real17(double value, char *out);
bool cdbi_read_real(double *value, std::istream &in);
void cdbi_write_string(const std::string &text, std::ostream &out);
void cdbi_write_cstring(const char *text, std::ostream &out);
// A text of at most max_length bytes; false (and the fail state) otherwise.
bool cdbi_read_string(std::string *text, std::istream &in, int32_t max_length = 4096);

// ---------------------------------------------------------------- colours of inks

// The colour values an ink holds: a process name ("lab", "xyz", "spec" for a reflectance
// spectrum of 36 samples from 380 to 730 nm, or a device process) and its coordinates.
// Stands in for the shared colour handle of the colour records until inks hold those.
struct TInkColor {
    std::string process;
    std::vector<double> values;
    bool empty() const { return values.empty(); }
    bool operator==(const TInkColor &o) const { return process == o.process && values == o.values; }
};
inline constexpr int32_t kInkColorMaxValues = 36;
// XYZ (Y of white 100) of a colour under an illuminant and observer: spectra are integrated,
// "xyz" is taken as it is and "lab" is converted on the illuminant's white. -1 for a device
// colour or a colour that cannot be read.
int32_t ink_color_to_xyz(const TInkColor &color, const TIlluminant *illuminant, const TObserver *observer, double *xyz);

// A new colour handle (on the library, not bound to a colour group) holding the colour's
// process and values; null for an empty colour, or for a process the library does not know
// (device processes before their models are loaded). Free it with cdb_color_free.
CDB_COLOR ink_color_to_handle(TLibrary *library, const TInkColor &color);
// The defining process and coordinates of a colour handle; -1 without handle or process.
int32_t ink_color_from_handle(CDB_COLOR color, TInkColor *out);

// Primary definitions of measured inks.
enum {
    kInkBlackAndWhite = 1,
    kInkRaster = 2,
    kInkRecipe = 3,
    kInkBasic = 4,
    kInkBasicRaster = 5,
    kInkColor = 6,
    kInkLw = 7,
    kInkSmartColour = 8
};
const char *ink_primary_definition_name(int32_t code);

// ---------------------------------------------------------------- representations

class TInkRep : public TCMSObj {
public:
    explicit TInkRep(TLibrary *library) : TCMSObj(library) {}
    TInkRep(const TInkRep &other);
    ~TInkRep() override;

    virtual TInkRep *DeepCopy() const = 0;
    virtual bool IsRealInk() const = 0;
    // The representation's stream text (AppendText) written to a stream.
    void WriteStream(std::ostream &out) const;
    // Appends the representation's stream text; with a group name, that name stands in the
    // text for the representation's own group name. False when one of its texts (names,
    // processes) holds a line break (the text is appended all the same).
    virtual bool AppendText(std::string &out, const char *group) const;
    // Reads the representation's stream text; sets the read-failure flag when it cannot.
    virtual void ReadStream(std::istream &in);
    virtual void Print(std::ostream &out) const;
    virtual double GetOpacity() const { return opacity_; }
    virtual int32_t GetColourOnWhite(TInkColor *out) const;
    // Copies the general contents of another representation (names, colours, opacity).
    virtual void AssignFrom(const TInkRep &other);

    // Uses: each is also a use of the group.
    void AddUse();
    // One use less; deletes the representation (and an orphaned group nobody uses) at the end.
    void DropUse();
    int32_t GetUseCount() const { return uses_; }
    // Moves every use from the old group to the new one.
    void SetGroup(TDbGroup *group);
    TDbGroup *GetGroup() const { return group_; }
    // The group is going away while others still hold this representation.
    void DetachGroup() { group_ = nullptr; }

    const char *GetName() const { return name_.c_str(); }
    void SetName(const char *name) { name_ = name ? name : ""; }
    const char *GetAbbreviation() const { return abbreviation_.c_str(); }
    void SetAbbreviation(const char *a) { abbreviation_ = a ? a : ""; }
    const char *GetGroupName() const { return group_name_.c_str(); }
    void SetGroupName(const char *g) { group_name_ = g ? g : ""; }
    const char *GetPitName() const { return pit_name_.c_str(); }
    void SetPitName(const char *p) { pit_name_ = p ? p : ""; }
    void SetOpacity(double o) { opacity_ = o; }
    bool ReadFailed() const { return read_failed_; }
    bool SameOpacity(const TInkRep &other) const;
    void SetColourOnWhite(const TInkColor &c) { on_white_ = c; }
    bool IsModified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    bool HasExtraMeasurements() const { return extra_measurements_; }
    void SetExtraMeasurements(bool on) { extra_measurements_ = on; }
    TLibrary *Owner() const { return library_; }

protected:
    // Shared fields of both kinds in the stream; a kind reads its own fields first.
    bool AppendCommon(std::string &out, const char *group) const;
    virtual bool ReadField(const std::string &word, std::istream &in);

    // Ink handles sharing the representation; the last DropUse deletes it.
    int32_t uses_ = 0;
    // Use-counted: the representation holds uses_ uses of it.
    TDbGroup *group_ = nullptr;
    std::string name_, abbreviation_, group_name_, pit_name_;
    double opacity_ = 0;
    TInkColor on_white_;
    bool read_failed_ = false;
    bool modified_ = false;
    bool extra_measurements_ = false;
};

// A colour-defined ink. Its ink type is "COLOR" unless it was given another one (a colour
// ink of an encoded cloud library is a "SMARTCOLOUR", for example); a type other than
// "COLOR" is written into its stream as "type <code>".
class TColInk : public TInkRep {
public:
    explicit TColInk(TLibrary *library) : TInkRep(library) {}
    TColInk(TLibrary *library, const TInkColor &color);
    TColInk(TLibrary *library, const char *name, const char *group);
    TInkRep *DeepCopy() const override { return new TColInk(*this); }
    bool IsRealInk() const override { return false; }
    bool AppendText(std::string &out, const char *group) const override;
    void AssignFrom(const TInkRep &other) override;
    int32_t GetInkType() const { return ink_type_; }
    // One of the eight ink-type codes; -1 for another value.
    int32_t SetInkType(int32_t code);

protected:
    bool ReadField(const std::string &word, std::istream &in) override;

private:
    int32_t ink_type_ = kInkColor;
};

// One measured background of a measured ink: the bare substrate and the ink printed on it at
// increasing concentrations (percent).
struct TInkSeries {
    TInkColor substrate;
    std::vector<double> concentrations;
    std::vector<TInkColor> colors;
    bool empty() const { return colors.empty(); }
};

class TRealInk : public TInkRep {
public:
    explicit TRealInk(TLibrary *library) : TInkRep(library) {}
    TRealInk(TLibrary *library, const char *name, const char *group, int32_t primary_definition);
    // From three series (white, grey, black); the ink's colour is the highest concentration on white.
    TRealInk(TLibrary *library, const char *name, const TInkSeries &white, const TInkSeries &grey,
             const TInkSeries &black);
    // The same with a series on white only, taken over.
    TRealInk(TLibrary *library, const char *name, TInkSeries &&white);
    TInkRep *DeepCopy() const override { return new TRealInk(*this); }
    bool IsRealInk() const override { return true; }
    bool AppendText(std::string &out, const char *group) const override;
    void ReadStream(std::istream &in) override;
    void Print(std::ostream &out) const override;
    double GetOpacity() const override;
    void AssignFrom(const TInkRep &other) override;

    int32_t GetPrimaryDefinition() const { return primary_definition_; }
    int32_t SetPrimaryDefinition(int32_t code);
    const TInkSeries &Series(int32_t background) const
    {
        return series_[background < 0 || background > 2 ? 0 : background];
    }
    // The ink's recipe as its recipe stream (idb_rec_write), empty when it has none. The
    // recipe's inks are looked up only when the recipe is asked for, so reading a group never
    // reaches into other groups.
    const std::string &RecipeStream() const { return recipe_; }
    // Replaces the full tone (the colour at the highest concentration; a series without
    // steps gets one at 100) or the substrate of a background; the full tone on white is also
    // the ink's colour. -1 for a background outside 0 to 2 or an empty colour.
    int32_t SetFullTone(int32_t background, const TInkColor &color);
    // Replaces the measured steps on white (the substrate kept); -1 for a step outside
    // 0 < tint <= 100, a colour that is no spectrum, or no steps.
    int32_t SetWhiteSteps(const std::vector<double> &tints, const std::vector<TInkColor> &colors);
    int32_t SetSubstrate(int32_t background, const TInkColor &color);
    // The ink's colour and opacity again from its series.
    void Update();
    void SetRecipeStream(std::string stream) { recipe_ = std::move(stream); }

private:
    int32_t primary_definition_ = kInkBasic;
    TInkSeries series_[3]; // white, grey, black
    std::string recipe_;
};

// ---------------------------------------------------------------- the ink handle

// Inks refer to their library by a borrowed pointer: the library outlives every ink made on it.
class TInk : public TCMSObj {
public:
    explicit TInk(TLibrary *library);
    TInk(TLibrary *library, const TInkColor &color);
    TInk(TLibrary *library, const double *values, int32_t count, const char *process, double opacity);
    TInk(TLibrary *library, const char *name, const char *group, int32_t primary_definition);
    TInk(TLibrary *library, const char *name, const TInkSeries &white, const TInkSeries &grey, const TInkSeries &black);
    // An unnamed measured ink ("BLACKANDWHITE") from its colour and its substrate's colour on
    // white, grey and black: on each background the bare substrate and the ink at 100. Without
    // representation when a colour cannot be read.
    TInk(TLibrary *library, CDB_COLOR on_white, CDB_COLOR white_substrate, CDB_COLOR on_grey, CDB_COLOR grey_substrate,
         CDB_COLOR on_black, CDB_COLOR black_substrate);
    // A measured ink with a series on white only, taken over.
    TInk(TLibrary *library, const char *name, TInkSeries &&white);
    // A measured ink (primary definition "RECIPE") mixed by a recipe: on each background the
    // substrate and the mixture predicted by the recipe at full tone; it keeps the recipe.
    // Without representation when the recipe cannot be predicted.
    TInk(TLibrary *library, const TRecipe *recipe);
    // A measured ink in a group from raw measurements in one colour process (count values a
    // colour), on white and optionally on grey and black, checked as
    // TIdb::NewMeasuredInkFromData checks them. Without representation when they are not usable.
    TInk(TLibrary *library, const char *name, const char *group, const char *process, int32_t count,
         const TInkMeasuredData &white, const TInkMeasuredData &grey, const TInkMeasuredData &black);
    // A measured ink from spectra ("spec" colours) on white, grey and black; a background with
    // no steps is left out. Without representation when the spectra are not usable.
    TInk(TLibrary *library, const char *name, const TInkMeasuredData &white_spectra,
         const TInkMeasuredData &grey_spectra, const TInkMeasuredData &black_spectra);
    // The tint (0 < tint <= 100) of a measured ink as a measured ink of its own, on the other
    // ink's library, named "<ink> <tint>%" in its group, with the printing technique given (the
    // other ink's when none): its full tone is the ink at the tint, its steps the measured steps
    // below it. Without representation for a colour-defined ink or a tint out of range.
    TInk(const TInk &other, double tint, const char *pit);
    TInk(const TInk &other);
    explicit TInk(TInkRep *rep);
    TInk &operator=(const TInk &other);
    ~TInk() override;
    virtual bool SameOpacity(const TInk &other) const;

    TInk *DeepCopy() const;
    void Assign(const TInk &other);

    const char *GetName() const;
    const char *GetAbbreviation() const;
    const char *GetGroupName() const;
    int32_t SetName(const char *name);
    void SetAbbreviation(const char *text);
    int32_t SetGroupName(const char *text);
    int32_t SetGroup(TDbGroup *group);
    void GetPitName(char *out, int32_t size) const;
    // The ink type kept by the representation: a measured ink's primary definition, a
    // colour-defined ink's own type (default "COLOR").
    int32_t GetPrimaryDefinition(int32_t *code) const;
    void SetPrimaryDefinition(int32_t code);
    // The same as a value: the type, -1 without representation; setting gives 0, or -1
    // without representation or for a code the kind cannot take (a measured ink is never
    // "COLOR").
    int32_t GetInkType() const;
    int32_t SetInkType(int32_t code);
    bool IsModified() const;
    int32_t SetModified(bool on);
    bool IsRealInk() const;
    bool IsColourInk() const;
    // Whether the ink's colour on white is given as CIELAB (TInk_IsLabColour).
    bool IsLabColour() const;
    // The values of the ink's colour on white and the name of their process (at most 15
    // characters and a zero); 0, or -1 for an ink without colour (TInk_GetColor).
    int32_t GetColor(double *values, char *process) const;
    // XYZ (Y of white 100) of the ink under the illuminant and observer (null: the library's
    // default illuminant, its observer); (100, 0, 0) when the ink has no colour. The mode is
    // not used (the C form TInk_GetCIEValue takes the library's observer). 0, -1 without output.
    int32_t GetCIEValue(const TIlluminant *illuminant, const TObserver *observer, int32_t mode, double *xyz) const;
    // CIELAB of the ink under the illuminant (null: D50) and observer (null: the library's),
    // against that illuminant's white; 0 or -1. The mode is not used.
    int32_t GetColorValue(const TIlluminant *illuminant, const TObserver *observer, int32_t mode, double *lab) const;
    bool IsBasicRaster() const;
    bool HasSpectrum() const;
    int32_t GetColourOnWhite(TInkColor *out) const;
    void SetColourOnWhite(const TInkColor &color);
    // New colour handles (free them with cdb_color_free) on the ink's colour on white, grey
    // or black (the full tone of a measured ink's series; a colour-defined ink has a colour on
    // white only) and on the substrates of a measured ink; null when there is none or its
    // process is unknown to the library.
    CDB_COLOR GetColourOnWhite() const;
    CDB_COLOR GetColourOnGrey() const;
    CDB_COLOR GetColourOnBlack() const;
    CDB_COLOR GetWhiteSubstrateColour() const;
    CDB_COLOR GetGreySubstrateColour() const;
    CDB_COLOR GetBlackSubstrateColour() const;
    // Stores the colour of a handle (its defining process and coordinates) as the colour on
    // white; -1 without representation or colour.
    int32_t SetColourOnWhite(CDB_COLOR color);
    // The full tones on grey and black and the three substrates of a measured ink from
    // handles; -1 without measured representation or colour.
    int32_t SetColourOnGrey(CDB_COLOR color) { return SetMeasuredColour(1, false, color); }
    int32_t SetColourOnBlack(CDB_COLOR color) { return SetMeasuredColour(2, false, color); }
    int32_t SetWhiteSubstrateColour(CDB_COLOR color) { return SetMeasuredColour(0, true, color); }
    int32_t SetGreySubstrateColour(CDB_COLOR color) { return SetMeasuredColour(1, true, color); }
    int32_t SetBlackSubstrateColour(CDB_COLOR color) { return SetMeasuredColour(2, true, color); }
    // XYZ of the colour on white into out[0..2] and, with bit 0 of flags, of the white
    // substrate into out[3..5]; -1 when a colour asked for cannot be read.
    int32_t GetXYZOnSubstrate(const TIlluminant *illuminant, const TObserver *observer, int32_t flags,
                              double *out) const;
    // The measured tint steps on white (percent, rising) of a measured ink; their count, 0
    // (and an empty list) for other inks.
    int32_t GetRasterSteps(std::vector<double> *out) const;
    // Raster data of a measured ink from colours of a classic colour database: count tint
    // values (percent; 0 names the substrate) and the names of their colours in the ink's
    // group, read as spectra. The ink's steps on white (and its substrate, when a
    // tint 0 is given) are replaced and its colour and opacity computed again. 0, or -1
    // without measured ink, for a bad count or tint, or a colour that cannot be read as a
    // spectrum (the ink is then left as it was).
    int32_t SetRasterData(CDB_DATA *cdb, int32_t count, const double *tints, const char *const *names);
    bool HasExtraMeasurements() const;
    int32_t SetExtraMeasurements(bool on);
    // Recomputes the ink's colour (a measured ink's full tone on white) and its derived data
    // (opacity) from what it holds.
    void Update();
    void PrepareData() { Update(); }
    // A query that always answers none.
    TObj *GetNoObject() const { return nullptr; }
    // The ink's printing technique by its name (else its group's) from the database's
    // technique database; -1 when there is none.
    int32_t GetPit(TObj **out) const;
    // The colour on white in another process (CDB_MAX_COORD values) under a rendering intent
    // of the interface (cdb_color_get_coord_intent), device processes through their own
    // models. -1 when it cannot convert.
    int32_t GetValue(const char *process, int32_t intent, double *values) const;
    // The colour on white in the library's RGB process ("rgb"), values 0..255.
    int32_t GetRGBValue(int32_t intent, double *rgb) const;
    // The defining process of the colour on white and its normalised coordinates
    // (cdb_color_get_normalized); process: CDB_NAME_SIZE bytes.
    int32_t GetNormalizedValues(double *values, char *process) const;
    // Names of the stored processes of kind "print" that use this ink, asked from the
    // library's process factory (of the stored colour strategies that use it, asked from its
    // colour-strategy factory); without a list, whether there is one. False without name or
    // group name, or without the factory.
    bool ListProcesses(std::vector<std::string> *names) const;
    bool ListStrategies(std::vector<std::string> *names) const;
    double GetOpacity() const;
    int32_t GetXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const;
    int32_t GetWhiteSubstrateXYZ(const TIlluminant *illuminant, const TObserver *observer, double *xyz) const;
    int32_t GetNrOfRasterValues(int32_t *count) const;
    // Raster (tint) colours of a measured ink on white (background 0), grey (1) or black (2):
    // the full tone first, the bare background last. A negative step, a step at or past the
    // number of steps minus 2, or an ink of fewer than 3 steps gives the whole array; another
    // step gives that step's colour alone. -1 for a colour-defined or empty ink.
    int32_t GetRasterColors(std::vector<TInkColor> *out, int32_t step, int32_t background = 0) const;
    int32_t GetRasterColorsOnGrey(std::vector<TInkColor> *out, int32_t step) const
    {
        return GetRasterColors(out, step, 1);
    }
    int32_t GetRasterColorsOnBlack(std::vector<TInkColor> *out, int32_t step) const
    {
        return GetRasterColors(out, step, 2);
    }
    // The raster values in the value convention (1 - tint), full tone first, 1 (the bare
    // background) last. -1 for a colour-defined or empty ink.
    int32_t GetRasterTints(std::vector<double> *out) const;
    // The raster values (GetRasterTints) of a measured ink with measured tints; -1 for an ink
    // without representation or without measured tints.
    int32_t GetRasterValues(std::vector<double> *out) const
    {
        int32_t count = 0;
        return GetNrOfRasterValues(&count) == 0 && count > 0 ? GetRasterTints(out) : -1;
    }
    // A copy of a measured ink's recipe (the caller deletes it); null when it has none.
    TRecipe *GetRecipe() const;
    // Gives a measured ink a copy of the recipe (null removes it); -1 for another ink.
    int32_t SetRecipe(const TRecipe *recipe);
    // Kubelka-Munk data of a measured ink with spectra: the ink's K/S increment over the
    // substrate at a concentration (percent), and the substrate's K/S, 36 values each, on the
    // white, grey and black backgrounds. -1 without such data.
    int32_t GetKSWhiteAtConc(double concentration, double *out) const { return KSAtConc(0, concentration, out); }
    int32_t GetKSGreyAtConc(double concentration, double *out) const { return KSAtConc(1, concentration, out); }
    int32_t GetKSBlackAtConc(double concentration, double *out) const { return KSAtConc(2, concentration, out); }
    int32_t GetKSWhiteSubstrateKS(double *out) const { return SubstrateKS(0, out); }
    int32_t GetKSGreySubstrateKS(double *out) const { return SubstrateKS(1, out); }
    int32_t GetKSBlackSubstrateKS(double *out) const { return SubstrateKS(2, out); }
    // The colours an ink derives into the classic colour database of its group (the ink's
    // group name): "<name>_cut", the full tone on white, and "<name>_ras", the raster tint
    // nearest 50 % on white, replacing colours of those names. 0, or -1 when the ink has no
    // such colour or the group cannot take it (reported by the colour database).
    int32_t WriteCutColours(CDB_DATA *cdb) const;
    int32_t WriteRasterColours(CDB_DATA *cdb) const;
    // Removes "<name>_cut", "<name>_ras" and "<name>_100_w" (or only the last) from the group
    // where present. 0.
    int32_t RemoveDerivedColours(CDB_DATA *cdb) const;
    int32_t RemoveFullToneColour(CDB_DATA *cdb) const;
    TInkRep *GetInkRep() const { return rep_; }
    bool IsEmpty() const { return rep_ == nullptr; }
    bool IsNamed(const char *ink, const char *group) const;
    TDb *GetDb() const;
    int32_t GetEmptyFlag() const { return empty_; }

    void Write(std::ostream &out) const;
    // Appends the text Write writes; with a group name, that name stands in it for the ink's
    // group name (an ink written into another group's file). False when one of its texts
    // (names, processes) holds a line break (the text is appended all the same).
    bool AppendText(std::string &out, const char *group = nullptr) const;
    std::istream &Read(std::istream &in);
    void Print(std::ostream &out) const;
    static int32_t FieldIndex(const char *text);
    int32_t IsReleased() const { return released_; }

private:
    void Take(TInkRep *rep);
    void Drop();
    int32_t KSAtConc(int32_t background, double concentration, double *out) const;
    int32_t SubstrateKS(int32_t background, double *out) const;
    int32_t WriteDerivedColour(CDB_DATA *cdb, const char *suffix, const TInkColor &color) const;
    int32_t SetMeasuredColour(int32_t background, bool substrate, CDB_COLOR color);
    // The library of the ink, else of its representation.
    TLibrary *InkLibrary() const { return library_ ? library_ : rep_ ? rep_->Owner() : nullptr; }

    TInkRep *rep_ = nullptr;
    int32_t empty_ = 0;
    int32_t released_ = 0;
};

std::ostream &operator<<(std::ostream &out, const TInk &ink);
