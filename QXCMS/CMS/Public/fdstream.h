// File streams of the colour management: an unbuffered-write, 512 KiB read-buffered stream
// buffer over a file descriptor, and the input and output streams that own one.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class streambufExt : public std::streambuf {
public:
    enum Mode : int32_t { Read = 1, Write = 2, Append = 8, Binary = 32 };
    streambufExt() = default;
    streambufExt(const streambufExt &) = delete;
    streambufExt &operator=(const streambufExt &) = delete;
    ~streambufExt() override;
    // 0, or -1 when no descriptor was obtained.
    int32_t Open(const char *path, int32_t mode);
    int32_t Close();
    bool IsOpen() const { return fd_ >= 0; }

protected:
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char *s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    bool Refill();

    int fd_ = -1;
    int32_t mode_ = 0;
    std::string path_;
    std::vector<char> buffer_ = std::vector<char>(0x80000);
    int64_t pos_ = 0;   // read position in the buffer
    int64_t count_ = 0; // valid bytes in the buffer
};

class fdifstream : public std::istream {
public:
    fdifstream(const char *path, int32_t mode = streambufExt::Read | streambufExt::Binary);
    streambufExt *rdbuf() { return &buf_; }

private:
    streambufExt buf_;
};

class fdofstream : public std::ostream {
public:
    fdofstream(const char *path, int32_t mode = streambufExt::Write | streambufExt::Binary);
    streambufExt *rdbuf() { return &buf_; }
    int32_t Close() { return buf_.Close(); }

private:
    streambufExt buf_;
};
