// The image ticket (copies by level, comparison, clearing, serial forms, checks against the
// file), the proxy and the ticket iteration.
#include "iob_test_helpers.h"

#include <iobase/iob_image_ticket.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>

#include <reuse/lwq_messages.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <utility>
#include <vector>

using iobtest::Started;

namespace {

// The exception names the ticket's own source file and the line of the raising statement
// `statement` in it (the source is read from the tree the test was built from).
void ExpectRaisedAtSourceLine(const QX_EException& e, const std::string& statement) {
  // The raise step records the source file's name without folder and extension.
  EXPECT_EQ(e.GetRaisedAtFile(), QX_TString("iob_image_ticket"));
  std::ifstream source(IOB_TEST_SOURCE_ROOT "/src/iob_image_ticket.cpp");
  ASSERT_TRUE(source.good());
  std::string line;
  for (QX_TUInt32 n = 0; n < e.GetRaisedAtLine() && std::getline(source, line);) ++n;
  EXPECT_NE(line.find(statement), std::string::npos) << "line " << e.GetRaisedAtLine() << ": " << line;
}

// A ticket filled to `level` with distinct values in every field of that level.
IOB_TImageTicket Filled(QX_TInt32 level) {
  // The plain fields get their values whatever `level` is; just the dictionary and the list wait
  // for levels 5 and 6. A level-0 ticket from here therefore has a File too, and the tests can
  // show that the level decides, not which fields happen to be set.
  IOB_TImageTicket t;
  t.FillLevel = level;
  t.CreatorId = QX_TString("TIFF_TFTD");
  t.InternalInfo.Set("Acquire", QX_TAny(QX_TString("full")));
  t.ImagePosition = 2;
  t.File = QX_TURL("file:///jobs/a%20b.tif");
  t.FileTimeStamp = QX_TTime(1700000000u, 250u);
  // Larger than 32 bits can hold, so a size cut short in a copy or serial form would show up as a
  // difference.
  t.FileSize = 123456789012ull;
  t.FileFormat = QX_TString("TIFF");
  t.FileFormatVersion = QX_TString("6.0");
  t.ImageProcessor = QX_TString("TIFF_IMODULE");
  t.ImageType = 5;
  t.ImageSubtype = 1;
  t.MeasurementUnits = 3;
  // The resolutions, sizes and margins are sums of powers of two and so exact as doubles. That
  // matters because IsEqual compares them without tolerance after a trip through text.
  t.VResolution = 300.5;
  t.HResolution = 299.25;
  t.VRealSize = 2.125;
  t.HRealSize = 3.5;
  t.NrRows = 640;
  t.NrColumns = 480;
  t.MarginTop = 0.5;
  t.MarginLeft = 0.25;
  t.MarginBottom = 0.125;
  t.MarginRight = 1.0;
  t.ChannelEncoding = 17;
  t.AlphaPlane = 4;
  t.NrInks = 4;
  t.Rotation = 7;
  t.NrPages = 3;
  t.RelatedIndex = 1;
  if (level >= 5) {
    // The ticket owns the dictionary and the list through unique_ptr; null means that the ticket
    // has none, which is allowed even at levels 5 and 6.
    t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    t.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TInt8(8)));
    t.ExtendedInfoDict->Set("Compression", QX_TAny(QX_TString("LZW")));
  }
  if (level >= 6) {
    t.ExternalRefs = std::make_unique<QX_TList>();
    t.ExternalRefs->Append(
        QX_TAny(static_cast<const QX_IPackable&>(IOB_TReference(QX_TURL("file:///jobs/plate_c.eps"), 1, 2.0, 3.0))));
  }
  return t;
}

std::string Printed(const QX_IPrintable& p) {
  std::ostringstream out;
  p.Print(out);
  return out.str();
}

}  // namespace

struct Ticket : Started {};

TEST_F(Ticket, CopiesByLevel) {
  const IOB_TImageTicket three = Filled(3);
  // The second argument is an upper limit, not a target: the copy gets the lower of the two
  // levels, so 3 with limit 6 stays 3, and 3 with limit 0 becomes 0.
  IOB_TImageTicket copy6(three, 6);
  EXPECT_EQ(copy6.FillLevel, 3);
  EXPECT_TRUE(copy6.IsEqual(three));
  IOB_TImageTicket copy0(three, 0);
  EXPECT_EQ(copy0.FillLevel, 0);
  // The internal information and the creator id belong to level 0 and are copied in any case. File
  // belongs to a higher level and stays empty, although the source has one.
  EXPECT_TRUE(copy0.InternalInfo == three.InternalInfo);
  EXPECT_EQ(std::string(copy0.CreatorId.ToUTF8()), std::string("TIFF_TFTD"));
  EXPECT_TRUE(copy0.File.GetPath().IsEmpty());

  IOB_TImageTicket old;
  old.InternalInfo.Set("version", QX_TAny(QX_TInt32(7000)));
  old.FillLevel = 1;
  EXPECT_EQ(IOB_TImageTicket(old, 6).InternalInfo["version"].GetInt32(), 7000);

  IOB_TImageTicket assigned;
  assigned = Filled(6);
  EXPECT_TRUE(assigned.IsEqual(Filled(6)));
  // A level-6 ticket owns heap containers, so an assignment to itself must not release them before
  // they are read. The check here looks at the level.
  assigned = assigned;
  EXPECT_EQ(assigned.FillLevel, 6);
  std::unique_ptr<QX_IPackable> clone(Filled(6).Clone());
  EXPECT_TRUE(clone->IsEqual(Filled(6)));
}

TEST_F(Ticket, ComparesTheFieldsOfItsLevel) {
  IOB_TImageTicket a = Filled(4), b = Filled(4);
  // ImageType takes no part in the comparison: 5 against 1 still counts as equal. Tests that care
  // about it have to check it separately.
  b.ImageType = 1;
  EXPECT_TRUE(a.IsEqual(b));
  // Doubles are compared exactly, so even a margin of 0.125 + 1e-12 makes the tickets differ.
  b.MarginBottom += 1e-12;
  EXPECT_FALSE(a.IsEqual(b));
  IOB_TImageTicket c = Filled(6), d = Filled(6);
  d.ExternalRefs->Append(QX_TAny(QX_TInt32(1)));
  EXPECT_FALSE(c.IsEqual(d));
  IOB_TImageTicket e = Filled(5), f = Filled(5);
  // A missing dictionary is not equal to a present one, although both tickets are at level 5.
  f.ExtendedInfoDict.reset();
  EXPECT_FALSE(e.IsEqual(f));
  IOB_TImageTicket nan = Filled(4);
  // NaN is unequal to itself, so a ticket holding one differs even from its own copy.
  nan.VResolution = std::nan("");
  EXPECT_FALSE(nan.IsEqual(IOB_TImageTicket(nan, 6)));
  // An object of another class is simply unequal; the comparison does not throw.
  EXPECT_FALSE(a.IsEqual(static_cast<const QX_IPackable&>(QX_TString("x"))));
}

TEST_F(Ticket, ClearKeepsWhatIdentifiesTheFile) {
  IOB_TImageTicket empty;
  // Clear lowers the level to 1 at most. A ticket at level 0 stays there, since it has no file
  // information to keep.
  empty.Clear();
  EXPECT_EQ(empty.FillLevel, 0);
  IOB_TImageTicket t = Filled(6);
  // Just the address of this variable is used, as a recognizable link value; the pointer must not
  // be followed as an interface.
  int marker = 0;
  t.SetFTDLink(reinterpret_cast<QX_IInterface*>(&marker));
  t.Clear();
  // From level 6 the ticket falls to level 1: file and size stay, the page count and related index
  // go back to -1, and the dictionary is released.
  EXPECT_EQ(t.FillLevel, 1);
  EXPECT_TRUE(t.File == Filled(6).File);
  EXPECT_EQ(t.FileSize, 123456789012ull);
  EXPECT_EQ(t.NrPages, -1);
  EXPECT_EQ(t.RelatedIndex, -1);
  EXPECT_EQ(t.ExtendedInfoDict, nullptr);
  EXPECT_EQ(t.FTDLink(), reinterpret_cast<QX_IInterface*>(&marker));
  t.RemoveFTDLink();
  EXPECT_EQ(t.FTDLink(), nullptr);
  // Setting a null link leaves no entry under "ftd link", so the presence of the key means that
  // there is a real link.
  t.SetFTDLink(nullptr);
  EXPECT_FALSE(t.InternalInfo.HasKey("ftd link"));
  // A cleared ticket is filled again by this build: it carries this build's version, also
  // when it came from another one (a plain copy keeps the foreign version).
  IOB_TImageTicket foreign = Filled(4);
  foreign.InternalInfo.Set("version", QX_TAny(QX_TInt32(7000)));
  EXPECT_EQ(IOB_TImageTicket(foreign, 6).InternalInfo.Find("version")->GetInt32(), 7000);
  foreign.Clear();
  EXPECT_EQ(foreign.InternalInfo.Find("version")->GetInt32(), 7030);
}

// The related index comes from the detector's link, and is -1 (none) without one.
TEST_F(Ticket, RelatedIndexFromTheDetectorsLink) {
  IOB_TImageTicket t = Filled(6);
  // Starts at a value that neither outcome produces, so the -1 below proves that SetRelatedIndex
  // wrote the field.
  t.RelatedIndex = 5;
  t.SetRelatedIndex();
  EXPECT_EQ(t.RelatedIndex, -1);
  // The first member, 2, is what SetRelatedIndex takes over. The ticket holds a bare pointer to
  // this local object, so the object has to live as long as the link is in use.
  FTD_TLink link{2, nullptr, 3};
  t.SetFTDLink(reinterpret_cast<QX_IInterface*>(&link));
  t.SetRelatedIndex();
  EXPECT_EQ(t.RelatedIndex, 2);
  // Once the link is gone, the next call falls back to -1 and does not keep the 2 taken earlier.
  t.RemoveFTDLink();
  t.SetRelatedIndex();
  EXPECT_EQ(t.RelatedIndex, -1);
}

TEST_F(Ticket, ExtendedInfoKeys) {
  IOB_TImageTicket four = Filled(4);
  // Two different failures: a ticket without a dictionary raises IOB_EImageTicketNoExtendedInfo,
  // while a dictionary without the key raises IOB_EImageTicketKeyNotFound with the key quoted in
  // its message.
  EXPECT_THROW(four.Get(QX_TString("BitsPerPlane")), IOB_EImageTicketNoExtendedInfo);
  IOB_TImageTicket five = Filled(5);
  EXPECT_EQ(five.Get(QX_TString("BitsPerPlane")).GetInt8(), 8);
  try {
    five.Get(QX_TString("NrPlanes"));
    FAIL();
  } catch (const IOB_EImageTicketKeyNotFound& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), std::string("Missing key : \"NrPlanes\""));
  }
  // The level is recognized by its exact text. "full" reads as 3, but "Full" and a number read as
  // 0, the same as no entry.
  EXPECT_EQ(five.GetAcquireLevel(), 3);
  five.InternalInfo.Set("Acquire", QX_TAny(QX_TString("Full")));
  EXPECT_EQ(five.GetAcquireLevel(), 0);
  five.InternalInfo.Set("Acquire", QX_TAny(QX_TInt32(1)));
  EXPECT_EQ(five.GetAcquireLevel(), 0);
}

// The acquire and graphics-stream levels are stored as their texts; another level removes the
// entry, and the acquire level then reads as 0.
TEST_F(Ticket, AcquireAndODLLevelsAreTheirTexts) {
  IOB_TImageTicket t;
  const auto text = [&](const char* key) {
    const QX_TAny* v = t.InternalInfo.Find(key);
    // DynamicCast gives null for a value of another class, so an entry that is not a string shows
    // up as "(absent)" too and fails the comparison with the expected text.
    const auto* s = v ? static_cast<const QX_TString*>(v->DynamicCast("QX_TString")) : nullptr;
    return s ? std::string(s->ToUTF8()) : std::string("(absent)");
  };
  const struct {
    QX_TInt32 level;
    const char* text;
    QX_TInt32 read;
  } cases[] = {{1, "none", 1},     {2, "limited", 2},  {3, "full", 3},
               {0, "(absent)", 0}, {4, "(absent)", 0}, {-1, "(absent)", 0}};
  for (const auto& c : cases) {
    // Both entries are set to a valid level before each case, so that the cases 0, 4 and -1 have
    // something to remove.
    t.SetAcquireLevel(3);
    t.SetODLLevel(1);
    t.SetAcquireLevel(c.level);
    t.SetODLLevel(c.level);
    EXPECT_EQ(text("Acquire"), c.text) << c.level;
    EXPECT_EQ(text("ODL"), c.text) << c.level;
    EXPECT_EQ(t.GetAcquireLevel(), c.read) << c.level;
  }
  t.SetODLLevel(0);  // nothing to remove
  EXPECT_FALSE(t.InternalInfo.HasKey("ODL"));
}

TEST_F(Ticket, PackedFormRoundTripsAtEveryLevel) {
  for (QX_TInt32 level = 0; level <= 6; ++level) {
    const IOB_TImageTicket t = Filled(level);
    std::unique_ptr<QX_IPackable> back(iobtest::PackedCopy(t));
    EXPECT_TRUE(t.IsEqual(*back)) << level;
  }
  // A level-0 ticket unpacked into a level-6 one leaves a level-0 ticket.
  QX_TPackage package;
  Filled(0).Pack(package);
  package.Rewind();
  IOB_TImageTicket target = Filled(6);
  // Unpack replaces the whole ticket and does not merge: the dictionary and the list the target
  // held at level 6 must be gone, or they would outlive the level that covers them.
  target.Unpack(package);
  EXPECT_EQ(target.FillLevel, 0);
  EXPECT_EQ(target.ExtendedInfoDict, nullptr);
  EXPECT_EQ(target.ExternalRefs, nullptr);
  // A level-5 ticket without ExtendedInfo packs a false flag.
  IOB_TImageTicket five = Filled(5);
  five.ExtendedInfoDict.reset();
  std::unique_ptr<QX_IPackable> back(iobtest::PackedCopy(five));
  EXPECT_TRUE(five.IsEqual(*back));
}

TEST_F(Ticket, PackedExtendedInfoMustBeADictionary) {
  // Level 5 with "present" and a list where the dictionary belongs.
  QX_TPackage package;
  package.PackObject(QX_TAny(QX_TInt32(5)));
  package.PackObject(QX_TDict());
  package.PackObject(QX_TString("x"));
  package.PackBool(true);
  package.PackObject(QX_TList());
  package.Rewind();
  IOB_TImageTicket t;
  // The cast of the list fails before any later field is read, so the package can end there.
  EXPECT_THROW(t.Unpack(package), QX_EIllegalCast);
}

TEST_F(Ticket, TextFormRoundTripsEveryLevelAndName) {
  for (QX_TInt32 level = 0; level <= 6; ++level) {
    const IOB_TImageTicket t = Filled(level);
    IOB_TImageTicket back;
    iobtest::ReadText(iobtest::TextOf(t), back);
    EXPECT_TRUE(t.IsEqual(back)) << level << "\n" << iobtest::TextOf(t);
  }
  // Walks through the named values: channel encodings 0 to 17, alpha planes 0 to 4, rotations 0 to
  // 7 and image types 0 to 5. For e = 17 the ticket has alpha plane 2, rotation 1 and image type
  // 5.
  for (QX_TInt32 e = 0; e <= 17; ++e) {
    IOB_TImageTicket t = Filled(4);
    t.ChannelEncoding = e;
    t.AlphaPlane = e % 5;
    t.Rotation = e % 8;
    t.ImageType = e % 6;
    IOB_TImageTicket back;
    iobtest::ReadText(iobtest::TextOf(t), back);
    EXPECT_TRUE(t.IsEqual(back)) << e;
    // IsEqual ignores ImageType, so the type that was read back needs a check of its own.
    EXPECT_EQ(back.ImageType, e % 6);
  }
  IOB_TImageTicket five = Filled(5);
  five.ExtendedInfoDict.reset();
  const std::string text = iobtest::TextOf(five);
  // A missing dictionary is written as a line of its own, NULL, so the reader can tell it from an
  // empty one.
  EXPECT_NE(text.find("\n  NULL\n"), std::string::npos) << text;
  // "UnknownAlpha" is read as 4 too.
  std::string alias = iobtest::TextOf(Filled(4));
  // Both words are 12 characters long, so the rest of the text keeps its place. Filled sets
  // AlphaPlane to 4, which is what puts "AlphaUnknown" into the text.
  alias.replace(alias.find("AlphaUnknown"), 12, "UnknownAlpha");
  IOB_TImageTicket read;
  iobtest::ReadText(alias, read);
  EXPECT_EQ(read.AlphaPlane, 4);
}

TEST_F(Ticket, DamagedTextIsASyntaxError) {
  const std::string good = iobtest::TextOf(Filled(6));
  const struct {
    const char* from;
    const char* to;
  } damage[] = {{"FullInfo", "FullInfos"}, {"RES ", "RSE "}, {"PIX ", "PIX; "}, {"Production", "production"},
                {"MirRot270", "Rot360"},   {"* ", "+ "},     {"MAR ", "MAR"}};
  // Each round starts from the good text again and changes one spot, the first place where the
  // word occurs, so the exception can be put down to that damage.
  for (const auto& d : damage) {
    std::string text = good;
    const std::size_t at = text.find(d.from);
    // Guards the replace below: for a word that is not in the text, replace would throw
    // std::out_of_range instead of the test naming the word.
    ASSERT_NE(at, std::string::npos) << d.from;
    text.replace(at, std::strlen(d.from), d.to);
    IOB_TImageTicket t;
    EXPECT_THROW(iobtest::ReadText(text, t), QX_EException) << d.from;
  }
}

// A blank may stand before the second and third margin commas, not before the resolution's comma
// nor the first margin comma.
TEST_F(Ticket, TextCommasDirectlyAfterTheirNumberWhereRequired) {
  const std::string good = iobtest::TextOf(Filled(4));
  const auto blankBefore = [&](const char* word, int comma) {
    std::string text = good;
    std::size_t at = text.find(word);
    // Each step searches behind the comma found before. With comma = 2 the second comma after the
    // word is reached, and the blank goes directly in front of it.
    for (int i = 0; i < comma; ++i) at = text.find(',', at + 1);
    text.insert(at, " ");
    return text;
  };
  IOB_TImageTicket t;
  EXPECT_THROW(iobtest::ReadText(blankBefore("RES ", 1), t), QX_EException);
  EXPECT_THROW(iobtest::ReadText(blankBefore("MAR ", 1), t), QX_EException);
  for (int comma : {2, 3}) {
    IOB_TImageTicket back;
    iobtest::ReadText(blankBefore("MAR ", comma), back);
    EXPECT_TRUE(back.IsEqual(Filled(4))) << comma;
  }
}

TEST_F(Ticket, PrintedForm) {
  const std::string two = Printed(Filled(2));
  // rfind with position 0 can match at the very start and nowhere else, so this tests for a
  // prefix.
  EXPECT_EQ(two.rfind("IOB_TImageTicket\n{\n  FillLevel: FileType\n", 0), 0u) << two;
  // FileFormatVersion is the last field printed at level 2; the closing brace follows although
  // Filled has set the higher fields too.
  EXPECT_NE(two.find("  FileFormatVersion: 6.0\n}"), std::string::npos) << two;
  IOB_TImageTicket six = Filled(6);
  // An 8-bit value must be printed as a number. Sent to a stream as a character, 8 would come out
  // as a backspace.
  six.ExtendedInfoDict->Set("NrPlanes", QX_TAny(QX_TInt8(8)));
  std::string printed = Printed(six);
  EXPECT_NE(printed.find("[NrPlanes] = 8\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ExternalRefs: LIST\n"), std::string::npos);
  EXPECT_NE(printed.find("VRealSize:  2.125\n"), std::string::npos);
  // A level-6 ticket without a list is still printable; the section is left out.
  six.ExternalRefs.reset();
  EXPECT_EQ(Printed(six).find("ExternalRefs: LIST"), std::string::npos);
}

namespace {
// A buffer at namespace scope, since the trace sink is a plain function pointer and cannot carry
// state.
std::vector<std::string> g_traces;
void Keep(const char* line) { g_traces.emplace_back(line); }
}  // namespace

TEST_F(Ticket, ValidityFollowsVersionAndFile) {
  setenv("QX_DEBUG_FLAGS", "0x100", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  // The filter takes in the environment on this call, so it has to follow the setenv calls;
  // without it the traces checked below might not be produced.
  LWQ_ReloadTraceFilter();
  g_traces.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&Keep, nullptr, nullptr});

  IOB_TImageTicket foreign;
  foreign.InternalInfo.Set("version", QX_TAny(QX_TInt32(7000)));
  // A ticket from another library version is invalid even without a file, and the trace names both
  // versions. A ticket without any version entry is invalid as well.
  EXPECT_FALSE(foreign.IsTicketValid());
  ASSERT_FALSE(g_traces.empty());
  EXPECT_NE(g_traces.back().find("(ticket: 7000, library: 7030)"), std::string::npos);
  IOB_TImageTicket none;
  none.InternalInfo.Remove("version");
  EXPECT_FALSE(none.IsTicketValid());
  EXPECT_TRUE(IOB_TImageTicket().IsTicketValid());  // no file: the version alone

  iobtest::TempDir dir;
  const std::string path = dir.File("img.tif");
  // The length is given because the content has a zero byte after "II*"; without it the string
  // would end after 3 bytes instead of the 8 that FileSize is checked against.
  iobtest::WriteFile(path, std::string("II*\0data", 8));
  IOB_TImageTicket t;
  t.SetFileInformation(iobtest::FileURL(path), QX_TFileInfo(iobtest::FileURL(path), 1));
  // SetFileInformation fills in the file's data but does not raise the level, so the test does
  // that itself.
  t.FillLevel = 1;
  EXPECT_TRUE(t.IsTicketValid());
  EXPECT_EQ(t.FileSize, 8u);
  // One microsecond later.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct timeval times[2];
  // utimes takes the access time first and the modification time second. Size and content stay as
  // they are, so the modification time alone makes the ticket invalid.
  times[0] = {st.st_atim.tv_sec, 0};
  times[1] = {st.st_mtim.tv_sec, static_cast<suseconds_t>(st.st_mtim.tv_nsec / 1000 + 1)};
  // Carries into the next second: a file stamped at microsecond 999999 would give 1000000, which
  // is outside the range that utimes accepts.
  if (times[1].tv_usec >= 1000000) times[1] = {st.st_mtim.tv_sec + 1, 0};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  EXPECT_FALSE(t.IsTicketValid());
  EXPECT_NE(g_traces.back().find("different time stamp"), std::string::npos);

  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  LWQ_ReloadTraceFilter();
}

TEST_F(Ticket, FileInformationOfEmbeddedRegions) {
  iobtest::TempDir dir;
  const std::string path = dir.File("c.eps");
  // 1100 bytes, so that a region starting at 100 and running to the end has the round size 1000.
  iobtest::WriteFile(path, std::string(1100, 'e'));
  const QX_TURL file = iobtest::FileURL(path);
  const QX_TFileInfo info(file, 1);
  IOB_TImageTicket t;
  // Length 0 stands for the rest of the file: 1100 - 100 = 1000. With 1 as the last argument the
  // same length is taken literally and the size is 0, while a length of 7 is used as given.
  t.SetFileInformation(IOB_MakeEmbedURL(file, 0, 100, 0), info);
  EXPECT_EQ(t.FileSize, 1000u);
  t.SetFileInformation(IOB_MakeEmbedURL(file, 0, 100, 1), info);
  EXPECT_EQ(t.FileSize, 0u);
  t.SetFileInformation(IOB_MakeEmbedURL(file, 7, 100, 0), info);
  EXPECT_EQ(t.FileSize, 7u);
  const QX_TURL before = t.File;
  // A refused URL must leave the ticket as it was, which is why File is compared with the copy
  // taken before the call.
  EXPECT_THROW(t.SetFileInformation(QX_TURL("http://example.org/x.tif"), info), IOB_EImageTicketUnsupprotedFileFormat);
  EXPECT_TRUE(t.File == before);
  EXPECT_EQ(t.FillLevel, 0);
}

TEST_F(Ticket, NativeCodeAndKernelReadability) {
  IOB_TImageTicket jfif = Filled(5);
  jfif.FileFormat = QX_TString("JFIF");
  EXPECT_EQ(jfif.GROCode(), 5);
  EXPECT_EQ(jfif.GetFileTypeCode(), 5);
  // The format name is "TIFF" here as well, but below level 5 the code is 0.
  EXPECT_EQ(Filled(4).GROCode(), 0);
  IOB_TImageTicket lower = Filled(5);
  lower.FileFormat = QX_TString("tiff");
  EXPECT_EQ(lower.GROCode(), 0);
  // The name is matched with its case, so "tiff" gives 0. An entry "GROcode" in the dictionary
  // then supplies the code.
  lower.ExtendedInfoDict->Set("GROcode", QX_TAny(QX_TInt16(12617)));
  EXPECT_EQ(lower.GROCode(), 12617);
  IOB_TImageTicket noInfo = Filled(5);
  noInfo.ExtendedInfoDict.reset();
  // With the level at 5 the name "TIFF" gives 1 even without a dictionary, so it is the level that
  // matters here and not the dictionary.
  EXPECT_EQ(noInfo.GROCode(), 1);

  IOB_TImageTicket rgb = Filled(5);
  rgb.ChannelEncoding = 10;
  EXPECT_FALSE(rgb.IsKernelReadable());
  EXPECT_FALSE(rgb.IsAcquirable());
  IOB_TImageTicket grey = Filled(5);
  grey.ChannelEncoding = 7;
  // A missing "Acquire" entry is no obstacle to reading, whereas the text "none" set further down
  // is.
  grey.InternalInfo.Remove("Acquire");
  EXPECT_TRUE(grey.IsKernelReadable());
  EXPECT_TRUE(grey.IsAcquirable());
  grey.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TInt8(16)));
  EXPECT_FALSE(grey.IsKernelReadable());
  // The bits count is a number whatever integer kind holds it.
  grey.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TInt64(8)));
  EXPECT_TRUE(grey.IsKernelReadable());
  grey.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt64(1)));
  EXPECT_TRUE(grey.IsKernelReadable());
  // The low 32 bits of this value are 8. A read that narrowed it to 32 bits would take it for a
  // valid bits count, so the full width has to be compared.
  grey.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt64(0x100000008ull)));
  EXPECT_FALSE(grey.IsKernelReadable());
  grey.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TInt8(1)));
  grey.InternalInfo.Set("Acquire", QX_TAny(QX_TString("none")));
  EXPECT_FALSE(grey.IsKernelReadable());
  grey.InternalInfo.Remove("Acquire");
  // All other conditions are met again at this point, so the missing image processor alone makes
  // the ticket unreadable.
  grey.ImageProcessor = QX_TString();
  EXPECT_FALSE(grey.IsKernelReadable());
  // A level-4 ticket passes without a dictionary. At level 5 with encoding 7 the bits count is
  // needed, and a missing dictionary raises an exception instead of giving false.
  EXPECT_TRUE(Filled(4).IsKernelReadable());
  noInfo.ChannelEncoding = 7;
  EXPECT_THROW(noInfo.IsKernelReadable(), IOB_EImageTicketNoExtendedInfo);
  EXPECT_THROW(noInfo.GetExtendedInfo(), IOB_EImageTicketNoExtendedInfo);
  try {
    // Called again in a try block because EXPECT_THROW does not hand over the exception, and its
    // raise point is to be examined.
    noInfo.GetExtendedInfo();
    ADD_FAILURE() << "no exception";
  } catch (const IOB_EImageTicketNoExtendedInfo& e) {
    ExpectRaisedAtSourceLine(e, "if (!ExtendedInfoDict) IOB_RAISE_STEP(IOB_EImageTicketNoExtendedInfo());");
  }
  // The external references: the list, or the exception at its raise point without one.
  IOB_TImageTicket refs;
  refs.ExternalRefs = std::make_unique<QX_TList>();
  // Both overloads return a reference to the list that the ticket owns, not a copy, so the
  // reference is good just as long as the ticket keeps that list.
  EXPECT_EQ(&refs.GetExternalReferences(), refs.ExternalRefs.get());
  EXPECT_EQ(&std::as_const(refs).GetExternalReferences(), refs.ExternalRefs.get());
  refs.ExternalRefs.reset();
  try {
    std::as_const(refs).GetExternalReferences();
    ADD_FAILURE() << "no exception";
  } catch (const IOB_EImageTicketNoExternalRefs& e) {
    ExpectRaisedAtSourceLine(e, "if (!ExternalRefs) IOB_RAISE_STEP(IOB_EImageTicketNoExternalRefs());");
  }
  // The class's factory makes a fresh exception of the same class, one of the ticket's family.
  std::unique_ptr<QX_TObject> made(IOB_EImageTicketNoExtendedInfo::NewInstance());
  // The factory returns a base pointer owned by the caller. The raise line is 0 because this
  // exception was made but not raised.
  ASSERT_NE(dynamic_cast<IOB_EImageTicketNoExtendedInfo*>(made.get()), nullptr);
  EXPECT_NE(dynamic_cast<IOB_EImageTicket*>(made.get()), nullptr);
  EXPECT_EQ(dynamic_cast<IOB_EImageTicketNoExtendedInfo*>(made.get())->GetRaisedAtLine(), 0u);
  EXPECT_EQ(&grey.GetExtendedInfo(), grey.ExtendedInfoDict.get());
  EXPECT_EQ(&std::as_const(grey).GetExtendedInfo(), grey.ExtendedInfoDict.get());
}

// ---- Proxy and iteration --------------------------------------------------------------------

namespace {

// Each pair gives a ticket's image type and related index. Positions count up from 0 in list
// order, so the tests can name tickets by position.
IOB_TImageProxy ProxyOf(std::initializer_list<std::pair<QX_TInt32, QX_TInt32>> typesAndRelated) {
  IOB_TImageProxy p;
  p.SetURL(QX_TURL("file:///jobs/a.psd"));
  QX_TUInt8 position = 0;
  for (const auto& tr : typesAndRelated) {
    IOB_TImageTicket t = Filled(4);
    t.File = p.URL();
    t.ImagePosition = position++;
    t.ImageType = tr.first;
    t.RelatedIndex = tr.second;
    p.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
  }
  return p;
}

std::vector<QX_TUInt8> Visit(const IOB_TImageProxy& p, QX_TInt32 type, QX_TInt32 related, bool backward) {
  IOB_TIPIterator iterator(&p.Tickets(), type, related);
  std::unique_ptr<QX_IIterationInfo> it(iterator.CreateIterationInfo());
  std::vector<QX_TUInt8> seen;
  if (backward) {
    // A backward walk has to call Last first. The forward loop below needs no such call, since a
    // new iteration already stands on its first match.
    for (it->Last(); !it->IsBeforeFirst(); it->Previous())
      seen.push_back(static_cast<IOB_TImageTicket*>(it->GetCurrent()->CastTo("IOB_TImageTicket"))->ImagePosition);
  } else {
    for (; !it->IsAfterLast(); it->Next())
      seen.push_back(static_cast<IOB_TImageTicket*>(it->GetCurrent()->CastTo("IOB_TImageTicket"))->ImagePosition);
  }
  return seen;
}

}  // namespace

TEST_F(Ticket, ProxySelectsAndKeepsItsCurrentTicket) {
  IOB_TImageProxy p = ProxyOf({{3, -1}, {1, 0}, {2, 0}});
  // Nothing has been selected yet, but in a proxy with tickets the first one counts as current.
  EXPECT_EQ(p.CurrentIndex(), 0u);
  p.SelectTicket(2);
  EXPECT_EQ(p.CurrentIndex(), 2u);
  EXPECT_THROW(p.SelectTicket(3), QX_EListException);
  EXPECT_EQ(p.CurrentIndex(), 2u);  // a failed selection keeps the current ticket
  EXPECT_EQ(p.GetTicket(1)->ImageType, 1);
  ASSERT_NE(p.SelectTicketAtPosition(1), nullptr);
  EXPECT_EQ(p.CurrentIndex(), 1u);
  // With its File changed to an embedded region the ticket is no longer found, although its
  // ImagePosition is still 1; the result is null and not an exception.
  p.GetTicket(1)->File = QX_TURL("embed:///jobs/a.psd?embed.length=1l");
  EXPECT_EQ(p.SelectTicketAtPosition(1), nullptr);

  // By index without an exception: out of range, no ticket is current.
  p.SetCurrentIndex(2);
  EXPECT_EQ(p.CurrentIndex(), 2u);
  p.SetCurrentIndex(3);
  EXPECT_EQ(p.Current(), nullptr);
  p.SetCurrentIndex(0);
  EXPECT_EQ(p.CurrentIndex(), 0u);

  p.SelectTicket(1);
  // A copy has a list of its own, so its current ticket must be found again by index there and not
  // point into the list of p.
  const IOB_TImageProxy copy(p);
  EXPECT_EQ(copy.CurrentIndex(), 1u);
  EXPECT_TRUE(copy.IsEqual(p));
  std::unique_ptr<QX_IPackable> packed(iobtest::PackedCopy(p));
  const auto* back = static_cast<const IOB_TImageProxy*>(packed->CastTo("IOB_TImageProxy"));
  EXPECT_EQ(back->CurrentIndex(), 1u);
  EXPECT_TRUE(back->IsEqual(p));
  IOB_TImageProxy read;
  iobtest::ReadText(iobtest::TextOf(p), read);
  EXPECT_TRUE(read.IsEqual(p));
  // Checks the node itself: the current ticket after reading lies in the list of the proxy that
  // was read.
  EXPECT_EQ(read.Current(), read.Tickets().GetNodeAt(1));

  p.SelectTicket(2);
  EXPECT_EQ(p.GetCurrentTicket().ImagePosition, 2);
  EXPECT_FALSE(p.Relocate(QX_TURL("file:///a"), QX_TURL("file:///b")));
  IOB_TImageProxy empty;
  EXPECT_THROW(empty.GetCurrentTicket(), IOB_EImageProxyEmpty);
  std::unique_ptr<QX_IPackable> emptyBack(iobtest::PackedCopy(empty));
  EXPECT_EQ(static_cast<IOB_TImageProxy*>(emptyBack->CastTo("IOB_TImageProxy"))->Current(), nullptr);
  // On an empty proxy SelectTicket gives null, while an index past the end of a filled one throws
  // QX_EListException.
  EXPECT_EQ(empty.SelectTicket(0), nullptr);
  const std::string printed = Printed(p);
  EXPECT_EQ(printed.rfind("IOB_TImageProxy\n  {\n  URL ", 0), 0u) << printed;
  EXPECT_NE(printed.find("  Selected 2\n"), std::string::npos);
}

// A proxy without tickets raises IOB_EImageProxyEmpty through the raise step: the class name as
// its message (a pending system error is neither appended nor cleared) and the proxy's raise
// point; its packed form is the ticket list, the URL, then the current position.
TEST_F(Ticket, ProxyRaisesAtItsPointAndPacksListThenURL) {
  IOB_TImageProxy empty;
  errno = ENOENT;
  try {
    empty.GetCurrentTicket();
    FAIL() << "no exception";
  } catch (const IOB_EImageProxy& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("IOB_EImageProxyEmpty"));
    EXPECT_EQ(e.GetRaisedAtFile(), QX_TString("iob_image_ticket"));
    // The line is compared with a fixed number here and is not looked up in the source as
    // ExpectRaisedAtSourceLine does.
    EXPECT_EQ(e.GetRaisedAtLine(), 484u);
    EXPECT_EQ(e.GetStackTrace().GetCount(), 1u);
  }
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // Another raise of the base: the file name without folder and extension.
  IOB_TImageTicket bare;
  try {
    bare.GetExternalReferences();
    FAIL() << "no exception";
  } catch (const IOB_EImageTicketNoExternalRefs& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("IOB_EImageTicketNoExternalRefs"));
    EXPECT_EQ(e.GetRaisedAtFile(), QX_TString("iob_image_ticket"));
  }

  IOB_TImageProxy p = ProxyOf({{3, -1}, {1, 0}, {2, 0}});
  p.SetURL(QX_TURL("file:///images/a.tif"));
  p.SelectTicket(1);
  QX_TPackage package;
  p.Pack(package);
  package.Rewind();
  QX_TList tickets;
  QX_TURL url;
  // Starts at a value other than the expected 1, so the check below proves that the position was
  // read from the package.
  QX_TUInt32 position = 7;
  package.UnpackObject(tickets).UnpackObject(url).UnpackUInt32(position);
  EXPECT_EQ(tickets.GetCount(), 3u);
  EXPECT_TRUE(tickets == p.Tickets());
  EXPECT_TRUE(url == p.URL());
  EXPECT_EQ(position, 1u);
  package.Rewind();
  IOB_TImageProxy back;
  back.Unpack(package);
  EXPECT_TRUE(back.IsEqual(p));
  EXPECT_EQ(back.CurrentIndex(), 1u);
}

TEST_F(Ticket, IterationVisitsOneKind) {
  const IOB_TImageProxy p = ProxyOf({{3, -1}, {1, 0}, {3, 2}, {1, 2}, {2, 2}, {1, -1}});
  EXPECT_EQ(Visit(p, 1, -1, false), (std::vector<QX_TUInt8>{1, 3, 5}));
  // A ticket is visited if its type or its related index matches. Type 1 is at positions 1, 3 and
  // 5, related index 2 at 2, 3 and 4; position 3 fits both and comes once, and the order stays
  // that of the list.
  EXPECT_EQ(Visit(p, 1, 2, false), (std::vector<QX_TUInt8>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Visit(p, 1, -1, true), (std::vector<QX_TUInt8>{5, 3, 1}));
  EXPECT_EQ(Visit(p, 4, -1, false), (std::vector<QX_TUInt8>{}));
  IOB_TIPIterator iterator(&p.Tickets(), 1);
  std::unique_ptr<QX_IIterationInfo> it(iterator.CreateIterationInfo());
  std::unique_ptr<QX_IIterationInfo> clone(it->Clone());
  // Moves the original on to position 3; the clone must keep its own place at position 1.
  it->Next();
  EXPECT_EQ(static_cast<IOB_TImageTicket*>(clone->GetCurrent()->CastTo("IOB_TImageTicket"))->ImagePosition, 1);
  // An element that is not a ticket fails the cast.
  QX_TList list;
  list.Append(QX_TAny(QX_TInt32(1)));
  IOB_TIPIterator bad(&list, 1);
  // The exception comes from creating the iteration, which already has to look at elements to find
  // the first match. The delete would free the object if none were thrown.
  EXPECT_THROW(delete bad.CreateIterationInfo(), QX_EIllegalCast);
}

// The mask and layer lists of a ticket are lists; tickets cached by earlier builds hold arrays,
// read from their lower bound on. Anything else lists nothing.
TEST(TicketLists, ListsAndArraysAreReadAlike) {
  IOB_TImageTicket t;
  EXPECT_TRUE(IOB_TicketList(t, "LWMasks").IsEmpty());  // no extended information
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TList list;
  for (QX_TInt32 v : {3, 4}) list.Append(QX_TAny(v));
  t.ExtendedInfoDict->Set("LWMasks", QX_TAny(list));
  // Both bounds are included, so the array has three elements at -1, 0 and 1. In the resulting
  // list they are at 0, 1 and 2.
  QX_TArray array(-1, 1);
  array[-1] = QX_TAny(QX_TInt32{7});
  array[0] = QX_TAny(QX_TString("x"));
  array[1] = QX_TAny(QX_TInt32{9});
  t.ExtendedInfoDict->Set("PixelMasks", QX_TAny(array));
  t.ExtendedInfoDict->Set("ImageLayers", QX_TAny(QX_TInt32{2}));
  const QX_TList lw = IOB_TicketList(t, "LWMasks");
  ASSERT_EQ(lw.GetCount(), 2u);
  EXPECT_EQ(lw.GetAt(0), QX_TAny(QX_TInt32{3}));
  EXPECT_EQ(lw.GetAt(1), QX_TAny(QX_TInt32{4}));
  const QX_TList pm = IOB_TicketList(t, "PixelMasks");
  ASSERT_EQ(pm.GetCount(), 3u);
  EXPECT_EQ(pm.GetAt(0), QX_TAny(QX_TInt32{7}));
  EXPECT_EQ(pm.GetAt(1), QX_TAny(QX_TString("x")));
  EXPECT_EQ(pm.GetAt(2), QX_TAny(QX_TInt32{9}));
  QX_TList out;
  // IOB_ReadList reports a value that is neither list nor array by returning false. IOB_TicketList
  // has no such signal: a wrong kind, a missing key and a missing dictionary all give an empty
  // list.
  EXPECT_FALSE(IOB_ReadList(t.ExtendedInfoDict->Find("ImageLayers"), out));
  EXPECT_TRUE(IOB_TicketList(t, "ImageLayers").IsEmpty());
  EXPECT_TRUE(IOB_TicketList(t, "LWMasks.Names").IsEmpty());
  EXPECT_TRUE(IOB_ReadList(t.ExtendedInfoDict->Find("LWMasks"), out));
  EXPECT_EQ(out.GetCount(), 2u);
}
