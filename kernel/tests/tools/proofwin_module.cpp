// A proof-window module as an outside party would supply one: each operation without a result
// counts its call; get_level answers the count, the other value operations fixed values.
#include "tools/proofwin.h"

namespace {

int gCalls = 0;
void Count() { ++gCalls; }
void CountInt(int) { ++gCalls; }
void CountScale(double, double) { ++gCalls; }
void CountTransform(double*, double) { ++gCalls; }
double Factor(int which) { return 2.5 * which; }
int SeparationValue(int index) { return index + 100; }
int Level() { return gCalls; }
int SetView(float* box, int a, int b) { return static_cast<int>(box[1]) + a + b; }
void GetView(LWQ_FBox* box) { *box = LWQ_FBox{1, 2, 3, 4}; }

const PROOFWIN_SUITE kSuite = {&Count,          &Count,      nullptr,   &Count,  &Count,           nullptr,
                               &Count,          &Count,      &CountInt, &Count,  &Count,           {nullptr, nullptr},
                               &CountTransform, &CountScale, nullptr,   &Factor, &SeparationValue, &Level,
                               &SetView,        nullptr,     &GetView,  nullptr, nullptr,          &Count};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PROOFWIN_SUITE* AcquireSuite() { return &kSuite; }
