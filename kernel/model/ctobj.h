// CT objects (CTOBJ): a CT definition placed on the page by a matrix, with an optional channel
// map that assigns a paint handle to each image channel.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct PAINT_HANDLE;

struct CTOBJ {
  OBJ obj;
  OBJ* definition;
  LWQ_TMatrix matrix;
  PAINT_HANDLE** channels;  // not owned
  std::int16_t map_set;
  std::int32_t channel_count;
};

inline CTOBJ* CTOBJ_of(OBJ* o) { return reinterpret_cast<CTOBJ*>(o); }

OBJ_GCLASS* CTOBJ_init_class();
// The handler of kernel message 209 (a CT definition's channels changed): every live CT object
// of that definition grows its channel table to the definition's channel count.
void CTOBJ_channels_changed(void* definition);
OBJ* CTOBJ_new(const LWQ_TMatrix* matrix, OBJ* definition);
OBJ* CTOBJ_new_empty();
void CTOBJ_set_definition(OBJ* object, OBJ* definition);
PAINT_HANDLE* CTOBJ_get_channel_paint(OBJ* object, int channel);
inline PAINT_HANDLE* CTOBJ_channel_paint(OBJ* object, int channel) { return CTOBJ_get_channel_paint(object, channel); }
int CTOBJ_has_channel_paints(OBJ* object);
int CTOBJ_uses_paint(OBJ* object, PAINT_HANDLE* paint);
void CTOBJ_set_channel_paint(OBJ* object, int channel, PAINT_HANDLE* paint);
void CTOBJ_clear_channel_paints(OBJ* object);
inline void CTOBJ_drop_plane_map(OBJ* object) { CTOBJ_clear_channel_paints(object); }
void CTOBJ_grow_channel_table(OBJ* object, int n);
// Sets the channel map from the first min(count, channel count) handles of the array, the table
// grown to the definition's channel count.
void CTOBJ_set_channel_paints(OBJ* object, int count, PAINT_HANDLE* const* paints);
inline void CTOBJ_set_paint_map(OBJ* object, int count, PAINT_HANDLE* const* paints) {
  CTOBJ_set_channel_paints(object, count, paints);
}
// Channel paints from inks (one per channel, in channel order): when they differ from the
// definition's own inks the map is set to the current table's paint of each ink (null where an
// ink is missing); when they do not, the map is cleared. Handles are taken by their main ink.
struct PTRA;
void CTOBJ_set_channel_inks(OBJ* object, PTRA* inks);
void CTOBJ_set_channel_paint_handles(OBJ* object, PTRA* handles);
// Channel paints from separation records (SEP_RECORD, one per channel, in channel order): each
// channel takes the first ink of its separation, as CTOBJ_set_channel_inks.
void CTOBJ_set_separations(OBJ* object, PTRA* separations);
// Whether the definition has data for one plane (CTDEF_has_data); 0 without a definition.
int CTOBJ_has_data(OBJ* object);
