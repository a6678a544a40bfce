/*
 * Reads another application's selection by posting the work to the AT-SPI thread and waiting on a
 * future for the answer. On that thread, the application is found among the desktop's children by
 * process id. SelectionWalk then locates its focused element and selection, and the outcome is
 * graded into a Found value. The waiting thread gives up at the deadline or on cancellation, even
 * while the AT-SPI thread is still busy.
 */
#include "AccessibilityReader.h"

#include "AtspiNode.h"
#include "AtspiThread.h"
#include "FocusTracker.h"
#include "SelectionWalk.h"

#include <algorithm>
#include <future>
#include <memory>

namespace {

using Result = AccessibilityReader::Result;
using Found = AccessibilityReader::Found;

// Scans the desktop's children in order, one call each. It stops at the first matching process id,
// a failed count, or the deadline.
std::unique_ptr<AtspiNode> applicationOf(qint64 pid, const QDeadlineTimer &deadline)
{
    const std::unique_ptr<AtspiNode> desktop = AtspiNode::desktop();
    const std::optional<int> count = desktop ? desktop->childCount() : std::nullopt;
    for (int i = 0; count && i < *count && !deadline.hasExpired(); ++i) {
        std::unique_ptr<AtspiNode> application = desktop->childNode(i);
        if (application && application->processId() == pid)
            return application;
    }
    return nullptr;
}

// What the focused object holds when the walk found no selection at it.
Found withoutSelection(AccessibleNode &focused)
{
    // Only an object with text whose first selection answered as an empty span counts as
    // NothingSelected. A failed selection query reads as NoFocusedText.
    if (!focused.hasText())
        return Found::NoFocusedText;
    const auto selected = focused.selection();
    return selected && selected->isEmpty() ? Found::NothingSelected : Found::NoFocusedText;
}

Result readOnAtspiThread(qint64 pid, const QDeadlineTimer &deadline, AccessibilityReader::Search search)
{
    Result result;
    if (!AtspiThread::instance().isAvailable())
        return result;
    // One call that ran out of time means the application is not answering (frozen,
    // or busy): every further call would only wait out its limit too.
    const auto stopsAnswering = [unansweredBefore = AtspiNode::unansweredCalls()] {
        // Compares against the count captured when the lambda was made, so only calls timing out
        // during this read are counted.
        return AtspiNode::unansweredCalls() > unansweredBefore;
    };
    if (const std::unique_ptr<AtspiNode> application = applicationOf(pid, deadline)) {
        SelectionWalk walk(deadline, stopsAnswering);
        const auto treeWalk = search == AccessibilityReader::Search::WalkTree ? SelectionWalk::TreeWalk::Allowed
                                                                              : SelectionWalk::TreeWalk::Forbidden;
        // Finding the application on the bus already rules out Nothing. A focused element with
        // text may raise the grade further.
        result.found = Found::NoFocusedText;
        if (std::unique_ptr<AccessibleNode> focused =
                walk.focusedElement(*application, FocusTracker::lastFocused(pid), treeWalk)) {
            result.selection = walk.selectionFrom(*focused);
            // If the application stopped answering or time ran out, a missing selection proves
            // nothing, so the result drops back to Nothing.
            if (result.selection)
                result.found = Found::Selected;
            else if (!stopsAnswering() && !deadline.hasExpired())
                result.found = withoutSelection(*focused);
            else
                result.found = Found::Nothing;
        }
    }
    result.timedOut = stopsAnswering() || deadline.hasExpired();
    return result;
}

} // namespace

AccessibilityReader::Result AccessibilityReader::read(qint64 pid, const QDeadlineTimer &deadline, Search search,
                                                      const CancellationToken *cancel)
{
    // The promise is shared so the posted task can still fulfil it after this function has
    // returned on time-out or cancellation.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    AtspiThread::instance().post([promise, pid, deadline, search] {
        // A task that only starts after the deadline makes no AT-SPI calls and reports a time-out.
        promise->set_value(deadline.hasExpired() ? Result{Found::Nothing, std::nullopt, true}
                                                 : readOnAtspiThread(pid, deadline, search));
    });
    // The AT-SPI thread may still be stuck in an earlier read: give up on time, or when
    // cancelled (looked at every few milliseconds).
    constexpr std::chrono::milliseconds cancelPoll{10};
    for (;;) {
        // Without a token, one wait covers all the remaining time. With one, each wait lasts at
        // most 10 ms, so a cancel is noticed within about 10 ms.
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        if (answer.wait_for(cancel ? std::min(remaining, cancelPoll) : remaining) == std::future_status::ready)
            break;
        if (deadline.hasExpired())
            return Result{Found::Nothing, std::nullopt, true};
        // Cancellation returns a default Result: Nothing, no selection, and not timed out.
        if (cancel && cancel->isCancelled())
            return Result{};
    }
    return answer.get();
}

std::optional<AccessibilityReader::Selection> AccessibilityReader::readFocusedSelection(
    qint64 pid, std::chrono::milliseconds budget)
{
    return read(pid, QDeadlineTimer(budget), Search::WalkTree).selection;
}
