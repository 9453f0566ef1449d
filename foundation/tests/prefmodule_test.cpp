/*
 * Checks preference modules one at a time, without the registry: the exact bytes they write, what
 * their reader accepts, and how changes, transactions and saves work together. A file module reads
 * its file when it is constructed, and most tests use this by writing with one module and reading
 * back with a second. Changes stay in memory under a modified mark until Save, which writes only
 * when the mark is set. The memory module follows the same rules with a text in place of the file.
 * The failure tests check that a damaged text, an oversized value or a save that breaks off does
 * not cost the user the data already on disk.
 */
#include "foundation/GFile.h"
#include "foundation/GPrefModule.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }
GString U(const char* s) { return GString::FromUTF8(s); }
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // Reads the raw stream buffer, which skips no blanks, so the CR LF pairs reach the comparison.
    // A file that cannot be opened gives an empty text.
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// "section/key=value" lines of a module, sorted.
std::vector<std::string> Dump(GPrefModule& m)
{
    std::vector<std::string> out;
    m.GetSections().ForEach([&](const GBuffer& name, const GPrefSection& s) {
        std::string n(reinterpret_cast<const char*>(name.GetData()), size_t(name.GetLength()));
        // A section without entries still gives a line, "name/", so it cannot pass for a missing
        // one.
        if (s.GetCount() == 0)
            out.push_back(n + "/");
        s.ForEach([&](const GBuffer& k, const GString& v) {
            out.push_back(n + "/" + std::string(reinterpret_cast<const char*>(k.GetData()), size_t(k.GetLength())) +
                          "=" + T(v));
        });
    });
    // Sorted so that the comparisons do not depend on the order in which the dictionaries are
    // walked.
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(PrefModule, WrittenFormByteByByte)
{
    std::string dir = MakeScratchFolder();
    GPrefFileModule m(PathOf(dir + "/a.uprefs"), GUTF8Encoding::GetInstance());
    // Holds everything that needs an escape: quote, backslash, line end and tab. The CR LF pair is
    // written as the single escape \n and becomes CR LF again when read.
    m.Set("General", "OutputFolder", U("C:/out \"x\"\\y\r\nz\tw"));
    // Leaves a section that exists but has no entries; the expected bytes below show that it is
    // not written.
    m.Set("Empty", "gone", U("1"));
    m.Remove("Empty", "gone");
    m.Save();
    EXPECT_EQ(ReadFile(dir + "/a.uprefs"),
              "#BEGINPREFS\r\n\r\n\"General\"\r\n#BEGINDICT\r\n"
              "\"OutputFolder\" \"C:/out \\\"x\\\"\\\\y\\nz\\tw\"\r\n#ENDDICT\r\n\r\n#ENDPREFS\r\n");
    GPrefFileModule back(PathOf(dir + "/a.uprefs"), GUTF8Encoding::GetInstance());
    EXPECT_EQ(Dump(back), std::vector<std::string>{"General/OutputFolder=C:/out \"x\"\\y\r\nz\tw"});
}

TEST(PrefModule, Utf16RoundTripAndByteOrder)
{
    std::string dir = MakeScratchFolder();
    GPrefFileModule m(PathOf(dir + "/u.uprefs"), GUnicodeEncoding::GetInstance());
    // Each text serves as key and value at once, since the two take different ways through the
    // file: values keep their characters, keys are reduced to ASCII.
    for (const char* v : {"line\nfeed", "cr\ronly", "both\r\nends"})
        m.Set("S", v, U(v));
    // The accented letter is two bytes in UTF-8 and each is replaced on its own, hence "caf@@" and
    // not "caf@".
    m.Set("S", "caf\xC3\xA9", U("\xE2\x82\xAC 5"));
    m.Save();
    std::string bytes = ReadFile(dir + "/u.uprefs");
    // The byte order mark of little-endian UTF-16, which the reader relies on to tell the order.
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    GPrefFileModule back(PathOf(dir + "/u.uprefs"), GUnicodeEncoding::GetInstance());
    // Keys are ASCII bytes: line ends come back as CR LF, other bytes as the
    // ASCII encoding's replacement.
    EXPECT_EQ(Dump(back), (std::vector<std::string>{"S/both\r\nends=both\r\nends", "S/caf@@=\xE2\x82\xAC 5",
                                                    "S/cr\r\nonly=cr\r\nonly", "S/line\r\nfeed=line\r\nfeed"}));
    // The same text big-endian, read with detection.
    std::string swapped = "\xFE\xFF";
    // Starts behind the mark, which is already there in swapped form, and exchanges the two bytes
    // of each unit.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        swapped += std::string{bytes[i + 1], bytes[i]};
    WriteFile(dir + "/be.uprefs", swapped);
    // The encoding passed is the same as before, so only the mark at the start of the file can
    // reveal the other byte order.
    GPrefSharedFileModule be(PathOf(dir + "/be.uprefs"), GUnicodeEncoding::GetInstance());
    EXPECT_EQ(Dump(be), Dump(back));
}

TEST(PrefModule, ReaderCases)
{
    const std::string head = "#BEGINPREFS\n";
    // A section is taken over only when its block is closed. Without the end of the block "A" is
    // lost, while a text lacking only "#ENDPREFS" keeps it, though both count as damaged.
    struct Case {
        const char* name;
        std::string text;
        // Expected lines in the form of Dump. In "duplicate section" the later block replaces the
        // earlier one and is not merged with it, so only "A/j=2" remains. In "empty line in block"
        // reading stops at the damage, so "C" is missing as well as "B".
        std::vector<std::string> sections;
        // True where reading had to break off early. A text without the begin marker, an empty one
        // and one of blanks give no sections, but do not count as damaged.
        bool damaged;
    } cases[] = {
        {"escape kept", head + "\"A\"\n#BEGINDICT\n\"k\" \"a\\xb\"\n#ENDDICT\n#ENDPREFS\n", {"A/k=a\\xb"}, false},
        {"trailing text", head + "\"A\"\n#BEGINDICT\n\"k\" \"v\" junk here\n#ENDDICT\n#ENDPREFS", {"A/k=v"}, false},
        {"hash word ends block",
         head + "\"A\"\n#BEGINDICT\n\"k\" \"v\"\n#STOP\n\"B\"\n#BEGINDICT\n\"x\" \"y\"\n#ENDDICT\n#ENDPREFS",
         {"A/k=v", "B/x=y"},
         false},
        {"empty line in block",
         head + "\"A\"\n#BEGINDICT\n\"k\" \"v\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"x\" \"y\"\n\n\"z\" "
                "\"w\"\n#ENDDICT\n\"C\"\n#BEGINDICT\n#ENDDICT\n#ENDPREFS",
         {"A/k=v"},
         true},
        {"duplicate section",
         head + "\"A\"\n#BEGINDICT\n\"k\" \"1\"\n#ENDDICT\n\"A\"\n#BEGINDICT\n\"j\" \"2\"\n#ENDDICT\n#ENDPREFS",
         {"A/j=2"},
         false},
        {"unterminated value",
         head + "\"A\"\n#BEGINDICT\n\"k\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"k\" \"open\n",
         {"A/k=1"},
         true},
        {"missing end of block", head + "\"A\"\n#BEGINDICT\n\"k\" \"1\"\n", {}, true},
        {"missing end marker", head + "\"A\"\n#BEGINDICT\n\"k\" \"1\"\n#ENDDICT\n", {"A/k=1"}, true},
        {"unknown word", head + "\"A\"\n#BEGINDICT\n\"k\" \"1\"\n#ENDDICT\nWORD\n", {"A/k=1"}, true},
        {"no begin marker", "\"A\"\n#BEGINDICT\n#ENDDICT\n", {}, false},
        {"empty", "", {}, false},
        {"blanks only", " \r\n\t ", {}, false},
    };
    std::string dir = MakeScratchFolder();
    for (const Case& c : cases) {
        WriteFile(dir + "/c.uprefs", c.text);
        // The constructor already loads the file; the first three checks look at that result.
        GPrefFileModule m(PathOf(dir + "/c.uprefs"), GUTF8Encoding::GetInstance());
        EXPECT_EQ(Dump(m), c.sections) << c.name;
        EXPECT_EQ(m.WasDamaged(), c.damaged) << c.name;
        // An unsaved entry, which the next Load has to throw away: the dump afterwards is the same
        // as before.
        m.Set("Z", "z", U("1"));
        // A damaged text loads as far as it could be read and reports nothing.
        EXPECT_NO_THROW(m.Load()) << c.name;
        EXPECT_EQ(m.WasDamaged(), c.damaged) << c.name;
        EXPECT_EQ(Dump(m), c.sections) << c.name;
    }
}

TEST(PrefModule, DamagedFileIsKeptBesideTheNewOne)
{
    std::string dir = MakeScratchFolder();
    // "A" is complete, while the block of "B" is cut off by an empty line.
    const std::string text =
        "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"k\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"k\" \"2\"\n\n";
    WriteFile(dir + "/p.uprefs", text);
    GPrefFileModule m(PathOf(dir + "/p.uprefs"), GUTF8Encoding::GetInstance());
    // The change is needed, since Save writes nothing for a module that is not modified.
    m.Set("A", "n", U("3"));
    m.Save();
    // The old file is kept byte for byte. Only there can the entry of "B" still be found, because
    // the new file is written from what could be read.
    EXPECT_EQ(ReadFile(dir + "/p.uprefs.damaged"), text);
    GPrefFileModule back(PathOf(dir + "/p.uprefs"), GUTF8Encoding::GetInstance());
    EXPECT_EQ(Dump(back), (std::vector<std::string>{"A/k=1", "A/n=3"}));
}

TEST(PrefModule, OversizedValueIsRefused)
{
    std::string dir = MakeScratchFolder();
    // A single value of 10 MiB, more than the reader accepts.
    std::string big(10 * 1024 * 1024, 'v');
    WriteFile(dir + "/big.uprefs",
              "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"small\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n\"k\" \"" + big +
                  "\"\n#ENDDICT\n#ENDPREFS\n");
    // The constructor keeps what was read before the value and does not throw. An explicit Load of
    // the same file does throw, unlike for a merely damaged text.
    GPrefFileModule m(PathOf(dir + "/big.uprefs"), GUTF8Encoding::GetInstance());
    EXPECT_EQ(Dump(m), std::vector<std::string>{"A/small=1"});
    try {
        m.Load();
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrInvalidData);
        EXPECT_NE(e.GetFullMessageText().ToUTF8().find("big.uprefs"), std::string::npos);
    }
}

TEST(PrefModule, GetSetRemoveAndSave)
{
    std::string dir = MakeScratchFolder();
    // Neither folder exists yet: construction accepts that, and the first real Save creates them.
    std::string path = dir + "/new/deeper/m.uprefs";
    GPrefFileModule m(PathOf(path), GUTF8Encoding::GetInstance());
    EXPECT_TRUE(m.Get("S", "k").IsEmpty());
    EXPECT_FALSE(m.Has("S", "k"));
    GBufferArray names;
    m.GetSectionNames(names);
    EXPECT_EQ(names.GetCount(), 0);
    EXPECT_FALSE(m.IsModified());
    m.Save();  // nothing to write
    EXPECT_FALSE(PathOf(path).FileExists());
    // Removing a section that does not exist returns a negative number, but still marks the module
    // as modified.
    EXPECT_LT(m.RemoveSection("missing"), 0);
    EXPECT_TRUE(m.IsModified());
    m.Set("S", "k", U("v"));
    m.Save();
    EXPECT_TRUE(PathOf(path).FileExists());
    EXPECT_FALSE(m.IsModified());
    struct stat before;
    stat(path.c_str(), &before);
    chmod(path.c_str(), 0400);  // a write now would fail
    m.Save();                   // not modified: nothing written
    chmod(path.c_str(), 0600);
    m.Remove("S", "k");
    EXPECT_TRUE(m.Has("S", "k") == false);
    // The section outlives its last entry, or is missing; either way the copy handed out is empty.
    GPrefSection sec;
    m.GetSection("S", sec);
    EXPECT_EQ(sec.GetCount(), 0);
    GPrefMemoryModule other;
    other.Set("T", "a", U("1"));
    // The merge brings in a section this module did not have.
    m.MergeFrom(other);
    EXPECT_EQ(T(m.Get("T", "a")), "1");
    m.SetString("T", "b", U("2"));  // the same entries under their other names
    EXPECT_EQ(T(m.GetString("T", "b")), "2");
    EXPECT_TRUE(m.GetString("T", "missing").IsEmpty());
    m.Remove("T", "b");
    // Of "a" and "b" only the merged "a" is left.
    GBufferArray keys;
    m.GetKeys("T", keys);
    EXPECT_EQ(keys.GetCount(), 1);
}

TEST(PrefModule, Transactions)
{
    GPrefMemoryModule m;
    m.Set("S", "k", U("old"));
    // Clears the modified mark, so that its state after the transaction says something about the
    // transaction alone.
    m.Save();
    m.BeginTransaction();
    m.Set("S", "k", U("new"));
    // Dropping the transaction restores both the old value and the unmodified state.
    m.EndTransaction(false);
    EXPECT_EQ(T(m.Get("S", "k")), "old");
    EXPECT_FALSE(m.IsModified());

    m.BeginTransaction();
    m.BeginTransaction();
    m.Set("S", "k", U("inner"));
    m.EndTransaction(true);
    // The outer level asks to drop, but the inner one has already asked to keep, and that decides
    // for the whole nest.
    m.EndTransaction(false);
    EXPECT_EQ(T(m.Get("S", "k")), "inner");  // a keep at any level keeps all

    m.Save();
    m.BeginTransaction();
    m.Set("S", "k", U("dropped"));
    // A permanent value is written past the transaction: it survives the drop, and since it is not
    // saved yet, the module stays modified.
    m.SetPermanent("P", "x", U("kept"));
    m.EndTransaction(false);
    EXPECT_EQ(T(m.Get("S", "k")), "inner");
    EXPECT_EQ(T(m.Get("P", "x")), "kept");
    EXPECT_TRUE(m.IsModified());
}

TEST(PrefModule, MemoryModuleFromText)
{
    // This text plays the part of the file: the constructor reads it, Load reads it again and Save
    // replaces it.
    GString text("#BEGINPREFS\r\n\"A\"\r\n#BEGINDICT\r\n\"k\" \"1\"\r\n#ENDDICT\r\n#ENDPREFS\r\n");
    GPrefMemoryModule m(text);
    EXPECT_EQ(T(m.Get("A", "k")), "1");
    m.Set("A", "k", U("2"));
    // Nothing was saved, so the load brings back the "1" of the original text and the "2" is lost.
    m.Load();
    EXPECT_EQ(T(m.Get("A", "k")), "1");
    m.Set("A", "k", U("3"));
    m.Save();
    m.Load();
    EXPECT_EQ(T(m.Get("A", "k")), "3");
    // The written text has the form that the constructor reads, so a module can be copied through
    // it.
    GPrefMemoryModule again(m.WriteToString());
    EXPECT_EQ(T(again.Get("A", "k")), "3");
}

TEST(PrefModule, SharedModuleLockPathAndSave)
{
    std::string dir = MakeScratchFolder();
    GPrefSharedFileModule m(PathOf(dir + "/Lentiva.uprefs"), GUnicodeEncoding::GetInstance());
    GPathName lock;
    m.GetLockPath(lock);
    // With an extension, "lock" is added directly to it; a name without one gets ".lock" instead.
    EXPECT_EQ(lock.GetFileSystemPath(), dir + "/Lentiva.uprefslock");
    GPrefSharedFileModule plain(PathOf(dir + "/shared"), GUnicodeEncoding::GetInstance());
    plain.GetLockPath(lock);
    EXPECT_EQ(lock.GetFileSystemPath(), dir + "/shared.lock");
    m.Set("S", "k", U("v"));
    m.Save();
    // Written as UTF-16 above and read here without naming an encoding.
    GPrefSharedFileModule back(PathOf(dir + "/Lentiva.uprefs"), nullptr);
    EXPECT_EQ(T(back.Get("S", "k")), "v");

    // A plain file module would create the folders. The shared one needs its lock file first, and
    // this cannot be made where the folder is missing.
    GPrefSharedFileModule missing(PathOf(dir + "/no/such/x.uprefs"), GUnicodeEncoding::GetInstance());
    missing.Set("S", "k", U("v"));
    EXPECT_THROW(missing.Save(), GSimpleException);  // the lock file's folder is missing
}

TEST(PrefModule, RelativePathIsRefused)
{
    // Construction takes the relative path without complaint; the refusal comes with the explicit
    // Load.
    GPrefFileModule m(GPathName("rel/x.uprefs"), GUTF8Encoding::GetInstance());
    try {
        m.Load();
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrNotAbsolute);
    }
}

namespace {
// In a child process: files may not grow beyond 200 bytes, so saving a large
// module fails while writing its temporary.
void SaveBeyondTheFileSizeLimit(const std::string& path)
{
    struct rlimit limit = {200, 200};
    // By default this signal ends the process. Ignored, it lets the write return an error, which
    // the module can turn into its exception.
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::exit(20);
    // Made after the limit is set; reading is not affected by it, only the write of the 1000
    // characters is.
    GPrefFileModule m(PathOf(path), GUTF8Encoding::GetInstance());
    m.Set("S", "k", GString(std::string(1000, 'x').c_str()));
    try {
        m.Save();
    } catch (const GException&) {
        // The exit code tells the parent what happened: 0 for a failed save with the changes still
        // marked as modified, 21 if the mark was lost, 22 below if the save went through, and 20
        // if the limit could not be set.
        std::exit(m.IsModified() ? 0 : 21);
    }
    std::exit(22);
}
}  // namespace

TEST(PrefModuleDeathTest, FailedSaveLeavesThePreviousFile)
{
    // In this style the child starts the program anew and runs this test up to the EXPECT_EXIT,
    // instead of going on from a bare fork. The file size limit and the ignored signal stay in the
    // child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = MakeScratchFolder();
    std::string path = dir + "/p.uprefs";
    GPrefFileModule m(PathOf(path), GUTF8Encoding::GetInstance());
    m.Set("S", "k", U("first"));
    m.Save();
    const std::string before = ReadFile(path);
    EXPECT_EXIT(SaveBeyondTheFileSizeLimit(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(path), before);
    GPrefFileModule back(PathOf(path), GUTF8Encoding::GetInstance());
    EXPECT_EQ(T(back.Get("S", "k")), "first");
    // No temporary is left beside it.
    int entries = 0;
    for (GFileSystemIterator it(PathOf(dir), -1, 0); it.IsValid(); it.Next())
        ++entries;
    // The one entry is p.uprefs itself.
    EXPECT_EQ(entries, 1);
}

// The list reader is a template over its key types: a reader with text
// section names and markers of any case reads the same lists; a missing begin
// marker leaves the target empty, and a path naming no file clears it.
TEST(PrefModule, ListReaderOfTextSectionNames)
{
    // Supplies the parts the template leaves open: how a name read from the file becomes a section
    // key, and which words open and close the list. The words around a block, such as
    // "#BEGINDICT", are left to the base. Section names stay text here, so the accented letter
    // survives.
    struct TextReader : GDictListReader<GString, GBuffer, GString> {
        using GDictListReader::GDictListReader;
        GString ConvertKey(const GString& name) override { return name; }
        bool IsBegin(const GString& word) override { return word.EqualsNoCase(GString("#beginlist")); }
        bool IsEnd(const GString& word) override { return word.EqualsNoCase(GString("#endlist")); }
    };
    // The reader fills this dictionary through a reference and starts it afresh with each file, so
    // it has to outlive the reader.
    GDict<GString, GDict<GBuffer, GString>> target;
    TextReader reader(target);
    const std::string dir = MakeScratchFolder();
    WriteFile(dir + "/list.txt", "#BeginList\n\"Caf\xC3\xA9\"\n#BEGINDICT\n\"k\" \"v\"\n#ENDDICT\n#ENDLIST\n");
    ASSERT_TRUE(reader.ReadFile(PathOf(dir + "/list.txt"), GUTF8Encoding::GetInstance()));
    EXPECT_FALSE(reader.WasDamaged());
    ASSERT_EQ(target.GetCount(), 1);
    const GDict<GBuffer, GString>* section = target.Lookup(GString::FromUTF8("Caf\xC3\xA9"));
    // Lookup gives a null pointer for a missing key; the test has to stop here before the pointer
    // is used.
    ASSERT_TRUE(section);
    EXPECT_EQ(section->Lookup(GBuffer("k"))->ToUTF8(), "v");

    // A valid preferences file, but its begin word is not the one this reader accepts. The read
    // returns false, and the section from the first file is gone.
    WriteFile(dir + "/bad.txt", "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"k\" \"v\"\n#ENDDICT\n#ENDPREFS\n");
    EXPECT_FALSE(reader.ReadFile(PathOf(dir + "/bad.txt"), GUTF8Encoding::GetInstance()));
    EXPECT_EQ(target.GetCount(), 0);
    // Puts an entry in first, since the target is already empty after the failed read and would
    // prove nothing. A missing file counts as an empty list, so the call succeeds and the entry is
    // removed.
    target.Insert(GString("kept?"), GDict<GBuffer, GString>());
    EXPECT_TRUE(reader.ReadFile(PathOf(dir + "/none.txt"), GUTF8Encoding::GetInstance()));
    EXPECT_EQ(target.GetCount(), 0);
}
