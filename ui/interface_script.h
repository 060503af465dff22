// Stand-in for the interface's own script state until the interface is built:
// the few stack operations the window procedure uses, named as the script
// state names them, and the CallBack-table access. It records what it is asked
// to do; a test decides whether a hook exists and whether its call fails.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class GInterfaceScript {
public:
    enum class kind { nil, function, native_function, number };

    int GetTop() const { return static_cast<int>(stack_.size()); }
    void SetTop(int i)
    {
        int top = i >= 0 ? i : GetTop() + i + 1;
        stack_.resize(static_cast<size_t>(top < 0 ? 0 : top));
    }
    bool IsFunction(int i) const { return at(i).type == kind::function; }
    bool IsCFunction(int i) const { return at(i).type == kind::native_function; }
    int PushNumber(float x)
    {
        stack_.push_back({kind::number, x});
        return GetTop();
    }
    // The function lies below the nargs topmost values. 0 on success, 1 on failure.
    int CallFunction(const char* name, int nargs, int nresults)
    {
        std::string call = std::string("CallFunction(") + name;
        for (int k = nargs; k >= 1; --k)
            call += "," + std::to_string(static_cast<int>(at(-k).number));
        record(call + ")");
        bool callable = IsFunction(-nargs - 1) || IsCFunction(-nargs - 1);
        SetTop(-nargs - 2);
        if (throws)
            throw std::runtime_error("hook threw");
        for (int k = 0; k < nresults; ++k)
            stack_.push_back({});
        return callable && !fails ? 0 : 1;
    }

    // Pushes CallBack[name]: what the test put into hooks, else nil.
    void PushCallBack(const std::string& name)
    {
        auto it = hooks.find(name);
        stack_.push_back({it == hooks.end() ? kind::nil : it->second, 0.0f});
    }
    void record(const std::string& call)
    {
        if (calls)
            calls->push_back(call);
    }

    // Test controls.
    std::map<std::string, kind> hooks;
    bool fails = false;
    bool throws = false;
    std::vector<std::string>* calls = nullptr;

private:
    struct value {
        kind type = kind::nil;
        float number = 0.0f;
    };
    value at(int i) const
    {
        int index = i > 0 ? i - 1 : GetTop() + i;
        return index >= 0 && index < GetTop() ? stack_[static_cast<size_t>(index)] : value{};
    }

    std::vector<value> stack_;
};

// Pushes the field name of the state's global table CallBack.
inline void GetCallBack(GInterfaceScript* state, const char* name)
{
    state->record(std::string("GetCallBack(") + name + ")");
    state->PushCallBack(name);
}

// Sets the field name of the state's global table CallBack to nil.
inline void ClearCallBack(GInterfaceScript* state, const char* name)
{
    state->record(std::string("ClearCallBack(") + name + ")");
    state->hooks.erase(name);
}
