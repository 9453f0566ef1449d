// File-name templates: the instance numbers and names of the spill files of image tiles. The
// image template keeps one hundred files per subfolder ("<prefix>_<n / 100>/<n % 100><ext>")
// below a folder of its own; every file and folder it makes is private to the user (files 0600,
// folders 0700), and a file is reserved by creating it exclusively, so no other process can
// plant or read a spill file.
#pragma once

#include <cstdint>
#include <string>

class LWQ_TFilenameTemplate {
 public:
  LWQ_TFilenameTemplate() = default;
  LWQ_TFilenameTemplate(const LWQ_TFilenameTemplate&) = delete;
  LWQ_TFilenameTemplate& operator=(const LWQ_TFilenameTemplate&) = delete;
  virtual ~LWQ_TFilenameTemplate() = default;

  // A new instance number whose file has been created (reserving the name).
  virtual std::uint32_t InstanceParameterForNewFile() = 0;
  virtual void ReleaseInstanceParameter(std::uint32_t n) = 0;
  virtual void FileNameForInstance(std::string& name, std::uint32_t n) = 0;
  virtual bool RetryAfterSaveFailure() { return false; }
  virtual bool RetryAfterRestoreFailure(const char*) { return false; }
};

using LWQ_TFailureCallback = int (*)(const char* text);

class LWQ_IPO_TFilenameTemplate : public LWQ_TFilenameTemplate {
 public:
  // folder null or empty: a new private folder "imgTiles_XXXXXX" in the temporary folder, made
  // here (or, when that fails, tried again when the first file is named) and removed again at
  // destruction when empty; prefix and
  // extension null: "img" and ".ctc". A folder that cannot be made raises kernel error 4398
  // (source filenametemp) from the naming.
  LWQ_IPO_TFilenameTemplate(const char* folder, const char* prefix, const char* extension,
                            LWQ_TFailureCallback saveFailure, LWQ_TFailureCallback restoreFailure);
  ~LWQ_IPO_TFilenameTemplate() override;

  std::uint32_t InstanceParameterForNewFile() override;
  void ReleaseInstanceParameter(std::uint32_t n) override;
  // Makes the subfolder when it does not exist.
  void FileNameForInstance(std::string& name, std::uint32_t n) override;
  bool RetryAfterSaveFailure() override;
  bool RetryAfterRestoreFailure(const char* name) override;
  void SetSaveFailureCallback(LWQ_TFailureCallback callback) { fSaveFailure = callback; }
  void SetRestoreFailureCallback(LWQ_TFailureCallback callback) { fRestoreFailure = callback; }

  // Empty only when the template's own folder could not be made yet.
  const std::string& Folder() const { return fFolder; }
  bool FolderCreated() const { return fFolderCreated; }
  // The number the next reservation tries first (tests set it to test the wrap).
  std::uint32_t NextInstance() const { return fNext; }
  void SetNextInstance(std::uint32_t n) { fNext = n == 0 || n == 4294967295u ? 1 : n; }
  // The subfolder of instance n, ending in '/'.
  std::string SubfolderForInstance(std::uint32_t n) const;

 private:
  bool MakeFolder();
  void EnsureFolder();

  std::uint32_t fNext = 1;
  std::string fPrefix, fFolder, fExtension;
  bool fFolderCreated = false;
  LWQ_TFailureCallback fSaveFailure, fRestoreFailure;
};
