// What the three units of the colour processors share: messages to the controller, sections,
// and the base class's operations that the colour-database processor calls.
#pragma once

#include <cstdint>

#include "odl/colorprocessor.h"

class TInk;
class TProc;

namespace colorprocessor {

// A message to the processor's controller with its short name as the source; nothing without
// a controller.
void Report(VURO_Object* p, const char* module, int32_t line, int32_t level, const char* format, ...);
// A section opened on the controller for the lifetime of the object (none without one).
class Section {
 public:
  Section(VURO_Object* p, const char* text);
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

 private:
  VURO_Object* controller_;
  int32_t level_ = 0;
};

// The base class's operations.
int32_t BaseInit(VURO_Object* p);
void BaseClear(VURO_Object* p);
int32_t BaseSetOption(VURO_Object* p, const char* name, void* value, int32_t kind);
int32_t BaseRegisterInkSet(VURO_Object* p, const char* const* books, const char* const* inks);
int32_t BaseReleaseInkSet(VURO_Object* p, int32_t id);
bool EqualNames(const char* a, const char* b);

// The inks of an ink set (colorant by colorant), with the colorants' data when asked; false
// when a colorant gets no ink (every ink made is deleted then).
bool InksOfInkSet(VURO_Object* p, const ColorProcessorInkSet* set, TInk** inks, double* data);
void DeleteInks(TInk** inks, int32_t count);
// A process built from the inks of the ink set; one reference, or null.
TProc* CreateProcessFromInks(VURO_Object* p, const ColorProcessorInkSet* set);
// The colour-standards book recipe of a one-colorant ink set to CMYK; 0 or -2.
int32_t ConvertWithStandardBook(VURO_Object* p, const ColorProcessorInkSet* source, const uint8_t* const* in,
                                int32_t inStride, uint8_t* const* out, int32_t outStride, int32_t count);

}  // namespace colorprocessor
