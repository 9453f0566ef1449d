// The line buffer, the token readers, the parameter model and the comment handler, each on the
// cases that decide where the image data are found and what the ticket says.
#include "eps_test_util.h"
#include <tcms_base.h>
#include <tidb_base.h>

namespace {

TEST(EpsBuffer, LinesSplitAtAnyLineEndAndContinueAcrossWindows) {
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n\r\n%%Creator: x\rlast";
  EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 100);
  EXPECT_EQ(b.ReadLine(), "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_FALSE(b.IsIncomplete());
  EXPECT_EQ(b.ReadLine(), "%%Creator: x");
  EXPECT_EQ(b.AbsolutePosition(), 100u + text.size() - 4);
  EXPECT_EQ(b.ReadLine(), "last");
  EXPECT_TRUE(b.IsIncomplete());
  const std::string more = "ing\nnext\n";
  b.Init(reinterpret_cast<const std::uint8_t*>(more.data()), static_cast<std::uint32_t>(more.size()), 200);
  EXPECT_EQ(b.ReadLine(), "lasting");
  EXPECT_EQ(b.ReadLine(), "next");
  EXPECT_THROW(b.Seek(static_cast<std::uint32_t>(more.size())), EPS_EParamsOffsetIsOverTheBuffer);
  EXPECT_THROW(EPS_TBuffer(nullptr, 4, 0), EPS_EParamsImageBufferIsNotDefined);
}

TEST(EpsBuffer, OverlongLineReadsEmptyAndComplete) {
  for (std::size_t n : {std::size_t{EPS_kMaxLine}, std::size_t{30000}}) {
    const std::string text = std::string(n, 'a') + "\nnext\n";
    EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
    const std::string line = b.ReadLine();
    EXPECT_EQ(line.size(), n == EPS_kMaxLine ? n : 0u) << n;
    EXPECT_FALSE(b.IsIncomplete());
  }
}

TEST(EpsTokens, Readers) {
  const std::string line = "%%CMYKCustomColor: 0 1 0.5 0 (Red (Spot)) x <1F>";
  EXPECT_EQ(EPS_ParseIntToken(line, 2), 1);
  EXPECT_EQ(EPS_ParseIntToken(line, 7), 0x1F);
  EXPECT_EQ(EPS_ParseIntToken(line, 9), 0);
  EXPECT_DOUBLE_EQ(EPS_ParseNumberToken(line, 3), 0.5);
  std::string t;
  EPS_CopyToken(line, 5, t);
  EXPECT_EQ(t, "Red (Spot)");
  EPS_CopyToken(line, 6, t);
  EXPECT_EQ(t, "x");
  EPS_CopyRest(line, 5, t);
  EXPECT_EQ(t, "(Red (Spot)) x <1F>");
  EPS_CopyWord(line, 0, t, 5);
  EXPECT_EQ(t, "");
  // A word ends at a tab as at a space.
  EXPECT_EQ(EPS_CopyWord("%%Creator:\tqx test", 0, t), 10u);
  EXPECT_EQ(t, "%%Creator:");
  EXPECT_TRUE(EPS_ParseBoolToken("/eob true", 1));
  EXPECT_FALSE(EPS_ParseBoolToken("/eob", 1));
  EXPECT_EQ(EPS_UnescapeStringA("a\\(b\\)\\\\\\101\\x41\\q\\x4"), "a(b)\\AAq4");
  // The wide form gives the same codes, an octal code above 127 as that character.
  EXPECT_EQ(EPS_UnescapeString(u"a\\(b\\)\\\\\\101\\x41\\q\\x4\\351 \\x\u0416"), u"a(b)\\AAq4\u00e9 \u0416");
  std::string name, type;
  EPS_ReadInkName("  (Cyan) (PANTONE 185 C)", 0, name, type);
  EXPECT_EQ(name, "cyan");
  EXPECT_EQ(type, "process");
}

TEST(EpsParam, InksEncodingAndGeometry) {
  EPS_TParam p;
  p.AddInk("blue", "display", "", true);
  p.AddInk("green", "display", "", true);
  p.AddInk("red", "display", "", true);
  EXPECT_FALSE(p.AddInk("red", "display", "", true));
  EXPECT_EQ(p.GetChannelEncoding(p.GetNrInks()), 10);
  EXPECT_EQ(p.GetInkNames(), (std::vector<std::string>{"red", "green", "blue"}));

  EPS_TParam g;
  g.AddInk("Black", "", "", true);
  EXPECT_EQ(g.GetNrInks(), 0u);

  EPS_TParam s;
  s.SetBoundingBoxSize(144, 72, true);
  s.SetBoundingBoxSize(720, 720, false);  // a plain box after a high-resolution one changes nothing
  EXPECT_DOUBLE_EQ(s.GetVFullSize(), 2.0);
  s.SetVResolution(100);
  EXPECT_EQ(s.GetNrRows(), 200u);
  s.SetBitsPerPlane(4, false);
  EXPECT_EQ(s.GetBitsPerPlane(), 0);
  EXPECT_EQ(s.GetChannelEncoding(0), 0);

  EPS_TParam d;
  d.SetBitsPerPlane(8, false);
  d.SetDecode("[1 0]");
  EXPECT_TRUE(d.IsInverted());
}

// Feeds the lines of a header to the plain handler, as the scan does.
struct Scan {
  EPS_TFTD plugin;
  EPS_TParam params;
  std::string text;
  void Run() {
    EPS_TBuffer b(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
    while (b.Position() < b.Size()) {
      const std::string line = b.ReadLine();
      if (line.empty()) break;
      std::string k;
      EPS_CopyWord(line, 0, k);
      if (plugin.ParseComment(b, params, line, k) || params.GetDataOffset()) break;
    }
  }
};

TEST(EpsComments, ImageDataAndTheLineThatStartsTheData) {
  Scan s;
  s.text = "%ImageData: 100 80 8 3 0 1 1 \"beginimage\"\nfoo\nbeginimage\n\nXYZ";
  s.Run();
  EXPECT_EQ(s.params.GetNrColumns(), 100u);
  EXPECT_EQ(s.params.GetNrRows(), 80u);
  EXPECT_EQ(s.params.GetInterleave(), 1);
  EXPECT_EQ(s.params.GetTypeCoding(), 1);
  EXPECT_EQ(s.plugin.dataStart, "beginimage");
  // Binary data begin after exactly one line end, even when they begin with a line-end byte.
  EXPECT_EQ(s.params.GetDataOffset(), s.text.find("beginimage\n\n") + 11);

  // A data-start text of several words (as tiff2ps writes it) is matched whole.
  Scan w;
  w.text = "%ImageData: 5 4 8 3 0 1 2 \"false 3 colorimage\"\nfalse 3 colorimagex\nfalse 3 colorimage\nff";
  w.Run();
  EXPECT_EQ(w.params.GetDataOffset(), w.text.size() - 2);

  // A line whose first word is the data-start text starts the data, whatever follows the word.
  Scan t;
  t.text = "%ImageData: 5 4 8 3 0 1 1 \"beginimage\"\nbeginimagex\nbeginimage % the data follow\nXYZ";
  t.Run();
  EXPECT_EQ(t.params.GetDataOffset(), t.text.size() - 3);
}

TEST(EpsComments, BeginBinaryAndBeginData) {
  Scan b;
  b.plugin.dataStart = "image";
  b.text = "%%BeginBinary: 100\none\ntwo\nimage\nDATA";
  b.Run();
  EXPECT_EQ(b.params.GetDataOffset(), b.text.size() - 4);
  EXPECT_FALSE(b.params.CanAcquire());

  Scan d;
  d.params.SetNrRows(1);
  d.params.SetNrColumns(1);
  d.text = "%%BeginData: 2000 Hex Bytes\nimage\nDATA";
  d.Run();
  EXPECT_EQ(d.params.GetDataOffset(), d.text.size() - 4);
  EXPECT_EQ(d.params.GetDataLength(), 2000u - 6u);
}

TEST(EpsComments, CcittKeysAndFirstOccurrence) {
  struct Row {
    const char* k;
    const char* compression;
  } rows[] = {{"/K 0", "CCITT_Group3"},
              {"/K 4", "CCITT_Group3_T4"},
              {"/K -2", "CCITT_Group3_T4"},
              {"/K -1", "CCITT_Group4_T6"}};
  for (const Row& r : rows) {
    Scan s;
    s.text = std::string(r.k) + "\n/eob false\n/eob true\n";
    s.Run();
    EXPECT_EQ(s.params.GetCompression(), r.compression) << r.k;
    EXPECT_FALSE(s.params.GetCCITTEndOfBlock()) << r.k;
    EXPECT_EQ(s.params.GetBitsPerPlane(), 1);
  }
}

TEST(EpsComments, CustomColoursGiveInksAndPreviews) {
  Scan s;
  s.text =
      "%%DocumentCustomColors: (Red Spot)\n%%CMYKCustomColor: 0 1 1 0 (Red Spot)\n%%RGBCustomColor: 0 0 1 (Blue)\n";
  s.Run();
  ASSERT_EQ(s.params.GetInkNames(), std::vector<std::string>{"Red Spot"});
  EXPECT_EQ(s.params.GetInkPreviews().size(), 2u);
  // The paper the CMYK amounts leave (1 - amount) is a colour of the print process "crom_offs".
  const double amounts[4] = {1, 0, 0, 1};
  TInk* ink = TInk_NewFromProcData("crom_offs", amounts, 0, nullptr, nullptr);
  ASSERT_NE(ink, nullptr);
  double rgb[3] = {};
  ASSERT_EQ(TInk_GetRGBValue(ink, rgb, 3), 0);
  TCMS_ObjDelete(ink);
  EXPECT_DOUBLE_EQ(s.params.GetInkComponent(0)[0], rgb[0]);
  EXPECT_DOUBLE_EQ(s.params.GetInkComponent(1)[0], rgb[1]);
  EXPECT_DOUBLE_EQ(s.params.GetInkComponent(2)[0], rgb[2]);
  EXPECT_GT(rgb[0], 0.8);
  EXPECT_LT(rgb[1], 0.4);
}

}  // namespace
