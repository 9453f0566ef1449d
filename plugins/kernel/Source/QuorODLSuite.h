// "QD QuorODL Suite" 4: load requests that load the active host document into the kernel job
// (the host document exporter producing into the kernel document builder), and the session
// calls. The load count and the load marks behind the session state are process-wide.
#pragma once

#include <cstdint>

#include "QuorKernelSuites.h"
#include "zrw_aiplugin.h"

// The load request: the builder job of a load in progress, the message of the last load and
// the caller's extra options (names and values not copied).
struct QuorLoadOption {
  const char* name;
  const void* value;
  int32_t type;
};
struct QuorLoadRequest {
  void* job = nullptr;
  char message[256] = {};
  QuorLoadOption* optionsBegin = nullptr;
  QuorLoadOption* optionsEnd = nullptr;
  QuorLoadOption* optionsCapacity = nullptr;
};
static_assert(sizeof(QuorLoadRequest) == 288);
static_assert(sizeof(QuorLoadOption) == 24);

// The kernel's load count (incremented by every successful load through either suite) and the
// mark of the loaded state: a load stamps the newest state with the count, a job reset with 0.
uint32_t QuorSession_LoadCount();
uint32_t QuorSession_NextLoad();
void QuorSession_SetNewestMark(uint32_t mark);
void QuorSession_SetLoadComplete(bool complete);
int32_t QuorSession_State();

void QuorODLSuite_FillProcedures(QuorODLSuite* suite);
// Publishes "QD QuorODL Suite" 4 (internal version 2); false when the block or the suite could
// not be had.
bool QuorODLSuite_Publish(SPPluginRef plugin);
