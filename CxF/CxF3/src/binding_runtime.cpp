// Simple value types of the CxF3 schemas and the entries shared by the element classes.
#include "cxf3/binding_runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <ostream>
#include <streambuf>

#include <platform/os/atomic_file.h>

namespace lmx {

std::string JoinReals(const std::vector<double>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ' ';
        out += FormatReal(v[i]);
    }
    return out;
}

elmx_error MoveToFirstElement(c_xml_reader& r) {
    elmx_error code = r.NextElement();
    while (!code && r.CurrentKind() == c_xml_reader::K_TEXT) code = r.NextElement();
    return code;
}

c_namespace_map ContextBindingsToDeclare(const c_namespace_map& declared, const std::vector<c_any_info>& entries) {
    std::unordered_set<std::string_view> own;  // never rebind the writer's own prefixes
    for (const auto& d : declared) own.insert(d.first);
    c_namespace_map out;
    std::unordered_map<std::string_view, std::size_t> at;  // prefix -> index in out
    std::unordered_set<std::string_view> conflicting;
    for (const auto& e : entries) {
        for (const auto& [prefix, uri] : e.namespaces) {
            if (prefix == "xml" || prefix == "xmlns" || own.count(prefix)) continue;
            auto [it, fresh] = at.emplace(prefix, out.size());
            if (fresh)
                out.emplace_back(prefix, uri);
            else if (out[it->second].second != uri)
                conflicting.insert(prefix);
        }
    }
    // A prefix bound differently by two entries is left to the entries themselves.
    c_namespace_map result;
    for (auto& o : out)
        if (!conflicting.count(o.first)) result.push_back(std::move(o));
    return result;
}

c_namespace_map AttributeBindingsToDeclare(const c_namespace_map& declared, const std::vector<c_any_attribute>& attrs) {
    c_namespace_map out;
    for (const auto& a : attrs) {
        const std::size_t colon = a.name.find(':');
        if (colon == std::string::npos || colon == 0 || a.ns.empty()) continue;
        const std::string_view prefix(a.name.data(), colon);
        if (prefix == "xml" || prefix == "xmlns") continue;
        auto bound = [&](const c_namespace_map& m) {
            for (const auto& d : m)
                if (d.first == prefix) return true;
            return false;
        };
        if (bound(declared) || bound(out)) continue;
        out.emplace_back(std::string(prefix), a.ns);
    }
    return out;
}

elmx_error MarshalToStringVia(std::string& target, ErrorDetails* details,
                              elmx_error (*write)(const void*, std::ostream&, std::string_view, ErrorDetails*),
                              const void* obj, std::string_view name) {
    std::ostringstream os;
    elmx_error code = write(obj, os, name, details);
    if (code == 0) target = std::move(os).str();
    return code;
}

namespace {
// An output buffer that hands its bytes straight to a C stream, which does the buffering.
class CStreamBuffer : public std::streambuf {
public:
    explicit CStreamBuffer(std::FILE* f) : f_(f) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(c, f_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), f_));
    }
    int sync() override { return std::fflush(f_) == 0 ? 0 : -1; }

private:
    std::FILE* f_;
};
}  // namespace

elmx_error MarshalToFileVia(const std::string& file, ErrorDetails* details,
                            elmx_error (*write)(const void*, std::ostream&, std::string_view, ErrorDetails*),
                            const void* obj, std::string_view name) {
    // Written beside the target and renamed over it (not synced to disk); the destructor of out
    // removes the temporary on every early return.
    qxos::AtomicFile out;
    if (!out.open(file)) return ELMX_NO_FILE;
    CStreamBuffer buffer(out.stream());
    std::ostream os(&buffer);
    elmx_error code = write(obj, os, name, details);
    if (code != 0) return code;
    os.flush();
    if (!os || !out.commit(false)) return ELMX_NO_FILE;
    return 0;
}

}  // namespace lmx

namespace cc::vs {

using lmx::c_xml_reader;
using lmx::elmx_error;

std::string OutputText(const std::u16string& v) { return lmx::ToUtf8(v); }
void ConvertText(std::u16string* v, std::string_view t) { *v = lmx::ToUtf16(t); }

namespace {

elmx_error Fail(c_xml_reader& r, elmx_error code) { return r.ReportError(code, r.Item()); }

elmx_error RealForm(c_xml_reader& r, std::string_view t) {
    return lmx::IsRealForm(t) ? 0 : Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
}
void ConvertReal(double* v, std::string_view t) { *v = lmx::ParseReal(t); }
std::string OutputReal(const double& v) { return lmx::FormatReal(v); }

// Bounds on a converted real: a NaN fails every bound.
elmx_error Bounds(c_xml_reader& r, double v, bool has_min, double min, bool has_max, double max) {
    if (has_min && !(v >= min)) {
        if (elmx_error c = Fail(r, lmx::ELMX_VALUE_EXCEEDS_MIN)) return c;
    }
    if (has_max && !(v <= max)) {
        if (elmx_error c = Fail(r, lmx::ELMX_VALUE_EXCEEDS_MAX)) return c;
    }
    return 0;
}
elmx_error NonNegative(c_xml_reader& r, const double* v) { return Bounds(r, *v, true, 0, false, 0); }
elmx_error UnitInterval(c_xml_reader& r, const double* v) { return Bounds(r, *v, true, 0, true, 1); }
elmx_error Percent(c_xml_reader& r, const double* v) { return Bounds(r, *v, true, 0, true, 100); }
elmx_error HueAngle(c_xml_reader& r, const double* v) { return Bounds(r, *v, true, 0, true, 360); }
elmx_error Positive(c_xml_reader& r, const double* v) {
    if (!(*v > 0)) return Fail(r, lmx::ELMX_VALUE_EXCEEDS_MIN);
    return 0;
}

// Integer form, then the bounds compared on the decimal text.
elmx_error IntegerBounds(c_xml_reader& r, std::string_view t, const char* min, const char* max) {
    if (!lmx::IsIntegerForm(t)) return Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
    if (lmx::CompareIntegerText(t, min) < 0) {
        if (elmx_error c = Fail(r, lmx::ELMX_VALUE_EXCEEDS_MIN)) return c;
    }
    if (lmx::CompareIntegerText(t, max) > 0) {
        if (elmx_error c = Fail(r, lmx::ELMX_VALUE_EXCEEDS_MAX)) return c;
    }
    return 0;
}
elmx_error StartWavelengthForm(c_xml_reader& r, std::string_view t) { return IntegerBounds(r, t, "360", "400"); }
elmx_error ShortForm(c_xml_reader& r, std::string_view t) { return IntegerBounds(r, t, "-32768", "32767"); }
elmx_error IntForm(c_xml_reader& r, std::string_view t) { return IntegerBounds(r, t, "-2147483648", "2147483647"); }
elmx_error IntegerForm(c_xml_reader& r, std::string_view t) {
    return lmx::IsIntegerForm(t) ? 0 : Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
}
template <class T>
void ConvertInt(T* v, std::string_view t) {
    // The bounds have been checked, unless the error handling let a failure go: clamp then.
    std::int64_t x = lmx::IsIntegerForm(t) ? lmx::ParseInteger(t) : 0;
    if (x < std::numeric_limits<T>::min()) x = std::numeric_limits<T>::min();
    if (x > std::numeric_limits<T>::max()) x = std::numeric_limits<T>::max();
    *v = static_cast<T>(x);
}
template <class T>
std::string OutputInt(const T& v) {
    return std::to_string(v);
}
void ConvertIntegerText(std::string* v, std::string_view t) { *v = lmx::CanonicalIntegerText(t); }
std::string OutputIntegerText(const std::string& v) { return v; }

elmx_error BooleanForm(c_xml_reader& r, std::string_view t) {
    return lmx::IsBooleanForm(t) ? 0 : Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
}
void ConvertBoolean(bool* v, std::string_view t) { *v = lmx::ParseBoolean(t); }
std::string OutputBoolean(const bool& v) { return lmx::FormatBoolean(v); }

elmx_error DateTimeForm(c_xml_reader& r, std::string_view t) {
    return lmx::IsDateTimeForm(t) ? 0 : Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
}
void ConvertDateTime(lmx::c_datetime* v, std::string_view t) {
    if (lmx::IsDateTimeForm(t)) *v = lmx::ParseDateTime(t);
}
std::string OutputDateTime(const lmx::c_datetime& v) { return lmx::FormatDateTime(v); }

elmx_error Base64Form(c_xml_reader& r, std::string_view t) {
    return lmx::IsBase64Form(t) ? 0 : Fail(r, lmx::ELMX_VALUE_BAD_FORMAT);
}
void ConvertBinary(std::vector<std::uint8_t>* v, std::string_view t) { *v = lmx::DecodeBase64(t); }
std::string OutputBinary(const std::vector<std::uint8_t>& v) { return lmx::EncodeBase64(v); }

elmx_error NonEmptyForm(c_xml_reader& r, std::string_view t) {
    return t.empty() ? Fail(r, lmx::ELMX_LENGTH_TOO_SHORT) : 0;
}
elmx_error SingleCharacterForm(c_xml_reader& r, std::string_view t) {
    if (t.empty()) return Fail(r, lmx::ELMX_LENGTH_TOO_SHORT);
    if (t.size() > 4 || lmx::Utf8CharCount(t) != 1) return Fail(r, lmx::ELMX_LENGTH_TOO_LONG);
    return 0;
}

}  // namespace

using lmx::WS_COLLAPSE;
using lmx::WS_PRESERVE;

const lmx::ValueSpecification<std::u16string> PlainText = {WS_PRESERVE, "",           nullptr,
                                                           nullptr,     &ConvertText, &OutputText};
const lmx::ValueSpecification<std::u16string> CollapsedText = {WS_COLLAPSE, "",           nullptr,
                                                               nullptr,     &ConvertText, &OutputText};
const lmx::ValueSpecification<std::u16string> NonEmptyText = {WS_PRESERVE, "",           &NonEmptyForm,
                                                              nullptr,     &ConvertText, &OutputText};
const lmx::ValueSpecification<std::u16string> SingleCharacterText = {WS_PRESERVE, "",           &SingleCharacterForm,
                                                                     nullptr,     &ConvertText, &OutputText};
const lmx::ValueSpecification<double> RealValue = {WS_COLLAPSE, "", &RealForm, nullptr, &ConvertReal, &OutputReal};
const lmx::ValueSpecification<double> NonNegativeRealValue = {WS_COLLAPSE,  "",           &RealForm,
                                                              &NonNegative, &ConvertReal, &OutputReal};
const lmx::ValueSpecification<double> UnitIntervalValue = {WS_COLLAPSE,   "",           &RealForm,
                                                           &UnitInterval, &ConvertReal, &OutputReal};
const lmx::ValueSpecification<double> PercentValue = {WS_COLLAPSE, "", &RealForm, &Percent, &ConvertReal, &OutputReal};
const lmx::ValueSpecification<double> HueAngleValue = {WS_COLLAPSE, "",           &RealForm,
                                                       &HueAngle,   &ConvertReal, &OutputReal};
const lmx::ListSpecification RealList = {WS_PRESERVE, &RealForm, nullptr};
const lmx::ListSpecification PositiveRealList = {WS_COLLAPSE, &RealForm, &Positive};
const lmx::ValueSpecification<std::uint16_t> StartWavelengthValue = {
    WS_COLLAPSE, "", &StartWavelengthForm, nullptr, &ConvertInt<std::uint16_t>, &OutputInt<std::uint16_t>};
const lmx::ValueSpecification<std::int16_t> ShortValue = {
    WS_COLLAPSE, "", &ShortForm, nullptr, &ConvertInt<std::int16_t>, &OutputInt<std::int16_t>};
const lmx::ValueSpecification<std::int32_t> IntValue = {
    WS_COLLAPSE, "", &IntForm, nullptr, &ConvertInt<std::int32_t>, &OutputInt<std::int32_t>};
const lmx::ValueSpecification<std::string> IntegerText = {
    WS_COLLAPSE, "", &IntegerForm, nullptr, &ConvertIntegerText, &OutputIntegerText};
const lmx::ValueSpecification<bool> BooleanValue = {WS_COLLAPSE,   "", &BooleanForm, nullptr, &ConvertBoolean,
                                                    &OutputBoolean};
const lmx::ValueSpecification<lmx::c_datetime> DateTimeValue = {
    WS_COLLAPSE, "", &DateTimeForm, nullptr, &ConvertDateTime, &OutputDateTime};
const lmx::ValueSpecification<std::vector<std::uint8_t>> BinaryValue = {
    WS_COLLAPSE, "", &Base64Form, nullptr, &ConvertBinary, &OutputBinary};

}  // namespace cc::vs
