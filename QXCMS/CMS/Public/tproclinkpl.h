// The stored device link: a process link that converts sample planes through precomputed 8-bit
// tables (sampled from the link's colour conversion) and can be stored in the colour database:
// a link of at most four inks a side through its link conversion, kept in the link-table file
// "<name>.pl"; a link with more inks on a side or a multi-colour destination through its
// tetrahedral tables, kept in the multi-table file "<name>.mcdl"; its entry in the product's
// link list.
#pragma once

#include "tproclink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct md_tetrab_t;
struct cmsif_conv;

struct TProcLinkPlConvDeleter {
    void operator()(cmsif_conv *c) const;
};
using TProcLinkPlConv = std::unique_ptr<cmsif_conv, TProcLinkPlConvDeleter>;

struct TProcLinkPlTableDeleter {
    void operator()(md_tetrab_t *t) const;
};
using TProcLinkPlTable = std::unique_ptr<md_tetrab_t, TProcLinkPlTableDeleter>;

// The multi-table form of a table of a source with more than four inks: one fine table per
// ink combination of the source's ink set (over only the inks of its combination) and one
// coarse table over all inks.
struct TProcLinkPlTableSet {
    int32_t low_resolution = 0;  // grid points of the all-ink table
    int32_t high_resolution = 0; // grid points of the combination tables
    int32_t extra = 0;           // 1 for a CMYK set (the colour error beside the four inks)
    int32_t outputs = 0;         // 4 for a CMYK set, else the destination ink count
    // Per combination one entry per source ink: the table input it feeds, -1 absent (no ink),
    // -2 held solid.
    std::vector<std::vector<int32_t>> maps;
    TProcLinkPlTable all;
    std::vector<TProcLinkPlTable> tables; // one per map
};

class TProcLinkPl : public TProcLink {
public:
    // Conversion of one colour for table builds: source v values in, destination values out
    // (one per ink of the destination), the colour error into *error; 0 or -1.
    using ConversionFn = int32_t (*)(void *object, const double *src, double *dst, double *error);

    // Largest multi-table file read (bytes) and largest table (nodes) built or read.
    static constexpr int64_t kMaxMcdlBytes = int64_t(512) << 20;
    static constexpr int64_t kMaxTableNodes = int64_t(1) << 26;

    // From a parameter block (not permanent).
    TProcLinkPl(TLibrary *library, const char *product, const char *name, TProc *source, TProc *destination,
                const TCMS_ProcLinkParams *block);
    // From the loaded stored link of that product and name serving those byte ranges.
    TProcLinkPl(TLibrary *library, const char *product, const char *name, int32_t in_from, int32_t in_to,
                int32_t out_from, int32_t out_to);
    // A copy of a model link under a new name (not permanent).
    TProcLinkPl(const TProcLinkPl &model, const char *name);
    // From link parameters and a preset: a link-list entry (permanent).
    TProcLinkPl(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset);
    ~TProcLinkPl() override;

    // ---- overrides of the link base
    int32_t Rebuild(void *a, void *b) override;
    int32_t Build(int32_t flag, void *a, void *b) override;
    int32_t ReleaseTables() override;
    int32_t LoadTablesFrom(int32_t flag, void *a, void *b) override;
    int32_t LoadStoredTable() override;
    int32_t Recalculate() override;
    int32_t NeedsBuild(int32_t count, void *a, void *b) override;
    // The grid points of the table the link builds for its processes and product.
    int32_t GetGridSize() override;
    int32_t ConvertInterleaved32(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                 int32_t count) override;
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override;
    int32_t ConvertInterleavedFast(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                   int32_t count) override;
    void *GetExtraTable() override { return nink_.get(); }
    int32_t AddProperty(const char *key, const char *value, void *) override;
    int32_t GetProperty(const char *key, char *out, void *) override;
    // 1 when the link converts through a table: its link conversion (with its representation)
    // or its N-ink or CMYK table.
    int32_t HasTable() override;
    // The link conversion of a stored link whose link-table file ("<name>.pl") was loaded.
    TProcLinkRep *GetRepresentation() override;
    // Whether the link holds a table: its link conversion's, or expanded multi-colour tables.
    bool HoldsTables() const;
    cmsif_conv *GetLinkConversion() const { return conv_.get(); }
    int32_t Export(const char *file, const char *kind, char *message, size_t size) override;
    int32_t ExportToStream(void *archive, char *message, size_t size) override;
    int32_t Save(int32_t table, void *a, void *b) override;
    int32_t AddToLinkList() override;
    int32_t IsPermanent() override { return permanent_; }
    int32_t MakePermanent(int32_t state) override;
    int32_t IsPermanentChanged() override { return changed_; }
    int32_t GetPreviousPermanent() override { return previous_permanent_; }
    int32_t SetPreviousPermanent(int32_t state) override { return previous_permanent_ = state, 0; }
    // Puts the ink-correction curves of the source's and the destination's correction groups
    // on the link conversion (nothing without one): each source ink's input curve and each
    // destination ink's output curve from its group entry, composed with the input curves
    // given to the build. 0, -1 when the curves cannot be set.
    int32_t BuildAccelerators() override;

    // ---- slots of the stored link
    virtual int32_t BuildTables(int32_t force, int32_t high_resolution, void *object, ConversionFn callback,
                                int32_t argument, const double *input_curves, const double *output_curves,
                                int32_t expand);
    virtual int32_t IsBlackGenerationLink() { return 0; }
    // Builds the multi-colour tables the link needs (CMYK table, table over all source inks)
    // through the callback; with expand the tables themselves, else table sets count as
    // present; force builds every kind anew. 0, -1 on failure, -2 when stopped.
    int32_t BuildMultiColourTables(void *object, ConversionFn callback, int32_t expand, int32_t force = 0);

    // Which multi-colour tables the link needs: a table over all source inks when either side has
    // more than four inks, a CMYK table for a multi-colour destination with a CMYK combination.
    // A link of at most four inks a side converts through its link conversion instead (a link
    // stored before link-table files were written for such links keeps one table over all
    // source inks in a multi-table file, which still loads).
    bool NeedsNInkTables() const;
    bool NeedsCMYKTables() const;
    bool NeedsMultiColourTables() const { return NeedsNInkTables() || NeedsCMYKTables(); }
    // Every needed kind present: its table, or with expanded false its table set.
    bool HasMultiColourTables(bool expanded = true) const;
    const TProcLinkPlTableSet *GetNInkTableSet() const { return nink_set_.get(); }
    const TProcLinkPlTableSet *GetCMYKTableSet() const { return cmyk_set_.get(); }
    // Table format and grid points for the link's processes and product; 0.
    int32_t GetTableResolution(int32_t high_resolution, const char *product, int32_t *format,
                               int32_t *grid_points) const;

    // ---- the multi-table file
    // 1 written, 0 not (reported).
    int32_t WriteMcdl(const char *product, const char *name);
    // 0 read (or nothing to read), 1 tables already present, -1 failed (status 6 for a newer
    // file version).
    int32_t ReadMcdl(int32_t expand);
    // Parses the bytes of a multi-table file into the link's tables or table set (with expand a
    // set is expanded into its table too); 0, -1 for a damaged or newer file (nothing of it is
    // kept then).
    int32_t ParseMcdl(const uint8_t *data, size_t size, int32_t expand = 0);
    // The text dump of the tables, one line per node; 0 or -1.
    int32_t DumpTables(const char *file, void *, void *);
    // The path of the link's multi-table file in the product folder of a tree ("w" or "r").
    std::string McdlPath(const char *tree) const;
    // The path the link's link-table file is saved to in the writable tree (the lower-case
    // safe name), or empty.
    std::string LinkTablePath() const;
    // Writes the link's table (built when missing) as an ICC version 2 device-link profile with
    // a 16-bit lookup table, atomically. 0, or -1 with the reason in the message buffer.
    int32_t ExportICCDeviceLink(const char *path, char *message, size_t size);

    // Grid points of the coarse all-ink table of a table set with that fine grid: a quarter of
    // the steps for large grids of 4k + 1 points, half of them for odd grids; 0 for none (the
    // coarse nodes must lie on the fine grid).
    static int32_t CoarseGridPoints(int32_t fine);
    static int32_t DefaultConversionCallback(void *link, const double *src, double *dst, double *error);
    static int32_t ProcessKindCode(const char *kind);

protected:
    // Samples the conversion over a grid of the source inks into a table with the destination's
    // outputs (4 and the colour error with the CMYK flag); 0, 1 not made, -1 cancelled.
    // With an ink map only the inks it feeds are table inputs (absent inks no ink, a held ink
    // solid).
    int32_t FillTable(TProcLinkPlTable &slot, int32_t grid_points, int32_t cmyk, void *object, ConversionFn callback,
                      int32_t progress_from, int32_t progress_to, const std::vector<int32_t> *map = nullptr);
    // One table over all source inks, or for a source of more than four inks of a known ink set
    // a table set (expanded into the table slot when asked); 0, 1 failed, 2 expansion failed.
    int32_t BuildTableSet(TProcLinkPlTable &table, int32_t cmyk, std::unique_ptr<TProcLinkPlTableSet> &set,
                          void *object, ConversionFn callback, int32_t expand);
    // The fine all-ink table of a set; 0, 1 failed (the slot keeps what it held).
    int32_t ExpandTableSet(const TProcLinkPlTableSet &set, TProcLinkPlTable &slot) const;
    // Expands the present sets whose table is missing; 0, or 2 when an expansion failed.
    int32_t ExpandMissingTables();
    void SetRangeCurves(md_tetrab_t *table) const;
    int32_t OutputsOf(int32_t cmyk) const;
    // A stored link of at most four inks a side converts through its link-table file when the
    // product folder holds one; 0 loaded, -1 none (a multi-table file of an older store serves then).
    int32_t LoadLinkTableFile(const char *name);
    // Channel maps of both sides for a link conversion: the processes' channel orders, 255
    // past their ink counts.
    void ChannelMaps(uint8_t *src_map, uint8_t *dst_map) const;
    // The node conversion of a link conversion's build: the conversion callback of the running
    // build with the link's conversion object.
    static int RepConversion(TProcLink *link, const double *in, double *out, double *gamut);
    // The link's progress callback during a link conversion's build (total passed twice).
    static int32_t RepProgress(void *data, int32_t total, int32_t done, int32_t extra);
    // Removes the writable tree's link-table file of the name (after its multi-table file was
    // written anew).
    void RemoveStaleLinkTableFile(const char *name);

    TProcLinkPlConv conv_;
    // The input curves the last build was given (256 normalised values a source ink), which
    // the source's correction curves are composed with; empty when none were given.
    std::vector<double> given_input_curves_;
    TProcLinkPlTable cmyk_, nink_;
    std::unique_ptr<TProcLinkPlTableSet> nink_set_, cmyk_set_;
    std::vector<std::pair<std::string, std::string>> private_tags_;
    int32_t permanent_ = 1, previous_permanent_ = 0, changed_ = 0;
    // Conversion object and callback of the link conversion being built.
    void *build_object_ = nullptr;
    ConversionFn build_callback_ = nullptr;
};

// The black-generation link: a stored device link from a process with a black ink to itself
// that takes each colour to its Lab value and separates it again under the link's preset, so
// that it regenerates the black of an existing separation.
class TProcLinkPlGCR : public TProcLinkPl {
public:
    TProcLinkPlGCR(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset);
    // The process is source and destination.
    TProcLinkPlGCR(TLibrary *library, const char *product, const char *name, TProc *process,
                   const TCMS_ProcLinkParams *block);

    int32_t BuildBlackMap() override;
    int32_t ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a,
                          int32_t flag_b) override;
    int32_t IsBlackGenerationLink() override { return 1; }
};

// A link between two processes that use only the leading inks of the processes of an existing
// link, its master link, which does the conversion: missing source channels get the code of no
// ink, surplus destination channels are computed and dropped. No tables or files of its own.
class TProcLinkPart : public TProcLink {
public:
    // Status 1 when the parameters cannot be made, 2 without memory for the maps.
    TProcLinkPart(TLibrary *library, TProc *source, TProc *destination, TProcLink *master);
    ~TProcLinkPart() override;

    int32_t Prepare(void *a, void *b) override;
    int32_t Build(int32_t flag, void *a, void *b) override;
    int32_t LoadTables(void *a, void *b) override;
    int32_t LoadTablesFrom(int32_t flag, void *a, void *b) override;
    int32_t ConvertInterleaved32(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                 int32_t count) override;
    int32_t ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                               int32_t count) override;
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override;
    TProcLink *GetWorkingLink() override;
    int32_t IsPermanent() override { return 0; }
    TProcLink *GetMasterLink() const { return master_; }

private:
    std::vector<int32_t> src_map_, dst_map_;
    TProcLink *master_ = nullptr; // one reference in the link factory
};
