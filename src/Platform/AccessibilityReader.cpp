#include "AccessibilityReader.h"

#include "AtspiNode.h"
#include "AtspiThread.h"
#include "SelectionWalk.h"

#include <QDeadlineTimer>

#include <future>
#include <memory>

namespace {

using Selection = AccessibilityReader::Selection;

std::optional<Selection> readOnAtspiThread(qint64 pid, const QDeadlineTimer &deadline)
{
    if (!AtspiThread::instance().isAvailable())
        return std::nullopt;
    const std::unique_ptr<AtspiNode> desktop = AtspiNode::desktop();
    const std::optional<int> count = desktop ? desktop->childCount() : std::nullopt;
    for (int i = 0; count && i < *count && !deadline.hasExpired(); ++i) {
        const std::unique_ptr<AtspiNode> application = desktop->childNode(i);
        if (!application || application->processId() != pid)
            continue;
        // One call that ran out of time means the application is not answering (frozen,
        // or busy): every further call would only wait out its limit too.
        SelectionWalk walk(deadline, [unansweredBefore = AtspiNode::unansweredCalls()] {
            return AtspiNode::unansweredCalls() > unansweredBefore;
        });
        if (std::unique_ptr<AccessibleNode> focused = walk.focusedElement(*application))
            return walk.selectionFrom(*focused);
    }
    return std::nullopt;
}

} // namespace

std::optional<Selection> AccessibilityReader::readFocusedSelection(qint64 pid, std::chrono::milliseconds budget,
                                                                   const CancellationToken *cancel)
{
    const QDeadlineTimer deadline(budget);
    auto promise = std::make_shared<std::promise<std::optional<Selection>>>();
    std::future<std::optional<Selection>> answer = promise->get_future();
    AtspiThread::instance().post([promise, pid, deadline] {
        promise->set_value(deadline.hasExpired() ? std::nullopt : readOnAtspiThread(pid, deadline));
    });
    // The AT-SPI thread may still be stuck in an earlier read: give up on time, or when
    // cancelled (looked at every few milliseconds).
    constexpr std::chrono::milliseconds cancelPoll{10};
    while (answer.wait_for(cancel ? cancelPoll : budget) != std::future_status::ready) {
        if (deadline.hasExpired() || (cancel && cancel->isCancelled()))
            return std::nullopt;
    }
    return answer.get();
}
