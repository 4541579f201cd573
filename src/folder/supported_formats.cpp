/*
 * Builds the list of extensions the viewer lists from the ones the platform's codecs declare,
 * normalised to lower case with a leading dot, followed by eight fixed ones. It also answers
 * whether the extension of a path is both on that list and decodable on this machine. The list is
 * built once, on first use, and is only read afterwards.
 */
#include "folder/supported_formats.h"

#include <algorithm>
#include <array>

#include "platform/imaging.h"

namespace {

constexpr std::array<std::string_view, 8> always_listed = {
    ".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp", ".gif"};

// Only A to Z change, as towlower does in the C locale.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void append_once(std::vector<std::string>& list, std::string extension) {
    // Rejects an empty string and a bare dot, either of which the normalising in
    // build_extension_list can leave behind.
    if (extension.size() > 1 && std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(std::move(extension));
}

}  // namespace

std::vector<std::string> build_extension_list(const std::vector<std::string>& codec_extensions) {
    std::vector<std::string> list;
    for (const std::string& piece : codec_extensions) {
        std::string extension = lower_ascii(piece);
        // "JPG" becomes ".jpg"; an empty piece gets no dot and is then dropped by append_once.
        if (!extension.empty() && extension.front() != '.') extension.insert(0, 1, '.');
        append_once(list, std::move(extension));
    }
    // The fixed eight come last, and each is skipped when a codec has already declared it.
    for (std::string_view extension : always_listed) append_once(list, std::string(extension));
    return list;
}

const std::vector<std::string>& supported_extensions() {
    // A function-local static, so the platform is asked for its codecs only on the first call.
    static const std::vector<std::string> list = build_extension_list(platform::codec_extensions());
    return list;
}

bool is_supported_image(std::string_view path) {
    if (path.empty()) return false;
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::size_t separator = path.find_last_of("\\/");
    // A dot before the last separator belongs to a folder name, as in "a.b/c", so the path has no
    // extension.
    if (separator != std::string_view::npos && separator > dot) return false;
    std::string extension = lower_ascii(path.substr(dot));
    const std::vector<std::string>& list = supported_extensions();
    return std::find(list.begin(), list.end(), extension) != list.end() &&
           platform::extension_decodable(extension);
}
