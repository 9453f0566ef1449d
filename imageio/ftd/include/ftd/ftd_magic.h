// Magic tables: named lists of magic entries built from the rows the image modules hand over,
// and the matcher that tries the tables of a selection on a file head, in order.
#pragma once

#include <ftd/ftd_match.h>
#include <ftd/ftd_plugin.h>

#include <mutex>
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
  // Registers the creator "FTD_TMagic" of file-type plug-ins; true on success.
  static bool InitialiseClass();
  static FTD_IPlugin* Creator(const QX_TString& selection);
  // Stores a named selection of table names.
  static void SetSelection(const QX_TString& name, const std::vector<QX_TString>& tables);
  // The default selection: every table name registered or added, in the order first seen.
  static std::vector<QX_TString> DefaultSelection();

  // Builds the entries of a table under `name`, replacing any list of that name; a failing row
  // raises FTD_EMagicInvalidMagicEntry and keeps the rows before it.
  static void AddMagicEntry(const QX_TString& name, FTD_TMagicTable table);
  // Registers the function that gives a table on the first use of its name.
  static void RegisterMagic(const QX_TString& name, FTD_TMagicTableFunction function);
  // The number of entries under a table name (0 when none).
  static QX_TUInt32 EntryCount(const QX_TString& name);

  // A matcher over the tables of a named selection (empty: the default selection);
  // FTD_EMagicFileNotGiven for a selection never stored.
  explicit FTD_TMagic(const QX_TString& selection = QX_TString());
  // A matcher over the given table names ("TIFF", "EPS(param)").
  explicit FTD_TMagic(std::vector<QX_TString> tables);

  // Removes the pair this plug-in was called under from the ticket's plug-in queue, tries every
  // entry of the selection and answers a result code; an exception of a term becomes
  // FTD_EMagicInvalidMagicEntry.
  QX_TInt32 ImageInfo(IOB_IBuffer& head, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes = 0x7F) override;
  bool IsReentrant(QX_TInt32) const override { return true; }
  const std::vector<QX_TString>& Selection() const { return m_selection; }

 private:
  struct Name {
    std::string table;
    QX_TString parameter;
  };
  const std::vector<Name>& Names();
  std::vector<QX_TString> m_selection;
  std::once_flag m_namesOnce;
  std::vector<Name> m_names;
};

// The table name and parameter of a selection name: "EPS(x)" gives "EPS" and "x"; a "(" in
// the first position does not count.
void FTD_SplitSelectionName(const QX_TString& name, QX_TString& table, QX_TString& parameter);
