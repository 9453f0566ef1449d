#include "VelmoraLiveLog.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "RestMethod.h"
#include "VelmoraLiveLimits.h"
#include "reuse/reuse_env.h"

namespace X = xercesc;

namespace {

using VelmoraLive::kMaxErrorText;
constexpr int kLineSize = VelmoraLive::kLogLineSize;

int32_t g_level = -1;
VelmoraLiveLogCallback g_callback = nullptr;
char g_logLine[kLineSize];
char g_errorLine[kLineSize];

// Cuts a formatted line that filled its buffer at the last whole UTF-8 character.
void CutAtCharacter(char* line) {
  std::size_t n = std::strlen(line);
  if (n < std::size_t(kLineSize - 1)) return;
  std::size_t i = n;
  while (i > 0 && (static_cast<unsigned char>(line[i - 1]) & 0xC0) == 0x80) --i;
  if (i > 0) {
    const unsigned char lead = static_cast<unsigned char>(line[i - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n - (i - 1) < need) line[i - 1] = '\0';
  }
}

// The line ends a format carries: the line's own end is added when it is written.
void CutLineEnds(char* line) {
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

// Where the lines go: the stream VelmoraLive_SetLogOutput set; else what VELMORALIVE_LOG_OUTPUT
// names ("stderr", "none"; read at the first line, so that a host that loads the client in a
// plug-in of its own can choose too), else standard output.
bool g_outputSet = false;
std::FILE* g_output = nullptr;
int g_environmentOutput = -1;  // -1 not read yet, 0 standard output, 1 standard error, 2 none
std::FILE* Output() {
  if (g_outputSet) return g_output;
  if (g_environmentOutput < 0) {
    const char* v = std::getenv("VELMORALIVE_LOG_OUTPUT");
    g_environmentOutput = v && std::strcmp(v, "stderr") == 0 ? 1 : v && std::strcmp(v, "none") == 0 ? 2 : 0;
  }
  return g_environmentOutput == 0 ? stdout : g_environmentOutput == 1 ? stderr : nullptr;
}

void ReadLevel() {
  g_level = 0;
  char value[REUSE_ENV_BUFFER];
  if (env_get("VELMORALIVE_DEBUG", value, sizeof value) == 0) return;
  const long v = std::strtol(value, nullptr, 10);
  if (v >= 1 && v <= 4) g_level = int32_t(v);
}

}  // namespace

void VelmoraLive_Log(int32_t level, const char* format, ...) {
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_logLine, sizeof g_logLine, format, args);
  va_end(args);
  CutAtCharacter(g_logLine);
  CutLineEnds(g_logLine);
  if (g_level == -1) ReadLevel();
  if (level > g_level) return;
  if (std::FILE* out = Output()) {
    std::fprintf(out, "VelmoraLIVE - LOG - %s\n", g_logLine);
    std::fflush(out);
  }
  if (g_callback) g_callback(0, g_logLine);
}

void VelmoraLive_LogError(const char* format, ...) {
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_errorLine, sizeof g_errorLine, format, args);
  va_end(args);
  CutAtCharacter(g_errorLine);
  CutLineEnds(g_errorLine);
  if (std::FILE* out = Output()) {
    std::fprintf(out, "VelmoraLIVE - ERROR - %s\n", g_errorLine);
    std::fflush(out);
  }
  if (g_callback) g_callback(1, g_errorLine);
}

namespace {
std::string g_failure;
std::vector<std::string> g_libraryFailures;
}  // namespace

std::string VelmoraLive_LastFailure() { return g_failure; }
void VelmoraLive_SetFailure(std::string text) { g_failure = std::move(text); }
const std::vector<std::string>& VelmoraLive_LibraryFailures() { return g_libraryFailures; }
void VelmoraLive_AddLibraryFailure(std::string text) {
  g_failure = text;
  if (g_libraryFailures.size() < 1000) g_libraryFailures.push_back(std::move(text));
}
void VelmoraLive_ClearFailure() {
  g_failure.clear();
  g_libraryFailures.clear();
}

void VelmoraLive_SetLogOutput(std::FILE* stream) {
  g_output = stream;
  g_outputSet = true;
}

void VelmoraLive_SetLogCallback(VelmoraLiveLogCallback callback) {
  g_callback = callback;
  g_level = -1;
}

int64_t VelmoraLive_GetTime(int64_t* out) {
  const int64_t now = int64_t(std::time(nullptr));
  if (out) *out = now;
  return now;
}

int32_t VelmoraLive_GetErrorCode(const std::string& answer, std::string* text) {
  auto setText = [&](const std::string& t) {
    if (text) *text = t;
  };
  const std::size_t at = answer.find("<ErrorCode>");
  if (answer.empty() || at == std::string::npos) {
    setText("No Error");
    return 0;
  }
  std::size_t p = at + 11;
  int32_t code = 0;
  if (!VelmoraLive::ReadDecimal(answer.substr(p, 32), code)) {
    setText("Unknown Error");
    return -1;
  }
  if (!text) return code;
  const std::size_t t = answer.find("<ErrorText>", p);
  if (t == std::string::npos) {
    *text = "Unknown Error";
    return code;
  }
  const std::size_t start = t + 11;
  const std::size_t end = answer.find("</ErrorText>", start);
  std::string value = answer.substr(start, (end == std::string::npos ? answer.size() : end) - start);
  if (value.size() > kMaxErrorText) value.resize(kMaxErrorText);
  *text = value;
  return code;
}

std::string CGetItemName(const X::DOMNode* node) {
  VelmoraLive_Log(4, "HLP - CGetItemName(): %p", static_cast<const void*>(node));
  if (!node) return std::string();
  std::string name;
  VelmoraLive::WideToUtf8(std::u16string(node->getNodeName()), name);
  return name;
}

std::string CGetTextContent(const X::DOMNode* node) {
  VelmoraLive_Log(4, "HLP - CGetTextContent(): %p", static_cast<const void*>(node));
  if (!node) return std::string();
  const XMLCh* value = node->getTextContent();
  std::string text;
  if (!value || !VelmoraLive::WideToUtf8(std::u16string(value), text)) return std::string();
  return text;
}

X::DOMNode* CFind(const std::string& name, const X::DOMNode* parent) {
  VelmoraLive_Log(4, "HLP - CFind(%s, %p)", name.c_str(), static_cast<const void*>(parent));
  if (parent) {
    for (X::DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
      if (CGetItemName(child) == name) return child;
  }
  VelmoraLive_Log(4, " ...not found");
  return nullptr;
}

namespace VelmoraLive {

struct AnswerDocument::Impl {
  X::SecurityManager security;
  X::HandlerBase errors;  // throws SAXParseException on errors; caught below
  X::XercesDOMParser* parser = nullptr;
  X::DOMDocument* document = nullptr;
};

namespace {
void InitialiseXml() {
  static std::once_flag once;
  std::call_once(once, [] { X::XMLPlatformUtils::Initialize("en_US"); });
}
}  // namespace

AnswerDocument::AnswerDocument(const std::string& answer) : impl_(new Impl) {
  try {
    InitialiseXml();
    impl_->security.setEntityExpansionLimit(100);
    impl_->parser = new X::XercesDOMParser;
    X::XercesDOMParser& p = *impl_->parser;
    p.setValidationScheme(X::XercesDOMParser::Val_Never);
    p.setDoNamespaces(false);
    p.setLoadExternalDTD(false);
    p.setDisableDefaultEntityResolution(true);
    p.setSecurityManager(&impl_->security);
    p.setCreateEntityReferenceNodes(false);
    p.setErrorHandler(&impl_->errors);
    X::MemBufInputSource source(reinterpret_cast<const XMLByte*>(answer.data()), answer.size(), "answer", false);
    p.parse(source);
    impl_->document = p.getDocument();
  } catch (...) {
    impl_->document = nullptr;
  }
}

AnswerDocument::~AnswerDocument() {
  delete impl_->parser;
  delete impl_;
}

X::DOMElement* AnswerDocument::Root() const {
  return impl_->document ? impl_->document->getDocumentElement() : nullptr;
}

bool ElementText(const X::DOMNode* element, std::string& text) {
  if (!element) return false;
  const X::DOMNode* first = element->getFirstChild();
  if (!first || first->getNodeType() != X::DOMNode::TEXT_NODE) return false;
  text = CGetTextContent(first);
  return true;
}

bool ReadDecimal(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}

}  // namespace VelmoraLive
