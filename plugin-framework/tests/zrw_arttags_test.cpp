// Scrambled art tags and dictionary strings in a host document.
#include "zrw_arttags.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "zrw_aihandlers.h"

namespace {

std::string Scramble(const std::string& s) {
  std::string out(s.size() + 2, '\0');
  ZRW_ScrambleString(s.c_str(), out.data());
  out.resize(s.size() + 1);
  return out;
}

TEST(Scrambling, FormAndInverse) {
  EXPECT_EQ(Scramble(""), "X");
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string s = Scramble(all);
  ASSERT_EQ(s.size(), all.size() + 1);
  EXPECT_EQ(s[0], 'X');
  EXPECT_EQ(s.find('\0'), std::string::npos) << "no byte scrambles to zero";
  std::string back(s.size(), '\0');
  EXPECT_EQ(ZRW_UnscrambleString(s.c_str(), back.data()), static_cast<int>(all.size()));
  EXPECT_EQ(std::string(back.c_str()), all);
  char out[8] = "keep";
  EXPECT_EQ(ZRW_UnscrambleString("X", out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ZRW_UnscrambleString("abc", out), -1);
  EXPECT_EQ(ZRW_ScrambleString(nullptr, out), -1);
  // The stored form is fixed: documents written by any build hold these bytes.
  EXPECT_EQ(Scramble("VUD_AllInksSaved"),
            std::string("X\xC1\xC0\xD3\xC4\xF6\xD6\xCE\xCB\xEC\xC9\xC9\xE4\xFA\xE1\xF0\xF3", 17));
}

class Tags : public HostDocument {};

TEST_F(Tags, RoundTripStoresScrambledKeyAndValue) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  ASSERT_EQ(ZRW_SetArtTag(Handle(&art), "VUD_TagObjectID", "string", "VUD_TagObject"), kNoErr);
  ASSERT_EQ(art.tags.count(Scramble("VUD_TagObjectID")), 1u);
  EXPECT_EQ(art.tags.at(Scramble("VUD_TagObjectID")), Scramble("VUD_TagObject"));
  const char* v = nullptr;
  ASSERT_EQ(ZRW_GetArtTag(Handle(&art), "VUD_TagObjectID", "string", &v), kNoErr);
  EXPECT_STREQ(v, "VUD_TagObject");
  // The empty key and value.
  ASSERT_EQ(ZRW_SetArtTag(Handle(&art), "", "string", ""), kNoErr);
  EXPECT_EQ(art.tags.at("X"), "X");
  const char* w = nullptr;
  ASSERT_EQ(ZRW_GetArtTag(Handle(&art), "", "string", &w), kNoErr);
  EXPECT_STREQ(w, "");
  EXPECT_EQ(v, w) << "one shared buffer";
  EXPECT_EQ(ZRW_RemoveArtTag(Handle(&art), "VUD_TagObjectID"), kNoErr);
  EXPECT_NE(ZRW_GetArtTag(Handle(&art), "VUD_TagObjectID", "string", &v), kNoErr);
}

TEST_F(Tags, InkNameValuesArePlainAndDamagedOnesAreNotTrusted) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  ASSERT_EQ(ZRW_SetArtTag(Handle(&art), "VUD_INK3_InkNameUTF8", "string", "Xenon Blue"), kNoErr);
  EXPECT_EQ(art.tags.at(Scramble("VUD_INK3_InkNameUTF8")), "Xenon Blue");
  const char* v = nullptr;
  ASSERT_EQ(ZRW_GetArtTag(Handle(&art), "VUD_INK3_InkNameUTF8", "string", &v), kNoErr);
  EXPECT_STREQ(v, "Xenon Blue");
  art.tags[Scramble("VUD_Plain")] = "not scrambled";
  EXPECT_EQ(ZRW_GetArtTag(Handle(&art), "VUD_Plain", "string", &v), 1);
  // A stored value far longer than any buffer is cut, never copied past one.
  art.tags[Scramble("VUD_Huge")] = "X" + std::string(10 << 20, 'a');
  ASSERT_EQ(ZRW_GetArtTag(Handle(&art), "VUD_Huge", "string", &v), kNoErr);
  EXPECT_EQ(std::string(v).size(), 1023u);
}

TEST_F(Tags, OverlongKeysAndValuesAreRefusedAndNothingWritten) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  std::string longText(kZRW_MaxScrambledText + 1, 'k');
  EXPECT_EQ(ZRW_SetArtTag(Handle(&art), longText.c_str(), "string", "v"), QXFourCC("SMAL"));
  EXPECT_EQ(ZRW_SetArtTag(Handle(&art), "k", "string", longText.c_str()), QXFourCC("SMAL"));
  EXPECT_TRUE(art.tags.empty());
  std::string fits(kZRW_MaxScrambledText, 'k');
  EXPECT_EQ(ZRW_SetArtTag(Handle(&art), fits.c_str(), "string", fits.c_str()), kNoErr);
  EXPECT_EQ(ZRW_SetArtTag(Handle(&art), "k", nullptr, nullptr), kSPBadParameterError);
}

TEST_F(Tags, DictionaryStrings) {
  ZRW_DictionaryRef d(ZRW_DictionaryRef::kDocument);
  ASSERT_NE(d.Get(), nullptr);
  ASSERT_EQ(ZRW_SetDictString(d.Get(), "VUD_AllInksSaved", "1"), kNoErr);
  ASSERT_NE(qxhost::dictFind(doc->dictionary(), Scramble("VUD_AllInksSaved")), nullptr);
  char out[16] = "";
  ASSERT_EQ(ZRW_GetDictString(d.Get(), "VUD_AllInksSaved", out, sizeof out), kNoErr);
  EXPECT_STREQ(out, "1");

  std::string value(300, 'v');
  ASSERT_EQ(ZRW_SetDictString(d.Get(), "VUD_INKDB_Name", value.c_str()), kNoErr);
  char small[256];
  ASSERT_EQ(ZRW_GetDictString(d.Get(), "VUD_INKDB_Name", small, sizeof small), kNoErr);
  EXPECT_EQ(std::string(small), std::string(255, 'v'));

  // A damaged entry (no marker) keeps the destination; a 10 MB one is cut.
  auto* e = qxhost::newEntry(StringType);
  e->s = "plain";
  qxhost::dictSet(doc->dictionary(), Scramble("VUD_Broken"), e);
  std::strcpy(out, "keep");
  EXPECT_EQ(ZRW_GetDictString(d.Get(), "VUD_Broken", out, sizeof out), 1);
  EXPECT_STREQ(out, "keep");
  auto* huge = qxhost::newEntry(StringType);
  huge->s = "X" + std::string(10 << 20, 'h');
  qxhost::dictSet(doc->dictionary(), Scramble("VUD_Huge"), huge);
  char big[2048];
  ASSERT_EQ(ZRW_GetDictString(d.Get(), "VUD_Huge", big, sizeof big), kNoErr);
  EXPECT_EQ(std::string(big).size(), 1023u);
  EXPECT_EQ(ZRW_GetDictString(d.Get(), "VUD_Huge", big, 0), kSPBadParameterError);

  EXPECT_NE(ZRW_GetDictString(d.Get(), "VUD_Absent", out, sizeof out), kNoErr);
  ZRW_RemoveDictEntry(d.Get(), "VUD_AllInksSaved");
  EXPECT_EQ(qxhost::dictFind(doc->dictionary(), Scramble("VUD_AllInksSaved")), nullptr);
}

}  // namespace
