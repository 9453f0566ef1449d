// Contour text files: the reader replays a file into recording engines (full and vector
// level). Integer files are also written back and read again, which must give the same records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourFiles.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = qxfuzz::WriteInput("input.contours", data, size);
  {
    TContourFileReader reader(path);
    ADT::TDoubleContourBuffer full;
    reader.ReadContours(full);
  }
  {
    TContourFileReader reader(path);
    ADT::TDoubleContourBuffer vector_level;
    reader.ReadVectorContours(vector_level);
  }
  TContourFileReader reader(path);
  if (!reader.IsValid() || !reader.IsIntegerFile()) return 0;
  ADT::TIntContourBuffer first;
  if (!reader.ReadContours(first)) return 0;
  std::string written = qxfuzz::ScratchDir() + "/written.contours";
  {
    ADT::TIntContourOutputFile out(written, false);
    if (!out.IsValid()) std::abort();
    ADT::Replay(first, out);
  }
  TContourFileReader again(written);
  ADT::TIntContourBuffer second;
  if (!again.IsIntegerFile() || !again.ReadContours(second)) std::abort();
  if (second.Records() != first.Records()) std::abort();
  return 0;
}
