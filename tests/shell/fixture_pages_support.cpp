#include "shell/fixture_pages.h"
#include "paths.h"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

namespace orvane::shell::testing {

std::string brotli_compress(std::string const& data)
{
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
            reinterpret_cast<std::uint8_t const*>(data.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

void FixturePages::add(std::string path, std::string content)
{
    m_paths.push_back(std::move(path));
    m_compressed.push_back(brotli_compress(content));
    auto const& packed = m_compressed.back();
    m_entries.push_back(AssetEntry { m_paths.back(),
        std::span(reinterpret_cast<std::uint8_t const*>(packed.data()), packed.size()) });
}

void FixturePages::add_file(std::string path, std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + file.string());
    add(std::move(path), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

AssetTable FixturePages::table()
{
    // The deques keep every path and stream in place; the table spans one array.
    m_table.assign(m_entries.begin(), m_entries.end());
    return AssetTable(m_table);
}

FixturePages agent_pages()
{
    FixturePages pages;
    std::filesystem::path const fixtures = orvane::testing::fixtures_dir() + "/shell";
    pages.add_file("/agent.html", fixtures / "agent.html");
    pages.add_file("/agent.js", fixtures / "agent.js");
    pages.add_file("/sealed.html", fixtures / "sealed.html");
    pages.add_file("/sealed.js", fixtures / "sealed.js");
    pages.add_file("/bridge.js", orvane::testing::binary_dir() + "/test-pages/bridge.js");
    return pages;
}

}
