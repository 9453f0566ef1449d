// Charstrings: the machine state and its arithmetic, the interpreter with its
// bounds against hostile charstrings, the convertor, the Type 2 checker, and
// the outline builder against FreeType on NimbusSans and Noto Sans CJK.
#include "fontformats/GFCFFCharString.h"
#include "fontformats/GFCFFFromType1.h"

#include "GFTestFonts.h"

#include FT_OUTLINE_H

#include <chrono>
#include <cmath>
#include <sstream>

namespace {
using Bytes = std::vector<uint8_t>;

// A charstring number in its shortest form.
void Num(Bytes& b, int32_t v)
{
    // One byte covers -107 to 107 with an offset of 139: 0 becomes 139, -107 becomes 32 and 107
    // becomes 246.
    if (v >= -107 && v <= 107) {
        b.push_back(uint8_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
        // Two bytes hold the distance from 108. For 1131 that is 1023 = 3 x 256 + 255, giving 250
        // 255; 108 itself gives 247 0.
        v -= 108;
        b.push_back(uint8_t(247 + v / 256));
        b.push_back(uint8_t(v % 256));
    } else if (v >= -1131 && v <= -108) {
        // The negative range mirrors the positive one with first bytes 251 to 254: -108 gives 251
        // 0 and -1131 gives 254 255.
        v = -v - 108;
        b.push_back(uint8_t(251 + v / 256));
        b.push_back(uint8_t(v % 256));
    } else {
        // After the byte 28 come the low 16 bits in two's complement, high byte first, so only
        // values from -32768 to 32767 read back unchanged.
        b.push_back(28);
        b.push_back(uint8_t((v >> 8) & 0xff));
        b.push_back(uint8_t(v & 0xff));
    }
}

// Builds a charstring from numbers and operator names.
Bytes CS(std::initializer_list<const char*> words)
{
    // Each word is tried as an operator name first and read as a number only if that fails, so a
    // misspelt operator makes std::stoi throw instead of producing a wrong charstring. Raw bytes
    // such as hint masks cannot be spelled here; the tests append them by hand.
    Bytes b;
    for (const char* w : words) {
        std::string s(w);
        uint16_t code = 0;
        if (GFCharStringOperatorFromName(s, code)) {
            // Codes from 0x0C00 up are the two-byte operators: the escape byte 12, then the low
            // byte of the code. Roll, for example, is written 12 30.
            if (code >= 0x0C00) {
                b.push_back(12);
                b.push_back(uint8_t(code & 0xff));
            } else {
                b.push_back(uint8_t(code));
            }
        } else {
            Num(b, std::stoi(s));
        }
    }
    return b;
}

GCharBuffer Buf(const Bytes& b) { return GCharBuffer(b.data(), int32_t(b.size())); }

// Wraps one integer as the value of a DICT entry. It goes through the DICT's number writer, not
// through Num, which writes charstring numbers.
GFCFFRef Number(int32_t v)
{
    GCharBuffer b;
    GFCFFAppendInteger(b, v);
    GHolder<GCharBuffer> h(new GCharBuffer(b), true);
    return GFCFFRef(new GFCFFData(h));
}

// A font set in memory with one Top DICT, its charstrings and subroutines.
struct TestFont {
    // The set is what the interpreters under test are given. top is a plain pointer to the DICT
    // that was appended to the set's index; tests use it to add, replace or remove entries after
    // construction, and nothing here deletes it.
    GFCFFFontSet set;
    GFCFFDict* top = nullptr;
    explicit TestFont(const std::vector<Bytes>& glyphs, int32_t type = 2, const std::vector<Bytes>& subrs = {},
                      const std::vector<Bytes>& gsubrs = {})
    {
        // The DICT joins the set before it is filled, so the entries set below land in the DICT
        // the set already refers to.
        top = new GFCFFDict;
        set.GetTopDictIndex()->AppendDict(GFCFFRef(top));
        std::vector<GCharBuffer> items;
        for (const Bytes& g : glyphs)
            items.push_back(Buf(g));
        // Key 17 holds the CharStrings: item i of this index is glyph i.
        top->Set(17, GFCFFRef(new GFCFFIndex(items)), GFCFFDict::kOffset);
        // CharstringType is written only when it differs from 2, because a Top DICT without the
        // entry means Type 2.
        if (type != 2)
            top->Set(0x0C06, Number(type), GFCFFDict::kInline);
        // Without local subroutines there is no Private DICT at all. The missing-subroutine case
        // and the width case without a Private DICT both depend on that.
        if (!subrs.empty()) {
            std::vector<GCharBuffer> s;
            for (const Bytes& g : subrs)
                s.push_back(Buf(g));
            auto* priv = new GFCFFDict;
            // Subrs is the one entry with a local offset, since CFF counts it from the start of
            // the Private DICT and not from the start of the data.
            priv->Set(19, GFCFFRef(new GFCFFIndex(s)), GFCFFDict::kLocalOffset);
            top->Set(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
        }
        std::vector<GCharBuffer> g;
        for (const Bytes& x : gsubrs)
            g.push_back(Buf(x));
        set.GetGlobalSubrIndex()->SetItems(g);
    }
};

// Records what the interpreter reports.
class Recorder : public GFCFFCharStringProcessor {
public:
    using GFCFFCharStringProcessor::GFCFFCharStringProcessor;
    // One string per report, in the order of execution. An operator is written as its name and its
    // operand count, for example "rmoveto/2"; a width is an entry of its own.
    std::vector<std::string> events;
    void OnOperator(int32_t code) override
    {
        std::ostringstream o;
        o << GFCharStringOperatorName(uint16_t(code)) << "/" << GetOperands().GetCount();
        // hintmask (19) and cntrmask (20) add the number of mask bytes read, so "hintmask/0/2"
        // means no operands left and a two-byte mask.
        if (code == 19 || code == 20)
            o << "/" << GetMaskBytes().GetLength();
        events.push_back(o.str());
    }
    // The fraction is cut off, which is enough for the whole-number widths used in these rows.
    void OnWidth(double w) override { events.push_back("width " + std::to_string(int(w))); }
};

// Gives 0 when there is no error, so a table of cases can use 0 for "must succeed". For an error
// wrapped with the path of its charstring, the id of the inner message is returned, not 700300.
int32_t FirstError(const GFReport& r)
{
    if (!r.HasErrors())
        return 0;
    const GMessage& m = r.GetErrors()[0];
    // Messages about a charstring carry its path: "%1: %2" around the message.
    if (m.GetID() == 700300 && m.GetArgCount() == 2 && m.GetArg(1).kind == GLocalizedString::kMessage)
        return static_cast<const GLocalizedString*>(m.GetArg(1).value)->GetID();
    return m.GetID();
}

// Unwraps path messages in the same way as FirstError, but for the whole list and in the order
// reported. An expected list therefore also fixes how many warnings there are.
std::vector<int32_t> Warnings(const GFReport& r)
{
    std::vector<int32_t> out;
    for (const GMessage& m : r.GetWarnings()) {
        if (m.GetID() == 700300 && m.GetArgCount() == 2 && m.GetArg(1).kind == GLocalizedString::kMessage)
            out.push_back(static_cast<const GLocalizedString*>(m.GetArg(1).value)->GetID());
        else
            out.push_back(m.GetID());
    }
    return out;
}

// The operand stack after running a charstring of Type 2 arithmetic.
std::string Stack(const GFCFFOperandStack& s)
{
    // Lists the stack from bottom to top. An entry that has no numeric value shows the note
    // explaining why, in angle brackets, so tests can compare failed operands as text. Numbers use
    // the stream's default six significant digits.
    std::ostringstream o;
    for (int32_t i = 0; i < s.GetCount(); ++i) {
        if (i)
            o << " ";
        if (!s.IsNumber(i))
            o << "<" << s.GetNote(i) << ">";
        else
            o << s.GetValue(i);
    }
    return o.str();
}

// Keeps a picture of the operand stack each time a return (11) is reported. The last return wins,
// and a charstring that reaches none leaves the string empty.
class StackKeeper : public GFCFFCharStringProcessor {
public:
    using GFCFFCharStringProcessor::GFCFFCharStringProcessor;
    std::string last;
    void OnOperator(int32_t code) override
    {
        if (code == 11)
            last = Stack(GetOperands());
    }
};

// Runs the body as the only glyph of a Type 2 font and gives its final stack, or "error" and the
// message id if the run fails. The appended return is what makes StackKeeper take its picture;
// body is a copy, so the caller's bytes do not change.
std::string RunArithmetic(Bytes body)
{
    body.push_back(11);
    TestFont f({body});
    StackKeeper k(&f.set);
    GFReport r;
    if (!k.ProcessGlyphWithReport(0, r))
        return "error " + std::to_string(FirstError(r));
    return k.last;
}
}  // namespace

TEST(GFCFFOperandStack, ArithmeticStackAndStorage)
{
    // Some rows worked out: ifelse keeps the first value if the third operand is not greater than
    // the fourth, so 1 2 3 4 leaves 1 and 1 2 4 3 leaves 2. Roll by -1 over three turns 1 2 3 into
    // 2 3 1. A negative index copies the top, as index 0 does. An operand without a value passes
    // its note on to the result, and storing a number over such an operand removes the note.
    struct Row {
        Bytes cs;
        std::string stack;
    } rows[] = {
        {CS({"2", "3", "sub"}), "-1"},
        {CS({"6", "3", "div"}), "2"},
        {CS({"1", "2", "3", "4", "ifelse"}), "1"},
        {CS({"1", "2", "4", "3", "ifelse"}), "2"},
        {CS({"1", "2", "3", "3", "-1", "roll"}), "2 3 1"},
        {CS({"1", "2", "3", "3", "1", "roll"}), "3 1 2"},
        {CS({"1", "2", "3", "3", "3", "roll"}), "1 2 3"},
        {CS({"1", "2", "3", "0", "index"}), "1 2 3 3"},
        {CS({"1", "2", "3", "-1", "index"}), "1 2 3 3"},
        {CS({"1", "2", "3", "2", "index"}), "1 2 3 1"},
        {CS({"0", "0", "and"}), "0"},
        {CS({"0", "5", "or"}), "1"},
        {CS({"4", "neg", "abs"}), "4"},
        {CS({"9", "sqrt"}), "3"},
        {CS({"7", "8", "exch"}), "8 7"},
        {CS({"7", "dup", "drop"}), "7"},
        {CS({"7", "get", "1", "add"}), "<storage 7 not initialized>"},
        {CS({"random", "5", "put", "5", "get"}), "<random operator not supported>"},
        {CS({"random", "5", "put", "9", "5", "put", "5", "get"}), "9"},
        // Any slot number holds a value, negative and large ones too.
        {CS({"6", "40", "put", "40", "get"}), "6"},
        {CS({"6", "-3", "put", "7", "100000", "put", "-3", "get", "100000", "get"}), "6 7"},
        {CS({"random", "40", "put", "9", "40", "put", "40", "get"}), "9"},
        {CS({"40", "get"}), "<storage 40 not initialized>"},
        {CS({"pop"}), "<missing operands on T1 stack>"},
        {CS({"2", "random", "mul"}), "<random operator not supported>"},
        {CS({"1", "2", "random", "4", "ifelse"}), "<random operator not supported>"},
    };
    // All operators here have to leave the run successful; trouble with an operand shows up as a
    // note in the expected stack, not as "error".
    for (const Row& r : rows)
        EXPECT_EQ(RunArithmetic(r.cs), r.stack) << Stack(GFCFFOperandStack());
    // Tolerance of zero and equality: 0.00001 is zero, 0.00002 is not.
    EXPECT_EQ(RunArithmetic(CS({"1", "1000", "div", "100", "div", "not"})), "1");
    // 2 / 1000 / 100 is 0.00002, just beyond the tolerance, so not sees a value that is true and
    // gives 0.
    EXPECT_EQ(RunArithmetic(CS({"2", "1000", "div", "100", "div", "not"})), "0");
    // 1 + 0.00001 still equals 1, so eq applies the same tolerance to the difference as not
    // applies to its operand.
    EXPECT_EQ(RunArithmetic(CS({"1", "1", "1000", "div", "100", "div", "add", "1", "eq"})), "1");

    // From here the state is driven directly, without a charstring, to reach cases at the edge of
    // the stack.
    GFCFFCharStringState st;
    st.operands.PushNumber(1);
    st.operands.PushNumber(2);
    // The second argument is a depth below the top: 9 goes under the topmost entry, between 1 and
    // 2.
    st.operands.PushNumber(9, 1);
    EXPECT_EQ(Stack(st.operands), "1 9 2");
    // The top entry 2 moves to the PostScript stack and comes back, which must leave the operands
    // as they were.
    st.MoveTopToPostScriptStack();
    st.PopFromPostScriptStack();
    EXPECT_EQ(Stack(st.operands), "1 9 2");
    // Dropping more entries than the stack holds empties it, and removing an entry that does not
    // exist does nothing.
    st.operands.Drop(10);
    st.operands.RemoveAt(3);
    EXPECT_EQ(st.operands.GetCount(), 0);
    // Moving from an empty stack still puts an entry on the PostScript stack: one that carries a
    // note in place of a value.
    st.MoveTopToPostScriptStack();
    EXPECT_EQ(Stack(st.postScript), "<missing operands on T1 stack>");
}

TEST(GFCFFCharStringProcessor, WidthsNumbersSubroutinesAndMasks)
{
    // The expected events are joined with commas. With 0 0 0 rmoveto the operator takes two
    // operands, so the first of the three is reported as the width and the count drops to 2; later
    // moves get no such treatment. Interpretation goes on after endchar, what follows a return
    // inside a subroutine is not run, and a subroutine may simply end without a return.
    struct Row {
        std::vector<Bytes> glyphs;
        int32_t type;
        std::vector<Bytes> subrs;
        std::string events;
    } rows[] = {
        {{CS({"0", "0", "rmoveto"})}, 2, {}, "rmoveto/2"},
        {{CS({"0", "0", "0", "rmoveto"})}, 2, {}, "width 0,rmoveto/2"},
        {{CS({"5", "hmoveto", "6", "hmoveto"})}, 2, {}, "hmoveto/1,hmoveto/1"},
        {{CS({"9", "5", "hmoveto"})}, 2, {}, "width 9,hmoveto/1"},
        {{Bytes{140, 141, 142, 143, 18, 19, 0x80}}, 2, {}, "hstemhm/4,hintmask/0/1"},
        // 9 stems need 2 mask bytes; the implied vstem comes before the mask.
        {{Bytes{139, 139, 139, 139, 139, 139, 139, 139, 18,   139,  139, 139,
                139, 139, 139, 139, 139, 139, 139, 19,  0xff, 0x80, 14}},
         2,
         {},
         "hstemhm/8,vstem/10,hintmask/0/2,endchar/0"},
        {{CS({"endchar", "1", "2", "rlineto"})}, 2, {}, "endchar/0,rlineto/2"},
        {{CS({"-107", "callsubr", "endchar"})},
         2,
         {CS({"1", "2", "rlineto", "return", "3", "hmoveto"})},
         "callsubr/1,rlineto/2,return/0,endchar/0"},
        {{CS({"0", "callsubr"})}, 1, {CS({"hsbw"})}, "callsubr/1"},
        {{CS({"-107", "callgsubr"})}, 2, {}, "callgsubr/1,rrcurveto/6"},
    };
    // The result of each run is not tested directly; the report and the list of events decide.
    for (auto& r : rows) {
        std::vector<Bytes> gs;
        // A row has no field for global subroutines, so the one row that needs one is recognised
        // by its expected events. With a single subroutine the bias is 107, and -107 selects
        // number 0.
        if (r.events == "callgsubr/1,rrcurveto/6")
            gs.push_back(CS({"1", "2", "3", "4", "5", "6", "rrcurveto"}));
        TestFont f(r.glyphs, r.type, r.subrs, gs);
        Recorder rec(&f.set);
        GFReport report;
        rec.ProcessGlyphWithReport(0, report);
        std::string got;
        for (const std::string& e : rec.events)
            got += (got.empty() ? "" : ",") + e;
        // In a Type 1 font the subroutine number is used without a bias. The failure inside hsbw
        // proves that subroutine 0 was entered, so the error is checked here and the events are
        // not compared.
        if (r.events == "callsubr/1") {
            // A Type 1 subroutine 0 is subroutine 0; hsbw without operands fails.
            EXPECT_EQ(FirstError(report), 700324);
            continue;
        }
        EXPECT_FALSE(report.HasErrors()) << r.events;
        EXPECT_EQ(got, r.events);
    }
    // The five-byte number: 16.16 in Type 2, an integer in Type 1.
    for (int32_t type : {1, 2}) {
        // The bytes 0 1 0 0 are 65536 as an integer and 65536 / 65536 = 1 as a 16.16 number. The
        // closing 11 is the return that StackKeeper waits for.
        TestFont f({Bytes{255, 0, 1, 0, 0, 11}}, type);
        StackKeeper k(&f.set);
        GFReport r;
        ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(k.last, type == 2 ? "1" : "65536");
    }
    // Biases: 10 subroutines take 107, 2000 take 1131.
    std::vector<Bytes> ten(10, CS({"return"})), many(2000, CS({"return"}));
    // Only subroutine 0 draws, so the number of events tells whether the right one was called.
    many[0] = CS({"1", "1", "rlineto", "return"});
    {
        // With ten subroutines 0 means 0 + 107 = 107, far past the last number 9, so the call must
        // fail with 700302.
        TestFont f({CS({"0", "callsubr"})}, 2, ten);
        Recorder rec(&f.set);
        GFReport r;
        EXPECT_FALSE(rec.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(FirstError(r), 700302);
    }
    {
        // With 2000 subroutines the bias is 1131, and -1131 reaches number 0.
        TestFont f({CS({"-1131", "callsubr"})}, 2, many);
        Recorder rec(&f.set);
        GFReport r;
        EXPECT_TRUE(rec.ProcessGlyphWithReport(0, r));
        // The three events are callsubr, rlineto and return; one of the empty subroutines would
        // have given two.
        EXPECT_EQ(rec.events.size(), 3u);
    }
    // Errors: unknown operators, truncated numbers and escapes, a subroutine
    // number that is not a number, a font without local subroutines.
    struct Bad {
        // The text is the argument expected in the inner message. An empty text means that only
        // the id is compared. An unknown two-byte operator is named by both its bytes, "12 25", a
        // one-byte operator by one.
        Bytes cs;
        int32_t error;
        std::string text;
    } bad[] = {
        {Bytes{12, 25}, 700345, "12 25"},
        {Bytes{2}, 700345, "2"},
        {Bytes{12}, 700324, ""},
        {Bytes{28, 1}, 700324, ""},
        {Bytes{247}, 700324, ""},
        {CS({"random", "callsubr"}), 700324, ""},
        {CS({"1", "rmoveto"}), 700324, ""},
        {CS({"1", "hintmask"}), 700324, ""},
        {CS({"1", "2", "hstemhm", "1", "2", "hstemhm", "hintmask"}), 700324, ""},
        {CS({"1", "callsubr"}), 700322, "TopDicts/0"},
    };
    // Each case is glyph 0 of a font without subroutines, which is why a plain callsubr ends in
    // 700322 with the DICT's path as its argument.
    for (const Bad& b : bad) {
        TestFont f({b.cs});
        Recorder rec(&f.set);
        GFReport r;
        EXPECT_FALSE(rec.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(FirstError(r), b.error) << b.text;
        if (!b.text.empty()) {
            const GMessage& m = r.GetErrors()[0];
            // This must stop the test on failure: the casts below rely on the two-argument form of
            // 700300, with the path first and the message about the charstring second.
            ASSERT_EQ(m.GetID(), 700300);
            const auto* inner = static_cast<const GLocalizedString*>(m.GetArg(1).value);
            // Checked before the argument is read, since reading it needs exactly this shape.
            ASSERT_EQ(inner->GetArgCount(), 1);
            EXPECT_EQ(static_cast<const GString*>(inner->GetArg(0).value)->ToUTF8(), b.text);
            EXPECT_EQ(static_cast<const GString*>(m.GetArg(0).value)->ToUTF8(), "TopDictIndex/0/CharStrings/0");
        }
    }
}

TEST(GFCFFCharStringProcessor, OtherSubrsAndBlends)
{
    // 5 1 3 callothersubr pop: hint replacement gives its subroutine back.
    {
        // Before callothersubr come the arguments, their count and the number of the routine: here
        // 5 is the one argument of routine 3. The interpreter reports success and the pop brings 5
        // back.
        TestFont f({CS({"5", "1", "3", "callothersubr", "pop", "return"})}, 1);
        StackKeeper k(&f.set);
        GFReport r;
        ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(k.last, "5");
    }
    // End of flex: the height stays, pop pop give x then y.
    {
        // Three arguments go to routine 0, and only two pops are needed to get the end point back
        // onto the stack.
        TestFont f({CS({"50", "300", "400", "3", "0", "callothersubr", "pop", "pop", "return"})}, 1);
        StackKeeper k(&f.set);
        GFReport r;
        ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(k.last, "50 300 400");
    }
    // A blend of two masters: a + weight[1] x b.
    {
        // Two arguments for two masters make one result, so a single pop follows.
        TestFont f({CS({"10", "20", "2", "14", "callothersubr", "pop", "return"})}, 1);
        StackKeeper k(&f.set);
        // The weights have to be set before the glyph runs. The result is 10 + 0.25 x 20 = 15; the
        // first weight does not enter the sum.
        k.SetWeightVector({0.75, 0.25});
        GFReport r;
        ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(k.last, "15");
        EXPECT_FALSE(r.HasWarnings());
    }
    // Without weights the blend falls back to the generic protocol and warns.
    {
        // Here both arguments are handed over unchanged, so two pops fetch them, and they arrive
        // in their original order.
        TestFont f({CS({"10", "20", "2", "14", "callothersubr", "pop", "pop", "return"})}, 1);
        StackKeeper k(&f.set);
        GFReport r;
        // The run still counts as a success; the missing weights show only in warning 700615.
        ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
        EXPECT_EQ(k.last, "10 20");
        EXPECT_EQ(Warnings(r), std::vector<int32_t>{700615});
    }
}

TEST(GFCFFCharStringProcessor, HostileCharStringsStopWithAnError)
{
    // Glyphs not replaced below stay a plain endchar. The list must reach past glyph 34, which the
    // accented character looks up.
    std::vector<Bytes> glyphs(40, CS({"endchar"}));
    // Glyph 0: a subroutine that calls itself; glyph 1: 10^5 operands; glyph
    // 2: a roll of 10^9 elements; glyph 3: division by 0; glyph 4: a fan of
    // subroutines calling each other twice at every level; glyph 34 ("A" in
    // the Standard encoding): an accented character made of itself; glyph 6:
    // a storage slot that is not integral.
    glyphs[0] = CS({"-107", "callsubr"});
    // The byte 139 is the number 0, so the glyph is nothing but operands, with no operator to
    // clear the stack.
    Bytes many;
    for (int i = 0; i < 100000; ++i)
        many.push_back(139);
    glyphs[1] = many;
    // The count is built by multiplication, 1000 x 1000 x 1000 = 10^9, while only three values lie
    // below it on the stack.
    glyphs[2] = CS({"0", "0", "0", "1000", "1000", "mul", "1000", "mul", "1", "roll", "endchar"});
    glyphs[3] = CS({"5", "0", "div", "endchar"});
    // There are 13 subroutines, so the bias is 107 and -106 calls number 1, the top of the fan.
    glyphs[4] = CS({"-106", "callsubr"});
    // The last four operands of endchar ask for an accented character; both codes are 65, "A", so
    // the glyph needs itself as base and as accent.
    glyphs[34] = CS({"0", "0", "0", "65", "65", "endchar"});
    // The square root of a negative number must be an error.
    glyphs[5] = CS({"-4", "sqrt", "endchar"});
    // 3 / 2 = 1.5 is the slot number that put receives.
    glyphs[6] = CS({"0", "0", "3", "2", "div", "put", "endchar"});
    // The one valid glyph among the cases: an ordinary roll of two values shows that the limits do
    // not refuse correct input.
    glyphs[7] = CS({"1", "2", "2", "-1", "roll", "endchar"});
    // Subroutine 0 is the one that calls itself, as -107 + 107 = 0.
    std::vector<Bytes> subrs;
    subrs.push_back(CS({"-107", "callsubr"}));
    // The operand level - 107 + 1 becomes level + 1 once the bias is added. Calls double at each
    // step, so subroutine 12 would run 2^11 = 2048 times. The temporary strings live until the
    // whole push_back statement ends, so the pointers stay valid while CS reads them.
    for (int level = 1; level < 12; ++level)
        subrs.push_back(CS({std::to_string(level - 107 + 1).c_str(), "callsubr",
                            std::to_string(level - 107 + 1).c_str(), "callsubr", "return"}));
    // The fan: each of subroutines 1 to 11 calls the next twice; subroutine 12 draws.
    subrs.push_back(CS({"1", "1", "rlineto", "return"}));
    TestFont f(glyphs, 2, subrs);
    // An error of 0 marks a glyph that must run through.
    struct Expect {
        int32_t glyph;
        int32_t error;
    } cases[] = {{0, 700324},  {1, 700324}, {2, 700324}, {3, 700324}, {4, 700324},
                 {34, 700324}, {5, 700324}, {6, 700324}, {7, 0}};
    for (const Expect& c : cases) {
        // A new interpreter and a new report for each glyph keep the outcome of one case from
        // reaching the next.
        Recorder rec(&f.set);
        GFReport r;
        // A walk that did not stop would hang; the test's time-out catches that.
        bool ok = rec.ProcessGlyphWithReport(c.glyph, r);
        EXPECT_EQ(ok, c.error == 0) << c.glyph;
        EXPECT_EQ(FirstError(r), c.error) << c.glyph;
    }
    // The roll with J = 10^9 over 3 elements is an ordinary roll by 1.
    TestFont g({Bytes{140, 141, 142, 142, 255, 0x3b, 0x9a, 0xca, 0x00, 12, 30, 11}}, 1);
    // The font is Type 1 so that the five-byte number is read as the integer 10^9 and not as
    // 16.16. Since 10^9 = 3 x 333333333 + 1, the roll moves one place and 1 2 3 becomes 3 1 2.
    StackKeeper k(&g.set);
    GFReport r;
    ASSERT_TRUE(k.ProcessGlyphWithReport(0, r));
    EXPECT_EQ(k.last, "3 1 2");
}

namespace {
// Records what the convertor emits.
class EmitRecorder : public GFCFFCharStringConvertor {
public:
    using GFCFFCharStringConvertor::GFCFFCharStringConvertor;
    // Each emitted operator is written with its operand stack in brackets, for example "rmoveto(50
    // 0)". The strings therefore show both which operator was chosen and how the operands were
    // changed.
    std::vector<std::string> out;
    void Emit(int32_t code) override
    {
        out.push_back(GFCharStringOperatorName(uint16_t(code)) + "(" + Stack(GetOperands()) + ")");
    }
};

// Converts glyph 0 of a Type 1 font and joins the emitted operators with spaces. On failure it
// returns the error id as text and leaves the width argument untouched.
std::string Convert(const Bytes& cs, double* width = nullptr, int32_t glyphs = 1)
{
    std::vector<Bytes> list(size_t(glyphs), CS({"0", "0", "hsbw", "endchar"}));
    list[0] = cs;
    TestFont f(list, 1);
    EmitRecorder e(&f.set);
    GFReport r;
    if (!e.ProcessGlyphWithReport(0, r))
        return "error " + std::to_string(FirstError(r));
    std::string s;
    for (const std::string& x : e.out)
        s += (s.empty() ? "" : " ") + x;
    // Both parts of the advance are fetched, but only the horizontal one is passed on, and only if
    // the caller asked for it.
    double wx = 0, wy = 0;
    e.GetWidth(wx, wy);
    if (width)
        *width = wx;
    return s;
}
}  // namespace

TEST(GFCFFCharStringConvertor, Type1PositioningInType2Form)
{
    double w = 0;
    // The side bearing 50 is not emitted by itself: it is added to the first move. The endchar is
    // handled without being emitted.
    EXPECT_EQ(Convert(CS({"50", "500", "hsbw", "0", "0", "rmoveto", "endchar"}), &w), "rmoveto(50 0)");
    EXPECT_EQ(w, 500);
    // A vertical move with a horizontal offset pending needs both coordinates, so it becomes
    // rmoveto(50 100); with a side bearing of 0 it keeps its short form.
    EXPECT_EQ(Convert(CS({"50", "500", "hsbw", "100", "vmoveto", "endchar"})), "rmoveto(50 100)");
    EXPECT_EQ(Convert(CS({"0", "500", "hsbw", "100", "vmoveto", "endchar"})), "vmoveto(100)");
    // The pending offset is 5 7, not 10 7, so setcurrentpoint replaces the side bearing and does
    // not add to it. It turns the first line into rlineto(15 7). The remaining 20 30 then starts
    // with a vertical line, hence vlineto. The next hlineto is unchanged because the offset is
    // used up.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "5", "7", "setcurrentpoint", "10", "20", "30", "hlineto", "4", "hlineto",
                          "endchar"})),
              "rlineto(15 7) vlineto(20 30) hlineto(4)");
    // This curve starts vertically, so a horizontal offset of 5 does not fit its operator: the
    // start becomes 5 10, and the horizontal end becomes 40 0.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "10", "20", "30", "40", "vhcurveto", "endchar"})),
              "rrcurveto(5 10 20 30 40 0)");
    // The curve starts horizontally, so the offset simply joins the first operand, 10 + 5 = 15,
    // and the short operator stays.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "10", "20", "30", "40", "hvcurveto", "endchar"})),
              "hvcurveto(15 20 30 40)");
    // With a vertical offset as well, the start becomes 15 7 and the short form is lost; the end
    // is vertical, so its x part is the 0 before 40.
    EXPECT_EQ(Convert(CS({"5", "7", "500", "0", "sbw", "10", "20", "30", "40", "hvcurveto", "endchar"})),
              "rrcurveto(15 7 20 30 0 40)");
    // Nine operands make two curves and one extra end value. The first starts at 5 17, from the
    // offset 5 and 10 + 7. The second starts horizontally and takes the extra 90 as the x part of
    // its end, beside the y part 80.
    EXPECT_EQ(Convert(CS({"5", "7", "500", "0", "sbw", "10", "20", "30", "40", "50", "60", "70", "80", "90",
                          "vhcurveto", "endchar"})),
              "rrcurveto(5 17 20 30 40 0) rrcurveto(50 0 60 70 90 80)");
    // Odd groups: the rest is split again with the other orientation; even: two rrcurvetos, then
    // the rest under the operator of the split.
    EXPECT_EQ(Convert(CS({"5", "7", "500", "0", "sbw", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                          "vhcurveto", "endchar"})),
              "rrcurveto(5 8 2 3 4 0) rrcurveto(5 0 6 7 0 8) rrcurveto(0 9 10 11 12 0)");
    // The 17 operands are four curves and one extra value. Two curves are written in full, the
    // offset going into the first, 1 + 5 and 0 + 7. After an even number of curves the orientation
    // is the original one, so the other nine operands keep hvcurveto.
    EXPECT_EQ(Convert(CS({"5", "7", "500", "0",  "sbw", "1",  "2",  "3",  "4",  "5",  "6",         "7",
                          "8", "9", "10",  "11", "12",  "13", "14", "15", "16", "17", "hvcurveto", "endchar"})),
              "rrcurveto(6 7 2 3 0 4) rrcurveto(0 5 6 7 8 0) hvcurveto(9 10 11 12 13 14 15 16 17)");
    // A full curve takes the offset in its first pair, 1 + 5 = 6, and the following line is
    // untouched. closepath emits nothing.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "1", "2", "3", "4", "5", "6", "rrcurveto", "7", "8", "rlineto",
                          "closepath", "endchar"})),
              "rrcurveto(6 2 3 4 5 6) rlineto(7 8)");
    // Both side bearings go into the move, 1 + 5 and 0 + 7. The vertical advance of 20 does not
    // affect the width returned.
    EXPECT_EQ(Convert(CS({"5", "7", "600", "20", "sbw", "1", "hmoveto", "endchar"}), &w), "rmoveto(6 7)");
    EXPECT_EQ(w, 600);
    // vvcurveto has room for an optional leading x value, so the offset 5 is put in front and the
    // operator is kept.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "1", "2", "3", "4", "vvcurveto", "endchar"})), "vvcurveto(5 1 2 3 4)");
    // A call of an other subroutine is emitted with its operands as they stand; the pending offset
    // is not added to them.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "1", "2", "3", "0", "1", "3", "callothersubr", "endchar"})),
              "callothersubr(1 2 3 0 1 3)");
    // Adding the offset to an operand without a value leaves its note in place, and the conversion
    // goes on.
    EXPECT_EQ(Convert(CS({"5", "500", "hsbw", "random", "1", "2", "hlineto", "endchar"})),
              "hlineto(<random operator not supported> 1 2)");
    // With a vertical offset the first line must be split off as an rlineto, and for an operand
    // without a value that ends in an error.
    EXPECT_EQ(Convert(CS({"5", "7", "500", "0", "sbw", "random", "1", "2", "hlineto", "endchar"})), "error 700324");
}

TEST(GFCFFCharStringChecker2, Type2Structure)
{
    // Each row lists the warnings in the exact order expected. A stem after a move gives 700609, a
    // second move straight after a move gives 700610, and mixing hstem with hstemhm gives 700611
    // or 700612, depending on which comes first. A Type 1 operator such as hsbw gives 700606.
    struct Row {
        Bytes cs;
        std::vector<int32_t> warnings;
    } rows[] = {
        {CS({"100", "0", "0", "rmoveto", "5", "5", "rlineto", "endchar"}), {}},
        {CS({"0", "0", "rmoveto", "1", "2", "hstem", "endchar"}), {700609}},
        {CS({"1", "2", "hstem", "3", "4", "hstemhm", "endchar"}), {700611}},
        {CS({"1", "2", "hstemhm", "3", "4", "hstem", "endchar"}), {700612}},
        {CS({"0", "0", "rmoveto", "1", "2", "hstemhm", "hintmask"}), {700609}},
        {CS({"0", "0", "rmoveto", "0", "0", "rmoveto", "endchar"}), {700610}},
        {CS({"10", "500", "hsbw", "endchar"}), {700606}},
        {CS({"1", "2", "hstem", "hintmask"}), {700613}},
    };
    for (const Row& r : rows) {
        Bytes cs = r.cs;
        // A hintmask must be followed by its mask byte, which CS cannot write, so the end of such
        // a glyph is added here. Other rows get an endchar unless they already finish with endchar
        // or return.
        if (cs.back() == 19)
            cs.insert(cs.end(), {0x80, 140, 140, 5, 14});  // mask byte, then 1 1 rlineto endchar
        else if (cs.back() != 14 && cs.back() != 11)
            cs.push_back(14);
        TestFont f({cs});
        GFCFFCharStringChecker2 c(&f.set);
        GFReport report;
        // Warnings do not make the check fail; the result stays true for all rows.
        EXPECT_TRUE(c.CheckAll(report));
        EXPECT_EQ(Warnings(report), r.warnings);
    }
    // 9 hint-mask stems and a two-byte mask: no warning; 6 stems with an
    // hstem3 that the interpreter counts and the checker does not: 700614.
    Bytes nine;
    // 18 operands are nine stems, which need nine mask bits and so two bytes.
    for (int i = 0; i < 18; ++i)
        nine.push_back(139);
    nine.insert(nine.end(), {18, 19, 0xff, 0x80, 139, 139, 21, 14});
    Bytes six;
    // 12 operands of hstemhm are six stems, enough for a one-byte mask by themselves.
    for (int i = 0; i < 12; ++i)
        six.push_back(139);
    six.push_back(18);
    for (int i = 0; i < 6; ++i)
        six.push_back(139);
    // The bytes 12 2 are hstem3, whose six operands are three more stems. The interpreter then has
    // nine stems and reads two mask bytes, where the checker's six ask for one. The operator
    // itself is reported first, as 700606.
    six.insert(six.end(), {12, 2, 19, 0xff, 0x80, 139, 139, 21, 14});
    for (auto& [cs, w] : std::vector<std::pair<Bytes, std::vector<int32_t>>>{{nine, {}}, {six, {700606, 700614}}}) {
        TestFont f({cs});
        GFCFFCharStringChecker2 c(&f.set);
        GFReport report;
        EXPECT_TRUE(c.CheckAll(report));
        EXPECT_EQ(Warnings(report), w);
    }
    // A known section has a name; a number outside the known ones is put into the text instead of
    // failing.
    EXPECT_EQ(GFCFFCharStringChecker2::GetSectionName(7), "move");
    EXPECT_EQ(GFCFFCharStringChecker2::GetSectionName(12), "unknown12");
}

// ---------------------------------------------------------------------------
// Outlines against FreeType

namespace {
// One closed contour in absolute coordinates. Since the closing line is implied, Normalise can
// remove it when it is written out.
struct Contour {
    std::vector<double> start;
    std::vector<std::vector<double>> segments;  // 2 values a line, 6 a curve
};
using Outline = std::vector<Contour>;

// Brings outlines from two sources to one form, so that differences without effect on the shape do
// not count. For a contour from 0 0 to 100 0, to 100 100 and back to 0 0, the last line is removed
// and two segments remain.
void Normalise(Outline& o)
{
    Outline out;
    for (Contour& c : o) {
        Contour k;
        k.start = c.start;
        double cx = c.start[0], cy = c.start[1];
        for (auto& s : c.segments) {
            // The end point is the last pair of values, for a line as for a curve.
            double ex = s[s.size() - 2], ey = s[s.size() - 1];
            // Only lines are dropped for having no length; a curve that returns to its starting
            // point may still enclose an area. The comparison is exact, without a tolerance.
            if (s.size() == 2 && ex == cx && ey == cy)
                continue;
            k.segments.push_back(s);
            cx = ex;
            cy = ey;
        }
        // Done after the loop, when cx and cy hold the end of the last segment kept. An explicit
        // line back to the start disappears; a closing curve stays.
        if (!k.segments.empty() && k.segments.back().size() == 2 && cx == k.start[0] && cy == k.start[1])
            k.segments.pop_back();
        // A contour without segments, such as a lone move, is left out, so it does not shift the
        // numbering when contours are compared by position.
        if (!k.segments.empty())
            out.push_back(k);
    }
    o.swap(out);
}

// Copies a path into the common form. Lines and curves are added to the latest contour, so the
// path has to begin with a move.
Outline FromPath(const GOutlinePath& path)
{
    Outline o;
    GOutlinePathReader r(path);
    while (r.Next()) {
        GPoint a, b, c;
        switch (r.GetKind()) {
        case kGMoveTo:
            a = r.GetPoint();
            o.push_back(Contour{{a.x, a.y}, {}});
            break;
        case kGLineTo:
            a = r.GetPoint();
            o.back().segments.push_back({a.x, a.y});
            break;
        case kGCurveTo:
            r.GetCurve(a, b, c);
            o.back().segments.push_back({a.x, a.y, b.x, b.y, c.x, c.y});
            break;
        // Other kinds of element add nothing, because contours are taken as closed anyway.
        default:
            break;
        }
    }
    Normalise(o);
    return o;
}

// The callbacks for FT_Outline_Decompose get the Outline through the user pointer. Returning 0
// lets the walk go on; another value stops it.
int FMove(const FT_Vector* to, void* u)
{
    static_cast<Outline*>(u)->push_back(Contour{{double(to->x), double(to->y)}, {}});
    return 0;
}
int FLine(const FT_Vector* to, void* u)
{
    static_cast<Outline*>(u)->back().segments.push_back({double(to->x), double(to->y)});
    return 0;
}
// CFF outlines consist of lines and cubic curves, so a conic arc is treated as an error and ends
// the walk.
int FConic(const FT_Vector*, const FT_Vector*, void*) { return 1; }
int FCubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u)
{
    static_cast<Outline*>(u)->back().segments.push_back(
        {double(a->x), double(a->y), double(b->x), double(b->y), double(to->x), double(to->y)});
    return 0;
}

// Compares by position: contour counts, segment counts, starting points, kinds and then
// coordinates. The first difference ends the comparison and is described in why; for equal
// outlines why is left alone.
bool Same(const Outline& a, const Outline& b, double tolerance, std::string& why)
{
    if (a.size() != b.size()) {
        why = "contours " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The sizes have to agree before the loops below use one index for both outlines.
        if (a[i].segments.size() != b[i].segments.size()) {
            why = "segments of contour " + std::to_string(i);
            return false;
        }
        auto near = [&](double x, double y) { return std::fabs(x - y) <= tolerance; };
        if (!near(a[i].start[0], b[i].start[0]) || !near(a[i].start[1], b[i].start[1])) {
            why = "start of contour " + std::to_string(i);
            return false;
        }
        for (size_t s = 0; s < a[i].segments.size(); ++s) {
            // The number of values tells a line (2) from a curve (6), and the check also keeps the
            // index k valid in both.
            if (a[i].segments[s].size() != b[i].segments[s].size()) {
                why = "kind of segment " + std::to_string(s);
                return false;
            }
            for (size_t k = 0; k < a[i].segments[s].size(); ++k)
                if (!near(a[i].segments[s][k], b[i].segments[s][k])) {
                    why = "point of segment " + std::to_string(s);
                    return false;
                }
        }
    }
    return true;
}

// Written only for failure messages: M for the start, L or C for each segment and a bar after each
// contour.
std::string Dump(const Outline& o)
{
    std::ostringstream s;
    for (const Contour& c : o) {
        s << "M " << c.start[0] << " " << c.start[1];
        for (const auto& seg : c.segments) {
            s << (seg.size() == 2 ? " L" : " C");
            for (double v : seg)
                s << " " << v;
        }
        s << " |";
    }
    return s.str();
}

void ReadCFFTable(const std::string& path, int32_t face, GBuffer& bytes)
{
    GFParsedStream h(GFTestPath(path));
    // A collection is opened at the requested face; for a single font the face number is ignored.
    GFFontOTFCFF f =
        h.GetKind() == &kGFKindFontCollection ? GFFontOTFCFF(GFFontCollection(h).GetFont(face)) : GFFontOTFCFF(h);
    // The opened stream is taken over by keep, which deletes it when the function ends; h and f
    // live that long as well.
    GInStream* table = nullptr;
    f.OpenCFFTable(table);
    std::unique_ptr<GInStream> keep(table);
    table->ReadAll(bytes);
}
}  // namespace

TEST(GFCFFOutlineBuilder, OutlinesEqualFreeType)
{
    struct Case {
        std::string path;
        int32_t face;
    } cases[] = {{kUrwOpenType + "/NimbusSans-Regular.otf", 0}, {kNotoSans, 0}};
    // Declared outside the loop, so that one FreeType library serves both fonts.
    GFPeerLibrary peer;
    // The two zeros are shift and delta, so coordinates reach the callbacks unchanged.
    static const FT_Outline_Funcs funcs = {FMove, FLine, FConic, FCubic, 0, 0};
    for (const Case& c : cases) {
        // Skipping leaves the whole test, not just this case: if the first font is absent, the
        // second is not compared either.
        if (!GFTestExists(c.path))
            GTEST_SKIP() << c.path;
        GBuffer bytes;
        ReadCFFTable(c.path, c.face, bytes);
        GFCFFFontSet set;
        GFReport target;
        GFReportCFF report(&target, &set);
        ASSERT_TRUE(GFCFFReadFontProgram(bytes.GetData(), bytes.GetLength(), set, report)) << c.path;
        FT_Face face = peer.Open(c.path, c.face);
        ASSERT_TRUE(face);
        GFCFFOutlineBuilder builder(&set);
        int32_t n = builder.GetGlyphCount();
        // Glyph numbers are used in both libraries at once, so the counts must agree before the
        // loop starts.
        ASSERT_EQ(n, face->num_glyphs);
        int32_t compared = 0, differ = 0;
        // Every glyph of both fonts (the 65535 of Noto's included).
        for (int32_t g = 0; g < n; ++g) {
            GOutlinePath path;
            double advance = 0;
            GFReport r;
            ASSERT_TRUE(builder.BuildGlyph(g, path, advance, r)) << c.path << " glyph " << g << " " << FirstError(r);
            // Without scaling FreeType gives coordinates and metrics in font units, the units the
            // builder is compared in. Hinting is off because it would move points.
            ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            Outline theirs;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &theirs);
            // Both sides go through Normalise, this one here and ours inside FromPath.
            Normalise(theirs);
            Outline ours = FromPath(path);
            std::string why;
            // The tolerance is half a unit and a little more: FreeType's unscaled points are whole
            // numbers, while the builder works with fractions, so rounding alone can make a
            // difference of 0.5.
            if (!Same(ours, theirs, 0.51, why)) {
                // Only the first four differences are printed in full, but differ goes on
                // counting, and the check after the loop fails for any.
                if (++differ < 5)
                    ADD_FAILURE() << c.path << " glyph " << g << ": " << why << "\nours   " << Dump(ours) << "\ntheirs "
                                  << Dump(theirs);
            }
            EXPECT_NEAR(advance, double(face->glyph->metrics.horiAdvance), 0.51) << g;
            ++compared;
        }
        EXPECT_EQ(differ, 0) << c.path;
        EXPECT_EQ(compared, n);
        // Released only after the loop, since the outline and the metrics read in it belong to the
        // face.
        FT_Done_Face(face);
        // The whole font is valid Type 2: the checker finds no error.
        GFCFFCharStringChecker2 checker(&set);
        // The fonts serve a second purpose here: real charstrings must pass the checker without an
        // error. Warnings are not compared.
        GFReport checks;
        EXPECT_TRUE(checker.CheckAll(checks)) << c.path;
    }
}

// ---------------------------------------------------------------------------
// Type 1 charstrings rewritten as Type 2 charstrings

namespace {
// A Type 1 charstring: integers beyond the two-byte forms take the five-byte form.
Bytes T1(const std::vector<std::string>& words)
{
    // Works like CS but takes strings built at run time.
    Bytes b;
    for (const std::string& s : words) {
        uint16_t code = 0;
        if (GFCharStringOperatorFromName(s, code)) {
            if (code >= 0x0C00) {
                b.push_back(12);
                b.push_back(uint8_t(code & 0xff));
            } else {
                b.push_back(uint8_t(code));
            }
            continue;
        }
        const int32_t v = std::stoi(s);
        // The one-byte and two-byte forms are the same in both types. The form starting with 28
        // belongs to Type 2 only, so Num may be used just up to 1131 either way.
        if (v >= -1131 && v <= 1131) {
            Num(b, v);
        } else {
            b.push_back(255);
            // The highest byte goes first: 40000 is 0x9C40 and becomes 255 0 0 156 64. The shift
            // works on an unsigned value, so negative numbers keep their two's complement bytes.
            for (int shift = 24; shift >= 0; shift -= 8)
                b.push_back(uint8_t((uint32_t(v) >> shift) & 0xff));
        }
    }
    return b;
}

// Joins the pieces of an expected charstring, so that mask bytes can stand between parts spelled
// as words.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What a conversion leaves behind. The glyphs are read back even after a failure, which lets a
// test check that they did not change. The id lists hold inner ids; firstError is the full text of
// the first error.
struct Type2Result {
    bool ok = false;
    std::vector<Bytes> glyphs;
    std::vector<int32_t> errors, warnings;
    std::string firstError;
};

// Converts a Type 1 font set in memory; defaultWidthX 500 unless told otherwise.
Type2Result ToType2(TestFont& f, bool withPrivate = true)
{
    if (withPrivate) {
        // An existing Private DICT is extended, not replaced, because it may hold the font's
        // subroutines. A new one is attached only if the Top DICT has none.
        GFCFFObject* p = f.top->GetValue(18);
        GFCFFDict* priv = p ? static_cast<GFCFFDict*>(p) : new GFCFFDict;
        if (!p)
            f.top->Set(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
        priv->Set(20, Number(500), GFCFFDict::kInline);
    }
    Type2Result r;
    GFCFFCharStringToType2 conv(&f.set);
    GFReport report;
    r.ok = conv.ConvertFont(report, false);
    // Looked up after the conversion, so the charstrings read are the ones the font holds now.
    auto* cs = static_cast<GFCFFIndex*>(f.top->GetValue(17));
    for (int32_t i = 0; i < cs->GetCount(); ++i) {
        GCharBuffer item;
        cs->GetItem(i, item);
        r.glyphs.emplace_back(item.GetData(), item.GetData() + item.GetLength());
    }
    for (const GMessage& m : report.GetErrors())
        r.errors.push_back(InnerId(m));
    for (const GMessage& m : report.GetWarnings())
        r.warnings.push_back(InnerId(m));
    if (report.HasErrors())
        r.firstError = report.GetErrors()[0].GetText().ToUTF8();
    return r;
}

// a is taken by value and extended, so shared lists such as kSquare stay unchanged.
std::vector<std::string> Words(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A common tail for test glyphs: a move by nothing, one line and endchar. It needs hsbw or sbw in
// front. In Type 2 form its move appears as 0 hmoveto.
const std::vector<std::string> kSquare = {"0", "0", "rmoveto", "100", "0", "rlineto", "endchar"};
}  // namespace

// Numbers as Type 2 encodes them, and what it cannot hold.
TEST(GFCFFCharStringToType2, EncodeNumberForms)
{
    // Whole numbers take the shortest form. Fractions take 255 and a 16.16 value: 0.5 x 65536 =
    // 32768 gives 0 0 128 0, and 65536 / 3 = 21845.33 is cut to 0x5555. A value whose whole part
    // does not fit 16 signed bits, or that is not a number, is refused.
    const struct {
        double v;
        Bytes want;
        bool ok;
    } rows[] = {
        {0.5, {255, 0, 0, 128, 0}, true},
        {107, {246}, true},
        {108, {247, 0}, true},
        {-108, {251, 0}, true},
        {1131, {250, 255}, true},
        {-1131, {254, 255}, true},
        {32767, {28, 127, 255}, true},
        {-32768, {28, 128, 0}, true},
        {1.0 / 3, {255, 0, 0, 0x55, 0x55}, true},  // truncated toward zero
        {-0.5, {255, 0xff, 0xff, 0x80, 0}, true},
        {32767.5, {255, 0x7f, 0xff, 0x80, 0}, true},
        {40000, {}, false},
        {40000.5, {}, false},
        {-32768.5, {}, false},
        {std::nan(""), {}, false},
    };
    for (const auto& row : rows) {
        GCharBuffer out;
        EXPECT_EQ(GFCFFCharStringToType2::EncodeNumber(row.v, out), row.ok) << row.v;
        // Also compared for refused numbers, whose expected bytes are empty: a failure must write
        // nothing.
        EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), row.want) << row.v;
    }
}

// Widths against defaultWidthX and nominalWidthX, merged moves, dotsection kept
// and closepath dropped.
TEST(GFCFFCharStringToType2, WidthsMovesAndPathOperators)
{
    // The width is written as its difference from nominalWidthX and left out if it equals
    // defaultWidthX. With 500 as default nothing is written; without a Private DICT both values
    // are 0, so 500 stands in front of the first move's operand.
    const struct {
        const char* what;
        std::vector<std::string> glyph;
        bool withPrivate;
        Bytes want;
    } rows[] = {
        {"width equal to defaultWidthX", Words({"0", "500", "hsbw"}, kSquare), true,
         CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"})},
        {"width against nominalWidthX 0", Words({"0", "500", "hsbw"}, kSquare), false,
         CS({"500", "0", "hmoveto", "100", "0", "rlineto", "endchar"})},
        {"two moves become one",
         {"0", "500", "hsbw", "10", "0", "rmoveto", "0", "20", "rmoveto", "100", "0", "rlineto", "endchar"},
         true,
         CS({"10", "20", "rmoveto", "100", "0", "rlineto", "endchar"})},
        {"vertical move",
         {"0", "500", "hsbw", "0", "20", "rmoveto", "100", "0", "rlineto", "endchar"},
         true,
         CS({"20", "vmoveto", "100", "0", "rlineto", "endchar"})},
        {"a move nothing draws after is not written",
         {"0", "500", "hsbw", "0", "0", "rmoveto", "100", "0", "rlineto", "closepath", "30", "30", "rmoveto",
          "endchar"},
         true,
         CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"})},
        {"dotsection kept, closepath dropped",
         {"0", "500", "hsbw", "0", "0", "rmoveto", "dotsection", "100", "0", "rlineto", "closepath", "endchar"},
         true,
         CS({"0", "hmoveto", "dotsection", "100", "0", "rlineto", "endchar"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row builds a fresh Type 1 font, because the conversion changes the font it is
        // given.
        TestFont f({T1(row.glyph)}, 1);
        Type2Result r = ToType2(f, row.withPrivate);
        ASSERT_TRUE(r.ok) << r.firstError;
        EXPECT_EQ(r.glyphs[0], row.want);
        // The Type 1 keys are gone.
        EXPECT_LT(f.top->Find(0x0C06), 0);
    }
}

// Stems: runs of ten an operator, each run from 0; a stem no path used is
// dropped and the numbers close up; hint replacement becomes hintmask groups;
// more stems than a hint mask addresses leave the glyph unhinted.
TEST(GFCFFCharStringToType2, StemRunsUnusedStemsAndHintMasks)
{
    // Fourteen stems, 10 wide and 20 apart: more than one run of ten, so two operators are needed.
    std::vector<std::string> fourteen = {"0", "500", "hsbw"};
    for (int i = 0; i < 14; ++i)
        fourteen.insert(fourteen.end(), {std::to_string(20 * i), "10", "vstem"});
    // Type 2 stems are written as distances from the previous edge. The first is 0 10; the next
    // starts at 20, 10 after the edge at 10, so each further pair is 10 10.
    std::vector<std::string> firstRun = {"0", "10"};
    for (int i = 1; i < 10; ++i)
        firstRun.insert(firstRun.end(), {"10", "10"});
    firstRun.push_back("vstem");
    {
        TestFont f({T1(Words(fourteen, kSquare))}, 1);
        Type2Result r = ToType2(f);
        ASSERT_TRUE(r.ok) << r.firstError;
        // The eleventh stem starts at 20 x 10 = 200, and because its run counts from 0 again, 200
        // is written in full.
        EXPECT_EQ(r.glyphs[0], Cat({T1(firstRun), CS({"200", "10", "10", "10", "10", "10", "10", "10", "vstem"}),
                                    CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"})}));
    }
    {
        // 100 20 is replaced before any path uses it: only 200 30 and 300 40 are written.
        TestFont f(
            {T1({"0", "500", "hsbw",    "100",    "20", "hstem",   "0", "1", "3", "callothersubr", "pop", "callsubr",
                 "0", "0",   "rmoveto", "100",    "0",  "rlineto", "1", "1", "3", "callothersubr", "pop", "callsubr",
                 "0", "100", "rlineto", "endchar"})},
            1, {T1({"200", "30", "hstem", "return"}), T1({"300", "40", "hstem", "return"})});
        Type2Result r = ToType2(f);
        ASSERT_TRUE(r.ok) << r.firstError;
        // The second stem is written as 300 - 230 = 70, from the end of the first. Mask 0x80
        // switches on the first stem and 0x40 the second. The first mask comes before the move,
        // the second just before the line drawn under the new hints.
        EXPECT_EQ(r.glyphs[0], Cat({CS({"200", "30", "70", "40", "hstemhm", "hintmask"}), Bytes{0x80},
                                    CS({"0", "hmoveto", "100", "0", "rlineto", "hintmask"}), Bytes{0x40},
                                    CS({"0", "100", "rlineto", "endchar"})}));
        // The Subrs go with the Type 1 keys.
        EXPECT_LT(static_cast<GFCFFDict*>(f.top->GetValue(18))->Find(19), 0);
    }
    // The two counts lie on either side of the limit: 96 stems are still written, and with 97 the
    // glyph keeps only its path.
    for (int count : {96, 97}) {
        SCOPED_TRACE(count);
        std::vector<std::string> many = {"0", "500", "hsbw"};
        for (int i = 0; i < count; ++i)
            many.insert(many.end(), {std::to_string(20 * i), "10", "hstem"});
        TestFont f({T1(Words(many, kSquare))}, 1);
        Type2Result r = ToType2(f);
        ASSERT_TRUE(r.ok) << r.firstError;
        const Bytes path = CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"});
        if (count == 97) {
            EXPECT_EQ(r.glyphs[0], path);
        } else {
            // Ten operators: nine runs of ten and one of six.
            EXPECT_EQ(std::count(r.glyphs[0].begin(), r.glyphs[0].end(), uint8_t(1)), 10);
            // Compared from the end, as the path must be the tail of the glyph behind the stem
            // operators.
            EXPECT_TRUE(std::equal(path.rbegin(), path.rend(), r.glyphs[0].rbegin()));
        }
    }
}

// Type 1 flex becomes flex; a damaged flex keeps its moves as one move.
TEST(GFCFFCharStringToType2, FlexAndDamagedFlex)
{
    // The three subroutines of Type 1 flex: number 1 begins it, number 2 follows each move to
    // record a point, and number 0 ends it and sets the current point.
    const std::vector<Bytes> subrs = {T1({"3", "0", "callothersubr", "pop", "pop", "setcurrentpoint", "return"}),
                                      T1({"0", "1", "callothersubr", "return"}),
                                      T1({"0", "2", "callothersubr", "return"})};
    auto glyph = [](int points) {
        std::vector<std::string> w = {"0", "500", "hsbw", "0", "0", "rmoveto", "1", "callsubr"};
        // The first move goes to the reference point; the other six are the points of two curves.
        // A full flex therefore has seven moves, and a glyph built with six is damaged.
        const int moves[7][2] = {{100, 0}, {50, 0}, {50, 20}, {50, 0}, {50, -20}, {50, 0}, {50, 0}};
        int x = 0;
        for (int i = 0; i < points; ++i) {
            w.insert(w.end(), {std::to_string(moves[i][0]), std::to_string(moves[i][1]), "rmoveto", "2", "callsubr"});
            // Adds up the horizontal position, 400 for seven moves and 350 for six, because the
            // closing call must name the end point.
            x += moves[i][0];
        }
        // The end of flex takes the height 50, the end point x 0 and then the subroutine number 0.
        w.insert(w.end(), {"50", std::to_string(x), "0", "0", "callsubr", "0", "100", "rlineto", "endchar"});
        return T1(w);
    };
    TestFont f({glyph(7), glyph(6)}, 1, subrs);
    Type2Result r = ToType2(f);
    ASSERT_TRUE(r.ok) << r.firstError;
    // The reference move and the first curve point merge into one distance, 100 + 50 = 150. The
    // last operand before flex is the height 50.
    EXPECT_EQ(r.glyphs[0], CS({"0",  "hmoveto", "150", "0", "50", "20",   "50", "0",   "50",      "-20",
                               "50", "0",       "50",  "0", "50", "flex", "0",  "100", "rlineto", "endchar"}));
    // The six moves add up to 350 across and 20 - 20 = 0 up, which is why one hmoveto is left. The
    // drawing after the flex is kept.
    EXPECT_EQ(r.glyphs[1], CS({"0", "hmoveto", "350", "hmoveto", "0", "100", "rlineto", "endchar"}));
}

// Errors stop the glyph and the conversion (the CharStrings stay as they
// were); warnings do not.
TEST(GFCFFCharStringToType2, ErrorsAndWarnings)
{
    {
        // A width Type 2 cannot encode.
        TestFont f({T1(Words({"0", "40000", "hsbw"}, kSquare))}, 1);
        // Built again from the same words to compare with the glyph after the failed conversion.
        const Bytes before = T1(Words({"0", "40000", "hsbw"}, kSquare));
        Type2Result r = ToType2(f, false);
        EXPECT_FALSE(r.ok);
        // The cause comes first, then 700603 for the conversion that stopped because of it.
        EXPECT_EQ(r.errors, (std::vector<int32_t>{700605, 700603}));
        EXPECT_NE(r.firstError.find("40000.000000 is not a valid number in a Type 2 charstring"), std::string::npos)
            << r.firstError;
        EXPECT_EQ(r.glyphs[0], before);
        // CharstringType must still be there: the untouched charstrings are Type 1, and without
        // the key they would be read as Type 2.
        EXPECT_GE(f.top->Find(0x0C06), 0);
    }
    {
        // A vertical advance is dropped with a warning.
        TestFont f({T1(Words({"0", "0", "500", "10", "sbw"}, kSquare))}, 1);
        Type2Result r = ToType2(f);
        ASSERT_TRUE(r.ok) << r.firstError;
        // Only the vertical 10 is lost. The horizontal 500 equals defaultWidthX, so no width
        // appears in the glyph below.
        EXPECT_EQ(r.warnings, (std::vector<int32_t>{700604}));
        EXPECT_EQ(r.glyphs[0], CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"}));
    }
    {
        // Counter data whose count asks for more arguments than there are: the
        // interpreter refuses the call before the conversion sees it.
        TestFont f({T1(Words({"0", "500", "hsbw", "50",  "60", "vstem", "210", "60", "vstem", "0",
                              "1", "50",  "60",   "100", "60", "100",   "-60", "9",  "13",    "callothersubr"},
                             kSquare))},
                   1);
        // vstem has cleared the stack, so eight arguments lie below the count 9. The missing one
        // makes the interpreter report 700324.
        Type2Result r = ToType2(f);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, (std::vector<int32_t>{700324, 700603}));
    }
    {
        // Hint operators and counter othersubrs given fewer operands than they
        // take (the interpreter checks the counts of the charstring operators,
        // so these reach the writer only through its own interface).
        GFCFFCharStringToType2 conv(nullptr);
        // No font set is needed here, as operators are passed straight to Emit with operands
        // placed on the stack by hand.
        GFReport report;
        conv.SetTarget(&report);
        GFCFFOperandStack& s = conv.GetState().operands;
        for (double v : {100.0, 20.0, 200.0, 20.0})
            s.PushNumber(v);
        // 3074 is 0x0C02, the two-byte operator 12 2. It takes three pairs, and four numbers are
        // only two.
        conv.Emit(3074);  // hstem3 with two pairs
        EXPECT_TRUE(conv.HasError());
        ASSERT_TRUE(report.HasErrors());
        EXPECT_EQ(InnerId(report.GetErrors()[0]), 700620);
        EXPECT_NE(report.GetErrors()[0].GetText().ToUTF8().find("not enough parameters for hint operator"),
                  std::string::npos);
        // The last number of each stack is the other subroutine, 12, and the one before it is the
        // argument count. With 5 6 2 12 the count 2 matches the two arguments, so there is no
        // warning.
        const struct {
            std::vector<double> stack;
            size_t warnings;
        } rows[] = {
            {{12}, 1},            // no count
            {{5, 3, 12}, 1},      // three arguments named, one given
            {{5, 6, 2, 12}, 0},   // as it should be
            {{5, 6, -1, 12}, 1},  // a negative count
        };
        for (const auto& row : rows) {
            // A report for each row keeps the warnings apart, and the stack is cleared so that
            // nothing from the row before is counted as an argument.
            GFReport w;
            conv.SetTarget(&w);
            s.Clear();
            for (double v : row.stack)
                s.PushNumber(v);
            // 3088 is 0x0C10, callothersubr.
            conv.Emit(3088);
            EXPECT_EQ(w.GetWarnings().size(), row.warnings) << row.stack.size();
            for (const GMessage& m : w.GetWarnings())
                EXPECT_EQ(InnerId(m), 700616);
        }
        // The converter still points to the report of the last row, which no longer exists, so the
        // target is taken away.
        conv.SetTarget(nullptr);
    }
    {
        // A font that is Type 2 already is left alone.
        TestFont f({CS({"0", "hmoveto", "endchar"})}, 2, {CS({"return"})});
        GFCFFCharStringToType2 conv(&f.set);
        GFReport report;
        conv.SetTarget(&report);
        // 1 means success even though nothing was converted. The Subrs entry must survive, since
        // charstrings left as they are may still call it.
        EXPECT_EQ(conv.ConvertCharStrings(), 1);
        EXPECT_GE(static_cast<GFCFFDict*>(f.top->GetValue(18))->Find(19), 0);
    }
    {
        // An FDArray that is no DICT INDEX.
        TestFont f({T1(Words({"0", "500", "hsbw"}, kSquare))}, 1);
        // A single DICT stands where an index of DICTs is expected.
        f.top->Set(0x0C24, GFCFFRef(new GFCFFDict), GFCFFDict::kOffset);
        GFCFFCharStringToType2 conv(&f.set);
        GFReport report;
        conv.SetTarget(&report);
        // 0 is the failure value here, matched by the error checked below.
        EXPECT_EQ(conv.ConvertCharStrings(), 0);
        ASSERT_TRUE(report.HasErrors());
        EXPECT_EQ(InnerId(report.GetErrors()[0]), 700323);
    }
}

// Private DICT numbers: damaged places are reported and the default is used.
TEST(GFCFFCharStringToType2, PrivateNumbersFallBackToTheDefault)
{
    // An entry with two numbers, where the look-up expects one.
    auto twoNumbers = [] {
        GCharBuffer b;
        GFCFFAppendInteger(b, 1);
        GFCFFAppendInteger(b, 2);
        GHolder<GCharBuffer> h(new GCharBuffer(b), true);
        return GFCFFRef(new GFCFFData(h));
    };
    TestFont f({T1(Words({"0", "500", "hsbw"}, kSquare))}, 1);
    auto* fdArray = new GFCFFDictIndex;
    auto* fd0 = new GFCFFDict;
    auto* fdPriv = new GFCFFDict;
    // The font DICT has 300 and the Top DICT 700 for the same key, so the value returned shows
    // which one was asked. Neither equals the default of 9 used below.
    fdPriv->Set(20, Number(300), GFCFFDict::kInline);
    fdPriv->Set(21, twoNumbers(), GFCFFDict::kInline);
    fd0->Set(18, GFCFFRef(fdPriv), GFCFFDict::kSizeOffset);
    fdArray->AppendDict(GFCFFRef(fd0));
    f.top->Set(0x0C24, GFCFFRef(fdArray), GFCFFDict::kOffset);
    auto* topPriv = new GFCFFDict;
    topPriv->Set(20, Number(700), GFCFFDict::kInline);
    f.top->Set(18, GFCFFRef(topPriv), GFCFFDict::kSizeOffset);
    GFCFFCharStringToType2 conv(&f.set);
    GFReport report;
    conv.SetTarget(&report);
    // Returns the error ids so far and empties the report. It is assigned to in place, so the
    // converter's pointer to it stays valid and each check sees only its own errors.
    auto ids = [&] {
        std::vector<int32_t> out;
        for (const GMessage& m : report.GetErrors())
            out.push_back(InnerId(m));
        report = GFReport();
        return out;
    };
    // The arguments are the font DICT number, with -1 for the Top DICT, the key and the default.
    EXPECT_EQ(conv.GetPrivateNumber(0, 20, 9), 300);   // the FD's own
    EXPECT_EQ(conv.GetPrivateNumber(-1, 20, 9), 700);  // the top DICT's
    // A missing key is normal and reports nothing, unlike the damaged places below, which give the
    // same default.
    EXPECT_EQ(conv.GetPrivateNumber(0, 22, 9), 9);     // absent: the default
    EXPECT_TRUE(ids().empty());
    // There is only font DICT 0, so number 3 is out of range and reported as 700312.
    EXPECT_EQ(conv.GetPrivateNumber(3, 20, 9), 9);
    EXPECT_EQ(ids(), (std::vector<int32_t>{700312}));
    // The entry exists but holds two numbers, which gives 700313 and not simply the default.
    EXPECT_EQ(conv.GetPrivateNumber(0, 21, 9), 9);
    EXPECT_EQ(ids(), (std::vector<int32_t>{700313}));
    // Replaces the Private DICT by a plain number, so the look-up finds an entry of the wrong
    // kind.
    f.top->Set(18, Number(4), GFCFFDict::kInline);
    EXPECT_EQ(conv.GetPrivateNumber(-1, 20, 9), 9);
    EXPECT_EQ(ids(), (std::vector<int32_t>{700303}));
    // Each width keeps the FD last asked for.
    EXPECT_EQ(conv.GetDefaultWidthX(0), 300);
    // The second request for the same font DICT must give the same value as the first.
    EXPECT_EQ(conv.GetDefaultWidthX(0), 300);
}

// A CID-keyed font: each glyph's width is measured against its own FD's
// defaultWidthX and nominalWidthX, and the Private DICTs of the FDArray keep
// their Subrs (only the top DICT loses its Type 1 keys).
TEST(GFCFFCharStringToType2, CidKeyedWidthsPerFontDict)
{
    // Both glyphs are the same bytes, so a difference in the results can only come from their font
    // DICTs.
    const Bytes glyph = T1(Words({"0", "500", "hsbw"}, kSquare));
    TestFont f({glyph, glyph}, 1);
    auto* fdArray = new GFCFFDictIndex;
    // Font DICT 0 has default 500 and nominal 0, font DICT 1 has default 300 and nominal 100.
    for (int32_t w : {500, 300}) {
        auto* fd = new GFCFFDict;
        auto* priv = new GFCFFDict;
        priv->Set(20, Number(w), GFCFFDict::kInline);
        priv->Set(21, Number(w == 500 ? 0 : 100), GFCFFDict::kInline);
        priv->Set(19, GFCFFRef(new GFCFFIndex(std::vector<GCharBuffer>{Buf(CS({"return"}))})), GFCFFDict::kLocalOffset);
        fd->Set(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
        fdArray->AppendDict(GFCFFRef(fd));
    }
    f.top->Set(0x0C24, GFCFFRef(fdArray), GFCFFDict::kOffset);
    GCharBuffer select;
    // The first byte is the format; after it comes one font DICT number for each glyph.
    for (uint8_t b : {0, 0, 1})  // format 0: glyph 0 in FD 0, glyph 1 in FD 1
        select.AppendByte(b);
    GHolder<GCharBuffer> h(new GCharBuffer(select), true);
    f.top->Set(0x0C25, GFCFFRef(new GFCFFData(h)), GFCFFDict::kOffset);
    // No Private DICT is added to the Top DICT, since each glyph's width values have to come from
    // its font DICT.
    Type2Result r = ToType2(f, false);
    ASSERT_TRUE(r.ok) << r.firstError;
    EXPECT_EQ(r.glyphs[0], CS({"0", "hmoveto", "100", "0", "rlineto", "endchar"}));         // 500 is FD 0's default
    EXPECT_EQ(r.glyphs[1], CS({"400", "0", "hmoveto", "100", "0", "rlineto", "endchar"}));  // 500 - 100
    // The converted glyphs call no subroutine: the font DICTs' Type 1 subroutines go with the
    // top DICT's, so no Type 2 reader runs them.
    for (int32_t i = 0; i < 2; ++i) {
        // Key 19, Subrs, has to be gone, while key 20, defaultWidthX, must stay, because the
        // widths just written depend on it.
        auto* priv = static_cast<GFCFFDict*>(fdArray->GetDict(i)->GetValue(18));
        EXPECT_LT(priv->Find(19), 0) << i;
        EXPECT_GE(priv->Find(20), 0) << i;
    }
    EXPECT_LT(f.top->Find(0x0C06), 0);
}

// The font-level look-ups of the interpreter name the damage they meet: the
// top DICT count, a missing CharStrings entry, a CharstringType that is no
// integer or outside 0 to 2, and accented characters that cannot be built.
TEST(GFCFFCharStringProcessor, FontLookUpAndAccentErrors)
{
    // Gives the success flag and the error id together, so one comparison shows that a run both
    // failed and failed for the expected reason.
    auto firstError = [](GFCFFFontSet& set, int32_t glyph) {
        Recorder rec(&set);
        GFReport r;
        const bool ok = rec.ProcessGlyphWithReport(glyph, r);
        return std::make_pair(ok, FirstError(r));
    };
    {
        // Two top DICTs.
        TestFont f({CS({"endchar"})});
        // A second Top DICT makes the set ambiguous, and even glyph 0 is refused.
        f.set.GetTopDictIndex()->AppendDict(GFCFFRef(new GFCFFDict));
        EXPECT_EQ(firstError(f.set, 0), std::make_pair(false, 700320));
        Recorder rec(&f.set);
        GFReport r;
        // The look-up is called directly here, not through ProcessGlyphWithReport, so the report
        // has to be attached first.
        rec.SetTarget(&r);
        // -1 is the failure value, outside the valid types 0 to 2.
        EXPECT_EQ(rec.GetCharStringType(-1), -1);
        EXPECT_EQ(FirstError(r), 700320);
        // Detached because the report is destroyed before the recorder, which was declared first.
        rec.SetTarget(nullptr);
    }
    {
        // No CharStrings entry.
        TestFont f({CS({"endchar"})});
        // RemoveAt takes a position, which is why the key goes through Find.
        f.top->RemoveAt(f.top->Find(17));
        EXPECT_EQ(firstError(f.set, 0), std::make_pair(false, 700321));
    }
    {
        // A CharstringType of two numbers and CharstringType 5.
        struct Row {
            // An empty arg means that only the error id is checked; otherwise the message text
            // must show the value in brackets.
            GFCFFRef value;
            int32_t error;
            const char* arg;
        };
        GCharBuffer half;
        GFCFFAppendInteger(half, 1);
        GFCFFAppendInteger(half, 2);
        GHolder<GCharBuffer> halfHolder(new GCharBuffer(half), true);
        Row rows[] = {{GFCFFRef(new GFCFFData(halfHolder)), 700325, ""}, {Number(5), 700326, "5"}};
        for (Row& row : rows) {
            TestFont f({CS({"endchar"})});
            // Set replaces the type the font was built with; a fresh font for each row keeps the
            // two kinds of damage apart.
            f.top->Set(0x0C06, row.value, GFCFFDict::kInline);
            Recorder rec(&f.set);
            GFReport r;
            rec.SetTarget(&r);
            EXPECT_EQ(rec.GetCharStringType(-1), -1);
            EXPECT_EQ(FirstError(r), row.error);
            if (*row.arg) {
                ASSERT_TRUE(r.HasErrors());
                EXPECT_NE(r.GetErrors()[0].GetText().ToUTF8().find(std::string("(") + row.arg + ")"), std::string::npos)
                    << r.GetErrors()[0].GetText().ToUTF8();
            }
            rec.SetTarget(nullptr);
        }
    }
    {
        // Accented characters: a base code outside 0 to 255, and codes whose
        // Standard-encoding glyph the font does not have (SID 34, "A", in a
        // font of two glyphs under the ISOAdobe charset).
        TestFont f({CS({"0", "0", "300", "65", "endchar"}), CS({"0", "0", "65", "65", "endchar"})});
        // Glyph 0 fails on its base code 300 alone, before it matters that the glyph for 65 is
        // missing too.
        EXPECT_EQ(firstError(f.set, 0), std::make_pair(false, 700348));
        // Both codes are valid here, so the missing glyph is what gets reported.
        EXPECT_EQ(firstError(f.set, 1), std::make_pair(false, 700349));
    }
    {
        // A CID-keyed font has no Standard-encoding glyphs to build accents from.
        TestFont f({CS({"0", "0", "65", "65", "endchar"})});
        // A registry-ordering-supplement entry is what makes a font CID-keyed: two string ids and
        // a number. 391 and 392 are the first ids after the standard strings.
        GCharBuffer ros;
        GFCFFAppendInteger(ros, 391);
        GFCFFAppendInteger(ros, 392);
        GFCFFAppendInteger(ros, 0);
        GHolder<GCharBuffer> rosHolder(new GCharBuffer(ros), true);
        f.top->Set(0x0C1E, GFCFFRef(new GFCFFData(rosHolder)), GFCFFDict::kInline);
        // The codes are the valid 65 65 again, so 700347 comes from the kind of font and not from
        // the codes.
        EXPECT_EQ(firstError(f.set, 0), std::make_pair(false, 700347));
    }
}
