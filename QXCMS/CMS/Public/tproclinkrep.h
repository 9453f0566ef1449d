// The table-driven form of a process link: an 8-bit tetrahedral table (up to four inputs and
// four outputs) between one 8-bit curve per input and output slot, an optional one-output gamut
// table, and the names of the signals on both sides. It is built by sampling a link at every
// grid node, converts sample planes byte by byte, and is stored in link-table files (".pl").
//
// Codes and values: signals travel as bytes; the link works with values in 0..1 (1.0 = no ink).
// IC1 / IC0 are the input codes of the values 1.0 / 0.0, OC1 / OC0 the output codes.
//
// Results follow the representation's convention: 1 for success and 0 for failure; a
// constructor leaves status() 0 (usable) or -1. Every failure is reported once through
// reuse_error. One representation belongs to one thread at a time (conversion writes scratch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LIN_INTERP;
struct md_tetrab_t;
class TProcLink;

// Limits of the representation and of the link-table files it reads.
namespace qxcms_linkrep_limits {
inline constexpr int kMaxSignals = 4;      // signals per side, table inputs and outputs
inline constexpr int kMaxGridPoints = 256; // grid points per table input
inline constexpr int kMinGridPoints = 2;
inline constexpr int kMaxCurvePoints = 4096;              // points per stored curve
inline constexpr std::uint64_t kMaxFileBytes = 64u << 20; // largest link-table file read
} // namespace qxcms_linkrep_limits

inline constexpr std::size_t kLinkRepHeaderSize = 268;
inline constexpr std::size_t kLinkRepDirectorySize = 128;
inline constexpr std::size_t kLinkRepDefinitionSize = 248;
inline constexpr std::size_t kLinkTableStrucSize = 212;
inline constexpr std::size_t kLinkRepNameMax = 79;

// The definition the link conversion set-up fills for a new representation.
struct TProcLinkRepDef {
    int32_t nr_inputs = 0;
    int32_t nr_outputs = 0;
    int32_t black_input = 255;  // input slot of a black that bypasses the table, 255 = none
    int32_t black_output = 255; // its output slot
    int32_t table_inputs = 0;   // written back for formats 0 and 1
    int32_t table_outputs = 0;
    int32_t grid_points = 0;
    float ic1 = 255.0f, ic0 = 0.0f, oc1 = 255.0f, oc0 = 0.0f;
    uint8_t input_map[4] = {255, 255, 255, 255};  // input slot -> input signal
    uint8_t output_map[4] = {255, 255, 255, 255}; // output slot -> output signal
    char input_names[4][256] = {};
    char output_names[4][256] = {};
    char input_second_names[4][256] = {};
    char output_second_names[4][256] = {};
    char input_definition[256] = {};
    char output_definition[256] = {};
    int32_t input_kind = 0;
    int32_t output_kind = 0;
};

// Table structure record (212 bytes in files; the code-range floats big-endian there).
struct LinkTableStruc {
    uint32_t record_length = kLinkTableStrucSize;
    uint32_t data_length = 0;
    uint8_t zero = 0;
    uint8_t kind = 0;
    uint16_t inputs = 0;
    uint16_t outputs = 0;
    uint16_t grid_points = 0;
    uint16_t extra_nodes = 0;
    float ic1 = 0, ic0 = 0, oc1 = 0, oc0 = 0;
    uint8_t input_map[4] = {};  // table input -> input slot, 255 = none
    uint8_t output_map[4] = {}; // table output -> output slot, 255 = none
};

// Curve record of one side (n + 175 bytes in files, followed by the curve data).
struct LinkCurveRecord {
    uint32_t record_length = 0;
    uint32_t data_length = 0;
    uint16_t points = 0;
    float x1 = 255, x0 = 0;   // abscissa codes of the values 1.0 and 0.0
    float y1 = 255, y0 = 0;   // ordinate codes of the values 1.0 and 0.0
    std::vector<uint8_t> map; // curve i belongs to signal map[i]
};

// What a caller of the loader wants: format (-1 = the stored one), code ranges and slot maps.
struct LinkMirrorRequest {
    int32_t format = -1;
    uint16_t nr_inputs = 0;
    uint16_t nr_outputs = 0;
    double ic1 = 255, ic0 = 0, oc1 = 255, oc0 = 0;
    uint8_t input_map[4] = {255, 255, 255, 255};
    uint8_t output_map[4] = {255, 255, 255, 255};
    int32_t fill = -1;
};

// Curve information of one side.
struct LinkCurveInfo {
    int32_t points = 0;
    double x1 = 0, x0 = 0, y1 = 0, y0 = 0;
    uint8_t map[4] = {255, 255, 255, 255};
};

struct LinkRepHeader {
    char magic[8] = {};
    char version[4] = {};
    uint16_t nr_inputs = 0, nr_outputs = 0;
    uint16_t black_input = 255, black_output = 255;
    uint8_t input_map[4] = {255, 255, 255, 255};
    uint8_t output_map[4] = {255, 255, 255, 255};
    char date[80] = {};
    char name[80] = {};
    uint8_t format = 0;
};

struct LinkRepDirectory {
    int32_t def_offset = 0;
    uint32_t def_length = 0;
    int32_t table_offset = 0;
    uint32_t table_length = 0;
    int32_t gamut_offset = 0;
    uint32_t gamut_length = 0;
    uint32_t curve_offset = 0;
    uint32_t curve_length = 0;
    uint32_t out_curve_offset = 0;
    uint32_t out_curve_length = 0;
    // Reserved bytes 40-119 of the directory, kept as a loaded file had them.
    uint8_t reserved[80] = {};
};

struct LinkRepDefinitionBlock {
    int32_t in_offset = 0;
    uint32_t in_length = 0;
    int32_t out_offset = 0;
    uint32_t out_length = 0;
    char in_name[80] = {};
    char out_name[80] = {};
    uint8_t in_kind = 0, out_kind = 0;
    float in_point[3] = {};
    float out_point[3] = {};
};

class TProcLinkRep {
public:
    // Conversion of one node: (link, input values, output values out, gamut value out); -1 fails.
    using ConvertFn = int (*)(TProcLink *link, const double *in, double *out, double *gamut);
    // Progress of a build: (data, nodes, node number, unused); non-zero cancels.
    using ProgressFn = int32_t (*)(void *data, int32_t total, int32_t done, int32_t extra);
    // The colour cleaner run over a finished build when the build asks for cleaning: (the
    // representation, the link whose cleaner settings apply, input signals, output signals,
    // grid points); it does nothing (0) when the link's settings name nothing; non-zero fails
    // the build. Registered once by the colour cleaner; none registered means no cleaning.
    using CleanFn = int (*)(TProcLinkRep *rep, TProcLink *link, int inputs, int outputs, int grid_points);
    static void SetCleaner(CleanFn fn);

    // An empty representation of the table format (0: 3 inputs, 33 points; 1: 4 inputs,
    // 16 points; 2: from the definition) for the definition; test status().
    TProcLinkRep(int format, const char *name, TProcLinkRepDef &def);
    // Loads the link-table file folder + file name (the folder trimmed, the file name trimmed
    // and lower-cased); test status().
    TProcLinkRep(const char *folder, const char *file_name);
    ~TProcLinkRep();
    TProcLinkRep(const TProcLinkRep &) = delete;
    TProcLinkRep &operator=(const TProcLinkRep &) = delete;

    int32_t status() const { return status_; }

    // ---- building
    int SetGamut();
    int GetNrOfNodes() const;
    int NextNode(int32_t *index);
    int SetNodeValues(const int32_t *index, const double *values, double gamut);
    int GetNodeValues(const int32_t *index, double *values);
    // The node's output values by output signal (1 no ink; signals the table does not feed stay
    // 1) and, when asked, its gamut value (0 without a gamut table); 1, or 0 for an index
    // outside the table or a signal beyond count.
    int GetNodeOutputs(const int32_t *index, double *values, int count, double *gamut) const;
    static TProcLinkRep *BuildFromLink(TProcLinkRepDef &def, int format, const char *name, TProcLink *link, int clean,
                                       ConvertFn convert, const double *in_point, const double *out_point,
                                       void *progress_data, ProgressFn progress);

    // ---- conversion (planes indexed by signal; steps in bytes, interleaved steps in samples)
    int Convert(const uint8_t *const *in, int in_step, uint8_t *const *out, int out_step, long count);
    int ConvertInterleaved(const uint8_t *in, int in_step, uint8_t *out, int out_step, long count);
    int ConvertGamut(const uint8_t *const *in, uint8_t *out, long count);

    // ---- curves and definitions (side 1 = input, 0 = output)
    // The definition of one side, as qxcms_pr_def_set.
    int DefSet(const char *def_name, int kind, int count, const char *const *names, const char *const *second,
               int input_side, const double *point);
    int SetLUTValues(int side, int points, const double *x, const double *y);
    int GetLUTValues(int side, int points, double *out) const;
    const LinkCurveInfo *GetCurveInfo(int side, LIN_INTERP **interpolators);
    // 64 pointers: 32 signal names, then 32 second names of the side (null past the count).
    char **GetDefinition(int side, char *name, int *kind, int *count);
    TProcLinkRep *Mirror(LinkMirrorRequest &request, int transfer);

    // ---- files
    int Save(const char *folder, const char *file_name);
    // The file's bytes (what Save writes); empty when the representation has no table.
    std::vector<uint8_t> Serialise();
    // A representation read from the bytes of a link-table file (test status()); null only when
    // memory runs out.
    static TProcLinkRep *FromBytes(const uint8_t *data, std::size_t size);

    // ---- accessors
    const LinkRepHeader &header() const { return header_; }
    const LinkRepDirectory &directory() const { return directory_; }
    const LinkTableStruc *structure() const { return struc_.get(); }
    const LinkTableStruc *gamut_structure() const { return gamut_struc_.get(); }
    int32_t fill() const { return fill_; }
    void set_fill(int32_t fill) { fill_ = fill; }
    int format() const { return header_.format; }
    md_tetrab_t *table() const { return table_; }
    md_tetrab_t *gamut_table() const { return gamut_; }
    const uint8_t *input_slot_curve(int slot) const;
    const uint8_t *output_slot_curve(int slot) const;
    bool has_input_curves() const { return in_record_ != nullptr; }
    const char *input_texts() const { return in_texts_.empty() ? nullptr : (const char *)in_texts_.data(); }
    const char *output_texts() const { return out_texts_.empty() ? nullptr : (const char *)out_texts_.data(); }

    // Process-wide switch: build a gamut table with every representation (on at start).
    static void SetGamutSwitch(bool on);
    static bool GamutSwitch();

private:
    TProcLinkRep();
    void Load(const char *folder, const char *file_name);
    int Parse(const uint8_t *data, std::size_t size, const char *file_name);
    int ApplyCurves();
    int SignalOfInputSlot(int slot) const;
    int SignalOfOutputSlot(int slot) const;
    uint8_t SlotCurveByte(const LIN_INTERP *li, int slot, int j, bool round, int side) const;
    void FreeSide(int side);

    int32_t status_ = 0;
    LinkRepHeader header_;
    LinkRepDirectory directory_;
    LinkRepDefinitionBlock def_;
    std::unique_ptr<LinkTableStruc> struc_;
    md_tetrab_t *table_ = nullptr;
    std::vector<uint8_t> node_codes_;
    int32_t fill_ = 0;
    std::vector<uint8_t> in_texts_, out_texts_;
    std::unique_ptr<LinkTableStruc> gamut_struc_;
    md_tetrab_t *gamut_ = nullptr;
    std::unique_ptr<LinkCurveRecord> in_record_, out_record_;
    // Forward and inverse interpolator of every signal of each side.
    std::vector<LIN_INTERP *> in_fwd_, in_inv_, out_fwd_, out_inv_;
    // Slot curves (256 bytes each, empty for none).
    std::vector<uint8_t> in_slot_[4], out_slot_[4];
    bool in_slots_made_ = false, out_slots_made_ = false;
    uint8_t identity_[256] = {};
    // Conversion scratch.
    std::vector<uint8_t> constant_;
    // Definition scratch: 32 names and 32 second names per side.
    char *in_names_[64] = {}, *out_names_[64] = {};
    LinkCurveInfo in_info_, out_info_;
};

// Loads a link-table file and returns it in the convention the request asks for (mirrored when
// it differs); the request's format becomes the stored one when it was -1 or asked for the other
// of formats 0 and 1. Null on failure.
TProcLinkRep *qxcms_pl_load_master(const char *folder, const char *file_name, LinkMirrorRequest &request);

// Sets the definition of one side (input_side 1 / 0); count must equal that side's signals.
int qxcms_pr_def_set(TProcLinkRep *rep, const char *def_name, int kind, int count, const char *const *names,
                     const char *const *second_names, int input_side, const double *point);
