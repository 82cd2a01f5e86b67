// Which command lines make a numbered test instance: only a plain number.
// Anything else Windows may pass, a dropped file's path above all, is a
// normal start.
#include <gtest/gtest.h>

#include <string>

#include "CommandLine.h"

TEST(InstanceNumber, OnlyAWholeDecimalNumberIsOne)
{
    const struct {
        const char* line;
        bool numbered;
        int32_t number;
    } cases[] = {
        {"2", true, 2},
        {"0", true, 0},
        {"  17\t", true, 17},
        {"007", true, 7},
        {"999999999", true, 999999999},
        {"", false, 0},
        {"   ", false, 0},
        {"C:\\notes.txt", false, 0},
        {"\"C:\\Users\\Bob\\My Documents\\notes.txt\"", false, 0},
        {"abc", false, 0},
        {"2abc", false, 0},
        {"2 3", false, 0},
        {"-1", false, 0},
        {"+2", false, 0},
        {"1234567890", false, 0},
        {"enc_resource", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t number = -5;
        EXPECT_EQ(c.numbered, ParseInstanceNumber(c.line, number));
        EXPECT_EQ(c.numbered ? c.number : -5, number);
    }
}
