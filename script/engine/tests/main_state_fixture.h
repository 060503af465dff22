// A main script state with the engine library, over static engine objects
// made in a working folder of the suite's own (they open the remote-server
// database of the working folder); script errors are captured.
#pragma once

#include "app/records/static_objects.h"
#include "script/engine/engine_lib.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

class MainStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::use_temporary_appdata();
        static testsupport::temp_dir work;
        work.write("Wyrmgate/Remote/readme.txt", "");
        static testsupport::scoped_cwd cwd(work.path());
        construct_static_objects();
    }
    void SetUp() override
    {
        LuaSetUp_Engine(&L);
        L.g->message_hook = &libtest::CaptureError;
        L.RegisterFunction("out", libtest::Out);
        libtest::Errors().clear();
    }

    LuaState L;
};
