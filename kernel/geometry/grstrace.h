// The trace printer of the native document reader: one indented line per section open,
// section close and field record read, with the record's name and its arguments formatted by
// the record's argument letters (I integer, C coordinate, A angle, T transform, S string).
// The reader traces when GRS_set_trace (document/grsread.h) is on; lines go to standard
// output unless another stream is set.
#pragma once

#include <cstdint>
#include <cstdio>

// The name of a code, from the section table first and then the field table; null when
// neither has it.
const char* GRS_trace_name(int code);
// Trace lines of a section record and of a field record; extension is the record's extension
// index (0 for the document's own records), string the record's current string (may be null).
void GRS_trace_section(int depth, const char* label, int extension, int code, int count, const std::int32_t* values,
                       const char* string = nullptr);
void GRS_trace_field(int depth, const char* label, int extension, int code, int count, const std::int32_t* values,
                     const char* string = nullptr);
// The stream the lines go to (null: standard output).
void GRS_trace_set_output(std::FILE* stream);
