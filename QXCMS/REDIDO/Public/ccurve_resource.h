// Curve resource: one named curve file (or Curvallo curve name) with the curve read from
// it. The library hands out curves as resources; they answer compensation lookups with
// range clamps, and upgrade and save their curve.
#pragma once

#include "ccurve_curve.h"

#include <cstdint>
#include <string>
#include <vector>

class CCurve_TLib;

namespace CCurve {

class CCurve_TResource {
public:
    // A file name below the root (or reference) folder, or any text holding a Curvallo name.
    CCurve_TResource(CCurve_TLib *lib, const char *name, bool asReference);
    // Loads from the folder of the mode: 16 reference, 239 root, 32 a Curvallo name.
    CCurve_TResource(CCurve_TLib *lib, const char *name, int32_t folderMode);
    CCurve_TResource(CCurve_TLib *lib, char letter, int32_t number, float minimum, float maximum);
    CCurve_TResource(CCurve_TLib *lib, char letter, int32_t number, float minimum, float maximum, float keep0,
                     int32_t shapeHL, float keep100, int32_t shapeSH);
    CCurve_TResource(CCurve_TLib *lib, const char *name, TCurve *curve);
    CCurve_TResource(const CCurve_TResource &other);
    // A resource that takes ownership of a new curve (no copy is made); status from the curve.
    static CCurve_TResource *Adopt(CCurve_TLib *lib, const char *name, TCurve *curve);
    // A resource with an empty name around a dot-gain curve imported from a text file of
    // measured values (the line mode is accepted for callers and not used); null when nothing
    // was read. The status of the resource is the curve's.
    static CCurve_TResource *MakeResourceFromAscii(CCurve_TLib *lib, const char *fileName, int32_t lineMode,
                                                   char separator);
    CCurve_TResource &operator=(const CCurve_TResource &) = delete;
    virtual ~CCurve_TResource();

    virtual double GetDotGainValue(double tone, const CCurve_TContext *context);
    virtual int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context);
    virtual int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                                     const CCurve_TContext *context);

    TCurve *GetCurve() const { return curve_; }
    const std::string &GetName() const { return name_; }
    CCurve_TLib *GetContext() const { return lib_; }
    int32_t IsModified() const { return curve_ ? curve_->modified : 0; }
    int32_t Status() const { return status_; }
    bool IsReference() const { return reference_ != 0; }

    double GetCompensationValue(double tone, const CCurve_TContext *context);
    double GetTone(double value, const CCurve_TContext *context);
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context);
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values, const CCurve_TContext *context);
    int32_t GetCompensationFileName(std::string *buffer, const CCurve_TContext *context);
    void *GetCurveSegments(double parameter, const CCurve_TContext *context);
    CCurve_TResource *GetContextResource(const CCurve_TContext *context);

    int32_t Upgrade();
    int32_t Save(const char *name);
    int32_t SaveAsReference(const char *name);
    // Dot-gain curves only: a text file with the root folder, the resource name and the
    // curve's text report (',' gives decimal commas); 0 or -1. Written through a temporary.
    int32_t SaveAscii(const char *name, char separator);
    int32_t ListFiles(std::vector<std::string> &files);

private:
    friend int32_t SaveResource(CCurve_TResource *resource, const char *name, int32_t folderMask);
    CCurve_TResource() = default;
    void Finish(const char *bytes, size_t length, int32_t hint);
    void FromCurvallo(CCurvalloDefinition &d, DGC_TCVDGC *curve);
    int32_t WriteFile(const char *name, int32_t folderMode);
    int32_t ClampTable(int32_t count, double *values);

    int32_t status_ = 0;
    CCurve_TLib *lib_ = nullptr;
    int32_t reference_ = 0;
    std::string name_;
    TCurve *curve_ = nullptr;
};

// Writes the resource's curve under the name with its extension replaced by the curve's own
// (GetExtension), in the folder of the mask (16 the reference folder, 239 the curve root), and
// clears the curve's modified flag: 0, or -1 when there is nothing to write or the write fails
// (an older file of that name is then kept). The resource takes the new name.
int32_t SaveResource(CCurve_TResource *resource, const char *name, int32_t folderMask);

} // namespace CCurve
