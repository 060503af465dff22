/*
 * Keeps named values in one map under one mutex, each entry tagged with the type it was last set
 * to. A name holds one value only: setting a float over a bool replaces the whole entry, and
 * get_bool then returns false.
 */
#include "app/local_saved_data.h"

bool clocal_saved_data::get_bool(const std::string& name, bool& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end() || it->second.type != 0)
        return false;
    value = it->second.b;
    return true;
}

bool clocal_saved_data::get_float(const std::string& name, float& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end() || it->second.type != 1)
        return false;
    value = it->second.f;
    return true;
}

void clocal_saved_data::set_bool(const std::string& name, bool value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[name] = entry{0, value, 0.0f};
}

void clocal_saved_data::set_float(const std::string& name, float value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[name] = entry{1, false, value};
}
