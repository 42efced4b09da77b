// The decode-only step of each command answers exactly what a call with the same
// arguments answers when they do not decode; the argument fuzzer stands on that.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

TEST(CommandCheckArgs, GivesTheCallsArgumentErrorForEveryCommand) {
    WorkerPool pool{2};
    AppState state;
    test::RecordingSink sink;
    Dispatcher d(pool, state, sink);

    // Each object fails for every command that has arguments, at its first or a later key.
    const char* const cases[] = {
        "{}",
        "[]",
        "null",
        R"({"config": 1, "tags": null, "tag": {}, "start": 70000, "address": -1, "profile": [],
            "register_index": 1.5, "subnet": 5, "reset": 1})",
        R"({"start": 1, "start": 2, "count": 1, "address": 0, "address": 1, "value": 1,
            "config": {"ip": "a", "port": 1, "port": 2}, "tags": [{"name": "T"}], "subnet": "x", "subnet": "y"})",
        R"({"tag": {"name": "T", "address": 1}, "value": "1.5", "start": 0, "count": true,
            "register_index": 0, "locked": null, "subnet": "10.0.0", "port": 65536,
            "profile": {"id": "p"}, "interval_ms": 1, "config": {"ip": "1.2.3.4", "port": -1}})",
    };
    for (const char* text : cases) {
        auto args = json::parse(text);
        ASSERT_TRUE(args.ok()) << text;
        for (const Command& c : d.table()) {
            ASSERT_TRUE(c.check_args) << c.name;
            const auto error = c.check_args(*args);
            if (c.keys.empty()) {
                EXPECT_FALSE(error) << c.name << " " << text;
                continue;
            }
            // A command whose keys may all be left out takes what lacks them, as one without keys does.
            const bool all_optional = std::all_of(c.optional.begin(), c.optional.end(), [](bool o) { return o; });
            if (!error && all_optional) continue;
            ASSERT_TRUE(error) << c.name << " accepted " << text;
            auto r = test::call(d, c.name, text);
            ASSERT_FALSE(r.ok()) << c.name << " " << text;
            EXPECT_EQ(r.error(), *error) << text;
        }
    }
}

}  // namespace
}  // namespace qv
