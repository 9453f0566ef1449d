#include "QuorColorSettings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "VornInkBookSuite.h"
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tlibrary.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

namespace fs = std::filesystem;

namespace {

// Profiles of working spaces are small; a larger file is not read whole.
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;

uint32_t Big32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool ReadWhole(const fs::path& path, std::vector<unsigned char>& out) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < 132 || size > kMaxProfileBytes) return false;
  std::ifstream in(path, std::ios::binary);
  out.resize(size_t(size));
  return in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size)) && in.gcount() == std::streamsize(size);
}

// The first 132 bytes of a profile: the header's signature and a tag count that fits.
bool LooksLikeProfile(const unsigned char* d, size_t size) {
  return size >= 132 && std::memcmp(d + 36, "acsp", 4) == 0 && Big32(d + 128) <= (size - 132) / 12;
}

std::map<std::string, std::string>& ProcessCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

// The process a tag list built from the profile's data describes; "" when none.
std::string ProcessOfData(const std::vector<unsigned char>& data) {
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  if (!h) return {};
  TTagList* list = TCMSLibrary::TCMS_TagListNew(h, data.data(), uint32_t(data.size()));
  if (!list) return {};
  std::string name;
  if (TProc* p = TCMS_TagListGetProc(list, 0)) {
    if (const char* file = TCMS_ProcGetFileName(p)) name = file;
    TCMS_ProcRelease(p);
  }
  TCMS_TagListDelete(list);
  return name;
}

bool IsProcess(const std::string& name) {
  const char* type = nullptr;
  int32_t black = -1, inks = 0;
  return !name.empty() && TCMS_ProcFacGetProcInfo(name.c_str(), &type, &black, &inks, nullptr, nullptr) == 0;
}

}  // namespace

std::string QuorPlugin_ProfileDescription(const unsigned char* d, size_t size) {
  if (!d || !LooksLikeProfile(d, size)) return {};
  const uint32_t count = Big32(d + 128);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = d + 132 + 12 * size_t(i);
    const uint32_t offset = Big32(e + 4), length = Big32(e + 8);
    if (std::memcmp(e, "desc", 4) != 0) continue;
    if (offset > size || length > size - offset || length < 12) return {};
    const unsigned char* t = d + offset;
    if (std::memcmp(t, "desc", 4) == 0) {
      // Text description: an ASCII count (with its terminating zero) and the text.
      const uint32_t n = Big32(t + 8);
      if (n == 0 || n > length - 12) return {};
      std::string s(reinterpret_cast<const char*>(t + 12), n);
      return s.substr(0, s.find('\0'));
    }
    if (std::memcmp(t, "mluc", 4) == 0 && length >= 28) {
      // Multi-localised text: the UTF-16BE text of the English (United States) record, else of
      // the first; characters outside ASCII read as '?'.
      const uint32_t records = Big32(t + 8), recordSize = Big32(t + 12);
      if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
      uint32_t pick = 0;
      for (uint32_t r = 0; r < records; ++r)
        if (std::memcmp(t + 16 + size_t(r) * recordSize, "enUS", 4) == 0) {
          pick = r;
          break;
        }
      const unsigned char* rec = t + 16 + size_t(pick) * recordSize;
      const uint32_t bytes = Big32(rec + 4), at = Big32(rec + 8);
      if (at > length || bytes > length - at) return {};
      std::string s;
      for (uint32_t k = 0; k + 1 < bytes; k += 2) {
        const unsigned c = (unsigned(t[at + k]) << 8) | t[at + k + 1];
        if (c == 0) break;
        s.push_back(c < 0x80 ? char(c) : '?');
      }
      return s;
    }
    return {};
  }
  return {};
}

std::string QuorPlugin_FindProfileFile(const std::string& name, const std::string& folder) {
  if (name.empty() || name.size() > 1024) return {};
  std::vector<fs::path> folders;
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  if (h)
    if (const char* root = TCMSLibrary::TCMS_LibraryGetCMSRoot(h); root && *root)
      for (const char* tree : {"w", "r"}) folders.push_back(fs::path(root) / tree / "icc");
  if (!folder.empty()) folders.push_back(folder);
  for (const fs::path& dir : folders) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    // By file name first, then by description; files in name order so the answer is stable.
    if (fs::path f = dir / name; name.find('/') == std::string::npos && fs::is_regular_file(f, ec)) return f.string();
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && files.size() < 4096; it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::vector<unsigned char> data;
      if (ReadWhole(f, data) && QuorPlugin_ProfileDescription(data.data(), data.size()) == name) return f.string();
    }
  }
  return {};
}

std::string QuorPlugin_ProcessOfProfile(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return {};
  auto& cache = ProcessCache();
  if (auto it = cache.find(nameOrPath); it != cache.end()) return it->second;
  std::string process;
  if (nameOrPath.front() != '/' && IsProcess(nameOrPath)) {
    process = nameOrPath;  // a working space named as a process of the colour data
  } else {
    std::string path = nameOrPath.front() == '/' ? nameOrPath : QuorPlugin_FindProfileFile(nameOrPath, "");
    if (path.empty()) {
      char folder[1024] = {};
      if (ZRW_GetFolderPath(kAIColorSettingsFolderType, false, folder, sizeof folder) == kNoErr && folder[0])
        path = QuorPlugin_FindProfileFile(nameOrPath, folder);
    }
    std::vector<unsigned char> data;
    if (!path.empty() && ReadWhole(path, data)) process = ProcessOfData(data);
  }
  if (!process.empty()) cache[nameOrPath] = process;
  return process;
}

namespace {
struct KernelColorSettings {
  int intent = 3;
  int blackPointCompensation = 0;
} gKernelColor;
}  // namespace

void COCOSFM_set_rendering_intent(int intent) {
  if (intent >= 2 && intent <= 5) gKernelColor.intent = intent;
}
int COCOSFM_get_rendering_intent() { return gKernelColor.intent; }
void COCOSFM_set_black_point_compensation(int on) { gKernelColor.blackPointCompensation = on ? 1 : 0; }
int COCOSFM_get_black_point_compensation() { return gKernelColor.blackPointCompensation; }

int QuorPlugin_KernelRenderingIntent(ASInt32 hostIntent) {
  switch (hostIntent) {
    case 0:
      return 2;
    case 2:
      return 4;
    case 3:
      return 5;
    default:
      return 3;
  }
}

int QuorPlugin_SyncColorSettings() {
  // The host's intent and black point compensation; a host without the suite leaves the
  // kernel's as they are.
  const void* block = nullptr;
  SPBasicSuite* basic = sSPBasicSuite ? sSPBasicSuite : ZRW_AISuiteManager::Instance().GetBasicSuite();
  if (basic &&
      basic->AcquireSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion, &block) == kNoErr &&
      block) {
    const auto* conversion = static_cast<const OverrideAIColorConversionSuite*>(block);
    ASInt32 intent = 1;
    if (conversion->GetRenderingIntent && conversion->GetRenderingIntent(&intent) == kNoErr)
      COCOSFM_set_rendering_intent(QuorPlugin_KernelRenderingIntent(intent));
    AIBoolean on = false;
    if (conversion->GetBlackPointCompensation && conversion->GetBlackPointCompensation(&on) == kNoErr)
      COCOSFM_set_black_point_compensation(on);
    basic->ReleaseSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion);
  }
  char name[512] = {};
  std::string process;
  if (ZRW_GetColorProfileName(2, name, sizeof name) == kNoErr && name[0]) process = QuorPlugin_ProcessOfProfile(name);
  VornInkBookSuite_SetWorkingCMYKProcess(process.empty() ? nullptr : process.c_str());
  return process.empty() ? 0 : 1;
}
