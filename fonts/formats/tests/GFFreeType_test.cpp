// FreeType stream glue, the memory stream and the block guard.
#include "GFTestFonts.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
struct MemoryRecord {
    FT_StreamRec rec{};
    unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryRecord()
    {
        // The record points into its own array, so a copied MemoryRecord would still read the
        // original's bytes. Keep it in place while an adapter uses it.
        rec.base = bytes;
        rec.size = 10;
    }
};

// FreeType's close callback is a plain function pointer with no captured state, so the count is a
// global that a test has to zero first.
int gCloses = 0;
void CountClose(FT_Stream) { ++gCloses; }
}  // namespace

TEST(GFFreeTypeStreamAdapter, ReadsSkipsAndClones)
{
    MemoryRecord m;
    GFFreeTypeStreamAdapter a(&m.rec, nullptr);
    GBuffer b;
    EXPECT_EQ(a.Read(b, 4), 4);
    EXPECT_EQ(a.Read(b, 4), 4);
    std::unique_ptr<GInStream> c(a.Clone());
    EXPECT_EQ(a.Read(b, 4), 2);
    // Two reads of 4 leave the position at 8, so the third gets the 2 bytes left, 8 and 9. A
    // further read gives -1, but a read of 0 bytes at the end still gives 0.
    EXPECT_EQ(b.GetData()[0], 8);
    EXPECT_EQ(a.Read(b, 4), -1);
    EXPECT_EQ(a.Read(b, 0), 0);
    // The clone was taken at position 8 and stays there, although the adapter it came from has
    // since run to the end.
    EXPECT_EQ(c->Read(b, 1), 1);
    EXPECT_EQ(b.GetData()[0], 8);
    a.Reset();
    a.Skip(6);
    EXPECT_EQ(a.Skip(100), 4);
    EXPECT_EQ(a.GetPosition(), 10u);

    // With a size but neither a base nor a read function there is nothing to read from, and the
    // answer has to be -1.
    FT_StreamRec nobase{};
    nobase.size = 10;
    GFFreeTypeStreamAdapter n(&nobase, nullptr);
    EXPECT_EQ(n.Read(b, 1), -1);
    EXPECT_EQ(GFTestCode([] { GFFreeTypeStreamAdapter bad(nullptr, nullptr); }), 700010);
}

TEST(GFFreeTypeStreamAdapter, OwningFormClosesOnce)
{
    MemoryRecord m;
    m.rec.close = CountClose;
    gCloses = 0;
    {
        GFFreeTypeStreamAdapter a(&m.rec);
        // The three adapters share one record. Dropping c1 must not close it while the others
        // live; the close comes once, when the last of them goes at the end of the block.
        std::unique_ptr<GInStream> c1(a.Clone()), c2(c1->Clone());
        c1.reset();
        EXPECT_EQ(gCloses, 0);
    }
    EXPECT_EQ(gCloses, 1);
}

TEST(GFFreeTypeStreams, ReadingStreamSeeksBackAndMemoryStreamsCopy)
{
    GFParsedStreamFactory* f = GFParsedStreamFactory::GetInstance();
    GBuffer text("0123456789abcdef");
    GMemoryInStream src(text);
    FT_Stream s = GFCreateFreeTypeStream(src, f->GetLibrary());
    unsigned char buf[4];
    EXPECT_EQ(s->read(s, 8, buf, 4), 4u);
    EXPECT_EQ(std::memcmp(buf, "89ab", 4), 0);
    // The read before ended at offset 12, so this one has to move the source backwards.
    EXPECT_EQ(s->read(s, 2, buf, 4), 4u);
    EXPECT_EQ(std::memcmp(buf, "2345", 4), 0);
    EXPECT_EQ(s->read(s, 100, buf, 4), 0u);
    EXPECT_TRUE(GFLoadFreeTypeStream(s));
    // FreeType treats a stream without a read function as memory and reads from base, so both
    // fields have to change together.
    EXPECT_EQ(s->read, nullptr);
    EXPECT_EQ(std::memcmp(s->base, "0123", 4), 0);
    GFFreeFreeTypeStream(s, f->GetLibrary());

    FT_Stream m = GFCreateFreeTypeMemoryStream(src, f->GetLibrary());
    EXPECT_EQ(m->size, 16u);
    EXPECT_NE(m->base, text.GetData());
    GFFreeFreeTypeStream(m, f->GetLibrary());

    GFMemoryInStream shared(text.GetData(), text.GetLength());
    FT_Stream sh = GFCreateFreeTypeSharedStream(shared, f->GetLibrary());
    EXPECT_EQ(sh->base, shared.GetBytes());
    GFFreeFreeTypeStream(sh, f->GetLibrary());
}

TEST(GFMemoryInStream, ClonesShareBytesAndKeepPositions)
{
    GFMemoryInStream s("0123456789", 10);
    GBuffer b;
    EXPECT_EQ(s.Read(b, 4), 4);
    s.Mark();
    EXPECT_EQ(s.Read(b, 4), 4);
    EXPECT_EQ(s.ResetToMark(), 4);
    std::unique_ptr<GInStream> c(s.Clone());
    EXPECT_EQ(static_cast<GFMemoryInStream*>(c.get())->GetBytes(), s.GetBytes());
    // The clone starts at 4, where the mark put the position back, so 6 of the 10 bytes remain.
    EXPECT_EQ(c->Read(b, 100), 6);
    EXPECT_EQ(b.GetData()[0], '4');
    GFMemoryInStream t("abc", 3);
    t.Skip(3);
    EXPECT_EQ(t.Back(20), 3);
    // The answer is the distance moved back, and the mark is used once; without a mark (also
    // after a rewind) nothing moves and the answer is -1.
    GFMemoryInStream m("0123456789", 10);
    EXPECT_EQ(m.ResetToMark(), -1);
    EXPECT_EQ(m.Read(b, 2), 2);
    m.Mark();
    EXPECT_EQ(m.Read(b, 5), 5);
    EXPECT_EQ(m.ResetToMark(), 5);
    // The mark was set at 2 and the read of 5 reached 7, so the way back is 5 and the position is
    // 2 again.
    EXPECT_EQ(m.GetPosition(), 2);
    EXPECT_EQ(m.Read(b, 3), 3);
    EXPECT_EQ(m.ResetToMark(), -1);
    EXPECT_EQ(m.GetPosition(), 5);
    m.Mark();
    m.Reset();
    EXPECT_EQ(m.ResetToMark(), -1);
    EXPECT_EQ(m.GetPosition(), 0);
    // A clone keeps the mark.
    m.Skip(4);
    m.Mark();
    m.Skip(2);
    std::unique_ptr<GInStream> k(m.Clone());
    EXPECT_EQ(static_cast<GBufferedInStream*>(k.get())->ResetToMark(), 2);
}

TEST(GFFreeTypeBlockGuard, GivesBackUnlessDismissed)
{
    FT_Memory mem = GFGetFreeTypeMemory(GFParsedStreamFactory::GetInstance()->GetLibrary());
    void* block = mem->alloc(mem, 64);
    {
        GFFreeTypeBlockGuard g(mem, block);
    }
    void* kept = mem->alloc(mem, 64);
    {
        GFFreeTypeBlockGuard g(mem, kept);
        // After Dismiss the guard no longer frees the block, so the test has to do it below.
        g.Dismiss();
    }
    mem->free(mem, kept);
}

namespace {
// A source that never ends (a stand-in for a pipe or a device file).
class EndlessSource : public GInStream {
public:
    GInStream* Clone() const override { return new EndlessSource; }
    int32_t Read(GBuffer& out, int32_t count) override
    {
        out.SetLength(std::max(count, 0));
        if (count > 0)
            std::memset(out.GetData(), 0, size_t(count));
        // The full count is reported each time, so a reader that waits for a short read or -1
        // would never stop; the size cap has to end the loop.
        return count;
    }
    void Reset() override {}
};
}  // namespace

TEST(GFFreeTypeStreams, MemoryStreamRefusesSourcesPastTheFontCap)
{
    GFParsedStreamFactory* f = GFParsedStreamFactory::GetInstance();
    EndlessSource endless;
    EXPECT_EQ(GFTestCode([&] { GFCreateFreeTypeMemoryStream(endless, f->GetLibrary()); }), kGFErrNotReadable);
    // Through the handle: no font, no CMap, no crash.
    EXPECT_EQ(GFParsedStream(endless).GetKind(), &kGFKindUnknown);
}

TEST(GFMemoryInStream, SharedBufferAndShareCount)
{
    GFMemoryInStream s("0123456789", 10);
    EXPECT_EQ(s.GetShareCount(), 1);
    EXPECT_EQ(s.GetSharedBuffer().GetLength(), 10);
    EXPECT_EQ(s.GetSharedBuffer().GetData(), s.GetBytes());
    {
        GFMemoryInStream c(s);
        std::unique_ptr<GInStream> d(s.Clone());
        // One share each for s, its copy c and the clone d. The FreeType stream adds a fourth,
        // which has to be given back before the count can return to 1.
        EXPECT_EQ(s.GetShareCount(), 3);
        EXPECT_EQ(&c.GetSharedBuffer(), &s.GetSharedBuffer());
        // A face opened over the stream reads the shared bytes in place and holds
        // one more share while it lives.
        FT_Stream st = GFCreateFreeTypeSharedStream(c, GFParsedStreamFactory::GetInstance()->GetLibrary());
        EXPECT_EQ(st->base, s.GetSharedBuffer().GetData());
        EXPECT_EQ(s.GetShareCount(), 4);
        GFFreeFreeTypeStream(st, GFParsedStreamFactory::GetInstance()->GetLibrary());
    }
    EXPECT_EQ(s.GetShareCount(), 1);
}
