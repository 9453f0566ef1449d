// The element procedure of the run time and the application of value specifications
// to attribute values and element texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lmx/lmx_core.h"
#include "lmx/lmx_holders.h"
#include "lmx/lmx_reader.h"

namespace lmx {

// A value specification: white-space rule, default text, lexical check, value check,
// conversion and output of one simple type. The checks report through the reader
// (ReportError with the current item) and give back its answer.
template <class T>
struct ValueSpecification {
    std::uint32_t whitespace;
    const char* default_text;
    elmx_error (*lexical)(c_xml_reader&, std::string_view);
    elmx_error (*value)(c_xml_reader&, const T*);
    void (*convert)(T*, std::string_view);
    std::string (*output)(const T&);
};
template <class T>
using ValueSpec = ValueSpecification<T>;

// A list type: the text is split at white space; each item goes through the item checks.
struct ListSpecification {
    std::uint32_t whitespace;
    elmx_error (*lexical)(c_xml_reader&, std::string_view);
    elmx_error (*value)(c_xml_reader&, const double*);
};

// Applies a specification to a text (UTF-16 as the parser gives it) and stores the value.
template <class T>
elmx_error ApplySpecification(c_xml_reader& r, std::u16string_view text, ct_value<T>& holder,
                              const ValueSpecification<T>& spec, bool element_text) {
    std::string t = ApplyWhitespace(ToUtf8(text), spec.whitespace);
    if (element_text && t.empty() && spec.default_text && *spec.default_text) {
        spec.convert(&holder.GetForChange(), spec.default_text);
        holder.MarkSet();
        return 0;
    }
    if (spec.lexical) {
        if (elmx_error c = spec.lexical(r, t)) return c;
    }
    holder.MarkSet();
    spec.convert(&holder.GetForChange(), t);
    if (spec.value) return spec.value(r, &holder.Get());
    return 0;
}

elmx_error ApplyListSpecification(c_xml_reader& r, std::u16string_view text, ct_value<std::vector<double>>& holder,
                                  const ListSpecification& spec);

// Reads the current attribute into a holder: 3 when the holder is already set, then the
// checks of the type (item: the attribute's name).
template <class T>
elmx_error ReadAttributeValue(c_xml_reader& r, const c_xml_attribute& a, ct_value<T>& holder,
                              const ValueSpecification<T>& spec) {
    if (holder.IsSet()) {
        if (elmx_error c = r.ReportError(ELMX_ATTRIBUTE_ALREADY_READ, "@" + a.qname)) return c;
    }
    r.SetItem(a.qname);
    return ApplySpecification(r, a.value, holder, spec, false);
}

// Reads the text of the current (child) element into a holder, then moves on to the next
// element. Codes: 29 when the text cannot be read, the checks of the type, and a failed
// move reported through the error handling.
template <class T>
elmx_error ReadElementValue(c_xml_reader& r, ct_value<T>& holder, const ValueSpecification<T>& spec);
elmx_error ReadElementListValue(c_xml_reader& r, ct_value<std::vector<double>>& holder, const ListSpecification& spec);
// The move to the next element after a member, with its failure reported.
elmx_error MoveOn(c_xml_reader& r);
// The text of the current element up to its end tag, reporting 29 for a child element.
elmx_error ReadValueText(c_xml_reader& r, std::u16string& text);

template <class T>
elmx_error ReadElementValue(c_xml_reader& r, ct_value<T>& holder, const ValueSpecification<T>& spec) {
    std::string name = r.CurrentQName();
    std::u16string text;
    if (elmx_error c = ReadValueText(r, text)) return c;
    r.SetItem(name);
    if (elmx_error c = ApplySpecification(r, text, holder, spec, true)) return c;
    return MoveOn(r);
}

// The element procedure: attributes, required attributes, then the content, and the
// check that the element's own end tag follows. Each class hands its callbacks through a
// helper derived from this one.
class c_unmarshal_helper {
public:
    enum Content { CONTENT_EMPTY, CONTENT_SIMPLE, CONTENT_ELEMENTS };
    c_unmarshal_helper(c_xml_reader& reader, Content content, bool may_be_empty = false)
        : m_reader(reader), m_content(content), m_may_be_empty(may_be_empty) {}
    virtual ~c_unmarshal_helper() = default;

    // Reads the element at which the reader stands (its start tag is current). On success
    // its end tag is current.
    elmx_error unmarshal(const std::string& element_name);

protected:
    // Takes a known attribute: true with the reading's code, or false when not known.
    virtual bool UnmarshalAttribute(c_xml_reader&, const c_xml_attribute&, elmx_error& code) {
        (void)code;
        return false;
    }
    virtual elmx_error CheckRequiredAttributes(c_xml_reader&) { return 0; }
    // Classes that keep unknown attributes store them here.
    virtual bool KeepsUnknownAttributes() const { return false; }
    virtual elmx_error KeepAttribute(c_xml_reader&, const c_xml_attribute&) { return 0; }
    virtual elmx_error UnmarshalBody(c_xml_reader&, const std::u16string&) { return 0; }
    virtual elmx_error UnmarshalChildren(c_xml_reader&) { return 0; }
    // A nil element: no body is read, only white space may stand before the end tag.
    virtual bool IsNil() const { return false; }
    // Classes whose element counts as empty only when written as an empty-element tag:
    // a start tag followed by its end tag goes to the element reader (which then reports
    // the missing child).
    virtual bool SelfClosedOnlyIsEmpty() const { return false; }

    c_xml_reader& m_reader;
    Content m_content;
    bool m_may_be_empty;
};

}  // namespace lmx
