// Text drawing: each run of a text element becomes SetFontEncoding (when the font changes) and
// the run's codes in chunks, AWidthShow for fills and AWidthCharPath for strokes and clips.
// Within a chunk the consumer places glyphs by the font program's advances; a chunk ends where
// those have drifted half a thousandth of an em from the PDF widths, so every chunk starts where
// the PDF widths put it. Codes without any glyph are cut out. Knockout text is drawn inside a
// group procedure; Type 3 glyphs are walked as contents of their own.
#include <cmath>
#include <cstring>

#include "fontformats/GFCodeIterator.h"
#include "odl/odl_baseclass.h"
#include "odlppdf_text.h"
#include "odlppdf_utils.h"
#include "vuro/array_baseclass.h"

namespace {

constexpr const char* kModule = "odlppdf_text";

// A value that is not a dictionary yields a default CosObj, so an absent or mistyped entry comes
// back as an object whose type the caller tests before using it.
CosObj Get3(CosObj dict, const char* key) {
  return wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key)) : CosObj();
}

// The length is passed explicitly, so the buffer needs no terminating zero.
std::string Text(const GBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), static_cast<size_t>(b.GetLength()));
}

// Gives an empty string for a null encoding, for an encoding without a font and when GetFont
// throws a GException, so a message about a glyph can still be issued without the name.
std::string FontName(GFEncoding* encoding) {
  GFFont font;
  try {
    if (!encoding || !encoding->GetFont(font)) return std::string();
  } catch (const GException&) {
    return std::string();
  }
  return ODLPPDF_FontMessageName(font);
}

// The run's matrix in em units: the font size, the horizontal scale and the rise applied to
// the text matrix; the spacings are divided by the size accordingly.
void RunMatrix(const double tm[6], const PDETextState& ts, double out[6], double* scale) {
  // hScale is a percentage. With size 12, scale 50 and rise 3, s is {6, 0, 0, 12, 0, 3}: the em
  // point (1, 0) lands on (6, 3) in text space before tm is applied. The rise is not multiplied by
  // the size, as it is already in text space units.
  const double size = ASFixedToFloat(ts.fontSize), h = ASFixedToFloat(ts.hScale) / 100;
  const double rise = ASFixedToFloat(ts.textRise);
  const double s[6] = {size * h, 0, 0, size, 0, rise};
  ODLPPDF_MatrixConcat(out, s, tm);
  *scale = size;
}

}  // namespace

// ------------------------------------------------------------------------ drawing

bool DocumentText_t::DrawText(TextWalker_t& walker, PDEText text) {
  ODLP_TPDF* producer = job_->Producer;
  producer->CheckAbort(0);
  // One run that cannot be shown does not stop the others; the result tells the caller that at
  // least one of them failed.
  bool failed = false;
  const ASInt32 runs = wpdf::PDETextGetNumRuns(text);
  for (ASInt32 r = 0; r < runs; ++r) {
    PDETextState ts;
    wpdf::PDETextGetRunTextState(text, r, &ts);
    PDEGraphicState gs;
    const bool hasGs = wpdf::PDETextGetRunGState(text, r, &gs);
    // Set before the transparency, colours and stroke parameters are asked for below, because the
    // walker works from its current graphic state.
    walker.SetTextRunGState(hasGs ? &gs : nullptr);
    PDEFont font = wpdf::PDETextGetRunPDEFont(text, r);
    PDEFontAttrs attrs;
    if (font) wpdf::PDEFontGetAttrs(font, &attrs);
    // attrs is filled in only when there is a font, so the font test has to come first.
    const bool type3 = font && attrs.type == wpdf::ASAtomFromString("Type3");
    const ASInt32 mode = ts.renderMode;
    // Fill for the modes that fill (with or without clipping), stroke for those that stroke;
    // Type 3 glyphs are filled whatever the mode.
    const bool fill = type3 || mode == 0 || mode == 2 || mode == 4 || mode == 6;
    const bool stroke = !type3 && (mode == 1 || mode == 2 || mode == 5 || mode == 6);
    // Modes 3 (invisible) and 7 (clip only) paint nothing here; ClipText deals with the clipping
    // modes.
    if (!fill && !stroke) continue;
    TextWalker_t::Transparency t;
    walker.TextTransparency(&t);
    bool group = false;
    // Knockout matters where glyphs of one run overlap, so a run of one character is not grouped.
    // A longer run is grouped only if painting an overlap twice can change the result. Multiply
    // with 0.5 on white gives 0.5 once but 0.25 twice, while Darken stays at 0.5; an alpha of 0.5
    // covers 0.5 once but 0.75 twice. Opaque paint in the four listed blend modes without a soft
    // mask needs no group, unless fill and stroke meet under overprint.
    if (t.knockout && wpdf::PDETextGetRunNumChars(text, r) > 1) {
      const char* bm = t.blendMode != ASAtomNull ? wpdf::ASAtomGetString(t.blendMode) : "Normal";
      const std::string b = bm ? bm : "Normal";
      if ((b != "Normal" && b != "Compatible" && b != "Darken" && b != "Lighten") || t.softMask)
        group = true;
      else
        group = (fill && t.fillAlpha != 1) || (stroke && t.strokeAlpha != 1) || (stroke && fill && t.overprint);
    }
    ODL_TBase* kept = nullptr;
    ODL_TBase* sink = nullptr;
    uint32_t id = 0;
    if (group) {
      ASFixedRect box{};
      wpdf::PDETextGetRunBBox(text, r, &box);
      double bbox[4];
      ODLPPDF_FixedRectToRect(box, bbox);
      // What was sent to the outer consumer does not count inside the procedure, so the walker has
      // to forget it and send colours and stroke parameters again.
      walker.ResetSentState();
      VURO_Object* options = VURO_New(VURO_DictClass());
      if (options) {
        VURO_Object* array = VURO_New(VURO_ArrayClass());
        if (array) {
          for (double v : bbox) VURO_ArPutDoubleAt(array, v, -2);
          // The array is destroyed here only when the put fails; after a successful put it is left
          // to options. The Group dictionary below follows the same rule.
          if (VURO_DiPutStringKey(options, array, kVURO_ObjectCopy, "BBox") != 0) VURO_Destruct(array);
        }
        VURO_Object* g = VURO_New(VURO_DictClass());
        if (g) {
          const int32_t no = 0, yes = 1;
          VURO_DiPutStringKey(g, "DeviceCMYK", kVURO_StringCopy, "CS");
          VURO_DiPutStringKey(g, &no, kVURO_Boolean, "I");
          VURO_DiPutStringKey(g, &yes, kVURO_Boolean, "K");
          if (VURO_DiPutStringKey(options, g, kVURO_ObjectCopy, "Group") != 0) VURO_Destruct(g);
        }
      }
      ODL_TBase* consumer = walker.TextConsumer();
      id = consumer->GblDefProc("odlduoform", options, &sink);
      if (options) VURO_Destruct(options);
      if (!sink) {
        // The consumer has no procedure for it: the run is painted as it is, as a path is.
        if (id) consumer->FlushProc(id);
        group = false;
      } else {
        // The outer consumer is remembered because everything the walker sends goes to the sink
        // until the group is closed, on the normal path or in the handler.
        kept = consumer;
        walker.SetTextConsumer(sink);
        walker.TextExtGState(0);
      }
    }
    try {
      // The fill comes before the stroke, so in modes 2 and 6 the outline lies over the filled
      // glyph.
      if (fill) {
        walker.TextExtGState(2);
        walker.PaintColor(2);
        if (ShowRunWith(walker, text, r, 0)) failed = true;
      }
      if (stroke) {
        // Inside a group the parameters are forced out, since the procedure has to carry its own.
        walker.ApplyStrokeState(group);
        walker.TextExtGState(1);
        walker.PaintColor(1);
        if (ShowRunWith(walker, text, r, 1)) failed = true;
        // ShowRunWith has only added outlines to the path, and one Render strokes them all for the
        // run. If no outline was added there is no open path and nothing to render.
        if (walker.HasOpenPath()) walker.TextConsumer()->Render(ODL_STROKE);
      }
    } catch (...) {
      // The procedure is closed and the outer consumer put back before the exception goes on;
      // otherwise the walker would keep pointing at a released sink.
      if (group) {
        sink->EndGblDefProc(id);
        walker.SetTextConsumer(kept);
        ODL_ConsumerRelease(sink);
        kept->FlushProc(id);
      }
      throw;
    }
    if (group) {
      walker.ResetSentState();
      sink->EndGblDefProc(id);
      walker.SetTextConsumer(kept);
      ODL_ConsumerRelease(sink);
      // Alpha, soft mask and blend mode were already sent into the procedure, so it is executed
      // under neutral settings; with the old ones still set on the outer consumer they would take
      // effect a second time.
      kept->ConstantAlpha(1.0);
      kept->SetSoftMask(nullptr);
      kept->BlendMode(0);
      kept->ExecProc(id, nullptr);
      // The procedure serves this one run, so it is dropped right after its single execution.
      kept->FlushProc(id);
      // Brings the outer consumer back from the neutral settings above to the walker's state.
      walker.TextExtGState(0);
    }
  }
  return failed;
}

// Gathers the outlines of all clipping runs into one path and clips once at the end, because a
// clip per run would intersect them and leave almost nothing. Returns true when no clip came of
// it: no outline was added, or a run failed, in which case the path gathered so far is discarded
// unpainted. With keepPending the path stays open for the caller.
bool DocumentText_t::ClipText(TextWalker_t& walker, PDEText text, bool keepPending) {
  job_->Producer->CheckAbort(0);
  bool failed = false;
  const ASInt32 runs = wpdf::PDETextGetNumRuns(text);
  for (ASInt32 r = 0; r < runs; ++r) {
    PDETextState ts;
    wpdf::PDETextGetRunTextState(text, r, &ts);
    if (ts.renderMode < 4) continue;  // the runs that do not clip
    if (ShowRunWith(walker, text, r, 2)) failed = true;
  }
  ODL_TBase* consumer = walker.TextConsumer();
  if (!walker.HasOpenPath()) return true;
  if (failed) {
    consumer->Render(ODL_NO_RENDER);
    return true;
  }
  if (!keepPending) consumer->NZWClip();
  return false;
}

// Prepares one run for its font instance, converting matrix and spacings to em units. True means
// that the font could not be loaded, the text could not be read or the instance could not show it.
bool DocumentText_t::ShowRunWith(TextWalker_t& walker, PDEText text, int32_t run, int32_t paintKind) {
  PDEFont font = wpdf::PDETextGetRunPDEFont(text, run);
  FontInstance_TBase* instance = GetFontInstance(walker, font);
  if (!instance) return true;
  PDETextState ts;
  wpdf::PDETextGetRunTextState(text, run, &ts);
  double tm[6];
  wpdf::PDETextGetRunTextMatrix(text, run, tm);
  Run record;
  double size = 1;
  RunMatrix(tm, ts, record.Matrix, &size);
  // With size 12 a character spacing of 0.6 becomes 0.05 em, and the run's matrix scales it back
  // up. A size of 0 gives spacings of 0 instead of a division by zero.
  const double scale = size != 0 ? 1 / size : 0;
  record.CharSpacing = ASFixedToFloat(ts.charSpacing) * scale;
  record.WordSpacing = ASFixedToFloat(ts.wordSpacing) * scale;
  // The call without a buffer gets the length in bytes; the second one below fetches the bytes.
  const ASInt32 n = wpdf::PDETextGetRunText(text, run, nullptr, 0);
  if (n < 0) return true;
  if (runText_.size() < static_cast<size_t>(n)) runText_.resize(static_cast<size_t>(n));
  if (n > 0) wpdf::PDETextGetRunText(text, run, runText_.data(), n);
  record.Text = runText_.data();
  record.Count = n;
  record.PaintKind = paintKind;
  record.Resources = wpdf::PDETextGetRunResources(text, run);
  return instance->ShowRun(walker, record);
}

bool DocumentText_t::FontInstance_TSimple::ShowRun(TextWalker_t& walker, const Run& run) {
  if (!Encoding) return true;
  // Show gives up the reference it is handed, so one is added first; otherwise each run would use
  // up the count held by this instance.
  Encoding->AddRef();
  return Show(walker, run, Encoding);
}

bool DocumentText_t::FontInstance_TComposite::ShowRun(TextWalker_t& walker, const Run& run) {
  Encoding->AddRef();
  return Show(walker, run, Encoding);
}

// Walks the codes with a pen (x, y) that advances by the PDF widths, and sends them in chunks,
// each with its own start point. Missing glyphs are reported or cut out but are not a failure,
// hence the constant false. The Release guard drops the encoding's reference on every exit, also
// when a consumer call throws.
bool DocumentText_t::FontInstance_TBase::Show(TextWalker_t& walker, const Run& run, GFEncoding* encoding) {
  struct Release {
    GFEncoding* e;
    ~Release() { GRefCount::Release(e); }
  } release{encoding};
  ODL_TBase* consumer = walker.TextConsumer();
  ODLP_TPDF* producer = owner_->JobOf()->Producer;
  if (consumer->State().gs->fontEncoding != encoding) consumer->SetFontEncoding(encoding);
  const bool vertical = encoding->GetWritingMode() != 0;
  // Spacing acts along the writing direction: on x for horizontal text, on y for vertical.
  const double ax = vertical ? 0 : run.CharSpacing, ay = vertical ? run.CharSpacing : 0;
  const double cx = vertical ? 0 : run.WordSpacing, cy = vertical ? run.WordSpacing : 0;
  // Word spacing belongs to the one-byte code 32; a two-byte code of value 32 does not get it,
  // which isSpace below checks in the same way.
  const ODL_CharCode space{32, 1};
  GFCodeIterator codes(GBuffer(run.Text, run.Count), encoding);
  const GFCodeArray& all = codes.Codes();
  const int32_t count = all.GetCount();
  if (count <= 0) return false;
  // Byte offsets of the codes.
  std::vector<int32_t> offsets(static_cast<size_t>(count) + 1, 0);
  // Codes of 2, 2 and 1 bytes give the offsets 0, 2, 4, 5; the extra last entry lets a chunk's end
  // be looked up like its start.
  for (int32_t i = 0; i < count; ++i) offsets[static_cast<size_t>(i) + 1] = offsets[i] + all[i].GetLength();
  // The setting silences the missing-glyph messages below, but the code is still treated as
  // missing.
  const bool useTicket = owner_->JobOf()->UseJobTicket;
  // The font's name, looked up for the first message only.
  std::string fontNameText;
  bool fontNameKnown = false;
  auto fontName = [&]() -> const char* {
    if (!fontNameKnown) fontNameText = FontName(encoding);
    fontNameKnown = true;
    return fontNameText.c_str();
  };
  const double* m = run.Matrix;
  double x = 0, y = 0;
  int32_t k = 0;
  while (k < count) {
    const int32_t startCode = k;
    double sx = x, sy = y;
    // P sums the PDF widths and G the font program's advances of the codes sent, both in
    // thousandths of an em; dx and dy collect the pen's movement in em.
    double P = 0, G = 0, dx = 0, dy = 0;
    double chunkShift[2] = {0, 0};
    int32_t endCode = k;  // codes sent: startCode .. endCode - 1
    while (k < count) {
      const GSmallByteString& code = all[k];
      const uint32_t value = code.ToUInt();
      const bool isSpace = code.GetLength() == 1 && value == 32;
      bool missing = false;
      int32_t status = 1;
      try {
        status = encoding->GetGlyphStatus(code);
      } catch (const GException&) {
        status = 1;
      }
      if (status != 0) {
        if (!useTicket) {
          GBuffer name;
          bool named = false;
          try {
            named = encoding->MapCodeToGlyphName(code, name) && name.GetLength() > 0;
          } catch (const GException&) {
            named = false;
          }
          if (named)
            producer->Report(kModule, __LINE__, 2, "NOGLYPH2", "Glyph %s (character code %d) is missing in font %s",
                             Text(name).c_str(), static_cast<int>(value), fontName());
          else
            producer->Report(kModule, __LINE__, 2, "NOGLYPH1", "Character code %d is missing in font %s",
                             static_cast<int>(value), fontName());
        }
        missing = true;
      }
      GFGlyph glyph;
      bool found = false;
      try {
        found = encoding->TryGetGlyph(code, glyph) && glyph.IsValid();
      } catch (const GException&) {
        found = false;
      }
      bool cut = false;
      if (!found) {
        producer->Report(kModule, __LINE__, 2, "NONOTDEFGLYPH", "Glyph .notdef is missing in font %s", fontName());
        cut = true;
      } else if (missing && glyph.GetOutline().GetLength() == 0) {
        cut = true;
      }
      if (vertical) {
        double w1y = 0, vx = 0, vy = 0;
        GetVerticalMetrics(code, &w1y, &vx, &vy);
        if (!cut) {
          // The distance between the PDF's position vector and the font's own vertical origin. The
          // chunk's start is moved back by it: vx 500 against an origin of 450 shifts the start by
          // -0.05 em. One start point can serve only codes with equal shifts, so a code with
          // another shift leaves the loop before it is counted. The first code of a chunk cannot
          // do that, which keeps the outer loop advancing.
          const double shift[2] = {(vx - glyph.GetVerticalOriginX()) / 1000, (vy - glyph.GetVerticalOriginY()) / 1000};
          if (k == startCode) {
            chunkShift[0] = shift[0];
            chunkShift[1] = shift[1];
            sx = x - shift[0];
            sy = y - shift[1];
          } else if (std::fabs(shift[0] - chunkShift[0]) > 1e-9 || std::fabs(shift[1] - chunkShift[1]) > 1e-9) {
            break;  // this code starts the next chunk
          }
          P += w1y;
          G += glyph.GetVerticalAdvance();
        }
        dy += w1y / 1000 + run.CharSpacing + (isSpace ? run.WordSpacing : 0);
      } else {
        const double w = GetWidth(code);
        if (!cut) {
          P += w;
          G += glyph.GetWidth();
        }
        // A width of 500 with a spacing of 0.05 moves the pen 0.55 em. Cut-out codes move it too,
        // so the text after them keeps its place. The spacings stay out of P and G because the
        // consumer adds them itself.
        dx += w / 1000 + run.CharSpacing + (isSpace ? run.WordSpacing : 0);
      }
      ++k;
      if (!cut) endCode = k;
      // With a PDF width of 500 and an advance of 500.2 the drift is 0.2, 0.4, then 0.6, so the
      // chunk ends after the third code and the fourth starts again where the PDF widths put it.
      if (cut || std::fabs(G - P) >= 0.5) break;
    }
    // A cut-out code ends its chunk, so only a trailing code is left out.
    if (endCode > startCode) {
      const int32_t from = offsets[static_cast<size_t>(startCode)], to = offsets[static_cast<size_t>(endCode)];
      if (to > from) {
        // Only the origin changes from chunk to chunk: with the matrix {12, 0, 0, 12, 100, 200}
        // and a start of (1.5, 0) it becomes (118, 200).
        const double e = sx * m[0] + sy * m[2] + m[4], f = sx * m[1] + sy * m[3] + m[5];
        const double cm[6] = {m[0], m[1], m[2], m[3], e, f};
        if (run.PaintKind == 0)
          consumer->AWidthShow(run.Text + from, to - from, ax, ay, cx, cy, space, cm);
        else
          consumer->AWidthCharPath(run.Text + from, to - from, ax, ay, cx, cy, space, cm);
      }
    }
    // Done even when nothing was sent, so a chunk made of one cut-out code still leaves its gap.
    x += dx;
    y += dy;
  }
  return false;
}

// ------------------------------------------------------------------------ Type 3

bool DocumentText_t::FontInstance_TType3::ShowRun(TextWalker_t& walker, const Run& run) {
  // t takes glyph space to the content's space. Its linear part stays fixed over the run, and only
  // t[4] and t[5] move from glyph to glyph.
  double t[6];
  ODLPPDF_MatrixConcat(t, FontMatrix, run.Matrix);
  const double* m = run.Matrix;
  resources_ = run.Resources;
  // Each byte is one code, so k stays below 256 and within Widths.
  for (int32_t i = 0; i < run.Count; ++i) {
    const uint32_t k = run.Text[i];
    PlayGlyph(walker, k, t);
    const double w = Widths[k];
    // Type 3 widths are in glyph space and go through FontMatrix: 600 with 0.001 is 0.6 em, and
    // with a spacing of 0.05 and a run scale of 12 the origin moves by 7.8.
    const double tx = w * FontMatrix[0] + run.CharSpacing + (k == 32 ? run.WordSpacing : 0);
    const double ty = w * FontMatrix[1];
    t[4] += tx * m[0] + ty * m[2];
    t[5] += tx * m[1] + ty * m[3];
  }
  return false;
}

// Draws one glyph's content stream under the given matrix. A glyph that cannot be found is left
// out, and since ShowRun does the advancing, the following ones keep their places.
void DocumentText_t::FontInstance_TType3::PlayGlyph(TextWalker_t& walker, uint32_t code, const double matrix[6]) {
  ODLP_TPDF* producer = owner_->JobOf()->Producer;
  // The font's own resources come first, then those the run was shown with, then those of the
  // content being walked.
  CosObj resources = Get3(Dict, "Resources");
  if (wpdf::CosObjGetType(resources) != CosDict) resources = resources_;
  if (wpdf::CosObjGetType(resources) != CosDict) resources = walker.TextResources();
  if (wpdf::CosObjGetType(resources) != CosDict) {
    producer->Report(kModule, __LINE__, 2, "NOASNSUP", "Type3 font: resources could not retrieved.");
    return;
  }
  GBuffer name;
  // A code without a glyph name draws nothing and gives no message.
  if (!Encoding.ByteToGlyphName(static_cast<uint8_t>(code), name) || name.GetLength() == 0) return;
  CosObj procs = Get3(Dict, "CharProcs");
  const std::string glyph = Text(name);
  CosObj stream =
      wpdf::CosObjGetType(procs) == CosDict ? wpdf::CosDictGet(procs, wpdf::ASAtomFromString(glyph.c_str())) : CosObj();
  if (wpdf::CosObjGetType(stream) != CosStream) {
    producer->Report(kModule, __LINE__, 2, "NOASNSUP", "Type3 font: charstream for id %d is not known.",
                     static_cast<int>(code));
    return;
  }
  PDEContent content = nullptr;
  // True while a GstateSave is still to be matched. It is cleared before the normal restore, so a
  // throw from that restore does not lead to a second one in the handlers.
  bool saved = false;
  try {
    content = wpdf::PDEContentCreateFromCosObj(stream, resources);
    walker.TextConsumer()->GstateSave();
    saved = true;
    walker.WalkGlyph(content, resources, matrix);
    saved = false;
    walker.TextConsumer()->GstateRestore();
    wpdf::PDERelease(content);
  } catch (const WPDFLibException& e) {
    if (saved) walker.TextConsumer()->GstateRestore();
    if (content) {
      try {
        wpdf::PDERelease(content);
      } catch (const WPDFLibException&) {
      }
    }
    // A library error in one glyph (a glyph that draws itself, in its own font or through a
    // form, or content that cannot be read) leaves that glyph out and the page goes on; a
    // cancel or an abort ends the job.
    if (e.Code() == producer->CancelCode() || e.Code() == producer->AbortCode() || producer->PendingAbortLevel() > 0)
      throw;
    // An error carrying kPDFErrorReported is not reported again; the message naming the glyph
    // follows in either case.
    if (e.Code() != kPDFErrorReported) ODLPPDF_ReportLibraryError(producer, e.Code());
    producer->Report(kModule, __LINE__, 3, "INVALIDGLYPH", "Type3 font: glyph /%s could not be drawn; it is left out.",
                     glyph.c_str());
  } catch (...) {
    // Exceptions of other types get the same cleanup but are passed on after the message, so they
    // do not merely cost one glyph.
    if (saved) walker.TextConsumer()->GstateRestore();
    if (content) {
      try {
        wpdf::PDERelease(content);
      } catch (const WPDFLibException&) {
      }
    }
    producer->Report(kModule, __LINE__, 2, "NOASNSUP", "Type3 font: content could not be retrieved.");
    throw;
  }
}
