// Process factory: registrations of processes and the standard processes.
#include "tprocfac.h"

#include "cms_files.h"
#include "tcachefile.h"
#include "ticcprof.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <new>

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
    // The file itself is a registration element: its change marks the factory for sync.
    AddRegistration({std::string("@") + path, path, read_only != 0, false, stamp});
    for (const char *topic = f.NextTopic(nullptr, true); topic; topic = f.NextTopic(nullptr, false))
        AddRegistration({topic, path, read_only != 0, false, stamp});
    return 0;
}

int32_t TProcFac::RegisterICCFolder(const char *folder, int32_t read_only)
{
    if (!folder)
        return -1;
    const std::string dir = folder;
    AddRegistration({std::string("@") + dir, dir, read_only != 0, true, cms_file_stamp(dir)});
    for (const std::string &name : cms_folder_entries(dir, false)) {
        const std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
        const size_t dot = name.find_last_of('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        if ((reuse_strcmp_nocase(ext.c_str(), "icc") == 0 || reuse_strcmp_nocase(ext.c_str(), "icm") == 0) &&
            IsICCProfileFile(path.c_str()))
            AddRegistration({name, path, read_only != 0, true, cms_file_stamp(path)});
    }
    return 0;
}

TProc *TProcFac::Find(const std::string &name)
{
    if (!list_)
        return nullptr;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *p = static_cast<TProc *>(e->object);
        if (reuse_strcmp_nocase(p->Name().c_str(), name.c_str()) == 0)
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
        if (reuse_strcmp_nocase(name, "spec") == 0) {
            p = new (std::nothrow) TProc(library_, "spec", TProc::Spectral, 0);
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
            p = new (std::nothrow) TProc(library_, name, reg->icc ? TProc::ICC : TProc::Registered, 0, reg->file);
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
    if (!p && !(p = new (std::nothrow) TProc(library_, name, TProc::XYZ, temperature)))
        return nullptr;
    Register(p);
    return p;
}

TProc *TProcFac::GetLabProc(double temperature)
{
    char name[64];
    std::snprintf(name, sizeof name, "Lab_%d", int(temperature));
    TProc *p = Find(name);
    if (!p && !(p = new (std::nothrow) TProc(library_, name, TProc::Lab, temperature)))
        return nullptr;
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
    return TObjFac::Reset();
}
