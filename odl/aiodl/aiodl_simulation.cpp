// The simulation pipe of placed content: it stands between a placed file's producer and the
// exporter's consumer and knows the placed art being streamed; the content passes on.
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_pipeclass.h"

class ODL_TPipeSimulation : public ODL_TPipe {
 public:
  ODL_TPipeSimulation(ODL_TEnvironment* env, ODLP_TAI* exporter) : ODL_TPipe(env), exporter_(exporter) {}
  void Reset() override {
    ODL_TPipe::Reset();
    placedArt = nullptr;
  }
  const char* ClassName() const override { return "ODL_TPipeSimulation"; }
  const char* Version() const override { return "1.0"; }
  AIArtHandle placedArt = nullptr;

 private:
  ODLP_TAI* exporter_;
};

ODL_TBase* CreateSimulationPipe(ODL_TEnvironment* env, ODLP_TAI* exporter) {
  auto* pipe = new ODL_TPipeSimulation(env, exporter);
  ODL_ConsumerAddRef(pipe);
  return pipe;
}

void SetPlacedArt(ODL_TBase* pipe, AIArtHandle art) {
  if (auto* simulation = dynamic_cast<ODL_TPipeSimulation*>(pipe)) simulation->placedArt = art;
}
