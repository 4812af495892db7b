// SPDX-License-Identifier: BSD-2-Clause
// The one exception type of the reference host: a one-line message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace zorbit::host {

class HostError : public std::runtime_error {
  public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// Control bytes as C escapes (\n, \t, \r, \xHH), so that a text that came from outside (a
// file name, a URL in a file, a library's message) keeps a message on one line.
inline std::string escape_controls(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            escaped += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A file name as messages show it: in double quotes, with its quotes and backslashes escaped
// as well as its control bytes.
inline std::string quoted(const std::string& name) {
    std::string result = "\"";
    for (char c : name) {
        result +=
            c == '"' || c == '\\' ? std::string("\\") + c : escape_controls(std::string(1, c));
    }
    return result + "\"";
}

}  // namespace zorbit::host
