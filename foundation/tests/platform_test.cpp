/*
 * Exercises the platform layer against the running system: names and paths, language codes,
 * adapter addresses, clipboard, system reports, file type descriptions, and the counted start and
 * stop of the shared service objects. Where it can, it takes expected values from a second source
 * such as /proc, sysconf or realpath, and otherwise from tables. The tests share one process, so
 * one that changes the environment or the use count has to put it back before it ends. The
 * registry tests send their keys to a scratch file named by an environment variable.
 */
#include "foundation/GLibrary.h"
#include "foundation/GException.h"
#include "foundation/GPlatform.h"
#include "foundation/GPlatformObjects.h"
#include "foundation/GProcessInfo.h"
#include "foundation/PRegistryKey.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

TEST(Platform, FactsAndNames)
{
    EXPECT_TRUE(GPlatform::IsSupportedSystem());
    EXPECT_GE(GPlatform::GetProcessorCount(), 1);
    GString name;
    ASSERT_TRUE(GPlatform::GetUserName(name));
    std::string n = name.ToUTF8();
    EXPECT_FALSE(n.empty());
    // A terminating zero counted into the name's length would show up here.
    EXPECT_EQ(n.find('\0'), std::string::npos);
    EXPECT_TRUE(GPlatform::GetComputerName(name));
    EXPECT_EQ(GPlatform::ClassifyPathChar(':'), 1);
    EXPECT_EQ(GPlatform::ClassifyPathChar('\\'), 2);
    EXPECT_EQ(GPlatform::ClassifyPathChar('/'), 0);
    EXPECT_EQ(std::string(GPlatform::GetModuleBaseName().get()), "foundation_tests");
    EXPECT_TRUE(GPlatform::CanShowJapaneseScript());
}

// The narrow paths: the program's, the module's (the program's when no module
// handle is set) and that of the module holding an address.
TEST(Platform, NarrowProgramAndModulePaths)
{
    // The link in /proc is resolved to the real file, which gives a path found without the code
    // under test.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::unique_ptr<char[]> app = GPlatform::GetApplicationPath();
    EXPECT_EQ(std::string(app.get()), self);
    GBuffer wide;
    GPlatform::GetApplicationPathW(wide);
    EXPECT_EQ(GString(wide, GUnicodeEncoding::GetInstance()).ToUTF8(), self);
    EXPECT_EQ(std::string(GPlatform::GetModulePath().get()), self);
    // set_terminate lives in the C++ runtime's shared library, so its address belongs to a module
    // other than the program. A null address falls back to the program's own path.
    const std::string other = GPlatform::GetModulePathOf(reinterpret_cast<void*>(&std::set_terminate)).get();
    EXPECT_NE(other.find("libstdc++"), std::string::npos) << other;
    EXPECT_EQ(std::string(GPlatform::GetModulePathOf(nullptr).get()), self);
}

TEST(Platform, LanguageCodes)
{
    // The language part alone decides: "de_CH" gives "deDE" although the territory is CH. A
    // language without a code of its own, the "C" locale and an empty name all end at "enUS".
    struct Case {
        const char* locale;
        const char* code;
    } cases[] = {{"da_DK.UTF-8", "daDA"}, {"ja_JP.eucJP", "jaJA"}, {"de_CH", "deDE"},
                 {"sw_KE", "enUS"},       {"C", "enUS"},           {"", "enUS"}};
    for (const Case& c : cases)
        EXPECT_EQ(GPlatform::LanguageCodeOfLocale(c.locale), GBuffer(c.code)) << c.locale;
    GBufferArray available;
    available.Append(GBuffer("enUS"));
    available.Append(GBuffer("daDA"));
    GBuffer out;
    // LC_ALL overrides the other locale variables, so the result does not depend on the settings
    // of the machine that runs the test.
    setenv("LC_ALL", "da_DK.UTF-8", 1);
    GPlatform::GetDefaultLanguageCode(available, out);
    EXPECT_EQ(out, GBuffer("daDA"));
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    GPlatform::GetDefaultLanguageCode(available, out);  // not available
    EXPECT_EQ(out, GBuffer("enUS"));
    unsetenv("LC_ALL");
}

TEST(Platform, AdapterTexts)
{
    // The first four bytes are 0x44 0x45 0x53 0x54, the ASCII codes of the letters. An address
    // that starts with them ends in M, the ordinary one below in N.
    const unsigned char wan[6] = {'D', 'E', 'S', 'T', 0, 1};
    const unsigned char eth[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(GPlatform::AddressText(GBuffer(wan, 6)).ToUTF8(), "44:45:53:54:00:01M");
    EXPECT_EQ(GPlatform::AddressText(GBuffer(eth, 6)).ToUTF8(), "00:1a:2b:3c:4d:5eN");
    GStringArray texts;
    EXPECT_TRUE(GPlatform::GetNetworkAdapterAddressTexts(texts));
    // Six pairs of hex digits, five colons and the closing letter make 12 + 5 + 1 = 18. A machine
    // without adapters passes too, since the loop then has nothing to check.
    for (int32_t i = 0; i < texts.GetCount(); ++i)
        EXPECT_EQ(texts[i].GetLength(), 18);
}

TEST(Platform, ClipboardModule)
{
    ASSERT_TRUE(GClipboardModuleStart());
    GClipboard* c = GClipboard::GetInstance();
    ASSERT_NE(c, nullptr);
    // A lone LF, a lone CR and a CR LF pair each come back as one CR LF. The length is therefore 4
    // letters + 3 * 2 = 10, counted after the conversion and without a terminating zero.
    c->SetText(GString("a\nb\rc\r\nd"));
    GString out;
    EXPECT_NE(c->GetText(out), 0);
    EXPECT_EQ(out.ToUTF8(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(c->GetTextLength(), 10);
    c->SetBytes(GBuffer("raw"));
    c->GetText(out);
    EXPECT_EQ(out.ToUTF8(), "raw");
    // Clipboard text ends at its terminating zero, as the reader of the block sees it.
    EXPECT_EQ(c->SetBytes(GBuffer("ab\0cd", 5)), 1);
    EXPECT_EQ(c->GetTextLength(), 2);
    c->GetText(out);
    EXPECT_EQ(out.ToUTF8(), "ab");
    // The length given below is in bytes: three units of two bytes make 6. The zero unit in the
    // middle ends the text after "x", just as a zero byte does for SetBytes.
    const char16_t units[] = {u'x', 0, u'y'};
    c->SetText(GString(units, 6, GUnicodeEncoding::GetInstance()));
    c->GetText(out);
    EXPECT_EQ(out.ToUTF8(), "x");
    EXPECT_EQ(c->GetTextLength(), 1);
    // Read right before the stop, so that the difference of 1 is the clipboard module's own hold
    // on the library, whatever else is holding it.
    int32_t uses = GLibraryUseCount();
    GClipboardModuleStop();
    EXPECT_EQ(GClipboard::GetInstance(), nullptr);
    EXPECT_EQ(GLibraryUseCount(), uses - 1);
}

TEST(PlatformObjects, ServicesAndReports)
{
    EXPECT_NE(GSystemInfo::GetInstance(), nullptr);
    EXPECT_NE(GProcessInfo::GetInstance(), nullptr);
    EXPECT_NE(GFileTypeImp::GetInstance(), nullptr);
    // A start with its matching stop has to be neutral: the count returns to its old value and the
    // objects created earlier stay alive.
    int32_t uses = GPlatformObjects::GetUseCount();
    EXPECT_TRUE(GPlatformObjects::Start());
    GPlatformObjects::Stop();
    EXPECT_EQ(GPlatformObjects::GetUseCount(), uses);
    EXPECT_NE(GSystemInfo::GetInstance(), nullptr);

    GString report;
    GSystemInfo* info = GSystemInfo::GetInstance();
    // The three writers append to the same text; one that replaced it would lose the labels of
    // those before it.
    info->WriteProcessorReport(report);
    info->WriteSystemReport(report);
    info->WriteMemoryReport(report);
    std::string r = report.ToUTF8();
    for (const char* label : {"Num Processors:\t", "Processor Architecture:\t", "Windows Major Version:\t",
                              "Platform ID:\t2\n", "Memory Total physical:\t", "Memory Available virtual:\t"})
        EXPECT_NE(r.find(label), std::string::npos) << label;
    EXPECT_EQ(r.substr(r.size() - 2), "\t\n");
    // A library that is not found gives an empty path, while a relative folder is a caller's error
    // and throws.
    GPathName none = info->FindLibrary(PathOf("/no/such/folder"), GString("libdoesnotexist"));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_THROW(info->FindLibrary(GPathName("relative"), GString("x")), GSimpleException);
    // An existing file with no version to report gives an empty text, not an exception.
    EXPECT_TRUE(info->GetFileVersionText(PathOf("/bin/sh")).IsEmpty());
}

// The values come from the system: the processor description of the kernel, the multiarch
// library folder, the version in a shared object's real name.
TEST(PlatformObjects, ReportValuesAreTheSystemsOwn)
{
    GSystemInfo* info = GSystemInfo::GetInstance();
    GString report;
    info->WriteProcessorReport(report);
    const std::string r = report.ToUTF8();
    // Returns what stands between "label<tab>" and the end of that line. A missing label gives
    // "?", which matches no number and so shows up in the failure message instead of throwing.
    auto value = [&r](const std::string& label) {
        const size_t at = r.find(label + "\t");
        return at == std::string::npos ? std::string("?")
                                       : r.substr(at + label.size() + 1, r.find('\n', at) - at - label.size() - 1);
    };
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, family, model, stepping;
    // Each processor has its own block in this file, closed by an empty line; the loop stops there
    // and so reads the first processor only.
    while (std::getline(cpuinfo, line) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon. For a key of blanks alone the search gives
        // npos, and npos + 1 wraps to 0, so the whole key is erased.
        key.erase(key.find_last_not_of(" \t") + 1);
        // Going through a number drops the blank after the colon. Lines with text values become
        // "0", which does no harm because only the three numeric keys below are used.
        const std::string number = std::to_string(std::atoll(line.c_str() + colon + 1));
        if (key == "cpu family")
            family = number;
        if (key == "model")
            model = number;
        if (key == "stepping")
            stepping = number;
    }
    // Some architectures list no "cpu family"; there is then nothing to compare with and both
    // checks are skipped.
    if (!family.empty()) {
        EXPECT_EQ(value("Processor Level:"), family);
        // The revision packs the model above the stepping: model 85 with stepping 7 gives 85 * 256
        // + 7 = 21767.
        EXPECT_EQ(value("Processor Revision:"), std::to_string(std::stoll(model) * 256 + std::stoll(stepping)));
    }
    EXPECT_EQ(value("Num Processors:"), std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));

    // libz is found in the multiarch folder, whatever folder is given first.
    const GPathName z = info->FindLibrary(PathOf("/no/such/folder"), GString("libz"));
    ASSERT_FALSE(z.IsEmpty());
    char real[PATH_MAX];
    // The name found is usually a link such as libz.so; the version stands only in the name of the
    // file it finally leads to.
    ASSERT_NE(realpath(z.GetFileSystemPath().c_str(), real), nullptr);
    const std::string name = std::string(real).substr(std::string(real).find_last_of('/') + 1);  // libz.so.1.2.13
    ASSERT_EQ(name.rfind("libz.so.", 0), 0u) << name;
    // "libz.so." has 8 characters, so the version begins at index 8.
    std::string expected = name.substr(8);
    for (size_t dots = std::count(expected.begin(), expected.end(), '.'); dots < 3; ++dots)
        expected += ".0";
    EXPECT_EQ(info->GetFileVersionText(z).ToUTF8(), expected);
}

TEST(PlatformObjects, FileTypeDescriptionsFromClassKeys)
{
    // Set before the first key is created, so that the keys go to the scratch file.
    setenv("QX_REGISTRY_FILE", (MakeScratchFolder() + "/registry").c_str(), 1);
    // The description is found in two steps: the default value of ".qqt" names the class
    // "qqtfile", and the default value of that class key is the description. Callers pass the
    // extension without its dot.
    PRegistryKey ext(GString("HKEY_CLASSES_ROOT"), GString(".qqt"));
    ASSERT_TRUE(ext.Create());
    ext.WriteString(GString(""), GString("qqtfile"));
    PRegistryKey cls(GString("HKEY_CLASSES_ROOT"), GString("qqtfile"));
    ASSERT_TRUE(cls.Create());
    cls.WriteString(GString(""), GString("Quick Test Document"));
    // This extension names a class that has no key, so the second step fails; "zzz" below already
    // fails at the first.
    PRegistryKey bare(GString("HKEY_CLASSES_ROOT"), GString(".qqn"));
    ASSERT_TRUE(bare.Create());
    bare.WriteString(GString(""), GString("noclass"));

    PWinFileTypeImp types;
    GString out;
    EXPECT_TRUE(types.GetDescriptionForExtension(GString("qqt"), out));
    EXPECT_EQ(out.ToUTF8(), "Quick Test Document");
    EXPECT_FALSE(types.GetDescriptionForExtension(GString("qqn"), out));
    EXPECT_FALSE(types.GetDescriptionForExtension(GString("zzz"), out));
    EXPECT_FALSE(types.GetDescriptionForMacTypes(1, 2, out));
    // The file kind table gives the same description, so it is asked while the variable still
    // points to the scratch registry.
    EXPECT_EQ(GFileKindTable::FindByExtension(GString("qqt"))->GetDescription().ToUTF8(), "Quick Test Document");
    unsetenv("QX_REGISTRY_FILE");
}

TEST(PlatformObjects, FindsASharedLibrary)
{
    std::string dir = MakeScratchFolder();
    std::string lib = dir + "/libmine.so";
    // An empty file is enough, because the search goes by name and does not load the library. The
    // name is passed without ".so".
    FILE* f = fopen(lib.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    GPathName found = GSystemInfo::GetInstance()->FindLibrary(PathOf(dir), GString("libmine"));
    EXPECT_EQ(found.GetFileSystemPath(), lib);
}

// Nested starts only count: the objects stay until the last stop, which removes all four; a
// stop beyond the last leaves the count at 0. The library holds its own start, so the test
// stops down to 0 and starts again as many times to give the other tests their services back.
TEST(PlatformObjects, NestedStartsAndTheLastStop)
{
    const int32_t held = GPlatformObjects::GetUseCount();
    ASSERT_GE(held, 1);
    EXPECT_TRUE(GPlatformObjects::Start());
    EXPECT_TRUE(GPlatformObjects::Start());
    GPlatformObjects::Stop();
    EXPECT_EQ(GPlatformObjects::GetUseCount(), held + 1);
    EXPECT_NE(GSystemInfo::GetInstance(), nullptr);
    EXPECT_NE(GProcessInfo::GetInstance(), nullptr);
    EXPECT_NE(GFileTypeImp::GetInstance(), nullptr);
    EXPECT_NE(GPlatformEncodingFactory::GetInstance(), nullptr);
    // Runs held + 1 times, matching the count left above. With held = 1 the two starts give 3, the
    // single stop leaves 2, and two more stops reach 0.
    for (int32_t i = 0; i <= held; ++i)
        GPlatformObjects::Stop();
    EXPECT_EQ(GPlatformObjects::GetUseCount(), 0);
    EXPECT_EQ(GSystemInfo::GetInstance(), nullptr);
    EXPECT_EQ(GProcessInfo::GetInstance(), nullptr);
    EXPECT_EQ(GFileTypeImp::GetInstance(), nullptr);
    EXPECT_EQ(GPlatformEncodingFactory::GetInstance(), nullptr);
    GPlatformObjects::Stop();
    EXPECT_EQ(GPlatformObjects::GetUseCount(), 0);

    // Sets LF alone, so that finding CR LF afterwards proves that the first start sets the mode
    // again.
    GSetLineEndMode(false, true);
    // Exactly as many starts as were held before: with fewer, a later stop would remove the
    // services while others still count on them.
    for (int32_t i = 0; i < held; ++i)
        EXPECT_TRUE(GPlatformObjects::Start());
    EXPECT_EQ(GPlatformObjects::GetUseCount(), held);
    EXPECT_TRUE(GLineEndCR() && GLineEndLF());  // the first start sets CR LF
    EXPECT_NE(GSystemInfo::GetInstance(), nullptr);
    EXPECT_NE(GProcessInfo::GetInstance(), nullptr);
    EXPECT_NE(GFileTypeImp::GetInstance(), nullptr);
    EXPECT_NE(GPlatformEncodingFactory::GetInstance(), nullptr);
}

// A class name or description longer than the 100 bytes read is a registry problem: false,
// not a cut text; one of exactly 100 bytes is read whole.
TEST(PlatformObjects, OverLongRegistryValuesGiveNoDescription)
{
    setenv("QX_REGISTRY_FILE", (MakeScratchFolder() + "/registry").c_str(), 1);
    // One byte over the limit, which is the smallest length that has to be refused.
    const std::string longClass(101, 'c');
    PRegistryKey ext(GString("HKEY_CLASSES_ROOT"), GString(".qql"));
    ASSERT_TRUE(ext.Create());
    ext.WriteString(GString(""), GString::FromUTF8(longClass));
    // A key for the first 100 bytes of the class name does exist. If the long name were cut
    // instead of refused, the lookup would end here and wrongly return "Cut Class".
    PRegistryKey cut(GString("HKEY_CLASSES_ROOT"), GString::FromUTF8(longClass.substr(0, 100)));
    ASSERT_TRUE(cut.Create());
    cut.WriteString(GString(""), GString("Cut Class"));

    // Here the class name is short and only the description is one byte too long, which tests the
    // limit of the second read.
    PRegistryKey ext2(GString("HKEY_CLASSES_ROOT"), GString(".qqd"));
    ASSERT_TRUE(ext2.Create());
    ext2.WriteString(GString(""), GString("qqdfile"));
    PRegistryKey cls(GString("HKEY_CLASSES_ROOT"), GString("qqdfile"));
    ASSERT_TRUE(cls.Create());
    cls.WriteString(GString(""), GString::FromUTF8(std::string(101, 'd')));

    PRegistryKey ext3(GString("HKEY_CLASSES_ROOT"), GString(".qqe"));
    ASSERT_TRUE(ext3.Create());
    ext3.WriteString(GString(""), GString("qqefile"));
    PRegistryKey cls3(GString("HKEY_CLASSES_ROOT"), GString("qqefile"));
    ASSERT_TRUE(cls3.Create());
    cls3.WriteString(GString(""), GString::FromUTF8(std::string(100, 'e')));
    PRegistryKey ext4(GString("HKEY_CLASSES_ROOT"), GString(".qqf"));
    ASSERT_TRUE(ext4.Create());
    // An integer stored where the class name is expected; it must not be turned into the text "7".
    ext4.WriteInt32(GString(""), 7);

    PWinFileTypeImp types;
    // Filled beforehand to show that a failed lookup leaves the caller's text alone.
    GString out("kept");
    EXPECT_FALSE(types.GetDescriptionForExtension(GString("qql"), out));
    EXPECT_FALSE(types.GetDescriptionForExtension(GString("qqd"), out));
    EXPECT_FALSE(types.GetDescriptionForExtension(GString("qqf"), out));  // not a text value
    EXPECT_EQ(out.ToUTF8(), "kept");
    EXPECT_TRUE(types.GetDescriptionForExtension(GString("qqe"), out));
    EXPECT_EQ(out.ToUTF8(), std::string(100, 'e'));

    GString text("x");
    int32_t type = 0;
    // ReadString behaves differently from the lookup above: on failure it empties the text. Its
    // limit is the longest length accepted, so 100 refuses the 101 bytes and 101 reads them all.
    EXPECT_FALSE(cls.ReadString(GString(""), text, 100, type));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(cls.ReadString(GString(""), text, 101, type));
    EXPECT_EQ(text.ToUTF8(), std::string(101, 'd'));
    unsetenv("QX_REGISTRY_FILE");
}

// The architecture line names the machine's own code where it has one (Itanium, ARM, ARM64
// have codes of their own) and the code 0xFFFF only for a machine without one.
TEST(PlatformObjects, ArchitectureCodesOfMachineNames)
{
    // Code and name are separate steps. ARM machines have a code but no name of their own, so 12
    // and 5 give "Architecture unknown", while 0xFFFF has its own wording. An empty machine name
    // is treated like one without a code.
    const struct {
        const char* machine;
        int32_t code;
        const char* name;
    } cases[] = {
        {"x86_64", 9, "x64"},
        {"i686", 0, "x86"},
        {"i386", 0, "x86"},
        {"ia64", 6, "Intel Itanium Processor Family (IPF)"},
        {"aarch64", 12, "Architecture unknown"},
        {"armv7l", 5, "Architecture unknown"},
        {"riscv64", 0xFFFF, "Architecture not known by the OS"},
        {"", 0xFFFF, "Architecture not known by the OS"},
    };
    for (const auto& c : cases) {
        const int32_t code = PWin32SystemInfo::ArchitectureCode(c.machine);
        EXPECT_EQ(code, c.code) << c.machine;
        EXPECT_STREQ(PWin32SystemInfo::ArchitectureName(code), c.name) << c.machine;
    }
    GString report;
    GSystemInfo::GetInstance()->WriteProcessorReport(report);
    // This line expects an x86_64 machine. Code and name are separated by two spaces, and the name
    // stands in parentheses.
    EXPECT_NE(report.ToUTF8().find("Processor Architecture:\t9  (x64)\n"), std::string::npos) << report.ToUTF8();
}
