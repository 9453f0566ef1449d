// The scripted user of hostsim --interact (see dialog_driver.h). The plug-ins make the Qt
// application; the driver starts with it and looks at the modal dialog every few
// milliseconds while a dialog's event loop runs. Actions that may close the dialog or open
// another one run queued, after the driver's own tick has returned.
#include "dialog_driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <fstream>

namespace qxhost::dialogs {
namespace {

struct Step {
  std::vector<std::string> words;
  int line = 0;
};

struct Driver {
  std::vector<Step> steps;
  std::size_t next = 0;
  std::vector<std::string> problems;
  bool failed = false;
  bool armed = false;
  QPointer<QWidget> acting;  // the dialog of a queued action, not looked at again until it ran
};
Driver& driver() {
  static Driver d;
  return d;
}

void say(const std::string& line) {
  std::printf("dialog: %s\n", line.c_str());
  std::fflush(stdout);
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// The widget a step names inside the dialog: object name first, then the visible texts.
QWidget* findWidget(QWidget* dialog, const QString& key) {
  const QList<QWidget*> all = dialog->findChildren<QWidget*>();
  // Of two widgets of one name (a hidden one among them), the one the user sees.
  for (QWidget* w : all)
    if (w->objectName() == key && w->isVisibleTo(dialog)) return w;
  for (QWidget* w : all)
    if (w->objectName() == key) return w;
  for (QWidget* w : all) {
    if (!w->isVisibleTo(dialog)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && plain(b->text()) == key) return b;
    if (auto* l = qobject_cast<QLabel*>(w); l && plain(l->text()) == key) return l->buddy() ? l->buddy() : l;
    if (auto* e = qobject_cast<QLineEdit*>(w); e && e->placeholderText() == key) return e;
  }
  return nullptr;
}

// A line edit for typing: the widget itself or the one it holds (search fields do).
QLineEdit* lineEditOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) return c->lineEdit();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->findChild<QLineEdit*>();
  return w->findChild<QLineEdit*>();
}

bool isNumber(const std::string& s) {
  return !s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Selects a row by number or text; false when there is none.
bool selectRow(QWidget* w, const std::string& row) {
  const QString text = QString::fromStdString(row);
  const int number = isNumber(row) ? std::stoi(row) : -1;
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    const int i = number >= 0 ? number : c->findText(text);
    if (i < 0 || i >= c->count()) return false;
    c->setCurrentIndex(i);
    return true;
  }
  // A widget that holds a list (a list with its check box below) selects in its list.
  auto* view = qobject_cast<QAbstractItemView*>(w);
  if (!view) view = w->findChild<QAbstractItemView*>();
  if (!view || !view->model()) return false;
  QAbstractItemModel* m = view->model();
  QModelIndex found;
  if (number >= 0) {
    if (number < m->rowCount(view->rootIndex())) found = m->index(number, 0, view->rootIndex());
  } else {
    const QModelIndexList hits =
        m->match(m->index(0, 0, view->rootIndex()), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (!hits.isEmpty()) found = hits.first();
  }
  if (!found.isValid()) return false;
  view->setCurrentIndex(found);
  if (view->selectionModel())
    view->selectionModel()->select(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(found);
  return true;
}

void closeDialog(QWidget* dialog, bool accept) {
  if (auto* d = qobject_cast<QDialog*>(dialog))
    accept ? d->accept() : d->reject();
  else
    dialog->close();
}

// A step that does not fit: reported; the dialog is cancelled and no further step runs.
void fail(QWidget* dialog, const Step& s, const std::string& why) {
  Driver& d = driver();
  d.failed = true;
  d.problems.push_back("step at line " + std::to_string(s.line) + " \"" + s.words[0] + "\": " + why);
  say("cancelled: " + why);
  QPointer<QWidget> target(dialog);
  d.acting = dialog;
  QMetaObject::invokeMethod(
      qApp,
      [target] {
        if (target) closeDialog(target, false);
      },
      Qt::QueuedConnection);
}

std::string titleOf(QWidget* w) {
  const QString t = w->windowTitle();
  return (t.isEmpty() ? w->objectName() : t).toStdString();
}

// Runs the next step against the dialog; one step per tick.
void runStep(QWidget* dialog) {
  Driver& d = driver();
  if (d.failed || d.next >= d.steps.size()) {
    const std::string title = titleOf(dialog);
    if (!d.failed) d.problems.push_back("dialog \"" + title + "\" opened after the last step");
    say("cancelled \"" + title + "\": no step left");
    d.acting = dialog;
    QPointer<QWidget> target(dialog);
    QMetaObject::invokeMethod(
        qApp,
        [target] {
          if (target) closeDialog(target, false);
        },
        Qt::QueuedConnection);
    return;
  }
  const Step& s = d.steps[d.next];
  const std::vector<std::string>& w = s.words;
  const std::string& cmd = w[0];
  auto argument = [&](std::size_t i) { return QString::fromStdString(w[i]); };
  QPointer<QWidget> target(dialog);
  if (cmd == "dialog") {
    const QString key = argument(1);
    if (dialog->windowTitle() != key && dialog->objectName() != key)
      return fail(dialog, s, "the open dialog is \"" + titleOf(dialog) + "\"");
    say("dialog \"" + w[1] + "\"");
  } else if (cmd == "set") {
    QWidget* x = findWidget(dialog, argument(1));
    QLineEdit* e = x ? lineEditOf(x) : nullptr;
    if (auto* c = qobject_cast<QComboBox*>(x); c && !c->isEditable()) {
      if (!selectRow(c, w[2])) return fail(dialog, s, "\"" + w[1] + "\" has no item \"" + w[2] + "\"");
    } else if (!e) {
      return fail(dialog, s, x ? "\"" + w[1] + "\" takes no text" : "no widget \"" + w[1] + "\"");
    } else {
      // As typing does: the edit signals come, then the end of the edit.
      e->setFocus();
      e->selectAll();
      if (w[2].empty())
        e->del();
      else
        e->insert(argument(2));
      emit e->editingFinished();
    }
    say("set \"" + w[1] + "\" \"" + w[2] + "\"");
  } else if (cmd == "select") {
    QWidget* x = findWidget(dialog, argument(1));
    if (!x) return fail(dialog, s, "no widget \"" + w[1] + "\"");
    if (!selectRow(x, w[2])) return fail(dialog, s, "\"" + w[1] + "\" has no row \"" + w[2] + "\"");
    say("select \"" + w[1] + "\" \"" + w[2] + "\"");
  } else if (cmd == "press") {
    auto* b = qobject_cast<QAbstractButton*>(findWidget(dialog, argument(1)));
    if (!b) return fail(dialog, s, "no button \"" + w[1] + "\"");
    if (!b->isEnabled() || !b->isVisibleTo(dialog)) return fail(dialog, s, "the button \"" + w[1] + "\" is off");
    say("press \"" + w[1] + "\"");
    ++d.next;
    d.acting = dialog;
    QPointer<QAbstractButton> button(b);
    QMetaObject::invokeMethod(
        qApp,
        [button] {
          if (button) button->click();
        },
        Qt::QueuedConnection);
    return;
  } else if (cmd == "resize") {
    if (!isNumber(w[1]) || !isNumber(w[2]) || std::stoi(w[1]) > 10000 || std::stoi(w[2]) > 10000)
      return fail(dialog, s, "resize takes a width and a height of 0 to 10000");
    dialog->resize(std::stoi(w[1]), std::stoi(w[2]));
    say("resize " + w[1] + " " + w[2]);
  } else if (cmd == "shows") {
    // Some visible text of the dialog (a label or a read-only text) holds the text.
    const QString key = argument(1);
    bool seen = false;
    for (QWidget* x : dialog->findChildren<QWidget*>()) {
      if (!x->isVisibleTo(dialog)) continue;
      if (auto* l = qobject_cast<QLabel*>(x); l && plain(l->text()).contains(key)) seen = true;
      if (auto* t = qobject_cast<QTextEdit*>(x); t && t->toPlainText().contains(key)) seen = true;
      if (auto* t = qobject_cast<QPlainTextEdit*>(x); t && t->toPlainText().contains(key)) seen = true;
    }
    if (!seen) return fail(dialog, s, "the dialog does not show \"" + w[1] + "\"");
    say("shows \"" + w[1] + "\"");
  } else if (cmd == "grab") {
    if (!dialog->grab().toImage().save(argument(1), "PNG")) return fail(dialog, s, "cannot write " + w[1]);
    say("grab \"" + w[1] + "\"");
  } else if (cmd == "accept" || cmd == "cancel") {
    say(cmd);
    ++d.next;
    d.acting = dialog;
    const bool accept = cmd == "accept";
    QMetaObject::invokeMethod(
        qApp,
        [target, accept] {
          if (target) closeDialog(target, accept);
        },
        Qt::QueuedConnection);
    return;
  }
  ++d.next;
}

void tick() {
  Driver& d = driver();
  static bool busy = false;  // a step never runs inside another
  if (busy) return;
  struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
  } guard;
  QWidget* dialog = QApplication::activeModalWidget();
  if (!dialog || !dialog->isVisible()) return;
  // The dialog a queued action was for waits for that action to have run (a queued call runs
  // before the next tick; a press that opened another dialog leaves that one on top).
  if (d.acting == dialog) {
    d.acting = nullptr;
    return;
  }
  d.acting = nullptr;
  runStep(dialog);
}

void start() {
  // Runs from the application's constructor: the timer starts once its event loop runs.
  QMetaObject::invokeMethod(
      qApp,
      [] {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, qApp, &tick);
        timer->start(20);
      },
      Qt::QueuedConnection);
}

}  // namespace

bool splitWords(const std::string& line, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      auto e = line.find('"', i + 1);
      if (e == std::string::npos) return false;
      out.push_back(line.substr(i + 1, e - i - 1));
      i = e + 1;
    } else {
      auto e = line.find_first_of(" \t", i);
      out.push_back(line.substr(i, e == std::string::npos ? std::string::npos : e - i));
      i = e == std::string::npos ? line.size() : e;
    }
  }
  return true;
}

bool loadSteps(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the dialog steps";
    return false;
  }
  struct Form {
    const char* name;
    std::size_t words;
  };
  static const Form kForms[] = {{"dialog", 2}, {"set", 3},    {"select", 3}, {"press", 2}, {"resize", 3},
                                {"grab", 2},   {"accept", 1}, {"cancel", 1}, {"shows", 2}};
  std::vector<Step> steps;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    const std::string at = path + ":" + std::to_string(++n) + ": ";
    if (n > 10000) {
      error = path + ": more than 10000 lines";
      return false;
    }
    if (line.size() > 4096) {
      error = at + "a line longer than 4096 characters";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    Step s;
    s.line = n;
    if (!splitWords(line, s.words)) {
      error = at + "a quote is not closed";
      return false;
    }
    const Form* form = nullptr;
    for (const Form& f : kForms)
      if (s.words[0] == f.name) form = &f;
    if (!form) {
      error = at + "unknown step \"" + s.words[0] + "\" (dialog, set, select, press, resize, grab, accept, cancel)";
      return false;
    }
    if (s.words.size() != form->words) {
      error =
          at + s.words[0] + " takes " + std::to_string(form->words - 1) + " argument" + (form->words == 2 ? "" : "s");
      return false;
    }
    steps.push_back(std::move(s));
  }
  driver().steps = std::move(steps);
  driver().next = 0;
  return true;
}

void arm() {
  Driver& d = driver();
  if (d.armed) return;
  d.armed = true;
  qAddPreRoutine(&start);  // at once when the application exists already
}

std::vector<std::string> problems() {
  Driver& d = driver();
  std::vector<std::string> out = d.problems;
  if (!d.failed)
    for (std::size_t i = d.next; i < d.steps.size(); ++i)
      out.push_back("step at line " + std::to_string(d.steps[i].line) + " \"" + d.steps[i].words[0] +
                    "\" never ran: no dialog was open for it");
  return out;
}

}  // namespace qxhost::dialogs
