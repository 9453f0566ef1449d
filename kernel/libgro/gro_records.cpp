/*
 * Encodes drawing operations as records appended to the output buffer of the current file. The
 * contour writer in gC gathers successive lines or curves into one record, whose argument count is
 * filled in when the batch ends. A record header written through gro_put_header ends the open
 * batch first, so graphic state may change in the middle of a contour. A contour runs from begin
 * through moves and segments to end; one begun on another file meanwhile pushes the outer one onto
 * gOuter. Image placements pass PlaceImage before their record is written and Placed after it.
 */
#include "libgro/gro_records.h"

#include <initializer_list>
#include <vector>

#include "libgro/gro_fonttable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"

namespace {

// kInLines and kInCurves mean that a batch is open and its count still unwritten. kAfterClose
// means no subpath is waiting for a close record, which closeMode 0 tests before a move and at the
// end.
enum State { kAfterClose, kInLines, kInCurves, kAfterMove };

// The contour writer: one for the process, valid between begin and end.
struct Contour {
  int32_t x0 = 0, y0 = 0, x1 = 0;
  int closeMode = 0;
  int32_t limit = 1000;
  State state = kAfterClose;
  size_t countAt = 0;  // offset of the open batch's count (survives the buffer growing)
  int32_t args = 0;
  int32_t lastX = 0, lastY = 0;
  int (*savedFlush)(GRO_FILE*) = nullptr;
  GRO_FILE* file = nullptr;
  GRO_FILE* batchFile = nullptr;  // the file whose buffer holds the open batch's count
};
Contour gC;
// The contours begun on other files while a contour of an internal image is written (the image's
// file is current meanwhile); each comes back when the inner one ends.
std::vector<Contour> gOuter;

GRO_FILE* Buffered() {
  GRO_FILE* f = gro_current_file();
  return f && f->out ? f : nullptr;
}

GRO_FILE* Drawing() {
  GRO_FILE* f = Buffered();
  return f && f->kind == kGRO_Drawing ? f : nullptr;
}

// Trailing zeros are dropped on the way, so {5, 7, 0, 0} is written with two arguments;
// gro_read_ints hands the missing ones back as zeros.
void Put(int command, std::initializer_list<int32_t> values) {
  gro_put_trimmed(static_cast<int32_t>(values.size()), command, values.begin());
}

// Streaming is off while a contour is written, so the batch count stays in the buffer.
void SaveState(GRO_FILE* f) {
  // A second call without RestoreState in between would save the null callback and lose the real
  // one.
  gC.file = f;
  gC.savedFlush = f->flush;
  f->flush = nullptr;
}
void RestoreState() {
  if (gC.file && gC.file == gro_current_file()) gC.file->flush = gC.savedFlush;
}

// With a 1000 byte buffer the flush is requested once fewer than 200 bytes are free.
void FlushWhenFull() {
  GRO_FILE* f = gro_current_file();
  if (f && f->outSize - f->outPosition < f->outSize / 5) gro_flush(0, 0);
}

void FinishBatch() {
  if (gC.state != kInLines && gC.state != kInCurves) return;
  // The count lies in its own file's buffer: a batch of another file stays open until that file
  // is current again.
  if (gC.batchFile != gro_current_file()) return;
  gro_put_varint_fixed(gC.countAt, gC.args);
  gC.args = 0;
  gC.state = kAfterMove;
  // The callback returns just long enough for a nearly full buffer to be flushed. The count is
  // already filled in, so no offset into the buffer is needed any more; SaveState then takes the
  // callback off again for the rest of the contour.
  RestoreState();
  FlushWhenFull();
  if (GRO_FILE* f = gro_current_file()) SaveState(f);
}

void Batch(State kind, int command, std::initializer_list<int32_t> deltas) {
  GRO_FILE* f = Buffered();
  if (!f) return;
  // The limit is tested before a segment is added, so a record can pass it by one segment: with
  // 1000, line and curve records both end at 1002 arguments, which still fits the two count bytes.
  // With limit 0 each segment gets its own record.
  if (gC.state != kind || gC.args > gC.limit) {
    FinishBatch();
    gC.countAt = gro_put_counted_header(command);
    // The count follows the record's first byte, so a valid offset is at least 1 and 0 can only
    // mean failure.
    if (gC.countAt == 0) return;
    gC.state = kind;
    gC.batchFile = f;
  }
  for (int32_t d : deltas)
    if (!gro_put_varint(d)) return;
  gC.args += static_cast<int32_t>(deltas.size());
}

void Close() { gro_put_header(0, c_close); }

int32_t Gupi(float s) { return static_cast<int32_t>(static_cast<float>(gro_header_int(kGRO_hGUPI)) * s); }

// The checks and the name handling shared by the placement writers; false when refused.
bool PlaceImage(const char* name, int* number) {
  if (!Drawing()) return false;
  // A name must not be empty and excludes a number. Without a name, number must lie between 0 and
  // the size of the image table.
  if (name && (!*name || *number != 0)) return false;
  GRO_ImageTable* t = gro_current_images();
  if (*number < 0 || !t || static_cast<size_t>(*number) > t->entries.size()) return false;
  if (name) {
    // From version 6 on the name goes into the image table and number becomes its entry. Before
    // that it is written as a string record just ahead of the placement, and number stays 0.
    if (gro_header_word(kGRO_hVERSION) >= 6) {
      *number = gro_image_table_add_name(*t, 1, name);
      if (*number < 0) return false;
    } else {
      gro_put_string(name);
    }
  }
  if (name || (*number > 0 && gro_image_dir_index(*number) == 0)) gro_set_header_flags(kGRO_FlagExternalImages);
  return true;
}

int Placed(int number, int32_t type, uint16_t expected) {
  if (number != 0) gro_check_image_ident(number, type, expected);
  return number;
}

}  // namespace

void gro_cntr_finish_batch() { FinishBatch(); }

void gro_cntr_file_closing(GRO_FILE* f) {
  if (!f) return;
  // FinishBatch and RestoreState act only on the current file, so f has to be current for its
  // count and callback to be put right. FinishBatch takes the callback off again, hence
  // RestoreState comes second.
  if (gC.batchFile == f) FinishBatch();
  if (gC.file == f) RestoreState();
  if (gC.file == f || gC.batchFile == f) {
    const int32_t lastX = gC.lastX, lastY = gC.lastY;
    gC = Contour();
    gC.lastX = lastX;
    gC.lastY = lastY;
  }
  std::erase_if(gOuter, [f](const Contour& c) { return c.file == f; });
}

int gro_cntr_is_begun() { return gC.file && gC.file == gro_current_file() ? 1 : 0; }

void gro_cntr_begin(int32_t x0, int32_t y0, int32_t x1, int32_t /*unused*/, int closeMode, int batchLimit) {
  if (gC.file && gC.file != gro_current_file()) {
    // The outer contour is stored with its open batch untouched, since its count lies in the
    // buffer of a file that is not current.
    gOuter.push_back(gC);
  } else {
    FinishBatch();
    RestoreState();
  }
  // The last point stays: a contour begun again after a field record goes on from it.
  const int32_t lastX = gC.lastX, lastY = gC.lastY;
  gC = Contour();
  gC.lastX = lastX;
  gC.lastY = lastY;
  gC.x0 = x0;
  gC.y0 = y0;
  gC.x1 = x1;
  gC.closeMode = closeMode;
  gC.limit = batchLimit < 0 ? 0 : batchLimit > 1000 ? 1000 : batchLimit;
  if (GRO_FILE* f = gro_current_file()) SaveState(f);
}

void gro_cntr_moveto(int32_t x, int32_t y) {
  if (!Buffered()) return;
  FinishBatch();
  // After any move or segment the state is no longer kAfterClose, so with closeMode 0 even two
  // moves in a row get a close between them.
  if (gC.closeMode == 0 && gC.state != kAfterClose) Close();
  // Moves are absolute, shifted by the origin given at begin: x0 = 100, x1 = 20 and x = 150 give
  // 70; y0 = 30 and y = 50 give 20.
  const int32_t v[2] = {x + gC.x1 - gC.x0, y - gC.y0};
  // Written without trimming, so both coordinates are present even when they are zero.
  gro_put_header(2, c_move);
  gro_put_varint(v[0]);
  gro_put_varint(v[1]);
  gC.lastX = x;
  gC.lastY = y;
  gC.state = kAfterMove;
}

void gro_cntr_lineto(int32_t x, int32_t y) {
  // Segments are relative to the last point: from (10, 10) to (15, 8) the arguments are 5 and -2.
  Batch(kInLines, c_pline, {x - gC.lastX, y - gC.lastY});
  gC.lastX = x;
  gC.lastY = y;
}

void gro_cntr_curveto(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  // Each point is relative to the one before it: from (0, 0) through (1, 2) and (4, 6) to (9, 6)
  // the arguments are 1, 2, 3, 4, 5, 0.
  Batch(kInCurves, c_3spline, {x1 - gC.lastX, y1 - gC.lastY, x2 - x1, y2 - y1, x3 - x2, y3 - y2});
  gC.lastX = x3;
  gC.lastY = y3;
}

void gro_cntr_closepath() {
  if (!Buffered()) return;
  FinishBatch();
  Close();
  gC.state = kAfterClose;
}

void gro_cntr_end() {
  if (Buffered()) {
    FinishBatch();
    if (gC.closeMode == 0 && gC.state != kAfterClose) Close();
  }
  // Must run before gC.file is cleared, which it compares with the current file, and before
  // FlushWhenFull, so that the flush finds the callback in place.
  RestoreState();
  gC.file = nullptr;
  gC.state = kAfterClose;
  if (Buffered()) FlushWhenFull();
  if (!gOuter.empty()) {
    gC = gOuter.back();
    gOuter.pop_back();
  }
}

void gro_color(int32_t index) {
  if (Drawing()) Put(kGRO_c_color, {index});
}
void gro_inten(int32_t percent) {
  if (Drawing()) Put(kGRO_c_inten, {2 * percent});
}
void gro_width(int32_t w) {
  if (Drawing()) Put(c_width, {w});
}
void gro_join(int32_t a, int32_t b, int32_t c) {
  // Values of a or b outside 0..2 become 1, while c is written as given.
  if (Drawing()) Put(c_join, {a >= 0 && a <= 2 ? a : 1, b >= 0 && b <= 2 ? b : 1, c});
}
void gro_pathmode(int32_t m) {
  if (Drawing()) Put(c_pathmode, {m});
}
void gro_pmode(int32_t m) {
  if (Drawing()) Put(kGRO_c_pmode, {m});
}
void gro_fill() {
  if (Drawing()) gro_put_header(0, kGRO_c_fill);
}
void gro_fill1() {
  if (Drawing()) Put(kGRO_c_fill, {1});
}
void gro_stroke() {
  if (Drawing()) gro_put_header(0, kGRO_c_stroke);
}
void gro_clip(int on) {
  if (Drawing()) Put(kGRO_c_clip, {on ? 1 : 0});
}
void gro_clip2(int on) {
  // Switching off gives the same record as gro_clip(0), since the single zero is trimmed away.
  if (Drawing()) Put(kGRO_c_clip, {on ? 2 : 0});
}
void gro_box(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (Drawing()) Put(kGRO_c_box, {x, y, w, h});
}

void gro_attr(const int32_t* values, int32_t n) {
  if (!Buffered() || n < 0 || (n > 0 && !values)) return;
  gro_put_header(n, kGRO_c_attr);
  for (int32_t i = 0; i < n; ++i)
    if (!gro_put_varint(values[i])) return;
}

void gro_structure(int32_t a, const char* text) {
  if (!Drawing()) return;
  gro_put_string(text ? text : "");
  Put(kGRO_c_structure, {a});
}

void gro_begin_section(int32_t a, int32_t b, double angle) {
  if (!Drawing()) return;
  if (gro_section_open(1)) gro_put_header(0, kGRO_c_esect);
  // The angle is stored in 1/128 units: 90 becomes 11520.
  Put(kGRO_c_sect, {a, b, static_cast<int32_t>(angle * 128)});
}

void gro_end_section() {
  const int was = gro_section_open(0);
  if (was && Drawing()) gro_put_header(0, kGRO_c_esect);
}

void gro_begin_page(int32_t a, int32_t b, int32_t c) {
  if (!Drawing() || !gro_is_output()) return;
  if (gro_header_word(kGRO_hVERSION) > 2 && gro_page_capacity() == 0)
    gro_report("LIBGRO", "groconstr", __LINE__, 3, "NORESOURCE", "No Page index for multi page file");
  // An open section is ended before the open page, and both before the new page record, so the
  // records stay properly nested.
  if (gro_section_open(0)) gro_put_header(0, kGRO_c_esect);
  if (gro_page_open()) gro_put_header(0, kGRO_c_epage);
  gro_begin_page();
  Put(kGRO_c_page, {a, b, c});
}

int32_t gro_font(int32_t kernelFont) {
  if (!Buffered()) return 0;
  const int32_t n = gro_font_number(kernelFont, 1);
  if (n <= 0) return 0;
  gro_put_header(1, kGRO_c_font);
  gro_put_varint(n);
  return n;
}

int gro_place_ct(const char* name, int number, int32_t x, int32_t y, float s, int32_t type, int flag, int32_t value) {
  if (!PlaceImage(name, &number)) return -1;
  // Shares its command with gro_place_ct2. Here the fifth argument is fixed at 0 and value comes
  // last, whereas gro_place_ct2 puts value fifth and stops after type.
  Put(kGRO_c_ct, {x, y, Gupi(s), number, 0, type, flag ? 1 : 0, value});
  return Placed(number, type, kGRO_IdentI1);
}

int gro_place_ct2(const char* name, int number, int32_t x, int32_t y, float s, int32_t value, int32_t type) {
  if (!PlaceImage(name, &number)) return -1;
  Put(kGRO_c_ct, {x, y, Gupi(s), number, value, type});
  return Placed(number, type, kGRO_IdentI1);
}

int gro_place_ctm(const char* name, int number, int32_t x, int32_t y, float s, int32_t type) {
  if (!PlaceImage(name, &number)) return -1;
  Put(kGRO_c_ctm, {x, y, Gupi(s), number, type});
  return Placed(number, type, kGRO_IdentI1);
}

int gro_place_img(const char* name, int number, int32_t x, int32_t y, float s, int32_t value) {
  if (!PlaceImage(name, &number)) return -1;
  Put(c_img, {x, y, Gupi(s), number, value});
  return Placed(number, 0, kGRO_IdentG1);
}

int gro_place_pix(const char* name, int number, int32_t x, int32_t y, float s, int32_t type, int32_t value,
                  int32_t value2) {
  if (!PlaceImage(name, &number)) return -1;
  Put(kGRO_c_pix, {x, y, Gupi(s), number, 0, type, value, value2});
  return Placed(number, type, kGRO_IdentH1);
}

int gro_place_gro(const char* name, int number, int32_t x, int32_t y, float s, float angle, int32_t p, int32_t q,
                  int32_t type, int32_t r) {
  if (!PlaceImage(name, &number)) return -1;
  Put(kGRO_c_gro, {x, y, Gupi(s), number, static_cast<int32_t>(angle * 128.0f), p, q, type, r});
  return Placed(number, type, kGRO_IdentF1);
}
