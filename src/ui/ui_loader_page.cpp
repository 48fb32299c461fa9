#include "ui/ui_loader_page.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <cmath>
#include <iterator>

#include "ui_form.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_form_resources() { Q_INIT_RESOURCE(resourserc); }

namespace diag {
namespace {

// The sidebar images, row by row.
constexpr const char* SIDEBAR_IMAGES[] = {":/Home.png", ":/Live-11-new.png", ":/Live-new.png", ":/Setting.png"};

// The image at the size it is drawn at (`logical`, in device pixels), scaled as
// an icon made from the file scales it when drawing: converted to the pixmap
// format first, then smoothly. Made once, it serves every mode and state; an
// icon given the file would keep a copy for each.
QPixmap drawn_pixmap(const QString& path, QSize logical) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  const QSize device(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
  QImageReader reader(path);
  QImage image;
  if (!reader.read(&image)) return {};
  // What a pixmap made from the image holds (raster pixmaps keep 32-bit images).
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.width() > device.width() || image.height() > device.height())
    image = image.scaled(image.size().scaled(device, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  return QPixmap::fromImage(image);
}

void set_sidebar_icons(Ui_Form& form) {
  QListWidget* list = form.listWidget;
  if (!list) return;
  const int rows = std::min(list->count(), int(std::size(SIDEBAR_IMAGES)));
  for (int row = 0; row < rows; ++row) {
    const QPixmap pixmap = drawn_pixmap(QString::fromLatin1(SIDEBAR_IMAGES[row]), list->iconSize());
    if (pixmap.isNull()) continue;
    // The same image in every mode and state: a closed (disabled) sidebar shows
    // its icons unchanged, not greyed, and a selected row keeps its colours.
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
      for (QIcon::State state : {QIcon::Off, QIcon::On}) icon.addPixmap(pixmap, mode, state);
    list->item(row)->setIcon(icon);
  }
}

void set_logo_icon(Ui_Form& form) {
  if (!form.btnSetting) return;
  const QPixmap pixmap = drawn_pixmap(QStringLiteral(":/Logot.png"), form.btnSetting->iconSize());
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
  form.setupUi(window);
  set_sidebar_icons(form);
  set_logo_icon(form);
}

}  // namespace diag
