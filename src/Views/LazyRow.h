#pragma once

#include <QWidget>

#include <functional>

// A row of a long list that builds its content only when asked to, once it comes into
// view. Until then it holds the place with an estimated height, so that a list of
// hundreds of rows costs little more than its visible part.
class LazyRow : public QWidget
{
    Q_OBJECT

public:
    using Builder = std::function<QWidget *()>;

    LazyRow(Builder builder, int estimatedHeight, QWidget *parent = nullptr);

    bool isBuilt() const { return m_content != nullptr; }
    // Builds the content once; later calls do nothing.
    void build();
    QWidget *content() const { return m_content; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Builder m_builder;
    int m_estimatedHeight;
    QWidget *m_content = nullptr;
};
