// The charstring machine state, the interpreter, the convertor, the checkers
// and the outline builder.
#include "fontformats/GFCFFCharString.h"

#include "foundation/GNumeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

const char* const kGFNoteNotANumber = "operand is not a number";
const char* const kGFNoteMissingT1 = "missing operands on T1 stack";
const char* const kGFNoteRandom = "random operator not supported";

namespace {
// Zero and equality as the Type 2 operators judge them.
constexpr double kTolerance = 1.6e-05;
bool IsZero(double v) { return std::fabs(v) <= kTolerance; }
bool Equal(double a, double b) { return std::fabs(a - b) <= kTolerance; }

int32_t Truncate(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

const std::string kEmpty;
}  // namespace

// ---------------------------------------------------------------------------
// The operand stack

const std::string& GFCFFOperandStack::GetNote(int32_t i) const
{
    int32_t id = notes[size_t(i)];
    return id == 0 ? kEmpty : noteTexts[size_t(id - 1)];
}

int32_t GFCFFOperandStack::NoteId(const std::string& text)
{
    const std::string& t = text.empty() ? std::string(kGFNoteNotANumber) : text;
    for (size_t i = 0; i < noteTexts.size(); ++i)
        if (noteTexts[i] == t)
            return int32_t(i) + 1;
    noteTexts.push_back(t);
    return int32_t(noteTexts.size());
}

void GFCFFOperandStack::PushNumber(double value, int32_t depth)
{
    size_t at = values.size() - size_t(std::clamp(depth, 0, GetCount()));
    values.insert(values.begin() + std::ptrdiff_t(at), value);
    notes.insert(notes.begin() + std::ptrdiff_t(at), 0);
}

void GFCFFOperandStack::PushNoteId(int32_t id)
{
    values.push_back(0);
    notes.push_back(id);
}

void GFCFFOperandStack::PushNote(const std::string& text) { PushNoteId(NoteId(text)); }

double GFCFFOperandStack::Pop()
{
    if (values.empty())
        return 0;
    double v = values.back();
    values.pop_back();
    notes.pop_back();
    return v;
}

void GFCFFOperandStack::Drop(int32_t n)
{
    size_t k = size_t(std::clamp(n, 0, GetCount()));
    values.resize(values.size() - k);
    notes.resize(notes.size() - k);
}

void GFCFFOperandStack::RemoveAt(int32_t i)
{
    if (i < 0 || i >= GetCount())
        return;
    values.erase(values.begin() + i);
    notes.erase(notes.begin() + i);
}

void GFCFFOperandStack::Clear()
{
    values.clear();
    notes.clear();
}

void GFCFFOperandStack::PushCopy(int32_t i)
{
    double v = values[size_t(i)];
    int32_t n = notes[size_t(i)];
    values.push_back(v);
    notes.push_back(n);
}

void GFCFFOperandStack::ResetStorage()
{
    storedNumbers.clear();
    storedNotes.clear();
}

bool GFCFFOperandStack::UnaryNote()
{
    int32_t id = notes.back();
    if (id == 0)
        return false;
    Drop(1);
    PushNoteId(id);
    return true;
}

bool GFCFFOperandStack::BinaryNote()
{
    int32_t id = notes.back() != 0 ? notes.back() : notes[notes.size() - 2];
    if (id == 0)
        return false;
    Drop(2);
    PushNoteId(id);
    return true;
}

void GFCFFOperandStack::Abs()
{
    if (!UnaryNote())
        values.back() = std::fabs(values.back());
}

void GFCFFOperandStack::Neg()
{
    if (!UnaryNote())
        values.back() = -values.back();
}

void GFCFFOperandStack::Sqrt()
{
    if (!UnaryNote())
        values.back() = std::sqrt(values.back());
}

void GFCFFOperandStack::Not()
{
    if (!UnaryNote())
        values.back() = IsZero(values.back()) ? 1 : 0;
}

#define GF_BINARY(name, expr)                                                                                          \
    void GFCFFOperandStack::name()                                                                                     \
    {                                                                                                                  \
        if (BinaryNote())                                                                                              \
            return;                                                                                                    \
        double num2 = Pop();                                                                                           \
        double num1 = Pop();                                                                                           \
        PushNumber(expr);                                                                                              \
    }
GF_BINARY(Add, num1 + num2)
GF_BINARY(Sub, num1 - num2)
GF_BINARY(Mul, num1* num2)
GF_BINARY(Div, num1 / num2)
GF_BINARY(Eq, Equal(num1, num2) ? 1.0 : 0.0)
GF_BINARY(And, IsZero(num2) || IsZero(num1) ? 0.0 : 1.0)
GF_BINARY(Or, IsZero(num2) && IsZero(num1) ? 0.0 : 1.0)
#undef GF_BINARY

void GFCFFOperandStack::IfElse()
{
    int32_t id = notes.back() != 0 ? notes.back() : notes[notes.size() - 2];
    if (id != 0) {
        Drop(4);
        PushNoteId(id);
        return;
    }
    double v2 = Pop();
    double v1 = Pop();
    if (v1 <= v2)
        RemoveAt(GetCount() - 1);
    else
        RemoveAt(GetCount() - 2);
}

void GFCFFOperandStack::Dup() { PushCopy(GetCount() - 1); }

void GFCFFOperandStack::Exch()
{
    size_t n = values.size();
    std::swap(values[n - 1], values[n - 2]);
    std::swap(notes[n - 1], notes[n - 2]);
}

void GFCFFOperandStack::Index()
{
    int32_t i = Truncate(Pop());
    if (i < 0 || i >= GetCount())
        i = 0;
    PushCopy(GetCount() - 1 - i);
}

void GFCFFOperandStack::Roll()
{
    int32_t j = Truncate(Pop());
    int32_t n = Truncate(Pop());
    if (n < 2 || n > GetCount())
        return;
    int32_t k = j % n;
    if (k == 0)
        return;
    if (k < 0)
        k += n;
    auto first = size_t(GetCount() - n);
    std::rotate(values.begin() + std::ptrdiff_t(first), values.end() - k, values.end());
    std::rotate(notes.begin() + std::ptrdiff_t(first), notes.end() - k, notes.end());
}

void GFCFFOperandStack::Put()
{
    int32_t i = Truncate(Pop());
    int32_t id = notes.back();
    if (id != 0) {
        storedNotes[i] = id;
        storedNumbers.erase(i);
        Drop(1);
        return;
    }
    storedNotes.erase(i);
    storedNumbers[i] = Pop();
}

void GFCFFOperandStack::Get()
{
    int32_t i = Truncate(Pop());
    auto note = storedNotes.find(i);
    if (note != storedNotes.end()) {
        PushNoteId(note->second);
        return;
    }
    auto number = storedNumbers.find(i);
    if (number != storedNumbers.end())
        PushNumber(number->second);
    else
        PushNote("storage " + std::to_string(i) + " not initialized");
}

void GFCFFOperandStack::MoveTopTo(GFCFFOperandStack& other)
{
    if (values.empty()) {
        other.values.push_back(0);
        other.notes.push_back(other.NoteId(kGFNoteMissingT1));
        return;
    }
    int32_t id = notes.back();
    double v = Pop();
    if (id == 0)
        other.PushNumber(v);
    else {
        other.values.push_back(v);
        other.notes.push_back(other.NoteId(noteTexts[size_t(id - 1)]));
    }
}

void GFCFFCharStringState::Reset()
{
    operands = GFCFFOperandStack();
    postScript = GFCFFOperandStack();
    stemCount = 0;
}

void GFCFFCharStringState::PopFromPostScriptStack()
{
    if (postScript.GetCount() == 0)
        operands.PushNote(kGFNoteMissingT1);
    else
        postScript.MoveTopTo(operands);
}

void GFCFFCharStringState::MoveTopToPostScriptStack() { operands.MoveTopTo(postScript); }

// ---------------------------------------------------------------------------
// The interpreter

int32_t GFCFFSubrBias(int32_t n, int32_t type, const GFCFFIndex* index)
{
    if (type == 1)
        return n;
    int32_t count = index ? index->GetCount() : 0;
    int64_t b = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
    int64_t r = int64_t(n) + b;
    return r > std::numeric_limits<int32_t>::max() ? -1 : int32_t(r);
}

namespace {
// Restores a value when the scope ends, also when an exception leaves it.
template <class T>
struct Restore {
    T& ref;
    T saved;
    explicit Restore(T& r) : ref(r), saved(r) {}
    ~Restore() { ref = saved; }
};

struct TargetReset {
    GFReportAdapter& adapter;
    ~TargetReset() { adapter.SetTarget(nullptr); }
};
}  // namespace

GFCFFCharStringProcessor::GFCFFCharStringProcessor(GFCFFFontSet* f) : GFReportCFF(nullptr, f), font(f)
{
    GFCFFDictIndex* top = font ? font->GetTopDictIndex() : nullptr;
    GFCFFDict* d = top ? top->GetDict(0) : nullptr;
    if (d && d->Find(0x0C1E) < 0)
        charsetLookup = std::make_unique<GFCFFCharset>(font, 0, ownReport);
}

GFCFFCharStringProcessor::~GFCFFCharStringProcessor() = default;

void GFCFFCharStringProcessor::AddError(const GMessage& m)
{
    errorFlag = true;
    GFReportAdapter::AddError(m);
}

void GFCFFCharStringProcessor::Fail(int32_t number)
{
    errorFlag = true;
    AddObjectError(nullptr, number);
}

void GFCFFCharStringProcessor::Fail(int32_t number, const std::string& text)
{
    errorFlag = true;
    AddObjectError(nullptr, number, text);
}

bool GFCFFCharStringProcessor::Needs(int32_t n)
{
    if (state.operands.GetCount() >= n)
        return true;
    Fail(700324);
    return false;
}

bool GFCFFCharStringProcessor::IsIntegral(int32_t fromTop)
{
    GFCFFOperandStack& s = state.operands;
    if (s.GetCount() <= fromTop || !s.TopIsNumber(fromTop))
        return false;
    double v = s.Top(fromTop);
    return v > -2147483649.0 && v < 2147483648.0 && v == std::trunc(v);
}

void GFCFFCharStringProcessor::TakeWidth(bool even)
{
    if (widthSeen)
        return;
    widthSeen = true;
    int32_t n = state.operands.GetCount();
    if ((n % 2 == 1 && even) || (n % 2 == 0 && n != 0 && !even)) {
        OnWidth(state.operands.GetValue(0));
        state.operands.RemoveAt(0);
    }
}

bool GFCFFCharStringProcessor::Process(GFCFFIndex* index, int32_t item, int32_t fd)
{
    if (depth == 0) {
        errorFlag = false;
        widthSeen = false;
        state.Reset();
        maskBytes.SetLength(0);
        subrDepth_ = 0;
        componentDepth_ = 0;
        steps_ = 0;
    }
    Restore<int32_t> keepDepth(depth);
    ++depth;
    GFCFFObject* savedObject = GetCurrent();
    int32_t savedIndex = curItem_;
    struct CurrentReset {
        GFCFFCharStringProcessor& p;
        GFCFFObject* o;
        int32_t i;
        ~CurrentReset()
        {
            p.SetCurrent(o, i);
            p.curItem_ = i;
        }
    } resetCurrent{*this, savedObject, savedIndex};
    SetCurrent(index, item);
    curItem_ = item;
    int32_t s = 0, e = 0;
    if (!index || !index->GetItemRange(item, s, e) || e < s) {
        Fail(700302);
        return false;
    }
    int32_t type = GetCharStringType(fd);
    if (type < 0)
        return false;
    if (e == s)
        return !errorFlag;
    // The walk reads the INDEX's own bytes: nothing changes a font set while
    // one of its charstrings is interpreted.
    Walk(index->GetBuffer().GetData() + s, e - s, type, fd);
    return !errorFlag;
}

bool GFCFFCharStringProcessor::Walk(const unsigned char* p, int32_t n, int32_t type, int32_t fd)
{
    const unsigned char* end = p + n;
    GFCFFOperandStack& ops = state.operands;
    int32_t limit = type == 2 ? GFCharStringLimits::kMaxType2Operands : GFCharStringLimits::kMaxType1Operands;
    while (p < end && !errorFlag) {
        if (++steps_ > GFCharStringLimits::kMaxGlyphSteps) {
            Fail(700324);
            break;
        }
        int32_t b = *p++;
        if (b >= 32 || b == 28) {
            double v = 0;
            if (b >= 32 && b <= 246) {
                v = b - 139;
            } else if (b == 28 || b == 255) {
                int32_t k = b == 28 ? 2 : 4;
                if (end - p < k) {
                    Fail(700324);
                    break;
                }
                uint32_t raw = GFCFFReadBigEndian(p, k);
                p += k;
                if (b == 28)
                    v = int16_t(uint16_t(raw));
                else
                    v = type == 2 ? double(int32_t(raw)) / 65536.0 : double(int32_t(raw));
            } else {
                if (p >= end) {
                    Fail(700324);
                    break;
                }
                int32_t w = *p++;
                v = b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108;
            }
            ops.PushNumber(v);
            OnNumber(v);
        } else {
            switch (b) {
            case 1:
            case 3:
            case 18:
            case 23:
                if (!Needs(2))
                    break;
                TakeWidth(true);
                OnOperator(b);
                state.stemCount += ops.GetCount() / 2;
                ops.Clear();
                break;
            case 4:
            case 22:
                if (!Needs(1))
                    break;
                TakeWidth(false);
                OnOperator(b);
                ops.Clear();
                break;
            case 5:
            case 21:
            case 24:
            case 13:
                if (!Needs(2))
                    break;
                TakeWidth(true);
                OnOperator(b);
                ops.Clear();
                break;
            case 6:
            case 7:
                if (!Needs(1))
                    break;
                OnOperator(b);
                ops.Clear();
                break;
            case 8:
            case 25:
                if (!Needs(6))
                    break;
                TakeWidth(true);
                OnOperator(b);
                ops.Clear();
                break;
            case 9:
            case 30:
            case 31:
                OnOperator(b);
                ops.Clear();
                break;
            case 10:
            case 29: {
                if (!Needs(1))
                    break;
                if (!IsIntegral(0)) {
                    Fail(700324);
                    break;
                }
                OnOperator(b);
                int32_t k = Truncate(ops.Pop());
                if (b == 10)
                    CallLocalSubr(k, fd);
                else
                    CallGlobalSubr(k, fd);
                break;
            }
            case 11:
                OnOperator(11);
                return !errorFlag;
            case 12:
                if (p >= end) {
                    Fail(700324);
                    break;
                }
                Escape(*p++, type, fd);
                break;
            case 14:
                TakeWidth(true);
                OnOperator(14);
                if (ops.GetCount() == 4) {
                    if (!IsIntegral(0) || !IsIntegral(1)) {
                        Fail(700324);
                        break;
                    }
                    Accent();
                }
                ops.Clear();
                break;
            case 15:
                if (!Needs(2))
                    break;
                ops.Clear();
                break;
            case 19:
            case 20:
                Mask(b, p, end);
                break;
            case 26:
            case 27:
                if (!Needs(4))
                    break;
                OnOperator(b);
                ops.Clear();
                break;
            default:
                Fail(700345, std::to_string(b));
                break;
            }
        }
        if (ops.GetCount() > limit || state.postScript.GetCount() > GFCharStringLimits::kMaxType1Operands)
            Fail(700324);
    }
    return !errorFlag;
}

bool GFCFFCharStringProcessor::Escape(int32_t b, int32_t type, int32_t fd)
{
    (void)type;
    (void)fd;
    GFCFFOperandStack& ops = state.operands;
    int32_t code = 0x0C00 + b;
    // A result that is not a finite number would end as a coordinate or a
    // count; it stops the walk instead.
    auto finite = [&] {
        if (ops.GetCount() > 0 && ops.TopIsNumber() && !std::isfinite(ops.Top()))
            Fail(700324);
    };
    switch (b) {
    case 0:
        OnOperator(code);
        ops.Clear();
        break;
    case 1:
    case 2:
        if (!Needs(6))
            break;
        TakeWidth(true);
        OnOperator(code);
        state.stemCount += ops.GetCount() / 2;
        ops.Clear();
        break;
    case 3:
    case 4:
    case 10:
    case 11:
    case 15:
    case 24:
        if (!Needs(2))
            break;
        OnOperator(code);
        switch (b) {
        case 3:
            ops.And();
            break;
        case 4:
            ops.Or();
            break;
        case 10:
            ops.Add();
            break;
        case 11:
            ops.Sub();
            break;
        case 15:
            ops.Eq();
            break;
        default:
            ops.Mul();
            break;
        }
        finite();
        break;
    case 12:
        if (!Needs(2))
            break;
        if (ops.TopIsNumber() && ops.Top() == 0) {
            Fail(700324);
            break;
        }
        OnOperator(code);
        ops.Div();
        finite();
        break;
    case 5:
    case 9:
    case 14:
    case 26:
        if (!Needs(1))
            break;
        if (b == 26 && ops.TopIsNumber() && ops.Top() < 0) {
            Fail(700324);
            break;
        }
        OnOperator(code);
        if (b == 5)
            ops.Not();
        else if (b == 9)
            ops.Abs();
        else if (b == 14)
            ops.Neg();
        else
            ops.Sqrt();
        finite();
        break;
    case 6:
        if (!Needs(5))
            break;
        if (!IsIntegral(0) || !IsIntegral(1)) {
            Fail(700324);
            break;
        }
        TakeWidth(true);
        OnOperator(code);
        Accent();
        ops.Clear();
        break;
    case 7:
        if (!Needs(4))
            break;
        TakeWidth(true);
        OnOperator(code);
        ops.Clear();
        break;
    case 16: {
        if (!Needs(2))
            break;
        if (!IsIntegral(0) || !IsIntegral(1) || ops.Top(1) < 0 ||
            !Needs(int32_t(std::min<int64_t>(int64_t(ops.Top(1)) + 2, INT32_MAX)))) {
            if (!errorFlag)
                Fail(700324);
            break;
        }
        OnOperator(code);
        CallOtherSubr();
        break;
    }
    case 17:
        OnOperator(code);
        state.PopFromPostScriptStack();
        break;
    case 18:
        if (!Needs(1))
            break;
        OnOperator(code);
        ops.Drop(1);
        break;
    case 20:
    case 21: {
        if (!Needs(b == 20 ? 2 : 1))
            break;
        if (!IsIntegral(0)) {
            Fail(700324);
            break;
        }
        OnOperator(code);
        if (b == 20)
            ops.Put();
        else
            ops.Get();
        break;
    }
    case 22:
        if (!Needs(4))
            break;
        OnOperator(code);
        ops.IfElse();
        break;
    case 23:
        OnOperator(code);
        ops.PushNote(kGFNoteRandom);
        break;
    case 27:
        if (!Needs(1))
            break;
        OnOperator(code);
        ops.Dup();
        break;
    case 28:
        if (!Needs(2))
            break;
        OnOperator(code);
        ops.Exch();
        break;
    case 29: {
        if (!Needs(1))
            break;
        if (!IsIntegral(0)) {
            Fail(700324);
            break;
        }
        int64_t i = int64_t(ops.Top());
        if (ops.GetCount() < std::max<int64_t>(i, 0) + 2) {
            Fail(700324);
            break;
        }
        OnOperator(code);
        ops.Index();
        break;
    }
    case 30: {
        if (!Needs(2))
            break;
        if (!IsIntegral(0) || !IsIntegral(1)) {
            Fail(700324);
            break;
        }
        int64_t nn = int64_t(ops.Top(1));
        if (ops.GetCount() < std::max<int64_t>(nn, 0) + 2) {
            Fail(700324);
            break;
        }
        OnOperator(code);
        ops.Roll();
        break;
    }
    case 33:
        if (!Needs(2))
            break;
        TakeWidth(true);
        OnOperator(code);
        ops.Clear();
        break;
    case 34:
    case 35:
    case 36:
    case 37:
        if (!Needs(b == 34 ? 7 : b == 35 ? 13 : b == 36 ? 9 : 11))
            break;
        TakeWidth(false);
        OnOperator(code);
        ops.Clear();
        break;
    default:
        Fail(700345, "12 " + std::to_string(b));
        break;
    }
    return !errorFlag;
}

void GFCFFCharStringProcessor::Mask(int32_t code, const unsigned char*& p, const unsigned char* end)
{
    GFCFFOperandStack& ops = state.operands;
    int32_t n = ops.GetCount();
    if (n == 1) {
        Fail(700324);
        return;
    }
    TakeWidth(true);
    if (ops.GetCount() >= 2) {
        OnOperator(3);
        state.stemCount += ops.GetCount() / 2;
        ops.Clear();
    }
    int32_t len = (state.stemCount + 7) / 8;
    if (end - p < len) {
        Fail(700324);
        return;
    }
    maskBytes.Set(p, len);
    OnOperator(code);
    maskBytes.SetLength(0);
    p += len;
    ops.Clear();
}

void GFCFFCharStringProcessor::Accent()
{
    GFCFFOperandStack& ops = state.operands;
    int32_t achar = Truncate(ops.Pop());
    int32_t bchar = Truncate(ops.Pop());
    // One level of accented characters: a component that is itself accented
    // (or refers to its own composite) stops here.
    if (componentDepth_ >= GFCharStringLimits::kMaxAccentDepth) {
        Fail(700324);
        return;
    }
    ProcessSeacComponent(bchar);
    if (!errorFlag)
        ProcessSeacComponent(achar);
}

void GFCFFCharStringProcessor::ProcessSeacComponent(int32_t code)
{
    int32_t glyph = GetSeacGlyph(code);
    if (glyph < 0)
        return;
    widthSeen = false;
    state.Reset();
    Restore<int32_t> keepComponents(componentDepth_);
    Restore<int32_t> keepSubrs(subrDepth_);
    ++componentDepth_;
    subrDepth_ = 0;
    ProcessGlyph(glyph);
}

void GFCFFCharStringProcessor::CallOtherSubr()
{
    GFCFFOperandStack& ops = state.operands;
    int32_t s = Truncate(ops.Pop());
    int32_t n = Truncate(ops.Pop());
    if (s == 0) {
        for (int32_t i = 0; i + 1 < n; ++i)
            state.MoveTopToPostScriptStack();
        return;
    }
    if (s >= 14 && s <= 18) {
        static const int32_t kResults[] = {1, 2, 3, 4, 6};
        int32_t k = kResults[s - 14];
        int32_t m = int32_t(weightVector.size());
        if (m > 0 && int64_t(n) >= int64_t(k) * m) {
            if (n > k * m)
                AddObjectWarning(nullptr, 700615);
            int32_t b = ops.GetCount() - n;
            for (int32_t j = k - 1; j >= 0; --j) {
                double r = ops.GetValue(b + j);
                for (int32_t w = 1; w < m; ++w)
                    r += weightVector[size_t(w)] * ops.GetValue(b + k + j * (m - 1) + (w - 1));
                state.postScript.PushNumber(r);
            }
            ops.Drop(n);
            return;
        }
        AddObjectWarning(nullptr, 700615);
    }
    for (int32_t i = 0; i < n; ++i)
        state.MoveTopToPostScriptStack();
}

void GFCFFCharStringProcessor::CallLocalSubr(int32_t n, int32_t fd)
{
    GFCFFIndex* index = GetLocalSubrs(fd);
    if (!index)
        return;
    int32_t type = GetCharStringType(fd);
    if (type < 0)
        return;
    if (subrDepth_ >= GFCharStringLimits::kMaxSubrDepth) {
        Fail(700324);
        return;
    }
    Restore<int32_t> keep(subrDepth_);
    ++subrDepth_;
    Process(index, GFCFFSubrBias(n, type, index), fd);
}

void GFCFFCharStringProcessor::CallGlobalSubr(int32_t n, int32_t fd)
{
    GFCFFIndex* index = font ? font->GetGlobalSubrIndex() : nullptr;
    int32_t type = GetCharStringType(fd);
    if (type < 0 || !index)
        return;
    if (subrDepth_ >= GFCharStringLimits::kMaxSubrDepth) {
        Fail(700324);
        return;
    }
    Restore<int32_t> keep(subrDepth_);
    ++subrDepth_;
    Process(index, GFCFFSubrBias(n, type, index), fd);
}

// ---------------------------------------------------------------------------
// Font lookups

namespace {
GFCFFDict* SingleTop(GFCFFFontSet* font)
{
    GFCFFDictIndex* top = font ? font->GetTopDictIndex() : nullptr;
    return top && top->GetCount() == 1 ? top->GetDict(0) : nullptr;
}
}  // namespace

GFCFFIndex* GFCFFCharStringProcessor::GetCharStrings()
{
    GFCFFDict* top = SingleTop(font);
    if (!top) {
        Fail(700320);
        return nullptr;
    }
    GFCFFObject* cs = top->GetValue(17);
    if (!cs) {
        Fail(700321);
        return nullptr;
    }
    if (cs->GetKind() != kGFCFFIndex) {
        errorFlag = true;
        AddObjectError(cs, 700306);
        return nullptr;
    }
    return static_cast<GFCFFIndex*>(cs);
}

int32_t GFCFFCharStringProcessor::GetGlyphCount()
{
    GFCFFDict* top = SingleTop(font);
    GFCFFObject* cs = top ? top->GetValue(17) : nullptr;
    return cs && cs->GetKind() == kGFCFFIndex ? static_cast<GFCFFIndex*>(cs)->GetCount() : 0;
}

namespace {
// The FDArray's font DICT fd: null (with *error set) when the FDArray is damaged
// or fd is outside it, null without error when there is no FDArray.
GFCFFDict* FontDict(GFCFFDict* top, int32_t fd, int32_t& error)
{
    error = 0;
    if (fd < 0)
        return nullptr;
    GFCFFObject* fda = top->GetValue(0x0C24);
    if (!fda)
        return nullptr;
    if (fda->GetKind() != kGFCFFDictIndex) {
        error = 700323;
        return nullptr;
    }
    GFCFFDict* d = static_cast<GFCFFDictIndex*>(fda)->GetDict(fd);
    if (!d)
        error = 700302;
    return d;
}
}  // namespace

int32_t GFCFFCharStringProcessor::GetCharStringType(int32_t fd)
{
    GFCFFDict* top = SingleTop(font);
    if (!top) {
        Fail(700320);
        return -1;
    }
    int32_t error = 0;
    GFCFFDict* fdict = FontDict(top, fd, error);
    if (error) {
        Fail(error);
        return -1;
    }
    GFCFFDict* from = fdict && fdict->Find(0x0C06) >= 0 ? fdict : top;
    GFCFFObject* v = from->GetValue(0x0C06);
    if (!v)
        return 2;
    int32_t type = 0;
    if (v->GetKind() != kGFCFFData || !GFCFFOperandsAsInteger(static_cast<GFCFFData*>(v)->GetBuffer(), type)) {
        Fail(700325);
        return -1;
    }
    if (type < 0 || type > 2) {
        Fail(700326, std::to_string(type));
        return -1;
    }
    return type;
}

GFCFFIndex* GFCFFCharStringProcessor::GetLocalSubrs(int32_t fd)
{
    GFCFFDict* top = SingleTop(font);
    if (!top) {
        Fail(700320);
        return nullptr;
    }
    int32_t error = 0;
    GFCFFDict* fdict = FontDict(top, fd, error);
    if (error) {
        Fail(error);
        return nullptr;
    }
    for (GFCFFDict* d : {fdict, top}) {
        if (!d)
            continue;
        GFCFFObject* priv = d->GetValue(18);
        if (!priv)
            continue;
        if (priv->GetKind() != kGFCFFDict) {
            errorFlag = true;
            AddObjectError(priv, 700303);
            return nullptr;
        }
        GFCFFObject* subrs = static_cast<GFCFFDict*>(priv)->GetValue(19);
        if (!subrs)
            continue;
        if (subrs->GetKind() != kGFCFFIndex) {
            errorFlag = true;
            AddObjectError(subrs, 700306);
            return nullptr;
        }
        return static_cast<GFCFFIndex*>(subrs);
    }
    Fail(700322, fd < 0 ? "TopDicts/0" : "TopDicts/0/FDArray/" + std::to_string(fd));
    return nullptr;
}

bool GFCFFCharStringProcessor::LoadFDSelect()
{
    fdSelectReport = std::make_unique<GFReport>();
    GFReportCFF r(fdSelectReport.get(), font);
    GFCFFDict* top = SingleTop(font);
    if (!top) {
        r.AddObjectError(font ? font->GetTopDictIndex() : nullptr, 700320);
        return false;
    }
    int32_t at = top->Find(0x0C25);
    if (at < 0)
        return true;
    GFCFFObject* v = top->GetValueAt(at);
    if (!v || v->GetKind() != kGFCFFData) {
        r.AddObjectError(v ? v : top, 700320);
        return false;
    }
    const GCharBuffer& b = static_cast<GFCFFData*>(v)->GetBuffer();
    int32_t glyphs = GetGlyphCount();
    const unsigned char* p = b.GetData();
    int32_t len = b.GetLength();
    if (len == 0) {
        r.AddObjectError(v, 700328);
        return false;
    }
    if (p[0] == 0) {
        if (len < glyphs + 1) {
            r.AddObjectError(v, 700329);
            return false;
        }
        fdOfGlyph.assign(p + 1, p + 1 + glyphs);
    } else if (p[0] == 3) {
        int32_t ranges = len >= 3 ? int32_t(GFCFFReadBigEndian(p + 1, 2)) : 0;
        if (len < 5 || len < 3 * ranges + 5) {
            r.AddObjectError(v, 700329);
            return false;
        }
        fdOfGlyph.assign(size_t(glyphs), 0);
        for (int32_t i = 0; i < ranges; ++i) {
            const unsigned char* rec = p + 3 + 3 * i;
            int32_t first = int32_t(GFCFFReadBigEndian(rec, 2));
            int32_t next = int32_t(GFCFFReadBigEndian(rec + 3, 2));
            int32_t fdv = rec[2];
            for (int32_t g = first; g < std::min(next, glyphs); ++g)
                fdOfGlyph[size_t(g)] = fdv;
        }
    } else {
        r.AddObjectError(v, 700313);
        return false;
    }
    return true;
}

bool GFCFFCharStringProcessor::GetFDIndex(int32_t glyph, int32_t& fd)
{
    fd = -1;
    if (!fdSelectReport)
        LoadFDSelect();
    if (fdSelectReport->HasErrors() || fdSelectReport->HasWarnings())
        AddFrom(*fdSelectReport);
    if (fdSelectReport->HasErrors())
        return false;
    GFCFFDict* top = SingleTop(font);
    if (!top || top->Find(0x0C25) < 0)
        return true;
    if (glyph < 0 || glyph >= int32_t(fdOfGlyph.size())) {
        Fail(700327, std::to_string(glyph));
        return false;
    }
    fd = fdOfGlyph[size_t(glyph)];
    return true;
}

int32_t GFCFFCharStringProcessor::GetSeacGlyph(int32_t code)
{
    if (ownReport.HasErrors() || ownReport.HasWarnings())
        AddFrom(ownReport);
    if (ownReport.HasErrors())
        return -1;
    if (!charsetLookup) {
        Fail(700347);
        return -1;
    }
    if (code < 0 || code > 255) {
        Fail(700348, std::to_string(code));
        return -1;
    }
    int32_t glyph = charsetLookup->GetGlyphId(GFCFFStandardEncodingSID(code));
    if (glyph < 0) {
        Fail(700349, std::to_string(code));
        return -1;
    }
    return glyph;
}

bool GFCFFCharStringProcessor::ProcessGlyph(int32_t glyph)
{
    GFCFFIndex* cs = GetCharStrings();
    if (!cs)
        return false;
    int32_t fd = -1;
    if (!GetFDIndex(glyph, fd))
        return false;
    return Process(cs, glyph, fd);
}

bool GFCFFCharStringProcessor::ProcessAll()
{
    bool ok = true;
    int32_t n = GetGlyphCount();
    if (n == 0 && !GetCharStrings())
        return false;
    for (int32_t g = 0; g < n; ++g)
        ok = ProcessGlyph(g) && ok;
    return ok;
}

bool GFCFFCharStringProcessor::CheckAll(GFReport& report)
{
    SetTarget(&report);
    TargetReset reset{*this};
    return ProcessAll();
}

bool GFCFFCharStringProcessor::ProcessGlyphWithReport(int32_t glyph, GFReport& report)
{
    SetTarget(&report);
    TargetReset reset{*this};
    return ProcessGlyph(glyph);
}

bool GFCFFCharStringProcessor::ProcessItemWithReport(GFCFFIndex* index, int32_t item, int32_t fd, GFReport& report)
{
    SetTarget(&report);
    TargetReset reset{*this};
    return Process(index, item, fd);
}

// ---------------------------------------------------------------------------
// The convertor

void GFCFFCharStringConvertor::GetSideBearing(double& x, double& y) const
{
    x = y = 0;
    if (!components.empty()) {
        x = components.back().sideBearing[0];
        y = components.back().sideBearing[1];
    }
}

void GFCFFCharStringConvertor::MoveCurrentPoint(double x, double y)
{
    pendingOffset[0] += origin[0] + x - currentPoint[0];
    pendingOffset[1] += origin[1] + y - currentPoint[1];
    currentPoint[0] = origin[0] + x;
    currentPoint[1] = origin[1] + y;
}

bool GFCFFCharStringConvertor::Process(GFCFFIndex* index, int32_t item, int32_t fd)
{
    double savedOrigin[2] = {origin[0], origin[1]};
    components.push_back(Component());
    struct Pop {
        GFCFFCharStringConvertor& c;
        double x, y;
        ~Pop()
        {
            c.components.pop_back();
            c.origin[0] = x;
            c.origin[1] = y;
        }
    } pop{*this, savedOrigin[0], savedOrigin[1]};
    if (GetDepth() != 0 && components.size() >= 2) {
        Component& prev = components[components.size() - 2];
        Component& cur = components.back();
        cur.sideBearing[0] = prev.sideBearing[0];
        cur.sideBearing[1] = prev.sideBearing[1];
        if (prev.accentState == 1) {
            prev.accentState = 2;
        } else if (prev.accentState == 2) {
            prev.accentState = 0;
            origin[0] += prev.accentOffset[0];
            origin[1] += prev.accentOffset[1];
        }
    } else if (GetDepth() == 0) {
        widthSet = false;
        width[0] = width[1] = 0;
        pendingOffset[0] = pendingOffset[1] = 0;
        currentPoint[0] = currentPoint[1] = 0;
    }
    return GFCFFCharStringProcessor::Process(index, item, fd);
}

void GFCFFCharStringConvertor::TrackCurrentPoint(int32_t code)
{
    GFCFFOperandStack& s = state.operands;
    int32_t n = s.GetCount();
    auto v = [&](int32_t i) { return i < n ? s.GetValue(i) : 0.0; };
    double& x = currentPoint[0];
    double& y = currentPoint[1];
    switch (code) {
    case 21:
    case 5:
    case 8:
    case 24:
    case 25:
    case 3107:
        for (int32_t i = 0; i + 1 < n && !(code == 3107 && i >= 12); i += 2) {
            x += v(i);
            y += v(i + 1);
        }
        break;
    case 22:
        x += v(0);
        break;
    case 4:
        y += v(0);
        break;
    case 6:
    case 7:
        for (int32_t i = 0; i < n; ++i)
            ((i % 2 == 0) == (code == 6) ? x : y) += v(i);
        break;
    case 26:
    case 27: {
        int32_t i = 0;
        bool vv = code == 26;
        if (n % 2 == 1) {
            (vv ? x : y) += v(0);
            i = 1;
        }
        for (; i + 3 < n; i += 4) {
            (vv ? y : x) += v(i) + v(i + 3);
            x += v(i + 1);
            y += v(i + 2);
        }
        break;
    }
    case 30:
    case 31: {
        bool vertical = code == 30;
        for (int32_t i = 0; i + 3 < n; i += 4) {
            bool last = i + 4 >= n - 1;
            double extra = last && n - i == 5 ? v(i + 4) : 0;
            if (vertical) {
                y += v(i) + v(i + 2) + extra;
                x += v(i + 1) + v(i + 3);
            } else {
                x += v(i) + v(i + 1) + extra;
                y += v(i + 2) + v(i + 3);
            }
            vertical = !vertical;
        }
        break;
    }
    case 3106:
        x += v(0) + v(1) + v(3) + v(4) + v(5) + v(6);
        break;
    case 3108:
        x += v(0) + v(2) + v(4) + v(5) + v(6) + v(8);
        break;
    case 3109: {
        double dx = v(0) + v(2) + v(4) + v(6) + v(8);
        double dy = v(1) + v(3) + v(5) + v(7) + v(9);
        if (std::fabs(dx) > std::fabs(dy))
            x += dx + v(10);
        else
            y += dy + v(10);
        break;
    }
    default:
        break;
    }
}

bool GFCFFCharStringConvertor::CopyOperands(std::vector<double>& out)
{
    GFCFFOperandStack& s = state.operands;
    out.clear();
    for (int32_t i = 0; i < s.GetCount(); ++i) {
        if (!s.IsNumber(i)) {
            Fail(700324);
            return false;
        }
        out.push_back(s.GetValue(i));
    }
    return true;
}

void GFCFFCharStringConvertor::EmitWith(int32_t code, std::initializer_list<double> ops)
{
    GFCFFOperandStack& s = state.operands;
    s.Clear();
    for (double v : ops)
        s.PushNumber(v);
    Emit(code);
}

// Writes the curves of a vhcurveto (vh) or hvcurveto from operand at on: the first as rrcurveto
// with the pending offset folded into its first point. With an odd number of four-operand
// groups the rest starts with the other orientation and is split the same way (offset now 0);
// with an even number the second curve is written as rrcurveto too and whatever follows keeps
// the operator of the split. The final extra operand belongs to the last curve.
void GFCFFCharStringConvertor::SplitCurve(bool vh, std::vector<double> o, size_t at)
{
    GFCFFOperandStack& s = state.operands;
    if (o.size() < at + 4) {
        Fail(700324);
        return;
    }
    const size_t groups = (o.size() - at) / 4;
    double dx = pendingOffset[0], dy = pendingOffset[1];
    pendingOffset[0] = pendingOffset[1] = 0;
    const double extra = o.size() == at + 5 ? o[at + 4] : 0;
    if (vh)
        EmitWith(8, {dx, o[at] + dy, o[at + 1], o[at + 2], o[at + 3], extra});
    else
        EmitWith(8, {o[at] + dx, dy, o[at + 1], o[at + 2], extra, o[at + 3]});
    const size_t second = at + 4;
    if (o.size() < second + 4)
        return;
    if (groups % 2 == 1) {
        SplitCurve(!vh, std::move(o), second);
        return;
    }
    const double last = o.size() == second + 5 ? o[second + 4] : 0;
    if (vh)
        EmitWith(8, {o[second], 0, o[second + 1], o[second + 2], last, o[second + 3]});
    else
        EmitWith(8, {0, o[second], o[second + 1], o[second + 2], o[second + 3], last});
    const size_t rest = second + 4;
    if (o.size() >= rest + 4) {
        s.Clear();
        for (size_t i = rest; i < o.size(); ++i)
            s.PushNumber(o[i]);
        Emit(vh ? 30 : 31);
    }
}

void GFCFFCharStringConvertor::OnOperator(int32_t code)
{
    TrackCurrentPoint(code);
    GFCFFOperandStack& s = state.operands;
    int32_t n = s.GetCount();
    double dx = IsZero(pendingOffset[0]) ? 0 : pendingOffset[0];
    double dy = IsZero(pendingOffset[1]) ? 0 : pendingOffset[1];
    auto cleared = [&] { pendingOffset[0] = pendingOffset[1] = 0; };
    auto add = [&](int32_t i, double d) {
        if (i < s.GetCount())
            s.SetValue(i, s.GetValue(i) + d);
    };
    std::vector<double> o;
    switch (code) {
    case 1:
    case 3:
    case 18:
    case 23:
    case 3073:
    case 3074:
    case 19:
    case 20:
    case 3072:
        Emit(code);
        break;
    case 4:
        add(0, dy);
        if (dx == 0) {
            cleared();
            Emit(4);
        } else {
            s.PushNumber(dx, n);
            cleared();
            Emit(21);
        }
        break;
    case 22:
        add(0, dx);
        if (dy == 0) {
            cleared();
            Emit(22);
        } else {
            s.PushNumber(dy, n - 1);
            cleared();
            Emit(21);
        }
        break;
    case 5:
    case 8:
    case 21:
    case 24:
    case 25:
    case 3107:
    case 3108:
    case 3109:
        add(0, dx);
        add(1, dy);
        cleared();
        Emit(code);
        break;
    case 3106:
        if (dy == 0) {
            add(0, dx);
            cleared();
            Emit(3106);
        } else {
            // hflex has no vertical move for its first point: the curve is
            // written as flex with the pending offset in its first point.
            if (!CopyOperands(o) || o.size() < 7)
                break;
            cleared();
            EmitWith(3107, {o[0] + dx, dy, o[1], o[2], o[3], 0, o[4], 0, o[5], -o[2], o[6], 0, 50});
        }
        break;
    case 6:
    case 7: {
        bool h = code == 6;
        double along = h ? dx : dy, across = h ? dy : dx;
        if (across == 0) {
            add(0, along);
            cleared();
            Emit(code);
        } else if (n == 1) {
            double v = s.GetValue(0) + along;
            cleared();
            if (h)
                EmitWith(5, {v, across});
            else
                EmitWith(5, {across, v});
        } else {
            if (!CopyOperands(o))
                break;
            cleared();
            if (h)
                EmitWith(5, {o[0] + along, across});
            else
                EmitWith(5, {across, o[0] + along});
            s.Clear();
            for (size_t i = 1; i < o.size(); ++i)
                s.PushNumber(o[i]);
            Emit(h ? 7 : 6);
        }
        break;
    }
    case 26:
    case 27: {
        bool vv = code == 26;
        double along = vv ? dy : dx, across = vv ? dx : dy;
        if (n % 2 == 1) {
            add(0, across);
            add(1, along);
        } else {
            add(0, along);
            if (across != 0)
                s.PushNumber(across, n);
        }
        cleared();
        Emit(code);
        break;
    }
    case 30:
    case 31: {
        bool vh = code == 30;
        double lead = vh ? dy : dx, other = vh ? dx : dy;
        if (other == 0) {
            add(0, lead);
            cleared();
            Emit(code);
        } else if (CopyOperands(o)) {
            SplitCurve(vh, o, 0);
        }
        break;
    }
    case 13:
        if (!widthSet) {
            widthSet = true;
            width[0] = s.GetValue(1);
            width[1] = 0;
        }
        if (!components.empty()) {
            components.back().sideBearing[0] = s.GetValue(0);
            components.back().sideBearing[1] = 0;
        }
        MoveCurrentPoint(s.GetValue(0), 0);
        break;
    case 3079:
        if (!widthSet) {
            widthSet = true;
            width[0] = s.GetValue(2);
            width[1] = s.GetValue(3);
        }
        if (!components.empty()) {
            components.back().sideBearing[0] = s.GetValue(0);
            components.back().sideBearing[1] = s.GetValue(1);
        }
        MoveCurrentPoint(s.GetValue(0), s.GetValue(1));
        break;
    case 3105:
        MoveCurrentPoint(s.Top(1), s.Top(0));
        break;
    case 3078:
        if (!components.empty()) {
            Component& c = components.back();
            c.accentState = 1;
            c.accentOffset[0] = s.Top(3) - s.Top(4) + c.sideBearing[0];
            c.accentOffset[1] = s.Top(2) + c.sideBearing[1];
        }
        break;
    case 14:
        if (n >= 4 && !components.empty()) {
            Component& c = components.back();
            c.accentState = 1;
            c.accentOffset[0] = c.sideBearing[0] + s.Top(3);
            c.accentOffset[1] = c.sideBearing[1] + s.Top(2);
        }
        break;
    case 3088: {
        int32_t other = Truncate(s.Top());
        if (other <= 3 || other == 12 || other == 13)
            Emit(3088);
        break;
    }
    case 9:
    case 10:
    case 11:
    case 29:
    case 3075:
    case 3076:
    case 3077:
    case 3081:
    case 3082:
    case 3083:
    case 3084:
    case 3086:
    case 3087:
    case 3089:
    case 3090:
    case 3092:
    case 3093:
    case 3094:
    case 3095:
    case 3096:
    case 3098:
    case 3099:
    case 3100:
    case 3101:
    case 3102:
        break;
    default:
        Fail(700345, std::to_string(code));
        break;
    }
}

// ---------------------------------------------------------------------------
// The checkers

bool GFCFFCharStringChecker::Process(GFCFFIndex* index, int32_t item, int32_t fd)
{
    bool ok = GFCFFCharStringProcessor::Process(index, item, fd);
    if (GetDepth() == 0)
        ResetGlyph();
    return ok;
}

int32_t GFCFFCharStringChecker2::GetSection(int32_t code)
{
    switch (code) {
    case 1:
    case 18:
        return 3;
    case 3:
    case 23:
        return 4;
    case 20:
        return 5;
    case 19:
        return 6;
    case 4:
    case 21:
    case 22:
        return 7;
    case 5:
    case 6:
    case 7:
    case 8:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
    case 31:
    case 3106:
    case 3107:
    case 3108:
    case 3109:
        return 8;
    case 14:
        return 9;
    default:
        return 0;
    }
}

std::string GFCFFCharStringChecker2::GetSectionName(int32_t s)
{
    static const char* const kNames[] = {"begin",    "width", "hstem",   "vstem",  "cntrmask",
                                         "hintmask", "move",  "subpath", "endchar"};
    if (s >= 1 && s <= 9)
        return kNames[s - 1];
    return "unknown" + std::to_string(s);
}

void GFCFFCharStringChecker2::OnWidth(double)
{
    if (section == 1)
        section = 2;
    else
        AddObjectWarning(nullptr, 700607);
}

void GFCFFCharStringChecker2::OnOperator(int32_t code)
{
    switch (code) {
    case 10:
    case 11:
    case 29:
    case 3072:
    case 3075:
    case 3076:
    case 3077:
    case 3081:
    case 3082:
    case 3083:
    case 3084:
    case 3086:
    case 3087:
    case 3090:
    case 3092:
    case 3093:
    case 3094:
    case 3095:
    case 3096:
    case 3098:
    case 3099:
    case 3100:
    case 3101:
    case 3102:
        return;
    case 1:
    case 3:
        stemTotal += GetOperands().GetCount() / 2;
        if (stemKind == 2)
            AddObjectWarning(nullptr, 700612);
        else
            stemKind = 0;
        break;
    case 18:
    case 23:
        stemTotal += GetOperands().GetCount() / 2;
        if (stemKind == 0)
            AddObjectWarning(nullptr, 700611);
        else
            stemKind = 2;
        break;
    case 19:
    case 20:
        if (stemKind != 2)
            AddObjectWarning(nullptr, 700613);
        if (GetMaskBytes().GetLength() != (stemTotal + 7) / 8)
            AddObjectWarning(nullptr, 700614);
        break;
    default:
        break;
    }
    int32_t s = GetSection(code);
    if (s == 0) {
        AddObjectWarning(nullptr, 700606, GFCharStringOperatorName(uint16_t(code)));
        return;
    }
    if (s == 9) {
        ResetGlyph();
        return;
    }
    if (section == 7) {
        if (s == 6)
            s = 8;
        else if (s == 7) {
            AddObjectWarning(nullptr, 700610);
            return;
        }
    } else if (section == 8) {
        if (s == 6)
            s = 8;
        else if (s == 7)
            section = 7;
    }
    if (s < section) {
        GMessage m(700609);
        m.AddString(GString::FromUTF8(GFCharStringOperatorName(uint16_t(code))));
        m.AddString(GString::FromUTF8(GetSectionName(section)));
        AddObjectWarning(nullptr, m);
    } else {
        section = s;
    }
}

// ---------------------------------------------------------------------------
// The outline builder

void GFCFFOutlineBuilder::Close()
{
    if (open_ && path_)
        path_->ClosePath();
    open_ = false;
}

void GFCFFOutlineBuilder::MoveTo(double x, double y)
{
    Close();
    x_ = x;
    y_ = y;
}

void GFCFFOutlineBuilder::LineTo(double x, double y)
{
    if (!open_) {
        path_->MoveTo(GPoint{x_, y_});
        open_ = true;
    }
    x_ = x;
    y_ = y;
    path_->LineTo(GPoint{x, y});
}

void GFCFFOutlineBuilder::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!open_) {
        path_->MoveTo(GPoint{x_, y_});
        open_ = true;
    }
    x_ = x3;
    y_ = y3;
    path_->CurveTo(GPoint{x1, y1}, GPoint{x2, y2}, GPoint{x3, y3});
}

// vhcurveto (startHorizontal false) and hvcurveto: alternating curves, the
// last of which may carry a fifth operand.
void GFCFFOutlineBuilder::Curves(const double* v, int32_t n, bool h)
{
    for (int32_t i = 0; i + 3 < n; i += 4) {
        bool last = n - i == 5;
        double x1, y1, x2, y2, x3, y3;
        if (h) {
            x1 = x_ + v[i];
            y1 = y_;
            x2 = x1 + v[i + 1];
            y2 = y1 + v[i + 2];
            x3 = x2 + (last ? v[i + 4] : 0);
            y3 = y2 + v[i + 3];
        } else {
            x1 = x_;
            y1 = y_ + v[i];
            x2 = x1 + v[i + 1];
            y2 = y1 + v[i + 2];
            x3 = x2 + v[i + 3];
            y3 = y2 + (last ? v[i + 4] : 0);
        }
        CurveTo(x1, y1, x2, y2, x3, y3);
        h = !h;
    }
}

void GFCFFOutlineBuilder::Emit(int32_t code)
{
    GFCFFOperandStack& s = state.operands;
    int32_t n = s.GetCount();
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = s.GetValue(i);
    auto at = [&](int32_t i) { return i < n ? v[size_t(i)] : 0.0; };
    switch (code) {
    case 21:
        if (flex_) {
            x_ += at(0);
            y_ += at(1);
            flexPoints_.push_back(x_);
            flexPoints_.push_back(y_);
        } else {
            MoveTo(x_ + at(0), y_ + at(1));
        }
        break;
    case 22:
        if (flex_) {
            x_ += at(0);
            flexPoints_.push_back(x_);
            flexPoints_.push_back(y_);
        } else
            MoveTo(x_ + at(0), y_);
        break;
    case 4:
        if (flex_) {
            y_ += at(0);
            flexPoints_.push_back(x_);
            flexPoints_.push_back(y_);
        } else
            MoveTo(x_, y_ + at(0));
        break;
    case 5:
        for (int32_t i = 0; i + 1 < n; i += 2)
            LineTo(x_ + v[size_t(i)], y_ + v[size_t(i) + 1]);
        break;
    case 6:
    case 7: {
        bool h = code == 6;
        for (int32_t i = 0; i < n; ++i, h = !h)
            LineTo(h ? x_ + v[size_t(i)] : x_, h ? y_ : y_ + v[size_t(i)]);
        break;
    }
    case 8:
    case 24:
    case 25: {
        int32_t i = 0;
        if (code == 25)
            for (; i + 1 < n - 6; i += 2)
                LineTo(x_ + v[size_t(i)], y_ + v[size_t(i) + 1]);
        int32_t curvesEnd = code == 24 ? n - 2 : n;
        for (; i + 5 < curvesEnd; i += 6) {
            double x1 = x_ + at(i), y1 = y_ + at(i + 1);
            double x2 = x1 + at(i + 2), y2 = y1 + at(i + 3);
            CurveTo(x1, y1, x2, y2, x2 + at(i + 4), y2 + at(i + 5));
        }
        if (code == 24 && i + 1 < n)
            LineTo(x_ + at(i), y_ + at(i + 1));
        break;
    }
    case 26:
    case 27: {
        bool vv = code == 26;
        int32_t i = 0;
        double first = 0;
        if (n % 2 == 1) {
            first = v[0];
            i = 1;
        }
        for (; i + 3 < n; i += 4) {
            double x1, y1;
            if (vv) {
                x1 = x_ + first;
                y1 = y_ + at(i);
            } else {
                x1 = x_ + at(i);
                y1 = y_ + first;
            }
            double x2 = x1 + at(i + 1), y2 = y1 + at(i + 2);
            if (vv)
                CurveTo(x1, y1, x2, y2, x2, y2 + at(i + 3));
            else
                CurveTo(x1, y1, x2, y2, x2 + at(i + 3), y2);
            first = 0;
        }
        break;
    }
    case 30:
    case 31:
        Curves(v.data(), n, code == 31);
        break;
    case 3106: {  // hflex
        double x1 = x_ + at(0), y1 = y_;
        double x2 = x1 + at(1), y2 = y1 + at(2);
        double x3 = x2 + at(3), y3 = y2;
        CurveTo(x1, y1, x2, y2, x3, y3);
        double x4 = x3 + at(4), y4 = y3;
        double x5 = x4 + at(5), y5 = y1;
        double x6 = x5 + at(6), y6 = y1;
        CurveTo(x4, y4, x5, y5, x6, y6);
        break;
    }
    case 3107: {  // flex
        double p[12];
        double x = x_, y = y_;
        for (int32_t i = 0; i < 12; i += 2) {
            x += at(i);
            y += at(i + 1);
            p[i] = x;
            p[i + 1] = y;
        }
        CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
        CurveTo(p[6], p[7], p[8], p[9], p[10], p[11]);
        break;
    }
    case 3108: {  // hflex1
        double sy = y_;
        double x1 = x_ + at(0), y1 = y_ + at(1);
        double x2 = x1 + at(2), y2 = y1 + at(3);
        double x3 = x2 + at(4), y3 = y2;
        CurveTo(x1, y1, x2, y2, x3, y3);
        double x4 = x3 + at(5), y4 = y3;
        double x5 = x4 + at(6), y5 = y4 + at(7);
        double x6 = x5 + at(8), y6 = sy;
        CurveTo(x4, y4, x5, y5, x6, y6);
        break;
    }
    case 3109: {  // flex1
        double sx = x_, sy = y_;
        double p[10];
        double x = x_, y = y_;
        for (int32_t i = 0; i < 10; i += 2) {
            x += at(i);
            y += at(i + 1);
            p[i] = x;
            p[i + 1] = y;
        }
        double dx = p[8] - sx, dy = p[9] - sy;
        double x6, y6;
        if (std::fabs(dx) > std::fabs(dy)) {
            x6 = p[8] + at(10);
            y6 = sy;
        } else {
            x6 = sx;
            y6 = p[9] + at(10);
        }
        CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
        CurveTo(p[6], p[7], p[8], p[9], x6, y6);
        break;
    }
    case 3088: {  // Type 1 othersubrs: the flex protocol
        int32_t other = Truncate(s.Top());
        if (other == 1) {
            flex_ = true;
            flexPoints_.clear();
            flexStartX_ = x_;
            flexStartY_ = y_;
        } else if (other == 0 && flex_) {
            flex_ = false;
            // The reference point comes first; the six points after it make the
            // two curves.
            if (flexPoints_.size() >= 14) {
                const double* p = flexPoints_.data() + 2;
                x_ = flexStartX_;
                y_ = flexStartY_;
                CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
                CurveTo(p[6], p[7], p[8], p[9], p[10], p[11]);
            }
            flexPoints_.clear();
        }
        break;
    }
    default:
        break;
    }
}

bool GFCFFOutlineBuilder::BuildGlyph(int32_t glyph, GOutlinePath& path, double& advance, GFReport& report)
{
    path_ = &path;
    path.Clear();
    x_ = y_ = 0;
    open_ = false;
    flex_ = false;
    flexPoints_.clear();
    hasWidth_ = false;
    width_ = 0;
    bool ok = ProcessGlyphWithReport(glyph, report);
    Close();
    path_ = nullptr;
    double wx = 0, wy = 0;
    if (GetWidth(wx, wy)) {
        advance = wx;
    } else {
        int32_t fd = -1;
        GetFDIndex(glyph, fd);
        GFCFFDict* top = font->GetTopDictIndex()->GetDict(0);
        GFCFFObject* fdaObj = top ? top->GetValue(0x0C24) : nullptr;
        GFCFFDict* fdict = fd >= 0 && fdaObj && fdaObj->GetKind() == kGFCFFDictIndex
                               ? static_cast<GFCFFDictIndex*>(fdaObj)->GetDict(fd)
                               : top;
        GFCFFObject* priv = fdict ? fdict->GetValue(18) : nullptr;
        double nominal = 0, def = 0;
        if (priv && priv->GetKind() == kGFCFFDict) {
            auto* pd = static_cast<GFCFFDict*>(priv);
            if (const GCharBuffer* b = pd->GetOperands(20))
                GFCFFOperandsAsNumber(*b, def);
            if (const GCharBuffer* b = pd->GetOperands(21))
                GFCFFOperandsAsNumber(*b, nominal);
        }
        advance = hasWidth_ ? nominal + width_ : def;
    }
    return ok;
}
