// "BM Borders Margins Suite" version 5: the page borders and margins another host plug-in of the
// same maker keeps for a document. The exporter uses it only when it is published; the layout
// below is the part the exporter calls (the other slots are that plug-in's own).
#pragma once

#include "qxhost/ai_types.h"

#define kBMBordersMarginsSuite "BM Borders Margins Suite"
#define kBMBordersMarginsSuiteVersion 5

struct BMBordersMarginsSuite {
  // The page rectangle and the margins around it. documentBox: in, the document box the caller
  // has (or null); out, the page rectangle (left, top, right, bottom). margins: out, how far the
  // media reaches beyond the page on each side (left, top, right, bottom), or null.
  AIErr (*GetBordersMargins)(AIRealRect* documentBox, AIRealRect* margins);
  // The optional box of kind (4 bleed, 8 crop, 16 art) in document coordinates (left, top, right,
  // bottom).
  AIErr (*GetPageBox)(ASInt32 kind, AIRealRect* box);
  void* reserved[5];
  // Whether the page has the optional box of kind (4 bleed, 8 crop, 16 art, ...) for argument:
  // *present is non-zero when it has.
  AIErr (*HasPageBox)(ASInt32 kind, ASInt32 argument, ASUInt8* present);
};
