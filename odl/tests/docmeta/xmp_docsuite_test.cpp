// The job-ticket table: its slots, the creator parse, answers cut at their fields, the reference
// context, MIME types, native files with packets, the reference walk over documents that refer
// to each other, and a kernel document's ticket with ink coverage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "../builder/builder_kernel_test.h"
#include "compositing/docservices.h"
#include "document/grsapi.h"
#include "document/grswrite.h"
#include "document/grsxmp.h"
#include "libgro/gro_tagtable.h"
#include "model/cmbobj.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "tests/grs_test_util.h"
#include "reuse/qx_messages.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/inkdb.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/pagobj.h"
#include "model/smallobj.h"
#include "reuse/qx_messages.h"
#include "xmp_docsuite.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

std::string Packet(XMPJobMeta& meta) {
  std::int32_t size = 0;
  char* text = nullptr;
  _XMP_AcquireSuite()->Serialize(&meta, &size, &text);
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

TEST(XmpDocSuite, TableIsOneBlockOfFourteenEntries) {
  XMP_SUITE* a = _XMP_AcquireSuite();
  XMP_SUITE* b = _XMP_AcquireSuite();
  ASSERT_EQ(a, b);
  static_assert(sizeof(XMP_SUITE) == 14 * sizeof(void*));
  void* slots[14];
  std::memcpy(slots, a, sizeof slots);
  for (void* s : slots) EXPECT_NE(s, nullptr);
  EXPECT_EQ(a->Startup(nullptr), 1);
  static_assert(sizeof(XMPDocOptions) == sizeof(GRS_XMP_OPTIONS));
}

TEST(XmpDocSuite, SerialiseParseAndErrors) {
  XMP_SUITE* s = _XMP_AcquireSuite();
  XMPJobMeta empty;
  std::int32_t size = 0;
  char* text = nullptr;
  EXPECT_EQ(s->Serialize(&empty, &size, &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_EQ(size, static_cast<std::int32_t>(std::strlen(text)) + 1);
  XMPJobMeta* back = s->Parse(size, text);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->GetErrorText().empty());
  s->Dispose(back);
  std::free(text);
  XMPJobMeta* bad = s->Parse(0, "this is not a packet");
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->GetErrorText().empty());
  // A ticket whose parse failed holds an empty metadata object: its packet is the empty packet,
  // which parses again without error (not a 1-byte text that no longer loads).
  EXPECT_EQ(s->Serialize(bad, &size, &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("x:xmpmeta"), std::string::npos) << text;
  EXPECT_EQ(size, static_cast<std::int32_t>(std::strlen(text)) + 1);
  XMPJobMeta* again = s->Parse(size, text);
  EXPECT_TRUE(again->GetErrorText().empty()) << again->GetErrorText();
  s->Dispose(again);
  std::free(text);
  s->Dispose(bad);
  s->Dispose(nullptr);
  EXPECT_EQ(s->ReadFile("/nonexistent/file.grs"), nullptr);
}

TEST(XmpDocSuite, CreatorTexts) {
  struct Case {
    const char* text;
    const char* name;
    int major, minor, build;
  } cases[] = {
      {"QX Kernel 5.7.0, build 309", "QX Kernel ", 5, 7, 309},
      {"Tool 123.4 build 7", "Tool ", 0, 0, 7},
      {"NoDigits", "NoDigits", 0, 0, 0},
      {"T12", "T", 12, 0, 0},
  };
  for (const Case& c : cases) {
    XMPCreatorAnswer a{};
    XMPSuite_ParseCreator(c.text, &a);
    EXPECT_STREQ(a.name, c.name) << c.text;
    EXPECT_EQ(a.major, c.major) << c.text;
    EXPECT_EQ(a.minor, c.minor) << c.text;
    EXPECT_EQ(a.build, c.build) << c.text;
  }
  XMP_SUITE* s = _XMP_AcquireSuite();
  XMPCreatorAnswer a{};
  std::strcpy(a.name, "old");
  a.major = 9;
  EXPECT_EQ(s->GetCreatorVersion(nullptr, &a), 0);
  EXPECT_STREQ(a.name, "");
  EXPECT_EQ(a.major, 0);
  XMPJobMeta meta;
  XMPBasic basic;
  basic.creatorTool = std::string(300, 'x') + " 5.7, build 309";
  ASSERT_TRUE(meta.WriteBasic(basic));
  EXPECT_EQ(s->GetCreatorVersion(&meta, &a), 1);
  // The name is cut at its field with its terminator.
  EXPECT_EQ(std::strlen(a.name), 255u);
  EXPECT_EQ(a.build, 309);
}

TEST(XmpDocSuite, ProfileAndModificationAnswers) {
  XMP_SUITE* s = _XMP_AcquireSuite();
  XMPJobMeta meta;
  XMPColorProfile profile;
  profile.location = "ZRDatabase";
  profile.name = "Coated.icc";
  ASSERT_TRUE(meta.WriteColorProfile(profile));
  XMPProfileAnswer p{};
  p.reserved = 7;
  // Without the basic properties the answer is 0, the profile name is copied all the same.
  EXPECT_EQ(s->GetColorProfile(&meta, &p), 0);
  EXPECT_STREQ(p.profileName, "Coated.icc");
  EXPECT_EQ(p.reserved, 0);
  XMPModificationAnswer m{};
  std::strcpy(m.version, "keep");
  EXPECT_EQ(s->GetModificationInfo(&meta, &m), 0);
  EXPECT_STREQ(m.version, "keep");
  XMPComments c;
  c.version = "12";
  c.modifier = std::string(100, 'm');
  c.comments = "note";
  ASSERT_TRUE(meta.WriteComments(c));
  EXPECT_EQ(s->GetModificationInfo(&meta, &m), 1);
  EXPECT_STREQ(m.version, "12");
  EXPECT_EQ(std::strlen(m.modifier), 63u);
  EXPECT_STREQ(m.comments, "note");
}

TEST(XmpDocSuite, ReferencesAreCountedAndFiltered) {
  XMPDocBuilder b;
  XMPDocBuilder_AddReference(b, "/jobs/a/pic.tif", "image", 0, -1);
  XMPDocBuilder_AddReference(b, "/jobs/a/PIC.TIF", "image", 0, -1);
  XMPDocBuilder_AddReference(b, "/jobs/a/doc.pdf", nullptr, 1, -1);
  XMPDocBuilder_AddReference(b, "/jobs/a/doc.pdf", nullptr, 2, -1);
  XMPDocBuilder_AddReference(b, "/jobs/a/pic.tif", "image", 0, 1);
  ASSERT_EQ(b.extFiles.size(), 4u);
  EXPECT_EQ(b.extFiles[0].count, 2);
  EXPECT_EQ(b.extFiles[0].type, "image");
  EXPECT_EQ(b.extFiles[1].type, "graphic");
  EXPECT_EQ(b.extFiles[3].count, 1);

  XMPDocBuilder f;
  f.options.referenceFilter = 2;
  XMPDocBuilder_AddReference(f, "/x/a.pdf", nullptr, 0, -1);
  XMPDocBuilder_AddReference(f, "/x/m.pdf", "mark", 0, -1);
  XMPDocBuilder_AddReference(f, "/x/i.tif", "image", 0, -1);
  ASSERT_EQ(f.extFiles.size(), 1u);
  EXPECT_EQ(f.extFiles[0].type, "image");
  f.options.referenceFilter = 1;
  XMPDocBuilder_AddReference(f, "/x/j.tif", "image", 0, -1);
  EXPECT_EQ(f.extFiles.size(), 1u);
  // Export mode drops native LC rasters except as marks.
  XMPDocBuilder e;
  e.options.exportMode = 2;
  XMPDocBuilder_AddReference(e, "/x/r.lc", "image", 0, -1);
  XMPDocBuilder_AddReference(e, "/x/r.LC", "mark", 0, -1);
  EXPECT_EQ(e.extFiles.size(), 1u);
  // A path longer than the path buffer is refused, not cut into another file's name.
  XMPDocBuilder l;
  XMPDocBuilder_AddReference(l, ("/" + std::string(1600, 'a') + ".tif").c_str(), "image", 0, -1);
  EXPECT_TRUE(l.extFiles.empty());
}

// Export mode knows native LC rasters by their name: one that is there, one whose content is no
// LC raster and one that is missing are all left out, except as marks or outside export mode;
// files of other kinds stay listed, missing or not.
TEST(XmpDocSuite, ExportModeLeavesOutLCRastersByName) {
  const fs::path folder = fs::temp_directory_path() / ("xmpdoc_lc_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove_all(p); }
  } remove{folder};
  const std::string there = (folder / "plate.lc").string(), text = (folder / "notes.LC").string(),
                    missing = (folder / "gone.lc").string(), tif = (folder / "gone.tif").string();
  { std::ofstream(there, std::ios::binary) << std::string("\x49\x31\x00\x00\x10\x00\x10\x00", 8); }
  { std::ofstream(text) << "not a raster"; }
  ASSERT_FALSE(fs::exists(missing));
  struct Case {
    const std::string* path;
    const char* type;
    std::int32_t exportMode;
    bool listed;
  } cases[] = {
      {&there, "image", 2, false},   {&text, "image", 2, false},  {&missing, "image", 2, false},
      {&missing, nullptr, 1, false}, {&missing, "MARK", 1, true}, {&missing, "image", 0, true},
      {&tif, "image", 1, true},
  };
  for (const Case& c : cases) {
    XMPDocBuilder e;
    e.options.exportMode = c.exportMode;
    XMPDocBuilder_AddReference(e, c.path->c_str(), c.type, 0, -1);
    EXPECT_EQ(e.extFiles.size(), c.listed ? 1u : 0u)
        << *c.path << " " << (c.type ? c.type : "null") << " " << c.exportMode;
  }
}

TEST(XmpDocSuite, ReferenceContextAddsImagesOnce) {
  XMP_SUITE* s = _XMP_AcquireSuite();
  XMPJobMeta meta;
  XMPDocBuilder* c = s->BeginReferences(&meta);
  ASSERT_NE(c, nullptr);
  s->AddImageReference(c, "/jobs/one.tif");
  s->AddImageReference(c, "/jobs/one.tif");
  s->AddImageReference(c, nullptr);
  s->EndReferences(c);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].count, 2);
  EXPECT_EQ(files[0].type, "image");

  // A context on a ticket that already lists an image: writing that image again does not count
  // it again (the ticket's walk counted it); an image it did not list is added and counted.
  c = s->BeginReferences(&meta);
  ASSERT_NE(c, nullptr);
  s->AddImageReference(c, "/jobs/one.tif");
  s->AddImageReference(c, "/jobs/one.tif");
  s->AddImageReference(c, "/jobs/two.tif");
  s->AddImageReference(c, "/jobs/two.tif");
  s->EndReferences(c);
  files.clear();
  ASSERT_TRUE(meta.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].count, 2);
  EXPECT_EQ(files[1].count, 2);
  EXPECT_NE(files[1].instanceID.find("two.tif"), std::string::npos);
}

TEST(XmpDocSuite, MimeTypesAndNumbers) {
  EXPECT_STREQ(XMPDocBuilder_MimeType("/nonexistent/noext", 1), "");
  EXPECT_STREQ(XMPDocBuilder_MimeType("/nonexistent/a.XYZ", 1), "application/xyz");
  EXPECT_EQ(XMPDocBuilder_RoundScreen(152.5), 153);
  EXPECT_EQ(XMPDocBuilder_RoundScreen(-0.5), -1);
  EXPECT_EQ(XMPDocBuilder_RoundScreen(45.4), 45);
  InkCovRect small{0, 100, 0, 100};
  EXPECT_DOUBLE_EQ(InkCov_Resolution(small, 3.0), 3.0);
  InkCovRect large{0, 10000, 0, 10000};
  EXPECT_DOUBLE_EQ(InkCov_Resolution(large, 3.0), 0.375);
}

TEST(XmpDocSuite, DateTextCarriesTheZoneOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "XYZ-13", 1);
  tzset();
  char text[32];
  XMPDocBuilder_DateNow(text);
  EXPECT_EQ(std::strlen(text), 25u) << text;
  EXPECT_STREQ(text + 19, "+13:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Native files and kernel documents.
class XmpDocKernel : public BuilderPageTest {
 protected:
  XmpDocKernel() : BuilderPageTest("xmpdoc", true) {}
  std::string Path(const char* name) { return (folder / name).string(); }
  // A native file whose records 122 hold the packets.
  void WriteNative(const std::string& path, const std::vector<std::string>& packets) {
    ASSERT_EQ(grs_create(path.c_str(), 6, 0, 0, kGRS_GenIdent), 1);
    grs_set_size(100, 100);
    for (const std::string& p : packets)
      ASSERT_EQ(grs_put_metadata_packet(p.c_str(), static_cast<std::int32_t>(p.size()) + 1), 1);
    ASSERT_EQ(grs_end(), 1);
  }
  static std::string RefersTo(const std::string& path) {
    XMPJobMeta m;
    XMPExtRef r;
    r.instanceID = path;
    r.renditionClass = "application/grs";
    r.pageNr = 0;
    r.type = "graphic";
    r.count = 1;
    XMPFont f;
    f.name = "Font of " + std::filesystem::path(path).filename().string();
    f.type = "Type 1";
    f.location = "global";
    m.WriteExtFiles({r});
    m.WriteFonts({f});
    return Packet(m);
  }
};

TEST_F(XmpDocKernel, ReadFileGivesTheLastPacketOfANativeFile) {
  XMPJobMeta one, two;
  XMPBasic b;
  b.creatorTool = "first 1.0";
  one.WriteBasic(b);
  b.creatorTool = "second 2.0";
  two.WriteBasic(b);
  const std::string path = Path("two.grs");
  ASSERT_NO_FATAL_FAILURE(WriteNative(path, {Packet(one), Packet(two)}));
  char* text = _XMP_AcquireSuite()->ReadFile(path.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta back;
  ASSERT_TRUE(back.ParseFromBuffer(text));
  std::free(text);
  XMPBasic r;
  ASSERT_TRUE(back.ReadBasic(r));
  EXPECT_EQ(r.creatorTool, "second 2.0");
  // A record beyond the packet limit is refused unread; the packet before it stands.
  const std::string large = Path("large.grs");
  std::string huge = Packet(one);
  huge.insert(huge.find("<x:xmpmeta"), XMPJobMeta::kMaxPacket, ' ');
  ASSERT_NO_FATAL_FAILURE(WriteNative(large, {Packet(two), huge}));
  text = _XMP_AcquireSuite()->ReadFile(large.c_str());
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(back.ParseFromBuffer(text));
  std::free(text);
  ASSERT_TRUE(back.ReadBasic(r));
  EXPECT_EQ(r.creatorTool, "second 2.0");
  // Only regular files are opened.
  const std::string fifo = Path("pipe.grs");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(_XMP_AcquireSuite()->ReadFile(fifo.c_str()), nullptr);
}

TEST_F(XmpDocKernel, WalkOverDocumentsReferringToEachOtherEnds) {
  const std::string a = Path("a.grs"), b2 = Path("b.grs");
  ASSERT_NO_FATAL_FAILURE(WriteNative(a, {RefersTo(b2)}));
  ASSERT_NO_FATAL_FAILURE(WriteNative(b2, {RefersTo(a)}));
  char* text = _XMP_AcquireSuite()->ReadFile(a.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta* meta = _XMP_AcquireSuite()->Parse(0, text);
  std::free(text);
  XMPWalkContext walk{};
  EXPECT_EQ(_XMP_AcquireSuite()->FindReference(meta, &walk), 1);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta->ReadExtFiles(files));
  EXPECT_GE(files.size(), 2u);
  std::vector<XMPFont> fonts;
  ASSERT_TRUE(meta->ReadFonts(fonts));
  EXPECT_GE(fonts.size(), 2u);
  _XMP_AcquireSuite()->Dispose(meta);
}

TEST_F(XmpDocKernel, TicketOfADocumentListsInksPagesSizesAndCoverage) {
  double h = 0, v = 0;
  RenderRect(b, 0, 0, 1, 1);  // make sure the page has content before reading its size
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  DOC_get_page_size(doc, &h, &v);
  XMPDocOptions options{};
  options.coverageArea = 2;
  options.roundScreens = 1;
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  ASSERT_NE(meta, nullptr);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta->ReadInks(inks)) << meta->GetErrorText();
  bool black = false;
  for (const XMPInk& i : inks) {
    EXPECT_TRUE(i.hasCoverage);
    if (i.name == "black") black = true;
  }
  EXPECT_TRUE(black);
  std::int32_t pages = 0;
  ASSERT_TRUE(meta->ReadNrPages(pages));
  EXPECT_EQ(pages, 1);
  XMPSizes sizes;
  ASSERT_TRUE(meta->ReadSizes(sizes));
  EXPECT_NEAR(sizes.hsize, h, 1e-6);
  EXPECT_NEAR(sizes.vsize, v, 1e-6);
  XMPCreatorAnswer creator{};
  EXPECT_EQ(_XMP_AcquireSuite()->GetCreatorVersion(meta, &creator), 1);
  EXPECT_EQ(creator.build, 309);
  _XMP_AcquireSuite()->Dispose(meta);
}

// Saving with the table bound stores the ticket's packet as record 122; loading keeps it as the
// document's packet. Without the table the record holds the typed dictionary, which still loads.
// A handler of "XMPUpdated" finds the save's ticket as the document's and completes it.
int gTicketsSeen = 0;
void CompleteTicket(void* argument) {
  if (!argument || std::strcmp(static_cast<const char*>(argument), "XMPUpdated") != 0) return;
  auto* ticket = static_cast<XMPJobMeta*>(DOC_get_metadata_ticket(KRN_current_document()));
  if (!ticket) return;
  ++gTicketsSeen;
  ticket->WriteSmartID("completed-by-a-handler");
}

TEST_F(XmpDocKernel, NativeFilesCarryTheTicketAndOlderOnesStillLoad) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  struct Unbind {
    ~Unbind() {
      DOCXMP_set_acquire_suite(nullptr);
      remove_message_handler(600, CompleteTicket);
    }
  } unbind;
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string path = Path("ticket.grs");
  gTicketsSeen = 0;
  add_message_handler(600, CompleteTicket);
  EXPECT_EQ(DOC_get_metadata_ticket(KRN_current_document()), nullptr);
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1);
  remove_message_handler(600, CompleteTicket);
  EXPECT_EQ(gTicketsSeen, 1);
  // Once the save is over the document's own (none) is back.
  EXPECT_EQ(DOC_get_metadata_ticket(KRN_current_document()), nullptr);
  char* text = _XMP_AcquireSuite()->ReadFile(path.c_str());
  ASSERT_NE(text, nullptr);
  const std::string packet = text;
  std::free(text);
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(packet));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks)) << meta.GetErrorText();
  bool black = false;
  for (const XMPInk& i : inks) black = black || i.name == "black";
  EXPECT_TRUE(black);
  std::int32_t pages = 0;
  ASSERT_TRUE(meta.ReadNrPages(pages));
  EXPECT_EQ(pages, 1);
  std::string smart;
  ASSERT_TRUE(meta.ReadSmartID(smart));
  EXPECT_EQ(smart, "completed-by-a-handler");
  // exiftool finds the packet in the file and lists the ticket's properties.
  if (std::system("exiftool -ver > /dev/null 2>&1") == 0) {
    const std::string listed = Output("exiftool -scanForXMP -XMP:All '" + path + "' 2>/dev/null");
    EXPECT_NE(listed.find("black"), std::string::npos) << listed;
  }
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1);
  const char* kept = DOC_get_metadata_packet(KRN_current_document());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::string(kept), packet);

  DOCXMP_set_acquire_suite(nullptr);
  const std::string older = Path("older.grs");
  ASSERT_EQ(GRS_write_file(older.c_str(), nullptr), 1);
  EXPECT_EQ(_XMP_AcquireSuite()->ReadFile(older.c_str()), nullptr);
  ASSERT_EQ(GRS_read_file(older.c_str(), 1), 1);
  EXPECT_NE(DOC_get_metadata(KRN_current_document()), nullptr);
}

// A placed native document referenced twice on the same page is one entry counted twice; with
// reference filter 2 placed documents are not listed.
TEST_F(XmpDocKernel, PlacedDocumentsAreCountedByFileAndPage) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("placed.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  OBJ* xlib = XLIB_new(placed.c_str(), 1);
  OBJ* def = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(doc)->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  XLIB_load(xlib, 1);
  ASSERT_NE(XLIB_of(xlib)->contents, nullptr);
  const LWQ_TMatrix m;
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta->ReadExtFiles(files)) << meta->GetErrorText();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].count, 2);
  EXPECT_EQ(files[0].type, "graphic");
  EXPECT_EQ(files[0].renditionClass, "application/grs");
  EXPECT_NE(files[0].instanceID.find("placed.grs"), std::string::npos);
  _XMP_AcquireSuite()->Dispose(meta);
  // One image definition placed five times is one entry of type "image" counted once.
  OBJ* image = CTDEF_new();
  // A definition's file name is looked up: the file is there (its content is not read here).
  std::ofstream(Path("pic.tif")) << "II*";
  ASSERT_EQ(CTDEF_set_filename(image, Path("pic.tif").c_str()), 1);
  for (int i = 0; i < 5; ++i) OBJ_insert_last(layer, CTOBJ_new(&m, image));
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  files.clear();
  ASSERT_TRUE(meta->ReadExtFiles(files)) << meta->GetErrorText();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].type, "image");
  EXPECT_EQ(files[1].count, 1);
  EXPECT_NE(files[1].instanceID.find("pic.tif"), std::string::npos);
  _XMP_AcquireSuite()->Dispose(meta);
  // A pattern file and the image of an image vignette of an object's fill.
  const std::string patternFile = Path("pattern.grs");
  ASSERT_EQ(GRS_write_file(patternFile.c_str(), nullptr), 1);
  OBJ* pattern = PATDEF_new();
  PATDEF_set_file(pattern, patternFile.c_str());
  ASSERT_TRUE(PATDEF_is_external(pattern));
  OBJ* patterned = CNTOBJ_new_rectangle(30, 30, 5, 5);
  ATTR* fill = FILLPAINT_new_with(SolidHandle(INKDB_process_ink("K"), 1));
  ATTR_set_definition(fill, pattern);
  VIG* vignette = VIG_new();
  OBJ* vignetteImage = CTDEF_ref(CTDEF_new());
  std::ofstream(Path("vig.tif")) << "II*";
  ASSERT_EQ(CTDEF_set_filename(vignetteImage, Path("vig.tif").c_str()), 1);
  VIG_set_ct_definition(vignette, vignetteImage);
  ATTR_get_paint_ref(fill)->vignette = vignette;
  OBJ_append_attribute(patterned, fill);
  OBJ_insert_last(layer, patterned);
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  files.clear();
  ASSERT_TRUE(meta->ReadExtFiles(files)) << meta->GetErrorText();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_NE(files[2].instanceID.find("pattern.grs"), std::string::npos);
  EXPECT_EQ(files[2].type, "graphic");
  EXPECT_NE(files[3].instanceID.find("vig.tif"), std::string::npos);
  EXPECT_EQ(files[3].type, "image");
  _XMP_AcquireSuite()->Dispose(meta);
  // With reference filter 2 placed documents and pattern files are not listed; images are.
  XMPDocOptions options{};
  options.referenceFilter = 2;
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  files.clear();
  ASSERT_TRUE(meta->ReadExtFiles(files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].type, "image");
  EXPECT_EQ(files[1].type, "image");
  _XMP_AcquireSuite()->Dispose(meta);
}

// Three pages whose inks are cyan, cyan, then cyan and magenta: one range 0 to 1 and one 2 to 2;
// with a page selection the ranges of each run count from the pages of the runs before.
TEST_F(XmpDocKernel, PagesWithTheSameInksShareARange) {
  auto page = [&](std::initializer_list<const char*> inks) {
    int32_t slot = 10;
    for (const char* ink : inks) {
      b->DefColorant(slot, "process", ink, nullptr);
      const int32_t colorants[2] = {slot, 0};
      const double values[1] = {100};
      b->SetColor(1, colorants, values);
      RenderRect(b, 10, 10, 20, 20);
      ++slot;
    }
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  };
  page({"Cyan"});
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  page({"Cyan"});
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  page({"Cyan", "Magenta"});
  OBJ* doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 3);
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta->ReadInks(inks)) << meta->GetErrorText();
  auto position = [&](const char* name) {
    for (std::size_t i = 0; i < inks.size(); ++i)
      if (inks[i].name == name) return static_cast<int32_t>(i) + 1;
    return 0;
  };
  const int32_t cyan = position("cyan"), magenta = position("magenta");
  ASSERT_GT(cyan, 0);
  ASSERT_GT(magenta, 0);
  std::vector<XMPPageRange> ranges;
  ASSERT_TRUE(meta->ReadPageList(ranges)) << meta->GetErrorText();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].start, 0);
  EXPECT_EQ(ranges[0].end, 1);
  EXPECT_EQ(ranges[0].inks, std::vector<int32_t>{cyan});
  EXPECT_EQ(ranges[1].start, 2);
  EXPECT_EQ(ranges[1].end, 2);
  EXPECT_EQ(ranges[1].inks, (std::vector<int32_t>{std::min(cyan, magenta), std::max(cyan, magenta)}));
  std::int32_t pages = 0;
  ASSERT_TRUE(meta->ReadNrPages(pages));
  EXPECT_EQ(pages, 3);
  // A document of three pages writes no layers.
  std::vector<XMPLayer> layers;
  EXPECT_FALSE(meta->ReadLayers(layers));
  _XMP_AcquireSuite()->Dispose(meta);

  // Pages 1 and 2 as two ranges of their own: runs do not merge, their indices follow on.
  std::vector<OBJ*> all;
  for (OBJ* p = doc->first_child; p; p = p->next) all.push_back(p);
  XMPDocOptions options{};
  options.pageRangeMode = options.usePageRanges = 1;
  options.pageRangeCount = 2;
  options.firstPage[0] = options.lastPage[0] = PAGE_get_number(all[1]);
  options.firstPage[1] = options.lastPage[1] = PAGE_get_number(all[0]);
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  ranges.clear();
  ASSERT_TRUE(meta->ReadPageList(ranges)) << meta->GetErrorText();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].start, 0);
  EXPECT_EQ(ranges[1].start, 1);
  ASSERT_TRUE(meta->ReadNrPages(pages));
  EXPECT_EQ(pages, 2);
  std::int32_t start = 0;
  ASSERT_TRUE(meta->ReadStartLogPage(start));
  EXPECT_EQ(start, PAGE_get_number(all[1]));
  _XMP_AcquireSuite()->Dispose(meta);
}

// The processor version, the job reference under QX_SERVER, the version comments and the
// folders: a folder longer than the path buffer is refused with a message, not cut.
TEST_F(XmpDocKernel, VersionJobReferenceAndFolders) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  XMPDocOptions options{};
  options.drumvexVersion = 900;
  setenv("QX_SERVER", "1", 1);
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  unsetenv("QX_SERVER");
  std::string version;
  ASSERT_TRUE(meta->ReadDrumvexVersion(version));
  EXPECT_EQ(version, "900");
  EXPECT_NE(Packet(*meta).find("JobRef"), std::string::npos);
  _XMP_AcquireSuite()->Dispose(meta);
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  ASSERT_TRUE(meta->ReadDrumvexVersion(version));
  EXPECT_EQ(version, "700");
  EXPECT_EQ(Packet(*meta).find("JobRef"), std::string::npos);
  _XMP_AcquireSuite()->Dispose(meta);
  options = XMPDocOptions{};
  options.exportMode = 1;
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  EXPECT_FALSE(meta->ReadDrumvexVersion(version));
  _XMP_AcquireSuite()->Dispose(meta);

  static std::vector<std::string> messages;
  messages.clear();
  auto collect = [](int32_t, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    messages.push_back(text);
  };
  ASSERT_TRUE(QX_PushMessageHandler(collect));
  const std::string longFolder = "/" + std::string(1600, 'f') + "/";
  IO_set_save_path((longFolder + "doc.grs").c_str());
  XMPDocBuilder builder;
  EXPECT_FALSE(XMPDocBuilder_SetFolders(builder));
  IO_set_save_path(nullptr);
  QX_PopMessageHandler(collect);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("too long"), std::string::npos) << messages[0];
  EXPECT_TRUE(builder.referenceFolder.empty());
}

// Pages of different sizes: the page-size list when the set-up allows them, else a ticket of the
// basic properties alone.
TEST_F(XmpDocKernel, PagesOfDifferentSizes) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 2);
  PAGE* second = PAGE_of(doc->first_child->next);
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  second->hsize = h + 10;
  second->vsize = v;
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  XMPBasic basic;
  EXPECT_TRUE(meta->ReadBasic(basic));
  std::vector<XMPInk> inks;
  std::vector<XMPPageSizeRange> sizes;
  if (IO_get_allow_different_page_sizes() > 0) {
    EXPECT_TRUE(meta->ReadInks(inks));
    ASSERT_TRUE(meta->ReadPageSizeList(sizes)) << meta->GetErrorText();
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1].start, 1);
    EXPECT_NEAR(sizes[1].hsize, h + 10, 1e-6);  // ten significant digits
  } else {
    EXPECT_FALSE(meta->ReadInks(inks));
    EXPECT_FALSE(meta->ReadPageSizeList(sizes));
    std::int32_t pages = 0;
    EXPECT_FALSE(meta->ReadNrPages(pages));
  }
  _XMP_AcquireSuite()->Dispose(meta);
}

// Refreshing a ticket: creator, ink properties and, while the job has a type, the derived-from
// reference naming the stored path; merging the source ticket copies its surfaces when the build
// wrote none.
TEST_F(XmpDocKernel, RefreshAndSourceTicket) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  const std::string own = Path("own.grs");
  ASSERT_EQ(DOC_set_file_path(doc, own.c_str()), 1);
  XMPJobMeta meta;
  XMPBasic old;
  old.creatorTool = "Other 1.0";
  old.createDate = "2001-02-03T04:05:06+00:00";
  ASSERT_TRUE(meta.WriteBasic(old));
  // No job type: the stored path alone writes no derived-from reference.
  ASSERT_STREQ(IO_get_document_type(), "");
  EXPECT_EQ(_XMP_AcquireSuite()->UpdateForDocument(doc, &meta, nullptr), 1);
  XMPBasic basic;
  ASSERT_TRUE(meta.ReadBasic(basic));
  EXPECT_EQ(basic.createDate, old.createDate);
  XMPCreatorAnswer creator{};
  ASSERT_EQ(_XMP_AcquireSuite()->GetCreatorVersion(&meta, &creator), 1);
  EXPECT_EQ(creator.build, 309);
  XMPExtRef from;
  EXPECT_FALSE(meta.ReadDerivedFrom(from)) << from.instanceID;
  // With a job type the reference names the stored path, not the job's folder and name.
  struct ClearType {
    ~ClearType() { IO_set_document_type(nullptr); }
  } clearType;
  IO_set_document_type("job.grs");
  EXPECT_EQ(_XMP_AcquireSuite()->UpdateForDocument(doc, &meta, nullptr), 1);
  ASSERT_TRUE(meta.ReadDerivedFrom(from)) << meta.GetErrorText();
  EXPECT_NE(from.instanceID.find("own.grs"), std::string::npos) << from.instanceID;
  EXPECT_EQ(from.renditionClass, "application/grs");
  std::vector<XMPInkProperty> properties;
  ASSERT_TRUE(meta.ReadInkProperties(properties));
  bool black = false;
  for (const XMPInkProperty& p : properties) black = black || p.name == "Black";
  EXPECT_TRUE(black);

  XMPJobMeta source;
  XMPSurface surface;
  surface.signature = "S1";
  surface.sheet = "A";
  surface.side = "front";
  ASSERT_TRUE(source.WriteSurfaces({surface}));
  const std::string packet = Packet(source);
  DOC_set_metadata_packet(doc, packet.c_str(), packet.size());
  XMPDocOptions options{};
  options.mergeSourceMetadata = 1;
  XMPJobMeta* merged = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  std::vector<XMPSurface> surfaces;
  ASSERT_TRUE(merged->ReadSurfaces(surfaces)) << merged->GetErrorText();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].signature, "S1");
  _XMP_AcquireSuite()->Dispose(merged);
  XMPJobMeta* plain = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  EXPECT_FALSE(plain->ReadSurfaces(surfaces));
  _XMP_AcquireSuite()->Dispose(plain);
}

// The properties of foreign schemas in the document's earlier ticket are copied into the new
// one; a copy that the toolkit refuses half-way (an item of a property that is itself left
// out) is ignored and the ticket is still returned.
TEST_F(XmpDocKernel, ForeignPropertiesOfTheSourceTicketAreCopiedAndTheirErrorsIgnored) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  const auto packetWith = [](const std::string& properties) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:cst='http://example.com/custom/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  XMPDocOptions options{};
  options.mergeSourceMetadata = 1;
  const std::string kept = packetWith("<cst:note>kept</cst:note><pdf:Producer>old</pdf:Producer>");
  DOC_set_metadata_packet(doc, kept.c_str(), kept.size());
  XMPJobMeta* merged = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  ASSERT_NE(merged, nullptr);
  std::string packet = Packet(*merged);
  EXPECT_NE(packet.find("kept"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("old"), std::string::npos) << packet;
  _XMP_AcquireSuite()->Dispose(merged);

  // "pdf:Version" is left out, so its item has no array to go into.
  const std::string refused = packetWith("<pdf:Version><rdf:Bag><rdf:li>1.7</rdf:li></rdf:Bag></pdf:Version>");
  DOC_set_metadata_packet(doc, refused.c_str(), refused.size());
  XMPJobMeta* ticket = nullptr;
  EXPECT_NO_THROW(ticket = _XMP_AcquireSuite()->CreateForDocument(doc, &options));
  ASSERT_NE(ticket, nullptr);
  std::vector<XMPInk> inks;
  EXPECT_TRUE(ticket->ReadInks(inks));
  std::int32_t pages = 0;
  EXPECT_TRUE(ticket->ReadNrPages(pages));
  EXPECT_EQ(pages, 1);
  _XMP_AcquireSuite()->Dispose(ticket);
}

// The refreshed ink properties name a printing method for every ink: its own, else "unknown",
// as exiftool reads them from the serialised ticket.
TEST_F(XmpDocKernel, RefreshedInkPropertiesNameEveryPrintingMethod) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  struct Spot {
    const char* name;
    const char* method;
  } spots[] = {{"Spot Flexo", "Flexo"}, {"Spot Plain", nullptr}};
  for (const Spot& s : spots) {
    INK* own = INK_create(nullptr, s.name);
    if (s.method) INK_set_method(own, s.method);
    ASSERT_NE(INKDB_register_copy(own), nullptr) << s.name;
    INK_free(&own);
  }
  XMPJobMeta meta;
  ASSERT_EQ(_XMP_AcquireSuite()->UpdateForDocument(doc, &meta, nullptr), 1);
  std::vector<XMPInkProperty> properties;
  ASSERT_TRUE(meta.ReadInkProperties(properties)) << meta.GetErrorText();
  std::vector<std::string> names, methods;
  for (const XMPInkProperty& p : properties) {
    names.push_back(p.name);
    methods.push_back(p.printingMethod);
  }
  const std::vector<std::string> expectedNames = {"Black", "Spot Flexo", "Spot Plain"};
  const std::vector<std::string> expectedMethods = {"unknown", "Flexo", "unknown"};
  ASSERT_EQ(names, expectedNames);
  EXPECT_EQ(methods, expectedMethods);

  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool missing";
  const std::string xmp = Path("refreshed.xmp");
  { std::ofstream(xmp, std::ios::binary) << Packet(meta); }
  const std::string listed = Output("exiftool -a -s -G1 -XMP:All '" + xmp + "' 2>/dev/null");
  std::vector<std::string> listedMethods;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);)
    if (line.find("Printingmethod") != std::string::npos && line.find(": ") != std::string::npos)
      listedMethods.push_back(line.substr(line.find(": ") + 2));
  EXPECT_EQ(listedMethods, expectedMethods) << listed;
}

// The walk's modes for a referenced native document without a packet: mode 0 skips it, mode 1
// builds its metadata from its contents.
TEST_F(XmpDocKernel, WalkModesForAFileWithoutPacket) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string inner = Path("inner.grs");
  ASSERT_EQ(GRS_write_file(inner.c_str(), nullptr), 1);
  ASSERT_EQ(_XMP_AcquireSuite()->ReadFile(inner.c_str()), nullptr);
  for (int32_t mode : {0, 1, 2}) {
    XMPJobMeta* meta = _XMP_AcquireSuite()->Parse(0, RefersTo(inner).c_str());
    XMPWalkContext walk{};
    walk.mode = mode;
    testing::internal::CaptureStdout();
    EXPECT_EQ(_XMP_AcquireSuite()->FindReference(meta, &walk), 1) << mode;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Reading Real Data From ") != std::string::npos && out.find("inner.grs") != std::string::npos,
              mode != 0)
        << mode << out;
    _XMP_AcquireSuite()->Dispose(meta);
  }
}

// A kernel document with a placed document, a text and two pages, saved as a native file:
// exiftool lists the ticket's inks with their coverage, the pages, the page ranges, the sizes,
// the referenced file and the font as the ticket holds them.
class XmpDocFonts : public XmpDocKernel {
 protected:
  void SetUp() override {
    central = fs::path(QX_TEST_TMP_DIR) / ("xmpdoc-fonts-" + std::to_string(::getpid()));
    fs::create_directories(central);
    setenv("QX_DATA_FONTS", (central.string() + "/").c_str(), 1);
    fontdb_setSystemFonts(0);
    XmpDocKernel::SetUp();
    CTXT_fonts_init();
    const std::string t1 = (central / "NimbusSans-Regular.t1").string();
    const std::string afm = (central / "NimbusSans-Regular.afm").string();
    std::error_code ec;
    fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", t1, ec);
    fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", afm, ec);
    if (FontEntry* e =
            addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), t1, afm, false, -1))
      e->Release();
    font = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  }
  void TearDown() override {
    CTXT_fonts_exit();
    XmpDocKernel::TearDown();
    unsetenv("QX_DATA_FONTS");
    std::error_code ec;
    fs::remove_all(central, ec);
  }
  fs::path central;
  int32_t font = 0;
};

// The values of one tag ("Tag" in any group or "Group:Tag"), in order, from exiftool's
// "-a -s -G1" listing ("[Group] Tag : value" lines).
std::vector<std::string> Tags(const std::string& listing, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::string group;
    if (line.rfind('[', 0) == 0) {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) continue;
      group = line.substr(1, close - 1);
      line = line.substr(close + 1);
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string tag = line.substr(0, colon);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    if (tag == name || group + ":" + tag == name) values.push_back(line.substr(colon + 2));
  }
  return values;
}

std::vector<double> Numbers(const std::vector<std::string>& texts) {
  std::vector<double> out;
  for (const std::string& t : texts) out.push_back(std::strtod(t.c_str(), nullptr));
  return out;
}

TEST_F(XmpDocFonts, ExiftoolListsTheTicketAsWritten) {
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool missing";
  ASSERT_GT(font, 0);
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("placed.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->DefColorant(2, "process", "Cyan", nullptr);
  const int32_t colorants[2] = {2, 0};
  const double values[1] = {50};
  b->SetColor(1, colorants, values);
  RenderRect(b, 0, 0, 30, 30);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  OBJ* xlib = XLIB_new(placed.c_str(), 1);
  OBJ* def = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(doc)->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  XLIB_load(xlib, 1);
  const LWQ_TMatrix m;
  OBJ* layer = PAGE_current_layer(doc->first_child);
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  const float at[2] = {20, 20};
  OBJ_insert_last(layer, CTXT_from_string(at, 0, 5, font, "Ticket", 6));

  XMPDocOptions options{};
  options.coverageArea = 2;
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, &options);
  const std::string path = Path("ticket.grs");
  ASSERT_NO_FATAL_FAILURE(WriteNative(path, {Packet(*meta)}));
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta->ReadInks(inks)) << meta->GetErrorText();
  std::vector<XMPPageRange> ranges;
  ASSERT_TRUE(meta->ReadPageList(ranges));
  XMPSizes sizes;
  ASSERT_TRUE(meta->ReadSizes(sizes));
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta->ReadExtFiles(files));
  std::vector<XMPFont> fonts;
  ASSERT_TRUE(meta->ReadFonts(fonts)) << meta->GetErrorText();
  _XMP_AcquireSuite()->Dispose(meta);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].type, "Type 1");
  EXPECT_FALSE(fonts[0].fontFile.empty());

  const std::string listing = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + path + "' 2>/dev/null");
  SCOPED_TRACE(listing);
  // The inks in list order, each with its coverage.
  std::vector<std::string> names;
  std::vector<double> percent, area;
  for (const XMPInk& i : inks) {
    EXPECT_TRUE(i.hasCoverage);
    names.push_back(i.name);
    percent.push_back(i.coveragePct);
    area.push_back(i.coverageMm2);
  }
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(Tags(listing, "InksName"), names);
  const std::vector<double> listedPercent = Numbers(Tags(listing, "CoveragePct"));
  const std::vector<double> listedArea = Numbers(Tags(listing, "CoverageMm2"));
  ASSERT_EQ(listedPercent.size(), inks.size());
  ASSERT_EQ(listedArea.size(), inks.size());
  for (std::size_t i = 0; i < inks.size(); ++i) {
    EXPECT_NEAR(listedPercent[i], percent[i], 1e-8 + percent[i] * 1e-9) << names[i];
    EXPECT_NEAR(listedArea[i], area[i], 1e-6) << names[i];
  }
  EXPECT_GT(percent[1], 0);  // the cyan square of page 2
  // Pages, page ranges and sizes.
  EXPECT_EQ(Tags(listing, "Nrpages"), std::vector<std::string>{"2"});
  std::vector<std::string> starts, ends;
  for (const XMPPageRange& r : ranges) {
    starts.push_back(std::to_string(r.start));
    ends.push_back(std::to_string(r.end));
  }
  EXPECT_EQ(Tags(listing, "PagelistStart"), starts);
  EXPECT_EQ(Tags(listing, "PagelistEnd"), ends);
  ASSERT_EQ(Tags(listing, "Hsize").size(), 1u);
  EXPECT_NEAR(std::strtod(Tags(listing, "Hsize")[0].c_str(), nullptr), sizes.hsize, 1e-6);
  EXPECT_NEAR(std::strtod(Tags(listing, "Vsize")[0].c_str(), nullptr), sizes.vsize, 1e-6);
  // The placed document and the font.
  EXPECT_EQ(Tags(listing, "XMP-zrExtFL2:FilesInstanceID"), std::vector<std::string>{files[0].instanceID});
  EXPECT_EQ(Tags(listing, "XMP-zrExtFL2:FilesRenditionClass"), std::vector<std::string>{"application/grs"});
  EXPECT_EQ(Tags(listing, "FontsName"), std::vector<std::string>{fonts[0].name});
  EXPECT_EQ(Tags(listing, "FontsType"), std::vector<std::string>{"Type 1"});
  EXPECT_EQ(Tags(listing, "XMP-zrExtFL2:FilesCount"), std::vector<std::string>{"1"});
  EXPECT_EQ(Tags(listing, "FontsFontfile"), std::vector<std::string>{fonts[0].fontFile});

  // Saved as a native file with the table bound: record 122 holds the save's ticket, and
  // exiftool lists its inks, pages, the placed file and the font as the ticket holds them.
  {
    struct Unbind {
      ~Unbind() { DOCXMP_set_acquire_suite(nullptr); }
    } unbind;
    DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
    const std::string saved = Path("saved.grs");
    ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
    char* text = _XMP_AcquireSuite()->ReadFile(saved.c_str());
    ASSERT_NE(text, nullptr);
    XMPJobMeta ticket;
    ASSERT_TRUE(ticket.ParseFromBuffer(text));
    std::free(text);
    std::vector<XMPInk> savedInks;
    ASSERT_TRUE(ticket.ReadInks(savedInks));
    std::vector<std::string> savedNames;
    for (const XMPInk& i : savedInks) savedNames.push_back(i.name);
    std::vector<XMPExtRef> savedFiles;
    ASSERT_TRUE(ticket.ReadExtFiles(savedFiles));
    std::vector<XMPFont> savedFonts;
    ASSERT_TRUE(ticket.ReadFonts(savedFonts));
    ASSERT_EQ(savedFonts.size(), 1u);
    const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
    SCOPED_TRACE(listed);
    EXPECT_EQ(Tags(listed, "InksName"), savedNames);
    EXPECT_EQ(Tags(listed, "Nrpages"), std::vector<std::string>{"2"});
    std::vector<std::string> ids;
    for (const XMPExtRef& f : savedFiles) ids.push_back(f.instanceID);
    EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesInstanceID"), ids);
    EXPECT_NE(std::find_if(savedFiles.begin(), savedFiles.end(),
                           [](const XMPExtRef& f) { return f.instanceID.find("placed.grs") != std::string::npos; }),
              savedFiles.end());
    EXPECT_EQ(Tags(listed, "FontsName"), std::vector<std::string>{savedFonts[0].name});
    EXPECT_EQ(Tags(listed, "FontsFontfile"), std::vector<std::string>{savedFonts[0].fontFile});
  }

  // A font number met twice is listed once.
  XMPDocBuilder builder;
  XMPDocBuilder_AddFont(builder, font, kXMPFontFromText);
  XMPDocBuilder_AddFont(builder, font, kXMPFontFromOther);
  XMPDocBuilder_AddFont(builder, 0, kXMPFontFromText);
  EXPECT_EQ(builder.fonts.size(), 1u);
  EXPECT_EQ(builder.fontNumbers.size(), 1u);
}

}  // namespace

namespace {

std::string gWarnings;
void CollectWarnings(int32_t, const char* format, va_list args) {
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  gWarnings += buffer;
  gWarnings += "\n";
}

// A font of a job's local folder has no specification relative to a builder without a
// reference folder: it is left out with a warning that names it; a central font is listed.
TEST_F(XmpDocFonts, FontWithoutASpecificationIsLeftOutWithAWarning) {
  ASSERT_GT(font, 0);
  const fs::path job = central / "job";
  fs::create_directories(job / "localfonts");
  std::error_code ec;
  const std::string t1 = (job / "localfonts" / "NimbusRoman-Regular.t1").string();
  const std::string afm = (job / "localfonts" / "NimbusRoman-Regular.afm").string();
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1", t1, ec);
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm", afm, ec);
  const std::string jobFolder = job.string() + "/";
  FontDirDatabase* dir = fontdb_database()->GetDirectory(1, jobFolder.c_str(), nullptr, false);
  ASSERT_NE(dir, nullptr);
  FontEntry* entry = addFontFromPaths(dir, t1, afm, false, -1);
  ASSERT_NE(entry, nullptr);
  entry->Release();
  const int32_t local = fontdb_findFontPS("NimbusRoman-Regular", jobFolder.c_str(), 0) & ~3;
  ASSERT_GT(local, 0);
  FontInfo info{};
  ASSERT_GE(fontdb_getFontInfo(local, &info), 0);

  XMPDocBuilder builder;
  builder.jobFolder = jobFolder;
  gWarnings.clear();
  QX_PushMessageHandler(&CollectWarnings);
  XMPDocBuilder_AddFont(builder, local, kXMPFontFromText);
  XMPDocBuilder_AddFont(builder, font, kXMPFontFromText);
  QX_PopMessageHandler(&CollectWarnings);
  EXPECT_NE(gWarnings.find(std::string("Cant get FontSpec for ") + info.name), std::string::npos) << gWarnings;
  ASSERT_EQ(builder.fonts.size(), 1u);
  EXPECT_NE(builder.fonts[0].name, info.name);
  EXPECT_EQ(builder.fonts[0].type, "Type 1");
}

}  // namespace

namespace {

// A text in a dynamic object's expansion whose font lies in another job's local fonts, saved as
// a native file of this job with the ticket table bound: the ticket lists the job's copy of the
// font (in the job's local fonts, registered in its font database), and exiftool lists it as
// the ticket holds it.
TEST_F(XmpDocFonts, FontOfADynamicObjectIsListedAsTheJobsCopy) {
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool missing";
  const fs::path other = central / "other";
  fs::create_directories(other / "localfonts");
  std::error_code ec;
  const std::string t1 = (other / "localfonts" / "NimbusRoman-Regular.t1").string();
  const std::string afm = (other / "localfonts" / "NimbusRoman-Regular.afm").string();
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1", t1, ec);
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.afm", afm, ec);
  const std::string otherFolder = other.string() + "/";
  FontDirDatabase* dir = fontdb_database()->GetDirectory(1, otherFolder.c_str(), nullptr, false);
  ASSERT_NE(dir, nullptr);
  FontEntry* entry = addFontFromPaths(dir, t1, afm, false, -1);
  ASSERT_NE(entry, nullptr);
  entry->Release();
  const int32_t foreign = fontdb_findFontPS("NimbusRoman-Regular", otherFolder.c_str(), 0) & ~3;
  ASSERT_GT(foreign, 0);
  FontInfo info{};
  ASSERT_GE(fontdb_getFontInfo(foreign, &info), 0);

  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  const float at[2] = {20, 20};
  OBJ* layer = PAGE_current_layer(doc->first_child);
  OBJ_insert_last(layer, DYNOBJ_new(CTXT_from_string(at, 0, 5, foreign, "Dynamic", 7)));

  // The job is this test's folder, where the file is saved.
  struct Job {
    explicit Job(const std::string& path) { IO_set_load_path(path.c_str()); }
    ~Job() {
      IO_set_load_path("");
      DOCXMP_set_acquire_suite(nullptr);
    }
  } job(Path("job.grs"));
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string saved = Path("dynamic.grs");
  ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
  char* text = _XMP_AcquireSuite()->ReadFile(saved.c_str());
  ASSERT_NE(text, nullptr);
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.ParseFromBuffer(text));
  std::free(text);
  std::vector<XMPFont> fonts;
  ASSERT_TRUE(ticket.ReadFonts(fonts));
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].name, info.name);
  EXPECT_EQ(fonts[0].type, "Type 1");
  // The font file named is a file of the job's local fonts: its specification's fields are
  // the kind, the character set, the folder, the digest, the file name and the PostScript name.
  std::vector<std::string> fields;
  std::stringstream spec(fonts[0].fontFile);
  for (std::string field; std::getline(spec, field, ';');) fields.push_back(field);
  ASSERT_GE(fields.size(), 5u) << fonts[0].fontFile;
  EXPECT_EQ(fields[2], "Lfile:./localfonts/");
  EXPECT_TRUE(fs::is_regular_file(folder / "localfonts" / fields[4])) << fonts[0].fontFile;
  EXPECT_TRUE(fs::exists(folder / "localfonts" / "fontdb.dat"));
  const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
  SCOPED_TRACE(listed);
  EXPECT_EQ(Tags(listed, "FontsName"), std::vector<std::string>{info.name});
  EXPECT_EQ(Tags(listed, "FontsFontfile"), std::vector<std::string>{fonts[0].fontFile});
}

}  // namespace

namespace {

// The processor version by the paints of a document: a library vignette whose form uses a spot
// ink, a paint whose blend-mode byte is above 14 (also inside a dynamic object's expansion) need
// pre-ripping ("undetermined"); a library vignette of process inks does not ("700"). The images
// of a library vignette's form are referenced files. A native save stores the version that
// exiftool reads.
TEST_F(XmpDocKernel, LibraryVignettesAndPaintKindsDecideTheProcessorVersion) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* own = INK_create(nullptr, "Spot Green");
  INK* spot = INKDB_register_copy(own);
  INK_free(&own);
  ASSERT_NE(spot, nullptr);
  const std::string picture = Path("form.tif");
  { std::ofstream(picture) << "image"; }
  // An object filled with a library vignette over a form of one rectangle of the ink.
  auto libraryFilled = [&](INK* ink, bool withImage) {
    OBJ* inner = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_append_attribute(inner, FILLPAINT_new_with(SolidHandle(ink, 1)));
    OBJ* group = COMBI_new();
    OBJ_insert_last(group, inner);
    if (withImage) {
      OBJ* image = CTDEF_new();
      EXPECT_EQ(CTDEF_set_filename(image, picture.c_str()), 1);
      const LWQ_TMatrix m;
      OBJ_insert_last(group, CTOBJ_new(&m, image));
    }
    VIG* vignette = VIG_new();
    EXPECT_EQ(VIG_set_library_definition(vignette, group), 1);
    ATTR* fill = FILLPAINT_new_with(SolidHandle(INKDB_process_ink("K"), 1));
    ATTR_get_paint_ref(fill)->vignette = vignette;
    OBJ* outer = CNTOBJ_new_rectangle(30, 30, 10, 10);
    OBJ_append_attribute(outer, fill);
    return outer;
  };
  auto blended = [&]() {
    OBJ* o = CNTOBJ_new_rectangle(60, 10, 5, 5);
    ATTR* fill = FILLPAINT_new_with(SolidHandle(INKDB_process_ink("K"), 1));
    ATTR_get_paint_ref(fill)->flags = (ATTR_get_paint_ref(fill)->flags & ~0xffu) | 16u;
    OBJ_append_attribute(o, fill);
    return o;
  };
  auto version = [&]() {
    XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
    std::string v;
    EXPECT_TRUE(meta->ReadDrumvexVersion(v));
    _XMP_AcquireSuite()->Dispose(meta);
    return v;
  };
  struct Case {
    const char* what;
    std::function<OBJ*()> make;
    const char* version;
  } cases[] = {
      {"library vignette of a process ink", [&] { return libraryFilled(INKDB_process_ink("K"), false); }, "700"},
      {"library vignette of a spot ink", [&] { return libraryFilled(spot, false); }, "undetermined"},
      {"blend-mode byte 16", blended, "undetermined"},
      {"blend-mode byte 16 in a dynamic object", [&] { return DYNOBJ_new(blended()); }, "undetermined"},
  };
  for (const Case& c : cases) {
    OBJ* o = c.make();
    OBJ_insert_last(layer, o);
    EXPECT_EQ(version(), c.version) << c.what;
    OBJ_unlink(o);
    OBJ_delete(&o);
  }

  // The image of a library vignette's form is listed once, as an image.
  OBJ* withImage = libraryFilled(spot, true);
  OBJ_insert_last(layer, withImage);
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta->ReadExtFiles(files));
  _XMP_AcquireSuite()->Dispose(meta);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].type, "image");
  EXPECT_NE(files[0].instanceID.find("form.tif"), std::string::npos);

  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) return;
  struct Unbind {
    ~Unbind() { DOCXMP_set_acquire_suite(nullptr); }
  } unbind;
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  const std::string saved = Path("library.grs");
  ASSERT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
  const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
  std::vector<std::string> versions;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);)
    if (line.find("Drumvexversion") != std::string::npos && line.find(": ") != std::string::npos)
      versions.push_back(line.substr(line.find(": ") + 2));
  EXPECT_EQ(versions, std::vector<std::string>{"undetermined"}) << listed;
}

}  // namespace

namespace {

// A placed document marked as not to be listed is left out of the referenced files; another
// placed beside it is listed, in the ticket stored in a native file as exiftool reads it.
TEST_F(XmpDocKernel, PlacedFilesMarkedUnlistedAreLeftOut) {
  RenderRect(b, 10, 10, 40, 20);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  OBJ*& defs = DOC_of(doc)->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  const LWQ_TMatrix m;
  auto place = [&](const char* name) {
    const std::string path = Path(name);
    EXPECT_EQ(GRS_write_file(path.c_str(), nullptr), 1);
    OBJ* xlib = XLIB_new(path.c_str(), 1);
    OBJ* def = XLIBDEF_new(xlib);
    OBJ_insert_last(defs, def);
    XLIB_load(xlib, 1);
    EXPECT_NE(XLIB_of(xlib)->contents, nullptr);
    OBJ_insert_last(layer, REFOBJ_new(&m, def));
    return xlib;
  };
  place("listed.grs");
  OBJ* hidden = place("hidden.grs");
  auto ids = [](const std::vector<XMPExtRef>& files) {
    std::vector<std::string> out;
    for (const XMPExtRef& f : files) out.push_back(fs::path(f.instanceID).filename().string());
    return out;
  };
  XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(meta->ReadExtFiles(files));
  _XMP_AcquireSuite()->Dispose(meta);
  EXPECT_EQ(ids(files), (std::vector<std::string>{"listed.grs", "hidden.grs"}));
  XLIB_of(hidden)->unlisted = 1;
  meta = _XMP_AcquireSuite()->CreateForDocument(doc, nullptr);
  files.clear();
  ASSERT_TRUE(meta->ReadExtFiles(files));
  const std::string packet = Packet(*meta);
  _XMP_AcquireSuite()->Dispose(meta);
  EXPECT_EQ(ids(files), std::vector<std::string>{"listed.grs"});

  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) return;
  const std::string saved = Path("placing.grs");
  ASSERT_NO_FATAL_FAILURE(WriteNative(saved, {packet}));
  const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
  std::vector<std::string> names;
  for (const std::string& id : Tags(listed, "XMP-zrExtFL2:FilesInstanceID"))
    names.push_back(fs::path(id).filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"listed.grs"}) << listed;
}

}  // namespace
