#pragma once
// Base of the markers that change how the editor draws a serialised field. There is no
// editor here: the markers are data for tooling and nothing reads them at run time.

namespace Engine {

struct PropertyAttribute {
    virtual ~PropertyAttribute() = default;
};

} // namespace Engine
