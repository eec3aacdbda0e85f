#pragma once
// Ed25519 signatures of hot-update libraries (OpenSSL). Keys are PEM texts: a private key
// "-----BEGIN PRIVATE KEY-----" (PKCS#8, as `openssl genpkey -algorithm ed25519` writes it)
// and a public key "-----BEGIN PUBLIC KEY-----". A signature is the raw 64 bytes; files
// and catalogue entries carry it in Base64 (SignatureToText / SignatureFromText).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::HotUpdate::Signature {

inline constexpr std::size_t SignatureSize = 64;

// ArgumentException when the key is not a readable, unencrypted Ed25519 private key.
std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem);
// False for a signature that does not verify (any length); ArgumentException when the key is
// not a readable Ed25519 public key.
bool Verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
            std::string_view publicKeyPem);

// The public key of a private key, as PEM.
std::string PublicKeyOf(std::string_view privateKeyPem);

std::string SignatureToText(std::span<const std::uint8_t> signature);
// FormatException for text that is not Base64.
std::vector<std::uint8_t> SignatureFromText(std::string_view text);

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace Engine::HotUpdate::Signature
