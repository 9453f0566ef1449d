#include "odl/bmtrace.h"

#include "reuse/reuse_zone.h"

#include <algorithm>

namespace {
constexpr int kZoneFlags = 6;
constexpr size_t kZoneBlock = 204800;
constexpr int kNodesPerBlock = 1000;
}  // namespace

// One end of an open chain in the row above; left edges hold the chain's front,
// right edges its back.
struct BMTracer::Edge {
  Edge* next;
  Edge* partner;
  int32_t column;
  bmtrace_node* end;
};

struct BMTracer::Block {
  bmtrace_node nodes[kNodesPerBlock];
  Block* next;
};

BMTracer::~BMTracer() {
  if (Active()) End();
}

int BMTracer::Begin(int32_t rows, int32_t columns, void* consumer, bmtrace_callback callback) {
  (void)rows;
  if (Active()) End();
  zone_ = zone_new(kZoneFlags, kZoneBlock);
  if (!zone_) return 1;
  width_ = std::max<int32_t>(columns, 0);
  row_ = -1;
  consumer_ = consumer;
  callback_ = callback;
  edges_ = nullptr;
  blocks_ = nullptr;
  free_ = nullptr;
  failed_ = false;
  return 0;
}

bmtrace_node* BMTracer::NewNode(int32_t column, int32_t row) {
  if (!free_) {
    auto* b = static_cast<Block*>(zone_alloc(zone_, sizeof(Block)));
    if (!b) {
      failed_ = true;
      return nullptr;
    }
    for (int i = 0; i < kNodesPerBlock; ++i) b->nodes[i].next = i + 1 < kNodesPerBlock ? &b->nodes[i + 1] : nullptr;
    free_ = b->nodes;
    b->next = blocks_;
    blocks_ = b;
  }
  bmtrace_node* n = free_;
  free_ = n->next;
  n->next = nullptr;
  n->row = row;
  n->column = column;
  return n;
}

BMTracer::Edge* BMTracer::NewEdge(int32_t column, bmtrace_node* end) {
  auto* e = static_cast<Edge*>(zone_alloc(zone_, sizeof(Edge)));
  if (!e) {
    failed_ = true;
    return nullptr;
  }
  e->next = nullptr;
  e->partner = nullptr;
  e->column = column;
  e->end = end;
  return e;
}

// A vertex at the edge's end of its chain: before the front for a left edge,
// after the back for a right edge.
void BMTracer::AddAtEnd(Edge* e, bool left, int32_t column, int32_t row) {
  bmtrace_node* n = NewNode(column, row);
  if (!n) return;
  if (left) {
    n->next = e->end;
  } else {
    e->end->next = n;
  }
  e->end = n;
}

void BMTracer::FreeChain(bmtrace_node* first) {
  while (first) {
    bmtrace_node* next = first->next;
    first->next = free_;
    free_ = first;
    first = next;
  }
}

// Ends the pair (e, e2) above this row; e is of the current parity (a left edge
// when parity is set).
void BMTracer::Close(Edge* e, Edge* e2, bool parity, int32_t row) {
  AddAtEnd(e, parity, e->column, row);
  if (failed_) return;
  AddAtEnd(e2, !parity, e2->column, row);
  if (failed_) return;
  Edge* left = parity ? e : e2;
  Edge* right = parity ? e2 : e;
  if (e->partner == e2) {
    bmtrace_node* front = left->end;
    right->end->next = nullptr;
    if (callback_) callback_(consumer_, front);
    FreeChain(front);
  } else {
    right->end->next = left->end;
    Edge* x = e->partner;
    Edge* y = e2->partner;
    x->partner = y;
    y->partner = x;
  }
  zone_release(zone_, e, sizeof(Edge));
  zone_release(zone_, e2, sizeof(Edge));
}

void BMTracer::Merge(const int32_t* t, int32_t n) {
  const int32_t r = row_;
  Edge* e = edges_;
  Edge* head = nullptr;
  Edge** tail = &head;
  bool parity = true;
  int32_t i = 0;
  auto keep = [&](Edge* x) {
    *tail = x;
    tail = &x->next;
  };
  while (!failed_ && (e || i < n)) {
    Edge* e2 = e ? e->next : nullptr;
    if (e && (i >= n || (e2 && e2->column < t[i]))) {
      if (!e2) break;  // edges always come in pairs; never reached
      Edge* after = e2 ? e2->next : nullptr;
      Close(e, e2, parity, r);
      e = after;
      continue;
    }
    if (i + 1 < n && (!e || t[i + 1] < e->column)) {
      const int32_t a = t[i], b = t[i + 1];
      bmtrace_node* na = NewNode(a, r);
      bmtrace_node* nb = NewNode(b, r);
      Edge* ea = na && nb ? NewEdge(a, na) : nullptr;
      Edge* eb = ea ? NewEdge(b, nb) : nullptr;
      if (!eb) break;
      if (parity)
        na->next = nb;
      else
        nb->next = na;
      ea->partner = eb;
      eb->partner = ea;
      keep(ea);
      keep(eb);
      i += 2;
      continue;
    }
    // e continues in this row at column t[i].
    const int32_t c = t[i];
    if (c != e->column) {
      AddAtEnd(e, parity, e->column, r);
      AddAtEnd(e, parity, c, r);
      e->column = c;
    }
    Edge* next = e->next;
    keep(e);
    e = next;
    ++i;
    parity = !parity;
  }
  // After a failure the untouched edges stay linked so that End can still free them.
  *tail = e;
  edges_ = head;
}

int BMTracer::Row(const int32_t* transitions, int32_t count) {
  if (!Active() || failed_) return 1;
  if (!transitions || count < 0) count = 0;
  scratch_.clear();
  for (int32_t k = 0; k < count; ++k) {
    const int32_t last = scratch_.empty() ? 0 : scratch_.back();
    const int32_t c = std::clamp(transitions[k], last, width_);
    if (!scratch_.empty() && c == last)
      scratch_.pop_back();  // an empty run or gap
    else
      scratch_.push_back(c);
  }
  if (scratch_.size() % 2 != 0) {
    if (scratch_.back() < width_)
      scratch_.push_back(width_);
    else
      scratch_.pop_back();
  }
  ++row_;
  Merge(scratch_.data(), static_cast<int32_t>(scratch_.size()));
  return failed_ ? 1 : 0;
}

int BMTracer::End() {
  if (!Active()) return 1;
  if (!failed_) {
    ++row_;
    Merge(nullptr, 0);
  }
  const int result = failed_ ? 1 : 0;
  zone_delete(zone_);  // edges, node blocks and all
  zone_ = nullptr;
  edges_ = nullptr;
  blocks_ = nullptr;
  free_ = nullptr;
  scratch_.clear();
  return result;
}

namespace {
BMTracer& ProcessTracer() {
  static BMTracer tracer;
  return tracer;
}
}  // namespace

int bmtrace_begin(int32_t rows, int32_t columns, void* consumer, bmtrace_callback callback) {
  return ProcessTracer().Begin(rows, columns, consumer, callback);
}
int bmtrace_row(const int32_t* transitions, int32_t count) { return ProcessTracer().Row(transitions, count); }
int bmtrace_end() { return ProcessTracer().End(); }
