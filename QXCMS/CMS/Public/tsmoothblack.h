// Smooth black: how much black a colour converted by a link should carry, and with which weight
// the link's inversion should hold it. The GCR kind replaces the grey component of cyan, magenta
// and yellow by black along fitted curves within the preset's ink limit (and can re-separate a
// colour and match its Lab again); the minimal kind searches a black start from the link itself.
//
// Device values: 1.0 = no ink. Inside, inks are levels 0 (no ink) .. 255 (full ink).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TProcLink;

// How the smooth black reaches the processes of its link: Lab of device values of the source
// (side 0) or destination (side 1), 0 or -1; black ink index and ink count of each process. Made
// from the link's processes and conditions, or given by the caller.
struct TSmoothBlackEnv {
    std::function<int32_t(int side, const double *values, double *lab)> lab;
    int32_t src_black = -1, dst_black = -1;
    int32_t src_inks = 4, dst_inks = 4;
    static TSmoothBlackEnv FromLink(TProcLink *link);
};

// ---- curve fitting and look-up helpers
// Fits quadratic end pieces and cubic Hermite inner pieces through n points (each axis divided
// by its scale) and samples them at `samples` equal steps of 0..1, times out_scale and clamped to
// 0..out_scale. 0, or the index of the piece that could not be fitted (1 for the first).
int sb_fit_curve(int n, const double *x, double x_scale, const double *y, double y_scale, double *table, int samples,
                 int monotone, double out_scale);
int sb_fit_quadratic(double x0, double y0, double x1, double y1, double e, double slope, double *c);
int sb_fit_cubic(double x0, double y0, double x1, double y1, double xs0, double s0, double xs1, double s1, double *c,
                 int monotone);
int sb_find_interval(int n, const double *table, double x);
double sb_interp_linear(int n, const double *xs, const double *ys, double x);

class TSmoothBlack {
public:
    explicit TSmoothBlack(TProcLink *link);
    TSmoothBlack(TProcLink *link, TSmoothBlackEnv env);
    TSmoothBlack(const TSmoothBlack &) = delete;
    TSmoothBlack &operator=(const TSmoothBlack &) = delete;
    virtual ~TSmoothBlack() = default;

    // Black value (0..1) the colour should carry.
    virtual double GetBlack(const double *lab, const double *values) = 0;
    // Use flag; the weight of the black in the inversion.
    virtual uint8_t GetBlackWeight(double black, double *weight) = 0;
    virtual int32_t IsInkLimited() = 0;
    virtual int32_t IsGCRKind() = 0;

    // Set when the object could not be made: no link, or its end points could not be measured.
    bool Failed() const { return failed_; }
    const double *SourceSolidLab() const { return src_solid_; }
    const double *DestinationSolidLab() const { return dst_solid_; }
    const double *SourceWhiteLab() const { return src_white_; }
    const double *DestinationWhiteLab() const { return dst_white_; }

protected:
    void MeasureEndPoints();
    int32_t Lab(int side, const double *values, double *lab) const;

    TProcLink *link_; // borrowed: the link owns the smooth black
    TSmoothBlackEnv env_;
    double src_solid_[3] = {}, dst_solid_[3] = {};
    double src_white_[3] = {100, 0, 0}, dst_white_[3] = {100, 0, 0};
    bool failed_ = false;
};

class TSmoothBlackGCR : public TSmoothBlack {
public:
    enum Variant { kNone = 0, kStandard = 1, kFaded = 2 };
    using TSmoothBlack::TSmoothBlack;

    double GetBlack(const double *lab, const double *values) override;
    uint8_t GetBlackWeight(double black, double *weight) override;
    int32_t IsInkLimited() override { return ink_limited_ ? 1 : 0; }
    int32_t IsGCRKind() override { return 1; }

    // Sets the object up from the link's preset (once); 0, or -1 when a curve cannot be made.
    int32_t Init(const double *source_solid_lab);
    int32_t Separate(const double *in, const double *lab, double *out);
    int32_t SetNeutralTable(const double *rows, int32_t count, int32_t inks);
    void SetNeutralCorrection(bool on) { neutral_on_ = on; }
    double CompressBlackPoint(double *lab);
    // Searches cyan, magenta, yellow (and black) so that the source prints the target Lab.
    int32_t MatchLab(const double *incoming, const double *generated, const double *target, double *result,
                     double acceptance, double *result_lab);
    int32_t InverseJacobian(const double *inks, double *inverse, const double *previous, int32_t force);

    // Levels in and out (cyan, magenta, yellow, black).
    void GenerateBlack(const double *in, double *out, double x, double chroma, bool darkest);
    void GenerateBlackFaded(const double *in, double *out, double chroma);

    bool initialised() const { return initialised_; }
    int variant() const { return variant_; }
    double gcr_amount() const { return A_; }
    double black_start() const { return B_; }
    double max_black() const { return Kmax_; }
    double ink_limit() const { return T_; }
    double gamma() const { return gamma_; }
    const std::vector<double> &compression_curve() const { return compression_; }
    const double *black_curve() const { return black_curve_; }

private:
    int32_t BuildCurves(const double *source_solid_lab);
    void CorrectNeutralBlack(double *levels, double x, double chroma);
    void Reseparate(const double *in, double *out, double x, double chroma);

    bool initialised_ = false;
    bool ink_limited_ = false;
    int variant_ = kNone;
    int mode_ = -1;
    bool inksave_ = false;
    bool compression_on_ = false, blend_ = false, boost_ = false;
    double b0_ = 0, boost_weight_ = 0.55, boost_ramp_ = 0.25;
    double exp_high_ = 2.5, exp_low_ = 0.8, gamma_ = 2.5;
    double B_ = 0, Kmax_ = 0, T_ = 0;
    double max_[4] = {};
    double saturation_ = 244.79999999999998;
    double chroma_limit_ = 40;
    double ink_to_black_[3][256] = {}, black_to_ink_[3][256] = {};
    double A_ = 0;
    std::vector<double> compression_;
    double black_curve_[256] = {};
    std::vector<double> neutral_; // 256 rows of four levels
    bool neutral_on_ = false;
};

class TSmoothBlackMinimal : public TSmoothBlack {
public:
    using TSmoothBlack::TSmoothBlack;

    double GetBlack(const double *lab, const double *values) override;
    uint8_t GetBlackWeight(double black, double *weight) override;
    int32_t IsInkLimited() override { return 0; }
    int32_t IsGCRKind() override { return 0; }
    // Searches the black start through the link; 0, or -1 when a conversion fails.
    int32_t Init();
    int state() const { return state_; }
    double limit() const { return P_; }

private:
    int state_ = 0; // 0 new, 1 searching, 2 ready, 3 failed
    double P_ = 0;
    double searching_ = 1.0;
};
