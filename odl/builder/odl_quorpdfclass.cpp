// The document builder object: construction, options, job and page brackets at the top level,
// and the operations it traces before the base handles them.
#include "odl_quorpdfclass.h"

#include <reuse/reuse_msg.h>
#include <reuse/reuse_text.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "document/iooptions.h"
#include "document/settings.h"
#include "model/kpdf.h"
#include "model/quor_docobj.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_meta.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "pdfinfo.h"

namespace {

// The producer of the input file by its PDF document information: 2 written by the maker's PDF
// exporter, 1 by the maker's artwork editor, 0 otherwise or without information.
int32_t InputFileProducer(const std::string& path) {
  if (path.empty()) return 0;
  PDFEXT_DOC_INFO_BLOCK block{};
  if (!KPDF_copy_doc_info(path.c_str(), &block)) return 0;
  PDFINFO_DocInfo info;
  static_assert(sizeof info == sizeof block.bytes);
  std::memcpy(&info, block.bytes, sizeof info);
  if (!info.valid) return 0;
  return info.producedByRavelle ? 2 : info.producedByPlentor ? 1 : 0;
}

#define OPT_I(name, member, lo, hi) \
  { name, kVURO_Integer, 0, static_cast<uint16_t>(offsetof(ODLQUORPDF_Options, member)), 4, 0, lo, hi }
#define OPT_D(name, member, lo, hi) \
  { name, kVURO_Double, 0, static_cast<uint16_t>(offsetof(ODLQUORPDF_Options, member)), 8, 0, lo, hi }

// The 31 options, in the order of their members.
const VURO_Option kBuilderOptions[] = {
    OPT_I("KEEPEXTERNAL", keepExternal, 0, 1),
    OPT_I("IGNORELAYERS", ignoreLayers, 0, 1),
    OPT_I("KEEPSELECTION", keepSelection, 0, 1),
    OPT_I("DEBUG", debugMask, 0, 65535),
    OPT_I("NONATIVE", noNative, 0, 2),
    OPT_I("EPFMODE", vudMode, 0, 1),
    OPT_I("ODLPAIMODE", odlpaiMode, 0, 1),
    OPT_I("SCOPEVERSION", scopeVersion, 0, 99),
    OPT_I("ACCEPT_PDF", acceptPdf, 0, 2),
    OPT_I("INKSFROMXMP", inksFromXmp, 0, 2),
    OPT_I("IMGNAME_STYLE", imgNameStyle, 0, 10),
    OPT_I("CONVERT_CT", convertCt, 0, 2),
    OPT_I("PREFER_INTERNAL_CT", preferInternalCt, 0, 2),
    OPT_I("REUSEIMAGES", reuseImages, 0, 1),
    OPT_I("KEEP_IMAGES_ON_FAIL", keepImagesOnFail, 0, 1),
    OPT_I("SUBSAMPLE", subsample, 0, 1),
    OPT_I("SUBSAMPLE_FINAL", subsampleFinal, 0, 300),
    OPT_I("FORCE_RSP", forceRsp, 0, 2),
    OPT_I("SPLITPAGES", splitPages, 0, 999),
    OPT_I("OFFSET_PAGENUMBER", offsetPageNumber, 0, 9999),
    OPT_I("FORCEDPAGESIZE", forcedPageSize, 0, 2),
    OPT_I("ALLOWDIFFERENTPAGESIZES", allowDifferentPageSizes, 0, 1),
    OPT_D("HOFFSET", hOffset, -9999, 9999),
    OPT_D("VOFFSET", vOffset, -9999, 9999),
    OPT_D("FORCED_VSIZE", forcedVSize, -9999, 9999),
    OPT_D("FORCED_HSIZE", forcedHSize, -9999, 9999),
    OPT_I("EXPLICIT_HWRES", explicitHwRes, 0, 1),
    OPT_I("SILENT", silent, 0, 1),
    OPT_I("COLORANTSIMULATIONMODE", colorantSimulationMode, 0, 255),
    OPT_I("USEDUOREGISTRY", useDuoRegistry, 0, 255),
    OPT_I("CHECKTEXT", checkText, 0, 1),
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
#undef OPT_I
#undef OPT_D

struct DebugWord {
  const char* word;
  int32_t bit;
};
const DebugWord kDebugWords[] = {
    {"INFO", kODLQUORPDF_INFO},       {"CT", kODLQUORPDF_CT},           {"COLORS", kODLQUORPDF_COLORS},
    {"RENDER", kODLQUORPDF_RENDER},   {"GSTATE", kODLQUORPDF_GSTATE},   {"CACHE", kODLQUORPDF_CACHE},
    {"CCHAR", kODLQUORPDF_CCHAR},     {"PATH", kODLQUORPDF_PATH},       {"COORD", kODLQUORPDF_COORD},
    {"PATTERN", kODLQUORPDF_PATTERN}, {"FORM", kODLQUORPDF_FORM},       {"XFILE", kODLQUORPDF_XFILE},
    {"META", kODLQUORPDF_META},       {"FILEMGR", kODLQUORPDF_FILEMGR},
};

}  // namespace

int32_t ODLQUORPDF_ParseDebugValue(const char* value) {
  if (!value || !*value) return 0;
  if (std::isdigit(static_cast<unsigned char>(value[0]))) {
    // The leading digits; a value beyond 32 bits is held at the largest mask.
    const long long v = std::strtoll(value, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  }
  // The words in a working copy of 512 characters: a longer list is read up to its 511th.
  char copy[512];
  CopyText128(copy, value, sizeof copy);
  int32_t mask = 0;
  // Room for every item the copy can hold (511 characters: at most 512 items, empty ones
  // included), so that no word is left joined to the ones after it.
  char* items[sizeof copy];
  const int n = reuse_split(copy, ',', items, static_cast<int>(sizeof items / sizeof items[0]));
  for (int i = 0; i < n; ++i)
    for (const DebugWord& w : kDebugWords)
      if (std::strcmp(items[i], w.word) == 0) mask |= w.bit;
  return mask;
}

int32_t ODLQUORPDF_ParseDebug() { return ODLQUORPDF_ParseDebugValue(std::getenv("ODLQUORPDF_DEBUG")); }

ODL_TQUORPDF::ODL_TQUORPDF(ODL_TEnvironment* env) : ODL_TBase(env) { InitMembers(); }

ODL_TQUORPDF::~ODL_TQUORPDF() {
  ODL_TBase::Reset();
  // A builder released in the middle of a job: its pending path and pending image go into the
  // structure first (whatever fails there is dropped: a destructor does not throw).
  try {
    if (structure_ && pathStore_) InsertPendingPath();
    if (structure_ && images_) images_->CompletePending();
  } catch (...) {
  }
  FreeParts();
}

// The sub-records go in this order: the stores and the structure let go of what they hold
// before the colour state frees its colour spaces and inks, and the handlers that outlive
// them are freed last.
void ODL_TQUORPDF::FreeParts() {
  patternStore_.reset();
  procedures_.reset();
  structure_.reset();
  colorState_.reset();
  halftones_.reset();
  colorMgt_.reset();
  paletteState_.reset();
  pageState_.reset();
  pathStore_.reset();
  images_.reset();
  externalHandler_.reset();
  if (textHandler_) textHandler_->Stop();
  textHandler_.reset();
  fileMgr_.reset();
}

void ODL_TQUORPDF::InitMembers() {
  const int32_t zero = 0, registerCC = 8191;
  Option("BASEDEBUG", &zero, kVURO_Integer);
  Option("REGISTER_CC", &registerCC, kVURO_Integer);
  options_ = ODLQUORPDF_Options{};
  options_.keepExternal = 1;
  options_.keepImagesOnFail = 1;
  options_.preferInternalCt = 1;
  options_.colorantSimulationMode = 1;
  options_.scopeVersion = 4;
  options_.offsetPageNumber = 1;
  jobDepth_ = 0;
  externalDepth_ = 0;
  nativeVersion_ = 0;
  creatorMajor_ = creatorMinor_ = 0;
  noHalftoneDecisions_ = 0;
  options_.debugMask = ODLQUORPDF_ParseDebug();
  // The colour state (of which the halftone table is part so far), colour management, pattern
  // store, procedures, structure stack and palette state are made here, in this order.
  halftones_ = std::make_unique<ODLQUORPDF_HalftoneTable>();
  recorder_ = nullptr;
}

void ODL_TQUORPDF::Reset() {
  ODL_TBase::Reset();
  // The sub-records of the last job go, in the order the destruction frees them, and are made
  // anew in the order of construction: nothing of the last job survives a reset.
  // The pending path and image of the last job are dropped, not inserted.
  FreeParts();
  validKnown_ = false;
  jobStarts_ = jobEnds_ = 0;
  lastPageNumber_ = lastConsolidate_ = -1;
  privateClassMarker_ = 0;
  saveDepth_ = 0;
  collectingGlyphs_ = false;
  flushedFiles_.clear();
  InitMembers();
  colorState_ = std::make_unique<ODLQUORPDF_ColorState>(*this);
  colorMgt_ = std::make_unique<ODLQUORPDF_ColorMgt>(*this);
  patternStore_ = std::make_unique<ODLQUORPDF_PatternStore>(*this);
  procedures_ = std::make_unique<ODLQUORPDF_Procedures>(*this);
  structure_ = std::make_unique<ODLQUORPDF_Structure>(*this);
  paletteState_ = std::make_unique<ODLQUORPDF_PaletteState>();
  pathStore_ = std::make_unique<ODLQUORPDF_PathStore>(*this);
  externalHandler_ = std::make_unique<ODLQUORPDF_ExternalHandler>(*this);
}

void ODL_TQUORPDF::SetPrivateClassMarker(int32_t marker) {
  privateClassMarker_ = marker;
  if (OBJ* doc = KRN_current_document()) DOC_of(doc)->private_class_marker = marker;
}

const char* ODL_TQUORPDF::ClassName() const { return "ODL_TQUORPDF"; }
const char* ODL_TQUORPDF::Version() const { return "5.0"; }

int32_t ODL_TQUORPDF::Listen(void* sender, uint32_t event, void* data) {
  const int32_t r = ODL_TBase::Listen(sender, event, data);
  if (event == 0x50736574u) {  // 'Pset': the page device changed
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "listen(Pset)\n");
    if (InPage()) PageDevice(1);
  }
  return r;
}

void ODL_TQUORPDF::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  if (reuse_strcmp_nocase(name, "DEFAULTSCREEN") == 0 || reuse_strcmp_nocase(name, "COLORMGT") == 0) {
    // The colour-management options are read by their part of the builder; a handed-over
    // dictionary is the builder's to free.
    if (reuse_strcmp_nocase(name, "DEFAULTSCREEN") == 0 && (type == kVURO_Object || type == kVURO_ObjectCopy))
      ODLQUORPDF_SetDefaultScreens(*halftones_, static_cast<VURO_Object*>(const_cast<void*>(value)));
    else if (type == kVURO_Object || type == kVURO_ObjectCopy)
      colorMgt_->ReadOptions(static_cast<VURO_Object*>(const_cast<void*>(value)));
    ODL_DisposeTypedValue(const_cast<void*>(value), type);
    return;
  }
  switch (VURO_SetTypedField(ClassName(), kBuilderOptions, &options_, name, value, type)) {
    case 0:
      return;
    case 1:
      ODL_TBase::Option(name, value, type);
      return;
    case 2:
      msg_printf("Truncation of option value (%s) occured.\n", name);
      return;
    case 3:
      msg_printf("Option value out of bounds. (%s).\n", name);
      return;
    default:
      LWQ_Raise("odl_quorpdfclass", 123, kLWQ_ErrorAssertion);
  }
}

void ODL_TQUORPDF::JobInfo(const char* key, void* value, int32_t type) {
  // A value handed over is the builder's to free also where it is not read.
  if (!key || externalDepth_ > 0 || std::strcmp(key, ODL_JOBINFO_PREVIEW) == 0) {
    ODL_DisposeTypedValue(value, type);
    return;
  }
  // The job metadata, output intent and document settings are read by their parts of the
  // builder and do not reach the base.
  if (std::strcmp(key, "DOCUMENTSETTINGS") == 0) {
    ODLQUORPDF_ReadDocumentSettings(this, value, type);
    ODL_DisposeTypedValue(value, type);
    return;
  }
  if (std::strcmp(key, "OUTPUTINTENT") == 0) {
    // A text names the intent, a null value empties it; a value of another kind is no intent
    // and leaves the print process as it is.
    const bool text = type == kVURO_String || type == kVURO_StringCopy;
    if (text || type == kVURO_Null) ODLQUORPDF_SetOutputIntent(this, text ? static_cast<const char*>(value) : nullptr);
    ODL_DisposeTypedValue(value, type);
    return;
  }
  if (std::strcmp(key, "XMP") == 0) {
    ODLQUORPDF_JobInfoXmp(this, value, type);
    ODL_DisposeTypedValue(value, type);
    return;
  }
  if (std::strcmp(key, "LIVETEXT") == 0) {
    ODL_DisposeTypedValue(value, type);
    return;
  }
  if (std::strcmp(key, ODL_JOBINFO_BOX) == 0) {
    if (type == kVURO_Object || type == kVURO_ObjectCopy) PageBoxes(static_cast<VURO_Object*>(value));
  } else if (std::strcmp(key, "PAGE") == 0) {
    SetPreviewScale();
    // The first element of an array value, when it is text, is the page's label.
    if ((type == kVURO_Object || type == kVURO_ObjectCopy) && value) {
      DictAccess array(static_cast<VURO_Object*>(value), false);
      if (const char* label = array.ElementString(0, nullptr)) PageInfo(label);
    }
  } else if (std::strcmp(key, ODL_JOBINFO_PAGEGROUPCS) == 0) {
    const bool text = type == ODL_TYPE_TEXT || type == ODL_TYPE_TEXT2;
    PageGroupSpace(text ? static_cast<const char*>(value) : nullptr);
  } else if (std::strcmp(key, "PAGES") == 0) {
    // The file's page count, for the caller of the import (the pages walked may be fewer).
    if (type == ODL_TYPE_INT && value) ODLQUORPDF_NoteJobPageCount(*static_cast<const int32_t*>(value));
  } else if (std::strcmp(key, "NOTE") == 0) {
    if ((type == kVURO_Object || type == kVURO_ObjectCopy) && value)
      ODLQUORPDF_AddNote(this, static_cast<VURO_Object*>(value));
  } else {
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "JOBINFO : %s\n", key);
  }
  ODL_TBase::JobInfo(key, value, type);
}

void ODL_TQUORPDF::JobStructure(const char* name, void* value, int32_t type) {
  if (!name) return;
  if (std::strcmp(name, ODL_BEGINJOB) == 0) {
    ODL_TBase::JobStructure(name, value, type);
    JobStart();
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "ODLQUORPDF:BEGIN JOB\n");
    return;
  }
  if (std::strcmp(name, ODL_ENDJOB) == 0) {
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "END JOB\n");
    if (--jobDepth_ <= 0) JobEnd();
    ODL_TBase::JobStructure(name, value, type);
    return;
  }
  if (std::strcmp(name, ODL_BEGINPAGE) == 0) {
    ODL_TBase::JobStructure(name, value, type);
    int32_t number = 0;
    if (type == kVURO_Integer && value) number = *static_cast<const int32_t*>(value);
    if (type == kVURO_Double && value) {
      const double d = *static_cast<const double*>(value);
      number = d == d && d < 2147483647.0 && d > -2147483648.0 ? static_cast<int32_t>(d) : 0;
    }
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "BEGIN PAGE (NR=%d)\n", number);
    lastPageNumber_ = number;
    BeginPage(number);
    return;
  }
  if (std::strcmp(name, ODL_ENDPAGE) == 0) {
    int32_t consolidate = 1;
    if ((type == kVURO_Integer || type == kVURO_Boolean) && value) consolidate = *static_cast<const int32_t*>(value);
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "END PAGE (CONSOLIDATE=%d)\n", consolidate);
    lastConsolidate_ = consolidate;
    EndPage(consolidate);
    ODL_TBase::JobStructure(name, value, type);
    return;
  }
  if (std::strcmp(name, ODL_ERASEPAGE) == 0) {
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "ERASE PAGE\n");
    ErasePage();
    ODL_TBase::JobStructure(name, value, type);
    return;
  }
  // Layers, groups, combis and the host's markers go to the structure stack, also inside an
  // external object whose content follows in the stream (its layers become groups there); a
  // name it does not take is traced.
  if (KRN_current_document() && structure_->HandleStructureMarker(name, value, &type)) return;
  ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "JOBSTRUCTURE %s\n", name);
  ODL_TBase::JobStructure(name, value, type);
}

void ODL_TQUORPDF::JobStart() {
  if (++jobDepth_ != 1) return;
  ++jobStarts_;
  if (IO_get_kernel_import()) options_.vudMode = 1;
  // The input's producer: the host document exporter in its mode; else the document
  // information of the kernel's current input file says it (placed-PDF support).
  options_.inputProducer = options_.odlpaiMode ? 1 : InputFileProducer(inputPath_);
  pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  // The path store, the image handler and the external-object handler take their settings
  // from the options the job starts with (the import's special forms included); an option
  // changed inside the job does not change them.
  const int32_t mask = options_.debugMask;
  const int32_t pathTrace = (mask & kODLQUORPDF_COORD)   ? 3
                            : (mask & kODLQUORPDF_PATH)  ? 2
                            : (mask & kODLQUORPDF_CACHE) ? 1
                                                         : 0;
  pathStore_->Start(pathTrace, options_.noNative == 0, options_.useDuoRegistry != 0);
  images_ = std::make_unique<ImageObjectHandler>(this);
  externalHandler_->Start(options_.keepExternal != 0, (mask & kODLQUORPDF_XFILE) != 0, options_.noNative == 0,
                          options_.acceptPdf);
  // Each job starts a text handler of its own with the settings it starts with: text objects
  // when the load keeps text as text. The last job's handler closes its font registrations.
  if (textHandler_) textHandler_->Stop();
  textHandler_.reset(ODLQUORPDF_TextHandlerNew(this));
  textHandler_->Setup(IO_get_txt_mode() == 0 ? 1 : 0, options_.noNative == 0 ? 1 : 0);
  textHandler_->SetExactSlant(IO_get_exact_slant() != 0);
  textHandler_->SetPaintGlyphs(&ODLQUORPDF_PaintGlyphs);
  textHandler_->Start();
  FileMgrBeginJob();
}

void ODL_TQUORPDF::JobEnd() {
  ++jobEnds_;
  // The images by name hold definitions of the job's document: they go before its pages do.
  if (images_) images_->ForgetNames();
  EndJobPages();
  FileMgrEndJob();
  if (KRN_current_document()) colorState_->CheckRegistration();
  ODLQUORPDF_CompleteInkTypes(this);
}

void ODL_TQUORPDF::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "defcolor %d\n", index);
  ODL_TBase::DefColor(index, colorants, values);
}

void ODL_TQUORPDF::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  ODL_TBase::SetColor(number, colorants, values);
  if (!(options_.debugMask & kODLQUORPDF_GSTATE)) return;
  std::string line = "setcolor [" + std::to_string(number) + "] : ";
  for (int i = 0; colorants && colorants[i] != 0 && i < ODL_COLOR_ENTRIES; ++i) {
    char entry[48];
    std::snprintf(entry, sizeof entry, " %d=%d%% ", colorants[i],
                  values ? static_cast<int>(std::lround(values[i])) : 0);
    line += entry;
  }
  std::printf("%s\n", line.c_str());
}

void ODL_TQUORPDF::DefColorant(int32_t index, const char* kind, const char* name,
                               const ColorantAttributes* attributes) {
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "defcolorant %d : %s %s\n", index, kind ? kind : "", name ? name : "");
  ODL_TBase::DefColorant(index, kind, name, attributes);
  // Inks are kernel objects: without the kernel's document the stream is only checked.
  if (KRN_current_document()) colorState_->DefColorant(index, kind, name);
}

void ODL_TQUORPDF::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                         const double* values) {
  ODL_TBase::DefColorantSimulation(index, simulation, names, values);
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "defcolorantsimulation %d : %s \n", index, simulation ? simulation : "");
  if (KRN_current_document()) colorState_->DefColorantSimulation(index, simulation, names, values);
}

void ODL_TQUORPDF::GstateSave() {
  ++saveDepth_;
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "gstatesave[%d]\n", saveDepth_);
  ODL_TBase::GstateSave();
  colorState_->Save();
}

void ODL_TQUORPDF::GstateRestore() {
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "gstaterestore[%d]\n", saveDepth_);
  // A restore below the first level changes nothing of the colour spaces or the level either.
  if (GstateDepth() > 1) {
    if (saveDepth_ > 0) --saveDepth_;
    colorState_->Restore();
  }
  ODL_TBase::GstateRestore();
}

void ODL_TQUORPDF::SetSoftMask(const SoftMask* mask) {
  if (mask && mask->group) procedures_->SetSoftMask(mask->group);
  ODL_TBase::SetSoftMask(mask);
}

uint32_t ODL_TQUORPDF::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  // The content of a definition is a context of its own: the last path painted outside it is
  // not the path a stroke inside it paints again, nor the other way round.
  pathStore_->ForgetLast();
  // The classes the duo registry is asked to store go to the base.
  if (ODLQUORPDF_IsDuoClass(this, params, kind)) return ODL_TBase::GblDefProc(kind, params, body);
  if (kind && (std::strcmp(kind, ODL_PROC_PATTERN) == 0 || std::strcmp(kind, ODL_PROC_UNCOLOREDPATTERN) == 0 ||
               std::strcmp(kind, ODL_PROC_PREDEFPATTERN) == 0))
    return patternStore_->DefinePattern(kind, params, body);
  return procedures_->DefineProc(kind, params, body);
}

void ODL_TQUORPDF::EndGblDefProc(uint32_t proc) {
  pathStore_->ForgetLast();
  // A procedure's content is a document context of its own for the written originals and the
  // images by name.
  if (images_) {
    images_->ClearOpiList();
    images_->ClearNameList();
  }
  // The end of a stored proc of the duo registry is its store's.
  if (!procedures_->EntryAt(proc) && options_.useDuoRegistry) return ODL_TBase::EndGblDefProc(proc);
  if (const ODLQUORPDF_ProcEntry* e = procedures_->EntryAt(proc); e && e->isPattern) {
    patternStore_->EndPattern(static_cast<ODLQUORPDF_Pattern*>(e->definition));
    return;
  }
  procedures_->EndDefineProc(proc);
}

void ODL_TQUORPDF::FlushProc(uint32_t proc) {
  // The flushed content may hold the last finished object.
  pathStore_->ForgetLast();
  procedures_->FlushProc(proc);
}

void ODL_TQUORPDF::ExecProc(uint32_t proc, VURO_Object* params) { procedures_->ExecProc(proc, params); }

void ODL_TQUORPDF::SetIdxColor(int32_t number, int32_t index) {
  ODLQUORPDF_Trace(this, kODLQUORPDF_GSTATE, "setidxcolor %d\n", index);
  ODL_TBase::SetIdxColor(number, index);
}

int32_t ODL_TQUORPDF::PopClip() {
  // The trace shows the level the pop returns to.
  structure_->PopClip(1);
  TraceOperation("popclip");
  return ODL_TBase::PopClip();
}

void ODL_TQUORPDF::TraceOperation(const char* name) const {
  if (!(options_.debugMask & kODLQUORPDF_RENDER)) return;
  const int32_t below = structure_->Depth() > 0 ? structure_->Depth() - 1 : 0;
  std::printf("%s%s\n", std::string(static_cast<size_t>(below), '.').c_str(), name ? name : "");
}

int32_t ODL_TQUORPDF::DecideNoHalftone() {
  if (noHalftoneDecisions_++ > 0) return 0;
  return options_.noNative ? 2 : 3;
}
