// hostsim: the command-line host. It loads the plug-ins, builds a document from a scene file
// and runs a road or a script of calls, tracing each call with its result.
//
// With --trace every message and every call into the host's suites is printed with its result;
// --verbose adds what only a developer needs (the raw answer of a look-up, the module variants
// passed over).
//
//   hostsim [run] --plugins DIR [--plugin FILE]... [--scene FILE] [--road start|lookup|menu]
//                 [--name TEXT] [--script FILE] [--dump-scene FILE] [--trace] [--verbose]
//                 [--timeout SECONDS] [--folder TYPE=DIR]... [--preferences FILE]
//                 [--interact STEPS]   (the user is there: dialogs run, driven by the steps;
//                                       see dialog_driver.h)
//   hostsim check-scene --scene FILE [--dump-scene FILE]   (reads a scene file into a host
//                 document without plug-ins: its mistakes with their lines, or its counts)
//   hostsim cloud-sync ...   (when the cloud client is built), hostsim preview ... (when the
//                 viewer is built): registered by their folders, each with its own --help
//
// Every command finds the colour database by one rule (colour_database.h); run stops before
// any plug-in loads when the one there cannot be used.
//
// Sub-commands are listed in kCommands; each is a function of the remaining arguments.
// --help (also after a sub-command) prints the usage on stdout and exits 0; every argument is
// checked before anything is loaded.
// Exit codes: 0 done, 1 an error (named on stderr), 2 wrong usage, 3 a plug-in refused to start,
// 70 a plug-in crashed, 71 a plug-in did not answer within --timeout.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>

#include "colour_database.h"
#include "dialog_driver.h"
#include "hostsim_commands.h"
#include "qxhost/host.h"
#include "scene.h"

namespace {

using qxhost::Host;

std::map<std::string, qxhost::HostsimCommand>& Commands();
// Each command's line in the general help, by name.
std::map<std::string, std::string>& Summaries() {
  static std::map<std::string, std::string> summaries = {
      {"run", "load the plug-ins, open a scene, run a road or a script (the default command)"},
      {"check-scene", "check a scene file without plug-ins: its mistakes, or its counts"},
  };
  return summaries;
}
// The start-up steps libraries above the stand-in added (RegisterHostsimStartup).
std::vector<std::function<void()>>& StartupSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

const char* const kRunUsage =
    "usage: hostsim [run] --plugins DIR [--plugin FILE]... [--scene FILE]\n"
    "                     [--road start|lookup|menu] [--name TEXT] [--script FILE]\n"
    "                     [--dump-scene FILE] [--trace] [--verbose] [--timeout SECONDS] [--folder TYPE=DIR]...\n"
    "                     [--preferences FILE] [--interact STEPS] [--fail-raster-tiles-after N]\n";
const char* const kCheckSceneUsage = "usage: hostsim check-scene --scene FILE [--dump-scene FILE]\n";

// The usage text: asked for (--help) on standard output with exit code 0, after a wrong use
// on standard error with the reason first and exit code 2. The command "" is the general text,
// "run" and "check-scene" their own.
int usage(const char* msg, bool asked = false, const std::string& command = "") {
  FILE* out = asked ? stdout : stderr;
  if (msg) std::fprintf(out, "hostsim: %s\n", msg);
  if (command == "run") {
    if (asked)
      std::fprintf(out,
                   "hostsim run (the default command): loads the plug-in modules (--plugins DIR: every module of\n"
                   "the folder, of a module's variants the one built for this host's version; --plugin FILE: one\n"
                   "module), starts them, opens the scene file (a host document as JSON, below) and\n"
                   "runs a road: start (the plug-ins start and stop), lookup (the host looks the colour --name up by\n"
                   "name, as the colour library answers it), menu (the user chooses the menu item --name); then the\n"
                   "lines of --script. --dump-scene writes the document back as JSON, --trace prints every message\n"
                   "and suite call, --verbose what only a developer needs (the raw answer of a look-up, the module\n"
                   "variants passed over). --folder TYPE=DIR answers the plug-ins' question for a folder,\n"
                   "--preferences FILE keeps the host's preferences, --interact STEPS runs the dialogs with a\n"
                   "scripted user, --timeout SECONDS stops a plug-in that does not answer.\n"
                   "\n"
                   "A scene file is one JSON object: \"document\" (width and height in points, \"colorModel\"\n"
                   "cmyk or rgb), \"dictionary\" (the document's entries), \"customColors\" (name, lab, cmyk or\n"
                   "rgb, spot), \"swatches\", \"gradients\" and \"layers\", each layer a title and its art: paths\n"
                   "(points, fill, stroke), groups, compound paths, raster and placed images, text. Every key is\n"
                   "in the section \"Scene files\" of platform/host/README.md; hostsim check-scene checks one.\n"
                   "\n");
    if (asked) std::fputs(qxhost::colourdb::HelpLines("", false).c_str(), out);
    if (asked)
      std::fprintf(out,
                   "A colour database that is there but cannot be used stops the run before any plug-in loads.\n\n"
                   "Exit codes: 0 done, 1 an error, 2 wrong usage, 3 a plug-in refused to start,\n"
                   "70 a plug-in crashed, 71 a plug-in did not answer within --timeout.\n\n");
    std::fputs(kRunUsage, out);
    return asked ? 0 : 2;
  }
  if (command == "check-scene") {
    if (asked)
      std::fprintf(out,
                   "hostsim check-scene: reads a scene file (a host document as JSON: layers, art, colours,\n"
                   "swatches, dictionary; the section \"Scene files\" of platform/host/README.md) into a host\n"
                   "document without loading any plug-in,\n"
                   "and prints its layer and custom-colour counts, or each mistake with its file and line (exit 1).\n"
                   "--dump-scene FILE writes the document back as the host holds it.\n\n");
    std::fputs(kCheckSceneUsage, out);
    return asked ? 0 : 2;
  }
  if (asked)
    std::fprintf(out,
                 "hostsim stands in for the host application on Linux (a vector illustration program that holds\n"
                 "documents of layers, paths, groups, placed images, text and swatches, and loads plug-in modules\n"
                 "that it gives suites of functions): it loads the plug-in modules, builds a document from a scene\n"
                 "file and runs a road or a script of calls into them. Its commands:\n");
  if (asked)
    for (const auto& c : Commands()) {
      const auto summary = Summaries().find(c.first);
      std::fprintf(out, "  %-12s %s\n", c.first.c_str(),
                   summary == Summaries().end() || summary->second.empty() ? "(its --help says what it does)"
                                                                           : summary->second.c_str());
    }
  if (asked)
    std::fprintf(out,
                 "Each command's own --help says more (hostsim COMMAND --help).\n"
                 "Exit codes: 0 done, 1 an error, 2 wrong usage, 3 a plug-in refused to start,\n"
                 "70 a plug-in crashed, 71 a plug-in did not answer within --timeout.\n\n");
  std::fputs(kRunUsage, out);
  std::fprintf(out, "       hostsim check-scene --scene FILE [--dump-scene FILE]\n");
  // Usage() runs before any command, so the registered commands are known here too.
  for (const auto& c : Commands())
    if (c.first != "run" && c.first != "check-scene")
      std::fprintf(out, "       hostsim %s ... (hostsim %s --help)\n", c.first.c_str(), c.first.c_str());
  std::fprintf(out, "       hostsim --help\n");
  return asked ? 0 : 2;
}

bool isHelp(const std::string& a) { return a == "--help" || a == "-h"; }

struct Options {
  std::string pluginsDir, scene, road, name, script, dump, preferences, interact;
  std::vector<std::string> plugins;
  bool trace = false;
  bool verbose = false;  // --verbose: what only a developer needs
  bool help = false;     // --help: the usage text is printed and nothing else is done
  unsigned timeout = 0;
  int failRasterTilesAfter = -1;  // --fail-raster-tiles-after: a host that runs out of memory
  std::map<AIFolderType, std::string> folders;
};

// Reads the options; false with a message for anything unknown or incomplete.
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (isHelp(a)) {
      o.help = true;
      return true;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == "--plugins") {
      if (!value(o.pluginsDir)) return false;
    } else if (a == "--plugin") {
      std::string p;
      if (!value(p)) return false;
      o.plugins.push_back(p);
    } else if (a == "--scene") {
      if (!value(o.scene)) return false;
    } else if (a == "--road") {
      if (!value(o.road)) return false;
    } else if (a == "--name") {
      if (!value(o.name)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--dump-scene") {
      if (!value(o.dump)) return false;
    } else if (a == "--preferences") {
      if (!value(o.preferences)) return false;
    } else if (a == "--interact") {
      if (!value(o.interact)) return false;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--fail-raster-tiles-after") {
      std::string t;
      if (!value(t)) return false;
      char* end = nullptr;
      const long n = std::strtol(t.c_str(), &end, 10);
      if (t.empty() || *end || n < 0 || n > 1000000) {
        error = "--fail-raster-tiles-after takes 0 to 1000000 tiles";
        return false;
      }
      o.failRasterTilesAfter = int(n);
    } else if (a == "--timeout") {
      std::string t;
      if (!value(t)) return false;
      char* end = nullptr;
      unsigned long s = std::strtoul(t.c_str(), &end, 10);
      if (t.empty() || *end || s > 86400) {
        error = "--timeout takes 0 to 86400 seconds";
        return false;
      }
      o.timeout = unsigned(s);
    } else if (a == "--folder") {
      std::string f;
      if (!value(f)) return false;
      auto eq = f.find('=');
      // The number is read from a string that outlives the end pointer.
      const std::string number = eq == std::string::npos ? std::string() : f.substr(0, eq);
      char* end = nullptr;
      long type = eq == std::string::npos || number.empty() ? -1 : std::strtol(number.c_str(), &end, 10);
      if (type < 0 || type > 1000 || !end || *end || f.size() <= eq + 1 || f[eq + 1] != '/') {
        error = "--folder takes TYPE=/full/path";
        return false;
      }
      o.folders[AIFolderType(type)] = f.substr(eq + 1);
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

bool words(const std::string& line, std::vector<std::string>& out) { return qxhost::dialogs::splitWords(line, out); }

template <class S>
const S* suite(const char* name, ASInt32 version) {
  return static_cast<const S*>(Host::instance().findSuite(name, version));
}

// Who answers slot 11 of the swatch-libraries block: the plug-in whose module holds the
// procedure now in the slot (the colour library replaces it), else the host's own procedure.
std::string slotAnswerer(const void* procedure) {
  Dl_info info{};
  if (procedure && ::dladdr(procedure, &info) && info.dli_fname) {
    char where[PATH_MAX];
    const std::string module = ::realpath(info.dli_fname, where) ? where : info.dli_fname;
    for (const Host::PluginInfo& p : Host::instance().plugins()) {
      char path[PATH_MAX];
      if (::realpath(p.path.c_str(), path) && module == path) {
        const std::size_t slash = p.path.find_last_of('/');
        return "the colour library plug-in \"" + p.name + "\" (" +
               (slash == std::string::npos ? p.path : p.path.substr(slash + 1)) + ")";
      }
    }
  }
  return "the host's own look-up (no plug-in answers look-ups)";
}

// The book that holds a colour, as the kernel's ink-book suite ("QD InkBook Suite" 4) finds it
// for the colour library: its display name and id; "" without the suite or the colour. The
// procedures are called by their slots (14: the book of a colour, 28: a book's display name).
std::string answeringBook(const std::string& name) {
  auto* block = static_cast<void* const*>(Host::instance().findSuite("QD InkBook Suite", 4));
  if (!block) return "";
  using FindBookOfColor = ASInt32 (*)(const char*, char*, char*);
  using BookDisplayName = AIBoolean (*)(const char*, ASUnicode*, ASInt32);
  char book[256] = {}, colour[256] = {};
  reinterpret_cast<FindBookOfColor>(block[14])(name.c_str(), book, colour);
  book[sizeof book - 1] = '\0';
  if (!book[0]) return "";
  ASUnicode wide[256] = {};
  std::string display;
  if (reinterpret_cast<BookDisplayName>(block[28])(book, wide, 256)) {
    std::size_t n = 0;
    while (n < 255 && wide[n]) ++n;
    display = ai::UnicodeString::FromUTF16(wide, n).as_UTF8();
  }
  return display.empty() || display == book ? "book \"" + std::string(book) + "\""
                                            : "book \"" + display + "\" (id " + book + ")";
}

// The custom-colour flags in words.
std::string flagWords(ASInt32 flags) {
  std::string words;
  if (flags & kCustomSpotColor) words = "a spot colour";
  if (flags & kCustomRegistrationColor) words += std::string(words.empty() ? "" : ", ") + "the registration colour";
  if (flags & ~(kCustomSpotColor | kCustomRegistrationColor))
    words += std::string(words.empty() ? "" : ", ") + "other flags " + std::to_string(flags);
  return words.empty() ? "a process colour" : words;
}

// What only a developer needs is printed too (--verbose).
bool gVerbose = false;

// The host looks up a book colour through slot 11 of its swatch-libraries block, which a
// plug-in may have replaced. The record is a custom-colour definition: Lab, CMYK or RGB. The
// line says in words what was asked of whom, which book answered and the colour; with
// --verbose a line of the raw answer ("lookup NAME -> found lab L a b flags F", which scripts
// read) comes first.
int lookup(const std::string& name) {
  auto* libs = suite<AISwatchLibrariesSuite>(kAISwatchLibrariesSuite, kAISwatchLibrariesSuiteVersion);
  AICustomColor c{};
  AIBoolean found = libs->FindStandardBookColor(ai::UnicodeString(name), &c);
  char raw[256] = {}, values[160] = {};
  std::snprintf(raw, sizeof raw, "lookup \"%s\" -> %s", name.c_str(), found ? "found" : "not found");
  auto add = [&](const char* format, auto... v) {
    const std::size_t n = std::strlen(raw);
    std::snprintf(raw + n, sizeof raw - n, format, v...);
  };
  if (found) {
    switch (c.kind) {
      case kCustomLabColor:
        add(" lab %.6g %.6g %.6g", c.c.lab.l, c.c.lab.a, c.c.lab.b);
        std::snprintf(values, sizeof values, "Lab L*=%.2f a*=%.2f b*=%.2f", c.c.lab.l, c.c.lab.a, c.c.lab.b);
        break;
      case kCustomFourColor:
        add(" cmyk %.6g %.6g %.6g %.6g", c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black);
        std::snprintf(values, sizeof values, "CMYK C=%.1f%% M=%.1f%% Y=%.1f%% K=%.1f%%", 100 * c.c.f.cyan,
                      100 * c.c.f.magenta, 100 * c.c.f.yellow, 100 * c.c.f.black);
        break;
      case kCustomThreeColor:
        add(" rgb %.6g %.6g %.6g", c.c.rgb.red, c.c.rgb.green, c.c.rgb.blue);
        std::snprintf(values, sizeof values, "RGB R=%.3f G=%.3f B=%.3f", c.c.rgb.red, c.c.rgb.green, c.c.rgb.blue);
        break;
      default:
        add(" kind %d", int(c.kind));
        std::snprintf(values, sizeof values, "a colour of kind %d", int(c.kind));
    }
    add(" flags %d", int(c.flags));
  }
  if (gVerbose) std::printf("%s (slot 11 of the swatch libraries)\n", raw);
  const std::string who = slotAnswerer(reinterpret_cast<const void*>(libs->FindStandardBookColor));
  if (found) {
    const std::string book = answeringBook(name);
    std::printf("look-up of \"%s\" by the host: %s answered from %s: %s, %s\n", name.c_str(), who.c_str(),
                book.empty() ? "its book" : book.c_str(), flagWords(c.flags).c_str(), values);
  } else {
    std::printf("look-up of \"%s\" by the host: %s answered that no book holds that colour\n", name.c_str(),
                who.c_str());
  }
  return found ? 0 : 1;
}

// The plug-in's widget of a panel: the top-level widget named like the panel; null when none.
QWidget* panelWidget(const std::string& title) {
  QWidget* found = nullptr;
  if (qApp)
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QString::fromStdString(title)) found = top;
  return found;
}

// Whether the user can type a script's key: a letter or digit, or "ctrl+" and one.
bool keyToken(const std::string& token) {
  const std::string rest = token.rfind("ctrl+", 0) == 0 ? token.substr(5) : token;
  return rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])) != 0;
}

// The user types one key into a panel. The key goes to the widget with the focus, or to the
// panel's window when nothing in it has the focus, as Qt delivers a typed key; false when the
// key is not one the user can type.
bool typeKey(QWidget* panel, const std::string& token) {
  if (!keyToken(token)) return false;
  const bool ctrl = token.rfind("ctrl+", 0) == 0;
  const std::string rest = ctrl ? token.substr(5) : token;
  const char c = rest[0];
  const int key =
      std::isdigit(static_cast<unsigned char>(c)) ? Qt::Key_0 + (c - '0') : Qt::Key_A + (std::tolower(c) - 'a');
  // With Ctrl held a letter types its control character, as the keyboard gives it.
  const QString text =
      ctrl ? (std::isalpha(static_cast<unsigned char>(c)) ? QString(QChar(std::tolower(c) - 'a' + 1)) : QString())
           : QString(QChar(c));
  const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
  auto send = [panel](QEvent::Type type, int k, Qt::KeyboardModifiers m, const QString& t) {
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
    QKeyEvent event(type, k, m, t);
    QApplication::sendEvent(to, &event);
  };
  if (ctrl) send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString());
  send(QEvent::KeyPress, key, modifiers, text);
  send(QEvent::KeyRelease, key, modifiers, text);
  if (ctrl) send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, QString());
  return true;
}

// Runs one script line; false with a message when the line is not understood.
bool runLine(const std::vector<std::string>& w, std::string& error) {
  Host& host = Host::instance();
  const std::string& cmd = w[0];
  auto need = [&](std::size_t n) {
    if (w.size() == n + 1) return true;
    error = cmd + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s");
    return false;
  };
  if (cmd == "notify") {
    if (!need(1)) return false;
    host.notify(w[1], host.currentDocument());
    std::printf("notify \"%s\"\n", w[1].c_str());
  } else if (cmd == "timer") {
    if (!need(1)) return false;
    char* end = nullptr;
    long n = std::strtol(w[1].c_str(), &end, 10);
    if (*end || n < 1 || n > 100000) {
      error = "timer takes 1 to 100000 passes";
      return false;
    }
    int fired = 0;
    for (long i = 0; i < n; ++i) fired += host.timerPass(1);
    std::printf("timer %ld -> %d fired\n", n, fired);
  } else if (cmd == "menu") {
    if (!need(1)) return false;
    bool ok = host.chooseMenuItem(w[1]);
    std::printf("menu \"%s\" -> %s\n", w[1].c_str(), ok ? "chosen" : "no such enabled item");
  } else if (cmd == "lookup") {
    if (!need(1)) return false;
    lookup(w[1]);
  } else if (cmd == "panels") {
    if (!need(0)) return false;
    for (const auto& p : host.panels()) {
      std::printf("panel \"%s\" %s %dx%d", p.title.c_str(), p.shown ? "shown" : "hidden", int(p.width), int(p.height));
      if (!p.menu.empty()) std::printf(" menu");
      for (const auto& m : p.menu) std::printf(" \"%s%s\"", m.enabled ? "" : "(off) ", m.text.c_str());
      std::printf("\n");
    }
  } else if (cmd == "panel-show" || cmd == "panel-hide") {
    if (!need(1)) return false;
    bool ok = host.showPanel(w[1], cmd == "panel-show");
    std::printf("%s \"%s\" -> %s\n", cmd.c_str(), w[1].c_str(), ok ? "done" : "no such panel");
  } else if (cmd == "panel-size") {
    if (!need(3)) return false;
    char* e1 = nullptr;
    char* e2 = nullptr;
    long wd = std::strtol(w[2].c_str(), &e1, 10), ht = std::strtol(w[3].c_str(), &e2, 10);
    if (*e1 || *e2 || wd < 0 || ht < 0 || wd > 10000 || ht > 10000) {
      error = "panel-size takes a width and a height of 0 to 10000";
      return false;
    }
    bool ok = host.resizePanel(w[1], AIReal(wd), AIReal(ht));
    std::printf("panel-size \"%s\" -> %s\n", w[1].c_str(), ok ? "done" : "no such panel");
  } else if (cmd == "panel-menu") {
    if (!need(2)) return false;
    bool ok = host.choosePanelMenuItem(w[1], w[2]);
    std::printf("panel-menu \"%s\" \"%s\" -> %s\n", w[1].c_str(), w[2].c_str(),
                ok ? "chosen" : "no such enabled entry");
  } else if (cmd == "undo" || cmd == "redo") {
    if (!need(0)) return false;
    bool ok = cmd == "undo" ? host.undo() : host.redo();
    std::printf("%s -> %s\n", cmd.c_str(), ok ? "done" : "nothing to do");
  } else if (cmd == "menu-item") {
    // What the user sees of a menu item: its text and whether it can be chosen.
    if (!need(1)) return false;
    const auto* menus = suite<AIMenuSuite>(kAIMenuSuite, kAIMenuSuiteVersion);
    AIMenuItemHandle item = nullptr;
    ASInt32 n = 0;
    if (menus) menus->CountMenuItems(&n);
    for (ASInt32 i = 0; i < n && !item; ++i) {
      AIMenuItemHandle h = nullptr;
      const char* name = nullptr;
      if (!menus->GetNthMenuItem(i, &h) && !menus->GetMenuItemName(h, &name) && name && w[1] == name) item = h;
    }
    if (!item) {
      std::printf("menu-item \"%s\" -> none\n", w[1].c_str());
    } else {
      AIBoolean enabled = false;
      menus->IsItemEnabled(item, &enabled);
      ai::UnicodeString text;
      menus->GetItemText(item, text);
      std::printf("menu-item \"%s\" -> \"%s\" %s\n", w[1].c_str(), text.as_UTF8().c_str(), enabled ? "on" : "off");
    }
  } else if (cmd == "tag") {
    // A tag on the document's current undo transaction, as another plug-in sets one.
    if (!need(2)) return false;
    char* end = nullptr;
    const long v = std::strtol(w[2].c_str(), &end, 10);
    if (w[2].empty() || *end || v < INT32_MIN || v > INT32_MAX) {
      error = "tag takes a name and a 32-bit number";
      return false;
    }
    const auto* undo = suite<AIUndoSuite>(kAIUndoSuite, kAIUndoSuiteVersion);
    const ASErr e = undo ? undo->SetTagOfCurrentTransaction(w[1].c_str(), ASInt32(v)) : kBadParameterErr;
    std::printf("tag \"%s\" %ld -> %s\n", w[1].c_str(), v, qxhost::resultText(e).c_str());
  } else if (cmd == "view-zoom" || cmd == "view-centre") {
    // The user zooms or scrolls the first view of the document (the host tells no plug-in; a
    // script sends "AI Document View Changed Notifier" itself).
    if (!need(cmd == "view-zoom" ? 1 : 2)) return false;
    double v[2] = {0, 0};
    for (std::size_t i = 1; i < w.size(); ++i) {
      char* end = nullptr;
      v[i - 1] = std::strtod(w[i].c_str(), &end);
      if (w[i].empty() || *end || !(v[i - 1] > -1e6 && v[i - 1] < 1e6)) {
        error = cmd + " takes numbers";
        return false;
      }
    }
    const auto* views = suite<AIDocumentViewSuite>(kAIDocumentViewSuite, kAIDocumentViewSuiteVersion);
    AIDocumentViewHandle view = nullptr;
    ASErr e = views ? views->GetNthDocumentView(0, &view) : kBadParameterErr;
    if (!e && cmd == "view-zoom") e = views->SetDocumentViewZoom(view, AIReal(v[0]));
    const AIRealPoint centre{AIReal(v[0]), AIReal(v[1])};
    if (!e && cmd == "view-centre") e = views->SetDocumentViewCenter(view, &centre);
    std::printf("%s -> %s\n", cmd.c_str(), qxhost::resultText(e).c_str());
  } else if (cmd == "view") {
    if (!need(0)) return false;
    const auto* views = suite<AIDocumentViewSuite>(kAIDocumentViewSuite, kAIDocumentViewSuiteVersion);
    AIDocumentViewHandle view = nullptr;
    AIReal zoom = 0;
    AIRealPoint centre{};
    ASErr e = views ? views->GetNthDocumentView(0, &view) : kBadParameterErr;
    if (!e) e = views->GetDocumentViewZoom(view, &zoom);
    if (!e) e = views->GetDocumentViewCenter(view, &centre);
    std::printf("view -> %s zoom %.4f centre %.3f %.3f\n", qxhost::resultText(e).c_str(), double(zoom),
                double(centre.h), double(centre.v));
  } else if (cmd == "plugins") {
    // The host's plug-ins in load order (a library that added itself at run time too), with
    // whether each has started.
    if (!need(0)) return false;
    std::string line;
    for (const auto& p : host.plugins())
      line += (line.empty() ? "" : ", ") + ("\"" + p.name + "\" ") + (p.started ? "started" : "not started");
    std::printf("plugins -> %s\n", line.empty() ? "none" : line.c_str());
  } else if (cmd == "ui-brightness") {
    // The user sets the host's interface brightness (0 darkest, 1 lightest) in its preferences.
    if (!need(1)) return false;
    char* end = nullptr;
    const double b = std::strtod(w[1].c_str(), &end);
    if (end == w[1].c_str() || *end || !(b >= 0 && b <= 1)) {
      error = "ui-brightness takes a brightness from 0 to 1";
      return false;
    }
    host.setUIBrightness(b);
    QCoreApplication::processEvents();
    std::printf("ui-brightness %s\n", w[1].c_str());
  } else if (cmd == "panel-colour") {
    // The colours a panel's contents show: the palette's window and window text of the plug-in
    // dialog the panel holds (the panel's window itself when it holds none).
    if (!need(1)) return false;
    QWidget* panel = panelWidget(w[1]);
    if (panel && !panel->inherits("QXADM_NonModalDialog"))
      for (QWidget* child : panel->findChildren<QWidget*>())
        if (child->inherits("QXADM_NonModalDialog")) {
          panel = child;
          break;
        }
    if (!panel) {
      std::printf("panel-colour \"%s\" -> no such panel\n", w[1].c_str());
    } else {
      const QPalette p = panel->palette();
      std::printf("panel-colour \"%s\" -> window %s text %s\n", w[1].c_str(),
                  p.color(QPalette::Window).name().toStdString().c_str(),
                  p.color(QPalette::WindowText).name().toStdString().c_str());
    }
  } else if (cmd == "panel-grab") {
    // A picture of a panel's contents (the plug-in's widget named like the panel), as PNG.
    if (!need(2)) return false;
    QWidget* found = nullptr;
    if (qApp)
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QString::fromStdString(w[1])) found = top;
    bool ok = false;
    if (found) {
      QCoreApplication::processEvents();
      ok = found->grab().toImage().save(QString::fromStdString(w[2]), "PNG");
    }
    std::printf("panel-grab \"%s\" -> %s\n", w[1].c_str(), !found ? "no such panel" : ok ? "written" : "not written");
  } else if (cmd == "panel-keys") {
    // The user clicks into a shown panel, into the widget named (its object name or its text;
    // "-" for none of them) and types the keys, each a letter or digit or "ctrl+" and one.
    if (w.size() < 4) {
      error = "panel-keys takes a panel, a widget (or -) and keys";
      return false;
    }
    for (std::size_t i = 3; i < w.size(); ++i) {
      if (!keyToken(w[i])) {
        error = "panel-keys: \"" + w[i] + "\" is not a letter or digit, nor \"ctrl+\" and one";
        return false;
      }
    }
    bool shown = false;
    for (const auto& p : host.panels())
      if (p.title == w[1]) shown = p.shown;
    QWidget* panel = shown ? panelWidget(w[1]) : nullptr;
    QWidget* target = nullptr;
    const char* answer = "typed";
    if (!panel) {
      answer = "no such panel shown";
    } else {
      panel->activateWindow();
      QApplication::setActiveWindow(panel);
      QCoreApplication::processEvents();
      if (w[2] != "-") {
        const QString name = QString::fromStdString(w[2]);
        for (QWidget* child : panel->findChildren<QWidget*>()) {
          const QVariant text = child->property("text");
          if (child->objectName() == name || (text.isValid() && text.toString() == name)) {
            target = child;
            break;
          }
        }
      }
      if (w[2] != "-" && !target) {
        answer = "no such widget";
      } else if (target) {
        target->setFocus(Qt::MouseFocusReason);
      } else if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
      }
      if (w[2] == "-" || target) {
        for (std::size_t i = 3; i < w.size(); ++i) typeKey(panel, w[i]);
        QCoreApplication::processEvents();
      }
    }
    std::printf("panel-keys \"%s\" -> %s\n", w[1].c_str(), answer);
  } else if (cmd == "main-window") {
    // What the host's main window got posted since the last look.
    if (!need(0)) return false;
    const std::vector<std::string> messages = host.takeMainWindowMessages();
    std::string line;
    for (const std::string& m : messages) line += (line.empty() ? "" : ", ") + m;
    std::printf("main-window -> %s\n", messages.empty() ? "nothing" : line.c_str());
  } else if (cmd == "close") {
    // The user closes the current document; the first one left becomes current (the host
    // sends the closing notifiers only).
    if (!need(0)) return false;
    qxhost::Document* d = host.currentDocument();
    if (d) host.closeDocument(*d);
    std::printf("close -> %s\n", d ? "closed" : "no document");
  } else if (cmd == "changed") {
    if (!need(0)) return false;
    host.documentChanged();
    std::printf("changed\n");
  } else if (cmd == "open") {
    if (!need(1)) return false;
    AIDocumentHandle d = nullptr;
    ASErr e =
        suite<AIDocumentListSuite>(kAIDocumentListSuite, kAIDocumentListSuiteVersion)->Open(ai::FilePath(w[1]), &d);
    std::printf("call \"AI Document List Suite\" Open \"%s\" -> %s\n", w[1].c_str(), qxhost::resultText(e).c_str());
  } else if (cmd == "count-layers") {
    if (!need(0)) return false;
    ASInt32 n = 0;
    ASErr e = suite<AILayerSuite>(kAILayerSuite, kAILayerSuiteVersion)->CountLayers(&n);
    std::printf("call \"AI Layer Suite\" CountLayers -> %s (%d)\n", qxhost::resultText(e).c_str(), n);
  } else if (cmd == "count-custom-colors") {
    if (!need(0)) return false;
    ASInt32 n = 0;
    ASErr e = suite<AICustomColorSuite>(kAICustomColorSuite, kAICustomColorSuiteVersion)->CountCustomColors(&n);
    std::printf("call \"AI Custom Color Suite\" CountCustomColors -> %s (%d)\n", qxhost::resultText(e).c_str(), n);
  } else if (cmd == "get-int") {
    if (!need(1)) return false;
    auto* doc = suite<AIDocumentSuite>(kAIDocumentSuite, kAIDocumentSuiteVersion);
    auto* dict = suite<AIDictionarySuite>(kAIDictionarySuite, kAIDictionarySuiteVersion);
    AIDictionaryRef d = nullptr;
    ASErr e = doc->GetDictionary(&d);
    ASInt32 v = 0;
    if (!e) {
      e = dict->GetIntegerEntry(d, dict->Key(w[1].c_str()), &v);
      dict->Release(d);
    }
    std::printf("call \"AI Dictionary Suite\" GetIntegerEntry \"%s\" -> %s (%d)\n", w[1].c_str(),
                qxhost::resultText(e).c_str(), v);
  } else {
    error = "unknown script command \"" + cmd + "\"";
    return false;
  }
  return true;
}

bool runScript(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the script";
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (n > 100000) {
      error = path + ": more than 100000 lines";
      return false;
    }
    if (line.size() > 4096) {
      error = path + ":" + std::to_string(n) + ": a line longer than 4096 characters";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> w;
    std::string e;
    if (!words(line, w)) {
      error = path + ":" + std::to_string(n) + ": a quote is not closed";
      return false;
    }
    if (!runLine(w, e)) {
      error = path + ":" + std::to_string(n) + ": " + e;
      return false;
    }
  }
  return true;
}

int cmdCheckScene(const std::vector<std::string>& args) {
  // Only the scene's options: the others belong to run.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (isHelp(args[i])) return usage(nullptr, true, "check-scene");
    if (args[i] == "--scene" || args[i] == "--dump-scene") {
      ++i;
    } else {
      return usage(("check-scene takes --scene and --dump-scene, not " + args[i]).c_str(), false, "check-scene");
    }
  }
  Options o;
  std::string error;
  if (!parseOptions(args, o, error)) return usage(error.c_str(), false, "check-scene");
  if (o.scene.empty()) return usage("check-scene needs --scene", false, "check-scene");
  qxhost::Document* d = qxhost::scene::loadScene(Host::instance(), o.scene, error);
  if (!d) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }
  if (!o.dump.empty() && !qxhost::scene::writeScene(*d, o.dump, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("scene %s: %zu layers, %zu custom colours\n", o.scene.c_str(), d->layers.size(), d->customColors.size());
  return 0;
}

int cmdRun(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!parseOptions(args, o, error)) return usage(error.c_str(), false, "run");
  if (o.help) return usage(nullptr, true, "run");
  // Every argument is checked before a plug-in loads (a plug-in's start prints and alerts).
  if (o.pluginsDir.empty() && o.plugins.empty()) return usage("run needs --plugins or --plugin", false, "run");
  if (!o.road.empty() && o.road != "start" && o.road != "lookup" && o.road != "menu")
    return usage(("unknown road \"" + o.road + "\" (start, lookup, menu)").c_str(), false, "run");
  // A name as the user typed it: spaces around it are not part of it.
  const std::size_t first = o.name.find_first_not_of(" \t");
  o.name =
      first == std::string::npos ? std::string() : o.name.substr(first, o.name.find_last_not_of(" \t") - first + 1);
  if ((o.road == "lookup" || o.road == "menu") && o.name.empty())
    return usage(("--road " + o.road + " needs --name").c_str(), false, "run");
  // The colour database by hostsim's rule: one that is there but cannot be used stops the run
  // before a plug-in starts (the kernel would only fail to start); a look-up without one is
  // told first why no book can answer it.
  {
    const std::string common = qxhost::colourdb::CommonDocuments();
    const qxhost::colourdb::Inspection db = qxhost::colourdb::Inspect(common, false);
    if (db.state == qxhost::colourdb::State::kBroken) {
      std::fprintf(stderr, "hostsim: error: %s; %s\n", db.problem.c_str(), db.remedy.c_str());
      return 1;
    }
    if (db.state == qxhost::colourdb::State::kMissing && o.road == "lookup")
      std::fprintf(stderr, "hostsim: warning: %s, so no ink book can answer the look-up; %s\n", db.problem.c_str(),
                   db.remedy.c_str());
  }
  gVerbose = o.verbose;
  Host& host = Host::instance();
  qxhost::HostSettings s;
  s.verbose = o.verbose;
  s.messageTimeoutSeconds = o.timeout;
  s.failRasterTilesAfter = o.failRasterTilesAfter;
  s.folders = o.folders;
  // --interact: the user is there (dialogs run) and acts as the steps say.
  if (!o.interact.empty()) {
    if (!qxhost::dialogs::loadSteps(o.interact, error)) {
      std::fprintf(stderr, "hostsim: %s\n", error.c_str());
      return 1;
    }
    s.interactionLevel = 1;
    qxhost::dialogs::arm();
  }
  // Folders not given: the plug-ins folder (that of --plugins, else of the first --plugin) holds
  // the plug-ins' data folders too, preferences lie beside the preferences file, temporary
  // files go to $TMPDIR (else /tmp).
  // Plug-ins refuse to start without the data folder (their translations lie below it).
  std::string pluginFolder = o.pluginsDir;
  if (pluginFolder.empty() && !o.plugins.empty() && o.plugins[0].find('/') != std::string::npos)
    pluginFolder = o.plugins[0].substr(0, std::max<std::size_t>(o.plugins[0].find_last_of('/'), 1));
  if (!pluginFolder.empty()) {
    s.folders.emplace(kAIPluginsFolderType, pluginFolder);
    s.folders.emplace(kAIPluginDataFolderType, pluginFolder);
  }
  if (!o.preferences.empty() && o.preferences[0] == '/')
    s.folders.emplace(kAIPreferencesFolderType,
                      o.preferences.substr(0, std::max<std::size_t>(o.preferences.find_last_of('/'), 1)));
  const char* tmp = std::getenv("TMPDIR");
  s.folders.emplace(kAITemporaryFolderType, tmp && tmp[0] == '/' ? tmp : "/tmp");
  host.configure(s);
  if (o.trace) {
    host.setTrace([](const std::string& l) { std::printf("trace: %s\n", l.c_str()); });
    host.traceSuiteCalls();
  }
  qxhost::installMessageGuards(70);
  host.setDocumentReader(
      [](const std::string& path, std::string& err) { return qxhost::scene::loadScene(Host::instance(), path, err); });
  // The host's preferences: a missing file starts an empty store, a damaged one stops the run.
  if (!o.preferences.empty() && ::access(o.preferences.c_str(), F_OK) == 0 &&
      !host.loadPreferences(o.preferences, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }

  // The document first: a scene that does not load stops the run before any plug-in starts.
  qxhost::Document* doc = nullptr;
  if (!o.scene.empty()) {
    doc = qxhost::scene::loadScene(host, o.scene, error);
    if (!doc) {
      std::fprintf(stderr, "hostsim: %s\n", error.c_str());
      return 1;
    }
  }
  if (!o.pluginsDir.empty() && !host.loadPluginFolder(o.pluginsDir, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    return 1;
  }
  for (auto& p : o.plugins)
    if (!host.loadPlugin(p, error)) {
      std::fprintf(stderr, "hostsim: %s\n", error.c_str());
      return 1;
    }
  auto reports = host.startApplication();
  int rc = reports.empty() ? 0 : 3;
  if (doc) host.openDocument(*doc);

  if (o.road == "lookup") {
    if (lookup(o.name) != 0 && rc == 0) rc = 1;
  } else if (o.road == "menu") {
    if (!host.chooseMenuItem(o.name)) {
      std::fprintf(stderr, "hostsim: no enabled menu item \"%s\"\n", o.name.c_str());
      rc = 1;
    }
  }
  if (!o.script.empty() && !runScript(o.script, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    rc = 1;
  }
  if (!o.dump.empty() && host.currentDocument() && !qxhost::scene::writeScene(*host.currentDocument(), o.dump, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    rc = 1;
  }
  host.shutdownApplication();
  if (!o.interact.empty())
    for (const auto& p : qxhost::dialogs::problems()) {
      std::fprintf(stderr, "hostsim: %s: %s\n", o.interact.c_str(), p.c_str());
      rc = rc == 0 ? 1 : rc;
    }
  if (!o.preferences.empty() && !host.savePreferences(o.preferences, error)) {
    std::fprintf(stderr, "hostsim: %s\n", error.c_str());
    rc = 1;
  }
  for (auto& a : host.alerts()) std::printf("alert: %s\n", a.c_str());
  return rc;
}

// The sub-commands: the host's own, and those that libraries built above the host register
// (the cloud-library synchronisation, for one). Made on first use, so that registrations
// from other sources' static initialisers find it whatever the order of initialisation.
std::map<std::string, qxhost::HostsimCommand>& Commands() {
  static std::map<std::string, qxhost::HostsimCommand> commands = {
      {"run", cmdRun},
      {"check-scene", cmdCheckScene},
  };
  return commands;
}

}  // namespace

bool qxhost::RegisterHostsimCommand(const std::string& name, HostsimCommand command, const std::string& summary) {
  if (!Commands().emplace(name, std::move(command)).second) return false;
  Summaries()[name] = summary;
  return true;
}

bool qxhost::RegisterHostsimStartup(std::function<void()> step) {
  StartupSteps().push_back(std::move(step));
  return true;
}

int main(int argc, char** argv) {
  // The feature plug-ins run Qt; without a display it draws offscreen instead of aborting.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("a command or options are needed");
  if (isHelp(args[0])) return usage(nullptr, true);
  // "hostsim --verbose ..." and the like: options without a command are run's.
  std::string cmd = "run";
  if (args[0].rfind("--", 0) != 0) {
    cmd = args[0];
    args.erase(args.begin());
  }
  auto it = Commands().find(cmd);
  if (it == Commands().end()) return usage(("unknown command " + cmd).c_str());
  for (const auto& step : StartupSteps()) step();
  return it->second(args);
}
