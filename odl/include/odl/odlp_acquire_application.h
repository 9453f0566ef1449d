// The application objects between the image-file producer and its consumer. Every image offer
// and every end of an image goes through one. Application_TPassOn forwards both unchanged; the
// two splitting applications draw an image that has an alpha plane beside process and spot
// planes as a transparency-group form ("odlduoform") holding the process part with its alpha,
// and the spot planes without alpha: into the same form with Multiply (CS3), or one spot at a
// time as a fill of the spot colorant through a soft mask made from that plane (CS502). They
// ask the producer for further instances of the image ("request another instance").
//
// The consumer and the components are borrowed for the duration of each call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odl/odl_baseclass.h"

class Application_TBase {
 public:
  virtual ~Application_TBase() = default;
  // The arguments and answer of the consumer's Object Image.
  virtual int32_t OfferImage(ODL_TBase* consumer, uint32_t id, const char* name, int32_t type, const double m[6],
                             uint32_t planes, uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                             RequestedDataMode* requested, const ImageHints* hints) = 0;
  virtual void EndImage(ODL_TBase* consumer) = 0;
  // The component the accepted image's rows go to: the one its Object Image was sent to.
  virtual ODL_TBase* DataTarget(ODL_TBase* consumer) { return consumer; }
};

class Application_TPassOn : public Application_TBase {
 public:
  int32_t OfferImage(ODL_TBase* consumer, uint32_t id, const char* name, int32_t type, const double m[6],
                     uint32_t planes, uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                     RequestedDataMode* requested, const ImageHints* hints) override;
  void EndImage(ODL_TBase* consumer) override;
};

// The colorant a plane of the image stands for, read from the consumer's colour definitions.
struct Application_TPlaneColorant {
  bool present = false;
  std::string kind, name;
  ColorantAttributes attributes{0, 0};
  bool hasAttributes = false;
};

// Finds the process planes among the offered planes (without the alpha plane): fills the
// process-plane map (one entry per offered plane, alpha included) and the colorants, and
// answers the number of process planes (alpha counted), or the plane count when the image
// cannot be split.
uint32_t Application_FindProcessPlanes(ODL_TBase* consumer, uint32_t planes, const OfferedDataMode& offered,
                                       std::vector<uint32_t>& map, std::vector<Application_TPlaneColorant>& colorants);

class Application_TSplitInProcessTBAndSpotCS3 : public Application_TBase {
 public:
  ~Application_TSplitInProcessTBAndSpotCS3() override { ODL_ConsumerRelease(formComponent_); }
  int32_t OfferImage(ODL_TBase* consumer, uint32_t id, const char* name, int32_t type, const double m[6],
                     uint32_t planes, uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                     RequestedDataMode* requested, const ImageHints* hints) override;
  void EndImage(ODL_TBase* consumer) override;
  ODL_TBase* DataTarget(ODL_TBase* consumer) override { return drawInto_ ? drawInto_ : consumer; }

  void SetStrip(bool strip) { strip_ = strip; }
  bool Strip() const { return strip_; }
  bool Split() const { return split_; }
  const std::vector<uint32_t>& ProcessMap() const { return map_; }

 protected:
  // Colorant 63 "None", then the pass's visible planes as themselves and the others as 63.
  void DefineFormColorants(ODL_TBase* component, uint32_t planes, const OfferedDataMode& offered, bool processPass);
  void FinishForm(ODL_TBase* consumer);
  uint32_t BeginForm(ODL_TBase* consumer, const char* kind, const OfferedDataMode& offered, ODL_TBase** component);

  uint32_t own_ = 0, inner_ = 0, extra_ = 0;
  uint32_t form_ = 0;
  ODL_TBase* formComponent_ = nullptr;  // borrowed from the consumer while the form is open
  ODL_TBase* drawInto_ = nullptr;
  std::vector<uint32_t> map_;
  std::vector<Application_TPlaneColorant> colorants_;
  bool split_ = false, alpha_ = false, strip_ = false, formPending_ = false;
};

class Application_TSplitInProcessTBAndSpotCS502 : public Application_TSplitInProcessTBAndSpotCS3 {
 public:
  ~Application_TSplitInProcessTBAndSpotCS502() override { ODL_ConsumerRelease(softMaskComponent_); }
  int32_t OfferImage(ODL_TBase* consumer, uint32_t id, const char* name, int32_t type, const double m[6],
                     uint32_t planes, uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                     RequestedDataMode* requested, const ImageHints* hints) override;
  void EndImage(ODL_TBase* consumer) override;

  uint32_t SpotPlanes() const { return spotPlanes_; }

 private:
  void FinishSoftMask(ODL_TBase* consumer);
  void DefineSoftMaskColorants(ODL_TBase* component, uint32_t planes, const OfferedDataMode& offered, uint32_t spot);

  uint32_t softMask_ = 0;
  ODL_TBase* softMaskComponent_ = nullptr;
  uint32_t spotPlanes_ = 0, spotsStarted_ = 0, currentSpot_ = 0;
  double rectangle_[6] = {0, 0, 0, 0, 0, 0};
  bool softMaskPending_ = false;
};

// The most requests one instance of an image gets answered by a splitting application.
inline constexpr uint32_t Application_kRequestLimit = 200;
