/*
 * Animates a widget's arrival or departure by painting it through a graphics effect whose progress
 * runs from 0 to 1 for insertion and from 1 to 0 for removal. insert attaches the effect to the
 * live widget and takes it off when the animation finishes. remove renders the widget into a
 * transparent pixmap on a mouse-transparent label over the same geometry, animates that label and
 * deletes it when done. Each animation step stores the progress and schedules a repaint, and draw
 * derives opacity, offset and scale from it.
 */
#include "TransitionEffect.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QWidget>

TransitionEffect::TransitionEffect(const Motion &motion, bool inserting, QObject *parent)
    : QGraphicsEffect(parent)
    , m_motion(motion)
{
    m_animation.setDuration(motion.durationMs);
    m_animation.setEasingCurve(motion.curve);
    // Progress doubles as opacity, so one draw serves both directions by swapping the start and
    // end values.
    m_animation.setStartValue(inserting ? 0.0 : 1.0);
    m_animation.setEndValue(inserting ? 1.0 : 0.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
    // Set here because the effect is installed, and may paint, before its animation starts; an
    // inserted widget then begins invisible.
    m_progress = inserting ? 0.0 : 1.0;
}

void TransitionEffect::insert(QWidget *widget, const Motion &motion)
{
    if (!widget)
        return;
    auto *effect = new TransitionEffect(motion, true, widget);
    widget->setGraphicsEffect(effect);
    QPointer<QWidget> target(widget);
    connect(&effect->m_animation, &QVariantAnimation::finished, widget, [target] {
        // Normal painting again: an effect renders its widget off screen on every update.
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    effect->m_animation.start();
}

void TransitionEffect::remove(QWidget *widget, const Motion &motion)
{
    QWidget *parent = widget ? widget->parentWidget() : nullptr;
    if (!parent || !widget->isVisible())
        return;
    auto *ghost = new QLabel(parent);
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only what the widget and its children paint, so the parent's background shows through.
    const qreal ratio = widget->devicePixelRatioF();
    // A 100×20 widget at ratio 2 renders into a 200×40 pixmap that still counts as 100×20 logical
    // pixels, so the picture stays sharp.
    QPixmap picture(widget->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    ghost->setPixmap(picture);
    // The label shares the widget's parent, so the widget's geometry in parent coordinates puts
    // the picture exactly over it.
    ghost->setGeometry(widget->geometry());
    auto *effect = new TransitionEffect(motion, false, ghost);
    ghost->setGraphicsEffect(effect);
    // Deleting the label also deletes the effect installed on it.
    connect(&effect->m_animation, &QVariantAnimation::finished, ghost, &QObject::deleteLater);
    ghost->show();
    ghost->raise();
    effect->m_animation.start();
}

void TransitionEffect::setProgress(qreal progress)
{
    m_progress = progress;
    update();
}

QRectF TransitionEffect::boundingRectFor(const QRectF &rect) const
{
    // Covers the widget both at its place and at the offset, so a repaint reaches every spot the
    // moving picture passes through.
    return rect.united(rect.translated(m_motion.offset));
}

void TransitionEffect::draw(QPainter *painter)
{
    QPoint origin;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin);
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal remaining = 1.0 - m_progress;
    // Scale runs from m_motion.scale up to 1: with a scale of 0.9 at progress 0.5, it is 0.95.
    const qreal scale = m_motion.scale + (1.0 - m_motion.scale) * m_progress;

    painter->save();
    painter->setOpacity(painter->opacity() * m_progress);
    // At progress 0 the whole offset applies, and at 1 none.
    painter->translate(m_motion.offset * remaining);
    // Translating to the top-left, scaling and translating back makes the scale grow from that
    // corner, not from the origin.
    painter->translate(source.topLeft());
    painter->scale(scale, scale);
    painter->translate(-source.topLeft());
    painter->drawPixmap(origin, picture);
    painter->restore();
}
