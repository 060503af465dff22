// Stand-in for the local saved data store until it is built: named bool and
// float values in memory, no file behind them.
#pragma once

#include <map>
#include <mutex>
#include <string>

class clocal_saved_data {
public:
    // True, with the value, only when the entry exists and has that type;
    // otherwise value keeps what the caller put there.
    bool get_bool(const std::string& name, bool& value);
    bool get_float(const std::string& name, float& value);
    void set_bool(const std::string& name, bool value);
    void set_float(const std::string& name, float value);

private:
    struct entry {
        int type = 0; // 0 bool, 1 float
        bool b = false;
        float f = 0.0f;
    };
    std::mutex mutex_;
    std::map<std::string, entry> entries_;
};

// The main store, constructed by construct_static_objects().
clocal_saved_data& main_local_saved_data();
