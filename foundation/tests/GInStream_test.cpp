#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <string>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
std::string T(const GString& s) { return s.ToUTF8(); }

}  // namespace

TEST(MemoryStream, ReadSkipEnd)
{
    GBuffer data("0123456789");
    GMemoryInStream s(data);
    GBuffer out;
    EXPECT_EQ(s.Read(out, 4), 4);
    EXPECT_EQ(S(out), "0123");
    EXPECT_EQ(s.Skip(10), 6);
    EXPECT_EQ(s.Read(out, 1), -1);
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_EQ(s.Read(out, 0), -1);
    s.Reset();
    s.Skip(2);
    EXPECT_EQ(s.Back(3), 2);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.ResetToMark(), -1);
    s.Skip(5);
    s.Mark();
    s.Read(out, 3);
    EXPECT_EQ(s.ResetToMark(), 3);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.ResetToMark(), -1);
}

TEST(MemoryStream, ReadExactlyPastEndRaises)
{
    GBuffer data("abc");
    GMemoryInStream s(data);
    GBuffer out;
    try {
        s.ReadExactly(out, 4);
        FAIL();
    } catch (const GException& e) {
        EXPECT_EQ(e.GetCode(), 2453);
        EXPECT_EQ(T(e.GetMessageText()), "Unexpected end of data");
    }
}

TEST(MemoryStream, CloneIsIndependent)
{
    auto* data = new GBuffer("abcdefgh");
    auto* s = new GMemoryInStream(data);
    GBuffer out;
    s->Skip(4);
    std::unique_ptr<GInStream> c(s->Clone());
    delete s;
    EXPECT_EQ(c->Read(out, 10), 4);
    EXPECT_EQ(S(out), "efgh");
}

TEST(PartialStream, Ranges)
{
    GBuffer data("abcdefgh");
    GMemoryInStream src(data);
    GBuffer out;
    GPartialInStream p(src, 2, 3);
    EXPECT_EQ(p.Read(out, 10), 3);
    EXPECT_EQ(S(out), "cde");
    EXPECT_EQ(p.Read(out, 10), -1);
    GPartialInStream rest(src, 2, -1);
    EXPECT_EQ(rest.Read(out, 10), 6);
    EXPECT_EQ(S(out), "cdefgh");
    GPartialInStream q(src, 2, 5);
    q.Read(out, 1);
    q.SetLength(1);
    EXPECT_EQ(q.Read(out, 10), -1);
    GPartialInStream beyond(src, 6, 100);
    EXPECT_EQ(beyond.Read(out, 100), 2);
    GPartialInStream r(src, 1, 4);
    r.Read(out, 2);
    std::unique_ptr<GInStream> c(r.Clone());
    EXPECT_EQ(c->Read(out, 10), 2);
    EXPECT_EQ(S(out), "de");
}

TEST(Connector, PartsInSequence)
{
    GBuffer a("ab"), b, c("cd");
    GDynamicArray<GInStream*> parts;
    parts.Append(new GMemoryInStream(a));
    parts.Append(new GMemoryInStream(b));
    parts.Append(new GMemoryInStream(c));
    GInStreamConnector k(parts, true);
    GBuffer out;
    EXPECT_EQ(k.Read(out, 10), 4);
    EXPECT_EQ(S(out), "abcd");
    EXPECT_EQ(k.GetCurrent(), 2);
    EXPECT_EQ(k.Read(out, 10), -1);
    k.Reset();
    EXPECT_EQ(k.Read(out, 3), 3);
    std::unique_ptr<GInStream> clone(k.Clone());
    EXPECT_EQ(clone->Read(out, 10), 1);
    EXPECT_EQ(S(out), "d");
}

TEST(Streams, LengthHeadAndCompare)
{
    std::string bytes(250000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    GBuffer data(bytes.data(), int32_t(bytes.size())), more(data);
    more.AppendByte(1);
    GMemoryInStream s(data), t(data), u(more);
    s.Skip(100);
    EXPECT_EQ(s.GetLength(), 249900);
    GBuffer head;
    s.ReadHead(head, 4);
    s.ReadHead(head, 6);
    EXPECT_EQ(head.GetLength(), 6);
    EXPECT_EQ(head.GetData()[5], uint8_t(35));
    s.ReadMoreHead(head, 2);
    ASSERT_EQ(head.GetLength(), 8);
    EXPECT_EQ(head.GetData()[7], uint8_t(49));
    s.ReadMoreHead(head, 0);
    EXPECT_EQ(head.GetLength(), 8);
    s.Reset();
    EXPECT_TRUE(s.ContentEquals(t));
    s.Reset();
    EXPECT_FALSE(s.ContentEquals(u));
    GBuffer all;
    EXPECT_EQ(s.ReadAll(all), 250000);
    GBuffer copy;
    GMemoryOutStream mo(copy);
    s.Reset();
    EXPECT_EQ(GCopyStream(s, mo), 250000);
    EXPECT_EQ(copy, data);
    // A pending cancel ends the copy at the next chunk.
    static_cast<GDefaultProgressCenter*>(GProgressCenter::GetInstance())->RequestAbort();
    s.Reset();
    EXPECT_THROW(GCopyStream(s, mo), GAbortException);
}

namespace {
// An endless stream of one byte value (a stand-in for a device or a pipe that
// never ends); it counts what it hands out.
class EndlessStream : public GInStream {
public:
    GInStream* Clone() const override { return new EndlessStream; }
    int32_t Read(GBuffer& out, int32_t count) override
    {
        out.SetLength(std::max(count, 0));
        if (count > 0)
            std::memset(out.GetData(), 'x', size_t(count));
        delivered += count;
        return count;
    }
    void Reset() override {}
    int64_t delivered = 0;
};
}  // namespace

TEST(Streams, ReadAllCountsInSizeAndRefusesPastTheCap)
{
    GBuffer data;
    data.SetLength(250000);
    std::memset(data.GetData(), 'a', 250000);
    GMemoryInStream s(data);
    GBuffer out("kept");
    EXPECT_EQ(s.ReadAll(out), size_t(250000));
    EXPECT_EQ(out.GetLength(), 250004);
    GBuffer exact;
    EXPECT_EQ(s.ReadAll(exact, 250000), size_t(250000));  // a cap of the length itself passes
    GBuffer refused("kept");
    try {
        s.ReadAll(refused, 249999);
        ADD_FAILURE() << "no refusal";
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrInvalidData);
    }
    EXPECT_EQ(S(refused), "kept");  // the output keeps what it held
    // An endless source stops one chunk past the cap, not at the end of memory.
    EndlessStream endless;
    GBuffer none;
    EXPECT_THROW(endless.ReadAll(none, 1000000), GSimpleException);
    EXPECT_LE(endless.delivered, 1000000 + 102400);
    EXPECT_EQ(none.GetLength(), 0);
}
