// The exporter's pipes: pattern expansion, contourised bitmaps and rasters as bitmaps.
#include "aiodl/aiodl_pipes.h"

#include <cstring>
#include <new>
#include <vector>

#include "odl/duostore_baseclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"

namespace {

bool IsPatternKind(const char* kind) {
  return kind && (std::strcmp(kind, "odlduopattern") == 0 || std::strcmp(kind, "odlduouncoloredpattern") == 0 ||
                  std::strcmp(kind, "odlduopredefpattern") == 0);
}

template <class Pipe>
ODL_TBase* MakePipe(ODL_TEnvironment* env) {
  ODL_TEnvironment* own = env ? ODL_ContextAddRef(env) : nullptr;
  auto* pipe = new (std::nothrow) Pipe(own);
  if (!pipe) {
    if (own) ODL_ContextRelease(own);
    return nullptr;
  }
  return ODL_ConsumerAddRef(pipe);
}

}  // namespace

// ------------------------------------------------------------------ pattern expansion

ODL_TPipeExpandPattern::ODL_TPipeExpandPattern(ODL_TEnvironment* env) : ODL_TPipe(env) {
  const int32_t all = 8191;
  ODL_TBase::Option("REGISTER_CC", &all, ODL_TYPE_INT);
  if (!env_) return;
  ODL_TDuoRegistry* registry = env_->GetDuoRegistry();
  if (!registry) {
    if (env_->SetDuoRegistry(new (std::nothrow) ODL_TDuoRegistry()) != 0) return;
    registry = env_->GetDuoRegistry();
  }
  if (!registry) return;
  // The coloured and the uncoloured pattern stores.
  ODL_RegisterDuoFactories(registry, 1u | 2u);
  ODL_RegistryRelease(registry);
}

ODL_TPipeExpandPattern::~ODL_TPipeExpandPattern() {
  for (Definition& d : definitions_) ODL_ConsumerRelease(d.next);
}

bool ODL_TPipeExpandPattern::HasPattern() { return State().gs && State().gs->procColor != 0; }

void ODL_TPipeExpandPattern::SetProcColor(uint32_t proc) { ODL_TBase::SetProcColor(proc); }

// A plain colour or a shading ends the pattern in force, then goes on.
void ODL_TPipeExpandPattern::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  ODL_TBase::SetProcColor(0);
  ODL_TPipe::SetColor(number, colorants, values);
}
void ODL_TPipeExpandPattern::SetIdxColor(int32_t number, int32_t index) {
  ODL_TBase::SetProcColor(0);
  ODL_TPipe::SetIdxColor(number, index);
}
void ODL_TPipeExpandPattern::SetInten(int32_t number, double intensity) {
  ODL_TBase::SetProcColor(0);
  ODL_TPipe::SetInten(number, intensity);
}
void ODL_TPipeExpandPattern::SetShadingColor(ZRMShading* shading, const double m[6]) {
  ODL_TBase::SetProcColor(0);
  ODL_TPipe::SetShadingColor(shading, m);
}

uint32_t ODL_TPipeExpandPattern::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  if (!IsPatternKind(kind)) return ODL_TPipe::GblDefProc(kind, params, body);
  // The definition goes into a store of the registry, not to the next component.
  ODL_TBase* store = nullptr;
  const uint32_t id = ODL_TBase::GblDefProc(kind, params, &store);
  if (id == 0 || !store) {
    ODL_ConsumerRelease(store);
    return 0;
  }
  if (body) {
    ODL_ConsumerRelease(*body);
    *body = store;  // the caller writes the cells into the store
    return id;
  }
  // The cells come through the pipe until the definition ends.
  definitions_.push_back(Definition{Next(), id});
  Link(store);
  return id;
}

void ODL_TPipeExpandPattern::EndGblDefProc(uint32_t proc) {
  if (definitions_.empty() || definitions_.back().id != proc) {
    ODL_TPipe::EndGblDefProc(proc);
    return;
  }
  Definition d = definitions_.back();
  definitions_.pop_back();
  if (next_) next_->EndGblDefProc(proc);
  Link(d.next);
}

int32_t ODL_TPipeExpandPattern::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  if (!HasPattern() || !hints) return ODL_TPipe::ObjectLineart(id, x, y, hints);
  // The outline becomes a clip of the cells: it is neither consumed as painted nor kept.
  LineartHints copy = *hints;
  copy.consume = 0;
  copy.reuse = 0;
  return ODL_TPipe::ObjectLineart(id, x, y, &copy);
}

void ODL_TPipeExpandPattern::Render(int32_t mode) {
  if (HasPattern() && mode != ODL_NO_RENDER) {
    // The recorded cells, clipped to the current path, replayed through this pipe.
    ODL_TBase::Render(mode);
    return;
  }
  ODL_TPipe::Render(mode);
}

// ------------------------------------------------------------------ contourised bitmaps

int32_t ODL_TPipeContourizeBitmap::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                               uint32_t planes, uint32_t request, uint32_t instance,
                                               const OfferedDataMode* offered, RequestedDataMode* requested,
                                               const ImageHints* hints) {
  asPath_ = offered && offered->bitsPerSample == 1;
  if (asPath_)
    return ODL_TPipe::ObjectImagePath(id, name, type, m, planes, request, instance, offered, requested, hints);
  return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
}

void ODL_TPipeContourizeBitmap::EndObjectImage() {
  if (!asPath_) {
    ODL_TPipe::EndObjectImage();
    return;
  }
  asPath_ = false;
  ODL_TPipe::EndObjectImagePath();
  ODL_TPipe::Render(ODL_EO_FILL);
}

void ODL_TPipeContourizeBitmap::Binary(int64_t length, const void* data) {
  if (asPath_)
    ODL_TPipe::BinaryImagePath(length, data);
  else
    ODL_TPipe::Binary(length, data);
}

// ------------------------------------------------------------------ rasters as bitmaps

void ODL_TPipeRaster2Bitmap::JobStructure(const char* name, void* value, int32_t type) {
  if (name && std::strcmp(name, "BEGINGROUP") == 0) {
    if (selectionDepth_ > 0) {
      ++selectionDepth_;
    } else if (type == ODL_TYPE_OBJECT_GIVEN && value) {
      void* entry = nullptr;
      int32_t kind = 0;
      if (VURO_DiGetStringKey(static_cast<VURO_Object*>(value), &entry, &kind, "Selection") == 0 &&
          kind == ODL_TYPE_BOOLEAN && entry && *static_cast<int32_t*>(entry) != 0)
        selectionDepth_ = 1;
    }
  } else if (name && std::strcmp(name, "ENDGROUP") == 0 && selectionDepth_ > 0) {
    --selectionDepth_;
  }
  ODL_TPipe::JobStructure(name, value, type);
}

int32_t ODL_TPipeRaster2Bitmap::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                            uint32_t planes, uint32_t request, uint32_t instance,
                                            const OfferedDataMode* offered, RequestedDataMode* requested,
                                            const ImageHints* hints) {
  if (!offered || offered->dataType != ODL_BASIC) return -1;
  passThrough_ = type == ODL_IMAGE_MASK;
  planeCount_ = static_cast<int32_t>(planes);
  offered_ = *offered;
  OfferedDataMode bitmap = *offered;
  bitmap.bitsPerSample = 1;
  bitmap.alpha = ODL_ALPHA_NONE;
  RequestedDataMode wanted{};
  if (requested) wanted = *requested;
  wanted.alpha = ODL_ALPHA_NONE;
  const int32_t result = ODL_TPipe::ObjectImage(id, name, type, m, 1, request, instance, &bitmap, &wanted, hints);
  if (requested) *requested = wanted;
  return result;
}

void ODL_TPipeRaster2Bitmap::Binary(int64_t length, const void* data) {
  if (passThrough_) {
    ODL_TPipe::Binary(length, data);
    return;
  }
  const uint64_t w = offered_.columns;
  std::vector<uint8_t> line((w + 7) / 8, 0xFF);
  if (offered_.alpha != ODL_ALPHA_NONE) {
    std::fill(line.begin(), line.end(), 0);
    const uint32_t bits = offered_.bitsPerSample;
    const uint64_t planes = planeCount_ > 0 ? static_cast<uint64_t>(planeCount_) : 1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t available = data && length > 0 ? static_cast<uint64_t>(length) : 0;
    const uint64_t maximum = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    for (uint64_t i = 0; i < w; ++i) {
      uint64_t d = 0;
      switch (offered_.organisation) {
        case ODL_PIXEL_INTERLEAVED:
          d = planes * (i + 1) - 1;
          break;
        case ODL_LINE_INTERLEAVED:
          d = i + w * (planes - 1);
          break;
        case ODL_PLANE_INTERLEAVED:
          d = i;
          break;
        default:
          d = 0;
          break;
      }
      // The sample at bit offset bits * d, big-endian; a line shorter than it reads 0.
      uint64_t sample = 0;
      if (bits == 1 || bits == 8 || bits == 16 || bits == 24 || bits == 32) {
        const uint64_t offset = bits * d;
        if (bits == 1) {
          if (offset / 8 < available) sample = (bytes[offset / 8] >> (7 - offset % 8)) & 1u;
        } else if (offset / 8 + bits / 8 <= available) {
          for (uint32_t k = 0; k < bits / 8; ++k) sample = sample << 8 | bytes[offset / 8 + k];
        }
      }
      const bool set = selectionDepth_ > 0
                           ? sample != 0
                           : (bits == 1 || bits == 8 || bits == 16 || bits == 24 || bits == 32) && sample == maximum;
      if (set) line[i / 8] |= static_cast<uint8_t>(1u << (7 - i % 8));
    }
  }
  ODL_TPipe::Binary(static_cast<int64_t>(line.size()), line.data());
}

ODL_TBase* ODL_TPipeExpandPattern_Create(ODL_TEnvironment* env) { return MakePipe<ODL_TPipeExpandPattern>(env); }
ODL_TBase* ODL_TPipeContourizeBitmap_Create(ODL_TEnvironment* env) { return MakePipe<ODL_TPipeContourizeBitmap>(env); }
ODL_TBase* ODL_TPipeRaster2Bitmap_Create(ODL_TEnvironment* env) { return MakePipe<ODL_TPipeRaster2Bitmap>(env); }
