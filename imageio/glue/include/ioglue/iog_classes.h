// The glue table of the image I/O: every registered class, exception and interface with its
// parent and the interfaces it declares itself, in declaration order. Registration walks this
// one table; the tests walk it to check descriptors, packed sections and casts.
#pragma once

#include <ioglue/iog_exceptions.h>

#include <QXTypes/qx_classinfo.h>

#include <vector>

struct IOG_TGlueEntry {
  enum Kind { kClass, kException, kInterface };
  Kind kind;
  const char* name;
  const char* parent;      // null for interfaces
  const char* interfaces;  // declared interfaces, space-separated, in declaration order
  QX_TClassInfo* (*describe)();
};

// Every entry, parents before children.
const std::vector<IOG_TGlueEntry>& IOG_GlueTable();

// Registers and completes every descriptor of the table, then runs the class initialisers;
// false at the first initialiser that fails (a later call tries again).
bool IOG_RegisterClasses();

// The same walk over another library's glue table (the pipe's, detection's, a module's).
bool IOG_RegisterTable(const std::vector<IOG_TGlueEntry>& table);
