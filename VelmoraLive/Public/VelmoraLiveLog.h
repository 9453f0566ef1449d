// The cloud client's log and the helpers with which it reads the service's answers.
//
// Log lines go to standard output behind "VelmoraLIVE - LOG - " (levels 1 to 4, chosen by the
// environment variable VELMORALIVE_DEBUG, read at the first line and again after each
// VelmoraLive_SetLogCallback) and error lines behind "VelmoraLIVE - ERROR - " (always); an
// installed callback receives the same bare text. A formatted line holds at most 1023 bytes
// and is cut at a whole UTF-8 character. No caller passes a password, a digest or a proxy
// credential to these functions.
//
// Not thread-safe: the client runs on the host's user-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

// Kind 0: a log line, 1: an error line; text without prefix or line end.
typedef void (*VelmoraLiveLogCallback)(int32_t kind, const char* text);

void VelmoraLive_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VelmoraLive_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VelmoraLive_SetLogCallback(VelmoraLiveLogCallback callback);
// Where the log and error lines are written: standard output (the default), another stream
// (a program that keeps standard output for its own lines sends them to standard error), or
// null for nowhere (the callback still receives them). Until it is called, the environment
// variable VELMORALIVE_LOG_OUTPUT ("stderr" or "none", read at the first line) chooses. A line
// end the format carries is not part of the text: each line is written once, with one line end.
void VelmoraLive_SetLogOutput(std::FILE* stream);
// Seconds since 1970-01-01 UTC, also stored through out when it is not null.
int64_t VelmoraLive_GetTime(int64_t* out);

// The last failure of the client in words, for a program that tells its user what went wrong
// (the error lines above keep their fixed texts): the transport's failure of the last request
// that failed ("connection refused", "certificate not trusted", the HTTP status of an error
// page), or what was wrong with the last library that could not be stored. Empty when nothing
// failed since VelmoraLive_ClearFailure.
std::string VelmoraLive_LastFailure();
void VelmoraLive_SetFailure(std::string text);
// The libraries that could not be synchronised since VelmoraLive_ClearFailure, one line each
// ("library \"Alpha\" (a1): its file is not a CxF3 document ..."), in the order they failed.
const std::vector<std::string>& VelmoraLive_LibraryFailures();
void VelmoraLive_AddLibraryFailure(std::string text);
void VelmoraLive_ClearFailure();

// The error code of a service answer (0 "No Error" without "<ErrorCode>", -1 "Unknown Error"
// when no number follows it) and, when text is not null, its error text (at most 2047 bytes).
int32_t VelmoraLive_GetErrorCode(const std::string& answer, std::string* text);

// DOM helpers over a parsed answer.
std::string CGetTextContent(const xercesc::DOMNode* node);  // UTF-8; "" when it cannot be had
std::string CGetItemName(const xercesc::DOMNode* node);
// The first direct child of parent named name (case counts), or null.
xercesc::DOMNode* CFind(const std::string& name, const xercesc::DOMNode* parent);

namespace VelmoraLive {

// A service answer parsed into a DOM document. The parser never loads external DTDs or
// entities, limits entity expansion and catches every parser failure: a malformed answer
// gives no document, never an exception.
class AnswerDocument {
 public:
  explicit AnswerDocument(const std::string& answer);
  ~AnswerDocument();
  AnswerDocument(const AnswerDocument&) = delete;
  AnswerDocument& operator=(const AnswerDocument&) = delete;
  // The root element, or null when the answer is no well-formed XML document.
  xercesc::DOMElement* Root() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The text of element's first child when that child is a text node; false otherwise.
bool ElementText(const xercesc::DOMNode* element, std::string& text);
// A decimal number as "%d" reads it (leading blanks, sign, digits); false without digits.
bool ReadDecimal(const std::string& text, int32_t& value);

}  // namespace VelmoraLive
