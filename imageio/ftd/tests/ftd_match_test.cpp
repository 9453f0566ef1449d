// The magic language: parsing, evaluation on heads, packed round trips.
#include <ftd/ftd_magic.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Terms are linked in list order behind an always-true head term. SetNext hands back the term just
// linked, so tail moves on with each step, while e keeps the head that owns the result.
std::unique_ptr<FTD_TTrue> Entry(std::initializer_list<const char*> terms) {
  auto e = std::make_unique<FTD_TTrue>();
  FTD_TMatch* tail = e.get();
  for (const char* t : terms) tail = tail->SetNext(FTD_ParseMagicTerm(t));
  return e;
}

// FillLevel starts at 1, below the default wanted level of 2 in MatchHead, so an assignment does
// not end a chain at once. The empty "ftd_plugins" list has to exist because Queue dereferences it
// without a check.
IOB_TImageTicket FreshTicket() {
  IOB_TImageTicket t;
  t.FillLevel = 1;
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
  return t;
}

// The buffer takes its length from head.size(), so zero bytes inside the head count. What Match
// reports through named is dropped; tests look only at the result and the ticket.
bool MatchHead(FTD_TMatch& entry, const std::string& head, IOB_TImageTicket& ticket, QX_TInt32 level = 2) {
  IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(head.size()), head.data());
  bool named = false;
  return entry.Match(QX_TString(), buffer, ticket, named, level, 0);
}

// Gives a reference into the ticket's own dictionary, valid only while the ticket lives and holds
// a list under this key.
QX_TList& Queue(IOB_TImageTicket& t) { return *dynamic_cast<QX_TList*>(t.ExtendedInfo()["ftd_plugins"].GetPackable()); }

}  // namespace

TEST(MagicTerms, TiffEntryPrintsAndMatches) {
  auto e = Entry({"[0]=73", "[1]=73", "[2]=42", "[3]=0", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF"});
  std::ostringstream out;
  e->Print(out);
  // MinimalLength is the highest byte index tested, not a count: bytes 0 to 3 give 3. A comparison
  // written without a mask prints the full mask 255.
  EXPECT_EQ(out.str(),
            "MinimalLength: 3\n[0] & 255 == 73\n[1] & 255 == 73\n[2] & 255 == 42\n[3] & 255 == 0\n"
            "Set 'ftd_plugin' to 'TIFF_TFTD'\nSet 'FileFormat' to 'TIFF'\n");
  IOB_TImageTicket t = FreshTicket();
  // The explicit length 8 keeps the zero bytes; built from the bare literal, the string would stop
  // after "II*".
  EXPECT_TRUE(MatchHead(*e, std::string("II*\0\x08\0\0\0", 8), t));
  EXPECT_EQ(t.FileFormat, QX_TString("TIFF"));
  // One queued plug-in takes two places in the list, so a single ftd_plugin assignment gives a
  // count of 2.
  ASSERT_EQ(Queue(t).GetCount(), 2u);
  // The same file family noticed twice queues the plug-in once.
  auto again = Entry({"ftd_plugin=TIFF_TFTD"});
  EXPECT_TRUE(MatchHead(*again, "xx", t));
  EXPECT_EQ(Queue(t).GetCount(), 2u);
  auto sel = Entry({"ftd_plugin=FTD_TMagic=EPS"});
  EXPECT_TRUE(MatchHead(*sel, "xx", t));
  // The value is split again at its own "=": the second plug-in fills places 2 and 3, and its
  // argument EPS is the later of the two.
  EXPECT_EQ(Queue(t).GetAt(3), QX_TAny(QX_TString("EPS")));
}

TEST(MagicTerms, GuardMasksAndOperators) {
  IOB_TImageTicket t = FreshTicket();
  auto jpeg = Entry({"[0]=255", "[1]=216", "[2]=255"});
  EXPECT_EQ(jpeg->MinimalLength(), 2u);
  // With a highest index of 2 the head needs at least three bytes; two matching bytes are not
  // enough.
  EXPECT_FALSE(MatchHead(*jpeg, "\xFF\xD8", t));
  EXPECT_TRUE(MatchHead(*jpeg, "\xFF\xD8\xFF", t));
  // The mask is applied to the head's byte before comparing: 0x72 & 0x0F and 0x02 & 0x0F are both
  // 2, while 0x73 & 0x0F is 3.
  auto masked = Entry({"[3]&0x0F=2"});
  EXPECT_TRUE(MatchHead(*masked, std::string("abc\x72x"), t));
  EXPECT_TRUE(MatchHead(*masked, std::string("abc\x02x"), t));
  EXPECT_FALSE(MatchHead(*masked, std::string("abc\x73x"), t));
  // Each operator is tried at or right beside its limit of 10, where a mix-up of strict and
  // inclusive comparison would show. The "pad" added below only lengthens the head.
  struct Case { const char* term; unsigned char byte; bool holds; };
  for (const Case& c : {Case{"[0]<10", 9, true}, Case{"[0]<10", 10, false}, Case{"[0]<=10", 10, true},
                        Case{"[0]>10", 11, true}, Case{"[0]>=10", 10, true}, Case{"[0]>=10", 9, false},
                        Case{"[0]!=10", 10, false}, Case{"[0]==10", 10, true}}) {
    auto e = Entry({c.term});
    EXPECT_EQ(MatchHead(*e, std::string(1, char(c.byte)) + "pad", t), c.holds) << c.term << " " << int(c.byte);
  }
  // Among the refused forms are a blank before the operator, an unclosed bracket, a pointer of
  // zero bytes and an empty value. The delete frees the term should a parse succeed against
  // expectation.
  for (const char* bad : {"[0] =1", "[0", "[0]&", "?*", "?*4", "?*4L0=x", "noequals", "key="})
    EXPECT_THROW(delete FTD_ParseMagicTerm(bad), FTD_EMagicInvalidMagicEntry) << bad;
}

TEST(MagicTerms, NegationPastTheHeadReadsNothing) {
  IOB_TImageTicket t = FreshTicket();
  // Byte 0 is 'H', which is 72, so the first term holds and the result rests on the negation.
  // Index 56 must not count as a length the head has to reach, or this entry would be refused.
  auto e = Entry({"[0]=72", "[56]!=120"});
  // The head of 10 bytes has no byte 56: the comparison does not hold, so its negation does.
  const std::string head = "H123456789";
  std::vector<char> exact(head.begin(), head.end());  // exactly sized for the sanitizer
  IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(exact.size()), exact.data());
  bool named = false;
  EXPECT_TRUE(e->Match(QX_TString(), buffer, t, named, 2, 0));
}

TEST(MagicTerms, SearchWindowsAndIndirectStarts) {
  IOB_TImageTicket t = FreshTicket();
  // In ten bytes the text 6789 fills places 6 to 9 and touches the end, which does not count as
  // found. An eleventh byte after it makes the same text match.
  auto end = Entry({"?0=6789"});
  EXPECT_FALSE(MatchHead(*end, "0123456789", t));  // would end on the window's last byte
  EXPECT_TRUE(MatchHead(*end, "01234567890", t));
  std::string head(64, '.');
  head.replace(4, 4, std::string("\x30\0\0\0", 4));  // 48, little-endian at 4 in 4 bytes
  // The text stands at 50, two bytes after the start of 48 read from the head, so the search has
  // to run forward from there and not just compare at the start.
  head.replace(50, 3, "ABC");
  auto little = Entry({"?*4L4=ABC"});
  EXPECT_TRUE(MatchHead(*little, head, t));
  // Read big-endian, the same four bytes give 0x30000000, far past the 64-byte head, so nothing is
  // searched. The fixed start of 100 below fails in the same way.
  auto big = Entry({"?*4B4=ABC"});
  EXPECT_FALSE(MatchHead(*big, head, t));
  auto past = Entry({"?100=A"});
  EXPECT_FALSE(MatchHead(*past, head, t));
}

TEST(MagicTerms, AssignmentsReachTheTicket) {
  IOB_TImageTicket t = FreshTicket();
  auto e = Entry({"NrInks=200", "ImagePosition=300", "FillLevel=FileType", "Custom=some = text"});
  // Level 5 keeps the chain going after FillLevel has become 2, so that the Custom term behind it
  // is still reached.
  EXPECT_TRUE(MatchHead(*e, "xx", t, 5));
  // Numbers too large for the field wrap at 256: 200 becomes 200 - 256 = -56 here, and 300 becomes
  // 300 - 256 = 44 for ImagePosition.
  EXPECT_EQ(static_cast<QX_TInt16>(t.NrInks), -56);
  EXPECT_EQ(t.ImagePosition, 44);
  EXPECT_EQ(t.FillLevel, 2);
  // Only the first "=" separates key from value; the later one and the blanks around it stay in
  // the text.
  EXPECT_EQ(t.ExtendedInfo()["Custom"], QX_TAny(QX_TString("some = text")));
  t.FileFormat = QX_TString("EPS");
  // The ticket already says EPS, so assigning TIFF fails and ends the chain. The CreatorId set
  // before it stays, as nothing is rolled back, and the second one is never reached.
  auto refused = Entry({"CreatorId=first", "FileFormat=TIFF", "CreatorId=second"});
  EXPECT_FALSE(MatchHead(*refused, "xx", t, 5));
  EXPECT_EQ(t.CreatorId, QX_TString("first"));
  // Once the ticket reaches the wanted level the first assignment ends the chain.
  auto early = Entry({"FillLevel=2", "[0]=1"});
  // Byte 0 is 'x', 120 and not 1, so success shows that the term after the assignment was not
  // evaluated.
  EXPECT_TRUE(MatchHead(*early, "xx", t, 2));
}

TEST(MagicTerms, PackedFormRoundTripsAndRefusesLongTexts) {
  auto e = Entry({"[0]=37", "[1]&0xDF!=33", "?0=%PDF", "?*4L4=x", "FileFormat=PDF"});
  QX_TPackage package;
  package.PackObject(*e);
  package.Flush();
  package.Rewind();
  std::unique_ptr<QX_IPackable> back(package.GetObject(false));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsEqual(*e));
  std::unique_ptr<QX_IPackable> copy(e->Clone());
  EXPECT_TRUE(copy->IsEqual(*e));
  // A stored search length of 200 is refused before the text is read.
  QX_TPackage bad;
  bad.PackObject(FTD_TSearch("abc", 0, 0, 0, false));
  bad.Flush();
  std::string bytes(reinterpret_cast<const char*>(bad.GetData()), bad.GetSize());
  // The length of "abc" is stored as four bytes, high byte first. Changing the last of them turns
  // 3 into 200 and leaves the rest of the package as it was.
  const std::size_t at = bytes.find(std::string("\x00\x00\x00\x03", 4));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = char(200);
  QX_TPackage damaged(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  EXPECT_THROW(delete damaged.GetObject(false), QX_EException);
}

namespace {

std::string TypedText(const FTD_TMatch& term) {
  QX_TMemoryStream memory;
  {
    // The inner block ends the writer's life before the memory is read, so the returned text is
    // what the finished writer left behind.
    QX_THumanReadableStream writer(&memory);
    writer.WriteObject(term);
  }
  return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
}

std::unique_ptr<FTD_TMatch> FromTypedText(const std::string& text) {
  QX_TMemoryStream memory(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream reader(&memory);
  std::unique_ptr<QX_IInterface> object(reader.ReadAny());
  auto* term = dynamic_cast<FTD_TMatch*>(object.get());
  // Ownership passes on only when the cast succeeds. An object of another kind stays with the
  // first pointer, is destroyed on return, and the caller gets null.
  if (term) object.release();
  return std::unique_ptr<FTD_TMatch>(term);
}

std::string Printed(const FTD_TMatch& term) {
  std::ostringstream out;
  term.Print(out);
  return out.str();
}

}  // namespace

// The typed-text form gives every kind of term back with its values and its chain; a search
// text of any bytes comes back unchanged.
TEST(MagicTerms, TypedTextFormRoundTrips) {
  auto e = Entry({"[0]=37", "[1]&0xDF!=33", "[2]<9", "[3]>=7", "?0=%PDF", "?*4L4=x", "FileFormat=PDF"});
  FTD_TMatch* tail = e.get();
  while (tail->Next()) tail = tail->Next();
  // Linked directly to the last term, as the text holds a byte above 127, a line break and quotes,
  // which the typed form has to escape and restore.
  tail->SetNext(new FTD_TSearch("\x89PNG\r\n\"q\"", 3, 0, 0, false));
  const std::string text = TypedText(*e);
  EXPECT_NE(text.find("FTD_TTrue {"), std::string::npos) << text;
  EXPECT_NE(text.find("* FTD_TEqual {"), std::string::npos) << text;
  EXPECT_NE(text.find("NULL"), std::string::npos) << text;
  std::unique_ptr<FTD_TMatch> back = FromTypedText(text);
  ASSERT_NE(back, nullptr) << text;
  EXPECT_TRUE(back->IsEqual(*e));
  EXPECT_EQ(Printed(*back), Printed(*e));  // the negations' operands too
  IOB_TImageTicket t = FreshTicket();
  // Bytes 0 to 3 meet the four comparisons, and bytes 4 to 7 hold 48. %PDF stands at 11 and x at
  // 55, beyond that start; the x at 8 lies before it. The closing dots keep the last text off the
  // head's end.
  const std::string head = std::string("%\x01\x05\x07\x30\0\0\0x..", 11) + "%PDF" + std::string(40, '.') + "x" +
                           std::string("\x89PNG\r\n\"q\"") + "....";
  EXPECT_TRUE(MatchHead(*back, head, t));
  EXPECT_EQ(t.FileFormat, QX_TString("PDF"));
}

// A negation without operand never matches, in every form it is stored in; it does not raise.
TEST(MagicTerms, ANegationWithoutOperandNeverMatches) {
  auto bare = std::make_unique<FTD_TTrue>();
  // The assignment behind the empty negation is a tell-tale: FileFormat stays empty only if the
  // chain stops at the negation.
  bare->SetNext(new FTD_TNot())->SetNext(FTD_ParseMagicTerm("FileFormat=NEVER"));
  QX_TPackage package;
  package.PackObject(*bare);
  package.Flush();
  package.Rewind();
  std::unique_ptr<QX_IPackable> packed(package.GetObject(false));
  // A borrowed view; packed keeps ownership and must outlive the loop below.
  auto* unpacked = dynamic_cast<FTD_TMatch*>(packed.get());
  ASSERT_NE(unpacked, nullptr);
  std::unique_ptr<FTD_TMatch> text = FromTypedText(TypedText(*bare));
  ASSERT_NE(text, nullptr);
  // The first NULL stands for the absent operand, and the "*" after it introduces the successor.
  std::unique_ptr<FTD_TMatch> handWritten =
      FromTypedText("FTD_TTrue { * FTD_TNot { NULL * FTD_TSet { \"FileFormat\" \"NEVER\" NULL } } }");
  ASSERT_NE(handWritten, nullptr);
  // What earlier builds stored: a plain term in place of the operand.
  std::unique_ptr<FTD_TMatch> plain = FromTypedText("FTD_TTrue { * FTD_TNot { FTD_TMatch { NULL } NULL } }");
  ASSERT_NE(plain, nullptr);
  for (FTD_TMatch* entry :
       {static_cast<FTD_TMatch*>(bare.get()), unpacked, text.get(), handWritten.get(), plain.get()}) {
    IOB_TImageTicket t = FreshTicket();
    // Starts as true so that a call that raises also fails the check of the result.
    bool result = true;
    EXPECT_NO_THROW(result = MatchHead(*entry, "any head", t)) << Printed(*entry);
    EXPECT_FALSE(result) << Printed(*entry);
    EXPECT_TRUE(t.FileFormat.IsEmpty());
    // Holds for the stored plain FTD_TMatch too: reading it back leaves no operand rather than a
    // term that would be negated.
    EXPECT_EQ(dynamic_cast<const FTD_TNot*>(entry->Next())->Operand(), nullptr);
  }
  // A link word other than "NULL" or "*", a value of the wrong kind, a successor that is no term.
  for (const char* bad : {"FTD_TTrue { next }", "FTD_TEqual { 0 255 300 NULL }", "FTD_TEqual { 0 255 NULL }",
                          "FTD_TTrue { * QX_TList { } }", "FTD_TSearch { 0 1 0 0 maybe \"x\" NULL }",
                          "FTD_TSearch { 0 1 0 0 FALSE \"\\u0100\" NULL }"})
    EXPECT_THROW(FromTypedText(bad), QX_EException) << bad;
}
