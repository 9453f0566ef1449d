// Colour processors: classes of the object framework (kernel/vuro) that convert colour values
// from one ink set (an ordered list of colorants, each a book name and an ink name) to another.
// "ColorProcessor" keeps the registry of ink sets with their colorant simulation rows and the
// controller that receives messages, and converts nothing; "ColorProcessorCDB" converts through
// the colour-management interface: by stored process links, by links built from processes, by
// colour strategies, by processes built from the inks themselves, by the colour-standards book
// recipe and by direct copies. Book and ink names compare without regard to case.
//
// Users get ColorProcessorCDB_Class(), make an instance with VURO_New, set "CONTROLLER" and
// their other options, register their ink sets, convert and delete it with VURO_Destruct.
#pragma once

#include <cstdint>

#include "vuro/vuro.h"

extern "C" {

// Ink-set kinds of the classification.
enum : int32_t { kCP_KindInvalid = 0, kCP_KindGray = 1, kCP_KindRGB = 2, kCP_KindCMYK = 3, kCP_KindOther = 4 };

// Ids of the standard ink sets every ColorProcessorCDB registers at initialisation:
// "process" Black; "$display" Red, Green, Blue; "process" Cyan, Magenta, Yellow, Black.
enum : int32_t { kCP_InkSetGray = 1, kCP_InkSetRGB = 2, kCP_InkSetCMYK = 3 };

// How one colorant is shown when no ink of the database stands for it: a colour in the
// simulation space "$display" (red, green, blue in percent) or "process" (cyan, magenta,
// yellow, black in percent), and a datum handed on unchanged.
struct ColorantSimulation {
  char* space;
  char** names;  // null-terminated
  double* values;
  int64_t datum;
};

struct ColorProcessorInkSet {
  int32_t count;
  char** books;  // null-terminated, one per colorant
  char** inks;
  int32_t* codes;  // the 8-bit codes of device values 1 and 0 passed to the colour management
  int32_t useCount;
  int32_t kind;
  ColorantSimulation* simulations;  // one per colorant
};

struct ColorProcessor {
  VURO_Object root;
  VURO_Object* controller;  // not owned
  VURO_Object* inkSets;     // an "Array" of record pointers; made on the first registration
  int32_t positions;        // positions of the registry used so far
};

struct ColorProcessorCDBState;
struct ColorProcessorCDB {
  ColorProcessor base;
  ColorProcessorCDBState* state;  // names of processes and links, and the caches
  int32_t intent;
  int32_t blackOnBlack;
  int32_t bookMode;
  int32_t useStrategies;
};

// Records the pointer options point to.
struct ColorProcessorProcName {
  int32_t inkSet;
  const char* name;
};
struct ColorProcessorProcLink {
  int32_t source;
  int32_t destination;
  const char* first;
  const char* second;
};

enum : int {
  kCP_GetName = kVURO_RootSlots,
  kCP_GetVersion,
  kCP_SetOption,
  kCP_RegisterInkSet,
  kCP_ReleaseInkSet,
  kCP_GetInkSet,
  kCP_EqualInkSets,
  kCP_ConvertColor,
  kCP_ConvertInterleaved,
  kCP_ConvertPlanes,
  kCP_SetColorantSimulation,
  kCP_SetColorantSimulationData,
  kColorProcessorSlots
};

// The class records; null when the base does not answer the expected version or memory fails.
VURO_Class* ColorProcessor_Class(void);
VURO_Class* ColorProcessorCDB_Class(void);

// The shared processor of the process (a "ColorProcessorCDB", which answers the "ColorProcessor"
// interface 2.3.3), counted: each Get is matched by one Release, the last of which destroys it;
// none when the classes cannot be made.
VURO_Object* ColorProcessor_Get(void);
void ColorProcessor_Release(void);

// Calls through the processor's table.
const char* CP_GetName(VURO_Object* p);
const char* CP_GetVersion(VURO_Object* p);
int32_t CP_SetOption(VURO_Object* p, const char* name, void* value, int32_t kind);
int32_t CP_RegisterInkSet(VURO_Object* p, const char* const* books, const char* const* inks);
int32_t CP_ReleaseInkSet(VURO_Object* p, int32_t id);
ColorProcessorInkSet* CP_GetInkSet(VURO_Object* p, int32_t id);
int32_t CP_EqualInkSets(VURO_Object* p, const ColorProcessorInkSet* a, const ColorProcessorInkSet* b);
// Values in percent, one per colorant; 0 success, 1 failure.
int32_t CP_ConvertColor(VURO_Object* p, int32_t source, const double* in, int32_t destination, double* out);
int32_t CP_ConvertInterleaved(VURO_Object* p, int32_t source, const uint8_t* in, int32_t destination, uint8_t* out,
                              int32_t count);
int32_t CP_ConvertPlanes(VURO_Object* p, int32_t source, const uint8_t* const* in, int32_t inStride,
                         int32_t destination, uint8_t* const* out, int32_t outStride, int32_t count);
void CP_SetColorantSimulation(VURO_Object* p, int32_t id, int32_t colorant, const char* space, const char* const* names,
                              const double* values);
void CP_SetColorantSimulationData(VURO_Object* p, int32_t id, int32_t colorant, const char* space,
                                  const char* const* names, const double* values, int64_t datum);

// The classification of an ink set (one of the kinds above).
int32_t CP_ClassifyInkSet(const char* const* books, const char* const* inks);
}
