// The value types: references with their query texts, inks, knots and tags in all three forms.
#include "iob_test_helpers.h"

#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <memory>
#include <sstream>

using iobtest::Started;

// Checks the value types through their accessors, their equality and their packed, human-readable
// and printed forms. Round-trip cases send a value out in one form, read it back and compare with
// IsEqual; syntax cases change one detail of a readable text and expect QX_EHRSyntaxError. The
// fixture adds nothing of its own to Started.
struct ValueTypes : Started {};

TEST_F(ValueTypes, ReferenceQueryTexts) {
  const QX_TURL plate("file:///jobs/plate.eps");
  const IOB_TReference noPage(plate, 1, 0, 0, "a b/c\xC3\xA9", "application/postscript", "DCS", -1, 7);
  // The additional fields travel as query parameters of the file URL, percent-escaped: the blank
  // becomes %20, the slash %2F and the two bytes of the accented letter %C3%A9. Page number -1
  // stands for no page, and the count is then left empty too, so the 7 passed above does not
  // appear.
  EXPECT_EQ(
      std::string(noPage.File().GetParameters().ToUTF8()),
      std::string("iOriginalRef=a%20b%2Fc%C3%A9&iMIMEType=application%2Fpostscript&iExtType=DCS&iPageNr=&iCount="));
  EXPECT_EQ(std::string(noPage.OriginalRef().ToUTF8()), std::string("a b/c\xC3\xA9"));
  EXPECT_EQ(std::string(noPage.MIMEType().ToUTF8()), std::string("application/postscript"));
  EXPECT_EQ(std::string(noPage.ExtType().ToUTF8()), std::string("DCS"));
  const IOB_TReference paged(plate, 1, 0, 0, "x", "", "", 2, -1);
  EXPECT_EQ(paged.PageNr(), 2);
  EXPECT_EQ(paged.Count(), -1);
  // With a page present, a count of -1 is written out instead of being left empty.
  EXPECT_EQ(std::string(paged.File().GetParameter(QX_TString("iCount")).ToUTF8()), std::string("-1"));
  // A long original reference is kept whole.
  const std::string longRef(5000, 'r');
  EXPECT_EQ(std::string(IOB_TReference(plate, 1, 0, 0, longRef.c_str(), "", "", 1, 1).OriginalRef().ToUTF8()), longRef);

  const IOB_TReference bare(plate, 3, 1.5, 2.5);
  // Without the text arguments the original reference is the text of the file URL itself, and the
  // page number is -1.
  EXPECT_EQ(std::string(bare.OriginalRef().ToUTF8()), std::string(plate.GetText().ToUTF8()));
  EXPECT_EQ(bare.PageNr(), -1);
  const IOB_TReference named(plate, 3, 0, 0, QX_TString("orig"), QX_TString("image/tiff"));
  EXPECT_EQ(std::string(named.MIMEType().ToUTF8()), std::string("image/tiff"));
  EXPECT_FALSE(named.IsEqual(bare));
}

TEST_F(ValueTypes, AllFormsRoundTrip) {
  std::vector<std::unique_ptr<QX_IPackable>> values;
  // The readable text carries the unit as a word, such as Inch for 3, so each code has to survive
  // the way to a name and back.
  for (QX_TInt32 units : {0, 1, 2, 3, 4})
    values.emplace_back(new IOB_TReference(QX_TURL("file:///a.tif"), units, 1.25, -2.5));
  // The three inks differ in their preview: encoding 11 with four components, encoding 10 with
  // three, and none at all.
  values.emplace_back(new IOB_TInk(QX_TString("PANTONE 485 C"), QX_TString("designer"), 11, 0, 0.95, 1, 0));
  values.emplace_back(new IOB_TInk(QX_TString("Cyan"), QX_TString("process"), 10, 0, 0.5, 1));
  values.emplace_back(new IOB_TInk(QX_TString("Varnish"), QX_TString("display")));
  values.emplace_back(new IOB_TKnot(1, 10.5, 20.25));
  values.emplace_back(new IOB_TKnot(6, 1, 2, 3, 4, 5, 6));
  values.emplace_back(new IOB_TTag(4096, 1, 1000, 0));
  for (const auto& v : values) {
    std::unique_ptr<QX_IPackable> packed(iobtest::PackedCopy(*v));
    EXPECT_TRUE(v->IsEqual(*packed)) << v->GetClassName();
    // Reading fills an existing object, which the clone supplies. A field that the text does not
    // carry keeps the clone's value.
    std::unique_ptr<QX_IPackable> read(v->Clone());
    auto* readable = static_cast<QX_IHumanReadable*>(read->CastTo("QX_IHumanReadable"));
    iobtest::ReadText(iobtest::TextOf(*static_cast<const QX_IHumanReadable*>(v->CastToConst("QX_IHumanReadable"))),
                      *readable);
    EXPECT_TRUE(v->IsEqual(*read)) << v->GetClassName();
  }
}

// The factories the descriptors record: a reference to no file in centimetres at 0, 0, and a
// knot of type 0.
TEST_F(ValueTypes, FactoriesMakeTheDefaultValues) {
  std::unique_ptr<QX_TObject> reference(IOB_TReference::ClassDescriptor()->CreateInstance());
  ASSERT_TRUE(reference);
  const auto* r = dynamic_cast<const IOB_TReference*>(reference.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Units(), 2);
  EXPECT_EQ(r->VOffset(), 0.0);
  EXPECT_EQ(r->HOffset(), 0.0);
  EXPECT_TRUE(r->File().GetPath().IsEmpty());
  EXPECT_TRUE(r->File().GetHost().IsEmpty());
  std::unique_ptr<QX_TObject> knot(IOB_TKnot::NewInstance());
  ASSERT_TRUE(knot);
  EXPECT_EQ(dynamic_cast<const IOB_TKnot&>(*knot).Type(), 0);
}

TEST_F(ValueTypes, InkAndKnotRules) {
  const IOB_TInk plain(QX_TString("Gold"), QX_TString("designer"));
  const IOB_TInk cmyk(QX_TString("Gold"), QX_TString("designer"), 11, 0.1, 0.2, 0.3, 0.4);
  const IOB_TInk rgb(QX_TString("Gold"), QX_TString("designer"), 10, 0.1, 0.2, 0.3, 0.9);
  // An ink without a preview equals one of the same name and type that has a preview, but two
  // previews of different encodings make the inks unequal.
  EXPECT_TRUE(plain.IsEqual(cmyk));
  EXPECT_FALSE(cmyk.IsEqual(rgb));
  // Encoding 10 has three components, so the fourth, 0.9 against 0.0, is ignored. With encoding 11
  // the fourth counts, and 0.4 against 0.0 makes the next pair differ.
  EXPECT_TRUE(rgb.IsEqual(IOB_TInk(QX_TString("Gold"), QX_TString("designer"), 10, 0.1, 0.2, 0.3, 0.0)));
  EXPECT_FALSE(cmyk.IsEqual(IOB_TInk(QX_TString("Gold"), QX_TString("designer"), 11, 0.1, 0.2, 0.3, 0.0)));

  IOB_TKnot close(2);
  EXPECT_EQ(iobtest::TextOf(close), "IOB_TKnot { KnotClose }");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(close.Coordinate(i), 0.0);
  EXPECT_TRUE(IOB_TKnot(5).IsEqual(IOB_TKnot(5, 0, 0, 0, 0, 0, 0)));
  IOB_TKnot target(2, 7, 8, 9);
  iobtest::ReadText("IOB_TKnot { KnotClose }", target);
  // The text of a closing knot has no coordinates, so reading it leaves the 7, 8 and 9 in place
  // instead of clearing them.
  EXPECT_EQ(target.Coordinate(0), 7.0);
  EXPECT_EQ(target.Coordinate(2), 9.0);
  std::ostringstream out;
  IOB_TKnot(1, 1.5, 2).Print(out);
  EXPECT_EQ(out.str(), "IOB_TKnot { KnotMoveTo v1: 1.5 h1: 2 }");

  IOB_TTag tag;
  EXPECT_THROW(iobtest::ReadText("IOB_TTag { 1 : 2 , 3 4 }", tag), QX_EHRSyntaxError);
  // Blanks around ":" are accepted, a blank before "," is not.
  const std::string written = iobtest::TextOf(IOB_TTag(5, 6, 7, 8));
  iobtest::ReadText(written, tag);
  EXPECT_TRUE(tag.IsEqual(IOB_TTag(5, 6, 7, 8)));
  // Replaces every occurrence. The search resumes behind the inserted text; otherwise " , " put in
  // for ", " would be found again inside itself and the loop would not end.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = written;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  iobtest::ReadText(replaced(" : ", " \t:\n "), tag);
  EXPECT_TRUE(tag.IsEqual(IOB_TTag(5, 6, 7, 8)));
  EXPECT_THROW(iobtest::ReadText(replaced(", ", " , "), tag), QX_EHRSyntaxError);
  EXPECT_THROW(iobtest::ReadText(replaced(", ", "\t,"), tag), QX_EHRSyntaxError);
  IOB_TReference ref;
  // Puts "Feet" over the four letters of the unit name, which leaves a well-formed text with an
  // unknown unit.
  EXPECT_THROW(iobtest::ReadText(
                   iobtest::TextOf(IOB_TReference(QX_TURL("file:///a"), 3, 1, 2))
                       .replace(iobtest::TextOf(IOB_TReference(QX_TURL("file:///a"), 3, 1, 2)).find("Inch"), 4, "Feet"),
                   ref),
               QX_EHRSyntaxError);
  std::ostringstream tagOut;
  IOB_TTag(1, 2, 3, 4).Print(tagOut);
  // The four constructor values come out in their order, the first two as the position and the
  // last two as the size.
  EXPECT_EQ(tagOut.str(), "IOB_TTag\n{\n  Position 1 : 2\n  Size 3 : 4\n}");
}

// The printed forms of a reference and of an ink: one line a field inside the braces.
TEST_F(ValueTypes, PrintedReferenceAndInk) {
  std::ostringstream ref;
  IOB_TReference(QX_TURL("file:///a.tif"), 3, 1.5, -2).Print(ref);
  std::ostringstream url;
  QX_TURL("file:///a.tif").Print(url);
  EXPECT_EQ(ref.str(), "IOB_TReference\n{\n  File " + url.str() + "\n  Units Inch\n  VOffset 1.5\n  HOffset -2\n}");

  const auto printed = [](const IOB_TInk& ink) {
    std::ostringstream out;
    ink.Print(out);
    return out.str();
  };
  std::ostringstream name, type;
  QX_TString("Gold").Print(name);
  QX_TString("designer").Print(type);
  const std::string head = "IOB_TInk\n{\n  Name: " + name.str() + "\n  Type: " + type.str() + "\n  Preview: ";
  // The encoding decides how many components are printed: four for 11 and three for 12, where the
  // 9 is dropped. Without a preview the parentheses go as well.
  EXPECT_EQ(printed(IOB_TInk(QX_TString("Gold"), QX_TString("designer"), 11, 0.1, 0.2, 0.3, 0.4)),
            head + std::string(IOB_ChannelEncodingName(11).ToUTF8()) + "(0.1 0.2 0.3 0.4)\n}");
  EXPECT_EQ(printed(IOB_TInk(QX_TString("Gold"), QX_TString("designer"), 12, 50, -1, 2.5, 9)),
            head + std::string(IOB_ChannelEncodingName(12).ToUTF8()) + "(50 -1 2.5)\n}");
  EXPECT_EQ(printed(IOB_TInk(QX_TString("Gold"), QX_TString("designer"))),
            head + std::string(IOB_ChannelEncodingName(0).ToUTF8()) + "\n}");
}
