#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

// One scripted answer. The status line and headers go out after `delayBeforeMs`; then
// each chunk is written as it stands (so a test controls where line ends fall), with
// `delayBetweenChunksMs` between chunks.
struct FakeReply
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> chunks;
    int delayBeforeMs = 0;
    int delayBetweenChunksMs = 0;
    // Close the connection after the chunks, leaving the body unfinished.
    bool dropConnection = false;
    // Close the connection before any byte of an answer.
    bool closeBeforeAnswer = false;
    // When set, these bytes are sent over TLS instead of an HTTP answer, then the
    // connection closes.
    std::string rawAnswer;
    // Called on the server's thread right before chunk `index` is written; setting it
    // also makes the chunks go out one by one even without a delay between them.
    std::function<void(size_t index)> onChunkSent;
};

struct RecordedRequest
{
    std::string method;
    std::string target;                         // path and query, as sent
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

// A real HTTPS server on 127.0.0.1 that plays the hosted backend: the authentication
// service, the chat function, the version manifest and the crash-report endpoint.
// Its certificate is made at start; clients trust it through caFile().
//
// Scripted replies (enqueue) are used first, in order, per target; afterwards the
// target gets its default behaviour. Every request is recorded.
class FakeBackend
{
public:
    // `stateDir` receives cert.pem and key.pem (a private temporary folder when empty);
    // `port` 0 picks a free one.
    explicit FakeBackend(const QString &stateDir = {}, int port = 0);
    ~FakeBackend();
    FakeBackend(const FakeBackend &) = delete;
    FakeBackend &operator=(const FakeBackend &) = delete;

    // Stops serving; replies still being written are cut short. Returns quickly.
    void stop();

    std::string baseUrl() const; // "https://127.0.0.1:<port>"
    QString baseUrlQ() const { return QString::fromStdString(baseUrl()); }
    QString caFile() const;
    QString keyFile() const;
    int port() const { return m_port; }
    // Points this process's AppConfig at this backend (backend URL, web host, CA file
    // and, unless already set, an anonymous key).
    void exportEnvironment() const;

    void enqueue(const std::string &target, FakeReply reply);
    std::vector<RecordedRequest> requests(const std::string &target) const;
    std::vector<RecordedRequest> allRequests() const;
    void clearRequests();
    // Bodies of the crash-report envelopes received.
    std::vector<std::string> envelopes() const;

    // Uses a fresh backend grants; each chat answer spends one and reports what is left.
    static constexpr long long usageAllowance = 30;

    // Default behaviours.
    void setTokenLifetime(int seconds);
    // Every chat answer reports `remaining` from now on instead of counting down;
    // empty means the answer carries no "X-Usage-Remaining" header.
    void setUsageRemaining(std::optional<long long> remaining);
    void setVersionReply(int status, const std::string &body);
    void setTokenDelayMs(int ms); // between pieces of the canned chat answer
    // When set, the "apikey" header must equal it; otherwise any non-empty value passes.
    void setExpectedApiKey(const std::string &key);
    // A refresh token is good for one refresh: the answer's new one replaces it.
    void setRotatesRefreshTokens(bool rotates);
    // The authentication service decides at once (the account or the new tokens exist
    // from then on) and sends its answer this much later.
    void setAuthAnswerDelayMs(int ms);
    // Issues an access token as a sign-in would (valid for the token lifetime).
    std::string issueAccessToken();
    // Access tokens issued so far stop being accepted by the chat function.
    void revokeAccessTokens();

    // The canned answer the chat function streams for `selection`, piece by piece.
    static std::vector<std::string> cannedAnswer(const std::string &language, const std::string &selection);

    // A JSON Web Token (unsigned) with the given "exp" (seconds since 1970).
    static std::string makeJwt(double exp);
    // Whole events, each one "data: " line followed by a blank line.
    static std::string sseDelta(const std::string &text);
    static std::string sseError(const std::string &type);
    static std::string sseDone();
    // The JSON payload of a text delta, for tests that write their own line ends.
    static std::string deltaJson(const std::string &text);

private:
    void route(const httplib::Request &request, httplib::Response &response);
    void record(const httplib::Request &request);
    bool takeScripted(const std::string &target, FakeReply &reply);
    void play(const FakeReply &reply, const httplib::Request &request, httplib::Response &response);
    void answerAuth(const httplib::Request &request, httplib::Response &response);
    void answerChat(const httplib::Request &request, httplib::Response &response);
    void answerVersion(httplib::Response &response);
    void answerEnvelope(const httplib::Request &request, httplib::Response &response);
    bool acceptsBearer(const httplib::Request &request);
    std::string issueSession(const std::string &email);
    // Issues a session for `email` and answers with it after the answer delay.
    void answerSession(const std::string &email, const httplib::Request &request, httplib::Response &response);
    // Waits up to `ms`; false when the server is stopping.
    bool pause(int ms);

    std::unique_ptr<struct FakeBackendFiles> m_files;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
    std::map<std::string, std::vector<FakeReply>> m_scripted;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::string> m_envelopes;
    struct Account
    {
        std::string password;
        std::string userId;
    };
    std::map<std::string, Account> m_accounts;          // by e-mail
    std::map<std::string, double> m_accessTokens;       // token -> exp
    std::map<std::string, std::string> m_refreshTokens; // token -> e-mail
    int m_tokenLifetime = 3600;
    bool m_rotatesRefreshTokens = false;
    int m_authAnswerDelayMs = 0;
    std::optional<long long> m_usageRemaining = usageAllowance;
    bool m_usageCountsDown = true;
    int m_versionStatus = 200;
    std::string m_versionBody;
    int m_tokenDelayMs = 15;
    std::string m_expectedApiKey;
    long long m_serial = 0;
};
