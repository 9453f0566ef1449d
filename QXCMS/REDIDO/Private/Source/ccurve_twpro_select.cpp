// Selection rules of the Tonewright strategy.
#include "ccurve_twpro_select.h"

#include <cmath>
#include <strings.h>

namespace CCurve {

bool IsHalfTurnDotShape(const char *name)
{
    if (!name || !*name)
        return false;
    for (const char *h : {"ParEll35", "ParDia35", "L"})
        if (strcasecmp(name, h) == 0)
            return true;
    if (strcasecmp(name, "X") == 0 || strcasecmp(name, "X8") == 0)
        return false;
    return name[0] == 'X' || name[0] == 'x';
}

int SelectRulingIndex(const std::vector<double> &lpi, double ruling)
{
    double best = 10000;
    int chosen = -1;
    for (size_t i = 0; i < lpi.size(); ++i) {
        if (std::isnan(lpi[i]))
            continue;
        const double d = std::fabs(lpi[i] - ruling);
        if (d < best) {
            best = d;
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

namespace {

double Reduce(double a, double period)
{
    double r = std::fmod(a, period);
    if (r < 0)
        r += period;
    return r;
}

} // namespace

int SelectAngleIndex(const std::vector<double> &degrees, double angle, double period)
{
    if (!(period > 0))
        return -1;
    const double A = Reduce(angle, period);
    double nearest = 1000, smallest = 1000, largest = -1;
    int iNear = -1, iSmall = -1, iLarge = -1;
    for (size_t i = 0; i < degrees.size(); ++i) {
        if (std::isnan(degrees[i]))
            continue;
        const double D = Reduce(degrees[i], period);
        if (std::fabs(D - A) < nearest) {
            nearest = std::fabs(D - A);
            iNear = static_cast<int>(i);
        }
        if (D < smallest) {
            smallest = D;
            iSmall = static_cast<int>(i);
        }
        if (D > largest) {
            largest = D;
            iLarge = static_cast<int>(i);
        }
    }
    if (iNear < 0)
        return -1;
    if (A > largest && A - largest > period + smallest - A)
        return iSmall;
    if (A < smallest && smallest - A > period + A - largest)
        return iLarge;
    return iNear;
}

std::string CurvalloLeafName(const std::string &s, const std::string &m, const std::string &l, const std::string &h,
                             const std::string &k0, const std::string &sh, const std::string &k1,
                             const std::string &ss)
{
    std::string name = "<" + s + m + ">" + l + "|" + h;
    if (!k0.empty() && !sh.empty() && !k1.empty() && !ss.empty())
        name += "|" + k0 + "|" + sh + "|" + k1 + "|" + ss;
    return name;
}

} // namespace CCurve
