#pragma once

// Pictures, requests and a reader for the DOCX tests: a package opened with
// libzip, its XML parts queried with xmllint (prefixes rewritten to plain
// names, "w:p" to "w_p", since xmllint's XPath takes no namespaces).

#include "docgen/doc_records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

// The whole file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// A data URL of a width × height picture (a diagonal gradient).
std::string png_data_url(std::uint32_t width, std::uint32_t height);
std::string jpeg_data_url(std::uint32_t width, std::uint32_t height);

docgen::DocxStep docx_step(std::string title, std::string desc, std::string img);

// Five steps with pictures of five sizes, titles "Step one" … "Step five"
// and descriptions "Describe one" … "Describe five".
docgen::DocxRequest five_step_request(std::string template_name = "step");

class DocxPackage {
public:
    explicit DocxPackage(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    const std::filesystem::path& path() const { return m_path; }

    // The part's bytes; empty when the package has no such part.
    std::string part(const std::string& name) const;
    std::vector<std::string> part_names() const;
    // xmllint's answer to an XPath expression over a part, with prefixes
    // written as "w_", "wp_", "a_", "r_": `count(//w_tbl)`, `string(//w_t[1])`.
    std::string xpath(const std::string& part_name, const std::string& expression) const;
    int count(const std::string& part_name, const std::string& expression) const;

private:
    std::filesystem::path m_path;
};

}
