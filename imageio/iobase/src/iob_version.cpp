// The registration of version lists with the optional registry module "IOB_VER".
#include <iobase/iob_version.h>

#include <dlfcn.h>

#include <string>

namespace {

const char* g_registryFolder = nullptr;

// Any address inside this module, for dladdr.
void Anchor() {}

}  // namespace

const char* IOB_VersionRegistration::OwnFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }();
  return folder.c_str();
}

void IOB_VersionRegistration::SetRegistryFolderForTesting(const char* folder) { g_registryFolder = folder; }

IOB_VersionRegistration::IOB_VersionRegistration(IOB_VersionList* list) {
  // Only by full path: a bare name would let the search path pick any library of that name.
  const std::string folder = g_registryFolder ? g_registryFolder : OwnFolder();
  if (folder.empty()) return;
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + "IOB_VER.so";
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) return;
  m_register = dlsym(m_handle, "IOB_VersionRegister");
  m_print = dlsym(m_handle, "IOB_VersionPrint");
  m_sorted = dlsym(m_handle, "IOB_VersionSorted");
  if (m_register) reinterpret_cast<void (*)(IOB_VersionList*)>(m_register)(list);
}

IOB_VersionRegistration::~IOB_VersionRegistration() {
  if (m_handle) dlclose(m_handle);
  m_handle = nullptr;
}
