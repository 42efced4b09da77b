/*
 * Turns a profile's name into a file name byte by byte, refusing a name it cannot map before
 * anything touches the disk.
 */
#include "app/profiles/profile_file_name.hpp"

namespace qv {

namespace {

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '.' || c == '-';
}

}  // namespace

Result<std::string> profile_file_name(std::string_view name) {
    if (name.find_first_not_of(' ') == std::string_view::npos) return Err{"A profile needs a name"};
    if (name == "." || name == "..") return Err{"\"" + std::string(name) + "\" cannot be a profile name"};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size() + 5);
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unsigned, so a byte such as 0xC3 is not negative: it passes the control check and its
        // halves index kHex, giving %C3.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return Err{"A profile name cannot hold control characters"};
        // '%' is not kept either, so "a%41" becomes a%2541.json and cannot meet the file of
        // another name.
        if (kept_as_is(c) && !(i == 0 && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    out += ".json";
    if (out.size() > kMaxProfileFileName) return Err{"The profile name is too long (at most 245 letters, digits and spaces; other characters count 3 for each byte)"};
    return out;
}

}  // namespace qv
