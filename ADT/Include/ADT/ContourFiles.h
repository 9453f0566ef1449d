// Contour text files: writer engines (integer and real coordinates) and a reader that replays a
// file into an engine. Format: a type-name line, then one record per line (A, B, M x y, L x y,
// T x y, C x1 y1 x2 y2 x3 y3, E, X).
//
// A writer that creates a file writes it beside the target and renames it into place when the
// writer is destroyed, so an interrupted run never leaves a half-written file in place of a
// good one. A writer that appends writes to the target directly.
#pragma once

#include <cstdio>
#include <string>

#include "ADT/ContourEngine.h"
#include "platform/os/atomic_file.h"

namespace ADT {

class TIntContourOutputFile : public TIntContourEngine {
 public:
  TIntContourOutputFile(const std::string& path, bool append);
  ~TIntContourOutputFile() override;
  using TIntContourEngine::CurveTo;
  using TIntContourEngine::LineTo;
  using TIntContourEngine::MoveTo;
  using TIntContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void MoveTo(std::int32_t x, std::int32_t y) override;
  void LineTo(std::int32_t x, std::int32_t y) override;
  void TangentTo(std::int32_t x, std::int32_t y) override;
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;
  bool IsValid() const { return fFile != nullptr; }

 private:
  // (Declared before fFile: its initializer opens it.) A created file is written here and
  // renamed over the target when the writer is destroyed; unused when appending.
  qxos::AtomicFile fReplacement;
  std::FILE* fFile = nullptr;
};

class TDoubleContourOutputFile : public TDoubleContourEngine {
 public:
  TDoubleContourOutputFile(const std::string& path, bool append);
  ~TDoubleContourOutputFile() override;
  using TDoubleContourEngine::CurveTo;
  using TDoubleContourEngine::LineTo;
  using TDoubleContourEngine::MoveTo;
  using TDoubleContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void TangentTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  bool IsValid() const { return fFile != nullptr; }

 private:
  // (Declared before fFile: its initializer opens it.) A created file is written here and
  // renamed over the target when the writer is destroyed; unused when appending.
  qxos::AtomicFile fReplacement;
  std::FILE* fFile = nullptr;
};

}  // namespace ADT

class TContourFileReader {
 public:
  explicit TContourFileReader(const std::string& path);
  ~TContourFileReader();
  TContourFileReader(const TContourFileReader&) = delete;
  TContourFileReader& operator=(const TContourFileReader&) = delete;

  bool ReadContours(ADT::TContourEngine& engine);
  bool ReadVectorContours(ADT::TVectorContourEngine& engine);
  bool IsValid() const { return fFile != nullptr; }
  bool IsIntegerFile() const { return fInteger; }

 private:
  bool Read(ADT::TVectorContourEngine& engine, ADT::TContourEngine* full);
  bool NextWord();
  bool ReadNumbers(int count, double* reals, std::int32_t* ints);

  std::FILE* fFile = nullptr;
  bool fInteger = false;
  char fWord[64] = {};
};
