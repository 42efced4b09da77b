// quorvik-sim's site file and --device arguments. The input is the file's text; it is
// also read as one --device argument. A file that reads holds only devices with a
// template, a port and a unit of 1 to 247; one the site check then passes has no two
// devices at one unit of one port. Refusals name the file or the argument.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sim/builtin_templates.hpp"
#include "app/sim/site.hpp"
#include "check.hpp"

using namespace qv;
using namespace qv::sim;

namespace {

const std::vector<std::string>& builtin_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        if (auto all = builtin_templates())
            for (const auto& t : *all) out.push_back(t.id);
        return out;
    }();
    return ids;
}

void check_checked_site(const std::vector<SiteDevice>& devices, const std::vector<std::string>& known) {
    const auto checked = check_site(devices, known);
    if (!checked) {
        FUZZ_CHECK(checked.error().starts_with("device "));
        return;
    }
    std::set<std::pair<std::uint16_t, std::uint8_t>> seen;
    for (const auto& d : devices) {
        if (d.unit) FUZZ_CHECK(seen.insert({d.port, *d.unit}).second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(!builtin_ids().empty());
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto site = parse_site(text, "site.json");
    if (!site) {
        FUZZ_CHECK(site.error().starts_with("site.json: "));
    } else {
        FUZZ_CHECK(!site->empty());
        for (const auto& d : *site) {
            FUZZ_CHECK(!d.template_id.empty() && d.port != 0);
            FUZZ_CHECK(d.unit && *d.unit >= 1 && *d.unit <= 247);
        }
        check_checked_site(*site, builtin_ids());
        // Every template known, so the check goes on to the units.
        std::vector<std::string> every = builtin_ids();
        for (const auto& d : *site) every.push_back(d.template_id);
        check_checked_site(*site, every);
    }

    const auto arg = parse_device_arg(text);
    if (!arg) {
        FUZZ_CHECK(arg.error().starts_with("--device "));
    } else {
        FUZZ_CHECK(!arg->template_id.empty() && arg->template_id.find(':') == std::string::npos);
        FUZZ_CHECK(!arg->unit || (*arg->unit >= 1 && *arg->unit <= 247));
        FUZZ_CHECK(arg->port == 0 && !arg->seed);
        // Command-line devices share --port: as many copies as there are, one check.
        const std::vector<SiteDevice> two{*arg, *arg};
        const std::vector<std::string> known{arg->template_id};
        FUZZ_CHECK(!check_site(two, known));
        FUZZ_CHECK(check_site({*arg}, known));
    }
    return 0;
}
