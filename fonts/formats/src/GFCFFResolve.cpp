// The offsets of a CFF font program that the charstring interpreter and the
// charset need, turned into objects of their own. The reader of the font set
// keeps these entries as their DICT operands; here each offset is checked
// against the data, and the length of each structure is measured from its own
// counts, clamped to the data (a short structure is reported by its user).
#include "fontformats/GFCFFCharString.h"

#include <algorithm>

namespace {
struct Program {
    const unsigned char* data;
    int32_t length;
    GFReportCFF& report;
};

bool Offset(const GFCFFDict& raw, uint16_t op, int32_t& value)
{
    const GCharBuffer* b = raw.GetOperands(op);
    return b && GFCFFOperandsAsInteger(*b, value);
}

// An INDEX at the offset, set in the DICT under op.
bool SetIndex(Program& p, GFCFFDict* dict, uint16_t op, int64_t offset, int32_t kind)
{
    if (offset < 0 || offset >= p.length) {
        p.report.AddObjectError(dict, op, GMessage(700312));
        return false;
    }
    auto* index = new GFCFFIndex();
    GFCFFRef ref(index);
    if (index->Read(p.data + offset, p.length - int32_t(offset), true, p.report) < 0)
        return false;
    dict->Set(op, ref, kind);
    return true;
}

void SetData(Program& p, GFCFFDict* dict, uint16_t op, int64_t offset, int64_t size)
{
    size = std::clamp<int64_t>(size, 0, p.length - offset);
    GHolder<GCharBuffer> holder(new GCharBuffer(p.data + offset, int32_t(size)), true);
    GFCFFRef ref(new GFCFFData(holder));
    dict->Set(op, ref, GFCFFDict::kOffset);
}

int64_t CharsetSize(const unsigned char* d, int64_t left, int32_t glyphs)
{
    if (left < 1)
        return 0;
    int32_t format = d[0];
    if (format == 0)
        return 1 + 2 * int64_t(std::max(0, glyphs - 1));
    if (format != 1 && format != 2)
        return 1;
    int32_t rec = format == 1 ? 3 : 4;
    int64_t pos = 1, covered = 1;
    while (covered < glyphs && pos + rec <= left) {
        covered += 1 + GFCFFReadBigEndian(d + pos + 2, rec - 2);
        pos += rec;
    }
    return pos;
}

int64_t EncodingSize(const unsigned char* d, int64_t left)
{
    if (left < 2)
        return left;
    int32_t format = d[0] & 0x7F;
    int64_t pos = format == 0 ? 2 + d[1] : 2 + 2 * int64_t(d[1]);
    if ((d[0] & 0x80) && pos < left)
        pos += 1 + 3 * int64_t(d[pos]);
    return pos;
}

int64_t FDSelectSize(const unsigned char* d, int64_t left, int32_t glyphs)
{
    if (left < 1)
        return 0;
    if (d[0] == 0)
        return 1 + int64_t(glyphs);
    if (d[0] == 3 && left >= 3)
        return 5 + 3 * int64_t(GFCFFReadBigEndian(d + 1, 2));
    return 1;
}

// The Private DICT of a font DICT: its Subrs, at an offset from the Private
// DICT's own start.
bool ResolvePrivate(Program& p, GFCFFDict* dict, const GFCFFDict& raw)
{
    int32_t size = 0, offset = 0;
    const GCharBuffer* ops = raw.GetOperands(18);
    if (!ops || !GFCFFOperandsAsIntegerPair(*ops, size, offset))
        return true;
    GFCFFObject* priv = dict->GetValue(18);
    if (!priv || priv->GetKind() != kGFCFFDict)
        return true;
    GFCFFDict rawPrivate;
    if (offset < 0 || size < 0 || int64_t(offset) + size > p.length)
        return true;
    rawPrivate.Read(p.data + offset, size, true, p.report);
    int32_t subrs = 0;
    if (Offset(rawPrivate, 19, subrs))
        return SetIndex(p, static_cast<GFCFFDict*>(priv), 19, int64_t(offset) + subrs, GFCFFDict::kLocalOffset);
    return true;
}
}  // namespace

bool GFCFFResolveCharStringData(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report)
{
    Program p{data, length, report};
    if (length < 4 || data[2] >= length)
        return false;
    // Walk to the Top DICT INDEX again to read each Top DICT's own operands.
    int32_t pos = data[2];
    GFCFFIndex names;
    int32_t n = names.Read(data + pos, length - pos, true, report);
    if (n < 0)
        return false;
    pos += n;
    GFCFFIndex tops;
    if (tops.Read(data + pos, length - pos, true, report) < 0)
        return false;
    GFCFFDictIndex* top = set.GetTopDictIndex();
    for (int32_t i = 0; i < top->GetCount() && i < tops.GetCount(); ++i) {
        GFCFFDict* dict = top->GetDict(i);
        GCharBuffer item;
        tops.GetItem(i, item);
        GFCFFDict raw;
        raw.Read(item.GetData(), item.GetLength(), true, report);
        int32_t value = 0;
        if (!Offset(raw, 17, value) || !SetIndex(p, dict, 17, value, GFCFFDict::kOffset))
            continue;
        int32_t glyphs = static_cast<GFCFFIndex*>(dict->GetValue(17))->GetCount();
        if (Offset(raw, 15, value) && value > 2 && value < length)
            SetData(p, dict, 15, value, CharsetSize(data + value, length - value, glyphs));
        if (Offset(raw, 16, value) && value > 1 && value < length)
            SetData(p, dict, 16, value, EncodingSize(data + value, length - value));
        if (Offset(raw, 0x0C25, value)) {
            if (value <= 0 || value >= length) {
                report.AddObjectError(dict, 0x0C25, GMessage(700312));
                return false;
            }
            SetData(p, dict, 0x0C25, value, FDSelectSize(data + value, length - value, glyphs));
        }
        if (!ResolvePrivate(p, dict, raw))
            return false;
        GFCFFObject* fda = dict->GetValue(0x0C24);
        if (Offset(raw, 0x0C24, value) && fda && fda->GetKind() == kGFCFFDictIndex && value > 0 && value < length) {
            GFCFFIndex fdItems;
            if (fdItems.Read(data + value, length - value, true, report) < 0)
                return false;
            auto* list = static_cast<GFCFFDictIndex*>(fda);
            for (int32_t k = 0; k < list->GetCount() && k < fdItems.GetCount(); ++k) {
                GCharBuffer fdItem;
                fdItems.GetItem(k, fdItem);
                GFCFFDict fdRaw;
                fdRaw.Read(fdItem.GetData(), fdItem.GetLength(), true, report);
                if (!ResolvePrivate(p, list->GetDict(k), fdRaw))
                    return false;
            }
        }
    }
    return true;
}

bool GFCFFReadFontProgram(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report)
{
    return GFCFFReadFontSet(data, length, set, report) && GFCFFResolveCharStringData(data, length, set, report);
}
