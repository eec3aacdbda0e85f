#pragma once
// Where Debug::DrawLine's lines go headless: nothing draws them, so they are kept as data by
// whoever asks. A recorder takes every line drawn on the main thread while it lives; nested
// recorders see only the lines drawn while they are the innermost. Main thread only.

#include <vector>

#include "engine/Debug.h"
#include "engine/Math.h"

namespace Engine {

struct DebugLine {
    Vector3 start;
    Vector3 end;
    Color color;
    float duration = 0.0f;
    bool depthTest = true;
};

class DebugLineRecorder {
public:
    DebugLineRecorder() noexcept;
    DebugLineRecorder(const DebugLineRecorder&) = delete;
    DebugLineRecorder& operator=(const DebugLineRecorder&) = delete;
    ~DebugLineRecorder();

    const std::vector<DebugLine>& Lines() const noexcept { return _lines; }
    void Clear() noexcept { _lines.clear(); }

private:
    friend class Debug;
    std::vector<DebugLine> _lines;
    DebugLineRecorder* _outer;
};

} // namespace Engine
