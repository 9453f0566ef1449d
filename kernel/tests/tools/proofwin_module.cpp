// A proof-window module as an outside party would supply one: each operation without a result
// counts its call; get_level answers the count, the other value operations fixed values (the
// factor asked is traced too). Every
// call is also written to a trace ("name" or "name(arguments)", one a line) that the tests read
// through ProofWindowTest_Trace. The update_begin slot is empty until ProofWindowTest_Complete
// fills it, so that the tests of a missing slot see one.
#include <string>

#include "tools/proofwin.h"

namespace {

int gCalls = 0;
std::string gTrace;

void Record(const std::string& call) {
  ++gCalls;
  gTrace += call;
  gTrace += '\n';
}

void LoadBegin() { Record("load_begin"); }
void LoadEnd() { Record("load_end"); }
void ObjectSelection() { Record("object_selection"); }
void SelectionList() { Record("selection_list"); }
void EditedList() { Record("edited_list"); }
void PointsChanged() { Record("points_changed"); }
void Op8(int value) { Record("op8(" + std::to_string(value) + ")"); }
void Op9() { Record("op9"); }
void Op10() { Record("op10"); }
void SetTransform(double* m, double third) {
  std::string call = "set_transform(";
  for (int i = 0; i < 6; ++i) call += std::to_string(static_cast<int>(m[i])) + ",";
  Record(call + std::to_string(static_cast<int>(third)) + ")");
}
void SetScale(double first, double second) {
  Record("set_scale(" + std::to_string(static_cast<int>(first)) + "," + std::to_string(static_cast<int>(second)) + ")");
}
// Traced, not counted: the count is what get_level answers to the tests of the level.
double Factor(int which) {
  gTrace += "get_factor(" + std::to_string(which) + ")\n";
  return 2.5 * which;
}
int SeparationValue(int index) { return index + 100; }
int Level() { return gCalls; }
int SetView(float* box, int a, int b) {
  Record("set_view(" + std::to_string(static_cast<int>(box[0])) + "," + std::to_string(static_cast<int>(box[1])) + "," +
         std::to_string(static_cast<int>(box[2])) + "," + std::to_string(static_cast<int>(box[3])) + "," +
         std::to_string(a) + "," + std::to_string(b) + ")");
  return static_cast<int>(box[1]) + a + b;
}
void GetView(LWQ_FBox* box) { *box = LWQ_FBox{1, 2, 3, 4}; }
void UpdateBegin() { Record("update_begin"); }
void UpdateEnd() { Record("update_end"); }

PROOFWIN_SUITE gSuite = {&LoadBegin,
                         &LoadEnd,
                         nullptr,
                         &ObjectSelection,
                         &SelectionList,
                         nullptr,
                         &EditedList,
                         &PointsChanged,
                         &Op8,
                         &Op9,
                         &Op10,
                         {nullptr, nullptr},
                         &SetTransform,
                         &SetScale,
                         nullptr,
                         &Factor,
                         &SeparationValue,
                         &Level,
                         &SetView,
                         nullptr,
                         &GetView,
                         nullptr,
                         nullptr,
                         &UpdateEnd};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PROOFWIN_SUITE* AcquireSuite() { return &gSuite; }

// The calls since the last clear, one a line.
extern "C" __attribute__((visibility("default"))) const char* ProofWindowTest_Trace() { return gTrace.c_str(); }
extern "C" __attribute__((visibility("default"))) void ProofWindowTest_Clear() { gTrace.clear(); }
// Fills (1) or empties (0) the update_begin slot.
extern "C" __attribute__((visibility("default"))) void ProofWindowTest_Complete(int on) {
  gSuite.update_begin = on ? &UpdateBegin : nullptr;
}
