// GRect: a rectangle x0, y0, x1, y1 (all zero: empty), the name the font library
// and the kernel use for the foundation library's box; GPath, the outline path.
#pragma once

#include "foundation/GOutlinePath.h"

using GRect = GBox;
using GPath = GOutlinePath;
