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
class QPainter;

#include <memory>

namespace diag {

// A picture of what a transparent widget of the overlay lies on, so that the
// widget can paint the page beneath itself and be opaque: repainting it then
// repaints it alone, not every widget of the page under it. The picture is
// dropped, before it is handled, by any event that could change the page (any
// but painting itself and the events of the sources named quiet); Qt then
// paints the page through the widget as usual until `refresh` takes a new one.
class Backdrop : public QObject {
 public:
  explicit Backdrop(QWidget* owner);
  ~Backdrop() override;

  bool valid() const { return _valid; }
  // True while the picture is being taken: the owner then paints nothing.
  bool capturing() const { return _capturing; }
  // Takes a picture if there is none and the owner shows. No picture is taken
  // where a widget stacked above the owner, or the excluded one, overlaps it.
  void refresh();
  // Paints the picture, if any.
  void paint(QPainter& painter) const;
  void keep_on_events_of(QObject* source);
  void set_excluded(QWidget* widget) { _excluded = widget; }
  // The overlay the owner belongs to: a new layout of it (a longer text) changes
  // only what its widgets' own move and resize events report.
  void set_home(QWidget* widget) { _home = widget; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void forget();
  void watch(bool on);
  bool covered() const;

  QWidget* _owner;
  QPointer<QWidget> _excluded;
  QPointer<QWidget> _home;
  QImage _image;
  bool _valid = false;
  bool _capturing = false;
  bool _watching = false;
  QList<QPointer<QObject>> _quiet_sources;
};

class DotSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit DotSpinner(QWidget* parent = nullptr, int dot_count = 8, int radius = 60, int dot_radius = 10);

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
  bool has_backdrop() const { return backdrop.valid(); }
  // Events delivered to `source` (a timer that only changes the overlay's own
  // text, say) cannot change the page beneath and keep the picture.
  void keep_backdrop_on_events_of(QObject* source) { backdrop.keep_on_events_of(source); }

  Backdrop backdrop;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect dot_rect(int at_angle, int i) const;
};

class LoadingWindow;

// A page overlay as the waits lay it over a page of the stack: 881 x 600 with a
// clear blue backdrop. The one place that writes its size and colour.
std::unique_ptr<LoadingWindow> make_page_overlay();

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
  // Events delivered to `source` change nothing beneath the overlay (its own
  // countdown, say): the spinner and the text keep their pictures of the page.
  void keep_backdrop_on_events_of(QObject* source);
  // The text's picture of the page beneath it (see Backdrop).
  const Backdrop& text_backdrop() const { return *_text_backdrop; }

  DotSpinner* spinner;
  QLabel* label;
  QPointer<QWidget> _parent_widget;

 private:
  Backdrop* _text_backdrop;
};

}  // namespace diag
