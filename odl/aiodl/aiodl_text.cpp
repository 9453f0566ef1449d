// The text export. A text frame of the host's text engine reaches the stream as text: each glyph
// run is shown (AWidthShow) with an encoding of the font library's font for the run's host font,
// in as few show strings as the glyph positions allow, or drawn as outlines (AWidthCharPath);
// underlines and strikethroughs follow as stroked lines. A frame that cannot be written as text
// is outlined by the host, or rasterised when that fails too.
#include "aiodl/aiodl_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_fontcache.h"
#include "aiodl/aiodl_messaging.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_raster.h"
#include "fontdb/GFFileManager.h"
#include "fontdb/GFParsedStreamManager.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "odl/odl_baseclass.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

// Writes the host's text frames to the output stream and steps down to simpler forms when that
// fails. The exporter installed at the end takes a frame's own art if the host has some; otherwise
// it walks the frame's runs, resolves each run's font to a cached encoding and shows the glyphs,
// then draws the decorations. Failure results travel up as numbers, and the topmost function
// chooses between outlining and rasterising. The font library objects are shared by the whole
// process, while encodings and split gradients are kept in caches reached through the exporter.
// Opacity masks and the splitting of transparent gradients are installed along with the text.
constexpr const char* kSource = "aiodl_text";
// Used twice in HasOutlineAncestor: as the set of attributes asked for and as the bit tested in
// the answer.
constexpr ASInt32 kOutlineAncestorAttr = 0x10000;
// ResolveRunFont copies one whole name buffer over another, so both have to be declared with this
// same size.
constexpr size_t kFontNameMax = 256;
constexpr size_t kFontPathMax = 512;
// snprintf counts the terminating zero in these limits: 128 leaves 127 bytes of title, 1024 leaves
// 1023 bytes of text.
constexpr size_t kTitleMax = 128;
constexpr size_t kTextMax = 1024;
// Glyph positions closer than this (document units) to the advance make one show string.
constexpr double kAdvanceTolerance = 0.001;
// Frames, lines and runs walked per range at most: a host that never ends an iterator stops here.
constexpr int kWalkMax = 1 << 20;

// The cast holds only while the exporter's message interface is of this derived type. A null
// interface stays null, which Warn takes as nobody to tell.
PDFExportMessagingInteface* Messages(ODLP_TAI* exporter) {
  return static_cast<PDFExportMessagingInteface*>(exporter->MessageInterface());
}

// A localised warning with one or two %s arguments; the title cut to titleMax bytes (128 unless
// the warning allows a longer one), the text to 1024.
void Warn(ODLP_TAI* exporter, AIArtHandle art, const char* title, const char* text, const char* a = "",
          const char* b = "", size_t titleMax = kTitleMax) {
  PDFExportMessagingInteface* messages = Messages(exporter);
  if (!messages) return;
  char t[kTextMax], l[kTextMax];
  // The smaller of limit and buffer is passed, so a larger titleMax cannot write past the array.
  // Title and text get the same arguments in the same order: a text that uses both names has to
  // use the title's name first, and a format with fewer %s ignores the rest.
  std::snprintf(t, std::min(titleMax, sizeof t), QX_TranslateText(title), a, b);
  std::snprintf(l, sizeof l, QX_TranslateText(text), a, b);
  messages->ReportWarning(art, t, l);
}

// The result applies a first and b second, with points as row vectors. Moving by 10 and then
// doubling gives tx = 10 * 2 = 20; the other order would leave it at 10. The formula below gives
// the same product when the host's math suite is absent.
AIRealMatrix Concat(const AIRealMatrix& a, const AIRealMatrix& b) {
  AIRealMatrix r{};
  if (sAIRealMathSuite) {
    sAIRealMathSuite->AIRealMatrixConcat(&a, &b, &r);
    return r;
  }
  return AIRealMatrix{a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,          a.c * b.a + a.d * b.c,
                      a.c * b.b + a.d * b.d, a.tx * b.a + a.ty * b.c + b.tx, a.tx * b.b + a.ty * b.d + b.ty};
}

// The glyph space of a glyph: the run matrix (rotated for rotated roman glyphs) moved to the
// origin, in the frame and converted to document coordinates, its columns scaled.
AIRealMatrix GlyphSpace(const ATE::IGlyphRun& run, const ATE::ITextFrameEngine& frame, const AIRealPoint& origin,
                        bool rotated, double sx, double sy) {
  AIRealMatrix m = run.GetMatrix();
  // The quarter turn goes in front of the run matrix, so it acts on the glyph itself: the glyph's
  // x axis (1, 0) becomes (0, 1) before the run places it.
  if (rotated) m = Concat(AIRealMatrix{0, 1, -1, 0, 0, 0}, m);
  // The run's own translation is replaced before the frame matrix is applied, because the origin
  // is in the frame's coordinates and has to pass through that matrix and the conversion below.
  m.tx = origin.h;
  m.ty = origin.v;
  m = Concat(m, frame.GetMatrix());
  if (sAIHardSoftSuite) sAIHardSoftSuite->AIRealMatrixHarden(&m);
  // Scaling comes last and leaves tx and ty alone, since the origin is already in place. A size of
  // 12 with a horizontal scale of 0.5 and a vertical scale of 1 arrives as sx = 6 and sy = 12.
  m.a = static_cast<AIReal>(m.a * sx);
  m.b = static_cast<AIReal>(m.b * sx);
  m.c = static_cast<AIReal>(m.c * sy);
  m.d = static_cast<AIReal>(m.d * sy);
  return m;
}

// Same row vector convention as Concat. With a matrix from GlyphSpace, x and y are fractions of
// the font size, because the size is already in the matrix.
void MapPoint(const AIRealMatrix& m, double x, double y, double out[2]) {
  out[0] = m.tx + x * m.a + y * m.c;
  out[1] = m.ty + x * m.b + y * m.d;
}

// Both outputs are cleared before anything can fail, so they are defined even when the answer is
// false. True only says that the style was read: whether its fill or stroke holds for the run is
// for the caller to look up in the map.
bool ReadPaint(const ATE::ICharFeatures& features, AIPathStyle* style, AIPathStyleMap* map) {
  *style = AIPathStyle{};
  *map = AIPathStyleMap{};
  return !features.IsNull() && sAIATEPaintSuite &&
         sAIATEPaintSuite->GetAIPathStyleAndMap(features.GetRef(), style, map) == kNoErr;
}

// The walk starts at the parent, so a mark on the art itself does not count. A failed parent query
// is taken as the top of the tree, and 4096 levels bound a parent chain that does not end.
bool HasOutlineAncestor(AIArtHandle art) {
  if (!sAIArtSuite) return false;
  AIArtHandle p = nullptr;
  for (int depth = 0; depth < 4096 && sAIArtSuite->GetArtParent(art, &p) == kNoErr && p; ++depth, art = p) {
    ASInt32 attr = 0;
    if (sAIArtSuite->GetArtUserAttr(p, kOutlineAncestorAttr, &attr) == kNoErr && (attr & kOutlineAncestorAttr))
      return true;
  }
  return false;
}

// A missing suite or a failed query answers false, so such text is handled as unthreaded.
bool IsLinkedText(AIArtHandle art) {
  AIBoolean linked = false;
  return sAITextFrameSuite && sAITextFrameSuite->PartOfLinkedText(art, &linked) == kNoErr && linked;
}

// On failure the engine wraps a null reference, so callers that need a real range test IsNull
// before using it.
ATE::ITextRangeEngine RangeOf(AIArtHandle art) {
  ATE::TextRangeRef range = nullptr;
  if (!sAITextFrameSuite || sAITextFrameSuite->GetATETextRange(art, &range) != kNoErr) range = nullptr;
  return ATE::ITextRangeEngine(range);
}

// Every glyph run of a range in order, with its frame; the visitor answers false to stop.
template <class Visit>
bool ForEachGlyphRun(const ATE::ITextRangeEngine& range, Visit visit) {
  int steps = 0;
  for (ATE::ITextFramesIterator frames = range.GetTextFramesIterator(); frames.IsNotDone(); frames.Next()) {
    ATE::ITextFrameEngine frame(frames.Item());
    for (ATE::ITextLinesIterator lines = frame.GetTextLinesIterator(); lines.IsNotDone(); lines.Next()) {
      ATE::ITextLine line(lines.Item());
      // A null line, like a null run iterator, ends the lines of this frame only: the next frame
      // is still visited and the walk can still answer true.
      if (line.IsNull()) break;
      ATE::IGlyphRunsIterator runs = line.GetGlyphRunsIterator();
      if (runs.IsNull()) break;
      for (; runs.IsNotDone(); runs.Next()) {
        // The limit answers false just like a visitor that stops, so ExportGlyphRuns treats a
        // range that does not end as a failed one.
        if (++steps > kWalkMax) return false;
        if (!visit(ATE::IGlyphRun(runs.Item()), frame, line)) return false;
      }
    }
  }
  return true;
}

// The process-wide font library objects of the text export.
struct FontLibrary {
  // Null until GetFontFileManager has run, which uses it as the mark that the setup is done. The
  // combined manager is built in the same step and refers to the manager behind this handle.
  GFParsedStreamManagerHandle* files = nullptr;
  std::shared_ptr<GFParsedStreamManagerCombined> combined;
};

FontLibrary& Library() {
  static FontLibrary library;
  return library;
}

// GetFontFileManager is called for its side effect: it builds the combined manager, and without it
// the first caller would get null. The pointer is borrowed from the shared library object.
GFParsedStreamManager* Combined() {
  GetFontFileManager();
  return Library().combined.get();
}

}  // namespace

// ---- Run paint, glyph and outline helpers.

namespace {

// Frames of one thread walked at most: a host whose thread never ends stops here.
constexpr int kThreadMax = 4096;

// The frames of a text's thread in thread order, the text among them; empty when the host
// cannot walk the thread or it does not end.
std::vector<AIArtHandle> ThreadFrames(AIArtHandle text) {
  std::vector<AIArtHandle> before, after;
  AIArtHandle f = text, next = nullptr;
  while (sAITextFrameSuite->GetPrevFrame(f, &next) == kNoErr && next) {
    // Returning to the start or reaching the limit gives up with an empty list, so a caller never
    // gets part of a thread and takes it for the whole. The second walk counts both halves against
    // the same limit.
    if (next == text || before.size() >= kThreadMax) return {};
    before.push_back(f = next);
  }
  f = text;
  while (sAITextFrameSuite->GetNextFrame(f, &next) == kNoErr && next) {
    if (next == text || before.size() + after.size() >= kThreadMax) return {};
    after.push_back(f = next);
  }
  // The first walk collected the predecessors nearest first, so they are reversed here. For a
  // thread A B T C started at T, before holds B A and after holds C, and the result is A B T C.
  std::vector<AIArtHandle> frames(before.rbegin(), before.rend());
  frames.push_back(text);
  frames.insert(frames.end(), after.begin(), after.end());
  return frames;
}

}  // namespace

// Rebuilds the thread of the text around its copy. An empty list from ThreadFrames leaves the copy
// unthreaded.
void CopyThread(AIArtHandle text, AIArtHandle copy) {
  if (!sAITextFrameSuite || !sAIArtSuite || !text || !copy) return;
  const std::vector<AIArtHandle> frames = ThreadFrames(text);
  std::vector<AIArtHandle> copies;
  for (AIArtHandle f : frames) {
    AIArtHandle c = copy;
    // The copy already stands for the text itself, so only the other frames are duplicated. One
    // that cannot be duplicated is left out, and the linking below then joins its two neighbours
    // directly.
    if (f != text && (sAIArtSuite->DuplicateArt(f, kPlaceBelow, copy, &c) != kNoErr || !c)) continue;
    copies.push_back(c);
  }
  // Linking pairs each copy with the one before it, so the list has to be in thread order. With
  // fewer than two copies there is nothing to link.
  for (size_t i = 1; i < copies.size(); ++i) sAITextFrameSuite->Link(copies[i - 1], copies[i]);
}

// The starting values, mode 0 and opacity 1, hold for a null dictionary and for a key that is not
// there. The blend state is set in either case, so a run without entries does not keep the one of
// the run before.
void ApplyTextRunTransparency(ODLP_TAI* exporter, AIArtHandle art, AIDictionaryRef dictionary, bool overprint) {
  ASInt32 mode = 0;
  AIReal opacity = 1;
  if (sAIDictionarySuite && dictionary) {
    AIDictKey key = sAIDictionarySuite->Key("Mode");
    if (sAIDictionarySuite->IsKnown(dictionary, key)) sAIDictionarySuite->GetIntegerEntry(dictionary, key, &mode);
    key = sAIDictionarySuite->Key("Opacity");
    if (sAIDictionarySuite->IsKnown(dictionary, key)) sAIDictionarySuite->GetRealEntry(dictionary, key, &opacity);
    // "AlphaIsShape", "Isolated" and "Knockout" are read by the host's own output only.
  }
  exporter->Colors().SetBlendState(art, overprint, mode, opacity);
}

// Answers 0 when the stroke is set up and 3 when the run has no stroke to draw. Every 3 is
// returned before anything is written, so the output state is untouched then. ShowGlyphRun takes 3
// as nothing to do, not as a failure.
int32_t SetTextRunStroke(ODLP_TAI* exporter, const ATE::ICharFeatures& features) {
  ODL_TBase* out = exporter->Current();
  if (!out || !features.StrokeColorAssigned()) return 3;
  AIPathStyle style;
  AIPathStyleMap map;
  if (!ReadPaint(features, &style, &map) || !style.strokePaint || !map.stroke) return 3;
  out->OverPrint(style.stroke.overprint ? 1 : 0);
  exporter->Colors().SetHostColor(1, style.stroke.color, style.stroke.overprint != 0);
  EmitStrokeParams(exporter, style.stroke);  // the width, then cap, join and miter angle
  EmitStrokeDash(exporter, style.stroke.dash);
  return 0;
}

// Sets up the fill of a run, with the same 0 and 3 as SetTextRunStroke. Unlike there, a 3 can come
// after state was written: the shape flag and the transparency are set before the run without a
// fill looks for a stroke.
int32_t SetTextRunPaint(ODLP_TAI* exporter, AIArtHandle art, const ATE::ICharFeatures& features) {
  ODL_TBase* out = exporter->Current();
  if (!out || !features.FillColorAssigned()) return 3;
  AIPathStyle style;
  AIPathStyleMap map;
  if (!ReadPaint(features, &style, &map)) return 3;
  // A fill that is on but not marked in the map has no colour to rely on for the run, so nothing
  // is shown in it.
  if (style.fillPaint && !map.fill) return 3;
  out->AIS(sAIBlendStyleSuite && art && sAIBlendStyleSuite->GetAlphaIsShape(art) ? 1 : 0);
  AIDictionaryRef dictionary = nullptr;
  if (sAIDictionarySuite && sAIDictionarySuite->CreateDictionary(&dictionary) == kNoErr && dictionary) {
    if (sAIATEPaintSuite->GetTransparencyAttrs(features.GetRef(), dictionary) == kNoErr)
      ApplyTextRunTransparency(exporter, art, dictionary, style.fill.overprint != 0);
    // The dictionary was created here only to carry the attributes, so it is released whether or
    // not they could be read.
    sAIDictionarySuite->Release(dictionary);
  }
  if (style.fillPaint) {
    exporter->Colors().SetHostColor(1, style.fill.color, style.fill.overprint != 0);
    return 0;
  }
  // Without a fill the stroke decides: if there is none either, the run is skipped. If there is
  // one, the fill part still goes ahead, in the None colorant. That colour has to be set after the
  // stroke setup, which has just set the stroke's own colour.
  if (SetTextRunStroke(exporter, features) == 3) return 3;
  const int32_t colorants[2] = {exporter->Colors().DefineTechnicalNoneColorant(), 0};
  const double tints[2] = {100, 0};
  out->SetColor(1, colorants, tints);
  return 0;
}

// Gives the text of a run as one unit per glyph where the host knows the font, or else the run's
// plain contents, whose length can differ from the number of glyphs.
void GlyphRunCodes(std::u16string* codes, const ATE::IGlyphRun& run, const std::vector<ASUInt16>& glyphIDs,
                   const ATE::ICharFeatures&) {
  codes->clear();
  AIFontKey key = nullptr;
  if (sAIFontSuite && sAIFontSuite->FontKeyFromFont(run.GetFlattenedFont(), &key) == kNoErr && key) {
    // Each glyph adds exactly one unit, which keeps the units in step with the glyph IDs. A glyph
    // that stands for "fi" adds only its first unit, "f"; a glyph with ID 7 and no text adds 7.
    for (ASUInt16 id : glyphIDs) {
      AIGlyphInfo info{};
      if (sAIFontSuite->GetGlyphInfo(key, id, &info) == kNoErr && info.length > 0)
        codes->push_back(static_cast<char16_t>(info.text[0]));
      else
        codes->push_back(static_cast<char16_t>(id));
    }
    return;
  }
  *codes = run.GetContents();
  // A closing unit of value 3 is not shown as text. EmitRunDecorations leaves the same unit out,
  // so lines and glyphs cover the same stretch.
  if (!codes->empty() && codes->back() == 3) codes->pop_back();
}

// The size, the origins and the glyph IDs are indexed together later on, so all three counts have
// to agree. A negative size counts as 0.
bool GlyphRunInconsistent(const ATE::IGlyphRun& run) {
  const size_t glyphs = static_cast<size_t>(std::max(run.GetSize(), 0));
  return glyphs != run.GetOrigins().size() || glyphs != run.GetGlyphIDs().size();
}

// Lays the text out a second time in a temporary copy and compares the two. True means that the
// frame may lack text, and ExportTextFrame then writes nothing and leaves the frame to the
// outlines.
bool TextLayoutDiffers(AIArtHandle art) {
  // A copy of a single threaded frame does not lay out like the frame, so a comparison would mean
  // nothing; text below an outline ancestor is not compared either.
  if (IsLinkedText(art) || HasOutlineAncestor(art)) return false;
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(art);
  // Releases the copy on every way out, of which there are many below, an exception included.
  struct Release {
    ODLPAI_CopyHandle h;
    ~Release() { ReleaseHandle(h); }
  } release{copy};
  AIArtHandle twin = HandleArt(copy);
  // Without a copy there is no proof that the layouts agree, so the answer is that they differ.
  // Null ranges are treated alike.
  if (!twin) return true;
  ATE::ITextRangeEngine a = RangeOf(art), b = RangeOf(twin);
  if (a.IsNull() || b.IsNull()) return true;
  ATE::ITextFramesIterator fa = a.GetTextFramesIterator(), fb = b.GetTextFramesIterator();
  // The three nested loops share one step count, so the limit bounds the whole comparison and not
  // each level. Running into it ends in the final true.
  for (int steps = 0; steps < kWalkMax; ++steps, fa.Next(), fb.Next()) {
    const bool moreA = fa.IsNotDone(), moreB = fb.IsNotDone();
    if (moreA != moreB) return true;
    if (!moreA) return false;
    ATE::ITextLinesIterator la = ATE::ITextFrameEngine(fa.Item()).GetTextLinesIterator();
    ATE::ITextLinesIterator lb = ATE::ITextFrameEngine(fb.Item()).GetTextLinesIterator();
    for (; steps < kWalkMax; ++steps, la.Next(), lb.Next()) {
      const bool lineA = la.IsNotDone(), lineB = lb.IsNotDone();
      if (lineA != lineB) return true;
      if (!lineA) break;
      ATE::ITextLine ta(la.Item()), tb(lb.Item());
      if (ta.IsNull() != tb.IsNull()) return true;
      if (ta.IsNull()) continue;
      ATE::IGlyphRunsIterator ra = ta.GetGlyphRunsIterator(), rb = tb.GetGlyphRunsIterator();
      for (; steps < kWalkMax; ++steps, ra.Next(), rb.Next()) {
        const bool runA = ra.IsNotDone(), runB = rb.IsNotDone();
        if (runA != runB) return true;
        if (!runA) break;
        // Only a copy with more glyphs counts as a difference: 10 glyphs in the frame against 12
        // in the copy means 2 are missing from the frame, while 12 against 10 passes.
        if (ATE::IGlyphRun(rb.Item()).GetSize() > ATE::IGlyphRun(ra.Item()).GetSize()) return true;
      }
    }
  }
  return true;
}

// Changes the paints of the copy only. The runs of the original serve for their number alone.
void NormaliseCopyPaints(AIArtHandle text, AIArtHandle copy) {
  if (!sAIATEPaintSuite) return;
  std::vector<ATE::GlyphRunRef> source, target;
  // The runs of both ranges are collected before any style is set, so no iterator is under way
  // while the text changes.
  ForEachGlyphRun(RangeOf(text), [&](const ATE::IGlyphRun& run, const ATE::ITextFrameEngine&, const ATE::ITextLine&) {
    source.push_back(run.GetRef());
    return true;
  });
  ForEachGlyphRun(RangeOf(copy), [&](const ATE::IGlyphRun& run, const ATE::ITextFrameEngine&, const ATE::ITextLine&) {
    target.push_back(run.GetRef());
    return true;
  });
  // Runs of the copy beyond the number in the original keep their paints.
  const size_t n = std::min(source.size(), target.size());
  for (size_t i = 0; i < n; ++i) {
    ATE::ICharFeatures features = ATE::IGlyphRun(target[i]).GetCharFeatures();
    AIPathStyle style;
    AIPathStyleMap map;
    if (!ReadPaint(features, &style, &map)) continue;
    // Starts with nothing marked, so that SetAIPathStyle is told of just the parts changed below
    // and the run's other paint attributes stay as they are.
    AIPathStyleMap changed{};
    // A gray of 0.001 becomes a four-colour paint with all inks at 0. The gray value is tested
    // before the kind is switched, as both colour forms share the same storage.
    if (style.fillPaint && style.fill.color.kind == kGrayColor && style.fill.color.c.g.gray <= 0.002) {
      style.fill.color.kind = kFourColor;
      style.fill.color.c.f.cyan = style.fill.color.c.f.magenta = style.fill.color.c.f.yellow = 0;
      style.fill.color.c.f.black = 0;
      changed.fill = true;
    }
    // A gray of 0.998 becomes exactly 1. The kind stays gray here, unlike for the fill.
    if (style.strokePaint && style.stroke.color.kind == kGrayColor && style.stroke.color.c.g.gray > 0.996) {
      style.stroke.color.c.g.gray = 1;
      changed.stroke = true;
    }
    if (changed.fill || changed.stroke) sAIATEPaintSuite->SetAIPathStyle(features.GetRef(), &style, &changed);
  }
}

// False means that nothing was exported, so the caller can still rasterise the frame. True means
// that the outlines were handed to the art exporter.
bool ExportTextOutlines(ODLP_TAI* exporter, AIArtHandle text) {
  if (!sAITextFrameSuite || !sAIArtSuite) return false;
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(text);
  struct Release {
    ODLPAI_CopyHandle h;
    ~Release() { ReleaseHandle(h); }
  } release{copy};
  AIArtHandle twin = HandleArt(copy);
  // Threaded text: the copy of this frame lays out like the frame only inside a thread like
  // the frame's, so the other frames are copied below it and the copies threaded in order;
  // near-white fills and near-black strokes of the copy are normalised, as the host outlines
  // threaded text with them.
  if (twin && IsLinkedText(text)) {
    CopyThread(text, twin);
    NormaliseCopyPaints(text, twin);
  }
  AIArtHandle source = text, outlines = nullptr;
  AIErr e = kNoErr;
  if (HasOutlineAncestor(text)) {
    // The host is told that outlines are being made around this call, and told of the end before
    // the result is looked at, so a failure does not leave it in that state.
    if (sAIDocumentSuite) sAIDocumentSuite->BeginOutlineCreation();
    e = sAITextFrameSuite->CreateOutline(text, &outlines);
    if (sAIDocumentSuite) sAIDocumentSuite->EndOutlineCreation();
  } else {
    // Only this branch needs the copy; the one above outlines the frame itself, so a copy that
    // failed does not matter there.
    if (!twin) return false;
    source = twin;
    e = sAITextFrameSuite->CreateOutline(twin, &outlines);
  }
  if (e != kNoErr || !outlines) return false;
  // Records where the outlines come from while they are exported. Pop removes the entry again,
  // even when the export throws, so entries stay paired.
  exporter->artOrigins.push_back({source, 3});
  // Declared after the release of the copy and therefore destroyed before it: the outlines go
  // first, then the copy they were made from.
  struct Pop {
    ODLP_TAI* exporter;
    AIArtHandle outlines;
    ~Pop() {
      exporter->artOrigins.pop_back();
      sAIArtSuite->DisposeArt(outlines);
    }
  } pop{exporter, outlines};
  ExportArtObject(exporter, outlines, false);
  return true;
}

// ---- Fonts.

GFParsedStreamManagerFiles* GetFontFileManager() {
  FontLibrary& lib = Library();
  if (!lib.files) {
    // The managers keep parsed fonts for the life of the process: they hold a start of the
    // font library of their own, so that the last consumer ending does not close their fonts.
    GFInitialize();
    lib.files = MakeStreamManagerHandle(new GFParsedStreamManagerFiles(std::make_unique<GFFileManager>()));
    // The combined manager asks the text export's files first, then the font library's default
    // manager (which also holds the CMaps); neither is freed through it.
    GFParsedStreamManager* files = lib.files->Manager();
    lib.combined = std::make_shared<GFParsedStreamManagerCombined>(
        std::shared_ptr<GFParsedStreamManager>(files, [](GFParsedStreamManager*) {}),
        std::shared_ptr<GFParsedStreamManager>(fontdb_getStreamManager(1), [](GFParsedStreamManager*) {}));
  }
  // The handle was filled above with a manager of exactly this type, which is what makes the
  // downcast hold.
  return static_cast<GFParsedStreamManagerFiles*>(lib.files->Manager());
}

// Hands the caller one reference to release, or null. A substituted font gets a Unicode encoding,
// because its codes are made from the text; the run's own font gets an Identity encoding, because
// its codes are made from glyph IDs.
GFEncoding* MakeFontEncoding(const GFFont& font, bool horizontal, bool substituted) {
  GFParsedStreamManager* manager = Combined();
  if (!manager || font.IsEmpty()) return nullptr;
  GFEncoding* encoding = nullptr;
  try {
    if (substituted) {
      auto* unicode = new GFEncodingUnicode(horizontal ? 0 : 1);
      // The reference is taken and the pointer stored in encoding before the calls that can throw,
      // so the catch below has exactly one reference to give back.
      unicode->AddRef();
      encoding = unicode;
      unicode->SetFont(font);
      manager->SetupUnicodeEncoding(font, horizontal ? 0 : 1, *unicode);
    } else {
      auto* composite = new GFEncodingComposite;
      composite->AddRef();
      encoding = composite;
      composite->SetFont(font);
      manager->SetupCompositeEncoding(font, true, horizontal ? "Identity-H" : "Identity-V", *composite);
    }
    return encoding;
  } catch (const GException&) {
    GRefCount::Release(encoding);
    return nullptr;
  }
}

namespace {

// The stream is taken by reference on purpose: callers fill it in the very expression that gives
// found, inside the same argument list. Taken by value, it could be copied before it was filled.
// The catch here covers building the GFFont, which happens outside MakeFontEncoding.
GFEncoding* EncodingOfStream(bool found, const GFParsedStream& stream, bool horizontal, bool substituted) {
  if (!found) return nullptr;
  try {
    return MakeFontEncoding(GFFont(stream), horizontal, substituted);
  } catch (const GException&) {
    return nullptr;
  }
}

// A PostScript-outline font (bare CFF, OpenType CFF, then Type 1 when asked) by name.
GFEncoding* PostScriptFont(GFParsedStreamManager* m, const std::string& name, int32_t flag, bool type1, bool horizontal,
                           bool substituted) {
  GFParsedStream s;
  // The next format is tried not only when a font is not found but also when its encoding cannot
  // be built.
  GFEncoding* e = EncodingOfStream(m->GetFontCFF(name, s, flag), s, horizontal, substituted);
  if (!e) e = EncodingOfStream(m->GetFontOTFCFF(name, s, flag), s, horizontal, substituted);
  if (!e && type1) e = EncodingOfStream(m->GetFontType1(name, s, flag), s, horizontal, substituted);
  return e;
}

// A multiple-master instance named base_value_tag_...; null when the base is not a
// multiple-master font or a design pair fits no axis.
GFEncoding* MultipleMasterInstance(GFParsedStreamManager* m, const std::string& name, bool horizontal,
                                   bool substituted) {
  const size_t cut = name.find('_');
  GFParsedStream s;
  if (!m->GetFontMMType1(cut == std::string::npos ? name : name.substr(0, cut), s)) return nullptr;
  try {
    GFFontMMType1 mm(s);
    std::vector<std::string> tokens;
    // Cuts the name at the underscores, beginning with the one at p; empty pieces are dropped.
    // "Base_367_wt_585_wd" gives the tokens 367, wt, 585 and wd.
    for (size_t p = cut; p != std::string::npos && p < name.size();) {
      const size_t q = name.find('_', p + 1);
      std::string t = name.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
      if (!t.empty()) tokens.push_back(t);
      p = q;
    }
    GStringArray axes;
    GFGlyphIndexArray minima, maxima;
    mm.GetAxes(axes, minima, maxima);
    GFDesignCoordinates design;
    // Looks at each token together with the one before it and keeps only a number followed by a
    // tag. With 367, wt, 585, wd the pairs 367/wt and 585/wd count, while wt/585 is passed over
    // because 585 starts with a digit.
    for (size_t i = 1; tokens.size() >= 2 && i < tokens.size(); ++i) {
      const std::string& tag = tokens[i];
      const std::string& number = tokens[i - 1];
      if (std::isdigit(static_cast<unsigned char>(tag[0])) || !std::isdigit(static_cast<unsigned char>(number[0])))
        continue;
      const long value = std::strtol(number.c_str(), nullptr, 10);
      const std::string wanted = tag == "wt" ? "Weight" : tag == "op" ? "OpticalSize" : tag == "rs" ? "rolSize" : "";
      bool taken = false;
      for (int32_t a = 0; a < axes.GetCount() && !taken; ++a) {
        const std::string axis = axes[a].ToUTF8();
        // The tag matches an axis by its own name or by the long name, and the number has to lie
        // within the axis limits, both ends included. So 367 with wt sets an axis named Weight if
        // its range contains 367.
        if ((axis == tag || axis == wanted) && value >= minima[a] && value <= maxima[a]) {
          design[axis] = static_cast<int32_t>(value);
          taken = true;
        }
      }
      if (!taken) return nullptr;
    }
    return MakeFontEncoding(mm.CreateInstance(design), horizontal, substituted);
  } catch (const GException&) {
    return nullptr;
  }
}

}  // namespace

// On entry technology selects what is tried: 0 the PostScript formats, 1 TrueType, -1 both, and
// for other values nothing is found. It is overwritten only on success, with the kind that was
// found. The caller owns the reference returned.
GFEncoding* LookUpFontEncoding(const std::string& name, int32_t* technology, bool horizontal, bool substituted) {
  GFParsedStreamManager* m = Combined();
  if (!m) return nullptr;
  const bool postScript = *technology == 0 || *technology == -1;
  const bool trueType = *technology == 1 || *technology == -1;
  GFEncoding* e = nullptr;
  if (postScript) e = PostScriptFont(m, name, 1, false, horizontal, substituted);
  if (postScript && !e) e = PostScriptFont(m, name, 0, true, horizontal, substituted);
  if (e) {
    *technology = 0;
    return e;
  }
  for (int attempt = 0; trueType && !e && attempt < 2; ++attempt) {
    GFParsedStream s;
    e = EncodingOfStream(m->GetFontTrueType(name, s), s, horizontal, substituted);
  }
  if (e) {
    *technology = 1;
    return e;
  }
  // Reading the name as a multiple-master instance comes only after the plain lookups, so a font
  // whose real name contains underscores is found under that name first.
  if (postScript) e = MultipleMasterInstance(m, name, horizontal, substituted);
  if (postScript && !e) e = PostScriptFont(m, name, 0, true, horizontal, substituted);
  if (e) *technology = 0;
  return e;
}

// The host's idea of the font technology may not match the font library's, so a miss is repeated
// with every format allowed. After a complete miss technology is -1, and a caller that goes on to
// another name has to set it again.
GFEncoding* FindFontEncoding(const std::string& name, int32_t* technology, bool horizontal, bool substituted) {
  GFEncoding* e = LookUpFontEncoding(name, technology, horizontal, substituted);
  if (!e && *technology != -1) {
    *technology = -1;
    e = LookUpFontEncoding(name, technology, horizontal, substituted);
  }
  return e;
}

// Splits a name into font and CMap, taking the CMap names known to the font library. Both
// arguments are left as they were when the answer is false.
bool SplitCMapSuffix(std::string* fontName, std::string* cmap) {
  std::string best, bestCMap;
  bool found = false;
  GFFileInfoIterator it(fontdb_getStreamManager(0), true);
  while (it.Next()) {
    GFFileInfoCached* record = it.Current();
    if (!record || !record->IsCMapCID() || record->GetNames().empty()) continue;
    const std::string& c = record->GetNames().front();
    const std::string& n = *fontName;
    // The CMap name ends the font name and starts after its first character; the character
    // before it is the separator. A candidate whose base is empty competes too: as the shortest
    // it leaves the name unsplit.
    if (c.empty() || n.size() < c.size() + 1 || n.compare(n.size() - c.size(), c.size(), c) != 0) continue;
    // The extra 1 removes the separator. For "Foo-Identity-H" the CMap "Identity-H" leaves 14 - 10
    // - 1 = 3 characters, "Foo", and the CMap "H" would leave "Foo-Identity"; the shorter base
    // wins, so the longest CMap name is taken.
    const std::string base = n.substr(0, n.size() - c.size() - 1);
    if (!found || base.size() < best.size()) {
      best = base;
      bestCMap = c;
      found = true;
    }
  }
  if (!found || best.empty()) return false;
  *fontName = best;
  *cmap = bestCMap;
  return true;
}

// Returns an encoding that belongs to the exporter's font cache, so the caller does not release
// it. Null means that the run cannot be written with a font, and nothing is cached then: the next
// run of that font tries again.
GFEncoding* ResolveRunFont(AIArtHandle art, ODLP_TAI* exporter, ATE::FontRef font, bool* substituted, bool horizontal,
                           AIFontKey* keyOut) {
  *substituted = false;
  if (!sAIFontSuite) return nullptr;
  AIFontKey key = nullptr;
  if (sAIFontSuite->FontKeyFromFont(font, &key) != kNoErr || !key) return nullptr;
  char name[kFontNameMax] = {0};
  AIFontInfo info{};
  ASInt32 files = 0;
  if (sAIFontSuite->GetFontName(key, name, sizeof name) != kNoErr || sAIFontSuite->GetFontInfo(key, &info) != kNoErr ||
      sAIFontSuite->CountFontFiles(key, &files) != kNoErr)
    return nullptr;
  AIFontKey used = key;
  // For a missing font, info, files and name are all replaced by those of the substitute, so
  // everything below describes the font really used. Only key goes on naming the font the run asks
  // for.
  if (info.missing) {
    AIFontKey substitute = nullptr;
    char substituteName[kFontNameMax] = {0};
    if (sAIFontSuite->IndexFontList(info.substituteIndex, &substitute) != kNoErr || !substitute ||
        sAIFontSuite->GetFontName(substitute, substituteName, sizeof substituteName) != kNoErr ||
        sAIFontSuite->GetFontInfo(substitute, &info) != kNoErr ||
        sAIFontSuite->CountFontFiles(substitute, &files) != kNoErr)
      return nullptr;
    *substituted = true;
    Warn(exporter, art, "Font %s is missing",
         "Font %s is missing. Text will use font %s. This may change the text flow.", name, substituteName);
    std::memcpy(name, substituteName, sizeof name);
    used = substitute;
  }
  // Set before the refusals that follow, so the caller can have a key even when the result is
  // null.
  if (keyOut) *keyOut = used;
  if (files < 1 || files > 2 || info.notOutline) return nullptr;
  TextFontCache& cache = exporter->FontCache();
  TextFontCache::EncodingMap& map = cache.Encodings(!horizontal, *substituted);
  // The cache entry goes by the requested font, not by its substitute. Writing direction and
  // substitution select the map, so one font can have a separate encoding for each combination.
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
  auto known = map.find(id);
  if (known != map.end()) return known->second;
  if (name[0] == '\0') return nullptr;
  GFParsedStreamManagerFiles* manager = GetFontFileManager();
  // The lookup by name below can find only fonts in folders the file manager knows, so the folders
  // of the host's font files are added first. A file whose path the host does not give is passed
  // over.
  for (ASInt32 i = 0; i < files; ++i) {
    char path[kFontPathMax] = {0};
    if (sAIFontSuite->GetFontFilePath(used, i, path, sizeof path) != kNoErr || !path[0]) continue;
    GPathName p;
    p.SetFileSystemPath(path);
    manager->GetFileManager().AddFolder(p);
  }
  int32_t technology = info.technology;
  GFEncoding* encoding = FindFontEncoding(name, &technology, horizontal, *substituted);
  // The full name is tried first, since a font name may happen to end like a CMap name. Before the
  // second try technology is set back to the host's value, because the failed lookup has changed
  // it.
  std::string base = name, cmapName;
  if (!encoding && SplitCMapSuffix(&base, &cmapName)) {
    technology = info.technology;
    encoding = FindFontEncoding(base, &technology, horizontal, *substituted);
  }
  if (!encoding) return nullptr;
  cache.StoreEncoding(!horizontal, *substituted, id, encoding);
  GRefCount::Release(encoding);  // the cache holds it
  // map refers to the cache's own map, so the entry just stored is found in it.
  return map.find(id)->second;
}

// ---- Text and font export.

int32_t ShowGlyphRun(ODLP_TAI* exporter, AIArtHandle art, const std::u16string& runText, const ATE::IGlyphRun& run,
                     const ATE::ITextFrameEngine& frame, const ATE::ICharFeatures& features, bool strokePart,
                     int32_t pass, bool outline) {
  ODL_TBase* out = exporter->Current();
  // A result of 0 covers runs that were shown and runs with nothing to show. The 1 and -5 below
  // mean that the run cannot be written as text, and ExportGlyphRuns turns either into one failure
  // of the frame.
  if (!out) return 0;
  if (GlyphRunInconsistent(run)) return 1;
  const std::vector<AIRealPoint> origins = run.GetOrigins();
  const std::vector<ASUInt16> glyphIDs = run.GetGlyphIDs();
  size_t n = origins.size();
  if (n == 0 || run.GetSize() == 0) return 0;
  ASInt16 frameType = 0;
  // In a frame of type 2 only runs of a single glyph are written as text; a longer one sends the
  // whole frame to the fallbacks.
  if (run.GetSize() > 1 && sAITextFrameSuite && sAITextFrameSuite->GetType(art, &frameType) == kNoErr && frameType == 2)
    return 1;
  n = std::min(n, runText.size());
  // A 3 from either setup means that this part of the run has no paint. It becomes 0, so that a
  // run without a stroke does not fail the frame.
  if ((strokePart ? SetTextRunStroke(exporter, features) : SetTextRunPaint(exporter, art, features)) == 3) return 0;
  const ASInt32 orientation = run.GetGlyphOrientation();
  // Rotated glyphs keep the horizontal encoding and are turned by their matrix; only orientation 1
  // asks for a vertical encoding.
  const bool vertical = orientation == 1, rotated = orientation == 2;
  bool substituted = false;
  AIFontKey key = nullptr;
  GFEncoding* encoding = ResolveRunFont(art, exporter, run.GetFlattenedFont(), &substituted, !vertical, &key);
  if (!encoding) return -5;
  out->SetFontEncoding(encoding);
  GFCodeArray codes;
  if (substituted) {
    // The glyph IDs are the missing font's: the substitute's codes come from the text.
    GBuffer bytes;
    bool encoded = true;
    // Each unit is encoded by itself and then decoded again to see whether it leads to a real
    // glyph. A unit that cannot be mapped adds no bytes, so there can be fewer codes than glyphs.
    for (char16_t unit : runText) {
      GBuffer one;
      if (!encoding->MapUnicodeToBytes(static_cast<uint16_t>(unit), one)) {
        encoded = false;
        continue;
      }
      bytes.Append(one.GetData(), one.GetLength());
      // A character the substitute has no glyph for is not properly encoded either: it would
      // show as nothing.
      GSmallByteString code;
      int32_t gid = 0;
      if (!encoding->DecodeOne(one, code) || !encoding->CodeToGlyphIndex(code, gid) || gid <= 0) encoded = false;
    }
    if (!encoded) {
      // The name of the font the run asks for.
      char hostName[kFontNameMax] = {0};
      AIFontKey requested = nullptr;
      if (sAIFontSuite->FontKeyFromFont(run.GetFlattenedFont(), &requested) == kNoErr && requested)
        sAIFontSuite->GetFontName(requested, hostName, sizeof hostName);
      // This warning's title holds the whole font name (up to 1024 bytes).
      Warn(exporter, art, "Font %s cannot be properly encoded",
           "Font %s cannot be properly encoded. Text will be outlined.", hostName, "", kTextMax);
    }
    // If the bytes cannot be decoded as a whole, each byte becomes a code of its own.
    if (!encoding->Decode(bytes, codes)) {
      codes = GFCodeArray();
      for (int64_t i = 0; i < bytes.GetLength(); ++i) codes.Append(GSmallByteString(bytes.GetData()[i], 1));
    }
  } else {
    for (ASUInt16 id : glyphIDs) {
      GSmallByteString code;
      // A glyph without a code still gets one, of value 0, so that codes and origins stay in step;
      // leaving it out would move every later glyph to its neighbour's place.
      if (!encoding->GlyphIndexToCode(id, code)) code = GSmallByteString(0u, 2);
      codes.Append(code);
    }
    const GFFont& font = encoding->GetFont();
    if (!font.IsEmpty() && font.GetImp() && font.GetImp()->GetKind() == &kGFKindFontType1)
      ApplyFontNumber(codes, key, exporter->FontCache());
  }
  const int32_t codeCount = codes.GetCount();
  if (codeCount == 0) return 0;
  bool assigned = false;
  const double s = features.GetFontSize(&assigned, 1);
  double h = features.GetHorizontalScale(&assigned, 1), v = features.GetVerticalScale(&assigned, 1);
  // For vertical glyphs the two scales change places, and the spacing and the glyph space below
  // both use the swapped pair.
  if (vertical) std::swap(h, v);
  // The glyph matrix multiplies by h * s, so the tracking is divided by it beforehand. Tracking of
  // 0.6 at size 12 and scale 1 is 0.05, which the matrix turns back into 0.6. A product of zero
  // gives no spacing instead of a division by zero.
  const double spacing = h * s != 0 ? run.GetTracking() / (h * s) : 0;
  // Codes and origins can differ in number for a substituted font, so the smaller count bounds
  // every index below.
  const size_t total = std::min(n, static_cast<size_t>(codeCount));
  GBuffer show;
  // Each turn shows one string that starts at glyph p. The length is at least 1, so the loop moves
  // on every time.
  for (size_t p = 0; p < total;) {
    size_t length = vertical ? 1 : total - p;
    if (!vertical && length > 1) {
      // Looks for the first glyph whose successor is not where the font's width would put it. A
      // width of 500 at size 12 and scale 1 advances 500 * 12 * 0.001 = 6: a distance of 6.0005
      // stays in the string, one of 6.2 ends it, as does any change in height.
      for (size_t i = p; i + 1 < p + length; ++i) {
        GFGlyph glyph;
        if (!encoding->FindGlyph(codes[static_cast<int32_t>(i)], glyph) || !glyph.IsValid()) continue;
        const double dx = origins[i + 1].h - origins[i].h;
        const double advance = glyph.GetWidth() * h * s * 0.001;
        if (std::fabs(dx - advance) > kAdvanceTolerance || origins[i + 1].v != origins[i].v) {
          // Glyph i is still part of the string and the next one starts a new one: from p = 0, a
          // break found at i = 2 gives a length of 3.
          length = i + 1 - p;
          break;
        }
      }
    }
    // Pass 0 has gone through the font and the codes by now but shows nothing, so a run that
    // cannot be written is noticed before any glyph is in the stream.
    if (pass == 1) {
      const AIRealMatrix g = GlyphSpace(run, frame, origins[p], rotated, s * h, s * v);
      const double m[6] = {g.a, g.b, g.c, g.d, g.tx, g.ty};
      EncodeCodeRange(encoding, codes, static_cast<int32_t>(p), static_cast<int32_t>(length), show);
      const double ax = length > 1 ? spacing : 0;
      const ODL_CharCode none{0, 0};
      const auto* bytes = reinterpret_cast<const uint8_t*>(show.GetData());
      const auto size = static_cast<int32_t>(show.GetLength());
      // Only a fill without the outline option goes out as text. Strokes need the glyph outlines
      // as a path in either case.
      if (!strokePart && !outline) {
        out->AWidthShow(bytes, size, ax, 0, 0, 0, none, m);
      } else if (out->AWidthCharPath(bytes, size, ax, 0, 0, 0, none, m) >= 0 && out->HasCurrentPath()) {
        // Glyphs without outlines (spaces) leave no path: nothing to paint.
        out->Render(strokePart ? ODL_STROKE : ODL_NZW_FILL);
      }
    }
    p += length;
  }
  return 0;
}

// The fill goes first, so that the stroke lies on top of it. A failed fill leaves the stroke out
// and is returned as it is.
int32_t ExportGlyphRun(AIArtHandle art, ODLP_TAI* exporter, const ATE::IGlyphRun& run,
                       const std::vector<ASUInt16>& glyphIDs, const ATE::ITextFrameEngine& frame, int32_t pass,
                       bool outline) {
  const ATE::ICharFeatures features = run.GetCharFeatures();
  std::u16string text;
  GlyphRunCodes(&text, run, glyphIDs, features);
  int32_t r = ShowGlyphRun(exporter, art, text, run, frame, features, false, pass, outline);
  if (r == 0) r = ShowGlyphRun(exporter, art, text, run, frame, features, true, pass, outline);
  return r;
}

int32_t ExportGlyphRuns(AIArtHandle art, ODLP_TAI* exporter, const ATE::ITextRangeEngine& range, bool outline) {
  // The first pass covers the whole range without showing a glyph. If the fifth run has no usable
  // font, the function returns before the first four are shown, and the fallback does not draw
  // over them.
  for (int32_t pass = 0; pass < 2; ++pass) {
    int32_t result = 0;
    const bool complete = ForEachGlyphRun(
        range, [&](const ATE::IGlyphRun& run, const ATE::ITextFrameEngine& frame, const ATE::ITextLine&) {
          result = ExportGlyphRun(art, exporter, run, run.GetGlyphIDs(), frame, pass, outline);
          return result == 0;
        });
    if (result != 0 || !complete) return kODLPAI_TextRunFailed;
  }
  return 0;
}

// Sets up the lines under or through a run, answering 0 when ready and 3 when there is nothing to
// draw, with nothing written in that case.
int32_t SetDecorationStroke(ODLP_TAI* exporter, const ATE::ICharFeatures& features, double thickness) {
  ODL_TBase* out = exporter->Current();
  if (!out || thickness == 0) return 3;
  if (!features.FillColorAssigned() && !features.StrokeColorAssigned()) return 3;
  AIPathStyle style;
  AIPathStyleMap map;
  if (!ReadPaint(features, &style, &map)) return 3;
  const AIColor* color = nullptr;
  bool overprint = false;
  // The stroke's colour comes before the fill's, so stroked text has lines in the colour of its
  // outline.
  if (style.strokePaint && map.stroke) {
    color = &style.stroke.color;
    overprint = style.stroke.overprint != 0;
  } else if (style.fillPaint && map.fill) {
    color = &style.fill.color;
    overprint = style.fill.overprint != 0;
  } else {
    return 3;
  }
  out->OverPrint(overprint ? 1 : 0);
  exporter->Colors().SetHostColor(1, *color, overprint);
  out->SetStrokeWidth(thickness);
  // The last argument works out to (pi / 2) * 360 / pi = 180. Together with the empty dash, this
  // replaces the line settings that a stroked run may have left behind.
  out->SetStrokeParams(0, 0, std::asin(1.0) * 360 / M_PI);
  out->SetDash(0, nullptr, 0);
  return 0;
}

namespace {

// The hints announce the object before its path is built, and name the same operator that paints
// it at the end.
void StrokeLine(ODL_TBase* out, const double start[2], const double end[2]) {
  LineartHints hints = {};
  hints.consume = ODL_STROKE;
  hints.reuse = ODL_REUSE_NEVER;
  out->ObjectLineart(0, 0, 0, &hints);
  out->Moveto(start[0], start[1]);
  out->Lineto(end[0], end[1]);
  out->Render(ODL_STROKE);
}

}  // namespace

// Treats the two decorations differently: a strikethrough is drawn at once for this run, while an
// underline only extends the caller's segment, which ExportTextDecorations draws when it ends.
void EmitRunDecorations(ODLP_TAI* exporter, const ATE::IGlyphRun& run, const ATE::ITextFrameEngine& frame,
                        ODLPAI_UnderlineSegment* underline) {
  ODL_TBase* out = exporter->Current();
  const ATE::ICharFeatures features = run.GetCharFeatures();
  const bool u = features.GetUnderline(nullptr), k = features.GetStrikethrough(nullptr);
  if (!out || (!u && !k)) return;
  const double thickness = run.GetUnderlineThickness();
  if (SetDecorationStroke(exporter, features, thickness) != 0) return;
  const std::vector<ASUInt16> ids = run.GetGlyphIDs();
  const std::vector<AIRealPoint> origins = run.GetOrigins();
  size_t g = std::min(ids.size(), origins.size());
  const std::u16string contents = run.GetContents();
  // The glyph of a closing unit of value 3 is left out, so that the lines do not run past the
  // visible text. A run with no other glyph gets no lines.
  if (!contents.empty() && contents.back() == 3 && g > 0) --g;
  if (g == 0) return;
  const ASInt32 orientation = run.GetGlyphOrientation();
  const bool horizontal = orientation != 1;
  const double s = features.GetFontSize(nullptr, 1), h = features.GetHorizontalScale(nullptr, 1),
               v = features.GetVerticalScale(nullptr, 1);
  AIFontKey key = nullptr;
  if (!sAIFontSuite || sAIFontSuite->FontKeyFromFont(run.GetFlattenedFont(), &key) != kNoErr) key = nullptr;
  // Without a font key the advance is 0, and a line then ends at the last glyph's origin plus the
  // tracking.
  auto advanceOf = [&](size_t i) {
    AIReal a = 0;
    if (key) sAIFontSuite->GetGlyphAdvance(key, ids[i], horizontal ? 1 : 2, &a);
    return static_cast<double>(a);
  };
  const double tr = horizontal && h * s != 0 ? run.GetTracking() / (h * s) : 0;
  // Divided by the size because the matrix from GlyphSpace multiplies by it again: a position of
  // 1.2 at size 12 gives 0.1.
  const double uo = s != 0 ? run.GetUnderlinePosition() / s : 0;
  AIFontMetrics metrics{};
  if (key) sAIFontSuite->GetFontMetrics(key, &metrics);
  const double ko = metrics.ascent / 3;
  auto space = [&](size_t i) { return GlyphSpace(run, frame, origins[i], false, s * h, s * v); };
  if (u) {
    for (size_t i = 0; i < g; ++i) {
      const AIRealMatrix m = space(i);
      // The start is set only when no segment is open, while the end is overwritten by each glyph.
      // A run that follows an underlined one therefore lengthens the same line.
      if (i == 0 && underline->Empty()) MapPoint(m, 0, -uo, underline->start);
      MapPoint(m, advanceOf(i) + tr, -uo, underline->end);
    }
    out->SetStrokeWidth(thickness);
  }
  if (k) {
    double start[2], end[2];
    // One line spans the whole run, from the origin of the first glyph to the far side of the last
    // one, without looking at the glyphs between.
    MapPoint(space(0), 0, -ko, start);
    MapPoint(space(g - 1), advanceOf(g - 1) + tr, -ko, end);
    out->SetStrokeWidth(thickness);
    StrokeLine(out, start, end);
  }
}

void ExportTextDecorations(ODLP_TAI* exporter, const ATE::ITextRangeEngine& range) {
  ODL_TBase* out = exporter->Current();
  if (!out) return;
  ODLPAI_UnderlineSegment segment;
  // Draws the open segment, if there is one, and always leaves an empty one, so calling it twice
  // draws nothing twice.
  auto flush = [&]() {
    if (!segment.Empty()) StrokeLine(exporter->Current(), segment.start, segment.end);
    segment = ODLPAI_UnderlineSegment();
  };
  int lineNumber = 0;
  // Line by line: the underline segment stays open across the runs of one line.
  for (ATE::ITextFramesIterator frames = range.GetTextFramesIterator(); frames.IsNotDone(); frames.Next()) {
    ATE::ITextFrameEngine frame(frames.Item());
    for (ATE::ITextLinesIterator lines = frame.GetTextLinesIterator(); lines.IsNotDone() && lineNumber < kWalkMax;
         lines.Next(), ++lineNumber) {
      ATE::ITextLine line(lines.Item());
      if (line.IsNull()) break;
      ATE::IGlyphRunsIterator runs = line.GetGlyphRunsIterator();
      if (runs.IsNull()) break;
      segment = ODLPAI_UnderlineSegment();
      for (int steps = 0; runs.IsNotDone() && steps < kWalkMax; runs.Next(), ++steps) {
        ATE::IGlyphRun run(runs.Item());
        EmitRunDecorations(exporter, run, frame, &segment);
        // A run without an underline ends the segment. Four runs of which only the third is not
        // underlined give two lines: one below the first two runs and one below the fourth.
        if (!run.GetCharFeatures().GetUnderline(nullptr)) flush();
      }
      // Closes the underline at the end of the text line; left open, it would be drawn on to the
      // next line.
      flush();
    }
  }
}

// Writes a frame as text and answers 0 when it is done or has no text. The other results tell
// ExportTextWithFallbacks that another form is needed. Exceptions end here and become such a
// result.
int32_t ExportTextFrame(AIArtHandle art, ODLP_TAI* exporter, bool outline) {
  try {
    ODL_TBase* out = exporter->Current();
    if (!out) return 0;
    const ATE::ITextRangeEngine range = RangeOf(art);
    if (range.IsNull()) return kODLPAI_TextRunFailed;
    if (range.GetSize() <= 0) return 0;
    // Checked before anything is written, so that the fallback starts with a clean output.
    if (TextLayoutDiffers(art)) return kODLPAI_TextIncomplete;
    const int32_t flags = GetTransparencyFlags(exporter, art);
    if (flags != 0) {
      // Overlapping glyphs and decorations of a frame with transparency have to blend with the
      // page as one object, so they are collected in a form that is a transparency group.
      ODLPAI_FormScope scope(exporter, art, nullptr);
      uint32_t id = 0;
      if (scope.MakeTransparencyGroup((flags & kODLPAI_FlagIsolated) != 0, (flags & kODLPAI_FlagKnockout) != 0,
                                      nullptr))
        id = scope.BeginForm();
      if (id > 0) {
        // Inside the form the text is painted opaque in normal mode, because the frame's own
        // blending is applied when the form is executed. Applied in both places, an opacity of 0.5
        // would come out as 0.25.
        exporter->Current()->BlendMode(0);
        exporter->Current()->ConstantAlpha(1.0);
        const int32_t r = ExportGlyphRuns(art, exporter, range, outline);
        if (r != 0) return r;  // the scope ends the form
        ExportTextDecorations(exporter, range);
        // The form has to be closed before the blend state is set, so that the state belongs to
        // the surrounding content and acts on the ExecProc below.
        scope.EndForm();
        exporter->Colors().SetBlendState(art, false);
        out->AIS(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art) ? 1 : 0);
        out->ExecProc(id, nullptr);
        return 0;
      }
      // A consumer that refuses the form gets the text unframed, with the art's blending: the
      // text is not lost.
    }
    exporter->Colors().SetBlendState(art, false);
    const int32_t r = ExportGlyphRuns(art, exporter, range, outline);
    if (r != 0) return r;
    ExportTextDecorations(exporter, range);
    return 0;
  } catch (const GException&) {
    // The result alone tells the caller, which outlines the frame and warns of it; the failure
    // goes to the diagnostics as information, not to the user as an error.
    exporter->Report(kSource, __LINE__, 1, "!IMP", "The font library failed on a text frame");
    return kODLPAI_TextException;
  } catch (...) {
    // Any other failure (a kernel exception, an unknown one) leaves the frame out the same way.
    exporter->Report(kSource, __LINE__, 1, "!IMP", "A text frame could not be exported");
    return kODLPAI_TextException;
  }
}

// ---- Text frames with fallbacks.

int32_t ExportTextWithFallbacks(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
  // Wraps the output in a form that carries the dictionary and calls itself with none, so the
  // nesting stops after one level. The form is executed whatever the inner result, since a
  // fallback may have filled it.
  if (privateDictionary) {
    ODLPAI_FormScope scope(exporter, art, nullptr);
    scope.SetPrivateDictionary(privateDictionary);
    const uint32_t id = scope.BeginForm();
    const int32_t r = ExportTextWithFallbacks(exporter, art, nullptr);
    scope.EndForm();
    if (id > 0 && exporter->Current()) exporter->Current()->ExecProc(id, nullptr);
    return r;
  }
  // Art that the host supplies for the frame takes the place of the text export: its result is
  // returned directly and no fallback follows.
  AIArtHandle own = nullptr;
  if (sAITextFrameSuite && sAITextFrameSuite->GetOwnArt(art, &own) == kNoErr && own) {
    exporter->artOrigins.push_back({art, 3});
    struct Pop {
      ODLP_TAI* exporter;
      ~Pop() { exporter->artOrigins.pop_back(); }
    } pop{exporter};
    return ExportArtObject(exporter, own, false);
  }
  // Each further step is tried only when the one before it has failed, and each warns the user,
  // since the text is then no longer text in the output.
  const int32_t r = ExportTextFrame(art, exporter, exporter->Options().outlineText != 0);
  if (r == 0) return 0;
  if (ExportTextOutlines(exporter, art)) {
    if (r == kODLPAI_TextIncomplete)
      Warn(exporter, art, "Text outlined", "Text outlined to prevent incomplete output due to an Adobe bug.");
    else
      Warn(exporter, art, "Text outlined", "The text could not be writen, text was outlined instead.");
    return 0;
  }
  Warn(exporter, art, "Text rasterized", "The text could not be outlined, text was rasterized instead.");
  return RasterizeAndExportArt(exporter, art, 300);
}

// ---- Opacity masks.

uint32_t BeginOpacityMask(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle maskArt, bool clip, bool invert) {
  ODL_TBase* out = exporter->Current();
  if (!out || !maskArt) return 0;
  SoftMask record{};
  record.type = ODL_SMASK_LUMINOSITY;
  for (double& b : record.background) b = clip ? 1.0 : 0.0;
  record.inverted = invert ? 1 : 0;
  ODLPAI_ColorConverter& colors = exporter->Colors();
  // Remembered so that colours found while the mask content is exported can be told from those
  // counted before.
  const int32_t colouredBefore = colors.duoColorantCount;
  uint32_t id = 0;
  {
    // The depth comes down however the mask content ends (a cancellation unwinds it).
    struct Depth {
      ODLPAI_ColorConverter& colors;
      explicit Depth(ODLPAI_ColorConverter& c) : colors(c) { ++colors.duoSoftMaskDepth; }
      ~Depth() { --colors.duoSoftMaskDepth; }
    } depth(colors);
    // Declared after the depth guard, so the form is closed while the depth still counts, even
    // when an exception ends the content early.
    ODLPAI_FormScope scope(exporter, maskArt, nullptr);
    if (scope.MakeTransparencyGroup(false, false, nullptr)) id = scope.BeginForm();
    if (id > 0) ExportGroupContents(exporter, maskArt);
    scope.EndForm();
  }
  // A mask whose form the consumer refused is not set: the dispatcher would never end it, and
  // it would mask everything that follows.
  if (id == 0) return 0;
  record.group = id;
  out->SMask(&record);
  // The count went up while the mask was exported, so its content holds colour. The mask is set
  // all the same; the warning only informs.
  if (colors.duoColorantCount > colouredBefore)
    Warn(exporter, art, "Colored opacity mask to be preprocessed in Drumvex",
         "Found objects containing colored opacity mask. This kind of mask will result in an extra pre-processing "
         "step when sent to the Drumvex.");
  return id;
}

// ---- Transparent gradients.

void SplitTransparentGradient(AIArtHandle art, const AIGradientStyle& style, ODLPAI_GradientSplitCache* cache,
                              bool fill) {
  if (!sAIGradientSuite || !sAIPathStyleSuite || !sAIArtSuite || !cache || !style.gradient) return;
  // The two derived gradients depend on the source gradient alone, so art that shares a gradient
  // shares the split, and a fill and a stroke can use the same entry.
  auto known = cache->find(style.gradient);
  if (known == cache->end()) {
    AIGradientHandle colour = nullptr, opacity = nullptr;
    ASInt16 type = kLinearGradient, count = 0;
    if (sAIGradientSuite->NewGradient(&colour) != kNoErr || sAIGradientSuite->NewGradient(&opacity) != kNoErr ||
        sAIGradientSuite->GetGradientType(style.gradient, &type) != kNoErr ||
        sAIGradientSuite->GetGradientStopCount(style.gradient, &count) != kNoErr)
      return;
    for (AIGradientHandle g : {colour, opacity}) sAIGradientSuite->SetGradientType(g, type);
    ASInt16 inserted = 0;
    for (ASInt16 i = 0; i < count; ++i) {
      AIGradientStop stop{};
      if (sAIGradientSuite->GetNthGradientStop(style.gradient, i, &stop) != kNoErr) break;
      // Each stop goes into both gradients: the colour one takes it fully opaque, the other takes
      // its opacity as a gray of 1 - x, so an opacity of 0.25 gives a gray of 0.75. Position and
      // midpoint are left as copied, which keeps the two ramps aligned.
      const AIReal x = stop.opacity;
      stop.opacity = 1;
      sAIGradientSuite->InsertGradientStop(colour, i, &stop);
      stop.color = AIColor{};
      stop.color.kind = kGrayColor;
      stop.color.c.g.gray = 1 - x;
      sAIGradientSuite->InsertGradientStop(opacity, i, &stop);
      ++inserted;
    }
    // The two stops a new gradient holds now follow the copied ones; they go last, so that the
    // gradient never has fewer than two stops on the way.
    for (AIGradientHandle g : {colour, opacity})
      for (int k = 0; k < 2 && inserted >= 2; ++k) sAIGradientSuite->DeleteGradientStop(g, inserted);
    known = cache->emplace(style.gradient, std::make_pair(colour, opacity)).first;
  }
  const auto [colour, opacity] = known->second;
  AIPathStyle path{};
  AIBoolean advanced = false;
  if (sAIPathStyleSuite->GetPathStyle(art, &path, &advanced) != kNoErr) return;
  // Both styles start as copies of the original, so the placement of the gradient is the same in
  // the art and in its mask.
  AIGradientStyle colourStyle = style, opacityStyle = style;
  colourStyle.gradient = colour;
  opacityStyle.gradient = opacity;
  AIColor& target = fill ? path.fill.color : path.stroke.color;
  target.kind = kGradient;
  target.c.b = colourStyle;
  // The style is set before the art is duplicated; the mask version is then made from the same
  // path.
  sAIPathStyleSuite->SetPathStyle(art, &path);
  AIArtHandle duplicate = nullptr;
  if (sAIArtSuite->DuplicateArt(art, kPlaceBelow, art, &duplicate) != kNoErr || !duplicate) return;
  AIPathStyle grey = path;
  AIColor& mask = fill ? grey.fill.color : grey.stroke.color;
  mask.c.b = opacityStyle;
  // The part that is not being split is switched off in the duplicate; otherwise its paint would
  // add to the mask.
  if (fill)
    grey.strokePaint = false;
  else
    grey.fillPaint = false;
  sAIPathStyleSuite->SetPathStyle(duplicate, &grey);
  if (sAIBlendStyleSuite) {
    // The art keeps its own opacity and blending mode. The duplicate is reset to 1 and mode 0, so
    // that they do not act a second time through the mask.
    sAIBlendStyleSuite->SetOpacity(duplicate, 1);
    sAIBlendStyleSuite->SetBlendingMode(duplicate, 0);
  }
  AIMaskRef maskRef = nullptr;
  if (!sAIMaskSuite || sAIMaskSuite->CreateMask(art) != kNoErr || sAIMaskSuite->GetMask(art, &maskRef) != kNoErr ||
      !maskRef)
    return;
  sAIMaskSuite->SetLinked(maskRef, true);
  sAIMaskSuite->SetClipping(maskRef, true);
  sAIMaskSuite->SetDisabled(maskRef, false);
  // Moves the duplicate from below the art into the mask. This has to happen before the release,
  // as the mask's art is reached through that reference.
  sAIArtSuite->ReorderArt(duplicate, kPlaceInsideOnBottom, sAIMaskSuite->GetArt(maskRef));
  sAIMaskSuite->Release(maskRef);
}

// Has to run before text is exported: it hooks this code into the general art export, which
// reaches text, opacity masks and gradient splits through these three entries.
void ODLPAI_InstallTextExporters() {
  ODLPAI_SetArtExporter(kTextFrameArt, ExportTextWithFallbacks);
  // The form's number is reduced to whether a mask was set.
  ODLPAI_SetSoftMaskStarter([](ODLP_TAI* exporter, AIArtHandle art, AIArtHandle maskArt, bool clipping, bool inverted) {
    return BeginOpacityMask(exporter, art, maskArt, clipping, inverted) != 0;
  });
  ODLPAI_SetGradientSplitter([](ODLP_TAI* exporter, AIArtHandle art, void* cache, int32_t fill) {
    if (!sAIPathStyleSuite) return;
    AIPathStyle style{};
    AIBoolean advanced = false;
    if (sAIPathStyleSuite->GetPathStyle(art, &style, &advanced) != kNoErr) return;
    const AIColor& c = fill ? style.fill.color : style.stroke.color;
    // The gradient member of the colour is meaningful only for this kind, so other paints leave
    // before it is read.
    if (c.kind != kGradient) return;
    // A cache passed in has to point to an ODLPAI_GradientSplitCache, since the void pointer
    // carries no type. With none, the exporter's own cache is used and its splits are shared by
    // later calls.
    auto* splits = cache ? static_cast<ODLPAI_GradientSplitCache*>(cache) : &exporter->GradientSplits();
    SplitTransparentGradient(art, c.c.b, splits, fill != 0);
  });
}
