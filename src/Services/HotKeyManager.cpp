/*
 * Registers Alt+Space through GlobalHotKey and keeps its registration state, retrying on a timer
 * while another program holds the key. start creates the hotkey once, registerKey turns its status
 * into a Registration, and setRegistration signals only real changes. Presses are forwarded to the
 * callback on this object's thread.
 */
#include "HotKeyManager.h"

#include "Infrastructure/Logging.h"
#include "Platform/GlobalHotKey.h"

namespace {

// The registration status that means another program holds the key; only it leads to retries.
constexpr int badAccess = 10;

} // namespace

HotKeyManager &HotKeyManager::shared()
{
    // Never deleted, so the instance lives until the process ends.
    static HotKeyManager *manager = new HotKeyManager;
    return *manager;
}

HotKeyManager::HotKeyManager()
{
    m_retryTimer.setInterval(retryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &HotKeyManager::retry);
}

HotKeyManager::~HotKeyManager() = default;

void HotKeyManager::start()
{
    // A second start changes nothing.
    if (m_hotKey)
        return;
    m_hotKey = std::make_unique<GlobalHotKey>([this] { handlePress(); });
    registerKey();
}

void HotKeyManager::retry()
{
    // Only a key held elsewhere is worth retrying; Registered and Unavailable are left as they
    // are.
    if (m_hotKey && m_registration == Registration::HeldByAnotherProgram)
        registerKey();
}

void HotKeyManager::registerKey()
{
    const int status = m_hotKey->registerKey();
    if (status == 0) {
        m_retryTimer.stop();
        qCInfo(hotKeyLog, "HotKey registered successfully. ⌥Space ready.");
        setRegistration(Registration::Registered);
        return;
    }
    // Said once: the retries that fail the same way add nothing.
    if (m_registration == Registration::NotStarted)
        qCCritical(hotKeyLog, "Failed to register hotkey. Status: %d", status);
    // Any other failure is final: the state becomes Unavailable and no timer runs.
    if (status != badAccess) {
        setRegistration(Registration::Unavailable);
        return;
    }
    setRegistration(Registration::HeldByAnotherProgram);
    // Started only when idle, so repeated failures keep the 3 s cadence.
    if (!m_retryTimer.isActive())
        m_retryTimer.start();
}

void HotKeyManager::setRegistration(Registration registration)
{
    // No signal when the state is unchanged, e.g. each failed retry while still held.
    if (registration == m_registration)
        return;
    m_registration = registration;
    emit registrationChanged();
}

void HotKeyManager::handlePress()
{
    // Read now: by the time the callback runs another window may be active.
    const std::optional<RunningApplication> frontmost = RunningApplication::frontmost();
    // Queued, so the callback runs later on this object's thread and sees onHotKeyPressed as set
    // at that time.
    QMetaObject::invokeMethod(
        this,
        [this, frontmost] {
            if (onHotKeyPressed)
                onHotKeyPressed(frontmost);
        },
        Qt::QueuedConnection);
}
