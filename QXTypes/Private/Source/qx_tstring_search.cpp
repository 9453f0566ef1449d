// QX_TString: search, replacement, translation and wildcard matching.
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_unicodetables.h>

namespace {

// A start that counts from the end when negative.
inline QX_TInt64 FromEnd(int start, QX_TUInt32 length) {
  // A negative start counts from the end: -1 in a text of 5 units gives 4. The sum is formed in 64
  // bits so that -7 in the same text comes out as -2, which callers can recognise and clamp, and
  // does not turn into a large unsigned number.
  return start < 0 ? static_cast<QX_TInt64>(start) + length : start;
}

}  // namespace

int QX_TString::FindUnit(char16_t unit, int start, bool backwards) const {
  QX_TInt64 i = FromEnd(start, m_length);
  if (!backwards) {
    // Zero stands for the terminator, so a forward search finds it at m_length whatever the start
    // is. FindOneOf and Translate take that non-negative result as a hit.
    if (unit == 0) return static_cast<int>(m_length);
    if (i < 0) i = 0;
    for (; i < m_length; ++i)
      if (m_units[i] == unit) return static_cast<int>(i);
    return -1;
  }
  if (unit == 0) return -1;
  // A start past the end is drawn back to the last unit. For an empty text this gives -1, and the
  // loop below does not run.
  if (i >= m_length) i = static_cast<QX_TInt64>(m_length) - 1;
  for (; i >= 0; --i)
    if (m_units[i] == unit) return static_cast<int>(i);
  return -1;
}

int QX_TString::Find(const QX_TString& what, int start, bool backwards) const {
  QX_TInt64 s = FromEnd(start, m_length);
  if (s < 0) s = 0;
  const QX_TInt64 m = what.m_length;
  // The last position at which `what` still fits into the text. It is negative when `what` is
  // longer than the text, and the forward loop then has nothing to try.
  const QX_TInt64 lastPos = static_cast<QX_TInt64>(m_length) - m;
  auto matchesAt = [&](QX_TInt64 pos) {
    return CompareUnits(m_units + pos, what.m_units, static_cast<int>(m)) == 0;
  };
  if (!backwards) {
    for (QX_TInt64 pos = s; pos <= lastPos; ++pos)
      if (matchesAt(pos)) return static_cast<int>(pos);
    return -1;
  }
  if (lastPos < 0) return -1;
  // `start` bounds where a match may begin, not where it may end. Searching "abcabc" backwards for
  // "abc" from -1 gives s = 5 and lastPos = 3, so position 3 is tried first and returned.
  for (QX_TInt64 pos = s < lastPos ? s : lastPos; pos >= 0; --pos)
    if (matchesAt(pos)) return static_cast<int>(pos);
  return -1;
}

int QX_TString::FindOneOf(const QX_TString& set, int start, bool backwards) const {
  // The results are those of FindUnit for a zero unit: the length when searching forwards, -1
  // backwards.
  if (set.IsEmpty()) return backwards ? -1 : static_cast<int>(m_length);
  QX_TInt64 i = FromEnd(start, m_length);
  if (!backwards) {
    if (i < 0) i = 0;
    // A zero unit inside the text also stops this search, because FindUnit reports it at the
    // length of the set.
    for (; i < m_length; ++i)
      if (set.FindUnit(m_units[i]) >= 0) return static_cast<int>(i);
    return -1;
  }
  if (i >= m_length) i = static_cast<QX_TInt64>(m_length) - 1;
  for (; i >= 0; --i)
    if (set.FindUnit(m_units[i]) >= 0) return static_cast<int>(i);
  return -1;
}

// The shared loop of ReplaceUnit and Translate: `map` gives the replacement of a unit, or
// returns false for a unit it leaves alone; a replacement of 0 removes the unit.
template <class Map>
static QX_TString ReplaceEach(const QX_TString& text, int maxCount, int start, Map map) {
  QX_TInt64 s = FromEnd(start, text.GetLength());
  if (s < 0) s = 0;
  if (s >= text.GetLength()) return text;
  QX_TString out(QX_TString::Reserve{text.GetLength()});
  const char16_t* u = text.GetUnits();
  // Units before the start are copied without asking `map`, so they do not use up maxCount.
  for (QX_TInt64 i = 0; i < s; ++i) out += u[i];
  for (QX_TInt64 i = s; i < text.GetLength(); ++i) {
    char16_t replacement;
    if (!map(u[i], &replacement)) {
      out += u[i];
      continue;
    }
    if (replacement != 0) out += replacement;
    // A removal counts like a replacement. With maxCount 2 the first hit lowers it to 1, and the
    // second hit lands here, where the rest is copied unchanged. A maxCount of 0 on entry never
    // reaches 1 and so sets no limit.
    if (maxCount == 1) {
      for (QX_TInt64 j = i + 1; j < text.GetLength(); ++j) out += u[j];
      break;
    }
    if (maxCount != 0) --maxCount;
  }
  return out;
}

// Passing 0 as `to` removes the matching units, since ReplaceEach appends nothing for a zero
// replacement.
QX_TString QX_TString::ReplaceUnit(char16_t from, char16_t to, int maxCount, int start) const {
  if (IsEmpty() || from == 0) return *this;
  return ReplaceEach(*this, maxCount, start, [from, to](char16_t u, char16_t* r) {
    if (u != from) return false;
    *r = to;
    return true;
  });
}

// Units are paired by their index in the two sets, and a unit whose index lies beyond toSet is
// removed: "abc" translated from "abc" to "xy" becomes "xy".
QX_TString QX_TString::Translate(const QX_TString& fromSet, const QX_TString& toSet, int maxCount, int start) const {
  if (IsEmpty() || fromSet.IsEmpty()) return *this;
  return ReplaceEach(*this, maxCount, start, [&fromSet, &toSet](char16_t u, char16_t* r) {
    // A zero unit is found at the set's length (the terminator), like in FindOneOf.
    const int k = fromSet.FindUnit(u);
    if (k < 0) return false;
    *r = static_cast<QX_TUInt32>(k) < toSet.GetLength() ? toSet.GetUnits()[k] : 0;
    return true;
  });
}

QX_TString QX_TString::Replace(const QX_TString& what, const QX_TString& with, QX_TUInt32 maxCount, int start) const {
  // An empty `what` has to be turned away here: a match of length 0 would not move the position
  // forward in the loop below.
  if (IsEmpty() || what.IsEmpty()) return *this;
  QX_TInt64 s = FromEnd(start, m_length);
  if (s < 0) s = 0;
  if (s >= m_length) return *this;
  QX_TString out;
  QX_TInt64 copied = 0;
  QX_TInt64 position = s;
  QX_TUInt32 replacements = 0;
  while (maxCount == 0 || replacements < maxCount) {
    const int found = Find(what, static_cast<int>(position));
    if (found < 0) break;
    out += QX_TString(m_units + copied, static_cast<QX_TUInt32>(found - copied));
    out += with;
    // The search goes on behind the match in the source text, so inserted text is not searched
    // again and matches do not overlap. Replacing "aa" by "b" in "aaa" finds position 0, continues
    // at 2, finds nothing more and gives "ba".
    position = copied = found + what.m_length;
    ++replacements;
  }
  out += QX_TString(m_units + copied);
  return out;
}

// For "abcdef" with start -2, count 1 and text "X", s becomes 4 and the result is "abcd" + "X" +
// "f". A start at or past the end appends the text.
QX_TString QX_TString::ReplaceRange(int start, int count, const QX_TString& text) const {
  if (IsEmpty()) return text;
  QX_TInt64 s = FromEnd(start, m_length);
  if (s < 0) s = 0;
  if (s >= m_length) return *this + text;
  QX_TInt64 c = count;
  // A negative count, or one reaching past the end, means everything from the start onwards.
  if (c < 0 || s + c > m_length) c = m_length - s;
  if (c == 0 && text.IsEmpty()) return *this;
  QX_TString out(m_units, static_cast<QX_TUInt32>(s));
  out += text;
  out += QX_TString(m_units + s + c);
  return out;
}

// ---- Wildcard matching -----------------------------------------------------------------------

namespace {

// What follows the enclosing groups: the pattern position after a group's ")" and the
// continuation outside that group.
struct Continuation {
  QX_TUInt32 position;
  // Links to the record of the enclosing group, null at the outermost one. The records are locals
  // of running Group calls, so a link may be used only while those calls are active.
  const Continuation* outer;
};

// Backtracking matcher: Match steps through plain units in a loop and recurses for "*" and for the
// alternatives of a group. It keeps only pointers to the text and the pattern, so both must
// outlive it.
class Matcher {
 public:
  Matcher(const char16_t* text, QX_TUInt32 textLength, const char16_t* pattern, QX_TUInt32 patternLength,
          bool ignoreCase)
      : m_text(text), m_textLength(textLength), m_pattern(pattern), m_patternLength(patternLength),
        m_ignoreCase(ignoreCase) {}

  bool Match(QX_TUInt32 t, QX_TUInt32 p, const Continuation* k) const {
    for (;;) {
      // The whole text has to be used up: the pattern "ab" does not match "abc".
      if (p >= m_patternLength) return k == nullptr && t == m_textLength;
      const char16_t c = m_pattern[p];
      // The units with a special meaning are all below 256, so anything higher can go straight to
      // the literal comparison.
      if (c >= 256) {
        if (!Literal(c, t)) return false;
        ++t;
        ++p;
        continue;
      }
      switch (c) {
        case u'?':
          if (t >= m_textLength) return false;
          ++t;
          ++p;
          continue;
        case u'*':
          if (p + 1 == m_patternLength) return true;
          // The shortest run is tried first, and each trial matches the entire rest of the
          // pattern. For "*.c" on "a.c", from = 0 fails on "a" against ".", then from = 1 matches
          // ".c" up to the end.
          for (QX_TUInt32 from = t; from <= m_textLength; ++from)
            if (Match(from, p + 1, k)) return true;
          return false;
        case u'[': {
          QX_TUInt32 end;
          bool negate;
          if (!ClassEnd(p, &end, &negate)) return false;
          if (t >= m_textLength || InClass(p, end, negate, m_text[t]) == false) return false;
          ++t;
          p = end + 1;
          continue;
        }
        case u')':
        case u'|':
          // Outside a group, a bare ")" or "|" makes the match fail; as a literal it needs a
          // backslash.
          if (!k) return false;
          // An alternative ends at "|" or ")" alike: matching goes on behind the group, with the
          // group's record taken off the chain.
          p = k->position;
          k = k->outer;
          continue;
        case u'(':
          return Group(t, p, k);
        case u'\\':
          if (p + 1 < m_patternLength) ++p;  // a final backslash is itself literal
          if (!Literal(m_pattern[p], t)) return false;
          ++t;
          ++p;
          continue;
        default:
          if (!Literal(c, t)) return false;
          ++t;
          ++p;
          continue;
      }
    }
  }

 private:
  // Pattern and text units are both folded before they are compared, so either side may be in
  // either case.
  char16_t Fold(char16_t u) const { return m_ignoreCase ? QX_ToUpper(u) : u; }
  bool Literal(char16_t c, QX_TUInt32 t) const { return t < m_textLength && Fold(c) == Fold(m_text[t]); }

  // Finds the "]" closing the class that opens at p; false when it has none.
  bool ClassEnd(QX_TUInt32 p, QX_TUInt32* end, bool* negate) const {
    QX_TUInt32 q = p + 1;
    *negate = q < m_patternLength && m_pattern[q] == u'^';
    if (*negate) ++q;
    if (q < m_patternLength && m_pattern[q] == u']') ++q;  // a leading "]" is a member
    for (; q < m_patternLength; ++q)
      if (m_pattern[q] == u']') {
        *end = q;
        return true;
      }
    return false;
  }

  bool InClass(QX_TUInt32 p, QX_TUInt32 end, bool negate, char16_t u) const {
    // Members are compared one by one and "-" has no special role: "[a-c]" accepts "a", "-" and
    // "c", but not "b".
    QX_TUInt32 q = p + 1 + (negate ? 1 : 0);
    bool found = false;
    for (; q < end; ++q)
      if (Fold(m_pattern[q]) == Fold(u)) found = true;
    return found != negate;
  }

  // Skips a class or an escaped unit at q; false for a class without its "]".
  bool Skip(QX_TUInt32* q) const {
    if (m_pattern[*q] == u'[') {
      QX_TUInt32 end;
      bool negate;
      if (!ClassEnd(*q, &end, &negate)) return false;
      *q = end;
    } else if (m_pattern[*q] == u'\\' && *q + 1 < m_patternLength) {
      ++*q;
    }
    return true;
  }

  bool Group(QX_TUInt32 t, QX_TUInt32 p, const Continuation* k) const {
    // Find the matching ")".
    int depth = 0;
    QX_TUInt32 close = m_patternLength;
    for (QX_TUInt32 q = p; q < m_patternLength; ++q) {
      if (!Skip(&q)) return false;
      const char16_t c = m_pattern[q];
      if (c == u'(') {
        ++depth;
      } else if (c == u')' && --depth == 0) {
        close = q;
        break;
      }
    }
    const Continuation inner{close < m_patternLength ? close + 1 : m_patternLength, k};
    // Try each alternative at this group's depth.
    QX_TUInt32 alternative = p + 1;
    depth = 0;
    for (;;) {
      // Success here means that the rest of the pattern behind the group has matched too, so a
      // later alternative is still tried when that rest fails. For "(a|ab)c" on "abc", "a" matches
      // but "c" then meets "b"; the second alternative "ab" succeeds.
      if (Match(t, alternative, &inner)) return true;
      QX_TUInt32 q = alternative;
      bool next = false;
      for (; q < close && q < m_patternLength; ++q) {
        if (!Skip(&q)) return false;
        const char16_t c = m_pattern[q];
        if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (c == u'|' && depth == 0) {
          next = true;
          break;
        }
      }
      if (!next) return false;
      alternative = q + 1;
    }
  }

  const char16_t* m_text;
  QX_TUInt32 m_textLength;
  const char16_t* m_pattern;
  QX_TUInt32 m_patternLength;
  bool m_ignoreCase;
};

}  // namespace

bool QX_TString::Match(const QX_TString& pattern, bool ignoreCase) const {
  return Matcher(m_units, m_length, pattern.m_units, pattern.m_length, ignoreCase).Match(0, 0, nullptr);
}
