// The content interpreter: content streams read with qpdf's tokenizer into page elements.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pde_fonts.h"
#include "pde_lexer.h"
#include "pdfl_internal.h"
#include "pdflib/pde.h"
#include "pdflib/pdfl_limits.h"
#include "pdflib/pdoc.h"

using namespace pdfl;

// ------------------------------------------------------------------------------- records
struct PDEObjectRec {
  // The type tag is fixed at construction and stands for the concrete class from then on: As,
  // AsElement, AsMarked and AsXObj compare it and then static_cast, so a record made with the tag
  // of another class would be read through the wrong layout.
  explicit PDEObjectRec(ASInt32 t) : type(t) {}
  virtual ~PDEObjectRec() = default;
  ASInt32 type;
  // The count starts at one, and that reference belongs to whoever ran new. Ref's pointer
  // constructor takes it over without adding; code that hands a raw pointer to a caller while a
  // local Ref still holds the object must add one first, as Interpret does.
  int refs = 1;
};

namespace {

// An intrusive reference to a PDE object.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopting does not raise the count. To make a second owner from a raw pointer, increment refs
  // before the call, as the ET operator does for the text it puts into both the element list and
  // the clip; otherwise two owners would share one reference and the object would be deleted
  // early.
  explicit Ref(T* adopt) : p_(adopt) {}
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) ++p_->refs;
  }
  // The argument is taken by value, so the copy already holds its reference before the swap. The
  // previous object goes away with the parameter, which makes assigning a Ref to itself harmless.
  Ref& operator=(Ref o) {
    std::swap(p_, o.p_);
    return *this;
  }
  // The deletion may run through a base such as ElementRec; the virtual destructor of PDEObjectRec
  // makes it reach the real class, so a FormRec drops its content and a ContentRec leaves the
  // nesting count.
  ~Ref() {
    if (p_ && --p_->refs == 0) delete p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct ColorSpaceRec : PDEObjectRec {
  ColorSpaceRec() : PDEObjectRec(kPDEColorSpace) {}
  ASAtom family = ASAtomNull;
  CosObj cos;
  // Zero for a Pattern space, otherwise between 1 and kPDEMaxColorComps, the range SpaceFor sets.
  // InitialColour loops up to this number over the fixed colour array, so the upper bound must
  // hold.
  ASInt32 comps = 1;
  // The initial colour of the family, known when the space is made: every component 1
  // (Separation, DeviceN), else 0 with black 1 (DeviceCMYK), else 0.
  bool startsAtOne = false, cmyk = false;
};

// Declared ahead because the two types refer to each other: an element holds the clip it is drawn
// under, and a clip holds the elements that shape it.
struct ClipRec;
using GStatePtr = std::shared_ptr<const PDEGraphicState>;

struct ElementRec : PDEObjectRec {
  using PDEObjectRec::PDEObjectRec;
  // Stays all zero, not identity, for elements added without state: containers, marked points and
  // unknown operators. ElementBox therefore takes the box of a container from its children, whose
  // own matrices already map to the content's space.
  double m[6] = {0, 0, 0, 0, 0, 0};
  GStatePtr gs;  // null: no graphic state
  // Add sets this for each element, with or without state. The path that Paint puts into a clip is
  // built outside Add and keeps it null.
  Ref<ClipRec> clip;
};

// While content is read a clip is extended by making a new record that copies the list and appends
// one path or text. Elements and saved states that point to the earlier clip thus keep what they
// had.
struct ClipRec : PDEObjectRec {
  ClipRec() : PDEObjectRec(kPDEClip) {}
  std::vector<Ref<ElementRec>> elems;
};

struct ContentRec : PDEObjectRec {
  ContentRec() : PDEObjectRec(kPDEContent) {}
  // Takes back exactly what Enter counted. Without a ledger nothing was counted. The total goes
  // down for any counted content, the count per stream just for an indirect source, and an entry
  // that reaches zero is erased so that the map holds living sources alone.
  ~ContentRec() override {
    if (!ledger) return;
    --ledger->total;
    if (source.first != 0) {
      auto it = ledger->live.find(source);
      if (it != ledger->live.end() && --it->second == 0) ledger->live.erase(it);
    }
  }
  std::vector<Ref<ElementRec>> elems;
  std::vector<ASErrorCode> errors;
  // The first glyph operator of a Type 3 glyph procedure: 0 none, 1 d0, 2 d1.
  ASInt32 glyphOp = 0;
  // Set for the contents callers make of a stream: counted while alive (see NestedContents).
  std::shared_ptr<NestedContents> ledger;
  // Object and generation number of the stream. Object number 0 means that the source was not an
  // indirect object, so it takes part in the total but not in the count per stream.
  std::pair<int, int> source{0, 0};
};

struct PathRec : ElementRec {
  PathRec() : ElementRec(kPDEPath) {}
  // A flat list: a segment kind stored as a float, then its coordinates. "10 20 m 30 40 l" becomes
  // kPDEMoveTo, 10, 20, kPDELineTo, 30, 40. Segments differ in length, so the list can be decoded
  // from the start only; ElementBox shows the lengths.
  std::vector<float> data;
  ASInt32 paintOp = 0;
};

struct FormRec : ElementRec {
  FormRec() : ElementRec(kPDEForm) {}
  CosObj cos;
  // Identity unless the stream has a /Matrix of six items; an item that is not a number leaves the
  // identity's value in its place. It is applied before the element's own matrix.
  double formMatrix[6] = {1, 0, 0, 1, 0, 0};
  // Several drawings of one form may share this record through Session::forms. Null when the form
  // could not be read, for example because it was nested too deep.
  Ref<ContentRec> content;
};

struct ContainerRec : ElementRec {
  explicit ContainerRec(ASInt32 t) : ElementRec(t) {}
  ASAtom tag = ASAtomNull;
  CosObj dict;
  Ref<ContentRec> content;  // containers only
};

struct XObjRec : ElementRec {
  explicit XObjRec(ASInt32 t) : ElementRec(t) {}
  CosObj cos;
  // A dictionary here is what marks an image as inline; the accessors test this field and not cos.
  // PDEImageCreate fills it as well, so images made from memory follow the inline path.
  CosObj inlineDict;
  std::string inlineData;
  CosObj resources;  // of the content that holds an inline image: its colour space may name one
  // An inline image's data with its filters undone, made when first asked for.
  std::shared_ptr<const std::string> decoded;
  // The soft mask and stencil mask of an image XObject as images, made when first asked for.
  bool masksMade = false;
  // Held by the image they belong to. PDEImageGetSMask and PDEImageGetMask return them without
  // adding a reference, so they live as long as the image unless a caller acquires them.
  Ref<ElementRec> softMask, stencilMask;
};

struct UnknownRec : ElementRec {
  UnknownRec() : ElementRec(kPDEUnknown) {}
  std::string op;
};

struct TextRun {
  std::string bytes;
  CosObj font;
  double size = 0;
  // hScale is a factor: the operand of Tz is divided by 100 on the way in, and
  // PDETextGetRunTextState multiplies by 100 on the way out.
  double charSpacing = 0, wordSpacing = 0, hScale = 1, rise = 0;
  ASInt32 renderMode = 0;
  // Counts codes, not bytes, and leaves out those the font's CMap calls invalid. Four bytes shown
  // in a font with two-byte codes give 2.
  ASInt32 chars = 0;  // the codes of the bytes
  CosObj resources;   // of the content that showed the run
  // The text matrix as it stood before the first glyph of the run; ShowText copies it before it
  // advances.
  double tm[6] = {1, 0, 0, 1, 0, 0};
  double advance[2] = {0, 0};  // how far the run moves the text matrix (text space)
  // The graphic state at the moment of showing. The text element has a state of its own, taken at
  // ET, so a colour changed between two Tj operators can be told apart just here.
  GStatePtr gs;
};

struct TextRec : ElementRec {
  TextRec() : ElementRec(kPDEText) {}
  std::vector<TextRun> runs;
};

// ------------------------------------------------------------------------- interpreter
void Concat(double out[6], const double a[6], const double b[6]) {  // out = a x b
  // Points are row vectors, so a acts first and b second. With a moving by (5, 0) and b scaling by
  // 2, r[4] is 5 * 2 + 0 * 0 + 0 = 10: the move is scaled too.
  const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  // The product is built aside and copied last, because callers pass the same array as input and
  // output, as in Concat(ctm, m, ctm).
  std::memcpy(out, r, sizeof r);
}

// An operand as a plain value, copied and dropped without cost. Numbers and booleans are held
// in num; a name (without its slash) or a string is a view of its bytes: in the content itself
// for a name read straight from it, else in the interpreter's texts (strings, names with
// escapes); an array or dictionary is the interpreter's object at index. Texts and objects live
// until the operator that takes them has run.
struct Operand {
  enum Kind : unsigned char { kNumber, kName, kString, kObject, kBool, kNull } kind = kNull;
  bool integer = false;
  std::uint32_t index = 0;
  double num = 0;
  std::string_view text;
};

struct TextState {
  // tm is where the next glyph goes and moves with each shown string; tlm is the start of the
  // current line and is the base from which NextLine works.
  double tm[6] = {1, 0, 0, 1, 0, 0}, tlm[6] = {1, 0, 0, 1, 0, 0};
  double leading = 0, size = 0;
  double charSpacing = 0, wordSpacing = 0, hScale = 1, rise = 0;
  ASInt32 renderMode = 0;
  CosObj font;
};

// What q saves and Q brings back. The path being built, a pending W and the open text object are
// members of Interpreter instead, so q and Q leave them alone.
struct State {
  double ctm[6] = {1, 0, 0, 1, 0, 0};
  // Shared with elements, text runs and saved states once they have taken it. Change it through
  // Gs(), which copies it first when someone else holds it.
  std::shared_ptr<PDEGraphicState> gs;
  Ref<ClipRec> clip;
  TextState text;
};

// The PDE colour space of a Cos colour space: one object per space and document.
ColorSpaceRec* SpaceFor(PDDocRec* doc, std::map<std::string, Ref<ColorSpaceRec>>& spaces, QPDFObjectHandle cs) {
  // An indirect space is known by its object and generation number, a direct one by its written
  // form. So "obj 12 0" and "val /DeviceRGB" are keys, and two direct arrays that read the same
  // give one record.
  std::string key = cs.isIndirect()
                        ? "obj " + std::to_string(cs.getObjectID()) + " " + std::to_string(cs.getGeneration())
                        : "val " + cs.unparse();
  // The pointer returned is borrowed from the table. A caller who passes it on as an owned object
  // has to add a reference, as PDEColorSpaceCreateFromCosObj does.
  if (auto it = spaces.find(key); it != spaces.end()) return it->second.get();
  Ref<ColorSpaceRec> rec(new ColorSpaceRec);
  rec->cos = Wrap(cs, doc);
  // An array names its family in its first item, as in [/ICCBased 5 0 R]; a plain name is its own
  // family. An empty array is not a name either and raises.
  QPDFObjectHandle fam = cs.isArray() && cs.getArrayNItems() > 0 ? cs.getArrayItem(0) : cs;
  if (!fam.isName()) Raise(ErrorCode(kSysCos, kErrBadObject));
  const std::string f = fam.getName().substr(1);
  rec->family = ASAtomFromString(f.c_str());
  rec->startsAtOne = f == "Separation" || f == "DeviceN";
  rec->cmyk = f == "DeviceCMYK";
  // Besides the full names, the short ones of inline images are taken for the count. The colour
  // space keeps the name as it was written as its family, which is why other places test for both
  // "Indexed" and "I".
  if (f == "DeviceGray" || f == "CalGray" || f == "Indexed" || f == "Separation" || f == "G" || f == "I")
    rec->comps = 1;
  else if (f == "DeviceRGB" || f == "CalRGB" || f == "Lab" || f == "RGB")
    rec->comps = 3;
  else if (f == "DeviceCMYK" || f == "CMYK")
    rec->comps = 4;
  else if (f == "Pattern")
    rec->comps = 0;
  else if (f == "DeviceN" && cs.isArray() && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isArray())
    rec->comps = std::min(cs.getArrayItem(1).getArrayNItems(), kPDEMaxColorComps);
  else if (f == "ICCBased" && cs.isArray() && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isStream()) {
    // The component count is read from the profile stream's dictionary, not from the profile
    // itself. A missing or non-integer /N counts as 3, and other values are forced into 1 to
    // kPDEMaxColorComps.
    QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
    rec->comps = n.isInteger() ? static_cast<ASInt32>(std::clamp<long long>(n.getIntValue(), 1, kPDEMaxColorComps)) : 3;
  } else {
    // Reached by unknown families and also by a DeviceN without its names array or an ICCBased
    // without its stream. It raises before the table is touched, so no unfinished record stays
    // behind.
    Raise(ErrorCode(kSysCos, kErrBadObject));
  }
  ColorSpaceRec* raw = rec.get();
  // The table takes its own reference here. When the local Ref ends, that one remains and keeps
  // raw valid until the document is closed.
  spaces[key] = rec;
  return raw;
}

// The colour space an image names, resolved: a device family or its inline abbreviation
// (G, RGB, CMYK), a name of the content's /ColorSpace resources (which may itself name a device
// space), or an array; an Indexed space's base (abbreviated /I in inline images) is resolved
// the same way. Arrays that need no resolving are kept as they are, so that the same space
// keeps the same identity.
QPDFObjectHandle ImageSpace(QPDFObjectHandle cs, QPDFObjectHandle resources, int depth = 0) {
  // A name may lead to another name in the resources, even to itself, so the walk needs a limit.
  // It counts both steps from name to name and steps into an Indexed base.
  if (depth > kPDFL_MaxImageSpaceDepth) Raise(ErrorCode(kSysCos, kErrTooDeep));
  auto device = [](const std::string& n) -> const char* {
    if (n == "/G" || n == "/DeviceGray") return "/DeviceGray";
    if (n == "/RGB" || n == "/DeviceRGB") return "/DeviceRGB";
    if (n == "/CMYK" || n == "/DeviceCMYK") return "/DeviceCMYK";
    return nullptr;
  };
  if (cs.isName()) {
    const std::string n = cs.getName();
    // A full device name gives back the handle it came with; a short one is replaced by the full
    // name, so /G and /DeviceGray end in the same record.
    if (const char* d = device(n)) return d == n ? cs : QPDFObjectHandle::newName(d);
    QPDFObjectHandle cat = resources.isDictionary() ? resources.getKey("/ColorSpace") : QPDFObjectHandle::newNull();
    QPDFObjectHandle named = cat.isDictionary() ? cat.getKey(n) : QPDFObjectHandle::newNull();
    if (named.isNull()) Raise(ErrorCode(kSysCos, kErrBadObject));
    return ImageSpace(named, resources, depth + 1);
  }
  // Four items are the shape of an Indexed space: family, base, highest index, table. Arrays of
  // another length or family go back unchanged and are judged by SpaceFor.
  if (cs.isArray() && cs.getArrayNItems() == 4 && cs.getArrayItem(0).isName()) {
    const std::string fam = cs.getArrayItem(0).getName();
    if (fam != "/I" && fam != "/Indexed") return cs;
    QPDFObjectHandle base = cs.getArrayItem(1);
    QPDFObjectHandle resolved = ImageSpace(base, resources, depth + 1);
    // When the base needed no change the original array is returned. An indirect array thus keeps
    // its object number and, with it, the key SpaceFor files it under; a rebuilt array would be
    // filed by its text.
    if (fam == "/Indexed" && resolved.isSameObjectAs(base)) return cs;
    std::vector<QPDFObjectHandle> items = {QPDFObjectHandle::newName("/Indexed"), resolved, cs.getArrayItem(2),
                                           cs.getArrayItem(3)};
    return QPDFObjectHandle::newArray(items);
  }
  return cs;
}

constexpr std::size_t kMaxElementsPerAcquisition = kPDFL_MaxElementsPerAcquisition;
constexpr int kMaxObjectDepth = kPDFL_MaxObjectDepth;
constexpr std::size_t kMaxErrors = kPDFL_MaxContentErrors;

// A form read with resources: its object, and its own resources (the same wherever it is drawn)
// or the identity of those it is read with.
std::string FormKey(QPDFObjectHandle form, std::string_view resources) {
  // For object 7, generation 0, with resources of its own the key is "7 0 own". With inherited
  // resources the last part names those instead, because the same stream can then mean different
  // fonts and images in different places.
  return std::to_string(form.getObjectID()) + " " + std::to_string(form.getGeneration()) + " " + std::string(resources);
}
std::string ResourcesKey(QPDFObjectHandle resources, bool own) {
  if (own) return "own";
  return resources.isIndirect() ? std::to_string(resources.getObjectID()) : resources.unparse();
}

// A form's content as read, with the /Matrix of its stream.
struct FormRead {
  Ref<ContentRec> content;
  double matrix[6] = {1, 0, 0, 1, 0, 0};
};

// Shared by every content read for one acquisition: the document's colour spaces, the forms
// read so far, the element budget.
struct Session {
  PDDocRec* doc = nullptr;
  std::map<std::string, Ref<ColorSpaceRec>>* spaces = nullptr;
  // Filled after a form has been read to its end, so an entry is complete. Lookups and entries are
  // limited to indirect streams, whose object number identifies them.
  std::map<std::string, FormRead> forms;
  // Keyed like the forms by object number, or by text for a direct font dictionary. A std::map
  // does not move its values, so the reference Metrics returns stays good while more fonts are
  // added.
  std::map<std::string, FontMetrics> fonts;
  std::set<std::string> formsBeingRead;  // a form met again inside itself is refused
  // One count for the page and the forms read with it, since inner interpreters share this
  // session. A form taken from the table adds one element, not its contents again.
  std::size_t elements = 0;
};

class Interpreter {
 public:
  // The content given as out is not owned here: the caller must keep it alive through Run and copy
  // the errors over afterwards.
  Interpreter(Session& s, CosObj resources, ContentRec* out, int formDepth)
      : s_(s), resources_(resources), formDepth_(formDepth) {
    targets_.push_back(out);
    state_.gs = std::make_shared<PDEGraphicState>();
    // The state a content starts with: DeviceGray for fill and stroke, one component. Neither sets
    // a WasSet bit, so a reader can tell defaults from colours the content chose. DefaultGState
    // builds the same for elements made outside a content.
    state_.gs->fillColorSpace = state_.gs->strokeColorSpace = Space(QPDFObjectHandle::newName("/DeviceGray"));
    state_.gs->fillColorValue.count = state_.gs->strokeColorValue.count = 1;
    // An empty clip rather than none, because Paint and ET read state_.clip->elems without asking
    // whether it is there.
    state_.clip = Ref<ClipRec>(new ClipRec);
  }

  // The offset of the "EI" that ends inline image data starting at from, or npos: white space
  // before it, and white space, a delimiter or the end of the content after it.
  static std::size_t InlineImageEnd(const std::string& content, std::size_t from) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    auto delimiter = [](char c) {
      return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
             c == '%';
    };
    // In "ab EI Q" searched from 0, the pair at 3 follows a space and precedes one, so 3 is
    // returned. In "AEI%" the byte before is a letter, and the search goes on one byte later.
    for (std::size_t at = content.find("EI", from); at != std::string::npos; at = content.find("EI", at + 1)) {
      // A pair right at the start of the data has no byte of the image before it to check, so it
      // is passed over along with those not preceded by white space.
      if (at == from || !space(content[at - 1])) continue;
      if (at + 2 == content.size() || space(content[at + 2]) || delimiter(content[at + 2])) return at;
    }
    return std::string::npos;
  }

  // Name operands may be views straight into data, so it has to stay unchanged while this runs.
  // Tokens are collected in ops_ until an operator word comes, which Dispatch runs and then
  // clears.
  void Run(const std::string& data) {
    std::shared_ptr<InputSource> input = std::make_shared<BufferInputSource>("content", data);
    QPDFTokenizer tok;
    // Makes the tokenizer report the end as a token of its own, tt_eof, which the loops here and
    // in ReadObject test for, rather than as an error.
    tok.allowEOF();
    // Numbers, names and operators are read straight from the bytes; every other token by qpdf's
    // tokenizer, from where the last token ended.
    std::size_t at = 0;
    bool fromInput = false;
    for (;;) {
      // Two readers share one position: at for the plain reader, the input's own offset for qpdf.
      // When the last token came from the input, its offset is taken over; without this the same
      // bytes would be read twice.
      if (fromInput) at = static_cast<std::size_t>(input->tell());
      fromInput = false;
      PlainToken plain;
      std::size_t next = 0;
      if (ReadPlainToken(data, at, &plain, &next)) {
        if (plain.kind == PlainToken::kEnd) break;
        at = next;
        const std::string_view text = std::string_view(data).substr(plain.begin, plain.end - plain.begin);
        if (plain.kind == PlainToken::kWord) {
          // ID is caught before Dispatch because binary data follows it. Read as tokens, that data
          // would turn into random operators.
          if (text == "ID") {
            input->seek(static_cast<qpdf_offset_t>(at), SEEK_SET);
            InlineImageAfterId(data, input, tok);
            fromInput = true;
          } else {
            Dispatch(text);
          }
          continue;
        }
        // Called before the new operand is made, so that dropping the old ones cannot take the new
        // one's text with it.
        LimitOperands();
        Operand o;
        if (plain.kind == PlainToken::kName) {
          o.kind = Operand::kName;
          o.text = text;
        } else {
          o.kind = Operand::kNumber;
          o.integer = plain.kind == PlainToken::kInteger;
          o.num = plain.number;
          // A number too large for a double would carry infinity into matrices and boxes; it
          // counts as 0 instead. ReadOperand does the same for numbers that come through qpdf.
          if (!std::isfinite(o.num)) o.num = 0;
        }
        ops_.push_back(o);
        continue;
      }
      input->seek(static_cast<qpdf_offset_t>(at), SEEK_SET);
      fromInput = true;
      // The last argument allows bad tokens: they come back as tt_bad with a message and are
      // skipped below, rather than stopping the whole content with an exception.
      QPDFTokenizer::Token t = tok.readToken(input, "content", true);
      const auto type = t.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type == QPDFTokenizer::tt_word) {
        if (t.getValue() == "ID")
          InlineImageAfterId(data, input, tok);
        else
          Dispatch(t.getValue());
        continue;
      }
      LimitOperands();
      if (type == QPDFTokenizer::tt_bad) {
        NoteSkip("bad token skipped (" + t.getErrorMessage() + ")");
        continue;
      }
      Operand o;
      // False means that the token is no operand, such as a comment or a closing bracket without
      // its opening one. Nothing is pushed and the operands already gathered stay.
      if (!ReadOperand(t, input, tok, o, 0)) continue;
      ops_.push_back(o);
    }
    while (targets_.size() > 1) EndContainer();
  }

  // Gathered here and not in the content: whoever ran the interpreter copies them to
  // ContentRec::errors, and DoXObject also passes those of an inner form up to the content that
  // draws it.
  std::vector<ASErrorCode> errors;

 private:
  void AddError(ASErrorCode code, const std::string& op = std::string()) {
    // Once the limit is reached further errors are dropped, so content with nothing but bad
    // operators cannot grow the list without end.
    if (errors.size() >= kMaxErrors) return;
    errors.push_back(code);
    // Without an operator name just the code is kept. DoXObject uses that for errors of a form,
    // whose own interpreter has already written the note.
    if (!op.empty()) NoteSkip("operator " + op + " skipped (" + Error(code).what() + ")");
  }
  // Tells the document what of its content was skipped (a bounded number per content).
  void NoteSkip(const std::string& text) {
    if (noted_ >= kMaxErrors || !s_.doc) return;
    ++noted_;
    Note(s_.doc->qpdf.get(), "content", -1, text);
  }
  std::size_t noted_ = 0;

  // Runs an operator on the operands gathered before it, which it consumes.
  void Dispatch(std::string_view op) {
    // Each operator fails on its own: the error is recorded and reading goes on with the next one.
    // Other exceptions, such as those of qpdf, go through RaiseCurrent, and the Error it throws is
    // recorded the same way.
    try {
      Operator(op);
    } catch (const Error& e) {
      AddError(e.code(), std::string(op));
    } catch (...) {
      try {
        RaiseCurrent();
      } catch (const Error& e) {
        AddError(e.code(), std::string(op));
      }
    }
    // Runs after success and failure alike. Left-over operands would otherwise be counted in with
    // those of the next operator.
    ClearOperands();
  }

  // The operands gathered, with the texts and objects they hold.
  void ClearOperands() {
    // The three lists are emptied together because operands point into the others: text is a view
    // into texts_ or the content, index a position in objects_.
    ops_.clear();
    if (!texts_.empty()) texts_.clear();
    if (!objects_.empty()) objects_.clear();
  }

  // An operand past the limit drops those gathered before it.
  void LimitOperands() {
    // With a limit of N, operand N + 1 throws the first N away and starts a new list. The operator
    // that follows then sees the operands after the cut and may fail for lack of them.
    if (ops_.size() >= static_cast<std::size_t>(kPDEMaxOperands)) {
      AddError(ErrorCode(kSysCos, kErrTooLarge), "(operands)");
      ClearOperands();
    }
  }

  // The inline image whose data follows the ID just read (input stands just after it).
  void InlineImageAfterId(const std::string& data, std::shared_ptr<InputSource>& input, QPDFTokenizer& tok) {
    char c;
    input->read(&c, 1);  // the white-space byte after ID
    // The data ends at an "EI" with white space before it and white space, a delimiter or the
    // end after it. The tokenizer's own search also takes an "EI" inside the data (ASCII85 data
    // holds such pairs, "...AEI%..."), which cut images short.
    const qpdf_offset_t start = input->tell();
    // The input was made from the same bytes as data, so its offsets serve as indexes into data.
    const std::size_t end = InlineImageEnd(data, static_cast<std::size_t>(start));
    if (end != std::string::npos) {
      InlineImage(data.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start)));
      // Continues just behind the two letters of EI. They are therefore not dispatched; an EI that
      // does reach Operator stands alone and is ignored there.
      input->seek(static_cast<qpdf_offset_t>(end + 2), SEEK_SET);
      ClearOperands();
      return;
    }
    // No EI with proper surroundings was found, so qpdf's own search gets a try. It has to be told
    // beforehand that image data comes next, or it would split the bytes into tokens.
    tok.expectInlineImage(input);
    QPDFTokenizer::Token img = tok.readToken(input, "content", true);
    const bool whole = img.getType() == QPDFTokenizer::tt_inline_image;
    if (!whole) NoteSkip("inline image without EI: its data and what follows it are left out");
    // Without a complete image the element is still added, with its dictionary and empty data, so
    // that it keeps its place in the order of the content.
    InlineImage(whole ? img.getValue() : std::string());
    ClearOperands();
  }

  // Turns one token into an operand and calls ReadObject for an opening bracket, which calls back
  // here for its items. depth counts these levels and is what ReadObject limits.
  bool ReadOperand(const QPDFTokenizer::Token& t, std::shared_ptr<InputSource>& input, QPDFTokenizer& tok, Operand& o,
                   int depth) {
    switch (t.getType()) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real:
        o.kind = Operand::kNumber;
        o.integer = t.getType() == QPDFTokenizer::tt_integer;
        o.num = ParseNumber(t.getValue());
        if (!std::isfinite(o.num)) o.num = 0;
        return true;
      case QPDFTokenizer::tt_name:
        o.kind = Operand::kName;
        // The bytes are stored in texts_ and the operand keeps a view of them. The leading slash
        // is cut here, as the plain reader's names have none either; ToObject puts it back.
        o.text = texts_.emplace_back(t.getValue().substr(1));
        return true;
      case QPDFTokenizer::tt_string:
        o.kind = Operand::kString;
        o.text = texts_.emplace_back(t.getValue());
        return true;
      case QPDFTokenizer::tt_bool:
        o.kind = Operand::kBool;
        o.num = t.getValue() == "true";
        return true;
      case QPDFTokenizer::tt_null:
        o.kind = Operand::kNull;
        return true;
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open: {
        QPDFObjectHandle obj = ReadObject(t.getType() == QPDFTokenizer::tt_dict_open, input, tok, depth + 1);
        o.kind = Operand::kObject;
        // Taken after ReadObject has returned, since inner arrays push themselves first. For [[1
        // 2] 3] the inner array lands at 0 and the outer one at 1, which is the index this operand
        // needs.
        o.index = static_cast<std::uint32_t>(objects_.size());
        objects_.push_back(std::move(obj));
        return true;
      }
      default:
        return false;  // comments, stray closers, bad tokens
    }
  }

  QPDFObjectHandle ToObject(const Operand& o) const {
    switch (o.kind) {
      case Operand::kNumber:
        // Below 9.0e15 a double holds whole numbers exactly, so the conversion loses nothing.
        // Larger ones become reals, which also keeps the cast within the range of long long.
        if (o.integer && std::fabs(o.num) < 9.0e15) return QPDFObjectHandle::newInteger(static_cast<long long>(o.num));
        return QPDFObjectHandle::newReal(o.num, 6, true);
      case Operand::kName:
        return QPDFObjectHandle::newName(std::string("/").append(o.text));
      case Operand::kString:
        return QPDFObjectHandle::newString(std::string(o.text));
      case Operand::kBool:
        return QPDFObjectHandle::newBool(o.num != 0);
      case Operand::kObject:
        // The handle made by ReadObject is returned itself, so an array inside another one is not
        // built a second time.
        return objects_[o.index];
      default:
        return QPDFObjectHandle::newNull();
    }
  }

  // An array or dictionary of the content, to its closing token (bounded depth).
  QPDFObjectHandle ReadObject(bool dict, std::shared_ptr<InputSource>& input, QPDFTokenizer& tok, int depth) {
    // Nested brackets mean nested calls on the stack, so the depth has to end somewhere. The error
    // leaves through Run's caller chain as an exception, not as a skipped token.
    if (depth > kMaxObjectDepth) Raise(ErrorCode(kSysCos, kErrTooDeep));
    std::vector<QPDFObjectHandle> items;
    for (std::size_t n = 0;; ++n) {
      QPDFTokenizer::Token t = tok.readToken(input, "content", true);
      const auto type = t.getType();
      // An array or dictionary cut off by the end of the content is closed there with the items
      // read so far. The token count puts the same kind of end to one that is too long.
      if (type == QPDFTokenizer::tt_eof || n > 1'000'000) break;
      // Only the matching bracket closes the object. The other kind is refused by ReadOperand as
      // no operand and skipped.
      if (type == (dict ? QPDFTokenizer::tt_dict_close : QPDFTokenizer::tt_array_close)) break;
      Operand o;
      if (ReadOperand(t, input, tok, o, depth)) items.push_back(ToObject(o));
    }
    if (!dict) return QPDFObjectHandle::newArray(items);
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    // Items are taken in pairs. "<< /A 1 /B >>" has three, so /A gets 1 and /B is dropped; a pair
    // whose first item is no name is passed over without shifting the pairs after it.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
      if (items[i].isName()) d.replaceKey(items[i].getName(), items[i + 1]);
    return d;
  }

  // ---------------------------------------------------------------- operands
  double Num(std::size_t i) const {
    // A missing operand and one of another kind raise the same error, which Dispatch records
    // against the operator.
    if (i >= ops_.size() || ops_[i].kind != Operand::kNumber) Raise(ErrorCode(kSysCos, kErrBadObject));
    return ops_[i].num;
  }
  std::string_view Name(std::size_t i) const {
    if (i >= ops_.size() || ops_[i].kind != Operand::kName) Raise(ErrorCode(kSysCos, kErrBadObject));
    return ops_[i].text;
  }
  void Need(std::size_t n) const {
    if (ops_.size() < n) Raise(ErrorCode(kSysCos, kErrBadObject));
  }
  // The last n operands (extra leading operands are ignored, as readers do).
  std::size_t Base(std::size_t n) const {
    // For "9 1 0 0 RG" there are four operands and n is 3, so the result is 1 and the colour is 1
    // 0 0. Operators add their offsets to this base rather than count from zero.
    Need(n);
    return ops_.size() - n;
  }

  QPDFObjectHandle Resource(const char* category, std::string_view name) const {
    // Gives null for a missing category as well as a missing name; callers that need the resource
    // turn null into an error themselves.
    QPDFObjectHandle res = H(resources_);
    if (!res.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle cat = res.getKey(category);
    return cat.isDictionary() ? cat.getKey(std::string("/").append(name)) : QPDFObjectHandle::newNull();
  }

  PDEGraphicState& Gs() {
    // Copy on write. In "1 w ... S 2 w ... S" the first path shares the state after S, so the
    // second w copies it and the first path keeps width 1. Take the reference anew after anything
    // that may share the state, such as Add or q.
    if (state_.gs.use_count() > 1) state_.gs = std::make_shared<PDEGraphicState>(*state_.gs);
    return *state_.gs;
  }

  // ---------------------------------------------------------------- colour
  ColorSpaceRec* Space(QPDFObjectHandle cs) { return SpaceFor(s_.doc, *s_.spaces, cs); }
  ColorSpaceRec* deviceSpaces_[3] = {};  // DeviceGray, DeviceRGB, DeviceCMYK, once asked for

  ColorSpaceRec* NamedSpace(std::string_view name) {
    static const char* const kDevice[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"};
    // These four names stand for themselves and are not looked up, so an entry of the same name in
    // the resources does not change them.
    for (const char* d : kDevice)
      if (name == d) return Space(QPDFObjectHandle::newName(std::string("/").append(name)));
    QPDFObjectHandle cs = Resource("/ColorSpace", name);
    if (cs.isNull()) Raise(ErrorCode(kSysCos, kErrBadObject));
    return Space(cs);
  }

  static void InitialColour(const ColorSpaceRec* cs, PDEColorValue& v) {
    // Starts from an empty value, which also drops a pattern left by an earlier colour.
    v = PDEColorValue{};
    v.count = cs->comps;
    const ASFixed start = cs->startsAtOne ? fixedOne : 0;
    for (ASInt32 i = 0; i < v.count; ++i) v.color[i] = start;
    // Gives 0 0 0 1, black in DeviceCMYK, where the loop above has set four zeros.
    if (cs->cmyk) v.color[3] = fixedOne;
  }

  void SetSpace(bool stroke, ColorSpaceRec* cs) {
    PDEGraphicState& g = Gs();
    (stroke ? g.strokeColorSpace : g.fillColorSpace) = cs;
    InitialColour(cs, stroke ? g.strokeColorValue : g.fillColorValue);
    // Choosing a space also resets the colour to the initial one of that space, so both bits are
    // set: the value now comes from the content as well.
    g.wasSet |=
        stroke ? (kPDEStrokeCSpaceWasSet | kPDEStrokeCValueWasSet) : (kPDEFillCSpaceWasSet | kPDEFillCValueWasSet);
  }

  void SetValues(bool stroke, bool withPattern) {
    PDEGraphicState& g = Gs();
    PDEColorValue v;
    std::size_t n = ops_.size();
    // For SCN and scn a name in last place is the pattern; numbers before it are the colour an
    // uncoloured pattern is painted with. "0.2 0.4 /P1 scn" leaves n at 2 and the values 0.2 and
    // 0.4.
    if (withPattern && n > 0 && ops_[n - 1].kind == Operand::kName) {
      v.pattern = Wrap(Resource("/Pattern", ops_[n - 1].text), s_.doc);
      --n;
    }
    const std::size_t count = std::min<std::size_t>(n, kPDEMaxColorComps);
    // With more numbers than the array holds, the last ones are kept. The value is built in v and
    // assigned when complete, so an operand of the wrong kind leaves the current colour as it was.
    for (std::size_t i = 0; i < count; ++i) v.color[i] = ASFloatToFixed(Num(n - count + i));
    v.count = static_cast<ASInt32>(count);
    (stroke ? g.strokeColorValue : g.fillColorValue) = v;
    g.wasSet |= stroke ? kPDEStrokeCValueWasSet : kPDEFillCValueWasSet;
  }

  void DeviceColour(bool stroke, const char* space, std::size_t comps) {
    // Checked before the space changes: with too few operands the operator fails and both space
    // and colour stay.
    const std::size_t b = Base(comps);
    // The document keeps one space of each family: it is looked up once per content.
    ColorSpaceRec*& device = deviceSpaces_[comps == 1 ? 0 : comps == 3 ? 1 : 2];
    if (!device) device = Space(QPDFObjectHandle::newName(space));
    SetSpace(stroke, device);
    // Asked for again after SetSpace, which may have put a copy in place of the state.
    PDEGraphicState& g = Gs();
    PDEColorValue& v = stroke ? g.strokeColorValue : g.fillColorValue;
    for (std::size_t i = 0; i < comps; ++i) v.color[i] = ASFloatToFixed(Num(b + i));
  }

  void SetDash(QPDFObjectHandle array, double phase) {
    PDEGraphicState& g = Gs();
    // The old dash goes first. An empty array, or something that is no array, leaves the count at
    // 0; items that are not numbers are left out and the rest closes up, to at most kPDEMaxDash.
    g.dashCount = 0;
    if (array.isArray())
      for (int i = 0; i < array.getArrayNItems() && g.dashCount < kPDEMaxDash; ++i)
        if (array.getArrayItem(i).isNumber())
          g.dash[g.dashCount++] = ASFloatToFixed(array.getArrayItem(i).getNumericValue());
    g.dashPhase = ASFloatToFixed(phase);
    g.wasSet |= kPDEDashWasSet;
  }

  void ExtGState(std::string_view name) {
    QPDFObjectHandle d = Resource("/ExtGState", name);
    if (!d.isDictionary()) Raise(ErrorCode(kSysCos, kErrBadObject));
    PDEGraphicState& g = Gs();
    if ((g.wasSet & kPDEExtGStateWasSet) && H(g.extGState).isDictionary()) {
      // A second gs keeps what the first set: the element's ExtGState is the two merged, the
      // later entries winning (OP without op sets both; TR and TR2 set the one transfer, so a
      // later TR replaces an earlier TR2, which would otherwise come first).
      QPDFObjectHandle merged = QPDFObjectHandle::newDictionary();
      QPDFObjectHandle before = H(g.extGState);
      // The merge goes into a new dictionary. Writing into either of the two would change the
      // resource itself, and with it other uses of that graphics state.
      for (const std::string& key : before.getKeys()) merged.replaceKey(key, before.getKey(key));
      for (const std::string& key : d.getKeys()) merged.replaceKey(key, d.getKey(key));
      // With an earlier /op false and a later dictionary holding just /OP true, plain merging
      // would keep false for filling. The later /OP stands for both, so it is copied to /op.
      if (d.hasKey("/OP") && !d.hasKey("/op")) merged.replaceKey("/op", d.getKey("/OP"));
      if (d.hasKey("/TR") && !d.hasKey("/TR2")) merged.removeKey("/TR2");
      d = merged;
    }
    g.extGState = Wrap(d, s_.doc);
    g.wasSet |= kPDEExtGStateWasSet;
    // An entry that is missing or of another type leaves the parameter and its WasSet bit alone.
    // The helper below does the same for whole numbers and forces them into 0 to 2, the range of
    // cap and join styles.
    auto num = [&](const char* key, ASFixed& out, ASUns32 bit) {
      QPDFObjectHandle v = d.getKey(key);
      if (v.isNumber()) out = ASFloatToFixed(v.getNumericValue()), g.wasSet |= bit;
    };
    auto integer = [&](const char* key, ASInt32& out, ASUns32 bit) {
      QPDFObjectHandle v = d.getKey(key);
      if (v.isInteger()) out = static_cast<ASInt32>(std::clamp<long long>(v.getIntValue(), 0, 2)), g.wasSet |= bit;
    };
    num("/LW", g.lineWidth, kPDELineWidthWasSet);
    num("/ML", g.miterLimit, kPDEMiterLimitWasSet);
    num("/FL", g.flatness, kPDEFlatnessWasSet);
    integer("/LC", g.lineCap, kPDELineCapWasSet);
    integer("/LJ", g.lineJoin, kPDELineJoinWasSet);
    QPDFObjectHandle ri = d.getKey("/RI");
    if (ri.isName()) g.renderingIntent = ASAtomFromString(ri.getName().c_str() + 1), g.wasSet |= kPDEIntentWasSet;
    QPDFObjectHandle dash = d.getKey("/D");
    // The entry is a pair of dash array and phase, such as [[3 2] 0]; another shape leaves the
    // current dash in force.
    if (dash.isArray() && dash.getArrayNItems() == 2 && dash.getArrayItem(1).isNumber())
      SetDash(dash.getArrayItem(0), dash.getArrayItem(1).getNumericValue());
    if (d.hasKey("/SMask")) {
      const double* c = state_.ctm;
      g.softMaskMatrix = ASFixedMatrix{ASFloatToFixed(c[0]), ASFloatToFixed(c[1]), ASFloatToFixed(c[2]),
                                       ASFloatToFixed(c[3]), ASFloatToFixed(c[4]), ASFloatToFixed(c[5])};
    }
  }

  // ---------------------------------------------------------------- elements
  template <class T>
  T* Add(T* e, bool withState = true) {
    // Takes over the reference of a new element before the budget is checked, so a refusal frees
    // it. The caller may go on using the returned pointer because the element list holds it.
    Ref<ElementRec> ref(e);
    // The count rises even when the element is refused, so after the limit further elements of the
    // same acquisition are refused too, in whichever form they stand.
    if (++s_.elements > kMaxElementsPerAcquisition) Raise(ErrorCode(kSysCos, kErrTooLarge));
    if (withState) {
      // The matrix is copied while the graphic state is shared; a later cm or colour operator
      // changes neither for this element.
      std::memcpy(e->m, state_.ctm, sizeof e->m);
      e->gs = state_.gs;
    }
    e->clip = state_.clip;
    // The last target is the innermost open container, or the content itself when none is open.
    targets_.back()->elems.push_back(ref);
    return e;
  }

  void Paint(ASInt32 op, bool close) {
    // For s and b the close is written into the path before it is stored, so the element and a
    // clip made from the same path both have it.
    if (close && !path_.empty()) path_.push_back(kPDEClosePath);
    // The operator n paints nothing and adds no element; it is there to end a path that may become
    // a clip below.
    if (op != kPDEInvisible && !path_.empty()) {
      auto* p = Add(new PathRec);
      p->data = path_;
      p->paintOp = op;
    }
    // Done after the element was added, so the path that carries W is itself drawn under the old
    // clip and the new one begins with what follows. An empty path leaves the clip unchanged.
    if (pendingClip_ && !path_.empty()) {
      auto* c = new PathRec;
      std::memcpy(c->m, state_.ctm, sizeof c->m);
      c->gs = state_.gs;
      c->data = path_;
      // The paint operation of a clip path tells its rule, non-zero or even-odd, in place of a
      // fill or stroke.
      c->paintOp = pendingClip_;
      Ref<ElementRec> clipPath(c);
      // A new record instead of an addition to the current one, which elements already placed and
      // states saved by q still use. Q then restores the wider clip by its pointer.
      Ref<ClipRec> next(new ClipRec);
      next->elems = state_.clip->elems;  // shares the elements of the clip it extends
      next->elems.push_back(clipPath);
      state_.clip = next;
    }
    path_.clear();
    pendingClip_ = 0;
  }

  void PathPoints(ASInt32 kind, std::size_t n) {
    const std::size_t b = Base(n);
    // Any earlier segment counts as a start, so a line may follow a rectangle. A path that begins
    // with l, c, v or y is refused.
    if (kind != kPDEMoveTo && path_.empty()) Raise(ErrorCode(kSysCos, kErrBadObject));  // no current point
    path_.push_back(static_cast<float>(kind));
    for (std::size_t i = 0; i < n; ++i) path_.push_back(static_cast<float>(Num(b + i)));
  }

  void DoXObject(std::string_view name) {
    QPDFObjectHandle x = Resource("/XObject", name);
    if (!x.isStream()) Raise(ErrorCode(kSysCos, kErrBadObject));
    QPDFObjectHandle sub = x.getDict().getKey("/Subtype");
    const std::string st = sub.isName() ? sub.getName() : "";
    if (st == "/Image") {
      // Keeps a reference to the image's stream; its data is not read here. PDEImageGetAttrs and
      // PDEImageOpenDataStm do that when asked.
      Add(new XObjRec(kPDEImage))->cos = Wrap(x, s_.doc);
    } else if (st == "/PS") {
      Add(new XObjRec(kPDEPS))->cos = Wrap(x, s_.doc);
    } else if (st == "/Form") {
      // In the list before its content is read: when one of the checks below raises, the form
      // stays as an element with its place and clip, and PDEFormGetContent gives null for it.
      auto* f = Add(new FormRec);
      f->cos = Wrap(x, s_.doc);
      // A form read once is kept by its object and the resources it is read with: its own (the
      // same for every drawing of it), else those around it.
      QPDFObjectHandle dict = x.getDict();
      QPDFObjectHandle res = dict.getKey("/Resources");
      const bool own = res.isDictionary();
      if (!own) res = H(resources_);
      // The resources around the form stay those of this content: their identity is made once.
      if (!own && !inheritedKnown_) inheritedKey_ = ResourcesKey(res, false), inheritedKnown_ = true;
      const std::string key = FormKey(x, own ? std::string_view("own") : std::string_view(inheritedKey_));
      const auto read = x.isIndirect() ? s_.forms.find(key) : s_.forms.end();
      if (read != s_.forms.end()) {
        // A known form needs no second look at its dictionary: the matrix found at the first
        // reading is copied along with the content.
        std::memcpy(f->formMatrix, read->second.matrix, sizeof f->formMatrix);
      } else {
        QPDFObjectHandle m = dict.getKey("/Matrix");
        if (m.isArray() && m.getArrayNItems() == 6)
          for (int i = 0; i < 6; ++i)
            if (m.getArrayItem(i).isNumber()) f->formMatrix[i] = m.getArrayItem(i).getNumericValue();
      }
      // Applies to forms from the table as well, so whether a form is refused at this depth does
      // not depend on having been read before.
      if (formDepth_ + 1 > kPDEMaxFormDepth) Raise(ErrorCode(kSysCos, kErrTooDeep));
      if (read != s_.forms.end()) {
        f->content = read->second.content;
        return;
      }
      // The key is in the set from here until the form has been read. If the form draws itself,
      // directly or through others, the insertion fails and the inner drawing is refused, while
      // the outer one goes on.
      if (!s_.formsBeingRead.insert(key).second) Raise(ErrorCode(kSysCos, kErrTooDeep));
      // Removes the key however the block is left, also by an exception. A key left behind would
      // make later drawings of the form look like recursion.
      struct Done {
        std::set<std::string>& set;
        const std::string& key;
        ~Done() { set.erase(key); }
      } done{s_.formsBeingRead, key};
      Ref<ContentRec> content(new ContentRec);
      // The inner interpreter starts with an identity matrix and a default state, not with those
      // of the drawing content. Because of that its elements do not depend on where the form is
      // drawn and can be shared.
      Interpreter inner(s_, Wrap(res, s_.doc), content.get(), formDepth_ + 1);
      inner.Run(StreamBytes(Wrap(x, s_.doc), cosOpenFiltered));
      for (ASErrorCode e : inner.errors) AddError(e);  // the inner content noted its own
      content->errors = inner.errors;
      f->content = content;
      // Kept once reading has finished; a form whose stream could not be read raises before this
      // and is tried again at its next drawing.
      if (x.isIndirect()) {
        FormRead& kept = s_.forms[key];
        kept.content = content;
        std::memcpy(kept.matrix, f->formMatrix, sizeof kept.matrix);
      }
    } else {
      Raise(ErrorCode(kSysCos, kErrBadObject));
    }
  }

  void BeginContainer(std::string_view tag, QPDFObjectHandle dict, bool point) {
    // The list holds the content itself besides the open containers, so exactly
    // kPDEMaxContainerDepth containers may be open at once. Marked points open nothing and are not
    // limited.
    if (!point && targets_.size() > static_cast<std::size_t>(kPDEMaxContainerDepth))
      Raise(ErrorCode(kSysCos, kErrTooDeep));
    auto* c = Add(new ContainerRec(point ? kPDEPlace : kPDEContainer), false);
    c->tag = ASAtomFromString(std::string(tag).c_str());
    c->dict = Wrap(dict, s_.doc);
    if (point) return;
    c->content = Ref<ContentRec>(new ContentRec);
    // From now on elements go into the container's content until EMC. The bare pointer is good
    // because the container, already in the list of its parent, owns that content.
    targets_.push_back(c->content.get());
  }
  void EndContainer() {
    // The first target is the content itself and stays, so an EMC too many does nothing. Run uses
    // this at the end to close containers that were left open.
    if (targets_.size() > 1) targets_.pop_back();
  }
  // The second operand of BDC and DP is either the dictionary itself or a name to be found under
  // /Properties; other kinds give null.
  QPDFObjectHandle Properties(std::size_t i) {
    if (i < ops_.size() && ops_[i].kind == Operand::kObject) return objects_[ops_[i].index];
    if (i < ops_.size() && ops_[i].kind == Operand::kName) return Resource("/Properties", ops_[i].text);
    return QPDFObjectHandle::newNull();
  }

  void InlineImage(std::string data) {
    // The dictionary entries were read as operands since BI.
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    // BI clears the operand list when it ends, so what lies here are the pairs between BI and ID.
    // A pair without a name in front is skipped.
    for (std::size_t i = 0; i + 1 < ops_.size(); i += 2)
      if (ops_[i].kind == Operand::kName) d.replaceKey(std::string("/").append(ops_[i].text), ToObject(ops_[i + 1]));
    auto* im = Add(new XObjRec(kPDEImage));
    im->inlineDict = Wrap(d, s_.doc);
    // The data token runs to EI and holds the white space before it: trim unfiltered data to
    // its size.
    auto entry = [&](const char* a, const char* b) {
      QPDFObjectHandle v = d.getKey(a);
      return v.isNull() ? d.getKey(b) : v;
    };
    QPDFObjectHandle w = entry("/W", "/Width"), h = entry("/H", "/Height"), bpc = entry("/BPC", "/BitsPerComponent");
    QPDFObjectHandle filter = entry("/F", "/Filter"), cs = entry("/CS", "/ColorSpace"),
                     mask = entry("/IM", "/ImageMask");
    im->resources = resources_;
    // One component holds for masks and for images without a colour space; known turns false when
    // the space cannot be resolved, and then no size is worked out.
    long long comps = 1;
    bool known = true;
    if (!cs.isNull() && !(mask.isBool() && mask.getBoolValue())) {
      // A resource name or an array: the space's own component count. A space that cannot be
      // resolved leaves the data whole; the image's attributes report the error.
      try {
        comps =
            Space(ImageSpace(cs, CosObjGetType(resources_) == CosDict ? H(resources_) : QPDFObjectHandle::newNull()))
                ->comps;
      } catch (...) {
        known = false;
      }
    }
    // Filtered data has a length the dictionary does not tell, so it is kept up to EI as it is.
    if (known && comps > 0 && filter.isNull() && w.isInteger() && h.isInteger()) {
      const long long bits = mask.isBool() && mask.getBoolValue() ? 1 : bpc.isInteger() ? bpc.getIntValue() : 8;
      const long long W = w.getIntValue(), H = h.getIntValue();
      // These limits keep the product W * comps * bits far inside 64 bits; outside them the data
      // is left whole.
      if (W > 0 && H > 0 && W < (1 << 20) && H < (1 << 20) && bits > 0 && bits <= 16) {
        // Rows are filled up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 10
        // RGB pixels of 8 bits take 30. That times the height is the size.
        const unsigned long long size =
            static_cast<unsigned long long>((W * comps * bits + 7) / 8) * static_cast<unsigned long long>(H);
        // Shortens only. Data that ends too early keeps its length and is not padded.
        if (size < data.size()) data.resize(static_cast<std::size_t>(size));
      }
    }
    im->inlineData = std::move(data);
  }

  // ---------------------------------------------------------------- text
  const FontMetrics& Metrics() {
    // Reading a font's widths is costly compared with showing a string, so the result is kept for
    // the session and found again by the font's identity.
    QPDFObjectHandle f = H(state_.text.font);
    const std::string key =
        f.isIndirect() ? std::to_string(f.getObjectID()) + " " + std::to_string(f.getGeneration()) : f.unparse();
    auto it = s_.fonts.find(key);
    if (it == s_.fonts.end()) it = s_.fonts.emplace(key, ReadMetrics(f)).first;
    return it->second;
  }

  // Moves the text matrix by tx text-space units along the line.
  void Advance(double tx) {
    // The move is put in front of the matrix, so it is measured in text space. With a text matrix
    // that scales by 2, tx = 5 moves the position by 10.
    const double t[6] = {1, 0, 0, 1, tx, 0};
    Concat(state_.text.tm, t, state_.text.tm);
  }

  // A run for the shown bytes; the text matrix moves past them by the font's widths.
  void ShowText(std::string_view bytes) {
    // text_ is set between BT and ET only. The check comes first, so a refused string neither adds
    // a run nor moves the text matrix.
    if (!text_) Raise(ErrorCode(kSysCos, kErrBadObject));  // outside BT ... ET
    TextState& ts = state_.text;
    TextRun r;
    r.bytes = bytes;
    r.font = ts.font;
    r.size = ts.size;
    r.charSpacing = ts.charSpacing;
    r.wordSpacing = ts.wordSpacing;
    r.hScale = ts.hScale;
    r.rise = ts.rise;
    r.renderMode = ts.renderMode;
    // Copied now, because the end of this function moves the matrix past the string.
    std::memcpy(r.tm, ts.tm, sizeof r.tm);
    r.gs = state_.gs;
    r.resources = resources_;
    text_->runs.push_back(std::move(r));
    TextRun& run = text_->runs.back();
    const FontMetrics& m = Metrics();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    double tx = 0, ty = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      std::uint32_t code = p[i];
      std::size_t len = 1;
      bool valid = true;
      // In a composite font the CMap decides how many bytes make a code; a simple font has one
      // byte per code.
      if (m.composite) len = m.cmap->Split(p + i, bytes.size() - i, &code, &valid);
      // A length of zero would leave i where it is and the loop would not end.
      if (len == 0) break;
      // Bytes that form no valid code are stepped over; they add neither to the count nor to the
      // width.
      if (!valid) {
        i += len;
        continue;
      }
      ++run.chars;
      // Word spacing applies to the single-byte code 32 only.
      const double spacing = ts.charSpacing + (len == 1 && code == 32 ? ts.wordSpacing : 0);
      if (m.Vertical()) {
        // Vertical writing moves along y and does not use the horizontal scale. The width is
        // looked up by CID, not by the code in the string.
        ty += m.VerticalAdvance(m.cmap->CID(code, len)) / 1000 * ts.size + spacing;
      } else {
        const long long key =
            m.composite ? static_cast<long long>(m.cmap->CID(code, len)) : static_cast<long long>(code);
        // Widths are in thousandths of the font size: width 500 at size 12 moves 6 units, plus the
        // spacing; a horizontal scale of 0.5 halves the whole sum.
        tx += (m.Width(key) / 1000 * ts.size + spacing) * ts.hScale;
      }
      i += len;
    }
    run.advance[0] = tx;
    run.advance[1] = ty;
    if (m.Vertical()) {
      const double t[6] = {1, 0, 0, 1, 0, ty};
      Concat(state_.text.tm, t, state_.text.tm);
    } else {
      Advance(tx);
    }
  }
  void NextLine(double tx, double ty) {
    const double t[6] = {1, 0, 0, 1, tx, ty};
    // The new line is measured from the start of the last one, not from where its text ended, so
    // the widths of the glyphs shown do not shift it.
    Concat(state_.text.tlm, t, state_.text.tlm);
    std::memcpy(state_.text.tm, state_.text.tlm, sizeof state_.text.tm);
  }

  void Operator(std::string_view op) {
    // Operators are told apart by length first, then by letter, so the frequent one-letter ones
    // are found without comparing strings. Words that match nothing fall through to the end of the
    // function.
    const char c0 = op[0], c1 = op.size() > 1 ? op[1] : '\0';
    const std::size_t len = op.size();
    if (len == 1) {
      switch (c0) {
        case 'q':
          if (stack_.size() >= static_cast<std::size_t>(kPDEMaxSaveDepth)) Raise(ErrorCode(kSysCos, kErrTooDeep));
          // A cheap copy: graphic state and clip are shared by pointer and separate at the next
          // change.
          stack_.push_back(state_);
          return;
        case 'Q':
          // A Q without its q is ignored, and the current state stays.
          if (!stack_.empty()) state_ = stack_.back(), stack_.pop_back();
          return;
        case 'w': {
          const std::size_t b = Base(1);
          // The operand is read before the WasSet bit is set, so a bad operand leaves the bit
          // untouched. The other one-value parameters below follow the same order.
          Gs().lineWidth = ASFloatToFixed(Num(b));
          Gs().wasSet |= kPDELineWidthWasSet;
          return;
        }
        case 'J': {
          const std::size_t b = Base(1);
          Gs().lineCap = static_cast<ASInt32>(std::clamp(Num(b), 0.0, 2.0));
          Gs().wasSet |= kPDELineCapWasSet;
          return;
        }
        case 'j': {
          const std::size_t b = Base(1);
          Gs().lineJoin = static_cast<ASInt32>(std::clamp(Num(b), 0.0, 2.0));
          Gs().wasSet |= kPDELineJoinWasSet;
          return;
        }
        case 'M': {
          const std::size_t b = Base(1);
          Gs().miterLimit = ASFloatToFixed(Num(b));
          Gs().wasSet |= kPDEMiterLimitWasSet;
          return;
        }
        case 'i': {
          const std::size_t b = Base(1);
          Gs().flatness = ASFloatToFixed(Num(b));
          Gs().wasSet |= kPDEFlatnessWasSet;
          return;
        }
        case 'd': {
          const std::size_t b = Base(2);
          if (ops_[b].kind != Operand::kObject) Raise(ErrorCode(kSysCos, kErrBadObject));
          SetDash(objects_[ops_[b].index], Num(b + 1));
          return;
        }
        case 'm':
          PathPoints(kPDEMoveTo, 2);
          return;
        case 'l':
          PathPoints(kPDELineTo, 2);
          return;
        case 'c':
          PathPoints(kPDECurveTo, 6);
          return;
        case 'v':
          PathPoints(kPDECurveToV, 4);
          return;
        case 'y':
          PathPoints(kPDECurveToY, 4);
          return;
        case 'h':
          if (!path_.empty()) path_.push_back(kPDEClosePath);
          return;
        case 'S':
          Paint(kPDEStroke, false);
          return;
        case 's':
          Paint(kPDEStroke, true);
          return;
        case 'f':
        case 'F':
          Paint(kPDEFill, false);
          return;
        case 'B':
          Paint(kPDEFill | kPDEStroke, false);
          return;
        case 'b':
          Paint(kPDEFill | kPDEStroke, true);
          return;
        case 'n':
          Paint(kPDEInvisible, false);
          return;
        case 'W':
          // W just leaves a note; the clip changes at the next painting operator, n included, in
          // Paint.
          pendingClip_ = kPDEClipNonZero;
          return;
        case 'G':
          DeviceColour(true, "/DeviceGray", 1);
          return;
        case 'g':
          DeviceColour(false, "/DeviceGray", 1);
          return;
        case 'K':
          DeviceColour(true, "/DeviceCMYK", 4);
          return;
        case 'k':
          DeviceColour(false, "/DeviceCMYK", 4);
          return;
        case '\'': {
          // Asked for before the line moves, so that a missing string leaves the text position
          // unchanged.
          const std::size_t b = Base(1);
          NextLine(0, -state_.text.leading);
          ShowText(ops_[b].text);
          return;
        }
        case '"': {
          const std::size_t b = Base(3);
          // The operands come as word spacing, character spacing, string. Both spacings stay in
          // force for later strings, as if set by Tw and Tc.
          state_.text.wordSpacing = Num(b);
          state_.text.charSpacing = Num(b + 1);
          NextLine(0, -state_.text.leading);
          ShowText(ops_[b + 2].text);
          return;
        }
        default:
          break;
      }
    } else if (len == 2) {
      if (c0 == 'c' && c1 == 'm') {
        const std::size_t b = Base(6);
        const double m[6] = {Num(b), Num(b + 1), Num(b + 2), Num(b + 3), Num(b + 4), Num(b + 5)};
        // The new matrix acts before the current one. With a current scale of 2, "1 0 0 1 10 0 cm"
        // moves by 20 in the outer space.
        Concat(state_.ctm, m, state_.ctm);
        return;
      }
      if (c0 == 'r' && c1 == 'e') {
        const std::size_t b = Base(4);
        // Stored as one segment with x, y, width and height rather than four lines; it needs no
        // current point.
        path_.push_back(kPDERect);
        for (int i = 0; i < 4; ++i) path_.push_back(static_cast<float>(Num(b + static_cast<std::size_t>(i))));
        return;
      }
      if (op == "f*") return Paint(kPDEEoFill, false);
      if (op == "B*") return Paint(kPDEEoFill | kPDEStroke, false);
      if (op == "b*") return Paint(kPDEEoFill | kPDEStroke, true);
      if (op == "W*") {
        pendingClip_ = kPDEClipEvenOdd;
        return;
      }
      if (op == "RG") return DeviceColour(true, "/DeviceRGB", 3);
      if (op == "rg") return DeviceColour(false, "/DeviceRGB", 3);
      if (op == "CS" || op == "cs") return SetSpace(op == "CS", NamedSpace(Name(Base(1))));
      if (op == "SC" || op == "sc") return SetValues(op == "SC", false);
      if (op == "ri") {
        Gs().renderingIntent = ASAtomFromString(std::string(Name(Base(1))).c_str());
        Gs().wasSet |= kPDEIntentWasSet;
        return;
      }
      if (op == "gs") return ExtGState(Name(Base(1)));
      if (op == "Do") return DoXObject(Name(Base(1)));
      if (op == "sh") {
        QPDFObjectHandle sh = Resource("/Shading", Name(Base(1)));
        if (sh.isNull()) Raise(ErrorCode(kSysCos, kErrBadObject));
        // The element keeps the shading, the matrix and the clip; the clip is what bounds the
        // painted area, since sh has no path.
        Add(new XObjRec(kPDEShading))->cos = Wrap(sh, s_.doc);
        return;
      }
      if (op == "BT") {
        text_ = Ref<TextRec>(new TextRec);
        // Both matrices start afresh with every BT. Font, size, spacing and leading do not; they
        // belong to the state and carry over.
        std::memcpy(state_.text.tm, kIdentity, sizeof kIdentity);
        std::memcpy(state_.text.tlm, kIdentity, sizeof kIdentity);
        return;
      }
      if (op == "ET") {
        // A text object that showed nothing leaves no element.
        if (text_ && !text_->runs.empty()) {
          TextRec* t = text_.get();
          // Add takes over one reference, while text_ still holds the first until it is reset
          // below.
          ++t->refs;
          Add(t);
          // Runs shown in a clipping mode (4 to 7) add the text to the clip of what follows.
          bool clips = false;
          for (const TextRun& r : t->runs) clips = clips || r.renderMode >= 4;
          if (clips) {
            // A further reference for the clip's list. The text itself was placed under the older
            // clip, so it and the new clip do not hold each other.
            ++t->refs;
            Ref<ElementRec> clipText(t);
            Ref<ClipRec> next(new ClipRec);
            next->elems = state_.clip->elems;
            next->elems.push_back(clipText);
            state_.clip = next;
          }
        }
        text_ = Ref<TextRec>();
        return;
      }
      if (op == "Tf") {
        const std::size_t b = Base(2);
        state_.text.font = Wrap(Resource("/Font", Name(b)), s_.doc);
        state_.text.size = Num(b + 1);
        return;
      }
      if (op == "Td") {
        const std::size_t b = Base(2);
        NextLine(Num(b), Num(b + 1));
        return;
      }
      if (op == "TD") {
        const std::size_t b = Base(2);
        // Sets the leading to the distance moved: "0 -14 TD" makes it 14, and a following T* then
        // moves by (0, -14) again.
        state_.text.leading = -Num(b + 1);
        NextLine(Num(b), Num(b + 1));
        return;
      }
      if (op == "Tm") {
        const std::size_t b = Base(6);
        // Replaces the matrices instead of multiplying with them, and sets the line start too, so
        // a later Td counts from here.
        for (int i = 0; i < 6; ++i) state_.text.tlm[i] = state_.text.tm[i] = Num(b + static_cast<std::size_t>(i));
        return;
      }
      if (op == "T*") return NextLine(0, -state_.text.leading);
      if (op == "TL") {
        state_.text.leading = Num(Base(1));
        return;
      }
      if (op == "Tc") {
        state_.text.charSpacing = Num(Base(1));
        return;
      }
      if (op == "Tw") {
        state_.text.wordSpacing = Num(Base(1));
        return;
      }
      if (op == "Tz") {
        state_.text.hScale = Num(Base(1)) / 100;
        return;
      }
      if (op == "Ts") {
        state_.text.rise = Num(Base(1));
        return;
      }
      if (op == "Tr") {
        state_.text.renderMode = static_cast<ASInt32>(std::clamp(Num(Base(1)), 0.0, 7.0));
        return;
      }
      if (op == "Tj") {
        const std::size_t b = Base(1);
        ShowText(ops_[b].text);
        return;
      }
      if (op == "TJ") {
        const std::size_t b = Base(1);
        if (ops_[b].kind != Operand::kObject || !objects_[ops_[b].index].isArray())
          Raise(ErrorCode(kSysCos, kErrBadObject));
        // Strings become runs of their own; a number between them moves the position back by
        // thousandths of the size. At size 12 the number -250 moves forward by 250 / 1000 * 12 = 3
        // units.
        for (QPDFObjectHandle e : objects_[ops_[b].index].getArrayAsVector()) {
          if (e.isString())
            ShowText(e.getStringValue());  // a new run at every number
          else if (e.isNumber() && state_.text.font.doc && Metrics().Vertical()) {
            const double t[6] = {1, 0, 0, 1, 0, -e.getNumericValue() / 1000 * state_.text.size};
            Concat(state_.text.tm, t, state_.text.tm);
          } else if (e.isNumber()) {
            Advance(-e.getNumericValue() / 1000 * state_.text.size * state_.text.hScale);
          }
        }
        return;
      }
      if (op == "MP") return BeginContainer(Name(Base(1)), QPDFObjectHandle::newNull(), true);
      if (op == "DP") {
        const std::size_t b = Base(2);
        return BeginContainer(Name(b), Properties(b + 1), true);
      }
      if (op == "BI") return;  // the dictionary follows as operands up to ID
      if (op == "BX") {
        ++compat_;
        return;
      }
      if (op == "EX") {
        if (compat_ > 0) --compat_;
        return;
      }
      if (op == "d0" || op == "d1") {
        // The first of the two operators counts and later ones are ignored. It is recorded at the
        // outermost target, so one inside marked content still marks the glyph procedure as a
        // whole.
        if (targets_.front()->glyphOp == 0) targets_.front()->glyphOp = op == "d0" ? 1 : 2;
        return;
      }
      if (op == "EI") return;
    } else {
      if (op == "SCN" || op == "scn") return SetValues(op == "SCN", true);
      if (op == "BMC") return BeginContainer(Name(Base(1)), QPDFObjectHandle::newNull(), false);
      if (op == "BDC") {
        const std::size_t b = Base(2);
        return BeginContainer(Name(b), Properties(b + 1), false);
      }
      if (op == "EMC") return EndContainer();
    }
    if (compat_ > 0) return;  // unknown operators between BX and EX are ignored
    // Kept as an element with its name, so that a reader can see that something was there. It has
    // a clip but no matrix or graphic state.
    auto* u = Add(new UnknownRec, false);
    u->op = std::string(op);
  }

  static constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

  Session& s_;
  CosObj resources_;
  int formDepth_;
  // A stack of bare pointers: first the content given to the constructor, then the contents of the
  // open containers, last the one that receives elements.
  std::vector<ContentRec*> targets_;
  std::vector<Operand> ops_;
  std::deque<std::string> texts_;  // a deque: the views of the operands stay valid as it grows
  std::vector<QPDFObjectHandle> objects_;
  std::string inheritedKey_;  // the identity of the resources, for the forms that inherit them
  bool inheritedKnown_ = false;
  std::vector<State> stack_;
  State state_;
  // In the layout of PathRec::data. Coordinates are stored as they were given; the matrix is
  // attached when the path is painted.
  std::vector<float> path_;
  ASInt32 pendingClip_ = 0;
  Ref<TextRec> text_;
  int compat_ = 0;
};

// The colour spaces of a document live as long as it: kept in a side table by document.
// (Each document is used by one thread at a time; the table of documents is shared.)
std::map<std::string, Ref<ColorSpaceRec>>& SpacesOf(PDDocRec* doc) {
  static std::mutex mutex;
  static std::map<PDDocRec*, std::shared_ptr<std::map<std::string, Ref<ColorSpaceRec>>>> table;
  // Guards the table of documents, not the map returned: that is used after the lock has ended, on
  // the strength of the rule above.
  std::lock_guard lock(mutex);
  auto& slot = table[doc];
  if (!slot) {
    slot = std::make_shared<std::map<std::string, Ref<ColorSpaceRec>>>();
    // The entry must go with the document. The key is just an address, and a later document at the
    // same address would otherwise find spaces of the old one. Pointers to its colour spaces that
    // nobody acquired end here as well.
    doc->onClose.push_back([doc] {
      std::lock_guard inner(mutex);
      table.erase(doc);
    });
  }
  return *slot;
}

template <class T>
T* As(PDEObject o, ASInt32 type) {
  // The one check behind the public accessors: null or an object of another kind raises
  // kErrBadArgument before the cast.
  if (!o || o->type != type) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return static_cast<T*>(o);
}
ElementRec* AsElement(PDEObject o) {
  // Lists the kinds that derive straight from PDEObjectRec and so have no matrix, state or clip. A
  // new kind of that sort has to be added here, or it would be cast to an element.
  if (!o || o->type == kPDEContent || o->type == kPDEColorSpace || o->type == kPDEClip || o->type == kPDEFont ||
      o->type == kPDEPattern || o->type == kPDEJPXImage)
    Raise(ErrorCode(kSysCos, kErrBadArgument));
  return static_cast<ElementRec*>(o);
}

}  // namespace

// ------------------------------------------------------------------------------- the API
namespace {
PDEContent Interpret(PDDocRec* doc, const std::string& data, CosObj resources) {
  if (!doc) Raise(ErrorCode(kSysCos, kErrBadArgument));
  Session s;
  s.doc = doc;
  s.spaces = &SpacesOf(doc);
  Ref<ContentRec> content(new ContentRec);
  Interpreter in(s, resources, content.get(), 0);
  in.Run(data);
  content->errors = in.errors;
  ContentRec* out = content.get();
  // The local Ref gives up its reference on return, so the caller's is added first. Until then the
  // Ref frees the content if Run raises.
  ++out->refs;
  return out;
}
}  // namespace

namespace {
// Counts a content a caller makes of a stream (or of bytes, source null) while it lives, and
// refuses one nested too deep: the same stream more than kPDEMaxSameContentNesting times, or
// more than kPDEMaxContentNesting contents in all.
void Enter(ContentRec* content, PDDocRec* doc, QPDFObjectHandle source) {
  if (!doc) return;
  NestedContents& n = *doc->nested;
  std::pair<int, int> key{0, 0};
  // Bytes and direct objects have no identity to compare and keep the key {0, 0}; they count
  // towards the total alone.
  if (source.isInitialized() && source.isIndirect()) key = {source.getObjectID(), source.getGeneration()};
  // Both limits are tested before a count changes. A refused content has no ledger yet, so its
  // destructor takes nothing back.
  if (n.total >= static_cast<std::size_t>(kPDEMaxContentNesting)) Raise(ErrorCode(kSysCos, kErrTooDeep));
  if (key.first != 0) {
    auto it = n.live.find(key);
    if (it != n.live.end() && it->second >= kPDEMaxSameContentNesting) Raise(ErrorCode(kSysCos, kErrTooDeep));
    ++n.live[key];
  }
  ++n.total;
  // Set last, as it tells the destructor to undo the counting. The shared pointer keeps the counts
  // alive even if the content outlasts the document.
  content->ledger = doc->nested;
  content->source = key;
}

PDEContent ContentOfCosObj(CosObj contents, CosObj resources, bool counted) {
  // Counted before it is read, so a nesting too deep is refused before it costs a read.
  Ref<ContentRec> guard(new ContentRec);
  if (counted)
    Enter(guard.get(), contents.doc, CosObjGetType(contents) == CosStream ? H(contents) : QPDFObjectHandle());
  std::string data;
  if (CosObjGetType(contents) == CosArray) {
    for (ASInt32 i = 0; i < CosArrayLength(contents); ++i) {
      CosObj part = CosArrayGet(contents, i);
      // Items of the array that are not streams are skipped, and the rest is still read.
      if (CosObjGetType(part) != CosStream) continue;
      data += StreamBytes(part, cosOpenFiltered);
      data += '\n';  // parts end between tokens
      // StreamBytes handles one part at a time; this holds the sum of the parts to the same limit.
      if (data.size() > DecodeLimit()) Raise(ErrorCode(kSysFilter, kErrTooLarge));
    }
  } else if (CosObjGetType(contents) == CosStream) {
    data = StreamBytes(contents, cosOpenFiltered);
  }
  auto* out = static_cast<ContentRec*>(Interpret(contents.doc, data, resources));
  // Hands the count over from the guard to the real content. Moving empties the guard's ledger, so
  // its destructor does not count down and the entry lasts as long as the content.
  out->ledger = std::move(guard->ledger);
  out->source = guard->source;
  return out;
}
}  // namespace

PDEContent PDEContentCreateFromCosObj(CosObj contents, CosObj resources) {
  PDFL_TRY
  return ContentOfCosObj(contents, resources, true);
  PDFL_CATCH
}

PDEContent PDEContentCreateFromBytes(CosDoc doc, const void* data, std::size_t size, CosObj resources) {
  PDFL_TRY
  if (!data && size) Raise(ErrorCode(kSysCos, kErrBadArgument));
  Ref<ContentRec> guard(new ContentRec);
  // Counted without a source, so byte contents meet the overall limit but not the one for the same
  // stream.
  Enter(guard.get(), doc, QPDFObjectHandle());
  auto* out = static_cast<ContentRec*>(Interpret(doc, std::string(static_cast<const char*>(data), size), resources));
  out->ledger = std::move(guard->ledger);
  out->source = guard->source;
  return out;
  PDFL_CATCH
}

PDEContent PDPageAcquirePDEContent(PDPage page, ASInt32) {
  PDFL_TRY
  if (!page) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  // A page's content nests in nothing: it is not counted with the contents callers make.
  if (!page->content)
    page->content = ContentOfCosObj(Wrap(page->obj.getKey("/Contents"), page->doc), PDPageGetResources(page), false);
  else
    PDEAcquire(page->content);
  // The page keeps the pointer without a reference of its own. The first caller gets the one the
  // content was made with, later callers add theirs, and each has to be given back through
  // PDPageReleasePDEContent.
  return page->content;
  PDFL_CATCH
}

void PDPageReleasePDEContent(PDPage page, ASInt32) {
  if (!page || !page->content) return;
  // When the last reference goes the page must forget the pointer too; the next acquire then reads
  // the content anew. PDERelease alone would not clear it.
  if (page->content->refs == 1) {
    PDERelease(page->content);
    page->content = nullptr;
  } else {
    PDERelease(page->content);
  }
}

ASInt32 PDEContentGetNumElems(PDEContent content) {
  return static_cast<ASInt32>(As<ContentRec>(content, kPDEContent)->elems.size());
}
PDEElement PDEContentGetElem(PDEContent content, ASInt32 index) {
  auto* c = As<ContentRec>(content, kPDEContent);
  if (index < 0 || static_cast<std::size_t>(index) >= c->elems.size()) Raise(ErrorCode(kSysCos, kErrBadArgument));
  // Borrowed: the element lives as long as its content unless the caller acquires it.
  return c->elems[static_cast<std::size_t>(index)].get();
}
std::vector<ASErrorCode> PDEContentGetErrors(PDEContent content) {
  return As<ContentRec>(content, kPDEContent)->errors;
}
bool PDEContentIsColoredGlyph(PDEContent content) { return As<ContentRec>(content, kPDEContent)->glyphOp == 1; }

ASInt32 PDEObjectGetType(PDEObject obj) {
  if (!obj) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return obj->type;
}
void PDEAcquire(PDEObject obj) {
  if (obj) ++obj->refs;
}
void PDERelease(PDEObject obj) {
  if (obj && --obj->refs == 0) delete obj;
}

void PDEElementGetMatrixDouble(PDEElement elem, double m[6]) { std::memcpy(m, AsElement(elem)->m, 6 * sizeof(double)); }
void PDEElementGetMatrix(PDEElement elem, ASFixedMatrix* matrix) {
  const double* m = AsElement(elem)->m;
  *matrix = ASFixedMatrix{ASFloatToFixed(m[0]), ASFloatToFixed(m[1]), ASFloatToFixed(m[2]),
                          ASFloatToFixed(m[3]), ASFloatToFixed(m[4]), ASFloatToFixed(m[5])};
}
bool PDEElementGetGState(PDEElement elem, PDEGraphicState* gs) {
  ElementRec* e = AsElement(elem);
  if (!e->gs) return false;
  // A copy of the state, which the caller may change freely. A null gs just asks whether the
  // element has one.
  if (gs) *gs = *e->gs;
  return true;
}
PDEClip PDEElementGetClip(PDEElement elem) { return AsElement(elem)->clip.get(); }
ASInt32 PDEClipGetNumElems(PDEClip clip) { return static_cast<ASInt32>(As<ClipRec>(clip, kPDEClip)->elems.size()); }
PDEElement PDEClipGetElem(PDEClip clip, ASInt32 index) {
  auto* c = As<ClipRec>(clip, kPDEClip);
  if (index < 0 || static_cast<std::size_t>(index) >= c->elems.size()) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return c->elems[static_cast<std::size_t>(index)].get();
}

ASInt32 PDEPathGetData(PDEPath path, float* data, ASInt32 count) {
  auto* p = As<PathRec>(path, kPDEPath);
  // Counted in floats, not in segments. Without a buffer the full count is returned, so callers
  // can ask first; otherwise the copy stops at the smaller of both, and a negative count copies
  // nothing.
  const auto n = static_cast<ASInt32>(std::min<std::size_t>(p->data.size(), INT32_MAX));
  if (!data) return n;
  const ASInt32 copied = std::clamp(count, 0, n);
  std::memcpy(data, p->data.data(), static_cast<std::size_t>(copied) * sizeof(float));
  return copied;
}
ASInt32 PDEPathGetPaintOp(PDEPath path) { return As<PathRec>(path, kPDEPath)->paintOp; }

PDEClip PDEClipCreate() { return new ClipRec; }
void PDEClipAddElems(PDEClip clip, ASInt32 addAfterIndex, PDEElement elem) {
  auto* c = As<ClipRec>(clip, kPDEClip);
  ElementRec* e = AsElement(elem);
  const auto n = static_cast<ASInt32>(std::min<std::size_t>(c->elems.size(), INT32_MAX));
  // The position is the index to insert before: in a clip of three, addAfterIndex 0 gives 1 and
  // kPDEAfterLast gives 3.
  ASInt32 at = 0;
  if (addAfterIndex == kPDEAfterLast)
    at = n;
  else if (addAfterIndex == kPDEBeforeFirst)
    at = 0;
  else if (addAfterIndex >= 0 && addAfterIndex < n)
    at = addAfterIndex + 1;
  else
    Raise(ErrorCode(kSysCos, kErrBadArgument));
  // A clip inside itself (through the clip of an element it holds) would never be freed.
  if (e->clip.get() == c) Raise(ErrorCode(kSysCos, kErrBadArgument));
  // The clip shares the element with its other owners. A clip taken from an element may itself be
  // shared, and then the others see the addition too.
  ++e->refs;
  c->elems.insert(c->elems.begin() + at, Ref<ElementRec>(e));
}
void PDEElementSetClip(PDEElement elem, PDEClip clip) {
  ElementRec* e = AsElement(elem);
  auto* c = As<ClipRec>(clip, kPDEClip);
  // The counterpart of the check in PDEClipAddElems: an element the clip holds must not take that
  // clip, or the two would keep each other alive.
  for (const Ref<ElementRec>& held : c->elems)
    if (held.get() == e) Raise(ErrorCode(kSysCos, kErrBadArgument));
  ++c->refs;
  e->clip = Ref<ClipRec>(c);
}
void PDEPathSetPaintOp(PDEPath path, ASInt32 op) {
  if (op & ~(kPDEStroke | kPDEFill | kPDEEoFill | kPDEClipNonZero | kPDEClipEvenOdd))
    Raise(ErrorCode(kSysCos, kErrBadArgument));
  As<PathRec>(path, kPDEPath)->paintOp = op;
}

ASAtom PDEColorSpaceGetName(PDEColorSpace space) { return As<ColorSpaceRec>(space, kPDEColorSpace)->family; }
ASInt32 PDEColorSpaceGetNumComps(PDEColorSpace space) { return As<ColorSpaceRec>(space, kPDEColorSpace)->comps; }
CosObj PDEColorSpaceGetCosObj(PDEColorSpace space) { return As<ColorSpaceRec>(space, kPDEColorSpace)->cos; }

void PDEFormGetMatrix(PDEForm form, ASFixedMatrix* matrix) {
  const double* m = As<FormRec>(form, kPDEForm)->formMatrix;
  *matrix = ASFixedMatrix{ASFloatToFixed(m[0]), ASFloatToFixed(m[1]), ASFloatToFixed(m[2]),
                          ASFloatToFixed(m[3]), ASFloatToFixed(m[4]), ASFloatToFixed(m[5])};
}
// Borrowed from the form, and null when the form's content could not be read.
PDEContent PDEFormGetContent(PDEForm form) { return As<FormRec>(form, kPDEForm)->content.get(); }
CosObj PDEFormGetCosObj(PDEForm form) { return As<FormRec>(form, kPDEForm)->cos; }

namespace {
ContainerRec* AsMarked(PDEObject o) {
  if (!o || (o->type != kPDEContainer && o->type != kPDEPlace)) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return static_cast<ContainerRec*>(o);
}
XObjRec* AsXObj(PDEObject o) {
  if (!o || (o->type != kPDEImage && o->type != kPDEPS && o->type != kPDEShading))
    Raise(ErrorCode(kSysCos, kErrBadArgument));
  return static_cast<XObjRec*>(o);
}
const TextRun& RunOf(PDEText text, ASInt32 run) {
  auto* t = As<TextRec>(text, kPDEText);
  if (run < 0 || static_cast<std::size_t>(run) >= t->runs.size()) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return t->runs[static_cast<std::size_t>(run)];
}
}  // namespace

ASAtom PDEContainerGetMCTag(PDEContainer c) { return AsMarked(c)->tag; }
CosObj PDEContainerGetDict(PDEContainer c) { return AsMarked(c)->dict; }
// Null for a marked point, which has a tag and perhaps a dictionary but encloses nothing.
PDEContent PDEContainerGetContent(PDEContainer c) { return AsMarked(c)->content.get(); }
CosObj PDEXObjectGetCosObj(PDEObject obj) { return AsXObj(obj)->cos; }
const char* PDEUnknownGetOpName(PDEObject obj) { return As<UnknownRec>(obj, kPDEUnknown)->op.c_str(); }
CosObj PDEImageGetInlineDict(PDEImage image) { return AsXObj(image)->inlineDict; }
ASInt32 PDEImageGetInlineData(PDEImage image, void* buffer, ASInt32 size) {
  // The bytes as they stood in the content, with their filters still on; PDEImageOpenDataStm gives
  // the decoded ones.
  const std::string& d = AsXObj(image)->inlineData;
  const auto n = static_cast<ASInt32>(std::min<std::size_t>(d.size(), INT32_MAX));
  if (!buffer) return n;
  const ASInt32 copied = std::clamp(size, 0, n);
  std::memcpy(buffer, d.data(), static_cast<std::size_t>(copied));
  return copied;
}

void PDEImageGetAttrs(PDEImage image, PDEImageAttrs* attrs) {
  PDFL_TRY
  XObjRec* x = AsXObj(image);
  if (x->type != kPDEImage) Raise(ErrorCode(kSysCos, kErrBadArgument));
  const bool inlined = CosObjGetType(x->inlineDict) == CosDict;
  QPDFObjectHandle d = inlined ? H(x->inlineDict) : H(x->cos).getDict();
  // Short keys are tried for inline images only. In the dictionary of a stream they are no image
  // keys, and /F has another meaning there.
  auto entry = [&](const char* full, const char* abbrev) {
    QPDFObjectHandle v = d.getKey(full);
    return v.isNull() && inlined ? d.getKey(abbrev) : v;
  };
  PDEImageAttrs a;
  QPDFObjectHandle w = entry("/Width", "/W"), h = entry("/Height", "/H"), bpc = entry("/BitsPerComponent", "/BPC");
  QPDFObjectHandle mask = entry("/ImageMask", "/IM"), cs = entry("/ColorSpace", "/CS"), dec = entry("/Decode", "/D");
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0)
    Raise(ErrorCode(kSysCos, kErrBadObject));
  if (w.getIntValue() > INT32_MAX || h.getIntValue() > INT32_MAX) Raise(ErrorCode(kSysCos, kErrImageTooLarge));
  a.width = static_cast<ASInt32>(w.getIntValue());
  a.height = static_cast<ASInt32>(h.getIntValue());
  const bool isMask = mask.isBool() && mask.getBoolValue();
  if (isMask) a.flags |= kPDEImageIsMask;
  // A mask has one bit whatever its dictionary says; an image that gives no depth is taken as 8.
  // Other depths than 1, 2, 4, 8 and 16 are refused next.
  a.bitsPerComponent = isMask            ? 1
                       : bpc.isInteger() ? static_cast<ASInt32>(std::clamp<long long>(bpc.getIntValue(), 0, 64))
                                         : 8;
  if (a.bitsPerComponent != 1 && a.bitsPerComponent != 2 && a.bitsPerComponent != 4 && a.bitsPerComponent != 8 &&
      a.bitsPerComponent != 16)
    Raise(ErrorCode(kSysCos, kErrBadObject));
  a.components = 1;
  if (!isMask && !cs.isNull()) {
    // Through the content's /ColorSpace resources for an inline image's resource name.
    CosObj owner = inlined ? x->inlineDict : x->cos;
    // Colour spaces are kept per document, so one without a document cannot be looked up.
    if (!owner.doc) Raise(ErrorCode(kSysCos, kErrBadObject));
    QPDFObjectHandle res =
        inlined && CosObjGetType(x->resources) == CosDict ? H(x->resources) : QPDFObjectHandle::newNull();
    const ColorSpaceRec* space = SpaceFor(owner.doc, SpacesOf(owner.doc), ImageSpace(cs, res));
    const std::string f = ASAtomGetString(space->family);
    if (f == "Indexed" || f == "I") a.flags |= kPDEImageIsIndexed;
    if (space->comps <= 0) Raise(ErrorCode(kSysCos, kErrBadObject));  // a pattern space
    a.components = space->comps;
  }
  // Row and total sizes in 64 bits: a hostile width x height x bits must not wrap.
  const unsigned long long rowBits = static_cast<unsigned long long>(a.width) * static_cast<unsigned>(a.components) *
                                     static_cast<unsigned>(a.bitsPerComponent);
  // A row is rounded up to whole bytes: 10 pixels of one component at 1 bit take 2 bytes.
  const unsigned long long row = (rowBits + 7) / 8;
  // Compared by dividing, so that no product can overflow: rows times height must not pass 2^31
  // bytes.
  if (row > (1ull << 31) / static_cast<unsigned long long>(a.height)) Raise(ErrorCode(kSysCos, kErrImageTooLarge));
  a.dataBytes = static_cast<std::size_t>(row * static_cast<unsigned long long>(a.height));
  if (dec.isArray()) {
    a.flags |= kPDEImageHasDecode;
    // Takes at most eight numbers; items that are not numbers are left out and not counted.
    for (int i = 0; i < dec.getArrayNItems() && a.decodeCount < 8; ++i)
      if (dec.getArrayItem(i).isNumber())
        a.decode[a.decodeCount++] = ASFloatToFixed(dec.getArrayItem(i).getNumericValue());
  }
  QPDFObjectHandle intent = d.getKey("/Intent");
  if (intent.isName()) a.intent = ASAtomFromString(intent.getName().c_str() + 1);
  // Written after all checks, so on an error the caller's structure is unchanged.
  if (attrs) *attrs = a;
  PDFL_CATCH
}

ASInt32 PDETextGetNumRuns(PDEText text) { return static_cast<ASInt32>(As<TextRec>(text, kPDEText)->runs.size()); }
ASInt32 PDETextGetRunText(PDEText text, ASInt32 run, void* buffer, ASInt32 size) {
  const std::string& b = RunOf(text, run).bytes;
  const auto n = static_cast<ASInt32>(std::min<std::size_t>(b.size(), INT32_MAX));
  if (!buffer) return n;
  const ASInt32 copied = std::clamp(size, 0, n);
  std::memcpy(buffer, b.data(), static_cast<std::size_t>(copied));
  return copied;
}
CosObj PDETextGetRunFont(PDEText text, ASInt32 run) { return RunOf(text, run).font; }
ASInt32 PDETextGetRunNumChars(PDEText text, ASInt32 run) { return RunOf(text, run).chars; }
CosObj PDETextGetRunResources(PDEText text, ASInt32 run) {
  PDFL_TRY
  const TextRun& r = RunOf(text, run);
  // A Type 3 font can bring resources of its own for its glyph procedures; they go before those of
  // the content that showed the run.
  QPDFObjectHandle font = H(r.font);
  if (font.isDictionary()) {
    QPDFObjectHandle own = font.getKey("/Resources");
    if (own.isDictionary()) return Wrap(own, r.font.doc);
  }
  return r.resources;
  PDFL_CATCH
}
ASFixed PDETextGetRunFontSize(PDEText text, ASInt32 run) { return ASFloatToFixed(RunOf(text, run).size); }
void PDETextGetRunTextMatrix(PDEText text, ASInt32 run, double m[6]) {
  std::memcpy(m, RunOf(text, run).tm, 6 * sizeof(double));
}
void PDETextGetRunTextState(PDEText text, ASInt32 run, PDETextState* state) {
  const TextRun& r = RunOf(text, run);
  if (!state) return;
  state->charSpacing = ASFloatToFixed(r.charSpacing);
  state->wordSpacing = ASFloatToFixed(r.wordSpacing);
  state->renderMode = r.renderMode;
  state->fontSize = ASFloatToFixed(r.size);
  state->hScale = ASFloatToFixed(r.hScale * 100);
  state->textRise = ASFloatToFixed(r.rise);
}

bool PDETextGetRunGState(PDEText text, ASInt32 run, PDEGraphicState* gs) {
  const TextRun& r = RunOf(text, run);
  if (gs && r.gs) *gs = *r.gs;
  return r.gs != nullptr;
}

// ------------------------------------------------------------------------ colour spaces
namespace {
ColorSpaceRec* AsSpace(PDEColorSpace space) { return As<ColorSpaceRec>(space, kPDEColorSpace); }
QPDFObjectHandle SpaceItem(ColorSpaceRec* cs, int index) {
  // Gives null for a space that is a plain name or an array too short, so callers need not test
  // the shape first.
  QPDFObjectHandle a = H(cs->cos);
  return a.isArray() && index < a.getArrayNItems() ? a.getArrayItem(index) : QPDFObjectHandle::newNull();
}
}  // namespace

PDEColorSpace PDEColorSpaceCreateFromCosObj(CosObj space) {
  PDFL_TRY
  if (!space.doc) Raise(ErrorCode(kSysCos, kErrBadArgument));
  ColorSpaceRec* cs = SpaceFor(space.doc, SpacesOf(space.doc), H(space));
  // The table keeps its own reference; without this one the caller's release would free a space
  // the table still lists.
  ++cs->refs;  // the caller's reference
  return cs;
  PDFL_CATCH
}

PDEColorSpace PDEColorSpaceGetBase(PDEColorSpace space) {
  PDFL_TRY
  ColorSpaceRec* cs = AsSpace(space);
  const std::string f = ASAtomGetString(cs->family);
  QPDFObjectHandle base;
  if (f == "Indexed" || f == "I")
    base = SpaceItem(cs, 1);
  else if (f == "Separation")
    base = SpaceItem(cs, 2);
  else if (f == "DeviceN")
    base = SpaceItem(cs, 2);
  else if (f == "ICCBased") {
    // The alternate space named by the profile stream, or else the device space that fits the
    // count: 1 is gray, 4 CMYK, the rest RGB.
    QPDFObjectHandle s = SpaceItem(cs, 1);
    base = s.isStream() ? s.getDict().getKey("/Alternate") : QPDFObjectHandle::newNull();
    if (base.isNull())
      base = QPDFObjectHandle::newName(cs->comps == 1 ? "/DeviceGray" : cs->comps == 4 ? "/DeviceCMYK" : "/DeviceRGB");
  } else if (f == "Pattern") {
    base = SpaceItem(cs, 1);
  }
  if (base.isNull()) return nullptr;
  // Borrowed from the document's table, unlike the result of PDEColorSpaceCreateFromCosObj: the
  // caller does not release it.
  return SpaceFor(cs->cos.doc, SpacesOf(cs->cos.doc), base);
  PDFL_CATCH
}

ASInt32 PDEColorSpaceGetHiVal(PDEColorSpace space) {
  PDFL_TRY
  QPDFObjectHandle h = SpaceItem(AsSpace(space), 2);
  return h.isInteger() ? static_cast<ASInt32>(std::clamp<long long>(h.getIntValue(), 0, 255)) : 0;
  PDFL_CATCH
}

ASInt32 PDEColorSpaceGetCTable(PDEColorSpace space, void* buffer, ASInt32 size) {
  PDFL_TRY
  ColorSpaceRec* cs = AsSpace(space);
  QPDFObjectHandle t = SpaceItem(cs, 3);
  std::string bytes = t.isString()   ? t.getStringValue()
                      : t.isStream() ? StreamBytes(Wrap(t, cs->cos.doc), cosOpenFiltered)
                                     : "";
  // The number of bytes per entry comes from the base space, since the entries are colours of that
  // space.
  ColorSpaceRec* base = static_cast<ColorSpaceRec*>(PDEColorSpaceGetBase(space));
  // (hival + 1) x components bytes; a short table is padded with zeros, a long one cut.
  const std::size_t want = static_cast<std::size_t>(PDEColorSpaceGetHiVal(space) + 1) *
                           static_cast<std::size_t>(base ? std::max(base->comps, 1) : 1);
  // With a highest index of 3 and an RGB base the table has (3 + 1) * 3 = 12 bytes, whatever the
  // file holds. That is also the size returned when no buffer is given.
  bytes.resize(want, '\0');
  if (!buffer) return static_cast<ASInt32>(want);
  const std::size_t n = std::min(want, static_cast<std::size_t>(std::max(size, 0)));
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<ASInt32>(n);
  PDFL_CATCH
}

ASAtom PDEColorSpaceGetColorantName(PDEColorSpace space, ASInt32 index) {
  PDFL_TRY
  ColorSpaceRec* cs = AsSpace(space);
  const std::string f = ASAtomGetString(cs->family);
  QPDFObjectHandle n = SpaceItem(cs, 1);
  // Item 1 is a single name for Separation and an array of names for DeviceN. The + 1 skips the
  // slash.
  if (f == "Separation" && index == 0 && n.isName()) return ASAtomFromString(n.getName().c_str() + 1);
  if (f == "DeviceN" && n.isArray() && index >= 0 && index < n.getArrayNItems() && n.getArrayItem(index).isName())
    return ASAtomFromString(n.getArrayItem(index).getName().c_str() + 1);
  // Reached for other families, an index outside the list, or an item that is no name.
  Raise(ErrorCode(kSysCos, kErrBadArgument));
  PDFL_CATCH
}

// ------------------------------------------------------------------------ fonts, patterns
namespace {

struct FontRec : PDEObjectRec {
  FontRec() : PDEObjectRec(kPDEFont) {}
  CosObj cos;
  FontMetrics metrics;
  PDEFontAttrs attrs;
  std::unique_ptr<PDEFontProgram> program;  // read on first use
};

struct PatternRec : PDEObjectRec {
  PatternRec() : PDEObjectRec(kPDEPattern) {}
  CosObj cos;
};

// Fonts and patterns of a document live as long as it, keyed by their Cos object.
std::map<std::string, Ref<PDEObjectRec>>& ObjectsOf(PDDocRec* doc) {
  // Works like SpacesOf, with a table of its own: locked while the slot is found, and emptied for
  // a document when it closes.
  static std::mutex mutex;
  static std::map<PDDocRec*, std::shared_ptr<std::map<std::string, Ref<PDEObjectRec>>>> table;
  std::lock_guard lock(mutex);
  auto& slot = table[doc];
  if (!slot) {
    slot = std::make_shared<std::map<std::string, Ref<PDEObjectRec>>>();
    doc->onClose.push_back([doc] {
      std::lock_guard inner(mutex);
      table.erase(doc);
    });
  }
  return *slot;
}

std::string KeyOf(const char* kind, QPDFObjectHandle h) {
  // The kind goes in front because one map holds fonts and patterns. FontFor casts what it finds
  // without testing its type, so the two must not be able to share a key.
  return std::string(kind) + (h.isIndirect()
                                  ? " obj " + std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration())
                                  : " val " + h.unparse());
}

FontRec* FontFor(CosObj font) {
  QPDFObjectHandle h = H(font);
  if (!font.doc || !h.isDictionary()) Raise(ErrorCode(kSysCos, kErrBadObject));
  auto& objects = ObjectsOf(font.doc);
  const std::string key = KeyOf("font", h);
  if (auto it = objects.find(key); it != objects.end()) return static_cast<FontRec*>(it->second.get());
  auto* rec = new FontRec;
  // Owns the record from here, so that it is freed if reading the metrics raises.
  Ref<PDEObjectRec> ref(rec);
  rec->cos = font;
  rec->metrics = ReadMetrics(h);
  PDEFontAttrs& a = rec->attrs;
  QPDFObjectHandle base = h.getKey("/BaseFont"), sub = h.getKey("/Subtype");
  if (base.isName()) a.name = ASAtomFromString(base.getName().c_str() + 1);
  if (sub.isName()) a.type = ASAtomFromString(sub.getName().c_str() + 1);
  a.composite = rec->metrics.composite;
  a.vertical = rec->metrics.Vertical();
  QPDFObjectHandle fc = h.getKey("/FirstChar"), lc = h.getKey("/LastChar");
  if (fc.isInteger()) a.firstChar = static_cast<ASInt32>(std::clamp<long long>(fc.getIntValue(), 0, 255));
  if (lc.isInteger()) a.lastChar = static_cast<ASInt32>(std::clamp<long long>(lc.getIntValue(), 0, 255));
  QPDFObjectHandle fd = h.getKey("/FontDescriptor");
  // The dictionary of a composite font has no descriptor of its own; it is found at the first
  // descendant font.
  if (a.composite) {
    QPDFObjectHandle d = h.getKey("/DescendantFonts");
    QPDFObjectHandle cid = d.isArray() && d.getArrayNItems() > 0 ? d.getArrayItem(0) : d;
    fd = cid.isDictionary() ? cid.getKey("/FontDescriptor") : QPDFObjectHandle::newNull();
  }
  if (fd.isDictionary()) {
    QPDFObjectHandle mw = fd.getKey("/MissingWidth");
    if (mw.isNumber()) a.missingWidth = static_cast<ASInt32>(std::clamp(mw.getNumericValue(), -32768.0, 32767.0));
    a.embedded =
        fd.getKey("/FontFile").isStream() || fd.getKey("/FontFile2").isStream() || fd.getKey("/FontFile3").isStream();
  }
  // Filed when complete; a font that cannot be read leaves no entry. The returned pointer is
  // borrowed from the table.
  objects[key] = ref;
  return rec;
}

}  // namespace

PDEFont PDETextGetRunPDEFont(PDEText text, ASInt32 run) {
  PDFL_TRY
  const TextRun& r = RunOf(text, run);
  // Text shown without a usable font gives null here instead of the error FontFor would raise.
  if (CosObjGetType(r.font) != CosDict) return nullptr;
  return FontFor(r.font);
  PDFL_CATCH
}

PDEFont PDEFontCreateFromCosObj(CosObj font) {
  PDFL_TRY
  FontRec* rec = FontFor(font);
  ++rec->refs;
  return rec;
  PDFL_CATCH
}

void PDEFontGetAttrs(PDEFont font, PDEFontAttrs* attrs) {
  const FontRec* f = As<FontRec>(font, kPDEFont);
  if (attrs) *attrs = f->attrs;
}
CosObj PDEFontGetCosObj(PDEFont font) { return As<FontRec>(font, kPDEFont)->cos; }

bool PDEFontGetWidths(PDEFont font, ASInt16 widths[256]) {
  const FontRec* f = As<FontRec>(font, kPDEFont);
  // A composite font has no table of 256 codes; the array is left as it was, and
  // PDEFontGetCharWidth answers by CID.
  if (f->metrics.composite) return false;
  for (int c = 0; c < 256; ++c)
    widths[c] = static_cast<ASInt16>(std::lround(std::clamp(f->metrics.Width(c), -32768.0, 32767.0)));
  return true;
}

double PDEFontGetCharWidth(PDEFont font, ASInt32 codeOrCID) {
  return As<FontRec>(font, kPDEFont)->metrics.Width(codeOrCID);
}

std::vector<PDEFontCode> PDEFontGetCodes(PDEFont font, const void* bytes, std::size_t size) {
  const FontRec* f = As<FontRec>(font, kPDEFont);
  std::vector<PDEFontCode> out;
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (!b) return out;
  const FontMetrics& m = f->metrics;
  for (std::size_t at = 0; at < size;) {
    PDEFontCode c;
    if (m.composite && m.cmap) {
      std::uint32_t code = 0;
      bool valid = false;
      // At least one byte is taken even if the CMap gives a length of zero, so the loop moves on.
      // Codes that are not valid are consumed but not reported.
      const std::size_t n = std::max<std::size_t>(1, m.cmap->Split(b + at, size - at, &code, &valid));
      if (valid) {
        c.code = code;
        c.cid = m.cmap->CID(code, n);
        c.width = m.Width(c.cid);
        c.wordSpace = n == 1 && code == 32;
        // Advance and origin along y are filled for vertical fonts alone; for others the fields
        // keep their defaults.
        if (m.Vertical()) {
          c.advanceY = m.VerticalAdvance(c.cid);
          std::tie(c.originX, c.originY) = m.VerticalOrigin(c.cid);
        }
        out.push_back(c);
      }
      at += n;
    } else {
      c.code = c.cid = b[at];
      c.width = m.Width(b[at]);
      c.wordSpace = b[at] == 32;
      out.push_back(c);
      ++at;
    }
  }
  return out;
}

const PDEFontProgram& PDEFontGetProgram(PDEFont font) {
  auto* f = As<FontRec>(font, kPDEFont);
  // Read once and kept with the font, failure included: a program that cannot be read is stored as
  // not valid, and later calls return that without trying again.
  if (!f->program) {
    auto p = std::make_unique<PDEFontProgram>();
    try {
      FontProgram r = ReadProgram(H(f->cos));
      p->valid = r.valid;
      p->composite = r.composite;
      p->hasCidToGid = r.hasCidToGid;
      p->data = std::move(r.data);
      p->file = std::move(r.file);
      std::copy(std::begin(r.gids), std::end(r.gids), p->gids);
      p->cidToGid.assign(r.cidToGid.begin(), r.cidToGid.end());
    } catch (...) {
      p->valid = false;
    }
    f->program = std::move(p);
  }
  return *f->program;
}

PDEPattern PDEPatternCreateFromCosObj(CosObj pattern) {
  PDFL_TRY
  QPDFObjectHandle h = H(pattern);
  // A shading pattern is a dictionary, a tiling pattern a stream, so both are accepted.
  if (!pattern.doc || !(h.isDictionary() || h.isStream())) Raise(ErrorCode(kSysCos, kErrBadObject));
  auto& objects = ObjectsOf(pattern.doc);
  const std::string key = KeyOf("pattern", h);
  auto it = objects.find(key);
  if (it == objects.end()) {
    auto* rec = new PatternRec;
    rec->cos = pattern;
    it = objects.emplace(key, Ref<PDEObjectRec>(rec)).first;
  }
  // For the caller, besides the reference of the table.
  ++it->second->refs;
  return it->second.get();
  PDFL_CATCH
}

CosObj PDEPatternGetCosObj(PDEPattern pattern) { return As<PatternRec>(pattern, kPDEPattern)->cos; }

ASInt32 PDEPatternGetType(PDEPattern pattern) {
  PDFL_TRY
  QPDFObjectHandle h = H(As<PatternRec>(pattern, kPDEPattern)->cos);
  QPDFObjectHandle d = h.isStream() ? h.getDict() : h;
  QPDFObjectHandle t = d.getKey("/PatternType");
  return t.isInteger() && (t.getIntValue() == 1 || t.getIntValue() == 2) ? static_cast<ASInt32>(t.getIntValue()) : 0;
  PDFL_CATCH
}

PDEPattern PDEColorValueGetPattern(CosDoc doc, const PDEColorValue& value) {
  PDFL_TRY
  const CosType t = CosObjGetType(value.pattern);
  if (t != CosDict && t != CosStream) return nullptr;
  CosObj p = value.pattern;
  // Completes a value that carries no document with the one given, which
  // PDEPatternCreateFromCosObj needs to find its table.
  if (!p.doc) p.doc = doc;
  PDEPattern pattern = PDEPatternCreateFromCosObj(p);
  PDERelease(pattern);  // the document's table keeps it
  return pattern;
  PDFL_CATCH
}

// --------------------------------------------------------------------- bounding boxes
namespace {

struct Box {
  // Starts inside out, so the first point sets all four sides: after Add(3, 4) both x0 and x1 are
  // 3. Until then Empty() holds.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  void Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void Add(const double m[6], double x, double y) { Add(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]); }
  // The four corners of a rectangle through m.
  void AddRect(const double m[6], double a, double b, double c, double d) {
    // All four corners are needed because m may rotate or skew; two opposite ones would then not
    // span the rectangle.
    Add(m, a, b), Add(m, c, b), Add(m, a, d), Add(m, c, d);
  }
  // A box without width or height, such as that of a horizontal line, is not empty.
  bool Empty() const { return !(x0 <= x1 && y0 <= y1); }
  bool Out(ASFixedRect* r) const {
    // Fills the rectangle as left, top, right, bottom, with the larger y as top. An empty box
    // gives a default rectangle and false.
    if (r)
      *r = Empty() ? ASFixedRect{}
                   : ASFixedRect{ASFloatToFixed(x0), ASFloatToFixed(y1), ASFloatToFixed(x1), ASFloatToFixed(y0)};
    return !Empty();
  }
};

bool RectOf(QPDFObjectHandle a, double v[4]) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (!a.getArrayItem(i).isNumber()) return false;
    v[i] = a.getArrayItem(i).getNumericValue();
  }
  return true;
}

// The vertical extent of a font in text space units for size 1: its /FontBBox (through
// /FontMatrix for Type 3), else /Ascent and /Descent, else -0.2 to 0.8.
void FontExtent(QPDFObjectHandle font, double* low, double* high, double* left, double* right) {
  *low = -0.2, *high = 0.8, *left = 0, *right = 1;
  if (!font.isDictionary()) return;
  QPDFObjectHandle sub = font.getKey("/Subtype");
  double v[4];
  if (sub.isName() && sub.getName() == "/Type3") {
    QPDFObjectHandle fm = font.getKey("/FontMatrix");
    // The usual thousandth scale, used where /FontMatrix is missing or an item is not a number.
    // The box of a Type 3 font is in glyph space and means nothing without it.
    double m[6] = {0.001, 0, 0, 0.001, 0, 0};
    if (fm.isArray() && fm.getArrayNItems() == 6)
      for (int i = 0; i < 6; ++i)
        if (fm.getArrayItem(i).isNumber()) m[i] = fm.getArrayItem(i).getNumericValue();
    if (RectOf(font.getKey("/FontBBox"), v)) {
      Box b;
      b.AddRect(m, v[0], v[1], v[2], v[3]);
      *low = b.y0, *high = b.y1, *left = b.x0, *right = b.x1;
    }
    return;
  }
  QPDFObjectHandle fd = font.getKey("/FontDescriptor");
  if (sub.isName() && sub.getName() == "/Type0") {
    QPDFObjectHandle d = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid = d.isArray() && d.getArrayNItems() > 0 ? d.getArrayItem(0) : d;
    fd = cid.isDictionary() ? cid.getKey("/FontDescriptor") : QPDFObjectHandle::newNull();
  }
  if (!fd.isDictionary()) return;
  // A box without height is passed over in favour of ascent and descent. The values are in
  // thousandths, so 750 becomes 0.75.
  if (RectOf(fd.getKey("/FontBBox"), v) && v[3] > v[1]) {
    *low = std::min(v[1], v[3]) / 1000, *high = std::max(v[1], v[3]) / 1000;
    *left = std::min(v[0], v[2]) / 1000, *right = std::max(v[0], v[2]) / 1000;
    return;
  }
  QPDFObjectHandle a = fd.getKey("/Ascent"), d = fd.getKey("/Descent");
  // Used if the ascent lies above the descent; otherwise the defaults set at the top remain.
  if (a.isNumber() && d.isNumber() && a.getNumericValue() > d.getNumericValue())
    *low = d.getNumericValue() / 1000, *high = a.getNumericValue() / 1000;
}

void RunBox(const TextRun& r, const double elem[6], Box& out) {
  double low, high, left, right;
  FontExtent(H(r.font), &low, &high, &left, &right);
  double m[6];
  // The box is worked out in text space and taken through the text matrix, then the element's
  // matrix.
  Concat(m, r.tm, elem);  // text space to the content's space
  Box b;
  if (r.advance[1] != 0) {  // vertical: the glyphs hang below their origins, centred
    b.AddRect(m, (left - right) / 2 * r.size, std::min(0.0, r.advance[1]), (right - left) / 2 * r.size,
              std::max(0.0, r.advance[1]));
  } else {
    // From the start to the end of the advance, which may be negative. Advance 30 at size 12 with
    // the default extent gives 0 to 30 across and -2.4 to 9.6 upwards, plus the rise.
    b.AddRect(m, std::min(0.0, r.advance[0]), low * r.size + r.rise, std::max(0.0, r.advance[0]),
              high * r.size + r.rise);
  }
  // The box is already upright in the target space, so two opposite corners carry it over in full.
  if (!b.Empty()) out.Add(b.x0, b.y0), out.Add(b.x1, b.y1);
}

void ElementBox(const ElementRec* e, Box& out, int depth) {
  if (depth > kPDEMaxContainerDepth + kPDEMaxFormDepth) return;
  switch (e->type) {
    case kPDEPath: {
      const auto* p = static_cast<const PathRec*>(e);
      const std::vector<float>& d = p->data;
      for (std::size_t i = 0; i < d.size();) {
        const int kind = static_cast<int>(d[i++]);
        // The number of floats after each kind, which must match what PathPoints and the re
        // operator write; a wrong number would make coordinates read as kinds.
        const std::size_t n = kind == kPDECurveTo                                                ? 6
                              : kind == kPDECurveToV || kind == kPDECurveToY || kind == kPDERect ? 4
                              : kind == kPDEClosePath                                            ? 0
                                                                                                 : 2;
        // Stops at a last segment that lacks some of its numbers instead of reading past the end.
        if (i + n > d.size()) break;
        // A rectangle is turned from width and height into corners. For curves all control points
        // are added, so the box contains the curve but may be larger than it.
        if (kind == kPDERect)
          out.AddRect(e->m, d[i], d[i + 1], d[i] + d[i + 2], d[i + 1] + d[i + 3]);
        else
          for (std::size_t k = 0; k < n; k += 2) out.Add(e->m, d[i + k], d[i + k + 1]);
        i += n;
      }
      return;
    }
    case kPDEText:
      for (const TextRun& r : static_cast<const TextRec*>(e)->runs) RunBox(r, e->m, out);
      return;
    case kPDEImage:
      // An image fills the unit square, which its matrix places on the page.
      out.AddRect(e->m, 0, 0, 1, 1);
      return;
    case kPDEForm: {
      const auto* f = static_cast<const FormRec*>(e);
      double v[4], m[6];
      QPDFObjectHandle x = H(f->cos);
      // The box comes from the stream's /BBox, not from the elements inside, so it works for a
      // form whose content was not read. Without a /BBox the form adds nothing.
      if (!x.isStream() || !RectOf(x.getDict().getKey("/BBox"), v)) return;
      Concat(m, f->formMatrix, e->m);
      out.AddRect(m, v[0], v[1], v[2], v[3]);
      return;
    }
    case kPDEShading: {
      QPDFObjectHandle sh = H(static_cast<const XObjRec*>(e)->cos);  // a copy of the handle
      QPDFObjectHandle d = sh.isStream() ? sh.getDict() : sh;
      double v[4];
      // A shading without /BBox has no bounds of its own and adds nothing.
      if (d.isDictionary() && RectOf(d.getKey("/BBox"), v)) out.AddRect(e->m, v[0], v[1], v[2], v[3]);
      return;
    }
    case kPDEContainer: {
      const auto* c = static_cast<const ContainerRec*>(e);
      if (c->content)
        for (const Ref<ElementRec>& k : c->content->elems) ElementBox(k.get(), out, depth + 1);
      return;
    }
    // PostScript XObjects, marked points and unknown operators have no extent.
    default:
      return;
  }
}

// A fresh graphic state of a content that sets nothing.
GStatePtr DefaultGState(PDDocRec* doc) {
  auto gs = std::make_shared<PDEGraphicState>();
  gs->fillColorSpace = gs->strokeColorSpace = SpaceFor(doc, SpacesOf(doc), QPDFObjectHandle::newName("/DeviceGray"));
  gs->fillColorValue.count = gs->strokeColorValue.count = 1;
  return gs;
}

void MatrixOf(const ASFixedMatrix* matrix, double m[6]) {
  // Stands in when no matrix is given. In ASFixedMatrix the fields h and v are the translation, so
  // they go to places 4 and 5.
  const double id[6] = {1, 0, 0, 1, 0, 0};
  if (!matrix) {
    std::memcpy(m, id, sizeof id);
    return;
  }
  m[0] = ASFixedToFloat(matrix->a), m[1] = ASFixedToFloat(matrix->b), m[2] = ASFixedToFloat(matrix->c);
  m[3] = ASFixedToFloat(matrix->d), m[4] = ASFixedToFloat(matrix->h), m[5] = ASFixedToFloat(matrix->v);
}

XObjRec* AsImage(PDEObject o) {
  if (!o || o->type != kPDEImage) Raise(ErrorCode(kSysCos, kErrBadArgument));
  return static_cast<XObjRec*>(o);
}

// The image dictionary of an image element: its stream's, or the inline one.
QPDFObjectHandle ImageDict(XObjRec* x, bool* inlined) {
  *inlined = CosObjGetType(x->inlineDict) == CosDict;
  return *inlined ? H(x->inlineDict) : H(x->cos).isStream() ? H(x->cos).getDict() : QPDFObjectHandle::newNull();
}

QPDFObjectHandle ImageEntry(QPDFObjectHandle d, bool inlined, const char* full, const char* abbrev) {
  // Null stands for an image without a dictionary, so callers can go on asking without a test of
  // their own.
  if (!d.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle v = d.getKey(full);
  return v.isNull() && inlined ? d.getKey(abbrev) : v;
}

// An image element of an image stream, placed like owner (or by m when there is no owner).
Ref<ElementRec> ImageOf(QPDFObjectHandle stream, PDDocRec* doc, const ElementRec* owner, const double m[6]) {
  if (!stream.isStream()) Raise(ErrorCode(kSysCos, kErrBadObject));
  // An image XObject, or a mask stream that leaves out its /Subtype but gives its size.
  QPDFObjectHandle d = stream.getDict(), sub = d.getKey("/Subtype");
  const bool image = sub.isName() ? sub.getName() == "/Image"
                                  : sub.isNull() && d.getKey("/Width").isInteger() && d.getKey("/Height").isInteger();
  if (!image) Raise(ErrorCode(kSysCos, kErrBadObject));
  auto* im = new XObjRec(kPDEImage);
  Ref<ElementRec> ref(im);
  im->cos = Wrap(stream, doc);
  // A mask covers the same unit square as its image and so takes over its matrix, state and clip.
  // Without an owner, m must be given.
  std::memcpy(im->m, owner ? owner->m : m, sizeof im->m);
  im->gs = owner && owner->gs ? owner->gs : DefaultGState(doc);
  im->clip = owner ? owner->clip : Ref<ClipRec>(new ClipRec);
  return ref;
}

void MakeMasks(XObjRec* x) {
  if (x->masksMade) return;
  x->masksMade = true;
  // Inline images have no stream behind them and so get no masks.
  if (!H(x->cos).isStream()) return;
  QPDFObjectHandle d = H(x->cos).getDict();
  QPDFObjectHandle sm = d.getKey("/SMask"), mask = d.getKey("/Mask");
  if (sm.isStream()) x->softMask = ImageOf(sm, x->cos.doc, x, nullptr);
  // /Mask may also be an array of colour ranges; that is left to PDEImageGetColorKeyMask.
  if (mask.isStream()) x->stencilMask = ImageOf(mask, x->cos.doc, x, nullptr);
}

struct JPXRec : PDEObjectRec {
  JPXRec() : PDEObjectRec(kPDEJPXImage) {}
  CosObj cos;
  JPXInfo info;
  ColorSpaceRec* space = nullptr;  // held by the document's table
};

}  // namespace

bool PDEElementGetBBox(PDEElement elem, ASFixedRect* bbox) {
  PDFL_TRY
  Box b;
  ElementBox(AsElement(elem), b, 0);
  return b.Out(bbox);
  PDFL_CATCH
}

bool PDETextGetRunBBox(PDEText text, ASInt32 run, ASFixedRect* bbox) {
  PDFL_TRY
  const TextRun& r = RunOf(text, run);
  Box b;
  RunBox(r, static_cast<ElementRec*>(text)->m, b);
  return b.Out(bbox);
  PDFL_CATCH
}

CosObj PDEElementGetOC(PDEElement elem) {
  PDFL_TRY
  ElementRec* e = AsElement(elem);
  // Images, PostScript and forms name their optional content in the stream's /OC entry; marked
  // content does so by the tag OC and its dictionary. Other elements give a null object.
  if (e->type == kPDEImage || e->type == kPDEPS || e->type == kPDEForm) {
    CosObj cos = e->type == kPDEForm ? static_cast<FormRec*>(e)->cos : static_cast<XObjRec*>(e)->cos;
    if (H(cos).isStream()) {
      QPDFObjectHandle oc = H(cos).getDict().getKey("/OC");
      if (oc.isDictionary()) return Wrap(oc, cos.doc);
    }
  } else if (e->type == kPDEContainer) {
    auto* c = static_cast<ContainerRec*>(e);
    if (std::strcmp(ASAtomGetString(c->tag), "OC") == 0 && H(c->dict).isDictionary()) return c->dict;
  }
  return CosNewNull();
  PDFL_CATCH
}

bool PDEElementIsVisible(PDEElement elem, PDOCContextRec* context) {
  PDFL_TRY
  return PDOCContextIsVisible(context, PDEElementGetOC(elem));
  PDFL_CATCH
}

PDEColorSpace PDEImageGetColorSpace(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  bool inlined;
  QPDFObjectHandle d = ImageDict(x, &inlined);
  QPDFObjectHandle mask = ImageEntry(d, inlined, "/ImageMask", "/IM"),
                   cs = ImageEntry(d, inlined, "/ColorSpace", "/CS");
  if ((mask.isBool() && mask.getBoolValue()) || cs.isNull()) return nullptr;
  CosObj owner = inlined ? x->inlineDict : x->cos;
  if (!owner.doc) Raise(ErrorCode(kSysCos, kErrBadObject));
  QPDFObjectHandle res =
      inlined && CosObjGetType(x->resources) == CosDict ? H(x->resources) : QPDFObjectHandle::newNull();
  return SpaceFor(owner.doc, SpacesOf(owner.doc), ImageSpace(cs, res));
  PDFL_CATCH
}

bool PDEImageIsCosObj(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  // False for inline images and for those from PDEImageCreate, which have a dictionary but no
  // stream object.
  return CosObjGetType(x->inlineDict) != CosDict && H(x->cos).isStream();
  PDFL_CATCH
}

ASInt32 PDEImageGetNumFilters(PDEImage image) {
  PDFL_TRY
  bool inlined = false;
  QPDFObjectHandle d = ImageDict(AsImage(image), &inlined);
  QPDFObjectHandle f = ImageEntry(d, inlined, "/Filter", "/F");
  // One for a single name, the length for an array, none otherwise. PDEImageOpenDataStm relies on
  // 0 to mean that the stored bytes are ready for use.
  return f.isName() ? 1 : f.isArray() ? f.getArrayNItems() : 0;
  PDFL_CATCH
}

bool PDEImageDataIsEncoded(PDEImage image) {
  PDFL_TRY
  return CosObjGetType(AsImage(image)->inlineDict) == CosDict && PDEImageGetNumFilters(image) > 0;
  PDFL_CATCH
}

namespace {

// The full name of a filter an inline image may abbreviate.
QPDFObjectHandle FullFilterName(QPDFObjectHandle name) {
  static const std::pair<const char*, const char*> kAbbreviations[] = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"},  {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
      {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
  if (!name.isName()) return name;
  // Names not in the list come back unchanged, full names among them, so the function can be
  // applied to any filter.
  for (const auto& [shortName, fullName] : kAbbreviations)
    if (name.getName() == shortName) return QPDFObjectHandle::newName(fullName);
  return name;
}

}  // namespace

ASStm PDEImageOpenDataStm(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  // An XObject image already is a stream and is opened directly; the rest deals with data held in
  // memory.
  if (CosObjGetType(x->inlineDict) != CosDict) return CosStreamOpenStm(x->cos, cosOpenFiltered);
  auto stm = std::make_unique<ASStmRec>();
  if (PDEImageGetNumFilters(image) == 0) {
    stm->data = x->inlineData;
    return stm.release();
  }
  // Decoding needs a new stream object in the document, so it is done once per image; later calls
  // copy the bytes kept here.
  if (!x->decoded) {
    PDDocRec* doc = x->inlineDict.doc;
    if (!doc || !doc->qpdf) Raise(ErrorCode(kSysCos, kErrBadObject));
    QPDFObjectHandle d = H(x->inlineDict);
    QPDFObjectHandle filter = ImageEntry(d, true, "/Filter", "/F");
    QPDFObjectHandle parms = ImageEntry(d, true, "/DecodeParms", "/DP");
    // A chain of filters stays a chain in the same order; just the names are written out.
    if (filter.isArray()) {
      std::vector<QPDFObjectHandle> names;
      for (QPDFObjectHandle n : filter.getArrayAsVector()) names.push_back(FullFilterName(n));
      filter = QPDFObjectHandle::newArray(names);
    } else {
      filter = FullFilterName(filter);
    }
    // The data goes through the same filters as a stream's: a stream of the document made once
    // for this image, whose decoded bytes are kept with it.
    QPDFObjectHandle s = QPDFObjectHandle::newStream(doc->qpdf.get());
    MadeObjects(doc);
    s.replaceStreamData(x->inlineData, filter, parms.isNull() ? QPDFObjectHandle::newNull() : parms);
    x->decoded = std::make_shared<const std::string>(StreamBytes(Wrap(s, doc), cosOpenFiltered));
  }
  stm->data = *x->decoded;
  return stm.release();
  PDFL_CATCH
}

PDEImage PDEImageGetSMask(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  MakeMasks(x);
  return x->softMask.get();
  PDFL_CATCH
}

PDEImage PDEImageGetMask(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  MakeMasks(x);
  return x->stencilMask.get();
  PDFL_CATCH
}

ASInt32 PDEImageGetColorKeyMask(PDEImage image, ASInt32* ranges, ASInt32 count) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  if (!H(x->cos).isStream()) return 0;
  QPDFObjectHandle m = H(x->cos).getDict().getKey("/Mask");
  if (!m.isArray()) return 0;
  // Two numbers, lowest and highest, for each component, so the list is cut at twice the greatest
  // component count.
  const int n = std::min(m.getArrayNItems(), 2 * kPDEMaxColorComps);
  if (!ranges) return n;
  ASInt32 copied = 0;
  for (int i = 0; i < n && copied < count; ++i) {
    QPDFObjectHandle v = m.getArrayItem(i);
    if (!v.isNumber()) Raise(ErrorCode(kSysCos, kErrBadObject));
    // Forced into range first, since casting a double outside the range of a 32-bit integer is
    // undefined.
    ranges[copied++] = static_cast<ASInt32>(std::clamp(v.getNumericValue(), double(INT32_MIN), double(INT32_MAX)));
  }
  return copied;
  PDFL_CATCH
}

PDEImage PDEImageCreateFromCosObj(CosObj image, const ASFixedMatrix* matrix) {
  PDFL_TRY
  if (!image.doc) Raise(ErrorCode(kSysCos, kErrBadArgument));
  double m[6];
  MatrixOf(matrix, m);
  Ref<ElementRec> ref = ImageOf(H(image), image.doc, nullptr, m);
  ElementRec* out = ref.get();
  ++out->refs;  // the caller's
  return out;
  PDFL_CATCH
}

PDEJPXImage PDEImageAcquireJPXImage(PDEImage image) {
  PDFL_TRY
  XObjRec* x = AsImage(image);
  if (!H(x->cos).isStream()) return nullptr;
  QPDFObjectHandle d = H(x->cos).getDict();
  QPDFObjectHandle f = d.getKey("/Filter");
  // An array with one filter equals the bare name. JPXDecode behind another filter gives null,
  // because the stored bytes would then not be the JPX data.
  if (f.isArray() && f.getArrayNItems() == 1) f = f.getArrayItem(0);
  if (!f.isName() || f.getName() != "/JPXDecode") return nullptr;
  Ref<JPXRec> rec(new JPXRec);
  rec->cos = x->cos;
  // Read with the filter left on: the undecoded bytes are the JPX file itself, whose header holds
  // size and depth.
  rec->info = ReadJPXHeader(StreamBytes(x->cos, cosOpenUnfiltered));
  PDDocRec* doc = x->cos.doc;
  QPDFObjectHandle cs = d.getKey("/ColorSpace");
  const ASInt32 n = rec->info.components;
  // The last choice. The /ColorSpace entry goes first, then the space the header names, then the
  // device space for 1, 3 or 4 components; with another count, such as 2, the space stays null.
  const char* device = n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : n == 4 ? "/DeviceCMYK" : nullptr;
  if (!cs.isNull())
    rec->space = SpaceFor(doc, SpacesOf(doc), ImageSpace(cs, QPDFObjectHandle::newNull()));
  else if (!rec->info.space.empty())
    rec->space = SpaceFor(doc, SpacesOf(doc), QPDFObjectHandle::newName("/" + rec->info.space));
  else if (device)
    rec->space = SpaceFor(doc, SpacesOf(doc), QPDFObjectHandle::newName(device));
  JPXRec* out = rec.get();
  ++out->refs;
  return out;
  PDFL_CATCH
}

void PDEJPXImageGetAttrs(PDEJPXImage jpx, PDEJPXAttrs* attrs) {
  const JPXRec* j = As<JPXRec>(jpx, kPDEJPXImage);
  if (!attrs) return;
  *attrs = PDEJPXAttrs{};
  attrs->width = j->info.width;
  attrs->height = j->info.height;
  attrs->components = j->info.components;
  // Copies as many depths as the structure has room for, while components still tells the full
  // number.
  for (std::size_t k = 0; k < j->info.precision.size() && k < static_cast<std::size_t>(kPDEMaxJPXComps); ++k)
    attrs->bitsPerComponent[k] = j->info.precision[k];
  attrs->isSigned = j->info.isSigned;
}

ASStm PDEJPXImageOpenDataStm(PDEJPXImage jpx) {
  PDFL_TRY
  return CosStreamOpenStm(As<JPXRec>(jpx, kPDEJPXImage)->cos, cosOpenFiltered);
  PDFL_CATCH
}

PDEColorSpace PDEJPXImageGetColorSpace(PDEJPXImage jpx) { return As<JPXRec>(jpx, kPDEJPXImage)->space; }

void PDEShadingGetMatrix(PDEElement shading, ASFixedMatrix* matrix) {
  if (!shading || shading->type != kPDEShading) Raise(ErrorCode(kSysCos, kErrBadArgument));
  PDEElementGetMatrix(shading, matrix);
}

PDEForm PDEFormCreateFromCosObj(const CosObj* xobject, const CosObj* resources, const ASFixedMatrix* matrix) {
  PDFL_TRY
  if (!xobject || !xobject->doc) Raise(ErrorCode(kSysCos, kErrBadArgument));
  PDDocRec* doc = xobject->doc;
  QPDFObjectHandle x = H(*xobject);
  if (!x.isStream()) Raise(ErrorCode(kSysCos, kErrBadObject));
  QPDFObjectHandle sub = x.getDict().getKey("/Subtype");
  // A stream without a /Subtype is accepted as a form; one of another subtype is refused.
  if (sub.isName() && sub.getName() != "/Form") Raise(ErrorCode(kSysCos, kErrBadObject));
  auto* f = new FormRec;
  Ref<ElementRec> ref(f);
  f->cos = *xobject;
  MatrixOf(matrix, f->m);
  f->gs = DefaultGState(doc);
  f->clip = Ref<ClipRec>(new ClipRec);
  QPDFObjectHandle m = x.getDict().getKey("/Matrix");
  if (m.isArray() && m.getArrayNItems() == 6)
    for (int i = 0; i < 6; ++i)
      if (m.getArrayItem(i).isNumber()) f->formMatrix[i] = m.getArrayItem(i).getNumericValue();
  QPDFObjectHandle res = x.getDict().getKey("/Resources");
  const bool own = res.isDictionary();
  // Resources passed in are a fallback for a form that has none of its own, as the surrounding
  // content's are in DoXObject.
  if (!own && resources) res = H(*resources);
  Ref<ContentRec> content(new ContentRec);
  // Here the count sits on the content that is returned, so nothing has to be handed over. It
  // comes before the stream is read, and a refusal costs no decoding.
  Enter(content.get(), doc, x);
  Session s;
  s.doc = doc;
  s.spaces = &SpacesOf(doc);
  // The form itself is being read: met again inside, it is refused at once.
  s.formsBeingRead.insert(FormKey(x, ResourcesKey(res, own)));
  Interpreter inner(s, Wrap(res, doc), content.get(), 0);
  inner.Run(StreamBytes(*xobject, cosOpenFiltered));
  content->errors = inner.errors;
  f->content = content;
  ElementRec* out = ref.get();
  ++out->refs;
  return out;
  PDFL_CATCH
}

PDEImage PDEImageCreate(CosDoc doc, const PDEImageAttrs* attrs, const ASFixedMatrix* matrix, PDEColorSpace space,
                        const void* data, std::size_t size) {
  PDFL_TRY
  if (!doc || !attrs || (!data && size)) Raise(ErrorCode(kSysCos, kErrBadArgument));
  const bool mask = attrs->flags & kPDEImageIsMask;
  if (!mask && !space) Raise(ErrorCode(kSysCos, kErrBadArgument));
  QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
  // The image is described by a dictionary like that of an inline image, so the accessors for
  // inline images serve it without a special case.
  d.replaceKey("/Width", QPDFObjectHandle::newInteger(attrs->width));
  d.replaceKey("/Height", QPDFObjectHandle::newInteger(attrs->height));
  d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(mask ? 1 : attrs->bitsPerComponent));
  if (mask)
    d.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
  else
    d.replaceKey("/ColorSpace", H(As<ColorSpaceRec>(space, kPDEColorSpace)->cos));
  if (attrs->flags & kPDEImageHasDecode) {
    std::vector<QPDFObjectHandle> dec;
    // The count comes from the caller and is forced into 0 to 8, the entries PDEImageGetAttrs
    // reads back.
    for (ASInt32 i = 0; i < std::clamp(attrs->decodeCount, 0, 8); ++i)
      dec.push_back(QPDFObjectHandle::newReal(ASFixedToFloat(attrs->decode[i]), 5));
    d.replaceKey("/Decode", QPDFObjectHandle::newArray(dec));
  }
  if (attrs->intent != ASAtomNull)
    d.replaceKey("/Intent", QPDFObjectHandle::newName(std::string("/") + ASAtomGetString(attrs->intent)));
  auto* im = new XObjRec(kPDEImage);
  Ref<ElementRec> ref(im);
  im->inlineDict = Wrap(d, doc);
  MatrixOf(matrix, im->m);
  im->gs = DefaultGState(doc);
  im->clip = Ref<ClipRec>(new ClipRec);
  PDEImageAttrs checked;
  // Checks the dictionary just built and works out from it how many bytes the image needs.
  PDEImageGetAttrs(im, &checked);  // sizes bounded as for any image
  if (size < checked.dataBytes) Raise(ErrorCode(kSysCos, kErrBadObject));
  // Takes exactly that many; surplus bytes are ignored. With no /Filter in the dictionary the data
  // counts as raw samples.
  im->inlineData.assign(static_cast<const char*>(data), checked.dataBytes);
  // For the caller, as the local Ref drops its own on return.
  ++im->refs;
  return im;
  PDFL_CATCH
}
