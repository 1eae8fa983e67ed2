#pragma once

#include <cstdint>

namespace bx {

// Error record passed down through a chain of calls. A zero code means no error. The first
// error recorded stays: later ones are ignored, so the record tells the root cause.
class Error {
public:
    constexpr Error() = default;

    // Records code and message unless an error is already recorded. A zero code records
    // nothing. message must outlive the record (the layer passes string literals).
    void setError(std::uint32_t code, const char* message) {
        if (m_code != 0 || code == 0) {
            return;
        }
        m_code = code;
        m_message = message != nullptr ? message : "";
    }

    bool isOk() const { return m_code == 0; }
    std::uint32_t code() const { return m_code; }
    // "" while no error is recorded.
    const char* message() const { return m_message; }

private:
    std::uint32_t m_code = 0;
    const char* m_message = "";
};

}  // namespace bx
