#include "capture/frozen_image.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    TEST(FrozenPixels, TheTextIsTheHeldImagesPixelsAndOnlyWhileItIsHeld)
    {
        FrozenStore store;
        EXPECT_FALSE(store.base64_of(1)) << "an empty store answers nothing";
        RgbaImage image = RgbaImage::blank(1, 1);
        image.pixels = { 1, 2, 3, 255 };
        auto first = store.set(image);
        EXPECT_EQ(store.base64_of(first), "AQID/w==");
        EXPECT_FALSE(store.base64_of(first + 1)) << "a number not given out yet";

        RgbaImage wider = RgbaImage::blank(2, 1);
        wider.pixels = { 0, 0, 0, 255, 255, 255, 255, 255 };
        auto second = store.set(wider);
        EXPECT_FALSE(store.base64_of(first)) << "an older image's number never serves the newer one";
        EXPECT_EQ(store.base64_of(second), "AAAA//////8=");
        store.clear();
        EXPECT_FALSE(store.base64_of(second));
    }

}
}
