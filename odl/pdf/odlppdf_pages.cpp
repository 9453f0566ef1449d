// The page walk: the selected pages of the document, each announced, placed and labelled, its
// separation information, notes and printable form fields, and its content handed to the
// content walker; separated files converted to composite pages through the layered-separation
// pipe when MAKECOMPOSITE is set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/odl_keys.h"
#include "odl/odl_layeredseppipeclass.h"
#include "odl/odl_types.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_job.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "pdflib/pdinks.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace {

// The colour space of a page's transparency group (its Group dictionary's CS) is an RGB space:
// DeviceRGB, CalRGB or an ICC-based space of three components.
bool PageGroupBlendsInRgb(PDPage page) {
  try {
    // A library error while reading any of these objects counts as "not RGB", so a damaged group
    // does not stop the page.
    CosObj group = wpdf::CosDictGet(wpdf::PDPageGetCosObj(page), wpdf::ASAtomFromString("Group"));
    if (wpdf::CosObjGetType(group) != CosDict) return false;
    CosObj cs = wpdf::CosDictGet(group, wpdf::ASAtomFromString("CS"));
    const std::string family = ColorSpaceFamilyName(cs);
    if (family == "DeviceRGB" || family == "CalRGB") return true;
    if (family != "ICCBased") return false;
    // An ICC-based space is an array of the family name and the profile stream; the stream's N
    // entry gives the number of components.
    CosObj stream = wpdf::CosArrayGet(cs, 1);
    if (wpdf::CosObjGetType(stream) != CosStream) return false;
    CosObj n = wpdf::CosDictGet(wpdf::CosStreamDict(stream), wpdf::ASAtomFromString("N"));
    return wpdf::CosObjGetType(n) == CosInteger && wpdf::CosIntegerValue(n) == 3;
  } catch (const WPDFLibException&) {
    return false;
  }
}

}  // namespace

namespace {

constexpr const char* kModule = "odlppdf_pages";

// Null when the producer has no environment, so callers test the controller before using it. The
// object stays the environment's and is not released here.
VURO_Object* Controller(ODLP_TPDF* p) {
  return p->Environment() ? static_cast<VURO_Object*>(p->Environment()->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
}

// Gives a PDF text string as UTF-8. A missing entry, a value of another type and an empty string
// all give "", so callers cannot tell them apart.
std::string TextEntry(CosObj dict, const char* key) {
  CosObj v = wpdf::CosDictGetKeyString(dict, key);
  if (wpdf::CosObjGetType(v) != CosString) return "";
  ASInt32 length = 0;
  const char* bytes = wpdf::CosStringValue(v, &length);
  if (!bytes || length <= 0) return "";
  return ODLPPDF_TextToUTF8(wpdf::ASTextFromPDText(bytes, length));
}

// The colour of tint 1 of the page's colorant in the SeparationInfo's colour space, as CMYK
// (0..1): the space built as painting builds it, its full tint converted to the destination (a
// grey destination prints it on Black). False for spaces that are not Separation or DeviceN, for
// a DeviceN space without the colorant and for destinations other than CMYK or grey.
bool SeparationSimulation(Job_t* job, CosObj space, ASAtom colorant, double cmyk[4]) {
  // Both families need four elements: family, colorant name or names, alternate space and tint
  // transform. Checking the length first also covers the read of element 0.
  if (wpdf::CosObjGetType(space) != CosArray || wpdf::CosArrayLength(space) < 4) return false;
  const ASAtom family = wpdf::CosNameValue(wpdf::CosArrayGet(space, 0));
  if (family != PDFATOM("Separation") && family != PDFATOM("DeviceN")) return false;
  TWMColorConvertor* convertor = job->Producer->EnsureColorConvertor();
  // Without a convertor the destination is taken as CMYK. A convertor that cannot tell its
  // component count gives no simulation instead of ending the job.
  int32_t destination = 4;
  if (convertor) {
    try {
      destination = convertor->GetNumDestinationColorComponents();
    } catch (const std::logic_error&) {
      return false;
    }
  }
  if (destination != 4 && destination != 1) return false;
  ColorState_t colors(job, job->Next);
  std::unique_ptr<ColorSpace_t> converter = ColorSpace_CreateBase(&colors, wpdf::PDEColorSpaceCreateFromCosObj(space));
  if (!converter) return false;
  // At least one tint is allocated, so tints[0] exists even if the space reports no components.
  std::vector<double> tints(static_cast<size_t>(std::max(converter->GetNumComponents(), 1)), 0.0);
  if (family == PDFATOM("Separation")) {
    tints[0] = 1.0;
  } else {
    PDEColorSpace held = wpdf::PDEColorSpaceCreateFromCosObj(space);
    // The size of the vector stands for "not found" and also stops the loop at the first match. In
    // a space of Cyan and Gold, the colorant Gold gives at = 1 and the tints {0, 1}.
    size_t at = tints.size();
    for (size_t i = 0; i < tints.size() && at == tints.size(); ++i)
      if (wpdf::PDEColorSpaceGetColorantName(held, static_cast<ASInt32>(i)) == colorant) at = i;
    wpdf::PDERelease(held);
    if (at == tints.size()) return false;
    tints[at] = 1.0;
  }
  double d[4] = {0, 0, 0, 0};
  converter->ConvertToDestination(tints.data(), d);
  if (destination == 1) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = d[0];
  } else {
    for (int i = 0; i < 4; ++i) cmyk[i] = d[i];
  }
  return true;
}

}  // namespace

// With a colorant, only a label of the form "name:rest" counts, and the rest is returned: for
// Cyan, "Cyan:12" gives "12", while "Cyan" and "Magenta:12" give "". Without a colorant the whole
// label is returned. Callers take "" to mean that there is no usable label, and library errors
// give the same.
std::string ODLPPDF_PageLabel(Job_t* job, PDDoc document, int32_t index, ASAtom colorant) {
  try {
    // rfind with position 0 is a prefix test: it matches only at the start of Creator.
    if (colorant != ASAtomNull && job && job->Creator.rfind("FreeHand", 0) == 0) return "";
    const std::string text = ODLPPDF_TextToUTF8(wpdf::PDDocGetLabelForPageNum(document, index));
    if (colorant == ASAtomNull) return text;
    const std::string name = wpdf::ASAtomGetString(colorant);
    // The size test comes first so that text[name.size()] is a real character.
    if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == ':')
      return text.substr(name.size() + 1);
    return "";
  } catch (const WPDFLibException&) {
    return "";
  }
}

// The matrices turn counterclockwise: for 90 the point (1, 0) goes to (0, 1). Any value other than
// 90, 180 or 270 gives the identity, including negative angles, which are not normalised here.
void ODLPPDF_RotationMatrix(int32_t degrees, double m[6]) {
  const double r90[6] = {0, 1, -1, 0, 0, 0}, r180[6] = {-1, 0, 0, -1, 0, 0}, r270[6] = {0, -1, 1, 0, 0, 0};
  if (degrees == 90)
    ODLPPDF_MatrixCopy(m, r90);
  else if (degrees == 180)
    ODLPPDF_MatrixCopy(m, r180);
  else if (degrees == 270)
    ODLPPDF_MatrixCopy(m, r270);
  else
    ODLPPDF_MatrixIdentity(m);
}

PageContext_t::PageContext_t(Job_t* job) : Job(job) {}

// The context owns SepInfo.dict. It is passed to consumers as a plain object, not given away, so
// it is destroyed here or at the next UpdateSeparationInfo.
PageContext_t::~PageContext_t() {
  if (SepInfo.dict) VURO_Destruct(SepInfo.dict);
  SepInfo.dict = nullptr;
}

// The answer depends on SepInfo.dict, so it can change each time UpdateSeparationInfo runs and has
// to be asked for again afterwards. Without MAKECOMPOSITE, without separation information or
// without a pipe, pages go straight to Job->Next.
ODL_TBase* PageContext_t::Consumer() {
  if (Job->Producer->Options().makeComposite && SepInfo.dict) {
    // The job keeps the pipe; the page walk borrows it.
    ODL_TPipeLayeredSep* pipe = Job->LayeredSepPipe();
    if (pipe) {
      // Gives back the reference that came with the call; the pipe stays alive through the job's
      // own one, so the returned pointer must not be released by the caller.
      ODL_ConsumerRelease(pipe);
      return pipe;
    }
  }
  return Job->Next;
}

// Rebuilds SepInfo for the member Page, which must already be acquired. True means a separated
// page with SepInfo filled; after false SepInfo is empty, because the old dictionary goes first
// and the new one is stored only once no early return is left.
bool PageContext_t::UpdateSeparationInfo(ODLP_TPDF* producer, PDDoc document, int32_t index) {
  if (SepInfo.dict) VURO_Destruct(SepInfo.dict);
  SepInfo.dict = nullptr;
  SepInfo.colorant = ASAtomNull;
  CosObj info = wpdf::CosDictGet(wpdf::PDPageGetCosObj(Page), PDFATOM("SeparationInfo"));
  if (wpdf::CosObjGetType(info) != CosDict) return false;
  CosObj colorant = wpdf::CosDictGet(info, PDFATOM("DeviceColorant"));
  ASAtom name = ASAtomNull;
  // The colorant may be written as a name or as a string; both become an atom so that it can be
  // compared with colorant names. Without either, the page is not treated as separated.
  if (wpdf::CosObjGetType(colorant) == CosName) {
    name = wpdf::CosNameValue(colorant);
  } else if (wpdf::CosObjGetType(colorant) == CosString) {
    ASInt32 length = 0;
    const char* bytes = wpdf::CosStringValue(colorant, &length);
    // The string is built from the reported length, since the bytes need not end in a zero, and a
    // null pointer gives an empty name.
    name = wpdf::ASAtomFromString(std::string(bytes ? bytes : "", bytes ? static_cast<size_t>(length) : 0).c_str());
  } else {
    return false;
  }
  VURO_Object* dict = VURO_New(VURO_DictClass());
  if (!dict) return false;
  std::string book, ink;
  Job->Inks.Lookup(producer, name, &book, &ink, Job->UseJobTicket);
  VURO_DiPutStringKey(dict, ink.c_str(), kVURO_StringCopy, "COLORANTNAME");
  VURO_DiPutStringKey(dict, book.c_str(), kVURO_StringCopy, "COLORANTGROUP");
  CosObj space = wpdf::CosDictGet(info, PDFATOM("ColorSpace"));
  if (wpdf::CosObjGetType(space) == CosArray) {
    double cmyk[4];
    bool simulated = false;
    try {
      simulated = SeparationSimulation(Job, space, name, cmyk);
    } catch (const WPDFLibException&) {
      // A space the library cannot build gives no simulation; a cancelled job stays cancelled.
      if (producer->State() != ODLP_TPDF::Running) throw;
      simulated = false;
    } catch (const std::logic_error&) {
      simulated = false;  // a space the colour convertor cannot take
    }
    if (simulated) {
      VURO_Object* values = VURO_New(VURO_ArrayClass());
      if (values) {
        for (double v : cmyk) VURO_ArPutDoubleAt(values, v, -2);
        // The array is destroyed here only if the dictionary refuses it; after a successful put it
        // must not be touched again. The PAGE entry below follows the same rule.
        if (VURO_DiPutStringKey(dict, values, kVURO_ObjectCopy, "COLORANTSIMULATION") != 0) VURO_Destruct(values);
      }
    }
  } else if (wpdf::CosObjGetType(space) != CosNull) {
    // A ColorSpace that is present but not an array, such as a plain name, makes the whole page
    // count as not separated. A missing one only leaves out the simulation.
    VURO_Destruct(dict);
    return false;
  }
  SepInfo.dict = dict;
  SepInfo.colorant = name;
  // The label is asked for with the colorant, so PAGE is set only when the label carries that
  // colorant as its prefix. The second value is the physical number, counted from 1.
  const std::string label = ODLPPDF_PageLabel(Job, document, index, name);
  if (!label.empty()) {
    VURO_Object* page = VURO_New(VURO_ArrayClass());
    if (page) {
      VURO_ArPutStringCopyAt(page, label.c_str(), -2);
      VURO_ArPutIntAt(page, index + 1, -2);
      if (VURO_DiPutStringKey(dict, page, kVURO_ObjectCopy, "PAGE") != 0) VURO_Destruct(page);
    }
  }
  return true;
}

// Sends each Text annotation to the consumer as a NOTE dictionary with its rectangle, title, date
// and text. 3D annotations only cause a warning; other kinds are passed over.
void PageContext_t::EmitNotes(PDPage page, ODL_TBase* consumer, const std::string& pageText) {
  const ASInt32 n = wpdf::PDPageGetNumAnnots(page);
  for (ASInt32 i = 0; i < n; ++i) {
    PDAnnot annot = wpdf::PDPageGetAnnot(page, i);
    if (!wpdf::PDAnnotIsValid(annot)) continue;
    const ASAtom subtype = wpdf::PDAnnotGetSubtype(annot);
    if (subtype == PDFATOM("3D")) {
      Job->Producer->Report(kModule, __LINE__, PDF_WARN, "3DANNOT", "Page %s contains 3D object.", pageText.c_str());
      continue;
    }
    if (subtype != PDFATOM("Text")) continue;
    ASFixedRect rect;
    wpdf::PDAnnotGetRect(annot, &rect);
    CosObj obj = wpdf::PDAnnotGetCosObj(annot);
    VURO_Object* note = VURO_New(VURO_DictClass());
    if (!note) continue;
    VURO_DiPutDoubleStringKey(note, ASFixedToFloat(rect.top), "T");
    VURO_DiPutDoubleStringKey(note, ASFixedToFloat(rect.bottom), "B");
    VURO_DiPutDoubleStringKey(note, ASFixedToFloat(rect.left), "L");
    VURO_DiPutDoubleStringKey(note, ASFixedToFloat(rect.right), "R");
    VURO_DiPutStringKey(note, TextEntry(obj, "T").c_str(), kVURO_StringCopy, "TITLE");
    CosObj date = wpdf::CosDictGetKeyString(obj, "M");
    // A missing date gives an empty DATE and a string is passed as stored, without the UTF-8
    // conversion used for title and text. A date of another type leaves the key out.
    if (wpdf::CosObjGetType(date) == CosNull) {
      VURO_DiPutStringKey(note, "", kVURO_StringCopy, "DATE");
    } else if (wpdf::CosObjGetType(date) == CosString) {
      ASInt32 length = 0;
      const char* bytes = wpdf::CosStringValue(date, &length);
      const std::string stored(bytes ? bytes : "", bytes ? static_cast<size_t>(length) : 0);
      VURO_DiPutStringKey(note, stored.c_str(), kVURO_StringCopy, "DATE");
    }
    VURO_DiPutStringKey(note, TextEntry(obj, "Contents").c_str(), kVURO_StringCopy, "TEXT");
    // The note is given to the consumer with this call, so it is neither used nor destroyed
    // afterwards.
    consumer->JobInfo("NOTE", note, ODL_TYPE_OBJECT_GIVEN);
  }
}

// The annotations that print, in the page's order: those with the print flag and without the
// hidden flag (the no-view flag does not concern printing) whose optional content is on and
// that have a normal appearance (of the state /AS names, when the appearance has states).
// A form field's widget is placed by its rectangle and its rotation (MK R); any other
// annotation as the PDF reference places appearances: the appearance box transformed by its
// matrix is fitted onto the rectangle.
void PageContext_t::DrawFormFields(PDPage page) {
  // Draws into the walker's consumer, so SetConsumer must have run for this page; the matrix
  // changes below then apply to what WalkSingleForm paints.
  ODL_TBase* consumer = Walker->Consumer();
  int32_t widgets = 0;
  const ASInt32 n = wpdf::PDPageGetNumAnnots(page);
  for (ASInt32 i = 0; i < n; ++i) {
    PDAnnot annot = wpdf::PDPageGetAnnot(page, i);
    if (!wpdf::PDAnnotIsValid(annot)) continue;
    const ASInt32 flags = wpdf::PDAnnotGetFlags(annot);
    if (!(flags & kAnnotPrint) || (flags & kAnnotHidden)) continue;
    CosObj obj = wpdf::PDAnnotGetCosObj(annot);
    // Optional content the library cannot evaluate (a visibility expression nested too deeply)
    // is taken as visible, as marked content's is.
    bool visible = true;
    try {
      CosObj oc = wpdf::PDAnnotGetOC(obj);
      if (wpdf::CosObjGetType(oc) != CosNull)
        visible = wpdf::PDOCContextIsVisible(wpdf::PDDocGetOCContext(Document), oc);
    } catch (const WPDFLibException&) {
      visible = true;
    }
    if (!visible) continue;
    const bool widget = wpdf::PDAnnotGetSubtype(annot) == PDFATOM("Widget");
    CosObj ap = wpdf::CosDictGet(obj, PDFATOM("AP"));
    CosObj normal = wpdf::CosObjGetType(ap) == CosDict ? wpdf::CosDictGet(ap, PDFATOM("N")) : wpdf::CosNewNull();
    // When N is a dictionary of states, /AS picks the stream: a check box with /AS /Yes draws the
    // Yes entry. Without a name in /AS the result is null and the annotation is skipped below.
    if (wpdf::CosObjGetType(normal) == CosDict) {
      CosObj state = wpdf::CosDictGetKeyString(obj, "AS");
      normal = wpdf::CosObjGetType(state) == CosName ? wpdf::CosDictGet(normal, wpdf::CosNameValue(state))
                                                     : wpdf::CosNewNull();
    }
    if (wpdf::CosObjGetType(normal) != CosStream) continue;
    CosObj resources = wpdf::CosDictGet(wpdf::CosStreamDict(normal), PDFATOM("Resources"));
    // A widget needs its own Resources, because they are what its form is created with. Other
    // annotations are given the page's resources instead, so they may go on without.
    if (widget && wpdf::CosObjGetType(resources) != CosDict) continue;
    double box[4];
    if (!ODLPPDF_ReadRect(wpdf::CosDictGet(wpdf::CosStreamDict(normal), PDFATOM("BBox")), box)) continue;
    ASFixedRect fixedRect;
    wpdf::PDAnnotGetRect(annot, &fixedRect);
    double rect[4];
    ODLPPDF_FixedRectToRect(fixedRect, rect);
    double given[6];
    const bool hasMatrix = ODLPPDF_ReadMatrix(wpdf::CosDictGet(wpdf::CosStreamDict(normal), PDFATOM("Matrix")), given);
    double matrix[6];
    double bx = box[0], by = box[1], bw = box[2] - box[0], bh = box[3] - box[1];
    if (widget) {
      int32_t q = 0;
      CosObj mk = wpdf::CosDictGetKeyString(obj, "MK");
      if (wpdf::CosObjGetType(mk) == CosDict) {
        CosObj r = wpdf::CosDictGetKeyString(mk, "R");
        if (wpdf::CosObjGetType(r) == CosInteger) q = wpdf::CosIntegerValue(r);
      }
      // A widget's box counts by its size only, its origin being taken as 0. For a quarter turn
      // the sides are exchanged to match the turned rectangle: a 20 by 100 box with R 90 on a 100
      // by 20 rectangle gives scale factors of 1.
      bx = by = 0;
      if (q == 90 || q == 270) std::swap(bw, bh);
      double rotation[6];
      ODLPPDF_RotationMatrix(q, rotation);
      if (hasMatrix) {
        ODLPPDF_MatrixConcat(matrix, given, rotation);
        // A matrix that cannot be inverted is replaced by the identity, so the form still gets
        // defined values.
        if (!ODLPPDF_MatrixInvert(matrix, matrix)) ODLPPDF_MatrixIdentity(matrix);
      } else {
        ODLPPDF_MatrixCopy(matrix, rotation);
      }
    } else {
      // The box the appearance's matrix makes of its box; the form applies that matrix itself.
      ODLPPDF_MatrixIdentity(matrix);
      if (hasMatrix) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (int corner = 0; corner < 4; ++corner) {
          // Bit 0 of corner picks the left or right edge, bit 1 the bottom or top. For the box 0 0
          // 10 20 and the matrix [0 1 -1 0 0 0], x runs from -20 to 0 and y from 0 to 10, so bx =
          // -20, by = 0, bw = 20 and bh = 10.
          const double x = box[corner & 1 ? 2 : 0], y = box[corner & 2 ? 3 : 1];
          const double tx = given[0] * x + given[2] * y + given[4], ty = given[1] * x + given[3] * y + given[5];
          if (corner == 0 || tx < x0) x0 = tx;
          if (corner == 0 || tx > x1) x1 = tx;
          if (corner == 0 || ty < y0) y0 = ty;
          if (corner == 0 || ty > y1) y1 = ty;
        }
        bx = x0, by = y0, bw = x1 - x0, bh = y1 - y0;
      }
    }
    // An empty box would divide by zero in the scale below.
    if (bw == 0 || bh == 0) continue;
    double saved[6];
    ODLPPDF_MatrixCopy(saved, consumer->GetMatrix());
    // A point passes these three steps from last to first. With bx = -20, by = 0, a 20 by 10 box
    // and the rectangle 100 200 140 220, (-20, 0) moves to (0, 0), is scaled by 2 and lands on
    // (100, 200).
    consumer->Translate(rect[0], rect[1]);
    consumer->Scale((rect[2] - rect[0]) / bw, (rect[3] - rect[1]) / bh);
    if (bx != 0 || by != 0) consumer->Translate(-bx, -by);
    const ASFixedMatrix fixed{ASFloatToFixed(matrix[0]), ASFloatToFixed(matrix[1]), ASFloatToFixed(matrix[2]),
                              ASFloatToFixed(matrix[3]), ASFloatToFixed(matrix[4]), ASFloatToFixed(matrix[5])};
    CosObj pageResources = wpdf::PDPageGetResources(page);
    PDEForm form = wpdf::PDEFormCreateFromCosObj(&normal, widget ? &resources : &pageResources, &fixed);
    // The form and the consumer's matrix are put back on failure too; otherwise the next drawing
    // would start from this annotation's placement.
    try {
      Walker->WalkSingleForm(form);
    } catch (...) {
      wpdf::PDERelease(form);
      consumer->SetMatrix(saved);
      throw;
    }
    wpdf::PDERelease(form);
    consumer->SetMatrix(saved);
    // Only widgets that were really drawn are counted, and the warning below is given once for the
    // page, not per field.
    if (widget) ++widgets;
  }
  if (widgets > 0)
    Job->Producer->Report(kModule, __LINE__, PDF_WARN, "INTERACTIVEFORM",
                          "This document contains interactive form field(s), which may not render correctly.");
}

// Takes one page from acquiring to release. Unless embedded, it opens the page on the consumer,
// sets it up, announces it, walks the content, draws the annotations and closes the page with 1.
// If anything throws after the page is acquired, the handler closes an open page with 0, releases
// what is held and passes the exception on. The previous page's SepInfo is still in place on entry
// and decides which consumer is tried first.
void PageContext_t::ProcessPage(int32_t index, int32_t logical) {
  ODLP_TPDF* p = Job->Producer;
  const PDFProducerOptions_t& o = p->Options();
  const bool embedded = o.embedded != 0;
  Page = wpdf::PDDocAcquirePage(Document, index);
  PageNumber = index + 1;
  ExtractedImages = 0;
  Job->ElementsWalked = 0;
  // Kept so that both ways out can put the producer's own page device back.
  VURO_Object* savedDevice = p->PageDevice();
  VURO_Object* controller = Controller(p);
  ODL_TBase* consumer = Consumer();
  PDEContent content = nullptr;
  bool contentAcquired = false, pageOpen = false;
  int32_t section = -1;
  try {
    if (embedded) {
      SetUpEmbeddedPage(p, consumer, Page);
    } else {
      int32_t number = PageNumber;
      // After a separated page the next one is expected to be separated too, so its information is
      // read before BEGINPAGE. With MAKECOMPOSITE, a Cyan page followed by a Magenta one takes the
      // other branch for Cyan, opening twice, and this one for Magenta, opening once on the pipe.
      if (SepInfo.dict) {
        // UpdateSeparationInfo may build a colour space and convert a tint; the save and restore
        // around it keep the walker's state as it was.
        Walker->SaveState();
        UpdateSeparationInfo(p, Document, index);
        Walker->RestoreState();
        // Asked again because the page may have turned out not to be separated, in which case the
        // pipe is no longer the right consumer.
        consumer = Consumer();
        pageOpen = true;  // a consumer that fails in BEGINPAGE still gets its page closed
        consumer->JobStructure(ODL_BEGINPAGE, &number, ODL_TYPE_INT);
        if (SepInfo.dict) consumer->JobInfo("PLATECOLOR", SepInfo.dict, ODL_TYPE_OBJECT);
      } else {
        pageOpen = true;  // a consumer that fails in BEGINPAGE still gets its page closed
        consumer->JobStructure(ODL_BEGINPAGE, &number, ODL_TYPE_INT);
        Walker->SaveState();
        UpdateSeparationInfo(p, Document, index);
        Walker->RestoreState();
        if (SepInfo.dict) {
          if (o.makeComposite) {
            p->Report(kModule, __LINE__, PDF_INFO, "ISSEP2COMP",
                      "This separated file is being converted to composite output");
            // SepInfo is set now, so this may switch from Job->Next to the pipe. The page already
            // begun is ended with 0, the value failed pages get, and begun again so that the pipe
            // sees its start.
            consumer = Consumer();
            ProcCache_Clear(Job->ProcCache.get(), consumer);
            int32_t no = 0;
            consumer->JobStructure(ODL_ENDPAGE, &no, ODL_TYPE_BOOLEAN);
            consumer->JobStructure(ODL_BEGINPAGE, &number, ODL_TYPE_INT);
          } else {
            p->Report(kModule, __LINE__, PDF_INFO, "ISSEP", "This is a separated file");
          }
          consumer->JobInfo("PLATECOLOR", SepInfo.dict, ODL_TYPE_OBJECT);
        }
      }
      // Must come before SetUpPage, which sets the page size and may read it back from the
      // producer's current page device.
      p->SwapPageDevice(consumer->GetPageDevice());
      SetUpPage(p, consumer, Page);
      consumer->SetFlatness(1);
      consumer->SetTag(3, nullptr);
    }
    // RunPages uses this after the loop to see whether the last page went through the pipe.
    last_ = consumer;
    std::string label = ODLPPDF_PageLabel(Job, Document, index, SepInfo.dict ? SepInfo.colorant : ASAtomNull);
    // No usable label: fall back on the number RunPages worked out, the logical one for a labelled
    // page and otherwise the physical one.
    if (label.empty()) label = std::to_string(logical);
    if (!embedded) {
      VURO_Object* page = VURO_New(VURO_ArrayClass());
      if (page) {
        VURO_ArPutStringCopyAt(page, label.c_str(), -2);
        VURO_ArPutIntAt(page, PageNumber, -2);
        consumer->JobInfo("PAGE", page, ODL_TYPE_OBJECT_GIVEN);
      }
      // A page whose transparency group blends in an RGB space: the consumer composites the
      // page's blend modes in RGB, as the group asks.
      if (PageGroupBlendsInRgb(Page))
        consumer->JobInfo(ODL_JOBINFO_PAGEGROUPCS, const_cast<char*>("DeviceRGB"), ODL_TYPE_TEXT);
    }
    // Added only after PAGE has been sent, so the colorant shows in messages but not in the label
    // the consumer gets. Page 3 with the label iii reads "3 (name iii)"; a label equal to the
    // number adds nothing.
    if (SepInfo.dict && SepInfo.colorant != ASAtomNull)
      label += std::string(" / ") + wpdf::ASAtomGetString(SepInfo.colorant);
    std::string pageText = std::to_string(PageNumber);
    if (label != pageText) pageText += " (name " + label + ")";
    if (!embedded) p->Report(kModule, __LINE__, PDF_INFO, "PAGE", "Parsing page %s.", pageText.c_str());
    EmitNotes(Page, consumer, pageText);
    section = controller ? Control_SectionBegin(controller, "Acquiring PDF page contents") : -1;
    // The content is acquired under the library's init lock. If the lock cannot be taken or the
    // library throws, content stays null and is reported below, after the progress section has
    // been closed.
    if (PDFLIB_LockInit() == 0) {
      try {
        content = wpdf::PDPageAcquirePDEContent(Page, 0);
        contentAcquired = true;
      } catch (const WPDFLibException&) {
        content = nullptr;
      }
      PDFLIB_UnlockInit();
    }
    if (controller && section >= 0) Control_SectionEnd(controller, section);
    // Back to -1 so that the handler does not end the section a second time.
    section = -1;
    if (!content)
      p->Report(kModule, __LINE__, PDF_ERROR, "DARAROZE:PAGECONTENT", "Unable to parse page %s.", pageText.c_str());
    Walker->SetConsumer(consumer);
    Walker->Walk(content);
    DrawFormFields(Page);
    ODLPPDF_ReportRepairs(p, Document, "page " + pageText);
    wpdf::PDPageReleasePDEContent(Page, 0);
    // Cleared right after the release, so that an exception from the closing steps does not
    // release the content twice.
    contentAcquired = false;
    if (!embedded) {
      // The cache is emptied before ENDPAGE, while the page is still open on this consumer, so
      // later pages do not reuse entries made on this one.
      if (o.forceReuseIdInOnePage) ProcCache_Clear(Job->ProcCache.get(), consumer);
      if (SepInfo.dict && o.makeComposite) ProcCache_Clear(Job->ProcCache.get(), consumer);
      int32_t yes = 1;
      consumer->JobStructure(ODL_ENDPAGE, &yes, ODL_TYPE_BOOLEAN);
    }
  } catch (...) {
    if (controller && section >= 0) Control_SectionEnd(controller, section);
    if (contentAcquired) {
      // A library error during cleanup is swallowed here and at the page release, so that the
      // exception that ended the page is the one rethrown.
      try {
        wpdf::PDPageReleasePDEContent(Page, 0);
      } catch (const WPDFLibException&) {
      }
    }
    // pageOpen is still false if the failure came before BEGINPAGE; no ENDPAGE is sent then.
    if (!embedded && pageOpen) {
      ProcCache_Clear(Job->ProcCache.get(), consumer);
      int32_t no = 0;
      consumer->JobStructure(ODL_ENDPAGE, &no, ODL_TYPE_BOOLEAN);
    }
    try {
      wpdf::PDPageRelease(Page);
    } catch (const WPDFLibException&) {
    }
    Page = nullptr;
    p->SwapPageDevice(savedDevice);
    throw;
  }
  wpdf::PDPageRelease(Page);
  Page = nullptr;
  p->SwapPageDevice(savedDevice);
}

// Walks the document's pages in order, works out each one's logical number, matches it against the
// job's selection and hands the chosen ones to ProcessPage. The walker lives for the whole run and
// is dropped on success and failure alike.
void PageContext_t::RunPages(PDDoc document) {
  ODLP_TPDF* p = Job->Producer;
  const PDFProducerOptions_t& o = p->Options();
  Document = document;
  p->CheckAbort(0);
  VURO_Object* controller = Controller(p);
  const int32_t level = ODLPPDF_ProgressBegin(controller, "Level 1");
  if (level > 0) Control_ProgressSet(controller, level, 0);
  // Remembers whether the document already wanted saving. The flag is cleared at the end only if
  // it did not, so changes caused by reading leave no trace while earlier edits stay marked.
  const bool neededSave = (wpdf::PDDocGetFlags(document) & PDDocNeedsSave) != 0;
  ODL_TBase* first = Consumer();
  last_ = first;
  try {
    Walker = ODLPPDF_NewContentWalker(Job, first, ContentKind::Page);
    const int32_t count = wpdf::PDDocGetNumPages(document);
    // A document without pages gives no job: nothing is made up in place of a page.
    if (count <= 0 && !o.embedded) {
      p->Report(kModule, __LINE__, PDF_CANCEL, "NOPAGES", "The PDF document has no pages.");
      // Said on standard error too: the job's later messages (no page was made) follow it.
      std::fprintf(stderr, "PDF import: %s: the PDF document has no pages\n", Job->FileName.c_str());
      p->Abort(1);
      p->CheckAbort(0);
    }
    // An embedded document announces no page count, and having no pages is no error for it.
    if (!o.embedded) {
      int32_t pages = count;
      first->JobInfo("PAGES", &pages, ODL_TYPE_INT);
    }
    // wanted is the selected page being looked for, -1 once the selection is used up; pending says
    // that it has been fetched but not yet met.
    int32_t wanted = -1;
    bool pending = false;
    int32_t logical = 0;
    PDPageLabel previous;
    bool previousValid = false;
    for (int32_t i = 0; i < count; ++i) {
      p->CheckAbort(0);
      if (level > 0) Control_ProgressMap(controller, level, static_cast<double>(i + 1) * 100.0 / count);
      ASInt32 firstOfRange = 0, lastOfRange = 0;
      PDPageLabel label = wpdf::PDDocGetPageLabel(document, i, &firstOfRange, &lastOfRange);
      const bool labelled = wpdf::PDPageLabelIsValid(label);
      if (labelled) {
        // Pages of one label range share an equal label, so the number counts up within the range
        // and restarts at the range's start value. Two pages i and ii followed by 1, 2, 3 give 1,
        // 2, 1, 2, 3. This runs before the selection test because skipped pages count too.
        logical =
            previousValid && wpdf::PDPageLabelEqual(previous, label) ? logical + 1 : wpdf::PDPageLabelGetStart(label);
        previous = label;
        previousValid = true;
      } else {
        previousValid = false;
      }
      if (!Job->AllPages) {
        // Unlabelled pages have no logical number, so they are matched by position even when
        // logical selection is in use.
        const bool physical = o.physicalPageSelection || !labelled;
        const int32_t here = physical ? i + 1 : logical;
        if (!pending) {
          wanted = Job->NextSelectedPage();
          pending = true;
        }
        // Physical numbers only grow: a wanted page already passed (the 1 of "1,1-3") gives way
        // to the next wanted one instead of holding up every later page.
        while (physical && wanted != -1 && wanted < here) wanted = Job->NextSelectedPage();
        // Logical numbers can restart, so a wanted one below the current number may still come and
        // is kept. For the physical selection "2,4", page 1 is skipped, 2 is taken, 3 is skipped,
        // 4 is taken, and the next fetch gives -1 and ends the loop.
        if (wanted == -1) break;
        if (wanted != here) continue;
        pending = false;
      }
      ProcessPage(i, labelled ? logical : i + 1);
      if (level > 0) Control_ProgressSet(controller, level, static_cast<double>(i + 1) * 100.0 / count);
    }
    // The walker goes first, while the pipe it may have drawn into is still linked.
    Walker.reset();
    if (last_ != Job->Next) {
      if (o.forceReuseIdInOnePage) ProcCache_Clear(Job->ProcCache.get(), first);
      // LayeredSepPipeIfMade is used so that no pipe is created just to be detached.
      if (ODL_TPipeLayeredSep* pipe = Job->LayeredSepPipeIfMade()) pipe->Link(nullptr);
    }
  } catch (...) {
    Walker.reset();
    ODLPPDF_ProgressEnd(controller, level);
    if (!neededSave) {
      try {
        // Guarded, unlike the same call on the normal way out, so that a library error here does
        // not replace the exception being passed on.
        wpdf::PDDocClearFlags(document, PDDocNeedsSave);
      } catch (const WPDFLibException&) {
      }
    }
    throw;
  }
  if (level > 0) {
    Control_ProgressSet(controller, level, 100);
    ODLPPDF_ProgressEnd(controller, level);
  }
  if (!neededSave) wpdf::PDDocClearFlags(document, PDDocNeedsSave);
}
