/*
 * Gives the plug-ins one layer over host services: paths and file dialogs, documents and
 * artboards, ruler units, progress and undo texts, art bounds and PNG resources. Functions mostly
 * fetch their suite through Suite(), which loads it on demand, and answer with an error or an
 * empty result when it is absent. Paths leave as bytes through ZRW_FilePathToText, and text keys
 * are translated before the host sees them. Lists, profiles and memory lent by the host are given
 * back by scope classes or explicit calls. The PNG table is built once and then kept.
 */
#include "zrw_utilities.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/os/os.h"
#include "qxlocale/qx_text.h"
#include "zrw_aiart.h"
#include "zrw_aihandlers.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_artiterator.h"
#include "zrw_colors.h"

namespace {

// The pointer is taken by reference so that the value returned is the one in force after Require,
// not a copy made before it.
template <class S>
S* Suite(S*& var, const char* name) {
  if (!var) ZRW_AISuiteManager::Instance().Require(name, -1);
  return var;
}

bool InteractionAllowed() {
  Suite(sASUserInteractionSuite, kASUserInteractionSuite);
  // Without the interaction suite the answer is yes; only a host that says no keeps the dialogs
  // from opening.
  return !sASUserInteractionSuite || sASUserInteractionSuite->InteractWithUser();
}

// The PNG map of the plug-in's "IDToFile" table, built once.
struct PngResources {
  bool built = false;
  std::string folder;
  std::map<ASInt32, std::string> names;
};
// One table serves the whole module, so it describes the plug-in passed to the first call of
// BuildMap; a different plug-in passed later does not change it.
PngResources gPng;

std::string ResourceFolder(SPPluginRef plugin) {
  if (!Suite(sSPAccessSuite, kSPAccessSuite)) return "";
  SPAccessRef access = nullptr;
  // Nothing is released on this path because no access was obtained; once past it, ReleasePlugin
  // runs whether or not the folder could be read.
  if (sSPAccessSuite->AcquirePlugin(plugin, &access) || !access) return "";
  SPPlatformAccessInfo info{};
  std::string folder;
  if (sSPAccessSuite->GetAccessInfo(access, &info) == kNoErr) {
    // Ends the fixed-size field before it is read as a string, in case the path fills it
    // completely.
    info.resourceFolder[sizeof info.resourceFolder - 1] = 0;
    folder = info.resourceFolder;
  }
  sSPAccessSuite->ReleasePlugin(access);
  // Callers append file names directly, so a folder that is not empty always ends in a slash.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void BuildMap(SPPluginRef plugin) {
  if (gPng.built) return;
  // Set before the work, so a missing folder or table is not looked for again at each image
  // request.
  gPng.built = true;
  gPng.folder = ResourceFolder(plugin);
  if (gPng.folder.empty()) return;
  std::string text;
  if (!qxos::ReadWholeFile(gPng.folder + "IDToFile.txt", text, kZRW_MaxIDToFileBytes)) return;
  size_t start = 0;
  while (start < text.size()) {
    // Splitting at either character handles all line endings: "\r\n" merely yields an extra empty
    // line, which is skipped below.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.size() > 512) continue;
    int id = 0;
    char kind[17] = "", file[129] = "";
    // A line "128.png tool.png" gives id 128, kind "png" and file "tool.png", stored as "tool"
    // under 128 and "tool_at_2x" under 4128. The widths 16 and 128 leave one byte for the zero in
    // each array. Lines with fewer than three parts are ignored.
    if (std::sscanf(line.c_str(), "%d.%16s %128s", &id, kind, file) < 3 || std::strcmp(kind, "xml") == 0) continue;
    std::string name = file;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0) name.resize(name.size() - 4);
    // Names come from the plug-in's own table; one that would leave the folder is not taken.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) continue;
    gPng.names[id] = name;
    // The test keeps id + 4000 from overflowing. If an id occurs twice, the later line wins.
    if (id <= 0x7FFFFFFF - 4000) gPng.names[id + 4000] = name + "_at_2x";
  }
}

}  // namespace

ASErr ZRW_FilePathToText(const ai::FilePath& path, char* text, int capacity) {
  if (!text || capacity < 2) return QXFourCC("SMAL");
  ai::UnicodeString u(path.utf8());
  // The text is written before the length is judged, so with 'SMAL' the buffer holds only the
  // start of the path. With capacity 260 a path of up to 258 bytes is complete.
  ZRW_HostNameToText(u, text, capacity);
  return path.utf8().size() > static_cast<size_t>(capacity) - 2 ? QXFourCC("SMAL") : kNoErr;
}

ASErr ZRW_TextToFilePath(const char* utf8, ai::FilePath& path) {
  path = ai::FilePath(std::string(utf8 ? utf8 : ""));
  return kNoErr;
}

ASErr ZRW_GetDocumentFilePath(char* text, int capacity) {
  // Emptied first, so a failing host call leaves an empty string and not an old path.
  if (text && capacity > 0) text[0] = 0;
  if (!Suite(sAIDocumentSuite, kAIDocumentSuite)) return kSPSuiteNotFoundError;
  ai::FilePath p;
  if (ASErr e = sAIDocumentSuite->GetDocumentFileSpecification(p)) return e;
  return ZRW_FilePathToText(p, text, capacity);
}

ASErr ZRW_GetPluginFilePath(SPPluginRef plugin, char* text, int capacity) {
  if (!Suite(sSPPluginsSuite, kSPPluginsSuite)) return kSPSuiteNotFoundError;
  SPPlatformFileSpecification spec{};
  if (ASErr e = sSPPluginsSuite->GetPluginFileSpecification(plugin, &spec)) return e;
  // The host's field is closed with a zero before a string is built from it.
  spec.path[sizeof spec.path - 1] = 0;
  return ZRW_FilePathToText(ai::FilePath(std::string(spec.path)), text, capacity);
}

ASErr ZRW_GetAppFilePath(char* text, int capacity) {
  if (!Suite(sAIRuntimeSuite, kAIRuntimeSuite)) return kSPSuiteNotFoundError;
  ai::FilePath p;
  if (ASErr e = sAIRuntimeSuite->GetAppFileSpecification(p)) return e;
  return ZRW_FilePathToText(p, text, capacity);
}

ASErr ZRW_GetFolderPath(AIFolderType type, bool create, char* text, int capacity) {
  if (!Suite(sAIFoldersSuite, kAIFoldersSuite)) return kSPSuiteNotFoundError;
  ai::FilePath p;
  if (ASErr e = sAIFoldersSuite->FindFolder(type, create, p)) return e;
  return ZRW_FilePathToText(p, text, capacity);
}

ASErr ZRW_GetHostVersionText(const char** text) {
  // The caller receives a pointer to this static buffer, which the next call fills again. Without
  // the runtime suite the buffer is left as it was, and the result is still kNoErr.
  static char version[64];
  if (Suite(sAIRuntimeSuite, kAIRuntimeSuite))
    std::snprintf(version, sizeof version, "%d.%d.%d", sAIRuntimeSuite->GetAppMajorVersion(),
                  sAIRuntimeSuite->GetAppMinorVersion(), sAIRuntimeSuite->GetAppRevisionVersion());
  if (text) *text = version;
  return kNoErr;
}

std::string ZRW_GetHostName() {
  const char* name = nullptr;
  // The function pointer is tested before the call as well, so a suite table without it gives an
  // empty name.
  if (!Suite(sAIRuntimeSuite, kAIRuntimeSuite) || !sAIRuntimeSuite->GetAppName ||
      sAIRuntimeSuite->GetAppName(&name) != kNoErr || !name)
    return std::string();
  return std::string(name, strnlen(name, 256));
}

int ZRW_ShowFileInExplorer(const char* utf8Path) {
  if (!utf8Path || !*utf8Path) return -1;
  std::string folder(utf8Path);
  size_t slash = folder.rfind('/');
  // "/tmp/a.ai" gives "/tmp". A slash in first place is kept, so "/a.ai" gives "/", and a bare
  // file name gives the current folder ".".
  folder = slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
  // Setting an opener returns the previous one. That is used here to read the current opener,
  // which is put back before it is called.
  ZRW_DocumentOpener opener = ZRW_SetDocumentOpener(nullptr);
  ZRW_SetDocumentOpener(opener);
  return opener(folder.c_str()) ? 0 : -1;
}

ASErr ZRW_SetProgressText(const ai::UnicodeString& text) {
  if (!Suite(sAIUserSuite, kAIUserSuite)) return kSPSuiteNotFoundError;
  return sAIUserSuite->SetProgressText(text);
}
ASErr ZRW_GetProgressText(ai::UnicodeString& text) {
  if (!Suite(sAIUserSuite, kAIUserSuite)) return kSPSuiteNotFoundError;
  return sAIUserSuite->GetProgressText(text);
}
ASErr ZRW_FindFolder(AIFolderType type, bool create, ai::FilePath& folder) {
  if (!Suite(sAIFoldersSuite, kAIFoldersSuite)) return kSPSuiteNotFoundError;
  return sAIFoldersSuite->FindFolder(type, create, folder);
}
ASErr ZRW_GetDocumentFileSpecification(ai::FilePath& file) {
  if (!Suite(sAIDocumentSuite, kAIDocumentSuite)) return kSPSuiteNotFoundError;
  return sAIDocumentSuite->GetDocumentFileSpecification(file);
}
ASErr ZRW_GetAppFileSpecification(ai::FilePath& file) {
  if (!Suite(sAIRuntimeSuite, kAIRuntimeSuite)) return kSPSuiteNotFoundError;
  return sAIRuntimeSuite->GetAppFileSpecification(file);
}

void ZRW_SetProgressText(const char* key) {
  if (!Suite(sAIUserSuite, kAIUserSuite)) return;
  sAIUserSuite->SetProgressText(ai::UnicodeString(QX_TranslateDomainText("", key ? key : "", false)));
}

void ZRW_SetUndoText(const char* undoKey, const char* redoKey) {
  if (!Suite(sAIUndoSuite, kAIUndoSuite)) return;
  std::string undo = QX_TranslateText(undoKey ? undoKey : "");
  std::string redo = QX_TranslateText(redoKey ? redoKey : "");
  sAIUndoSuite->SetUndoTextUS(ai::UnicodeString(undo), ai::UnicodeString(redo));
}

// pairs is a run of zero-ended strings, a name and then its pattern, closed by an empty string.
// Names are translation keys, while patterns are taken as they are. Null gives an empty result.
ai::UnicodeString ZRW_BuildFileFilter(const char* pairs) {
  std::u16string out;
  if (!pairs) return ai::UnicodeString();
  for (const char* p = pairs; *p;) {
    const char* name = p;
    const char* pattern = name + std::strlen(name) + 1;
    std::string translated = QX_TranslateText(name);
    if (!translated.empty() && *pattern) {
      if (!out.empty()) out.pop_back();
      out += ai::UnicodeString(translated).as_UTF16();
      out += u'\0';
      out += ai::UnicodeString(pattern).as_UTF16();
      out += u'\0';
    }
    // An empty pattern means the closing zero has been reached, and stepping past it would read
    // beyond the caller's block.
    if (!*pattern) break;
    p = pattern + std::strlen(pattern) + 1;
  }
  return ai::UnicodeString(out);
}

namespace {
// "AI User Suite" for one call: the suite manager's when it holds it, else acquired from the
// host for the call and released again.
class UserSuiteForCall {
 public:
  // The borrowed pointer stays in this object and is not stored in sAIUserSuite, so nobody else
  // can use it after the release.
  UserSuiteForCall() : suite_(sAIUserSuite) {
    const void* block = nullptr;
    if (!suite_ && sSPBasicSuite && sSPBasicSuite->AcquireSuite(kAIUserSuite, kUserSuiteVersion, &block) == kNoErr &&
        block) {
      suite_ = static_cast<const AIUserSuite*>(block);
      acquired_ = true;
    }
  }
  ~UserSuiteForCall() {
    // Only a suite acquired here is released, with the same name and version; the manager's own
    // stays with the manager.
    if (acquired_) sSPBasicSuite->ReleaseSuite(kAIUserSuite, kUserSuiteVersion);
  }
  // A copy would release the same acquisition a second time.
  UserSuiteForCall(const UserSuiteForCall&) = delete;
  UserSuiteForCall& operator=(const UserSuiteForCall&) = delete;
  const AIUserSuite* get() const { return suite_; }

 private:
  static constexpr ASInt32 kUserSuiteVersion = 12;
  const AIUserSuite* suite_;
  bool acquired_ = false;
};

// Shared by the save, open and folder dialogs. A false result with *cancelled false means that no
// dialog was possible or that the chosen path did not fit; only a refusal in the dialog itself
// sets *cancelled.
bool Dialog(int which, const char* titleKey, const char* initial, const char* defaultName, char* out, int capacity,
            bool* cancelled) {
  if (cancelled) *cancelled = false;
  if (!InteractionAllowed() || !out || capacity < 2) return false;
  const UserSuiteForCall user;
  if (!user.get()) return false;
  ai::UnicodeString title(QX_TranslateText(titleKey ? titleKey : ""));
  std::string start = initial ? initial : "";
  // Adds a slash only where one is needed: "/docs" and "a.ai" give "/docs/a.ai", "/docs/" gives
  // the same, and an empty start gives just "a.ai".
  if (defaultName && *defaultName)
    start += (start.empty() || start.back() == '/' ? "" : "/") + std::string(defaultName);
  ai::FilePath file{std::string(start)};
  // A modal dialog of the plug-ins that is up parents the host's dialog.
  ZRW_ModalParentScope parent;
  // file works both ways: it takes the starting place in and brings the user's choice back.
  AIBoolean chosen = which == 0   ? user.get()->PutFileDialog(title, file)
                     : which == 1 ? user.get()->GetFileDialog(title, file)
                                  : user.get()->GetDirectoryDialog(title, file);
  if (!chosen) {
    if (cancelled) *cancelled = true;
    return false;
  }
  return ZRW_FilePathToText(file, out, capacity) == kNoErr;
}
}  // namespace

bool ZRW_GetSaveFile(const char* titleKey, const char*, const char* initialPath, const char* defaultName, char* out,
                     int capacity, bool* cancelled) {
  return Dialog(0, titleKey, initialPath, defaultName, out, capacity, cancelled);
}
bool ZRW_GetOpenFile(const char* titleKey, const char*, const char* initialPath, char* out, int capacity) {
  return Dialog(1, titleKey, initialPath, nullptr, out, capacity, nullptr);
}
bool ZRW_GetFolder(const char* titleKey, const char* initialFolder, char* out, int capacity) {
  return Dialog(2, titleKey, initialFolder, nullptr, out, capacity, nullptr);
}

ASErr ZRW_PickColor(ASUInt16 rgb[3]) {
  if (!rgb) return kBadParameterErr;
  if (!Suite(sAIUserSuite, kAIUserSuite)) return kSPSuiteNotFoundError;
  AIColor color{};
  color.kind = kThreeColor;
  // The host works with parts from 0 to 1, so 65535 becomes exactly 1.0.
  color.c.rgb = AIThreeColorStyle{rgb[0] / 65535.0, rgb[1] / 65535.0, rgb[2] / 65535.0};
  // A choice that comes back as another colour kind has no red, green and blue to read, so it is
  // treated like a cancelled dialog and rgb keeps its values.
  if (!sAIUserSuite->ChooseColor(ai::UnicodeString(""), &color) || color.kind != kThreeColor) return kCanceledErr;
  auto back = [](AIReal v) {
    // Clamping comes first because a value slightly above 1 would otherwise wrap round in the
    // 16-bit cast. Rounding, in place of cutting off, lets an unchanged colour return as the
    // number it started from.
    return static_cast<ASUInt16>(std::lround(std::clamp(v, AIReal(0), AIReal(1)) * 65535.0));
  };
  rgb[0] = back(color.c.rgb.red);
  rgb[1] = back(color.c.rgb.green);
  rgb[2] = back(color.c.rgb.blue);
  return kNoErr;
}

ASInt16 ZRW_GetRulerUnits() {
  ASInt16 units = 0;
  if (Suite(sAIDocumentSuite, kAIDocumentSuite) && sAIDocumentSuite->GetDocumentRulerUnits(&units) == kNoErr)
    return units;
  // Without a document: the host's preference "rulerType", read through the preferences
  // plug-in's shared store without a section (which forwards to the host's own preferences).
  // Its third function reads an integer.
  ASInt32 pref = -1;
  if (Suite(sQDPreferencesSuite, "QD Preferences Suite")) {
    using GetInteger = ASErr (*)(const char*, const char*, ASInt32*);
    const auto* table = reinterpret_cast<void* const*>(sQDPreferencesSuite);
    auto get = reinterpret_cast<GetInteger>(table[2]);
    // A failed read may have altered pref, so it is put back to -1 and the default below applies.
    if (!get || get(nullptr, "rulerType", &pref) != kNoErr) pref = -1;
  }
  // Translates the preference into the codes the document suite uses: 0 becomes 1 and 4 becomes 2.
  // A preference that is absent or outside 0 to 7 gives 3.
  static const ASInt16 kMap[] = {1, 5, 3, 4, 2, 3, 6, 7};
  return pref >= 0 && pref <= 7 ? kMap[pref] : 3;
}

ASErr ZRW_ConvertRulerUnits(ASInt16 hostUnits, ASInt32* editUnits) {
  // Indexed by the host's unit code, the kind of value ZRW_GetRulerUnits returns: 2 becomes 4 and
  // 3 becomes 1. This table and the one in that function go from different numberings and cannot
  // be exchanged.
  static const ASInt32 kMap[] = {0, 2, 4, 1, 5, 3, 10, 8};
  if (hostUnits < 0 || hostUnits > 7) return kBadParameterErr;
  // With a null editUnits the call only checks that the code is in range.
  if (editUnits) *editUnits = kMap[hostUnits];
  return kNoErr;
}

ASErr ZRW_NewDocument(const char* utf8Title, double width, double height, AIDocumentColorModel model,
                      ASInt32 dialogStatus, AIDocumentHandle* document) {
  if (!Suite(sAIDocumentListSuite, kAIDocumentListSuite)) return kSPSuiteNotFoundError;
  AINewDocumentPreset preset{};
  // The preset stores just a pointer to the text, so this string has to live until New has
  // returned.
  std::string title = utf8Title ? utf8Title : "";
  preset.title = title.c_str();
  preset.width = width;
  preset.height = height;
  preset.numArtboards = 1;
  preset.colorModel = model;
  ASInt16 units = 0;
  // The new document takes over the ruler units of the current one; when they cannot be read,
  // units is set back to 0.
  if (Suite(sAIDocumentSuite, kAIDocumentSuite) && sAIDocumentSuite->GetDocumentRulerUnits(&units)) units = 0;
  preset.rulerUnits = units;
  preset.dialogStatus = dialogStatus;
  return sAIDocumentListSuite->New(&preset, document);
}

ASErr ZRW_ActivateDocument(AIDocumentHandle document) {
  if (!document || !Suite(sAIDocumentListSuite, kAIDocumentListSuite) || !Suite(sAIDocumentSuite, kAIDocumentSuite))
    return kNoDocumentErr;
  AIDocumentHandle current = nullptr;
  // If the document is already in front the host is not asked to activate it again.
  if (sAIDocumentSuite->GetDocument(&current) == kNoErr && current == document) return kNoErr;
  ASInt32 count = 0;
  if (ASErr e = sAIDocumentListSuite->Count(&count)) return e;
  // The handle is looked up among the open documents before use, so one whose document has been
  // closed gives kNoDocumentErr and is not passed on to Activate.
  for (ASInt32 i = 0; i < count; ++i) {
    AIDocumentHandle d = nullptr;
    if (sAIDocumentListSuite->GetNthDocument(i, &d) == kNoErr && d == document)
      return sAIDocumentListSuite->Activate(d);
  }
  return kNoDocumentErr;
}

namespace {
ASErr OpenDocument(const char* utf8Path, AIDocumentHandle* document, bool withOptions) {
  if (!utf8Path || !*utf8Path) return kSPBadParameterError;
  if (!Suite(sAIDocumentListSuite, kAIDocumentListSuite)) return kSPSuiteNotFoundError;
  ai::FilePath file;
  if (ASErr e = ZRW_TextToFilePath(utf8Path, file)) return e;
  AIDocumentHandle opened = nullptr;
  const ASErr e =
      withOptions ? sAIDocumentListSuite->OpenWithOptions(file, 0, &opened) : sAIDocumentListSuite->Open(file, &opened);
  // On failure the caller's variable becomes null, so it cannot keep a handle from an earlier
  // call.
  if (document) *document = e ? nullptr : opened;
  return e;
}
}  // namespace

ASErr ZRW_OpenDocument(const char* utf8Path, AIDocumentHandle* document) {
  return OpenDocument(utf8Path, document, false);
}
ASErr ZRW_OpenDocumentWithOptions(const char* utf8Path, AIDocumentHandle* document) {
  return OpenDocument(utf8Path, document, true);
}

// Gives the page in ruler coordinates, where top is greater than bottom. An origin of (100, 50) on
// a page 600 wide and 800 high gives left -100, top 750, right 500 and bottom -50. rect is written
// only when both host calls succeed.
ASErr ZRW_GetPageRect(AIRealRect* rect) {
  if (!rect) return kSPBadParameterError;
  if (!Suite(sAIDocumentSuite, kAIDocumentSuite)) return kSPSuiteNotFoundError;
  AIRealPoint origin{};
  AIDocumentSetup setup{};
  if (ASErr e = sAIDocumentSuite->GetDocumentRulerOrigin(&origin)) return e;
  if (ASErr e = sAIDocumentSuite->GetDocumentSetup(&setup)) return e;
  *rect = AIRealRect{-origin.h, -origin.v + setup.height, -origin.h + setup.width, -origin.v};
  return kNoErr;
}

namespace {

// The host's artboard list, released at the end of the scope.
class ArtboardList {
 public:
  // A constructor returns no code, so a failure is kept in err_ and comes back from Active or
  // Update. list_ is null in that case, and the destructor then has nothing to release.
  ArtboardList() {
    if (!Suite(sAIArtboardSuite, kAIArtboardSuite))
      err_ = kSPSuiteNotFoundError;
    else if ((err_ = sAIArtboardSuite->GetArtboardList(&list_)))
      list_ = nullptr;
  }
  ~ArtboardList() {
    if (list_) sAIArtboardSuite->ReleaseArtboardList(list_);
  }
  // Two copies would both release the same host list.
  ArtboardList(const ArtboardList&) = delete;
  ArtboardList& operator=(const ArtboardList&) = delete;
  // The active artboard's index and properties.
  ASErr Active(ASInt32* index, AIArtboardRecord* record) {
    if (err_) return err_;
    if (ASErr e = sAIArtboardSuite->GetActive(list_, index)) return e;
    return sAIArtboardSuite->GetArtboardProperties(list_, *index, record);
  }
  ASErr Update(ASInt32 index, const AIArtboardRecord& record) {
    // index should come from Active on the same object, since it counts within this list.
    return err_ ? err_ : sAIArtboardSuite->Update(list_, index, &record);
  }

 private:
  AIArtboardListRef list_ = nullptr;
  ASErr err_ = kNoErr;
};

// A host profile, released at the end of the scope.
struct Profile {
  void* ref = nullptr;
  // Runs on every way out of the scope; a profile that was never obtained is null and is skipped.
  ~Profile() {
    if (ref && sOverrideAIColorConversionSuite) sOverrideAIColorConversionSuite->ReleaseProfile(ref);
  }
};

}  // namespace

ASErr ZRW_GetActiveArtboardRect(AIRealRect* rect) {
  if (!rect) return kSPBadParameterError;
  ArtboardList list;
  ASInt32 index = 0;
  AIArtboardRecord record{};
  if (ASErr e = list.Active(&index, &record)) return e;
  *rect = record.bounds;
  return kNoErr;
}

ASErr ZRW_SetActiveArtboardRect(const AIRealRect* rect) {
  if (!rect) return kSPBadParameterError;
  ArtboardList list;
  ASInt32 index = 0;
  AIArtboardRecord record{};
  if (ASErr e = list.Active(&index, &record)) return e;
  // The whole record is read first and only the bounds are replaced, so the artboard's other
  // properties go back as they were.
  record.bounds = *rect;
  return list.Update(index, record);
}

ASErr ZRW_GetColorProfileName(ASInt32 kind, ai::UnicodeString& name) {
  if (!Suite(sOverrideAIColorConversionSuite, kOverrideAIColorConversionSuite)) return kSPSuiteNotFoundError;
  Profile profile;
  if (ASErr e = sOverrideAIColorConversionSuite->GetProfileOfKind(kind, &profile.ref)) return e;
  // The host may report success without delivering a profile, and there is then no name to ask
  // for.
  if (!profile.ref) return kSPBadParameterError;
  return sOverrideAIColorConversionSuite->GetProfileName(profile.ref, name);
}

ASErr ZRW_GetColorProfileName(ASInt32 kind, char* text, int capacity) {
  if (!text || capacity < 2) return kSPBadParameterError;
  // Cleared before the host is asked, so each later failure leaves an empty text.
  text[0] = 0;
  ai::UnicodeString name;
  if (ASErr e = ZRW_GetColorProfileName(kind, name)) return e;
  return ZRW_HostNameToText(name, text, capacity) ? kNoErr : kSPBadParameterError;
}

ASErr ZRW_SetActionString(AIActionParamValueRef block, ActionParamKeyID key, const char* utf8) {
  if (!block || !utf8) return kSPBadParameterError;
  if (!Suite(sAIActionManagerSuite, kAIActionManagerSuite)) return kSPSuiteNotFoundError;
  return sAIActionManagerSuite->AIActionSetStringUS(block, key, ai::UnicodeString(utf8));
}

bool ZRW_IsDocumentEmpty() {
  if (!Suite(sAILayerSuite, kAILayerSuite) || !Suite(sAIArtSuite, kAIArtSuite)) return false;
  ASInt32 count = 0;
  AILayerHandle layer = nullptr;
  AIArtHandle first = nullptr, child = nullptr;
  // A second layer is enough for "not empty", even if neither layer holds art. False also covers
  // the case where the layers could not be examined.
  if (sAILayerSuite->CountLayers(&count) || count > 1) return false;
  if (count == 0) return true;
  if (sAILayerSuite->GetNthLayer(0, &layer) || sAIArtSuite->GetFirstArtOfLayer(layer, &first) || !first) return false;
  // The first art of a layer is the group that contains its art, so the group's presence alone
  // does not count; only a child makes the document non-empty.
  return sAIArtSuite->GetArtFirstChild(first, &child) != kNoErr || !child;
}

bool ZRW_GetDocumentArtBounds(AIRealRect* bounds, bool strokeOption, bool visibleBounds) {
  if (!bounds || !Suite(sAIArtSuite, kAIArtSuite)) return false;
  // Starts inside out, so the first real rectangle replaces all four sides. If no layer
  // contributes, it stays inside out and the closing test returns false; *bounds is written even
  // then, so callers must look at the result.
  AIRealRect all{1e10, -1e10, -1e10, 1e10};  // left, top, right, bottom
  ZRW_LayerWalker walker;
  for (AILayerHandle l = nullptr; walker.Next(&l);) {
    ZRW_AILayer layer(l);
    char title[128];
    // A layer whose title cannot be read still counts; only the two exact titles are left out.
    if (layer.GetTitle(title, sizeof title) == kNoErr &&
        (std::strcmp(title, "Variable_Data") == 0 || std::strcmp(title, "Variable Data") == 0))
      continue;
    ZRW_AIArt art(layer.GetFirstArt());
    if (!art.Get() || !art.IsValid(false)) continue;
    AIRealRect r{};
    ASErr e = visibleBounds ? art.GetVisibleBounds(&r, strokeOption)
                            : sAIArtSuite->GetArtTransformBounds(art.Get(), nullptr, strokeOption ? 0x52 : 0x50, &r);
    // A layer without usable bounds is passed over and does not fail the whole measurement.
    if (e) continue;
    if (r.left < all.left) all.left = r.left;
    if (r.bottom < all.bottom) all.bottom = r.bottom;
    if (r.right > all.right) all.right = r.right;
    if (r.top > all.top) all.top = r.top;
  }
  *bounds = all;
  return all.right > all.left && all.top > all.bottom;
}

ASErr ZRW_GetSelectionBounds(AIRealRect* bounds, bool strokeOption, bool visibleBounds) {
  if (!bounds) return kBadParameterErr;
  if (!Suite(sAIMatchingArtSuite, kAIMatchingArtSuite) || !Suite(sAIArtSuite, kAIArtSuite))
    return kSPSuiteNotFoundError;
  AIArtHandle** matches = nullptr;
  ASInt32 count = 0;
  // The host allocates this list, and each way out below has to dispose of its handle.
  ASErr e = sAIMatchingArtSuite->GetSelectedArt(&matches, &count);
  // An empty selection is no error: the rectangle becomes zero and the host's own code, possibly
  // kNoErr, is returned.
  if (e || count <= 0 || !matches) {
    *bounds = AIRealRect{0, 0, 0, 0};
    if (matches && Suite(sAIMdMemorySuite, kAIMdMemorySuite))
      sAIMdMemorySuite->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(matches));
    return e;
  }
  AIRealRect all{1e10, -1e10, -1e10, 1e10};
  ASErr result = kNoErr;
  bool firstMiss = true;
  int counted = 0;
  // Notes an object that could not be counted. Only the first such object decides the final
  // result, and later codes are ignored.
  auto miss = [&](ASErr code) {
    if (firstMiss) result = code;
    firstMiss = false;
  };
  for (ASInt32 i = 0; i < count; ++i) {
    AIArtHandle art = (*matches)[i];
    ASInt16 type = 0;
    if (sAIArtSuite->GetArtType(art, &type)) continue;
    ASInt32 attr = 0;
    if (ASErr a = sAIArtSuite->GetArtUserAttr(art, kArtFullySelected, &attr)) {
      miss(a);
      continue;
    }
    // Part of this object is not selected, so its full bounds would reach beyond the selection. It
    // is left out without an error.
    if (!(attr & kArtFullySelected)) {
      miss(kNoErr);
      continue;
    }
    AIRealRect r{};
    if (visibleBounds) {
      AIArtHandle parent = nullptr;
      ASInt32 parentAttr = 0;
      // When the parent is fully selected too, the parent's visible bounds stand for this object,
      // so measuring it again is not needed.
      if (sAIArtSuite->GetArtParent(art, &parent) == kNoErr && parent &&
          sAIArtSuite->GetArtUserAttr(parent, kArtFullySelected, &parentAttr) == kNoErr &&
          (parentAttr & kArtFullySelected))
        continue;
      if (ZRW_AIArt(art).GetVisibleBounds(&r, strokeOption)) continue;
    } else {
      // In this mode containers do not count themselves; the bounds come from the selected objects
      // that are neither groups nor charts.
      if (type == kGroupArt || type == kChartArt) continue;
      if (ASErr b = sAIArtSuite->GetArtTransformBounds(art, nullptr, strokeOption ? 0x52 : 0x50, &r)) {
        miss(b);
        continue;
      }
    }
    if (r.left < all.left) all.left = r.left;
    if (r.bottom < all.bottom) all.bottom = r.bottom;
    if (r.right > all.right) all.right = r.right;
    if (r.top > all.top) all.top = r.top;
    ++counted;
  }
  if (Suite(sAIMdMemorySuite, kAIMdMemorySuite))
    sAIMdMemorySuite->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(matches));
  *bounds = all;
  // With visible bounds, a selection in which nothing could be counted is an error of its own.
  // *bounds then still holds the inside-out starting values.
  if (visibleBounds && counted == 0) return kBadParameterErr;
  return result;
}

// The result has no closing slash, and it is empty when the system names no common folder. Nothing
// is created on disk here.
std::string ZRW_GetDataFolder() {
  std::string common = qxos::CommonDocumentsFolder();
  if (common.empty()) return "";
  if (common.back() != '/') common += '/';
  return common + "VornBrennick";
}

// Compares only the start of the key and respects case: "ZR_size" belongs to the plug-ins,
// "Zr_size" does not. A key equal to a whole prefix matches as well.
bool ZRW_IsPluginKey(const char* key) {
  static const char* const kPrefixes[] = {"ZR_",         "zr_",      "VB_",     "VBDM_",
                                          "NV_",         "DC_",      "VUD_",    "vud_",
                                          "VDP_",        "INKMAN_",  "IPCLIB_", "multi-string-data",
                                          "DESWIZ_",     "DYNCON_",  "AIDE_",   "NAVIGATION_TOOL",
                                          "DYNAMIC_ART", "Portaxis", "CH_"};
  if (!key) return false;
  for (const char* p : kPrefixes)
    if (std::strncmp(key, p, std::strlen(p)) == 0) return true;
  return false;
}

size_t ZRW_LoadPNGResource(SPPluginRef plugin, ASInt32 id, void** out) {
  BuildMap(plugin);
  if (gPng.folder.empty()) return 0;
  std::string file;
  // A file named after the number takes precedence over the table: id 128 first tries "128.png"
  // and then the name listed for 128. Ids outside 0 to 65535 go straight to the table.
  if (id >= 0 && id <= 0xFFFF) {
    std::string numbered = gPng.folder + std::to_string(id) + ".png";
    if (std::FILE* f = std::fopen(numbered.c_str(), "rb")) {
      std::fclose(f);
      file = numbered;
    }
  }
  if (file.empty()) {
    auto it = gPng.names.find(id);
    if (it == gPng.names.end()) return 0;
    file = gPng.folder + it->second + ".png";
  }
  std::string bytes;
  if (!qxos::ReadWholeFile(file, bytes, 64u << 20)) return 0;
  // Without out the call is a probe, as ZRW_HasPNGResource uses it. The file has been read by
  // then, so the answer 1 also means that it is readable and within the 64 MiB limit.
  if (!out) return 1;
  // The block belongs to the caller, who releases it with free. At least one byte is requested
  // because malloc(0) may return null, which would look like a lack of memory.
  void* block = std::malloc(bytes.size() ? bytes.size() : 1);
  if (!block) return 0;
  std::memcpy(block, bytes.data(), bytes.size());
  *out = block;
  return bytes.size();
}

bool ZRW_HasPNGResource(SPPluginRef plugin, ASInt32 id) { return ZRW_LoadPNGResource(plugin, id, nullptr) != 0; }
// Both state images must exist: id 100 needs 1100 and 2100, and the plain image 100 is not
// checked.
bool ZRW_HasStatePNGResources(SPPluginRef plugin, ASInt32 id) {
  return ZRW_HasPNGResource(plugin, id + 1000) && ZRW_HasPNGResource(plugin, id + 2000);
}

// Reports failure by throwing ai::Error, unlike the functions here that return a code, so callers
// need a handler. Only the UTF-8 and platform encodings are accepted.
ai::UnicodeString ZRW_MakeUnicodeString(const char* text, int encoding) {
  if (!text) throw ai::Error(kBadParameterErr);
  if (encoding == ai::UnicodeString::kAIUTF8CharacterEncoding) return ai::UnicodeString(text);
  if (encoding != ai::UnicodeString::kAIPlatformCharacterEncoding) throw ai::Error(kBadParameterErr);
  // A code-page byte becomes at most three UTF-8 bytes.
  const size_t n = std::strlen(text);
  // The limit keeps the buffer size within an int: 3 * 2^28 + 1 is 805306369, so the casts below
  // lose nothing.
  if (n > (1u << 28)) throw ai::Error(kBadParameterErr);
  std::string utf8(3 * n + 1, '\0');
  if (QX_AnsiToUtf8(text, static_cast<int>(n), utf8.data(), static_cast<int>(utf8.size())) < 0)
    throw ai::Error(kBadParameterErr);
  // The buffer was sized for the worst case, so it is cut to the text itself; otherwise the zeros
  // behind it would become part of the string.
  utf8.resize(std::strlen(utf8.c_str()));
  return ai::UnicodeString(utf8);
}
