#include "foundation/GRandom.h"

#include "foundation/GException.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GLibrary.h"

#include <cstdlib>
#include <ctime>

namespace {
bool gSeeded = false;
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 255;
}
}  // namespace

int64_t GRandom::GetTime() { return int64_t(std::time(nullptr)); }

void GRandom::SeedFromTime()
{
    if (!gSeeded) {
        std::srand(unsigned(GetTime()));
        gSeeded = true;
    }
}

void GRandom::Seed(uint32_t seed)
{
    if (!gSeeded) {
        std::srand(seed);
        gSeeded = true;
    }
}

void GRandom::SeedStrict(uint32_t seed)
{
    if (gSeeded)
        throw GSimpleException(40270);
    Seed(seed);
}

bool GRandom::IsSeeded() { return gSeeded; }

void GHexText::Encode(const GBuffer& bytes, GBuffer& out)
{
    GMemoryInStream in(bytes);
    GHexEncode hex(in, false);
    hex.ReadAll(out);
}

void GHexText::Decode(const GBuffer& text, GBuffer& out)
{
    GMemoryInStream in(text);
    GHexDecode bytes(in);
    bytes.ReadAll(out);
}

void GHexText::DecodeEscaped(const char* text, int32_t length, GBuffer& out)
{
    out.SetLength(0);
    if (!text || length <= 0)
        return;
    int previous = -1;
    for (int32_t i = 0; i + 1 < length; i += 2) {
        // An unknown digit counts as 255 (no error); the byte keeps its low bits.
        int b = ((HexValue(text[i]) << 4) | HexValue(text[i + 1])) & 0xFF;
        const bool escape = previous == 0x5C || previous == 0x80 || previous == 0xA5;
        if (escape && (b == 'n' || b == 't') && out.GetLength() > 0) {
            out.SetLength(out.GetLength() - 1);
            if (b == 'n') {
                if (GLineEndCR())
                    out.AppendByte('\r');
                if (GLineEndLF())
                    out.AppendByte('\n');
            } else {
                out.AppendByte('\t');
            }
        } else {
            out.AppendByte(uint8_t(b));
        }
        previous = b;
    }
}
