// The text handler of the builder: text shown with awidthshow becomes kernel text objects, one
// per baseline (glyph codes and positions in a font of the kernel's font database) when
// the kernel loads text as text and no pattern is the current colour; otherwise the base draws
// the glyph outlines. While the builder works in the native mode the handler keeps a raster
// record context of its own current.
#pragma once

#include <cstdint>
#include <map>

#include "odl/odl_baseclass.h"
#include "model/object.h"

class GFEncoding;
class ODL_TQUORPDF;

class ODLQUORPDF_TextHandler {
 public:
  typedef void (*PaintGlyphsFn)(ODL_TQUORPDF* builder, OBJ* text);

  explicit ODLQUORPDF_TextHandler(ODL_TQUORPDF* builder);
  ODLQUORPDF_TextHandler(const ODLQUORPDF_TextHandler&) = delete;
  ODLQUORPDF_TextHandler& operator=(const ODLQUORPDF_TextHandler&) = delete;
  ~ODLQUORPDF_TextHandler();

  void Setup(int32_t outlineText, int32_t native);
  void SetPaintGlyphs(PaintGlyphsFn fn) { paintGlyphs_ = fn; }
  // Makes the handler's own record context current (native mode only); Stop frees it and makes
  // the context current before Start current again.
  void Start();
  void Stop();
  // The builder's awidthshow.
  void ShowText(const uint8_t* bytes, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode chosen,
                const double* textMatrix);
  // The text object of a shown string (the caller owns it), or null when no glyph remains.
  OBJ* MakeText(const uint8_t* bytes, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode chosen,
                const double* textMatrix);
  // The kernel font number of the current font of the stream, 0 when it has none.
  int32_t CurrentFontNumber();

  int32_t OutlineText() const { return outlineText_; }
  int32_t Native() const { return native_; }
  int32_t SavedContext() const { return savedContext_; }
  int32_t OwnContext() const { return ownContext_; }
  // Glyph positions are kept in units of resolution / 72 per point (the kernel's item units).
  void SetResolution(double perInch) { resolution_ = perInch; }
  // Slants rounded to whole degrees unless exact is set.
  void SetExactSlant(bool exact) { exactSlant_ = exact; }

 private:
  ODL_TQUORPDF* builder_;
  int32_t outlineText_ = 0;
  int32_t native_ = 0;
  PaintGlyphsFn paintGlyphs_ = nullptr;
  int32_t savedContext_ = -1;
  int32_t ownContext_ = -1;
  double unitsPerInch_ = 25.4;
  double resolution_ = 7200;
  bool exactSlant_ = false;
  // Font numbers by the stream's encoding object (a reference is held on each key).
  std::map<GFEncoding*, int32_t> fonts_;
};

// The handler's calls under the names of the builder's text interface.
ODLQUORPDF_TextHandler* ODLQUORPDF_TextHandlerNew(ODL_TQUORPDF* builder);
inline void ODLQUORPDF_TextHandlerSetup(ODLQUORPDF_TextHandler* h, int32_t outlineText, int32_t native) {
  h->Setup(outlineText, native);
}
inline void ODLQUORPDF_TextHandlerStart(ODLQUORPDF_TextHandler* h) { h->Start(); }
inline void ODLQUORPDF_TextHandlerStop(ODLQUORPDF_TextHandler* h) { h->Stop(); }
inline void ODLQUORPDF_ShowText(ODLQUORPDF_TextHandler* h, const uint8_t* bytes, int32_t length, double ax, double ay,
                                double cx, double cy, ODL_CharCode chosen, const double* textMatrix) {
  h->ShowText(bytes, length, ax, ay, cx, cy, chosen, textMatrix);
}
// The paint of a new text object: the fill of the graphics state (the builder inserts it after).
void ODLQUORPDF_PaintGlyphs(ODL_TQUORPDF* builder, OBJ* text);
