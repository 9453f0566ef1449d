// The image check pipe: images with fewer channels than the job's planes are reported; images
// with more get the extra channels defined as the technical colorant before they go on.
#include "odl/odl_imagecheckpipeclass.h"

#include <strings.h>

#include <new>

// Compares each image's colour channels with the plane count last given through the PLANE option,
// then hands the image call on with its arguments unchanged. The check runs only in ObjectImage
// calls with request 0. Too few channels give an error message and nothing more; too many give a
// warning, and each surplus number is defined as a colorant and set before the image goes on.
// Reset puts the expected count back to 0, so PLANE has to be given again before the next
// comparison means anything.
ODL_TPipeImageCheck::ODL_TPipeImageCheck(ODL_TEnvironment* env) : ODL_TPipe(env) {}

ODL_TPipeImageCheck::~ODL_TPipeImageCheck() { expectedPlanes_ = 0; }

void ODL_TPipeImageCheck::Reset() {
  expectedPlanes_ = 0;
  ODL_TPipe::Reset();
}

// One leading slash and letter case are ignored, so "/Plane" and "PLANE" both match. A PLANE value
// that is null or not an integer goes to the base class like any other option.
void ODL_TPipeImageCheck::Option(const char* name, const void* value, int32_t type) {
  const char* bare = name;
  if (bare && *bare == '/') ++bare;
  if (bare && strcasecmp(bare, "PLANE") == 0 && type == ODL_TYPE_INT && value) {
    expectedPlanes_ = *static_cast<const int32_t*>(value);
    return;
  }
  ODL_TPipe::Option(name, value, type);
}

int32_t ODL_TPipeImageCheck::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                         uint32_t planes, uint32_t request, uint32_t instance,
                                         const OfferedDataMode* offered, RequestedDataMode* requested,
                                         const ImageHints* hints) {
  if (request == 0) {
    // Signed and wider than planes, so taking off an alpha channel from 0 planes gives -1 instead
    // of wrapping round.
    int64_t n = planes;
    if (offered && offered->alpha != ODL_ALPHA_NONE) --n;
    const char* label = hints && hints->masterFile && *hints->masterFile ? hints->masterFile
                        : name && *name                                  ? name
                                                                         : "unnamed";
    if (n < expectedPlanes_) {
      Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM",
              "The number of channels in image <%s> has been changed. Has it been edited afterwards ?", label);
    } else if (n > expectedPlanes_) {
      Message(__LINE__, ODL_LEVEL_WARNING, "NOMNM",
              "The number of channels in image <%s> has been changed. Has it been edited afterwards ?", label);
      // With 4 planes expected and 6 offered including alpha, n is 5 and only number 4 is defined.
      // A negative expectation starts at 0.
      for (int64_t k = expectedPlanes_ < 0 ? 0 : expectedPlanes_; k < n; ++k) {
        const auto number = static_cast<int32_t>(k);
        DefColorant(number, "$technical", "None", nullptr);
        const int32_t colorants[2] = {number, 0};
        const double tint[1] = {100};
        SetColor(number, colorants, tint);
      }
    }
  }
  return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
}

// Takes over the caller's reference of env even on failure, when it is released here.
ODL_TPipeImageCheck* ODL_NewPipeImageCheck(ODL_TEnvironment* env) {
  auto* pipe = new (std::nothrow) ODL_TPipeImageCheck(env);
  if (!pipe) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeImageCheck*>(ODL_ConsumerAddRef(pipe));
}
