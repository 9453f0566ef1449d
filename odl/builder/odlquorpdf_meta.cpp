// Job metadata and inks from the metadata.
#include "odlquorpdf_meta.h"

#include <reuse/reuse_text.h>
#include <reuse/reuse_utf8.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/iooptions.h"
#include "document/iotools.h"
#include "jobmeta/xmp_jobmeta.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/kpdf.h"
#include "model/quor_docobj.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_halftone.h"
#include "odlquorpdf_utils.h"
#include "pdfinfo.h"

namespace {

// Longest printing method an ink keeps.
constexpr size_t kMethodMax = 255;

void LowerCleanup() {
  if (IO_get_cleanup_inks() == 2) IO_set_cleanup_inks(1);
}

bool EqualNoCase(const std::string& a, const char* b) { return reuse_strcmp_nocase(a.c_str(), b) == 0; }

// The metadata's description as UTF-8: a text that is not valid UTF-8 is read in the ANSI code
// page (each byte is at most three bytes of UTF-8).
std::string DescriptionUtf8(const std::string& text) {
  if (text_is_utf8(text.c_str())) return text;
  std::string out(text.size() * 3 + 1, '\0');
  const int n = text_acp_to_utf8(text.c_str(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The ink a metadata record describes, new, or null for an unknown process letter.
INK* InkOf(ODL_TQUORPDF* builder, const XMPInk& r) {
  if (EqualNoCase(r.type, "process")) {
    const char c = r.name.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(r.name[0])));
    const char* process = c == 'C' ? "Cyan" : c == 'M' ? "Magenta" : c == 'Y' ? "Yellow" : c == 'B' ? "Black" : nullptr;
    if (!process) {
      ODLQUORPDF_Warning(builder, "unknown Process ink %s", r.name.c_str());
      return nullptr;
    }
    return INK_create_process(process);
  }
  std::string book = r.book == "none" ? std::string() : r.book;
  const std::string& name = r.zrName.empty() ? r.name : r.zrName;
  INK* ink = nullptr;
  if (book.empty() && EqualNoCase(r.type, "velmora")) {
    INKBOOK* def = INKDB_default_book();
    ink = INK_create(def, name.c_str());
  } else if (book.empty()) {
    ink = INK_create(nullptr, name.c_str());
  } else {
    ink = INK_create_by_book_name(book.c_str(), name.c_str());
  }
  if (ink && !ink->book)
    INK_set_rgb_percent(ink, std::fmin(r.red, 1) * 100, std::fmin(r.green, 1) * 100, std::fmin(r.blue, 1) * 100);
  return ink;
}

}  // namespace

void ODLQUORPDF_JobInfoXmp(ODL_TQUORPDF* builder, const void* value, int32_t kind) {
  if (!builder || !value) return;
  if (kind == kVURO_Ptr) {
    ODLQUORPDF_EvaluateXmp(builder, *const_cast<XMPJobMeta*>(static_cast<const XMPJobMeta*>(value)));
  } else if (kind == kVURO_String || kind == kVURO_StringCopy) {
    XMPJobMeta meta;
    meta.ParseFromBuffer(static_cast<const char*>(value));
    if (meta.HasMetadata()) ODLQUORPDF_EvaluateXmp(builder, meta);
  }
}

void ODLQUORPDF_EvaluateXmp(ODL_TQUORPDF* builder, XMPJobMeta& meta) {
  if (builder->Options().odlpaiMode) return;
  const ODLQUORPDF_Options& o = builder->Options();
  int32_t version = 0;
  const bool hasVersion = meta.GetVersion(version) && version != 0;
  XMPExtRef derived;
  const bool isDerived = meta.ReadDerivedFrom(derived);
  OBJ* doc = KRN_current_document();
  if (hasVersion) {
    if (!isDerived) {
      builder->SetNativeVersion(version);
    } else if (o.inksFromXmp) {
      ODLQUORPDF_InksFromXmp(builder, meta, doc != nullptr);
      LowerCleanup();
    }
  } else if (o.inksFromXmp && ODLQUORPDF_InksFromXmp(builder, meta, doc != nullptr)) {
    LowerCleanup();
  }
  // The builder keeps a copy for the press-screen test and the end of the job; the document
  // keeps the packet.
  builder->Palettes().metadata = std::make_shared<XMPJobMeta>(meta);
  if (doc && meta.HasMetadata()) {
    const std::string& packet = meta.SerializeToString();
    DOC_set_metadata_packet(doc, packet.data(), packet.size());
  }
  XMPBasic basic;
  const bool hasBasic = meta.ReadBasic(basic);
  if (builder->NativeVersion() != 0) {
    int32_t major = 0, minor = 0;
    if (builder->Options().inputProducer == 2 && hasBasic && ODLQUORPDF_CreatorVersion(basic.creatorTool, major, minor))
      builder->SetCreatorVersion(major, minor);
    if (o.noNative == 0) {
      XMPSizes sizes;
      if (meta.ReadSizes(sizes)) {
        builder->FixPageSize(sizes.vsize, sizes.hsize, sizes.margtop, sizes.margbot, sizes.margleft, sizes.margright);
        int32_t start = 0;
        if (!meta.ReadStartLogPage(start) || start == 0) start = 1;
        builder->SetStartPage(start, sizes.readerSpread ? 1 : 0);
        if (doc) DOC_set_shrink(doc, sizes.vshrink - 1, sizes.hshrink - 1);
      }
    }
    if (doc) {
      if (hasBasic) {
        DOC_set_property(doc, "XMP", "Description", DescriptionUtf8(basic.description).c_str());
        DOC_set_property(doc, "XMP", "CreateDate", basic.createDate.substr(0, 128).c_str());
      }
      XMPComments comments;
      if (meta.ReadComments(comments) && !comments.version.empty())
        DOC_set_revision(doc, std::atoi(comments.version.c_str()));
      bool screenReg = false;
      if (meta.ReadScreenReg(screenReg)) DOC_set_screen_registration(doc, screenReg ? 2 : 1);
    }
    ODLQUORPDF_InksFromXmp(builder, meta, doc != nullptr);
  } else if (doc && hasBasic) {
    DOC_set_property(doc, "XMP", "Description", DescriptionUtf8(basic.description).c_str());
  }
}

bool ODLQUORPDF_CreatorVersion(const std::string& tool, int32_t& major, int32_t& minor) {
  std::size_t at = tool.find_first_of("0123456789");
  if (at == std::string::npos) return false;
  // A run of digits from at; bounded, a run beyond an int's range stops growing.
  const auto number = [&tool, &at] {
    int64_t value = 0;
    for (; at < tool.size() && std::isdigit(static_cast<unsigned char>(tool[at])); ++at)
      if (value < 100000000) value = value * 10 + (tool[at] - '0');
    return static_cast<int32_t>(value);
  };
  major = number();
  minor = 0;
  if (at + 1 < tool.size() && tool[at] == '.' && std::isdigit(static_cast<unsigned char>(tool[at + 1]))) {
    ++at;
    minor = number();
  }
  return true;
}

bool ODLQUORPDF_InksFromXmp(ODL_TQUORPDF* builder, XMPJobMeta& meta, bool documentPresent) {
  std::vector<XMPInk> records;
  if (!meta.ReadInks(records) || records.empty()) return false;
  ODLQUORPDF_PaletteState& p = builder->Palettes();
  if (p.inkList.empty()) p.inkList.push_back(nullptr);  // indices start at 1
  for (const XMPInk& r : records) {
    INK* ink = InkOf(builder, r);
    if (!ink) continue;
    ink->lineature = r.frequency;
    ink->angle = r.angle;
    const int32_t shape = r.dotShape.empty() ? 0 : ODLQUORPDF_DotShapeIndex(r.dotShape.c_str());
    ink->dot_shape = shape < 0 ? 0 : shape;
    if (!INK_is_opaque(ink) && INK_process_index(ink, 0) == 0) {
      const char* a = r.attribute.c_str();
      INK_set_type(ink, reuse_strcmp_nocase(a, "technical") == 0 ? INK_TYPE_TECHNICAL
                        : reuse_strcmp_nocase(a, "varnish") == 0 ? INK_TYPE_VARNISH
                        : reuse_strcmp_nocase(a, "opaque") == 0  ? INK_TYPE_OPAQUE
                                                                 : INK_TYPE_NORMAL);
    }
    if (!r.printingMethod.empty()) INK_set_method(ink, r.printingMethod.substr(0, kMethodMax).c_str());
    INK* registered = IO_register_ink(ink);
    if (!registered) continue;
    if (documentPresent) registered->colour_flags &= ~INK_CMYK_VALID;
    p.xmpInks.push_back(registered);
    p.inkList.push_back(registered);
  }
  return true;
}

bool ODLQUORPDF_InkFromXmp(ODL_TQUORPDF* builder, INK* ink) {
  ODLQUORPDF_PaletteState& p = builder->Palettes();
  if (!ink || !builder->Options().inksFromXmp || p.xmpInks.empty()) return false;
  if (p.creatorKind == 0 && p.metadata) {
    XMPExtRef derived;
    XMPBasic basic;
    if (p.metadata->ReadDerivedFrom(derived)) {
      p.creatorKind = 1;
    } else if (p.metadata->ReadBasic(basic)) {
      const bool host = basic.creatorTool.find("Illustrator") != std::string::npos;
      const bool maker = basic.creatorTool.find("Vorn") != std::string::npos;
      p.creatorKind = host || maker ? 2 : 3;
    }
  }
  // The same ink strictly: screening, dot shape, type and printing method too (no method and an
  // empty one are the same).
  const auto sameMethod = [](const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; };
  for (INK* x : p.xmpInks)
    if (INK_equal_full_ex(x, ink, 0) && std::fabs(x->lineature - ink->lineature) < 0.00005 &&
        std::fabs(x->angle - ink->angle) < 0.00005 && x->dot_shape == ink->dot_shape && x->type == ink->type &&
        sameMethod(x->method, ink->method))
      return true;
  const int before = INK_set_compare_ignore_book(1);
  INK* match = nullptr;
  for (INK* x : p.xmpInks)
    if (INK_equal_ex(x, ink, 0)) {
      match = x;
      break;
    }
  INK_set_compare_ignore_book(before);
  if (!match) return false;
  if (p.creatorKind == 2) {
    ink->lineature = match->lineature;
    ink->angle = match->angle;
    if (match->dot_shape != 0) ink->dot_shape = match->dot_shape;
  }
  if (p.creatorKind != 0) {
    INK_set_type(ink, match->type);
    INK_set_method(ink, match->method);
  }
  return true;
}

namespace {

// The document inks in list order (moving inks while iterating would skip some).
std::vector<INK*> DocumentInks() {
  std::vector<INK*> inks;
  KLIST_ITER it;
  void* e = nullptr;
  INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e)) inks.push_back(static_cast<INK*>(e));
  return inks;
}

bool HasBook(const INK* ink) {
  const char* book = nullptr;
  const char* name = nullptr;
  INK_get_names(ink, &book, &name);
  return ink->book != nullptr || (book && *book);
}

// The inks of the input file's output intent: from the last to the first, every document ink
// the entry names moves to the front of the ink list (so the list begins with the PDF's inks
// in the PDF's order), and one of no book becomes opaque when the entry says so.
void OrderByOutputIntent(const std::string& input) {
  if (input.empty()) return;
  PDFEXT_DOC_INFO_BLOCK block{};
  if (!KPDF_copy_doc_info(input.c_str(), &block)) return;
  PDFINFO_DocInfo info;
  static_assert(sizeof info == sizeof block.bytes);
  std::memcpy(&info, block.bytes, sizeof info);
  if (!info.valid || !info.inksFromOutputIntent) return;
  // The list begins with the intent's inks, and the colorants of the pages follow them: the
  // copy holds the document's information only, so the whole of it is read now (only for a
  // file whose output intent gives the inks). Its inks belong to the information cache, which
  // keeps them while the entry lives.
  const PDFINFO_DocInfo* whole = PDFINFO_GetHeader(input.c_str());
  if (!whole->valid || !whole->inksFromOutputIntent || whole->inkCount <= 0 || !whole->inks) return;
  for (int32_t i = whole->inkCount - 1; i >= 0; --i) {
    const PDFINFO_Ink& entry = whole->inks[i];
    const bool opaque = std::strcmp(entry.type, "opaque") == 0;
    for (INK* ink : DocumentInks()) {
      if (!PDFINFO_MatchInkName(ink, entry.sourceName)) continue;
      if (opaque && !HasBook(ink)) {
        INK_set_type(ink, INK_TYPE_OPAQUE);
        ink->opacity = 1.0;
      }
      INKDB_move_to_front(ink);
    }
  }
  if (IO_get_cleanup_inks() == 2) IO_set_cleanup_inks(1);
}

}  // namespace

void ODLQUORPDF_CompleteInkTypes(ODL_TQUORPDF* builder) {
  OBJ* doc = KRN_current_document();
  if (!doc) return;
  ODLQUORPDF_PaletteState& p = builder->Palettes();
  int32_t version = 0;
  std::vector<XMPInkProperty> properties;
  if (p.metadata && !(p.metadata->GetVersion(version) && version != 0) && p.metadata->ReadInkProperties(properties)) {
    for (const XMPInkProperty& r : properties) {
      for (INK* ink : DocumentInks()) {
        if (!PDFINFO_MatchInkName(ink, r.name.c_str())) continue;
        if (r.type == "technical") INK_set_type(ink, INK_TYPE_TECHNICAL);
        if (r.type == "opaque") INK_set_type(ink, INK_TYPE_OPAQUE);
        if (r.type == "varnish") INK_set_type(ink, INK_TYPE_VARNISH);
        if (r.printingMethod != "unknown")
          INK_set_method(ink, r.printingMethod.empty() ? nullptr : r.printingMethod.c_str());
      }
    }
  }
  OrderByOutputIntent(builder->InputPath());
}
