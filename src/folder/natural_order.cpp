#include "folder/natural_order.h"

#include <algorithm>
#include <cstddef>

#include "platform/collation.h"

namespace {

unsigned char fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

struct Keyed {
    std::string key;
    std::string name;
};

}  // namespace

void sort_natural(std::vector<std::string>& names, const std::string& locale) {
    // Without a collator every key is empty and the bytes alone decide.
    platform::NameCollatorPtr collator = platform::open_name_collator(locale);
    std::vector<Keyed> keyed(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (collator) platform::collation_key(*collator, names[i], keyed[i].key);
        keyed[i].name = std::move(names[i]);
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (int order = a.key.compare(b.key)) return order < 0;
        return a.name < b.name;
    });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].name);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (fold(a[k]) != fold(b[k])) return false;
    return true;
}
