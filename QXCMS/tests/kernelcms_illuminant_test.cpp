// Illuminants, observers and measurement geometries: files, the factory, names and kinds.
#include "tcolorimetry.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Builds illuminants from small sampled spectra and checks four things: the binary and text forms
// read back, lookup through a factory, the size limit on writing, and the names and indices of
// observers and geometries. Files go to a scratch directory local to each test, so no test depends
// on another's output. Constructors report failure through Status(), where 0 is success, so the
// refusal tests compare exact codes to tell one cause from another.
TEST(Illuminant, FilesRoundTripAndBadFilesAreRefused)
{
    qxtest::ScratchDir dir;
    const double wl[] = {380, 730}, v[] = {0.5, 1.5};
    TSpectrum s(2, wl, v);
    for (const char *name : {"Abcd", "Abcde"}) {
        TIlluminant ill(&s, name);
        const std::string path = dir / (std::string(name) + ".ILL");
        ASSERT_EQ(ill.Write(path.c_str()), 0);
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        const size_t L = std::strlen(name);
        // Eight bytes of magic and format, one length byte, the name, a pad byte if that sum is
        // odd, then 4 bytes per sample plus 6. "Abcd" needs the pad (13 to 14) and "Abcde" does
        // not, so both files come to 28 bytes.
        EXPECT_EQ(bytes.size(), 9 + L + ((9 + L) % 2) + 4 * 2 + 6) << name;
        TIlluminant back(path.c_str());
        EXPECT_EQ(back.Status(), 0);
        EXPECT_STREQ(back.Name(), name);
        // Grid index 35 is 380 + 35 * 10 = 730 nm, the last sample.
        EXPECT_NEAR(back.Spectrum()->GetValues()[35], 1.5, 1e-4);
    }
    // Text form.
    const std::string text = "QXIL"
                             "TEXT"
                             "\r\nMy light\r\n2 380 730\n1 1\n";
    TIlluminant t(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    EXPECT_EQ(t.Status(), 0);
    EXPECT_STREQ(t.Name(), "My light");
    // Wrong extension: refused before the file is opened.
    EXPECT_EQ(TIlluminant((dir / "missing.txt").c_str()).Status(), 2);
    // With an accepted extension the missing file itself is reported, hence 4 instead of 2.
    EXPECT_EQ(TIlluminant((dir / "missing.ill").c_str()).Status(), 4);
    auto write = [&](const std::string &name, const std::string &content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return TIlluminant((dir / name).c_str()).Status();
    };
    EXPECT_EQ(write("short.ill", "QXI"), 5);
    // 8 + 2041 = 2049 bytes, one more than the 2048 a file may hold.
    EXPECT_EQ(write("long.ill", "QXILV100" + std::string(2041, '\0')), 5);
    EXPECT_EQ(write("magic.ill", "ABCDV100\x01x"), 5);
    EXPECT_EQ(write("format.ill", "QXILV200\x01x"), 5);
    // The length byte announces 255 characters but three follow. The literal is split because \xff
    // would otherwise take "abc" as further hex digits.
    EXPECT_EQ(write("namecut.ill", "QXILV100\xff"
                                   "abc"),
              5);
    EXPECT_EQ(write("nospec.ill", std::string("QXILV100\x01x", 10)), 5);
    // The explicit length 12 keeps the trailing zero byte, which would end a plain C string. The
    // spectrum is then present but has kind 7, giving 3 instead of 5.
    EXPECT_EQ(write("badkind.ill", std::string("QXILV100\x01x\x07\x00", 12)), 3);
}

TEST(Illuminant, FactoryLookupAndFolderLoad)
{
    qxtest::ScratchDir dir;
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum s(2, wl, v);
    TIlluminant("D50" == std::string() ? nullptr : &s, "D50").Write((dir / "d50.ill").c_str());
    TIlluminant(&s, "D65").Write((dir / "d65.ill").c_str());
    std::ofstream(dir / "readme.txt") << "not an illuminant";
    TIlluminantFactory fac;
    EXPECT_EQ(fac.LoadFolder(dir.path().c_str()), 0);
    // Only the two .ill files count; readme.txt is passed over without failing the load.
    EXPECT_EQ(fac.Count(), 2);
    qxtest::ErrorCapture cap;
    EXPECT_NE(fac.GetIlluminant("d65"), nullptr);
    // Lookup ignores case and also accepts the longer "cie illuminant" form of a stored name.
    TIlluminant *d50 = fac.GetIlluminant("cie illuminant d50");
    ASSERT_NE(d50, nullptr);
    EXPECT_STREQ(d50->Name(), "D50");
    EXPECT_EQ(fac.GetIlluminantByTemperature(5003), d50);
    EXPECT_EQ(fac.GetIlluminant("D75"), nullptr);
    EXPECT_TRUE(cap.saw("No Illuminant with this name available"));
    EXPECT_EQ(fac.GetIlluminant(""), nullptr);
    EXPECT_TRUE(cap.saw("Specify illuminant name"));
    EXPECT_EQ(fac.Add(nullptr), -1);
    EXPECT_TRUE(cap.saw("No Object specified"));
    EXPECT_EQ(fac.LoadFolder(nullptr), 3);
}

TEST(Illuminant, IlluminantTooLongToReadIsNotWritten)
{
    qxtest::ScratchDir dir;
    // Spreads n samples evenly over 380 to 730 nm; n must be at least 2, since the step divides by
    // n - 1.
    auto sampled = [](int n) {
        std::vector<double> wl, v;
        for (int i = 0; i < n; ++i) {
            wl.push_back(380 + i * 350.0 / (n - 1));
            v.push_back(1.0);
        }
        return TSpectrum(n, wl.data(), v.data());
    };
    // 14 bytes of head and name, 6 + 4n of spectrum: 507 samples fill the 2048 bytes.
    const std::string fits = dir / "fits.ill", too_long = dir / "long.ill";
    const TSpectrum s507 = sampled(507), s508 = sampled(508);
    ASSERT_EQ(TIlluminant(&s507, "Long").Write(fits.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(fits), 2048u);
    TIlluminant back(fits.c_str());
    EXPECT_EQ(back.Status(), 0);
    EXPECT_STREQ(back.Name(), "Long");

    // Old content is put in place first, so that a Write which truncated the file before checking
    // the size would be noticed. With 508 samples the size would be 14 + 6 + 4 * 508 = 2052 bytes.
    std::ofstream(too_long) << "old";
    EXPECT_EQ(TIlluminant(&s508, "Long").Write(too_long.c_str()), 3);
    std::ifstream kept(too_long);
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");
}

TEST(ObserverAndGeometry, NamesKindsAndErrors)
{
    EXPECT_EQ(TObserver("10 degree").Kind(), 1);
    EXPECT_EQ(TObserver("10 Degree").Status(), 2);
    EXPECT_EQ(TObserver(2).Status(), 2);
    EXPECT_TRUE(TObserver(1) == TObserver("10 degree"));
    EXPECT_EQ(TMeasGeom("Ill 45, Obs 0").Index(), 0);
    EXPECT_EQ(TMeasGeom("Ill None, Obs 0, UV Filter").Index(), 12);
    EXPECT_EQ(TMeasGeom(13).Status(), 2);
    // A refused index leaves the object at geometry 0, so Index() alone cannot reveal the failure.
    EXPECT_EQ(TMeasGeom(13).Index(), 0);
    EXPECT_EQ(TMeasGeom::IndexOf("ill 8, obs diffuse"), 4);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TMeasGeom::NameOf(13), nullptr);
    EXPECT_EQ(TMeasGeom::IndexOf("nope"), -1);
    EXPECT_TRUE(cap.saw("Unkown Geometry"));
}
