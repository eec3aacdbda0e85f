#pragma once
// The sound manager: plays sound groups by name. Nothing is heard headless; every request
// is recorded in order, so game code and tests can see what was asked for and what is
// still playing. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct SoundPlayOptions {
    float volume = 1.0f;  // 0..1
    float pitch = 1.0f;   // above 0
    bool loop = false;
    float delay = 0.0f;   // seconds, 0 or more
};

// One request as the manager took it, with its values made valid.
struct PlayedSound {
    std::uint64_t id = 0;
    std::string group;
    SoundPlayOptions options;
    int frame = 0;  // Time::frameCount() when asked
    bool playing = true;
};

class SoundManager {
public:
    static SoundManager& Instance();

    // Records the request and returns its id, or 0 (nothing played, a warning logged) for an
    // empty group name. A volume outside 0..1 is clamped, a pitch that is not above 0 counts
    // as 1, a negative delay as 0; any value that is not a number takes its default.
    std::uint64_t PlaySound(std::string_view group, float volume = 1.0f);
    std::uint64_t PlaySound(std::string_view group, const SoundPlayOptions& options);
    // False when the id names no playing sound.
    bool Stop(std::uint64_t id);
    void StopGroup(std::string_view group);
    void StopAll();
    bool IsPlaying(std::uint64_t id) const;

    bool muted() const noexcept { return _muted; }
    // Muted requests are still recorded, and still count as playing.
    void SetMuted(bool value) noexcept { _muted = value; }

    // The requests since the last reset, in order, the latest kHistory at most; a one-shot
    // sound counts as playing until stopped, since nothing plays it out.
    static constexpr std::size_t kHistory = 4096;
    const std::vector<PlayedSound>& played() const noexcept { return _played; }
    int PlayCount(std::string_view group) const;
    void ResetForTests();

private:
    SoundManager() = default;
    std::vector<PlayedSound> _played;
    std::uint64_t _nextId = 0;
    bool _muted = false;
};

} // namespace Engine
