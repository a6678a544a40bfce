#include "AppState.h"

AppState::AppState(std::shared_ptr<AIProvider> provider, QObject *parent)
    : QObject(parent), m_provider(std::move(provider))
{
}

AppState::~AppState() = default;

void AppState::setPopupVisible(bool visible)
{
    if (m_isPopupVisible == visible)
        return;
    m_isPopupVisible = visible;
    emit isPopupVisibleChanged();
}

void AppState::setConversationMode(bool conversationMode)
{
    if (m_isConversationMode == conversationMode)
        return;
    m_isConversationMode = conversationMode;
    emit isConversationModeChanged();
}

void AppState::reset() {}

void AppState::handleHotKey(std::optional<qint64>, const std::optional<ExtractedText> &,
                            std::optional<QPoint>)
{
}

void AppState::retry() {}

void AppState::sendFollowUp(const QString &) {}
