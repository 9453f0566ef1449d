// Conversions between UTC instants and the process's local time zone.
#include "platform/os/os.h"

#include <ctime>
#include <mutex>

namespace qxos {

bool UtcToLocal(std::int64_t utcSeconds, LocalTime& out) {
  time_t t = static_cast<time_t>(utcSeconds);
  out = LocalTime{};
  if (!localtime_r(&t, &out.fields)) return false;
  out.utcOffsetSeconds = out.fields.tm_gmtoff;
  out.daylightSaving = out.fields.tm_isdst > 0;
  return true;
}

bool UtcToBroken(std::int64_t utcSeconds, std::tm& out) {
  time_t t = static_cast<time_t>(utcSeconds);
  return gmtime_r(&t, &out) != nullptr;
}

bool LocalToUtc(const std::tm& local, int isDst, std::int64_t& utcSeconds) {
  std::tm copy = local;
  copy.tm_isdst = isDst;
  copy.tm_wday = -1;
  time_t t = mktime(&copy);
  // mktime answers -1 both for failure and for one second before 1970; tm_wday tells them apart.
  if (t == static_cast<time_t>(-1) && copy.tm_wday == -1) return false;
  utcSeconds = static_cast<std::int64_t>(t);
  return true;
}

std::int64_t BrokenToUtc(const std::tm& utc) {
  std::tm copy = utc;
  return static_cast<std::int64_t>(timegm(&copy));
}

void ResetTimeZone() { tzset(); }

long StandardTimeOffset() {
  tzset();
  return timezone;
}

void CurrentTime(std::int64_t& seconds, std::uint32_t& microseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  seconds = static_cast<std::int64_t>(now.tv_sec);
  microseconds = static_cast<std::uint32_t>(now.tv_nsec / 1000);
}

}  // namespace qxos
