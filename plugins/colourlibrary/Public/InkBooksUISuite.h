// "QD Ink Books UI" version 1, published by the colour library plug-in: the ink manager opens
// the Replace Color and Add Color from Library dialogs through it.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kQDInkBooksUISuite = "QD Ink Books UI";
constexpr ASInt32 kQDInkBooksUISuiteVersion = 1;

struct QDInkBooksUISuite {
  // Only the first name is used; a null array or a null first name means no ink. Answers 0.
  ASErr (*ReplaceInk)(const char* const* inkNames, ASInt32 mode);
  ASErr (*AddColorFromLibrary)();
};
static_assert(sizeof(QDInkBooksUISuite) == 16);
