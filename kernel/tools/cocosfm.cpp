// The kernel's colour settings and the transforms built from them (see cocosfm.h).
#include "tools/cocosfm.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <strings.h>

#include "compositing/worktime.h"
#include "containers/kheap.h"
#include "containers/plut.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/ptra.h"
#include "reuse/reuse_misc.h"
#include "reuse/reuse_msg.h"
#include "tcms_base.h"
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_proclink.h"
#include "tcms_processwide.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "tools/seprec.h"
#include "tools/solid.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "reuse/reuse_hooks.h"

namespace {

// These two names are also the last resort when a transform for the current settings cannot be
// made. CopyName writes them into the fields unchecked, so they must stay shorter than
// kCOCOSFM_NameSize.
constexpr const char* kDefaultPrint = "crom_offs";
constexpr const char* kDefaultScreen = "calibrator";
constexpr const char* kBusyMultiInk = "Initializing multi ink process\n";
constexpr const char* kProduct = "qx2400";

// Holds the settings together with everything derived from them. A transform stays null until a
// conversion first needs it, and a setter drops the ones that would no longer match.
struct State {
  bool initialised = false;
  char print[kCOCOSFM_NameSize] = "crom_offs";
  // Taken when the print process is set with a null name, and tried first when a requested process
  // turns out not to be CMYK.
  char fallback[kCOCOSFM_NameSize] = "crom_offs";
  char screen[kCOCOSFM_NameSize] = "calibrator";
  char screen_copy[kCOCOSFM_NameSize] = "";
  bool screen_copy_valid = false;
  bool print_is_cmyk = true;
  int intent = 3;
  int bpc = 0;
  int reverse = 0;
  int force_simulation = 0;
  int disallow_simulation = 0;
  bool verbose = false;
  bool cms_started = false;
  bool cms_failed = false;
  TProcLink* cmyk2rgb = nullptr;
  // The names are copied in only after a successful build and mean nothing while the link is null.
  char cmyk2rgb_key[2][kCOCOSFM_NameSize] = {};
  TProcLink* rgb2cmyk = nullptr;
  char rgb2cmyk_key[2][kCOCOSFM_NameSize] = {};
  // The screen's RGB into the press's CMYK through the print profile's own separation tables,
  // with the names it was built for.
  TProcLink* rgb2print = nullptr;
  char rgb2print_key[2][kCOCOSFM_NameSize] = {};
  // The press's CMYK on the screen at the current rendering intent (the multi-ink preview's
  // last step), with the names and the intent it was built for.
  TProcLink* press2screen = nullptr;
  char press2screen_key[2][kCOCOSFM_NameSize] = {};
  int press2screen_intent = -1;
  // The two multi-ink strategies carry no key: they belong to the current separation list and
  // settings, so whoever changes either must drop them.
  ColTransf* mink2cmyk = nullptr;
  ColTransf* mink2rgb = nullptr;
  TProcLink* mink2lab[3] = {};
  // A list of its own, but holding borrowed record pointers. The release listener has to drop it
  // when one of its records goes away.
  PTRA* separations = nullptr;
  // Maps a separation record to its COCOSFM_INK_ENTRY. The table's users own the entries, and each
  // entry owns its colour object.
  PHT* ink_cache = nullptr;
  // Each row holds kCOCOSFM_ChunkPixels zero bytes and stands in for a plane the caller does not
  // supply. Row 0 serves the conversion to CMYK, row 1 the one to RGB.
  std::uint8_t* zero_rows[2] = {};
  // The plane pointers of the multi-ink conversions (the list's planes, then one chunk's),
  // kept between calls so that a conversion allocates nothing once they are large enough.
  const std::uint8_t** planes = nullptr;
  int planes_size = 0;
  int last_chunks = 0;
};

State g;
// Counts the changes of the settings (the paint propagation compares it).
int gStateNumber = 0;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (!g.verbose) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// Names are kept whole in their fields: a name that does not fit is refused.
bool Fits(const char* name) { return name && std::strlen(name) < kCOCOSFM_NameSize; }
// Copies the terminator too and checks no length: the name must have passed Fits or come from a
// field or constant of suitable size.
void CopyName(char* field, const char* name) { std::memcpy(field, name, std::strlen(name) + 1); }

// Coverage a over coverage b: 1 - (1 - a)(1 - b) through the base library's product table.
inline std::uint8_t Combine(int a, int b) {
  // Coverages 128 and 128 leave 127 each uncovered; their product is 63, so the result is 192. A
  // coverage of 0 leaves the other one as it is.
  return static_cast<std::uint8_t>(255 - LWQ_Mul8(unsigned(255 - a), unsigned(255 - b)));
}
// Rounds halves away from zero and then clamps to a byte: 0.5 gives 127.5 and so 128, -0.1 gives
// -26 and so 0, and 1.2 gives 255.
inline int RoundByte(double v) {
  const double r = v * 255.0;
  const double rounded = r < 0 ? -std::floor(-r + 0.5) : std::floor(r + 0.5);
  return rounded < 0 ? 0 : rounded > 255 ? 255 : static_cast<int>(rounded);
}

void DropLink(TProcLink** link) {
  if (*link) TCMS_ProcLinkRelease(*link);
  *link = nullptr;
}
void DropStrategy(ColTransf** strategy) {
  if (*strategy) TCMS_ColtransfRelease(*strategy);
  *strategy = nullptr;
}
void DropLab() {
  for (TProcLink*& l : g.mink2lab) DropLink(&l);
}
void DropMulti() {
  DropStrategy(&g.mink2rgb);
  DropStrategy(&g.mink2cmyk);
}
// The strategies were initialised with the inks of this list, so they cannot outlive it.
void DropSeparations() {
  if (g.separations) PTRA_delete(&g.separations);
  DropMulti();
}

// Does not take the entry out of the table. The caller removes it first or deletes the whole table
// afterwards.
void FreeEntry(COCOSFM_INK_ENTRY* e) {
  if (!e) return;
  if (e->object) TCMS_ObjDelete(e->object);
  KRN_free(e, sizeof *e);
}

// Frees the values but not the keys, which are records owned elsewhere. The table itself is gone
// afterwards, so a caller that goes on working must make a new one.
void ClearInkCache() {
  if (!g.ink_cache) return;
  PHT_iterator it;
  PHT_iter_init(&it, g.ink_cache);
  void* key = nullptr;
  void* value = nullptr;
  while (PHT_iter_next(&it, &key, &value)) FreeEntry(static_cast<COCOSFM_INK_ENTRY*>(value));
  PHT_delete(&g.ink_cache);
}

// Overwrites the settings without dropping any transform or raising the state number. Both callers
// clear the transforms themselves.
void SetDefaults() {
  CopyName(g.print, kDefaultPrint);
  CopyName(g.fallback, kDefaultPrint);
  CopyName(g.screen, kDefaultScreen);
  g.screen_copy_valid = false;
  g.print_is_cmyk = true;
  g.intent = 3;
  g.bpc = 0;
  g.reverse = 0;
  g.force_simulation = 0;
  g.disallow_simulation = 0;
  // Only the first character counts: "1" and "10" both turn the trace on, "yes" does not.
  const char* debug = std::getenv("COCOSFM_DEBUG");
  g.verbose = debug && debug[0] == '1';
}

void DropAll() {
  DropLink(&g.cmyk2rgb);
  DropLink(&g.rgb2print);
  DropLink(&g.press2screen);
  DropLink(&g.rgb2cmyk);
  DropLab();
  DropSeparations();
}

// Runs once per process. COCOSFM_release leaves the flag set, so the listener and the message
// handlers are never registered a second time.
void EnsureInitialised() {
  if (g.initialised) return;
  g.initialised = true;
  SetDefaults();
  DropAll();
  ClearInkCache();
  g.ink_cache = PHT_new(8, 5);
  // Separation records are announced at once: a batch holds none.
  KREC_add_release_listener(&COCOSFM_on_record_released, &KREC_release_batch_ignored);
  // Message 200 rechecks the cache entries of a single ink or separation; the other three drop
  // only the Lab links.
  add_standing_message_handler(200, &COCOSFM_on_ink_changed);
  add_standing_message_handler(135, &COCOSFM_on_reset);
  add_standing_message_handler(219, &COCOSFM_on_reset);
  add_standing_message_handler(131, &COCOSFM_on_reset);
}

// A separation's own ink wins over the first ink SEP_first_ink finds. The result can be null and
// callers must test it.
INK* InkOfSeparation(SEP_RECORD* s) {
  if (!s) return nullptr;
  return s->own_ink ? s->own_ink : SEP_first_ink(s);
}

// Reduced to 0 or 1 so that ForgetSeparation can compare it directly with the value stored in the
// cache entry.
int OpacityKind(const INK* ink) { return INK_is_opaque(ink) ? 1 : 0; }

bool HasRecipe(const INK* ink) { return ink && (ink->colour_flags & INK_CMYK_VALID); }

const char* BookName(const INK* ink) { return ink && ink->book ? ink->book->name : ""; }

// ---------------------------------------------------------------- building the links

TProcLink* NewLink(const char* source, const char* destination, bool source_is_print, int in_from, int in_to,
                   int out_from, int out_to, int no_b2a, int intent = 3, int compensation = 0) {
  TProc* src = TCMS_ProcOpen(source);
  TProc* dst = nullptr;
  TProcLink* link = nullptr;
  // Exactly one end is the print process, and a link is made only when that end has CMYK inks.
  // With the print as source, the destination is not even opened until the source has passed the
  // test.
  TProc* print = source_is_print ? src : nullptr;
  if (src && !source_is_print) {
    dst = TCMS_ProcOpen(destination);
    print = dst;
  }
  if (print && COCOSFM_proc_is_cmyk(print)) {
    if (!dst) dst = TCMS_ProcOpen(destination);
    if (dst)
      link = TCMS_ProcLinkNew(kProduct, src, dst, nullptr, in_from, in_to, out_from, out_to, intent, 0, no_b2a, 0, 0, 0,
                              0, 0, 0, 1, nullptr, compensation);
    // A link that fails to compute is dropped here, so callers see either a usable link or null.
    if (link && TCMS_ProcLinkCompute(link) != 0) DropLink(&link);
  }
  // Both processes are given back on success and on failure alike; the caller owns nothing but the
  // returned link.
  if (src) TCMS_ProcRelease(src);
  if (dst) TCMS_ProcRelease(dst);
  return link;
}

}  // namespace

// Does nothing when the link already exists for these two names. Otherwise the old link goes
// first, so a failed build leaves null and not a link for other processes.
void COCOSFM_build_cmyk2rgb(const char* print, const char* screen) {
  if (g.cmyk2rgb && std::strcmp(g.cmyk2rgb_key[0], print) == 0 && std::strcmp(g.cmyk2rgb_key[1], screen) == 0) return;
  Trace("cocosfm: recalculate cmyk2rgb\n");
  DropLink(&g.cmyk2rgb);
  // The CMYK side runs from 0 to 255 and the RGB side from 255 to 0. COCOSFM_build_rgb2cmyk passes
  // the same ranges with the sides exchanged.
  g.cmyk2rgb = NewLink(print, screen, true, 0, 255, 255, 0, 0);
  if (g.cmyk2rgb) {
    CopyName(g.cmyk2rgb_key[0], print);
    CopyName(g.cmyk2rgb_key[1], screen);
  }
}

void COCOSFM_build_rgb2cmyk(const char* screen, const char* print) {
  if (g.rgb2cmyk && std::strcmp(g.rgb2cmyk_key[0], screen) == 0 && std::strcmp(g.rgb2cmyk_key[1], print) == 0) return;
  Trace("cocosfm: recalculate rgb2cmyk\n");
  DropLink(&g.rgb2cmyk);
  // The final 1 is no_b2a. COCOSFM_rgb_to_print passes 0 there and therefore keeps a separate
  // link, even for the same two processes.
  g.rgb2cmyk = NewLink(screen, print, false, 255, 0, 0, 255, 1);
  if (g.rgb2cmyk) {
    CopyName(g.rgb2cmyk_key[0], screen);
    CopyName(g.rgb2cmyk_key[1], print);
  }
}

// ---------------------------------------------------------------- gathering the inks

void COCOSFM_release_inks(COCOSFM_INKS* inks) {
  if (!inks) return;
  for (int i = 0; i < inks->count; ++i)
    if (inks->objects[i]) TCMS_ObjDelete(inks->objects[i]);
  KRN_free(inks->objects);
  KRN_free(inks->opacities);
  *inks = COCOSFM_INKS{};
}

int COCOSFM_gather_inks(COCOSFM_INKS* result, const char* display, const char* cmyk) {
  // A result of 0 can leave the structure partly filled, when some ink could not be made or
  // copied. The caller must pass it to COCOSFM_release_inks in that case too.
  if (!result) return 0;
  *result = COCOSFM_INKS{};
  COCOSFM_INKS& out = *result;
  const int n = PTRA_count(g.separations);
  if (n <= 0) return 0;
  out.objects = static_cast<TInk**>(KRN_calloc(sizeof(TInk*) * static_cast<size_t>(n)));
  out.opacities = static_cast<double*>(KRN_calloc(sizeof(double) * static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>(PTRA_get(g.separations, i));
    COCOSFM_INK_ENTRY* e = static_cast<COCOSFM_INK_ENTRY*>(PHT_lookup(g.ink_cache, s));
    if (!e) {
      INK* ink = InkOfSeparation(s);
      if (!ink) return 0;
      TInk* made = COCOSFM_make_ink(ink, display, cmyk, 0);
      if (!made) return 0;
      e = static_cast<COCOSFM_INK_ENTRY*>(KRN_calloc(sizeof(COCOSFM_INK_ENTRY)));
      e->object = made;
      e->opacity = OpacityKind(ink);
      std::snprintf(e->name, sizeof e->name, "%s", ink->name);
      std::snprintf(e->book, sizeof e->book, "%s", BookName(ink));
      PHT_insert(g.ink_cache, s, e);
    }
    // The caller gets copies, so releasing its list does not delete the objects held by the cache.
    out.objects[i] = TInk_Copy(e->object);
    if (!out.objects[i]) return 0;
    out.opacities[i] = e->opacity ? 1.0 : 0.0;
    // Raised only after the slot is filled, so that a release after an early return walks over
    // finished entries only.
    out.count = i + 1;
  }
  out.ok = 1;
  return 1;
}

namespace {

ColTransf* NewStrategy(const char* print, const char* destination, int intent, bool rgb, const char* display,
                       const char* cmyk) {
  if (!g.separations) return nullptr;
  COCOSFM_INKS inks;
  // Frees the gathered inks on each way out of the function, including the return for a failed
  // gathering.
  struct Release {
    COCOSFM_INKS* inks;
    ~Release() { COCOSFM_release_inks(inks); }
  } release{&inks};
  if (!COCOSFM_gather_inks(&inks, display, cmyk)) return nullptr;
  // The factory flag is a setting of the library, not of this strategy, so the former value is
  // kept and put back after the initialisation. For RGB the flag is merely set to the value it
  // already has.
  const int32_t flag = TCMS_SetFactoryFlag(rgb ? TCMS_GetFactoryFlag() : 1);
  ColTransf* t = TCMS_ColtransfNew(1, kProduct, print, destination, 0, 0, intent, 0, nullptr, nullptr);
  bool ok = t != nullptr;
  // Has to come before the initialisation below so that the strategy is set up with it. The CMYK
  // strategy does not use this setting, which is why changing it drops only mink2rgb.
  if (ok && rgb) TCMS_ColtransfSetBPC(t, g.bpc);
  if (ok)
    ok = TCMS_ColtransfInitConvert(t, inks.objects, inks.opacities, inks.count, 1, 0, 255, rgb ? 4 : 1, rgb ? 255 : 0,
                                   rgb ? 0 : 255, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0) == 0;
  TCMS_SetFactoryFlag(flag);
  if (!ok) DropStrategy(&t);
  return t;
}

}  // namespace

// An existing strategy is kept whatever names are passed in. The rendering intent is fixed at 3
// here, so a change of the intent setting does not concern this strategy.
void COCOSFM_build_mink2cmyk(const char* print, const char* cmyk, const char* screen) {
  if (g.mink2cmyk || !g.separations || !COCOSFM_is_cmyk_process(cmyk)) return;
  Trace("cocosfm: recalculate mink2cmyk\n");
  g.mink2cmyk = NewStrategy(print, cmyk, 3, false, screen, cmyk);
}

void COCOSFM_build_mink2rgb(const char* print, const char* screen) {
  if (g.mink2rgb || !g.separations) return;
  Trace("cocosfm: recalculate mink2rgb\n");
  g.mink2rgb = NewStrategy(print, screen, g.intent, true, screen, nullptr);
}

namespace {

// Tries the current processes first and the default ones second. When both attempts fail the
// strategy stays null, and the next conversion tries again.
void EnsureMulti(bool rgb) {
  // A reference to the slot in the state, so the tests further down see what the builder has
  // stored there.
  ColTransf*& t = rgb ? g.mink2rgb : g.mink2cmyk;
  if (t || !g.separations) return;
  // A multi-ink build can take a while: the host's busy indication runs around it.
  WT_busy_begin(kBusyMultiInk);
  if (rgb)
    COCOSFM_build_mink2rgb(g.print, g.screen);
  else
    COCOSFM_build_mink2cmyk(g.print, kDefaultPrint, g.screen);
  if (!t) {
    if (rgb)
      COCOSFM_build_mink2rgb(kDefaultPrint, kDefaultScreen);
    else
      COCOSFM_build_mink2cmyk(kDefaultPrint, kDefaultPrint, kDefaultScreen);
  }
  WT_busy_end();
}

// Allocated on first use and kept until COCOSFM_release. The conversions recognise the row by its
// address, so it must not be replaced while they run.
std::uint8_t* ZeroRow(int which) {
  if (!g.zero_rows[which]) g.zero_rows[which] = static_cast<std::uint8_t*>(KRN_calloc(kCOCOSFM_ChunkPixels));
  return g.zero_rows[which];
}

// Room for 2 * count plane pointers in the kept scratch array.
const std::uint8_t** PlanePointers(int count) {
  // Five separations need 10 pointers and get 64; forty get 80. Growing discards the old contents
  // and makes earlier pointers into the array invalid, so each conversion fetches and fills it
  // anew.
  if (g.planes_size < 2 * count) {
    KRN_free(g.planes);
    g.planes_size = 2 * count < 64 ? 64 : 2 * count;
    g.planes = static_cast<const std::uint8_t**>(KRN_calloc(sizeof(void*) * size_t(g.planes_size)));
  }
  return g.planes;
}

// Inks for which this holds bypass the CMYK strategy: COCOSFM_mink_to_cmyk lays their amounts
// directly onto the four plates.
bool IsProcessOrRecipe(INK* ink) { return ink && (INK_process_index(ink, 0) >= 1 || HasRecipe(ink)); }

}  // namespace

// ---------------------------------------------------------------- life cycle

int COCOSFM_start_cms() {
  // Cheap to call again once the library is running, which is why the conversions all begin with
  // it.
  EnsureInitialised();
  if (g.cms_started) {
    if (TCMS_IsInitialized()) return 1;
    g.cms_started = false;  // the database was ended elsewhere: start again
  }
  if (TCMS_Init() != 0) {
    // Reported once; the host's fatal-stop handler hears of it with code 4. When the handler
    // returns, the kernel goes on without colour management (the conversions do nothing).
    if (!g.cms_failed) {
      g.cms_failed = true;
      msg_printf("Failed to initialise QXCMS (TCMS)\n");
      QX_CallFatalErrorHook1(4);
    }
    return 0;
  }
  // A successful start arms the report again: should a later start fail, it is announced once
  // more.
  g.cms_failed = false;
  TCMS_ProcFacUpdateInks();
  g.cms_started = true;
  return 1;
}

// In print mode only the defaults and listeners are set up. The library then starts with the first
// call that needs it.
void COCOSFM_init(int print_mode) {
  EnsureInitialised();
  if (print_mode) return;
  if (!COCOSFM_start_cms()) return;
  if (g.print_is_cmyk)
    COCOSFM_build_cmyk2rgb(g.print, g.screen);
  else
    COCOSFM_build_cmyk2rgb(kDefaultPrint, kDefaultScreen);
}

// The settings survive. Links, strategies and ink objects belong to the colour library, so they
// are given back before TCMS_Exit.
void COCOSFM_release() {
  DropAll();
  ClearInkCache();
  // The initialised flag stays set, so EnsureInitialised would not make a new table; it has to be
  // made here for later use.
  if (g.initialised) g.ink_cache = PHT_new(8, 5);
  for (std::uint8_t*& z : g.zero_rows) {
    KRN_free(z);
    z = nullptr;
  }
  KRN_free(g.planes);
  g.planes = nullptr;
  g.planes_size = 0;
  if (g.cms_started) {
    if (TCMS_IsInitialized()) TCMS_Exit();
    g.cms_started = false;
  }
}

void COCOSFM_reset_for_tests() {
  COCOSFM_release();
  SetDefaults();
  g.cms_failed = false;
}

// ---------------------------------------------------------------- settings

int COCOSFM_set_print_process(const char* name) {
  EnsureInitialised();
  // The result is 1 when the wanted process is in effect afterwards, and 0 when the name was
  // refused or another process had to take its place.
  const char* wanted = name ? name : g.fallback;
  if (!Fits(wanted)) return 0;
  if (std::strcmp(wanted, g.print) == 0) return 1;
  Trace("cocosfm: current print process: %s -> %s\n", g.print, wanted);
  ++gStateNumber;
  CopyName(g.print, wanted);
  // The press2screen and rgb2print links need no drop here, because their users compare the names
  // they were built for on each call.
  DropMulti();
  DropLab();
  // With this environment variable set the inks are not examined and the flag keeps its previous
  // value.
  if (!std::getenv("QUOR_NO_CHECK_CMYK_PRINT_PROCESS")) g.print_is_cmyk = COCOSFM_is_cmyk_process(g.print) != 0;
  if (g.print_is_cmyk) {
    DropLink(&g.cmyk2rgb);
    DropLink(&g.rgb2cmyk);
    return 1;
  }
  // A refused process is replaced by the fallback if that is a different name and CMYK, otherwise
  // by the default. Asking for an RGB process with the fallback still at its default value
  // therefore selects crom_offs and returns 0.
  if (std::strcmp(g.fallback, g.print) != 0 && COCOSFM_is_cmyk_process(g.fallback)) {
    CopyName(g.print, g.fallback);
  } else {
    CopyName(g.print, kDefaultPrint);
    if (!COCOSFM_is_cmyk_process(kDefaultPrint)) return 0;
  }
  g.print_is_cmyk = true;
  DropLink(&g.cmyk2rgb);
  DropLink(&g.rgb2cmyk);
  return 0;
}

// Returns 0 whether the name was refused, already set or accepted. COCOSFM_get_screen_process
// tells which one is in effect.
int COCOSFM_set_screen_process(const char* name) {
  EnsureInitialised();
  if (!Fits(name) || std::strcmp(name, g.screen) == 0) return 0;
  Trace("cocosfm: current screen process: %s -> %s\n", g.screen, name);
  ++gStateNumber;
  CopyName(g.screen, name);
  DropLink(&g.cmyk2rgb);
  DropLink(&g.rgb2cmyk);
  DropMulti();
  g.screen_copy_valid = false;
  return 0;
}

void COCOSFM_set_rendering_intent(int intent) {
  EnsureInitialised();
  if (intent == g.intent) return;
  Trace("cocosfm: rendering intent: %d -> %d\n", g.intent, intent);
  ++gStateNumber;
  g.intent = intent;
  // PressToScreen compares the intent itself and rebuilds its link on the next use; the other
  // callers of NewLink do not pass the setting on.
  DropStrategy(&g.mink2rgb);
}
int COCOSFM_get_rendering_intent() {
  EnsureInitialised();
  return g.intent;
}

void COCOSFM_set_black_point_compensation(int on) {
  EnsureInitialised();
  // Reduced to 0 or 1 first, so that going from 1 to another nonzero value does not count as a
  // change.
  on = on ? 1 : 0;
  if (on == g.bpc) return;
  Trace("cocosfm: black point compensation: %d -> %d\n", g.bpc, on);
  ++gStateNumber;
  g.bpc = on;
  DropStrategy(&g.mink2rgb);
}
int COCOSFM_get_black_point_compensation() {
  EnsureInitialised();
  return g.bpc;
}

int COCOSFM_set_force_cmyk_simulation(int on) {
  EnsureInitialised();
  const int was = g.force_simulation;
  Trace("cocosfm: force cmyk simulation: %d -> %d, disallowed? %s\n", was, on, g.disallow_simulation ? "yes" : "no");
  ++gStateNumber;
  // While simulation is disallowed the setting is frozen, for turning it off as well as on. The
  // former value is returned in either case, so a caller can restore it later.
  if (g.disallow_simulation || on == was) return was;
  DropStrategy(&g.mink2cmyk);
  g.force_simulation = on;
  return was;
}

int COCOSFM_set_disallow_cmyk_simulation(int on) {
  EnsureInitialised();
  const int was = g.disallow_simulation;
  Trace("cocosfm: disallow cmyk simulations: %d -> %d", was, on);
  ++gStateNumber;
  g.disallow_simulation = on;
  return was;
}

int COCOSFM_set_reverse_ink_order(int on) {
  EnsureInitialised();
  const int was = g.reverse;
  Trace("cocosfm: reverse inkorder: %d -> %d\n", was, on);
  ++gStateNumber;
  // Takes effect with the next COCOSFM_set_separations; the list already stored keeps its order.
  g.reverse = on;
  return was;
}

const char* COCOSFM_get_print_process() {
  COCOSFM_start_cms();
  // Points at the live setting, so the text behind the pointer changes when another print process
  // is set.
  return g.print;
}

const char* COCOSFM_get_screen_process() {
  EnsureInitialised();
  // The copy is refreshed here and not in the setter: text returned earlier stays as it was until
  // this function is called again after a change.
  if (!g.screen_copy_valid) {
    CopyName(g.screen_copy, g.screen[0] ? g.screen : kDefaultScreen);
    g.screen_copy_valid = true;
  }
  return g.screen_copy;
}

int COCOSFM_print_process_is_cmyk() {
  EnsureInitialised();
  return g.print_is_cmyk ? 1 : 0;
}

// ---------------------------------------------------------------- processes and inks

namespace {
// Accepts exactly four inks of the "process" book in the order C, M, Y, K, judged by the first
// letter in either case. Black may begin with K or B. The same four inks in another order fail,
// because the plates are addressed by position.
bool CmykInks(int32_t count, const char* const* books, const char* const* inks) {
  if (count != 4 || !books || !inks) return false;
  static const char kLetters[4][3] = {"C", "M", "Y", "KB"};
  for (int i = 0; i < 4; ++i) {
    if (!books[i] || !inks[i] || strcasecmp(books[i], "process") != 0) return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(inks[i][0])));
    // The test for a zero character is needed because strchr also finds the terminator, so an
    // empty ink name would otherwise pass.
    if (!c || !std::strchr(kLetters[i], c)) return false;
  }
  return true;
}
}  // namespace

// Also answers 0 when the library cannot be started or does not know the name, so 0 does not prove
// that the process has other inks.
int COCOSFM_is_cmyk_process(const char* name) {
  if (!name || !*name || !COCOSFM_start_cms()) return 0;
  int32_t count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (TCMS_ProcFacGetProcInfo(name, nullptr, nullptr, &count, &books, &inks) != 0) return 0;
  return CmykInks(count, books, inks) ? 1 : 0;
}

int COCOSFM_proc_is_cmyk(TProc* process) {
  int32_t count = 0;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  if (!process || TCMS_ProcGetInfo(process, nullptr, nullptr, &count, nullptr, &books, &inks, nullptr) != 0) return 0;
  return CmykInks(count, books, inks) ? 1 : 0;
}

int COCOSFM_cmyk_pixel_to_rgb(const std::uint8_t* cmyk, double* rgb) {
  // C goes into the low byte, which on a little-endian machine is the first byte
  // COCOSFM_cmyk_to_rgb reads. Red comes back in bits 16 to 23: a result of 0x00FF0000 gives 1, 0,
  // 0.
  const std::uint32_t px = std::uint32_t(cmyk[0]) | std::uint32_t(cmyk[1]) << 8 | std::uint32_t(cmyk[2]) << 16 |
                           std::uint32_t(cmyk[3]) << 24;
  std::uint32_t out = 0;
  if (!COCOSFM_cmyk_to_rgb(&px, &out, 1, 1)) return 0;
  rgb[0] = ((out >> 16) & 255) / 255.0;
  rgb[1] = ((out >> 8) & 255) / 255.0;
  rgb[2] = (out & 255) / 255.0;
  return 1;
}

namespace {
// The screen colour (0..1) of a process channel (1 to 4) at full strength through the print
// process's link to the screen, when the display process is the screen process.
bool ProcessInkOnScreen(int process, const char* display, double* rgb) {
  // The link ends at the screen process, so its result is no colour of any other display.
  if (strcasecmp(display, COCOSFM_get_screen_process()) != 0) return false;
  std::uint8_t px[4] = {};
  px[process - 1] = 255;
  return COCOSFM_cmyk_pixel_to_rgb(px, rgb) != 0;
}
}  // namespace

// Tries its sources in a fixed order and returns the first object that can be made: the process
// shortcut, the colour database, the CMYK recipe, the process ink seen on the screen, and last the
// ink's own RGB. The caller owns the object; null means that no source worked.
TInk* COCOSFM_make_ink(const INK* ink, const char* display, const char* cmyk, int shortcut) {
  if (!ink || !COCOSFM_start_cms()) return nullptr;
  const int opaque = INK_is_opaque(ink);
  const int process = INK_process_index(ink, 0);
  if (shortcut && cmyk && COCOSFM_is_cmyk_process(cmyk) && process >= 1 && process <= 4 && !opaque) {
    double values[4] = {1, 1, 1, 1};
    // Process data runs the other way from coverage: 1 is no ink and 0 is full ink. Magenta,
    // process 2, becomes 1, 0, 1, 1; for the same reason a recipe value of 0.2 is passed as 0.8
    // below.
    values[process - 1] = 0;
    if (TInk* t = TInk_NewFromProcData(cmyk, values, 0, nullptr, nullptr)) return t;
  }
  if (ink->book) {
    if (TInk* t = TInk_New(ink->book->name, ink->name)) return t;
    // The kernel names the process inks by their letter, the colour database's process book
    // by their full names.
    static const char* const kProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    if (process >= 1 && process <= 4)
      if (TInk* t = TInk_New(ink->book->name, kProcessNames[process - 1])) return t;
  }
  // A caller that passes no CMYK process skips the recipe, and the ink falls through to its
  // display colours.
  if (HasRecipe(ink) && cmyk) {
    double values[4];
    for (int i = 0; i < 4; ++i) values[i] = 1.0 - ink->cmyk[i];
    if (TInk* t = TInk_NewFromProcData(cmyk, values, opaque ? 1 : 0, ink->name, nullptr)) return t;
  }
  // A process ink the colour database's book does not hold is the print process's ink of its
  // channel on the screen, whatever display colour it carries: the host's given colour of a
  // live document and the kernel's own of a job read from a file would otherwise draw one
  // composite two ways.
  double screen[3];
  if (display && process >= 1 && process <= 4 && ProcessInkOnScreen(process, display, screen))
    if (TInk* t = TInk_NewFromProcData(display, screen, opaque ? 1 : 0, ink->name, nullptr)) return t;
  if (display && (ink->colour_flags & INK_RGB_VALID)) {
    const double values[3] = {ink->rgb[0], ink->rgb[1], ink->rgb[2]};
    if (TInk* t = TInk_NewFromProcData(display, values, opaque ? 1 : 0, ink->name, nullptr)) return t;
  }
  Trace("debug break in %s line %d\n", __FILE__, __LINE__);
  return nullptr;
}

TInk* COCOSFM_ink_object(const INK* ink, const char* process) { return COCOSFM_make_ink(ink, process, nullptr, 0); }

// ---------------------------------------------------------------- conversions

void COCOSFM_set_separations(PTRA* separations) {
  EnsureInitialised();
  COCOSFM_start_cms();
  // An unchanged list keeps the costly strategies. With reverse order the stored list runs
  // opposite to the caller's, so it is not compared and is rebuilt on each call.
  if (!g.reverse && g.separations && separations && PTRA_equal(g.separations, separations)) return;
  DropSeparations();
  g.separations = PTRA_new(8);
  const int n = PTRA_count(separations);
  for (int i = 0; i < n; ++i) PTRA_push(g.separations, PTRA_get(separations, g.reverse ? n - 1 - i : i));
}

PTRA* COCOSFM_separations() { return g.separations; }

// Works in two stages. The strategy turns the amounts of the other inks into CMYK, then process
// and recipe inks are laid over that result. The input planes follow the order of the caller's
// list, the strategy that of the stored list, and PTRA_index_of connects the two.
void COCOSFM_mink_to_cmyk(const std::uint8_t* const* in, std::uint8_t* const* out, int n, PTRA* caller) {
  EnsureInitialised();
  g.last_chunks = 0;
  if (n <= 0 || !out || !COCOSFM_start_cms()) return;
  EnsureMulti(false);
  // Returns without touching the output planes, so the caller must not rely on them being cleared.
  if (!g.mink2cmyk || !g.separations) return;
  const int count = PTRA_count(g.separations);
  const std::uint8_t** planes = PlanePointers(count);
  // The first half of the array keeps the start of each plane; the second half holds the pointers
  // for the chunk in hand.
  const std::uint8_t** p = planes + count;
  bool anyCaller = false, zeroUsed = false, recipes = false;
  std::uint8_t* zero = ZeroRow(0);
  for (int i = 0; i < count; ++i) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>(PTRA_get(g.separations, i));
    INK* ink = InkOfSeparation(s);
    // The return value is not used. What matters is whether the ink has a valid recipe when it is
    // tested again below.
    if (g.force_simulation && ink && !IsProcessOrRecipe(ink)) INK_get_cmyk(ink);
    const int at = caller ? PTRA_index_of(caller, s) : -1;
    if (IsProcessOrRecipe(ink)) {
      recipes = true;
      // These inks are added in the second stage. If the strategy saw their amounts as well, they
      // would be counted twice.
      planes[i] = zero;
      zeroUsed = true;
    } else if (at >= 0 && in && in[at]) {
      planes[i] = in[at];
      anyCaller = true;
    } else {
      planes[i] = zero;
      zeroUsed = true;
    }
  }
  // With nothing for the strategy to convert the plates are cleared instead, because the second
  // stage combines with whatever they hold.
  if (!anyCaller) {
    for (int c = 0; c < 4; ++c) std::memset(out[c], 0, size_t(n));
  } else {
    // The zero row is only one chunk long, so a pass that reads it must not be longer. With chunks
    // of 16 384 pixels, 40 000 pixels take passes of 16 384, 16 384 and 7 232; without the zero
    // row one pass does.
    const int step = zeroUsed ? kCOCOSFM_ChunkPixels : n;
    for (int done = 0; done < n; done += step) {
      const int m = n - done < step ? n - done : step;
      // The zero row is read from its start in each pass, while real planes move on by the pixels
      // already done.
      for (int i = 0; i < count; ++i) p[i] = planes[i] == zero ? zero : planes[i] + done;
      std::uint8_t* o[4] = {out[0] + done, out[1] + done, out[2] + done, out[3] + done};
      TCMS_ColtransfConvert(g.mink2cmyk, p, o, m);
      ++g.last_chunks;
    }
  }
  if (!recipes) return;
  const int given = PTRA_count(caller);
  for (int j = 0; j < given; ++j) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>(PTRA_get(caller, j));
    INK* ink = InkOfSeparation(s);
    if (!IsProcessOrRecipe(ink) || !in || !in[j]) continue;
    const std::uint8_t* src = in[j];
    const int process = INK_process_index(ink, 0);
    if (process >= 1 && process <= 4) {
      std::uint8_t* o = out[process - 1];
      for (int k = 0; k < n; ++k) o[k] = Combine(o[k], src[k]);
      continue;
    }
    for (int c = 0; c < 4; ++c) {
      // The recipe scales the separation's amount. For a recipe value of 0.5, v is 128; a source
      // of 128 then adds a coverage of 64, which is also the result on an empty plate.
      const int v = RoundByte(ink->cmyk[c]);
      if (v <= 0) continue;
      std::uint8_t* o = out[c];
      if (v >= 255)
        for (int k = 0; k < n; ++k) o[k] = Combine(o[k], src[k]);
      else
        for (int k = 0; k < n; ++k) o[k] = Combine(o[k], LWQ_Mul8(src[k], unsigned(v)));
    }
  }
}

namespace {

// The link from the press's CMYK to the screen at the current rendering intent, built on first
// use and again when the print or screen process or the intent changed; null when it cannot be
// built (a print process that is not CMYK falls back to the default press).
TProcLink* PressToScreen() {
  const char* print = g.print_is_cmyk ? g.print : kDefaultPrint;
  if (g.press2screen && std::strcmp(g.press2screen_key[0], print) == 0 &&
      std::strcmp(g.press2screen_key[1], g.screen) == 0 && g.press2screen_intent == g.intent)
    return g.press2screen;
  Trace("cocosfm: recalculate press2screen\n");
  // Dropped before the build, so a failure yields null and never a link for old settings. The next
  // call then tries again.
  DropLink(&g.press2screen);
  g.press2screen = NewLink(print, g.screen, true, 0, 255, 255, 0, 0, g.intent);
  if (g.press2screen) {
    CopyName(g.press2screen_key[0], print);
    CopyName(g.press2screen_key[1], g.screen);
    g.press2screen_intent = g.intent;
  }
  return g.press2screen;
}

// The multi-ink rows as the press prints them, on the screen: the separations' amounts
// converted into the press's CMYK (the process plates as they are, the other inks through the
// CMYK simulation of mink_to_cmyk), then the CMYK through the press process to the screen, as a
// proof of the print shows it. False, with nothing written, when either step has no transform.
bool MinkThroughPress(const std::uint8_t* in, std::uint32_t* out, int n, int stride, PTRA* caller) {
  const int given = PTRA_count(caller);
  if (!in || given <= 0) return false;
  // Both transforms are secured before the first pixel is written, so that the caller can still
  // take the other route when this returns false.
  TProcLink* link = PressToScreen();
  if (!link) return false;
  EnsureMulti(false);
  if (!g.mink2cmyk) return false;
  // A separate array, because COCOSFM_mink_to_cmyk refills the shared scratch array in each call
  // of the loop.
  std::vector<const std::uint8_t*> planes(static_cast<size_t>(given));
  // In chunks of 16 384 pixels when a separation of the list reads the zero row, as the
  // strategy's own conversion runs; else in one pass.
  bool zeroUsed = false;
  // Looks only for stored separations the caller does not supply. Process and recipe inks read the
  // zero row too, but COCOSFM_mink_to_cmyk splits its own passes for that.
  for (int i = 0; i < PTRA_count(g.separations) && !zeroUsed; ++i)
    zeroUsed = PTRA_index_of(caller, PTRA_get(g.separations, i)) < 0;
  const int step = zeroUsed ? kCOCOSFM_ChunkPixels : n;
  const int chunk = n < step ? n : step;
  std::vector<std::uint8_t> cmyk(static_cast<size_t>(4) * static_cast<size_t>(chunk));
  std::vector<std::uint32_t> pixels(static_cast<size_t>(chunk));
  int chunks = 0;
  for (int done = 0; done < n; done += chunk) {
    const int m = n - done < chunk ? n - done : chunk;
    // The stride is the distance in bytes from one separation's plane to the next.
    for (int j = 0; j < given; ++j) planes[static_cast<size_t>(j)] = in + std::ptrdiff_t(stride) * j + done;
    // The four plates lie m bytes apart, so in a short last chunk they move closer together and
    // still fit the buffer.
    std::uint8_t* o[4] = {cmyk.data(), cmyk.data() + m, cmyk.data() + 2 * m, cmyk.data() + 3 * m};
    // Resets and counts g.last_chunks on its own account, which is why the chunks are counted
    // separately here and stored after the loop.
    COCOSFM_mink_to_cmyk(planes.data(), o, m, caller);
    ++chunks;
    for (int k = 0; k < m; ++k)
      pixels[static_cast<size_t>(k)] = std::uint32_t(o[0][k]) | std::uint32_t(o[1][k]) << 8 |
                                       std::uint32_t(o[2][k]) << 16 | std::uint32_t(o[3][k]) << 24;
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(pixels.data());
    std::uint8_t* px = reinterpret_cast<std::uint8_t*>(out + done);
    const std::uint8_t* src[4] = {b, b + 1, b + 2, b + 3};
    // Red goes to byte 2, green to byte 1 and blue to byte 0, which reads as 0xRRGGBB in the low
    // bits of a little-endian word. The fourth pointer addresses the remaining byte.
    std::uint8_t* dst[4] = {px + 2, px + 1, px, px + 3};
    TCMS_ProcLinkConvert(link, src, 4, dst, 4, m);
  }
  g.last_chunks = chunks;
  return true;
}

}  // namespace

// The return value is 0 on each path, so it does not show whether pixels were written.
int COCOSFM_mink_to_rgb(const std::uint8_t* in, std::uint32_t* out, int n, int stride, PTRA* caller) {
  EnsureInitialised();
  g.last_chunks = 0;
  if (n <= 0 || !out || !COCOSFM_start_cms()) return 0;
  // The separations as the press prints them, when the press and its CMYK simulation are there;
  // else the colour strategy's own multi-ink conversion to the screen.
  if (g.separations && MinkThroughPress(in, out, n, stride, caller)) return 0;
  EnsureMulti(true);
  if (!g.mink2rgb || !g.separations) return 0;
  const int count = PTRA_count(g.separations);
  const std::uint8_t** planes = PlanePointers(count);
  const std::uint8_t** p = planes + count;
  std::uint8_t* zero = ZeroRow(1);
  bool zeroUsed = false;
  for (int i = 0; i < count; ++i) {
    const int at = caller ? PTRA_index_of(caller, PTRA_get(g.separations, i)) : -1;
    // Unlike in the conversion to CMYK, process and recipe inks go through this strategy together
    // with the others.
    if (at >= 0 && in) {
      planes[i] = in + static_cast<std::ptrdiff_t>(stride) * at;
    } else {
      planes[i] = zero;
      zeroUsed = true;
    }
  }
  const int step = zeroUsed ? kCOCOSFM_ChunkPixels : n;
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(out);
  for (int done = 0; done < n; done += step) {
    const int m = n - done < step ? n - done : step;
    for (int i = 0; i < count; ++i) p[i] = planes[i] == zero ? zero : planes[i] + done;
    std::uint8_t* px = bytes + std::ptrdiff_t(done) * 4;
    std::uint8_t* o[4] = {px + 2, px + 1, px, px + 3};
    TCMS_ColtransfConvert(g.mink2rgb, p, o, m);
    ++g.last_chunks;
  }
  return 0;
}

// Returns 1 when the pixels were converted; on 0 the output is untouched.
int COCOSFM_cmyk_to_rgb(const std::uint32_t* in, std::uint32_t* out, int n, int stride) {
  if (n <= 0 || !in || !out || !COCOSFM_start_cms()) return 0;
  // An existing link is used without comparing names, so the setters of the print and screen
  // process have to drop it.
  if (!g.cmyk2rgb) {
    if (g.print_is_cmyk) COCOSFM_build_cmyk2rgb(g.print, g.screen);
    if (!g.cmyk2rgb) COCOSFM_build_cmyk2rgb(kDefaultPrint, kDefaultScreen);
    if (!g.cmyk2rgb) return 0;
  }
  const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(in);
  std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out);
  const std::uint8_t* src[4] = {b, b + 1, b + 2, b + 3};
  std::uint8_t* dst[4] = {o + 2, o + 1, o, o + 3};
  // The stride counts input pixels and anything below 1 is taken as 1, while the output is always
  // packed. With a stride of 3 the pixels at bytes 0, 12 and 24 are written to bytes 0, 4 and 8.
  TCMS_ProcLinkConvert(g.cmyk2rgb, src, 4 * (stride > 0 ? stride : 1), dst, 4, n);
  return 1;
}

int COCOSFM_rgb_to_cmyk(const std::uint32_t* in, std::uint32_t* out, int n, int stride) {
  if (n <= 0 || !in || !out || !COCOSFM_start_cms()) return 0;
  if (!g.rgb2cmyk) {
    if (g.print_is_cmyk) COCOSFM_build_rgb2cmyk(g.screen, g.print);
    if (!g.rgb2cmyk) COCOSFM_build_rgb2cmyk(kDefaultScreen, kDefaultPrint);
    if (!g.rgb2cmyk) return 0;
  }
  const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(in);
  std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out);
  // Mirrors COCOSFM_cmyk_to_rgb: red is read from byte 2 and blue from byte 0, while C, M, Y and K
  // are written to bytes 0 to 3.
  const std::uint8_t* src[4] = {b + 2, b + 1, b, b + 3};
  std::uint8_t* dst[4] = {o, o + 1, o + 2, o + 3};
  TCMS_ProcLinkConvert(g.rgb2cmyk, src, 4 * (stride > 0 ? stride : 1), dst, 4, n);
  return 1;
}

int COCOSFM_rgb_to_print(const std::uint32_t* in, std::uint32_t* out, int n, int stride) {
  if (n <= 0 || !in || !out || !COCOSFM_start_cms()) return 0;
  // Both names fall back together, so the default press is never paired with another screen.
  const char* screen = g.print_is_cmyk ? g.screen : kDefaultScreen;
  const char* print = g.print_is_cmyk ? g.print : kDefaultPrint;
  if (!g.rgb2print || std::strcmp(g.rgb2print_key[0], screen) != 0 || std::strcmp(g.rgb2print_key[1], print) != 0) {
    Trace("cocosfm: recalculate rgb2print\n");
    DropLink(&g.rgb2print);
    // With black point compensation, as a DeviceRGB colour of the page is separated at the
    // relative colorimetric intent, so that the group's result and its paints outside any blend
    // meet the same inks.
    g.rgb2print = NewLink(screen, print, false, 255, 0, 0, 255, 0, 3, 1);
    // The names are kept also when no link could be made, so that none is tried again for them.
    CopyName(g.rgb2print_key[0], screen);
    CopyName(g.rgb2print_key[1], print);
  }
  if (!g.rgb2print) return 0;
  const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(in);
  std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out);
  const std::uint8_t* src[4] = {b + 2, b + 1, b, b + 3};
  std::uint8_t* dst[4] = {o, o + 1, o + 2, o + 3};
  TCMS_ProcLinkConvert(g.rgb2print, src, 4 * (stride > 0 ? stride : 1), dst, 4, n);
  return 1;
}

void COCOSFM_rgb_colour_to_cmyk(const double* rgb, double* cmyk) {
  // For 1, 0.5, 0 the word is 0x00FF8000.
  const std::uint32_t px =
      std::uint32_t(RoundByte(rgb[0])) << 16 | std::uint32_t(RoundByte(rgb[1])) << 8 | std::uint32_t(RoundByte(rgb[2]));
  std::uint32_t result = 0;
  // The return value is not looked at: without a link the result stays zero and all four CMYK
  // values come out as 0.
  COCOSFM_rgb_to_cmyk(&px, &result, 1, 1);
  const std::uint8_t* r = reinterpret_cast<const std::uint8_t*>(&result);
  for (int i = 0; i < 4; ++i) cmyk[i] = r[i] / 255.0;
}

// ---------------------------------------------------------------- multi-ink to Lab

int COCOSFM_lab_version(int request) {
  // Only a request for version 2 is examined; other values pass through unchanged. Version 2 needs
  // an ink table of exactly the process inks 1 to 4 in that order, and anything else is answered
  // with version 1.
  if (request != 2) return request;
  if (INKDB_table() && INKDB_count() == 4)
    for (int i = 0; i < 4; ++i) {
      if (INK_process_index(INKDB_get(i), 0) != i + 1) return 1;
      if (i == 3) return 2;
    }
  return 1;
}

// The colour-management cache of the multi-ink to Lab links is keyed by version only: the print
// process and the display process are those the link of that version was made with (a setting
// change drops them all). The CMYK fallback process names the recipe process of no version.
TProcLink* COCOSFM_build_mink2lab(const char* print, const char* display, const char*, int request) {
  // Version 2 reads the print process itself. Versions 0 and 1 assemble a process from the
  // kernel's ink table, where only version 1 uses the print process for recipes and the process
  // shortcut. The returned link belongs to the cache, so callers must not release it.
  const int version = COCOSFM_lab_version(request);
  if (version < 0 || version > 2) return nullptr;
  if (g.mink2lab[version]) return g.mink2lab[version];
  Trace("cocosfm: recalculate mink2lab, version %d\n", version);
  TProc* source = nullptr;
  if (version == 2) {
    source = TCMS_ProcOpen(print);
  } else {
    const int n = INKDB_table() ? INKDB_count() : 0;
    if (n <= 0) return nullptr;
    TInk** inks = static_cast<TInk**>(KRN_calloc(sizeof(TInk*) * size_t(n)));
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      inks[i] = version == 1 ? COCOSFM_make_ink(INKDB_get(i), display, print, 1)
                             : COCOSFM_make_ink(INKDB_get(i), display, nullptr, 0);
      // One ink that cannot be made ends the attempt. The array starts out zeroed, so the clean-up
      // below can tell the slots never reached.
      ok = inks[i] != nullptr;
    }
    if (ok) {
      TCMSLibraryHandle h;
      TCMS_GetLibrary(h);
      char name[256] = {};
      source = TCMSLibrary::TCMS_ProcNew(h, inks, n, 1, nullptr, name, 255, nullptr, nullptr, 0);
    }
    for (int i = 0; i < n; ++i)
      if (inks[i]) TCMS_ObjDelete(inks[i]);
    KRN_free(inks);
  }
  TProc* lab = source ? TCMS_ProcGetLab(5000) : nullptr;
  if (lab)
    g.mink2lab[version] = TCMS_ProcLinkNewSimple("sep2sep", source, lab, nullptr, 255, 0, 255, 0, 5, 0, 1, 0, 0, 0, 0);
  if (g.mink2lab[version] && TCMS_ProcLinkCompute(g.mink2lab[version]) != 0) DropLink(&g.mink2lab[version]);
  if (source) TCMS_ProcRelease(source);
  if (lab) TCMS_ProcRelease(lab);
  return g.mink2lab[version];
}

// The colour stays 0, 0, 0 when there is no solid, no link or no ink.
void COCOSFM_solid_to_lab(PAINT* solid, double* lab) {
  lab[0] = lab[1] = lab[2] = 0;
  if (!solid || !COCOSFM_start_cms()) return;
  WT_busy_begin(kBusyMultiInk);
  // Whether version 2 or 1 comes back, the link has one channel per ink of the table: version 2 is
  // chosen only for a table of four. The n source planes below rely on this.
  TProcLink* link = COCOSFM_build_mink2lab(g.print, kDefaultScreen, kDefaultPrint, 2);
  WT_busy_end();
  const int n = INKDB_table() ? INKDB_count() : 0;
  if (!link || n <= 0) return;
  std::uint8_t* bytes = static_cast<std::uint8_t*>(KRN_calloc(size_t(n)));
  const std::uint8_t** src = static_cast<const std::uint8_t**>(KRN_calloc(sizeof(void*) * size_t(n)));
  for (int i = 0; i < n; ++i) {
    const double t = SOLID_tint_of(solid, INKDB_get(i));
    // The link expects 0 for full ink and 255 for none: a tint of 1 gives 0, and a tint of 0.25
    // gives 255 - 64 = 191.
    bytes[i] = static_cast<std::uint8_t>(255 - static_cast<int>(std::trunc(t * 255 + 0.5)));
    src[i] = bytes + i;
  }
  std::uint8_t result[4] = {};
  std::uint8_t* dst[4] = {result, result + 1, result + 2, result + 3};
  TCMS_ProcLinkConvert(link, src, 1, dst, 1, 1);
  // Stretches the bytes back to Lab: the first runs from 0 to 110, the other two from -127 to 128,
  // with byte 127 as the neutral 0.
  lab[0] = result[0] / 255.0 * 110;
  lab[1] = result[1] / 255.0 * 255 - 127;
  lab[2] = result[2] / 255.0 * 255 - 127;
  KRN_free(src);
  KRN_free(bytes);
}

int COCOSFM_ink_lab(const INK* ink, double* lab) {
  TInk* object = COCOSFM_make_ink(ink, COCOSFM_get_screen_process(), nullptr, 0);
  if (!object) return 0;
  double values[16] = {};
  char process[64] = {};
  // An ink already defined in Lab is returned as it stands, without passing through any process.
  if (TInk_GetColor(object, values, process) == 0 && strcasecmp(process, "lab") == 0) {
    for (int i = 0; i < 3; ++i) lab[i] = values[i];
    TCMS_ObjDelete(object);
    return 1;
  }
  // When the print process has an ink of the same book and name, that ink replaces the object, so
  // the Lab value is the one the press gives it.
  if (TProc* print = TCMS_ProcOpen(g.print)) {
    int32_t count = 0;
    const char* const* books = nullptr;
    const char* const* names = nullptr;
    if (TCMS_ProcGetInfo(print, nullptr, nullptr, &count, nullptr, &books, &names, nullptr) == 0 && count > 0 &&
        count <= 16 && books && names)
      for (int i = 0; i < count; ++i)
        if (books[i] && names[i] && strcasecmp(books[i], BookName(ink)) == 0 && strcasecmp(names[i], ink->name) == 0) {
          double v[16];
          // Full strength for the matching ink and none for the others: the third of four gives 1,
          // 1, 0, 1. The count test above keeps the index within the 16 values.
          for (int k = 0; k < count; ++k) v[k] = k == i ? 0 : 1;
          if (TInk* p = TInk_NewFromProcData(g.print, v, 0, nullptr, nullptr)) {
            // The first object is deleted only once its replacement exists, so there is still one
            // to measure if the replacement fails.
            TCMS_ObjDelete(object);
            object = p;
          }
          break;
        }
    TCMS_ProcRelease(print);
  }
  int ok = TInk_GetValueBasic(object, "lab", nullptr, lab, 5, 0, 0, 0, nullptr) == 0;
  if (!ok) ok = TInk_GetValueBasic(object, "lab", nullptr, lab, 0, 0, 0, 0, nullptr) == 0;
  TCMS_ObjDelete(object);
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------- messages

namespace {
// With only_when_changed, the entry survives as long as opacity, name and book equal the copies
// taken when it was made.
void ForgetSeparation(SEP_RECORD* s, bool only_when_changed) {
  COCOSFM_INK_ENTRY* e = g.ink_cache ? static_cast<COCOSFM_INK_ENTRY*>(PHT_lookup(g.ink_cache, s)) : nullptr;
  if (!e) return;
  if (only_when_changed) {
    INK* ink = InkOfSeparation(s);
    if (ink && e->opacity == OpacityKind(ink) && std::strcmp(e->name, ink->name) == 0 &&
        std::strcmp(e->book, BookName(ink)) == 0)
      return;
  }
  // Taken out of the table before it is freed, so that no lookup can return a freed entry.
  PHT_remove(g.ink_cache, s);
  FreeEntry(e);
  if (g.separations && PTRA_index_of(g.separations, s) >= 0) DropSeparations();
}
bool IsSeparation(void* record) {
  return record && KRN_classes.seprecord && KREC_class(record) == KRN_classes.seprecord;
}
}  // namespace

void COCOSFM_on_ink_changed(void* record) {
  if (!record) return;
  if (INK_is_ink(record)) {
    INK* ink = static_cast<INK*>(record);
    // An ink can have a separation record in either mode, and each has its own cache entry.
    for (int mode : {0, 1})
      if (SEP_RECORD* s = SEP_find_in_mode(ink, mode)) ForgetSeparation(s, true);
  } else if (IsSeparation(record)) {
    ForgetSeparation(static_cast<SEP_RECORD*>(record), true);
  }
}

void COCOSFM_on_record_released(void* record) {
  if (IsSeparation(record)) {
    SEP_RECORD* s = static_cast<SEP_RECORD*>(record);
    ForgetSeparation(s, false);
    // A record can be in the list without having a cache entry, in which case ForgetSeparation
    // returns early. The list must still go, or it would keep a pointer to a released record.
    if (g.separations && PTRA_index_of(g.separations, s) >= 0) DropSeparations();
  }
}

void COCOSFM_on_reset(void*) { DropLab(); }

// The Lab links take the bits 16, 32 and 64 for versions 0, 1 and 2, so a result of 65 means
// cmyk2rgb and the version 2 link. The rgb2print link has no bit.
unsigned COCOSFM_cached_transforms() {
  unsigned bits = 0;
  if (g.cmyk2rgb) bits |= 1;
  if (g.rgb2cmyk) bits |= 2;
  if (g.mink2cmyk) bits |= 4;
  // The multi-ink conversion to RGB: its own strategy, or the CMYK one with the press's link.
  if (g.mink2rgb || (g.mink2cmyk && g.press2screen)) bits |= 8;
  for (int v = 0; v < 3; ++v)
    if (g.mink2lab[v]) bits |= 16u << v;
  return bits;
}

int COCOSFM_state_number() { return gStateNumber; }
int COCOSFM_ink_cache_count() { return g.ink_cache ? PHT_count(g.ink_cache) : 0; }
int COCOSFM_last_chunk_count() { return g.last_chunks; }

// ---------------------------------------------------------------- non-separable blend

namespace {
// Ties go to the lower index, and three equal values give index 0 for both: 10, 200, 10 has its
// largest at 1 and its smallest at 0.
void Rank(const double* c, int& largest, int& smallest) {
  largest = 0;
  smallest = 0;
  for (int k = 1; k < 3; ++k) {
    if (c[k] > c[largest]) largest = k;
    if (c[k] < c[smallest]) smallest = k;
  }
}
}  // namespace

// Finds each result pixel as the solution of three linear equations, for luminosity, hue and
// saturation, each taken from source or backdrop as the flags say. Where a channel leaves the byte
// range, a condition is given up to pin that channel to the limit. The result replaces the
// backdrop.
void COCOSFM_blend_nonseparable(std::uint8_t* const* backdrop, const std::uint8_t* const* source, int n,
                                int luminosity_from_source, int hue_from_source, int saturation_from_source) {
  if (!backdrop || !source) return;
  for (int i = 0; i < n; ++i) {
    // Copied before anything is written, because the backdrop planes are also the output.
    const double b[3] = {double(backdrop[0][i]), double(backdrop[1][i]), double(backdrop[2][i])};
    const double s[3] = {double(source[0][i]), double(source[1][i]), double(source[2][i])};
    if (luminosity_from_source) backdrop[3][i] = source[3][i];
    const double* lum = luminosity_from_source ? s : b;
    const double* hue = hue_from_source ? s : b;
    const double* sat = saturation_from_source ? s : b;
    int hmax, hmin, smax, smin;
    Rank(hue, hmax, hmin);
    Rank(sat, smax, smin);
    // Each row holds three coefficients and the right-hand side. For a luminosity colour of 100,
    // 150, 50 the first row demands 30 + 88.5 + 5.5 = 124.
    double rows[3][4] = {{0.3, 0.59, 0.11, 0.3 * lum[0] + 0.59 * lum[1] + 0.11 * lum[2]}, {}, {}};
    // A grey has no hue to keep, so the rows demand three equal channels. The result is the grey
    // of the wanted luminosity, and the saturation plays no part.
    if (hue[hmax] == hue[hmin]) {
      const double r1[4] = {1, -1, 0, 0}, r2[4] = {0, 1, -1, 0};
      std::memcpy(rows[1], r1, sizeof r1);
      std::memcpy(rows[2], r2, sizeof r2);
    } else {
      // Holds for the hue colour itself, for any grey and for their mixtures. Hue 200, 100, 50
      // gives the coefficients 50, -150, 100, and 50 * 200 - 150 * 100 + 100 * 50 is 0.
      const double r1[4] = {hue[1] - hue[2], hue[2] - hue[0], hue[0] - hue[1], 0};
      std::memcpy(rows[1], r1, sizeof r1);
      rows[2][hmax] = 1;
      rows[2][hmin] = -1;
      rows[2][3] = sat[smax] - sat[smin];
    }
    double x[3] = {lum[0], lum[1], lum[2]};
    for (int solve = 0; solve < 3; ++solve) {
      double a[9], r[3];
      for (int k = 0; k < 3; ++k) {
        // The solver leaves its solution in r, so the system is copied afresh from the rows for
        // each attempt.
        for (int j = 0; j < 3; ++j) a[k * 3 + j] = rows[k][j];
        r[k] = rows[k][3];
      }
      if (!solve_linear_system(a, r, 3)) break;  // keep the last solution
      std::memcpy(x, r, sizeof x);
      int worst = -1;
      double excess = 0;
      for (int k = 0; k < 3; ++k) {
        // Overshoots of less than half a step are ignored, since the final rounding brings them to
        // 0 or 255 anyway.
        const double e = x[k] < 0 ? -x[k] : (x[k] >= 255.5 ? x[k] - 255 : 0);
        if (e >= 0.5 && e > excess) {
          excess = e;
          worst = k;
        }
      }
      // The luminosity row is never replaced, so after two replacements no condition is left to
      // give up.
      if (worst < 0 || solve == 2) break;
      double* row = rows[2 - solve];  // the saturation condition first, then the hue condition
      row[0] = row[1] = row[2] = 0;
      // Hue and saturation of pure red on a luminosity of 200 first give 378.5, 123.5, 123.5. Red
      // is pinned to 255 in place of the saturation condition, and the second solution is 255,
      // 176.4, 176.4, which keeps luminosity and hue.
      row[worst] = 1;
      row[3] = x[worst] > 0 ? 255 : 0;
    }
    for (int k = 0; k < 3; ++k) {
      const double v = std::floor(x[k] + 0.5);
      backdrop[k][i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}
