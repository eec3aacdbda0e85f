/*
 * Guards a pseudo-random generator with a mutex and keeps two process-wide instances with separate
 * state. Rnd hands out the first by reference, while the Random methods forward to the second
 * through OwnRandom, so SetSeed does not disturb draws made from Rnd.
 */
#include "utility/Random/Random.h"

#include "runtime/DateTime.h"

namespace ModuleRuntime {

std::int32_t Utility::SharedRandom::Next() {
    std::lock_guard lock(_lock);
    return _random.Next();
}

std::int32_t Utility::SharedRandom::Next(std::int32_t maxValue) {
    std::lock_guard lock(_lock);
    return _random.Next(maxValue);
}

std::int32_t Utility::SharedRandom::Next(std::int32_t minValue, std::int32_t maxValue) {
    std::lock_guard lock(_lock);
    return _random.Next(minValue, maxValue);
}

double Utility::SharedRandom::NextDouble() {
    std::lock_guard lock(_lock);
    return _random.NextDouble();
}

void Utility::SharedRandom::NextBytes(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(_lock);
    _random.NextBytes(buffer);
}

// Swaps the whole generator under the lock that draws take, so no draw can see a half-replaced
// state.
void Utility::SharedRandom::Reseed(std::int32_t seed) {
    std::lock_guard lock(_lock);
    _random = System::Random(seed);
}

Utility::SharedRandom& Utility::Rnd() {
    static SharedRandom* rnd = new SharedRandom();  // never destroyed: any static may draw at exit
    return *rnd;
}

namespace {
// Made on first use; a SetSeed that comes first creates it with the time seed and replaces that at
// once.
Utility::SharedRandom& OwnRandom() {
    // Seeded from the low 32 bits of the UTC time in ticks.
    static Utility::SharedRandom* random =
        new Utility::SharedRandom(static_cast<std::int32_t>(static_cast<std::uint32_t>(System::DateTime::UtcNow().Ticks())));
    return *random;
}
} // namespace

// The lock covers single calls, so when several threads draw, which value each one gets after
// seeding depends on their order.
void Utility::Random::SetSeed(std::int32_t seed) { OwnRandom().Reseed(seed); }
std::int32_t Utility::Random::GetRandom() { return OwnRandom().Next(); }
std::int32_t Utility::Random::GetRandom(std::int32_t max) { return OwnRandom().Next(max); }
std::int32_t Utility::Random::GetRandom(std::int32_t min, std::int32_t max) { return OwnRandom().Next(min, max); }
double Utility::Random::GetRandomDouble() { return OwnRandom().NextDouble(); }
void Utility::Random::GetRandomBytes(std::span<std::uint8_t> buffer) { OwnRandom().NextBytes(buffer); }
// A throwaway generator receives the null, so the shared sequence does not advance.
void Utility::Random::GetRandomBytes(std::nullptr_t) { System::Random(0).NextBytes(nullptr); }

} // namespace ModuleRuntime
