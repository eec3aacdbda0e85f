#pragma once
// A minimal progress slider for the launcher's screen: a value held inside its range (the
// engine has no slider control of its own).

#include <algorithm>

#include "engine/Component.h"

namespace ResourceUpdater {

class Slider : public Engine::MonoBehaviour {
public:
    float minValue() const noexcept { return _min; }
    float maxValue() const noexcept { return _max; }
    // A range whose ends are swapped is taken the right way round.
    void SetRange(float min, float max) {
        _min = std::min(min, max);
        _max = std::max(min, max);
        SetValue(_value);
    }
    float value() const noexcept { return _value; }
    // Held inside the range; NaN keeps the value.
    void SetValue(float v) {
        if (v != v) return;
        _value = std::clamp(v, _min, _max);
    }
    // 0..1 across the range.
    float normalizedValue() const noexcept { return _max > _min ? (_value - _min) / (_max - _min) : 0.0f; }

    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<Slider>(*this); }

private:
    float _min = 0, _max = 1, _value = 0;
};

} // namespace ResourceUpdater
