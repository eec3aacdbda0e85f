// A stand-in "Proto" assembly for the launcher's and the player's tests: a command table
// with one message, which the server module's constructor reads.
#include "net/ProtoRegistry.h"

#include "pb_launcher.pb.h"

MR_PROTO_ASSEMBLY("launcher/launcher_fixture/pb_launcher.proto", "launcher/launcher_fixture/pb_launcher.proto");

// Keeps the generated file's registration linked in.
[[maybe_unused]] static const void* const mr_launcher_proto_files[] = {pb_launcher::CMD_descriptor(),
                                                                        pb_launcher::Ping::descriptor()};
