// Loadable modules through the dynamic loader.
#include "platform/os/os.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <vector>

namespace qxos {

void* LoadModule(const std::string& path, std::string& error) {
  error.clear();
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    error = text ? text : "cannot load module";
  }
  return handle;
}

void* ModuleSymbol(void* module, const std::string& name) {
  if (!module) return nullptr;
  dlerror();
  return dlsym(module, name.c_str());
}

bool UnloadModule(void* module) { return module && dlclose(module) == 0; }

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
  // The main program's entry has no name of its own (the loader reports it as invoked, possibly
  // relative to a former working folder): ask the kernel for its full path.
  if (!map || !map->l_name || !*map->l_name) {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
  }
  return info.dli_fname ? info.dli_fname : "";
}

const char* ModuleExtension() { return ".so"; }

}  // namespace qxos
