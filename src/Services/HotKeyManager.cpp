#include "HotKeyManager.h"

#include "Infrastructure/Logging.h"
#include "Platform/GlobalHotKey.h"

HotKeyManager &HotKeyManager::shared()
{
    static HotKeyManager *manager = new HotKeyManager;
    return *manager;
}

HotKeyManager::HotKeyManager() = default;

HotKeyManager::~HotKeyManager() = default;

void HotKeyManager::start()
{
    if (m_hotKey)
        return;
    m_hotKey = std::make_unique<GlobalHotKey>([this] { handlePress(); });
    const int status = m_hotKey->registerKey();
    if (status == 0)
        qCInfo(hotKeyLog, "HotKey registered successfully. ⌥Space ready.");
    else
        qCCritical(hotKeyLog, "Failed to register hotkey. Status: %d", status);
}

void HotKeyManager::handlePress()
{
    // Read now: by the time the callback runs another window may be active.
    const std::optional<RunningApplication> frontmost = RunningApplication::frontmost();
    QMetaObject::invokeMethod(
        this,
        [this, frontmost] {
            if (onHotKeyPressed)
                onHotKeyPressed(frontmost);
        },
        Qt::QueuedConnection);
}
