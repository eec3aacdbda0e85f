#include "engine/DebugLines.h"

#include "engine/Debug.h"

namespace Engine {
namespace {
// Main thread only, as drawing is.
DebugLineRecorder*& Innermost() noexcept {
    static DebugLineRecorder* current = nullptr;
    return current;
}
} // namespace

DebugLineRecorder::DebugLineRecorder() noexcept : _outer(Innermost()) { Innermost() = this; }

DebugLineRecorder::~DebugLineRecorder() {
    // Recorders end in the reverse order they began (they are scoped), so this is innermost.
    if (Innermost() == this) Innermost() = _outer;
}

void Debug::DrawLine(const Vector3& start, const Vector3& end, const Color& color, float duration, bool depthTest) {
    if (auto* recorder = Innermost()) recorder->_lines.push_back(DebugLine{start, end, color, duration, depthTest});
}

void Debug::DrawLine(const Vector3& start, const Vector3& end) { DrawLine(start, end, Color::white()); }

} // namespace Engine
