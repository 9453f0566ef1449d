/*
 * Decides which languages the user wants, finds the resources folder of the package on top of a
 * stack, and looks up translated strings and files in it. Language codes come from the forced
 * setting, the environment and the system's locale files, and are gathered once into a preferred
 * list. The package stack counts its changes in a generation number, and the lookup service
 * compares that number to know when to search for the folder again. Tables of strings and files
 * are built per language on first use by walking that folder, then kept. Lookups by key run under
 * one lock, lookups by file name under another.
 */
#include "Localization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FileIO.h"
#include "SpecialFolders.h"
#include "platform/os/os.h"

namespace Kelbar {
namespace {

// Pairs of language code and English name. Both columns are matched against folder names
// ("de.lproj", "German.lproj"), so changing a spelling changes which folders are found. Codes that
// LanguageCodeForLocale answers need not be here: "pt_BR" has no row and therefore no English
// name.
const std::vector<std::pair<const char*, const char*>> kLanguages = {{"aa", "Afar"},
                                                                     {"ab", "Abkhazian"},
                                                                     {"af", "Afrikaans"},
                                                                     {"am", "Amharic"},
                                                                     {"ar", "Arabic"},
                                                                     {"as", "Assamese"},
                                                                     {"ay", "Aymara"},
                                                                     {"az", "Azerbaijani"},
                                                                     {"ba", "Bashkir"},
                                                                     {"be", "Byelorussian"},
                                                                     {"bg", "Bulgarian"},
                                                                     {"bh", "Bihari"},
                                                                     {"bi", "Bislama"},
                                                                     {"bn", "Bengali"},
                                                                     {"bo", "Tibetan"},
                                                                     {"br", "Breton"},
                                                                     {"ca", "Catalan"},
                                                                     {"co", "Corsican"},
                                                                     {"cs", "Czech"},
                                                                     {"cy", "Welsh"},
                                                                     {"da", "Danish"},
                                                                     {"de", "German"},
                                                                     {"dz", "Bhutani"},
                                                                     {"el", "Greek"},
                                                                     {"en", "English"},
                                                                     {"eo", "Esperanto"},
                                                                     {"es", "Spanish"},
                                                                     {"et", "Estonian"},
                                                                     {"eu", "Basque"},
                                                                     {"fa", "Persian"},
                                                                     {"fi", "Finnish"},
                                                                     {"fj", "Fiji"},
                                                                     {"fo", "Faeroese"},
                                                                     {"fr", "French"},
                                                                     {"fy", "Frisian"},
                                                                     {"ga", "Irish"},
                                                                     {"gd", "Gaelic"},
                                                                     {"gl", "Galician"},
                                                                     {"gn", "Guarani"},
                                                                     {"gu", "Gujarati"},
                                                                     {"ha", "Hausa"},
                                                                     {"hi", "Hindi"},
                                                                     {"hr", "Croatian"},
                                                                     {"hu", "Hungarian"},
                                                                     {"hy", "Armenian"},
                                                                     {"ia", "Interlingua"},
                                                                     {"ie", "Interlingue"},
                                                                     {"ik", "Inupiak"},
                                                                     {"in", "Indonesian"},
                                                                     {"is", "Icelandic"},
                                                                     {"it", "Italian"},
                                                                     {"iw", "Hebrew"},
                                                                     {"ja", "Japanese"},
                                                                     {"ji", "Yiddish"},
                                                                     {"jw", "Javanese"},
                                                                     {"ka", "Georgian"},
                                                                     {"kk", "Kazakh"},
                                                                     {"kl", "Greenlandic"},
                                                                     {"km", "Cambodian"},
                                                                     {"kn", "Kannada"},
                                                                     {"ko", "Korean"},
                                                                     {"ks", "Kashmiri"},
                                                                     {"ku", "Kurdish"},
                                                                     {"ky", "Kirghiz"},
                                                                     {"la", "Latin"},
                                                                     {"ln", "Lingala"},
                                                                     {"lo", "Laothian"},
                                                                     {"lt", "Lithuanian"},
                                                                     {"lv", "Latvian"},
                                                                     {"mg", "Malagasy"},
                                                                     {"mi", "Maori"},
                                                                     {"mk", "Macedonian"},
                                                                     {"ml", "Malayalam"},
                                                                     {"mn", "Mongolian"},
                                                                     {"mo", "Moldavian"},
                                                                     {"mr", "Marathi"},
                                                                     {"ms", "Malay"},
                                                                     {"mt", "Maltese"},
                                                                     {"my", "Burmese"},
                                                                     {"na", "Nauru"},
                                                                     {"ne", "Nepali"},
                                                                     {"nl", "Dutch"},
                                                                     {"no", "Norwegian"},
                                                                     {"oc", "Occitan"},
                                                                     {"om", "Oromo"},
                                                                     {"or", "Oriya"},
                                                                     {"pa", "Punjabi"},
                                                                     {"pl", "Polish"},
                                                                     {"ps", "Pashto"},
                                                                     {"pt", "Portuguese"},
                                                                     {"qu", "Quechua"},
                                                                     {"rm", "Rhaeto-Romance"},
                                                                     {"rn", "Kirundi"},
                                                                     {"ro", "Romanian"},
                                                                     {"ru", "Russian"},
                                                                     {"rw", "Kinyarwanda"},
                                                                     {"sa", "Sanskrit"},
                                                                     {"sd", "Sindhi"},
                                                                     {"sg", "Sangro"},
                                                                     {"sh", "Serbo-Croatian"},
                                                                     {"si", "Singhalese"},
                                                                     {"sk", "Slovak"},
                                                                     {"sl", "Slovenian"},
                                                                     {"sm", "Samoan"},
                                                                     {"sn", "Shona"},
                                                                     {"so", "Somali"},
                                                                     {"sq", "Albanian"},
                                                                     {"sr", "Serbian"},
                                                                     {"ss", "Siswati"},
                                                                     {"st", "Sesotho"},
                                                                     {"su", "Sudanese"},
                                                                     {"sv", "Swedish"},
                                                                     {"sw", "Swahili"},
                                                                     {"ta", "Tamil"},
                                                                     {"te", "Tegulu"},
                                                                     {"tg", "Tajik"},
                                                                     {"th", "Thai"},
                                                                     {"ti", "Tigrinya"},
                                                                     {"tk", "Turkmen"},
                                                                     {"tl", "Tagalog"},
                                                                     {"tn", "Setswana"},
                                                                     {"to", "Tonga"},
                                                                     {"tr", "Turkish"},
                                                                     {"ts", "Tsonga"},
                                                                     {"tt", "Tatar"},
                                                                     {"tw", "Twi"},
                                                                     {"uk", "Ukrainian"},
                                                                     {"ur", "Urdu"},
                                                                     {"uz", "Uzbek"},
                                                                     {"vi", "Vietnamese"},
                                                                     {"vo", "Volapuk"},
                                                                     {"wo", "Wolof"},
                                                                     {"xh", "Xhosa"},
                                                                     {"yo", "Yoruba"},
                                                                     {"zh", "Chinese"},
                                                                     {"zu", "Zulu"},
                                                                     {"zh-Hans", "Simplified Chinese"},
                                                                     {"zh-Hant", "Traditional Chinese"}};

// Guards the four lists that follow. It is a plain std::mutex, which the same thread may not lock
// twice, so code holding it must not call another function that takes it, such as
// GetPreferredLanguages. Like those lists it is a function-local static, made on first use.
std::mutex& LanguageLock() {
  static std::mutex m;
  return m;
}
// Empty means not yet built; GetPreferredLanguages fills it.
std::vector<std::string>& Preferred() {
  static std::vector<std::string> v;
  return v;
}
// Empty means that no language is forced.
std::string& Forced() {
  static std::string s;
  return s;
}
std::vector<std::string>& Available() {
  static std::vector<std::string> v;
  return v;
}
// Lists are only ever appended, so the number handed out for one, its index plus 1, stays good.
std::vector<std::vector<std::string>>& Lists() {
  static std::vector<std::vector<std::string>> v;
  return v;
}

// Folds A to Z and nothing else, independent of the process's locale: "GERMAN" equals "german",
// while accented letters must match byte for byte.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Text in the system code page; characters it cannot hold become "?".
std::string LossySystem(const ustring& s) {
  std::string out;
  for (uni16 c : s) {
    unsigned char b = 0;
    // The test of b turns a zero unit into "?" as well, so the result never holds a zero byte.
    out += Core::CodePageUnitToByte(Core::kCodePageSystem, c, b) && b ? char(b) : '?';
  }
  return out;
}

// 16 * 1,048,576 = 16,777,216. ReadStringsFile uses it twice, as a limit on 16-bit units and as a
// limit on lines.
constexpr std::uint64_t kMaxStringsFile = 16u << 20;

}  // namespace

// Rows come in table order, and reading them needs no lock because the table is const.
const std::vector<std::pair<const char*, const char*>>& LanguageTable() { return kLanguages; }

// The table as two maps; the first row of a code or name wins, as a walk of the table would.
const std::map<std::string, std::string>& ByCode() {
  // Built once, on the first call, and never deleted, so the reference stays valid until the
  // process ends. emplace leaves an existing entry alone, which is what lets the first row win.
  static const auto* m = [] {
    auto* r = new std::map<std::string, std::string>;
    for (const auto& row : kLanguages) r->emplace(row.first, row.second);
    return r;
  }();
  return *m;
}
// Names are matched in their exact case here: "German" gives "de", "german" gives nothing.
// GetAvailableLanguages compares without case and so walks the table instead.
const std::map<std::string, std::string>& ByName() {
  static const auto* m = [] {
    auto* r = new std::map<std::string, std::string>;
    for (const auto& row : kLanguages) r->emplace(row.second, row.first);
    return r;
  }();
  return *m;
}

// An unknown code answers an empty string, which callers test to learn that there is no "<English
// name>.lproj" to look for.
std::string LanguageNameForCode(const std::string& code) {
  auto it = ByCode().find(code);
  return it == ByCode().end() ? std::string() : it->second;
}

// An empty answer also tells callers that the text was no English name; TableOf and LanguageWalker
// then take it as a code.
std::string LanguageCodeForName(const std::string& name) {
  auto it = ByName().find(name);
  return it == ByName().end() ? std::string() : it->second;
}

// A POSIX locale name ("de_CH.UTF-8", "zh_TW", "C") as the Windows locale identifier of its
// language and territory, answered through LanguageCodeForLocale: only the languages that
// mapping knows give their own code, every other locale gives "en".
std::string LanguageCodeForLocaleName(const std::string& locale) {
  // The neutral locales name no language, so they count as English, with or without an encoding
  // ("C.UTF-8").
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0) return "en";
  // Without a separator find_first_of answers npos and substr takes the whole text, so "de" gives
  // "de" just as "de_CH.UTF-8" does.
  const std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  std::string territory;
  // The underscore counts only when it is the first separator; one that comes after "." or "@"
  // belongs to the encoding or modifier. For "zh_TW.UTF-8" it stands at 2, the "." at 5, and the
  // territory is the 5 - 2 - 1 = 2 characters "TW".
  if (const std::size_t us = locale.find('_'); us != std::string::npos && us == lang.size())
    territory = locale.substr(us + 1, locale.find_first_of(".@", us + 1) - us - 1);
  // The low ten bits of the Windows locale identifier for each language. These values must agree
  // with the cases in LanguageCodeForLocale, which receives them below.
  static const std::pair<const char*, std::uint32_t> kPrimary[] = {
      {"zh", 0x04}, {"de", 0x07}, {"en", 0x09}, {"es", 0x0A}, {"fr", 0x0C}, {"it", 0x10},
      {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"pt", 0x16}, {"ru", 0x19}};
  std::uint32_t primary = 0;
  for (const auto& [name, id] : kPrimary)
    if (lang == name) primary = id;
  if (primary == 0) return "en";
  // LanguageCodeForLocale looks at the sublanguage for Chinese and Portuguese only, so 1 serves
  // for all the others.
  std::uint32_t sub = 1;
  if (primary == 0x04) {  // Taiwan 1, PRC 2, Hong Kong 3, Singapore 4, Macao 5
    // Any other territory, or none at all, counts as PRC: plain "zh" ends up as "zh-Hans".
    sub = territory == "TW" ? 1 : territory == "HK" ? 3 : territory == "SG" ? 4 : territory == "MO" ? 5 : 2;
  } else if (primary == 0x16) {  // Brazil 1, Portugal 2
    sub = territory == "BR" ? 1 : 2;
  }
  // The sublanguage sits above the ten bits of the language. "zh_TW" gives 0x04 | (1 << 10) =
  // 0x0404 and so "zh-Hant"; "pt_BR" gives 0x16 | (1 << 10) = 0x0416 and so "pt_BR".
  return LanguageCodeForLocale(primary | (sub << 10));
}

namespace {
// A path that replaces the standard locale files in GetSystemLanguage; empty means that the
// standard files are read.
std::string& SystemLocaleFile() {
  static std::string f;
  return f;
}
}  // namespace

// An empty path brings the standard files back. The path is stored without a lock, so set it while
// no other thread asks for the system's language. A preferred list that is already built is not
// rebuilt.
void SetSystemLocaleFileForTesting(const std::string& path) { SystemLocaleFile() = path; }

// The first variable that is set and not empty decides, in the order POSIX gives them, even when
// its value maps to "en". With LC_ALL empty and LANG "fr_FR.UTF-8" the answer is "fr", provided
// LC_MESSAGES is unset.
std::string GetThreadLanguage() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* s = std::getenv(v); s && *s) return LanguageCodeForLocaleName(s);
  return "en";
}

// LANGUAGE holds a list separated by colons, of which the first entry alone is used: "fr:de" gives
// "fr". An unset or empty variable, or an empty first entry as in ":de", leaves the choice to
// GetThreadLanguage.
std::string GetUserLanguage() {
  if (const char* s = std::getenv("LANGUAGE"); s && *s) {
    std::string first(s);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return LanguageCodeForLocaleName(first);
  }
  return GetThreadLanguage();
}

// The system's locale: the machine's default from its locale configuration file (whatever the
// process's own settings say), "en" without one.
std::string GetSystemLanguage() {
  // Tried in this order; the second file is opened only when the first yields no usable value.
  std::vector<std::string> files{"/etc/locale.conf", "/etc/default/locale"};
  if (!SystemLocaleFile().empty()) files = {SystemLocaleFile()};
  for (const std::string& file : files) {
    std::ifstream in(file);
    // One place for each key, in order of precedence, so the order of the lines in the file does
    // not matter. If a key is repeated, its last value that is not empty stays.
    std::string line, found[3];
    // A line of 4096 characters or more ends the reading of this file; values found before it
    // still count.
    while (in && std::getline(in, line) && line.size() < 4096) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      // Takes off one pair of matching quotes. The size test keeps a lone quote character from
      // being taken for both ends of a pair, which would make size() - 2 wrap around.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // Keys must match exactly, so a commented line such as "#LANG=de_DE" has the key "#LANG" and
      // is passed over.
      const int slot = key == "LC_ALL" ? 0 : key == "LC_MESSAGES" ? 1 : key == "LANG" ? 2 : -1;
      if (slot >= 0 && !value.empty()) found[slot] = value;
    }
    for (const std::string& v : found)
      if (!v.empty()) return LanguageCodeForLocaleName(v);
  }
  return "en";
}

// Once built, the list is not changed again, which is why a reference can be handed out beyond the
// lock. It is never empty, since GetThreadLanguage answers at least "en"; LookupFile relies on
// that when it calls front(). With LANG "de_CH.UTF-8", LANGUAGE "fr:de", the other variables
// unset, nothing forced and no locale file, the list is "de", "fr", "en".
const std::vector<std::string>& GetPreferredLanguages() {
  std::lock_guard<std::mutex> lock(LanguageLock());
  auto& list = Preferred();
  if (list.empty()) {
    // Skips empty codes and codes already in the list, so each language is tried once, at its
    // earliest place.
    auto add = [&](const std::string& c) {
      if (!c.empty() && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    };
    add(Forced());
    add(GetThreadLanguage());
    add(GetUserLanguage());
    add(GetSystemLanguage());
  }
  return list;
}

void SetForcedLanguage(const std::string& code) {
  {
    // The inner block gives up the lock before Reset runs. Reset reaches GetPreferredLanguages,
    // which takes the same lock, and this thread would otherwise wait for itself.
    std::lock_guard<std::mutex> lock(LanguageLock());
    Forced() = code;
  }
  Localization::Reset();
}

// Answers a number from 1 upwards for GetRegisteredLanguageList. Two lists are the same only when
// they hold the same codes in the same order; registering such a list again adds nothing.
int RegisterLanguageList(const std::vector<std::string>& codes) {
  std::lock_guard<std::mutex> lock(LanguageLock());
  // A list registered before keeps its number.
  for (std::size_t i = 0; i < Lists().size(); ++i)
    if (Lists()[i] == codes) return int(i + 1);
  Lists().push_back(codes);
  return int(Lists().size());
}

// Takes a Windows language identifier apart: the low ten bits are the language, the six above them
// the sublanguage. 0x0804 gives language 0x04 and sublanguage 2.
std::string LanguageCodeForLocale(std::uint32_t locale) {
  const std::uint32_t primary = locale & 0x3FF, sub = (locale >> 10) & 0x3F;
  switch (primary) {
    case 0x04:
      // Sublanguages 1, 3 and 5 (Taiwan, Hong Kong, Macao) are written in traditional characters;
      // every other value, Singapore's 4 included, answers the simplified form.
      return sub == 1 || sub == 3 || sub == 5 ? "zh-Hant" : "zh-Hans";
    case 0x07:
      return "de";
    case 0x09:
      return "en";
    case 0x0A:
      return "es";
    case 0x0C:
      return "fr";
    case 0x10:
      return "it";
    case 0x11:
      return "ja";
    case 0x12:
      return "ko";
    case 0x13:
      return "nl";
    case 0x16:
      // Written with an underscore, unlike the hyphen of "zh-Hans", so a folder for it must be
      // called "pt_BR.lproj".
      return sub == 1 ? "pt_BR" : "en";
    case 0x19:
      return "ru";
    default:
      return "en";
  }
}

// Scans the resources folder on the first call and answers the kept list afterwards. The order is
// that in which the folder's entries are enumerated, not an order of preference.
const std::vector<std::string>& GetAvailableLanguages() {
  std::lock_guard<std::mutex> lock(LanguageLock());
  auto& list = Available();
  if (!list.empty()) return list;
  // The localisation folders of the resources folder, named by the languages' English names
  // ("German.lproj"); folders named by a code are not counted here.
  FileSpec resources = Packages::PackageStack::Get().FindResourcesFolder(false);
  // When there is no resources folder the scan is left out and the list becomes just "en".
  if (resources.IsValid() && resources.IsExistingFolder()) {
    FileEnumeration entries(resources);
    for (bool more = entries.First(); more; more = entries.Next()) {
      FileSpec entry = entries.Current();
      ustring wide;
      if (!entry.IsFolder() || !entry.GetFolderName(wide)) continue;
      const std::string folder = LossySystem(wide);
      const std::size_t at = folder.size() >= 6 ? folder.find(".lproj") : std::string::npos;
      if (at == std::string::npos) continue;
      const std::string stem = folder.substr(0, at);
      // Case does not matter here: "german.lproj" has the stem "german", which matches the row
      // "German" and adds "de". A stem that is in no row adds nothing.
      for (const auto& [code, name] : LanguageTable())
        if (EqualIgnoringAsciiCase(stem, name)) {
          list.push_back(code);
          break;
        }
    }
  }
  // Besides giving callers at least one language, this keeps the list from being empty, which
  // would mean "not yet scanned" and repeat the scan on the next call.
  if (list.empty()) list.push_back("en");
  return list;
}

// Answers a copy, made while the lock is held, because a later registration may move the stored
// lists in memory. Zero, negative and unknown numbers answer an empty list.
std::vector<std::string> GetRegisteredLanguageList(int number) {
  std::lock_guard<std::mutex> lock(LanguageLock());
  if (number < 1 || std::size_t(number) > Lists().size()) return {};
  return Lists()[std::size_t(number - 1)];
}

// ---- packages

namespace Packages {

// Answers Contents/Resources below the package's folder. Once a valid result is kept it is
// answered whatever create says. If the package's folder does not exist, the answer is a cleared
// FileSpec and nothing is kept, so a later call looks again.
FileSpec Package::GetResourcesFolder(bool create) {
  if (resources_.IsValid()) return resources_;
  FileSpec r = folder_;
  if (r.IsExistingFolder()) {
    r.MoveToSubfolder(U("Contents"), create);
    r.MoveToSubfolder(U("Resources"), create);
    resources_ = r;
  } else {
    r.Clear();
  }
  return r;
}

// The kept resources folder was derived from the old folder and has to be dropped with it;
// otherwise GetResourcesFolder would go on answering the old place.
void Package::SetFolder(const FileSpec& folder) {
  folder_ = folder;
  resources_.Clear();
  impl_->FolderChanged(folder_);
}

PackageStack& PackageStack::Get() {
  // Made by the first caller, with other threads waiting until it is ready, and never deleted, so
  // the reference stays valid until the process ends.
  static PackageStack* stack = [] {
    auto* s = new PackageStack;
    // Nothing can have cached what a stack that did not exist yet held, so the localisation
    // service is not reset here (its reset reads the preferred languages, whose lock may be
    // held by the caller that makes the stack).
    s->AddApplicationPackage(false);
    return s;
  }();
  return *stack;
}

// A program laid out as a package (its executable in contents/windows) has its package (the
// folder two levels above the executable's) at the bottom for good. Inside the host the
// executable is the host's own, so normally no such package exists.
bool PackageStack::AddApplicationPackage(bool reset) {
  // Works on an empty stack only, since this package has to lie below whatever is pushed later.
  // Answers false, with the stack unchanged, when there is something on it already or the program
  // is not laid out as a package.
  std::lock_guard<Mutex> lock(mutex_);
  if (!packages_.empty() || !IsPackagedApplication()) return false;
  FileSpec root;
  if (!GetApplicationPackage(root)) return false;
  auto package = std::make_unique<Package>();
  package->SetFolder(root);
  packages_.push_back(std::move(package));
  // The number of packages at the bottom that Pop refuses to take off.
  base_ = 1;
  ++generation_;
  if (reset) Localization::Reset();
  return true;
}

// Takes the base packages from the front and destroys them; packages pushed above them stay, in
// the same order, and all of them can be popped afterwards.
void PackageStack::ReleaseBaseForTesting() {
  std::lock_guard<Mutex> lock(mutex_);
  while (base_ > 0 && !packages_.empty()) {
    packages_.erase(packages_.begin());
    --base_;
  }
  base_ = 0;
  ++generation_;
  Localization::Reset();
}

// Takes ownership: the package must come from new, and the caller must not delete it while it is
// on the stack. A null pointer is ignored.
void PackageStack::Push(Package* package) {
  if (!package) return;
  std::lock_guard<Mutex> lock(mutex_);
  packages_.emplace_back(package);
  // The new number makes the lookup service search for the resources folder again at its next
  // lookup.
  ++generation_;
  Localization::Reset();
}

// Deleting null does nothing, so this is harmless on a stack with nothing to pop. The package is
// destroyed after Pop has given up the lock.
void PackageStack::PopAndDelete() { delete Pop(); }

// Hands the top package, and its ownership, to the caller. With a base of 1 and two packages, the
// first call answers the pushed one and the second answers null.
Package* PackageStack::Pop() {
  std::lock_guard<Mutex> lock(mutex_);
  if (packages_.size() <= base_) return nullptr;
  // release has to come before pop_back; otherwise the unique_ptr would delete the package as it
  // leaves the vector, and p would point to freed memory.
  Package* p = packages_.back().release();
  packages_.pop_back();
  ++generation_;
  Localization::Reset();
  return p;
}

// Another thread may change the stack as soon as this returns, so the null answer of Pop is what
// finally counts.
bool PackageStack::CanPop() {
  std::lock_guard<Mutex> lock(mutex_);
  return packages_.size() > base_;
}

// Read without the lock, so that a lookup can check cheaply whether the stack has changed. Only a
// difference from a number seen before has a meaning, not the value itself.
std::uint64_t PackageStack::Generation() { return generation_.load(std::memory_order_acquire); }

std::size_t PackageStack::Size() {
  std::lock_guard<Mutex> lock(mutex_);
  return packages_.size();
}

// Searches from the top down for the first package whose resources folder exists. A package
// without one ends the search unless it lets requests pass through. owner, when given, receives
// that package or null; it stays the stack's property and is valid only while it remains there.
FileSpec PackageStack::FindResourcesFolder(bool create, Package** owner) {
  std::lock_guard<Mutex> lock(mutex_);
  if (owner) *owner = nullptr;
  for (auto it = packages_.rbegin(); it != packages_.rend(); ++it) {
    FileSpec r = (*it)->GetResourcesFolder(create);
    if (r.IsValid() && r.Exists()) {
      if (owner) *owner = it->get();
      return r;
    }
    if (!(*it)->GetPassThrough()) break;
  }
  return FileSpec();
}

// Collects the folder or file called name from the packages, top down. Mode 0 looks at the top
// package alone, mode 1 goes on as long as the packages let requests pass through, and any other
// mode visits the whole stack. Previous contents of out are dropped.
void PackageStack::FindResources(FileSpecSet& out, const ustring& name, int mode) {
  std::lock_guard<Mutex> lock(mutex_);
  out.clear();
  for (auto it = packages_.rbegin(); it != packages_.rend(); ++it) {
    FileSpec r = (*it)->GetResourcesFolder(false);
    if (r.IsValid() && r.Exists()) {
      FileSpec c = r;
      // The name is tried as a folder first and as a file second. The second try starts again from
      // r, so it does not depend on what the failed move left in c.
      if (!c.MoveToSubfolder(name, false)) {
        c = r;
        if (!c.SetFileName(name) || !c.Exists()) c.Clear();
      }
      if (c.IsValid()) out.insert(c);
    }
    if (mode == 0) break;
    if (mode == 1 && !(*it)->GetPassThrough()) break;
  }
}

}  // namespace Packages

// ---- localisation

namespace Localization {
namespace {

// The builders walk the resources folder: files directly in it count for every language, and
// the folders "<code>.lproj" and "<English name>.lproj" (and folders inside them) for theirs.
class LanguageWalker : public FolderTree {
 public:
  // Accepts an English name or a code and works out the other. "German" and "de" both give "de"
  // and "German"; a code without a row, such as "pt_BR", leaves name_ empty.
  explicit LanguageWalker(const std::string& language) {
    const std::string code = LanguageCodeForName(language);
    if (!code.empty()) {
      code_ = code;
      name_ = language;
    } else {
      code_ = language;
      name_ = LanguageNameForCode(language);
    }
  }
  // Answers whether the folder belongs to this walker's language. The stem must match in exact
  // case, and text after ".lproj" is not looked at.
  bool EnterFolder(FileSpec& entry) override {
    ustring wide;
    entry.GetFolderName(wide);
    const std::string folder = LossySystem(wide);
    if (folder.size() < 6) return false;
    const std::size_t at = folder.find(".lproj");
    if (at == std::string::npos) return false;
    const std::string stem = folder.substr(0, at);
    // The test for an empty name_ matters for a folder called just ".lproj": its stem is empty and
    // would equal the missing name of a language that has no row.
    return stem == code_ || (!name_.empty() && stem == name_);
  }

 protected:
  std::string code_, name_;
};

// Collects the strings of one language. The table is held by reference and must outlive the walk;
// files that are not called "*.strings" are passed over.
class StringTableBuilder : public LanguageWalker {
 public:
  StringTableBuilder(StringTable& t, const std::string& language) : LanguageWalker(language), table_(t) {}
  void VisitFile(FileSpec& entry) override {
    if (!entry.Exists()) return;
    ustring ext;
    if (!entry.GetExtension(ext) || LossySystem(ext) != "strings") return;
    ReadStringsFile(entry, table_);
  }

 private:
  StringTable& table_;
};

// Collects files under their bare name, without the folder they lie in. If two visited files share
// a name, the one visited last stays.
class FileSpecTableBuilder : public LanguageWalker {
 public:
  FileSpecTableBuilder(FileTable& t, const std::string& language) : LanguageWalker(language), table_(t) {}
  void VisitFile(FileSpec& entry) override {
    if (!entry.Exists()) return;
    ustring name;
    entry.GetFileName(name);
    table_[LossySystem(name)] = entry;
  }

 private:
  FileTable& table_;
};

}  // namespace

// Reads pairs of the form "key" = "value"; and adds them to table. q tells the place: 0 before a
// key, 1 inside it, 2 between key and value, 3 inside the value. For "OK" = "Gut"; the four quotes
// lead through 1, 2 and 3 back to 0, and the last one stores "Gut" under "OK". Other text outside
// quotes is skipped without being checked, but a quote there moves the state too.
void ParseStrings(const ustring& text, const std::string& tableName, StringTable& table) {
  int q = 0;
  ustring acc;
  std::string key;
  // The previous character, needed to recognise an escape. It is an int so that -1 can stand for
  // none, a value no 16-bit unit has.
  int prev = -1;  // none
  for (uni16 c : text) {
    if (c == u'\r' || c == u'\n') continue;  // line ends add nothing; the state goes on
    // An escaped quote is text and leaves q alone; this test must come before the one for a plain
    // quote, which would end the key or value.
    if (c == u'"' && prev == u'\\') {
      acc += u'"';
      prev = c;
    } else if (c == u'"') {
      if (q == 1) {
        key = LossySystem(acc);
        acc.clear();
        q = 2;
      } else if (q == 3) {
        // A pair that occurs again replaces the earlier one. The key is narrowed to the system
        // code page, the value keeps its UTF-16 text. A value whose closing quote is missing at
        // the end of the text is never stored.
        table[{tableName, key}] = acc;
        acc.clear();
        key.clear();
        q = 0;
      } else {
        ++q;
      }
      prev = c;
    } else if (c != u'\\' && (q == 1 || q == 3)) {
      // The backslash was held back when it was read, since its meaning depends on this character.
      // With a letter other than n, r or t both are kept: \d stays \d.
      if (prev == u'\\') {
        if (c == u'n')
          acc += u'\n';
        else if (c == u'r')
          acc += u'\r';
        else if (c == u't')
          acc += u'\t';
        else {
          acc += u'\\';
          acc += c;
        }
        // Ends the escape. With the backslash still in prev, \nn would give two line feeds instead
        // of a line feed and an n.
        prev = -1;
      } else {
        acc += c;
        prev = c;
      }
    } else {
      prev = c;
    }
  }
}

// Adds one file's pairs to table under the file's name without its ending: "Localizable.strings"
// fills the table "Localizable". Answers false, with table untouched, when the name does not end
// in ".strings" or the file does not open.
bool ReadStringsFile(FileSpec& file, StringTable& table) {
  ustring name;
  file.GetFileName(name);
  std::string tableName = LossySystem(name);
  // The length is tested first because size() - 8 would wrap around for a shorter name and compare
  // would throw.
  if (tableName.size() < 8 || tableName.compare(tableName.size() - 8, 8, ".strings") != 0) return false;
  tableName.resize(tableName.size() - 8);
  UnicodeTextIO reader(file);
  if (!reader.Open(1, 0)) return false;
  // Lines are read until the end; a line that is not text of the file's encoding reads as
  // empty. The file's size bounds what is read.
  ustring text;
  // Empty lines add nothing to text, so its size alone would not bound the loop; the count of
  // lines does. The lines are joined without a separator, which ParseStrings does not need.
  std::uint64_t lines = 0;
  while (!reader.IsAtEnd() && text.size() < kMaxStringsFile && ++lines < kMaxStringsFile) text += reader.ReadLine();
  reader.Close();
  ParseStrings(text, tableName, table);
  return true;
}

// Adds to what the table already holds. The root must be set before the walk starts.
void BuildStringTable(StringTable& table, const FileSpec& folder, const std::string& language) {
  StringTableBuilder b(table, language);
  b.SetRoot(folder);
  b.Walk();
}

void BuildFileTable(FileTable& table, const FileSpec& folder, const std::string& language) {
  FileSpecTableBuilder b(table, language);
  b.SetRoot(folder);
  b.Walk();
}

// Answers the resources folder of the current stack and searches for it only when the generation
// differs from the one last seen.
const FileSpec& LocalizationImpWin::Resources() {
  Packages::PackageStack& stack = Packages::PackageStack::Get();
  const std::uint64_t g = stack.Generation();
  if (g != resourcesGeneration_) {
    // The number was read before the search. If the stack changes in between, the older number is
    // stored with the result, and the next call searches again.
    resources_ = stack.FindResourcesFolder(false);
    resourcesGeneration_ = g;
  }
  return resources_;
}

// Answers the language's strings and builds them on the first request. The name and the code of a
// language share one table, kept under the code. A table that turns out empty is kept too, so the
// folder is not walked again for each lookup.
const StringTable& LocalizationImpWin::TableOf(const std::string& language, const FileSpec& resources) {
  // Repeated lookups in one language end here. lastTable_ points into strings_, so it must be
  // cleared whenever its entry is erased.
  if (lastTable_ && language == lastLanguage_) return *lastTable_;
  std::string code = LanguageCodeForName(language);
  if (code.empty()) code = language;
  auto it = strings_.find(code);
  if (it == strings_.end()) {
    it = strings_.emplace(code, StringTable()).first;
    BuildStringTable(it->second, resources, code);
  }
  // These three belong together: LookupString reads lastCode_ right after this call to learn the
  // code of the language it asked for.
  lastLanguage_ = language;
  lastCode_ = std::move(code);
  lastTable_ = &it->second;
  return it->second;
}

ustring LocalizationImpWin::LookupString(const std::string& key, const std::string& tableName,
                                         const std::string& languageIn, bool* found) {
  // Cleared at the start, so every path that misses can simply return.
  if (found) *found = false;
  // The key itself answers a miss; it is converted only then.
  auto asKey = [&key] { return AnsiToUtf16(key); };
  const FileSpec& resources = Resources();
  if (!resources.IsValid()) return asKey();
  // Without a given language, each preferred one is tried until one really has the key. The text
  // of a miss is ignored here, and "en" is asked last, so its answer, hit or miss, is the final
  // one.
  if (languageIn.empty()) {
    for (const std::string& code : GetPreferredLanguages()) {
      bool f = false;
      ustring r = LookupString(key, tableName, code, &f);
      if (f) {
        if (found) *found = true;
        return r;
      }
    }
    return LookupString(key, tableName, "en", found);
  }
  // A view avoids copying the name for every lookup; the search below takes views of table and key
  // as well. An empty table name means "Localizable".
  const std::string_view table = tableName.empty() ? std::string_view("Localizable") : std::string_view(tableName);
  const StringTable& strings = TableOf(languageIn, resources);
  // A language that has any texts answers for itself: a key missing there gives the key, not the
  // English text. English is asked only when the language has no texts at all; that call gets no
  // found pointer, so its answer still counts as a miss and the preferred list goes on. The
  // recursion stops at "en".
  if (!strings.empty()) {
    auto hit = strings.find(TableKeyView{table, key});
    if (hit == strings.end()) return asKey();
    if (found) *found = true;
    return hit->second;
  }
  // A language without texts falls back to English.
  if (lastCode_ != "en") return LookupString(key, std::string(table), "en", nullptr);
  return asKey();
}

// Unlike LookupString this uses the first preferred language alone. An invalid FileSpec means that
// no file was found.
FileSpec LocalizationImpWin::LookupFile(const std::string& name, const std::string& languageIn) {
  FileSpec resources = Resources();
  if (!resources.IsValid()) return FileSpec();
  std::string language = languageIn.empty() ? GetPreferredLanguages().front() : languageIn;
  // For a code this gives the second folder name to look for. If language is already an English
  // name the result is empty, and "<name>.lproj" is covered by the first test.
  const std::string english = LanguageNameForCode(language);
  if (!resources.SubfolderExists(AnsiToUtf16(language + ".lproj")) &&
      (english.empty() || !resources.SubfolderExists(AnsiToUtf16(english + ".lproj"))))
    language = "English";
  // The key is the language as it is spelled here, so "de" and "German" have a table each.
  auto it = files_.find(language);
  if (it == files_.end()) {
    it = files_.emplace(language, FileTable()).first;
    BuildFileTable(it->second, resources, language);
  }
  // A name missing from a table that has files answers nothing, without a second try in English.
  // Only an empty table leads to English, and "English" itself ends the recursion.
  if (!it->second.empty()) {
    auto hit = it->second.find(name);
    return hit == it->second.end() ? FileSpec() : hit->second;
  }
  return language != "English" ? LookupFile(name, "English") : FileSpec();
}

void LocalizationImpWin::Invalidate() {
  // All bits set is a number the stack's count does not reach in practice, so the next call of
  // Resources searches again.
  resourcesGeneration_ = ~std::uint64_t(0);
  const auto& preferred = GetPreferredLanguages();
  // Cleared before the erase below, which may destroy the very table it points to.
  lastTable_ = nullptr;
  if (!preferred.empty()) strings_.erase(preferred.front());
}

// Made on first use and never deleted, so the reference stays valid until the process ends.
LocalizationImp& GetService() {
  static LocalizationImpWin* service = new LocalizationImpWin;
  return *service;
}
// The two lookup locks: made on first use, destroyed when the module is unloaded.
Mutex& GetStringLock() {
  static Mutex m;
  return m;
}
Mutex& GetFileLock() {
  static Mutex m;
  return m;
}

// A key without a text comes back as the key itself, converted to UTF-16; callers cannot tell the
// two apart except by comparing.
ustring GetString(const std::string& key, const std::string& table, const std::string& language) {
  std::lock_guard<Mutex> lock(GetStringLock());
  return GetService().LookupString(key, table, language, nullptr);
}

// Tries the languages in the given order under a single hold of the lock. If none has the key, the
// answer is what the last one gave: the key, or the English text if that language has no texts at
// all.
ustring GetStringInLanguages(const std::string& key, const std::string& table,
                             const std::vector<std::string>& languages) {
  // Set beforehand for an empty list of languages, which then answers the key.
  ustring answer = AnsiToUtf16(key);
  std::lock_guard<Mutex> lock(GetStringLock());
  for (const auto& l : languages) {
    bool found = false;
    answer = GetService().LookupString(key, table, l, &found);
    if (found) break;
  }
  return answer;
}

FileSpec GetLocalizedFile(const std::string& name, const std::string& language) {
  std::lock_guard<Mutex> lock(GetFileLock());
  return GetService().LookupFile(name, language);
}

void Reset() { GetService().Invalidate(); }

// Looks up a key such as "LANGUAGE_de" in the preferred languages. A missing entry answers the key
// itself, and GetSortedLanguages uses that to recognise it.
std::string GetLanguageName(const std::string& code) {
  return Utf16ToUtf8(GetString("LANGUAGE_" + code, "KelbarsoftLanguages", ""));
}

std::string GetLanguageNameInCurrentLocale(const std::string& code) {
  return Utf16ToUtf8(GetString("LANGUAGE_" + code + "_IN_CURRENT_LOCALE", "Kelbarsoft", ""));
}

// Answers the codes of the languages that have a translated name, sorted by that name. The order
// is that of the 16-bit values, not of a dictionary, so a name beginning with "Ä" comes after one
// beginning with "Z".
std::vector<std::string> GetSortedLanguages(bool inCurrentLocale) {
  std::vector<std::pair<ustring, std::string>> out;
  for (const auto& row : kLanguages) {
    const std::string code = row.first;
    ustring n = Utf8ToUtf16(inCurrentLocale ? GetLanguageNameInCurrentLocale(code) : GetLanguageName(code));
    // The first nine units are compared, the length of "LANGUAGE_". A match means the lookup
    // answered the key, so the language has no name and is left out.
    if (n.compare(0, 9, u"LANGUAGE_") == 0) continue;
    // Inserting before the first greater name keeps the list sorted at each step; equal names stay
    // in table order.
    auto at = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first > n; });
    out.insert(at, {n, row.first});
  }
  std::vector<std::string> codes;
  for (auto& e : out) codes.push_back(e.second);
  return codes;
}

}  // namespace Localization
}  // namespace Kelbar
