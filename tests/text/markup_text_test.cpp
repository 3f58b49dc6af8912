#include "text/markup_text.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(MarkupEscaped, ReferencesMarkupAndBlanksForbiddenControls) {
    EXPECT_EQ(gw::markup_escaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f");
    // XML 1.0 has no place for these even as references; tab, newline and return stay.
    EXPECT_EQ(gw::markup_escaped(std::string("x\x01y\x1f\t\n\r\0z", 9)), "x y \t\n\r z");
    EXPECT_EQ(gw::markup_escaped("Jacke \xc3\xa9t\xc3\xa9"), "Jacke \xc3\xa9t\xc3\xa9");
}
