// sign_library --key PRIVATE_KEY.pem --in FILE --out SIGNATURE_FILE
// sign_library --verify PUBLIC_KEY.pem --in FILE --signature SIGNATURE_FILE
// Signs a hot-update library with an Ed25519 key; the signature file holds the Base64
// signature and a newline. The signature file is written beside, then renamed into place,
// so a reader never sees half of one. Exit code 0 on success (and a good signature), 1 for a
// signature that does not verify, 2 for usage or input errors.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/HotUpdate/Signature.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Usage() {
    std::cerr << "usage: sign_library --key PRIVATE_KEY.pem --in FILE --out SIGNATURE_FILE\n"
                 "       sign_library --verify PUBLIC_KEY.pem --in FILE --signature SIGNATURE_FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace Engine::HotUpdate;
    std::string key, verifyKey, in, out, signatureFile;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        if (arg == "--key") key = value;
        else if (arg == "--verify") verifyKey = value;
        else if (arg == "--in") in = value;
        else if (arg == "--out") out = value;
        else if (arg == "--signature") signatureFile = value;
        else return Usage();
    }
    if (in.empty() || (key.empty() == verifyKey.empty())) return Usage();
    try {
        const std::string bytes = ReadFile(in);
        if (!verifyKey.empty()) {
            if (signatureFile.empty()) return Usage();
            auto signature = Signature::SignatureFromText(ReadFile(signatureFile));
            bool good = Signature::Verify(Signature::AsBytes(bytes), signature, ReadFile(verifyKey));
            std::cout << (good ? "good signature\n" : "BAD signature\n");
            return good ? 0 : 1;
        }
        if (out.empty()) return Usage();
        const std::string text =
            Signature::SignatureToText(Signature::Sign(Signature::AsBytes(bytes), ReadFile(key))) + "\n";
        const std::string part = out + ".part";
        {
            std::ofstream file(part, std::ios::binary | std::ios::trunc);
            file << text;
            if (!file.flush()) throw std::runtime_error("cannot write " + part);
        }
        std::filesystem::rename(part, out);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sign_library: " << e.what() << "\n";
        return 2;
    }
}
