// The library's UTF-16 texts as program text.
#include "textconversion.h"

#include <gtest/gtest.h>

#include <string>

using namespace explorer;

TEST(wide_to_string, units_become_utf8_one_by_one_up_to_the_first_zero)
{
    const char16_t symbol[] = {u'E', u'U', u'R', u'U', u'S', u'D', 0, u'X', u'Y'};
    EXPECT_EQ(wideToString(symbol), "EURUSD");
    const char16_t empty[] = {0, u'A'};
    EXPECT_EQ(wideToString(empty), "");
    const char16_t mixed[] = {0x7F, 0x80, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0};
    EXPECT_EQ(wideToString(mixed), "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF");
    const char16_t pair[] = {0xD83D, 0xDE00, 0}; // a surrogate pair: each unit encoded alone
    EXPECT_EQ(wideToString(pair), "\xED\xA0\xBD\xED\xB8\x80");
}
