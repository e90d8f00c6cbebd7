#include "imageio/orientation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Stored as two rows, "ABC" over "DEF": each pixel's blue byte is its letter.
TPicture32 Letters()
{
    TPicture32 picture(3, 2);
    const std::string letters = "ABCDEF";
    for (int i = 0; i < 6; ++i)
        picture.Pixels[std::size_t(i)] = JoinPixel(255, 0, 0, std::uint8_t(letters[std::size_t(i)]));
    return picture;
}

std::vector<std::string> Rows(const TPicture32& picture)
{
    std::vector<std::string> rows;
    for (int y = 0; y < picture.Height; ++y) {
        std::string row;
        for (int x = 0; x < picture.Width; ++x)
            row += char(picture.At(x, y) & 0xFF);
        rows.push_back(row);
    }
    return rows;
}

struct Case {
    int orientation;
    std::vector<std::string> shown; // rows top first
};

class OrientPictureTest : public ::testing::TestWithParam<Case> {};

TEST_P(OrientPictureTest, ShowsTheStoredPictureUpright)
{
    const Case& c = GetParam();
    const TPicture32 shown = OrientPicture(Letters(), c.orientation);
    EXPECT_EQ(Rows(shown), c.shown);
    int width = 3, height = 2;
    OrientedSize(c.orientation, width, height);
    EXPECT_EQ(width, shown.Width);
    EXPECT_EQ(height, shown.Height);
}

// Rows as a camera held that way shows them: the stored first row lies along the top (1 to 4),
// the left (5, 8) or the right (6, 7).
INSTANTIATE_TEST_SUITE_P(AllValues, OrientPictureTest,
                         ::testing::Values(Case{1, {"ABC", "DEF"}}, Case{2, {"CBA", "FED"}}, Case{3, {"FED", "CBA"}},
                                           Case{4, {"DEF", "ABC"}}, Case{5, {"AD", "BE", "CF"}},
                                           Case{6, {"DA", "EB", "FC"}}, Case{7, {"FC", "EB", "DA"}},
                                           Case{8, {"CF", "BE", "AD"}}, Case{0, {"ABC", "DEF"}},
                                           Case{9, {"ABC", "DEF"}}, Case{-6, {"ABC", "DEF"}}));

TEST(OrientPicture, EmptyPictureStaysEmpty) { EXPECT_TRUE(OrientPicture(TPicture32(), 6).Empty()); }

} // namespace
