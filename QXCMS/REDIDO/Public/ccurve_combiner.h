// Curve combiner (curve kind 256): a chain of curve resources applied one after another, the
// output of one link being the input of the next. A link with mode 0 applies its curve's
// compensation, any other mode its dot-gain direction. Made in memory only.
#pragma once

#include "ccurve_api.h"
#include "ccurve_curve.h"
#include "ccurve_resource.h"

#include <cstdint>
#include <vector>

namespace CCurve {

class CCurve_TCombiner : public TCurve {
public:
    explicit CCurve_TCombiner(CCurve_TLib *lib) : lib_(lib) {}
    CCurve_TCombiner(const CCurve_TCombiner &other);
    CCurve_TCombiner &operator=(const CCurve_TCombiner &) = delete;
    ~CCurve_TCombiner() override;

    // Opens the named curve of the root folder: 0 appended, 1 its status is negative (not
    // linked), -1 it could not be made.
    int32_t AddCurve(const char *name, int32_t mode);
    // Opens the named curve and links it whatever its status (the construction from names):
    // 0, -1 when it could not be made.
    int32_t LinkCurve(const char *name, int32_t mode);
    // Appends a copy of the resource with the same answers: 0, 1 its status is negative (not
    // linked), -1 it could not be copied.
    int32_t AddResource(const CCurve_TResource *resource, int32_t mode);
    // Appends a copy of the resource whatever its status (the construction from resources):
    // 0, -1 when it could not be copied.
    int32_t LinkResource(const CCurve_TResource *resource, int32_t mode);
    size_t LinkCount() const { return links_.size(); }

    void *GetCurveSegments(double, const CCurve_TContext *) override { return nullptr; }
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double, const CCurve_TContext *) override { return -1.0; }
    int32_t GetDotGainTable(int32_t, double *, const CCurve_TContext *) override { return -1; }
    int32_t GetDotGainValues(int32_t, const double *, double *, const CCurve_TContext *) override { return -1; }
    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ""; }
    int32_t GetKind() override { return kKindCombiner; }
    void ListFiles(std::vector<std::string> &) override {}
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = 0;
        *minor = 0;
    }

private:
    struct Link {
        CCurve_TResource *resource;
        int32_t mode;
    };
    CCurve_TLib *lib_ = nullptr;
    std::vector<Link> links_;
};

} // namespace CCurve

// C interface: combiners are resources with an empty name; null or -1 on failure (reported).
CCurve_TResource *CCurve_NewCombiner(CCurve_TLib *lib, const char *const *names, int32_t count);
CCurve_TResource *CCurve_NewCombinerWithModes(CCurve_TLib *lib, const char *const *names, int32_t count,
                                              const int32_t *modes);
CCurve_TResource *CCurve_NewCombinerFromResources(CCurve_TLib *lib, CCurve_TResource *const *resources, int32_t count,
                                                  const int32_t *modes);
int32_t CCurve_CombinerAddName(CCurve_TLib *lib, CCurve_TResource *combiner, const char *name);
int32_t CCurve_CombinerAddNameWithMode(CCurve_TLib *lib, CCurve_TResource *combiner, const char *name, int32_t mode);
int32_t CCurve_CombinerAddResource(CCurve_TLib *lib, CCurve_TResource *combiner, CCurve_TResource *resource,
                                   int32_t mode);
