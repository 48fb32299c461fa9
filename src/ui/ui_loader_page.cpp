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

#include "ui_form.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_form_resources() { Q_INIT_RESOURCE(resourserc); }

namespace diag {
namespace {

// The sidebar images, row by row.
constexpr const char* SIDEBAR_IMAGES[] = {":/Home.png", ":/Live-11-new.png", ":/Live-new.png", ":/Setting.png"};

// The built-in images are far larger than they are drawn (1024 x 1024 for a
// 50 x 50 icon). An icon given the file keeps a full-size copy for every mode and
// state it is given and decodes the file again for each, so each image is decoded
// here once and kept only at the size it is drawn at, scaled the way the icon
// would scale it when drawing.
QPixmap drawn_pixmap(const QString& path, QSize logical) {
  QImageReader reader(path);
  QImage image;
  if (!reader.read(&image)) return {};
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  const QSize device(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
  QPixmap pixmap = QPixmap::fromImage(image);
  image = QImage();
  const QSize target = pixmap.size().scaled(device, Qt::KeepAspectRatio);
  if (pixmap.width() > device.width() || pixmap.height() > device.height())
    pixmap = pixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return pixmap;
}

void set_sidebar_icons(Ui_Form& form) {
  QListWidget* list = form.listWidget;
  if (!list) return;
  const QSize size = list->iconSize();
  const int rows = std::min(list->count(), int(std::size(SIDEBAR_IMAGES)));
  for (int row = 0; row < rows; ++row) {
    const QPixmap pixmap = drawn_pixmap(QString::fromLatin1(SIDEBAR_IMAGES[row]), size);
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
  QPushButton* logo = form.btnSetting;
  if (!logo) return;
  const QPixmap pixmap = drawn_pixmap(QStringLiteral(":/Logot.png"), logo->iconSize());
  if (pixmap.isNull()) return;
  // The normal look only: the style derives the greyed look of the disabled button.
  QIcon icon;
  icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  logo->setIcon(icon);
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
