/*
 * Looks a text up in the framework's tables; a null result becomes "".
 */
#include "zrw_translate.h"

#include "zrw_ailanguage.h"

std::string ZRW_Translate(const char* text) {
  const char* t = QX_TranslateText(text);
  return t ? t : "";
}
