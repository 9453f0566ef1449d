// Which inks the whole document, one art object, one layer or one host colour uses: built on
// the first step by an art scan or by breaking the colour down, given the properties the
// document ink database records for the inks, then walked.
#pragma once

#include <memory>

#include "ZRInkRecordList.h"

class ZRInkIterator {
 public:
  // The document form.
  ZRInkIterator(bool skipHidden, bool skipNonPrinting, bool expandRegistration, bool layerMode);
  // One art object (a layer's is its layer group).
  explicit ZRInkIterator(AIArtHandle art);
  // One layer: its art, from the layer's first art object (its layer group).
  explicit ZRInkIterator(AILayerHandle layer);
  // One host colour; the colour must stay valid until the first step.
  explicit ZRInkIterator(const AIColor* colour);
  bool Next(ZRBaseInk** ink, ASUInt8* registrationMet);
  void SetOpaqueRule(bool v) { opaqueRule_ = v; }
  ZRInkRecordList* List() { return list_.get(); }

 private:
  void Build(ASUInt8* registrationMet);
  std::unique_ptr<ZRInkRecordList> list_;
  AIArtHandle art_ = nullptr;
  const AIColor* colour_ = nullptr;
  bool started_ = false;
  bool skipHidden_ = true, skipNonPrinting_ = true, expandRegistration_ = false, layerMode_ = false;
  bool opaqueRule_ = true;
};
