// Random and crafted outside input to the parsers of the library: every call ends
// with a result or one of the library's exceptions, and nothing is read out of
// bounds (the tests run under AddressSanitizer).
#include "foundation/GException.h"
#include "foundation/GInStream.h"
#include "foundation/GLocalizedString.h"
#include "foundation/GPathName.h"
#include "foundation/GTextUtil.h"
#include "foundation/GTokenizer.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <random>
#include <string>

TEST(Robustness, RandomTokenizerInput)
{
    std::mt19937 rng(2);
    GInStreamTokenizer::KeywordTable keywords(7);
    keywords.Insert(GBuffer("def"), 1);
    GBuffer delimiters(GDefaultDelimiters().GetData(), GDefaultDelimiters().GetLength());
    delimiters.Append("()<>", 4);
    for (int round = 0; round < 300; ++round) {
        GBuffer text = RandomBytes(rng, int(rng() % 3000), "()<>\\ 0123456789abcdefx.-+\n\r");
        GInStreamTokenizer t(text, keywords, delimiters);
        int tokens = 0;
        for (int32_t k = t.NextToken(); k != kGTokenEnd && tokens < 100000; k = t.NextToken(), ++tokens) {
            if (k != kGTokenDelimiter)
                continue;
            GBuffer s;
            try {
                if (t.GetText().GetData()[0] == '(')
                    t.ReadLiteralString(s);
                else if (t.GetText().GetData()[0] == '<')
                    t.ReadHexString(s);
            } catch (const GException& e) {
                EXPECT_TRUE(e.GetCode() == 2452 || e.GetCode() == 2453);
            }
        }
        EXPECT_LE(t.consumed, text.GetLength());
    }
}
