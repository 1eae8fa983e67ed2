#include "printable_name.h"

namespace tarnwick::tools {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string printable_name(const char* name) {
    if (name == nullptr) {
        return std::string();
    }
    bool has_control = false;
    for (const char* p = name; *p != '\0'; ++p) {
        has_control = has_control || is_control(static_cast<unsigned char>(*p));
    }
    if (!has_control) {
        return std::string(name);
    }
    static const char k_hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\\':
                text += "\\\\";
                break;
            default:
                if (is_control(c)) {
                    text += "\\x";
                    text += k_hex[c >> 4];
                    text += k_hex[c & 0xF];
                } else {
                    text += static_cast<char>(c);
                }
        }
    }
    return text;
}

}  // namespace tarnwick::tools
