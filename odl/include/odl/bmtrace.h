// The bitmap contour tracer: a 1-bit mask, given one row at a time as a list of
// transitions (alternately the column where a run of set pixels starts and the
// column just after it ends), becomes closed polygons along the pixel edges.
// Each polygon goes to a callback as soon as the row below its last one has
// been read. Vertices are pixel corners (column, row), row 0 the top edge; the
// set pixels lie right of the direction of travel (columns to the right, rows
// downwards), so outlines and holes turn opposite ways and fill back exactly
// under the non-zero rule. Runs of consecutive rows that overlap or touch at a
// corner share one contour.
#pragma once

#include <cstdint>
#include <vector>

struct ZONE;

struct bmtrace_node {
  bmtrace_node* next;
  int32_t row;
  int32_t column;
};

// Gets the consumer and the first vertex of a closed contour; the last vertex's
// next is null. The vertices are taken back after the call.
using bmtrace_callback = void (*)(void* consumer, const bmtrace_node* first);

class BMTracer {
 public:
  BMTracer() = default;
  BMTracer(const BMTracer&) = delete;
  BMTracer& operator=(const BMTracer&) = delete;
  ~BMTracer();

  // 0, or 1 when memory runs out. A tracing still open is ended first.
  int Begin(int32_t rows, int32_t columns, void* consumer, bmtrace_callback callback);
  // The next row from the top. Transitions are clamped to [0, width]; ones that
  // go backwards are taken at the previous column, and equal neighbours cancel.
  // An odd count ends the last run at the width. 0, or 1 when memory runs out
  // (the tracing should then be ended).
  int Row(const int32_t* transitions, int32_t count);
  // Closes every contour still open (an empty row after the last) and frees
  // everything. 0, or 1 when the tracing failed.
  int End();
  bool Active() const { return zone_ != nullptr; }

 private:
  struct Edge;
  struct Block;
  bmtrace_node* NewNode(int32_t column, int32_t row);
  Edge* NewEdge(int32_t column, bmtrace_node* end);
  void AddAtEnd(Edge* e, bool left, int32_t column, int32_t row);
  void Close(Edge* e, Edge* e2, bool parity, int32_t row);
  void FreeChain(bmtrace_node* first);
  void Merge(const int32_t* t, int32_t n);

  ZONE* zone_ = nullptr;
  int32_t width_ = 0;
  int32_t row_ = -1;
  void* consumer_ = nullptr;
  bmtrace_callback callback_ = nullptr;
  Edge* edges_ = nullptr;
  Block* blocks_ = nullptr;
  bmtrace_node* free_ = nullptr;
  bool failed_ = false;
  std::vector<int32_t> scratch_;
};

// The process-wide tracer: one tracing at a time, on one thread.
int bmtrace_begin(int32_t rows, int32_t columns, void* consumer, bmtrace_callback callback);
int bmtrace_row(const int32_t* transitions, int32_t count);
int bmtrace_end();
