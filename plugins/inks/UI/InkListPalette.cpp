#include "InkListPalette.h"

#include "OutsideSuites.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cstring>

#include "InkPropDialog.h"
#include "ZRInksPlugin.h"
#include "QuorKernelSuites.h"
#include "qxadm/qxadm_labels.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

constexpr int kFirstColumn = 41;
constexpr const char* kColumnsSection = "VelmoraLIVE/InkManager/Palette";

void CopyName(char* buffer, const char* text) {
  if (!buffer) return;
  std::strncpy(buffer, text ? text : "", kZRInkNameBytes - 1);
  buffer[kZRInkNameBytes - 1] = 0;
}

InkUsageEntry MainScreeningOf(const ZR_InkSuite* suite, ZR_InkRef ink) {
  InkUsageEntry e{};
  e.kind = kZRUsageMainScreening;
  suite->GetInkName(ink, e.inkName);
  return e;
}

// Paints the rows: number and swatch, name, type and library, each column clipped to its stop.
class RowPainter : public QStyledItemDelegate {
 public:
  RowPainter(InkListPalette* palette, QObject* owner) : QStyledItemDelegate(owner), palette_(palette) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(100, palette_->RowHeight());
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ZR_InkList* list = palette_->List();
    auto* row = dynamic_cast<ZR_InkListEntry*>(list->EntryFromIndex(index));
    if (!row) return;
    const ZR_InkSuite* suite = palette_->Suite();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(r, selected ? pal.highlight() : pal.base());
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    // Number, right-aligned in the first 16 pixels; the swatch 20 pixels in.
    p->drawText(QRect(r.left(), r.top(), 16, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(index.row() + 1));
    if (!row->SwatchComputed()) row->ComputeSwatchColor(suite);
    const QRect swatch(r.left() + 20, r.top() + (r.height() - 17) / 2, 17, 17);
    p->fillRect(swatch, QColor(row->rgb[0] >> 8, row->rgb[1] >> 8, row->rgb[2] >> 8));
    const QPen textPen = p->pen();
    p->setPen(pal.color(QPalette::Shadow));
    p->drawRect(swatch.adjusted(0, 0, -1, -1));
    p->setPen(textPen);
    int column = 1;
    auto cell = [&](const QString& text) {
      const int left = list->StopX(column - 1), right = list->StopX(column);
      ++column;
      const QRect c(r.left() + left + 3, r.top(), std::max(0, right - left - 3), r.height());
      p->drawText(c, Qt::AlignLeft | Qt::AlignVCenter, p->fontMetrics().elidedText(text, Qt::ElideRight, c.width()));
    };
    char name[kZRInkNameBytes] = {};
    suite->GetInkName(row->Ink(), name);
    cell(QString::fromUtf8(QX_TranslateDomainText("inkname", name, false)));
    if (list->ShowsType()) {
      char type[kZRInkNameBytes] = {};
      suite->GetInkTypeName(row->Ink(), type);
      cell(QString::fromUtf8(QX_TranslateText(type)));
    }
    if (list->ShowsLibrary()) {
      QString book;
      if (const VornInkBookSuite* books = palette_->BookSuite()) {
        char kind[kZRInkNameBytes] = {};
        suite->GetInkKindName(row->Ink(), kind);
        const char* colour = name;
        if (std::strncmp(name, "Process ", 8) == 0 && std::strncmp(kind, "Process ", 8) == 0) colour = name + 8;
        ASUnicode wide[256] = {};
        if (books->GetBookUnicodeNameOfColor(colour, wide, 256))
          book = QString::fromUtf16(reinterpret_cast<const char16_t*>(wide));
      }
      cell(book);
    }
    p->restore();
  }

 private:
  InkListPalette* palette_;
};

}  // namespace

// ---------------------------------------------------------------- rows

ZR_InkListEntry::ZR_InkListEntry(QXADM_TabListBox* list, ZR_InkRef ink) : ZR_BaseInkListEntry(list, ink) {}

bool ZR_InkListEntry::ComputeSwatchColor(const ZR_InkSuite* suite) {
  AIFloat in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
  ASInt32 space = -1;
  char name[kZRInkNameBytes] = {};
  suite->GetInkName(Ink(), name);
  static const char* const kProcess[4] = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
  for (int p = 0; p < 4 && space < 0; ++p)
    if (std::strcmp(name, kProcess[p]) == 0) in[p] = 1, space = kAICMYKColorSpace;
  if (space < 0) {
    AIColor c{};
    if (suite->GetInkColor(Ink(), &c)) return false;
    if (c.kind == kGrayColor) {
      in[3] = static_cast<AIFloat>(c.c.g.gray), space = kAICMYKColorSpace;
    } else if (c.kind == kFourColor) {
      in[0] = c.c.f.cyan, in[1] = c.c.f.magenta, in[2] = c.c.f.yellow, in[3] = c.c.f.black;
      space = kAICMYKColorSpace;
    } else if (c.kind == kCustomColor && sAICustomColorSuite) {
      AICustomColor cc{};
      if (sAICustomColorSuite->GetCustomColor(c.c.c.color, &cc)) return false;
      if (cc.kind == kCustomFourColor) {
        in[0] = cc.c.f.cyan, in[1] = cc.c.f.magenta, in[2] = cc.c.f.yellow, in[3] = cc.c.f.black;
        space = kAICMYKColorSpace;
      } else if (cc.kind == kCustomThreeColor) {
        in[0] = cc.c.rgb.red, in[1] = cc.c.rgb.green, in[2] = cc.c.rgb.blue;
        space = kAIRGBColorSpace;
      } else {
        in[0] = cc.c.lab.l, in[1] = cc.c.lab.a, in[2] = cc.c.lab.b;
        space = kAILabColorSpace;
      }
    }
  }
  if (space < 0) return false;
  if (space == kAIRGBColorSpace) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
  } else {
    AIBoolean inGamut = true;
    if (!sAIColorConversionSuite ||
        sAIColorConversionSuite->ConvertSampleColor(space, in, kAIRGBColorSpace, out, &inGamut))
      return false;
  }
  for (int i = 0; i < 3; ++i) {
    const double v = std::min(1.0, std::max(0.0, static_cast<double>(out[i])));
    rgb[i] = static_cast<unsigned short>(v * 65535);
  }
  computed_ = true;
  return true;
}

// ---------------------------------------------------------------- the list box

ZR_InkList::ZR_InkList(QXADM_ItemParent* parent, InkListPalette* palette, bool editable)
    : QXADM_TabListBox(parent, true, false), palette_(palette), editable_(editable) {
  setUniformItemSizes(true);
  setDragDropMode(editable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDragEnabled(editable);
  setDropIndicatorShown(editable);
}

void ZR_InkList::CollectSelection(std::vector<InkUsageEntry>& out) {
  out.clear();
  for (ZR_InkListEntry* row : palette_->SelectedRows()) out.push_back(MainScreeningOf(palette_->Suite(), row->Ink()));
}

void ZR_InkList::ShowSelectionProperties() {
  const ZR_InkSuite* suite = palette_->Suite();
  std::vector<InkUsageEntry> rows;
  CollectSelection(rows);
  if (rows.empty() || busy_) return;
  busy_ = true;
  ZR_InkPropDialog dialog(suite, rows.data(), static_cast<int>(rows.size()));
  if (!dialog.Cancelled()) {
    const bool was = suite->SetInkNotificationsSuspended(true) != 0;
    if (!was && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Will Update", nullptr);
    ZR_ApplyInkProperties(suite, rows, dialog.Type(), dialog.Ruling(), dialog.Angle(), dialog.DotShape().c_str());
    suite->SetInkNotificationsSuspended(was);
    if (!was && sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Updated", nullptr);
  }
  busy_ = false;
}

bool ZR_InkList::OnEntryEvent(ZR_InkListEntry* row, int kind) {
  (void)row;
  if (!editable_) return true;  // consumed: neither the panel nor the list acts on it
  ZR_TCallback* callback = palette_->Callback();
  if (kind == 1000) {
    if (busy_) return false;
    if (callback && callback->OnListEvent(1000)) return true;
    ShowSelectionProperties();
    return true;
  }
  if (kind == 2) return callback && callback->OnListEvent(2);
  return false;
}

namespace {
ZR_InkListEntry* RowAt(ZR_InkList* list, const QPoint& at) {
  const QModelIndex index = list->indexAt(at);
  return index.isValid() ? dynamic_cast<ZR_InkListEntry*>(list->EntryFromIndex(index)) : nullptr;
}
}  // namespace

// A row offers its mouse events to the list first; only an event the list leaves unhandled
// reaches the list box itself.
void ZR_InkList::mousePressEvent(QMouseEvent* e) {
  if (OnEntryEvent(RowAt(this, e->pos()), 2)) {
    e->accept();
    return;
  }
  QXADM_TabListBox::mousePressEvent(e);
}

void ZR_InkList::mouseDoubleClickEvent(QMouseEvent* e) {
  if (OnEntryEvent(RowAt(this, e->pos()), 1000)) {
    e->accept();
    return;
  }
  QXADM_TabListBox::mouseDoubleClickEvent(e);
}

void ZR_InkList::dragMoveEvent(QDragMoveEvent* e) {
  if (!editable_) {
    e->ignore();
    return;
  }
  QXADM_TabListBox::dragMoveEvent(e);
  const DropIndicatorPosition at = dropIndicatorPosition();
  if (at == AboveItem || at == BelowItem)
    e->acceptProposedAction();
  else
    e->ignore();
}

void ZR_InkList::dropEvent(QDropEvent* e) {
  const DropIndicatorPosition at = dropIndicatorPosition();
  if (!editable_ || (at != AboveItem && at != BelowItem)) {
    e->ignore();
    return;
  }
  QXADM_TabListBox::dropEvent(e);
  TakeShownOrder();
}

void ZR_InkList::TakeShownOrder() {
  // The document ink list takes the order shown, one undoable move per row after the first.
  const ZR_InkSuite* suite = palette_->Suite();
  std::vector<ZR_InkListEntry*> rows = palette_->Rows();
  AIAppContextHandle context = nullptr;
  if (sAIContextSuite)
    sAIContextSuite->PushAppContext(GetInksPlugin() ? GetInksPlugin()->GetPluginRef() : nullptr, &context);
  const bool was = suite->SetInkNotificationsSuspended(true) != 0;
  for (size_t i = 1; i < rows.size(); ++i) suite->MoveInkAfter(rows[i - 1]->Ink(), rows[i]->Ink());
  suite->SetInkNotificationsSuspended(was);
  if (sAIContextSuite) sAIContextSuite->PopAppContext(context);
  if (sAINotifierSuite) sAINotifierSuite->Notify("QD Inks Updated", nullptr);
}

// ---------------------------------------------------------------- the palette

InkListPalette::InkListPalette(QXADM_ItemParent* panel, const ZR_InkSuite* suite, ZR_TCallback* callback, bool editable)
    : suite_(suite), callback_(callback) {
  books_ = GetInkBookSuite();
  library_ = books_ != nullptr;
  list_ = new ZR_InkList(panel, this, editable);
  list_->SetColumns(type_, library_);
  header_ = new QXADM_TabListBoxHeader(list_, true, true);
  list_->SetPreferenceKey(kColumnsSection, "Columns");
  {
    QXADM_Label probe(panel, "Dummy Label", false);
    int size[2] = {0, 0};
    probe.GetPreferredSize(size);
    rowHeight_ = std::max(20, size[1] + 1);
  }
  list_->setItemDelegate(new RowPainter(this, list_));  // deleted with the list
}

InkListPalette::~InkListPalette() = default;

void InkListPalette::SetColumns(bool showType) {
  type_ = showType;
  library_ = true;
  list_->SetColumns(type_, library_);
  SetColumnHeaders();
  list_->InvalidateAll();
  header_->Invalidate();
}

void InkListPalette::SetColumnHeaders() {
  int column = 1;
  header_->SetColumnTitle(column, QX_TranslateText("Color Name"));
  header_->SetColumnToolTip(column++, QX_TranslateText("Color Name"));
  if (type_) {
    header_->SetColumnTitle(column, QX_TranslateText("Type"));
    header_->SetColumnToolTip(column, QX_TranslateText("Type"));
    header_->SetColumnAlignment(column++, 0);
  }
  if (!library_) return;
  header_->SetColumnTitle(column, QX_TranslateText("Library"));
  header_->SetColumnToolTip(column, QX_TranslateText("Library"));
  header_->SetColumnAlignment(column, 0);
}

void InkListPalette::LayoutColumns(const QXADM_Rect& r) {
  list_->SetBoundsRect(r);
  // The kit keeps the user's proportions when the count of columns is the same and falls back
  // to these weights otherwise.
  QXADM_ColumnPlan* plan = list_->BeginColumns();
  QXADM_TabListBox::ClearColumns(plan);
  QXADM_TabListBox::AddFixedColumn(plan, kFirstColumn);
  QXADM_TabListBox::AddProportionalColumn(plan, 10);
  if (type_) QXADM_TabListBox::AddProportionalColumn(plan, 5);
  if (library_) QXADM_TabListBox::AddProportionalColumn(plan, 7);
  list_->EndColumns(plan);
  int c = 2;
  typeWidth_ = type_ ? list_->StopX(c) - list_->StopX(c - 1) : 0;
  if (type_) ++c;
  libraryWidth_ = library_ ? list_->StopX(c) - list_->StopX(c - 1) : 0;
  list_->SaveColumns();
}

std::vector<ZR_InkListEntry*> InkListPalette::Rows() {
  std::vector<ZR_InkListEntry*> rows;
  for (int i = 0; i < list_->NumberOfEntries(); ++i)
    if (auto* row = dynamic_cast<ZR_InkListEntry*>(list_->GetEntry(i))) rows.push_back(row);
  return rows;
}
std::vector<ZR_InkListEntry*> InkListPalette::SelectedRows() {
  std::vector<ZR_InkListEntry*> rows;
  for (ZR_InkListEntry* row : Rows())
    if (row->IsSelected()) rows.push_back(row);
  return rows;
}

void InkListPalette::RememberSelection() {
  remembered_.clear();
  list_->CollectSelection(remembered_);
  list_->RemoveAllEntries();
}

int InkListPalette::Refresh() {
  suite_->ResetInkIterator(nullptr);
  list_->RemoveAllEntries();
  ZR_InkRef ink = nullptr;
  while (suite_->NextUsedInk(nullptr, &ink) && ink) {
    auto* row = new ZR_InkListEntry(list_, ink);
    char name[kZRInkNameBytes] = {};
    suite_->GetInkName(ink, name);
    for (const InkUsageEntry& e : remembered_)
      if (e.kind == kZRUsageMainScreening && std::strcmp(e.inkName, name) == 0) {
        row->Select(true);
        break;
      }
  }
  list_->InvalidateAll();
  if (callback_) callback_->OnSelectionChanged();
  remembered_.clear();
  return 0;
}

void InkListPalette::UpdateInks() { suite_->UpdateInkList(nullptr, false, false); }

int InkListPalette::CountSelected() { return static_cast<int>(SelectedRows().size()); }

void InkListPalette::GetSelectedInkName(int n, char* buffer) {
  std::vector<ZR_InkListEntry*> rows = SelectedRows();
  CopyName(buffer, "");
  if (n >= 0 && static_cast<size_t>(n) < rows.size()) suite_->GetInkName(rows[static_cast<size_t>(n)]->Ink(), buffer);
}

void InkListPalette::GetInkNameAt(int index, char* buffer) {
  std::vector<ZR_InkListEntry*> rows = Rows();
  CopyName(buffer, "");
  if (index >= 0 && static_cast<size_t>(index) < rows.size())
    suite_->GetInkName(rows[static_cast<size_t>(index)]->Ink(), buffer);
}

bool InkListPalette::IsExceptionalRowAt(int index) {
  std::vector<ZR_InkListEntry*> rows = Rows();
  return index >= 0 && static_cast<size_t>(index) < rows.size() && rows[static_cast<size_t>(index)]->IsVariantRow();
}

void InkListPalette::SelectArtUsingSelection() {
  std::vector<InkUsageEntry> entries;
  list_->CollectSelection(entries);
  ZR_InkUsageList usage{entries.data(), entries.data() + entries.size(), entries.data() + entries.size()};
  suite_->SelectArtUsingInks(&usage);
  if (sAIUndoSuite) sAIUndoSuite->SetTagOfCurrentTransaction("VB_TransactionIsQUORTransparent", 1);
}

bool InkListPalette::IsSpot(ZR_InkRef ink) const {
  char kind[kZRInkNameBytes] = {};
  suite_->GetInkKindName(ink, kind);
  return std::strcmp(kind, "Spot Color") == 0;
}

bool InkListPalette::SelectionHasSpotInk() {
  for (ZR_InkListEntry* row : SelectedRows())
    if (IsSpot(row->Ink())) return true;
  return false;
}
bool InkListPalette::HasSpotInk() {
  for (ZR_InkListEntry* row : Rows())
    if (IsSpot(row->Ink())) return true;
  return false;
}

void InkListPalette::ConvertSelectedToCMYK() {
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : SelectedRows())
    if (IsSpot(row->Ink())) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInksToCMYK(inks.data(), static_cast<ASInt32>(inks.size()));
}
void InkListPalette::ConvertAllSpotsToCMYK() {
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : Rows())
    if (IsSpot(row->Ink())) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInksToCMYK(inks.data(), static_cast<ASInt32>(inks.size()));
}
void InkListPalette::ConvertSelectedTo(const char* target) {
  if (!target) return;
  ZR_InkRef to = nullptr;
  for (ZR_InkListEntry* row : Rows()) {
    char name[kZRInkNameBytes] = {};
    suite_->GetInkName(row->Ink(), name);
    if (std::strcmp(name, target) == 0) {
      to = row->Ink();
      break;
    }
  }
  if (!to) return;
  std::vector<ZR_InkRef> inks;
  for (ZR_InkListEntry* row : SelectedRows()) inks.push_back(row->Ink());
  if (!inks.empty()) suite_->ConvertInks(inks.data(), static_cast<ASInt32>(inks.size()), to);
}
