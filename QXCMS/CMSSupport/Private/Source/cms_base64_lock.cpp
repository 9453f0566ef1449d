// Base64 blocks, byte scrambler and lock file.
#include "cms_base64_lock.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned char SixBits(char c)
{
    const char *p = c ? std::strchr(kAlphabet, c) : nullptr;
    return p ? static_cast<unsigned char>(p - kAlphabet) : 255;
}

} // namespace

void b64_encode_block(const unsigned char in[3], int length, char out[4])
{
    const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = length < 2 ? '=' : kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out[3] = length < 3 ? '=' : kAlphabet[b2 & 63];
}

void b64_decode_block(const char in[4], unsigned char out[3])
{
    const unsigned p = SixBits(in[0]), q = SixBits(in[1]), r = SixBits(in[2]), s = SixBits(in[3]);
    out[0] = static_cast<unsigned char>((p << 2 | q >> 4) & 0xFF);
    out[1] = static_cast<unsigned char>((q << 4 | r >> 2) & 0xFF);
    out[2] = static_cast<unsigned char>((r << 6 | s) & 0xFF);
}

void scramble_bytes(const unsigned char *in, uint32_t length, unsigned char *out, uint16_t key, uint16_t multiplier,
                    uint16_t addend)
{
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char o = static_cast<unsigned char>(in[i] ^ (key >> 8));
        out[i] = o;
        key = static_cast<uint16_t>((key + o) * multiplier + addend);
    }
}

void unscramble_bytes(const unsigned char *in, uint32_t length, unsigned char *out, uint16_t key,
                      uint16_t multiplier, uint16_t addend)
{
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = in[i];
        out[i] = static_cast<unsigned char>(c ^ (key >> 8));
        key = static_cast<uint16_t>((key + c) * multiplier + addend);
    }
}

// POSIX has no delete-on-close: the lock is an flock() held on the file, so the kernel
// frees it with the descriptor when the process dies, and the next opener takes over the
// file left behind. After locking, the file must still be the one at the path (another
// holder may have removed it between our open and our lock); otherwise we try again.
lock_file_t *lock_file_open(const char *path)
{
    if (!path)
        return nullptr;
    const size_t len = strnlen(path, 256);
    if (len == 0 || len >= 256)
        return nullptr;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // O_NONBLOCK: a FIFO planted at the path must not block the open.
        int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0444);
        if (fd < 0)
            return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        if (::stat(path, &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
            ::close(fd);
            continue;
        }
        // Read-only, as the lock carries no data.
        (void)::fchmod(fd, 0444);
        auto *lock = new (std::nothrow) lock_file_t;
        if (!lock) {
            ::unlink(path);
            ::close(fd);
            return nullptr;
        }
        std::memcpy(lock->path, path, len + 1);
        lock->fd = fd;
        return lock;
    }
    return nullptr;
}

int lock_file_close(lock_file_t *lock)
{
    if (!lock)
        return 0;
    // Remove the file while still holding the lock, so nobody locks a file about to vanish.
    ::unlink(lock->path);
    ::close(lock->fd);
    delete lock;
    return 0;
}
