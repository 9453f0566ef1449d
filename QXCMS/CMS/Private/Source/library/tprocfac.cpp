// Process factory: registrations of processes and the standard processes.
#include "tprocfac.h"

#include "cms_files.h"
#include "tcachefile.h"
#include "ticcprof.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include "tcolorimetry.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The colorimetric processes every library knows.
struct BuiltIn {
    const char *name;
    TProcDescription description;
};
const BuiltIn kBuiltIns[] = {
    {"lab", {"lab", 3, -1, 100, 0, 1}},
    {"lab_wp", {"lab_wp", 6, -1, 100, 0, 0}},
    {"xyz", {"xyz", 3, -1, 100, 0, 1}},
    {"spec", {"spec", 36, -1, 1, 0, 1}},
};

const BuiltIn *FindBuiltIn(const char *name)
{
    for (const BuiltIn &b : kBuiltIns)
        if (reuse_strcmp_nocase(b.name, name) == 0)
            return &b;
    return nullptr;
}

// Reads the description items of one registered process; missing items keep their defaults
// (an unknown kind, no channels, no black, encodings 0).
TProcDescription ReadDescription(TCacheFile &f, const char *topic)
{
    TProcDescription d;
    char text[256];
    if (f.GetString(topic, "type", text, sizeof text, false, false) == 0)
        d.type = text;
    int32_t i = 0;
    if (f.GetInts(topic, "nrinks", &i, 1, false) == 0 && i >= 0 && i <= 36)
        d.nr_inks = i;
    if (f.GetInts(topic, "kink", &i, 1, false) == 0 && i >= -1 && i < 36)
        d.black_index = i;
    double v = 0;
    if (f.GetDoubles(topic, "wenc", &v, 1, false) == 0 && std::isfinite(v))
        d.wenc = v;
    if (f.GetDoubles(topic, "benc", &v, 1, false) == 0 && std::isfinite(v))
        d.benc = v;
    if (f.GetInts(topic, "cdb_supp", &i, 1, false) == 0)
        d.cdb_supp = i != 0;
    return d;
}

} // namespace

void TProcFac::AddRegistration(TProcRegistration r)
{
    for (auto &old : registrations_)
        if (reuse_strcmp_nocase(old.name.c_str(), r.name.c_str()) == 0 && old.read_only == r.read_only) {
            old = std::move(r);
            return;
        }
    registrations_.push_back(std::move(r));
}

int32_t TProcFac::RegisterList(const char *file_name, const char *folder, int32_t read_only)
{
    if (!file_name || !folder)
        return -1;
    TCacheFile f(file_name, folder, false);
    if (f.Status() != 0)
        return -1;
    const std::string path = f.Path();
    const int64_t stamp = cms_file_stamp(path);
    bool known = false;
    for (const ListSource &s : sources_)
        known = known || (!s.icc && s.file == file_name && s.folder == folder);
    if (!known)
        sources_.push_back({file_name, folder, read_only, false});
    // The file itself is a registration element: its change marks the factory for sync.
    AddRegistration({std::string("@") + path, path, read_only != 0, false, stamp, {}});
    std::vector<std::string> topics;
    for (const char *topic = f.NextTopic(nullptr, true); topic; topic = f.NextTopic(nullptr, false))
        topics.emplace_back(topic);
    for (const std::string &topic : topics)
        AddRegistration({topic, path, read_only != 0, false, stamp, ReadDescription(f, topic.c_str())});
    return 0;
}

int32_t TProcFac::RegisterICCFolder(const char *folder, int32_t read_only)
{
    if (!folder)
        return -1;
    const std::string dir = folder;
    bool known = false;
    for (const ListSource &s : sources_)
        known = known || (s.icc && s.folder == dir);
    if (!known)
        sources_.push_back({"", dir, read_only, true});
    AddRegistration({std::string("@") + dir, dir, read_only != 0, true, cms_file_stamp(dir), {}});
    for (const std::string &name : cms_folder_entries(dir, false)) {
        const std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
        const size_t dot = name.find_last_of('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        if ((reuse_strcmp_nocase(ext.c_str(), "icc") == 0 || reuse_strcmp_nocase(ext.c_str(), "icm") == 0) &&
            IsICCProfileFile(path.c_str()))
            AddRegistration({name, path, read_only != 0, true, cms_file_stamp(path), {}});
    }
    return 0;
}

TProc *TProcFac::Find(const std::string &name)
{
    if (!list_)
        return nullptr;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *p = static_cast<TProc *>(e->object);
        if (reuse_strcmp_nocase(p->GetFileName(), name.c_str()) == 0)
            return p;
    }
    return nullptr;
}

TProc *TProcFac::GetProc(const char *name, const TProcRegistration *registration)
{
    if (!name || !*name)
        return nullptr;
    TProc *p = Find(name);
    if (!p) {
        if (const BuiltIn *b = FindBuiltIn(name)) {
            const std::string &type = b->description.type;
            if (type == "spec")
                p = new (std::nothrow) TProcReflSpec(library_);
            else if (type == "xyz")
                p = new (std::nothrow) TProcXYZDXX(library_, 0);
            else if (type == "lab_wp")
                p = new (std::nothrow) TProcLabDXX(library_);
            else
                p = new (std::nothrow) TProcLabD50(library_, 0);
        } else {
            const TProcRegistration *reg = registration;
            // The writable tree's registration wins: it was registered last.
            for (auto it = registrations_.rbegin(); !reg && it != registrations_.rend(); ++it)
                if (it->name[0] != '@' && reuse_strcmp_nocase(it->name.c_str(), name) == 0)
                    reg = &*it;
            if (!reg) {
                reuse_errorf("QXCMS/CMS/Private/Source/tprocfac", __LINE__, "Profile %s not found in database.", name);
                return nullptr;
            }
            const TProcDescription &d = reg->description;
            std::vector<std::string> inks(size_t(d.nr_inks));
            std::vector<const char *> ink_ptrs;
            for (int32_t i = 0; i < d.nr_inks; ++i) {
                inks[size_t(i)] = "ink" + std::to_string(i + 1);
                ink_ptrs.push_back(inks[size_t(i)].c_str());
            }
            p = new (std::nothrow) TProcEmpty(library_, reg->name.c_str(), reg->file.c_str(), reg->file.c_str(),
                                              reg->icc ? "icc" : d.type.c_str(), "", nullptr, 0, 0, d.nr_inks,
                                              ink_ptrs.data(), nullptr, d.black_index, 0, 1, "", "", "", "", nullptr,
                                              0, "", d.wenc, d.benc, d.cdb_supp, 0, 0, 0, "", 0, 1, 0, 0, nullptr);
            if (p && !reg->icc)
                p->SetType(d.type.c_str());
        }
        if (!p)
            return nullptr;
    }
    Register(p);
    return p;
}

TProc *TProcFac::GetXYZProc(double temperature)
{
    char name[64];
    std::snprintf(name, sizeof name, "XYZ_%d", int(temperature));
    TProc *p = Find(name);
    if (!p) {
        p = new (std::nothrow) TProcXYZDXX(library_, temperature);
        if (!p)
            return nullptr;
        p->SetName(name);
    }
    Register(p);
    return p;
}

TProc *TProcFac::GetLabProc(double temperature)
{
    char name[64];
    std::snprintf(name, sizeof name, "Lab_%d", int(temperature));
    TProc *p = Find(name);
    if (!p) {
        p = new (std::nothrow) TProcLabD50(library_, temperature);
        if (!p)
            return nullptr;
        p->SetName(name);
    }
    Register(p);
    return p;
}

bool TProcFac::NeedsSync()
{
    for (const auto &r : registrations_)
        if (cms_file_stamp(r.file) != r.stamp)
            return true;
    return false;
}

int32_t TProcFac::Reset()
{
    registrations_.clear();
    sources_.clear();
    return TObjFac::Reset();
}

const TProcRegistration *TProcFac::FindRegistration(const char *name) const
{
    if (!name || !*name || name[0] == '@')
        return nullptr;
    // The writable tree's registration wins: it was registered last.
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it)
        if (reuse_strcmp_nocase(it->name.c_str(), name) == 0)
            return &*it;
    return nullptr;
}

bool TProcFac::Describe(const char *name, TProcDescription *out) const
{
    if (!name || !*name)
        return false;
    if (const BuiltIn *b = FindBuiltIn(name)) {
        if (out)
            *out = b->description;
        return true;
    }
    const TProcRegistration *r = FindRegistration(name);
    if (!r)
        return false;
    if (out)
        *out = r->description;
    return true;
}

const char *TProcFac::GetProcName(const char *name) const
{
    if (!name || !*name)
        return nullptr;
    if (const BuiltIn *b = FindBuiltIn(name))
        return b->name;
    const TProcRegistration *r = FindRegistration(name);
    return r ? r->name.c_str() : nullptr;
}

int32_t TProcFac::GetNrOfInks(const char *name) const
{
    TProcDescription d;
    return Describe(name, &d) ? d.nr_inks : 0;
}

int32_t TProcFac::GetBlackIndex(const char *name) const
{
    TProcDescription d;
    return Describe(name, &d) ? d.black_index : -1;
}

double TProcFac::GetWhiteEncoding(const char *name) const
{
    TProcDescription d;
    return Describe(name, &d) ? std::trunc(d.wenc) : 0.0;
}

double TProcFac::GetBlackEncoding(const char *name) const
{
    TProcDescription d;
    return Describe(name, &d) ? std::trunc(d.benc) : 0.0;
}

int32_t TProcFac::IsCdbSupported(const char *name) const
{
    TProcDescription d;
    return Describe(name, &d) ? d.cdb_supp : 0;
}

const char *TProcFac::GetKindText(const char *name) const
{
    if (!name || !*name)
        return nullptr;
    if (const BuiltIn *b = FindBuiltIn(name))
        return b->description.type.c_str();
    const TProcRegistration *r = FindRegistration(name);
    return r ? r->description.type.c_str() : nullptr;
}

int32_t TProcFac::GetRange(const char *name, double *no_ink, double *full_ink) const
{
    TProcDescription d;
    if (!Describe(name, &d) || d.wenc == d.benc)
        return -1;
    if (no_ink)
        *no_ink = d.wenc;
    if (full_ink)
        *full_ink = d.benc;
    return 0;
}

int32_t TProcFac::GetNrOfProcs(int32_t *count) const
{
    int32_t n = 0;
    int32_t it = 0;
    while (NextProcName(&it, nullptr, 0))
        ++n;
    if (count)
        *count = n;
    return 0;
}

const char *TProcFac::NextProcName(int32_t *iterator, const char *prefix, int32_t only_supported) const
{
    if (!iterator)
        return nullptr;
    const int32_t builtins = int32_t(sizeof kBuiltIns / sizeof kBuiltIns[0]);
    for (;;) {
        const int32_t i = (*iterator)++;
        if (i < 0)
            return nullptr;
        const char *name = nullptr;
        const TProcDescription *d = nullptr;
        if (i < builtins) {
            name = kBuiltIns[i].name;
            d = &kBuiltIns[i].description;
        } else if (size_t(i - builtins) < registrations_.size()) {
            const TProcRegistration &r = registrations_[size_t(i - builtins)];
            if (r.name.empty() || r.name[0] == '@' || FindBuiltIn(r.name.c_str()))
                continue;
            // A name registered in both trees is listed once, at its last registration.
            if (FindRegistration(r.name.c_str()) != &r)
                continue;
            name = r.name.c_str();
            d = &r.description;
        } else {
            return nullptr;
        }
        if (reuse_strcmp_nocase(name, "klab") == 0)
            continue;
        if (prefix && *prefix && reuse_strncmp_nocase(name, prefix, std::strlen(prefix)) != 0)
            continue;
        if (only_supported && !d->cdb_supp)
            continue;
        return name;
    }
}

int32_t TProcFac::LoadProcList()
{
    const std::vector<ListSource> sources = sources_;
    registrations_.clear();
    sources_.clear();
    int32_t result = 0;
    for (const ListSource &s : sources) {
        const int32_t r = s.icc ? RegisterICCFolder(s.folder.c_str(), s.read_only)
                                : RegisterList(s.file.c_str(), s.folder.c_str(), s.read_only);
        if (r != 0)
            result = -1;
    }
    return result;
}

