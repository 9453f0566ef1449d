// Duo fetchers: producers that replay the recording of a duo store (Part of the proc registry:
// each ExecProc of the proc's identifier runs its fetcher into the executing consumer). A form
// replays once under its "Matrix"; a pattern tiles its cell over "PATHBBOX".
#pragma once

#include <vector>

#include "odl/odlpfetch_baseclass.h"
#include "odl/zrm_shading.h"

class ODLP_TFetchDuo : public ODLP_TFetch {
 public:
  explicit ODLP_TFetchDuo(ODL_TEnvironment* env);  // env handed over
  ~ODLP_TFetchDuo() override;

  void Reset() override;
  const char* ClassName() const override;
  int32_t Listen(void* sender, uint32_t event, void* data) override;
  int32_t Option(const char* name, const void* value, int32_t type) override;
  bool BeginRun(ODL_TBase* consumer) override;
  bool CheckHeader() override;
  bool HandleUnknownToken(uint32_t token) override;

  // Takes over the recording (owned from now on) and the shading list (each entry one reference).
  virtual void SetSource(VURO_Object* stream, std::vector<ZRMShading*>&& shadings);
  virtual void Rewind(int32_t position);

  VURO_Object* StoreParams() const { return storeParams_; }

 protected:
  // Opens the recording, rewinds it and reads the store parameters; false after a report.
  bool ReadStoreParams();
  // A value of the store parameters (none when they are missing).
  bool ParamNumber(const char* key, int32_t wanted, double* out) const;
  // True when the array holds at least count numbers (integers or reals) from its start.
  static bool ArrayOfNumbers(VURO_Object* array, int32_t count);
  VURO_Object* ParamArray(const char* key) const;
  void CloseRecording();

  int32_t duoId_ = 0;
  VURO_Object* fetchParams_ = nullptr;  // not owned
  VURO_Object* storeParams_ = nullptr;  // owned
  std::vector<ZRMShading*> shadings_;
  size_t cursor_ = 0;
  int32_t shadingCount_ = 0;
};

class ODLP_TFetchDuoForm : public ODLP_TFetchDuo {
 public:
  using ODLP_TFetchDuo::ODLP_TFetchDuo;
  ~ODLP_TFetchDuoForm() override;
  const char* ClassName() const override;
  void Run(ODL_TBase* component) override;
};
class ODLP_TFetchDuoUncoloredForm : public ODLP_TFetchDuoForm {
 public:
  using ODLP_TFetchDuoForm::ODLP_TFetchDuoForm;
  ~ODLP_TFetchDuoUncoloredForm() override;
  const char* ClassName() const override;
};

class ODLP_TFetchDuoPattern : public ODLP_TFetchDuo {
 public:
  explicit ODLP_TFetchDuoPattern(ODL_TEnvironment* env);
  ~ODLP_TFetchDuoPattern() override;
  void Reset() override;
  const char* ClassName() const override;
  int32_t Option(const char* name, const void* value, int32_t type) override;
  void Run(ODL_TBase* component) override;

 protected:
  struct Tiling {
    int32_t firstColumn = 0, columns = 1, firstRow = 0, rows = 1;
    double xStep = 0, yStep = 0;
    bool hasMatrix = false;
  };
  // Sets up the tiling on the next component; false when the parameters do not allow it.
  bool SetupTiling(ODL_TBase* c, Tiling* tiling);

  struct PatternOptions {
    VURO_Object* pathBBox;  // an Array of four numbers, not owned
    int32_t fetchAsForm;
  } po_ = {nullptr, 0};
  double pathBox_[4] = {0, 0, 0, 0};
  bool hasPathBox_ = false;
};
class ODLP_TFetchDuoUncoloredPattern : public ODLP_TFetchDuoPattern {
 public:
  using ODLP_TFetchDuoPattern::ODLP_TFetchDuoPattern;
  ~ODLP_TFetchDuoUncoloredPattern() override;
  const char* ClassName() const override;
};
