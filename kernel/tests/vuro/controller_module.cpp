// A controller module as an outside party would supply one: it answers the class record of
// a plain "Control" (taken from the program that loads it) under the two symbols the
// framework looks up.
#include "vuro/control_baseclass.h"

extern "C" __attribute__((visibility("default"))) VURO_Class* test_controller_baseclass_init() {
  return VURO_ControlClass();
}
extern "C" __attribute__((visibility("default"))) void test_controller_baseclass() {}
