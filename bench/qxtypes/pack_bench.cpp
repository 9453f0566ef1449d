// Binary packing of a mixed container of about 10 MB (packed size) against a plain memcpy of
// the same number of bytes:
//  - BM_PackMixed: the container packed into a package (memory block);
//  - BM_UnpackMixed: the same bytes read back into a new container through the class registry;
//  - BM_MemcpyBaseline: memcpy of a block as large as the packed form.
// The ratio packing time / memcpy time is the cost of the typed, self-describing form.
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

void RegisterClasses() {
  static bool done = [] {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    return true;
  }();
  (void)done;
}

// Records of mixed values: integers of every width, reals, booleans, texts, a small
// dictionary and a nested list, repeated until the packed form reaches about 10 MB.
const QX_TList& MixedContainer() {
  static QX_TList* list = [] {
    RegisterClasses();
    auto* l = new QX_TList;
    QX_TPackage probe;
    for (int i = 0; probe.GetSize() < 10u * 1024 * 1024; ++i) {
      QX_TList record;
      record.Append(QX_TAny(static_cast<QX_TInt32>(i)));
      record.Append(QX_TAny(static_cast<QX_TUInt64>(static_cast<QX_TUInt64>(i) * 0x9E3779B97F4A7C15ull)));
      record.Append(QX_TAny(static_cast<QX_TInt16>(i & 0x7FFF)));
      record.Append(QX_TAny(i * 0.125));
      record.Append(QX_TAny(static_cast<QX_TFloat>(i) / 3.0f));
      record.Append(QX_TAny((i & 1) != 0));
      record.Append(QX_TAny(QX_TString("sample colour name \xC3\xA9tat")));
      QX_TDict dict;
      dict["L"] = QX_TAny(50.0 + i % 50);
      dict["a"] = QX_TAny(-12.5);
      dict["b"] = QX_TAny(7.25);
      record.Append(QX_TAny(dict));
      l->Append(QX_TAny(record));
      probe.PackObject(record);
    }
    return l;
  }();
  return *list;
}

std::vector<QX_TUInt8> PackedBytes() {
  QX_TPackage p;
  p.PackObject(MixedContainer());
  return std::vector<QX_TUInt8>(p.GetData(), p.GetData() + p.GetSize());
}

void BM_PackMixed(benchmark::State& state) {
  const QX_TList& list = MixedContainer();
  std::size_t bytes = 0;
  for (auto _ : state) {
    QX_TPackage p;
    p.PackObject(list);
    bytes = p.GetSize();
    benchmark::DoNotOptimize(p.GetData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["packed_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_UnpackMixed(benchmark::State& state) {
  const std::vector<QX_TUInt8> bytes = PackedBytes();
  for (auto _ : state) {
    QX_TMemoryStream memory(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
    QX_TDataStream s(&memory);
    std::unique_ptr<QX_IPackable> object(s.GetObject(false));
    benchmark::DoNotOptimize(object.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const std::vector<QX_TUInt8> source = PackedBytes();
  std::vector<QX_TUInt8> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_PackMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
