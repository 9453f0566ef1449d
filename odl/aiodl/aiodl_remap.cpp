// The link-remapping pipe of placed images.
#include "aiodl/aiodl_remap.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_placed.h"
#include "odl/odl_keys.h"
#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/pfs_path.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

constexpr size_t kMessageMax = 1024;

// ASCII case is ignored on every platform here, so two names that differ in case alone count as
// one file, even on a file system that keeps them apart.
bool SamePath(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Folders and devices do not count. stat follows symbolic links, so a link to a regular file does.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether text has a '.' after its last backslash (anywhere without a backslash).
bool HasType(const std::string& text) {
  const size_t slash = text.rfind('\\');
  return text.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}

// A failed conversion gives an empty string, which the callers store as the link text, so the
// image then carries no link name. An empty base is passed on as null, the same as no base.
std::string MakePfs(const std::string& local, const char* base) {
  char out[PFS_NAME_MAX] = {};
  if (!PFS_make_pfs(out, local.c_str(), base && *base ? base : nullptr)) return std::string();
  return out;
}

// Record handed to the notifier. Both pointers aim into strings owned by the copiedFiles_ map, not
// into locals of the copying method.
struct CopiedNotification {
  const char* source;
  const char* copy;
};

VURO_Object* ControllerOf(ODLP_TAI* exporter) {
  ODL_TEnvironment* env = exporter ? exporter->Environment() : nullptr;
  return env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
}

}  // namespace

// Turns a share name into the escaped form that RemapLinkPath compares with its path. A single
// backslash becomes "/", so "My Jobs\A" gives "My%20Jobs/A". A backslash that is last, or that
// stands before another backslash, is escaped as "%5C" instead. Bytes outside the plain set are
// escaped one by one, so a two-byte UTF-8 character becomes two "%XX" groups.
std::string EscapeForPfs(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\\') {
      out += '/';
    } else if (c == '-' || c == '.' || c == '/' || c == '_' || c == '@' || (c >= '0' && c <= '9') ||
               (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the closing zero; the unsigned char above keeps the value
      // within 255, so two digits suffice.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The map and the destination are kept as pointers, not copied: both must outlive the pipe. A null
// map is allowed and acts as an empty one.
ODL_TPipeRemapImageLink::ODL_TPipeRemapImageLink(ODL_TEnvironment* env, ODLP_TAI* exporter, bool dropLinks,
                                                 bool mapLinkPaths, const std::vector<LinkPathMapEntry>* map,
                                                 const char* destination, bool copyLinkedFile)
    : ODL_TPipe(env),
      exporter_(exporter),
      dropLinks_(dropLinks),
      mapLinkPaths_(mapLinkPaths),
      copyLinkedFile_(copyLinkedFile),
      map_(map),
      destination_(destination ? destination : "") {}

ODL_TPipeRemapImageLink::~ODL_TPipeRemapImageLink() { ODL_TPipeRemapImageLink::Reset(); }

// Drops the computed links but keeps copiedFiles_, so a file copied in an earlier job is found
// again and not copied twice.
void ODL_TPipeRemapImageLink::Reset() {
  ODL_TPipe::Reset();
  imageLinkCache_.clear();
  xmpLinkCache_.clear();
}

// Returns true when copiedFiles_ names a usable copy of source in folder, which RemapLinkPath then
// reads. On false the caller keeps the link to the original file.
bool ODL_TPipeRemapImageLink::CopyLinkedFile(const std::string& source, const std::string& folder) {
  auto known = copiedFiles_.find(source);
  if (known != copiedFiles_.end()) {
    // Copied before (in an earlier job of this pipe): the copy is named while it still exists.
    if (FileExists(known->second) || SamePath(known->second, source)) return true;
    // The copy has vanished since: forgetting it lets the code below copy the file again and frees
    // its name for another source.
    copiedFiles_.erase(known);
  }
  char name[FDB_SPEC_MAX] = {};
  char target[PFS_NAME_MAX] = {};
  if (!PFS_fparse(name, source.c_str(), nullptr, "/nam/typ") || !name[0] || !PFS_concat(target, folder.c_str(), name))
    return false;
  // A file that already lies in the destination is not copied onto itself; it is entered as its
  // own copy at the end, without a notification.
  if (!SamePath(source, target)) {
    // A copy never replaces the copy of another linked file of the same name.
    for (const auto& [other, copy] : copiedFiles_)
      if (SamePath(copy, target) && other != source) {
        // With "/a/logo.tif" already copied to "/out/logo.tif", a later "/b/logo.tif" ends here:
        // it is reported, and its link goes on naming the original.
        if (auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface())) {
          char title[kMessageMax], text[kMessageMax];
          std::snprintf(title, sizeof title, QX_TranslateText("Linked file %s was not copied"), source.c_str());
          std::snprintf(text, sizeof text,
                        QX_TranslateText("Linked file %s was not copied: %s is the copy of another linked file."),
                        source.c_str(), target);
          messages->ReportWarning(ControlAi::CurrentArt(ControllerOf(exporter_)), title, text);
        }
        return false;
      }
    // The copy is written beside the target and renamed over it.
    if (!PFS_copy(nullptr, source.c_str(), target)) return false;
    // Entered only after the copy has succeeded, so a failed copy is tried again the next time the
    // file is asked for.
    copiedFiles_[source] = target;
    CopiedNotification record{copiedFiles_.find(source)->first.c_str(), copiedFiles_[source].c_str()};
    if (sAINotifierSuite) sAINotifierSuite->Notify("PDFExportFileIsCopiedNotifier", &record);
    return true;
  }
  copiedFiles_[source] = target;
  return true;
}

void ODL_TPipeRemapImageLink::Configure() {
  // The exporter's options as they are now: a client may change them between jobs.
  const ODLP_TAIOptions& o = exporter_->Options();
  dropLinks_ = o.embedded && !o.embedWithLinkInfo;
  mapLinkPaths_ = exporter_->MapLinkPaths();
  copyLinkedFile_ = o.copyLinkedFile != 0;
}

// Works out the link text for one path and caches it; a kind of 0 is for the image itself, any
// other for the second cache. Precedence is fixed: dropping links beats copying, and path mapping
// switches copying off. A null path does nothing, and a null buffer just fills the cache, which is
// how ObjectImage uses it.
void ODL_TPipeRemapImageLink::RemapLinkPath(const char* path, char* buffer, int32_t kind, int32_t size) {
  if (!path) return;
  // Two caches, because the same path can give two texts: without a mapping match, kind 1 is
  // converted against the destination while kind 0 keeps the full name.
  auto& cache = kind == 0 ? imageLinkCache_ : xmpLinkCache_;
  auto found = cache.find(path);
  if (found == cache.end()) {
    const std::string pfs = MakePfs(path, nullptr);
    // The name as "file://" node "/" components: this path layer leaves out the node of a path
    // of this machine ("file:/" and the absolute path), which is then this machine's name.
    std::string nodeForm;
    if (pfs.compare(0, 7, "file://") == 0) {
      nodeForm = pfs;
    } else if (pfs.compare(0, 6, "file:/") == 0) {
      if (const std::string node = qxos::HostName(); !node.empty()) nodeForm = "file://" + node + pfs.substr(5);
    }
    std::string host, first, rest;
    if (!nodeForm.empty()) {
      const size_t a = nodeForm.find('/', 7);
      const size_t b = a == std::string::npos ? std::string::npos : nodeForm.find('/', a + 1);
      if (b != std::string::npos) {
        host = nodeForm.substr(7, a - 7);
        first = nodeForm.substr(a + 1, b - a - 1);
        rest = nodeForm.substr(b + 1);
      }
    }
    const std::string q = first + "/" + rest;
    LinkEntry link{pfs, 0};
    if (dropLinks_) {
      link.text.clear();
    } else if (copyLinkedFile_ && !mapLinkPaths_) {
      char folder[FDB_SPEC_MAX] = {};
      PFS_fparse(folder, destination_, nullptr, "NODE,DEVICE,DIRECTORY");
      // If the copy fails, link.text stays the full name of the original file.
      if (folder[0] && CopyLinkedFile(path, folder)) link.text = MakePfs(copiedFiles_[path], destination_);
    } else {
      bool matched = false;
      for (const LinkPathMapEntry& e : map_ ? *map_ : std::vector<LinkPathMapEntry>{}) {
        // The share as components: an absolute folder of this system ("/srv/jobs") is compared
        // without its root, as a drive folder is compared from its drive.
        std::string local = EscapeForPfs(e.localShare);
        // A leading double slash is left alone; only a single root slash goes, since q never
        // starts with the root.
        if (local.size() > 1 && local[0] == '/' && local[1] != '/') local.erase(0, 1);
        if (strcasecmp(e.machineName.c_str(), host.c_str()) != 0 || q.size() <= local.size() ||
            strncasecmp(q.c_str(), local.c_str(), local.size()) != 0 || q[local.size()] != '/')
          continue;
        link.text = "file://" + host + "/" + EscapeForPfs(e.serverShare) + q.substr(local.size());
        link.remapped = 1;
        matched = true;
        break;
      }
      if (!matched && kind == 1) link.text = MakePfs(link.text, destination_);
    }
    found = cache.emplace(path, link).first;
  }
  // A text longer than the buffer is cut to size - 1 characters and still ends with a zero.
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", found->second.text.c_str());
}

// Passes the image on with its link name replaced in a copy of the hints; the caller's hints stay
// untouched.
int32_t ODL_TPipeRemapImageLink::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                             uint32_t planes, uint32_t request, uint32_t instance,
                                             const OfferedDataMode* offered, RequestedDataMode* requested,
                                             const ImageHints* hints) {
  if (offered && offered->bitsPerSample == 16) {
    // Kept as a flag because the return value alone does not tell the caller why the image was
    // refused; the third hook of ODLPAI_InstallRemapPipe reads it.
    refused16Bit = 1;
    return ODL_RefuseImage;
  }
  refused16Bit = 0;
  // The link is the hints' master file; only an image without hints is named by its object name.
  // Hints without a master file (an image that has no file) leave the image as it is.
  const char* path = hints ? hints->masterFile : name;
  if (!path || !*path)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  // The link is worked out once, at the first request of the first instance; later calls for the
  // same image read the cache below.
  if (request == 0 && instance == 0) RemapLinkPath(path, nullptr, 0, 0);
  ImageHints copied = hints ? *hints : ImageHints{};
  const std::string linkPath = path;
  LinkEntry link;
  if (auto it = imageLinkCache_.find(linkPath); it != imageLinkCache_.end()) link = it->second;
  std::string text = link.text;
  // A copied file is named by its local path instead of its "file:" name. If the conversion fails,
  // the text stays as it was.
  if (!text.empty() && copyLinkedFile_ && !mapLinkPaths_) {
    char local[PFS_NAME_MAX] = {};
    if (PFSToLocalName(local, text.c_str(), destination_) == 0) {
      std::string name2 = local;
      // The conversion may bring in a file type that the link did not have; it is cut off again,
      // so "Logo.tif" for the link "Logo" becomes "Logo".
      if (!HasType(text) && HasType(name2)) name2.resize(name2.rfind('.'));
      text = name2;
    }
  }
  // Points into text, so text has to live until ObjectImage of the next component has returned. A
  // dropped link arrives there as an empty name.
  copied.masterFile = text.c_str();
  // The next component does not check the external reference while the image passes.
  ODL_TBase* next = Next();
  int32_t yes = 1, no = 0;
  if (next) next->Option("NOEXTERNREFCHECK", &yes, kVURO_Boolean);
  const int32_t result =
      ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, &copied);
  // The option is set back to 0, not to an earlier value, and the reference obtained from Next()
  // is given back.
  if (next) {
    next->Option("NOEXTERNREFCHECK", &no, kVURO_Boolean);
    ODL_ConsumerRelease(next);
  }
  if (link.remapped && !text.empty())
    if (auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface())) {
      char title[kMessageMax], message[kMessageMax];
      std::snprintf(title, sizeof title, QX_TranslateText("Image path remapped to %s"), text.c_str());
      std::snprintf(message, sizeof message, QX_TranslateText("Linked file path %s remapped to %s"), linkPath.c_str(),
                    text.c_str());
      messages->ReportInformation(ControlAi::CurrentArt(ControllerOf(exporter_)), title, message);
    }
  return result;
}

// The caller receives the pipe with one reference already counted and has to release it. The
// exporter must not be null.
ODL_TBase* ODL_TPipeRemapImageLink_Create(ODL_TEnvironment* env, ODLP_TAI* exporter) {
  const ODLP_TAIOptions& o = exporter->Options();
  auto* pipe = new ODL_TPipeRemapImageLink(env, exporter, o.embedded && !o.embedWithLinkInfo, exporter->MapLinkPaths(),
                                           &exporter->LinkPathMap(), o.copyLinkedDest, o.copyLinkedFile != 0);
  ODL_ConsumerAddRef(pipe);
  return pipe;
}

// The pointer must have been an ODL_TBase* before it became void*, as the cast back assumes
// exactly that. Another kind of pipe, or null, gives false and leaves the buffer alone.
bool ODLPAI_RemapLinkMapper(void* pipe, const char* path, bool copy, char* buffer, int32_t size) {
  auto* remap = dynamic_cast<ODL_TPipeRemapImageLink*>(static_cast<ODL_TBase*>(pipe));
  if (!remap) return false;
  remap->RemapLinkPath(path, buffer, copy ? 1 : 0, size);
  return true;
}

// Must run before placed images need the pipe: it hands over how to create it, how to give it the
// art and how to ask whether the last image was refused for its 16 bits.
void ODLPAI_InstallRemapPipe() {
  ODLPAI_SetRemapPipe(
      ODL_TPipeRemapImageLink_Create,
      [](ODL_TBase* pipe, AIArtHandle art) {
        if (auto* remap = dynamic_cast<ODL_TPipeRemapImageLink*>(pipe)) remap->SetArt(art);
      },
      [](ODL_TBase* pipe) {
        auto* remap = dynamic_cast<ODL_TPipeRemapImageLink*>(pipe);
        return remap && remap->refused16Bit != 0;
      });
}
