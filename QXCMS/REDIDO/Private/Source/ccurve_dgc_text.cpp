// Text forms of the dot-gain curve: the text report (parameters, measured values and
// compensation table, tab separated, for people and spreadsheets), and the import of measured
// values into a new curve from a text file of number pairs (one pair a line, decimal point or
// decimal comma) or from a text of numbers in 0 to 1.
#include "ccurve_dgc.h"

#include "ccurve_messages.h"

#include <platform/os/os.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace CCurve {

namespace {

// The classic number punctuation with ',' as decimal point (no grouping).
class MyComma_punct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

bool HoldsLetter(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// A line as a pair of numbers: no pair when empty, when it holds a letter or when two numbers
// cannot be read; anything after the second number is ignored.
bool ReadPair(const std::string &line, const std::locale &numbers, double *a, double *b)
{
    if (line.empty() || HoldsLetter(line))
        return false;
    std::istringstream in(line);
    in.imbue(numbers);
    return static_cast<bool>(in >> *a >> *b);
}

// A new curve holding the two default measured values and the given pairs, then computed.
DGC_TDGC *MakeCurve(CCurve_TLib *lib, const std::vector<DGC_TDGC::Pair> &pairs)
{
    auto *curve = new (std::nothrow) DGC_TDGC(lib);
    if (!curve) {
        ReportMessage(0, 2, "Memory allocation failed");
        return nullptr;
    }
    curve->InsertPair(0.0, 0.0, false);
    curve->InsertPair(100.0, 100.0, false);
    for (const DGC_TDGC::Pair &p : pairs)
        curve->InsertPair(p.nominal, p.measured, false);
    curve->modified = 1;
    if (curve->Rebuild() < 0)
        curve->status = curve->status < 0 ? curve->status : -1;
    else
        curve->status = 0;
    return curve;
}

// Longest line kept for reading a pair; a longer line is no pair (no measured-value line is
// anywhere near this long), and its rest is skipped without being stored.
constexpr size_t kMaxLine = 4096;

// The next line (without its newline) into *line, at most kMaxLine characters of it; *tooLong
// tells that the line was longer. False at the end of the file.
bool ReadLine(std::istream &in, std::string *line, bool *tooLong)
{
    line->clear();
    *tooLong = false;
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof())
        return false;
    for (; c != std::istream::traits_type::eof() && c != '\n'; c = in.get()) {
        if (line->size() < kMaxLine)
            line->push_back(static_cast<char>(c));
        else
            *tooLong = true;
    }
    return true;
}

std::locale NumberLocale(char decimalSeparator)
{
    return decimalSeparator == ',' ? std::locale(std::locale::classic(), new MyComma_punct) : std::locale::classic();
}

} // namespace

int32_t DGC_TDGC::WriteAscii(char **buffer, char separator)
{
    *buffer = nullptr;
    constexpr double kPi = 3.141592653589793;
    std::ostringstream s;
    s.imbue(NumberLocale(separator));
    s << std::fixed << std::setprecision(2);
    s << "\n\nMaximum_density\t" << maxDensity_;
    s << "\nMeasured_values_in_%";
    for (const Pair &p : pairs_)
        s << "\n" << p.nominal << "\t" << p.measured;
    s << "\n\nMinimum_value%\t" << min_;
    s << "\nMaximum_value%\t" << max_;
    s << "\nKeep_0%\t";
    if (keep0_)
        s << "Yes\n0%_range\t" << zeroRange_;
    else
        s << "No";
    s << "\nKeep_100%\t" << (keep100_ ? "Yes" : "No");
    s << "\nUse_Reference_Curve\t" << (referenceName_.empty() ? std::string("No") : referenceName_);
    s << "\nSmoothening\t" << smoothing_;
    s << "\nOptimized_Curve\t";
    if (optimize_) {
        s << "Yes\nHighlight_Bump\t";
        if (bumpLeft_)
            s << "Yes\nSlope_in_degrees\t" << std::atan(leftDerivative_) * 180.0 / kPi << "\nRange_in_%\t"
              << leftBumpRange_;
        else
            s << "No";
    } else {
        s << "No";
    }
    s << "\n\nCompensation_table_in_%";
    // The external table when there is one, else the curve's own table at its current size,
    // computed first when there is none.
    if (fixedTable_.empty() && compTable_.size() != static_cast<size_t>(compTableSize_))
        ComputeCompensationTable();
    const std::vector<double> &table = fixedTable_.empty() ? compTable_ : fixedTable_;
    const size_t n = table.size();
    for (size_t i = 0; i < n; ++i)
        s << "\n" << (n > 1 ? static_cast<double>(i) * 100.0 / static_cast<double>(n - 1) : 0.0) << "\t" << table[i];
    const std::string text = s.str();
    *buffer = static_cast<char *>(std::malloc(text.size() + 1));
    if (!*buffer)
        return 0;
    std::memcpy(*buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
}

DGC_TDGC *DGC_TDGC::ImportMeasuredValuesFile(const char *fileName, char decimalSeparator, CCurve_TLib *lib)
{
    const std::string name = fileName ? fileName : "";
    std::ifstream file;
    if (!name.empty() && !qxos::IsDirectory(name))
        file.open(name);
    if (!file.is_open()) {
        ReportMessage(0, 2, "Could not open \"" + name + "\" for reading measured values");
        return nullptr;
    }
    const std::locale numbers = NumberLocale(decimalSeparator);
    std::vector<Pair> pairs;
    std::string line;
    bool tooLong = false;
    while (ReadLine(file, &line, &tooLong)) {
        double a = 0.0, b = 0.0;
        if (tooLong || !ReadPair(line, numbers, &a, &b)) {
            if (pairs.empty())
                continue;
            break;
        }
        if (pairs.size() >= static_cast<size_t>(kMaxImportedPairs)) {
            std::string message = "File \"" + name + "\" contains more than " + std::to_string(kMaxImportedPairs) +
                                  " values. importing aborted.";
            if (message.size() > 511)
                message.resize(511);
            ReportMessage(0, 2, message);
            return nullptr;
        }
        pairs.push_back({a, b});
    }
    if (pairs.empty())
        return nullptr;
    return MakeCurve(lib, pairs);
}

DGC_TDGC *DGC_TDGC::ImportMeasuredValuesText(const char *text, CCurve_TLib *lib)
{
    if (!text || !*text)
        return nullptr;
    const std::string all(text);
    if (HoldsLetter(all))
        return nullptr;
    std::istringstream in(all);
    in.imbue(std::locale::classic());
    std::vector<Pair> pairs;
    double a = 0.0, b = 0.0;
    while (pairs.size() < static_cast<size_t>(kMaxImportedPairs) && in >> a >> b)
        pairs.push_back({a, b});
    if (pairs.empty())
        return nullptr;
    double m = 0.0;
    for (const Pair &p : pairs)
        m = std::max({m, p.nominal, p.measured});
    // Numbers that are all 0 or negative have no scale: they carry no measured value.
    if (m <= 0.0)
        return nullptr;
    if (m >= 1.0001)
        ReportMessage(0, 1, "Incorrect range for values (should have been [0.0 -> 1.0] - scaling down)");
    for (Pair &p : pairs) {
        p.nominal *= 100.0 / m;
        p.measured *= 100.0 / m;
    }
    return MakeCurve(lib, pairs);
}

} // namespace CCurve
