// The system's own QX font files as the font entries see them: a loaded file answers its
// PostScript name. The reader of the file format is loadQxFontFile; this build has no QX
// font reader, so it loads nothing and QX entries read from a database keep their stored names.
#pragma once

#include <memory>
#include <string>

class QxFontFile {
 public:
  virtual ~QxFontFile() = default;
  virtual const std::string& GetPostScriptName() const = 0;
};

// The QX font file at a full path, or null when it cannot be loaded.
std::unique_ptr<QxFontFile> loadQxFontFile(const std::string& path);
