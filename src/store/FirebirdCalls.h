#pragma once
// How the store's Firebird code calls the OO API: a status per call
// sequence, its failures turned into fb::Error, and references that release
// what they hold. Private to the store's Firebird wrapper.
#include "store/FirebirdClient.h"

#include <firebird/Interface.h>

#include <utility>

namespace pelmora::fb {

namespace FB = ::Firebird;

namespace detail {

// A status for one call sequence; FbException becomes fb::Error.
class Status {
public:
    Status() : wrapper_(master()->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    FB::ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    FB::ThrowStatusWrapper wrapper_;
};

template <typename F>
auto guarded(F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const FB::FbException& e) {
        throw errorFrom(e.getStatus());
    }
}

// Releases (or disposes of) a Firebird object unless it was handed on.
template <typename T>
class Ref {
public:
    explicit Ref(T* p = nullptr) : p_(p) {}
    ~Ref() { drop(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T* take() { return std::exchange(p_, nullptr); }
    void reset(T* p)
    {
        drop();
        p_ = p;
    }

private:
    void drop()
    {
        if (!p_)
            return;
        if constexpr (requires(T* t) { t->release(); })
            p_->release();
        else
            p_->dispose();
    }

    T* p_;
};

}  // namespace detail

}  // namespace pelmora::fb
