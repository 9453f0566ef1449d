// Real Photoshop files damaged the ways files get damaged: written by ImageMagick (raw and RLE,
// 8 and 16 bits, gray, RGB and CMYK, layered), then cut short at many lengths, their header
// sizes, channel counts, depths, section lengths, layer edges and row byte counts overwritten.
// Every variant is detected and every image it offers pulled through the pipe: each either
// delivers the pixels the undamaged file gives (which are ImageMagick's) or fails with an error;
// none delivers other pixels. The program runs with the allocator bounded (see CMakeLists.txt),
// so a line buffer sized by a number the file cannot back stops the run.
#include <psd/psd_acq.h>
#include <psd/psd_file.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_utils.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/psddamaged-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Spill(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = Dir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

std::uint32_t Be32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
}
void PutBe(std::vector<std::uint8_t>& f, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i)
    f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// One image the detection offered and what the pipe delivered of it.
struct Delivered {
  QX_TUInt32 rows = 0, columns = 0;
  std::vector<std::uint8_t> bytes;  // every line, every plane
  bool operator==(const Delivered& o) const { return rows == o.rows && columns == o.columns && bytes == o.bytes; }
};

// The images of a file that come through whole; the others failed with an exception.
struct Outcome {
  bool detected = false;
  std::vector<Delivered> whole;
  int failed = 0;
};

Outcome Pull(const std::string& path) {
  Outcome out;
  FTD_TCore core;
  IOB_TImageProxy proxy;
  try {
    core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 0x7F);
  } catch (...) {
    return out;
  }
  out.detected = true;
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
    const IOB_TImageTicket* t = proxy.GetTicket(i);
    if (!t || std::string(t->ImageProcessor.ToUTF8()) != "PSD_TFactory" || t->ImageType == 5) continue;
    Delivered d;
    ACQ_TBufferList* list = nullptr;
    try {
      PSD_TFactory factory(*t);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
      std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
      d.rows = transfer->ImageInfo()->rows;
      d.columns = transfer->ImageInfo()->columns;
      const ACQ_TPlaneInfo& planes = *transfer->PlaneInfo();
      QX_TUInt32 lines = 0;
      while (transfer->GetNext(list)) {
        for (QX_TUInt16 p = 0; p < planes.Count(); ++p) {
          const std::size_t bytes = (std::size_t{d.columns} * planes[p].inc + 7) / 8;
          d.bytes.insert(d.bytes.end(), (*list)[p], (*list)[p] + bytes);
        }
        ++lines;
      }
      delete list;
      list = nullptr;
      if (lines != d.rows) {
        ++out.failed;
        continue;
      }
      out.whole.push_back(std::move(d));
    } catch (...) {
      delete list;
      ++out.failed;
    }
  }
  return out;
}

struct Source {
  const char* name;
  const char* options;  // ImageMagick's, after the input picture(s)
  bool layered;
};

const Source kSources[] = {
    {"rgb_raw", "-type TrueColor -compress None", false},
    {"rgb_rle", "-type TrueColor -compress RLE", false},
    {"gray16_rle", "-colorspace Gray -type Grayscale -depth 16 -compress RLE", false},
    {"rgb16_raw", "-type TrueColor -depth 16 -compress None", false},
    {"cmyk_rle", "-colorspace CMYK -compress RLE", false},
    {"layered_rle", "-type TrueColor -compress RLE", true},
    {"layered16_raw", "-type TrueColor -depth 16 -compress None", true},
};

class DamagedPsd : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__()); }

  // One variant: refused, or every image it delivers whole is one the good file delivers.
  void Check(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const Outcome o = Pull(Spill(std::string("variant_") + GetParam().name + ".psd", bytes));
    ++variants_;
    if (!o.detected || o.failed > 0 || o.whole.size() < good_.whole.size()) ++refused_;
    for (const Delivered& d : o.whole)
      EXPECT_TRUE(std::find(good_.whole.begin(), good_.whole.end(), d) != good_.whole.end())
          << what << ": an image of " << d.columns << " x " << d.rows
          << " delivered without an error, other than the file's";
  }

  Outcome good_;
  int variants_ = 0, refused_ = 0;
};

TEST_P(DamagedPsd, EveryVariantDeliversTheFilesPixelsOrFails) {
  const Source& s = GetParam();
  const int w = 23, h = 14;
  const std::string a = Dir() + "/" + s.name + "_a.ppm", b = Dir() + "/" + s.name + "_b.ppm",
                    psd = Dir() + "/" + s.name + ".psd", raw = Dir() + "/" + s.name + ".raw";
  auto picture = [](const std::string& path, int width, int height, int seed) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k)
          out.put(static_cast<char>((x * (5 + k) + y * seed + k * 60 + ((x * y) & 7)) & 0xFF));
  };
  picture(a, w, h, 9);
  picture(b, 7, 5, 13);
  const std::string inputs = s.layered ? a + " " + a + " " + b : a;
  ASSERT_EQ(std::system(("convert " + inputs + " " + s.options + " " + psd).c_str()), 0);
  const std::vector<std::uint8_t> file = Slurp(psd);
  ASSERT_GT(file.size(), 64u);

  // The undamaged file: its composite is ImageMagick's, as ink amounts.
  good_ = Pull(psd);
  ASSERT_TRUE(good_.detected);
  ASSERT_EQ(good_.failed, 0);
  ASSERT_GE(good_.whole.size(), s.layered ? 3u : 1u);
  const bool gray = std::string(s.name).rfind("gray", 0) == 0, cmyk = std::string(s.name).rfind("cmyk", 0) == 0;
  // Every image of the file (the composite, then each layer) against ImageMagick's reading of
  // it, as ink amounts (16-bit samples in the machine's byte order); a layer's transparency
  // plane, when delivered, follows its colour planes.
  const int planes = gray ? 1 : cmyk ? 4 : 3;
  const bool wide = std::string(s.name).find("16") != std::string::npos;
  for (std::size_t i = 0; i < good_.whole.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    // The composite comes at the file's depth, layers at 8 bits (16-bit samples rounded).
    const std::size_t sample = wide && i == 0 ? 2 : 1;
    ASSERT_EQ(std::system(("convert '" + psd + "[" + std::to_string(i) + "]' -depth " + std::to_string(8 * sample) +
                           " -endian MSB " +
                           (gray   ? "gray:"
                            : cmyk ? "cmyk:"
                                   : "rgb:") +
                           raw)
                              .c_str()),
              0);
    const std::vector<std::uint8_t> peer = Slurp(raw);
    const Delivered& image = good_.whole[i];
    const std::size_t pixels = std::size_t{image.columns} * image.rows;
    ASSERT_EQ(peer.size(), pixels * planes * sample);
    // A line: the colour planes, then any transparency plane (8 bits).
    ASSERT_EQ(image.bytes.size() % image.rows, 0u);
    const std::size_t line = image.bytes.size() / image.rows;
    ASSERT_GE(line, image.columns * planes * sample);
    const std::uint32_t top = sample == 2 ? 0xFFFF : 0xFF;
    for (std::size_t y = 0; y < image.rows; ++y)
      for (int p = 0; p < planes; ++p)
        for (std::size_t x = 0; x < image.columns; ++x) {
          const std::size_t at = ((y * image.columns + x) * planes + p) * sample;
          const std::uint32_t want = sample == 2 ? std::uint32_t{peer[at]} << 8 | peer[at + 1] : peer[at];
          std::uint32_t got = 0;
          std::memcpy(&got, &image.bytes[y * line + (p * image.columns + x) * sample], sample);
          // Layers of 16-bit files are rounded to 8 bits by the pipe and by ImageMagick, which
          // may round a sample the other way.
          const std::uint32_t expected = cmyk ? want : top - want;
          const std::uint32_t slack = wide && i > 0 ? 1 : 0;
          ASSERT_LE(got > expected ? got - expected : expected - got, slack)
              << "row " << y << " plane " << p << " column " << x << ": " << got << " for " << expected;
        }
  }

  // Cut short at 40 lengths, inside the header and sections, one byte short.
  std::vector<std::size_t> cuts = {file.size() - 1, file.size() - 2, 30, 26};
  for (int k = 1; k < 40; ++k) cuts.push_back(file.size() * static_cast<std::size_t>(k) / 40);
  for (std::size_t cut : cuts)
    if (cut < file.size())
      Check(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
            "cut at " + std::to_string(cut) + " of " + std::to_string(file.size()));
  // Header fields: rows (14), columns (18), channels (12), depth (22).
  const struct {
    std::size_t at;
    int bytes;
    std::vector<std::uint32_t> values;
  } fields[] = {
      {14, 4, {0x7FFFFFFFu, 0xFFFFFFFFu, 30001, 30000, 65535, static_cast<std::uint32_t>(h + 1), 0}},
      {18, 4, {0x7FFFFFFFu, 0xFFFFFFFFu, 30001, 30000, 65535, static_cast<std::uint32_t>(w + 1), 0}},
      {12, 2, {56, 57, 0xFFFF, 0}},
      {22, 2, {1, 16, 32, 0xFFFF}},
  };
  for (const auto& f : fields)
    for (std::uint32_t v : f.values) {
      std::vector<std::uint8_t> bad = file;
      PutBe(bad, f.at, f.bytes, v);
      Check(bad, "header field at " + std::to_string(f.at) + " set to " + std::to_string(v));
    }
  // Section lengths past the end and just short.
  const std::size_t colour = 26, resources = colour + 4 + Be32(file, colour),
                    layers = resources + 4 + Be32(file, resources), image = layers + 4 + Be32(file, layers);
  for (std::size_t at : {colour, resources, layers}) {
    for (std::uint32_t v : {0x7FFFFFFFu, 0xFFFFFFFFu, Be32(file, at) + 1, Be32(file, at) ? Be32(file, at) - 1 : 1}) {
      std::vector<std::uint8_t> bad = file;
      PutBe(bad, at, 4, v);
      Check(bad, "section length at " + std::to_string(at) + " set to " + std::to_string(v));
    }
  }
  // The first layer's edges (top, left, bottom, right) and its first channel's length.
  if (s.layered) {
    const std::size_t record = layers + 4 + 4 + 2;
    for (std::size_t edge = 0; edge < 4; ++edge)
      for (std::uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 30001u, 65535u}) {
        std::vector<std::uint8_t> bad = file;
        PutBe(bad, record + 4 * edge, 4, v);
        Check(bad, "layer edge " + std::to_string(edge) + " set to " + std::to_string(v));
      }
    for (std::uint32_t v : {0x7FFFFFFFu, 0xFFFFFFFFu, 0u, 3u}) {
      std::vector<std::uint8_t> bad = file;
      PutBe(bad, record + 18 + 2, 4, v);
      Check(bad, "layer channel length set to " + std::to_string(v));
    }
  }
  // The composite's compression and, for RLE data, its first and last row byte counts.
  if (image + 2 <= file.size()) {
    for (std::uint32_t v : {0u, 1u, 2u, 0xFFFFu}) {
      std::vector<std::uint8_t> bad = file;
      PutBe(bad, image, 2, v);
      Check(bad, "composite compression set to " + std::to_string(v));
    }
    if (file[image + 1] == 1)
      for (std::size_t row : {image + 2, image + 2 + 2 * std::size_t{h} - 2})
        for (std::uint32_t v : {0u, 1u, 0xFFFFu}) {
          std::vector<std::uint8_t> bad = file;
          PutBe(bad, row, 2, v);
          Check(bad, "row byte count at " + std::to_string(row) + " set to " + std::to_string(v));
        }
  }
  EXPECT_GT(refused_, variants_ / 2);
}

INSTANTIATE_TEST_SUITE_P(Convert, DamagedPsd, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// The sizes of the header and of layers against the format's limits, before any row is made.
TEST(PsdLimits, SizesPastTheFormatsLimitsAreRefused) {
  auto header = [](std::uint16_t version, std::uint32_t rows, std::uint32_t columns) {
    std::vector<std::uint8_t> f = {'8', 'B', 'P', 'S', 0, static_cast<std::uint8_t>(version), 0, 0, 0, 0, 0, 0, 0, 1};
    for (std::uint32_t v : {rows, columns})
      for (int i = 3; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    f.insert(f.end(), {0, 8, 0, 1});  // depth 8, grayscale
    f.insert(f.end(), 12, 0);         // three empty sections
    f.insert(f.end(), {0, 0});        // raw image data
    return f;
  };
  for (const auto& [version, size, refused] : std::vector<std::tuple<std::uint16_t, std::uint32_t, bool>>{
           {1, 30000, false}, {1, 30001, true}, {2, 300000, false}, {2, 300001, true}, {1, 0x7FFFFFFF, true}}) {
    for (const bool rows : {true, false}) {
      const std::vector<std::uint8_t> f = header(version, rows ? size : 1, rows ? 1 : size);
      if (refused)
        EXPECT_THROW(PSD_TFile(f.data(), static_cast<std::uint32_t>(f.size())), PSD_EImage) << version << " " << size;
      else
        EXPECT_NO_THROW(PSD_TFile(f.data(), static_cast<std::uint32_t>(f.size()))) << version << " " << size;
    }
  }
  EXPECT_EQ(PSD_SizeLimit(1), 30000u);
  EXPECT_EQ(PSD_SizeLimit(2), 300000u);
  // A file of the limit's size whose rows the data cannot hold: refused before a row is read.
  const std::vector<std::uint8_t> wide = header(1, 1, 30000);
  PSD_TFile file(wide.data(), static_cast<std::uint32_t>(wide.size()));
  EXPECT_THROW(PSD_TImage image(file), PSD_EImage);
}

}  // namespace
