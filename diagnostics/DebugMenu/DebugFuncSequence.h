#pragma once
// What a debug-menu provider yields: a coroutine (co_yield one entry at a time, so that a
// path prefix pushed between yields applies to the entries after it) or a ready list.

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace ModuleRuntime::DebugMenu {

template <class T>
class Sequence {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;

        Sequence get_return_object() { return Sequence(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(T item) {
            value = std::move(item);
            return {};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Sequence() = default;
    Sequence(std::vector<T> items) : _items(std::move(items)) {}
    Sequence(Sequence&& other) noexcept
        : _handle(std::exchange(other._handle, {})), _items(std::move(other._items)), _index(other._index) {}
    Sequence& operator=(Sequence&& other) noexcept {
        if (this != &other) {
            if (_handle) _handle.destroy();
            _handle = std::exchange(other._handle, {});
            _items = std::move(other._items);
            _index = other._index;
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (_handle) _handle.destroy();
    }

    // Steps to the next item; false at the end. An error of the coroutine is raised here.
    bool MoveNext() {
        if (!_handle) return ++_index < _items.size();
        if (_handle.done()) return false;
        _handle.promise().value.reset();
        _handle.resume();
        if (auto error = std::exchange(_handle.promise().error, nullptr)) std::rethrow_exception(error);
        return !_handle.done();
    }
    T& Current() { return _handle ? *_handle.promise().value : _items[_index]; }

private:
    explicit Sequence(std::coroutine_handle<promise_type> handle) : _handle(handle) {}

    std::coroutine_handle<promise_type> _handle;
    std::vector<T> _items;
    std::size_t _index = static_cast<std::size_t>(-1);
};

} // namespace ModuleRuntime::DebugMenu
