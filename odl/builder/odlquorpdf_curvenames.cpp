// The curve-name registry: entries unique by name and by number in two ordered indexes.
#include "odlquorpdf_curvenames.h"

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <string>

namespace {

// Turns a curve name into a small integer that stays the same until the process ends. A lookup
// through the name index returns the stored number, and a miss takes the next counter value and
// inserts the pair. One static registry holds both entries and counter, so callers share the
// numbering.
struct CurveName {
  std::string name;
  int32_t number;
};

struct ByName {};
struct ByNumber {};

using Registry = boost::multi_index_container<
    CurveName,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<boost::multi_index::tag<ByName>,
                                           boost::multi_index::member<CurveName, std::string, &CurveName::name>>,
        boost::multi_index::ordered_unique<boost::multi_index::tag<ByNumber>,
                                           boost::multi_index::member<CurveName, int32_t, &CurveName::number>>>>;

struct ODLQUORPDF_CurveNameRegistry {
  Registry entries;
  int32_t counter = 0;
};

ODLQUORPDF_CurveNameRegistry& TheRegistry() {
  static ODLQUORPDF_CurveNameRegistry registry;
  return registry;
}

}  // namespace

int32_t ODLQUORPDF_CurveNameNumber(const char* name) {
  ODLQUORPDF_CurveNameRegistry& r = TheRegistry();
  const std::string key = name ? name : "";
  const auto& byName = r.entries.get<ByName>();
  if (auto it = byName.find(key); it != byName.end()) return it->number;
  // Incrementing before use makes 1 the first number and leaves 0 free: GblDefScreen stores 0 for
  // a screen without a spot name.
  const int32_t number = ++r.counter;
  r.entries.insert(CurveName{key, number});
  return number;
}
