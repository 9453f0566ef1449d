// The raster output of a mesh: the Gouraud vignette generator renders the pieces into one raster
// per colour component, which leaves as one image object with a plane per component.
#include <algorithm>
#include <cmath>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/zrm_function.h"
#include "shadingpipe_mesh.h"
#include "vig_gouraud.h"

namespace {

// The same units per inch as the mesh's integer coordinates, so the generator takes the vertices
// unscaled.
constexpr double kNominalPerInch = 254000.0;
constexpr int32_t kLevels = 255;
constexpr uint32_t kMaxRequests = 200;

// The generator's rasters of one mesh, loaded per component from its own point list.
class Rasters {
 public:
  // Holds the mesh by reference, so the mesh has to outlive this object. The generator takes one
  // value per point, so the vertex positions are repeated in a separate list for every component.
  explicit Rasters(const Mesh& mesh) : mesh_(mesh), rasters_(static_cast<size_t>(mesh.Components()), nullptr) {
    const int32_t n = mesh.Components(), count = mesh.VertexCount();
    points_.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      auto& list = points_[static_cast<size_t>(k)];
      list.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i)
        list[static_cast<size_t>(i)] = {mesh.VertexX(i), mesh.VertexY(i), mesh.VertexValue(i, k)};
    }
    context_ = vig_create(0, 0);
  }
  ~Rasters() { vig_destroy(context_); }
  bool Ready() const { return context_ != nullptr; }

  bool Load(int32_t k) {
    // Reads the region that Render has computed, so Render sets it before the first Load. The
    // region includes both its ends, hence the + 1 in width and height.
    const int32_t* b = mesh_.Region();
    const auto& tri = mesh_.Triangles();
    const auto& quads = mesh_.Quads();
    rasters_[static_cast<size_t>(k)] =
        vig_load_gouraud(context_, b[0], b[1], b[2] - b[0] + 1, b[3] - b[1] + 1, mesh_.VertexCount(),
                         points_[static_cast<size_t>(k)].data(), static_cast<int32_t>(tri.size() / 3), tri.data(),
                         static_cast<int32_t>(quads.size() / 4), quads.data(), kNominalPerInch, mesh_.LinesPerInch(),
                         -1.0, kLevels, kLevels, nullptr, &rows_, &columns_);
    // A null raster is reported as false, and Row must not be called for that component.
    return rasters_[static_cast<size_t>(k)] != nullptr;
  }
  void Free(int32_t k) {
    vig_free(rasters_[static_cast<size_t>(k)]);
    rasters_[static_cast<size_t>(k)] = nullptr;
  }
  // Component k's samples of the row, the transfer function applied.
  const uint8_t* Row(int32_t k, int32_t row) {
    const uint8_t* samples = vig_row(rasters_[static_cast<size_t>(k)], row);
    ZRMFunction* const* transfer = mesh_.TransferFunctions();
    const ZRMFunction* f = transfer ? transfer[k] : nullptr;
    // Without a function the generator's own row is returned. Otherwise the result is in row_,
    // which the next call for any component overwrites, so a caller has to copy or send it first.
    if (!f) return samples;
    row_.resize(static_cast<size_t>(columns_));
    for (int32_t c = 0; c < columns_; ++c) {
      // Samples run opposite to the function's scale: 255 enters as 0 and 0 enters as 1. The
      // result is turned back, truncated and clamped, so t = 0.5 gives 127 and a t above 1 gives
      // 0.
      const double v = (255 - samples[c]) / 255.0;
      double t = 0;
      f->Evaluate(&v, &t);
      row_[static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp(std::trunc(255 - 255 * t), 0.0, 255.0));
    }
    return row_.data();
  }
  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return columns_; }

 private:
  const Mesh& mesh_;
  std::vector<std::vector<vig_point>> points_;
  std::vector<vig_descriptor*> rasters_;
  std::vector<uint8_t> row_;
  vig_context* context_ = nullptr;
  int32_t rows_ = 0, columns_ = 0;
};

}  // namespace

void Mesh::Render() {
  if (triangles_.empty() && quads_.empty()) return;
  if (!next_) return;
  // Kept in a member because Rasters reads it through Region. Bounds and visible box are both in
  // mesh units.
  region_[0] = std::max(bounds_[0], visible_[0]);
  region_[1] = std::max(bounds_[1], visible_[1]);
  region_[2] = std::min(bounds_[2], visible_[2]);
  region_[3] = std::min(bounds_[3], visible_[3]);
  if (region_[2] < region_[0] || region_[3] < region_[1]) return;  // nothing of it can be seen
  Rasters rasters(*this);
  // Component 0 is rasterised before anything is sent, because the offer needs the raster's rows
  // and columns. A failure here leaves the next component untouched.
  if (!rasters.Ready() || !rasters.Load(0)) return;
  const int32_t nrows = rasters.Rows(), ncols = rasters.Columns();
  for (int32_t k = 0; k < n_; ++k) {
    // Colour k + 1 is the full amount of colorant k alone, so each image plane carries the tone of
    // one colorant. The indexes passed with the image below follow the same numbering from 1.
    const int32_t colorants[2] = {colorants_[static_cast<size_t>(k)], 0};
    const double values[2] = {100.0, 0};
    next_->SetColor(k + 1, colorants, values);
  }
  // Computed in double, because the difference of two extreme integer coordinates would overflow
  // 32 bits.
  const double dxb = region_[2] - double(region_[0]) + 1.0, dyb = region_[3] - double(region_[1]) + 1.0;
  // Maps raster columns and rows back to device space. At a resolution of 600, a region 254000
  // units wide with 1200 columns gives 0.5 device units per column, and the last two entries place
  // the region's corner.
  const double itm[6] = {dxb / (scale_ * ncols), 0, 0, dyb / (scale_ * nrows), region_[0] / scale_,
                         region_[1] / scale_};
  std::vector<uint32_t> colorIndex(static_cast<size_t>(n_));
  for (int32_t k = 0; k < n_; ++k) colorIndex[static_cast<size_t>(k)] = static_cast<uint32_t>(k + 1);
  OfferedDataMode offered = {static_cast<uint32_t>(nrows),
                             static_cast<uint32_t>(ncols),
                             8,
                             ODL_ALPHA_NONE,
                             ODL_PIXEL_INTERLEAVED,
                             ODL_BASIC,
                             colorIndex.data()};
  const ImageHints hints = {0, 0, ODL_REUSE_NEVER, nullptr, nullptr};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  int32_t id = -1;
  // A consumer that keeps asking is offered the image a bounded number of times.
  for (uint32_t request = 0;; ++request) {
    if (request == kMaxRequests) return;
    id = next_->ObjectImage(0, nullptr, ODL_SINGLE_TONE, itm, static_cast<uint32_t>(n_), request, 0, &offered,
                            &requested, &hints);
    // -1 ends the attempt without data and an id of zero or more accepts the image. Other negative
    // answers lead to a new offer with the requested mode reset to its defaults.
    if (id == -1) return;
    if (id >= 0) break;
    requested = ODL_DefaultRequestedMode(offered);
  }
  // The region of interest as the consumer left it, held inside the raster.
  const int32_t rowStart = std::clamp(requested.top, 0, nrows);
  // Clamping the end against the start turns a reversed or outlying request into an empty range:
  // with 100 rows and a top of 120, both become 100.
  const int32_t rowEnd = std::clamp(requested.bottom, rowStart, nrows);
  const int32_t colStart = std::clamp(requested.left, 0, ncols);
  const int32_t colEnd = std::clamp(requested.right, colStart, ncols);
  const int32_t w = colEnd - colStart;
  // With one component the three organisations give the same bytes, so the plane path serves them
  // all.
  const int32_t org = n_ == 1 ? ODL_PLANE_INTERLEAVED : requested.organisation;
  auto end = [&]() {
    next_->EndObject(ODL_OBJ_IMAGE);
    if (id > 0) next_->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(id));
  };
  if (org == ODL_PIXEL_INTERLEAVED || org == ODL_LINE_INTERLEAVED) {
    // Both of these organisations need every component for each row, so all rasters are held at
    // once. Component 0 is already loaded.
    for (int32_t k = 1; k < n_; ++k)
      if (!rasters.Load(k)) {
        next_->EndObject(ODL_OBJ_IMAGE);
        return;
      }
    std::vector<uint8_t> line(static_cast<size_t>(w) * static_cast<size_t>(n_));
    for (int32_t r = rowStart; r < rowEnd; ++r) {
      if (org == ODL_PIXEL_INTERLEAVED) {
        for (int32_t k = 0; k < n_; ++k) {
          // Copied out before the next component is asked for, since a row with a transfer
          // function sits in the shared buffer.
          const uint8_t* s = rasters.Row(k, r);
          for (int32_t c = colStart; c < colEnd; ++c) line[static_cast<size_t>((c - colStart) * n_ + k)] = s[c];
        }
        next_->Binary(static_cast<int64_t>(line.size()), line.data());
      } else {
        // Each row goes out as n_ runs of w bytes, one per component.
        for (int32_t k = 0; k < n_; ++k) next_->Binary(w, rasters.Row(k, r) + colStart);
      }
    }
  } else if (org == ODL_PLANE_INTERLEAVED) {
    for (int32_t k = 0; k < n_; ++k) {
      if (k > 0) {
        // Planes are sent one after another, so the previous raster is released before the next is
        // made and only one is held at a time.
        rasters.Free(k - 1);
        if (!rasters.Load(k)) {
          next_->EndObject(ODL_OBJ_IMAGE);
          return;
        }
      }
      for (int32_t r = rowStart; r < rowEnd; ++r) next_->Binary(w, rasters.Row(k, r) + colStart);
    }
  } else {
    // An organisation the image was not offered in: reported, the object ended without data.
    ODL_Report(next_->Environment(), "Mesh", "odl_shadingpipeclass", __LINE__, ODL_LEVEL_ERROR, "INVORG",
               "Mesh::Render: unknown data organisation %d.", static_cast<int>(org));
  }
  // Reached after complete data and also after the unknown organisation, so the opened object is
  // closed in both cases.
  end();
}
