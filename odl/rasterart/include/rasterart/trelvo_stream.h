// The channel-mapped image stream of one raster art object: the raster-art producer, the image
// channel-map pipe, the simple-image pipe and the raster-art consumer writing into a target
// group, with a "ControlTrelvo" controller that collects every component's messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

class TrelvoImageProducerStream {
 public:
  virtual ~TrelvoImageProducerStream() = default;
  // True when the run reported no error.
  virtual bool Run(AIArtHandle group, const std::vector<std::string>& names, const std::vector<double>& tints,
                   bool ignoreClipping) = 0;
};

class ODL_TEnvironment;
struct VURO_Object;
class ODLP_TAIRAST;

class TrelvoImageProducerStreamEmbedded : public TrelvoImageProducerStream {
 public:
  // A stream for the art, or null ("Raster image could not be mapped." for the art); `error`
  // (when given) receives the error code of a stream that could not be made ('!MEM' when its
  // producer could not be created).
  static TrelvoImageProducerStreamEmbedded* Create(AIArtHandle art, int32_t* error = nullptr);
  ~TrelvoImageProducerStreamEmbedded() override;
  bool Run(AIArtHandle group, const std::vector<std::string>& names, const std::vector<double>& tints,
           bool ignoreClipping) override;
  int32_t ErrorCode() const { return error_; }

 private:
  explicit TrelvoImageProducerStreamEmbedded(AIArtHandle art) : art_(art) {}
  bool Init();
  int32_t Errors() const;

  AIArtHandle art_;
  ODL_TEnvironment* env_ = nullptr;
  VURO_Object* controller_ = nullptr;
  ODLP_TAIRAST* producer_ = nullptr;
  int32_t error_ = 0;
};

// How the streams make their raster-art producer (`ODLP_TAIRAST_Create` by default; null sets
// it back). The function takes the environment's reference and answers null when it fails.
using TrelvoRasterProducerFactory = ODLP_TAIRAST* (*)(ODL_TEnvironment* env, AIArtHandle art);
void TrelvoSetRasterProducerFactory(TrelvoRasterProducerFactory factory);

// The run of the stream for MapRasterImage: a stream for the image, run into the group.
bool TrelvoRunEmbeddedStream(AIArtHandle image, AIArtHandle group, const std::vector<std::string>& names,
                             const std::vector<double>& tints, bool ignoreClipping);
