// The private form classes of the maker's own files: a group or form whose private dictionary
// names a class ("cnoa", "obja", "cmba", "dyna", "unusedrefs", "blend", "cno", "cto", "form";
// "bxo", "livetext" and "avig" pass) and a "param" dictionary is rebuilt into the kernel object
// the class describes, which replaces it.
#pragma once

#include "vuro/vuro.h"

struct OBJ;
class ODL_TQUORPDF;

// The class (compared ignoring case) applied to *object, which may be replaced.
void ODLQUORPDF_ApplyFormClass(ODL_TQUORPDF* builder, const char* className, OBJ** object, VURO_Object* params);
// At the end of a page: page items made only of an "unusedrefs" group and its clip go.
void ODLQUORPDF_RemoveUnusedRefs();
