// Abstract curve of the curve library, the curve context by which strategies select a
// curve, the Curvallo press curve class, and the factories that derive a curve's kind from
// its file name and first bytes and create or copy a curve of the right class.
#pragma once

#include "curvallo_curve.h"

#include <cstdint>
#include <memory>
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
    enum : int32_t { kOutOfRange = -57, kNotSupported = -100 };
    // From a canonical Curvallo name text.
    DGC_TCVDGC(const char *name, CCurve_TLib *lib);
    // The letter is upper-cased; Z (or z) gives the "none" definition.
    DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, CCurve_TLib *lib);
    DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, double keep0, int32_t shapeHL,
               double keep100, int32_t shapeSH, CCurve_TLib *lib);
    // Copies the definition and the owner; the copy builds its own curve object when first used.
    DGC_TCVDGC(const DGC_TCVDGC &other);
    DGC_TCVDGC &operator=(const DGC_TCVDGC &) = delete;
    ~DGC_TCVDGC() override;

    void *GetCurveSegments(double, const CCurve_TContext *) override { return nullptr; }
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    // n values (256 for n = 0) at i / (n - 1); a null table answers 0 at once.
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    // The compensation value of each input; an output below -0.000001 ends with -1.
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    // A press curve has no dot-gain direction and no file of its own: -1.0 and -100.
    double GetDotGainValue(double, const CCurve_TContext *) override { return -1.0; }
    int32_t GetDotGainTable(int32_t, double *, const CCurve_TContext *) override { return kNotSupported; }
    int32_t GetDotGainValues(int32_t, const double *, double *, const CCurve_TContext *) override
    {
        return kNotSupported;
    }
    int32_t GetBytestream(char **buffer) override;
    int32_t IsContextSensitive() override { return 0; }
    const char *GetExtension() override { return "."; }
    int32_t GetKind() override { return kKindCurvallo; }
    void ListFiles(std::vector<std::string> &) override {}
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = 0;
        *minor = 3;
    }
    const CCurvalloDefinition &Definition() const { return definition_; }
    char GetSeries() const { return definition_.series; }
    int32_t GetMidpoint() const { return definition_.midpoint; }
    double GetMinimum() const { return definition_.minimum; }
    double GetMaximum() const { return definition_.maximum; }
    void GetAdvanced(double *keep0, int32_t *shapeHL, double *keep100, int32_t *shapeSH) const
    {
        *keep0 = definition_.keep0;
        *shapeHL = definition_.shapeHighlight;
        *keep100 = definition_.keep100;
        *shapeSH = definition_.shapeShadows;
    }
    // Builds the curve object when there is none: 0, or -1 when it cannot be built (nothing is
    // kept, so the next query tries again).
    int32_t BuildCurve();
    bool HasCurve() const { return curve_ != nullptr; }

private:
    // Reports a definition the checks refused: status -57 for the curve and the library.
    void CheckDefinition(CCurve_TLib *lib);

    CCurvalloDefinition definition_;
    double scale_ = 100.0; // percent
    std::unique_ptr<CCurvalloCurve> curve_;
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
