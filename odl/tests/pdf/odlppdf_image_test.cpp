// Images of PDFs written at test time (raw samples recompressed by qpdf, JPEG and JPEG 2000 data
// written by ImageMagick, CCITT and run-length data by Ghostscript's pdfwrite, inline images)
// through the producer into a consumer that keeps each image's offered mode and data: the sizes,
// components and bits equal `pdfimages -list`, the samples equal the ones `pdfimages -tiff`
// writes once the offered polarity is applied, EXTRACTJPEG writes the DCT data as `pdfimages -j`
// does, and damaged or oversized images give their messages and leave the page going on.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "jobmeta/xmp_jobmeta.h"
#include "odlppdf_colorspace.h"
#include "pdf_test_support.h"

using namespace pdftest;

namespace {

struct ImageEvent {
  bool path = false;
  std::string name;
  int32_t type = 0;
  uint32_t planes = 0;
  OfferedDataMode mode{};
  std::vector<uint32_t> colorIndex;
  std::string master;
  int32_t reuse = -1;
  std::string data;
  bool ended = false;
};

class ImageRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  std::vector<ImageEvent> images;
  int32_t answer = 0;  // what ObjectImage answers

  int32_t Open(bool path, const char* name, int32_t type, uint32_t planes, const OfferedDataMode* offered,
               const ImageHints* hints) {
    ImageEvent e;
    e.path = path;
    e.name = name ? name : "";
    e.type = type;
    e.planes = planes;
    e.mode = *offered;
    if (offered->colorIndex)
      for (uint32_t k = 0; k + (offered->alpha ? 1 : 0) < planes; ++k) e.colorIndex.push_back(offered->colorIndex[k]);
    e.mode.colorIndex = nullptr;
    e.master = hints && hints->masterFile ? hints->masterFile : "";
    e.reuse = hints ? hints->reuse : -1;
    images.push_back(e);
    return answer;
  }
  int32_t ObjectImage(uint32_t, const char* name, int32_t type, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode*, const ImageHints* hints) override {
    ops.push_back("ObjectImage");
    return Open(false, name, type, planes, offered, hints);
  }
  int32_t ObjectImagePath(uint32_t, const char* name, int32_t type, const double*, uint32_t planes, uint32_t, uint32_t,
                          const OfferedDataMode* offered, RequestedDataMode*, const ImageHints* hints) override {
    ops.push_back("ObjectImagePath");
    Open(true, name, type, planes, offered, hints);
    return pathAnswer;
  }
  int32_t pathAnswer = 0;  // what ObjectImagePath answers
  void Binary(int64_t length, const void* data) override {
    if (!images.empty()) images.back().data.append(static_cast<const char*>(data), static_cast<size_t>(length));
  }
  int32_t BinaryImagePath(int64_t length, const void* data) override {
    Binary(length, data);
    return 0;
  }
  void EndObjectImage() override {
    ops.push_back("EndObjectImage");
    if (!images.empty()) images.back().ended = true;
  }
  void EndObjectImagePath() override {
    ops.push_back("EndObjectImagePath");
    if (!images.empty()) images.back().ended = true;
  }
  void NZWClip() override {
    ops.push_back("NZWClip");
    ODL_TNull::NZWClip();
  }
  int32_t PopClip() override {
    ops.push_back("PopClip");
    return ODL_TNull::PopClip();
  }
  void SetSoftMask(const SoftMask* mask) override {
    ops.push_back(mask ? "SMask " + std::to_string(mask->type) : std::string("SMask none"));
    ODL_TNull::SetSoftMask(mask);
  }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    ops.push_back(std::string("GblDefProc ") + kind);
    return ODL_TNull::GblDefProc(kind, params, body);
  }
};

// One image as `pdfimages` lists and writes it: 8 bits a sample (1-bit files widened to 0 and
// 255, white = 255 for grey), samples interleaved.
struct PeerImage {
  std::string type, color, enc;
  int32_t width = 0, height = 0, comps = 0, bpc = 0;
  std::vector<uint8_t> samples;
};

std::vector<uint8_t> ReadTiff(const std::string& file, int32_t* spp) {
  std::vector<uint8_t> out;
  TIFF* t = TIFFOpen(file.c_str(), "r");
  if (!t) return out;
  uint32_t w = 0, h = 0;
  uint16_t bps = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  *spp = samples;
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < h; ++y) {
    TIFFReadScanline(t, line.data(), y, 0);
    for (uint32_t x = 0; x < w * samples; ++x) {
      uint8_t v = 0;
      if (bps == 1)
        v = ((line[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      else if (bps == 16)
        v = line[2 * x];
      else
        v = line[x];
      if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
      out.push_back(v);
    }
  }
  TIFFClose(t);
  return out;
}

std::vector<PeerImage> Pdfimages(const std::string& pdf) {
  std::vector<PeerImage> out;
  std::istringstream list(Shell("pdfimages -list " + Quote(pdf) + " 2>/dev/null"));
  std::string line;
  std::getline(list, line);
  std::getline(list, line);
  while (std::getline(list, line)) {
    std::istringstream f(line);
    PeerImage p;
    int page = 0, num = 0;
    f >> page >> num >> p.type >> p.width >> p.height >> p.color >> p.comps >> p.bpc >> p.enc;
    if (f) out.push_back(p);
  }
  const std::string prefix = pdf + ".peer";
  Shell("pdfimages -tiff " + Quote(pdf) + " " + Quote(prefix) + " 2>/dev/null");
  for (size_t i = 0; i < out.size(); ++i) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%03zu.tif", i);
    int32_t spp = 0;
    out[i].samples = ReadTiff(prefix + suffix, &spp);
  }
  return out;
}

// Our data as the peer writes it: samples widened to 8 bits (rows padded to bytes as offered),
// intensities for grey ("Basic_Inverted" is already one; "Basic" is ink), ink for CMYK, the
// alpha plane left out.
std::vector<uint8_t> AsPeer(const ImageEvent& e, bool gray) {
  std::vector<uint8_t> out;
  const uint32_t bits = e.mode.bitsPerSample, w = e.mode.columns, h = e.mode.rows;
  const uint32_t planes = e.planes, colour = e.mode.alpha ? planes - 1 : planes;
  const size_t rowBytes = (size_t(w) * planes * bits + 7) / 8;
  const uint32_t max = (1u << bits) - 1;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < planes; ++c) {
        const size_t bit = (size_t(x) * planes + c) * bits;
        const size_t at = y * rowBytes + bit / 8;
        uint32_t v = 0;
        if (at < e.data.size()) {
          const uint8_t* d = reinterpret_cast<const uint8_t*>(e.data.data());
          if (bits == 16)
            v = (d[at] << 8 | (at + 1 < e.data.size() ? d[at + 1] : 0)) >> 8;
          else if (bits == 12)
            v = (bit % 8 == 0 ? (d[at] << 4 | (at + 1 < e.data.size() ? d[at + 1] >> 4 : 0))
                              : ((d[at] & 0x0F) << 8 | (at + 1 < e.data.size() ? d[at + 1] : 0))) >>
                4;
          else
            v = (d[at] >> (8 - bits - bit % 8)) & max;
        }
        const uint32_t top = bits >= 12 ? 255 : max;
        uint8_t b = static_cast<uint8_t>(v * 255 / top);
        if (c >= colour) continue;
        if (gray && e.mode.dataType == ODL_BASIC) b = static_cast<uint8_t>(255 - b);
        out.push_back(b);
      }
  return out;
}

int Worst(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A page that draws each image XObject (objects 5 on) in a square of its own, and content
// around them (inline images).
std::string ImagesPdf(const std::string& name, const std::vector<std::string>& images, const std::string& extra = "",
                      const std::string& resources = "") {
  std::string content, xobjects;
  for (size_t i = 0; i < images.size(); ++i) {
    content += "q 40 0 0 40 " + std::to_string(10 + 45 * (i % 6)) + " " + std::to_string(10 + 45 * (i / 6)) +
               " cm /Im" + std::to_string(i) + " Do Q\n";
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  }
  content += extra;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << " + xobjects +
          " >> " + resources + " >> >>",
      Stream("", content)};
  objects.insert(objects.end(), images.begin(), images.end());
  return WritePdf(name, objects);
}

std::string Image(const std::string& entries, const std::string& data) {
  return Stream("/Type /XObject /Subtype /Image " + entries, data);
}

// A file rewritten by qpdf with its streams compressed (Flate).
std::string Compressed(const std::string& pdf) {
  const std::string out = pdf + ".flate.pdf";
  int rc = 0;
  Shell("qpdf --compress-streams=y --recompress-flate --object-streams=disable " + Quote(pdf) + " " + Quote(out) +
            " 2>&1",
        &rc);
  EXPECT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << "qpdf failed";
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Deterministic samples.
std::string Ramp(size_t n, int step = 37) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * step + i / 7) & 0xFF));
  return s;
}

bool HaveTools() { return !Shell("command -v pdfimages").empty() && !Shell("command -v qpdf").empty(); }

class PdfImages : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    images = new ImageRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(images);
    recorder = images;
  }
  std::vector<ImageEvent> Painted() const {
    std::vector<ImageEvent> out;
    for (const auto& e : images->images)
      if (!e.path) out.push_back(e);
    return out;
  }
  // Our images equal the peer's of type "image" in order: size, components, bits and samples.
  void ExpectPeerImages(const std::string& pdf, int tolerance = 0, const std::map<size_t, double>& scale = {}) {
    const std::vector<PeerImage> peer = Pdfimages(pdf);
    std::vector<const PeerImage*> plain;
    for (const auto& p : peer)
      if (p.type == "image") plain.push_back(&p);
    const std::vector<ImageEvent> ours = Painted();
    ASSERT_EQ(ours.size(), plain.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      const PeerImage& p = *plain[i];
      const ImageEvent& e = ours[i];
      EXPECT_EQ(int32_t(e.mode.columns), p.width) << i;
      EXPECT_EQ(int32_t(e.mode.rows), p.height) << i;
      EXPECT_EQ(int32_t(e.planes - (e.mode.alpha ? 1 : 0)), p.comps) << i;
      // Offered bits: the peer's, except where the import widens them (16 bits to 8, a Decode
      // applied by the chain).
      if (p.bpc != 16 && e.mode.bitsPerSample != 8) {
        EXPECT_EQ(int32_t(e.mode.bitsPerSample), p.bpc) << i;
      }
      EXPECT_TRUE(e.ended) << i;
      std::vector<uint8_t> mine = AsPeer(e, p.color == "gray");
      if (scale.count(i))
        for (uint8_t& v : mine) v = static_cast<uint8_t>(std::lround(v * scale.at(i)));
      EXPECT_LE(Worst(mine, p.samples), tolerance) << i << " " << p.enc;
    }
  }
  ImageRecorder* images = nullptr;
};

TEST_F(PdfImages, SamplesOfEveryDepthAndDecodeEqualPdfimages) {
  if (!HaveTools()) GTEST_SKIP() << "pdfimages or qpdf missing";
  const std::string pdf = ImagesPdf(
      "depths.pdf",
      {
          Image("/Width 9 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8", Ramp(45)),
          Image("/Width 9 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", Ramp(45, 11)),
          Image("/Width 7 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1", Ramp(3)),
          Image("/Width 7 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 2 /Decode [1 0]", Ramp(6)),
          Image("/Width 5 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 4", Ramp(12)),
          Image("/Width 5 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [0.2 0.9]", Ramp(12, 5)),
          Image("/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 16", Ramp(24, 13)),
          Image("/Width 4 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 8", Ramp(48)),
          Image("/Width 4 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [0 0.5 0 0.5 0 0.5 0 0.5]",
                Ramp(48, 3)),
          Image("/Width 3 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 4", Ramp(18)),
      });
  Run(Compressed(pdf));
  // The halved CMYK image is compared once its 50 % colours are applied.
  ExpectPeerImages(pdf, 1, {{8, 0.5}});
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 10u);
  EXPECT_EQ(ours[0].mode.dataType, ODL_BASIC_INVERTED);  // grey samples are intensities
  EXPECT_EQ(ours[1].mode.dataType, ODL_BASIC);
  EXPECT_EQ(ours[5].mode.bitsPerSample, 8u);  // a Decode applied by the chain
  EXPECT_EQ(ours[6].mode.bitsPerSample, 8u);  // 16 bits arrive as 8
  EXPECT_EQ(ours[7].colorIndex, (std::vector<uint32_t>{1, 2, 3, 4}));
  // The halved CMYK Decode is sent as 50 % colours on the planes, the samples as they are.
  EXPECT_TRUE(recorder->Has("SetColor 1 1:50"));
  EXPECT_EQ(ours[8].mode.bitsPerSample, 8u);
  EXPECT_EQ(ours[0].name.rfind("xobject-", 0), 0u);
}

TEST_F(PdfImages, IndexedImagesKeepTheirIndicesWithinTheTable) {
  if (!HaveTools()) GTEST_SKIP() << "pdfimages or qpdf missing";
  // A grey palette of four entries: index i is grey 60 i; the last image decodes beyond hival.
  const std::string palette = "[/Indexed /DeviceGray 3 <00 3C 78 B4>]";
  const std::string pdf = ImagesPdf(
      "indexed.pdf",
      {
          Image("/Width 6 /Height 2 /ColorSpace " + palette + " /BitsPerComponent 2", Bytes({0x1B, 0x60, 0xE4, 0x10})),
          Image("/Width 6 /Height 2 /ColorSpace " + palette + " /BitsPerComponent 2 /Decode [3 0]",
                Bytes({0x1B, 0x60, 0xE4, 0x10})),
          Image("/Width 4 /Height 1 /ColorSpace " + palette + " /BitsPerComponent 8 /Decode [0 510]",
                Bytes({0, 1, 2, 3})),
      });
  Run(Compressed(pdf));
  const std::vector<PeerImage> peer = Pdfimages(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 3u);
  ASSERT_EQ(peer.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ours[i].type, ODL_INDEXED);
    EXPECT_EQ(int32_t(ours[i].mode.bitsPerSample), peer[i].bpc);
    // Our indices through the palette (inverted data counts from the top) are the peer's greys.
    // The peer writes the palette's colours as RGB: its first channel.
    std::vector<uint8_t> theirs;
    for (size_t k = 0; k < peer[i].samples.size(); k += 3) theirs.push_back(peer[i].samples[k]);
    std::vector<uint8_t> grey;
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 6; ++x) {
        const uint8_t byte = static_cast<uint8_t>(ours[i].data[y * 2 + x / 4]);
        uint32_t index = (byte >> (6 - 2 * (x % 4))) & 3;
        if (ours[i].mode.dataType == ODL_BASIC_INVERTED) index = 3 - index;
        grey.push_back(static_cast<uint8_t>(60 * index));
      }
    EXPECT_EQ(grey, theirs) << i;
  }
  // Decode [0 510] on 8 bits: index 2 x sample, kept within hival 3.
  EXPECT_EQ(ours[2].data, Bytes({0, 2, 3, 3}));
}

TEST_F(PdfImages, InlineImagesOfEveryFilterAndPaddedRows) {
  if (!HaveTools()) GTEST_SKIP() << "pdfimages or qpdf missing";
  // Rows of 5 one-bit samples end in three padding bits; with a Decode the chain unpacks them.
  const std::string rows = Bytes({0xF8, 0x08, 0xA8});
  const std::string content = "q 40 0 0 40 10 10 cm BI /W 5 /H 3 /BPC 1 /CS /G /D [0 0.5] ID " + rows +
                              " EI Q\n"
                              "q 40 0 0 40 60 10 cm BI /W 5 /H 3 /BPC 1 /CS /G ID " +
                              rows +
                              " EI Q\n"
                              "q 40 0 0 40 110 10 cm BI /W 4 /H 2 /BPC 8 /CS /G /F /AHx ID 00407FFF10203040> EI Q\n"
                              "q 40 0 0 40 160 10 cm BI /W 4 /H 2 /BPC 8 /CS /G /F [/A85] ID !'l&6&0NYl~> EI Q\n"
                              "q 40 0 0 40 210 10 cm BI /W 3 /H 1 /BPC 8 /CS /DeviceCMYK /F /RL ID " +
                              Bytes({11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 128}) + " EI Q\n";
  const std::string pdf = ImagesPdf("inline.pdf", {}, content);
  Log log(env);
  Run(pdf);
  // The peer writes one-bit data as it is; ours has its Decode applied (0 and 0.5).
  ExpectPeerImages(pdf, 1, {{0, 2.0}});
  EXPECT_FALSE(log.Has("INVALIDIMG"));
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 5u);
  EXPECT_EQ(ours[0].mode.bitsPerSample, 8u);
  EXPECT_EQ(ours[1].data, rows);      // offered as written, padding and all
  EXPECT_TRUE(ours[1].name.empty());  // inline images have no name
}

// An inline image whose filter the library does not undo stays encoded: it sends no bytes (its
// encoded data is not taken for samples, and it is no error of the file) and the images after
// it are drawn as usual.
TEST_F(PdfImages, InlineImagesTheLibraryLeavesEncodedSendNoBytes) {
  const std::string samples = Bytes({0x00, 0x40, 0x7f, 0xff, 0x10, 0x20, 0x30, 0x40});
  const std::string content =
      "q 40 0 0 40 10 10 cm BI /W 4 /H 2 /BPC 8 /CS /G /F /Nope ID 0123456789> EI Q\n"
      "q 40 0 0 40 60 10 cm BI /W 4 /H 2 /BPC 8 /CS /G /F [/AHx /Nope] ID 00407FFF10203040> EI Q\n"
      "q 40 0 0 40 110 10 cm BI /W 4 /H 2 /BPC 8 /CS /G /F /AHx ID 00407FFF10203040> EI Q\n";
  const std::string pdf = ImagesPdf("inline-encoded.pdf", {}, content);
  Log log(env);
  Run(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 3u) << log.Text();
  // Not an invalid image: the library merely keeps the data as it is.
  EXPECT_FALSE(log.Has("INVALIDIMG")) << log.Text();
  EXPECT_FALSE(log.Has("ACROERR")) << log.Text();
  EXPECT_EQ(ours[0].data, "");
  EXPECT_EQ(ours[1].data, "");
  EXPECT_EQ(ours[2].data, samples);
}

TEST_F(PdfImages, CompressedDataOfEveryFilterEqualsPdfimages) {
  if (!HaveTools() || Shell("command -v convert").empty() || Shell("command -v gs").empty())
    GTEST_SKIP() << "a peer tool is missing";
  // JPEG and JPEG 2000 files of ImageMagick's, embedded as they are.
  const std::string jpg = Scratch("g.jpg"), jp2 = Scratch("g.jp2");
  Shell("convert -size 16x8 gradient:black-white -colorspace Gray -quality 90 " + Quote(jpg));
  Shell("convert -size 12x6 gradient:black-white -colorspace Gray -depth 8 " + Quote(jp2));
  const std::string j = ReadFile(jpg), k = ReadFile(jp2);
  ASSERT_FALSE(j.empty());
  ASSERT_FALSE(k.empty());
  const std::string pdf = ImagesPdf(
      "filters.pdf", {Image("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", j),
                      Image("/Width 12 /Height 6 /Filter /JPXDecode", k)});
  Run(pdf);
  ExpectPeerImages(pdf, 1);
  // CCITT and run-length data of Ghostscript's pdfwrite.
  const std::string ps =
      "<< /MonoImageFilter /CCITTFaxEncode /EncodeMonoImages true /DownsampleMonoImages false >> setdistillerparams\n"
      "/s 8 string def\n"
      "72 72 scale 64 40 1 [64 0 0 -40 0 40] {s 0 <A5F3C80FFF0031E7> putinterval s} image showpage\n"
      "<< /MonoImageFilter /RunLengthEncode >> setdistillerparams\n"
      "72 72 scale 64 40 1 [64 0 0 -40 0 40] {s 0 <00000000FFFFFF0F> putinterval s} image showpage\n";
  const std::string gs = GhostscriptPdf("mono", ps);
  images->images.clear();
  SetText("PAGELIST", "1-");
  Run(gs);
  const std::vector<PeerImage> peer = Pdfimages(gs);
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer[0].enc, "ccitt");
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(int32_t(ours[i].mode.columns), peer[i].width);
    EXPECT_EQ(int32_t(ours[i].mode.bitsPerSample), peer[i].bpc);
    EXPECT_EQ(Worst(AsPeer(ours[i], true), peer[i].samples), 0) << peer[i].enc;
  }
}

TEST_F(PdfImages, ExtractedJpegDataEqualsPdfimagesJ) {
  if (!HaveTools() || Shell("command -v convert").empty()) GTEST_SKIP() << "a peer tool is missing";
  const std::string gray = Scratch("g.jpg"), cmyk = Scratch("k.jpg"), rgb = Scratch("r.jpg");
  Shell("convert -size 16x8 gradient:black-white -colorspace Gray " + Quote(gray));
  Shell("convert -size 16x8 gradient:cyan-yellow -colorspace CMYK " + Quote(cmyk));
  Shell("convert -size 16x8 gradient:red-blue " + Quote(rgb));
  const std::string pdf = ImagesPdf(
      "extract.pdf",
      {Image("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", ReadFile(gray)),
       Image("/Width 16 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
             "/Decode [1 0 1 0 1 0 1 0]",
             ReadFile(cmyk)),
       Image("/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", ReadFile(rgb))});
  const std::string dir = Scratch("jpegs");
  std::filesystem::create_directories(dir);
  const int32_t yes = 1;
  producer->SetOption("EXTRACTJPEG", &yes, ODL_TYPE_BOOLEAN);
  SetText("IMGDIR", dir);
  SetText("OUTPUTNAME", "job");
  Run(pdf);
  Shell("pdfimages -j " + Quote(pdf) + " " + Quote(dir + "/peer"));
  EXPECT_EQ(ReadFile(dir + "/job_001_000.jpg"), ReadFile(dir + "/peer-000.jpg"));
  EXPECT_EQ(ReadFile(dir + "/job_001_001.jpg"), ReadFile(dir + "/peer-001.jpg"));
  EXPECT_FALSE(ReadFile(dir + "/job_001_000.jpg").empty());
  // A DeviceRGB image writes no file; the written ones are the images' master files.
  EXPECT_FALSE(std::filesystem::exists(dir + "/job_001_002.jpg"));
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0].master, dir + "/job_001_000.jpg");
  EXPECT_EQ(ours[1].master, dir + "/job_001_001.jpg");
  EXPECT_TRUE(ours[2].master.empty());
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();  // no part file left
}

TEST_F(PdfImages, MasksSoftMasksAndMatte) {
  if (!HaveTools()) GTEST_SKIP() << "pdfimages or qpdf missing";
  const std::string smask = Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                  Bytes({0, 64, 128, 255, 255, 128, 64, 0}));
  const std::string matte = Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1]",
                                  Bytes({0, 64, 128, 255, 255, 128, 64, 0}));
  const std::string small = Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({9, 200}));
  const std::string stencil = Image("/Width 4 /Height 2 /ImageMask true", Bytes({0xA0, 0x50}));
  const std::string pixels = Bytes({10, 20, 200, 250, 30, 40, 50, 60});
  // Objects 5.. are the painted images, 10.. their masks.
  const std::string pdf = ImagesPdf(
      "masks.pdf", {
                       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 10 0 R", pixels),
                       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 11 0 R", pixels),
                       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 12 0 R", pixels),
                       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 13 0 R", pixels),
                       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [20 45]", pixels),
                       smask,
                       matte,
                       small,
                       stencil,
                   });
  Run(Compressed(pdf));
  const std::vector<ImageEvent>& all = images->images;
  std::vector<ImageEvent> ours = Painted();
  // The five images, the separately drawn soft mask, and the four mask objects drawn alone.
  ASSERT_GE(ours.size(), 5u);
  // A soft mask of the image's size becomes its alpha plane.
  EXPECT_EQ(ours[0].mode.alpha, ODL_ALPHA_NORMAL);
  EXPECT_EQ(ours[0].planes, 2u);
  EXPECT_EQ(ours[0].data,
            Bytes({10, 0, 20, 64, 200, 128, 250, (char)255, 30, (char)255, 40, (char)128, 50, 64, 60, 0}));
  // Matte 1: (c/255 - 1) / a + 1, clamped, truncated; alpha 0 gives 0.
  const uint8_t alpha[8] = {0, 64, 128, 255, 255, 128, 64, 0};
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    const double a = alpha[i] / 255.0;
    const double v = a == 0 ? 0 : std::fmin(1, std::fmax(0, (uint8_t(pixels[size_t(i)]) / 255.0 - 1) / a + 1));
    expected.push_back(static_cast<char>(static_cast<int>(std::trunc(v * 255))));
    expected.push_back(static_cast<char>(alpha[i]));
  }
  EXPECT_EQ(ours[1].data, expected);
  // A soft mask of another size is drawn as a procedure and named by SMask.
  EXPECT_TRUE(recorder->Has("GblDefProc odlduosoftmask"));
  EXPECT_TRUE(recorder->Has("SMask 1"));
  // Inside it, the soft mask's samples as a grey image of its own size, on colorant 1.
  ASSERT_GE(ours.size(), 3u);
  EXPECT_EQ(ours[2].mode.columns, 2u);
  EXPECT_EQ(ours[2].mode.dataType, ODL_BASIC_INVERTED);
  EXPECT_EQ(ours[2].colorIndex, (std::vector<uint32_t>{1}));
  EXPECT_EQ(ours[2].data, Bytes({9, 200}));
  EXPECT_EQ(ours[3].mode.alpha, ODL_ALPHA_NONE);  // the image it masks
  EXPECT_EQ(ours[3].planes, 1u);
  // Stencil and colour-key masks become the clip of their image.
  size_t paths = 0;
  for (const auto& e : all) paths += e.path;
  EXPECT_EQ(paths, 2u);
  EXPECT_EQ(recorder->Count("NZWClip"), 2u);
  // The stencil drawn by itself is an image mask in the fill colour, its samples as they are.
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(ours.back().type, ODL_IMAGE_MASK);
  EXPECT_EQ(ours.back().planes, 1u);
  EXPECT_TRUE(ours.back().colorIndex.empty());
  EXPECT_EQ(ours.back().mode.dataType, ODL_BASIC_INVERTED);
  EXPECT_EQ(ours.back().data, Bytes({0xA0, 0x50}));
  EXPECT_EQ(recorder->Count("PopClip"), recorder->Count("NZWClip"));
  for (const auto& e : all) {
    if (!e.path) continue;
    if (e.mode.dataType == ODL_BASIC_INVERTED) {
      EXPECT_EQ(e.data, Bytes({0xA0, 0x50}));  // the stencil's own bits
    } else {
      // Pixels with samples within 20..45 are cleared: 20, 30 and 40.
      EXPECT_EQ(e.data, Bytes({0xB0, 0x30}));
    }
  }
}

// Damaged and hostile images: each gives its message, and the page goes on to the next object.
TEST_F(PdfImages, BadImagesAreReportedAndThePageGoesOn) {
  struct Case {
    std::string what, image, message;
    int drawn;  // 1: the image still reaches the consumer, 0: it does not, -1: either
  };
  const std::vector<Case> cases = {
      {"data shorter than its rows", Image("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", "abc"),
       "IMGSHORTDATA", 1},
      {"a damaged Flate stream",
       Image("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", "xx\x9c garbage"),
       "INVALIDIMG", -1},
      {"no width", Image("/Width 0 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd"), "IMGEMPTY", 0},
      {"huge dimensions",
       Image("/Width 2000000000 /Height 2000000000 /ColorSpace /DeviceGray /BitsPerComponent 8", "a"), "INVALIDIMG", 0},
      {"a huge row", Image("/Width 400000000 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", "a"), "INVALIDIMG",
       0},
      {"bits per component 3", Image("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 3", "abcdefgh"),
       "INVALIDIMG", 0},
      {"a Decode of the wrong length",
       Image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0 1 0]", "abcd"),
       "PLAINIMGINVALIDDEC", 0},
      {"a colour key of 66 integers",
       Image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [" + std::string(66 * 2, ' ') + "]",
             "abcd"),
       "", 1},
      {"an unknown filter",
       Image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /NoSuchDecode", "abcd"),
       "INVALIDIMG", -1},
      {"a JPEG 2000 stream of garbage", Image("/Width 2 /Height 2 /Filter /JPXDecode", "not a codestream at all"),
       "INVALIDIMG", 0},
      {"a truncated JPEG",
       Image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", "\xFF\xD8\xFF\xE0"),
       "INVALIDIMG", -1},
  };
  for (const Case& c : cases) {
    std::string image = c.image;
    if (c.what == "a colour key of 66 integers") {
      std::string ints;
      for (int i = 0; i < 66; ++i) ints += "0 ";
      image = Image("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [" + ints + "]", "abcd");
    }
    const std::string pdf = ImagesPdf("bad.pdf", {image}, "0 0 1 1 re f\n");
    images->images.clear();
    Log log(env);
    Run(pdf);
    if (!c.message.empty()) {
      EXPECT_TRUE(log.Has(c.message)) << c.what;
    }
    if (c.what == "a colour key of 66 integers") {
      EXPECT_TRUE(log.Has("MASKRANGES")) << c.what;
    }
    if (c.what == "no width") {
      EXPECT_FALSE(log.Has("INVALIDIMG")) << c.what;  // only reported as empty
    }
    if (c.drawn >= 0) {
      EXPECT_EQ(Painted().size(), c.drawn ? 1u : 0u) << c.what;
    }
    for (const auto& e : images->images) EXPECT_TRUE(e.ended) << c.what;
    EXPECT_EQ(recorder->Count("JobStructure ENDPAGE"), 1u) << c.what;  // the page went on to its end
    EXPECT_EQ(recorder->GstateDepth(), depthBefore) << c.what;
  }
}

TEST_F(PdfImages, RefusedImagesGetNoDataAndTheirClipIsStillPopped) {
  const std::string pdf =
      ImagesPdf("refused.pdf",
                {Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", Bytes({5, 50}))});
  images->answer = ODL_RefuseImage;
  Run(pdf);
  EXPECT_EQ(std::count(recorder->ops.begin(), recorder->ops.end(), "EndObjectImage"), 0);
  // The colour key's clip was accepted, pushed and popped.
  EXPECT_EQ(recorder->Count("NZWClip"), 1u);
  EXPECT_EQ(recorder->Count("PopClip"), 1u);
  for (const auto& e : Painted()) EXPECT_TRUE(e.data.empty());
}

// A mask path the consumer refuses gets no data, and the clip is still made of it: nothing of
// the image shows where its mask could not be taken.
TEST_F(PdfImages, ARefusedMaskPathStillClips) {
  const std::string pdf =
      ImagesPdf("refusedpath.pdf",
                {Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", Bytes({5, 50}))});
  images->pathAnswer = ODL_RefuseImage;
  Run(pdf);
  EXPECT_EQ(std::count(recorder->ops.begin(), recorder->ops.end(), "EndObjectImagePath"), 0);
  EXPECT_EQ(recorder->Count("NZWClip"), 1u);
  EXPECT_EQ(recorder->Count("PopClip"), 1u);
}

}  // namespace

namespace {

// Transfer functions of the graphics state (with SCREEN on): tables built from the function, a
// function that does not parse cancels the job with TINTTRF, and 16-bit JPEG 2000 samples narrowed
// to 8 bits before the tables.
TEST_F(PdfImages, TransferFunctionsMapTheSamples) {
  SetInt("SCREEN", 1);
  const std::string ramp = Bytes({0, 51, 102, 153, 204, 255});
  const std::string gs =
      "/ExtGState << /Inv << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> "
      "/Bad << /TR << /FunctionType 7 /Domain [0 1] >> >> >>";
  const std::string pdf =
      ImagesPdf("transfer.pdf", {Image("/Width 6 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", ramp)},
                "q /Inv gs 40 0 0 40 100 100 cm /Im0 Do Q q /Bad gs 40 0 0 40 150 100 cm /Im0 Do Q\n", gs);
  Log log(env);
  Run(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0].data, ramp);  // no transfer function in force
  // Grey: entry j = trunc(f(j / 255) x 255) with f(x) = 1 - x.
  std::string inverted;
  for (unsigned char c : ramp)
    inverted.push_back(static_cast<char>(static_cast<int>(std::trunc((1 - c / 255.0) * 255))));
  EXPECT_EQ(int(ours[1].mode.bitsPerSample), 8);
  EXPECT_LE(Worst(std::vector<uint8_t>(ours[1].data.begin(), ours[1].data.end()),
                  std::vector<uint8_t>(inverted.begin(), inverted.end())),
            1);
  // The image under the function that does not parse gets no data: the job ends there.
  EXPECT_TRUE(ours[2].data.empty());
  EXPECT_TRUE(log.Has("TINTTRF")) << log.Text();
  EXPECT_TRUE(log.Has("PDFRENDERCANCEL")) << log.Text();
}

// The grey plane is the full black ink under a transfer function too: the function acts on the
// samples once, not again on the plane's colour.
TEST_F(PdfImages, AGreyPlaneIsFullBlackUnderATransferFunction) {
  SetInt("SCREEN", 1);
  // The page draws the image under the function only, so that its plane is set up there.
  const std::string pdf = WritePdf(
      "greyplane.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
       "/ExtGState << /Inv << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> >> >>",
       Stream("", "q /Inv gs 40 0 0 40 100 100 cm /Im0 Do Q\n"),
       Image("/Width 6 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({0, 51, 102, 153, 204, 255}))});
  Run(pdf);
  ASSERT_EQ(Painted().size(), 1u);
  const std::vector<std::string> colours = images->Only({"SetColor"});
  ASSERT_EQ(colours.size(), 1u) << ::testing::PrintToString(colours);
  EXPECT_EQ(colours[0], "SetColor 1 4:100");
}

TEST_F(PdfImages, SixteenBitJpeg2000SamplesAreNarrowedForTransferTables) {
  if (!HaveTools() || Shell("command -v convert").empty()) GTEST_SKIP() << "a peer tool is missing";
  const std::string jp2 = Scratch("deep.jp2");
  Shell("convert -size 8x4 gradient:black-white -colorspace Gray -depth 16 " + Quote(jp2));
  const std::string pdf = ImagesPdf("deep.pdf", {Image("/Width 8 /Height 4 /Filter /JPXDecode", ReadFile(jp2))},
                                    "q /Id gs 40 0 0 40 100 100 cm /Im0 Do Q\n",
                                    "/ExtGState << /Id << /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                                    ">> >>");
  const std::vector<PeerImage> peer = Pdfimages(pdf);
  ASSERT_EQ(peer.size(), 2u);  // drawn twice: once plain, once under the transfer function
  // The peer lists JPEG 2000 data at the 8 bits it narrows it to; the import offers the data's own
  // precision, and the samples agree once widened or narrowed.
  EXPECT_EQ(peer[0].bpc, 8);
  Run(pdf);
  std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[1].mode.bitsPerSample, 16u);  // SCREEN 0: no transfer function
  EXPECT_EQ(ours[0].mode.bitsPerSample, 16u);  // offered as the data is
  EXPECT_LE(Worst(AsPeer(ours[0], true), peer[0].samples), 1);
  // Twelve bits: offered as the data's precision, two samples in three bytes.
  const std::string jp12 = Scratch("twelve.jp2");
  Shell("convert -size 8x4 gradient:black-white -colorspace Gray -depth 12 " + Quote(jp12));
  const std::string twelve = ImagesPdf("twelve.pdf", {Image("/Width 8 /Height 4 /Filter /JPXDecode", ReadFile(jp12))});
  images->images.clear();
  Run(twelve);
  const std::vector<PeerImage> peer12 = Pdfimages(twelve);
  ours = Painted();
  ASSERT_EQ(ours.size(), 1u);
  ASSERT_EQ(peer12.size(), 1u);
  EXPECT_EQ(ours[0].mode.bitsPerSample, 12u);
  EXPECT_EQ(ours[0].data.size(), 4u * 12);
  EXPECT_LE(Worst(AsPeer(ours[0], true), peer12[0].samples), 1);
  // With a transfer function in force: 8 bits through the (identity) table.
  images->images.clear();
  SetInt("SCREEN", 1);
  Run(pdf);
  ours = Painted();
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[1].mode.bitsPerSample, 8u);
  EXPECT_LE(Worst(AsPeer(ours[1], true), peer[0].samples), 1);
}

}  // namespace

namespace {

TEST_F(PdfImages, RgbImagesAreConvertedToTheDestinationPlanes) {
  const std::string pdf =
      ImagesPdf("rgb.pdf", {Image("/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                  Bytes({255, 255, 255, 0, 0, 0, 255, 0, 0})),
                            Image("/Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4 /Decode [1 0 1 0 1 0]",
                                  Bytes({0x00, 0x0F, 0xFF, 0xFF, 0xF0}))});  // nibbles 000 FFF FFF
  Log log(env);
  Run(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 2u);
  for (const ImageEvent& e : ours) {
    EXPECT_EQ(e.planes, 4u);
    EXPECT_EQ(e.mode.bitsPerSample, 8u);
    EXPECT_EQ(e.mode.dataType, ODL_BASIC);
    ASSERT_EQ(e.data.size(), 12u);
    // The intent of the conversion is part of the name.
    EXPECT_NE(e.name.find('-', std::string("xobject-5-0").size() - 1), std::string::npos) << e.name;
  }
  EXPECT_EQ(ours[0].data.substr(0, 4), std::string(4, '\0'));  // white: no ink
  int black = 0;
  for (int k = 0; k < 4; ++k) black += static_cast<uint8_t>(ours[0].data[size_t(4 + k)]);
  EXPECT_GT(black, 500);  // black: heavy ink
  // The Decode goes to the convertor: samples 0 0 0 read as white, 15 15 15 as black, and the
  // 4-bit samples are widened before the conversion.
  EXPECT_EQ(ours[1].data.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(ours[1].data.substr(4, 4), ours[0].data.substr(4, 4));
  EXPECT_EQ(ours[1].data.substr(8, 4), ours[0].data.substr(4, 4));
  EXPECT_TRUE(log.Has("RGBIMGCONVERT"));
  EXPECT_TRUE(log.Has("Converting 1x3 pixels RGB image to CMYK"));
}

TEST_F(PdfImages, ImagesInsideSoftMasksGoWithoutTheirName) {
  const std::string image = Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({0, 255}));
  const std::string group = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources << /XObject << /Im 5 0 R >> >>",
      "q 50 0 0 50 0 0 cm /Im Do Q");
  const std::string pdf = ImagesPdf("smaskgroup.pdf", {image, group}, "/GS1 gs 0 0 10 10 re f\n",
                                    "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 6 0 R >> >> >>");
  Run(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0].name, "xobject-5-0");
  EXPECT_EQ(ours[1].name, "xobject-5-0");  // inside a plain form
  EXPECT_EQ(ours[2].name, "");             // inside the soft mask's group
  // The image has a name, only withheld: its reuse is left to the consumer, as outside.
  for (const ImageEvent& e : ours) EXPECT_EQ(e.reuse, ODL_REUSE_DONT_KNOW);
}

// Decode arrays the consumer takes as a data type and percentages: the reduced rules, and a
// DeviceGray [0 1] that is no Decode at all.
TEST_F(PdfImages, DecodeRulesGiveTheirTypesAndPercentages) {
  const std::string gray = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string cmyk = "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8";
  const std::string grayData = Bytes({10, 200}), cmykData = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    std::string entries, data;
    int32_t type;
    std::string colour;  // the SetColor of the percentages, none when empty
  } cases[] = {
      {cmyk + " /Decode [-0.002 1 -0.002 1 -0.002 1 -0.002 1]", cmykData, ODL_REDUCED, "SetColor 1 1:50.8"},
      {cmyk + " /Decode [1 -0.002 1 -0.002 1 -0.002 1 -0.002]", cmykData, ODL_REDUCED_INVERTED, "SetColor 1 1:50.8"},
      {gray + " /Decode [-0.002 1]", grayData, ODL_REDUCED_INVERTED, "SetColor 1 4:50.8"},
      {gray + " /Decode [1 -0.002]", grayData, ODL_REDUCED, "SetColor 1 4:50.8"},
      {gray + " /Decode [0 1]", grayData, -1, ""},
  };
  // The type and colours of a DeviceGray image without Decode, which [0 1] must equal.
  int32_t plainGray = 0;
  std::vector<std::string> plainOps;
  {
    Run(ImagesPdf("plaingray.pdf", {Image(gray, grayData)}));
    ASSERT_FALSE(Painted().empty());
    plainGray = Painted()[0].mode.dataType;
    plainOps = recorder->Only({"SetColor", "ObjectImage"});
    EXPECT_EQ(Painted()[0].data, grayData);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    images->images.clear();
    Log log(env);
    Run(ImagesPdf("decode.pdf", {Image(c.entries, c.data)}));
    const std::vector<ImageEvent> ours = Painted();
    ASSERT_EQ(ours.size(), 1u) << log.Text();
    EXPECT_EQ(ours[0].mode.dataType, c.type < 0 ? plainGray : c.type);
    EXPECT_EQ(ours[0].data, c.data);  // the consumer applies the rule, not the chain
    if (c.colour.empty()) {
      EXPECT_EQ(recorder->Only({"SetColor", "ObjectImage"}), plainOps);
    } else {
      EXPECT_TRUE(recorder->Has(c.colour)) << testing::PrintToString(recorder->ops);
    }
  }
}

// Soft masks with a Matte: four zeros mark premultiplied data that is sent as it is; a Matte
// shorter than the components takes 0 for the missing ones.
TEST_F(PdfImages, MatteOfZerosAndShortMattes) {
  const std::string alphaData = Bytes({64, 255});
  const std::string pixels = Bytes({100, 50, 20, 10, 200, 150, 100, 50});
  const std::string entries = "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /SMask ";
  const std::string pdf =
      ImagesPdf("mattes.pdf",
                {Image(entries + "7 0 R", pixels), Image(entries + "8 0 R", pixels),
                 Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0 0 0 0]", alphaData),
                 Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1]", alphaData)});
  Run(pdf);
  std::vector<ImageEvent> ours;
  for (const auto& e : Painted())
    if (e.planes == 5) ours.push_back(e);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].mode.alpha, ODL_ALPHA_PREMULTIPLIED);
  EXPECT_EQ(ours[0].data, Bytes({100, 50, 20, 10, 64, 200, 150, 100, 50, (char)255}));
  EXPECT_EQ(ours[1].mode.alpha, ODL_ALPHA_NORMAL);
  // (c - m) / a + m with m = 1 for the first component and 0 for the others, clamped, truncated.
  std::string expected;
  const uint8_t a8[2] = {64, 255};
  for (int px = 0; px < 2; ++px) {
    const double a = a8[px] / 255.0;
    for (int k = 0; k < 4; ++k) {
      const double m = k == 0 ? 1 : 0;
      const double v = std::fmin(1, std::fmax(0, (uint8_t(pixels[size_t(4 * px + k)]) / 255.0 - m) / a + m));
      expected.push_back(static_cast<char>(static_cast<int>(std::trunc(v * 255))));
    }
    expected.push_back(static_cast<char>(a8[px]));
  }
  EXPECT_EQ(ours[1].data, expected);
}

// The colour key of a 16-bit image is compared with the 8-bit samples the image is sent with:
// its ranges are scaled to 8 bits too.
TEST_F(PdfImages, SixteenBitColourKeysAreComparedAtEightBits) {
  // Samples 0x1400 and 0x8000 (20 and 128 at 8 bits); the key 0x1000..0x2000 is 16..32.
  const std::string pdf =
      ImagesPdf("key16.pdf", {Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 /Mask [4096 8192]",
                                    Bytes({0x14, 0x00, 0x80, 0x00}))});
  Run(pdf);
  std::vector<ImageEvent> paths;
  for (const auto& e : images->images)
    if (e.path) paths.push_back(e);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].data, Bytes({0x40}));  // the first pixel is keyed out, the second kept
  ASSERT_FALSE(Painted().empty());
  EXPECT_EQ(Painted()[0].data, Bytes({0x14, (char)0x80}));
}

// A zero element matrix with a separately drawn soft mask: the mask space is the zero matrix's
// inverse (all zeros), and the trailing transform is the element matrix itself.
TEST_F(PdfImages, ZeroMatrixSoftMaskInvertsToZeros) {
  const std::string pdf = WritePdf(
      "zerosmask.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R "
       ">> >> >>",
       Stream("", "q 0 0 0 0 0 0 cm /Im Do Q 0 0 10 10 re f"),
       Image("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R", Ramp(8)),
       Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({9, 200}))});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(recorder->Has("JobStructure ENDPAGE true")) << log.Text();
  if (!recorder->Has("GblDefProc odlduosoftmask")) GTEST_SKIP() << "the library drops a zero-matrix image";
  // The transforms from the last one before the soft mask's procedure on: the inverse, the
  // element matrix inside the procedure and the one after SMask, all zeros.
  std::vector<std::vector<double>> around;
  bool open = false;
  size_t xfrm = 0;
  for (const std::string& op : recorder->ops) {
    if (op == "GblDefProc odlduosoftmask") open = true;
    if (op != "Xfrm") continue;
    const std::vector<double>& m = recorder->matrices[xfrm++];
    if (open)
      around.push_back(m);
    else
      around.assign(1, m);
  }
  const std::vector<double> zero(6, 0.0);
  ASSERT_GE(around.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(around[i], zero) << i;
}

// A private name of a normalised file is kept inside a soft mask's group too.
TEST_F(PdfImages, PrivateNamesAreKeptInsideSoftMasks) {
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  const std::string image = Image(
      "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /VornPNName (plate-image)", Bytes({0, 255}));
  const std::string group = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources << /XObject << /Im 5 0 R >> >>",
      "q 50 0 0 50 0 0 cm /Im Do Q");
  const std::string pdf = WritePdf(
      "privsmask.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R "
       ">> /ExtGState << /GS1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >> >>",
       Stream("", "q 40 0 0 40 10 10 cm /Im0 Do Q /GS1 gs 0 0 10 10 re f"), image, group,
       Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())});
  Run(pdf);
  const std::vector<ImageEvent> ours = Painted();
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].name, "plate-image");
  EXPECT_EQ(ours[1].name, "plate-image");  // inside the soft mask's group
}

}  // namespace

// The rendering intent a converted image is converted with (its name carries it): the image's own
// Intent first, else the nearest content that set one, climbing out of forms but not out of a
// tiling pattern's cell, which starts at RelativeColorimetric; the intents are numbered as the
// convertor takes them.
TEST_F(PdfImages, ConvertedImagesTakeTheIntentInForceClimbingOutOfFormsButNotPatternCells) {
  const std::pair<const char*, int32_t> numbers[] = {
      {"RelativeColorimetric", 3}, {"AbsoluteColorimetric", 5}, {"Perceptual", 2}, {"Saturation", 4}, {"Unheard", 3}};
  for (const auto& [name, number] : numbers) EXPECT_EQ(RenderingIntentNumber(wpdf::ASAtomFromString(name)), number);
  EXPECT_EQ(RenderingIntentNumber(ASAtomNull), 3);

  const std::string rgb = Image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", Bytes({255, 0, 0}));
  const std::string own =
      Image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Intent /AbsoluteColorimetric",
            Bytes({255, 0, 0}));
  auto form = [](const std::string& content) {
    return Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << /Im 5 0 R >> >>",
                  content);
  };
  const std::string cell = Stream(
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
      "/Resources << /XObject << /Im 5 0 R >> >>",
      "q 10 0 0 10 0 0 cm /Im Do Q");
  // Objects: 5 the image, 6 a form without intent, 7 a form of its own intent, 8 the pattern, 9
  // an image of its own intent.
  const std::string content =
      "/Perceptual ri q 40 0 0 40 10 10 cm /Im0 Do Q /F1 Do /F2 Do /Pattern cs /P scn 0 100 20 20 re f "
      "q 40 0 0 40 60 10 cm /Im4 Do Q";
  const std::string pdf = WritePdf(
      "intents.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R "
       "/F1 6 0 R /F2 7 0 R /Im4 9 0 R >> /Pattern << /P 8 0 R >> >> >>",
       Stream("", content), rgb, form("q 40 0 0 40 100 10 cm /Im Do Q"),
       form("/Saturation ri q 40 0 0 40 150 10 cm /Im Do Q"), cell, own});
  Log log(env);
  Run(pdf);
  auto suffix = [](const char* intent) {
    return "-" + std::to_string(static_cast<uint32_t>(intent ? wpdf::ASAtomFromString(intent) : ASAtomNull));
  };
  std::vector<std::string> names;
  for (const ImageEvent& e : Painted()) names.push_back(e.name);
  ASSERT_EQ(names.size(), 5u) << log.Text();
  EXPECT_EQ(names[0], "xobject-5-0" + suffix("Perceptual"));            // set on the page
  EXPECT_EQ(names[1], "xobject-5-0" + suffix("Perceptual"));            // a form without its own climbs to the page
  EXPECT_EQ(names[2], "xobject-5-0" + suffix("Saturation"));            // a form's own
  EXPECT_EQ(names[3], "xobject-5-0" + suffix(nullptr));                 // a pattern cell: RelativeColorimetric
  EXPECT_EQ(names[4], "xobject-9-0" + suffix("AbsoluteColorimetric"));  // the image's own Intent
}

// The image messages of bad Decode arrays, bad soft masks, conversions and uncoloured content:
// each with what follows it (the image left out, drawn without its soft mask, or the job
// cancelled).
TEST_F(PdfImages, DecodeSoftMaskConversionAndUncolouredMessages) {
  struct Case {
    std::string what, image, more, message;
    int drawn;  // images that reach the consumer
  };
  // The soft masks of one pixel are of another size than their image, so drawn as procedures of
  // their own; the one with the Matte is of the image's size.
  const std::string gray =
      "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  auto mask = [](const std::string& entries) {
    return Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 " + entries, Bytes({128}));
  };
  const std::vector<Case> cases = {
      {"an image mask's Decode of 0 0.5",
       Stream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Decode [0 0.5]", Bytes({0x0F})), "",
       "-IMGMASKINVALIDDEC- Encountered an imagemask with an invalid Decode array. The PDF file is invalid.", 0},
      {"an indexed image's Decode of four numbers",
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <00FF>] "
              "/BitsPerComponent 8 /Decode [0 1 0 1]",
              Bytes({0, 1})),
       "", "-INDEXEDIMGVALIDDEC- Encountered an imagemask with an invalid Decode array. The PDF file is invalid.", 0},
      {"a soft mask in DeviceRGB", Stream(gray + " /SMask 6 0 R", Bytes({0, 255})), mask("/ColorSpace /DeviceRGB"),
       "-UNSUPPSMASK- The PDF file contains an image construct with a softmask colorspace that is invalid.", 1},
      {"a soft mask's Decode of three numbers", Stream(gray + " /SMask 6 0 R", Bytes({0, 255})),
       mask("/ColorSpace /DeviceGray /Decode [0 1 0]"),
       "-SMASKIMGINVALIDDEC- Encountered an image's softmask with an invalid Decode array. The PDF file is invalid.",
       2},  // the mask (its procedure's image, Decode ignored), then the image
      {"a Matte that is no array", Stream(gray + " /SMask 6 0 R", Bytes({0, 255})),
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte 5",
              Bytes({128, 128})),
       "-INVALIDSMASK- The PDF file contains an image construct with an invalid softmask. The image will be ignored.",
       0},
      {"a calibrated image",
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/CalRGB << /WhitePoint [0.9505 1 "
              "1.089] >>] /BitsPerComponent 8",
              Bytes({255, 0, 0, 0, 0, 255})),
       "", "-LABIMGCONVERT- Converting 1x2 pixels 3 channel color calibrated image to CMYK", 1},
      {"an indexed image over RGB",
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF00000000FF>] "
              "/BitsPerComponent 8",
              Bytes({0, 1})),
       "", "-LABIMGCONVERT- Converting 1x2 pixels indexed image to CMYK", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R "
        ">> >> >>",
        Stream("", "q 40 0 0 40 10 10 cm /Im0 Do Q 0 0 1 1 re f"), c.image};
    if (!c.more.empty()) objects.push_back(c.more);
    images->images.clear();
    Log log(env);
    Run(WritePdf("badimage.pdf", objects));
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_EQ(Painted().size(), static_cast<size_t>(c.drawn));
    EXPECT_EQ(recorder->Count("JobStructure ENDPAGE"), 1u);  // the page went on to its end
  }
  {
    // An image inside an uncoloured pattern's cell cancels the job.
    const std::string pdf = WritePdf(
        "uncoloured.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /ColorSpace << /PC "
         "[/Pattern /DeviceGray] >> /Pattern << /P 6 0 R >> >> >>",
         Stream("", "/PC cs 0.5 /P scn 0 0 50 50 re f"), Stream(gray, Bytes({0, 255})),
         Stream("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                "/Resources << /XObject << /Im 5 0 R >> >>",
                "q 10 0 0 10 0 0 cm /Im Do Q")});
    images->images.clear();
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("-IMGUNCOL- Trying to execute an image inside an uncolored content")) << log.Text();
    EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-")) << log.Text();
    EXPECT_TRUE(Painted().empty());
  }
}
