// CT previews and the image cache: for each drawing request of a CT definition, the image at a
// suitable resolution: a preview of the display-image provider (the preview source the image
// modules above the kernel install, CTM_set_preview_source in libgro/ctmgr.h), a copy subsampled from the definition's
// in-memory data, or that data itself. Every image obtained is kept in a cache per definition
// (newest first, no eviction; emptied when the definition is reset, drops its data or goes)
// and reused by later requests it serves, the one of the lowest resolution first. A request the
// provider failed (no preview, nothing subsampled) is recorded so that requests at 90 % of its
// resolution and above do not ask again. Single-threaded (the renderer's thread).
//
// Switches read once by CTDEF_preview_init_env: "QUORDIM_ENABLED" whose number is 0 switches
// the machinery off; "QUORDIM_FORCEREALDATA" with a non-zero number forces real data.
#pragma once

#include <cstdint>

struct ICT_Image;
struct OBJ;
struct LWQ_TMatrix;

// One drawing request (defaults as given).
struct CT_PREVIEW_REQUEST {
  double ppi = 72.0;               // resolution wanted, pixels per inch of the image
  double scale = 1.0;              // largest scale of the object's own transform, 1 below 1.1
  std::uint8_t bitmap_source = 1;  // copydot or one-bit definition
  std::uint8_t fallback_real = 0;  // without a preview the caller may use real data
  std::uint8_t low_res = 0;        // a screen request below 30 ppi
  std::uint8_t force_real = 0;
  std::uint8_t need_quality = 0;
  std::uint8_t mask_request = 0;
  std::uint8_t image_mask = 0;
  double factor = 1.5;  // a preview serves while its resolution x factor is above ppi
  std::uint8_t reduced = 0;
  std::int32_t separation = 0;
};

// A cache entry: an image (owned by the cache) with its quality code (2 subsampled from real
// data, 3 the full in-memory data, others the provider's), or none for a recorded failure.
struct CT_PREVIEW_ENTRY {
  CT_PREVIEW_ENTRY* next;
  ICT_Image* image;
  std::int32_t quality;
  CT_PREVIEW_REQUEST request;
};

// The preview log's sink (null: lines are dropped); the previous one.
using CT_PREVIEW_LOG = void (*)(const char* line);
CT_PREVIEW_LOG CTDEF_preview_set_log(CT_PREVIEW_LOG log);

// Reads the two switches (once; again after CTDEF_preview_reset_env).
void CTDEF_preview_init_env();
void CTDEF_preview_reset_env();
int CTDEF_preview_enabled();
int CTDEF_preview_force_real_data();

// The renderer's exact mode (previews at nearly the resolution asked for).
int RENDER_is_exact_mode();
int RENDER_set_exact_mode(int on);

// The mean resolution of a definition or an image: (columns / inches wide + rows / inches high)
// / 2; 0 without sizes.
double CTDEF_mean_resolution(OBJ* definition);
double CT_image_mean_resolution(const ICT_Image* image);
// Pixel bytes of an image: planes x rows x bytes per row ((columns + 7) / 8 for one bit).
std::int64_t CT_image_pixel_bytes(const ICT_Image* image);

// The definition's whole data as an internal image, loaded on first use and kept; none for
// internal definitions and when it cannot be loaded. The definition owns it.
ICT_Image* CTDEF_get_display_image(OBJ* definition);
ICT_Image* CTDEF_peek_display_image(OBJ* definition);
// The display image when it was made already; never makes it.
inline ICT_Image* CTDEF_get_display_image_if_any(OBJ* definition) { return CTDEF_peek_display_image(definition); }
// Drops the loaded data and the cache of previews.
void CTDEF_drop_display_image(OBJ* definition);
// Releases the cached displays of a definition that no display uses any more.
inline void CTDEF_release_display_caches(OBJ* definition) { CTDEF_drop_display_image(definition); }
// Releases the preview and image caches of a definition (its unload and its display drop).
inline void CTDEF_release_previews(OBJ* definition) { CTDEF_drop_display_image(definition); }

// Whether a cached image serves a request: its quality when one is needed, then the preview
// source's answer, without one its mean resolution x the request's factor above the request's
// resolution.
bool CT_preview_is_valid(const ICT_Image* image, int quality, const CT_PREVIEW_REQUEST* request);
// A new image subsampled to the request's resolution (owned by the caller) by the preview
// source, without one by whole steps of 8-bit samples; the image itself when nothing smaller is
// made (one-bit images without a source, enough resolution); null when memory runs out.
ICT_Image* CT_subsample_image(const ICT_Image* image, const CT_PREVIEW_REQUEST* request);
// The preview source's request for one of ours.
struct CTM_PREVIEW_REQUEST;
void CTDEF_preview_source_request(const CT_PREVIEW_REQUEST* request, CTM_PREVIEW_REQUEST* out);

// A file's image proxy for the display-image provider: what the provider offered for the last
// request, freed with the proxy unless it was extracted.
struct CT_PREVIEW_PROXY {
  const char* name = nullptr;
  ICT_Image* offered = nullptr;
  int kind = 0;
  CT_PREVIEW_PROXY() = default;
  CT_PREVIEW_PROXY(const CT_PREVIEW_PROXY&) = delete;
  CT_PREVIEW_PROXY& operator=(const CT_PREVIEW_PROXY&) = delete;
  ~CT_PREVIEW_PROXY();
};
// Asks the provider for the request: 1 when it offers a preview, 0 when it offers the image's
// whole data, -1 for nothing (no provider, no file name, or no image).
int CT_get_preview_index(CT_PREVIEW_PROXY* proxy, const CTM_PREVIEW_REQUEST* request);
// Hands out the image offered for that index (the proxy lets it go) with its quality code (the
// provider's kind for a preview, real data for index 0); null when none was offered for it.
ICT_Image* CT_extract_preview(CT_PREVIEW_PROXY* proxy, int index, int* quality);

// Builds the request for a drawing (view and object transforms) and asks GetAndExtractPreview.
// True when handled (an image, or deliberately none); the image belongs to the cache or the
// definition, *owned is always 0.
bool CTDEF_request_preview(OBJ* definition, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int allow_low,
                           int mask_request, ICT_Image** image, int* owned, int* separation);
bool GetAndExtractPreview(OBJ* definition, CT_PREVIEW_REQUEST* request, ICT_Image** image, int* owned, int* separation);
// 0 when previews are off or the object is no CT definition, else 2 with pixel data, 3 without.
int CTDEF_preview_mode(OBJ* object);
// Empties the definition's cache.
void CTDEF_preview_free(OBJ* definition);
// The rules of the choice, for the callers and tests. The resolution of a request of at most
// 72 ppi whose image would take megabytes at 72 ppi: above 32 MB reduced by sqrt(32 / size)
// and snapped to 9, 18, 36 or 72 (above 100 kept), *reduced set.
double CT_preview_capped_ppi(double ppi, double megabytes, bool* reduced);
bool CTDEF_preview_use_real(OBJ* definition, const CT_PREVIEW_REQUEST* request);
bool CTDEF_preview_needs_real(OBJ* definition, const CT_PREVIEW_REQUEST* request);
// Whether the renderer may draw a definition's real data when it has no preview: in exact mode,
// at CT quality 6, or for an internal image of fewer than 262144 samples.
bool CTDEF_may_use_real(OBJ* definition);
// The cache: the entry list (newest first), the search (the image or null; *failed when a
// recorded failure ended it), adding an image (taken over) or a failure.
const CT_PREVIEW_ENTRY* CTDEF_preview_entries(OBJ* definition);
ICT_Image* CTDEF_preview_find(OBJ* definition, const CT_PREVIEW_REQUEST* request, bool* failed);
void CTDEF_preview_add(OBJ* definition, ICT_Image* image, int quality, const CT_PREVIEW_REQUEST* request);
void CTDEF_preview_add_failure(OBJ* definition, const CT_PREVIEW_REQUEST* request);
// The image through the definition's warp (CTWARP_warp_image, the image's planes, memory class
// 4): a new image, the unwarped one deleted when owned; the image itself without a warp or when
// the warp cannot be made.
ICT_Image* CTDEF_preview_warp(OBJ* definition, ICT_Image* image, int owned);
// The process-wide total of the cached images' pixel bytes.
std::int64_t CTDEF_preview_cache_bytes();

// ---------------------------------------------------------------- rendering through previews
// The compositing renderer offers the drawing of a CT definition in three forms to these
// entries first: the definition, the attribute being drawn (or none), the view and object
// transforms, the device box (columns x0 to x1 - 1, rows y0 to y1 - 1), an allocation mode
// (-1 ordinary memory; 0 the renderer's scratch pool for large buffers, from 131072 bytes for a
// hard mask and 262144 for coverage and RGBA; other values the pool whenever it gives memory; a
// mask of a one-bit image always ordinary memory), *from_pool (1 when the buffer wraps one block
// of pool memory, a coverage buffer's alpha after its planes: the caller frees the record and
// returns the block, VISU_release_scratch) and the buffer out (the caller's). False when previews are off, the object
// is no CT definition or no image serves (hard mask, coverage); nothing is raised: a failed rendering leaves 128 in
// masks and coverage.
struct ATTR;
struct PBUF;
struct VISU_BUFFER;
struct LWQ_TBitmap;
bool CTDEF_preview_hard_mask(OBJ* definition, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0,
                             int x1, int y0, int y1, int allocation, int* from_pool, LWQ_TBitmap** out, int flag);
bool CTDEF_preview_coverage(OBJ* definition, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0,
                            int x1, int y0, int y1, int allocation, int* from_pool, PBUF** out, int flag);
bool CTDEF_preview_rgba(OBJ* definition, ATTR* context, const LWQ_TMatrix* view, const LWQ_TMatrix* object, int x0,
                        int x1, int y0, int y1, int allocation, int* from_pool, VISU_BUFFER** out, int flag);
// The channel-by-channel compositions of a CT object's per-channel paints (channels without a
// paint left out), or of the definition's inks, into a buffer over its rectangle, the image
// under the transform: each channel's plane as an 8-bit mask becomes the coverage of its
// paint's inks (a nested render into the multi-ink compositor over the context paint's inks,
// the others dropped), or, for RGBA, is coloured through the ramp from white to its display
// colour and painted with the darker colour, never lighter than the other channels left the
// pixels (opaque white to start with). The image's alpha plane, when it has one, becomes the
// buffer's alpha (for RGBA premultiplying the colours).
void CTDEF_render_coverage_paints(OBJ* definition, ATTR* context, const ICT_Image* image, const LWQ_TMatrix* matrix,
                                  PBUF* buffer);
void CTDEF_render_rgba_paints(OBJ* definition, ATTR* context, const ICT_Image* image, const LWQ_TMatrix* matrix,
                              VISU_BUFFER* buffer);
// The image's planes straight into the coverage buffer under the transform. Without an image
// the definition's own data where CTDEF_may_use_real allows it (an internal definition's image,
// else its data already in memory); when nothing is rendered, every sample (and the alpha) at
// 128.
void CTDEF_render_coverage(OBJ* definition, const ICT_Image* image, const LWQ_TMatrix* matrix, PBUF* buffer);
// The selection compositor's RGBA buffer: every pixel the alpha of the image at the box's centre
// (255 without an alpha plane, 0 when it cannot be read), colour 0.
void CTDEF_render_alpha_only(OBJ* definition, const ICT_Image* image, const LWQ_TMatrix* matrix, VISU_BUFFER* buffer);
// The image's inks (the definition's where the image has none) rendered into a coverage buffer,
// each mapped onto its separation of the current mode and converted to RGB there (one plate in
// grey under plate colours); with alpha the colours are taken out of the premultiplication
// before the conversion and premultiplied again after it.
void CTDEF_render_rgba_inks(OBJ* definition, const ICT_Image* image, const LWQ_TMatrix* matrix, VISU_BUFFER* buffer);
// The plane (1..planes) of the image into the 8-bit mask over the transform; a plane outside
// them clears the mask and gives false; a failed rendering leaves 128. With an alpha plane and
// a premultiplication that differs from the one wanted, the plane is multiplied or divided by
// the alpha.
bool ICT_render_plane_mask(const ICT_Image* image, int plane, const LWQ_TMatrix* matrix, LWQ_TBitmap* mask,
                           int premultiplied, int flag);
