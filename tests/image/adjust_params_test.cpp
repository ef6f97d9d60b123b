#include "image/adjust/adjust_params.h"

#include <gtest/gtest.h>

namespace orvane::image {
namespace {

    TEST(AdjustParamsDecode, EmptyObjectGivesTheDefaults)
    {
        auto params = adjust_params_from_text("{}");
        ASSERT_TRUE(params) << params.error();
        EXPECT_EQ(*params, AdjustParams {});
        EXPECT_EQ(params->shadows_range, 50);
        EXPECT_EQ(params->highlights_range, 50);
        EXPECT_TRUE(params->is_identity());
    }

    TEST(AdjustParamsDecode, ReadsEveryKeyByItsName)
    {
        // Each key set to a value of its own, so a key wired to the wrong
        // member shows.
        const char* text = R"({"brightness":1,"contrast":2,"saturation":3,"vibrance":4,"temperature":5,"tint":6,
            "shadows":7,"highlights":8,"shadows_range":9,"highlights_range":10,"clarity":11,"sharpen":12,
            "invert":true,"auto_contrast":true,"auto_level":true,"auto_color":true,"hdr_enabled":true,"hdr":18,
            "hdr_vibrance":19,"exposure":20,"gamma":21,"blacks":22,"whites":23,"hue":24,"balance_cr":25,
            "balance_mg":26,"balance_yb":27,"dodge":28,"burn":29,"vivid":-2147483648})";
        auto params = adjust_params_from_text(text);
        ASSERT_TRUE(params) << params.error();
        EXPECT_EQ(adjust_params_to_json(*params),
            R"({"brightness":1,"contrast":2,"saturation":3,"vibrance":4,"temperature":5,"tint":6,)"
            R"("shadows":7,"highlights":8,"shadows_range":9,"highlights_range":10,"clarity":11,"sharpen":12,)"
            R"("invert":true,"auto_contrast":true,"auto_level":true,"auto_color":true,"hdr_enabled":true,"hdr":18,)"
            R"("hdr_vibrance":19,"exposure":20,"gamma":21,"blacks":22,"whites":23,"hue":24,"balance_cr":25,)"
            R"("balance_mg":26,"balance_yb":27,"dodge":28,"burn":29,"vivid":-2147483648})");
    }

    TEST(AdjustParamsDecode, RefusesWhatIsNotItsType)
    {
        struct Case {
            const char* text;
            const char* error;
        };
        const Case cases[] = {
            { R"({"brightness":12.5})", "invalid type: floating point `12.5`, expected i32" },
            { R"({"brightness":10.0})", "invalid type: floating point `10.0`, expected i32" },
            { R"({"brightness":"12"})", "invalid type: string \"12\", expected i32" },
            { R"({"brightness":2147483648})", "invalid value: integer `2147483648`, expected i32" },
            { R"({"brightness":-2147483649})", "invalid value: integer `-2147483649`, expected i32" },
            { R"({"invert":1})", "invalid type: integer `1`, expected a boolean" },
            { R"({"hdr_enabled":null})", "invalid type: null, expected a boolean" },
            { R"({"brightness":1,"brightness":1})", "duplicate field `brightness`" },
            { R"("brightness")", "invalid type: string \"brightness\", expected struct AdjustParams" },
            { "7", "invalid type: integer `7`, expected struct AdjustParams" },
            { "null", "invalid type: null, expected struct AdjustParams" },
            { "[1]", "invalid type: sequence, expected struct AdjustParams" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            auto params = adjust_params_from_text(c.text);
            ASSERT_FALSE(params);
            EXPECT_EQ(params.error(), c.error);
        }
    }

    TEST(AdjustParamsDecode, IgnoresUnknownKeys)
    {
        auto params = adjust_params_from_text(R"({"sparkle":[1,{"a":2}],"contrast":20,"sparkle2":"x"})");
        ASSERT_TRUE(params) << params.error();
        AdjustParams expected;
        expected.contrast = 20;
        EXPECT_EQ(*params, expected);
        // A repeated unknown key is no field of ours, so no duplicate.
        EXPECT_TRUE(adjust_params_from_text(R"({"x":1,"x":2})"));
    }

    TEST(AdjustParamsIdentity, CountsValuesOnlyAndRangesNever)
    {
        struct Case {
            const char* text;
            bool identity;
        };
        const Case cases[] = {
            { R"({"shadows_range":0,"highlights_range":100})", true },
            { R"({"hdr_enabled":true})", true },
            { R"({"hdr_enabled":false,"hdr":40})", true },
            { R"({"hdr_enabled":false,"hdr_vibrance":40})", true },
            { R"({"hdr_enabled":true,"hdr":40})", false },
            { R"({"hdr_enabled":true,"hdr_vibrance":1})", false },
            { R"({"hdr_enabled":true,"hdr":-3,"hdr_vibrance":-3})", false },
            { R"({"sharpen":-5})", false },
            { R"({"exposure":1})", false },
            { R"({"hdr_enabled":true,"exposure":1})", false },
            { R"({"invert":true})", false },
            { R"({"auto_contrast":true})", false },
            { R"({"auto_level":true})", false },
            { R"({"auto_color":true})", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            auto params = adjust_params_from_text(c.text);
            ASSERT_TRUE(params) << params.error();
            EXPECT_EQ(params->is_identity(), c.identity);
        }
        // Every numeric value but the ranges breaks the identity on its own.
        const char* keys[] = { "brightness", "contrast", "saturation", "vibrance", "temperature", "tint", "shadows",
            "highlights", "clarity", "sharpen", "gamma", "blacks", "whites", "hue", "balance_cr", "balance_mg",
            "balance_yb", "dodge", "burn", "vivid", "exposure" };
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            auto params = adjust_params_from_text(std::string("{\"") + key + "\":-1}");
            ASSERT_TRUE(params) << params.error();
            EXPECT_FALSE(params->is_identity());
        }
    }

}
}
