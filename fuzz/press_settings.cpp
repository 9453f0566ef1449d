// Press settings files (".press"): read from memory and from a file alike; a record read is
// written and read back to a fixed point (the first write of a record of the first generation
// carries its version 1 and reads back complete, as version 3).
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_util.h"
#include "reuse/press_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  PRESS_SETTINGS* read = PRESSFILE_parse(text, size, "fuzz");
  const std::string path = qxfuzz::WriteInput("input.press", data, size);
  PRESS_SETTINGS* loaded = PRESSFILE_load(path.c_str(), "fuzz");
  qxfuzz::Check((read == nullptr) == (loaded == nullptr), "the file reader and the text reader agree");
  if (read) {
    qxfuzz::Check(PRESSFILE_equal(*read, *loaded), "the same record from memory and from a file");
    qxfuzz::Check(read->version == 1 || read->version == 3, "a record read is of a known generation");
    const std::string first = PRESSFILE_format(*read);
    PRESS_SETTINGS* again = PRESSFILE_parse(first.data(), first.size(), "fuzz");
    qxfuzz::Check(again != nullptr && again->version == 3, "a written record reads back complete");
    const std::string second = PRESSFILE_format(*again);
    const std::string target = qxfuzz::ScratchDir() + "/written.press";
    qxfuzz::Check(PRESSFILE_write(target.c_str(), *again, 1) == 1, "a record is written");
    PRESS_SETTINGS* back = PRESSFILE_load(target.c_str(), "fuzz");
    qxfuzz::Check(back != nullptr && PRESSFILE_equal(*back, *again), "a written file reads back equal");
    qxfuzz::Check(PRESSFILE_format(*back) == second, "writing is a fixed point after one round");
    std::remove(target.c_str());
    PRESSFILE_free(&back);
    PRESSFILE_free(&again);
  }
  PRESSFILE_free(&read);
  PRESSFILE_free(&loaded);
  return 0;
}
