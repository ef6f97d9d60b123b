#pragma once

// Page tables for the shell's tests: files compressed when the test runs,
// served by the shell like the embedded pages.

#include "shell/assets.h"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::shell::testing {

class FixturePages {
public:
    // `path` with its leading "/".
    void add(std::string path, std::string content);
    void add_file(std::string path, std::filesystem::path const& file);
    // Valid while this object lives and gets no more files.
    AssetTable table();

private:
    std::deque<std::string> m_paths;
    std::deque<std::string> m_compressed;
    std::deque<AssetEntry> m_entries;
    std::vector<AssetEntry> m_table;
};

// The agent page (tests/fixtures/shell/agent.*) with the real page bridge:
// "/agent.html", "/agent.js", "/bridge.js"; and "/sealed.html", a page that
// records what it reached in local storage instead of reporting.
FixturePages agent_pages();

std::string brotli_compress(std::string const& data);

}
