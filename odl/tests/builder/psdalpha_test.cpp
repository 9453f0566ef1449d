// The split of Photoshop masters with spot channels and an alpha channel: files that mutool
// renders from PDFs with two spot colours and transparency, split into two CT files and into
// two internal images; the process planes against ImageMagick's decoding of the composite, the
// spot planes against the Photoshop module's own transfer, the headers, inks and names of the
// files, and the files that are not split.
#include <acqfilters/acqf_filters.h>
#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <gtest/gtest.h>
#include <psd/psd_acq.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acqv3/quorftd.h"
#include "builder_kernel_test.h"
#include "compositing/ict.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/objbox.h"
#include "document/iooptions.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/ctobj.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "odlquorpdf_image.h"
#include "psdalpha.h"
#include "reuse/qx_messages.h"

namespace {

// The page: a process fill, an opaque spot and a spot at half opacity over a transparent
// background (so that the rendering has an alpha channel).
const char* const kSpotsScript = R"(import sys
from reportlab.lib.colors import CMYKColorSep, CMYKColor
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(40, 30))
c.setFillColor(CMYKColor(0.3, 0.1, 0.0, 0.2))
c.rect(2, 2, 20, 20, stroke=0, fill=1)
c.setFillColor(CMYKColorSep(0.1, 0.7, 0.9, 0, spotName="Spot Orange", density=1))
c.rect(10, 5, 20, 15, stroke=0, fill=1)
c.setFillAlpha(0.5)
c.setFillColor(CMYKColorSep(0.8, 0.0, 0.3, 0.1, spotName="Spot Teal", density=1))
c.rect(18, 10, 18, 16, stroke=0, fill=1)
c.showPage()
c.save()
)";

// mutool writes its alpha as a plain extra channel after the spot channels, no layers and the
// resolution's 16.16 fixed values as whole numbers (72 becomes 72/65536 pixels per inch). This
// makes its file a Photoshop file of merged transparency: the alpha channel moved before the
// spot channels, one layer under a negative layer count, 300 pixels per inch.
const char* const kLayerScript =
    R"(# Makes a rendering of mutool (colour planes, spot channels, then an extra alpha channel, no
# layers) a Photoshop file with merged transparency: the alpha channel moved before the spot
# channels, one empty layer under a negative layer count, the resolution set to 300 ppi (with
# "keep", mutool's own values, which the Photoshop module takes for no resolution).
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
channels, rows, cols, depth, mode = struct.unpack('>HIIHH', d[12:26])
off = 26
cm = struct.unpack('>I', d[off:off+4])[0]; off += 4 + cm
rl = struct.unpack('>I', d[off:off+4])[0]
res = bytearray(d[off+4:off+4+rl]); off += 4 + rl
i = res.find(b'8BIM\x03\xed')
if i >= 0 and (len(sys.argv) < 4 or sys.argv[3] != 'keep'):
    res[i+12:i+16] = struct.pack('>I', 300 << 16)
    res[i+20:i+24] = struct.pack('>I', 300 << 16)
lm = struct.unpack('>I', d[off:off+4])[0]; off += 4 + lm
comp = struct.unpack('>H', d[off:off+2])[0]
assert comp == 0, comp
plane = rows * cols
data = d[off+2:]
planes = [data[k*plane:(k+1)*plane] for k in range(channels)]
colour = {1: 1, 3: 3, 4: 4}[mode]
planes = planes[:colour] + [planes[-1]] + planes[colour:-1]
name = b'\x05Layer'
name += b'\x00' * ((4 - len(name) % 4) % 4)
extra = struct.pack('>II', 0, 0) + name
ids = list(range(colour)) + [-1]
record = struct.pack('>iiiiH', 0, 0, 1, 1, len(ids)) + b''.join(struct.pack('>hI', k, 3) for k in ids)
record += b'8BIMnorm' + bytes([255, 0, 0, 0]) + struct.pack('>I', len(extra)) + extra
info = struct.pack('>h', -1) + record + struct.pack('>HB', 0, 0) * len(ids)
info += b'\x00' * ((4 - len(info) % 4) % 4)
layers = struct.pack('>I', len(info)) + info + struct.pack('>I', 0)
out = d[:26] + struct.pack('>I', cm) + d[30:30+cm] + struct.pack('>I', len(res)) + res
out += struct.pack('>I', len(layers)) + layers + struct.pack('>H', 0) + b''.join(planes)
open(sys.argv[2], 'wb').write(out)
)";

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t Le32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
int32_t Le16(const uint8_t* p) { return int32_t(p[0] | p[1] << 8); }

// Every plane of every row of a CT file through the CT reader: planes[p][row * columns + x].
std::vector<std::vector<uint8_t>> ReadPlanes(const std::string& path, int* rows, int* columns) {
  std::vector<std::vector<uint8_t>> planes;
  uint8_t header[512] = {};
  if (!gro_get_header_info(path.c_str(), 0, header)) {
    ADD_FAILURE() << "no header in " << path;
    return planes;
  }
  *rows = Le32(header + kGRO_hNROWS);
  int32_t length = 0, colours = 0;
  if (ct_lp_open(path.c_str(), &length, &colours, 0) != 2) {
    ADD_FAILURE() << "cannot read " << path;
    return planes;
  }
  *columns = length;
  planes.assign(size_t(colours), std::vector<uint8_t>(size_t(*rows) * size_t(length)));
  std::vector<uint8_t> line(static_cast<size_t>(length));
  for (int r = 0; r < *rows; ++r)
    for (int p = 0; p < colours; ++p) {
      if (ct_lp_read_line(line.data(), length) != 0) {
        ADD_FAILURE() << "row " << r << " of " << path;
        ct_lp_close();
        return planes;
      }
      std::memcpy(planes[size_t(p)].data() + size_t(r) * size_t(length), line.data(), size_t(length));
    }
  ct_lp_close();
  return planes;
}

// The planes of an internal image: planes[p][row * columns + x].
std::vector<std::vector<uint8_t>> ImagePlanes(const ICT_Image* image) {
  const int rows = ICT_get_height(image), columns = ICT_get_width(image), n = ICT_get_planes(image);
  std::vector<std::vector<uint8_t>> planes(size_t(n), std::vector<uint8_t>(size_t(rows) * size_t(columns)));
  for (int p = 0; p < n; ++p)
    for (int r = 0; r < rows; ++r)
      EXPECT_TRUE(ICT_get_byte_line(image, r, p + 1, 1, planes[size_t(p)].data() + size_t(r) * size_t(columns)));
  return planes;
}

// The planes the Photoshop module delivers for the file: planes[p][row * columns + x].
std::vector<std::vector<uint8_t>> ModulePlanes(const std::string& path, int* alphaKind) {
  ACQ_TPipeFactory pipes(QX_TURL::FromLocalName(QX_TString(path.c_str())), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  request.compression = ACQ_cNoCompress;
  request.transfertype = ACQ_cLineByLine;
  request.interleaving = ACQ_cLineInterleaved;
  ACQ_TDataTransfer* t = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const int n = t->PlaneInfo()->Count();
  *alphaKind = t->PlaneInfo()->alpha;
  const auto w = size_t(t->ImageInfo()->columns), h = size_t(t->ImageInfo()->rows);
  std::vector<std::vector<uint8_t>> planes(size_t(n), std::vector<uint8_t>(w * h));
  ACQ_TBufferList* list = nullptr;
  for (size_t y = 0; y < h && t->GetNext(list); ++y)
    for (int p = 0; p < n; ++p) std::memcpy(planes[size_t(p)].data() + y * w, (*list)[QX_TUInt16(p)], w);
  delete list;
  return planes;
}

// mutool's rendering of the spot page in the colour space (cmykalpha, grayalpha, cmyk), made a
// file of merged transparency when layered.
std::string RenderSpots(const std::filesystem::path& folder, const std::string& name, const char* colours, bool layered,
                        bool resolution = true) {
  auto File = [&folder](const std::string& n) { return (folder / n).string(); };
  const std::string script = File("spots.py"), pdf = File("spots.pdf"), psd = File("mutool-" + name);
  if (!std::filesystem::exists(pdf)) {
    std::ofstream(script) << kSpotsScript;
    if (std::system((QX_PYTHON3 " '" + script + "' '" + pdf + "' >/dev/null 2>&1").c_str()) != 0) return "";
  }
  const std::string draw =
      "mutool draw -q -r 72 -c " + std::string(colours) + " -O 2 -o '" + psd + "' '" + pdf + "' >/dev/null 2>&1";
  if (std::system(draw.c_str()) != 0) return "";
  if (!layered) return psd;
  const std::string fix = File("layer.py"), out = File(name);
  std::ofstream(fix) << kLayerScript;
  const std::string keep = resolution ? "" : " keep";
  if (std::system((QX_PYTHON3 " '" + fix + "' '" + psd + "' '" + out + "'" + keep).c_str()) != 0) return "";
  return out;
}

class PsdAlphaSplit : public BuilderJobTest {
 protected:
  PsdAlphaSplit() : BuilderJobTest("psdalpha") {}
  void SetUp() override {
    BuilderJobTest::SetUp();
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  }
  std::string File(const std::string& name) const { return (folder / name).string(); }

  std::string Render(const std::string& name, const char* colours, bool layered = true, bool resolution = true) {
    return RenderSpots(folder, name, colours, layered, resolution);
  }
};

// The composite of process planes and alpha and the spots, in two CT files named after the
// master, against ImageMagick's composite and the module's spot channels.
TEST_F(PsdAlphaSplit, CmykWithTwoSpotsSplitsIntoTwoCtFiles) {
  const std::string psd = Render("page.psd", "cmykalpha");
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  ASSERT_TRUE(ODLQUORPDF_PsdNeedsSplit(psd.c_str()));

  const int tables = KRN_error_handler_depth();
  ODLQUORPDF_PsdSplitRequest request;
  request.folder = folder.string();
  ASSERT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 1);
  EXPECT_EQ(KRN_error_handler_depth(), tables);
  const std::string first = File("page_psd1.ct"), second = File("page_psd2.ct");
  EXPECT_EQ(ODLQUORPDF_PsdFileName(folder.string(), psd, 1), first);
  ASSERT_TRUE(std::filesystem::exists(first));
  ASSERT_TRUE(std::filesystem::exists(second));
  ASSERT_NE(request.composite, nullptr);
  ASSERT_NE(request.spots, nullptr);

  uint8_t h1[512] = {}, h2[512] = {};
  ASSERT_TRUE(gro_get_header_info(first.c_str(), 0, h1));
  ASSERT_TRUE(gro_get_header_info(second.c_str(), 0, h2));
  EXPECT_EQ(Le16(h1 + kGRO_hLEVEL), 20);
  EXPECT_EQ(Le32(h1 + kGRO_hCOLORS), 4);
  EXPECT_TRUE(Le16(h1 + kGRO_hFLAGS) & 512);
  EXPECT_EQ(Le16(h2 + kGRO_hLEVEL), 1);
  EXPECT_EQ(Le32(h2 + kGRO_hCOLORS), 2);
  EXPECT_FALSE(Le16(h2 + kGRO_hFLAGS) & 512);
  EXPECT_EQ(Le32(h1 + kGRO_hGUPI), 254000);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(h1 + kGRO_hDESCR)).find(" : PSD-ALPHA : CMYK"),
            std::string::npos);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(h2 + kGRO_hDESCR)).find(" : PSD-ALPHA : SPOT"),
            std::string::npos);

  int rows = 0, columns = 0, rows2 = 0, columns2 = 0;
  const auto composite = ReadPlanes(first, &rows, &columns);
  const auto spots = ReadPlanes(second, &rows2, &columns2);
  ASSERT_EQ(composite.size(), 5u);
  ASSERT_EQ(spots.size(), 2u);
  ASSERT_EQ(rows, 30);
  ASSERT_EQ(columns, 40);
  EXPECT_EQ(rows2, rows);
  EXPECT_EQ(columns2, columns);
  // The size: 30 x 40 pixels at 300 pixels an inch, in 1/254000 inch.
  EXPECT_EQ(Le32(h1 + kGRO_hVSIZE), 25400);
  EXPECT_EQ(Le32(h1 + kGRO_hHSIZE), 33867);
  EXPECT_EQ(Le32(h2 + kGRO_hVSIZE), 25400);
  EXPECT_EQ(Le32(h2 + kGRO_hHSIZE), 33867);

  // ImageMagick's decoding of the composite: ink amounts and the alpha channel.
  const std::string raw = File("page.cmyk"), alpha = File("page.alpha");
  ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 8 cmyk:'" + raw + "' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("convert '" + psd + "[0]' -alpha extract -depth 8 gray:'" + alpha + "' 2>/dev/null").c_str()),
            0);
  const std::vector<uint8_t> peer = Slurp(raw), peerAlpha = Slurp(alpha);
  ASSERT_EQ(peer.size(), size_t(rows) * size_t(columns) * 4);
  ASSERT_EQ(peerAlpha.size(), size_t(rows) * size_t(columns));
  int mismatches = 0;
  for (size_t i = 0; i < peerAlpha.size(); ++i) {
    for (int p = 0; p < 4; ++p)
      if (std::abs(int(composite[size_t(p)][i]) - int(peer[i * 4 + size_t(p)])) > 1 && mismatches++ < 10)
        ADD_FAILURE() << "plane " << p << " pixel " << i << ": " << int(composite[size_t(p)][i]) << " against "
                      << int(peer[i * 4 + size_t(p)]);
    if (composite[4][i] != peerAlpha[i] && mismatches++ < 10)
      ADD_FAILURE() << "alpha of pixel " << i << ": " << int(composite[4][i]) << " against " << int(peerAlpha[i]);
  }

  // The spot planes are the module's.
  int alphaKind = 0;
  const auto module = ModulePlanes(psd, &alphaKind);
  ASSERT_EQ(module.size(), 7u);
  EXPECT_EQ(spots[0], module[4]);
  EXPECT_EQ(spots[1], module[5]);
  bool inkA = false, inkB = false;
  for (size_t i = 0; i < spots[0].size(); ++i) {
    inkA = inkA || spots[0][i] > 200;
    inkB = inkB || spots[1][i] > 100;
  }
  EXPECT_TRUE(inkA) << "the opaque spot";
  EXPECT_TRUE(inkB) << "the spot under half opacity";

  // The definitions: the composite of the process inks with alpha, the spots named.
  EXPECT_TRUE(CTDEF_has_alpha(request.composite));
  EXPECT_TRUE(CTDEF_is_process(request.composite));
  ASSERT_EQ(CTDEF_ink_count(request.spots), 2);
  const char *book = nullptr, *name = nullptr;
  INK_get_names(CTDEF_get_document_ink(request.spots, 0), &book, &name);
  EXPECT_STREQ(name, "Spot Orange");
  INK_get_names(CTDEF_get_document_ink(request.spots, 1), &book, &name);
  EXPECT_STREQ(name, "Spot Teal");
}

// The same split into two internal images: the planes of the files, named after the master.
TEST_F(PsdAlphaSplit, InternalImagesHoldThePlanesOfTheFiles) {
  const std::string psd = Render("page.psd", "cmykalpha");
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  ODLQUORPDF_PsdSplitRequest files;
  files.folder = folder.string();
  ASSERT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &files), 1);
  int rows = 0, columns = 0;
  const auto composite = ReadPlanes(File("page_psd1.ct"), &rows, &columns);
  const auto spots = ReadPlanes(File("page_psd2.ct"), &rows, &columns);

  ODLQUORPDF_PsdSplitRequest request;
  request.internal = 1;
  request.folder = (folder / "unused").string();
  ASSERT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "unused"));
  ASSERT_TRUE(request.composite && request.spots);
  ICT_Image* first = CTDEF_get_image(request.composite);
  ICT_Image* second = CTDEF_get_image(request.spots);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ICT_get_mode(first), 20);
  EXPECT_EQ(ICT_get_mode(second), 1);
  EXPECT_EQ(ICT_get_vsize(first), 25400);
  EXPECT_EQ(ICT_get_hsize(first), 33867);
  EXPECT_EQ(ICT_get_units_per_inch(first), 254000);
  EXPECT_EQ(ImagePlanes(first), composite);
  EXPECT_EQ(ImagePlanes(second), spots);
  ASSERT_EQ(ICT_get_ink_count(second), 2);
  EXPECT_STREQ(ICT_get_ink(second, 0)->name, "Spot Orange");
  EXPECT_STREQ(ICT_get_ink(second, 1)->name, "Spot Teal");
  EXPECT_STREQ(CTDEF_get_name(request.composite), "page.psd/1");
  EXPECT_STREQ(CTDEF_get_name(request.spots), "page.psd/2");
  OBJ_delete(&request.composite);
  OBJ_delete(&request.spots);
}

// A grey rendering with its spots: the first file is grey with alpha, one colour of process
// black, two channels.
TEST_F(PsdAlphaSplit, GreyWithSpotsGivesAGreyAndAlphaFile) {
  const std::string psd = Render("grey.psd", "grayalpha");
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  ASSERT_TRUE(ODLQUORPDF_PsdNeedsSplit(psd.c_str()));
  ODLQUORPDF_PsdSplitRequest request;
  request.folder = folder.string();
  ASSERT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 1);
  uint8_t h1[512] = {};
  ASSERT_TRUE(gro_get_header_info(File("grey_psd1.ct").c_str(), 0, h1));
  EXPECT_EQ(Le16(h1 + kGRO_hLEVEL), 17);
  EXPECT_EQ(Le32(h1 + kGRO_hCOLORS), 1);
  int rows = 0, columns = 0;
  EXPECT_EQ(ReadPlanes(File("grey_psd1.ct"), &rows, &columns).size(), 2u);
  EXPECT_EQ(ReadPlanes(File("grey_psd2.ct"), &rows, &columns).size(), 2u);
  ASSERT_NE(request.composite, nullptr);
  EXPECT_EQ(CTDEF_ink_count(request.composite), 1);
}

// Files without spot channels or without alpha are not split, nor is a file that is missing;
// a folder where no file can be made fails the split and leaves the message tables and the
// record contexts as they were.
TEST_F(PsdAlphaSplit, WhatIsNotSplit) {
  const std::string opaque = Render("opaque.psd", "cmyk", false);
  if (opaque.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  const std::string tiff = File("plain.tif");
  ASSERT_EQ(std::system(("convert -size 8x6 xc:white -colorspace CMYK -alpha on '" + tiff + "' 2>/dev/null").c_str()),
            0);
  const std::string missing = File("missing.psd");
  for (const std::string& path : {opaque, tiff, missing}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ODLQUORPDF_PsdNeedsSplit(path.c_str()));
    ODLQUORPDF_PsdSplitRequest request;
    request.folder = folder.string();
    EXPECT_EQ(ODLQUORPDF_PsdSplit(path.c_str(), &request), 0);
    EXPECT_EQ(request.composite, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(File("opaque_psd1.ct")));
  EXPECT_FALSE(ODLQUORPDF_PsdNeedsSplit(nullptr));

  const std::string psd = Render("page.psd", "cmykalpha");
  const int tables = KRN_error_handler_depth();
  const int context = gro_set_context(-1);
  ODLQUORPDF_PsdSplitRequest request;
  request.folder = (folder / "no" / "such" / "folder").string();
  EXPECT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 0);
  EXPECT_EQ(KRN_error_handler_depth(), tables);
  EXPECT_EQ(gro_set_context(-1), context);
  EXPECT_EQ(request.composite, nullptr);
  EXPECT_EQ(request.spots, nullptr);
}

// mutool's own rendering of the spot page in CMYK (no alpha channel, the spot channels after the
// process planes) has nothing to split: the split asks for the alpha plane of merged
// transparency, so the image handler takes the file whole, as the module reads it:
// the process planes are ImageMagick's decoding of the composite, the spot channels hold ink
// where the spots are painted.
TEST_F(PsdAlphaSplit, MutoolsOwnCmykFileIsNotSplitAndReadsAsItsPlanes) {
  const std::string psd = Render("own.psd", "cmyk", false);
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  EXPECT_FALSE(ODLQUORPDF_PsdNeedsSplit(psd.c_str()));
  for (int32_t internal : {0, 1}) {
    ODLQUORPDF_PsdSplitRequest request;
    request.internal = internal;
    request.folder = folder.string();
    EXPECT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 0);
    EXPECT_EQ(request.composite, nullptr);
    EXPECT_EQ(request.spots, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(File("own_psd1.ct")));
  EXPECT_FALSE(std::filesystem::exists(File("own_psd2.ct")));
  int alphaKind = -1;
  const auto module = ModulePlanes(psd, &alphaKind);
  ASSERT_EQ(module.size(), 6u);
  EXPECT_EQ(alphaKind, 0);
  const std::string raw = File("own.cmyk");
  ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 8 cmyk:'" + raw + "' 2>/dev/null").c_str()), 0);
  const std::vector<uint8_t> peer = Slurp(raw);
  ASSERT_EQ(peer.size(), module[0].size() * 4);
  int mismatches = 0;
  for (size_t i = 0; i < module[0].size(); ++i)
    for (size_t p = 0; p < 4; ++p)
      if (std::abs(int(module[p][i]) - int(peer[i * 4 + p])) > 1 && mismatches++ < 10)
        ADD_FAILURE() << "plane " << p << " pixel " << i << ": " << int(module[p][i]) << " against "
                      << int(peer[i * 4 + p]);
  bool inkA = false, inkB = false;
  for (size_t i = 0; i < module[4].size(); ++i) {
    inkA = inkA || module[4][i] > 200;
    inkB = inkB || module[5][i] > 100;
  }
  EXPECT_TRUE(inkA) << "the opaque spot";
  EXPECT_TRUE(inkB) << "the spot under half opacity";
}

// The warnings of the split, as the kernel's message handlers receive them.
std::vector<std::string> gWarnings;
void KeepWarning(int32_t severity, const char* format, va_list arguments) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  if (severity == 2) gWarnings.emplace_back(text);
}

// A master without a resolution (mutool's own values, which the module takes for none) has its
// size in pixels: it has no size in inches for the rasters, so the split is refused with a
// warning, in both modes, and no file is made.
TEST_F(PsdAlphaSplit, ASizeInPixelsIsRefusedWithAWarning) {
  const std::string psd = Render("pixels.psd", "cmykalpha", true, false);
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  ASSERT_TRUE(ODLQUORPDF_PsdNeedsSplit(psd.c_str()));
  for (int32_t internal : {0, 1}) {
    SCOPED_TRACE(internal);
    gWarnings.clear();
    const int tables = KRN_error_handler_depth();
    ASSERT_TRUE(QX_PushMessageHandler(&KeepWarning));
    ODLQUORPDF_PsdSplitRequest request;
    request.internal = internal;
    request.folder = folder.string();
    EXPECT_EQ(ODLQUORPDF_PsdSplit(psd.c_str(), &request), 0);
    ASSERT_TRUE(QX_PopMessageHandler(&KeepWarning));
    EXPECT_EQ(request.composite, nullptr);
    EXPECT_EQ(request.spots, nullptr);
    EXPECT_EQ(KRN_error_handler_depth(), tables);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0], "Photoshop file " + psd + " not split: its size is in unit 0");
    EXPECT_FALSE(std::filesystem::exists(File("pixels_psd1.ct")));
    EXPECT_FALSE(std::filesystem::exists(File("pixels_psd2.ct")));
  }
}

// The image handler's route of a Photoshop master (with the special forms of EPFMODE): the
// image's data is refused and the two rasters are placed as one group; a second image of the
// same master takes the files of the first split.
class PsdAlphaRoute : public BuilderPageTest {
 protected:
  PsdAlphaRoute() : BuilderPageTest("psdalpha-route", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
    images = (folder / "img").string();
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, images.c_str());
  }
  void TearDown() override {
    const std::string none;
    IO_set_load_option("QUOR_IMGDIR", kIO_Text, none.c_str());
    BuilderPageTest::TearDown();
  }
  int32_t Offer(ImageObjectHandler& h, const std::string& master) {
    OfferedDataMode offered{30, 40, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    ImageHints hints{0, 0, 0, master.c_str(), nullptr};
    const double m[6] = {40, 0, 0, 30, 10, 10};
    return h.ObjectImage(0, "", ODL_SINGLE_TONE, m, 6, 0, 0, &offered, &requested, &hints);
  }
  std::string images;
};

TEST_F(PsdAlphaRoute, TheMasterIsPlacedAsAGroupOfItsTwoRasters) {
  const std::string psd = RenderSpots(folder, "photo.psd", "cmykalpha", true);
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  const int32_t two = 2, one = 1;
  b->Option("NONATIVE", &two, kVURO_Integer);
  b->Option("EPFMODE", &one, kVURO_Integer);
  ImageObjectHandler h(b);
  ASSERT_EQ(Offer(h, psd), ODL_RefuseImage);
  OBJ* group = h.LastPlaced();
  ASSERT_TRUE(group && OBJ_is_combi(group));
  EXPECT_TRUE(COMBI_of(group)->group_flags & 1);
  ASSERT_EQ(OBJ_child_count(group), 2);
  OBJ* composite = group->first_child;
  OBJ* spots = composite->next;
  ASSERT_TRUE(OBJ_is_ctobj(composite) && OBJ_is_ctobj(spots));
  const std::string first = (std::filesystem::path(images) / "photo_psd1.ct").string();
  const std::string second = (std::filesystem::path(images) / "photo_psd2.ct").string();
  EXPECT_STREQ(CTDEF_get_filename(CTOBJ_of(composite)->definition), first.c_str());
  EXPECT_STREQ(CTDEF_get_filename(CTOBJ_of(spots)->definition), second.c_str());
  // Empty solid fills without overprint; the spots blend with byte 2.
  for (OBJ* o : {composite, spots}) {
    ATTR* fill = OBJ_find_attribute(o, &ATTR_is_fillpaint);
    ASSERT_NE(fill, nullptr);
    const PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
    EXPECT_EQ(ref.flags & PAINTREF_OVERPRINT, 0u);
    EXPECT_EQ(ref.flags & 0xFFu, o == spots ? 2u : 0u);
  }
  // Both rasters fill the image's place on the page.
  LWQ_FBox a{}, c{};
  BOX_get_bbox(&a, composite);
  BOX_get_bbox(&c, spots);
  EXPECT_NEAR(a.xmax - a.xmin, c.xmax - c.xmin, 1e-6);
  EXPECT_NEAR(a.ymax - a.ymin, c.ymax - c.ymin, 1e-6);
  EXPECT_GT(a.xmax - a.xmin, 0);

  // The second image of the master takes the written files again.
  const auto written = std::filesystem::last_write_time(first);
  ASSERT_EQ(Offer(h, psd), ODL_RefuseImage);
  ASSERT_TRUE(h.LastPlaced() && OBJ_is_combi(h.LastPlaced()));
  EXPECT_EQ(std::filesystem::last_write_time(first), written);
  EXPECT_EQ(CTOBJ_of(h.LastPlaced()->first_child)->definition, CTOBJ_of(composite)->definition);

  // From the host's exporter (ODLPAIMODE) the spots take the inks of the colour slots of the
  // offer's fifth and sixth planes.
  b->DefColorant(2, "$designer", "Job Orange", nullptr);
  b->DefColorant(3, "$designer", "Job Teal", nullptr);
  const int32_t orange[2] = {2, 0}, teal[2] = {3, 0};
  const double full[1] = {100};
  b->SetColor(5, orange, full);
  b->SetColor(6, teal, full);
  ImageObjectHandler host(b);
  std::filesystem::remove_all(images);
  ASSERT_EQ(Offer(host, psd), ODL_RefuseImage);
  ASSERT_TRUE(host.LastPlaced() && OBJ_is_combi(host.LastPlaced()));
  OBJ* hostSpots = CTOBJ_of(host.LastPlaced()->first_child->next)->definition;
  ASSERT_EQ(CTDEF_ink_count(hostSpots), 2);
  EXPECT_STREQ(CTDEF_get_document_ink(hostSpots, 0)->name, "Job Orange");
  EXPECT_STREQ(CTDEF_get_document_ink(hostSpots, 1)->name, "Job Teal");
  // They are the document's inks.
  for (int32_t k = 0; k < 2; ++k)
    EXPECT_EQ(INKDB_find_active(CTDEF_get_document_ink(hostSpots, k)), CTDEF_get_document_ink(hostSpots, k)) << k;

  // Without the special forms the master takes its ordinary route.
  const int32_t zero = 0;
  b->Option("EPFMODE", &zero, kVURO_Integer);
  ImageObjectHandler plain(b);
  EXPECT_NE(Offer(plain, psd), ODL_RefuseImage);
}

// A master whose split is refused (its size in pixels) takes the ordinary route, unsplit.
TEST_F(PsdAlphaRoute, AMasterThatCannotBeSplitIsPlacedUnsplit) {
  const std::string psd = RenderSpots(folder, "pixels.psd", "cmykalpha", true, false);
  if (psd.empty()) GTEST_SKIP() << "reportlab or mutool is not available";
  const int32_t two = 2, one = 1;
  b->Option("NONATIVE", &two, kVURO_Integer);
  b->Option("EPFMODE", &one, kVURO_Integer);
  ASSERT_TRUE(ODLQUORPDF_PsdNeedsSplit(psd.c_str()));
  ImageObjectHandler h(b);
  EXPECT_NE(Offer(h, psd), ODL_RefuseImage);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(images) / "pixels_psd1.ct"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(images) / "pixels_psd2.ct"));
}

}  // namespace
