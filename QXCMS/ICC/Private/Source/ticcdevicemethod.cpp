// Device methods (chains of tags), their contexts and the method list of a profile.
#include "ticcdeviceprof.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Runs colour conversions as chains of profile tags, each tag's output being the input of the
// next. A method keeps signatures and looks up its tags when its channel count is first needed;
// that count also bounds the buffers of Evaluate. A context says which conversion, intent and
// priority a method serves, and the list finds methods by matching contexts. Methods own their
// context but only point to tags, so the tag table must outlive them.
const char kMethodFile[] = "QXCMS/ICC/Private/Source/ticcdevicemethod";
const char kContextFile[] = "QXCMS/ICC/Private/Source/ticcmethodcontext";
const char kListFile[] = "QXCMS/ICC/Private/Source/ticcdevicemethodlist";
constexpr int kMaxChannels = 256;
} // namespace

// ---- TICCDeviceMethod ----------------------------------------------------------------------

TICCDeviceMethod::TICCDeviceMethod(TICCTagTable *table, const uint32_t *sigs, int32_t count,
                                   TICCMethodContext *context, const char *name)
    : name_(name), context_(context), table_(table)
{
    // An object refused here still owns its context; its nonzero status makes GetChannelCount and
    // Evaluate refuse.
    if (count > 1024 || count < 0) {
        reuse_errorf(kMethodFile, __LINE__, "%s", "device method ctor called with too much tags");
        status_ = 2;
        return;
    }
    if (sigs)
        sigs_.assign(sigs, sigs + count);
}

TICCDeviceMethod::~TICCDeviceMethod() { delete context_; }

bool TICCDeviceMethod::Resolve()
{
    if (!tags_.empty())
        return true;
    if (!table_)
        return false;
    // Collected aside and moved in only when complete, so tags_ is either empty or the whole
    // chain.
    std::vector<TICCTag *> tags;
    for (uint32_t s : sigs_) {
        TICCTag *t = table_->GetTag(s, 1);
        if (!t || t->GetStatus() != 0)
            return false;
        tags.push_back(t);
    }
    tags_ = std::move(tags);
    return true;
}

int32_t TICCDeviceMethod::GetChannelCount()
{
    if (status_ != 0)
        return -1;
    // Zero means not worked out yet. A failure is kept as -1 and not tried again.
    if (channels_ != 0)
        return channels_;
    if (sigs_.empty() || !Resolve()) {
        channels_ = -1;
        return -1;
    }
    // The widest stage counts: a chain from 4 to 3 channels gives 4.
    uint32_t mx = 0;
    for (TICCTag *t : tags_)
        mx = std::max({mx, t->InputChannels(), t->OutputChannels()});
    if (mx > kMaxChannels) {
        reuse_errorf(kMethodFile, __LINE__, "%s", "device method has too many channels");
        channels_ = -1;
        return -1;
    }
    channels_ = int32_t(mx);
    return channels_;
}

int32_t TICCDeviceMethod::InputChannels()
{
    return GetChannelCount() < 0 ? -1 : int32_t(tags_.front()->InputChannels());
}

int32_t TICCDeviceMethod::OutputChannels()
{
    return GetChannelCount() < 0 ? -1 : int32_t(tags_.back()->OutputChannels());
}

int32_t TICCDeviceMethod::Evaluate(const double *in, double *out, double *aux, int32_t device)
{
    if (status_ != 0 || GetChannelCount() < 0)
        return 2;
    // Both buffers have the size GetChannelCount enforces. The input is copied first, so in and
    // out may be the same array.
    double a[kMaxChannels] = {}, b[kMaxChannels] = {};
    double *cur = a, *next = b;
    std::copy(in, in + tags_.front()->InputChannels(), cur);
    for (TICCTag *t : tags_) {
        if (t->Evaluate(cur, next, aux, device) != 0)
            return 2;
        // The result just written becomes the next input, and after the last tag cur holds the
        // final one. A failing tag leaves out untouched.
        std::swap(cur, next);
    }
    std::copy(cur, cur + tags_.back()->OutputChannels(), out);
    return 0;
}

int32_t TICCDeviceMethod::Equals(const TICCDeviceMethod *o) const
{
    if (!o || status_ != 0 || o->status_ != 0 || !context_ || !o->context_)
        return 0;
    // The name plays no part: a matching context and the same tags in the same order are enough.
    return context_->Matches(*o->context_) && sigs_ == o->sigs_ ? 1 : 0;
}

int32_t TICCDeviceMethod::Print(std::FILE *f)
{
    if (GetChannelCount() < 0)
        return -1;
    std::fprintf(f, "Method:\n=======\n\nName %s\n%d channels\nTags:\n", name_ ? name_ : "", channels_);
    for (uint32_t s : sigs_)
        std::fprintf(f, "    %c%c%c%c\n", char(s >> 24), char(s >> 16), char(s >> 8), char(s));
    return 0;
}

// ---- TICCMethodContext --------------------------------------------------------------------

TICCMethodContext::TICCMethodContext(int32_t type, int32_t intent, const char *, const TObserver *observer,
                                     const TMeasGeom *geometry, int32_t priority)
    : intent_(intent), priority_(priority), type_(type)
{
    if (observer)
        observer_ = *observer;
    if (geometry)
        geometry_ = *geometry;
    if (observer_.Status() != 0 || geometry_.Status() != 0)
        status_ = 2;
}

TICCMethodContext::TICCMethodContext(int32_t type, int32_t intent, int32_t priority)
    : intent_(intent), priority_(priority), is_icc_(1), type_(type)
{
}

int32_t TICCMethodContext::Matches(const TICCMethodContext &r) const
{
    if (status_ != 0 || r.status_ != 0 || observer_ != r.observer_)
        return 0;
    // Priority -1 on either side accepts any other. Intent -1 is a wildcard only in r, so a
    // request has to be the argument, as in Find.
    if (!(priority_ == r.priority_ || priority_ == -1 || r.priority_ == -1))
        return 0;
    if (type_ != r.type_ || is_icc_ != r.is_icc_)
        return 0;
    // Intents 1 and 3 stand in for each other: a method listed for 1 answers a request for 3, but
    // not one for 0.
    const bool colorimetric = (intent_ == 1 && r.intent_ == 3) || (intent_ == 3 && r.intent_ == 1);
    return intent_ == r.intent_ || r.intent_ == -1 || colorimetric ? 1 : 0;
}

int32_t TICCMethodContext::AcceptsConditions(const char *illuminant, const TObserver *observer) const
{
    // A null condition counts as met. D50 is the illuminant of the ICC connection space, so no
    // other name is accepted.
    if (status_ != 0)
        return 0;
    if (illuminant && reuse_strcmp_nocase(illuminant, "D50") != 0 &&
        reuse_strcmp_nocase(illuminant, "CIE Illuminant D50") != 0)
        return 0;
    if (observer && *observer != observer_)
        return 0;
    return 1;
}

void TICCMethodContext::Dump(std::FILE *f) const
{
    static const char *types[] = {"", "Dev2XYZ", "Dev2Spectral", "XYZ2Dev", "Spectral2Dev", "XYZ2Gamut"};
    std::fprintf(f, "Context:\n========\n\n");
    std::fprintf(f, "IsICC = %d\n", is_icc_);
    std::fprintf(f, "Type = %s\n", type_ >= 0 && type_ <= 5 ? types[type_] : "Other");
    std::fprintf(f, "Rendering Intent = %d\n", intent_);
    std::fprintf(f, "Priority = %d\n", priority_);
    std::fprintf(f, "Illuminant = %s\n", IlluminantName());
    std::fprintf(f, "Observer = %s\n", ObserverName());
    std::fprintf(f, "Geometry = %s\n", GeometryName());
}

// ---- TICCDeviceMethodList -----------------------------------------------------------------

TICCDeviceMethod *TICCDeviceMethodList::Add(TICCDeviceMethod *method)
{
    // The list takes over the method in every case, and a duplicate is deleted here. Callers must
    // go on with the returned pointer, not the one they passed.
    if (!method)
        return nullptr;
    for (TObjEl *e = At(0); e; e = After(e)) {
        auto *m = static_cast<TICCDeviceMethod *>(e->object);
        if (m->Equals(method)) {
            delete method;
            return m;
        }
    }
    auto *el = new (std::nothrow) TObjEl(method);
    if (!el) {
        delete method;
        reuse_errorf(kListFile, __LINE__, "%s", "Not enough memory");
        return nullptr;
    }
    Insert(el);
    return method;
}

TICCDeviceMethod *TICCDeviceMethodList::Next(int32_t restart)
{
    return static_cast<TICCDeviceMethod *>(TObjList::Next(restart));
}

TICCDeviceMethod *TICCDeviceMethodList::Find(const TICCMethodContext &r)
{
    TICCDeviceMethod *best = nullptr;
    for (TObjEl *e = At(0); e; e = After(e)) {
        auto *m = static_cast<TICCDeviceMethod *>(e->object);
        if (!m->Context() || !m->Context()->Matches(r))
            continue;
        // With priority -1 the highest priority wins, and the first among equals: of methods with
        // 1 and 2, the 2 is taken. With a definite priority the last match in the list wins.
        if (r.Priority() == -1) {
            if (!best || m->Context()->Priority() > best->Context()->Priority())
                best = m;
        } else {
            best = m;
        }
    }
    return best;
}

void TICCDeviceMethodList::Remove(const TICCMethodContext &r)
{
    for (TObjEl *e = At(0); e; e = After(e)) {
        auto *m = static_cast<TICCDeviceMethod *>(e->object);
        if (m->Context() && m->Context()->Matches(r)) {
            TObjList::Remove(e);
            delete e;
            // The element is gone, so After(e) must not be called on it. One call therefore
            // removes one method at most.
            return;
        }
    }
}

int32_t ICCDeviceToXYZ(TICCDeviceMethod *m, const double *device, double *xyz)
{
    if (!m)
        return 2;
    double aux = 0;
    return m->Evaluate(device, xyz, &aux, 0);
}
