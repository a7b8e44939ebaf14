// The behaviour every editor text must show, whatever box holds it. A test binary includes
// this and instantiates it for its implementation with
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, EditorTextContract, Factory);
// where Factory::make(capacity) returns a std::unique_ptr to a textcore::EditorText.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editortext.h"
#include "errors.h"
#include "search.h"

template <typename Factory>
class EditorTextContract : public ::testing::Test {
  protected:
    std::unique_ptr<textcore::EditorText> make(std::size_t capacity = 1 << 20) {
        return Factory::make(capacity);
    }
};

TYPED_TEST_SUITE_P(EditorTextContract);

TYPED_TEST_P(EditorTextContract, StartsEmptyAndTakesTheNormalisedText) {
    auto text = this->make();
    EXPECT_EQ(text->text(), "");
    text->replaceText(std::string("a\nb\rc\r\nd\0e\xff", 11));
    EXPECT_EQ(text->text(), std::string("a\r\nb\r\nc\r\nd\0e\xff", 13));
    EXPECT_EQ(text->length(), 13u);
    text->replaceText("");
    EXPECT_EQ(text->text(), "");
}

TYPED_TEST_P(EditorTextContract, TextBeyondTheCapacityFailsAndLeavesTheTextAlone) {
    auto text = this->make(8);
    text->replaceText("abc");
    EXPECT_THROW(
        {
            try {
                text->replaceText("1234\n567");
            } catch (const textcore::InvalidOperation& e) {
                EXPECT_STREQ(e.what(), "Text exceeds memo capacity");
                throw;
            }
        },
        textcore::InvalidOperation);
    EXPECT_EQ(text->text(), "abc");
    text->replaceText("123456\n");  // exactly 8 once normalised
    EXPECT_EQ(text->text(), "123456\r\n");
}

// The box searches its own storage; it must find exactly what a search of its text finds.
TYPED_TEST_P(EditorTextContract, FindsWhatASearchOfItsTextFinds) {
    auto text = this->make();
    text->replaceText(std::string("ab\nabc\0\xff abc", 12));
    const std::string held = text->text();
    const std::vector<std::string> patterns{"abc", "b\r\na",  "\r\n", std::string("\0\xff", 2),
                                            "c",   "abc abc", "",     "zz",
                                            held,  held + "x"};
    for (const std::string& pattern : patterns) {
        EXPECT_EQ(text->findFirst(pattern), textcore::findFirst(pattern, held))
            << testing::PrintToString(pattern);
    }
    EXPECT_EQ(text->findFirst("abc"), 5u);
    text->replaceText("");
    EXPECT_EQ(text->findFirst("a"), 0u);
}

REGISTER_TYPED_TEST_SUITE_P(EditorTextContract, StartsEmptyAndTakesTheNormalisedText,
                            TextBeyondTheCapacityFailsAndLeavesTheTextAlone,
                            FindsWhatASearchOfItsTextFinds);
