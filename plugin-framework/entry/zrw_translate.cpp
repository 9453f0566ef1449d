#include "zrw_translate.h"

std::string ZRW_Translate(const char* text) { return text ? text : ""; }
