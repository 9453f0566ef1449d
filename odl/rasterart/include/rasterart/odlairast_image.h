// The image requests of the raster-art consumer and its raster writer. Each offer of an image
// is described (name, colorants per colour plane, data mode, device matrix) and examined by a
// list of requests that ask the producer for another organisation, data type, alpha form or
// simpler colours; an accepted image becomes new raster art in the consumer's target group,
// filled row by row from the Binary data.
//
// Host objects are valid only inside a host call on the user-interface thread; the request
// pools are process-wide and used without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odl/odl_types.h"
#include "qxhost/ai_types.h"

class ODL_TAIRAST;

struct AIRASTOImage_TColorant {
  std::string name, type;
  double tint = 1;  // a fraction
};

struct AIRASTOImage_TDescription {
  std::string name;
  std::vector<std::vector<AIRASTOImage_TColorant>> planes;  // per colour plane
  OfferedDataMode offered{};
  std::vector<uint32_t> colorIndex;  // one colour number per colour plane
  uint32_t planeCount = 0;
  int32_t type = 0;
  double device[6] = {1, 0, 0, 1, 0, 0};
  uint32_t ColourPlanes() const { return offered.alpha != 0 && planeCount > 0 ? planeCount - 1 : planeCount; }
};

class ODL_TBase;
// The colorants of current colour number (1 to 64) of base with their tints as fractions (a
// defined colour's scaled by the colour's tint); false when the colour cannot be read.
bool AIRASTOImage_ColourColorants(ODL_TBase* base, uint32_t number, std::vector<AIRASTOImage_TColorant>* out);

class AIRASTRasterWriter;
struct AIRASTRasterWriterDelete {
  void operator()(AIRASTRasterWriter* writer) const;
};
using AIRASTRasterWriterPtr = std::unique_ptr<AIRASTRasterWriter, AIRASTRasterWriterDelete>;

class AIRASTOImage_TRequest {
 public:
  explicit AIRASTOImage_TRequest(ODL_TAIRAST* consumer) : consumer_(consumer) {}
  virtual ~AIRASTOImage_TRequest();
  virtual void Reset();
  virtual int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                          RequestedDataMode* requested) = 0;
  virtual bool BeginOutput(const double raster[6]);
  virtual void Write(int64_t length, const void* data);
  virtual void ColourMask(const std::vector<AIRASTOImage_TColorant>& colorants);
  virtual bool EndsList() const { return false; }
  virtual void ReturnToPool() = 0;
  virtual bool CreateRasterWriter(const double raster[6]);

  void Bind(ODL_TAIRAST* consumer) { consumer_ = consumer; }
  uint32_t requestBase = 0, instanceBase = 0;

 protected:
  void Remember(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d);
  void Refuse(const char* format);  // the message of a refusal, level 3
  ODL_TAIRAST* consumer_;
  AIRASTOImage_TDescription first_, current_;
  AIRASTRasterWriterPtr writer_, previous_;
};

class AIRASTOImage_TRequestDeindex : public AIRASTOImage_TRequest {
 public:
  using AIRASTOImage_TRequest::AIRASTOImage_TRequest;
  int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                  RequestedDataMode* requested) override;
  void ReturnToPool() override;
  uint32_t bitLimit = 0;
};

class AIRASTOImage_TRequestSimplifyColorAndColorants : public AIRASTOImage_TRequest {
 public:
  using AIRASTOImage_TRequest::AIRASTOImage_TRequest;
  void Reset() override;
  int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                  RequestedDataMode* requested) override;
  void ReturnToPool() override;

 private:
  bool askedOne_ = false, askedSimplify_ = false;
};

class AIRASTOImage_TRequestDemultiplyAlpha : public AIRASTOImage_TRequest {
 public:
  using AIRASTOImage_TRequest::AIRASTOImage_TRequest;
  int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                  RequestedDataMode* requested) override;
  void ReturnToPool() override;
};

class AIRASTOImage_TRequestDataType : public AIRASTOImage_TRequest {
 public:
  using AIRASTOImage_TRequest::AIRASTOImage_TRequest;
  int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                  RequestedDataMode* requested) override;
  void ReturnToPool() override;
};

// The requests of one consumer, examined in order; the last one writes an accepted image.
class ImageRequestList {
 public:
  explicit ImageRequestList(ODL_TAIRAST* consumer) : consumer_(consumer) {}
  ~ImageRequestList();
  ImageRequestList(const ImageRequestList&) = delete;
  ImageRequestList& operator=(const ImageRequestList&) = delete;

  int32_t Offer(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                const ImageHints* hints);
  void Rebuild();
  int32_t Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                  RequestedDataMode* requested);
  void Write(int64_t length, const void* data);
  void ColourMask(const std::vector<AIRASTOImage_TColorant>& colorants);
  void Clear();
  bool Done() const { return done_; }

 private:
  ODL_TAIRAST* consumer_;
  std::vector<AIRASTOImage_TRequest*> requests_;
  AIRASTOImage_TRequest* current_ = nullptr;
  bool done_ = false;
};
