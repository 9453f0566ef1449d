// Text of a PDF page: the font instances of the walker tree (one per PDF font object, loaded
// once: the font program embedded, found outside through the font database, or a substitute,
// bound to its encoding and metrics) and the drawing of text runs as graphics-stream text
// (SetFontEncoding, then AWidthShow or AWidthCharPath in chunks placed by the PDF widths), Type 3
// glyphs walked as contents of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fontformats/GFCMap.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"
#include "odlppdf_job.h"

class ODL_TBase;

// What the text drawing asks of the content walker that met the text.
class TextWalker_t {
 public:
  virtual ~TextWalker_t() = default;
  virtual Job_t* TextJob() = 0;
  virtual ODL_TBase* TextConsumer() = 0;
  virtual void SetTextConsumer(ODL_TBase* consumer) = 0;
  // The run's graphic state becomes the walker's current one.
  virtual void SetTextRunGState(const PDEGraphicState* gs) = 0;
  // The transparency state for a fill (0), a stroke (1) or anything else (2).
  virtual void TextExtGState(int32_t kind) = 0;
  // The colour for a stroke (1) or a fill (2).
  virtual void PaintColor(int32_t op) = 0;
  // Drops what the walker remembers having sent (colours, stroke parameters): a group
  // procedure begins or ends.
  virtual void ResetSentState() = 0;
  // Flatness and stroke parameters; force sends them even when unchanged.
  virtual void ApplyStrokeState(bool force) = 0;
  struct Transparency {
    ASAtom blendMode = ASAtomNull;
    bool softMask = false;
    double strokeAlpha = 1, fillAlpha = 1;
    bool overprint = false;  // OP of the nearest ExtGState that has it
    bool knockout = false;   // TK of the nearest ExtGState that has it
  };
  virtual void TextTransparency(Transparency* out) = 0;
  // The resources of the content being walked (the page's when it has none of its own).
  virtual CosObj TextResources() = 0;
  // Walks a Type 3 glyph's content under the matrix, with this walker as its parent.
  virtual void WalkGlyph(PDEContent content, CosObj resources, const double matrix[6]) = 0;
  // Whether the consumer has a path object open (text outlines were added).
  virtual bool HasOpenPath() = 0;
};

class DocumentText_t {
 public:
  // One run as the text drawing hands it to its font instance. The matrix maps the font's em
  // (1 unit) to the content's space; the spacings are in em units.
  struct Run {
    double CharSpacing = 0, WordSpacing = 0;
    double Matrix[6] = {1, 0, 0, 1, 0, 0};
    const uint8_t* Text = nullptr;
    int32_t Count = 0;
    int32_t PaintKind = 0;  // 0 fill, 1 stroke, 2 clip
    CosObj Resources;       // the resources the run was shown with (Type 3 glyphs)
  };

  class FontInstance_TBase {
   public:
    FontInstance_TBase(DocumentText_t* owner, PDEFont font);
    virtual ~FontInstance_TBase();
    FontInstance_TBase(const FontInstance_TBase&) = delete;
    FontInstance_TBase& operator=(const FontInstance_TBase&) = delete;
    // True when the font could not be loaded.
    virtual bool Load(ODLP_TPDF* producer) = 0;
    virtual bool ShowRun(TextWalker_t& walker, const Run& run) = 0;
    // The PDF width of a code in thousandths of text space.
    virtual double GetWidth(const GSmallByteString& code) = 0;
    virtual void GetVerticalMetrics(const GSmallByteString& code, double* w1y, double* vx, double* vy) = 0;
    // Emits a run with the encoding (a reference taken over); always false.
    virtual bool Show(TextWalker_t& walker, const Run& run, GFEncoding* encoding);
    static double ByteWidth(const float widths[256], const GSmallByteString& code) {
      const uint32_t k = code.GetLength() == 1 ? code.ToUInt() : 256;
      return k < 256 ? widths[k] : 0;
    }

    PDEFont Font;
    CosObj Dict;  // the font dictionary
    std::string DisplayName;

   protected:
    DocumentText_t* owner_;
  };

  class FontInstance_TSimple : public FontInstance_TBase {
   public:
    using FontInstance_TBase::FontInstance_TBase;
    ~FontInstance_TSimple() override;
    bool Load(ODLP_TPDF* producer) override;
    bool ShowRun(TextWalker_t& walker, const Run& run) override;
    double GetWidth(const GSmallByteString& code) override { return ByteWidth(Widths, code); }
    void GetVerticalMetrics(const GSmallByteString&, double* w1y, double* vx, double* vy) override {
      *w1y = *vx = *vy = 0;
    }
    float Widths[256] = {};
    GFEncodingSimple* Encoding = nullptr;  // counted
  };

  class FontInstance_TType3 : public FontInstance_TBase {
   public:
    using FontInstance_TBase::FontInstance_TBase;
    ~FontInstance_TType3() override = default;
    bool Load(ODLP_TPDF* producer) override;
    bool ShowRun(TextWalker_t& walker, const Run& run) override;
    double GetWidth(const GSmallByteString& code) override { return ByteWidth(Widths, code); }
    void GetVerticalMetrics(const GSmallByteString&, double* w1y, double* vx, double* vy) override {
      *w1y = *vx = *vy = 0;
    }
    void PlayGlyph(TextWalker_t& walker, uint32_t code, const double matrix[6]);
    float Widths[256] = {};
    double FontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    // Code to glyph name (the base encoding's names overlaid with the Differences).
    GFEncodingSimple Encoding;

   private:
    CosObj resources_;  // the resources of the run being shown
  };

  class FontInstance_TComposite : public FontInstance_TBase {
   public:
    FontInstance_TComposite(DocumentText_t* owner, PDEFont font);
    ~FontInstance_TComposite() override;
    bool Load(ODLP_TPDF* producer) override;
    bool ShowRun(TextWalker_t& walker, const Run& run) override;
    double GetWidth(const GSmallByteString& code) override;
    void GetVerticalMetrics(const GSmallByteString& code, double* w1y, double* vx, double* vy) override;
    void ReadMetrics(CosObj descendant);
    int32_t CIDOf(const GSmallByteString& code);

    GFEncodingComposite* Encoding = nullptr;  // counted
    double DefaultWidth = 1000;
    std::map<int32_t, float> Widths;
    double DefaultVy = 880, DefaultW1y = -1000;
    struct Vertical {
      double w1y, vx, vy;
    };
    std::map<int32_t, Vertical> VerticalMetrics;
  };

  explicit DocumentText_t(Job_t* job);
  ~DocumentText_t();
  DocumentText_t(const DocumentText_t&) = delete;
  DocumentText_t& operator=(const DocumentText_t&) = delete;

  // The cached instance of a font object, loaded on first use; null when it failed to load.
  FontInstance_TBase* GetFontInstance(TextWalker_t& walker, PDEFont font);
  FontInstance_TBase* LoadFont(TextWalker_t& walker, PDEFont font);
  bool FindExternalFont(ODLP_TPDF* producer, GFFont& font, const std::string& name);
  bool FindExternalCIDFont(ODLP_TPDF* producer, GFFont& font, const std::string& name, const std::string& registry,
                           const std::string& ordering, int32_t supplement);
  // The program of a font descriptor (FontFile through the Type 1 normaliser, FontFile2 and
  // FontFile3 as they are); false when there is none.
  bool ReadEmbeddedProgram(CosObj descriptor, std::vector<uint8_t>* out);
  GFEncodingSimple* BuildSimpleEncoding(ODLP_TPDF* producer, CosObj fontDict, const GFFont& font, bool embedded);
  static void ReadSimpleWidths(PDEFont font, float widths[256]);
  // The decoded data of a stream; false when it cannot be read or is larger than the bound.
  static bool ReadStreamBytes(CosObj stream, std::vector<uint8_t>* out);
  // The Differences of an encoding dictionary as code to glyph name, with INVDIFF reports.
  static void ReadDifferences(ODLP_TPDF* producer, CosObj differences, std::map<uint8_t, std::string>* out);
  // A ToUnicode entry parsed; empty (after INVTOUNC) when it is not a stream that parses.
  static GFCMapUnicode ReadToUnicode(ODLP_TPDF* producer, CosObj toUnicode, const GFFont& font);

  // Text drawing.
  bool DrawText(TextWalker_t& walker, PDEText text);
  bool ClipText(TextWalker_t& walker, PDEText text, bool keepPending);
  bool ShowRunWith(TextWalker_t& walker, PDEText text, int32_t run, int32_t paintKind);

  Job_t* JobOf() const { return job_; }

 private:
  Job_t* job_;
  std::map<PDEFont, std::unique_ptr<FontInstance_TBase>> instances_;
  std::vector<uint8_t> runText_;
};

// The alternatives searched for one of the 14 standard font names, in order; null for others.
const std::vector<std::string>* ODLPPDF_StandardFontAlternatives(const std::string& name);
// The standard font (one of the 14) whose alternatives hold the name; none for other names.
const char* ODLPPDF_StandardFontOf(const std::string& name);
// The name messages give a font: the name the PDF gives an embedded program (its /BaseFont, as
// the PDF's readers list it; subset programs are named otherwise, CairoFont-5-0 say, or not at
// all), else the program's PostScript name.
std::string ODLPPDF_FontMessageName(const GFFont& font);
