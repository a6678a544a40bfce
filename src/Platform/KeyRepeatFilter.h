#pragma once

#include <QtGlobal>

#include <optional>

// Tells a real key press from the presses that X key auto-repeat sends while a key is
// held. With detectable auto-repeat (Qt asks the server for it) a held key gives more
// presses and one release at the end; without it, each repeat is a release and a press
// that carry the same server time.
class KeyRepeatFilter
{
public:
    // Whether the press at `time` (X server time, ms) starts a new press of the key.
    bool isNewPress(quint32 time);
    void released(quint32 time);

private:
    bool m_held = false;
    quint32 m_lastPress = 0;
    std::optional<quint32> m_lastRelease;
};
