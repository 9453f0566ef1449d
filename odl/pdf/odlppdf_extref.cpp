// External references of normalised PDFs: the referenced page announced as an external object,
// converted by the job's nested PDF producer into the same consumer (through the colorant-remap
// pipe when the reference remaps inks), the referenced file's ticket inks loaded once per job,
// and references that return to a page being expanded drawn as the form's own content.
#include "odlppdf_extref.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_colorantremappipeclass.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_colorspace.h"
#include "odlppdf_private.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "vuro/array_baseclass.h"

namespace {

constexpr const char* kModule = "odlppdf_extref";

// Accepts a stream as well as a dictionary, since forms and halftones may be either. Any other
// object gives a default CosObj, so callers can pass the result straight to a type check without
// testing the container first.
CosObj Get(CosObj dict, const char* key) {
  if (wpdf::CosObjGetType(dict) == CosStream) dict = wpdf::CosStreamDict(dict);
  return wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key)) : CosObj();
}
const char* NameOf(CosObj o) {
  return wpdf::CosObjGetType(o) == CosName ? wpdf::ASAtomGetString(wpdf::CosNameValue(o)) : nullptr;
}

// The colorant a Separation colour-space array names; null for anything else.
const char* SeparationColorant(CosObj space) {
  // A Separation array holds the family, the colorant name, the alternate space and the tint
  // transform. The length test here is what lets CMYKOfFullTint read entries 2 and 3 without
  // checking again.
  if (wpdf::CosObjGetType(space) != CosArray || wpdf::CosArrayLength(space) < 4) return nullptr;
  const char* family = NameOf(wpdf::CosArrayGet(space, 0));
  if (!family || std::strcmp(family, "Separation") != 0) return nullptr;
  return NameOf(wpdf::CosArrayGet(space, 1));
}

// Ticket inks apply to the job's colorants: it uses its ticket and no soft mask is walked.
bool TicketInks(Job_t* job) { return job->UseJobTicket && job->Producer->SoftMaskDepth() == 0; }

void SetText(ODLP_TBase* p, const char* name, const std::string& v) { p->SetOption(name, v.c_str(), ODL_TYPE_TEXT2); }
// The BOOLEAN option is passed by address as a 32-bit integer, so the bool is widened into a local
// first rather than handing over the address of a one-byte value.
void SetBool(ODLP_TBase* p, const char* name, bool v) {
  const int32_t b = v ? 1 : 0;
  p->SetOption(name, &b, ODL_TYPE_BOOLEAN);
}

// Tint 1 of a Separation with a DeviceCMYK alternate through its tint transform, in percent.
bool CMYKOfFullTint(CosObj space, double cmyk[4]) {
  if (!SeparationColorant(space)) return false;
  const char* alternate = NameOf(wpdf::CosArrayGet(space, 2));
  if (!alternate || std::strcmp(alternate, "DeviceCMYK") != 0) return false;
  std::unique_ptr<ZRMFunction> fn(ZRMFunction_FromCos(wpdf::CosArrayGet(space, 3)));
  if (!fn || fn->GetInputDimension() != 1 || fn->GetOutputDimension() != 4) return false;
  const double one = 1.0;
  double out[ZRMFunction::kMaxDimension] = {};
  try {
    // A tint transform that cannot be evaluated costs only this simulation, because the exception
    // stops here and does not end the conversion.
    fn->Evaluate(&one, out);
  } catch (const std::exception&) {
    return false;
  }
  // Clamps to 0..1 before scaling: an output of 0.25 gives 25, 1.2 gives 100 and -0.1 gives 0. A
  // NaN becomes 0, because fmax returns its other argument.
  for (int i = 0; i < 4; ++i) cmyk[i] = std::fmin(1.0, std::fmax(0.0, out[i])) * 100;
  return true;
}

// Builds a nested list of n numbers and puts it in cell at. The list is destroyed here only while
// it is still unattached; after a successful put it is left to the array.
bool PutNumbers(VURO_Object* array, int32_t at, const double* values, int32_t n) {
  VURO_Object* list = VURO_New(VURO_ArrayClass());
  if (!list) return false;
  for (int32_t i = 0; i < n; ++i)
    if (VURO_ArPutDoubleAt(list, values[i], -2) != 0) {
      VURO_Destruct(list);
      return false;
    }
  if (VURO_ArPutObjectCopyAt(array, list, at) != 0) {
    VURO_Destruct(list);
    return false;
  }
  return true;
}
// Writes an explicit null so that the cell exists. The remap arrays are matched by position, and a
// skipped cell would leave them out of step.
bool PutNull(VURO_Object* array, int32_t at) { return VURO_ArPutAt(array, nullptr, kVURO_Null, at) == 0; }
// A halftone description, or a null object for none.
bool PutHalftone(VURO_Object* array, int32_t at, CosObj halftone) {
  VURO_Object* description = ODLPPDF_HalftoneDescription(halftone);
  if (VURO_ArPutObjectCopyAt(array, description, at) != 0) {
    if (description) VURO_Destruct(description);
    return false;
  }
  return true;
}

// The chain of the references being expanded, as the RECURSIVECHAIN message gives it.
std::string ChainText(const ReferenceChain& chain, const std::string& path, int32_t page) {
  std::string text;
  for (const PDFReference_t& r : chain) text += r.fileName + "(page " + std::to_string(r.pageNumber) + ") -->";
  return text + path + "(page " + std::to_string(page) + ").";
}

// The referenced file's entry: made, and its ticket's inks loaded, on the first reference to
// the path in the job.
JobInkList_t& ReferencedFile(Job_t* job, const std::string& path) {
  auto it = job->ReferencedFiles.find(path);
  if (it != job->ReferencedFiles.end()) return it->second;
  // The entry is made before the file is opened. If opening fails or no ticket is found, the empty
  // entry stays, so later references to the same path return it at once and neither reopen the
  // file nor repeat the messages.
  JobInkList_t& inks = job->ReferencedFiles[path];
  ODLP_TPDF* producer = job->Producer;
  PDDoc document = ODLPPDF_OpenDocument(producer, path.c_str(), false);
  if (!document) return inks;
  // Closes the document on every way out, including an exception from the ticket code. The close
  // error is swallowed because an exception leaving a destructor would end the process.
  struct Closer {
    PDDoc d;
    ~Closer() {
      try {
        wpdf::PDDocClose(d);
      } catch (const WPDFLibException&) {
      }
    }
  } closer{document};
  std::string packet;
  if (ODLPPDF_ReadMetadata(document, &packet)) {
    XMPJobMeta ticket;
    ticket.ParseFromBuffer(packet);
    int32_t version = 0;
    // A ticket that fails to parse or has no version counts as version 0 and is handled below as
    // not normalised.
    if (!ticket.GetErrorText().empty() || !ticket.GetVersion(version)) version = 0;
    // The hundreds carry the major version: 312 / 100 gives 3, and anything from 1 to 99 gives 0,
    // the same as no version.
    const int32_t major = version / 100;
    if (major != 0) {
      // A referenced file with a newer major version is reported as an error, yet its inks are
      // still loaded and the conversion goes on.
      if (job->NormalizedMajor < major)
        producer->Report(kModule, __LINE__, PDF_ERROR, "REFBDWRPDFN",
                         "External referenced file <%s> has a higher normalised PDF version than referring file.",
                         path.c_str());
      inks.LoadFromTicket(ticket);
    } else if (job->NormalizedMajor < 3) {
      producer->Report(kModule, __LINE__, PDF_ERROR, "REFBDWRPDFN",
                       "External referenced file <%s> is not a normalised PDF file.", path.c_str());
    }
  } else if (job->NormalizedMajor < 3) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "REFBDWRPDFN",
                     "External referenced file <%s> does not have XMP data.", path.c_str());
  }
  return inks;
}

// The page converted by the nested producer into the consumer, through the remap pipe when the
// reference remaps inks.
void Convert(const ExternalRefContext_t& context, CosObj x, CosObj remap, JobInkList_t* inks, const std::string& path,
             int32_t page) {
  Job_t* job = context.Job;
  ODLP_TPDF* producer = job->Producer;
  ODL_TBase* consumer = context.Consumer;
  ODLP_TPDF* nested = job->NestedPDFProducer();
  if (!nested) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "NOEXP", "Failed to create PDF Producer instance.");
    return;
  }
  // Gives back the nested producer on each return and on exceptions. It is declared before the
  // pipe's guard, so the pipe is released first.
  struct Drop {
    ODLP_TPDF* p;
    ~Drop() { ODL_ObjectRelease(p); }
  } drop{nested};
  // The nested producer starts with a copy of the whole chain, including the page the caller has
  // just pushed. This is how a reference deeper down can recognise a page that an outer producer
  // is still expanding.
  nested->References() = producer->References();
  // The reference's patterns: the form's Matrix, then the page's placement when the form is
  // drawn on the page itself.
  double matrix[6];
  // A form without a readable Matrix is placed with the identity.
  if (!ODLPPDF_ReadMatrix(Get(x, "Matrix"), matrix)) ODLPPDF_MatrixIdentity(matrix);
  // The order of the products matters: form Matrix first, then the page's matrix, then the pattern
  // matrix this producer was itself given. The last one carries the placement down through nested
  // references. A form not drawn on the page itself keeps just its own Matrix.
  if (context.OnPage && job->PageWalk) {
    ODLPPDF_MatrixConcat(matrix, matrix, job->PageWalk->PageMatrix);
    ODLPPDF_MatrixConcat(matrix, matrix, producer->PatternMatrix());
  }
  nested->SetPatternMatrix(matrix);
  SetText(nested, "INFILE", path);
  // Marks the nested run as embedded, so references found inside it skip the announcement in
  // ODLPPDF_ExternalRef and go straight to conversion.
  SetBool(nested, "EMBEDDED", true);
  SetBool(nested, "NONPRINTABLE", producer->Options().nonprintable != 0);
  SetBool(nested, "REGENERATE", producer->Regenerate());
  // Sixteen characters hold any 32-bit page number: at most eleven with the sign, plus the
  // terminator.
  char pages[16];
  std::snprintf(pages, sizeof pages, "%d", page);
  SetText(nested, "PAGELIST", pages);
  SetBool(nested, "PHYSICALPAGESELECTION", true);
  // No inks to rename, so the page goes straight to the consumer. Run gets a reference added for
  // it, leaving the caller's own reference alone.
  if (wpdf::CosObjGetType(remap) != CosArray) {
    nested->Run(ODL_ConsumerAddRef(consumer));
    return;
  }
  ODL_TPipeColorantRemap* pipe = job->ColorantRemapPipe();
  if (!pipe) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "NOCOREMAP", "Failed to create ColorantRemap Pipe.");
    return;
  }
  // Gives back the reference obtained from the job. The pipe itself may live on, since the job
  // keeps it for the next remap.
  struct Release {
    ODL_TPipeColorantRemap* p;
    ~Release() { ODL_ConsumerRelease(p); }
  } release{pipe};
  // The order is a contract with ODLPPDF_FillRemapOptions, which addresses the arrays by index: 0
  // is FROMINKS, 3 is TOGROUP, 4 is FROMGROUP and 8 is TORGBSIMUL. Reordering the keys here alone
  // would send values to the wrong option.
  static const char* const kKeys[9] = {"FROMINKS", "TOINKS", "INKATTRS",    "TOGROUP",   "FROMGROUP",
                                       "TOHT",     "FROMHT", "TOCMYKSIMUL", "TORGBSIMUL"};
  VURO_Object* options = VURO_New(VURO_DictClass());
  VURO_Object* arrays[9] = {};
  bool ok = options != nullptr;
  for (int i = 0; i < 9 && ok; ++i) {
    VURO_Object* a = VURO_New(VURO_ArrayClass());
    if (!a || VURO_DiPutStringKey(options, a, kVURO_ObjectCopy, kKeys[i]) != 0) {
      // An array that did not get into the dictionary has no owner yet and must be destroyed here.
      // Those put in earlier go with the dictionary.
      if (a) VURO_Destruct(a);
      ok = false;
      break;
    }
    arrays[i] = a;  // owned by the dictionary
  }
  if (ok) ok = ODLPPDF_FillRemapOptions(job, remap, inks, arrays);
  if (!ok) {
    // Destroying the dictionary also disposes of partly filled arrays, so ODLPPDF_FillRemapOptions
    // can return at any point without tidying them.
    if (options) VURO_Destruct(options);
    producer->Report(kModule, __LINE__, PDF_ERROR, "FAILINKS", "Failed to setup ColorantRemap Pipe option.");
    return;
  }
  // The pipe keeps the dictionary (the sampled screens' blocks live in it) until the next remap;
  // it releases it at the job's end, on a reset and when it is destroyed.
  pipe->Option("INKREMAP", options, ODL_TYPE_OBJECT_GIVEN);
  // The pipe is given the blend mode and overprint setting in force at the consumer at this
  // moment, before the nested page starts to change the graphics state.
  const int32_t blend = consumer->State().gs->blendMode;
  const int32_t overprint = consumer->State().gs->overprint ? 1 : 0;
  pipe->Option("BLENDMODE", &blend, ODL_TYPE_INT);
  pipe->Option("OVERPRINT", &overprint, ODL_TYPE_BOOLEAN);
  pipe->Link(ODL_ConsumerAddRef(consumer));
  // The pipe outlives this call, so the link to the consumer is cut whether the run ends normally
  // or throws. Otherwise the pipe would go on holding a consumer reference after the reference is
  // done.
  try {
    nested->Run(ODL_ConsumerAddRef(pipe));
  } catch (...) {
    pipe->Link(nullptr);
    throw;
  }
  pipe->Link(nullptr);
}

}  // namespace

// Clearing the lists makes a second call harmless. ODLPPDF_ExternalRef relies on this: it flushes
// after a failed setup and again when it closes its brackets.
void RemapColorants_t::Flush(ODL_TBase* consumer) {
  // A zero stands for a colorant that was given no screen, so there is nothing to flush for it.
  for (uint32_t id : Halftones)
    if (id) consumer->FlushHalftone(id);
  Halftones.clear();
  From.clear();
  To.clear();
}

// Turns a halftone into the dictionary the remap pipe takes, with HTMODE telling which other keys
// are present. The caller owns the result. Null means no description: not a halftone object, a
// type other than 1 or 16, a type 16 that could not be read, or a failed allocation or put.
VURO_Object* ODLPPDF_HalftoneDescription(CosObj halftone) {
  if (wpdf::CosObjGetType(halftone) != CosDict && wpdf::CosObjGetType(halftone) != CosStream) return nullptr;
  CosObj type = Get(halftone, "HalftoneType");
  if (wpdf::CosObjGetType(type) != CosInteger) return nullptr;
  const int32_t t = wpdf::CosIntegerValue(type);
  if (t != 1 && t != 16) return nullptr;
  FormHalftone_t h;
  const bool read = ODLPPDF_ReadFormHalftone(halftone, &h);
  // The two types differ when reading fails: type 16 gives no description at all, while type 1
  // goes on and is described below by HTMODE 0 alone.
  if (t == 16 && !read) return nullptr;
  VURO_Object* d = VURO_New(VURO_DictClass());
  if (!d) return nullptr;
  bool ok = true;
  // The helpers share ok and do nothing once it is false, so the branches below can list their
  // keys without a test after each; the result is checked once at the end.
  auto integer = [&](const char* key, int32_t v) { ok = ok && VURO_DiPutIntStringKey(d, v, key) == 0; };
  auto real = [&](const char* key, double v) { ok = ok && VURO_DiPutDoubleStringKey(d, v, key) == 0; };
  auto samples = [&]() {
    // The samples are copied to a block of their own because h is a local that ends with this
    // function, while the dictionary stores just the pointer. The block is freed here only if the
    // dictionary did not take it.
    auto* block = static_cast<uint16_t*>(std::malloc(h.Samples.size() * sizeof(uint16_t)));
    if (!block) {
      ok = false;
      return;
    }
    std::memcpy(block, h.Samples.data(), h.Samples.size() * sizeof(uint16_t));
    if (VURO_DiPutStringKey(d, block, kVURO_PtrCopy, "SAMPLES") != 0) {
      std::free(block);
      ok = false;
    }
  };
  if (!read) {
    integer("HTMODE", 0);
  } else if (h.Kind == FormHalftone_t::Screen) {
    integer("HTMODE", 1);
    // The dot shape's name as the halftone gives it ("None" included); a named spot function
    // is no dot shape.
    const char* dsn = h.DotShape ? NameOf(Get(halftone, "VornPNDSN")) : nullptr;
    const std::string shape = dsn ? dsn : std::string();
    ok = ok && VURO_DiPutStringKey(d, shape.c_str(), kVURO_StringCopy, "DOTSHAPE") == 0;
    real("FREQUENCY", h.Frequency);
    real("ANGLE", h.Angle);
  } else if (h.Kind == FormHalftone_t::Sampled) {
    integer("HTMODE", 2);
    real("FREQUENCY", h.Frequency);
    real("ANGLE", h.Angle);
    integer("ACCURACY", 0);
    integer("WIDTH", static_cast<int32_t>(h.Width));
    integer("HEIGHT", static_cast<int32_t>(h.Height));
    samples();
  } else {
    integer("HTMODE", 3);
    integer("WIDTH", static_cast<int32_t>(h.Width));
    integer("HEIGHT", static_cast<int32_t>(h.Height));
    integer("WIDTH2", static_cast<int32_t>(h.Width2));
    integer("HEIGHT2", static_cast<int32_t>(h.Height2));
    samples();
  }
  if (!ok) {
    VURO_Destruct(d);
    return nullptr;
  }
  return d;
}

// Defines the colorants of the announced external object at the consumer. The array comes in
// groups of four: source space, source halftone, target space, target halftone. Results go into
// defined as they are made, so after a false return or an exception the caller can still flush the
// screens defined so far.
bool ODLPPDF_SetupRemap(Job_t* job, ODL_TBase* consumer, JobInkList_t* referencedInks, CosObj remap,
                        RemapColorants_t* defined) {
  ODLP_TPDF* producer = job->Producer;
  const ASInt32 n = wpdf::CosArrayLength(remap);
  if (n % 4 != 0) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "BDPDFNREMAP", "Wrong length of colorant remap array");
    return false;
  }
  if (n / 4 > kMaxRemapGroups) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "REMAPTOOLONG",
                     "Colorant remap array of more than %d colorant pairs", kMaxRemapGroups);
    return false;
  }
  const bool ticket = TicketInks(job);
  ColorState_t colors(job, consumer);
  TWMColorConvertor* convertor = producer->EnsureColorConvertor();
  // Each step handles one space and its halftone, sources at even k and targets at odd k. With
  // eight entries, k runs from 0 to 3 and the ids from 1 to 4, giving From = 1, 3, 0 and To = 2,
  // 4, 0.
  for (ASInt32 k = 0; k < n / 2; ++k) {
    CosObj space = wpdf::CosArrayGet(remap, 2 * k);
    const char* colorant = SeparationColorant(space);
    if (!colorant) return false;
    const bool source = k % 2 == 0;
    // Ids start at 1 because 0 ends the From and To lists.
    const int32_t id = k + 1;
    (source ? defined->From : defined->To).push_back(id);
    std::string book, name;
    if (source) {
      // A source name is resolved in the referenced file's inks and a target name in the job's
      // own, as the same colorant name may stand for different inks in the two files.
      referencedInks->Lookup(producer, std::string(colorant), &book, &name, true);
      consumer->DefColorant(id, book.c_str(), name.c_str(), nullptr);
    } else {
      job->Inks.Lookup(producer, std::string(colorant), &book, &name, ticket);
      ColorantAttributes attributes{0, 0};
      bool known = false;
      if (ticket) {
        JobInkKind_t kind;
        const int32_t found = job->Inks.GetInkKind(name, book, &kind);
        if (found == 0)
          producer->Report(kModule, __LINE__, PDF_WARN, "INKNOTFOUND", "Ink <%s> is not found in the XMP",
                           name.c_str());
        else if (found >= 2)
          producer->Report(kModule, __LINE__, PDF_WARN, "MORETHANONE",
                           "Ink <%s> is found in XMP InkList more than one time. First one is used.", name.c_str());
        known = found == 1;
        if (known) attributes = ColorantAttributes{kind.opacity, kind.kind};
      }
      consumer->DefColorant(id, book.c_str(), name.c_str(), known ? &attributes : nullptr);
    }
    CosObj halftone = wpdf::CosArrayGet(remap, 2 * k + 1);
    uint32_t screen = 0;
    if (wpdf::CosObjGetType(halftone) == CosDict || wpdf::CosObjGetType(halftone) == CosStream) {
      screen = ODLPPDF_DefineFormHalftone(producer, consumer, halftone);
      if (screen) consumer->DefHalftone(id, screen);
    }
    // Recorded even when zero, which gives one entry per colorant; Flush skips the zeros.
    defined->Halftones.push_back(screen);
    // The colorant's process simulation: tint 1 through its space to the destination.
    if (!std::strcmp(colorant, "All") || !std::strcmp(colorant, "None")) continue;
    // The convertor throws for a destination it has no component count for (hifi and unknown
    // kinds): that is the unexpected destination told below, not a failure of the whole run.
    int32_t components = 4;
    if (convertor) {
      try {
        components = convertor->GetNumDestinationColorComponents();
      } catch (const std::logic_error&) {
        components = 0;
      }
    }
    if (components != 4 && components != 1) {
      producer->Report(kModule, __LINE__, PDF_CANCEL, "WRNDSTCOL", "Unexpected destination colorspace.");
      // Abort throws; should it come back, no simulation is defined with a wrong component count.
      producer->Abort(1);
      return false;
    }
    std::unique_ptr<ColorSpace_t> converter =
        ColorSpace_CreateBase(&colors, wpdf::PDEColorSpaceCreateFromCosObj(space));
    // A space for which no converter can be made leaves the colorant defined but without a
    // simulation; the remaining colorants are still handled.
    if (!converter) continue;
    const double one = 1.0;
    double d[4] = {0, 0, 0, 0};
    converter->ConvertToDestination(&one, d);
    DefineProcessSimulation(consumer, components == 4, id, d);
  }
  // Ends both lists with 0, as the consumer receives bare pointers with no count. Reached only on
  // success, so lists from a failed setup are unterminated and must not be passed on.
  defined->From.push_back(0);
  defined->To.push_back(0);
  return true;
}

// Fills the pipe's nine parallel arrays, where cell g of each describes group g of the remap.
// False means that the arrays may be partly filled and must be discarded.
bool ODLPPDF_FillRemapOptions(Job_t* job, CosObj remap, JobInkList_t* referencedInks, VURO_Object* const arrays[9]) {
  ODLP_TPDF* producer = job->Producer;
  VURO_Object* fromInks = arrays[0];
  VURO_Object* toInks = arrays[1];
  VURO_Object* inkAttrs = arrays[2];
  VURO_Object* toGroup = arrays[3];
  VURO_Object* fromGroup = arrays[4];
  VURO_Object* toHt = arrays[5];
  VURO_Object* fromHt = arrays[6];
  VURO_Object* toCMYK = arrays[7];
  VURO_Object* toRGB = arrays[8];
  const ASInt32 n = wpdf::CosArrayLength(remap);
  // An incomplete last group is dropped with a warning here, whereas ODLPPDF_SetupRemap rejects
  // the whole array. Ten entries give two groups and two ignored entries.
  if (n % 4 != 0)
    producer->Report(kModule, __LINE__, PDF_WARN, "REMAPINCOMPLETE",
                     "Colorant remap array ends with an incomplete group of %d entries; it is ignored.",
                     static_cast<int>(n % 4));
  const int32_t groups = n / 4;
  if (groups > kMaxRemapGroups) return false;
  const bool ticket = TicketInks(job);
  for (int32_t g = 0; g < groups; ++g) {
    CosObj sourceSpace = wpdf::CosArrayGet(remap, 4 * g), targetSpace = wpdf::CosArrayGet(remap, 4 * g + 2);
    const char* source = SeparationColorant(sourceSpace);
    const char* target = SeparationColorant(targetSpace);
    if (!source || !target) return false;
    std::string book, name;
    referencedInks->Lookup(producer, std::string(source), &book, &name, true);
    if (VURO_ArPutStringCopyAt(fromInks, name.c_str(), g) != 0 ||
        VURO_ArPutStringCopyAt(fromGroup, book.c_str(), g) != 0)
      return false;
    if (!PutHalftone(fromHt, g, wpdf::CosArrayGet(remap, 4 * g + 1))) return false;
    // This overwrites book and name, so the source's ink and group must already be stored. From
    // here on both strings mean the target ink, which the RGB and attribute lookups below depend
    // on.
    job->Inks.Lookup(producer, std::string(target), &book, &name, ticket);
    if (VURO_ArPutStringCopyAt(toInks, name.c_str(), g) != 0 || VURO_ArPutStringCopyAt(toGroup, book.c_str(), g) != 0)
      return false;
    // The arrays are positional: a group without a simulation gets a null cell, which the pipe
    // reads as a simulation that is not set, and the cells after it keep their groups' places.
    double cmyk[4];
    if (!(CMYKOfFullTint(targetSpace, cmyk) ? PutNumbers(toCMYK, g, cmyk, 4) : PutNull(toCMYK, g))) return false;
    double rgb[3];
    if (!(job->Inks.GetInkRGB(name, book, rgb) > 0 ? PutNumbers(toRGB, g, rgb, 3) : PutNull(toRGB, g))) return false;
    CosObj targetHalftone = wpdf::CosArrayGet(remap, 4 * g + 3);
    VURO_Object* description = ODLPPDF_HalftoneDescription(targetHalftone);
    if (description) {
      if (VURO_ArPutObjectCopyAt(toHt, description, g) != 0) {
        VURO_Destruct(description);
        return false;
      }
    } else if (!PutNull(toHt, g)) {
      return false;
    }
    // The attribute cell is a two-element list, kind first and opacity second, or null when the
    // ink is not in the job's list.
    JobInkKind_t kind;
    if (job->Inks.GetInkKind(name, book, &kind) > 0) {
      VURO_Object* a = VURO_New(VURO_ArrayClass());
      if (!a || VURO_ArPutIntAt(a, kind.kind, -2) != 0 || VURO_ArPutDoubleAt(a, kind.opacity, -2) != 0 ||
          VURO_ArPutObjectCopyAt(inkAttrs, a, g) != 0) {
        if (a) VURO_Destruct(a);
        return false;
      }
    } else if (!PutNull(inkAttrs, g)) {
      return false;
    }
  }
  return true;
}

// Announces the referenced page to the consumer and then either draws the form as a preview or
// converts the page, depending on the consumer's answer. An embedded run has no announcement and
// goes straight to the conversion.
void ODLPPDF_ExternalRef(const ExternalRefContext_t& context, CosObj x, CosObj ref, CosObj fileSpec, int32_t page) {
  Job_t* job = context.Job;
  ODLP_TPDF* producer = job->Producer;
  ODL_TBase* consumer = context.Consumer;
  std::string path;
  const int32_t found = ODLPPDF_ResolveFileSpec(producer, &path, fileSpec);
  // The negative and zero results differ in how far they reach: -2 is reported and thrown, which
  // abandons the caller's work too, while 0 is reported and only this reference is left out.
  if (found == -2) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "REFNOFILE", "External referenced file <%s> not found",
                     path.c_str());
    throw WPDFLibException(kPDFErrorReported);
  }
  if (found == 0) {
    producer->Report(kModule, __LINE__, PDF_ERROR, "REFNOFILE", "External referenced file <%s> not found",
                     path.c_str());
    return;
  }
  if (found == -1) return;  // skipped: the form draws nothing
  const bool embedded = producer->Options().embedded != 0;
  double box[4] = {0, 0, 0, 0};
  ODLPPDF_ReadRect(Get(x, "BBox"), box);
  CosObj remap = wpdf::CosDictGet(ref, wpdf::ASAtomFromString("VornPNCRM"));
  const bool remapped = wpdf::CosObjGetType(remap) == CosArray;

  consumer->GstateSave();
  if (job->ScreenRegistration) consumer->SetScreenRegister(0, 0, 0);
  RemapColorants_t defined;
  bool announced = false, pushed = false;
  int32_t id = -1;
  // The brackets are closed on every path: the job may go on after a failure inside.
  auto end = [&]() {
    defined.Flush(consumer);
    if (announced) consumer->EndObjectExternal();
    consumer->GstateRestore();
    if (id > 0) consumer->FlushObject(ODL_OBJ_EXTERNAL, static_cast<uint32_t>(id));
    if (pushed) producer->PopReference();
  };
  try {
    JobInkList_t& inks = ReferencedFile(job, path);
    bool generate = true;
    if (!embedded) {
      bool haveRemap = false;
      if (remapped) {
        haveRemap = ODLPPDF_SetupRemap(job, consumer, &inks, remap, &defined);
        if (!haveRemap) {
          producer->Report(kModule, __LINE__, PDF_ERROR, "REFBDCOLR",
                           "External referenced file <%s> could not setup colorant remap", path.c_str());
          // Drops the half-made definitions before the object is announced without a remap. The
          // conversion below is not affected, since Convert reads the remap array itself.
          defined.Flush(consumer);
        }
      }
      const int32_t count = ODLPPDF_FindExternalFile(job->ExternalFiles.get(), path, page);
      // Condenses the search result into three values: 0 for not found, 1 for exactly one match
      // and 2 for several.
      ExternalHints hints{ODL_PREVIEW_POSSIBLE, count <= 0 ? 0 : count == 1 ? 1 : 2};
      // These point into the vectors of defined, which must not grow or be cleared until
      // ObjectExternal has returned.
      ColorantRemap lists{haveRemap ? defined.From.data() : nullptr, haveRemap ? defined.To.data() : nullptr};
      id = consumer->ObjectExternal(path.c_str(), box, 0, page, haveRemap ? &lists : nullptr, &hints);
      announced = id >= 0;
      // The hints go in by address, so the consumer can answer in them. A preview request means
      // the form's own content is drawn in place of the page. A negative id means the object was
      // not accepted, and then nothing is drawn at all.
      generate = announced && hints.preview != ODL_PREVIEW_REQUESTED;
      if (announced && !generate && context.DrawForm) context.DrawForm();
    }
    if (generate) {
      // The referring page is pushed before the check, so that a page pointing to itself is caught
      // at the first level: page 3 of a file referring to page 3 of the same file finds itself in
      // the chain. Outside a page walk the number is 0.
      producer->PushReference(job->FileName, job->PageWalk ? job->PageWalk->PageNumber : 0);
      pushed = true;
      const ReferenceChain& chain = producer->References();
      bool recursive = false;
      for (const PDFReference_t& r : chain)
        if (r.pageNumber == page && strcasecmp(r.fileName.c_str(), path.c_str()) == 0) recursive = true;
      if (recursive) {
        producer->Report(kModule, __LINE__, PDF_WARN, "RECURSIVEREF", "External ref <%s> is refering to itself.",
                         path.c_str());
        producer->Report(kModule, __LINE__, PDF_WARN, "RECURSIVECHAIN", "Chain:  %s",
                         ChainText(chain, path, page).c_str());
        if (context.DrawForm) context.DrawForm();
      } else if (chain.size() > kMaxReferenceDepth) {
        producer->Report(kModule, __LINE__, PDF_WARN, "REFDEPTH",
                         "External references nested more than %d deep; <%s> is drawn as its preview.",
                         static_cast<int>(kMaxReferenceDepth), path.c_str());
        if (context.DrawForm) context.DrawForm();
      } else {
        Convert(context, x, remap, &inks, path, page);
      }
    }
  } catch (...) {
    end();
    throw;
  }
  end();
}

// Supplies the handler's job, consumer and form, and takes the reference dictionary from the
// form's Ref entry. The drawForm callback may be empty; the places that draw a preview test it
// first.
void FormHandler_t::ExternalRef(CosObj fileSpec, int32_t page, const std::function<void()>& drawForm, bool onPage) {
  ExternalRefContext_t context;
  context.Job = job_;
  context.Consumer = consumer_;
  context.OnPage = onPage;
  context.DrawForm = drawForm;
  ODLPPDF_ExternalRef(context, form_, Get(form_, "Ref"), fileSpec, page);
}

bool FormHandler_t::SetupRemap(JobInkList_t* fileInks, CosObj remap, RemapColorants_t* defined) {
  return ODLPPDF_SetupRemap(job_, consumer_, fileInks, remap, defined);
}

// Note the argument order: the remap comes before the inks here, the reverse of SetupRemap.
bool FormHandler_t::FillRemapOptions(CosObj remap, JobInkList_t* fileInks, VURO_Object* const arrays[9]) {
  return ODLPPDF_FillRemapOptions(job_, remap, fileInks, arrays);
}

uint32_t FormHandler_t::DefineHalftone(CosObj halftone) {
  return ODLPPDF_DefineFormHalftone(producer_, consumer_, halftone);
}
