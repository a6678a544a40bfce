/*
 * Holds a placeholder of estimated height until build() runs the builder once and puts the result
 * in a margin-free layout; from then on every size question is answered by that layout.
 */
#include "LazyRow.h"

#include <QVBoxLayout>

LazyRow::LazyRow(Builder builder, int estimatedHeight, QWidget *parent)
    : QWidget(parent)
    , m_builder(std::move(builder))
    , m_estimatedHeight(estimatedHeight)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LazyRow::build()
{
    if (m_content)
        return;
    m_content = m_builder();
    // Dropping the builder releases whatever it captured.
    m_builder = nullptr;
    layout()->addWidget(m_content);
    m_content->show();
    // Lets the enclosing list replace the estimate with the real height.
    updateGeometry();
}

bool LazyRow::hasHeightForWidth() const
{
    return true;
}

int LazyRow::heightForWidth(int width) const
{
    return m_content ? layout()->heightForWidth(width) : m_estimatedHeight;
}

QSize LazyRow::sizeHint() const
{
    return m_content ? layout()->sizeHint() : QSize(0, m_estimatedHeight);
}

QSize LazyRow::minimumSizeHint() const
{
    return m_content ? layout()->minimumSize() : QSize(0, m_estimatedHeight);
}
