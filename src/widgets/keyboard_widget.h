#pragma once
// The on-screen keyboard of the Login page. It never edits a field itself: each
// key press is announced through keyPressed, and the owner decides what to do.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;

namespace diag {

class VirtualKeyboard : public QWidget {
  Q_OBJECT
 public:
  explicit VirtualKeyboard(QWidget* parent = nullptr);

  // Flips the Shift latch and redraws every key.
  void toggle_shift();

  bool shift_on = false;
  QMap<QString, QString> shift_map;  // digit -> its symbol under Shift
  QStringList keys;                  // the character rows, top to bottom
  QGridLayout* layout;

 signals:
  // The text of a character key as drawn, " " for Space, "BACKSPACE" for the erase key.
  void keyPressed(const QString& text);

 private:
  void _create_keys();
  void _draw_keys();
  QString _get_shifted(const QString& ch) const;
};

}  // namespace diag
