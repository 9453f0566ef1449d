// The references of a document's ticket beyond its pages' objects: image definitions that ask
// for an entry of their own, the objects' own selection records, the document's second tree,
// texts of the outside text engine; an image reached from two places and written by a save,
// counted once; and the MIME type of each kind of image file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../builder/builder_kernel_test.h"
#include "acqv3/acqv3_proxy.h"
#include "compositing/docservices.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "geometry/rlbuffer.h"
#include "jpeg/jfif_acq.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "tests/grs_test_util.h"
#include "tiff/tiff_acq.h"
#include "tiff_test_util.h"
#include "tools/selection.h"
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
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool Have(const char* command) { return std::system((std::string(command) + " > /dev/null 2>&1").c_str()) == 0; }

// The values of one tag ("Group:Tag", or "Tag" in any group) in exiftool's "-a -s -G1" listing.
std::vector<std::string> Tags(const std::string& listing, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(": ");
    if (line.rfind('[', 0) != 0 || close == std::string::npos || colon == std::string::npos || colon < close) continue;
    std::string tag = line.substr(close + 1, colon - close - 1);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    if (tag == name || line.substr(1, close - 1) + ":" + tag == name) values.push_back(line.substr(colon + 2));
  }
  return values;
}

std::string Name(const std::string& id) { return fs::path(id).filename().string(); }

class XmpDocRefs : public BuilderPageTest {
 protected:
  XmpDocRefs() : BuilderPageTest("xmpdocrefs", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    RenderRect(b, 10, 10, 40, 20);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    doc = KRN_current_document();
    layer = PAGE_current_layer(DOC_get_current_page(doc));
  }
  void TearDown() override {
    DOCXMP_set_acquire_suite(nullptr);
    BuilderPageTest::TearDown();
  }
  std::string Path(const char* name) { return (folder / name).string(); }
  std::string Tiff(const char* name, int channels = 4) {
    const std::string path = Path(name);
    EXPECT_TRUE(tifftest::WriteTiff(path, tifftest::MakeImage(24, 16, channels, 8, 5)));
    return path;
  }
  OBJ* Image(const std::string& path) {
    OBJ* image = CTDEF_new();
    EXPECT_EQ(CTDEF_set_filename(image, path.c_str()), 1);
    return image;
  }
  OBJ* Placed(OBJ* image) {
    const LWQ_TMatrix m;
    OBJ* o = CTOBJ_new(&m, image);
    OBJ_insert_last(layer, o);
    return o;
  }
  OBJ* Definitions() {
    OBJ*& defs = DOC_of(doc)->containers[1];
    if (!defs) defs = COMBI_new();
    return defs;
  }
  XMPJobMeta* Ticket(const XMPDocOptions& options = {}) { return XMPSuite_CreateForDocument(doc, &options); }
  std::vector<XMPExtRef> Files(const XMPDocOptions& options = {}) {
    XMPJobMeta* meta = Ticket(options);
    std::vector<XMPExtRef> files;
    meta->ReadExtFiles(files);
    XMPSuite_Dispose(meta);
    return files;
  }
  std::string Version() {
    XMPJobMeta* meta = Ticket();
    std::string v;
    EXPECT_TRUE(meta->ReadDrumvexVersion(v));
    XMPSuite_Dispose(meta);
    return v;
  }
  // Saves the document as a native file with the ticket table bound; its stored ticket.
  std::string Save(const char* name, XMPJobMeta& ticket) {
    DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
    const std::string saved = Path(name);
    EXPECT_EQ(GRS_write_file(saved.c_str(), nullptr), 1);
    DOCXMP_set_acquire_suite(nullptr);
    char* text = XMPSuite_ReadFile(saved.c_str());
    EXPECT_NE(text, nullptr);
    if (text) {
      EXPECT_TRUE(ticket.ParseFromBuffer(text));
    }
    std::free(text);
    return saved;
  }
  OBJ* doc = nullptr;
  OBJ* layer = nullptr;
};

// Two definitions of one image file share its entry (its count the number of definitions)
// unless one asks for an entry of its own: separate 1 while its off field is 0. Copies keep the
// pair. The native file has no field for it; a save lists the ticket's entries as the builder
// made them, as exiftool reads the stored ticket, and writing the image counts it no more.
TEST_F(XmpDocRefs, AnImageDefinitionMayAskForAnEntryOfItsOwn) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string tif = Tiff("shared.tif");
  OBJ* first = Image(tif);
  OBJ* second = Image(tif);
  ASSERT_NE(first, second);
  Placed(first);
  Placed(second);
  struct Case {
    int separate, off, value;
    std::vector<int> counts;  // the entries of the file, in order
  } cases[] = {
      {0, 0, 0, {2}}, {1, 0, 1, {1, 1}}, {1, 1, -1, {2}}, {2, 0, 2, {2}}, {-1, 0, -1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.separate) + "/" + std::to_string(c.off));
    CTDEF_set_separate(second, c.separate, c.off);
    EXPECT_EQ(CTDEF_get_separate(second), c.value);
    OBJ* copy = CTDEF_copy(second);
    EXPECT_EQ(CTDEF_get_separate(copy), c.value);
    OBJ_delete(&copy);
    std::vector<int> counts;
    for (const XMPExtRef& f : Files()) {
      EXPECT_EQ(Name(f.instanceID), "shared.tif");
      EXPECT_EQ(f.type, "image");
      counts.push_back(f.count);
    }
    EXPECT_EQ(counts, c.counts);
  }
  EXPECT_EQ(CTDEF_get_separate(nullptr), -1);
  EXPECT_EQ(CTDEF_get_separate(layer), -1);
  EXPECT_EQ(CTDEF_get_separate(first), 0);

  CTDEF_set_separate(second, 1, 0);
  XMPJobMeta ticket;
  const std::string saved = Save("apart.grs", ticket);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(ticket.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].count, 1);
  EXPECT_EQ(files[1].count, 1);
  if (!Have("exiftool -ver")) return;
  const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
  SCOPED_TRACE(listed);
  std::vector<std::string> names;
  for (const std::string& id : Tags(listed, "XMP-zrExtFL2:FilesInstanceID")) names.push_back(Name(id));
  EXPECT_EQ(names, (std::vector<std::string>{"shared.tif", "shared.tif"}));
  EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesCount"), (std::vector<std::string>{"1", "1"}));
}

// An object's own selection record (its own paint reference) counts as its attributes do: an
// image vignette in it is a referenced image, a blend-mode byte above 14 or a library vignette
// of a spot ink in it needs pre-ripping.
TEST_F(XmpDocRefs, SelectionRecordsAreWalkedAsAttributesAre) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string tif = Tiff("record.tif");
  INK* own = INK_create(nullptr, "Spot Orange");
  INK* spot = INKDB_register_copy(own);
  INK_free(&own);
  ASSERT_NE(spot, nullptr);
  auto withRecord = [&]() {
    OBJ* group = COMBI_new();
    OBJ* inner = CNTOBJ_new_rectangle(60, 60, 5, 5);
    OBJ_append_attribute(inner, SolidFill(INKDB_process_ink("K"), 1));
    OBJ_insert_last(group, inner);
    EXPECT_EQ(OBJ_has_own_selection(group), 0);
    EXPECT_EQ(SEL_add_object(group), 1);
    EXPECT_EQ(OBJ_has_own_selection(group), 1);
    return group;
  };
  auto library = [&](INK* ink) {
    OBJ* form = COMBI_new();
    OBJ* r = CNTOBJ_new_rectangle(0, 0, 5, 5);
    OBJ_append_attribute(r, SolidFill(ink, 1));
    OBJ_insert_last(form, r);
    VIG* v = VIG_new();
    EXPECT_EQ(VIG_set_library_definition(v, form), 1);
    return v;
  };
  struct Case {
    const char* what;
    std::function<void(PAINTREF*)> set;
    const char* version;
    std::vector<std::string> images;
  } cases[] = {
      {"no entry", [](PAINTREF*) {}, "700", {}},
      {"blend-mode byte 16", [](PAINTREF* r) { r->flags = (r->flags & ~0xffu) | 16u; }, "undetermined", {}},
      {"image vignette",
       [&](PAINTREF* r) {
         VIG* v = VIG_new();
         VIG_set_ct_definition(v, Image(tif));
         r->vignette = v;
       },
       "700",
       {"record.tif"}},
      {"library vignette of a process ink",
       [&](PAINTREF* r) { r->vignette = library(INKDB_process_ink("C")); },
       "700",
       {}},
      {"library vignette of a spot ink", [&](PAINTREF* r) { r->vignette = library(spot); }, "undetermined", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBJ* o = withRecord();
    c.set(o->group);
    OBJ_insert_last(layer, o);
    EXPECT_EQ(Version(), c.version);
    std::vector<std::string> images;
    for (const XMPExtRef& f : Files())
      if (f.type == "image") images.push_back(Name(f.instanceID));
    EXPECT_EQ(images, c.images);
    ATTR_VIG_ITER it = OBJ_selection_iter_first(o);
    int entries = 0;
    for (VIG* v = nullptr; PAINTREF_vignette_iter_next(&it, &v);) ++entries;
    EXPECT_EQ(entries, o->group->vignette ? 1 : 0);
    OBJ_unlink(o);
    OBJ_delete(&o);
  }
  // An object without a record iterates nothing.
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR_VIG_ITER it = OBJ_selection_iter_first(plain);
  VIG* v = nullptr;
  EXPECT_EQ(PAINTREF_vignette_iter_next(&it, &v), 0);
  OBJ_delete(&plain);
}

// With includeSecondTree the document's second tree (its definitions) is walked for what
// nothing places: a form definition no reference places lists its image. A form placed twice
// that places a document lists that document twice (once per placement), not once more for the
// second tree; without the option the unplaced form lists nothing.
TEST_F(XmpDocRefs, SecondTreeAddsWhatNothingPlaces) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  const std::string placedDoc = Path("inner.grs");
  ASSERT_EQ(GRS_write_file(placedDoc.c_str(), nullptr), 1);
  OBJ* defs = Definitions();
  ASSERT_EQ(DOC_second_tree(doc), defs);
  const LWQ_TMatrix m;
  // An unplaced form holding an image.
  OBJ* unplaced = COMBI_new();
  OBJ_insert_last(unplaced, CTOBJ_new(&m, Image(Tiff("unplaced.tif"))));
  OBJ_insert_last(defs, LIBDEF_new(unplaced));
  // A placed file and a form placing it, the form placed twice.
  OBJ* xlib = XLIB_new(placedDoc.c_str(), 1);
  OBJ* external = XLIBDEF_new(xlib);
  OBJ_insert_last(defs, external);
  XLIB_load(xlib, 1);
  ASSERT_NE(XLIB_of(xlib)->contents, nullptr);
  OBJ* formContents = COMBI_new();
  OBJ_insert_last(formContents, REFOBJ_new(&m, external));
  OBJ* form = LIBDEF_new(formContents);
  OBJ_insert_last(defs, form);
  OBJ_insert_last(layer, REFOBJ_new(&m, form));
  OBJ_insert_last(layer, REFOBJ_new(&m, form));

  auto listing = [&](int second) {
    XMPDocOptions options{};
    options.includeSecondTree = second;
    std::vector<std::string> out;
    for (const XMPExtRef& f : Files(options)) out.push_back(Name(f.instanceID) + " " + std::to_string(f.count));
    return out;
  };
  EXPECT_EQ(listing(0), std::vector<std::string>{"inner.grs 2"});
  EXPECT_EQ(listing(1), (std::vector<std::string>{"inner.grs 2", "unplaced.tif 1"}));
}

// A text of the outside text engine (the reserved class) lists the fonts of its conversion; the
// kernel's own class tests never answer for the reserved class, and without an engine no object
// is such a text.
class XmpDocEngineText : public XmpDocRefs {
 protected:
  void SetUp() override {
    central = fs::path(QX_TEST_TMP_DIR) / ("xmpdocrefs-fonts-" + std::to_string(::getpid()));
    fs::create_directories(central);
    setenv("QX_DATA_FONTS", (central.string() + "/").c_str(), 1);
    fontdb_setSystemFonts(0);
    XmpDocRefs::SetUp();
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
    TXE_set_engine(nullptr);
    CTXT_fonts_exit();
    XmpDocRefs::TearDown();
    unsetenv("QX_DATA_FONTS");
    std::error_code ec;
    fs::remove_all(central, ec);
  }
  fs::path central;
  int32_t font = 0;
};

OBJ* gEngineObject = nullptr;
OBJ* gEngineConversion = nullptr;
int gConversions = 0;
int EngineIs(OBJ* o) { return o && o == gEngineObject; }
OBJ* EngineFromRuns(OBJ*, DA*, const float*) {
  ++gConversions;
  return OBJ_copy(gEngineConversion);
}

TEST_F(XmpDocEngineText, EngineTextsListTheFontsOfTheirConversion) {
  if (!fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1")) GTEST_SKIP() << "fonts missing";
  ASSERT_GT(font, 0);
  FontInfo info{};
  ASSERT_GE(fontdb_getFontInfo(font, &info), 0);
  const float at[2] = {20, 20};
  OBJ* conversion = CTXT_from_string(at, 0, 5, font, "Engine", 6);
  ASSERT_NE(conversion, nullptr);
  OBJ* standIn = CNTOBJ_new_rectangle(30, 30, 10, 10);
  OBJ_insert_last(layer, standIn);
  EXPECT_EQ(OBJ_is_reserved_class(standIn), 0);
  EXPECT_EQ(OBJ_is_reserved_class2(standIn), 0);
  auto fonts = [&]() {
    XMPJobMeta* meta = Ticket();
    std::vector<XMPFont> out;
    meta->ReadFonts(out);
    XMPSuite_Dispose(meta);
    std::vector<std::string> names;
    for (const XMPFont& f : out) names.push_back(f.name);
    return names;
  };
  gEngineObject = standIn;
  gEngineConversion = conversion;
  gConversions = 0;
  EXPECT_TRUE(fonts().empty());  // no engine: the object is a plain contour
  EXPECT_EQ(gConversions, 0);
  TXE_ENGINE engine{};
  engine.is_text_engine_object = &EngineIs;
  engine.text_from_runs = &EngineFromRuns;
  TXE_set_engine(&engine);
  EXPECT_EQ(fonts(), std::vector<std::string>{info.name});
  EXPECT_EQ(gConversions, 1);
  EXPECT_EQ(TXE_is_text_engine_object(standIn), 1);
  EXPECT_EQ(OBJ_is_reserved_class(standIn), 0);  // the kernel's own test still answers 0
  TXE_set_engine(nullptr);
  OBJ_delete(&conversion);
  gEngineObject = gEngineConversion = nullptr;
}

// One image definition placed as an image and used as an image vignette is one entry counted
// once; a save that writes the image file (the reference context of the save) does not count it
// again, and the ticket's inks and each page range's inks name each ink once, as exiftool reads
// the stored ticket.
TEST_F(XmpDocRefs, AnImageReachedTwiceAndWrittenIsCountedOnceWithItsInksOnce) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  OBJ* image = Image(Tiff("twice.tif"));
  Placed(image);
  OBJ* filled = CNTOBJ_new_rectangle(60, 60, 20, 20);
  ATTR* fill = SolidFill(INKDB_process_ink("K"), 1);
  VIG* v = VIG_new();
  VIG_set_ct_definition(v, image);
  ATTR_get_paint_ref(fill)->vignette = v;
  OBJ_append_attribute(filled, fill);
  OBJ_insert_last(layer, filled);

  std::vector<XMPExtRef> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].count, 1);

  XMPJobMeta ticket;
  const std::string saved = Save("twice.grs", ticket);
  files.clear();
  ASSERT_TRUE(ticket.ReadExtFiles(files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Name(files[0].instanceID), "twice.tif");
  EXPECT_EQ(files[0].count, 1);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(ticket.ReadInks(inks));
  std::vector<std::string> names;
  for (const XMPInk& i : inks) names.push_back(i.name);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  std::vector<XMPPageRange> ranges;
  if (ticket.ReadPageList(ranges))
    for (const XMPPageRange& r : ranges) {
      const std::set<std::int32_t> unique(r.inks.begin(), r.inks.end());
      EXPECT_EQ(unique.size(), r.inks.size());
    }
  if (!Have("exiftool -ver")) return;
  const std::string listed = Output("exiftool -a -s -G1 -scanForXMP -XMP:All '" + saved + "' 2>/dev/null");
  SCOPED_TRACE(listed);
  EXPECT_EQ(Tags(listed, "XMP-zrExtFL2:FilesCount"), std::vector<std::string>{"1"});
  EXPECT_EQ(Tags(listed, "InksName"), names);
}

// The MIME type of each kind of image file: the files the acquisition bridge reads (file type
// 16: grey and CMYK JPEG and TIFF) are named by their reader's format, as `file --mime-type`
// names them; the files it does not take (RGB and progressive JPEG, an RGB TIFF, a PNG) are of
// no image type and, like every file without the image kinds, take their extension.
TEST_F(XmpDocRefs, MimeTypeOfEachKindOfImage) {
  if (!Have("file --version") || !Have("convert -version")) GTEST_SKIP() << "file or convert missing";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ACQV3_init();
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's arguments
    int type;
    const char* mime;
    const char* peer;  // `file --mime-type`
  } cases[] = {
      {"grey.jpg", "-size 16x8 gradient:black-white -colorspace Gray", 16, "image/jpeg", "image/jpeg"},
      {"press.JPEG", "-size 16x8 gradient:cyan-yellow -colorspace CMYK", 16, "image/jpeg", "image/jpeg"},
      {"screen.jpg", "-size 16x8 gradient:red-blue -colorspace sRGB -type TrueColor", 0, "application/jpg",
       "image/jpeg"},
      {"progressive.jpg", "-size 16x8 gradient:black-white -colorspace Gray -interlace JPEG", 0, "application/jpg",
       "image/jpeg"},
      {"press.tif", "-size 16x8 gradient:cyan-yellow -colorspace CMYK", 16, "image/tiff", "image/tiff"},
      {"grey.TIF", "-size 16x8 gradient:black-white -colorspace Gray", 16, "image/tiff", "image/tiff"},
      {"screen.tif", "-size 16x8 gradient:red-blue -colorspace sRGB -type TrueColor", 0, "application/tif",
       "image/tiff"},
      {"screen.png", "-size 16x8 gradient:red-blue -type TrueColor", 0, "application/png", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_EQ(std::system(("convert " + std::string(c.make) + " -depth 8 -quality 90 '" + path + "'").c_str()), 0);
    EXPECT_EQ(Output("file -b --mime-type '" + path + "'"), c.peer);
    EXPECT_EQ(IO_get_file_type(path.c_str()), c.type);
    EXPECT_STREQ(XMPDocBuilder_MimeType(path.c_str(), 1), c.mime);
    if (c.type == 16) {
      EXPECT_STREQ(c.mime, c.peer);
    }
    std::string extension = fs::path(c.name).extension().string().substr(1);
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(XMPDocBuilder_NativeMimeType(path.c_str()), "application/" + extension);
  }
}

}  // namespace
