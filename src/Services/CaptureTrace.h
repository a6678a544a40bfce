#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <utility>

// What one capture did and how long each step took, logged as one debug line when it
// ends: "capture: path accessibility in 12.4 ms (accessibility 11.9 ms)".
class CaptureTrace
{
public:
    enum class Path { Accessibility, SelectionOwner, SimulatedCopy, None };

    CaptureTrace();

    // Runs `step`, noting its duration under `name`.
    template<typename Step>
    auto time(const QString &name, Step step)
    {
        QElapsedTimer timer;
        timer.start();
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            note(name, timer);
        } else {
            auto result = step();
            note(name, timer);
            return result;
        }
    }

    // Logs the path that gave the result.
    void finish(Path path) const;

    static QString pathName(Path path);

private:
    void note(const QString &name, const QElapsedTimer &timer);

    QElapsedTimer m_total;
    QStringList m_steps;
};
