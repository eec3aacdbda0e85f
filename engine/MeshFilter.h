#pragma once
// The mesh a world object's mesh renderer draws. Kept as data: nothing is drawn.

#include "engine/Component.h"
#include "engine/Rendering.h"

namespace Engine {

class MeshFilter : public Component {
public:
    MeshFilter() = default;
    MeshFilter(const MeshFilter&) = default;

    Ref<Mesh> sharedMesh() const { return _sharedMesh; }
    void SetSharedMesh(Ref<Mesh> value) { _sharedMesh = std::move(value); }

protected:
    void RemapReferences(const CloneMap& map) override { map.RemapAll(_sharedMesh); }

private:
    Ref<Mesh> _sharedMesh;
};

} // namespace Engine
