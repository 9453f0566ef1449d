// The kernel's colour settings and colour transforms: one process-wide set of settings (print
// process, screen process, rendering intent, black point compensation, reverse ink order and
// the CMYK-simulation switches) and a cache of transforms built from them through the colour
// management on first use: CMYK to RGB, RGB to CMYK, multi-ink rows of the separations to CMYK,
// to RGB and to Lab. A transform is dropped when a setting it depends on changes, and when the
// kernel reports by message that an ink, a separation or the document changed.
//
// Process names are at most 255 characters; a longer name is refused and the old one kept.
// Pixels: CMYK as bytes 0..3 (C, M, Y, K); RGB output pixels hold red in byte 2, green in
// byte 1 and blue in byte 0.
#pragma once

#include <cstdint>

struct INK;
struct PAINT;
struct PTRA;
class TInk;
class TProc;
class TProcLink;

constexpr int kCOCOSFM_NameSize = 256;
constexpr int kCOCOSFM_ChunkPixels = 16384;

// ---------------------------------------------------------------- life cycle
// The first call sets the defaults, clears the caches and registers the message handlers; every
// call outside print mode then starts the colour management and builds CMYK to RGB at once.
void COCOSFM_init(int print_mode);
// Drops every transform and the separation list; ends the colour-management session this
// module started.
void COCOSFM_release();
inline void COCOSFM_release_transforms() { COCOSFM_release(); }

// ---------------------------------------------------------------- settings
// Null: the fallback print process. 1 when the requested process was accepted, 0 when it is
// not a CMYK process (a CMYK fallback became current) or the name is too long (nothing
// changed).
int COCOSFM_set_print_process(const char* name);
// 0; a name that is too long is refused and nothing changes.
int COCOSFM_set_screen_process(const char* name);
// Library intent codes 2 perceptual, 3 relative colorimetric, 4 saturation, 5 absolute
// colorimetric; other values are refused.
void COCOSFM_set_rendering_intent(int intent);
int COCOSFM_get_rendering_intent();
void COCOSFM_set_black_point_compensation(int on);
int COCOSFM_get_black_point_compensation();
// Each answers the previous value.
int COCOSFM_set_force_cmyk_simulation(int on);
int COCOSFM_set_disallow_cmyk_simulation(int on);
int COCOSFM_set_reverse_ink_order(int on);
// The current print process (the colour management started first).
const char* COCOSFM_get_print_process();
// A copy of the current screen process, "calibrator" when it is empty.
const char* COCOSFM_get_screen_process();
// 1 when the print process is a CMYK process.
int COCOSFM_print_process_is_cmyk();

// ---------------------------------------------------------------- processes and inks
// True when the process has exactly four inks of the "process" book named C, M, Y and K (or B).
int COCOSFM_is_cmyk_process(const char* name);
int COCOSFM_proc_is_cmyk(TProc* process);
// The colour-management ink of a kernel ink with process as display process (a new object,
// the caller's; null when none can be made).
TInk* COCOSFM_ink_object(const INK* ink, const char* process);
inline TInk* COCOSFM_cms_ink(const INK* ink, const char* process) { return COCOSFM_ink_object(ink, process); }
// The steps of the ink object: the process-ink shortcut, the ink book, the CMYK recipe in the
// CMYK process, the display colour in the display process.
TInk* COCOSFM_make_ink(const INK* ink, const char* display_process, const char* cmyk_process, int shortcut);

// One entry of the ink cache, keyed by its separation record: the colour-management ink
// (owned), the opacity kind (1 for an opaque kernel ink, else 0), the ink's name and its
// ink-book name (empty without a book), compared when message 200 tells of a change.
struct COCOSFM_INK_ENTRY {
  TInk* object;
  std::int32_t opacity;
  char name[256];
  char book[260];
};

// The separation inks of the current list as colour-management inks (copies of the cached
// objects, the caller's to release) with one opacity kind each (0.0 or 1.0), for the multi-ink
// transforms; ok and 1 when every separation has its ink.
struct COCOSFM_INKS {
  int ok = 0;
  int count = 0;
  TInk** objects = nullptr;
  double* opacities = nullptr;
};
int COCOSFM_gather_inks(COCOSFM_INKS* result, const char* display_process, const char* cmyk_process);
void COCOSFM_release_inks(COCOSFM_INKS* inks);

// ---------------------------------------------------------------- the cached transforms
// Each builds its transform from the named processes unless the cached one stands (CMYK to RGB
// and RGB to CMYK: built for the same two names; the multi-ink ones: while not dropped).
void COCOSFM_build_cmyk2rgb(const char* print_process, const char* screen_process);
void COCOSFM_build_rgb2cmyk(const char* screen_process, const char* print_process);
// The multi-ink to CMYK strategy converts into cmyk_process (the kernel passes "crom_offs").
void COCOSFM_build_mink2cmyk(const char* print_process, const char* cmyk_process, const char* screen_process);
void COCOSFM_build_mink2rgb(const char* print_process, const char* screen_process);
// The multi-ink to Lab link of a version request (see COCOSFM_lab_version); null when it
// cannot be made.
TProcLink* COCOSFM_build_mink2lab(const char* print_process, const char* display_process, const char* cmyk_process,
                                  int request);

// ---------------------------------------------------------------- conversions
// Starts the colour management when needed; 1 when it runs.
int COCOSFM_start_cms();
// The separations the multi-ink conversions read (a copy, reversed under reverse ink order).
void COCOSFM_set_separations(PTRA* separations);
inline void COCOSFM_set_separation_inks(PTRA* separations) { COCOSFM_set_separations(separations); }
// The ink order the conversions to the screen read: the separations in the caller's order.
inline void COCOSFM_set_ink_order(PTRA* separations) { COCOSFM_set_separations(separations); }
// The separation list in use (null when dropped).
PTRA* COCOSFM_separations();
// Planes of coverage bytes (one per separation of the caller's array) into four CMYK planes.
void COCOSFM_mink_to_cmyk(const std::uint8_t* const* in, std::uint8_t* const* out, int n, PTRA* caller_separations);
inline void COCOSFM_convert_separations(const std::uint8_t* const* in, std::uint8_t* const* out, int n,
                                        PTRA* caller_separations) {
  COCOSFM_mink_to_cmyk(in, out, n, caller_separations);
}
// Rows of coverage bytes (row i at in + stride * i) into 32-bit RGB pixels; 0.
int COCOSFM_mink_to_rgb(const std::uint8_t* in, std::uint32_t* out, int n, int stride, PTRA* caller_separations);
inline int COCOSFM_inks_to_rgb(const std::uint8_t* in, std::uint32_t* out, int n, int stride,
                               PTRA* caller_separations) {
  return COCOSFM_mink_to_rgb(in, out, n, stride, caller_separations);
}
inline int COCO_separations_to_rgb(const std::uint8_t* in, std::uint32_t* out, int n, int stride,
                                   PTRA* caller_separations) {
  return COCOSFM_mink_to_rgb(in, out, n, stride, caller_separations);
}
inline void COCO_set_preview_inks(PTRA* separations) { COCOSFM_set_separations(separations); }
// CMYK pixels (stride in 32-bit words) to RGB pixels, and back. 1 when converted, 0 when no
// transform could be built (the output is untouched).
int COCOSFM_cmyk_to_rgb(const std::uint32_t* in, std::uint32_t* out, int n, int stride);
// One CMYK pixel (four bytes, 0 no ink to 255 full ink) as screen RGB, 0..1 per channel; 0 without a link.
int COCOSFM_cmyk_pixel_to_rgb(const std::uint8_t* cmyk, double* rgb);
int COCOSFM_rgb_to_cmyk(const std::uint32_t* in, std::uint32_t* out, int n, int stride);
// The same through the print profile's own separation tables (its B2A, at the relative
// colorimetric intent), a link made in a moment: the conversion back into the press of what
// layers that blend in RGB composite. Kept for the screen and print processes it was made for.
int COCOSFM_rgb_to_print(const std::uint32_t* in, std::uint32_t* out, int n, int stride);
// RGB doubles in 0..1 to CMYK doubles in 0..1 through RGB to CMYK.
void COCOSFM_rgb_colour_to_cmyk(const double* rgb, double* cmyk);
// CIELAB of a SOLID paint through the multi-ink process of the document inks; 0, 0, 0 when
// the link cannot be built.
void COCOSFM_solid_to_lab(PAINT* solid, double* lab);
// The Lab version (0, 1 or 2) a request gives for the current document's inks.
int COCOSFM_lab_version(int request);
// The values of a kernel ink in Lab; 0 when none can be found.
int COCOSFM_ink_lab(const INK* ink, double* lab);

// ---------------------------------------------------------------- message handlers
void COCOSFM_on_record_released(void* record);
void COCOSFM_on_ink_changed(void* record);
void COCOSFM_on_reset(void* unused);

// ---------------------------------------------------------------- state (tests, diagnostics)
// The colour-setting state number: grows with every change of a setting.
int COCOSFM_state_number();
// Which transforms are cached: bit 0 cmyk2rgb, 1 rgb2cmyk, 2 mink2cmyk, 3 the multi-ink
// conversion to RGB (mink2rgb, or mink2cmyk with the press's link to the screen), 4 to 6
// mink2lab versions 0 to 2.
unsigned COCOSFM_cached_transforms();
int COCOSFM_ink_cache_count();
// Pixel counts of the multi-ink conversion calls of the last conversion (chunks).
int COCOSFM_last_chunk_count();
// Every setting back to its default, every cache dropped (tests).
void COCOSFM_reset_for_tests();

// ---------------------------------------------------------------- non-separable blend
// Planes: four byte-plane pointers each (red, green, blue, a fourth plane); the result goes to
// the backdrop's first three planes (and the source's fourth byte to the backdrop's fourth when
// the luminosity comes from the source).
void COCOSFM_blend_nonseparable(std::uint8_t* const* backdrop, const std::uint8_t* const* source, int n,
                                int luminosity_from_source, int hue_from_source, int saturation_from_source);
