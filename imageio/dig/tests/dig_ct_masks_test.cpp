// A CT preview asked for with masks carries the source's pixel masks as further images of the
// file: the main header lists them in its image table, and each mask, cut out of the file at
// its table entry, reads back through the kernel's CT/LP library with the mask's samples.
#include "acq_test_producer.h"

#include <dig/dig_core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "libgro/ctlp.h"

using namespace acqtest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<QX_TUInt8>;

QX_TUInt8 Pixel(QX_TUInt32 row, QX_TUInt32 col, QX_TUInt32 plane) {
  return static_cast<QX_TUInt8>(row * 9 + col * 5 + plane * 60);
}
// The mask: opaque inside a square, clear outside, a ramp along its edge.
QX_TUInt8 MaskValue(QX_TUInt32 row, QX_TUInt32 col) {
  if (row < 4 || col < 4 || row >= 12 || col >= 20) return 0;
  return static_cast<QX_TUInt8>(row == 4 ? col * 10 : 255);
}

// 8-bit planes delivered line by line: the pixel data (RGB) or a grey pixel mask.
template <class Base>
class Lines : public Base {
 public:
  Lines(ACQ_TFactory* f, QX_TUInt32 rows, QX_TUInt32 cols, QX_TUInt16 planes, QX_TUInt32 encoding, QX_TInt32 producer)
      : Base(f), rows(rows), cols(cols), planes(planes) {
    this->imageinfo = std::make_unique<ACQ_TImageInfo>();
    this->imageinfo->rows = rows;
    this->imageinfo->columns = cols;
    this->imageinfo->transfers = rows;
    this->imageinfo->vrealsize = rows;
    this->imageinfo->hrealsize = cols;
    this->channelencoding = encoding;
    this->planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(planes, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, cols, true);
    // RGB with its 0 % at 255 and a mask with its 0 % at 0: both are stored as delivered.
    const QX_TInt32 zero = producer == ACQ_cPixelMaskProducer ? 0 : 255;
    this->inkinfo = std::make_unique<ACQ_TInkInfo>(planes, 8, zero, 255 - zero);
    for (ACQ_TInk& ink : this->inkinfo->inks) ink.zero = zero, ink.hundred = 255 - zero;
    this->nextregion = std::make_unique<ACQ_TRectangle>();
    this->nextregion->h = 1;
    this->nextregion->w = cols;
    this->datainfo.transfertype = ACQ_cLineByLine;
    this->datainfo.producertype = producer;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    const QX_TUInt32 row = this->nextregion->t;
    if (row >= rows) return 0;
    if (!list) list = this->NewBufferList(0);
    for (QX_TUInt16 p = 0; p < planes; ++p)
      for (QX_TUInt32 c = 0; c < cols; ++c)
        (*list)[p][c] =
            planes == 1 && this->datainfo.producertype == ACQ_cPixelMaskProducer ? MaskValue(row, c) : Pixel(row, c, p);
    ++this->nextregion->t;
    return 1;
  }
  QX_TUInt32 rows, cols;
  QX_TUInt16 planes;
};

// Offers the RGB pixel data and `masks` grey pixel masks of one size.
class MaskedFactory : public TestFactory {
 public:
  MaskedFactory(QX_TUInt32 rows, QX_TUInt32 cols, QX_TUInt32 masks) : TestFactory(Shape{}), rows(rows), cols(cols) {
    pixelmaskflags.number = masks;
    for (QX_TUInt32 i = 0; i < masks; ++i) pixelmaskflags.names.Append(QX_TAny("mask"));
    pixelmaskflags.compressions.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cNoCompress)));
    pixelmaskflags.transfertypes.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineByLine)));
    pixelmaskflags.interleavings.Append(QX_TAny(static_cast<QX_TInt32>(ACQ_cLineInterleaved)));
  }
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override {
    return new Lines<ACQ_TPixelDataTransfer>(this, rows, cols, 3, 10, ACQ_cPixelDataProducer);
  }
  ACQ_TPixelMaskTransfer* PixelMask(const ACQ_ProducerRequest&) override {
    return new Lines<ACQ_TPixelMaskTransfer>(this, rows, cols, 1, 7, ACQ_cPixelMaskProducer);
  }
  QX_TUInt32 rows, cols;
};

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint32_t U16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }

// Every line of the CT image in `path`, plane after plane within a row.
bool ReadCT(const std::string& path, std::int32_t rows, Bytes& samples, std::int32_t& planes) {
  std::int32_t columns = 0;
  if (ct_lp_open(path.c_str(), &columns, &planes, 0) != 2) return false;
  samples.assign(static_cast<std::size_t>(rows) * planes * columns, 0);
  bool ok = true;
  for (std::int32_t i = 0; ok && i < rows * planes; ++i)
    ok = ct_lp_read_line(samples.data() + static_cast<std::size_t>(i) * columns, columns) == 0;
  ct_lp_close();
  return ok;
}

struct DigMasks : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
    dir = std::string(QX_TEST_TMP_DIR) + "/dig_masks_" + std::to_string(::getpid());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

}  // namespace

TEST_F(DigMasks, PreviewWithMasksCarriesThemInTheImageTable) {
  const QX_TUInt32 rows = 16, cols = 24;
  for (const QX_TUInt32 masks : {1u, 2u}) {
    SCOPED_TRACE(masks);
    // A display-image name has no extension.
    const std::string path = dir + "/preview" + std::to_string(masks);
    ACQ_TPipeFactory pipes(std::make_unique<MaskedFactory>(rows, cols, masks), masks + 1);
    DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 0), QX_TDict(), QX_TDict());
    ASSERT_TRUE(core.CreateDisplayImage_CT(QX_TURL::FromLocalName(QX_TString(path.c_str())), pipes, true));
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(b.size(), 512u);
    ASSERT_EQ(U16(b, 12), masks);  // IMAGES
    const std::uint32_t table = U32(b, 92);
    ASSERT_EQ(U32(b, 88), masks * 32);
    ASSERT_EQ(b.size(), table + masks * 32);

    // The file is written under the name as given: the library's reader, which completes a
    // name without an extension, reads it from a copy.
    EXPECT_FALSE(fs::exists(path + ".ct"));
    const std::string copy = dir + "/main.ct";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    Bytes samples;
    std::int32_t planes = 0;
    ASSERT_TRUE(ReadCT(copy, static_cast<std::int32_t>(rows), samples, planes));
    ASSERT_EQ(planes, 3);
    EXPECT_EQ(samples[(5 * 3 + 1) * cols + 7], Pixel(5, 7, 1));

    for (QX_TUInt32 m = 0; m < masks; ++m) {
      const std::size_t entry = table + m * 32;
      EXPECT_EQ(U16(b, entry), 5u);  // a pixel mask
      EXPECT_EQ(U16(b, entry + 2), 0x3149u);
      const std::size_t at = table + U32(b, entry + 12), length = U32(b, entry + 8);
      ASSERT_LE(at + length, table);
      // The mask is a CT image of its own: cut out, the library reads it like a file.
      const std::string cut = dir + "/mask.ct";
      std::ofstream(cut, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data() + at), static_cast<std::streamsize>(length));
      ASSERT_TRUE(ReadCT(cut, static_cast<std::int32_t>(rows), samples, planes));
      ASSERT_EQ(planes, 1);
      std::size_t differ = 0;
      for (QX_TUInt32 y = 0; y < rows; ++y)
        for (QX_TUInt32 x = 0; x < cols; ++x) differ += samples[y * cols + x] != MaskValue(y, x);
      EXPECT_EQ(differ, 0u);
    }
  }
}

// Without masks asked for, the preview is the pixel data alone, even when the source has masks.
TEST_F(DigMasks, PreviewWithoutMasksIsOneImage) {
  const std::string path = dir + "/plain";
  ACQ_TPipeFactory pipes(std::make_unique<MaskedFactory>(8, 8, 1), 1);
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 0), QX_TDict(), QX_TDict());
  ASSERT_TRUE(core.CreateDisplayImage_CT(QX_TURL::FromLocalName(QX_TString(path.c_str())), pipes, false));
  std::ifstream in(path, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(b.size(), 512u);
  EXPECT_EQ(U16(b, 12), 0u);
  EXPECT_EQ(U32(b, 92), 0u);
}

// The pipe factory of a CT display image with masks allows one producer per listed mask and the
// pixel data; a ticket that lists none allows 3, so a source of two masks is written whole.
TEST_F(DigMasks, TicketWithoutPixelMasksAllowsThreeProducers) {
  IOB_TImageTicket ticket;
  struct Case {
    const char* name;
    int listed;  // entries of "PixelMasks"; -1 no entry, -2 an entry that is no list
    bool withmasks;
    QX_TUInt32 producers;
  };
  for (const Case c :
       {Case{"no masks asked", 4, false, 1}, Case{"no entry", -1, true, 3}, Case{"entry of another kind", -2, true, 3},
        Case{"empty list", 0, true, 1}, Case{"two masks listed", 2, true, 3}, Case{"five masks listed", 5, true, 6}}) {
    SCOPED_TRACE(c.name);
    ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    if (c.listed == -2) ticket.ExtendedInfoDict->Set("PixelMasks", QX_TAny(QX_TInt32{2}));
    if (c.listed >= 0) {
      QX_TList list;
      for (int i = 0; i < c.listed; ++i) list.Append(QX_TAny(QX_TString("mask")));
      ticket.ExtendedInfoDict->Set("PixelMasks", QX_TAny(static_cast<const QX_IPackable&>(list)));
    }
    EXPECT_EQ(DIG_TCore::MaxProducers(ticket, c.withmasks), c.producers);
  }
  ticket.ExtendedInfoDict.reset();
  EXPECT_EQ(DIG_TCore::MaxProducers(ticket, true), 3u);

  // A source of two masks under that maximum: both are written.
  const std::string path = dir + "/three";
  ACQ_TPipeFactory pipes(std::make_unique<MaskedFactory>(8, 8, 2), DIG_TCore::MaxProducers(ticket, true));
  DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 0), QX_TDict(), QX_TDict());
  ASSERT_TRUE(core.CreateDisplayImage_CT(QX_TURL::FromLocalName(QX_TString(path.c_str())), pipes, true));
  std::ifstream in(path, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(b.size(), 512u);
  EXPECT_EQ(U16(b, 12), 2u);  // IMAGES
}
