/*
 * Gathers ink records on the first call of Next and hands them out one at a time. Build picks one
 * of four sources (hidden layers, a colour, an art object, the document), fills the list through
 * ZRArtInkScanner or ZRInk, then overlays the values the document has stored. List() is null until
 * that first step, and SetOpaqueRule has an effect only when called before it.
 */
#include "ZRInkIterator.h"

#include "ZRArtInkScanner.h"
#include "InkHost.h"
#include "ZRInk.h"

ZRInkIterator::ZRInkIterator(bool skipHidden, bool skipNonPrinting, bool expand, bool layerMode)
    : skipHidden_(skipHidden), skipNonPrinting_(skipNonPrinting), expandRegistration_(expand), layerMode_(layerMode) {}
ZRInkIterator::ZRInkIterator(AIArtHandle art) : art_(art) {}
ZRInkIterator::ZRInkIterator(const AIColor* colour) : colour_(colour) {}
ZRInkIterator::ZRInkIterator(AILayerHandle layer) {
  if (layer && sAIArtSuite && sAIArtSuite->GetFirstArtOfLayer(layer, &art_)) art_ = nullptr;
}

void ZRInkIterator::Build(ASUInt8* met) {
  if (!list_) {
    list_ = std::make_unique<ZRInkRecordList>();
    list_->SetOpaqueRule(opaqueRule_);
  }
  if (met) *met = 0;
  if (layerMode_) {
    ZRArtInkScanner scanner(list_.get(), nullptr, false, false, expandRegistration_, true, 3);
    scanner.ScanHiddenAndNonPrintingLayers(met);
  } else if (colour_) {
    ZRInk set(*colour_, list_.get(), false, met, false);
    for (int i = 0; i < set.Count(); ++i) list_->AddInk(*set.At(i), true, false);
  } else {
    ZRArtInkScanner scanner(list_.get(), nullptr, skipHidden_, skipNonPrinting_, expandRegistration_, true, 3);
    scanner.SetCollectOnly(true);
    ASInt32 status = 0;
    if (art_) {
      // The art and everything inside it: a layer's art is its layer group.
      scanner.WalkContents(art_, nullptr, met, true);
    } else {
      scanner.ScanDocument(&status);
    }
  }
  // The properties the document records for these inks.
  ZRInkRecordList stored;
  stored.Load(nullptr);
  for (ZRBaseInk* ink : list_->Inks()) {
    // Matching is by name; an ink without a stored record keeps the values it got above.
    const ZRBaseInk* s = stored.Find(ink->GetName());
    if (!s) continue;
    bool through = ink->IsWriteThrough();
    // Write-through is off while the six stored values are copied, then put back as it was.
    ink->SetWriteThrough(false);
    ink->SetType(s->GetType());
    ink->SetRuling(s->GetRuling());
    ink->SetRulingUnits(s->GetRulingUnits());
    ink->SetDotShape(s->GetDotShape());
    ink->SetAngle(s->GetAngle());
    ink->SetPrintingMethod(s->GetPrintingMethod());
    ink->SetWriteThrough(through);
  }
  list_->Rewind();
}

bool ZRInkIterator::Next(ZRBaseInk** ink, ASUInt8* met) {
  // Only the first step builds, so met is written then and left alone by later calls.
  if (!started_) {
    started_ = true;
    Build(met);
  }
  return list_->Next(ink);
}
