// The three frame functions of the main loop, main thread only, in this order
// once per frame.
#pragma once

void Quendral_FrameBegin();
void Quendral_FrameStepAndRender();
void Quendral_FrameEnd();
