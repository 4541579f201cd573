#pragma once
// setenv and unsetenv for the Windows test build (forced include): the CRT's _putenv_s also
// sets the process environment that GetEnvironmentVariableW reads.

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
