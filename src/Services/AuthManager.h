#pragma once

#include "Infrastructure/AppConfig.h"
#include "Infrastructure/CancellationToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

struct HttpResponse;

// The one session with the backend, for an anonymous account made on first use.
// Keeps the tokens in memory and in the user defaults ("keychain_session"), refreshes
// the access token before it runs out, signs in again with the stored credentials when
// a refresh is refused, and signs up afresh when that is refused too.
//
// Used from several worker threads at once: the fields are guarded by one mutex that
// is never held during a network exchange.
//
// The exchanges that change the session (refresh, password sign-in, sign-up) run on a
// thread of the manager's own, one at a time: every caller that needs a new session
// meanwhile waits for the running one. A caller that stops waiting leaves the exchange
// running, so a session the backend has already issued (a rotated refresh token, a new
// account) is stored and not lost; only cancelExchanges() ends it.
class AuthManager
{
public:
    static AuthManager &shared();

    explicit AuthManager(QString baseUrl = AppConfig::backendUrl(), QString anonKey = AppConfig::anonKey(),
                         QString mailDomain = AppConfig::mailDomain());
    ~AuthManager();
    AuthManager(const AuthManager &) = delete;
    AuthManager &operator=(const AuthManager &) = delete;

    // Blocking, for worker threads. Keeps a token with more than 60 s left, else
    // refreshes, signs in again or signs up. Throws AppError (AuthenticationFailed),
    // HttpTransportError or JsonParseError; a failed exchange leaves the session as it was.
    // Cancelling `cancel` stops the wait at once with CancelledError; the exchange
    // goes on, bounded by its own time-out.
    void ensureAuthenticated(CancellationToken *cancel = nullptr);
    // ensureAuthenticated(), then the access token; AppError (AuthenticationFailed)
    // when there is none.
    QString getValidToken(CancellationToken *cancel = nullptr);
    // The backend refused `refusedToken`: replaces it however long it still has to run
    // (refresh, then the usual fall-backs), unless another call has replaced it already.
    void renewRefusedToken(const QString &refusedToken, CancellationToken *cancel = nullptr);

    // At quit, from any thread: ends the running exchange at once and refuses later
    // ones; whoever waits for them gets CancelledError. Does not block.
    void cancelExchanges();
    // At quit, after cancelExchanges(): waits up to `limit` for the exchange's thread to
    // end, so that it releases what it holds (its TLS state) before the process exits.
    // False when it did not end in time.
    bool waitForExchangeThread(std::chrono::milliseconds limit);

    bool isAuthenticated() const;
    std::optional<QString> accessToken() const;
    std::optional<QString> userId() const;

    // Longest silence allowed within one exchange (60 s unless changed).
    void setExchangeTimeout(std::chrono::milliseconds timeout);

    // The "exp" claim of a JSON Web Token (no signature check); none when unreadable.
    static std::optional<QDateTime> decodeJWTExpiration(const QString &token);
    // 32 characters drawn uniformly from [a-zA-Z0-9] by the system's CSPRNG.
    static QString generateRandomPassword();

private:
    // What a successful answer of the authentication service carries.
    struct Session
    {
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
        std::optional<QString> userId;
    };
    struct Credentials
    {
        QString email;
        QString password;
    };
    struct Exchange;

    // Keeps the current token unless it is due or is `refusedToken`.
    void authenticate(const std::optional<QString> &refusedToken, CancellationToken *cancel);
    void loadStoredSessionOnce();
    std::shared_ptr<Exchange> startExchangeLocked(bool refresh);
    void refreshAccessToken();
    void reSignIn();
    void signUpAnonymously();
    void storeSession(const Session &session, const std::optional<Credentials> &newCredentials = {});
    void persistLocked();
    void clearSession();

    HttpResponse post(const char *pathAndQuery, const QJsonObject &body);
    static Session sessionFromAnswer(const QByteArray &body);

    const QString m_baseUrl;
    const QString m_anonKey;
    const QString m_mailDomain;
    std::atomic<qint64> m_exchangeTimeoutMs{60000};
    // Cancelled at quit only: the exchanges run on whoever gave up waiting for them.
    CancellationToken m_quit;
    QThreadPool m_exchangePool;

    mutable QMutex m_mutex;
    // The refresh, sign-in or sign-up now running, if any.
    std::shared_ptr<Exchange> m_runningExchange;
    bool m_isAuthenticated = false;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_userId;
    std::optional<QString> m_refreshToken;
    std::optional<QDateTime> m_tokenExpiresAt;
    std::optional<QString> m_storedEmail;
    std::optional<QString> m_storedPassword;
    bool m_sessionLoaded = false;
};
