// Packed input from a stream that cannot tell its size (a pipe): a damaged count costs no more
// memory than the bytes the peer really sends, and input that ends early is refused cleanly.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tprocess.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The allocator hooks of the sanitizer runtime (declared here: GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

// The peak of the bytes allocated and not yet freed while a watch runs, counted by every
// thread. Only builds with the address sanitizer can watch the heap.
class HeapWatch {
 public:
  static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }
  HeapWatch() {
    s_current = 0;
    s_peak = 0;
    s_watching = Available();
  }
  ~HeapWatch() { s_watching = false; }
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  static long long Peak() { return s_peak.load(); }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!s_watching.load(std::memory_order_relaxed)) return;
    long long now = s_current.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = s_peak.load();
    while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (s_watching.load(std::memory_order_relaxed) && p)
      s_current.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
  }
#endif
  static inline std::atomic<bool> s_watching{false};
  static inline std::atomic<long long> s_current{0};
  static inline std::atomic<long long> s_peak{0};
};

// Feeds `bytes` through a pipe (written by a thread, then closed) to `read`, which reads from a
// data stream over the pipe's reading end.
void ThroughPipe(const std::string& bytes, const std::function<void(QX_TDataStream&)>& read) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&bytes, fd = fds[1]] {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  QX_TPipeStream pipe;
  pipe.SetDescriptor(fds[0], false);
  QX_TDataStream stream(&pipe);
  EXPECT_EQ(stream.RemainingBound(), ~QX_TUInt64(0));  // the pipe cannot tell its size
  // Whatever the reader left is drained, so that the writer always finishes.
  auto finish = [&] {
    char scratch[4096];
    while (::read(fds[0], scratch, sizeof scratch) > 0) {
    }
    writer.join();
    ::close(fds[0]);
  };
  try {
    read(stream);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

std::string Packed(const std::function<void(QX_TDataStream&)>& pack) {
  QX_TPackage p;
  pack(p);
  return std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
}

class UnboundedInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__()); }
};

// Each case announces far more than it sends (about 4 GB of bytes, or 2^31 elements), sends a
// few bytes and closes the pipe: the read is refused and the heap never grows by more than a
// reading step.
TEST_F(UnboundedInput, DamagedCountsCostOnlyWhatArrives) {
  if (HeapWatch::Available()) {
    // The watch sees what is allocated while it runs.
    HeapWatch watch;
    char* volatile big = new char[2 << 20];
    delete[] big;
    EXPECT_GE(HeapWatch::Peak(), 2 << 20);
  }
  const std::string few("\x00\x41\x00\x42\x00\x43", 6);
  const std::string anyElement = Packed([](QX_TDataStream& s) { s.PackObject(QX_TAny(QX_TInt32(5))); });
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(QX_TDataStream&)> read;
    bool wrongPacketSize;  // else the end of the input, met between elements
  };
  const Case cases[] = {
      {"string",
       // 0x7FFFFF00 units, the longest a string may hold: 0xFFFFFE00 bytes.
       std::string("\x07\x7F\xFF\xFF\x00\x0F\xFF\xFF\xFE\x00", 10) + few,
       [](QX_TDataStream& s) {
         QX_TString text("kept");
         try {
           text.Unpack(s);
         } catch (...) {
           EXPECT_EQ(text, QX_TString("kept"));  // a failed read leaves the text as it was
           throw;
         }
       },
       true},
      {"block", std::string("\x0F\xFF\xFF\xFF\xF0", 5) + few,
       [](QX_TDataStream& s) {
         std::string out("kept");
         try {
           s.UnpackBlock(out, 0, 0xFFFFFFFFu);
         } catch (...) {
           EXPECT_EQ(out, "kept");
           throw;
         }
       },
       true},
      {"package", std::string("\x07\xFF\xFF\xFF\xF0\x0F\xFF\xFF\xFF\xF0", 10) + few,
       [](QX_TDataStream& s) {
         QX_TPackage package;
         package.Unpack(s);
       },
       true},
      {"skipped block", std::string("\x0F\xFF\xFF\xFF\xF0", 5) + few, [](QX_TDataStream& s) { s.SkipValue(); },
       true},
      {"array",
       std::string("\x03\x00\x00\x00\x00\x03\x7F\xFF\xFF\xFF\x09\x01\x09\x01", 14) + anyElement + anyElement,
       [](QX_TDataStream& s) {
         QX_TArray array;
         array.Unpack(s);
       },
       false},
      {"list", std::string("\x07\xFF\xFF\xFF\xF0", 5) + anyElement + anyElement,
       [](QX_TDataStream& s) {
         QX_TList list;
         list.Unpack(s);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapWatch watch;
    bool refused = false;
    try {
      ThroughPipe(c.bytes, c.read);
    } catch (const QX_EWrongPacketSize&) {
      refused = c.wrongPacketSize;
    } catch (const QX_EStreamEndReached&) {
      refused = !c.wrongPacketSize;
    } catch (const QX_EException& e) {
      ADD_FAILURE() << e.GetClassName();
    }
    EXPECT_TRUE(refused);
    if (HeapWatch::Available()) {
      EXPECT_LT(HeapWatch::Peak(), 1 << 20);
    }
  }
}

// Values longer than one reading step arrive whole, and a block cut short ends in the error of
// a wrong packet size whatever its length.
TEST_F(UnboundedInput, LongValuesArriveWhole) {
  std::u16string units(150000, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(0x20 + i % 0xD000);
  const QX_TString text(units.data(), static_cast<QX_TUInt32>(units.size()));
  std::string block(200000, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  QX_TArray array;
  for (int i = 0; i < 5000; ++i) array.Append(QX_TAny(QX_TInt32(i)));
  const std::string bytes = Packed([&](QX_TDataStream& s) {
    s.PackObject(text);
    s.PackBytes(block.data(), static_cast<QX_TUInt32>(block.size()));
    s.PackObject(array);
  });
  ThroughPipe(bytes, [&](QX_TDataStream& s) {
    QX_TString textBack;
    s.UnpackObject(textBack);
    EXPECT_TRUE(textBack == text);
    std::string blockBack;
    EXPECT_EQ(s.UnpackBlock(blockBack, 1, 0xFFFFFFFFu), block.size());
    EXPECT_TRUE(blockBack == block);
    QX_TArray arrayBack;
    s.UnpackObject(arrayBack);
    EXPECT_TRUE(arrayBack == array);
    EXPECT_THROW(s.PeekType(), QX_EStreamEndReached);
  });

  // The same block cut one byte short, read in one piece and in steps.
  const std::string cut = Packed([&](QX_TDataStream& s) {
    s.PackBytes(block.data(), static_cast<QX_TUInt32>(block.size()));
  }).substr(0, 5 + block.size() - 1);
  EXPECT_THROW(ThroughPipe(cut,
                           [](QX_TDataStream& s) {
                             std::string out;
                             s.UnpackBlock(out, 0, 0xFFFFFFFFu);
                           }),
               QX_EWrongPacketSize);
  EXPECT_THROW(ThroughPipe(cut,
                           [&](QX_TDataStream& s) {
                             std::string out(block.size(), '\0');
                             s.UnpackBytes(out.data(), static_cast<QX_TUInt32>(block.size()));
                           }),
               QX_EWrongPacketSize);
}

}  // namespace
