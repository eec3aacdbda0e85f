#pragma once
// A sequence that records what is done to it: enumerations begun, steps, disposes, and an
// optional throw at element k (the step that would produce it fails).

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "runtime/Enumerable.h"

namespace SequenceTests {

struct ProbeCounts {
    int enumerations = 0;
    int steps = 0;
    int disposes = 0;
};

class Probe final : public System::Collections::Generic::IEnumerable<int> {
public:
    explicit Probe(std::vector<int> items, int throwAt = -1) : _items(std::move(items)), _throwAt(throwAt) {}

    static std::shared_ptr<Probe> Make(std::vector<int> items, int throwAt = -1) {
        return std::make_shared<Probe>(std::move(items), throwAt);
    }

    std::unique_ptr<System::Collections::Generic::IEnumerator<int>> GetEnumerator() const override {
        ++counts.enumerations;
        return std::make_unique<E>(*this);
    }

    mutable ProbeCounts counts;

private:
    class E final : public System::Collections::Generic::IEnumerator<int> {
    public:
        explicit E(const Probe& owner) : _owner(owner) {}
        bool MoveNext() override {
            ++_owner.counts.steps;
            if (_next == _owner._throwAt) throw std::runtime_error("probe failed at element " + std::to_string(_next));
            if (_next >= static_cast<int>(_owner._items.size())) return false;
            _current = _owner._items[static_cast<std::size_t>(_next++)];
            return true;
        }
        const int& Current() const override { return _current; }
        void Dispose() noexcept override { ++_owner.counts.disposes; }

    private:
        const Probe& _owner;
        int _next = 0;
        int _current = 0;
    };

    std::vector<int> _items;
    int _throwAt;
};

// Every element of a sequence, through its concrete enumerator.
template <class S>
std::vector<typename S::value_type> Drain(const std::shared_ptr<S>& sequence) {
    std::vector<typename S::value_type> out;
    for (const auto& element : *sequence) out.push_back(element);
    return out;
}

} // namespace SequenceTests
