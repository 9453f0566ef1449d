// CT previews and the image cache (see ctpreview.h).
#include "libgro/ctpreview.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "compositing/ict.h"
#include "compositing/imagepool.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "geometry/ictio.h"
#include "geometry/objwarp.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/imagemem.h"
#include "model/object.h"

namespace {

// Below 30 ppi a screen request is a low-resolution one; 72 ppi is the base of previews; the
// 72 ppi copy of an image should stay within 32 MB; 262144 samples are few enough to use the
// whole data of a CT file.
constexpr double kLowResolution = 30.0;
constexpr double kBaseResolution = 72.0;
constexpr double kCapMegabytes = 32.0;
constexpr double kSmallSamples = 262144.0;
constexpr int kStorageCtVersion3 = 4;
constexpr int kQualitySubsampled = 2;
constexpr int kQualityReal = 3;
// The preview source's kind of the image itself read whole.
constexpr int kFullImageKind = 3;
// A recorded failure holds requests from this fraction of its resolution on.
constexpr double kFailureShare = 0.9;

// What is kept for one definition. The entries and the display image are owned here and freed by
// CTDEF_drop_display_image. The file name and own only identify the source the images came from:
// own is compared as a pointer and is neither read through nor freed.
struct DefinitionState {
  CT_PREVIEW_ENTRY* entries = nullptr;
  ICT_Image* display = nullptr;    // the whole data, loaded on first use
  std::string file;                // the file the images were made from
  const ICT_Image* own = nullptr;  // or the internal image they were made from
};

// Process-wide state of the previews. cache_bytes is the sum of CT_image_pixel_bytes over the
// images in the entry lists; the display images are not counted in it.
struct State {
  bool env_read = false;
  bool enabled = true;
  bool force_real = false;
  bool exact = false;
  bool handler = false;
  std::int64_t cache_bytes = 0;
  CT_PREVIEW_LOG log = nullptr;
  // References to a mapped state survive the insertion of other definitions but end when their own
  // element is erased, so a DefinitionState must not be used after a call that may drop it.
  std::unordered_map<OBJ*, DefinitionState> definitions;
};
State gState;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  if (!gState.log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to the 1023 characters that fit before the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gState.log(line);
}

// The record is only looked up by its address and not read, so a released record of another kind
// is harmless here: it is simply not found in the map.
void OnRelease(void* record) { CTDEF_drop_display_image(static_cast<OBJ*>(record)); }
void OnReleases(const KREC_RELEASED* records, std::size_t count) {
  // Stops as soon as no definition has a state left, which keeps a mass release cheap when nothing
  // is cached.
  for (std::size_t i = 0; i < count && !gState.definitions.empty(); ++i) OnRelease(records[i].record);
}

// Empties the cache of a definition, its images freed and the total lowered.
void FreeEntries(DefinitionState& s) {
  while (CT_PREVIEW_ENTRY* e = s.entries) {
    s.entries = e->next;
    if (e->image) {
      // The bytes are worked out from the image itself, so this must come before its deletion. The
      // size must also be the one counted when it was added, so a cached image must not change its
      // dimensions, planes or depth.
      gState.cache_bytes -= CT_image_pixel_bytes(e->image);
      ICT_delete(&e->image);
    }
    delete e;
  }
}

std::string FileOf(OBJ* definition) {
  const char* name = CTDEF_get_filename(definition);
  return name ? name : "";
}

// Looks up the state and checks it against the current source of the definition. A stale state is
// dropped with its images on the spot, so even a mere query can free images handed out earlier.
// Null means that nothing usable is held.
DefinitionState* PeekState(OBJ* definition) {
  auto it = gState.definitions.find(definition);
  if (it == gState.definitions.end()) return nullptr;
  // A definition that names another file now has none of the old images.
  if (it->second.file != FileOf(definition) || it->second.own != CTDEF_get_image(definition)) {
    CTDEF_drop_display_image(definition);
    return nullptr;
  }
  return &it->second;
}

// The state of a definition, made when there is none. PeekState has already erased a stale one by
// the time the map is indexed, so the new element starts empty and takes down the present file and
// image for later comparison.
DefinitionState& StateOf(OBJ* definition) {
  if (!gState.handler) {
    // A definition that goes takes its cache and its data with it, and one that changed (209)
    // drops them.
    // Standing handlers: the cache is process-wide and outlives a reset of the message table.
    gState.handler = true;
    KREC_add_release_listener(&OnRelease, &OnReleases);
    add_standing_message_handler(209, &OnRelease);
  }
  if (DefinitionState* s = PeekState(definition)) return *s;
  DefinitionState& s = gState.definitions[definition];
  s.file = FileOf(definition);
  s.own = CTDEF_get_image(definition);
  return s;
}

// Mean of the horizontal and vertical pixels per inch: 3000 columns over 10 inches and 1400 rows
// over 5 inches give (300 + 280) / 2 = 290. Sizes or units that are zero, negative or not a number
// give 0, which callers take as unknown.
double MeanResolution(double columns, double rows, double hsize, double vsize, double units) {
  if (!(units > 0) || !(hsize > 0) || !(vsize > 0)) return 0.0;
  return (columns / (hsize / units) + rows / (vsize / units)) / 2.0;
}

// Snaps a reduced resolution to the steps of the previews.
double Snap(double ppi) {
  if (ppi <= 11) return 9;
  if (ppi <= 22) return 18;
  if (ppi <= 45) return 36;
  if (ppi <= 100) return 72;
  return ppi;
}

bool IsRgb(const ICT_Image* image) { return (ICT_get_mode(image) & 0x3) == 3 && ICT_get_colour_planes(image) == 3; }

// The log's description of an image.
std::string Describe(const ICT_Image* image) {
  char text[160];
  const double res = CT_image_mean_resolution(image);
  const int columns = ICT_get_width(image), rows = ICT_get_height(image);
  const bool alpha = (ICT_get_mode(image) & ICT_MODE_ALPHA) != 0;
  if (IsRgb(image)) {
    std::snprintf(text, sizeof text, "%8.1f ppi %dx%d x %s", res, columns, rows, alpha ? "RGBA" : "RGB");
  } else {
    const int channels = ICT_get_colour_planes(image);
    std::snprintf(text, sizeof text, "%8.1f ppi %dx%d x (%d+%d) %s", res, columns, rows, channels,
                  ICT_get_planes(image) - channels, ICT_get_bits(image) == 1 ? "BITMAP" : "");
  }
  return text;
}

}  // namespace

// Returns the warped image, or the one passed in when there is no warp or warping fails, so a
// given image does not turn into null. With owned set the input is deleted once a new image
// replaces it; otherwise it stays with its holder. Callers see by comparing pointers whether a new
// image was made.
ICT_Image* CTDEF_preview_warp(OBJ* d, ICT_Image* image, int owned) {
  if (!d || !image || !OBJ_is_ctdef(d) || !CTDEF_of(d)->warp) return image;
  ICT_Image* warped = CT_warp_image(d, image, ICT_get_planes(image), 4);
  if (!warped) return image;
  if (owned) ICT_delete(&image);
  return warped;
}

// Translates a request for the preview source. Fields not set here keep their defaults;
// bitmap_source has no place in it and is passed to cached_fits separately.
void CTDEF_preview_source_request(const CT_PREVIEW_REQUEST* r, CTM_PREVIEW_REQUEST* out) {
  *out = CTM_PREVIEW_REQUEST{};
  out->resolution = r->ppi;
  out->base_resolution = kBaseResolution;
  out->create_allowed = 1;
  out->factor = r->factor;
  out->explicit_resolution = r->force_real;
  out->channel = r->separation;
}

// The previous log is returned so that a caller can put it back afterwards. Null switches logging
// off.
CT_PREVIEW_LOG CTDEF_preview_set_log(CT_PREVIEW_LOG log) {
  const CT_PREVIEW_LOG previous = gState.log;
  gState.log = log;
  return previous;
}

void CTDEF_preview_init_env() {
  if (gState.env_read) return;
  gState.env_read = true;
  // The defaults are set again before the variables are read, so that after
  // CTDEF_preview_reset_env a variable since removed no longer has an effect.
  gState.enabled = true;
  gState.force_real = false;
  // Text that is not a number counts as 0 for atoi, so it disables the previews here, while on the
  // next line it leaves real data unforced.
  if (const char* v = std::getenv("QUORDIM_ENABLED"); v && std::atoi(v) == 0) gState.enabled = false;
  if (const char* v = std::getenv("QUORDIM_FORCEREALDATA"); v && std::atoi(v) != 0) gState.force_real = true;
}

void CTDEF_preview_reset_env() { gState.env_read = false; }

int CTDEF_preview_enabled() {
  CTDEF_preview_init_env();
  return gState.enabled ? 1 : 0;
}

int CTDEF_preview_force_real_data() {
  CTDEF_preview_init_env();
  return gState.force_real ? 1 : 0;
}

int RENDER_is_exact_mode() { return gState.exact ? 1 : 0; }
int RENDER_set_exact_mode(int on) {
  const int previous = gState.exact ? 1 : 0;
  gState.exact = on != 0;
  return previous;
}

double CTDEF_mean_resolution(OBJ* d) {
  if (!d || !OBJ_is_ctdef(d)) return 0.0;
  return MeanResolution(CTDEF_get_columns(d), CTDEF_get_rows(d), CTDEF_get_width_units(d), CTDEF_get_height_units(d),
                        CTDEF_get_resolution(d));
}

double CT_image_mean_resolution(const ICT_Image* image) {
  if (!image) return 0.0;
  return MeanResolution(ICT_get_width(image), ICT_get_height(image), ICT_get_hsize(image), ICT_get_vsize(image),
                        ICT_get_units_per_inch(image));
}

std::int64_t CT_image_pixel_bytes(const ICT_Image* image) {
  if (!image) return 0;
  const std::int64_t columns = ICT_get_width(image);
  // One-bit rows are padded to whole bytes: 10 columns take 2 bytes per plane.
  const std::int64_t row = ICT_get_bits(image) == 1 ? (columns + 7) / 8 : columns;
  return std::int64_t(ICT_get_planes(image)) * std::int64_t(ICT_get_height(image)) * row;
}

// Gives what is already loaded and does not start a load; null can therefore also mean that nobody
// has asked for the data yet.
ICT_Image* CTDEF_peek_display_image(OBJ* d) {
  DefinitionState* s = d ? PeekState(d) : nullptr;
  return s ? s->display : nullptr;
}

// The image stays owned by the state: the caller must not delete it, and it ends when the
// definition is released, changes or names another source. A load that gives null is not
// remembered and is tried again on the next call.
ICT_Image* CTDEF_get_display_image(OBJ* d) {
  if (!d || !OBJ_is_ctdef(d) || CTDEF_is_internal(d) || CTDEF_flag_0x100(d)) return nullptr;
  DefinitionState& s = StateOf(d);
  if (!s.display) s.display = ICTIO_load_definition(d);
  return s.display;
}

void CTDEF_drop_display_image(OBJ* d) {
  auto it = d ? gState.definitions.find(d) : gState.definitions.end();
  if (it == gState.definitions.end()) return;
  DefinitionState& s = it->second;
  FreeEntries(s);
  if (s.display) ICT_delete(&s.display);
  // Erased last, because s refers into this element.
  gState.definitions.erase(it);
}

// Whether a cached image can serve the request. The preview source decides when it offers the
// check; the comparison at the end is the rule without one.
bool CT_preview_is_valid(const ICT_Image* image, int quality, const CT_PREVIEW_REQUEST* r) {
  if (!image || !r) return false;
  if (r->need_quality && quality <= 0) return false;
  if (const CTM_PREVIEW_SOURCE* source = CTM_preview_source(); source && source->cached_fits) {
    CTM_PREVIEW_REQUEST request;
    CTDEF_preview_source_request(r, &request);
    return source->cached_fits(image, nullptr, r->bitmap_source, &request) != 0;
  }
  // The factor says how far an image may be enlarged: with factor 2 a 72 ppi image serves requests
  // below 144 ppi, with 1.1 only those below 79.2 ppi.
  return CT_image_mean_resolution(image) * r->factor > r->ppi;
}

// There are three outcomes which callers must tell apart: a new image that the caller owns, the
// very image passed in when nothing smaller is to be made, and null on failure. Deleting the
// result without comparing it with the input would free somebody else's image.
ICT_Image* CT_subsample_image(const ICT_Image* image, const CT_PREVIEW_REQUEST* r) {
  if (!image || !r) return nullptr;
  if (const CTM_PREVIEW_SOURCE* source = CTM_preview_source(); source && source->subsample) {
    CTM_PREVIEW_REQUEST request;
    CTDEF_preview_source_request(r, &request);
    ICT_Image* out = nullptr;
    if (!source->subsample(image, &out, &request)) return nullptr;
    return out ? out : const_cast<ICT_Image*>(image);
  }
  const double res = CT_image_mean_resolution(image);
  if (ICT_get_bits(image) != 8 || !(r->ppi > 0) || !(res > 0)) return const_cast<ICT_Image*>(image);
  // Rounding down keeps the copy at or above the wanted resolution: 300 ppi for a request of 72
  // gives step 4 and a copy of 75 ppi. Below step 2 there is nothing to gain.
  const double step_d = std::floor(res / r->ppi);
  if (!(step_d >= 2)) return const_cast<ICT_Image*>(image);
  // The limit is applied while the step is still a double, since converting a value too large for
  // int is undefined.
  const int step = step_d > 65536 ? 65536 : int(step_d);
  const int columns = ICT_get_width(image), rows = ICT_get_height(image);
  // Rounded up so that a partial last step keeps its sample: 1001 columns at step 4 give 251, and
  // the last one reads column 1000, still inside the row.
  const int new_columns = (columns + step - 1) / step, new_rows = (rows + step - 1) / step;
  // The physical size is kept while the pixel counts shrink, which is what lowers the mean
  // resolution of the copy.
  ICT_Image* out =
      ICT_new(ICT_get_vsize(image), ICT_get_hsize(image), ICT_get_units_per_inch(image), new_rows, new_columns,
              ICT_get_mode(image), 8, image->inks, ICT_is_contone(image), ICT_is_copydot(image));
  if (!out) return nullptr;
  out->premultiplied = image->premultiplied;
  out->vref = image->vref;
  out->href = image->href;
  const int planes = ICT_get_planes(image);
  std::vector<std::uint8_t> in(static_cast<std::size_t>(columns));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(new_columns));
  for (int p = 1; p <= planes; ++p)
    for (int y = 0; y < new_rows; ++y) {
      // Every step-th row and column is taken as it is, without averaging. The premultiplied flag
      // passed here is the one copied to the new image, so samples and flag agree.
      bool ok = ICT_get_byte_line(image, y * step, p, image->premultiplied, in.data());
      for (int x = 0; ok && x < new_columns; ++x) line[std::size_t(x)] = in[std::size_t(x) * std::size_t(step)];
      if (!ok || !ICT_put_byte_line(out, line.data(), y, p, 0)) {
        ICT_delete(&out);
        return nullptr;
      }
    }
  return out;
}

// ---------------------------------------------------------------- the cache

const CT_PREVIEW_ENTRY* CTDEF_preview_entries(OBJ* d) {
  DefinitionState* s = d ? PeekState(d) : nullptr;
  return s ? s->entries : nullptr;
}

// Picks the valid image of the lowest resolution, which is the least data that still serves. Of
// equal ones the newest wins, as entries are added at the front. The result stays owned by the
// cache.
ICT_Image* CTDEF_preview_find(OBJ* d, const CT_PREVIEW_REQUEST* r, bool* failed) {
  if (failed) *failed = false;
  DefinitionState* s = d ? PeekState(d) : nullptr;
  if (!s || !r) return nullptr;
  ICT_Image* best = nullptr;
  double best_res = 0;
  for (CT_PREVIEW_ENTRY* e = s->entries; e; e = e->next) {
    if (!e->image) {
      // A failure recorded at 72 ppi answers requests from 64.8 ppi on. It ends the search at
      // once, even if a valid image was met earlier in the list; lower requests pass over it.
      if (r->ppi >= kFailureShare * e->request.ppi) {
        if (failed) *failed = true;
        return nullptr;
      }
      continue;
    }
    const double res = CT_image_mean_resolution(e->image);
    const bool valid = CT_preview_is_valid(e->image, e->quality, r);
    if (valid)
      Log("IsValidPreview req=%8.1f => %8.1f qual=%d", r->ppi, res, e->quality);
    else
      Log("NotIsValidPreview req=%8.1f => %8.1f qual=%d", r->ppi, res, e->quality);
    if (valid && (!best || res < best_res)) {
      best = e->image;
      best_res = res;
    }
  }
  return best;
}

// Takes ownership of the image, which from now on is deleted with the cache. It must therefore be
// one that nobody else holds, neither the definition's own image nor the display image.
void CTDEF_preview_add(OBJ* d, ICT_Image* image, int quality, const CT_PREVIEW_REQUEST* r) {
  if (!d || !image || !r) return;
  DefinitionState& s = StateOf(d);
  s.entries = new CT_PREVIEW_ENTRY{s.entries, image, quality, *r};
  gState.cache_bytes += CT_image_pixel_bytes(image);
}

// An entry without an image marks the failure; it adds nothing to the byte count and goes when the
// entries are freed.
void CTDEF_preview_add_failure(OBJ* d, const CT_PREVIEW_REQUEST* r) {
  if (!d || !r) return;
  DefinitionState& s = StateOf(d);
  s.entries = new CT_PREVIEW_ENTRY{s.entries, nullptr, 0, *r};
}

void CTDEF_preview_free(OBJ* d) {
  DefinitionState* s = d ? PeekState(d) : nullptr;
  if (!s) return;
  // Only the previews and recorded failures go; the display image and the state itself remain.
  FreeEntries(*s);
}

std::int64_t CTDEF_preview_cache_bytes() { return gState.cache_bytes; }

// ---------------------------------------------------------------- the choice

bool CTDEF_preview_use_real(OBJ* d, const CT_PREVIEW_REQUEST* r) {
  if (r->force_real) return true;
  if (r->low_res && !r->fallback_real) return false;
  // Sources below 100 ppi are small enough in resolution to be used as they are, whatever the
  // quality setting.
  return RENDER_is_exact_mode() || IO_get_ct_quality() >= 5 || CTDEF_mean_resolution(d) < 100.0;
}

bool CTDEF_may_use_real(OBJ* d) {
  if (RENDER_is_exact_mode() || IO_get_ct_quality() >= 6) return true;
  if (!d || !CTDEF_is_internal(d)) return false;
  const ICT_Image* image = CTDEF_get_image(d);
  // Counted in bytes over all planes and strictly below the limit: 512 x 512 in one eight-bit
  // plane is exactly 262144 and does not qualify.
  return image && double(CT_image_pixel_bytes(image)) < kSmallSamples;
}

bool CTDEF_preview_needs_real(OBJ* d, const CT_PREVIEW_REQUEST* r) {
  if (CTDEF_preview_force_real_data() && CTDEF_preview_use_real(d, r)) return true;
  // With factor 2 a 300 ppi source needs its real data for requests above 150 ppi. A mean
  // resolution of 0 makes any positive request ask for real data.
  if (r->ppi > CTDEF_mean_resolution(d) / r->factor) return true;
  if (CTDEF_get_storage_kind(d) != kStorageCtVersion3) return false;
  // Computed in double so that large images do not overflow. 500 x 500 with one ink makes 250000
  // samples and counts as small; with four inks it does not.
  double samples = double(CTDEF_get_columns(d)) * double(CTDEF_get_rows(d));
  if (const int inks = CTDEF_ink_count(d); inks >= 1) samples *= inks;
  return samples < kSmallSamples;
}

int CTDEF_preview_mode(OBJ* o) {
  if (!CTDEF_preview_enabled() || !o || !OBJ_is_ctdef(o)) return 0;
  return CTDEF_has_data(o) ? 2 : 3;
}

double CT_preview_capped_ppi(double ppi, double megabytes, bool* reduced) {
  if (reduced) *reduced = false;
  if (!(megabytes > kCapMegabytes)) return ppi;
  if (reduced) *reduced = true;
  // Memory grows with the square of the resolution, hence the root: 128 MB at 72 ppi gives 72 x
  // 0.5 = 36 ppi, which is itself a step.
  return Snap(ppi * std::sqrt(kCapMegabytes / megabytes));
}

namespace {
// The definition's own data warped: a new image that nobody else holds, so it is cached (as the
// full data, made once) and freed with the cache; the image itself without a warp.
ICT_Image* WarpUnowned(OBJ* d, ICT_Image* image, const CT_PREVIEW_REQUEST* r) {
  if (!image || !CTDEF_of(d)->warp) return image;
  for (const CT_PREVIEW_ENTRY* e = CTDEF_preview_entries(d); e; e = e->next)
    if (e->image && e->quality == kQualityReal) return e->image;
  ICT_Image* warped = CTDEF_preview_warp(d, image, 0);
  // An unchanged pointer means that the warp failed and the image still belongs to its holder;
  // adding it would make the cache delete it too.
  if (warped != image) CTDEF_preview_add(d, warped, kQualityReal, r);
  return warped;
}
}  // namespace

CT_PREVIEW_PROXY::~CT_PREVIEW_PROXY() { ICT_delete(&offered); }

// Asks the preview source for an image and keeps it in the proxy until CT_extract_preview takes
// it. The answer is 0 for the image itself read whole, 1 for a preview and -1 for nothing.
int CT_get_preview_index(CT_PREVIEW_PROXY* proxy, const CTM_PREVIEW_REQUEST* request) {
  if (!proxy || !request) return -1;
  // An offer left from an earlier call is freed first, so one proxy can be asked repeatedly.
  ICT_delete(&proxy->offered);
  proxy->kind = 0;
  const CTM_PREVIEW_SOURCE* source = CTM_preview_source();
  if (!source || !source->preview || !proxy->name || !*proxy->name) return -1;
  // The source takes a request it may write to, so it gets a copy.
  CTM_PREVIEW_REQUEST asked = *request;
  if (!source->preview(proxy->name, &asked, &proxy->offered, &proxy->kind) || !proxy->offered) {
    ICT_delete(&proxy->offered);
    return -1;
  }
  return proxy->kind == kFullImageKind ? 0 : 1;
}

// Hands the offered image over to the caller. The index must match the kind of the offer, and a
// second call gives null because the proxy has let go of the image.
ICT_Image* CT_extract_preview(CT_PREVIEW_PROXY* proxy, int index, int* quality) {
  if (!proxy || !proxy->offered || index < 0 || (index == 0) != (proxy->kind == kFullImageKind)) return nullptr;
  if (quality) *quality = index == 0 ? kQualityReal : proxy->kind;
  ICT_Image* image = proxy->offered;
  proxy->offered = nullptr;
  return image;
}

// Chooses between the whole data, a cached preview, one from the preview source and a subsampled
// copy. The image returned is held by the definition, its state or the cache, so owned stays 0 and
// the caller must not delete it. The request is changed on the way: ppi, reduced and separation
// can differ afterwards.
bool GetAndExtractPreview(OBJ* d, CT_PREVIEW_REQUEST* r, ICT_Image** image, int* owned, int* separation) {
  if (image) *image = nullptr;
  if (owned) *owned = 0;
  if (separation) *separation = 0;
  if (!d || !r || !OBJ_is_ctdef(d) || CTDEF_flag_0x100(d)) return false;
  const double mean = CTDEF_mean_resolution(d);
  const bool internal = CTDEF_is_internal(d) != 0;

  // A low-resolution request of a large image asks for a resolution whose copy fits 32 MB.
  if (!r->force_real && r->ppi <= kBaseResolution && mean > 0) {
    const double c = kBaseResolution / mean;
    const double inks = CTDEF_ink_count(d) > 0 ? CTDEF_ink_count(d) : 1;
    // Estimated size at 72 ppi in whole megabytes: 40000 x 40000 at 300 ppi with four inks gives
    // 9600 x 9600 x 4 bytes, or 351 MB, and a request of 72 ppi falls to 21.7 and snaps to 18.
    // Truncation lets 32.9 MB pass as 32.
    const double mb =
        std::trunc(double(CTDEF_get_columns(d)) * c * double(CTDEF_get_rows(d)) * c * inks / double(1 << 20));
    bool reduced = false;
    r->ppi = CT_preview_capped_ppi(r->ppi, mb, &reduced);
    if (reduced) r->reduced = 1;
  }

  ICT_Image* result = nullptr;
  // A reduced request stays on the preview path even where the real data would otherwise be
  // needed, as loading it whole would defeat the limit.
  const bool preview_path = internal || (!CTDEF_preview_needs_real(d, r) && !r->force_real) || r->reduced;
  if (!preview_path) {
    result = CTDEF_get_display_image(d);
  } else if (internal) {
    // Without real data the resolution depends only on the scale of the object, not on the view,
    // so different zooms find the same cached copy.
    if (!CTDEF_preview_use_real(d, r)) r->ppi = kBaseResolution * r->scale;
    bool failed = false;
    result = CTDEF_preview_find(d, r, &failed);
    if (!result) {
      ICT_Image* own = CTDEF_get_image(d);
      r->separation = CTDEF_get_separation(d);
      result = own;
      if (own && !CTDEF_preview_use_real(d, r)) {
        r->ppi = kBaseResolution * r->scale;
        ICT_Image* sub = CT_subsample_image(own, r);
        // Null (a failure) and the image itself (nothing smaller) both lead to the whole data;
        // only a new copy may be warped as owned and cached.
        if (sub && sub != own) {
          sub = CTDEF_preview_warp(d, sub, 1);
          CTDEF_preview_add(d, sub, kQualitySubsampled, r);
          result = sub;
        } else {
          result = WarpUnowned(d, own, r);
        }
      } else if (own) {
        result = WarpUnowned(d, own, r);
      }
    }
  } else {
    const bool real = CTDEF_preview_use_real(d, r);
    if (!real) r->ppi = kBaseResolution * r->scale;
    bool failed = false;
    result = CTDEF_preview_find(d, r, &failed);
    // Subsampling gave nothing smaller before, so the whole data is used at once, without asking
    // the preview source again.
    if (!result && failed) {
      result = CTDEF_get_display_image(d);
    } else if (!result) {
      const char* name = CTDEF_get_filename(d);
      Log("GetAndExtractPreview %s @ %8.3f", name ? name : "", r->ppi);
      // The provider's answer: a preview (its kind the quality code), the image itself read
      // whole (index 0), or nothing (-1).
      CT_PREVIEW_PROXY proxy;
      proxy.name = name;
      // Builds the request from r on every call, so a change of r->ppi between two calls takes
      // effect.
      auto ask = [&]() -> int {
        CTM_PREVIEW_REQUEST request;
        CTDEF_preview_source_request(r, &request);
        // Real data wanted at the request's own resolution: the provider makes or finds a
        // preview of that resolution rather than one of its base.
        request.explicit_resolution = real ? 1 : request.explicit_resolution;
        return CT_get_preview_index(&proxy, &request);
      };
      int index = ask();
      if (index < 0 && !real) {
        r->ppi = kBaseResolution * r->scale;
        index = ask();
      }
      int quality = 0;
      bool made = false, marked_real = false;
      if (index > 0) {
        result = CT_extract_preview(&proxy, index, &quality);
        made = result != nullptr;
      }
      // Without force_real the whole image is not kept twice: the in-memory data is subsampled
      // below.
      if (index == 0 && !r->force_real) ICT_delete(&proxy.offered);
      // The in-memory data is used when the source has only the whole image, or when it has
      // nothing and the request both wants and allows real data. In other cases the result stays
      // null.
      if (!result && (index == 0 || (index < 0 && r->fallback_real && real))) {
        marked_real = index < 0;
        if (r->force_real && index == 0) {
          result = CT_extract_preview(&proxy, 0, &quality);
          made = result != nullptr;
        }
        if (!result) {
          Log("CachedHandle");
          ICT_Image* whole = CTDEF_get_display_image(d);
          Log("SubsampleImage");
          ICT_Image* sub = whole ? CT_subsample_image(whole, r) : nullptr;
          if (sub && sub != whole) {
            result = sub;
            quality = kQualitySubsampled;
            made = true;
          } else {
            // Nothing smaller can be had: the whole data, and the request is not asked again.
            result = whole;
            quality = kQualityReal;
            CTDEF_preview_add_failure(d, r);
          }
        }
      }
      if (result) {
        if (made) {
          // Warped before it is added, so that the cache holds and counts the image that is
          // delivered.
          result = CTDEF_preview_warp(d, result, 1);
          CTDEF_preview_add(d, result, quality, r);
        } else {
          result = WarpUnowned(d, result, r);
        }
        Log("GetPreview %s for %8.1f ppi => %s : %s\n", name ? name : "", r->ppi, marked_real ? "REAL" : "DIP",
            Describe(result).c_str());
        Log("IMGCACHE=%d KB ; IPO = %d KB\n", int(gState.cache_bytes / 1024), int(LWQ_GetImagePoolUsage() / 1024));
      }
    }
  }
  if (image) *image = result;
  if (separation) *separation = r->separation;
  // A request without fallback succeeds even with no image, so callers must check the image as
  // well as the return value.
  return result ? true : r->fallback_real == 0;
}

bool CTDEF_request_preview(OBJ* d, const LWQ_TMatrix* object, const LWQ_TMatrix* view, int allow_low, int mask_request,
                           ICT_Image** image, int* owned, int* separation) {
  if (image) *image = nullptr;
  if (owned) *owned = 0;
  if (separation) *separation = 0;
  if (!d || !object || !view) return false;
  LWQ_TMatrix combined{};
  LWQ_MatrixConcat(&combined, object, view);
  double sx = 0, sy = 0;
  LWQ_MatrixGetScale(&combined, &sx, &sy);
  CT_PREVIEW_REQUEST r;
  // The mean of both scales, taken from pixels per millimetre to pixels per inch: 4 and 4 give 8 x
  // 25.4 x 0.5 = 101.6.
  r.ppi = (sx + sy) * 25.4 * 0.5;
  double ox = 0, oy = 0;
  LWQ_MatrixGetScale(object, &ox, &oy);
  const double own = ox > oy ? ox : oy;
  // Enlargements of the object under 1.1 and all reductions count as 1, so they share the 72 ppi
  // copy; an object scaled by 1.5 gets 108 ppi.
  r.scale = own < 1.1 ? 1.0 : own;
  // Mask requests are kept out of the low-resolution case, so they retain the fallback to real
  // data however small they appear.
  if (allow_low && !mask_request && r.ppi < kLowResolution) {
    r.low_res = 1;
    r.fallback_real = 0;
  } else {
    r.low_res = 0;
    r.fallback_real = 1;
  }
  r.bitmap_source = CTDEF_is_copydot(d) || CTDEF_is_one_bit(d) ? 1 : 0;
  r.image_mask = CTDEF_is_image(d) ? 1 : 0;
  r.factor = RENDER_is_exact_mode() ? 1.1 : 2.0;
  r.mask_request = mask_request ? 1 : 0;
  r.force_real = 0;
  return GetAndExtractPreview(d, &r, image, owned, separation);
}
