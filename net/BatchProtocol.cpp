/*
 * Packs protocol-buffer messages of mixed types into one length-prefixed byte array and unpacks
 * them again. Writing is strict and throws on the first bad entry, while reading logs a fault and
 * returns what it has so far. For each entry the reader resolves the type name through the loaded
 * proto assemblies, and a mutex-guarded cache remembers the answer until the registry's generation
 * changes. PutInt and Reader::Int mirror each other, so a change to the layout has to be made in
 * both.
 */
#include "net/BatchProtocol.h"

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/Log/CommonLog.h"
#include "net/Proto.h"
#include "net/ProtoRegistry.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace ModuleRuntime {

using Log::CommonLog;

namespace {

// Writes the lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void PutInt(Net::Bytes& out, std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void PutLength(Net::Bytes& out, std::size_t length) {
    // The length field is a signed 32-bit number, so a larger size would wrap and the reader would
    // misread it. The same limit applies to the message count.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw System::InvalidOperationException("Batch entry too large: " + std::to_string(length) + " bytes");
    PutInt(out, static_cast<std::int32_t>(length));
}

// Reads over the container; every length is checked against what is left before anything
// is allocated, so a hostile length costs nothing.
class Reader {
public:
    explicit Reader(const Net::Bytes& data) : _data(data) {}

    std::int32_t Int(const char* what) {
        // _pos moves only after a check like this one, so it never passes the end and the
        // subtraction cannot wrap below zero.
        if (_data.size() - _pos < 4) throw System::Exception(std::string("data ends inside the ") + what);
        std::uint32_t u = 0;
        // The cast comes before the shift because a byte promotes to int, and 0x80 shifted by 24
        // would not fit in one. Bytes 02 01 00 00 give 2 + 256 = 258.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(_data[_pos + i]) << (8 * i);
        _pos += 4;
        return static_cast<std::int32_t>(u);
    }
    // Start of `length` bytes that are all there.
    const std::uint8_t* Span(std::int32_t length, const char* what) {
        // Tested before the cast to size_t, which would turn -1 into a huge number and make the
        // next message misleading.
        if (length < 0) throw System::Exception(std::string("negative ") + what + " length " + std::to_string(length));
        if (static_cast<std::size_t>(length) > _data.size() - _pos)
            throw System::Exception(std::string(what) + " length " + std::to_string(length) + " exceeds the " +
                                    std::to_string(_data.size() - _pos) + " bytes left");
        // Points into the container and copies nothing, so it is valid only while the data stays
        // alive and unchanged. A zero length is fine: the position stays put.
        const std::uint8_t* p = _data.data() + _pos;
        _pos += static_cast<std::size_t>(length);
        return p;
    }

private:
    const Net::Bytes& _data;
    std::size_t _pos = 0;
};

// Checks a message before its nested types, depth first, so an outer type wins over a nested one
// of the same name.
const google::protobuf::Descriptor* FindShortName(const google::protobuf::Descriptor* message, const std::string& name) {
    if (message->name() == name) return message;
    for (int i = 0; i < message->nested_type_count(); ++i)
        if (const auto* found = FindShortName(message->nested_type(i), name)) return found;
    return nullptr;
}

} // namespace

Net::Bytes Utility::BatchProtocol::SerializeBatchMessages(const std::vector<MessagePtr>& messages) {
    Net::Bytes out;
    PutLength(out, messages.size());
    for (const auto& message : messages) {
        // A throw here discards the entries already written, since out is local; the caller never
        // sees half a batch.
        if (!message) throw System::ArgumentNullException("messages");
        // name() leaves out the package and any enclosing message, so PbAbc.XyzReq travels as
        // XyzReq.
        const std::string& name = message->GetDescriptor()->name();
        PutLength(out, name.size());
        out.insert(out.end(), name.begin(), name.end());
        std::string body;
        // Encoding fails, for example, when a required proto2 field is not set.
        if (!message->SerializeToString(&body))
            throw System::InvalidOperationException("Cannot encode " + Utility::Proto::TypeName(message->GetDescriptor()));
        PutLength(out, body.size());
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<Utility::BatchProtocol::MessagePtr> Utility::BatchProtocol::DeserializeBatchMessages(const Net::Bytes& data) {
    // Declared outside the try block, so messages read before a fault are still returned.
    std::vector<MessagePtr> result;
    try {
        Reader reader(data);
        // Nothing is reserved from this number, so a huge count costs no memory and simply fails
        // where the data ends. Zero or a negative count gives an empty result without an error
        // line.
        std::int32_t count = reader.Int("count");
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t nameLength = reader.Int("name length");
            const std::uint8_t* namePtr = reader.Span(nameLength, "name");
            std::string name(reinterpret_cast<const char*>(namePtr), static_cast<std::size_t>(nameLength));
            std::int32_t bodyLength = reader.Int("body length");
            // The body is consumed before the type is looked up, so skipping an unknown type
            // leaves the reader at the start of the next entry.
            const std::uint8_t* body = reader.Span(bodyLength, "body");
            MessageType type = GetMessageTypeByName(name);
            if (!type) {
                CommonLog::Error("Unknown message type: " + name);
                continue;
            }
            auto message = Utility::Proto::NewMessage(type);
            // Unlike an unknown type, a body that does not parse ends the whole batch; later
            // entries are not read.
            if (!Utility::Proto::MergeBytes(*message, body, static_cast<std::size_t>(bodyLength)))
                throw System::Exception("Failed to parse " + Utility::Proto::TypeName(type));
            result.push_back(std::move(message));
        }
    } catch (const std::exception& e) {
        CommonLog::Error(System::String::Format("Error deserializing batch messages: {0}", std::string(e.what())));
    }
    return result;
}

namespace {
Utility::BatchProtocol::MessageType Search(const std::string& typeName) {
    auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto& assembly : Net::ProtoAssemblies::Loaded()) {
        try {
            // Both the full-name and the short-name lookup finish for one assembly before the next
            // is tried.
            if (const auto* byFullName = Net::ProtoAssemblies::FindClass(assembly, typeName)) return byFullName;
            for (const auto& fileName : assembly.files) {
                const auto* file = pool->FindFileByName(fileName);
                if (!file) continue;
                for (int i = 0; i < file->message_type_count(); ++i)
                    if (const auto* found = FindShortName(file->message_type(i), typeName)) return found;
            }
        } catch (const std::exception& e) {
            // A failure in one assembly costs only that assembly; the search goes on with the
            // next.
            CommonLog::Warning("Error searching assembly " + assembly.name + ": " + e.what());
        }
    }
    return nullptr;
}

// Names already searched, dropped whenever a library joins or leaves; misses are kept too.
struct NameCache {
    std::mutex mutex;
    // Starts at the largest value so that the first lookup sees a different generation and adopts
    // the current one.
    std::uint64_t generation = ~std::uint64_t{0};
    // A null value is a remembered miss, so finding an entry does not mean the type exists.
    std::unordered_map<std::string, Utility::BatchProtocol::MessageType> types;
};
} // namespace

Utility::BatchProtocol::MessageType Utility::BatchProtocol::GetMessageTypeByName(const std::string& typeName) {
    static NameCache cache;
    // Read before the search, so the result is tied to the registry state it started from. If this
    // call reads 5 and another thread then moves the cache to 6, the result is returned but not
    // stored.
    const std::uint64_t generation = Net::ProtoAssemblies::Generation();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.generation != generation) {
            cache.types.clear();
            cache.generation = generation;
        }
        auto it = cache.types.find(typeName);
        if (it != cache.types.end()) return it->second;
    }
    // Runs without the lock, so a slow search does not hold up other lookups. Two threads may
    // search for the same name; emplace keeps the first result.
    MessageType found = Search(typeName);
    std::lock_guard lock(cache.mutex);
    // Names come from incoming data and misses are stored too, so the cap keeps the cache from
    // growing without limit. Once it is full, new names are searched for on each call.
    if (cache.generation == generation && cache.types.size() < 4096) cache.types.emplace(typeName, found);
    return found;
}

Utility::BatchProtocol::MessagePtr Utility::BatchProtocol::CreateAIGuideBatchOperationsMessage(
    const std::vector<MessagePtr>& messages, const MessagePtr&) {
    (void)SerializeBatchMessages(messages);
    return nullptr;
}

} // namespace ModuleRuntime
