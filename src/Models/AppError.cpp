/*
 * Maps each error kind to string-table keys for its message and its optional action label, and
 * decides which kinds offer a retry. Texts are looked up each time they are read, so they follow
 * whichever table is in effect. Unknown is the one kind whose text comes from a stored message
 * instead of a table.
 */
#include "AppError.h"

#include "Infrastructure/StringTables.h"

namespace {

// Unknown has no key because errorDescription returns its stored message before any lookup.
const char *descriptionKey(AppError::Kind kind)
{
    using K = AppError::Kind;
    switch (kind) {
    case K::Unknown:
        return nullptr;
    case K::ApiKeyMissing:
        return "error.apiKeyMissing.message";
    case K::ApiKeyInvalid:
        return "error.apiKeyInvalid.message";
    case K::RateLimited:
        return "error.rateLimited.message";
    case K::UsageLimitReached:
        return "error.usageLimitReached.message";
    case K::NetworkUnavailable:
        return "error.networkUnavailable.message";
    case K::NoTextSelected:
        return "error.noTextSelected.message";
    case K::AccessibilityDenied:
        return "error.accessibilityDenied.message";
    case K::TextExtractionFailed:
        return "error.textExtractionFailed.message";
    case K::AuthenticationFailed:
        return "error.authenticationFailed.message";
    case K::ServerError:
        return "error.serverError.message";
    }
    // Reached only for a value outside the listed enumerators, such as one produced by a cast.
    return nullptr;
}

// Only these five kinds carry an action. Every other kind, Unknown included, falls to the default
// and gets none.
const char *actionKey(AppError::Kind kind)
{
    using K = AppError::Kind;
    switch (kind) {
    case K::ApiKeyMissing:
    case K::ApiKeyInvalid:
        return "error.action.openSettings";
    case K::NetworkUnavailable:
        return "error.action.retry";
    case K::AccessibilityDenied:
        return "error.action.openSystemSettings";
    case K::TextExtractionFailed:
        return "error.action.manualInput";
    default:
        return nullptr;
    }
}

} // namespace

AppError::AppError(Kind kind)
    : m_kind(kind)
{
}

AppError AppError::unknown(const QString &message)
{
    AppError error(Kind::Unknown);
    error.m_message = message;
    return error;
}

QString AppError::errorDescription() const
{
    // The message given to unknown() is already localised, so it bypasses the tables.
    if (m_kind == Kind::Unknown)
        return m_message;
    return StringTables::localized(descriptionKey(m_kind));
}

std::optional<QString> AppError::actionLabel() const
{
    if (const char *key = actionKey(m_kind))
        return StringTables::localized(key);
    return std::nullopt;
}

// True for Unknown, RateLimited, NetworkUnavailable, AuthenticationFailed and ServerError. Every
// other kind returns false.
bool AppError::canRetry() const
{
    using K = AppError::Kind;
    switch (m_kind) {
    case K::Unknown:
    case K::RateLimited:
    case K::NetworkUnavailable:
    case K::AuthenticationFailed:
    case K::ServerError:
        return true;
    default:
        return false;
    }
}

const char *AppError::what() const noexcept
{
    // The description is rebuilt on each call and kept in a mutable member. The returned pointer
    // stays valid until the next what() call on this error or its destruction.
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}
