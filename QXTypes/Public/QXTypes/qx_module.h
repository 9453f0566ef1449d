// The module initialiser of the base types. Every dependent module's initialiser calls it
// first; the module loader of the system layer calls such functions by name
// ("__QX_INITIALIZATION_FUNCTION_" + module name + "__").
#pragma once

#include <cstddef>

extern "C" bool __QX_INITIALIZATION_FUNCTION_qxtypes__();

// Registers and initialises every type of the module, in the module's fixed order.
bool QX_RegisterBaseTypes();

// Registers and initialises the module's types named in `names`, one after the other; false
// at the first name the module does not hold or whose initialisation fails, the types after
// it left unregistered.
bool QX_RegisterAndInitialiseTypes(const char* const* names, std::size_t count);

// Initialises the registered types named in `names`, in that order; false at the first name
// the registry does not hold or whose initialisation fails.
bool QX_InitialiseRegisteredTypes(const char* const* names, std::size_t count);
