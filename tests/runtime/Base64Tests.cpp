// Base64 decoding as strict as .NET's, and random text that must give a value or a
// FormatException, never anything else.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/Base64.h"
#include "runtime/Exception.h"

using System::FormatException;

namespace {
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
} // namespace

TEST(Base64Test, DecodesTheRfc4648Vectors) {
    struct Case {
        std::string_view text, bytes;
    } cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {" Zm9v\r\nYmFy\t", "foobar"}, {" \n ", ""},
        {"Zm9vYh==", "foob"},  // unused low bits are dropped, as .NET does
    };
    for (const auto& c : cases) EXPECT_EQ(System::Base64::Decode(c.text), Bytes(c.bytes)) << c.text;
    // The four characters stand for 62, 63, 62, 63, which are the bits 11111011 11111111 10111111.
    // This covers the two symbols that the words above never use.
    EXPECT_EQ(System::Base64::Decode("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
}

TEST(Base64Test, RefusesWhatDotNetRefuses) {
    const std::string badLength = "Invalid length for a Base-64 char array or string.";
    // None of these lengths is a multiple of four: 1, 3, 5, 3 and 7.
    for (std::string_view text : {"Z", "Zm9", "Zm9vY", "Zg=", "Zm9vYg="}) {
        try {
            System::Base64::Decode(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.Message(), badLength) << text;
        }
    }
    // These are 4 or 8 characters long, so the length is fine and the fault is in a character or
    // in the padding. The vertical tab shows that not every whitespace character is skipped.
    for (std::string_view text : {"Zg=a", "Z===", "====", "Zm9v=Zm9", "Zm-v", "Zm_v", "Zm9v\vYmF", "Zm9\x80"}) {
        try {
            System::Base64::Decode(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_NE(e.Message().find("not a valid Base-64 string"), std::string::npos) << text;
        }
    }
}

TEST(Base64Test, RandomTextGivesAValueOrAFormatError) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261227);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \r\n\t*";
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, '\0');
        // About one character in eight is an arbitrary byte; the rest come from the alphabet, so
        // some texts do decode.
        for (auto& c : text)
            c = random() % 8 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        try {
            auto bytes = System::Base64::Decode(text);
            // Four characters carry at most three bytes: a text of 23 may give no more than 17.
            EXPECT_LE(bytes.size(), text.size() * 3 / 4);
            ++decoded;
        } catch (const FormatException&) {
        }
    }
    // Guards against a decoder that passes by refusing everything.
    EXPECT_GT(decoded, 0);
}
