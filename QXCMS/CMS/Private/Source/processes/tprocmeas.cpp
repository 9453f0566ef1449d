// Measured process over the printer model made from its patches (see tprocmeas.h).
#include "tprocmeas.h"

#include <cstring>
#include <new>

#include "reuse/reuse_error.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc_records.h"
#include "tprocmeas_grid.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/tprocmeas";
// White point for turning the fitted Lab values into XYZ, on the scale where Y of white is 100.
const double kD50[3] = {96.422, 100.0, 82.521};

// Adapter with the callback form that sfm_print_create_from_source takes: source is the fitted
// grid, which yields Lab, while the model is built from XYZ.
int grid_converter(void *source, const double *device, double *xyz)
{
    double lab[3];
    if (meas_grid_eval(static_cast<meas_grid *>(source), device, lab))
        return -1;
    return sfm_lab_to_xyz(kD50, lab, xyz);
}

} // namespace

TProcMeas::TProcMeas(const TProc &description, long count, const double *device, const double *lab, int32_t steps,
                     double smoothing)
    : TProc(description), steps_(steps), smoothing_(smoothing)
{
    // The ink count comes from the copied description and gives the row length of device. If any
    // input is missing, both arrays stay empty, and Load can then use only a model that already
    // exists under the name.
    int32_t n = GetNrOfInks();
    if (count > 0 && n > 0 && device && lab) {
        device_.assign(device, device + count * n);
        lab_.assign(lab, lab + count * 3);
    }
}

// Copies the patches and fit settings but not model_. The destructor destroys the handle, so
// sharing it would destroy it twice; the copy opens its own in Load.
TProcMeas::TProcMeas(const TProcMeas &other)
    : TProc(other), device_(other.device_), lab_(other.lab_), steps_(other.steps_), smoothing_(other.smoothing_)
{
}

TProcMeas::~TProcMeas() { sfm_print_destroy(model_); }

TProc *TProcMeas::Clone() const { return new (std::nothrow) TProcMeas(*this); }

// Identifies the data behind a model so that Load can recognise a stored one. 0 is reserved for no
// patches, which is why a hash that happens to be 0 is returned as 1.
uint64_t TProcMeas::SourceId() const
{
    if (lab_.empty())
        return 0;
    // FNV-1a over everything the fit depends on; the first word names the fitting scheme.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void *data, size_t size) {
        const auto *b = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    // Change this number when the fit itself changes, or Load will go on accepting stored models
    // made the earlier way.
    const uint32_t scheme = 1;
    const int32_t n = GetNrOfInks();
    mix(&scheme, sizeof scheme);
    mix(&n, sizeof n);
    mix(&steps_, sizeof steps_);
    mix(&smoothing_, sizeof smoothing_);
    mix(device_.data(), device_.size() * sizeof(double));
    mix(lab_.data(), lab_.size() * sizeof(double));
    return h ? h : 1;
}

// Called at the start of each conversion; does its work once and then returns at once while model_
// is set. It opens the stored model if that fits, else it fits the patches, stores the result and
// opens it.
int32_t TProcMeas::Load()
{
    if (model_)
        return 0;
    TLibrary *lib = Library();
    if (!lib)
        return -1;
    const uint64_t id = SourceId();
    // The file of the name may have been made from other data (the name was used before):
    // only a model of these very patches is taken as it is.
    if (sfm_print *existing = sfm_print_open(lib, GetName())) {
        const sfm_header *header = sfm_print_header(existing);
        // Without patches there is nothing to compare or to refit from, so whatever model has the
        // name is taken.
        if (id == 0 || (header && header->source_id == id)) {
            model_ = existing;
            return 0;
        }
        sfm_print_destroy(existing);
    }
    int32_t n = GetNrOfInks();

    if (n < 1 || n > SFM_MAX_INKS || lab_.empty()) {
        reuse_errorf(kSource, __LINE__, "Process %s has no measured data for its model", GetName());
        return -1;
    }
    meas_grid *grid =
        meas_grid_fit(n, steps_, device_.data(), lab_.data(), static_cast<long>(lab_.size() / 3), smoothing_);
    if (!grid)
        return -1;
    const char *const *names = GetInkNames();
    const char *const *books = GetInkBooks();
    sfm_print *made = sfm_print_create_from_source(lib, GetName(), n, names, books, nullptr, 3, nullptr, nullptr,
                                                   steps_, grid, grid_converter, id, true);
    meas_grid_free(grid);
    if (!made)
        return -1;
    // The handle from creation is closed and the model opened by name, so that it is used the same
    // way whether it was just made or found.
    sfm_print_destroy(made);
    model_ = sfm_print_open(lib, GetName());
    return model_ ? 0 : -1;
}

void TProcMeas::Reload() { model_ = sfm_print_destroy(model_); }

int32_t TProcMeas::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                               const TMeasGeom *)
{
    if (!values || !xyz || Load() != 0)
        return -1;
    return sfm_print_dev_to_xyz(model_, values, xyz);
}

int32_t TProcMeas::XYZToDev(const TIlluminant *, const TObserver *, const TMeasGeom *, TMap *map, const double *xyz,
                            double *values, double *gamut, int32_t, int32_t, int32_t *, int32_t, int32_t, const char *,
                            double)
{
    if (!xyz || !values || Load() != 0)
        return -1;
    // A fixed black of the inversion record is kept; else the separation has no black.
    if (sfm_print_channel_count(model_) == 4) {
        bool black = map && map->HasFixedBlack();
        sfm_print_set_black_amount(model_, black ? map->GetBlack() : 1.0);
        values[3] = black ? map->GetBlack() : 1.0;
    }
    double diff = 0;
    if (sfm_print_xyz_to_dev(model_, xyz, values, &diff) != 0)
        return -1;
    if (gamut)
        *gamut = diff;
    return 0;
}

int32_t TProcMeas::GetWhite(const TIlluminant *, const TObserver *, double *xyz)
{
    if (!xyz || Load() != 0)
        return -1;
    return sfm_print_white(model_, xyz);
}
