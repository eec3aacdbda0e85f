// Frame head, reassembly buffer and command table.

#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "NetTestSupport.h"
#include "net/Gzip.h"
#include "net/NetworkBuffer.h"
#include "net/Proto.h"
#include "net/ProtoRegistry.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime;
using namespace ModuleRuntime::Net;

namespace {

using H = NetworkMessageHead;

// These tests cover the layers below the connection: the 13-byte frame head, the buffer that
// rebuilds frames from arbitrary pieces of a stream, and the table linking command numbers to
// protobuf types. Bytes go in through Push, and ParseData hands out one complete message at a
// time, or null while more data is needed. A malformed frame makes it throw and leaves the buffer
// in an error state that later pushes do not clear. The table tests build dictionaries from the
// loaded proto libraries, or use the static table to turn bodies into messages and back.
Bytes Frame(std::uint8_t flag, std::uint32_t command, std::uint32_t param, const Bytes& body,
            std::optional<std::uint32_t> announced = std::nullopt) {
    Bytes out(13 + body.size());
    // A test can announce a length that differs from the real body; without one the head states
    // the true size.
    H(flag, command, param, announced.value_or(static_cast<std::uint32_t>(body.size()))).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + 13);
    return out;
}

// The same size and seed give the same bytes, so a test can build the expected body again instead
// of keeping a copy. Random bytes also barely compress.
Bytes Pattern(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Used by tests that read the captured log or clear it; the plain TEST groups in this suite do
// without it.
class FrameTest : public NetTest::NetTestBase {};

TEST(NetFrameHead, EncodesLittleEndianAtFixedOffsetsAndDecodesBack) {
    std::uint8_t b[13] = {};
    H(2, 0x01020304, 5, 6).Encode(b);
    // The flag is at offset 0, the command at 1, the param at 5 and the length at 9. The command
    // 0x01020304 is stored as 04 03 02 01.
    const std::uint8_t expected[13] = {0x02, 0x04, 0x03, 0x02, 0x01, 0x05, 0, 0, 0, 0x06, 0, 0, 0};
    EXPECT_TRUE(std::equal(b, b + 13, expected));
    H d;
    d.Decode(b);
    EXPECT_EQ(d.flag, 2);
    EXPECT_EQ(d.command, 0x01020304u);
    EXPECT_EQ(d.param, 5u);
    EXPECT_EQ(d.bodyLength, 6u);
    // With the top bit set, a path through a signed number could change the value, so the largest
    // one is tested as well.
    H::setUint(b, 0xFFFFFFFFu, 9);
    EXPECT_EQ(H::getUint(b, 9), 0xFFFFFFFFu);
}

TEST(NetFrameHead, FlagOperations) {
    EXPECT_TRUE(H::CheckFlag(3, 1));
    // All bits of the mask must be set: 2 & 3 is 2, not 3, so the check fails.
    EXPECT_FALSE(H::CheckFlag(2, 3));
    EXPECT_EQ(H::SetFlag(1, 2), 3);
    // Clearing clears: a flag that is not set stays clear.
    EXPECT_EQ(H::UnsetFlag(1, 2), 1);
    // Bit 2 goes and bit 1 stays: 3 becomes 1.
    EXPECT_EQ(H::UnsetFlag(3, 2), 1);
    EXPECT_EQ(H::UnsetFlag(0, H::MessageFlagCompressed), 0);
}

// RawMessage carries data but refuses the message operations; parsing, writing and sizing each
// throw instead of quietly doing nothing.
TEST(NetFrameHead, RawMessageRefusesToActAsAMessage) {
    RawMessage raw;
    raw.id = 7;
    Bytes out;
    EXPECT_THROW(raw.MergeFrom(nullptr, 0), System::NotImplementedException);
    EXPECT_THROW(raw.WriteTo(out), System::NotImplementedException);
    EXPECT_THROW((void)raw.CalculateSize(), System::NotImplementedException);
}

TEST_F(FrameTest, EmptyBodyIsOneCallAndNullData) {
    NetworkBuffer buffer;
    auto f = Frame(0, 9, 4, {});
    buffer.Push(f.data(), static_cast<int>(f.size()));
    // A head that announces no body completes the frame, so the same call returns it and does not
    // wait for another push.
    auto m = buffer.ParseData();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, 9u);
    EXPECT_EQ(m->param, 4u);
    // No body means unset data, not an empty array, so code reading it has to check before
    // dereferencing.
    EXPECT_FALSE(m->data.has_value());
    EXPECT_EQ(buffer.ParseData(), nullptr);
}

TEST_F(FrameTest, LargestBodyIsAcceptedOneMoreIsTheFinalErrorState) {
    {
        NetworkBuffer buffer;
        // The limit is 524288 bytes, and a body of exactly that size is still accepted.
        auto body = Pattern(NetworkBuffer::MessageMaxBodyLength);
        auto f = Frame(0, 1, 2, body);
        buffer.Push(f.data(), static_cast<int>(f.size()));
        auto m = buffer.ParseData();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(*m->data, body);
    }
    NetworkBuffer buffer;
    auto head = Frame(0, 1, 2, {}, NetworkBuffer::MessageMaxBodyLength + 1);
    // Just the head is pushed. The length must be refused from the head alone, before the buffer
    // waits for or stores such a body.
    buffer.Push(head.data(), 13);
    EXPECT_THROW(buffer.ParseData(), System::Exception);
    EXPECT_EQ(buffer.GetState(), NetworkBuffer::State_ReceiveError);
    EXPECT_TRUE(Logged("Message ParseData error exceed MessageMaxBodyLength 524289"));
    auto more = Frame(0, 1, 2, {});
    // Valid frames pushed afterwards do not help: the start of the next frame can no longer be
    // known, so each further parse throws again.
    for (int i = 0; i < 3; ++i) {
        buffer.Push(more.data(), 13);
        EXPECT_THROW(buffer.ParseData(), System::Exception);
    }
    // The later calls fail on another path with its own text, and the refused length 524289 is
    // still the one reported.
    EXPECT_TRUE(Logged("Message ParseData error reach function end bodyLength 524289 _tail"));
}

TEST_F(FrameTest, FramesComeOutInOrderWhateverThePushes) {
    auto a = Frame(0, 1, 10, Pattern(3, 1));
    auto b = Frame(0, 2, 20, Pattern(300, 2));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    NetworkBuffer buffer;
    // Frames of 16 and 313 bytes arrive in one push. Each ParseData call takes one of them and
    // leaves the rest in place for the next.
    buffer.Push(both.data(), static_cast<int>(both.size()));
    auto first = buffer.ParseData();
    auto second = buffer.ParseData();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->param, 10u);
    EXPECT_EQ(second->param, 20u);
    EXPECT_EQ(*second->data, Pattern(300, 2));
    EXPECT_EQ(buffer.ParseData(), nullptr);

    // One frame as 5 + 10 + the rest: nothing until the push that completes it.
    auto big = Frame(0, 3, 30, Pattern(5000, 3));
    NetworkBuffer split;
    // Five bytes are fewer than the 13 of the head, so nothing can be decoded yet.
    split.Push(big.data(), 5);
    EXPECT_EQ(split.ParseData(), nullptr);
    split.Push(big.data() + 5, 10);
    EXPECT_EQ(split.ParseData(), nullptr);
    // After 15 bytes the head is complete and two body bytes are held. The state records that the
    // head has been read, so the next call goes on with the body.
    EXPECT_EQ(split.GetState(), NetworkBuffer::State_ReceiveBody);
    // The frame has 5013 bytes, so this push brings the remaining 4998.
    split.Push(big.data() + 15, static_cast<int>(big.size() - 15));
    auto whole = split.ParseData();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(*whole->data, Pattern(5000, 3));
    // Back to waiting for a head, which makes the buffer ready for the next frame.
    EXPECT_EQ(split.GetState(), NetworkBuffer::State_ReceiveHead);
}

TEST_F(FrameTest, CompressedBodiesInflateWithinTheCap) {
    auto plain = Pattern(2000, 4);
    auto packed = GzipCompress(plain.data(), plain.size());
    // The head announces the packed size, because that is what the buffer has to collect before it
    // can inflate.
    auto f = Frame(H::MessageFlagCompressed, 5, 6, packed);
    NetworkBuffer buffer;
    buffer.Push(f.data(), static_cast<int>(f.size()));
    auto m = buffer.ParseData();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(*m->data, plain);

    struct Case {
        const char* name;
        Bytes body;
    };
    Bytes bomb(NetworkBuffer::MessageMaxBodyLength + 1, 0);  // a few hundred bytes packed
    auto packedBomb = GzipCompress(bomb.data(), bomb.size());
    // Small enough to pass the length check on the head, so the size limit has to be applied again
    // to the inflated data.
    ASSERT_LT(packedBomb.size(), 4096u);
    Bytes corrupt = packed;
    // Flips all eight bits of one byte in the middle and leaves the length unchanged, so the
    // damage shows only during decompression.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    // The last body is random bytes without a gzip header. All four fail in the same way: an
    // exception, the error state and a log line naming the command.
    for (const auto& c : {Case{"bomb", packedBomb}, Case{"corrupt", corrupt}, Case{"truncated", truncated},
                          Case{"not gzip", Pattern(64, 5)}}) {
        SCOPED_TRACE(c.name);
        ClearLines();
        NetworkBuffer b;
        auto frame = Frame(H::MessageFlagCompressed, 5, 6, c.body);
        b.Push(frame.data(), static_cast<int>(frame.size()));
        EXPECT_THROW(b.ParseData(), System::Exception);
        EXPECT_EQ(b.GetState(), NetworkBuffer::State_ReceiveError);
        EXPECT_TRUE(Logged("Message ParseData error decompress command 5"));
    }
}

TEST(NetFrameBuffer, RemoveDataPastTheHeldBytesIsRefused) {
    NetworkBuffer buffer;
    auto f = Frame(0, 1, 1, Pattern(4));
    buffer.Push(f.data(), static_cast<int>(f.size()));
    // The buffer holds 17 bytes, yet 5 is refused and 4 is accepted below: the limit counts the
    // bytes after the 13-byte head.
    EXPECT_THROW(buffer.removeData(5), System::ArgumentOutOfRangeException);
    EXPECT_THROW(buffer.removeData(-1), System::ArgumentOutOfRangeException);
    buffer.removeData(4);
    // After the removal no frame is left to parse, and the refused calls before it have not
    // damaged the buffer.
    EXPECT_EQ(buffer.ParseData(), nullptr);
}

TEST(NetFrameBuffer, SendMessageWritesOneWholeFrameAndSurvivesAGonePeer) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    NetworkBuffer buffer;
    NetworkMessageStream msg(0, 7, 8, Pattern(10000, 6));
    // The frame may be larger than the socket can hold at once. Without a reader running
    // alongside, the send could block for good.
    std::thread reader([&] {
        Bytes got;
        std::uint8_t chunk[4096];
        // The head and 10000 body bytes make 10013. A stream read may return any part of that, so
        // the pieces are collected first.
        while (got.size() < 10013) {
            ssize_t n = read(fds[1], chunk, sizeof chunk);
            // End of stream or an error leaves the loop; the parse below then fails the test
            // instead of letting it hang.
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        NetworkBuffer in;
        in.Push(got.data(), static_cast<int>(got.size()));
        auto m = in.ParseData();
        EXPECT_TRUE(m && m->command == 7 && *m->data == Pattern(10000, 6));
    });
    EXPECT_TRUE(buffer.SendMessage(fds[0], msg));
    // The thread must be finished before its descriptor is closed.
    reader.join();
    close(fds[1]);
    // The peer is gone: an error, not SIGPIPE.
    EXPECT_FALSE(buffer.SendMessage(fds[0], msg));
    close(fds[0]);
}

// Streams of one to four valid frames are damaged in up to five places and pushed in small pieces.
// Whatever happens, the buffer must either keep going or throw its own exception type and stay in
// the error state.
TEST(NetFrameBuffer, SeededRandomAndMutatedStreamsNeverBreakTheBuffer) {
    std::mt19937 rng(20261227);
    for (int round = 0; round < 300; ++round) {
        NetworkBuffer buffer;
        Bytes stream;
        int frames = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < frames; ++i) {
            auto body = Pattern(rng() % 600, static_cast<std::uint32_t>(rng()));
            std::uint8_t flag = rng() % 4 == 0 ? H::MessageFlagCompressed : 0;
            // A flagged body is really compressed, so a stream left undamaged is valid throughout.
            if (flag) body = GzipCompress(body.data(), body.size());
            auto f = Frame(flag, static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()), body);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        // Heads are hit as well as bodies, which yields wrong lengths, flags and commands.
        for (int m = static_cast<int>(rng() % 6); m > 0; --m) stream[rng() % stream.size()] = static_cast<std::uint8_t>(rng());
        std::size_t at = 0;
        bool failed = false;
        while (at < stream.size() && !failed) {
            // Pieces of 1 to 200 bytes cut frames at arbitrary points; min keeps the last piece
            // within the stream.
            std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 200);
            buffer.Push(stream.data() + at, static_cast<int>(n));
            at += n;
            try {
                // Takes out each finished frame before the next push; null means more data is
                // needed.
                while (buffer.ParseData()) {
                }
            } catch (const System::Exception&) {
                // The error state is final, so pushing the rest of the stream would add nothing.
                failed = true;
                EXPECT_EQ(buffer.GetState(), NetworkBuffer::State_ReceiveError);
            }
        }
    }
}

// --- command table -------------------------------------------------------------------------

TEST_F(FrameTest, TableFollowsTheNamingRule) {
    Utility::Proto::Type2CommandDict names;
    Utility::Proto::Command2TypeDict types;
    Utility::Proto::Cls2CommandDict classes;
    // A leftover entry shows whether the generator clears the dictionaries it is given; it must be
    // gone afterwards.
    names["stale"] = 99;
    Utility::Proto::GenerateProtoMappingDict(names, types, classes);

    const auto* xyz = pb_abc::XyzReq::descriptor();
    // This dictionary is keyed by the name in the form pb_abc.XyzReq, while the descriptor itself
    // is named PbAbc.XyzReq.
    EXPECT_EQ(names.at("pb_abc.XyzReq"), 1u);
    EXPECT_EQ(types.at(1), xyz);
    EXPECT_EQ(classes.at(xyz), 1u);
    EXPECT_EQ(types.at(1050), pb_common::ErrorMsg::descriptor());
    EXPECT_FALSE(names.contains("stale"));
    // CMD_UNKNOWN: silently skipped. S2S: in none. pb_x and a missing class: logged, in none.
    EXPECT_FALSE(types.contains(0));
    EXPECT_FALSE(types.contains(3));
    EXPECT_FALSE(classes.contains(pb_abc::S2S_Foo::descriptor()));
    EXPECT_FALSE(names.contains("pb_abc.S2S_Foo"));
    EXPECT_FALSE(types.contains(4));
    EXPECT_FALSE(types.contains(6));
    EXPECT_TRUE(Logged("RPC cmdID 4 className PbX. msgName pb_x. not exists please check proto"));
    EXPECT_TRUE(Logged("RPC cmdID 6 className PbAbc.Missing msgName pb_abc.Missing not exists please check proto"));
    EXPECT_FALSE(Logged("CMD_UNKNOWN"));
    EXPECT_FALSE(Logged("S2S"));
    // The exact size catches any extra command that the single checks above do not name.
    EXPECT_EQ(types.size(), 4u);
}

TEST_F(FrameTest, NoProtoAssemblyIsAnInvalidOperation) {
    // The call returns the previous list, which is put back at the end because the list is shared
    // by the whole process.
    auto saved = ProtoAssemblies::ReplaceForTests({});
    Utility::Proto::Type2CommandDict names;
    Utility::Proto::Command2TypeDict types;
    Utility::Proto::Cls2CommandDict classes;
    try {
        Utility::Proto::GenerateProtoMappingDict(names, types, classes);
        // Reached just when nothing was thrown; without it a generator that accepted the empty
        // list would pass.
        ADD_FAILURE() << "no exception";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Cannot find assembly for Proto.");
    }
    ProtoAssemblies::ReplaceForTests(std::move(saved));
}

TEST_F(FrameTest, StaticTableLookupsAndBodies) {
    // These lookups take no dictionary; they use the table held by the Proto utility itself.
    EXPECT_EQ(Utility::Proto::GetCmd(pb_abc::XyzRsp::descriptor()), 2u);
    EXPECT_EQ(Utility::Proto::GetMessageType(1050), pb_common::ErrorMsg::descriptor());
    // A type without a command gives 0, and an unknown command gives a null type. Both are logged
    // and neither throws.
    EXPECT_EQ(Utility::Proto::GetCmd(pb_abc::S2S_Foo::descriptor()), 0u);
    EXPECT_TRUE(Logged("command not defined by type PbAbc.S2S_Foo"));
    EXPECT_EQ(Utility::Proto::GetMessageType(777), nullptr);
    EXPECT_TRUE(Logged("NetWork Receiving command not defined cmd 777"));

    pb_abc::XyzReq req;
    req.set_id(42);
    req.set_name("名字");
    std::string wire = req.SerializeAsString();
    Bytes body(wire.begin(), wire.end());
    auto parsed = Utility::Proto::DeSerializeDataBuffer(1, body);
    ASSERT_NE(parsed, nullptr);
    // Only a body was passed in, without a frame head, so there is no raw message to attach.
    EXPECT_EQ(parsed->Raw, nullptr);
    auto* typed = dynamic_cast<pb_abc::XyzReq*>(parsed->PB.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->name(), "名字");
    // The type comes from the template argument, so no command number is looked up.
    auto generic = Utility::Proto::DeSerializeDataBuffer<pb_abc::XyzReq>(body);
    EXPECT_EQ(static_cast<pb_abc::XyzReq&>(*generic->PB).id(), 42);

    ClearLines();
    // A body that cannot be parsed gives null and a log line here, where the connection would shut
    // down.
    EXPECT_EQ(Utility::Proto::DeSerializeDataBuffer(1, Bytes{0xFF, 0xFF, 0xFF}), nullptr);
    EXPECT_TRUE(Logged("receive data : System.Byte[3] commandType : PbAbc.XyzReq"));
    EXPECT_FALSE(Logged("FF"));  // bodies stay out of the log unless switched on
    EXPECT_EQ(Utility::Proto::DeSerializeDataBuffer(777, body), nullptr);

    // SerializeRaw: the head from Raw, the encoded length; an empty encoding is 13 bytes.
    ProtobufMessage msg;
    msg.PB = std::make_shared<pb_abc::XyzReq>(req);
    // The raw part has no data of its own; it supplies the command and param, and the body is
    // encoded from PB.
    msg.Raw = std::make_shared<NetworkMessageStream>(0, 1, 77, std::nullopt);
    auto framed = Utility::Proto::SerializeRaw(msg);
    ASSERT_EQ(framed.size(), 13 + wire.size());
    H head;
    head.Decode(framed.data());
    EXPECT_EQ(head.param, 77u);
    EXPECT_EQ(head.bodyLength, wire.size());
    // The raw head stays in place and only the message is replaced by an empty one, so the frame
    // shrinks to the head alone.
    msg.PB = std::make_shared<pb_abc::XyzReq>();
    EXPECT_EQ(Utility::Proto::SerializeRaw(msg).size(), 13u);
}

} // namespace
