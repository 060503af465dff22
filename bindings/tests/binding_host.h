// The test host of scenarios whose objects the bindings see: the custom
// properties follow the script-side rule, as they do in the engine.
#pragma once

#include "script/object_ref.h"
#include "testsupport/sim/test_sim_host.h"

namespace bindtest {

struct BindingHost : GTestSimHost {
    void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) override
    {
        object.CopyCustomProperties(declaration);
    }
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                               const CLuaObjectRef& declaration) override
    {
        object.WriteCustomProperties(out, declaration);
    }
};

} // namespace bindtest
