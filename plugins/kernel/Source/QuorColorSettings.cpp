#include "QuorColorSettings.h"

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
#include "tcms_processwide.h"
#include "tlibrary.h"
#include "tools/cocosfm.h"
#include "tools/iccfind.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

namespace fs = std::filesystem;

namespace {

// Profiles of working spaces are small; a larger file is not read whole.
constexpr std::uintmax_t kMaxProfileBytes = 64u << 20;

bool ReadWhole(const fs::path& path, std::vector<unsigned char>& out) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < 132 || size > kMaxProfileBytes) return false;
  std::ifstream in(path, std::ios::binary);
  out.resize(size_t(size));
  return in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size)) && in.gcount() == std::streamsize(size);
}

std::map<std::string, std::string>& ProcessCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

// The process a tag list built from the profile's data describes; "" when none. The list is
// read as the colour management's own kind or else as an ICC profile, so that every ICC profile
// gives the process it describes.
std::string ProcessOfData(const std::vector<unsigned char>& data) {
  if (!TCMS_IsInitialized()) return {};
  TTagList* list = TCMS_TagListNewFromData(data.data(), uint32_t(data.size()));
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
  char text[kICC_PathSize];
  return ICC_profile_description(d, size, text, sizeof text) ? std::string(text) : std::string();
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
    char found[kICC_PathSize];
    if (ICC_find_by_description(name.c_str(), found, dir.c_str())) return found;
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
  // The monitor's profile (the host's setting, at most 256 characters); with both processes
  // found, the working CMYK prints and the monitor shows.
  char monitor[257] = {};
  const std::string screen =
      ICC_monitor_profile_path(monitor, sizeof monitor) == 1 ? QuorPlugin_ProcessOfProfile(monitor) : std::string();
  if (!process.empty() && !screen.empty()) {
    COCOSFM_set_print_process(process.c_str());
    COCOSFM_set_screen_process(screen.c_str());
  }
  return 1;
}
