// The command "preview" of the command-line host: road 2 as a user runs it. It loads the
// plug-ins, opens a scene (the viewer's panel shown and "Generate" chosen) or a job file (a PDF
// page or a native job, opened by the kernel), and writes what the kernel job shows: one grey
// PNG per separation, the composite in colour, the panel's job view and, when asked, the
// total-area-coverage picture. "hostsim preview --help" says what it does, its options, the
// environment it reads and its exit codes (the text below, kHelp).
//
// Every option has a default a user expects from the build: the build's own plug-ins, a fresh
// folder for the plug-ins' preferences and data, the PDF library's resource folders below the
// build's data folder, a colour database made as scripts/demo makes it when none is found, and
// the output folder made when missing. Each picture is written whole or not at all (written
// beside its name, then renamed), and a write that fails ends the run naming the file and the
// system's reason.
#include <fcntl.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "QuorKernelSuites.h"
#include "colour_database.h"
#include "hostsim_commands.h"
#include "qxhost/host.h"
#include "scene.h"
#include "zrw_messagecenter.h"

namespace {

namespace fs = std::filesystem;

// Exit codes (kHelp names them).
constexpr int kDone = 0, kError = 1, kUsage = 2, kRefused = 3;

const char kHelp[] =
    "usage: hostsim preview (--scene FILE | --job FILE) --out DIR [options]\n"
    "\n"
    "Road 2, the separation viewer's preview: the plug-ins are loaded and started, the document\n"
    "goes into the graphics kernel's job and the job is drawn into PNG files in DIR:\n"
    "  sep-NN-NAME.png  one per separation (plate), the ink dark on white paper, numbered from 00 in\n"
    "                   the job's order: Cyan, Magenta, Yellow, Black (used or not), then the other inks\n"
    "  composite.png    all plates together in their inks' colours on the screen\n"
    "  jobview.png      the viewer panel's job view as the user sees it (--scene only)\n"
    "  tac.png          the total area coverage above the limit (with --tac only)\n"
    "One line per separation gives its ink coverage in per cent of the page. A job opened with\n"
    "warnings names the last one; each font the page is drawn with another font for (not embedded\n"
    "and not found) is named on standard error (\"hostsim preview: warning: ...\"), and so is each\n"
    "placed file of a scene that the job is made without, with its reason. A PDF page read\n"
    "to its end with errors (an image that cannot be decoded, an unknown operator, a damaged font\n"
    "encoding) is drawn with what could be read, as PDF viewers draw it, and each error is named\n"
    "on standard error the same way.\n"
    "\n"
    "The document (one of the two):\n"
    "  --scene FILE        a host document from a scene file (JSON); the viewer's \"Generate\" loads it\n"
    "  --job FILE          a job file the kernel opens: a PDF file (one page of it) or a native job\n"
    "Options:\n"
    "  --out DIR           the folder of the pictures (made when missing). The pictures an earlier run\n"
    "                      wrote there are removed first (the list of them is DIR/hostsim-preview.txt);\n"
    "                      other files in DIR are left alone\n"
    "  --page N            the page of a PDF job shown, 1 (the first, the default) to the file's last\n"
    "  --ppmm N            the resolution in pixels per millimetre, 0.5 to 50 (default 5, 127 ppi); a\n"
    "                      picture has at most 1000000 pixels a side (the most PNG readers open), and\n"
    "                      any page within that is drawn, band by band\n"
    "  --tac PERCENT       also write tac.png: the areas whose inks add up to more than PERCENT per\n"
    "                      cent (a total area coverage limit, above 0, at most 400) are marked\n"
    "  --save-job FILE     also write the job as a native job file, which --job opens again\n"
    "  --verbose           also the lines a developer needs: the kernel's own coverage of each plate,\n"
    "                      its result codes and the viewer's load message and session state\n"
    "  --plugins DIR       load every plug-in module of DIR instead of the build's viewer plug-ins\n"
    "  --plugin FILE       load this plug-in module (repeatable) instead of the build's viewer plug-ins\n"
    "                      (default: the preferences, kernel, ink manager and viewer plug-ins in\n"
    "                      " QX_PREVIEW_PLUGIN_DIR
    ")\n"
    "  --folder TYPE=DIR   answer the host's folder question TYPE (a number) with the full path DIR:\n"
    "                      4 the preferences, 24 the plug-ins' data (default: one new folder for both,\n"
    "                      removed at the end)\n"
    "  --help, -h          this text\n"
    "\n"
    "Environment:\n"
    "  QX_COMMON_DOCUMENTS the common-documents folder with the colour database\n"
    "                      (VelmoraLIVE/qx_data_cms_tarvel_v010); default $XDG_DATA_HOME/quor, else\n"
    "                      ~/.local/share/quor, as for every hostsim command. When that folder has no\n"
    "                      colour database, one is made there as scripts/demo makes it; one that is\n"
    "                      there but cannot be used stops the run, named with what is wrong\n"
    "  QX_DAT              the data folder of the PDF library's resources (pdf/pdflib/Resource/Cmap,\n"
    "                      Font and Unicode) and of the CMap resources (Resources/CMap), each made\n"
    "                      when missing; default " QX_PREVIEW_BUILD_DIR
    "/share/qx_dat\n"
    "  TMPDIR              where the plug-ins' temporary files and the default folders go (/tmp)\n"
    "  QT_QPA_PLATFORM     the picture of the job view is drawn offscreen without a display\n"
    "\n"
    "Exit codes: 0 done, 1 an error (named on standard error), 2 wrong usage, 3 a plug-in refused\n"
    "to start, 70 a plug-in crashed.\n";

int Usage(const std::string& reason) {
  std::fprintf(stderr, "hostsim preview: %s\n(hostsim preview --help says more)\n", reason.c_str());
  return kUsage;
}

// ---- the options

struct Options {
  std::string pluginFolder, scene, job, out, save;
  std::vector<std::string> plugins;
  std::map<AIFolderType, std::string> folders;
  double ppmm = 5, tac = 0;
  int page = 1;
  bool pageGiven = false, verbose = false, help = false;
};

bool Number(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end || errno || !(v >= low && v <= high)) return false;
  value = v;
  return true;
}

// Reads the options; an empty text when they are sound, else the reason.
std::string Parse(const std::vector<std::string>& args, Options& o) {
  // Options given once only, with their value.
  const std::vector<std::string> single = {"--plugins", "--scene", "--job", "--out",
                                           "--page",    "--ppmm",  "--tac", "--save-job"};
  std::map<std::string, int> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      return "";
    }
    if (a == "--verbose") {
      o.verbose = true;
      continue;
    }
    const bool known = std::find(single.begin(), single.end(), a) != single.end() || a == "--plugin" || a == "--folder";
    if (!known) {
      if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
      return "unexpected argument \"" + a + "\" (options begin with --)";
    }
    if (++seen[a] > 1 && a != "--plugin" && a != "--folder") return a + " is given twice";
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--plugins") {
      o.pluginFolder = v;
    } else if (a == "--plugin") {
      o.plugins.push_back(v);
    } else if (a == "--scene") {
      o.scene = v;
    } else if (a == "--job") {
      o.job = v;
    } else if (a == "--out") {
      o.out = v;
    } else if (a == "--save-job") {
      o.save = v;
    } else if (a == "--page") {
      double n = 0;
      if (!Number(v, 1, 1e6, n) || n != double(int(n))) return "--page takes a page number from 1 to 1000000";
      o.page = int(n);
      o.pageGiven = true;
    } else if (a == "--tac") {
      if (!Number(v, 0, 400, o.tac) || o.tac <= 0) return "--tac takes per cent above 0, at most 400";
    } else if (a == "--ppmm") {
      if (!Number(v, 0.5, 50, o.ppmm)) return "--ppmm takes pixels per millimetre from 0.5 to 50";
    } else if (a == "--folder") {
      const size_t eq = v.find('=');
      double type = -1;
      if (eq == std::string::npos || !Number(v.substr(0, eq), 0, 1000, type) || type != double(int(type)) ||
          eq + 1 >= v.size() || v[eq + 1] != '/')
        return "--folder takes TYPE=/full/path (TYPE a number from 0 to 1000)";
      o.folders[AIFolderType(type)] = v.substr(eq + 1);
    }
  }
  if (!o.scene.empty() && !o.job.empty()) return "--scene and --job exclude each other: give one document";
  if (o.scene.empty() && o.job.empty()) return "a document is needed: --scene FILE or --job FILE";
  if (o.pageGiven && o.job.empty()) return "--page chooses a page of a --job file; a scene has one page";
  if (o.out.empty()) return "--out DIR is needed: the folder of the pictures";
  return "";
}

// ---- files

// Writes bytes to path whole or not at all: into a new file beside it, flushed to the disk,
// then renamed over it. False with the system's reason when any step fails (the new file is
// removed then).
bool WriteWhole(const std::string& path, const QByteArray& bytes, std::string& err) {
  const fs::path target(path);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  temp = name.data();
  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  int error = 0;
  while (left > 0 && !error) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  if (!error && ::fchmod(fd, 0644) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    err = "cannot write " + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

// libpng hands the encoded bytes here. Nothing may leave libpng's frames by an exception: a
// failure to hold the bytes goes through libpng's own error path.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
  bool held = size <= size_t(std::numeric_limits<int>::max() - out->size());
  if (held) {
    try {
      out->append(reinterpret_cast<const char*>(data), int(size));
    } catch (...) {
      held = false;
    }
  }
  if (!held) png_error(png, "the picture does not fit in memory");
}

void FlushPngBytes(png_structp) {}

// The rows of a grey (Grayscale8) or colour (RGB32) picture through libpng. Only what libpng
// made lives in this frame across its error jump: the row buffer comes from the caller.
bool EncodePngRows(const QImage& image, bool grey, png_bytep row, QByteArray& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &AppendPngBytes, &FlushPngBytes);
  const png_uint_32 width = png_uint_32(image.width()), height = png_uint_32(image.height());
  png_set_IHDR(png, info, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0)
    png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()),
                 PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    const uchar* line = image.constScanLine(int(y));
    if (!grey) {
      const auto* pixel = reinterpret_cast<const QRgb*>(line);
      for (png_uint_32 x = 0; x < width; ++x) {
        row[3 * x] = png_byte(qRed(pixel[x]));
        row[3 * x + 1] = png_byte(qGreen(pixel[x]));
        row[3 * x + 2] = png_byte(qBlue(pixel[x]));
      }
    }
    png_write_row(png, grey ? const_cast<png_bytep>(line) : row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A picture as PNG bytes. The plates (grey) and the composite and coverage pictures (RGB32) are
// written as Qt's writer writes them (8-bit grey or RGB, the resolution in pHYs) but with the
// filter "Up" on every row and deflate level 1: Qt's writer leaves libpng to try every filter
// on every row and deflates at level 6, which took three quarters of a preview of a simple page.
// PNG is lossless, so the pixels are the same; the files of busy pages are somewhat larger.
// Any other format (a widget's grab) goes through Qt's writer.
bool EncodePng(const QImage& image, QByteArray& out) {
  const bool grey = image.format() == QImage::Format_Grayscale8;
  if (grey || image.format() == QImage::Format_RGB32) {
    std::vector<png_byte> row(grey ? 0 : size_t(image.width()) * 3);
    return EncodePngRows(image, grey, row.data(), out);
  }
  QBuffer buffer(&out);
  return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}

bool WritePng(const QImage& image, const std::string& path, std::string& err) {
  QByteArray bytes;
  if (!EncodePng(image, bytes)) {
    err = "cannot make the picture " + path;
    return false;
  }
  return WriteWhole(path, bytes, err);
}

// A PNG written row by row (a plate or a picture of a page of any size), as EncodePngRows writes
// it, into a new file beside its name that is flushed to the disk and renamed over the name once
// whole. Each step that libpng takes runs in a frame of its own that holds nothing but libpng's
// state across its error jump; a failure keeps the system's reason, and a file left unfinished
// is removed.
class PngFile {
 public:
  PngFile() = default;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
  ~PngFile() { Abandon(); }

  // Grey rows of width bytes, else RGB rows of 3 x width bytes; pHYs holds the resolution Qt's
  // writer gives every picture (3780 dots per metre, 96 per inch), as the pictures always had.
  bool Begin(const std::string& path, int width, int height, bool grey, std::string& err) {
    path_ = path;
    const fs::path target(path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return Fail(errno, err);
    temp_ = name.data();
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) return Fail(ENOMEM, err);
    constexpr png_uint_32 kDotsPerMetre = 3780;
    if (!Header(png_uint_32(width), png_uint_32(height), grey, kDotsPerMetre))
      return Fail(error_ ? error_ : ENOMEM, err);
    return true;
  }
  bool Row(const png_byte* row, std::string& err) {
    if (!WriteRow(row)) return Fail(error_ ? error_ : ENOMEM, err);
    return true;
  }
  bool End(std::string& err) {
    if (!Finish()) return Fail(error_ ? error_ : ENOMEM, err);
    png_destroy_write_struct(&png_, &info_);
    int error = 0;
    if (::fchmod(fd_, 0644) != 0) error = errno;
    if (!error && ::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    if (!error && ::rename(temp_.c_str(), path_.c_str()) != 0) error = errno;
    if (error) return Fail(error, err);
    temp_.clear();
    return true;
  }

 private:
  static void Write(png_structp png, png_bytep data, png_size_t size) {
    auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
    while (size > 0) {
      const ssize_t n = ::write(self->fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->error_ = n < 0 ? errno : ENOSPC;
        png_error(png, "write failed");
      }
      data += n;
      size -= size_t(n);
    }
  }
  static void Flush(png_structp) {}
  bool Header(png_uint_32 width, png_uint_32 height, bool grey, png_uint_32 dpm) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_write_fn(png_, this, &Write, &Flush);
    png_set_IHDR(png_, info_, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (dpm > 0) png_set_pHYs(png_, info_, dpm, dpm, PNG_RESOLUTION_METER);
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png_, 1);
    png_write_info(png_, info_);
    return true;
  }
  bool WriteRow(const png_byte* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, const_cast<png_bytep>(row));
    return true;
  }
  bool Finish() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, info_);
    return true;
  }
  bool Fail(int error, std::string& err) {
    err = "cannot write " + path_ + ": " + std::strerror(error);
    Abandon();
    return false;
  }
  void Abandon() {
    if (png_ || info_) png_destroy_write_struct(&png_, &info_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::string path_, temp_;
  int fd_ = -1;
  int error_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The pictures of a run in the output folder. The folder may hold the user's own files: a run
// removes only the pictures an earlier run wrote, as that run's list of them says (the file
// kManifest, one name a line), and only names of the forms this command writes; then it writes
// its own pictures and, at its end (a failed run too), the list of what it wrote. So the
// plates of an earlier job (another page, other inks) never stay beside the new ones.
class OutFolder {
 public:
  static constexpr const char* kManifest = "hostsim-preview.txt";
  // The list is read within bounds: at most this many names of at most 255 bytes each.
  static constexpr size_t kMaxNames = 4096;

  explicit OutFolder(std::string dir) : dir_(std::move(dir)) {}
  ~OutFolder() { SaveManifest(); }

  // A name this command writes: sep-NN-NAME.png, composite.png, jobview.png or tac.png.
  static bool OwnName(const std::string& name) {
    if (name == "composite.png" || name == "jobview.png" || name == "tac.png") return true;
    if (name.size() < 12 || name.size() > 255 || name.compare(0, 4, "sep-") != 0 ||
        name.compare(name.size() - 4, 4, ".png") != 0)
      return false;
    size_t i = 4;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i < 6 || name[i] != '-') return false;
    for (size_t j = i + 1; j + 4 < name.size(); ++j)
      if (!std::isalnum(static_cast<unsigned char>(name[j])) && name[j] != '_') return false;
    return true;
  }

  // Writes one picture; the first write removes the pictures of the earlier run first.
  bool Write(const QImage& image, const std::string& name, std::string& err) {
    if (!cleared_) RemoveEarlier();
    if (!WritePng(image, dir_ + "/" + name, err)) return false;
    if (std::find(written_.begin(), written_.end(), name) == written_.end()) written_.push_back(name);
    return true;
  }
  // The path of a picture this run draws into the folder itself (row by row); the first picture
  // removes the pictures of the earlier run first, as Write does.
  std::string Claim(const std::string& name) {
    if (!cleared_) RemoveEarlier();
    if (std::find(written_.begin(), written_.end(), name) == written_.end()) written_.push_back(name);
    return dir_ + "/" + name;
  }
  const std::string& Dir() const { return dir_; }

 private:
  void RemoveEarlier() {
    cleared_ = true;
    const std::string list = dir_ + "/" + kManifest;
    std::FILE* in = std::fopen(list.c_str(), "r");
    if (!in) return;
    char line[512];
    size_t names = 0;
    while (names < kMaxNames && std::fgets(line, sizeof line, in)) {
      ++names;
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (!OwnName(name)) continue;  // a comment, or a file this command does not write
      struct stat st {};
      const std::string path = dir_ + "/" + name;
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    std::fclose(in);
    ::unlink(list.c_str());
  }
  void SaveManifest() {
    if (!cleared_) return;  // nothing was written: the earlier run's list stands
    QByteArray text("# The pictures hostsim preview wrote here last; its next run into this folder removes them\n");
    for (const std::string& name : written_) text.append(name.c_str()).append('\n');
    std::string err;
    if (!WriteWhole(dir_ + "/" + kManifest, text, err))
      std::fprintf(stderr, "hostsim preview: warning: %s (a later run cannot remove these pictures)\n", err.c_str());
  }

  std::string dir_;
  std::vector<std::string> written_;
  bool cleared_ = false;
};

// A folder made with the folders above it; false with the system's reason.
bool MakeFolder(const std::string& folder, std::string& err) {
  std::error_code e;
  fs::create_directories(folder, e);
  if (!e && fs::is_directory(folder, e)) return true;
  err =
      "cannot make the folder " + folder + ": " + (e ? e.message() : std::string("a file of that name is in the way"));
  return false;
}

// The environment's defaults, set for the plug-ins before they load.
bool PrepareEnvironment(std::string& err) {
  // The colour database by the rule of every hostsim command, made there when missing; the
  // plug-ins are given the same folder.
  const std::string common = qxhost::colourdb::CommonDocuments();
  ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
  if (!qxhost::colourdb::Prepare(common, "preview", false, err)) return false;
  const char* dat = std::getenv("QX_DAT");
  const std::string data = dat && *dat ? dat : std::string(QX_PREVIEW_BUILD_DIR) + "/share/qx_dat";
  if (!dat || !*dat) ::setenv("QX_DAT", data.c_str(), 1);
  // The PDF library wants its three resource folders, empty or not; the font database keeps the
  // cache of its CMap resources in Resources/CMap and, without that folder, warns on every job
  // that looks up a font the PDF does not embed that it could not write the cache.
  for (const char* sub :
       {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode", "Resources/CMap"}) {
    const std::string folder = data + "/" + sub;
    std::error_code e;
    if (!fs::is_directory(folder, e) && !MakeFolder(folder, err)) return false;
  }
  return true;
}

// A folder made for this run and removed at its end.
struct RunFolder {
  std::string path;
  ~RunFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  bool Make(std::string& err) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/hostsim-preview.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      err = "cannot make a folder in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
      return false;
    }
    path = name.data();
    // The plug-ins' data folders, as an installation has them.
    for (const char* sub : {"VelmoraLIVE/Viewer.plugin", "VelmoraLIVE/QuorKernel.plugin", "VelmoraLIVE/Brindle.plugin"})
      if (!MakeFolder(path + "/" + sub, err)) return false;
    return true;
  }
};

// An ink name as a file name part: letters and digits kept, anything else '_'. A name longer
// than a file name holds beside the number and the extension is cut and ends in '_' and eight
// hexadecimal digits of a hash of the whole name, so that two long names stay apart.
std::string FilePart(const std::string& name) {
  constexpr size_t kLongest = 200;
  std::string s;
  for (const unsigned char c : name) s += std::isalnum(c) ? char(c) : '_';
  if (s.size() > kLongest) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "_%08x", unsigned(hash));
    s = s.substr(0, kLongest - std::strlen(tail)) + tail;
  }
  return s.empty() ? std::string("ink") : s;
}

// Why a file cannot be written at path, as ": the reason" (empty when no reason is found): its
// folder missing or not a folder, the path a folder, or what the system says when a file is
// made in that folder (a read-only file system, no permission, no space).
std::string WhyNotWritable(const std::string& path) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code e;
  if (!fs::exists(folder, e)) return ": its folder " + folder.string() + " does not exist";
  if (!fs::is_directory(folder, e)) return ": " + folder.string() + " is not a folder";
  if (fs::is_directory(target, e)) return ": it is a folder";
  std::string probe = (folder / ".hostsim-write-test.XXXXXX").string();
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return ": the folder " + folder.string() + " cannot be written (" + std::strerror(errno) + ")";
  ::close(fd);
  ::unlink(name.data());
  if (fs::exists(target, e) && ::access(path.c_str(), W_OK) != 0)
    return ": the file cannot be replaced (" + std::string(std::strerror(errno)) + ")";
  return "";
}

// ---- the viewer's load

// The message of the viewer's load, read from its load request just before the viewer disposes
// of it: the host holds the suite's block, so the dispose slot is wrapped for the Generate.
struct LoadMessageTap {
  QuorODLSuite* block = nullptr;
  void (*dispose)(QuorLoadRequest*) = nullptr;
  bool seen = false;
  char message[256] = "";
};
LoadMessageTap gTap;

void TappedDispose(QuorLoadRequest* request) {
  if (request && gTap.block && gTap.block->GetLoadMessage) {
    gTap.block->GetLoadMessage(request, gTap.message, ASInt32(sizeof gTap.message));
    gTap.message[sizeof gTap.message - 1] = '\0';
    gTap.seen = true;
  }
  if (gTap.dispose) gTap.dispose(request);
}

// ---- the host's message centre

// The message centre of the host application ("Vorn Message Center Suite", a plug-in of the host
// that this system's plug-ins post their messages to when it is there), as a command line shows
// it: each warning and error posted (a placed file left out of the job, with its file and reason)
// on standard error; information is left out.
ASInt32 CentreRegister(const char*, const char*, const char*) { return 1; }
ASInt32 CentreOpen(ASInt32, const char*, const char*) { return 1; }
ASErr CentreClose(ASInt32) { return kNoErr; }
ASInt32 CentrePost(ASInt32, ASInt32 level, const char* title, const char* text) {
  // Levels: 1 information, 4 warning, 7 error; the long text says most.
  if (level < 4) return 0;
  const char* said = text && text[0] ? text : title ? title : "";
  std::fprintf(stderr, "hostsim preview: %s: %s\n", level >= 7 ? "error" : "warning", said);
  return 0;
}
ASErr CentreArt(AIArtHandle) { return kNoErr; }
ASErr CentreAttach(ASInt32, AIArtHandle) { return kNoErr; }

void PublishMessageCentre(qxhost::Host& host) {
  static VornMessageCenterSuite block = [] {
    VornMessageCenterSuite b{};
    b.Register = &CentreRegister;
    b.OpenGroup = &CentreOpen;
    b.CloseGroup = &CentreClose;
    b.PostMessage = &CentrePost;
    b.HandOverArt = &CentreArt;
    b.AttachArt = &CentreAttach;
    return b;
  }();
  const void* suites = nullptr;
  if (host.basicSuite()->AcquireSuite(kSPSuitesSuite, kSPSuitesSuiteVersion, &suites) != kNoErr || !suites) return;
  static_cast<const SPSuitesSuite*>(suites)->AddSuite(nullptr, nullptr, kVornMessageCenterSuite,
                                                      kVornMessageCenterSuiteVersion, 1, &block, nullptr);
  host.basicSuite()->ReleaseSuite(kSPSuitesSuite, kSPSuitesSuiteVersion);
}

// ---- pictures

// The largest side of a picture, in pixels: the most that PNG readers open by default (libpng's
// own limit on the width and height it reads).
constexpr double kMaxSide = 1000000;
// The pixels of one band of a picture: the page is drawn and written band by band, so that a
// page of any size at any resolution needs no more memory than this (16 MB of ARGB pixels).
constexpr size_t kBandPixels = size_t(1) << 22;

// The page being drawn: its size in millimetres and in pixels, its resolution, and the kernel's
// suites that draw it.
struct PageDrawing {
  const QuorSuite* q = nullptr;
  const QuorJobPagesSuite* pages = nullptr;
  double heightMm = 0, widthMm = 0, ppmm = 0;
  int width = 0, height = 0;
  bool fromLowerLeft = false;  // a job file's page (see DrawPictures)
};

// One picture of the page: a plate (grey, the ink dark; its ink coverage in per cent of the page
// into coverage) or a picture in colour; select sets the kernel's mode and inks for it, and
// failure is what is said when the kernel draws nothing for it.
struct Picture {
  bool grey = false;
  std::string path;
  std::function<bool()> select;
  std::string failure;
  double coverage = 0;
  PngFile file;
  std::uint64_t ink = 0;
};

// Draws the pictures into their PNG files band by band, every picture of a band before the next
// band: the kernel keeps the planes of the band it last drew for the other plates and the colour
// picture of that band, so a page of any size is rendered once for all its pictures. False with
// the picture's failure when the kernel drew nothing, or with the reason when a file was not
// written.
bool DrawPictures(const PageDrawing& d, std::vector<Picture>& pictures, std::string& err) {
  // A job file's page (PDF, PostScript: laid out from its lower left corner) is drawn at exactly
  // the resolution asked for, that corner on the corner of a pixel, as raster output of such
  // pages has it: the part of a pixel the page's sides leave over, or lack, is at its right and
  // its top. A scene's page is fitted to the picture's whole pixels.
  const QuorDocRect view = d.fromLowerLeft
                               ? QuorDocRect{0, d.width / d.ppmm, d.heightMm - d.height / d.ppmm, d.heightMm}
                               : QuorDocRect{0, d.widthMm, 0, d.heightMm};
  const int rows = int(std::clamp<size_t>(kBandPixels / size_t(d.width), 1, size_t(d.height)));
  if (rows < d.height && !(d.pages && d.pages->RenderAreaRows)) {
    err = "the kernel plug-in cannot draw a page in bands (\"QD Quor Job Pages Suite\" 3)";
    return false;
  }
  std::vector<ASUInt32> band(size_t(rows) * size_t(d.width));
  std::vector<png_byte> line(size_t(d.width) * 3);
  for (Picture& p : pictures)
    if (!p.file.Begin(p.path, d.width, d.height, p.grey, err)) return false;
  for (int top = 0; top < d.height; top += rows) {
    const int end = std::min(d.height, top + rows);
    for (Picture& p : pictures) {
      std::fill(band.begin(), band.end(), 0);
      const bool drawn = p.select() && (rows >= d.height ? d.q->RenderArea(0, d.height, 0, d.width, &view, band.data())
                                                         : d.pages->RenderAreaRows(0, d.height, 0, d.width, &view, top,
                                                                                   end, band.data())) == 1;
      if (!drawn) {
        err = p.failure;
        return false;
      }
      for (int y = top; y < end; ++y) {
        const ASUInt32* pixel = band.data() + size_t(y - top) * size_t(d.width);
        if (p.grey) {
          // The ink summed per row in integers (at most 255 a pixel); a grey pixel (red, green
          // and blue equal, as the plates are) is its own weighted grey.
          std::uint32_t rowInk = 0;
          for (int x = 0; x < d.width; ++x) {
            const ASUInt32 v32 = pixel[x];
            const unsigned r = (v32 >> 16) & 0xFF, g = (v32 >> 8) & 0xFF, b = v32 & 0xFF;
            const unsigned v = r == g && g == b ? r : (r * 299 + g * 587 + b * 114 + 500) / 1000;
            line[size_t(x)] = png_byte(v);
            rowInk += 255 - v;
          }
          p.ink += rowInk;
        } else {
          for (int x = 0; x < d.width; ++x) {
            line[3 * size_t(x)] = png_byte(pixel[x] >> 16);
            line[3 * size_t(x) + 1] = png_byte(pixel[x] >> 8);
            line[3 * size_t(x) + 2] = png_byte(pixel[x]);
          }
        }
        if (!p.file.Row(line.data(), err)) return false;
      }
    }
  }
  for (Picture& p : pictures) {
    p.coverage = 100.0 * double(p.ink) / (255.0 * double(d.width) * double(d.height));
    if (!p.file.End(err)) return false;
  }
  return true;
}

// The viewer panel's zoom list chooses "Fit ArtBoard", as a user does to see the whole page: with
// the link to the host's view on (the panel's default), the job view has taken the host view's
// zoom, and at the stand-in's 100 % a job view wider than the page in points shows mostly the
// pasteboard (655 pixels, 231 mm, around a page of 100 mm). False when the panel has no such
// entry; the view then stays as it is.
bool FitJobViewToPage(QWidget* view) {
  QWidget* panel = view->window();
  for (QComboBox* list : panel->findChildren<QComboBox*>()) {
    const int fit = list->findText(QStringLiteral("Fit ArtBoard"));
    if (fit < 0) continue;
    list->setCurrentIndex(fit);
    emit list->activated(fit);
    QCoreApplication::processEvents();
    return true;
  }
  return false;
}

// The viewer panel's job view, the page fitted into it, drawn into a PNG through the widget's
// own painting (which has the kernel render the visible area); its size and the job area its
// picture shows on stdout, in hundredths of a millimetre as the page size.
bool WriteJobView(OutFolder& out, const std::string& name, std::string& err) {
  QWidget* view = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == QLatin1String("JobView")) view = w;
  if (!view) {
    err = "the viewer panel has no job view";
    return false;
  }
  if (!view->isVisible()) {
    err = "the viewer panel's job view is hidden";
    return false;
  }
  QCoreApplication::processEvents();
  FitJobViewToPage(view);
  const QImage picture = view->grab().toImage();
  const QVariantList area = view->property("jobArea").toList();
  if (picture.isNull() || area.size() != 4) {
    err = "the viewer panel's job view shows no job";
    return false;
  }
  if (!out.Write(picture, name, err)) return false;
  std::printf(
      "job view: %d x %d pixels (%s), showing the page from %.2f to %.2f mm across and from %.2f to %.2f mm "
      "down\n",
      picture.width(), picture.height(), name.c_str(), area[0].toDouble(), area[1].toDouble(), area[2].toDouble(),
      area[3].toDouble());
  return true;
}

// What the viewer's session state tells the user.
const char* SessionWords(int state) {
  switch (state) {
    case 0:
      return "the kernel holds no copy of the document";
    case 1:
      return "the kernel's copy of the document is current";
    case 2:
      return "the document changed since the kernel's copy was made";
    case 3:
      return "the kernel's copy was made with placeholder rasters, not usable for a preview";
    default:
      return "the kernel's copy is in an unknown state";
  }
}

// The road once the plug-ins have started: the document into the job, then the pictures.
int Road(const Options& o, qxhost::Host& host, OutFolder& out) {
  std::string err;
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "hostsim preview: %s\n", what.c_str());
    return kError;
  };
  host.timerPass(1);
  const auto* q = static_cast<const QuorSuite*>(host.findSuite(kQDQuorSuite, kQDQuorSuiteVersion));
  const auto* odl = static_cast<const QuorODLSuite*>(host.findSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion));
  const auto* pages =
      static_cast<const QuorJobPagesSuite*>(host.findSuite(kQDQuorJobPagesSuite, kQDQuorJobPagesSuiteVersion));
  const auto* told =
      static_cast<const QuorJobMessagesSuite*>(host.findSuite(kQDQuorJobMessagesSuite, kQDQuorJobMessagesSuiteVersion));
  // The last kernel warning or error of the job open as the user reads it: the finished text
  // where the kernel plug-in gives it, else the record's format (a doubled '%' is one).
  auto lastMessage = [&]() {
    char text[1024] = "";
    if (told && told->GetLastMessageText) {
      told->GetLastMessageText(text);
      text[sizeof text - 1] = '\0';
      return std::string(text);
    }
    if (q->GetLastMessage) q->GetLastMessage(text);
    text[sizeof text - 1] = '\0';
    std::string reason;
    for (const char* c = text; *c; ++c) {
      reason += *c;
      if (c[0] == '%' && c[1] == '%') ++c;
    }
    return reason;
  };
  if (!q || !odl) return fail("the kernel plug-in's suites are not published (is QuorKernel among the plug-ins?)");
  if (!o.job.empty()) {
    std::error_code e;
    if (!fs::is_regular_file(o.job, e))
      return fail("cannot open the job " + o.job + ": The file can not be read: " +
                  (fs::exists(o.job, e) ? "it is not a regular file" : "No such file or directory"));
    if (q->StartKernel() != 1) return fail("the kernel did not start");
    if (o.pageGiven && (!pages || pages->SetJobPage(o.page) != 1))
      return fail("the kernel plug-in cannot choose a page of a job");
    // The job is shown at the pictures' resolution: its images need be read no finer.
    if (pages) pages->SetJobResolution(o.ppmm);
    const int opened = q->OpenJob(o.job.c_str());
    if (o.verbose) std::printf("kernel: job open result %d (1 opened, 2 opened with warnings)\n", opened);
    const int count = pages ? pages->GetJobPageCount() : 0;
    // A page the PDF import read to its end while it reported errors (an element it could not
    // read, damage it read past) fails the open, yet the kernel holds the page without what it
    // could not read: the page is drawn, as PDF viewers draw it, and each error is named.
    const bool withErrors =
        opened != 1 && opened != 2 && told && told->IsPageBuiltDespiteErrors && told->IsPageBuiltDespiteErrors() == 1;
    if (opened != 1 && opened != 2 && !withErrors) {
      if (count > 0 && o.page > count)
        return fail("the job " + o.job + " has " + std::to_string(count) + " page" + (count == 1 ? "" : "s") +
                    ": --page " + std::to_string(o.page) + " is past its end");
      // The kernel's last message says why.
      const std::string reason = lastMessage();
      return fail("cannot open the job " + o.job + (reason.empty() ? std::string() : ": " + reason));
    }
    std::string what = count > 0
                           ? "page " + std::to_string(o.page) + " of " + std::to_string(count) + " of the PDF file"
                           : "a native job file";
    std::printf("job: %s, %s\n", o.job.c_str(), what.c_str());
    if (opened == 2) {
      const std::string message = lastMessage();
      std::printf("job opened with warnings; the last: %s\n", message.empty() ? "(none given)" : message.c_str());
    }
    if (withErrors) {
      const int errors = told->GetJobErrorCount ? told->GetJobErrorCount() : 0;
      std::printf(
          "job opened with %d error%s: the page is drawn with what could be read, each error named on "
          "standard error\n",
          errors, errors == 1 ? "" : "s");
      for (int i = 0; i < errors; ++i) {
        char text[1024] = "";
        if (told->GetJobError(i, text) != 1) break;
        text[sizeof text - 1] = '\0';
        std::fprintf(stderr, "hostsim preview: warning: error in the job, the page is drawn without it: %s\n", text);
      }
    }
    // Each font the page is drawn with another font for, named on standard error: the page is
    // shown, but not in the font it asks for.
    const int substituted = told && told->GetFontSubstitutionCount ? told->GetFontSubstitutionCount() : 0;
    for (int i = 0; i < substituted; ++i) {
      char text[1024] = "";
      if (told->GetFontSubstitution(i, text) != 1) break;
      text[sizeof text - 1] = '\0';
      std::fprintf(stderr, "hostsim preview: warning: %s\n", text);
    }
  } else {
    qxhost::Document* doc = qxhost::scene::loadScene(host, o.scene, err);
    if (!doc) return fail(err);
    host.openDocument(*doc);
    host.showPanel("VelmoraLIVE Viewer", true);
    gTap = LoadMessageTap();
    gTap.block = const_cast<QuorODLSuite*>(odl);
    gTap.dispose = odl->DisposeLoadRequest;
    gTap.block->DisposeLoadRequest = &TappedDispose;
    const bool chosen = host.chooseMenuItem("Generate_QD");
    gTap.block->DisposeLoadRequest = gTap.dispose;
    if (!chosen) return fail("the viewer has no \"Generate\" menu item");
    const int state = odl->GetSessionState();
    if (o.verbose) {
      if (gTap.seen) std::printf("kernel: load message \"%s\"\n", gTap.message);
      std::printf("kernel: session state %d (%s)\n", state, SessionWords(state));
    }
    if (state != 1 && state != 3) {
      if (gTap.seen && gTap.message[0]) return fail(std::string("the viewer did not load the scene: ") + gTap.message);
      return fail(std::string("the viewer did not load the scene: ") + SessionWords(state));
    }
    std::printf("job: the scene %s, loaded by the viewer's Generate\n", o.scene.c_str());
    // A job made without some of its placed files says so (their names and reasons are on
    // standard error).
    if (gTap.seen && gTap.message[0]) std::printf("the viewer's load said: %s\n", gTap.message);
    if (state == 3) std::printf("note: %s\n", SessionWords(state));
    // The job view first: it shows the job in the viewer's own settings, which the pictures
    // below change.
    if (!WriteJobView(out, "jobview.png", err)) return fail(err);
  }
  if (!o.save.empty()) {
    // The kernel's own line names its failure in its terms; this one says why the file could not
    // be written, as the system tells it.
    if (q->SaveJobAsGRS(o.save.c_str()) != 1)
      return fail("the job could not be saved to " + o.save + WhyNotWritable(o.save));
    std::error_code missing;
    if (!fs::is_regular_file(o.save, missing))
      return fail("the job could not be saved to " + o.save + WhyNotWritable(o.save));
    std::printf("job saved as %s (a native job file)\n", o.save.c_str());
  }
  // The kernel answers height first.
  double heightMm = 0, widthMm = 0;
  if (q->GetJobSize(&heightMm, &widthMm) != 1 || heightMm <= 0 || widthMm <= 0) return fail("the job has no size");
  std::printf("page size: %.2f mm wide, %.2f mm high\n", widthMm, heightMm);
  const double across = std::floor(widthMm * o.ppmm + 0.5), down = std::floor(heightMm * o.ppmm + 0.5);
  if (!(across <= kMaxSide && down <= kMaxSide)) {
    char why[200];
    std::snprintf(why, sizeof why,
                  "the page is too large at this resolution (--ppmm %g): %.0f x %.0f pixels, at most %.0f pixels a "
                  "side",
                  o.ppmm, across, down, kMaxSide);
    return fail(why);
  }
  PageDrawing page;
  page.q = q;
  page.pages = pages;
  page.heightMm = heightMm;
  page.widthMm = widthMm;
  page.ppmm = o.ppmm;
  page.fromLowerLeft = !o.job.empty();
  page.width = std::max(1, int(across));
  page.height = std::max(1, int(down));
  const int width = page.width, height = page.height;
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q->GetInks(int(inks.size()), inks.data()))));
  // The inks' whole names: the records hold at most 63 bytes of each.
  std::vector<std::string> names;
  for (const QuorInkRecord& r : inks) {
    char whole[1024] = "";
    const bool given = told && told->GetInkName && told->GetInkName(r.handle, whole, int(sizeof whole)) == 1;
    names.push_back(given ? std::string(whole) : std::string(r.name, strnlen(r.name, sizeof r.name)));
  }
  // The kernel's own coverage of each separation over the page at the same resolution.
  std::vector<double> measured(inks.size(), -1);
  if (!inks.empty() && o.verbose) {
    const QuorDocRect page{0, widthMm, 0, heightMm};
    if (q->MeasureRect(&page, o.ppmm, int(measured.size()), measured.data()) != int(measured.size()))
      return fail("the separations' coverage was not measured");
  }
  // Every plate (its ink alone visible), the composite (every plate in its ink's colour) and
  // the total area coverage, drawn side by side.
  std::vector<std::string> plateNames;
  auto showOnly = [q, inks](size_t shown) {
    std::vector<QuorInkRecord> one = inks;
    for (size_t j = 0; j < one.size(); ++j) one[j].visible = shown == one.size() || j == shown;
    q->SetInkVisibility(int(one.size()), one.data());
  };
  std::vector<Picture> pictures(inks.size() + 1 + (o.tac > 0 ? 1 : 0));
  for (size_t i = 0; i < inks.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "sep-%02zu-", i);
    plateNames.push_back(file + FilePart(names[i]) + ".png");
    Picture& p = pictures[i];
    p.grey = true;
    p.path = out.Claim(plateNames.back());
    p.select = [q, i, showOnly] {
      showOnly(i);
      return q->SetPreviewMode(1) == 1;
    };
    p.failure = "separation " + names[i] + " was not rendered";
  }
  Picture& composite = pictures[inks.size()];
  composite.path = out.Claim("composite.png");
  composite.select = [q, &inks, showOnly] {
    showOnly(inks.size());
    return q->SetPreviewMode(0) == 1;
  };
  composite.failure = "the composite was not rendered";
  if (o.tac > 0) {
    if (q->SetTacMax(o.tac) != 1) return fail("the total area coverage was not rendered");
    Picture& tac = pictures.back();
    tac.path = out.Claim("tac.png");
    tac.select = [q, &inks, showOnly] {
      showOnly(inks.size());
      return q->SetPreviewMode(3) == 1;
    };
    tac.failure = "the total area coverage was not rendered";
  }
  err.clear();
  if (!DrawPictures(page, pictures, err)) return fail(err);
  for (size_t i = 0; i < inks.size(); ++i) {
    std::printf("separation %zu of %zu, %s: %.3f %% of the page (%s)", i + 1, inks.size(), names[i].c_str(),
                pictures[i].coverage, plateNames[i].c_str());
    if (o.verbose) std::printf("; the kernel measures %.3f %%", measured[i]);
    std::printf("\n");
  }
  std::printf("composite: every plate in its ink's colour (composite.png)\n");
  if (o.tac > 0) std::printf("total area coverage above %.4g %% marked (tac.png)\n", o.tac);
  // The kernel is left showing every ink, in colour.
  showOnly(inks.size());
  q->SetPreviewMode(0);
  const int written = int(pictures.size());
  std::printf("%d pictures of %d x %d pixels (%.4g pixels per millimetre) in %s\n", written + (o.scene.empty() ? 0 : 1),
              width, height, o.ppmm, o.out.c_str());
  return kDone;
}

int Preview(const std::vector<std::string>& args) {
  Options o;
  if (const std::string reason = Parse(args, o); !reason.empty()) return Usage(reason);
  if (o.help) {
    std::fputs(kHelp, stdout);
    return kDone;
  }
  std::string err;
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "hostsim preview: %s\n", what.c_str());
    return kError;
  };
  // What the run needs before any plug-in starts.
  if (!o.scene.empty()) {
    std::error_code e;
    if (!fs::is_regular_file(o.scene, e)) return fail("cannot open the scene " + o.scene + ": no such file");
  }
  if (!MakeFolder(o.out, err)) return fail(err);
  if (!PrepareEnvironment(err)) return fail(err);
  RunFolder runFolder;
  qxhost::HostSettings settings;
  settings.folders = o.folders;
  if (!settings.folders.count(kAIPreferencesFolderType) || !settings.folders.count(kAIPluginDataFolderType)) {
    if (!runFolder.Make(err)) return fail(err);
    settings.folders.emplace(kAIPreferencesFolderType, runFolder.path);
    settings.folders.emplace(kAIPluginDataFolderType, runFolder.path);
  }
  const char* tmp = std::getenv("TMPDIR");
  settings.folders.emplace(kAITemporaryFolderType, tmp && tmp[0] == '/' ? tmp : "/tmp");
  std::vector<std::string> plugins = o.plugins;
  if (o.pluginFolder.empty() && plugins.empty())
    for (const char* module : {"Setwell_DAD19o.so", "QuorKernel_DAD19o.so", "Tintdesk_DAD19o.so", "Peerlin_DAD19o.so"})
      plugins.push_back(std::string(QX_PREVIEW_PLUGIN_DIR) + "/" + module);

  qxhost::Host& host = qxhost::Host::instance();
  host.configure(settings);
  qxhost::installMessageGuards(70);
  PublishMessageCentre(host);
  if (!o.pluginFolder.empty() && !host.loadPluginFolder(o.pluginFolder, err)) return fail(err);
  for (const std::string& p : plugins)
    if (!host.loadPlugin(p, err)) return fail(err);
  // From here on the plug-ins run: every end, a failed one too, shuts them down as a host does
  // when it quits, so that the end of one job is not taken for a crash of the host.
  const std::vector<std::string> refused = host.startApplication();
  int rc = kDone;
  if (!refused.empty()) {
    // The host's report names each plug-in and its reason on standard error.
    std::fprintf(stderr, "hostsim preview: %zu plug-in%s refused to start\n", refused.size(),
                 refused.size() == 1 ? "" : "s");
    rc = kRefused;
  } else {
    OutFolder out(o.out);
    rc = Road(o, host, out);
  }
  host.shutdownApplication();
  host.unloadPlugins();
  return rc;
}

const bool registered = qxhost::RegisterHostsimCommand(
    "preview", &Preview, "write the separations of a scene or a PDF job as pictures, through the viewer");

}  // namespace
