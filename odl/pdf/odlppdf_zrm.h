// PDF functions, colour spaces and shadings as shading-model objects, built from the Cos objects of a
// document. Every builder answers a new object the caller owns, or null: what it cannot represent
// (a missing or malformed entry, sizes that do not fit, a library error) is refused and nothing
// built so far is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odl/zrm_colorspace.h"
#include "odl/zrm_function.h"
#include "pdflib/pdflib_calls.h"

class ODLP_TPDF;
class ZRMShading;
class ZRMStringDataSource;

ZRMFunction* ZRMFunction_FromCos(CosObj object);
ZRMColorSpace* ZRMColorSpace_FromCos(CosObj object);
// A shading dictionary (types 1 to 3) or stream (types 4 to 7); reference count 0.
ZRMShading* ZRMShading_FromCos(CosObj object);
// The decoded bytes of a stream, or the bytes of a string, as a data source of 8 bits an item;
// null for any other object, empty contents or a stream that cannot be read.
ZRMStringDataSource* ZRMStringDataSource_FromCos(CosObj object);
// As ZRMFunction_FromCos; a refused function is reported (INVFUNCOBJ).
ZRMFunction* ZRMFunction_FromCosChecked(ODLP_TPDF* producer, CosObj object);
// Evaluates at 16.16 fixed-point inputs (as many as the function has inputs).
void ZRMFunction_EvaluateFixed(const ZRMFunction* function, const ASFixed* inputs, double* outputs);
// Evaluates when a function is held, else leaves the outputs alone.
void ZRMFunction_Evaluate(const ZRMFunction* function, const double* inputs, double* outputs);
// The family of a colour-space object for messages ("Unknown" when it has none).
std::string ColorSpaceFamilyName(CosObj object);
// The cleaned text of a calculator program: comments removed, NULs made blanks, the ends trimmed.
std::string PSCalcProgramText(std::string text);

// Readers of entries: false when the entry is missing without a default or malformed.
bool CosGetNumber(CosObj dict, const char* key, const double* defaultValue, double* out);
bool CosGetNumbers(CosObj dict, const char* key, int32_t n, const double* defaults, double* out);
// n booleans of an array entry (every element a boolean); the n defaults when it is absent.
bool CosGetBooleans(CosObj dict, const char* key, int32_t n, const bool* defaults, bool* out);
// The decoded bytes of a stream; false for another object, an empty or unreadable stream.
bool CosStreamContents(CosObj stream, std::vector<char>* out);
// The numbers of an array; false when the object is no array or an element is no number.
bool CosNumberArray(CosObj array, std::vector<double>* out);
bool CosIntegerArray(CosObj array, std::vector<int32_t>* out);
