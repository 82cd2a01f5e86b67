// What the program's command line asks for. Windows runs the program with
// a file's path when one is dropped on its icon or opened with it; only a
// plain number makes a numbered test instance.
#pragma once

#include <cstdint>
#include <string>

// True, with the number, when the whole command line (in the ANSI code page)
// is one decimal number of at most nine digits, white space around it
// allowed; anything else, an empty line included, is the normal start.
bool ParseInstanceNumber(const std::string& commandLine, int32_t& number);
