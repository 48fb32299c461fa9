#pragma once
// The waiting overlay: a ring of eight dots turning clockwise above one line of
// text, laid over a page so that the page cannot be touched while the system waits.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace diag {

class DotSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit DotSpinner(QWidget* parent = nullptr, int dot_count = 8, int radius = 60, int dot_radius = 10);
  ~DotSpinner() override;

  // Starts (or restarts) the frame timer at 1000 / fps ms; fps <= 0 means 16 ms.
  void start(int fps = 60);
  // Stops the frame timer; the dots stay where they are.
  void stop();
  // One frame: turn by `speed` degrees and repaint.
  void update_spinner();

  int dot_count;
  int radius;
  int dot_radius;
  int angle = 0;
  int speed = 20;
  QTimer timer;

  // True while the spinner paints a picture of what lies beneath it instead of
  // letting the widgets below repaint under every frame.
  bool has_backdrop() const { return _backdrop_valid; }
  // Events delivered to `source` (a timer that only changes the overlay's own
  // text, say) cannot change the page beneath and keep the picture.
  void keep_backdrop_on_events_of(QObject* source);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take_backdrop();
  void forget_backdrop();
  bool covered_from_above() const;
  QRect dot_rect(int at_angle, int i) const;

  // What the window shows under the spinner, without the spinner. Valid until any
  // event that could change it is delivered; meanwhile the spinner is opaque so
  // Qt repaints nothing below it.
  QImage _backdrop;
  bool _backdrop_valid = false;
  bool _capturing = false;
  bool _watching = false;
  QList<QPointer<QObject>> _quiet_sources;
};

class LoadingWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingWindow(QWidget* parent = nullptr, int width = 1280, int height = 600,
                         const QString& bg_color = QStringLiteral("#D3D3D3"));

  void set_message(const QString& text);
  void start(int fps = 60);
  void stop();
  // Lays the overlay over `parent` (flush right, vertically centred, clipped), shows
  // it and starts the spinner. Nothing happens for nullptr or the current parent.
  void attach_to(QWidget* parent);
  // Stops, hides and takes the overlay off its widget.
  void detach();
  // Shows the overlay where it is; a non-empty message replaces the text.
  void show_page(const QString& message = QString(), int fps = 60);
  // Stops the spinner and hides the overlay; it stays attached.
  void hide_page();

  QWidget* attached_to() const { return _parent_widget; }

  DotSpinner* spinner;
  QLabel* label;
  QPointer<QWidget> _parent_widget;
};

}  // namespace diag
