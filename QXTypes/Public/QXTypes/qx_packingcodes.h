// The packing streams' process-wide table of 256 one-byte class codes. An object whose pack
// descriptor stands in the table is announced in a packed stream by its code byte instead of
// its class name.
#pragma once

#include <QXTypes/qx_classinfo.h>

// Codes used by the base types and the system layer.
enum : QX_TUInt8 {
  QX_kPackCodeAny = 64,
  QX_kPackCodeString = 65,
  QX_kPackCodeFileInfo = 66,
  QX_kPackCodeURL = 67,
  QX_kPackCodeUserInfo = 68,
  QX_kPackCodeDict = 69,
  QX_kPackCodeArray = 70,
  QX_kPackCodeList = 71,
  QX_kPackCodeTime = 72,
  QX_kPackCodeTree = 73,
};

// Stores the descriptor at the code, replacing what was there; returns the code. No failure.
QX_TUInt8 QX_RegisterPackingCode(QX_TUInt8 code, QX_TClassInfo* descriptor);
// The descriptor registered at the code, or null.
QX_TClassInfo* QX_GetPackingClass(QX_TUInt8 code);
// The code under which the descriptor is registered, or -1.
int QX_GetPackingCode(const QX_TClassInfo* descriptor);
