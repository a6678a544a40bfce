#include "FakeBackend.h"

#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <stdexcept>

// The certificate and key sit in `dir`, a fresh temporary folder or the state folder the caller
// names.
struct FakeBackendFiles
{
    // Set only in the temporary case; destroying it removes the folder and the files in it.
    std::unique_ptr<QTemporaryDir> temporary;
    QString dir;
    QString certFile() const { return QDir(dir).filePath(QStringLiteral("cert.pem")); }
    QString keyFile() const { return QDir(dir).filePath(QStringLiteral("key.pem")); }
};

namespace {

// Compared with request.path, so a query string does not stop the built-in chat answer, while
// scripted replies match the full target.
const std::string chatPath = "/functions/v1/chat";

// A self-signed certificate for localhost and 127.0.0.1; it is its own CA.
void makeCertificate(const FakeBackendFiles &files)
{
    // Merged channels let the thrown message carry what openssl wrote to stderr as well.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // An unencrypted (-nodes) P-256 key the server loads without a passphrase, valid two days; the
    // subjectAltName covers both names a client may connect by.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), files.keyFile(), QStringLiteral("-out"), files.certFile(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    // A timeout after 30 s, a crash or a non-zero exit code all throw.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a certificate: " + openssl.readAll().toStdString());
}

std::string toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string base64Url(const QByteArray &bytes)
{
    // JWT segments use the URL-safe alphabet without '=' padding.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string lower(std::string text)
{
    // The cast keeps tolower defined for bytes above 127, which are negative as plain char.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void answerJson(httplib::Response &response, int status, const QJsonObject &object)
{
    response.status = status;
    response.set_content(toJson(object), "application/json");
}

QJsonObject errorObject(const char *error, const char *description)
{
    return {{QStringLiteral("error"), QString::fromUtf8(error)},
            {QStringLiteral("error_description"), QString::fromUtf8(description)}};
}

// The socket under the TLS session of `request`: the scripted failures act on it
// directly, below HTTP.
void closeSocket(const httplib::Request &request)
{
    // Shuts both directions of the socket so the client sees the connection end with no HTTP
    // answer; a request without TLS is left alone.
    if (request.ssl)
        ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
}

// The quoted selection of a user message built as `prefix "selection"\n...`.
std::string selectionOf(const QString &userMessage)
{
    // For `Explain "selected passage"\nmore`, the first line's first and last quotes give
    // "selected passage".
    const QString firstLine = userMessage.section(QLatin1Char('\n'), 0, 0);
    const qsizetype open = firstLine.indexOf(QLatin1Char('"'));
    const qsizetype close = firstLine.lastIndexOf(QLatin1Char('"'));
    // Without a pair of quotes the whole message is used instead.
    QString selection = open >= 0 && close > open ? firstLine.mid(open + 1, close - open - 1) : userMessage;
    selection = selection.simplified();
    // White space is collapsed first; a selection longer than 40 characters becomes its first 40
    // plus an ellipsis.
    if (selection.size() > 40)
        selection = selection.left(40) + QStringLiteral("…");
    return selection.toStdString();
}

} // namespace

// Throws if openssl, the TLS set-up or binding fails.
FakeBackend::FakeBackend(const QString &stateDir, int port)
    : m_files(std::make_unique<FakeBackendFiles>())
{
    // A peer that hangs up mid-answer must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // An empty stateDir means a new temporary folder per instance.
    if (stateDir.isEmpty()) {
        m_files->temporary = std::make_unique<QTemporaryDir>();
        m_files->dir = m_files->temporary->path();
    } else {
        QDir().mkpath(stateDir);
        m_files->dir = QDir(stateDir).absolutePath();
    }
    makeCertificate(*m_files);

    // The self-signed certificate is its own CA, so the file handed to clients as caFile() is also
    // the server's certificate.
    m_server =
        std::make_unique<httplib::SSLServer>(caFile().toLocal8Bit().constData(), keyFile().toLocal8Bit().constData());
    if (!m_server->is_valid())
        throw std::runtime_error("the fake backend's TLS set-up failed");
    // One request per connection: stop() never waits on an idle kept-alive connection.
    m_server->set_keep_alive_max_count(1);
    // Keep-alive is allowed for one second at most.
    m_server->set_keep_alive_timeout(1);
    // Each event goes out as it is written: with Nagle's algorithm a small write waits
    // for the acknowledgement of the one before, which the client delays up to 40 ms.
    m_server->set_tcp_nodelay(true);
    // One handler for every method and path (".*"), so route alone decides the answer.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        route(request, response);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);

    // Port 0 lets the system pick a free port; an explicit port is stored only once it is bound.
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else if (m_server->bind_to_port("127.0.0.1", port)) {
        m_port = port;
    }
    if (m_port <= 0)
        throw std::runtime_error("the fake backend could not bind its port");
    // listen_after_bind blocks on this thread, serving requests until stop().
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the server runs.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend()
{
    stop();
}

// Sets m_stopping and wakes every pause() before stopping the server, so a handler asleep in a
// delay returns instead of holding up the join; a second call skips the join as the thread is no
// longer joinable.
void FakeBackend::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string FakeBackend::baseUrl() const
{
    // Always the IP, which the certificate's subjectAltName covers.
    return "https://127.0.0.1:" + std::to_string(m_port);
}

QString FakeBackend::caFile() const
{
    return m_files->certFile();
}

QString FakeBackend::keyFile() const
{
    return m_files->keyFile();
}

void FakeBackend::exportEnvironment() const
{
    // Points a client started later in this environment at this server and its CA.
    qputenv("VANTEL_BACKEND_URL", QByteArray::fromStdString(baseUrl()));
    qputenv("VANTEL_WEB_HOST", QByteArray::fromStdString(baseUrl()));
    qputenv("VANTEL_CA_FILE", caFile().toLocal8Bit());
    // Only when unset, so a key the test set stays.
    if (qEnvironmentVariableIsEmpty("VANTEL_ANON_KEY"))
        qputenv("VANTEL_ANON_KEY", "test-anon-key");
}

void FakeBackend::enqueue(const std::string &target, FakeReply reply)
{
    std::lock_guard lock(m_mutex);
    m_scripted[target].push_back(std::move(reply));
}

// A copy, filtered by exact target, safe to read while the server keeps recording.
std::vector<RecordedRequest> FakeBackend::requests(const std::string &target) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        if (request.target == target)
            found.push_back(request);
    }
    return found;
}

std::vector<RecordedRequest> FakeBackend::allRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeBackend::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::vector<std::string> FakeBackend::envelopes() const
{
    std::lock_guard lock(m_mutex);
    return m_envelopes;
}

// Only tokens issued afterwards get the new lifetime; issued ones keep their expiry.
void FakeBackend::setTokenLifetime(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_tokenLifetime = seconds;
}

// Also stops answerChat counting down, so every answer repeats this value; nullopt leaves out the
// X-Usage-Remaining header.
void FakeBackend::setUsageRemaining(std::optional<long long> remaining)
{
    std::lock_guard lock(m_mutex);
    m_usageRemaining = remaining;
    m_usageCountsDown = false;
}

// With an empty body, answerVersion still uses this status but sends its built-in JSON.
void FakeBackend::setVersionReply(int status, const std::string &body)
{
    std::lock_guard lock(m_mutex);
    m_versionStatus = status;
    m_versionBody = body;
}

// Pacing between chunks of the built-in chat answer.
void FakeBackend::setTokenDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_tokenDelayMs = ms;
}

// While empty, any non-empty apikey header is accepted.
void FakeBackend::setExpectedApiKey(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    m_expectedApiKey = key;
}

// When rotating, a refresh token is taken from the table on its first use, so a second use gets
// invalid_grant.
void FakeBackend::setRotatesRefreshTokens(bool rotates)
{
    std::lock_guard lock(m_mutex);
    m_rotatesRefreshTokens = rotates;
}

// Delay before a session answer is sent; stop() ends it early and closes the socket.
void FakeBackend::setAuthAnswerDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_authAnswerDelayMs = ms;
}

// Registers a token acceptsBearer takes until m_tokenLifetime seconds from now, without an account
// or refresh token.
std::string FakeBackend::issueAccessToken()
{
    std::lock_guard lock(m_mutex);
    const double exp = double(QDateTime::currentSecsSinceEpoch() + m_tokenLifetime);
    const std::string token = makeJwt(exp);
    m_accessTokens[token] = exp;
    return token;
}

void FakeBackend::revokeAccessTokens()
{
    std::lock_guard lock(m_mutex);
    // Drops every access token, those issued by sessions too; refresh tokens still work.
    m_accessTokens.clear();
}

std::vector<std::string> FakeBackend::cannedAnswer(const std::string &language, const std::string &selection)
{
    const QString quoted = QString::fromUtf8("“") + QString::fromStdString(selection) + QString::fromUtf8("”");
    // Any language but "ko" gets the English text.
    const QString text = language == "ko" ? quoted
            + QString::fromUtf8("은(는) 선택하신 텍스트입니다. 로컬 개발용 백엔드가 "
                                "보내는 **예시** 설명입니다.\n\n자세히: 실제 답변처럼 "
                                "조각조각 도착하므로 팝업에서 흘러나오는 모습을 볼 수 있습니다.")
                                          : quoted
            + QStringLiteral(" is the text you selected. This is a **sample** explanation "
                             "from the local development backend.\n\nDetails: it arrives "
                             "piece by piece, like a real answer, so the popup shows it as "
                             "it streams.");
    // One piece per word, each carrying the white space before it.
    std::vector<std::string> pieces;
    QString piece;
    for (const QChar c : text) {
        // A space starts a new piece only after a non-space, so runs of white space stay together:
        // "a  b\n\nc" gives "a", "  b" and "\n\nc".
        if (c.isSpace() && !piece.isEmpty() && !piece.back().isSpace()) {
            pieces.push_back(piece.toStdString());
            piece.clear();
        }
        piece += c;
    }
    if (!piece.isEmpty())
        pieces.push_back(piece.toStdString());
    return pieces;
}

// The serial in jti, shared by all instances, keeps two tokens made in the same second distinct,
// which m_accessTokens needs as it is keyed by the token text.
std::string FakeBackend::makeJwt(double exp)
{
    static std::atomic<long long> serial{0};
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject payload{{QStringLiteral("exp"), exp},
                              {QStringLiteral("role"), QStringLiteral("authenticated")},
                              {QStringLiteral("jti"), QString::number(++serial)}};
    // header.payload.signature, with a fixed signature that no key checks.
    return base64Url(QByteArray::fromStdString(toJson(header))) + "."
        + base64Url(QByteArray::fromStdString(toJson(payload))) + "." + base64Url("fake-backend-signature");
}

std::string FakeBackend::deltaJson(const std::string &text)
{
    const QJsonObject delta{{QStringLiteral("type"), QStringLiteral("text_delta")},
                            {QStringLiteral("text"), QString::fromStdString(text)}};
    return toJson({{QStringLiteral("type"), QStringLiteral("content_block_delta")},
                   {QStringLiteral("index"), 0},
                   {QStringLiteral("delta"), delta}});
}

// One server-sent event: the data line and the blank line that ends it.
std::string FakeBackend::sseDelta(const std::string &text)
{
    return "data: " + deltaJson(text) + "\n\n";
}

std::string FakeBackend::sseError(const std::string &type)
{
    const QJsonObject error{{QStringLiteral("type"), QString::fromStdString(type)},
                            {QStringLiteral("message"), QStringLiteral("Scripted failure")}};
    return "data: " + toJson({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("error"), error}})
        + "\n\n";
}

std::string FakeBackend::sseDone()
{
    return "data: [DONE]\n\n";
}

void FakeBackend::record(const httplib::Request &request)
{
    // Header names are lower-cased so tests look them up in one spelling; the lock is taken only
    // for the append.
    RecordedRequest recorded{request.method, request.target, {}, request.body};
    for (const auto &[name, value] : request.headers)
        recorded.headers[lower(name)] = value;
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(recorded));
}

// Pops the front reply of the target's queue; false when none is queued.
bool FakeBackend::takeScripted(const std::string &target, FakeReply &reply)
{
    std::lock_guard lock(m_mutex);
    auto found = m_scripted.find(target);
    if (found == m_scripted.end() || found->second.empty())
        return false;
    reply = std::move(found->second.front());
    found->second.erase(found->second.begin());
    return true;
}

// False once stop() has begun; with ms <= 0 it does not wait but still reports a stop.
bool FakeBackend::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    if (ms <= 0)
        return !m_stopping;
    // wait_for with a predicate returns true when woken by stop, so the result is true only if the
    // full delay ran.
    return !m_stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void FakeBackend::route(const httplib::Request &request, httplib::Response &response)
{
    record(request);
    FakeReply scripted;
    // A scripted reply wins over the built-in handler for any method.
    if (takeScripted(request.target, scripted)) {
        play(scripted, request, response);
        return;
    }
    // Built once; "/api/42/envelope" and "/api/42/envelope/" match, "/api/42/envelope/x" does not.
    static const std::regex envelopePath("/api/[^/]+/envelope/?");
    const bool post = request.method == "POST";
    if (post && (request.path == "/auth/v1/signup" || request.path == "/auth/v1/token"))
        answerAuth(request, response);
    else if (post && request.path == chatPath)
        answerChat(request, response);
    else if (request.method == "GET" && request.path == "/version.json")
        answerVersion(response);
    else if (post && std::regex_match(request.path, envelopePath))
        answerEnvelope(request, response);
    else
        answerJson(response, 404, errorObject("not_found", "No such endpoint"));
}

void FakeBackend::play(const FakeReply &reply, const httplib::Request &request, httplib::Response &response)
{
    // A stop during the delay and a scripted close both end the connection without an answer.
    if (!pause(reply.delayBeforeMs) || reply.closeBeforeAnswer) {
        closeSocket(request);
        return;
    }
    // Raw bytes go straight onto TLS, bypassing httplib's HTTP framing, then the socket is shut.
    if (!reply.rawAnswer.empty()) {
        SSL_write(const_cast<SSL *>(request.ssl), reply.rawAnswer.data(), int(reply.rawAnswer.size()));
        closeSocket(request);
        return;
    }
    response.status = reply.status;
    // Event stream unless the reply names its own Content-Type, which goes to set_content rather
    // than to the headers.
    std::string contentType = "text/event-stream";
    for (const auto &[name, value] : reply.headers) {
        if (lower(name) == "content-type")
            contentType = value;
        else
            response.set_header(name.c_str(), value);
    }
    // With no pacing, drop or callback the chunks go out as one plain body.
    if (!reply.dropConnection && reply.delayBetweenChunksMs <= 0 && !reply.onChunkSent) {
        std::string body;
        for (const std::string &chunk : reply.chunks)
            body += chunk;
        response.set_content(body, contentType.c_str());
        return;
    }
    // The position lives behind a shared pointer so every copy of the provider sees it advance;
    // the reply is captured by value so it outlives this call.
    auto next = std::make_shared<size_t>(0);
    response.set_chunked_content_provider(contentType, [this, reply, next](size_t, httplib::DataSink &sink) {
        // After the last chunk, returning false aborts the body instead of ending it cleanly when
        // a drop is scripted.
        if (*next >= reply.chunks.size()) {
            if (reply.dropConnection)
                return false;
            sink.done();
            return true;
        }
        // No wait before the first chunk; a stop during a wait aborts the stream.
        if (*next > 0 && !pause(reply.delayBetweenChunksMs))
            return false;
        // Called just before the write with the chunk's index, so a timestamp taken there marks
        // the moment of sending.
        if (reply.onChunkSent)
            reply.onChunkSent(*next);
        const std::string &chunk = reply.chunks[(*next)++];
        // An empty chunk would end the chunked body early.
        return chunk.empty() || sink.write(chunk.data(), chunk.size());
    });
}

void FakeBackend::answerAuth(const httplib::Request &request, httplib::Response &response)
{
    const std::string apiKey = request.get_header_value("apikey");
    {
        std::lock_guard lock(m_mutex);
        // A missing key is refused even when no expected key is set.
        if (apiKey.empty() || (!m_expectedApiKey.empty() && apiKey != m_expectedApiKey)) {
            answerJson(response, 401, {{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
            return;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
    if (!document.isObject()) {
        answerJson(response, 400, errorObject("bad_json", "The body is not a JSON object"));
        return;
    }
    const QJsonObject body = document.object();
    const std::string email = body.value(QStringLiteral("email")).toString().toStdString();
    const std::string password = body.value(QStringLiteral("password")).toString().toStdString();
    // The grant comes from the query string; sign-up ignores it.
    const std::string grant = request.get_param_value("grant_type");

    std::unique_lock lock(m_mutex);
    if (request.path == "/auth/v1/signup") {
        // Sign-up with an empty field or an e-mail already taken gets 422.
        if (email.empty() || password.empty() || m_accounts.count(email)) {
            lock.unlock();
            answerJson(response, 422, errorObject("signup_refused", "E-mail taken or missing"));
            return;
        }
        // Each new account gets a random user id that issueSession reports.
        m_accounts[email] = {password, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()};
    } else if (grant == "password") {
        const auto account = m_accounts.find(email);
        if (account == m_accounts.end() || account->second.password != password) {
            lock.unlock();
            answerJson(response, 400, errorObject("invalid_grant", "Invalid login credentials"));
            return;
        }
    } else if (grant == "refresh_token") {
        const std::string token = body.value(QStringLiteral("refresh_token")).toString().toStdString();
        const auto found = m_refreshTokens.find(token);
        if (found == m_refreshTokens.end()) {
            lock.unlock();
            answerJson(response, 400, errorObject("invalid_grant", "Invalid Refresh Token"));
            return;
        }
        const std::string owner = found->second;
        // Read before erasing, as the iterator's entry goes away.
        if (m_rotatesRefreshTokens)
            m_refreshTokens.erase(found);
        // Every path unlocks before answering, since issueSession takes m_mutex again and the
        // mutex is not recursive.
        lock.unlock();
        answerSession(owner, request, response);
        return;
    } else {
        lock.unlock();
        answerJson(response, 400, errorObject("unsupported_grant_type", "Unknown grant type"));
        return;
    }
    lock.unlock();
    answerSession(email, request, response);
}

void FakeBackend::answerSession(const std::string &email, const httplib::Request &request, httplib::Response &response)
{
    // The session is issued before the delay, so its tokens stay valid even when stop() cuts the
    // answer off.
    const std::string session = issueSession(email);
    int delayMs = 0;
    {
        std::lock_guard lock(m_mutex);
        delayMs = m_authAnswerDelayMs;
    }
    // The delay is read under the lock but waited out without it, so other requests proceed
    // meanwhile.
    if (!pause(delayMs)) {
        closeSocket(request);
        return;
    }
    response.set_content(session, "application/json");
}

std::string FakeBackend::issueSession(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    const double exp = double(QDateTime::currentSecsSinceEpoch() + m_tokenLifetime);
    const std::string access = makeJwt(exp);
    // The counter plus a UUID keeps each refresh token unique.
    const std::string refresh =
        "refresh-" + std::to_string(++m_serial) + "-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    m_accessTokens[access] = exp;
    m_refreshTokens[refresh] = email;
    const QJsonObject user{{QStringLiteral("id"), QString::fromStdString(m_accounts[email].userId)},
                           {QStringLiteral("email"), QString::fromStdString(email)}};
    return toJson({{QStringLiteral("access_token"), QString::fromStdString(access)},
                   {QStringLiteral("token_type"), QStringLiteral("bearer")},
                   {QStringLiteral("expires_in"), m_tokenLifetime},
                   {QStringLiteral("expires_at"), exp},
                   {QStringLiteral("refresh_token"), QString::fromStdString(refresh)},
                   {QStringLiteral("user"), user}});
}

bool FakeBackend::acceptsBearer(const httplib::Request &request)
{
    const std::string authorization = request.get_header_value("authorization");
    const std::string prefix = "Bearer ";
    // Needs the exact, case-sensitive "Bearer " prefix.
    if (authorization.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::lock_guard lock(m_mutex);
    const auto found = m_accessTokens.find(authorization.substr(prefix.size()));
    // Unknown tokens and those at or past expiry are refused; with a lifetime of 0, exp equals now
    // and the token is refused at once.
    return found != m_accessTokens.end() && found->second > double(QDateTime::currentSecsSinceEpoch());
}

void FakeBackend::answerChat(const httplib::Request &request, httplib::Response &response)
{
    if (!acceptsBearer(request)) {
        answerJson(response, 401,
                   {{QStringLiteral("code"), 401}, {QStringLiteral("message"), QStringLiteral("Invalid JWT")}});
        return;
    }
    // A body that is not a JSON object yields an empty object: no language, hence English, and an
    // empty selection.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    const std::string language = body.value(QStringLiteral("language")).toString().toStdString();
    QString lastUserMessage;
    // The last user message wins.
    for (const QJsonValue &message : body.value(QStringLiteral("messages")).toArray()) {
        if (message[QStringLiteral("role")].toString() == QStringLiteral("user"))
            lastUserMessage = message[QStringLiteral("content")].toString();
    }

    FakeReply reply;
    {
        std::lock_guard lock(m_mutex);
        reply.delayBetweenChunksMs = m_tokenDelayMs;
        // Counts down to 0 and stays there.
        if (m_usageCountsDown && *m_usageRemaining > 0)
            --*m_usageRemaining;
        if (m_usageRemaining)
            reply.headers.push_back({"X-Usage-Remaining", std::to_string(*m_usageRemaining)});
    }
    reply.headers.push_back({"Cache-Control", "no-cache"});
    // Opens with message_start and closes with message_stop and [DONE], the content deltas between
    // them.
    reply.chunks.push_back("event: message_start\ndata: {\"type\":\"message_start\"}\n\n");
    for (const std::string &piece : cannedAnswer(language, selectionOf(lastUserMessage)))
        reply.chunks.push_back("event: content_block_delta\n" + sseDelta(piece));
    reply.chunks.push_back("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
    reply.chunks.push_back(sseDone());
    play(reply, request, response);
}

void FakeBackend::answerVersion(httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    response.status = m_versionStatus;
    // A body set by setVersionReply is sent verbatim.
    if (!m_versionBody.empty()) {
        response.set_content(m_versionBody, "application/json");
        return;
    }
    const QString base = QString::fromStdString(baseUrl());
    // The default names version 1.0.0 with download and release links on this server.
    response.set_content(toJson({{QStringLiteral("version"), QStringLiteral("1.0.0")},
                                 {QStringLiteral("downloadURL"), base + QStringLiteral("/download/vantel.tar.gz")},
                                 {QStringLiteral("releaseURL"), base + QStringLiteral("/releases")}}),
                         "application/json");
}

void FakeBackend::answerEnvelope(const httplib::Request &request, httplib::Response &response)
{
    {
        std::lock_guard lock(m_mutex);
        // Bodies are kept in arrival order for envelopes(); each post gets a fresh id.
        m_envelopes.push_back(request.body);
    }
    answerJson(response, 200, {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::Id128)}});
}
