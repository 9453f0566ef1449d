// The plain tokens of content streams read straight from the bytes, against qpdf's tokenizer:
// every token the lexer takes must be the token qpdf reads at the same place (kind, bytes,
// end; a number's value strtod's), on a table of edge cases, on generated content mixing every
// kind of token and on the content streams of a file Ghostscript's pdfwrite made.
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cstdlib>
#include <random>

#include "../src/pde_lexer.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::PlainToken;

namespace {

QPDFTokenizer::token_type_e QpdfKind(PlainToken::Kind k) {
  switch (k) {
    case PlainToken::kInteger:
      return QPDFTokenizer::tt_integer;
    case PlainToken::kReal:
      return QPDFTokenizer::tt_real;
    case PlainToken::kName:
      return QPDFTokenizer::tt_name;
    case PlainToken::kWord:
      return QPDFTokenizer::tt_word;
    default:
      return QPDFTokenizer::tt_eof;
  }
}

// Walks the content as qpdf's tokenizer reads it; at each token the lexer takes, the two agree.
// Answers how many tokens the lexer took.
int ExpectSameTokens(const std::string& data) {
  auto input = std::make_shared<BufferInputSource>("content", data);
  QPDFTokenizer tok;
  tok.allowEOF();
  int taken = 0;
  for (int n = 0; n < 1'000'000; ++n) {
    const std::size_t at = static_cast<std::size_t>(input->tell());
    PlainToken plain;
    std::size_t next = 0;
    const bool read = pdfl::ReadPlainToken(data, at, &plain, &next);
    QPDFTokenizer::Token t = tok.readToken(input, "content", true);
    if (read) {
      ++taken;
      const std::string where = "at " + std::to_string(at) + " of [" + data.substr(at, 24) + "]";
      EXPECT_EQ(QpdfKind(plain.kind), t.getType()) << where;
      if (t.getType() == QPDFTokenizer::tt_eof) break;
      std::string bytes = data.substr(plain.begin, plain.end - plain.begin);
      if (plain.kind == PlainToken::kName) bytes = "/" + bytes;
      EXPECT_EQ(bytes, t.getValue()) << where;
      // A number's value is strtod's (short forms are exact), as the interpreter reads qpdf's.
      if (plain.kind == PlainToken::kInteger || plain.kind == PlainToken::kReal) {
        EXPECT_EQ(plain.number, std::strtod(bytes.c_str(), nullptr)) << where;
        EXPECT_EQ(plain.number, pdfl::ParseNumber(t.getValue())) << where;
      }
      EXPECT_EQ(static_cast<qpdf_offset_t>(next), input->tell()) << where;
    }
    if (t.getType() == QPDFTokenizer::tt_eof) break;
    if (t.getType() == QPDFTokenizer::tt_word && t.getValue() == "ID") {
      // Inline image data is no token: the walk goes on after its EI.
      tok.expectInlineImage(input);
      tok.readToken(input, "content", true);
    }
  }
  return taken;
}

TEST(PlainTokens, EdgeCasesReadAsQpdfReadsThem) {
  // Cases separated by '|': numbers and words qpdf tells apart, names with and without escapes,
  // tokens ended by each delimiter, by white space of every kind and by the end, bytes outside
  // printable ASCII, and the tokens the lexer leaves to qpdf.
  const std::string cases =
      "12 |-12 |+12 |1.5 |-.5 |.5 |5. |-5. |+.5 |-5.5 |- |. |+ |-. |1.2.3 |--5 |1e5 |12abc |0 |00012 |-0 |"
      "1.000000000000000000001 |99999999999999999999 |"
      "abc |re |f* |' |\" |T* |true |false |null |EI |a#b |"
      "/abc |/ |/a#20b |/a.b-c |/a#|/\x80 |"
      "12/x|re/x|12(|q[|Q\n|12|re|/abc|BT{|}|12%c\n|/n%c\n|w)|1>|1<|"
      "abc\x01x |a\vb |1\x80 |\f12\f|  \r\n\t||1 2 3 4 re|/F1 9 Tf|<</A 1>> |[1 2] |(s) Tj|<0A> Tj|%c\n1 ";
  for (std::size_t from = 0;;) {
    const std::size_t bar = cases.find('|', from);
    ExpectSameTokens(cases.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // A NUL ends a token as white space does.
  ExpectSameTokens(std::string("1\0x", 3));
  ExpectSameTokens(std::string("re\0f", 4));
}

TEST(PlainTokens, GeneratedContentOfEveryTokenKind) {
  const char* const pieces[] = {"12",   "-3.25", ".5",      "5.",         "+7",      "1.2.3", "--1", "1e3",   "re",
                                "f*",   "T*",    "'",       "\"",         "BT",      "ET",    "/F1", "/a#41", "/",
                                "true", "false", "null",    "(a(b)c\\))", "<41 42>", "<<",    ">>",  "[",     "]",
                                "{",    "}",     "%note\n", "ID",         "\x80",    "\x01",  "#",   "\v",    "EI"};
  const char* const spaces[] = {" ", "\n", "\r\n", "\t", "\f", "", "  "};
  std::mt19937 random(113);
  int taken = 0;
  for (int round = 0; round < 300; ++round) {
    std::string data;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      data += pieces[random() % (sizeof pieces / sizeof pieces[0])];
      data += spaces[random() % (sizeof spaces / sizeof spaces[0])];
    }
    taken += ExpectSameTokens(data);
  }
  EXPECT_GT(taken, 1000);  // the walk met many plain tokens, not only qpdf's
}

TEST(PlainTokens, ContentOfAGhostscriptFile) {
  const std::string pdf = GhostscriptPdf("lexer", R"(%!PS
/Times-Roman findfont 12 scalefont setfont
72 700 moveto (Text, with (parentheses) and \\ escapes) show
0.2 0.4 0.6 0.1 setcmykcolor 100 100 200 150 rectfill
0 0 1 setrgbcolor 3 setlinewidth [4 2] 0 setdash 50 50 moveto 300 400 lineto 20 80 100 120 400 300 curveto stroke
gsave 300 300 translate 40 40 scale 8 8 8 [8 0 0 8 0 0] {<00ff00ff00ff00ff>} image grestore
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill
showpage
)");
  QPDF q;
  q.processFile(pdf.c_str());
  int taken = 0;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    Pl_Buffer buffer("content");
    page.pipeContents(&buffer);
    std::unique_ptr<Buffer> bytes(buffer.getBuffer());
    taken += ExpectSameTokens(std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()));
  }
  EXPECT_GT(taken, 30);
}

}  // namespace
