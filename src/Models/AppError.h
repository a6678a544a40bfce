#pragma once

#include <QString>

#include <exception>
#include <optional>

// The one error type shown to the user. Thrown by operations, caught by the state.
class AppError : public std::exception
{
public:
    enum class Kind {
        Unknown,
        ApiKeyMissing,
        ApiKeyInvalid,
        RateLimited,
        UsageLimitReached,
        NetworkUnavailable,
        NoTextSelected,
        AccessibilityDenied,
        TextExtractionFailed,
        AuthenticationFailed,
        ServerError,
    };

    explicit AppError(Kind kind);
    // `unknown` carries a ready, already localised message.
    static AppError unknown(const QString &message);

    Kind kind() const { return m_kind; }
    // Looked up in the table in effect each time it is read.
    QString errorDescription() const;
    std::optional<QString> actionLabel() const;
    bool canRetry() const;

    const char *what() const noexcept override;

private:
    Kind m_kind;
    QString m_message;
    mutable QByteArray m_what;
};
