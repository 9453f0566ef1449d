// The stored device link: tables built on demand, the grid of each kind of link, saving into
// the colour database and loading back, the multi-table file against damaged input, export
// into a device-link archive and permanence.
#include "bgcmsif_proclinkpriv.h"
#include "idb_inkset.h"
#include "idb_pit.h"
#include "md_tetra.h"
#include "pitdb.h"
#include "tdevlinkarchive.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"
#include "tproclinkpl.h"
#include "qxcms_test_util.h"

#include <reuse/filepacker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr;
    Tree() { get(); }
    void get()
    {
        if (fac()) {
            lab = fac()->GetProc("Lab D50");
            cmyk = fac()->GetProc("Offset CMYK");
        }
    }
    void put()
    {
        for (TProc *p : {lab, cmyk})
            if (p && fac())
                fac()->ReleaseProc(p);
        lab = cmyk = nullptr;
    }
    ~Tree() { put(); }
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }
};

struct Released {
    TProcLinkFac *fac;
    void operator()(TProcLink *l) const
    {
        if (l)
            fac->Release(l);
    }
};
using LinkRef = std::unique_ptr<TProcLink, Released>;

LinkRef make(Tree &t, TProc *s, TProc *d, int32_t ucpl = 0, int32_t kmap = 0, int32_t link_mode = 0)
{
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.kmap = kmap;
    b.linkMode = link_mode;
    TProcLink *l = t.links()->MakeProcLink("links", s, d, &b);
    if (l && ucpl)
        l->SetUcpl(ucpl);
    return LinkRef(l, Released{t.links()});
}

// n CMYK samples in four planes: a pseudo-random spread over the cube.
struct Planes {
    std::vector<uint8_t> in[4], out[4];
    explicit Planes(int n)
    {
        uint32_t x = 12345;
        for (auto &p : in) {
            p.resize(size_t(n));
            for (auto &v : p) {
                x = x * 1103515245u + 12345u;
                v = uint8_t(x >> 24);
            }
        }
        for (auto &p : out)
            p.assign(size_t(n), 0);
    }
    int32_t run(TProcLink &l)
    {
        const uint8_t *s[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        uint8_t *d[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        return l.ConvertPlanes(s, 1, d, 1, int32_t(in[0].size()));
    }
};

std::vector<uint8_t> bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(LinksStoredLink, TablesAreBuiltForMoreThanAHundredSamples)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    LinkRef l = make(t, t.cmyk, t.cmyk);
    ASSERT_TRUE(l);
    auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->IsPermanent(), 0);
    Planes few(100);
    ASSERT_EQ(few.run(*l), 0);
    EXPECT_FALSE(qxtest::LinkHasTables(&*l)) << "100 samples convert colour by colour";
    Planes many(101);
    ASSERT_EQ(many.run(*l), 0);
    EXPECT_TRUE(qxtest::LinkHasTables(&*l));
    // The table agrees with the colour-by-colour conversion of the same samples.
    Planes again(100);
    ASSERT_EQ(again.run(*l), 0);
    int worst = 0;
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < 100; ++i)
            worst = std::max(worst, std::abs(int(again.out[k][i]) - int(few.out[k][i])));
    EXPECT_LE(worst, 40);
    // With ucpl a single sample builds the table.
    LinkRef u = make(t, t.cmyk, t.cmyk, 1);
    Planes one(1);
    ASSERT_EQ(one.run(*u), 0);
    EXPECT_TRUE(qxtest::LinkHasTables(&*u));
}

TEST(LinksStoredLink, GridOfEachKindOfLink)
{
    Tree t;
    struct Case {
        TProc *s, *d;
        int32_t kmap, link_mode, high;
        const char *product;
        int32_t format, points;
    };
    const Case cases[] = {
        {t.cmyk, t.cmyk, 0, 0, 0, "links", 2, 5},  // four to four inks with black: fast
        {t.cmyk, t.cmyk, 0, 1, 0, "links", 2, 17}, // accurate: "accupri3" of the configuration
        {t.lab, t.cmyk, 0, 0, 0, "links", 2, 4},   // three to four, with the configuration file
        {t.lab, t.cmyk, 0, 1, 0, "links", 2, 29},  // accurate: "accupri4" of the configuration
        {t.cmyk, t.cmyk, 0, 0, 0, "gcr", 1, 5},
        {t.cmyk, t.cmyk, 1, 0, 1, "links", 0, 33}, // device-link branch, black mapping
        {t.cmyk, t.cmyk, 0, 0, 1, "scan", 0, 33},
        {t.cmyk, t.cmyk, 0, 2, 0, "links", 1, 16}, // a stored link without black mapping
    };
    for (const Case &c : cases) {
        LinkRef l = make(t, c.s, c.d, 0, c.kmap, c.link_mode);
        auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
        ASSERT_NE(pl, nullptr);
        int32_t format = -1, points = -1;
        pl->GetTableResolution(c.high, c.product, &format, &points);
        EXPECT_EQ(format, c.format) << c.product << " " << c.kmap << " " << c.link_mode;
        EXPECT_EQ(points, c.points) << c.product << " " << c.kmap << " " << c.link_mode;
    }
    // The grid a link tells its users is the one of its own product.
    LinkRef fast = make(t, t.cmyk, t.cmyk), accurate = make(t, t.lab, t.cmyk, 0, 0, 1);
    EXPECT_EQ(fast->GetGridSize(), 5);
    EXPECT_EQ(accurate->GetGridSize(), 29);
    EXPECT_EQ(TProcLinkPl::ProcessKindCode("print"), 1);
    EXPECT_EQ(TProcLinkPl::ProcessKindCode("MON"), 0);
    EXPECT_EQ(TProcLinkPl::ProcessKindCode("lab"), 5);
    EXPECT_EQ(TProcLinkPl::ProcessKindCode("spec"), 2);
}

// A link built without a black mode (-1) builds without black mapping and keeps black mode 0
// from then on; black modes 2 and 3 build the same way and stay as they are.
TEST(LinksStoredLink, UnsetBlackModeBecomesNoBlackMapping)
{
    Tree t;
    for (int32_t kmap : {-1, 2, 3}) {
        LinkRef l = make(t, t.cmyk, t.cmyk, 0, kmap);
        ASSERT_TRUE(l);
        ASSERT_EQ(l->GetBlackMode(), kmap);
        ASSERT_EQ(l->Build(0, nullptr, nullptr), 0);
        EXPECT_NE(dynamic_cast<TProcLinkPl *>(l.get())->GetLinkConversion(), nullptr);
        EXPECT_EQ(l->GetBlackMode(), kmap == -1 ? 0 : kmap);
    }
}

TEST(LinksStoredLink, SavedLinkLoadsBackFromItsFile)
{
    Tree t;
    std::string name;
    Planes before(500);
    {
        LinkRef l = make(t, t.cmyk, t.cmyk);
        ASSERT_TRUE(l);
        name = l->GetName();
        ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
        EXPECT_EQ(l->IsPermanent(), 1);
        EXPECT_EQ(l->IsPermanentChanged(), 1);
        ASSERT_EQ(before.run(*l), 0);
        ASSERT_EQ(t.links()->FlushLinkLists(), 0);
    }
    // Four inks a side: a link-table file, no multi-table file.
    const std::string file = t / ("w/links/" + name + ".pl");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(t / ("w/links/" + name + ".mcdl")));
    // No temporary file is left beside it.
    for (const auto &e : fs::directory_iterator(t / "w/links"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    t.put();
    t.open();
    t.get();
    TProcLink *loaded = t.links()->OpenStoredLink("links", name.c_str());
    ASSERT_NE(loaded, nullptr);
    LinkRef held(loaded, Released{t.links()});
    EXPECT_EQ(loaded->IsPermanent(), 1);
    EXPECT_EQ(loaded->GetLinkMode(), 2);
    EXPECT_EQ(loaded->LoadStoredTable(), 0);
    EXPECT_NE(dynamic_cast<TProcLinkPl *>(loaded)->GetLinkConversion(), nullptr);
    Planes after(500);
    ASSERT_EQ(after.run(*loaded), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(after.out[k], before.out[k]) << "ink " << k;
}

// A stored link of four inks a side whose link-table file is cut short or names a table larger
// than the file is refused, and keeps converting (colour by colour); a save that cannot write
// its link-table file fails without leaving a partial file.
TEST(LinksStoredLink, DamagedLinkTableFileIsRefusedAndFailedSaveWritesNothing)
{
    Tree t;
    qxtest::ErrorCapture cap;
    LinkRef l = make(t, t.cmyk, t.cmyk, 1);
    auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->Build(0, nullptr, nullptr), 0);
    ASSERT_EQ(pl->Save(1, nullptr, nullptr), 0);
    const std::string path = pl->LinkTablePath();
    const std::vector<uint8_t> good = bytes_of(path);
    ASSERT_GT(good.size(), 700u);
    const uint8_t identity[4] = {0, 1, 2, 3};
    const auto loads = [&](const std::vector<uint8_t> &bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        cmsif_conv *c = cmsif_init_conv(t.lib(), "links", pl->GetName(), 0, 255, 0, 255, identity, identity);
        const bool loaded = c != nullptr;
        cmsif_conv_free(c);
        return loaded;
    };
    ASSERT_TRUE(loads(good));
    // Cut short anywhere before the end of its node data: refused.
    for (size_t n = 0; n + 1 < good.size(); n += (n < 700 ? 1 : 61)) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_FALSE(loads(cut)) << "cut at " << n;
    }
    // The table's offset in the directory, or the node-data length of its structure record,
    // overflowing.
    const size_t S = size_t(good[276]) | size_t(good[277]) << 8 | size_t(good[278]) << 16 | size_t(good[279]) << 24;
    ASSERT_LT(S + 8, good.size());
    for (size_t at : {size_t(268 + 8), S + 4}) {
        std::vector<uint8_t> bad = good;
        for (size_t k = 0; k < 4; ++k)
            bad[at + k] = 0xff;
        EXPECT_FALSE(loads(bad)) << at;
    }
    std::vector<uint8_t> half(good.begin(), good.begin() + long(good.size() / 2));
    ASSERT_FALSE(loads(half));
    l->SetLinkMode(2); // a stored link loads its tables from its files
    EXPECT_EQ(l->LoadStoredTable(), -1);
    EXPECT_FALSE(qxtest::LinkHasTables(&*l));
    Planes few(10);
    EXPECT_EQ(few.run(*l), 0) << "the conversion is computed instead";
    EXPECT_TRUE(qxtest::LinkHasTables(&*l));

    // The link-table file's place taken by a folder: the save fails and writes nothing.
    ASSERT_TRUE(loads(good));
    fs::remove(path);
    fs::create_directories(fs::path(path) / "held");
    cap.take();
    ASSERT_EQ(pl->Build(0, nullptr, nullptr), 0);
    EXPECT_EQ(l->Save(1, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.saw("Unable to save .pl file to database"));
    EXPECT_TRUE(fs::is_directory(path));
    for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    fs::remove_all(path);
}

// HasTable answers for a link conversion adapted to other byte ranges than 0..255: one with
// input range curves.
TEST(LinksStoredLink, HasTableAnswersForAConversionInOtherByteRanges)
{
    Tree t;
    struct Case {
        int32_t in_from, in_to, out_from, out_to, has_table;
    } const cases[] = {{0, 255, 0, 255, 0}, {16, 240, 0, 255, 1}, {0, 255, 10, 200, 1}, {255, 0, 255, 0, 0}};
    for (const Case &c : cases) {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        b.inFrom = c.in_from, b.inTo = c.in_to, b.outFrom = c.out_from, b.outTo = c.out_to;
        LinkRef l(t.links()->MakeProcLink("links", t.cmyk, t.cmyk, &b), Released{t.links()});
        ASSERT_TRUE(l);
        EXPECT_EQ(l->HasTable(), 0) << "no conversion yet";
        ASSERT_EQ(l->Build(1, nullptr, nullptr), 0);
        EXPECT_TRUE(qxtest::LinkHasTables(&*l));
        EXPECT_EQ(l->HasTable(), c.has_table) << c.in_from << " " << c.in_to << " " << c.out_from << " " << c.out_to;
    }
}

// Links of at most four inks a side have no multi-colour tables: no text dump, and their table
// is the link conversion.
TEST(LinksStoredLink, FourInkLinksConvertThroughTheirLinkConversion)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk);
    auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
    ASSERT_NE(pl, nullptr);
    EXPECT_FALSE(qxtest::LinkHasTables(&*pl));
    ASSERT_EQ(pl->Build(1, nullptr, nullptr), 0);
    ASSERT_NE(pl->GetLinkConversion(), nullptr);
    EXPECT_NE(pl->GetRepresentation(), nullptr);
    EXPECT_EQ(pl->GetExtraTable(), nullptr);
    EXPECT_TRUE(qxtest::LinkHasTables(&*pl));
    EXPECT_EQ(pl->HasTable(), 0) << "a conversion in the full byte ranges has no range curves";
    EXPECT_EQ(pl->DumpTables((t / "dump.txt").c_str(), nullptr, nullptr), -1);
    EXPECT_FALSE(fs::exists(t / "dump.txt"));
    // The stored-link grid: four table inputs of 16 points.
    const TProcLinkRep *rep = pl->GetRepresentation();
    ASSERT_NE(rep->structure(), nullptr);
    EXPECT_EQ(rep->structure()->inputs, 4);
    EXPECT_EQ(rep->structure()->grid_points, 16);
    // Released tables leave the conversion.
    EXPECT_EQ(pl->ReleaseTables(), 0);
    EXPECT_TRUE(qxtest::LinkHasTables(&*pl));

    // Under black mapping the stored-link grid is three table inputs of 33 points with the
    // black beside the table; it converts as the link does colour by colour.
    LinkRef k = make(t, t.cmyk, t.cmyk, 0, 1);
    Planes by_colour(100);
    ASSERT_EQ(by_colour.run(*k), 0);
    ASSERT_FALSE(qxtest::LinkHasTables(&*k));
    ASSERT_EQ(k->Build(1, nullptr, nullptr), 0);
    const TProcLinkRep *black_beside = k->GetRepresentation();
    ASSERT_NE(black_beside, nullptr);
    EXPECT_EQ(black_beside->structure()->inputs, 3);
    EXPECT_EQ(black_beside->structure()->grid_points, 33);
    Planes by_table(100);
    ASSERT_EQ(by_table.run(*k), 0);
    int worst = 0;
    for (int c = 0; c < 4; ++c)
        for (size_t i = 0; i < 100; ++i)
            worst = std::max(worst, std::abs(int(by_table.out[c][i]) - int(by_colour.out[c][i])));
    EXPECT_LE(worst, 40);
}

TEST(LinksStoredLink, DamagedMultiTableFilesAreRefused)
{
    Tree t;
    // A link of four inks a side writes no multi-table file; the tree's stored link has one
    // from an older store.
    LinkRef l = make(t, t.cmyk, t.cmyk, 1);
    auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->Build(0, nullptr, nullptr), 0);
    EXPECT_EQ(pl->WriteMcdl("links", pl->GetName()), 0);
    EXPECT_FALSE(fs::exists(pl->McdlPath("w")));
    const std::vector<uint8_t> good = bytes_of(t / "r/links/Offset%20to%20Offset.mcdl");
    ASSERT_GT(good.size(), 100u);
    {
        LinkRef fresh = make(t, t.cmyk, t.cmyk);
        auto *f = dynamic_cast<TProcLinkPl *>(fresh.get());
        ASSERT_EQ(f->ParseMcdl(good.data(), good.size()), 0);
        EXPECT_TRUE(qxtest::LinkHasTables(&*f));
    }
    // Cut short at every length: refused (or nothing read), never a table, never a read past
    // the end (each cut is a copy of exactly that many bytes).
    for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 97)) {
        LinkRef fresh = make(t, t.cmyk, t.cmyk);
        auto *f = dynamic_cast<TProcLinkPl *>(fresh.get());
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_LE(f->ParseMcdl(cut.data(), cut.size()), 0) << n;
        EXPECT_FALSE(qxtest::LinkHasTables(&*f)) << n;
    }
    const auto parse = [&](const std::string &text, int32_t *status = nullptr) {
        LinkRef fresh = make(t, t.cmyk, t.cmyk);
        auto *f = dynamic_cast<TProcLinkPl *>(fresh.get());
        const int32_t r = f->ParseMcdl(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        if (status)
            *status = f->GetStatus();
        EXPECT_FALSE(qxtest::LinkHasTables(&*f)) << text.substr(0, 40);
        return r;
    };
    int32_t status = 0;
    EXPECT_EQ(parse("{version 6 @ENDMCDLFIELD }", &status), -1);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(parse("not a table file"), 0);
    // A grid whose table would not fit the file, or any memory.
    EXPECT_EQ(parse("{version 5 @ENDMCDLFIELD resolution 256 @ENDMCDLFIELD table xx @ENDMCDLFIELD }"), -1);
    EXPECT_EQ(parse("{resolution 99999999999999999999 @ENDMCDLFIELD }"), -1);
    EXPECT_EQ(parse("{table \x01\x02 @ENDMCDLFIELD }"), -1);
    EXPECT_EQ(parse(std::string("{name \xff\xff\xff\x7f ab @ENDMCDLFIELD }")), -1);
    // A damaged file on disk keeps the link working: it computes its table instead.
    {
        LinkRef fresh = make(t, t.cmyk, t.cmyk, 1);
        auto *f = dynamic_cast<TProcLinkPl *>(fresh.get());
        EXPECT_EQ(f->ReadMcdl(0), -1) << "no file under its name";
        std::ofstream(f->McdlPath("w"), std::ios::binary | std::ios::trunc) << "{version 5 @ENDMC";
        EXPECT_EQ(f->ReadMcdl(0), -1);
        EXPECT_FALSE(qxtest::LinkHasTables(&*f));
        Planes one(1);
        EXPECT_EQ(one.run(*f), 0);
        EXPECT_TRUE(qxtest::LinkHasTables(&*f));
    }
}

TEST(LinksStoredLink, ExportHoldsEntryAndTable)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk, 1);
    ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
    ASSERT_EQ(t.links()->FlushLinkLists(), 0);
    const std::string archive = t / "export.fpk";
    char message[256] = "x";
    ASSERT_EQ(l->Export(archive.c_str(), "Devicelink", message, sizeof message), 0) << message;
    EXPECT_STREQ(message, "");
    FilePacker *a = FilePacker_Open(archive.c_str(), FILEPACKER_READ, nullptr);
    ASSERT_NE(a, nullptr);
    char description[FILEPACKER_TEXT_SIZE] = "";
    FilePacker_GetDescription(a, description);
    EXPECT_STREQ(description, "Devicelink: Product=links");
    std::set<std::string> names;
    std::string entry;
    for (;;) {
        char *data = nullptr;
        size_t length = 0;
        char name[FILEPACKER_TEXT_SIZE] = "";
        if (FilePacker_Extract(a, &data, &length, name) != FILEPACKER_OK)
            break;
        names.insert(name);
        if (std::string(name) == "links/qxcms_proc_link.res")
            entry.assign(data, length); // the archive keeps the data
    }
    FilePacker_Close(a); // frees the archive object
    EXPECT_TRUE(names.count("links/qxcms_proc_link.res"));
    EXPECT_TRUE(names.count(std::string("links/") + l->GetName() + ".pl"));
    EXPECT_FALSE(names.count(std::string("links/") + l->GetName() + ".mcdl"));
    EXPECT_EQ(entry.rfind(std::string("[") + l->GetName() + "]", 0), 0u) << entry;
    // A link without a table file is refused with its path.
    LinkRef other = make(t, t.cmyk, t.cmyk);
    EXPECT_EQ(other->Export((t / "other.fpk").c_str(), "Devicelink", message, sizeof message), -1);
    EXPECT_NE(std::strstr(message, "not found"), nullptr) << message;
}

// The device-link refinement a link names is archived with it under its name and extension,
// and the import of the archive brings it back into the refinement store.
TEST(LinksStoredLink, ExportCarriesTheRefinementTheLinkNames)
{
    Tree t;
    TDevLinkRefinementFactory *store = t.lib()->GetDevLinkRefinementFactory();
    ASSERT_NE(store, nullptr);
    std::vector<int32_t> matrix(56, 0);
    matrix[2] = 140;
    std::unique_ptr<TDevLinkRefinement> refinement(store->New(0, matrix.data()));
    ASSERT_NE(refinement, nullptr);
    ASSERT_EQ(store->Save(*refinement, "press"), 0);
    const std::string stored = store->FilePath("press", "devlinkref");
    std::string bytes;
    {
        std::ifstream in(stored, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(bytes.empty());
    LinkRef l = make(t, t.cmyk, t.cmyk, 1);
    ASSERT_EQ(l->SetRefinementName("press"), 0);
    ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
    ASSERT_EQ(t.links()->FlushLinkLists(), 0);
    const std::string archive = t / "refined.fpk";
    char message[256] = "x";
    ASSERT_EQ(l->Export(archive.c_str(), "Devicelink", message, sizeof message), 0) << message;
    FilePacker *a = FilePacker_Open(archive.c_str(), FILEPACKER_READ, nullptr);
    ASSERT_NE(a, nullptr);
    std::string carried;
    std::vector<std::string> order;
    for (;;) {
        char *data = nullptr;
        size_t length = 0;
        char name[FILEPACKER_TEXT_SIZE] = "";
        if (FilePacker_Extract(a, &data, &length, name) != FILEPACKER_OK)
            break;
        order.push_back(name);
        if (std::string(name) == "press.devlinkref")
            carried.assign(data, length);
    }
    FilePacker_Close(a);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "press.devlinkref") << "the refinement comes after the link's own files";
    EXPECT_EQ(carried, bytes);
    // Imported under another name, the link brings its refinement back into the store.
    l.reset();
    ASSERT_TRUE(fs::remove(stored));
    ASSERT_EQ(ImportDeviceLinkArchive(t.lib(), archive.c_str(), "Refined Copy", "Devicelink", message, sizeof message),
              0)
        << message;
    std::unique_ptr<TDevLinkRefinement> back(store->Load("press"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetMatrix()[2], 140);
    TProcLink *copy = t.links()->OpenStoredLink("links", "Refined Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetRefinementName(), "press");
    t.links()->Release(copy);
}

TEST(LinksStoredLink, PermanenceAndPrivateTags)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk);
    auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
    EXPECT_EQ(pl->MakePermanent(0), 0);
    EXPECT_EQ(pl->IsPermanentChanged(), 0) << "the same state changes nothing";
    EXPECT_EQ(pl->MakePermanent(1), 0);
    EXPECT_EQ(pl->IsPermanent(), 1);
    EXPECT_EQ(pl->GetPreviousPermanent(), 0);
    EXPECT_EQ(pl->MakePermanent(0), 0);
    EXPECT_EQ(pl->GetPreviousPermanent(), 1);
    EXPECT_EQ(pl->IsPermanentChanged(), 1);
    // Private tags belong to multi-colour links only.
    EXPECT_FALSE(pl->NeedsMultiColourTables());
    EXPECT_EQ(pl->AddProperty("key", "value", nullptr), -1);
    char out[16];
    EXPECT_EQ(pl->GetProperty("key", out, nullptr), -1);
}

TEST(LinksStoredLink, ProgressCanCancelATableBuild)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk);
    int calls = 0;
    l->SetProgress(&calls, [](void *user, int32_t total, int32_t done, int32_t extra) -> int32_t {
        EXPECT_EQ(total, extra);
        EXPECT_LE(done, total);
        return ++*static_cast<int *>(user) >= 3 ? 1 : 0;
    });
    EXPECT_EQ(l->Build(0, nullptr, nullptr), -1);
    EXPECT_FALSE(qxtest::LinkHasTables(&*l));
    EXPECT_EQ(calls, 3);
}

TEST(LinksStoredLink, TheTreeLoadsItsStoredLinkAndPresets)
{
    Tree t;
    TProcLink *stored = t.links()->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    LinkRef held(stored, Released{t.links()});
    EXPECT_EQ(stored->IsPermanent(), 1);
    EXPECT_EQ(stored->GetLinkMode(), 2);
    EXPECT_STREQ(stored->GetSrcProcFileName(), "offset_cmyk.icc");
    EXPECT_EQ(stored->LoadStoredTable(), 0) << "the table comes from the tree's multi-table file";
    ASSERT_TRUE(qxtest::LinkHasTables(&*stored));
    Planes from_file(300);
    ASSERT_EQ(from_file.run(*stored), 0);
    // The stored table is a snapshot of the link at the time it was stored (five grid points,
    // in the multi-table file of an older store). Recalculated, the stored link writes its
    // link-table file and converts as the same link computed afresh, byte for byte.
    TProc *icc = t.fac()->GetProc("offset_cmyk.icc");
    ASSERT_NE(icc, nullptr);
    LinkRef computed = make(t, icc, icc);
    ASSERT_EQ(computed->Build(1, nullptr, nullptr), 0);
    Planes fresh(300);
    ASSERT_EQ(fresh.run(*computed), 0);
    char wdir[1024];
    ASSERT_EQ(t.lib()->GetPath(wdir, sizeof wdir, "links", "", "", "w", false, nullptr), 0);
    std::filesystem::create_directories(wdir);
    std::filesystem::copy_file(t.root + "/r/links/Offset%20to%20Offset.mcdl",
                               std::string(wdir) + "Offset%20to%20Offset.mcdl");
    ASSERT_EQ(stored->Recalculate(), 0);
    EXPECT_TRUE(std::filesystem::exists(std::string(wdir) + "offset%20to%20offset.pl"));
    EXPECT_FALSE(std::filesystem::exists(std::string(wdir) + "Offset%20to%20Offset.mcdl"));
    Planes recalculated(300);
    ASSERT_EQ(recalculated.run(*stored), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(recalculated.out[k], fresh.out[k]) << k;
    computed.reset();
    t.fac()->ReleaseProc(icc);
    // The presets of the read-only tree.
    TProcLinkGCRParFac *presets = t.lib()->GetGCRParFac();
    ASSERT_NE(presets, nullptr);
    for (const char *name : {"Tree Light", "Tree Medium", "Tree Heavy", "Tree Maximum", "Tree Smooth"}) {
        std::unique_ptr<TProcLinkGCRPar> p(presets->GetPreset("gcr", name));
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->GetKind(), 0) << name;
        EXPECT_EQ(p->UsesSmoothBlack(), std::string(name) == "Tree Smooth") << name;
    }
}

TEST(LinksStoredLink, CleanColoursOfTheTableArePure)
{
    Tree t;
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    b.gcrPreset = nullptr;
    const TCleanColorSets clean = TCleanColorSets::MakeDefault(4);
    b.cleanColours = &clean;
    LinkRef l(t.links()->MakeProcLink("links", t.cmyk, t.cmyk, &b), Released{t.links()});
    ASSERT_TRUE(l);
    ASSERT_EQ(l->Build(0, nullptr, nullptr), 0);
    // Full cyan, magenta and yellow alone, and the cyan-magenta overprint, through the link
    // conversion.
    const uint8_t in[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 0, 0}};
    for (const auto &sample : in) {
        uint8_t out[4] = {};
        const uint8_t *s[4] = {&sample[0], &sample[1], &sample[2], &sample[3]};
        uint8_t *d[4] = {&out[0], &out[1], &out[2], &out[3]};
        auto *pl = dynamic_cast<TProcLinkPl *>(l.get());
        ASSERT_NE(pl->GetLinkConversion(), nullptr);
        ASSERT_EQ(cmsif_conv_convert(pl->GetLinkConversion(), s, 1, d, 1, 1), 1);
        for (int k = 0; k < 4; ++k) {
            if (sample[k] == 0) {
                EXPECT_EQ(out[k], 0) << "ink " << k << " in a clean colour";
            }
        }
    }
}

namespace {

// Half the ink of every channel: unlike anything the tree's multi-table file holds.
int HalfInk(TProcLink *, const double *in, double *out, double *gamut)
{
    for (int i = 0; i < 4; ++i)
        out[i] = 1 - 0.5 * (1 - in[i]);
    *gamut = 0;
    return 0;
}

} // namespace

// A stored link of four inks a side converts through its link-table file when its product
// folder holds one, and through its multi-table file otherwise.
TEST(LinksStoredLink, LinkTableFileServesBeforeTheMultiTableFile)
{
    Tree t;
    TProcLink *stored = t.links()->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    LinkRef held(stored, Released{t.links()});
    auto *pl = dynamic_cast<TProcLinkPl *>(stored);
    ASSERT_NE(pl, nullptr);
    Planes from_mcdl(300);
    ASSERT_EQ(stored->LoadStoredTable(), 0);
    EXPECT_EQ(pl->GetLinkConversion(), nullptr);
    ASSERT_EQ(from_mcdl.run(*stored), 0);

    cmsif_proc_desc desc{};
    desc.kind = 1;
    desc.nr_inks = 4;
    std::strcpy(desc.name, stored->GetSrcProcFileName());
    const char *inks[4] = {"cyan", "magenta", "yellow", "black"};
    for (int i = 0; i < 4; ++i) {
        std::strcpy(desc.inks[i], inks[i]);
        std::strcpy(desc.books[i], "process");
    }
    desc.has_black = 1;
    const uint8_t identity[4] = {0, 1, 2, 3};
    cmsif_conv *made = cmsif_init_conv_for(t.lib(), &desc, &desc, 0, 255, 0, 255, 0, identity, identity, nullptr, 1, 0,
                                           1, 0, HalfInk, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(cmsif_conv_save(t.lib(), made, "links", "Offset to Offset", stored->GetSrcProcFileName(),
                              stored->GetDstProcFileName()),
              1);
    cmsif_conv_free(made);
    bool found = false;
    for (const auto &e : fs::directory_iterator(t / "w/links"))
        found = found || e.path().extension() == ".pl";
    ASSERT_TRUE(found);

    // Loading the stored table now takes the link-table file.
    ASSERT_EQ(stored->LoadStoredTable(), 0);
    ASSERT_NE(pl->GetLinkConversion(), nullptr);
    EXPECT_NE(stored->GetRepresentation(), nullptr);
    EXPECT_TRUE(qxtest::LinkHasTables(&*stored));
    EXPECT_EQ(stored->NeedsBuild(1000, nullptr, nullptr), 0);
    Planes from_pl(300);
    ASSERT_EQ(from_pl.run(*stored), 0);
    cmsif_conv *direct = cmsif_init_conv(t.lib(), "links", "Offset to Offset", 0, 255, 0, 255, identity, identity);
    ASSERT_NE(direct, nullptr);
    Planes expected(300);
    {
        const uint8_t *s[4] = {expected.in[0].data(), expected.in[1].data(), expected.in[2].data(),
                               expected.in[3].data()};
        uint8_t *d[4] = {expected.out[0].data(), expected.out[1].data(), expected.out[2].data(),
                         expected.out[3].data()};
        ASSERT_EQ(cmsif_conv_convert(direct, s, 300, d, 1, 1), 1);
    }
    cmsif_conv_free(direct);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(from_pl.out[k], expected.out[k]) << k;
        EXPECT_NE(from_pl.out[k], from_mcdl.out[k]) << k;
    }
    // Half the ink of full ink.
    for (size_t i = 0; i < 300; ++i)
        EXPECT_NEAR(from_pl.out[0][i], from_pl.in[0][i] / 2.0, 3.0) << i;

    // Saving keeps the link-table file the link converts through.
    ASSERT_EQ(stored->Save(1, nullptr, nullptr), 0);
    Planes saved(300);
    ASSERT_EQ(saved.run(*stored), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(saved.out[k], expected.out[k]) << k;

    // A link opened afresh prepares its conversion from the link-table file too.
    TProcLink *again = t.links()->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(again, nullptr);
    LinkRef held_again(again, Released{t.links()});
    if (again != stored) {
        ASSERT_EQ(again->Prepare(nullptr, nullptr), 0);
        EXPECT_NE(dynamic_cast<TProcLinkPl *>(again)->GetLinkConversion(), nullptr);
    }
}

namespace {
// Full ink of every channel, whatever the input.
int FullInk(TProcLink *, const double *, double *out, double *gamut)
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    *gamut = 0;
    return 0;
}

// Cyan output of full cyan through the link-table file of a stored link.
int StoredCyanOfFullCyan(TLibrary *lib, const char *name)
{
    const uint8_t identity[4] = {0, 1, 2, 3};
    cmsif_conv *c = cmsif_init_conv(lib, "links", name, 0, 255, 0, 255, identity, identity);
    if (!c)
        return -1;
    uint8_t in[4] = {255, 0, 0, 0}, out[4] = {};
    const uint8_t *s[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *d[4] = {&out[0], &out[1], &out[2], &out[3]};
    const int r = cmsif_conv_convert(c, s, 1, d, 1, 1);
    cmsif_conv_free(c);
    return r == 1 ? out[0] : -1;
}
} // namespace

// A stored link renamed and saved keeps its files under its new name: loading its stored table
// reads the file of that name, not the one it was opened from.
TEST(LinksStoredLink, StoredTableIsLoadedUnderTheLinksName)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk);
    ASSERT_TRUE(l);
    const std::string first = l->GetName();
    ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
    ASSERT_EQ(t.links()->FlushLinkLists(), 0);
    const int computed = StoredCyanOfFullCyan(t.lib(), first.c_str());
    ASSERT_GE(computed, 0);
    ASSERT_LT(computed, 250);
    l.reset();
    t.put();
    t.open();
    t.get();
    TProcLink *stored = t.links()->OpenStoredLink("links", first.c_str());
    ASSERT_NE(stored, nullptr);
    LinkRef held(stored, Released{t.links()});
    ASSERT_EQ(stored->SetName("Renamed Press"), 0);
    ASSERT_STREQ(stored->GetOriginalName(), first.c_str());
    ASSERT_EQ(stored->Save(1, nullptr, nullptr), 0);
    // The file of the new name now holds full ink everywhere.
    cmsif_proc_desc desc{};
    desc.kind = 1;
    desc.nr_inks = 4;
    std::strcpy(desc.name, stored->GetSrcProcFileName());
    desc.has_black = 1;
    const uint8_t identity[4] = {0, 1, 2, 3};
    cmsif_conv *made = cmsif_init_conv_for(t.lib(), &desc, &desc, 0, 255, 0, 255, 0, identity, identity, nullptr, 1, 0,
                                           1, 0, FullInk, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(cmsif_conv_save(t.lib(), made, "links", "Renamed Press", stored->GetSrcProcFileName(),
                              stored->GetDstProcFileName()),
              1);
    cmsif_conv_free(made);
    ASSERT_EQ(stored->GetLinkMode(), 2);
    ASSERT_EQ(stored->LoadStoredTable(), 0);
    uint8_t in[4] = {255, 0, 0, 0}, out[4] = {};
    const uint8_t *sp[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *dp[4] = {&out[0], &out[1], &out[2], &out[3]};
    ASSERT_EQ(stored->ConvertPlanes(sp, 1, dp, 1, 1), 0);
    EXPECT_EQ(out[0], 255);
    EXPECT_TRUE(fs::exists(t / ("w/links/" + first + ".pl"))) << "the first file stays";
}

// Recalculating a stored link of four inks a side computes its link conversion afresh and
// saves it over its link-table file; a link of an older store, whose table is a multi-table
// file, gets a link-table file in its place.
TEST(LinksStoredLink, RecalculationRewritesTheLinkTableFile)
{
    Tree t;
    LinkRef l = make(t, t.cmyk, t.cmyk);
    ASSERT_TRUE(l);
    const std::string name = l->GetName();
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(l->Recalculate(), -1) << "nothing stored yet";
        std::string lower = name;
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(cap.saw("TLibrary::SearchFile() : file " + lower + ".pl not found"));
    }
    ASSERT_EQ(l->Save(1, nullptr, nullptr), 0);
    const int computed = StoredCyanOfFullCyan(t.lib(), name.c_str());
    ASSERT_GE(computed, 0);
    ASSERT_LT(computed, 250);
    // The file replaced by one of full ink everywhere.
    cmsif_proc_desc desc{};
    desc.kind = 1;
    desc.nr_inks = 4;
    std::strcpy(desc.name, l->GetSrcProcFileName());
    desc.has_black = 1;
    const uint8_t identity[4] = {0, 1, 2, 3};
    cmsif_conv *made = cmsif_init_conv_for(t.lib(), &desc, &desc, 0, 255, 0, 255, 0, identity, identity, nullptr, 1, 0,
                                           1, 0, FullInk, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(cmsif_conv_save(t.lib(), made, "links", name.c_str(), l->GetSrcProcFileName(), l->GetDstProcFileName()),
              1);
    cmsif_conv_free(made);
    EXPECT_EQ(StoredCyanOfFullCyan(t.lib(), name.c_str()), 255);
    ASSERT_EQ(l->Recalculate(), 0);
    EXPECT_EQ(StoredCyanOfFullCyan(t.lib(), name.c_str()), computed);
    EXPECT_FALSE(fs::exists(t / ("w/links/" + name + ".mcdl")));
    for (const auto &e : fs::directory_iterator(t / "w/links"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // The tree's stored link has a multi-table file only (in the read-only tree).
    TProcLink *stored = t.links()->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    LinkRef held(stored, Released{t.links()});
    EXPECT_EQ(StoredCyanOfFullCyan(t.lib(), "Offset to Offset"), -1);
    const std::string legacy = t / "w/links/Offset%20to%20Offset.mcdl";
    fs::copy_file(t / "r/links/Offset%20to%20Offset.mcdl", legacy);
    ASSERT_EQ(stored->Recalculate(), 0);
    // The new file holds the link's own conversion.
    uint8_t in[4] = {255, 0, 0, 0}, out[4] = {};
    const uint8_t *sp[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *dp[4] = {&out[0], &out[1], &out[2], &out[3]};
    ASSERT_NE(dynamic_cast<TProcLinkPl *>(stored)->GetLinkConversion(), nullptr);
    ASSERT_EQ(stored->ConvertPlanes(sp, 1, dp, 1, 1), 0);
    EXPECT_EQ(StoredCyanOfFullCyan(t.lib(), "Offset to Offset"), out[0]);
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::exists(t / "w/links/offset%20to%20offset.pl"));
}

namespace {

// A seven-ink source (cyan, magenta, yellow, black, orange, green, violet) held by the process
// factory; it has no model of its own, the tests give the link a conversion.
const char *kSevenNames[7] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Violet"};
const char *kSevenBooks[7] = {"process", "process", "process", "process", "process", "process", "process"};

struct SevenInks : TProcEmpty {
    int32_t replacement;
    SevenInks(TLibrary *lib, int32_t uses_replacement)
        : TProcEmpty(lib, uses_replacement ? "Seven inks R" : "Seven inks S", "", "", "print", "", nullptr, 0, 0, 7,
                     kSevenNames, kSevenBooks, 3, 0, 1, "", "", "", "", nullptr, 0, "", 0, 200, 0, 0, 0, 0, "", 0, 0, 0,
                     0, nullptr),
          replacement(uses_replacement)
    {
    }
    int32_t UsesReplacementMaps() override { return replacement; }
};

// The conversion the tables are sampled from: each source ink darkens each destination ink by
// its own factor (v = 1 no ink, 0 full ink), smooth and far from linear.
constexpr double kDarkening[7][4] = {{0.9, 0.1, 0.0, 0.05}, {0.05, 0.9, 0.1, 0.05}, {0.0, 0.1, 0.9, 0.05},
                                     {0.3, 0.3, 0.3, 0.95}, {0.1, 0.6, 0.8, 0.05},  {0.8, 0.1, 0.6, 0.05},
                                     {0.5, 0.7, 0.0, 0.1}};
void model(const double *v, double *out)
{
    for (int k = 0; k < 4; ++k) {
        out[k] = 1;
        for (int i = 0; i < 7; ++i)
            out[k] *= 1 - (1 - v[i]) * kDarkening[i][k];
    }
}
int32_t model_callback(void *, const double *v, double *out, double *error)
{
    model(v, out);
    if (error)
        *error = 0;
    return 0;
}
uint8_t model_byte(const uint8_t *codes, int k)
{
    double v[7], out[4];
    for (int i = 0; i < 7; ++i)
        v[i] = (255 - codes[i]) / 255.0;
    model(v, out);
    return uint8_t(std::lround(255 - 255 * out[k]));
}

} // namespace

TEST(LinksStoredLink, SevenInkSourceConvertsThroughItsTableSet)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    for (int32_t replacement : {0, 1}) {
        SCOPED_TRACE(replacement);
        TProc *seven = t.fac()->AdoptProc(std::make_unique<SevenInks>(t.lib(), replacement));
        ASSERT_NE(seven, nullptr);
        ASSERT_EQ(seven->ComputeInkSetId(), idb_get_inkset_id_of_name("CMYKOGV"));
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        {
            TProcLinkPl link(t.lib(), "links", "seven", seven, t.cmyk, &b);
            ASSERT_EQ(link.GetStatus(), 0);
            ASSERT_TRUE(link.NeedsNInkTables());
            ASSERT_EQ(link.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 1), 0);
            const TProcLinkPlTableSet *set = link.GetNInkTableSet();
            ASSERT_NE(set, nullptr);
            const int32_t id = seven->ComputeInkSetId();
            EXPECT_EQ(set->maps, replacement ? InkSetReplacementMaps(id, 0) : InkSetSectorMaps(id, 0));
            int32_t fine = 0;
            link.GetTableResolution(0, "links", nullptr, &fine);
            EXPECT_EQ(set->high_resolution, fine);
            EXPECT_EQ(set->low_resolution, TProcLinkPl::CoarseGridPoints(fine));
            EXPECT_EQ(set->outputs, 4);
            EXPECT_EQ(set->extra, 0);
            auto *expanded = static_cast<md_tetrab_t *>(link.GetExtraTable());
            ASSERT_NE(expanded, nullptr);
            EXPECT_EQ(md_tetrab_input_count(expanded), 7);
            EXPECT_EQ(md_tetrab_grid_points(expanded), fine);

            // Samples printed with the inks of one combination (the others absent or solid as
            // its map says), and samples of all inks at once.
            const int n = 400;
            std::vector<uint8_t> in[7], out[4];
            uint32_t x = 777;
            auto next = [&] {
                x = x * 1103515245u + 12345u;
                return uint8_t(x >> 24);
            };
            for (auto &p : in)
                p.resize(size_t(n));
            for (auto &p : out)
                p.assign(size_t(n), 0);
            for (int s = 0; s < n; ++s) {
                const std::vector<int32_t> &map = set->maps[size_t(s) % set->maps.size()];
                for (int i = 0; i < 7; ++i) {
                    const int32_t e = map[size_t(i)];
                    in[i][size_t(s)] = s >= n / 2 || e >= 0 ? next() : e == kIdbInkSolid ? 255 : 0;
                }
            }
            const uint8_t *src[7];
            uint8_t *dst[4];
            for (int i = 0; i < 7; ++i)
                src[i] = in[i].data();
            for (int k = 0; k < 4; ++k)
                dst[k] = out[k].data();
            ASSERT_EQ(link.ConvertPlanes(src, 1, dst, 1, n), 0);
            int worst_in_combination = 0, worst_mixed = 0;
            for (int s = 0; s < n; ++s) {
                uint8_t codes[7];
                for (int i = 0; i < 7; ++i)
                    codes[i] = in[i][size_t(s)];
                for (int k = 0; k < 4; ++k) {
                    const int d = std::abs(int(out[k][size_t(s)]) - int(model_byte(codes, k)));
                    int &worst = s < n / 2 ? worst_in_combination : worst_mixed;
                    worst = std::max(worst, d);
                }
            }
            // Colours of one combination come from its fine table, the rest from the coarse
            // all-ink table.
            std::printf("seven-ink table set (%s maps): worst code error %d in one combination, %d mixed\n",
                        replacement ? "replacement" : "sector", worst_in_combination, worst_mixed);
            EXPECT_LE(worst_in_combination, 5);
            EXPECT_LE(worst_mixed, 12);
            EXPECT_LT(worst_in_combination, worst_mixed);

            // Four-channel samples go through the first combination, the one of the process
            // inks in the replacement layout: as the planes of those inks with the others absent.
            if (replacement) {
                std::vector<uint8_t> quad(size_t(4 * n / 2)), fast(size_t(4 * n / 2), 0);
                std::vector<uint8_t> cmyk_in[7], cmyk_out[4];
                const uint8_t *csrc[7];
                uint8_t *cdst[4];
                for (int i = 0; i < 7; ++i) {
                    cmyk_in[i].assign(size_t(n / 2), 0);
                    csrc[i] = cmyk_in[i].data();
                }
                for (int k = 0; k < 4; ++k) {
                    cmyk_out[k].assign(size_t(n / 2), 0);
                    cdst[k] = cmyk_out[k].data();
                }
                for (int s = 0; s < n / 2; ++s)
                    for (int i = 0; i < 4; ++i)
                        quad[size_t(4 * s + i)] = cmyk_in[i][size_t(s)] = next();
                ASSERT_EQ(link.ConvertInterleavedFast(quad.data(), 4, fast.data(), 4, n / 2), 0);
                ASSERT_EQ(link.ConvertPlanes(csrc, 1, cdst, 1, n / 2), 0);
                for (int s = 0; s < n / 2; ++s)
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(fast[size_t(4 * s + k)], cmyk_out[k][size_t(s)], 1) << s << " " << k;
            }

            // A set kept without its expanded table expands on the first conversion and gives
            // the same values.
            TProcLinkPl lazy(t.lib(), "links", "seven lazy", seven, t.cmyk, &b);
            ASSERT_EQ(lazy.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 0), 0);
            EXPECT_NE(lazy.GetNInkTableSet(), nullptr);
            EXPECT_EQ(lazy.GetExtraTable(), nullptr);
            EXPECT_TRUE(lazy.HasMultiColourTables(false));
            EXPECT_FALSE(lazy.HasMultiColourTables());
            std::vector<uint8_t> again[4];
            uint8_t *adst[4];
            for (int k = 0; k < 4; ++k) {
                again[k].assign(size_t(n), 0);
                adst[k] = again[k].data();
            }
            ASSERT_EQ(lazy.ConvertPlanes(src, 1, adst, 1, n), 0);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(again[k], out[k]) << k;
            // A link holding only its set takes private tags.
            TProcLinkPl tagged(t.lib(), "links", "seven tagged", seven, t.cmyk, &b);
            ASSERT_EQ(tagged.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 0), 0);
            EXPECT_EQ(tagged.AddProperty("Press", "seven colour", nullptr), 0);
            char tag[32] = "";
            EXPECT_EQ(tagged.GetProperty("PRESS", tag, nullptr), 12);
            EXPECT_STREQ(tag, "seven colour");
            // Released tables take the set with them.
            EXPECT_EQ(lazy.ReleaseTables(), 0);
            EXPECT_EQ(lazy.GetNInkTableSet(), nullptr);
        }
        t.fac()->ReleaseProc(seven);
    }
}

// A seven-ink link keeps its table set in its multi-table file: loaded back it converts exactly
// as it did without any table build, and a cut or damaged set is refused whole.
TEST(LinksStoredLink, TableSetsLiveInTheMultiTableFile)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProc *seven = t.fac()->AdoptProc(std::make_unique<SevenInks>(t.lib(), 0));
    ASSERT_NE(seven, nullptr);
    TCMS_ProcLinkParams b;
    b.reuse = 0;
    const int n = 300;
    std::vector<uint8_t> in[7];
    uint32_t x = 4242;
    for (auto &p : in) {
        p.resize(size_t(n));
        for (auto &v : p) {
            x = x * 1103515245u + 12345u;
            v = uint8_t(x >> 24);
        }
    }
    const auto convert = [&](TProcLinkPl &l, std::vector<uint8_t>(&out)[4]) {
        const uint8_t *src[7];
        uint8_t *dst[4];
        for (int i = 0; i < 7; ++i)
            src[i] = in[i].data();
        for (int k = 0; k < 4; ++k) {
            out[k].assign(size_t(n), 0);
            dst[k] = out[k].data();
        }
        return l.ConvertPlanes(src, 1, dst, 1, n);
    };
    std::vector<uint8_t> built[4], loaded[4];
    std::vector<std::vector<int32_t>> maps;
    std::vector<uint8_t> file;
    {
        TProcLinkPl link(t.lib(), "links", "seven stored", seven, t.cmyk, &b);
        ASSERT_EQ(link.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 1), 0);
        ASSERT_NE(link.GetNInkTableSet(), nullptr);
        maps = link.GetNInkTableSet()->maps;
        ASSERT_EQ(convert(link, built), 0);
        ASSERT_EQ(link.WriteMcdl("links", link.GetName()), 1);
        file = bytes_of(link.McdlPath("w"));
        const std::string text(file.begin(), file.end());
        // The set's fields in their order, no single table.
        // (version 5 under CMYK policy 2, else 3 for a file with a set.)
        const int32_t version = link.GetParameters()->GetCMYKPolicy() == 2 ? 5 : 3;
        size_t at = text.find("{version " + std::to_string(version) + " @ENDMCDLFIELD ");
        EXPECT_EQ(at, 0u) << text.substr(0, 60);
        for (const char *key : {"highresolution ", "lowresolution ", "inkmaps ", "lowrestables ", "highrestable "}) {
            const size_t next = text.find(key, at);
            ASSERT_NE(next, std::string::npos) << key;
            at = next;
        }
        EXPECT_EQ(text.find("resolution", text.find("inkmaps ")), std::string::npos);
        EXPECT_EQ(text.find(" table "), std::string::npos);
    }
    {
        // Loaded with no conversion at hand: the tables come from the file.
        TProcLinkPl link(t.lib(), "links", "seven stored", seven, t.cmyk, &b);
        EXPECT_EQ(link.ReadMcdl(0), 0);
        ASSERT_NE(link.GetNInkTableSet(), nullptr);
        EXPECT_EQ(link.GetNInkTableSet()->maps, maps);
        EXPECT_EQ(link.ReadMcdl(0), 1) << "the set is present";
        EXPECT_EQ(link.GetExtraTable(), nullptr);
        EXPECT_EQ(link.ReadMcdl(1), 1) << "expanded from the set in memory";
        EXPECT_NE(link.GetExtraTable(), nullptr);
        ASSERT_EQ(convert(link, loaded), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(loaded[k], built[k]) << k;
        // Written again, the file is the same.
        ASSERT_EQ(link.WriteMcdl("links", link.GetName()), 1);
        EXPECT_EQ(bytes_of(link.McdlPath("w")), file);

        // The text dump: every combination table, then the all-ink table, one line per node
        // with a byte per source ink (held inks 255, absent inks 0).
        const TProcLinkPlTableSet *set = link.GetNInkTableSet();
        size_t nodes = size_t(md_tetrab_node_count(set->all.get()));
        for (const auto &table : set->tables)
            nodes += size_t(md_tetrab_node_count(table.get()));
        const std::string dump = std::filesystem::path(link.McdlPath("w")).parent_path() / "seven dump.txt";
        ASSERT_EQ(link.DumpTables(dump.c_str(), nullptr, nullptr), 0);
        std::ifstream lines(dump);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        ASSERT_EQ(all.size(), nodes);
        for (const std::string &line : all)
            ASSERT_EQ(line.find(" | "), 7u * 4u) << line;
        std::string first;
        for (int32_t input : maps[0])
            first += input == -2 ? "255 " : "  0 ";
        EXPECT_EQ(all.front().substr(0, first.size()), first);
        EXPECT_EQ(all.back().substr(0, 28), std::string("255 255 255 255 255 255 255 "));
    }
    const auto refused = [&](const std::vector<uint8_t> &bytes, const char *what) {
        TProcLinkPl link(t.lib(), "links", "seven stored", seven, t.cmyk, &b);
        EXPECT_LE(link.ParseMcdl(bytes.data(), bytes.size(), 1), 0) << what;
        EXPECT_EQ(link.GetNInkTableSet(), nullptr) << what;
        EXPECT_EQ(link.GetExtraTable(), nullptr) << what;
        EXPECT_EQ(link.GetStatus(), 0) << what;
    };
    // Cut short anywhere: every length through the header fields, then spread over the tables
    // and the last bytes (each cut an exact copy, so a read past it is caught).
    std::set<size_t> cuts;
    for (size_t c = 0; c < std::min<size_t>(400, file.size()); ++c)
        cuts.insert(c);
    for (size_t c = 400; c < file.size(); c += std::max<size_t>(211, file.size() / 150))
        cuts.insert(c);
    for (size_t back = 1; back <= 20 && back <= file.size(); ++back)
        cuts.insert(file.size() - back);
    for (size_t c : cuts) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + long(c));
        refused(cut, "cut");
    }
    const std::string text(file.begin(), file.end());
    const auto edited = [&](const std::string &from, const std::string &to) {
        std::string e = text;
        const size_t at = e.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            e.replace(at, from.size(), to);
        return std::vector<uint8_t>(e.begin(), e.end());
    };
    const std::string count = "inkmaps " + std::to_string(maps.size()) + " ";
    const std::string first = count + std::to_string(maps[0][0]) + " ";
    const struct {
        std::string from, to;
    } damage[] = {
        {count, "inkmaps " + std::to_string(maps.size() + 1) + " "}, // more maps than written
        {count, "inkmaps " + std::to_string(maps.size() - 1) + " "}, // entries left over
        {count, "inkmaps 99999999999 "},
        {first, count + "7 "},                   // an ink beyond the source
        {first, count + "-3 "},                  // no such entry kind
        {"highresolution ", "highresolution 9"}, // beyond 256 grid points
        {"lowresolution ", "lowresolution -"},
        {"highrestable ", "highrestablf "}, // a set without its all-ink table
        {"lowrestables ", "lowrestablez "},
    };
    for (const auto &d : damage)
        refused(edited(d.from, d.to), d.to.c_str());
    // A link of another destination ink count has records of another size: refused.
    {
        TProcLinkPl other(t.lib(), "links", "seven stored", seven, seven, &b);
        EXPECT_EQ(other.ParseMcdl(file.data(), file.size(), 1), -1);
        EXPECT_EQ(other.GetNInkTableSet(), nullptr);
    }
    t.fac()->ReleaseProc(seven);
}

// Recalculation is that of a link-table file: a multi-colour link has none, is refused with the
// missing file reported, and keeps its multi-table file as it is.
TEST(LinksStoredLink, MultiColourLinksHaveNoLinkTableFileToRecalculate)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProc *seven = t.fac()->AdoptProc(std::make_unique<SevenInks>(t.lib(), 0));
    ASSERT_NE(seven, nullptr);
    {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        TProcLinkPl link(t.lib(), "links", "Seven Recalc", seven, t.cmyk, &b);
        ASSERT_TRUE(link.NeedsMultiColourTables());
        ASSERT_EQ(link.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 1), 0);
        ASSERT_EQ(link.WriteMcdl("links", link.GetName()), 1);
        const std::vector<uint8_t> before = bytes_of(link.McdlPath("w"));
        ASSERT_FALSE(before.empty());
        qxtest::ErrorCapture cap;
        EXPECT_EQ(link.Recalculate(), -1);
        EXPECT_TRUE(cap.saw("TLibrary::SearchFile() : file seven%20recalc.pl not found"));
        EXPECT_EQ(bytes_of(link.McdlPath("w")), before);
    }
    t.fac()->ReleaseProc(seven);
}

TEST(LinksStoredLink, CoarseGridOfATableSet)
{
    const struct {
        int32_t fine, coarse;
    } cases[] = {{33, 9}, {13, 4}, {9, 5}, {5, 3}, {3, 2}, {16, 0}, {2, 0}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TProcLinkPl::CoarseGridPoints(c.fine), c.coarse) << c.fine;
}

TEST(LinksStoredLink, InksOfNoKnownSetGetOneTable)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    const char *names[6] = {"Cyan", "Magenta", "Yellow", "Black", "Spot One", "Spot Two"};
    const char *books[6] = {"process", "process", "process", "process", "nowhere", "nowhere"};
    TProc *six = t.fac()->AdoptProc(std::make_unique<TProcEmpty>(t.lib(), "Six spots", "", "", "print", "", nullptr, 0,
                                                                 0, 6, names, books, 3, 0, 1, "", "", "", "", nullptr,
                                                                 0, "", 0, 200, 0, 0, 0, 0, "", 0, 0, 0, 0, nullptr));
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->ComputeInkSetId(), -1);
    {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        TProcLinkPl link(t.lib(), "links", "six spots", six, t.cmyk, &b);
        ASSERT_EQ(link.BuildTables(1, 0, nullptr, &model_callback, 0, nullptr, nullptr, 0), 0);
        EXPECT_EQ(link.GetNInkTableSet(), nullptr);
        auto *table = static_cast<md_tetrab_t *>(link.GetExtraTable());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(md_tetrab_input_count(table), 6);
    }
    t.fac()->ReleaseProc(six);
}

namespace {

// A six-ink multi-colour destination (CMYK plus orange and green) whose CMYK inks form a
// combination of their own.
struct SixInkPress : TProcEmpty {
    explicit SixInkPress(TLibrary *lib)
        : TProcEmpty(lib, "Six ink press", "", "", "print", "", nullptr, 0, 0, 6, kSevenNames, kSevenBooks, 3, 0, 1, "",
                     "", "", "", nullptr, 0, "", 0, 200, 0, 0, 0, 0, "", 0, 0, 0, 0, nullptr)
    {
    }
    int32_t IsMultiColour() const override { return 1; }
    int32_t HasCMYKCombination() override { return 1; }
};

// CMYK to six inks: the destination's CMYK follows the source, orange and green take half of
// the magenta; the colour error of the CMYK combination is the source's cyan coverage (codes).
int32_t six_ink_callback(void *, const double *v, double *out, double *error)
{
    for (int k = 0; k < 4; ++k)
        out[k] = v[k];
    out[4] = out[5] = 1 - (1 - v[1]) / 2;
    if (error)
        *error = 255 * (1 - v[0]);
    return 0;
}

} // namespace

TEST(LinksStoredLink, CMYKPolicyOneRefinesOnlyColoursBeyondTheThreshold)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    TProc *press = t.fac()->AdoptProc(std::make_unique<SixInkPress>(t.lib()));
    ASSERT_NE(press, nullptr);
    {
        TCMS_ProcLinkParams b;
        b.reuse = 0;
        b.cmykPolicy = 1;
        b.cmykThreshold = 100;
        TProcLinkPl link(t.lib(), "links", "to six", t.cmyk, press, &b);
        ASSERT_EQ(link.GetStatus(), 0);
        ASSERT_EQ(link.GetCMYKPolicy(), 1);
        ASSERT_TRUE(link.NeedsCMYKTables());
        ASSERT_TRUE(link.NeedsNInkTables());
        ASSERT_EQ(link.BuildTables(1, 0, nullptr, &six_ink_callback, 0, nullptr, nullptr, 1), 0);
        // Samples with little cyan keep their CMYK colour, the others go through all six inks;
        // the destination planes start dirty.
        const uint8_t cyan[4] = {0, 60, 200, 255}, magenta[4] = {200, 200, 200, 200};
        const uint8_t zero[4] = {0, 0, 0, 0};
        const uint8_t *src[4] = {cyan, magenta, zero, zero};
        uint8_t planes[6][4];
        std::memset(planes, 0xAB, sizeof planes);
        uint8_t *dst[6] = {planes[0], planes[1], planes[2], planes[3], planes[4], planes[5]};
        ASSERT_EQ(link.ConvertPlanes(src, 1, dst, 1, 4), 0);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_NEAR(planes[0][s], cyan[s], 2);
            EXPECT_NEAR(planes[1][s], magenta[s], 2);
            if (cyan[s] > 100) {
                EXPECT_NEAR(planes[4][s], 100, 2) << "orange of the six-ink table";
                EXPECT_NEAR(planes[5][s], 100, 2);
            } else {
                EXPECT_EQ(planes[4][s], 0) << "the colour error is not an ink";
                EXPECT_EQ(planes[5][s], 0) << "no extra ink beside a kept CMYK colour";
            }
        }
        // Under policy 1 the tables are not stored: saving fails and writes no file.
        qxtest::ErrorCapture cap;
        EXPECT_EQ(link.Save(1, nullptr, nullptr), -1);
        EXPECT_TRUE(cap.saw("Unable to save .mcdl file to database"));
        EXPECT_FALSE(std::filesystem::exists(t / "w/links/to six.mcdl"));
        EXPECT_FALSE(std::filesystem::exists(t / "w/links/to%20six.mcdl"));
    }
    t.fac()->ReleaseProc(press);
}

// The ink-correction curves of a correction group go onto the stored link's conversion: the
// source's curves where the colours enter it, the destination's where they leave it.
TEST(LinksStoredLink, CorrectionCurvesOfTheProcessesGoOntoTheLinkConversion)
{
    Tree t;
    ASSERT_NE(t.cmyk, nullptr);
    ASSERT_NE(t.lab, nullptr);
    // A curve 10 % darker for the first ink of the press, through the group of the paper.
    TCorPitDb corrections(t.lib());
    std::unique_ptr<TWFC> paper(corrections.CreateWFC(nullptr));
    ASSERT_NE(paper, nullptr);
    unsigned char darker[201];
    for (int i = 0; i < 201; ++i)
        darker[i] = static_cast<unsigned char>(std::min(200, i + 20));
    ASSERT_EQ(paper->SetInkCorrection(t.cmyk->GetInkBook(0), t.cmyk->GetInkName(0), TPit(t.lib(), darker, 201)), 0);

    struct Case {
        const char *what;
        TProc *source, *destination;
        int first_moved; // the output channel that must move
    };
    for (const Case &c : {Case{"press as source", t.cmyk, t.lab, 0}, Case{"press as destination", t.lab, t.cmyk, 0}}) {
        Planes input(64);
        for (int i = 0; i < 64; ++i)
            input.in[0][size_t(i)] = uint8_t(i * 4); // the first channel over its whole range
        auto convert = [&](TProcLink &l) {
            Planes p(64);
            for (int k = 0; k < 4; ++k)
                p.in[k] = input.in[k];
            EXPECT_EQ(p.run(l), 0);
            return p;
        };
        LinkRef plain = make(t, c.source, c.destination);
        ASSERT_EQ(plain->Build(1, nullptr, nullptr), 0) << c.what;
        const Planes before = convert(*plain);

        t.cmyk->SetCorrectionGroup(paper.get());
        LinkRef corrected = make(t, c.source, c.destination);
        ASSERT_EQ(corrected->Build(1, nullptr, nullptr), 0) << c.what;
        const Planes after = convert(*corrected);
        int moved = 0;
        for (size_t i = 0; i < 64; ++i)
            moved += after.out[c.first_moved][i] != before.out[c.first_moved][i];
        EXPECT_GT(moved, 20) << c.what;
        // Set again, the curves are the same: they are put on, never piled up.
        auto *pl = dynamic_cast<TProcLinkPl *>(corrected.get());
        ASSERT_NE(pl, nullptr);
        EXPECT_EQ(pl->BuildAccelerators(), 0);
        const Planes again = convert(*corrected);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(again.out[k], after.out[k]) << c.what << " " << k;

        // Without the group a new link converts as before.
        t.cmyk->SetCorrectionGroup(nullptr);
        LinkRef without = make(t, c.source, c.destination);
        ASSERT_EQ(without->Build(1, nullptr, nullptr), 0) << c.what;
        const Planes plain_again = convert(*without);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(plain_again.out[k], before.out[k]) << c.what << " " << k;
    }
}
