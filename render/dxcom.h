// An owning pointer to a reference-counted interface: one reference held,
// released on reset and destruction.
#pragma once

#include <utility>

template <class T>
class dxcom {
public:
    dxcom() = default;
    // Takes over the reference the caller holds.
    explicit dxcom(T* p) : p_(p) {}
    dxcom(const dxcom& o) : p_(o.p_)
    {
        if (p_)
            p_->AddRef();
    }
    dxcom(dxcom&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    dxcom& operator=(dxcom o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~dxcom() { reset(); }

    void reset(T* p = nullptr)
    {
        if (p_)
            p_->Release();
        p_ = p;
    }
    // For out-parameters: releases what is held and gives the slot.
    T** put()
    {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // One more reference for a caller that will release it.
    T* add_ref() const
    {
        if (p_)
            p_->AddRef();
        return p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
