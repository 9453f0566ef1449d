// The image I/O objects made while the plug-in loads.
#include <iobase/iob_statics.h>

#include <cstdlib>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QX_TUInt64 Ticks(const timeval& t) {
  return (static_cast<QX_TUInt64>(t.tv_sec) * 1000000u + static_cast<QX_TUInt64>(t.tv_usec)) * 10u;
}

IOB_TProfile* g_profile = nullptr;

void DeleteProfileAtExit() {
  try {
    delete g_profile;
  } catch (...) {
  }
  g_profile = nullptr;
}

// Made with the plug-in's static objects.
const bool g_made = [] {
  g_profile = new (std::nothrow) IOB_TProfile();
  std::atexit(&DeleteProfileAtExit);
  IOB_Statics();
  return true;
}();

}  // namespace

IOB_TProfile::IOB_TProfile() : m_process(getpid()) {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    m_kernel = Ticks(usage.ru_stime);
    m_user = Ticks(usage.ru_utime);
  }
}

IOB_TProfile::~IOB_TProfile() = default;

IOB_TProfile* IOB_ProcessProfile() { return g_profile; }

IOB_TStaticObjects& IOB_Statics() {
  static IOB_TStaticObjects objects;
  return objects;
}
