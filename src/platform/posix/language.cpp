#include "platform/system.h"

namespace platform {

std::string ui_language() {
    // LANGUAGE is a colon-separated priority list; only its first entry counts.
    std::string language = get_env("LANGUAGE");
    language = language.substr(0, language.find(':'));
    if (!language.empty()) return language;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = get_env(name);
        if (!value.empty()) return value;
    }
    return {};
}

std::string collation_locale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        std::string value = get_env(name);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace platform
