// Small host chores shared by the plug-ins: paths as text, version text, progress and undo
// texts, the host's file dialogs, ruler units, documents, bounds of the document's art, the
// system's data folder, PNG images shipped with the plug-in and the plug-in key families.
//
// On this platform a plug-in's "resources" are files in its resource folder (the folder the
// host's access record names: "<module name>.resources" beside the module when present, else the
// module's own folder): a numbered image is "<id>.png", a named one
// "<name>.png", and the "IDToFile" table is the text file "IDToFile.txt". Showing a file in the
// file manager opens its folder with the desktop's handler (see ZRW_SetDocumentOpener).
#pragma once

#include <cstddef>
#include <string>

#include "qxhost/ai_suites.h"

constexpr size_t kZRW_MaxIDToFileBytes = 1u << 20;

// A host path into a UTF-8 buffer of capacity N: at most N - 2 bytes of whole characters and
// two zero bytes; 'SMAL' when the whole path did not fit.
ASErr ZRW_FilePathToText(const ai::FilePath& path, char* text, int capacity);
ASErr ZRW_TextToFilePath(const char* utf8, ai::FilePath& path);
// The native path of a host path: on this platform the same UTF-8 text, with the same rules.
inline ASErr ZRW_FilePathToNative(const ai::FilePath& path, char* text, int capacity) {
  return ZRW_FilePathToText(path, text, capacity);
}
ASErr ZRW_GetDocumentFilePath(char* text, int capacity);
ASErr ZRW_GetPluginFilePath(SPPluginRef plugin, char* text, int capacity);
ASErr ZRW_GetAppFilePath(char* text, int capacity);
ASErr ZRW_GetFolderPath(AIFolderType type, bool create, char* text, int capacity);
ASErr ZRW_GetHostVersionText(const char** text);
// The name the host gives itself ("AI Runtime Suite"); "" without the suite or a name.
std::string ZRW_GetHostName();
// Plain forwarders to the host: the host's result, or kSPSuiteNotFoundError without the suite.
ASErr ZRW_SetProgressText(const ai::UnicodeString& text);  // "AI User Suite"
ASErr ZRW_GetProgressText(ai::UnicodeString& text);        // "AI User Suite": the progress text shown now
ASErr ZRW_FindFolder(AIFolderType type, bool create, ai::FilePath& folder);  // "AI Folders Suite"
ASErr ZRW_GetDocumentFileSpecification(ai::FilePath& file);                  // "AI Document Suite"
ASErr ZRW_GetAppFileSpecification(ai::FilePath& file);                       // "AI Runtime Suite"
// 0 when the file manager was started, -1 otherwise.
int ZRW_ShowFileInExplorer(const char* utf8Path);
void ZRW_SetProgressText(const char* key);
void ZRW_SetUndoText(const char* undoKey, const char* redoKey);
inline void ZRW_SetUndoTexts(const char* undoKey, const char* redoKey) { ZRW_SetUndoText(undoKey, redoKey); }
// The host's dialogs; false on cancel, error or when the user may not be asked.
bool ZRW_GetSaveFile(const char* titleKey, const char* filters, const char* initialPath, const char* defaultName,
                     char* out, int capacity, bool* cancelled);
bool ZRW_GetOpenFile(const char* titleKey, const char* filters, const char* initialPath, char* out, int capacity);
bool ZRW_GetFolder(const char* titleKey, const char* initialFolder, char* out, int capacity);
// Pairs of zero-ended texts (name key, pattern) ending with an empty text.
ai::UnicodeString ZRW_BuildFileFilter(const char* pairs);
// The host's colour picker at its default place, opened with an RGB colour of three 16-bit
// components, which the chosen colour replaces: 0, or 'STOP' when the user cancels (the colour
// is then left as it was).
ASErr ZRW_PickColor(ASUInt16 rgb[3]);
// The current document's ruler units; without a document the host's preference "rulerType"
// through "QD Preferences Suite" (no section), mapped to the document unit codes; 3 when the
// preference is not there, cannot be read or is not known.
ASInt16 ZRW_GetRulerUnits();
ASErr ZRW_ConvertRulerUnits(ASInt16 hostUnits, ASInt32* editUnits);
ASErr ZRW_NewDocument(const char* utf8Title, double width, double height, AIDocumentColorModel model,
                      ASInt32 dialogStatus, AIDocumentHandle* document);
ASErr ZRW_ActivateDocument(AIDocumentHandle document);
// Opens the document of a UTF-8 path ("AI Document List Suite"); the new document through the
// output (may be null). 'Parm' for a missing path.
ASErr ZRW_OpenDocument(const char* utf8Path, AIDocumentHandle* document);
// The same through the suite's open-with-options function (no options).
ASErr ZRW_OpenDocumentWithOptions(const char* utf8Path, AIDocumentHandle* document);
// The page of the current document in document coordinates: the ruler origin's negation as its
// bottom-left corner and the document's width and height.
ASErr ZRW_GetPageRect(AIRealRect* rect);
// The rectangle of the active artboard, read and written through the host's artboard list.
ASErr ZRW_GetActiveArtboardRect(AIRealRect* rect);
ASErr ZRW_SetActiveArtboardRect(const AIRealRect* rect);
// The same under the name the document exporter uses.
inline ASErr GetActiveArtboardBounds(AIRealRect* rect) { return ZRW_GetActiveArtboardRect(rect); }
// The name of the host's colour profile of a kind ("Override AI Color Conversion Suite"), as
// UTF-8 text in a buffer of capacity bytes (at most capacity - 2 bytes of whole characters) or
// as a host string. The profile is released again.
ASErr ZRW_GetColorProfileName(ASInt32 kind, char* text, int capacity);
ASErr ZRW_GetColorProfileName(ASInt32 kind, ai::UnicodeString& name);
// Sets a UTF-8 text as the value of a key of an action's parameter block ("AI Action Manager
// Suite"); 'Parm' for a null block or text.
ASErr ZRW_SetActionString(AIActionParamValueRef block, ActionParamKeyID key, const char* utf8);
bool ZRW_IsDocumentEmpty();
bool ZRW_GetDocumentArtBounds(AIRealRect* bounds, bool strokeOption, bool visibleBounds);
// The union of the artwork's bounds under the name the document exporter uses (the same query).
inline bool GetArtworkBounds(AIRealRect* bounds, bool strokeOption, bool visibleBounds) {
  return ZRW_GetDocumentArtBounds(bounds, strokeOption, visibleBounds);
}
// Bounds of the selection (see the .cpp for which art counts); the result of the first art that
// did not contribute, 0, or 'PARM' when visible bounds were asked for and none counted.
ASErr ZRW_GetSelectionBounds(AIRealRect* bounds, bool strokeOption, bool visibleBounds);
std::string ZRW_GetDataFolder();
bool ZRW_IsPluginKey(const char* key);
// The image's bytes in a malloc block the caller frees (their count), or with a null out 1
// when the image exists; 0 when there is none.
size_t ZRW_LoadPNGResource(SPPluginRef plugin, ASInt32 id, void** out);
bool ZRW_HasPNGResource(SPPluginRef plugin, ASInt32 id);
bool ZRW_HasStatePNGResources(SPPluginRef plugin, ASInt32 id);
// A host Unicode string of 8-bit text in the encoding (1 UTF-8, 0 the Windows ANSI code page).
// Throws ai::Error (kBadParameterErr) for a null text, an unknown encoding or text that does not
// convert, so callers inside a host call report it as the call's result.
ai::UnicodeString ZRW_MakeUnicodeString(const char* text, int encoding);
