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

const char* const kSource = "QXCMS/CMS/Private/Source/tprocmeas";
const double kD50[3] = {96.422, 100.0, 82.521};

int grid_converter(void* source, const double* device, double* xyz) {
  double lab[3];
  if (meas_grid_eval(static_cast<meas_grid*>(source), device, lab)) return -1;
  return sfm_lab_to_xyz(kD50, lab, xyz);
}

}  // namespace

TProcMeas::TProcMeas(const TProc& description, long count, const double* device, const double* lab, int32_t steps,
                     double smoothing)
    : TProc(description), steps_(steps), smoothing_(smoothing) {
  int32_t n = GetNrOfInks();
  if (count > 0 && n > 0 && device && lab) {
    device_.assign(device, device + count * n);
    lab_.assign(lab, lab + count * 3);
  }
}

TProcMeas::TProcMeas(const TProcMeas& other)
    : TProc(other), device_(other.device_), lab_(other.lab_), steps_(other.steps_), smoothing_(other.smoothing_) {}

TProcMeas::~TProcMeas() { sfm_print_destroy(model_); }

TProc* TProcMeas::Clone() const { return new (std::nothrow) TProcMeas(*this); }

int32_t TProcMeas::Load() {
  if (model_) return 0;
  TLibrary* lib = Library();
  if (!lib) return -1;
  model_ = sfm_print_open(lib, GetName());
  if (model_) return 0;
  int32_t n = GetNrOfInks();
  if (n < 1 || n > SFM_MAX_INKS || lab_.empty()) {
    reuse_errorf(kSource, __LINE__, "Process %s has no measured data for its model", GetName());
    return -1;
  }
  meas_grid* grid = meas_grid_fit(n, steps_, device_.data(), lab_.data(), static_cast<long>(lab_.size() / 3),
                                  smoothing_);
  if (!grid) return -1;
  const char* const* names = GetInkNames();
  const char* const* books = GetInkBooks();
  sfm_print* made = sfm_print_create_from_process(lib, GetName(), n, names, books, nullptr, 3, nullptr, nullptr,
                                                  steps_, grid, grid_converter);
  meas_grid_free(grid);
  if (!made) return -1;
  sfm_print_destroy(made);
  model_ = sfm_print_open(lib, GetName());
  return model_ ? 0 : -1;
}

int32_t TProcMeas::DevToXYZRaw(const double* values, double* xyz, int32_t, const TIlluminant*, const TObserver*,
                               const TMeasGeom*) {
  if (!values || !xyz || Load() != 0) return -1;
  return sfm_print_dev_to_xyz(model_, values, xyz);
}

int32_t TProcMeas::XYZToDev(const TIlluminant*, const TObserver*, const TMeasGeom*, TMap* map, const double* xyz,
                            double* values, double* gamut, int32_t, int32_t, int32_t*, int32_t, int32_t, const char*,
                            double) {
  if (!xyz || !values || Load() != 0) return -1;
  // A fixed black of the inversion record is kept; else the separation has no black.
  if (sfm_print_channel_count(model_) == 4) {
    bool black = map && map->HasFixedBlack();
    sfm_print_set_black_amount(model_, black ? map->GetBlack() : 1.0);
    values[3] = black ? map->GetBlack() : 1.0;
  }
  double diff = 0;
  if (sfm_print_xyz_to_dev(model_, xyz, values, &diff) != 0) return -1;
  if (gamut) *gamut = diff;
  return 0;
}

int32_t TProcMeas::GetWhite(const TIlluminant*, const TObserver*, double* xyz) {
  if (!xyz || Load() != 0) return -1;
  return sfm_print_white(model_, xyz);
}
