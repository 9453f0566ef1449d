// Placed images: the placed-art handler that exports one linked file of the host document,
// its placement matrix, the clip of the host's content of a placed art, and the production of a
// linked image through the image-file producer and its chain of pipes.
#include "aiodl/aiodl_placed.h"

#include <ftd/ftd_core.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_utils.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "QXTypes/qx_eexception.h"
#include "QXTypes/qx_tarray.h"
#include "QDPreferencesSuite.h"
#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_linkedfile.h"
#include "aiodl/aiodl_messaging.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_colorconversionpipeclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_subsamplepipeclass.h"
#include "odl/odlp_acquireclass.h"
#include "odl/odlp_pdfclass.h"
#include "pdflib/pdflib_calls.h"
#include "odl/simpleimage.h"
#include "zrw_ailanguage.h"
#include "reuse/pfs.h"
#include "reuse/qx_file_utf8.h"
#include "zrw_aiart.h"
#include "zrw_artiterator.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_placed";
// Level passed to Report when a missing link, an RGB image with alpha or an unmatched OPI rule is
// reported through the exporter instead of the message interface.
constexpr int32_t kLevelCancel = 4;
// Colorant numbers of the stream end at 64 (63 and 64 are reserved).
constexpr int kMaxTicketInks = 64;
// Size in bytes of the path buffers, closing zero included. CopyPath therefore keeps at most 1023
// bytes of a link, and two links are compared in that shortened form.
constexpr size_t kLinkMax = 1024;

// Each of these texts holds one %s, the path. Tell formats title and long text with that single
// argument, so neither may gain a second conversion, in a translation either.
const char* kNotRecognizedShort = "The file format of linked file %s is not recognized.";
const char* kNotRecognizedLong = "The file format of linked file %s is not recognized. The file will be embedded.";
const char* kTransparentShort = "TIFF with transparent background %s was embedded.";
const char* kTransparentLong =
    "Linked file %s is a TIFF with transparent background which is not supported. The file will be embedded. "
    "Resaving the TIFF with Transparency may help.";

// Hooks filled by ODLPAI_SetRemapPipe. All three may stay null: without a maker GetRemapPipe
// returns null and ProduceLinkedImage builds its chain without the remapping pipe.
ODLPAI_RemapPipeMaker gRemapMaker = nullptr;
ODLPAI_RemapPipeSetArt gRemapSetArt = nullptr;
ODLPAI_RemapPipeRefused16Bit gRemapRefused = nullptr;

// These three give the makers one common signature, so that Component can take any of them as a
// function pointer.
ODL_TBase* MakeColorConversion(ODL_TEnvironment* env) { return ODL_TPipeColorConversion_Create(env); }
ODL_TBase* MakeSimpleImage(ODL_TEnvironment* env) { return ODL_SimpleImageCreate(env); }
ODL_TBase* MakeSubSample(ODL_TEnvironment* env) { return ODL_NewPipeSubSample(env); }

// A host raster record as the handler asks for it: both colour spaces 255, no bits.
AIRasterRecord BlankRaster() {
  AIRasterRecord r{};
  r.colorSpace = 255;
  r.originalColorSpace = 255;
  r.bitsPerPixel = 0;
  return r;
}

// The host's raster information of a placed art: false when it cannot be read.
bool PlacedRaster(AIArtHandle art, AIRasterRecord* info, bool* isRaster) {
  *info = BlankRaster();
  *isRaster = false;
  AIBoolean raster = false;
  // The raster flag becomes true only after the host call has succeeded. Callers may thus test it
  // before they trust the colour space in info.
  if (!sAIPlacedSuite || sAIPlacedSuite->GetPlacedRasterInfo(art, info, &raster) != kNoErr) return false;
  *isRaster = raster != 0;
  return true;
}

std::string Text(const QX_TString& text) { return text.ToUTF8(); }

// Art that draws nothing: a group whose members, at any depth, are all such groups (the host's
// embedding of a file it could not read). Deeper than 64 groups counts as drawing.
bool DrawsNothing(AIArtHandle art, int depth = 0) {
  ASInt16 type = 0;
  // A null art, a failed type query or any art that is not a group counts as drawing. The cautious
  // answer matters because EmbedLinkedFile reports the file as missing when the result is true.
  if (!art || depth > 64 || sAIArtSuite->GetArtType(art, &type) != kNoErr || type != kGroupArt) return false;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return false;
  // The step overwrites child with its sibling. A failed call sets it to null, since keeping the
  // old child would repeat the same member for ever. The same loop form is used for the other
  // child walks here.
  for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child)
    if (!DrawsNothing(child, depth + 1)) return false;
  // Reached by an empty group too: a group holding two empty groups yields true, and one path
  // anywhere inside makes it false.
  return true;
}

// Gives null alike for a ticket without a dictionary, for an absent key and for a value of another
// class, so callers need one test. The array belongs to the ticket's dictionary and must not be
// used after the ticket is gone.
const QX_TArray* ArrayOf(const IOB_TImageTicket& ticket, const char* key) {
  if (!ticket.ExtendedInfoDict) return nullptr;
  const QX_TAny* v = ticket.ExtendedInfoDict->Find(key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

// The clipping art of a placed art's content, sorted into the art to export (kept) and the
// rest; through groups, the result art of plug-in art and the art of a style.
void SortClipArt(ODLP_TAI* exporter, AIArtHandle art, std::vector<AIArtHandle>* kept, std::vector<AIArtHandle>* rest,
                 int depth) {
  // Result art and styled art can lead on to further art, so the depth is bounded. Art nested
  // deeper than 64 levels lands in neither list.
  if (depth > 64) return;
  // A cancel stops the sorting wherever it is.
  auto* progress = static_cast<PDFExportMessagingInteface*>(exporter->ProgressInterface());
  if (progress && progress->IsCancelled()) return;
  // The step sets a to null, so the body runs once per call. Siblings are walked by the caller or
  // by the group branch below.
  for (AIArtHandle a = art; a; a = nullptr) {
    ASInt16 type = 0;
    if (sAIArtSuite->GetArtType(a, &type) != kNoErr) return;
    const bool clipping = sAIArtSuite->IsArtClipping(a) != 0;
    // Different vectors mean that art must be marked as clipping to be kept; anything else goes to
    // rest whole, without a look inside. When both pointers name the same vector the test is off,
    // because an ancestor has already been found to clip.
    if (!clipping && kept != rest) {
      rest->push_back(a);
      return;
    }
    if (type == kGroupArt) {
      AIArtHandle child = nullptr;
      if (sAIArtSuite->GetArtFirstChild(a, &child) != kNoErr) child = nullptr;
      for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child)
        SortClipArt(exporter, child, kept, rest, depth + 1);
      return;
    }
    AIArtHandle other = nullptr;
    if (type == kPluginArt && sAIPluginGroupSuite && sAIPluginGroupSuite->GetPluginArtResultArt(a, &other) == kNoErr &&
        other) {
      // Passing kept twice switches off the clipping test below this art, since its result art
      // need not carry the clipping mark. A clipping plug-in art whose result is a group of two
      // plain paths thus adds both paths.
      if (clipping)
        SortClipArt(exporter, other, kept, kept, depth + 1);
      else
        SortClipArt(exporter, other, kept, rest, depth + 1);
      return;
    }
    AIArtStyleHandle style = nullptr;
    // The comparison with a keeps a style that yields the art itself from recursing into the same
    // art again; such art is kept as a leaf below.
    if (sAIArtStyleSuite && sAIArtStyleSuite->GetArtStyle(a, &style) == kNoErr && style &&
        sAIArtStyleSuite->GetStyledArt(a, &other) == kNoErr && other && other != a) {
      if (clipping)
        SortClipArt(exporter, other, kept, kept, depth + 1);
      else
        SortClipArt(exporter, other, kept, rest, depth + 1);
      return;
    }
    kept->push_back(a);
  }
}

// The class of the file a link resolved to (after OPI, the replacement's), as the link names it.
int32_t ClassifyResolvedFile(AIArtHandle art, const char* link, const char* resolved, int32_t* channels,
                             int32_t* colorCode, bool* associatedAlpha) {
  *channels = 0;
  *colorCode = 0;
  *associatedAlpha = false;
  // The deleter closes the file on each return. The resolved path is what gets opened, while the
  // link's own name is what the classification receives.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(QX_OpenFileUtf8(resolved, "rb"), std::fclose);
  // An unreadable file is not an error here: PlaceArt goes on to the detector with an unknown kind
  // and decides there.
  if (!file) return kLinkedUnknown;
  return ODLPAI_ClassifyOpenFile(file.get(), link, ZRW_AIPlaced(art).GetPlacedType(), channels, colorCode,
                                 associatedAlpha);
}

// Foreign content: the marks of its images' colour spaces.
struct AlphaMarks {
  bool cmyk = false, cmykAlpha = false, nchannelAlpha = false, otherAlpha = false;
};
// Callback for EnumerateContents, with data pointing to the caller's AlphaMarks. It returns kNoErr
// for skipped items as well, and marks are only ever set, so the result describes all images seen.
AIErr MarkImage(const AIFOContentsItem* item, void* data) {
  auto* marks = static_cast<AlphaMarks*>(data);
  if (!item || item->kind != kAIFOContentsImage) return kNoErr;
  const ASInt16 space = item->image.colorSpace;
  // The exact matches come first, so the last branch sees alpha spaces other than CMYK and
  // NChannel. ArtHasAlpha depends on the four marks staying apart.
  if (space == kCMYKColorSpace)
    marks->cmyk = true;
  else if (space == (kCMYKColorSpace | kColorSpaceHasAlpha))
    marks->cmykAlpha = true;
  else if (space == (kNChannelColorSpace | kColorSpaceHasAlpha))
    marks->nchannelAlpha = true;
  else if (space & kColorSpaceHasAlpha)
    marks->otherAlpha = true;
  return kNoErr;
}

}  // namespace

// Replaces all three hooks together. A handler that already holds a remapping pipe keeps it until
// its Reset, yet calls the new functions on it, so the hooks should be set before the first image
// is produced.
void ODLPAI_SetRemapPipe(ODLPAI_RemapPipeMaker make, ODLPAI_RemapPipeSetArt setArt,
                         ODLPAI_RemapPipeRefused16Bit refused) {
  gRemapMaker = make;
  gRemapSetArt = setArt;
  gRemapRefused = refused;
}

// Appends one entry per ink name to inks, without clearing the vector first. Names, types and the
// three colour arrays belong together by index, and a ticket without names adds nothing.
void ImageInks(const IOB_TImageTicket& ticket, std::vector<ODLPAI_ImageInk>& inks) {
  const QX_TArray* names = ArrayOf(ticket, "Ink.Names");
  if (!names) return;
  const QX_TArray* types = ArrayOf(ticket, "Ink.Types");
  const QX_TArray* channels[3] = {ArrayOf(ticket, "Ink.R"), ArrayOf(ticket, "Ink.G"), ArrayOf(ticket, "Ink.B")};
  // Indices run from the array's own lower bound, which need not be 0. With lower bound 1 and
  // three names, i takes 1, 2 and 3.
  const int lower = names->GetLowerBound();
  for (int i = lower; i < lower + names->GetCount(); ++i) {
    ODLPAI_ImageInk ink;
    if (const auto* n = static_cast<const QX_TString*>((*names)[i].DynamicCast("QX_TString"))) ink.name = Text(*n);
    // The types array has bounds of its own and may be shorter than the names. An ink without a
    // counterpart keeps the type text it was constructed with.
    if (types && i >= types->GetLowerBound() && i < types->GetLowerBound() + types->GetCount())
      if (const auto* t = static_cast<const QX_TString*>((*types)[i].DynamicCast("QX_TString"))) ink.type = Text(*t);
    double rgb[3];
    bool known = true;
    // The loop stops at the first missing component, and a partial colour is dropped. With five
    // names but four blue values, the fifth ink keeps its initial rgb, which SimulateImageInks
    // tests through rgb[0] >= 0.
    for (int c = 0; c < 3 && known; ++c) {
      const QX_TArray* a = channels[c];
      const QX_TDouble* v = a && i >= a->GetLowerBound() && i < a->GetLowerBound() + a->GetCount()
                                ? static_cast<const QX_TDouble*>((*a)[i].DynamicCast("QX_TDouble"))
                                : nullptr;
      known = v != nullptr;
      if (v) rgb[c] = *v;
    }
    if (known) std::copy(rgb, rgb + 3, ink.rgb);
    inks.push_back(ink);
  }
}

void SimulateImageInks(const IOB_TImageTicket& ticket, const char* path, PDFExportMessagingInteface* messages) {
  if (!ticket.ExtendedInfoDict) return;
  std::vector<ODLPAI_ImageInk> inks;
  ImageInks(ticket, inks);
  SimulateImageInks(inks, path, messages);
}

// Tries several sources for each ink and goes on to the next ink at the first success: the host's
// classic colour, an ink book, then the file's own RGB value. A warning is given when none of them
// worked. Process inks are skipped whatever the case of the word.
void SimulateImageInks(const std::vector<ODLPAI_ImageInk>& inks, const char* path,
                       PDFExportMessagingInteface* messages) {
  const void* block = nullptr;
  const VornInkBookSuite* books = nullptr;
  // books stays null when the suite cannot be acquired, and the loop then goes straight to the RGB
  // value. A non-null books also proves that sSPBasicSuite exists, which the release at the end
  // relies on.
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr)
    books = static_cast<const VornInkBookSuite*>(block);
  for (const ODLPAI_ImageInk& ink : inks) {
    if (strcasecmp(ink.type.c_str(), "process") == 0) continue;
    if (books && books->GetClassicColor) {
      AIColor colour{};
      AIBoolean process = false;
      AISwatchRef swatch = nullptr;
      if (books->GetClassicColor(ink.type.c_str(), ink.name.c_str(), &colour, &process, &swatch)) continue;
    }
    if (books && books->FindBook && books->FindInk && books->CreateHostSwatch) {
      const ASInt32 book = books->FindBook(ink.type.c_str());
      VornInkHandle handle{};
      // The return values differ in sense: FindBook signals failure by a negative number, FindInk
      // success by 0, and CreateHostSwatch success by a nonzero value.
      if (book >= 0 && books->FindInk(book, ink.name.c_str(), &handle) == 0 && books->CreateHostSwatch(&handle))
        continue;
    }
    // A negative first component marks an ink whose RGB value was not complete in the ticket;
    // ImageInks fills rgb only when all three components are there.
    if (ink.rgb[0] >= 0 && sAIColorConversionSuite && sAICustomColorSuite) {
      const AIFloat rgb[3] = {AIFloat(ink.rgb[0]), AIFloat(ink.rgb[1]), AIFloat(ink.rgb[2])};
      AIFloat cmyk[4] = {0, 0, 0, 0};
      AIBoolean inGamut = true;
      if (sAIColorConversionSuite->ConvertSampleColor(kAIRGBColorSpace, rgb, kAICMYKColorSpace, cmyk, &inGamut) ==
          kNoErr) {
        // The spot colour is defined by its CMYK equivalent, which is why the RGB value had to be
        // converted first.
        AICustomColor custom{};
        custom.kind = kCustomFourColor;
        custom.c.f = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
        custom.flags = kCustomSpotColor;
        ZRW_AICustomColorHandle made(custom, ink.name.c_str());
        if (made.Get() && made.GetLastError() == kNoErr) {
          ZRW_AISwatchList list;
          ZRW_GetSwatchList(&list, nullptr);
          // The swatch comes second to the custom colour: when no swatch list or no swatch can be
          // had, the ink still counts as simulated and no warning follows.
          ZRW_AISwatch swatch{list.ref ? ZRW_InsertNthSwatch(&list, -1) : nullptr};
          if (swatch.ref) {
            AIColor colour{};
            colour.kind = kCustomColor;
            colour.c.c.color = made.Get();
            colour.c.c.tint = 0;  // full tint
            ZRW_SetSwatchColor(&swatch, &colour);
            ZRW_SetSwatchName(&swatch, ink.name.c_str());
          }
          continue;
        }
      }
    }
    if (messages) {
      char text[1024];
      std::snprintf(text, sizeof text, QX_TranslateText("Could not find color simulation for color %s for image %s"),
                    ink.name.c_str(), path ? path : "");
      messages->ReportWarning(nullptr, text, text);
    }
  }
  if (books) sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
}

AIODLPlacedHandler::AIODLPlacedHandler(ODLP_TAI* exporter) : exporter_(exporter) {}

// Hands back whatever Reset hands back, so references and embedded copies end with the handler at
// the latest.
AIODLPlacedHandler::~AIODLPlacedHandler() { Reset(); }

// Returns the handler to its initial state, after which it can be used again: the producers and
// pipes are made anew on demand.
void AIODLPlacedHandler::Reset() {
  ODL_ObjectRelease(acquire_);
  acquire_ = nullptr;
  ODL_ObjectRelease(pdf_);
  pdf_ = nullptr;
  for (ODL_TBase** field : {&simulation_, &colorConversion_, &simpleImage_, &subSample_, &remap_}) {
    if (*field) ODL_ConsumerRelease(*field);
    *field = nullptr;
  }
  placedPdfDepth = 0;
  // The records do not release their holds themselves, so each hold must be given back before the
  // map is emptied.
  for (auto& [path, record] : embedded_) ReleaseHandle(record.hold);
  embedded_.clear();
}

// Makes the pipe at its first use and keeps it in field, which owns one reference. The caller
// receives a second one and must give it back with ODL_ConsumerRelease. When the maker fails,
// field stays null and the next call tries again.
ODL_TBase* AIODLPlacedHandler::Component(ODL_TBase*& field, ODL_TBase* (*make)(ODL_TEnvironment*)) {
  if (!field) {
    field = make(ODL_ContextAddRef(exporter_->Environment()));
    if (!field) return nullptr;
  }
  ODL_ConsumerAddRef(field);
  return field;
}

// The caller receives its own reference and gives it back with ODL_ObjectRelease, unlike GetPDF,
// which lends the handler's reference.
ODLP_TBase* AIODLPlacedHandler::GetAcquire() {
  if (!acquire_) acquire_ = ODLP_NewAcquireProducer(ODL_ContextAddRef(exporter_->Environment()));
  return ODL_ObjectAddRef(acquire_);
}
ODL_TBase* AIODLPlacedHandler::GetColorConversion() { return Component(colorConversion_, MakeColorConversion); }
ODL_TBase* AIODLPlacedHandler::GetSimpleImage() { return Component(simpleImage_, MakeSimpleImage); }
ODL_TBase* AIODLPlacedHandler::GetSubSample() { return Component(subSample_, MakeSubSample); }

// Follows the reference rule of Component but cannot use it, because the maker needs the exporter
// as a second argument.
ODL_TBase* AIODLPlacedHandler::GetSimulation() {
  if (!simulation_) simulation_ = CreateSimulationPipe(ODL_ContextAddRef(exporter_->Environment()), exporter_);
  if (!simulation_) return nullptr;
  ODL_ConsumerAddRef(simulation_);
  return simulation_;
}

ODL_TBase* AIODLPlacedHandler::GetRemapPipe(AIArtHandle art) {
  if (!remap_ && gRemapMaker) remap_ = gRemapMaker(ODL_ContextAddRef(exporter_->Environment()), exporter_);
  if (!remap_) return nullptr;
  // One pipe serves all images of the handler, so the art is set at each call; otherwise it would
  // still be that of the image before.
  if (gRemapSetArt) gRemapSetArt(remap_, art);
  ODL_ConsumerAddRef(remap_);
  return remap_;
}

// Asks the pipe about the run it has just made, so the question belongs after the producer's run
// and before the pipe is used for another image.
bool AIODLPlacedHandler::RemapRefused16Bit() { return remap_ && gRemapRefused && gRemapRefused(remap_); }

// Computes the matrix that places the content. Kind 0 scales a unit square to width and height,
// kind 1 does so with the vertical axis reversed and anchored at the top, and other kinds keep the
// content's own units. With W 200, H 100, left 10, bottom 0, top 100, a = d = 2, b = c = 0, tx 5
// and ty 7, kind 0 gives 400 0 0 200 25 7, kind 1 gives 400 0 0 -200 25 -193, and kind 2 gives 2 0
// 0 2 25 7.
void AIODLPlacedHandler::PlacedMatrix(AIArtHandle art, bool ignoreContent, int32_t kind, bool adjustAlways,
                                      double m[6]) {
  AIRealPoint size{};
  AIRealRect view{};
  AIRealMatrix im{1, 0, 0, 1, 0, 0};
  if (sAIPlacedSuite) sAIPlacedSuite->GetPlacedDimensions(art, &size, &view, &im);
  double W = size.h, H = size.v;
  double L = view.left, T = view.top, B = view.bottom;
  // "As is", "fill" and "fit" place the content with the matrix's c negated.
  ASInt32 method = 4, alignment = 4;
  AIBoolean clip = false;
  double c = im.c;
  if (sAIPlacedSuite && sAIPlacedSuite->GetPlaceOptions(art, &method, &alignment, &clip) == kNoErr && method >= 0 &&
      method <= 2)
    c = -im.c;
  // Content of a foreign object inside the placed group: its own size and origin.
  AIArtHandle group = nullptr, first = nullptr, foreign = nullptr;
  ASInt16 type = 0;
  // The adjustment applies to one layout: the placed child is a group and its second member is
  // foreign art. When a step of this chain fails, size and origin stay those reported for the
  // placement.
  if (!ignoreContent && sAIPlacedSuite && sAIPlacedSuite->GetPlacedChild(art, &group) == kNoErr && group &&
      sAIArtSuite->GetArtType(group, &type) == kNoErr && type == kGroupArt &&
      sAIArtSuite->GetArtFirstChild(group, &first) == kNoErr && first &&
      sAIArtSuite->GetArtSibling(first, &foreign) == kNoErr && foreign &&
      sAIArtSuite->GetArtType(foreign, &type) == kNoErr && type == kForeignArt) {
    AIRealRect g{}, f{};
    // The sizes are compared exactly. The group's origin is used only when its width and height
    // equal those of the view, that is, when both describe the same box.
    if (sAIArtSuite->GetArtBounds(group, &g) == kNoErr && sAIArtSuite->GetArtBounds(foreign, &f) == kNoErr &&
        g.right - g.left == view.right - view.left && g.top - g.bottom == view.top - view.bottom) {
      if (adjustAlways || g.top >= 0) {
        // Only a negative left edge moves the origin: with g.left at -12, L grows by 12, while
        // with g.left at 12 it stays. Unless adjustAlways is set, a group whose top is below 0
        // leaves both L and B alone.
        L -= std::min<double>(g.left, 0);
        B += g.top;
      }
      W = f.right - f.left;
      H = f.bottom - f.top;
    }
  }
  const double a = im.a, b = im.b, d = im.d, tx = im.tx, ty = im.ty;
  switch (kind) {
    case 0:
      m[0] = a * W, m[1] = b * W, m[2] = -c * H, m[3] = d * H, m[4] = a * L + tx + c * B, m[5] = b * L + ty - d * B;
      break;
    case 1:
      m[0] = a * W, m[1] = b * W, m[2] = c * H, m[3] = -d * H, m[4] = a * L + tx + c * T, m[5] = b * L + ty - d * T;
      break;
    default:
      m[0] = a, m[1] = b, m[2] = -c, m[3] = d, m[4] = a * L + tx + c * B, m[5] = b * L + ty - d * B;
      break;
  }
}

// Looks for alpha through groups and placed content down to rasters and foreign art, and stops at
// the first find. Art of other types, and art the host cannot describe, counts as having none.
bool AIODLPlacedHandler::ArtHasAlpha(AIArtHandle art) {
  ASInt16 type = 0;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return false;
  switch (type) {
    case kGroupArt: {
      AIArtHandle child = nullptr;
      if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return false;
      for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child)
        if (ArtHasAlpha(child)) return true;
      return false;
    }
    case kPlacedArt: {
      AIArtHandle child = nullptr;
      return sAIPlacedSuite && sAIPlacedSuite->GetPlacedChild(art, &child) == kNoErr && child && ArtHasAlpha(child);
    }
    case kRasterArt: {
      AIRasterRecord info = BlankRaster();
      return sAIRasterSuite && sAIRasterSuite->GetRasterInfo(art, &info) == kNoErr &&
             (info.colorSpace & kColorSpaceHasAlpha) != 0;
    }
    case kForeignArt: {
      AlphaMarks marks;
      if (!sAIFOConversionSuite) return false;
      sAIFOConversionSuite->EnumerateContents(art, MarkImage, &marks);
      // A CMYK image with alpha decides alone. Other alpha counts only when no plain CMYK image
      // lies beside it: an RGB image with alpha gives true, the same image next to a plain CMYK
      // one gives false.
      return marks.cmykAlpha || ((marks.nchannelAlpha || marks.otherAlpha) && !marks.cmyk);
    }
    default:
      return false;
  }
}

// Returns true only when clipping art was found and sent; PlaceArt passes that answer on so that
// the image is not masked or clipped by the same art once more. A false result has left the output
// and the colour scopes untouched.
bool AIODLPlacedHandler::ExportPlacedClip(AIArtHandle art) {
  AIArtHandle group = nullptr;
  ASInt16 type = 0;
  if (!sAIPlacedSuite || sAIPlacedSuite->GetPlacedChild(art, &group) != kNoErr || !group ||
      sAIArtSuite->GetArtType(group, &type) != kNoErr || type != kGroupArt)
    return false;
  std::vector<AIArtHandle> kept, rest;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(group, &child) != kNoErr) child = nullptr;
  auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->ProgressInterface());
  for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child) {
    // A cancel ends the collecting, yet clips found up to then are still sent below.
    if (messages && messages->IsCancelled()) break;
    SortClipArt(exporter_, child, &kept, &rest, 0);
  }
  if (kept.empty()) return false;
  // The clipping art is sent as clips; they stay until PlaceArt pops them.
  const int32_t mode = exporter_->paintMode;
  // The paint mode belongs to the exporter and also governs art exported later, so it is put back
  // on the normal way out and when an exception passes.
  exporter_->paintMode = 3;
  double m[6];
  // Kind 2 leaves out the scaling, since the clip paths are already drawn in the content's own
  // units and not in a unit square.
  PlacedMatrix(art, false, 2, true, m);
  ODL_TBase* out = exporter_->Current();
  out->GstateSave();
  exporter_->Colors().PushColorantScope();
  out->Xfrm(m);
  try {
    for (AIArtHandle a : kept)
      if (ExportArtObject(exporter_, a, false) != 0) break;
  } catch (...) {
    exporter_->Colors().PopColorantScope();
    exporter_->paintMode = mode;
    throw;
  }
  exporter_->Colors().PopColorantScope();
  out->GstateRestore();
  exporter_->paintMode = mode;
  return true;
}

// Formats title and text, both translated first, with the same path. Both buffers leave room for a
// path of full length plus the wording, and snprintf cuts what is longer. Without a message
// interface nothing is told.
void AIODLPlacedHandler::Tell(bool error, AIArtHandle art, const char* title, const char* text, const char* path) {
  auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface());
  if (!messages) return;
  char t[kLinkMax + 256], l[kLinkMax + 512];
  std::snprintf(t, sizeof t, QX_TranslateText(title), path);
  std::snprintf(l, sizeof l, QX_TranslateText(text), path);
  if (error)
    messages->ReportLevel7(art, t, l);
  else
    messages->ReportWarning(art, t, l);
}

namespace {

// The OPI settings' suite from its process-wide slot, when another plug-in published it before
// the exporter was made.
class OPISuiteHold {
 public:
  const ODLPAI_OPISettingSuite* get() const { return suite_; }

 private:
  // Read once, when the object is made, and not released here. A null suite is allowed:
  // ApplyOPIRules then leaves the link as it is.
  const ODLPAI_OPISettingSuite* suite_ = ODLPAI_HeldOPISettingSuite();
};

// Cuts instead of failing and terminates the text whenever size is not 0: a path of 1500 bytes
// copied into 1024 leaves 1023 bytes and the zero.
void CopyPath(char* out, size_t size, const std::string& path) {
  if (!size) return;
  const size_t n = std::min(path.size(), size - 1);
  std::memcpy(out, path.data(), n);
  out[n] = 0;
}

constexpr const char* kPsdImportOption = "plugin/PhotoshopFileFormat/PSD Import Option";

// The host preference store's integers ("QD Preferences Suite" slots 2 and 3), when published.
bool PreferenceInteger(const char* key, ASInt32* value) {
  return sQDPreferencesSuite && sQDPreferencesSuite->GetInteger &&
         sQDPreferencesSuite->GetInteger(nullptr, key, value) == kNoErr;
}
void PutPreferenceInteger(const char* key, ASInt32 value) {
  if (sQDPreferencesSuite && sQDPreferencesSuite->PutInteger) sQDPreferencesSuite->PutInteger(nullptr, key, value);
}

// The PSD import preference at 2 while the host embeds a file, its earlier value again on every
// way out.
class PsdImportGuard {
 public:
  PsdImportGuard() {
    // Set again on failure, as the value left behind by a failed read is not to be relied on. The
    // destructor then writes 2. With a readable value of 1, the preference goes 1, 2, 1.
    if (!PreferenceInteger(kPsdImportOption, &saved_)) saved_ = 2;
    PutPreferenceInteger(kPsdImportOption, 2);
  }
  ~PsdImportGuard() { PutPreferenceInteger(kPsdImportOption, saved_); }
  PsdImportGuard(const PsdImportGuard&) = delete;
  PsdImportGuard& operator=(const PsdImportGuard&) = delete;

 private:
  ASInt32 saved_ = 2;
};

// The host's selection and text editing state, given back when it goes.
class SelectionKeeper {
 public:
  // Copies the selection into vectors of its own and disposes of the host's blocks at once. It
  // also takes away an active text focus, which is why this object must be made before the host
  // converts anything.
  SelectionKeeper() {
    AIArtHandle** matches = nullptr;
    ASInt32 count = 0;
    if (sAIMatchingArtSuite && sAIMatchingArtSuite->GetSelectedArt(&matches, &count) == kNoErr) {
      // Separates a selection that is empty from one that could not be read. In the second case
      // EmbedLinkedFile leaves the conversion undone, since the selection could not be given back.
      read_ = true;
      for (ASInt32 i = 0; matches && i < count; ++i) selected_.push_back((*matches)[i]);
    }
    Dispose(matches);
    if (sAIDocumentSuite && sAIDocumentSuite->HasTextFocus && sAIDocumentSuite->HasTextFocus()) {
      // A focus that cannot be read is held as null, and the destructor then restores none.
      if (sAIDocumentSuite->GetTextFocus(&focus_) != kNoErr) focus_ = nullptr;
      sAIDocumentSuite->LoseTextFocus();
    }
    AIArtHandle* text = nullptr;
    count = 0;
    if (sAIDocumentSuite && sAIDocumentSuite->GetTextSelection &&
        sAIDocumentSuite->GetTextSelection(&text, &count) == kNoErr)
      for (ASInt32 i = 0; text && i < count; ++i) textSelection_.push_back(text[i]);
    Dispose(reinterpret_cast<AIArtHandle**>(text));
  }
  // Gives back the text focus and the text selection only. The ordinary selection needs a call of
  // Reselect, which EmbedLinkedFile makes after a successful conversion.
  ~SelectionKeeper() {
    if (focus_ && sAIDocumentSuite) sAIDocumentSuite->SetTextFocus(focus_);
    if (sAIArtSuite)
      for (AIArtHandle a : textSelection_) sAIArtSuite->SetArtUserAttr(a, kArtSelected, kArtSelected);
  }
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;
  bool Read() const { return read_; }
  // The arts selected before, other than groups, selected again.
  void Reselect() const {
    if (!sAIArtSuite) return;
    for (AIArtHandle a : selected_) {
      ASInt16 type = 0;
      if (sAIArtSuite->GetArtType(a, &type) == kNoErr && type != kGroupArt)
        sAIArtSuite->SetArtUserAttr(a, kArtSelected | kArtFullySelected, kArtSelected | kArtFullySelected);
    }
  }

 private:
  static void Dispose(AIArtHandle** block) {
    // Accepts null, so the constructor can pass on whatever a failed host call left in a pointer
    // that began as null.
    if (block && sAIMdMemorySuite) sAIMdMemorySuite->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(block));
  }
  bool read_ = false;
  std::vector<AIArtHandle> selected_, textSelection_;
  void* focus_ = nullptr;
};

// The placed art's transparency (and, for a target that is not the art's own stand-in, its path
// style) on the art that is exported for it.
void CopyTransparency(AIArtHandle from, AIArtHandle to, bool withStyle) {
  // Each attribute is read from the placed art and written to the art drawn in its stead, which
  // would otherwise appear with its own opacity and blending mode.
  if (sAIBlendStyleSuite) {
    sAIBlendStyleSuite->SetBlendingMode(to, sAIBlendStyleSuite->GetBlendingMode(from));
    sAIBlendStyleSuite->SetOpacity(to, sAIBlendStyleSuite->GetOpacity(from));
    sAIBlendStyleSuite->SetIsolated(to, sAIBlendStyleSuite->GetIsolated(from));
    sAIBlendStyleSuite->SetKnockout(to, sAIBlendStyleSuite->GetKnockout(from));
    sAIBlendStyleSuite->SetAlphaIsShape(to, sAIBlendStyleSuite->GetAlphaIsShape(from));
  }
  if (withStyle && sAIPathStyleSuite) {
    AIPathStyle style{};
    AIBoolean advanced = false;
    if (sAIPathStyleSuite->GetPathStyle(from, &style, &advanced) == kNoErr) sAIPathStyleSuite->SetPathStyle(to, &style);
  }
}

bool ArtParent(AIArtHandle art, AIArtHandle* parent) {
  *parent = nullptr;
  return art && sAIArtSuite && sAIArtSuite->GetArtParent(art, parent) == kNoErr;
}

}  // namespace

// Joins the bounds of all clipping arts under art and returns whether there was one. The caller
// must start with an empty rectangle, because equal left and right edges mean that nothing has
// been collected yet. Clipping art is not searched further, unless its bounds cannot be read and
// it is a group.
bool AIODLPlacedHandler::CollectClipArts(AIArtHandle art, AIRealRect* bounds, std::vector<AIArtHandle>* list) {
  if (!art || !sAIArtSuite) return false;
  if (sAIArtSuite->IsArtClipping(art)) {
    AIRealRect r{};
    if (sAIArtSuite->GetArtBounds(art, &r) == kNoErr) {
      if (bounds->left == bounds->right) {
        *bounds = r;
      } else {
        // Left and bottom take the smaller value, right and top the larger: 0..20 by 0..10 joined
        // with -5..12 by -3..8 gives -5..20 by -3..10.
        bounds->left = std::min(bounds->left, r.left);
        bounds->bottom = std::min(bounds->bottom, r.bottom);
        bounds->right = std::max(bounds->right, r.right);
        bounds->top = std::max(bounds->top, r.top);
      }
      if (list) list->push_back(art);
      return true;
    }
  }
  ASInt16 type = 0;
  if (sAIArtSuite->GetArtType(art, &type) != kNoErr || type != kGroupArt) return false;
  bool any = false;
  AIArtHandle child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) child = nullptr;
  for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child)
    any = CollectClipArts(child, bounds, list) || any;
  return any;
}

void AIODLPlacedHandler::PropagateSelection(AIArtHandle art, bool selected) {
  if (!art || !sAIArtSuite) return;
  const ASInt32 bits = kArtSelected | kArtFullySelected;
  // A list of pending arts replaces recursion, so the nesting depth of the embedded art does not
  // matter. Each art is treated before its children.
  std::vector<AIArtHandle> pending{art};
  while (!pending.empty()) {
    AIArtHandle a = pending.back();
    pending.pop_back();
    // The first argument names the bits to change, the second their new values. Passing 0 for the
    // values therefore clears both bits and leaves the other attributes alone.
    sAIArtSuite->SetArtUserAttr(a, bits, selected ? bits : 0);
    AIArtHandle child = nullptr;
    if (sAIArtSuite->GetArtFirstChild(a, &child) != kNoErr) child = nullptr;
    for (; child; sAIArtSuite->GetArtSibling(child, &child) != kNoErr ? child = nullptr : child)
      pending.push_back(child);
  }
}

// Exports the art kept from an earlier embedding again, moved to the new place. The record must
// hold a live copy and the placement it was embedded with, and eps must select the same kind of
// matrix as at that time.
int32_t AIODLPlacedHandler::ReuseEmbedded(AIArtHandle art, const EmbeddedLinkRecord& record, bool eps) {
  // The embedded art stands where it was placed for another art: moved from there into this
  // art's placement.
  double inverse[6], placement[6], m[6];
  ODL_InvertMatrix(inverse, record.placement);
  PlacedMatrix(art, false, eps ? 1 : 0, false, placement);
  // The old placement is undone first and the new one applied after it. If the old one is 200 0 0
  // 100 0 0 and the new one 200 0 0 100 50 0, the result is a plain shift by 50.
  ODL_ConcatMatrix(m, inverse, placement);
  ODL_TBase* out = exporter_->Current();
  out->GstateSave();
  exporter_->Colors().PushColorantScope();
  out->Xfrm(m);
  AIArtHandle target = record.art;
  const bool placedEps = ZRW_AIPlaced(art).GetPlacedType() == 0;
  // For types other than 0 the transparency goes to the last child of the embedded art, if there
  // is one, and to the embedded art itself otherwise.
  if (!placedEps && sAIArtSuite) {
    AIArtHandle last = nullptr;
    if (sAIArtSuite->GetArtLastChild(record.art, &last) == kNoErr && last) target = last;
  }
  CopyTransparency(art, target, !placedEps);
  RegisterReplacement(exporter_, record.art, art);
  auto* control = static_cast<VURO_Object*>(exporter_->Environment()->Get(ODL_ENTRY_CONTROLLER));
  ControlAi::MapCopy(control, art, record.art);
  ASInt32 attrs = 0;
  // The kept art still carries the selection of the placement before, so it is given that of the
  // present one.
  if (sAIArtSuite) sAIArtSuite->GetArtUserAttr(art, kArtFullySelected, &attrs);
  PropagateSelection(record.art, attrs != 0);
  int32_t result = 0;
  try {
    result = ExportArtObject(exporter_, record.art, false);
  } catch (...) {
    // PlaceArt can catch the exception and go on with the same consumer, so mapping, colour scope
    // and graphics state must be undone here before it passes.
    ControlAi::UnmapCopy(control, record.art);
    exporter_->Colors().PopColorantScope();
    out->GstateRestore();
    throw;
  }
  ControlAi::UnmapCopy(control, record.art);
  exporter_->Colors().PopColorantScope();
  out->GstateRestore();
  return result;
}

// Leaves a warning under a code of its own, apart from the messages shown to the user. Null for
// path or cause prints as empty text.
void AIODLPlacedHandler::ReportMissing(const char* path, const char* cause) {
  exporter_->Report(kSource, __LINE__, ODL_LEVEL_WARNING, kODLPAI_MissingImageCode,
                    "Placed file %s is missing from the job: %s", path ? path : "", cause ? cause : "");
}

// Lets the host turn a temporary copy of the placed art into native art, and exports that under
// the identity of the original. A link embedded before and kept goes to ReuseEmbedded instead.
// Both texts are formats for the path, longText may be null, and cause, when given, replaces
// shortText as the reason reported for content that draws nothing.
int32_t AIODLPlacedHandler::EmbedLinkedFile(AIArtHandle art, const char* path, const char* shortText,
                                            const char* longText, bool eps, bool clip, const char* cause) {
  const std::string key = path ? path : "";
  const auto found = embedded_.find(key);
  // Both fields are needed: a record without a hold only notes that the link has been met, and has
  // no art to draw.
  if (found != embedded_.end() && found->second.hold && found->second.art)
    return ReuseEmbedded(art, found->second, eps);

  // The placed arts of the document that share the link: the embedded art is kept for them.
  int32_t sharing = 0;
  // Counting walks the whole document, so it is done just the first time a link is met. With three
  // arts on one link, the first counts 2 and keeps its copy, and the other two reuse it.
  if (found == embedded_.end()) {
    ZRW_ArtIterator all;
    AIArtHandle other = nullptr;
    ASInt16 type = 0;
    OPISuiteHold opi;
    while (all.Next(&other))
      if (other != art && sAIArtSuite->GetArtType(other, &type) == kNoErr && type == kPlacedArt) {
        char link[kLinkMax] = {};
        ApplyOPIRules(other, link, sizeof link, opi.get());
        // Links are compared as they stand after the OPI rules, as two arts with different links
        // may end at the same replacement.
        if (key == link) ++sharing;
      }
  }
  AIArtHandle content = nullptr;
  ASInt16 contentType = 0;
  AIRealRect clipBounds{0, 0, 0, 0};
  // Records before the conversion whether the placed content has clipping art. That decides below
  // whether clips in the native art may be removed.
  const bool contentClipped = sAIPlacedSuite && sAIPlacedSuite->GetPlacedChild(art, &content) == kNoErr && content &&
                              sAIArtSuite->GetArtType(content, &contentType) == kNoErr && contentType == kGroupArt &&
                              CollectClipArts(content, &clipBounds, nullptr);
  // Taken before the copy is made and converted, while the art still has the selection the user
  // gave it.
  ASInt32 selected = 0;
  sAIArtSuite->GetArtUserAttr(art, kArtFullySelected, &selected);

  ODLPAI_CopyHandle copy = MakeTemporaryCopy(art);
  // Gives back the temporary copy on every way out, also when the export throws. The native art
  // lives inside that copy and must not be used afterwards unless a further hold was taken.
  struct HoldGuard {
    ODLPAI_CopyHandle handle;
    ~HoldGuard() { ReleaseHandle(handle); }
  } hold{copy};
  AIArtHandle holder = copy ? HandleHolder(copy) : nullptr;
  AIArtHandle native = nullptr;
  AIErr error = kNoErr;
  if (copy) {
    // The inner block ends the keeper before anything is exported, so that focus and text
    // selection are back by then.
    SelectionKeeper keeper;
    if (keeper.Read() && sAIPlacedSuite) {
      PsdImportGuard preference;
      error = sAIPlacedSuite->MakePlacedObjectNative(HandleArt(copy), &native, false);
      if (error == kNoErr && native) PropagateSelection(native, selected != 0);
    }
    // The conversion can change what is selected, so the earlier selection is set again once
    // native art exists. After a failure only the keeper's destructor acts.
    if (error == kNoErr && native) keeper.Reselect();
  }
  AIArtHandle parent = nullptr;
  int32_t result = 0;
  // The native art is accepted only directly under the copy's holder. Found elsewhere it would not
  // be covered by the hold, so it is treated as a failed embedding.
  if (!native || !ArtParent(native, &parent) || parent != holder) {
    native = nullptr;
    Error(art, "Unsupported image %s could not be embedded.",
          "Linked file %s is not supported. The file could not be embedded because of unknown error.", path);
    ReportMissing(path, "the host could not embed it");
    result = ODLPAI_Code("unkn");
  } else if (error != kNoErr) {
    ReportMissing(path, "the host could not embed it");
    result = error;
  } else {
    Warn(art, shortText, longText ? longText : shortText, path);
    // The host's embedding of a file it could not read holds nothing to draw.
    if (DrawsNothing(native)) {
      char reason[kLinkMax + 256];
      // shortText is a format as well and is filled in here, because ReportMissing prints its
      // cause as plain text.
      std::snprintf(reason, sizeof reason, QX_TranslateText(shortText), path);
      ReportMissing(path, cause ? cause : reason);
    }
    // Removal needs both the caller's flag and clips in the original content. These clips are
    // handled outside the native art, and left in place they would cut the content a second time.
    if (clip && contentClipped) {
      std::vector<AIArtHandle> clips;
      AIRealRect bounds{0, 0, 0, 0};
      CollectClipArts(native, &bounds, &clips);
      for (AIArtHandle c : clips) sAIArtSuite->DisposeArt(c);
    }
    RegisterReplacement(exporter_, native, art);
    auto* control = static_cast<VURO_Object*>(exporter_->Environment()->Get(ODL_ENTRY_CONTROLLER));
    ControlAi::MapCopy(control, art, native);
    try {
      result = ExportArtObject(exporter_, native, false);
    } catch (...) {
      // The mapping from copy to original must not outlive the copy, which the guard releases as
      // the exception leaves.
      ControlAi::UnmapCopy(control, native);
      throw;
    }
    ControlAi::UnmapCopy(control, native);
  }
  // An entry is made after a failed embedding too, so the arts on this link are not counted again.
  // An export that throws leaves no entry.
  EmbeddedLinkRecord& record = embedded_[key];
  ReleaseHandle(record.hold);
  record = EmbeddedLinkRecord{};
  if (sharing > 0 && native) {
    // A second hold, owned by the record, keeps the native art alive when the guard releases the
    // first one at the end. Reset or a later replacement of the record gives it back.
    record.hold = CopyHandle(copy);
    record.art = native;
    // Stored for ReuseEmbedded, which inverts it to move the art from here to another placement.
    PlacedMatrix(art, false, eps ? 1 : 0, false, record.placement);
  }
  return result;
}

// Writes the link to path and, when a rule supplies a replacement, that file's path over it.
// Returns true only for a replacement. Without a suite, or without a match, path holds the art's
// own link.
bool AIODLPlacedHandler::ApplyOPIRules(AIArtHandle art, char* path, size_t size, const ODLPAI_OPISettingSuite* suite) {
  ai::FilePath link;
  ZRW_AIPlaced(art).GetFileSpecification(link);
  const std::string own = link.GetFullPath().as_UTF8();
  CopyPath(path, size, own);
  if (!suite || !suite->MatchLink) return false;
  ai::FilePath replacement;
  const ASInt32 code = suite->MatchLink(link, replacement);
  if (code == 1) {
    const std::string replaced = replacement.GetFullPath().as_UTF8();
    CopyPath(path, size, replaced);
    if (auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface())) {
      char t[kLinkMax], l[kLinkMax];
      std::snprintf(t, sizeof t, QX_TranslateText("Image %s was replaced by %s"), own.c_str(), replaced.c_str());
      std::snprintf(
          l, sizeof l,
          QX_TranslateText("Linked file %s was replaced using defined OPI settings and resulting with image %s"),
          own.c_str(), replaced.c_str());
      messages->ReportInformation(art, t, l);
    }
    return true;
  }
  // A rule matched but gave no file: the art keeps its own link and false is returned, so PlaceArt
  // goes on with the original. The finding goes to the exporter's report when there is no message
  // interface.
  if (code == 2) {
    if (exporter_->MessageInterface())
      Error(art, "Image %s has matching OPI rules but no replacment found",
            "Linked file %s matched the defined OPI settings but the target could not be found", own.c_str());
    else
      exporter_->Report(kSource, __LINE__, kLevelCancel, "OPINOMATCH",
                        "Image %s has matching OPI rules but no replacment found", own.c_str());
  }
  return false;
}

// Lends the handler's own reference, so the caller must not release it. The producer is made once
// and lives until Reset.
ODLP_TBase* AIODLPlacedHandler::GetPDF() {
  if (!pdf_) pdf_ = ODLP_TPDF_Create(ODL_ContextAddRef(exporter_->Environment()));
  return pdf_;
}

// Sends one page to the exporter's current consumer, so PlacePDF must have pushed its simulation
// pipe first. The return value is 0 also when no producer could be made; failures during the run
// arrive as exceptions.
int32_t AIODLPlacedHandler::RunPDFProducer(const char* path, int32_t page, const double* matrix) {
  auto* producer = static_cast<ODLP_TPDF*>(GetPDF());
  if (!producer) return 0;
  // The producer is reused from page to page, and options of the previous one must not carry over.
  producer->Reset();
  const int32_t one = 1;
  producer->Option("INFILE", path, kVURO_StringCopy);
  producer->Option("EMBEDDED", &one, kVURO_Boolean);
  producer->Option("PAGE", &page, kVURO_Integer);
  producer->Option("PHYSICALPAGESELECTION", &one, kVURO_Boolean);
  producer->Option("NONPRINTABLE", &one, kVURO_Boolean);
  if (matrix) producer->SetPatternMatrix(matrix);
  producer->Run(ODL_ConsumerAddRef(exporter_->Current()));  // the run takes over one reference
  return 0;
}

// Places one PDF page as an external object, clipped to its box and drawn through the simulation
// pipe. Exceptions from the producer leave with the object closed and the state restored, so that
// PlaceArt can embed the file in its stead.
int32_t AIODLPlacedHandler::PlacePDF(AIArtHandle art, const char* path) {
  // Art without this dictionary entry gets page 1.
  const int32_t page = ODLPAI_ArtDictionaryInteger(art, "AI11 PlacedPDFPageIndex", 1);
  AIRealMatrix placed{1, 0, 0, 1, 0, 0};
  AIRealRect box{0, 0, 0, 0};
  AIErr boundsResult = kNoErr;
  if (sAIPlacedSuite) {
    sAIPlacedSuite->GetPlacedMatrix(art, &placed);
    boundsResult = sAIPlacedSuite->GetPlacedBoundingBox(art, &box);
  }
  const AIRealPoint low{box.left, box.bottom}, high{box.right, box.top};
  // The points start as the plain corners, so they hold usable values when the softening suite is
  // absent.
  AIRealPoint t1 = low, t2 = high;
  if (sAIHardSoftSuite) {
    sAIHardSoftSuite->AIRealPointSoften(&low, &t1);
    sAIHardSoftSuite->AIRealPointSoften(&high, &t2);
  }
  ODL_TBase* out = exporter_->Current();
  out->GstateSave();
  exporter_->Colors().PushColorantScope();
  // Takes up the difference between the box and its softened corner. With left 10, bottom 20 and a
  // softened corner equal to them, the shift is 0 in x and -20 - 20 = -40 in y.
  const double shift[6] = {1, 0, 0, 1, double(box.left) - t1.h, -double(box.bottom) - t1.v};
  const double placement[6] = {placed.a, -placed.b, placed.c, -placed.d, placed.tx, placed.ty};
  double m[6], m2[6];
  ODL_ConcatMatrix(m, shift, placement);
  out->Xfrm(m);
  const double* translation = exporter_->PageTranslation();
  const double page_shift[6] = {1, 0, 0, 1, translation[0], translation[1]};
  // The producer's matrix also contains the page translation, while the matrix given to the
  // consumer above does not.
  ODL_ConcatMatrix(m2, m, page_shift);
  // The producer made before the object opens: a library that cannot start opens nothing.
  GetPDF();
  const double bounds[4] = {t1.h, t1.v, t2.h, t2.v};
  // Undoes clip, colour scope and graphics state in the reverse of the order in which they were
  // set. Both the early return and an exception depend on it.
  struct Restore {
    ODLP_TAI* exporter;
    ODL_TBase* out;
    bool clipped = false;
    ~Restore() {
      if (clipped) out->PopClip();
      exporter->Colors().PopColorantScope();
      out->GstateRestore();
    }
  } restore{exporter_, out};
  // The page is clipped to the box the host places (its crop box, else its media box): what the
  // page draws outside that box is not part of the placement.
  // The rectangle is in the page's own coordinates, as the page's content is.
  if (boundsResult == kNoErr && box.left != box.right && box.top != box.bottom) {
    LineartHints clipHints{};
    clipHints.consume = ODL_CONSUME_NZW_CLIP;
    clipHints.reuse = ODL_REUSE_NEVER;
    // A negative answer means that the consumer does not take the clip object. No path is then
    // sent, and clipped stays false so that no clip is popped that was never set.
    if (out->ObjectLineart(0, 0, 0, &clipHints) >= 0) {
      out->Moveto(box.left, box.bottom);
      out->Lineto(box.right, box.bottom);
      out->Lineto(box.right, box.top);
      out->Lineto(box.left, box.top);
      out->ClosePath();
      out->NZWClip();
      restore.clipped = true;
    }
  }
  ExternalHints hints{0, 0};
  const int32_t id = out->ObjectExternal(path, bounds, page, 1, nullptr, &hints);
  // The consumer refused the object, so the page is not produced. The result is that of the
  // bounding-box query, 0 if it succeeded, and the guard restores the state.
  if (id < 0) return int32_t(boundsResult);
  Warn(art, "Linked PDF file %s will be embedded.", "", path);
  auto* simulation = static_cast<ODL_TPipe*>(GetSimulation());
  // The pipe is shared with ProduceLinkedImage, so the link, colorant table and art of its last
  // use are all set anew.
  simulation->Reset();
  simulation->Link(ODL_ConsumerAddRef(out));
  SetColorantTable(simulation, {}, {});
  SetPlacedArt(simulation, art);
  ODLPAI_ColorConverter& colors = exporter_->Colors();
  colors.SetColorantLookup(out);
  exporter_->PushConsumer(ODL_ConsumerAddRef(simulation));
  // The colours the page defines while the simulation pipe is the consumer are that pipe's: their
  // scope ends (and their screens are flushed) before the pipe leaves.
  colors.PushColorantScope();
  EnterPlacedPDF();
  // Leaves the pipe in reverse order: the placed-PDF level and colour scope end while it is still
  // the consumer, and it is unlinked last so that the kept pipe does not hold on to the output.
  struct Leave {
    AIODLPlacedHandler* handler;
    ODLP_TAI* exporter;
    ODL_TPipe* simulation;
    ~Leave() {
      handler->LeavePlacedPDF();
      exporter->Colors().PopColorantScope();
      exporter->PopConsumer();
      exporter->Colors().SetColorantLookup(nullptr);
      simulation->Link(nullptr);
      ODL_ConsumerRelease(simulation);
    }
  };
  try {
    // Declared inside the try, so that it is destroyed before the catch block runs. The external
    // object is thus closed only after the simulation pipe has left the chain.
    Leave leave{this, exporter_, simulation};
    RunPDFProducer(path, page, m2);
  } catch (...) {
    // The object is closed, so that what replaces the page is not inside it.
    out->EndObjectExternal();
    throw;
  }
  out->EndObjectExternal();
  // The clip ends with the object, before the object is flushed.
  if (restore.clipped) out->PopClip();
  // The clip was popped just above; without this the guard would pop another one.
  restore.clipped = false;
  if (id > 0) out->FlushObject(ODL_OBJ_EXTERNAL, uint32_t(id));
  // The pipe can still be asked although Leave has released a reference, because the handler holds
  // its own. Its findings cover the whole page only once the producer has finished.
  if (ColouredSoftMaskSeen(simulation)) {
    ++colors.duoColorantCount;
    Warn(art, "Colored opacity mask to be preprocessed in Drumvex",
         "Found objects containing colored opacity mask. This kind of mask will result in an extra pre-processing "
         "step when sent to the Drumvex.",
         path);
  }
  if (HueBlendSeen(simulation)) colors.ReportNonSeparableBlend(art);
  return 0;
}

// Builds a chain of pipes in front of the current consumer, runs the image-file producer into it
// and takes the chain apart again. inkCount is the number of inks the file names, and eps selects
// the reversed placement matrix.
int32_t AIODLPlacedHandler::ProduceLinkedImage(AIArtHandle art, const char* path, bool clip, bool eps,
                                               int32_t colorSpace, bool rgb, size_t inkCount) {
  ODLP_TBase* producer = GetAcquire();
  if (!producer) return 0;
  const ODLP_TAIOptions& options = exporter_->Options();
  producer->Reset();
  const int32_t one = 1, zero = 0, two = 2, minus = -1, five = 5;
  producer->Option("DIM_CFS", "NoCfs", kVURO_StringCopy);
  producer->Option("FILE", path, kVURO_StringCopy);
  producer->Option("EMBEDDED", &one, kVURO_Boolean);
  producer->Option("IGNOREIMGSIZE", &one, kVURO_Boolean);
  producer->Option("REFPOINT", &two, kVURO_Integer);
  producer->Option("IGNOREALPHA", &zero, kVURO_Boolean);
  producer->Option("MASK", clip ? &zero : &one, kVURO_Boolean);
  producer->Option("TYPE", &minus, kVURO_Integer);
  if ((colorSpace & ~kColorSpaceHasAlpha) != kGrayColorSpace) producer->Option("APPLICATION", &five, kVURO_Integer);
  double m[6];
  PlacedMatrix(art, false, eps ? 1 : 0, false, m);
  // The colour of the image: a grey image takes the art's fill; otherwise colour 1 is black.
  ODLPAI_ColorConverter& colors = exporter_->Colors();
  bool overprint = false;
  bool fillTaken = false;
  if (colorSpace == kGrayColorSpace || colorSpace == (kGrayColorSpace | kColorSpaceHasAlpha))
    fillTaken = colors.SetFillFromArt(art, &overprint, colorSpace != kGrayColorSpace);
  if (!fillTaken) {
    colors.SetBlendState(art, overprint);
    // With named inks the colours come from the file. Without them the image needs a colour 1,
    // which is defined here as black.
    if (inkCount == 0) {
      AIColor black{};
      black.kind = kGrayColor;
      black.c.g.gray = 1.0;
      colors.SetHostColor(1, black, overprint);
    }
  }
  producer->Option("SKIPCC", fillTaken ? &two : &zero, kVURO_Integer);

  // Subsampling is meant for images that are not embedded, while the remapping pipe is fetched for
  // embedded ones, for mapped link paths and for copied files. Either can be null, and the code
  // below allows for that.
  ODL_TBase* subSample = options.embedded ? nullptr : GetSubSample();
  ODL_TBase* remap =
      options.embedded || exporter_->MapLinkPaths() || options.copyLinkedFile ? GetRemapPipe(art) : nullptr;
  auto* simulation = static_cast<ODL_TPipe*>(GetSimulation());
  simulation->Reset();
  simulation->Link(ODL_ConsumerAddRef(exporter_->Current()));
  // Empty ink data: the document's process-ink switches still apply.
  SetColorantTable(simulation, {}, {});
  simulation->OverPrint(overprint);
  SetPlacedArt(simulation, art);
  colors.SetColorantLookup(exporter_->Current());
  exporter_->PushConsumer(ODL_ConsumerAddRef(simulation));
  ODL_TBase* head = simulation;
  // Two references to the simulation pipe are now held: one from GetSimulation and one that
  // travels with head. finish gives back the first, and the second goes to whichever pipe is
  // linked in front.
  ODL_ConsumerAddRef(head);
  // The pipes linked here, unlinked again afterwards so that none keeps the consumer.
  std::vector<ODL_TPipe*> linked{simulation};
  // For RGB data the order becomes simple image, conversion, simulation, consumer. It is built
  // from the back, so each new pipe is linked to the present head and then becomes the head.
  if (rgb) {
    auto* conversion = static_cast<ODL_TPipe*>(GetColorConversion());
    auto* simple = static_cast<ODL_TPipe*>(GetSimpleImage());
    if (conversion && simple) {
      conversion->Reset();
      conversion->Option("CCPOUTPUTCOLORSPACE", &zero, kVURO_Integer);
      conversion->Option("SETUPSEPARATIONKEYS", &zero, kVURO_Boolean);
      conversion->Link(head);
      simple->Reset();
      simple->Link(ODL_ConsumerAddRef(conversion));
      head = simple;
      linked.push_back(conversion);
      linked.push_back(simple);
      ODL_ConsumerRelease(conversion);
    } else {
      // Both pipes are needed. If one is missing the other is given back and the chain stays at
      // the simulation pipe.
      if (conversion) ODL_ConsumerRelease(conversion);
      if (simple) ODL_ConsumerRelease(simple);
    }
  } else if (subSample) {
    auto* pipe = static_cast<ODL_TPipe*>(subSample);
    pipe->Reset();
    pipe->Link(head);
    head = ODL_ConsumerAddRef(pipe);
    linked.push_back(pipe);
    const int32_t ct = options.embedPreview ? 72 : 1;
    int32_t lp = options.embedPreview ? 200 : 1;
    pipe->Option("CTPPI", &ct, kVURO_Integer);
    pipe->Option("LPPPI", &lp, kVURO_Integer);
    // Overrides the value just set: without a preview the CTPPI and LPPPI options are 1 and 1,
    // with contourized bitmaps 1 and 0, and with a preview 72 and 200, or 72 and 0.
    if (options.contourizeBitmaps) {
      lp = 0;
      pipe->Option("LPPPI", &lp, kVURO_Integer);
    }
  }
  // Gives back the reference from GetSubSample. When the pipe is in the chain, head has its own;
  // for RGB images it was not linked at all.
  if (subSample) ODL_ConsumerRelease(subSample);
  if (rgb)
    Warn(art, "Unsupported RGB image %s embedded",
         "Linked file %s is RGB and is not supported. The file will be embedded.", path);
  // The remapping pipe goes in front of the first component of the chain that is not a pipe.
  ODL_TPipe* lastPipe = nullptr;
  if (remap) {
    ODL_TBase* c = head;
    // Walks past the pipes linked here and past the current consumer too if that is a pipe, up to
    // the first component that is not. lastPipe can therefore be a pipe that is missing from
    // linked.
    while (auto* p = dynamic_cast<ODL_TPipe*>(c)) {
      lastPipe = p;
      ODL_TBase* next = p->Next();
      if (next) ODL_ConsumerRelease(next);  // the chain holds it
      c = next;
    }
    if (lastPipe) {
      ODL_TBase* consumer = lastPipe->Next();  // handed to the remapping pipe
      static_cast<ODL_TPipe*>(remap)->Link(consumer);
      // The remapping pipe already leads to the old consumer when it is hung in, so the chain has
      // no gap. lastPipe gets a reference of its own.
      lastPipe->Link(ODL_ConsumerAddRef(remap));
    }
  }
  auto unlinkRemap = [&] {
    // lastPipe may belong to the exporter's own chain, so its former consumer is put back before
    // the remapping pipe lets go of it. Only then are the pipes in linked emptied.
    if (lastPipe) {
      lastPipe->Link(static_cast<ODL_TPipe*>(remap)->Next());
      static_cast<ODL_TPipe*>(remap)->Link(nullptr);
    }
    for (ODL_TPipe* p : linked) p->Link(nullptr);
  };
  // After the image, also when the producer throws: the chain taken apart, the consumer as before.
  auto finish = [&] {
    colors.PopColorantScope();
    // The state must be restored while the pipes are still linked, or the call would not reach the
    // consumer that saw the matching save.
    head->GstateRestore();
    unlinkRemap();
    exporter_->PopConsumer();
    colors.SetColorantLookup(nullptr);
    ODL_ConsumerRelease(head);
    ODL_ConsumerRelease(simulation);
    if (remap) ODL_ConsumerRelease(remap);
    ODL_ObjectRelease(producer);
  };
  head->GstateSave();
  colors.PushColorantScope();
  head->Xfrm(m);
  try {
    producer->Run(ODL_ConsumerAddRef(head));
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (remap) {
    // Asked after finish, because embedding exports through the exporter's consumer again and may
    // need the same pipes.
    if (RemapRefused16Bit())
      EmbedLinkedFile(art, path, "The 16 bit image is not supported. It will be embedded.",
                      "The 16 bit image is not supported. It will be embedded by Illustrator. The link information "
                      "will not be preserved.",
                      eps, clip);
  }
  return 0;
}

// Declares a TIFF or PSD image from the inks known to the host. True means that the art is
// finished and result is set; false sends PlaceArt on to the detector.
bool AIODLPlacedHandler::InkListShortcut(AIArtHandle art, const char* link, const char* resolved, bool clip,
                                         int32_t* result) {
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block)
    return false;
  struct Release {
    ~Release() { sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion); }
  } release;
  const auto* inks = static_cast<const ZR_InkSuite*>(block);
  const ODLP_TAIOptions& options = exporter_->Options();
  int32_t channels = 0, colorCode = 0;
  bool associatedAlpha = false;
  const int32_t kind = ClassifyResolvedFile(art, link, resolved, &channels, &colorCode, &associatedAlpha);
  // An unmerged PSD file qualifies only for a consumer that merely collects information.
  if (kind != kLinkedTiff && kind != kLinkedPsdMerged && !(kind == kLinkedPsdUnmerged && options.dummyConsumer))
    return false;
  // The inks the art uses, process inks apart.
  std::vector<std::string> process, others;
  ZR_InkIteratorRef iterator = nullptr;
  if (inks->NewArtInkIterator && inks->NewArtInkIterator(art, &iterator) == kNoErr && iterator) {
    if (inks->SetInkIteratorOption) inks->SetInkIteratorOption(iterator, 0);
    ZR_InkRef ink = nullptr;
    ASUInt8 registration = 0;
    while (inks->NextIteratedInk && inks->NextIteratedInk(iterator, &ink, &registration)) {
      char name[256] = {};
      if (!inks->GetInkName || inks->GetInkName(ink, name) != kNoErr) continue;
      name[sizeof name - 1] = 0;
      (inks->IsProcessInk && inks->IsProcessInk(ink) ? process : others).push_back(name);
    }
    if (inks->DisposeInkIterator) inks->DisposeInkIterator(iterator);
  }
  // Alpha from the host's placed raster information, then the raster's own, then the content.
  AIRasterRecord info{};
  bool isRaster = false;
  bool alpha = false;
  if (PlacedRaster(art, &info, &isRaster)) {
    alpha = isRaster ? (info.colorSpace & kColorSpaceHasAlpha) != 0 : ArtHasAlpha(art);
  } else {
    AIRasterRecord own = BlankRaster();
    alpha = sAIRasterSuite && sAIRasterSuite->GetRasterInfo(art, &own) == kNoErr
                ? (own.colorSpace & kColorSpaceHasAlpha) != 0
                : ArtHasAlpha(art);
  }
  if (kind == kLinkedTiff && alpha && !associatedAlpha && !options.dummyConsumer) {
    *result = EmbedLinkedFile(art, link, kTransparentShort, kTransparentLong, false, clip);
    return true;
  }
  // Alpha counts as one more channel: four process inks, one other ink and alpha make 6. A file
  // with 6 channels passes, one with 5 goes the long way, and so does a duotone. A channel count
  // of 0 passes without comparison.
  const size_t known = process.size() + others.size() + (alpha ? 1 : 0);
  char found[kLinkMax] = {};
  if (!(channels == 0 || (size_t(channels) == known && colorCode != kLinkedColorDuotone)) ||
      !PFS_find_file(found, link, nullptr))
    return false;
  const bool haveRaster = PlacedRaster(art, &info, &isRaster);
  const bool eps = !(haveRaster && isRaster) && ZRW_AIPlaced(art).GetPlacedType() == 0;
  const int32_t space = haveRaster && isRaster ? info.colorSpace : 255;
  std::vector<ODLPAI_ImageInk> list;
  auto add = [&list](const std::string& name, const std::string& type) {
    ODLPAI_ImageInk ink;
    ink.name = name;
    ink.type = type;
    list.push_back(ink);
  };
  // Art that uses just Process Black declares Black alone; any other set of process inks declares
  // all four. The remaining inks follow in reverse order, so Cyan with others A and B gives Cyan,
  // Magenta, Yellow, Black, B, A.
  if (!(process.size() == 1 && process[0] == "Process Black"))
    for (const char* p : {"Cyan", "Magenta", "Yellow"}) add(p, "process");
  add("Black", "process");
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    std::string book, inBook;
    // An ink found in no ink book is declared under its own name with the type $technical.
    if (!ODLPAI_FindInkBook(*it, &book, &inBook)) {
      book = "$technical";
      inBook = *it;
    }
    add(inBook, book);
  }
  // The colour: a grey image takes the art's fill, which then is its only ink.
  ODLPAI_ColorConverter& colors = exporter_->Colors();
  bool overprint = false;
  if (space == kGrayColorSpace || space == (kGrayColorSpace | kColorSpaceHasAlpha)) {
    if (colors.SetFillFromArt(art, &overprint, space != kGrayColorSpace)) list.clear();
  } else {
    colors.SetBlendState(art, false);
    if (list.empty()) {
      AIColor black{};
      black.kind = kGrayColor;
      black.c.g.gray = 1.0;
      colors.SetHostColor(1, black, false);
    }
  }
  // A nonzero answer is not reported as a failure; the caller falls back to detecting and
  // producing the image.
  if (DeclareImageInks(art, resolved, eps, space, overprint, list, false) != 0) return false;
  exporter_->RegisterPlacedMimeType(resolved, kind == kLinkedTiff ? "TIFF" : "PSD");
  *result = 0;
  return true;
}

// Moves the art's transparency to a temporary group, so that the placement inside can be exported
// as if it had none. done stays false when the copy or the suite is not available, and PlaceArt
// then places the art directly.
int32_t AIODLPlacedHandler::ExportTransparencyWrapper(AIArtHandle art, bool* done) {
  *done = false;
  TempArtCopy copy = MakeTemporaryCopy(art);
  struct Release {
    TempArtCopy handle;
    ~Release() { ReleaseHandle(handle); }
  } release{copy};
  AIArtHandle duplicate = HandleArt(copy), group = HandleHolder(copy);
  if (!duplicate || !group || !sAIBlendStyleSuite) return 0;
  // The group carries the art's transparency; the copy inside it is plain.
  AIBlendStyleSuite* blend = const_cast<AIBlendStyleSuite*>(sAIBlendStyleSuite);
  blend->SetOpacity(group, blend->GetOpacity(art));
  blend->SetBlendingMode(group, blend->GetBlendingMode(art));
  blend->SetIsolated(group, blend->GetIsolated(art));
  blend->SetKnockout(group, blend->GetKnockout(art));
  blend->SetAlphaIsShape(group, blend->GetAlphaIsShape(art));
  AIMaskRef mask = nullptr;
  if (sAIMaskSuite && sAIMaskSuite->GetMask(art, &mask) == kNoErr && mask) {
    // The mask was fetched only to learn whether there is one, so the reference is given back at
    // once. The mask is then copied to the group and deleted from the duplicate.
    sAIMaskSuite->Release(mask);
    sAIMaskSuite->Copy(art, group);
    sAIMaskSuite->DeleteMask(duplicate);
  }
  // The duplicate returns to neutral values. Otherwise an opacity of 0.5 would act on both the
  // group and its content and leave 0.25.
  blend->SetIsolated(duplicate, false);
  blend->SetKnockout(duplicate, 0);
  blend->SetOpacity(duplicate, 1.0);
  blend->SetBlendingMode(duplicate, 0);
  RecordStandsFor(exporter_, duplicate, art);
  const AIArtHandle outer = wrapped_;
  // Marks the duplicate so that PlaceArt does not wrap it again when the group's export comes back
  // to it, which would recurse without end. The outer value is restored afterwards, as placements
  // may be nested.
  wrapped_ = duplicate;
  struct Restore {
    AIArtHandle* field;
    AIArtHandle value;
    ~Restore() { *field = value; }
  } restore{&wrapped_, outer};
  *done = true;
  return ExportTransparentArt(exporter_, group);
}

// Takes the cheapest way that fits: transparency wrapper, link lookup, clips, ink list shortcut,
// PDF page, produced image, and finally embedding by the host. The order matters, because the
// clips must be open before any content is sent and embedding must know whether they were.
int32_t AIODLPlacedHandler::PlaceArt(AIArtHandle art) {
  // Placed art with transparency: exported as a plain copy inside a group that carries it.
  if (art != wrapped_ && ArtTransparencyFlags(exporter_, art) != 0) {
    bool done = false;
    const int32_t result = ExportTransparencyWrapper(art, &done);
    if (done) return result;
  }
  ZRW_AIPlaced placed(art);
  char link[kLinkMax] = {};
  bool replaced = false;
  {
    OPISuiteHold opi;
    replaced = ApplyOPIRules(art, link, sizeof link, opi.get());
  }
  // The link resolved to a readable local file.
  char resolved[kLinkMax] = {};
  // A link that is empty or cannot be found ends the export of this art with the code MiPF. There
  // is no attempt to embed, as there is no file to read.
  if (!link[0] || !PFS_find_file(resolved, link, nullptr)) {
    exporter_->Report(kSource, __LINE__, kLevelCancel, "MiPF", "Linked file %s could not be located.", link);
    return ODLPAI_Code("MiPF");
  }
  const bool eps = placed.GetPlacedType() == 0;
  const ODLP_TAIOptions& options = exporter_->Options();
  // Every way out pops the clips of the placed content.
  struct ClipGuard {
    ODLP_TAI* exporter;
    int32_t depth;
    ~ClipGuard() {
      // Pops down to the depth found on entry, so clips opened by enclosing art stay. The loop
      // also ends when there is no consumer left to pop from.
      while (exporter->openClips > depth && exporter->Current()) {
        exporter->Current()->PopClip();
        --exporter->openClips;
      }
    }
  } guard{exporter_, exporter_->openClips};
  const bool clipped = ExportPlacedClip(art);
  bool clip = clipped;
  // The inks of a file the document's ink list knows, without reading its pixels; not for a
  // replacement, whose inks are not the art's.
  int32_t shortcut = 0;
  // The shortcut is open to consumers that only collect information and to exports that neither
  // embed nor make previews. Since the clips are already sent, it needs no clip handling of its
  // own.
  if (!replaced && (options.dummyConsumer || (!options.embedPreview && !options.embedded)) &&
      InkListShortcut(art, link, resolved, clip, &shortcut))
    return shortcut;

  // From the probe to the produced image, an image input or PDF library that cannot read the
  // file leads to embedding.
  // What the file's first bytes say it is: a TIFF file that detection refuses is damaged.
  int32_t channels = 0, colorCode = 0;
  bool associated = false;
  const int32_t kind = ClassifyResolvedFile(art, link, resolved, &channels, &colorCode, &associated);
  std::string refusal;
  // Captures by reference, so a refusal text set in the catch block below appears in the cause.
  // With none, the cause depends only on what the first bytes said.
  auto notRecognized = [&] {
    std::string cause = kind == kLinkedTiff ? "it is a TIFF file that cannot be read (damaged or cut short)"
                                            : "its file format is not recognized";
    if (!refusal.empty()) cause += " (" + refusal + ")";
    return EmbedLinkedFile(art, link, kNotRecognizedShort, kNotRecognizedLong, eps, clip, cause.c_str());
  };
  std::string format, encoding, subtype;
  // Declared outside the try because the tests after it read the ticket. It is set by then: each
  // exception caught below ends in a return.
  std::unique_ptr<IOB_TImageTicket> ticket;
  try {
    // A PDF page goes to the PDF producer.
    if (kind == kLinkedPdf) return PlacePDF(art, resolved);
    FTD_TCore detection;
    IOB_TImageProxy proxy;
    detection.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(resolved)), 5, 7);
    ticket = std::make_unique<IOB_TImageTicket>(proxy.GetCurrentTicket(), 6);
    format = Text(ticket->FileFormat);
    encoding = Text(IOB_ChannelEncodingName(ticket->ChannelEncoding));
    subtype = Text(IOB_ImageSubtypeName(ticket->ImageSubtype));
    // The detector can recognise a PDF that the first bytes did not show, so the format is asked a
    // second time.
    if (format.compare(0, 3, "PDF") == 0) return PlacePDF(art, resolved);
    // ProduceLinkedImage gets the clip flag for each JPEG image, which sets its MASK option to 0
    // even when no clipping art was exported.
    if (format == "JPEG") clip = true;
    AIRasterRecord info{};
    bool isRaster = false;
    const bool haveRaster = PlacedRaster(art, &info, &isRaster);
    // The detector sees no alpha plane here, but the host may still find alpha in the art. That
    // disagreement marks a transparent background, and the file is embedded.
    if (format.compare(0, 3, "TIF") == 0 && !options.dummyConsumer && ticket->AlphaPlane == IOB_cAlphaNone) {
      const bool transparent =
          haveRaster && (isRaster ? (info.colorSpace & kColorSpaceHasAlpha) != 0 : ArtHasAlpha(art));
      if (transparent) return EmbedLinkedFile(art, link, kTransparentShort, kTransparentLong, false, clip);
    }
    if ((subtype == "CT" || subtype == "LP") && ticket->GetAcquireLevel() == 3) {
      bool hostEps = false;
      int32_t space = 255;
      if (haveRaster && isRaster) {
        space = info.colorSpace;
      } else {
        // The reversed placement applies to art of type 0 that the host does not hold as a raster.
        // Such art counts as grey when its encoding is Intensity, and as 255, no known space,
        // otherwise.
        hostEps = eps;
        space = hostEps && encoding == "Intensity" ? kGrayColorSpace : 255;
      }
      const bool rgb = encoding == "Rgb" || encoding == "IndexedRgb";
      exporter_->RegisterPlacedMimeType(resolved, format.c_str());
      std::vector<ODLPAI_ImageInk> inks;
      if (ticket->ExtendedInfoDict) ImageInks(*ticket, inks);
      // The ticket is the file's own word: more ink names than the image has inks, or more
      // than the stream can number, is a file the image input cannot be trusted with.
      if (inks.size() > size_t(kMaxTicketInks) || (ticket->NrInks > 0 && inks.size() > size_t(ticket->NrInks)))
        return notRecognized();
      // A consumer that only collects information gets the inks with a token image.
      if (options.dummyConsumer && !rgb && DeclareImageInks(art, resolved, hostEps, space, false, inks, false) == 0)
        return 0;
      // The inks of a replacement image that the document lacks get a colour first.
      if (replaced)
        SimulateImageInks(inks, resolved, static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface()));
      bool display = false;
      for (const ODLPAI_ImageInk& ink : inks) display = display || ink.type == "display";
      // A multichannel image with an ink of type display is not produced; it leaves the try block
      // and reaches the tests below, which choose how it is embedded.
      if (!(encoding == "NamedMultichannel" && display))
        return ProduceLinkedImage(art, resolved, clip, hostEps, space, rgb, inks.size());
    }
  } catch (const QX_EException& e) {
    // The detector's own word names the file; a reader's failure says what it met.
    if (!dynamic_cast<const FTD_EPluginFileNotRecognized*>(&e)) refusal = e.GetMessage().ToUTF8();
    // The chain of pipes has already been taken apart on the way here, so the embedding starts
    // from the exporter's own consumer.
    return notRecognized();
  } catch (const WPDFLibException&) {
    return notRecognized();
  }
  if (subtype == "LW")
    return EmbedLinkedFile(art, link, "Lineart EPS embedded.",
                           "Linked file %s is a lineart EPS which is not supported. The file will be embedded.", false,
                           clip, "it is a line-art EPS file, whose PostScript is not drawn");
  // This combination is refused with the code LRGB and not embedded. It is reached only by images
  // that were not taken by the production branch above.
  if (encoding == "Rgb" && ticket->AlphaPlane != IOB_cAlphaNone) {
    exporter_->Report(kSource, __LINE__, kLevelCancel, "LRGB", "Linked file %s uses RGB+Alpha which is not supported.",
                      link);
    return ODLPAI_Code("LRGB");
  }
  if (format == "PSD" && (encoding == "Cmyk" || encoding == "NamedMultichannel"))
    return EmbedLinkedFile(art, link, "Linked file %s uses unsupported variant of the PSD format.",
                           "The file format variant of the linked file %s is not supported. The file will be embedded. "
                           "Resaving the PSD with Compatibility may help.",
                           eps, clip);
  return EmbedLinkedFile(art, link, kNotRecognizedShort, kNotRecognizedLong, eps, clip);
}
