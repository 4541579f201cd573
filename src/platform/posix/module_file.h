#pragma once
// Parts whose libraries are large are built as modules in <prefix>/lib/tavrel and loaded by the
// first call that needs one, so that the first picture does not wait for loading them.

// The one symbol a module exports: a function returning its table of functions.
#define TAVREL_MODULE_ENTRY __attribute__((visibility("default")))

namespace platform::posix {

// `symbol` of lib/tavrel/<file> beside the executable's bin folder, loading the module; null
// when either cannot be found (said on stderr). Found from the executable's own location, never
// from the environment or the working folder.
void* module_symbol(const char* file, const char* symbol);

}  // namespace platform::posix
