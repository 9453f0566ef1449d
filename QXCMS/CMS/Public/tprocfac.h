// Process factory: the one place through which the colour database hands out processes. It
// keeps every loaded process with a reference count, knows the registrations that describe
// where processes are stored (process lists of the folders "cmn", ICC profile folders "icc"),
// builds on demand variants under a correction group, part processes and colorimetric
// processes, gives new processes unique names, writes changed processes back into their lists
// and imports process files and ICC profiles.
//
// Every process handed out carries one reference for the caller, given back with ReleaseProc.
// Processes enumerated by a registration, and those the factory stores itself, keep one
// reference of the factory. Names of processes and types compare without ASCII case.
#pragma once

#include "tobj.h"
#include "tproc.h"
#include "tprocregandbuild.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the colour database knows of a process without converting with it.
struct TProcDescription {
    std::string type;
    int32_t nr_inks = 0;
    int32_t black_index = -1;
    double wenc = 0;
    double benc = 0;
    int32_t cdb_supp = 0;
};

// The criteria of a search over the loaded processes; an empty criterion passes every process.
// Scanner processes and the Lab process of black ("klab") are never found.
struct TProcSearch {
    const char *name = nullptr;        // the process name, without ASCII case
    const char *type_prefix = nullptr; // the kind text begins with it
    const char *klass = nullptr;       // "print" or "proof"
    const char *const *inks = nullptr; // with books, the first nr_inks inks of the process
    const char *const *books = nullptr;
    int32_t nr_inks = 0;
    int32_t exact_count = 0; // the process has exactly nr_inks inks
    int32_t unordered = 0;   // the inks may stand in any order
    int32_t ink_set = -1;    // the ink-set id, -1 any
    int32_t complete_only = 0;
    int32_t permanent_only = 0;
    int32_t icc_selection = 0;        // 1 no ICC processes, 2 only ICC processes
    int32_t table_selection = 0;      // 1 no table processes, 2 only table processes
    const char *illuminant = nullptr; // the process's illuminant, "D50" standing for the CIE name
};

class TInk;
class TIlluminant;
class TIdb;
class TCorPitDb;
class TProcFileData;
class TCgats;
class TProcLinkGCRParClassic;

class TProcFac : public TCMSObjFac {
public:
    TProcFac();
    ~TProcFac() override;

    // ---- registrations
    int32_t RegisterProcList(const char *file_name, const char *folder, int32_t read_only);
    int32_t RegisterList(const char *file_name, const char *folder, int32_t read_only)
    {
        return RegisterProcList(file_name, folder, read_only);
    }
    int32_t RegisterICCFolder(const char *folder, int32_t read_only);
    // Takes the registration over; an equal one already listed is scanned again instead.
    int32_t AddRegistration(TProcRegAndBuild *registration);
    TProcRegAndBuild *FindRegistration(const TProcRegAndBuild *registration) const;
    int32_t ScanRegistration(TProcRegAndBuild *registration);
    int32_t AnyProcListChanged();
    bool NeedsSync() { return AnyProcListChanged() != 0; }
    int32_t SaveProcLists();
    int32_t SaveRegistration(TProcRegAndBuild *registration);
    // Reads the registered lists again: unloads and registers the same sources.
    int32_t LoadProcList();

    // ---- processes by name
    TProc *GetProc(const char *name, TWFC *group = nullptr);
    TProc *GetInkSubsetProc(const char *name, const int32_t *inks, int32_t count, TWFC *group);
    TProc *GetLabProc(double illuminant_value);
    TProc *GetXYZProc(double illuminant_value);
    // One more reference to a process the factory holds, validated; the pointer stays
    // borrowed. A process the factory does not hold is refused (null, reported) and left to
    // its owner: a borrowed pointer is never taken over.
    TProc *AddProcReference(TProc *process);
    // Takes a new process over: validated (one that fails is deleted) and listed with one
    // reference; the pointer returned is borrowed. Null when refused.
    TProc *AdoptProc(std::unique_ptr<TProc> process);
    // Takes a process that only the factory holds (one reference) out of its list without
    // deleting it: it is the caller's from then on, and AdoptProc may hand it back. Null when
    // the factory does not hold it or another holder still does.
    std::unique_ptr<TProc> TakeProc(TProc *process);
    virtual int32_t ReleaseProc(TProc *process);
    int32_t Release(TObj *process) override { return ReleaseProc(static_cast<TProc *>(process)); }
    // Takes the new process over and puts it in the place of the loaded process of its name
    // (which only the factory may hold); referenced once for the factory. Null when refused.
    TProc *ReplaceProc(std::unique_ptr<TProc> process);
    // Neither the process nor the process it resolves to has an error status.
    static bool IsValidProc(TProc *process);
    // Whether the factory holds this very process.
    bool HoldsProc(const TProc *process) const { return process && ElementOf(process) != nullptr; }
    TProc *FindProc(const char *name, TWFC *group = nullptr) const;
    TProc *FindInkSubsetProc(const char *name, const int32_t *inks, int32_t count, TWFC *group) const;
    TProc *FindDefaultProc(const char *type) const;
    TProc *FindProcByValue(const char *type, double illuminant_value) const;
    // Queries on a process by name. GetProcInkSetId looks only at loaded processes (0 when the
    // name is not loaded); the others load the process for the question and let it go again.
    int32_t GetProcInkSetId(const char *name) const;
    // 1 when the process exists and its black ink is the fourth, else 0.
    int32_t BlackIsFourthInk(const char *name);
    // 1 for an ICC device process, 0 for another process, -1 when there is no such process.
    int32_t IsICCDeviceProc(const char *name);
    // The process's stored name, black-ink index (-1 without black), number of inks and ink
    // books and names, each output optional; copies, so they outlive the process. 0, or -1 when
    // there is no such process (the black index is then -1).
    int32_t GetProcInkInfo(const char *name, std::string *stored_name, int32_t *black_index, int32_t *ink_count,
                           std::vector<std::string> *books, std::vector<std::string> *inks);
    int32_t MakeUniqueProcName(const char *prefix, char *buffer, int32_t size, const char *suffix);
    // Empties the process and registration lists. A process a caller still holds stays
    // valid (unlisted) until its last ReleaseProc.
    int32_t Unload();
    int32_t Reset() override { return Unload(); }
    TProc *ImportProcFile(const char *path, int32_t create_anyway, const char *name, void *tag_table);
    TProc *ImportICCProfile(const char *source_path, const char *file_name);
    static int32_t IsProcFileName(const char *file_name);
    static int32_t IsICCProfileFile(const char *path);
    const char *GetWideGamutProcName();
    void SetExactInkMatch() { exact_ink_match_ = 1; }
    uint8_t GetExactInkMatch() const { return exact_ink_match_; }
    // Sets the ink-model-only switch of the ink searches; the previous value.
    uint8_t SetInkModelOnly(uint8_t on)
    {
        const uint8_t old = ink_model_only_;
        ink_model_only_ = on ? 1 : 0;
        return old;
    }
    uint8_t GetInkModelOnly() const { return ink_model_only_; }
    // The factory's matching flag is the ink-model-only switch: set while an ink process is made
    // for a link, so its inks are matched through their ink models. The setter gives the old value.
    int32_t GetMatchFlag() const { return ink_model_only_; }
    int32_t SetMatchFlag(int32_t value) { return SetInkModelOnly(value != 0 ? 1 : 0); }
    // The reuse restriction: while set, a request for the process of some inks never reuses a
    // stored (permanent) process but makes a new ink process. The previous value.
    uint8_t SetReuseRestriction(uint8_t on)
    {
        const uint8_t old = reuse_restricted_;
        reuse_restricted_ = on ? 1 : 0;
        return old;
    }
    uint8_t GetReuseRestriction() const { return reuse_restricted_; }
    // After inks changed in the ink database: every loaded ink process looks its ink colours up
    // again on its next use. The number of processes marked.
    int32_t MarkInkProcsForUpdate();
    TObjList *GetRegistrations() const { return registrations_.get(); }

    // ---- ink processes and process reading
    // The matchers of the ink searches (see TProc's ink matchers).
    enum InkMatcher : int32_t { kOrderedEqual = 0, kOrdered = 1, kUnorderedEqual = 2, kUnordered = 3 };
    // The process of some inks: a loaded process that matches (a part process over it when it
    // models more inks or matched loosely), else a new ink process. Referenced; its name is
    // copied into out_name (at most out_length characters and a terminating zero).
    TProc *GetInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name, char *out_name,
                      int32_t out_length, const TIlluminant *illuminant, TWFC *group, int32_t flag, TProc *exclude,
                      int32_t overprint_model, int32_t make_new);
    // The same request under the name the strategies use.
    TProc *MakeInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name, char *out_name,
                       int32_t out_length, const TIlluminant *illuminant, TWFC *group, int32_t flag, TProc *exclude,
                       int32_t overprint_model, int32_t make_new)
    {
        return GetInkProc(inks, count, black, name, out_name, out_length, illuminant, group, flag, exclude,
                          overprint_model, make_new);
    }
    TProc *FindOrAdaptInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name,
                              const TIlluminant *illuminant, TWFC *group, TProc *exclude, int32_t no_parts,
                              int32_t overprint_model);
    // A loaded process (not referenced) whose inks the matcher accepts; null when none.
    TProc *FindInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name, int32_t matcher,
                       const TIlluminant *illuminant, TWFC *group, TProc *exclude, int32_t no_parts,
                       int32_t overprint_model);
    // A loaded process with the same inks as process (not referenced), other than exclude.
    TProc *FindEqualProc(TProc *process, TProc *exclude);
    TProc *FindInkProcByInkSetId(int32_t ink_set_id);
    TProc *GetInkSetProc(int32_t ink_set_id);
    // A new ink process with the inks of process; referenced.
    TProc *MakeInkProcOf(TProc *process);
    // A four-ink process over the first four inks of an ink process of five inks or more.
    TProc *MakeCMYKProc(TProc *process);
    // A colour of a stored process as a new ink named text (caller owns), or null.
    TInk *MakeProcInk(const char *process, const double *values, int32_t number, const char *text, char *out_name);
    // A new ink of a stored process from its device values (1 no ink, 0 full ink; rescaled into
    // the process's encodings for device processes) with the given opacity (0 to 1; a negative
    // opacity keeps the ink's own), named text when that name is free (caller owns). Null when
    // the ink cannot be made or the opacity is not finite or above 1.
    TInk *MakeInkFromDevValues(const char *process, const double *values, double opacity, const char *text,
                               char *out_name);
    // A new ink of the ink database measured by three values of the colour process "xyz" or
    // "lab" (tint 0), kept in "nonsaveable" under the name hint when it is free (else under a
    // made name, written to out_name when given); the caller deletes the object and may remove
    // the entry. Null for another process, values that are not finite or no ink database.
    TInk *NewInkFromValues(const char *process, const double *values, double tint, const char *hint, char *out_name);
    // Appends the names of the stored processes that use the ink of the book. 0.
    int32_t ListProcsWithInk(const char *book, const char *ink, std::vector<std::string> *names);
    // The next stored process of the kind (such as "print"; any kind when null) whose inks
    // include every ink of the lists (ink names and their group names, both ended by a null);
    // first set starts the search from the first process. Null when there is no further one.
    const char *FindProcessesUsingInks(const char *const *inks, const char *const *groups, const char *kind,
                                       int32_t first);
    // Reads one process text block; mode 0 refuses, 1 creates anyway, 2 reuses an equal process.
    TProc *ReadProc(TIdb *idb, TCorPitDb *corrections, std::istream &in, const char *name, int32_t mode);
    TProc *ReadProcFromBlock(TIdb *idb, TCorPitDb *corrections, const char *block, int32_t length);
    int32_t NewEmptyProc(const char *name, const char *folder, const char *list_file, const char *type,
                         TProcRegAndBuild *registration, int32_t rc, int32_t ucpr, int32_t nr_inks,
                         const char *const *ink_names, const char *const *ink_books, int32_t black_index, int32_t proof,
                         int32_t complete, const char *product, const char *gradation, const char *linearisation,
                         const char *curve, const double *values, int32_t value_count, const char *date, double wenc,
                         double benc, int32_t cdb_supp, const TProcAttributes *attributes);
    int32_t NewMeasuredProc(const char *name, const char *type, double wenc, double benc, int32_t nr_inks,
                            int32_t cdb_supp, const double *values36, const char *const *ink_names,
                            const char *const *ink_books, int32_t black_index, int32_t complete, int32_t proof,
                            const TProcAttributes *attributes);
    // Replaces a loaded XYZ-device process (or an empty print process) of a registered list by
    // a measured process of count patches (device: count x inks values, lab: count x 3) with the
    // grid steps and smoothing of its model. Referenced, or null.
    TProc *MakeMeasuredProc(TProcRegAndBuild *registration, const char *name, int32_t count, const double *device,
                            const double *lab, int32_t steps, double smoothing, const TProcAttributes *attributes);

    // ---- chart models and derived processes
    // Replaces the loaded process of the name by a measured process of the chart data (taken
    // over in every case): an N-and-K process for chart layout 13, else a multi-colour process.
    // Only N-and-K, multi-colour, empty print processes and XYZ-device processes without a
    // model file are replaced. Referenced, or null.
    TProc *ApplyChartModel(const char *name, int32_t layout, int32_t data_kind, TProcFileData *chart,
                           int32_t patch_count, const int32_t *wavelengths, const TProcAttributes *attributes,
                           int32_t option1, int32_t option2);
    // A measured process of the name from CGATS data sets (one, or several CMYK sets of a larger
    // ink set with the converter option and list), entered into the list file
    // "qxcms_proc.res" of folder with the registration; an existing process of the name is
    // deleted first only with overwrite. Not yet permanently stored; referenced, or null.
    TProc *ImportMeasurements(const std::vector<const TCgats *> &sets, const char *folder,
                              TProcRegAndBuild *registration, int32_t proof, int32_t converter_option,
                              const std::vector<std::vector<int32_t>> *converter_list, const char *name,
                              int32_t overwrite, std::vector<int32_t> *patch_numbers);
    // An ICC device process with an ink order over the profile of an ICC process (or of the
    // ICC process a part process selects from), else over a profile sampled from the process
    // (the process's cached profile "<name>.icc" of the writable "cmn"); referenced, or null.
    // black_generation is a black-generation preset (TProcLinkGCRPar) or null: a classic
    // preset makes a profile of the new process's own (sampled, "<new name>.icc" in "cmn")
    // whose colour-to-device table draws its black by the preset, and the process keeps a copy
    // of the preset; a process of fewer than four inks or without black, or a preset of
    // another kind, is refused.
    TProc *MakeICCDevProc(TProc *process, const int32_t *ink_order, const void *black_generation, int32_t options);
    TProc *NewICCDevProc(TProc *process, const int32_t *ink_order, const void *black_generation, int32_t options)
    {
        return MakeICCDevProc(process, ink_order, black_generation, options);
    }
    // A unified process of processes over a base; referenced, or null.
    TProc *MakeUnifiedProc(TProc *const *processes, int32_t count, TProc *base, const double *values, const char *name);

    // ---- database operations
    int32_t RemoveProc(const char *name);
    int32_t DeleteProc(const char *name);
    int32_t CopyProc(const char *source, const char *destination, int32_t save);
    // A new process of the name mixing the measurements of processes (weights or null for
    // equal ones): measured-data processes patch by patch, XYZ-device processes through their
    // model files record by record. 0 or -1.
    int32_t MixProcs(TProc *const *processes, const double *weights, int32_t count, const char *name);
    int32_t SetDefaultProc(const char *name);
    const char *GetDefaultProcName(const char *type) const;
    int32_t CountProcs(const char *type, int32_t *total, int32_t *count) const;
    const char *NextStoredProcName(int32_t *state, const char *type_prefix, int32_t complete_only, int32_t nr_inks,
                                   const char *const *books);
    // The next loaded process that passes every given filter (see the unit); restart starts
    // the walk again. Null at the end.
    const char *NextProcName(const char *const *inks, const char *const *books, int32_t nr_inks, int32_t ink_set,
                             int32_t exact_count, int32_t unordered, int32_t restart, const char *type_prefix,
                             const char *klass, int32_t complete_only, int32_t permanent_only, int32_t icc_selection,
                             int32_t table_selection, const char *illuminant);
    // The next loaded process after *state (0 starts; the state counts the processes walked)
    // that meets the criteria; null at the end.
    const char *FindProcName(int32_t *state, const TProcSearch &criteria) const;
    // The names of the stored, complete table print processes of the inks that the colour
    // group of the ink database accepts (see the unit); empty when the group is unknown.
    std::vector<std::string> *ListGroupTableProcs(std::vector<std::string> *list, int32_t nr_inks, const char *group,
                                                  const char *const *books, const char *const *inks, int32_t ink_set,
                                                  int32_t include_epm);
    // The display names of those processes, each got and given back once; empty when one of
    // them cannot be got.
    std::vector<std::string> *LoadProfiles(std::vector<std::string> *list, int32_t nr_inks, const char *group,
                                           const char *const *books, const char *const *inks, int32_t ink_set,
                                           int32_t include_epm);
    // The conversion tables of a special ink book are the table processes of the colour group
    // named by the book's code: their names, and their display names.
    std::vector<std::string> *ListBookConversionProcs(std::vector<std::string> *list, int32_t nr_inks, const char *code,
                                                      const char *const *books, const char *const *inks,
                                                      int32_t ink_set, int32_t include_epm)
    {
        return ListGroupTableProcs(list, nr_inks, code, books, inks, ink_set, include_epm);
    }
    std::vector<std::string> *LoadBookConversionProcs(std::vector<std::string> *list, int32_t nr_inks, const char *code,
                                                      const char *const *books, const char *const *inks,
                                                      int32_t ink_set, int32_t include_epm)
    {
        return LoadProfiles(list, nr_inks, code, books, inks, ink_set, include_epm);
    }
    int32_t IsProcInUse(const char *name, std::vector<std::string> *users);
    // Who uses a process: the stored links (names and their products, one entry each) and the
    // colour strategies (names). Each given list is emptied first. True when any uses it.
    bool GetUsers(const char *name, std::vector<std::string> *links, std::vector<std::string> *products,
                  std::vector<std::string> *strategies);
    int32_t GetProcInks(const char *name, const char **type, int32_t *black, int32_t *nr_inks,
                        const char *const **books, const char *const **inks) const;
    static int32_t GetSafeFileName(const char *name, char *out, int32_t size);
    int32_t GetCachedProfilePath(const char *name, char *out, int32_t size);
    int32_t IsSpecProc(const char *name, const char *second) const;
    int32_t SetProcTexts(TProc *process, const char *proofer, const char *ink_limit, const char *epl_name);
    int32_t DropIfUnused(TProc *process);

    // Accessors by name; an unknown name gives the value noted.
    int32_t ProcExists(const char *name) const { return FindProc(name) ? 1 : 0; }
    int32_t GetNrOfInks(const char *name) const;            // 0
    int32_t GetBlackIndex(const char *name) const;          // -1
    int32_t IsBlackFourth(const char *name) const;          // 0
    const char *const *GetInkBooks(const char *name) const; // null
    const char *const *GetInkNames(const char *name) const; // null
    // The two further per-ink text arrays of a process: the process text block keeps no texts
    // per ink beyond the ink and book names, so every process answers null, as an unknown name.
    const char *const *GetInkTexts1(const char *) const { return nullptr; }
    const char *const *GetInkTexts2(const char *) const { return nullptr; }
    int32_t GetInkSetId(const char *name) const;     // 0
    const char *GetProcName(const char *name) const; // null: the type
    // The stored spelling of a process's name; null when unknown.
    const char *GetStoredProcName(const char *name) const
    {
        TProc *p = FindProc(name);
        return p ? p->GetName() : nullptr;
    }
    const char *GetKindText(const char *name) const { return GetProcName(name); }
    const char *GetProcSubtype(const char *name) const;                  // null
    const char *GetProcPath(const char *name) const;                     // null
    int32_t GetProcVersion(const char *name) const;                      // -1
    const char *GetProcIlluminant(const char *name) const;               // null
    const double *GetProcValues(const char *name, int32_t *count) const; // null
    double GetWhiteEncoding(const char *name) const;                     // 0
    double GetBlackEncoding(const char *name) const;                     // 0
    // -1 when unknown or when the two encodings are equal.
    int32_t GetEncodings(const char *name, double *white, double *black) const;
    int32_t GetRange(const char *name, double *no_ink, double *full_ink) const
    {
        return GetEncodings(name, no_ink, full_ink);
    }
    int32_t GetUserCount(const char *name) const;
    int32_t SetUserCount(const char *name, int32_t count);
    int32_t AddUser(const char *name);
    int32_t RemoveUser(const char *name);
    int32_t GetUcpr(const char *name) const;
    int32_t SetUcpr(const char *name, int32_t value);
    int32_t GetProofFlag(const char *name) const;
    int32_t GetComplete(const char *name) const;
    int32_t SetComplete(const char *name, int32_t value);
    int32_t GetCdbSupport(const char *name) const;
    void SetCdbSupport(const char *name, int32_t value);
    int32_t IsCdbSupported(const char *name) const { return GetCdbSupport(name); }
    const char *GetProduct(const char *name) const;
    int32_t SetProduct(const char *name, const char *text);
    const char *GetGradTable(const char *name) const;
    int32_t SetGradTable(const char *name, const char *text);
    const char *GetLinTable(const char *name) const;
    int32_t SetLinTable(const char *name, const char *text);
    const char *GetScreening(const char *name) const;
    const char *GetSubstrate(const char *name) const;
    int32_t IsICCDevProc(const char *name) const;   // -1
    int32_t IsReadOnlyProc(const char *name) const; // 0

    // ---- listings of the colour database
    // Description of a loaded process; false when unknown.
    bool Describe(const char *name, TProcDescription *out) const;
    int32_t GetNrOfProcs(int32_t *count) const;
    // Next loaded process name after *iterator (0 starts): with a prefix only names starting
    // with it (without case), with only_supported only those with colour-database support;
    // "klab" is never listed. Null at the end.
    const char *NextProcName(int32_t *iterator, const char *prefix, int32_t only_supported) const;

private:
    TProc *FindInkProcByNames(const char *const *books, const char *const *inks, bool have_inks, int32_t count,
                              int32_t black, const char *name, int32_t matcher, const char *illuminant, TWFC *group,
                              TProc *exclude, int32_t no_parts, int32_t overprint_model);
    TProc *SearchPair(bool ordered, const char *const *books, const char *const *inks, bool have_inks, int32_t count,
                      int32_t black, const char *name, const char *illuminant, TWFC *group, TProc *exclude,
                      int32_t no_parts, int32_t overprint_model);
    TObjEl *ElementOf(const TProc *process) const;
    // Samples a process into an ICC profile of its own (device to CIELAB and back) in the
    // writable "cmn" folder, as "<name>.icc" or under the given file name; with a classic
    // black-generation preset the black of the colour-to-device table follows the preset. Its
    // path, or "" when none can be made.
    std::string SampleProfile(TProc *process, const TProcLinkGCRParClassic *black_generation = nullptr,
                              const std::string &file_name = {});
    void MakeColorimetricProcesses();
    // Both none, or both with equal backgrounds.
    static bool SameGroup(const TWFC *a, const TWFC *b);

    std::unique_ptr<TObjList> registrations_;
    uint8_t exact_ink_match_ = 0;
    uint8_t ink_model_only_ = 0;
    uint8_t reuse_restricted_ = 0;
    // The walk of FindProcessesUsingInks and the name it last answered.
    int32_t ink_users_state_ = 0;
    std::string ink_users_name_;
    TProc *wide_gamut_ = nullptr;
    std::string wide_gamut_name_;
    struct Source {
        std::string file, folder;
        int32_t read_only;
        bool icc;
    };
    std::vector<Source> sources_;
    int32_t walk_position_ = 0; // the filtered listing's place in the loaded list
    // Processes that callers still held when the lists were unloaded: no longer listed or
    // found by name, but kept until their holders release them (uses counts those holders'
    // references; 0 for a process kept only because a held one converts through it).
    struct Retired {
        std::unique_ptr<TProc> process;
        int32_t uses = 0;
    };
    std::vector<Retired> retired_;
    Retired *FindRetired(const TProc *process);
    // Moves the listed processes with outstanding references of callers (and the processes
    // they build on) out of the list before it is emptied.
    void RetireHeldProcs();
    // Deletes retired processes that neither a holder nor another retired process needs.
    void DropUnneededRetired();

public:
    // Number of unloaded processes still kept for their holders.
    int32_t GetNrOfRetiredProcs() const { return int32_t(retired_.size()); }
};
