// Filling a list with 100 000 entries: the kit's list box against a plain QListWidget.
#include <benchmark/benchmark.h>

#include <QListWidget>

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

void BM_QListWidgetFill(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto* dialog = new BenchDialog();
  // The same view settings as the kit's list box, so that only the kit's own work differs.
  auto* list = new QListWidget(dialog);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->ensurePolished();
  for (auto _ : state) {
    for (const std::string& t : Texts()) new QListWidgetItem(QString::fromUtf8(t.c_str()), list);
    benchmark::DoNotOptimize(list->count());
    state.PauseTiming();
    list->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  delete dialog;
}
BENCHMARK(BM_QListWidgetFill)->Unit(benchmark::kMillisecond);

}  // namespace
