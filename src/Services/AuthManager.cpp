/*
 * Keeps one backend session. The stored record is read once from settings, and the tokens are held
 * in fields guarded by m_mutex. When a caller needs a new token, authenticate starts or joins an
 * Exchange that runs on m_exchangePool. The exchange tries refresh, then password sign-in, then
 * anonymous sign-up, each step reached only after a definitive refusal. Every success goes through
 * storeSession, which also persists the record. Every post carries m_quit, so cancelExchanges can
 * end a running exchange from any thread.
 */
#include "AuthManager.h"

#include "Infrastructure/HttpClient.h"
#include "Infrastructure/Logging.h"
#include "Infrastructure/SettingsKeys.h"
#include "JsonParseError.h"
#include "KeychainHelper.h"
#include "Models/AppError.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>

namespace {

const QString kSessionRecord = SettingsKeys::sessionRecord();
constexpr auto kRefreshPath = "/auth/v1/token?grant_type=refresh_token";
constexpr auto kPasswordPath = "/auth/v1/token?grant_type=password";
constexpr auto kSignUpPath = "/auth/v1/signup";
// A token with this much time left or less is replaced before use.
constexpr qint64 kKeepMarginSeconds = 60;
// Used when expires_in is missing, not a number, fractional or not finite.
constexpr qint64 kDefaultLifetimeSeconds = 3600;
// Larger answered lifetimes are taken as this, so a server's absurd value cannot
// overflow the clock arithmetic or pin a token for centuries.
constexpr double kLongestLifetimeSeconds = 365.0 * 24 * 3600;
// 9999-12-31T23:59:59Z: later "exp" claims are not dates.
constexpr double kLatestExpSeconds = 253402300799.0;

// The record kept in the user defaults, one compact JSON object.
struct StoredSession
{
    QString accessToken;
    QString refreshToken;
    std::optional<QString> userId;
    std::optional<QString> email;
    // Stored so that a refused refresh can sign in again to the same account instead of creating a
    // new one.
    std::optional<QString> password;
};

// A missing key or JSON null reads as absent; any other non-text value fails the read.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// The record is accepted only as a whole.
std::optional<StoredSession> decodeStoredSession(const QByteArray &bytes)
{
    // An unparsable or mistyped record gives nullopt. loadStoredSessionOnce then leaves the
    // manager signed out, and the first authenticate goes straight to sign-up.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QLatin1String("accessToken"));
    const QJsonValue refresh = object.value(QLatin1String("refreshToken"));
    if (!access.isString() || !refresh.isString())
        return std::nullopt;
    StoredSession stored{access.toString(), refresh.toString(), {}, {}, {}};
    if (!readOptionalText(object, QStringLiteral("userId"), stored.userId)
        || !readOptionalText(object, QStringLiteral("email"), stored.email)
        || !readOptionalText(object, QStringLiteral("password"), stored.password))
        return std::nullopt;
    return stored;
}

QByteArray encodeStoredSession(const StoredSession &stored)
{
    // Absent fields are left out rather than written as null; readOptionalText reads both forms as
    // absent, so a record reads back as it was written.
    QJsonObject object{{QLatin1String("accessToken"), stored.accessToken},
                       {QLatin1String("refreshToken"), stored.refreshToken}};
    if (stored.userId)
        object.insert(QLatin1String("userId"), *stored.userId);
    if (stored.email)
        object.insert(QLatin1String("email"), *stored.email);
    if (stored.password)
        object.insert(QLatin1String("password"), *stored.password);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

// The service turned the credentials down for good. Other failures (5xx, 408, 429,
// odd statuses) are passing troubles of the service: they must not make the manager
// drop a good account.
bool isDefinitiveRefusal(long status)
{
    // For example, 400 and 401 count as refusals, while 408, 429, 503 and 302 do not.
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

void throwUnlessRefused(long status)
{
    // Returns only on a definitive refusal, so the caller can go on to its next fall-back; any
    // other status ends the exchange with AuthenticationFailed.
    if (!isDefinitiveRefusal(status))
        throw AppError(AppError::Kind::AuthenticationFailed);
}

qint64 lifetimeSeconds(const QJsonValue &value)
{
    // For example, 1800 gives 1800, 1.5 gives the default 3600, -5 clamps to 0, and 1e12 clamps to
    // 31536000.
    if (!value.isDouble())
        return kDefaultLifetimeSeconds;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds)
        return kDefaultLifetimeSeconds;
    return qint64(std::clamp(seconds, 0.0, kLongestLifetimeSeconds));
}

std::optional<QString> userIdOf(const QJsonObject &answer)
{
    // A missing user, a user that is not an object, or an id that is not a string all give none.
    const QJsonValue id = answer.value(QLatin1String("user")).toObject().value(QLatin1String("id"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

QString logText(const std::optional<QString> &value)
{
    return Logging::privateValue(value.value_or(QStringLiteral("nil")));
}

void logSignUpErrorBody(const QByteArray &body)
{
    // The body is logged only when it decodes cleanly as UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    if (!decoder.hasError())
        qCDebug(authLog, "signup error body: %s", qUtf8Printable(Logging::privateValue(text)));
}

} // namespace

// One run of refresh, sign-in or sign-up, with its fall-backs; whoever needs a new
// session while it runs waits for its outcome.
struct AuthManager::Exchange
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Null on success; otherwise it holds what the exchange threw, and every waiter rethrows it.
    std::exception_ptr failure;

    void finish(std::exception_ptr outcome)
    {
        // done and failure are set under the mutex before notifying, so a waiter's predicate
        // cannot miss the outcome.
        std::lock_guard lock(mutex);
        done = true;
        failure = std::move(outcome);
        finished.notify_all();
    }

    // Until the exchange ends, or until `cancel` stops the waiting (not the exchange).
    void wait(CancellationToken *cancel)
    {
        bool stopped = false; // guarded by `mutex`
        if (cancel) {
            cancel->setWaker([this, &stopped] {
                std::lock_guard lock(mutex);
                stopped = true;
                finished.notify_all();
            });
        }
        // The guard unhooks the waker on every exit, throws included. It does so before stopped,
        // which the waker captures by reference, goes out of scope.
        const auto detach = qScopeGuard([cancel] {
            if (cancel)
                cancel->setWaker(nullptr);
        });
        // Checked after the waker is installed, so a cancellation that came before installation is
        // still seen here.
        if (cancel)
            cancel->throwIfCancelled();
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done || stopped; });
        // A cancelled wait throws CancelledError even when the exchange has also finished; the
        // exchange itself is not stopped.
        if (stopped)
            throw CancelledError();
        if (failure)
            std::rethrow_exception(failure);
    }
};

AuthManager &AuthManager::shared()
{
    static AuthManager instance;
    return instance;
}

AuthManager::AuthManager(QString baseUrl, QString anonKey, QString mailDomain)
    : m_baseUrl(std::move(baseUrl))
    , m_anonKey(std::move(anonKey))
    , m_mailDomain(std::move(mailDomain))
{
}

AuthManager::~AuthManager()
{
    // Cancels first, so the pool's wait does not have to sit out a running exchange.
    cancelExchanges();
    m_exchangePool.waitForDone();
}

void AuthManager::cancelExchanges()
{
    m_quit.cancel();
}

bool AuthManager::waitForExchangeThread(std::chrono::milliseconds limit)
{
    // Also removes the pool's idle thread.
    return m_exchangePool.waitForDone(int(limit.count()));
}

void AuthManager::ensureAuthenticated(CancellationToken *cancel)
{
    authenticate(std::nullopt, cancel);
}

void AuthManager::renewRefusedToken(const QString &refusedToken, CancellationToken *cancel)
{
    authenticate(refusedToken, cancel);
}

void AuthManager::authenticate(const std::optional<QString> &refusedToken, CancellationToken *cancel)
{
    loadStoredSessionOnce();
    std::shared_ptr<Exchange> exchange;
    {
        QMutexLocker lock(&m_mutex);
        // For example, a token with 90 s left is kept, while one with 30 s left, or one with an
        // unknown expiry, starts an exchange. A null refusedToken never equals a held token, so it
        // never forces renewal.
        const QDateTime keepUntil = QDateTime::currentDateTimeUtc().addSecs(kKeepMarginSeconds);
        if (m_isAuthenticated && m_tokenExpiresAt && *m_tokenExpiresAt > keepUntil && m_accessToken != refusedToken)
            return;
        // Joins a running exchange rather than starting a second one, so concurrent callers share
        // one outcome. The choice between refresh and sign-up is made under the lock, from whether
        // a refresh token is held.
        if (!m_runningExchange)
            m_runningExchange = startExchangeLocked(m_refreshToken.has_value());
        exchange = m_runningExchange;
    }
    // Waits outside the mutex, because the exchange must take that mutex to store its result.
    exchange->wait(cancel);
}

std::shared_ptr<AuthManager::Exchange> AuthManager::startExchangeLocked(bool refresh)
{
    auto exchange = std::make_shared<Exchange>();
    // The task owns a copy of the shared_ptr, so the Exchange outlives callers that stopped
    // waiting.
    m_exchangePool.start([this, exchange, refresh] {
        std::exception_ptr failure;
        try {
            if (refresh)
                refreshAccessToken();
            else
                signUpAnonymously();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            // Cleared before finish. Otherwise a caller woken by a failure that retries at once
            // would join this finished exchange and get the old failure again.
            QMutexLocker lock(&m_mutex);
            m_runningExchange.reset();
        }
        exchange->finish(failure);
    });
    return exchange;
}

QString AuthManager::getValidToken(CancellationToken *cancel)
{
    ensureAuthenticated(cancel);
    QMutexLocker lock(&m_mutex);
    // Read again under the lock after the wait, because a concurrent reSignIn may have cleared the
    // session in between.
    if (!m_accessToken)
        throw AppError(AppError::Kind::AuthenticationFailed);
    return *m_accessToken;
}

bool AuthManager::isAuthenticated() const
{
    QMutexLocker lock(&m_mutex);
    return m_isAuthenticated;
}

std::optional<QString> AuthManager::accessToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_accessToken;
}

std::optional<QString> AuthManager::userId() const
{
    QMutexLocker lock(&m_mutex);
    return m_userId;
}

void AuthManager::setExchangeTimeout(std::chrono::milliseconds timeout)
{
    // Atomic because post reads it on the exchange thread while any thread may set it; a change
    // applies to the next request.
    m_exchangeTimeoutMs = timeout.count();
}

void AuthManager::loadStoredSessionOnce()
{
    {
        // Later calls return here without touching settings.
        QMutexLocker lock(&m_mutex);
        if (m_sessionLoaded)
            return;
    }
    // The settings file is read by a task on the shared pool; the caller waits for it.
    const std::optional<QByteArray> bytes =
        QtConcurrent::run(QThreadPool::globalInstance(), &KeychainHelper::load, kSessionRecord).result();
    // A missing or undecodable record leaves the manager signed out.
    const std::optional<StoredSession> stored = bytes ? decodeStoredSession(*bytes) : std::nullopt;

    bool authenticated = false;
    std::optional<QString> userId;
    {
        QMutexLocker lock(&m_mutex);
        // An overlapping first call may have loaded and moved on (refreshed, say):
        // its newer session must not be overwritten by this older read.
        if (m_sessionLoaded)
            return;
        if (stored) {
            m_accessToken = stored->accessToken;
            m_refreshToken = stored->refreshToken;
            m_userId = stored->userId;
            m_storedEmail = stored->email;
            m_storedPassword = stored->password;
            // The record stores no expiry, so it is taken from the token's exp claim. When exp is
            // unreadable the expiry stays unset, and the first authenticate starts a refresh
            // rather than keep the token.
            m_tokenExpiresAt = decodeJWTExpiration(stored->accessToken);
            m_isAuthenticated = true;
        }
        m_sessionLoaded = true;
        authenticated = m_isAuthenticated;
        userId = m_userId;
    }
    qCDebug(authLog, "session loaded: isAuthenticated=%s, userId=%s", authenticated ? "true" : "false",
            qUtf8Printable(logText(userId)));
}

void AuthManager::refreshAccessToken()
{
    std::optional<QString> refreshToken;
    {
        QMutexLocker lock(&m_mutex);
        refreshToken = m_refreshToken;
    }
    // Without a refresh token, only the stored credentials can restore the account.
    if (!refreshToken) {
        reSignIn();
        return;
    }
    const HttpResponse response = post(kRefreshPath, {{QLatin1String("refresh_token"), *refreshToken}});
    if (isSuccess(response.status)) {
        storeSession(sessionFromAnswer(response.body));
        return;
    }
    // A 500 or 429 throws here and keeps the current session; a 400 or 401 falls through to
    // password sign-in.
    throwUnlessRefused(response.status);
    reSignIn();
}

void AuthManager::reSignIn()
{
    std::optional<QString> email;
    std::optional<QString> password;
    {
        QMutexLocker lock(&m_mutex);
        email = m_storedEmail;
        password = m_storedPassword;
    }
    // Without both credentials, or after the sign-in is refused outright, the old account is given
    // up.
    if (email && password) {
        const HttpResponse response =
            post(kPasswordPath, {{QLatin1String("email"), *email}, {QLatin1String("password"), *password}});
        if (isSuccess(response.status)) {
            storeSession(sessionFromAnswer(response.body));
            return;
        }
        throwUnlessRefused(response.status);
    }
    // Cleared before the sign-up, so if the sign-up fails the manager is signed out. The next
    // authenticate then starts from sign-up instead of the refused tokens.
    clearSession();
    signUpAnonymously();
}

void AuthManager::signUpAnonymously()
{
    // The address is a new lowercase UUID, without braces, at m_mailDomain. Its random password is
    // stored with the session so that reSignIn can use both later.
    const Credentials credentials{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QLatin1Char('@')
                                      + m_mailDomain,
                                  generateRandomPassword()};
    qCDebug(authLog, "signing up with email: %s", qUtf8Printable(Logging::privateValue(credentials.email)));

    HttpResponse response;
    try {
        response =
            post(kSignUpPath,
                 {{QLatin1String("email"), credentials.email}, {QLatin1String("password"), credentials.password}});
    } catch (const HttpTransportError &error) {
        // Other transport errors propagate unchanged.
        if (error.kind() != HttpTransportError::Kind::NotHttp)
            throw;
        response.status = -1; // an answer that is not HTTP counts as a refusal
    }
    qCDebug(authLog, "signup response: %ld", response.status);

    // Any non-2xx status, refusal or not, fails here, since there is no fall-back after sign-up.
    if (!isSuccess(response.status)) {
        logSignUpErrorBody(response.body);
        throw AppError(AppError::Kind::AuthenticationFailed);
    }
    const Session session = sessionFromAnswer(response.body);
    // Credentials are replaced only on sign-up; refresh and password sign-in keep the ones already
    // held.
    storeSession(session, credentials);
    qCDebug(authLog, "signup success, userId: %s", qUtf8Printable(logText(session.userId)));
}

void AuthManager::storeSession(const Session &session, const std::optional<Credentials> &newCredentials)
{
    QMutexLocker lock(&m_mutex);
    if (newCredentials) {
        m_storedEmail = newCredentials->email;
        m_storedPassword = newCredentials->password;
    }
    m_accessToken = session.accessToken;
    m_refreshToken = session.refreshToken;
    m_tokenExpiresAt = session.expiresAt;
    m_userId = session.userId;
    m_isAuthenticated = true;
    // Persisted under the same lock, so the written record matches the fields even when stores
    // overlap.
    persistLocked();
}

// Qt's JSON writer cannot fail on text values: there is no encoding failure to report.
void AuthManager::persistLocked()
{
    // The dereferences hold because storeSession sets both tokens just before calling this.
    const StoredSession stored{*m_accessToken, *m_refreshToken, m_userId, m_storedEmail, m_storedPassword};
    KeychainHelper::save(kSessionRecord, encodeStoredSession(stored));
}

void AuthManager::clearSession()
{
    QMutexLocker lock(&m_mutex);
    m_accessToken.reset();
    m_refreshToken.reset();
    m_tokenExpiresAt.reset();
    m_userId.reset();
    m_isAuthenticated = false;
    m_storedEmail.reset();
    m_storedPassword.reset();
    // Also removes the persisted record, so a restart does not reload the abandoned account.
    KeychainHelper::remove(kSessionRecord);
}

HttpResponse AuthManager::post(const char *pathAndQuery, const QJsonObject &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_baseUrl + QLatin1String(pathAndQuery);
    request.headers = {{"Content-Type", "application/json"}, {"apikey", m_anonKey.toUtf8()}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Read for each request; it bounds silence between data, not the total length of the request.
    request.idleTimeout = std::chrono::milliseconds(m_exchangeTimeoutMs.load());
    // Passing m_quit lets cancelExchanges abort this request from another thread.
    return HttpClient::send(request, &m_quit);
}

AuthManager::Session AuthManager::sessionFromAnswer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Malformed JSON throws JsonParseError; valid JSON of the wrong shape counts as an
    // authentication failure.
    if (error.error != QJsonParseError::NoError)
        throw JsonParseError(error.errorString().toStdString());
    if (!document.isObject())
        throw AppError(AppError::Kind::AuthenticationFailed);
    const QJsonObject answer = document.object();
    const QJsonValue access = answer.value(QLatin1String("access_token"));
    const QJsonValue refresh = answer.value(QLatin1String("refresh_token"));
    if (!access.isString() || !refresh.isString())
        throw AppError(AppError::Kind::AuthenticationFailed);
    const qint64 lifetime = lifetimeSeconds(answer.value(QLatin1String("expires_in")));
    // The expiry is counted from when the answer is parsed. For example, expires_in 3600 parsed at
    // 10:00:00 UTC gives 11:00:00 UTC.
    return {access.toString(), refresh.toString(), QDateTime::currentDateTimeUtc().addSecs(lifetime), userIdOf(answer)};
}

std::optional<QDateTime> AuthManager::decodeJWTExpiration(const QString &token)
{
    // A JWT has three dot-separated parts. Because empty parts are skipped, a token such as "a..b"
    // yields two parts and is rejected.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QByteArray payload = pieces[1].toLatin1();
    // Turns base64url into standard base64 and restores the stripped padding. For example, a
    // 22-character payload gets two '=' to reach 24.
    payload.replace('-', '+').replace('_', '/');
    if (payload.size() % 4 == 1)
        return std::nullopt; // no padding can complete it
    while (payload.size() % 4 != 0)
        payload.append('=');
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Invalid JSON gives a null document, which the isObject check below rejects.
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    const QJsonValue exp = document.object().value(QLatin1String("exp"));
    if (!document.isObject() || !exp.isDouble())
        return std::nullopt;
    const double seconds = exp.toDouble();
    // Non-finite and out-of-range values are refused. For example, exp 1700000000 becomes
    // 1700000000000 ms since the epoch, in UTC.
    if (!std::isfinite(seconds) || std::abs(seconds) > kLatestExpSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), Qt::UTC);
}

QString AuthManager::generateRandomPassword()
{
    // sizeof counts the terminating NUL, so sizeof minus 2, which is 61, is the last index of the
    // 62-character alphabet.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // uniform_int_distribution rejects out-of-range draws: no modulo bias.
    std::uniform_int_distribution<int> pick(0, int(sizeof(kAlphabet)) - 2);
    QString password;
    password.reserve(32);
    // 32 draws from 62 symbols give about 190 bits of randomness.
    for (int i = 0; i < 32; ++i)
        password.append(QLatin1Char(kAlphabet[pick(*QRandomGenerator::system())]));
    return password;
}
