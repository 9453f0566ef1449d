// The colour-conversion options of the builder and the object-based converter of the finished
// document: which inks are kept, the source and destination ink sets of the colour processor,
// the black normalisation, the conversion of solid and vignette paints (process arithmetic
// first, the processor otherwise) and of the internal images of CT definitions plane by plane.
#include "odlquorpdf_colormgt.h"

#include <reuse/qx_messages.h>
#include <reuse/reuse_msg.h>
#include <reuse/reuse_text.h>
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "geometry/kglue.h"
#include "model/ctdef.h"
#include "model/tags.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "model/vigpai.h"
#include "odl/colorprocessor.h"
#include "odl/odl_keys.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "tools/ctlist.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "tidb_base.h"
#include "tidb_inkset.h"
#include "vuro/array_baseclass.h"

namespace {

// An unset, empty or non-numeric variable gives 0. strtol stops at the first character that is not
// a digit, so "2x" gives 2.
int32_t EnvInt(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
}

// A failure or dump line to the kernel's message callback, formatted into at most 1024 bytes.
void Kernel(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Kernel(const char* format, ...) {
  char text[1024];
  va_list a;
  va_start(a, format);
  std::vsnprintf(text, sizeof text, format, a);
  va_end(a);
  // The finished text goes through "%s", so a percent sign that came in with an ink name is
  // printed and not read as another conversion.
  msg_printf("%s", text);
}

bool Listed(const std::vector<std::string>& list, const char* name) {
  for (const std::string& s : list)
    if (strcasecmp(s.c_str(), name) == 0) return true;
  return false;
}

bool IsProcess(const INK* ink) { return INK_process_index(ink, 0) != 0; }
int ProcessIndex(const INK* ink) { return INK_process_index(ink, 0); }  // 1..4, 0 other
// An ink of one of the colour-standards firm's books (any of its families, not only the main one).
bool IsBookInk(const INK* ink) {
  // A null ink counts as having no book, so the function can be called without a test first.
  const char* book = ink ? INKDB_book_name(ink->book) : nullptr;
  return book && TIDB_IsStandardBook(book);
}

// The CMYK equivalents (0..1) of a spot ink, false when it has none.
bool Equivalents(INK* ink, double e[4]) {
  const float* c = INK_get_cmyk(ink);
  // Both the pointer and the valid flag are needed. On false, e is left unwritten, so a caller
  // that reads it anyway must have filled it beforehand.
  if (!c || !(ink->colour_flags & INK_CMYK_VALID)) return false;
  for (int i = 0; i < 4; ++i) e[i] = c[i];
  return true;
}

// The match is by pointer, not by name. The index is shared by sourceInks, sourceBooks and
// sourceNames and is also the colorant's position in the registered source set. The result is -1
// for inks that MakeInkSets left out, which are the kept ones.
int SourceIndex(const ColorSpaceConverter* c, const INK* ink) {
  for (size_t i = 0; i < c->sourceInks.size(); ++i)
    if (c->sourceInks[i] == ink) return static_cast<int>(i);
  return -1;
}
int DestinationIndex(const ColorSpaceConverter* c, const INK* ink) {
  for (size_t i = 0; i < c->destinationInks.size(); ++i)
    if (c->destinationInks[i] == ink) return static_cast<int>(i);
  return -1;
}

// The document's process ink of the letter: active, else made (or an inactive one activated).
INK* ProcessInk(const char* letter, bool add) {
  // With add false the caller may get an inactive ink or null, and nothing is created. With add
  // true an ink that is not active goes through creation and registration below.
  if (INK* ink = INKDB_process_ink(letter); ink && (ink->state & INK_ACTIVE)) return ink;
  if (!add) return INKDB_process_ink(letter);
  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  // A letter other than C, M or Y is taken as black.
  const int k = letter[0] == 'C' ? 0 : letter[0] == 'M' ? 1 : letter[0] == 'Y' ? 2 : 3;
  INK* made = INK_create_process(kNames[k]);
  // The registered ink is returned rather than the one just made, because INKDB_register receives
  // the address of the pointer and its result is the one to use.
  return made ? INKDB_register(&made) : nullptr;
}

// The destination values of the process arithmetic (percent); false when it does not answer.
bool ProcessArithmetic(const ColorSpaceConverter* c, const std::vector<double>& source, double* out) {
  // Source values are percent, while p, tint and the equivalents are fractions from 0 to 1; the
  // results go back to percent. out is written only on the paths that return true, so the caller
  // can try another method with it untouched.
  double p[4] = {0, 0, 0, 0};
  INK* spot = nullptr;
  double tint = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    // Inks at zero do not count, so a solid with two spots of which one is at 0 % can still be
    // calculated here.
    if (source[i] == 0) continue;
    INK* ink = c->sourceInks[i];
    if (const int k = ProcessIndex(ink)) {
      p[k - 1] = source[i] / 100;
      continue;
    }
    // A second spot with a value ends the attempt, since the formulas below combine one spot with
    // the process inks.
    if (spot) return false;
    spot = ink;
    tint = source[i] / 100;
  }
  double e[4];
  if (c->toCmyk) {
    if (!spot || spot->book || !Equivalents(spot, e)) return false;
    // The spot's equivalent, scaled by its tint, is laid over the process value so that the sum
    // cannot pass 100 %. With e = 0.5, tint = 0.5 and p = 0.2 the result is 1 - 0.75 * 0.8 = 0.4,
    // which is 40 %.
    for (int i = 0; i < 4; ++i) out[i] = (1 - (1 - e[i] * tint) * (1 - p[i])) * 100;
    return true;
  }
  // From here on the destination is grey. Cyan, magenta or yellow in the source needs a real
  // colour conversion, so this method declines.
  if (p[0] != 0 || p[1] != 0 || p[2] != 0) return false;
  if (!spot) {
    out[0] = p[3] * 100;
    return true;
  }
  // For grey, only a spot whose equivalents lie purely in black has a direct answer.
  if (spot->book || !Equivalents(spot, e) || e[0] != 0 || e[1] != 0 || e[2] != 0) return false;
  // The same overlay as for CMYK, on black alone: with e[3] = 1, tint = 0.5 and p[3] = 0.5 the
  // result is 1 - 0.5 * 0.5 = 0.75, written as 75.
  out[0] = (1 - (1 - e[3] * tint) * (1 - p[3])) * 100;
  return true;
}

// The destination values of the book method (percent): one non-zero source value of a
// colour-standards book ink, converted by the colour management as the named colour of its book
// with the method name (values 0..1 that are the complements of the CMYK tints); false when
// the method does not answer.
bool BookMethod(const ColorSpaceConverter* c, const std::vector<double>& source, double* out) {
  if (c->velmoraMethodName.empty() || !c->toCmyk) return false;
  // The size of the vector serves as "none found yet", since no valid index can equal it.
  size_t only = source.size();
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == 0) continue;
    // A second non-zero value, even that of a process ink, makes the method decline, because it
    // converts one named colour and no mixture.
    if (only != source.size()) return false;
    only = i;
  }
  if (only == source.size() || only >= c->sourceBooks.size() || !IsBookInk(c->sourceInks[only])) return false;
  TInk* ink = TInk_New(c->sourceBooks[only].c_str(), c->sourceNames[only].c_str());
  if (!ink) return false;
  double q[16] = {};
  int32_t count = 0;
  const bool ok =
      TInk_GetValueBasic(ink, c->velmoraMethodName.c_str(), nullptr, q, c->renderingIntent, 0, 0, 0, &count) == 0 &&
      count >= 4;
  // The ink is deleted before the result is tested, so the failing path frees it too.
  TCMS_ObjDelete(ink);
  if (!ok) return false;
  // q holds complements, so 1 - q is the tint of the full colour, scaled by the percentage of the
  // source. With q = 0.2 and a source of 50 the result is 0.8 * 50 = 40 %.
  for (int k = 0; k < 4; ++k) out[k] = (1 - q[k]) * source[only];
  return true;
}

void PrintValues(const double* v, size_t n) {
  std::string line;
  for (size_t i = 0; i < n; ++i) {
    char one[32];
    std::snprintf(one, sizeof one, "%8.3f ", v[i]);
    line += one;
  }
  Kernel("%s\n", line.c_str());
}

// Step 3 of the conversion: a table ink paint of one spot ink at 100 % whose equivalents are
// pure black becomes 100 % of the process black.
void NormaliseBlack(ColorSpaceConverter* c) {
  // No black is created for this step; when the document has no black process ink, there is
  // nothing to replace with and the paints stay as they are.
  INK* black = ProcessInk("K", false);
  if (!black) return;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  void* item = nullptr;
  while (KLIST_iter_next(&it, &item)) {
    auto* h = static_cast<PAINT_HANDLE*>(item);
    PAINT* solid = PAI_handle_solid(h);
    if (!solid || SOLID_ink_count(solid) != 1) continue;
    SOLID_ENTRY* e = SOLID_entry(solid, 0);
    double q[4];
    // The comparisons are exact on purpose of the rule: a tint of 0.99 or a trace of cyan leaves
    // the paint to the normal conversion. A kept spot is skipped as well, even if it looks black.
    if (!e || !e->ink || e->tint != 1 || IsProcess(e->ink) || ColorSpaceConverter_IsKept(c, e->ink) ||
        !Equivalents(e->ink, q) || q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 1)
      continue;
    SOLID_remove_ink(solid, e->ink);
    SOLID_add_ink(solid, black, 1.0);
    PAI_handle_changed(h);
  }
}

// For CMYK every ink that is neither kept nor a process ink needs converting. For grey, cyan,
// magenta and yellow need it too, and only black is left.
bool NeedsConversion(const ColorSpaceConverter* c, const INK* ink) {
  if (ColorSpaceConverter_IsKept(c, ink)) return false;
  return c->toCmyk ? !IsProcess(ink) : ProcessIndex(ink) != 4;
}

// Rebuilds the three parallel source arrays and the destination inks from the ink table. An entry
// must be added to all three arrays together, or the indices returned by SourceIndex would name
// the wrong ink to the processor.
void MakeInkSets(ColorSpaceConverter* c) {
  c->sourceInks.clear();
  c->sourceBooks.clear();
  c->sourceNames.clear();
  static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < INKDB_count(); ++i) {
    INK* ink = INKDB_get(i);
    // Kept inks never enter the source set. ConvertSolid and ConvertCtDefinition recognise them by
    // their absence and carry them over unchanged.
    if (!ink || ColorSpaceConverter_IsKept(c, ink)) continue;
    c->sourceInks.push_back(ink);
    if (const int k = ProcessIndex(ink)) {
      c->sourceBooks.emplace_back("process");
      c->sourceNames.emplace_back(kProcess[k - 1]);
    } else {
      const char* book = INKDB_book_name(ink->book);
      // A null book name is replaced because a std::string cannot be constructed from a null
      // pointer.
      c->sourceBooks.emplace_back(book ? book : "");
      c->sourceNames.emplace_back(ink->name);
    }
  }
  c->destinationInks.clear();
  if (c->toCmyk) {
    // The order C, M, Y, K is the order of the output values: out[i] of a conversion is assigned
    // to destinationInks[i].
    for (const char* l : {"C", "M", "Y", "K"})
      if (INK* ink = ProcessInk(l, true)) c->destinationInks.push_back(ink);
  } else if (INK* k = ProcessInk("K", true)) {
    c->destinationInks.push_back(k);
  }
  // The destination is one of the processor's predefined sets and is not registered here, which is
  // why Release gives back the source set alone.
  c->destinationSet = c->toCmyk ? kCP_InkSetCMYK : kCP_InkSetGray;
  // Without a processor the arrays are still filled, so the book method and the process arithmetic
  // can go on working.
  if (!c->processor || c->sourceInks.empty()) return;
  // These arrays borrow the characters of the strings in sourceBooks and sourceNames, so those
  // strings must not change until the registration has returned.
  std::vector<const char*> books, names;
  for (size_t i = 0; i < c->sourceInks.size(); ++i) {
    books.push_back(c->sourceBooks[i].c_str());
    names.push_back(c->sourceNames[i].c_str());
  }
  // The registration takes no count; a null entry closes both arrays.
  books.push_back(nullptr);
  names.push_back(nullptr);
  c->sourceSet = CP_RegisterInkSet(c->processor, books.data(), names.data());
  if (c->sourceSet == 0) Kernel("%s", "Error during MakeInkSet");
  static const char* const kProcessBooks[] = {"process", "process", "process", "process", nullptr};
  for (size_t i = 0; c->sourceSet && i < c->sourceInks.size(); ++i) {
    double e[4];
    // Process inks need no simulation, and a spot without valid equivalents has no values to give.
    if (IsProcess(c->sourceInks[i]) || !Equivalents(c->sourceInks[i], e)) continue;
    // The equivalents are fractions and the simulation is given in percent: 0.35 becomes 35.
    const double v[4] = {e[0] * 100, e[1] * 100, e[2] * 100, e[3] * 100};
    (void)kProcessBooks;
    static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    CP_SetColorantSimulation(c->processor, c->sourceSet, static_cast<int32_t>(i), "process", kNames, v);
  }
}

void SetProcessorOptions(ColorSpaceConverter* c) {
  if (!c->processor) return;
  // The profile is taken by reference because the record stores a pointer to its characters. Taken
  // by value, the pointer would refer to a copy that dies when the lambda returns.
  auto proc = [&](const char* option, int32_t set, const std::string& profile) {
    auto* record = static_cast<ColorProcessorProcName*>(std::malloc(sizeof(ColorProcessorProcName)));
    if (!record) return;
    *record = {set, profile.empty() ? nullptr : profile.c_str()};
    CP_SetOption(c->processor, option, record, kVURO_PtrCopy);
  };
  // Needs the set number from MakeInkSets, so this function must run after it; without a
  // registered set there is no source to describe.
  if (c->sourceSet) proc("SOURCEPROC", c->sourceSet, c->sourceProfile);
  proc("DESTINATIONPROC", c->destinationSet, c->destinationProfile);
  int32_t intent = c->renderingIntent;
  CP_SetOption(c->processor, "RENDERINGINTENT", &intent, kVURO_Integer);
  // A conversion without a valid intent cannot go on: the job ends through the kernel's error.
  if (!c->intentValid) LWQ_Raise("odlquorpdf_colormgt", __LINE__, 4297);
  int32_t on = 1;
  CP_SetOption(c->processor, "USESTRATEGIES", &on, kVURO_Boolean);
}

void DumpInks(const ColorSpaceConverter* c) {
  Kernel("%s", "=== SOURCE INKS ===\n");
  for (size_t i = 0; i < c->sourceInks.size(); ++i) {
    // The zeros are what is printed for an ink without equivalents, since Equivalents then leaves
    // the array alone.
    double e[4] = {0, 0, 0, 0};
    Equivalents(c->sourceInks[i], e);
    Kernel("%02d : %s  CMYK=(%8.3f, %8.3f, %8.3f, %8.3f)\n", static_cast<int>(i), c->sourceInks[i]->name, e[0], e[1],
           e[2], e[3]);
  }
  Kernel("%s", "=== DESTINATION INKS ===\n");
  for (size_t i = 0; i < c->destinationInks.size(); ++i)
    Kernel("%02d : %s\n", static_cast<int>(i), c->destinationInks[i]->name);
}

// Step 9: the plane paints of CT objects resolved to single inks written into their
// definitions; a definition with a plane that does not resolve is marked and left alone.
constexpr uint32_t kCtUnresolved = 0x20000;

// Called for the objects of the document through OBJ_for_all; it returns 0 on every path, also
// when it skips an object or marks its definition.
int ResolvePlaneMaps(OBJ* object, void*) {
  if (!OBJ_is_ctobj(object) || !CTOBJ_has_channel_paints(object)) return 0;
  CTOBJ* ct = CTOBJ_of(object);
  OBJ* def = ct->definition;
  INK** inks = nullptr;
  const int n = def ? CTDEF_get_document_inks(def, &inks) : 0;
  if (!def || !inks) return 0;
  std::vector<INK*> resolved;
  for (int i = 0; i < n; ++i) {
    PAINT_HANDLE* paint = CTOBJ_get_channel_paint(object, i);
    // A plane without a paint of its own keeps the definition's ink. A paint that does not come
    // down to a single ink gives null, which marks the definition below.
    INK* ink = paint ? PAI_handle_single_ink(paint) : inks[i];
    if (!ink) {
      CTDEF_of(def)->flags |= kCtUnresolved;
      return 0;
    }
    resolved.push_back(ink);
  }
  // The inks are written only after all planes have resolved, so a failure halfway leaves the
  // definition's list as it was.
  for (int i = 0; i < n; ++i) inks[i] = resolved[static_cast<size_t>(i)];
  CTOBJ_clear_channel_paints(object);
  return 0;
}

// Step 10: an internal image of the destination inks (then the carried inks) in place of the
// definition's pixels.
void ConvertCtDefinition(ColorSpaceConverter* c, OBJ* def) {
  INK** inks = nullptr;
  const int n = CTDEF_get_document_inks(def, &inks);
  if (n <= 0 || !inks) return;
  const int outs = static_cast<int>(c->destinationInks.size());
  // Per plane: 0 or more is the index of a source ink, a negative value means the plane does not
  // go through the processor. The start value -9999 stays on planes without an ink.
  std::vector<int> map(static_cast<size_t>(n), -9999), carried;
  bool convert = false;
  for (int i = 0; i < n; ++i) {
    if (!inks[i]) continue;
    const int s = SourceIndex(c, inks[i]);
    if (s >= 0) {
      map[static_cast<size_t>(i)] = s;
      // One plane whose ink is not a destination ink is enough to convert the image; an image made
      // up of destination and kept inks alone is left untouched.
      if (DestinationIndex(c, inks[i]) < 0) convert = true;
    } else {
      // The negative number encodes the output plane: with four destination inks the first carried
      // plane gets -(4 + 0) - 1 = -5. The row loop tests the sign only and finds the carried
      // planes through the carried list.
      map[static_cast<size_t>(i)] = -(outs + static_cast<int>(carried.size())) - 1;
      carried.push_back(i);
    }
  }
  if (!convert || !c->processor || !c->sourceSet) return;
  if (c->debugLevel > 1) CTDEF_print(def, 0);
  // An image the builder extracted into a file of its own is converted in memory and written
  // back to that file.
  std::string extracted;
  if (!CTDEF_is_internal(def) && TAG_find(def, "ODLQUORPDF", "EXTRACTEDIMAGE")) {
    const char* file = CTDEF_get_filename(def);
    // The name is copied before the definition is made internal, because that step changes the
    // definition it was read from.
    if (file) extracted = file;
  }
  if (!CTDEF_is_internal(def) && !CTDEF_make_internal(def)) return;
  ICT_Image* src = CTDEF_get_image(def);
  // The row buffers hold one byte per pixel, so other depths cannot be handled here.
  if (!src || ICT_get_bits(src) != 8) return;
  const int rows = ICT_get_height(src), cols = ICT_get_width(src);
  const bool alpha = (ICT_get_mode(src) & ICT_MODE_ALPHA) != 0;
  PTRA* outInks = PTRA_new(8);
  // The ink list fixes the plane order of the new image: destination inks first, then the carried
  // ones. The plane numbers used when writing the rows depend on it.
  for (INK* ink : c->destinationInks) PTRA_push(outInks, ink);
  for (int i : carried) PTRA_push(outInks, inks[i]);
  ICT_Image* dst = ICT_new(ICT_get_vsize(src), ICT_get_hsize(src), ICT_get_units_per_inch(src), rows, cols,
                           alpha ? 17 : 1, 8, outInks, ICT_is_contone(src), ICT_is_copydot(src));
  PTRA_delete(&outInks);
  if (!dst) return;
  const size_t w = static_cast<size_t>(cols), ns = c->sourceInks.size();
  // Each buffer holds one row, plane after plane. With 100 columns the plane of source ink 2
  // starts at byte 200, and from and to point at those starts.
  std::vector<uint8_t> in(ns * w), plane(w), out(static_cast<size_t>(outs) * w);
  std::vector<const uint8_t*> from(ns);
  std::vector<uint8_t*> to(static_cast<size_t>(outs));
  for (size_t s = 0; s < ns; ++s) from[s] = in.data() + s * w;
  for (int o = 0; o < outs; ++o) to[static_cast<size_t>(o)] = out.data() + static_cast<size_t>(o) * w;
  bool ok = true;
  for (int r = 0; r < rows && ok; ++r) {
    // The processor expects a plane for every ink of the source set. Inks this image does not use
    // stay at zero.
    std::fill(in.begin(), in.end(), 0);
    for (int i = 0; i < n; ++i) {
      const int m = map[static_cast<size_t>(i)];
      if (m < 0) continue;
      // Plane numbers of the image start at 1 while the ink index starts at 0, hence i + 1.
      if (!ICT_get_byte_line(src, r, i + 1, 0, plane.data())) ok = false;
      std::memcpy(in.data() + static_cast<size_t>(m) * w, plane.data(), w);
    }
    // A whole row is converted in one call; a step of 1 goes with planes stored separately. Zero
    // is success, and any other result ends the row loop through ok.
    if (ok &&
        CP_ConvertPlanes(c->processor, c->sourceSet, from.data(), 1, c->destinationSet, to.data(), 1, cols) != 0) {
      Kernel("%s", "colorprocessor_convert failed");
      ok = false;
    }
    for (int o = 0; ok && o < outs; ++o) ok = ICT_put_byte_line(dst, to[static_cast<size_t>(o)], r, o + 1, 0);
    // Carried planes are copied byte for byte behind the destination planes: with four of those,
    // the first carried plane is number 5.
    for (size_t k = 0; ok && k < carried.size(); ++k) {
      ok = ICT_get_byte_line(src, r, carried[k] + 1, 0, plane.data()) &&
           ICT_put_byte_line(dst, plane.data(), r, outs + static_cast<int>(k) + 1, 0);
    }
    // Alpha is the last plane in both images, but its number can differ because the count of ink
    // planes changes.
    if (ok && alpha)
      ok = ICT_get_byte_line(src, r, ICT_get_planes(src), 0, plane.data()) &&
           ICT_put_byte_line(dst, plane.data(), r, ICT_get_planes(dst), 0);
  }
  // The definition has not been given the new image yet, so dropping it leaves the old pixels and
  // inks in place.
  if (!ok) {
    ICT_delete(&dst);
    return;
  }
  CTDEF_set_image(def, dst);
  // A failed write is reported, and the converted image remains in the definition in memory.
  if (!extracted.empty() && !CTDEF_save_internal(def, extracted.c_str())) Kernel("Can't write %s\n", extracted.c_str());
  if (c->debugLevel > 1) CTDEF_print(def, 0);
}

void ConvertCtDefinitions(ColorSpaceConverter* c, OBJ* document) {
  OBJ* list = CTLIST_of(document);
  if (!list) return;
  OBJ_ITER it;
  OBJ* def = nullptr;
  // Marks from an earlier run are cleared first, since ResolvePlaneMaps only sets the flag.
  OBJ_child_iter_first(&it, list);
  while (OBJ_child_iter_next(&it, &def))
    if (OBJ_is_ctdef(def)) CTDEF_of(def)->flags &= ~kCtUnresolved;
  // This pass covers the whole document before any definition is converted: the inks and marks
  // that objects put on a definition must be final before its planes are mapped.
  OBJ_for_all(ResolvePlaneMaps, document, nullptr);
  OBJ_child_iter_first(&it, list);
  while (OBJ_child_iter_next(&it, &def))
    // Only whole colour images are converted: a single-plane source or one separation of a
    // colour image takes its colour from the paint, which the paint conversion converts.
    if (OBJ_is_ctdef(def) && !(CTDEF_of(def)->flags & kCtUnresolved) && !CTDEF_has_data(def))
      ConvertCtDefinition(c, def);
}

// The paint and, for a vignette, its stops; each SOLID once.
void ConvertHandle(ColorSpaceConverter* c, PAINT_HANDLE* h, std::set<PAINT*>& done) {
  if (!h || !h->paint) return;
  if (PAINT* v = PAI_handle_vignette(h)) {
    // The stops are converted without a break at the first change, and the handle is told once
    // after the last stop.
    bool changed = false;
    for (int i = 0; i < VIGPAI_stop_count(v); ++i)
      if (PAINT* s = VIGPAI_stop_solid(v, i); s && done.insert(s).second)
        changed |= ColorSpaceConverter_ConvertSolid(c, s) != 0;
    if (changed) PAI_handle_changed(h);
    return;
  }
  PAINT* s = PAI_handle_solid(h);
  if (s && done.insert(s).second && ColorSpaceConverter_ConvertSolid(c, s)) PAI_handle_changed(h);
}

void ConvertPaints(ColorSpaceConverter* c) {
  // One set serves all three passes, so a solid reached from the ink paints, the palette and an
  // attribute is converted the first time and skipped after that.
  std::set<PAINT*> done;
  void* item = nullptr;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  while (KLIST_iter_next(&it, &item)) ConvertHandle(c, static_cast<PAINT_HANDLE*>(item), done);
  PTB_iter_palette_paints(&it);
  while (KLIST_iter_next(&it, &item)) ConvertHandle(c, static_cast<PAINT_HANDLE*>(item), done);
  // The attributes hold handles of their own.
  PTRA_ITER used;
  PTB_collect_used(&used);
  while (PTRA_iter_next(&used, &item)) ConvertHandle(c, static_cast<PAINT_HANDLE*>(item), done);
}

}  // namespace

void ColorSpaceConverter_Init(ColorSpaceConverter* c) {
  // The builder is the one field that survives the reset. A processor still held would be lost by
  // it, so Release has to come before a second Init.
  ODL_TQUORPDF* builder = c->builder;
  *c = ColorSpaceConverter{};
  c->builder = builder;
  c->debugLevel = EnvInt("COLORSPACECONVERTER_DEBUG");
  c->keepOriginal = EnvInt("COLORSPACECONVERTER_KEEPORIGINAL");
}

namespace {
int32_t AddKeep(ColorSpaceConverter* c, std::vector<std::string>& list, const char* name, const char* what) {
  // With the limit of 64 the 65th name is refused, and the names already stored stay.
  if (static_cast<int32_t>(list.size()) >= kColorSpaceConverter_KeepMax) {
    if (c->builder) ODLQUORPDF_Warning(c->builder, "Too many inks in %s: %s ignored", what, name);
    return 2;
  }
  list.emplace_back(name);
  return 0;
}
}  // namespace

int32_t ColorSpaceConverter_AddVelmoraKeep(ColorSpaceConverter* c, const char* colourName) {
  if (!colourName || !*colourName) return 1;
  char book[256] = "", ink[256] = "";
  // A name the lookup does not know comes back without a book.
  if (TIDB_FindInkByName(colourName, nullptr, book, ink) != 0 || !book[0] || !ink[0]) return 1;
  // The ink name found by the lookup is stored, not the colour name passed in, because IsKept
  // compares the list with the name of the ink.
  return AddKeep(c, c->velmoraKeepList, ink, "VELMORAKEEPLIST");
}

int32_t ColorSpaceConverter_AddDesignerKeep(ColorSpaceConverter* c, const char* inkName) {
  if (!inkName) return 1;
  return AddKeep(c, c->designerKeepList, inkName, "DESIGNERKEEPLIST");
}

// The order of the tests matters. A null ink counts as kept so that callers pass over it, and a
// kept mark on the ink holds for either destination. For grey nothing else keeps an ink, so the
// two keep options take effect for CMYK only.
bool ColorSpaceConverter_IsKept(const ColorSpaceConverter* c, const INK* ink) {
  if (!ink) return true;
  if (ink->state & INK_KEPT) return true;
  if (!c->toCmyk) return false;
  if (IsBookInk(ink)) {
    if (c->velmoraKeepWhich == 1) return true;
    return c->velmoraKeepWhich == 2 && Listed(c->velmoraKeepList, ink->name);
  }
  // Tested before the designer options, whose setting 1 would otherwise keep the process inks as
  // well.
  if (IsProcess(ink)) return false;
  if (c->designerKeepWhich == 1) return true;
  return c->designerKeepWhich == 2 && Listed(c->designerKeepList, ink->name);
}

int32_t ColorSpaceConverter_ConvertSolid(ColorSpaceConverter* c, PAINT* solid) {
  if (!solid) return 0;
  // One percentage per source ink, in the order of the registered set; inks the solid does not use
  // stay at zero.
  std::vector<double> source(c->sourceInks.size(), 0.0);
  std::vector<std::pair<INK*, double>> carried;
  bool needed = false;
  for (int i = 0; i < SOLID_ink_count(solid); ++i) {
    SOLID_ENTRY* e = SOLID_entry(solid, i);
    if (!e || !e->ink) continue;
    const int s = SourceIndex(c, e->ink);
    if (s < 0) {
      carried.emplace_back(e->ink, e->tint);
      continue;
    }
    // Tints in a solid are fractions: 0.3 becomes 30.
    source[static_cast<size_t>(s)] = e->tint * 100;
    // An entry at 0 % counts here too, so an unused spot is also cleared out of the solid.
    if (DestinationIndex(c, e->ink) < 0) needed = true;
  }
  // A solid of destination and carried inks alone is not touched, so calling this again on a
  // converted solid changes nothing.
  if (!needed) return 0;
  if (c->debugLevel > 1) {
    Kernel("%s", "== CONVERT PAINT ===\n");
    PrintValues(source.data(), source.size());
  }
  double out[4] = {0, 0, 0, 0};
  const size_t outs = c->destinationInks.size();
  // The named-colour method has priority over the arithmetic, and the processor is asked only when
  // both decline. Neither writes to out when it declines.
  if (!BookMethod(c, source, out) && !ProcessArithmetic(c, source, out)) {
    if (!c->processor || !c->sourceSet ||
        CP_ConvertColor(c->processor, c->sourceSet, source.data(), c->destinationSet, out) != 0) {
      Kernel("%s", "colorprocessor_convert failed");
      // The solid's entries are removed further down, so a failed conversion leaves the paint
      // unchanged.
      return 0;
    }
  }
  if (c->debugLevel > 1) PrintValues(out, outs);
  // Runs from the last entry to the first, so that removing one does not shift those still to be
  // visited.
  for (int i = SOLID_ink_count(solid) - 1; i >= 0; --i)
    if (SOLID_ENTRY* e = SOLID_entry(solid, i)) SOLID_remove_ink(solid, e->ink);
  // Inks that come out at zero are not added. Results above 100 are capped before the return to
  // fractions, so 100.4 becomes 1.0.
  for (size_t i = 0; i < outs; ++i)
    if (out[i] > 0) SOLID_add_ink(solid, c->destinationInks[i], std::fmin(out[i], 100.0) / 100);
  // The carried inks were removed with all the others and come back with their old tints.
  for (const auto& [ink, tint] : carried) SOLID_add_ink(solid, ink, tint);
  return 1;
}

namespace {

// Flattens the transparency of every page with the flattener of the optional built-ins module
// (nothing when the module is absent). Each page's first child is the flattened result: it
// becomes the page's current layer under the empty name and the page's other children go,
// unless the original objects are to be kept.
void Flatten(const ColorSpaceConverter* c, OBJ* document) {
  void* flattener = FLAT_new();
  if (!flattener) return;
  const double accuracy = 0.01;
  const int32_t one = 1, zero = 0;
  FLAT_set_option(flattener, "accuracy", 1, &accuracy);
  FLAT_set_option(flattener, "locktechnicalobjects", 0, &one);
  FLAT_set_option(flattener, "expandexternalreferences", 0, &one);
  FLAT_set_option(flattener, "useinternalimages", 0, &one);
  FLAT_set_option(flattener, "removedummymasks", 0, &zero);
  FLAT_set_option(flattener, "blendmodelevel", 2, "All");
  FLAT_set_option(flattener, "transparencygrouplevel", 2, "All");
  FLAT_set_option(flattener, "opacitymasklevel", 2, "All");
  FLAT_set_option(flattener, "allowblackoverprint", 0, &one);
  FLAT_set_option(flattener, "colormodel", 2, c->toCmyk ? "DeviceCmyk" : "DeviceGray");
  // The pages are collected before any work is done, so changes the flattener makes in the object
  // tree cannot disturb the walk along the document's children.
  std::vector<OBJ*> pages;
  for (OBJ* page = document->first_child; page; page = page->next)
    if (OBJ_is_page(page)) pages.push_back(page);
  for (OBJ* page : pages) {
    FLAT_set_object(flattener, page);
    FLAT_run(flattener);
    if (!c->keepOriginal) {
      if (OBJ* result = OBJ_first_child(page)) {
        PAGE* p = PAGE_of(page);
        p->current_layer = result;
        // The slot points at the page's own field, so code that goes through the slot sees the new
        // layer. The loop below reads result->next again each time and relies on OBJ_destroy
        // unlinking the object.
        p->current_slot = &p->current_layer;
        OBJ_set_name(result, "");
        while (result->next) OBJ_destroy(result->next);
      }
    }
    FLAT_reset(flattener);
  }
  FLAT_free(flattener);
}

}  // namespace

void ColorSpaceConverter_Convert(ColorSpaceConverter* c, OBJ* document) {
  if (!document) return;
  // With all book inks and all other spots kept, no ink is left to convert to CMYK. These are the
  // defaults of the record, so a dictionary without keep options ends here.
  if (c->toCmyk && c->velmoraKeepWhich == 1 && c->designerKeepWhich == 1) return;
  if (!c->outputIntentProfile.empty()) {
    // The output intent describes the colours the document already has, so it is the source. It
    // becomes the destination too if that option is set; otherwise the conversion is forced, even
    // if no ink would call for it.
    c->sourceProfile = c->outputIntentProfile;
    if (c->useOutputIntent)
      c->destinationProfile = c->outputIntentProfile;
    else
      c->forceConvert = 1;
  } else {
    // Without an output intent, source and destination share one profile.
    c->sourceProfile = c->destinationProfile;
  }
  // Comes before the inks are recounted, so that the count below sees the paints after spots have
  // been replaced by black.
  if (c->toCmyk) NormaliseBlack(c);
  PTB_update_inks(0);
  INKDB_refresh_usage(INKDB_table());
  bool any = false;
  for (int i = 0; i < INKDB_count() && !any; ++i)
    if (INK* ink = INKDB_get(i); ink && NeedsConversion(c, ink)) any = true;
  if (!any && !c->forceConvert) return;
  PTB_update_flagged_paints();
  if (c->objectBased) {
    QX_MessageInfo("Object Based Color Conversion\n");
  } else {
    const std::clock_t start = std::clock();
    Flatten(c, document);
    QX_MessageInfo("Flattening for Color Conversion : %d msec\n",
                   static_cast<int>((std::clock() - start) * 1000 / CLOCKS_PER_SEC));
  }
  // Keeping the original stops after flattening; inks, images and paints are not converted.
  if (c->keepOriginal) return;
  // The colour-standards book inks move to the book variant of the suffix (MAPVELMORATO).
  if (!c->mapVelmoraTo.empty()) INKDB_switch_standard_books(c->mapVelmoraTo.c_str());
  // The processor stays in the record after the conversion and is used again by a later call,
  // until Release destroys it. If it cannot be created, solids can still be converted by the two
  // methods that do not need it.
  if (!c->processor) {
    if (VURO_Class* cls = ColorProcessorCDB_Class()) c->processor = VURO_New(cls);
    // The processor's messages go to the builder's controller.
    if (c->processor && c->builder && c->builder->Environment())
      CP_SetOption(c->processor, "CONTROLLER", c->builder->Environment()->Get(ODL_ENTRY_CONTROLLER), kVURO_Object);
  }
  // The order is fixed: the book names must already be switched when they are recorded here, and
  // the processor options need the set number this call produces.
  MakeInkSets(c);
  SetProcessorOptions(c);
  if (c->debugLevel >= 1) DumpInks(c);
  // The images come before the paints because their plane paints must still resolve to single
  // inks. A spot already turned into several process inks would no longer do so.
  ConvertCtDefinitions(c, document);
  ConvertPaints(c);
  PTB_update_inks(0);
}

void ColorSpaceConverter_Release(ColorSpaceConverter* c) {
  if (c->processor) {
    // The set belongs to the processor and is given back while that still exists. The fields are
    // reset afterwards, so a second call does nothing more.
    if (c->sourceSet) CP_ReleaseInkSet(c->processor, c->sourceSet);
    VURO_Destruct(c->processor);
  }
  c->processor = nullptr;
  c->sourceSet = c->destinationSet = 0;
  c->sourceInks.clear();
  c->sourceBooks.clear();
  c->sourceNames.clear();
  c->destinationInks.clear();
}

// ------------------------------------------------------------------------------ the options

ODLQUORPDF_ColorMgt::~ODLQUORPDF_ColorMgt() { DestroyOptions(); }

void ODLQUORPDF_ColorMgt::DestroyOptions() {
  // The record has no destructor that frees the processor, so Release must run before the pointer
  // is reset.
  if (converter_) ColorSpaceConverter_Release(converter_.get());
  converter_.reset();
}

int32_t ODLQUORPDF_ColorMgt::ReadOptions(VURO_Object* dictionary) {
  // Tested before the old record is destroyed: a value that is not a dictionary leaves the earlier
  // options in force.
  if (!dictionary || !IsDictObject(dictionary)) return 1;
  // A second option replaces the first record, which is freed.
  DestroyOptions();
  converter_ = std::make_unique<ColorSpaceConverter>();
  // Set before Init, which carries the builder over its reset.
  converter_->builder = &builder_;
  ColorSpaceConverter_Init(converter_.get());
  // An output intent the document received before these options holds for them too.
  if (OBJ* doc = KRN_current_document(); doc && DOC_of(doc)->print_process[0])
    converter_->outputIntentProfile = DOC_of(doc)->print_process;
  const int32_t n = DictAccess::Entries(dictionary);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = VURO_DiGetStringSymbol(dictionary, i);
    void* value = nullptr;
    int32_t kind = 0;
    if (!key || VURO_DiGetStringKey(dictionary, &value, &kind, key) != 0) continue;
    Apply(key, value, kind);
  }
  return 0;
}

void ODLQUORPDF_ColorMgt::Apply(const char* key, void* value, int32_t kind) {
  ColorSpaceConverter& c = *converter_;
  auto is = [&](const char* name) { return reuse_strcmp_nocase(key, name) == 0; };
  const bool integer = kind == kVURO_Integer || kind == kVURO_Boolean || kind == kVURO_Double;
  // Other kinds also give 0, which is a meaningful value for several options. The integer test in
  // the branches keeps a string from being read as such a 0.
  const int32_t v = integer ? DictAccess::AsInt(value, kind) : 0;
  const char* text = DictAccess::AsString(value, kind);
  auto list = [&](auto add) {
    VURO_Object* array = DictAccess::AsArray(value, kind);
    DictAccess a(array, false);
    for (int32_t i = 0; array && i < DictAccess::Entries(array); ++i)
      if (const char* s = a.ElementString(i, nullptr)) add(&c, s);
  };
  if (is("OBJECTBASEDCOLORCONVERSION") && integer) {
    c.objectBased = v != 0;
  } else if ((is("VELMORAKEEPWHICH") || is("DESIGNERKEEPWHICH")) && integer) {
    int32_t& field = is("VELMORAKEEPWHICH") ? c.velmoraKeepWhich : c.designerKeepWhich;
    // The option counts from 0 and the record from 1: 0 becomes 1, keep all, and 1 becomes 2, keep
    // the listed names. Any other value is reported and the field keeps what it had.
    if (v == 0 || v == 1)
      field = v + 1;
    else
      ODLQUORPDF_Error(&builder_, "Invalid value for %s",
                       is("VELMORAKEEPWHICH") ? "VELMORAKEEPWHICH" : "DESIGNERKEEPWHICH");
  } else if (is("VELMORAKEEPLIST")) {
    list(ColorSpaceConverter_AddVelmoraKeep);
  } else if (is("DESIGNERKEEPLIST")) {
    list(ColorSpaceConverter_AddDesignerKeep);
  } else if (is("DESTINATIONCOLORSPACE") && integer) {
    // The value 0 selects CMYK and any other number grey. The matching flag tells ConvertDocument
    // which process inks to add; with no such option neither flag is set by this call.
    c.toCmyk = v == 0 ? 1 : 0;
    (v == 0 ? destinationCmyk_ : destinationGray_) = true;
  } else if (is("DESTINATIONPROFILE") && text) {
    c.destinationProfile = text;
  } else if (is("CONVERTMETHOD") && integer) {
    // The value has no effect on the conversion beyond this warning.
    if (v == 0) ODLQUORPDF_Warning(&builder_, "non CMS based color conversion not supported anymore");
  } else if (is("RENDERINGINTENT") && integer) {
    c.renderingIntent = v;
  } else if (is("VELMORAMETHODNAME") && text) {
    c.velmoraMethodName = text;
  } else if (is("MAPVELMORATO") && text) {
    c.mapVelmoraTo = text;
  } else if (is("USEOUTPUTINTENT") && integer) {
    c.useOutputIntent = v != 0;
  }
}

void ODLQUORPDF_ColorMgt::ConvertDocument() {
  if (!converter_) return;
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  // The destination's process inks join the document with their default screens.
  if (destinationCmyk_)
    ODLQUORPDF_AddProcessInks(&builder_, false);
  else if (destinationGray_)
    ODLQUORPDF_AddProcessInks(&builder_, true);
  ColorSpaceConverter_Convert(converter_.get(), doc);
}

void ODLQUORPDF_ColorMgt::SetOutputIntentProfile(const char* text) {
  // Has an effect only once options have been read; a profile that arrives earlier is picked up
  // from the document by ReadOptions. Null clears the profile.
  if (converter_) converter_->outputIntentProfile = text ? text : "";
}
