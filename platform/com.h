// The reference-counted interface model that the graphics layer hands out:
// every object starts with one reference for its creator, AddRef and Release
// return the new count, and the object is gone when the count reaches 0.
// Interfaces are told apart by IID values of our own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32_types.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using INT = int32_t;
using FLOAT = float;
using UINT8 = uint8_t;
using SIZE_T = uintptr_t;
using WCHAR = char16_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct IID {
    uint32_t value;
    friend bool operator==(const IID&, const IID&) = default;
};
using REFIID = const IID&;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

namespace platform::detail {

// The counting half of an implementation class.
template <class Interface>
class counted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

} // namespace platform::detail
