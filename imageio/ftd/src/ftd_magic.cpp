// Magic tables, selections and the extension list, and the matcher over a selection of tables.
//
// The tables of the image modules are table functions registered with the dynamic loader under
// the provider "FTD_TMatch"; a table is parsed into entries on the first use of its name. The
// configuration store may replace tables ("/Resources/Modules/FTD/Magic": a dictionary of
// table name -> list of entries, in typed text or as the hexadecimal form of its binary
// packing), name selections ("/Resources/Modules/FTD/Selections") and hold an extension list
// ("/Resources/Modules/FTD/ExtensionList"); it is read once per process.
#include <ftd/ftd_magic.h>

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_trwlock.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

constexpr QX_TUInt32 kMask = 512;
const char kProvider[] = "FTD_TMatch";
const char kAll[] = "ALL SELECTION";

typedef std::vector<std::shared_ptr<FTD_TMatch>> EntryList;

struct Tables {
  // The magic lock, taken as the writer only: configuration, selections and the default
  // selection. Its writer may take it again.
  QX_TRWLock magic;
  // The built tables; a table's entries are replaced as a whole, so a look holds one list
  // while it runs, and concurrent first uses of a name never race on the map.
  std::shared_mutex entriesLock;
  std::map<std::string, std::shared_ptr<const EntryList>> entries;
  std::vector<std::string> entryOrder;  // names in the order first built
  bool loaded = false;
  bool haveSelections = false;  // the selections exist once the configuration is read
  std::map<std::string, std::vector<QX_TString>> selections;
  std::vector<std::string> selectionOrder;
  // Counts the changes of the selections (made under the magic lock), so that a matcher finds
  // out cheaply that the list of its selection may have changed since it last looked.
  std::atomic<std::uint64_t> selectionsChanged{0};
  QX_TString extensions;

  void StoreEntries(const std::string& name, std::shared_ptr<const EntryList> list) {
    std::unique_lock<std::shared_mutex> guard(entriesLock);
    if (!entries.count(name)) entryOrder.push_back(name);
    entries[name] = std::move(list);
  }
  std::shared_ptr<const EntryList> FindEntries(const std::string& name) {
    std::shared_lock<std::shared_mutex> guard(entriesLock);
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : it->second;
  }
  std::vector<QX_TString>& Selection(const std::string& name) {
    if (!selections.count(name)) selectionOrder.push_back(name);
    return selections[name];
  }
};

Tables& TheTables() {
  static Tables* tables = new Tables;  // kept until the process ends
  return *tables;
}

std::string Cut(const std::string& name) {
  const std::size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

QX_TList ToList(const std::vector<QX_TString>& names) {
  QX_TList list;
  for (const QX_TString& n : names) list.Append(QX_TAny(n));
  return list;
}

std::string Text(const QX_IInterface& object) {
  try {
    return IOB_PrintToString(object).ToUTF8();
  } catch (...) {
    return std::string();
  }
}

std::vector<std::string> KeysOf(const QX_TDict& dict) {
  std::vector<std::string> keys;
  std::unique_ptr<QX_IIterationInfo> it(dict.CreateIterationInfo());
  for (; !it->IsAfterLast(); it->Next())
    if (const auto* key = static_cast<const QX_TString*>(it->GetKey()->DynamicCast("QX_TString")))
      keys.push_back(key->ToUTF8());
  return keys;
}

// A stored dictionary of table name -> QX_TList of entries; FTD_EMagicInternal for anything else.
std::map<std::string, std::shared_ptr<const EntryList>> EntriesOf(QX_IInterface* object,
                                                                  std::vector<std::string>& order) {
  std::unique_ptr<QX_IInterface> owned(object);
  if (!object) IOG_RAISE(FTD_EMagicInternal(QX_TString("No stored object")));
  const auto* dict = static_cast<const QX_TDict*>(object->CastTo("QX_TDict", __FILE__, __LINE__));
  std::map<std::string, std::shared_ptr<const EntryList>> out;
  std::unique_ptr<QX_IIterationInfo> it(dict->CreateIterationInfo());
  for (; !it->IsAfterLast(); it->Next()) {
    const auto* key = static_cast<const QX_TString*>(it->GetKey()->CastTo("QX_TString", __FILE__, __LINE__));
    const auto* list = static_cast<const QX_TList*>(it->GetCurrent()->CastTo("QX_TList", __FILE__, __LINE__));
    auto entries = std::make_shared<EntryList>();
    for (QX_TUInt32 i = 0; i < list->GetCount(); ++i) {
      const QX_IPackable* held = list->GetAt(i).GetPackable();
      const auto* term = held ? dynamic_cast<const FTD_TMatch*>(held) : nullptr;
      if (!term) IOG_RAISE(FTD_EMagicInternal(QX_TString("A stored magic entry is not a term")));
      std::unique_ptr<QX_IPackable> copy(term->Clone());
      auto* match = dynamic_cast<FTD_TMatch*>(copy.get());
      if (!match) IOG_RAISE(FTD_EMagicInternal(QX_TString("A stored magic entry is not a term")));
      copy.release();
      entries->emplace_back(match);
    }
    if (!out.count(key->ToUTF8())) order.push_back(key->ToUTF8());
    out[key->ToUTF8()] = std::move(entries);
  }
  return out;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The bytes of the hexadecimal form, two characters a byte, high half first.
std::vector<QX_TUInt8> FromHex(const QX_TString& text) {
  const QX_TUInt32 n = text.GetLength();
  if (n % 2) IOG_RAISE(FTD_EMagicInternal(QX_TString("Odd length of the hexadecimal magic entries")));
  std::vector<QX_TUInt8> bytes(n / 2);
  const char16_t* u = text.GetUnits();
  for (QX_TUInt32 i = 0; i < n; i += 2) {
    const int hi = HexValue(u[i]), lo = HexValue(u[i + 1]);
    if (hi < 0 || lo < 0) IOG_RAISE(FTD_EMagicInternal(QX_TString("Not a hexadecimal digit in the magic entries")));
    bytes[i / 2] = static_cast<QX_TUInt8>(hi * 16 + lo);
  }
  return bytes;
}

void RegisterTermClasses() {
  for (auto describe : {&FTD_TMatch::ClassDescriptor, &FTD_TEqual::ClassDescriptor, &FTD_TLess::ClassDescriptor,
                        &FTD_TMore::ClassDescriptor, &FTD_TNot::ClassDescriptor, &FTD_TTrue::ClassDescriptor,
                        &FTD_TSet::ClassDescriptor, &FTD_TSearch::ClassDescriptor})
    describe()->Initialise();
}

IOB_TDynamicLoader& Loader() {
  if (!IOB_DynamicLoaderInstance) IOG_RAISE(FTD_EMagicInternal(QX_TString("The image I/O base is not started")));
  return *IOB_DynamicLoaderInstance;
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

// ---- Registration --------------------------------------------------------------------------

QX_IMPLEMENT_CLASS(FTD_TMagic, FTD_TPlugin, &FTD_TMagic::InitialiseClass)

bool FTD_TMagic::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of FTD_TMagic\n");
  TheTables();
  try {
    FTD_RegisterPlugin(QX_TString("FTD_TMagic"), &FTD_TMagic::Creator);
    try {
      Loader().RegisterProvider(QX_TString(kProvider));
    } catch (const IOB_EDynamicLoaderDoubleProvider&) {
      // registered by an earlier start
    }
    return true;
  } catch (const QX_EException&) {
    return false;
  }
}

FTD_IPlugin* FTD_TMagic::Creator(const QX_TString& selection) {
  LWQ_Trace(kMask, 4, "FTD_TMagic::Creator()\n");
  return new FTD_TMagic(selection);
}

void FTD_TMagic::RegisterMagic(const QX_TString& name, FTD_TMagicTableFunction function) {
  LWQ_Trace(kMask, 64, "FTD_TMagic::RegisterMagic()\n");
  Loader().RegisterCreator(QX_TString(kProvider), name, reinterpret_cast<void*>(function));
  // A module started after the configuration was read still reaches the default selection.
  UpdateDefaultSelection(name);
}

FTD_TMagicTableFunction FTD_TMagic::MagicByName(const QX_TString& name) {
  LWQ_Trace(kMask, 16, "FTD_TMagic::MagicByName(name=%s)\n", name.ToUTF8());
  const QX_TString provider(kProvider);
  void* function = nullptr;
  try {
    function = Loader().Creator(provider, name);
  } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
    Loader().LoadPluginByName(provider, name);
    function = Loader().Creator(provider, name);
  }
  return reinterpret_cast<FTD_TMagicTableFunction>(function);
}

// ---- Tables ---------------------------------------------------------------------------------

void FTD_TMagic::AddMagicEntry(const QX_TString& name, FTD_TMagicTable table) {
  LWQ_Trace(kMask, 4, "FTD_TMagic::AddMagicEntry(name=%s)\n", name.ToUTF8());
  Tables& t = TheTables();
  if (LWQ_TraceEnabled(kMask, 16)) {
    std::shared_lock<std::shared_mutex> guard(t.entriesLock);
    LWQ_Trace(kMask, 16, "FTD_TMagic::MagicEntries(%u)\n", static_cast<unsigned>(t.entries.size()));
  }
  UpdateDefaultSelection(name);
  // The list is built aside and stored whole, replacing any list of the name, when it is
  // complete or a row fails (keeping the rows before it): a detection on another thread never
  // sees a half-built or empty list in place of the table.
  auto built = std::make_shared<EntryList>();
  auto store = [&] { t.StoreEntries(name.ToUTF8(), built); };
  for (FTD_TMagicTable row = table; row && *row; ++row) {
    const char* const* terms = *row;
    if (!terms[0]) continue;
    auto entry = std::make_shared<FTD_TTrue>();
    FTD_TMatch* tail = entry.get();
    try {
      for (const char* const* term = terms; *term; ++term) tail = tail->SetNext(ParseMagicEntry(*term));
    } catch (...) {
      store();
      throw;
    }
    built->push_back(std::move(entry));
  }
  store();
}

QX_TUInt32 FTD_TMagic::EntryCount(const QX_TString& name) {
  auto list = TheTables().FindEntries(name.ToUTF8());
  return list ? static_cast<QX_TUInt32>(list->size()) : 0;
}

QX_TDict FTD_TMagic::MagicEntries() {
  Tables& t = TheTables();
  QX_TDict out;
  std::shared_lock<std::shared_mutex> guard(t.entriesLock);
  for (const std::string& name : t.entryOrder) {
    QX_TList list;
    for (const auto& entry : *t.entries[name]) list.Append(QX_TAny(static_cast<const QX_IPackable&>(*entry)));
    out.Set(name.c_str(), QX_TAny(static_cast<const QX_IPackable&>(list)));
  }
  return out;
}

QX_TDict FTD_TMagic::Selections() {
  Tables& t = TheTables();
  QX_TWriteLock guard(t.magic);
  QX_TDict out;
  for (const std::string& name : t.selectionOrder)
    out.Set(name.c_str(), QX_TAny(static_cast<const QX_IPackable&>(ToList(t.selections[name]))));
  return out;
}

QX_TString FTD_TMagic::ExtensionList() {
  LoadConfiguration();
  Tables& t = TheTables();
  QX_TWriteLock guard(t.magic);
  return t.extensions;
}

// ---- Configuration and selections ---------------------------------------------------------

void FTD_TMagic::LoadConfiguration() {
  LWQ_Trace(kMask, 4, "FTD_TMagic::LoadConfiguration()\n");
  Tables& t = TheTables();
  {
    QX_TWriteLock guard(t.magic);
    if (t.loaded) return;
    IOB_ICfs* store = IOB_CfsWrap();
    LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - loading Magic entry from CFS\n");
    std::map<std::string, std::shared_ptr<const EntryList>> stored;
    std::vector<std::string> storedOrder;
    bool ok = false;
    QX_TAny value;
    try {
      value = store->Get(QX_TString("/Resources/Modules/FTD/Magic"));
    } catch (...) {
      value = QX_TAny::GetNull();
    }
    const auto* text =
        value == QX_TAny::GetNull() ? nullptr : static_cast<const QX_TString*>(value.DynamicCast("QX_TString"));
    if (value == QX_TAny::GetNull()) {
      LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - CFS call returned NULL, empty config will be used\n");
      ok = true;
    } else if (text) {
      RegisterTermClasses();
      try {
        const std::string utf8 = text->ToUTF8();
        QX_TMemoryStream memory(utf8.data(), static_cast<QX_TUInt32>(utf8.size()));
        QX_THumanReadableStream reader(&memory);
        stored = EntriesOf(reader.ReadAny(), storedOrder);
        ok = true;
      } catch (...) {
        stored.clear();
        storedOrder.clear();
      }
      if (!ok) {
        LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - handling as hexadecimal string\n");
        try {
          const std::vector<QX_TUInt8> bytes = FromHex(*text);
          QX_TMemoryStream memory(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
          QX_TDataStream reader(&memory);
          stored = EntriesOf(reader.GetObject(false), storedOrder);
          ok = true;
        } catch (const QX_EException& e) {
          std::fprintf(stderr, "%s\n", IOB_ExceptionToText(e, false, 0).ToUTF8());
        } catch (...) {
        }
      }
    }
    if (!ok) {
      LWQ_Trace(kMask, 4, "FTD_TMagic::LoadConfiguration - failed = empty config will be used\n");
      stored.clear();
      storedOrder.clear();
    }
    for (const std::string& name : storedOrder) t.StoreEntries(name, stored[name]);

    LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - loading selection list\n");
    bool selectionsRead = false;
    try {
      const QX_TAny v = store->Get(QX_TString("/Resources/Modules/FTD/Selections"));
      if (const auto* dict = static_cast<const QX_TDict*>(v.DynamicCast("QX_TDict"))) {
        std::map<std::string, std::vector<QX_TString>> read;
        std::vector<std::string> order;
        std::unique_ptr<QX_IIterationInfo> it(dict->CreateIterationInfo());
        for (; !it->IsAfterLast(); it->Next()) {
          const auto* key = static_cast<const QX_TString*>(it->GetKey()->CastTo("QX_TString", __FILE__, __LINE__));
          const auto* list = static_cast<const QX_TList*>(it->GetCurrent()->CastTo("QX_TList", __FILE__, __LINE__));
          std::vector<QX_TString> names;
          for (QX_TUInt32 i = 0; i < list->GetCount(); ++i)
            names.push_back(
                *static_cast<const QX_TString*>(list->GetAt(i).CastToConst("QX_TString", __FILE__, __LINE__)));
          order.push_back(key->ToUTF8());
          read[key->ToUTF8()] = std::move(names);
        }
        // Selections stored by the program before the configuration was read stay behind.
        for (const std::string& name : order) t.Selection(name) = read[name];
        selectionsRead = true;
      }
    } catch (...) {
    }
    if (!selectionsRead) LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - loading selection list failed\n");
    t.haveSelections = true;
    ++t.selectionsChanged;

    LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - loading extension list\n");
    t.extensions = QX_TString();
    try {
      const QX_TAny v = store->Get(QX_TString("/Resources/Modules/FTD/ExtensionList"));
      const auto* list = static_cast<const QX_TString*>(v.DynamicCast("QX_TString"));
      if (!list) IOG_RAISE(FTD_EMagicInternal(QX_TString("No extension list")));
      t.extensions = *list;
    } catch (...) {
      LWQ_Trace(kMask, 64, "FTD_TMagic::LoadConfiguration - loading extension list failed\n");
    }
    t.loaded = true;
  }
  UpdateDefaultSelection(QX_TString());
  if (LWQ_TraceEnabled(kMask, 4)) {
    LWQ_Trace(kMask, 4, "FTD_TMagic::Selections()\n");
    const QX_TUInt32 entries = MagicEntries().GetCount(), selections = Selections().GetCount();
    LWQ_Log(QX_TString::Format("FTD_TMagic::LoadConfiguration Entries = %u, Selections = %u\n", entries, selections)
                .ToUTF8());
  }
}

void FTD_TMagic::UpdateDefaultSelection(const QX_TString& name) {
  LWQ_Trace(kMask, 4, "FTD_TMagic::UpdateDefaultSelection(name=%s)\n", name.ToUTF8());
  Tables& t = TheTables();
  const std::string wanted = name.ToUTF8();
  // Tables configured for loading, then registered: asked of the loader before the magic lock
  // is taken, for a module the loader starts registers its tables under the loader's lock.
  std::vector<std::string> keys;
  if (wanted.empty() && IOB_DynamicLoaderInstance) {
    for (const std::string& k : KeysOf(IOB_DynamicLoaderInstance->PluginTable(QX_TString(kProvider))))
      keys.push_back(k);
    try {
      for (const std::string& k : KeysOf(IOB_DynamicLoaderInstance->Creators(QX_TString(kProvider)))) keys.push_back(k);
    } catch (const IOB_EDynamicLoaderNoSuchProvider&) {
    }
  }
  QX_TWriteLock guard(t.magic);
  if (!t.haveSelections) return;
  try {
    std::vector<QX_TString>& all = t.Selection(kAll);
    if (!wanted.empty()) {
      for (const QX_TString& n : all)
        if (n.ToUTF8() == wanted) return;
      all.emplace_back(name);
      ++t.selectionsChanged;
      return;
    }
    // Then the built tables: a name "ALL SELECTION" lacks goes in front, so the names found
    // last are tried first.
    {
      std::shared_lock<std::shared_mutex> entries(t.entriesLock);
      for (const std::string& k : t.entryOrder) keys.push_back(k);
    }
    for (const std::string& key : keys) {
      const std::string cut = Cut(key);
      bool present = false;
      for (const QX_TString& n : all) present = present || Cut(n.ToUTF8()) == cut;
      if (!present) all.insert(all.begin(), QX_TString(key.c_str()));
    }
    ++t.selectionsChanged;
    if (all.empty()) {
      LWQ_Trace(kMask, 4, "FTD_TMagic::UpdateDefaultSelection - no magic file\n");
      IOG_RAISE(FTD_EMagicFileNotGiven());
    }
  } catch (...) {
    LWQ_Trace(kMask, 4, "FTD_TMagic::UpdateDefaultSelection - failed\n");
    throw;
  }
}

void FTD_TMagic::SetSelection(const QX_TString& name, const std::vector<QX_TString>& tables) {
  LoadConfiguration();
  Tables& t = TheTables();
  QX_TWriteLock guard(t.magic);
  t.Selection(name.ToUTF8()) = tables;
  ++t.selectionsChanged;
}

std::vector<QX_TString> FTD_TMagic::DefaultSelection() {
  LoadConfiguration();
  Tables& t = TheTables();
  QX_TWriteLock guard(t.magic);
  return t.Selection(kAll);
}

void FTD_TMagic::ResetForTesting() {
  Tables& t = TheTables();
  QX_TWriteLock guard(t.magic);
  std::unique_lock<std::shared_mutex> entries(t.entriesLock);
  t.entries.clear();
  t.entryOrder.clear();
  t.loaded = t.haveSelections = false;
  t.selections.clear();
  t.selectionOrder.clear();
  ++t.selectionsChanged;
  t.extensions = QX_TString();
}

// ---- The plug-in ----------------------------------------------------------------------------

FTD_TMagic::FTD_TMagic(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "FTD_TMagic::FTD_TMagic(this=%p, selection=[%s])\n", static_cast<void*>(this),
            selection.ToUTF8());
  LoadConfiguration();
  Tables& t = TheTables();
  m_follows = selection.IsEmpty() ? std::string(kAll) : selection.ToUTF8();
  {
    QX_TWriteLock guard(t.magic);
    auto it = t.selections.find(*m_follows);
    if (it == t.selections.end()) IOG_RAISE(FTD_EMagicFileNotGiven());
    m_chosen = Choose(it->second);
    m_seen = t.selectionsChanged;
  }
  if (LWQ_TraceEnabled(kMask, 4))
    LWQ_Trace(kMask, 4, "FTD_TMagic::FTD_TMagic(this=%p) : iSelection = %s\n", static_cast<void*>(this),
              Text(ToList(m_chosen->tables)).c_str());
}

FTD_TMagic::FTD_TMagic(std::vector<QX_TString> tables) : m_chosen(Choose(std::move(tables))) {}

FTD_TMagic::~FTD_TMagic() { LWQ_Trace(kMask, 4, "FTD_TMagic destructor of %p\n", static_cast<void*>(this)); }

std::shared_ptr<const FTD_TMagic::Chosen> FTD_TMagic::Choose(std::vector<QX_TString> tables) {
  auto chosen = std::make_shared<Chosen>();
  for (const QX_TString& n : tables) {
    QX_TString table, parameter;
    FTD_SplitSelectionName(n, table, parameter);
    chosen->names.push_back(Name{table.ToUTF8(), parameter});
  }
  chosen->tables = std::move(tables);
  return chosen;
}

std::shared_ptr<const FTD_TMagic::Chosen> FTD_TMagic::Current() {
  // One matcher serves every detection of its selection for the life of the process, and
  // image modules register their tables whenever they start: a module started after this
  // matcher was made must still take part, so a matcher made for a selection name takes the
  // list stored under the name again when the selections have changed. A detection running
  // meanwhile keeps the list it began with.
  Tables& t = TheTables();
  std::lock_guard<std::mutex> guard(m_chosenLock);
  if (!m_follows || t.selectionsChanged.load() == m_seen) return m_chosen;
  // Configuration forgotten (by a test) is read again, as for a new matcher; should that fail,
  // the last list is kept.
  try {
    LoadConfiguration();
  } catch (const QX_EException&) {
  }
  QX_TWriteLock magic(t.magic);
  m_seen = t.selectionsChanged;
  auto it = t.selections.find(*m_follows);
  if (it == t.selections.end() || it->second == m_chosen->tables) return m_chosen;
  m_chosen = Choose(it->second);
  if (LWQ_TraceEnabled(kMask, 4))
    LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) : iSelection = %s\n", static_cast<void*>(this),
              Text(ToList(m_chosen->tables)).c_str());
  return m_chosen;
}

std::vector<QX_TString> FTD_TMagic::Selection() { return Current()->tables; }

QX_TInt32 FTD_TMagic::ImageInfo(IOB_IBuffer& head, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                                QX_TInt32) {
  Tables& t = TheTables();
  const std::shared_ptr<const Chosen> chosen = Current();
  if (LWQ_TraceEnabled(kMask, 4)) {
    std::shared_lock<std::shared_mutex> guard(t.entriesLock);
    LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo: Entries = %u, Selection = %u\n",
              static_cast<unsigned>(t.entries.size()), static_cast<unsigned>(chosen->tables.size()));
  }
  // The ticket carries the queue with the pair this plug-in was called under; without it the
  // cast fails as for any entry of the wrong kind.
  QX_TAny* slot = ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find("ftd_plugins") : nullptr;
  QX_TAny absent;
  auto* queue = static_cast<QX_TList*>((slot ? *slot : absent).CastTo("QX_TList", __FILE__, __LINE__));
  // A queue without the whole pair was not made by the core: the list's error passes out.
  queue->RemoveFirst();
  queue->RemoveFirst();
  const void* self = static_cast<void*>(this);
  bool pluginNamed = false;
  for (const Name& name : chosen->names) {
    try {
      std::shared_ptr<const EntryList> entries = t.FindEntries(name.table);
      if (!entries) {
        const QX_TString table(name.table.c_str());
        FTD_TMagicTableFunction function = MagicByName(table);
        AddMagicEntry(table, function ? function() : nullptr);
        entries = t.FindEntries(name.table);
        if (!entries) continue;
      }
      LWQ_Trace(kMask, 16, "FTD_TMagic::ImageInfo trying match %s\n", name.table.c_str());
      for (const std::shared_ptr<FTD_TMatch>& entry : *entries) {
        bool matched = false;
        try {
          matched = entry->Match(name.parameter, head, ticket, pluginNamed, level, position);
        } catch (const QX_EException& e) {
          if (LWQ_TraceEnabled(kMask, 4)) {
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Exception occured when trying match %s: %s\n", self,
                      name.table.c_str(), IOB_ExceptionToText(e, false, 0).ToUTF8());
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - MagicEntries: %s\n", self,
                      Text(MagicEntries()).c_str());
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Trying to match: %s\n", self, Text(*entry).c_str());
          }
          IOG_RAISE(FTD_EMagicInvalidMagicEntry());
        } catch (...) {
          if (LWQ_TraceEnabled(kMask, 4)) {
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Generic Exception occured when trying match %s\n",
                      self, name.table.c_str());
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - MagicEntries: %s\n", self,
                      Text(MagicEntries()).c_str());
            LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Trying to match: %s\n", self, Text(*entry).c_str());
          }
          IOG_RAISE(FTD_EMagicInvalidMagicEntry());
        }
        if (matched && ticket.FillLevel >= level) return pluginNamed ? FTD_FOUND_LIST_CHANGED : FTD_FOUND;
      }
    } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
      // A loaded module registered no table under this name: skipped.
    } catch (const QX_EException& e) {
      if (LWQ_TraceEnabled(kMask, 4)) {
        LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Exception occured %s\n", self,
                  IOB_ExceptionToText(e, false, 0).ToUTF8());
        LWQ_Trace(kMask, 4, "FTD_TMagic::ImageInfo(this=%p) - Selection: %s\n", self,
                  Text(ToList(chosen->tables)).c_str());
      }
      IOG_RAISE(FTD_EMagicInvalidMagicEntry());
    }
  }
  return pluginNamed ? FTD_NOT_FOUND_LIST_CHANGED : FTD_NOT_FOUND;
}

// ---- FTD_TPluginUnknown ---------------------------------------------------------------------

QX_IMPLEMENT_CLASS(FTD_TPluginUnknown, FTD_TPlugin, &FTD_TPluginUnknown::InitialiseClass)

bool FTD_TPluginUnknown::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of FTD_TPluginUnknown\n");
  try {
    FTD_RegisterPlugin(QX_TString("FTD_TPluginUnknown"), &FTD_TPluginUnknown::Creator);
    return true;
  } catch (const QX_EException&) {
    return false;
  }
}

FTD_IPlugin* FTD_TPluginUnknown::Creator(const QX_TString& name) {
  LWQ_Trace(kMask, 4, "FTD_TPluginUnknown::Creator()\n");
  return new FTD_TPluginUnknown(name);
}

QX_TInt32 FTD_TPluginUnknown::ImageInfo(IOB_IBuffer&, IOB_TImageTicket&, QX_TInt32, QX_TInt32, QX_TInt32) {
  LWQ_Trace(kMask, 4, "FTD_TPluginUnknown::ImageInfo(this=%p)\n", static_cast<void*>(this));
  if (Name().IsEmpty()) return FTD_NOT_FOUND;
  IOG_RAISE(FTD_EPluginFileNotRecognized());
}
