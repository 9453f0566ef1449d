/*
 * Carries the dialogs' requests to the kernel's ink book suite and turns its handles, C strings
 * and fixed arrays into the types the dialogs use. The suite methods ask S() at the time of the
 * call and give a fallback such as 0, -1, false or an empty text when it answers null. Colour
 * records also pass through cache_, the one state the object holds between calls. The connection
 * status takes another way, through a table of procedures kept by QuorQDSuite().
 * CreateHuemillInterface() has to run before GetHuemillInterface() gives anything but null.
 */
#include "HuemillInterface.h"

#include <cstring>

#include "AIInkBooksPlugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_translate.h"

namespace {

HuemillInterfaceImpl* gInterface = nullptr;

// Asked anew for each use instead of being kept, so the answer follows whatever InkBookSuite()
// gives at that moment.
const VornInkBookSuite* S() { return InkBookSuite(); }

// A std::string must not be built from a null pointer, so a missing name becomes an empty text.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// "QD Quor QD Suite" 1: procedure 8 gives the connection texts and the lamp.
using ConnectionStatusProc = std::int32_t (*)(char*, std::int32_t, char*, std::int32_t, std::int32_t*, std::int32_t);
// Only a successful acquire is remembered. After a failure kept stays null and the next call tries
// again, so a suite that appears later is still found.
const void* const* QuorQDSuite() {
  static const void* const* kept = nullptr;
  if (kept) return kept;
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* block = nullptr;
  if (basic && basic->AcquireSuite(kQDQuorQDSuite, kQDQuorQDSuiteVersion, &block) == kNoErr && block)
    kept = static_cast<const void* const*>(block);
  return kept;
}

}  // namespace

void CopyTerminated(char* out, int length, const std::string& text) {
  if (!out || length < 1) return;
  // One byte is held back for the zero. With length 5 and the text "abcé" (5 bytes, é taking two)
  // n starts at 4; byte 4 is the second half of é, so n drops to 3 and "abc" is written.
  std::size_t n = std::min(text.size(), std::size_t(length - 1));
  // A cut never splits a UTF-8 character.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

bool HuemillInterfaceImpl::IsAvailable() { return S() != nullptr; }
int HuemillInterfaceImpl::CountInkBooks() { return S() ? S()->CountBooks() : 0; }

// An empty result means that the book has no name to show; the chooser turns such a book into a
// separator. The cast relies on ASUnicode being a zero-terminated 16-bit unit.
std::string HuemillInterfaceImpl::GetInkBookDisplayName(int book) {
  const ASUnicode* w = S() ? S()->GetBookUnicodeName(book) : nullptr;
  if (!w) return std::string();
  return ai::UnicodeString(std::u16string(reinterpret_cast<const char16_t*>(w))).as_UTF8();
}

std::string HuemillInterfaceImpl::GetInkBookName(int book) { return S() ? Text(S()->GetBookName(book)) : ""; }
int HuemillInterfaceImpl::FindInkBook(const std::string& id) { return S() ? S()->FindBook(id.c_str()) : -1; }
bool HuemillInterfaceImpl::IsLiveInkBook(int book) { return S() && S()->IsScLayoutBook(book) != 0; }
int HuemillInterfaceImpl::GetInkBookRowCount(int book) { return S() ? S()->GetBookRowCount(book) : 0; }
int HuemillInterfaceImpl::GetInkBookColumnCount(int book) { return S() ? S()->GetBookColumnCount(book) : 0; }
int HuemillInterfaceImpl::GetInkBookPageCount(int book) { return S() ? S()->GetBookPageCount(book) : 0; }

// position is optional and works both ways: it gives the place to start from and receives what the
// suite leaves there, even when nothing is found. Null starts at 0. The other three pointers are
// required.
bool HuemillInterfaceImpl::FindInkPosition(int book, const std::string& text, int* page, int* column, int* row,
                                           int* position) {
  if (!S() || !page || !column || !row) return false;
  // Held in a variable because the pointer from c_str() has to stay valid throughout the suite
  // call.
  const std::u16string wide = ai::UnicodeString(text).as_UTF16();
  ASInt32 start = position ? *position : 0;
  const bool found =
      S()->FindInkPosition(book, reinterpret_cast<const ASUnicode*>(wide.c_str()), page, column, row, &start);
  if (position) *position = start;
  return found;
}

bool HuemillInterfaceImpl::FindInk(int book, const std::string& name, HuemillQt::InkHandle& out) {
  // Reset before the suite is tested, so a failed call never leaves the caller's earlier colour in
  // out.
  out = HuemillQt::InkHandle{};
  if (!S()) return false;
  VornInkHandle h{-1, -1, -1, -1};
  const bool found = S()->FindInk(book, name.c_str(), &h) != 0;
  out = HuemillQt::InkHandle{h.book, h.page, h.column, h.row};
  return found;
}

std::string HuemillInterfaceImpl::GetInkName(const HuemillQt::InkHandle& h) {
  const VornInkHandle k{h.book, h.page, h.column, h.row};
  return S() ? Text(S()->GetInkName(&k)) : "";
}

int HuemillInterfaceImpl::IsInkValueAboveLimit(const HuemillQt::InkHandle& h) {
  const VornInkHandle k{h.book, h.page, h.column, h.row};
  return S() ? S()->IsInkValueAboveLimit(&k) : 0;
}

HuemillQt::InkColorRecord HuemillInterfaceImpl::GetInkColorRecord(const HuemillQt::InkHandle& h) {
  // The cache is a fallback, not a shortcut: the suite is asked on each call, and what it marks
  // valid overwrites the entry. A part that is not valid now keeps its value from an earlier call.
  // A colour never seen before gets an entry with both flags false.
  HuemillQt::InkColorRecord& cached = cache_[h];
  const VornInkHandle k{h.book, h.page, h.column, h.row};
  if (const VornInkColorRecord* r = S() ? S()->GetInkColorRecord(&k) : nullptr) {
    if (r->deviceValid) {
      std::memcpy(cached.rgb, r->device, sizeof cached.rgb);
      cached.rgbValid = true;
    }
    if (r->labValid) {
      std::memcpy(cached.lab, r->lab, sizeof cached.lab);
      cached.labValid = true;
    }
  }
  return cached;
}

bool HuemillInterfaceImpl::ConvertInkColor(const HuemillQt::InkHandle& h, std::string& text,
                                           std::vector<double>& values) {
  if (!S()) return false;
  const VornInkHandle k{h.book, h.page, h.column, h.row};
  char buffer[256] = {};
  double numbers[40] = {};
  const bool ok = S()->ConvertInkColor(&k, buffer, numbers) != 0;
  buffer[255] = 0;
  text = buffer;
  // All 40 numbers are appended, whatever ok says, while text is replaced. A vector that already
  // holds 40 values ends up with 80, so pass an empty one to get this colour alone.
  values.insert(values.end(), numbers, numbers + 40);
  return ok;
}

// Answers the suite's own code, or 1 without the suite, in which case book and name are left as
// they were.
int HuemillInterfaceImpl::FindBookOfColor(const std::string& full, std::string& book, std::string& name) {
  if (!S()) return 1;
  char b[256] = {}, n[256] = {};
  const int r = S()->FindBookOfColorInDocument(full.c_str(), b, n);
  b[255] = n[255] = 0;
  book = b;
  name = n;
  return r;
}

int HuemillInterfaceImpl::GetFullColorName(const std::string& book, const std::string& name, std::string& full) {
  // Process colours are named here without the suite, so this branch comes before the test for it.
  // "Process " has 8 characters, which puts the first letter of the name at index 8: "cyan" gives
  // "Process Cyan". An empty name fails the size test and leaves "Process ".
  if (book == "process") {
    full = "Process " + name;
    if (full.size() > 8 && full[8] >= 'a' && full[8] <= 'z') full[8] = char(full[8] - 32);
    return 0;
  }
  if (!S()) return 1;
  char out[256] = {};
  const int r = S()->TranslateBookName(book.c_str(), name.c_str(), out);
  out[255] = 0;
  full = out;
  return r;
}

bool HuemillInterfaceImpl::FindClosestInks(int book, double l, double a, double b, int method, int maxCount,
                                           std::vector<HuemillQt::InkHandle>& inks, std::vector<double>& distances) {
  // The range is checked before maxCount sizes the two arrays, so a negative count never turns
  // into a huge allocation.
  if (!S() || maxCount <= 0 || maxCount > 4096) return false;
  // Handles start at -1 so that slots the suite leaves alone can be told apart below. If 5 are
  // asked for and 3 filled, 3 entries are appended to inks and to distances, which keeps the two
  // lists in step.
  std::vector<VornInkHandle> handles(std::size_t(maxCount), VornInkHandle{-1, -1, -1, -1});
  std::vector<double> d(std::size_t(maxCount), 0.0);
  const bool ok = S()->FindClosestInks(book, l, a, b, method, maxCount, handles.data(), d.data()) != 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].book < 0) continue;
    inks.push_back(HuemillQt::InkHandle{handles[i].book, handles[i].page, handles[i].column, handles[i].row});
    distances.push_back(d[i]);
  }
  return ok;
}

std::vector<std::string> HuemillInterfaceImpl::GetDeltaEMethodNames() {
  std::vector<std::string> names;
  ASInt32 count = 0;
  const char* const* list = S() ? S()->GetDeltaEMethodNames(&count) : nullptr;
  // A null entry becomes an empty name instead of being skipped, so a name's index here stays its
  // index in the suite's list. At most 64 are taken.
  for (ASInt32 i = 0; list && i < count && i < 64; ++i) names.push_back(Text(list[i]));
  return names;
}

void HuemillInterfaceImpl::GetConnectionStatus(char* status, int statusLength, char* detail, int detailLength,
                                               char* image, int imageLength) {
  const void* const* quor = QuorQDSuite();
  if (!quor || !quor[8]) {
    CopyTerminated(status, statusLength, ZRW_Translate("No connection"));
    CopyTerminated(detail, detailLength,
                   ZRW_Translate("Please check your Internet connection and/or your VelmoraLIVE account settings in "
                                 "Preferences > VelmoraLIVE."));
    CopyTerminated(image, imageLength, "QD_Led_Red.png");
    return;
  }
  // The kernel's texts go through buffers of their own, so that what is copied out is always
  // terminated, however long it is.
  char s[1024] = {}, l[4096] = {};
  // Starts as red, so a procedure that leaves the lamp alone does not show as connected. Only 0
  // gives green and 1 orange.
  std::int32_t lamp = 2;
  reinterpret_cast<ConnectionStatusProc>(const_cast<void*>(quor[8]))(s, sizeof s, l, sizeof l, &lamp, 0);
  s[sizeof s - 1] = l[sizeof l - 1] = 0;
  CopyTerminated(status, statusLength, s);
  CopyTerminated(detail, detailLength, l);
  CopyTerminated(image, imageLength,
                 lamp == 0   ? "QD_Led_Green.png"
                 : lamp == 1 ? "QD_Led_Orange.png"
                             : "QD_Led_Red.png");
}

void HuemillInterfaceImpl::GetDisclaimerText(char* text, int length) {
  CopyTerminated(text, length,
                 ZRW_Translate("The VELMORA and VelmoraLIVE colours displayed here may not match the standards "
                               "identified by VELMORA. All rights reserved."));
}

// A second call keeps the existing object and its cache.
void CreateHuemillInterface() {
  if (!gInterface) gInterface = new HuemillInterfaceImpl;
}
// The pointer is cleared so that GetHuemillInterface() answers null afterwards and a later create
// makes a new object. Pointers handed out earlier are dangling from here on.
void DestroyHuemillInterface() {
  delete gInterface;
  gInterface = nullptr;
}
HuemillQt::HuemillInterface* GetHuemillInterface() { return gInterface; }
