// The optional proof-window module "vitrane": bound on the first call of any operation, in
// proof mode only, by the full path of "vitrane.so" in the folder of the code that holds the
// kernel (never by a bare name), through its entry "AcquireSuite" (no arguments), which returns
// its table of operations. Unbound (not in proof mode at the first call, module or entry
// missing) it stays unbound for the process, and every operation, like every null slot, answers
// its "missing" result at once.
#pragma once

#include "ZADaduBase/LWQBox.h"

// The module's table: the slot positions are fixed.
struct PROOFWIN_SUITE {
  void (*load_begin)();                    // 0
  void (*load_end)();                      // 1
  void* slot2;                             // 2
  void (*object_selection)();              // 3
  void (*selection_list)();                // 4
  void* slot5;                             // 5
  void (*edited_list)();                   // 6
  void (*points_changed)();                // 7
  void (*op8)(int);                        // 8
  void (*op9)();                           // 9
  void (*op10)();                          // 10
  void* slot11_12[2];                      // 11, 12
  void (*set_transform)(double*, double);  // 13
  void (*set_scale)(double, double);       // 14
  void* slot15;                            // 15
  double (*get_factor)(int);               // 16
  int (*separation_value)(int);            // 17
  int (*get_level)();                      // 18
  int (*set_view)(float*, int, int);       // 19
  void* slot20;                            // 20
  void (*get_view)(LWQ_FBox*);             // 21
  void* slot22;                            // 22
  void (*update_begin)();                  // 23
  void (*update_end)();                    // 24
};

void PROOFWIN_load_begin();
void PROOFWIN_load_end();
void PROOFWIN_object_selection();
void PROOFWIN_selection_list();
void PROOFWIN_edited_list();
void PROOFWIN_points_changed();
void PROOFWIN_op8(int value);
void PROOFWIN_op9();
void PROOFWIN_op10();
// A copy of the six doubles of the matrix and its third double.
void PROOFWIN_set_transform(const double* matrix);
void PROOFWIN_set_scale(double first, double second);
double PROOFWIN_get_factor(int which);                     // 0 when missing
int PROOFWIN_separation_value(int index);                  // 0 when missing
int PROOFWIN_get_level();                                  // 0 when missing
int PROOFWIN_set_view(const LWQ_FBox* box, int a, int b);  // 0 when missing
LWQ_FBox PROOFWIN_get_view();                              // the empty box when missing
void PROOFWIN_update_begin();
void PROOFWIN_update_end();
// The tolerance of the file-name labels of images (code 1): the module's factor, 0 without it.
inline double OBJTOOLS_display_resolution(int code) { return PROOFWIN_get_factor(code); }
// A document-wide change for the module: update_begin now, update_end when the bracket goes,
// also when a kernel error unwinds through it.
struct PROOFWIN_Update {
  PROOFWIN_Update() { PROOFWIN_update_begin(); }
  ~PROOFWIN_Update() { PROOFWIN_update_end(); }
  PROOFWIN_Update(const PROOFWIN_Update&) = delete;
  PROOFWIN_Update& operator=(const PROOFWIN_Update&) = delete;
};
// Makes the module available: the binding of the first call (nothing once attempted).
void PROOFWIN_bind();
int PROOFWIN_is_bound();

// The proof-mode switch is the kernel's (KRN_set_proof_mode).
// The folder the module is looked for in (null: the kernel code's own folder) and back to the
// unbound, not attempted state (tests).
void PROOFWIN_reset_for_tests(const char* folder);
inline constexpr const char* kPROOFWIN_ModuleFile = "vitrane.so";
