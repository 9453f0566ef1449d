// The sequential run reader (see runread.h).
#include "geometry/runread.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "libgro/ctlp_lines.h"
#include "reuse/fdb.h"

struct RUNREAD {
  FDB_FILE* stream = nullptr;
  int pairs = 0;
  long long limit = -1;
  bool ended = false, broken = false;
  std::int64_t repeat = 0;  // lines of the previous row still to deliver
  bool have_previous = false;
  std::vector<std::int32_t> positions, colours;
  std::int32_t count = 0;  // pairs of the previous row
  std::vector<std::uint8_t> record;
};

namespace {

// One byte of the stream inside the limit; false at the end or the limit.
bool Byte(RUNREAD& r, std::uint8_t* out) {
  if (r.limit >= 0 && FGETP(r.stream) >= r.limit) return false;
  return fdb_read(r.stream, out, 1) == 1;
}

// The varint of a record's byte count (most significant group first, at most 5 bytes, below
// 2^32), appended to the record.
bool Count(RUNREAD& r, std::int64_t* value) {
  std::int64_t v = 0;
  for (int i = 0; i < 5; ++i) {
    std::uint8_t b = 0;
    if (!Byte(r, &b)) return false;
    r.record.push_back(b);
    v = v * 128 + (b & 0x7F);
    if (v > 0xFFFFFFFFll) return false;
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// Decodes the next record; 1 a row, 0 the end of the data, -1 broken.
int NextRecord(RUNREAD& r) {
  for (;;) {
    r.record.clear();
    std::int64_t length = 0;
    if (!Count(r, &length)) return -1;
    const std::size_t head = r.record.size();
    if (length == 0) {
      std::uint8_t control = 0;
      if (!Byte(r, &control)) return -1;
      r.record.push_back(control);
      if (control == 0) return 0;
      if (control != 1) return -1;
      // The repeat count: a varint of at most 5 bytes.
      for (int i = 0; i < 5; ++i) {
        std::uint8_t b = 0;
        if (!Byte(r, &b)) return -1;
        r.record.push_back(b);
        if (!(b & 0x80)) break;
        if (i == 4) return -1;
      }
    } else {
      // A transition takes at most 10 bytes (a distance and a colour of 5 each), the end 2.
      if (length > static_cast<std::int64_t>(r.pairs) * 10 + 2) return -1;
      r.record.resize(head + static_cast<std::size_t>(length));
      if (r.limit >= 0 && FGETP(r.stream) + length > r.limit) return -1;
      if (fdb_read(r.stream, r.record.data() + head, static_cast<std::size_t>(length)) !=
          static_cast<std::size_t>(length))
        return -1;
    }
    std::int32_t count = 0;
    std::int64_t repeat = 0;
    std::size_t used = 0;
    const int kind = lp_decode_row(r.record.data(), r.record.size(), true, INT32_MAX, r.pairs, r.positions.data(),
                                   r.colours.data(), &count, &repeat, &used);
    if (kind == kLP_Broken || used != r.record.size()) return -1;
    if (kind == kLP_Repeat) {
      if (!r.have_previous) return -1;  // nothing to repeat
      if (repeat == 0) continue;
      r.repeat = repeat - 1;
      return 1;
    }
    if (kind != kLP_Row) return -1;
    r.count = count;
    r.have_previous = true;
    return 1;
  }
}

}  // namespace

RUNREAD* RUNREAD_new(FDB_FILE* stream, int kind, int pairs) {
  if (!stream || kind != 0 || pairs < 0) return nullptr;
  RUNREAD* r = new (std::nothrow) RUNREAD;
  if (!r) return nullptr;
  r->stream = stream;
  r->pairs = pairs;
  try {
    r->positions.assign(static_cast<std::size_t>(std::max(pairs, 1)), 0);
    r->colours.assign(static_cast<std::size_t>(std::max(pairs, 1)), 0);
  } catch (const std::bad_alloc&) {
    delete r;
    return nullptr;
  }
  return r;
}

void RUNREAD_set_limit(RUNREAD* reader, long long end) {
  if (reader) reader->limit = end;
}

int RUNREAD_line(RUNREAD* r, std::int32_t* buffer, int capacity) {
  if (!r || r->broken || (!buffer && capacity > 0) || capacity < 0) return -1;
  if (r->ended) return 0;
  if (r->repeat > 0) {
    --r->repeat;
  } else {
    int got = -1;
    try {
      got = NextRecord(*r);
    } catch (const std::bad_alloc&) {
      got = -1;
    }
    if (got < 0) {
      r->broken = true;
      return -1;
    }
    if (got == 0) {
      r->ended = true;
      return 0;
    }
  }
  if (r->count > capacity) {
    r->broken = true;
    return -1;
  }
  for (std::int32_t i = 0; i < r->count; ++i) {
    buffer[2 * i] = r->colours[static_cast<std::size_t>(i)];
    buffer[2 * i + 1] = r->positions[static_cast<std::size_t>(i)];
  }
  return r->count;
}

void RUNREAD_free(RUNREAD** reader) {
  if (!reader) return;
  delete *reader;
  *reader = nullptr;
}
