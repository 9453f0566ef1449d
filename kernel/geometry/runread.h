// The sequential run reader: the colour runs of a multi-colour LP image read line by line from
// a byte stream positioned at the image's data, without the CT/LP library's image slots. Each
// line gives its (colour, column) pairs as the file holds them: the column where the run of
// that colour ends, the runs following one another from column 0.
//
// Kind 0 is the LP row record: a varint byte count, the transitions (distance to the previous
// column as a varint, 0x00 0x01 for 0, then the colour as a varint) and the end 0x00 0x00; a
// count of 0 with the control byte 0 ends the data (every later line is empty), with 1 and a
// varint n repeats the line before n more times. Every length and count is bounded: a record
// longer than its pairs can take, more pairs than the reader's pairs per line or the caller's
// capacity, a column beyond 32 bits, a read past the limit or the end of the stream are errors.
#pragma once

#include <cstdint>

struct FDB_FILE;
struct RUNREAD;

// A reader of lines of at most pairs (colour, column) pairs on the stream (not owned), from its
// current position; null for an unknown kind or a negative count.
RUNREAD* RUNREAD_new(FDB_FILE* stream, int kind, int pairs);
// The stream position the data end at (-1: the end of the stream).
void RUNREAD_set_limit(RUNREAD* reader, long long end);
// The next line's pairs into buffer (colour, column, colour, column ...; capacity pairs): the
// number of pairs, or -1 on an error (the reader gives -1 from then on).
int RUNREAD_line(RUNREAD* reader, std::int32_t* buffer, int capacity);
void RUNREAD_free(RUNREAD** reader);
