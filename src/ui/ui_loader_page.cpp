#include "ui/ui_loader_page.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <cmath>
#include <iterator>

#include <png.h>

#include "ui_form.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_form_resources() { Q_INIT_RESOURCE(resourserc); }

namespace diag {
namespace {

// The sidebar images, row by row.
constexpr const char* SIDEBAR_IMAGES[] = {":/Home.png", ":/Live-11-new.png", ":/Live-new.png", ":/Setting.png"};

// A PNG of the resources decoded by libpng itself: Qt's image reader would first
// read the metadata of every image-format plugin to find a handler for a format
// it has built in, which at start-up costs more than decoding the five images.
// The same pixels either way: 8-bit RGBA without premultiplied alpha, no
// conversion of an sRGB file. A null image when libpng cannot read it.
QImage decode_png(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size()))) return {};
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  QImage image(int(png.width), int(png.height), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  if (image.isNull() ||
      !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
    png_image_free(&png);
    return {};
  }
  return image;
}

// The image at the size it is drawn at (`logical`, in device pixels), scaled as
// an icon made from the file scales it when drawing: converted to the pixmap
// format first, then smoothly. Made once, it serves every mode and state; an
// icon given the file would keep a copy for each.
QPixmap drawn_pixmap(const QString& path, QSize logical) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  const QSize device(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
  QImage image = decode_png(path);
  if (image.isNull() && !QImageReader(path).read(&image)) return {};
  // What a pixmap made from the image holds (raster pixmaps keep 32-bit images).
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.width() > device.width() || image.height() > device.height())
    image =
        image.scaled(image.size().scaled(device, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
