// Abstract curve of the curve library, the curve context by which strategies select a
// curve, the Curvallo press curve class, and the factories that derive a curve's kind from
// its file name and first bytes and create or copy a curve of the right class.
#pragma once

#include "curvallo_curve.h"

#include <cstdint>
#include <string>
#include <vector>

class CCurve_TLib;

// Selection criteria of a context-sensitive curve for one separation.
struct CCurve_TContext {
    std::string inkName;
    std::string inkBookName = "undefined";
    std::string dotShape;
    double ruling = -1.0;
    double angle = -1.0;
    int32_t ctlw = 1; // 1 CT, 2 LW, other undefined
    std::string generalInkName;

    bool HasInkName() const { return !inkName.empty(); }
    bool HasDotShape() const { return !dotShape.empty(); }
    bool HasRuling() const { return ruling > 0; }
    bool HasAngle() const { return angle > -1e-6; }
    bool HasCtLw() const { return ctlw == 1 || ctlw == 2; }
    bool HasGeneralInkName() const { return !generalInkName.empty(); }
    const char *CtLwName() const { return ctlw == 1 ? "CT" : (ctlw == 2 ? "LW" : ""); }
    // One-line printable form used in the progress messages.
    std::string Text() const;
};

namespace CCurve {

// The context a curve operation selects by, and the library whose status record a curve
// reports its failures to, under the names the curve operations use for them.
using CurveContext = CCurve_TContext;
using CurveOwner = CCurve_TLib;

enum CurveKind : int32_t {
    kKindDGCV0 = 1,
    kKindDGC = 2,
    kKindAnyDGC = 3,
    kKindScrDGC = 4,
    kKindTWPro = 8,
    kKindReference = 16,
    kKindCurvallo = 32,
    kKindCurvalloStrategy = 64,
    kKindDUD = 128,
    kKindCombiner = 256,
    kKindRoot = 239,
};

// Warning statuses that leave a curve usable.
bool IsUsableStatus(int32_t status);

class TCurve {
public:
    TCurve() = default;
    TCurve(const TCurve &) = default;
    virtual ~TCurve() = default;
    virtual void *GetCurveSegments(double parameter, const CCurve_TContext *context) = 0;
    virtual double GetCompensationValue(double tone, const CCurve_TContext *context) = 0;
    virtual double GetTone(double value, const CCurve_TContext *context) = 0;
    virtual int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) = 0;
    virtual int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                          const CCurve_TContext *context) = 0;
    virtual double GetDotGainValue(double tone, const CCurve_TContext *context) = 0;
    virtual int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context) = 0;
    virtual int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                                     const CCurve_TContext *context) = 0;
    // The file image in a buffer from malloc (the caller frees it); the base gives none.
    virtual int32_t GetBytestream(char **buffer)
    {
        *buffer = nullptr;
        return 0;
    }
    virtual int32_t IsContextSensitive() = 0;
    virtual int32_t IsStrategy() { return 0; }
    virtual const char *GetExtension() = 0;
    virtual int32_t GetKind() = 0;
    virtual void ListFiles(std::vector<std::string> &files) = 0;
    virtual void GetVersion(int32_t *major, int32_t *minor) = 0;

    // The same operations under their longer names: the tone for a compensation value, the
    // tables at given tones, and the files the curve needs beside its own.
    double GetInvertedCompensationValue(double value, const CurveContext *context) { return GetTone(value, context); }
    int32_t GetAdvancedCompensationTable(int32_t count, const double *tones, double *values,
                                         const CurveContext *context)
    {
        return GetCompensationValues(count, tones, values, context);
    }
    int32_t GetAdvancedDotGainTable(int32_t count, const double *tones, double *values, const CurveContext *context)
    {
        return GetDotGainValues(count, tones, values, context);
    }
    int32_t CollectFiles(std::vector<std::string> &files)
    {
        ListFiles(files);
        return 0;
    }

    int32_t status = 0;
    int32_t modified = 0;
};

class CCurve_TResource;

// A curve that selects one curve resource per context. The curve operations ask
// GetContextResource and forward to the resource; without one they report and fail.
class TStrategyBase : public TCurve {
public:
    int32_t IsStrategy() override { return 1; }
    virtual CCurve_TResource *GetContextResource(const CCurve_TContext *context) = 0;

    void *GetCurveSegments(double parameter, const CCurve_TContext *context) override;
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double tone, const CCurve_TContext *context) override;
    int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                             const CCurve_TContext *context) override;
};

// Curvallo press curve (kind 32): a tone curve described completely by its name.
class DGC_TCVDGC : public TCurve {
public:
    enum : int32_t { kOutOfRange = -57 };
    // From a canonical Curvallo name text.
    DGC_TCVDGC(const char *name, CCurve_TLib *lib);
    DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, CCurve_TLib *lib);
    DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, double keep0, int32_t shapeHL,
               double keep100, int32_t shapeSH, CCurve_TLib *lib);
    DGC_TCVDGC(const DGC_TCVDGC &other);

    void *GetCurveSegments(double, const CCurve_TContext *) override { return nullptr; }
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double tone, const CCurve_TContext *context) override;
    int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                             const CCurve_TContext *context) override;
    int32_t GetBytestream(char **buffer) override;
    int32_t IsContextSensitive() override { return 0; }
    const char *GetExtension() override { return "."; }
    int32_t GetKind() override { return kKindCurvallo; }
    void ListFiles(std::vector<std::string> &) override {}
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = 1;
        *minor = 0;
    }
    const CCurvalloDefinition &Definition() const { return definition_; }

private:
    void Build(CCurve_TLib *lib);

    CCurvalloDefinition definition_;
    CCurvalloCurve curve_;
};

int32_t CurveKindFromName(const char *bytestream, size_t length, const char *name, int32_t hint);
TCurve *CreateCurve(const char *bytestream, size_t length, const char *name, int32_t hint, CCurve_TLib *lib);
TCurve *CloneCurve(TCurve *curve);
int32_t CurveStatus(const TCurve *curve);
int32_t SetCurveModified(TCurve *curve, int32_t flag);
int32_t IsCurveModified(const TCurve *curve);
// Canonical name of a Curvallo curve from its parameters; returns the definition's status.
int32_t FormatCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum, std::string *name);
int32_t FormatCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum, double keep0,
                           int32_t shapeHL, double keep100, int32_t shapeSH, std::string *name);

} // namespace CCurve
