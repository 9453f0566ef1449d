// URL file specifications: a location as scheme, authority and path components, printed and
// parsed as percent-encoded URL text ("file:///home/a%20b.txt", "smb://host/share/x"),
// converted to and from FileSpec, made relative to a folder and resolved again. No operation
// touches the file system except the conversions to FileSpec.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "FileSpec.h"

namespace Kelbar {

class FileSpecURL : public FileSpecBase {
 public:
  FileSpecURL() : FileSpecBase(255, 255) {}
  explicit FileSpecURL(const std::string& text, bool encoded = true) : FileSpecURL() { SetURL(text, encoded); }

  // Parsing; false (and a cleared URL) for text this class refuses: a component of 768 bytes
  // or more, a host of 256 bytes or more, a component that does not decode as UTF-8.
  // 16-bit URL text is first converted to the system code page.
  explicit FileSpecURL(const ustring& text, bool encoded = true) : FileSpecURL() { SetURL(text, encoded); }
  explicit FileSpecURL(const char* text) : FileSpecURL() { SetURL(std::string(text ? text : ""), true); }
  explicit FileSpecURL(const uni16* text) : FileSpecURL() { SetURL(ustring(text ? text : u""), true); }

  bool SetURL(const std::string& text, bool encoded = true);
  bool SetURL(const ustring& text, bool encoded = true) { return SetURL(Utf16ToAnsi(text), encoded); }

  bool ClearName() override;
  bool SetName(const ustring& name) override;
  using FileSpecBase::SetName;
  bool MoveToParent() override;
  bool SetToFolder() override;
  bool MoveToSubfolder(const ustring& name, bool create) override;
  using FileSpecBase::MoveToSubfolder;
  bool SetFileName(const ustring& name) override { return SetName(name); }
  using FileSpecBase::SetFileName;
  bool IsValid() const override { return relative_ || !components_.empty(); }
  bool Clear() override;
  bool Exists() override { return IsValid(); }
  bool SubfolderExists(const ustring&) override { return folder_; }
  bool IsFolder() override { return folder_; }
  bool IsVisible() override { return true; }
  bool GetFileName(ustring& out) const override;
  bool GetFolderName(ustring& out) const override;
  bool GetPath(ustring& out) override;
  bool GetPath(std::string& out) override;

  bool AppendPath(const std::string& relative);
  bool IsRelative() const { return relative_; }
  std::string GetURLString(bool driveForm) const;
  const char* GetURLText();
  // The printed text is UTF-8 (the host as it is, the rest percent-encoded), read back as such.
  bool GetURL(ustring& out, bool driveForm) const {
    out = Utf8ToUtf16(GetURLString(driveForm));
    return true;
  }
  bool GetURL(std::string& out, bool driveForm) const {
    out = GetURLString(driveForm);
    return true;
  }

  const std::string& Scheme() const { return scheme_; }
  bool SetScheme(const std::string& s);
  const ustring& Host() const { return host_; }
  void SetHost(const ustring& h) { host_ = h; }
  int Port() const { return port_; }
  void SetPort(int p) { port_ = p; }
  const ustring& User() const { return user_; }
  void SetUser(const ustring& u) { user_ = u; }
  const ustring& Password() const { return password_; }
  void SetPassword(const ustring& p) { password_ = p; }
  std::size_t CountComponents() const { return components_.size(); }
  // An index past the last component answers an empty text.
  const ustring& Component(std::size_t i) const {
    static const ustring kNone;
    return i < components_.size() ? components_[i] : kNone;
  }
  bool operator==(const FileSpecURL& o) const;
  // Empties the path components (scheme, host and the relative mark stay).
  void ClearComponents() { components_.clear(); }

  bool FromFileSpec(FileSpec& spec);
  bool ToFileSpec(FileSpec& out, bool create) const;
  bool ToFileSpecFrom(FileSpec& out, const FileSpecURL& base, bool create) const;
  bool ToFileSpecFrom(FileSpec& out, FileSpec& baseFolder, bool create) const;
  bool MakeRelativeTo(const FileSpecURL& base);
  bool ResolveAgainst(const FileSpecURL& base);
  bool MakeRelativeTo(FileSpec& baseFolder);
  bool ResolveAgainst(FileSpec& baseFolder);
  // Moves folder (whose URL is folderURL) to the location this URL names; without outside, a
  // relative URL may not climb above folder and an absolute one must lie below folderURL.
  bool ApplyToFolder(FileSpec& folder, const FileSpecURL& folderURL, bool outside) const;
  bool ApplyToFolder(FileSpec& folder, const std::string& folderURL, bool outside) const;
  // This URL becomes that of file, taken relative to folder, placed under base.
  bool Rebase(FileSpec& file, FileSpec& folder, const FileSpecURL& base);
  bool Rebase(FileSpec& file, FileSpec& folder, const std::string& base);

  static constexpr std::size_t kMaxComponentBytes = 768;
  static constexpr std::size_t kMaxHostBytes = 256;

 private:
  bool AddComponent(const std::string& raw, bool encoded);
  void ShareOfMount();
  bool folder_ = true;
  bool relative_ = false;
  std::string scheme_;
  ustring user_, password_, host_;
  int port_ = -1;
  std::vector<ustring> components_;
  std::string text_;
};

}  // namespace Kelbar
