// A tone-curve library shared per folder, and the curve operations of the colour strategies
// and the refinement over the library's own interface.
#include "ccurve_handle.h"

#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "ccurve_lib.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Keeps one curve library per folder and counts its holders, so that repeated opens of a folder
// return the same handle and only the last close ends it. The map and its counts are shared by the
// whole process and are read and changed under one mutex. The resource and curve functions pass
// the caller's handle on to the curve library without taking that mutex. A successful ccurve_open
// has to be matched by one ccurve_close.
struct Shared {
    CCurve_TLib *lib = nullptr;
    int32_t holders = 0;
};

// Libraries by folder. Opening and closing may come from several libraries of the process.
std::mutex &registry_lock()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Shared> &registry()
{
    static std::map<std::string, Shared> r;
    return r;
}

} // namespace

CCurve_TLib *ccurve_open(const char *folder)
{
    // The folder text is the key as given, so "/a" and "/a/" get separate entries and separate
    // libraries.
    const std::string key = folder ? folder : "";
    std::lock_guard<std::mutex> hold(registry_lock());
    auto found = registry().find(key);
    if (found != registry().end()) {
        ++found->second.holders;
        return found->second.lib;
    }
    // Created with the lock still held, so two threads opening the same folder cannot both build a
    // library for it. A failure leaves no entry behind, and the next open tries again.
    CCurve_TLib *lib = CCurve_InitWithRootDir(key.c_str()); // reports its own failure
    if (!lib)
        return nullptr;
    registry()[key] = Shared{lib, 1};
    return lib;
}

void ccurve_close(CCurve_TLib *lib)
{
    if (!lib)
        return;
    CCurve_TLib *ended = nullptr;
    {
        std::lock_guard<std::mutex> hold(registry_lock());
        // Callers hold the handle and not the folder, so the entry is searched by value. A handle
        // that is not registered ends nothing.
        for (auto it = registry().begin(); it != registry().end(); ++it)
            if (it->second.lib == lib) {
                if (--it->second.holders == 0) {
                    ended = lib;
                    registry().erase(it);
                }
                break;
            }
    }
    // The library is ended outside the lock. Its entry is already erased, so a new open of the
    // folder cannot pick up the ending handle.
    if (ended)
        CCurve_Exit(ended);
}

int32_t ccurve_holders(const CCurve_TLib *lib)
{
    std::lock_guard<std::mutex> hold(registry_lock());
    for (const auto &entry : registry())
        if (entry.second.lib == lib)
            return entry.second.holders;
    return 0;
}

CCurve_TResource *ccurve_find_resource(CCurve_TLib *lib, const char *name)
{
    return lib && name && *name ? CCurve_OpenResource(lib, name) : nullptr;
}

void ccurve_release_resource(CCurve_TLib *lib, CCurve_TResource *resource)
{
    if (lib && resource)
        CCurve_FreeResource(lib, resource);
}

CCurve_TResource *ccurve_new_dgc_resource(CCurve_TLib *lib, const char *name) { return CCurve_NewDgc(lib, name); }

int32_t ccurve_add_measured_values(CCurve_TLib *lib, CCurve_TResource *resource, int32_t count, const double *nominal,
                                   const double *measured, int32_t density)
{
    return CCurve_AddDgcMeasuredValues(lib, resource, count, nominal, measured, density);
}

int32_t ccurve_set_keep0(CCurve_TLib *lib, CCurve_TResource *resource, int32_t on)
{
    return CCurve_SetDgcKeep0(lib, resource, on);
}

int32_t ccurve_set_keep100(CCurve_TLib *lib, CCurve_TResource *resource, int32_t on)
{
    return CCurve_SetDgcKeep100(lib, resource, on);
}

int32_t ccurve_get_dotgain_table(CCurve_TLib *lib, CCurve_TResource *resource, int32_t count, const double *positions,
                                 double *values)
{
    return CCurve_GetAdvancedDotGainTable(lib, resource, count, positions, values);
}
