#include "reuse/reuse_env.h"

#include <cstdlib>
#include <cstring>
#include <string>

size_t env_get(const char* name, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  const char* v = (name && *name) ? std::getenv(name) : nullptr;
  if (!v) return 0;
  size_t len = std::strlen(v);
  if (len > size - 1) {
    len = size - 1;
    // Do not cut a multi-byte character in two: step back over continuation bytes.
    size_t cut = len;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
    len = cut;
  }
  std::memcpy(buf, v, len);
  buf[len] = '\0';
  return len;
}

size_t getenv_copy(const char* name, char* buf, size_t size) { return env_get(name, buf, size); }
size_t QX_GetEnv(const char* name, char* buf, size_t size) { return env_get(name, buf, size); }
size_t env_get_copy(const char* name, char* buf, size_t size) { return env_get(name, buf, size); }

const char* getenv_utf8(const char* name) {
  thread_local std::string value;
  const char* v = (name && *name) ? std::getenv(name) : nullptr;
  if (!v) return nullptr;
  size_t len = std::strlen(v);
  if (len > REUSE_ENV_MAX) return nullptr;
  value.assign(v, len);
  return value.c_str();
}

const char* utf8_getenv(const char* name) { return getenv_utf8(name); }
const char* env_get(const char* name) { return getenv_utf8(name); }
const char* QX_GetEnv(const char* name) { return getenv_utf8(name); }
