// The test protocol's assembly, "Proto": the command file and the message files.
#include "net/ProtoRegistry.h"

#include "pb_abc.pb.h"
#include "pb_common.pb.h"
#include "pb_dict.pb.h"

MR_PROTO_ASSEMBLY("net/proto/pb_dict.proto", "net/proto/pb_dict.proto", "net/proto/pb_abc.proto",
                  "net/proto/pb_common.proto");

// Keeps each generated file's registration linked in.
[[maybe_unused]] static const void* const mr_test_proto_files[] = {
    pb_dict::CMD_descriptor(), pb_abc::XyzReq::descriptor(), pb_common::ErrorMsg::descriptor()};
