// Limits of the walks this library makes over outside data that nests or refers to itself:
// objects of a PDF (settings dictionaries, values copied from the file, colour spaces,
// functions) and the contents of its forms, patterns, masks and glyphs. A walk stops at its
// depth and never enters an object it is already inside (a reference back is skipped, or the
// value refused, as each walk says); the values and elements one walk takes are bounded too, so
// that objects shared many times over cannot make it run without end.
#pragma once

#include <cstddef>

// Values one copy of a document-settings dictionary takes in all (the settings list, the lists
// inside it and their values; a dictionary shared by two entries counts at each). The nesting
// is the kernel's named-value lists' (kDICT_MaxDepth levels, the settings list the first).
inline constexpr std::size_t kODL_MaxSettingValues = std::size_t{1} << 16;

// A PDF object converted into a value of the stream (the document settings, private data of
// forms, groups and layers): levels of dictionaries and arrays, and values made in all.
inline constexpr int kODL_MaxValueDepth = 64;
inline constexpr std::size_t kODL_MaxConvertedValues = std::size_t{1} << 16;

// Colour spaces inside colour spaces (alternates of Separation and DeviceN spaces, bases), and
// functions inside functions (stitching functions, the parts of a composite calculator).
inline constexpr int kODL_MaxSpaceDepth = 8;
inline constexpr int kODL_MaxFunctionDepth = 16;
// Stitching functions inside each other that a shading's colour profile is split along, and
// procedure braces inside each other in a calculator function's program.
inline constexpr int kODL_MaxStitchDepth = 32;
inline constexpr int kODL_MaxCalculatorNesting = 64;

// Content walkers of the PDF import nested in each other (forms within forms, containers within
// containers, glyphs, masks); the PDF library stops earlier, this bounds the walk on its own.
inline constexpr int kODL_MaxWalkDepth = 300;

// Elements the content walkers of the PDF import take inside the forms, patterns, soft masks
// and glyphs of one page, counted at each use (the page's own elements are the PDF library's to
// bound): a page whose forms draw each other over and over is refused here, not walked without end.
inline constexpr std::size_t kODL_MaxWalkedElements = std::size_t{1} << 20;

// Kernel objects the document builder makes by copying placed forms in one job (a form placed
// again is copied, with the copies of the forms placed in it): forms that each place the next
// several times fail the job here, as an exhausted memory does, instead of filling the memory.
inline constexpr std::size_t kODL_MaxPlacedObjects = std::size_t{1} << 21;
