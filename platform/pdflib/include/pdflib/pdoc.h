// Optional content: the document's context from its default configuration (/OCProperties /D:
// BaseState, ON, OFF, Locked), the state of a group, and the visibility of a group or a
// membership dictionary (/OCGs with /P, or a /VE expression) in that context.
#pragma once

#include "pdflib/pdfl.h"

struct PDOCContextRec;
using PDOCContext = PDOCContextRec*;
using PDOCG = CosObj;  // an optional content group dictionary

// The document's context, for printing: the default configuration's states (/BaseState, /ON,
// /OFF), then its auto state (/AS) for the Print event, which sets the groups it names by their
// /Usage /Print /PrintState. It lives as long as the document.
PDOCContext PDDocGetOCContext(PDDoc doc);
// Calls proc for each group of /OCProperties /OCGs (false stops); false when stopped.
bool PDDocEnumOCGs(PDDoc doc, bool (*proc)(PDOCG ocg, void* data), void* data);
ASText PDOCGGetName(PDOCG ocg);  // destroy with ASTextDestroy
bool PDOCGGetCurrentState(PDOCG ocg, PDOCContext ctx);
void PDOCGSetCurrentState(PDOCG ocg, PDOCContext ctx, bool on);
bool PDOCGIsLocked(PDOCG ocg, PDOCContext ctx);
// A group, a membership dictionary or null (visible); expressions nest at most 32 deep.
bool PDOCContextIsVisible(PDOCContext ctx, CosObj oc);
// The /OC entry of an annotation (null when none).
CosObj PDAnnotGetOC(CosObj annot);

// The default configuration (/OCProperties /D), a dictionary; null when the document has none.
using PDOCConfig = CosObj;
PDOCConfig PDDocGetOCConfig(PDDoc doc);
ASText PDOCConfigGetName(PDOCConfig config);       // empty when it has no /Name; destroy it
ASAtom PDOCConfigGetBaseState(PDOCConfig config);  // ON, OFF or Unchanged (ON when missing)
ASAtom PDOCConfigGetIntent(PDOCConfig config);     // the first of /Intent; View when missing
// Calls proc for each group the configuration locks (false stops); false when stopped.
bool PDOCConfigEnumLocked(PDOCConfig config, bool (*proc)(PDOCG ocg, void* data), void* data);
// Whether the configuration locks the group.
bool PDOCConfigIsOCGLocked(PDOCConfig config, PDOCG ocg);
// The group's state as the configuration sets it (its /ON and /OFF lists over /BaseState):
// true with *on set when the configuration decides it; false when it does not (BaseState
// Unchanged and the group in neither list) or the group is not a dictionary.
bool PDOCConfigGetOCGState(PDOCConfig config, PDOCG ocg, bool* on);
