/*
 * Feeds damaged and extremely deep JSON to the parser and accepts two outcomes: a value or a
 * System::Exception. Seed texts are first read as they are, then altered at random and read again
 * as a record, a free JSON value and a polymorphic holder. Other exceptions are not caught, so
 * they fail the test, as a crash would.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LurnJsonTestTypes.h"
#include "launcher/LurnBuilder/Records.h"
#include "launcher/LurnJson/JsonParser.h"

using namespace LurnJson;

namespace {

// Texts near to valid input, so that a few edits still get deep into the parser. Together they
// cover records, envelopes, escapes, non-finite numbers and nested lists.
const std::vector<std::string>& Seeds() {
    static const std::vector<std::string> seeds = {
        "{}",
        "{\"appVersion\":\"1.2\",\"platformType\":\"Android\",\"useLogConsole\":true,\"catalogUrl\":\"https://x/\"}",
        "{\"appVersion\":\"1\",\"resVersion\":\"2\",\"buildTime\":1700000000000,\"remoteAssetPath\":\"p\","
        "\"needLogWithTrace\":false,\"extra\":{\"a\":[1,2,{\"b\":null}]}}",
        "{\"pet\":{\"<>RealType\":\"LurnTests.Dog, launcher_tests\",\"<>Object\":{\"name\":\"rex\",\"legs\":4}},"
        "\"any\":{\"<>RealType\":\"System.Int32, runtime\",\"<>Object\":5}}",
        "[1, -2.5e3, true, false, null, \"s\\\"\\\\\\u00e9\\ud83d\\ude00\", [], {\"k\": [NaN, Infinity, -Infinity]}]",
        "{\"a\":\"x\ny\",\n\"b\":[{}, {\"c\":{\"d\":[[[]]]}}]}",
    };
    return seeds;
}

// Every input either reads or raises one of the system's exceptions.
void ReadAll(const std::string& text) {
    // One parser serves all three reads, so a failed read must not spoil the next.
    JsonParser parser;
    try {
        (void)parser.ParseJson<FrameworkRoot::Plugins::LurnBuilder::Runtime::PackageInfo>(text);
    } catch (const System::Exception&) {
    }
    try {
        (void)parser.ParseJson<JsonValue>(text);
    } catch (const System::Exception&) {
    }
    try {
        (void)parser.ParseJson<LurnTests::Holder>(text);
    } catch (const System::Exception&) {
    }
}

// Works on its own copy and makes one to four edits: delete, insert, overwrite or splice.
std::string Mutate(std::string text, std::mt19937& random) {
    static const std::string alphabet = "{}[],:\"\\tfnu-0123456789.eE+ \n<>RealTypeObjectNaInfity\xE5\xA5\xBD\xF0\x9F";
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        // May equal the length, which lets the insertions append. The deleting and overwriting
        // cases therefore check the position again.
        std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
        case 0:
            if (!text.empty() && at < text.size()) text.erase(at, 1 + random() % 3);
            break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 2:
            if (at < text.size()) text[at] = alphabet[random() % alphabet.size()];
            break;
        default: {
            // Splice in a piece of another seed.
            const auto& other = Seeds()[random() % Seeds().size()];
            // No seed is empty, so the modulo is defined.
            std::size_t from = random() % other.size();
            text.insert(at, other.substr(from, random() % 16));
            break;
        }
        }
    }
    return text;
}

TEST(LurnJsonFuzzTest, SeededMutationsReadOrRaiseDefinedErrors) {
    // The generator's sequence is fixed by the standard and is reduced with %, not with a
    // library-dependent distribution, so a failing round can be repeated.
    std::mt19937 random(20241227);
    for (const auto& seed : Seeds()) ReadAll(seed);
    for (int round = 0; round < 20000; ++round) {
        const auto& seed = Seeds()[random() % Seeds().size()];
        ReadAll(Mutate(seed, random));
    }
}

// The depth limit has to stop the recursion long before the call stack runs out, for lists, for
// objects and for nesting below a record's member.
TEST(LurnJsonFuzzTest, HundredThousandNestedBracketsRaiseTheDepthError) {
    JsonParser parser;
    for (char open : {'[', '{'}) {
        std::string deep(100000, open);
        if (open == '{') {
            deep.clear();
            // Each round adds five characters and one open object, none of which is closed.
            for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
        }
        for (int kind = 0; kind < 2; ++kind) {
            try {
                // Kind 0 reads a free value. Kind 1 reads a record, with the deep object placed
                // under the key "x".
                if (kind == 0) (void)parser.ParseJson<JsonValue>(deep);
                else (void)parser.ParseJson<FrameworkRoot::Plugins::LurnBuilder::Runtime::PackageInfo>(
                    open == '{' ? "{\"x\":" + deep : deep);
                if (open == '[' && kind == 1) continue;  // a list is no record: a lexer error below
                ADD_FAILURE() << open << kind;
            } catch (const System::Exception& e) {
                if (open == '[' && kind == 1) continue;
                EXPECT_EQ(e.Message(), "JSON nesting is deeper than the limit of 256 levels.") << open << kind;
            }
        }
    }
}

} // namespace
