// The three frame functions of the main loop, main thread only, in this order
// once per frame, and the pending saves they write.
//
// Threads: the scenario request and the save queue are written by script
// functions that may run on the step thread, under scenario_request_mutex().
// The frame functions take that mutex only to test whether they are empty, and
// read, use and clear them after joining the step, when no script runs on
// another thread. The clock fields of cengine and the step-due flag belong to
// the main thread.
#pragma once

void Quendral_FrameBegin();
void Quendral_FrameStepAndRender();
void Quendral_FrameEnd();

// Writes the queued scenario saves (joining the step first) and empties the
// queue; without a scenario the queue is dropped. Also run at shut-down.
void ProcessPendingSaves();

// Set by a frame's step-and-render call when a step was due; a scenario change
// waits for a frame that follows such a call.
bool& frame_step_due();
