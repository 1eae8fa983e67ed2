// bx::Error: the first error recorded stays.
#include <bx/error.h>
#include <gtest/gtest.h>

namespace {

TEST(Error, StartsOk) {
    const bx::Error err;
    EXPECT_TRUE(err.isOk());
    EXPECT_EQ(err.code(), 0u);
    EXPECT_STREQ(err.message(), "");
}

TEST(Error, FirstErrorWins) {
    bx::Error err;
    err.setError(0, "not an error");  // a zero code records nothing
    EXPECT_TRUE(err.isOk());
    err.setError(7, "first");
    err.setError(9, "second");
    EXPECT_FALSE(err.isOk());
    EXPECT_EQ(err.code(), 7u);
    EXPECT_STREQ(err.message(), "first");

    bx::Error unnamed;
    unnamed.setError(3, nullptr);
    EXPECT_EQ(unnamed.code(), 3u);
    EXPECT_STREQ(unnamed.message(), "");
}

}  // namespace
