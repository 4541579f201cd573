#pragma once
// Natural order of file names: digit runs by value, letters without regard to case.

#include <string_view>

// <0, 0 or >0. Digit runs compare by value (any length, leading zeros ignored), ASCII letters
// case-insensitively, other bytes as they are. Names equal that way fall back to a byte
// comparison, so only identical strings compare 0 and every sort gives one order.
int natural_compare(std::string_view a, std::string_view b);

inline bool natural_less(std::string_view a, std::string_view b) {
    return natural_compare(a, b) < 0;
}

// Case-insensitive equality over ASCII letters; other bytes compare exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b);
