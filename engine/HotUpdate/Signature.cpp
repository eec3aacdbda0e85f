#include "engine/HotUpdate/Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "runtime/Base64.h"
#include "runtime/Exception.h"

namespace Engine::HotUpdate::Signature {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Never asks for a pass phrase: an encrypted key is simply unreadable here.
int NoPassphrase(char*, int, int, void*) { return 0; }

Key ReadKey(std::string_view pem, bool isPrivate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio || pem.size() > 1u << 20) throw System::ArgumentException("The key cannot be read.", "key");
    Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &NoPassphrase, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, &NoPassphrase, nullptr));
    if (!key) {
        throw System::ArgumentException(isPrivate ? "The private key cannot be read." : "The public key cannot be read.",
                                        isPrivate ? "privateKeyPem" : "publicKeyPem");
    }
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw System::ArgumentException("The key is not an Ed25519 key.", isPrivate ? "privateKeyPem" : "publicKeyPem");
    }
    return key;
}

} // namespace

std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem) {
    Key key = ReadKey(privateKeyPem, true);
    Context ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(SignatureSize);
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, bytes.data(), bytes.size()) != 1 ||
        length != SignatureSize) {
        throw System::InvalidOperationException("Signing failed.");
    }
    return signature;
}

bool Verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
            std::string_view publicKeyPem) {
    Key key = ReadKey(publicKeyPem, false);
    if (signature.size() != SignatureSize) return false;
    Context ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytes.data(), bytes.size()) == 1;
}

std::string PublicKeyOf(std::string_view privateKeyPem) {
    Key key = ReadKey(privateKeyPem, true);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) throw System::InvalidOperationException("Writing the public key failed.");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string SignatureToText(std::span<const std::uint8_t> signature) {
    std::string text(4 * ((signature.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), signature.data(),
                                  static_cast<int>(signature.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::vector<std::uint8_t> SignatureFromText(std::string_view text) { return System::Base64::Decode(text); }

} // namespace Engine::HotUpdate::Signature
