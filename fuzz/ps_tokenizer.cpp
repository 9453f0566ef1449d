// The PostScript-like tokenizer of the foundation library over memory streams, and stream-kind
// detection. The first input byte chooses where the rest is cut into three parts; the rest is
// tokenized once from one memory block and once from the three parts joined by a connector
// (other read sizes, so tokens cross chunk boundaries): both must give the same tokens. Strings
// are read with the string readers after their opening delimiter; any GException ends the
// input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/GException.h"
#include "foundation/GInStream.h"
#include "foundation/GString.h"
#include "foundation/GTokenizer.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

const GInStreamTokenizer::KeywordTable& Keywords() {
  static GInStreamTokenizer::KeywordTable* k = [] {
    auto* t = new GInStreamTokenizer::KeywordTable(7);
    t->Insert(GBuffer("eexec"), 1);
    t->Insert(GBuffer("def"), 2);
    t->Insert(GBuffer("begin"), 3);
    t->Insert(GBuffer("end"), 4);
    return t;
  }();
  return *k;
}

const GBuffer& PSDelimiters() {
  static GBuffer* d = [] {
    auto* b = new GBuffer(GDefaultDelimiters().GetData(), GDefaultDelimiters().GetLength());
    b->Append("()<>[]{}/%", 10);
    return b;
  }();
  return *d;
}

std::string S(const GBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

// The tokens as text: kind, value, and the strings read.
std::string Tokens(GInStreamTokenizer& t, const GBuffer& delimiters) {
  std::string out;
  try {
    for (int n = 0; n < 1 << 20; ++n) {
      const int32_t k = t.NextToken();
      if (k == kGTokenEnd) break;
      out += std::to_string(k) + ":" + S(t.GetText());
      if (k == kGTokenInteger) out += "=" + std::to_string(t.GetInteger64());
      if (k == kGTokenReal) {
        char real[64];
        std::snprintf(real, sizeof real, "=%.17g", t.GetReal());
        out += real;
      }
      if (k == kGTokenDelimiter && &delimiters == &PSDelimiters() && t.GetText().GetLength() > 0) {
        GBuffer s;
        if (t.GetText().GetData()[0] == '(') {
          t.ReadLiteralString(s);
          out += "(" + S(s) + ")";
        } else if (t.GetText().GetData()[0] == '<') {
          t.ReadHexString(s);
          out += "<" + S(s) + ">";
        }
      }
      out += "\n";
    }
  } catch (const GException& e) {
    out += "error " + std::to_string(e.GetCode());
  }
  out += "consumed " + std::to_string(t.consumed);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1u << 20) return 0;
  const std::uint8_t cut = data[0];
  ++data;
  --size;
  const GBuffer bytes(data, int32_t(size));
  for (const GBuffer* delimiters : {&GDefaultDelimiters(), &PSDelimiters()}) {
    GInStreamTokenizer whole(bytes, Keywords(), *delimiters);
    const std::string a = Tokens(whole, *delimiters);
    // Three parts, cut at sizes chosen by the first byte.
    const std::size_t first = std::min<std::size_t>(size, cut & 0x0F);
    const std::size_t second = std::min<std::size_t>(size - first, (cut >> 4) * 5);
    GDynamicArray<GInStream*> parts;
    parts.Append(new GMemoryInStream(new GBuffer(data, int32_t(first))));
    parts.Append(new GMemoryInStream(new GBuffer(data + first, int32_t(second))));
    parts.Append(new GMemoryInStream(new GBuffer(data + first + second, int32_t(size - first - second))));
    GInStreamTokenizer joined(new GInStreamConnector(parts, true), Keywords(), *delimiters);
    const std::string b = Tokens(joined, *delimiters);
    if (a != b) std::fprintf(stderr, "whole:\n%s\njoined:\n%s\n", a.c_str(), b.c_str());
    Check(a == b, "tokens do not depend on how the stream is cut");
  }
  // Kind detection on the whole input, and on a part of it.
  try {
    GMemoryInStream s(bytes);
    const GStreamKind kind = s.GetKind();
    if (kind > kGStreamEmpty) Check(s.IsKind(kind), "a stream is of the kind detected");
    (void)GGetStreamKindName(kind);
    int32_t length = 0;
    (void)s.IsTrueTypeFont(length);
    GBuffer head;
    s.ReadHead(head, 64);
    GMemoryInStream t(bytes);
    (void)GIsICCProfile(t, head, int64_t(size));
    GPartialInStream part(s, int64_t(size / 3), int64_t(size / 2));
    (void)part.GetKind();
  } catch (const GException&) {
  }
  return 0;
}
