// Colour strategies: a named, stored recipe that converts separated ink planes of a source
// printing condition into the inks of an output device (proof, extended gamut, digital press).
// A strategy keeps its settings in memory and in a resource file "<name>.ctr" of the folder
// "coltrfrm"; reading, writing, validation and the required kernel version live here, the
// per-ink advanced options in AdvOptItem.
#pragma once

#include "inkid.h"
#include "tobj.h"
#include "tstabilizepar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TInk;
class TProc;
class TProcLinkGCRPar;
class TProcLink;
class TProcLinkMulBlender;
class TCorrectionPit;
class TInkModification;
class TTimeStamp;
class TBackground;
class TWFC;
struct ColTransfConversion;

struct InkMapping {
    InkId src, dst;
};

// Source book, destination book, prefix from/to, suffix from/to.
struct InkBookMapping {
    std::string srcBook, dstBook, prefixFrom, prefixTo, suffixFrom, suffixTo;
};

// A dot-gain simulation or tuning curve of one ink: the curve's name (empty for none) and the
// correction printing technique made from its file when the curve was set (none without a
// curve; a file that could not be read gives a technique without curve, status 1). The
// conversion builds its tables from that technique.
struct DgcEntry {
    InkId ink;
    std::string curve;
    std::shared_ptr<TCorrectionPit> pit;
};

// Primary clean colours (ink indices) and secondary ones (pairs of ink indices).
class CleanColorsSettings {
public:
    std::vector<int32_t> primary;
    std::vector<std::pair<int32_t, int32_t>> secondary;
    bool Empty() const { return primary.empty() && secondary.empty(); }
    // Topic "Clean Colors settings" of a strategy file.
    void Read(const char *text);
};

// One ink of a strategy, named by book and ink; the ink object is looked up once, on demand.
class ColTransfInkInfo : public TCMSObj {
public:
    ColTransfInkInfo(TLibrary *library, const char *book, const char *ink_name);
    ~ColTransfInkInfo() override;
    virtual bool Equals(const ColTransfInkInfo &other) const { return ink.Same(other.ink); }
    // Takes the other's names and drops the resolved ink.
    virtual ColTransfInkInfo &Assign(const ColTransfInkInfo &other);
    void SetInk(const char *book, const char *ink_name);
    const char *GetInkName(bool use_ink);
    const char *GetBookName(bool use_ink);
    TInk *GetInk();
    void ReleaseInk();

    InkId ink;

private:
    std::unique_ptr<TInk> resolvedInk;
    uint8_t resolved = 0;
};

class ExtraOutputInkInfo : public ColTransfInkInfo {
public:
    ExtraOutputInkInfo(TLibrary *library, const char *book, const char *ink_name, int32_t index)
        : ColTransfInkInfo(library, book, ink_name), customValuesIndex(index)
    {
    }
    int32_t customValuesIndex = -1;
};

// Per-ink advanced conversion setting: the ink, its method among those of its strategy kind
// (preceded by the conversion tables of a special ink book) and the per-channel values or the
// measured Lab values some methods carry.
class AdvOptItem : public TCMSObj {
public:
    AdvOptItem(TLibrary *library, const char *ink_name, const char *book, int32_t method, const char *method_name,
               bool special_book, const char *conversion_table, int32_t table_count,
               const std::vector<std::string> *table_names, bool by_global_number, const double *values,
               int32_t value_count, int32_t kind, const char *ink_switch_mask, const double *measured_lab,
               const std::vector<std::string> *table_data = nullptr);
    ~AdvOptItem() override = default;
    AdvOptItem(const AdvOptItem &) = delete;
    AdvOptItem &operator=(const AdvOptItem &) = delete;

    static int32_t GetGlobalMethodCount() { return 14; }
    static const char *const *GetGlobalMethodNames();
    // The kind's method list (1, 2 or 3; others: proof).
    static const std::vector<const char *> &KindMethods(int32_t kind);

    int32_t Change(const char *ink_name, const char *book, int32_t position, const char *method_name, bool special_book,
                   int32_t table_count, const std::vector<std::string> *table_names, const double *values,
                   int32_t value_count, const char *ink_switch_mask, const double *measured_lab,
                   const std::vector<std::string> *table_data = nullptr);

    const char *GetInkName() const { return ink.ink.c_str(); }
    const char *GetBookName() const { return ink.book.c_str(); }
    const InkId &GetInkId() const { return ink; }
    const char *GetConversionTable() const { return conversionTable.c_str(); }
    const std::vector<const char *> &GetMethodNames() const { return methodNames; }
    int32_t GetMethodCount() const { return methodCount; }
    // The strategy's data entries parallel to the conversion-table names (null when not given).
    const std::vector<std::string> *GetTableData() const { return tableData; }
    int32_t GetMethodPosition() const { return methodPosition; }
    const char *GetMethodName() const;
    // The global number of the current method (2 for a conversion table), -1 when none.
    int32_t GetGlobalMethod() const;
    const char *GetErrorText() const { return errorText.c_str(); }
    int32_t GetValueCount() const { return valueCount; }
    bool HasValues() const { return !values.empty(); }
    // Values of the item into out[0..valueCount); 0, or -1 (zeros) when they cannot be given.
    int32_t GetValues(double *out) const;
    int32_t GetMeasuredLab(double out[3]) const;
    bool HasMeasuredLab() const { return hasMeasuredLab; }
    int32_t AddValueColumn() { return SetValueCount(valueCount + 1); }
    int32_t SetValueCount(int32_t count);
    int32_t RemoveValueColumn(int32_t column);

    bool UsesConversionTable() const;
    bool IsOutputProfile() const;
    bool IsCustomValues() const;
    bool IsBestMatchOrStabilized() const;
    bool IsStabilizedColorBuild() const;
    bool IsRefinedDestinationProfileValues() const;
    bool IsSmallestDeltaE() const;
    bool IsKeepInOutput() const;
    bool HasOwnValues() const;
    bool IsRecalculated(int32_t mode) const;

    // A fixed-column report line into out (size bytes): the ink's full name, the book's display
    // name and the method name in 30 columns each, then each value and the measured L*, a*, b*
    // as "%5.1f" in 10 columns. 0, or -1 without a buffer, without a method or when the buffer
    // cannot hold the line.
    int32_t Describe(char *out, int32_t size) const;

private:
    // Values of a conversion-table item: the ink's values in the table's process.
    int32_t TableValues(double *out) const;
    void BuildMethodList();
    void ChoosePosition(int32_t position);
    bool Is(const char *name) const;

    InkId ink;
    std::string errorText;
    std::vector<const char *> methodNames;
    int32_t methodCount = 0;
    int32_t methodPosition = 0;
    int32_t firstKindMethod = 0;
    uint8_t isSpecialBook = 0;
    int32_t kind = 1;
    std::string conversionTable;
    const std::vector<std::string> *tableNames = nullptr;
    const std::vector<std::string> *tableData = nullptr;
    // The table names as the method list was made: the strategy's list may be rebuilt.
    std::vector<std::string> tableNamesShown;
    int32_t tableCount = 0;
    std::vector<double> values;
    double measuredLab[3] = {};
    bool hasMeasuredLab = false;
    int32_t valueCount = 0;
    std::string inkSwitchMask;
};

class ColTransf;
class TColTransfInkSimulator;
class TIlluminant;

// One simulated ink of the ink simulator: the input ink, the ink the strategy shows for it and
// its CIELAB value once computed.
class TColTransfInkSimulation {
public:
    TColTransfInkSimulation(TColTransfInkSimulator *owner, const TInk *ink);
    ~TColTransfInkSimulation();
    TColTransfInkSimulation(const TColTransfInkSimulation &) = delete;
    TColTransfInkSimulation &operator=(const TColTransfInkSimulation &) = delete;
    // The CIELAB value (zeros and -1 when the ink cannot be simulated).
    int32_t GetLab(double lab[3]);

    std::string inkName, bookName;
    std::unique_ptr<TInk> inputInk;
    TInk *simulatedInk = nullptr; // owned when it differs from inputInk
    TColTransfInkSimulator *simulator = nullptr;
    int32_t failed = 0;
    uint8_t computed = 0;
    double lab[3] = {0, 0, 0};
};

// The colour a strategy shows for an input ink: its CIELAB value after the strategy's ink
// mapping and ink modification, under the strategy's illuminant. Results are kept per ink until
// a setting that changes them resets the simulator or forgets the ink.
class TColTransfInkSimulator : public TCMSObj {
public:
    TColTransfInkSimulator(TLibrary *library, ColTransf *strategy);
    ~TColTransfInkSimulator() override;
    TColTransfInkSimulator(const TColTransfInkSimulator &) = delete;
    TColTransfInkSimulator &operator=(const TColTransfInkSimulator &) = delete;
    // 0 with the CIELAB value, or -1 (zeros written where the ink was looked at).
    int32_t Simulate(const TInk *ink, double lab[3]);
    void Reset();
    void ForgetInk(const char *book, const char *ink);
    // Whether a result of that ink is kept, and how many inks are kept.
    bool Holds(const char *book, const char *ink) const
    {
        return simulations.count(InkId(ink ? ink : "", book ? book : "")) != 0;
    }
    size_t HeldCount() const { return simulations.size(); }
    // CIELAB of an ink under the simulator's illuminant and the library's observer, relative
    // to the ink's own white substrate when asked (paper) and it has one; 0 or -1.
    int32_t InkLab(const TInk *ink, bool paper, double lab[3]) const;

    ColTransf *strategy = nullptr;
    int32_t failed = 0;
    TProc *process = nullptr;
    std::unique_ptr<TInk> substrateInk;
    const TIlluminant *illuminant = nullptr;

private:
    struct KeyHash {
        size_t operator()(const InkId &id) const { return id.hash; }
    };
    struct KeyEqual {
        bool operator()(const InkId &a, const InkId &b) const { return a.Same(b); }
    };
    std::unordered_map<InkId, std::shared_ptr<TColTransfInkSimulation>, KeyHash, KeyEqual> simulations;
};

// What an archive refers to and whether the receiving installation has it.
struct ColTransfImportInfo {
    struct Item {
        std::string name;
        int32_t found = 0;
    };
    struct Link {
        std::string link, product;
        int32_t found = 0;
    };
    // status 1: the ink exists in a writable book; 0: missing, its book missing or writable;
    // 2: missing from a write-protected book.
    struct Ink {
        std::string book, ink;
        int32_t status = 0;
    };
    bool versionTooNew = false;
    std::vector<Item> profiles, curves, inkBooks;
    std::vector<Ink> inks;
    std::vector<Link> deviceLinks;
    std::string devLinkRefinement;
    int32_t devLinkRefinementFound = 0;
    std::vector<Item> gcrPresets;
};
using ImportItem = ColTransfImportInfo::Item;
using ImportLink = ColTransfImportInfo::Link;
using ImportInk = ColTransfImportInfo::Ink;

// What a change of a strategy's processes does to its black generation: mode 0 leaves it
// alone, 1 derives the special-ink CMYK policy from the change of destination ink set, 2 takes
// specialInksPolicy when set is not 0.
struct ColTransfProcessChange {
    int32_t mode = 0;
    uint8_t set = 0;
    int32_t specialInksPolicy = 0;
};

// Newest kernel version whose strategies this library reads.
inline constexpr int32_t kColTransfKernelVersion = 14001;
// Bounds of what a strategy file may ask for; larger counts are refused as damaged.
inline constexpr int32_t kColTransfMaxListCount = 4096;
inline constexpr int32_t kColTransfMaxValues = 64;
inline constexpr size_t kColTransfMaxFileSize = size_t(16) << 20;

class ColTransf : public TCMSObj {
public:
    ColTransf(TLibrary *library, const char *name);
    ~ColTransf() override;
    ColTransf(const ColTransf &) = delete;
    ColTransf &operator=(const ColTransf &) = delete;

    // ---- virtual operations
    virtual int32_t GetKind() const { return 1; }
    virtual std::vector<std::string> GetRequiredLinkProducts();
    // The stored links that fit the strategy: for each kind it needs, in order, every stored link
    // of that kind from its source to its destination process under its illuminant, as {kind, name}.
    std::vector<std::pair<std::string, std::string>> GetAvailableCMYKLinks();
    virtual int32_t GetUseStabilizeColorBuilds() const { return useStabilizeColorBuilds; }
    virtual int32_t SetUseStabilizeColorBuilds(int32_t v)
    {
        useStabilizeColorBuilds = v;
        return 0;
    }
    virtual int32_t UsesCleanColors() const { return cleanColors && !cleanColors->Empty() ? 1 : 0; }
    virtual bool IsSpecialInkBook(const char *code, int32_t *index) const;

    // ---- definition
    void Reset();
    void InitFromLink(const char *product, const char *link, int32_t colour_match_mode);
    void InitFromProcesses(const char *product, const char *src, const char *dst, int32_t colour_match_mode,
                           int32_t black_mapping, int32_t intent, bool policy_flag);
    void ClearSettings();

    // ---- file
    int32_t LoadFromFile();
    int32_t LoadColTransf(const char *text);
    int32_t WriteColTransf(const char *path, const char *name, int32_t progress);
    int32_t Save(const char *name, int32_t progress);
    // Text of the strategy as written, newly allocated and zero-ended (caller frees with
    // delete[]); its length, or -1 with a null text.
    int32_t GetFileText(char **text);
    // 0 when a strategy text can be read by this library, else -1 with the reason ("empty
    // file", "damaged file", "it needs version N of the colour management").
    static int32_t CheckText(const std::string &text, std::string *why);
    // Reads a whole file within kColTransfMaxFileSize; empty on failure.
    static std::string ReadTextFile(const char *path, bool *ok);
    // Path of the strategy file of a name in a tree ("w" or "r"); empty on failure.
    static std::string FilePath(TLibrary *library, const char *name, const char *tree);
    static int32_t GetStoredKind(TLibrary *library, const char *name);
    static const char *GetArchiveDescriptionOfKind(int32_t kind);
    const char *GetArchiveDescription() const { return GetArchiveDescriptionOfKind(GetKind()); }

    // One ink at full strength in the output channels (destination inks, then extra output
    // inks), one 8-bit value each; 0, or -1 when the ink cannot be converted. Inks of the
    // destination and extra output inks go to their own channel; other inks need the spot-ink
    // link of a conversion.
    int32_t ConvertInk(const char *book, const char *ink, std::vector<uint8_t> *out);

    // ---- advanced items (values in percent per value channel: destination inks, then extra
    // output inks with a custom-values column)
    int32_t GetNumberOfAdvItems() const { return int32_t(advItems.size()); }
    int32_t AdvItemFind(const char *ink, const char *book) const;
    int32_t AdvItemGetMethod(int32_t index) const;
    int32_t AdvItemFindMethod(int32_t index, int32_t global) const;
    int32_t AdvItemValues(int32_t index, double *out);
    int32_t AdvItemGetValues(const char *book, const char *ink, double *out);
    int32_t AdvItemGetMeasuredLab(int32_t index, double out[3]) const;
    // values: device values (1.0 = no ink) stored as percentages.
    int32_t AdvItemAdd(int32_t position, const char *ink, const char *book, int32_t global, int32_t count,
                       const double *values, const double *lab);
    int32_t AdvItemChange(int32_t index, const char *ink, const char *book, int32_t position, int32_t count,
                          const double *values, const double *lab);
    int32_t AdvItemMove(int32_t from, int32_t to);
    int32_t AdvItemRemove(int32_t index);
    // Writes one line per item (book, ink, method and values, tab-separated, at most 2048
    // characters) to a text file that replaces the file only once complete; 0, or -1 when the
    // file cannot be written or an item slot is empty.
    int32_t AdvItemsWrite(const char *path);
    // Loads the named process refinement as the one the conversion applies to its outputs;
    // 0, or -1 (the previous one stays) when it does not load or no conversion is prepared.
    int32_t LoadProcessRefinement(const char *name);
    int32_t ValueChannelCount();
    // Recalculation of advanced items. A level says which methods are due (AdvOptItem::
    // IsRecalculated); added and removed value channels may make an item due at their own
    // levels. A due item of a special book with a selected table takes that table; otherwise
    // extended-gamut and digital-printing items take the strategy's values of their ink, proof
    // items the destination profile. 0, or -1 for an index outside the list.
    int32_t RecalculateAdvItem(int32_t index, int32_t level, const std::vector<int32_t> &added, int32_t added_level,
                               const std::vector<int32_t> &removed, int32_t removed_level);
    // Progress of a recalculation: (user data, items of the strategy, 1-based step).
    using AdvItemProgress = void (*)(int64_t user, int64_t total, int64_t step);
    int32_t AdvItemRecalculate(int32_t index, int32_t mode);
    // Every listed index is recalculated; -1 when one of them is outside the list.
    int32_t AdvItemsRecalculate(const std::vector<int32_t> &indices, int32_t mode, AdvItemProgress progress,
                                int64_t user);
    int32_t AdvItemsRecalculateAll(int32_t mode, AdvItemProgress progress, int64_t user);
    // The strategy's own values of the item's ink, in percent per value channel; the method
    // that found them, or null (no item, no ink, no values).
    const char *GetStrategyInkValues(int32_t index, double *values);
    // Default values of an ink (device values, 1.0 no ink): the destination's ink count, or -1.
    int32_t CalculateAdvItemValues(TInk *ink, double *values, int32_t *stabilized);
    int32_t CalculateOutputProfileValues(TInk *ink, double *values, const char *mask);
    // The strategy's values of an ink by best match in percent per value channel (stabilise as
    // CalculateInkValues); the method found, or null (no ink, no values).
    const char *InkValuesInPercent(const char *book, const char *ink_name, int32_t stabilise,
                                   std::vector<double> *percent);

    // ---- output inks
    // Removes the ink from the extra output inks; 0, also when it is not among them.
    int32_t RemoveExtraOutputInk(const char *book, const char *ink);
    int32_t GetNumberOfExtraOutputInks() const { return int32_t(extraOutputInks.size()); }
    int32_t GetNumberOfExtraOutputInksWithValues() const;
    int32_t GetExtraOutputInkValueColumns(int32_t *out) const;
    int32_t EnableExtraOutputInkValues(int32_t index);
    int32_t DisableExtraOutputInkValues(int32_t index);
    int32_t GetNumberOfOutputInks();
    int32_t GetNamesOfOutputInk(std::vector<std::string> *books, std::vector<std::string> *inks);
    int32_t GetExtraOutputInk(int32_t index, std::string *book, std::string *ink);
    void GetOverruleSubstrateColor(std::string *book, std::string *ink);
    // Both names set the substrate ink (-1 when the ink database does not know it); a missing
    // name clears it.
    int32_t SetOverruleSubstrateColor(const char *book, const char *ink);
    const std::vector<InkId> &GetSwitchedOffInks() const { return multiChannelInks; }
    // Destination inks switched off for multichannel output. A changed list recalculates every
    // advanced item: destination inks from the fourth on that were switched on count as added
    // channels at level mode, those switched off as removed channels at level switch_mode
    // (RecalculateAdvItem); the progress callback follows each item. The CMYK link is
    // released. The same list changes nothing. Always 0.
    int32_t SetSwitchedOffInks(const std::vector<InkId> &inks, int32_t mode = 0, int32_t switch_mode = 0,
                               AdvItemProgress progress = nullptr, int64_t user = 0);
    // Switches every destination ink on again (switch mode 2); nothing when none is off.
    int32_t SwitchOnAllInks(int32_t mode = 0, AdvItemProgress progress = nullptr, int64_t user = 0);

    // ---- dot-gain simulation and tuning curves (an empty curve name lists the ink without curve)
    int32_t AddInkBasedDGC(const char *book, const char *ink, const char *curve);
    int32_t GetNumberOfDGCs() const { return int32_t(dgcs.size()); }
    int32_t GetDGC(int32_t index, std::string *book, std::string *ink, std::string *curve) const;
    int32_t ClearDGCs()
    {
        dgcs.clear();
        return 0;
    }
    int32_t SetGeneralDGC(const char *curve)
    {
        generalDgc = curve ? std::string(curve).substr(0, 255) : "";
        return 0;
    }
    const char *GetGeneralDGC() const { return generalDgc.c_str(); }
    bool HasDotGainSimulation() const { return !generalDgc.empty() || !dgcs.empty(); }
    uint8_t GetUseOptimizedDGCs() const { return useOptimizedDgcs; }
    // Names of curves whose files cannot be read from the curve folder.
    std::vector<std::string> GetMissingDGCFiles() const;
    int32_t AddTuningCurve(const char *book, const char *ink, const char *curve);
    int32_t GetNumberOfTuningCurves() const { return int32_t(tuningCurves.size()); }
    int32_t GetTuningCurve(int32_t index, std::string *book, std::string *ink, std::string *curve) const;
    void ClearTuningCurves() { tuningCurves.clear(); }
    std::vector<std::string> GetMissingTuningCurveFiles() const;
    bool CurveFileReadable(const std::string &curve) const;

    // ---- conversion of 8-bit planes. Inks that pass straight into an output channel
    // (destination inks without a CMYK device link, extra output inks) are converted; inks
    // that need a link make the preparation fail with the reason in message.
    int32_t InitConvert(TInk *const *inks, const double *opacities, int32_t count, int32_t in_step, int32_t in_zero,
                        int32_t in_full, int32_t out_step, int32_t out_zero, int32_t out_full, int32_t interleaved,
                        int32_t samples, int32_t progress, const char *mask, const char *refinement, int64_t user,
                        void (*callback)(int64_t, float, float), int32_t load_only);
    int32_t Convert(const uint8_t *const *in, uint8_t *const *out, int32_t count);
    int32_t ConvertInterleaved(const uint8_t *in, uint8_t *out, int32_t count);
    int32_t EndConvert(bool hold_spot_link);
    // Whether the prepared conversion changes an input ink (anything but passing it straight
    // into an output channel); false without a prepared conversion.
    bool ConvertsInput(int32_t input) const;

    // ---- output channels of a prepared conversion: the destination inks, then the extra
    // output inks that receive ink, then the double strikes (a destination ink asked for more
    // than 100 percent gets a second channel of its own ink)
    // Finds the extra output inks among the inks (mapped first when asked) and those an ink's
    // advanced item gives a positive custom value; 0, or -1 when a mapping fails.
    int32_t CollectExtraOutputInks(TInk *const *inks, int32_t count, bool apply_mapping);
    // Gives every destination ink that an ink's advanced item asks more than 100 percent of a
    // double-strike channel; 0, or -1 with the reason in message.
    int32_t LoadDoubleStrikeInksInInput(TInk *const *inks, int32_t count, bool apply_mapping);
    // Destination-ink index to its double-strike channel, while a conversion is prepared.
    std::vector<std::pair<int32_t, int32_t>> GetDoubleStrikeChannels() const;
    // Output channel of an extra output ink in use, -1 when it receives no ink.
    int32_t UsedExtraOutputChannel(const char *book, const char *ink) const;
    void ReleaseOutputInkLists();
    std::vector<std::unique_ptr<TInk>> extraOutputInputInks, usedExtraOutputInks, doubleStrikeInks;
    std::vector<int32_t> doubleStrikeChannel;
    int32_t extraOutputInputCount = 0, usedExtraOutputInkCount = 0, doubleStrikeCount = 0, advItemCount = 0;
    // Paper of the source through the CMYK link, one byte per output channel, when absolute
    // rendering keeps the source's paper; empty otherwise.
    const std::vector<uint8_t> &GetBackgroundSeparation() const;
    // Rendering intent of the CMYK device link: the strategy's, or the one its stored link was
    // made with.
    int32_t CMYKLinkIntent();
    // The 8-bit input table (one entry per code of the input scale) that makes a link of that
    // grid reproduce the measured tints of an ink between its grid points; empty when the ink
    // has no measured tints.
    std::vector<uint8_t> BuildTintTable(TInk *ink, TProcLink *link);
    std::vector<uint8_t> BuildTintTableForGrid(TInk *ink, int32_t grid_points);
    // The 8-bit table the prepared conversion applies to an input ink (dot gain), or null.
    const std::vector<uint8_t> *GetInputInkTable(int32_t input) const;
    int32_t inputInkCount = 0, outputCount = 0, inputZero = 0, inputFull = 255, outputZero = 0, outputFull = 255;
    int32_t inputStep = 0, outputStep = 0;
    uint8_t inputInterleaved = 0;
    // Seconds spent in Convert since the conversion was prepared; reported when it ends.
    double conversionSeconds = 0;
    // Colour values of an ink for the destination: by the destination process's own
    // (gamut-mapping) inversion of the ink's CIELAB colour, or by the best match of its inks.
    // Values per destination ink followed by the extra columns, 1.0 no ink to 0.0 full ink;
    // the method's name, or null when the values cannot be had.
    const char *CalculateInkValuesByOutputProfile(TInk *ink, double *values, const char *mask);
    const char *CalculateInkValues(TInk *ink, double *values, const char *mask, int32_t stabilise);
    // CIELAB of an ink under the strategy's illuminant; 0 or -1.
    int32_t InkLab(const TInk *ink, double lab[3]) const;
    // The same relative to the ink's own white substrate when paper is set and the ink has one
    // (the ink as printed on its paper), else relative to the illuminant's white.
    int32_t InkLab(const TInk *ink, bool paper, double lab[3]) const;
    // The input inks after the ink mappings: mapped[i] owns a new ink or is null when input i
    // is not mapped. 0, or -1 with the reason in message.
    int32_t DoInkMap(int32_t count, TInk *const *inks, std::vector<std::unique_ptr<TInk>> *mapped);
    // Number of samples the work planes of the prepared conversion hold.
    int32_t GetAllocatedSamples() const;
    // Sample scales the CMYK device link was made for (in zero, in full, out zero, out full).
    int32_t linkScales[4] = {0, 255, 0, 255};
    bool linkScalesMatch() const
    {
        return linkScales[0] == inputZero && linkScales[1] == inputFull && linkScales[2] == outputZero &&
               linkScales[3] == outputFull;
    }

    // ---- ink conversion queries
    // Clears and resets the strategy, then reads the strategy file of that name.
    int32_t Open(const char *strategy_name);
    // Index of the ink among the source process inks, or -1.
    int32_t InkIsProcessInk(const char *book, const char *ink);
    // 1 when the ink needs converting, 0 when it passes straight through, -1 on failure.
    int32_t InkNeedsConversion(TInk *ink, const char *mask);
    // 0 none of the inks, 1 some, 2 all (always 2 for absolute colorimetric rendering).
    int32_t InksNeedConversion(TInk *const *inks, int32_t count, const char *mask);
    bool ConversionUsesCurves() const;
    // 1 when the absolute rendering intent converts everything, or when an input ink whose
    // flag is set (one flag per input ink of the prepared conversion) is changed by it; else 0.
    int32_t AnyInkNeedsConversion(const int32_t *flags) const;
    // The output channels for these input inks without a conversion: the extra output inks
    // that receive ink and the double strikes (inks mapped first). 0; 1 when the inks cannot
    // be placed; -1 without the destination process. EndConvert forgets them.
    int32_t PrepareOutputInks(TInk *const *inks, int32_t count);

    // ---- source and destination processes
    // New processes (empty source: "crom_offs"; empty destination: the source). The same
    // names change nothing. Otherwise the processes and the CMYK link are released, the items
    // of the new source's inks are removed, switched-off inks the new destination lacks are
    // dropped, and a destination of another ink set rebuilds the special-book tables and
    // recalculates every item (at least at mode 2 when the sets are unrelated), as does any
    // mode other than 0. Always 0.
    int32_t SetProcesses(const char *src, const char *dst, int32_t mode = 0, AdvItemProgress progress = nullptr,
                         int64_t user = 0, const ColTransfProcessChange *options = nullptr);
    // Removes the advanced items of the source process's inks.
    void RemoveSourceInkAdvItems();
    // Ink-set id of the switched-on destination inks, -1 when it cannot be had.
    int32_t GetOutputInkSetId();
    // Black mapping, process black generation and special-ink policy after the processes
    // changed from old_src/old_dst (ink-set ids old_id and new_id of the destinations).
    void AdjustBlackGeneration(const ColTransfProcessChange *options, int32_t old_id, int32_t new_id,
                               const std::string &old_src, const std::string &old_dst);
    // A new ink (the caller's) of the given ink with the opacity asked for when the strategy's
    // modification of the ink is opaque and the opacity is not, or the other way round; a
    // plain copy of the given ink otherwise; null without ink.
    TInk *MakeConversionInk(TInk *ink, double opacity);

    // True when the strategy's file changed on disk since it was read (never while the
    // strategy carries an error).
    bool NeedsReload() const;
    // Clears every setting and reads the strategy file again; a non-empty name is read in place
    // of the strategy's own, which is kept. 0 (a failure is left in message).
    int32_t Reload(const char *file_name);

    // ---- accessors of settings, items, mappings and process inks
    void GetBlackPointCompensation(uint8_t *v) const
    {
        if (v)
            *v = blackPointCompensation;
    }
    uint8_t GetDevLinkRefinementSpotColors() const { return devLinkRefinementSpotColors; }
    int32_t SetDevLinkRefinementSpotColors(uint8_t v)
    {
        devLinkRefinementSpotColors = v;
        return 0;
    }
    int32_t GetConvertOpaqueInks() const { return convertOpaqueInks; }
    int32_t SetConvertOpaqueInks(int32_t v)
    {
        convertOpaqueInks = v;
        return 0;
    }
    int32_t GetConvertUnregisteredInks() const { return convertUnregisteredInks; }
    int32_t SetConvertUnregisteredInks(int32_t v)
    {
        convertUnregisteredInks = v;
        return 0;
    }
    // Selects a conversion table of a special ink book by its code (compared with case); the
    // index equal to the book's table count selects "Destination Profile". Takes effect at the
    // next conversion preparation; an unknown code or an index outside 0..count does nothing.
    void SelectSpecialBookTable(int32_t index, const char *code);
    int32_t AdvItemGetInk(int32_t index, std::string *ink) const;
    int32_t AdvItemGetBook(int32_t index, std::string *book) const;
    // The item's method names and their number; null for an index outside the list.
    const char *const *AdvItemGetMethodNames(int32_t index, int32_t *count) const;
    int32_t AdvItemGetMethodPosition(int32_t index) const;
    const char *AdvItemGetConversionTable(int32_t index) const;
    int32_t AdvItemUsesConversionTable(int32_t index) const;
    int32_t GetNumberOfInksInDstProc();
    // Books and names of the source inks (names as the ink database stores them); 0 or -1.
    int32_t GetNamesOfSrcProcInks(std::vector<std::string> *books, std::vector<std::string> *inks);
    // Books and names of the destination inks; their number, or -1.
    int32_t GetNamesOfDstProcInks(std::vector<std::string> *books, std::vector<std::string> *inks);
    bool IsProcessInk(const char *book, const char *ink) { return InkIsProcessInk(book, ink) >= 0; }
    int32_t GetNumberOfInkMappings() const { return int32_t(inkMappings.size()); }
    int32_t GetInkMapping(int32_t index, std::string *src_book, std::string *src_ink, std::string *dst_book,
                          std::string *dst_ink) const;

    // ---- ink mappings and modifications
    int32_t AddInkMapping(const std::string &src_book, const std::string &src_ink, const std::string &dst_book,
                          const std::string &dst_ink);
    int32_t RemoveInkMapping(int32_t index);
    void ClearInkMappings()
    {
        inkMappings.clear();
        ResetInkSimulator();
    }
    int32_t GetNumberOfInkBookMappings() const { return int32_t(inkBookMappings.size()); }
    int32_t GetInkBookMapping(int32_t index, std::string *src, std::string *dst, std::string *prefix_from,
                              std::string *prefix_to, std::string *suffix_from, std::string *suffix_to) const;
    int32_t AddInkBookMapping(const std::string &src_book, const std::string &dst_book, const std::string &prefix_from,
                              const std::string &prefix_to, const std::string &suffix_from,
                              const std::string &suffix_to);
    int32_t RemoveInkBookMapping(int32_t index);
    void ClearInkBookMappings()
    {
        inkBookMappings.clear();
        ResetInkSimulator();
    }
    bool HasInkMapping() const { return !inkMappings.empty() || !inkBookMappings.empty(); }
    int32_t MapInk(const std::string &book, const std::string &ink, std::string *out_book, std::string *out_ink);
    int32_t GetNumberOfInkModifications() const { return int32_t(inkModifications.size()); }
    const TInkModification *GetInkModification(int32_t index) const
    {
        return index >= 0 && index < int32_t(inkModifications.size()) ? inkModifications[size_t(index)].get() : nullptr;
    }
    int32_t SetInkModification(const TInkModification *modification);
    int32_t RemoveInkModification(const char *book, const char *ink);
    // The modified ink (new, the caller's) when the ink has a modification, else the given ink.
    TInk *ApplyInkModification(TInk *ink);
    void ClearInkModifications();

    // ---- archives
    int32_t Export(const char *path, bool with_references, int64_t user, void (*callback)(int64_t, float));
    int32_t Import(const char *path, int64_t user, void (*callback)(int64_t, float));
    // The ink books and the stored device link of an archive already read and checked, put into
    // the ink database and the link factory.
    int32_t InstallArchiveEntries(const char *path, int32_t count, int64_t user, void (*callback)(int64_t, float));
    static std::shared_ptr<ColTransfImportInfo> AnalyseArchive(TLibrary *library, const char *path, int32_t type);
    // Every ink the strategy refers to, each once, ordered by hash then names; empty while the
    // strategy carries an error. The set is also kept in referencedInks until the next request.
    std::vector<InkId> GetReferencedInks(bool with_process_inks);
    std::vector<InkId> referencedInks;

    // ---- checks
    int32_t Validate();
    int32_t GetRequiredVersion();
    bool NeedsCMYKProcLink();

    // ---- processes
    int32_t LoadProcs();
    int32_t LoadSrcProc();
    int32_t LoadDstProc();
    // Makes the CMYK device link ready when the strategy needs one: the stored link of the
    // strategy, or one built from its processes and settings; calculated when asked. 0 when no
    // link is needed or it is ready, -1 with the reason in message.
    int32_t LoadCMYKProcLink(bool calculate, const char *ink_switch_mask, int64_t progress);
    // Removes the temporary link a policy-2 strategy left registered when its link was
    // replaced.
    void RemovePendingLink();
    // Removes the device link a policy-2 strategy cached under its name from the process-link
    // factory (the strategy's file is going away).
    void DiscardCachedLink();
    TProcLink *GetCMYKProcLink() const { return cmykLink; }
    // The overruling substrate colour as the background the source is printed on, with the
    // correction group made for it; both live until ReleaseSubstrate (the end of a conversion).
    int32_t LoadSubstrate();
    void ReleaseSubstrate();
    void ReleaseSourceOnly();
    TBackground *substrate = nullptr;
    TWFC *substrateCorrection = nullptr;
    void ReleaseProcs();
    int32_t GetNumberOfInksInSrcProc();
    // The source and destination process names and the rendering intent, black mapping, gamut
    // mapping and gamut mapping of special inks the strategy converts with: its own, or with a
    // stored CMYK device link (policy 0, or 2 with a link name) the link's processes and
    // settings. Every output is optional; 0.
    int32_t GetProfileInfo(std::string *src, std::string *dst, int32_t *intent = nullptr,
                           int32_t *black_mapping = nullptr, int32_t *gamut_mapping = nullptr,
                           int32_t *gamut_mapping_special = nullptr);

    // ---- settings
    const char *GetName() const { return name.c_str(); }
    void SetName(const char *n) { name = n ? n : ""; }
    const char *GetMessage(uint8_t *is_warning) const
    {
        if (is_warning)
            *is_warning = messageIsWarning;
        return message.c_str();
    }
    int32_t SetCMYKProcLink(int32_t policy, const char *product, const char *link);
    int32_t SetBlackMapping(int32_t v);
    int32_t SetMatchInksOrSolids(int32_t v);
    // 1 is not a policy of the CMYK link and is ignored; a new policy resets the tolerance.
    int32_t SetCMYKPolicy(int32_t v);
    int32_t SetGamutMapping(int32_t v);
    int32_t SetUseOptimizedDGCs(uint8_t v)
    {
        useOptimizedDgcs = v ? 1 : 0;
        return 0;
    }
    bool IsSolvane() const { return GetKind() == 2; }
    bool IsDigital() const { return GetKind() == 3; }
    const char *GetIlluminant() const { return illuminant.c_str(); }
    int32_t SetIlluminant(const char *name);
    int32_t SetRenderingIntent(int32_t intent);
    int32_t SetBlackPointCompensation(uint8_t v);
    void GetSpecialInksPolicy(int32_t *policy, double *tol) const
    {
        if (policy)
            *policy = cmykPolicySpecialInks;
        if (tol)
            *tol = toleranceSpecialInks;
    }
    int32_t SetSpecialInksPolicy(int32_t policy, double tol)
    {
        cmykPolicySpecialInks = policy;
        toleranceSpecialInks = tol;
        return 0;
    }
    int32_t SetGamutMappingSpecialInks(int32_t v)
    {
        gamutMappingSpecialInks = v;
        return 0;
    }
    int32_t SetOverprintModel(int32_t v)
    {
        overprintModel = v;
        return 0;
    }
    int32_t GetMaximumCoverage() const { return maximumCoverage; }
    int32_t SetMaximumCoverage(int32_t v);
    const char *GetDevLinkRefinementFile() const { return devLinkRefinementFile.c_str(); }
    int32_t SetDevLinkRefinementFile(const char *file);
    int32_t SetProcessGCR(const TProcLinkGCRPar *preset);
    int32_t SetProcessGCRPreset(const char *preset);
    uint8_t SetProcessUseB2A(uint8_t v);
    int32_t SetSpecialGCR(const TProcLinkGCRPar *preset);
    int32_t SetSpecialGCRPreset(const char *preset);
    uint8_t SetSpecialUseB2A(uint8_t v)
    {
        const uint8_t old = specialUseB2A;
        specialUseB2A = v;
        return old;
    }
    int32_t SetSpecialBlackGen(int32_t v)
    {
        const int32_t old = specialBlackGen;
        specialBlackGen = v;
        return old;
    }
    int32_t SetCleanColors(const CleanColorsSettings *settings);
    // Colour-build stabilisation parameters (those of the strategy's kind until set or read).
    const TStabilizePar *GetStabilizePar() const { return stabilizePar.get(); }
    // Replaces the parameters by a copy of par; -1 without par.
    int32_t SetStabilizePar(const TStabilizePar *par);
    void SetMessageText(const char *text, bool warning)
    {
        message = text ? std::string(text).substr(0, 1023) : "";
        messageIsWarning = warning ? 1 : 0;
    }
    // The choices of a special book (its tables, then "Destination Profile"), made first when
    // they are not yet; null for another book.
    const std::vector<std::string> *GetSpecialBookChoices(const char *code, int32_t *count);
    int32_t UsesSpecialBookProfile(const char *code) const;
    int32_t GetSpecialBookTableIndex(const char *code) const;
    const char *GetSpecialBookTableName(int32_t index) const
    {
        return index == 0 || index == 1 ? specialBookTableName[index].c_str() : "";
    }
    // Drops the CMYK device link made for this strategy so that the next preparation makes it
    // again (no link is kept between conversions yet).
    // Gives the CMYK device link back; a policy-2 link that was stored under the strategy's
    // name is remembered for removal, so that the next load builds a new one.
    void ReleaseCMYKProcLink();
    TProcLink *cmykLink = nullptr;
    // Set while the strategy's text is written for a caller: no link is made or stored then.
    bool writingTextOnly = false;
    // Adds an extra output ink and its "Keep in output" item; 0, or -1 when it is there already.
    // With load, an ink the ink database does not hold is reported; it is listed all the same.
    int32_t AddExtraOutputInk(const char *book, const char *ink_name, int32_t custom_values_index, bool load = false);
    // The switch mask of the destination inks, one character per ink: '-' for an ink switched
    // off for multichannel output, else '+'. Into *mask: the number of destination inks, 0 with
    // the empty text when no ink is switched off, -1 (empty text) when the destination process
    // cannot be loaded. The text form answers the text alone.
    int32_t GetInkSwitchMask(std::string *mask);
    std::string GetInkSwitchMask();
    int32_t GetSpecialBookCount() const { return 2; }
    static const char *SpecialBookCode(int32_t i);
    static const char *SpecialBookDisplayName(int32_t i);

    // ---- conversion tables of the special ink books, and the inks a strategy refers to
    // The strategy factory's conversion tables of special book i for an ink set: their count,
    // with the names and the parallel display names (both null when there are none).
    int32_t GetSpecialBookTables(int32_t book, int32_t ink_set, const std::vector<std::string> **names,
                                 const std::vector<std::string> **data);
    // Display names that go with specialBookTables.
    std::vector<std::string> specialBookTableData[2];
    // Walk over every ink the strategy refers to, one per step in this order: the inks of the
    // source and of the destination process (only when asked for, and only when both processes
    // load), the overruling substrate ink, the source inks of the ink mappings, their
    // destination inks, the inks of the ink modifications, of the dot-gain simulation curves,
    // of the advanced items and of the tuning curves. A strategy carrying an error gives none.
    // The walk reads the strategy's lists, which must not change while it runs; the processes
    // it loads stay with the strategy.
    class ReferencedInkIterator {
    public:
        ReferencedInkIterator(ColTransf *strategy, bool with_process_inks);
        // The next ink, or null at the end; valid until the next step.
        const InkId *Next();

    private:
        ColTransf *strategy_;
        bool processInks_ = false;
        int32_t step_ = 0;
        size_t index_ = 0;
        InkId current_;
    };

    // ---- settings (public members, as the C interface and the tests reach them)
    std::unique_ptr<TTimeStamp> fileTimeStamp;
    std::string name;
    std::string cmykLinkName, cmykProductName, srcProcName, dstProcName;
    std::string illuminant = "CIE Illuminant D50";
    std::string tempLinkName, tempLinkProduct;
    std::string message;
    uint8_t messageIsWarning = 0;
    int32_t convertInitialised = 0;
    int32_t specialBookTableIndex[2] = {0, 0};
    int32_t giveErrorOnProfileIgnored = 0;
    int32_t cmykLinkPolicy = 1;
    int32_t renderingIntent = 3;
    int32_t blackMapping = 0;
    std::vector<std::unique_ptr<AdvOptItem>> advItems;
    std::vector<InkMapping> inkMappings;
    std::vector<InkBookMapping> inkBookMappings;
    std::vector<std::unique_ptr<TInkModification>> inkModifications;
    std::vector<InkId> multiChannelInks;
    int32_t maximumCoverage = 0;
    std::string devLinkRefinementFile;
    uint8_t devLinkRefinementSpotColors = 0;
    std::vector<std::unique_ptr<ExtraOutputInkInfo>> extraOutputInks;
    std::unique_ptr<ColTransfInkInfo> overruleSubstrateInk;
    int32_t putOpaqueInksLast = 0;
    int32_t dstInkCount = 0;
    int32_t srcInkCount = 0;
    std::vector<std::string> specialBookTables[2];
    int32_t specialBookTableCount[2] = {0, 0};
    uint8_t dstProcTemporary = 0;
    TProc *srcProc = nullptr, *inkProc = nullptr, *dstProc = nullptr;
    std::vector<DgcEntry> dgcs, tuningCurves;
    std::string generalDgc;
    uint8_t useOptimizedDgcs = 1;
    int32_t useStabilizeColorBuilds = 0;
    int32_t convertOpaqueInks = 1;
    int32_t convertUnregisteredInks = 1;
    std::vector<std::string> specialBookChoices[2];
    std::string specialBookTableName[2];
    int32_t specialBookChoiceCount[2] = {0, 0};
    uint8_t blackPointCompensation = 0;
    int32_t colorMatchMode = 1;
    int32_t cmykPolicy = 2;
    double tolerance = 0;
    int32_t cmykPolicySpecialInks = 2;
    double toleranceSpecialInks = 0;
    int32_t gamutMapping = 0;
    int32_t gamutMappingSpecialInks = 0;
    uint8_t cmykLinkNeeded = 0;
    int32_t matchInksOrSolids = 0;
    int32_t overprintModel = 0;
    std::unique_ptr<TProcLinkGCRPar> processGcr;
    uint8_t processUseB2A = 1;
    std::unique_ptr<TProcLinkGCRPar> specialGcr;
    uint8_t specialUseB2A = 1;
    int32_t specialBlackGen = 0;
    std::unique_ptr<CleanColorsSettings> cleanColors;
    std::unique_ptr<TStabilizePar> stabilizePar;
    int64_t progressUserData = 0;
    void (*progressCallback)(int64_t user, float total, float step) = nullptr;

    // ---- refined CMYK device link: the CMYK link corrected by the strategy's device-link
    // refinement. Refined links are kept per refinement file and link processes until
    // ReleaseLinks, so that later conversions need not build them again.
    struct RefinedLink {
        std::string file, srcProcName, dstProcName;
        TProcLink *link = nullptr; // one reference of the process-link factory
    };
    std::vector<RefinedLink> refinedLinkCache;
    TProcLink *refinedCmykLink = nullptr; // held by refinedLinkCache
    // Makes refinedCmykLink the refined version of cmykLink (from the cache, or newly made and
    // cached); without a refinement file or when none can be made, there is none.
    void RefineCMYKLink();
    // A new refined version of link (one reference), or null when the refinement cannot be
    // loaded or corrects another number of inks than the destination prints.
    TProcLink *MakeRefinedLink(const char *file, TProcLink *link);
    TProcLink *FindRefinedLink(const char *file, TProcLink *link) const;
    // 0, or -1 when the link, the name or the link's process names are missing.
    int32_t AddRefinedLink(const char *file, TProcLink *link, TProcLink *refined);
    void ReleaseRefinedLinks();
    // Ends the conversion and gives back every link the strategy holds: the refined links, the
    // CMYK link and the links of the conversion.
    void ReleaseLinks();
    // The link that corrects the destination outputs of an absolute colorimetric conversion
    // whose spot inks convert in several parts; null when the prepared conversion has none.
    TProcLink *GetColourMatchLink() const;
    // The blenders of the prepared conversion (null when it needs none).
    const TProcLinkMulBlender *GetMainBlender() const;
    const TProcLinkMulBlender *GetProcessMixBlender() const;
    // The refined link the prepared conversion applies to all destination outputs (the
    // refinement applies to spot inks too); null when none.
    TProcLink *GetRefinedOutputLink() const;
    // The ink process the prepared conversion made of its spot-link inks; null when none.
    TProc *GetSpotInkProcess() const;
    // The spot-ink link of the prepared conversion; after a conversion ended holding it, the
    // held link (kept loaded until the next spot-ink link is made or the links are released).
    TProcLink *GetSpotLink() const;
    TProcLink *heldSpotLink = nullptr; // one reference of the process-link factory
    void ReleaseHeldSpotLink();
    // A spot ink measured on another paper moved onto the source process's paper (a new ink of
    // "nonsaveable", the caller's): a copy for an ink lighter than that paper, measured tints
    // shifted by the paper difference they show, and a reflectance spectrum without tints
    // printed over the paper's spectrum. Null (nothing reported) when it cannot be adapted.
    TInk *AdaptInkToSourcePaper(TInk *ink);

    // ---- ink simulator: made on first use, reset by settings that change simulated colours
    TColTransfInkSimulator *GetInkSimulator();
    void ResetInkSimulator();
    // Drops what the simulator holds of one ink (a change that concerns that ink alone).
    void ForgetSimulatedInk(const char *book, const char *ink);
    int32_t GetMatchInksOrSolids() const { return matchInksOrSolids; }

private:
    std::unique_ptr<TColTransfInkSimulator> inkSimulator_;
    struct ConversionDeleter {
        void operator()(ColTransfConversion *c) const;
    };
    std::unique_ptr<ColTransfConversion, ConversionDeleter> conversion_;
    int32_t FailConvert(int line, const char *format, ...);
    int32_t BuildSpotLink(const std::string &mask, int32_t intent, int32_t progress);
    int32_t BuildSpotValues(const std::string &mask, int32_t intent);
    // Start of the smallest-difference search of a spot ink that is not matched as a solid:
    // where full ink lands through a temporary link from an ink process of that ink to the
    // destination (percent per destination ink). 0, or -1 with the reason in message.
    int32_t SmallestDeltaEStart(TInk *ink, const std::string &mask, int32_t intent, std::vector<double> *start);
    int32_t BuildColourMatchLink(const std::string &mask, int32_t intent);
    int32_t BuildCurveTables(TInk *const *inks, int32_t count);
    // n + 1 values of a curve at 0, 100 / n, ..., 100 percent; false when it cannot be read.
    bool SampleCurve(const TCorrectionPit *pit, int32_t n, std::vector<double> *out);
    int32_t AllocConvertBuffers(int32_t samples);
    int32_t FreeConvertBuffers(); // 0

public:
protected:
    // Kind defaults applied by the constructors of the kinds.
    void DigitalDefaults();
    void SolvaneDefaults();
    void SetMessage(bool warning, const char *format, ...);
    // Fetches the special books' conversion tables for the output ink set and makes the choice
    // lists; keep_selection selects again the table of the selected name (else "Destination
    // Profile"), otherwise the selection stays.
    void BuildSpecialBookTables(bool keep_selection);

private:
    friend class ColTransfFileWriter;
};

class ColTransfProof : public ColTransf {
public:
    explicit ColTransfProof(TLibrary *library);
    ColTransfProof(TLibrary *library, const char *name);
    ColTransfProof(TLibrary *library, const char *product, const char *link, int32_t colour_match_mode);
    ColTransfProof(TLibrary *library, const char *product, const char *src, const char *dst, int32_t colour_match_mode,
                   int32_t black_mapping, int32_t intent);
};

class ColTransfSolvane : public ColTransf {
public:
    explicit ColTransfSolvane(TLibrary *library);
    ColTransfSolvane(TLibrary *library, const char *name);
    ColTransfSolvane(TLibrary *library, const char *product, const char *link, int32_t colour_match_mode);
    ColTransfSolvane(TLibrary *library, const char *product, const char *src, const char *dst,
                     int32_t colour_match_mode, int32_t black_mapping, int32_t intent);
    int32_t GetKind() const override { return 2; }
    std::vector<std::string> GetRequiredLinkProducts() override;
    bool IsSpecialInkBook(const char *, int32_t *index) const override
    {
        if (index)
            *index = 0;
        return false;
    }
};

class ColTransfDigital : public ColTransf {
public:
    explicit ColTransfDigital(TLibrary *library);
    ColTransfDigital(TLibrary *library, const char *name);
    ColTransfDigital(TLibrary *library, const char *product, const char *link, int32_t colour_match_mode);
    ColTransfDigital(TLibrary *library, const char *product, const char *src, const char *dst,
                     int32_t colour_match_mode, int32_t black_mapping, int32_t intent);
    int32_t GetKind() const override { return 3; }
    std::vector<std::string> GetRequiredLinkProducts() override;
};

// A new strategy of kind 1, 2 or 3 read from the strategy file of name (form 2); null for
// another kind or without memory.
ColTransf *NewColTransfOfKind(TLibrary *library, int32_t kind, const char *name);
