#pragma once
// The on/off switch of the Home page and the Live settings table. It emits no
// signal: its users read and write `_checked` directly.
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

namespace diag {

class ToggleButton : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int circle_position READ circle_position WRITE set_circle_position)
 public:
  explicit ToggleButton(QWidget* parent = nullptr);

  void setChecked(bool value);
  bool isChecked() const { return _checked; }
  void start_animation();

  int circle_position() const { return _circle_position; }
  int get_circle_position() const { return _circle_position; }
  void set_circle_position(int pos);

  // Knob positions for the current size: off at 3, on at w - h + 3.
  int on_position() const;
  int target_position() const;  // the position that belongs to `_checked`

  // Replaces the press behaviour: a press then calls only this handler.
  // An empty function restores the default (invert, animate, pass on).
  void set_press_handler(std::function<void(QMouseEvent*)> handler);

  bool _checked = false;
  int _circle_position = 3;
  QPropertyAnimation* animation;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(QMouseEvent*)> press_handler_;
};

}  // namespace diag
