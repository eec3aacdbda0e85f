/*
 * Holds the parts of the JSON utility that need no template: escaping text, printing numbers,
 * raising errors with the path of the bad value, and a table from type to reader. RegisterReader
 * fills that table and EngineJson::FromJson looks a reader up in it, both under one mutex.
 */
#include "engine/EngineJson.h"

#include <map>
#include <mutex>
#include <typeindex>

#include "runtime/Text.h"

namespace Engine::JsonDetail {
namespace {

std::string PathText(const Path* path) {
    std::vector<const Path*> nodes;
    // Nodes link from the failing value up to the root, so they are collected and read backwards:
    // member items, element 2, member name gives "items[2].name".
    for (; path; path = path->parent) nodes.push_back(path);
    std::string text;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if ((*it)->member) {
            if (!text.empty()) text.push_back('.');
            text += (*it)->member;
        } else {
            text += "[" + std::to_string((*it)->index) + "]";
        }
    }
    return text;
}

struct Registry {
    std::mutex mutex;
    std::map<std::type_index, Reader> readers;
};

Registry& Readers() {
    // Built on first use, so registrations run from static initializers in other source files find
    // it ready whatever their order.
    static Registry registry;
    return registry;
}

} // namespace

void ThrowValue(const Path* path, const char* problem) {
    if (!path) throw System::ArgumentException(std::string("JSON value ") + problem + ".");
    throw System::ArgumentException("JSON value of '" + PathText(path) + "' " + problem + ".");
}

void ThrowParse(const std::exception& error) {
    throw System::ArgumentException(std::string("JSON parse error: ") + error.what());
}

void ThrowNotObject() { throw System::ArgumentException("JSON must represent an object type."); }

nlohmann::json Parse(std::string_view json) {
    try {
        return nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        ThrowParse(e);
    }
}

void AppendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string valid;
    // Pure ASCII is written without a copy. At the first byte from 0x80 up the whole text is
    // repaired into valid, and the loop must stop there because its iterators still point into the
    // old text.
    for (unsigned char c : text) {
        if (c >= 0x80) {
            // Broken UTF-8 is written as U+FFFD, so the output is always valid JSON.
            System::Utf16::Detail::AppendValid(valid, text);
            text = valid;
            break;
        }
    }
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Plain bytes only extend the current run, which is copied in one piece when an escape or
        // the end is met. In a"b, the quote at 1 flushes a and sets run to 2.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    // The float overload gives the shortest text that reads back as the same float: 0.1f becomes
    // 0.1, not 0.10000000149011612 as it would after widening to double.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

bool RegisterReader(const std::type_info& type, Reader reader) {
    auto& registry = Readers();
    std::lock_guard lock(registry.mutex);
    registry.readers[std::type_index(type)] = reader;
    return true;
}

} // namespace Engine::JsonDetail

namespace Engine {

std::shared_ptr<System::Object> EngineJson::FromJson(std::string_view json, const System::Type& type) {
    JsonDetail::Reader reader = nullptr;
    {
        auto& registry = JsonDetail::Readers();
        std::lock_guard lock(registry.mutex);
        // The reader is copied out so that it runs after the lock is released and may itself
        // create registered types.
        if (auto it = registry.readers.find(type.TypeIndex()); it != registry.readers.end()) reader = it->second;
    }
    if (!reader)
        throw System::ArgumentException("Type '" + type.FullName() + "' cannot be created from JSON: it is not registered.",
                                        "type");
    return reader(json);
}

} // namespace Engine
