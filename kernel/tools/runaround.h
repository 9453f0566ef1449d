// Runaround: which text-engine objects a change of an object affects. An object with a
// RUNAROUND attribute pushes the text-engine text of its scope away: kind 1 all of it, kind 2
// the text whose box reaches within the attribute's distance.
#pragma once

#include "ZADaduBase/LWQBox.h"

struct OBJ;
struct SGL;

// The text-engine objects are those of the text engine's table (TXE_set_engine, rlbuffer.h):
// kind 0 are the objects runaround moves, their boxes are TXE_bounds. Without an engine no
// object is a text-engine object.

// Collection result bits: 1 text-engine objects in the subtree, 2 runaround objects (collected).
enum { kRA_Text = 1, kRA_Runaround = 2 };
// An object with a RUNAROUND attribute (not the excluded one) is appended to *list (made when
// null) and gives 2; a text-engine object 1; another object carrying attributes 0; a container
// the union of its children's, 3 reported as 1.
int RA_collect(OBJ* object, SGL** list, OBJ* excluded);
// A new list (SGL_free_ptrlist) of the text-engine objects a change of the object affects, null
// when none.
SGL* RA_affected(OBJ* object);
