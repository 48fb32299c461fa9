#include "ui/ui_loader_page.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QtGlobal>

#include <cmath>
#include <future>
#include <vector>

#include "ui_form.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_form_resources() { Q_INIT_RESOURCE(resourserc); }

namespace diag {
namespace {

// The sidebar images, row by row.
constexpr const char* SIDEBAR_IMAGES[] = {":/Home.png", ":/Live-11-new.png", ":/Live-new.png", ":/Setting.png"};
// The icon sizes form.ui gives the sidebar and the logo button, known before the
// widgets exist so that the images can be prepared meanwhile. Should the form
// give other sizes, the images are prepared again at those.
constexpr QSize SIDEBAR_ICON_SIZE(50, 50);
constexpr QSize LOGO_ICON_SIZE(96, 60);

// The built-in images are far larger than they are drawn (1024 x 1024 for a
// 50 x 50 icon). An icon given the file keeps a full-size copy for every mode and
// state it is given and decodes the file again for each, so each image is decoded
// once and kept only at the size it is drawn at, scaled as the icon would scale
// it when drawing: converted to the pixmap format first, then smoothly.
//
// Decoding and scaling need no widget, so they run on a worker thread while the
// form's widgets are built; only the small results become pixmaps here. One
// image after the other: each full-size copy is gone before the next is made.
struct IconJob {
  QString path;
  QSize device_size;  // the drawn size in device pixels
};

QSize device_size(QSize logical) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return {int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))};
}

QImage scaled_image(const QString& path, QSize device) {
  QImageReader reader(path);
  QImage image;
  if (!reader.read(&image)) return {};
  // What a pixmap made from the image holds (raster pixmaps keep 32-bit images).
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.width() > device.width() || image.height() > device.height())
    image = image.scaled(image.size().scaled(device, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  return image;
}

class PendingIcons {
 public:
  explicit PendingIcons(std::vector<IconJob> jobs) : jobs_(std::move(jobs)) {
    images_ = std::async(std::launch::async, [jobs = jobs_] {
      std::vector<QImage> images;
      for (const IconJob& job : jobs) images.push_back(scaled_image(job.path, job.device_size));
      return images;
    });
  }

  // The pixmap of job `index` at `logical` size (prepared again here if the
  // form's size is not the one assumed).
  QPixmap take(size_t index, QSize logical) {
    if (images_.valid()) done_ = images_.get();
    if (index >= jobs_.size()) return {};
    const QSize device = device_size(logical);
    QImage image = index < done_.size() ? done_[index] : QImage();
    if (device != jobs_[index].device_size) image = scaled_image(jobs_[index].path, device);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  }

 private:
  std::vector<IconJob> jobs_;
  std::future<std::vector<QImage>> images_;
  std::vector<QImage> done_;
};

constexpr size_t LOGO_JOB = std::size(SIDEBAR_IMAGES);

void set_sidebar_icons(Ui_Form& form, PendingIcons& pending) {
  QListWidget* list = form.listWidget;
  if (!list) return;
  const int rows = std::min(list->count(), int(std::size(SIDEBAR_IMAGES)));
  for (int row = 0; row < rows; ++row) {
    const QPixmap pixmap = pending.take(size_t(row), list->iconSize());
    if (pixmap.isNull()) continue;
    // The same image in every mode and state: a closed (disabled) sidebar shows
    // its icons unchanged, not greyed, and a selected row keeps its colours.
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
      for (QIcon::State state : {QIcon::Off, QIcon::On}) icon.addPixmap(pixmap, mode, state);
    list->item(row)->setIcon(icon);
  }
}

void set_logo_icon(Ui_Form& form, PendingIcons& pending) {
  if (!form.btnSetting) return;
  const QPixmap pixmap = pending.take(LOGO_JOB, form.btnSetting->iconSize());
  if (pixmap.isNull()) return;
  // The normal look only: the style derives the greyed look of the disabled button.
  QIcon icon;
  icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  form.btnSetting->setIcon(icon);
}

}  // namespace

void register_resources() {
  static const bool done = (init_form_resources(), true);
  (void)done;
}

void setup_form(Ui_Form& form, QWidget* window) {
  register_resources();
  std::vector<IconJob> jobs;
  for (const char* path : SIDEBAR_IMAGES) jobs.push_back({QString::fromLatin1(path), device_size(SIDEBAR_ICON_SIZE)});
  jobs.push_back({QStringLiteral(":/Logot.png"), device_size(LOGO_ICON_SIZE)});
  PendingIcons pending(std::move(jobs));
  form.setupUi(window);
  set_sidebar_icons(form, pending);
  set_logo_icon(form, pending);
}

}  // namespace diag
