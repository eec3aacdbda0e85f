#pragma once
// Range-for over a C#-style enumerator: each ++ is one MoveNext(), so a change to the
// collection during the loop raises as the enumerator does.

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace System::Collections::Generic {

template <class E>
class EnumeratorIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = std::remove_cvref_t<decltype(std::declval<const E&>().Current())>;

    explicit EnumeratorIterator(E enumerator) : _e(std::move(enumerator)) { _more = _e.MoveNext(); }
    decltype(auto) operator*() const { return _e.Current(); }
    EnumeratorIterator& operator++() {
        _more = _e.MoveNext();
        return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const EnumeratorIterator& it, std::default_sentinel_t) noexcept { return !it._more; }

private:
    E _e;
    bool _more = false;
};

} // namespace System::Collections::Generic
