// Engine-held references to script values.
//
// A CLuaObject is a heap copy of one value; its universe lists a shared pointer to every copy.
// The collector treats a listed copy that someone else still shares as a root and drops copies
// that only the list holds. A CLuaObjectRef may be copied and destroyed only on the thread that
// currently owns its universe; destroying the last reference only lowers a count.
#pragma once

#include "script/value.h"

#include <iosfwd>
#include <memory>

class LuaGlobalState;
class LuaState;

struct CLuaObject {
    LuaValue value;
};

class CLuaObjectRef {
public:
    CLuaObjectRef() = default;
    CLuaObjectRef(std::shared_ptr<CLuaObject> object, LuaGlobalState* universe)
        : object_(std::move(object)), universe_(universe)
    {
    }

    bool IsEmpty() const { return !object_; }
    explicit operator bool() const { return !IsEmpty(); }
    // The referenced value; nil when empty.
    LuaValue Value() const { return object_ ? object_->value : LuaValue(); }
    LuaGlobalState* Universe() const { return universe_; }
    void Reset()
    {
        object_.reset();
        universe_ = nullptr;
    }

    // Custom-property tables of map objects and players (bind_custom_properties.cpp). This
    // reference is the object's table; declaration is its template's CustomProperties.
    void CopyCustomProperties(const CLuaObjectRef& declaration);
    int GetCustomProperty(LuaState* L) const;
    bool SetCustomProperty(LuaState* L) const;
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& declaration) const;

private:
    std::shared_ptr<CLuaObject> object_;
    LuaGlobalState* universe_ = nullptr;
};
