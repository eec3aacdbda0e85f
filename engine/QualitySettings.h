#pragma once
// The project's rendering settings the code reads. Headless nothing renders: the active
// colour space is recorded data, Gamma unless the host or a test sets it.

#include <boost/describe/enum.hpp>

namespace Engine {

enum class ColorSpace { Uninitialized = -1, Gamma = 0, Linear = 1 };
BOOST_DESCRIBE_ENUM(ColorSpace, Uninitialized, Gamma, Linear)

class QualitySettings {
public:
    static ColorSpace activeColorSpace() noexcept;
    static void SetActiveColorSpace(ColorSpace value) noexcept;
    static void ResetForTests() noexcept;
};

} // namespace Engine
