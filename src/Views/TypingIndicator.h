#pragma once

#include <QElapsedTimer>
#include <QVariantAnimation>
#include <QWidget>

// Three dots that pulse one after another while an answer is on its way. Each dot
// brightens from 0.3 to full opacity over 0.6 s and dims back over 0.6 s, without end;
// the second and third start 0.2 s and 0.4 s after the first. The wave starts when
// the indicator first comes on screen, and one animation drives all three dots only
// while it is visible.
class TypingIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr int dotSize = 5;
    static constexpr int dotSpacing = 4;
    static constexpr int dotCount = 3;
    static constexpr double restingOpacity = 0.3;
    static constexpr double halfCycle = 0.6;
    static constexpr double delayStep = 0.2;

    explicit TypingIndicator(QWidget *parent = nullptr);

    // Opacity of dot `index` `seconds` after the indicator came on screen.
    static double dotOpacity(int index, double seconds);
    // Seconds since the first showing; none before it.
    double elapsed() const;
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QElapsedTimer m_shownAt;
    QVariantAnimation m_animation;
};
