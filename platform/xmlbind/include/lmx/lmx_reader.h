// The XML reader of the data-binding run time: a pull reader over Xerces-C that gives
// start tags, end tags and text in document order with namespace identities, keeps the
// first reported error with its details, and never resolves anything outside the input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lmx/lmx_core.h"

namespace lmx {

// Fixed namespace identities; a namespace table of a binding adds its own (for example
// 1000), and every other URI a document declares gets a new identity above 100000.
enum : int {
    NS_NONE = 0,     // no namespace
    NS_XML = 1,      // the XML namespace (prefix "xml")
    NS_XSI = 2,      // the XML Schema instance namespace
    NS_UNBOUND = 3,  // a prefix used without a declaration
};

extern const char* const XSI_NAMESPACE_URI;
extern const char* const XML_NAMESPACE_URI;

struct c_xml_attribute {
    int ns = NS_NONE;
    std::string uri;
    std::string local;
    std::string qname;     // as written
    std::u16string value;  // after the parser's attribute-value normalisation
};

// Limits of the reader. Text longer than max_text_units UTF-16 units in one element is
// refused with code 29; entity expansions beyond max_entity_expansions are refused with 33,
// and so is an internal entity whose replacement text is longer than
// max_entity_value_units (attribute values have no text limit of their own, so the two
// entity limits together bound what a small document can expand to).
struct c_reader_limits {
    std::size_t max_text_units = std::size_t(32) << 20;
    unsigned max_entity_expansions = 1000;
    std::size_t max_entity_value_units = std::size_t(32) << 10;
    // Namespace bindings copied into captured elements, summed over one reading: each
    // capture keeps every binding in scope, so many bindings times many captures would
    // grow far beyond the input. A capture beyond the limit fails with 29.
    std::size_t max_captured_bindings = std::size_t(1) << 20;
    // A file reader reads its document whole; a larger file is not opened.
    std::size_t max_file_bytes = std::size_t(1) << 30;
};

class c_xml_reader {
public:
    enum Kind { K_NONE, K_START, K_END, K_TEXT, K_EOF };

    c_xml_reader(const c_xml_reader&) = delete;
    c_xml_reader& operator=(const c_xml_reader&) = delete;
    virtual ~c_xml_reader();

    // Namespace table of a binding: gives the URI the identity id unless it is known.
    void AddNamespace(std::string_view uri, int id);
    // Declares a prefix binding in scope before the first element (captured fragments).
    // A later binding of the same prefix replaces an earlier one.
    void DeclarePrefix(std::string_view prefix, std::string_view uri);
    int GetNamespaceId(std::string_view uri) const;

    void SetProgramFile(const char* file) { m_program_file = file; }
    const char* GetProgramFile() const { return m_program_file; }
    void SetProgramLine(int line) { m_program_line = line; }
    int GetProgramLine() const { return m_program_line; }

    // Moves to the next start tag, end tag, non-blank text or the end of the input,
    // passing over white space, comments and processing instructions. 0, 34 at the end of
    // the input, or the parser's code for malformed input.
    elmx_error NextElement();

    Kind CurrentKind() const { return m_kind; }
    bool AtStart() const { return m_kind == K_START; }
    bool AtEnd() const { return m_kind == K_END; }
    int CurrentNs() const { return m_ns; }
    const std::string& CurrentLocal() const { return m_local; }
    const std::string& CurrentQName() const { return m_qname; }
    const std::string& CurrentUri() const { return m_uri; }
    bool CurrentIsSelfClosed() const { return m_self_closed; }
    const std::vector<c_xml_attribute>& CurrentAttributes() const { return m_attrs; }
    int CurrentLine() const { return m_line; }
    // True at a start tag of the given namespace identity and local name.
    bool IsStart(int ns, std::string_view local) const { return m_kind == K_START && m_ns == ns && m_local == local; }
    // Depth of open elements (the current start tag counts as open).
    int Depth() const { return m_depth; }

    // The current item: the name, as written, of the element or attribute at hand.
    const std::string& Item() const { return m_item; }
    void SetItem(std::string_view item) { m_item.assign(item); }

    // At a start tag: gathers the element's text up to its end tag, which becomes
    // current. 0; ELMX_UNABLE_TO_READ_ELEMENT_VALUE when a child element stands inside
    // (child_found is then true) or the text is too long; or the parser's code.
    elmx_error ReadElementText(std::u16string& out, bool& child_found);
    // At a start tag: writes the element out again as XML text with its namespace
    // context; its end tag becomes current.
    elmx_error CaptureElement(c_any_info& out);
    // Namespace bindings in scope at the current element (outermost first, one per
    // prefix, the innermost binding winning).
    std::vector<std::pair<std::string, std::string>> NamespaceContext() const;

    // Records an error with the current XML line and asks HandleError what to do: its
    // answer is returned (0 to go on). Only the first recorded error is kept.
    elmx_error ReportError(elmx_error code, std::string_view item, const char* file, int line);
    elmx_error ReportError(elmx_error code, std::string_view item) {
        return ReportError(code, item, m_program_file, m_program_line);
    }
    virtual elmx_error HandleError(elmx_error code, std::string_view item, const char* file, int line);
    const ErrorDetails& GetErrorDetails() const { return m_details; }

protected:
    c_xml_reader(const c_reader_limits& limits);
    void StartMemory(const void* data, std::size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    friend struct Impl;

    Kind m_kind = K_NONE;
    int m_ns = NS_NONE;
    std::string m_uri, m_local, m_qname;
    bool m_self_closed = false;
    std::vector<c_xml_attribute> m_attrs;
    int m_line = -1;
    int m_depth = 0;
    bool m_pop_scope_pending = false;
    std::string m_item;
    const char* m_program_file = "(not set)";
    int m_program_line = -1;
    ErrorDetails m_details;
    bool m_error_recorded = false;
};

// A reader over a memory range, read in place (the bytes must stay valid while reading).
class c_xml_reader_memory : public c_xml_reader {
public:
    c_xml_reader_memory(const void* data, std::size_t size, const c_reader_limits& limits = {});
    // A reader over a captured fragment: its namespace bindings are declared first. The
    // fragment's text is read in place, so the fragment must outlive the reader.
    explicit c_xml_reader_memory(const c_any_info& fragment, const c_reader_limits& limits = {});
    c_xml_reader_memory(const c_any_info&& fragment, const c_reader_limits& limits = {}) = delete;
};

// A reader over a file, read once from its start.
class c_xml_reader_file : public c_xml_reader {
public:
    explicit c_xml_reader_file(const std::string& file_name, const c_reader_limits& limits = {});
    explicit c_xml_reader_file(const std::u16string& file_name, const c_reader_limits& limits = {});
    bool is_open() const { return m_open; }

private:
    void Open(const std::string& file_name, std::size_t max_bytes);
    std::string m_content;
    bool m_open = false;
};

}  // namespace lmx
