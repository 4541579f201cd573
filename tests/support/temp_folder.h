#pragma once
// A fresh folder under $TMPDIR (or /tmp; on Windows the temporary folder) for one test,
// removed with everything in it.

#include <string>
#include <string_view>

struct TempFolder {
    std::string path;  // UTF-8, no trailing separator

    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // path + separator + name
    std::string file(std::string_view name) const;
    // Writes bytes to file(name) and returns that path.
    std::string write(std::string_view name, std::string_view bytes) const;
};

// Whole contents of a file; empty when it cannot be read.
std::string read_whole_file(const std::string& path);
