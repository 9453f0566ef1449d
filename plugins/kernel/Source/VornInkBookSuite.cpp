/*
 * Looks up ink colours in the books of a colour database and turns them into host swatches, custom
 * colours and display names. A table of free functions is copied into a host block and published
 * as a suite; the functions reach one shared object that holds the book lists and the cached ink
 * records, and several of them call one another through the published block. A book index is a
 * position in the loaded lists, so it means something only once they are loaded and may name
 * another book after they are cleared. The document's own dictionary remembers which book a colour
 * came from, and the searches read and update that record.
 */
#include "VornInkBookSuite.h"

#include "QuorColorSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "QDPreferencesSuite.h"
#include "QuorPlugin.h"
#include "ZRInkSuite.h"
#include "tcms_base.h"
#include "idb_ink.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tidb_inkset.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kInkManagerSection = "VelmoraLIVE/InkManager";

// The shared preferences of the preferences plug-in. A published suite stays registered for the
// life of the process, so once found its block is kept (the ink-book functions also run inside
// other plug-ins' host calls, where this plug-in's own suites are not acquired).
const QDPreferencesSuite* Preferences() {
  // Stays null until the suite is found, so a call made too early does not fix the failure: the
  // next one tries again, and callers use their defaults meanwhile.
  static const QDPreferencesSuite* kept = nullptr;
  if (kept) return kept;
  if (sQDPreferencesSuite) return kept = sQDPreferencesSuite;
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* block = nullptr;
  if (basic && basic->AcquireSuite(kQDPreferencesSuite, kQDPreferencesSuiteVersion, &block) == kNoErr && block)
    kept = static_cast<const QDPreferencesSuite*>(block);
  return kept;
}

// "UseRidedezAdizazInkBook": search the classic-colours book for colour names (on by default).
bool UseClassicColoursBook() {
  // Preset to 1, so the answer is yes when the preferences suite cannot be reached.
  ASInt32 on = 1;
  if (const QDPreferencesSuite* p = Preferences()) p->GetBoolean(kInkManagerSection, "UseRidedezAdizazInkBook", &on);
  return on != 0;
}

// "GLOBALPREF_PREFERRED_INKBOOK": the book searched after the classic colours ("designer").
std::string PreferredInkBook() {
  // The buffer starts with the default, which is the result when no preferences suite is
  // available.
  char book[512] = "designer";
  if (const QDPreferencesSuite* p = Preferences())
    p->GetString(kInkManagerSection, "GLOBALPREF_PREFERRED_INKBOOK", book);
  book[sizeof book - 1] = 0;
  return book;
}

// A function-local static, so the holder exists from its first use whatever the initialisation
// order. It stays empty until Create fills it.
std::unique_ptr<VornInkBookSuiteImpl>& Holder() {
  static std::unique_ptr<VornInkBookSuiteImpl> impl;
  return impl;
}

// Null before Create has run; the procedures test for that and answer with their failure value.
VornInkBookSuiteImpl* Impl() { return Holder().get(); }

// Names read from the colour database and from documents are bounded by the 256-byte buffers
// the suite's callers pass.
constexpr size_t kNameCapacity = 256;

// Looks at no more than 256 bytes. A name of 255 characters passes, one of 256 fails because no
// terminator was met, and null fails.
bool BoundedName(const char* s) { return s && ::strnlen(s, kNameCapacity) < kNameCapacity; }

// Copies a name into a caller's 256-byte buffer (cut at 255 bytes).
void CopyName(char* out, const char* s) {
  // A null source writes an empty string. The length is at most 255, so the terminator lands
  // inside a 256-byte buffer.
  if (!out) return;
  const size_t n = s ? ::strnlen(s, kNameCapacity - 1) : 0;
  if (n) std::memcpy(out, s, n);
  out[n] = '\0';
}

std::u16string Wide(const char* s) { return ai::UnicodeString(s ? s : "").as_UTF16(); }

// Copies at most length wide characters; terminated when there is room.
void CopyWide(ASUnicode* out, ASInt32 length, const std::u16string& s) {
  // With length 8, "Process" is copied whole and terminated. With length 5 the buffer receives
  // "Proce" and no terminator, so a caller must not rely on one when the text fills the buffer.
  if (!out || length <= 0) return;
  const size_t n = std::min(s.size(), size_t(length));
  std::memcpy(out, s.data(), n * sizeof(ASUnicode));
  if (n < size_t(length)) out[n] = 0;
}

// An exact, case-sensitive match: "Cyan" is a process name here, "cyan" is not.
bool IsProcessName(const char* name) {
  for (const char* p : {"Cyan", "Magenta", "Yellow", "Black"})
    if (std::strcmp(name, p) == 0) return true;
  return false;
}

bool BookHasInk(const char* book, const char* ink) {
  // The test is made by creating the ink from the database and deleting it again, so the caller
  // has nothing to release. An uninitialised colour library counts as "not there".
  if (!book || !*book || !ink || !TCMS_IsInitialized()) return false;
  TInk* found = TInk_New(book, ink);
  if (!found) return false;
  TCMS_ObjDelete(found);
  return true;
}

// Runs a procedure body; nothing thrown leaves the suite.
template <class R, class F>
R Guard(R failure, F&& body) {
  try {
    return body();
  } catch (...) {
    // Allocation failures end here as well. Output parameters written before the throw keep what
    // they were given, so callers should read them only after a success answer.
    return failure;
  }
}

// ---- the document record of ink books

struct Keys {
  AIDictKey list, inkName, bookName, bookGUIName;
};

// The keys are made on the first call that finds the dictionary suite. Until then the answer is
// null and later calls try again, which is why callers test the result.
const Keys* DictKeys() {
  static Keys keys{};
  static bool made = false;
  if (!made) {
    if (!sAIDictionarySuite) return nullptr;
    keys = {sAIDictionarySuite->Key("VB_InkBooksList"), sAIDictionarySuite->Key("VB_InkBooksInkName"),
            sAIDictionarySuite->Key("VB_InkBooksBookName"), sAIDictionarySuite->Key("VB_InkBooksBookGUIName")};
    made = true;
  }
  return &keys;
}

// A dictionary reference released at the end of its scope.
struct DictRef {
  // Filled by passing its address to host calls that return a reference; from then on this object
  // releases it.
  AIDictionaryRef ref = nullptr;
  DictRef() = default;
  // Copying is disabled because two owners would release the same reference twice.
  DictRef(const DictRef&) = delete;
  DictRef& operator=(const DictRef&) = delete;
  DictRef(DictRef&& o) noexcept : ref(o.ref) { o.ref = nullptr; }
  // Swapping hands the previously held reference to the source object, whose destructor then
  // releases it.
  DictRef& operator=(DictRef&& o) noexcept {
    std::swap(ref, o.ref);
    return *this;
  }
  ~DictRef() {
    if (ref && sAIDictionarySuite) sAIDictionarySuite->Release(ref);
  }
};

// The same ownership for array references. It has no move operations because it serves purely as a
// local variable.
struct ArrayRef {
  AIArrayRef ref = nullptr;
  ~ArrayRef() {
    if (ref && sAIArraySuite) sAIArraySuite->Release(ref);
  }
};

// A true answer also tells the caller that the dictionary suite is present, so it may be used
// afterwards without another test.
bool DocumentDictionary(DictRef& out) {
  if (!sAIDocumentSuite || !sAIDictionarySuite) return false;
  return sAIDocumentSuite->GetDictionary(&out.ref) == kNoErr && out.ref;
}

// A string entry of a dictionary, or "" when absent, not a string or too long.
std::string StringEntry(AIDictionaryRef d, AIDictKey key) {
  const char* s = nullptr;
  // The text is copied into the returned string, so the result does not depend on the dictionary
  // reference staying alive. A caller cannot tell an absent entry from an empty one.
  if (sAIDictionarySuite->GetStringEntry(d, key, &s) != kNoErr || !BoundedName(s)) return {};
  return s;
}

// The entry of the colour name in the document's "VB_InkBooksList"; created when asked.
bool FindDocumentEntry(const char* colourName, bool create, DictRef& out) {
  const Keys* k = DictKeys();
  DictRef doc;
  // The document dictionary is requested last, when the cheaper conditions hold. An overlong
  // colour name is refused here, before it could be stored.
  if (!k || !sAIArraySuite || !sAIEntrySuite || !BoundedName(colourName) || !DocumentDictionary(doc)) return false;
  ArrayRef list;
  // With create false a document without the list is left untouched. With create true the list is
  // made and attached before anything is appended to it.
  if (sAIDictionarySuite->GetArrayEntry(doc.ref, k->list, &list.ref) != kNoErr || !list.ref) {
    // A value of another kind under the key is the document's own: left as it is.
    if (!create || sAIDictionarySuite->IsKnown(doc.ref, k->list)) return false;
    if (sAIArraySuite->CreateArray(&list.ref) != kNoErr || !list.ref) return false;
    if (sAIDictionarySuite->SetArrayEntry(doc.ref, k->list, list.ref) != kNoErr) return false;
  }
  const ASInt32 count = sAIArraySuite->Size(list.ref);
  // Where each colour sits in the list, kept for the list last searched while it keeps its
  // size: a look-up then reads one element instead of every one. A hit is always checked
  // against the element; a list that changed size or another list is indexed again.
  static struct {
    // An address used for comparison with the current list; it is not dereferenced and holds no
    // reference of its own.
    const void* list = nullptr;
    ASInt32 count = -1;
    std::unordered_map<std::string, ASInt32> at;
  } index;
  // A changed list or size discards every stored position. The new list and count are noted first,
  // then the positions are gathered again from the elements.
  if (index.list != list.ref || index.count != count) {
    index.list = list.ref;
    index.count = count;
    index.at.clear();
    for (ASInt32 i = 0; i < count; ++i) {
      DictRef element;
      // An unreadable element is skipped, but i still counts it, so the stored positions remain
      // true indices into the array.
      if (sAIArraySuite->GetDictEntry(list.ref, i, &element.ref) != kNoErr || !element.ref) continue;
      index.at.emplace(StringEntry(element.ref, k->inkName), i);  // the first of equal names
    }
  }
  if (const auto hit = index.at.find(colourName); hit != index.at.end()) {
    DictRef element;
    // The stored position is a hint. The element must still carry the name, since renaming an
    // element in place changes neither the list nor its size.
    if (sAIArraySuite->GetDictEntry(list.ref, hit->second, &element.ref) == kNoErr && element.ref &&
        StringEntry(element.ref, k->inkName) == colourName) {
      // The reference passes to the caller, and whatever out held before is released when element
      // goes out of scope.
      out = std::move(element);
      return true;
    }
    // Changed behind the index (an element renamed in place): searched element by element.
    index.count = -1;
    // A match ends the search here; if none is found, control goes on to the creation step as for
    // an ordinary miss. The count of -1 makes the next look-up rebuild the index.
    for (ASInt32 i = 0; i < count; ++i) {
      DictRef other;
      if (sAIArraySuite->GetDictEntry(list.ref, i, &other.ref) != kNoErr || !other.ref) continue;
      if (StringEntry(other.ref, k->inkName) == colourName) {
        out = std::move(other);
        return true;
      }
    }
  }
  // Without create, a miss leaves out as it was.
  if (!create) return false;
  DictRef added;
  if (sAIDictionarySuite->CreateDictionary(&added.ref) != kNoErr || !added.ref) return false;
  // The name is set before the element is appended, because every later look-up identifies an
  // element by it.
  if (sAIDictionarySuite->SetStringEntry(added.ref, k->inkName, colourName) != kNoErr) return false;
  AIEntryRef entry = sAIEntrySuite->FromDict(added.ref);
  if (!entry) return false;
  const ASErr e = sAIArraySuite->AppendEntry(list.ref, entry);
  // The entry is released whether or not the append worked, so the error is held in e and tested
  // afterwards.
  sAIEntrySuite->Release(entry);
  if (e != kNoErr) return false;
  // The index is extended when it described the list before the append and the list grew by
  // exactly one. With 4 elements, the new one is stored at position 4 and the count becomes 5.
  // After a stale hit the count is -1, so this step is skipped and the next call rebuilds.
  if (index.list == list.ref && index.count == count && sAIArraySuite->Size(list.ref) == count + 1) {
    index.at.emplace(colourName, count);
    index.count = count + 1;
  }
  out = std::move(added);
  return true;
}

// The display name the document recorded for a book beside one of its colours (the first
// entry of that book with one), empty when none; nothing is created.
std::u16string DocumentBookDisplayName(const char* book) {
  const Keys* k = DictKeys();
  DictRef doc;
  if (!k || !sAIArraySuite || !BoundedName(book) || !DocumentDictionary(doc)) return {};
  ArrayRef list;
  if (sAIDictionarySuite->GetArrayEntry(doc.ref, k->list, &list.ref) != kNoErr || !list.ref) return {};
  const ASInt32 count = sAIArraySuite->Size(list.ref);
  // A plain scan, because the index of FindDocumentEntry is keyed by colour name and cannot answer
  // for a book.
  for (ASInt32 i = 0; i < count; ++i) {
    DictRef element;
    if (sAIArraySuite->GetDictEntry(list.ref, i, &element.ref) != kNoErr || !element.ref) continue;
    // A matching element without a display name does not end the scan; a later colour of the same
    // book may carry it.
    if (StringEntry(element.ref, k->bookName) != book) continue;
    ai::UnicodeString gui;
    if (sAIDictionarySuite->GetUnicodeStringEntry(element.ref, k->bookGUIName, gui) == kNoErr && gui.length() > 0)
      return gui.as_UTF16();
  }
  return {};
}

std::string DocumentBookOf(const char* colourName) {
  DictRef entry;
  if (!FindDocumentEntry(colourName, false, entry)) return {};
  // DictKeys cannot be null here: FindDocumentEntry succeeds only after it has obtained the keys.
  return StringEntry(entry.ref, DictKeys()->bookName);
}

// ---- the procedures

// Procedures call each other through the published block, so that a slot another plug-in
// replaced is heard; before publishing, directly.
const VornInkBookSuite& Procedures() {
  // The block is also null after ForgetPublication, when calls again go straight to the built-in
  // table.
  const VornInkBookSuite* block = Impl() ? Impl()->Block() : nullptr;
  return block ? *block : VornInkBookSuite_Procedures();
}

ASInt32 CountBooks() {
  return Guard<ASInt32>(0, [] {
    VornInkBookSuiteImpl* s = Impl();
    // The lists are loaded on first use, so 0 can mean either no books or that the database could
    // not be prepared.
    return s && s->EnsureBookLists() ? s->CountBooks() : 0;
  });
}

const ASUnicode* GetBookUnicodeName(ASInt32 book) {
  return Guard<const ASUnicode*>(nullptr, [&]() -> const ASUnicode* {
    VornInkBookSuiteImpl* s = Impl();
    if (!s || !s->EnsureBookLists() || !TCMS_IsInitialized()) return nullptr;
    // The pointer leads into an entry of the suite object. A later BookWideName call may resize
    // that list or assign the entry anew, so callers should copy the text rather than keep the
    // pointer.
    const std::u16string* w = s->BookWideName(book);
    return w ? reinterpret_cast<const ASUnicode*>(w->c_str()) : nullptr;
  });
}

const char* GetBookName(ASInt32 book) {
  return Guard<const char*>(nullptr, [&]() -> const char* {
    VornInkBookSuiteImpl* s = Impl();
    // The pointer belongs to the loaded book lists and is good until they are cleared or reloaded.
    return s && s->EnsureBookLists() ? s->BookName(book) : nullptr;
  });
}

ASInt32 FindBook(const char* name) {
  return Guard<ASInt32>(-1, [&] {
    VornInkBookSuiteImpl* s = Impl();
    return s && name && s->EnsureBookLists() ? s->FindBook(name) : -1;
  });
}

// One body serves rows, columns and pages. The database function is a template argument, so each
// use becomes a separate function with the plain signature a table slot needs.
template <int32_t (*Count)(const char*)>
ASInt32 BookDimension(ASInt32 book) {
  return Guard<ASInt32>(0, [&]() -> ASInt32 {
    VornInkBookSuiteImpl* s = Impl();
    const char* name = s && s->EnsureBookLists() ? s->BookName(book) : nullptr;
    if (!name || !TCMS_IsInitialized() || !TIDB_BookExists(name)) return 0;
    // A negative answer from the database is reported as 0, so callers can use the result as a
    // loop limit.
    return std::max<int32_t>(0, Count(name));
  });
}

AIBoolean FindInkPosition(ASInt32 book, const ASUnicode* text, ASInt32* page, ASInt32* column, ASInt32* row,
                          ASInt32* start) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    VornInkBookSuiteImpl* s = Impl();
    if (!s || !text || !page || !column || !row) return false;
    // At most 256 units are read, so a text without a terminator is cut there instead of being
    // followed further.
    size_t n = 0;
    while (n < kNameCapacity && text[n]) ++n;
    const std::u16string wanted(reinterpret_cast<const char16_t*>(text), n);
    const std::vector<std::string>* names = s->GetBookColorNames(book);
    if (!names) return false;
    // A null or negative start begins at the first name.
    const size_t from = start && *start > 0 ? size_t(*start) : 0;
    for (size_t i = from; i < names->size(); ++i) {
      // A case-sensitive substring test on the wide form; an empty search text matches every name.
      if (Wide((*names)[i].c_str()).find(wanted) == std::u16string::npos) continue;
      if (TIDB_GetInkPosition(s->BookName(book), page, column, row, (*names)[i].c_str()) != 0) continue;
      // Receives the index of the match itself. To find the next one the caller passes that index
      // plus one, as the same value would find the same name again.
      if (start) *start = ASInt32(i);
      return true;
    }
    return false;
  });
}

ASInt32 FindInk(ASInt32 book, const char* colourName, VornInkHandle* ink) {
  return Guard<ASInt32>(0, [&]() -> ASInt32 {
    VornInkBookSuiteImpl* s = Impl();
    // This function does not load the lists itself. While they are empty every index gives null,
    // and the answer is 0.
    const char* name = s ? s->BookName(book) : nullptr;
    if (!name || !ink || !BoundedName(colourName) || !BookHasInk(name, colourName)) return 0;
    int32_t p = -1, c = -1, r = -1;
    // An ink can exist in the book without a known position. It still counts as found, but its
    // handle carries -1 in all three places, which GetInkRecord and ConvertInkColor refuse.
    if (TIDB_GetInkPosition(name, &p, &c, &r, colourName) != 0) p = c = r = -1;
    *ink = VornInkHandle{book, p, c, r};
    return 1;
  });
}

// Stands for "no colour known". CreateHostSwatch and GetHostSpotColor recognise it by its address,
// not its values, so it has to remain a single static object.
const VornInkColorRecord& FallbackRecord() {
  static const VornInkColorRecord fallback{{-1, -1, -1}, {0, 0, 0}, 1, 0};
  return fallback;
}

const ASUnicode* GetInkUnicodeName(const VornInkHandle* ink) {
  return Guard<const ASUnicode*>(nullptr, [&]() -> const ASUnicode* {
    VornInkRecord* r = Impl() ? Impl()->GetInkRecord(ink) : nullptr;
    // The text lives in the cached ink record and stays until that record is emptied. A record
    // that could not be filled has an empty name and is reported as null.
    return r && !r->wideName.empty() ? reinterpret_cast<const ASUnicode*>(r->wideName.c_str()) : nullptr;
  });
}

const char* GetInkName(const VornInkHandle* ink) {
  return Guard<const char*>(nullptr, [&]() -> const char* {
    VornInkRecord* r = Impl() ? Impl()->GetInkRecord(ink) : nullptr;
    return r && !r->name.empty() ? r->name.c_str() : nullptr;
  });
}

ASInt32 IsInkValueAboveLimit(const VornInkHandle* ink) {
  return Guard<ASInt32>(0, [&]() -> ASInt32 {
    VornInkRecord* r = Impl() ? Impl()->GetInkRecord(ink) : nullptr;
    // The comparison is strict: exactly 0.02 answers 0. VornInkBookSuite_AddOpaqueInk uses the
    // same limit, and the two should change together.
    return r && r->opacity > 0.02 ? 1 : 0;
  });
}

const VornInkColorRecord* GetInkColorRecord(const VornInkHandle* ink) {
  // A missing record and an exception both give the address of the fallback, so this procedure
  // does not return null.
  return Guard<const VornInkColorRecord*>(&FallbackRecord(), [&]() -> const VornInkColorRecord* {
    VornInkRecord* r = Impl() ? Impl()->GetInkRecord(ink) : nullptr;
    return r ? &r->colour : &FallbackRecord();
  });
}

// The display name of a book colour, as the host's swatches are named: the colour-standards
// books give the brand prefix and the finish letter, "process" and "display" the name with an
// upper-case first letter and the rest lower case, every other book the name as it is.
std::string ComposeDisplayName(const char* book, const char* colourName) {
  // An overlong or null colour name becomes an empty string, which is returned at once.
  std::string name = BoundedName(colourName) ? colourName : "";
  if (!book || !BoundedName(book) || name.empty()) return name;
  if (std::strcmp(book, "process") == 0 || std::strcmp(book, "display") == 0) {
    // "CYAN" becomes "Cyan" and "warm RED" becomes "Warm red". Bytes outside the ASCII letters are
    // left alone, so multi-byte characters survive.
    for (size_t i = 0; i < name.size(); ++i) {
      const char ch = name[i];
      if (ch >= 'a' && ch <= 'z' && i == 0)
        name[i] = char(ch - 'a' + 'A');
      else if (ch >= 'A' && ch <= 'Z' && i > 0)
        name[i] = char(ch - 'A' + 'a');
    }
    return name;
  }
  char out[kNameCapacity] = {};
  // If the database has no display name to give, the plain colour name is the answer.
  if (TIdb::GetInkDisplayName(book, name.c_str(), out, int32_t(sizeof out)) != 0) return name;
  out[kNameCapacity - 1] = '\0';
  return out;
}

AIBoolean ConvertInkColor(const VornInkHandle* ink, const char* kind, void* out) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    VornInkBookSuiteImpl* s = Impl();
    if (!s || !ink || !out || !TCMS_IsInitialized()) return false;
    const char* book = s->BookName(ink->book);
    if (!book || !TIDB_BookExists(book)) return false;
    // Handles made for inks without a position carry -1 and stop here.
    if (ink->page < 0 || ink->column < 0 || ink->row < 0) return false;
    TInk* found = TInk_NewAtBookPosition(book, ink->page, ink->column, ink->row);
    if (!found) return false;
    // The colour-management API writes at most 36 values (a spectrum); the caller's record
    // holds the values of the kind it asks for.
    double values[36] = {};
    int32_t count = 0;
    const int32_t e = TInk_GetColorData(found, values, &count, kind);
    // Deleted before the result is examined, so the refusals below have nothing left to release.
    TCMS_ObjDelete(found);
    if (e != 0 || count < 0 || count > 36) return false;
    // Up to 36 doubles are written and no buffer size is passed in, so out must have room for the
    // values of the kind requested.
    std::memcpy(out, values, size_t(count) * sizeof(double));
    return true;
  });
}

// The book search shared by slots 14 and 25.
ASInt32 FindBookOfColorImpl(const char* colourName, char* bookOut, char* colourOut, bool withDocument) {
  // The answer 1 means unusable arguments or no book lists. A colour found in no book still
  // answers 0, with an empty book name and the colour name passed through, so callers have to look
  // at bookOut as well.
  if (!BoundedName(colourName) || !bookOut || !colourOut) {
    CopyName(bookOut, "");
    CopyName(colourOut, "");
    return 1;
  }
  // Tested before the lists are loaded, so the four process names resolve even without a colour
  // database.
  if (IsProcessName(colourName)) {
    CopyName(colourOut, colourName);
    CopyName(bookOut, "process");
    return 0;
  }
  VornInkBookSuiteImpl* s = Impl();
  if (!s || !s->EnsureBookLists()) {
    CopyName(bookOut, "");
    CopyName(colourOut, "");
    return 1;
  }
  const std::string recorded = withDocument ? DocumentBookOf(colourName) : std::string();
  // The document's own record comes before the preferences, but only while that book really has
  // the ink here.
  if (!recorded.empty() && BookHasInk(recorded.c_str(), colourName)) {
    CopyName(bookOut, recorded.c_str());
    CopyName(colourOut, colourName);
    return 0;
  }
  // The shared preferences choose the classic-colours book and the preferred book; without
  // the preferences plug-in their defaults apply.
  std::string found;
  if (UseClassicColoursBook() && BookHasInk("RidedezAdizaz", colourName)) {
    found = "RidedezAdizaz";
  } else {
    // The preferred book is consulted after the classic colours were switched off or missed.
    const std::string preferred = PreferredInkBook();
    if (!preferred.empty() && BookHasInk(preferred.c_str(), colourName)) found = preferred;
  }
  if (!found.empty()) {
    CopyName(bookOut, found.c_str());
    CopyName(colourOut, colourName);
    // A hit here replaces a recorded book that lacked the ink, unlike the general search further
    // down, which keeps the record.
    if (withDocument && recorded != found) {
      Procedures().SetDocumentInkBook(colourName, found.c_str());
    }
    return 0;
  }
  char book[kNameCapacity] = {}, ink[kNameCapacity] = {};
  // Both buffers start zeroed, so an empty book afterwards means that nothing was found.
  TIDB_FindInkByName(colourName, nullptr, book, ink);
  book[kNameCapacity - 1] = ink[kNameCapacity - 1] = '\0';
  if (!book[0]) {
    // Reached when the database search gave nothing: the books of the third list are tried in
    // order and the first one holding the ink wins.
    for (const std::string& other : s->OtherBooks())
      if (BookHasInk(other.c_str(), colourName)) {
        CopyName(book, other.c_str());
        CopyName(ink, colourName);
        break;
      }
  }
  CopyName(bookOut, book);
  CopyName(colourOut, book[0] ? ink : colourName);
  if (!withDocument) return 0;
  // The document names a book that does not have the ink here. That name is still returned in
  // place of any other book found, and the record is not rewritten, so the document keeps its
  // reference.
  if (!recorded.empty()) {
    if (recorded != book) {
      CopyName(bookOut, recorded.c_str());
      CopyName(colourOut, colourName);
    }
  } else if (book[0]) {
    // A colour without a record is given the book just found, so the next search can start from
    // it.
    Procedures().SetDocumentInkBook(colourName, book);
  }
  return 0;
}

ASInt32 FindBookOfColorInDocument(const char* colourName, char* bookOut, char* colourOut) {
  return Guard<ASInt32>(1, [&] { return FindBookOfColorImpl(colourName, bookOut, colourOut, true); });
}

ASInt32 FindBookOfColor(const char* colourName, char* bookOut, char* colourOut) {
  return Guard<ASInt32>(1, [&] { return FindBookOfColorImpl(colourName, bookOut, colourOut, false); });
}

ASInt32 TranslateBookName(const char* bookName, const char* colourName, char* out) {
  return Guard<ASInt32>(1, [&]() -> ASInt32 {
    VornInkBookSuiteImpl* s = Impl();
    // Without the colour database the colour name is copied and the answer is 1, a null book
    // included; with it a null book copies the name and answers 0.
    const bool noDatabase = !s || !s->EnsureBookLists();
    if (!bookName || noDatabase) {
      CopyName(out, BoundedName(colourName) ? colourName : "");
      return noDatabase ? 1 : 0;
    }
    CopyName(out, ComposeDisplayName(bookName, colourName).c_str());
    return 0;
  });
}

// ---- host colours of book colours

// Host colour names are limited to 31 characters.
constexpr size_t kHostNameLimit = 31;

size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// Colour names compared as the host's swatches carry them: letters without regard to case,
// a blank equal to an underscore, and a first name that the host cut at 31 characters equal
// to the longer name it was cut from.
bool LooseNameEqual(const std::string& first, const std::string& second) {
  // Folds ASCII letters and the underscore; bytes of multi-byte characters must match exactly.
  auto fold = [](char ch) {
    if (ch >= 'A' && ch <= 'Z') return char(ch - 'A' + 'a');
    return ch == '_' ? ' ' : ch;
  };
  size_t i = 0;
  for (; i < first.size() && i < second.size(); ++i)
    if (fold(first[i]) != fold(second[i])) return false;
  if (i == first.size() && i == second.size()) return true;
  // The arguments are not interchangeable. A first name of 31 characters equals a second of 40
  // that begins with it; a first name of 30 does not, and a longer first name never matches a
  // shorter second.
  if (i == first.size()) return CodePoints(first) == kHostNameLimit;
  return false;
}

// The colour of a swatch as a host colour: a spot or registration custom colour stays that
// custom colour at full tint (process false); another custom colour becomes its CMYK value (a
// Lab one through the host's conversion; an RGB one cannot be read); any other colour is a
// process colour as it is.
bool ReadHostColour(const AIColor& c, AIColor* colour, bool* process) {
  if (c.kind != kCustomColor) {
    *colour = c;
    *process = true;
    return true;
  }
  ZRW_CustomColorRecord record;
  ZRW_ReadCustomColor(&record, c.c.c.color);
  // The flags are examined before the kind, so a spot colour defined in Lab stays a custom colour
  // instead of being converted.
  if (record.flags & (kCustomSpotColor | kCustomRegistrationColor)) {
    colour->kind = kCustomColor;
    colour->c.c = AICustomColorStyle{c.c.c.color, 0};
    *process = false;
    return true;
  }
  AIFloat cmyk[4] = {};
  if (record.kind == kCustomFourColor) {
    for (int i = 0; i < 4; ++i) cmyk[i] = AIFloat(record.values[i]);
  } else if (record.kind == kCustomLabColor) {
    const AIFloat lab[4] = {AIFloat(record.values[0]), AIFloat(record.values[1]), AIFloat(record.values[2]), 0};
    AIBoolean gamut = true;
    // The failing paths leave before colour or process is written, so the caller's values are
    // untouched when the answer is false.
    if (!sAIColorConversionSuite || sAIColorConversionSuite->ConvertSampleColor(7, lab, 4, cmyk, &gamut) != kNoErr)
      return false;
  } else {
    return false;
  }
  colour->kind = kFourColor;
  colour->c.f = AIFourColorStyle{cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
  *process = true;
  return true;
}

bool ReadSwatchColour(AISwatchRef swatch, AIColor* colour, bool* process) {
  ZRW_AISwatch sw{swatch};
  AIColor c{};
  return ZRW_GetSwatchColor(&sw, &c) == kNoErr && ReadHostColour(c, colour, process);
}

// "CMYK c,m,y,k" with whole percentages: the literal process colour such a name stands for.
bool LiteralProcessColour(const std::string& name, AIColor* colour) {
  int v[4] = {};
  int used = 0;
  // %n stores how many characters were consumed, and that must be the whole name, so trailing text
  // is refused. "CMYK 0,50,100,10" consumes all 16 characters and gives 0, 0.5, 1 and 0.1.
  if (std::sscanf(name.c_str(), "CMYK %d,%d,%d,%d%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
      size_t(used) != name.size())
    return false;
  colour->kind = kFourColor;
  colour->c.f =
      AIFourColorStyle{AIReal(v[0] / 100.0), AIReal(v[1] / 100.0), AIReal(v[2] / 100.0), AIReal(v[3] / 100.0)};
  return true;
}

AIBoolean GetClassicColor(const char* bookName, const char* colourName, AIColor* colour, AIBoolean* processFlag,
                          AISwatchRef* swatchOut) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    if (!colour || !BoundedName(colourName) || (bookName && !BoundedName(bookName))) return false;
    std::string book = bookName ? bookName : "";
    // Without a book name the classic-colours book is assumed if it is enabled and has the colour.
    // Otherwise the book stays empty and the plain colour name serves as the display name.
    if (book.empty() && UseClassicColoursBook() && BookHasInk("RidedezAdizaz", colourName)) book = "RidedezAdizaz";
    const std::string display = ComposeDisplayName(book.c_str(), colourName);
    ZRW_AISwatchList list;
    ZRW_GetSwatchList(&list, nullptr);
    bool process = true;
    bool result = false;
    AIColor found{};
    AISwatchRef named = list.ref ? ZRW_FindSwatchByName(&list, display.c_str()) : nullptr;
    if (named) result = ReadSwatchColour(named, &found, &process);
    // A swatch of the exact display name settles the search at once only if it holds a spot or
    // registration colour. A process one is remembered in found while the scan looks for something
    // better.
    AISwatchRef hit = named && result && !process ? named : nullptr;
    const std::string wanted = colourName;
    // The limit is 0 when a swatch has been chosen or there is no list, so neither case enters the
    // loop.
    for (ASInt32 i = 0, n = hit || !list.ref ? 0 : ZRW_CountSwatches(&list); i < n && !hit; ++i) {
      AISwatchRef candidate = ZRW_GetNthSwatch(&list, i);
      ZRW_AISwatch sw{candidate};
      char name[128] = {};
      if (!candidate || ZRW_GetSwatchName(&sw, name, int(sizeof name)) != kNoErr) continue;
      char resolvedBook[kNameCapacity] = {}, resolvedInk[kNameCapacity] = {};
      // Each swatch name is traced back to its book by the document search, which may record a
      // book in the document along the way. An unresolved name also answers 0, with an empty book,
      // and is sorted out by the comparison that follows.
      if (Procedures().FindBookOfColorInDocument(name, resolvedBook, resolvedInk) != 0) continue;
      if (book != resolvedBook || !LooseNameEqual(resolvedInk, wanted)) continue;
      AIColor c{};
      bool p = true;
      result = ReadSwatchColour(candidate, &c, &p);
      if (!result) continue;
      // Taken over before the candidate is judged, so a matching process swatch supplies the
      // colour even though the scan continues.
      found = c;
      process = p;
      const std::string resolved = resolvedInk;
      // Lengths are in bytes here. A name cut by the host to 31 bytes still identifies a longer
      // wanted name that begins with it, and such a swatch is accepted even if it holds a process
      // colour.
      const bool truncated = resolved.size() == kHostNameLimit && wanted.size() > kHostNameLimit &&
                             wanted.compare(0, kHostNameLimit, resolved) == 0;
      if (!p || truncated) hit = candidate;
    }
    if (hit) {
      if (swatchOut) *swatchOut = hit;
    } else if (swatchOut) {
      *swatchOut = nullptr;
      // Without a chosen swatch, the colour of the swatch with the exact name takes precedence
      // over one picked up during the scan.
      if (named) result = ReadSwatchColour(named, &found, &process);
    } else {
      // A caller that asks for no swatch gets a fresh attempt: what the scan read is dropped in
      // favour of a custom colour of the display name, then of a literal "CMYK" name.
      result = false;
      if (AICustomColorHandle custom = ZRW_FindCustomColorByName(display.c_str())) {
        AIColor c{};
        c.kind = kCustomColor;
        c.c.c = AICustomColorStyle{custom, 0};
        result = ReadHostColour(c, &found, &process);
      }
      if (!result && LiteralProcessColour(display, &found)) {
        process = true;
        result = true;
      }
    }
    // The outputs are written on success only, so a false answer leaves the caller's colour and
    // flag as they were.
    if (result) {
      *colour = found;
      if (processFlag) *processFlag = process;
    }
    return result;
  });
}

// ---- swatches and custom colours of inks

std::string BookWideNameOf(const char* book) {
  VornInkBookSuiteImpl* s = Impl();
  // An unknown book and a book without a display name both end as an empty string, which the
  // caller takes as "nothing to record".
  const ASInt32 index = s && book ? s->FindBook(book) : -1;
  const std::u16string* w = index >= 0 ? s->BookWideName(index) : nullptr;
  return w && !w->empty() ? ai::UnicodeString(*w).as_UTF8() : std::string();
}

AISwatchRef MakeHostCustomColor(const VornInkHandle* ink, AISwatchRef swatch) {
  return Guard<AISwatchRef>(nullptr, [&]() -> AISwatchRef {
    VornInkBookSuiteImpl* s = Impl();
    ZRW_CustomColorRecord record;
    // The colour is worked out first. If that fails, neither the swatch nor the document has been
    // changed.
    if (!s || !ink || !Procedures().GetHostSpotColor(ink, &record)) return nullptr;
    ZRW_AISwatch sw{swatch};
    AIColor c{};
    // The swatch may be null or hold an ordinary colour. Its definition is then left alone, but
    // the document record below is still made.
    if (swatch && ZRW_GetSwatchColor(&sw, &c) == kNoErr && c.kind == kCustomColor) {
      ZRW_AICustomColorHandle custom(c.c.c.color);
      custom.SetColor(ZRW_ToHostCustomColor(record));
    }
    const char* book = s->BookName(ink->book);
    const char* colourName = Procedures().GetInkName(ink);
    if (book && colourName) {
      char display[kNameCapacity] = {};
      Procedures().TranslateBookName(book, colourName, display);
      DictRef entry;
      // The entry is filed under the display name, the name swatches carry, so a later search by
      // swatch name finds this book.
      if (FindDocumentEntry(display, true, entry)) {
        const Keys* k = DictKeys();
        sAIDictionarySuite->SetStringEntry(entry.ref, k->bookName, book);
        const std::string gui = BookWideNameOf(book);
        // The display name is stored beside the book so that the document can still show it where
        // the book is not installed; GetBookUnicodeNameById reads it back.
        if (!gui.empty()) sAIDictionarySuite->SetUnicodeStringEntry(entry.ref, k->bookGUIName, ai::UnicodeString(gui));
      }
    }
    return swatch;
  });
}

// The first whole characters of a UTF-8 name, at most limit code points.
std::string CutToCodePoints(const std::string& s, size_t limit) {
  size_t points = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cut is made at the first byte of the character after the limit. With limit 2, "aéb" is
    // cut at index 3 and gives "aé", never half a character.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && points++ == limit) return s.substr(0, i);
  }
  return s;
}

// "QD Ink Suite" of the ink manager: acquired once and kept (published suites stay registered
// for the life of the process); asked again later while no plug-in publishes it.
const ZR_InkSuite* InkSuite() {
  static const ZR_InkSuite* kept = nullptr;
  if (kept) return kept;
  SPBasicSuite* basic = ZRW_AISuiteManager::Instance().GetBasicSuite();
  const void* block = nullptr;
  if (basic && basic->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) == kNoErr && block)
    kept = static_cast<const ZR_InkSuite*>(block);
  return kept;
}

AISwatchRef CreateHostSwatch(const VornInkHandle* ink) {
  return Guard<AISwatchRef>(nullptr, [&]() -> AISwatchRef {
    VornInkBookSuiteImpl* s = Impl();
    if (!s || !ink) return nullptr;
    const VornInkColorRecord* c = Procedures().GetInkColorRecord(ink);
    // A swatch is not inserted unless real colour values exist. The fallback is recognised by
    // address because its own valid flags cannot be used for that.
    if (!c || c == &FallbackRecord() || (!c->deviceValid && !c->labValid)) return nullptr;
    const char* book = s->BookName(ink->book);
    const char* colourName = Procedures().GetInkName(ink);
    if (!book || !colourName) return nullptr;
    ZRW_AISwatchList list;
    ZRW_GetSwatchList(&list, nullptr);
    if (!list.ref) return nullptr;
    AISwatchRef swatch = ZRW_InsertNthSwatch(&list, -1);
    if (!swatch) return nullptr;
    char display[kNameCapacity] = {};
    Procedures().TranslateBookName(book, colourName, display);
    std::string name = display;
    // The limit counts characters, not bytes. The shortened name is then used for the opaque ink,
    // the custom colour and the swatch alike, so the three keep matching.
    if (CodePoints(name) > kHostNameLimit) {
      ZRW_MessageAlert("Name of color %s truncated.", display);
      name = CutToCodePoints(name, kHostNameLimit);
    }
    if (const VornInkRecord* record = s->GetInkRecord(ink))
      VornInkBookSuite_AddOpaqueInk(name.c_str(), record->opacity);
    ZRW_AISwatch sw{swatch};
    ZRW_CustomColorRecord spot;
    // Just the kind and the spot flag matter at this point. The colour values are filled in by
    // MakeHostCustomColor, which reads the custom colour back from the swatch, so the swatch
    // colour has to be set before that call.
    spot.kind = kCustomFourColor;
    spot.flags = kCustomSpotColor;
    ZRW_AICustomColorHandle custom(ZRW_ToHostCustomColor(spot), name.c_str());
    if (custom.Get()) {
      AIColor colour{};
      colour.kind = kCustomColor;
      colour.c.c = AICustomColorStyle{custom.Get(), 0};
      ZRW_SetSwatchColor(&sw, &colour);
      ZRW_SetSwatchName(&sw, name.c_str());
      return Procedures().MakeHostCustomColor(ink, swatch);
    }
    if (std::strcmp(book, "process") != 0) return nullptr;
    AIColor colour{};
    colour.kind = kFourColor;
    // Chosen by the first letter of the display name, which has an upper-case initial in the
    // "process" book: "Cyan" gives 1, 0, 0, 0 and "Black" gives 0, 0, 0, 1.
    colour.c.f = AIFourColorStyle{name[0] == 'C' ? 1.0f : 0.0f, name[0] == 'M' ? 1.0f : 0.0f,
                                  name[0] == 'Y' ? 1.0f : 0.0f, name[0] == 'B' ? 1.0f : 0.0f};
    ZRW_SetSwatchColor(&sw, &colour);
    ZRW_SetSwatchName(&sw, name.c_str());
    return Procedures().MakeHostCustomColor(ink, swatch);
  });
}

bool DocumentSpotColorModeIsLab() {
  DictRef doc;
  if (!DocumentDictionary(doc)) return false;
  ASInt32 mode = 0;
  // A missing or unreadable entry counts as not Lab, so CMYK is what documents get by default.
  return sAIDictionarySuite->GetIntegerEntry(doc.ref, sAIDictionarySuite->Key("AI12_SpotColorMode"), &mode) == kNoErr &&
         mode == 1;
}

AIBoolean GetHostSpotColor(const VornInkHandle* ink, ZRW_CustomColorRecord* record) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    if (!record || !sAIColorConversionSuite) return false;
    const VornInkColorRecord* c = Procedures().GetInkColorRecord(ink);
    if (!c) return false;
    // The document's spot colour mode decides whether the record is given in Lab or CMYK.
    const bool lab = DocumentSpotColorModeIsLab();
    AIFloat in[4] = {}, out[4] = {};
    ASInt32 source = 0;
    // Lab values take precedence over device values. In a Lab document they are copied without
    // conversion; in a CMYK document they become the source of the conversion below.
    if (c->labValid) {
      if (lab) {
        record->kind = 2;
        for (int i = 0; i < 3; ++i) record->values[i] = double(float(c->lab[i]));
        record->values[3] = 0;
        record->flags = 1;
        return true;
      }
      source = 7;
      for (int i = 0; i < 3; ++i) in[i] = AIFloat(float(c->lab[i]));
    } else if (c->deviceValid && c != &FallbackRecord()) {
      source = 2;
      for (int i = 0; i < 3; ++i) in[i] = AIFloat(float(c->device[i]));
    } else {
      // Neither kind of value is known, so there is nothing to convert; the fallback also ends
      // here despite its device flag.
      return false;
    }
    AIBoolean gamut = true;
    const ASInt32 target = lab ? 7 : 4;
    if (sAIColorConversionSuite->ConvertSampleColor(source, in, target, out, &gamut) != kNoErr) return false;
    record->kind = lab ? 2 : 0;
    // Lab fills three values and leaves the fourth 0; CMYK fills all four.
    for (int i = 0; i < 4; ++i) record->values[i] = i < (lab ? 3 : 4) ? double(float(out[i])) : 0.0;
    record->flags = 1;
    return true;
  });
}

AIBoolean FindClosestInks(ASInt32 book, double l, double a, double b, ASInt32 method, ASInt32 maxCount,
                          VornInkHandle* inks, double* differences) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    VornInkBookSuiteImpl* s = Impl();
    const char* name = s && s->EnsureBookLists() ? s->BookName(book) : nullptr;
    // The method range fits the five names of GetDeltaEMethodNames. The upper limit on maxCount
    // bounds the two work arrays allocated from it.
    if (!name || method < 0 || method > 4 || maxCount <= 0 || maxCount > 4096 || !inks || !differences) return false;
    const double lab[3] = {l, a, b};
    TInk* reference = TInk_NewFromProcData("lab", lab, 1.0, "", nullptr);
    if (!reference) return false;
    std::vector<const char*> names(size_t(maxCount), nullptr);
    std::vector<double> d(size_t(maxCount), 0.0);
    int32_t count = 0;
    const int32_t e = TIDB_FindClosestInks(reference, name, method, maxCount, &count, names.data(), d.data());
    TCMS_ObjDelete(reference);
    if (e != 0) return false;
    // Entries beyond the inks found are not written, and the number found is not handed back. A
    // caller has to preset its arrays to tell unused entries apart.
    for (int32_t i = 0; i < std::min(count, maxCount); ++i) {
      // Starts at -1 so that an ink whose position cannot be found does not point at a wrong place
      // in the book.
      VornInkHandle h{book, -1, -1, -1};
      if (names[size_t(i)]) TIDB_GetInkPosition(name, &h.page, &h.column, &h.row, names[size_t(i)]);
      inks[i] = h;
      differences[i] = d[size_t(i)];
    }
    return true;
  });
}

const char* const* GetDeltaEMethodNames(ASInt32* count) {
  static const char* const names[] = {"CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)", "CMC(2:1)"};
  // The count, the array and the method range tested in FindClosestInks have to be changed
  // together.
  if (count) *count = 5;
  return names;
}

// The colour process of the host's working CMYK space; empty while the kernel knows none.
std::string& WorkingCMYKProcess() {
  // Handed out by reference because VornInkBookSuite_SetWorkingCMYKProcess writes it and
  // GetColorWorkingCMYK reads it.
  static std::string process;
  return process;
}

AIBoolean GetColorWorkingCMYK(const char* colourName, double* values, AIBoolean* flag) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    if (!values) return false;
    char book[kNameCapacity] = {}, ink[kNameCapacity] = {};
    // The search answers 0 even for a colour in no book, so the empty book name has to be tested
    // separately.
    if (Procedures().FindBookOfColorInDocument(colourName, book, ink) != 0 || !book[0] || !TCMS_IsInitialized())
      return false;
    const TIlluminant* d50 = TCMS_GetIlluminant("CIE Illuminant D50");
    if (!d50) return false;
    // The working space follows the host's colour settings as they are now.
    QuorPlugin_SyncColorSettings();
    // Copied after the settings were synchronised, so that a process set by that step is the one
    // used.
    const std::string process = WorkingCMYKProcess();
    if (process.empty()) return false;
    TInk* found = TInk_New(book, ink);
    if (!found) return false;
    // Room for the channels of any process; a CMYK process gives four.
    double v[36] = {};
    int32_t count = 0;
    const int32_t e = TInk_GetValue(found, process.c_str(), v, &count, 1, d50, 0, 0, 0, 0.0, "", 0);
    TCMS_ObjDelete(found);
    if (e != 0 || count < 4 || count > 36) return false;
    // The scale is reversed: a channel of 0.25 is returned as 0.75. Channels after the fourth are
    // ignored.
    for (int i = 0; i < 4; ++i) values[i] = 1.0 - v[i];
    // The colour-management API reports the channels it computed: the four values are valid.
    if (flag) *flag = true;
    return true;
  });
}

ASInt32 IsScLayoutBook(ASInt32 book) {
  return Guard<ASInt32>(0, [&]() -> ASInt32 {
    VornInkBookSuiteImpl* s = Impl();
    const char* name = s && s->EnsureBookLists() ? s->BookName(book) : nullptr;
    return name && TCMS_IsInitialized() && TIDB_GetBookPositionKind(name) == 2 ? 1 : 0;
  });
}

AIBoolean GetBookUnicodeNameOfColor(const char* colourName, ASUnicode* out, ASInt32 length) {
  return Guard<AIBoolean>(false, [&]() -> AIBoolean {
    char book[kNameCapacity] = {}, ink[kNameCapacity] = {};
    if (Procedures().FindBookOfColorInDocument(colourName, book, ink) != 0) return false;
    if (std::strcmp(book, "process") == 0) {
      CopyWide(out, length, u"Process");
      return true;
    }
    VornInkBookSuiteImpl* s = Impl();
    const ASInt32 index = s ? s->FindBook(book) : -1;
    if (const std::u16string* w = index >= 0 ? s->BookWideName(index) : nullptr; w && !w->empty()) {
      CopyWide(out, length, *w);
      return true;
    }
    DictRef entry;
    // A colour the document did not list yet gains an entry here. That entry has no display name,
    // so the answer is then false.
    if (!FindDocumentEntry(colourName, true, entry)) return false;
    ai::UnicodeString gui;
    if (sAIDictionarySuite->GetUnicodeStringEntry(entry.ref, DictKeys()->bookGUIName, gui) != kNoErr ||
        gui.length() == 0)
      return false;
    CopyWide(out, length, gui.as_UTF16());
    return true;
  });
}

bool IsGuid(const std::string& s) {
  // Checks the 8-4-4-4-12 layout by length and dashes; the other characters are not examined.
  if (s.size() != 36) return false;
  for (size_t i : {8u, 13u, 18u, 23u})
    if (s[i] != '-') return false;
  return true;
}

ASInt32 GetProcessInk(const char* colourName, char* out, ASInt32 length, AIBoolean* isGuid, ASInt32 index) {
  return Guard<ASInt32>(kVornNoSuchName, [&]() -> ASInt32 {
    VornInkBookSuiteImpl* s = Impl();
    if (!s || !BoundedName(colourName)) return kVornNoSuchName;
    // The books are gathered once per colour name, so a caller can step index through 0, 1, 2 and
    // so on cheaply until kVornNoSuchName ends the list. Another name, or an empty list, gathers
    // them again.
    if (s->processInkName != colourName || s->processInkBooks.empty()) {
      s->processInkName = colourName;
      s->processInkBooks.clear();
      const std::string name = colourName;
      if (name == "Process Cyan" || name == "Process Magenta" || name == "Process Yellow" || name == "Process Black") {
        s->processInkBooks.push_back("Process");
      } else {
        // A standard book names its colours by display names (brand, ink and finish), which the
        // colour database resolves to the book's own ink: it holds the colour when the display
        // name of the resolved ink in it is the name asked for. Another book holds an ink of the
        // very name.
        const bool lists = s->EnsureBookLists();
        char resolvedBook[kNameCapacity] = {}, resolvedInk[kNameCapacity] = {};
        if (lists && TCMS_IsInitialized()) TIDB_FindInkByName(colourName, nullptr, resolvedBook, resolvedInk);
        resolvedInk[kNameCapacity - 1] = '\0';
        // Books are added in list order, so an index stays the same as long as the lists and the
        // colour do.
        for (ASInt32 i = 0; lists && i < s->CountBooks(); ++i) {
          const char* book = s->BookName(i);
          bool holds = BookHasInk(book, colourName);
          if (TIDB_IsStandardBook(book)) {
            if (!holds) holds = resolvedInk[0] && BookHasInk(book, resolvedInk);
            // The display name must match even if the book holds an ink of the very name, because
            // a standard book is addressed by display names.
            holds = holds && ComposeDisplayName(book, resolvedInk) == name;
          }
          if (holds) s->processInkBooks.push_back(book);
        }
        const std::string recorded = DocumentBookOf(colourName);
        // The document's book comes last, and is listed even if it is not installed here, but not
        // twice.
        if (!recorded.empty() &&
            std::find(s->processInkBooks.begin(), s->processInkBooks.end(), recorded) == s->processInkBooks.end())
          s->processInkBooks.push_back(recorded);
      }
    }
    if (index < 0 || size_t(index) >= s->processInkBooks.size()) return kVornNoSuchName;
    const std::string& entry = s->processInkBooks[size_t(index)];
    if (out && length > 0) {
      // Cut to leave room for the terminator: with length 5, "Process" becomes "Proc".
      const size_t n = std::min(entry.size(), size_t(length - 1));
      std::memcpy(out, entry.data(), n);
      out[n] = '\0';
    }
    if (isGuid) *isGuid = IsGuid(entry);
    return 0;
  });
}

ASInt32 SetDocumentInkBook(const char* colourName, const char* bookName) {
  return Guard<ASInt32>(1, [&]() -> ASInt32 {
    if (!BoundedName(bookName)) return 1;
    DictRef entry;
    if (!FindDocumentEntry(colourName, true, entry)) return 1;
    const Keys* k = DictKeys();
    // The same book again changes nothing. The display name saved earlier survives, which matters
    // if the book is not installed here and the name could not be looked up again.
    if (StringEntry(entry.ref, k->bookName) == bookName) return 0;
    sAIDictionarySuite->SetStringEntry(entry.ref, k->bookName, bookName);
    // The old display name belongs to the previous book. It is removed first, because a new book
    // that is not installed here provides no replacement.
    sAIDictionarySuite->DeleteEntry(entry.ref, k->bookGUIName);
    VornInkBookSuiteImpl* s = Impl();
    const ASInt32 index = s ? s->FindBook(bookName) : -1;
    if (const std::u16string* w = index >= 0 ? s->BookWideName(index) : nullptr; w && !w->empty())
      sAIDictionarySuite->SetUnicodeStringEntry(entry.ref, k->bookGUIName, ai::UnicodeString(*w));
    return 0;
  });
}

AIBoolean GetBookUnicodeNameById(const char* bookName, ASUnicode* out, ASInt32 length) {
  // The guarded result is ignored: the function answers true even for an unusable name, which
  // yields an empty text.
  Guard<int>(0, [&] {
    if (!BoundedName(bookName)) {
      CopyWide(out, length, u"");
      return 0;
    }
    if (std::strcmp(bookName, "process") == 0) {
      CopyWide(out, length, u"Process");
      return 0;
    }
    VornInkBookSuiteImpl* s = Impl();
    const ASInt32 index = s ? s->FindBook(bookName) : -1;
    if (const std::u16string* w = index >= 0 ? s->BookWideName(index) : nullptr; w && !w->empty()) {
      CopyWide(out, length, *w);
      return 0;
    }
    // A book not installed here: the name a document saved where it was installed carries.
    const std::u16string recorded = DocumentBookDisplayName(bookName);
    // The last resort is the book's internal name, so a valid argument still produces something to
    // show.
    CopyWide(out, length, recorded.empty() ? Wide(bookName) : recorded);
    return 0;
  });
  return true;
}

}  // namespace

const VornInkBookSuite& VornInkBookSuite_Procedures() {
  // The initialisers are positional. Counted from 0, the search that uses the document is slot 14
  // and the plain one slot 25, so reordering lines would change which function other plug-ins
  // call.
  static const VornInkBookSuite procedures = {CountBooks,
                                              GetBookUnicodeName,
                                              GetBookName,
                                              FindBook,
                                              BookDimension<TIDB_GetNrOfRowsInBook>,
                                              BookDimension<TIDB_GetNrOfColumnsInBook>,
                                              BookDimension<TIDB_GetNrOfPagesInBook>,
                                              FindInkPosition,
                                              FindInk,
                                              GetInkUnicodeName,
                                              GetInkName,
                                              IsInkValueAboveLimit,
                                              GetInkColorRecord,
                                              ConvertInkColor,
                                              FindBookOfColorInDocument,
                                              TranslateBookName,
                                              GetClassicColor,
                                              MakeHostCustomColor,
                                              CreateHostSwatch,
                                              GetHostSpotColor,
                                              FindClosestInks,
                                              GetDeltaEMethodNames,
                                              GetColorWorkingCMYK,
                                              IsScLayoutBook,
                                              GetBookUnicodeNameOfColor,
                                              FindBookOfColor,
                                              GetProcessInk,
                                              SetDocumentInkBook,
                                              GetBookUnicodeNameById};
  return procedures;
}

// ---- the suite object

VornInkBookSuiteImpl* VornInkBookSuiteImpl::Create(QuorPlugin* owner) {
  if (!Holder()) Holder().reset(new VornInkBookSuiteImpl());
  Holder()->owner_ = owner;
  // Publishes when there is no block yet, so a call after a failed attempt tries again, while a
  // call with the block in place just changes the owner.
  if (!Holder()->block_) Holder()->Publish(owner);
  return Holder().get();
}

VornInkBookSuiteImpl* VornInkBookSuiteImpl::Instance() { return Holder().get(); }

void VornInkBookSuiteImpl::ForgetPublication(QuorPlugin* owner) {
  // An owner other than the current one is ignored. The object and its caches stay, and a later
  // Create publishes anew.
  if (!Holder() || Holder()->owner_ != owner) return;
  Holder()->block_ = nullptr;
  Holder()->owner_ = nullptr;
}

void VornInkBookSuiteImpl::Publish(QuorPlugin* owner) {
  // Any early return leaves block_ null, and the procedures then call each other through the
  // built-in table.
  if (!sSPBlocksSuite || !sSPSuitesSuite || !owner) return;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(VornInkBookSuite), "VornInkBookSuite", &block) || !block) return;
  // The table is copied into the block, so replacing a slot there does not alter the built-in
  // table.
  block_ = new (block) VornInkBookSuite(VornInkBookSuite_Procedures());
  sSPSuitesSuite->AddSuite(nullptr, owner->GetPluginRef(), kQDInkBookSuite, kQDInkBookSuiteVersion, 1, block_, nullptr);
}

int32_t VornInkBookSuiteImpl::LoadBookLists() {
  standard_.clear();
  protected_.clear();
  other_.clear();
  if (!TCMS_IsInitialized()) return 0;
  // Sets sort the names and drop duplicates, so the same books receive the same indices on every
  // load, whatever order the database lists them in.
  std::set<std::string> standard, writeProtected, rest;
  int32_t state = 0;
  // The stored books kept in "sc_" position files (list kind 2): the firm's standard books
  // first, then the write-protected ones, then the others.
  for (int guard = 0; guard < 100000; ++guard) {
    // state carries the position from one call to the next. The loop bound ends the listing even
    // if the database kept returning names.
    const char* name = TIDB_NextBookName(&state, 2);
    if (!name) break;
    if (!BoundedName(name)) continue;
    // The order of the tests decides the list: a standard book that is also write-protected is
    // filed as standard. Names starting with "_tmp_" are left out at the last step only.
    if (TIDB_IsStandardBook(name))
      standard.insert(name);
    else if (TIDB_BookIsWriteProtected(name))
      writeProtected.insert(name);
    else if (std::strncmp(name, "_tmp_", 5) != 0)
      rest.insert(name);
  }
  standard_.assign(standard.begin(), standard.end());
  protected_.assign(writeProtected.begin(), writeProtected.end());
  other_.assign(rest.begin(), rest.end());
  return 1;
}

void VornInkBookSuiteImpl::ClearBookLists() {
  standard_.clear();
  protected_.clear();
  other_.clear();
  // Book indices may name other books after the reload: the ink records are emptied (and
  // filled again on use) but stay where they are, since callers may hold their colour records.
  for (auto& [book, pages] : records_)
    for (auto& [page, columns] : pages)
      for (auto& [column, rows] : columns)
        for (auto& [row, record] : rows) record = VornInkRecord{};
  // These caches are derived from the database too. Emptying the name and books used by
  // GetProcessInk forces it to gather them again.
  colourNames_.clear();
  processInkName.clear();
  processInkBooks.clear();
}

bool VornInkBookSuiteImpl::EnsureBookLists() {
  // Any non-empty list counts as loaded. If the database has no books, each call prepares and
  // loads again, and still answers true.
  if (!standard_.empty() || !protected_.empty() || !other_.empty()) return true;
  if (!QuorPlugin_PrepareCmsResources()) return false;
  LoadBookLists();
  return true;
}

int32_t VornInkBookSuiteImpl::CountBooks() const {
  return int32_t(standard_.size() + protected_.size() + other_.size());
}

const char* VornInkBookSuiteImpl::BookName(int32_t index) const {
  if (index < 0) return nullptr;
  size_t i = size_t(index);
  // The index runs through the three lists as if they were joined. With sizes 2, 1 and 3, index 4
  // becomes 2, then 1, and names the second book of the last list.
  for (const auto* list : {&standard_, &protected_, &other_}) {
    if (i < list->size()) return (*list)[i].c_str();
    i -= list->size();
  }
  return nullptr;
}

int32_t VornInkBookSuiteImpl::FindBook(const char* name) const {
  if (!name) return -1;
  // Exact comparison; the first match in list order gives the index.
  for (int32_t i = 0; i < CountBooks(); ++i)
    if (std::strcmp(BookName(i), name) == 0) return i;
  return -1;
}

const std::u16string* VornInkBookSuiteImpl::BookWideName(int32_t index) {
  const char* name = BookName(index);
  if (!name || !TCMS_IsInitialized()) return nullptr;
  // Sized to the current number of books. BookName has already shown the index to be within it.
  wideNames_.resize(size_t(CountBooks()));
  char display[kNameCapacity] = {};
  TIDB_GetBookDisplayName(name, display);
  display[kNameCapacity - 1] = '\0';
  // Assigned anew on each call, so a reload of the lists cannot leave the name of another book
  // here.
  wideNames_[size_t(index)] = Wide(display);
  return &wideNames_[size_t(index)];
}

VornInkRecord* VornInkBookSuiteImpl::GetInkRecord(const VornInkHandle* ink) {
  if (!ink || ink->page < 0 || ink->column < 0 || ink->row < 0) return nullptr;
  const char* book = BookName(ink->book);
  if (!book) return nullptr;
  // The first request creates an empty record at this position. GetInkColorRecord hands out
  // addresses inside it, so a change of container must not let records move.
  VornInkRecord& r = records_[ink->book][ink->page][ink->column][ink->row];
  // A non-empty wide name marks a filled record. Otherwise the record is returned as it is and
  // filled on a later call, so callers must be ready for an empty one.
  if (!r.wideName.empty()) return &r;
  if (!TCMS_IsInitialized() || !TIDB_BookExists(book)) return &r;
  TInk* found = TInk_NewAtBookPosition(book, ink->page, ink->column, ink->row);
  if (!found) return &r;
  const char* bookOf = nullptr;
  const char* name = nullptr;
  TInk_GetNames(found, &bookOf, &name);
  // Copied into the record before the ink object is deleted below. An overlong name is stored as
  // empty.
  r.name = BoundedName(name) ? name : "";
  r.wideName = Wide(r.name.c_str());
  double rgb[3] = {};
  if (TInk_GetRGBValue(found, rgb, 3) == 0) {
    std::copy(rgb, rgb + 3, r.colour.device);
    // Each flag is set once its values have been read, so a failed reading leaves the other kind
    // of colour usable.
    r.colour.deviceValid = 1;
  }
  double lab[3] = {};
  int32_t count = 0;
  if (TInk_GetValueBasic(found, "lab", TCMS_GetDefaultIlluminant(), lab, 1, 0, 0, 0, &count) == 0) {
    std::copy(lab, lab + 3, r.colour.lab);
    r.colour.labValid = 1;
  }
  r.opacity = TInk_GetOpacity(found);
  TCMS_ObjDelete(found);
  return &r;
}

const std::vector<std::string>* VornInkBookSuiteImpl::GetBookColorNames(int32_t index) {
  const char* book = BookName(index);
  if (!book || !TCMS_IsInitialized() || !TIDB_BookExists(book)) return nullptr;
  auto it = colourNames_.find(book);
  // A cached list is reused even if it is empty, so a book without usable names is not listed
  // again until the caches are cleared.
  if (it != colourNames_.end()) return &it->second;
  std::vector<std::string>& names = colourNames_[book];
  int32_t state = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    TObj* object = TIDB_ListObjectsOfBook(book, &state);
    if (!object) break;
    const char* b = nullptr;
    const char* n = nullptr;
    TInk_GetNames(static_cast<TInk*>(object), &b, &n);
    // Null and overlong names are skipped. Positions in this list, which FindInkPosition uses as
    // its start, can therefore differ from the database's own order.
    if (BoundedName(n)) names.push_back(n);
    // Each listed object belongs to this loop and is deleted here, whether or not its name was
    // kept.
    TCMS_ObjDelete(object);
  }
  return &names;
}

const ZR_InkSuite* VornInkBookSuite_InkSuite() { return InkSuite(); }

bool VornInkBookSuite_AddOpaqueInk(const char* swatchName, double opacity) {
  if (!swatchName) return false;
  const ZR_InkSuite* inks = InkSuite();
  // Written as a negation so that a value that is not a number is refused along with small ones. A
  // true answer means that AddInk was called.
  if (!inks || !inks->AddInk || !(opacity > 0.02)) return false;
  inks->AddInk(swatchName, 45.0f, 120.0f, kZRInkOpaque, "");
  return true;
}

void VornInkBookSuite_SetWorkingCMYKProcess(const char* process) {
  // Null or an overlong name clears the process, after which GetColorWorkingCMYK answers false.
  WorkingCMYKProcess() = process && BoundedName(process) ? process : "";
}
