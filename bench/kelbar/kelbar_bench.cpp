// The platform library's UTF-8 to UTF-16 conversion of 10 MB of mixed text against iconv, and
// ".strings" look-ups through the localisation service against Qt's QTranslator over the same
// keys, side by side.
#include <QString>
#include <QTranslator>
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "KelbarCore.h"
#include "Localization.h"

namespace {

// Whole pieces are appended until 10 MiB is reached, so the text ends a little above that size and
// never in the middle of a character.
const std::string& Text() {
  static const std::string t = [] {
    // ASCII, two-byte and three-byte characters, as ink and book names mix them.
    const std::string piece =
        "Alpha Coated 100 Gr\xC3\xBCn \xE2\x82\xAC Farbe \xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xE6\x96\x87 ";
    std::string s;
    while (s.size() < 10u << 20) s += piece;
    return s;
  }();
  return t;
}

void BM_Kelbar_UTF8ToUni16(benchmark::State& state) {
  const std::string& t = Text();
  // UTF-16 never needs more units than UTF-8 has bytes: three bytes become one unit and four
  // become two. That leaves at least one unit spare.
  std::vector<Kelbar::uni16> out(t.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(Kelbar::Core::UTF8ToUni16(t.c_str(), out.data(), int(out.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_Kelbar_UTF8ToUni16)->Unit(benchmark::kMillisecond);

void BM_Iconv_UTF8ToUTF16(benchmark::State& state) {
  std::string t = Text();
  // iconv counts in bytes, and ASCII is the worst case, with one byte turning into two.
  std::vector<char> out(2 * t.size() + 2);
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    // iconv advances both pointers and reduces both counts, so they are set afresh for each pass;
    // otherwise the second would find no input left.
    char* ip = t.data();
    char* op = out.data();
    size_t il = t.size(), ol = out.size();
    benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_Iconv_UTF8ToUTF16)->Unit(benchmark::kMillisecond);

// The same 2000 keys serve both look-up benchmarks. They hold no quotes, backslashes or XML
// specials, so they are written to either file format unescaped.
std::vector<std::string> Keys() {
  std::vector<std::string> k;
  for (int i = 0; i < 2000; ++i) k.push_back("KEY NUMBER " + std::to_string(i));
  return k;
}

void BM_Kelbar_StringsLookup(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; the
  // static makes the folder and pushes the package only once.
  static bool ready = [] {
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/kelbar_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/en.lproj");
    std::ofstream f(dir + "/en.lproj/HuemillQt.strings");
    for (const auto& k : Keys()) f << "\"" << k << "\" = \"value of " << k << "\";\n";
    // Flushes the table to disk before any look-up can read it.
    f.close();
    auto* p = new Kelbar::Packages::FolderPackage;
    p->SetFolder(Kelbar::FileSpec::FromUTF8(dir + "/"));
    Kelbar::Packages::PackageStack::Get().Push(p);
    return true;
  }();
  (void)ready;
  const auto keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kelbar::Localization::GetString(keys[i], "HuemillQt", "en"));
    // Walks the keys in order and returns to 0 after 1999.
    i = (i + 1) % keys.size();
  }
}
BENCHMARK(BM_Kelbar_StringsLookup);

// The peer: Qt's QTranslator over a .qm file that lrelease makes of the same keys and texts.
void BM_QTranslator_Lookup(benchmark::State& state) {
  const std::string dir =
      std::filesystem::temp_directory_path().string() + "/kelbar_bench_qm_" + std::to_string(::getpid());
  // Unlike the set-up above, this is repeated at every call of the function, but it stays outside
  // the timed loop.
  std::filesystem::create_directories(dir);
  {
    // The enclosing block closes the stream, so the file is complete before lrelease reads it.
    std::ofstream ts(dir + "/huemill.ts");
    ts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"en\">\n"
          "<context><name>HuemillQt</name>\n";
    for (const auto& k : Keys())
      ts << "<message><source>" << k << "</source><translation>value of " << k << "</translation></message>\n";
    ts << "</context></TS>\n";
  }
  const std::string cmd = "lrelease -silent '" + dir + "/huemill.ts' -qm '" + dir + "/huemill.qm' >/dev/null 2>&1";
  QTranslator tr;
  // The .qm file is loaded only if lrelease exited with 0; either failure skips the benchmark with
  // a message.
  if (std::system(cmd.c_str()) != 0 || !tr.load(QString::fromStdString(dir + "/huemill.qm"))) {
    state.SkipWithError("lrelease (qttools5-dev-tools) could not make the .qm file");
    return;
  }
  const auto keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tr.translate("HuemillQt", keys[i].c_str()));
    i = (i + 1) % keys.size();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QTranslator_Lookup);

}  // namespace

BENCHMARK_MAIN();
