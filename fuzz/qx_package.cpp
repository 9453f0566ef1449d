// Packed data streams of the class library: every value of the input is read in turn, objects
// through the class registry (unknown classes become placeholders), plain values by their type
// byte. Any QX_EException ends the input; nothing may read past it. Every object read packs
// again and reads back equal to itself.
//
// The first byte chooses the stream the rest is read from: even, a memory block (its size known,
// so counts are checked against it); odd, a stream that cannot tell its size (as a pipe or a
// socket), which hands out at most `first byte / 2 + 1` bytes per read, so that blocks, strings,
// packages and arrays are read in steps as their bytes arrive. Over such a stream the same
// values must read as from memory, and the reading must stop at the same value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "qx_classes.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

// A stream over the input bytes that cannot tell its size (not seekable, nothing available),
// handing out at most `step` bytes per read.
class UnsizedStream : public QX_TStreamBase {
 public:
  UnsizedStream(const std::uint8_t* data, std::size_t size, QX_TUInt32 step)
      : m_data(data), m_size(size), m_step(step) {}
  bool IsReadable() const override { return true; }

 protected:
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override {
    const std::size_t n = std::min<std::size_t>({maximum, m_step, m_size - m_position});
    if (n) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<QX_TUInt32>(n);
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  QX_TUInt32 m_step;
  std::size_t m_position = 0;
};

// Packs the object, reads it back and compares.
void RoundTrip(const QX_IPackable& object) {
  QX_TPackage out;
  out.PackObject(object);
  out.Rewind();
  std::unique_ptr<QX_IPackable> back(out.GetObject(true));
  Check(back != nullptr, "a packed object reads back");
  // Values holding NaN never compare equal, not even to themselves: those are not compared.
  if (object.IsEqual(object)) Check(back->IsEqual(object) && object.IsEqual(*back), "a packed object reads back equal");
  // Packing what was read gives as many bytes (not the same bytes: a dictionary packs its
  // entries in the order of its hash table, which need not be the order they were read in).
  QX_TPackage again;
  again.PackObject(*back);
  Check(again.GetSize() == out.GetSize(), "re-packing gives as many bytes");
}

// What a reading gave: one entry per value read whole (objects kept, plain values as their
// type byte), in order.
struct Reading {
  std::vector<int> types;
  std::vector<std::unique_ptr<QX_IPackable>> objects;
};

void ReadAll(QX_TDataStream& s, Reading& got) {
  for (int values = 0; values < 100000 && s.RemainingBound() > 0; ++values) {
    const int type = s.PeekType();
    std::unique_ptr<QX_IPackable> read;
    switch (type) {
      case QX_kPackInt8: {
        QX_TInt8 v;
        s.UnpackInt8(v);
        break;
      }
      case QX_kPackInt16: {
        QX_TInt16 v;
        s.UnpackInt16(v);
        break;
      }
      case QX_kPackInt32: {
        QX_TInt32 v;
        s.UnpackInt32(v);
        break;
      }
      case QX_kPackInt64: {
        QX_TInt64 v;
        s.UnpackInt64(v);
        break;
      }
      case QX_kPackUInt8: {
        QX_TUInt8 v;
        s.UnpackUInt8(v);
        break;
      }
      case QX_kPackUInt16: {
        QX_TUInt16 v;
        s.UnpackUInt16(v);
        break;
      }
      case QX_kPackUInt32: {
        QX_TUInt32 v;
        s.UnpackUInt32(v);
        break;
      }
      case QX_kPackUInt64: {
        QX_TUInt64 v;
        s.UnpackUInt64(v);
        break;
      }
      case QX_kPackBool: {
        QX_TBool v;
        s.UnpackBool(v);
        break;
      }
      case QX_kPackChar: {
        QX_TChar v;
        s.UnpackChar(v);
        break;
      }
      case QX_kPackFloat: {
        QX_TFloat v;
        s.UnpackFloat(v);
        break;
      }
      case QX_kPackDouble: {
        QX_TDouble v;
        s.UnpackDouble(v);
        break;
      }
      case QX_kPackBytes: {
        char buffer[64];
        s.UnpackBytes(buffer, 0, sizeof buffer);
        break;
      }
      case QX_kPackBase:
        s.SkipValue();
        break;
      default: {
        read.reset(s.GetObject(true));
        if (read) RoundTrip(*read);
        break;
      }
    }
    got.types.push_back(type);
    got.objects.push_back(std::move(read));
  }
}

// Reads every value of the stream, then skips them value by value over a second stream of the
// same kind: skipping accepts what reading accepts.
template <typename MakeStream>
void ReadAndSkip(MakeStream make, Reading& got) {
  try {
    auto stream = make();
    QX_TDataStream s(stream.get());
    ReadAll(s, got);
  } catch (const QX_EException&) {
  }
  try {
    auto stream = make();
    QX_TDataStream s(stream.get());
    for (int values = 0; values < 100000 && s.RemainingBound() > 0; ++values) s.SkipValue();
  } catch (const QX_EException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20 || size == 0) return 0;
  qxfuzz::InitialiseQxClasses();
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  // An exact-size copy, so that the address sanitizer sees any read past the end.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const auto memory = [&] { return std::make_unique<QX_TMemoryStream>(copy.get(), static_cast<QX_TUInt32>(size)); };
  Reading fromMemory;
  ReadAndSkip(memory, fromMemory);
  // Skipping value by value accepts what reading accepts (the package's own reader).
  try {
    QX_TPackage p(copy.get(), static_cast<QX_TUInt32>(size));
    for (int values = 0; values < 100000 && p.RemainingBound() > 0; ++values) p.SkipValue();
  } catch (const QX_EException&) {
  }
  if (mode % 2 == 0) return 0;
  const QX_TUInt32 step = mode / 2 + 1u;
  Reading unsized;
  ReadAndSkip([&] { return std::make_unique<UnsizedStream>(copy.get(), size, step); }, unsized);
  if (unsized.types != fromMemory.types)
    std::fprintf(stderr, "values read: %zu from memory, %zu from an unsized stream\n", fromMemory.types.size(),
                 unsized.types.size());
  Check(unsized.types == fromMemory.types, "an unsized stream gives the values memory gives");
  for (std::size_t i = 0; i < unsized.objects.size(); ++i) {
    const QX_IPackable* a = fromMemory.objects[i].get();
    const QX_IPackable* b = unsized.objects[i].get();
    Check((a == nullptr) == (b == nullptr), "an unsized stream gives the objects memory gives");
    if (a && a->IsEqual(*a)) Check(a->IsEqual(*b) && b->IsEqual(*a), "objects read from an unsized stream are equal");
  }
  return 0;
}
