// ODLP_TBase: the base of every producer of a graphics stream. A producer belongs to an
// environment like every component, takes options by name and type and runs into a consumer
// (or the head of a chain of pipes), bracketing the run with BeginRun and EndRun.
#pragma once

#include <vector>

#include "odl/odl_baseclass.h"

class ODLP_TBase {
 public:
  explicit ODLP_TBase(ODL_TEnvironment* env);  // env handed over, may be null

  virtual ~ODLP_TBase();
  virtual void Reset();
  virtual const char* ClassName() const = 0;
  virtual const char* Version() const = 0;
  virtual int32_t Listen(void* sender, uint32_t event, void* data);
  virtual bool SetEnvironment(ODL_TEnvironment* env);
  virtual int32_t Option(const char* name, const void* value, int32_t type);
  // Produces the whole job into the component (handed over).
  virtual void Run(ODL_TBase* component) = 0;
  // False on success. The consumer is handed over.
  virtual bool BeginRun(ODL_TBase* consumer);
  virtual void EndRun(ODL_TBase* consumer);

  // Other names.
  bool Attach(ODL_TEnvironment* env) { return SetEnvironment(env); }
  int32_t SetOption(const char* name, const void* value, int32_t type) { return Option(name, value, type); }
  bool WriteBox(const char* boxName, const double box[4]);
  bool RequestPageSize(double width, double height);

  ODL_TEnvironment* Environment() const { return env_; }
  ODL_TBase* Consumer() const { return consumer_; }
  VURO_Object* PageDevice() const { return pageDevice_; }
  bool Regenerate() const { return options_.regenerate != 0; }
  void Message(int32_t line, int32_t level, const char* code, const char* format, ...);

  int32_t refCount = 0;

 protected:
  static int32_t ListenThunk(void* user, VURO_Object* sender, int32_t event, void* data);
  void PopOuter();

  ODL_TBase* consumer_ = nullptr;
  struct Options {
    int32_t regenerate;
  } options_ = {0};
  ODL_TEnvironment* env_ = nullptr;
  VURO_Object* controller_ = nullptr;  // the controller listened to
  VURO_Object* pageDevice_ = nullptr;
  // The consumers of the runs this one is nested in (a stored proc replayed inside its own
  // replay), each counted; EndRun goes back to the one before.
  std::vector<ODL_TBase*> outer_;
};

// When the producer's consumer has a page device, sets its "PageSize"; false when the page
// device took it.
bool ODL_SetPageSize(ODLP_TBase* producer, double width, double height);
inline bool ODLP_RequestPageSize(ODLP_TBase* producer, double width, double height) {
  return ODL_SetPageSize(producer, width, height);
}
inline bool ODLP_SetPageBox(ODL_TBase* consumer, const char* boxName, const double box[4]) {
  return ODL_SetPageBox(consumer, boxName, box);
}

// The class factory of producers: a producer class registers a factory under its class name
// (null removes it); a factory makes a new producer with one reference on env (handed over).
typedef ODLP_TBase* (*ODLP_TFactory)(ODL_TEnvironment* env);
void ODLP_RegisterClass(const char* className, ODLP_TFactory factory);
// A new producer of the registered class with one reference, or null (env released then).
ODLP_TBase* ODLP_CreateByClass(const char* className, ODL_TEnvironment* env);
