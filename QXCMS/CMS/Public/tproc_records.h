// Small value types of the processes: the inversion parameters of a destination process
// (TMap), the modification time of a file (TTimeStamp), the descriptive texts of a new process
// (TProcAttributes), the substrate correction of a process (TBackgrCorr) and the fast 8-bit
// Neugebauer interpolator (TFNgb).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class TProc;
class TIlluminant;
class TObserver;
class TMeasGeom;

// Parameters of one inversion (colour to device values) of a destination process.
class TMap {
public:
    TMap(int32_t black_index, int32_t keep_black, int32_t mode_value, int32_t black_mode, double max_black,
         int32_t channel_count, int32_t intent, int32_t gamut_mapping);
    TMap(const TMap &other) = default;
    TMap &operator=(const TMap &other) = default;
    virtual ~TMap() = default;

    void SetBlack(double value)
    {
        fixed_black_ = value;
        fixed_black_flag_ = 1;
    }
    double GetBlack() const { return fixed_black_; }
    void SetKeepBlack(int32_t flag) { keep_black_ = flag; }
    void SetMaxBlack(double value) { max_black_ = value; }
    void SetSmoothBlackUse(uint8_t use) { smooth_black_use_ = use; }
    void SetSmoothBlackWeight(double value) { smooth_black_weight_ = value; }
    void SetSmoothBlackLightness(double value) { smooth_black_lightness_ = value; }
    void SetGamutMapping(int32_t technique) { gamut_mapping_ = technique; }
    // Black generation for destinations with more than three channels.
    void UpdateBlackMode() { black_mode_ = channel_count_ > 3 ? 1 : 0; }

    int32_t GetStatus() const { return status_; }
    int32_t GetBlackIndex() const { return black_index_; }
    int32_t GetKeepBlack() const { return keep_black_; }
    int32_t GetModeValue() const { return mode_value_; }
    void SetModeValue(int32_t value) { mode_value_ = value; }
    int32_t GetBlackMode() const { return black_mode_; }
    double GetMaxBlack() const { return max_black_; }
    int32_t GetChannelCount() const { return channel_count_; }
    void SetChannelCount(int32_t n) { channel_count_ = n; }
    int32_t HasFixedBlack() const { return fixed_black_flag_; }
    int32_t GetIntent() const { return intent_; }
    void SetIntent(int32_t intent) { intent_ = intent; }
    uint8_t GetSmoothBlackUse() const { return smooth_black_use_; }
    double GetSmoothBlackWeight() const { return smooth_black_weight_; }
    double GetSmoothBlackLightness() const { return smooth_black_lightness_; }
    int32_t GetGamutMapping() const { return gamut_mapping_; }

private:
    int32_t status_ = 0;
    int32_t black_index_;
    int32_t keep_black_;
    int32_t mode_value_;
    int32_t black_mode_;
    double max_black_;
    int32_t channel_count_;
    int32_t fixed_black_flag_ = 0;
    int32_t intent_;
    double fixed_black_ = 1.0;
    uint8_t smooth_black_use_ = 0;
    double smooth_black_weight_ = 0;
    double smooth_black_lightness_ = 0;
    int32_t gamut_mapping_;
};

// C forms: a record on the heap (null when it cannot be made), and a copy of every field.
TMap *t_map_new(int32_t black_index, int32_t keep_black, int32_t mode_value, int32_t black_mode, double max_black,
                int32_t channel_count, int32_t intent, int32_t gamut_mapping);
void t_map_copy(TMap *destination, const TMap *source);

// The modification time of one file, to notice that another program changed it. Times have
// a resolution of one second and are kept as local broken-down time.
class TTimeStamp {
public:
    // No file: the current local time.
    TTimeStamp();
    // The file's time; with create, an empty file is made first when none exists.
    TTimeStamp(const char *path, int32_t create);
    TTimeStamp(const TTimeStamp &) = default;
    TTimeStamp &operator=(const TTimeStamp &) = default;
    virtual ~TTimeStamp() = default;

    // With a file: reads its time again when it changed (-1 when it cannot be read); without
    // one: takes the current time.
    int32_t Update();
    // Recreates the (data-less) marker file empty and takes its new time; -1 without a file.
    int32_t Touch();
    // 1 when the file is not later than the stamp (and always without a path or file).
    int32_t IsUpToDate() const;
    int32_t IsNewerThan(const TTimeStamp &other) const;
    void Assign(const TTimeStamp &other) { *this = other; }
    // Sets the time from a broken-down time (second, minute, hour, day, month from 0, years
    // since 1900), or clears it with null.
    void SetTime(const int32_t *time6);
    // The same from a calendar time, and whether that time was read from the file.
    void SetTime(std::time_t t);
    void SetHasFile(bool from_file) { has_file_ = from_file ? 1 : 0; }
    int32_t ReadFileTime(const char *path);

    bool HasTime() const { return has_time_; }
    bool HasFile() const { return has_file_ != 0; }
    const std::string &Path() const { return path_; }

private:
    static int32_t Compare(const int32_t *a, const int32_t *b);
    static int32_t FileTime(const char *path, int32_t *time6);

    bool has_time_ = false;
    int32_t time_[6] = {}; // second, minute, hour, day, month, year
    std::string path_;
    uint8_t has_file_ = 0;
};

// Descriptive texts carried into the description of a new process.
struct TProcAttributes {
    enum Text {
        InkLimit,
        EplName,
        Proofer,
        Text4,
        Substrate,
        Screening,
        InkType,
        Text8,
        MeasGeomName,
        Text10,
        IlluminantName,
        Text12,
        MeasCondition,
        Text14,
        ExtendedGamutId,
        Count
    };
    int32_t version = 0;
    std::string texts[Count];
};

// A Neugebauer model over n inks and m outputs: the values of every ink combination (corner c
// with bit j set has ink j at full) weighted by Demichel, with each ink's effective coverage
// taken from its single-ink curve (values of m outputs at the device values steps_at, running
// from 1 down to 0) scaled between its ends; an ink whose curve does not move its first
// output is taken as linear.
class TNgbModel {
public:
    // corners: 2^n rows of m values, row c with bit j set meaning ink j present; curves: for
    // each ink, steps rows of m values at the device values steps_at.
    TNgbModel(int32_t n, int32_t m, std::vector<double> corners, std::vector<double> steps_at,
              std::vector<double> curves);
    int32_t Evaluate(const double *device, double *out) const;
    int32_t Status() const { return status_; }

private:
    int32_t n_, m_;
    std::vector<double> corners_, steps_at_, curves_;
    int32_t status_ = 0;
};

// The correction of a process's XYZ values for a substrate whose colour differs from the
// process's own white.
class TBackgrCorr {
public:
    using DevToXYZFunc = int32_t (*)(TProc *process, const double *device, double *xyz);
    TBackgrCorr(int32_t n, const double *background_xyz, const double *white_xyz, const double *transparencies,
                TProc *process, int32_t flag, DevToXYZFunc dev_to_xyz);
    // A deep copy: the correction keeps only numbers, no tie to the process it was made for.
    TBackgrCorr(const TBackgrCorr &other);
    TBackgrCorr &operator=(const TBackgrCorr &) = delete;
    virtual ~TBackgrCorr();
    int32_t Evaluate(const double *device, double *xyz_correction) const;
    int32_t Status() const { return model_ ? model_->Status() : -1; }

private:
    int32_t n_;
    std::unique_ptr<TNgbModel> model_;
};

// 8-bit Neugebauer interpolator over n inputs and m outputs.
class TFNgb {
public:
    // values: with layout 1 per output (values[o * 2^n + c]), with layout 0 per corner
    // (values[c * m + o]); corner c with bit j set has input j at full.
    TFNgb(int32_t n, int32_t m, int32_t input_low, int32_t input_high, int32_t output_low, int32_t output_high,
          const double *values, int32_t layout);
    virtual ~TFNgb();
    virtual int32_t Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                            int32_t count) const;
    // The combined opacity (0 to 255) of one-output models per sample: out[s * out_step]. -1 for
    // a model of another output count or a failed one.
    virtual int32_t ConvertOpacity(const uint8_t *const *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                   int32_t count) const
    {
        if (m_ != 1)
            return -1;
        uint8_t *planes[1] = {out};
        return Convert(in, in_step, planes, out_step, count);
    }
    int32_t Failed() const { return failed_; }
    int32_t Inputs() const { return n_; }
    int32_t Outputs() const { return m_; }
    // The multiplication table a * w / 255 rounded half up, shared by every interpolator.
    static const uint8_t *MultiplicationTable();

private:
    uint8_t n_, m_;
    int32_t length_;
    std::vector<uint8_t> corners_; // m tables of length_ bytes
    uint8_t input_table_[256] = {};
    uint8_t output_table_[256] = {};
    int32_t failed_ = 0;
};
