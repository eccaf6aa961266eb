// The busy window a processing run shows while it holds the thread: caption
// "注意", a light landscape behind the red text "数据处理中！！请稍后……".
#pragma once

#include <QWidget>

namespace cj::gui {

class WaitWindow : public QWidget {
    Q_OBJECT
  public:
    explicit WaitWindow(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace cj::gui
