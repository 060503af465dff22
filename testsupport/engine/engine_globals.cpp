/*
 * Puts the engine's process-wide state back in one call: the platform's test state, then two
 * records by assigning fresh values, then the singletons by deletion.
 */
#include "testsupport/engine/engine_globals.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/win32_test.h"
#include "scenario/scenario.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"

namespace testsupport {

void reset_engine_globals()
{
    platform::test::reset();
    app_state = capp_state{};
    engine() = cengine();
    // Goes first of the singletons, so the other three still exist while the scenario is torn
    // down.
    delete_singleton(the_scenario);
    // The client must not keep an interface that goes.
    online_client().set_hooks(nullptr);
    delete_singleton(the_interface);
    delete_singleton(the_chat_queue);
    delete_singleton(the_template_registry);
}

} // namespace testsupport
