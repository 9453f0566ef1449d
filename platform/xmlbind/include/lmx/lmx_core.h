// Core types of the XML data-binding run time: result codes, error details,
// captured fragments, date-time values and the text conversions that the
// generated element classes rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lmx {

// Result codes. The numbering and texts are fixed: documents and callers rely on them.
using elmx_error = int;
enum : int {
    ELMX_OK = 0,
    ELMX_NO_FILE = 1,
    ELMX_ALL_CARDINALITY = 2,
    ELMX_ATTRIBUTE_ALREADY_READ = 3,
    ELMX_ATTRIBUTES_IN_ANONYMOUS_COMPOSITOR = 4,
    ELMX_BADLY_FORMED = 5,
    ELMX_ENCODING_NOT_SUPPORTED = 6,
    ELMX_BAD_CHOICE = 7,
    ELMX_BAD_COMMENT = 8,
    ELMX_BAD_DTD = 9,
    ELMX_BAD_END_OF_ELEMENT = 10,
    ELMX_BAD_END_TAG = 11,
    ELMX_BAD_CLOSE_TAG_SYNTAX = 12,
    ELMX_BAD_XML_DECL = 13,
    ELMX_BAD_XML_VERSION = 14,
    ELMX_BAD_CHAR_ENCODING = 15,
    ELMX_ELEMENT_NOT_FOUND = 16,
    ELMX_EXTERNAL_ENTITY = 17,
    ELMX_FRACTION_DIGITS_EXCEEDED = 18,
    ELMX_LENGTH_TOO_LONG = 19,
    ELMX_LENGTH_TOO_SHORT = 20,
    ELMX_MANDATORY_ELEMENT_MISSING = 21,
    ELMX_NO_PATTERN_MATCHED = 22,
    ELMX_NOT_WELL_FORMED = 23,
    ELMX_RECURSIVE_ENTITY = 24,
    ELMX_REQUIRED_ATTRIBUTES_MISSING = 25,
    ELMX_OCCURRENCES = 26,
    ELMX_TOTAL_DIGITS_EXCEEDED = 27,
    ELMX_UNABLE_TO_READ_ATTRIBUTE_VALUE = 28,
    ELMX_UNABLE_TO_READ_ELEMENT_VALUE = 29,
    ELMX_UNKNOWN_ELEMENT_IN_ALL = 30,
    ELMX_UNKNOWN_ELEMENT_IN_COMPLEX_CONTENT = 31,
    ELMX_UNEXPECTED_EMPTY_ELEMENT = 32,
    ELMX_UNEXPECTED_ENTITY = 33,
    ELMX_UNEXPECTED_END_OF_MESSAGE = 34,
    ELMX_VALUE_BAD_FORMAT = 35,
    ELMX_VALUE_EXCEEDS_MAX = 36,
    ELMX_VALUE_EXCEEDS_MIN = 37,
    ELMX_VALUE_NOT_ENUMERATED = 38,
    ELMX_UNEXPECTED_ATTRIBUTE = 39,
    ELMX_NILLED_ELEMENT_NOT_EMPTY = 40,
    ELMX_ENTITY_NOT_FOUND = 41,
    ELMX_UNDEFINED_ERROR = 42,
    ELMX_VALUE_DOES_NOT_MATCH_FIXED = 43,
    ELMX_UNKNOWN_XSI_TYPE = 44,
    ELMX_TYPE_NOT_SET = 45,
    ELMX_OCCURRENCE_ERROR = 46,
    ELMX_USER_DEFINED_1 = 1000,
    ELMX_USER_DEFINED_9 = 1008,
};

// The results of the writing entries under their own names.
enum : int {
    MarshalOk = ELMX_OK,
    MarshalFileError = ELMX_NO_FILE,
    MarshalChoiceError = ELMX_BAD_CHOICE,
    MarshalOccursError = ELMX_OCCURRENCE_ERROR,
};

// The fixed text of a result code ("No Error", "Unable to open file", ...); codes
// outside the table give "Unknown error".
const char* GetErrorText(elmx_error code);

// Error details of a reading or writing: the first reported error, or the initial
// values when nothing failed.
struct ErrorDetails {
    elmx_error code = 0;
    std::string item;
    const char* program_file = "(not set)";
    int program_line = -1;
    int xml_line = -1;
};
using UnmarshalErrorRecord = ErrorDetails;
using XmlErrorInfo = ErrorDetails;
using s_debug_error = ErrorDetails;

// A captured element of a foreign namespace: its namespace URI, its qualified name as
// written, its XML text from "<" of the start tag to ">" of the end tag, and the
// namespace bindings in scope where it stood (outermost first; the innermost binding of
// a prefix wins). All texts are UTF-8.
struct c_any_info {
    std::string ns;
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> namespaces;

    // Two captured elements are the same element when namespace, name and text agree; the
    // bindings in scope describe where an element stood, not the element.
    bool operator==(const c_any_info& o) const { return ns == o.ns && name == o.name && text == o.text; }
};
using CapturedElement = c_any_info;

// A captured attribute that a class keeps without knowing it.
struct c_any_attribute {
    std::string ns;
    std::string name;
    std::string value;
    bool operator==(const c_any_attribute&) const = default;
};

// The date-time value: the fields of an XML Schema dateTime text.
struct c_datetime {
    bool negative_year = false;
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    bool utc = false;         // "Z"
    bool has_offset = false;  // "+hh:mm" or "-hh:mm" present (also for +00:00)
    int offset_minutes = 0;

    bool operator==(const c_datetime&) const = default;
};

// ---- text conversions -------------------------------------------------------

// UTF-16 to UTF-8: a surrogate pair becomes one four-byte sequence; a high surrogate not
// followed by a low surrogate (or a lone low surrogate) ends the text there.
std::string ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16: code points above U+FFFF become surrogate pairs; decoding stops at the
// first malformed sequence and keeps what was decoded before it.
std::u16string ToUtf16(std::string_view s);

// White-space rules of XML Schema: 0 preserve, 1 replace, 2 collapse.
enum : std::uint32_t { WS_PRESERVE = 0, WS_REPLACE = 1, WS_COLLAPSE = 2 };
std::string ApplyWhitespace(std::string_view s, std::uint32_t rule);

// Lexical forms (true when the text has the form).
bool IsRealForm(std::string_view s);
bool IsIntegerForm(std::string_view s);
bool IsBooleanForm(std::string_view s);
bool IsDateTimeForm(std::string_view s);
bool IsBase64Form(std::string_view s);
// Number of UTF-8 characters of a text (a malformed byte counts as one character).
std::size_t Utf8CharCount(std::string_view s);

// Compares two decimal integer texts of integer form as exact integers: <0, 0, >0.
int CompareIntegerText(std::string_view a, std::string_view b);
// Canonical decimal text: "+" and leading zeros dropped, "-" kept, zero gives "0".
std::string CanonicalIntegerText(std::string_view s);

// Conversions of checked texts.
double ParseReal(std::string_view s);                        // "NaN", "INF", "-INF" or a decimal number
std::int64_t ParseInteger(std::string_view s);               // integer form, already within bounds
bool ParseBoolean(std::string_view s);                       // "true" and "1" give true
c_datetime ParseDateTime(std::string_view s);                // date-time form
std::vector<std::uint8_t> DecodeBase64(std::string_view s);  // base64 form; blanks skipped

// Output forms.
std::string FormatReal(double v);  // 14 significant digits (%.14g); NaN, INF, -INF, 0.0, -0.0
std::string FormatDateTime(const c_datetime& v);
std::string EncodeBase64(const std::vector<std::uint8_t>& bytes);
std::string FormatBoolean(bool v);

// Escapes a UTF-8 text for an attribute value or element text.
void AppendEscaped(std::string& out, std::string_view utf8, bool attribute);

// The error raised by the read-only item access of a list with a bad index.
[[noreturn]] void ThrowSubscript();

}  // namespace lmx
