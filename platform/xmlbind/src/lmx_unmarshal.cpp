#include "lmx/lmx_unmarshal.h"

namespace lmx {

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

elmx_error ApplyListSpecification(c_xml_reader& r, std::u16string_view text, ct_value<std::vector<double>>& holder,
                                  const ListSpecification& spec) {
    std::string t = ApplyWhitespace(ToUtf8(text), spec.whitespace);
    holder.MarkSet();
    std::vector<double>& list = holder.GetForChange();
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && IsSpace(t[i])) ++i;
        if (i >= t.size()) break;
        std::size_t s = i;
        while (i < t.size() && !IsSpace(t[i])) ++i;
        std::string_view item(t.data() + s, i - s);
        if (spec.lexical) {
            if (elmx_error c = spec.lexical(r, item)) return c;
        }
        list.push_back(ParseReal(item));
        if (spec.value) {
            if (elmx_error c = spec.value(r, &list.back())) return c;
        }
    }
    return 0;
}

elmx_error MoveOn(c_xml_reader& r) {
    elmx_error c = r.NextElement();
    if (c) return r.ReportError(c, r.Item());
    return 0;
}

elmx_error ReadValueText(c_xml_reader& r, std::u16string& text) {
    std::string name = r.CurrentQName();
    bool child = false;
    elmx_error c = r.ReadElementText(text, child);
    if (c) {
        if (child || c == ELMX_UNABLE_TO_READ_ELEMENT_VALUE) return r.ReportError(ELMX_UNABLE_TO_READ_ELEMENT_VALUE, name);
        return r.ReportError(c, name);
    }
    return 0;
}

elmx_error ReadElementListValue(c_xml_reader& r, ct_value<std::vector<double>>& holder, const ListSpecification& spec) {
    std::string name = r.CurrentQName();
    std::u16string text;
    if (elmx_error c = ReadValueText(r, text)) return c;
    r.SetItem(name);
    if (elmx_error c = ApplyListSpecification(r, text, holder, spec)) return c;
    return MoveOn(r);
}

elmx_error c_unmarshal_helper::unmarshal(const std::string& name_as_read) {
    c_xml_reader& r = m_reader;
    // A copy: the name given is often the reader's own current name, which moves on.
    const std::string element_name = name_as_read;
    r.SetItem(element_name);
    const bool self_closed = r.CurrentIsSelfClosed();
    // Attribute phase. The attributes are copied: reading may move the reader on.
    const std::vector<c_xml_attribute> attrs = r.CurrentAttributes();
    for (const c_xml_attribute& a : attrs) {
        r.SetItem(a.qname);
        elmx_error code = 0;
        if (UnmarshalAttribute(r, a, code)) {
            if (code) return code;
            continue;
        }
        if (a.ns == NS_XSI) continue;
        if (KeepsUnknownAttributes()) {
            if (elmx_error c = KeepAttribute(r, a)) return c;
            continue;
        }
        if (elmx_error c = r.ReportError(ELMX_UNEXPECTED_ATTRIBUTE, a.qname)) return c;
    }
    r.SetItem(element_name);
    if (elmx_error c = CheckRequiredAttributes(r)) return c;
    r.SetItem(element_name);

    if (m_content == CONTENT_SIMPLE && !IsNil()) {
        std::u16string text;
        bool child = false;
        elmx_error c = r.ReadElementText(text, child);
        if (c) {
            if (child) return r.ReportError(ELMX_BAD_END_OF_ELEMENT, element_name);
            return r.ReportError(c, element_name);
        }
        r.SetItem(element_name);
        return UnmarshalBody(r, text);
    }
    if (m_content == CONTENT_EMPTY || (m_content == CONTENT_SIMPLE && IsNil())) {
        // Only white space may stand before the end tag.
        std::u16string text;
        bool child = false;
        elmx_error c = r.ReadElementText(text, child);
        bool blank = true;
        for (char16_t ch : text)
            if (!(ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r')) blank = false;
        if (c && !child) return r.ReportError(c, element_name);
        if (child || !blank) return r.ReportError(ELMX_BAD_END_OF_ELEMENT, element_name);
        return 0;
    }
    // Element content.
    if (self_closed) {
        if (!m_may_be_empty) return r.ReportError(ELMX_UNEXPECTED_EMPTY_ELEMENT, element_name);
        elmx_error c = r.NextElement();  // the end tag of the self-closed element
        if (c) return r.ReportError(c, element_name);
        return 0;
    }
    elmx_error c = r.NextElement();
    if (c) {
        if (elmx_error h = r.ReportError(c, r.Item())) return h;
    }
    if (r.AtEnd()) {
        if (m_may_be_empty) return 0;
        if (!SelfClosedOnlyIsEmpty()) return r.ReportError(ELMX_UNEXPECTED_EMPTY_ELEMENT, element_name);
    }
    if (elmx_error ch = UnmarshalChildren(r)) return ch;
    if (!r.AtEnd()) return r.ReportError(ELMX_BAD_END_OF_ELEMENT, element_name);
    return 0;
}

}  // namespace lmx
