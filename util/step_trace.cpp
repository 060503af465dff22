/*
 * Looks up the setting on each call, and std::endl flushes every logged line.
 */
#include "util/step_trace.h"

#include "platform/backend.h"
#include "util/log.h"

void LogStepTrace(uint32_t step_count, uint32_t hash)
{
    if (!platform::settings().trace_steps)
        return;
    program_log() << "Step " << step_count << " hash " << hash << std::endl;
}
