#pragma once

namespace System { class Type; }

namespace ModuleRuntime {

// A snapshot of one type's collection in the reference pool.
class ReferencePoolInfo {
public:
    ReferencePoolInfo(const System::Type* type, int unusedReferenceCount, int usingReferenceCount,
                      int acquireReferenceCount, int releaseReferenceCount, int addReferenceCount,
                      int removeReferenceCount) noexcept
        : _type(type),
          _unusedReferenceCount(unusedReferenceCount),
          _usingReferenceCount(usingReferenceCount),
          _acquireReferenceCount(acquireReferenceCount),
          _releaseReferenceCount(releaseReferenceCount),
          _addReferenceCount(addReferenceCount),
          _removeReferenceCount(removeReferenceCount) {}

    const System::Type* Type() const noexcept { return _type; }
    // Idle objects waiting in the collection.
    int UnusedReferenceCount() const noexcept { return _unusedReferenceCount; }
    // Handed out and not yet returned.
    int UsingReferenceCount() const noexcept { return _usingReferenceCount; }
    int AcquireReferenceCount() const noexcept { return _acquireReferenceCount; }
    int ReleaseReferenceCount() const noexcept { return _releaseReferenceCount; }
    // Created by the pool.
    int AddReferenceCount() const noexcept { return _addReferenceCount; }
    // Idle objects dropped.
    int RemoveReferenceCount() const noexcept { return _removeReferenceCount; }

private:
    const System::Type* _type;
    int _unusedReferenceCount;
    int _usingReferenceCount;
    int _acquireReferenceCount;
    int _releaseReferenceCount;
    int _addReferenceCount;
    int _removeReferenceCount;
};

} // namespace ModuleRuntime
