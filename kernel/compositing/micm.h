// The multi-ink compose environments, ink-set slots and paint tables of separated output.
//
// - Two compose environments, one per separation mode (0 and 1), over the transparency
//   compositor's environment: an ink set (a space of the environment's CMYK family whose
//   colorant map holds separation numbers and whose attributes hold the separation flags) is
//   converted into the environment's own CMYK planes through the kernel colour settings, and
//   the non-separable blends of the environment's kind-64 family go to the kernel's solver.
// - Five ink-set slots, opened when the renderer binds a separated or composite buffer and
//   closed at its flush.
// - A cache per record (paint, paint handle, ink, CT definition, CT object, placed file) of
//   its separation lists and ink sets in both modes and of its tint, coverage and positioned
//   tint tables, kept correct through the kernel messages 219, 200, 199, 209, 215, 198 and 237.
//
// Tables are line buffers with one row of `length` values per separation (the value of
// separation i at entry k is data[i * length + k]) and an optional alpha row of premultiplied
// opacity. Allocation failures raise kernel error 4197. Process-wide state on the rendering
// thread, set up on first use.
#pragma once

#include <cstdint>

#include "compositing/pdfcomp.h"

struct PTRA;
struct LINEBUF;
struct SEP_RECORD;
struct PAINT;

constexpr int kMICM_SlotCount = 5;
constexpr std::int32_t kMICM_BlendKind = 64;

class MICM_TComposeEnvironment : public Compo_TComposeEnvironment {
 public:
  explicit MICM_TComposeEnvironment(int mode);
  int Mode() const { return mode_; }
  // The environment's own space (its CMYK family) and its kind-64 blend family.
  const Compo_TColorFamily* OwnFamily() { return GetFamily(COMPO_KIND_CMYK); }
  const Compo_TColorFamily* BlendFamily() const { return &blendFamily_; }
  // Ink-set planes into the four planes of the environment's own space (nothing for another
  // destination); with alpha, the planes are premultiplied on both sides.
  void ConvertAllColorants(const Compo_TColorFamily* destination, const Compo_TColorSpace* source,
                           std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                           const std::uint8_t* alpha, std::int32_t count) override;
  // The name of the ink-set conversion in the renderer's own code.
  void ConvertInkSet(const Compo_TColorFamily* destination, const Compo_TColorSpace* source,
                     std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                     const std::uint8_t* alpha, std::int32_t count) {
    ConvertAllColorants(destination, source, destinationPlanes, sourcePlanes, alpha, count);
  }

 private:
  int mode_;
  Compo_TColorFamily blendFamily_;
};

void MICM_init();
// How the tables reach a vignette paint's stops and colour ramp: the vignette paint's module
// installs its reader, which answers the vignette record of a paint it knows (null for others);
// without one a vignette paint gets the tables of records without a paint of their own.
struct VIGCALC_TVignette;
using MICM_TVignetteReader = VIGCALC_TVignette* (*)(PAINT* paint);
void MICM_set_vignette_reader(MICM_TVignetteReader reader);
MICM_TComposeEnvironment* MICM_compose_environment(int mode);

// Slots: the number, or -1 when all five are in use.
int MICM_open_slot(int mode, PTRA* separations);
int MICM_open_slot_copy(int mode, const Compo_TInkSet* inks);
void MICM_close_slot(int number);
const Compo_TInkSet* MICM_slot_ink_set(int number);
int MICM_slot_mode(int number);
const Compo_TInkSet* MICM_full_ink_set(int mode, int kind);

// The separations of a record in a mode (a new pointer array, the caller's) and the ink set of
// a separation list (trailing empty entries dropped; the caller's).
PTRA* MICM_separations(void* record, int mode);
// The object tools' name: the separations a CT object lists for a mode.
struct OBJ;
inline PTRA* CTOBJ_separations(OBJ* object, int mode) { return MICM_separations(object, mode); }
Compo_TInkSet* MICM_make_ink_set(int mode, PTRA* separations);
// The ink set of the four process separations in the order cyan, magenta, yellow, black over
// the environment's own space (the caller's), for outputs whose planes are read as those four
// wherever the process inks stand in the separation list; a process ink without a separation
// gets no plane's colorant. Null for another mode.
Compo_TInkSet* MICM_process_ink_set(int mode);

// The space of a layer that blends in RGB over separations of an ink set: the three RGB
// channels (converted from and to the press's process inks through the kernel's colour
// settings), then the ink set's other separations as they are (the caller's). Null without an
// environment.
Compo_TInkSet* MICM_rgb_ink_set(const Compo_TInkSet* inks);

// Record queries in the mode of an open slot; false for a closed slot or a null record.
const Compo_TInkSet* MICM_record_ink_set(void* record, int slot);
bool MICM_tint_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks, int* first, int* last,
                     int* before, int* after);
bool MICM_tint_table_at(void* record, double position, int slot, LINEBUF** table, const Compo_TInkSet** inks);
// Builds the record's tint table (or its positioned tint table for the vignette position) in
// the slot's mode when it has none (the positioned one also when it was built for another
// position) and answers it; null for a closed slot or a null record.
LINEBUF* MICM_build_tint_table(void* record, int slot);
LINEBUF* MICM_build_tint_table_at(void* record, double position, int slot);
bool MICM_coverage_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks);
bool MICM_flat_coverage_table(void* record, int slot, LINEBUF** table, const Compo_TInkSet** inks);

// The cached separation list of a record in a mode (null when none is cached), the number of
// cache entries (tests and diagnostics), and every slot and entry dropped (tests, kernel exit).
PTRA* MICM_cached_separations(void* record, int mode);
int MICM_cache_count();
void MICM_reset();
// The cache of every record dropped, the slots kept: what the renderer derived from the records
// of a document that a reset empties (message 237, the current document's job reset).
void MICM_forget_records();

// The neighbours' names.
inline int MICM_open_context(int mode, PTRA* separations) { return MICM_open_slot(mode, separations); }
inline int MICM_open_context_for(int mode, const Compo_TInkSet* inks) { return MICM_open_slot_copy(mode, inks); }
inline const Compo_TInkSet* MICM_context_mapping(int number) { return MICM_slot_ink_set(number); }
inline const Compo_TInkSet* MICM_environment(int mode, int kind) { return MICM_full_ink_set(mode, kind); }
inline void MICM_close_context(int number) { MICM_close_slot(number); }
