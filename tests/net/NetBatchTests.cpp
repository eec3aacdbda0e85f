// The batch message container: layout, round trips and hostile input.

#include <random>

#include "NetTestSupport.h"
#include "net/BatchProtocol.h"
#include "net/ProtoRegistry.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"

using namespace ModuleRuntime;
using Batch = Utility::BatchProtocol;
using ModuleRuntime::Net::Bytes;

namespace {

// These tests check the batch container from both sides by building its bytes by hand and
// comparing them with what the serializer writes and the reader accepts. A container is a
// four-byte count followed by entries, each made of name length, name, body length and body. The
// reader resolves names through the list of loaded proto libraries, which is process-wide, so
// tests that swap the list save it first and put it back. Damaged containers must give back the
// entries read before the fault and log a line, not throw.
void PutInt(Bytes& b, std::int32_t v) {
    // Writes the low byte first, so 3 becomes 03 00 00 00. The cast to unsigned makes the shift
    // well defined for negative values: -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Both lengths count bytes. XyzReq with an empty body takes 4 + 6 + 4 + 0 = 14 bytes.
void PutEntry(Bytes& b, const std::string& name, const std::string& body) {
    PutInt(b, static_cast<std::int32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    PutInt(b, static_cast<std::int32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}
std::string Encoded(const google::protobuf::Message& m) { return m.SerializeAsString(); }

class BatchTest : public NetTest::NetTestBase {};

TEST_F(BatchTest, EmptyListIsFourZeroBytesAndReadsBackEmpty) {
    Bytes b = Batch::SerializeBatchMessages({});
    EXPECT_EQ(b, (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(Batch::DeserializeBatchMessages(b).empty());
    // A count of 0 or below ignores whatever follows.
    for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        Bytes c;
        PutInt(c, count);
        // Reading this entry would fail loudly: the letter g is 0x67, whose low three bits give
        // wire type 7, which protobuf does not have.
        PutEntry(c, "XyzReq", "garbage");
        EXPECT_TRUE(Batch::DeserializeBatchMessages(c).empty());
    }
    // A count of zero or less is an ordinary empty batch, not a fault, so nothing may be logged.
    EXPECT_FALSE(Logged("Error deserializing"));
}

TEST_F(BatchTest, MixedTypesRoundTripInOrderWithTheExactLayout) {
    auto req = std::make_shared<pb_abc::XyzReq>();
    req->set_id(7);
    req->set_name("seven");
    auto err = std::make_shared<pb_common::ErrorMsg>();
    err->set_code(1050);
    // A message with no fields set encodes to zero bytes but still takes an entry, here 4 + 7 + 4
    // = 15 bytes, and must come back as its own type.
    auto empty = std::make_shared<pb_abc::S2S_Foo>();
    Bytes b = Batch::SerializeBatchMessages({req, err, empty});

    Bytes expected;
    PutInt(expected, 3);
    // The container stores the short name without the package, which is why two types sharing a
    // short name depend on load order when read.
    PutEntry(expected, "XyzReq", Encoded(*req));
    PutEntry(expected, "ErrorMsg", Encoded(*err));
    PutEntry(expected, "S2S_Foo", "");
    EXPECT_EQ(b, expected);

    auto back = Batch::DeserializeBatchMessages(b);
    ASSERT_EQ(back.size(), 3u);
    auto* r = dynamic_cast<pb_abc::XyzReq*>(back[0].get());
    auto* e = dynamic_cast<pb_common::ErrorMsg*>(back[1].get());
    // dynamic_cast gives null for a wrong type, so this line checks the order of the types before
    // their fields are read.
    ASSERT_TRUE(r && e);
    EXPECT_EQ(r->name(), "seven");
    EXPECT_EQ(e->code(), 1050);
    EXPECT_EQ(back[2]->GetDescriptor(), pb_abc::S2S_Foo::descriptor());
}

// A null in the list makes the whole call throw, even though the first entry is valid; no partial
// container is returned. The exception type is left open.
TEST_F(BatchTest, NullEntryReachesTheCaller) {
    EXPECT_ANY_THROW(Batch::SerializeBatchMessages({std::make_shared<pb_abc::XyzReq>(), nullptr}));
}

TEST_F(BatchTest, UnknownTypeIsSkippedAndTheNextEntryRead) {
    pb_abc::XyzReq req;
    req.set_id(3);
    Bytes b;
    PutInt(b, 2);
    // The unknown entry still has a correct body length, so the reader can step over its three
    // bytes and land on the next name.
    PutEntry(b, "NoSuchMessage", "abc");
    PutEntry(b, "XyzReq", Encoded(req));
    auto back = Batch::DeserializeBatchMessages(b);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(dynamic_cast<pb_abc::XyzReq&>(*back[0]).id(), 3);
    EXPECT_TRUE(Logged("Unknown message type: NoSuchMessage"));
    // An unknown name is logged on its own and does not count as a fault that ends the read.
    EXPECT_FALSE(Logged("Error deserializing"));
}

// Each container holds one good entry, then a fault: the good entry comes back with the line.
TEST_F(BatchTest, FaultsEndTheReadKeepingEarlierEntries) {
    pb_abc::XyzReq req;
    req.set_id(1);
    pb_abc::XyzRsp rsp;
    rsp.set_text("body that will be cut");
    // Starts a container with a chosen count and one valid entry whose id is 1. Each case appends
    // its own damage, and the id identifies the surviving entry.
    auto prefix = [&](std::int32_t count) {
        Bytes b;
        PutInt(b, count);
        PutEntry(b, "XyzReq", Encoded(req));
        return b;
    };
    struct Case {
        const char* what;
        Bytes data;
    };
    std::vector<Case> cases;
    // Both entries are whole, and the data ends where the third name length should start. This is
    // the one case that returns two messages.
    cases.push_back({"count says 3, two entries", [&] { auto b = prefix(3); PutEntry(b, "XyzRsp", Encoded(rsp)); return b; }()});
    cases.push_back({"ends inside a name length", [&] { auto b = prefix(2); b.push_back(6); b.push_back(0); return b; }()});
    // The length is 2147483647 with a single byte left. Adding it to a 32-bit signed position
    // would overflow, so the bound has to be checked without that sum.
    cases.push_back({"huge name length", [&] { auto b = prefix(2); PutInt(b, 0x7FFFFFFF); b.push_back('X'); return b; }()});
    cases.push_back({"negative name length", [&] { auto b = prefix(2); PutInt(b, -1); return b; }()});
    cases.push_back({"cut name", [&] { auto b = prefix(2); PutInt(b, 6); b.push_back('X'); b.push_back('y'); return b; }()});
    // The name is valid here, so the fault is met only at the second length of the entry.
    cases.push_back({"huge body length", [&] { auto b = prefix(2); PutInt(b, 6); for (char c : std::string("XyzRsp")) b.push_back(c); PutInt(b, 0x7FFFFFFF); return b; }()});
    cases.push_back({"negative body length", [&] { auto b = prefix(2); PutInt(b, 6); for (char c : std::string("XyzRsp")) b.push_back(c); PutInt(b, -1); return b; }()});
    // Announces the full body length but supplies three bytes of it.
    cases.push_back({"cut body", [&] {
        auto b = prefix(2);
        std::string body = Encoded(rsp);
        PutInt(b, 6);
        for (char c : std::string("XyzRsp")) b.push_back(c);
        PutInt(b, static_cast<std::int32_t>(body.size()));
        b.insert(b.end(), body.begin(), body.begin() + 3);
        return b;
    }()});
    // The lengths all agree and the fault lies inside protobuf: each FF byte has its continuation
    // bit set, so the first tag never ends.
    cases.push_back({"body that does not parse", [&] { auto b = prefix(2); PutEntry(b, "XyzRsp", std::string("\xff\xff\xff", 3)); return b; }()});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing, the error line of an earlier case would satisfy the check for this
        // one.
        ClearLines();
        auto back = Batch::DeserializeBatchMessages(c.data);
        // rfind with position 0 is a prefix test. A case whose name starts with "count" is
        // expected to return two messages, the others one, so new case names must respect that.
        std::size_t expected = std::string(c.what).rfind("count", 0) == 0 ? 2u : 1u;
        ASSERT_EQ(back.size(), expected);
        EXPECT_EQ(dynamic_cast<pb_abc::XyzReq&>(*back[0]).id(), 1);
        EXPECT_TRUE(Logged("Error deserializing batch messages: "));
    }
}

// The full name uses the protobuf package PbAbc, not the C++ namespace pb_abc. Unknown and empty
// names give null and do not throw.
TEST_F(BatchTest, TypesAreFoundByFullAndShortNameNestedIncluded) {
    EXPECT_EQ(Batch::GetMessageTypeByName("PbAbc.XyzReq"), pb_abc::XyzReq::descriptor());
    EXPECT_EQ(Batch::GetMessageTypeByName("ErrorMsg"), pb_common::ErrorMsg::descriptor());
    EXPECT_EQ(Batch::GetMessageTypeByName("Nope"), nullptr);
    EXPECT_EQ(Batch::GetMessageTypeByName(""), nullptr);
    // A null second argument gives a null result even though the message list is not empty.
    EXPECT_EQ(Batch::CreateAIGuideBatchOperationsMessage({std::make_shared<pb_abc::XyzReq>()}, nullptr), nullptr);
}

// The search follows the libraries loaded, in their order; a library dropped takes its types.
TEST_F(BatchTest, LookupFollowsTheLoadedLibraries) {
    using Net::ProtoAssemblies;
    auto saved = ProtoAssemblies::Loaded();
    Net::ProtoAssembly common{"Common", "", {"net/proto/pb_common.proto"}};
    Net::ProtoAssembly abc{"Abc", "", {"net/proto/pb_abc.proto"}};
    ProtoAssemblies::ReplaceForTests({abc, common});
    EXPECT_EQ(Batch::GetMessageTypeByName("ErrorMsg"), pb_common::ErrorMsg::descriptor());
    // EchoMsg exists in both libraries, so this result depends on Abc standing first in the list.
    EXPECT_EQ(Batch::GetMessageTypeByName("EchoMsg"), pb_abc::EchoMsg::descriptor());
    ProtoAssemblies::ReplaceForTests({common});
    // The generated class is still linked into the program; dropping its library from the list is
    // enough to hide it from the lookup.
    EXPECT_EQ(Batch::GetMessageTypeByName("XyzReq"), nullptr);
    ProtoAssemblies::ReplaceForTests(saved);
}

// Two types with one short name: the library loaded first wins, in lookups and in reads.
TEST_F(BatchTest, OneShortNameTwiceReadsAsTheFirstInLoadOrder) {
    using Net::ProtoAssemblies;
    auto saved = ProtoAssemblies::Loaded();
    Net::ProtoAssembly common{"Common", "", {"net/proto/pb_common.proto"}};
    Net::ProtoAssembly abc{"Abc", "", {"net/proto/pb_abc.proto"}};
    Bytes b;
    PutInt(b, 1);
    // An empty body parses as either of the two types, so the name lookup alone decides which one
    // is built.
    PutEntry(b, "EchoMsg", "");
    struct Case {
        std::vector<Net::ProtoAssembly> order;
        const google::protobuf::Descriptor* first;
    };
    // The same bytes are read under both orders. In the common library the type is nested in
    // Envelope, so the second order also shows that nested types compete on equal terms.
    for (const auto& c : {Case{{abc, common}, pb_abc::EchoMsg::descriptor()},
                          Case{{common, abc}, pb_common::Envelope::EchoMsg::descriptor()}}) {
        SCOPED_TRACE(c.order[0].name);
        ProtoAssemblies::ReplaceForTests(c.order);
        EXPECT_EQ(Batch::GetMessageTypeByName("EchoMsg"), c.first);
        auto back = Batch::DeserializeBatchMessages(b);
        ASSERT_EQ(back.size(), 1u);
        // A generated type has one descriptor object, so comparing pointers compares types.
        EXPECT_EQ(back[0]->GetDescriptor(), c.first);
    }
    ProtoAssemblies::ReplaceForTests(saved);
    // The test protocol's own order: pb_abc's file comes before pb_common's.
    EXPECT_EQ(Batch::GetMessageTypeByName("EchoMsg"), pb_abc::EchoMsg::descriptor());
}

// The fixed seed makes a failure repeatable. Rounds alternate between cutting a valid container,
// overwriting one to four of its bytes, and pure noise of up to 63 bytes.
TEST_F(BatchTest, SeededRandomAndMutatedContainersNeverCrash) {
    auto req = std::make_shared<pb_abc::XyzReq>();
    req->set_name("mutate me");
    auto rsp = std::make_shared<pb_abc::XyzRsp>();
    rsp->set_text("and me");
    const Bytes good = Batch::SerializeBatchMessages({req, rsp, req});
    std::mt19937 rng(23);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        if (round % 3 == 0) {
            // The + 1 lets the cut length range from zero to the full, undamaged size.
            b.resize(rng() % (good.size() + 1));
        } else if (round % 3 == 1) {
            for (int k = 0, n = 1 + rng() % 4; k < n; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        } else {
            b.resize(rng() % 64);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        }
        auto back = Batch::DeserializeBatchMessages(b);
        // An entry needs at least 8 bytes for its two lengths, so the number of messages is
        // bounded by the data and not by the announced count. For 63 bytes the limit is 3 + 7 =
        // 10.
        EXPECT_LE(back.size(), 3u + (b.size() / 8));
    }
}

} // namespace
