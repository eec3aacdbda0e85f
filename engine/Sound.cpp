/*
 * Turns each request into a record with valid values at the end of one list, and answers later
 * calls by scanning that list. Ids count up from 1, which leaves 0 free for a refused request.
 * Stopping clears a flag but keeps the record, so PlayCount includes stopped sounds.
 */
#include "engine/Sound.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/Time.h"

namespace Engine {

SoundManager& SoundManager::Instance() {
    // Never destroyed: scripts may play during the process's exit.
    static auto* manager = new SoundManager();
    return *manager;
}

std::uint64_t SoundManager::PlaySound(std::string_view group, float volume) {
    SoundPlayOptions options;
    options.volume = volume;
    return PlaySound(group, options);
}

std::uint64_t SoundManager::PlaySound(std::string_view group, const SoundPlayOptions& options) {
    if (group.empty()) {
        Debug::LogWarning("SoundManager: a sound without a group name was not played.");
        return 0;
    }
    SoundPlayOptions valid = options;
    // NaN is tested first because std::clamp would return it unchanged; 1.7 becomes 1 and -0.2
    // becomes 0.
    valid.volume = std::isnan(options.volume) ? 1.0f : std::clamp(options.volume, 0.0f, 1.0f);
    valid.pitch = std::isfinite(options.pitch) && options.pitch > 0.0f ? options.pitch : 1.0f;
    valid.delay = std::isfinite(options.delay) && options.delay > 0.0f ? options.delay : 0.0f;
    PlayedSound sound;
    sound.id = ++_nextId;
    sound.group = std::string(group);
    sound.options = valid;
    sound.frame = Time::frameCount();
    // The record is bounded: a long session presses many buttons.
    if (_played.size() >= kHistory) _played.erase(_played.begin(), _played.begin() + kHistory / 2);
    // The trim above drops the oldest 2048 of 4096 records in one go, so the costly shift is rare.
    // An id dropped that way no longer counts as playing, and PlayCount forgets it.
    _played.push_back(std::move(sound));
    return _played.back().id;
}

bool SoundManager::Stop(std::uint64_t id) {
    for (auto& s : _played)
        if (s.id == id && s.playing) {
            s.playing = false;
            return true;
        }
    return false;
}

void SoundManager::StopGroup(std::string_view group) {
    for (auto& s : _played)
        if (s.group == group) s.playing = false;
}

void SoundManager::StopAll() {
    for (auto& s : _played) s.playing = false;
}

bool SoundManager::IsPlaying(std::uint64_t id) const {
    return std::any_of(_played.begin(), _played.end(), [id](const PlayedSound& s) { return s.id == id && s.playing; });
}

int SoundManager::PlayCount(std::string_view group) const {
    return static_cast<int>(
        std::count_if(_played.begin(), _played.end(), [group](const PlayedSound& s) { return s.group == group; }));
}

void SoundManager::ResetForTests() {
    _played.clear();
    // Ids start at 1 again, so one kept from before the reset may name a new sound.
    _nextId = 0;
    _muted = false;
}

} // namespace Engine
