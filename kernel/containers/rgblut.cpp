// The shared colour look-up table.
#include "containers/rgblut.h"

#include <cstddef>
#include <initializer_list>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "reuse/reuse_msg.h"

namespace {

struct Rgb {
  std::uint16_t r, g, b;
};

struct Table {
  bool initialised = false;
  int count = 0;
  std::int32_t* states = nullptr;  // count states, then count colours, in one kernel block
  Rgb* colours = nullptr;
  CLUT_change_fn change = nullptr;
  int lowestFree = 0;
  int trace = 0;
};

Table& T() {
  static Table t;
  return t;
}

[[noreturn]] void Fault(int line) { LWQ_Raise("rgblut", line, kLWQ_ErrorAssertion); }

void RequireTable(int line) {
  if (!T().initialised) Fault(line);
}

// The three system colours (button face, highlight, highlight text) as 0x00BBGGRR; on Linux
// there is no system palette, so the kernel uses the customary light theme's values.
std::uint32_t SystemColour(int which) {
  static constexpr std::uint32_t kColours[3] = {0x00F0F0F0u, 0x00D77800u, 0x00FFFFFFu};
  return kColours[which];
}

void SetSystem(int index, int which) {
  const std::uint32_t c = SystemColour(which);
  CLUT_set_index(index, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

void CLUT_init(int count, CLUT_change_fn change) {
  Table& t = T();
  if (t.initialised) Fault(__LINE__);
  if (count == 0 && !change) {
    count = 256;
  } else if (t.trace >= 1) {
    KRN_print("Initialising Clut Table, %d entries\n", count);
  }
  const int base = t.lowestFree;
  if (count < base + CLUT_NAMED_COUNT) Fault(__LINE__);
  // One zeroed block for both arrays: a heap that cannot give it raises 4197 and leaves the
  // table as it was.
  void* block = KRN_calloc(static_cast<std::size_t>(count) * (sizeof(std::int32_t) + sizeof(Rgb)));
  t.states = static_cast<std::int32_t*>(block);
  t.colours = reinterpret_cast<Rgb*>(t.states + count);
  t.initialised = true;
  t.change = change;
  t.count = count;
  t.lowestFree = base + CLUT_NAMED_COUNT;
  struct Named {
    int index, r, g, b;
  };
  static constexpr Named kFirst[] = {
      {2, 0, 0, 0},        {0, 255, 255, 255},  {1, 255, 255, 255},  {19, 255, 0, 0},     {20, 237, 164, 164},
      {21, 0, 255, 0},     {18, 0, 0, 255},     {22, 0, 255, 255},   {23, 189, 0, 189},
  };
  for (const Named& n : kFirst) CLUT_set_index(base + n.index, n.r, n.g, n.b);
  SetSystem(base + 15, 0);
  SetSystem(base + 32, 1);
  SetSystem(base + 33, 2);
  static constexpr Named kSecond[] = {
      {14, 127, 127, 127}, {17, 100, 100, 100}, {28, 144, 144, 144}, {29, 164, 164, 164}, {16, 255, 255, 0},
      {24, 0, 200, 0},     {26, 0, 0, 200},     {25, 200, 0, 200},   {30, 0, 200, 200},   {31, 0, 0, 128},
  };
  for (const Named& n : kSecond) CLUT_set_index(base + n.index, n.r, n.g, n.b);
  for (int index : {3, 7, 8, 4, 6, 5, 9, 13, 12, 11, 10}) CLUT_set_index(base + index, 0, 0, 0);
  static constexpr int kCopies[][2] = {{3, 2},  {7, 14},  {8, 26},  {4, 19},  {6, 22}, {5, 21},
                                       {11, 18}, {10, 16}, {9, 18}, {13, 15}, {12, 18}};
  for (const auto& c : kCopies) CLUT_copy_index(base + c[0], base + c[1]);
  for (int i = 0; i < t.lowestFree; ++i) t.states[static_cast<std::size_t>(i)] = 1;
}

void CLUT_alloc_index(int index) {
  Table& t = T();
  RequireTable(__LINE__);
  if (index < 0 || index >= t.count || t.states[static_cast<std::size_t>(index)] != 0) Fault(__LINE__);
  t.states[static_cast<std::size_t>(index)] = 1;
  if (t.trace >= 1) KRN_print("CLUT alloc %d\n", index);
}

void CLUT_set_index(int index, int red, int green, int blue) {
  Table& t = T();
  RequireTable(__LINE__);
  if (index < 0 || index >= t.count) Fault(__LINE__);
  if (t.states[static_cast<std::size_t>(index)] == 0) CLUT_alloc_index(index);
  const Rgb c{static_cast<std::uint16_t>(red), static_cast<std::uint16_t>(green), static_cast<std::uint16_t>(blue)};
  if (t.change) t.change(index, c.r, c.g, c.b);
  t.colours[static_cast<std::size_t>(index)] = c;
  if (t.trace >= 2) KRN_print("set index : %d : %d %d %d\n", index, c.r, c.g, c.b);
}

void CLUT_copy_index(int destination, int source) {
  Table& t = T();
  RequireTable(__LINE__);
  if (destination < 0 || source < 0 || destination >= t.count || source >= t.count ||
      t.states[static_cast<std::size_t>(destination)] == 0 || t.states[static_cast<std::size_t>(source)] == 0)
    Fault(__LINE__);
  const Rgb c = t.colours[static_cast<std::size_t>(source)];
  t.colours[static_cast<std::size_t>(destination)] = c;
  if (t.change) t.change(destination, c.r, c.g, c.b);
}

int CLUT_get_index(int index, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue) {
  Table& t = T();
  RequireTable(__LINE__);
  const bool inside = index >= 0 && index < t.count;
  const int shown = inside ? index : CLUT_FALLBACK;
  const Rgb c = t.colours[static_cast<std::size_t>(shown)];
  *red = c.r;
  *green = c.g;
  *blue = c.b;
  if (t.trace >= 2) KRN_print("get index : %d : %d %d %d\n", shown, c.r, c.g, c.b);
  return inside ? 1 : 0;
}

void CLUT_release_index(int index) {
  LWQ_DebugBreak();
  Table& t = T();
  RequireTable(__LINE__);
  if (index == CLUT_FALLBACK) return;
  if (index < 0 || index >= t.count || t.states[static_cast<std::size_t>(index)] != 2) Fault(__LINE__);
  if (t.trace >= 1) KRN_print("CLUT_release_index : %d\n", index);
  t.states[static_cast<std::size_t>(index)] = 0;
  if (index < t.lowestFree) t.lowestFree = index;
}

int CLUT_new_releasable_index() {
  Table& t = T();
  RequireTable(__LINE__);
  for (int i = t.lowestFree; i < t.count; ++i) {
    if (t.states[static_cast<std::size_t>(i)] == 0) {
      t.states[static_cast<std::size_t>(i)] = 2;
      t.lowestFree = i + 1;
      return i;
    }
  }
  return -1;
}

int CLUT_count() { return T().initialised ? T().count : 0; }
int CLUT_state(int index) {
  const Table& t = T();
  return t.initialised && index >= 0 && index < t.count ? t.states[static_cast<std::size_t>(index)] : -1;
}
void CLUT_reset_for_tests() {
  KRN_free(T().states);
  T() = Table{};
}
