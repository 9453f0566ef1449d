// The Photoshop image-input module: ImageMagick's documents are detected as PSD (as libmagic sees
// them too) and their composites come through the pipe factory as ImageMagick decodes them,
// each plane as ink amounts.
#include <psd/psd_acq.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The process id in the name keeps test runs going on at the same time out of each other's files.
// Creating a directory that already exists is no error, so this can be called for each path that
// is built.
std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/psdacq-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error, which is why size assertions
// stand ahead of the code that indexes the result.
std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Asks the file command, which uses libmagic, for the type; -b leaves the file name out of its
// answer. The trailing newline is stripped so the result compares directly. If the command cannot
// be started the string stays empty, and the caller's comparison fails.
std::string Mime(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("file -b --mime-type '" + path + "'").c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// One conversion and what is expected of it. The options go to ImageMagick between the input
// picture and the document; raw is the prefix of its headerless output format, which also fixes
// the channel order of the peer's samples; planes and encoding are what the pipe and the ticket
// must report.
struct Case {
  const char* name;
  const char* options;
  const char* raw;
  int planes;
  QX_TInt32 encoding;
  // Where this is false the peer's samples are amounts of light, so the expected plane value is
  // the complement: a white sample of 255 becomes an ink amount of 0.
  bool inkIsPeer;  // the peer's CMYK samples are ink amounts already
};

class PsdThroughThePipe : public ::testing::TestWithParam<Case> {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without the
  // module being initialized.
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__()); }
};

// The peer's samples are ImageMagick's reading of the finished document, not of the picture it was
// made from. Whatever the change to gray or CMYK did to the colours is therefore in both sides of
// the comparison, and only the decoding is tested.
TEST_P(PsdThroughThePipe, CompositeEqualsImageMagicks) {
  const Case& c = GetParam();
  const int w = 31, h = 17;
  const std::string ppm = Dir() + "/" + c.name + ".ppm", psd = Dir() + "/" + c.name + ".psd",
                    raw = Dir() + "/" + c.name + ".raw";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    // The channel term k * 50 and the per-channel step in x make the three channels differ, so
    // swapped planes show up. Values wrap at 256: for x = 30, y = 16, k = 2 the sum is 270 + 176 +
    // 100 + 0 = 546, which is stored as 34.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) out.put(static_cast<char>((x * (7 + k) + y * 11 + k * 50 + ((x * y) & 15)) & 0xFF));
  }
  // A converter that is missing or fails gives a status other than zero, so the test fails here
  // and is not skipped.
  ASSERT_EQ(std::system(("convert " + ppm + " " + c.options + " " + psd).c_str()), 0);
  // Index 0 selects the merged composite. The quotes keep the shell from taking the brackets as a
  // file name pattern.
  ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 8 " + c.raw + ":" + raw).c_str()), 0);
  const std::vector<std::uint8_t> peer = Slurp(raw);
  // The raw format has no header, so the size is exactly width times height times planes, 31 * 17
  // * 3 = 1581 for RGB. This also bounds the indexing into the peer's samples further down.
  ASSERT_EQ(peer.size(), std::size_t{w} * h * c.planes);
  EXPECT_EQ(Mime(psd), "image/vnd.adobe.photoshop");

  FTD_TCore core;
  IOB_TImageProxy proxy;
  // The last argument selects the kinds of image wanted. With 7 layers are left out: the layer
  // test asks for a layer with 0x07 and gets the answer 5.
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "PSD");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "PSD_TFactory");
  EXPECT_EQ(t.ChannelEncoding, c.encoding);

  // The pipe factory gets only the URL and not the ticket found above, so the path from file to
  // pixels is tested on its own.
  ACQ_TPipeFactory pipes(Url(psd), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  // The transfer obtained from the pipe is used through a plain pointer and not deleted here,
  // unlike transfers made directly by a factory's PixelData, which the tests hold in a unique_ptr.
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  // Fatal on purpose: the loops below index the buffer list by plane up to this count.
  ASSERT_EQ(transfer->PlaneInfo()->Count(), c.planes);
  // The list starts as null, is passed again to each GetNext call, and is deleted once by the
  // caller after the last one.
  ACQ_TBufferList* list = nullptr;
  int y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int p = 0; p < c.planes; ++p)
      for (int x = 0; x < w; ++x) {
        // The peer's samples are interleaved by pixel while the transfer delivers separate planes.
        // With w = 31 and three planes, row 2, column 3, plane 1 is at (2 * 31 + 3) * 3 + 1 = 196.
        const std::uint8_t s = peer[(static_cast<std::size_t>(y) * w + x) * c.planes + p];
        ASSERT_EQ((*list)[p][x], c.inkIsPeer ? s : 255 - s) << "row " << y << " plane " << p << " column " << x;
      }
  // The loop ends when GetNext has no more rows, so this catches a transfer that stops early,
  // which the sample comparison alone would let through.
  EXPECT_EQ(y, h);
  // A restart delivers the same rows again from the first.
  ASSERT_TRUE(transfer->Restart());
  // The restart came after the transfer had run to its end, and the list filled by the first pass
  // is handed in again; both have to work for the second pass to match.
  y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int p = 0; p < c.planes; ++p)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t s = peer[(static_cast<std::size_t>(y) * w + x) * c.planes + p];
        ASSERT_EQ((*list)[p][x], c.inkIsPeer ? s : 255 - s) << "again: row " << y << " plane " << p << " column " << x;
      }
  EXPECT_EQ(y, h);
  delete list;
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates. It is also the stem of the case's files, so a repeated name
// would make two cases overwrite each other's documents.
INSTANTIATE_TEST_SUITE_P(
    Convert, PsdThroughThePipe,
    ::testing::Values(Case{"rgb_rle", "-type TrueColor -compress RLE", "rgb", 3, 10, false},
                      Case{"rgb_raw", "-type TrueColor -compress None -units PixelsPerInch -density 150", "rgb", 3, 10,
                           false},
                      Case{"gray_rle", "-colorspace Gray -type Grayscale -compress RLE", "gray", 1, 6, false},
                      Case{"cmyk_rle", "-colorspace CMYK -compress RLE", "cmyk", 4, 11, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Files of 16 bits per channel: the composite keeps its 16-bit samples (in the machine's order),
// each the ink amount of ImageMagick's sample; an alpha channel comes as the last plane.
TEST(PsdSixteenBits, CompositeEqualsImageMagicks) {
  // There is no fixture here, so the test initializes the module itself. Other tests do the same,
  // and the call must return true again when several run in one process.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  struct Wide {
    const char* name;
    const char* options;
    const char* raw;
    int planes;
    QX_TInt32 encoding;
    bool inkIsPeer;
  };
  const Wide cases[] = {{"rgb16_rle", "-type TrueColor -compress RLE", "rgb", 3, 10, false},
                        {"gray16_raw", "-colorspace Gray -type Grayscale -compress None", "gray", 1, 6, false},
                        {"cmyk16_rle", "-colorspace CMYK -compress RLE", "cmyk", 4, 11, true}};
  const int w = 23, h = 9;
  for (const Wide& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ppm = Dir() + "/" + c.name + ".ppm", psd = Dir() + "/" + c.name + ".psd",
                      raw = Dir() + "/" + c.name + ".raw";
    {
      std::ofstream out(ppm, std::ios::binary);
      // A maximum value above 255 makes the samples of a binary PPM two bytes wide, high byte
      // first, as they are written below.
      out << "P6\n" << w << " " << h << "\n65535\n";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k) {
            // The large odd factors change both bytes from sample to sample, so a lost or swapped
            // byte is noticed. For x = y = k = 1 the sum is 2801 + 7001 + 13001 + 31 = 22834, or
            // 0x5932, written as 0x59 and then 0x32.
            const unsigned v = (x * 2801u + y * 7001u + k * 13001u + x * y * 31u) & 0xFFFFu;
            out.put(static_cast<char>(v >> 8));
            out.put(static_cast<char>(v & 0xFF));
          }
    }
    ASSERT_EQ(std::system(("convert " + ppm + " -depth 16 " + c.options + " " + psd).c_str()), 0);
    // The explicit byte order makes the raw file the same on any machine; the comparison puts the
    // samples together high byte first to match.
    ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 16 -endian MSB " + std::string(c.raw) + ":" + raw).c_str()),
              0);
    const std::vector<std::uint8_t> peer = Slurp(raw);
    // The factor 2 is the bytes per sample: 23 * 9 * 3 * 2 = 1242 for the RGB case.
    ASSERT_EQ(peer.size(), std::size_t{w} * h * c.planes * 2);

    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_NE(proxy.GetTicket(0), nullptr);
    EXPECT_EQ(proxy.GetTicket(0)->ChannelEncoding, c.encoding);
    ACQ_TPipeFactory pipes(Url(psd), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    ASSERT_EQ(transfer->PlaneInfo()->Count(), c.planes);
    // The transfer must announce 16 bits; the loop below reads two bytes per sample from each
    // plane on the strength of it.
    EXPECT_EQ((*transfer->PlaneInfo())[0].nrbits, 16);
    ACQ_TBufferList* list = nullptr;
    int y = 0;
    // Set once a delivered sample is other than zero. Without it, a blank result on both sides
    // would pass as equal.
    bool nonzero = false;
    for (; transfer->GetNext(list); ++y)
      for (int p = 0; p < c.planes; ++p)
        for (int x = 0; x < w; ++x) {
          // A byte offset, not a sample index. In the RGB case row 1, column 2, plane 1 is at ((23
          // + 2) * 3 + 1) * 2 = 152.
          const std::size_t at = ((static_cast<std::size_t>(y) * w + x) * c.planes + p) * 2;
          const std::uint16_t s = static_cast<std::uint16_t>(peer[at] << 8 | peer[at + 1]);
          std::uint16_t v = 0;
          // The plane is addressed in bytes, hence 2 * x. Copying the two bytes reads the sample
          // in the machine's own order and asks nothing of the buffer's alignment.
          std::memcpy(&v, (*list)[p] + 2 * x, 2);
          nonzero = nonzero || v != 0;
          // The complement is taken over the full 16-bit range: the sample 22834 is expected as
          // 42701.
          ASSERT_EQ(v, c.inkIsPeer ? s : 65535 - s) << "row " << y << " plane " << p << " column " << x;
        }
    EXPECT_EQ(y, h);
    EXPECT_TRUE(nonzero);
    delete list;
  }
}

// Reading a file keeps the detection result in the metadata folder beside it (the detection
// cache); a folder marked read-only is left as it was, not even a superuser writing into it, and
// the file is read all the same.
TEST(PsdDetection, AReadOnlyFolderIsLeftAsItWas) {
  // A superuser can write in spite of the permission bits, so when run as root this passes only if
  // the reading code looks at the folder's mode itself and does not wait for a write to fail.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  namespace fs = std::filesystem;
  const std::string dir = Dir() + "/readonly";
  fs::create_directories(dir);
  const std::string psd = dir + "/kept.psd";
  ASSERT_EQ(std::system(("convert -size 9x4 gradient:red-blue -type TrueColor -compress RLE " + psd).c_str()), 0);
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // The write bits go only after the document is in place. Removing just these leaves the read and
  // search bits, so the file can still be opened.
  fs::permissions(dir, write, fs::perm_options::remove);
  int rows = 0;
  {
    // The enclosing block destroys the pipes before the folder is listed, so a file written as
    // late as their destruction would be found too.
    ACQ_TPipeFactory pipes(Url(psd), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    ACQ_TBufferList* list = nullptr;
    while (transfer->GetNext(list)) ++rows;
    delete list;
  }
  // The listing is taken while the folder is still read-only. The owner's write bit comes back
  // before the checks, so the folder can be cleaned up whatever they find.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  // The picture was made 9 by 4, so four rows show that the whole image was read without the
  // cache.
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(names, std::vector<std::string>{"kept.psd"});
}

// The version information of the resources (1057) gives the file version as the format
// version; a file saved without its real merged data offers its composite as limited only.
TEST(PsdDetection, VersionInformationGivesTheVersionAndTheCompositesAccess) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string plain = Dir() + "/plain.psd";
  ASSERT_EQ(std::system(("convert -size 40x30 gradient:red-blue -type TrueColor -compress None " + plain).c_str()), 0);
  const std::vector<std::uint8_t> bytes = Slurp(plain);
  // The two lengths read below take bytes 26 to 29 and, when there is no colour-mode data, bytes
  // 30 to 33, so at least 34 bytes must be there.
  ASSERT_GT(bytes.size(), 34u);
  // Widening the bytes before the shift matters: a byte of 128 or more shifted by 24 would not fit
  // a signed int.
  auto be32 = [](const std::uint8_t* q) {
    return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
  };
  // Header (26 bytes), the colour-mode data, then the image resources: the resource goes to the
  // end of that section, whose length grows by its size.
  const std::size_t modeEnd = 26 + 4 + be32(bytes.data() + 26);
  const std::size_t resourcesEnd = modeEnd + 4 + be32(bytes.data() + modeEnd);
  // Splices one resource into a copy of the plain document and writes the result; the plain bytes
  // stay as they are, so calls do not build on each other. The file name holds only the merged
  // flag, so two calls with the same flag would overwrite one another.
  auto withVersion = [&](std::uint8_t merged, std::uint32_t version) {
    // The signature, the identifier 0x0421, which is 1057, and an empty name padded to two bytes.
    std::vector<std::uint8_t> r = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0};
    // The data comes to 23 bytes: four for the leading 1, the merged flag, 8 for "PS", 6 for "R"
    // and four for the file version.
    std::vector<std::uint8_t> data = {0, 0, 0, 1, merged};
    for (const char* name : {"PS", "R"}) {
      const std::size_t n = std::strlen(name);
      // The count in front of a string is in characters, while each character takes two bytes:
      // "PS" is 0 0 0 2, 0 'P', 0 'S'.
      data.insert(data.end(), {0, 0, 0, static_cast<std::uint8_t>(n)});
      for (std::size_t k = 0; k < n; ++k) data.insert(data.end(), {0, static_cast<std::uint8_t>(name[k])});
    }
    data.insert(data.end(), {static_cast<std::uint8_t>(version >> 24), static_cast<std::uint8_t>(version >> 16),
                             static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version)});
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    r.insert(r.end(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                       static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    r.insert(r.end(), data.begin(), data.end());
    // The padding byte brings the data to an even length but is not counted in the resource's own
    // size. The section length below does count it: 12 + 23 + 1 = 36 bytes are added.
    if (size % 2) r.push_back(0);
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(resourcesEnd));
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), bytes.begin() + static_cast<long>(resourcesEnd), bytes.end());
    const std::uint32_t length = be32(bytes.data() + modeEnd) + static_cast<std::uint32_t>(r.size());
    // Written most significant byte first, with shifts of 24, 16, 8 and 0. If the section kept its
    // old length, the new resource would be taken for the start of the layer section.
    for (int k = 0; k < 4; ++k)
      out[modeEnd + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    const std::string path = Dir() + "/version" + std::to_string(merged) + ".psd";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is returned to be read.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return path;
  };
  // Returns a copy, because the proxy that holds the ticket ends with this function. When nothing
  // is detected an empty ticket comes back, and the expectations fail on its fields instead of on
  // a null pointer.
  auto detect = [](const std::string& path) {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
    return proxy.GetTicket(0) ? *proxy.GetTicket(0) : IOB_TImageTicket();
  };
  const IOB_TImageTicket none = detect(plain);
  EXPECT_EQ(std::string(none.FileFormatVersion.ToUTF8()), "1");
  EXPECT_EQ(none.GetAcquireLevel(), 3);
  // The header is unchanged and the same document without the resource reports "1", so the "2" can
  // only come from the resource.
  const IOB_TImageTicket real = detect(withVersion(1, 2));
  EXPECT_EQ(std::string(real.FileFormat.ToUTF8()), "PSD");
  EXPECT_EQ(std::string(real.FileFormatVersion.ToUTF8()), "2");
  EXPECT_EQ(real.GetAcquireLevel(), 3);
  // A merged flag of 0 lowers the acquire level from 3 to 2, but the composite still names its
  // processor.
  const IOB_TImageTicket blank = detect(withVersion(0, 1));
  EXPECT_EQ(std::string(blank.FileFormatVersion.ToUTF8()), "1");
  EXPECT_EQ(blank.GetAcquireLevel(), 2);
  EXPECT_EQ(std::string(blank.ImageProcessor.ToUTF8()), "PSD_TFactory");
  // A ticket of an earlier description keeps nothing of it.
  {
    // The ticket is loaded with keys from another use before it is filled. A leftover
    // PSD.LayerToShow would matter, since a factory picks its layer by that key.
    IOB_TImageTicket t;
    t.File = Url(plain);
    t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    t.ExtendedInfoDict->Set("EPS.TypeCoding", QX_TAny(QX_TInt32{4}));
    t.ExtendedInfoDict->Set("PSD.LayerToShow", QX_TAny(QX_TInt32{0}));
    IOB_TMemoryBuffer start(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    PSD_TFTD fresh;
    // The answer is 0 when the ticket was filled. The other answers checked in these tests are 1
    // for a document that is not taken, 4 for a position past the last image and 5 for an image of
    // a kind the last argument leaves out.
    ASSERT_EQ(fresh.ImageInfo(start, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
    ASSERT_TRUE(t.ExtendedInfoDict);
    EXPECT_FALSE(t.ExtendedInfoDict->HasKey("EPS.TypeCoding"));
    EXPECT_FALSE(t.ExtendedInfoDict->HasKey("PSD.LayerToShow"));
  }
  // The fill levels: the file type alone at level 2, the processor from level 3.
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  PSD_TFTD plugin;
  for (const QX_TInt32 level : {IOB_TImageTicket::kFileType, IOB_TImageTicket::kImageProcessor}) {
    IOB_TImageTicket t;
    t.File = Url(plain);
    ASSERT_EQ(plugin.ImageInfo(head, t, level, 0, 7), 0) << level;
    // The ticket must record the level that was asked for and no higher one.
    EXPECT_EQ(t.FillLevel, level);
    EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "PSD");
    EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), level == IOB_TImageTicket::kFileType ? "" : "PSD_TFactory");
  }
  // The header version: 0 and 1 are Photoshop documents, 2 (the large document format) and more
  // are not taken.
  for (const std::uint8_t version : {0, 1, 2, 3}) {
    std::vector<std::uint8_t> v = bytes;
    // The version is a two-byte number at offset 4, high byte first, so offset 5 is its low byte.
    v[5] = version;
    IOB_TMemoryBuffer start(v.data(), static_cast<QX_TUInt32>(v.size()), 0);
    IOB_TImageTicket t;
    // The URL still points to the unchanged file of version 1; a refusal therefore shows that the
    // version was taken from the buffer.
    t.File = Url(plain);
    EXPECT_EQ(plugin.ImageInfo(start, t, IOB_TImageTicket::kFileType, 0, 7), version <= 1 ? 0 : 1) << int{version};
  }
  // These are the plain document and the two that withVersion wrote, named by their merged flags 0
  // and 1.
  for (const char* name : {"/plain.psd", "/version0.psd", "/version1.psd"}) std::filesystem::remove(Dir() + name);
}

// The composite's factory offers its layers as the images after it, named as the layers are;
// the transfer of image 1 delivers the first layer as ImageMagick decodes it. A transfer gives
// the document's embedded ICC profile, the bytes of the profile file ImageMagick embedded.
TEST(PsdDetection, LayersByIndexAndTheEmbeddedProfile) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string icc = "/usr/share/color/icc/sRGB.icc";
  // The test needs this profile installed on the machine and fails without it.
  ASSERT_TRUE(std::filesystem::exists(icc));
  const std::string a = Dir() + "/ia.ppm", psd = Dir() + "/indexed_layers.psd", raw = Dir() + "/ia.raw";
  {
    std::ofstream out(a, std::ios::binary);
    out << "P6\n11 7\n255\n";
    // 37 is odd, so k * 37 repeats no value modulo 256 before k = 256. The picture has 231
    // samples, which are therefore all different, and a shifted row or swapped plane cannot match
    // by chance.
    for (int k = 0; k < 11 * 7 * 3; ++k) out.put(static_cast<char>((k * 37) & 0xFF));
  }
  ASSERT_EQ(
      std::system(("convert " + a + " " + a + " -type TrueColor -compress RLE -profile " + icc + " " + psd).c_str()),
      0);
  ASSERT_EQ(std::system(("convert '" + psd + "[1]' -depth 8 rgb:" + raw).c_str()), 0);
  const std::vector<std::uint8_t> peer = Slurp(raw);
  ASSERT_EQ(peer.size(), 11u * 7u * 3u);
  ACQ_TPipeFactory pipes(Url(psd), 1);
  // A reference into the factory's own flags, so the pipes have to outlive its use. Two images are
  // offered, each with a name: the composite at 0 and the layer at 1.
  const ACQ_TProducerFlags& flags = pipes.GetFactory()->PixelDataFlags();
  ASSERT_EQ(flags.number, 2u);
  ASSERT_EQ(flags.names.GetCount(), 2u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, flags, 1);
  // The caller owns what PixelData returns.
  std::unique_ptr<ACQ_TPixelDataTransfer> layer(pipes.GetFactory()->PixelData(request));
  ASSERT_EQ(layer->ImageInfo()->columns, 11u);
  ASSERT_EQ(layer->ImageInfo()->rows, 7u);
  ACQ_TBufferList* list = nullptr;
  for (int y = 0; layer->GetNext(list); ++y)
    for (int p = 0; p < 3; ++p)
      for (int x = 0; x < 11; ++x)
        ASSERT_EQ((*list)[static_cast<QX_TUInt32>(p)][x], 255 - peer[(static_cast<std::size_t>(y) * 11 + x) * 3 + p]);
  delete list;
  // Valid indices are 0 and 1, so 2 is the first one past the end. The delete in the next
  // statement frees the transfer should one be returned after all.
  request.index = 2;
  EXPECT_THROW(delete pipes.GetFactory()->PixelData(request), ACQ_EProducerCannotSetRequestedParameters);
  // The profile, from the composite's transfer and from the layer's.
  const std::vector<std::uint8_t> expected = Slurp(icc);
  request.index = 0;
  std::unique_ptr<ACQ_TPixelDataTransfer> composite(pipes.GetFactory()->PixelData(request));
  // The layer's transfer has already been read to its end and must still give the profile.
  for (ACQ_TPixelDataTransfer* t : {composite.get(), layer.get()}) {
    IOB_IBuffer* profile = t->CMSProfile();
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->Size(), expected.size());
    EXPECT_EQ(std::memcmp(profile->Data(), expected.data(), expected.size()), 0);
    // The second call returns the same buffer. The test does not delete it: the pointer stays with
    // the transfer.
    EXPECT_EQ(t->CMSProfile(), profile);
  }
  for (const std::string& p : {a, psd, raw}) std::filesystem::remove(p);
}

TEST(PsdDetection, ResolutionAndDamagedFiles) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string psd = Dir() + "/dpi.psd";
  ASSERT_EQ(std::system(("convert -size 40x30 gradient:red-blue -type TrueColor -compress None -units PixelsPerInch "
                         "-density 150 " +
                         psd)
                            .c_str()),
            0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  EXPECT_EQ(t.MeasurementUnits, 3);
  EXPECT_NEAR(t.HResolution, 150.0, 0.01);
  // A document cut inside its image data: detection refuses or the transfer raises; no overrun.
  std::vector<std::uint8_t> bytes = Slurp(psd);
  // The samples are stored raw, 40 * 30 * 3 = 3600 bytes at the end of the file, so cutting off a
  // quarter falls inside them as long as what stands before them is under 10800 bytes.
  bytes.resize(bytes.size() - bytes.size() / 4);
  const std::string cut = Dir() + "/cut.psd";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The construction of the pipes is inside the statement as well, because the error may come from
  // detection or from a later row; either one passes.
  EXPECT_THROW(
      {
        ACQ_TPipeFactory pipes(Url(cut), 1);
        ACQ_ProducerRequest request;
        ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
        ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
        ACQ_TBufferList* list = nullptr;
        try {
          // Reads on until the error comes. Should the rows simply end, nothing is thrown and the
          // expectation fails.
          while (transfer->GetNext(list)) {
          }
        } catch (...) {
          // Frees the list that the rows before the error may have made, then passes the same
          // exception on; swallowed here, it would never reach the expectation.
          delete list;
          throw;
        }
        delete list;
      },
      QX_EException);
}

// A document of ImageMagick with two layers: the composite lists them as images 1 and 2 (no
// masks, no thumbnail), each layer is described with its own size and its rows come through
// the pipe as ImageMagick decodes that layer; past the last image there is none.
TEST(PsdDetection, LayersAreImagesOfTheirOwn) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  auto ppm = [](const std::string& path, int w, int h, int seed) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) out.put(static_cast<char>((x * (3 + k) + y * seed + k * 70) & 0xFF));
  };
  const std::string a = Dir() + "/la.ppm", b = Dir() + "/lb.ppm", psd = Dir() + "/layers.psd";
  // The two pictures differ in size as well as in content, so a layer described or delivered in
  // place of the other is noticed.
  ppm(a, 29, 13, 5);
  ppm(b, 9, 6, 11);
  // The first input becomes the composite and the other two the layers. Picture a is given twice
  // so that it is also the first layer.
  ASSERT_EQ(std::system(("convert " + a + " " + a + " " + b + " -type TrueColor -compress RLE " + psd).c_str()), 0);
  const std::vector<std::uint8_t> bytes = Slurp(psd);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  PSD_TFTD plugin;
  IOB_TImageTicket composite;
  composite.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, composite, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
  ASSERT_TRUE(composite.ExtendedInfoDict);
  const QX_TAny* listed = composite.ExtendedInfoDict->Find(QX_TString("ImageLayers"));
  ASSERT_NE(listed, nullptr);
  const auto* positions = static_cast<const QX_TList*>(listed->DynamicCast("QX_TList"));
  ASSERT_NE(positions, nullptr);
  ASSERT_EQ(positions->GetCount(), 2u);
  // Positions count the composite as 0, so the first layer is at 1.
  EXPECT_EQ(ACQ_IntegerOf(positions->GetAt(0)), 1);

  // Here n is the layer's number counted from 0, as PSD.LayerToShow holds it. The image position
  // and ImageMagick's index are one higher, because the composite comes first.
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 0x7F);
    const IOB_TImageTicket* found = nullptr;
    // The ticket is searched for by its key, so the test does not depend on the order of the
    // proxy's tickets. Tickets without the key, or without a dictionary, are passed over.
    for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
      const IOB_TImageTicket* t = proxy.GetTicket(i);
      const QX_TAny* shown =
          t && t->ExtendedInfoDict ? t->ExtendedInfoDict->Find(QX_TString("PSD.LayerToShow")) : nullptr;
      if (shown && ACQ_IntegerOf(*shown) == n) found = t;
    }
    ASSERT_NE(found, nullptr);
    const int w = n == 0 ? 29 : 9, h = n == 0 ? 13 : 6;
    EXPECT_EQ(found->NrColumns, static_cast<QX_TUInt32>(w));
    EXPECT_EQ(found->NrRows, static_cast<QX_TUInt32>(h));
    EXPECT_EQ(found->ImageType, 4);
    // Its inks are the file's, without previews.
    const QX_TAny* inks = found->ExtendedInfoDict->Find(QX_TString("Ink.Names"));
    ASSERT_NE(inks, nullptr);
    const auto* names = static_cast<const QX_TArray*>(inks->DynamicCast("QX_TArray"));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->GetCount(), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>((*names)[0].GetUTF8Text()), "red");
    EXPECT_STREQ(reinterpret_cast<const char*>((*names)[2].GetUTF8Text()), "blue");
    EXPECT_FALSE(found->ExtendedInfoDict->HasKey("Ink.R"));
    const std::string raw = Dir() + "/layer" + std::to_string(n) + ".raw";
    ASSERT_EQ(std::system(("convert '" + psd + "[" + std::to_string(n + 1) + "]' -depth 8 rgb:" + raw).c_str()), 0);
    const std::vector<std::uint8_t> peer = Slurp(raw);
    ASSERT_EQ(peer.size(), std::size_t{static_cast<std::size_t>(w)} * h * 3);
    // This factory is made from the layer's own ticket, so the layer is its image 0, where a
    // factory made from the composite's ticket offers the first layer as image 1.
    PSD_TFactory factory(*found);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    // At least three and not exactly three: a layer may bring a transparency plane after its
    // colour planes. Only the colours are compared.
    ASSERT_GE(transfer->PlaneInfo()->Count(), 3);
    ACQ_TBufferList* list = nullptr;
    // Read once, restarted after the first rows, and read again whole.
    for (const int stop : {h, 2, h}) {
      int y = 0;
      // The row limit is tested before GetNext is called. The other way round, a short pass would
      // take one row more than it compares.
      for (; y < stop && transfer->GetNext(list); ++y)
        for (int p = 0; p < 3; ++p)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ((*list)[static_cast<QX_TUInt32>(p)][x], 255 - peer[(static_cast<std::size_t>(y) * w + x) * 3 + p])
                << "stop " << stop << " row " << y << " plane " << p << " column " << x;
      EXPECT_EQ(y, stop);
      if (stop == h) {
        // After the last row a further call must report the end, and the restart below must still
        // work after it.
        EXPECT_EQ(transfer->GetNext(list), 0);
      }
      ASSERT_TRUE(transfer->Restart());
    }
    delete list;
  }
  IOB_TImageTicket past;
  past.File = Url(psd);
  // Position 0 is the composite and 1 and 2 are the layers, so 3 is the first one past the end.
  EXPECT_EQ(plugin.ImageInfo(head, past, IOB_TImageTicket::kFullInfo, 3, 0x7F), 4);
  EXPECT_EQ(plugin.ImageInfo(head, past, IOB_TImageTicket::kFullInfo, 1, 0x07), 5);  // layers not asked for
}

// ImageMagick's layered document with its colour mode made Lab: the three channels of each
// layer are L, a and b, delivered as the composite's are (complemented), the layer an image
// of its own that the pipe is offered.
TEST(PsdDetection, LabLayersAreOfferedAndAMissingLayerIsRefused) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string a = Dir() + "/laba.ppm", b = Dir() + "/labb.ppm", psd = Dir() + "/lab.psd";
  {
    std::ofstream out(a, std::ios::binary);
    out << "P6\n11 7\n255\n";
    for (int i = 0; i < 11 * 7 * 3; ++i) out.put(static_cast<char>((i * 13 + 5) & 0xFF));
  }
  // The enlarged copy, 22 by 14, becomes the composite and the 11 by 7 picture the layer, so the
  // sizes alone tell the two apart.
  ASSERT_EQ(std::system(("convert " + a + " -scale 200% " + b).c_str()), 0);
  ASSERT_EQ(std::system(("convert " + b + " " + a + " -type TrueColor -depth 8 -compress RLE " + psd).c_str()), 0);
  std::vector<std::uint8_t> bytes = Slurp(psd);
  ASSERT_GT(bytes.size(), 26u);
  // The colour mode must be 3, RGB, before it is replaced, and the depth 8 bits, so that one byte
  // is one sample below.
  ASSERT_EQ(bytes[24] * 256 + bytes[25], 3);
  ASSERT_EQ(bytes[22] * 256 + bytes[23], 8);
  bytes[25] = 9;  // Lab
  std::ofstream(psd, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string raw = Dir() + "/laba.raw";
  // The peer comes from the picture the layer was made of and not from the changed document, so no
  // conversion out of Lab enters the comparison. Only the mode was changed; the stored samples are
  // still the RGB ones.
  ASSERT_EQ(std::system(("convert " + a + " -depth 8 rgb:" + raw).c_str()), 0);
  const std::vector<std::uint8_t> peer = Slurp(raw);
  ASSERT_EQ(peer.size(), std::size_t{11 * 7 * 3});

  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  PSD_TFTD plugin;
  IOB_TImageTicket composite;
  composite.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, composite, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
  EXPECT_EQ(composite.ChannelEncoding, 12);
  const QX_TList listed = IOB_TicketList(composite, "ImageLayers");
  ASSERT_EQ(listed.GetCount(), 1u);
  IOB_TImageTicket layer;
  layer.File = Url(psd);
  // The position is taken from the composite's own list, which ties the list to what the plug-in
  // accepts as a position.
  ASSERT_EQ(plugin.ImageInfo(head, layer, IOB_TImageTicket::kFullInfo,
                             static_cast<QX_TInt32>(ACQ_IntegerOf(listed.GetAt(0))), 0x7F),
            0);
  EXPECT_EQ(layer.ChannelEncoding, 12);
  EXPECT_EQ(layer.NrInks, 3);
  EXPECT_EQ(layer.ImageProcessor.ToUTF8(), std::string("PSD_TFactory"));
  ASSERT_EQ(layer.NrColumns, 11u);
  ASSERT_EQ(layer.NrRows, 7u);
  // A ticket filled directly by the plug-in is given the file's information here before a factory
  // is made of it. Tickets from the core's detection are used in these tests without this step.
  layer.SetFileInformation(layer.File, IOB_GetFileInfo(layer.File));

  // Through the composite's factory: image 1 is the layer.
  composite.SetFileInformation(composite.File, IOB_GetFileInfo(composite.File));
  PSD_TFactory factory(composite);
  ASSERT_EQ(factory.PixelDataFlags().number, 2u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 1);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ASSERT_GE(transfer->PlaneInfo()->Count(), 3);
  EXPECT_EQ(transfer->ChannelEncoding(), 12u);
  ACQ_TBufferList* list = nullptr;
  int y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int p = 0; p < 3; ++p)
      for (int x = 0; x < 11; ++x)
        ASSERT_EQ((*list)[static_cast<QX_TUInt32>(p)][x], 255 - peer[(static_cast<std::size_t>(y) * 11 + x) * 3 + p])
            << "row " << y << " plane " << p << " column " << x;
  EXPECT_EQ(y, 7);
  delete list;

  // A layer ticket naming a layer the file does not hold.
  IOB_TImageTicket missing(layer);
  // The document has one layer, number 0, so 5 names none. The ticket is otherwise a copy of the
  // valid one.
  missing.ExtendedInfoDict->Set("PSD.LayerToShow", QX_TAny(QX_TInt32{5}));
  // Making the factory and the request stands outside the expectation: both must go through, and
  // the wrong layer is reported only when the pixel data is asked for.
  PSD_TFactory stale(missing);
  ACQ_ProducerRequest first;
  ACQ_InitProducerRequest(first, stale.PixelDataFlags(), 0);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(stale.PixelData(first)), PSD_EACQWrongLayerID);
}

// A document written here: RGB with one alpha channel named "Mask" (display information of a
// selected-areas mask). The mask is image 1, delivered from the fourth channel as it is stored.
TEST(PsdDetection, AlphaMaskIsAnImage) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::uint32_t w = 7, h = 5;
  std::vector<std::uint8_t> f;
  // These two append big-endian numbers to the document as it is built, so the order of the calls
  // is the order of the fields in the file.
  auto be16 = [&](std::uint32_t v) {
    f.push_back(static_cast<std::uint8_t>(v >> 8));
    f.push_back(static_cast<std::uint8_t>(v));
  };
  auto be32 = [&](std::uint32_t v) {
    be16(v >> 16);
    be16(v & 0xFFFF);
  };
  f.insert(f.end(), {'8', 'B', 'P', 'S'});
  be16(1);
  f.insert(f.end(), 6, 0);
  // Mode RGB uses three channels; the fourth is therefore an extra one, which the name and display
  // resources describe.
  be16(4);  // R, G, B and the mask
  be32(h);
  be32(w);
  be16(8);
  be16(3);  // RGB
  be32(0);  // no colour-mode data
  // The name is stored with its length in front and no end mark.
  std::vector<std::uint8_t> names = {4, 'M', 'a', 's', 'k'};
  std::vector<std::uint8_t> display = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0};  // kind 0
  // A closed path of four knots from -0.25 to 1.5 (vertical) and 0 to 1 (horizontal), 8.24
  // fixed point, named "Clip" and named as the clipping path.
  std::vector<std::uint8_t> path;
  // Path data is made of records of 26 bytes: a two-byte selector and 24 bytes of content, filled
  // up with zeros here. The remainder test works because every record starts at a multiple of 26.
  auto record = [&](std::uint16_t selector, std::vector<std::uint32_t> words) {
    path.push_back(static_cast<std::uint8_t>(selector >> 8));
    path.push_back(static_cast<std::uint8_t>(selector));
    for (std::uint32_t v : words)
      for (int b = 3; b >= 0; --b) path.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    while (path.size() % 26) path.push_back(0);
  };
  record(6, {});
  // The knot count is a two-byte number in the first half of the word: 4 << 16 is written as 0 4 0
  // 0.
  record(0, {4u << 16});
  // In 8.24 fixed point 1 is 0x01000000, so 1.5 is 0x01800000, and -0.25 is -0x00400000, or
  // 0xFFC00000 in two's complement.
  const std::uint32_t lo = 0xFFC00000u, hi = 0x01800000u, zero = 0, one = 0x01000000u;  // -0.25, 1.5, 0, 1
  const std::uint32_t corners[4][2] = {{lo, zero}, {lo, one}, {hi, one}, {hi, zero}};
  // A knot holds three points, vertical coordinate first: the control point before it, the anchor
  // and the control point after it. With all three the same the edges are straight.
  for (const auto& k : corners) record(1, {k[0], k[1], k[0], k[1], k[0], k[1]});
  std::vector<std::uint8_t> clip = {4, 'C', 'l', 'i', 'p', 0, 1};
  // A resource with an empty name has 12 bytes in front of its data; the path's name makes that
  // 16. With the padding of the two odd ones the sum is 18 + 26 + 172 + 20 = 236. It is written
  // before the resources, so it has to be changed along with them.
  const std::size_t resources = 12 + names.size() + 1 + 12 + display.size() + 16 + path.size() + 12 + clip.size() + 1;
  be32(static_cast<std::uint32_t>(resources));
  auto resource = [&](std::uint16_t id, const std::vector<std::uint8_t>& data) {
    f.insert(f.end(), {'8', 'B', 'I', 'M'});
    be16(id);
    be16(0);  // empty name
    be32(static_cast<std::uint32_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    // The padding byte is not part of the size just written, but it is counted in the section
    // length above.
    if (data.size() % 2) f.push_back(0);
  };
  resource(1006, names);
  resource(1007, display);
  // Written out by hand because it carries a name: the length byte and four letters make five
  // bytes, and a zero makes them even. 0x07D0 is 2000.
  f.insert(f.end(), {'8', 'B', 'I', 'M', 0x07, 0xD0, 4, 'C', 'l', 'i', 'p', 0});  // 2000, named
  be32(static_cast<std::uint32_t>(path.size()));
  f.insert(f.end(), path.begin(), path.end());
  resource(2999, clip);
  be32(0);  // no layers
  be16(0);  // raw image data
  // The raw data holds the channels one after the other, not interleaved. Sample i of channel c is
  // c * 60 + i * 7 modulo 256, so the mask, channel 3, starts at 180.
  for (std::uint32_t c = 0; c < 4; ++c)
    for (std::uint32_t i = 0; i < w * h; ++i) f.push_back(static_cast<std::uint8_t>(c * 60 + i * 7));
  const std::string psd = Dir() + "/mask.psd";
  std::ofstream(psd, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));

  IOB_TMemoryBuffer head(f.data(), static_cast<QX_TUInt32>(f.size()), 0);
  PSD_TFTD plugin;
  IOB_TImageTicket composite;
  composite.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, composite, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
  ASSERT_NE(composite.ExtendedInfoDict->Find(QX_TString("PixelMasks")), nullptr);
  // The clipping path passes the image by a quarter above and a half below.
  EXPECT_NEAR(composite.MarginTop, 0.25 * h, 1e-6);
  EXPECT_NEAR(composite.MarginBottom, 0.5 * h, 1e-6);
  EXPECT_EQ(composite.MarginLeft, 0.0);
  EXPECT_EQ(composite.MarginRight, 0.0);
  // At the basic level every image has its sizes and no ticket keys.
  for (QX_TInt32 position : {0, 1, 2}) {
    IOB_TImageTicket basic;
    basic.File = Url(psd);
    ASSERT_EQ(plugin.ImageInfo(head, basic, IOB_TImageTicket::kBasicInfo, position, 0x7F), 0) << position;
    EXPECT_EQ(basic.FillLevel, IOB_TImageTicket::kBasicInfo) << position;
    EXPECT_EQ(basic.ExtendedInfoDict, nullptr) << position;
    // Sizes are compared for the composite and the mask; position 2 is the path.
    if (position < 2) {
      EXPECT_EQ(basic.NrRows, h) << position;
      EXPECT_EQ(basic.NrColumns, w) << position;
    }
    // Below it an image is only named: its format, and from the processor level its processor.
    for (QX_TInt32 level : {IOB_TImageTicket::kFileType, IOB_TImageTicket::kImageProcessor}) {
      // A fresh ticket for each level, so the empty fields checked below cannot be left over from
      // a fuller description.
      IOB_TImageTicket named;
      named.File = Url(psd);
      ASSERT_EQ(plugin.ImageInfo(head, named, level, position, 0x7F), 0) << position;
      EXPECT_EQ(named.FillLevel, level) << position;
      EXPECT_EQ(std::string(named.FileFormat.ToUTF8()), "PSD") << position;
      EXPECT_EQ(std::string(named.ImageProcessor.ToUTF8()),
                level == IOB_TImageTicket::kImageProcessor ? "PSD_TFactory" : "")
          << position;
      EXPECT_EQ(named.NrRows, 0u) << position;
      EXPECT_EQ(named.ExtendedInfoDict, nullptr) << position;
      EXPECT_EQ(named.InternalInfo.Find(QX_TString("Acquire")), nullptr) << position;
      EXPECT_EQ(named.InternalInfo.Find(QX_TString("ODL")), nullptr) << position;
    }
  }
  IOB_TImageTicket mask;
  mask.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, mask, IOB_TImageTicket::kFullInfo, 1, 0x7F), 0);
  EXPECT_EQ(mask.ChannelEncoding, 6);
  // The channel is counted from 0, so 3 is the fourth.
  EXPECT_EQ(ACQ_IntegerOf(*mask.ExtendedInfoDict->Find(QX_TString("PSD.PlainToShow"))), 3);
  EXPECT_EQ(plugin.ImageInfo(head, mask, IOB_TImageTicket::kFullInfo, 1, 0x01), 5);  // masks not asked for
  // Image 2 is the path (after the mask; no thumbnail, no layers), 3 is past the last image.
  IOB_TImageTicket path2;
  path2.File = Url(psd);
  ASSERT_EQ(plugin.ImageInfo(head, path2, IOB_TImageTicket::kFullInfo, 2, 0x7F), 0);
  EXPECT_EQ(path2.ImageSubtype, 3);
  // The path is identified by the number of its resource.
  EXPECT_EQ(ACQ_IntegerOf(*path2.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"))), 2000);
  EXPECT_EQ(plugin.ImageInfo(head, mask, IOB_TImageTicket::kFullInfo, 3, 0x7F), 4);
  // The mask's ticket was passed to two refused calls in between, so it is filled again before a
  // factory is made from it.
  ASSERT_EQ(plugin.ImageInfo(head, mask, IOB_TImageTicket::kFullInfo, 1, 0x7F), 0);
  mask.SetFileInformation(mask.File, IOB_GetFileInfo(mask.File));
  PSD_TFactory factory(mask);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ASSERT_EQ(transfer->PlaneInfo()->Count(), 1);
  ACQ_TBufferList* list = nullptr;
  std::uint32_t y = 0;
  // The mask is compared without a complement. The cast wraps as the stored bytes did: row 1,
  // column 2 is 180 + 9 * 7 = 243, and row 1, column 4 is 180 + 77 = 257, stored as 1.
  for (; transfer->GetNext(list); ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      ASSERT_EQ((*list)[0][x], static_cast<std::uint8_t>(180 + (y * w + x) * 7)) << y << " " << x;
  EXPECT_EQ(y, h);
  delete list;
}

// A page with two spot colours rendered by mutool into a Photoshop file: the composite is a
// named multichannel image of the four process inks and the two spots, its process planes equal
// mutool's CMYK rendering where the spots carry no ink, and the spots hold ink where painted.
TEST(PsdDetection, SpotChannelsOfTheComposite) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string dir = Dir();
  const std::string ps = dir + "/spots.ps", pdf = dir + "/spots.pdf", psd = dir + "/spots.psd",
                    pam = dir + "/spots.pam";
  {
    std::ofstream out(ps);
    // The background is painted in process inks only. The two spot rectangles overlap but stay
    // clear of the page's edges, which leaves a border without spot ink for the comparison with
    // the CMYK rendering.
    out << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n"
           "0.3 0.1 0.0 0.2 setcmykcolor 0 0 60 40 rectfill\n"
           "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 5 5 30 20 rectfill\n"
           "[/Separation (Spot B) /DeviceCMYK { pop 0.6 0 0.4 0 }] setcolorspace 0.4 setcolor 20 10 35 25 rectfill\n"
           "showpage\n";
  }
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps).c_str()), 0);
  // At 36 dots per inch the page of 60 by 40 points becomes 30 by 20 pixels. Both renderings use
  // the same options, so their pixels correspond.
  ASSERT_EQ(std::system(("mutool draw -q -r 36 -c cmyk -O 2 -o " + psd + " " + pdf).c_str()), 0);
  ASSERT_EQ(std::system(("mutool draw -q -r 36 -c cmyk -O 2 -o " + pam + " " + pdf).c_str()), 0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const IOB_TImageTicket& t = *proxy.GetTicket(0);
  ASSERT_EQ(std::string(t.ImageProcessor.ToUTF8()), "PSD_TFactory");
  EXPECT_EQ(t.ChannelEncoding, 16);
  EXPECT_EQ(t.NrInks, 6);
  ACQ_TPipeFactory pipes(Url(psd), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  ASSERT_EQ(transfer->PlaneInfo()->Count(), 6);
  const ACQ_TInkInfo& inks = *transfer->InkInfo();
  ASSERT_EQ(inks.Count(), 6u);
  EXPECT_EQ(std::string(inks[0].name.ToUTF8()), "cyan");
  EXPECT_EQ(std::string(inks[4].name.ToUTF8()), "Spot A");
  EXPECT_EQ(std::string(inks[5].name.ToUTF8()), "Spot B");
  const std::vector<std::uint8_t> p = Slurp(pam);
  const std::string text(p.begin(), p.end());
  const std::size_t end = text.find("ENDHDR\n");
  ASSERT_NE(end, std::string::npos);
  // The samples start right after the end mark of the PAM header, which is seven characters long
  // with its newline.
  const std::vector<std::uint8_t> peer(p.begin() + static_cast<std::ptrdiff_t>(end + 7), p.end());
  const QX_TUInt32 w = t.NrColumns;
  // The peer has only the four process samples per pixel, while the transfer has six planes.
  ASSERT_EQ(peer.size(), std::size_t{t.NrRows} * w * 4);
  ACQ_TBufferList* list = nullptr;
  int compared = 0;
  bool inkA = false, inkB = false;
  for (QX_TUInt32 y = 0; transfer->GetNext(list); ++y)
    for (QX_TUInt32 x = 0; x < w; ++x) {
      // The tints of 0.7 and 0.4 are about 178 and 102 on a scale of 255, so the limits of 100 and
      // 50 leave a wide margin and still reject an empty plane.
      inkA = inkA || (*list)[4][x] > 100;
      inkB = inkB || (*list)[5][x] > 50;
      // A pixel with any spot ink, however little, is left out, which also covers the soft edges
      // of the rectangles.
      if ((*list)[4][x] || (*list)[5][x]) continue;
      for (QX_TUInt32 k = 0; k < 4; ++k) {
        ASSERT_EQ((*list)[k][x], peer[(std::size_t{y} * w + x) * 4 + k]) << "row " << y << " plane " << k;
        ++compared;
      }
    }
  delete list;
  // Guards against a loop that skips nearly everything. The rectangles cover about 312 of the 600
  // pixels, which leaves some 287, or about 1150 comparisons over four planes.
  EXPECT_GT(compared, 400);
  EXPECT_TRUE(inkA);
  EXPECT_TRUE(inkB);
}

}  // namespace

// The module's classes made by name through the class registry: the factory is one of an empty
// ticket, which offers nothing and so refuses every request; the file and its readers are empty; each
// is a registered class whose descriptor names its parent, destroyed through QX_IInterface.
TEST(PsdClasses, MadeByNameThroughTheirDescriptors) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  std::unique_ptr<QX_TObject> made(QX_TClassInfo::Find("PSD_TFactory")->CreateInstance());
  ASSERT_NE(made, nullptr);
  // CastByName gives a pointer into the same object, which made still owns, so the factory pointer
  // is not deleted. Given null instead of a name, it returns the class descriptor, as checked
  // below.
  auto* factory = static_cast<ACQ_TFactory*>(made->CastByName("ACQ_TFactory"));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(made->CastByName(nullptr), PSD_TFactory::ClassDescriptor());
  EXPECT_EQ(factory->PixelDataFlags().number, 0u);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory->PixelDataFlags(), 0);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory->PixelData(request)), ACQ_EProducer);

  for (const char* name : {"PSD_TFile", "PSD_TResource", "PSD_TLayers", "PSD_TImage"}) {
    SCOPED_TRACE(name);
    const QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr);
    // Held through QX_IInterface, so the unique_ptr destroys the object through that type.
    std::unique_ptr<QX_IInterface> object(info->CreateInstance());
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object->CastByName(name), nullptr);
    EXPECT_NE(object->CastByName("QX_TObject"), nullptr);
    EXPECT_EQ(object->CastByName("QX_IInterface"), nullptr);  // no interface of its own
  }
  std::unique_ptr<QX_TObject> file(QX_TClassInfo::Find("PSD_TFile")->CreateInstance());
  const auto* empty = static_cast<const PSD_TFile*>(file->CastByName("PSD_TFile"));
  EXPECT_TRUE(empty->URL() == QX_TURL());
  EXPECT_EQ(empty->FileSize, 0u);
}

// A detection asked only for the file type still runs the plug-in, which gives the version.
TEST(PsdDetection, TheFileTypeLevelIsThePluginsAnswer) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string ppm = Dir() + "/level2.ppm", psd = Dir() + "/level2.psd";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n4 3\n255\n";
    // 4 * 3 pixels of three samples are the 36 bytes the picture needs.
    for (int i = 0; i < 36; ++i) out.put(static_cast<char>(i * 7));
  }
  ASSERT_EQ(std::system(("convert " + ppm + " -depth 8 " + psd).c_str()), 0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFileType, 7);
  const IOB_TImageTicket& t = *proxy.GetTicket(proxy.CurrentIndex());
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "PSD");
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1");
  EXPECT_EQ(t.FillLevel, IOB_TImageTicket::kFileType);
}

namespace {

// The document with its colour mode made Multichannel (7) and an alpha-channel names resource
// (1006) of the given names in front of its other resources, as a multichannel document
// lists its channels.
std::vector<std::uint8_t> AsMultichannel(std::vector<std::uint8_t> psd, const std::vector<std::string>& names) {
  // The document was passed by value, so the caller's bytes stay unchanged. This reads from the
  // copy as it is at the time of the call.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{psd[at]} << 24 | std::uint32_t{psd[at + 1]} << 16 | std::uint32_t{psd[at + 2]} << 8 |
           psd[at + 3];
  };
  auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
  };
  psd[24] = 0;
  psd[25] = 7;
  const std::size_t resourcesAt = 26 + 4 + u32(26);
  std::vector<std::uint8_t> data;
  for (const std::string& n : names) {
    data.push_back(static_cast<std::uint8_t>(n.size()));
    data.insert(data.end(), n.begin(), n.end());
  }
  // The names follow each other without padding; only the whole is made even. The four names used
  // below take 4 + 4 + 6 + 5 = 19 bytes and become 20. The padding is added before the size is
  // taken, so here the size includes it.
  if (data.size() % 2) data.push_back(0);
  // 0x03EE is 1006. An empty name takes two bytes, and the last four, at offset 8, receive the
  // data size.
  std::vector<std::uint8_t> block = {'8', 'B', 'I', 'M', 0x03, 0xEE, 0, 0, 0, 0, 0, 0};
  put32(block, 8, static_cast<std::uint32_t>(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  // The section length stands in front of the place where the block goes in, so its offset stays
  // valid. It must grow by the whole block, 12 + 20 = 32 bytes for four names, or the following
  // sections would be looked for in the wrong place.
  put32(psd, resourcesAt, u32(resourcesAt) + static_cast<std::uint32_t>(block.size()));
  psd.insert(psd.begin() + static_cast<long>(resourcesAt + 4), block.begin(), block.end());
  return psd;
}

}  // namespace

// A multichannel document whose four channels are named without display information: its layer
// is offered with those four inks, one plane each, and delivers the samples the same layer has
// in the CMYK document ImageMagick wrote. Where the named channels are not the layer's colour
// channels, inks and planes would disagree: that layer is not offered.
TEST(PsdDetection, MultichannelLayersWhoseInksAreTheirChannels) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string a = Dir() + "/mc.ppm", cmyk = Dir() + "/mc_cmyk.psd", mc = Dir() + "/mc.psd",
                    short3 = Dir() + "/mc3.psd";
  {
    std::ofstream out(a, std::ios::binary);
    out << "P6\n9 5\n255\n";
    for (int k = 0; k < 9 * 5 * 3; ++k) out.put(static_cast<char>((k * 53) & 0xFF));
  }
  ASSERT_EQ(std::system(("convert " + a + " " + a + " -colorspace CMYK -compress None " + cmyk).c_str()), 0);
  const std::vector<std::uint8_t> original = Slurp(cmyk);
  ASSERT_GT(original.size(), 26u);
  // The document must be CMYK, mode 4, so that its layer has the four colour channels the names
  // are meant for.
  ASSERT_EQ(original[25], 4);
  // The stream closes when this returns, so the document is complete on disk before it is opened
  // for detection.
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(mc, AsMultichannel(original, {"One", "Two", "Three", "Four"}));
  write(short3, AsMultichannel(original, {"One", "Two", "Three"}));
  // The layer's lines as the given document's first layer delivers them.
  auto layer = [](const std::string& path, QX_TInt32& encoding, QX_TUInt32& inks) {
    ACQ_TPipeFactory pipes(Url(path), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 1);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(pipes.GetFactory()->PixelData(request));
    encoding = pipes.GetFactory()->Ticket().ChannelEncoding;
    inks = transfer->InkInfo()->Count();
    std::vector<std::vector<std::uint8_t>> planes(transfer->PlaneInfo()->Count());
    ACQ_TBufferList* list = nullptr;
    while (transfer->GetNext(list))
      for (std::size_t p = 0; p < planes.size(); ++p)
        for (int x = 0; x < 9; ++x) planes[p].push_back((*list)[static_cast<QX_TUInt32>(p)][x]);
    delete list;
    return planes;
  };
  QX_TInt32 encoding = 0;
  QX_TUInt32 inks = 0;
  // The untouched CMYK document sets the standard: the multichannel one holds the same sample
  // bytes and differs only in its mode and the added names.
  const std::vector<std::vector<std::uint8_t>> expected = layer(cmyk, encoding, inks);
  ASSERT_EQ(inks, 4u);
  ASSERT_GE(expected.size(), 4u);
  const std::vector<std::vector<std::uint8_t>> got = layer(mc, encoding, inks);
  EXPECT_EQ(inks, 4u);
  ASSERT_EQ(got.size(), expected.size());
  // The plane counts have to agree, but only the four ink planes are compared by value; a layer
  // may deliver a further plane after them.
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(got[p], expected[p]) << p;
  // With three names for four colour channels the layer is left out, so the request for image 1
  // has nothing to name and raises.
  EXPECT_THROW(layer(short3, encoding, inks), QX_EException);
  for (const std::string& p : {a, cmyk, mc, short3}) std::filesystem::remove(p);
}
