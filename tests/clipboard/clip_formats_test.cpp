// The text a rich copy reads as when it came without a plain text, and the
// file lists' paths.

#include "clipboard/clip_formats.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    TEST(ClipFormats, MarkupReadsAsItsText)
    {
        struct Case {
            const char* what;
            const char* markup;
            const char* text;
        };
        const Case cases[] = {
            { "a browser's fragment", "<html><body><!--StartFragment--><b>Bold</b> and <i>more</i><!--EndFragment--></body></html>",
                "Bold and more" },
            { "blocks and breaks", "<p>one</p><p>two<br>three</p><div>four</div>", "one\ntwo\nthree\nfour" },
            { "white space collapses", "<span>  many\n\t spaces  </span>here", "many spaces here" },
            { "kept inside pre", "<pre>a  b\n  c</pre>", "a  b\n  c" },
            { "references", "&lt;tag&gt; &amp; &quot;q&quot; &#39;s&#39; &#x263A; &#9731; a&nbsp;b &unknown;",
                "<tag> & \"q\" 's' ☺ ☃ a b &unknown;" },
            { "no style, script or head", "<head><title>T</title><style>p{color:red}</style></head><script>x<y</script>shown",
                "shown" },
            { "table cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a\tb\nc\td" },
            { "a lone angle bracket", "1 < 2 and <!DOCTYPE html>3", "1 < 2 and 3" },
            { "a quoted '>' in an attribute", "<a title=\"x>y\" href='z'>link</a>", "link" },
            { "unclosed to the end", "<b>end<", "end<" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(html_to_text(c.markup), c.text) << c.what;
    }

    TEST(ClipFormats, FileListsGoToTheirPathsAndBack)
    {
        EXPECT_EQ(file_uri_path("file:///tmp/a%20b.txt"), std::filesystem::path("/tmp/a b.txt"));
        EXPECT_EQ(file_uri_path("file://localhost/x"), std::filesystem::path("/x"));
        EXPECT_FALSE(file_uri_path("file://elsewhere/x").has_value()) << "another machine's file is no local path";
        EXPECT_FALSE(file_uri_path("https://example.org/x").has_value());
        const std::vector<std::filesystem::path> files { "/tmp/a b.txt", "/home/u/c.png" };
        EXPECT_EQ(file_list_text(files), "/tmp/a b.txt\n/home/u/c.png");
        EXPECT_EQ(file_list_paths(file_list_text(files)), files);
    }

}
}
