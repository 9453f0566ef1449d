// The host's document suites over the in-memory document.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host_internal.h"

namespace qxhost {
namespace {

// Declares d as the current document in the enclosing function and leaves that function with
// kNoDocumentErr when there is none. The declaration stays outside the do/while so that d is in
// scope for the statements after the macro. That makes it two statements: it needs a braced block
// and can be used once per scope, in a function that returns AIErr.
#define QX_DOC                     \
  Document* d = currentDoc();      \
  do {                             \
    if (!d) return kNoDocumentErr; \
  } while (0)
// Same shape as QX_DOC, for a handle: a becomes the art that artOf finds, and a null result ends
// the call with kAIBadArtErr. The art knows its document through a->doc, which the callbacks use
// for edits in place of the current document.
#define QX_ART(h)                \
  Art* a = artOf(h);             \
  do {                           \
    if (!a) return kAIBadArtErr; \
  } while (0)
// Rejects a null pointer with kBadParameterErr. Callbacks put it ahead of QX_DOC and QX_ART, so a
// null argument is reported before a missing document or a bad handle, and before anything has
// changed. It is used for required input pointers as well as for outputs.
#define QX_OUT(p)                      \
  do {                                 \
    if (!(p)) return kBadParameterErr; \
  } while (0)

// The position of an art among its parent's children. Walks step from one sibling to the next,
// so the last position found under each of a few recent parents is tried first (and checked):
// a walk over n siblings then costs n steps, not n squared. c.size() when the art is not there.
size_t positionInParent(const Art* a) {
  // One remembered lookup: a parent and the index last found under it. The parent pointer is
  // compared and not followed, and the index is no more than a guess, so an entry left over from a
  // parent that has since changed costs a failed check and nothing else.
  struct Recent {
    const Art* parent = nullptr;
    size_t index = 0;
  };
  // Eight slots, filled in rotation through next. Both are function statics shared by all callers
  // and there is no lock, so the function counts on being called from one thread at a time.
  static Recent recent[8];
  static size_t next = 0;
  const auto& c = a->parent->children;
  for (Recent& r : recent) {
    if (r.parent != a->parent) continue;
    // Tries the following, the same and the preceding index, which covers a forward walk, a
    // repeated question and a backward walk. After a hit at 4, asking for the next sibling matches
    // guess 5 at once. When r.index is 0 the last guess wraps to the largest size_t, and at the
    // end of the list the first guess equals c.size(); the bound test drops both before c is
    // indexed.
    for (size_t guess : {r.index + 1, r.index, r.index - 1})
      if (guess < c.size() && c[guess] == a) {
        r.index = guess;
        return guess;
      }
  }
  // The plain search makes the answer independent of the remembered entries; they change the cost
  // and not the result. A position found this way goes into the slot filled longest ago, while a
  // failed search is not stored. The same parent may therefore hold several slots, and the loop
  // above tries them one after another.
  const size_t i = static_cast<size_t>(std::find(c.begin(), c.end(), a) - c.begin());
  if (i < c.size()) {
    recent[next] = {a->parent, i};
    next = (next + 1) % 8;
  }
  return i;
}

// isfinite is false for NaN and for both infinities, so one test per coordinate keeps all three
// out.
bool finite(const AIRealPoint& p) { return std::isfinite(p.h) && std::isfinite(p.v); }
// Checks the anchor and both control points of n segments. The path setters call it on the whole
// batch before they copy, so a bad segment in the middle leaves the path as it was. With n of 0
// there is nothing to object to and the result is true.
bool finiteSegments(const AIPathSegment* s, ASInt16 n) {
  for (ASInt16 i = 0; i < n; ++i)
    if (!finite(s[i].p) || !finite(s[i].in) || !finite(s[i].out)) return false;
  return true;
}
// Used on matrices that come from a caller and also on computed ones, because finite factors can
// still overflow to infinity when they are multiplied.
bool finite(const AIRealMatrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.tx) &&
         std::isfinite(m.ty);
}

// True for two path arts with the same closed flag, the same number of segments and exactly equal
// coordinates; there is no tolerance. Null or another art type gives false, so results of artOf
// can be passed in unchecked. Start point and direction count: the same outline begun at another
// segment is unequal. Paint is not compared.
bool equalPaths(const Art* x, const Art* y) {
  if (!x || !y || x->type != kPathArt || y->type != kPathArt || x->closed != y->closed ||
      x->segments.size() != y->segments.size())
    return false;
  for (std::size_t i = 0; i < x->segments.size(); ++i) {
    auto& s = x->segments[i];
    auto& t = y->segments[i];
    if (s.p.h != t.p.h || s.p.v != t.p.v || s.in.h != t.in.h || s.in.v != t.in.v || s.out.h != t.out.h ||
        s.out.v != t.out.v)
      return false;
  }
  return true;
}

// The sample layout of a raster art: 8-bit samples, channels interleaved, rows byteWidth apart.
struct Samples {
  ASInt32 width = 0, height = 0, channels = 0;
};
// Derives the layout from the raster record and checks it against the pixel buffer, so that the
// indices formed in forEachSample stay inside a.pixels. Bounds 10 wide and 4 high with 24 bits per
// pixel and a byteWidth of 32 give 3 channels; 32 / 3 = 10 pixels fit a row, and the buffer needs
// at least 4 * 32 = 128 bytes. *s is written on success alone.
AIErr samplesOf(const Art& a, Samples* s) {
  const AIRasterRecord& r = a.raster;
  // Pixel bounds count downwards: bottom is the larger number here, whereas in the AIRealRect
  // values of this code top is the larger one. Empty and inverted bounds give w or h of 0 or less
  // and are refused below.
  const long w = long(r.bounds.right) - r.bounds.left, h = long(r.bounds.bottom) - r.bounds.top;
  if (r.bitsPerPixel <= 0 || r.bitsPerPixel % 8 != 0 || w <= 0 || h <= 0 || r.byteWidth <= 0) return kAIWrongTypeErr;
  const long ch = r.bitsPerPixel / 8;
  // Both size tests divide instead of multiplying, so a large width or height cannot overflow the
  // comparison. Rows may be padded: a byteWidth greater than the pixels need is accepted.
  if (r.byteWidth / ch < w) return kAIWrongTypeErr;
  if (std::size_t(h) > a.pixels.size() / std::size_t(r.byteWidth)) return kAIOutOfRangeErr;  // fewer samples than rows
  *s = Samples{ASInt32(w), ASInt32(h), ASInt32(ch)};
  return kNoErr;
}
// Hands f a reference to one channel's sample of each pixel, so f can read or write it. With 3
// channels and a byteWidth of 32, channel 1 of pixel x = 2 in row y = 1 is byte 32 + 6 + 1 = 39.
// Padding at the end of a row is not visited. Nothing is checked here: s must come from samplesOf
// for the same art, and channel must lie within s.channels.
template <typename F>
void forEachSample(Art& a, const Samples& s, ASInt32 channel, F f) {
  for (long y = 0; y < s.height; ++y)
    for (long x = 0; x < s.width; ++x) f(a.pixels[std::size_t(y * a.raster.byteWidth + x * s.channels + channel)]);
}
// Finds the lowest and highest sample of one channel. The range starts inside out, from 255 down
// to 0, so the first sample sets both ends; samplesOf refuses images without pixels, so there is
// at least one sample and lo <= hi on return. On an error the outputs are left alone.
AIErr channelRange(Art& a, ASInt32 channel, ASUInt8* lo, ASUInt8* hi) {
  Samples s;
  if (AIErr e = samplesOf(a, &s)) return e;
  if (channel < 0 || channel >= s.channels) return kAIOutOfRangeErr;
  ASUInt8 l = 255, u = 0;
  forEachSample(a, s, channel, [&](uint8_t& v) {
    l = std::min(l, v);
    u = std::max(u, v);
  });
  *lo = l;
  *hi = u;
  return kNoErr;
}

// Accepts the handle only if the current document's isLiveLayer agrees, and gives null otherwise.
// With no current document every handle is refused. Nothing here reads through the pointer before
// that check.
Layer* layerOf(AILayerHandle h) {
  auto* l = reinterpret_cast<Layer*>(h);
  Document* d = currentDoc();
  return d && d->isLiveLayer(l) ? l : nullptr;
}
// Declares l for the rest of the enclosing block or returns kBadParameterErr. Because layerOf
// needs a current document, having none is reported as a bad parameter too, unless QX_DOC ran
// first and answered kNoDocumentErr.
#define QX_LAYER(h)                  \
  Layer* l = layerOf(h);             \
  do {                               \
    if (!l) return kBadParameterErr; \
  } while (0)
AILayerHandle lh(Layer* l) { return reinterpret_cast<AILayerHandle>(l); }

// Keys are interned for the life of the process, so a key pointer stays valid.
AIDictKey intern(const char* s) {
  static auto* keys = new std::set<std::string>;
  return keys->insert(s).first->c_str();
}
// These four casts take no count and check nothing: the caller must still hold the dictionary or
// entry when its reference arrives here.
Dict* dictOf(AIDictionaryRef r) { return reinterpret_cast<Dict*>(r); }
AIDictionaryRef dref(Dict* d) { return reinterpret_cast<AIDictionaryRef>(d); }
Entry* entryOf(AIEntryRef r) { return reinterpret_cast<Entry*>(r); }
AIEntryRef eref(Entry* e) { return reinterpret_cast<AIEntryRef>(e); }

// Shared path of the typed dictionary getters: find the entry, compare its type, then let f copy
// the value out. f runs on an exact type match alone, so after kAINotFoundErr or kAIWrongTypeErr
// the caller's output is as it was. Nothing is converted; an integer entry cannot be read as a
// real. When f gives out a counted object it must add the caller's count itself.
template <class F>
AIErr getTyped(AIDictionaryRef dr, AIDictKey k, AIEntryType t, F f) {
  if (!dr || !k) return kBadParameterErr;
  Entry* e = dictFind(*dictOf(dr), k);
  if (!e) return kAINotFoundErr;
  if (e->type != t) return kAIWrongTypeErr;
  f(*e);
  return kNoErr;
}
// Stores e under k. The caller hands over its count on e: the refusals release it here, and the
// setters do nothing more with e after the call. A caller that wants to keep its entry adds a
// count first, as Set does.
AIErr setEntry(AIDictionaryRef dr, AIDictKey k, Entry* e) {
  if (!dr || !k) {
    release(e);
    return kBadParameterErr;
  }
  const HostSettings& hs = state().settings;
  // The settings can make writes fail, for single keys or for the whole non-recorded dictionary of
  // the current document. This is decided before dictSet, so after kAIStoreFullErr the value that
  // was under k is still there.
  bool refused = std::find(hs.refusedDictionaryKeys.begin(), hs.refusedDictionaryKeys.end(), std::string(k)) !=
                 hs.refusedDictionaryKeys.end();
  if (hs.refuseNonRecordedWrites)
    if (Document* d = currentDoc()) refused = refused || dictOf(dr) == &d->nonRecordedDictionary();
  if (refused) {
    release(e);
    return kAIStoreFullErr;
  }
  dictSet(*dictOf(dr), k, e);
  // The document marked is the current one; the dictionary is not asked where it belongs.
  if (Document* d = currentDoc()) d->modified = true;
  return kNoErr;
}

// Searches all open documents and not just the current one, so a colour of a document in the
// background still resolves. An address that no open document accepts as a live custom colour
// gives null.
CustomColor* ccOf(AICustomColorHandle h) {
  auto* c = reinterpret_cast<CustomColor*>(h);
  for (auto& doc : state().documents)
    if (doc->isLiveCustomColor(c)) return c;
  return nullptr;
}
#define QX_CC(h)                     \
  CustomColor* c = ccOf(h);          \
  do {                               \
    if (!c) return kBadParameterErr; \
  } while (0)

// Compares the reference with the swatches of the current document and returns the matching
// object, so an unknown reference is not followed. A swatch that was taken out of the list is no
// longer found.
Swatch* swatchOf(AISwatchRef r) {
  Document* d = currentDoc();
  if (!d) return nullptr;
  for (auto* s : d->swatches())
    if (reinterpret_cast<AISwatchRef>(s) == r) return s;
  return nullptr;
}
// A swatch list reference is the document pointer itself. Matching it against the open documents
// means that a list reference kept after its document was closed gives null.
Document* swatchDoc(AISwatchListRef l) {
  Document* d = reinterpret_cast<Document*>(l);
  for (auto& doc : state().documents)
    if (doc.get() == d) return d;
  return nullptr;
}

// The host's own book-colour lookup: it knows no books. Plug-ins may replace this slot; the
// record is a custom-colour definition (kind, values, flags), so a book colour may come as Lab.
AIBoolean hostFindBookColor(const ai::UnicodeString&, AICustomColor*) { return false; }

// The common last step of the edits: touch on the art, when there is one, and the modified flag on
// the document. Callers pass the art's own document, which need not be the current one.
void changed(Document* d, Art* a) {
  if (a) d->touch(*a);
  d->modified = true;
}

}  // namespace

namespace {

// The distance of p from the line through a and b (from a when they coincide).
AIReal DistanceFromChord(const AIRealPoint& p, const AIRealPoint& a, const AIRealPoint& b) {
  // The cross product of p - a with the chord is twice the area of the triangle, so dividing by
  // the chord's length leaves the height of p above the line. For a (0,0), b (10,0) and p (3,4)
  // that is |3 * 0 - 4 * 10| / 10 = 4.
  const AIReal dx = b.h - a.h, dy = b.v - a.v, chord = std::hypot(dx, dy);
  // Coinciding ends give no direction and would divide by zero. Using the distance to the point
  // instead lets a curve that returns to its start still count as bent, so BezierLength goes on
  // splitting it.
  if (chord == 0) return std::hypot(p.h - a.h, p.v - a.v);
  return std::fabs((p.h - a.h) * dy - (p.v - a.v) * dx) / chord;
}

// Sums the chords of the pieces once they are flat enough. The depth limit of 24 ends the
// recursion when the flatness is finer than rounding lets the pieces get. The points must be
// finite and flatness positive: with a NaN the comparisons would stay false and each branch would
// run down to the limit. Length checks both before it calls.
AIReal BezierLength(const AIRealBezier& z, AIReal flatness, int depth) {
  if (depth >= 24 ||
      (DistanceFromChord(z.p1, z.p0, z.p3) <= flatness && DistanceFromChord(z.p2, z.p0, z.p3) <= flatness))
    return std::hypot(z.p3.h - z.p0.h, z.p3.v - z.p0.v);
  // De Casteljau's split at the middle of the curve. For the control points (0,0), (0,8), (8,8),
  // (8,0) the midpoints are a (0,4), b (4,8), c (8,4), then d (2,6) and e (6,6), then m (4,6),
  // which lies on the curve. The points p0, a, d, m and m, e, c, p3 trace the two halves of the
  // same curve, so their lengths add up.
  auto mid = [](const AIRealPoint& a, const AIRealPoint& b) { return AIRealPoint{(a.h + b.h) / 2, (a.v + b.v) / 2}; };
  const AIRealPoint a = mid(z.p0, z.p1), b = mid(z.p1, z.p2), c = mid(z.p2, z.p3);
  const AIRealPoint d = mid(a, b), e = mid(b, c), m = mid(d, e);
  return BezierLength(AIRealBezier{z.p0, a, d, m}, flatness, depth + 1) +
         BezierLength(AIRealBezier{m, e, c, z.p3}, flatness, depth + 1);
}

}  // namespace

// Fills the function tables of the suites: hostBlock gives the block for a suite name and version,
// and lambdas are assigned to its slots; a null block skips that suite. The lambdas capture
// nothing and look up state() or the current document when they are called, so they can be
// installed before a document is open. Their usual course is to check pointers, resolve handles,
// check ranges, and then read or write.
void installDocumentSuites() {
  if (auto* b = hostBlock<AIDocumentSuite>(kAIDocumentSuite, kAIDocumentSuiteVersion)) {
    b->GetDocumentFileSpecification = [](ai::FilePath& f) -> AIErr {
      QX_DOC;
      f = ai::FilePath(d->path);
      return kNoErr;
    };
    b->GetDocument = [](AIDocumentHandle* h) -> AIErr {
      QX_OUT(h);
      QX_DOC;
      *h = reinterpret_cast<AIDocumentHandle>(d);
      return kNoErr;
    };
    b->GetDictionary = [](AIDictionaryRef* r) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      // The caller gets a count of its own, to be given back with the dictionary suite's Release.
      // Without this step that Release would use up the count the document relies on. The
      // non-recorded dictionary below is handed out in the same way.
      addRef(&d->dictionary());
      *r = dref(&d->dictionary());
      return kNoErr;
    };
    b->GetNonRecordedDictionary = [](AIDictionaryRef* r) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      addRef(&d->nonRecordedDictionary());
      *r = dref(&d->nonRecordedDictionary());
      return kNoErr;
    };
    b->GetDocumentModified = [](AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_DOC;
      *v = d->modified;
      return kNoErr;
    };
    b->SetDocumentModified = [](AIBoolean v) -> AIErr {
      QX_DOC;
      d->modified = v != 0;
      return kNoErr;
    };
    b->GetDocumentRulerUnits = [](ASInt16* v) -> AIErr {
      QX_OUT(v);
      QX_DOC;
      *v = d->rulerUnits;
      return kNoErr;
    };
    b->GetDocumentColorModel = [](ASInt16* v) -> AIErr {
      QX_OUT(v);
      QX_DOC;
      *v = d->colorModel;
      return kNoErr;
    };
    // Compares addresses and does not read through h, so the handle of a document that has been
    // closed can be asked about.
    b->IsAnOpenDocument = [](AIDocumentHandle h) -> AIBoolean {
      for (auto& doc : state().documents)
        if (reinterpret_cast<AIDocumentHandle>(doc.get()) == h) return true;
      return false;
    };
    b->SetDocumentXMP = [](const char* x) -> AIErr {
      QX_OUT(x);
      QX_DOC;
      d->xmp = x;
      d->modified = true;
      return kNoErr;
    };
    // Gives out a pointer into the document's own text. It holds until the XMP is set again or the
    // document goes away, and the caller must not free it.
    b->GetDocumentXMP = [](const char** x) -> AIErr {
      QX_OUT(x);
      QX_DOC;
      *x = d->xmp.c_str();
      return kNoErr;
    };
    b->GetDocumentSetup = [](AIDocumentSetup* s) -> AIErr {
      QX_OUT(s);
      QX_DOC;
      *s = AIDocumentSetup{d->width, d->height, d->rulerUnits};
      return kNoErr;
    };
    // Outline creation keeps no state here, so Begin and End have no effect and need not be
    // paired. The text focus calls further down are just as empty: focus is reported as absent,
    // and losing it succeeds.
    b->BeginOutlineCreation = []() -> AIErr { return kNoErr; };
    b->EndOutlineCreation = []() -> AIErr { return kNoErr; };
    b->HasTextFocus = []() -> AIBoolean { return false; };
    // count is required while matches is optional. The answer is an empty selection reported as
    // success, with a null array, so the caller has nothing to free.
    b->GetTextSelection = [](AIArtHandle** matches, ASInt32* count) -> AIErr {
      QX_OUT(count);
      QX_DOC;
      if (matches) *matches = nullptr;
      *count = 0;
      return kNoErr;  // no text editing here
    };
    // Takes any setting while a document is open and stores neither number, so there is no value
    // to read back later.
    b->SetDocumentSetting = [](ASInt32, ASInt32) -> AIErr {
      QX_DOC;
      return kNoErr;
    };
    b->LoseTextFocus = []() -> AIErr { return kNoErr; };
    b->GetDocumentRulerOrigin = [](AIRealPoint* p) -> AIErr {
      QX_OUT(p);
      QX_DOC;
      *p = d->rulerOrigin;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIDocumentListSuite>(kAIDocumentListSuite, kAIDocumentListSuiteVersion)) {
    // Creates a document from the preset and opens it. A missing title becomes "Untitled", and the
    // handle is written after both steps have run, so a refused size leaves it alone.
    b->New = [](const AINewDocumentPreset* p, AIDocumentHandle* h) -> AIErr {
      QX_OUT(p);
      QX_OUT(h);
      // Written as negated ranges because NaN fails every comparison and is refused this way too.
      // The upper limit works out at 16384 * 72 = 1179648 in each direction.
      if (!(p->width > 0 && p->width <= 16384 * 72) || !(p->height > 0 && p->height <= 16384 * 72))
        return kBadParameterErr;
      Document& d = Host::instance().newDocument(p->width, p->height, p->colorModel, p->title ? p->title : "Untitled");
      Host::instance().openDocument(d);
      *h = reinterpret_cast<AIDocumentHandle>(&d);
      return kNoErr;
    };
    // Leaves the reading to the documentReader in the host's state; without one the call answers
    // kNotImplementedErr. When the reader returns null, its error text goes to the alerts and to
    // the trace, while the caller sees kCanceledErr and h is not written.
    b->Open = [](const ai::FilePath& file, AIDocumentHandle* h) -> AIErr {
      QX_OUT(h);
      if (!state().documentReader) return kNotImplementedErr;
      std::string error;
      Document* d = state().documentReader(file.utf8(), error);
      if (!d) {
        state().alerts.push_back("error: " + error);
        Host::instance().trace("open failed: " + error);
        return kCanceledErr;
      }
      Host::instance().openDocument(*d);
      *h = reinterpret_cast<AIDocumentHandle>(d);
      return kNoErr;
    };
    // A lambda without captures cannot use b, so the block is looked up again and whatever
    // function its Open slot holds at that moment is called. The options value is ignored.
    b->OpenWithOptions = [](const ai::FilePath& file, ASInt32, AIDocumentHandle* h) -> AIErr {
      return hostBlock<AIDocumentListSuite>(kAIDocumentListSuite, kAIDocumentListSuiteVersion)->Open(file, h);
    };
    b->Count = [](ASInt32* n) -> AIErr {
      QX_OUT(n);
      *n = ASInt32(state().documents.size());
      return kNoErr;
    };
    b->GetNthDocument = [](ASInt32 i, AIDocumentHandle* h) -> AIErr {
      QX_OUT(h);
      if (i < 0 || std::size_t(i) >= state().documents.size()) return kAIOutOfRangeErr;
      *h = reinterpret_cast<AIDocumentHandle>(state().documents[std::size_t(i)].get());
      return kNoErr;
    };
    // Changes state().current and sends no notifier from here. A handle that matches no open
    // document changes nothing and gives kBadParameterErr.
    b->Activate = [](AIDocumentHandle h) -> AIErr {
      for (auto& doc : state().documents)
        if (reinterpret_cast<AIDocumentHandle>(doc.get()) == h) {
          state().current = doc.get();
          return kNoErr;
        }
      return kBadParameterErr;
    };
    b->Close = [](AIDocumentHandle h) -> AIErr {
      for (auto& doc : state().documents)
        if (reinterpret_cast<AIDocumentHandle>(doc.get()) == h) {
          // The return right after this call matters: closing may alter the list being walked, so
          // the loop must not go on to its next step.
          Host::instance().closeDocument(*doc);
          return kNoErr;
        }
      return kBadParameterErr;
    };
  }
  if (auto* b = hostBlock<AIDocumentViewSuite>(kAIDocumentViewSuite, kAIDocumentViewSuiteVersion)) {
    b->CountDocumentViews = [](ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      *n = 1;
      return kNoErr;
    };
    // A document has a single view at index 0, and its handle is the document pointer. The other
    // view calls ignore the handle they are given and work on the current document.
    b->GetNthDocumentView = [](ASInt32 i, AIDocumentViewHandle* v) -> AIErr {
      QX_OUT(v);
      QX_DOC;
      if (i != 0) return kAIOutOfRangeErr;
      *v = reinterpret_cast<AIDocumentViewHandle>(d);
      return kNoErr;
    };
    // The stand-in's window shows the page's size at zoom 1: what it shows is that extent
    // divided by the zoom around the view's centre (the page's centre until it is moved).
    b->GetDocumentViewBounds = [](AIDocumentViewHandle, AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      // v grows upwards, so the top is the centre plus half the height. A page 612 wide at zoom 2
      // with its centre at h = 306 shows 612 / 2 / 2 = 153 to either side, from 153 to 459. The
      // division needs a zoom other than zero, which the range in SetDocumentViewZoom provides.
      const AIReal halfWidth = d->width / 2 / d->viewZoom, halfHeight = d->height / 2 / d->viewZoom;
      *r = AIRealRect{d->viewCenter.h - halfWidth, d->viewCenter.v + halfHeight, d->viewCenter.h + halfWidth,
                      d->viewCenter.v - halfHeight};
      return kNoErr;
    };
    b->GetDocumentViewCenter = [](AIDocumentViewHandle, AIRealPoint* p) -> AIErr {
      QX_OUT(p);
      QX_DOC;
      *p = d->viewCenter;
      return kNoErr;
    };
    b->SetDocumentViewCenter = [](AIDocumentViewHandle, const AIRealPoint* p) -> AIErr {
      QX_OUT(p);
      QX_DOC;
      d->viewCenter = *p;
      return kNoErr;
    };
    b->GetDocumentViewZoom = [](AIDocumentViewHandle, AIReal* z) -> AIErr {
      QX_OUT(z);
      QX_DOC;
      *z = d->viewZoom;
      return kNoErr;
    };
    b->SetDocumentViewZoom = [](AIDocumentViewHandle, AIReal z) -> AIErr {
      QX_DOC;
      // Allowed are 1/64 to 64 inclusive. The negated form also turns NaN away, which would
      // otherwise spread into the view bounds.
      if (!(z >= 1.0 / 64 && z <= 64)) return kBadParameterErr;
      d->viewZoom = z;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIArtboardSuite>(kAIArtboardSuite, kAIArtboardSuiteVersion)) {
    // The list handle is the document; nothing to release.
    b->GetArtboardList = [](AIArtboardListRef* l) -> AIErr {
      QX_OUT(l);
      QX_DOC;
      *l = reinterpret_cast<AIArtboardListRef>(d);
      return kNoErr;
    };
    b->ReleaseArtboardList = [](AIArtboardListRef) -> AIErr { return kNoErr; };
    // The list argument is ignored here and in the calls below; they read and write the artboards
    // of the current document.
    b->GetCount = [](AIArtboardListRef, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      *n = ASInt32(d->artboards.size());
      return kNoErr;
    };
    b->GetActive = [](AIArtboardListRef, ASInt32* i) -> AIErr {
      QX_OUT(i);
      QX_DOC;
      *i = d->activeArtboard;
      return kNoErr;
    };
    b->SetActive = [](AIArtboardListRef, ASInt32 i) -> AIErr {
      QX_DOC;
      if (i < 0 || std::size_t(i) >= d->artboards.size()) return kAIOutOfRangeErr;
      d->activeArtboard = i;
      return kNoErr;
    };
    b->GetArtboardProperties = [](AIArtboardListRef, ASInt32 i, AIArtboardRecord* r) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      if (i < 0 || std::size_t(i) >= d->artboards.size()) return kAIOutOfRangeErr;
      *r = d->artboards[std::size_t(i)];
      return kNoErr;
    };
    b->Update = [](AIArtboardListRef, ASInt32 i, const AIArtboardRecord* r) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      if (i < 0 || std::size_t(i) >= d->artboards.size()) return kAIOutOfRangeErr;
      d->artboards[std::size_t(i)] = *r;
      // The copied record brings the caller's name array along, and that array need not end in a
      // zero. Forcing the last byte to zero bounds later reads of the name, at the price of the
      // last character of a name that fills the array.
      d->artboards[std::size_t(i)].name[sizeof r->name - 1] = 0;
      d->modified = true;
      return kNoErr;
    };
    // Appends, so the positions of the existing artboards, activeArtboard among them, keep their
    // meaning. With 1000 artboards present the call is refused. i is optional and receives the
    // position of the new one; for the first artboard in an empty list that is 0.
    b->AddNew = [](AIArtboardListRef, const AIArtboardRecord* r, ASInt32* i) -> AIErr {
      QX_OUT(r);
      QX_DOC;
      if (d->artboards.size() >= 1000) return kAITooManyErr;
      d->artboards.push_back(*r);
      d->artboards.back().name[sizeof r->name - 1] = 0;
      if (i) *i = ASInt32(d->artboards.size() - 1);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AILayerSuite>(kAILayerSuite, kAILayerSuiteVersion)) {
    b->CountLayers = [](ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      *n = ASInt32(d->layers.size());
      return kNoErr;
    };
    b->GetNthLayer = [](ASInt32 i, AILayerHandle* l) -> AIErr {
      QX_OUT(l);
      QX_DOC;
      if (i < 0 || std::size_t(i) >= d->layers.size()) return kAIOutOfRangeErr;
      *l = lh(d->layers[std::size_t(i)]);
      return kNoErr;
    };
    b->GetCurrentLayer = [](AILayerHandle* l) -> AIErr {
      QX_OUT(l);
      QX_DOC;
      *l = lh(d->currentLayer);
      return kNoErr;
    };
    b->SetCurrentLayer = [](AILayerHandle h) -> AIErr {
      QX_DOC;
      QX_LAYER(h);
      d->currentLayer = l;
      return kNoErr;
    };
    b->GetFirstLayer = [](AILayerHandle* l) -> AIErr {
      QX_OUT(l);
      QX_DOC;
      *l = d->layers.empty() ? nullptr : lh(d->layers.front());
      return kNoErr;
    };
    // The next and previous layers are those at the same level (top-level layers, or the
    // sub-layers of one layer); the pre-order walk goes through sub-layers too.
    b->GetNextLayer = [](AILayerHandle h, AILayerHandle* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      QX_LAYER(h);
      // siblingsOf gives the list that holds l. The search has to succeed, because it + 1 is
      // formed without testing for the end: a layer that passes QX_LAYER must also stand in its
      // siblings list. The last layer gives null with kNoErr, so a walk can run until null.
      auto& list = d->siblingsOf(l);
      auto it = std::find(list.begin(), list.end(), l);
      *n = (it + 1) == list.end() ? nullptr : lh(*(it + 1));
      return kNoErr;
    };
    // Copies the function pointer, so it must come after the assignment to GetNextLayer. The same
    // holds for the other slots here that are filled from a sibling slot.
    b->GetNextLayerAtSameLevel = b->GetNextLayer;
    b->GetPrevLayer = [](AILayerHandle h, AILayerHandle* p) -> AIErr {
      QX_OUT(p);
      QX_DOC;
      QX_LAYER(h);
      auto& list = d->siblingsOf(l);
      auto it = std::find(list.begin(), list.end(), l);
      *p = it == list.begin() ? nullptr : lh(*(it - 1));
      return kNoErr;
    };
    b->GetPrevLayerAtSameLevel = b->GetPrevLayer;
    // Goes down to the first sub-layer if there is one, and otherwise climbs until some layer on
    // the way up has a next sibling. For A with sub-layers A1 and A2, followed by B, the walk is
    // A, A1, A2, B: A2 has no next sibling, so the loop moves up to A and finds B. After B the
    // result is null with kNoErr.
    b->GetNextPreorderLayer = [](AILayerHandle h, AILayerHandle* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      QX_LAYER(h);
      if (!l->sublayers.empty()) {
        *n = lh(l->sublayers.front());
        return kNoErr;
      }
      for (Layer* x = l; x; x = x->parent) {
        auto& list = d->siblingsOf(x);
        auto it = std::find(list.begin(), list.end(), x);
        if (it + 1 != list.end()) {
          *n = lh(*(it + 1));
          return kNoErr;
        }
      }
      *n = nullptr;
      return kNoErr;
    };
    // Adds a layer relative to another one, or without a reference when h is null. A handle that
    // is given but does not resolve is an error; without that test it would pass for no reference
    // at all. The default title is numbered from the count of top-level layers, so with 2 of them
    // the new one is "Layer 3", and a title may occur twice.
    b->InsertLayer = [](AILayerHandle h, ASInt16 order, AILayerHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      Layer* rel = h ? layerOf(h) : nullptr;
      if (h && !rel) return kBadParameterErr;
      if (order < kPlaceAbove || order > kPlaceBelowAll) return kBadParameterErr;
      Layer& nl = d->insertLayer(rel, order, "Layer " + std::to_string(d->layers.size() + 1));
      *out = lh(&nl);
      return kNoErr;
    };
    b->DeleteLayer = [](AILayerHandle h) -> AIErr {
      QX_DOC;
      QX_LAYER(h);
      // The limit concerns top-level layers alone. A sub-layer can be deleted even when a single
      // top-level layer is left.
      if (!l->parent && d->layers.size() == 1) return kBadParameterErr;  // a document keeps one layer
      d->deleteLayer(l);
      return kNoErr;
    };
    b->GetLayerTitle = [](AILayerHandle h, ai::UnicodeString& t) -> AIErr {
      QX_LAYER(h);
      t = ai::UnicodeString(l->title);
      return kNoErr;
    };
    b->SetLayerTitle = [](AILayerHandle h, const ai::UnicodeString& t) -> AIErr {
      QX_LAYER(h);
      l->title = t.as_UTF8();
      return kNoErr;
    };
    b->GetLayerColor = [](AILayerHandle h, ASUInt16* c) -> AIErr {
      QX_OUT(c);
      QX_LAYER(h);
      // Copies the whole colour array of the layer. The length of the caller's array cannot be
      // checked here, so c must have room for sizeof l->color bytes; the setter reads the same
      // amount.
      std::memcpy(c, l->color, sizeof l->color);
      return kNoErr;
    };
    b->SetLayerColor = [](AILayerHandle h, const ASUInt16* c) -> AIErr {
      QX_OUT(c);
      QX_LAYER(h);
      std::memcpy(l->color, c, sizeof l->color);
      return kNoErr;
    };
// Generates a getter and a setter for one boolean field, so that the seven layer flags behave
// alike. The setter stores the value first and broadcasts afterwards, so a listener that reads the
// flag sees the new one. The notifier goes out even when the value is the same as before.
#define QX_FLAG(Get, Set, field)                        \
  b->Get = [](AILayerHandle h, AIBoolean* v) -> AIErr { \
    QX_OUT(v);                                          \
    QX_LAYER(h);                                        \
    *v = l->field;                                      \
    return kNoErr;                                      \
  };                                                    \
  b->Set = [](AILayerHandle h, AIBoolean v) -> AIErr {  \
    QX_LAYER(h);                                        \
    l->field = v != 0;                                  \
    broadcast(kAILayerOptionsNotifier, h);              \
    return kNoErr;                                      \
  };
    QX_FLAG(GetLayerVisible, SetLayerVisible, visible)
    QX_FLAG(GetLayerPreview, SetLayerPreview, preview)
    QX_FLAG(GetLayerEditable, SetLayerEditable, editable)
    QX_FLAG(GetLayerPrinted, SetLayerPrinted, printed)
    QX_FLAG(GetLayerDimPlacedImages, SetLayerDimPlacedImages, dimPlaced)
    QX_FLAG(GetLayerSelected, SetLayerSelected, selected)
    QX_FLAG(GetLayerIsTemplate, SetLayerIsTemplate, isTemplate)
#undef QX_FLAG
    b->GetLayerByTitle = [](AILayerHandle* out, const ai::UnicodeString& t) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      std::string s = t.as_UTF8();
      // A stack whose back is visited next, which is why both the layers and the sub-layers are
      // pushed in reverse. For A with sub-layer A1, followed by B, the titles are compared in the
      // order A, A1, B. When a title occurs more than once the first in this order is returned.
      std::vector<Layer*> walk(d->layers.rbegin(), d->layers.rend());  // pre-order
      while (!walk.empty()) {
        Layer* l = walk.back();
        walk.pop_back();
        if (l->title == s) {
          *out = lh(l);
          return kNoErr;
        }
        for (auto it = l->sublayers.rbegin(); it != l->sublayers.rend(); ++it) walk.push_back(*it);
      }
      *out = nullptr;
      return kAINotFoundErr;
    };
    b->LayerHasArt = [](AILayerHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_LAYER(h);
      *v = !l->group->children.empty();
      return kNoErr;
    };
    b->LayerHasSelectedArt = [](AILayerHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_LAYER(h);
      // The walk starts with the children, so the selection state of the layer's own group plays
      // no part. The order of visits does not matter, because one selected art at any depth
      // settles the answer and ends the loop.
      std::vector<Art*> st(l->group->children.begin(), l->group->children.end());
      *v = false;
      while (!st.empty()) {
        Art* a = st.back();
        st.pop_back();
        if (a->attrs & kArtSelected) {
          *v = true;
          break;
        }
        for (Art* c : a->children) st.push_back(c);
      }
      return kNoErr;
    };
    // Marks the direct children of the layer's group, while DeselectArtOnLayer goes through the
    // whole tree and also clears kArtFullySelected. Deselecting can thus clear marks deeper down
    // that this call did not set. Both send one notifier after the loop and not one per art.
    b->SelectArtOnLayer = [](AILayerHandle h) -> AIErr {
      QX_LAYER(h);
      for (Art* a : l->group->children) a->attrs |= kArtSelected;
      broadcast(kAIArtSelectionChangedNotifier, nullptr);
      return kNoErr;
    };
    b->DeselectArtOnLayer = [](AILayerHandle h) -> AIErr {
      QX_LAYER(h);
      std::vector<Art*> st(l->group->children.begin(), l->group->children.end());
      while (!st.empty()) {
        Art* a = st.back();
        st.pop_back();
        a->attrs &= ~(kArtSelected | kArtFullySelected);
        for (Art* c : a->children) st.push_back(c);
      }
      broadcast(kAIArtSelectionChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetLayerDimmedPercent = [](AILayerHandle h, ASInt32* v) -> AIErr {
      QX_OUT(v);
      QX_LAYER(h);
      *v = l->dimPercent;
      return kNoErr;
    };
    b->SetLayerDimmedPercent = [](AILayerHandle h, ASInt32 v) -> AIErr {
      QX_LAYER(h);
      if (v < 0 || v > 100) return kBadParameterErr;
      l->dimPercent = v;
      return kNoErr;
    };
    b->GetLayerFirstChild = [](AILayerHandle h, AILayerHandle* c) -> AIErr {
      QX_OUT(c);
      QX_LAYER(h);
      *c = l->sublayers.empty() ? nullptr : lh(l->sublayers.front());
      return kNoErr;
    };
    // A top-level layer has no parent and gives null with kNoErr, so a caller can climb until it
    // meets null.
    b->GetLayerParent = [](AILayerHandle h, AILayerHandle* p) -> AIErr {
      QX_OUT(p);
      QX_LAYER(h);
      *p = lh(l->parent);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIArtSuite>(kAIArtSuite, kAIArtSuiteVersion)) {
    b->NewArt = [](ASInt16 type, ASInt16 order, AIArtHandle prep, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      Art* p = nullptr;
      // Sets p inside the condition. A null prep goes on as a null reference, and a prep that is
      // given must resolve. Whether a null reference suits the order is left to newArt. out is
      // written on success alone.
      if (prep && !(p = artOf(prep))) return kAIBadArtErr;
      Art* a = nullptr;
      AIErr e = d->newArt(type, order, p, &a);
      if (!e) *out = handleOf(a);
      return e;
    };
    b->DisposeArt = [](AIArtHandle h) -> AIErr {
      QX_ART(h);
      return a->doc->disposeArt(a);
    };
    // The same function under both names, so the unchecked form tests its handle as well.
    b->UncheckedDisposeArt = b->DisposeArt;
    b->ReorderArt = [](AIArtHandle h, ASInt16 order, AIArtHandle prep) -> AIErr {
      QX_ART(h);
      Art* p = artOf(prep);
      if (!p) return kAIBadArtErr;
      return a->doc->reorderArt(a, order, p);
    };
    b->DuplicateArt = [](AIArtHandle h, ASInt16 order, AIArtHandle prep, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      Art* p = artOf(prep);
      if (!p) return kAIBadArtErr;
      Art* c = nullptr;
      AIErr e = a->doc->duplicateArt(a, order, p, &c);
      if (!e) *out = handleOf(c);
      return e;
    };
    // Returns the group of the layer, the root of its art tree, and not the first art inside it;
    // GetArtFirstChild leads from there to the contents. A null layer stands for the current one,
    // while a handle that does not resolve is an error and does not fall back to it.
    b->GetFirstArtOfLayer = [](AILayerHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      Layer* l = h ? layerOf(h) : d->currentLayer;
      if (!l) return kBadParameterErr;
      *out = handleOf(l->group);
      return kNoErr;
    };
    b->GetLayerOfArt = [](AIArtHandle h, AILayerHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      *out = lh(a->doc->layerOf(*a));
      return kNoErr;
    };
    b->GetArtType = [](AIArtHandle h, ASInt16* t) -> AIErr {
      QX_OUT(t);
      QX_ART(h);
      *t = a->type;
      return kNoErr;
    };
    b->GetArtUserAttr = [](AIArtHandle h, ASInt32 which, ASInt32* v) -> AIErr {
      QX_OUT(v);
      QX_ART(h);
      *v = a->attrs & which;
      return kNoErr;
    };
    // Changes the bits named in which and keeps the rest. With attributes 6, which 3 and v 1 the
    // result is (6 & ~3) | (1 & 3) = 4 | 1 = 5. The xor with the earlier value leaves the bits
    // that flipped, so the selection notifier is sent when a selection bit really changed and not
    // for a repeated or unrelated setting.
    b->SetArtUserAttr = [](AIArtHandle h, ASInt32 which, ASInt32 v) -> AIErr {
      QX_ART(h);
      ASInt32 before = a->attrs;
      a->attrs = (a->attrs & ~which) | (v & which);
      if ((before ^ a->attrs) & (kArtSelected | kArtFullySelected)) broadcast(kAIArtSelectionChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetArtParent = [](AIArtHandle h, AIArtHandle* p) -> AIErr {
      QX_OUT(p);
      QX_ART(h);
      *p = handleOf(a->parent);
      return kNoErr;
    };
    b->GetArtFirstChild = [](AIArtHandle h, AIArtHandle* c) -> AIErr {
      QX_OUT(c);
      QX_ART(h);
      *c = a->children.empty() ? nullptr : handleOf(a->children.front());
      return kNoErr;
    };
    b->GetArtLastChild = [](AIArtHandle h, AIArtHandle* c) -> AIErr {
      QX_OUT(c);
      QX_ART(h);
      *c = a->children.empty() ? nullptr : handleOf(a->children.back());
      return kNoErr;
    };
    b->GetArtSibling = [](AIArtHandle h, AIArtHandle* s) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      *s = nullptr;
      if (a->parent) {
        auto& c = a->parent->children;
        const size_t i = positionInParent(a);
        // One test covers two cases: the last child, and an art not found, for which i equals
        // c.size(). Both leave the null set above, as does an art without a parent, and the call
        // succeeds.
        if (i + 1 < c.size()) *s = handleOf(c[i + 1]);
      }
      return kNoErr;
    };
    b->GetArtPriorSibling = [](AIArtHandle h, AIArtHandle* s) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      *s = nullptr;
      if (a->parent) {
        auto& c = a->parent->children;
        const size_t i = positionInParent(a);
        // The upper bound needs its own test here. For an art not found i equals c.size(), and i -
        // 1 would name the last child. i > 0 keeps the first child from wrapping below zero.
        if (i > 0 && i < c.size()) *s = handleOf(c[i - 1]);
      }
      return kNoErr;
    };
    b->GetArtBounds = [](AIArtHandle h, AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_ART(h);
      *r = a->doc->bounds(*a);
      return kNoErr;
    };
    b->SetArtBounds = [](AIArtHandle h) -> AIErr {
      QX_ART(h);
      return kNoErr;
    };  // bounds are always computed
    b->GetArtCenterPointVisible = [](AIArtHandle h, AIBoolean* visible) -> AIErr {
      QX_OUT(visible);
      QX_ART(h);
      *visible = a->centerPointVisible;
      return kNoErr;
    };
    b->SetArtCenterPointVisible = [](AIArtHandle h, AIBoolean visible) -> AIErr {
      QX_ART(h);
      a->centerPointVisible = visible != 0;
      return kNoErr;
    };
    b->GetArtTransformBounds = [](AIArtHandle h, const AIRealMatrix* m, ASInt32, AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_ART(h);
      AIRealRect bb = a->doc->bounds(*a);
      // Without a matrix the plain bounds are the answer.
      if (!m) {
        *r = bb;
        return kNoErr;
      }
      // Maps the four corners and takes their extent, because a turn or a shear can change which
      // corner lies outermost. A box from 0 to 2 in h and 0 to 1 in v, turned by 90 degrees,
      // reaches from -1 to 0 in h and from 0 to 2 in v. The result encloses the turned box, which
      // can be larger than the bounds of the turned art itself.
      AIReal xs[2] = {bb.left, bb.right}, ys[2] = {bb.top, bb.bottom};
      bool first = true;
      for (AIReal x : xs)
        for (AIReal y : ys) {
          AIReal h2 = m->a * x + m->c * y + m->tx, v2 = m->b * x + m->d * y + m->ty;
          // The first corner seeds the rectangle, so no start value such as zero gets mixed into
          // the extent.
          if (first) {
            *r = AIRealRect{h2, v2, h2, v2};
            first = false;
          }
          r->left = std::min(r->left, h2);
          r->right = std::max(r->right, h2);
          r->bottom = std::min(r->bottom, v2);
          r->top = std::max(r->top, v2);
        }
      return kNoErr;
    };
    b->GetPreciseArtTransformBounds = b->GetArtTransformBounds;
    b->ValidArt = [](AIArtHandle h, AIBoolean) -> AIBoolean { return artOf(h) != nullptr; };
    // Attribute transfer: bit 2 the art style (effects, paint fields, the style's blend), bit 4
    // the blend state (mode, opacity, isolation, knockout); other bits carry nothing here.
    b->TransferAttributes = [](AIArtHandle src, AIArtHandle dst, ASInt32 which) -> AIErr {
      Art* from = artOf(src);
      Art* to = artOf(dst);
      if (!from || !to) return kAIBadArtErr;
      // The two bits are tested independently, so a which of 6 transfers both sets of fields.
      // Source and destination may be of different art types; the fields are copied as they are.
      if (which & 2) {
        to->effects = from->effects, to->effectParams = from->effectParams, to->styleBlend = from->styleBlend;
        to->paintFields = from->paintFields;
      }
      if (which & 4) {
        to->blendMode = from->blendMode, to->opacity = from->opacity, to->isolated = from->isolated;
        to->knockout = from->knockout, to->alphaIsShape = from->alphaIsShape;
      }
      // The stamp is advanced directly and whatever bits were asked for, so a caller that compares
      // GetArtModificationStamp sees the destination as new even when which named neither group.
      ++to->stamp;
      return kNoErr;
    };
    b->GetArtOrder = [](AIArtHandle h1, AIArtHandle h2, ASInt16* order) -> AIErr {
      QX_OUT(order);
      Art* x = artOf(h1);
      Art* y = artOf(h2);
      if (!x || !y) return kAIBadArtErr;
      // 1 x above y (earlier in paint order at a common level), 2 below, 3 x inside y, 4 y inside x.
      for (Art* p = x->parent; p; p = p->parent)
        if (p == y) {
          *order = 3;
          return kNoErr;
        }
      for (Art* p = y->parent; p; p = p->parent)
        if (p == x) {
          *order = 4;
          return kNoErr;
        }
      // Lists the ancestors from the root down to the art, so that comparing two lists from the
      // front finds the place where they part. Containment has been answered above, so for two
      // different arts neither list is the beginning of the other.
      auto path = [](Art* a) {
        std::vector<Art*> v;
        for (; a; a = a->parent) v.insert(v.begin(), a);
        return v;
      };
      auto px = path(x), py = path(y);
      std::size_t i = 0;
      while (i < px.size() && i < py.size() && px[i] == py[i]) ++i;
      // No common root: the two arts hang from different roots, and the position of their layers
      // in the document's list decides.
      if (i == 0) {
        Document* d = x->doc;
        auto lx = std::find(d->layers.begin(), d->layers.end(), px.front()->layer);
        auto ly = std::find(d->layers.begin(), d->layers.end(), py.front()->layer);
        *order = lx < ly ? 1 : 2;
        return kNoErr;
      }
      // px[i - 1] is the deepest ancestor both share, and px[i] and py[i] are its children on the
      // way to x and y; the one that comes first in the list is above. With root R holding G and
      // then P, x inside G and y being P, the lists R, G, x and R, P part at i = 1, and G before P
      // gives 1.
      auto& sib = px[i - 1]->children;
      *order = std::find(sib.begin(), sib.end(), px[i]) < std::find(sib.begin(), sib.end(), py[i]) ? 1 : 2;
      return kNoErr;
    };
    // Needs both the paint switch and a colour other than none, since either alone paints nothing.
    // Art that is not a path, and a bad handle, answer false because there is no error code to
    // return. ArtHasStroke follows the same rule.
    b->ArtHasFill = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && a->type == kPathArt && a->style.fillPaint && a->style.fill.color.kind != kNoneColor;
    };
    b->ArtHasStroke = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && a->type == kPathArt && a->style.strokePaint && a->style.stroke.color.kind != kNoneColor;
    };
    b->ArtsHaveEqualPaths = [](AIArtHandle h1, AIArtHandle h2) -> AIBoolean {
      return equalPaths(artOf(h1), artOf(h2));
    };
    // The source's fill goes to the destination only when both are the same path.
    b->ArtCopyFillStyleIfEqualPaths = [](AIArtHandle dst, AIArtHandle src) -> AIErr {
      Art* to = artOf(dst);
      Art* from = artOf(src);
      if (!to || !from) return kAIBadArtErr;
      if (to->type != kPathArt || from->type != kPathArt) return kAIWrongTypeErr;
      // Different paths are no error: the call succeeds and leaves the destination as it is, so
      // the result does not tell whether a fill was copied. When one is, the fill rule travels
      // with it, and the stroke of the destination stays.
      if (!equalPaths(to, from)) return kNoErr;
      to->style.fill = from->style.fill;
      to->style.fillPaint = from->style.fillPaint;
      to->style.evenodd = from->style.evenodd;
      changed(to->doc, to);
      return kNoErr;
    };
    // The bounds of the art's bounding box turned by angle (radians) about the origin.
    b->GetArtRotatedBounds = [](AIArtHandle h, AIReal angle, ASInt32 flags, AIRealRect* r) -> AIErr {
      if (!std::isfinite(angle)) return kBadParameterErr;
      // This matrix sends h to cos * h - sin * v and v to sin * h + cos * v, so a positive angle
      // turns anticlockwise with v pointing up. The handle and the output pointer are tested by
      // the function called below, which is found through the suite block because the lambda
      // captures nothing.
      const AIRealMatrix turn{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
      return hostBlock<AIArtSuite>(kAIArtSuite, kAIArtSuiteVersion)->GetArtTransformBounds(h, &turn, flags, r);
    };
    b->GetDictionary = [](AIArtHandle h, AIDictionaryRef* r) -> AIErr {
      QX_OUT(r);
      QX_ART(h);
      // Made on the first request, so asking is enough to give an art a dictionary, and later
      // calls return the same one. The count added next belongs to the caller; the art keeps its
      // own hold.
      if (!a->dict) a->dict = newDict();
      addRef(a->dict);
      *r = dref(a->dict);
      return kNoErr;
    };
    b->SetArtName = [](AIArtHandle h, const ai::UnicodeString& n) -> AIErr {
      QX_ART(h);
      a->name = n.as_UTF8();
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetArtName = [](AIArtHandle h, ai::UnicodeString& n, ASBoolean* isDefault) -> AIErr {
      QX_ART(h);
      // Indexed directly by the art type, so the order of the strings must follow the type
      // numbers. The 17 entries serve types 0 to 16; a further art type needs an entry here. They
      // are used when the art has no name of its own, which isDefault reports.
      static const char* kNames[] = {"<Unknown>",     "<Group>", "<Path>",        "<Compound Path>", "<Text>",
                                     "<Text>",        "<Text>",  "<Linked File>", "<Path>",          "<Image>",
                                     "<Plug-in Art>", "<Mesh>",  "<Text>",        "<Symbol>",        "<Foreign Object>",
                                     "<Text>",        "<Graph>"};
      if (isDefault) *isDefault = a->name.empty();
      n = ai::UnicodeString(a->name.empty() ? kNames[a->type] : a->name.c_str());
      return kNoErr;
    };
    b->IsArtLayerGroup = [](AIArtHandle h, ASBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_ART(h);
      *v = a->layer != nullptr;
      return kNoErr;
    };
    b->CountArtChildren = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_ART(h);
      *n = ASInt32(a->children.size());
      return kNoErr;
    };
    // Visible in the document: neither the art nor any art above it is hidden, and its layer and
    // every parent layer are shown.
    b->IsArtVisibleInDocument = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_ART(h);
      *v = true;
      for (const Art* p = a; p; p = p->parent)
        if (p->attrs & kArtHidden) *v = false;
      for (const Layer* l = a->doc->layerOf(*a); l; l = l->parent)
        if (!l->visible) *v = false;
      return kNoErr;
    };
    // Locked in the document: the art or any art above it is locked, or its layer or a parent
    // layer is not editable.
    b->IsArtLockedInDocument = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_ART(h);
      *v = false;
      for (const Art* p = a; p; p = p->parent)
        if (p->attrs & kArtLocked) *v = true;
      for (const Layer* l = a->doc->layerOf(*a); l; l = l->parent)
        if (!l->editable) *v = true;
      return kNoErr;
    };
    // A copy of the art with everything below it, directly above the art; null when the art is
    // not in the document or is a layer's group.
    b->DuplicateArtAbove = [](AIArtHandle h) -> AIArtHandle {
      Art* a = artOf(h);
      Art* c = nullptr;
      // The art serves as its own reference with kPlaceAbove. The signature has no room for an
      // error code, so whatever reason duplicateArt has for failing comes out as a null handle.
      if (!a || a->doc->duplicateArt(a, kPlaceAbove, a, &c) != kNoErr) return nullptr;
      changed(a->doc, c);
      return handleOf(c);
    };
    b->IsArtStyledArt = [](AIArtHandle) -> AIBoolean { return false; };  // styled art is the art itself
    // Two marks count: the kArtIsClipMask attribute on art of any type, and the clip flag in the
    // style of a path. GetPathIsClip reads the same pair.
    b->IsArtClipping = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && ((a->attrs & kArtIsClipMask) || (a->type == kPathArt && a->style.clip));
    };
    b->ArtHasChildren = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && !a->children.empty();
    };
    b->GetArtModificationStamp = [](AIArtHandle h) -> ASInt32 {
      Art* a = artOf(h);
      return a ? ASInt32(a->stamp) : 0;
    };
    // Reloads nothing: the handle is checked, and updated, if asked for, reports false.
    b->UpdateArtworkLink = [](AIArtHandle h, AIBoolean, AIBoolean* updated) -> AIErr {
      QX_ART(h);
      if (updated) *updated = false;
      return kNoErr;
    };
    // Selects art by its stored name at any depth of the layer. With deselectOthers the art with
    // other names loses its mark; without it their state stays. An unnamed art is not found by the
    // label GetArtName shows for it, because the comparison uses the empty stored name.
    b->SelectNamedArtOfLayer = [](AILayerHandle lhd, const ai::UnicodeString& name, AIBoolean deselectOthers) -> AIErr {
      QX_LAYER(lhd);
      std::string n = name.as_UTF8();
      std::vector<Art*> st(l->group->children.begin(), l->group->children.end());
      while (!st.empty()) {
        Art* a = st.back();
        st.pop_back();
        if (a->name == n)
          a->attrs |= kArtSelected;
        else if (deselectOthers)
          a->attrs &= ~kArtSelected;
        for (Art* c : a->children) st.push_back(c);
      }
      broadcast(kAIArtSelectionChangedNotifier, nullptr);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIGroupSuite>(kAIGroupSuite, kAIGroupSuiteVersion)) {
    b->GetGroupClipped = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_ART(h);
      if (a->type != kGroupArt) return kAIWrongTypeErr;
      *v = a->clipped;
      return kNoErr;
    };
    b->SetGroupClipped = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_ART(h);
      if (a->type != kGroupArt) return kAIWrongTypeErr;
      a->clipped = v != 0;
      changed(a->doc, a);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPathSuite>(kAIPathSuite, kAIPathSuiteVersion)) {
// QX_ART with a type test behind it, so a bad handle gives kAIBadArtErr and a good one of another
// type kAIWrongTypeErr. It expands to several statements and needs a braced block. QX_PLACED and
// QX_RASTER below work alike for their types.
#define QX_PATH(h) \
  QX_ART(h);       \
  if (a->type != kPathArt) return kAIWrongTypeErr
    b->GetPathSegmentCount = [](AIArtHandle h, ASInt16* n) -> AIErr {
      QX_OUT(n);
      QX_PATH(h);
      *n = ASInt16(a->segments.size());
      return kNoErr;
    };
    b->SetPathSegmentCount = [](AIArtHandle h, ASInt16 n) -> AIErr {
      QX_PATH(h);
      if (n < 0) return kBadParameterErr;
      // Growing repeats the last segment, so the added points coincide with the end of the path
      // until SetPathSegments fills them; an empty path grows by value-initialised segments.
      // Shrinking drops segments from the end.
      a->segments.resize(std::size_t(n), a->segments.empty() ? AIPathSegment{} : a->segments.back());
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetPathSegments = [](AIArtHandle h, ASInt16 at, ASInt16 n, AIPathSegment* s) -> AIErr {
      QX_OUT(s);
      QX_PATH(h);
      // With 5 segments, at 3 and n 2 pass, while at 3 and n 3 do not. at may equal the count if n
      // is 0, and then nothing is copied. s must have room for n segments.
      if (at < 0 || n < 0 || std::size_t(at) + std::size_t(n) > a->segments.size()) return kAIOutOfRangeErr;
      std::copy_n(a->segments.begin() + at, n, s);
      return kNoErr;
    };
    b->SetPathSegments = [](AIArtHandle h, ASInt16 at, ASInt16 n, const AIPathSegment* s) -> AIErr {
      QX_OUT(s);
      QX_PATH(h);
      if (at < 0 || n < 0 || std::size_t(at) + std::size_t(n) > a->segments.size()) return kAIOutOfRangeErr;
      if (!finiteSegments(s, n)) return kBadParameterErr;
      std::copy_n(s, n, a->segments.begin() + at);
      changed(a->doc, a);
      return kNoErr;
    };
    b->InsertPathSegments = [](AIArtHandle h, ASInt16 at, ASInt16 n, const AIPathSegment* s) -> AIErr {
      QX_OUT(s);
      QX_PATH(h);
      // Here at may equal the count, which appends. The total is held to 32767 because segment
      // counts and positions travel as ASInt16, and GetPathSegmentCount could not report a longer
      // path.
      if (at < 0 || n < 0 || std::size_t(at) > a->segments.size() || a->segments.size() + std::size_t(n) > 32767)
        return kAIOutOfRangeErr;
      if (!finiteSegments(s, n)) return kBadParameterErr;
      a->segments.insert(a->segments.begin() + at, s, s + n);
      changed(a->doc, a);
      return kNoErr;
    };
    b->DeletePathSegments = [](AIArtHandle h, ASInt16 at, ASInt16 n) -> AIErr {
      QX_PATH(h);
      if (at < 0 || n < 0 || std::size_t(at) + std::size_t(n) > a->segments.size()) return kAIOutOfRangeErr;
      a->segments.erase(a->segments.begin() + at, a->segments.begin() + at + n);
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetPathClosed = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_PATH(h);
      *v = a->closed;
      return kNoErr;
    };
    b->SetPathClosed = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_PATH(h);
      a->closed = v != 0;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetPathIsGuide = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_PATH(h);
      *v = a->guide;
      return kNoErr;
    };
    b->SetPathIsGuide = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_PATH(h);
      a->guide = v != 0;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetPathIsClip = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_PATH(h);
      *v = a->style.clip || (a->attrs & kArtIsClipMask);
      return kNoErr;
    };
#undef QX_PATH
  }
  if (auto* b = hostBlock<AIPathStyleSuite>(kAIPathStyleSuite, kAIPathStyleSuiteVersion)) {
    // For a compound path the style of its first child speaks for the whole, or its own stored
    // style when it has no children. SetPathStyle writes the style to the children, which is why
    // the first one is a fair sample after a set. adv, if wanted, is false for every art.
    b->GetPathStyle = [](AIArtHandle h, AIPathStyle* s, AIBoolean* adv) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      // Images and placed art have a fill too (a colourised image, a painted placed object).
      if (a->type != kPathArt && a->type != kCompoundPathArt && a->type != kRasterArt && a->type != kPlacedArt)
        return kAIWrongTypeErr;
      *s = a->type != kCompoundPathArt ? a->style : (a->children.empty() ? a->style : a->children.front()->style);
      if (adv) *adv = false;
      return kNoErr;
    };
    b->SetPathStyle = [](AIArtHandle h, const AIPathStyle* s) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      if (a->type == kPathArt || a->type == kRasterArt || a->type == kPlacedArt)
        a->style = *s;
      else if (a->type == kCompoundPathArt)
        for (Art* c : a->children) c->style = *s;
      else
        return kAIWrongTypeErr;
      if (s->stroke.dash.length < 0 || s->stroke.dash.length > kDashMax) return kBadParameterErr;
      a->paintFields.clear();  // a plain path style replaces a style of several fills or strokes
      changed(a->doc, a);
      broadcast(kAIArtPropertiesChangedNotifier, nullptr);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIArtStyleSuite>(kAIArtStyleSuite, kAIArtStyleSuiteVersion)) {
    // The appearance of art is its path style: the style handle is the art, and the styled
    // art is the art itself.
    b->GetArtStyle = [](AIArtHandle h, AIArtStyleHandle* s) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      *s = reinterpret_cast<AIArtStyleHandle>(a);
      return kNoErr;
    };
    // styledArt, when the art has one, is answered in place of the handle passed in.
    b->GetStyledArt = [](AIArtHandle h, AIArtHandle* s) -> AIErr {
      QX_OUT(s);
      QX_ART(h);
      *s = a->styledArt ? handleOf(a->styledArt) : h;
      return kNoErr;
    };
    b->GetStyledArtForCopy = b->GetStyledArt;
    b->IsStyleParseable = [](AIArtStyleHandle, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      *v = true;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIBlendStyleSuite>(kAIBlendStyleSuite, kAIBlendStyleSuiteVersion)) {
    // The getters of this suite return the value itself and have no error code, so a bad handle
    // reads as blend mode 0, opacity 1.0, not isolated and knockout 0.
    b->GetBlendingMode = [](AIArtHandle h) -> ASInt32 {
      Art* a = artOf(h);
      return a ? a->blendMode : 0;
    };
    b->SetBlendingMode = [](AIArtHandle h, ASInt32 m) -> AIErr {
      QX_ART(h);
      if (m < 0 || m > 15) return kBadParameterErr;
      a->blendMode = m;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetOpacity = [](AIArtHandle h) -> AIReal {
      Art* a = artOf(h);
      return a ? a->opacity : 1.0;
    };
    b->SetOpacity = [](AIArtHandle h, AIReal o) -> AIErr {
      QX_ART(h);
      // Written as a negated range so that NaN is refused along with values below 0 and above 1.
      if (!(o >= 0 && o <= 1)) return kBadParameterErr;
      a->opacity = o;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetIsolated = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && a->isolated;
    };
    b->SetIsolated = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_ART(h);
      a->isolated = v != 0;
      return kNoErr;
    };
    b->GetKnockout = [](AIArtHandle h) -> ASInt32 {
      Art* a = artOf(h);
      return a ? a->knockout : 0;
    };
    // Climbs from the art to the first ancestor with a setting of its own. An art with 2 in a
    // group with 2 under a root with 1 gives 1. When the climb reaches the top without finding
    // one, or the handle is bad, the answer is 0.
    b->GetInheritedKnockout = [](AIArtHandle h) -> ASInt32 {
      for (Art* a = artOf(h); a; a = a->parent)
        if (a->knockout != 2) return a->knockout;  // 2 = inherited
      return 0;
    };
    b->SetKnockout = [](AIArtHandle h, ASInt32 k) -> AIErr {
      QX_ART(h);
      if (k < 0 || k > 2) return kBadParameterErr;
      a->knockout = k;
      return kNoErr;
    };
    b->GetAlphaIsShape = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && a->alphaIsShape;
    };
    b->SetAlphaIsShape = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_ART(h);
      a->alphaIsShape = v != 0;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIFontSuite>(kAIFontSuite, kAIFontSuiteVersion)) {
    // A font key and a font object are both the font's address; the object is counted open
    // until it is released.
    b->FontFromFontKey = [](AIFontKey key, AIFontHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      auto* f = reinterpret_cast<Font*>(key);
      // The key is checked against the live fonts of the document before its counters are touched.
      // requests grows here and does not shrink on release, while open goes down again in
      // ReleaseFont: one tells how often the font was asked for, the other how many objects are
      // still out.
      if (!d->isLiveFont(f)) return kBadParameterErr;
      ++f->requests;
      ++f->open;
      *out = reinterpret_cast<AIFontHandle>(f);
      return kNoErr;
    };
    // The font must be open, so the number can be read from FontFromFontKey until the last
    // matching ReleaseFont. A negative number stands for none and is written to number all the
    // same, so has must be looked at first.
    b->GetFontNumber = [](AIFontHandle h, AIBoolean* has, ASInt32* number) -> AIErr {
      QX_OUT(has);
      QX_OUT(number);
      QX_DOC;
      auto* f = reinterpret_cast<Font*>(h);
      if (!d->isLiveFont(f) || f->open <= 0) return kBadParameterErr;
      *has = f->number >= 0;
      *number = f->number;
      return kNoErr;
    };
    b->ReleaseFont = [](AIFontHandle h) -> AIErr {
      QX_DOC;
      auto* f = reinterpret_cast<Font*>(h);
      // Requiring open > 0 keeps the count from going below zero when a font is released once too
      // often; the extra call gets kBadParameterErr.
      if (!d->isLiveFont(f) || f->open <= 0) return kBadParameterErr;
      --f->open;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMaskSuite>(kAIMaskSuite, kAIMaskSuiteVersion)) {
    // The mask reference of an art with an opacity mask is the art itself; references are not
    // counted (the mask lives as long as its art).
    b->GetMask = [](AIArtHandle h, AIMaskRef* m) -> AIErr {
      QX_OUT(m);
      QX_ART(h);
      *m = a->mask ? reinterpret_cast<AIMaskRef>(h) : nullptr;
      return kNoErr;
    };
    // Resolves the reference as an art handle and answers the mask art while there is one. A
    // reference kept after DeleteMask thus gives null, and it becomes usable again if the art gets
    // a new mask.
    b->GetArt = [](AIMaskRef m) -> AIArtHandle {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      return a && a->mask ? handleOf(a->mask) : nullptr;
    };
    b->Release = [](AIMaskRef) -> ASInt32 { return 0; };
    b->GetDisabled = [](AIMaskRef m) -> AIBoolean {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      return a && a->maskDisabled;
    };
    b->GetClipping = [](AIMaskRef m) -> AIBoolean {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      return a && a->maskClipping;
    };
    b->GetInverted = [](AIMaskRef m) -> AIBoolean {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      return a && a->maskInverted;
    };
    b->CreateMask = [](AIArtHandle h) -> AIErr {
      QX_ART(h);
      // An existing mask is kept, so calling this twice does not lose what was drawn in it. A new
      // mask is a group that belongs to the document without a place in its artwork.
      if (!a->mask) a->mask = a->doc->newDetachedArt(kGroupArt);
      return kNoErr;
    };
    // The setters insist on a mask, so no flag can be stored ahead of CreateMask. The flag getters
    // do not look for the mask and rely on DeleteMask to reset the flags.
    b->SetLinked = [](AIMaskRef m, AIBoolean on) -> AIErr {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      if (!a || !a->mask) return kBadParameterErr;
      a->maskLinked = on != 0;
      return kNoErr;
    };
    b->SetDisabled = [](AIMaskRef m, AIBoolean on) -> AIErr {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      if (!a || !a->mask) return kBadParameterErr;
      a->maskDisabled = on != 0;
      return kNoErr;
    };
    b->SetClipping = [](AIMaskRef m, AIBoolean on) -> AIErr {
      Art* a = artOf(reinterpret_cast<AIArtHandle>(m));
      if (!a || !a->mask) return kBadParameterErr;
      a->maskClipping = on != 0;
      return kNoErr;
    };
    b->DeleteMask = [](AIArtHandle h) -> AIErr {
      QX_ART(h);
      // Drops the link to the mask art without disposing of it, because Copy may have given the
      // same mask art to another art. The flags go back to false with it; otherwise the getters
      // would report them for an art without a mask, and a mask made later would start with them.
      a->mask = nullptr;
      a->maskDisabled = a->maskClipping = a->maskInverted = a->maskLinked = false;
      return kNoErr;
    };
    // The destination takes the source's mask with its flags (the mask art is shared, as a
    // duplicated art shares it).
    b->Copy = [](AIArtHandle source, AIArtHandle destination) -> AIErr {
      Art* s = artOf(source);
      Art* d = artOf(destination);
      if (!s || !d) return kAIBadArtErr;
      // Here d is the destination art and not a document. A source without a mask takes the
      // destination's mask away. Since the mask art is shared, drawing in it through either art
      // shows in both.
      d->mask = s->mask;
      d->maskDisabled = s->maskDisabled;
      d->maskClipping = s->maskClipping;
      d->maskInverted = s->maskInverted;
      d->maskLinked = s->maskLinked;
      return kNoErr;
    };
  }
  // Expansion: the stand-in keeps what was asked (flags and steps) on the art; the art itself
  // stays as it is.
  if (auto* b = hostBlock<AIExpandSuite>(kAIExpandSuite, kAIExpandSuiteVersion)) {
    // Each call appends a pair, so repeated requests stay readable in the order they were made.
    b->Expand = [](AIArtHandle h, ASInt32 flags, ASInt32 steps) -> AIErr {
      QX_ART(h);
      if (steps < 0) return kBadParameterErr;
      a->expansions.emplace_back(flags, steps);
      return kNoErr;
    };
  }
  // Action parameter blocks: texts by key; a block is valid from New to Delete.
  if (auto* b = hostBlock<AIActionManagerSuite>(kAIActionManagerSuite, kAIActionManagerSuiteVersion)) {
    // The map is keyed by the address of the block and also owns it. That makes references
    // checkable: the other calls look the address up in the map before they use it, so an unknown
    // block is refused. p is taken before the move, which leaves block empty.
    b->AINewActionParamValue = [](AIActionParamValueRef* v) -> AIErr {
      QX_OUT(v);
      auto block = std::make_unique<ActionParams>();
      ActionParams* p = block.get();
      state().actionParams[p] = std::move(block);
      *v = reinterpret_cast<AIActionParamValueRef>(p);
      return kNoErr;
    };
    b->AIDeleteActionParamValue = [](AIActionParamValueRef v) -> AIErr {
      // erase returns how many blocks it removed, so 0, for a block that is unknown or already
      // deleted, turns into the error.
      return state().actionParams.erase(reinterpret_cast<ActionParams*>(v)) ? kNoErr : kBadParameterErr;
    };
    // Two failures are kept apart: an unknown block gives kBadParameterErr, and a known block
    // without a text under this key gives kAINotFoundErr. text is unchanged in both.
    b->AIActionGetStringUS = [](AIActionParamValueRef v, ActionParamKeyID key, ai::UnicodeString& text) -> AIErr {
      auto it = state().actionParams.find(reinterpret_cast<ActionParams*>(v));
      if (it == state().actionParams.end()) return kBadParameterErr;
      auto t = it->second->texts.find(key);
      if (t == it->second->texts.end()) return kAINotFoundErr;
      text = ai::UnicodeString(t->second);
      return kNoErr;
    };
    b->AIActionSetStringUS = [](AIActionParamValueRef v, ActionParamKeyID key, const ai::UnicodeString& text) -> AIErr {
      auto it = state().actionParams.find(reinterpret_cast<ActionParams*>(v));
      if (it == state().actionParams.end()) return kBadParameterErr;
      it->second->texts[key] = text.as_UTF8();
      return kNoErr;
    };
    // Runs a registered action on the current document as one undo transaction.
    b->RunAction = [](const char* name, ASInt32, AIActionParamValueRef parameters) -> AIErr {
      QX_DOC;
      if (!name) return kBadParameterErr;
      // The order of these tests decides the code: an unknown action gives kAINotFoundErr even
      // while actions are switched off. The parameter reference is handed to the action without a
      // check, null included.
      auto it = state().actions.find(name);
      if (it == state().actions.end()) return kAINotFoundErr;
      if (!state().settings.actionsAllowed) return kCanceledErr;
      // The mark is set before the action runs, so that its changes fall into a step of their own.
      // documentChanged follows whatever the action returns, because one that failed may already
      // have changed something.
      d->markTransactionStart();
      const AIErr e = it->second(*d, parameters);
      Host::instance().documentChanged();
      return e;
    };
    b->ActionsAllowed = []() -> AIBoolean { return state().settings.actionsAllowed; };
  }
  // Unique ids of art: one record per art object, the same for the id and its references.
  if (auto* b = hostBlock<AIUIDSuite>(kAIUIDSuite, kAIUIDSuiteVersion)) {
    // Null is equal to nothing here, not even to another null. Compare differs: it reads null as
    // id 0, so two nulls compare as 0.
    b->IsEqual = [](AIUIDRef x, AIUIDRef y) -> AIBoolean {
      return x && y && reinterpret_cast<UidRecord*>(x)->id == reinterpret_cast<UidRecord*>(y)->id;
    };
    // Orders by id. The result is built from comparisons because the difference of two 64-bit
    // unsigned ids would not fit the signed 32-bit return value.
    b->Compare = [](AIUIDRef x, AIUIDRef y) -> ASInt32 {
      const uint64_t a = x ? reinterpret_cast<UidRecord*>(x)->id : 0, c = y ? reinterpret_cast<UidRecord*>(y)->id : 0;
      return a < c ? -1 : a > c ? 1 : 0;
    };
    b->GetName = [](AIUIDRef u, ai::UnicodeString& n) -> AIErr {
      if (!u) return kBadParameterErr;
      n = ai::UnicodeString("uid" + std::to_string(reinterpret_cast<UidRecord*>(u)->id));
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIUIDREFSuite>(kAIUIDREFSuite, kAIUIDREFSuiteVersion)) {
    b->AddRef = [](AIUIDREFRef r) -> ASInt32 { return r ? ++reinterpret_cast<UidRecord*>(r)->refs : 0; };
    // Only counts: reaching 0 does not delete the record here, which stays in state().uids, so an
    // art asked about again keeps its id. The count does not go below 0, whatever the number of
    // calls.
    b->Release = [](AIUIDREFRef r) -> ASInt32 {
      if (!r) return 0;
      auto* u = reinterpret_cast<UidRecord*>(r);
      return u->refs > 0 ? --u->refs : 0;
    };
    // A cast of the same record that takes no count, so there is nothing extra to release for the
    // id.
    b->GetUID = [](AIUIDREFRef r, AIUIDRef* u) -> AIErr {
      QX_OUT(u);
      if (!r) return kBadParameterErr;
      *u = reinterpret_cast<AIUIDRef>(r);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIUIDUtilsSuite>(kAIUIDUtilsSuite, kAIUIDUtilsSuiteVersion)) {
    b->GetArtUIDREF = [](AIArtHandle h, AIUIDREFRef* r) -> AIErr {
      QX_OUT(r);
      QX_ART(h);
      // operator[] makes an empty slot for an art seen for the first time, and the next line fills
      // it with a fresh id. Later requests find the record and give the same id. A new record
      // starts with 0 references because the increment below counts the first caller.
      auto& rec = state().uids[a];
      if (!rec) rec = std::make_unique<UidRecord>(UidRecord{state().nextUid++, a, 0});
      ++rec->refs;  // the caller owns one reference
      *r = reinterpret_cast<AIUIDREFRef>(rec.get());
      return kNoErr;
    };
    b->GetReferencedArt = [](AIUIDREFRef r, AIArtHandle* h) -> AIErr {
      QX_OUT(h);
      if (!r) return kBadParameterErr;
      // Goes through handleOf and artOf again, so the stored pointer is put to the same check as
      // any handle from outside. When artOf no longer accepts the art, h becomes null and the call
      // answers kAINotFoundErr.
      Art* a = artOf(handleOf(reinterpret_cast<UidRecord*>(r)->art));
      *h = handleOf(a);
      return a ? kNoErr : kAINotFoundErr;
    };
  }
  if (auto* b = hostBlock<AIPlacedSuite>(kAIPlacedSuite, kAIPlacedSuiteVersion)) {
#define QX_PLACED(h) \
  QX_ART(h);         \
  if (a->type != kPlacedArt) return kAIWrongTypeErr
    b->GetPlacedFileSpecification = [](AIArtHandle h, ai::FilePath& f) -> AIErr {
      QX_PLACED(h);
      f = ai::FilePath(a->file);
      return kNoErr;
    };
    b->SetPlacedFileSpecification = [](AIArtHandle h, const ai::FilePath& f) -> AIErr {
      QX_PLACED(h);
      a->file = f.utf8();
      changed(a->doc, a);
      return kNoErr;
    };
    // While placedPdf is set, the matrix and the bounding box come from the PDF page.
    // SetPlacedMatrix and SetPlacedBoundingBox both clear the flag, and from then on both getters
    // answer from matrix and placedBox.
    b->GetPlacedMatrix = [](AIArtHandle h, AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      QX_PLACED(h);
      *m = a->placedPdf ? a->placedPdfMatrix : a->matrix;
      return kNoErr;
    };
    b->SetPlacedMatrix = [](AIArtHandle h, const AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      QX_PLACED(h);
      if (!finite(*m)) return kBadParameterErr;
      a->matrix = *m;
      a->placedPdf = false;  // the placement given replaces the PDF page's own
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetPlacedBoundingBox = [](AIArtHandle h, AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_PLACED(h);
      *r = a->placedPdf ? a->placedPdfBox : a->placedBox;
      return kNoErr;
    };
    b->GetPlacedType = [](AIArtHandle h, ASInt16* t) -> AIErr {
      QX_OUT(t);
      QX_PLACED(h);
      *t = a->placedType;
      return kNoErr;
    };
    b->GetPlacedChild = [](AIArtHandle h, AIArtHandle* c) -> AIErr {
      QX_OUT(c);
      QX_PLACED(h);
      *c = a->children.empty() ? nullptr : handleOf(a->children.front());
      return kNoErr;
    };
    b->CountPlacedCustomColors = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_PLACED(h);
      *n = ASInt32(a->placedColors.size());
      return kNoErr;
    };
    b->GetNthPlacedCustomColorName = [](AIArtHandle h, ASInt32 n, ai::UnicodeString& name) -> AIErr {
      QX_PLACED(h);
      if (n < 0 || std::size_t(n) >= a->placedColors.size()) return kBadParameterErr;
      name = ai::UnicodeString(a->placedColors[std::size_t(n)]);
      return kNoErr;
    };
    b->GetProcessInkSet = [](AIArtHandle h, ASInt32* inks) -> AIErr {
      QX_OUT(inks);
      QX_PLACED(h);
      *inks = a->placedProcessInks;
      return kNoErr;
    };
    b->SetPlacedObject = [](AIArtHandle h, AIArtHandle* group) -> AIErr {
      QX_ART(h);
      Art* g = nullptr;
      AIErr e = a->doc->setPlacedContent(a, &g);
      if (!e && group) *group = handleOf(g);
      return e;
    };
    // native is written on failure too, as null. SetPlacedObject above differs: its output is
    // optional and is written on success alone.
    b->MakePlacedObjectNative = [](AIArtHandle h, AIArtHandle* native, AIBoolean) -> AIErr {
      QX_OUT(native);
      QX_ART(h);
      Art* g = nullptr;
      AIErr e = a->doc->makePlacedNative(a, &g);
      *native = e ? nullptr : handleOf(g);
      return e;
    };
    b->ExecPlaceRequest = [](AIPlaceRequestData* r) -> AIErr {
      QX_OUT(r);
      QX_OUT(r->file);
      std::error_code ec;
      // With an error_code, is_regular_file returns false when the file's status cannot be read
      // instead of throwing, so a bad path ends as kAINotFoundErr and that failure does not leave
      // the callback as an exception. The file has to exist; its contents are not read here.
      if (r->file->IsEmpty() || !std::filesystem::is_regular_file(r->file->utf8(), ec)) return kAINotFoundErr;
      if (r->mode == kPlaceRequestReplace) {
        // Replacing keeps the art and with it the matrix and the box; the file is what changes.
        // The a declared by the macro belongs to this block, so it does not clash with the one
        // declared further down for new art.
        QX_PLACED(r->oldArt);
        a->file = r->file->utf8();
        changed(a->doc, a);
        r->newArt = r->oldArt;
        return kNoErr;
      }
      if (r->mode != kPlaceRequestNew) return kBadParameterErr;
      QX_DOC;
      Art* a = nullptr;
      if (AIErr e = d->newArt(kPlacedArt, kPlaceAbove, nullptr, &a)) return e;
      a->file = r->file->utf8();
      // The file has not been measured, so the new art starts with a box 72 by 72, its lower-left
      // corner at the origin, and an identity matrix. GetPlacedDimensions then answers a size of
      // 72 by 72 until another box is set.
      a->placedBox = AIRealRect{0, 72, 72, 0};
      a->matrix = AIRealMatrix{1, 0, 0, 1, 0, 0};
      changed(d, a);
      r->newArt = handleOf(a);
      return kNoErr;
    };
    // The three outputs are independent; a null pointer skips that value.
    b->GetPlaceOptions = [](AIArtHandle h, ASInt32* method, ASInt32* alignment, AIBoolean* clip) -> AIErr {
      QX_PLACED(h);
      if (method) *method = a->placeMethod;
      if (alignment) *alignment = a->placeAlignment;
      if (clip) *clip = a->placeClip;
      return kNoErr;
    };
    b->SetPlaceOptions = [](AIArtHandle h, ASInt32 method, ASInt32 alignment, AIBoolean clip) -> AIErr {
      QX_PLACED(h);
      // Both ranges are tested before the first field is stored, so a bad alignment does not leave
      // a new method behind.
      if (method < 0 || method > 4 || alignment < 0 || alignment > 8) return kBadParameterErr;
      a->placeMethod = method;
      a->placeAlignment = alignment;
      a->placeClip = clip != 0;
      changed(a->doc, a);
      return kNoErr;
    };
    // The size of the placed content's box, its bounds on the artboard and the matrix that puts it
    // there.
    b->GetPlacedDimensions = [](AIArtHandle h, AIRealPoint* size, AIRealRect* view, AIRealMatrix* m) -> AIErr {
      QX_PLACED(h);
      // A box with left 10, top 50, right 110 and bottom 20 gives a size of 110 - 10 = 100 by 50 -
      // 20 = 30 and a view of 0, 0, 100, -30. The three outputs can be asked for separately.
      const AIRealRect& r = a->placedBox;
      if (size) *size = AIRealPoint{r.right - r.left, r.top - r.bottom};
      // The view bounds are the image's own rectangle: left 0, top 0, right its width, bottom
      // minus its height; the matrix is the placement (the box's lower-left corner).
      if (view) *view = AIRealRect{0, 0, r.right - r.left, -(r.top - r.bottom)};
      if (m) *m = a->matrix;
      return kNoErr;
    };
    b->SetPlacedBoundingBox = [](AIArtHandle h, const AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_PLACED(h);
      // A box of zero width or height passes; what is refused is an inverted one or one with a NaN
      // or infinite edge. The test comes before the assignment, so the old box survives a refusal.
      if (!std::isfinite(r->left) || !std::isfinite(r->top) || !std::isfinite(r->right) || !std::isfinite(r->bottom) ||
          r->right < r->left || r->top < r->bottom)
        return kBadParameterErr;
      a->placedBox = *r;
      a->placedPdf = false;  // the box given replaces the PDF page's own
      changed(a->doc, a);
      return kNoErr;
    };
    // The raster record of a placed image: the first raster art of its content.
    b->GetPlacedRasterInfo = [](AIArtHandle h, AIRasterRecord* info, AIBoolean* isRaster) -> AIErr {
      QX_OUT(isRaster);
      QX_PLACED(h);
      *isRaster = false;
      // Walks the content in pre-order; the children go on the stack in reverse so that the first
      // comes off first. Content without a raster art is no error: isRaster is false and info is
      // left as it was.
      std::vector<const Art*> st(a->children.rbegin(), a->children.rend());
      while (!st.empty()) {
        const Art* x = st.back();
        st.pop_back();
        if (x->type == kRasterArt) {
          *isRaster = true;
          if (info) *info = x->raster;
          return kNoErr;
        }
        for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) st.push_back(*it);
      }
      return kNoErr;
    };
    b->GetPlacedFileExists = [](AIArtHandle h, AIBoolean* exists) -> AIErr {
      QX_OUT(exists);
      QX_PLACED(h);
      std::error_code ec;
      *exists = !a->file.empty() && std::filesystem::is_regular_file(a->file, ec);
      return kNoErr;
    };
    // The placed matrix followed by the given one.
    b->ConcatPlacedMatrix = [](AIArtHandle h, const AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      QX_PLACED(h);
      if (!finite(*m)) return kBadParameterErr;
      const AIRealMatrix& p = a->matrix;
      // The product applies the present matrix first and m after it. If the present one scales by
      // 2 with tx 10 and m moves by 5, a stays 2 and tx becomes 10 * 1 + 5 = 15. p refers to
      // a->matrix itself, so the result is built in r; writing fields in place would feed new
      // values into the later products.
      AIRealMatrix r{p.a * m->a + p.b * m->c, p.a * m->b + p.b * m->d,           p.c * m->a + p.d * m->c,
                     p.c * m->b + p.d * m->d, p.tx * m->a + p.ty * m->c + m->tx, p.tx * m->b + p.ty * m->d + m->ty};
      // Both factors are finite, yet their product can overflow, so the result is tested again
      // before it replaces the matrix.
      if (!finite(r)) return kBadParameterErr;
      a->matrix = r;
      changed(a->doc, a);
      return kNoErr;
    };
#undef QX_PLACED
  }
  if (auto* b = hostBlock<AIRasterSuite>(kAIRasterSuite, kAIRasterSuiteVersion)) {
#define QX_RASTER(h) \
  QX_ART(h);         \
  if (a->type != kRasterArt) return kAIWrongTypeErr
    b->GetRasterInfo = [](AIArtHandle h, AIRasterRecord* r) -> AIErr {
      QX_OUT(r);
      QX_RASTER(h);
      *r = a->raster;
      return kNoErr;
    };
    b->GetRasterFileSpecification = [](AIArtHandle h, ai::FilePath& f) -> AIErr {
      QX_RASTER(h);
      f = ai::FilePath(a->file);
      return kNoErr;
    };
    b->SetRasterFileSpecification = [](AIArtHandle h, const ai::FilePath& f) -> AIErr {
      QX_RASTER(h);
      a->file = f.utf8();
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetRasterMatrix = [](AIArtHandle h, AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      QX_RASTER(h);
      *m = a->matrix;
      return kNoErr;
    };
    b->SetRasterMatrix = [](AIArtHandle h, const AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      QX_RASTER(h);
      if (!finite(*m)) return kBadParameterErr;
      a->matrix = *m;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetRasterBoundingBox = [](AIArtHandle h, AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_RASTER(h);
      *r = AIRealRect{AIReal(a->raster.bounds.left), AIReal(a->raster.bounds.top), AIReal(a->raster.bounds.right),
                      AIReal(a->raster.bounds.bottom)};
      return kNoErr;
    };
    // Moves the image's pixel rectangle; this host does not resample, so the size must stay.
    b->SetRasterBoundingBox = [](AIArtHandle h, const AIRealRect* r) -> AIErr {
      QX_OUT(r);
      QX_RASTER(h);
      const AIRect& b = a->raster.bounds;
      const AIReal v[4] = {r->left, r->top, r->right, r->bottom};
      // Pixel rectangles have whole-number edges, so fractions are refused and not rounded. The
      // limit of 1e9 keeps the casts to ASInt32 further down within range.
      for (AIReal x : v)
        if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 1e9) return kBadParameterErr;
      // The sizes are compared as reals, so the subtraction cannot overflow an integer. An image
      // with bounds 0, 0, 100, 50 may move to 10, 20, 110, 70, but not to 10, 20, 120, 70, which
      // would be 110 wide.
      if (AIReal(b.right) - b.left != r->right - r->left || AIReal(b.bottom) - b.top != r->bottom - r->top)
        return kBadParameterErr;
      a->raster.bounds = AIRect{ASInt32(r->left), ASInt32(r->top), ASInt32(r->right), ASInt32(r->bottom)};
      changed(a->doc, a);
      return kNoErr;
    };
    // Resolution in pixels per inch from the matrix's length of one pixel (72 points an inch).
    b->GetRasterResolution = [](AIArtHandle h, AIReal* hppi, AIReal* vppi) -> AIErr {
      QX_RASTER(h);
      // (a, b) is where one pixel step along h ends up and (c, d) one along v, so their lengths
      // are points per pixel even when the image is turned. A scale of 0.24 gives 72 / 0.24 = 300
      // pixels per inch. A length of zero has no resolution and is refused before the division.
      const AIReal sx = std::hypot(a->matrix.a, a->matrix.b), sy = std::hypot(a->matrix.c, a->matrix.d);
      if (!(sx > 0) || !(sy > 0)) return kAIWrongTypeErr;
      if (hppi) *hppi = 72 / sx;
      if (vppi) *vppi = 72 / sy;
      return kNoErr;
    };
    // Rescales the image about its matrix origin to the given resolution; direction and
    // placement stay.
    b->SetRasterResolution = [](AIArtHandle h, AIReal hppi, AIReal vppi) -> AIErr {
      QX_RASTER(h);
      if (!std::isfinite(hppi) || !std::isfinite(vppi) || !(hppi > 0) || !(vppi > 0)) return kBadParameterErr;
      AIRealMatrix& m = a->matrix;
      const AIReal sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
      if (!(sx > 0) || !(sy > 0)) return kAIWrongTypeErr;
      // The factor brings the present pixel length to 72 / resolution. Going from 0.24 (300 ppi)
      // to 150 ppi asks for 72 / 150 = 0.48, a factor of 2. Multiplying both numbers of a step by
      // one positive factor keeps its direction, so turns and flips survive, and tx and ty are
      // taken over unscaled.
      const AIReal fx = 72 / hppi / sx, fy = 72 / vppi / sy;
      AIRealMatrix r{m.a * fx, m.b * fx, m.c * fy, m.d * fy, m.tx, m.ty};
      if (!finite(r)) return kBadParameterErr;
      m = r;
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetRasterDimensions = [](AIArtHandle h, ASInt32* w, ASInt32* ht) -> AIErr {
      QX_RASTER(h);
      if (w) *w = a->raster.bounds.right - a->raster.bounds.left;
      if (ht) *ht = a->raster.bounds.bottom - a->raster.bounds.top;
      return kNoErr;
    };
    b->CountRasterChannels = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_RASTER(h);
      Samples s;
      if (AIErr e = samplesOf(*a, &s)) return e;
      *n = s.channels;
      return kNoErr;
    };
    b->IsRasterChannelEmpty = [](AIArtHandle h, ASInt32 channel, AIBoolean* empty) -> AIErr {
      QX_OUT(empty);
      QX_RASTER(h);
      ASUInt8 lo = 0, hi = 0;
      // Samples are unsigned, so a highest value of 0 means that they are all 0. The lowest value
      // is fetched because channelRange writes both.
      if (AIErr e = channelRange(*a, channel, &lo, &hi)) return e;
      *empty = hi == 0;
      return kNoErr;
    };
    b->GetRasterChannelRange = [](AIArtHandle h, ASInt32 channel, ASUInt8* lo, ASUInt8* hi) -> AIErr {
      QX_OUT(lo);
      QX_OUT(hi);
      QX_RASTER(h);
      return channelRange(*a, channel, lo, hi);
    };
    // Counts whole rows with their padding, so the size can exceed width times height times
    // channels. For 4 rows of 10 three-channel pixels with a byteWidth of 32 it is 128 and not
    // 120.
    b->GetRasterDataSize = [](AIArtHandle h, size_t* n) -> AIErr {
      QX_OUT(n);
      QX_RASTER(h);
      Samples s;
      if (AIErr e = samplesOf(*a, &s)) return e;
      *n = std::size_t(s.height) * std::size_t(a->raster.byteWidth);
      return kNoErr;
    };
    // Layout and channel are checked before the first sample is written, so a refused call leaves
    // the image whole. The samples are overwritten in place, and padding bytes stay as they are.
    b->FillRasterChannel = [](AIArtHandle h, ASInt32 channel, ASUInt8 value) -> AIErr {
      QX_RASTER(h);
      Samples s;
      if (AIErr e = samplesOf(*a, &s)) return e;
      if (channel < 0 || channel >= s.channels) return kAIOutOfRangeErr;
      forEachSample(*a, s, channel, [&](uint8_t& v) { v = value; });
      changed(a->doc, a);
      return kNoErr;
    };
    b->InvertRaster = [](AIArtHandle h) -> AIErr {
      QX_RASTER(h);
      Samples s;
      if (AIErr e = samplesOf(*a, &s)) return e;
      // Turns each sample v into 255 - v in all channels, so 0 becomes 255 and 200 becomes 55;
      // inverting twice gives the image back. Row padding is not touched.
      for (ASInt32 c = 0; c < s.channels; ++c) forEachSample(*a, s, c, [](uint8_t& v) { v = uint8_t(255 - v); });
      changed(a->doc, a);
      return kNoErr;
    };
    b->IsRasterLinked = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_RASTER(h);
      *v = !a->file.empty();
      return kNoErr;
    };
    // The samples are the art's own already: embedding forgets the file.
    b->EmbedRaster = [](AIArtHandle h) -> AIErr {
      QX_RASTER(h);
      // An empty file name is what IsRasterLinked reads as not linked, so clearing it is the whole
      // change. An image without a file is not marked as changed.
      if (!a->file.empty()) {
        a->file.clear();
        changed(a->doc, a);
      }
      return kNoErr;
    };
    b->GetOverprint = [](AIArtHandle h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_RASTER(h);
      *v = a->overprint;
      return kNoErr;
    };
    b->SetOverprint = [](AIArtHandle h, AIBoolean v) -> AIErr {
      QX_RASTER(h);
      a->overprint = v != 0;
      return kNoErr;
    };
#undef QX_RASTER
  }
  if (auto* b = hostBlock<AITextFrameSuite>(kAITextFrameSuite, kAITextFrameSuiteVersion)) {
    b->GetOwnArt = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kTextFrameArt) return kAIWrongTypeErr;
      // A frame with text of the text engine has no own art: its glyph runs stand for it.
      *out = a->children.empty() || !a->text.lines.empty() ? nullptr : handleOf(a->children.front());
      return kNoErr;
    };
    b->CountTextRuns = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_ART(h);
      if (a->type != kTextFrameArt) return kAIWrongTypeErr;
      *n = ASInt32(a->textRuns.size());
      return kNoErr;
    };
    // Each output may be null and is then skipped. The art must be a text frame and i a position
    // in its runs; otherwise nothing is written.
    b->GetTextRunPaint = [](AIArtHandle h, ASInt32 i, AIBoolean* fillOn, AIFillStyle* fill, AIBoolean* strokeOn,
                            AIStrokeStyle* stroke) -> AIErr {
      QX_ART(h);
      if (a->type != kTextFrameArt) return kAIWrongTypeErr;
      if (i < 0 || std::size_t(i) >= a->textRuns.size()) return kAIOutOfRangeErr;
      const TextRun& r = a->textRuns[std::size_t(i)];
      if (fillOn) *fillOn = r.fillOn;
      if (fill) *fill = r.fill;
      if (strokeOn) *strokeOn = r.strokeOn;
      if (stroke) *stroke = r.stroke;
      return kNoErr;
    };
    // Both styles are required here, unlike in the getter. The index and the dash length, which
    // must lie between 0 and kDashMax, are tested before the run is touched, so a refused call
    // does not leave it half changed.
    b->SetTextRunPaint = [](AIArtHandle h, ASInt32 i, AIBoolean fillOn, const AIFillStyle* fill, AIBoolean strokeOn,
                            const AIStrokeStyle* stroke) -> AIErr {
      QX_OUT(fill);
      QX_OUT(stroke);
      QX_ART(h);
      if (a->type != kTextFrameArt) return kAIWrongTypeErr;
      if (i < 0 || std::size_t(i) >= a->textRuns.size()) return kAIOutOfRangeErr;
      if (stroke->dash.length < 0 || stroke->dash.length > kDashMax) return kBadParameterErr;
      TextRun& r = a->textRuns[std::size_t(i)];
      r.fillOn = fillOn != 0;
      r.fill = *fill;
      r.strokeOn = strokeOn != 0;
      r.stroke = *stroke;
      changed(a->doc, a);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMatchingArtSuite>(kAIMatchingArtSuite, kAIMatchingArtSuiteVersion)) {
    // The array is allocated as a memory handle: callers free it with MdMemoryDisposeHandle.
    b->GetSelectedArt = [](AIArtHandle*** out, ASInt32* n) -> AIErr {
      QX_OUT(out);
      QX_OUT(n);
      QX_DOC;
      // Gathered first in a vector, because the block for the caller is allocated once and needs
      // the final number of items.
      std::vector<Art*> sel;
      for (Layer* l : d->layers) {
        // Walks each top-level layer in pre-order. A selected group comes before its selected
        // children, and both are listed: a match does not stop the walk from going deeper.
        std::vector<Art*> st(l->group->children.rbegin(), l->group->children.rend());
        while (!st.empty()) {
          Art* a = st.back();
          st.pop_back();
          if (a->attrs & kArtSelected) sel.push_back(a);
          for (auto it = a->children.rbegin(); it != a->children.rend(); ++it) st.push_back(*it);
        }
      }
      *n = ASInt32(sel.size());
      *out = nullptr;
      // Nothing selected is a success with count 0 and a null array, so the caller has nothing to
      // free.
      if (sel.empty()) return kNoErr;
      // One block: the pointer to the items, then the items; one free releases both.
      void* blk = std::calloc(1, sizeof(AIArtHandle*) + sel.size() * sizeof(AIArtHandle));
      if (!blk) return kSPOutOfMemoryError;
      // A memory handle is a pointer to a pointer: the first slot of the block points at the items
      // that follow it, and callers read item i as (*out)[i]. With 8-byte pointers and 3 items the
      // block takes 8 + 24 = 32 bytes and the items begin at byte 8.
      auto** arr = static_cast<AIArtHandle**>(blk);
      auto* items = reinterpret_cast<AIArtHandle*>(arr + 1);
      for (std::size_t i = 0; i < sel.size(); ++i) items[i] = handleOf(sel[i]);
      *arr = items;
      *out = arr;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIUndoSuite>(kAIUndoSuite, kAIUndoSuiteVersion)) {
    b->SetUndoTextUS = [](const ai::UnicodeString& u, const ai::UnicodeString& r) -> AIErr {
      QX_DOC;
      d->undoText = u.as_UTF8();
      d->redoText = r.as_UTF8();
      // A plug-in names the command it performs: what it changes from now on is one step.
      d->markTransactionStart();
      return kNoErr;
    };
    b->CountTransactions = [](ASInt32* past, ASInt32* future) -> AIErr {
      QX_DOC;
      if (past) *past = ASInt32(d->undo.size());
      if (future) *future = d->redoCount;
      return kNoErr;
    };
    b->GetTagOfTransaction = [](ASInt32 i, const char** text, ASInt32* v) -> AIErr {
      QX_DOC;
      // Negative indices count back from the newest transaction (-1).
      if (i < 0) i = ASInt32(d->undo.size()) + i;
      if (i < 0 || std::size_t(i) >= d->undo.size()) return kAIOutOfRangeErr;
      // The pointer leads into the transaction's own text, so it holds as long as that transaction
      // exists and its tag is not set again.
      if (text) *text = d->undo[std::size_t(i)].tagText.c_str();
      if (v) *v = d->undo[std::size_t(i)].tagInt;
      return kNoErr;
    };
    b->SetTagOfCurrentTransaction = [](const char* text, ASInt32 v) -> AIErr {
      QX_DOC;
      // The tag is stored on the newest transaction, so there has to be one: back() on an empty
      // list would be undefined. A null text is stored as an empty one.
      if (d->undo.empty()) d->beginTransaction();
      d->undo.back().tagText = text ? text : "";
      d->undo.back().tagInt = v;
      return kNoErr;
    };
    b->IsSilent = [](AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_DOC;
      *v = d->silent;
      return kNoErr;
    };
    b->SetSilent = [](AIBoolean v) -> AIErr {
      QX_DOC;
      d->silent = v != 0;
      return kNoErr;
    };
    b->MarkTransaction = []() -> AIErr {
      QX_DOC;
      d->beginTransaction();
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AITagSuite>(kAITagSuite, kAITagSuiteVersion)) {
    b->SetTag = [](AIArtHandle h, const char* name, const char* type, const void* value) -> AIErr {
      QX_ART(h);
      if (!name || !type || !value) return kBadParameterErr;
      // The type name decides how value is read. Only "string" is known, and the cast below then
      // treats value as zero-terminated text and copies it into the tag, so other types must be
      // turned away before it. GetTag asks for the same type name.
      if (std::strcmp(type, "string") != 0) return kAIWrongTypeErr;
      a->tags[name] = static_cast<const char*>(value);
      changed(a->doc, a);
      return kNoErr;
    };
    b->GetTag = [](AIArtHandle h, const char* name, const char* type, const void** value) -> AIErr {
      QX_OUT(value);
      QX_ART(h);
      if (!name || !type) return kBadParameterErr;
      if (std::strcmp(type, "string") != 0) return kAIWrongTypeErr;
      // Uses find and not operator[], so asking for a missing tag does not create an empty one.
      // The pointer returned leads into the stored text and holds until the tag is set again or
      // removed, or the art goes away.
      auto it = a->tags.find(name);
      if (it == a->tags.end()) return kAINotFoundErr;
      *value = it->second.c_str();
      return kNoErr;
    };
    b->RemoveTag = [](AIArtHandle h, const char* name) -> AIErr {
      QX_ART(h);
      if (!name) return kBadParameterErr;
      // Removing a tag the art does not have succeeds as well.
      a->tags.erase(name);
      return kNoErr;
    };
    b->CountTags = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_ART(h);
      *n = ASInt32(a->tags.size());
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIDictionarySuite>(kAIDictionarySuite, kAIDictionarySuiteVersion)) {
    b->CreateDictionary = [](AIDictionaryRef* r) -> AIErr {
      QX_OUT(r);
      *r = dref(newDict());
      return kNoErr;
    };
    b->AddRef = [](AIDictionaryRef r) -> ASInt32 {
      if (!r) return 0;
      addRef(dictOf(r));
      return dictOf(r)->refs;
    };
    b->Release = [](AIDictionaryRef r) -> ASInt32 {
      if (!r) return 0;
      // The new count is worked out before the release, because the dictionary may be gone
      // afterwards and its count unreadable. The Release calls for entries and arrays go about it
      // in the same way.
      int n = dictOf(r)->refs - 1;
      release(dictOf(r));
      return n;
    };
    b->Key = [](const char* s) -> AIDictKey { return s ? intern(s) : nullptr; };
    // A key is the address of its own interned text, so there is nothing to look up.
    b->GetKeyString = [](AIDictKey k) -> const char* { return k; };
    b->IsKnown = [](AIDictionaryRef r, AIDictKey k) -> AIBoolean {
      return r && k && dictFind(*dictOf(r), k) != nullptr;
    };
    b->Get = [](AIDictionaryRef r, AIDictKey k, AIEntryRef* e) -> AIErr {
      QX_OUT(e);
      if (!r || !k) return kBadParameterErr;
      Entry* x = dictFind(*dictOf(r), k);
      if (!x) return kAINotFoundErr;
      // The entry stays in the dictionary, so the caller gets a count of its own and has to
      // release it. It can then go on using the entry after the dictionary has dropped it.
      addRef(x);
      *e = eref(x);
      return kNoErr;
    };
    b->Set = [](AIDictionaryRef r, AIDictKey k, AIEntryRef e) -> AIErr {
      if (!e) return kBadParameterErr;
      // setEntry uses up one count whether it stores or refuses the entry. The count added here is
      // the one it takes, so the caller still holds the one it came with. The null test comes
      // first because there would be nothing to count.
      addRef(entryOf(e));
      return setEntry(r, k, entryOf(e));
    };
    b->DeleteEntry = [](AIDictionaryRef r, AIDictKey k) -> AIErr {
      if (!r || !k) return kBadParameterErr;
      auto& m = dictOf(r)->entries;
      auto it = m.find(k);
      if (it == m.end()) return kAINotFoundErr;
      // Gives back the dictionary's count while the map still holds the pointer; after the erase
      // it would be lost. An entry that someone obtained through Get lives on under that person's
      // count.
      release(it->second);
      m.erase(it);
      return kNoErr;
    };
    b->GetEntryType = [](AIDictionaryRef r, AIDictKey k, ASInt32* t) -> AIErr {
      QX_OUT(t);
      if (!r || !k) return kBadParameterErr;
      Entry* x = dictFind(*dictOf(r), k);
      if (!x) return kAINotFoundErr;
      *t = x->type;
      return kNoErr;
    };
    b->GetIntegerEntry = [](AIDictionaryRef r, AIDictKey k, ASInt32* v) -> AIErr {
      QX_OUT(v);
      return getTyped(r, k, IntegerType, [&](Entry& e) { *v = ASInt32(e.i); });
    };
    b->SetIntegerEntry = [](AIDictionaryRef r, AIDictKey k, ASInt32 v) -> AIErr {
      Entry* e = newEntry(IntegerType);
      e->i = v;
      return setEntry(r, k, e);
    };
    // Booleans share the field i with integers and differ in the entry type, so GetIntegerEntry
    // refuses a boolean entry and this getter an integer one. The setter stores 0 or 1 whatever
    // nonzero value it is given.
    b->GetBooleanEntry = [](AIDictionaryRef r, AIDictKey k, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      return getTyped(r, k, BooleanType, [&](Entry& e) { *v = e.i != 0; });
    };
    b->SetBooleanEntry = [](AIDictionaryRef r, AIDictKey k, AIBoolean v) -> AIErr {
      Entry* e = newEntry(BooleanType);
      e->i = v != 0;
      return setEntry(r, k, e);
    };
    b->GetRealEntry = [](AIDictionaryRef r, AIDictKey k, AIReal* v) -> AIErr {
      QX_OUT(v);
      return getTyped(r, k, RealType, [&](Entry& e) { *v = e.r; });
    };
    b->SetRealEntry = [](AIDictionaryRef r, AIDictKey k, AIReal v) -> AIErr {
      Entry* e = newEntry(RealType);
      e->r = v;
      return setEntry(r, k, e);
    };
    // Gives out a pointer into the entry's text and takes no count. It holds while the entry lives
    // unchanged, so a caller that keeps it past the next write under this key must copy it.
    b->GetStringEntry = [](AIDictionaryRef r, AIDictKey k, const char** v) -> AIErr {
      QX_OUT(v);
      return getTyped(r, k, StringType, [&](Entry& e) { *v = e.s.c_str(); });
    };
    b->SetStringEntry = [](AIDictionaryRef r, AIDictKey k, const char* v) -> AIErr {
      if (!v) return kBadParameterErr;
      Entry* e = newEntry(StringType);
      e->s = v;
      return setEntry(r, k, e);
    };
    b->GetUnicodeStringEntry = [](AIDictionaryRef r, AIDictKey k, ai::UnicodeString& v) -> AIErr {
      return getTyped(r, k, UnicodeStringType, [&](Entry& e) { v = ai::UnicodeString(e.s); });
    };
    // The text is kept as UTF-8 in the same field that StringType uses. The entry type tells the
    // two apart, so a text stored here is not readable through GetStringEntry.
    b->SetUnicodeStringEntry = [](AIDictionaryRef r, AIDictKey k, const ai::UnicodeString& v) -> AIErr {
      Entry* e = newEntry(UnicodeStringType);
      e->s = v.as_UTF8();
      return setEntry(r, k, e);
    };
    b->GetDictEntry = [](AIDictionaryRef r, AIDictKey k, AIDictionaryRef* v) -> AIErr {
      QX_OUT(v);
      // The count for the caller is added inside the callback, which runs when the entry exists
      // and has the right type. After an error there is therefore nothing to release.
      // GetArrayEntry does the same.
      return getTyped(r, k, DictType, [&](Entry& e) {
        addRef(e.dict);
        *v = dref(e.dict);
      });
    };
    b->SetDictEntry = [](AIDictionaryRef r, AIDictKey k, AIDictionaryRef v) -> AIErr {
      if (!v) return kBadParameterErr;
      Entry* e = newEntry(DictType);
      // This count belongs to the entry. The caller keeps its own and may release v straight after
      // the call. SetArrayEntry counts in the same way.
      addRef(dictOf(v));
      e->dict = dictOf(v);
      return setEntry(r, k, e);
    };
    b->GetArrayEntry = [](AIDictionaryRef r, AIDictKey k, AIArrayRef* v) -> AIErr {
      QX_OUT(v);
      return getTyped(r, k, ArrayType, [&](Entry& e) {
        addRef(e.array);
        *v = reinterpret_cast<AIArrayRef>(e.array);
      });
    };
    b->SetArrayEntry = [](AIDictionaryRef r, AIDictKey k, AIArrayRef v) -> AIErr {
      if (!v) return kBadParameterErr;
      Entry* e = newEntry(ArrayType);
      e->array = reinterpret_cast<Array*>(v);
      addRef(e->array);
      return setEntry(r, k, e);
    };
    b->NewArtEntry = [](AIDictionaryRef r, AIDictKey k, ASInt16 type, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      // Tested before the detached art is made, so a null dictionary or key, or an art type
      // outside the range, leaves no art behind.
      if (!r || !k || type < kGroupArt || type > kChartArt) return kBadParameterErr;
      Entry* e = newEntry(ArtType);
      e->art = d->newDetachedArt(type);
      *out = handleOf(e->art);
      return setEntry(r, k, e);
    };
    // The art leaves its place in the artwork and is held by the dictionary from then on.
    b->MoveArtToEntry = [](AIDictionaryRef r, AIDictKey k, AIArtHandle h) -> AIErr {
      // Dictionary and key are tested ahead of the detaching, which is not undone here: with a
      // null found later, the art would have left the artwork with no entry to hold it.
      if (!r || !k) return kBadParameterErr;
      QX_ART(h);
      if (AIErr e = a->doc->detachArt(a)) return e;
      Entry* e = newEntry(ArtType);
      e->art = a;
      return setEntry(r, k, e);
    };
    b->GetArtEntry = [](AIDictionaryRef r, AIDictKey k, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      return getTyped(r, k, ArtType, [&](Entry& e) { *out = handleOf(e.art); });
    };
    b->Size = [](AIDictionaryRef r) -> ASInt32 { return r ? ASInt32(dictOf(r)->entries.size()) : 0; };
    // A null v asks for the size alone. With a buffer, size holds its capacity on entry and the
    // entry's length on return. For an entry of 10 bytes, a call with size 4 copies nothing, sets
    // size to 10 and gives kAIOutOfRangeErr; a second call with size 10 copies the bytes.
    b->GetBinaryEntry = [](AIDictionaryRef r, AIDictKey k, void* v, size_t* size) -> AIErr {
      QX_OUT(size);
      AIErr res = kNoErr;
      AIErr e = getTyped(r, k, BinaryType, [&](Entry& x) {
        if (v && *size < x.s.size())
          res = kAIOutOfRangeErr;
        else if (v)
          std::memcpy(v, x.s.data(), x.s.size());
        *size = x.s.size();
      });
      // e carries the lookup errors and res the capacity error. If the lookup failed, the callback
      // did not run and res is still kNoErr.
      return e ? e : res;
    };
    b->SetBinaryEntry = [](AIDictionaryRef r, AIDictKey k, const void* v, size_t size) -> AIErr {
      if (!v && size) return kBadParameterErr;
      Entry* e = newEntry(BinaryType);
      // The length is passed explicitly, so zero bytes inside the data are kept. A null v gets
      // this far only with size 0 and makes an empty entry.
      e->s.assign(static_cast<const char*>(v), size);
      return setEntry(r, k, e);
    };
    // An iterator holds the dictionary and a snapshot of its keys.
    struct Iter {
      int refs = 1;
      Dict* d;
      std::vector<std::string> keys;
      // Position of the current key in keys; keys.size() means the end.
      std::size_t at = 0;
    };
    b->Begin = [](AIDictionaryRef r, AIDictionaryIterator* out) -> AIErr {
      QX_OUT(out);
      if (!r) return kBadParameterErr;
      auto* it = new Iter{1, dictOf(r), {}, 0};
      addRef(it->d);
      // Walking a copy of the keys lets the dictionary change during the walk without upsetting
      // the position. Keys added after this point are not visited, and keys deleted meanwhile are
      // skipped in AtEnd. The count taken above keeps the dictionary in being until the iterator's
      // last Release.
      for (auto& [key, e] : it->d->entries) it->keys.push_back(key);
      *out = reinterpret_cast<AIDictionaryIterator>(it);
      return kNoErr;
    };
    // Filled here and not on its own further down, because its callbacks need Iter, which is local
    // to this block.
    if (auto* ib =
            hostBlock<AIDictionaryIteratorSuite>(kAIDictionaryIteratorSuite, kAIDictionaryIteratorSuiteVersion)) {
      ib->AddRef = [](AIDictionaryIterator i) -> ASInt32 {
        if (!i) return 0;
        return ++reinterpret_cast<Iter*>(i)->refs;
      };
      ib->Release = [](AIDictionaryIterator i) -> ASInt32 {
        if (!i) return 0;
        auto* it = reinterpret_cast<Iter*>(i);
        // The last release gives back the iterator's count on the dictionary and then frees the
        // iterator, in that order because the dictionary is reached through it. After a result of
        // 0 the handle must not be used again.
        int n = --it->refs;
        if (n == 0) {
          release(it->d);
          delete it;
        }
        return n;
      };
      // More than a question: it moves past keys whose entry has gone since the snapshot. With
      // keys a, b, c and b deleted, Next moves from a to b and AtEnd then steps on to c. The walk
      // therefore has to run AtEnd, then GetKey or GetEntry, then Next. A null iterator counts as
      // finished.
      ib->AtEnd = [](AIDictionaryIterator i) -> AIBoolean {
        auto* it = reinterpret_cast<Iter*>(i);
        while (it && it->at < it->keys.size() && !dictFind(*it->d, it->keys[it->at])) ++it->at;  // deleted meanwhile
        return !it || it->at >= it->keys.size();
      };
      ib->Next = [](AIDictionaryIterator i) {
        auto* it = reinterpret_cast<Iter*>(i);
        if (it && it->at < it->keys.size()) ++it->at;
      };
      // The key is interned because the iterator's own copy of the text disappears with the
      // iterator, while a key is expected to stay valid.
      ib->GetKey = [](AIDictionaryIterator i) -> AIDictKey {
        auto* it = reinterpret_cast<Iter*>(i);
        return it && it->at < it->keys.size() ? intern(it->keys[it->at].c_str()) : nullptr;
      };
      // The entry comes with a count that the caller must release. AtEnd has to be asked first at
      // each position, so that the current key still has its entry.
      ib->GetEntry = [](AIDictionaryIterator i) -> AIEntryRef {
        auto* it = reinterpret_cast<Iter*>(i);
        if (!it || it->at >= it->keys.size()) return nullptr;
        Entry* e = dictFind(*it->d, it->keys[it->at]);
        addRef(e);
        return eref(e);
      };
    }
  }
  if (auto* b = hostBlock<AIEntrySuite>(kAIEntrySuite, kAIEntrySuiteVersion)) {
    b->AddRef = [](AIEntryRef e) -> ASInt32 {
      if (!e) return 0;
      addRef(entryOf(e));
      return entryOf(e)->refs;
    };
    b->Release = [](AIEntryRef e) -> ASInt32 {
      if (!e) return 0;
      int n = entryOf(e)->refs - 1;
      release(entryOf(e));
      return n;
    };
    b->GetType = [](AIEntryRef e) -> ASInt32 { return e ? entryOf(e)->type : UnknownType; };
// Common start of the conversions. It uses the parameters v and e of the enclosing lambda by name
// and declares x; a null argument gives kBadParameterErr and any type but T gives kAIWrongTypeErr.
// As with the dictionary getters, no value is converted from one type to another.
#define QX_TO(T)                   \
  QX_OUT(v);                       \
  if (!e) return kBadParameterErr; \
  Entry& x = *entryOf(e);          \
  if (x.type != T) return kAIWrongTypeErr
    b->ToInteger = [](AIEntryRef e, ASInt32* v) -> AIErr {
      QX_TO(IntegerType);
      *v = ASInt32(x.i);
      return kNoErr;
    };
    b->ToBoolean = [](AIEntryRef e, AIBoolean* v) -> AIErr {
      QX_TO(BooleanType);
      *v = x.i != 0;
      return kNoErr;
    };
    b->ToReal = [](AIEntryRef e, AIReal* v) -> AIErr {
      QX_TO(RealType);
      *v = x.r;
      return kNoErr;
    };
    // The pointer leads into the entry, so it must not be used after the caller has released the
    // count that keeps the entry alive.
    b->ToString = [](AIEntryRef e, const char** v) -> AIErr {
      QX_TO(StringType);
      *v = x.s.c_str();
      return kNoErr;
    };
    b->ToDict = [](AIEntryRef e, AIDictionaryRef* v) -> AIErr {
      QX_TO(DictType);
      // The caller gets a count on the dictionary itself, so it stays usable after the entry is
      // released. ToArray does the same for arrays.
      addRef(x.dict);
      *v = dref(x.dict);
      return kNoErr;
    };
    b->ToArray = [](AIEntryRef e, AIArrayRef* v) -> AIErr {
      QX_TO(ArrayType);
      addRef(x.array);
      *v = reinterpret_cast<AIArrayRef>(x.array);
      return kNoErr;
    };
    b->ToFillStyle = [](AIEntryRef e, AIFillStyle* v) -> AIErr {
      QX_TO(FillStyleType);
      *v = x.fill;
      return kNoErr;
    };
    b->ToStrokeStyle = [](AIEntryRef e, AIStrokeStyle* v) -> AIErr {
      QX_TO(StrokeStyleType);
      *v = x.stroke;
      return kNoErr;
    };
    // The caller owns one count of the identity it is given.
    b->ToUIDREF = [](AIEntryRef e, AIUIDREFRef* v) -> AIErr {
      QX_TO(UIDREFType);
      if (!x.uid) return kBadParameterErr;
      ++x.uid->refs;
      *v = reinterpret_cast<AIUIDREFRef>(x.uid);
      return kNoErr;
    };
#undef QX_TO
    // v is a reference here and QX_TO tests a pointer, so the same two checks are written out.
    b->ToUnicodeString = [](AIEntryRef e, ai::UnicodeString& v) -> AIErr {
      if (!e) return kBadParameterErr;
      if (entryOf(e)->type != UnicodeStringType) return kAIWrongTypeErr;
      v = ai::UnicodeString(entryOf(e)->s);
      return kNoErr;
    };
    // The From calls return a new entry whose count belongs to the caller. Storing it with a
    // dictionary's Set or in an array adds another count, so the caller still has to release its
    // own afterwards.
    b->FromInteger = [](ASInt32 v) -> AIEntryRef {
      Entry* e = newEntry(IntegerType);
      e->i = v;
      return eref(e);
    };
    b->FromBoolean = [](AIBoolean v) -> AIEntryRef {
      Entry* e = newEntry(BooleanType);
      e->i = v != 0;
      return eref(e);
    };
    b->FromReal = [](AIReal v) -> AIEntryRef {
      Entry* e = newEntry(RealType);
      e->r = v;
      return eref(e);
    };
    // There is no error code to return, so a null text gives a null entry. The other From calls
    // that take a pointer or a reference to an object treat null alike.
    b->FromString = [](const char* v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(StringType);
      e->s = v;
      return eref(e);
    };
    b->FromUnicodeString = [](const ai::UnicodeString& v) -> AIEntryRef {
      Entry* e = newEntry(UnicodeStringType);
      e->s = v.as_UTF8();
      return eref(e);
    };
    b->FromDict = [](AIDictionaryRef v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(DictType);
      // The entry takes a count of its own on the dictionary; the caller's count on v is not used
      // up.
      addRef(dictOf(v));
      e->dict = dictOf(v);
      return eref(e);
    };
    b->FromArray = [](AIArrayRef v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(ArrayType);
      e->array = reinterpret_cast<Array*>(v);
      addRef(e->array);
      return eref(e);
    };
    // The entry holds one count of the identity while it lives.
    b->FromUIDREF = [](AIUIDREFRef v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(UIDREFType);
      e->uid = reinterpret_cast<UidRecord*>(v);
      ++e->uid->refs;
      return eref(e);
    };
    b->FromFillStyle = [](const AIFillStyle* v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(FillStyleType);
      e->fill = *v;
      return eref(e);
    };
    b->FromStrokeStyle = [](const AIStrokeStyle* v) -> AIEntryRef {
      if (!v) return nullptr;
      Entry* e = newEntry(StrokeStyleType);
      e->stroke = *v;
      return eref(e);
    };
  }
  if (auto* b = hostBlock<AIArraySuite>(kAIArraySuite, kAIArraySuiteVersion)) {
// Names the array A for the rest of the block or returns kBadParameterErr. It tests for null and
// nothing else, so the caller must still hold a count on the array.
#define QX_ARR(r)                    \
  if (!(r)) return kBadParameterErr; \
  Array& A = *reinterpret_cast<Array*>(r)
    b->CreateArray = [](AIArrayRef* r) -> AIErr {
      QX_OUT(r);
      *r = reinterpret_cast<AIArrayRef>(newArray());
      return kNoErr;
    };
    b->AddRef = [](AIArrayRef r) -> ASInt32 {
      if (!r) return 0;
      addRef(reinterpret_cast<Array*>(r));
      return reinterpret_cast<Array*>(r)->refs;
    };
    b->Release = [](AIArrayRef r) -> ASInt32 {
      if (!r) return 0;
      int n = reinterpret_cast<Array*>(r)->refs - 1;
      release(reinterpret_cast<Array*>(r));
      return n;
    };
    b->Size = [](AIArrayRef r) -> ASInt32 { return r ? ASInt32(reinterpret_cast<Array*>(r)->items.size()) : 0; };
    b->DeleteEntry = [](AIArrayRef r, ASInt32 i) -> AIErr {
      QX_ARR(r);
      if (i < 0 || std::size_t(i) >= A.items.size()) return kAIOutOfRangeErr;
      // The array's count on the entry ends here, before the erase removes the pointer. Entries
      // behind it move down by one, so a loop that deletes several must go from the back or stay
      // at the same index.
      release(A.items[std::size_t(i)]);
      A.items.erase(A.items.begin() + i);
      return kNoErr;
    };
    b->InsertEntry = [](AIArrayRef r, ASInt32 i, AIEntryRef e) -> AIErr {
      QX_ARR(r);
      if (!e) return kBadParameterErr;
      // i may equal the size, which appends. The array takes one count for each place it fills, so
      // the same entry can stand in several places and each deletion gives back one count.
      if (i < 0 || std::size_t(i) > A.items.size()) return kAIOutOfRangeErr;
      addRef(entryOf(e));
      A.items.insert(A.items.begin() + i, entryOf(e));
      return kNoErr;
    };
    b->AppendEntry = [](AIArrayRef r, AIEntryRef e) -> AIErr {
      QX_ARR(r);
      if (!e) return kBadParameterErr;
      addRef(entryOf(e));
      A.items.push_back(entryOf(e));
      return kNoErr;
    };
    b->Get = [](AIArrayRef r, ASInt32 i) -> AIEntryRef {
      if (!r) return nullptr;
      Array& A = *reinterpret_cast<Array*>(r);
      if (i < 0 || std::size_t(i) >= A.items.size()) return nullptr;
      // The returned entry carries a count for the caller. A null array or an index out of range
      // gives null, since there is no error code.
      addRef(A.items[std::size_t(i)]);
      return eref(A.items[std::size_t(i)]);
    };
    b->Set = [](AIArrayRef r, ASInt32 i, AIEntryRef e) -> AIErr {
      QX_ARR(r);
      if (!e) return kBadParameterErr;
      if (i < 0 || std::size_t(i) >= A.items.size()) return kAIOutOfRangeErr;
      // Counts the new entry before releasing the old one. If e already is the item at i and the
      // array holds its last count, the reverse order would destroy it just before it is stored
      // again.
      addRef(entryOf(e));
      release(A.items[std::size_t(i)]);
      A.items[std::size_t(i)] = entryOf(e);
      return kNoErr;
    };
    b->GetDictEntry = [](AIArrayRef r, ASInt32 i, AIDictionaryRef* v) -> AIErr {
      QX_OUT(v);
      QX_ARR(r);
      if (i < 0 || std::size_t(i) >= A.items.size()) return kAIOutOfRangeErr;
      Entry* e = A.items[std::size_t(i)];
      if (e->type != DictType) return kAIWrongTypeErr;
      // The count for the caller goes on the dictionary and not on the entry around it, which is
      // not handed out.
      addRef(e->dict);
      *v = dref(e->dict);
      return kNoErr;
    };
#undef QX_ARR
  }
  if (auto* b = hostBlock<AICustomColorSuite>(kAICustomColorSuite, kAICustomColorSuiteVersion)) {
    b->NewCustomColor = [](const AICustomColor* c, const ai::UnicodeString& name, AICustomColorHandle* out) -> AIErr {
      QX_OUT(c);
      QX_OUT(out);
      QX_DOC;
      if (state().settings.refuseNewCustomColors) return kAIStoreFullErr;
      std::string n = name.as_UTF8();
      // The limit of 31 is measured on the unicode text and not on its UTF-8 form: a name of 20
      // letters that take two bytes each has 40 bytes and still passes.
      if (n.empty() || name.length() > 31 || c->kind < kCustomFourColor || c->kind > kCustomLabColor)
        return kBadParameterErr;
      // Deleted colours stay in this list with alive false. Testing alive first makes the name of
      // a deleted colour free for a new one.
      for (auto& x : d->customColors)
        if (x->alive && x->name == n) return kBadParameterErr;  // names are unique
      *out = reinterpret_cast<AICustomColorHandle>(&d->addCustomColor(n, *c));
      broadcast(kAIArtCustomColorChangedNotifier, nullptr);
      return kNoErr;
    };
    b->DeleteCustomColor = [](AICustomColorHandle h) -> AIErr {
      QX_CC(h);
      // The record is marked and not removed, so pointers to it in art or swatches do not dangle.
      // The count, the lookup by index and the lookup by name skip it from now on.
      c->alive = false;
      broadcast(kAIArtCustomColorChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetCustomColor = [](AICustomColorHandle h, AICustomColor* out) -> AIErr {
      QX_OUT(out);
      QX_CC(h);
      *out = c->rec;
      return kNoErr;
    };
    b->SetCustomColor = [](AICustomColorHandle h, const AICustomColor* in) -> AIErr {
      QX_OUT(in);
      QX_CC(h);
      if (in->kind < kCustomFourColor || in->kind > kCustomLabColor) return kBadParameterErr;
      c->rec = *in;
      broadcast(kAIArtCustomColorChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetCustomColorName = [](AICustomColorHandle h, ai::UnicodeString& n) -> AIErr {
      QX_CC(h);
      n = ai::UnicodeString(c->name);
      return kNoErr;
    };
    b->SetCustomColorName = [](AICustomColorHandle h, const ai::UnicodeString& n) -> AIErr {
      QX_CC(h);
      if (n.empty() || n.length() > 31) return kBadParameterErr;
      c->name = n.as_UTF8();
      broadcast(kAIArtCustomColorChangedNotifier, nullptr);
      return kNoErr;
    };
    b->CountCustomColors = [](ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_DOC;
      *n = 0;
      for (auto& c : d->customColors) *n += c->alive;
      return kNoErr;
    };
    b->GetNthCustomColor = [](ASInt32 i, AICustomColorHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      // i counts down over living colours alone: for a deleted one the && stops before the
      // decrement. With A, a deleted B, and C, index 0 gives A and index 1 gives C. A negative i
      // moves away from 0 and ends in kAIOutOfRangeErr, as does one that is too large.
      for (auto& c : d->customColors)
        if (c->alive && i-- == 0) {
          *out = reinterpret_cast<AICustomColorHandle>(c.get());
          return kNoErr;
        }
      return kAIOutOfRangeErr;
    };
    b->GetCustomColorByName = [](const ai::UnicodeString& name, AICustomColorHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      std::string n = name.as_UTF8();
      for (auto& c : d->customColors)
        if (c->alive && c->name == n) {
          *out = reinterpret_cast<AICustomColorHandle>(c.get());
          return kNoErr;
        }
      *out = nullptr;
      return kAINotFoundErr;
    };
    b->NewCustomColorName = [](ai::UnicodeString& name) -> AIErr {
      QX_DOC;
      // Takes the smallest free number: with "Custom Color 1" and "Custom Color 3" in use it
      // answers "Custom Color 2". Nothing is reserved, so the same name comes again until a colour
      // is made with it. After 99999 taken names the call gives kAITooManyErr.
      for (int i = 1; i < 100000; ++i) {
        std::string n = "Custom Color " + std::to_string(i);
        bool used = false;
        for (auto& c : d->customColors) used = used || (c->alive && c->name == n);
        if (!used) {
          name = ai::UnicodeString(n);
          return kNoErr;
        }
      }
      return kAITooManyErr;
    };
    b->GetCurrentRegistrationColor = [](AICustomColorHandle* out) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      // Made on the first request, and again if the former one is no longer alive, so a caller
      // gets a living colour while a document is open. It has the value 1 in its four components
      // and carries both the spot and the registration flag. addCustomColor is called directly, so
      // refuseNewCustomColors does not apply here.
      if (!d->registrationColor || !d->isLiveCustomColor(d->registrationColor)) {
        AICustomColor c{};
        c.kind = kCustomFourColor;
        c.c.f = {1, 1, 1, 1};
        c.flags = kCustomSpotColor | kCustomRegistrationColor;
        d->registrationColor = &d->addCustomColor("[Registration]", c);
      }
      *out = reinterpret_cast<AICustomColorHandle>(d->registrationColor);
      return kNoErr;
    };
    b->NewRegistrationColor = [](AICustomColorHandle* out, AIReal c, AIReal m, AIReal y, AIReal k,
                                 ASInt16 kind) -> AIErr {
      QX_OUT(out);
      QX_DOC;
      AICustomColor cc{};
      cc.kind = kind;
      cc.c.f = {c, m, y, k};
      cc.flags = kCustomSpotColor | kCustomRegistrationColor;
      // The former registration colour is retired before the new one takes its place, so lookups
      // by name and by index find the new one. Its old handle stops being the current registration
      // colour.
      if (d->registrationColor) d->registrationColor->alive = false;
      d->registrationColor = &d->addCustomColor("[Registration]", cc);
      *out = reinterpret_cast<AICustomColorHandle>(d->registrationColor);
      return kNoErr;
    };
    b->IsCurrentRegistrationColor = [](AICustomColorHandle h) -> AIBoolean {
      Document* d = currentDoc();
      return d && h && reinterpret_cast<CustomColor*>(h) == d->registrationColor;
    };
    b->IsValidHandle = [](AICustomColorHandle h) -> AIBoolean { return ccOf(h) != nullptr; };
  }
  if (auto* b = hostBlock<AISwatchListSuite>(kAISwatchListSuite, kAISwatchListSuiteVersion)) {
    b->GetSwatchList = [](AIDocumentHandle h, AISwatchListRef* out) -> AIErr {
      QX_OUT(out);
      // A null document means the current one. swatchDoc then does the checking, which works
      // because a list reference and a document handle are the same address; a closed document
      // gives kNoDocumentErr.
      Document* d = h ? reinterpret_cast<Document*>(h) : currentDoc();
      if (!d || !swatchDoc(reinterpret_cast<AISwatchListRef>(d))) return kNoDocumentErr;
      *out = reinterpret_cast<AISwatchListRef>(d);
      return kNoErr;
    };
    b->CountSwatches = [](AISwatchListRef l) -> ASInt32 {
      Document* d = swatchDoc(l);
      return d ? ASInt32(d->swatches().size()) : 0;
    };
    b->GetNthSwatch = [](AISwatchListRef l, ASInt32 i) -> AISwatchRef {
      Document* d = swatchDoc(l);
      if (!d || i < 0 || std::size_t(i) >= d->swatches().size()) return nullptr;
      return reinterpret_cast<AISwatchRef>(d->swatches()[std::size_t(i)]);
    };
    b->GetFirstSwatch = [](AISwatchListRef l) -> AISwatchRef {
      Document* d = swatchDoc(l);
      return d && !d->swatches().empty() ? reinterpret_cast<AISwatchRef>(d->swatches().front()) : nullptr;
    };
    // Takes a swatch without its list, so it searches the current document. An unknown swatch, one
    // of another document and the last swatch all end the walk with null.
    b->GetNextSwatch = [](AISwatchRef r) -> AISwatchRef {
      Document* d = currentDoc();
      if (!d) return nullptr;
      auto& v = d->swatches();
      auto it = std::find(v.begin(), v.end(), reinterpret_cast<Swatch*>(r));
      return it == v.end() || it + 1 == v.end() ? nullptr : reinterpret_cast<AISwatchRef>(*(it + 1));
    };
    b->GetSwatchByName = [](AISwatchListRef l, const ai::UnicodeString& name) -> AISwatchRef {
      Document* d = swatchDoc(l);
      if (!d) return nullptr;
      std::string n = name.as_UTF8();
      for (Swatch* s : d->swatches())
        if (s->name == n) return reinterpret_cast<AISwatchRef>(s);
      return nullptr;
    };
    b->GetSwatchByNameAndType = [](AISwatchListRef l, const ai::UnicodeString& name, ASInt16 kind) -> AISwatchRef {
      Document* d = swatchDoc(l);
      if (!d) return nullptr;
      std::string n = name.as_UTF8();
      for (Swatch* s : d->swatches())
        if (s->name == n && s->color.kind == kind) return reinterpret_cast<AISwatchRef>(s);
      return nullptr;
    };
    // Compares the kind first and then the fields that belong to that kind, because the others say
    // nothing about the colour. There is no tolerance. Four-colour and RGB values are compared
    // byte by byte, under which 0.0 and -0.0 count as different. Kinds without a case do not match
    // anything.
    b->GetSwatchByColor = [](AISwatchListRef l, const AIColor* c) -> AISwatchRef {
      Document* d = swatchDoc(l);
      if (!d || !c) return nullptr;
      for (Swatch* s : d->swatches()) {
        if (s->color.kind != c->kind) continue;
        bool same = false;
        switch (c->kind) {
          case kGrayColor:
            same = s->color.c.g.gray == c->c.g.gray;
            break;
          case kFourColor:
            same = std::memcmp(&s->color.c.f, &c->c.f, sizeof c->c.f) == 0;
            break;
          case kThreeColor:
            same = std::memcmp(&s->color.c.rgb, &c->c.rgb, sizeof c->c.rgb) == 0;
            break;
          case kCustomColor:
            same = s->color.c.c.color == c->c.c.color && s->color.c.c.tint == c->c.c.tint;
            break;
          case kNoneColor:
            same = true;
            break;
          default:
            break;
        }
        if (same) return reinterpret_cast<AISwatchRef>(s);
      }
      return nullptr;
    };
    b->InsertNthSwatch = [](AISwatchListRef l, ASInt32 i) -> AISwatchRef {
      Document* d = swatchDoc(l);
      if (!d) return nullptr;
      auto& v = d->swatches();
      // -1 stands for the end of the list, and so does an index equal to the size. Tested before a
      // swatch is made, so a bad index leaves nothing behind.
      if (i < -1 || i > ASInt32(v.size())) return nullptr;
      AIColor none{};
      none.kind = kNoneColor;
      // addSwatch makes the object and lists it at the end. pop_back takes that listing away and
      // the insert puts the swatch where it was asked for; without the pop it would be listed
      // twice. It starts nameless and without a colour, for SetSwatchName and SetAIColor to fill
      // in.
      Swatch& s = d->addSwatch("", none);
      v.pop_back();
      v.insert(i == -1 ? v.end() : v.begin() + i, &s);
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return reinterpret_cast<AISwatchRef>(&s);
    };
    b->RemoveNthSwatch = [](AISwatchListRef l, ASInt32 i) -> AIErr {
      Document* d = swatchDoc(l);
      if (!d) return kBadParameterErr;
      auto& v = d->swatches();
      if (i < 0 || std::size_t(i) >= v.size()) return kAIOutOfRangeErr;
      // Takes the pointer out of the list, after which swatchOf no longer finds it and the
      // swatches behind move down by one. The custom colour a swatch refers to is left alone;
      // RemoveSwatch can retire it too.
      v.erase(v.begin() + i);
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    b->RemoveSwatch = [](AISwatchListRef l, AISwatchRef r, AIBoolean deleteCustom) -> AIErr {
      Document* d = swatchDoc(l);
      if (!d) return kBadParameterErr;
      auto& v = d->swatches();
      auto it = std::find(v.begin(), v.end(), reinterpret_cast<Swatch*>(r));
      if (it == v.end()) return kAINotFoundErr;
      // Done before the erase, while the iterator still leads to the swatch. The custom colour is
      // marked as deleted and not freed, and any other swatch that uses the same colour is
      // affected as well.
      if (deleteCustom && (*it)->color.kind == kCustomColor)
        if (CustomColor* c = ccOf((*it)->color.c.c.color)) c->alive = false;
      v.erase(it);
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetAIColor = [](AISwatchRef r, AIColor* c) -> AIErr {
      QX_OUT(c);
      Swatch* s = swatchOf(r);
      if (!s) return kBadParameterErr;
      *c = s->color;
      return kNoErr;
    };
    b->SetAIColor = [](AISwatchRef r, const AIColor* c) -> AIErr {
      QX_OUT(c);
      Swatch* s = swatchOf(r);
      if (!s) return kBadParameterErr;
      if (c->kind < kGrayColor || c->kind > kNoneColor) return kBadParameterErr;
      s->color = *c;
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    b->GetSwatchName = [](AISwatchRef r, ai::UnicodeString& n) -> AIErr {
      Swatch* s = swatchOf(r);
      if (!s) return kBadParameterErr;
      n = ai::UnicodeString(s->name);
      return kNoErr;
    };
    b->SetSwatchName = [](AISwatchRef r, const ai::UnicodeString& n) -> AIErr {
      Swatch* s = swatchOf(r);
      if (!s) return kBadParameterErr;
      s->name = n.as_UTF8();
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AISwatchLibrariesSuite>(kAISwatchLibrariesSuite, kAISwatchLibrariesSuiteVersion)) {
    // The default lookup. It should be called through this slot and not by name, because a
    // replacement is found here alone.
    b->FindStandardBookColor = &hostFindBookColor;
  }
  if (auto* b = hostBlock<AIColorConversionSuite>(kAIColorConversionSuite, kAIColorConversionSuiteVersion)) {
    b->ConvertSampleColor = [](ASInt32 src, const AIFloat* in, ASInt32 dst, AIFloat* out, AIBoolean* gamut) -> AIErr {
      if (!in || !out) return kBadParameterErr;
      // g starts as true and convertSample is given its address to report on the gamut. If the
      // conversion is refused, gamut is not written. in and out must have as many components as
      // their colour spaces need; their lengths cannot be checked here.
      bool g = true;
      if (!convertSample(src, in, dst, out, &g)) return kBadParameterErr;
      if (gamut) *gamut = g;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<OverrideAIColorConversionSuite>(kOverrideAIColorConversionSuite,
                                                          kOverrideAIColorConversionSuiteVersion)) {
    // The rendering intent and the black point setting below live in the host's state and not in a
    // document, so these calls work with none open and a change applies to the whole host.
    b->GetRenderingIntent = [](ASInt32* v) -> AIErr {
      QX_OUT(v);
      *v = state().renderingIntent;
      return kNoErr;
    };
    b->SetRenderingIntent = [](ASInt32 v) -> AIErr {
      if (v < 0 || v > 3) return kBadParameterErr;
      state().renderingIntent = v;
      return kNoErr;
    };
    b->GetBlackPointCompensation = [](AIBoolean* v) -> AIErr {
      QX_OUT(v);
      *v = state().blackPointCompensation;
      return kNoErr;
    };
    b->SetBlackPointCompensation = [](AIBoolean v) -> AIErr {
      state().blackPointCompensation = v != 0;
      return kNoErr;
    };
    // The profiles of the colour settings: a profile is its name, held until it is released.
    b->GetProfileOfKind = [](ASInt32 kind, void** out) -> AIErr {
      QX_OUT(out);
      *out = nullptr;
      const auto& names = state().settings.colorProfiles;
      auto it = names.find(kind);
      if (it == names.end() || it->second.empty()) return kAINotFoundErr;
      // Each request makes its own copy of the name, so asking twice for the same kind gives two
      // profiles that are released separately. The handle is the address of the string, which
      // holds because the list stores owning pointers: when it grows the pointers move and the
      // strings do not.
      state().profiles.push_back(std::make_unique<std::string>(it->second));
      *out = state().profiles.back().get();
      return kNoErr;
    };
    b->ReleaseProfile = [](void* profile) -> AIErr {
      auto& v = state().profiles;
      // Looks for the address and not for the name, since several profiles may carry the same
      // name. A pointer that is not in the list gives kBadParameterErr and is not read through.
      auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == profile; });
      if (it == v.end()) return kBadParameterErr;
      v.erase(it);
      return kNoErr;
    };
    b->GetProfileName = [](void* profile, ai::UnicodeString& name) -> AIErr {
      for (auto& p : state().profiles)
        if (p.get() == profile) {
          name = ai::UnicodeString(*p);
          return kNoErr;
        }
      return kBadParameterErr;
    };
  }
  if (auto* b = hostBlock<AIRealMathSuite>(kAIRealMathSuite, kAIRealMathSuiteVersion)) {
    b->AIRealRectUnion = [](const AIRealRect* a, const AIRealRect* c, AIRealRect* r) {
      // There is no result code, so a null argument leaves everything as it is. A zero rectangle
      // gets no special treatment: the union of 10, 20, 30, 5 (left, top, right, bottom) with 0,
      // 0, 0, 0 is 0, 20, 30, 0. r may be one of the inputs, because the new rectangle is complete
      // before it is assigned.
      if (!a || !c || !r) return;
      *r = AIRealRect{std::min(a->left, c->left), std::max(a->top, c->top), std::max(a->right, c->right),
                      std::min(a->bottom, c->bottom)};
    };
    b->AIRealRectIntersect = [](const AIRealRect* a, const AIRealRect* c, AIRealRect* r) -> AIBoolean {
      if (!a || !c) return false;
      AIRealRect x{std::max(a->left, c->left), std::min(a->top, c->top), std::min(a->right, c->right),
                   std::max(a->bottom, c->bottom)};
      // Strict comparisons: rectangles from 0 to 10 and from 10 to 20 share an edge and do not
      // intersect, whereas AIRealPointInRect counts a point on the edge as inside. Without a hit r
      // becomes the zero rectangle, and r may be null when the answer alone is wanted.
      bool hit = x.left < x.right && x.bottom < x.top;
      if (r) *r = hit ? x : AIRealRect{0, 0, 0, 0};
      return hit;
    };
    b->AIRealPointInRect = [](const AIRealPoint* p, const AIRealRect* r) -> AIBoolean {
      return p && r && p->h >= r->left && p->h <= r->right && p->v >= r->bottom && p->v <= r->top;
    };
    b->AIRealMatrixSetIdentity = [](AIRealMatrix* m) {
      if (m) *m = AIRealMatrix{1, 0, 0, 1, 0, 0};
    };
    b->AIRealMatrixSetTranslate = [](AIRealMatrix* m, AIReal x, AIReal y) {
      if (m) *m = AIRealMatrix{1, 0, 0, 1, x, y};
    };
    b->AIRealMatrixSetScale = [](AIRealMatrix* m, AIReal h, AIReal v) {
      if (m) *m = AIRealMatrix{h, 0, 0, v, 0, 0};
    };
    // result = a then b.
    b->AIRealMatrixConcat = [](const AIRealMatrix* a, const AIRealMatrix* c, AIRealMatrix* r) {
      // The order matters: scaling by 2 and then moving by 5 gives tx 5, while moving first and
      // scaling after gives 5 * 2 = 10. r may be a or c, since the product is complete before it
      // is assigned.
      if (!a || !c || !r) return;
      *r = AIRealMatrix{a->a * c->a + a->b * c->c,           a->a * c->b + a->b * c->d,
                        a->c * c->a + a->d * c->c,           a->c * c->b + a->d * c->d,
                        a->tx * c->a + a->ty * c->c + c->tx, a->tx * c->b + a->ty * c->d + c->ty};
    };
    b->AIRealMatrixInvert = [](AIRealMatrix* m) -> AIBoolean {
      if (!m) return false;
      AIReal det = m->a * m->d - m->b * m->c;
      // A determinant of exactly zero is what counts as not invertible, and m is then left
      // unchanged. One close to zero still goes through and gives very large entries.
      if (det == 0) return false;
      AIRealMatrix r{m->d / det, -m->b / det, -m->c / det, m->a / det, 0, 0};
      // Uses the inverted a to d already in r: the inverse has to bring the old translation back
      // to the origin. For a scale of 2 with tx 10, r.a is 0.5 and r.tx is -(10 * 0.5) = -5; the
      // point 3 maps to 2 * 3 + 10 = 16, and 16 * 0.5 - 5 gives 3 again. m is overwritten last
      // because these lines still read it.
      r.tx = -(m->tx * r.a + m->ty * r.c);
      r.ty = -(m->tx * r.b + m->ty * r.d);
      *m = r;
      return true;
    };
    b->AIRealMatrixXformPoint = [](const AIRealMatrix* m, const AIRealPoint* p, AIRealPoint* r) {
      // r may be the same point as p: both new coordinates are worked out before either is stored.
      if (!m || !p || !r) return;
      *r = AIRealPoint{m->a * p->h + m->c * p->v + m->tx, m->b * p->h + m->d * p->v + m->ty};
    };
  }
  if (auto* b = hostBlock<AIRealBezierSuite>(kAIRealBezierSuite, kAIRealBezierSuiteVersion)) {
    // The length of the polyline that flattens the segment: halves are split until both inner
    // control points lie within the flatness of their chord.
    b->Length = [](const AIRealBezier* bezier, AIReal flatness, AIReal* length) -> AIErr {
      QX_OUT(bezier);
      QX_OUT(length);
      // Reads the four points as an array that starts at p0, so p0 to p3 must follow one another
      // in AIRealBezier without anything between them.
      const AIRealPoint* q = &bezier->p0;
      for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i].h) || !std::isfinite(q[i].v)) return kBadParameterErr;
      // A flatness of 0 would hardly ever be met by a curved segment, and the split would run to
      // its depth limit on each branch. The negated comparison refuses NaN together with zero and
      // negative values.
      if (!(flatness > 0) || !std::isfinite(flatness)) return kBadParameterErr;
      *length = BezierLength(*bezier, flatness, 0);
      return kNoErr;
    };
  }
}

}  // namespace qxhost
