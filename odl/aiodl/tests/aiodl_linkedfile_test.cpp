// Linked-file classification over real files made at test time by libtiff's tools, ImageMagick,
// MuPDF, Ghostscript and epstool (each compared with what tiffinfo, identify and epstool report
// of the same file), the kernel's native CT writer, and damaged headers given as bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aiodl/aiodl_linkedfile.h"
#include "libgro/ctmgr.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"

namespace {

// The lambda runs on the first call and its result is kept, so all callers in the process share
// one directory. The process id in the name keeps test binaries that run at the same time from
// writing over each other's files.
const std::string& Dir() {
  static const std::string dir = [] {
    std::string d = std::string(QX_TEST_TMP_DIR) + "/linked-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// The return value is what std::system gives, so 0 means that the shell ran and the command
// succeeded.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Capture(const std::string& command) {
  std::string out;
  // The unique_ptr calls pclose on every way out, which also waits for the child process. The exit
  // status is dropped: a tool that fails shows up as short or empty text in the caller's
  // comparison.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

// A file that can't be opened gives an empty vector, not an error, so callers check the size
// before they index into it.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so the file is flushed and closed by the end of the statement. A tool
// started on the next line therefore sees the whole file.
void Spill(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Spill(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// "command -v" looks the name up without running the tool, so this has no side effects and needs
// no valid arguments.
bool Have(const char* tool) { return Shell(std::string("command -v ") + tool) == 0; }

// The defaults differ from the 0, 0 and false that the tests expect for a missing file. An output
// that the classifier leaves unwritten therefore fails the comparison instead of passing by
// chance.
struct Result {
  int32_t kind = -1, channels = -1, color = -1;
  bool alpha = true;
};

// Classifies a file linked by a placed art of the host's placed type.
class LinkedFile : public ::testing::Test {
 protected:
  void SetUp() override { doc = &StartHostDocument({}, {kAIPlacedSuite, kAIArtSuite}); }
  // Each call adds another placed art to the first layer's group and leaves it there. Earlier arts
  // don't disturb later calls, because the classifier is handed the new art itself; the host's Art
  // address serves as the art handle.
  Result Classify(const std::string& link, ASInt16 placedType = 1) {
    qxhost::Art& placed = doc->addPlaced(*doc->layers[0]->group, link, AIRealRect{0, 100, 100, 0});
    // The type must be set before the classifier runs, since the answer depends on it: the same
    // master.eps is a plate file as type 0 and plain PostScript as type 1.
    placed.placedType = placedType;
    Result r;
    r.kind = ClassifyLinkedFile(reinterpret_cast<AIArtHandle>(&placed), &r.channels, &r.color, &r.alpha);
    return r;
  }
  qxhost::Document* doc = nullptr;
};

// What tiffinfo says of a TIFF's first directory, in the classification's terms.
Result TiffinfoSays(const std::string& path) {
  // The path goes into the shell command unquoted, so it must hold no spaces or shell characters.
  const std::string info = Capture("tiffinfo " + path);
  // Returns the text between a label and the end of its line: "Bits/Sample: 16" gives "16". The
  // search stops at the first match, which is what limits the answer to the first directory. A
  // label that isn't there gives an empty string, and a last line without a newline is read to the
  // end of the text.
  auto field = [&](const char* name) -> std::string {
    const size_t at = info.find(name);
    if (at == std::string::npos) return "";
    const size_t end = info.find('\n', at);
    return info.substr(at + std::strlen(name), end - at - std::strlen(name));
  };
  Result r;
  const std::string bits = field("Bits/Sample: ");
  // Any depth other than 16 and 1 falls into the general TIFF class, and so does a file for which
  // tiffinfo prints no depth.
  r.kind = bits == "16" ? kLinkedTiff16 : bits == "1" ? kLinkedTiff1 : kLinkedTiff;
  const std::string samples = field("Samples/Pixel: ");
  // std::stoi throws on empty text, so a missing line is turned into 0 first.
  r.channels = samples.empty() ? 0 : std::stoi(samples);
  // The name without tiffinfo's note in parentheses.
  const std::string photometric =
      field("Photometric Interpretation: ").substr(0, field("Photometric Interpretation: ").find(" ("));
  // A name without a note is kept whole, because substr accepts npos as its length. Names outside
  // these five, such as the one for RGB, end in kLinkedColorOther.
  r.color = photometric == "min-is-white"    ? kLinkedColorGrayWhite
            : photometric == "min-is-black"  ? kLinkedColorGray
            : photometric == "palette color" ? kLinkedColorPalette
            : photometric == "separated"     ? kLinkedColorCMYK
            : photometric == "YCbCr"         ? kLinkedColorYCbCr
                                             : kLinkedColorOther;
  r.alpha = field("Extra Samples: ").find("assoc-alpha") != std::string::npos;
  return r;
}

TEST_F(LinkedFile, TiffsAsTiffinfoReportsThem) {
  // A machine without the tools skips the test rather than failing it.
  if (!Have("tiffinfo") || !Have("convert") || !Have("tiffcp")) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
  struct Case {
    const char* name;
    const char* make;  // the tool's command, with %s for the output
  };
  const std::vector<Case> cases = {
      {"rgb8.tif", "convert -size 9x7 gradient:red-blue -depth 8 -compress none %s"},
      {"rgb16.tif", "convert -size 9x7 gradient:red-blue -depth 16 %s"},
      {"bilevel.tif", "convert -size 16x8 pattern:checkerboard -monochrome -depth 1 %s"},
      {"palette.tif", "convert -size 4x4 xc:red xc:blue +append -type Palette %s"},
      {"gray.tif", "convert -size 9x7 gradient: -colorspace Gray -depth 8 %s"},
      {"graywhite.tif",
       "convert -size 9x7 gradient: -colorspace Gray -depth 8 -define tiff:photometric=min-is-white %s"},
      {"cmyka.tif",
       "convert -size 9x7 gradient:red-blue -colorspace CMYK -alpha set -channel A -evaluate set 50% +channel "
       "-define tiff:alpha=associated %s"},
      {"jpeg.tif", "convert -size 16x16 gradient:red-blue -compress jpeg %s"},
  };
  for (const Case& c : cases) {
    const std::string path = Dir() + "/" + c.name;
    std::string command = c.make;
    // Each command in the table must contain "%s", since replace throws when find returns npos.
    // The "50% " in the CMYK row isn't mistaken for it, because a space follows the percent sign.
    command.replace(command.find("%s"), 2, path);
    ASSERT_EQ(Shell(command), 0) << command;
    // The same image in the other byte order, through libtiff's own copier.
    const std::string swapped = Dir() + "/be-" + c.name;
    // The -B option makes tiffcp write big-endian, so each image is also read through the "MM"
    // form of the header.
    ASSERT_EQ(Shell("tiffcp -B " + path + " " + swapped), 0);
    for (const std::string& file : {path, swapped}) {
      SCOPED_TRACE(file);
      const Result peer = TiffinfoSays(file);
      const Result got = Classify(file);
      EXPECT_EQ(got.kind, peer.kind);
      EXPECT_EQ(got.channels, peer.channels);
      EXPECT_EQ(got.color, peer.color);
      EXPECT_EQ(got.alpha, peer.alpha);
    }
  }
  // The files the table covers include each class and colour code tiffinfo can show.
  EXPECT_EQ(Classify(Dir() + "/rgb16.tif").kind, kLinkedTiff16);
  // The loop above proves only that both readers agree. If convert had written 8 bits here, both
  // would say so and pass; the fixed values show that the files really are of the intended kinds.
  EXPECT_EQ(Classify(Dir() + "/bilevel.tif").kind, kLinkedTiff1);
  EXPECT_TRUE(Classify(Dir() + "/cmyka.tif").alpha);
  // Four inks and the alpha channel make five samples.
  EXPECT_EQ(Classify(Dir() + "/cmyka.tif").channels, 5);
}

// A PSD's header fields as identify reports them: its depth and its colour space.
TEST_F(LinkedFile, PsdsOfMuPdfAndTheirMergedDataFlag) {
  if (!Have("mutool") || !Have("gs") || !Have("identify"))
    GTEST_SKIP() << "mupdf-tools, Ghostscript or ImageMagick missing";
  const std::string ps = Dir() + "/spot.ps", pdf = Dir() + "/spot.pdf";
  // The first rectangle uses a separation ink at half strength, which its tint procedure turns
  // into 0 0.5 0.5 0 in CMYK. The second uses process colour. The separation is what gives the
  // CMYK file a fifth channel.
  Spill(ps,
        "%!PS\n<< /PageSize [72 72] >> setpagedevice\n"
        "[/Separation (Test Red 123) /DeviceCMYK {dup 0 mul exch dup 1 mul exch dup 1 mul exch 0 mul}] "
        "setcolorspace 0.5 setcolor 10 10 40 40 rectfill\n0 1 1 0 setcmykcolor 30 30 30 30 rectfill\nshowpage\n");
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + pdf + " " + ps), 0);
  const std::string cmyk = Dir() + "/spot.psd", gray = Dir() + "/gray.psd";
  // With -O 2 the spot ink gets a plane of its own instead of being mixed into CMYK. The 72-point
  // page at 36 dpi is 36 by 36 pixels.
  ASSERT_EQ(Shell("mutool draw -q -r 36 -c cmyk -O 2 -o " + cmyk + " " + pdf), 0);
  ASSERT_EQ(Shell("mutool draw -q -r 36 -c gray -o " + gray + " " + pdf), 0);
  EXPECT_EQ(Capture("identify -format '%z %[colorspace]' " + cmyk), "8 CMYK");
  EXPECT_EQ(Capture("identify -format '%z %[colorspace]' " + gray), "8 Gray");

  // MuPDF writes no version information: no merged data. Four process channels and the spot.
  Result r = Classify(cmyk);
  EXPECT_EQ(r.kind, kLinkedPsdUnmerged);
  EXPECT_EQ(r.channels, 5);
  EXPECT_EQ(r.color, kLinkedColorCMYK);
  EXPECT_FALSE(r.alpha);
  r = Classify(gray);
  EXPECT_EQ(r.kind, kLinkedPsdUnmerged);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.color, kLinkedColorGray);

  // Copies with a version-information block appended to the image resources, its merged-data
  // flag set and cleared.
  const std::vector<uint8_t> original = Slurp(cmyk);
  // The fixed part of the layout needs 34 bytes: a 26-byte header, the 4-byte colour-mode length
  // and the 4-byte resource length. The reads below depend on this check.
  ASSERT_GT(original.size(), 34u);
  // PSD numbers are big-endian. Each byte is widened before its shift, so a first byte of 0x80 or
  // more can't overflow a signed int.
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  // The colour-mode data starts at 30 and its length is stored at 26, so this is the position of
  // the resource length field. With no colour-mode data it is 30.
  const size_t section = 30 + be32(original.data() + 26);
  const uint32_t length = be32(original.data() + section);
  for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
    // An 18-byte resource: signature, id 0x0421, an empty name padded to two bytes, the data size
    // 6, then a four-byte version of 1, the flag and one more byte.
    std::vector<uint8_t> block = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1, flag, 0};
    // The copy is cut at the end of the resource section, 4 bytes of length field plus the
    // section's data. The block goes in there and the rest of the file follows unchanged, 18 bytes
    // later.
    std::vector<uint8_t> copy(original.begin(), original.begin() + static_cast<long>(section + 4 + length));
    copy.insert(copy.end(), block.begin(), block.end());
    copy.insert(copy.end(), original.begin() + static_cast<long>(section + 4 + length), original.end());
    // The section length has to count the new block, or a reader would stop just before it. The
    // length field itself isn't counted.
    const uint32_t grown = length + static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) copy[section + static_cast<size_t>(i)] = static_cast<uint8_t>(grown >> (24 - 8 * i));
    const std::string path = Dir() + "/merged" + std::to_string(flag) + ".psd";
    Spill(path, copy);
    // ImageMagick still reads the copy as the same image.
    EXPECT_EQ(Capture("identify -format '%z %[colorspace]' " + path), "8 CMYK");
    r = Classify(path);
    EXPECT_EQ(r.kind, flag ? kLinkedPsdMerged : kLinkedPsdUnmerged);
    EXPECT_EQ(r.channels, 5);
  }

  // Deeper and one-bit PSDs of ImageMagick.
  const std::string deep = Dir() + "/deep.psd";
  ASSERT_EQ(Shell("convert " + cmyk + " -depth 16 " + deep), 0);
  // The "[0]" limits identify to the first image in the file; otherwise it would print a depth for
  // each one.
  EXPECT_EQ(Capture("identify -format '%z' " + deep + "[0]"), "16");
  EXPECT_EQ(Classify(deep).kind, kLinkedPsd16);
  // For this depth the classification gives no channel count, although the file has channels. The
  // "PSD of 16 bits" row further down expects the same zeros from a hand-made header.
  EXPECT_EQ(Classify(deep).channels, 0);
}

TEST_F(LinkedFile, EpsPlateFilesPdfAndNativeCt) {
  if (!Have("gs") || !Have("epstool") || !Have("tiff2ps"))
    GTEST_SKIP() << "Ghostscript, epstool or libtiff-tools missing";
  // Plates of Ghostscript's tiffsep as EPS, and a DCS master naming them.
  Spill(Dir() + "/src.ps",
        "<< /PageSize [40 30] >> setpagedevice\n0.2 0.5 0.1 0.3 setcmykcolor 0 0 20 30 rectfill\n"
        "[/Separation (Orange) /DeviceCMYK {dup 0 exch 0.6 mul 3 -1 roll 0.9 mul 0}] setcolorspace 0.7 setcolor "
        "5 5 10 10 rectfill\nshowpage\n");
  // tiffsep writes one file per ink, with the ink name in parentheses, such as "p(Cyan).tif". The
  // command first changes into the directory because it names its files without a path.
  ASSERT_EQ(
      Shell("cd " + Dir() + " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r72 -sOutputFile=p.tif src.ps"), 0);
  std::string master =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
      "%%DocumentCustomColors: (Orange)\n";
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Orange"}) {
    ASSERT_EQ(Shell("cd " + Dir() + " && tiff2ps -e 'p(" + std::string(ink) + ").tif' > plate_" + ink + ".eps"), 0);
    // These lines must come before %%EndComments to be part of the header. They, not the drawing,
    // set the master apart from plain.eps, which paints the same rectangle.
    master += "%%PlateFile: (" + std::string(ink) + ") EPS Local plate_" + ink + ".eps\n";
  }
  master += "%%EndComments\n0 setgray 0 0 40 30 rectfill\n%%EOF\n";
  const std::string dcs = Dir() + "/master.eps", dosDcs = Dir() + "/master-dos.eps";
  Spill(dcs, master);
  // The preview wraps the PostScript in a binary DOS header, so the text no longer starts at the
  // first byte. That is why the wrapped file is still a plate file as type 0 but unknown as type
  // 1.
  ASSERT_EQ(Shell("epstool --quiet --add-tiff-preview --device tiffg3 " + dcs + " " + dosDcs), 0);
  // A plain EPS of the same page, without plate files.
  const std::string plate = Dir() + "/plain.eps", dosPlate = Dir() + "/plain-dos.eps";
  Spill(plate,
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n0 setgray 0 0 40 30 rectfill\n%%EOF\n");
  ASSERT_EQ(Shell("epstool --quiet --add-tiff-preview --device tiffg3 " + plate + " " + dosPlate), 0);
  // epstool sees both DOS files as PostScript with a TIFF preview.
  for (const std::string& f : {dosDcs, dosPlate}) {
    const std::string dump = Capture("epstool --dump " + f);
    EXPECT_NE(dump.find("TIFF"), std::string::npos) << dump;
  }
  EXPECT_EQ(Classify(dcs, 0).kind, kLinkedPlateFile);
  EXPECT_EQ(Classify(dosDcs, 0).kind, kLinkedPlateFile);
  EXPECT_EQ(Classify(plate, 0).kind, kLinkedPostScript);
  EXPECT_EQ(Classify(dosPlate, 0).kind, kLinkedPostScript);
  // Linked as another type, an EPS is PostScript by its first bytes; a DOS EPS is unknown.
  EXPECT_EQ(Classify(dcs, 1).kind, kLinkedPostScript);
  EXPECT_EQ(Classify(dosDcs, 1).kind, kLinkedUnknown);

  const std::string pdf = Dir() + "/page.pdf";
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + pdf + " " + Dir() + "/src.ps"), 0);
  const Result r = Classify(pdf);
  EXPECT_EQ(r.kind, kLinkedPdf);
  EXPECT_EQ(r.channels, 0);
  EXPECT_EQ(r.color, 0);

  // A native CT file of the kernel's writer; the extension is compared with its case.
  const std::string ct = Dir() + "/image.ct";
  CTM_FILE* f = CTM_create(ct.c_str(), 6, 5, 600, 500, 1000, 4, 4);
  ASSERT_NE(f, nullptr);
  // The 20 bytes are 5 times 4, as passed to CTM_create, and the loop writes as many rows as its
  // 6.
  std::vector<uint8_t> row(20, 100);
  for (int y = 0; y < 6; ++y) CTM_write_row(f, row.data());
  // The file must be finished before it is classified, so that what is read is complete.
  ASSERT_EQ(CTM_finish(&f), 1);
  EXPECT_EQ(Classify(ct).kind, kLinkedNativeCT);
  // Only the name differs between the two files, so the different answers come from the extension
  // alone. Overwriting is allowed because copy_file would otherwise throw if the target already
  // existed.
  std::filesystem::copy_file(ct, Dir() + "/image.CT", std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Classify(Dir() + "/image.CT").kind, kLinkedUnknown);
}

TEST_F(LinkedFile, NoFileGivesUnknown) {
  Result r = Classify(Dir() + "/missing.tif");
  EXPECT_EQ(r.kind, kLinkedUnknown);
  EXPECT_EQ(r.channels, 0);
  EXPECT_EQ(r.color, 0);
  EXPECT_FALSE(r.alpha);
  EXPECT_EQ(Classify("").kind, kLinkedUnknown);
  // A null art must be answered without a crash, and all three output pointers may be null as
  // well.
  EXPECT_EQ(ClassifyLinkedFile(nullptr, nullptr, nullptr, nullptr), kLinkedUnknown);
  // Raster art links no file.
  AIRasterRecord rec{};
  qxhost::Art& raster = doc->addRaster(*doc->layers[0]->group, rec, {}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  // Only the return value is checked here; what the call leaves in r isn't looked at.
  EXPECT_EQ(ClassifyPlacedFile(reinterpret_cast<AIArtHandle>(&raster), &r.channels, &r.color, &r.alpha),
            kLinkedUnknown);
}

// ------------------------------------------------------------------ damaged headers

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  // Taking ints lets callers put variables such as a channel count into the braces, which a list
  // of uint8_t would reject as narrowing. Only the low 8 bits of each value are kept.
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}
// Writes in place, or grows the array with zeros when the field passes its end, so it serves both
// to patch and to append. The value 8 becomes 00 00 00 08 in big-endian order and 08 00 00 00
// otherwise.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v, bool big) {
  if (d.size() < at + 4) d.resize(at + 4);
  for (int i = 0; i < 4; ++i)
    d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i));
}
void Put16(std::vector<uint8_t>& d, size_t at, uint32_t v, bool big) {
  if (d.size() < at + 2) d.resize(at + 2);
  d[at] = static_cast<uint8_t>(big ? v >> 8 : v);
  d[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
}
// A TIFF header with one directory at offset 8 holding the given entries (tag, type, count,
// value or offset).
std::vector<uint8_t> Tiff(bool big, std::vector<std::array<uint32_t, 4>> entries, uint32_t declared = 0) {
  std::vector<uint8_t> d = big ? Bytes({'M', 'M', 0, 42}) : Bytes({'I', 'I', 42, 0});
  Put32(d, 4, 8, big);
  // A declared count of 0 means the true number of entries, so this helper can't build a directory
  // that claims to be empty.
  Put16(d, 8, declared ? declared : static_cast<uint32_t>(entries.size()), big);
  // Eight header bytes and the two-byte count come first, so entry i starts at 10 + 12 * i.
  size_t at = 10;
  for (const auto& e : entries) {
    Put16(d, at, e[0], big);
    Put16(d, at + 2, e[1], big);
    Put32(d, at + 4, e[2], big);
    // Short values that fit sit at the start of the four-byte field. In big-endian order Put32
    // would store 16 as 00 00 00 10, and a reader of the first two bytes would get 0. Only one
    // value is passed in; with a count of 2 the second is zero until the caller patches it. Three
    // or more shorts are stored elsewhere, and the field is their offset.
    if (e[1] == 3 && e[2] <= 2)
      Put16(d, at + 8, e[3], big), Put16(d, at + 10, 0, big);
    else
      Put32(d, at + 8, e[3], big);
    at += 12;
  }
  return d;
}
// A PSD header of the given depth, channels and mode, no colour-mode data, and image resources.
std::vector<uint8_t> Psd(int depth, int channels, int mode, std::vector<uint8_t> resources,
                         uint32_t declared = 0xFFFFFFFFu) {
  // These 26 bytes are the fixed header, with the channel count at 13, the depth at 23 and the
  // mode at 25. Height and width are both 10, and no layer or image data follows the resources.
  std::vector<uint8_t> d =
      Bytes({'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, channels, 0, 0, 0, 0x0A, 0, 0, 0, 0x0A, 0, depth, 0, mode});
  Put32(d, 26, 0, true);
  // The all-ones default stands for the true size. Any other value makes the header lie: a
  // declared 16 cuts off the last two bytes of the 18-byte block that Version(1) builds.
  Put32(d, 30, declared == 0xFFFFFFFFu ? static_cast<uint32_t>(resources.size()) : declared, true);
  d.insert(d.end(), resources.begin(), resources.end());
  return d;
}
std::vector<uint8_t> Version(int flag, int nameLength = 0, uint32_t size = 6) {
  std::vector<uint8_t> b = Bytes({'8', 'B', 'I', 'M', 0x04, 0x21, nameLength});
  for (int i = 0; i < nameLength; ++i) b.push_back('n');
  // The name and its length byte must together fill an even number of bytes. An empty name makes
  // the block 7 bytes long, so one is added; a name of 3 makes it 10 and needs none.
  if (b.size() % 2) b.push_back(0);
  // The size is written as given, while six data bytes always follow. Passing 0x100 therefore
  // claims data beyond the end of the section.
  Put32(b, b.size(), size, true);
  for (int v : {0, 0, 0, 1, flag, 0}) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// One row of the table. The link is only a name handed to the classifier: the bytes come from
// memory, and no file of that name is opened here.
struct Damaged {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* link;
  int32_t placedType;
  int32_t kind, channels, color;
  bool alpha;
};

// The classification of bytes held in a buffer of exactly their size.
Result ClassifyBytes(const std::vector<uint8_t>& bytes, const char* link, int32_t placedType) {
  Result r;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  // Opening a zero-length buffer with fmemopen can fail, depending on the C library, so an empty
  // input is read from /dev/null, which is at its end at once.
  FILE* f = bytes.empty() ? std::fopen("/dev/null", "rb") : ::fmemopen(exact.get(), bytes.size(), "rb");
  r.kind = ODLPAI_ClassifyOpenFile(f, link, placedType, &r.channels, &r.color, &r.alpha);
  // The stream reads straight from the buffer, so it must be closed before the buffer is freed on
  // return.
  std::fclose(f);
  return r;
}

TEST(LinkedFileBytes, DamagedHeadersFallToTheirClasses) {
  // A complete resource of another id with two data bytes, 14 bytes in all. In namesThenVersion
  // the version block starts at 14, so it is found only by stepping over this one by its size.
  std::vector<uint8_t> names = Bytes({'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0});
  Put32(names, 8, 2, true);
  names.push_back(0), names.push_back(0);
  std::vector<uint8_t> namesThenVersion = names;
  const std::vector<uint8_t> version1 = Version(1);
  namesThenVersion.insert(namesThenVersion.end(), version1.begin(), version1.end());
  std::vector<uint8_t> dosEps = Bytes({0xC5, 0xD0, 0xD3, 0xC6});
  // The little-endian field at 4 gives the start of the PostScript. Resizing to 30 fills the rest
  // of the header with zeros and puts the text exactly there.
  Put32(dosEps, 4, 30, false);
  const std::string psText = "%!PS-Adobe-3.0 EPSF-3.0\n%%PlateFile: (Cyan) EPS Local c.eps\n";
  dosEps.resize(30);
  dosEps.insert(dosEps.end(), psText.begin(), psText.end());
  std::vector<uint8_t> dosEpsFar = dosEps;
  // The same bytes with a start near 4 GiB: the plate line can't be reached through it, and the
  // expected class drops to plain PostScript.
  Put32(dosEpsFar, 4, 0xFFFFFFF0u, false);
  std::vector<uint8_t> textAfterJunk = Bytes({'x', 'y'});
  textAfterJunk.insert(textAfterJunk.end(), psText.begin(), psText.end());
  std::vector<uint8_t> ct = Bytes({'I', '1', 0, 0});
  // Cutting at 20 bytes keeps the channel count at 13 but loses the depth and the mode, so the row
  // expects 4 channels and colour 0.
  std::vector<uint8_t> header20 = Psd(8, 4, 4, {});
  header20.resize(20);

  const std::vector<Damaged> cases = {
      {"empty file", {}, "a.tif", 1, kLinkedUnknown, 0, 0, false},
      {"TIFF magic only", Bytes({'I', 'I', 42, 0}), "a.tif", 1, kLinkedTiff, 0, 0, false},
      {"directory past the end",
       [] {
         auto d = Tiff(false, {{258, 3, 1, 16}});
         Put32(d, 4, 0x7FFFFFF0u, false);
         return d;
       }(),
       "a.tif", 1, kLinkedTiff, 0, 0, false},
      {"big-endian 16 bits", Tiff(true, {{258, 3, 1, 16}, {277, 3, 1, 3}, {262, 3, 1, 2}}), "a.tif", 1, kLinkedTiff16,
       3, 0, false},
      {"entry count past the end", Tiff(false, {{258, 3, 1, 1}, {262, 3, 1, 0}}, 65535), "a.tif", 1, kLinkedTiff1, 0, 2,
       false},
      {"first of three values counts",
       [] {
         auto d = Tiff(false, {{258, 3, 3, 40}, {277, 3, 1, 3}});
         // Two entries end at byte 34, so values at 40 don't overlap them. The first value, 16,
         // decides the class although 8 and 8 follow.
         Put16(d, 40, 16, false), Put16(d, 42, 8, false), Put16(d, 44, 8, false);
         return d;
       }(),
       "a.tif", 1, kLinkedTiff16, 3, 0, false},
      {"values past the end", Tiff(false, {{258, 3, 3, 0xFFFFFF00u}, {338, 3, 0xFFFFFFFFu, 0xFFFFFF00u}}), "a.tif", 1,
       kLinkedTiff, 0, 0, false},
      {"samples of count 2 ignored", Tiff(false, {{277, 3, 2, 3}}), "a.tif", 1, kLinkedTiff, 0, 0, false},
      {"rational type not read", Tiff(false, {{258, 5, 1, 0}, {262, 5, 1, 5}}), "a.tif", 1, kLinkedTiff, 0, 0, false},
      {"long types read", Tiff(false, {{258, 4, 1, 1}, {262, 4, 1, 5}, {277, 4, 1, 1}}), "a.tif", 1, kLinkedTiff1, 1, 4,
       false},
      {"associated alpha among extra samples",
       [] {
         auto d = Tiff(true, {{262, 3, 1, 5}, {277, 3, 1, 6}, {338, 3, 2, 0}});
         // The third entry starts at 10 + 24 and its value field 8 bytes later. Associated alpha
         // is the value 1, here in second place, so a reader that looks only at the first extra
         // sample would miss it.
         d[10 + 24 + 8] = 0, d[10 + 24 + 9] = 2, d[10 + 24 + 10] = 0, d[10 + 24 + 11] = 1;  // values 2 and 1
         return d;
       }(),
       "a.tif", 1, kLinkedTiff, 6, 4, true},
      {"PSD flag set", Psd(8, 4, 4, Version(1)), "a.psd", 1, kLinkedPsdMerged, 4, 4, false},
      {"PSD flag clear", Psd(8, 4, 4, Version(0)), "a.psd", 1, kLinkedPsdUnmerged, 4, 4, false},
      {"PSD version after another block", Psd(8, 3, 3, namesThenVersion), "a.psd", 1, kLinkedPsdMerged, 3, 0, false},
      {"PSD block name padded", Psd(8, 1, 1, Version(1, 3)), "a.psd", 1, kLinkedPsdMerged, 1, 1, false},
      {"PSD duotone", Psd(8, 1, 8, Version(1)), "a.psd", 1, kLinkedPsdMerged, 1, 6, false},
      {"PSD of 16 bits", Psd(16, 4, 4, Version(1)), "a.psd", 1, kLinkedPsd16, 0, 0, false},
      {"PSD of 1 bit", Psd(1, 1, 0, Version(1)), "a.psd", 1, kLinkedPsd1, 0, 0, false},
      {"PSD section longer than the file", Psd(8, 4, 4, Version(1), 0xFFFFFFF0u), "a.psd", 1, kLinkedPsdUnmerged, 4, 4,
       false},
      {"PSD colour data past the end",
       [] {
         auto d = Psd(8, 4, 4, Version(1));
         // The colour-mode length now points far past the end, so the resources behind it can't be
         // found. The flag is set in the bytes, yet the row expects the unmerged class.
         Put32(d, 26, 0xFFFFFF00u, true);
         return d;
       }(),
       "a.psd", 1, kLinkedPsdUnmerged, 4, 4, false},
      {"PSD block data past the section", Psd(8, 4, 4, Version(1, 0, 0x100)), "a.psd", 1, kLinkedPsdUnmerged, 4, 4,
       false},
      {"PSD block name past the section", Psd(8, 4, 4, Version(1, 200), 20), "a.psd", 1, kLinkedPsdUnmerged, 4, 4,
       false},
      {"PSD section too short for a block", Psd(8, 4, 4, Version(1), 16), "a.psd", 1, kLinkedPsdUnmerged, 4, 4, false},
      {"PSD header only", header20, "a.psd", 1, kLinkedPsdUnmerged, 4, 0, false},
      {"PDF", Bytes({'%', 'P', 'D', 'F', '-', '1'}), "a.pdf", 1, kLinkedPdf, 0, 0, false},
      {"PostScript", Bytes({'%', '!', 'P', 'S'}), "a.ps", 1, kLinkedPostScript, 0, 0, false},
      {"DOS EPS plate file", dosEps, "a.eps", 0, kLinkedPlateFile, 0, 0, false},
      {"DOS EPS offset past the end", dosEpsFar, "a.eps", 0, kLinkedPostScript, 0, 0, false},
      {"EPS text after leading bytes", textAfterJunk, "a.eps", 0, kLinkedPlateFile, 0, 0, false},
      {"empty EPS", {}, "a.eps", 0, kLinkedPostScript, 0, 0, false},
      {"native CT", ct, "ab.ct", 1, kLinkedNativeCT, 0, 0, false},
      {"native CT of a short path", ct, "a.ct", 1, kLinkedUnknown, 0, 0, false},
      {"native CT in upper case", ct, "image.CT", 1, kLinkedUnknown, 0, 0, false},
      {"unknown", Bytes({'G', 'I', 'F', '8'}), "a.gif", 1, kLinkedUnknown, 0, 0, false},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh stream and Result, and the checks don't stop the loop, so one run
    // reports every row that fails.
    const Result r = ClassifyBytes(c.bytes, c.link, c.placedType);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.color, c.color);
    EXPECT_EQ(r.alpha, c.alpha);
  }
}

}  // namespace
