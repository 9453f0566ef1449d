// Device-link refinement factory of a colour database.
#pragma once

#include "tobj.h"

class TDevLinkRefinementFactory : public TCMSObjFac {
public:
    explicit TDevLinkRefinementFactory(TLibrary *library) { SetLibrary(library); }
};
