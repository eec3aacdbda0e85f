#pragma once
// A designer's fixed list of the objects and components a view's code needs, fetched by
// position and expected type instead of a search by name.

#include <vector>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Object.h"

namespace Lurn::Binder {

class RefBinder : public Engine::MonoBehaviour {
public:
    RefBinder() { bindCompList.reserve(16); }
    RefBinder(const RefBinder& other) : MonoBehaviour(other), bindCompList(other.bindCompList) {}

    std::vector<Engine::Ref<Engine::Object>> bindCompList;

    // The entry at `index` when it is a T; else none, with an error line in the engine log.
    template <class T>
    Engine::Ref<T> GetBindComponent(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= bindCompList.size()) {
            Engine::Debug::LogError("索引无效");
            return {};
        }
        Engine::Ref<T> found = bindCompList[static_cast<std::size_t>(index)].template As<T>();
        if (!found) Engine::Debug::LogError("类型无效");
        return found;
    }

protected:
    void RemapReferences(const Engine::CloneMap& map) override {
        for (auto& entry : bindCompList) entry = map.Remap(entry);
    }
};

} // namespace Lurn::Binder
