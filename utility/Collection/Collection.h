#pragma once
// Utility::Collection (list comparison, subsets, random picks) and Utility::Enum (all values,
// random flag combinations). Sequences may be null where C# allows it: the pointer forms
// take nullptr, the reference forms never see it. Elements compare as C#'s default
// equality does (NaN equals NaN).

#include <cstdint>
#include <iterator>
#include <ranges>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Log/CommonLog.h"
#include "runtime/Collections/List.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "utility/Random/Random.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

// An equality test offered to game code.
template <class T>
class Utility::IEqualityComparator {
public:
    virtual ~IEqualityComparator() = default;
    virtual bool Equals(const T& x, const T& y) = 0;
};

class Utility::Collection {
public:
    Collection() = delete;

    template <class S>
    using ElementOf = std::remove_cvref_t<std::ranges::range_reference_t<const S&>>;

    // Same count, and every element of the first found in the second (and, symmetric, the
    // reverse). Repeats are not matched one to one: [1, 1, 2] equals [1, 2, 2].
    template <class A, class B>
    static bool AreListsEqual(const A* list1, const B* list2, bool symmetric = false) {
        if (!list1 || !list2) return !list1 && !list2;
        if (std::ranges::distance(*list1) != std::ranges::distance(*list2)) return false;
        for (const auto& a : *list1)
            if (!ContainsEqual(*list2, a)) return false;
        if (symmetric)
            for (const auto& b : *list2)
                if (!ContainsEqual(*list1, b)) return false;
        return true;
    }
    template <class A, class B>
    static bool AreListsEqual(const A& list1, const B& list2, bool symmetric = false) {
        return AreListsEqual(&list1, &list2, symmetric);
    }

    // Every element of `sub` occurs in `parent`, counting repeats.
    template <class A, class B>
    static bool IsSubset(const A* sub, const B* parent) {
        if (!sub || std::ranges::empty(*sub)) return true;
        if (!parent || std::ranges::empty(*parent)) return false;
        using T = ElementOf<B>;
        std::unordered_map<T, int, System::Collections::Generic::detail::DefaultHash<T>,
                           System::Collections::Generic::detail::DefaultEqual<T>>
            counts;
        for (const auto& p : *parent) ++counts[p];
        for (const auto& s : *sub) {
            auto it = counts.find(s);
            if (it == counts.end() || it->second < 1) return false;
            --it->second;
        }
        return true;
    }
    template <class A, class B>
    static bool IsSubset(const A& sub, const B& parent) {
        return IsSubset(&sub, &parent);
    }

    // The number of distinct elements of `a` that also occur in `b`.
    template <class A, class B>
    static int IntersectCount(const A* a, const B* b) {
        if (!a || !b) return 0;
        using T = ElementOf<A>;
        using Set = std::unordered_set<T, System::Collections::Generic::detail::DefaultHash<T>,
                                       System::Collections::Generic::detail::DefaultEqual<T>>;
        Set inB(std::ranges::begin(*b), std::ranges::end(*b));
        Set seen;
        int count = 0;
        for (const auto& x : *a)
            if (seen.insert(x).second && inB.count(x)) ++count;
        return count;
    }
    template <class A, class B>
    static int IntersectCount(const A& a, const B& b) {
        return IntersectCount(&a, &b);
    }

    // One element, uniformly at random (reservoir sampling over one walk). A null or empty
    // sequence logs an error and gives the default value.
    template <class S>
    static ElementOf<S> RandomElement(const S* source) {
        using T = ElementOf<S>;
        if (!source || std::ranges::empty(*source)) {
            Log::CommonLog::Error("The list is illegal for random picking");
            return T{};
        }
        bool picked = false;
        T pick{};
        int n = 0;
        for (const auto& x : *source) {
            ++n;
            if (Utility::Rnd().Next(n) == 0) {
                pick = x;
                picked = true;
            }
        }
        if (!picked) throw System::InvalidOperationException("Sequence was empty.");
        return pick;
    }
    template <class S>
    static ElementOf<S> RandomElement(const S& source) {
        return RandomElement(&source);
    }

    // `count` distinct positions of `source`, leaving out elements found in `exclude`, in a
    // random order (uniform over the ordered choices).
    template <class S, class E = S>
    static System::Collections::Generic::List<ElementOf<S>> GetRandomElements(const S& source, int count,
                                                                               const E* exclude = nullptr) {
        using T = ElementOf<S>;
        std::vector<const T*> candidates;
        for (const auto& x : source)
            if (!exclude || !ContainsEqual(*exclude, x)) candidates.push_back(&x);
        if (static_cast<std::int64_t>(candidates.size()) < count)
            throw System::ArgumentException("Not enough elements to select the requested number of items.");
        // A partial shuffle: each ordered choice of `count` candidates is equally likely.
        System::Collections::Generic::List<T> result;
        const auto m = static_cast<std::int32_t>(candidates.size());
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t j = Utility::Rnd().Next(i, m);
            std::swap(candidates[static_cast<std::size_t>(i)], candidates[static_cast<std::size_t>(j)]);
            result.Add(*candidates[static_cast<std::size_t>(i)]);
        }
        return result;
    }
    template <class S, class E>
    static System::Collections::Generic::List<ElementOf<S>> GetRandomElements(const S& source, int count,
                                                                               const E& exclude) {
        return GetRandomElements(source, count, &exclude);
    }

    // A number in [min, max) not among `existing`: up to 1,000 random tries, then the first
    // free value from min. ArgumentException when min >= max or every value is taken.
    template <class S>
    static std::int64_t GenerateUniqueRandom(const S& existing, std::int64_t min, std::int64_t max) {
        if (min >= max) throw System::ArgumentException("minValue must be less than maxValue.");
        // Unsigned: max - min may exceed the signed range.
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        auto taken = [&](std::int64_t v) { return ContainsEqual(existing, v); };
        for (int i = 0; i < 1000; ++i) {
            double u = Utility::Rnd().NextDouble();
            auto offset = static_cast<std::uint64_t>(u * static_cast<double>(range));
            if (offset >= range) offset = range - 1;  // the product can round up to the range
            auto candidate = static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + offset);
            if (!taken(candidate)) return candidate;
        }
        // Among size + 1 consecutive values one is free, unless the range is smaller.
        std::uint64_t limit = static_cast<std::uint64_t>(std::ranges::distance(existing)) + 1;
        for (std::uint64_t offset = 0; offset < range && offset < limit; ++offset) {
            auto candidate = static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + offset);
            if (!taken(candidate)) return candidate;
        }
        throw System::ArgumentException("No value in [minValue, maxValue) is free.");
    }

private:
    template <class S, class V>
    static bool ContainsEqual(const S& sequence, const V& value) {
        using T = ElementOf<S>;
        System::Collections::Generic::detail::DefaultEqual<T> equal;
        for (const auto& x : sequence)
            if (equal(x, value)) return true;
        return false;
    }
};

class Utility::Enum {
public:
    Enum() = delete;

    // Every value, ascending by value.
    template <class E>
        requires std::is_enum_v<E>
    static System::Collections::Generic::List<E> GetAllValues() {
        System::Collections::Generic::List<E> result;
        for (E value : System::Enum::GetValues<E>()) result.Add(value);
        return result;
    }

    // Each value joins with probability 1/2; an empty mask becomes one value picked at random.
    template <class E>
        requires std::is_enum_v<E>
    static E GenerateRandomFlags() {
        auto values = System::Enum::GetValues<E>();
        std::uint64_t mask = 0;
        for (E value : values)
            if (Utility::Rnd().Next(2) == 1) mask |= static_cast<std::uint64_t>(value);
        if (mask == 0 && !values.empty())
            mask = static_cast<std::uint64_t>(values[static_cast<std::size_t>(Utility::Rnd().Next(static_cast<int>(values.size())))]);
        return static_cast<E>(mask);
    }
};

} // namespace ModuleRuntime
