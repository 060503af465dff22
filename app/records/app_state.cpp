/*
 * Defines the zeroed window state and the singleton pointers, null until set.
 */
#include "app/records/app_state.h"

capp_state app_state{};

GInterface* the_interface = nullptr;
GScenario* the_scenario = nullptr;
cchat_queue* the_chat_queue = nullptr;
GTemplateRegistry* the_template_registry = nullptr;
