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

namespace detail {

// Reads args[key] into out; on failure returns the command layer's argument error.
template <typename T>
std::optional<std::string> decode_argument(std::string_view command, std::string_view key, const json::Value& args,
                                           std::optional<T>& out) {
    const json::Value* v = args.is_object() ? args.find(key) : nullptr;
    if (!v) {
        if constexpr (IsOptional<T>::value) {
            out.emplace();
            return std::nullopt;
        }
        return argument_error(key, command,
                              "command " + std::string(command) + " missing required key " + std::string(key));
    }
    if (args.count(key) > 1) return argument_error(key, command, json::duplicate_field(key));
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
Command make_command(std::string_view name, std::array<std::string_view, sizeof...(A)> keys,
                     Task<CommandResult> (*body)(CommandContext&, A...)) {
    Command c;
    c.name = name;
    c.keys.assign(keys.begin(), keys.end());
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
