// MIME content types of files: from the extension, from the first bytes, and for XML from the
// document type or the default namespace of the first element.
#pragma once

#include <string>

#include "FileSpec.h"

namespace Kelbar {

std::string GetContentType(FileSpec& file, bool contentFirst);  // "" for none
std::string ContentTypeByExtension(FileSpec& file);
std::string ContentTypeForExtension(const ustring& extension);
std::string ContentTypeByContent(FileSpec& file);
std::string ContentTypeOfBytes(const std::string& firstBytes);
std::string PreferredExtension(const std::string& contentType);
std::string SniffXmlContentType(FileSpec& file);
// The same sniff over text in memory (the lines of a file); every read stays inside text.
std::string SniffXmlText(const std::string& text);

}  // namespace Kelbar
