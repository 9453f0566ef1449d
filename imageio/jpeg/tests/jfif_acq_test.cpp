// The JPEG image-input module: cjpeg files are detected as JPEG (as libmagic sees them too) and
// their pixel transfers through the pipe factory deliver djpeg's samples as ink amounts within
// one code; other processes are detected but not offered to the pipe.
#include <jpeg/jfif_acq.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/jpegacq";
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A PNM with gradients, edges and noise; `channels` 1 or 3.
void WritePicture(const std::string& path, int w, int h, int channels) {
  std::ofstream out(path, std::ios::binary);
  out << (channels == 1 ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
  unsigned state = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if ((x / 9 + y / 7 + c) % 5 == 0) v = 255 - v;
        out.put(static_cast<char>(std::min(v + static_cast<int>(state >> 29), 255)));
      }
}

// Samples after the header of a PGM or PPM written by djpeg.
std::vector<std::uint8_t> PnmSamples(const std::string& path) {
  std::vector<std::uint8_t> f = Slurp(path);
  std::size_t i = 0;
  for (int fields = 0; fields < 4 && i < f.size(); ++fields) {
    while (i < f.size() && std::isspace(f[i])) ++i;
    while (i < f.size() && !std::isspace(f[i])) ++i;
  }
  return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(i + 1), f.end());
}

std::string Mime(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("file -b --mime-type '" + path + "'").c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

IOB_TImageTicket Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  return *proxy.GetTicket(proxy.CurrentIndex());
}

struct Case {
  const char* name;
  int channels;
  const char* options;
};

class JpegThroughThePipe : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__()); }
};

TEST_P(JpegThroughThePipe, LinesWithinOneCodeOfDjpeg) {
  const Case& c = GetParam();
  const int w = 53, h = 29;
  const std::string src = Dir() + "/" + c.name + (c.channels == 1 ? ".pgm" : ".ppm");
  const std::string jpg = Dir() + "/" + c.name + ".jpg", ref = Dir() + "/" + c.name + ".pnm";
  WritePicture(src, w, h, c.channels);
  ASSERT_EQ(std::system(("cjpeg " + std::string(c.options) + " -outfile " + jpg + " " + src).c_str()), 0);
  ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -pnm -outfile " + ref + " " + jpg).c_str()), 0);
  const std::vector<std::uint8_t> peer = PnmSamples(ref);
  ASSERT_EQ(peer.size(), std::size_t{w} * h * c.channels);
  EXPECT_EQ(Mime(jpg), "image/jpeg");

  const IOB_TImageTicket t = Detect(jpg);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "JPEG");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "JFIF_TFactory");
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1.1 Baseline");
  EXPECT_EQ(t.ChannelEncoding, c.channels == 1 ? 6 : 10);
  EXPECT_EQ(t.NrColumns, static_cast<QX_TUInt32>(w));
  EXPECT_EQ(t.NrRows, static_cast<QX_TUInt32>(h));

  ACQ_TPipeFactory pipes(Url(jpg), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  ASSERT_EQ(transfer->PlaneInfo()->Count(), c.channels);
  ACQ_TBufferList* list = nullptr;
  int y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int p = 0; p < c.channels; ++p)
      for (int x = 0; x < w; ++x) {
        const int want = 255 - peer[(static_cast<std::size_t>(y) * w + x) * c.channels + p];
        ASSERT_LE(std::abs((*list)[p][x] - want), 1) << "line " << y << " plane " << p << " pixel " << x;
      }
  EXPECT_EQ(y, h);
  // Restart reads the file again from its first line.
  ASSERT_TRUE(transfer->Restart());
  ASSERT_EQ(transfer->GetNext(list), 1);
  EXPECT_LE(std::abs((*list)[0][0] - (255 - peer[0])), 1);
  delete list;
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegThroughThePipe,
                         ::testing::Values(Case{"grey", 1, "-grayscale"}, Case{"s444", 3, "-sample 1x1"},
                                           Case{"s422", 3, "-sample 2x1"}, Case{"s420", 3, "-sample 2x2 -restart 1"},
                                           Case{"s440", 3, "-sample 1x2 -optimize"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDetection, OtherProcessesAndDamagedFiles) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/p.ppm", jpg = Dir() + "/progressive.jpg";
  WritePicture(src, 24, 16, 3);
  ASSERT_EQ(std::system(("cjpeg -progressive -outfile " + jpg + " " + src).c_str()), 0);
  EXPECT_EQ(Mime(jpg), "image/jpeg");
  const IOB_TImageTicket t = Detect(jpg);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "JPEG");
  EXPECT_TRUE(t.ImageProcessor.IsEmpty());  // not offered to the pipe
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1.1 Progressive");

  // A baseline file cut before its end: no end of image, not recognised.
  const std::string good = Dir() + "/whole.jpg", cut = Dir() + "/cut.jpg";
  ASSERT_EQ(std::system(("cjpeg -outfile " + good + " " + src).c_str()), 0);
  std::vector<std::uint8_t> bytes = Slurp(good);
  bytes.resize(bytes.size() / 2);
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  EXPECT_THROW(Detect(cut), FTD_EPluginFileNotRecognized);
}

}  // namespace
