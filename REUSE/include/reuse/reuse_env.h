// Environment access. Values are UTF-8 (the process environment of this system is UTF-8).
#pragma once

#include <cstddef>

// Size of the buffers the callers of the copying forms pass.
inline constexpr size_t REUSE_ENV_BUFFER = 256;
// Values longer than this are refused by the shared-buffer forms.
inline constexpr size_t REUSE_ENV_MAX = 16384;

// Copies the value of the variable into buf (size bytes, always terminated; the empty text
// when unset) and returns the length copied. A value that does not fit is cut at the last
// whole UTF-8 character that fits.
size_t env_get(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);
// Aliases of the copying form.
size_t getenv_copy(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);
size_t env_get_copy(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);
// The copying form under the name the kernel's CT/LP code uses (with its buffer).
size_t QX_GetEnv(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);

// The value in a buffer owned by the calling thread, valid until its next call of one of
// these functions; "" for an empty value; null when unset or longer than REUSE_ENV_MAX.
const char* getenv_utf8(const char* name);
// Aliases of getenv_utf8.
const char* utf8_getenv(const char* name);
const char* env_get(const char* name);
const char* QX_GetEnv(const char* name);
