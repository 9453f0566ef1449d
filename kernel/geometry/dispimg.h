// The display-image table: per definition (a CT definition or a placed file) up to two display
// images, internal images of preview size made on first request by the display makers, and the
// image class they reported. The entries are dropped when the CT quality setting changes
// (message 157), when a definition changes (209; the objects that show it are invalidated) and
// when a definition's record is released (198); the next request builds the image again at the
// quality of that time.
//
// The makers belong to the display code above this module: each registers its build function
// for a kind of definition when it starts (DISP_set_maker). A definition of a kind without a
// maker gets a generator without a build function: no image, class 0.
#pragma once

#include <cstdint>

struct ICT_Image;
struct ICT_TPackedRgb;
struct OBJ;
struct PHT;

// Image classes a build reports.
enum : int { kDISP_ClassNone = 0, kDISP_ClassLineWork = 1, kDISP_ClassGrey = 2, kDISP_ClassColour = 3 };

// The kinds of makers: the main display image of a CT definition, the main and the second
// display image of a placed file.
enum : int { kDISP_CtMain = 0, kDISP_PlacedMain = 1, kDISP_PlacedSecond = 2, kDISP_MakerKinds = 3 };

// A build function: the internal image (owned by the generator from then on) and its figures for
// the definition at the CT quality; non-zero when it made the image.
using DISP_BUILD = int (*)(OBJ* definition, ICT_Image** image, int* rows, int* columns, int* samples, int* bits,
                           int* flag, int* image_class, int quality);

// A display-image generator: made with a definition, a build function (or none) and a quality;
// its first use runs the build once and keeps the image and its figures.
struct DISP_GENERATOR {
  OBJ* definition;
  DISP_BUILD build;
  std::int32_t quality;
  std::int32_t built;
  ICT_Image* image;
  std::int32_t rows, columns, samples, bits, flag, image_class;
  // The image's packed copy for window buffers (null until asked) and whether it was tried.
  ICT_TPackedRgb* packed;
  std::int32_t packed_tried;
};

// An entry of the table.
struct DISP_ENTRY {
  DISP_GENERATOR* image;   // the main display image, null until first asked
  DISP_GENERATOR* image2;  // the second display image (placed files only)
  std::int32_t image_class;
  std::int32_t quality;    // the CT quality when the entry was made
  std::int32_t building2;  // 1 while the second generator is being made
};

// The generator as a record of its own (`DISPIMG_*`): made by the geometry operations for one
// object with its build function (the generator) and an integer parameter (the CT quality of
// the making); the build runs on the first query and never again, also when it failed. The
// build's figures map as width = columns, height = rows, the third value = samples, the two
// flag bytes = bits and flag, the identifier = the image class.
using DISPIMG = DISP_GENERATOR;
using DISPIMG_GENERATOR = DISP_BUILD;
// A new record, nothing generated yet (owner and generator borrowed; the record owns its image).
DISPIMG* DISPIMG_new(OBJ* owner, DISPIMG_GENERATOR generator, int parameter);
// 1 when the record has an image, with its figures (each out may be null), else 0.
int DISPIMG_get_info(DISPIMG* record, int* width, int* height, int* third, int* flag1, int* flag2);
// The image (owned by the record), or null.
ICT_Image* DISPIMG_get_image(DISPIMG* record);
// The identifier, 0 without image.
int DISPIMG_get_id(DISPIMG* record);
// Calls the generator (0 without one) with the owner and the parameter; on success the record
// takes the figures and the image (which it owns; the place, when given, receives it borrowed).
// The generator's result, 0 when it made no image.
int DISPIMG_generate(DISPIMG* record, ICT_Image** image);
// Every tile of the record's image gives up its memory first when the pool needs it; the
// image's packed copy is freed (made again when next asked).
void DISPIMG_release_caches(DISPIMG* record);
// The packed copy of the record's image for window buffers (ICT_pack_rgb), made on the first
// ask and kept with the image; null when the image cannot have one.
const ICT_TPackedRgb* DISPIMG_get_packed_rgb(DISPIMG* record);
// Deletes the record and its image; the place is cleared.
void DISPIMG_delete(DISPIMG** record);
inline int DISPIMG_trace_enabled() { return 0; }

// Registers (or with none removes) the build function of a kind of maker; the previous one.
DISP_BUILD DISP_set_maker(int kind, DISP_BUILD build);

// Once per process: the message handlers 157, 198 and 209 and the table.
void DISP_init();
ICT_Image* DISP_get_image(OBJ* definition);
int DISP_get_class(OBJ* definition);
// 1 when the main display image exists, with its figures (each out may be null; the flag is the
// alpha flag the maker reported).
int DISP_get_info(OBJ* definition, int* rows, int* columns, int* samples, int* bits, int* flag);
// 1 when the second display image exists, with its figures (each out may be null).
int DISP_get_info2(OBJ* definition, int* rows, int* columns, int* samples, int* bits, int* flag);
int DISP_get_class2(OBJ* definition);
ICT_Image* DISP_get_image2(OBJ* definition);
// The main display image's packed copy for window buffers (DISPIMG_get_packed_rgb), or null.
const ICT_TPackedRgb* DISP_get_packed_rgb(OBJ* definition);
// The tiles of both display images of an existing entry give up their memory first when the
// image pool needs it; the images stay usable.
void DISP_release_pixels(OBJ* definition);
// Removes the definition's entry with both generators and their images.
void DISP_forget(OBJ* definition);
// The display-image cache by its object: the composite image (first maker), the separations
// image (second maker), both released and the object forgotten.
inline ICT_Image* DIM_composite_image(OBJ* object) { return DISP_get_image(object); }
inline ICT_Image* DIM_separations_image(OBJ* object) { return DISP_get_image2(object); }
inline void DIM_drop(OBJ* object) { DISP_forget(object); }
inline ICT_Image* DIM_rgb_image(OBJ* object) { return DISP_get_image(object); }
inline ICT_Image* DIM_separation_image(OBJ* object) { return DISP_get_image2(object); }
inline void DIM_drop_images(OBJ* object, int) { DISP_forget(object); }
// The display kind (1 line work, 2 grey, 3 colour; 0 unknown) from the first and the second
// maker, made on first use; the main display image's geometry and its alpha flag.
inline int DIM_kind_primary(OBJ* object) { return DISP_get_class(object); }
inline int DIM_kind_secondary(OBJ* object) { return DISP_get_class2(object); }
inline int DIM_get_geometry(OBJ* object, int* rows, int* columns, int* planes, int* bits, int* alpha) {
  return DISP_get_info(object, rows, columns, planes, bits, alpha);
}
// Drops the entries of the definitions reachable from the object (library definitions with their
// contents, CT definitions, placed files, groups) and invalidates every object of the current
// document that uses one of them (mode non-zero: the change is reported up the tree).
void DISP_reset(OBJ* object, int mode);
// The same without invalidating the users.
void DISP_drop(OBJ* object, int mode);
// The handlers of messages 157 (the CT quality changed) and 209 (a definition changed).
void DISP_on_quality(void* argument);
void DISP_on_change(void* definition);
// Entries in the table (tests).
int DISP_entry_count();
// The entry of a definition, or null (tests).
const DISP_ENTRY* DISP_entry(OBJ* definition);
