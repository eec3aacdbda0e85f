/*
 * Keeps one table of handlers, one entry per component class and method name, and delivers a named
 * message through it. Send narrows the table to the method's entries, gathers the active objects
 * of that name from the loaded scenes, then lets HandlerFor pick one entry for each component and
 * invokes it. Add and Remove change the same table, even while a delivery runs.
 */
#include "engine/HostMessages.h"

#include <charconv>
#include <exception>
#include <memory>
#include <typeindex>
#include <vector>

#include "engine/Debug.h"
#include "engine/SceneGraph.h"

namespace Engine {

namespace {

// Shared as pointers to const, so an entry that is replaced or removed lives on for a Send already
// holding it.
struct Entry {
    std::type_index type;
    // Used as a test only: it gives its argument back when the component is of the registered
    // class or one derived from it, else null.
    Component* (*cast)(Component*);
    std::string method;
    HostMessages::ArgumentKind kind;
    std::function<void(Component&, const std::string&, int)> invoke;
};

// Built on first use, so registrations made during static initialisation work in whatever order
// the translation units start.
std::vector<std::shared_ptr<const Entry>>& Table() {
    static std::vector<std::shared_ptr<const Entry>> table;
    return table;
}

// Comparing ptr with end rejects trailing characters: "-7" gives -7, "12a" stops at the 'a' and
// fails, and "2147483648" fails as out of range.
bool ParseNumber(std::string_view text, int& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

// Depth first, parent before children. An inactive node ends the walk of its whole branch, while a
// match does not: a child of the same name is collected too.
void Collect(Transform* node, std::string_view name, std::vector<Ref<GameObject>>& out) {
    GameObject* go = node->gameObjectPtr();
    if (!go->activeInHierarchy()) return;
    if (go->IsAlive() && go->name() == name) out.emplace_back(go);
    for (int i = 0; i < node->childCount(); ++i) Collect(node->GetChildPtr(i), name, out);
}

std::vector<Ref<GameObject>> ObjectsNamed(std::string_view name) {
    EngineState& s = State();
    std::vector<SceneData*> scenes;
    for (auto& scene : s.scenes) scenes.push_back(scene.get());
    if (s.keptScene) scenes.push_back(s.keptScene.get());
    std::vector<Ref<GameObject>> found;
    for (SceneData* scene : scenes) {
        if (!scene->isLoaded) continue;
        for (GameObject* root : scene->roots) Collect(root->transformPtr(), name, found);
    }
    return found;
}

// The handler for one component: its own class's registration first, else a base class's.
std::shared_ptr<const Entry> HandlerFor(Component* component, const std::vector<std::shared_ptr<const Entry>>& entries) {
    const std::type_index own(typeid(*component));
    // The exact class needs its own pass because cast also accepts base classes: with a base
    // registered before its derived class, a cast pass alone would give a derived component the
    // base's handler.
    for (const auto& e : entries)
        if (e->type == own) return e;
    for (const auto& e : entries)
        if (e->cast(component)) return e;
    return nullptr;
}

} // namespace

void HostMessages::Add(const std::type_info& type, Caster cast, std::string method, ArgumentKind kind, Invoker invoke) {
    auto entry = std::make_shared<const Entry>(Entry{std::type_index(type), cast, std::move(method), kind, std::move(invoke)});
    for (auto& e : Table()) {
        if (e->type == entry->type && e->method == entry->method) {
            e = std::move(entry);
            return;
        }
    }
    Table().push_back(std::move(entry));
}

// Erasing the first match is enough, since Add keeps at most one entry for a class and method.
bool HostMessages::Remove(const std::type_info& type, std::string_view method) {
    auto& table = Table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if ((*it)->type == std::type_index(type) && (*it)->method == method) {
            table.erase(it);
            return true;
        }
    }
    return false;
}

int HostMessages::Send(std::string_view objectName, std::string_view method, std::string_view argument) {
    // Snapshots: a handler may register, destroy or create receivers.
    std::vector<std::shared_ptr<const Entry>> entries;
    for (const auto& e : Table())
        if (e->method == method) entries.push_back(e);
    const std::string text(argument);
    int called = 0;
    bool anyReceiver = false;
    for (const auto& target : ObjectsNamed(objectName)) {
        std::vector<Ref<Component>> components;
        // Components are listed when their object's turn comes, so one added by a handler of an
        // earlier object is still reached.
        if (GameObject* go = target.Get())
            for (std::size_t i = 0; i < go->componentCount(); ++i) components.emplace_back(go->GetComponentAtIndex(i));
        for (const auto& ref : components) {
            Component* component = ref.Get();
            if (!component || entries.empty()) continue;
            auto entry = HandlerFor(component, entries);
            if (!entry) continue;
            // Set before the number is parsed, so a dropped argument logs its own warning without
            // the "no receiver" one as well.
            anyReceiver = true;
            int number = 0;
            if (entry->kind == ArgumentKind::Number && !ParseNumber(text, number)) {
                Debug::LogWarning("SendMessage " + std::string(method) + " to " + std::string(objectName) +
                                  ": argument '" + text + "' is not a number; the message is dropped.");
                continue;
            }
            try {
                entry->invoke(*component, text, number);
                // Reached only when the handler returns normally; one that throws is logged and
                // not counted.
                ++called;
            } catch (const std::exception& e) {
                Debug::LogException(e);
            } catch (...) {
                Debug::LogException(std::current_exception());
            }
        }
    }
    if (!anyReceiver)
        Debug::LogWarning("SendMessage " + std::string(method) + " has no receiver on an object named " +
                          std::string(objectName) + ".");
    return called;
}

void HostMessages::ResetForTests() { Table().clear(); }

} // namespace Engine
