// The text suites over the stand-in's text engine: a text frame's range, frames, lines and glyph
// runs ("ATE" suites), the fonts of its runs ("AI Font Suite"), the paint of their characters
// ("AIATE Paint Suite") and the frame's outlines ("AI Text Frame Suite").
//
// References: a text range and a text frame are the text frame art; a line is its TextLine; a
// glyph run, its character features and its two arrays are its GlyphRun; a font is the Font.
// Iterators are lists the suite allocates and Release frees.
#include <algorithm>
#include <cstring>

#include "host_internal.h"
#include "text_engine.h"

namespace qxhost {
namespace {

// A list of borrowed pointers with a cursor. The items belong to the document, and next runs from
// 0 to items.size(), where the walk is over.
struct RefList {
  std::vector<void*> items;
  size_t next = 0;
};

template <class Ref>
Ref newList(std::vector<void*> items) {
  // The reference is the list's own address, and the caller owns it until it passes it to the
  // Release of the matching iterator suite.
  auto* l = new RefList{std::move(items), 0};
  return reinterpret_cast<Ref>(l);
}
template <class Ref>
RefList* listOf(Ref r) {
  // A plain cast back, so the reference must be one that newList returned and Release has not yet
  // freed.
  return reinterpret_cast<RefList*>(r);
}

// Iterator functions of one kind of list.
template <class Suite, class Ref, class ItemRef>
void installIterator(Suite* b) {
  // The three iterator suites share this body and differ in their reference types. Callers loop
  // over IsNotDone, Item and Next, then call Release; for two items the cursor goes 0, 1, 2 and
  // IsNotDone turns false at 2.
  if (!b) return;
  b->IsNotDone = [](Ref r, AIBoolean* more) -> AIErr {
    if (!r || !more) return kBadParameterErr;
    *more = listOf(r)->next < listOf(r)->items.size();
    return kNoErr;
  };
  b->Next = [](Ref r) -> AIErr {
    if (!r) return kBadParameterErr;
    // The cursor stops at the end, so extra calls of Next succeed without effect.
    if (listOf(r)->next < listOf(r)->items.size()) ++listOf(r)->next;
    return kNoErr;
  };
  b->Item = [](Ref r, ItemRef* out) -> AIErr {
    if (!r || !out) return kBadParameterErr;
    RefList* l = listOf(r);
    // Reached on an empty list or after the last item; the output is left untouched.
    if (l->next >= l->items.size()) return kAIOutOfRangeErr;
    *out = reinterpret_cast<ItemRef>(l->items[l->next]);
    return kNoErr;
  };
  b->Release = [](Ref r) -> AIErr {
    // Frees the list but not the lines, runs or frames it points to. A null reference is accepted,
    // as deleting null does nothing.
    delete listOf(r);
    return kNoErr;
  };
}

// Serves art handles as well as text range and text frame references, since GetATETextRange and
// GetTextFrames hand out the frame's Art pointer under those types. Art of another type gives
// null.
Art* frameOf(void* ref) {
  Art* a = artOf(reinterpret_cast<AIArtHandle>(ref));
  return a && a->type == kTextFrameArt ? a : nullptr;
}
// The reference is the address of a run inside its line, so it holds only as long as that run
// stays where it is.
GlyphRun* runOf(void* ref) { return reinterpret_cast<GlyphRun*>(ref); }

// Asks the current document whether the key is one of its live fonts before the pointer is used,
// so callers that get a font back also know that currentDoc() is not null.
Font* fontOf(AIFontKey key) {
  Document* d = currentDoc();
  auto* f = reinterpret_cast<Font*>(key);
  return d && d->isLiveFont(f) ? f : nullptr;
}

// The size max includes the terminator, and longer text is cut without an error: "Helvetica" with
// max 5 becomes "Helv", and max 1 gives an empty string.
AIErr copyText(const std::string& s, char* out, ASInt32 max) {
  if (!out || max <= 0) return kBadParameterErr;
  const size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return kNoErr;
}

}  // namespace

// Fills the function table of each text suite whose block hostBlock returns and skips the others.
// The entries are lambdas without captures, as plain function pointers need, so their state comes
// from the references passed in or from currentDoc().
void installTextSuites() {
  if (auto* b = hostBlock<AITextFrameSuite>(kAITextFrameSuite, kAITextFrameSuiteVersion)) {
    b->GetATETextRange = [](AIArtHandle h, ATE::TextRangeRef* out) -> AIErr {
      if (!out) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      *out = reinterpret_cast<ATE::TextRangeRef>(a);
      return kNoErr;
    };
    b->GetType = [](AIArtHandle h, ASInt16* type) -> AIErr {
      if (!type) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      *type = a->text.kind;
      return kNoErr;
    };
    // Threaded text: a frame with a frame before or after it in its thread.
    b->PartOfLinkedText = [](AIArtHandle h, AIBoolean* linked) -> AIErr {
      if (!linked) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      *linked = a->text.threadPrev != nullptr || a->text.threadNext != nullptr;
      return kNoErr;
    };
    // The neighbours of a frame in its thread; null at either end.
    b->GetNextFrame = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      if (!out) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      *out = handleOf(a->text.threadNext);
      return kNoErr;
    };
    b->GetPrevFrame = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      if (!out) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      *out = handleOf(a->text.threadPrev);
      return kNoErr;
    };
    // Threads the second frame after the first.
    b->Link = [](AIArtHandle first, AIArtHandle second) -> AIErr {
      Art* a = frameOf(first);
      Art* c = frameOf(second);
      if (!a || !c) return kAIBadArtErr;
      return a->doc->linkText(*a, *c);
    };
    // The glyphs of every run as compound paths in the run's fill, in a group above the frame.
    b->CreateOutline = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      if (!out) return kBadParameterErr;
      Art* a = frameOf(h);
      if (!a) return kAIBadArtErr;
      // Refused before any art is created, so a frame that cannot be outlined leaves no empty
      // group behind.
      if (a->text.outlineFails || a->text.lines.empty()) return kAIWrongTypeErr;
      Document* d = a->doc;
      Art* group = nullptr;
      if (AIErr e = d->newArt(kGroupArt, kPlaceAbove, a, &group)) return e;
      const AIRealMatrix& fm = a->text.matrix;
      for (const TextLine& line : a->text.lines)
        for (const GlyphRun& run : line.runs) {
          // Each run gets its own compound path, even if none of its glyphs yields a contour.
          Art& compound = d->addCompound(*group);
          compound.style.fillPaint = run.paint.fillPaint;
          compound.style.fill = run.paint.fill;
          // The outlines carry the run's fill alone; a stroke on the characters is not taken over.
          compound.style.strokePaint = false;
          // Pairs glyphs with origins and stops at the shorter list, so neither is read past its
          // end.
          const size_t n = std::min(run.glyphs.size(), run.origins.size());
          for (size_t i = 0; i < n; ++i) {
            // Declared inside the loop because engineGlyphOutline appends; a shared list would
            // repeat the earlier glyphs.
            std::vector<std::vector<AIPathSegment>> contours;
            // Glyph IDs were chosen in the shown font, so the outline must come from that font
            // too. A glyph that cannot be read is skipped and the rest of the run goes on.
            if (!engineGlyphOutline(d->shownFont(*run.font), run.glyphs[i], &contours)) continue;
            const double sx = run.size * run.hScale, sy = run.size * run.vScale;
            for (auto& contour : contours) {
              for (AIPathSegment& s : contour)
                for (AIRealPoint* p : {&s.p, &s.in, &s.out}) {
                  // Goes from em to the frame's space, then through the frame's matrix. A point at
                  // 0.5 em, size 12, scale 1 and origin 100 gives x = 106; a matrix that just
                  // shifts by tx = 10 takes it to 116.
                  const double x = run.origins[i].h + p->h * sx, y = run.origins[i].v + p->v * sy;
                  p->h = static_cast<AIReal>(fm.a * x + fm.c * y + fm.tx);
                  p->v = static_cast<AIReal>(fm.b * x + fm.d * y + fm.ty);
                }
              Art& path = d->addPath(compound, contour, true);
              path.style = compound.style;
            }
          }
        }
      *out = handleOf(group);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATETextRangeSuite>(kATETextRangeSuite, kATETextRangeSuiteVersion)) {
    b->GetSize = [](ATE::TextRangeRef r, ASInt32* size) -> AIErr {
      Art* a = frameOf(r);
      if (!a || !size) return kBadParameterErr;
      // Counts UTF-16 units over all runs, adding nothing for line ends. The sum is capped so that
      // it fits the signed 32-bit result.
      size_t n = 0;
      for (const TextLine& l : a->text.lines)
        for (const GlyphRun& run : l.runs) n += run.contents.size();
      *size = static_cast<ASInt32>(std::min<size_t>(n, 0x7FFFFFFF));
      return kNoErr;
    };
    // The list holds this one frame, even when it is threaded to others; neighbours are reached
    // through GetNextFrame and GetPrevFrame.
    b->GetTextFrames = [](ATE::TextRangeRef r, ATE::TextFramesIteratorRef* out) -> AIErr {
      Art* a = frameOf(r);
      if (!a || !out) return kBadParameterErr;
      *out = newList<ATE::TextFramesIteratorRef>({a});
      return kNoErr;
    };
  }
  installIterator<ATETextFramesIteratorSuite, ATE::TextFramesIteratorRef, ATE::TextFrameRef>(
      hostBlock<ATETextFramesIteratorSuite>(kATETextFramesIteratorSuite, kATETextFramesIteratorSuiteVersion));
  installIterator<ATETextLinesIteratorSuite, ATE::TextLinesIteratorRef, ATE::TextLineRef>(
      hostBlock<ATETextLinesIteratorSuite>(kATETextLinesIteratorSuite, kATETextLinesIteratorSuiteVersion));
  installIterator<ATEGlyphRunsIteratorSuite, ATE::GlyphRunsIteratorRef, ATE::GlyphRunRef>(
      hostBlock<ATEGlyphRunsIteratorSuite>(kATEGlyphRunsIteratorSuite, kATEGlyphRunsIteratorSuiteVersion));
  if (auto* b = hostBlock<ATETextFrameSuite>(kATETextFrameSuite, kATETextFrameSuiteVersion)) {
    b->GetTextLinesIterator = [](ATE::TextFrameRef r, ATE::TextLinesIteratorRef* out) -> AIErr {
      Art* a = frameOf(r);
      if (!a || !out) return kBadParameterErr;
      std::vector<void*> lines;
      // The loop takes references because the list needs the addresses of the frame's own lines; a
      // copy would be gone after each step. The pointers hold while the lines stay in place, so
      // the iterator should not outlive a change to the frame's text.
      for (TextLine& l : a->text.lines) lines.push_back(&l);
      *out = newList<ATE::TextLinesIteratorRef>(std::move(lines));
      return kNoErr;
    };
    b->GetMatrix = [](ATE::TextFrameRef r, AIRealMatrix* m) -> AIErr {
      Art* a = frameOf(r);
      if (!a || !m) return kBadParameterErr;
      *m = a->text.matrix;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATETextLineSuite>(kATETextLineSuite, kATETextLineSuiteVersion)) {
    // The line reference is the TextLine's address from the lines iterator and is checked for null
    // alone. A line without runs gives an empty list, on which IsNotDone is false at once.
    b->GetGlyphRunsIterator = [](ATE::TextLineRef r, ATE::GlyphRunsIteratorRef* out) -> AIErr {
      if (!r || !out) return kBadParameterErr;
      std::vector<void*> runs;
      for (GlyphRun& run : reinterpret_cast<TextLine*>(r)->runs) runs.push_back(&run);
      *out = newList<ATE::GlyphRunsIteratorRef>(std::move(runs));
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATEGlyphRunSuite>(kATEGlyphRunSuite, kATEGlyphRunSuiteVersion)) {
// Declares run in the calling function's scope, which is why the declaration stands outside the do
// block, and returns from that function when the reference or output is null. It must therefore be
// used once per function, before run is needed.
#define QX_RUN(r, out)                           \
  GlyphRun* run = runOf(r);                      \
  do {                                           \
    if (!run || !(out)) return kBadParameterErr; \
  } while (0)
    // Reports the stored glyphCount, which layoutRun sets to the length of glyphs; code that
    // changes the glyphs must keep the two in step.
    b->GetSize = [](ATE::GlyphRunRef r, ASInt32* n) -> AIErr {
      QX_RUN(r, n);
      *n = run->glyphCount;
      return kNoErr;
    };
    // Counts UTF-16 units, not glyphs: a run of one character outside the basic plane has size 1
    // and character count 2.
    b->GetCharacterCount = [](ATE::GlyphRunRef r, ASInt32* n) -> AIErr {
      QX_RUN(r, n);
      *n = static_cast<ASInt32>(run->contents.size());
      return kNoErr;
    };
    // The array reference is the run itself, as are those from GetGlyphIDs and GetCharFeatures.
    // Nothing is allocated, so there is nothing to release, and the reference lasts as long as the
    // run.
    b->GetOrigins = [](ATE::GlyphRunRef r, ATE::ArrayRealPointRef* out) -> AIErr {
      QX_RUN(r, out);
      *out = reinterpret_cast<ATE::ArrayRealPointRef>(run);
      return kNoErr;
    };
    b->GetGlyphIDs = [](ATE::GlyphRunRef r, ATE::ArrayGlyphIDRef* out) -> AIErr {
      QX_RUN(r, out);
      *out = reinterpret_cast<ATE::ArrayGlyphIDRef>(run);
      return kNoErr;
    };
    b->GetMatrix = [](ATE::GlyphRunRef r, AIRealMatrix* m) -> AIErr {
      QX_RUN(r, m);
      *m = run->matrix;
      return kNoErr;
    };
    b->GetCharFeatures = [](ATE::GlyphRunRef r, ATE::CharFeaturesRef* out) -> AIErr {
      QX_RUN(r, out);
      *out = reinterpret_cast<ATE::CharFeaturesRef>(run);
      return kNoErr;
    };
    // The value comes from the layout spec, where 1 means vertical. GetGlyphAdvance of the font
    // suite uses another coding, with 2 for vertical.
    b->GetGlyphOrientation = [](ATE::GlyphRunRef r, ASInt32* o) -> AIErr {
      QX_RUN(r, o);
      *o = run->orientation;
      return kNoErr;
    };
    // For runs made by layoutRun this is a distance already multiplied by the font size, not
    // thousandths of an em.
    b->GetTracking = [](ATE::GlyphRunRef r, AIReal* v) -> AIErr {
      QX_RUN(r, v);
      *v = run->tracking;
      return kNoErr;
    };
    // Also scaled by the font size in layoutRun, and positive below the baseline.
    b->GetUnderlinePosition = [](ATE::GlyphRunRef r, AIReal* v) -> AIErr {
      QX_RUN(r, v);
      *v = run->underlinePosition;
      return kNoErr;
    };
    b->GetUnderlineThickness = [](ATE::GlyphRunRef r, AIReal* v) -> AIErr {
      QX_RUN(r, v);
      *v = run->underlineThickness;
      return kNoErr;
    };
    // Gives the font the run was asked for, even if it is missing and another one is shown; the
    // font suite applies the substitution when it reads glyphs or metrics.
    b->GetFlattenedFont = [](ATE::GlyphRunRef r, ATE::FontRef* f) -> AIErr {
      QX_RUN(r, f);
      *f = reinterpret_cast<ATE::FontRef>(run->font);
      return kNoErr;
    };
    // Without a buffer the length; else up to max units copied and their count.
    b->GetContents = [](ATE::GlyphRunRef r, ASUnicode* text, ASInt32 max, ASInt32* length) -> AIErr {
      QX_RUN(r, length);
      if (!text) {
        *length = static_cast<ASInt32>(run->contents.size());
        return kNoErr;
      }
      // Checked before the cast below, where a negative max would turn into a huge count.
      if (max < 0) return kBadParameterErr;
      // No terminator is written, so callers rely on the returned length: 5 units with max 3 copy
      // 3 and report 3. The cut may fall inside a surrogate pair.
      const size_t n = std::min(run->contents.size(), static_cast<size_t>(max));
      std::copy(run->contents.begin(), run->contents.begin() + static_cast<std::ptrdiff_t>(n), text);
      *length = static_cast<ASInt32>(n);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATEArrayRealPointSuite>(kATEArrayRealPointSuite, kATEArrayRealPointSuiteVersion)) {
    b->GetSize = [](ATE::ArrayRealPointRef r, ASInt32* n) -> AIErr {
      QX_RUN(r, n);
      *n = static_cast<ASInt32>(run->origins.size());
      return kNoErr;
    };
    b->Item = [](ATE::ArrayRealPointRef r, ASInt32 i, AIRealPoint* p) -> AIErr {
      QX_RUN(r, p);
      // The sign is tested first, as a negative index cast to size_t would wrap. The origins are
      // in the frame's space, before the frame's matrix.
      if (i < 0 || static_cast<size_t>(i) >= run->origins.size()) return kAIOutOfRangeErr;
      *p = run->origins[static_cast<size_t>(i)];
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATEArrayGlyphIDSuite>(kATEArrayGlyphIDSuite, kATEArrayGlyphIDSuiteVersion)) {
    b->GetSize = [](ATE::ArrayGlyphIDRef r, ASInt32* n) -> AIErr {
      QX_RUN(r, n);
      *n = static_cast<ASInt32>(run->glyphs.size());
      return kNoErr;
    };
    b->Item = [](ATE::ArrayGlyphIDRef r, ASInt32 i, ASUInt16* g) -> AIErr {
      QX_RUN(r, g);
      // Same index as in the origins array: layoutRun adds one entry to each per glyph.
      if (i < 0 || static_cast<size_t>(i) >= run->glyphs.size()) return kAIOutOfRangeErr;
      *g = run->glyphs[static_cast<size_t>(i)];
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<ATECharFeaturesSuite>(kATECharFeaturesSuite, kATECharFeaturesSuiteVersion)) {
    // The value is filled in even when assigned comes back false, so callers have to look at the
    // flag before they treat the size as set on the run. The two scale getters work the same way.
    b->GetFontSize = [](ATE::CharFeaturesRef r, AIBoolean* assigned, AIReal* v) -> AIErr {
      QX_RUN(r, assigned);
      if (!v) return kBadParameterErr;
      *assigned = run->sizeAssigned;
      *v = run->size;
      return kNoErr;
    };
    b->GetHorizontalScale = [](ATE::CharFeaturesRef r, AIBoolean* assigned, AIReal* v) -> AIErr {
      QX_RUN(r, assigned);
      if (!v) return kBadParameterErr;
      *assigned = run->hScaleAssigned;
      *v = run->hScale;
      return kNoErr;
    };
    b->GetVerticalScale = [](ATE::CharFeaturesRef r, AIBoolean* assigned, AIReal* v) -> AIErr {
      QX_RUN(r, assigned);
      if (!v) return kBadParameterErr;
      *assigned = run->vScaleAssigned;
      *v = run->vScale;
      return kNoErr;
    };
    // Underline has no assigned flag in the run, so it is reported as assigned whether it is on or
    // off; strikethrough does the same.
    b->GetUnderline = [](ATE::CharFeaturesRef r, AIBoolean* assigned, AIBoolean* v) -> AIErr {
      QX_RUN(r, assigned);
      if (!v) return kBadParameterErr;
      *assigned = true;
      *v = run->underline;
      return kNoErr;
    };
    b->GetStrikethrough = [](ATE::CharFeaturesRef r, AIBoolean* assigned, AIBoolean* v) -> AIErr {
      QX_RUN(r, assigned);
      if (!v) return kBadParameterErr;
      *assigned = true;
      *v = run->strikethrough;
      return kNoErr;
    };
    b->GetFillColorAssigned = [](ATE::CharFeaturesRef r, AIBoolean* assigned) -> AIErr {
      QX_RUN(r, assigned);
      *assigned = run->fillAssigned;
      return kNoErr;
    };
    b->GetStrokeColorAssigned = [](ATE::CharFeaturesRef r, AIBoolean* assigned) -> AIErr {
      QX_RUN(r, assigned);
      *assigned = run->strokeAssigned;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIATEPaintSuite>(kAIATEPaintSuite, kAIATEPaintSuiteVersion)) {
    b->GetAIPathStyleAndMap = [](ATE::CharFeaturesRef r, AIPathStyle* style, AIPathStyleMap* map) -> AIErr {
      QX_RUN(r, style);
      if (!map) return kBadParameterErr;
      *style = run->paint;
      // Works on the caller's copy: a fill or stroke whose colour is not assigned reads as not
      // painted, while the run keeps its own flags. The map is passed on unchanged.
      style->fillPaint = style->fillPaint && run->fillAssigned;
      style->strokePaint = style->strokePaint && run->strokeAssigned;
      *map = run->paintMap;
      return kNoErr;
    };
    b->GetTransparencyAttrs = [](ATE::CharFeaturesRef r, AIDictionaryRef dictionary) -> AIErr {
      // The dictionary takes the place of an output here, so a null one is refused by the same
      // check.
      QX_RUN(r, dictionary);
      Dict* d = reinterpret_cast<Dict*>(dictionary);
      // The blend mode is stored as an integer and the opacity as a real, so readers must fetch
      // each entry with the matching type.
      Entry* mode = newEntry(IntegerType);
      mode->i = run->blendMode;
      dictSet(*d, "Mode", mode);
      Entry* opacity = newEntry(RealType);
      opacity->r = run->opacity;
      dictSet(*d, "Opacity", opacity);
      return kNoErr;
    };
    // The paint of the characters (their local features) from a path style: the fields the map
    // marks.
    b->SetAIPathStyle = [](ATE::CharFeaturesRef r, const AIPathStyle* style, const AIPathStyleMap* map) -> AIErr {
      QX_RUN(r, style);
      if (!map) return kBadParameterErr;
      // Whether to paint and what to paint with are separate marks: a map with fill alone changes
      // the colour data and leaves the fill switched on or off as it was. Unmarked fields keep
      // their values.
      if (map->fillPaint) run->paint.fillPaint = style->fillPaint;
      if (map->fill) run->paint.fill = style->fill;
      if (map->strokePaint) run->paint.strokePaint = style->strokePaint;
      if (map->stroke) run->paint.stroke = style->stroke;
      return kNoErr;
    };
  }
#undef QX_RUN
  if (auto* b = hostBlock<AIFontSuite>(kAIFontSuite, kAIFontSuiteVersion)) {
    b->FontKeyFromFont = [](ATE::FontRef font, AIFontKey* key) -> AIErr {
      if (!key) return kBadParameterErr;
      // Key and font reference are the same pointer, so the conversion is a cast plus the check
      // that the current document knows the font.
      auto k = reinterpret_cast<AIFontKey>(font);
      if (!fontOf(k)) return kAINotFoundErr;
      *key = k;
      return kNoErr;
    };
    b->GetFontName = [](AIFontKey key, char* name, ASInt32 max) -> AIErr {
      Font* f = fontOf(key);
      if (!f) return kBadParameterErr;
      return copyText(f->name, name, max);
    };
    b->GetFontInfo = [](AIFontKey key, AIFontInfo* info) -> AIErr {
      Font* f = fontOf(key);
      // The info is that of the font asked for, including its missing flag and substitute index,
      // not that of the font shown in its place.
      if (!f || !info) return kBadParameterErr;
      *info = f->info;
      return kNoErr;
    };
    b->IndexFontList = [](ASInt32 index, AIFontKey* key) -> AIErr {
      Document* d = currentDoc();
      if (!d || !key) return kBadParameterErr;
      // The index runs over the document's font list, the same numbering that substituteIndex uses
      // in shownFont.
      if (index < 0 || static_cast<size_t>(index) >= d->fonts.size()) return kAIOutOfRangeErr;
      *key = reinterpret_cast<AIFontKey>(d->fonts[static_cast<size_t>(index)].get());
      return kNoErr;
    };
    // Counts all the files listed for the font, though the text engine reads glyphs from the first
    // one.
    b->CountFontFiles = [](AIFontKey key, ASInt32* n) -> AIErr {
      Font* f = fontOf(key);
      if (!f || !n) return kBadParameterErr;
      *n = static_cast<ASInt32>(f->files.size());
      return kNoErr;
    };
    b->GetFontFilePath = [](AIFontKey key, ASInt32 i, char* path, ASInt32 max) -> AIErr {
      Font* f = fontOf(key);
      if (!f) return kBadParameterErr;
      // A bad index gives an out-of-range error, distinct from the parameter error for an unknown
      // font or unusable buffer.
      if (i < 0 || static_cast<size_t>(i) >= f->files.size()) return kAIOutOfRangeErr;
      return copyText(f->files[static_cast<size_t>(i)], path, max);
    };
    b->GetGlyphInfo = [](AIFontKey key, ASInt32 glyph, AIGlyphInfo* info) -> AIErr {
      Font* f = fontOf(key);
      if (!f || !info || glyph < 0) return kBadParameterErr;
      *info = AIGlyphInfo{};
      // A glyph that no character maps to is not an error: the call succeeds with length 0. Like
      // the advance and metrics below, the lookup uses the shown font, whose glyph IDs the runs
      // hold.
      info->length = engineGlyphText(currentDoc()->shownFont(*f), static_cast<unsigned>(glyph), info->text);
      return kNoErr;
    };
    // Orientation 1 horizontal, 2 vertical; em.
    b->GetGlyphAdvance = [](AIFontKey key, ASInt32 glyph, ASInt32 orientation, AIReal* advance) -> AIErr {
      Font* f = fontOf(key);
      if (!f || !advance || glyph < 0) return kBadParameterErr;
      // Any orientation other than 2 is measured as horizontal.
      return engineGlyphAdvance(currentDoc()->shownFont(*f), static_cast<unsigned>(glyph), orientation == 2, advance)
                 ? kNoErr
                 : kAINotFoundErr;
    };
    b->GetFontMetrics = [](AIFontKey key, AIFontMetrics* m) -> AIErr {
      Font* f = fontOf(key);
      if (!f || !m) return kBadParameterErr;
      // The engine writes all four values, so the underline pair is received here and dropped.
      // With ascent 0.75 and descent 0.25 the result is 1.0, -0.75 and 0.25: total height, then
      // top and bottom measured downwards from the baseline.
      AIReal ascent = 0, descent = 0, position = 0, thickness = 0;
      if (!engineFontMetrics(currentDoc()->shownFont(*f), &ascent, &descent, &position, &thickness))
        return kAINotFoundErr;
      *m = AIFontMetrics{ascent + descent, -ascent, descent};
      return kNoErr;
    };
  }
}

}  // namespace qxhost
