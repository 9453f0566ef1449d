// Pages (PAGE): one page of the document, a graphic object whose children are layers, with
// its size and margins (millimetres, y downwards from the top edge), numbers, the optional
// bleed, crop and art boxes, two layer-group opacities and a list of annotations.
#pragma once

#include <cstdint>

#include "model/object.h"

struct SGL;

struct PAGE_BOX {
  double xmin, xmax, ymin, ymax;
};

struct PAGE {
  OBJ obj;
  std::int32_t number;
  double vsize, hsize;
  double margin_top, margin_bottom, margin_left, margin_right;
  std::uint32_t page_flags;  // bit 0 RSP, bit 1 page mark
  OBJ* current_layer;
  OBJ* current_markup_layer;
  OBJ** current_slot;
  void* spare[2];
  std::int32_t printed_number;
  std::uint32_t opacity_flags;
  float opacity_unmarked, opacity_marked;
  std::int32_t spare_value;
  double extra_rect[4];
  std::uint8_t has_bleed;
  PAGE_BOX bleed;
  std::uint8_t has_crop;
  PAGE_BOX crop;
  std::uint8_t has_art;
  PAGE_BOX art;
  SGL* annotations;
  std::int32_t one_value;
};

inline PAGE* PAGE_of(OBJ* o) { return reinterpret_cast<PAGE*>(o); }

OBJ_GCLASS* PAGE_init_class();
OBJ* PAGE_new(int layer_count);
int PAGE_get_number(OBJ* page);
void PAGE_set_number(OBJ* page, int n);
int PAGE_get_rsp(OBJ* page);
// Bit 0 of the page's flags.
inline int PAGE_get_flag(OBJ* page) { return PAGE_get_rsp(page); }
void PAGE_set_rsp(OBJ* page, int value);
void PAGE_get_size(OBJ* page, double* h, double* v);
void PAGE_set_size(OBJ* page, double h, double v);
void PAGE_set_margins(OBJ* page, double top, double bottom, double left, double right);
void PAGE_set_extra_rect(OBJ* page, double a, double b, double c, double d);
LWQ_FBox* PAGE_get_trim_box(LWQ_FBox* out, OBJ* page);
LWQ_FBox* PAGE_get_media_box(LWQ_FBox* out, OBJ* page);
void PAGE_set_bleed_box(OBJ* page, const PAGE_BOX* box);
void PAGE_set_crop_box(OBJ* page, const PAGE_BOX* box);
void PAGE_set_art_box(OBJ* page, const PAGE_BOX* box);
void PAGE_fit_boxes(OBJ* page);
// The page keeps the record (it begins with two list links and comes from KRN_alloc) and
// frees it with the list.
void PAGE_add_annotation(OBJ* page, void* record);
int PAGE_has_hidden_layer(OBJ* page);
int PAGE_has_partly_hidden_layer(OBJ* page);
