// The drawing value types at the ends of their ranges: rectangles that span
// the whole integer range or are turned inside out there, and fonts of
// extreme heights. Run under the sanitizer build these catch overflowing
// arithmetic; everywhere they check the values that come out.
#include <gtest/gtest.h>

#include <QRect>
#include <limits>

#include "Graphics.h"

namespace {

constexpr int kLo = std::numeric_limits<int>::min();
constexpr int kHi = std::numeric_limits<int>::max();

// Width and Height are the exact differences, saturated at the integer
// limits; ToQRect keeps the corners (QRect's right and bottom inclusive) and
// is empty exactly when the rectangle is; FromQRect gives the rectangle back.
TEST(Rect, ExtentsAndQRectAtTheIntegerLimits) {
    struct Case {
        TRect r;
        int width, height;
    };
    const Case cases[] = {
        {Rect(0, 0, 10, 5), 10, 5},
        {Rect(5, 5, 5, 5), 0, 0},
        {Rect(10, 20, 0, 0), -10, -20},
        {Rect(kLo, kLo, kHi, kHi), kHi, kHi},
        {Rect(kHi, kHi, kLo, kLo), kLo, kLo},
        {Rect(kLo, 0, 0, kHi), kHi, kHi},
        {Rect(-1, kLo, kHi, 0), kHi, kHi},
        {Rect(kHi - 1, kLo, kHi, kLo + 1), 1, 1},
        {Rect(kLo, kLo, kLo, kLo), 0, 0},
        {Rect(0, 0, kLo, kLo), kLo, kLo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.Left << ", " << c.r.Top << ", " << c.r.Right << ", " << c.r.Bottom);
        EXPECT_EQ(c.r.Width(), c.width);
        EXPECT_EQ(c.r.Height(), c.height);
        const QRect q = c.r.ToQRect();
        EXPECT_EQ(q.isEmpty(), c.r.IsEmpty());
        if (c.r.Right > kLo && c.r.Bottom > kLo) {
            EXPECT_EQ(q.topLeft(), QPoint(c.r.Left, c.r.Top));
            EXPECT_EQ(q.bottomRight(), QPoint(c.r.Right - 1, c.r.Bottom - 1));
            EXPECT_EQ(TRect::FromQRect(q), c.r);
        }
    }
    // A QRect reaching the last integer ends its TRect there.
    EXPECT_EQ(TRect::FromQRect(QRect(QPoint(kLo, -3), QPoint(kHi, kHi))), Rect(kLo, -3, kHi, kHi));
    EXPECT_EQ(TRect::FromQRect(QRect(3, 4, 5, 6)), Rect(3, 4, 8, 10));
}

// Every height, the lowest included, gives a pixel size of at least 1 that
// grows with the height and the device's resolution; Size and SetSize keep
// within the integers.
TEST(Font, ExtremeHeightsGiveUsablePixelSizes) {
    struct Case {
        int height;
        int pixels96;  // pixel size on a 96 dpi device
        int points;
    };
    const Case cases[] = {
        {kLo, kHi, 1610612736}, {kLo + 1, kHi, 1610612735}, {-1000000, 1000000, 750000},
        {-11, 11, 8},           {-1, 1, 1},                 {0, 1, 0},
        {1, 1, -1},             {8, 7, -6},                 {kHi, 1879048191, -1610612735},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        TFont f;
        f.SetHeight(c.height);
        EXPECT_EQ(f.ToQFont().pixelSize(), c.pixels96);
        for (double dpi : {1.0, 96.0, 600.0, 1e300, 0.0, -96.0}) {
            const int px = f.ToQFont(dpi).pixelSize();
            EXPECT_GE(px, 1) << dpi;
            if (dpi > 96) {
                EXPECT_GE(px, c.pixels96) << dpi;
            }
        }
        EXPECT_EQ(f.Size(), c.points);
    }
    TFont f;
    f.SetSize(kLo);
    EXPECT_EQ(f.Height(), kHi);
    f.SetSize(kHi);
    EXPECT_EQ(f.Height(), -kHi);
}

}  // namespace
