#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Analytics hooks. Nothing is recorded, stored, logged or sent; callers build the
// properties all the same so a real backend can be plugged in here alone.
class AnalyticsService
{
public:
    enum class Event {
        AppLaunched,
        HotKeyPressed,
        ExplanationSucceeded,
        ExplanationFailed,
        FollowUpSent,
        OnboardingCompleted,
    };
    using Properties = QVariantMap;
    using Observer = std::function<void(Event event, const Properties &properties)>;

    static AnalyticsService &shared();

    void setup();
    void identify(const QString &userId);
    void track(Event event, const Properties &properties = {});

    // Lets a test see the tracked events; unset in the application.
    void setObserverForTesting(Observer observer);

private:
    AnalyticsService() = default;

    Observer m_observer;
};
