// Base64 blocks, the byte scrambler and the lock file (including across processes).
#include "cms_base64_lock.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string EncodeAll(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i += 3) {
        unsigned char b[3] = {0, 0, 0};
        const int n = static_cast<int>(std::min<size_t>(3, s.size() - i));
        std::memcpy(b, s.data() + i, n);
        char c[4];
        b64_encode_block(b, n, c);
        out.append(c, 4);
    }
    return out;
}

TEST(Base64Block, MatchesStandardEncoding)
{
    // RFC 4648 test vectors.
    const char *cases[][2] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x00", "//4A"}};
    for (auto &c : cases) {
        const std::string in = c[0][0] == '\xff' ? std::string("\xff\xfe\x00", 3) : c[0];
        EXPECT_EQ(EncodeAll(in), c[1]);
    }
}

TEST(Base64Block, DecodesBlocksAndPadding)
{
    unsigned char out[3];
    b64_decode_block("Zm9v", out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "foo");
    b64_decode_block("Zg==", out);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1] & 0x3F, 0x3F);
    EXPECT_EQ(out[2], 255);
    // Characters outside the alphabet (including NUL of a truncated block) count as 255.
    const char truncated[4] = {'Z', 'g', '\0', '\0'};
    b64_decode_block(truncated, out);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[2], 255);
    // Every byte triple survives the round trip.
    for (int v = 0; v < 256; ++v) {
        unsigned char in[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(255 - v),
                               static_cast<unsigned char>(v * 7)};
        char c[4];
        b64_encode_block(in, 3, c);
        b64_decode_block(c, out);
        ASSERT_EQ(0, std::memcmp(in, out, 3));
    }
}

TEST(Scrambler, RoundTripsEveryLength)
{
    std::vector<unsigned char> in(300), mid(300), back(300);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 31 + 7);
    for (uint32_t n : {0u, 1u, 2u, 17u, 300u}) {
        scramble_bytes(in.data(), n, mid.data(), 0x1234, 0x5A5A, 0x0101);
        unscramble_bytes(mid.data(), n, back.data(), 0x1234, 0x5A5A, 0x0101);
        EXPECT_EQ(0, std::memcmp(in.data(), back.data(), n));
    }
    // The first byte is XORed with the key's high byte; the key then runs over the output.
    unsigned char a[2] = {0x41, 0x41}, o[2];
    scramble_bytes(a, 2, o, 0x1200, 3, 5);
    EXPECT_EQ(o[0], 0x41 ^ 0x12);
    const uint16_t k = static_cast<uint16_t>((0x1200 + o[0]) * 3 + 5);
    EXPECT_EQ(o[1], 0x41 ^ (k >> 8));
}

class LockFileTest : public ::testing::Test {
protected:
    qxtest::ScratchDir dir_;
    std::string Path(const char *name) { return dir_.path() + "/" + name; }
};

TEST_F(LockFileTest, ExclusiveWithinProcess)
{
    const std::string p = Path("cdb_lock.lock");
    lock_file_t *a = lock_file_open(p.c_str());
    ASSERT_NE(a, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only
    EXPECT_EQ(lock_file_open(p.c_str()), nullptr);
    EXPECT_EQ(lock_file_close(a), 0);
    EXPECT_NE(stat(p.c_str(), &st), 0);  // removed on close
    lock_file_t *b = lock_file_open(p.c_str());
    ASSERT_NE(b, nullptr);
    lock_file_close(b);
    EXPECT_EQ(lock_file_close(nullptr), 0);
}

TEST_F(LockFileTest, RefusesBadPaths)
{
    EXPECT_EQ(lock_file_open(nullptr), nullptr);
    EXPECT_EQ(lock_file_open(""), nullptr);
    std::string longPath = dir_.path() + "/" + std::string(300, 'x');
    EXPECT_EQ(lock_file_open(longPath.c_str()), nullptr);
    std::string missingDir = Path("no/such/dir.lock");
    EXPECT_EQ(lock_file_open(missingDir.c_str()), nullptr);
    // 255 bytes is the longest path taken, 256 is refused.
    std::string p255 = dir_.path() + "/";
    p255 += std::string(255 - p255.size(), 'y');
    ASSERT_EQ(p255.size(), 255u);
    lock_file_t *l = lock_file_open(p255.c_str());
    EXPECT_NE(l, nullptr);
    lock_file_close(l);
    EXPECT_EQ(lock_file_open((p255 + "z").c_str()), nullptr);
    // Neither a folder nor a FIFO is a lock file (a FIFO must not block the open either).
    EXPECT_EQ(lock_file_open(dir_.path().c_str()), nullptr);
    const std::string fifo = Path("fifo.lock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(lock_file_open(fifo.c_str()), nullptr);
}

TEST_F(LockFileTest, ExclusiveAcrossProcesses)
{
    const std::string p = Path("data.res.lock");
    lock_file_t *a = lock_file_open(p.c_str());
    ASSERT_NE(a, nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        lock_file_t *c = lock_file_open(p.c_str());
        _exit(c == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child got a lock the parent holds";
    lock_file_close(a);

    // A child that dies holding the lock leaves a file behind, but not the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        lock_file_t *c = lock_file_open(p.c_str());
        char r = c ? 'y' : 'n';
        (void)!write(ready[1], &r, 1);
        pause();
        _exit(0);
    }
    char r = 0;
    const bool gotAnswer = read(ready[0], &r, 1) == 1;
    lock_file_t *stolen = r == 'y' ? lock_file_open(p.c_str()) : nullptr;
    // Kill the child before any assertion, so a failure cannot leave it paused forever.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(gotAnswer);
    ASSERT_EQ(r, 'y');
    EXPECT_EQ(stolen, nullptr);  // the child held it
    lock_file_close(stolen);
    close(ready[0]);
    close(ready[1]);
    lock_file_t *b = lock_file_open(p.c_str());
    EXPECT_NE(b, nullptr);
    lock_file_close(b);
}

TEST_F(LockFileTest, ManyProcessesOneHolderAtATime)
{
    // Several processes take the lock in turns and append to a shared counter file;
    // with the lock working no update is lost.
    const std::string p = Path("count.lock"), data = Path("count.txt");
    FILE *f = fopen(data.c_str(), "w");
    fputs("0", f);
    fclose(f);
    const int kProcs = 4, kRounds = 25;
    std::vector<pid_t> kids;
    for (int k = 0; k < kProcs; ++k) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Bounded retries: a lock that is never granted fails the test instead of hanging it.
            for (int i = 0, waits = 0; i < kRounds;) {
                lock_file_t *l = lock_file_open(p.c_str());
                if (!l) {
                    if (++waits > 200000)
                        _exit(3);
                    usleep(200);
                    continue;
                }
                FILE *g = fopen(data.c_str(), "r+");
                int v = 0;
                if (!g || fscanf(g, "%d", &v) != 1)
                    _exit(2);
                rewind(g);
                fprintf(g, "%d", v + 1);
                fclose(g);
                lock_file_close(l);
                ++i;
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    f = fopen(data.c_str(), "r");
    int v = 0;
    ASSERT_EQ(fscanf(f, "%d", &v), 1);
    fclose(f);
    EXPECT_EQ(v, kProcs * kRounds);
}

} // namespace
