#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/text.h"

using namespace tavix;

TEST(Base64, SkipsCharactersOutsideTheAlphabet) {
    // The repository service breaks its content into lines.
    EXPECT_EQ(b64decode_lenient("Mi4y\nLjE=\n"), "2.2.1");
    EXPECT_EQ(b64decode_lenient("Mi4yLjEK"), "2.2.1\n");
    EXPECT_EQ(b64decode_lenient(" M i 4 y L j E = "), "2.2.1");
    EXPECT_EQ(b64decode_lenient(""), "");
    // data after the padding is not read
    EXPECT_EQ(b64decode_lenient("YQ==YWJj"), "a");
}

TEST(Base64, WrongLengthOrPaddingFails) {
    for (const char* bad : {"Mi4yLjE", "YQ", "YWJjZ", "YQ=", "Y"}) {
        EXPECT_THROW(b64decode_lenient(bad), ValueError) << bad;
    }
}

TEST(Base64, EncodeRoundTrip) {
    for (std::string s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(b64decode_lenient(b64encode(s)), s);
}

TEST(Utf8, StrictAndLenient) {
    EXPECT_TRUE(is_strict_utf8("2.2.1"));
    EXPECT_TRUE(is_strict_utf8("Trạng thái 😀"));
    EXPECT_FALSE(is_strict_utf8("\xff"));
    EXPECT_FALSE(is_strict_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_strict_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_strict_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_strict_utf8("\xe1\x80"));          // cut short
    EXPECT_EQ(utf8_drop_invalid("12\xff" "3\xe1\x80"), "123");
    EXPECT_EQ(utf8_drop_invalid("\xe1\xba\xa1\x80" "b"), "\xe1\xba\xa1" "b");
}

TEST(Strip, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(py_strip("  123 \t"), "123");
    EXPECT_EQ(py_strip("\xc2\xa0" "12 3\xe3\x80\x80"), "12 3");  // no-break and ideographic spaces
    EXPECT_EQ(py_strip("\x1c" "a\x1f"), "a");
    EXPECT_EQ(py_strip(""), "");
}

TEST(HasNumbers, UnicodeDigitProperty) {
    struct Case { const char* text; bool digit; };
    const Case cases[] = {
        {"", false}, {"abc def", false}, {"abc1", true}, {"9", true},
        {"\xd9\xa3", true},        // Arabic-Indic three
        {"x\xc2\xb2", true},       // superscript two
        {"\xe2\x85\xa0", false},   // Roman numeral one: numeric, not a digit
        {"\xc2\xbd", false},       // one half
    };
    for (const auto& c : cases) EXPECT_EQ(has_numbers(c.text), c.digit) << c.text;
}

TEST(Lines, EveryLineEndEndsALine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_lines_keep_empty(""), V{""});
    EXPECT_EQ(split_lines_keep_empty("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(split_lines_keep_empty("a\n"), (V{"a", ""}));
    EXPECT_EQ(split_lines_keep_empty("\r\n\r\n"), (V{"", "", ""}));
}
