// Basic value types of the base library.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int8_t QX_TInt8;
typedef std::int16_t QX_TInt16;
typedef std::int32_t QX_TInt32;
typedef std::int64_t QX_TInt64;
typedef std::uint8_t QX_TUInt8;
typedef std::uint16_t QX_TUInt16;
typedef std::uint32_t QX_TUInt32;
typedef std::uint64_t QX_TUInt64;
typedef bool QX_TBool;          // stored in one byte
typedef char QX_TChar;          // a character (a signed byte on this platform)
typedef float QX_TFloat;
typedef double QX_TDouble;
typedef void* QX_TPointer;
typedef const void* QX_TCPointer;

// One UTF-16 code unit; strings hold sequences of them.
typedef char16_t QX_TUnit;

static_assert(sizeof(QX_TBool) == 1, "QX_TBool must be one byte");
static_assert(sizeof(QX_TFloat) == 4 && sizeof(QX_TDouble) == 8, "IEEE float sizes expected");
