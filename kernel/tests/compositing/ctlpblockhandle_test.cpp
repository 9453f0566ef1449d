// Raster block handles, their spill files and the file-name template: the spill format's bytes
// and its refusals, solid blocks, spill files made privately and removed, the names and
// instance numbers of the template.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ADT/Exception.h"
#include "compositing/ctlpblockhandle.h"
#include "compositing/multifixblockpool.h"
#include "reuse/qx_messages.h"

namespace {

bool Collect(void* context, const std::uint8_t* bytes, std::size_t count, bool) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& data, std::size_t piece = 65536) {
  std::vector<std::uint8_t> out, buffer(piece);
  EXPECT_TRUE(LWQ_SpillEncode(data.data(), data.size(), buffer.data(), buffer.size(), Collect, &out));
  return out;
}

// Decodes into size bytes (with guard bytes behind them that must stay untouched), fed in
// pieces of `piece` bytes; the error line or 0.
int Decode(const std::vector<std::uint8_t>& file, std::size_t size, std::vector<std::uint8_t>* out,
           std::size_t piece = 65536) {
  out->assign(size + 16, 0xEE);
  LWQ_TSpillDecoder d(out->data(), size);
  int e = 0;
  for (std::size_t at = 0; at < file.size() && !e; at += piece)
    e = d.Feed(file.data() + at, std::min(piece, file.size() - at));
  if (!e) e = d.Finish();
  for (std::size_t i = size; i < out->size(); ++i) EXPECT_EQ((*out)[i], 0xEE) << "written past the end";
  out->resize(size);
  return e;
}

std::vector<char> gMessages;
void Catch(int32_t, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  gMessages.insert(gMessages.end(), text, text + std::strlen(text));
  gMessages.push_back('\n');
}

class SpillFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    filenames = std::make_unique<LWQ_IPO_TFilenameTemplate>(nullptr, nullptr, nullptr, nullptr, nullptr);
    QX_PushMessageHandler(Catch);
    gMessages.clear();
  }
  void TearDown() override {
    QX_PopMessageHandler(Catch);
    const std::string folder = filenames->Folder();
    filenames.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the template's folder is left behind";
  }
  std::string NameOf(const LWQ_TCtLpBlockHandle& h) {
    std::string name;
    filenames->FileNameForInstance(name, h.SpillInstance());
    return name;
  }
  std::unique_ptr<LWQ_IPO_TFilenameTemplate> filenames;
};

const std::int32_t kOne[1] = {1024};

}  // namespace

TEST(SpillFormat, TheExamplesEncodeAsTheFormatSays) {
  EXPECT_EQ(Encode({5, 5, 5, 7}), (std::vector<std::uint8_t>{5, 5, 3, 7}));
  EXPECT_EQ(Encode(std::vector<std::uint8_t>(300, 0)), (std::vector<std::uint8_t>{0, 0, 0x82, 0x2C}));
  EXPECT_EQ(Encode({9, 9}), (std::vector<std::uint8_t>{9, 9, 2}));
  EXPECT_EQ(Encode({1, 2, 3}), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(Encode({4}), (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(Encode(std::vector<std::uint8_t>(128, 1)), (std::vector<std::uint8_t>{1, 1, 0x81, 0x00}));
  std::vector<std::uint8_t> out;
  EXPECT_EQ(Decode({5, 5, 3, 7}, 4, &out), 0);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{5, 5, 5, 7}));
  EXPECT_EQ(Decode({0, 0, 0x82, 0x2C}, 300, &out), 0);
  EXPECT_EQ(out, std::vector<std::uint8_t>(300, 0));
}

TEST(SpillFormat, RandomContentWithRunsRoundTripsInAnyPieces) {
  std::mt19937 random(17);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> data;
    const std::size_t n = 1 + random() % 300000;
    while (data.size() < n) {
      const std::uint8_t v = static_cast<std::uint8_t>(random() % 4);
      const std::size_t run = random() % 3 == 0 ? random() % 40000 : 1 + random() % 3;
      data.insert(data.end(), std::min(run, n - data.size()), v);
    }
    const std::size_t piece = round % 2 ? 16 + random() % 100 : 65536;
    const auto file = Encode(data, piece);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(Decode(file, data.size(), &back, 1 + random() % 70000), 0) << round;
    ASSERT_EQ(back, data) << round;
  }
}

TEST(SpillFormat, DamagedFilesAreRefusedWithoutWritingPastTheBuffer) {
  std::vector<std::uint8_t> out;
  struct Case {
    std::vector<std::uint8_t> file;
    std::size_t size;
    int line;
  };
  const Case cases[] = {
      {{5, 5, 3}, 4, 218},                                   // one byte short
      {{5, 5, 3, 7, 8}, 4, 218},                             // decodes to more than the size
      {{5, 5, 9}, 4, 218},                                   // a run beyond the size
      {{1, 2, 3, 4, 5, 6}, 4, 218},                          // literals beyond the size
      {{5, 5}, 4, 212},                                      // ends right after a repeated byte
      {{5, 5, 0x81}, 400, 212},                              // ends after a count byte with bit 7
      {{5, 5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, 4, 218},  // an endless count
      {{5, 5, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 1000, 218},     // a five-byte count beyond the size
      {{}, 1, 218},                                          // empty
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.file, c.size, &out), c.line) << c.file.size() << " " << c.size;
  // A count of five bytes within the size is taken.
  EXPECT_EQ(Decode({3, 3, 0x80, 0x80, 0x80, 0x81, 0x00}, 128, &out), 0);
  EXPECT_EQ(out, std::vector<std::uint8_t>(128, 3));
}

TEST_F(SpillFiles, NewBlocksAreSolidZeroWithoutMemory) {
  LWQ_TMultiFixedSizeBlockPool pool(1, kOne, 4096, 1);
  LWQ_TCtLpBlockHandle bytes(2, 10, 20, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
  EXPECT_EQ(bytes.Size(), 400);
  const std::uint8_t* p = bytes.LockForRead();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(bytes.LineStride(), 0);
  EXPECT_EQ(bytes.PixelStride(), 0);
  EXPECT_EQ(bytes.PlaneStride(), 0);
  EXPECT_FALSE(bytes.IsResident());
  EXPECT_EQ(pool.GetTotalSize(), 0u);
  // No writer while a solid read is outstanding.
  EXPECT_EQ(bytes.LockForWrite(), nullptr);
  bytes.Unlock();
  std::uint8_t* w = bytes.LockForWrite();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(bytes.IsSolid());
  EXPECT_EQ(bytes.LineStride(), 40);
  EXPECT_EQ(bytes.PixelStride(), 1);
  EXPECT_EQ(bytes.PlaneStride(), 20);
  bytes.Unlock();
  // One bit: memory filled with zeros.
  LWQ_TCtLpBlockHandle bits(1, 8, 20, 1, kLWQ_LayoutPixel, &pool, filenames.get(), true);
  EXPECT_EQ(bits.Layout(), kLWQ_LayoutLine);
  EXPECT_EQ(bits.Size(), 24);
  const std::uint8_t* q = bits.LockForRead();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(bits.IsResident());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(bits.PixelStride(), -1);
  bits.Unlock();
  // A copy of content in memory has the content and no spill file of its own yet; a solid
  // source gives a solid copy.
  w = bytes.LockForWrite();
  ASSERT_NE(w, nullptr);
  w[399] = 5;
  bytes.Unlock();
  {
    LWQ_TCtLpBlockHandle copy(bytes);
    const std::uint8_t* c = copy.LockForRead();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[399], 5);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(copy.SpillInstance(), 0u);
    copy.Unlock();
    LWQ_TCtLpBlockHandle fresh(1, 4, 4, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
    LWQ_TCtLpBlockHandle solidCopy(fresh);
    EXPECT_TRUE(solidCopy.IsSolid());
    EXPECT_FALSE(solidCopy.IsResident());
  }
  // The stride table of the other layouts.
  LWQ_TCtLpBlockHandle pixel(3, 4, 5, 8, kLWQ_LayoutPixel, &pool, filenames.get(), false);
  ASSERT_NE(pixel.LockForRead(), nullptr);
  EXPECT_EQ(pixel.LineStride(), 15);
  EXPECT_EQ(pixel.PixelStride(), 3);
  EXPECT_EQ(pixel.PlaneStride(), 1);
  pixel.Unlock();
  LWQ_TCtLpBlockHandle planar(3, 4, 5, 8, kLWQ_LayoutPlanar, &pool, filenames.get(), false);
  ASSERT_NE(planar.LockForRead(), nullptr);
  EXPECT_EQ(planar.LineStride(), 5);
  EXPECT_EQ(planar.PlaneStride(), 20);
  planar.Unlock();
  // Nothing spilled: the template's own folder, made when it was built, holds nothing.
  ASSERT_TRUE(filenames->FolderCreated());
  EXPECT_TRUE(std::filesystem::is_empty(filenames->Folder()));
}

TEST_F(SpillFiles, EvictedBlocksGoToPrivateSpillFilesOrBecomeSolid) {
  LWQ_TMultiFixedSizeBlockPool pool(1, kOne, 1024, 1);
  LWQ_TCtLpBlockHandle a(1, 10, 100, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
  LWQ_TCtLpBlockHandle b(1, 10, 100, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
  std::uint8_t* w = a.LockForWrite();
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 1000; ++i) w[i] = static_cast<std::uint8_t>(i < 700 ? 9 : i % 7);
  a.Unlock();
  w = b.LockForWrite();  // evicts a into its spill file
  ASSERT_NE(w, nullptr);
  std::memset(w, 42, 1000);
  b.Unlock();
  ASSERT_NE(a.SpillInstance(), 0u);
  const std::string name = NameOf(a);
  EXPECT_NE(name.find("/img_00/01.ctc"), std::string::npos) << name;
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((filenames->Folder()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(name, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file[0], 9);
  EXPECT_EQ(file[1], 9);
  EXPECT_EQ(file[2], 0x85);  // 700 = 5 * 128 + 60
  EXPECT_EQ(file[3], 60);
  // a comes back from its file and evicts b, whose uniform content becomes solid.
  const std::uint8_t* r = a.LockForRead();
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(r[i], i < 700 ? 9 : i % 7) << i;
  a.Unlock();
  EXPECT_TRUE(b.IsSolid());
  EXPECT_EQ(b.SpillInstance(), 0u);
  EXPECT_EQ(b.SolidValue(), 42);
  r = b.LockForRead();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r, 42);
  EXPECT_FALSE(b.IsResident());
  b.Unlock();
  // A copy needs two blocks at once; this pool has one.
  try {
    LWQ_TCtLpBlockHandle copy(a);
    ADD_FAILURE() << "copied without memory for the source";
  } catch (const ADT::TGenericException& e) {
    EXPECT_EQ(e.Line(), 45);
  }
  // Removing the handle's content removes the file and its emptied subfolder.
  const std::string sub = filenames->SubfolderForInstance(a.SpillInstance());
  w = a.LockForWrite();
  ASSERT_NE(w, nullptr);
  std::memset(w, 1, 1000);
  a.Unlock();
  ASSERT_NE(b.LockForWrite(), nullptr);
  b.Unlock();
  EXPECT_TRUE(a.IsSolid());
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(sub));
}

TEST_F(SpillFiles, DamagedSpillFilesRaiseAndAreDeleted) {
  struct Damage {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Damage damages[] = {
      {"cut short", {1, 2, 3}},
      {"overlong", std::vector<std::uint8_t>(1001, 5)},
      {"endless count", {7, 7, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {"ends after a repeated byte", {1, 2, 3, 3}},
  };
  for (const Damage& d : damages) {
    LWQ_TMultiFixedSizeBlockPool pool(1, kOne, 1024, 1);
    LWQ_TCtLpBlockHandle a(1, 10, 100, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
    LWQ_TCtLpBlockHandle b(1, 10, 100, 8, kLWQ_LayoutLine, &pool, filenames.get(), true);
    std::uint8_t* w = a.LockForWrite();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 1000; ++i) w[i] = static_cast<std::uint8_t>(i);
    a.Unlock();
    ASSERT_NE(b.LockForWrite(), nullptr);
    b.Unlock();
    const std::string name = NameOf(a);
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
    }
    gMessages.clear();
    try {
      a.LockForRead();
      ADD_FAILURE() << d.what << ": read back";
    } catch (const ADT::TGenericException& e) {
      EXPECT_STREQ(e.Message(), "void LWQ_TCtLpBlockHandle::Restore (unsigned char &memBuf)") << d.what;
      EXPECT_STREQ(e.SourceFile(), "ctlpblockhandle");
      // The first attempt refused the file and deleted it; the second finds none.
      EXPECT_EQ(e.Line(), 164) << d.what;
    }
    EXPECT_FALSE(a.IsResident());
    EXPECT_FALSE(std::filesystem::exists(name)) << d.what;
    const std::string messages(gMessages.begin(), gMessages.end());
    EXPECT_NE(messages.find("ERROR-IMAGE TILE CACHE: CANNOT RESTORE " + name + " FROM TEMP FOLDER"), std::string::npos)
        << messages;
  }
}

TEST_F(SpillFiles, TheTemplateNamesReservesAndWrapsInstances) {
  std::string name;
  filenames->FileNameForInstance(name, 1234);
  EXPECT_EQ(name, filenames->Folder() + "img_12/34.ctc");
  filenames->FileNameForInstance(name, 7);
  EXPECT_EQ(name, filenames->Folder() + "img_00/07.ctc");
  EXPECT_TRUE(std::filesystem::is_directory(filenames->Folder() + "img_12"));
  filenames->ReleaseInstanceParameter(1234);
  EXPECT_FALSE(std::filesystem::exists(filenames->Folder() + "img_12"));
  // Reserved files exist, are private, and are skipped by later reservations.
  const std::uint32_t first = filenames->InstanceParameterForNewFile();
  EXPECT_EQ(first, 1u);
  filenames->FileNameForInstance(name, first);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  filenames->SetNextInstance(1);
  EXPECT_EQ(filenames->InstanceParameterForNewFile(), 2u);
  // 4294967294 is followed by 1 (taken), so 3.
  filenames->SetNextInstance(4294967294u);
  const std::uint32_t last = filenames->InstanceParameterForNewFile();
  EXPECT_EQ(last, 4294967294u);
  EXPECT_EQ(filenames->InstanceParameterForNewFile(), 3u);
  for (std::uint32_t n : {1u, 2u, 3u, last}) {
    filenames->FileNameForInstance(name, n);
    std::filesystem::remove(name);
    filenames->ReleaseInstanceParameter(n);
  }
  // A template on a folder it cannot write in raises at the reservation.
  LWQ_IPO_TFilenameTemplate broken("/proc/no-such-folder", "img", ".ctc", nullptr, nullptr);
  try {
    broken.InstanceParameterForNewFile();
    ADD_FAILURE();
  } catch (const ADT::TGenericException& e) {
    EXPECT_EQ(e.Line(), 104);
    EXPECT_STREQ(e.SourceFile(), "filenametemp");
  }
}
