#include "utility/Assembly/Assembly.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/Exception.h"

namespace ModuleRuntime {

namespace {

// The cache of hits: read without a lock, written under one. Types are never unloaded, so
// an entry, once published, stays valid; a full table is replaced by one twice its size and
// the old one is kept (all tables together hold at most twice the current one).
class TypeCache {
public:
    const System::Type* Find(std::string_view name) const noexcept {
        const Table* table = _table.load(std::memory_order_acquire);
        if (!table) return nullptr;
        std::size_t mask = table->slots.size() - 1;
        for (std::size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
            const Entry* e = table->slots[i].load(std::memory_order_acquire);
            if (!e) return nullptr;
            if (e->name == name) return e->type;
        }
    }

    void Add(std::string_view name, const System::Type* type) {
        std::lock_guard lock(_writeLock);
        if (Find(name)) return;
        _entries.push_back(std::make_unique<Entry>(Entry{std::string(name), type}));
        Table* table = _table.load(std::memory_order_relaxed);
        if (!table || (_entries.size()) * 2 > table->slots.size()) {
            auto grown = std::make_unique<Table>(table ? table->slots.size() * 2 : 64);
            for (const auto& e : _entries) Place(*grown, e.get());
            _tables.push_back(std::move(grown));
            _table.store(_tables.back().get(), std::memory_order_release);
        } else {
            Place(*table, _entries.back().get());
        }
    }

private:
    struct Entry {
        std::string name;
        const System::Type* type;
    };
    struct Table {
        explicit Table(std::size_t size) : slots(size) {}
        std::vector<std::atomic<const Entry*>> slots;
    };

    static std::size_t Hash(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }
    static void Place(Table& table, const Entry* entry) {
        std::size_t mask = table.slots.size() - 1;
        std::size_t i = Hash(entry->name) & mask;
        while (table.slots[i].load(std::memory_order_relaxed)) i = (i + 1) & mask;
        table.slots[i].store(entry, std::memory_order_release);
    }

    std::atomic<Table*> _table{nullptr};
    std::mutex _writeLock;
    std::vector<std::unique_ptr<Entry>> _entries;
    std::vector<std::unique_ptr<Table>> _tables;
};

struct Snapshot {
    std::vector<const System::Assembly*> assemblies = System::Assembly::GetAssemblies();
    TypeCache cachedTypes;

    bool Contains(const System::Assembly* assembly) const {
        return std::find(assemblies.begin(), assemblies.end(), assembly) != assemblies.end();
    }
};

Snapshot& State() {
    static Snapshot* state = new Snapshot();  // kept to the end: lookups may come from any static
    return *state;
}

} // namespace

const std::vector<const System::Assembly*>& Utility::Assembly::GetAssemblies() { return State().assemblies; }

std::vector<const System::Type*> Utility::Assembly::GetTypes() {
    std::vector<const System::Type*> types;
    GetTypes(&types);
    return types;
}

void Utility::Assembly::GetTypes(std::vector<const System::Type*>* results) {
    if (!results) throw System::InvalidOperationException("Results is invalid.");
    results->clear();
    for (const auto* assembly : State().assemblies) {
        auto types = assembly->GetTypes();
        results->insert(results->end(), types.begin(), types.end());
    }
}

const System::Type* Utility::Assembly::GetType(std::string_view typeName) {
    if (typeName.empty()) throw System::InvalidOperationException("Type name is invalid.");
    Snapshot& state = State();
    if (const auto* cached = state.cachedTypes.Find(typeName)) return cached;
    const System::Type* found = nullptr;
    // The plain lookup first (it also reads "Name, Assembly"), kept to the snapshot; then
    // the name in each snapshot assembly in order.
    if (const auto* type = System::Type::GetType(typeName); type && state.Contains(type->Assembly())) found = type;
    for (std::size_t i = 0; !found && i < state.assemblies.size(); ++i) found = state.assemblies[i]->GetType(typeName);
    if (found) state.cachedTypes.Add(typeName, found);
    return found;
}

} // namespace ModuleRuntime
