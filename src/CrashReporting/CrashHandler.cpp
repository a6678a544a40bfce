/*
 * Writes a crash report from inside a fatal-signal handler, using only text prepared while the
 * process was healthy. prepare() copies the plan's paths, envelope header, per-signal event JSON
 * and optional session update into one byte buffer, split at the placeholder marks into fragments.
 * install() publishes the result through an atomic pointer and registers onFatalSignal for the
 * five signals. On a signal, writeCrashEnvelope() builds the envelope in static buffers, putting
 * the crash time and session duration between fragments. It writes the envelope file and empties
 * the session file, and the handler then re-raises the signal with its default action.
 */
#include "CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Index i of g_previous holds the action signals_[i] had before install; the count also caps how
// many plan events are prepared.
constexpr std::array<int, 5> signals_{SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// A fragment of prepared text, kept as raw memory the handler can read.
struct Text
{
    // Not NUL-terminated, except the two paths, which prepare() ends with '\0' so open() can take
    // them directly.
    const char *data = nullptr;
    size_t size = 0;
};

// Which computed value goes into a gap between two session fragments.
enum class Field { Timestamp, Duration };

struct PreparedEvent
{
    // 0 marks an unused slot; no handled signal is 0, so a lookup never matches it.
    int number = 0;
    Text beforeTime, afterTime;
};

// Prepared state, immutable once published through `g_active`.
struct Prepared
{
    QByteArray storage; // owns every fragment's bytes
    Text envelopePath, sessionPath, envelopeHeader;
    std::array<PreparedEvent, signals_.size()> events{};
    bool hasSession = false;
    // The session update: text, a field, text, a field, text (fields in JSON key order).
    std::array<Text, 3> sessionTexts{};
    std::array<Field, 2> sessionFields{};
    // Wall-clock start in ms since the epoch, subtracted from the crash time to get the duration.
    qint64 sessionStartedMs = 0;
};

// Read by the handler with one atomic load; null before install and after uninstall, when the
// handler writes nothing.
std::atomic<Prepared *> g_active{nullptr};
std::array<struct sigaction, signals_.size()> g_previous{};
bool g_installed = false;
// Set by the first fatal signal; a later one arriving while the report is being written skips
// writing and goes straight to the default action.
volatile sig_atomic_t g_handling = 0;

// The handler's output buffer: fixed memory, no allocation while crashing.
char g_envelope[64 * 1024];
// Each item is built here and then copied into g_envelope; the session item reuses the buffer
// after the event has been copied.
char g_item[16 * 1024];

struct Writer
{
    char *buffer;
    size_t capacity;
    size_t size = 0;

    void append(const char *data, size_t length)
    {
        // Bytes past capacity are dropped silently, so an oversized report is cut short instead of
        // running past the static buffer.
        for (size_t i = 0; i < length && size < capacity; ++i)
            buffer[size++] = data[i];
    }
    void append(Text text) { append(text.data, text.size); }
    void append(const char *literal)
    {
        // Measured by hand so the handler calls nothing beyond the functions the header lists.
        size_t length = 0;
        while (literal[length])
            ++length;
        append(literal, length);
    }
    void appendNumber(unsigned long long value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        // Digits come out least significant first and are emitted in reverse; minDigits pads with
        // zeros, e.g. 7 with minDigits 3 gives 007. 24 places hold the 20 digits of the largest
        // unsigned long long.
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 || count < minDigits);
        while (count > 0)
            append(&digits[--count], 1);
    }
    // RFC 3339 UTC with milliseconds: 2026-01-31T12:34:56.789Z
    void appendTimestamp(long long msSinceEpoch)
    {
        const long long seconds = msSinceEpoch / 1000;
        long long days = seconds / 86400;
        const long long secondOfDay = seconds % 86400;
        // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
        days += 719468;
        // Worked through for msSinceEpoch 0: days becomes 719468, era 4, dayOfEra 135080,
        // yearOfEra 369, dayOfYear 306, mp 10, day 1, month 1, and year 369 + 1600 + 1 = 1970,
        // giving 1970-01-01T00:00:00.000Z.
        const long long era = days / 146097;
        const long long dayOfEra = days - era * 146097;
        const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const long long mp = (5 * dayOfYear + 2) / 153;
        const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        // Years here begin in March, so January and February belong to the following calendar
        // year.
        const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        appendNumber(year, 4);
        append("-");
        appendNumber(month, 2);
        append("-");
        appendNumber(day, 2);
        append("T");
        appendNumber(secondOfDay / 3600, 2);
        append(":");
        appendNumber(secondOfDay / 60 % 60, 2);
        append(":");
        appendNumber(secondOfDay % 60, 2);
        append(".");
        appendNumber(msSinceEpoch % 1000, 3);
        append("Z");
    }
};

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// One envelope item: a JSON header line with the payload's byte count, then the payload and a
// newline. The count is the bytes actually kept, so a cut payload still matches its header.
void appendItem(Writer &envelope, const char *type, const Writer &payload)
{
    envelope.append("{\"type\":\"");
    envelope.append(type);
    envelope.append("\",\"length\":");
    envelope.appendNumber(payload.size);
    envelope.append("}\n");
    envelope.append(payload.buffer, payload.size);
    envelope.append("\n");
}

void writeAll(int fd, const char *data, size_t size)
{
    // Resumes after partial writes; gives up on an error or a zero-byte write, leaving the file
    // short.
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

void writeCrashEnvelope(const Prepared &prepared, int signalNumber)
{
    const PreparedEvent *event = nullptr;
    for (const PreparedEvent &candidate : prepared.events)
        if (candidate.number == signalNumber)
            event = &candidate;
    // A signal without a prepared event writes nothing, not even the session.
    if (!event)
        return;
    const long long crashMs = nowMs();

    Writer envelope{g_envelope, sizeof g_envelope};
    envelope.append(prepared.envelopeHeader);
    envelope.append("\n");

    Writer item{g_item, sizeof g_item};
    item.append(event->beforeTime);
    item.appendTimestamp(crashMs);
    item.append(event->afterTime);
    appendItem(envelope, "event", item);

    if (prepared.hasSession) {
        item.size = 0;
        // Clamped to zero if the real-time clock now reads earlier than the session start. It is
        // printed as seconds with three decimals, so 12345 ms becomes 12.345, a bare number where
        // the quoted duration mark was.
        const long long durationMs = crashMs > prepared.sessionStartedMs ? crashMs - prepared.sessionStartedMs : 0;
        // Text fragment i, then value i, for both values; the third fragment follows the loop.
        for (size_t i = 0; i < prepared.sessionFields.size(); ++i) {
            item.append(prepared.sessionTexts[i]);
            if (prepared.sessionFields[i] == Field::Timestamp) {
                item.appendTimestamp(crashMs);
            } else {
                item.appendNumber((unsigned long long)durationMs / 1000);
                item.append(".");
                item.appendNumber((unsigned long long)durationMs % 1000, 3);
            }
        }
        item.append(prepared.sessionTexts.back());
        appendItem(envelope, "session", item);
    }

    // Created owner-only, replacing any file at that path; if the open fails, the report is
    // dropped.
    const int fd = open(prepared.envelopePath.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, envelope.buffer, envelope.size);
        close(fd);
    }
    if (prepared.hasSession) {
        // Without O_CREAT, this only empties an existing session file, which the next start reads
        // as a session closed by this crash.
        const int sessionFd = open(prepared.sessionPath.data, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (sessionFd >= 0)
            close(sessionFd);
    }
}

void onFatalSignal(int signalNumber, siginfo_t *, void *)
{
    if (!g_handling) {
        g_handling = 1;
        if (const Prepared *prepared = g_active.load())
            writeCrashEnvelope(*prepared, signalNumber);
    }
    // Sets the default action explicitly even though SA_RESETHAND already did, so the re-raise
    // ends the process with the original signal.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    // Still blocked inside the handler: delivered, with the default action, on return.
    raise(signalNumber);
}

// Splits `text` at its first `mark`: the part before and the part after.
std::pair<QByteArray, QByteArray> splitAt(const QByteArray &text, const QByteArray &mark)
{
    const qsizetype at = text.indexOf(mark);
    // Without the mark, the whole text is the first part and the second part is empty.
    if (at < 0)
        return {text, {}};
    return {text.left(at), text.mid(at + mark.size())};
}

// Builds the prepared state: all fragments in one buffer whose address never moves.
Prepared *prepare(const CrashHandler::Plan &plan)
{
    auto *prepared = new Prepared;
    QList<std::pair<Text *, QByteArray>> pieces{
        {&prepared->envelopePath, plan.envelopePath + '\0'},
        {&prepared->sessionPath, plan.sessionPath + '\0'},
        {&prepared->envelopeHeader, plan.envelopeHeader},
    };
    // Only as many events as both the slot count and the plan allow; extra plan events are
    // ignored, and unfilled slots keep number 0.
    for (size_t i = 0; i < signals_.size() && i < size_t(plan.events.size()); ++i) {
        PreparedEvent &event = prepared->events[i];
        event.number = plan.events[qsizetype(i)].number;
        const auto [before, after] = splitAt(plan.events[qsizetype(i)].event, CrashHandler::timestampMark);
        pieces.append({&event.beforeTime, before});
        pieces.append({&event.afterTime, after});
    }
    if (!plan.session.isEmpty()) {
        prepared->hasSession = true;
        prepared->sessionStartedMs = plan.sessionStartedMs;
        const QByteArray timestamp = CrashHandler::timestampMark;
        // Matched together with its quotes, so the string placeholder gives way to a bare number.
        const QByteArray duration = QByteArray("\"") + CrashHandler::durationMark + '"';
        // Fragments are split in the order the marks appear in the JSON, and sessionFields records
        // which value fills each gap.
        const bool timestampFirst = plan.session.indexOf(timestamp) < plan.session.indexOf(duration);
        const QByteArray &firstMark = timestampFirst ? timestamp : duration;
        const QByteArray &secondMark = timestampFirst ? duration : timestamp;
        prepared->sessionFields = timestampFirst ? std::array{Field::Timestamp, Field::Duration}
                                                 : std::array{Field::Duration, Field::Timestamp};
        const auto [first, rest] = splitAt(plan.session, firstMark);
        const auto [second, third] = splitAt(rest, secondMark);
        pieces.append({&prepared->sessionTexts[0], first});
        pieces.append({&prepared->sessionTexts[1], second});
        pieces.append({&prepared->sessionTexts[2], third});
    }
    QList<qsizetype> offsets;
    for (const auto &piece : pieces) {
        offsets.append(prepared->storage.size());
        prepared->storage.append(piece.second);
    }
    // Addresses are taken only after the last append, since appending can move the bytes; detach
    // makes storage hold its own copy before they are taken.
    prepared->storage.detach();
    for (qsizetype i = 0; i < pieces.size(); ++i)
        *pieces[i].first = Text{prepared->storage.constData() + offsets[i], size_t(pieces[i].second.size())};
    return prepared;
}

// Plans are never freed: a handler may still be reading a replaced one. They stay
// reachable from this list, so a leak checker sees them as kept, not lost.
Prepared *keep(Prepared *prepared)
{
    // Allocated and never deleted, so neither the list nor any plan is destroyed at exit while a
    // handler may still run.
    static auto *const kept = new std::vector<Prepared *>;
    kept->push_back(prepared);
    return prepared;
}

} // namespace

namespace CrashHandler {

QList<int> handledSignals()
{
    return QList<int>(signals_.begin(), signals_.end());
}

const char *signalName(int number)
{
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "UNKNOWN";
    }
}

const char *signalDescription(int number)
{
    switch (number) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGABRT:
        return "Aborted";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating-point exception";
    default:
        return "Fatal signal";
    }
}

void install(const Plan &plan)
{
    // The new plan is published on every call, but the signal actions and the alternate stack are
    // set up only on the first call.
    g_active.store(keep(prepare(plan)));
    if (g_installed)
        return;

    // Its own stack, so a stack overflow can still be reported.
    static std::unique_ptr<char[]> alternateStack(new char[SIGSTKSZ * 4]);
    stack_t stack{};
    // SA_ONSTACK below makes the handler run on this stack, which is static so it outlives the
    // call.
    stack.ss_sp = alternateStack.get();
    stack.ss_size = SIGSTKSZ * 4;
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the same signal raised again inside
    // the handler ends the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < signals_.size(); ++i)
        sigaction(signals_[i], &action, &g_previous[i]);
    g_installed = true;
}

void uninstall()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < signals_.size(); ++i)
        sigaction(signals_[i], &g_previous[i], nullptr);
    // The old actions are restored first; the plan stays allocated in keep()'s list, and a later
    // install() registers the actions again.
    g_active.store(nullptr);
    g_installed = false;
}

} // namespace CrashHandler
