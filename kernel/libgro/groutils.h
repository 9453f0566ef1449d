// Helpers of the library's tables: the growth rule of arrays, checked allocation, checks that
// report instead of stopping, reads and writes that report their failures, and the byte order
// of fixed records described by (count, width) layouts ended by a count of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GRO_Layout {
  int32_t count;
  int32_t width;
};

// 1 when the capacity holds count + more, 2 after growing, 0 when memory runs out.
int gro_grow_array(int32_t more, int32_t count, int32_t initial, size_t elementSize, void** array,
                   int32_t* capacity);
int gro_assert(int condition);
int gro_check_format(int condition);
void* gro_malloc(size_t size);
void* gro_calloc(size_t count, size_t size);
void gro_free(void* block);
int gro_read_byte(FILE* stream);
int gro_read_u16(FILE* stream);
int gro_read_block(FILE* stream, void* buffer, size_t n);
int gro_read_record(FILE* stream, void* record, size_t fileSize, size_t memorySize,
                    const GRO_Layout* layout);
int gro_write_byte(FILE* stream, int byte);
int gro_write_u16(FILE* stream, int value);
size_t gro_write_block(FILE* stream, const void* bytes, size_t n);
// Converts count records between the file's little-endian order and the machine's.
void gro_byte_order(void* records, const GRO_Layout* layout, size_t count);
