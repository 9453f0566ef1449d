// Magic tables against libmagic (`file --mime-type`) on files of this machine and files made
// at test time by ImageMagick, libtiff and Ghostscript.
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>

#include "ftd_test_tables.h"

#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Read in both directions: from our format to its MIME type, and by scanning the values to see
// whether libmagic's answer is one we cover. EPS and PS share a type, so the comparison cannot
// tell them apart.
const std::map<std::string, std::string> kMimeOfFormat = {{"TIFF", "image/tiff"},
                                                          {"JFIF", "image/jpeg"},
                                                          {"PNG", "image/png"},
                                                          {"PDF", "application/pdf"},
                                                          {"EPS", "application/postscript"},
                                                          {"PS", "application/postscript"},
                                                          {"PSD", "image/vnd.adobe.photoshop"}};

// Gives the command's standard output without trailing newlines and blanks; inner newlines stay,
// which the file listing below relies on. A pipe that cannot be opened gives an empty string, and
// the exit status is not looked at.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Single quotes keep the shell from splitting a path at blanks.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Must run before Detect, which asks for the selection PEER by name. It returns void because
// ASSERT_TRUE leaves a function with a plain return.
void StartDetection() {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_FTD__());
  ftdtest::RegisterImageTables();
  FTD_TMagic::SetSelection(QX_TString("PEER"), {QX_TString("TIFF"), QX_TString("JFIF"), QX_TString("PNG"),
                                                QX_TString("PDF"), QX_TString("EPS"), QX_TString("PSD")});
}

// The format detection gives a file, "" when it is not recognised, "buffer" when it cannot be read.
std::string Detect(const fs::path& file) {
  // Core and proxy are local to the call, so detections running in parallel share only what lies
  // behind the selection.
  FTD_TCore core(QX_TString("PEER"), nullptr);
  IOB_TImageProxy proxy;
  try {
    core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(file.c_str())), IOB_TImageTicket::kFileType, 7);
  } catch (const FTD_EPluginFileNotRecognized& e) {
    // The message is compared as the bare pattern, with its %s still in place of the file name.
    EXPECT_EQ(e.GetMessage(), QX_TString("File %s not recognized"));
    return "";
  } catch (const FTD_EPluginCannotReadFile&) {
    return "buffer";
  }
  // EXPECT rather than ASSERT, as this function returns a string and ASSERT works only in void
  // functions.
  EXPECT_EQ(proxy.Tickets().GetCount(), 1u);
  return proxy.GetTicket(0)->FileFormat.ToUTF8();
}

// Removes the test's folder when the test ends, also when an assertion ends it early.
struct TempFolder {
  fs::path path;
  ~TempFolder() {
    // The overload with an error code reports failure instead of throwing; an exception leaving a
    // destructor would end the whole program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

TEST(MagicPeer, AgreesWithLibmagicOnRealFiles) {
  StartDetection();
  // Skips before any folder is made, so nothing is left to remove.
  if (Capture("command -v file").empty() || !fs::exists("/usr/bin/convert")) GTEST_SKIP() << "peers not installed";

  const fs::path dir = fs::path(QX_TEST_TMP_DIR) / "magic_peer";
  // Clears what an interrupted earlier run may have left, so that only files made now are tested.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const TempFolder cleanup{dir};
  std::vector<fs::path> files;
  // Made now: ImageMagick, libtiff in both byte orders, Ghostscript, text and empty files.
  const std::string im = "/usr/bin/convert rose: ";
  // "rose:" is an image built into ImageMagick, so no input file is needed.
  struct Made {
    const char* name;
    std::string command;
  };
  // Order matters: rose.tif comes first because the tiffcp commands read it. Each command has
  // exactly one %s, which the loop below replaces with the quoted output path.
  const std::vector<Made> made = {
      {"rose.tif", im + "%s"},
      {"rose.jpg", im + "%s"},
      {"rose.png", im + "%s"},
      {"rose.psd", im + "%s"},
      {"rose_cmyk.tif", im + "-colorspace CMYK %s"},
      {"rose_gray.jpg", im + "-colorspace Gray %s"},
      {"rose_be.tif", "tiffcp -B " + (dir / "rose.tif").string() + " %s"},
      {"rose_le_lzw.tif", "tiffcp -L -c lzw " + (dir / "rose.tif").string() + " %s"},
      {"rose_sep.tif", "tiffcp -p separate " + (dir / "rose.tif").string() + " %s"},
      {"line.eps",
       "gs -q -dNOPAUSE -dBATCH -sDEVICE=eps2write -sOutputFile=%s -c 'newpath 10 10 moveto 90 90 lineto stroke "
       "showpage'"},
      {"line.pdf",
       "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=%s -c 'newpath 10 10 moveto 90 90 lineto stroke "
       "showpage'"},
      {"line.ps",
       "gs -q -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile=%s -c 'newpath 10 10 moveto 90 90 lineto stroke "
       "showpage'"},
  };
  for (const Made& m : made) {
    const fs::path out = dir / m.name;
    std::string cmd = m.command;
    cmd.replace(cmd.find("%s"), 2, Quote(out.string()));
    ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
    files.push_back(out);
  }
  // Begins with the two letters of a little-endian TIFF, but byte 2 is a blank, 32 and not 42.
  std::ofstream(dir / "notes.txt") << "II is how a plain text may begin\nand go on\n";
  // The temporary stream creates the file and closes it at the end of the statement, leaving it
  // with zero bytes.
  std::ofstream(dir / "empty.bin");
  std::ofstream(dir / "short.bin") << "II*";
  files.push_back(dir / "notes.txt");
  files.push_back(dir / "empty.bin");
  files.push_back(dir / "short.bin");
  // Of this machine: the sample images and documents of installed packages.
  for (const char* pattern :
       {"/usr/lib/python3/dist-packages/skimage/data/*.tif", "/usr/lib/python3/dist-packages/skimage/data/*.png",
        "/usr/lib/python3/dist-packages/skimage/data/*.jpg", "/usr/share/doc/*/*.pdf",
        "/usr/share/ghostscript/*/examples/*.eps", "/usr/share/ghostscript/*/examples/*.pdf"}) {
    // The pattern stays unquoted so that the shell expands it. At most eight files are taken for
    // each, and a pattern without matches just gives an empty list.
    const std::string listed = Capture(std::string("ls -1 ") + pattern + " 2>/dev/null | head -8");
    std::size_t at = 0;
    while (at < listed.size()) {
      std::size_t nl = listed.find('\n', at);
      // Capture has cut the final newline, so the last name ends at the end of the string.
      if (nl == std::string::npos) nl = listed.size();
      if (nl > at) files.emplace_back(listed.substr(at, nl - at));
      at = nl + 1;
    }
  }
  // Twelve generated files and three hand-written ones make 15, so at least 15 more have to come
  // from the installed packages.
  ASSERT_GE(files.size(), 30u);

  std::size_t recognised = 0;
  for (const fs::path& f : files) {
    const std::string peer = Capture("file -b --mime-type " + Quote(f.string()));
    const std::string format = Detect(f);
    // An empty file is a buffer error, as libmagic's "inode/x-empty" says.
    if (peer == "inode/x-empty") {
      EXPECT_EQ(format, "buffer") << f;
      continue;
    }
    const auto known = kMimeOfFormat.find(format);
    // An empty format is not in the table and so becomes "unrecognised", and "buffer" does too.
    const std::string ours = known == kMimeOfFormat.end() ? std::string("unrecognised") : known->second;
    bool peerKnown = false;
    for (const auto& [fmt, mime] : kMimeOfFormat) peerKnown |= mime == peer;
    // A type outside the table, such as text/plain, counts as unrecognised on libmagic's side. The
    // test thus also fails when we claim a format for a file that libmagic sees as something else.
    EXPECT_EQ(ours, peerKnown ? peer : std::string("unrecognised")) << f << " (libmagic: " << peer << ")";
    if (!format.empty() && format != "buffer") ++recognised;
  }
  // Without this floor the test could pass with both sides recognising next to nothing.
  EXPECT_GE(recognised, 25u) << files.size() << " files";
}

TEST(MagicPeer, DetectionsOnSeveralThreadsShareTablesAndPlugins) {
  StartDetection();
  const fs::path dir = fs::path(QX_TEST_TMP_DIR) / "magic_threads";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const TempFolder cleanup{dir};
  // Length 12 is given because of the zero bytes: four of signature, four of offset and the four
  // letters of "rest".
  const std::vector<std::pair<std::string, std::string>> files = {{"a.tif", std::string("II*\0\x08\0\0\0rest", 12)},
                                                                  {"b.jpg", "\xFF\xD8\xFF\xE0 jfif"},
                                                                  {"c.pdf", "%PDF-1.7\n"},
                                                                  {"d.txt", "plain words\n"}};
  for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
  std::vector<std::thread> threads;
  // Counted atomically by the threads and checked once after they have ended.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Thread t starts at file t % 4 and moves on by one each round, so different files are
        // detected at the same time. In 40 rounds each thread reads each file ten times.
        const auto& [name, bytes] = files[static_cast<std::size_t>((t + i) % files.size())];
        const std::string got = Detect(dir / name);
        const std::string want = name == "a.tif" ? "TIFF" : name == "b.jpg" ? "JFIF" : name == "c.pdf" ? "PDF" : "";
        if (got != want) ++wrong;
      }
    });
  // The threads hold references to dir, files and wrong, so they must end before the count is read
  // and before cleanup removes the folder.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
