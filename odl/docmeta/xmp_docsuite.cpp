// The table of the document's job tickets for the native-document layer: create, dispose,
// serialise, parse, read a file's packet, walk the referenced documents, refresh, the values the
// reader keeps, and the reference context of a save.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "compositing/docservices.h"
#include "document/grsapi.h"
#include "document/grsxmp.h"
#include "document/iotools.h"
#include "libgro/gro_tagtable.h"
#include "model/grostack.h"
#include "pdfinfo.h"
#include "reuse/pfs.h"
#include "xmp_docsuite.h"

namespace {

XMP_SUITE gSuite{};
bool gStarted = false;

// Copies a text into a field of the given width, cut with its terminator.
void CopyField(char* field, std::size_t width, const std::string& text) {
  const std::size_t n = text.size() < width ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

char* Duplicate(const char* data, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, data, length);
  copy[length] = 0;
  return copy;
}

bool RegularFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool Resolve(const char* name, const char* folder, std::string& out) {
  if (!name || !*name || std::strlen(name) >= kXMPDoc_PathMax) return false;
  char found[4 * kXMPDoc_PathMax];
  if (PFS_find_file(found, name, nullptr)) {
    out = found;
    return true;
  }
  if (!folder || !*folder) return false;
  std::string rest = name;
  if (rest.compare(0, 7, "file:./") == 0) rest = rest.substr(7);
  char joined[4 * kXMPDoc_PathMax];
  if (!PFS_concat(joined, folder, rest.c_str())) return false;
  if (!PFS_find_file(found, joined, nullptr)) return false;
  out = found;
  return true;
}

// The packet of the last record of kind 122 of a native file that holds one, null when none or
// too large.
char* NativePacket(const char* path) {
  // The file is read in a context of its own: a save or load may have its own file open.
  grostack_push();
  struct Pop {
    ~Pop() { grostack_pop(); }
  } pop;
  if (!grs_open_gro(path)) return nullptr;
  char* result = nullptr;
  for (int n = 1;; ++n) {
    std::uint16_t tag = 0, sub = 0;
    const std::int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
    if (size < 0) break;
    if (tag != 122) continue;
    // Records beyond the packet limit are refused unread.
    if (static_cast<std::size_t>(size) > XMPJobMeta::kMaxPacket) continue;
    std::vector<char> data(static_cast<std::size_t>(size) + 1, 0);
    if (size > 0 && gro_get_tag(n, &tag, &sub, data.data(), size, nullptr) < 0) continue;
    // Files written before the ticket table hold a typed dictionary there: no packet.
    if (!GRS_is_xmp_packet(data.data())) continue;
    std::free(result);
    result = Duplicate(data.data(), std::strlen(data.data()));
  }
  grs_end();
  return result;
}

}  // namespace

std::int32_t XMPSuite_Startup(void*) {
  gStarted = true;
  return 1;
}

void XMPSuite_Dispose(XMPJobMeta* meta) { delete meta; }

std::int32_t XMPSuite_Serialize(XMPJobMeta* meta, std::int32_t* size, char** text) {
  // Every object that holds toolkit metadata gives its packet, also one whose parse failed (it
  // holds an empty one, which loads again); an object without any, or a serialisation that
  // fails (its message stays in the object's error text), gives the empty text rather than
  // whatever part of a packet the toolkit left.
  std::string packet;
  if (meta) {
    packet = meta->SerializeToString(false, 0);
    if (!meta->GetErrorText().empty()) packet.clear();
  }
  if (text) *text = Duplicate(packet.data(), packet.size());
  if (size) *size = static_cast<std::int32_t>(packet.size()) + 1;
  return 1;
}

XMPJobMeta* XMPSuite_Parse(std::int32_t, const char* text) {
  auto* meta = new XMPJobMeta();
  meta->ParseFromBuffer(text ? text : "");
  return meta;
}

char* XMPSuite_ReadFile(const char* path) {
  std::string resolved;
  if (!Resolve(path, nullptr, resolved)) return nullptr;
  // Only regular files are opened: a FIFO named in a ticket would block the open.
  if (!RegularFile(resolved.c_str())) return nullptr;
  const int type = IO_get_file_type(resolved.c_str());
  if (type == 2) return NativePacket(resolved.c_str());
  if (type == 17 || type == 19) {
    // The packet of the placed-PDF document information (one reader for the kernel and us).
    const PDFINFO_DocInfo* info = PDFINFO_GetHeader(resolved.c_str());
    if (info && info->xmpText && *info->xmpText) return Duplicate(info->xmpText, std::strlen(info->xmpText));
  }
  return nullptr;
}

// Following one reference: the metadata of a native document or a PDF of type 17, from its
// packet or (modes 1 and 2) from its contents; null when the file is skipped.
XMPJobMeta* XMPSuite_FollowReference(const std::string& path, std::int32_t mode) {
  // Only regular files are opened: a FIFO named in a ticket would block the open.
  if (!RegularFile(path.c_str())) return nullptr;
  const int type = IO_get_file_type(path.c_str());
  if (type != 2 && type != 17) return nullptr;
  if (mode == 2) return XMPDocBuilder_ReadRealData(path.c_str());
  if (char* packet = XMPSuite_ReadFile(path.c_str())) {
    XMPJobMeta* meta = XMPSuite_Parse(0, packet);
    std::free(packet);
    return meta;
  }
  return mode == 1 ? XMPDocBuilder_ReadRealData(path.c_str()) : nullptr;
}

// The walk: a file already on the walk (by resolved path) is not entered again, so documents
// that refer to each other end; the entry just resolved is skipped as well.
static std::int32_t Walk(XMPJobMeta* meta, XMPWalkContext* walk, std::unordered_set<std::string>& onWalk) {
  if (!meta) return 0;
  std::vector<XMPExtRef> files;
  if (!meta->ReadExtFiles(files) || files.empty()) return 0;
  const std::int32_t mode = walk ? walk->mode : 0;
  char folder[kXMPDoc_PathMax] = {0};
  if (walk) CopyField(folder, sizeof folder, std::string(walk->folder, strnlen(walk->folder, sizeof walk->folder)));
  std::int32_t count = 0;
  std::string last;
  for (const XMPExtRef& e : files) {
    if (!last.empty() && strcasecmp(e.instanceID.c_str(), last.c_str()) == 0) continue;
    ++count;
    std::string path;
    if (!Resolve(e.instanceID.c_str(), folder, path)) continue;
    if (onWalk.insert(path).second) {
      if (XMPJobMeta* referenced = XMPSuite_FollowReference(path, mode)) {
        Walk(referenced, walk, onWalk);
        std::vector<XMPExtRef> refs, cad;
        std::vector<XMPFont> fonts;
        std::vector<XMPTarnode> tarnodes;
        if (referenced->ReadExtFiles(refs)) meta->MergeExtFiles(refs);
        if (referenced->ReadFonts(fonts)) meta->MergeFonts(fonts);
        if (referenced->ReadCADFiles(cad)) meta->MergeCADFiles(cad);
        if (referenced->ReadTarnodes(tarnodes)) meta->MergeTarnodes(tarnodes);
        delete referenced;
      }
      onWalk.erase(path);
    }
    last = e.instanceID;
  }
  return count;
}

std::int32_t XMPSuite_FindReference(XMPJobMeta* meta, XMPWalkContext* walk) {
  std::unordered_set<std::string> onWalk;
  return Walk(meta, walk, onWalk);
}

std::int32_t XMPSuite_GetColorProfile(XMPJobMeta* meta, XMPProfileAnswer* answer) {
  if (!meta || !answer) return 0;
  XMPColorProfile profile;
  if (meta->ReadColorProfile(profile)) {
    CopyField(answer->profileName, sizeof answer->profileName, profile.name);
    answer->reserved = 0;
  }
  XMPBasic basic;
  if (!meta->ReadBasic(basic)) return 0;
  CopyField(answer->createDate, sizeof answer->createDate, basic.createDate);
  return 1;
}

std::int32_t XMPSuite_GetModificationInfo(XMPJobMeta* meta, XMPModificationAnswer* answer) {
  if (!meta || !answer) return 0;
  XMPComments c;
  if (!meta->ReadComments(c)) return 0;
  CopyField(answer->version, sizeof answer->version, c.version);
  CopyField(answer->modifier, sizeof answer->modifier, c.modifier);
  CopyField(answer->comments, sizeof answer->comments, c.comments);
  return 1;
}

std::int32_t XMPSuite_GetCreatorVersion(XMPJobMeta* meta, XMPCreatorAnswer* answer) {
  if (!answer) return 0;
  answer->name[0] = 0;
  answer->major = answer->minor = answer->build = 0;
  if (!meta) return 0;
  XMPBasic basic;
  if (!meta->ReadBasic(basic)) return 0;
  XMPSuite_ParseCreator(basic.creatorTool.c_str(), answer);
  return 1;
}

XMPDocBuilder* XMPSuite_BeginReferences(XMPJobMeta* meta) {
  auto* b = new XMPDocBuilder();
  b->meta = meta;
  if (meta) meta->ReadExtFiles(b->extFiles, true);
  b->listedAtBegin = b->extFiles.size();
  XMPDocBuilder_SetFolders(*b);
  return b;
}

void XMPSuite_AddImageReference(XMPDocBuilder* context, const char* path) {
  if (!context || !path) return;
  // The writer passes every image file it writes; an image the ticket already listed when the
  // context began is one of the document's own, counted by the ticket's walk, and writing it
  // does not count it again.
  const std::size_t listed = std::min(context->listedAtBegin, context->extFiles.size());
  std::vector<std::int32_t> counts(listed);
  for (std::size_t i = 0; i < listed; ++i) counts[i] = context->extFiles[i].count;
  XMPDocBuilder_AddReference(*context, path, "image", 0, -1);
  for (std::size_t i = 0; i < listed; ++i)
    if (context->extFiles[i].type == "image") context->extFiles[i].count = counts[i];
}

void XMPSuite_EndReferences(XMPDocBuilder* context) {
  if (!context) return;
  if (context->meta) context->meta->WriteExtFiles(context->extFiles);
  delete context;
}

void XMPSuite_ParseCreator(const char* text, XMPCreatorAnswer* answer) {
  answer->name[0] = 0;
  answer->major = answer->minor = answer->build = 0;
  if (!text) return;
  const char* digit = text;
  while (*digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  CopyField(answer->name, sizeof answer->name, std::string(text, static_cast<std::size_t>(digit - text)));
  if (*digit) {
    const char* end = digit;
    while (std::isdigit(static_cast<unsigned char>(*end))) ++end;
    if (end - digit <= 2) {
      answer->major = std::atoi(std::string(digit, static_cast<std::size_t>(end - digit)).c_str());
      if (*end) answer->minor = std::atoi(end + 1);
    }
  }
  if (const char* build = std::strstr(text, "build ")) answer->build = std::atoi(build + 6);
}

extern "C" XMP_SUITE* _XMP_AcquireSuite() {
  gSuite.Startup = &XMPSuite_Startup;
  gSuite.CreateForDocument = &XMPSuite_CreateForDocument;
  gSuite.Dispose = &XMPSuite_Dispose;
  gSuite.Serialize = &XMPSuite_Serialize;
  gSuite.Parse = &XMPSuite_Parse;
  gSuite.ReadFile = &XMPSuite_ReadFile;
  gSuite.FindReference = &XMPSuite_FindReference;
  gSuite.UpdateForDocument = &XMPSuite_UpdateForDocument;
  gSuite.GetColorProfile = &XMPSuite_GetColorProfile;
  gSuite.GetModificationInfo = &XMPSuite_GetModificationInfo;
  gSuite.GetCreatorVersion = &XMPSuite_GetCreatorVersion;
  gSuite.BeginReferences = &XMPSuite_BeginReferences;
  gSuite.AddImageReference = &XMPSuite_AddImageReference;
  gSuite.EndReferences = &XMPSuite_EndReferences;
  return &gSuite;
}

namespace {

// The kernel's form of the table: every slot takes three pointers and answers a value.
template <class T>
T* As(void* p) {
  return static_cast<T*>(p);
}

const DOCXMP_SUITE kKernelTable = {{
    [](void* a, void*, void*) -> std::intptr_t { return _XMP_AcquireSuite()->Startup(a); },
    [](void* a, void* b, void*) -> std::intptr_t {
      return reinterpret_cast<std::intptr_t>(_XMP_AcquireSuite()->CreateForDocument(As<OBJ>(a), As<XMPDocOptions>(b)));
    },
    [](void* a, void*, void*) -> std::intptr_t {
      _XMP_AcquireSuite()->Dispose(As<XMPJobMeta>(a));
      return 0;
    },
    [](void* a, void* b, void* c) -> std::intptr_t {
      return _XMP_AcquireSuite()->Serialize(As<XMPJobMeta>(a), As<std::int32_t>(b), As<char*>(c));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      return reinterpret_cast<std::intptr_t>(
          _XMP_AcquireSuite()->Parse(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(a)), As<char>(b)));
    },
    [](void* a, void*, void*) -> std::intptr_t {
      return reinterpret_cast<std::intptr_t>(_XMP_AcquireSuite()->ReadFile(As<char>(a)));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      return _XMP_AcquireSuite()->FindReference(As<XMPJobMeta>(a), As<XMPWalkContext>(b));
    },
    [](void* a, void* b, void* c) -> std::intptr_t {
      return _XMP_AcquireSuite()->UpdateForDocument(As<OBJ>(a), As<XMPJobMeta>(b), As<XMPDocOptions>(c));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      return _XMP_AcquireSuite()->GetColorProfile(As<XMPJobMeta>(a), As<XMPProfileAnswer>(b));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      return _XMP_AcquireSuite()->GetModificationInfo(As<XMPJobMeta>(a), As<XMPModificationAnswer>(b));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      return _XMP_AcquireSuite()->GetCreatorVersion(As<XMPJobMeta>(a), As<XMPCreatorAnswer>(b));
    },
    [](void* a, void*, void*) -> std::intptr_t {
      return reinterpret_cast<std::intptr_t>(_XMP_AcquireSuite()->BeginReferences(As<XMPJobMeta>(a)));
    },
    [](void* a, void* b, void*) -> std::intptr_t {
      _XMP_AcquireSuite()->AddImageReference(As<XMPDocBuilder>(a), As<char>(b));
      return 0;
    },
    [](void* a, void*, void*) -> std::intptr_t {
      _XMP_AcquireSuite()->EndReferences(As<XMPDocBuilder>(a));
      return 0;
    },
}};

}  // namespace

const DOCXMP_SUITE* XMPSuite_KernelTable() { return &kKernelTable; }
