// What the test files of the CxF3 binding share: the namespaces of the three schemas, reading
// a document from memory, a document around a body, and files and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"

namespace cxf3_test {

using lmx::elmx_error;

inline const std::string kCore = "http://colorexchangeformat.com/CxF3-core";
inline const std::string kSic = "http://colorexchangeformat.com/CxF3-SpotInkCharacterisationV3";
inline const std::string kQd = "http://colorexchangeformat.com/CxF3-VelmoraLive_V1";

// The whole file (empty when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A new scratch folder below the test program's folder.
inline std::string TempDir() {
    std::string t = std::string(QX_TEST_TMP_DIR) + "/cxf3XXXXXX";
    char* d = ::mkdtemp(t.data());
    return d ? std::string(d) : std::string(QX_TEST_TMP_DIR);
}

template <class T>
elmx_error Read(T& obj, const std::string& doc, lmx::ErrorDetails* d = nullptr) {
    return obj.UnmarshalFromMemory(doc.data(), doc.size(), d);
}

// A reader of documents into a fresh object of type T, for tables of reading cases.
template <class T>
std::function<elmx_error(const std::string&, lmx::ErrorDetails*)> As() {
    return [](const std::string& doc, lmx::ErrorDetails* d) {
        T obj;
        return Read(obj, doc, d);
    };
}

// A document whose root is `root` in the core namespace (prefix cc) holding `body`.
inline std::string Doc(const std::string& root, const std::string& attrs, const std::string& body) {
    return "<cc:" + root + " xmlns:cc=\"" + kCore + "\"" + (attrs.empty() ? "" : " " + attrs) + ">" + body +
           "</cc:" + root + ">";
}

// One reading case: a reader, a document, the code it must give and the item it names.
struct ReadCase {
    const char* what;
    std::function<elmx_error(const std::string&, lmx::ErrorDetails*)> read;
    std::string doc;
    elmx_error code;
    std::string item;
};

}  // namespace cxf3_test
