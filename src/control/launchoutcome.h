#pragma once

#include "base/apperror.h"
#include "control/actionerror.h"
#include "control/serverlogsession.h"

#include <optional>
#include <variant>

// Why a restart or a start failed: one of the process action service's own failures, or a stop signal the system
// refused.
using LaunchFailure = std::variant<ActionError, SystemError>;

// How far a restart or a start got, and why it went no further. The steps run in this order: the launch is
// prepared (its command chosen and checked, its log created), the old server is stopped (a start has none, so a
// prepared start counts as stopped), and the command is launched and watched.
struct LaunchOutcome
{
    enum class Stage
    {
        // Refused while preparing: nothing was stopped, started or created.
        None,
        // The old server was sent its stop, or could not be: it may be stopping, or gone.
        Prepared,
        // Nothing of the old server runs any more; the command could not start.
        Stopped,
        // The command started.
        Launched
    };

    Stage reached = Stage::None;
    // None when the restart or start succeeded: reached is Launched then.
    std::optional<LaunchFailure> failure;
    // The log of the new launch: also of one that ended during its watch (LaunchFailed, CommandNotRun) or could not
    // start (the reason is in it), so its output can be shown.
    std::optional<ServerLogSession> session;

    static LaunchOutcome launched(ServerLogSession session)
    {
        return {Stage::Launched, std::nullopt, std::move(session)};
    }
    static LaunchOutcome failed(Stage reached, LaunchFailure failure, std::optional<ServerLogSession> session = {})
    {
        return {reached, std::move(failure), std::move(session)};
    }

    bool succeeded() const { return !failure; }
    // The failure as the error it is, for its text and its report; only with a failure.
    const AppError& error() const
    {
        return std::visit([](const AppError& error) -> const AppError& { return error; }, *failure);
    }
};
