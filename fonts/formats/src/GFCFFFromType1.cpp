// Type 1 to CFF: the font model from FreeType's Type 1 face, the Type 2
// charstring writer and the CFF writer.
#include "fontformats/GFCFFFromType1.h"

#include "fontformats/GFFreeType.h"
#include "fontformats/GFLimits.h"

#include "foundation/GNumeric.h"

#include FT_TYPE1_TABLES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Type 1 to Type 2 charstrings

GFCFFCharStringToType2::GFCFFCharStringToType2(GFCFFFontSet* font) : GFCFFCharStringConvertor(font)
{
    hintSet.reserve(size_t(GNextTableSize(7)));
}

// Appends v in the shortest Type 2 number form that holds it exactly, or as 16.16 when it has a
// fraction. Every refusal comes before the first byte is appended, so on false the buffer is as it
// was.
bool GFCFFCharStringToType2::EncodeNumber(double v, GCharBuffer& out)
{
    if (!(v >= -2147483648.0 && v < 2147483648.0))
        return false;  // NaN, infinities and values no integer of 32 bits holds
    if (v == double(int32_t(v))) {
        int32_t i = int32_t(v);
        if (i >= -107 && i <= 107) {
            out.AppendByte(uint8_t(i + 139));
        } else if (i >= 108 && i <= 1131) {
            // Two bytes carry 108 to 1131: 500 becomes 392 after the bias, written as 248 and 136,
            // which a reader turns back with (248 - 247) * 256 + 136 + 108.
            i -= 108;
            out.AppendByte(uint8_t(247 + i / 256));
            out.AppendByte(uint8_t(i % 256));
        } else if (i >= -1131 && i <= -108) {
            // The negative mirror of the case above: -500 also becomes 392 but is written as 252
            // and 136, so the lead byte alone carries the sign.
            i = -i - 108;
            out.AppendByte(uint8_t(251 + i / 256));
            out.AppendByte(uint8_t(i % 256));
        } else if (i >= -32768 && i <= 32767) {
            // Prefix 28 announces a 16-bit two's complement integer, high byte first: 2000 is
            // written as 28, 0x07, 0xD0.
            out.AppendByte(28);
            out.AppendByte(uint8_t((i >> 8) & 0xff));
            out.AppendByte(uint8_t(i & 0xff));
        } else {
            // A whole number outside 16 bits fits no Type 2 form, since the integer part of the
            // 16.16 form has 16 bits as well.
            return false;
        }
        return true;
    }
    // Checked before the multiplication, because the product must fit an int32_t for the cast to
    // be defined.
    if (v < -32768.0 || v >= 32768.0)
        return false;
    // 16.16 fixed point, truncated toward zero.
    auto fixed = uint32_t(int32_t(v * 65536.0));
    // Prefix 255 is followed by four bytes of 16.16: 0.5 is 00 00 80 00 and -1.5 is FF FE 80 00.
    out.AppendByte(255);
    GFCFFAppendBigEndian(out, fixed, 4);
    return true;
}

// Puts an error report around EncodeNumber. Several void handlers ignore the result, so WriteGlyph
// looks at errorFlag once more before it accepts a glyph.
bool GFCFFCharStringToType2::WriteNumber(double value, GCharBuffer& out)
{
    if (EncodeNumber(value, out))
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    Fail(700605, text);
    return false;
}

// Two-byte operators travel through this class as 12 * 256 plus their second byte: 3107 is written
// as 12 and 35. Codes below 256 are written as they are.
void GFCFFCharStringToType2::WriteOperator(int32_t code, GCharBuffer& out)
{
    if (code >= 256) {
        out.AppendByte(12);
        out.AppendByte(uint8_t(code % 256));
    } else {
        out.AppendByte(uint8_t(code));
    }
}

// Looks a number up in the Private DICT (operator 18) of font DICT fd in the FDArray (0x0C24),
// then in that of the top DICT. Only a missing Private DICT or entry leads on to the second place;
// an object of the wrong kind, an fd past the list or an unreadable operand is reported and gives
// def at once. A negative fd skips the FDArray.
double GFCFFCharStringToType2::GetPrivateNumber(int32_t fd, uint16_t op, double def)
{
    GFCFFDictIndex* tops = font ? font->GetTopDictIndex() : nullptr;
    // Exactly one top DICT is required, since with several there would be no telling which one the
    // glyph belongs to.
    GFCFFDict* top = tops && tops->GetCount() == 1 ? tops->GetDict(0) : nullptr;
    if (!top)
        return def;
    GFCFFObject* fda = top->GetValue(0x0C24);
    if (fd >= 0 && fda) {
        if (fda->GetKind() != kGFCFFDictIndex) {
            AddObjectError(fda, 700303);
            return def;
        }
        auto* list = static_cast<GFCFFDictIndex*>(fda);
        if (fd >= list->GetCount()) {
            AddObjectError(fda, 700312);
            return def;
        }
        GFCFFDict* fontDict = list->GetDict(fd);
        GFCFFObject* priv = fontDict ? fontDict->GetValue(18) : nullptr;
        if (priv) {
            if (priv->GetKind() != kGFCFFDict) {
                AddObjectError(priv, 700303);
                return def;
            }
            if (const GCharBuffer* b = static_cast<GFCFFDict*>(priv)->GetOperands(op)) {
                double v = def;
                if (GFCFFOperandsAsNumber(*b, v))
                    return v;
                AddObjectError(priv, 700313);
                return def;
            }
        }
        // No Private DICT or no entry in it: the top DICT's.
    }
    GFCFFObject* priv = top->GetValue(18);
    if (!priv)
        return def;
    if (priv->GetKind() != kGFCFFDict) {
        AddObjectError(priv, 700303);
        return def;
    }
    const GCharBuffer* b = static_cast<GFCFFDict*>(priv)->GetOperands(op);
    if (!b)
        return def;
    double v = def;
    if (GFCFFOperandsAsNumber(*b, v))
        return v;
    AddObjectError(priv, 700313);
    return def;
}

double GFCFFCharStringToType2::GetDefaultWidthX(int32_t fd)
{
    // The cache holds one value together with the fd it was read for, so a run of glyphs from the
    // same font DICT looks it up once. It does not notice a later change to the Private DICT of
    // that same fd.
    if (defaultWidthCache.second != fd)
        defaultWidthCache = {GetPrivateNumber(fd, 20, 0), fd};
    return defaultWidthCache.first;
}

double GFCFFCharStringToType2::GetNominalWidthX(int32_t fd)
{
    if (nominalWidthCache.second != fd)
        nominalWidthCache = {GetPrivateNumber(fd, 21, 0), fd};
    return nominalWidthCache.first;
}

// Clears what one glyph gathered: stems, hint groups, counter data, flex points and the pending
// move. The two width caches stay, as they belong to an fd and not to a glyph.
void GFCFFCharStringToType2::ResetGlyph()
{
    // Sets first: they hold references into the lists.
    hintSet.clear();
    groups.clear();
    counterMasks.clear();
    stems[kHorizontal].clear();
    stems[kVertical].clear();
    pathBytes.SetLength(0);
    counterData.clear();
    flexPoints.clear();
    pendingMove[0] = pendingMove[1] = 0;
    movePending = false;
}

// Type 1 stem positions count from the left side bearing point, Type 2 ones from the glyph origin;
// this is the distance between the two. Horizontal stems are placed by y, vertical ones by x.
double GFCFFCharStringToType2::SideBearing(int32_t direction) const
{
    // An accent's stems are displaced with the accent.
    double sx = 0, sy = 0;
    GetSideBearing(sx, sy);
    return direction == kHorizontal ? sy + origin[1] : sx + origin[0];
}

// Keeps the list of a direction sorted by position, then width, and free of duplicates. A stem
// declared twice gives the same object, hence one number and one mask bit, and WriteStemList
// relies on the order for its deltas.
GFCFFCharStringToType2::StemRef GFCFFCharStringToType2::FindOrAddStem(int32_t direction, double position, double width)
{
    if (width < 0) {
        position -= width;
        width = -width;
    }
    std::vector<StemRef>& list = stems[direction];
    size_t at = 0;
    while (at < list.size() &&
           (list[at]->position < position || (list[at]->position == position && list[at]->stemWidth < width)))
        ++at;
    if (at < list.size() && list[at]->position == position && list[at]->stemWidth == width)
        return list[at];
    auto* stem = new StemInfo;
    stem->position = position;
    stem->stemWidth = width;
    // Stems are counted references. The list keeps one, and the hint sets, groups and counter
    // masks add theirs; WriteGlyph reads a count of 1 as a stem that nothing but the list holds.
    StemRef ref(stem);
    list.insert(list.begin() + std::ptrdiff_t(at), ref);
    return ref;
}

// A negative mode reads operands in the Type 2 manner: a leading odd one is skipped and each
// position counts from the end of the previous stem, so 7 10 20 30 5 gives stems at 10 (width 20)
// and 60 (width 5). A positive mode reads that many pairs from the top of the stack, each relative
// to the side bearing: with a bearing of 50, the pair 10 20 gives position 60.
void GFCFFCharStringToType2::AddStems(int32_t direction, int32_t mode)
{
    GFCFFOperandStack& s = state.operands;
    const int32_t c = s.GetCount();
    int32_t start = mode < 0 ? c % 2 : c - 2 * mode;
    // Fewer operands than the operator needs. The error is recorded, and starting at c % 2 keeps
    // the loop on whole pairs inside the stack.
    if (start < 0) {
        Fail(700620);
        start = c % 2;
    }
    const double bearing = SideBearing(direction);
    double position = 0, width = 0;
    for (int32_t i = start; i + 1 < c; i += 2) {
        const double a = s.GetValue(i), w = s.GetValue(i + 1);
        position = mode < 0 ? position + width + a : a + bearing;
        width = w;
        StemRef stem = FindOrAddStem(direction, position, w);
        // The path drawn so far was drawn without this stem, so its group is closed before the set
        // grows. In the other order the old path would claim the new stem. A stem already active
        // changes nothing and splits no group.
        if (hintSet.find(stem) == hintSet.end()) {
            CloseHintGroup();
            hintSet.insert(stem);
        }
    }
}

// A group is a stretch of path with a copy of the stems active while it was drawn. With no path
// since the last group nothing is stored, so stems declared one after another end up in a single
// set.
void GFCFFCharStringToType2::CloseHintGroup()
{
    if (pathBytes.GetLength() == 0)
        return;
    groups.push_back(HintGroup{pathBytes, hintSet});
    pathBytes.SetLength(0);
}

void GFCFFCharStringToType2::ReplaceHints()
{
    // With no active stems there is nothing to replace, and returning here spares the path a
    // needless split into two groups.
    if (hintSet.empty())
        return;
    CloseHintGroup();
    hintSet.clear();
}

// Moves are summed and written only when a path operator needs them: 10 0 rmoveto followed by 5
// vmoveto comes out as one 10 5 rmoveto. The moves inside a flex sequence pass through here too
// and are taken back by HandleOtherSubr. A missing operand counts as 0.
void GFCFFCharStringToType2::AccumulateMove(int32_t code)
{
    GFCFFOperandStack& s = state.operands;
    const int32_t n = s.GetCount();
    auto at = [&](int32_t i) { return i < n ? s.GetValue(i) : 0.0; };
    movePending = true;
    if (code == 4) {
        pendingMove[1] += at(0);
    } else if (code == 22) {
        pendingMove[0] += at(0);
    } else {
        pendingMove[0] += at(0);
        pendingMove[1] += at(1);
    }
}

// Writes the pending move in its shortest form. The tolerance is just above 1/65536, the step of
// the 16.16 form. A component treated as zero is not cleared but stays in pendingMove and joins
// the next move, so tiny remainders do not add up to a drift.
void GFCFFCharStringToType2::FlushMove()
{
    if (!movePending)
        return;
    movePending = false;
    double& dx = pendingMove[0];
    double& dy = pendingMove[1];
    if (GNearlyEqual(dx, 0, 1.6e-05, false)) {
        // A move of zero length is still written, because a Type 2 subpath has to begin with a
        // moveto.
        if (dy == 0) {
            WriteNumber(0, pathBytes);
            WriteOperator(22, pathBytes);
        } else {
            WriteNumber(dy, pathBytes);
            WriteOperator(4, pathBytes);
            dy = 0;
        }
    } else if (GNearlyEqual(dy, 0, 1.6e-05, false)) {
        WriteNumber(dx, pathBytes);
        WriteOperator(22, pathBytes);
        dx = 0;
    } else {
        WriteNumber(dx, pathBytes);
        WriteNumber(dy, pathBytes);
        WriteOperator(21, pathBytes);
        dx = dy = 0;
    }
}

// Copies a path operator whose code and operands mean the same in both formats. The pending move
// goes first, since the operands are relative to the point it reaches.
void GFCFFCharStringToType2::WritePathOperator(int32_t code)
{
    FlushMove();
    GFCFFOperandStack& s = state.operands;
    // A Type 1 operator with more operands than a Type 2 charstring may hold
    // is damage, not something to split.
    if (s.GetCount() > GFCharStringLimits::kMaxType2Operands) {
        Fail(700324);
        return;
    }
    // The operands are encoded aside and appended together, so that a number that cannot be
    // written leaves no part of an operator in the path.
    GCharBuffer bytes;
    for (int32_t i = 0; i < s.GetCount(); ++i)
        if (!WriteNumber(s.GetValue(i), bytes))
            return;
    pathBytes.Append(bytes);
    WriteOperator(code, pathBytes);
}

// The top of the stack is the number of the PostScript procedure, with the argument count and the
// arguments below it. By Type 1 convention 1, 2 and 0 begin, extend and end a flex, 3 replaces
// hints, and 12 and 13 pass counter data. Other numbers add nothing to the outline.
void GFCFFCharStringToType2::HandleOtherSubr()
{
    GFCFFOperandStack& s = state.operands;
    if (s.GetCount() < 1)
        return;
    const int32_t other = int32_t(s.Top());
    switch (other) {
    case 1:
        flexPoints.clear();
        // A move made before the flex belongs to the path and has to be out already; what gathers
        // in pendingMove from here on is the flex's own travel.
        FlushMove();
        break;
    case 2: {
        double x = 0, y = 0;
        GetCurrentPoint(x, y);
        flexPoints.emplace_back(x, y);
        break;
    }
    case 0:
        // A flex is its reference point plus the six points of two curves. With another number of
        // points no flex is written, and the moves gathered meanwhile stay pending as an ordinary
        // move.
        if (flexPoints.size() == 7) {
            double x = 0, y = 0;
            GetCurrentPoint(x, y);
            // The start of the flex is the current point less the moves gathered since: at (150,
            // 0) with 50 0 pending, it began at (100, 0). The pending move is then dropped,
            // because the curves cover that distance themselves.
            std::pair<double, double> previous{x - pendingMove[0], y - pendingMove[1]};
            pendingMove[0] = pendingMove[1] = 0;
            movePending = false;
            // Point 0 is the reference point; the curves run from the start
            // through points 1 to 6.
            for (size_t i = 1; i < 7; ++i) {
                if (!WriteNumber(flexPoints[i].first - previous.first, pathBytes) ||
                    !WriteNumber(flexPoints[i].second - previous.second, pathBytes))
                    break;
                previous = flexPoints[i];
            }
            // The bottom operand is the flex height, which the Type 2 flex operator (12 35) takes
            // as its thirteenth operand, after the six coordinate pairs.
            WriteNumber(s.GetValue(0), pathBytes);
            WriteOperator(3107, pathBytes);
        }
        flexPoints.clear();
        break;
    case 3:
        ReplaceHints();
        break;
    case 12:
        CollectCounterArgs();
        break;
    case 13:
        CollectCounterArgs();
        BuildCounterMasks();
        break;
    default:
        break;
    }
}

// Sorts operators by what becomes of them: stems go to the hint sets, moves are held back, path
// operators are copied. A code not listed writes nothing here; the width and the closing endchar
// come from WriteGlyph.
void GFCFFCharStringToType2::Emit(int32_t code)
{
    switch (code) {
    case 1:
        AddStems(kHorizontal, 1);
        break;
    case 3:
        AddStems(kVertical, 1);
        break;
    case 18:
        AddStems(kHorizontal, -1);
        break;
    case 23:
        AddStems(kVertical, -1);
        break;
    // hstem3 and vstem3 (12 2 and 12 1) declare three stems at once, hence the mode of 3.
    case 3074:
        AddStems(kHorizontal, 3);
        break;
    case 3073:
        AddStems(kVertical, 3);
        break;
    case 4:
    case 21:
    case 22:
        AccumulateMove(code);
        break;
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
    case 3072:  // dotsection is kept
        WritePathOperator(code);
        break;
    case 3088:
        HandleOtherSubr();
        break;
    default:  // masks and flex operators of charstrings that are Type 2 already
        break;
    }
}

// Takes the arguments below the procedure number and their count: with 24 values on the stack and
// a count of 22, those are values 0 to 21. With a count that does not fit the stack, everything
// below the two top values is taken instead.
void GFCFFCharStringToType2::CollectCounterArgs()
{
    GFCFFOperandStack& s = state.operands;
    const int32_t count = s.GetCount();
    if (count < 2) {
        AddObjectWarning(nullptr, 700616);
        return;
    }
    const double given = s.Top(1);
    // The range is tested before the cast, as converting a NaN or a value out of range to an
    // integer is undefined. A NaN fails both comparisons and gives -1.
    int32_t n = given >= 0 && given <= double(count) ? int32_t(given) : -1;
    if (n < 0 || n + 2 > count) {
        AddObjectWarning(nullptr, 700616);
        n = count - 2;
    }
    // The arguments bottom first, in front of those of earlier calls.
    std::vector<double> args;
    for (int32_t i = count - 2 - n; i < count - 2; ++i)
        args.push_back(s.GetValue(i));
    counterData.insert(counterData.begin(), args.begin(), args.end());
}

// Reads pairs of delta and width until a negative width closes the group. A delta counts from the
// end of the previous stem: 10 20 30 ... places stems at 10 and at 10 + 20 + 30 = 60. False means
// that the data ran out first. The index must not lie past the end of counterData, since the
// remainder is computed unsigned.
bool GFCFFCharStringToType2::ParseCounterGroup(int32_t direction, size_t& index, StemSet& out)
{
    if (counterData.size() - index < 2) {
        AddObjectWarning(nullptr, 700621);
        return false;
    }
    double position = SideBearing(direction), previous = 0;
    for (;;) {
        const double delta = counterData[index], width = counterData[index + 1];
        index += 2;
        position += previous + delta;
        previous = width;
        out.insert(FindOrAddStem(direction, position, width));
        if (width < 0)
            return true;
        if (counterData.size() - index < 2) {
            AddObjectWarning(nullptr, 700621);
            return false;
        }
    }
}

// The data of a direction is a group count followed by that many groups. The index runs on from
// one direction to the next, so horizontal groups have to be read before vertical ones.
bool GFCFFCharStringToType2::ParseCounterGroups(int32_t direction, size_t& index, std::vector<StemSet>& out)
{
    if (index >= counterData.size()) {
        AddObjectWarning(nullptr, 700621);
        return false;
    }
    const double value = counterData[index++];
    if (value != std::trunc(value))
        AddObjectWarning(nullptr, 700622);
    // A group count beyond what the data can hold is damage: each group takes two values.
    const double limit = double(counterData.size());
    // Clamped while still a double, so that the cast stays in range. A fraction is cut off, 2.5
    // giving 2 groups, and this order of min and max turns a NaN into 0.
    const int32_t count = int32_t(std::max(0.0, std::min(std::trunc(value), limit)));
    for (int32_t g = 0; g < count; ++g) {
        out.emplace_back();
        if (!ParseCounterGroup(direction, index, out.back()))
            return false;
    }
    return true;
}

// With two horizontal and three vertical groups, masks 0 and 1 combine a pair each and mask 2 is
// the third vertical group alone. The sets are moved out, so h and v are used up afterwards.
void GFCFFCharStringToType2::MergeCounterMasks(std::vector<StemSet>& h, std::vector<StemSet>& v)
{
    // Group i of both directions forms mask i; the rest of the longer list follows.
    const size_t both = std::min(h.size(), v.size());
    for (size_t i = 0; i < both; ++i) {
        StemSet mask = std::move(h[i]);
        mask.insert(v[i].begin(), v[i].end());
        counterMasks.push_back(std::move(mask));
    }
    std::vector<StemSet>& rest = h.size() > both ? h : v;
    for (size_t i = both; i < rest.size(); ++i)
        counterMasks.push_back(std::move(rest[i]));
}

void GFCFFCharStringToType2::BuildCounterMasks()
{
    size_t index = 0;
    std::vector<StemSet> h, v;
    // Masks are made only when both directions parse to the end; data that breaks off in the
    // vertical part discards the horizontal groups too.
    if (ParseCounterGroups(kHorizontal, index, h) && ParseCounterGroups(kVertical, index, v))
        MergeCounterMasks(h, v);
    // Stems of damaged data die with these sets: only the list holds them
    // then, and such stems are not written.
    counterData.clear();
}

// Writes each stem as its distance from the end of the previous one, then its width: stems (10,
// 20) and (60, 5) become 10 20 30 5. The running number goes on from the horizontal list to the
// vertical one and is the bit that WriteMask sets later.
bool GFCFFCharStringToType2::WriteStemList(int32_t op, std::vector<StemRef>& list, int32_t& number, GCharBuffer& out)
{
    size_t inRun = 0;
    double reference = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        StemInfo* stem = list[i].get();
        stem->number = number++;
        if (!WriteNumber(stem->position - reference, out) || !WriteNumber(stem->stemWidth, out))
            return false;
        reference = stem->position + stem->stemWidth;
        // A run is cut after kStemsPerOperator stems to bound the operands of one operator. Each
        // operator counts its first stem from 0 again, so the reference is reset with it.
        if (++inRun == kStemsPerOperator || i + 1 == list.size()) {
            WriteOperator(op, out);
            inRun = 0;
            reference = 0;
        }
    }
    return true;
}

// The hm forms, 18 and 23, announce that masks follow; 1 and 3 are used without any. Type 2 wants
// horizontal stems before vertical ones, and mask bits count in that order.
bool GFCFFCharStringToType2::WriteStems(bool masks, GCharBuffer& out)
{
    int32_t number = 0;
    return WriteStemList(masks ? 18 : 1, stems[kHorizontal], number, out) &&
           WriteStemList(masks ? 23 : 3, stems[kVertical], number, out);
}

// One bit for each stem written, the highest bit first: with 10 stems the mask has 2 bytes, and
// stem 9 is bit 0x40 of the second. A reader works out the length from the stems declared, so both
// lists must stay unchanged between WriteStems and this call.
void GFCFFCharStringToType2::WriteMask(const StemSet& set, GCharBuffer& out) const
{
    const size_t total = stems[kHorizontal].size() + stems[kVertical].size();
    std::vector<uint8_t> mask((total + 7) / 8, 0);
    for (const StemRef& stem : set) {
        const int32_t k = stem->number;
        if (k >= 0 && size_t(k) < total)
            mask[size_t(k) / 8] |= uint8_t(0x80 >> (k % 8));
    }
    out.Append(mask.data(), int32_t(mask.size()));
}

// Puts the glyph together in the order Type 2 prescribes: width, stems, counter masks, path,
// endchar. Closing the group first brings in the path drawn since the last change of hints.
bool GFCFFCharStringToType2::WriteGlyph(int32_t fd, GCharBuffer& out)
{
    out.SetLength(0);
    CloseHintGroup();
    double wx = 0, wy = 0;
    if (GetWidth(wx, wy)) {
        // A Type 2 charstring has a horizontal width only; a vertical one is reported and dropped.
        if (!GNearlyEqual(wy, 0, 1.6e-05, false))
            AddObjectWarning(nullptr, 700604);
        // The width is left out when it equals defaultWidthX, otherwise written relative to
        // nominalWidthX: with a default of 500 and a nominal of 600, 500 writes nothing and 620
        // writes 20.
        if (wx != GetDefaultWidthX(fd) && !WriteNumber(wx - GetNominalWidthX(fd), out))
            return false;
    }
    // A stem nothing but the list holds (its hint set was replaced before any
    // path used it, or its counter data was damaged) is not written.
    for (std::vector<StemRef>& list : stems)
        list.erase(std::remove_if(list.begin(), list.end(), [](const StemRef& r) { return r->count == 1; }),
                   list.end());
    // Type 2 hint masks address at most 96 stems and readers refuse glyphs
    // that declare more: such a glyph keeps its outline and no hints.
    const bool hints = stems[kHorizontal].size() + stems[kVertical].size() <= kMaxStemHints;
    // With a single group and no counter data all declared stems are active from the start, which
    // is the Type 2 default, so masks would only cost bytes.
    const bool masks = hints && (groups.size() > 1 || !counterMasks.empty());
    if (hints && !WriteStems(masks, out))
        return false;
    // Counter masks stand before the first path. Each group then opens with its own hint mask,
    // since a mask stays in force until the next one.
    if (masks) {
        for (const StemSet& mask : counterMasks) {
            WriteOperator(20, out);
            WriteMask(mask, out);
        }
        for (const HintGroup& g : groups) {
            WriteOperator(19, out);
            WriteMask(g.stemSet, out);
            out.Append(g.path);
        }
    } else {
        for (const HintGroup& g : groups)
            out.Append(g.path);
    }
    WriteOperator(14, out);
    return !errorFlag;
}

// The order matters: ResetGlyph drops the previous glyph's stems and path, Process has to go
// through the charstring next, and WriteGlyph turns what was gathered into bytes.
bool GFCFFCharStringToType2::ConvertGlyph(int32_t fd, GFCFFIndex* index, int32_t glyph, GCharBuffer& out)
{
    out.SetLength(0);
    ResetGlyph();
    if (!Process(index, glyph, fd))
        return false;
    return WriteGlyph(fd, out);
}

// Returns 0 on failure, 1 when the charstrings are Type 2 already and nothing changed, and 2 when
// they were converted. ConvertFont cleans up the DICTs only after a 2.
int32_t GFCFFCharStringToType2::ConvertCharStrings()
{
    GFCFFIndex* cs = GetCharStrings();
    if (!cs)
        return 0;
    GFCFFDict* top = font->GetTopDictIndex()->GetDict(0);
    GFCFFObject* fda = top ? top->GetValue(0x0C24) : nullptr;
    int32_t fds = 0;
    if (fda) {
        if (fda->GetKind() != kGFCFFDictIndex) {
            AddObjectError(fda, 700323);
            return 0;
        }
        fds = static_cast<GFCFFDictIndex*>(fda)->GetCount();
    }
    // Type 2 already when the top DICT and every font DICT say so.
    bool type2 = GetCharStringType(-1) == 2;
    for (int32_t fd = 0; type2 && fd < fds; ++fd)
        type2 = GetCharStringType(fd) == 2;
    if (type2)
        return 1;
    const int32_t n = cs->GetCount();
    // Results are collected aside and put into the INDEX in one go at the end. The glyphs still to
    // come are read from that INDEX, and a glyph that fails leaves it as it was.
    std::vector<GCharBuffer> items(static_cast<size_t>(n));
    for (int32_t g = 0; g < n; ++g) {
        int32_t fd = -1;
        if (!GetFDIndex(g, fd) || !ConvertGlyph(fd, cs, g, items[size_t(g)])) {
            AddObjectError(cs, g, GMessage(700603));
            ResetGlyph();
            return 0;
        }
    }
    ResetGlyph();
    if (!cs->SetItems(items)) {
        AddObjectError(cs, 700306);
        return 0;
    }
    return 2;
}

namespace {
// Empties an INDEX.
void ClearIndex(GFCFFIndex* index)
{
    if (index)
        index->SetItems({});
}

// Subrs and CharstringType leave a DICT and the Private DICTs it reaches.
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
    // Runs backwards, because removing an entry shifts the ones behind it.
    for (int32_t i = d->GetCount() - 1; i >= 0; --i) {
        uint16_t op = d->GetOperator(i);
        // Subrs (19) and CharstringType (12 6). A DICT without CharstringType means Type 2, so
        // removing the key is what declares the new format.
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
            ClearIndex(static_cast<GFCFFIndex*>(v));
    }
}
}  // namespace

// Converts, tidies up the font and, if asked, runs the Type 2 checker over the result. The guard
// detaches the report on each way out, so no pointer to the caller's report is kept.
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
        // The charstrings are self-contained Type 2 ones now: the Type 1 keys
        // leave the top DICTs, the font DICTs of an FDArray and the Private
        // DICTs they reach. A CID-keyed font's local subroutines are Type 1
        // charstrings that a Type 2 reader would run with the Type 2 bias.
        RemoveType1Keys(font->GetTopDictIndex());
        GFCFFDict* top = font->GetTopDictIndex()->GetDict(0);
        GFCFFObject* fda = top ? top->GetValue(0x0C24) : nullptr;
        // RemoveType1Keys follows only Private entries, so the font DICTs of the FDArray need a
        // call of their own.
        if (fda && fda->GetKind() == kGFCFFDictIndex)
            RemoveType1Keys(static_cast<GFCFFDictIndex*>(fda));
        ClearIndex(font->GetGlobalSubrIndex());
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
    // Whatever does not call itself "Type 1", a null face included, goes to cidFace. Later code
    // takes type1Face when it is set and cidFace otherwise.
    if (format && std::strcmp(format, "Type 1") == 0)
        type1Face = face;
    else
        cidFace = face;
}

GFCFFFromType1::~GFCFFFromType1() = default;

// CFF has 391 standard strings, 0 to 390, so the first custom string gets 391, the next 392. An
// SID is a position in customStrings, which therefore may only grow at its end once SIDs have been
// handed out.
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

// Encodes all values before the entry is appended, so a failure adds nothing to the DICT. Unless
// exact is set, values are rounded to six decimals: 2600 / 65536 is written as 0.039673.
bool GFCFFFromType1::AddNumbers(GFCFFDict* dict, uint16_t op, const std::vector<double>& values, bool exact)
{
    GCharBuffer b;
    for (double v : values) {
        const double r = exact ? v : std::round(v * 1e6) / 1e6;
        if (!std::isfinite(r) || !(exact ? GFCFFAppendExactNumber(b, r) : GFCFFEncodeReal(b, r))) {
            report.ReportOperator(dict, op, GMessage(700600));
            return false;
        }
    }
    dict->Append(op, Operands(b), GFCFFDict::kInline);
    return true;
}

bool GFCFFFromType1::AddNumber(GFCFFDict* dict, uint16_t op, double value) { return AddNumbers(dict, op, {value}); }

bool GFCFFFromType1::AddString(GFCFFDict* dict, uint16_t op, const char* text)
{
    // A missing or empty string leaves the entry out and counts as success.
    if (!text || !*text)
        return true;
    return AddNumber(dict, op, GetSID(text));
}

bool GFCFFFromType1::AddInteger(GFCFFDict* dict, uint16_t op, int32_t value, int32_t def)
{
    // A value equal to the CFF default is left out, since a reader supplies it by itself. That
    // holds only as long as def is the default the CFF format gives this operator.
    return value == def || AddNumber(dict, op, value);
}

bool GFCFFFromType1::AddFixed(GFCFFDict* dict, uint16_t op, FT_Fixed value, FT_Fixed def)
{
    // The comparison is made on the raw 16.16 values, so def has to be given in that form too.
    return value == def || AddNumber(dict, op, double(value) / 65536.0);
}

// Writes a DICT delta array, each value as its distance from the one before and the first from 0:
// -15 0 700 715 becomes -15 15 700 15. An empty array leaves the entry out.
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

// FreeType keeps a normalised matrix and the units per em apart; dividing joins them again. An xx
// of 0x10000 with 1000 units gives 0.001. Units of zero or less are taken as 1000, which also
// avoids a division by zero.
bool GFCFFFromType1::AddFontMatrix(GFCFFDict* dict, const FT_Matrix& matrix, const FT_Vector& offset,
                                   int32_t unitsPerEm)
{
    // FT_Matrix maps x' = xx x + xy y, y' = yx x + yy y: the PostScript
    // matrix [a b c d] is [xx yx xy yy].
    const double upm = unitsPerEm > 0 ? double(unitsPerEm) : 1000.0;
    return AddFontMatrix(dict, {matrix.xx / 65536.0 / upm, matrix.yx / 65536.0 / upm, matrix.xy / 65536.0 / upm,
                                matrix.yy / 65536.0 / upm, double(offset.x), double(offset.y)});
}

// Replaces the entry instead of adding a second one. A list of any length but six only removes it,
// as does the CFF default matrix, which needs no entry.
bool GFCFFFromType1::AddFontMatrix(GFCFFDict* dict, const std::vector<double>& m)
{
    const int32_t at = dict->Find(0x0C07);
    if (at >= 0)
        dict->RemoveAt(at);
    if (m.size() != 6)
        return true;
    if (m[0] == 0.001 && m[1] == 0 && m[2] == 0 && m[3] == 0.001 && m[4] == 0 && m[5] == 0)
        return true;
    // Exact digits: 1/2048 must read back as 2048 units per em.
    return AddNumbers(dict, 0x0C07, m, true);
}

bool GFCFFFromType1::AddFontBBox(GFCFFDict* dict, const std::array<double, 4>& box)
{
    const int32_t at = dict->Find(5);
    if (at >= 0)
        dict->RemoveAt(at);
    // An all-zero box is the CFF default and is expressed by having no entry.
    if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0)
        return true;
    return AddNumbers(dict, 5, {box[0], box[1], box[2], box[3]});
}

bool GFCFFFromType1::AddFontInfo(GFCFFDict* dict)
{
    FT_Face face = type1Face ? type1Face : cidFace;
    PS_FontInfoRec info;
    // Without font information the record is zeroed and the two underline values are set to their
    // CFF defaults, so the calls below skip all those entries.
    if (FT_Get_PS_Font_Info(face, &info) != 0)
        std::memset(&info, 0, sizeof info), info.underline_position = -100, info.underline_thickness = 50;
    return AddString(dict, 0, info.version) && AddString(dict, 1, info.notice) && AddString(dict, 2, info.full_name) &&
           AddString(dict, 3, info.family_name) && AddString(dict, 4, info.weight) &&
           AddInteger(dict, 0x0C01, info.is_fixed_pitch ? 1 : 0, 0) &&
           AddInteger(dict, 0x0C02, int32_t(info.italic_angle), 0) &&
           AddInteger(dict, 0x0C03, info.underline_position, -100) &&
           AddInteger(dict, 0x0C04, info.underline_thickness, 50) && AddInteger(dict, 0x0C06, 1, 2);
}

// FreeType holds BlueScale a thousandfold to keep its precision, hence the division. The defaults
// are 16.16 values cut to integers: 0.039625 * 65536 gives 2596 and 0.06 * 65536 gives 3932.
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
    // FreeType returns the size the value needs and copies it only if it fits, so a larger size
    // counts as absent. Callers preset the default and mostly ignore the result, relying on out
    // staying as it was.
    FT_Long n = FT_Get_PS_Font_Value(face, key, index, &out, sizeof(T));
    return n > 0 && size_t(n) <= sizeof(T);
}

bool PSBytes(FT_Face face, PS_Dict_Keys key, FT_UInt index, GCharBuffer& out)
{
    out.SetLength(0);
    // The first call, without a buffer, asks for the length, which is checked against the limit
    // before anything is allocated.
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

bool IsPSDelimiter(char c) { return c == 0 || std::strchr(" \t\r\n\f()<>[]{}/%", c) != nullptr; }

// The clear text of a Type 1 program, up to "eexec" (bounded like the header of
// a CID-keyed font). FreeType reads StrokeWidth and the FontMatrix translation
// but hands neither out through its interfaces, so both are read from here.
std::string ClearText(FT_Face face)
{
    std::string text = GFReadFaceProgramHead(face, GFLimits::kMaxCIDHeaderBytes);
    // find gives npos when there is no "eexec", and the minimum then leaves the text whole.
    text.resize(std::min(text.size(), text.find("eexec")));
    return text;
}

// One number at p (white space skipped first); false, p unchanged, when none stands there.
bool ReadNumber(const std::string& text, size_t& p, double& value)
{
    // Works on a copy of the position; p and value are set only once the number is accepted.
    size_t at = p;
    // strchr also finds the zero that ends its own string, so a zero byte has to be ruled out
    // first or it would pass for white space.
    while (at < text.size() && text[at] != 0 && std::strchr(" \t\r\n\f", text[at]))
        ++at;
    if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || std::strchr("+-.", text[at])))
        return false;
    const std::string number = text.substr(at, 32);
    char* stop = nullptr;
    const double v = std::strtod(number.c_str(), &stop);
    // The number has to end at a delimiter or at the end of the text: "12 def" gives 12, while
    // "12abc" and "16#FF" are refused.
    if (stop == number.c_str() || !std::isfinite(v) ||
        (size_t(stop - number.c_str()) < number.size() && !IsPSDelimiter(number[size_t(stop - number.c_str())])))
        return false;
    value = v;
    p = at + size_t(stop - number.c_str());
    return true;
}

// The values of the first definition of key (a name standing by itself) whose
// value is n numbers, in brackets or braces when n > 1; false when there is none.
bool ReadKeyNumbers(const std::string& text, const char* key, size_t n, std::vector<double>& out)
{
    const size_t keyLength = std::strlen(key);
    // A place where the key is part of a longer name, or where its value is not of the wanted
    // form, is passed over and the search goes on behind it.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + keyLength)) {
        size_t p = at + keyLength;
        if (p < text.size() && !IsPSDelimiter(text[p]))
            continue;  // a longer name
        if (n > 1) {
            while (p < text.size() && text[p] != 0 && std::strchr(" \t\r\n\f", text[p]))
                ++p;
            if (p >= text.size() || (text[p] != '[' && text[p] != '{'))
                continue;
            ++p;
        }
        std::vector<double> values;
        double v = 0;
        while (values.size() < n && ReadNumber(text, p, v))
            values.push_back(v);
        if (values.size() == n) {
            // Assigned on success only, so that a caller can tell from an empty list that nothing
            // was found.
            out = values;
            return true;
        }
    }
    return false;
}

// The StrokeWidth of the font dictionary in 16.16, as FreeType keeps it; 0 when
// the font sets none (the CFF default).
FT_Fixed StrokeWidth(const std::string& clearText)
{
    std::vector<double> v;
    if (!ReadKeyNumbers(clearText, "/StrokeWidth", 1, v))
        return 0;
    // The clamp keeps the product within 32 bits, as FT_Fixed may be that narrow: 32767 * 65536 is
    // still below 2^31. A width of 50 becomes 3276800, which AddFixed divides back.
    return FT_Fixed(std::llround(std::clamp(v[0], -32767.0, 32767.0) * 65536.0));
}
}  // namespace

// The standard encoding is the CFF default and needs no entry, and the expert one has the
// predefined number 1. The other two kinds are written out as a table, read through the charmap
// FreeType built for them.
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
    // The face comes from the caller, so the charmap that was active is remembered and put back
    // after the lookups.
    FT_CharMap saved = face->charmap;
    FT_Set_Charmap(face, map);
    // Every code of every glyph, the lowest first: the CFF Encoding keeps them all.
    std::multimap<int32_t, GFCFFEncoding::CodeSID> codes;
    for (int32_t code = 0; code <= 255; ++code) {
        // Glyph 0 means that the code is not encoded. The map is keyed by glyph index, and equal
        // keys keep their order of insertion: a glyph at codes 32 and 160 yields both, 32 first.
        FT_UInt g = FT_Get_Char_Index(face, FT_ULong(code));
        if (g != 0)
            codes.emplace(int32_t(g), GFCFFEncoding::CodeSID{code, GetSID(PSText(face, PS_DICT_CHAR_STRING_KEY, g))});
    }
    if (saved)
        FT_Set_Charmap(face, saved);
    GCharBuffer bytes;
    GFCFFWriteEncoding(codes, bytes);
    top->Append(16, Operands(bytes), GFCFFDict::kOffset);
    return true;
}

// Fills the top DICT from the Type 1 face. On failure the DICT may be left half filled; Convert
// then discards the whole font set.
bool GFCFFFromType1::FillTopDict(GFCFFDict* top)
{
    FT_Face face = type1Face;
    if (!AddFontInfo(top))
        return false;
    FT_Byte paint = 0;
    PSValue(face, PS_DICT_PAINT_TYPE, 0, paint);
    FT_Int unique = 0;
    PSValue(face, PS_DICT_UNIQUE_ID, 0, unique);
    const std::string clearText = ClearText(face);
    if (!AddInteger(top, 0x0C05, paint, 0) || !AddInteger(top, 13, int32_t(unique), 0) ||
        !AddFixed(top, 0x0C08, StrokeWidth(clearText), 0))
        return false;
    // FreeType normalises the FontMatrix and moves its scale into the units per em.
    FT_Fixed m[4] = {0x10000, 0, 0, 0x10000};
    for (FT_UInt i = 0; i < 4; ++i)
        PSValue(face, PS_DICT_FONT_MATRIX, i, m[i]);
    // The translation as the font gives it, in ems like the rest of a CFF
    // FontMatrix (FreeType keeps it in font units and hands it out nowhere).
    std::vector<double> given;
    const double upm = face->units_per_EM > 0 ? double(face->units_per_EM) : 1000.0;
    const double e = ReadKeyNumbers(clearText, "/FontMatrix", 6, given) ? given[4] : 0.0;
    // Depends on the line above having run: given has six values only if the matrix was found in
    // the clear text.
    const double f = given.size() == 6 ? given[5] : 0.0;
    // FreeType numbers the matrix values xx, xy, yx, yy while PostScript wants xx, yx, xy, yy,
    // hence m[2] before m[1].
    if (!AddFontMatrix(top,
                       {m[0] / 65536.0 / upm, m[2] / 65536.0 / upm, m[1] / 65536.0 / upm, m[3] / 65536.0 / upm, e, f}))
        return false;
    FT_Fixed box[4] = {0, 0, 0, 0};
    for (FT_UInt i = 0; i < 4; ++i)
        PSValue(face, PS_DICT_FONT_BBOX, i, box[i]);
    if (!AddFontBBox(top, {box[0] / 65536.0, box[1] / 65536.0, box[2] / 65536.0, box[3] / 65536.0}))
        return false;
    if (!AddEncoding(top))
        return false;
    FT_Int count = 0;
    PSValue(face, PS_DICT_NUM_CHAR_STRINGS, 0, count);
    // A font needs at least one glyph, and the count field of a CFF INDEX has 16 bits.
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
        // Glyph 0 is .notdef in CFF, with SID 0, whatever name the font gives it. The order of
        // sids and items has to be the glyph order that AddEncoding used for its indices.
        sids[size_t(i)] = i == 0 ? 0 : GetSID(name);
        if (!PSBytes(face, PS_DICT_CHAR_STRING, FT_UInt(i), items[size_t(i)])) {
            report.AddObjectError(top, 17, GFMessageWithInt(700617, i));
            return false;
        }
    }
    top->Append(17, GFCFFRef(new GFCFFIndex(items)), GFCFFDict::kOffset);
    GCharBuffer charset;
    GFCFFWriteCharset(sids, charset);
    // A charset of one byte is taken as the operand itself, the number of a predefined charset;
    // anything longer is a table stored elsewhere and reached by an offset.
    top->Append(15, Operands(charset), charset.GetLength() == 1 ? GFCFFDict::kInline : GFCFFDict::kOffset);
    auto* priv = new GFCFFDict;
    // The DICT is handed over before it is filled, so an early return below leaks nothing. If
    // FreeType has no Private data, the entry stays with an empty DICT.
    top->Append(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
    PS_PrivateRec p;
    if (FT_Get_PS_Font_Private(face, &p) == 0 && !FillPrivate(priv, p))
        return false;
    FT_Int subrs = 0;
    PSValue(face, PS_DICT_NUM_SUBRS, 0, subrs);
    if (subrs > 0 && subrs <= 65535) {
        std::vector<GCharBuffer> list(static_cast<size_t>(subrs));
        // A subroutine that cannot be read leaves an empty item, because charstrings call
        // subroutines by number and the later ones must not move up.
        for (FT_Int i = 0; i < subrs; ++i)
            PSBytes(face, PS_DICT_SUBR, FT_UInt(i), list[size_t(i)]);
        // The Type 1 charstrings still call these, so they must be in place before the conversion,
        // which removes them again. The Subrs offset counts from the start of the Private DICT.
        priv->Append(19, GFCFFRef(new GFCFFIndex(list)), GFCFFDict::kLocalOffset);
    }
    FT_UShort fsType = 0;
    PSValue(face, PS_DICT_FS_TYPE, 0, fsType);
    // CFF has no operator for the embedding flags, so they go into the PostScript string (12 21):
    // a value of 4 becomes "/FSType 4 def". Zero is left out.
    if (fsType != 0 && !AddString(top, 0x0C15, ("/FSType " + std::to_string(fsType) + " def").c_str()))
        return false;
    return true;
}

bool GFCFFFromType1::ConvertCharStrings(bool check)
{
    GFCFFCharStringToType2 convertor(font);
    FT_Face face = type1Face ? type1Face : cidFace;
    if (FT_HAS_MULTIPLE_MASTERS(face)) {
        // n goes in as the capacity of w and comes back as the number of masters. The 16.16
        // weights are handed on as fractions, 0x8000 as 0.5.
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

// Builds a new font set and hands it to the caller, or returns null when a step fails. With
// convertCharStrings false the charstrings stay Type 1, and the CharstringType entry from
// AddFontInfo says so.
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
    // The index takes the DICT over at once, so the plain pointer used below needs no freeing on
    // failure.
    set->GetTopDictIndex()->AppendDict(GFCFFRef(top));
    if (type1Face ? !FillTopDict(top) : !FillCIDTopDict(top))
        return nullptr;
    // Written only after the top DICT is filled, because GetSID goes on adding strings until then.
    std::vector<GCharBuffer> strings;
    for (const std::string& s : customStrings)
        strings.emplace_back(reinterpret_cast<const unsigned char*>(s.data()), int32_t(s.size()));
    set->GetStringIndex()->SetItems(strings);
    if (convertCharStrings && !ConvertCharStrings(check))
        return nullptr;
    return set;
}
