#pragma once

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointF>
#include <QVariantAnimation>

class QWidget;

// Insertion and removal transitions of a widget: it fades in while it moves in from an
// offset and grows from a scale anchored at its top-left corner, or the reverse. The
// effect stays on the widget only while the transition runs. A removed widget goes at
// once; a picture of it plays the removal over its old place.
class TransitionEffect : public QGraphicsEffect
{
    Q_OBJECT

public:
    struct Motion
    {
        int durationMs = 300;
        QEasingCurve curve = QEasingCurve::OutCubic;
        // Where the widget starts (insertion) or ends (removal), relative to its place.
        QPointF offset;
        qreal scale = 1.0;
    };

    // Plays the insertion of `widget`, which already sits in its place.
    static void insert(QWidget *widget, const Motion &motion);
    // Plays the removal of `widget` on a picture of it; the caller removes the widget.
    static void remove(QWidget *widget, const Motion &motion);

    qreal progress() const { return m_progress; }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;

private:
    TransitionEffect(const Motion &motion, bool inserting, QObject *parent);
    void setProgress(qreal progress);

    Motion m_motion;
    qreal m_progress = 0;
    QVariantAnimation m_animation;
};
