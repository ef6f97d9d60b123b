// The how-to records as the page sends them and as the files hold them:
// defaults, positional arrays, refused types, repeated keys in a file's
// text, and the compact writer.

#include "docgen/doc_records.h"

#include <gtest/gtest.h>

namespace orvane::docgen {
namespace {

    json::Value parsed(std::string_view text)
    {
        auto value = json::parse(text);
        EXPECT_TRUE(value) << text;
        return value ? *value : json::Value();
    }

    TEST(DocRecords, AnEmptyObjectTakesEachRecordsOwnDefaults)
    {
        auto project = doc_project_from_value(parsed("{}"));
        ASSERT_TRUE(project) << project.error();
        EXPECT_EQ(doc_project_to_json(*project),
            R"({"title":"","accent":"","template":"","showDate":true,"pageNumbers":true,"pageNumPos":"center",)"
            R"("pageNumFmt":"jp","footerDate":false,"footerDatePos":"left","steps":[]})");

        auto request = docx_request_from_value(parsed("{}"));
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(*request, DocxRequest {});
        EXPECT_FALSE(request->date_str);
        EXPECT_FALSE(request->page_numbers);
        EXPECT_EQ(request->page_num_pos, "");
    }

    TEST(DocRecords, WhatIsAcceptedAndHowItReads)
    {
        // A key that differs in case is another key, skipped with an extra
        // key's array; the positional form fills the first fields.
        auto project = doc_project_from_value(parsed(R"({"ShowDate":false,"extra":[1,{"a":2}],"steps":[{"path":"/p.png"}]})"));
        ASSERT_TRUE(project) << project.error();
        EXPECT_TRUE(project->show_date);
        ASSERT_EQ(project->steps.size(), 1u);
        EXPECT_EQ(project->steps[0], (DocStep { .path = "/p.png" }));

        auto positional = doc_project_from_value(parsed(R"(["T","#112233"])"));
        ASSERT_TRUE(positional) << positional.error();
        EXPECT_EQ(positional->title, "T");
        EXPECT_EQ(positional->accent, "#112233");
        EXPECT_EQ(positional->page_num_fmt, "jp");
        EXPECT_EQ(doc_project_from_value(parsed("[]")).value(), DocProject {});

        // A step may itself be positional.
        auto steps = doc_project_from_value(parsed(R"({"steps":[["/a.png","a.png","Head"]]})"));
        ASSERT_TRUE(steps) << steps.error();
        EXPECT_EQ(steps->steps[0].title, "Head");

        auto nulled = docx_request_from_value(parsed(R"({"dateStr":null,"footerDateStr":"x"})"));
        ASSERT_TRUE(nulled) << nulled.error();
        EXPECT_FALSE(nulled->date_str);
        EXPECT_EQ(docx_request_from_value(parsed(R"({"dateStr":"2024-01-01"})"))->date_str, "2024-01-01");
    }

    TEST(DocRecords, AValueOfTheWrongKindFailsTheWholeRecord)
    {
        struct Case {
            const char* text;
            const char* error;
        };
        const Case project_cases[] = {
            { R"({"showDate":1})", "invalid type: integer `1`, expected a boolean" },
            { R"({"title":null})", "invalid type: null, expected a string" },
            { R"({"steps":{}})", "invalid type: map, expected a sequence" },
            { R"({"steps":[7]})", "invalid type: integer `7`, expected struct DocStep" },
            { R"({"steps":[{"img":false}]})", "invalid type: boolean `false`, expected a string" },
            { R"(["","","",true,true,"","",false,"",[],"eleventh"])", "invalid length 11, expected fewer elements in array" },
            { "null", "invalid type: null, expected struct DocProject" },
            { R"("text")", "invalid type: string \"text\", expected struct DocProject" },
        };
        for (const auto& c : project_cases) {
            auto decoded = doc_project_from_value(parsed(c.text));
            ASSERT_FALSE(decoded) << c.text;
            EXPECT_EQ(decoded.error(), c.error) << c.text;
        }
        auto request = docx_request_from_value(parsed(R"({"footerDateStr":null})"));
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error(), "invalid type: null, expected a string");
    }

    TEST(DocRecords, AFileThatRepeatsAKeyOfARecordFails)
    {
        struct Case {
            const char* text;
            const char* holds; // empty: decodes
        };
        const Case cases[] = {
            { R"({"title":"a","title":"b"})", "duplicate field `title`" },
            { R"({"steps":[{"desc":"a"},{"desc":"b","desc":"c"}]})", "duplicate field `desc`" },
            { R"(["t","a","",true,true,"","",false,"",[{"img":"","img":""}]])", "duplicate field `img`" },
            // Keys the record does not have may repeat, at any depth.
            { R"({"x":1,"x":2,"steps":[{"y":{"z":1,"z":2}}]})", "" },
        };
        for (const auto& c : cases) {
            auto decoded = doc_project_from_text(c.text);
            if (*c.holds == '\0') {
                EXPECT_TRUE(decoded) << c.text << ": " << decoded.error();
                continue;
            }
            ASSERT_FALSE(decoded) << c.text;
            EXPECT_NE(decoded.error().find(c.holds), std::string::npos) << decoded.error();
        }
        // The same repeated key in an argument has already been merged.
        EXPECT_EQ(doc_project_from_value(parsed(R"({"title":"a","title":"b"})"))->title, "b");
    }

    TEST(DocRecords, AFileMustHoldOneValueAndNothingElse)
    {
        for (std::string_view text : { "", "{} {}", "\xEF\xBB\xBF{}", "{" }) {
            EXPECT_FALSE(doc_project_from_text(text)) << text;
        }
        EXPECT_TRUE(doc_project_from_text(" \n{}\t\r\n "));
    }

    TEST(DocRecords, EveryKeyOfAListingIsRequired)
    {
        struct Case {
            const char* text;
            const char* error; // empty: decodes
        };
        const Case cases[] = {
            { R"({"id":"a","title":"T","updatedUnixMs":-5,"stepCount":2})", "" },
            { R"(["a","T",5,2])", "" },
            { R"({"id":"a","title":"T","updatedUnixMs":5})", "missing field `stepCount`" },
            { R"({"title":"T","updatedUnixMs":5,"stepCount":1})", "missing field `id`" },
            { R"({"id":"a","title":"T","updatedUnixMs":5,"stepCount":-1})", "invalid value: integer `-1`, expected u64" },
            { R"({"id":"a","title":"T","updatedUnixMs":9223372036854775808,"stepCount":1})",
                "invalid value: integer `9223372036854775808`, expected i64" },
            { R"(["a","T",5])", "invalid length 3, expected struct DocMeta with 4 elements" },
        };
        for (const auto& c : cases) {
            auto meta = doc_meta_from_text(c.text);
            if (*c.error == '\0') {
                EXPECT_TRUE(meta) << c.text << ": " << meta.error();
                continue;
            }
            ASSERT_FALSE(meta) << c.text;
            EXPECT_NE(meta.error().find(c.error), std::string::npos) << meta.error();
        }
    }

    TEST(DocRecords, TextsRoundTripThroughTheWriter)
    {
        DocProject project;
        project.title = "a \"quoted\" \\ back\nslash";
        project.steps.push_back({ .path = "/p", .file_name = "手順.png", .title = "見出し", .desc = "x\ty\u0001", .img = "" });
        const std::string text = doc_project_to_json(project);
        EXPECT_NE(text.find("手順.png"), std::string::npos) << "non-ASCII is written as it is";
        EXPECT_NE(text.find(R"("a \"quoted\" \\ back\nslash")"), std::string::npos) << text;
        EXPECT_NE(text.find(R"(\u0001)"), std::string::npos) << text;
        auto back = doc_project_from_text(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, project);

        DocMeta meta { .id = "doc-1", .title = "T", .updated_unix_ms = -3, .step_count = 4 };
        EXPECT_EQ(doc_meta_to_json(meta), R"({"id":"doc-1","title":"T","updatedUnixMs":-3,"stepCount":4})");
        EXPECT_EQ(doc_meta_from_text(doc_meta_to_json(meta)).value(), meta);
    }

}
}
