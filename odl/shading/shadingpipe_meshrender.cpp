// The raster output of a mesh: the Gouraud vignette generator renders the pieces into one raster
// per colour component, which leaves as one image object.
//
// ADAPTER POINT: the generator and the image object are built with the generator's module; until
// then a mesh with pieces reports that it cannot be painted (level 3), so that a shading that
// needs a raster is never dropped silently.
#include "odl/odl_baseclass.h"
#include "shadingpipe_mesh.h"

void Mesh::Render() {
  if (triangles_.empty() && quads_.empty()) return;
  if (!next_) return;
  ODL_Report(next_->Environment(), "Mesh", "odl_shadingpipeclass", __LINE__, ODL_LEVEL_ERROR, "NOMNM",
             "Mesh::Render: no raster output for %d pieces.",
             static_cast<int>(kind_ == 1 ? quads_.size() / 4 : triangles_.size() / 3));
}
