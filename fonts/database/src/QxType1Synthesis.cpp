// A Type 1 font program (PFA) made from a QX font file: the clear text, the private dictionary
// with one charstring per glyph converted from the QX outline stream, eexec-encrypted as
// lowercase hexadecimal, and the trailer.
#include <cmath>
#include <cstdio>
#include <string>

#include "fontdb/QxCharsets.h"
#include "fontdb/QxFontFile.h"

namespace {

constexpr uint16_t kC1 = 52845, kC2 = 22719;

int16_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t Conv(double v, int32_t units)
{
    if (units <= 0)
        return 0;
    return static_cast<int32_t>(std::trunc(v * 1000.0 / units + 0.5));
}

std::string Encrypt(const std::string& plain, uint16_t key)
{
    std::string out;
    out.reserve(plain.size());
    for (char p : plain) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(p) ^ (key >> 8));
        key = static_cast<uint16_t>((c + key) * kC1 + kC2);
        out += static_cast<char>(c);
    }
    return out;
}

enum : int {
    kVMoveTo = 4,
    kRLineTo = 5,
    kHLineTo = 6,
    kVLineTo = 7,
    kRRCurveTo = 8,
    kClosePath = 9,
    kHsbw = 13,
    kEndChar = 14,
    kRMoveTo = 21,
    kHMoveTo = 22,
    kVHCurveTo = 30,
    kHVCurveTo = 31
};

struct Converter {
    QxFontFile& font;
    int32_t metric, outline;
    int32_t depth = 0;
    int32_t cx = 0, cy = 0;  // current point, converted

    void Op(std::string& cs, int op) { cs += static_cast<char>(op); }
    void N(std::string& cs, int32_t v) { appendCharStringNumber(v, cs); }

    // Appends the outline of a glyph record; false for failure.
    bool Outline(std::string& cs, const std::vector<uint8_t>& record)
    {
        if (record.size() < 24)
            return false;
        const size_t start = 24 + U16(&record[22]);
        const size_t words = U16(&record[2]);
        if (start + 2 * words > record.size())
            return false;
        const uint8_t* s = record.data() + start;
        const size_t size = 2 * words;
        if (size < 1 || s[0] < 16 || s[0] > 23)
            return false;
        QxOutlineCommand cmd;
        size_t p = 0;
        if (!decodeOutlineCommand(s, size, &cmd))
            return false;
        if (cmd.opcode == '0')
            return Composite(cs, cmd);
        int32_t ax = 0, ay = 0;  // absolute, outline units
        bool inContour = false;
        for (;;) {
            if (!decodeOutlineCommand(s + p, size - p, &cmd))
                return false;
            p += cmd.consumed;
            if (cmd.opcode == 0)
                return true;
            if (cmd.opcode == '7') {
                if (cmd.operands.size() != 2)
                    return false;
                ay = cmd.operands[0];
                ax = cmd.operands[1];
                const int32_t X = Conv(ax, outline), Y = Conv(ay, outline), dx = X - cx, dy = Y - cy;
                if (dy == 0) {
                    N(cs, dx);
                    Op(cs, kHMoveTo);
                } else if (dx == 0) {
                    N(cs, dy);
                    Op(cs, kVMoveTo);
                } else {
                    N(cs, dx);
                    N(cs, dy);
                    Op(cs, kRMoveTo);
                }
                cx = X;
                cy = Y;
                inContour = true;
                continue;
            }
            if (!inContour)
                return false;
            if (cmd.opcode == '9') {
                if (cmd.operands.size() % 2)
                    return false;
                for (size_t i = 0; i < cmd.operands.size(); i += 2) {
                    if (cmd.operands[i] == 0 && cmd.operands[i + 1] == 0)
                        continue;
                    ay += cmd.operands[i];
                    ax += cmd.operands[i + 1];
                    const int32_t X = Conv(ax, outline), Y = Conv(ay, outline), dx = X - cx, dy = Y - cy;
                    if (dy == 0) {
                        N(cs, dx);
                        Op(cs, kHLineTo);
                    } else if (dx == 0) {
                        N(cs, dy);
                        Op(cs, kVLineTo);
                    } else {
                        N(cs, dx);
                        N(cs, dy);
                        Op(cs, kRLineTo);
                    }
                    cx = X;
                    cy = Y;
                }
            } else if (cmd.opcode == '=') {
                if (cmd.operands.size() % 6)
                    return false;
                for (size_t i = 0; i < cmd.operands.size(); i += 6) {
                    int32_t px[3], py[3];
                    for (int k = 0; k < 3; ++k) {
                        ay += cmd.operands[i + 2 * k];
                        ax += cmd.operands[i + 2 * k + 1];
                        px[k] = Conv(ax, outline);
                        py[k] = Conv(ay, outline);
                    }
                    const int32_t dx1 = px[0] - cx, dy1 = py[0] - cy, dx2 = px[1] - px[0], dy2 = py[1] - py[0],
                                  dx3 = px[2] - px[1], dy3 = py[2] - py[1];
                    if (dx1 == 0 && dy3 == 0) {
                        for (int32_t v : {dy1, dx2, dy2, dx3})
                            N(cs, v);
                        Op(cs, kVHCurveTo);
                    } else if (dy1 == 0 && dx3 == 0) {
                        for (int32_t v : {dx1, dx2, dy2, dy3})
                            N(cs, v);
                        Op(cs, kHVCurveTo);
                    } else {
                        for (int32_t v : {dx1, dy1, dx2, dy2, dx3, dy3})
                            N(cs, v);
                        Op(cs, kRRCurveTo);
                    }
                    cx = px[2];
                    cy = py[2];
                }
            } else if (cmd.opcode == '8') {
                Op(cs, kClosePath);
                inContour = false;
            } else {
                return false;
            }
        }
    }

    bool Composite(std::string& cs, const QxOutlineCommand& cmd)
    {
        if (cmd.operands.size() != 2 || ++depth > 2)
            return false;  // a composite of composites is refused
        size_t n = 0;
        int32_t baseAdvance = 0, attachment = 0;
        if (const uint8_t* b = font.GetGlyph(static_cast<uint32_t>(cmd.operands[0]), &n)) {
            const std::vector<uint8_t> base(b, b + n);
            baseAdvance = S16(&base[4]);
            attachment = S16(&base[18]);
            if (!Outline(cs, base))
                return false;
        }
        if (const uint8_t* a = font.GetGlyph(static_cast<uint32_t>(cmd.operands[1]), &n)) {
            const std::vector<uint8_t> accent(a, a + n);
            const int32_t accentAdvance = S16(&accent[4]);
            const int64_t sum =
                (static_cast<int64_t>(accentAdvance) + baseAdvance) * outline / (metric > 0 ? metric : 1);
            cx -= Conv(static_cast<double>(sum / 2 + attachment), outline);
            if (!Outline(cs, accent))
                return false;
        }
        --depth;
        return true;
    }
};

bool AppendGlyph(std::string& out, QxFontFile& font, const std::string& name, const std::vector<uint8_t>& record,
                 int32_t metric, int32_t outline)
{
    std::string cs;
    cs.reserve(500);
    int32_t advance = S16(&record[4]);
    if (advance < -1)
        advance = -advance;  // a non-spacing accent: its width is the absolute value
    const int32_t sbx = Conv(S16(&record[6]), metric), wx = Conv(advance, metric);
    appendCharStringNumber(sbx, cs);
    appendCharStringNumber(wx, cs);
    cs += static_cast<char>(kHsbw);
    Converter c{font, metric, outline};
    c.cx = sbx;
    c.cy = 0;
    if (!c.Outline(cs, record))
        return false;
    cs += static_cast<char>(kEndChar);
    out += "/" + name + " " + std::to_string(cs.size()) + " RD " + Encrypt(cs, 4330) + " ND\n";
    return true;
}

}  // namespace

bool appendType1Glyph(std::string& out, QxFontFile& font, const std::string& name, const std::vector<uint8_t>& record,
                      int32_t metricUnits, int32_t outlineUnits)
{
    if (record.size() < 24)
        return true;
    return !AppendGlyph(out, font, name, record, metricUnits, outlineUnits);
}

bool appendType1Outline(std::string& charstring, QxFontFile& font, int32_t* x, int32_t* y,
                        const std::vector<uint8_t>& record, int32_t metricUnits, int32_t outlineUnits)
{
    if (record.size() < 24 || !x || !y)
        return true;
    Converter c{font, metricUnits, outlineUnits};
    c.cx = *x;
    c.cy = *y;
    if (!c.Outline(charstring, record))
        return true;
    *x = c.cx;
    *y = c.cy;
    return false;
}

void appendCharStringNumber(int32_t v, std::string& cs)
{
    if (v >= -107 && v <= 107) {
        cs += static_cast<char>(v + 139);
    } else if (v >= 108 && v <= 1131) {
        cs += static_cast<char>((v - 108) / 256 + 247);
        cs += static_cast<char>((v - 108) % 256);
    } else if (v >= -1131 && v <= -108) {
        cs += static_cast<char>((-v - 108) / 256 + 251);
        cs += static_cast<char>((-v - 108) % 256);
    } else {
        cs += static_cast<char>(255);
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 3; i >= 0; --i)
            cs += static_cast<char>(u >> (8 * i));
    }
}

std::string synthesizeType1Font(QxFontFile& font)
{
    if (!font.IsValid())
        return "";
    const std::string& ps = font.GetPostScriptName();
    const int32_t flags = font.GetStyleFlags(), charset = font.GetCharsetCode();
    const int32_t metric = font.GetMetricUnits(), outline = font.GetOutlineUnits();
    const bool named = (charset & 0x8000) != 0;
    const char* const* table = named ? nullptr : qxCharsetTable(qxCharsetIndex(charset));
    if (!named && !table)
        return "";
    const auto entries = font.GetNameEntries();
    if (!named)
        for (const auto& [name, code] : entries)
            if (code >= 0 && code < 256)
                return "";  // a built-in set lists only further glyphs
    auto exists = [&](int32_t code) { return code >= 0 && font.GetGlyph(static_cast<uint32_t>(code)) != nullptr; };
    static const char* const kWeights[8] = {"UltraLight", "Thin", "Light",     "Normal",
                                            "Semi",       "Bold", "ExtraBold", "Black"};
    std::string out = "%!FontType1-1.0: " + ps + " 001.001\n";
    out += "11 dict begin\n/FontInfo 8 dict dup begin\n/version (001.001) readonly def\n/FullName (" + ps +
           ") readonly def\n/FamilyName (" + ps + ") readonly def\n/Weight (" + kWeights[flags & 7] +
           ") readonly def\n";
    out += std::string("/ItalicAngle ") + ((flags & 0x0010) ? "-10" : "0") + " def\n";
    out += std::string("/isFixedPitch ") + ((flags & 0x0080) ? "true" : "false") + " def\n";
    out += "/UnderlinePosition " + std::to_string(Conv(font.HeaderField(174), outline)) + " def\n";
    out += "/UnderlineThickness " + std::to_string(Conv(font.HeaderField(176), outline));
    out += " def\nend readonly def\n/FontName /" + ps +
           " def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix [ .001 0 0 .001 0 0 ] readonly def\n/Encoding 256 "
           "array\n0 1 255 {1 index exch /.notdef put } for\n";
    std::string encoding[256];
    if (named) {
        for (const auto& [name, code] : entries)
            if (code >= 0 && code <= 255 && exists(code))
                encoding[code] = name;
    } else {
        for (int32_t c = 0; c < 256; ++c)
            if (table[c] && exists(c))
                encoding[c] = table[c];
    }
    for (int32_t c = 0; c < 256; ++c)
        if (!encoding[c].empty())
            out += "dup " + std::to_string(c) + " /" + encoding[c] + " put\n";
    // Bounding box: top, bottom, left, right at 128 to 134 of the header view.
    out += "readonly def\n/FontBBox [ " + std::to_string(Conv(font.HeaderField(132), outline)) + " " +
           std::to_string(Conv(font.HeaderField(130), outline)) + " " +
           std::to_string(Conv(font.HeaderField(134), outline)) + " " +
           std::to_string(Conv(font.HeaderField(128), outline)) +
           " ] readonly def\ncurrentdict end\ncurrentfile eexec\n";

    std::string priv = "QXQX";
    priv += "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop}executeonly def\n/ND {noaccess "
            "def} executeonly def\n/lenIV 0 def\n/BlueValues [] def\n/MinFeature {16 16} def\n/password 5839 def\n";
    priv += "2 index /CharStrings " + std::to_string(entries.size() + 257) + " dict dup begin\n";
    int32_t notdefWidth = font.HeaderField(138);
    for (const auto& [name, code] : entries)
        if (name == ".notdef" && exists(code)) {
            size_t n = 0;
            const uint8_t* g = font.GetGlyph(static_cast<uint32_t>(code), &n);
            notdefWidth = std::abs(S16(g + 4));
        }
    std::string notdef;
    appendCharStringNumber(0, notdef);
    appendCharStringNumber(Conv(notdefWidth, metric), notdef);
    notdef += static_cast<char>(kHsbw);
    notdef += static_cast<char>(kEndChar);
    priv += "/.notdef " + std::to_string(notdef.size()) + " RD " + Encrypt(notdef, 4330) + " ND\n";
    auto glyph = [&](const std::string& name, int32_t code) {
        size_t n = 0;
        const uint8_t* g = font.GetGlyph(static_cast<uint32_t>(code), &n);
        if (!g)
            return true;
        const std::vector<uint8_t> record(g, g + n);
        return AppendGlyph(priv, font, name, record, metric, outline);
    };
    if (!named)
        for (int32_t c = 0; c < 256; ++c)
            if (table[c] && exists(c) && !glyph(table[c], c))
                return "";
    for (const auto& [name, code] : entries) {
        if (code < 0 || name == ".notdef" || !exists(code))
            continue;
        if (!glyph(name, code))
            return "";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    const std::string cipher = Encrypt(priv, 55665);
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < cipher.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(cipher[i]);
        out += kHex[c >> 4];
        out += kHex[c & 15];
        if (i % 32 == 31)
            out += '\n';
    }
    out += '\n';
    for (int i = 0; i < 8; ++i)
        out += std::string(64, '0') + "\n";
    out += "cleartomark\n";
    return out;
}
