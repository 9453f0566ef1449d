// The path store of the document builder: the current path of the stream collected into a kernel
// contour object between Object Lineart and the operation that paints, clips or drops it, and
// the paths kept for re-use under the identifiers handed back to the producer.
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>
#include <vector>

struct OBJ;
struct LineartHints;
class ODL_TQUORPDF;

struct STROKE;

// The outline of the contours stroked by the kernel's stroke engine (width, caps, joins, miter
// limit and the residual as the pen's matrix), as a new contour object (empty for none).
OBJ* ODLQUORPDF_StrokeOutline(OBJ* contours, const STROKE& stroke);

class ODLQUORPDF_PathStore {
 public:
  explicit ODLQUORPDF_PathStore(ODL_TQUORPDF& builder);
  ~ODLQUORPDF_PathStore();
  ODLQUORPDF_PathStore(const ODLQUORPDF_PathStore&) = delete;
  ODLQUORPDF_PathStore& operator=(const ODLQUORPDF_PathStore&) = delete;

  // Object Lineart: the new identifier of a path kept for re-use, 0 for a plain path, -1 for a
  // path rebuilt from the store (an unknown identifier raises the kernel error 4297). once: the
  // caller flushes the identifier right after the path's one paint (a text run drawn as one
  // path), so the finished path is handed out itself instead of a copy of a stored one.
  int32_t Begin(uint32_t id, double x, double y, const LineartHints* hints, bool once = false);
  void Moveto(double x, double y);
  void Lineto(double x, double y);
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3);
  void RMoveto(double dx, double dy);
  void RLineto(double dx, double dy);
  void RCurveto(double x1, double y1, double x2, double y2, double x3, double y3);
  void ClosePath();
  // Ends the current path as a kernel object (null without one or when it is empty): close
  // closes open contours, winding sets the non-zero winding rule.
  OBJ* Finish(bool close, bool winding);
  // As Finish, but a reference to a shared definition becomes a copy of the definition's
  // contours placed by the reference's matrix; anything else that is not a contour object is
  // deleted (null).
  OBJ* FinishResolved(bool close, bool winding);
  // The last finished object when the current path is the same path again (a stroke after a
  // fill of a restored path); the current path is dropped then.
  OBJ* ReusePath();
  void FlushObject(uint32_t id);
  // Forgets the last finished object: once its page ends or is erased, or a definition or
  // procedure begins, ends or is flushed, it may be deleted or belong elsewhere, so a later
  // stroke of the same path must not paint into it.
  void ForgetLast();
  // StrokePath: the current path is kept as the pending stroke path and its stroke outline is
  // sent back into the builder as the new current path; the result of that Object Lineart, 0
  // for an empty outline.
  int32_t StrokePath();
  // The pending stroke path, when a fill or clip comes: the outline path is dropped and the
  // kept path returned (the caller's), else null.
  OBJ* ReuseStrokePath();
  // Sends the contours of the object into the builder as a new line-art object; its result.
  int32_t Emit(OBJ* object);
  bool HasPendingStroke() const { return pendingStroke_ != nullptr; }
  // The contour object of a path: the object itself, or the contents of the library definition
  // a reference places (paths drawn several times); null otherwise.
  static OBJ* ContourOf(OBJ* object);
  bool HasPath() const { return path_ != nullptr; }
  // The current path holds the outlines of glyphs (text that clips): it is tagged as text
  // outlines, which the renderer fills as it fills glyphs.
  void MarkGlyphOutlines();
  // The contours begun until EndGlyph are those of one glyph whose origin is the user point
  // (x, y): a finished plain path of text outlines keeps each contour's glyph origin, as its
  // offset from the contour's start point, in the tag "quortext"/"glyphorigins" (two doubles a
  // contour, millimetres), so that aliased output can put each glyph's origin on a whole pixel.
  void BeginGlyph(double x, double y);
  void EndGlyph() { glyphOpen_ = false; }
  // The settings of the job, fixed when the job starts: the trace level (1 cache, 2 path
  // operators, 3 coordinates), the native mode and the duo registry. Until a job starts the
  // store follows the builder's options as they are.
  void Start(int32_t traceLevel, bool native, bool duo);
  int32_t Mode() const { return mode_; }
  int32_t Hits() const { return hits_; }
  size_t Stored() const { return store_.size(); }
  // Appends the library definitions the stored paths place (paths drawn several times).
  void KeptDefinitions(std::vector<OBJ*>& out) const;

 private:
  struct Entry {
    OBJ* object = nullptr;
    double refX = 0, refY = 0;
  };
  void RestoredPathBox(const Entry& entry);
  void Point(double ux, double uy, float* dx, float* dy);
  // The device point of an offset from the current point (both current points move).
  void RelativePoint(double dx, double dy, float* px, float* py);
  void StartContour(float x, float y);
  // Operator letters at trace level 2, with the given coordinates at level 3.
  void TraceOperator(const char* letter, double x, double y) const;
  void TraceCurve(const char* letter, const double p[6]) const;
  void EndContour();
  void EnsureContour();
  void DropDeferred();
  void NormaliseStart(OBJ* path);
  // A reference whose definition would have to be closed or set to the non-zero rule.
  static bool NeedsOwnContours(OBJ* object, bool close, bool winding);
  // The reference's definition contours as a contour object of their own (the reference goes).
  static OBJ* Resolve(OBJ* reference);

  int32_t Level() const;
  bool Native() const;
  bool Duo() const;

  ODL_TQUORPDF& builder_;
  bool started_ = false;
  int32_t traceLevel_ = 0;
  bool native_ = true, duo_ = false;
  int32_t mode_ = 0;   // 0 plain, 1 restore, 2 first copy, 3 character definition
  bool once_ = false;  // mode 2 whose identifier is flushed right after its one paint
  uint32_t counter_ = 1;
  uint32_t currentId_ = 0;
  double refX_ = 0, refY_ = 0;  // device coordinates
  OBJ* path_ = nullptr;
  OBJ* contour_ = nullptr;
  bool contourOpen_ = false, curve_ = false, dashed_ = false;
  double userX_ = 0, userY_ = 0, devX_ = 0, devY_ = 0;
  OBJ* last_ = nullptr;           // the last finished object (not owned)
  OBJ* pendingStroke_ = nullptr;  // the path whose outline StrokePath sent (owned)
  int32_t lastSerial_ = 0;
  double lastRefX_ = 0, lastRefY_ = 0;
  uint32_t restoredId_ = 0;
  std::map<uint32_t, Entry> store_;
  // A stored object flushed while it was the current (restored) path, with its stored
  // reference point: deleted once the path is finished.
  Entry deferred_;
  int32_t hits_ = 0;
  // The glyph origin of each contour of the current path in the order begun (device coordinates;
  // NaN for a contour of no glyph), and the origin of the glyph being drawn.
  std::vector<std::pair<double, double>> origins_;
  bool glyphOpen_ = false;
  double glyphX_ = 0, glyphY_ = 0;
  void TagGlyphOrigins(OBJ* result, bool reversed);
};
