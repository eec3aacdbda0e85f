#pragma once
// One plain object per class T, made by T's parameterless constructor on first use through
// the holder's one-time initialisation, which the language runs once even under threads.
// It lives until the process ends.

namespace ModuleRuntime::SingleTon {

template <class T>
class BaseSingleTon {
public:
    static T& Instance() { return Inner::InternalInstance(); }

protected:
    BaseSingleTon() = default;

private:
    struct Inner {
        static T& InternalInstance() {
            static T instance;
            return instance;
        }
    };
};

} // namespace ModuleRuntime::SingleTon
