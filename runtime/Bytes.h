#pragma once
// C#'s byte[] and string arguments that may be null, as views of the caller's storage.
//   BytesRef       a writable byte array (std::vector<uint8_t>&, std::array, std::span, or a
//                  pointer to a vector, null included)
//   ConstBytesRef  the same, read only (also from const storage)
//   StringRef      a UTF-8 text or null (nullptr, a null const char*, an empty optional)
// A view never owns what it shows and must not outlive it. An empty array is not null.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace System {

template <class Byte>
class BasicBytesRef {
public:
    BasicBytesRef() noexcept = default;
    BasicBytesRef(std::nullptr_t) noexcept {}
    // A pointer to a vector: null when the pointer is.
    template <class V>
        requires std::is_convertible_v<decltype(std::declval<V&>().data()), Byte*>
    BasicBytesRef(V* vector) noexcept {
        if (vector) {
            _data = vector->data();
            _size = vector->size();
            _null = false;
        }
    }
    // Any contiguous storage of bytes.
    template <class R>
        requires(!std::is_pointer_v<std::remove_cvref_t<R>> && std::ranges::contiguous_range<R> &&
                 std::ranges::sized_range<R> &&
                 std::is_convertible_v<decltype(std::ranges::data(std::declval<R&>())), Byte*> &&
                 !std::is_same_v<std::remove_cvref_t<R>, BasicBytesRef>)
    BasicBytesRef(R&& range) noexcept
        : _data(std::ranges::data(range)), _size(std::ranges::size(range)), _null(false) {}
    BasicBytesRef(Byte* data, std::size_t size) noexcept : _data(data), _size(size), _null(false) {}
    // A writable view reads as a read-only one.
    template <class Other>
        requires(!std::is_same_v<Other, Byte> && std::is_convertible_v<Other*, Byte*>)
    BasicBytesRef(const BasicBytesRef<Other>& other) noexcept
        : _data(other.data()), _size(other.size()), _null(other.IsNull()) {}

    bool IsNull() const noexcept { return _null; }
    Byte* data() const noexcept { return _data; }
    std::size_t size() const noexcept { return _size; }
    // C#'s Length (an array never holds more than int's range here).
    long long Length() const noexcept { return static_cast<long long>(_size); }
    std::span<Byte> Span() const noexcept { return {_data, _size}; }
    Byte& operator[](std::size_t i) const noexcept { return _data[i]; }

    // True when [offset, offset + length) lies inside the array; no overflow for any ints.
    bool HasRange(long long offset, long long length) const noexcept {
        return offset >= 0 && length >= 0 && offset <= Length() && length <= Length() - offset;
    }

private:
    Byte* _data = nullptr;
    std::size_t _size = 0;
    bool _null = true;
};

using BytesRef = BasicBytesRef<std::uint8_t>;
using ConstBytesRef = BasicBytesRef<const std::uint8_t>;

class StringRef {
public:
    StringRef(std::nullptr_t) noexcept {}
    StringRef(const char* text) noexcept : _null(text == nullptr), _view(text ? text : "") {}
    StringRef(std::string_view text) noexcept : _null(false), _view(text) {}
    StringRef(const std::string& text) noexcept : _null(false), _view(text) {}
    StringRef(const std::optional<std::string>& text) noexcept
        : _null(!text.has_value()), _view(text ? std::string_view(*text) : std::string_view()) {}

    bool IsNull() const noexcept { return _null; }
    std::string_view View() const noexcept { return _view; }

private:
    bool _null = true;
    std::string_view _view;
};

} // namespace System
