// The magic tables the TIFF, JPEG and Photoshop modules register, run by detection with the
// modules' own plug-ins and the default selection, against libmagic (`file --mime-type`) on
// files made at test time by ImageMagick, libtiff's tiffcp, libjpeg's cjpeg and Ghostscript,
// and on sample images of this machine.
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>

#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" bool __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();
extern "C" bool __QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__();
extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__();

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> kMimeOfFormat = {
    {"TIFF", "image/tiff"}, {"JPEG", "image/jpeg"}, {"PSD", "image/vnd.adobe.photoshop"}};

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

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The format detection gives a file with the default plug-in list (no result cache), "" when
// it is not recognised, "buffer" when it cannot be read.
std::string Detect(const fs::path& file) {
  FTD_TCore byDefault;
  FTD_TCore core(&byDefault.PluginList());
  IOB_TImageProxy proxy;
  try {
    core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(file.c_str())), IOB_TImageTicket::kFileType, 7);
  } catch (const FTD_EPluginFileNotRecognized& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("File %s not recognized"));
    return "";
  } catch (const FTD_EPluginCannotReadFile&) {
    return "buffer";
  }
  EXPECT_EQ(proxy.Tickets().GetCount(), 1u) << file;
  return proxy.GetTicket(0)->FileFormat.ToUTF8();
}

}  // namespace

TEST(ModuleTables, TheModulesRegisterTheirTablesAndExtensionMaps) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::vector<QX_TString> all = FTD_TMagic::DefaultSelection();
  for (const char* table : {"TIFF", "JFIF", "PSD"})
    EXPECT_NE(std::find(all.begin(), all.end(), QX_TString(table)), all.end()) << table;
  EXPECT_STREQ(FTD_PluginExtMap(QX_TString("JFIF_TFTD")), "JPEG:jpg,JPG,jpeg,JPEG");
  EXPECT_STREQ(FTD_PluginExtMap(QX_TString("PSD_TFTD")), "PSD:psd");
  EXPECT_STREQ(FTD_PluginExtMap(QX_TString("TIFF_TFTD")), "TIFF:tif,tiff,ict,TIF,TIFF,ICT;TIFF_IT:ilw,ihc,ifp,fp,ILW,IHC,IFP,FP");
}

TEST(ModuleTables, AgreeWithLibmagicOnFilesMadeNow) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  if (Capture("command -v file").empty() || !fs::exists("/usr/bin/convert") || Capture("command -v tiffcp").empty() ||
      Capture("command -v cjpeg").empty())
    GTEST_SKIP() << "peers not installed";

  const fs::path dir = fs::path(QX_TEST_TMP_DIR) / "module_tables";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string im = "/usr/bin/convert rose: ";
  const std::string tif = (dir / "rose.tif").string(), ppm = (dir / "rose.ppm").string();
  struct Made {
    const char* name;
    std::string command;
  };
  const std::vector<Made> made = {
      {"rose.tif", im + "%s"},
      {"rose.ppm", im + "%s"},
      {"rose_gray.pgm", im + "-colorspace Gray %s"},
      {"rose_cmyk.tif", im + "-colorspace CMYK %s"},
      {"rose_be.tif", "tiffcp -B " + tif + " %s"},
      {"rose_lzw.tif", "tiffcp -c lzw " + tif + " %s"},
      {"rose_zip_sep.tif", "tiffcp -c zip -p separate " + tif + " %s"},
      {"rose_tiled.tif", "tiffcp -t -w 16 -l 16 " + tif + " %s"},
      {"rose.jpg", "cjpeg -outfile %s " + ppm},
      {"rose_q30_progressive.jpg", "cjpeg -quality 30 -progressive -outfile %s " + ppm},
      {"rose_gray.jpg", "cjpeg -grayscale -outfile %s " + ppm},
      {"rose_im.jpg", im + "%s"},
      {"rose.psd", im + "%s"},
      {"rose_cmyk.psd", im + "-colorspace CMYK %s"},
      {"rose_gray.psd", im + "-colorspace Gray %s"},
      {"rose.png", im + "%s"},
      {"rose.gif", im + "%s"},
      {"rose.bmp", im + "%s"},
      {"line.pdf", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=%s -c 'newpath 10 10 moveto 90 90 lineto stroke showpage'"},
  };
  std::vector<fs::path> files;
  for (const Made& m : made) {
    const fs::path out = dir / m.name;
    std::string cmd = m.command;
    cmd.replace(cmd.find("%s"), 2, Quote(out.string()));
    ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
    files.push_back(out);
  }
  std::ofstream(dir / "notes.txt") << "MM is how a plain text may begin\n";
  std::ofstream(dir / "empty.bin");
  std::ofstream(dir / "short.bin", std::ios::binary) << std::string("\xFF\xD8", 2);
  for (const char* f : {"notes.txt", "empty.bin", "short.bin"}) files.push_back(dir / f);
  // Sample images of this machine.
  for (const char* pattern : {"/usr/lib/python3/dist-packages/skimage/data/*.tif", "/usr/lib/python3/dist-packages/skimage/data/*.jpg"}) {
    const std::string listed = Capture(std::string("ls -1 ") + pattern + " 2>/dev/null | head -6");
    std::size_t at = 0;
    while (at < listed.size()) {
      std::size_t nl = listed.find('\n', at);
      if (nl == std::string::npos) nl = listed.size();
      if (nl > at) files.emplace_back(listed.substr(at, nl - at));
      at = nl + 1;
    }
  }

  std::map<std::string, int> recognised;
  for (const fs::path& f : files) {
    const std::string peer = Capture("file -b --mime-type " + Quote(f.string()));
    const std::string format = Detect(f);
    if (peer == "inode/x-empty") {
      EXPECT_EQ(format, "buffer") << f;
      continue;
    }
    const auto known = kMimeOfFormat.find(format);
    const std::string ours = known == kMimeOfFormat.end() ? std::string("unrecognised") : known->second;
    bool peerKnown = false;
    for (const auto& [fmt, mime] : kMimeOfFormat) peerKnown |= mime == peer;
    EXPECT_EQ(ours, peerKnown ? peer : std::string("unrecognised")) << f << " (libmagic: " << peer << ", ours: " << format << ")";
    if (known != kMimeOfFormat.end()) ++recognised[format];
  }
  EXPECT_GE(recognised["TIFF"], 6);
  EXPECT_GE(recognised["JPEG"], 4);
  EXPECT_GE(recognised["PSD"], 3);
}
