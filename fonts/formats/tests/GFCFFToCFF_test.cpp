// The CFF writer: the offset width chosen by the output's size (1, 3 or 5
// bytes), the layout of its structures, shared objects written once, the
// same bytes on every write, and the errors that leave the output untouched.
#include "fontformats/GFCFFToCFF.h"

#include "GFTestFonts.h"

namespace {
using Bytes = std::vector<uint8_t>;
GCharBuffer Buf(const Bytes& b) { return GCharBuffer(b.data(), int32_t(b.size())); }
Bytes Of(const GCharBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetLength()); }

int32_t Inner(const GMessage& m)
{
    if (m.GetID() == 700300 && m.GetArgCount() == 2)
        return static_cast<const GLocalizedString*>(m.GetArg(1).value)->GetID();
    return m.GetID();
}

// A font of glyphs charstrings of n bytes each (the last an endchar), a
// Private DICT and optionally local Subrs.
struct Model {
    GFCFFFontSet set;
    GFCFFDict* top = new GFCFFDict;
    GFCFFDict* priv = new GFCFFDict;
    GFCFFRef charStrings;
    GFCFFRef subrs;
    Model(int32_t glyphs, int32_t n, bool withSubrs)
    {
        GCharBuffer name;
        name.Append("T", 1);
        set.GetNameIndex()->SetItems({name});
        set.GetTopDictIndex()->AppendDict(GFCFFRef(top));
        Bytes cs(size_t(n), 139);
        if (!cs.empty())
            cs.back() = 14;
        charStrings = GFCFFRef(new GFCFFIndex(std::vector<GCharBuffer>(size_t(glyphs), Buf(cs))));
        top->Set(17, charStrings, GFCFFDict::kOffset);
        GCharBuffer zero;
        GFCFFAppendInteger(zero, 0);
        GHolder<GCharBuffer> h(new GCharBuffer(zero), true);
        priv->Set(20, GFCFFRef(new GFCFFData(h)), GFCFFDict::kInline);  // defaultWidthX 0
        if (withSubrs) {
            subrs = GFCFFRef(new GFCFFIndex({Buf({11})}));
            priv->Set(19, subrs, GFCFFDict::kLocalOffset);
        }
        top->Set(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
    }
};

// The offset operand bytes of the first entry with op in a DICT's bytes.
int32_t Operand(const unsigned char* p, int32_t& len)
{
    if (p[0] >= 32 && p[0] <= 246) {
        len = 1;
        return p[0] - 139;
    }
    if (p[0] == 28) {
        len = 3;
        return int16_t((p[1] << 8) | p[2]);
    }
    len = 5;
    return int32_t((uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4]);
}

class Probe : public GFCFFToCFF {
public:
    using GFCFFToCFF::GFCFFToCFF;
    bool HeaderWithWidth(int32_t w, GFReport& r)
    {
        GCharBuffer b;
        buffer_ = &b;
        width_ = w;
        report_.SetTarget(&r);
        bool ok = WriteHeader();
        report_.SetTarget(nullptr);
        buffer_ = nullptr;
        return ok;
    }
    bool PatchPairOfWidth(int32_t fieldWidth, GFReport& r)
    {
        GCharBuffer b(Bytes(16, 0).data(), 16);
        buffer_ = &b;
        width_ = 5;
        report_.SetTarget(&r);
        GFCFFObject* target = font_->GetStringIndex();
        written_[target] = 0;
        fixups_.push_back(GFCFFOffsetFixup{0, 1, uint8_t(fieldWidth), target, nullptr});
        bool ok = ResolveFixups();
        report_.SetTarget(nullptr);
        buffer_ = nullptr;
        fixups_.clear();
        written_.clear();
        return ok;
    }
    // True when nothing of a write is left: no buffer, width, size, placeholders or places.
    bool IsIdle() const
    {
        return buffer_ == nullptr && width_ == 0 && totalSize_ == 0 && fixups_.empty() && written_.empty();
    }
};
}  // namespace

TEST(GFCFFToCFF, OffsetWidthFollowsTheOutputSize)
{
    struct Row {
        int32_t glyphs, bytes;
        int32_t width, offSize, firstByte;
    } rows[] = {
        {2, 1, 1, 1, -1},      // tiny: one-byte operands, value + 139
        {40, 20, 3, 2, 28},    // 108 to 32767 bytes
        {200, 200, 5, 4, 29},  // 32768 bytes or more (at most 229 glyphs: no charset)
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        Model m(row.glyphs, row.bytes, false);
        GFCFFToCFF writer(&m.set);
        int64_t total = 0;
        ASSERT_EQ(writer.ChooseOffsetSize(total), row.width);
        EXPECT_EQ(total, writer.ComputeSize(row.width));
        GFReport r;
        GCharBuffer out;
        ASSERT_TRUE(writer.Write(out, &r));
        EXPECT_FALSE(r.HasErrors());
        EXPECT_EQ(out.GetLength(), total);
        EXPECT_EQ(out.GetData()[3], row.offSize);
        // The Top DICT begins with the CharStrings operand.
        GFCFFIndex names;
        int32_t at = 4 + names.Read(out.GetData() + 4, out.GetLength() - 4);
        GFCFFIndex tops;
        ASSERT_GT(tops.Read(out.GetData() + at, out.GetLength() - at), 0);
        GCharBuffer top;
        ASSERT_TRUE(tops.GetItem(0, top));
        if (row.firstByte >= 0) {
            EXPECT_EQ(top.GetData()[0], row.firstByte);
        }
        int32_t len = 0, offset = Operand(top.GetData(), len);
        EXPECT_EQ(len, row.width);
        // The CharStrings INDEX is where the operand says.
        GFCFFIndex cs;
        ASSERT_GT(cs.Read(out.GetData() + offset, out.GetLength() - offset), 0);
        EXPECT_EQ(cs.GetCount(), row.glyphs);
        // FreeType reads the written font with its glyphs.
        GFPeerLibrary peer;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(peer.Get(), out.GetData(), FT_Long(out.GetLength()), 0, &face), 0);
        EXPECT_EQ(face->num_glyphs, row.glyphs);
        FT_Done_Face(face);
        // Written twice: the same bytes.
        GCharBuffer again;
        ASSERT_TRUE(writer.Write(again, &r));
        EXPECT_EQ(Of(again), Of(out));
    }
}

TEST(GFCFFToCFF, LayoutSharingAndStreams)
{
    // The Subrs INDEX follows its Private DICT, so its operand is the DICT's size.
    Model m(40, 20, true);
    GFCFFToCFF writer(&m.set);
    std::unique_ptr<GInStream> stream;
    GFReport r;
    ASSERT_TRUE(writer.Write(stream, &r));
    ASSERT_NE(stream, nullptr);
    GBuffer out;
    stream->ReadAll(out);
    int64_t total = 0;
    writer.ChooseOffsetSize(total);
    EXPECT_EQ(out.GetLength(), total);
    const int32_t w = 3;
    int32_t privSize = m.priv->GetSize(w);
    // The Private DICT is the last but the Subrs INDEX: find it by its size and offset.
    const unsigned char* end = out.GetData() + out.GetLength();
    int32_t subrsSize = m.subrs->GetSize(w);
    const unsigned char* priv = end - subrsSize - privSize;
    int32_t len = 0;
    // defaultWidthX 0 (2 bytes), then the Subrs operand and operator 19.
    EXPECT_EQ(Operand(priv + 2, len), privSize);
    EXPECT_EQ(priv[2 + len], 19);

    // One object referred to from two Top DICTs is written once; both operands carry its offset.
    Model shared(3, 10, false);
    auto* second = new GFCFFDict;
    second->Set(17, shared.charStrings, GFCFFDict::kOffset);
    shared.set.GetTopDictIndex()->AppendDict(GFCFFRef(second));
    GCharBuffer name;
    name.Append("U", 1);
    shared.set.GetNameIndex()->SetItems({name, name});
    GFCFFToCFF sharing(&shared.set);
    int64_t sharedTotal = 0;
    sharing.ChooseOffsetSize(sharedTotal);
    GCharBuffer bytes;
    ASSERT_TRUE(sharing.Write(bytes, &r));
    EXPECT_EQ(bytes.GetLength(), sharedTotal);
    GFCFFIndex names;
    int32_t at = 4 + names.Read(bytes.GetData() + 4, bytes.GetLength() - 4);
    GFCFFIndex tops;
    ASSERT_GT(tops.Read(bytes.GetData() + at, bytes.GetLength() - at), 0);
    GCharBuffer a, b;
    ASSERT_TRUE(tops.GetItem(0, a) && tops.GetItem(1, b));
    int32_t la = 0, lb = 0;
    EXPECT_EQ(Operand(a.GetData(), la), Operand(b.GetData(), lb));
    EXPECT_EQ(int64_t(bytes.GetLength()) - Operand(a.GetData(), la) - shared.priv->GetSize(w),
              shared.charStrings->GetSize(w));
}

TEST(GFCFFToCFF, ErrorsLeaveTheOutputAsItWas)
{
    // An entry naming an object none of the writer's passes places.
    Model m(2, 1, false);
    GHolder<GCharBuffer> h(new GCharBuffer(Buf({1, 2, 3})), true);
    m.top->Set(99, GFCFFRef(new GFCFFData(h)), GFCFFDict::kOffset);
    GFCFFToCFF writer(&m.set);
    auto before = std::make_unique<GFMemoryInStream>("abc", 3);
    GInStream* kept = before.get();
    std::unique_ptr<GInStream> out(before.release());
    GFReport r;
    EXPECT_FALSE(writer.Write(out, &r));
    EXPECT_EQ(out.get(), kept);
    ASSERT_EQ(r.GetErrors().size(), 1u);
    EXPECT_EQ(Inner(r.GetErrors()[0]), 700315);
    // The same failure with no report to tell.
    GCharBuffer bytes(Buf({7}));
    EXPECT_FALSE(writer.Write(bytes, nullptr));
    EXPECT_EQ(Of(bytes), Bytes{7});

    // A header for a width other than 1, 3 or 5, and a size-and-offset field of another width.
    Model good(2, 1, false);
    Probe probe(&good.set);
    GFReport r2;
    EXPECT_FALSE(probe.HeaderWithWidth(2, r2));
    ASSERT_EQ(r2.GetErrors().size(), 1u);
    EXPECT_EQ(Inner(r2.GetErrors()[0]), 700314);
    EXPECT_EQ(r2.GetErrors()[0].GetText().ToUTF8(), "invalid absolute offset size (2)");
    GFReport r3;
    EXPECT_FALSE(probe.PatchPairOfWidth(3, r3));
    ASSERT_EQ(r3.GetErrors().size(), 1u);
    EXPECT_EQ(Inner(r3.GetErrors()[0]), 700316);
    GFReport r4;
    EXPECT_TRUE(probe.PatchPairOfWidth(5, r4));
    EXPECT_TRUE(probe.HeaderWithWidth(3, r4));
    EXPECT_FALSE(r4.HasErrors());
}

// A throwing report ends the writing at its first error; the writer keeps no
// pointer to the freed bytes and no placeholder, and writes the font again.
TEST(GFCFFToCFF, ThrowingReportLeavesTheWriterEmpty)
{
    Model m(2, 1, false);
    GHolder<GCharBuffer> h(new GCharBuffer(Buf({1, 2, 3})), true);
    m.top->Set(99, GFCFFRef(new GFCFFData(h)), GFCFFDict::kOffset);
    Probe writer(&m.set);
    GCharBuffer bytes(Buf({7}));
    {
        GFReportException thrower;
        EXPECT_THROW(writer.Write(bytes, &thrower), GFException);
    }
    EXPECT_TRUE(writer.IsIdle());
    EXPECT_EQ(Of(bytes), Bytes{7});
    // Without the stray entry the same writer writes the font.
    m.top->RemoveAt(m.top->Find(99));
    GFReport r;
    EXPECT_TRUE(writer.Write(bytes, &r));
    EXPECT_FALSE(r.HasErrors());
    EXPECT_TRUE(writer.IsIdle());
    EXPECT_GT(bytes.GetLength(), 4);
}
