// XYZ-device process over a process model handle (see tprocxyzdev.h).
#include "tprocxyzdev.h"

#include <cstring>
#include <new>

#include "reuse/reuse_error.h"
#include "tproc_records.h"

TProcXYZDev::TProcXYZDev(const TProc &description) : TProc(description) {}

// Copies the description but not handle_. Each object frees its own handle, so a shared one would
// be freed twice; the copy loads its own on first use.
TProcXYZDev::TProcXYZDev(const TProcXYZDev &other) : TProc(other) {}

TProcXYZDev::~TProcXYZDev() { cmsp_free(handle_); }

// Dropping the handle makes the next conversion load the model again.
void TProcXYZDev::Reload() { handle_ = cmsp_free(handle_); }

TProc *TProcXYZDev::Clone() const { return new (std::nothrow) TProcXYZDev(*this); }

// Each conversion calls this first. A loaded handle is kept, and after a failure the next call
// tries again.
int32_t TProcXYZDev::Load()
{
    if (handle_)
        return 0;
    handle_ = cmsp_init_proc(Library(), GetName(), nullptr, 0);
    return handle_ ? 0 : -1;
}

int32_t TProcXYZDev::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                                 const TMeasGeom *)
{
    if (!values || !xyz || Load() != 0)
        return -1;
    return cmsp_dev_to_xyz(handle_, values, xyz) ? 0 : -1;
}

int32_t TProcXYZDev::XYZToDev(const TIlluminant *, const TObserver *, const TMeasGeom *, TMap *map, const double *xyz,
                              double *values, double *gamut, int32_t, int32_t, int32_t *, int32_t, int32_t,
                              const char *, double)
{
    if (!xyz || !values || Load() != 0)
        return -1;
    double diff = 0;
    int ok;
    if (map) {
        // A fixed black in the inversion record asks for black generation with that black.
        cmsp_inversion p{map->HasFixedBlack() ? 1 : 0, map->GetBlack(), 1, -1, 0, 0.0};
        ok = cmsp_xyz_to_dev(handle_, &p, xyz, values, &diff);
    } else {
        ok = cmsp_xyz_to_dev_plain(handle_, xyz, values, &diff);
    }
    // The difference left by the inversion is handed out on request, so the caller can judge how
    // far the colour was out of reach.
    if (gamut)
        *gamut = diff;
    return ok ? 0 : -1;
}

int32_t TProcXYZDev::GetWhite(const TIlluminant *, const TObserver *, double *xyz)
{
    if (!xyz || Load() != 0)
        return -1;
    // The size comes from the handle's white, so xyz must have room for all of it.
    std::memcpy(xyz, handle_->white, sizeof handle_->white);
    return 0;
}
