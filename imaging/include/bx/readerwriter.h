#pragma once

#include <bx/error.h>

#include <cstdint>

namespace bx {

// Origin of a seek.
struct Whence {
    enum Enum {
        Begin = 0,
        Current = 1,
        End = 2,
    };
};
static_assert(Whence::Begin == 0 && Whence::Current == 1 && Whence::End == 2,
              "seek origins are passed as these values");

// Byte sink. write stores size bytes (size >= 0) and returns how many it stored; a writer that
// fails records the failure in err (which may be null) and returns fewer.
class WriterI {
public:
    constexpr WriterI() = default;
    virtual ~WriterI() = default;

    virtual std::int32_t write(const void* data, std::int32_t size, Error* err) = 0;

protected:
    WriterI(const WriterI&) = default;
    WriterI& operator=(const WriterI&) = default;
};

// Positionable stream. seek moves the position by offset from whence and returns the new one.
class SeekerI {
public:
    constexpr SeekerI() = default;
    virtual ~SeekerI() = default;

    virtual std::int64_t seek(std::int64_t offset, Whence::Enum whence) = 0;

protected:
    SeekerI(const SeekerI&) = default;
    SeekerI& operator=(const SeekerI&) = default;
};

}  // namespace bx
