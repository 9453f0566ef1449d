// Memory of the JPEG module: a file is read region by region, so detecting and decoding a large
// file holds far less than the file; hostile frame headers (65535 x 65535 in a few hundred bytes) hold no
// more than the buffers of one MCU row; the regions it takes are at most 16,384 bytes.
#include <jpeg/jfif_acq.h>
#include <jpeg/jfif_decoder.h>

#include <acquire/acq_pipe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../tiff/tests/alloc_probe.h"

namespace {

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/jpegmem-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// Noise compresses badly: a large file from a modest picture.
void WriteNoise(const std::string& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  unsigned state = 11;
  for (long i = 0; i < 3L * w * h; ++i) {
    state = state * 1664525u + 1013904223u;
    out.put(static_cast<char>(state >> 24));
  }
}

TEST(JpegMemory, DecodingALargeFileHoldsFarLessThanTheFile) {
  const std::string src = Dir() + "/noise.ppm", jpg = Dir() + "/noise.jpg";
  WriteNoise(src, 1600, 1200);
  ASSERT_EQ(std::system(("cjpeg -quality 98 -outfile " + jpg + " " + src).c_str()), 0);
  const auto fileSize = static_cast<std::size_t>(std::filesystem::file_size(jpg));
  ASSERT_GT(fileSize, 2000000u);
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  allocprobe::ResetPeak();
  const std::size_t before = allocprobe::Live();
  // Detection (through the pipe factory) and decoding.
  ACQ_TPipeFactory pipes(QX_TURL::FromLocalName(QX_TString(jpg.c_str())), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  std::uint32_t rows = 0;
  {
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(pipes.GetFactory()->PixelData(request));
    ACQ_TBufferList* list = nullptr;
    while (transfer->GetNext(list)) ++rows;
    delete list;
  }
  EXPECT_EQ(rows, 1200u);
  const std::size_t held = allocprobe::PeakSince() - before;
  // Three planes of one MCU row (1600 x 16 x 3) and the producer's tables: well below the file.
  EXPECT_LT(held, fileSize / 4) << "held " << held << " of a file of " << fileSize;
}

// A source that counts what it is asked for.
class CountingSource : public JFIF_TSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& data) : data_(data) {}
  std::uint64_t Size() const override { return data_.size(); }
  const std::uint8_t* Region(std::uint64_t offset, std::size_t length) override {
    EXPECT_LE(offset + length, data_.size());
    largest = std::max(largest, length);
    ++calls;
    return data_.data() + offset;
  }
  std::size_t largest = 0;
  int calls = 0;

 private:
  const std::vector<std::uint8_t>& data_;
};

// A grey baseline frame header of the given size, with tables, a scan header and 'data' bytes
// of entropy-coded data.
std::vector<std::uint8_t> Frame(std::uint16_t width, std::uint16_t height, std::size_t data) {
  std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00};
  f.insert(f.end(), 64, 1);
  const std::uint8_t sof[] = {0xFF,
                              0xC0,
                              0,
                              11,
                              8,
                              static_cast<std::uint8_t>(height >> 8),
                              static_cast<std::uint8_t>(height),
                              static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(width),
                              1,
                              1,
                              0x11,
                              0};
  f.insert(f.end(), std::begin(sof), std::end(sof));
  for (const std::uint8_t table : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
    const std::uint8_t dht[] = {0xFF, 0xC4, 0, 20, table, 1};
    f.insert(f.end(), std::begin(dht), std::end(dht));
    f.insert(f.end(), 15, 0);
    f.push_back(0);  // DC category 0, AC end of block: code "0" each
  }
  const std::uint8_t sos[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  f.insert(f.end(), std::begin(sos), std::end(sos));
  f.insert(f.end(), data, 0x00);  // every block "0" "0": flat grey
  f.push_back(0xFF);
  f.push_back(0xD9);
  return f;
}

TEST(JpegMemory, RegionsOfTheDataAreAtMostSixteenKilobytes) {
  const std::vector<std::uint8_t> f = Frame(4096, 64, 100000);
  CountingSource source(f);
  JFIF_TDecoder d(source);
  std::vector<std::uint8_t> row(4096);
  std::uint8_t* planes[1] = {row.data()};
  const std::size_t walk = source.largest;
  EXPECT_LE(walk, JFIF_kWalkRegion);
  source.largest = 0;
  int lines = 0;
  while (d.NextLine(planes)) ++lines;
  EXPECT_EQ(lines, 64);
  EXPECT_EQ(source.largest, JFIF_kDataRegion);
  EXPECT_GE(source.calls, 2);
  EXPECT_EQ(d.InsufficientDataCount(), 0);
}

TEST(JpegMemory, HostileFrameSizesHoldOneMcuRow) {
  struct Case {
    std::uint16_t width, height;
  } cases[] = {{65535, 65535}, {65535, 1}, {1, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<std::uint8_t> f = Frame(c.width, c.height, 16);
    allocprobe::ResetPeak();
    const std::size_t before = allocprobe::Live();
    {
      JFIF_TDecoder d(f.data(), f.size());
      std::vector<std::uint8_t> row(c.width);
      std::uint8_t* planes[1] = {row.data()};
      for (int i = 0; i < std::min(3, int{c.height}); ++i) ASSERT_TRUE(d.NextLine(planes));
      if (c.width > 64) {
        EXPECT_GT(d.InsufficientDataCount(), 0);  // the data ran out: zero bits
      }
    }
    // The planes of one 8-line MCU row of the widest line (at most four planes), the test's own
    // row and the decoder's tables: a few megabytes, not the four gigapixels the header names.
    EXPECT_LT(allocprobe::PeakSince() - before, std::size_t{65536} * 8 * 4 + 1000000);
  }
}

}  // namespace
