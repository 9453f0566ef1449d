// Curve factory of a colour database.
#include "tcurvefactory.h"

#include "ccurve_lib.h"
#include "dgcif.h"
#include "tcmscurve.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>

#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcurvefactory";

// Folds A to Z only and leaves other bytes alone, so the result does not depend on the locale.
std::string LowerAscii(const char *s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

void TCurveFactory::CloseHandle::operator()(CCurve_TLib *handle) const { CCurve_Exit(handle); }

// With no library or an empty curve root the handle stays empty, and TLibrary::LoadCurves then
// returns -1 through HasHandle.
TCurveFactory::TCurveFactory(TLibrary *library) : TCMSObj(library)
{
    if (library_ && !library_->CurveRoot().empty())
        handle_.reset(CCurve_InitWithRootDir(library_->CurveRoot().c_str()));
}

TCurveFactory::~TCurveFactory()
{
    curves_.clear();
    handle_.reset();
}

// Looks curves up by lower-cased name, so "Coated" and "COATED" share one object. The map holds
// weak references: a curve lives as long as its callers keep it, and an expired entry is erased
// and built again.
std::shared_ptr<TCurve> TCurveFactory::GetCurve(const char *name)
{
    if (!name || !*name)
        return nullptr;
    const std::string key = LowerAscii(name);
    auto it = curves_.find(key);
    if (it != curves_.end()) {
        if (auto alive = it->second.lock())
            return alive;
        curves_.erase(it);
    }
    auto curve = std::make_shared<TCurve>(GetLibrary(), key.c_str());
    if (curve->State() != 0)
        return nullptr;
    // Stored after the state check, so a curve that failed to load is tried afresh on the next
    // request.
    curves_[key] = curve;
    return curve;
}

// A curve made from a table has no name to file it under, so it stays out of the map and Reload
// does not reach it.
std::shared_ptr<TCurve> TCurveFactory::NewCurve(const unsigned char *table)
{
    auto curve = std::make_shared<TCurve>(GetLibrary(), table);
    if (curve->State() != 0)
        return nullptr;
    return curve;
}

// The name is matched as given against lower-case keys.
void TCurveFactory::Forget(const std::string &name)
{
    curves_.erase(name);
}

// One failing curve does not stop the others from being reloaded; the failure shows in the result.
int32_t TCurveFactory::Reload()
{
    int32_t rc = 0;
    for (auto &entry : curves_)
        if (auto curve = entry.second.lock())
            if (curve->Reload() != 0)
                rc = -1;
    return rc;
}

int32_t TCurveFactory::TCMS_DGCConvert(const char *name, const double *in, double *out, double count)
{
    if (!name || !*name) {
        reuse_error("Error in TCMS_DGCConvert: invalid DGC curve name given.", kFile, __LINE__);
        return 1;
    }
    if (!in || !out || count == 0) {
        reuse_error("Error in TCMS_DGCConvert: invalid input data given or output buffer not allocated.", kFile,
                    __LINE__);
        return 1;
    }
    char path[128];
    TLibrary::GetDgcPath(library_, path, sizeof path, name, "dgc");
    // Read from disk for this call, without the curve map, and owned here: both exits below must
    // free it.
    dgcif_record *rec = dgcif_read(path);
    if (!rec) {
        reuse_errorf(kFile, __LINE__, "Error in TCMS_DGCConvert: could not load DGC curve %s at %s.", name, path);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (dgcif_value(rec, in[i], &out[i]) != 0) {
            reuse_errorf(kFile, __LINE__, "Error in TCMS_DGCConvert: error applying DGC curve %s.", name);
            dgcif_free(rec);
            return 1;
        }
    }
    dgcif_free(rec);
    return 0;
}
