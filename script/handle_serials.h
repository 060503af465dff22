// Serials for the handles of engine objects that have no ID of their own (a
// template, a player): a handle carries the serial, never the object's
// address, so a handle kept past the object (a template across a scenario
// change) finds nothing instead of freed memory, and no address reaches a
// table's hash. Serials are never reused in a process; 0 is never one.
//
// Threads: objects are added and removed on the main thread while no script
// runs on the step thread; the mutex keeps lookups from the step thread safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

template <class T>
class LuaSerialTable {
public:
    uint32_t Add(T* object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t serial = ++last_;
        objects_[serial] = object;
        return serial;
    }
    void Remove(uint32_t serial)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        objects_.erase(serial);
    }
    // The object of that serial, null once it is gone.
    T* Find(uint32_t serial) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = objects_.find(serial);
        return found == objects_.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, T*> objects_;
    uint32_t last_ = 0;
};

// Base of a class whose objects handles name by serial (CRTP): an object takes
// its serial when it is made, a copy takes a serial of its own, and the serial
// is dropped when the object ends.
template <class T>
class LuaSerialNamed {
public:
    uint32_t Serial() const { return serial_; }
    // The object of that serial, null once it is gone.
    static T* FindBySerial(uint32_t serial) { return static_cast<T*>(Table().Find(serial)); }

protected:
    LuaSerialNamed() : serial_(Table().Add(this)) {}
    LuaSerialNamed(const LuaSerialNamed&) : LuaSerialNamed() {}
    LuaSerialNamed& operator=(const LuaSerialNamed&) { return *this; }
    ~LuaSerialNamed() { Table().Remove(serial_); }

private:
    static LuaSerialTable<LuaSerialNamed>& Table()
    {
        static LuaSerialTable<LuaSerialNamed> table;
        return table;
    }
    uint32_t serial_;
};
