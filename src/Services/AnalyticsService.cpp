/*
 * Provides one process-wide analytics instance: setup and identify do nothing, and track only
 * hands events to a test observer when one is set.
 */
#include "AnalyticsService.h"

AnalyticsService &AnalyticsService::shared()
{
    static AnalyticsService *instance = new AnalyticsService;
    return *instance;
}

void AnalyticsService::setup()
{
}

void AnalyticsService::identify(const QString &)
{
}

void AnalyticsService::track(Event event, const Properties &properties)
{
    if (m_observer)
        m_observer(event, properties);
}

void AnalyticsService::setObserverForTesting(Observer observer)
{
    m_observer = std::move(observer);
}
