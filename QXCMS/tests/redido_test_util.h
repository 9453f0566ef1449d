// Helpers shared by the curve-library tests: a collector for the library's messages, a
// whole-file reader and fixtures that give each test its own curve root folder.
#pragma once

#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qxtest {

// One message the curve library sent to its sink.
struct CurveMessage {
    int severity;
    std::string text;
};

// What the curve library sends to its message sink while Collect is installed. The sink is a
// plain function, so the collection is one for the whole program; the fixtures empty it at
// the start of every test.
class CurveMessages {
public:
    static void Collect(int severity, const char *text) { List().push_back({severity, text}); }
    static std::vector<CurveMessage> &List()
    {
        static std::vector<CurveMessage> list;
        return list;
    }
    // Whether a message holds the text somewhere.
    static bool Saw(const std::string &needle)
    {
        for (const CurveMessage &m : List())
            if (m.text.find(needle) != std::string::npos)
                return true;
        return false;
    }
    // Whether a message is exactly the text.
    static bool SawLine(const std::string &text)
    {
        for (const CurveMessage &m : List())
            if (m.text == text)
                return true;
        return false;
    }
    // The newest message, or "" when there is none (for failure output).
    static std::string Last() { return List().empty() ? std::string() : List().back().text; }
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The names of a list the curve library returned; the list is freed.
inline std::vector<std::string> TakeList(char **list)
{
    std::vector<std::string> out;
    for (char **p = list; p && *p; ++p)
        out.push_back(*p);
    CCurve_FreeList(list);
    return out;
}

// A scratch curve root "<scratch>/dgc" with its reference folder, and the library's messages
// collected for the test. Tests that open the library themselves start from here.
class CurveFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = CCurve::GetMessageSink();
        CCurve::SetMessageSink(&CurveMessages::Collect);
        CurveMessages::List().clear();
        root_ = dir_.path() + "/dgc";
        std::filesystem::create_directories(root_ + "/refdgc");
    }
    void TearDown() override { CCurve::SetMessageSink(old_); }

    static std::vector<CurveMessage> &Messages() { return CurveMessages::List(); }
    static void ClearMessages() { CurveMessages::List().clear(); }
    static bool Saw(const std::string &needle) { return CurveMessages::Saw(needle); }
    static bool SawLine(const std::string &text) { return CurveMessages::SawLine(text); }
    static std::string LastMessage() { return CurveMessages::Last(); }

    ScratchDir dir_;
    std::string root_;
    CCurve::MessageSink old_ = nullptr;
};

// The scratch curve root with the library opened on it for the test and closed after it.
class CurveLibTest : public CurveFolderTest {
protected:
    void SetUp() override
    {
        CurveFolderTest::SetUp();
        lib_ = CCurve_InitWithRootDir(root_.c_str());
        ASSERT_NE(lib_, nullptr);
    }
    void TearDown() override
    {
        CCurve_Exit(lib_);
        CurveFolderTest::TearDown();
    }

    CCurve_TLib *lib_ = nullptr;
};

} // namespace qxtest
