#pragma once

#include <cstdint>

namespace tarnwick {

// Outcome of a platform file service. The services produce no other values and carry no detail
// of the cause: every failure is IoError.
enum class ErrorCode : std::uint8_t {
    None = 0,
    IoError = 1,
};

// Plain result record returned by value. A success has ok true and ErrorCode::None; a failure has
// ok false, an empty value and ErrorCode::IoError. Tell an empty success from a failure by ok.
template <typename T>
struct Result {
    bool ok = false;
    T value{};
    ErrorCode error = ErrorCode::IoError;
};

template <>
struct Result<void> {
    bool ok = false;
    ErrorCode error = ErrorCode::IoError;
};

}  // namespace tarnwick
