// ICC lookup-table tag types: lut8 / lut16 ("mft1", "mft2") and lutAtoB / lutBtoA
// ("mAB ", "mBA "), with the gamut and device-side curve variants.
#pragma once

#include "ticctag.h"

#include <memory>
#include <utility>
#include <vector>

struct md_tetrad_t;
struct mat_t;

// Colour lookup table of the lutAtoB and lutBtoA tags: n inputs in [0, 1] on a regular grid
// (the first input slowest, the m outputs innermost), m single-precision outputs per node.
// Three inputs are read by tetrahedral interpolation, four to eight by multilinear
// interpolation over the 2^n corners of the cell; every output passes the output function,
// which by default clamps to [0, 1]. Tables of more than eight inputs (the ICC format allows
// fifteen) are read by simplex interpolation so that no corner walk of 2^n entries is needed.
class CLUT {
public:
    using OutputFn = float (*)(float);
    // Most inputs of the corner-walking evaluation.
    static constexpr int kMaxCornerInputs = 8;

    // grid16: grid points per input (the first `inputs` used, each at least 2); values:
    // outputs x node count floats, copied.
    CLUT(int inputs, const uint8_t *grid16, int outputs, int precision, const float *values);
    virtual ~CLUT() = default;
    CLUT(const CLUT &) = default;
    CLUT &operator=(const CLUT &) = default;

    // m outputs from n inputs; 0.
    int Evaluate(double *out, const double *in) const;
    // Replaces the output function (null restores the clamp to [0, 1]).
    void SetOutputFunction(OutputFn fn);
    int Inputs() const { return n_; }
    int Outputs() const { return m_; }
    int Precision() const { return precision_; }
    const uint8_t *Grid() const { return grid_; }
    const std::vector<float> &Values() const { return values_; }
    size_t NodeCount() const { return nodes_; }

private:
    void EvaluateSimplex(float *res, const float *x) const;

    OutputFn output_;
    int n_, m_, precision_;
    uint8_t grid_[16] = {};
    size_t strides_[16] = {};
    size_t nodes_ = 0;
    int max_index_[16] = {};
    std::vector<float> values_;
    std::vector<size_t> corners_; // 2^n offsets from a cell's origin (n <= kMaxCornerInputs)
};

// Piecewise-linear table at x = j / (entries - 1), extrapolating along the end segments.
double icc_table_eval(const std::vector<double> &t, double x);

// The common part of the lut8 and lut16 tags ("mft1", "mft2"): matrix, input curves, colour
// lookup table of doubles (tetrahedral, md_tetrad) and output curves. A tag read from a
// profile keeps its bytes and parses them on first need, in steps: the header, ParseMatrix,
// ParseInputTables, ParseCLUT, ParseOutputTables, UpdateSize. The steps that depend on the
// layout, the tables and writing belong to TICCLut8Type and TICCLut16Type.
class TICCLutType : public TICCTag {
public:
    ~TICCLutType() override;

    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    uint32_t GetSize() override;
    void Write(std::ostream &os, int32_t *status) override = 0;
    void Print(std::FILE *f) override = 0;
    int GetGridPointCount() override;
    // Replace the curves of a side (one table per channel; null tables: the identity); status.
    virtual int32_t SetInputTables(int32_t entries, const double *const *tables) = 0;
    virtual int32_t SetOutputTables(int32_t entries, const double *const *tables) = 0;
    virtual int32_t GetInputTables(int32_t *entries, double **tables);
    virtual int32_t GetOutputTables(int32_t *entries, double **tables);
    virtual void UpdateSize() = 0;
    virtual int32_t EvaluateGamut(const double *in, double *out, double *aux, int32_t device);
    // The 3x3 matrix from the nine s15Fixed16Numbers at bytes 12 to 47, row by row; 0.
    virtual int32_t ParseMatrix();
    // The identity; a matrix given is refused with status 2 (a new tag has no matrix).
    virtual int32_t InitMatrix(const double *matrix);
    virtual int32_t ParseInputTables() = 0;
    virtual int32_t ParseOutputTables() = 0;
    virtual int32_t ParseCLUT() = 0;
    // A new table of doubles filled from node count x outputs values in which the first input
    // channel varies fastest (null: all 0); status 2 when the table cannot be made.
    virtual int32_t InitCLUT(const double *values);

    int32_t SkipMatrix(int32_t on) { return std::exchange(skip_matrix_, on); }
    int32_t SkipInputCurves(int32_t on) { return std::exchange(skip_in_, on); }
    int32_t SkipOutputCurves(int32_t on) { return std::exchange(skip_out_, on); }
    int32_t GetInputEntryCount();
    int32_t GetOutputEntryCount();
    int32_t Parse();
    bool IsLut16() const { return lut16_; }
    // The CIELAB encoding of the connection-space side of a table of a CIELAB profile of the
    // given major version (the input of a B2A and a gamut table, the output of an A2B table):
    // the steps beside the table encode CIELAB as the version does (version 2 the legacy
    // 16-bit encoding, L* 100 at 0xFF00 and a*, b* 0 at 0x8000; version 4 L* 100 at full scale
    // and a*, b* 0 at 128/255), while a lut8 table holds the 8-bit encoding (L* 100 at 255,
    // a*, b* 0 at 128) and a lut16 table the legacy one in either version. The table's side is
    // scaled from the one encoding to the other.
    void SetLabConnection(int32_t major);
    const std::vector<uint8_t> *SourceBytes() const override { return bytes_.empty() ? nullptr : &bytes_; }

protected:
    // From tag data: copies the bytes; channels and grid points from bytes 8 to 10.
    TICCLutType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, bool lut16, const char *pcs);
    // A new tag: the counts only; the subclass builds it with Create.
    TICCLutType(uint32_t sig, bool lut16, uint32_t in, uint32_t out, uint32_t grid, uint32_t stored);
    // Node count, InitMatrix, InitCLUT, SetInputTables, SetOutputTables, each stopping at a
    // failure with its status; then the size.
    void Create(uint32_t in_entries, uint32_t out_entries, const double *matrix, const double *const *in_tables,
                const double *clut, const double *const *out_tables);
    // The entry counts, node count and bounds of a tag read from data; 0 or 2.
    int32_t ParseHeader();
    // entries values per channel from byte at (one byte or uInt16 each, by the layout); 2
    // before the header was checked.
    int32_t ReadCurves(size_t at, uint32_t entries, uint32_t channels, std::vector<std::vector<double>> &curves);
    // The table's values from byte at, node after node, the last input channel fastest.
    int32_t ReadCLUT(size_t at);
    int32_t Run(const double *in, double *out, bool skip_in, bool skip_out);
    // Replaces the curves of a side with entries points per channel; status.
    int32_t ReplaceCurves(bool input, int32_t entries, const double *const *tables);
    // Writes the tag in its layout ("mft1" or "mft2").
    void WriteLayout(std::ostream &os, int32_t *status);
    void PrintLayout(std::FILE *f, const char *type_line);

    bool lut16_;
    // Factors from the connection-space encoding of the steps beside the table to the table's
    // own (L*, a*, b*), for its input or its output side (1: the same encoding).
    double pcs_in_[3] = {1, 1, 1}, pcs_out_[3] = {1, 1, 1};
    std::vector<uint8_t> bytes_;
    bool parsed_ = false;
    uint32_t grid_ = 0;
    uint32_t in_entries_ = 0, out_entries_ = 0;
    double matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::vector<double>> in_curves_, out_curves_;
    md_tetrad_t *clut_ = nullptr;
    int64_t nodes_ = 0;
    int32_t skip_matrix_ = 0, skip_in_ = 0, skip_out_ = 0;
};

// lut8 ("mft1"): 256 entries per curve, one byte per value; used as such for the preview tags.
class TICCLut8Type : public TICCLutType {
public:
    TICCLut8Type(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, const char *pcs)
        : TICCLutType(sig, data, size, stored, false, pcs)
    {
    }
    TICCLut8Type(uint32_t sig, uint32_t in, uint32_t out, uint32_t grid, const double *matrix,
                 const double *const *in_tables, const double *clut, const double *const *out_tables, uint32_t stored)
        : TICCLutType(sig, false, in, out, grid, stored)
    {
        Create(256, 256, matrix, in_tables, clut, out_tables);
    }

    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    // With tables the entries must be 256 ("... must have 256 steps.", 7); without, 256.
    int32_t SetInputTables(int32_t entries, const double *const *tables) override;
    int32_t SetOutputTables(int32_t entries, const double *const *tables) override;
    // 48 + 256 x inputs + (node count + 256) x outputs.
    void UpdateSize() override;
    // 256 bytes per input channel from byte 48.
    int32_t ParseInputTables() override;
    // 256 bytes per output channel after the table.
    int32_t ParseOutputTables() override;
    // One byte per value after the input tables.
    int32_t ParseCLUT() override;
};

// lut16 ("mft2"): entry counts at bytes 48 and 50 (0: no curves of that side), uInt16 values.
class TICCLut16Type : public TICCLutType {
public:
    TICCLut16Type(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, const char *pcs)
        : TICCLutType(sig, data, size, stored, true, pcs)
    {
    }
    TICCLut16Type(uint32_t sig, uint32_t in, uint32_t out, uint32_t grid, uint32_t in_entries, uint32_t out_entries,
                  const double *matrix, const double *const *in_tables, const double *clut,
                  const double *const *out_tables, uint32_t stored)
        : TICCLutType(sig, true, in, out, grid, stored)
    {
        Create(in_entries, out_entries, matrix, in_tables, clut, out_tables);
    }

    void Write(std::ostream &os, int32_t *status) override;
    void Print(std::FILE *f) override;
    // Without tables, or with fewer than 2 entries, the 2-entry identity.
    int32_t SetInputTables(int32_t entries, const double *const *tables) override;
    int32_t SetOutputTables(int32_t entries, const double *const *tables) override;
    // 52 + 2 x (input entries x inputs + (node count + output entries) x outputs).
    void UpdateSize() override;
    // The input entries' uInt16 values per input channel from byte 52.
    int32_t ParseInputTables() override;
    // The output entries' uInt16 values per output channel after the table.
    int32_t ParseOutputTables() override;
    // uInt16 values after the input tables.
    int32_t ParseCLUT() override;
};

// Device-side curves are left out for one evaluation when the device flag is above 0.
template <class Base>
class TICCLutA2BOf : public Base {
public:
    using Base::Base;
    int32_t Evaluate(const double *in, double *out, double *, int32_t device) override
    {
        if (this->status_ != 0)
            return 2;
        return this->Run(in, out, device > 0, false);
    }
};
template <class Base>
class TICCLutB2AOf : public Base {
public:
    using Base::Base;
    int32_t Evaluate(const double *in, double *out, double *, int32_t device) override
    {
        if (this->status_ != 0)
            return 2;
        return this->Run(in, out, false, device > 0);
    }
};
template <class Base>
class TICCLutGamtOf : public Base {
public:
    using Base::Base;
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override
    {
        return this->EvaluateGamut(in, out, aux, device);
    }
};
using TICCLut8A2BType = TICCLutA2BOf<TICCLut8Type>;
using TICCLut8B2AType = TICCLutB2AOf<TICCLut8Type>;
using TICCLut8GamtType = TICCLutGamtOf<TICCLut8Type>;
using TICCLut16A2BType = TICCLutA2BOf<TICCLut16Type>;
using TICCLut16B2AType = TICCLutB2AOf<TICCLut16Type>;
using TICCLut16GamtType = TICCLutGamtOf<TICCLut16Type>;

// lutAtoB ("mAB ") and lutBtoA ("mBA ").
class TICCLutABType : public TICCTag {
public:
    TICCLutABType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored, bool a2b);
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
    void Write(std::ostream &os, int32_t *status) override;
    int GetGridPointCount() override { return clut_ ? clut_->Grid()[0] : 0; }

protected:
    int32_t Parse();
    // End of the elements that follow the 32-byte head one after the other.
    uint32_t WalkEnd() const;
    int32_t ReadCurves(uint32_t offset, uint32_t count, std::vector<std::unique_ptr<TICCTag>> &curves,
                       uint32_t &element_size, bool stop_on_bad);
    int32_t RunCurves(std::vector<std::unique_ptr<TICCTag>> &curves, double *v, double *aux, int32_t device);

    bool a2b_;
    std::vector<uint8_t> bytes_;
    uint32_t offsets_[5] = {}; // B curves, matrix, M curves, CLUT, A curves
    uint32_t sizes_[5] = {};
    double matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double moff_[3] = {};
    bool has_matrix_ = false;
    bool whole_ = false; // written back as the bytes read
    std::unique_ptr<CLUT> clut_;
    std::vector<std::unique_ptr<TICCTag>> a_, m_, b_;
};

class TICCLutA2BType : public TICCLutABType {
public:
    TICCLutA2BType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
        : TICCLutABType(sig, data, size, stored, true)
    {
    }
};
class TICCLutB2AType : public TICCLutABType {
public:
    TICCLutB2AType(uint32_t sig, const uint8_t *data, uint32_t size, uint32_t stored)
        : TICCLutABType(sig, data, size, stored, false)
    {
    }
};
class TICCLutB2AGamtType : public TICCLutB2AType {
public:
    using TICCLutB2AType::TICCLutB2AType;
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device) override;
};

constexpr double kICCGamutDiagonal = 375.69426615253343;
