// The command "preview" of the command-line host: loads the plug-ins, opens a scene, shows the
// viewer's panel, chooses "Generate" and writes what the kernel job shows.
//
//   hostsim preview --plugins DIR | --plugin FILE... --scene FILE | --job FILE --out DIR [--ppmm N]
//                   [--folder TYPE=DIR]... [--save-job FILE] [--tac PERCENT]
//
// Written to --out: one grey PNG per separation of the job ("sep-NN-NAME.png", preview mode 1
// with only that ink switched on: the ink dark, paper white) and the composite of mode 0
// ("composite.png"), at N pixels per millimetre (default 5). One line per separation on standard
// output: its name, its coverage in per cent of the page from the PNG's grey pixels, and the
// coverage the kernel measures over the page ("QD Quor Suite" slot 6, "measured"). After a scene's Generate, the
// message the load left in the viewer's load request ("load message"), the kernel's session state, the
// viewer panel's job view as the user sees it, drawn offscreen ("jobview.png"), and a line with
// its size in pixels and the job area it shows (millimetres: left, right, top, bottom).
// --job opens a job file with the kernel instead of generating a scene: a native job, or a PDF
// page through the PDF import; --save-job writes the loaded job as a native file; --tac writes
// the total-area-coverage preview (mode 3) with that limit ("tac.png").
// Exit codes: 0 done, 1 an error (named on stderr), 2 wrong usage.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "hostsim_commands.h"
#include "qxhost/host.h"
#include "scene.h"

namespace {

int Usage(const char* reason) {
  if (reason) std::fprintf(stderr, "hostsim preview: %s\n", reason);
  std::fprintf(reason ? stderr : stdout,
               "usage: hostsim preview --plugins DIR | --plugin FILE... --scene FILE | --job FILE --out DIR\n"
               "                       [--ppmm N] [--folder TYPE=DIR]... [--save-job FILE] [--tac PERCENT]\n");
  return reason ? 2 : 0;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "hostsim preview: %s\n", what.c_str());
  return 1;
}

// An ink name as a file name part: letters and digits kept, anything else '_'.
std::string FilePart(const char* name) {
  std::string s;
  for (const char* p = name; *p && s.size() < 64; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s.empty() ? std::string("ink") : s;
}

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

// Renders the whole page in the current mode into ARGB pixels (width x height).
bool RenderPage(const QuorSuite& q, double heightMm, double widthMm, int width, int height,
                std::vector<ASUInt32>& pixels) {
  pixels.assign(size_t(width) * size_t(height), 0);
  const QuorDocRect view{0, widthMm, 0, heightMm};
  return q.RenderArea(0, height, 0, width, &view, pixels.data()) == 1;
}

bool WriteGrey(const std::vector<ASUInt32>& pixels, int width, int height, const std::string& path, double* coverage) {
  QImage image(width, height, QImage::Format_Grayscale8);
  double ink = 0;
  for (int y = 0; y < height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const ASUInt32 p = pixels[size_t(y) * size_t(width) + size_t(x)];
      const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      const int grey = (r * 299 + g * 587 + b * 114 + 500) / 1000;
      row[x] = uchar(grey);
      ink += 255 - grey;
    }
  }
  if (coverage) *coverage = 100.0 * ink / (255.0 * double(width) * double(height));
  return image.save(QString::fromStdString(path), "PNG");
}

bool WriteColour(const std::vector<ASUInt32>& pixels, int width, int height, const std::string& path) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.data() + size_t(y) * size_t(width), size_t(width),
                reinterpret_cast<ASUInt32*>(image.scanLine(y)));
  return image.save(QString::fromStdString(path), "PNG");
}

// The viewer panel's job view drawn into a PNG through the widget's own painting (which has the
// kernel render the visible area); its size and the job area its picture shows on stdout.
bool WriteJobView(const std::string& path, std::string& err) {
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
  const QImage picture = view->grab().toImage();
  const QVariantList area = view->property("jobArea").toList();
  if (picture.isNull() || area.size() != 4) {
    err = "the viewer panel's job view shows no job";
    return false;
  }
  if (!picture.save(QString::fromStdString(path), "PNG")) {
    err = "cannot write " + path;
    return false;
  }
  std::printf("job view %d x %d px, area %.4f %.4f %.4f %.4f mm\n", picture.width(), picture.height(),
              area[0].toDouble(), area[1].toDouble(), area[2].toDouble(), area[3].toDouble());
  return true;
}

int Preview(const std::vector<std::string>& args) {
  std::string pluginFolder, scenePath, out, jobPath, savePath;
  std::vector<std::string> plugins;
  qxhost::HostSettings settings;
  double ppmm = 5, tac = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") return Usage(nullptr);
    if (i + 1 >= args.size()) return Usage(("missing value of " + a).c_str());
    const std::string& v = args[++i];
    if (a == "--plugins") {
      pluginFolder = v;
    } else if (a == "--plugin") {
      plugins.push_back(v);
    } else if (a == "--scene") {
      scenePath = v;
    } else if (a == "--out") {
      out = v;
    } else if (a == "--job") {
      jobPath = v;
    } else if (a == "--save-job") {
      savePath = v;
    } else if (a == "--tac") {
      char* end = nullptr;
      tac = std::strtod(v.c_str(), &end);
      if (!end || *end || !(tac > 0 && tac <= 400)) return Usage("--tac takes a number above 0, at most 400");
    } else if (a == "--ppmm") {
      char* end = nullptr;
      ppmm = std::strtod(v.c_str(), &end);
      if (!end || *end || !(ppmm >= 0.5 && ppmm <= 50)) return Usage("--ppmm takes a number from 0.5 to 50");
    } else if (a == "--folder") {
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return Usage("--folder takes TYPE=DIR");
      settings.folders[std::atoi(v.substr(0, eq).c_str())] = v.substr(eq + 1);
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if ((pluginFolder.empty() && plugins.empty()) || scenePath.empty() == jobPath.empty() || out.empty())
    return Usage("--plugins or --plugin, --scene or --job, and --out are needed");

  qxhost::Host& host = qxhost::Host::instance();
  host.configure(settings);
  std::string err;
  if (!pluginFolder.empty() && !host.loadPluginFolder(pluginFolder, err)) return Fail(err);
  for (const std::string& p : plugins)
    if (!host.loadPlugin(p, err)) return Fail(err);
  if (const std::vector<std::string> refused = host.startApplication(); !refused.empty())
    return Fail("a plug-in refused to start: " + refused.front());
  host.timerPass(1);
  const auto* q = static_cast<const QuorSuite*>(host.findSuite(kQDQuorSuite, kQDQuorSuiteVersion));
  const auto* odl = static_cast<const QuorODLSuite*>(host.findSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion));
  if (!q || !odl) return Fail("the kernel plug-in's suites are not published");
  if (!jobPath.empty()) {
    if (q->StartKernel() != 1) return Fail("the kernel did not start");
    const int opened = q->OpenJob(jobPath.c_str());
    std::printf("job opened %d\n", opened);
    if (opened != 1 && opened != 2) {
      // Why, as the kernel's last warning or error tells it (slot 21).
      char why[1024] = {};
      if (q->GetLastMessage) q->GetLastMessage(why);
      // The record keeps message formats: a doubled '%' is one.
      std::string reason;
      for (const char* c = why; *c; ++c) {
        reason += *c;
        if (c[0] == '%' && c[1] == '%') ++c;
      }
      return Fail("cannot open the job " + jobPath + (reason.empty() ? std::string() : ": " + reason));
    }
  } else {
    qxhost::Document* doc = qxhost::scene::loadScene(host, scenePath, err);
    if (!doc) return Fail(err);
    host.openDocument(*doc);
    host.showPanel("VelmoraLIVE Viewer", true);
    gTap = LoadMessageTap();
    gTap.block = const_cast<QuorODLSuite*>(odl);
    gTap.dispose = odl->DisposeLoadRequest;
    gTap.block->DisposeLoadRequest = &TappedDispose;
    const bool chosen = host.chooseMenuItem("Generate_QD");
    gTap.block->DisposeLoadRequest = gTap.dispose;
    if (!chosen) return Fail("the viewer has no \"Generate\" menu item");
    const int state = odl->GetSessionState();
    if (gTap.seen) std::printf("load message \"%s\"\n", gTap.message);
    std::printf("session state %d\n", state);
    if (state != 1 && state != 3) return Fail("the document was not loaded");
    // The job view first: it shows the job in the viewer's own settings, which the pictures
    // below change.
    if (!WriteJobView(out + "/jobview.png", err)) return Fail(err);
  }
  if (!savePath.empty()) {
    q->SaveJobAsGRS(savePath.c_str());
    std::error_code missing;
    if (!std::filesystem::is_regular_file(savePath, missing)) return Fail("the job was not saved to " + savePath);
    std::printf("job saved\n");
  }
  double heightMm = 0, widthMm = 0;
  if (q->GetJobSize(&heightMm, &widthMm) != 1 || heightMm <= 0 || widthMm <= 0) return Fail("the job has no size");
  std::printf("job size %.3f x %.3f mm\n", heightMm, widthMm);
  const int width = std::max(1, int(widthMm * ppmm + 0.5)), height = std::max(1, int(heightMm * ppmm + 0.5));
  if (double(width) * double(height) > 1e8) return Fail("the page is too large at this resolution");
  std::vector<QuorInkRecord> inks(64);
  inks.resize(size_t(std::max(0, q->GetInks(int(inks.size()), inks.data()))));
  // The kernel's own coverage of each separation over the page at the same resolution.
  std::vector<double> measured(inks.size(), -1);
  if (!inks.empty()) {
    const QuorDocRect page{0, widthMm, 0, heightMm};
    if (q->MeasureRect(&page, ppmm, int(measured.size()), measured.data()) != int(measured.size()))
      return Fail("the separations' coverage was not measured");
  }
  std::vector<ASUInt32> pixels;
  for (size_t i = 0; i < inks.size(); ++i) {
    std::vector<QuorInkRecord> one = inks;
    for (size_t j = 0; j < one.size(); ++j) one[j].visible = j == i;
    q->SetInkVisibility(int(one.size()), one.data());
    if (q->SetPreviewMode(1) != 1 || !RenderPage(*q, heightMm, widthMm, width, height, pixels))
      return Fail(std::string("separation ") + inks[i].name + " was not rendered");
    char file[32];
    std::snprintf(file, sizeof file, "/sep-%02zu-", i);
    const std::string path = out + file + FilePart(inks[i].name) + ".png";
    double coverage = 0;
    if (!WriteGrey(pixels, width, height, path, &coverage)) return Fail("cannot write " + path);
    std::printf("separation %s coverage %.3f %% measured %.3f %%\n", inks[i].name, coverage, measured[i]);
  }
  for (QuorInkRecord& r : inks) r.visible = 1;
  q->SetInkVisibility(int(inks.size()), inks.data());
  if (q->SetPreviewMode(0) != 1 || !RenderPage(*q, heightMm, widthMm, width, height, pixels))
    return Fail("the composite was not rendered");
  if (!WriteColour(pixels, width, height, out + "/composite.png")) return Fail("cannot write the composite");
  if (tac > 0) {
    if (q->SetTacMax(tac) != 1 || q->SetPreviewMode(3) != 1 ||
        !RenderPage(*q, heightMm, widthMm, width, height, pixels))
      return Fail("the total area coverage was not rendered");
    if (!WriteColour(pixels, width, height, out + "/tac.png")) return Fail("cannot write the total area coverage");
  }
  host.shutdownApplication();
  host.unloadPlugins();
  return 0;
}

const bool registered = qxhost::RegisterHostsimCommand("preview", &Preview);

}  // namespace
