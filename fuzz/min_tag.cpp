// Minimal tags and modified-Lab tables from outside: the first byte picks the reader, the
// rest is the data:
//   0 a serialised minimal tag list (read, every tag checked, written and read again),
//   1 one minimal tag record (checked, its kind looked up),
//   2 a modified-Lab table file (written to a scratch file and read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "md_tetra.h"
#include "qxcms_min_tag.h"
#include "reuse/reuse_error.h"
#include "tgamutmap.h"

namespace {

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void tag_list(const uint8_t* data, size_t size) {
  if (size > CMSIF_TAG_LIST_MAX_BLOCK) return;
  CMSIF_MIN_TAG_LIST* list = CMSIF_min_tag_list_read(data, static_cast<uint32_t>(size));
  if (!list) return;
  for (const CMSIF_MIN_TAG& t : list->tags) {
    if (qxcms_min_tag_valid(t.bytes.data(), static_cast<uint32_t>(t.bytes.size())))
      qxcms_min_tag_kind_from_name(reinterpret_cast<const char*>(t.bytes.data() + 160));
    CMSIF_min_tag_list_find(list, t.Name().c_str());
  }
  std::vector<uint8_t> out(CMSIF_min_tag_list_size(list));
  if (!out.empty() && CMSIF_min_tag_list_write(list, out.data(), static_cast<uint32_t>(out.size()))) {
    CMSIF_MIN_TAG_LIST* again = CMSIF_min_tag_list_read(out.data(), static_cast<uint32_t>(out.size()));
    if (!again || again->tags.size() != list->tags.size()) __builtin_trap();
    CMSIF_min_tag_list_free(again);
  }
  CMSIF_min_tag_list_free(list);
}

void tag_record(const uint8_t* data, size_t size) {
  if (size > CMSIF_TAG_LIST_MAX_BLOCK) return;
  const uint32_t length = static_cast<uint32_t>(size);
  if (!qxcms_min_tag_valid(data, length)) return;
  // A valid record's sizes lie within it.
  if (get32(data + 232) > length || get32(data + 228) > get32(data + 232) - CMSIF_MIN_TAG_FIXED) __builtin_trap();
  qxcms_min_tag_kind_from_name(std::string(reinterpret_cast<const char*>(data + 160), 63).c_str());
  qxcms_min_tag_to_proc(nullptr, data, length);
}

void modlab_table(const uint8_t* data, size_t size) {
  char path[] = "/tmp/qxfuzz_modlab_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    md_tetrad_t* t = nullptr;
    if (TGamutMapFocus::ReadModLabTable(path, &t) == 0) md_tetrad_free(t);
  }
  std::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int quiet = reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  (void)quiet;
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      tag_list(data + 1, size - 1);
      break;
    case 1:
      tag_record(data + 1, size - 1);
      break;
    default:
      modlab_table(data + 1, size - 1);
      break;
  }
  return 0;
}
