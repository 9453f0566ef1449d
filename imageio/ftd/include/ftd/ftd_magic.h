// Magic tables: named lists of magic entries built from the rows the image modules hand over,
// and the matcher that tries the tables of a selection on a file head, in order.
#pragma once

#include <ftd/ftd_match.h>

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
};

class FTD_TMagic {
 public:
  // Builds the entries of a table under `name`, replacing any list of that name; a failing row
  // raises FTD_EMagicInvalidMagicEntry and keeps the rows before it.
  static void AddMagicEntry(const QX_TString& name, FTD_TMagicTable table);
  // Registers the function that gives a table on the first use of its name.
  static void RegisterMagic(const QX_TString& name, FTD_TMagicTableFunction function);
  // The number of entries under a table name (0 when none).
  static QX_TUInt32 EntryCount(const QX_TString& name);

  // A matcher over the table names of a selection ("TIFF", "EPS(param)").
  explicit FTD_TMagic(std::vector<QX_TString> selection) : m_selection(std::move(selection)) {}

  // Removes the pair this plug-in was called under from the ticket's plug-in queue, tries every
  // entry of the selection and answers a result code; an exception of a term becomes
  // FTD_EMagicInvalidMagicEntry.
  FTD_TResult ImageInfo(IOB_IBuffer& head, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position);

 private:
  std::vector<QX_TString> m_selection;
};

// The table name and parameter of a selection name: "EPS(x)" gives "EPS" and "x"; a "(" in
// the first position does not count.
void FTD_SplitSelectionName(const QX_TString& name, QX_TString& table, QX_TString& parameter);
