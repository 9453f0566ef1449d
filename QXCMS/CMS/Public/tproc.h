// Colour processes: the base TProc of every device and ink model, the process description
// TProcEmpty, the colorimetric processes (CIELAB, CIE XYZ, reflection spectra), the part
// process over some inks of another process and the unified process.
//
// Device values are doubles per ink in [0, 1], 1.0 meaning no ink (paper) and 0.0 full ink.
// Every failure is reported once through reuse_error where it is found; operations answer 0
// for success and -1 for failure unless they say otherwise.
#pragma once

#include "inkid.h"
#include "tobj.h"
#include "tproc_records.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TIlluminant;
class TObserver;
class TMeasGeom;
class TIdb;
class TDb;
class TInk;
class TCorPitDb;
class TWFC;
class TProcRegAndBuild;
class TProcFileData;
class TICCHead;
class TXYZ2DevMethod;
class TLabSpace;
class TStabilizer;

// Longest process name set through TProc::SetName, and the tag label length.
inline constexpr int32_t PROC_NAME_MAX = 127;
inline constexpr int32_t PROC_TAG_LABEL_MAX = 32;
// Error status of a process whose text copy failed.
inline constexpr int32_t PROC_STATUS_NO_MEMORY = 3;

// The stored (file) form of a process name: each character of the standard escape set as '%'
// and two lower-case hex digits; a name of at least 5 characters ending in ".icc" or ".icm"
// (without case) keeps that ending and the rest is escaped without the blank. "" for "".
std::string proc_stored_name(const char *name);
// The same rule under its other name.
inline std::string EscapeProcName(const char *name) { return proc_stored_name(name); }
// The names, in stored form and without extension, under which the data files of a process
// (model files ".meas", ".mon", ".proc", ".inkproc" in "cmn") stand: first the one they are
// written under (the name without leading blanks, in lower case), then the case-kept stored
// name when it differs, under which older files may stand. Files under either are the
// process's own: read, set aside when it is replaced, removed with it. A name with a dot has
// none (its files take no extension of their own). Empty for an empty name.
std::vector<std::string> proc_data_file_names(const char *name);

class TProc : public TCMSObj {
public:
    // An empty process of the library (borrowed: the factory owns its processes).
    explicit TProc(TLibrary *library);
    TProc(const TProc &other);
    TProc &operator=(const TProc &) = delete;
    ~TProc() override;
    // The colour database of the process (borrowed).
    TLibrary *Library() const { return library_; }

    // ---- identity and fields
    // The process's name (at most 127 characters through SetName); it is also the base name
    // of the process's files.
    const char *GetName() const { return name_.c_str(); }
    const char *GetFileName() const { return name_.c_str(); }
    // The kind text of the process ("print", "mon", "lab", "xyz", "spec", ...).
    const char *GetType() const { return type_.c_str(); }
    int32_t SetName(const char *name);
    const char *GetBaseName() const { return base_name_.c_str(); }
    int32_t SetBaseName(const char *name);
    const char *GetProposedName() const { return proposed_name_.c_str(); }
    int32_t SetProposedName(const char *name);
    int32_t SetType(const char *type);
    const char *GetSubtype() const { return subtype_.c_str(); }
    int32_t SetSubtype(const char *subtype);
    // The illuminant name; null when the process has none.
    const char *GetIlluminantName() const { return illuminant_name_.empty() ? nullptr : illuminant_name_.c_str(); }
    int32_t SetIlluminantName(const char *name);
    // The illuminant value (colour temperature) of the colorimetric processes, 0 for others.
    double GetIlluminantValue() const { return illuminant_value_; }
    const char *GetDisplayName() const;
    const char *GetPath() const { return path_.c_str(); }
    // The data file of the process in its folder (the profile of an ICC device process).
    const char *GetFile() const { return file_.c_str(); }
    const char *GetDate() const { return date_.c_str(); }
    int32_t SetDate(const char *date);
    const TProcAttributes &GetAttributes() const { return attributes_; }
    int32_t SetAttribute(TProcAttributes::Text which, const char *text);

    // The correction group, null when none. The process keeps its own copy of the group it is
    // given (copies of the process share it), so that the caller's group may go first.
    TWFC *GetCorrectionGroup() const { return correction_group_; }
    void SetCorrectionGroup(const TWFC *group);
    // The registration the process came from (borrowed), null for processes built on demand.
    TProcRegAndBuild *GetRegistration() const { return registration_; }
    void SetRegistration(TProcRegAndBuild *registration) { registration_ = registration; }

    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }
    int32_t IsPermanent() const { return permanent_; }
    // Stored in a process list. Clearing it removes the process's cached ICC profile file.
    void SetPermanent(int32_t on);
    int32_t IsChanged() const { return changed_; }
    // The changed flag is set only while the process is permanently stored.
    void SetChanged(int32_t on);
    int32_t WasPermanent() const { return was_permanent_; }
    int32_t IsDefault() const { return default_; }
    void SetDefault(int32_t on) { default_ = on ? 1 : 0; }
    int32_t IsComplete() const { return complete_; }
    void SetComplete(int32_t on);
    int32_t IsEdited() const { return edited_; }
    void SetEdited(int32_t on);
    int32_t IsSpectral() const { return spectral_; }
    int32_t GetRc() const { return rc_; }
    void SetRc(int32_t rc);
    int32_t GetUcpr() const { return ucpr_; }
    void SetUcpr(int32_t ucpr);
    int32_t GetCdbSupport() const { return cdb_supp_; }
    void SetCdbSupport(int32_t on);
    int32_t GetProofProcess() const { return proofpr_; }
    void SetProofProcess(int32_t value);
    int32_t GetVersion() const { return version_; }
    void SetVersion(int32_t version);
    const char *GetProduct() const { return product_.c_str(); }
    int32_t SetProduct(const char *product);
    const char *GetGradationTable() const { return gradation_.c_str(); }
    int32_t SetGradationTable(const char *table);
    const char *GetLinearisationTable() const { return linearisation_.c_str(); }
    int32_t SetLinearisationTable(const char *table);
    // A short identifier kept with the process, never stored in its text block.
    const char *GetTagLabel() const { return tag_label_; }
    void SetTagLabel(const char *label);
    const std::vector<double> &GetValues() const { return values_; }
    // Table process: one that the colour groups keep conversion tables for.
    int32_t GetTableFlag() const { return table_flag_; }
    void SetTableFlag(int32_t on) { table_flag_ = on ? 1 : 0; }

    // ---- inks
    int32_t GetNrOfInks() const { return int32_t(ink_names_.size()); }
    int32_t GetBlackIndex() const { return black_index_; }
    int32_t SetBlackIndex(int32_t index);
    // Parallel arrays of GetNrOfInks() texts, owned by the process.
    const char *const *GetInkNames() const { return ink_name_ptrs_.data(); }
    const char *const *GetInkBooks() const { return ink_book_ptrs_.data(); }
    const char *GetInkName(int32_t i) const;
    const char *GetInkBook(int32_t i) const;
    // Sets the inks (books may be null: empty book names); 0 or -1.
    int32_t SetInks(int32_t n, const char *const *names, const char *const *books);
    // Ink objects of the ink database, one per ink (null where the database has none); the
    // caller owns the array's inks. -1 without an ink database.
    int32_t GetInks(std::vector<std::unique_ptr<TInk>> &out) const;
    // The identity of each ink (name and book), one per ink in process order; kept until the
    // inks change.
    const std::vector<InkId> &GetInkIds() const;
    // Table-channel index of each ink.
    const int32_t *GetChannelOrder() const { return channel_order_.data(); }
    // Ink-set id of the inks, computed on the first call and kept; ComputeInkSetId not kept.
    int32_t GetInkSetId();
    int32_t ComputeInkSetId() const;
    // The inks of this process among those of another: for each ink the index of the other's
    // matching ink (same book and ink name), -1 when none; used[j] = 1 for matched inks of
    // the other. 0 when every ink matched, else -1.
    int32_t MatchInks(const TProc *other, int32_t *index_map, int32_t *used, int32_t flag) const;
    // Same file name, or the same inks in the same order.
    int32_t IsEqual(const TProc *other) const;
    // Ink matchers: requested inks against a process's inks, by book and canonical ink name.
    static int32_t InksMatchOrderedEqual(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                         int32_t black, const char *const *pbooks, const char *const *pinks, int32_t pn,
                                         int32_t pblack);
    static int32_t InksMatchOrdered(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                    int32_t black, const char *const *pbooks, const char *const *pinks, int32_t pn,
                                    int32_t pblack);
    static int32_t InksMatchUnorderedEqual(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                           int32_t black, const char *const *pbooks, const char *const *pinks,
                                           int32_t pn, int32_t pblack);
    static int32_t InksMatchUnordered(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                      int32_t black, const char *const *pbooks, const char *const *pinks, int32_t pn,
                                      int32_t pblack);
    // The output-channel selection asks for cyan, magenta and yellow only.
    int32_t SelectsCMYOnly(const char *mask) const;
    int32_t IsCMYMask(const char *mask) const { return SelectsCMYOnly(mask); }
    // Kind text, file name, ink count, black index, books, inks and the illuminant (looked up
    // by the illuminant name; null without one). Any out argument may be null.
    int32_t GetInfo(const char **kind, const char **file_name, int32_t *nr_inks, int32_t *black_index,
                    const char *const **books, const char *const **inks, const TIlluminant **illuminant) const;

    // ---- kind questions (1 or 0)
    virtual int32_t IsInkProcess() const { return 0; }
    virtual int32_t IsXYZDevProcess() const { return 0; }
    virtual int32_t IsICCDevice() const { return 0; }
    virtual int32_t IsPartProcess() const { return 0; }
    virtual int32_t IsMultiColour() const { return 0; }
    virtual int32_t IsNAndK() const { return 0; }
    virtual int32_t IsInkModel() const { return 0; }
    virtual int32_t IsUnified() const { return 0; }
    virtual int32_t IsEmpty() const { return 0; }
    virtual int32_t IsDataProcess() const { return 0; }
    virtual int32_t HoldsMeasuredData() const { return 0; }
    virtual int32_t IsColorimetric() const { return 0; }
    virtual int32_t HasOwnProfile() const { return 0; }
    int32_t IsMCProcess() const { return IsMultiColour(); }
    int32_t IsScanner() const;
    int32_t IsPrint() const;
    int32_t HasSpectralData() const { return spectral_; }
    // The overprint model of ink and unified processes, 0 for others.
    virtual int32_t GetOverprintModel() const { return 0; }
    // The printer model handle of processes that keep one, else null.
    virtual void *GetPrinterModel() const { return nullptr; }
    virtual int32_t HasCMYKCombination() { return 0; }
    virtual int32_t UsesReplacementMaps() { return 0; }

    // ---- structure
    // The process itself; a part process gives the process it selects from.
    virtual TProc *Resolve() { return this; }
    // A part process's master, otherwise the process itself.
    virtual TProc *GetMaster() { return this; }
    // The inks a part process selects (null and 0 for others).
    virtual const int32_t *GetInkSelection(int32_t *count) const
    {
        if (count)
            *count = 0;
        return nullptr;
    }
    // A copy of the process (null when the kind cannot be copied or memory runs out).
    virtual TProc *Clone() const { return nullptr; }
    // A copy named name, carrying this process's name as base name and the correction group.
    virtual TProc *MakeVariant(TWFC *group, const char *name) const;
    // Type equal (without case) and illuminant value equal.
    virtual int32_t Matches(const char *type, double illuminant_value) const;

    // ---- stored data
    // Makes sure the process data are loaded.
    virtual int32_t Load() { return 0; }
    // Drops the model data read from files, so that the next use reads them again.
    virtual void Reload() {}
    // Stores the process under a name in the writable tree; with overwrite 0 an existing stored
    // process is kept (-1). A process the factory does not hold must have been made with new:
    // a successful save hands it over to the factory.
    virtual int32_t SaveAs(const char *name, int32_t overwrite, void *user, int32_t (*progress)(void *, float));
    // Writes the export file of the process (its text block).
    virtual int32_t Export(const char *path, const void *names);
    // Writes the process's text block fields, each ended by "@ENDPROCFIELD".
    virtual int32_t WriteFields(std::ostream &out) const;
    // Reads one process text block into the process (the header alone for an empty process).
    virtual int32_t Read(TIdb *idb, TCorPitDb *corrections, std::istream &in);
    // Bytes of the ICC profile of an ICC device process (after loading); null and 0 for others.
    virtual const uint8_t *GetProfileData(int32_t *size);
    virtual int32_t HasCachedProfile() const { return 0; }
    virtual std::string GetCachedProfilePath() const { return {}; }
    virtual int32_t MakeCachedProfile() { return -1; }
    // Header values of the ICC profile; -1 when the process has none.
    virtual int32_t GetICCHeader(char *creator5, char *version, char *device_class8, char *space8, char *pcs8,
                                 char *cmm8, int32_t *intent);

    // ---- measured data (measured-data processes; -1 / null for others)
    virtual int32_t GetNrOfPatches() const { return 0; }
    virtual int32_t GetPatch(int32_t, double *, double *) const { return -1; }
    virtual int32_t SetPatch(int32_t, const double *, const double *) { return -1; }
    virtual void *CopyMeasuredData(const char *const *, int32_t, int32_t) { return nullptr; }
    virtual TProcFileData *GetFileData(int32_t) { return nullptr; }
    // A full copy of the measured data (the caller gives it back with
    // TProcFileData::ReleaseProcFileData); null for a process that holds none.
    TProcFileData *GetProcFileData()
    {
        return HoldsMeasuredData() ? static_cast<TProcFileData *>(CopyMeasuredData(nullptr, 0, 0)) : nullptr;
    }

    // ---- conversions
    // value = (byte - second) / (first - second) for each ink.
    virtual int32_t BytesToDev(const uint8_t *planes, int32_t first, int32_t second, double *out) const;
    // byte = round((first - second) * value + second), clamped to 0..255.
    virtual int32_t DevToBytes(const double *values, uint8_t *planes, int32_t first, int32_t second) const;
    // Device values to XYZ (Y = 100 for white paper): the raw model, then the background
    // correction. Null conditions take the library's defaults.
    virtual int32_t DevToXYZ(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                             const TObserver *observer, const TMeasGeom *geometry, int32_t flag);
    // XYZ to device values through the process's inversion; *gamut negative outside the gamut.
    virtual int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                             TMap *map, const double *xyz, double *values, double *gamut, int32_t flags,
                             int32_t link_mode, int32_t *smooth_black, int32_t b2a, int32_t extended,
                             const char *channels, double max_coverage);
    // The process's own model, without background correction; the result code of the model.
    virtual int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                                const TObserver *observer, const TMeasGeom *geometry);
    // Adds the background correction for the device values and clamps each value at 0.
    int32_t ApplyBackgrCorr(const double *values, double *xyz) const;
    void SetBackgrCorr(std::unique_ptr<TBackgrCorr> correction);
    // CIELAB relative to the process white under the conditions.
    int32_t DevToLab(const double *values, double *lab, int32_t intent, const TIlluminant *illuminant,
                     const TObserver *observer, const TMeasGeom *geometry, void *extra, int32_t flag);
    int32_t LabToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *lab, double *values, double *error, int32_t flags, int32_t link_mode, int32_t b2a,
                     const char *channels, double max_coverage);
    // XYZ of the process white (no ink).
    virtual int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz);
    // The XYZ of the conversions relative to the paper (mode 3) for an XYZ of the absolute ones
    // (mode 5), the colour the inversions take: a plain model converts alike in both modes,
    // an ICC process undoes its media-white scaling. 0, or -1 without XYZ.
    virtual int32_t AbsoluteToRelativeXYZ(const double *absolute, double *relative);
    // Whether the process reproduces the colour: relative to the process white (intent 3), or
    // absolute (intent 5) as the absolute forward conversion gives it.
    int32_t IsXYZInGamut(const TIlluminant *illuminant, const TObserver *observer, const double *xyz,
                         int32_t intent = 3);
    virtual int32_t IsInDomain(const double *) { return 1; }
    // Fills an inversion record for the process.
    virtual int32_t MakeBlackMap(TMap *map, int32_t intent, int32_t gamut, const char *channels);
    // An inversion record (caller owns) with black index, mode and gamut mapping (-1: the
    // profile's own value, 0 for others); fixed black 0 when the pattern asks for CMY only.
    TMap *MakeInversionParams(int32_t mode, int32_t gamut, const char *pattern);
    // The black value of a lightness through the process's black curve, clamped to [0, 1].
    int32_t GetBlackForLightness(double lightness, double *black);

    // ---- ink combinations and matching
    // The ink combinations the process allows: lists of one integer per ink (>= 0 used, -1
    // unused, -2 solid). The count of lists.
    virtual int32_t GetInkOrder(std::vector<std::vector<int32_t>> &orders);
    // 2^n table of 255 (1 - prod(1 - opacity)) over the inks present, or null when no ink has
    // an opacity above 0.02.
    TFNgb *MakeCoverageTable(int32_t in_one, int32_t in_zero, int32_t out_one, int32_t out_zero);
    TFNgb *MakeOpacityModel(int32_t in_one, int32_t in_zero, int32_t out_one, int32_t out_zero)
    {
        return MakeCoverageTable(in_one, in_zero, out_one, out_zero);
    }
    // The device values (percent) whose CIELAB value is closest to lab; the difference.
    double FindSmallestDeltaE(const double *lab, int32_t paper, int32_t cmyk_policy, double *percent,
                              const double *start);
    // Smallest difference over the ink orders (1000000 when none); device values written. The
    // search of each order starts from the reference ink amounts (percent; null: no ink).
    double BestInkOrder(const double *lab, int32_t flag, const char *pattern, double *values,
                        const double *reference = nullptr);
    // Best match through the process's stabiliser: the stabiliser's result code (0 done), -1
    // when there is none. settings is a TStabilizePar (its difference function; null: CIE 1976);
    // policy and tolerance may be null (0 for both).
    int32_t BestMatchInks(const void *settings, const double *lab, double *values, const char *mask, int32_t *policy,
                          double *tolerance, int32_t special_black);
    // The same through the ink-set stabiliser; settings is a TStabilizePar (null: the defaults
    // of an extended-gamut strategy); *stabilised tells whether the build was changed.
    int32_t StabilizedBestMatchInks(const void *settings, const double *lab, double *values, int32_t *stabilised,
                                    const char *mask, int32_t *policy, double *tolerance, int32_t special_black);
    // The process's ink-set stabiliser, made on first use and kept; null when it cannot be made.
    TStabilizer *GetStabilizer();
    // Whether the stabiliser has been made; an edit of the process drops it (its conversion
    // was built from the process as it was), so that the next use makes it anew.
    bool HasStabilizer() const { return stabilizer_ != nullptr; }
    void DropStabilizer();

    // White and black encodings: device values of white (no ink) and of full black.
    double wenc = 0;
    double benc = 0;

protected:
    // Text setters: "NoMemory" and status 3 when the copy fails.
    int32_t SetText(std::string &field, const char *text, size_t limit = std::string::npos);
    void MarkChanged();
    // The inversion method of the process, made on first use.
    virtual TXYZ2DevMethod *GetInversion(const TIlluminant *illuminant, const TObserver *observer);
    const TIlluminant *Illuminant(const TIlluminant *given) const;
    const TObserver *Observer(const TObserver *given) const;

    std::string name_, base_name_, proposed_name_, type_, subtype_, illuminant_name_, display_name_;
    std::string path_, file_, product_, gradation_, linearisation_, date_;
    double illuminant_value_ = 0;
    TWFC *correction_group_ = nullptr; // owned_group_'s
    std::shared_ptr<TWFC> owned_group_;
    TProcRegAndBuild *registration_ = nullptr; // borrowed: the factory owns its registrations
    int32_t status_ = 0;
    int32_t permanent_ = 0, changed_ = 0, was_permanent_ = 0, default_ = 0, complete_ = 0, edited_ = 0;
    int32_t spectral_ = 0, table_flag_ = 0;
    int32_t rc_ = 0, ucpr_ = 0, cdb_supp_ = 0, proofpr_ = 0, version_ = 0;
    int32_t black_index_ = -1;
    std::vector<std::string> ink_names_, ink_books_;
    std::vector<const char *> ink_name_ptrs_, ink_book_ptrs_;
    std::vector<int32_t> channel_order_;
    mutable std::vector<InkId> ink_ids_; // GetInkIds: empty until asked for
    int32_t ink_set_id_ = -2;            // -2: not computed yet
    char tag_label_[PROC_TAG_LABEL_MAX + 1] = {};
    std::vector<double> values_;
    TProcAttributes attributes_;
    std::unique_ptr<TBackgrCorr> backgr_corr_;
    std::unique_ptr<TXYZ2DevMethod> inversion_;
    std::unique_ptr<TStabilizer> stabilizer_; // made on first use, never copied
    const TIlluminant *inversion_illuminant_ = nullptr;

private:
    void RefreshInkPointers();
};

// A process description: every field of a registered process, used to build the concrete
// process of the right class; an empty process of a scanner kind is a process of its own.
class TProcEmpty : public TProc {
public:
    TProcEmpty(TLibrary *library, const char *name, const char *path, const char *file, const char *type,
               const char *subtype, TProcRegAndBuild *registration, int32_t rc, int32_t ucpr, int32_t nr_inks,
               const char *const *ink_names, const char *const *ink_books, int32_t black_index, int32_t proof,
               int32_t complete, const char *product, const char *gradation, const char *linearisation,
               const char *curve, const double *values, int32_t value_count, const char *date, double wenc, double benc,
               int32_t cdb_supp, int32_t unused1, int32_t unused2, int32_t table_flag, const char *display_name,
               int32_t is_default, int32_t permanent, int32_t edited, int32_t spectral,
               const TProcAttributes *attributes);
    // A description copy of another process.
    explicit TProcEmpty(const TProc &other);
    int32_t IsEmpty() const override { return 1; }
    TProc *Clone() const override;
    // A description has no model of its own: the link layer converts its values.
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    TProc *MakeVariant(TWFC *group, const char *name) const override;
    const char *GetCurve() const { return curve_.c_str(); }

private:
    std::string curve_;
};

// Colorimetric processes: n channels under an illuminant value.
class TProcYYYDXX : public TProc {
public:
    TProcYYYDXX(TLibrary *library, double illuminant_value, int32_t channels);
    TProcYYYDXX(const TProcYYYDXX &other) = default;
    int32_t IsColorimetric() const override { return 1; }
    TProc *Clone() const override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;
};

// CIE XYZ (Y = 100 scale) as device values divided by 100.
class TProcXYZDXX : public TProcYYYDXX {
public:
    TProcXYZDXX(TLibrary *library, double illuminant_value);
    TProc *Clone() const override;
};

// CIELAB: L, a, b divided by 100, optionally followed by a reference white X, Y, Z.
class TProcLabDXX : public TProcYYYDXX {
public:
    TProcLabDXX(TLibrary *library, double illuminant_value);
    // The "lab_wp" process: L, a, b and a reference white.
    explicit TProcLabDXX(TLibrary *library);
    TProc *Clone() const override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    int32_t BytesToDev(const uint8_t *planes, int32_t high, int32_t low, double *out) const override;
    int32_t DevToBytes(const double *values, uint8_t *planes, int32_t high, int32_t low) const override;

protected:
    int32_t WhiteOf(const double *values, int32_t n, const TIlluminant *illuminant, const TObserver *observer,
                    double *white) const;
};

class TProcLabD50 : public TProcLabDXX {
public:
    TProcLabD50(TLibrary *library, double illuminant_value);
    TProc *Clone() const override;
};

// A reflection spectrum of 36 samples (380 to 730 nm).
class TProcReflSpec : public TProc {
public:
    explicit TProcReflSpec(TLibrary *library);
    TProcReflSpec(const TProcReflSpec &other) = default;
    int32_t IsColorimetric() const override { return 0; }
    TProc *Clone() const override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
};

// Some inks of a base process: the other inks stay at no ink.
class TProcPart : public TProc {
public:
    // base is borrowed: the factory keeps it loaded while the part lives (the part holds the
    // base's reference through the factory).
    TProcPart(TLibrary *library, const int32_t *inks, int32_t count, int32_t black_index, TProc *base,
              const char *name);
    TProcPart(TProc *base, const int32_t *inks, int32_t count, const char *name);
    // A part process still without its base, of a description's fields: Read finds the base
    // its text block carries.
    explicit TProcPart(const TProc &description);
    TProcPart(const TProcPart &other) = default;
    // The text block carries the selected inks of the base ("partinks") and the base's own
    // block under the prefix "base.".
    int32_t WriteFields(std::ostream &out) const override;
    // Reads such a block; the base is the loaded process equal to the carried one, else the
    // carried one made new (the part holds a reference of the factory to it). Status 1 when
    // the block carries no usable base or selection.
    int32_t Read(TIdb *idb, TCorPitDb *corrections, std::istream &in) override;
    int32_t IsPartProcess() const override { return 1; }
    int32_t IsInkProcess() const override { return base_ ? base_->IsInkProcess() : 0; }
    int32_t IsXYZDevProcess() const override { return base_ ? base_->IsXYZDevProcess() : 0; }
    int32_t IsICCDevice() const override { return base_ ? base_->IsICCDevice() : 0; }
    int32_t IsInkModel() const override { return base_ ? base_->IsInkModel() : 0; }
    TProc *Resolve() override { return base_; }
    TProc *GetMaster() override { return base_ ? base_->GetMaster() : this; }
    const int32_t *GetInkSelection(int32_t *count) const override;
    TProc *Clone() const override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;
    int32_t AbsoluteToRelativeXYZ(const double *absolute, double *relative) override;

private:
    void Init(const int32_t *inks, int32_t count);
    TProc *base_;
    std::vector<int32_t> selection_;
};

// Several processes side by side as one: channel k belongs to the process whose inks cover it;
// device values convert through the base process, the others' inks at no ink (values kept
// per process are the weights of their whites).
class TProcUnified : public TProc {
public:
    // processes borrowed like the base of a part process.
    TProcUnified(TLibrary *library, TProc *const *processes, int32_t count, TProc *base, const double *values,
                 const char *name);
    TProcUnified(const TProcUnified &other) = default;
    int32_t IsUnified() const override { return 1; }
    int32_t IsInkProcess() const override { return base_ ? base_->IsInkProcess() : 0; }
    int32_t IsInkModel() const override { return 1; }
    int32_t GetOverprintModel() const override { return base_ ? base_->GetOverprintModel() : 0; }
    TProc *Clone() const override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t AbsoluteToRelativeXYZ(const double *absolute, double *relative) override
    {
        return base_ ? base_->AbsoluteToRelativeXYZ(absolute, relative) : -1;
    }

private:
    TProc *base_;
    std::vector<TProc *> processes_;
    // For every channel: its process and the channel there.
    std::vector<std::pair<int32_t, int32_t>> channels_;
};
