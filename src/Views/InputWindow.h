#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// The follow-up input bar attached under the popup: a frameless, always-on-top
// window 44 px high that, unlike the popup, takes the keyboard so the user can type.
// Its top corners are square (it joins the popup's bottom edge), its bottom corners
// rounded; a hairline along the top marks the seam.
class InputWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 44;
    static constexpr int cornerRadius = 12;

    explicit InputWindow(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_sendButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    QLineEdit *m_field;
    QPushButton *m_sendButton;
};
