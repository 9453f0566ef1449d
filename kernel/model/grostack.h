// The GRO context stack: object-model code that reads other files in the middle of a job
// switches to a kernel context of its own and back. Each push saves the current context;
// pushes beyond the 32 saved entries are counted so that their pops still match. The kernel's
// contexts are made at the first push and freed at the kernel's exit (unless a push is open).
#pragma once

constexpr int kGROSTACK_Size = 32;

void grostack_push();
void grostack_push_aux();
void grostack_pop();
// 1 when the file opens (silently, in the kernel context), else 0.
int grostack_open_silent(const char* path);
// Pushes not yet popped, overflowed ones included (tests, diagnostics).
int grostack_depth();
