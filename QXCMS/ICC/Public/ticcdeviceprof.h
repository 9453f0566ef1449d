// ICC device profiles: method contexts, the method list, and the device profile that
// converts device values to and from colour by chains of tags, and that can be created from
// the system's own tables.
#pragma once

#include <vector>

#include "ticcprof.h"

#include <cstdint>

class TICCMethodContext {
public:
    TICCMethodContext(int32_t type, int32_t intent, const char *illuminant, const TObserver *observer,
                      const TMeasGeom *geometry, int32_t priority);
    TICCMethodContext(int32_t type, int32_t intent, int32_t priority);
    virtual ~TICCMethodContext() = default;
    int32_t Matches(const TICCMethodContext &requested) const;
    int32_t AcceptsConditions(const char *illuminant, const TObserver *observer) const;
    const char *IlluminantName() const { return status_ ? "ERR" : "D50"; }
    const char *ObserverName() const { return status_ ? "ERR" : observer_.Name(); }
    const char *GeometryName() const { return status_ ? "ERR" : TMeasGeom::NameOf(geometry_.Index()); }
    void Dump(std::FILE *f) const;

    int32_t Type() const { return type_; }
    int32_t Intent() const { return intent_; }
    int32_t Priority() const { return priority_; }
    int32_t IsICC() const { return is_icc_; }
    int32_t Status() const { return status_; }

private:
    TMeasGeom geometry_;
    TObserver observer_;
    int32_t intent_ = -1;
    int32_t priority_ = -1;
    int32_t is_icc_ = 0;
    int32_t type_ = 0;
    int32_t status_ = 0;
};

class TICCDeviceMethodList : public TObjList {
public:
    TICCDeviceMethod *Add(TICCDeviceMethod *method);
    TICCDeviceMethod *Next(int32_t restart);
    TICCDeviceMethod *Find(const TICCMethodContext &requested);
    using TObjList::Remove;  // removing an element stays available beside removing by context
    void Remove(const TICCMethodContext &requested);
};

// Method kinds.
enum : int32_t {
    ICC_DEV2XYZ = 1,
    ICC_DEV2PCSXYZ = 2,
    ICC_XYZ2DEV = 4,
    ICC_PCSXYZ2DEV = 5,
    ICC_DEV2DEV = 8,
    ICC_DEVNORM = 9,
    ICC_LABNORM = 10,
    ICC_DEVDENORM = 11,
    ICC_LAB2DEV = 12,
};

class TICCDeviceProf : public TICCProf {
public:
    TICCDeviceProf(const uint8_t *image, uint32_t length, bool keep) : TICCProf(image, length, keep) {}
    explicit TICCDeviceProf(const char *path) : TICCProf(path) {}
    TICCDeviceProf(const TICCDeviceProf &other) : TICCProf(other) {}
    // A profile from the system's own tables (n inks).
    TICCDeviceProf(int32_t n, const char *device_class, const char *const *ink_names, const char *const *group_names,
                   int32_t ga, const double *const *a2b_input_tables, const double *a2b_data, int32_t gb,
                   const double *b2a_data, const double *const *b2a_output_tables, const double *gamut_data,
                   const double *white_xyz, const char *description, const uint8_t *private_data,
                   int32_t private_size);
    ~TICCDeviceProf() override;

    // Describing operations: signatures (up to 8), count and name; 0, or 1/2 without such a method.
    int32_t DescribeLabNorm(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeDeviceNorm(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeDeviceDenorm(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeGrayToXYZ(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeA2BToXYZ(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeMatrixToXYZ(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeXYZToGray(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeXYZToB2A(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeXYZToMatrix(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeLabToMatrix(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeGrayToPCSXYZ(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeA2BToPCSXYZ(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeMatrixToPCSXYZ(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribePCSXYZToGray(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribePCSXYZToB2A(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribePCSXYZToMatrix(uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeDeviceLink(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);
    int32_t DescribeLabToB2A(int32_t intent, uint32_t *sigs, int32_t *count, const char **name);

    int32_t AddMethod(const uint32_t *sigs, int32_t count, TICCMethodContext *context, const char *name,
                      int32_t report);
    TICCDeviceMethod *SelectMethod(TICCDeviceMethod *m) { return m; }
    int32_t BuildMethods();
    int32_t MakeNormMethods();
    void RemoveNormMethods();

    TICCDeviceMethod *GetMethod(const TICCMethodContext &context, const TIlluminant *illuminant = nullptr,
                                const TObserver *observer = nullptr);
    TICCDeviceMethod *GetMethodByType(int32_t type, int32_t restart);
    int32_t SetInputTables(uint32_t tag, int32_t entries, const double *const *tables);
    int32_t SetOutputTables(uint32_t tag, int32_t entries, const double *const *tables);
    int32_t GetInputTables(uint32_t tag, int32_t *entries, double **tables);
    int32_t GetOutputTables(uint32_t tag, int32_t *entries, double **tables);
    int32_t GetMediaWhitePoint(double *xyz);
    const char *GetInkName(int32_t index);
    const char *GetManufacturerDescription();
    const char *GetModelDescription();
    int32_t GetCprtText(char *out, size_t size);
    int32_t GetDescription(char *out, size_t size);
    int32_t HasOwnRightsText();
    const uint8_t *GetPrivateData(int32_t *size);
    int32_t SetPrivateData(const uint8_t *bytes, int32_t size);
    double GetNormHigh() const { return head_ ? head_->GetNormHigh() : 1; }
    double GetNormLow() const { return head_ ? head_->GetNormLow() : 0; }
    TICCDeviceMethodList *Methods() const { return methods_; }

    // The rights text written into the "cprt" tag of profiles the system creates.
    static const char *RightsText();

private:
    int32_t ApplyNorm(int32_t type, double *values, int64_t points, int32_t per_point);
    int32_t ApplyNormToTables(int32_t type, double **tables, int32_t channels, int32_t entries);
    // Copies the caller's per-channel tables for writing into an A2Bx or B2Ax tag, turned into
    // the profile's device norm when its device values run from 1 down to 0.
    std::vector<std::vector<double>> TablesForTag(const double *const *tables, int32_t entries);
    const char *TextOf(uint32_t sig);

    TICCDeviceMethodList *methods_ = nullptr;
};

// Device values of a profile's methods run from 1 (no ink) to 0 (full ink) for printing
// spaces; these helpers evaluate a device-to-PCS method and give Lab (D50) or XYZ (Y = 100).
int32_t ICCDeviceToXYZ(TICCDeviceMethod *m, const double *device, double *xyz);
