#pragma once
// Shared by the engine's tests: a clean engine per test and a script component that writes
// its callbacks into one journal.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "engine/Transform.h"

namespace EngineTests {

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}

// Journals "<object name>:<callback>"; `hook` runs after each entry.
class Recorder : public Engine::MonoBehaviour {
public:
    std::function<void(Recorder&, const std::string&)> hook;
    bool journalUpdates = true;
    bool journalFixed = false;

protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { if (journalFixed) Note("FixedUpdate"); }
    void Update() override { if (journalUpdates) Note("Update"); }
    void LateUpdate() override { if (journalUpdates) Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }

private:
    void Note(const std::string& what) {
        Journal().push_back(name() + ":" + what);
        if (hook) hook(*this, what);
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        Journal().clear();
    }
    void TearDown() override {
        Engine::Player::ResetForTests();
        Journal().clear();
    }
    // The journal since the last call.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Journal());
        return out;
    }
};

using Lines = std::vector<std::string>;

} // namespace EngineTests
