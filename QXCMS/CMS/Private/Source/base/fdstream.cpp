// File streams over descriptors: reads through a 512 KiB buffer that either delivers every
// requested byte or fails; writes go straight to the descriptor.
#include "fdstream.h"

#include <reuse/reuse_utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

streambufExt::~streambufExt() { Close(); }

int32_t streambufExt::Open(const char *path, int32_t mode)
{
    Close();
    mode_ = mode;
    path_ = path ? path : "";
    int flags;
    if (mode & Write)
        flags = O_WRONLY | O_CREAT | ((mode & Append) ? O_APPEND : O_TRUNC);
    else
        flags = O_RDONLY;
    fd_ = path ? utf8_open(path, flags, 0666) : -1;
    pos_ = count_ = 0;
    return fd_ >= 0 ? 0 : -1;
}

int32_t streambufExt::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pos_ = count_ = 0;
    return 0;
}

bool streambufExt::Refill()
{
    if (fd_ < 0 || !(mode_ & Read))
        return false;
    ssize_t n;
    do
        n = ::read(fd_, buffer_.data(), buffer_.size());
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        pos_ = count_ = 0;
        return false;
    }
    pos_ = 0;
    count_ = n;
    return true;
}

std::streambuf::int_type streambufExt::underflow()
{
    if (pos_ >= count_ && !Refill())
        return traits_type::eof();
    return traits_type::to_int_type(buffer_[size_t(pos_)]);
}

std::streambuf::int_type streambufExt::uflow()
{
    const int_type c = underflow();
    if (c != traits_type::eof())
        ++pos_;
    return c;
}

std::streamsize streambufExt::xsgetn(char *s, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        if (pos_ >= count_ && !Refill())
            return done; // the stream reports the short read as a failure
        const std::streamsize take = std::min<std::streamsize>(n - done, count_ - pos_);
        std::memcpy(s + done, buffer_.data() + pos_, size_t(take));
        pos_ += take;
        done += take;
    }
    return done;
}

std::streambuf::int_type streambufExt::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::eof();
    const char ch = traits_type::to_char_type(c);
    if (fd_ < 0 || ::write(fd_, &ch, 1) != 1)
        return traits_type::eof();
    return c;
}

std::streamsize streambufExt::xsputn(const char *s, std::streamsize n)
{
    if (fd_ < 0)
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, s + done, size_t(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += w;
    }
    return done;
}

std::streambuf::pos_type streambufExt::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode)
{
    if (fd_ < 0)
        return pos_type(off_type(-1));
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here < 0)
        return pos_type(off_type(-1));
    const int64_t logical = int64_t(here) - count_ + pos_;
    if (dir == std::ios_base::cur) {
        const int64_t target = pos_ + off;
        if (target >= 0 && target <= count_) {
            pos_ = target;
            return pos_type(off_type(int64_t(here) - count_ + pos_));
        }
        const off_t r = ::lseek(fd_, off_t(logical + off), SEEK_SET);
        pos_ = count_ = 0;
        return r < 0 ? pos_type(off_type(-1)) : pos_type(off_type(r));
    }
    const off_t r = ::lseek(fd_, off_t(off), dir == std::ios_base::beg ? SEEK_SET : SEEK_END);
    pos_ = count_ = 0;
    return r < 0 ? pos_type(off_type(-1)) : pos_type(off_type(r));
}

std::streambuf::pos_type streambufExt::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

fdifstream::fdifstream(const char *path, int32_t mode) : std::istream(nullptr)
{
    std::istream::rdbuf(&buf_);
    if (buf_.Open(path, mode | streambufExt::Read) != 0)
        setstate(std::ios_base::failbit);
}

fdofstream::fdofstream(const char *path, int32_t mode) : std::ostream(nullptr)
{
    std::ostream::rdbuf(&buf_);
    if (buf_.Open(path, (mode | streambufExt::Write) & ~streambufExt::Read) != 0)
        setstate(std::ios_base::failbit);
}
