// Runs every call the page's unit tests sent (ui/test-support/recordPageCalls.ts leaves
// them in a folder, one JSON file per test file) through the command table's decode-only
// step, the reader a real call goes through. A call fails the check when the back end
// would refuse its arguments, or when it carries a key the back end reads past: a
// top-level key that is not one of the command's, or a record key no field takes; and
// when it spells a record key as an older release did.
// A call whose test scripted an argument error ([name, args, error]) must instead be
// refused by the reader for the same key of the same command. Every command the page
// names must have been called at least once.
//
//   check_page_calls <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "platform/json/field_table.hpp"
#include "platform/json/value.hpp"

using namespace qv;

namespace {

struct Check {
    std::map<std::string, const Command*, std::less<>> table;
    std::set<std::string, std::less<>> named;   // commands the page's contract lists
    std::set<std::string, std::less<>> called;  // commands with at least one recorded call
    std::set<std::string> faults;               // one line each, the same fault once
    std::size_t calls = 0;
};

std::string text_of(const json::Value& args) { return json::to_json(args).dump(); }

// "invalid args `key` for command `name`: " of an argument error: which key was refused.
std::string_view refused_key_part(std::string_view error) {
    const auto end = error.find("`: ");
    return end == std::string_view::npos ? error : error.substr(0, end + 3);
}

void check_refusal(Check& check, const std::string& name, const json::Value& args, const std::string& scripted,
                   const std::optional<std::string>& error) {
    if (!error) {
        check.faults.insert(name + ": the test refused " + text_of(args) + " with \"" + scripted +
                            "\", but the back end accepts it");
    } else if (refused_key_part(*error) != refused_key_part(scripted)) {
        check.faults.insert(name + ": the test refused " + text_of(args) + " with \"" + scripted +
                            "\", the back end with \"" + *error + "\"");
    }
}

void check_call(Check& check, const json::Value& call) {
    ++check.calls;
    const std::size_t n = call.is_array() ? call.array.size() : 0;
    if ((n != 2 && n != 3) || !call.array[0].is_string() || (n == 3 && !call.array[2].is_string())) {
        check.faults.insert("not a [name, args] or [name, args, error] call: " + text_of(call));
        return;
    }
    const std::string& name = call.array[0].string;
    const json::Value& args = call.array[1];
    check.called.insert(name);
    auto found = check.table.find(name);
    if (found == check.table.end()) {
        check.faults.insert(name + ": no such command");
        return;
    }
    const Command& command = *found->second;
    if (!args.is_object()) {
        check.faults.insert(name + ": arguments are not an object: " + text_of(args));
        return;
    }
    for (const auto& [key, value] : args.object) {
        bool known = false;
        for (std::string_view k : command.keys) known = known || k == key;
        if (!known) check.faults.insert(name + ": the back end reads no key `" + key + "`");
    }
    json::IgnoredKeys ignored;
    const auto error = command.check_args(args);
    if (n == 3) {
        check_refusal(check, name, args, call.array[2].string, error);
    } else if (error) {
        check.faults.insert(name + ": " + *error + " in " + text_of(args));
    }
    for (const std::string& key : ignored.keys()) check.faults.insert(name + ": " + key + " is read past");
    for (const std::string& key : ignored.older_spellings()) check.faults.insert(name + ": " + key);
}

bool read_file(Check& check, const std::filesystem::path& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = json::parse(text);
    const json::Value* calls = doc ? doc->find("calls") : nullptr;
    const json::Value* commands = doc ? doc->find("commands") : nullptr;
    if (!calls || !calls->is_array() || !commands || !commands->is_array()) {
        std::fprintf(stderr, "%s: not a recorded-calls file\n", path.c_str());
        return false;
    }
    for (const json::Value& c : commands->array) {
        if (c.is_string()) check.named.insert(c.string);
    }
    for (const json::Value& call : calls->array) check_call(check, call);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_page_calls <folder of recorded calls>\n");
        return 2;
    }
    const std::vector<Command> table = build_command_table();
    Check check;
    for (const Command& c : table) check.table.emplace(std::string(c.name), &c);

    std::error_code ec;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
        if (entry.path().extension() != ".json") continue;
        if (!read_file(check, entry.path())) return 1;
        ++files;
    }
    if (ec || files == 0) {
        std::fprintf(stderr, "%s: no recorded calls (run the page's unit tests with QUORVIK_PAGE_CALLS_DIR set)\n", argv[1]);
        return 1;
    }
    for (const std::string& name : check.named) {
        if (!check.called.contains(name)) check.faults.insert(name + ": the page names it, but no test called it");
    }
    for (const std::string& fault : check.faults) std::printf("%s\n", fault.c_str());
    std::printf("%zu calls of %zu commands from %zu files: %zu faults\n", check.calls, check.called.size(), files,
                check.faults.size());
    return check.faults.empty() ? 0 : 1;
}
