// Magic tables: named lists of magic entries built from the rows the image modules hand over,
// and the matcher that tries the tables of a selection on a file head, in order.
#pragma once

#include <ftd/ftd_match.h>
#include <ftd/ftd_plugin.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A table is a null-terminated array of rows; a row a null-terminated array of term texts.
typedef const char* const* const* FTD_TMagicTable;
typedef FTD_TMagicTable (*FTD_TMagicTableFunction)();

// Result codes of one plug-in's look at a head.
enum FTD_TResult : QX_TInt32 {
  FTD_FOUND = 0,
  FTD_NOT_FOUND = 1,
  FTD_FOUND_LIST_CHANGED = 2,
  FTD_NOT_FOUND_LIST_CHANGED = 3,
  FTD_ABORT = 4,
  FTD_SKIP_IMAGE = 5,
  FTD_EMBEDDED_IMAGE = 6,
  FTD_FOUND_NO_CACHE = 7,
};

class FTD_TMagic : public FTD_TPlugin {
  QX_DECLARE_CLASS(FTD_TMagic)

 public:
  // Registers the creator "FTD_TMagic" of file-type plug-ins and the provider "FTD_TMatch" of
  // magic tables; true on success.
  static bool InitialiseClass();
  static FTD_IPlugin* Creator(const QX_TString& selection);

  // Registers a module's table function as the creator of `name` under the loader's provider
  // "FTD_TMatch"; the table is built on the first use of its name.
  static void RegisterMagic(const QX_TString& name, FTD_TMagicTableFunction function);
  // The table function of a name: registered, else from the module the loader's configuration
  // names for it; IOB_EDynamicLoaderNoSuchCreator when that module registers none, the
  // loader's errors when none is configured.
  static FTD_TMagicTableFunction MagicByName(const QX_TString& name);
  // Builds the entries of a table under `name`, replacing any list of that name; a failing row
  // raises FTD_EMagicInvalidMagicEntry and keeps the rows before it.
  static void AddMagicEntry(const QX_TString& name, FTD_TMagicTable table);
  // One term of the magic language.
  static FTD_TMatch* ParseMagicEntry(const char* text) { return FTD_ParseMagicTerm(text); }
  // Reads the stored tables ("/Resources/Modules/FTD/Magic", typed text or hexadecimal binary
  // packing), selections ("/Resources/Modules/FTD/Selections") and extension list
  // ("/Resources/Modules/FTD/ExtensionList") once per process; a missing or broken value
  // gives the empty default. Then builds the default selection.
  static void LoadConfiguration();
  // A name: appended to "ALL SELECTION" unless there. Empty: every table name configured for
  // "FTD_TMatch", registered under it or built, that "ALL SELECTION" lacks, is put in front;
  // FTD_EMagicFileNotGiven when the selection stays empty. Nothing before the configuration
  // is read.
  static void UpdateDefaultSelection(const QX_TString& name);
  // Snapshots of the process-wide dictionaries: table name -> QX_TList of entries, selection
  // name -> QX_TList of table names; and the stored extension list.
  static QX_TDict MagicEntries();
  static QX_TDict Selections();
  static QX_TString ExtensionList();

  // Stores a named selection of table names (after reading the configuration).
  static void SetSelection(const QX_TString& name, const std::vector<QX_TString>& tables);
  // The default selection, "ALL SELECTION".
  static std::vector<QX_TString> DefaultSelection();
  // The number of entries under a table name (0 when none).
  static QX_TUInt32 EntryCount(const QX_TString& name);
  // For tests: forget the configuration read, the selections and the built tables (registered
  // table functions stay with the loader).
  static void ResetForTesting();

  // A matcher over the tables of a named selection (empty or "ALL SELECTION": the default
  // selection); FTD_EMagicFileNotGiven for a selection not stored. The matcher follows the
  // list stored under the name: a table registered later (a module started after the first
  // detection) takes part in the detections that begin after it was registered.
  explicit FTD_TMagic(const QX_TString& selection = QX_TString());
  // A matcher over the given table names ("TIFF", "EPS(param)"), fixed.
  explicit FTD_TMagic(std::vector<QX_TString> tables);
  ~FTD_TMagic() override;

  // Removes the pair this plug-in was called under from the ticket's plug-in queue, tries every
  // entry of the selection and answers a result code; an exception of a term, or a table name
  // neither stored, registered nor configured, becomes FTD_EMagicInvalidMagicEntry.
  QX_TInt32 ImageInfo(IOB_IBuffer& head, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes = 0x7F) override;
  bool IsReentrant(QX_TInt32) const override { return true; }
  // The table names the next detection tries, in order.
  std::vector<QX_TString> Selection();

 private:
  struct Name {
    std::string table;
    QX_TString parameter;
  };
  // A list of table names and the same split into table name and parameter; never changed once
  // made, so a detection holds the one it began with.
  struct Chosen {
    std::vector<QX_TString> tables;
    std::vector<Name> names;
  };
  static std::shared_ptr<const Chosen> Choose(std::vector<QX_TString> tables);
  // The list of the selection as it now stands.
  std::shared_ptr<const Chosen> Current();
  std::optional<std::string> m_follows;  // the selection name followed; none for fixed tables
  std::mutex m_chosenLock;               // guards the two fields below
  std::shared_ptr<const Chosen> m_chosen;
  std::uint64_t m_seen = 0;  // the count of selection changes m_chosen was taken at
};

// A plug-in that recognises no file: with an empty name it answers "not found", with a name
// it raises FTD_EPluginFileNotRecognized. Registered as "FTD_TPluginUnknown".
class FTD_TPluginUnknown : public FTD_TPlugin {
  QX_DECLARE_CLASS(FTD_TPluginUnknown)

 public:
  explicit FTD_TPluginUnknown(const QX_TString& name = QX_TString()) : FTD_TPlugin(name) {}
  static bool InitialiseClass();
  static FTD_IPlugin* Creator(const QX_TString& name);
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
};

// The table name and parameter of a selection name: "EPS(x)" gives "EPS" and "x"; a "(" in
// the first position does not count.
void FTD_SplitSelectionName(const QX_TString& name, QX_TString& table, QX_TString& parameter);
