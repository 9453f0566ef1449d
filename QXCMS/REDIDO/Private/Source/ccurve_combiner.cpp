// Curve combiner: chained curve resources.
#include "ccurve_combiner.h"

#include "ccurve_messages.h"

#include <new>

namespace CCurve {

// Chains curve resources so that the result of one link becomes the input of the next, in the
// order the links were added. A link of mode 0 contributes its compensation curve, a link of
// another mode its dot gain; the inverse walks the chain backwards and gives up at a link that is
// not mode 0. The combiner owns its resources: a copy gets resources of its own and the destructor
// deletes them. The CCurve_ functions at the end check the library handle, clear its last error,
// and build a combiner inside a resource or add links to one.
CCurve_TCombiner::CCurve_TCombiner(const CCurve_TCombiner &other) : TCurve(other), lib_(other.lib_)
{
    for (const Link &l : other.links_) {
        auto *copy = new (std::nothrow) CCurve_TResource(*l.resource);
        if (copy)
            links_.push_back({copy, l.mode});
    }
}

CCurve_TCombiner::~CCurve_TCombiner()
{
    for (const Link &l : links_)
        delete l.resource;
}

// Returns 0 when the curve was linked, -1 when no resource could be allocated, and 1 when its
// status is negative; in the last two cases the chain is unchanged.
int32_t CCurve_TCombiner::AddCurve(const char *name, int32_t mode)
{
    auto *res = new (std::nothrow) CCurve_TResource(lib_, name ? name : "", false);
    if (!res)
        return -1;
    if (res->Status() < 0) {
        delete res;
        return 1;
    }
    links_.push_back({res, mode});
    modified = 1;
    return 0;
}

// Unlike AddCurve, this links the resource without looking at its status, so a chain built from a
// list keeps one link per name.
int32_t CCurve_TCombiner::LinkCurve(const char *name, int32_t mode)
{
    auto *res = new (std::nothrow) CCurve_TResource(lib_, name ? name : "", false);
    if (!res)
        return -1;
    links_.push_back({res, mode});
    modified = 1;
    return 0;
}

// The chain stores a copy, so the caller keeps its own resource and may delete it afterwards. The
// status is tested on the copy, with the same results as AddCurve.
int32_t CCurve_TCombiner::AddResource(const CCurve_TResource *resource, int32_t mode)
{
    if (!resource)
        return -1;
    auto *res = new (std::nothrow) CCurve_TResource(*resource);
    // A copied resource may lack the curve its source has; deleting a null pointer does nothing,
    // so both failures can share this branch.
    if (!res || (resource->GetCurve() && !res->GetCurve())) {
        delete res; // a curve that cannot be copied
        return -1;
    }
    if (res->Status() < 0) {
        delete res;
        return 1;
    }
    links_.push_back({res, mode});
    modified = 1;
    return 0;
}

int32_t CCurve_TCombiner::LinkResource(const CCurve_TResource *resource, int32_t mode)
{
    if (!resource)
        return -1;
    auto *res = new (std::nothrow) CCurve_TResource(*resource);
    if (!res || (resource->GetCurve() && !res->GetCurve())) {
        delete res; // a curve that cannot be copied
        return -1;
    }
    links_.push_back({res, mode});
    modified = 1;
    return 0;
}

double CCurve_TCombiner::GetCompensationValue(double x, const CCurve_TContext *context)
{
    // If the first link maps 50 to 60, the second link is asked for its value at 60, not at 50. An
    // empty chain returns x unchanged.
    for (const Link &l : links_)
        x = l.mode == 0 ? l.resource->GetCompensationValue(x, context) : l.resource->GetDotGainValue(x, context);
    return x;
}

double CCurve_TCombiner::GetTone(double x, const CCurve_TContext *context)
{
    // The link applied last has to be undone first, hence the reverse walk.
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
        // No inverse is computed for a dot gain link; -1.0 replaces whatever the links after it
        // have already produced.
        if (it->mode != 0)
            return -1.0;
        x = it->resource->GetTone(x, context);
    }
    return x;
}

int32_t CCurve_TCombiner::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context)
{
    // Two entries are the minimum because the step below divides by count - 1.
    if (count < 2 || !values)
        return -1;
    // With no links the table is the identity from 0 to 100: a count of 5 gives 0, 25, 50, 75,
    // 100.
    if (links_.empty()) {
        for (int32_t i = 0; i < count; ++i)
            values[i] = 100.0 * i / (count - 1);
        return 0;
    }
    // The first link fills the table without input tones; the later ones need the tones computed
    // so far and use the Values calls.
    const Link &first = links_.front();
    if (first.mode != 0)
        first.resource->GetDotGainTable(count, values, context);
    else
        first.resource->GetCompensationTable(count, values, context);
    std::vector<double> work(static_cast<size_t>(count));
    for (size_t k = 1; k < links_.size(); ++k) {
        // The previous output is copied to work first, so that a link does not read and write the
        // same buffer.
        work.assign(values, values + count);
        if (links_[k].mode != 0)
            links_[k].resource->GetDotGainValues(count, work.data(), values, context);
        else
            links_[k].resource->GetCompensationValues(count, work.data(), values, context);
    }
    return 0;
}

int32_t CCurve_TCombiner::GetCompensationValues(int32_t count, const double *tones, double *values,
                                                const CCurve_TContext *context)
{
    if (count < 1 || !tones || !values)
        return -1;
    std::vector<double> work(tones, tones + count);
    for (const Link &l : links_) {
        if (l.mode != 0)
            l.resource->GetDotGainValues(count, work.data(), values, context);
        else
            l.resource->GetCompensationValues(count, work.data(), values, context);
        work.assign(values, values + count);
    }
    return 0;
}

} // namespace CCurve

using CCurve::CCurve_TCombiner;
using CCurve::ReportMessage;

namespace {

const char kNoCombiner[] = "Could not make a new ccurve combiner";

// A missing library handle: the row's message, then the common one.
void NoLibrary()
{
    ReportMessage(0, 2, kNoCombiner);
    ReportMessage(0, 2, "Curve library was not properly initialized");
}

// Takes over the combiner: it is deleted on failure and handed to Adopt otherwise.
CCurve_TResource *Wrap(CCurve_TLib *lib, CCurve_TCombiner *combiner, bool ok)
{
    if (!combiner || !ok) {
        delete combiner;
        ReportMessage(0, 2, kNoCombiner);
        return nullptr;
    }
    // Linking has set the flag; a combiner just built counts as unmodified.
    combiner->modified = 0;
    CCurve_TResource *res = CCurve_TResource::Adopt(lib, "", combiner);
    if (!res)
        ReportMessage(0, 2, kNoCombiner);
    return res;
}

// A null result means that the reason has already been reported, so the callers only return -1.
CCurve_TCombiner *Combiner(CCurve_TLib *lib, CCurve_TResource *res)
{
    if (!lib) {
        NoLibrary();
        return nullptr;
    }
    lib->ClearLastError();
    if (!res || !res->GetCurve() || res->GetCurve()->GetKind() != CCurve::kKindCombiner) {
        ReportMessage(0, 2, "Could not add extra resource to the combiner object: wrong curve type");
        return nullptr;
    }
    // The kind test above is what makes this cast valid.
    return static_cast<CCurve_TCombiner *>(res->GetCurve());
}

} // namespace

CCurve_TResource *CCurve_NewCombinerWithModes(CCurve_TLib *lib, const char *const *names, int32_t count,
                                              const int32_t *modes)
{
    if (!lib) {
        NoLibrary();
        return nullptr;
    }
    lib->ClearLastError();
    if (count < 0 || (count > 0 && !names)) {
        ReportMessage(0, 2, kNoCombiner);
        return nullptr;
    }
    auto *c = new (std::nothrow) CCurve_TCombiner(lib);
    bool ok = c != nullptr;
    // A name whose curve does not load is linked all the same: its link answers -1 and the
    // chain goes on with that value, as with a link whose curve was lost.
    for (int32_t i = 0; ok && i < count; ++i)
        ok = c->LinkCurve(names[i], modes ? modes[i] : 0) == 0;
    return Wrap(lib, c, ok);
}

CCurve_TResource *CCurve_NewCombiner(CCurve_TLib *lib, const char *const *names, int32_t count)
{
    return CCurve_NewCombinerWithModes(lib, names, count, nullptr);
}

CCurve_TResource *CCurve_NewCombinerFromResources(CCurve_TLib *lib, CCurve_TResource *const *resources, int32_t count,
                                                  const int32_t *modes)
{
    if (!lib) {
        NoLibrary();
        return nullptr;
    }
    lib->ClearLastError();
    if (count < 0 || (count > 0 && !resources)) {
        ReportMessage(0, 2, kNoCombiner);
        return nullptr;
    }
    auto *c = new (std::nothrow) CCurve_TCombiner(lib);
    bool ok = c != nullptr;
    // Copies of the given resources, whatever their status, as with names.
    for (int32_t i = 0; ok && i < count; ++i)
        ok = c->LinkResource(resources[i], modes ? modes[i] : 0) == 0;
    return Wrap(lib, c, ok);
}

// Folds both failure results of AddCurve into -1, so a curve that did not load looks the same as a
// failed allocation.
int32_t CCurve_CombinerAddNameWithMode(CCurve_TLib *lib, CCurve_TResource *combiner, const char *name, int32_t mode)
{
    CCurve_TCombiner *c = Combiner(lib, combiner);
    return c && c->AddCurve(name, mode) == 0 ? 0 : -1;
}

int32_t CCurve_CombinerAddName(CCurve_TLib *lib, CCurve_TResource *combiner, const char *name)
{
    return CCurve_CombinerAddNameWithMode(lib, combiner, name, 0);
}

int32_t CCurve_CombinerAddResource(CCurve_TLib *lib, CCurve_TResource *combiner, CCurve_TResource *resource,
                                   int32_t mode)
{
    CCurve_TCombiner *c = Combiner(lib, combiner);
    return c && c->AddResource(resource, mode) == 0 ? 0 : -1;
}
