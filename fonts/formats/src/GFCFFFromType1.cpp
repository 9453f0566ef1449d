// Type 1 to CFF: the font model from FreeType's Type 1 face, the Type 2
// charstring writer and the CFF writer.
#include "fontformats/GFCFFFromType1.h"

#include "fontformats/GFLimits.h"

#include "foundation/GNumeric.h"

#include FT_TYPE1_TABLES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Type 1 to Type 2 charstrings

bool GFCFFCharStringToType2::EncodeNumber(double value, GCharBuffer& out)
{
    if (!std::isfinite(value) || value > 32767.99998 || value < -32768.0) {
        encodeError_ = true;
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        Fail(700605, text);
        return false;
    }
    double r = std::round(value);
    if (std::fabs(value - r) < 1e-9) {
        int32_t v = int32_t(r);
        if (v >= -107 && v <= 107) {
            out.AppendByte(uint8_t(v + 139));
        } else if (v >= 108 && v <= 1131) {
            v -= 108;
            out.AppendByte(uint8_t(247 + (v >> 8)));
            out.AppendByte(uint8_t(v & 0xff));
        } else if (v >= -1131 && v <= -108) {
            v = -v - 108;
            out.AppendByte(uint8_t(251 + (v >> 8)));
            out.AppendByte(uint8_t(v & 0xff));
        } else {
            out.AppendByte(28);
            out.AppendByte(uint8_t((v >> 8) & 0xff));
            out.AppendByte(uint8_t(v & 0xff));
        }
        return true;
    }
    auto fixed = uint32_t(int32_t(std::lround(value * 65536.0)));
    out.AppendByte(255);
    GFCFFAppendBigEndian(out, fixed, 4);
    return true;
}

void GFCFFCharStringToType2::WriteOperator(int32_t code, GCharBuffer& out)
{
    if (code >= 0x0C00) {
        out.AppendByte(12);
        out.AppendByte(uint8_t(code & 0xff));
    } else {
        out.AppendByte(uint8_t(code));
    }
}

double GFCFFCharStringToType2::GetPrivateNumber(int32_t fd, uint16_t op, double def)
{
    GFCFFDict* top = font && font->GetTopDictIndex()->GetCount() == 1 ? font->GetTopDictIndex()->GetDict(0) : nullptr;
    if (!top)
        return def;
    GFCFFDict* from = top;
    GFCFFObject* fda = top->GetValue(0x0C24);
    if (fd >= 0 && fda && fda->GetKind() == kGFCFFDictIndex && static_cast<GFCFFDictIndex*>(fda)->GetDict(fd))
        from = static_cast<GFCFFDictIndex*>(fda)->GetDict(fd);
    GFCFFObject* priv = from->GetValue(18);
    if (!priv || priv->GetKind() != kGFCFFDict)
        return def;
    const GCharBuffer* b = static_cast<GFCFFDict*>(priv)->GetOperands(op);
    double v = def;
    if (b && GFCFFOperandsAsNumber(*b, v))
        return v;
    return def;
}

double GFCFFCharStringToType2::GetDefaultWidthX(int32_t fd)
{
    if (defaultWidth_.second != fd)
        defaultWidth_ = {GetPrivateNumber(fd, 20, 0), fd};
    return defaultWidth_.first;
}

double GFCFFCharStringToType2::GetNominalWidthX(int32_t fd)
{
    if (nominalWidth_.second != fd)
        nominalWidth_ = {GetPrivateNumber(fd, 21, 0), fd};
    return nominalWidth_.first;
}

void GFCFFCharStringToType2::ResetGlyph()
{
    counterData_.clear();
    counterMasks_.clear();
    hStems_.clear();
    vStems_.clear();
    hSet_.clear();
    vSet_.clear();
    path_.SetLength(0);
    groups_.clear();
    replaced_ = false;
    move_[0] = move_[1] = 0;
    movePending_ = false;
    flex_ = false;
    flexMoves_.clear();
    encodeError_ = false;
}

void GFCFFCharStringToType2::FlushMove()
{
    if (!movePending_)
        return;
    EncodeNumber(move_[0], path_);
    EncodeNumber(move_[1], path_);
    WriteOperator(21, path_);
    move_[0] = move_[1] = 0;
    movePending_ = false;
}

void GFCFFCharStringToType2::CloseGroup()
{
    Group g;
    g.path = path_;
    g.h = hSet_;
    g.v = vSet_;
    groups_.push_back(std::move(g));
    path_.SetLength(0);
    hSet_.clear();
    vSet_.clear();
}

void GFCFFCharStringToType2::Append(int32_t code, int32_t from)
{
    GFCFFOperandStack& s = state.operands;
    // A Type 1 operator with more operands than a Type 2 charstring may hold
    // is damage, not something to split.
    if (s.GetCount() - from > GFCharStringLimits::kMaxType2Operands) {
        Fail(700324);
        return;
    }
    for (int32_t i = from; i < s.GetCount(); ++i)
        EncodeNumber(s.GetValue(i), path_);
    WriteOperator(code, path_);
}

void GFCFFCharStringToType2::Emit(int32_t code)
{
    GFCFFOperandStack& s = state.operands;
    int32_t n = s.GetCount();
    auto at = [&](int32_t i) { return i < n ? s.GetValue(i) : 0.0; };
    switch (code) {
    case 1:
    case 3:
    case 3073:
    case 3074: {
        bool horizontal = code == 1 || code == 3074;
        double sx = 0, sy = 0;
        GetSideBearing(sx, sy);
        double base = horizontal ? sy + origin[1] : sx + origin[0];
        auto& all = horizontal ? hStems_ : vStems_;
        auto& set = horizontal ? hSet_ : vSet_;
        // Only the last pair (hstem, vstem) or three pairs (hstem3, vstem3) count.
        int32_t start = n - 2 * (code == 1 || code == 3 ? 1 : 3);
        if (start < 0) {
            Fail(700620);
            break;
        }
        for (int32_t i = start; i + 1 < n; i += 2) {
            Stem st{at(i) + base, at(i + 1)};
            if (std::find(all.begin(), all.end(), st) == all.end())
                all.push_back(st);
            if (std::find(set.begin(), set.end(), st) == set.end())
                set.push_back(st);
        }
        break;
    }
    case 21:
    case 22:
    case 4: {
        double dx = code == 21 ? at(0) : code == 22 ? at(0) : 0;
        double dy = code == 21 ? at(1) : code == 4 ? at(0) : 0;
        if (flex_) {
            flexMoves_.push_back(dx);
            flexMoves_.push_back(dy);
        } else {
            move_[0] += dx;
            move_[1] += dy;
            movePending_ = true;
        }
        break;
    }
    case 3088: {
        int32_t other = int32_t(s.Top());
        if (other == 1) {
            FlushMove();
            flex_ = true;
            flexMoves_.clear();
        } else if (other == 0 && flex_) {
            flex_ = false;
            if (flexMoves_.size() == 14) {
                // The first move goes to the reference point; the curve's
                // first delta runs from the start to the first control point.
                EncodeNumber(flexMoves_[0] + flexMoves_[2], path_);
                EncodeNumber(flexMoves_[1] + flexMoves_[3], path_);
                for (size_t i = 4; i < 14; ++i)
                    EncodeNumber(flexMoves_[i], path_);
                EncodeNumber(n >= 5 ? s.Top(4) : 50, path_);
                WriteOperator(3107, path_);
            } else {
                // A damaged flex sequence: a straight line to where it ends.
                double dx = 0, dy = 0;
                for (size_t i = 0; i + 1 < flexMoves_.size(); i += 2) {
                    dx += flexMoves_[i];
                    dy += flexMoves_[i + 1];
                }
                EncodeNumber(dx, path_);
                EncodeNumber(dy, path_);
                WriteOperator(5, path_);
            }
            flexMoves_.clear();
        } else if (other == 3) {
            FlushMove();
            CloseGroup();
            replaced_ = true;
        } else if (other == 12 || other == 13) {
            CollectCounterArgs();
            if (other == 13)
                BuildCounterMasks();
        }
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
    case 31:
    case 3106:
    case 3107:
    case 3108:
    case 3109:
        FlushMove();
        Append(code, 0);
        break;
    default:  // dotsection, and masks of charstrings that are Type 2 already
        break;
    }
}

void GFCFFCharStringToType2::CollectCounterArgs()
{
    GFCFFOperandStack& s = state.operands;
    int32_t count = s.GetCount();
    if (count < 2) {
        AddObjectWarning(nullptr, 700616);
        return;
    }
    int32_t n = int32_t(s.Top(1));
    if (n < 0 || n + 2 > count) {
        AddObjectWarning(nullptr, 700616);
        n = count - 2;
    }
    // The arguments bottom first, in front of those of earlier calls.
    std::vector<double> args;
    for (int32_t i = count - 2 - n; i < count - 2; ++i)
        args.push_back(s.GetValue(i));
    counterData_.insert(counterData_.begin(), args.begin(), args.end());
}

GFCFFCharStringToType2::Stem GFCFFCharStringToType2::CounterStem(double position, double width)
{
    if (width < 0) {
        position -= width;
        width = -width;
    }
    return Stem{position, width};
}

bool GFCFFCharStringToType2::ParseCounterGroups(bool horizontal, size_t& index, std::vector<std::vector<Stem>>& out)
{
    if (index >= counterData_.size()) {
        AddObjectWarning(nullptr, 700621);
        return false;
    }
    double value = counterData_[index++];
    if (value != std::trunc(value))
        AddObjectWarning(nullptr, 700622);
    // A group count beyond what the data can hold is damage.
    double limit = double(counterData_.size());
    int32_t groups = int32_t(std::max(0.0, std::min(std::trunc(value), limit)));
    double sx = 0, sy = 0;
    GetSideBearing(sx, sy);
    double base = horizontal ? sy + origin[1] : sx + origin[0];
    for (int32_t g = 0; g < groups; ++g) {
        out.emplace_back();
        if (counterData_.size() - index < 2) {
            AddObjectWarning(nullptr, 700621);
            return false;
        }
        double position = base, previous = 0;
        for (;;) {
            double delta = counterData_[index], width = counterData_[index + 1];
            index += 2;
            position += previous + delta;
            previous = width;
            Stem st = CounterStem(position, width);
            if (std::find(out.back().begin(), out.back().end(), st) == out.back().end())
                out.back().push_back(st);
            if (width < 0)
                break;
            if (counterData_.size() - index < 2) {
                AddObjectWarning(nullptr, 700621);
                return false;
            }
        }
    }
    return true;
}

void GFCFFCharStringToType2::BuildCounterMasks()
{
    size_t index = 0;
    std::vector<std::vector<Stem>> h, v;
    if (ParseCounterGroups(true, index, h) && ParseCounterGroups(false, index, v)) {
        // The stems of the groups join the glyph's stems only when the data was whole.
        auto add = [](const std::vector<std::vector<Stem>>& groups, std::vector<Stem>& all) {
            for (const auto& group : groups)
                for (const Stem& st : group)
                    if (std::find(all.begin(), all.end(), st) == all.end())
                        all.push_back(st);
        };
        add(h, hStems_);
        add(v, vStems_);
        // Group i of both directions forms mask i; the rest of the longer list follows.
        for (size_t i = 0; i < std::max(h.size(), v.size()); ++i) {
            CounterMask m;
            if (i < h.size())
                m.h = h[i];
            if (i < v.size())
                m.v = v[i];
            counterMasks_.push_back(std::move(m));
        }
    }
    counterData_.clear();
}

bool GFCFFCharStringToType2::WriteGlyph(int32_t fd, GCharBuffer& out)
{
    out.SetLength(0);
    CloseGroup();
    double wx = 0, wy = 0;
    if (GetWidth(wx, wy)) {
        double def = GetDefaultWidthX(fd), nominal = GetNominalWidthX(fd);
        if (wx != def)
            EncodeNumber(wx - nominal, out);
        if (wy != 0)
            AddObjectWarning(nullptr, 700604);
    }
    std::sort(hStems_.begin(), hStems_.end());
    std::sort(vStems_.begin(), vStems_.end());
    // Hint masks hold at most 96 stems; a glyph with more keeps no hints.
    bool hints = hStems_.size() + vStems_.size() <= 96;
    bool masks = hints && (replaced_ || !counterMasks_.empty());
    auto writeStems = [&](const std::vector<Stem>& list, int32_t op) {
        // At most 22 stems an operator, well inside the operand stack.
        for (size_t i = 0; i < list.size(); i += 22) {
            double prev = 0;
            for (size_t k = i; k < list.size() && k < i + 22; ++k) {
                EncodeNumber(list[k].position - prev, out);
                EncodeNumber(list[k].width, out);
                prev = list[k].position + list[k].width;
            }
            WriteOperator(op, out);
        }
    };
    if (hints) {
        writeStems(hStems_, masks ? 18 : 1);
        writeStems(vStems_, masks ? 23 : 3);
    }
    size_t total = hStems_.size() + vStems_.size();
    auto writeMask = [&](int32_t op, const std::vector<Stem>& h, const std::vector<Stem>& v) {
        std::vector<uint8_t> mask((total + 7) / 8, 0);
        auto mark = [&](const std::vector<Stem>& set, const std::vector<Stem>& all, size_t base) {
            for (const Stem& st : set) {
                size_t k = size_t(std::find(all.begin(), all.end(), st) - all.begin()) + base;
                if (k < total)
                    mask[k / 8] |= uint8_t(0x80 >> (k % 8));
            }
        };
        mark(h, hStems_, 0);
        mark(v, vStems_, hStems_.size());
        WriteOperator(op, out);
        out.Append(mask.data(), int32_t(mask.size()));
    };
    if (masks && total > 0)
        for (const CounterMask& m : counterMasks_)
            writeMask(20, m.h, m.v);
    for (const Group& g : groups_) {
        if (g.path.GetLength() == 0)
            continue;
        if (masks && total > 0)
            writeMask(19, g.h, g.v);
        out.Append(g.path);
    }
    WriteOperator(14, out);
    return !encodeError_ && !errorFlag;
}

bool GFCFFCharStringToType2::ConvertGlyph(int32_t fd, GFCFFIndex* index, int32_t glyph, GCharBuffer& out)
{
    out.SetLength(0);
    ResetGlyph();
    if (!Process(index, glyph, fd))
        return false;
    return WriteGlyph(fd, out);
}

int32_t GFCFFCharStringToType2::ConvertCharStrings()
{
    GFCFFIndex* cs = GetCharStrings();
    if (!cs)
        return 0;
    int32_t n = cs->GetCount();
    int32_t fd0 = -1;
    if (n > 0 && !GetFDIndex(0, fd0))
        return 0;
    int32_t type = GetCharStringType(fd0);
    if (type < 0)
        return 0;
    if (type == 2)
        return 1;
    std::vector<GCharBuffer> items(static_cast<size_t>(n));
    for (int32_t g = 0; g < n; ++g) {
        int32_t fd = -1;
        if (!GetFDIndex(g, fd) || !ConvertGlyph(fd, cs, g, items[size_t(g)])) {
            AddObjectError(cs, g, GMessage(700603));
            return 0;
        }
    }
    if (!cs->SetItems(items)) {
        AddObjectError(cs, 700306);
        return 0;
    }
    return 2;
}

namespace {
void RemoveType1Keys(GFCFFDict* d);
void RemoveType1Keys(GFCFFDictIndex* list)
{
    for (int32_t i = 0; i < list->GetCount(); ++i)
        RemoveType1Keys(list->GetDict(i));
}
void RemoveType1Keys(GFCFFDict* d)
{
    if (!d)
        return;
    for (int32_t i = d->GetCount() - 1; i >= 0; --i) {
        uint16_t op = d->GetOperator(i);
        if (op == 19 || op == 0x0C06) {
            d->RemoveAt(i);
            continue;
        }
        GFCFFObject* v = d->GetValueAt(i);
        if (op != 18 || !v)
            continue;
        if (v->GetKind() == kGFCFFDict)
            RemoveType1Keys(static_cast<GFCFFDict*>(v));
        else if (v->GetKind() == kGFCFFDictIndex)
            RemoveType1Keys(static_cast<GFCFFDictIndex*>(v));
        else if (v->GetKind() == kGFCFFIndex)
            static_cast<GFCFFIndex*>(v)->SetItems({});
    }
}
}  // namespace

bool GFCFFCharStringToType2::ConvertFont(GFReport& report, bool check)
{
    SetTarget(&report);
    struct Reset {
        GFReportAdapter& a;
        ~Reset() { a.SetTarget(nullptr); }
    } reset{*this};
    int32_t r = ConvertCharStrings();
    if (r == 0)
        return false;
    if (r == 2) {
        RemoveType1Keys(font->GetTopDictIndex());
        // The charstrings call no subroutines any more: the local ones of
        // every font DICT go too.
        GFCFFDict* top = font->GetTopDictIndex()->GetDict(0);
        GFCFFObject* fda = top ? top->GetValue(0x0C24) : nullptr;
        if (fda && fda->GetKind() == kGFCFFDictIndex)
            RemoveType1Keys(static_cast<GFCFFDictIndex*>(fda));
        font->GetGlobalSubrIndex()->SetItems({});
    }
    if (!check)
        return true;
    GFCFFCharStringChecker2 checker(font);
    return checker.CheckAll(report);
}

// ---------------------------------------------------------------------------
// Type 1 to CFF

GFCFFFromType1::GFCFFFromType1(FT_Face face)
{
    // FreeType's Type 1 driver names its format "Type 1"; the CID driver "CID Type 1".
    const char* format = face ? FT_Get_Font_Format(face) : nullptr;
    if (format && std::strcmp(format, "Type 1") == 0)
        type1Face = face;
    else
        cidFace = face;
}

GFCFFFromType1::~GFCFFFromType1() = default;

int32_t GFCFFFromType1::GetSID(const std::string& text)
{
    int32_t sid = GFCFFStandardStringSID(text.c_str());
    if (sid >= 0)
        return sid;
    auto it = sidMap.find(text);
    if (it != sidMap.end())
        return it->second;
    customStrings.push_back(text);
    sid = 390 + int32_t(customStrings.size());
    sidMap.emplace(text, sid);
    return sid;
}

namespace {
GFCFFRef Operands(const GCharBuffer& b)
{
    GHolder<GCharBuffer> h(new GCharBuffer(b), true);
    return GFCFFRef(new GFCFFData(h));
}
}  // namespace

bool GFCFFFromType1::AddNumbers(GFCFFDict* dict, uint16_t op, const std::vector<double>& values, bool exact)
{
    GCharBuffer b;
    for (double v : values) {
        const double r = exact ? v : std::round(v * 1e6) / 1e6;
        if (!std::isfinite(r) || !(exact ? GFCFFAppendExactNumber(b, r) : GFCFFAppendNumber(b, r))) {
            report.AddObjectError(dict, op, GMessage(700600));
            return false;
        }
    }
    dict->Append(op, Operands(b), GFCFFDict::kInline);
    return true;
}

bool GFCFFFromType1::AddNumber(GFCFFDict* dict, uint16_t op, double value) { return AddNumbers(dict, op, {value}); }

bool GFCFFFromType1::AddString(GFCFFDict* dict, uint16_t op, const char* text)
{
    if (!text || !*text)
        return true;
    return AddNumber(dict, op, GetSID(text));
}

bool GFCFFFromType1::AddInteger(GFCFFDict* dict, uint16_t op, int32_t value, int32_t def)
{
    return value == def || AddNumber(dict, op, value);
}

bool GFCFFFromType1::AddFixed(GFCFFDict* dict, uint16_t op, FT_Fixed value, FT_Fixed def)
{
    return value == def || AddNumber(dict, op, double(value) / 65536.0);
}

bool GFCFFFromType1::AddDelta(GFCFFDict* dict, uint16_t op, const FT_Short* values, int32_t count)
{
    if (!values || count <= 0)
        return true;
    std::vector<double> d;
    int32_t prev = 0;
    for (int32_t i = 0; i < count; ++i) {
        d.push_back(values[i] - prev);
        prev = values[i];
    }
    return AddNumbers(dict, op, d);
}

bool GFCFFFromType1::AddFontInfo(GFCFFDict* dict)
{
    FT_Face face = type1Face ? type1Face : cidFace;
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face, &info) != 0)
        std::memset(&info, 0, sizeof info), info.underline_position = -100, info.underline_thickness = 50;
    return AddString(dict, 0, info.version) && AddString(dict, 1, info.notice) && AddString(dict, 2, info.full_name) &&
           AddString(dict, 3, info.family_name) && AddString(dict, 4, info.weight) &&
           AddInteger(dict, 0x0C01, info.is_fixed_pitch ? 1 : 0, 0) &&
           AddInteger(dict, 0x0C02, int32_t(info.italic_angle), 0) &&
           AddInteger(dict, 0x0C03, info.underline_position, -100) &&
           AddInteger(dict, 0x0C04, info.underline_thickness, 50) && AddInteger(dict, 0x0C06, 1, 2);
}

bool GFCFFFromType1::FillPrivate(GFCFFDict* priv, const PS_PrivateRec& p)
{
    return AddDelta(priv, 6, p.blue_values, p.num_blue_values) && AddDelta(priv, 7, p.other_blues, p.num_other_blues) &&
           AddDelta(priv, 8, p.family_blues, p.num_family_blues) &&
           AddDelta(priv, 9, p.family_other_blues, p.num_family_other_blues) &&
           AddFixed(priv, 0x0C09, p.blue_scale / 1000, 2596) && AddInteger(priv, 0x0C0A, p.blue_shift, 7) &&
           AddInteger(priv, 0x0C0B, p.blue_fuzz, 1) && AddInteger(priv, 10, p.standard_width[0], 0) &&
           AddInteger(priv, 11, p.standard_height[0], 0) && AddDelta(priv, 0x0C0C, p.snap_widths, p.num_snap_widths) &&
           AddDelta(priv, 0x0C0D, p.snap_heights, p.num_snap_heights) &&
           AddInteger(priv, 0x0C0E, p.force_bold ? 1 : 0, 0) && AddInteger(priv, 0x0C11, p.language_group, 0) &&
           AddFixed(priv, 0x0C12, p.expansion_factor, 3932);
}

namespace {
// One value of FreeType's parsed Type 1 dictionaries; false when absent.
template <class T>
bool PSValue(FT_Face face, PS_Dict_Keys key, FT_UInt index, T& out)
{
    FT_Long n = FT_Get_PS_Font_Value(face, key, index, &out, sizeof(T));
    return n > 0 && size_t(n) <= sizeof(T);
}

bool PSBytes(FT_Face face, PS_Dict_Keys key, FT_UInt index, GCharBuffer& out)
{
    out.SetLength(0);
    FT_Long n = FT_Get_PS_Font_Value(face, key, index, nullptr, 0);
    if (n < 0 || n > GFLimits::kMaxType1Bytes)
        return false;
    std::vector<unsigned char> b(size_t(n) + 1);
    if (FT_Get_PS_Font_Value(face, key, index, b.data(), FT_Long(b.size())) < 0)
        return false;
    // FreeType hands the bytes out with a terminating zero of its own.
    out.Set(b.data(), int32_t(n > 0 ? n - 1 : 0));
    return true;
}

std::string PSText(FT_Face face, PS_Dict_Keys key, FT_UInt index)
{
    GCharBuffer b;
    if (!PSBytes(face, key, index, b))
        return "";
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
}  // namespace

bool GFCFFFromType1::AddEncoding(GFCFFDict* top)
{
    FT_Face face = type1Face;
    T1_EncodingType type = T1_ENCODING_TYPE_NONE;
    PSValue(face, PS_DICT_ENCODING_TYPE, 0, type);
    FT_Encoding wanted;
    switch (type) {
    case T1_ENCODING_TYPE_NONE:
    case T1_ENCODING_TYPE_STANDARD:
        return true;
    case T1_ENCODING_TYPE_EXPERT:
        return AddNumber(top, 16, 1);
    case T1_ENCODING_TYPE_ARRAY:
        wanted = FT_ENCODING_ADOBE_CUSTOM;
        break;
    case T1_ENCODING_TYPE_ISOLATIN1:
        wanted = FT_ENCODING_ADOBE_LATIN_1;
        break;
    default:
        report.AddObjectError(top, 16, GMessage(700600));
        return false;
    }
    FT_CharMap map = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->encoding == wanted)
            map = face->charmaps[i];
    if (!map) {
        report.AddObjectError(top, 16, GMessage(700601));
        report.AddObjectError(top, 16, GMessage(700600));
        return false;
    }
    FT_CharMap saved = face->charmap;
    FT_Set_Charmap(face, map);
    // Every code of every glyph, the lowest first: the CFF Encoding keeps them all.
    std::multimap<int32_t, GFCFFEncoding::CodeSID> codes;
    for (int32_t code = 0; code <= 255; ++code) {
        FT_UInt g = FT_Get_Char_Index(face, FT_ULong(code));
        if (g != 0)
            codes.emplace(int32_t(g), GFCFFEncoding::CodeSID{code, GetSID(PSText(face, PS_DICT_CHAR_STRING_KEY, g))});
    }
    if (saved)
        FT_Set_Charmap(face, saved);
    GCharBuffer bytes;
    GFCFFEncoding::Write(codes, bytes);
    top->Append(16, Operands(bytes), GFCFFDict::kOffset);
    return true;
}

bool GFCFFFromType1::FillTopDict(GFCFFDict* top)
{
    FT_Face face = type1Face;
    if (!AddFontInfo(top))
        return false;
    FT_Byte paint = 0;
    PSValue(face, PS_DICT_PAINT_TYPE, 0, paint);
    FT_Int unique = 0;
    PSValue(face, PS_DICT_UNIQUE_ID, 0, unique);
    if (!AddInteger(top, 0x0C05, paint, 0) || !AddInteger(top, 13, int32_t(unique), 0))
        return false;
    // FreeType normalises the FontMatrix and moves its scale into the units per em.
    FT_Fixed m[4] = {0x10000, 0, 0, 0x10000};
    for (FT_UInt i = 0; i < 4; ++i)
        PSValue(face, PS_DICT_FONT_MATRIX, i, m[i]);
    double upm = face->units_per_EM;
    if (!(upm == 1000 && m[0] == 0x10000 && m[1] == 0 && m[2] == 0 && m[3] == 0x10000)) {
        if (!AddNumbers(top, 0x0C07,
                        {m[0] / 65536.0 / upm, m[1] / 65536.0 / upm, m[2] / 65536.0 / upm, m[3] / 65536.0 / upm, 0, 0},
                        true))
            return false;
    }
    FT_Fixed box[4] = {0, 0, 0, 0};
    for (FT_UInt i = 0; i < 4; ++i)
        PSValue(face, PS_DICT_FONT_BBOX, i, box[i]);
    if ((box[0] || box[1] || box[2] || box[3]) &&
        !AddNumbers(top, 5, {box[0] / 65536.0, box[1] / 65536.0, box[2] / 65536.0, box[3] / 65536.0}))
        return false;
    if (!AddEncoding(top))
        return false;
    FT_Int count = 0;
    PSValue(face, PS_DICT_NUM_CHAR_STRINGS, 0, count);
    if (count <= 0 || count > 65535) {
        report.AddObjectError(top, 17, GMessage(700600));
        return false;
    }
    std::vector<GCharBuffer> items(static_cast<size_t>(count));
    std::vector<int32_t> sids(static_cast<size_t>(count));
    for (FT_Int i = 0; i < count; ++i) {
        std::string name = PSText(face, PS_DICT_CHAR_STRING_KEY, FT_UInt(i));
        if (name.empty()) {
            report.AddObjectError(top, 15, GFMessageWithInt(700602, i));
            return false;
        }
        sids[size_t(i)] = i == 0 ? 0 : GetSID(name);
        if (!PSBytes(face, PS_DICT_CHAR_STRING, FT_UInt(i), items[size_t(i)])) {
            report.AddObjectError(top, 17, GFMessageWithInt(700617, i));
            return false;
        }
    }
    top->Append(17, GFCFFRef(new GFCFFIndex(items)), GFCFFDict::kOffset);
    GCharBuffer charset;
    GFCFFCharset::Write(sids, charset);
    top->Append(15, Operands(charset), charset.GetLength() == 1 ? GFCFFDict::kInline : GFCFFDict::kOffset);
    auto* priv = new GFCFFDict;
    top->Append(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
    PS_PrivateRec p;
    if (FT_Get_PS_Font_Private(face, &p) == 0 && !FillPrivate(priv, p))
        return false;
    FT_Int subrs = 0;
    PSValue(face, PS_DICT_NUM_SUBRS, 0, subrs);
    if (subrs > 0 && subrs <= 65535) {
        std::vector<GCharBuffer> list(static_cast<size_t>(subrs));
        for (FT_Int i = 0; i < subrs; ++i)
            PSBytes(face, PS_DICT_SUBR, FT_UInt(i), list[size_t(i)]);
        priv->Append(19, GFCFFRef(new GFCFFIndex(list)), GFCFFDict::kLocalOffset);
    }
    FT_UShort fsType = 0;
    PSValue(face, PS_DICT_FS_TYPE, 0, fsType);
    if (fsType != 0 && !AddString(top, 0x0C15, ("/FSType " + std::to_string(fsType) + " def").c_str()))
        return false;
    return true;
}

bool GFCFFFromType1::ConvertCharStrings(bool check)
{
    GFCFFCharStringToType2 convertor(font);
    FT_Face face = type1Face ? type1Face : cidFace;
    if (FT_HAS_MULTIPLE_MASTERS(face)) {
        FT_UInt n = 16;
        FT_Fixed w[16];
        if (FT_Get_MM_WeightVector(face, &n, w) == 0) {
            std::vector<double> v;
            for (FT_UInt i = 0; i < n && i < 16; ++i)
                v.push_back(w[i] / 65536.0);
            convertor.SetWeightVector(v);
        }
    }
    return convertor.ConvertFont(report, check);
}

std::unique_ptr<GFCFFFontSet> GFCFFFromType1::Convert(GFReport* target, bool convertCharStrings, bool check)
{
    auto set = std::make_unique<GFCFFFontSet>();
    GFCFFFontSet* previous = font;
    font = set.get();
    report.SetTarget(target);
    report.SetFontSet(font);
    struct Reset {
        GFCFFFromType1& c;
        GFCFFFontSet* previous;
        ~Reset()
        {
            c.font = previous;
            c.report.SetTarget(nullptr);
            c.report.SetFontSet(nullptr);
        }
    } reset{*this, previous};
    set->major = 1;
    set->minor = 0;
    FT_Face face = type1Face ? type1Face : cidFace;
    const char* ps = face ? FT_Get_Postscript_Name(face) : nullptr;
    std::string name = ps ? ps : "";
    set->GetNameIndex()->SetItems(
        {GCharBuffer(reinterpret_cast<const unsigned char*>(name.data()), int32_t(name.size()))});
    auto* top = new GFCFFDict;
    set->GetTopDictIndex()->AppendDict(GFCFFRef(top));
    if (type1Face ? !FillTopDict(top) : !GFCFFFillCIDTopDict(*this, top))
        return nullptr;
    std::vector<GCharBuffer> strings;
    for (const std::string& s : customStrings)
        strings.emplace_back(reinterpret_cast<const unsigned char*>(s.data()), int32_t(s.size()));
    set->GetStringIndex()->SetItems(strings);
    if (convertCharStrings && !ConvertCharStrings(check))
        return nullptr;
    return set;
}
