#pragma once
// Building a command table row: the argument keys and the body's parameter types drive
// one generic decoding step, so no command decodes its own arguments.
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "platform/json/read.hpp"

namespace qv {

inline std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// An argument's key, and the spelling an older release used for it where it differed:
// that one is still read, for one release (README, quorvik-headless).
struct ArgKey {
    std::string_view name;
    std::string_view old_name;
    constexpr ArgKey(const char* key) : name(key) {}
    constexpr ArgKey(std::string_view key) : name(key) {}
    constexpr ArgKey(std::string_view key, std::string_view old_key) : name(key), old_name(old_key) {}
};

// A key an older release spelled `old_key`: renamed("unit_id", "unitId").
constexpr ArgKey renamed(std::string_view key, std::string_view old_key) { return ArgKey(key, old_key); }

namespace detail {

// The argument under its key or its older spelling; both at once is a duplicate, so
// that neither silently wins.
inline Result<const json::Value*> find_argument(std::string_view command, const ArgKey& key, const json::Value& args) {
    if (!args.is_object()) return nullptr;
    std::size_t given = args.count(key.name);
    const json::Value* v = args.find(key.name);
    if (!key.old_name.empty()) {
        given += args.count(key.old_name);
        if (!v) v = args.find(key.old_name);
    }
    if (given > 1) return Err{argument_error(key.name, command, json::duplicate_field(key.name))};
    return v;
}

// Reads args[key] into out; on failure returns the command layer's argument error.
template <typename T>
std::optional<std::string> decode_argument(std::string_view command, const ArgKey& arg, const json::Value& args,
                                           std::optional<T>& out) {
    const std::string_view key = arg.name;
    auto found = find_argument(command, arg, args);
    if (!found) return std::move(found).take_error().text;
    const json::Value* v = *found;
    if (!v) {
        if constexpr (IsOptional<T>::value) {
            out.emplace();
            return std::nullopt;
        }
        return argument_error(key, command,
                              "command " + std::string(command) + " missing required key " + std::string(key));
    }
    if constexpr (IsOptional<T>::value) {
        auto r = json::read<typename decltype(T::value)::value_type>(*v);
        if (!r) return argument_error(key, command, r.error());
        out.emplace(T{std::move(r).value()});
    } else {
        auto r = json::read<T>(*v);
        if (!r) return argument_error(key, command, r.error());
        out.emplace(std::move(r).value());
    }
    return std::nullopt;
}

}  // namespace detail

template <typename... A>
Command make_command(std::string_view name, std::array<ArgKey, sizeof...(A)> keys,
                     Task<CommandResult> (*body)(CommandContext&, A...)) {
    Command c;
    c.name = name;
    for (const ArgKey& k : keys) {
        c.keys.push_back(k.name);
        c.old_keys.push_back(k.old_name);
    }
    c.optional = {detail::IsOptional<A>::value...};
    // Decoded in table order; the first failure wins and the body does not run.
    auto decode = [name, keys]([[maybe_unused]] const json::Value& args,
                               [[maybe_unused]] std::tuple<std::optional<A>...>& decoded) {
        std::optional<std::string> failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((failure || (failure = detail::decode_argument(name, keys[I], args, std::get<I>(decoded)))), ...);
        }(std::index_sequence_for<A...>{});
        return failure;
    };
    c.check_args = [decode](const json::Value& args) {
        std::tuple<std::optional<A>...> decoded;
        return decode(args, decoded);
    };
    c.run = [decode, body](CommandContext& ctx, const json::Value& args) -> Task<CommandResult> {
        std::tuple<std::optional<A>...> decoded;
        if (auto failure = decode(args, decoded)) co_return Err{std::move(*failure)};
        // The body's task made first and awaited by name: README "g++ 12 and coroutines".
        auto running = std::apply([&](auto&... arg) { return body(ctx, std::move(*arg)...); }, decoded);
        co_return co_await std::move(running);
    };
    return c;
}

// Every command, in the order of the command table: those of the page's TCP master,
// slave, simulator and scanner, the serial-line commands, the data logger's, then the
// connection profiles'.
std::vector<Command> build_command_table();

}  // namespace qv
