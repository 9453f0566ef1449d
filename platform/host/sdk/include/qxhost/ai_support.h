// The small support classes that plug-ins compile with the host interface: a Unicode string,
// a file path, a counted buffer, an error carrying a result code and the minimal text-engine
// wrappers. They are plain value classes: both the host and the plug-ins are built by the same
// compiler, so they may cross a suite call by reference.
#pragma once

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "qxhost/ai_types.h"

namespace ai {

// A result code as an exception. Plug-in code throws it inside its own frames only; nothing
// throws across a suite call or PluginMain.
class Error : public std::exception {
 public:
  explicit Error(AIErr e) : err_(e) {}
  AIErr code() const { return err_; }
  operator AIErr() const { return err_; }
  const char* what() const noexcept override { return "host result code"; }

 private:
  AIErr err_;
};

// Text as UTF-16 code units. Narrow text is taken as UTF-8 (encoding kAIUTF8CharacterEncoding);
// invalid UTF-8 bytes become U+FFFD.
class UnicodeString {
 public:
  enum Encoding { kAIPlatformCharacterEncoding = 0, kAIUTF8CharacterEncoding = 1, kAIUTF16CharacterEncoding = 2 };
  UnicodeString() = default;
  explicit UnicodeString(const char* utf8, Encoding = kAIUTF8CharacterEncoding);
  explicit UnicodeString(const std::string& utf8, Encoding e = kAIUTF8CharacterEncoding)
      : UnicodeString(utf8.c_str(), e) {}
  explicit UnicodeString(const std::u16string& s) : s_(s) {}
  static UnicodeString FromUTF16(const ASUnicode* s, std::size_t n) {
    return UnicodeString(std::u16string(reinterpret_cast<const char16_t*>(s), n));
  }
  std::size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  std::string as_UTF8() const;
  const std::u16string& as_UTF16() const { return s_; }
  UnicodeString& append(const UnicodeString& o) {
    s_ += o.s_;
    return *this;
  }
  UnicodeString substr(std::size_t pos, std::size_t n = std::u16string::npos) const {
    return pos > s_.size() ? UnicodeString() : UnicodeString(s_.substr(pos, n));
  }
  std::size_t find(const UnicodeString& o, std::size_t pos = 0) const { return s_.find(o.s_, pos); }
  void truncate(std::size_t n) {
    if (n < s_.size()) s_.resize(n);
  }
  bool operator==(const UnicodeString& o) const { return s_ == o.s_; }
  bool operator!=(const UnicodeString& o) const { return s_ != o.s_; }

 private:
  std::u16string s_;
};

// A file path held as UTF-8 text.
class FilePath {
 public:
  FilePath() = default;
  explicit FilePath(const UnicodeString& p) : p_(p.as_UTF8()) {}
  explicit FilePath(const std::string& p) : p_(p) {}
  void Set(const UnicodeString& p) { p_ = p.as_UTF8(); }
  UnicodeString GetFullPath() const { return UnicodeString(p_); }
  const std::string& utf8() const { return p_; }
  bool IsEmpty() const { return p_.empty(); }
  bool Exists() const;
  FilePath& AddComponent(const UnicodeString& c);
  UnicodeString GetFileName() const;
  FilePath GetParent() const;
  bool operator==(const FilePath& o) const { return p_ == o.p_; }

 private:
  std::string p_;
};

// A counted array of plain elements owned by the buffer.
template <class T>
class AutoBuffer {
 public:
  explicit AutoBuffer(std::size_t n = 0) { Resize(n); }
  ~AutoBuffer() { std::free(p_); }
  AutoBuffer(const AutoBuffer& o) {
    Resize(o.n_);
    if (n_) std::memcpy(p_, o.p_, n_ * sizeof(T));
  }
  AutoBuffer& operator=(const AutoBuffer& o) {
    if (this != &o) {
      Resize(o.n_);
      if (n_) std::memcpy(p_, o.p_, n_ * sizeof(T));
    }
    return *this;
  }
  void Resize(std::size_t n) {
    if (n == n_) return;
    if (n == 0) {
      std::free(p_);
      p_ = nullptr;
      n_ = 0;
      return;
    }
    if (n > SIZE_MAX / sizeof(T)) throw Error(kSPOutOfMemoryError);
    void* q = std::realloc(p_, n * sizeof(T));
    if (!q) throw Error(kSPOutOfMemoryError);
    p_ = static_cast<T*>(q);
    if (n > n_) std::memset(static_cast<void*>(p_ + n_), 0, (n - n_) * sizeof(T));
    n_ = n;
  }
  std::size_t GetCount() const { return n_; }
  T* GetBuffer() { return p_; }
  const T* GetBuffer() const { return p_; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace ai

// A request to place a file ("AI Placed Suite" ExecPlaceRequest). This host knows two modes:
// a new placed art in the current layer, one inch square at the origin, or a new file for an
// existing placed art (its box and matrix stay). The file must be an existing regular file.
enum : ASInt32 { kPlaceRequestNew = 0, kPlaceRequestReplace = 1 };
struct AIPlaceRequestData {
  ASInt32 mode = kPlaceRequestNew;
  AIArtHandle oldArt = nullptr;        // replace: the placed art whose file changes
  AIArtHandle newArt = nullptr;        // out: the placed art made or changed
  const ai::FilePath* file = nullptr;  // the file to place
};

// The text engine's references (the wrappers over its suites are in qxhost/ate_text.h). The
// story wrapper below holds a reference and answers "nothing".
namespace ATE {
typedef struct _qx_TextRangeRef* TextRangeRef;
typedef struct _qx_TextFrameRef* TextFrameRef;
typedef struct _qx_StoryRef* StoryRef;
typedef struct _qx_TextFramesIteratorRef* TextFramesIteratorRef;
typedef struct _qx_TextLineRef* TextLineRef;
typedef struct _qx_TextLinesIteratorRef* TextLinesIteratorRef;
typedef struct _qx_GlyphRunRef* GlyphRunRef;
typedef struct _qx_GlyphRunsIteratorRef* GlyphRunsIteratorRef;
typedef struct _qx_CharFeaturesRef* CharFeaturesRef;
typedef struct _qx_FontRef* FontRef;
typedef struct _qx_ArrayRealPointRef* ArrayRealPointRef;
typedef struct _qx_ArrayGlyphIDRef* ArrayGlyphIDRef;
class ITextRange {
 public:
  explicit ITextRange(TextRangeRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  ASInt32 GetSize() const { return 0; }
  TextRangeRef GetRef() const { return r_; }

 private:
  TextRangeRef r_;
};
class ITextFrame {
 public:
  explicit ITextFrame(TextFrameRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  ITextRange GetTextRange() const { return ITextRange(); }
  TextFrameRef GetRef() const { return r_; }

 private:
  TextFrameRef r_;
};
class IStory {
 public:
  explicit IStory(StoryRef r = nullptr) : r_(r) {}
  bool IsNull() const { return r_ == nullptr; }
  ITextRange GetTextRange() const { return ITextRange(); }

 private:
  StoryRef r_;
};
}  // namespace ATE
