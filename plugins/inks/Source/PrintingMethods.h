// The printing-method catalogue: ten built-in methods (key and display name) and the extra
// methods users add, kept in the shared preferences ("PrintingMethodsSize", "PrintingMethod%i").
#pragma once

#include <string>
#include <vector>

constexpr int kZRBuiltInPrintingMethods = 10;

const char* BuiltInPrintingMethodKey(int index);
const char* BuiltInPrintingMethodName(int index);  // untranslated
std::vector<std::string> LoadPrintingMethods();
void StorePrintingMethods(const std::vector<std::string>& methods);
// Adds a method unless it is a built-in key or already an extra method.
void AddPrintingMethodText(const char* method);
// The translated display name of a built-in key; any other text unchanged (the same pointer).
const char* PrintingMethodDisplayName(const char* key);
// The key of the built-in method whose translated display name is the translated text; any
// other text unchanged.
const char* PrintingMethodKey(const char* displayName);
const char* UnknownPrintingMethod(bool keyForm);
