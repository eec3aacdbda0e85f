// The batch container against its peer: the same 100 mixed messages as the repeated
// google.protobuf.Any field of one message (tag 1, length-delimited), unpacked by type URL.

#include <benchmark/benchmark.h>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "net/BatchProtocol.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"

using namespace ModuleRuntime;
using Batch = Utility::BatchProtocol;

namespace {

// Times a full round trip, serialize then parse back into message objects, for two wire formats
// over one shared list. The list is built before timing starts, and both loops report 100 items
// per iteration, so their rates compare directly. The type follows i % 3, giving 34, 33 and 33
// messages: i = 4 makes an XyzRsp with the text "moved to tile 28".
std::vector<Batch::MessagePtr> Mixed() {
    std::vector<Batch::MessagePtr> out;
    for (int i = 0; i < 100; ++i) {
        if (i % 3 == 0) {
            auto m = std::make_shared<pb_abc::XyzReq>();
            m->set_id(i);
            m->set_name("player-" + std::to_string(i));
            out.push_back(m);
        } else if (i % 3 == 1) {
            auto m = std::make_shared<pb_abc::XyzRsp>();
            m->set_id(i);
            m->set_text("moved to tile " + std::to_string(i * 7));
            out.push_back(m);
        } else {
            auto m = std::make_shared<pb_common::ErrorMsg>();
            m->set_code(i);
            out.push_back(m);
        }
    }
    return out;
}

void BM_BatchProtocol(benchmark::State& state) {
    auto messages = Mixed();
    for (auto _ : state) {
        auto bytes = Batch::SerializeBatchMessages(messages);
        auto back = Batch::DeserializeBatchMessages(bytes);
        benchmark::DoNotOptimize(back.data());
        // Checks the number of messages only; their contents are not compared.
        if (back.size() != messages.size()) state.SkipWithError("lost messages");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_BatchProtocol);

void BM_RepeatedAnyPeer(benchmark::State& state) {
    auto messages = Mixed();
    auto* pool = google::protobuf::DescriptorPool::generated_pool();
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    for (auto _ : state) {
        std::string wire;
        {
            // The streams end with this inner scope: the coded stream's destructor gives back
            // unused buffer space, so wire has its final size before it is read below.
            google::protobuf::io::StringOutputStream raw(&wire);
            google::protobuf::io::CodedOutputStream out(&raw);
            google::protobuf::Any any;
            for (const auto& m : messages) {
                any.PackFrom(*m);
                // Tag 10 is field 1 with wire type 2: (1 << 3) | 2.
                out.WriteTag(10);
                out.WriteVarint32(static_cast<std::uint32_t>(any.ByteSizeLong()));
                // Uses the sizes cached by ByteSizeLong just above, so any must not change between
                // the two calls.
                any.SerializeWithCachedSizes(&out);
            }
        }
        std::vector<std::shared_ptr<google::protobuf::Message>> back;
        google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(wire.data()),
                                                  static_cast<int>(wire.size()));
        // ReadTag returns 0 at the end of the input, which ends the loop.
        while (in.ReadTag() == 10) {
            std::uint32_t length = 0;
            in.ReadVarint32(&length);
            // The limit makes the Any's parse stop after its own bytes; without it the parse would
            // run on into the next entry.
            auto limit = in.PushLimit(static_cast<int>(length));
            google::protobuf::Any any;
            any.ParseFromCodedStream(&in);
            in.PopLimit(limit);
            // The full message name follows the last slash of the type URL, and it is the key for
            // the descriptor pool.
            std::string full = any.type_url().substr(any.type_url().rfind('/') + 1);
            const auto* type = pool->FindMessageTypeByName(full);
            // New gives a heap object that the caller owns, so the shared_ptr takes it over at
            // once.
            std::shared_ptr<google::protobuf::Message> m(factory->GetPrototype(type)->New());
            any.UnpackTo(m.get());
            back.push_back(std::move(m));
        }
        benchmark::DoNotOptimize(back.data());
        if (back.size() != messages.size()) state.SkipWithError("lost messages");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RepeatedAnyPeer);

} // namespace
