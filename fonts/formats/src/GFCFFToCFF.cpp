// The CFF writer: sizes for a width, the width chosen, the structures written
// once in their order and the offset placeholders patched.
#include "fontformats/GFCFFToCFF.h"

#include "fontformats/GFFreeType.h"

#include <cstring>
#include <string>

namespace {
constexpr int64_t kMaxOutput = 2147483647;
constexpr uint16_t kOpEncoding = 16, kOpCharset = 15, kOpCharStrings = 17, kOpPrivate = 18, kOpSubrs = 19;
constexpr uint16_t kOpFDArray = (12 << 8) | 36, kOpFDSelect = (12 << 8) | 37;

// The object an entry refers to (not its inline operand bytes), or null.
GFCFFObject* Referred(const GFCFFDict* d, int32_t i)
{
    return d->GetEntryKind(i) != GFCFFDict::kInline ? d->GetValueAt(i) : nullptr;
}
}  // namespace

GFCFFToCFF::GFCFFToCFF(GFCFFFontSet* font) : font_(font), report_(nullptr, font) {}

int64_t GFCFFToCFF::TreeSize(const GFCFFObject* o, int32_t w, std::unordered_set<const GFCFFObject*>& seen) const
{
    if (!o || !seen.insert(o).second)
        return 0;
    int64_t size = o->GetSize(w);
    auto refs = [&](const GFCFFDict* d) {
        for (int32_t i = 0; i < d->GetCount(); ++i)
            size += TreeSize(Referred(d, i), w, seen);
    };
    if (o->GetKind() == kGFCFFDict) {
        refs(static_cast<const GFCFFDict*>(o));
    } else if (o->GetKind() == kGFCFFDictIndex) {
        const auto* di = static_cast<const GFCFFDictIndex*>(o);
        for (int32_t k = 0; k < di->GetCount(); ++k)
            if (seen.insert(di->GetDict(k)).second)
                refs(di->GetDict(k));
    }
    return size;
}

int64_t GFCFFToCFF::ComputeSize(int32_t w) const
{
    std::unordered_set<const GFCFFObject*> seen;
    int64_t size = 4 + int64_t(font_->GetNameIndex()->GetSize(w));
    size += TreeSize(font_->GetTopDictIndex(), w, seen);
    size += font_->GetStringIndex()->GetSize(w);
    size += font_->GetGlobalSubrIndex()->GetSize(w);
    if (font_->GetTrailer())
        size += font_->GetTrailer()->GetSize(w);
    return size;
}

int32_t GFCFFToCFF::ChooseOffsetSize(int64_t& totalSize) const
{
    int64_t last = ComputeSize(1);
    totalSize = last;
    if (last <= 107)
        return 1;
    if (last <= 32767) {
        last = ComputeSize(3);
        totalSize = last;
        if (last <= 32767)
            return 3;
    }
    if (last > kMaxOutput)
        return 0;
    totalSize = ComputeSize(5);
    return totalSize > kMaxOutput ? 0 : 5;
}

void GFCFFToCFF::Reset()
{
    report_.SetTarget(nullptr);
    buffer_ = nullptr;
    width_ = 0;
    totalSize_ = 0;
    fixups_.clear();
    written_.clear();
}

bool GFCFFToCFF::WriteHeader()
{
    int32_t offSize = width_ == 1 ? 1 : width_ == 3 ? 2 : width_ == 5 ? 4 : 0;
    if (!offSize) {
        report_.AddError(700314, std::to_string(width_));
        return false;
    }
    buffer_->AppendByte(font_->major);
    buffer_->AppendByte(font_->minor);
    buffer_->AppendByte(4);
    buffer_->AppendByte(uint8_t(offSize));
    return true;
}

void GFCFFToCFF::WriteOnce(GFCFFObject* o)
{
    if (!o || !written_.emplace(o, buffer_->GetLength()).second)
        return;
    o->Write(width_, *buffer_, fixups_);
}

void GFCFFToCFF::CollectDicts(GFCFFObject* o, std::vector<GFCFFDict*>& dicts,
                              std::unordered_set<const GFCFFObject*>& seen)
{
    if (!o || !seen.insert(o).second)
        return;
    if (o->GetKind() == kGFCFFDict) {
        auto* d = static_cast<GFCFFDict*>(o);
        dicts.push_back(d);
        for (int32_t i = 0; i < d->GetCount(); ++i)
            CollectDicts(Referred(d, i), dicts, seen);
    } else if (o->GetKind() == kGFCFFDictIndex) {
        auto* di = static_cast<GFCFFDictIndex*>(o);
        for (int32_t k = 0; k < di->GetCount(); ++k)
            CollectDicts(di->GetDict(k), dicts, seen);
    }
}

bool GFCFFToCFF::ResolveFixups()
{
    auto offsetOf = [&](const GFCFFObject* o, int64_t& at) {
        if (!o) {
            at = 0;
            return true;
        }
        auto it = written_.find(o);
        if (it == written_.end())
            return false;
        at = it->second;
        return true;
    };
    for (const GFCFFOffsetFixup& f : fixups_) {
        int64_t base = 0, target = 0;
        if (!offsetOf(f.base, base)) {
            report_.AddObjectError(f.base, 700315);
            return false;
        }
        if (!offsetOf(f.target, target)) {
            report_.AddObjectError(f.target, 700315);
            return false;
        }
        GCharBuffer field;
        if (f.pair) {
            if (f.width != width_) {
                report_.AddObjectError(f.target, 700316);
                return false;
            }
            if (!f.target || !GFCFFEncodeInteger(field, f.target->GetSize(width_), f.width)) {
                report_.AddObjectError(f.target, 700317);
                return false;
            }
        }
        int64_t offset = target - base;
        if (offset < INT32_MIN || offset > INT32_MAX || !GFCFFEncodeInteger(field, int32_t(offset), f.width)) {
            report_.AddObjectError(f.target, 700318);
            return false;
        }
        if (f.position < 0 || int64_t(f.position) + field.GetLength() > buffer_->GetLength()) {
            report_.AddObjectError(f.target, 700318);
            return false;
        }
        std::memcpy(buffer_->GetData() + f.position, field.GetData(), size_t(field.GetLength()));
    }
    return true;
}

bool GFCFFToCFF::Write(GCharBuffer& out, GFReport* report)
{
    int64_t total = 0;
    int32_t w = ChooseOffsetSize(total);
    if (!w) {
        Reset();
        if (report)
            GFReportCFF(report, font_).AddError(700319);
        return false;
    }
    // The writer's state goes back to empty however the writing ends, also when
    // a throwing report ends it: nothing points at the freed buffer or the report.
    struct ResetOnExit {
        GFCFFToCFF& writer;
        ~ResetOnExit() { writer.Reset(); }
    } resetOnExit{*this};
    report_.SetTarget(report);
    auto buffer = std::make_unique<GCharBuffer>();
    buffer->Reserve(int32_t(total));
    buffer_ = buffer.get();
    width_ = w;
    totalSize_ = total;
    fixups_.clear();
    written_.clear();
    bool ok = WriteHeader();
    if (ok) {
        WriteOnce(font_->GetNameIndex());
        WriteOnce(font_->GetTopDictIndex());
        WriteOnce(font_->GetStringIndex());
        WriteOnce(font_->GetGlobalSubrIndex());
        std::vector<GFCFFDict*> dicts;
        std::unordered_set<const GFCFFObject*> seen;
        CollectDicts(font_->GetTopDictIndex(), dicts, seen);
        // Encodings, then charsets, then FDSelect, CharStrings, FDArray and
        // Private DICTs, then Subrs: the layout the format's readers expect.
        for (uint16_t op : {kOpEncoding, kOpCharset, kOpFDSelect, kOpCharStrings, kOpFDArray, kOpPrivate, kOpSubrs})
            for (GFCFFDict* d : dicts) {
                int32_t i = d->Find(op);
                if (i >= 0)
                    WriteOnce(Referred(d, i));
            }
        WriteOnce(font_->GetTrailer());
        ok = ResolveFixups();
    }
    if (ok)
        out = std::move(*buffer);
    return ok;
}

bool GFCFFToCFF::Write(std::unique_ptr<GInStream>& out, GFReport* report)
{
    auto bytes = std::make_unique<GCharBuffer>();
    if (!Write(*bytes, report))
        return false;
    out.reset(new GFMemoryInStream(bytes.release()));
    return true;
}
