#include "fontdb/QxFontFile.h"

std::unique_ptr<QxFontFile> loadQxFontFile(const std::string&) { return nullptr; }
