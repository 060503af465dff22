// The intro video: numbered full-screen frames found through the resource
// packs, drawn through the renderer at about 24 frames per second with a music
// track, until the last frame or until Space or the left mouse button.
//
// Main thread only, inside set-up, before the interface exists; no window
// messages are pumped while it plays.
#pragma once

#include <string>

// base + ".ws/framecount.txt" holds the frame count (1 to 1024); the frames are
// base + ".ws/introvid" + n on wide targets, base + ".st/introvid" + n on
// others, n zero-padded to the count's digits; base + ".ws/sound" the music.
void PlayIntroVideo(const std::string& base);

// The frame count file's leading decimal integer (white space and a sign
// allowed first); 0 when there is none. Values beyond the int range saturate.
int IntroFrameCount(const std::string& text);

// The name of frame index of a video of count frames in folder.
std::string IntroFrameName(const std::string& folder, int index, int count);

// Height x 40 / width below 29 (integer division).
bool IsWideTarget(int width, int height);
