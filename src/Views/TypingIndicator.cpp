/*
 * Paints three dots whose opacities come from the time since the indicator was first shown, not
 * from the animation's value. The looping animation serves only to trigger repaints and runs only
 * while the widget is visible. The elapsed timer keeps running while hidden, so the wave picks up
 * where the clock stands when shown again. dotOpacity delays each dot, folds the time into a
 * rise-and-fall cycle and eases it.
 */
#include "TypingIndicator.h"

#include "Views/AppConstants.h"

#include <QEasingCurve>
#include <QPainter>

#include <cmath>

namespace {

// The toolkit's ease-in-out: a cubic Bezier through (0.42, 0) and (0.58, 1).
const QEasingCurve &easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve;
}

} // namespace

TypingIndicator::TypingIndicator(QWidget *parent)
    : QWidget(parent)
{
    // The dots are drawn at fixed positions, so the widget never resizes.
    setFixedSize(sizeHint());
    // Only a clock for repaints: the dots' opacity follows the time since the showing.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // One loop lasts a full rise and fall, 1.2 s; only its ticks matter.
    m_animation.setDuration(int(2 * halfCycle * 1000));
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

double TypingIndicator::dotOpacity(int index, double seconds)
{
    const double local = seconds - index * delayStep;
    // Before its delay has passed, a dot rests at 0.3.
    if (local <= 0)
        return restingOpacity;
    const double phase = std::fmod(local, 2 * halfCycle);
    // Dot 0 at 0.9 s: the phase is 0.9, past the half cycle, so rising is (1.2 − 0.9) / 0.6 = 0.5.
    // The symmetric curve maps that to 0.5, giving opacity 0.3 + 0.7 × 0.5 = 0.65.
    const double rising = phase < halfCycle ? phase / halfCycle : (2 * halfCycle - phase) / halfCycle;
    return restingOpacity + (1.0 - restingOpacity) * easeInOut().valueForProgress(rising);
}

double TypingIndicator::elapsed() const
{
    return m_shownAt.isValid() ? double(m_shownAt.nsecsElapsed()) / 1e9 : 0.0;
}

QSize TypingIndicator::sizeHint() const
{
    // Three 5-pixel dots and two 4-pixel gaps give 23 × 5.
    return {dotCount * dotSize + (dotCount - 1) * dotSpacing, dotSize};
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double seconds = elapsed();
    for (int i = 0; i < dotCount; ++i) {
        QColor color = AppConstants::secondaryTextColor();
        // Scales the theme colour's own alpha, so a translucent secondary colour stays
        // translucent.
        color.setAlphaF(float(color.alphaF() * dotOpacity(i, seconds)));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(i * (dotSize + dotSpacing), 0, dotSize, dotSize));
    }
}

void TypingIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing starts the clock, so later showings continue the same wave.
    if (!m_shownAt.isValid())
        m_shownAt.start();
    m_animation.start();
}

void TypingIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_animation.stop();
}
