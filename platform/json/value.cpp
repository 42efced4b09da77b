/*
 * Parses JSON text into Value trees and converts between Value and Json. parse tries the quick
 * parser first and falls back to parse_full, where nlohmann's parser drives Builder through its
 * events. Builder keeps a stack of pointers to the open containers and fills them in place, so the
 * tree is complete when the stack is empty again. Parsing and from_json both give kind Int to
 * negative integers only, a rule the unsigned readers in read.cpp depend on.
 */
#include "platform/json/value.hpp"

#include "platform/json/plain_parse.hpp"

#include <exception>
#include <string>
#include <utility>

namespace qv::json {

namespace {

// Deeper documents than this are refused: the page never sends them, and the
// recursive destructor and writers of Value should not be able to run out of stack.
constexpr std::size_t kMaxDepth = 128;

// Builds a Value from nlohmann's SAX events. The DOM parser would merge duplicate
// keys; here every member is kept as written.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // A fresh Value serves as null. As with every event here, returning true lets the parser go on
    // and false stops it.
    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Value::Kind::Bool;
        v.boolean = b;
        return put(std::move(v));
    }
    bool number_integer(number_integer_t n) {
        Value v;
        // "-0" arrives here as 0; it is an integer >= 0 all the same.
        if (n < 0) {
            v.kind = Value::Kind::Int;
            v.int_value = n;
        } else {
            v.kind = Value::Kind::Uint;
            v.uint_value = static_cast<std::uint64_t>(n);
        }
        return put(std::move(v));
    }
    bool number_unsigned(number_unsigned_t n) {
        Value v;
        v.kind = Value::Kind::Uint;
        v.uint_value = n;
        return put(std::move(v));
    }
    bool number_float(number_float_t x, const string_t&) {
        Value v;
        v.kind = Value::Kind::Float;
        v.float_value = x;
        return put(std::move(v));
    }
    // The parser hands over its own buffer by mutable reference, so the text is moved out, not
    // copied.
    bool string(string_t& s) {
        Value v;
        v.kind = Value::Kind::String;
        v.string = std::move(s);
        return put(std::move(v));
    }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    // The size argument is unused: for JSON text the parser cannot know the number of members in
    // advance.
    bool start_object(std::size_t) { return open(Value::Kind::Object); }
    bool key(string_t& k) {
        // Held until the member's value arrives. place() moves it out as soon as that value is
        // stored or opened, so the keys of a nested object cannot overwrite it.
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        return fail(strip_id(ex.what()));
    }

    // Both tests are needed: the stack is also empty before the first value arrives.
    bool done() const { return have_root_ && stack_.empty(); }
    Value take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string text) {
        // The first error wins; a later one would only describe its consequences.
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // nlohmann prefixes its texts with "[json.exception.parse_error.101] "; the
    // reader of the message has no use for the id.
    static std::string strip_id(std::string text) {
        if (!text.empty() && text.front() == '[') {
            auto end = text.find("] ");
            if (end != std::string::npos) text.erase(0, end + 2);
        }
        return text;
    }

    // Places a finished value into the innermost open container, or as the root.
    // Returns the address of the stored value so that containers can be pushed.
    Value* place(Value v) {
        // An empty stack means this value is the root. Its address points into the Builder itself,
        // so a Builder must not be moved while containers are open.
        if (stack_.empty()) {
            root_ = std::move(v);
            have_root_ = true;
            return &root_;
        }
        Value* top = stack_.back();
        if (top->kind == Value::Kind::Array) {
            top->array.push_back(std::move(v));
            return &top->array.back();
        }
        top->object.emplace_back(std::move(pending_key_), std::move(v));
        // A moved-from string has unspecified content, so it is emptied explicitly.
        pending_key_.clear();
        return &top->object.back().second;
    }

    bool put(Value v) {
        place(std::move(v));
        return true;
    }

    bool open(Value::Kind kind) {
        // The stack holds the containers already open, so the 128th still opens and the 129th is
        // refused, before anything is placed.
        if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded: nesting deeper than 128 levels");
        Value v;
        v.kind = kind;
        // Children are only ever added to the innermost container, so the addresses
        // of the enclosing ones stay valid while this one fills.
        stack_.push_back(place(std::move(v)));
        return true;
    }

    bool close() {
        // The container already sits in its parent, so closing only drops the pointer. The parser
        // reports an end only after its matching start, so the stack is not empty here.
        stack_.pop_back();
        return true;
    }

    Value root_;
    bool have_root_ = false;
    std::vector<Value*> stack_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

// A linear search that returns the first of several equal keys. The pointer is good only until the
// member list changes.
const Value* Value::find(std::string_view key) const {
    for (const auto& m : object) {
        if (m.first == key) return &m.second;
    }
    return nullptr;
}

// as_const selects the const overload; without it this function would call itself forever. Casting
// const away is allowed because the object is not const here.
Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

// A result above one reveals a repeated key, which find() would hide.
std::size_t Value::count(std::string_view key) const {
    std::size_t n = 0;
    for (const auto& m : object) {
        if (m.first == key) ++n;
    }
    return n;
}

Result<Value> parse(std::string_view text) {
    if (auto plain = parse_plain(text)) return std::move(*plain);
    return parse_full(text);
}

Result<Value> parse_full(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        // Exceptions become an Err, so callers meet one form of failure.
        return Err{std::string("invalid JSON: ") + e.what()};
    }
    if (!ok || !builder.done()) {
        // A parse can stop without a recorded text, hence the general message.
        return Err{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
    }
    return builder.take_root();
}

Json to_json(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Bool: return v.boolean;
        case Value::Kind::Int: return v.int_value;
        case Value::Kind::Uint: return v.uint_value;
        case Value::Kind::Float: return v.float_value;
        case Value::Kind::String: return v.string;
        case Value::Kind::Array: {
            // Starting from an explicit array makes an empty one come out as [] and not as null;
            // the object case does the same for {}.
            Json out = Json::array();
            for (const auto& item : v.array) out.push_back(to_json(item));
            return out;
        }
        case Value::Kind::Object: {
            Json out = Json::object();
            // Assignment by key merges duplicates, and the last one wins: the members "a": 1 and
            // "a": 2 leave "a": 2.
            for (const auto& [k, item] : v.object) out[k] = to_json(item);
            return out;
        }
    }
    return nullptr;
}

Value from_json(const Json& j) {
    Value v;
    switch (j.type()) {
        case Json::value_t::null:
        // Nothing to set, as a new Value is already null.
        case Json::value_t::discarded: break;
        case Json::value_t::boolean:
            v.kind = Value::Kind::Bool;
            v.boolean = j.get<bool>();
            break;
        case Json::value_t::number_integer: {
            // A Json built from a signed C++ integer has this type even when it is not negative. A
            // signed 5 therefore becomes Uint 5, which the unsigned readers accept; as Int they
            // would refuse it.
            auto n = j.get<std::int64_t>();
            if (n < 0) {
                v.kind = Value::Kind::Int;
                v.int_value = n;
            } else {
                v.kind = Value::Kind::Uint;
                v.uint_value = static_cast<std::uint64_t>(n);
            }
            break;
        }
        case Json::value_t::number_unsigned:
            v.kind = Value::Kind::Uint;
            v.uint_value = j.get<std::uint64_t>();
            break;
        case Json::value_t::number_float:
            v.kind = Value::Kind::Float;
            v.float_value = j.get<double>();
            break;
        case Json::value_t::string:
            v.kind = Value::Kind::String;
            v.string = j.get<std::string>();
            break;
        case Json::value_t::array:
            v.kind = Value::Kind::Array;
            v.array.reserve(j.size());
            for (const auto& item : j) v.array.push_back(from_json(item));
            break;
        case Json::value_t::object:
            v.kind = Value::Kind::Object;
            v.object.reserve(j.size());
            for (const auto& [k, item] : j.items()) v.object.emplace_back(k, from_json(item));
            break;
        case Json::value_t::binary:
            // Binary values have no JSON text; the page never produces them.
            v.kind = Value::Kind::Null;
            break;
    }
    return v;
}

}  // namespace qv::json
