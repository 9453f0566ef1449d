// Optional modules of the kernel: loaded only by the full path of a file directly inside one
// folder (the folder of the code that holds the kernel unless another is named), never by a bare
// name, which the loader would search along a path an outside party can steer.
#pragma once

// The folder of the code that holds the kernel ("" when unknown).
const char* KRN_own_folder();
// The module's handle, or null for bare names, files elsewhere and what cannot be loaded.
void* KRN_open_module_in_folder(const char* path, const char* folder);
