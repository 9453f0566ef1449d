// The counted handle of a shading as the graphics stream passes it (SetShadingColor,
// ObjectShading): a plain count, the holder that drops the last reference deletes it.
#pragma once

#include <cstdint>

class ZRMShading {
 public:
  ZRMShading() = default;
  virtual ~ZRMShading() = default;
  ZRMShading(const ZRMShading&) = delete;
  ZRMShading& operator=(const ZRMShading&) = delete;

  int32_t refCount = 0;
};

inline ZRMShading* ZRM_ShadingAddRef(ZRMShading* shading) {
  if (shading) ++shading->refCount;
  return shading;
}
inline void ZRM_ShadingRelease(ZRMShading* shading) {
  if (shading && --shading->refCount <= 0) delete shading;
}
