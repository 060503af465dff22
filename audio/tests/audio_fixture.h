// What the audio tests share: a log of their own, a working folder for the
// sound files, and a device on the stepped clock whose output is dropped.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "platform/dsound_test.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

class AudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::use_temporary_appdata(); }
    void SetUp() override
    {
        platform::test::reset_dsound();
        platform::test::set_audio_backend("null");
        platform::test::use_stepped_audio_clock(true);
        cwd.emplace(work.path());
        MarkLog();
    }
    void TearDown() override
    {
        platform::test::set_audio_backend("");
        platform::test::reset_dsound();
    }

    // Set-up as the engine does it, with the setting defaults.
    bool SetUpAudio(GAudioSystem& audio, int max_plays = 6)
    {
        return audio.SetUp(window(), max_plays, 1600.0f, 6400.0f, 1.0f, 32.0f);
    }
    static HWND window() { return reinterpret_cast<HWND>(1); }

    void MarkLog() { log_mark = testsupport::log_lines(program_log().file_path()).size(); }
    // The lines logged since the last mark.
    std::vector<std::string> Logged()
    {
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(log_mark, lines.size())));
        MarkLog();
        return lines;
    }

    testsupport::temp_dir work;
    std::optional<testsupport::scoped_cwd> cwd;
    size_t log_mark = 0;
};
