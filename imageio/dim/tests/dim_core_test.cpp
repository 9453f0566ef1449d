// The display-image manager core on files in a scratch folder: paths, unique names (reserved
// in the process and on disk), and display images found again until their image or they
// themselves change.
#include <dim/dim_core.h>

#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_core.h>
#include <psd/psd_acq.h>
#include <reuse/lwq_messages.h>
#include <tiff/tiff_acq.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tfileinfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

namespace fs = std::filesystem;

namespace {

struct Core : ::testing::Test {
  std::string dir;
  void SetUp() override {
    ASSERT_TRUE(DIM_RegisterCoreClasses());
    dir = std::string(QX_TEST_TMP_DIR) + "/dimcore_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir + "/job/links");
    std::ofstream(dir + "/job/links/photo.tif") << "image";
  }
  void TearDown() override { fs::remove_all(dir); }
  QX_TURL Url(const std::string& rel) const { return QX_TURL::FromLocalName(QX_TString((dir + "/" + rel).c_str())); }
  QX_TDict Configuration() const {
    QX_TList search;
    search.Append(QX_TAny(QX_TString("%DIP%")));
    search.Append(QX_TAny(QX_TString("%JOB%/nowhere/%RELPATH%")));
    QX_TDict d;
    d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
    d.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%/dip")));
    d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt32{64}));
    d.Set(QX_TString("PreviewLow"), QX_TAny(72.0));
    d.Set(QX_TString("PreviewMedium"), QX_TAny(150.0));
    d.Set(QX_TString("PreviewHigh"), QX_TAny(300.0));
    d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("JPEG")));
    d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
    return d;
  }
};

std::string S(const QX_TString& s) { return s.ToUTF8(); }
std::string LocalName(const QX_TURL& u) { return u.GetLocalName().ToUTF8(); }

}  // namespace

TEST_F(Core, PathsExpandOnlyTheLeadingVariable) {
  const QX_TURL job = Url("job");
  const std::string base = dir + "/job/links";
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("%DIP%/x/%DIP%"), QX_TString(""), job, QX_TString("/d"))), "/d/x//d");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("%BASE%/dip/%JOB%"), QX_TString(base.c_str()), job, QX_TString())),
            base + "/dip/%JOB%");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("%JOB%/dips/%RELPATH%"), QX_TString(base.c_str()), job, QX_TString())),
            dir + "/job/dips/links");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("/plain"), QX_TString(), QX_TURL(), QX_TString())), "/plain");
  EXPECT_THROW(DIM_TCore::ResolvePath(QX_TString(""), QX_TString(), job, QX_TString()), DIM_EEmptyCFGEntry);
  EXPECT_THROW(DIM_TCore::ResolvePath(QX_TString("%DIP%"), QX_TString(), job, QX_TString()), DIM_EDIPNotDefined);
  EXPECT_THROW(DIM_TCore::ResolvePath(QX_TString("%JOB%"), QX_TString(), QX_TURL(), QX_TString()), DIM_EJOBNotDefined);
  EXPECT_THROW(DIM_TCore::ResolvePath(QX_TString("%JOB%/%RELPATH%"), QX_TString("/elsewhere/x"), job, QX_TString()),
               DIM_EInvalidJOBPath);
}

// Templates keep their configured text with either separator and expand to POSIX paths; an
// image folder outside the job folder, or one that climbs out of it, gets no folder.
TEST_F(Core, TemplatesExpandToPosixPathsInsideTheJobOnly) {
  const QX_TURL job = Url("job");
  const std::string base = dir + "/job/links";
  const QX_TString backslashed("%JOB%\\config\\dip\\%RELPATH%");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(backslashed, QX_TString(base.c_str()), job, QX_TString())),
            dir + "/job/config/dip/links");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("%BASE%\\dip"), QX_TString(base.c_str()), job, QX_TString())),
            base + "/dip");
  EXPECT_EQ(S(DIM_TCore::ResolvePath(QX_TString("%JOB%/d/%RELPATH%"), QX_TString((dir + "/job/a/./b/../c").c_str()),
                                     job, QX_TString())),
            dir + "/job/d/a/c");
  EXPECT_EQ(
      S(DIM_TCore::ResolvePath(QX_TString("%JOB%/d/%RELPATH%"), QX_TString((dir + "/job").c_str()), job, QX_TString())),
      dir + "/job/d/");
  for (const std::string& outside : {dir + "/job/../elsewhere", dir + "/job/links/../../x", dir + "/job2/links"}) {
    SCOPED_TRACE(outside);
    EXPECT_THROW(DIM_TCore::ResolvePath(backslashed, QX_TString(outside.c_str()), job, QX_TString()),
                 DIM_EInvalidJOBPath);
  }
}

// A placeholder names the process that reserved its name: once that process has ended, the
// name is free again; a live owner's placeholder and a file of other content keep theirs.
TEST_F(Core, PlaceholdersOfEndedProcessesAreReclaimed) {
  const DIM_TFileInfo icon(2, Url("job/links/photo.tif"), 0);
  const QX_TString dip((dir + "/dip").c_str());
  const QX_TURL first = DIM_TCore::GetUniqueFileName(dip, icon);
  std::ifstream in(dir + "/dip/photo_di_i_000");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "DIM reservation " + std::to_string(::getpid()) + "\n");
  DIM_TCore::ReleaseUniqueFileName(first);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // an ended process
  std::ofstream(dir + "/dip/photo_di_i_000") << "DIM reservation " << child << "\n";
  std::ofstream(dir + "/dip/photo_di_i_001") << "DIM reservation 1\n";  // a process that is there
  std::ofstream(dir + "/dip/photo_di_i_002") << "DIM reservation " << child << "\n and more";
  const QX_TURL reclaimed = DIM_TCore::GetUniqueFileName(dip, icon);
  EXPECT_EQ(S(reclaimed.GetFileName()), "photo_di_i_000");
  EXPECT_EQ(S(DIM_TCore::GetUniqueFileName(dip, icon).GetFileName()), "photo_di_i_003");
  EXPECT_TRUE(fs::exists(dir + "/dip/photo_di_i_001"));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir + "/dip")) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);  // nothing left over from reclaiming
}

TEST_F(Core, UniqueNamesAreReservedInTheProcessAndOnDisk) {
  const DIM_TFileInfo icon(2, Url("job/links/photo.tif"), 0);
  EXPECT_EQ(S(DIM_TCore::DIBaseFileName(icon)), "photo_di_i_");
  EXPECT_EQ(S(DIM_TCore::DIBaseFileName(DIM_TFileInfo(1, Url("job/links/photo.tif"), 0))), "photo_di_p_");
  const QX_TString dip((dir + "/dip").c_str());
  const QX_TURL first = DIM_TCore::GetUniqueFileName(dip, icon);
  EXPECT_EQ(S(first.GetFileName()), "photo_di_i_000");
  EXPECT_TRUE(fs::exists(dir + "/dip/photo_di_i_000"));  // the placeholder keeps other processes off
  // A name another process holds on disk is passed over.
  std::ofstream(dir + "/dip/photo_di_i_001") << "";
  EXPECT_EQ(S(DIM_TCore::GetUniqueFileName(dip, icon).GetFileName()), "photo_di_i_002");
  DIM_TCore::ReleaseUniqueFileName(first);
  EXPECT_FALSE(fs::exists(dir + "/dip/photo_di_i_000"));
  EXPECT_FALSE(DIM_TCore::IsReserved(first));
  EXPECT_EQ(S(DIM_TCore::GetUniqueFileName(dip, icon).GetFileName()), "photo_di_i_000");  // lowest free first
  // All 999 names in use.
  for (int i = 3; i <= 998; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/dip/photo_di_i_%03d", i);
    std::ofstream(dir + name) << "x";
  }
  try {
    DIM_TCore::GetUniqueFileName(dip, icon);
    ADD_FAILURE() << "a name was handed out";
  } catch (const DIM_ETooManyImages& e) {
    EXPECT_EQ(S(e.GetMessage()), "Too many display images for one file %s");
  }
  // A DIP that cannot be made.
  std::ofstream(dir + "/file") << "x";
  EXPECT_THROW(DIM_TCore::GetUniqueFileName(QX_TString((dir + "/file/dip").c_str()), icon), DIM_ECanNotCreateDIP);
  QX_TDict bad = Configuration();
  bad.Remove("DIP");
  QX_TURL out;
  EXPECT_THROW(DIM_TCore().GetUniqueFileNameP(bad, out, Url("job/links/photo.tif"), 0, 2, QX_TURL()),
               DIM_EInvalidConfiguration);
}

// The operations of the interface trace their entry with their arguments.
TEST_F(Core, InterfaceOperationsTraceTheirEntry) {
  static std::vector<std::string> traced;
  traced.clear();
  setenv("QX_DEBUG_FLAGS", "131072", 1);
  setenv("QX_DEBUG_LEVEL", "16", 1);
  LWQ_ReloadTraceFilter();
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({[](const char* line) { traced.emplace_back(line); }, nullptr, nullptr});
  DIM_TCore core;
  QX_TURL name;
  QX_TList found;
  core.GetUniqueFileNameP(Configuration(), name, Url("job/links/photo.tif"), 0, 2, Url("job"));
  core.ReleaseUniqueFileNameP(name);
  core.AddDisplayImagesP(Configuration(), found, Url("job/links/photo.tif"), 0, true, 2, Url("job"));
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  for (const char* entry : {"DIM_TCore::GetUniqueFileNameP(file=", "DIM_TCore::ReleaseUniqueFileNameP(url=",
                            "DIM_TCore::AddDisplayImagesP(file="}) {
    bool seen = false;
    for (const std::string& line : traced) seen = seen || line.find(entry) != std::string::npos;
    EXPECT_TRUE(seen) << entry;
  }
}

TEST_F(Core, DisplayImagesAreFoundAgainUntilTheyGoStale) {
  DIM_TCore core;
  const QX_TDict configuration = Configuration();
  const QX_TURL image = Url("job/links/photo.tif");
  QX_TURL name;
  ASSERT_TRUE(core.GetUniqueFileNameP(configuration, name, image, 0, 2, Url("job")));
  EXPECT_EQ(LocalName(name), dir + "/job/links/dip/photo_di_i_000");
  std::ofstream(LocalName(name)) << "an icon";
  DIM_TFileInfo record(2, image, 0);
  ASSERT_TRUE(DIM_TCore::AddMetadataInfo(name, record));
  core.ReleaseUniqueFileNameP(name);
  EXPECT_TRUE(fs::exists(LocalName(name)));  // written into: no placeholder any more

  QX_TList found;
  core.AddDisplayImagesP(configuration, found, image, 0, true, 2, Url("job"));
  ASSERT_EQ(found.GetCount(), 1u);
  EXPECT_EQ(DIM_TCore::ValidateMetadataInfo(name, record), 2);
  QX_TList previews;
  core.AddDisplayImagesP(configuration, previews, image, 0, false, 1, Url("job"));
  EXPECT_EQ(previews.GetCount(), 0u);

  // Made from another source: found only when inaccurate ones are welcome.
  DIM_TFileInfo other(record);
  other.SourceImage = Url("job/links/photo_small.jpg");
  ASSERT_TRUE(DIM_TCore::AddMetadataInfo(name, other));
  QX_TList exact, any;
  core.AddDisplayImagesP(configuration, exact, image, 0, true, 2, Url("job"));
  core.AddDisplayImagesP(configuration, any, image, 0, false, 2, Url("job"));
  EXPECT_EQ(exact.GetCount(), 0u);
  EXPECT_EQ(any.GetCount(), 1u);

  // The image changes: its display image no longer belongs to it.
  ASSERT_TRUE(DIM_TCore::AddMetadataInfo(name, record));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(dir + "/job/links/photo.tif") << "a new image";
  QX_TList after;
  core.AddDisplayImagesP(configuration, after, image, 0, false, 2, Url("job"));
  EXPECT_EQ(after.GetCount(), 0u);

  // The display image itself changes after its record was stored: stale.
  const DIM_TFileInfo fresh(2, image, 0);
  ASSERT_TRUE(DIM_TCore::AddMetadataInfo(name, fresh));
  EXPECT_EQ(DIM_TCore::ValidateMetadataInfo(name, fresh), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(LocalName(name), std::ios::app) << " changed";
  EXPECT_EQ(DIM_TCore::ValidateMetadataInfo(name, fresh), 0);
}

// A search-path entry that cannot be resolved is logged and skipped; the other entries are still
// searched. Here the DIP needs a job and none is given: "%DIP%" is logged as invalid.
TEST_F(Core, AnUnresolvableSearchPathEntryIsLoggedAndSkipped) {
  static std::vector<std::string> logged;
  logged.clear();
  QX_TDict configuration = Configuration();
  configuration.Set(QX_TString("DIP"), QX_TAny(QX_TString("%JOB%/dip")));
  QX_TList search;
  search.Append(QX_TAny(QX_TString("%DIP%")));
  search.Append(QX_TAny(QX_TString("%BASE%/dip")));
  configuration.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
  const QX_TURL image = Url("job/links/photo.tif");
  // An icon in the second entry's folder, with its record.
  fs::create_directories(dir + "/job/links/dip");
  const std::string icon = dir + "/job/links/dip/photo_di_i_000";
  std::ofstream(icon) << "an icon";
  ASSERT_TRUE(DIM_TCore::AddMetadataInfo(QX_TURL::FromLocalName(QX_TString(icon.c_str())), DIM_TFileInfo(2, image, 0)));
  DIM_TCore core;
  QX_TList found;
  const LWQ_TMessageSinks old =
      LWQ_SetMessageSinks({nullptr, [](const char* line) { logged.emplace_back(line); }, nullptr});
  core.AddDisplayImagesP(configuration, found, image, 0, true, 2, QX_TURL());
  LWQ_SetMessageSinks(old);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "LOG: DIM Info: The \"%DIP%\" search path entry is invalid (DIM_EDIPNotDefined)\n\n");
  ASSERT_EQ(found.GetCount(), 1u);
  EXPECT_EQ(LocalName(*static_cast<const QX_TURL*>(found[0].DynamicCast("QX_TURL"))), icon);
}

// An image whose name holds brackets: its display images are found again like any other's.
TEST_F(Core, DisplayImagesOfANameWithBracketsAreFoundAgain) {
  std::ofstream(dir + "/job/links/photo[1].tif") << "image";
  std::ofstream(dir + "/job/links/photo1.tif") << "image";
  DIM_TCore core;
  const QX_TDict configuration = Configuration();
  for (const char* name : {"job/links/photo[1].tif", "job/links/photo1.tif"}) {
    const QX_TURL image = Url(name);
    QX_TURL made;
    ASSERT_TRUE(core.GetUniqueFileNameP(configuration, made, image, 0, 1, Url("job")));
    std::ofstream(LocalName(made)) << "a preview";
    ASSERT_TRUE(DIM_TCore::AddMetadataInfo(made, DIM_TFileInfo(1, image, 0)));
    core.ReleaseUniqueFileNameP(made);
  }
  QX_TList found;
  core.AddDisplayImagesP(configuration, found, Url("job/links/photo[1].tif"), 0, true, 1, Url("job"));
  ASSERT_EQ(found.GetCount(), 1u);
  EXPECT_EQ(LocalName(*static_cast<const QX_TURL*>(found[0].DynamicCast("QX_TURL"))),
            dir + "/job/links/dip/photo[1]_di_p_000");
}

// The stem of a display image's name: the file name up to its last dot, the whole name without
// one, nothing for a name that begins with its only dot; a type other than preview or icon
// takes the bare stem.
TEST_F(Core, BaseNamesOfDisplayImages) {
  for (const char* name : {"photo", "archive.old.tif", ".hidden"}) std::ofstream(dir + "/job/links/" + name) << "x";
  const auto base = [&](const char* name, QX_TInt32 type) {
    return S(DIM_TCore::DIBaseFileName(DIM_TFileInfo(type, Url(std::string("job/links/") + name), 0)));
  };
  EXPECT_EQ(base("photo", 1), "photo_di_p_");
  EXPECT_EQ(base("archive.old.tif", 2), "archive.old_di_i_");
  EXPECT_EQ(base(".hidden", 1), "_di_p_");
  EXPECT_EQ(base("photo", 3), "photo");
  DIM_TCore core;
  QX_TURL made;
  ASSERT_TRUE(core.GetUniqueFileNameP(Configuration(), made, Url("job/links/photo"), 0, 3, Url("job")));
  EXPECT_EQ(S(made.GetFileName()), "photo000");
  core.ReleaseUniqueFileNameP(made);
}

// ---- Made from a real image --------------------------------------------------------------------

TEST_F(Core, IconIsMadeFoundAgainAndGoesStaleWithItsImage) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  const std::string tif = dir + "/job/links/photo.tif";
  const std::string cmd =
      "convert -size 300x200 gradient:red-blue -depth 8 -type TrueColor -compress none '" + tif + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  DIM_TCore core;
  const QX_TDict configuration = Configuration();
  const QX_TURL image = Url("job/links/photo.tif");
  QX_TURL made;
  ASSERT_TRUE(core.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, 2, QX_TURL(),
                                       QX_TString(), Url("job")));
  EXPECT_EQ(LocalName(made), dir + "/job/links/dip/photo_di_i_000");
  // Made from the image's own data: the image is marked as read at full resolution, and the
  // icon carries its record.
  EXPECT_EQ(IOB_TMetadata(image).CheckTimestamp(QX_TString("IOB HiresRead")), 2);
  EXPECT_EQ(DIM_TCore::ValidateMetadataInfo(made, DIM_TFileInfo(2, image, 0)), 2);
  std::ifstream jpeg(LocalName(made), std::ios::binary);
  EXPECT_EQ(jpeg.get(), 0xFF);
  EXPECT_EQ(jpeg.get(), 0xD8);
  EXPECT_FALSE(DIM_TCore::IsReserved(made));
  // ImageMagick reads the icon: 64 x 64, the image scaled into its middle.
  FILE* p = ::popen(("identify -format '%w %h' '" + LocalName(made) + "'").c_str(), "r");
  char size[64] = {};
  ASSERT_NE(p, nullptr);
  ASSERT_NE(std::fgets(size, sizeof size, p), nullptr);
  ::pclose(p);
  EXPECT_STREQ(size, "64 64");

  QX_TList found;
  core.AddDisplayImagesP(configuration, found, image, 0, true, 2, Url("job"));
  ASSERT_EQ(found.GetCount(), 1u);
  // A second icon gets the next name; the first is never rewritten.
  QX_TURL second;
  ASSERT_TRUE(core.CreateDisplayImageP(configuration, second, image, 0, QX_TDict(), true, false, 2, QX_TURL(),
                                       QX_TString(), Url("job")));
  EXPECT_EQ(std::string(second.GetFileName().ToUTF8()), "photo_di_i_001");
  // A requested name whose file exists is refused.
  QX_TURL third;
  EXPECT_THROW(core.CreateDisplayImageP(configuration, third, image, 0, QX_TDict(), true, false, 2, made, QX_TString(),
                                        Url("job")),
               DIM_EFileExists);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(std::system(("touch '" + tif + "'").c_str()), 0);
  QX_TList after;
  core.AddDisplayImagesP(configuration, after, image, 0, false, 2, Url("job"));
  EXPECT_EQ(after.GetCount(), 0u);
}

// A ticket below the basic fill level carries no plug-in queue: its size comes from a copy that
// the detection fills to the basic level with the default plug-ins; the ticket is not changed.
TEST_F(Core, PixelSizeOfATicketBelowTheBasicLevelComesFromAFilledCopy) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  const std::string tif = dir + "/job/links/photo.tif";
  ASSERT_EQ(std::system(("convert -size 300x200 xc:gray -depth 8 -compress none '" + tif + "'").c_str()), 0);
  FTD_TCore detection;
  IOB_TImageProxy proxy;
  detection.FillImageProxyFromURL(proxy, Url("job/links/photo.tif"), IOB_TImageTicket::kFileType, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 1u);
  const IOB_TImageTicket& low = *proxy.GetTicket(0);
  ASSERT_LT(low.FillLevel, IOB_TImageTicket::kBasicInfo);
  const IOB_TImageTicket before(low);
  QX_TUInt32 rows = 0, columns = 0;
  DIM_IWrap::GetPixelSize(low, rows, columns);
  EXPECT_EQ(rows, 200u);
  EXPECT_EQ(columns, 300u);
  EXPECT_EQ(low.FillLevel, before.FillLevel);
  EXPECT_EQ(low.NrRows, 0u);
  EXPECT_EQ(low.NrColumns, 0u);
  EXPECT_EQ(low.ExtendedInfoDict == nullptr, before.ExtendedInfoDict == nullptr);
}

// CT icons and previews of a real image: made by the core, read back through the CT/LP
// library, found again.
TEST_F(Core, CtIconAndPreviewAreMadeAndFoundAgain) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  const std::string tif = dir + "/job/links/photo.tif";
  const std::string cmd =
      "convert -size 300x200 gradient:red-blue -depth 8 -type TrueColor -compress none -density 72 "
      "-units PixelsPerInch '" +
      tif + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  DIM_TCore core;
  QX_TDict configuration = Configuration();
  configuration.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("QX_CT")));
  const QX_TURL image = Url("job/links/photo.tif");
  for (const QX_TInt32 type : {2, 1}) {
    SCOPED_TRACE(type);
    QX_TURL made;
    ASSERT_TRUE(core.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, type, QX_TURL(),
                                         QX_TString(), Url("job")));
    int32_t columns = 0, planes = 0;
    ASSERT_EQ(ct_lp_open(LocalName(made).c_str(), &columns, &planes, 0), 2);
    const int32_t rows = gro_header_int(kGRO_hNROWS);
    EXPECT_EQ(planes, 3);
    if (type == 2) {
      EXPECT_EQ(columns, 64);
      EXPECT_EQ(rows, 64);
    } else {
      EXPECT_GT(columns, 0);
      EXPECT_NEAR(static_cast<double>(columns) / rows, 1.5, 0.05);  // the image's aspect
    }
    // The gradient runs from red at the top to blue at the bottom.
    std::vector<QX_TUInt8> line(static_cast<std::size_t>(columns) * 3);
    for (int p = 0; p < 3; ++p) ASSERT_EQ(ct_lp_read_line(line.data() + p * columns, columns), 0);
    ct_lp_close();
    if (type == 1) {
      EXPECT_GT(line[0], line[2 * columns] + 100);
    }
    QX_TList found;
    core.AddDisplayImagesP(configuration, found, image, 0, true, type, Url("job"));
    EXPECT_EQ(found.GetCount(), 1u);
  }
}

// A position the file does not hold, and display-image formats the manager does not write: each
// refused with its message, no file made and no name left reserved.
TEST_F(Core, MissingImagesAndUnknownFormatsAreRefused) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  const std::string tif = dir + "/job/links/photo.tif";
  ASSERT_EQ(std::system(("convert -size 30x20 xc:gray -depth 8 -compress none '" + tif + "'").c_str()), 0);
  DIM_TCore core;
  const QX_TURL image = Url("job/links/photo.tif");
  QX_TURL made;
  try {
    core.CreateDisplayImageP(Configuration(), made, image, 1, QX_TDict(), true, false, 1, QX_TURL(), QX_TString(),
                             Url("job"));
    ADD_FAILURE() << "position 1 of a file of one image";
  } catch (const DIM_EImageNotFound& e) {
    const std::string text = S(IOB_ExceptionToText(e, false, 0));
    EXPECT_NE(text.find("Image at position 1 not found in file " + S(image.GetText())), std::string::npos) << text;
  }
  // A position past 255 is looked up by its low 8 bits, and the message names the one asked for.
  try {
    core.CreateDisplayImageP(Configuration(), made, image, 257, QX_TDict(), true, false, 1, QX_TURL(), QX_TString(),
                             Url("job"));
    ADD_FAILURE() << "position 257 of a file of one image";
  } catch (const DIM_EImageNotFound& e) {
    const std::string text = S(IOB_ExceptionToText(e, false, 0));
    EXPECT_NE(text.find("Image at position 257 not found in file "), std::string::npos) << text;
  }
  struct Case {
    const char* key;
    const char* value;
    QX_TInt32 type;
    const char* message;
  };
  for (const Case& c : {Case{"IconFormat", "jpeg", 2, "Unknown icon format specified jpeg"},
                        Case{"PreviewFormat", "JPEG", 1, "Unknown preview format specified JPEG"}}) {
    SCOPED_TRACE(c.message);
    QX_TDict configuration = Configuration();
    configuration.Set(QX_TString(c.key), QX_TAny(QX_TString(c.value)));
    try {
      core.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, c.type, QX_TURL(), QX_TString(),
                               Url("job"));
      ADD_FAILURE() << "a format the manager does not write";
    } catch (const DIM_EUnknownDIFormat& e) {
      const std::string text = S(IOB_ExceptionToText(e, false, 0));
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    // The name it had reserved is free again and no file was left.
    QX_TURL next;
    ASSERT_TRUE(core.GetUniqueFileNameP(configuration, next, image, 0, c.type, Url("job")));
    EXPECT_EQ(S(next.GetFileName()), c.type == 2 ? "photo_di_i_000" : "photo_di_p_000");
    core.ReleaseUniqueFileNameP(next);
    EXPECT_FALSE(fs::exists(LocalName(next)));
  }
}

// A display image whose writing is interrupted is not made: the operation answers false with an
// empty URL, leaves no file and frees the name.
TEST_F(Core, AnInterruptedDisplayImageLeavesNothing) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  const std::string tif = dir + "/job/links/photo.tif";
  ASSERT_EQ(std::system(("convert -size 30x20 xc:gray -depth 8 -compress none '" + tif + "'").c_str()), 0);
  DIM_TCore core;
  QX_TDict configuration = Configuration();
  const QX_TURL image = Url("job/links/photo.tif");
  const LWQ_TProgressHooks old = LWQ_SetProgressHooks({nullptr, [] { return 1; }});
  for (const QX_TInt32 type : {2, 1}) {
    SCOPED_TRACE(type);
    QX_TURL made(QX_TString("file:///somewhere"));
    EXPECT_FALSE(core.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, type, QX_TURL(),
                                          QX_TString(), Url("job")));
    EXPECT_TRUE(made.GetPath().IsEmpty());
  }
  LWQ_SetProgressHooks(old);
  EXPECT_TRUE(fs::is_empty(dir + "/job/links/dip"));
  QX_TURL next;
  ASSERT_TRUE(core.GetUniqueFileNameP(configuration, next, image, 0, 2, Url("job")));
  EXPECT_EQ(S(next.GetFileName()), "photo_di_i_000");
  core.ReleaseUniqueFileNameP(next);
}

namespace {
std::vector<std::string> g_dimLog;
void KeepDimLog(const char* line) { g_dimLog.emplace_back(line); }
}  // namespace

// Photoshop previews: an RGB file of 8 or 16 bits gives a CT preview of its colours (each plane's
// mean is ImageMagick's mean of the plane); the 16-bit samples are narrowed before the writer, so
// a CMYK file of 16 bits gives the very preview (its four inks) of the same picture stored in 8
// bits.
TEST_F(Core, PhotoshopPreviewsOfEightAndSixteenBitsHoldTheirColours) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  struct Case {
    const char* name;
    const char* make;
    bool rgb;
  };
  const Case cases[] = {{"rgb8", "-depth 8", true},
                        {"rgb16", "-depth 16", true},
                        {"cmyk8", "-colorspace CMYK -depth 8", false},
                        {"cmyk16", "-colorspace CMYK -depth 16", false}};
  std::vector<std::vector<QX_TUInt8>> previews;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = dir + "/job/links/" + c.name + ".psd";
    ASSERT_EQ(std::system(("convert -size 90x60 gradient:red-blue " + std::string(c.make) +
                           " -density 72 -units PixelsPerInch '" + psd + "'")
                              .c_str()),
              0);
    g_dimLog.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepDimLog, nullptr});
    DIM_TCore core;
    QX_TURL made;
    const bool ok = core.CreateDisplayImageP(Configuration(), made, Url(std::string("job/links/") + c.name + ".psd"), 0,
                                             QX_TDict(), true, false, 1, QX_TURL(), QX_TString(), Url("job"));
    LWQ_SetMessageSinks(old);
    for (const std::string& line : g_dimLog) ADD_FAILURE() << line;
    ASSERT_TRUE(ok);
    EXPECT_NE(LocalName(made).find(c.name), std::string::npos) << LocalName(made);
    EXPECT_EQ(LocalName(made).rfind(dir + "/job/links/dip/", 0), 0u) << LocalName(made);
    int32_t columns = 0, planes = 0;
    ASSERT_EQ(ct_lp_open(LocalName(made).c_str(), &columns, &planes, 0), 2);
    const int32_t rows = gro_header_int(kGRO_hNROWS);
    ASSERT_EQ(planes, c.rgb ? 3 : 4);
    ASSERT_GT(columns, 0);
    ASSERT_GT(rows, 0);
    std::vector<QX_TUInt8> all;
    double ours[4] = {};
    std::vector<QX_TUInt8> line(static_cast<std::size_t>(columns));
    for (int32_t y = 0; y < rows; ++y)
      for (int p = 0; p < planes; ++p) {
        ASSERT_EQ(ct_lp_read_line(line.data(), columns), 0);
        for (QX_TUInt8 v : line) ours[p] += v;
        all.insert(all.end(), line.begin(), line.end());
      }
    ct_lp_close();
    previews.push_back(all);
    if (!c.rgb) continue;
    const std::string raw = psd + ".rgb";
    ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 8 rgb:'" + raw + "'").c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> peer((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(peer.size(), std::size_t{90} * 60 * 3);
    double theirs[3] = {};
    for (std::size_t i = 0; i < peer.size(); ++i) theirs[i % 3] += peer[i];
    for (int p = 0; p < 3; ++p)
      EXPECT_NEAR(ours[p] / (double(rows) * columns), theirs[p] / (90.0 * 60.0), 3.0) << "plane " << p;
  }
  ASSERT_EQ(previews.size(), 4u);
  // The CMYK picture of 16 bits as that of 8: ImageMagick rounds each file's samples on its own,
  // so a sample may differ by one; the sums show no plane is lost.
  ASSERT_EQ(previews[2].size(), previews[3].size());
  ASSERT_FALSE(previews[3].empty());
  int worst = 0;
  double sum8 = 0, sum16 = 0;
  for (std::size_t i = 0; i < previews[2].size(); ++i) {
    worst = std::max(worst, std::abs(int{previews[2][i]} - int{previews[3][i]}));
    sum8 += previews[2][i];
    sum16 += previews[3][i];
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(sum16, 0.0);
  EXPECT_NEAR(sum16 / sum8, 1.0, 0.01);
}
