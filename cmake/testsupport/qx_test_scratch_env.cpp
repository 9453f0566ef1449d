// Linked into every test program: the PDF library's font-list cache and Qt's runtime folder go
// into a scratch folder of the build (QX_TEST_SCRATCH_DIR) instead of the temporary folder, so
// that a run of the suite leaves $TMPDIR as it found it. Set before main, for the test and every
// program it starts; a value the environment already has is kept (a test that checks the
// defaults unsets the variable itself).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool OwnPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  }
  return ::chmod(path.c_str(), 0700) == 0;
}

const bool kScratchEnvironment = [] {
  const std::string base = QX_TEST_SCRATCH_DIR;
  ::mkdir(base.c_str(), 0700);
  ::setenv("PDFLIB_CACHE_DIR", base.c_str(), 0);
  const std::string runtime = base + "/runtime-" + std::to_string(::getuid());
  if (OwnPrivateFolder(runtime)) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  return true;
}();

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer of GCC 12 takes a dynamically loaded module's thread-local block that
// happens to start 16 bytes past a page boundary for one with an old C library's header in
// front of it, and reads its bounds from the bytes before it; the leak checker then crashes at
// the end of a test that loaded plug-ins, after every test passed. The module blocks are left
// unhooked (the checker still scans every thread's stack and static thread-local data). Weak,
// so that a program with options of its own keeps them; $ASAN_OPTIONS still overrides it.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
