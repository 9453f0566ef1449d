// ODL_TPipeImageCheck: the pipe the PDF import puts in front of placed images. It checks the
// channel count of each image against the colour planes the job expects ("PLANE") and keeps
// the consumer's colorant set consistent: extra channels land on the technical colorant
// ("$technical", "None"), which never prints.
#pragma once

#include "odl/odl_pipeclass.h"

class ODL_TPipeImageCheck : public ODL_TPipe {
 public:
  explicit ODL_TPipeImageCheck(ODL_TEnvironment* env);  // env handed over
  ~ODL_TPipeImageCheck() override;

  void Reset() override;
  const char* ClassName() const override { return "ODL_TPipeImageCheckPipe"; }
  const char* Version() const override { return "1.0"; }
  // "PLANE" with an integer sets the expected planes; everything else goes to the pipe.
  void Option(const char* name, const void* value, int32_t type) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  const char* ModuleName() const override { return "odl_imagecheckpipeclass"; }

  int32_t ExpectedPlanes() const { return expectedPlanes_; }

 private:
  int32_t expectedPlanes_ = 0;
};

// A new image check pipe on env (handed over) with one reference, or null.
ODL_TPipeImageCheck* ODL_NewPipeImageCheck(ODL_TEnvironment* env);
