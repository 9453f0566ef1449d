// Filling a list with 100 000 entries: the kit's list box against a plain QListWidget.
#include <benchmark/benchmark.h>

#include <QListWidget>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_listbox.h"
#include "zrw_aiplugin.h"

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "Dialog kit benchmarks"; }

namespace {

constexpr int kEntries = 100000;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    t.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) t.push_back("PANTONE " + std::to_string(i) + " C");
    return t;
  }();
  return texts;
}

class BenchDialog : public qQXADM::QXADM_ModalDialog {
 public:
  BenchDialog() : QXADM_ModalDialog(false) {}
};

void BM_KitListBoxFill(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto* dialog = new BenchDialog();
  auto* list = new qQXADM::QXADM_ListBox(dialog, true);
  for (auto _ : state) {
    for (const std::string& t : Texts()) new qQXADM::QXADM_ListEntry(list, t.c_str(), false);
    benchmark::DoNotOptimize(list->NumberOfEntries());
    state.PauseTiming();
    list->RemoveAllEntries();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  delete dialog;
}
BENCHMARK(BM_KitListBoxFill)->Unit(benchmark::kMillisecond);

// The peers fill a plain QListWidget with the same view settings as the kit's list box, so that
// only the kit's own work differs. Each iteration converts the same UTF-8 texts.
QListWidget* MakePlainList(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->ensurePolished();
  return list;
}

// The idiomatic bulk fill: one insertion of all rows.
void BM_QListWidgetAddItems(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto* dialog = new BenchDialog();
  QListWidget* list = MakePlainList(dialog);
  for (auto _ : state) {
    QStringList texts;
    texts.reserve(kEntries);
    for (const std::string& t : Texts()) texts.append(QString::fromUtf8(t.c_str()));
    list->addItems(texts);
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  delete dialog;
}
BENCHMARK(BM_QListWidgetAddItems)->Unit(benchmark::kMillisecond);

// Row by row as the kit does it: the row joins the list, then gets its text.
void BM_QListWidgetRowByRow(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto* dialog = new BenchDialog();
  QListWidget* list = MakePlainList(dialog);
  for (auto _ : state) {
    for (const std::string& t : Texts()) (new QListWidgetItem(list))->setText(QString::fromUtf8(t.c_str()));
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  delete dialog;
}
BENCHMARK(BM_QListWidgetRowByRow)->Unit(benchmark::kMillisecond);

}  // namespace
