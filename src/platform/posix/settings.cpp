#include "platform/system.h"

namespace platform {

std::string setting_location(std::string_view name) {
    const std::string dir = config_dir();
    return dir.empty() ? std::string() : dir + "/tavrel/" + std::string(name);
}

bool read_setting(const std::string& location, std::string& bytes, std::size_t max_bytes) {
    return read_file(location, bytes, max_bytes);
}

bool write_setting(const std::string& location, std::string_view bytes) {
    return write_file_atomically(location, bytes);
}

}  // namespace platform
