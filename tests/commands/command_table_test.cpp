// Driven by the table file itself, read here with a parser of its own, so a
// generated decoder that reads its keys in another order than the row says,
// or a row that lost a command, shows up.

#include "commands/command_table.h"
#include "paths.h"
#include "harness.h"

#include <fstream>
#include <sstream>

using namespace orvane::commands;
using orvane::commands::testing::Harness;

namespace {

struct Row {
    std::string name;
    std::vector<std::string> inputs;
};

std::vector<Row> table_rows()
{
    std::ifstream file(orvane::testing::fixtures_dir() + "/../../src/commands/command_table.txt");
    std::vector<Row> rows;
    std::string line;
    while (std::getline(file, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Row row;
        std::string kind;
        if (!(words >> row.name >> kind) || row.name == "record" || row.name == "event" || row.name.starts_with("=="))
            continue;
        for (std::string word; words >> word && word != "->";)
            row.inputs.push_back(word);
        rows.push_back(row);
    }
    return rows;
}

TEST(CommandTable, EveryRowIsACommand)
{
    auto rows = table_rows();
    ASSERT_EQ(rows.size(), all_commands().size());
    for (const Row& row : rows)
        EXPECT_NE(find_command(row.name), nullptr) << row.name;
}

// With an empty payload, a command is refused naming its first required key;
// one whose injected state is missing says so first; the rest reach their
// (missing) body.
TEST(CommandTable, EmptyPayloadIsRefusedAtTheFirstRequiredKey)
{
    Harness harness;
    for (const Row& row : table_rows()) {
        std::string expected = "not available yet: " + row.name;
        for (const std::string& input : row.inputs) {
            if (input == "@state") {
                expected = "state not managed for field `state` on command `" + row.name
                    + "`. You must call `.manage()` before using this command";
                break;
            }
            if (input.starts_with("@") || input.find('?') != std::string::npos)
                continue;
            std::string key = input.substr(0, input.find(':'));
            expected = "invalid args `" + key + "` for command `" + row.name + "`: command " + row.name
                + " missing required key " + key;
            break;
        }
        EXPECT_EQ(harness.error(row.name, "{}"), expected);
    }
}

}
