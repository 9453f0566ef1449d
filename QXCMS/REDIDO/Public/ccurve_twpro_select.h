// Selection rules of the Tonewright strategy that do not depend on the XML tree: the dot
// shapes whose screen angles repeat every 180 degrees, the nearest ruling, the wrapped
// nearest angle, the Curvallo curve name of a CVCurve leaf, and the exception raised when a
// curve context lacks a selector the tree needs.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace CCurve {

class ContextException : public std::runtime_error {
public:
    explicit ContextException(const std::string &word) : std::runtime_error(word), word_(word) {}
    const std::string &Word() const { return word_; }

private:
    std::string word_;
};

bool IsHalfTurnDotShape(const char *name);
// Index of the child whose ruling is nearest (strictly nearer than 10000 and than any
// earlier child); -1 when none qualifies. Children without a value are marked by NaN.
int SelectRulingIndex(const std::vector<double> &lpi, double ruling);
// Index of the child chosen for angle A with period P (angles wrap around at P); -1 for
// no children. Children without a value are marked by NaN.
int SelectAngleIndex(const std::vector<double> &degrees, double angle, double period);
// "<S M>L|H", with "|K0|SH|K1|SS" when all four advanced texts are present and not empty.
std::string CurvalloLeafName(const std::string &s, const std::string &m, const std::string &l, const std::string &h,
                             const std::string &k0, const std::string &sh, const std::string &k1,
                             const std::string &ss);

} // namespace CCurve
