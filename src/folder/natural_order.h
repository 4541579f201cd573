#pragma once
// Natural order of file names, as the user's file manager sorts them.

#include <string>
#include <string_view>
#include <vector>

// Sorts by the collation of `locale` (see platform/collation.h: letters without regard to case,
// accents counting, digit runs by value); names it finds equal are ordered by their bytes, so
// only identical names tie and every sort gives one order. Each name's key is made once.
void sort_natural(std::vector<std::string>& names, const std::string& locale);
