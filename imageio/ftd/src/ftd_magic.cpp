// Magic tables and the matcher over a selection of them.
#include <ftd/ftd_magic.h>

#include <QXTypes/qx_tlist.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

typedef std::vector<std::shared_ptr<FTD_TTrue>> EntryList;

struct Tables {
  std::shared_mutex lock;
  // A table's entries are replaced as a whole, so a look holds one list while it runs.
  std::map<std::string, std::shared_ptr<const EntryList>, std::less<>> entries;
  std::map<std::string, FTD_TMagicTableFunction> functions;
  std::map<std::string, std::vector<QX_TString>> selections;
  std::vector<QX_TString> all;  // the default selection
  void Note(const std::string& name) {
    for (const QX_TString& n : all)
      if (name == n.ToUTF8()) return;
    all.emplace_back(name.c_str());
  }
};

Tables& TheTables() {
  static Tables* tables = new Tables;  // kept until the process ends
  return *tables;
}

}  // namespace

void FTD_SplitSelectionName(const QX_TString& name, QX_TString& table, QX_TString& parameter) {
  const std::string s = name.ToUTF8();
  const std::size_t open = s.find('(');
  if (open == std::string::npos || open == 0) {
    table = name;
    parameter = QX_TString();
    return;
  }
  const std::size_t close = s.find(')', open + 1);
  table = QX_TString(s.substr(0, open).c_str());
  parameter = QX_TString(s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1).c_str());
}

void FTD_TMagic::AddMagicEntry(const QX_TString& name, FTD_TMagicTable table) {
  EntryList built;
  Tables& t = TheTables();
  auto store = [&] {
    std::unique_lock<std::shared_mutex> guard(t.lock);
    t.entries[name.ToUTF8()] = std::make_shared<const EntryList>(std::move(built));
    t.Note(name.ToUTF8());
  };
  try {
    for (FTD_TMagicTable row = table; row && *row; ++row) {
      const char* const* terms = *row;
      if (!terms[0]) continue;
      auto entry = std::make_shared<FTD_TTrue>();
      FTD_TMatch* tail = entry.get();
      for (const char* const* term = terms; *term; ++term) tail = tail->SetNext(FTD_ParseMagicTerm(*term));
      built.push_back(std::move(entry));
    }
  } catch (...) {
    store();
    throw;
  }
  store();
}

void FTD_TMagic::RegisterMagic(const QX_TString& name, FTD_TMagicTableFunction function) {
  Tables& t = TheTables();
  std::unique_lock<std::shared_mutex> guard(t.lock);
  t.functions[name.ToUTF8()] = function;
  t.Note(name.ToUTF8());
}

QX_TUInt32 FTD_TMagic::EntryCount(const QX_TString& name) {
  Tables& t = TheTables();
  std::shared_lock<std::shared_mutex> guard(t.lock);
  auto it = t.entries.find(name.ToUTF8());
  return it == t.entries.end() ? 0 : static_cast<QX_TUInt32>(it->second->size());
}

QX_IMPLEMENT_CLASS(FTD_TMagic, FTD_TPlugin, &FTD_TMagic::InitialiseClass)

bool FTD_TMagic::InitialiseClass() {
  try {
    FTD_RegisterPlugin(QX_TString("FTD_TMagic"), &FTD_TMagic::Creator);
    return true;
  } catch (const QX_EException&) {
    return false;
  }
}

FTD_IPlugin* FTD_TMagic::Creator(const QX_TString& selection) { return new FTD_TMagic(selection); }

void FTD_TMagic::SetSelection(const QX_TString& name, const std::vector<QX_TString>& tables) {
  Tables& t = TheTables();
  std::unique_lock<std::shared_mutex> guard(t.lock);
  t.selections[name.ToUTF8()] = tables;
}

std::vector<QX_TString> FTD_TMagic::DefaultSelection() {
  Tables& t = TheTables();
  std::shared_lock<std::shared_mutex> guard(t.lock);
  return t.all;
}

FTD_TMagic::FTD_TMagic(const QX_TString& selection) : FTD_TPlugin(selection) {
  if (selection.IsEmpty()) {
    m_selection = DefaultSelection();
    return;
  }
  Tables& t = TheTables();
  std::shared_lock<std::shared_mutex> guard(t.lock);
  auto it = t.selections.find(selection.ToUTF8());
  if (it == t.selections.end()) IOG_RAISE(FTD_EMagicFileNotGiven());
  m_selection = it->second;
}

FTD_TMagic::FTD_TMagic(std::vector<QX_TString> tables) : m_selection(std::move(tables)) {}

const std::vector<FTD_TMagic::Name>& FTD_TMagic::Names() {
  // Split once: the selection is fixed at construction.
  std::call_once(m_namesOnce, [this] {
    for (const QX_TString& n : m_selection) {
      QX_TString table, parameter;
      FTD_SplitSelectionName(n, table, parameter);
      m_names.push_back(Name{table.ToUTF8(), parameter});
    }
  });
  return m_names;
}

QX_TInt32 FTD_TMagic::ImageInfo(IOB_IBuffer& head, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                                QX_TInt32) {
  if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  if (!ticket.ExtendedInfoDict->HasKey("ftd_plugins")) ticket.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
  if (auto* queue = dynamic_cast<QX_TList*>((*ticket.ExtendedInfoDict)["ftd_plugins"].GetPackable()))
    for (int i = 0; i < 2 && !queue->IsEmpty(); ++i) queue->RemoveFirst();
  bool pluginNamed = false;
  Tables& t = TheTables();
  for (const Name& name : Names()) {
    std::shared_ptr<const EntryList> entries;
    FTD_TMagicTableFunction function = nullptr;
    {
      std::shared_lock<std::shared_mutex> guard(t.lock);
      auto e = t.entries.find(name.table);
      if (e != t.entries.end()) {
        entries = e->second;
      } else {
        auto f = t.functions.find(name.table);
        if (f == t.functions.end()) continue;  // no table under this name: skipped
        function = f->second;
      }
    }
    if (function) {
      try {
        AddMagicEntry(QX_TString(name.table.c_str()), function());
      } catch (const QX_EException&) {
        IOG_RAISE(FTD_EMagicInvalidMagicEntry());
      }
      std::shared_lock<std::shared_mutex> guard(t.lock);
      auto e = t.entries.find(name.table);
      if (e == t.entries.end()) continue;
      entries = e->second;
    }
    const QX_TString& parameter = name.parameter;
    for (const std::shared_ptr<FTD_TTrue>& entry : *entries) {
      bool matched = false;
      try {
        matched = entry->Match(parameter, head, ticket, pluginNamed, level, position);
      } catch (...) {
        IOG_RAISE(FTD_EMagicInvalidMagicEntry());
      }
      if (matched && ticket.FillLevel >= level) return pluginNamed ? FTD_FOUND_LIST_CHANGED : FTD_FOUND;
    }
  }
  return pluginNamed ? FTD_NOT_FOUND_LIST_CHANGED : FTD_NOT_FOUND;
}
