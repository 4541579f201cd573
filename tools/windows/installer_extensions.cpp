// Host tool of the Windows build: writes the extensions the installer registers as an NSIS
// include, a macro that applies another macro to each of them:
//   !macro TAVREL_FOR_EACH_EXTENSION action
//     !insertmacro ${action} ".jpg"
//     ...
//   installer_extensions OUTPUT.nsh
//
// The list is the folder listing's own, built by its own code, with the codecs of a Windows
// machine that has the Store's image extensions: every extension with a known file type.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "folder/mime_types.h"
#include "folder/supported_formats.h"

namespace platform {

const std::vector<std::string>& codec_extensions() {
    static const std::vector<std::string> extensions = extensions_with_known_types();
    return extensions;
}

// Such a machine decodes every extension it lists.
bool extension_decodable(std::string_view) { return true; }

}  // namespace platform

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: installer_extensions OUTPUT.nsh\n", stderr);
        return 2;
    }
    std::string text = "; Written by installer_extensions from the folder listing's extensions.\n"
                       "!macro TAVREL_FOR_EACH_EXTENSION action\n";
    for (const std::string& extension : supported_extensions())
        text += "  !insertmacro ${action} \"" + extension + "\"\n";
    text += "!macroend\n";
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
