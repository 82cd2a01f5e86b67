/*
 * Reads a command line that is only a decimal number, trimming spaces, tabs and line breaks at
 * both ends and refusing any other character or more than nine digits.
 */
#include "CommandLine.h"

namespace {
// Nine digits always fit an int32_t.
const size_t kMaxDigits = 9;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool ParseInstanceNumber(const std::string& commandLine, int32_t& number)
{
    size_t first = 0, last = commandLine.size();
    while (first < last && IsBlank(commandLine[first])) ++first;
    while (last > first && IsBlank(commandLine[last - 1])) --last;
    if (first == last || last - first > kMaxDigits) return false;
    int32_t value = 0;
    for (size_t i = first; i < last; ++i) {
        const char c = commandLine[i];
        if (c < '0' || c > '9') return false;
        // With nine digits at most, value stays at or below 999999999, so this never overflows.
        value = value * 10 + (c - '0');
    }
    number = value;
    return true;
}
