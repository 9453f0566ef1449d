// The terms of the magic language: evaluation against a file head, minimal lengths, the
// printed, packed and typed-text forms, and the parser of one term text.
#include <ftd/ftd_match.h>

#include <iobase/iob_utils.h>

#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Evaluates the terms of a magic entry against the head of a file, and converts them to and from
// packed data and typed text. Terms form a chain through m_next: a term's Match checks its own
// condition and then hands the same arguments on through ChainDecides, so a chain holds when its
// terms hold in order. Assignments write into the ticket on the way, and what they wrote stays
// there if a later term fails. The parser builds a single unlinked term from text; SetNext joins
// terms, which should happen before a guard's minimal length is first asked for, as the guard
// keeps the result.
QX_IMPLEMENT_CLASS(FTD_TMatch, QX_TObject, nullptr, QX_IPackable, QX_IPrintable, QX_IHumanReadable)
QX_IMPLEMENT_CLASS(FTD_TEqual, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TLess, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TMore, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TNot, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TSearch, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TSet, FTD_TMatch, nullptr)
QX_IMPLEMENT_CLASS(FTD_TTrue, FTD_TMatch, nullptr)

namespace {

// Chains and negations read from packed data nest; deeper input is refused, not recursed into.
constexpr int kMaxUnpackDepth = 256;
// Counts per thread, so unpacking on one thread does not use up the depth of another.
thread_local int t_unpackDepth = 0;

// Successors and negation operands count together, because both are unpacked while the guard of
// the enclosing term is alive. With 256 guards alive, the next one raises.
struct DepthGuard {
  DepthGuard() {
    if (++t_unpackDepth > kMaxUnpackDepth) {
      // A destructor does not run for an object whose constructor raised, so the count is taken
      // back here; otherwise a refused entry would leave the thread's depth one too high.
      --t_unpackDepth;
      IOG_RAISE(FTD_EMagicInternal(QX_TString("Magic entry nested too deeply")));
    }
  }
  ~DepthGuard() { --t_unpackDepth; }
};

FTD_TMatch* UnpackTerm(QX_IUnpacking& stream) {
  // The unique_ptr keeps the object until the cast has succeeded, so an object of another class is
  // freed when the raise unwinds. The caller owns the returned term.
  std::unique_ptr<QX_IPackable> object(stream.GetObject(false));
  FTD_TMatch* term = object ? dynamic_cast<FTD_TMatch*>(object.get()) : nullptr;
  if (!term) IOG_RAISE(FTD_EMagicInternal(QX_TString("Magic entry holds another class")));
  object.release();
  return term;
}

FTD_TMatch* CloneTerm(const FTD_TMatch& term) { return dynamic_cast<FTD_TMatch*>(term.Clone()); }

// A plain term with no successor: what a negation without operand is stored as in the packed
// form (and what earlier builds stored for it). As an operand it stands for none.
bool IsBareTerm(const FTD_TMatch& term) {
  // Compares the exact class name, since a dynamic_cast to FTD_TMatch would accept the derived
  // terms too.
  return std::strcmp(term.GetClassName(), FTD_TMatch::StaticClassName()) == 0 && !term.Next();
}

// A term read from typed text: the next object, which must be a term (a syntax error otherwise).
// The stream bounds how deeply objects nest, so a long chain cannot exhaust the stack.
FTD_TMatch* ReadTerm(QX_THumanReadableStream& stream) {
  // Held until the cast has shown it to be a term, as in UnpackTerm; afterwards ownership passes
  // to the caller.
  std::unique_ptr<QX_IInterface> object(stream.ReadAny());
  auto* term = object ? dynamic_cast<FTD_TMatch*>(object.get()) : nullptr;
  if (!term) stream.RaiseSyntaxError();
  object.release();
  return term;
}

void Separator(QX_THumanReadableStream& stream) { stream.NewLine(); }

void Indent(std::ostream& out, int depth) {
  for (int i = 0; i < depth; ++i) out << "  ";
}

}  // namespace

// ---- FTD_TMatch -----------------------------------------------------------------------------

FTD_TMatch::FTD_TMatch(const FTD_TMatch& other) : QX_TObject(other) {
  // The copy is deep: it gets successors of its own, so either chain can be changed or destroyed
  // without the other.
  if (other.m_next) m_next.reset(CloneTerm(*other.m_next));
}

// The move assignment takes the successor out of a term before deleting that term, so its own
// destructor finds m_next empty and does not descend.
FTD_TMatch::~FTD_TMatch() {
  // A long chain is freed one term at a time, not by recursion.
  std::unique_ptr<FTD_TMatch> rest = std::move(m_next);
  while (rest) rest = std::move(rest->m_next);
}

// The base term has no condition of its own. Evaluating one directly is an error, not a failed
// match, which is why FTD_TNot drops a bare operand on reading.
bool FTD_TMatch::Match(const QX_TString&, IOB_IBuffer&, IOB_TImageTicket&, bool&, QX_TInt32, QX_TInt32) {
  IOG_RAISE(FTD_EMagicMatchInterfaceCalled());
}

// A term that needs no fixed byte of the head asks for no more than its successors do.
QX_TUInt32 FTD_TMatch::MinimalLength() { return NextMinimalLength(); }

// Takes ownership of the term in both outcomes: it is stored, or deleted before the raise when a
// successor is already set. Returning the term lets a caller append the next one to it.
FTD_TMatch* FTD_TMatch::SetNext(FTD_TMatch* term) {
  if (m_next) {
    delete term;
    IOG_RAISE(FTD_EMagicInternal());
  }
  m_next.reset(term);
  return term;
}

// The end of the chain counts as success, so the last term's own condition settles the result.
bool FTD_TMatch::ChainDecides(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket,
                              bool& pluginNamed, QX_TInt32 level, QX_TInt32 position) {
  return !m_next || m_next->Match(parameter, head, ticket, pluginNamed, level, position);
}

// Walks both chains in step without recursion. Class names are compared first because SameFields
// casts its argument to its own class unchecked. Chains of different length are unequal, even if
// one is the beginning of the other.
bool FTD_TMatch::IsEqualTerm(const FTD_TMatch& other) const {
  const FTD_TMatch* a = this;
  const FTD_TMatch* b = &other;
  for (; a && b; a = a->m_next.get(), b = b->m_next.get())
    if (std::strcmp(a->GetClassName(), b->GetClassName()) != 0 || !a->SameFields(*b)) return false;
  return !a && !b;
}

bool FTD_TMatch::IsEqual(const QX_IPackable& other) const {
  const auto* term = dynamic_cast<const FTD_TMatch*>(&other);
  return term && IsEqualTerm(*term);
}

// The layout is the fields, a flag, and then the successor if the flag is set. Unpack reads in
// this same order, so the two must change together.
QX_IPacking& FTD_TMatch::Pack(QX_IPacking& stream) const {
  PackFields(stream);
  stream.PackBool(m_next != nullptr);
  if (m_next) stream.PackObject(*m_next);
  return stream;
}

QX_IUnpacking& FTD_TMatch::Unpack(QX_IUnpacking& stream) {
  DepthGuard guard;
  UnpackFields(stream);
  QX_TBool more = false;
  stream.UnpackBool(more);
  // Reads the successor while the guard above is still alive, which is what makes the depth limit
  // cover long chains. A successor held before is replaced or cleared.
  m_next.reset(more ? UnpackTerm(stream) : nullptr);
  return stream;
}

// The link follows the fields as "* " and the next term, or as "NULL" at the end of the chain.
// ReadBody accepts just these two tokens.
bool FTD_TMatch::WriteBody(QX_THumanReadableStream& stream) const {
  WriteFields(stream);
  if (m_next) {
    stream.WriteText("* ");
    stream.WriteHumanReadable(*m_next);
  } else {
    stream.WriteText("NULL");
  }
  return false;
}

bool FTD_TMatch::ReadBody(QX_THumanReadableStream& stream) {
  ReadFields(stream);
  const QX_TString link = stream.ReadToken();
  if (link == QX_TString("NULL"))
    m_next.reset();
  else if (link == QX_TString("*"))
    m_next.reset(ReadTerm(stream));
  else
    stream.RaiseSyntaxError();
  return false;
}

std::ostream& FTD_TMatch::Print(std::ostream& out) const {
  PrintAt(out, 0);
  return out;
}

// The terms of a chain share one indentation; a negation prints its operand one level deeper by
// calling this again.
void FTD_TMatch::PrintAt(std::ostream& out, int depth) const {
  for (const FTD_TMatch* t = this; t; t = t->m_next.get()) t->PrintLine(out, depth);
}

// ---- Comparisons ----------------------------------------------------------------------------

bool FTD_TCompare::Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket,
                         bool& pluginNamed, QX_TInt32 level, QX_TInt32 position) {
  const QX_TUInt8* data = head.Data();
  // A head without data is an error, whereas an offset past the end is merely a comparison that
  // fails.
  if (!data) IOG_RAISE(FTD_EPluginDataBufferEmpty());
  // A byte beyond the head (possible under a negation, which the guard does not cover) is
  // never read: the comparison does not hold.
  if (m_offset >= head.Size()) return false;
  // The mask is applied to the byte from the file and not to m_value: byte 0x4D under mask 0xF0
  // hands 0x40 to Holds. The cast undoes the promotion to int.
  if (!Holds(static_cast<QX_TUInt8>(data[m_offset] & m_mask))) return false;
  return ChainDecides(parameter, head, ticket, pluginNamed, level, position);
}

// Returns the highest offset, not a byte count: offsets 4 and 10 in one chain give 10. FTD_TTrue
// therefore compares with a strict "less than", so that a head of 11 bytes is the shortest to
// pass.
QX_TUInt32 FTD_TCompare::MinimalLength() {
  const QX_TUInt32 rest = NextMinimalLength();
  return m_offset > rest ? m_offset : rest;
}

bool FTD_TCompare::SameFields(const FTD_TMatch& other) const {
  // The cast relies on the class name check that IsEqualTerm makes before calling.
  const auto& o = static_cast<const FTD_TCompare&>(other);
  return m_offset == o.m_offset && m_mask == o.m_mask && m_value == o.m_value;
}

void FTD_TCompare::PrintLine(std::ostream& out, int depth) const {
  Indent(out, depth);
  // The conversions to unsigned make the stream print numbers; a byte type would come out as a
  // character.
  out << "[" << m_offset << "] & " << unsigned(m_mask) << Operator() << unsigned(m_value) << "\n";
}

void FTD_TCompare::PackFields(QX_IPacking& stream) const {
  stream.PackUInt32(m_offset).PackUInt8(m_mask).PackUInt8(m_value);
}

void FTD_TCompare::UnpackFields(QX_IUnpacking& stream) {
  stream.UnpackUInt32(m_offset).UnpackUInt8(m_mask).UnpackUInt8(m_value);
}

void FTD_TCompare::WriteFields(QX_THumanReadableStream& stream) const {
  stream.WriteUInt32(m_offset);
  Separator(stream);
  stream.WriteUInt8(m_mask);
  Separator(stream);
  stream.WriteUInt8(m_value);
  Separator(stream);
}

void FTD_TCompare::ReadFields(QX_THumanReadableStream& stream) {
  stream.ReadUInt32(m_offset).ReadUInt8(m_mask).ReadUInt8(m_value);
}

// ---- Negation -------------------------------------------------------------------------------

FTD_TNot::FTD_TNot(const FTD_TMatch& operand) : m_operand(CloneTerm(operand)) {}

FTD_TNot::FTD_TNot(const FTD_TNot& other)
    : FTD_TMatch(other) {
  // The base constructor has copied the successors; the operand is a separate chain and needs its
  // own deep copy. A missing operand stays missing.
  if (other.m_operand) m_operand.reset(CloneTerm(*other.m_operand));
}

bool FTD_TNot::Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                     QX_TInt32 level, QX_TInt32 position) {
  // The operand is evaluated with its own successors, so the negation applies to that whole chain.
  // On a head of 4 bytes, the equality inside "[10]!=5" is false, so the negation holds and its
  // successors decide.
  if (!m_operand || m_operand->Match(parameter, head, ticket, pluginNamed, level, position)) return false;
  return ChainDecides(parameter, head, ticket, pluginNamed, level, position);
}

void FTD_TNot::PrintLine(std::ostream& out, int depth) const {
  Indent(out, depth);
  out << "NOT\n";
  if (m_operand) m_operand->PrintAt(out, depth + 1);
}

void FTD_TNot::PackFields(QX_IPacking& stream) const {
  // The packed form has no empty object: a negation without operand packs a bare term in its
  // place, which reads back as no operand.
  if (m_operand)
    stream.PackObject(*m_operand);
  else
    stream.PackObject(FTD_TMatch());
}

void FTD_TNot::UnpackFields(QX_IUnpacking& stream) {
  m_operand.reset(UnpackTerm(stream));
  // If the bare term were kept, Match would raise on it instead of returning false.
  if (IsBareTerm(*m_operand)) m_operand.reset();
}

void FTD_TNot::WriteFields(QX_THumanReadableStream& stream) const {
  if (m_operand)
    stream.WriteHumanReadable(*m_operand);
  else
    stream.WriteText("NULL");
  Separator(stream);
}

void FTD_TNot::ReadFields(QX_THumanReadableStream& stream) {
  // "NULL" (or a bare term) in place of the operand: a negation that never matches.
  std::unique_ptr<QX_IInterface> object(stream.ReadAny());
  // Cleared before the forms are told apart, so that "NULL" leaves no operand from an earlier
  // state behind.
  m_operand.reset();
  // A "NULL" arrives as a QX_TAny and not as a term. A QX_TAny with another value is a syntax
  // error.
  if (const auto* any = object ? dynamic_cast<const QX_TAny*>(object.get()) : nullptr) {
    if (*any != QX_TAny::GetNull()) stream.RaiseSyntaxError();
    return;
  }
  auto* term = object ? dynamic_cast<FTD_TMatch*>(object.get()) : nullptr;
  if (!term) stream.RaiseSyntaxError();
  object.release();
  m_operand.reset(term);
  if (IsBareTerm(*m_operand)) m_operand.reset();
}

// ---- Search ---------------------------------------------------------------------------------

FTD_TSearch::FTD_TSearch(const char* text, QX_TUInt32 offset, QX_TUInt32 pos, QX_TUInt32 bytes, bool littleEndian)
    : m_offset(offset), m_pos(pos), m_bytes(bytes), m_littleEndian(littleEndian) {
  // Null text becomes an empty one, and text longer than kMaxText is cut so that the closing zero
  // still fits in the array.
  const std::size_t n = text ? std::min<std::size_t>(std::strlen(text), kMaxText) : 0;
  if (n) std::memcpy(m_searchString, text, n);
  m_searchString[n] = 0;
  m_length = static_cast<QX_TInt32>(n);
}

bool FTD_TSearch::Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                        QX_TInt32 level, QX_TInt32 position) {
  QX_TUInt32 start = m_offset;
  // With m_bytes set, the start is a number stored in the file at m_pos, and m_offset is not used.
  // Two bytes 2C 01 read little-endian take 01 first and then 2C, giving 0x012C, so the search
  // starts at 300; big-endian, 01 2C gives the same.
  if (m_bytes != 0) {
    const QX_TUInt8* p = head.GetRegion(m_pos, m_bytes);
    start = 0;
    for (QX_TUInt32 i = 0; i < m_bytes; ++i) start = (start << 8) | p[m_littleEndian ? m_bytes - 1 - i : i];
    head.ReleaseRegion();
  }
  // The area: the whole file behind a head cut from it, so that a search may look past the head.
  IOB_IBuffer* area = &head;
  QX_TUInt64 base = 0;
  // The base turns positions relative to the head into positions in the parent: with a slice at
  // offset 100, a start of 20 reads from 120. The parent is borrowed, not owned.
  if (auto* slice = dynamic_cast<IOB_TSliceBuffer*>(&head)) {
    area = const_cast<IOB_IBuffer*>(&slice->Parent());
    base = slice->Offset();
  }
  // Tested before subtracting, because an unsigned difference would wrap to a huge size if the
  // slice began past the end of its parent.
  const QX_TUInt64 areaSize = area->Size() > base ? area->Size() - base : 0;
  if (start >= areaSize) return false;
  QX_TUInt64 window = std::min<QX_TUInt64>(areaSize - start, kWindow);
  // The head size also limits how much is scanned, though not where: with a 512-byte head and a
  // start of 2000, at most 512 bytes from 2000 on are looked at. An empty head sets no such limit.
  if (head.Size() > 0 && head.Size() < window) window = head.Size();
  const QX_TUInt32 length = static_cast<QX_TUInt32>(m_length);
  if (window <= length) return false;
  const QX_TUInt8* w = area->GetRegion(base + start, window);
  bool found = false;
  for (QX_TUInt64 p = 0; !found && p + length < window; ++p) found = std::memcmp(w + p, m_searchString, length) == 0;
  // Released on both outcomes and before the chain goes on, since a later search requests regions
  // of its own from the same buffer.
  area->ReleaseRegion();
  if (!found) return false;
  return ChainDecides(parameter, head, ticket, pluginNamed, level, position);
}

bool FTD_TSearch::SameFields(const FTD_TMatch& other) const {
  const auto& o = static_cast<const FTD_TSearch&>(other);
  return std::memcmp(m_searchString, o.m_searchString, sizeof m_searchString) == 0 && m_offset == o.m_offset &&
         m_length == o.m_length && m_pos == o.m_pos && m_bytes == o.m_bytes && m_littleEndian == o.m_littleEndian;
}

void FTD_TSearch::PrintLine(std::ostream& out, int depth) const {
  Indent(out, depth);
  out << "Search string: " << m_searchString << " Offset: " << m_offset << " Pos: " << m_pos << " Bytes: " << m_bytes
      << "\n";
}

void FTD_TSearch::PackFields(QX_IPacking& stream) const {
  stream.PackUInt32(m_offset).PackUInt32(static_cast<QX_TUInt32>(m_length)).PackUInt32(m_pos).PackUInt32(m_bytes);
  stream.PackBool(m_littleEndian);
  // The stored length leaves out the closing zero, but the raw bytes include it: a text of 3
  // characters is packed as length 3 and 4 bytes.
  stream.PackRaw(m_searchString, static_cast<QX_TUInt32>(m_length) + 1);
}

void FTD_TSearch::UnpackFields(QX_IUnpacking& stream) {
  QX_TUInt32 length = 0;
  QX_TBool little = false;
  stream.UnpackUInt32(m_offset).UnpackUInt32(length).UnpackUInt32(m_pos).UnpackUInt32(m_bytes).UnpackBool(little);
  // The text holds at most 127 characters and its zero; a longer stored length is refused
  // before anything is read into it.
  if (length > kMaxText) IOG_RAISE(FTD_EMagicInternal(QX_TString("Invalid search term")));
  // The bytes behind the text are cleared because SameFields compares the whole array, not just
  // the text.
  std::memset(m_searchString, 0, sizeof m_searchString);
  stream.UnpackRaw(m_searchString, length + 1);
  // Sets the end by force, so that strlen stays inside the array whatever the data held. A zero
  // within the text shortens it: length 5 with "ab", a zero and "cd" gives m_length 2.
  m_searchString[length] = 0;
  m_length = static_cast<QX_TInt32>(std::strlen(m_searchString));
  m_littleEndian = little;
}

void FTD_TSearch::WriteFields(QX_THumanReadableStream& stream) const {
  stream.WriteUInt32(m_offset);
  Separator(stream);
  stream.WriteUInt32(static_cast<QX_TUInt32>(m_length));
  Separator(stream);
  stream.WriteUInt32(m_pos);
  Separator(stream);
  stream.WriteUInt32(m_bytes);
  Separator(stream);
  stream.WriteBool(m_littleEndian);
  Separator(stream);
  char16_t units[kMaxText + 1] = {};
  // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
  // U+00E9, which ReadFields accepts, and not U+FFE9, which it would refuse.
  for (QX_TInt32 i = 0; i < m_length; ++i) units[i] = static_cast<unsigned char>(m_searchString[i]);
  stream.WriteHumanReadable(QX_TString(units, static_cast<QX_TUInt32>(m_length)));
  Separator(stream);
}

void FTD_TSearch::ReadFields(QX_THumanReadableStream& stream) {
  QX_TUInt32 length = 0;
  QX_TBool little = false;
  stream.ReadUInt32(m_offset).ReadUInt32(length).ReadUInt32(m_pos).ReadUInt32(m_bytes).ReadBool(little);
  QX_TString text;
  stream.ReadHumanReadable(text);
  // One byte per character; a character beyond U+00FF names no byte. The text decides the
  // length, as in the packed form, so that the comparison never reads past it.
  const QX_TUInt32 n = std::min<QX_TUInt32>(text.GetLength(), kMaxText);
  std::memset(m_searchString, 0, sizeof m_searchString);
  for (QX_TUInt32 i = 0; i < n; ++i) {
    const char16_t unit = text.GetUnits()[i];
    if (unit > 0xFF) stream.RaiseSyntaxError();
    m_searchString[i] = static_cast<char>(unit);
  }
  // A zero character inside the text ends it here, just as in UnpackFields.
  m_length = static_cast<QX_TInt32>(std::strlen(m_searchString));
  m_littleEndian = little;
}

// ---- Assignment -----------------------------------------------------------------------------

namespace {

// Reads decimal digits at the start and ignores what follows: "12abc" gives 12. Text without a
// leading number gives 0.
QX_TInt32 LeadingNumber(const QX_TString& text) { return static_cast<QX_TInt32>(std::strtol(text.ToUTF8(), nullptr, 10)); }

// A nonzero number is taken as it is, so "3" gives 3. A result of 0 cannot be told from text
// without digits, so "filetype" and "0" both go to fromName, whose fallback then applies.
QX_TInt32 NumberOrName(const QX_TString& text, QX_TInt32 (*fromName)(const QX_TString&)) {
  const QX_TInt32 n = LeadingNumber(text);
  return n != 0 ? n : fromName(text);
}

// The index in the table is the level. The null entry keeps a place that has no name, so that
// "fullinfo" stays at 6. Case is ignored, and an unknown name gives 0.
QX_TInt32 FillLevelByName(const QX_TString& t) {
  static const char* const names[] = {"empty", "fileassigned", "filetype", "imageprocessor", "basicinfo", nullptr,
                                      "fullinfo"};
  for (int i = 0; i < 7; ++i)
    if (names[i] && strcasecmp(t.ToUTF8(), names[i]) == 0) return i;
  return 0;
}

QX_TInt32 AlphaByName(const QX_TString& t) {
  static const char* const names[] = {"alphanone", "alphanormal", "alphapremultiplied", "alphaone", "unknownalpha"};
  for (int i = 0; i < 5; ++i)
    if (strcasecmp(t.ToUTF8(), names[i]) == 0) return i;
  // An unknown name gets the same value as "unknownalpha".
  return 4;
}

}  // namespace

// Carries out the assignment for one key and returns false just when a file format is already set.
// Keys are compared with case, unlike the names used as values.
bool FTD_TSet::Assign(const QX_TString& parameter, IOB_TImageTicket& ticket, bool& pluginNamed) const {
  const std::string key = m_key.ToUTF8();
  if (key == "ftd_plugin") {
    std::string v = m_value.ToUTF8();
    QX_TString plugin = m_value, selection = parameter;
    // The first "=" separates plug-in and selection: "reader=fast" queues "reader" with "fast".
    // Without one, the caller's parameter becomes the selection.
    const std::size_t eq = v.find('=');
    if (eq != std::string::npos) {
      plugin = QX_TString(v.substr(0, eq).c_str());
      selection = QX_TString(v.substr(eq + 1).c_str());
    }
    QX_TDict& info = ticket.ExtendedInfo();
    // Without the plug-in queue the cast fails as for any entry of the wrong kind.
    QX_TAny* slot = info.Find("ftd_plugins");
    QX_TAny absent;
    // Both branches of the conditional are lvalues, so the cast works on the entry Find returned
    // and not on a copy, and the appends below reach that list. This is also why absent is a named
    // variable.
    auto* queue = static_cast<QX_TList*>((slot ? *slot : absent).CastTo("QX_TList", __FILE__, __LINE__));
    // The queue is flat, with a name followed by its selection. A plug-in already listed keeps its
    // earlier selection, but pluginNamed is still set.
    if (!queue->Contains(QX_TAny(plugin))) {
      queue->Append(QX_TAny(plugin));
      queue->Append(QX_TAny(selection));
    }
    pluginNamed = true;
  } else if (key == "FillLevel") {
    ticket.FillLevel = NumberOrName(m_value, FillLevelByName);
  } else if (key == "ImageType") {
    ticket.ImageType = NumberOrName(m_value, IOB_ImageTypeFromName);
  } else if (key == "ImagePosition") {
    ticket.ImagePosition = static_cast<QX_TUInt8>(LeadingNumber(m_value));
  } else if (key == "CreatorId") {
    ticket.CreatorId = m_value;
  } else if (key == "ImageProcessor") {
    ticket.ImageProcessor = m_value;
  } else if (key == "FileFormat") {
    // The first format set wins. Returning false makes Match fail, so the rest of this chain is
    // not evaluated.
    if (!ticket.FileFormat.IsEmpty()) return false;
    ticket.FileFormat = m_value;
  } else if (key == "FileFormatVersion") {
    ticket.FileFormatVersion = m_value;
  } else if (key == "MeasurementUnits") {
    ticket.MeasurementUnits = NumberOrName(m_value, IOB_UnitsFromName);
  } else if (key == "VResolution" || key == "HResolution" || key == "VRealSize" || key == "HRealSize") {
    // The conditional below yields the field itself, so the number goes into the one named by the
    // key. Text without a leading number stores 0.
    const QX_TDouble d = std::strtod(m_value.ToUTF8(), nullptr);
    (key == "VResolution"   ? ticket.VResolution
     : key == "HResolution" ? ticket.HResolution
     : key == "VRealSize"   ? ticket.VRealSize
                            : ticket.HRealSize) = d;
  } else if (key == "ImageRotation") {
    ticket.Rotation = NumberOrName(m_value, IOB_RotationFromName);
  } else if (key == "ChannelEncoding") {
    ticket.ChannelEncoding = NumberOrName(m_value, IOB_ChannelEncodingFromName);
  } else if (key == "AlphaPlane") {
    ticket.AlphaPlane = NumberOrName(m_value, AlphaByName);
  } else if (key == "NrInks") {
    // Stored as the low 8 bits taken as a signed value (200 gives -56).
    ticket.NrInks = static_cast<QX_TUInt16>(static_cast<QX_TInt16>(static_cast<QX_TInt8>(LeadingNumber(m_value))));
  } else {
    // A key with no ticket field of its own is kept as text in the extended dictionary, which is
    // created on first need.
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfoDict->Set(m_key.ToUTF8(), QX_TAny(m_value));
  }
  return true;
}

bool FTD_TSet::Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                     QX_TInt32 level, QX_TInt32 position) {
  if (!Assign(parameter, ticket, pluginNamed)) return false;
  // Once the requested level is reached, the match succeeds and later terms are not run. With
  // level 2, setting FillLevel to "filetype" (2) ends here; with level 6 the chain goes on. Terms
  // that must take effect therefore belong before the one that raises the level.
  if (ticket.FillLevel >= level) return true;
  return ChainDecides(parameter, head, ticket, pluginNamed, level, position);
}

bool FTD_TSet::SameFields(const FTD_TMatch& other) const {
  const auto& o = static_cast<const FTD_TSet&>(other);
  return m_key == o.m_key && m_value == o.m_value;
}

void FTD_TSet::PrintLine(std::ostream& out, int depth) const {
  Indent(out, depth);
  out << "Set '" << m_key.ToUTF8() << "' to '" << m_value.ToUTF8() << "'\n";
}

void FTD_TSet::PackFields(QX_IPacking& stream) const { stream.PackObject(m_key).PackObject(m_value); }

void FTD_TSet::UnpackFields(QX_IUnpacking& stream) { stream.UnpackObject(m_key).UnpackObject(m_value); }

void FTD_TSet::WriteFields(QX_THumanReadableStream& stream) const {
  stream.WriteHumanReadable(m_key);
  Separator(stream);
  stream.WriteHumanReadable(m_value);
  Separator(stream);
}

void FTD_TSet::ReadFields(QX_THumanReadableStream& stream) {
  stream.ReadHumanReadable(m_key);
  stream.ReadHumanReadable(m_value);
}

// ---- Guard ----------------------------------------------------------------------------------

FTD_TTrue::FTD_TTrue(const FTD_TTrue& other)
    : FTD_TMatch(other) {
  // Set by hand because an atomic member cannot be copied. The const_cast is needed as
  // MinimalLength fills the original's cache, which does not change what the term means.
  m_minimalLength = const_cast<FTD_TTrue&>(other).MinimalLength();
}

bool FTD_TTrue::Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                      QX_TInt32 level, QX_TInt32 position) {
  // Strict, because the length is the highest offset read: offset 10 needs at least 11 bytes. An
  // empty head fails even when the length is 0.
  if (!(MinimalLength() < head.Size())) return false;
  return ChainDecides(parameter, head, ticket, pluginNamed, level, position);
}

QX_TUInt32 FTD_TTrue::MinimalLength() {
  QX_TUInt32 n = m_minimalLength.load(std::memory_order_relaxed);
  // Zero stands for "not computed yet", so a chain whose result is 0 is walked again on each call.
  // Relaxed order is enough: threads that get here together compute the same number from the same
  // chain, and no other data depends on the store.
  if (n == 0) {
    n = NextMinimalLength();
    m_minimalLength.store(n, std::memory_order_relaxed);
  }
  return n;
}

bool FTD_TTrue::SameFields(const FTD_TMatch& other) const {
  // Goes through MinimalLength on both sides, since one of the two may not have computed its
  // cached value yet.
  return const_cast<FTD_TTrue*>(this)->MinimalLength() == const_cast<FTD_TTrue&>(static_cast<const FTD_TTrue&>(other)).MinimalLength();
}

void FTD_TTrue::PrintLine(std::ostream& out, int depth) const {
  Indent(out, depth);
  out << "MinimalLength: " << const_cast<FTD_TTrue*>(this)->MinimalLength() << "\n";
}

// ---- Parser ---------------------------------------------------------------------------------

namespace {

// Being noreturn, it lets the parser go on after a call without a return or a default value.
[[noreturn]] void Invalid(const char* text) {
  IOG_RAISE(FTD_EMagicInvalidMagicEntry(QX_TString("Invalid magic entry %s"), QX_TAny(QX_TString(text))));
}

// Finds c from p; it must exist with at least one character after it. Returns the point after it.
const char* SkipPast(const char* whole, const char* p, char c) {
  const char* at = std::strchr(p, c);
  if (!at || at[1] == 0) Invalid(whole);
  return at + 1;
}

// Reads a number at `p` as strtoul with base 0 does (leading blanks, a sign, "0x" for
// hexadecimal, a leading "0" for octal) and moves `p` past it; without digits `p` stays.
QX_TUInt32 Number(const char*& p) {
  const char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  unsigned base = 10;
  // "0x" counts as a prefix when a hexadecimal digit follows: "0x1F" gives 31 and "017" gives 15.
  // For "0x]" just the 0 is read, and p stops at the x.
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && std::isxdigit(static_cast<unsigned char>(q[2]))) {
    base = 16;
    q += 2;
  } else if (q[0] == '0') {
    base = 8;
  }
  QX_TUInt64 value = 0;
  const char* digits = q;
  for (;; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    // 99 is above each of the three bases, so a character that is no digit ends the loop by the
    // same test as a digit too large for the base.
    unsigned d = 99;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d >= base) break;
    value = value * base + d;
  }
  // Blanks and a sign without digits are not consumed, because p is moved only after this test.
  if (q == digits) return 0;
  p = q;
  // A negative number wraps: "-1" gives 4294967295, which becomes 255 where the caller narrows it
  // to a byte.
  return static_cast<QX_TUInt32>(negative ? 0 - value : value);
}

}  // namespace

// The first characters choose the kind of term: "[" a comparison, "?*" a search from a stored
// position, "?" a search from a fixed one, and otherwise an assignment. The caller owns the new
// term, which has no successor. Null or malformed text raises.
FTD_TMatch* FTD_ParseMagicTerm(const char* text) {
  if (!text) Invalid("");
  const char* p = text;
  if (*p == '[') {
    p += 1;
    const QX_TUInt32 offset = Number(p);
    // Characters between the number and the bracket are passed over, and a missing number means
    // offset 0.
    p = SkipPast(text, p, ']');
    // Without "&" the whole byte is compared. "[0]&0xF0=0x40" reads mask 240, stops at "=", and
    // becomes an equality at offset 0 with value 64.
    QX_TUInt8 mask = 255;
    if (*p == '&') {
      if (p[1] == 0) Invalid(text);
      p += 1;
      mask = static_cast<QX_TUInt8>(Number(p));
    }
    enum { kEq, kNe, kLt, kLe, kGt, kGe } op;
    if (*p == '=') {
      p = SkipPast(text, p, '=');
      // "=" and "==" mean the same.
      if (*p == '=') p = SkipPast(text, p, '=');
      op = kEq;
    } else if (*p == '!') {
      p = SkipPast(text, p, '=');
      op = kNe;
    } else if (*p == '<' || *p == '>') {
      const bool less = *p == '<';
      if (p[1] == '=') {
        p = SkipPast(text, p, '=');
        op = less ? kLe : kGe;
      } else {
        p = SkipPast(text, p, *p);
        op = less ? kLt : kGt;
      }
    } else {
      Invalid(text);
    }
    const QX_TUInt8 value = static_cast<QX_TUInt8>(Number(p));
    // The other three operators are negations of the opposite comparison: "[4]<=7" becomes NOT
    // "[4]>7". FTD_TNot clones its operand, so the temporary may end with the statement.
    switch (op) {
      case kEq: return new FTD_TEqual(offset, mask, value);
      case kLt: return new FTD_TLess(offset, mask, value);
      case kGt: return new FTD_TMore(offset, mask, value);
      case kNe: return new FTD_TNot(FTD_TEqual(offset, mask, value));
      case kLe: return new FTD_TNot(FTD_TMore(offset, mask, value));
      case kGe: return new FTD_TNot(FTD_TLess(offset, mask, value));
    }
  }
  // Must come before the plain "?" form, which would otherwise take these entries too.
  // "?*60L4=ABC" reads four little-endian bytes at 60 and searches for "ABC" from the position
  // they give; a letter other than L or l means big-endian.
  if (p[0] == '?' && p[1] == '*') {
    if (p[2] == 0) Invalid(text);
    const char* e = p + 2;
    const QX_TUInt32 pos = Number(e);
    if (*e == 0) Invalid(text);
    const bool little = *e == 'L' || *e == 'l';
    const char* letter = e;
    const char* w = e + 1;
    const QX_TUInt32 width = Number(w);
    // A width of 0 is refused because FTD_TSearch takes m_bytes 0 to mean a fixed offset.
    if (width == 0) Invalid(text);
    const char* rest = SkipPast(text, letter + 1, '=');
    return new FTD_TSearch(rest, 0, pos, width, little);
  }
  if (p[0] == '?') {
    const char* e = p + 1;
    // "?16=ABC" searches from offset 16, and "?=ABC" from 0.
    const QX_TUInt32 start = Number(e);
    const char* rest = SkipPast(text, e, '=');
    return new FTD_TSearch(rest, start, 0, 0, false);
  }
  // Splits at the first "=", so the value may hold more of them: "ftd_plugin=reader=fast" gives
  // the value "reader=fast", which Assign splits again. An empty value is refused.
  const char* eq = std::strchr(p, '=');
  if (!eq || eq[1] == 0) Invalid(text);
  return new FTD_TSet(QX_TString(std::string(p, eq).c_str()), QX_TString(eq + 1));
}
