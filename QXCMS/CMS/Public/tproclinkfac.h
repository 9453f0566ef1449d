// Process-link factory (link and device-link registrations of the folders that hold
// "qxcms_proc_link.res", links between processes) and the black-generation preset factory.
#pragma once

#include "tlinkresolutions.h"
#include "tobj.h"
#include "tproclink.h"
#include "tproclinkgcrparfac.h"
#include "tproclinkpl.h"
#include "tproclinkregandbuild.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class TProc;
class TMap;
class TIlluminant;
class TObserver;
class TMeasGeom;
struct FilePacker;

struct TLinkRegistration {
    std::string name;
    std::string file;
    std::string folder;
    int32_t kind; // 0 process links, 1 device links
    int64_t stamp;
};

class TProcLinkFac : public TCMSObjFac {
public:
    TProcLinkFac() = default;
    using TCMSObjFac::SetLibrary;
    void SetLibrary(TLibrary *library) override;
    std::vector<std::string> ListLinkFolders();
    int32_t RegisterLinkList(const char *list_file, const char *folder_path, const char *folder_name, int32_t kind);
    TProcLink *GetLink(const char *name, TProc *source, TProc *destination, const TIlluminant *illuminant,
                       const TObserver *observer, const TMeasGeom *geometry, int32_t option, const void *link_map);
    bool NeedsSync();
    int32_t Reset() override;

    // ---- registrations of link lists
    // Registers the list file of a product folder (channel class 0 for "qxcms_proc_link.res",
    // 1 for "cms_device_link.res") and loads the links it describes; a list that is already
    // registered is scanned again. 0, or -1 when the list cannot be registered.
    int32_t AddRegistration(const char *file_name, const char *folder_path, const char *product, int32_t channel_class);
    // Loads the links of a registration that are not loaded yet (same product and name); 0.
    int32_t ScanRegistration(TProcLinkRegAndBuild *registration);
    TProcLinkRegAndBuild *FindRegistration(const char *product, int32_t channel_class) const;
    size_t RegistrationCount() const { return link_lists_.size(); }
    // Writes the entries of links whose permanence changed, then flushes every list; 0, or -1
    // when a list could not be written.
    int32_t FlushLinkLists();
    // 1 when a registered link list changed on disk since it was read or written.
    int32_t AnyLinkListChanged();

    // ---- loaded links
    // The loaded link of that product and name (both without ASCII case), referenced; null
    // when there is none or it is unusable.
    TProcLink *OpenStoredLink(const char *product, const char *name);
    // The two process names of a loaded link; -1 and both outputs null when there is none.
    int32_t GetLinkProcNames(const char *product, const char *name, const char **source, const char **destination);
    TProcLink *ReferenceLink(TProcLink *link);
    // Lets go of the factory's own reference to a link nobody else holds (the link is deleted);
    // a permanent link, or one still in use, stays. 0.
    int32_t DropIfUnused(TProcLink *link);
    // The link's processes with one more reference in the process factory (null without).
    TProc *GetSrcProc(const TProcLink *link);
    TProc *GetDstProc(const TProcLink *link);
    // 1 when a loaded link's black-generation preset has exactly that name.
    int32_t IsGCRPresetUsed(const char *name);

    // ---- making links
    // A link from source to destination as the block describes it, referenced: an equal loaded
    // link when the block allows reuse, else a new one. Null on failure (reported).
    TProcLink *MakeProcLink(const char *product, TProc *source, TProc *destination, const TCMS_ProcLinkParams *block);
    // Whether a link from source to destination converts group by group (a dirty link).
    bool NeedsDirtyLink(const TProc *source, const TProc *destination) const;
    // A new permanent stored device link of that product and name (its entry is written by the
    // next FlushLinkLists), referenced; null on failure.
    TProcLink *MakeStoredLink(const char *product, const char *name, TProc *source, TProc *destination,
                              const TCMS_ProcLinkParams *block);
    // The first loaded link with equal parameters and an equal preset (not referenced).
    TProcLink *FindEqualLink(const char *product, TProc *source, TProc *destination, const TCMS_ProcLinkParams *block);
    // The first loaded link that can serve the request through a part link: the same master
    // processes with at least the asked inks leading in the same order, equal parameters for the
    // rest and an equal preset; null when none.
    TProcLink *FindMasterLink(const char *product, TProc *source, TProc *destination, const TCMS_ProcLinkParams *block);
    // A link of the class the processes and the block call for, over the processes of the
    // masters' inks with the asked inks leading (an equal loaded link when the block allows
    // reuse), wrapped in a part link when those differ from the asked processes. Not
    // adopted: the caller hands it to AdoptLink. Null on failure.
    TProcLink *BuildProcLink(const char *product, TProc *source, TProc *destination, const TCMS_ProcLinkParams *block);
    // Takes a usable link into the loaded links (one more reference) and returns it; an
    // unusable link that nobody holds is deleted and the result is null.
    TProcLink *AdoptLink(TProcLink *link);
    // "procl_" and six random digits, after five refused candidates "procl_%05d" from a
    // counter; a candidate is refused when a loaded link of the product has it or its table
    // file exists. 0, or -1 when the buffer is too small.
    int32_t MakeUniqueLinkName(const char *product, char *buffer, int32_t size);
    // Makes sure the product (trimmed, lower-case) has its two link lists in the writable tree
    // and registers lists it had to create. A product that is no plain folder name (a
    // separator, "..", control characters) is refused. 0 or -1.
    int32_t EnsureLinkLists(const char *product);
    // Names and products of the loaded links of the writable tree's products whose source or
    // destination process has that name (links named "_tmp_..." and removed ones left out).
    int32_t ListLinksOfProcess(const char *process, std::vector<std::string> *names,
                               std::vector<std::string> *products);
    int32_t CountLinksOfProcess(const char *process);
    // 1 when a link uses the process (names and products appended when the lists are given).
    int32_t FindLinksOfProcess(const char *process, std::vector<std::string> *names,
                               std::vector<std::string> *products);
    // A link for an inversion: a loaded link matching the inversion parameters (defaults when
    // null) or a new one made with their intent and black mode and the value as link mode.
    TProcLink *MakeMappedProcLink(const char *product, TProc *source, TProc *destination, const char *illuminant_name,
                                  const TObserver *observer, const TMeasGeom *geometry, int32_t value,
                                  const TMap *inversion);
    // Inversion parameters for a pair of processes (owned by the caller).
    static TMap *MakeDefaultMap(const TProc *source, const TProc *destination, int32_t intent, int32_t last);
    // The loaded link of that product and name serving those byte ranges, referenced; null
    // with "No Such Process link in database !!".
    TProcLink *GetProcLink(const char *product, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                           int32_t out_to);
    // The next loaded link (from the first with first set) that passes the given filters (null
    // or -1: any); its name, or null at the end. The link itself goes to *link when asked.
    const char *FindStoredLink(const char *product, const char *source, const char *destination, int32_t black_mode,
                               int32_t intent, int32_t permanent_only, const char *illuminant, int32_t first,
                               TProcLink **link);
    // The next stored link of that kind (product) from that source to that destination process
    // (names or file names, without case), with that intent and black mode (-1 any) and that
    // illuminant (null any); empty or null filters match all. Links whose source or destination
    // process is only temporary are skipped, and with saveable_only the links that are not
    // stored ones. restart starts the walk again. The name, or null at the end.
    const char *FindNextLink(const char *product, const char *source, const char *destination, int32_t intent,
                             int32_t black_mode, int32_t saveable_only, const char *illuminant, int32_t restart,
                             TProcLink **link);
    // When set, permanent links are not reused; the previous value.
    uint8_t SetSkipPermanent(uint8_t on)
    {
        const uint8_t old = skip_permanent_;
        skip_permanent_ = on;
        return old;
    }
    uint8_t GetSkipPermanent() const { return skip_permanent_; }
    // ---- storing, copying and removing stored links
    // Makes the link a stored one of its product: its link lists exist, its table file is
    // written (computed when missing), its entry registered and the lists flushed; the
    // processes it was made from stay referenced by the link. 0, or -1 (reported).
    int32_t StoreLink(TProcLink *link, int32_t with_table);
    // Copies the stored link of product and name to new_name, in new_product or (null, empty)
    // the same product: same parameters and preset, the table file copied as it is (computed
    // when the model has none). A stored link already under the new name is replaced. 0, or
    // -1 (reported).
    int32_t CopyLink(const char *product, const char *name, const char *new_name, const char *new_product);
    // Removes the stored link: its entry leaves the link list, its table files leave the
    // writable tree and the factory lets go of it (users keep their reference). 0, or -1 when
    // it is not loaded or a file cannot be deleted (reported).
    int32_t RemoveLink(const char *product, const char *name);
    // True when the link's table file ("pl" or "mcdl") is in the product folder of a tree.
    bool LinkFileExists(const char *product, const char *name, int32_t report);
    bool StoredLinkExists(const char *product, const char *name, int32_t report)
    {
        return LinkFileExists(product, name, report);
    }
    // Reads a link archive (as TProcLink::Export writes them) whose description begins with the
    // kind text (the text the export was given) and stores its link under the given name: the
    // link of the archive's product is made (a loaded link of that name gives way to it) and
    // its table, companion and refinement files go into the writable tree. With store 0 the
    // archive is only checked. 0; -1 with the reason in message (size bytes): "Not enough
    // memory", "Archive is not <kind>", the archive's own errors, a process not found, a file
    // not written.
    int32_t ImportLinkFP(TLibrary *library, const char *archive, const char *name, const char *kind, char *message,
                         int32_t size, int32_t store);
    // The same for a link carried inside an opened archive (a strategy archive), read from the
    // archive's current field up to the field's end: with store set the whole link is stored;
    // with store 0 the import ends after the table file.
    int32_t ImportLinkFP(TLibrary *library, FilePacker *archive, const char *name, const char *product, char *message,
                         int32_t size, int32_t store);

    // Converts one colour from a source process (normalised values: 1 white, 0 black; Lab,
    // XYZ and spectra as they are) into a destination process (normalised the same way) under
    // the library's illuminant, observer and measurement geometry. 0, or -1 for a spectral
    // destination, an unknown process, a link that cannot be built, and the alternative
    // gamut mappers (no longer supported). Conversions among "lab", "lab_wp", "xyz" and from
    // "spec" are made here; device processes convert through the link between them (to and
    // from XYZ of the process, absolute). A process without a model of its own (a bare
    // description) converts only through a device converter installed below.
    int32_t ConvertColour(const char *source, const double *values, const char *destination, double *out,
                          const TMap *map, int32_t alternative, void *extra);
    // Conversion of one colour for processes that have no model of their own, installed by the
    // code that gives such descriptions a model (process-wide; none by default). Never asked
    // when both processes have models. Arguments as ConvertColour.
    using DeviceConverter = int32_t (*)(void *user, TLibrary *library, const char *source, const double *values,
                                        const char *destination, double *out, const TMap *map);
    static void SetDeviceConverter(DeviceConverter converter, void *user);

    // ---- the factory's operations by product and name
    // The loaded link of that product and name (not referenced), or null.
    TProcLink *FindLink(const char *product, const char *name) const { return FindLoaded(product, name); }
    // Stores the link (its lists made, its table written when asked, its entry recorded and the
    // lists flushed); its two processes get one more user and the process lists are saved.
    // 0 or -1 (the first failing step stops the operation).
    int32_t SaveProcLink(TProcLink *link, int32_t with_table);
    // Copies a stored link under a new name (into new_product when given). 0 or -1 (reported).
    int32_t CopyProcLink(const char *product, const char *name, const char *new_name, const char *new_product);
    // Removes a stored link: -2 and nothing changed when a colour strategy uses it; else its
    // processes lose one user, its entry and table files go. 0, or -1 when it is unknown or a
    // step fails.
    int32_t RemoveProcLink(const char *product, const char *name);
    // Recalculates the table of a stored link. 0, or -1 when unknown or when the link fails.
    int32_t RecalculateProcLink(const char *product, const char *name);
    // Values of a loaded link of that product and name; the stated default when it is not
    // loaded or unusable.
    int32_t GetLinkUcpl(const char *product, const char *name);            // 0
    int32_t SetLinkUcpl(const char *product, const char *name, int32_t v); // 1 when unknown
    int32_t GetLinkBlackMode(const char *product, const char *name);       // 0
    int32_t GetLinkIntent(const char *product, const char *name);          // 3
    int32_t GetLinkUseB2A(const char *product, const char *name);          // 0
    int32_t GetLinkGamutMapping(const char *product, const char *name);    // 0
    int32_t GetLinkCMYKPolicy(const char *product, const char *name);      // 0
    int32_t GetLinkBPC(const char *product, const char *name);             // 0
    int32_t GetLinkRenderingIntent(const char *product, const char *name) { return GetLinkIntent(product, name); }
    int32_t GetLinkBlackMapping(const char *product, const char *name) { return GetLinkBlackMode(product, name); }
    int32_t GetLinkBlackPointCompensation(const char *product, const char *name) { return GetLinkBPC(product, name); }
    const char *GetLinkIlluminant(const char *product, const char *name);     // null
    TProcLinkGCRPar *GetLinkGCRPreset(const char *product, const char *name); // null
    // The next loaded link of the product (from the first when first is set), links with the
    // previous-permanent mark left out and, with table_file_only, links without a "pl" or
    // "mcdl" table file in the trees. Its name and process names; null at the end.
    const char *NextLinkOfProduct(const char *product, const char **source, const char **destination, int32_t first,
                                  int32_t table_file_only);
    // Products of the writable tree that hold a "qxcms_proc_link.res".
    std::vector<std::string> ListLinkProducts() { return ListLinkFolders(); }
    const TLinkResolutions &GetTableResolutions() { return Resolutions(); }
    // The first loaded link serving that product and name for those code ranges (not referenced).
    TProcLink *FindLinkByRanges(const char *product, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                                int32_t out_to) const;
    // A variant of the stored link of that name for other code ranges (not yet adopted); null
    // when the link is not loaded.
    TProcLink *LoadStoredLink(const char *product, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                              int32_t out_to);
    // The first loaded link matching the inversion request (permanent links skipped under the
    // skip-permanent flag), not referenced; null when none.
    TProcLink *FindMappedLink(const char *product, TProc *source, TProc *destination, const TIlluminant *illuminant,
                              const TObserver *observer, int32_t value, const TMap *inversion) const;
    // Converts one colour between two processes of the database through a link the factory
    // keeps for later conversions. -1 for the destination "spec", an unknown or unusable
    // process or link, and the alternative gamut mappers (no longer supported).
    int32_t ConvertColorValues(const char *source, const double *values, const char *destination, double *out,
                               const TMap *map, int32_t alternative, void *extra);
    // A temporary stored-link copy of the model whose table is filled through the callback,
    // adopted (one reference for the caller); null on failure.
    TProcLink *MakeUserDefinedLink(TProcLink *model, void *user, TProcLinkPl::ConversionFn callback,
                                   int32_t black_mapping, int32_t high_resolution, int32_t argument, int32_t expand);

    int32_t CorrectionInks() const { return correct_inks_; }
    const std::vector<TLinkRegistration> &Registrations() const { return registrations_; }
    // Grid resolutions of link tables, read from the configuration on first use (once in the
    // life of the factory).
    const TLinkResolutions &Resolutions();

private:
    int32_t correct_inks_ = 4;
    uint8_t skip_permanent_ = 0;
    TLinkResolutions resolutions_;
    std::vector<TLinkRegistration> registrations_;
    std::vector<std::unique_ptr<TProcLinkRegAndBuild>> link_lists_;

    TProcLink *FindLoaded(const char *product, const char *name) const;
    // The process of the master's inks with the process's own inks leading, referenced.
    TProc *NormalisedProc(TProc *process);
    // Hands a new link to the factory's list (one use); a link the list does not take is
    // deleted and the result is null.
    TProcLink *Take(std::unique_ptr<TProcLink> link);
};

// The master's ink indices with the given ones first, then the master's other inks in
// ascending order, then -1 (master_inks + 1 entries).
std::vector<int32_t> CompleteInkOrder(const int32_t *order, int32_t count, int32_t master_inks);

// The product of a proofing device's display name (compared ignoring ASCII case); null for
// any other name.
const char *ProofDeviceProduct(const char *display_name);
