// The framework's translation of texts shown to users: the text looked up in the plug-in's
// string tables; an untranslated text stays as given.
#pragma once

#include <string>

std::string ZRW_Translate(const char* text);
