// ICC header, tag table, tag types and device profiles: main paths, edge cases and bad input.
#include "ticcdeviceprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes go out highest first, as ICC files store their numbers: 0x01020304 is appended as 01
// 02 03 04. The shift counter must stay signed, because the loop ends when it reaches -8.
void be32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void be16(Bytes &b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// Signed 16.16 fixed point: 0.9642 x 65536 rounds to 63190, stored as 0x0000F6D6. The step through
// int32_t keeps the two's complement bits of a negative value, so -1 becomes 0xFFFF0000.
void s15(Bytes &b, double v) { be32(b, uint32_t(int32_t(std::lround(v * 65536)))); }
// Copies up to the first zero byte and adds no terminator, so a four-character signature takes
// exactly four bytes.
void text(Bytes &b, const char *t) { b.insert(b.end(), t, t + std::strlen(t)); }

// One tag table entry together with its data. With share_with at -1 the entry owns its data;
// otherwise data may stay empty, since offset and size are both taken from the tag at that index.
struct Tag {
    const char *sig;
    Bytes data;
    int share_with = -1; // index of an earlier tag whose offset this entry takes
};

// A profile image: header fields, then the tags laid out in order (4-byte aligned).
Bytes make_profile(const char *cls, const char *space, const char *pcs, const std::vector<Tag> &tags, uint8_t major = 2,
                   uint32_t intent = 0)
{
    // Only the fixed 128 bytes are laid out here; the tag count is appended behind them. That is
    // why the tests patch the count at bytes 128 to 131 and the first table entry at 132.
    Bytes h(128, 0);
    std::memcpy(&h[4], "test", 4);
    h[8] = major;
    h[9] = 0x20;
    std::memcpy(&h[12], cls, 4);
    std::memcpy(&h[16], space, 4);
    std::memcpy(&h[20], pcs, 4);
    std::memcpy(&h[36], "acsp", 4);
    // Bytes 65 and 66 stay zero, so an intent below 256 is stored whole.
    h[64] = uint8_t(intent >> 24);
    h[67] = uint8_t(intent);
    Bytes ill;
    s15(ill, 0.9642);
    s15(ill, 1.0);
    s15(ill, 0.8249);
    // The illuminant is copied over bytes 68 to 79, which already exist. Appending it would push
    // the tag count away from byte 128.
    std::copy(ill.begin(), ill.end(), h.begin() + 68);
    be32(h, uint32_t(tags.size()));
    std::vector<uint32_t> offs;
    // Tag data begins after the header, the count and 12 bytes for each entry: with four tags that
    // is 132 + 48 = 180.
    uint32_t off = uint32_t(132 + 12 * tags.size());
    Bytes data;
    for (const Tag &t : tags) {
        if (t.share_with >= 0) {
            // The offset is looked up in the list built so far, so the index must name an earlier
            // tag; a later one would read past the end of offs.
            offs.push_back(offs[size_t(t.share_with)]);
            continue;
        }
        offs.push_back(off);
        data.insert(data.end(), t.data.begin(), t.data.end());
        // The padding belongs to the data block only. The next offset counts it, while the size in
        // the table stays the unpadded one: 802 bytes of data take 804 in the file and are listed
        // as 802.
        while (data.size() % 4)
            data.push_back(0);
        off = uint32_t(132 + 12 * tags.size() + data.size());
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        text(h, tags[i].sig);
        be32(h, offs[i]);
        // Sharing is followed for one step only. The tag named by share_with must hold its own
        // data, or the entry would get the size of an empty vector, 0.
        const Tag &src = tags[i].share_with >= 0 ? tags[size_t(tags[i].share_with)] : tags[i];
        be32(h, uint32_t(src.data.size()));
    }
    h.insert(h.end(), data.begin(), data.end());
    // The size field comes first in the file but is known only after the table and data are
    // appended, so it is patched in last.
    const uint32_t size = uint32_t(h.size());
    h[0] = uint8_t(size >> 24);
    h[1] = uint8_t(size >> 16);
    h[2] = uint8_t(size >> 8);
    h[3] = uint8_t(size);
    return h;
}

Bytes xyz_tag(double x, double y, double z)
{
    Bytes b;
    text(b, "XYZ ");
    be32(b, 0);
    s15(b, x);
    s15(b, y);
    s15(b, z);
    return b;
}

// Gives 12 + 2n bytes for n values. An empty list makes the identity curve, and a single value is
// read as an exponent instead of a table point.
Bytes curv(std::vector<uint16_t> v)
{
    Bytes b;
    text(b, "curv");
    be32(b, 0);
    be32(b, uint32_t(v.size()));
    for (uint16_t x : v)
        be16(b, x);
    return b;
}

// Gives 12 + 4n bytes for n parameters. The number of parameters is not checked against the type,
// so a test can build a tag that does not match.
Bytes para(uint16_t type, std::vector<double> p)
{
    Bytes b;
    text(b, "para");
    be32(b, 0);
    be16(b, type);
    be16(b, 0);
    for (double x : p)
        s15(b, x);
    return b;
}

// An identity-ish lut16 of n inputs and m outputs with g grid points: node values from f.
Bytes mft2(int n, int m, int g, int in_entries, int out_entries, double (*f)(const std::vector<double> &, int))
{
    Bytes b;
    text(b, "mft2");
    be32(b, 0);
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(m));
    b.push_back(uint8_t(g));
    b.push_back(0);
    // Indexes 0, 4 and 8 are the diagonal of the 3 x 3 matrix, so this writes the identity matrix.
    for (int i = 0; i < 9; ++i)
        s15(b, i % 4 == 0 ? 1 : 0);
    be16(b, uint16_t(in_entries));
    be16(b, uint16_t(out_entries));
    // With 0 entries the inner loop does not run and the tag has no curve data at all. One entry
    // would divide zero by zero, so callers pass 0 or at least 2.
    for (int c = 0; c < n; ++c)
        for (int j = 0; j < in_entries; ++j)
            be16(b, uint16_t(std::lround(65535.0 * j / (in_entries - 1))));
    size_t nodes = 1;
    for (int k = 0; k < n; ++k)
        nodes *= size_t(g);
    // Splits the node number into grid digits with the last input varying fastest. For n = 3 and g
    // = 5, node 7 gives 7 % 5 = 2, then 1, then 0, so x is {0, 0.25, 0.5}.
    for (size_t node = 0; node < nodes; ++node) {
        std::vector<double> x(static_cast<size_t>(n));
        size_t rest = node;
        for (int k = n - 1; k >= 0; --k) {
            x[size_t(k)] = double(rest % size_t(g)) / (g - 1);
            rest /= size_t(g);
        }
        // The clamp must come before the scaling, because a value above 1 would wrap round in the
        // 16-bit cast.
        for (int o = 0; o < m; ++o)
            be16(b, uint16_t(std::lround(65535.0 * std::clamp(f(x, o), 0.0, 1.0))));
    }
    for (int c = 0; c < m; ++c)
        for (int j = 0; j < out_entries; ++j)
            be16(b, uint16_t(std::lround(65535.0 * j / (out_entries - 1))));
    return b;
}

// The stream is a temporary that is destroyed at the end of its statement, so the file is flushed
// and closed before the path is returned and can be opened at once.
std::string write_file(const qxtest::ScratchDir &dir, const std::string &name, const Bytes &b)
{
    const std::string p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return p;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check for existence
// or compare the content.
Bytes read_file(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), {});
}

} // namespace

// Most cases take a well-formed image and spoil one field, so the status can be traced to that
// field. Structural damage is expected to give ICC_NOT_PROFILE, and a readable header with an
// unacceptable value ICC_BAD_VALUE.
TEST(IccHeader, RefusesWhatIsNoProfile)
{
    qxtest::ScratchDir dir;
    qxtest::ErrorCapture cap;
    Bytes p = make_profile("prtr", "CMYK", "Lab ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}});
    Bytes small = p;
    // The size field now says 128, which covers the header but not the four bytes of the tag
    // count, although the file itself is longer.
    small[0] = small[1] = small[2] = 0;
    small[3] = 128;
    const std::string path = write_file(dir, "small.icc", small);
    TICCProf a(path.c_str());
    EXPECT_EQ(a.GetStatus(), ICC_NOT_PROFILE);
    EXPECT_TRUE(cap.saw("Not a Valid ICC Profile: " + path));
    Bytes nosig = p;
    nosig[36] = 'x';
    EXPECT_EQ(TICCProf(nosig.data(), uint32_t(nosig.size()), false).GetStatus(), ICC_NOT_PROFILE);
    // ICC numbers the rendering intents 0 to 3, so 4 is the first value out of range.
    Bytes intent = make_profile("prtr", "CMYK", "Lab ", {}, 2, 4);
    EXPECT_EQ(TICCProf(intent.data(), uint32_t(intent.size()), false).GetStatus(), ICC_BAD_VALUE);
    EXPECT_TRUE(cap.saw("Bad value for rendering intent"));
    // "Luv " is a colour space that ICC itself defines, yet the header is expected to refuse it as
    // unknown.
    Bytes luv = make_profile("mntr", "Luv ", "Lab ", {});
    EXPECT_EQ(TICCProf(luv.data(), uint32_t(luv.size()), false).GetStatus(), ICC_BAD_VALUE);
    EXPECT_TRUE(cap.saw("Unknown colorspace"));
    // An invalid header answers class 2 and no device kind.
    TICCHead luv_head(luv.data());
    EXPECT_EQ(luv_head.GetProfileClass(), 2);
    EXPECT_STREQ(luv_head.GetDeviceKind(), "");
    // A tag count of 2^31 (and one over the limit of 16384) is refused before anything is read.
    for (uint32_t count : {0x80000000u, 16385u}) {
        Bytes many = p;
        // 16385 is 0x4001 and becomes the bytes 00 00 40 01. For 2^31 entries the table length of
        // 12 x 2^31 is a multiple of 2^32, so computed in 32 bits it would come out as 0 and seem
        // to fit.
        many[128] = uint8_t(count >> 24);
        many[129] = uint8_t(count >> 16);
        many[130] = uint8_t(count >> 8);
        many[131] = uint8_t(count);
        EXPECT_EQ(TICCProf(many.data(), uint32_t(many.size()), false).GetStatus(), ICC_NOT_PROFILE);
        const std::string mp = write_file(dir, "many.icc", many);
        EXPECT_EQ(TICCProf(mp.c_str()).GetStatus(), ICC_NOT_PROFILE);
    }
    EXPECT_TRUE(cap.saw("Not an ICC profile"));
    // A file that cannot be opened has its own status, distinct from bytes that are no profile. A
    // null image of length 0 counts as the latter.
    EXPECT_EQ(TICCProf("/nonexistent/x.icc").GetStatus(), ICC_FILE_ERROR);
    EXPECT_EQ(TICCProf(nullptr, 0, true).GetStatus(), ICC_NOT_PROFILE);
}

TEST(IccHeader, ColourSpacesAndCreation)
{
    struct Case {
        const char *space;
        int channels;
        // The device value expected from GetNormHigh: 1 for gray and RGB, 0 for ink spaces, 0.5
        // for XYZ. An ink space with 0 is turned round by normalisation, so that 0.2 becomes 0.8.
        double high;
    };
    // The lower-case "gray" has to be accepted as a one-channel space, and "7CLR" takes its
    // channel count from its digit.
    for (const Case &c : {Case{"gray", 1, 1}, Case{"CMY ", 3, 0}, Case{"CMYK", 4, 0}, Case{"RGB ", 3, 1},
                          Case{"XYZ ", 3, 0.5}, Case{"7CLR", 7, 0}}) {
        Bytes p = make_profile("prtr", c.space, "Lab ", {});
        TICCProf prof(p.data(), uint32_t(p.size()), false);
        EXPECT_EQ(prof.GetStatus(), 0u) << c.space;
        EXPECT_EQ(prof.GetChannelCount(), c.channels) << c.space;
        EXPECT_EQ(prof.Head()->GetNormHigh(), c.high) << c.space;
    }
    Bytes rgb = make_profile("mntr", "RGB ", "XYZ ", {});
    TICCProf r(rgb.data(), uint32_t(rgb.size()), false);
    EXPECT_EQ(r.Head()->GetInkNames()[0], "R ph");
    EXPECT_STREQ(r.GetKindName(), "mon");

    // Four process inks in mixed case must still be recognised as CMYK, so the comparison of ink
    // names may not depend on case.
    const char *inks[] = {"cyan", "MAGENTA", "Yellow", "black"};
    const char *groups[] = {"process", "process", "process", "process"};
    TICCHead cmyk("print", 1, 0, 0, 0, 0, 0, 0, 1, 4, inks, groups);
    EXPECT_EQ(cmyk.GetStatus(), 0u);
    EXPECT_EQ(std::string(cmyk.GetColorSpace(), 4), "CMYK");
    // The ink count is again four, but these names are not the CMYK set and the groups are "spot",
    // so the generic four-channel space is expected.
    const char *spot[] = {"Orange", "Green", "Violet", "Pink"};
    const char *sg[] = {"spot", "spot", "spot", "spot"};
    TICCHead four("print", 1, 0, 0, 0, 0, 0, 0, 1, 4, spot, sg);
    EXPECT_EQ(std::string(four.GetColorSpace(), 4), "4CLR");
    qxtest::ErrorCapture cap;
    const char *five[] = {"a", "b", "c", "d", "e"};
    // The same array serves as ink names and as groups, so the groups are neither "process" nor
    // "spot". No colour space can be derived, and the constructor has to report that through the
    // status.
    TICCHead bad("print", 1, 0, 0, 0, 0, 0, 0, 1, 5, five, five);
    EXPECT_EQ(bad.GetStatus(), ICC_INVALID);
    EXPECT_TRUE(cap.saw("Unable to derive ICC color space"));
    // A written header gets the date once.
    std::ostringstream a, b;
    cmyk.Write(a);
    cmyk.Write(b);
    // 128 header bytes plus the four of the tag count.
    EXPECT_EQ(a.str().size(), 132u);
    EXPECT_EQ(a.str(), b.str());
    // Bytes 24 and 25 hold the creation year, which must no longer be zero once the header is
    // written.
    EXPECT_NE(a.str().substr(24, 2), std::string(2, '\0'));
    char version[8];
    // Fields the caller does not want are passed as null. The version comes back as four digits
    // and a terminator, so its buffer needs at least five bytes.
    cmyk.GetHeaderInfo(nullptr, version, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(version, "0220");
}

TEST(IccProfile, TruncatedAndOutOfBoundsProfilesNeverReadPastTheEnd)
{
    const std::string src = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(src))
        GTEST_SKIP();
    const Bytes full = read_file(src);
    qxtest::ScratchDir dir;
    qxtest::ErrorCapture cap;
    // The cuts fall at nothing, inside the header, one byte short of the end of the tag count,
    // exactly at its end, a little further on, in the middle of the data, and one byte before the
    // end.
    for (size_t cut : {size_t(0), size_t(64), size_t(131), size_t(132), size_t(200), full.size() / 3, full.size() / 2,
                       full.size() - 1}) {
        SCOPED_TRACE(cut);
        Bytes b(full.begin(), full.begin() + long(cut));
        // From memory: a copy exactly as long as the cut, so the sanitizer sees any overrun.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[cut ? cut : 1]);
        std::copy(b.begin(), b.end(), exact.get());
        // A cut of 0 still allocates one byte so that there is a valid pointer, but the length
        // passed on is 0 and nothing may be read.
        TICCDeviceProf m(exact.get(), uint32_t(cut), false);
        // Below 132 bytes the tag count is incomplete and opening must fail. From there on either
        // result is accepted, and a profile that does open is put to use so that its tags are
        // really read.
        if (cut < 132) {
            EXPECT_NE(m.GetStatus(), 0u);
        } else if (m.GetStatus() == 0) {
            TICCDeviceMethod *meth = m.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
            if (meth) {
                // The source is a CMYK profile, hence four device values in and three XYZ values
                // out.
                double dev[4] = {0.5, 0.5, 0.5, 0.5}, out[3], aux = 0;
                meth->Evaluate(dev, out, &aux, 0);
            }
        }
        // From a file: lazy reads are bounded by the file's size.
        const std::string p = write_file(dir, "cut.icc", b);
        TICCDeviceProf f(p.c_str());
        if (f.GetStatus() == 0) {
            f.LoadTagData();
            f.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
            // Walks the whole table and asks for each entry by its signature, so tags that no
            // method needs are read from the shortened file as well.
            for (TObjEl *e = f.Table()->At(0); e; e = f.Table()->After(e))
                f.Table()->GetTag(static_cast<TTagEl *>(e)->Entry()->signature, 0);
        }
    }
    // A tag whose offset lies past the end of the profile.
    Bytes cprt;
    text(cprt, "text\0\0\0\0abc");
    cprt.resize(12, 0);
    Bytes bad = make_profile("prtr", "CMYK", "Lab ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}, {"cprt", cprt}});
    // 132 is the start of the table, 12 skips the first entry and 4 skips the signature. The
    // offset changes from 176 to 0xFF0000B0, far past the end.
    bad[132 + 12 + 4] = 0xff; // offset of "cprt"
    TICCProf m(bad.data(), uint32_t(bad.size()), false);
    // One bad entry must not spoil the profile: the entry stays in the table without a tag object,
    // and the intact neighbour still loads.
    EXPECT_EQ(m.GetStatus(), 0u);
    EXPECT_EQ(m.Table()->FindEntry(icc_sig("cprt"))->GetTag(), nullptr);
    EXPECT_NE(m.Table()->GetTag(icc_sig("wtpt"), 0), nullptr);
    const std::string bp = write_file(dir, "badoff.icc", bad);
    TICCProf f(bp.c_str());
    // The file-backed profile fails at the request for the tag. The error names the path and stays
    // in the table's status.
    EXPECT_EQ(f.Table()->GetTag(icc_sig("cprt"), 0), nullptr);
    EXPECT_TRUE(cap.saw("Cannot read from file: " + bp));
    EXPECT_EQ(f.Table()->Status(), ICC_FILE_ERROR);
}

TEST(IccLut, OversizedTablesAreRefusedBeforeAllocation)
{
    qxtest::ErrorCapture cap;
    // lut16 header claiming 15 inputs on 255 grid points: its size overflows any buffer.
    Bytes lut;
    text(lut, "mft2");
    be32(lut, 0);
    lut.push_back(15);
    lut.push_back(15);
    lut.push_back(255);
    lut.push_back(0);
    for (int i = 0; i < 9; ++i)
        s15(lut, 0);
    be16(lut, 65535);
    be16(lut, 65535);
    lut.resize(200, 0);
    TICCLut16A2BType t(icc_sig("A2B0"), lut.data(), uint32_t(lut.size()), 1, "Lab ");
    double in[15] = {}, out[15];
    // The 200 bytes cannot hold 255^15 grid nodes, so Evaluate has to return its failure code
    // instead of computing with a table. The status is read after that call.
    EXPECT_EQ(t.Evaluate(in, out, nullptr, 0), 2);
    EXPECT_EQ(t.GetStatus(), ICC_INVALID);
    EXPECT_TRUE(cap.saw("Error occurred while parsing lut data"));
    // lutAtoB with a CLUT of 15 inputs x 255 points in a few bytes.
    Bytes ab;
    text(ab, "mAB ");
    be32(ab, 0);
    ab.push_back(15);
    ab.push_back(3);
    be16(ab, 0);
    be32(ab, 0);
    be32(ab, 0);
    be32(ab, 0);
    // The fourth of the five offsets is the CLUT, placed at 32 directly after the tag's header.
    // The other four are 0, which means those elements are absent.
    be32(ab, 32);
    be32(ab, 0);
    // The grid size field always has 16 bytes, one for each possible input. Fifteen are set to 255
    // and the last is 0, which puts the precision byte at 32 + 16 = 48.
    ab.insert(ab.end(), 15, 255);
    ab.push_back(0);
    ab.push_back(2);
    ab.insert(ab.end(), 3, 0);
    ab.resize(128, 0);
    TICCLutA2BType a2b(icc_sig("A2B0"), ab.data(), uint32_t(ab.size()), 1);
    EXPECT_EQ(a2b.GetStatus(), ICC_INVALID);
    // Overwrites the precision byte at 48. ICC allows 1 or 2 bytes for each value, so 3 is
    // reported under its own message.
    ab[32 + 16] = 3;
    TICCLutA2BType prec(icc_sig("A2B0"), ab.data(), uint32_t(ab.size()), 1);
    EXPECT_TRUE(cap.saw("Wrong value for CLUT precision"));
}

TEST(IccTags, CurvesEvaluateAndInvert)
{
    // A curve with no points is the identity. Its 12 bytes are the signature, four reserved bytes
    // and the count.
    TICCSampledCurveType ident(icc_sig("kTRC"), curv({}).data(), 12, 1);
    double x = 0.3, y = -1;
    ident.Evaluate(&x, &y, nullptr, 0);
    EXPECT_DOUBLE_EQ(y, 0.3);
    Bytes g = curv({});
    // Byte 11 is the low byte of the count. One entry turns the tag into a pure exponent in 8.8
    // fixed point: 0x0233 is 563 / 256 = 2.19921875.
    g[11] = 1;
    g.push_back(0x02);
    g.push_back(0x33);
    TICCSampledCurveType gamma(icc_sig("kTRC"), g.data(), uint32_t(g.size()), 1);
    x = 0.5;
    gamma.Evaluate(&x, &y, nullptr, 0);
    const double gv = 0x233 / 256.0;
    EXPECT_NEAR(y, std::pow(0.5, gv), 1e-12);
    gamma.EvaluateInverse(&x, &y);
    EXPECT_NEAR(y, std::pow(0.5, 1 / gv), 1e-12);
    // The exponent is patched in the same buffer that was accepted with 0x0233, so only its value
    // can be the cause of the refusal, once for being too small and once for being too large.
    for (uint16_t bad : {uint16_t(0x0019), uint16_t(0x0a80)}) { // 0.098 and 10.5
        g[12] = uint8_t(bad >> 8);
        g[13] = uint8_t(bad);
        EXPECT_EQ(TICCSampledCurveType(icc_sig("kTRC"), g.data(), uint32_t(g.size()), 1).GetStatus(), ICC_BAD_VALUE);
    }
    std::vector<uint16_t> ramp(256);
    // The ramp ends at 0x7fff instead of 0xffff, since 255 x 0x7fff / 255 is 0x7fff. Such a table
    // counts as 15-bit data, so its last point must evaluate to 1.0 and not to about 0.5.
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = uint16_t(i * 0x7fff / 255);
    Bytes r = curv(ramp);
    TICCSampledCurveType c15(icc_sig("rTRC"), r.data(), uint32_t(r.size()), 1);
    x = 1;
    c15.Evaluate(&x, &y, nullptr, 0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    // One point above 0x7fff is enough for the table to be read as 16-bit data. The last point
    // then gives 32768 / 65535, about 0.500008.
    ramp.back() = 0x8000;
    r = curv(ramp);
    TICCSampledCurveType c16(icc_sig("rTRC"), r.data(), uint32_t(r.size()), 1);
    c16.Evaluate(&x, &y, nullptr, 0);
    EXPECT_NEAR(y, 0x8000 / 65535.0, 1e-12);
    x = 0.4;
    c16.Evaluate(&x, &y, nullptr, 0);
    double back = 0;
    // The inverse gets the curve's own result for 0.4 and has to lead back to it, although 0.4
    // need not fall on a table point.
    c16.EvaluateInverse(&y, &back);
    EXPECT_NEAR(back, 0.4, 1e-9);
    // A point count larger than the data is refused.
    Bytes lie = curv({1, 2});
    // The count now claims 200 points, which would need 400 bytes, while only four bytes of values
    // follow.
    lie[11] = 200;
    EXPECT_EQ(TICCSampledCurveType(icc_sig("rTRC"), lie.data(), uint32_t(lie.size()), 1).GetStatus(), ICC_BAD_VALUE);

    // Type 3 has a linear part below the last parameter and a power part from there on. An input
    // of 0.02 lies under 0.04045 and gives 0.02 / 12.92, about 0.00155; 0.5 takes the power branch
    // and gives about 0.214.
    Bytes srgb = para(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    TICCParametricCurveType p(icc_sig("rTRC"), srgb.data(), uint32_t(srgb.size()), 1);
    ASSERT_EQ(p.GetStatus(), 0u);
    x = 0.02;
    p.Evaluate(&x, &y, nullptr, 0);
    EXPECT_NEAR(y, 0.02 / 12.92, 1e-5);
    x = 0.5;
    p.Evaluate(&x, &y, nullptr, 0);
    EXPECT_NEAR(y, std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-4);
    p.EvaluateInverse(&y, &back);
    EXPECT_NEAR(back, 0.5, 1e-4);
    std::ostringstream os;
    p.Write(os, nullptr);
    // The parameters must survive reading and writing bit for bit, which holds only if they return
    // to the same 16.16 values.
    EXPECT_EQ(os.str(), std::string(srgb.begin(), srgb.end()));
    // ICC defines the function types 0 to 4, so 5 is refused whatever parameters follow it.
    Bytes five = para(5, {1});
    EXPECT_EQ(TICCParametricCurveType(icc_sig("rTRC"), five.data(), uint32_t(five.size()), 1).GetStatus(),
              ICC_BAD_VALUE);
}

TEST(IccTags, XYZTextAndDerivedNorms)
{
    // The same white is stored on four scales and must come back with Y as 1 each time. With scale
    // 200, for example, the stored X of 192.84 is read as 0.9642.
    for (double scale : {1.0, 100.0, 200.0, 2.0}) {
        Bytes w = xyz_tag(0.9642 * scale, 1.0 * scale, 0.8249 * scale);
        TICCXYZType t(icc_sig("wtpt"), w.data(), uint32_t(w.size()), 1);
        double xyz[3];
        t.GetXYZ(xyz);
        EXPECT_NEAR(xyz[0], 0.9642, 1e-4) << scale;
        EXPECT_NEAR(xyz[2], 0.8249, 1e-4) << scale;
    }
    qxtest::ErrorCapture cap;
    Bytes w24 = xyz_tag(0.9642, 1, 0.8249);
    // Four bytes are left over behind the first XYZ triple. They bring a warning, not a failure,
    // and are dropped on writing: 8 + 3 x 4 = 20 bytes remain.
    w24.resize(24, 0);
    TICCXYZType t24(icc_sig("wtpt"), w24.data(), 24, 1);
    EXPECT_TRUE(cap.saw("only first XYZ value will be read in"));
    std::ostringstream os;
    t24.Write(os, nullptr);
    EXPECT_EQ(os.str().size(), 20u);

    Bytes cmyk = make_profile("prtr", "CMYK", "Lab ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}});
    TICCProf p(cmyk.data(), uint32_t(cmyk.size()), false);
    double in[4] = {0.2, 0.2, 0.2, 0.2}, out[4];
    p.Table()->GetTag(icc_sig("_DNO"), 1)->Evaluate(in, out, nullptr, 0);
    EXPECT_NEAR(out[0], 0.8, 1e-12);
    // These are the ends of the 16-bit Lab coding: L 100.390625 and 127.996 map to 1, and -128
    // maps to 0. An L of 120 further down must be clamped to 1 instead of passing beyond it.
    double lab[3] = {100.390625, 127.996, -128}, n[3];
    p.Table()->GetTag(icc_sig("_LNO"), 1)->Evaluate(lab, n, nullptr, 0);
    EXPECT_NEAR(n[0], 1, 1e-12);
    EXPECT_NEAR(n[1], 1, 1e-12);
    EXPECT_NEAR(n[2], 0, 1e-12);
    lab[0] = 120;
    p.Table()->GetTag(icc_sig("_LNO"), 1)->Evaluate(lab, n, nullptr, 0);
    EXPECT_NEAR(n[0], 1, 1e-12);
    // The XYZ norm divides by 200, so 50 becomes 0.25.
    double fifty[3] = {50, 50, 50};
    p.Table()->GetTag(icc_sig("_XNO"), 1)->Evaluate(fifty, n, nullptr, 0);
    EXPECT_NEAR(n[0], 0.25, 1e-12);
    // Derived tags are appended once and never written.
    const int32_t before = p.Table()->Count();
    EXPECT_NE(p.Table()->GetTag(icc_sig("_LXR"), 1), nullptr);
    // The first request for a derived tag makes the table grow, and the second must find the same
    // tag again. A count that grew with every request would mean that duplicates are appended.
    const int32_t after = p.Table()->Count();
    EXPECT_NE(p.Table()->GetTag(icc_sig("_LXR"), 1), nullptr);
    EXPECT_EQ(p.Table()->Count(), after);
    EXPECT_GT(after, before);
    // An image-backed profile is written as the bytes it holds. Dropping the image first forces
    // the output to be built from the tag objects, where derived tags could slip in.
    p.ReleaseMemoryImage();
    std::ostringstream written;
    int32_t st = 0;
    p.Write(written, &st);
    TICCProf again(reinterpret_cast<const uint8_t *>(written.str().data()), uint32_t(written.str().size()), false);
    EXPECT_EQ(again.Head()->GetTagCount(), 1u);
    // "_LX " without "wtpt": both signatures are reported and nothing is appended.
    Bytes nowt = make_profile("prtr", "CMYK", "Lab ", {});
    TICCProf q(nowt.data(), uint32_t(nowt.size()), false);
    cap.take();
    EXPECT_EQ(q.Table()->GetTag(icc_sig("_LX "), 1), nullptr);
    // Signatures are reported as decimal numbers: 2004119668 is 0x77747074, "wtpt", and 1598838816
    // is 0x5F4C5820, "_LX ". Both the missing source and the tag derived from it must be named.
    EXPECT_TRUE(cap.saw("signature 2004119668"));
    EXPECT_TRUE(cap.saw("signature 1598838816"));
    EXPECT_EQ(q.Table()->Count(), 0);

    Bytes desc;
    text(desc, "desc");
    be32(desc, 0);
    be32(desc, 0);
    desc.resize(100, 0);
    // Bytes 8 to 11 hold the character count. A count of 0 is refused here, and 0x4001 below,
    // which also exceeds the 100 bytes the tag has.
    EXPECT_EQ(TICCTextDescrType(icc_sig("desc"), desc.data(), uint32_t(desc.size()), 1).GetStatus(), ICC_BAD_VALUE);
    desc[10] = 0x40;
    desc[11] = 0x01; // 16385
    EXPECT_EQ(TICCTextDescrType(icc_sig("desc"), desc.data(), uint32_t(desc.size()), 1).GetStatus(), ICC_BAD_VALUE);
}

TEST(IccTags, MultiLocalizedTextRewritesOffsets)
{
    Bytes b;
    text(b, "mluc");
    be32(b, 0);
    be32(b, 2);
    // Each record is 12 bytes: language, country, length in bytes and offset from the start of the
    // tag. With two records the strings begin at 16 + 24 = 40.
    be32(b, 12);
    const char16_t *s1 = u"ab", *s2 = u"xyz";
    be16(b, 0x656e);
    be16(b, 0x5553);
    be32(b, 4);
    be32(b, 40);
    be16(b, 0x6465);
    be16(b, 0x4445);
    be32(b, 6);
    // The second string follows the four bytes of "ab", at 40 + 4 = 44, and ends with the tag at
    // byte 50.
    be32(b, 44);
    for (const char16_t *p = s1; *p; ++p)
        be16(b, uint16_t(*p));
    for (const char16_t *p = s2; *p; ++p)
        be16(b, uint16_t(*p));
    MultiLocalizedUnicodeType m(icc_sig("desc"), b.data(), uint32_t(b.size()), 1);
    ASSERT_EQ(m.GetStatus(), 0u);
    // The text of the tag is that of its first record, converted to plain characters.
    EXPECT_STREQ(static_cast<const char *>(m.GetData()), "ab");
    // Eleven characters need 22 bytes where there were four, so the old offsets no longer hold.
    // Reading the written bytes back shows whether the records were adjusted.
    m.SetText("longer text");
    std::ostringstream os;
    m.Write(os, nullptr);
    const std::string w = os.str();
    MultiLocalizedUnicodeType r(icc_sig("desc"), reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), 1);
    EXPECT_STREQ(static_cast<const char *>(r.GetData()), "longer text");
    EXPECT_EQ(r.GetSize(), m.GetSize());
    // A record whose string lies outside the tag is refused.
    b[16 + 12 + 8 + 3] = 200;
    // Byte 39 is the low byte of the second record's offset. Changed from 44 to 200 it points past
    // the 50 bytes of the tag, and that one record makes the whole tag invalid.
    EXPECT_EQ(MultiLocalizedUnicodeType(icc_sig("desc"), b.data(), uint32_t(b.size()), 1).GetStatus(), ICC_BAD_VALUE);
}

TEST(IccLut, Lut16RoundTripSharingAndGamut)
{
    // Each grid node returns its own coordinate, which makes the table an identity. Zero curve
    // entries leave only the CLUT to act on the values.
    Bytes a2b = mft2(3, 3, 5, 0, 0, [](const std::vector<double> &x, int o) { return x[size_t(o)]; });
    Bytes gamt = mft2(3, 1, 3, 2, 2, [](const std::vector<double> &, int) { return 0.01; });
    Bytes prof = make_profile("prtr", "RGB ", "Lab ",
                              {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}, {"A2B0", a2b}, {"A2B1", {}, 1}, {"gamt", gamt}});
    TICCProf p(prof.data(), uint32_t(prof.size()), false);
    ASSERT_EQ(p.GetStatus(), 0u);
    // A2B1 has no data of its own and takes the offset of entry 1, A2B0. Both signatures must lead
    // to one tag object, so a change made through either is seen by both.
    TICCTag *t0 = p.Table()->GetTag(icc_sig("A2B0"), 1), *t1 = p.Table()->GetTag(icc_sig("A2B1"), 1);
    EXPECT_EQ(t0, t1);
    // Size without curves: 52 + 2 x nodes x outputs.
    EXPECT_EQ(t0->GetSize(), 52u + 2u * 125u * 3u);
    double in[3] = {0.3, 1.4, -0.2}, out[3];
    ASSERT_EQ(t0->Evaluate(in, out, nullptr, 0), 0);
    EXPECT_NEAR(out[0], 0.3, 1e-4);
    EXPECT_NEAR(out[1], 1.0, 1e-4); // clamped before the table
    EXPECT_NEAR(out[2], 0.0, 1e-4);
    double aux = 0;
    ASSERT_EQ(p.Table()->GetTag(icc_sig("gamt"), 1)->Evaluate(in, out, &aux, 0), 0);
    EXPECT_NEAR(aux, 3.7569426615253343, 0.005); // 0.01 as stored in 16 bits
    // The gamut tag puts its result in aux and hands the values on unchanged: 1.4 is still there,
    // although the A2B table clamps it.
    EXPECT_EQ(out[1], 1.4);
    std::ostringstream os;
    t0->Write(os, nullptr);
    // The tag's 802 bytes are followed by padding to a multiple of four, so only the leading part
    // is compared.
    EXPECT_EQ(os.str().substr(0, a2b.size()), std::string(a2b.begin(), a2b.end()));
    EXPECT_EQ(os.str().size() % 4, 0u);
    p.ReleaseMemoryImage();
    std::ostringstream whole;
    p.Write(whole, nullptr);
    const std::string w = whole.str();
    TICCProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    // Both entries must point to one block again after writing. A second copy of the table would
    // add 804 bytes, which the comparison of sizes below would also show.
    EXPECT_EQ(back.Table()->FindEntry(icc_sig("A2B0"))->offset, back.Table()->FindEntry(icc_sig("A2B1"))->offset);
    EXPECT_EQ(w.size(), prof.size());
}

TEST(IccLut, Lut8TablesMustHave256Entries)
{
    const double id[2] = {0, 1};
    const double *tables[3] = {id, id, id};
    // Two grid points on three inputs give 8 nodes of three outputs each.
    std::vector<double> clut(8 * 3, 0.5);
    TICCLut8A2BType t(icc_sig("A2B0"), 3, 3, 2, nullptr, nullptr, clut.data(), nullptr, 1);
    ASSERT_EQ(t.GetStatus(), 0u);
    qxtest::ErrorCapture cap;
    // The tables hold only two values each, so the wrong count has to be refused before anything
    // is read from them.
    EXPECT_EQ(t.SetInputTables(255, tables), 7);
    EXPECT_TRUE(cap.saw("Input channel curves for ticclut8type must have 256 steps."));
    std::ostringstream os;
    t.Write(os, nullptr);
    const std::string w = os.str();
    TICCLut8A2BType r(icc_sig("A2B0"), reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), 1, "Lab ");
    std::ostringstream os2;
    r.Write(os2, nullptr);
    // The bytes of two writes are compared instead of values, because 0.5 has no exact 8-bit code;
    // it would be 127.5 of 255. After the first rounding nothing may change any more.
    EXPECT_EQ(os2.str(), w);
}

// Tables of fewer than 2 entries cannot describe a curve: a lut16 side gets the 2-entry identity
// and the caller's short tables are not read past their end.
TEST(IccLut, Lut16TablesOfOneEntryGiveTheIdentity)
{
    std::vector<double> clut(8 * 3, 0.5);
    // Null stands for curves that are not supplied. The tag starts with two entries on each side,
    // the count it must still have after every call in the loop.
    TICCLut16A2BType t(icc_sig("A2B0"), 3, 3, 2, 2, 2, nullptr, nullptr, clut.data(), nullptr, 1);
    ASSERT_EQ(t.GetStatus(), 0u);
    for (int32_t entries : {1, 0, -3}) {
        std::vector<std::unique_ptr<double[]>> owned;
        const double *tables[3];
        for (auto &tb : tables) {
            // Each table is its own allocation of one element, so the sanitizer notices a read of
            // a second one. The value 0.25 is neither end of the identity and would show up if it
            // were used.
            owned.emplace_back(new double[1]{0.25});
            tb = owned.back().get();
        }
        EXPECT_EQ(t.SetInputTables(entries, tables), 0) << entries;
        EXPECT_EQ(t.SetOutputTables(entries, tables), 0) << entries;
        EXPECT_EQ(t.GetInputEntryCount(), 2) << entries;
        EXPECT_EQ(t.GetOutputEntryCount(), 2) << entries;
        double a[3][2], b[3][2];
        double *ra[3] = {a[0], a[1], a[2]}, *rb[3] = {b[0], b[1], b[2]};
        int32_t n = 0;
        // The entry count is returned through n, and the rows are filled through the pointers in
        // ra, which lead into the array a.
        ASSERT_EQ(t.GetInputTables(&n, ra), 0);
        ASSERT_EQ(n, 2);
        ASSERT_EQ(t.GetOutputTables(&n, rb), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(a[c][0], 0.0);
            EXPECT_EQ(a[c][1], 1.0);
            EXPECT_EQ(b[c][0], 0.0);
            EXPECT_EQ(b[c][1], 1.0);
        }
    }
    // Made with one-entry tables: the identity too.
    std::vector<std::unique_ptr<double[]>> owned;
    const double *tables[3];
    for (auto &tb : tables) {
        owned.emplace_back(new double[1]{0.25});
        tb = owned.back().get();
    }
    TICCLut16A2BType made(icc_sig("A2B0"), 3, 3, 2, 1, 1, nullptr, tables, clut.data(), tables, 1);
    ASSERT_EQ(made.GetStatus(), 0u);
    EXPECT_EQ(made.GetInputEntryCount(), 2);
    // Two input entries for three channels make 6 values, and 8 nodes plus 2 output entries for
    // three channels make 30. The size is 52 + 2 x 36 = 124 bytes.
    EXPECT_EQ(made.GetSize(), 52u + 2u * (2u * 3u + (8u + 2u) * 3u));
}

TEST(IccMethods, ContextsAndListSelection)
{
    // The second argument takes part in the matching: 3 and 1 match in both directions, -1 matches
    // anything, and 0 does not match 1.
    TICCMethodContext abs(ICC_DEV2XYZ, 3, 2), rel(ICC_DEV2XYZ, 1, 2), any(ICC_DEV2XYZ, -1, -1);
    EXPECT_TRUE(abs.Matches(rel));
    EXPECT_TRUE(rel.Matches(abs));
    EXPECT_TRUE(abs.Matches(any));
    EXPECT_FALSE(TICCMethodContext(ICC_DEV2XYZ, 0, 2).Matches(rel));
    // The illuminant name is accepted in lower case, and null sets no condition for the second
    // argument.
    EXPECT_TRUE(rel.AcceptsConditions("cie illuminant d50", nullptr));
    EXPECT_FALSE(rel.AcceptsConditions("D65", nullptr));

    const std::string src = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(src))
        GTEST_SKIP();
    TICCDeviceProf p(src.c_str());
    TICCDeviceMethod *m = p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Context()->Priority(), 2);
    EXPECT_EQ(p.GetMethod(TICCMethodContext(ICC_DEV2XYZ, 0, 0)), nullptr); // no gray method for CMYK
    // The B2A methods of a printer profile pass through the gamut tag, which this one lacks.
    EXPECT_EQ(p.GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, 1, 2)), nullptr);
    char name[6];
    // "default_cmyk.icc" needs 17 bytes with its terminator. A buffer of six must give an error
    // code, not a shortened name with status 0.
    EXPECT_EQ(p.GetProfileName(name, 6), 2u);
    char big[64];
    EXPECT_EQ(p.GetProfileName(big, 64), 0u);
    EXPECT_STREQ(big, "default_cmyk.icc");
}

TEST(IccDeviceProfile, CreatedFromTablesOpensInLcms)
{
    qxtest::ErrorCapture cap;
    const char *inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const char *groups[] = {"process", "process", "process", "process"};
    const int ga = 5, gb = 9;
    // The sizes are nodes times outputs: 5^4 = 625 nodes with three Lab values, 9^3 = 729 nodes
    // with four inks, and one gamut value for each of the 729.
    std::vector<double> a2b(size_t(ga * ga * ga * ga) * 3), b2a(size_t(gb * gb * gb) * 4),
        gamut(size_t(gb * gb * gb), 0);
    // A2B: device values (1 = no ink) to a plausible Lab, first input fastest.
    for (int i = 0; i < ga * ga * ga * ga; ++i) {
        double d[4];
        int r = i;
        for (int k = 0; k < 4; ++k) {
            // Takes the base-5 digits of the node number, lowest first. Node 7 gives d = {0.5,
            // 0.25, 0, 0}. This order is the reverse of the one in mft2.
            d[k] = double(r % ga) / (ga - 1);
            r /= ga;
        }
        // The mean ink amount runs from 0 on paper to 1 with all inks full, so L goes from 95 to
        // 10. These are the two values checked through lcms2 below.
        const double ink = (4 - d[0] - d[1] - d[2] - d[3]) / 4;
        a2b[size_t(i) * 3] = 95 - 85 * ink;
        // Multiplying by d[3], which is 1 without black, lets a and b fade to 0 as black
        // increases.
        a2b[size_t(i) * 3 + 1] = 40 * ((1 - d[1]) - (1 - d[0])) * d[3];
        a2b[size_t(i) * 3 + 2] = 40 * ((1 - d[2]) - 0.5 * (1 - d[0])) * d[3];
    }
    for (size_t i = 0; i < b2a.size(); ++i)
        b2a[i] = 0.5;
    const double white[3] = {96.42, 100, 82.49};
    // The arrays describe only four inks, so a count of 16 must be refused before the names are
    // read.
    TICCDeviceProf bad(16, "print", inks, groups, ga, nullptr, a2b.data(), gb, b2a.data(), nullptr, gamut.data(), white,
                       "x", nullptr, 0);
    EXPECT_EQ(bad.GetStatus(), ICC_INVALID);
    EXPECT_TRUE(cap.saw("number of inks must be in the range 1 --> 15"));
    const uint8_t priv[] = "black generation";
    // The private data is passed with its length, 16, which leaves out the terminating zero of the
    // array.
    TICCDeviceProf p(4, "print", inks, groups, ga, nullptr, a2b.data(), gb, b2a.data(), nullptr, gamut.data(), white,
                     "Test CMYK", priv, 16);
    ASSERT_EQ(p.GetStatus(), 0u);
    qxtest::ScratchDir dir;
    const std::string out = dir / "made.icc";
    ASSERT_EQ(p.Save(out.c_str()), 0u);
    // Opening the file with a second, independent reader checks the layout and the ink direction,
    // which a round trip through the same classes could not show to be wrong.
    cmsHPROFILE h = cmsOpenProfileFromFile(out.c_str(), "r");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigLabData);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(xf, nullptr);
    // lcms2 sees ICC values (0 = no ink): paper white and full black.
    double paper[4] = {0, 0, 0, 0}, black[4] = {100, 100, 100, 100}, l1[3], l2[3];
    cmsDoTransform(xf, paper, l1, 1);
    cmsDoTransform(xf, black, l2, 1);
    EXPECT_NEAR(l1[0], 95, 0.5);
    EXPECT_NEAR(l2[0], 10, 0.5);
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    // Device -> XYZ -> device through the gamut tag and the B2A table.
    TICCDeviceMethod *fwd = p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, 1, 2));
    TICCDeviceMethod *inv = p.GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, 1, 2));
    ASSERT_NE(fwd, nullptr);
    ASSERT_NE(inv, nullptr);
    const auto &sigs = inv->Signatures();
    // The gamut tag has to be part of the inverse chain, since the aux value checked below comes
    // from it.
    EXPECT_NE(std::find(sigs.begin(), sigs.end(), icc_sig("gamt")), sigs.end());
    double dev[4] = {1, 1, 1, 1}, xyz[3], devout[4], aux = -1;
    ASSERT_EQ(fwd->Evaluate(dev, xyz, &aux, 0), 0);
    // Paper has L = 95, so Y is 100 x ((95 + 16) / 116)^3, about 87.6 on a scale where white is
    // 100.
    EXPECT_NEAR(xyz[1], 100 * std::pow((95 + 16) / 116.0, 3), 0.2);
    ASSERT_EQ(inv->Evaluate(xyz, devout, &aux, 0), 0);
    EXPECT_NEAR(devout[0], 0.5, 0.01); // the B2A table holds 0.5 everywhere
    EXPECT_NEAR(aux, 0, 1e-9);         // gamut distance 0
    TICCDeviceProf back(out.c_str());
    int32_t size = 0;
    const uint8_t *d = back.GetPrivateData(&size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d), size_t(size)), "black generation");
    EXPECT_EQ(back.HasOwnRightsText(), 1);
    // Ink numbers start at 1: 2 is the second ink. Numbers past the last ink give an empty string.
    EXPECT_STREQ(back.GetInkName(2), "Magenta");
}

TEST(IccProfile, NamesDumpsAndOddTags)
{
    Bytes desc;
    text(desc, "desc");
    be32(desc, 0);
    // The count of 13 includes the terminating zero after the 12 characters of the name.
    be32(desc, 13);
    text(desc, "My Profile 1");
    desc.push_back(0);
    // The 78 zero bytes are the empty remainder of the type: 4 + 4 for the Unicode language code
    // and count, 2 + 1 for the script code and its count, and a fixed 67-byte field.
    desc.resize(desc.size() + 78, 0);
    Bytes clrt_bad;
    text(clrt_bad, "xxxx\0\0\0\0\0\0\0\0");
    clrt_bad.resize(16, 7);
    Bytes weird;
    text(weird, "zzzz");
    weird.resize(40, 1);
    Bytes p = make_profile("mntr", "RGB ", "XYZ ",
                           {{"desc", desc}, {"clrt", clrt_bad}, {"A2B0", weird}, {"wtpt", xyz_tag(0.95, 1, 1.09)}});
    qxtest::ErrorCapture cap;
    TICCDeviceProf prof(p.data(), uint32_t(p.size()), true);
    ASSERT_EQ(prof.GetStatus(), 0u);
    // The table of unknown type is only reported; the profile still opens with status 0, and its
    // other tags stay usable.
    EXPECT_TRUE(cap.saw("LUT tag is of unknown type"));
    char name[64];
    EXPECT_EQ(prof.GetProfileName(name, sizeof name), 0u);
    // An image in memory has no file name, so the name comes from the "desc" text with its spaces
    // replaced by underscores.
    EXPECT_STREQ(name, "My_Profile_1");
    EXPECT_EQ(prof.GetProfileName(name, 1), 2u);
    // A type signature that does not belong to the tag must not make it disappear. It is held as
    // an unknown type, which allows its bytes to be written back.
    EXPECT_NE(dynamic_cast<TICCUnknownType *>(prof.Table()->GetTag(icc_sig("clrt"), 0)), nullptr);
    // Written object-backed: the unknown A2B0 and the clrt bytes stay as they were.
    prof.ReleaseMemoryImage();
    std::ostringstream os;
    int32_t st = 0;
    prof.Write(os, &st);
    const std::string w = os.str();
    TICCProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    EXPECT_EQ(back.Head()->GetTagCount(), 4u);
    const TICCTagTEntry *ae = back.Table()->FindEntry(icc_sig("A2B0"));
    ASSERT_NE(ae, nullptr);
    EXPECT_EQ(w.substr(ae->offset, ae->size), std::string(weird.begin(), weird.end()));
    const TICCTagTEntry *ce = back.Table()->FindEntry(icc_sig("clrt"));
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(w.substr(ce->offset, clrt_bad.size()), std::string(clrt_bad.begin(), clrt_bad.end()));
    Bytes nodesc = make_profile("mntr", "RGB ", "XYZ ", {});
    TICCProf nd(nodesc.data(), uint32_t(nodesc.size()), false);
    EXPECT_EQ(nd.GetProfileName(name, sizeof name), 0u);
    // With neither a file name nor a description tag there is still a fixed name to return.
    EXPECT_STREQ(name, "icc");
    // A dump holds the header banner and every tag.
    qxtest::ScratchDir dir;
    const std::string dump = dir / "dump.txt";
    EXPECT_EQ(prof.Dump(dump.c_str()), 0u);
    const Bytes d = read_file(dump);
    const std::string ds(d.begin(), d.end());
    EXPECT_NE(ds.find("*  HEADER  *"), std::string::npos);
    // Every header field on its own line, the colon in column 40.
    EXPECT_NE(ds.find("\nEmbedded(0 if false,1 if true)         : 0\n"), std::string::npos);
    EXPECT_NE(ds.find("\nCannot be used independently\n(0 if false,1 if true)                 : 0\n"),
              std::string::npos);
    EXPECT_NE(ds.find("*  TAG DATA  *"), std::string::npos);
    EXPECT_NE(ds.find("Text: My Profile 1"), std::string::npos);
}

TEST(IccMethods, MethodLimits)
{
    Bytes p = make_profile("mntr", "RGB ", "XYZ ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}});
    TICCDeviceProf prof(p.data(), uint32_t(p.size()), false);
    qxtest::ErrorCapture cap;
    // The signature itself is valid and can be derived for this profile, so only the number of
    // 1025 can be the cause of the refusal. The object then stays unusable, and Evaluate returns
    // its status.
    std::vector<uint32_t> many(1025, icc_sig("_DNO"));
    TICCDeviceMethod m(prof.Table(), many.data(), 1025, nullptr, "x");
    EXPECT_EQ(m.Status(), 2);
    EXPECT_TRUE(cap.saw("device method ctor called with too much tags"));
    double in[3] = {0.2, 0.4, 0.6}, out[3], aux = 0;
    EXPECT_EQ(m.Evaluate(in, out, &aux, 0), 2);
    // "_DNO" normalises the device values and "_dno" undoes it, so the chain must return its
    // input.
    const uint32_t chain[] = {icc_sig("_DNO"), icc_sig("_dno")};
    TICCDeviceMethod ok(prof.Table(), chain, 2, new TICCMethodContext(ICC_DEVNORM, 0, 0), "norm");
    EXPECT_EQ(ok.GetChannelCount(), 3);
    ASSERT_EQ(ok.Evaluate(in, out, &aux, 0), 0);
    EXPECT_NEAR(out[2], 0.6, 1e-12);
    const uint32_t missing[] = {icc_sig("_DNO"), icc_sig("A2B1")};
    TICCDeviceMethod bad(prof.Table(), missing, 2, nullptr, "bad");
    // A chain with a tag the profile does not have is marked by a channel count of -1, which
    // callers must check before they size a buffer by it.
    EXPECT_EQ(bad.GetChannelCount(), -1);
    // A matrix profile without colorants has no matrix method.
    EXPECT_EQ(prof.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1)), nullptr);
}

TEST(IccProfile, CopiesShareTheImageAndImageBackedSavesKeepTheirBytes)
{
    const std::string src = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (!std::filesystem::exists(src))
        GTEST_SKIP();
    TICCDeviceProf p(src.c_str());
    EXPECT_EQ(p.GetFileSize(), int32_t(std::filesystem::file_size(src)));
    TICCDeviceProf copy(p); // the source becomes image-backed
    int32_t len = 0;
    const uint8_t *img = p.GetMemoryImage(&len);
    ASSERT_NE(img, nullptr);
    int32_t len2 = 0;
    // Both objects must return the same pointer, which shows that the image is shared and not
    // duplicated.
    EXPECT_EQ(copy.GetMemoryImage(&len2), img);
    EXPECT_EQ(copy.GetStatus(), 0u);
    qxtest::ScratchDir dir;
    const std::string out = dir / "renamed.icc";
    ASSERT_EQ(copy.Save(out.c_str()), 0u);
    const Bytes a = read_file(src), b = read_file(out);
    EXPECT_EQ(a, b); // image-backed: written as the bytes it holds
    TICCProf empty;
    qxtest::ErrorCapture cap;
    // A profile without a file has no file size, and -1 tells this apart from an empty file.
    EXPECT_EQ(empty.GetFileSize(), -1);
    EXPECT_TRUE(cap.saw("GetFileSize: Not yet supported for memory profiles"));
    // A failed save leaves no file behind.
    EXPECT_EQ(copy.Save((dir / "no/such/dir/x.icc").c_str()), ICC_FILE_ERROR);
    EXPECT_TRUE(cap.saw("Unable to save Icc profile with filename"));
}

TEST(IccDeviceProfile, TablesRoundTripThroughNormalisation)
{
    const char *inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
    const char *groups[] = {"process", "process", "process", "process"};
    // Two grid points give 2^4 = 16 nodes with three values for A2B and 2^3 = 8 nodes with four
    // values for B2A.
    std::vector<double> a2b(16 * 3, 50), b2a(8 * 4, 0.5), gamut(8, 0);
    const double white[3] = {96.42, 100, 82.49};
    std::vector<std::vector<double>> tables(4, std::vector<double>(256));
    std::vector<const double *> tp;
    for (int c = 0; c < 4; ++c) {
        // Each ink gets its own exponent, 1.0, 1.3, 1.6 and 1.9, so that mixed-up channels would
        // be noticed.
        for (int j = 0; j < 256; ++j)
            tables[size_t(c)][size_t(j)] = std::pow(j / 255.0, 1.0 + c * 0.3);
        tp.push_back(tables[size_t(c)].data());
    }
    TICCDeviceProf p(4, "print", inks, groups, 2, tp.data(), a2b.data(), 2, b2a.data(), nullptr, gamut.data(), white,
                     "tables", nullptr, 0);
    ASSERT_EQ(p.GetStatus(), 0u);
    // Stored for ICC values: normalised (1 - v) and reversed, so the table reads back unchanged.
    std::vector<std::vector<double>> got(4, std::vector<double>(256));
    std::vector<double *> gp;
    for (auto &g : got)
        gp.push_back(g.data());
    int32_t entries = 0;
    ASSERT_EQ(p.GetInputTables(icc_sig("A2B1"), &entries, gp.data()), 0);
    EXPECT_EQ(entries, 256);
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 256; j += 17)
            EXPECT_NEAR(got[size_t(c)][size_t(j)], tables[size_t(c)][size_t(j)], 1e-12) << c << " " << j;
    int32_t raw_entries = 0;
    std::vector<double> raw(256);
    // Only the first channel is asked for; the null pointers stand for channels the caller does
    // not want.
    double *rp[4] = {raw.data(), nullptr, nullptr, nullptr};
    ASSERT_EQ(p.Table()->GetInputTables(icc_sig("A2B1"), &raw_entries, rp), 0);
    // The table object returns the stored form, in which entry j is 1 - v[255 - j]. Entry 0 is
    // therefore 1 - 1 = 0, whereas the profile's own GetInputTables undoes this step.
    EXPECT_NEAR(raw[0], 1 - tables[0][255], 1e-12);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(p.SetInputTables(icc_sig("B2A0"), 256, tp.data()), 2);
    EXPECT_TRUE(cap.saw("The method \"SetInputTables\" has only sense for A2Bx tags"));
    EXPECT_EQ(p.GetOutputTables(icc_sig("A2B0"), &entries, gp.data()), 2);
    // A2B0 and A2B2 share the A2B1 object: setting tables on one is seen by all.
    for (auto &t : tables)
        for (double &v : t)
            v = 1 - v;
    // The tables were replaced by their complements first, so old values could not pass the
    // comparison that follows through A2B2.
    ASSERT_EQ(p.SetInputTables(icc_sig("A2B0"), 256, tp.data()), 0);
    ASSERT_EQ(p.GetInputTables(icc_sig("A2B2"), &entries, gp.data()), 0);
    EXPECT_NEAR(got[1][100], tables[1][100], 1e-12);
    double w[3];
    ASSERT_EQ(p.GetMediaWhitePoint(w), 0);
    // The white point is returned on the scale on which it was given, with Y at 100, not at 1. The
    // tolerance leaves room for 16.16 rounding.
    EXPECT_NEAR(w[1], 100, 1e-3);
    EXPECT_STREQ(p.GetInkName(5), "");
    EXPECT_STREQ(p.GetManufacturerDescription(), "unknown");
}

#include <random>

// Damaged profiles: random byte changes of real profiles (tag table, tag types, lookup-table
// headers) are opened, fully loaded and evaluated; the sanitizers catch any read out of bounds.
TEST(IccProfile, RandomlyDamagedProfilesAreHandled)
{
    const char *sources[] = {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                             "/usr/share/color/icc/ghostscript/ps_cmyk.icc", "/usr/share/color/icc/colord/sRGB.icc",
                             "/usr/share/color/icc/Gray.icc", "/usr/share/color/icc/colord/Crayons.icc"};
    qxtest::ErrorCapture quiet;
    // The fixed seed gives the same sequence of damage on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(1234);
    int opened = 0;
    for (const char *src : sources) {
        if (!std::filesystem::exists(src))
            continue;
        const Bytes orig = read_file(src);
        for (int round = 0; round < 60; ++round) {
            Bytes b = orig;
            const int changes = 1 + int(rng() % 8);
            for (int c = 0; c < changes; ++c) {
                // Mostly the header, tag table and first bytes of tags, where counts live.
                const size_t limit = rng() % 2 ? std::min<size_t>(b.size(), 512) : b.size();
                b[rng() % limit] = uint8_t(rng());
            }
            // About one image in four is also shortened, so the tag table can name data that is no
            // longer there.
            if (rng() % 4 == 0)
                b.resize(rng() % b.size());
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
            std::copy(b.begin(), b.end(), exact.get());
            TICCDeviceProf p(exact.get(), uint32_t(b.size()), false);
            // A refused image is a valid outcome; only those that still open are worked through.
            if (p.GetStatus() != 0)
                continue;
            ++opened;
            for (int type : {ICC_DEV2XYZ, ICC_DEV2PCSXYZ, ICC_XYZ2DEV, ICC_PCSXYZ2DEV, ICC_LAB2DEV, ICC_DEV2DEV}) {
                TICCDeviceMethod *m = p.GetMethod(TICCMethodContext(type, -1, -1));
                // A negative channel count has to be skipped here, because as a size_t it would
                // ask for a huge vector.
                if (!m || m->InputChannels() < 0)
                    continue;
                std::vector<double> in(size_t(m->InputChannels()), 0.4), out(256);
                double aux = 0;
                m->Evaluate(in.data(), out.data(), &aux, 0);
            }
            std::ostringstream os;
            int32_t st = 0;
            p.ReleaseMemoryImage();
            p.Write(os, &st);
        }
    }
    // With all five files present there are 300 rounds. The lower limit keeps the test from
    // passing when nearly every image is already refused on opening and the loading code hardly
    // runs.
    EXPECT_GT(opened, 50);
}

// Random tag data behind every type signature: constructed, sized, evaluated and written.
TEST(IccTags, RandomTagDataIsHandled)
{
    qxtest::ErrorCapture quiet;
    std::mt19937 rng(77);
    // The order must agree with the cases of the switch below, because round % 12 selects both the
    // signature and the class that receives it.
    const char *types[] = {"mft1", "mft2", "mAB ", "mBA ", "curv", "para",
                           "desc", "mluc", "clrt", "text", "data", "XYZ "};
    for (int round = 0; round < 3000; ++round) {
        const char *type = types[round % 12];
        Bytes b(size_t(rng() % 300), 0);
        // Three bytes in four lie between 0 and 3, which keeps counts and sizes small enough to
        // pass the first checks and reach the code behind them. The fourth can be anything.
        for (auto &x : b)
            x = uint8_t(rng() % 4 == 0 ? rng() : rng() % 4);
        if (b.size() >= 4)
            std::memcpy(b.data(), type, 4);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
        std::copy(b.begin(), b.end(), exact.get());
        const uint8_t *d = exact.get();
        const uint32_t n = uint32_t(b.size());
        std::unique_ptr<TICCTag> t;
        switch (round % 12) {
        case 0:
            t.reset(new TICCLut8A2BType(icc_sig("A2B0"), d, n, 1, "Lab "));
            break;
        case 1:
            t.reset(new TICCLut16B2AType(icc_sig("B2A0"), d, n, 1, "XYZ "));
            break;
        case 2:
            t.reset(new TICCLutA2BType(icc_sig("A2B0"), d, n, 1));
            break;
        case 3:
            t.reset(new TICCLutB2AGamtType(icc_sig("gamt"), d, n, 1));
            break;
        case 4:
        case 5:
            // Both curve types go through the factory, which has to choose the class from the
            // data. It must return an object even for data too short to hold a signature, since
            // the status is read from it below.
            t.reset(ICCCurveFactory(icc_sig("rTRC"), d, n, 1));
            break;
        case 6:
            t.reset(new TICCTextDescrType(icc_sig("desc"), d, n, 1));
            break;
        case 7:
            t.reset(new MultiLocalizedUnicodeType(icc_sig("desc"), d, n, 1));
            break;
        case 8:
            t.reset(new TICCColorantTableType(icc_sig("clrt"), d, n, 1));
            break;
        case 9:
            t.reset(new TICCTextType(icc_sig("cprt"), d, n, 1));
            break;
        case 10:
            t.reset(new TICCDataType(icc_sig("zrbd"), d, n, 1));
            break;
        default:
            t.reset(new TICCXYZType(icc_sig("wtpt"), d, n, 1));
            break;
        }
        if (t->GetStatus() != 0)
            continue;
        t->GetSize();
        t->GetData();
        // Sixteen inputs cover the 15 channels a profile can have; values not listed are zero.
        double in[16] = {0.3, 0.6, 0.9, 0.1, 0.5}, out[256], aux = 0;
        t->Evaluate(in, out, &aux, 0);
        t->EvaluateInverse(in, out);
        double odd[16];
        // Every third value is NaN, and the others lie far outside any range, with both signs. Any
        // index computed from them must still land inside the tables.
        for (int i = 0; i < 16; ++i)
            odd[i] = i % 3 == 0 ? std::nan("") : (i % 3 == 1 ? 1e300 : -1e300);
        t->Evaluate(odd, out, &aux, 0);
        t->EvaluateInverse(odd, out);
        std::ostringstream os;
        t->Write(os, nullptr);
    }
}

TEST(IccProfile, DamagedLookupTableIsWrittenAsRead)
{
    Bytes lut = mft2(3, 3, 3, 0, 0, [](const std::vector<double> &x, int o) { return x[size_t(o)]; });
    // Byte 10 is the grid size. 200^3 nodes with three 16-bit outputs would take 48 million bytes,
    // while the tag holds 214.
    lut[10] = 200; // grid points: the table no longer fits the tag
    Bytes p = make_profile("prtr", "RGB ", "Lab ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}, {"A2B0", lut}});
    TICCProf prof(p.data(), uint32_t(p.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    qxtest::ErrorCapture cap;
    std::ostringstream os;
    int32_t st = 0;
    prof.Write(os, &st);
    const std::string w = os.str();
    TICCProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    ASSERT_EQ(back.GetStatus(), 0u);
    EXPECT_EQ(back.Head()->GetTagCount(), 2u);
    // The header's size has to match what was really written, even though one tag could not be
    // parsed.
    EXPECT_EQ(back.Head()->GetProfileSize(), w.size());
    EXPECT_TRUE(cap.saw("Error occurred while parsing lut data"));
    const TICCTagTEntry *ae = back.Table()->FindEntry(icc_sig("A2B0"));
    ASSERT_NE(ae, nullptr);
    // A table that cannot be parsed is passed through byte for byte, with the impossible grid size
    // still in it, not dropped or rewritten as an empty one.
    EXPECT_EQ(w.substr(ae->offset, ae->size), std::string(lut.begin(), lut.end()));
}

TEST(IccMethods, NormMethodsRefuseAMethodListThatFailed)
{
    const std::string src = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(src))
        GTEST_SKIP();
    qxtest::ErrorCapture cap;
    TICCDeviceProf p(src.c_str());
    ASSERT_EQ(p.GetStatus(), 0u);
    // A sound list gets the three norm methods and loses them again.
    ASSERT_EQ(p.MakeNormMethods(), 0);
    EXPECT_NE(p.GetMethodByType(ICC_LABNORM, 1), nullptr);
    p.RemoveNormMethods();
    // A list whose making failed is dropped, reported, and its status is the profile's.
    ASSERT_NE(p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1)), nullptr);
    ASSERT_NE(p.Methods(), nullptr);
    // The status is set by hand to stand for a list whose construction ran out of memory, which
    // could not be brought about reliably here.
    p.Methods()->status = ICC_NOMEM;
    EXPECT_EQ(p.MakeNormMethods(), int32_t(ICC_NOMEM));
    EXPECT_TRUE(cap.saw("Unable to make norm methods needed for construction of ICC profile out of QXCMS data"));
    // The list is deleted from the profile, so method pointers taken from it earlier must not be
    // used after a failed call.
    EXPECT_EQ(p.Methods(), nullptr);
    EXPECT_EQ(p.GetStatus(), uint32_t(ICC_NOMEM));
    // With a failure in its status the profile must not build a new list on request, although the
    // same request succeeded before.
    EXPECT_EQ(p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1)), nullptr);
}
