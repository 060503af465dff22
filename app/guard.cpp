/*
 * Runs a callable and turns two kinds of exception into a false result plus a stored reason.
 * RunGuarded writes that reason to one static string, which LastGuardedFailure hands out by
 * reference, so a later failure replaces the text and a later success leaves it as it was.
 */
#include "app/guard.h"

#include <ostream>

#include "app/records/app_state.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "util/exception.h"
#include "util/log.h"

void ShowBlockedMessage()
{
    // The window goes first, so the message box has no owner.
    DestroyWindow(app_state.main_window);
    MessageBoxA(nullptr,
                "Brakkenholt was blocked from running, likely by anti-virus software. Please add "
                "BRX.exe to the safe list, or temporary disable your antivirus program. Visit our "
                "Steam forums for additional help",
                "Anti-virus Issue", MB_OK);
}

namespace {

std::string& Failure()
{
    static std::string failure;
    return failure;
}

void LogBlocked(const stx::lout_exception& e)
{
    Failure() = std::string("the program log cannot be written: ") + e.what();
    ShowBlockedMessage();
}

} // namespace

const std::string& LastGuardedFailure()
{
    return Failure();
}

bool RunGuarded(const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const stx::critical_exception& e) {
        // Stored before logging; if the log then fails too, LogBlocked replaces this text with the
        // log's own failure.
        Failure() = std::string("critical_exception: ") + e.what();
        // The log itself may be what fails here; that ends in the message box too.
        try {
            program_log() << "critical_exception: " << e.what() << std::endl;
        } catch (const stx::lout_exception& blocked) {
            LogBlocked(blocked);
        }
    } catch (const stx::lout_exception& e) {
        LogBlocked(e);
    }
    return false;
}
