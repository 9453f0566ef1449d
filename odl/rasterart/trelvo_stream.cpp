// The channel-mapped image stream.
#include "rasterart/trelvo_stream.h"

#include <new>

#include "odl/simpleimage.h"
#include "rasterart/odl_airastclass.h"
#include "rasterart/odl_imagechannelmappipe.h"
#include "rasterart/odlp_airastclass.h"
#include "rasterart/trelvo_control.h"
#include "rasterart/trelvo_messages.h"

namespace {
// Sends an image from a producer through the channel map pipe and the simple image pipe to a
// consumer made for the target group. Create prepares controller, environment and producer, Run
// builds the chain and drives it, and the destructor takes the stream down. Failure is read mainly
// from the messages counted on the controller. TrelvoRunEmbeddedStream wraps these steps, with a
// new stream for each call.
constexpr int32_t kEntryObject = 5;  // an environment entry the environment does not own
// While this is null, Init uses ODLP_TAIRAST_Create.
TrelvoRasterProducerFactory gProducerFactory = nullptr;
}  // namespace

void TrelvoSetRasterProducerFactory(TrelvoRasterProducerFactory factory) { gProducerFactory = factory; }

// The caller owns the stream returned. On failure the error code is copied out before the
// half-built stream is deleted, the error is reported and null comes back.
TrelvoImageProducerStreamEmbedded* TrelvoImageProducerStreamEmbedded::Create(AIArtHandle art, int32_t* error) {
  auto* stream = new (std::nothrow) TrelvoImageProducerStreamEmbedded(art);
  if (stream && stream->Init()) return stream;
  if (error) *error = stream ? stream->error_ : QXFourCC("!MEM");
  delete stream;
  TrelvoReportError(art, "Raster image could not be mapped.", nullptr);
  return nullptr;
}

// May return early with only some members set; Create then deletes the stream, and the destructor
// handles what was built.
bool TrelvoImageProducerStreamEmbedded::Init() {
  VURO_Class* cls = ControlTrelvo_GetClass();
  if (!cls || !(controller_ = VURO_New(cls))) return false;
  VURO_Slot<int32_t (*)(VURO_Object*)>(controller_, kVURO_Init)(controller_);
  const int32_t silent = 0, stop = 4, quit = 5;
  VURO_CtlOption(controller_, "SILENT", &silent, kVURO_Integer);
  VURO_CtlOption(controller_, "STOPLEVEL", &stop, kVURO_Integer);
  VURO_CtlOption(controller_, "QUITLEVEL", &quit, kVURO_Integer);
  ControlTrelvo::AttachArt(controller_, art_);
  env_ = ODL_ContextAddRef(new (std::nothrow) ODL_TEnvironment());
  if (!env_) return false;
  env_->Set("Controller", controller_, kEntryObject);
  // The producer gets a reference of its own, so env_ keeps the one that the destructor releases.
  producer_ = (gProducerFactory ? gProducerFactory : ODLP_TAIRAST_Create)(ODL_ContextAddRef(env_), art_);
  if (!producer_) {
    error_ = QXFourCC("!MEM");
    return false;
  }
  producer_->Reset();
  // Messages raised during setup or Reset make the stream unusable, even though the producer
  // exists.
  return Errors() == 0;
}

// The controller goes last: the environment holds it as an entry it doesn't own, so it has to
// outlive the environment and the producer.
TrelvoImageProducerStreamEmbedded::~TrelvoImageProducerStreamEmbedded() {
  ODL_ObjectRelease(producer_);
  ODL_ContextRelease(env_);
  if (controller_) {
    VURO_Slot<void (*)(VURO_Object*)>(controller_, kVURO_Clear)(controller_);
    VURO_Destruct(controller_);
  }
}

// Adds up the messages at levels 3, 4 and 5: two at level 3 and one at level 5 give 3.
int32_t TrelvoImageProducerStreamEmbedded::Errors() const {
  return ControlTrelvo::MessageCount(controller_, 5) + ControlTrelvo::MessageCount(controller_, 4) +
         ControlTrelvo::MessageCount(controller_, 3);
}

bool TrelvoImageProducerStreamEmbedded::Run(AIArtHandle group, const std::vector<std::string>& names,
                                            const std::vector<double>& tints, bool ignoreClipping) {
  ODL_TPipeSimpleImage* simple = ODL_SimpleImageCreate(ODL_ContextAddRef(env_));
  ODL_TImageChannelMapPipe* map = NewImageChannelMapPipe(ODL_ContextAddRef(env_), names, tints);
  ODL_TAIRAST* consumer = ODL_TAIRAST_Create(ODL_ContextAddRef(env_), group, ignoreClipping);
  bool ok = simple && map && consumer;
  if (ok) {
    consumer->Reset();
    // The chain is linked from its end backwards, so each stage has its receiver before data
    // arrives. Each link takes an added reference, as the three local ones are released below.
    simple->Link(ODL_ConsumerAddRef(consumer));
    map->Link(ODL_ConsumerAddRef(simple));
    // An exception from the run becomes a plain failure here, so the releases below still take
    // place.
    try {
      producer_->Run(ODL_ConsumerAddRef(map));
      ok = Errors() == 0;
    } catch (...) {
      ok = false;
    }
  }
  ODL_ConsumerRelease(consumer);
  ODL_ConsumerRelease(map);
  ODL_ConsumerRelease(simple);
  return ok;
}

bool TrelvoRunEmbeddedStream(AIArtHandle image, AIArtHandle group, const std::vector<std::string>& names,
                             const std::vector<double>& tints, bool ignoreClipping) {
  TrelvoImageProducerStreamEmbedded* stream = TrelvoImageProducerStreamEmbedded::Create(image);
  // Create has already reported its own failure; a second message here would repeat it.
  if (!stream) return false;
  const bool ok = stream->Run(group, names, tints, ignoreClipping);
  delete stream;
  if (!ok) TrelvoReportError(image, "Raster image could not be mapped.", nullptr);
  return ok;
}
