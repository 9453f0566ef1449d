// The dialog services: the colour library's dialogs reach the kernel's ink books and the cloud
// connection only through HuemillQt::HuemillInterface, a thin adapter over "QD InkBook Suite" 4
// and "QD Quor QD Suite" 1 with a per-colour cache of colour records.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "QuorKernelSuites.h"

namespace HuemillQt {

// Names one colour by its place in a book. The default of -1 in each field stands for no colour.
// The code fills it by position in braces, so the order book, page, column, row must not change.
struct InkHandle {
  ASInt32 book = -1, page = -1, column = -1, row = -1;
  bool operator==(const InkHandle& o) const {
    return book == o.book && page == o.page && column == o.column && row == o.row;
  }
  // Orders by book, then page, column and row, so {1, 0, 5, 2} comes before {1, 1, 0, 0}. It is
  // the key order of the record cache and must compare the same fields as ==, or two colours would
  // share one entry.
  bool operator<(const InkHandle& o) const {
    return std::tie(book, page, column, row) < std::tie(o.book, o.page, o.column, o.row);
  }
};

// The two parts are valid independently of each other. Test the flag before using the numbers: the
// lab default of 0, 0, 0 looks like a real colour.
struct InkColorRecord {
  double rgb[3] = {-1, -1, -1};
  bool rgbValid = false;
  double lab[3] = {0, 0, 0};
  bool labValid = false;
};

// What the dialogs program against. HuemillInterfaceImpl answers from the kernel and NoInkBooks
// answers with nothing, so a dialog can hold a reference and call it without testing for the
// suite. Books are numbered from 0 to CountInkBooks() - 1.
class HuemillInterface {
 public:
  virtual ~HuemillInterface() = default;
  virtual bool IsAvailable() = 0;
  virtual int CountInkBooks() = 0;
  virtual std::string GetInkBookDisplayName(int book) = 0;
  virtual std::string GetInkBookName(int book) = 0;
  virtual int FindInkBook(const std::string& id) = 0;
  // Has a default body, so an implementation without live books, such as NoInkBooks, need not
  // override it.
  virtual bool IsLiveInkBook(int) { return false; }
  virtual int GetInkBookRowCount(int book) = 0;
  virtual int GetInkBookColumnCount(int book) = 0;
  virtual int GetInkBookPageCount(int book) = 0;
  virtual bool FindInkPosition(int book, const std::string& text, int* page, int* column, int* row, int* position) = 0;
  virtual bool FindInk(int book, const std::string& name, InkHandle& out) = 0;
  // Not virtual: it forwards to GetInkName(), so overriding that one changes both.
  std::string GetInkDisplayName(const InkHandle& h) { return GetInkName(h); }
  virtual std::string GetInkName(const InkHandle& h) = 0;
  virtual int IsInkValueAboveLimit(const InkHandle& h) = 0;
  // Returned by value, so the caller's copy does not change when a later call updates the cache.
  virtual InkColorRecord GetInkColorRecord(const InkHandle& h) = 0;
  virtual bool ConvertInkColor(const InkHandle& h, std::string& text, std::vector<double>& values) = 0;
  virtual int FindBookOfColor(const std::string& full, std::string& book, std::string& name) = 0;
  virtual int GetFullColorName(const std::string& book, const std::string& name, std::string& full) = 0;
  // Results are added to the end of both vectors, and inks and distances are matched by index.
  // Pass them in empty or equally long.
  virtual bool FindClosestInks(int book, double l, double a, double b, int method, int maxCount,
                               std::vector<InkHandle>& inks, std::vector<double>& distances) = 0;
  virtual std::vector<std::string> GetDeltaEMethodNames() = 0;
  // Each length is the full size of its buffer, including the byte for the closing zero.
  virtual void GetConnectionStatus(char* status, int statusLength, char* detail, int detailLength, char* image,
                                   int imageLength) = 0;
  virtual void GetDisclaimerText(char* text, int length) = 0;
};

}  // namespace HuemillQt

class HuemillInterfaceImpl : public HuemillQt::HuemillInterface {
 public:
  bool IsAvailable() override;
  int CountInkBooks() override;
  std::string GetInkBookDisplayName(int book) override;
  std::string GetInkBookName(int book) override;
  int FindInkBook(const std::string& id) override;
  bool IsLiveInkBook(int book) override;
  int GetInkBookRowCount(int book) override;
  int GetInkBookColumnCount(int book) override;
  int GetInkBookPageCount(int book) override;
  bool FindInkPosition(int book, const std::string& text, int* page, int* column, int* row, int* position) override;
  bool FindInk(int book, const std::string& name, HuemillQt::InkHandle& out) override;
  std::string GetInkName(const HuemillQt::InkHandle& h) override;
  int IsInkValueAboveLimit(const HuemillQt::InkHandle& h) override;
  HuemillQt::InkColorRecord GetInkColorRecord(const HuemillQt::InkHandle& h) override;
  bool ConvertInkColor(const HuemillQt::InkHandle& h, std::string& text, std::vector<double>& values) override;
  int FindBookOfColor(const std::string& full, std::string& book, std::string& name) override;
  int GetFullColorName(const std::string& book, const std::string& name, std::string& full) override;
  bool FindClosestInks(int book, double l, double a, double b, int method, int maxCount,
                       std::vector<HuemillQt::InkHandle>& inks, std::vector<double>& distances) override;
  std::vector<std::string> GetDeltaEMethodNames() override;
  void GetConnectionStatus(char* status, int statusLength, char* detail, int detailLength, char* image,
                           int imageLength) override;
  void GetDisclaimerText(char* text, int length) override;

 private:
  // Filled only by GetInkColorRecord(), with one entry for each handle asked for. Entries stay
  // until the object is deleted.
  std::map<HuemillQt::InkHandle, HuemillQt::InkColorRecord> cache_;
};

// Creates the single object that GetHuemillInterface() hands out. The module owns it: callers must
// not delete it, and must allow for null before this call and after DestroyHuemillInterface().
void CreateHuemillInterface();
void DestroyHuemillInterface();
HuemillQt::HuemillInterface* GetHuemillInterface();
// A bounded copy that always terminates: at most length - 1 bytes of text, cut at a whole
// UTF-8 character, then a zero (nothing for a length below 1).
void CopyTerminated(char* out, int length, const std::string& text);
