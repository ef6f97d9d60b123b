#include "templates/template_records.h"
#include "templates/vault_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::templates {

TEST(VaultHeaderFile, WritesTheExactPrettyForm)
{
    VaultMeta meta { 1, { "c2FsdA==", 65536, 3, 1 }, "dmVy", std::nullopt, std::nullopt };
    EXPECT_EQ(write_vault_meta(meta),
        "{\n  \"v\": 1,\n  \"kdf\": {\n    \"salt_b64\": \"c2FsdA==\",\n    \"m_kib\": 65536,\n    \"t\": 3,\n"
        "    \"p\": 1\n  },\n  \"verifier_b64\": \"dmVy\",\n  \"pin_kdf\": null,\n  \"pin_verifier_b64\": null\n}");
    meta.pin_kdf = KdfMeta { "cGlu", 65536, 3, 1 };
    meta.pin_verifier_b64 = "cHY=";
    auto back = parse_vault_meta(write_vault_meta(meta));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, meta);
    EXPECT_EQ(write_legacy_since({ 1700000000123 }), "{\"first_seen_ms\":1700000000123}");
}

TEST(VaultHeaderFile, ReadsObjectsAndArraysAndRefusesTheRest)
{
    const std::string kdf = R"({"salt_b64":"c2FsdA==","m_kib":65536,"t":3,"p":1})";
    struct Case {
        std::string text;
        bool loads;
    };
    for (const Case& c : std::vector<Case> {
             { R"({"v":1,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"})", true },
             { R"({"v":7,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy","extra":[1,{"a":2}]})", true },
             { R"({"v":1,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy","pin_kdf":null,"pin_verifier_b64":null})" "\n\n", true },
             { R"([1,["c2FsdA==",65536,3,1],"dmVy"])", true },
             { R"([1,["c2FsdA==",65536,3,1],"dmVy",null,null])", true },
             { R"([1,["c2FsdA==",65536,3,1]])", false },
             { R"([1,["c2FsdA==",65536,3,1],"dmVy",null,null,1])", false },
             { R"({"v":-1,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"})", false },
             { R"({"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"})", false },
             { R"({"v":1,"kdf":)" + kdf + R"(,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"})", false },
             { R"({"v":1,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"}{})", false },
             { "\xEF\xBB\xBF" R"({"v":1,"kdf":)" + kdf + R"(,"verifier_b64":"dmVy"})", false },
             { R"("header")", false },
             { R"({"v":1,"kdf":)" + kdf.substr(0, 20), false },
         }) {
        auto meta = parse_vault_meta(c.text);
        EXPECT_EQ(meta.has_value(), c.loads) << c.text;
    }
    auto legacy = parse_legacy_since("[5]");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->first_seen_ms, 5u);
    EXPECT_FALSE(parse_hello_wrap(R"({"v":1,"cred":"c","challenge_b64":"a","verifier_fp":"f"})"));
}

TEST(TemplateRecords, WritesTheFileFormByteForByte)
{
    auto groups = parse_template_groups(
        R"([{"id":"g1","name":"Mail","items":[{"id":"t1","title":"Hi","text":"Hello","b":2,"a":[true]}],"popup_rank":null,"color":"red"},)"
        R"({"id":"g2","name":"Empty","kind":"vault","items":[],"popup_rank":4}])");
    ASSERT_TRUE(groups) << groups.error();
    EXPECT_EQ(write_template_groups(*groups),
        "[\n  {\n    \"id\": \"g1\",\n    \"name\": \"Mail\",\n    \"kind\": \"text\",\n    \"items\": [\n      {\n"
        "        \"id\": \"t1\",\n        \"title\": \"Hi\",\n        \"text\": \"Hello\",\n        \"secret\": false,\n"
        "        \"a\": [\n          true\n        ],\n        \"b\": 2\n      }\n    ],\n    \"color\": \"red\"\n  },\n"
        "  {\n    \"id\": \"g2\",\n    \"name\": \"Empty\",\n    \"kind\": \"vault\",\n    \"items\": [],\n"
        "    \"popup_rank\": 4\n  }\n]");
    auto empty = parse_template_groups(" [] ");
    ASSERT_TRUE(empty);
    EXPECT_EQ(write_template_groups(*empty), "[]");
}

TEST(TemplateRecords, RefusesBadFilesNamingTheFaultAndPlace)
{
    struct Case {
        std::string text, error_start;
    };
    const std::string item = R"({"id":"t","title":"","text":"")";
    for (const Case& c : std::vector<Case> {
             { R"([{"id":"g","id":"h","name":"n","items":[]}])", "duplicate field `id` at line 1 column" },
             { R"([{"id":"g"}])", "missing field `name` at line 1 column" },
             { "[" R"({"id":"g","name":"n","items":[)" + item + R"(,"rank":-1}]}])", "invalid value: integer `-1`, expected u32" },
             { "[" R"({"id":"g","name":"n","items":[)" + item + R"(,"rank":4294967296}]}])", "invalid value: integer `4294967296`" },
             { "[" R"({"id":"g","name":"n","items":[)" + item + R"(,"rank":2.0}]}])", "invalid type: floating point `2`" },
             { R"({"id":"g"})", "invalid type: map, expected a sequence" },
             { "[]\n[]", "trailing characters at line 2 column 1" },
             { "\xEF\xBB\xBF[]", "expected value at line 1 column 1" },
             { "[" R"({"id":"g","name":"n","items":[],"deep":)" + std::string(130, '[') + std::string(130, ']') + "}]",
                 "recursion limit exceeded" },
         }) {
        auto groups = parse_template_groups(c.text);
        ASSERT_FALSE(groups) << c.text;
        EXPECT_TRUE(groups.error().starts_with(c.error_start)) << groups.error();
    }
}

}
