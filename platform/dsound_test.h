// Test API of the sound output: a stepped mixer clock, failures on purpose and
// counts of the calls that reach a device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::test {

// While set, devices made from now on get no mixing thread: their mixer runs
// only in advance_audio. Tests and the sound tool use it.
void use_stepped_audio_clock(bool stepped);
// Mixes frames output frames on every device made on the stepped clock.
void advance_audio(int64_t frames);
// While set, advance_audio also appends the mixed samples (interleaved
// left, right) to frames.
void capture_audio(std::vector<int16_t>* frames);

// The BRX_AUDIO choice for devices made from now on, over the environment;
// "" goes back to the environment.
void set_audio_backend(const std::string& name);

enum class dsound_call {
    create_device,
    cooperative_level,
    create_buffer,
    duplicate,
    query_interface,
    lock,
    unlock,
    listener_parameters,
    listener_position,
    listener_orientation,
    buffer_parameters,
    buffer_position,
    play,
    stop,
    set_volume,
    mixing_thread, // starting the real-time mixing thread of a device
    count_
};

// The next n calls of that kind fail (n = 0 clears).
void fail_dsound_calls(dsound_call call, int n);
// Calls of that kind that reached an object since the last reset (failed ones
// included).
int dsound_call_count(dsound_call call);
// Clears failures and counts.
void reset_dsound();

// Output frames mixed since the device was made, and live devices and buffers.
int64_t mixed_frames();
int live_dsound_devices();
int live_dsound_buffers();

} // namespace platform::test
