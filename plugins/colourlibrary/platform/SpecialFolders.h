// Special folders by four-character kind, the preference and log files, the application's
// folder and name, and the lookup folders of the package stack. The Windows shell folders map to
// the XDG folders of this platform: the user's application data to $XDG_CONFIG_HOME (default
// ~/.config), the machine's to the first of $XDG_CONFIG_DIRS (default /etc/xdg), the common
// documents to $QX_COMMON_DOCUMENTS (default $XDG_DATA_HOME/quor), program files to /opt, the
// user's documents and desktop to the XDG user folders (~/.config/user-dirs.dirs, default
// ~/Documents and ~/Desktop). The company folder below them is "VornBrennick".
#pragma once

#include <cstdint>
#include <string>

#include "FileSpec.h"

namespace Kelbar {

constexpr std::uint32_t FourCC(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// An empty polymorphic base of the library's file support objects.
class FileSupportBase {
 public:
  virtual ~FileSupportBase() = default;
};

// Result codes of GetShellFolder, as the Windows shell gives them.
constexpr std::int32_t kShellFolderOk = 0;
constexpr std::int32_t kShellFolderFailed = std::int32_t(0x80004005u);    // E_FAIL
constexpr std::int32_t kShellFolderNotFound = std::int32_t(0x80070002u);  // the folder number is not known

// The folder of a Windows shell folder number (0x1A the user's application data, 0x23 the
// machine's, 0x2E the common documents, 0x26 program files, 0x05 the user's documents, 0x10
// the desktop) on this platform's folders above; with create set a missing folder is made. Answers
// kShellFolderOk with `out` set to the folder, else a failure code (negative); after a failure
// `out` must not be used.
std::int32_t GetShellFolder(int csidl, bool create, FileSpec& out);

bool FindSpecialFolder(FileSpec& out, std::uint32_t kind, bool create);
bool FindPreferenceFile(FileSpec& out, std::uint32_t kind, bool create);
bool FindApplicationFolder(FileSpec& out, std::uint32_t kind, bool create);
bool GetLogFile(FileSpec& out);
bool IsPackagedApplication();
bool GetApplicationFolder(FileSpec& out);
bool GetApplicationPackage(FileSpec& out);
ustring GetApplicationName();
std::string GetApplicationNameA();
void SetApplicationName(const ustring& name);
void SetApplicationNameA(const std::string& name);
std::string EscapeForUrl(const ustring& text);
FileSpec GetTemporaryFolderOverride();
bool SetTemporaryFolderOverride(const FileSpec& folder);
bool GetInteractiveReconnect();
void SetInteractiveReconnect(bool on);
void AddLookupFolder(const FileSpec& folder, bool keepLooking);
bool FindInPackages(const std::string& name, FileSpec& out);
// The executable the application runs as (the host's); tests may name another one.
std::string ApplicationExecutable();
void SetApplicationExecutableForTesting(const std::string& path);

}  // namespace Kelbar
