// The JPEG module's decoder against libjpeg-turbo: files made by cjpeg in every sampling, with
// restart intervals and optimised tables, decoded by djpeg -dct int -nosmooth; CMYK and YCCK
// files written and decoded by the library with the same settings. The decoder delivers ink
// amounts, so each of its samples is 255 minus the peer's, within 1 code. The decoding itself
// (entropy decoding, the accurate integer inverse DCT, chroma repeated) is libjpeg's exactly:
// the library's own component samples, put through the module's colour tables (which truncate
// where libjpeg's round), give every sample of ours; grey and Adobe CMYK files need no colour
// tables and equal djpeg's output exactly.
#include "jpeg/jfif_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string TmpDir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/jpeg-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture with gradients, edges and noise.
std::vector<std::uint8_t> Picture(int w, int h, int channels, unsigned seed) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * channels);
  unsigned state = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if ((x / 9 + y / 7 + c) % 5 == 0) v = 255 - v;
        v += static_cast<int>(state >> 29);
        px[(static_cast<std::size_t>(y) * w + x) * channels + c] = static_cast<std::uint8_t>(std::min(v, 255));
      }
  return px;
}

void WritePnm(const std::string& path, int w, int h, int channels, const std::vector<std::uint8_t>& px) {
  std::ofstream out(path, std::ios::binary);
  out << (channels == 1 ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

// Samples of a PGM or PPM file written by djpeg.
std::vector<std::uint8_t> ReadPnm(const std::string& path, int& w, int& h, int& channels) {
  std::vector<std::uint8_t> f = ReadFile(path);
  std::size_t i = 0;
  auto token = [&] {
    while (i < f.size() && std::isspace(f[i])) ++i;
    std::string t;
    while (i < f.size() && !std::isspace(f[i])) t += static_cast<char>(f[i++]);
    return t;
  };
  const std::string magic = token();
  channels = magic == "P5" ? 1 : 3;
  w = std::stoi(token());
  h = std::stoi(token());
  token();
  ++i;
  return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(i), f.end());
}

// Every plane of our decoding against the peer's samples (interleaved): ours = 255 - peer.
void ExpectInkAmounts(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& peer, int w, int h,
                      int channels, const char* what) {
  JFIF_TDecoder d(file.data(), file.size());
  ASSERT_EQ(d.Width(), static_cast<std::uint32_t>(w)) << what;
  ASSERT_EQ(d.Height(), static_cast<std::uint32_t>(h)) << what;
  ASSERT_EQ(d.Planes(), channels) << what;
  std::vector<std::vector<std::uint8_t>> planes(channels, std::vector<std::uint8_t>(w));
  std::uint8_t* ptrs[4] = {};
  for (int c = 0; c < channels; ++c) ptrs[c] = planes[c].data();
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    ASSERT_TRUE(d.NextLine(ptrs)) << what << " line " << y;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const int ours = planes[c][x];
        const int theirs = 255 - peer[(static_cast<std::size_t>(y) * w + x) * channels + c];
        worst = std::max(worst, std::abs(ours - theirs));
        ASSERT_LE(std::abs(ours - theirs), 1) << what << " line " << y << " column " << x << " channel " << c;
      }
  }
  EXPECT_FALSE(d.NextLine(ptrs));
  EXPECT_EQ(d.InsufficientDataCount(), 0) << what;
  EXPECT_EQ(d.WrongCodeCount(), 0) << what;
}

struct CjpegCase {
  const char* name;
  int channels;
  const char* options;
};

class AgainstDjpeg : public ::testing::TestWithParam<CjpegCase> {};

TEST_P(AgainstDjpeg, InkAmountsWithinOneCode) {
  const CjpegCase& c = GetParam();
  const int w = 83, h = 61;
  const std::string dir = TmpDir();
  const std::string src = dir + "/" + c.name + (c.channels == 1 ? ".pgm" : ".ppm");
  const std::string jpg = dir + "/" + c.name + ".jpg";
  const std::string out = dir + "/" + c.name + ".out.pnm";
  WritePnm(src, w, h, c.channels, Picture(w, h, c.channels, 7));
  ASSERT_EQ(std::system(("cjpeg " + std::string(c.options) + " -outfile " + jpg + " " + src).c_str()), 0);
  ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -pnm -outfile " + out + " " + jpg).c_str()), 0);
  int pw, ph, pc;
  const std::vector<std::uint8_t> peer = ReadPnm(out, pw, ph, pc);
  ASSERT_EQ(pc, c.channels);
  ExpectInkAmounts(ReadFile(jpg), peer, w, h, c.channels, c.name);
}

// The component samples of libjpeg's decoding (islow, chroma repeated as djpeg -nosmooth does,
// no colour conversion), interleaved, and the file's colour space.
std::vector<std::uint8_t> LibjpegComponents(const std::vector<std::uint8_t>& file, int& channels,
                                            J_COLOR_SPACE& space) {
  jpeg_decompress_struct dinfo;
  jpeg_error_mgr jerr;
  dinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, file.data(), file.size());
  jpeg_read_header(&dinfo, TRUE);
  space = dinfo.jpeg_color_space;
  dinfo.out_color_space = space;
  dinfo.dct_method = JDCT_ISLOW;
  dinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&dinfo);
  channels = dinfo.output_components;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(dinfo.output_width) * dinfo.output_height * channels);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = px.data() + static_cast<std::size_t>(dinfo.output_scanline) * dinfo.output_width * channels;
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  return px;
}

// The module's ink amounts for libjpeg's component samples: grey, RGB and Adobe CMYK
// complemented; YCbCr and YCCK through the module's tables (x = sample - 128, truncated toward
// zero: Cr 1.402 x, Cb 1.772 x, green (256 x 0.3441363 + 256 x 0.71413636) >> 8), the cyan,
// magenta and yellow amounts of YCCK as computed, its K complemented.
std::vector<std::uint8_t> ModuleInks(const std::vector<std::uint8_t>& components, int channels, J_COLOR_SPACE space) {
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  std::vector<std::uint8_t> out(components.size());
  for (std::size_t i = 0; i + channels <= components.size(); i += channels) {
    const std::uint8_t* s = &components[i];
    if (space != JCS_YCbCr && space != JCS_YCCK) {
      for (int c = 0; c < channels; ++c) out[i + c] = static_cast<std::uint8_t>(255 - s[c]);
      continue;
    }
    const int y = s[0], cb = s[1] - 128, cr = s[2] - 128;
    const int r = clamp(y + static_cast<int>(cr * 1.402));
    const int g =
        clamp(y - ((static_cast<int>((cb * 256) * 0.3441363) + static_cast<int>((cr * 256) * 0.71413636)) >> 8));
    const int b = clamp(y + static_cast<int>(cb * 1.772));
    const bool ycck = space == JCS_YCCK;
    out[i] = static_cast<std::uint8_t>(ycck ? r : 255 - r);
    out[i + 1] = static_cast<std::uint8_t>(ycck ? g : 255 - g);
    out[i + 2] = static_cast<std::uint8_t>(ycck ? b : 255 - b);
    if (ycck) out[i + 3] = static_cast<std::uint8_t>(255 - s[3]);
  }
  return out;
}

// Every plane of our decoding equals the given ink amounts (interleaved) exactly.
void ExpectExactInks(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& inks, int w, int h,
                     int channels, const std::string& what) {
  JFIF_TDecoder d(file.data(), file.size());
  ASSERT_EQ(d.Width(), static_cast<std::uint32_t>(w)) << what;
  ASSERT_EQ(d.Height(), static_cast<std::uint32_t>(h)) << what;
  ASSERT_EQ(d.Planes(), channels) << what;
  ASSERT_EQ(inks.size(), static_cast<std::size_t>(w) * h * channels) << what;
  std::vector<std::vector<std::uint8_t>> planes(channels, std::vector<std::uint8_t>(w));
  std::uint8_t* ptrs[4] = {};
  for (int c = 0; c < channels; ++c) ptrs[c] = planes[c].data();
  for (int y = 0; y < h; ++y) {
    ASSERT_TRUE(d.NextLine(ptrs)) << what << " line " << y;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(planes[c][x], inks[(static_cast<std::size_t>(y) * w + x) * channels + c])
            << what << " line " << y << " column " << x << " channel " << c;
  }
}

TEST_P(AgainstDjpeg, DecodingIsLibjpegsExactly) {
  const CjpegCase& c = GetParam();
  const int w = 83, h = 61;
  const std::string dir = TmpDir();
  const std::string src = dir + "/" + c.name + "_x" + (c.channels == 1 ? ".pgm" : ".ppm");
  const std::string jpg = dir + "/" + c.name + "_x.jpg";
  WritePnm(src, w, h, c.channels, Picture(w, h, c.channels, 9));
  ASSERT_EQ(std::system(("cjpeg " + std::string(c.options) + " -outfile " + jpg + " " + src).c_str()), 0);
  const std::vector<std::uint8_t> file = ReadFile(jpg);
  int channels = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  const std::vector<std::uint8_t> components = LibjpegComponents(file, channels, space);
  ASSERT_EQ(channels, c.channels);
  ExpectExactInks(file, ModuleInks(components, channels, space), w, h, channels, c.name);
  if (c.channels != 1) return;
  // Grey needs no colour tables: djpeg's own output (its defaults) is ours complemented.
  const std::string out = dir + "/" + c.name + "_x.pgm";
  ASSERT_EQ(std::system(("djpeg -outfile " + out + " " + jpg).c_str()), 0);
  int pw = 0, ph = 0, pc = 0;
  std::vector<std::uint8_t> peer = ReadPnm(out, pw, ph, pc);
  for (std::uint8_t& v : peer) v = static_cast<std::uint8_t>(255 - v);
  ExpectExactInks(file, peer, w, h, 1, std::string(c.name) + " djpeg");
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, AgainstDjpeg,
                         ::testing::Values(CjpegCase{"gray", 1, "-grayscale"},
                                           CjpegCase{"gray_restart", 1, "-grayscale -restart 3B -quality 95"},
                                           CjpegCase{"s444", 3, "-sample 1x1"}, CjpegCase{"s422", 3, "-sample 2x1"},
                                           CjpegCase{"s420", 3, "-sample 2x2"}, CjpegCase{"s440", 3, "-sample 1x2"},
                                           CjpegCase{"s411", 3, "-sample 4x1 -quality 60"},
                                           CjpegCase{"s420_restart_rows", 3, "-sample 2x2 -restart 1"},
                                           CjpegCase{"s444_restart_blocks", 3, "-sample 1x1 -restart 2B"},
                                           CjpegCase{"s420_optimized", 3, "-sample 2x2 -optimize -quality 100"},
                                           CjpegCase{"s422_low_quality", 3, "-sample 2x1 -quality 5 -baseline"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMYK or YCCK file written by libjpeg, and its decoding by libjpeg with djpeg's settings.
std::vector<std::uint8_t> WriteFourComponents(const std::vector<std::uint8_t>& px, int w, int h, J_COLOR_SPACE space,
                                              int hSamp, int vSamp, std::vector<std::uint8_t>* icc = nullptr) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, space);
  cinfo.comp_info[0].h_samp_factor = hSamp;
  cinfo.comp_info[0].v_samp_factor = vSamp;
  cinfo.comp_info[3].h_samp_factor = hSamp;
  cinfo.comp_info[3].v_samp_factor = vSamp;
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (icc) jpeg_write_icc_profile(&cinfo, icc->data(), static_cast<unsigned>(icc->size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<std::size_t>(cinfo.next_scanline) * w * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(mem, mem + size);
  free(mem);
  return out;
}

std::vector<std::uint8_t> DecodeWithLibjpeg(const std::vector<std::uint8_t>& file, int& channels,
                                            std::vector<std::uint8_t>* icc = nullptr) {
  jpeg_decompress_struct dinfo;
  jpeg_error_mgr jerr;
  dinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, file.data(), file.size());
  jpeg_save_markers(&dinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&dinfo, TRUE);
  if (icc) {
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&dinfo, &data, &length)) {
      icc->assign(data, data + length);
      free(data);
    }
  }
  dinfo.dct_method = JDCT_ISLOW;
  dinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&dinfo);
  channels = dinfo.output_components;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(dinfo.output_width) * dinfo.output_height * channels);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = px.data() + static_cast<std::size_t>(dinfo.output_scanline) * dinfo.output_width * channels;
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  return px;
}

TEST(JfifDecoder, CmykAndYcckAgainstLibjpeg) {
  const int w = 45, h = 38;
  const std::vector<std::uint8_t> px = Picture(w, h, 4, 11);
  struct {
    J_COLOR_SPACE space;
    int h, v;
    int mode;
    bool adobe;
  } cases[] = {{JCS_CMYK, 1, 1, 12, true},
               {JCS_YCCK, 1, 1, 7, false},
               {JCS_YCCK, 2, 2, 8, false},
               {JCS_CMYK, 2, 1, 11, true},
               {JCS_YCCK, 2, 1, 6, false}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> file = WriteFourComponents(px, w, h, c.space, c.h, c.v);
    int channels = 0;
    const std::vector<std::uint8_t> peer = DecodeWithLibjpeg(file, channels);
    ASSERT_EQ(channels, 4);
    JFIF_TDecoder probe(file.data(), file.size());
    EXPECT_EQ(probe.Mode(), c.mode);
    EXPECT_EQ(probe.AdobeFlag(), c.adobe);
    ExpectInkAmounts(file, peer, w, h, 4, c.space == JCS_CMYK ? "cmyk" : "ycck");
    // Exactly: Adobe CMYK is libjpeg's samples complemented, YCCK its components through the
    // module's tables.
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    const std::vector<std::uint8_t> raw = LibjpegComponents(file, components, space);
    ASSERT_EQ(components, 4);
    ExpectExactInks(file, ModuleInks(raw, 4, space), w, h, 4, c.space == JCS_CMYK ? "cmyk exact" : "ycck exact");
  }
}

TEST(JfifDecoder, IccProfileSplitOverSegmentsIsAssembled) {
  // A profile larger than one APP2 segment: libjpeg writes it in three pieces.
  std::vector<std::uint8_t> profile(150000);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  const int w = 16, h = 16;
  const std::vector<std::uint8_t> file = WriteFourComponents(Picture(w, h, 4, 3), w, h, JCS_YCCK, 1, 1, &profile);
  std::vector<std::uint8_t> peerProfile;
  int channels = 0;
  DecodeWithLibjpeg(file, channels, &peerProfile);
  ASSERT_EQ(peerProfile, profile);
  JFIF_TDecoder d(file.data(), file.size());
  EXPECT_EQ(d.IccProfile(), profile);
  // The pieces in the wrong order are put back in their sequence order.
  std::vector<std::vector<std::uint8_t>> segments;
  std::vector<std::uint8_t> rest(file.begin(), file.begin() + 2);
  std::size_t i = 2;
  while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
    const std::size_t len = static_cast<std::size_t>(file[i + 2]) << 8 | file[i + 3];
    std::vector<std::uint8_t> seg(file.begin() + static_cast<std::ptrdiff_t>(i),
                                  file.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    if (file[i + 1] == 0xE2)
      segments.push_back(seg);
    else
      rest.insert(rest.end(), seg.begin(), seg.end());
    i += 2 + len;
  }
  ASSERT_EQ(segments.size(), 3u);
  std::vector<std::uint8_t> shuffled(rest.begin(), rest.begin() + 2);
  for (int k : {2, 0, 1}) shuffled.insert(shuffled.end(), segments[k].begin(), segments[k].end());
  shuffled.insert(shuffled.end(), rest.begin() + 2, rest.end());
  shuffled.insert(shuffled.end(), file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
  JFIF_TDecoder s(shuffled.data(), shuffled.size());
  EXPECT_EQ(s.IccProfile(), profile);
  // A missing piece gives no profile.
  std::vector<std::uint8_t> missing(rest.begin(), rest.begin() + 2);
  for (int k : {0, 2}) missing.insert(missing.end(), segments[k].begin(), segments[k].end());
  missing.insert(missing.end(), rest.begin() + 2, rest.end());
  missing.insert(missing.end(), file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
  JFIF_TDecoder m(missing.data(), missing.size());
  EXPECT_TRUE(m.IccProfile().empty());
}

std::vector<std::uint8_t> Cjpeg(const char* name, const char* options, int channels = 3, int w = 40, int h = 24) {
  const std::string dir = TmpDir();
  const std::string src = dir + "/" + name + (channels == 1 ? ".pgm" : ".ppm");
  const std::string jpg = dir + "/" + name + ".jpg";
  WritePnm(src, w, h, channels, Picture(w, h, channels, 5));
  if (std::system(("cjpeg " + std::string(options) + " -outfile " + jpg + " " + src).c_str()) != 0) return {};
  return ReadFile(jpg);
}

TEST(JfifDecoder, PhotoshopBlockSplitOverSegmentsIsJoined) {
  std::vector<std::uint8_t> file = Cjpeg("app13", "-sample 1x1");
  ASSERT_FALSE(file.empty());
  auto app13 = [](const std::string& body) {
    // Sized first and filled in place (GCC 12 at -O2 misreports the reads of growing inserts).
    const std::size_t len = body.size() + 14 + 2;
    std::vector<std::uint8_t> seg(4 + 14 + body.size());
    seg[0] = 0xFF;
    seg[1] = 0xED;
    seg[2] = static_cast<std::uint8_t>(len >> 8);
    seg[3] = static_cast<std::uint8_t>(len);
    const char id[] = "Photoshop 3.0";
    std::copy(id, id + 14, seg.begin() + 4);
    std::copy(body.begin(), body.end(), seg.begin() + 18);
    return seg;
  };
  std::vector<std::uint8_t> a = app13("8BIM first half|"), b = app13("second half");
  file.insert(file.begin() + 2, b.begin(), b.end());
  file.insert(file.begin() + 2, a.begin(), a.end());
  JFIF_TDecoder d(file.data(), file.size());
  const auto& block = d.PhotoshopResources();
  EXPECT_EQ(std::string(block.begin(), block.end()), "8BIM first half|second half");
}

// The refused kinds, and hostile variants of a good file.
TEST(JfifDecoder, RefusedAndHostileFiles) {
  const std::vector<std::uint8_t> good = Cjpeg("good", "-sample 2x2 -restart 1");
  ASSERT_FALSE(good.empty());
  auto find = [](const std::vector<std::uint8_t>& f, std::uint8_t marker) {
    for (std::size_t i = 2; i + 1 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == marker) return i;
    return std::size_t{0};
  };
  const std::vector<std::uint8_t> progressive = Cjpeg("progressive", "-progressive");
  EXPECT_THROW(JFIF_TDecoder(progressive.data(), progressive.size()), JFIF_EAcqOnlyBaselineDCTSequentialSupported);
  const std::vector<std::uint8_t> arithmetic = Cjpeg("arithmetic", "-arithmetic");
  if (!arithmetic.empty()) {
    EXPECT_THROW(JFIF_TDecoder(arithmetic.data(), arithmetic.size()), JFIF_EAcqOnlyBaselineDCTSequentialSupported);
  }
  std::vector<std::uint8_t> f = good;
  const std::size_t sof = find(f, 0xC0);
  ASSERT_NE(sof, 0u);
  f[sof + 1] = 0xC1;  // extended sequential
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_EAcqOnlyBaselineDCTSequentialSupported);
  f = good;
  f[sof + 4] = 12;  // 12-bit samples
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_EAcqOnly8bitPrecisionSupported);
  f = good;
  f[sof + 9] = 5;  // five components in a segment made for three
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_ECodec_BadSegment);
  f = good;
  f[sof + 11] = 0x44;  // 4x4 + 1 + 1 blocks
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_EAcqMaximum10MCUsExceeded);
  f = good;
  const std::size_t dht = find(f, 0xC4);
  f[dht + 5] = 200;  // the counts add up to more than the segment holds
  f[dht + 6] = 200;
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), QX_EException);
  f = good;
  const std::size_t sos = find(f, 0xDA);
  f.resize(sos);  // no scan
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_ECodec_NoScan);
  f = good;
  f[sos + 6] = 0x22;  // a scan that asks for Huffman tables 2
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_ECodec_NoHuffTable);
  f = good;
  f[sos + 4] = 2;  // two scan components in a frame of three
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), QX_EException);
  f = good;
  f[find(f, 0xDB) + 3] = 0xFF;  // a segment past the end of the data
  EXPECT_THROW(JFIF_TDecoder(f.data(), f.size()), JFIF_ECodec_BadSegment);
  // RST1 where RST0 is expected.
  f = good;
  const std::size_t rst = find(f, 0xD0);
  ASSERT_NE(rst, 0u);
  f[rst + 1] = 0xD1;
  {
    JFIF_TDecoder d(f.data(), f.size());
    std::vector<std::uint8_t> p0(40), p1(40), p2(40);
    std::uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
    EXPECT_THROW(
        {
          while (d.NextLine(planes)) {
          }
        },
        JFIF_ECodec_UnsyncError);
  }
  // A file cut short: the missing MCUs come out mid grey, the trace is counted.
  f.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos + 60));
  {
    JFIF_TDecoder d(f.data(), f.size());
    std::vector<std::uint8_t> p0(40), p1(40), p2(40);
    std::uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
    int lines = 0;
    while (d.NextLine(planes)) ++lines;
    EXPECT_EQ(lines, 24);
    EXPECT_GT(d.InsufficientDataCount(), 0);
    EXPECT_EQ(p0[39], 255 - 128);
  }
  // Truncations at every length and changed bytes: an exception of the module or lines, nothing else.
  unsigned state = 99;
  for (int variant = 0; variant < 400; ++variant) {
    std::vector<std::uint8_t> bad = good;
    if (variant < 200) {
      bad.resize(good.size() * static_cast<std::size_t>(variant) / 200);
    } else {
      for (int k = 0; k < 1 + variant % 5; ++k) {
        state = state * 1103515245u + 12345u;
        bad[(state >> 8) % bad.size()] = static_cast<std::uint8_t>(state >> 3);
      }
    }
    try {
      JFIF_TDecoder d(bad.data(), bad.size());
      std::vector<std::vector<std::uint8_t>> p(4, std::vector<std::uint8_t>(d.Width()));
      std::uint8_t* planes[4] = {p[0].data(), p[1].data(), p[2].data(), p[3].data()};
      for (std::uint32_t y = 0; y < 4096 && d.NextLine(planes); ++y) {
      }
    } catch (const QX_EException&) {
    }
  }
}

TEST(JfifDecoder, ColourTablesAndTransform) {
  const JFIF_ColourTables& t = JFIF_BuildColourTables();
  EXPECT_EQ(t.CrR[255], 178);
  EXPECT_EQ(t.CbB[0], -226);
  // A block of only a DC coefficient gives 64 equal samples; DC 0 gives 128.
  std::int16_t coef[64] = {};
  std::uint16_t q[64];
  std::fill(std::begin(q), std::end(q), 1);
  std::uint8_t out[64];
  JFIF_InverseDCT(coef, q, out);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t v) { return v == 128; }));
  coef[0] = 80;
  JFIF_InverseDCT(coef, q, out);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t v) { return v == 138; }));
  // The largest coefficients and table entries do not overflow the transform.
  std::fill(std::begin(coef), std::end(coef), static_cast<std::int16_t>(-32768));
  std::fill(std::begin(q), std::end(q), static_cast<std::uint16_t>(65535));
  JFIF_InverseDCT(coef, q, out);
}

}  // namespace

namespace {

// jpgicc converts a cjpeg file to Ghostscript's CMYK profile and writes YCCK with the profile
// embedded in three APP2 pieces (the profile is larger than one segment).
TEST(JfifDecoder, JpgiccYcckWithItsSplitProfile) {
  const char kProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const std::vector<std::uint8_t> rgb = Cjpeg("jpgicc_src", "-sample 2x2", 3, 61, 43);
  ASSERT_FALSE(rgb.empty());
  const std::string dir = TmpDir();
  const std::string out = dir + "/jpgicc_ycck.jpg";
  ASSERT_EQ(std::system(("jpgicc -o" + std::string(kProfile) + " -e " + dir + "/jpgicc_src.jpg " + out).c_str()), 0);
  const std::vector<std::uint8_t> file = ReadFile(out);
  int channels = 0;
  std::vector<std::uint8_t> peerProfile;
  const std::vector<std::uint8_t> peer = DecodeWithLibjpeg(file, channels, &peerProfile);
  ASSERT_EQ(channels, 4);
  JFIF_TDecoder d(file.data(), file.size());
  EXPECT_FALSE(d.AdobeFlag());  // YCCK: the Adobe segment's transform is 2
  EXPECT_EQ(d.IccProfile(), ReadFile(kProfile));
  EXPECT_EQ(d.IccProfile(), peerProfile);
  ExpectInkAmounts(file, peer, 61, 43, 4, "jpgicc ycck");
}

// CMYK files written by PIL: Adobe files that store the inverted ink amounts, as Photoshop
// does. PIL's own decoding of the file (which inverts them back) is the peer, and libjpeg's
// raw samples with djpeg's settings for the subsampled one.
TEST(JfifDecoder, PilAdobeCmyk) {
  const int w = 37, h = 29;
  const std::vector<std::uint8_t> px = Picture(w, h, 4, 23);
  const std::string dir = TmpDir();
  std::ofstream(dir + "/pil_src.cmyk", std::ios::binary)
      .write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
  std::ofstream(dir + "/pil_write.py")
      << "import sys\n"
         "from PIL import Image\n"
         "d = sys.argv[1]\n"
         "src = Image.frombytes('CMYK', ("
      << w << ", " << h
      << "), open(d + '/pil_src.cmyk', 'rb').read())\n"
         "for name, sub in (('444', 0), ('420', 2)):\n"
         "    src.save(d + '/pil_' + name + '.jpg', quality=90, subsampling=sub)\n"
         "    open(d + '/pil_' + name + '.cmyk', 'wb').write(Image.open(d + '/pil_' + name + '.jpg').tobytes())\n";
  ASSERT_EQ(std::system((QX_PYTHON3 " " + dir + "/pil_write.py " + dir).c_str()), 0);
  for (const std::string name : {"444", "420"}) {
    const std::vector<std::uint8_t> file = ReadFile(dir + "/pil_" + name + ".jpg");
    ASSERT_FALSE(file.empty()) << name;
    {
      JFIF_TDecoder d(file.data(), file.size());
      EXPECT_TRUE(d.AdobeFlag()) << name;
    }
    // libjpeg's raw samples are the stored (inverted) values: ours are 255 minus them.
    int channels = 0;
    const std::vector<std::uint8_t> raw = DecodeWithLibjpeg(file, channels);
    ASSERT_EQ(channels, 4);
    ExpectInkAmounts(file, raw, w, h, 4, name.c_str());
    ExpectExactInks(file, ModuleInks(raw, 4, JCS_CMYK), w, h, 4, name + " exact");
    if (name != "444") continue;  // PIL upsamples smoothly; only full sampling compares exactly
    const std::vector<std::uint8_t> pil = ReadFile(dir + "/pil_" + name + ".cmyk");
    ASSERT_EQ(pil.size(), px.size());
    JFIF_TDecoder d(file.data(), file.size());
    std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(w));
    std::uint8_t* ptrs[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    for (int y = 0; y < h; ++y) {
      ASSERT_TRUE(d.NextLine(ptrs));
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_LE(std::abs(planes[c][x] - pil[(static_cast<std::size_t>(y) * w + x) * 4 + c]), 1)
              << "line " << y << " column " << x << " channel " << c;
    }
  }
}

}  // namespace
