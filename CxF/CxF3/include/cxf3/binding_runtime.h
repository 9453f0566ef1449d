// What the generated CxF3 element classes share: construction tags, the reading and
// writing entries over the run time, enumeration helpers and the simple value types.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lmx/lmx_core.h"
#include "lmx/lmx_holders.h"
#include "lmx/lmx_reader.h"
#include "lmx/lmx_unmarshal.h"
#include "lmx/lmx_writer.h"

namespace lmx {

// Tags that select the source of a reading constructor.
struct construct_from_reader_t {};
struct construct_from_file_t {};
struct construct_from_wide_file_t {};
struct construct_from_memory_t {};
struct construct_from_string_t {};
struct construct_from_any_info_t {};

template <class T>
void swap_member(T& a, T& b) noexcept {
    using std::swap;
    swap(a, b);
}
template <class T>
void swap_member(ct_value<T>& a, ct_value<T>& b) noexcept {
    a.swap(b);
}
template <class T>
void swap_member(ct_clist<T>& a, ct_clist<T>& b) noexcept {
    a.swap(b);
}
template <class T>
void swap_member(ct_cptr<T>& a, ct_cptr<T>& b) noexcept {
    a.swap(b);
}

// Position 1..N of a text among literals, 0 when it is none of them.
template <std::size_t N>
int EnumIndex(const std::u16string_view (&literals)[N], const std::u16string& v) {
    for (std::size_t i = 0; i < N; ++i)
        if (literals[i] == v) return static_cast<int>(i) + 1;
    return 0;
}
template <std::size_t N>
bool SetEnumIndex(const std::u16string_view (&literals)[N], ct_value<std::u16string>& h, int i) {
    if (i < 1 || i > static_cast<int>(N)) return false;
    h.Set(std::u16string(literals[i - 1]));
    return true;
}

inline bool IsNilTrue(const std::u16string& v) { return v == u"true" || v == u"1"; }
std::string JoinReals(const std::vector<double>& v);

// Moves a new reader to the first start tag of its input.
elmx_error MoveToFirstElement(c_xml_reader& r);

// The namespace bindings of captured elements that a writer has not declared (in the
// same way) on its outermost element, to be declared where the elements are written.
c_namespace_map ContextBindingsToDeclare(const c_namespace_map& declared, const std::vector<c_any_info>& entries);

// The bindings of the prefixes of kept attributes (qualified name and namespace URI) that
// the writer has not declared, to be declared on the element that carries them; the
// writer's own prefixes and "xml" are never bound again.
c_namespace_map AttributeBindingsToDeclare(const c_namespace_map& declared, const std::vector<c_any_attribute>& attrs);

// ---- reading entries: each builds its reader, reads one element, copies the details --
template <class T>
elmx_error EntryFromReader(T& obj, c_xml_reader& r, ErrorDetails* details) {
    elmx_error code = obj.UnmarshalElement(r);
    if (details) *details = r.GetErrorDetails();
    return code;
}
template <class T>
elmx_error EntryFromMemory(T& obj, const void* data, std::size_t size, ErrorDetails* details) {
    c_xml_reader_memory r(data, size);
    return EntryFromReader(obj, r, details);
}
template <class T>
elmx_error EntryFromAnyInfo(T& obj, const c_any_info& f, ErrorDetails* details) {
    c_xml_reader_memory r(f);
    return EntryFromReader(obj, r, details);
}
template <class T>
elmx_error EntryFromFile(T& obj, const std::string& file, ErrorDetails* details) {
    c_xml_reader_file r(file);
    if (!r.is_open()) return ELMX_NO_FILE;
    return EntryFromReader(obj, r, details);
}

// ---- writing entries -------------------------------------------------------------------
// The scope of the write of one element: when the write ends by an exception, the writer
// goes back to the state it had before the element (an error code leaves it as it is).
class c_element_scope {
public:
    explicit c_element_scope(c_xml_writer& w)
        : m_w(w), m_level(w.CurrentLevel()), m_exceptions(std::uncaught_exceptions()) {}
    c_element_scope(const c_element_scope&) = delete;
    c_element_scope& operator=(const c_element_scope&) = delete;
    ~c_element_scope() {
        if (std::uncaught_exceptions() > m_exceptions) m_w.RestoreLevel(m_level);
    }

private:
    c_xml_writer& m_w;
    c_xml_writer::Level m_level;
    int m_exceptions;
};

template <class T>
elmx_error MarshalDocumentToStream(const T& obj, std::ostream& os, std::string_view name, ErrorDetails* details) {
    c_xml_writer w(os, 1);
    elmx_error code = obj.Marshal(w, name);
    if (details) *details = w.GetErrorDetails();
    return code;
}
// The whole text replaces the target only on success.
elmx_error MarshalToStringVia(std::string& target, ErrorDetails* details,
                              elmx_error (*write)(const void*, std::ostream&, std::string_view, ErrorDetails*),
                              const void* obj, std::string_view name);
// The document is written to a temporary file beside the target and renamed over it on
// success; on failure the temporary is removed and an existing target stays as it was.
elmx_error MarshalToFileVia(const std::string& file, ErrorDetails* details,
                            elmx_error (*write)(const void*, std::ostream&, std::string_view, ErrorDetails*),
                            const void* obj, std::string_view name);

template <class T>
elmx_error WriteThunk(const void* obj, std::ostream& os, std::string_view name, ErrorDetails* details) {
    return MarshalDocumentToStream(*static_cast<const T*>(obj), os, name, details);
}
template <class T>
elmx_error MarshalDocumentToString(const T& obj, std::string& out, std::string_view name, ErrorDetails* details) {
    return MarshalToStringVia(out, details, &WriteThunk<T>, &obj, name);
}
template <class T>
elmx_error MarshalDocumentToFile(const T& obj, const std::string& file, std::string_view name, ErrorDetails* details) {
    return MarshalToFileVia(file, details, &WriteThunk<T>, &obj, name);
}

}  // namespace lmx

namespace cc {
// The simple value types of the bound schemas (one constant record per type).
namespace vs {
extern const lmx::ValueSpecification<std::u16string> PlainText;
extern const lmx::ValueSpecification<std::u16string> CollapsedText;
extern const lmx::ValueSpecification<std::u16string> NonEmptyText;
extern const lmx::ValueSpecification<std::u16string> SingleCharacterText;
extern const lmx::ValueSpecification<double> RealValue;
extern const lmx::ValueSpecification<double> NonNegativeRealValue;
extern const lmx::ValueSpecification<double> UnitIntervalValue;
extern const lmx::ValueSpecification<double> PercentValue;
extern const lmx::ValueSpecification<double> HueAngleValue;
extern const lmx::ListSpecification RealList;
extern const lmx::ListSpecification PositiveRealList;
extern const lmx::ValueSpecification<std::uint16_t> StartWavelengthValue;
extern const lmx::ValueSpecification<std::int16_t> ShortValue;
extern const lmx::ValueSpecification<std::int32_t> IntValue;
extern const lmx::ValueSpecification<std::string> IntegerText;
extern const lmx::ValueSpecification<bool> BooleanValue;
extern const lmx::ValueSpecification<lmx::c_datetime> DateTimeValue;
extern const lmx::ValueSpecification<std::vector<std::uint8_t>> BinaryValue;

std::string OutputText(const std::u16string& v);
void ConvertText(std::u16string* v, std::string_view t);

// The value check of an enumeration set: the text must be one of the literals (38).
template <const std::u16string_view* L, std::size_t N>
lmx::elmx_error CheckEnum(lmx::c_xml_reader& r, const std::u16string* v) {
    for (std::size_t i = 0; i < N; ++i)
        if (L[i] == *v) return 0;
    return r.ReportError(lmx::ELMX_VALUE_NOT_ENUMERATED, r.Item());
}
template <const std::u16string_view* L, std::size_t N>
lmx::ValueSpecification<std::u16string> MakeEnumSpec() {
    return {lmx::WS_PRESERVE, "", nullptr, &CheckEnum<L, N>, &ConvertText, &OutputText};
}
}  // namespace vs
}  // namespace cc
