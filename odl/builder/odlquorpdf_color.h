// Colour spaces and colorants of the document builder: the kernel inks the stream's colorant
// indices stand for, kept per graphics-state level (a save shares the colour space until a
// colorant is defined in it), and the kernel paint of a colour slot.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct INK;
struct OBJ;
struct PAINT;
struct PAINT_HANDLE;
class ODL_TQUORPDF;

// Colorant indices of the stream: 0 to 255.
constexpr int32_t kODLQUORPDF_Colorants = 256;

struct ODLQUORPDF_Colorant {
  INK* ink = nullptr;
  bool halftoneValid = false;
  std::string family;       // at most 31 characters
  std::string displayName;  // as long as the ink's name holds (255 bytes)
  std::string name;         // the same
};

struct ODLQUORPDF_ColorSpace {
  std::array<ODLQUORPDF_Colorant, kODLQUORPDF_Colorants> slots;
  int32_t count = 0;   // 1 + the highest index defined
  int32_t copies = 0;  // saves sharing this space that have not defined a colorant since
};

class ODLQUORPDF_ColorState {
 public:
  explicit ODLQUORPDF_ColorState(ODL_TQUORPDF& builder);
  ~ODLQUORPDF_ColorState();
  ODLQUORPDF_ColorState(const ODLQUORPDF_ColorState&) = delete;
  ODLQUORPDF_ColorState& operator=(const ODLQUORPDF_ColorState&) = delete;

  void Save();
  void Restore();
  void DefColorant(int32_t index, const char* family, const char* name);
  // The simulation of a colorant: its display colour ("$display") or its CMYK alternate
  // ("process"); values in percent, names by their first letter.
  void DefColorantSimulation(int32_t index, const char* kind, const char* const* names, const double* values);
  // The inks of the colorants with their tints (fractions): 0 when every colorant is a "None"
  // colorant (no paint), else 1.
  int32_t ColorantsToInks(int32_t count, const int32_t* indices, const double* tints, std::vector<INK*>& inks,
                          std::vector<double>& inkTints);
  // The input was written by a version of the maker's PDF exporter above 0 and up to 12.0.
  bool EarlyExporterFile() const;
  // The solid paint of a colour slot (slot 0 the empty one), new and the caller's, or null.
  PAINT_HANDLE* SlotPaint(int32_t slot);
  // The same without the meaning of slot 0: every slot is read from the graphics state (the
  // image handler's colour of a plane).
  PAINT_HANDLE* SlotPaintAny(int32_t slot);
  // The screen of a halftone for a colorant's ink (DefHalftone): a private ink takes it; a
  // document ink with another screen is left as it is and the colorant gets a new ink with it.
  void TakeHalftone(int32_t index, double frequency, double angle, int32_t dotShape, int32_t curve);
  // The end of the job: a document of registration ink alone is warned about; the inks of a
  // native file whose alternate only restates their display colour lose the alternate.
  void CheckRegistration();
  // The paints of discarded objects: at the end of the job those still in the document's paint
  // table that no kept object references lose their used mark.
  void CollectPaint(PAINT* paint);
  // Marks the paints the object uses, then collects every paint of the current paint table
  // (those the object uses stay marked and keep their used mark at the end).
  void CollectUnusedPaints(OBJ* object);
  const std::vector<PAINT*>& CollectedPaints() const { return collected_; }
  // The ink of a colorant (null outside the defined colorants, with the warnings).
  INK* ColorantInk(int32_t index);
  // The same, made a document ink first.
  INK* ColorantDocInk(int32_t index);
  const ODLQUORPDF_ColorSpace& Current() const { return *stack_.back(); }
  int32_t Levels() const { return static_cast<int32_t>(stack_.size()); }
  // The simulations the builder remembers by ink name (at most 255).
  struct Simulation {
    std::string name;
    float cmyk[4];
    float rgb[3];
    bool warned;
  };
  const std::vector<Simulation>& Simulations() const { return simulations_; }

 private:
  ODLQUORPDF_ColorSpace& Private();
  void Drop(INK*& ink);
  void Resolve(int32_t index);
  bool Check(int32_t index);
  INK* MakeColorInk(const char* family, const char* name);

  ODL_TQUORPDF& builder_;
  std::vector<std::unique_ptr<ODLQUORPDF_ColorSpace>> stack_;
  std::map<INK*, int32_t> uses_;
  std::vector<Simulation> simulations_;  // the colour spaces holding each private ink
  std::vector<PAINT*> collected_;
};

void ODLQUORPDF_CollectPaint(ODL_TQUORPDF* builder, PAINT* paint);
void ODLQUORPDF_CollectUnusedPaints(ODL_TQUORPDF* builder, OBJ* object);
