// "QD Ink Suite" version 13: the document's inks, published by the ink manager plug-in and
// acquired by the kernel, the colour library and the viewer. The block has 113 procedures; the
// ones its users call so far are named and typed at their slots, the others keep their places
// as untyped slots until the ink manager names them.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kQDInkSuite = "QD Ink Suite";
constexpr ASInt32 kQDInkSuiteVersion = 13;

// Opaque handles of the suite: an ink list, an ink and a variant (exceptional) screening.
typedef struct ZR_InkList* ZR_InkListRef;
typedef struct ZR_Ink* ZR_InkRef;
typedef struct ZR_ExceptionalInk* ZR_ExceptionalInkRef;

// Ink types of GetInkType and AddInk.
enum : ASInt32 { kZRInkNormal = 0, kZRInkOpaque = 1, kZRInkVarnish = 2, kZRInkTechnical = 3 };

// AddInk adds an ink of that name with these properties to the current document's ink list
// when the list has none of that name (names other than "Process Cyan", "Process Magenta",
// "Process Yellow" and "Process Black" become spot inks); it answers 0.
struct ZR_InkSuite {
  /*   0 */ AIErr (*UpdateInkList)(ZR_InkListRef list, ASBoolean rescan, ASBoolean update);
  /*   1 */ ASInt32 (*ResetInkIterator)(ZR_InkListRef list);
  /*   2 */ ASBoolean (*NextUsedInk)(ZR_InkListRef list, ZR_InkRef* ink);
  /*   3 */ void (*slot3)();
  /*   4 */ void (*slot4)();
  /*   5 */ AIErr (*NewInkList)(ZR_InkListRef* list);
  /*   6 */ AIErr (*DisposeInkList)(ZR_InkListRef list);
  /*   7 */ void (*slot7)();
  /*   8 */ void (*slot8)();
  /*   9 */ void (*slot9)();
  /*  10 */ void (*slot10)();
  /*  11 */ void (*slot11)();
  /*  12 */ void (*slot12)();
  /*  13 */ void (*slot13)();
  /*  14 */ void (*slot14)();
  /*  15 */ void (*slot15)();
  /*  16 */ void (*slot16)();
  /*  17 */ void (*slot17)();
  /*  18 */ void (*slot18)();
  /*  19 */ void (*slot19)();
  /*  20 */ AIErr (*GetInkName)(ZR_InkRef ink, char* name);  // name: 256 bytes
  /*  21 */ ASInt32 (*GetInkType)(ZR_InkRef ink);
  /*  22 */ void (*slot22)();
  /*  23 */ void (*slot23)();
  /*  24 */ const char* (*GetInkDotShape)(ZR_InkRef ink);
  /*  25 */ float (*GetInkLPI)(ZR_InkRef ink);
  /*  26 */ float (*GetInkAngle)(ZR_InkRef ink);
  /*  27 */ void (*slot27)();
  /*  28 */ void (*slot28)();
  /*  29 */ AIErr (*GetInkColor)(ZR_InkRef ink, AIColor* colour);
  /*  30 */ void (*slot30)();
  /*  31 */ void (*slot31)();
  /*  32 */ void (*slot32)();
  /*  33 */ void (*slot33)();
  /*  34 */ void (*slot34)();
  /*  35 */ void (*slot35)();
  /*  36 */ void (*slot36)();
  /*  37 */ void (*slot37)();
  /*  38 */ void (*slot38)();
  /*  39 */ void (*slot39)();
  /*  40 */ void (*slot40)();
  /*  41 */ void (*slot41)();
  /*  42 */ void (*slot42)();
  /*  43 */ void (*slot43)();
  /*  44 */ void (*slot44)();
  /*  45 */ void (*slot45)();
  /*  46 */ void (*slot46)();
  /*  47 */ void (*slot47)();
  /*  48 */ void (*slot48)();
  /*  49 */ void (*slot49)();
  /*  50 */ void (*slot50)();
  /*  51 */ float (*GetExceptionalInkAngle)(ZR_ExceptionalInkRef variant);
  /*  52 */ float (*GetExceptionalInkLPI)(ZR_ExceptionalInkRef variant);
  /*  53 */ void (*slot53)();
  /*  54 */ void (*slot54)();
  /*  55 */ void (*slot55)();
  /*  56 */ void (*slot56)();
  /*  57 */ void (*slot57)();
  /*  58 */ void (*slot58)();
  /*  59 */ void (*slot59)();
  /*  60 */ void (*slot60)();
  /*  61 */ void (*slot61)();
  /*  62 */ void (*slot62)();
  /*  63 */ void (*slot63)();
  /*  64 */ void (*slot64)();
  /*  65 */ void (*slot65)();
  /*  66 */ void (*slot66)();
  /*  67 */ void (*slot67)();
  /*  68 */ void (*slot68)();
  /*  69 */ void (*slot69)();
  /*  70 */ void (*slot70)();
  /*  71 */ void (*slot71)();
  /*  72 */ void (*slot72)();
  /*  73 */ void (*slot73)();
  /*  74 */ void (*slot74)();
  /*  75 */ void (*slot75)();
  /*  76 */ void (*slot76)();
  /*  77 */ void (*slot77)();
  /*  78 */ void (*slot78)();
  /*  79 */ void (*slot79)();
  /*  80 */ AIErr (*AddInk)(const char* name, float angle, float ruling, ASInt32 type, const char* dotShape);
  /*  81 */ void (*slot81)();
  /*  82 */ ASInt32 (*GetExceptionalInkHandleArray)(ZR_InkRef ink, ZR_ExceptionalInkRef* variants, ASInt32* count);
  /*  83 */ void (*slot83)();
  /*  84 */ void (*slot84)();
  /*  85 */ void (*slot85)();
  /*  86 */ void (*slot86)();
  /*  87 */ void (*slot87)();
  /*  88 */ void (*slot88)();
  /*  89 */ void (*slot89)();
  /*  90 */ const char* (*GetInkPrintingMethod)(ZR_InkRef ink, ASBoolean display);
  /*  91 */ void (*slot91)();
  /*  92 */ void (*slot92)();
  /*  93 */ void (*slot93)();
  /*  94 */ void (*slot94)();
  /*  95 */ void (*slot95)();
  /*  96 */ void (*slot96)();
  /*  97 */ const char* (*GetExceptionalInkDotShape)(ZR_ExceptionalInkRef variant);
  /*  98 */ void (*slot98)();
  /*  99 */ void (*slot99)();
  /* 100 */ void (*slot100)();
  /* 101 */ void (*slot101)();
  /* 102 */ void (*slot102)();
  /* 103 */ void (*slot103)();
  /* 104 */ void (*slot104)();
  /* 105 */ void (*slot105)();
  /* 106 */ void (*slot106)();
  /* 107 */ void (*slot107)();
  /* 108 */ void (*slot108)();
  /* 109 */ void (*slot109)();
  /* 110 */ void (*slot110)();
  /* 111 */ void (*slot111)();
  /* 112 */ void (*slot112)();
};
static_assert(sizeof(ZR_InkSuite) == 113 * sizeof(void (*)()), "QD Ink Suite has 113 slots");
