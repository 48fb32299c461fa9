#include "widgets/keyboard_widget.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <QPushButton>

namespace diag {
namespace {

// Grey keys; the label colour is left to the hosting page.
const char* const KEY_STYLE = R"(QPushButton {
    background-color: #848484;
    border: 1px solid #cccccc;
    border-radius: 8px;
    padding: 10px 14px;
    font-size: 20px;
    font-weight: 500;
    min-width: 35px;
    min-height: 35px;
}
QPushButton:pressed {
    background-color: #b0b0b0;
})";

}  // namespace

VirtualKeyboard::VirtualKeyboard(QWidget* parent) : QWidget(parent), layout(new QGridLayout(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setStyleSheet(QString::fromUtf8(KEY_STYLE));
  layout->setHorizontalSpacing(10);
  layout->setVerticalSpacing(8);
  layout->setContentsMargins(10, 10, 10, 10);
  const QString digits = QStringLiteral("1234567890");
  const QString symbols = QStringLiteral("!@#$%^&*()");
  for (int i = 0; i < digits.size(); ++i) shift_map.insert(digits.mid(i, 1), symbols.mid(i, 1));
  _create_keys();
}

void VirtualKeyboard::toggle_shift() {
  shift_on = !shift_on;
  _draw_keys();
}

void VirtualKeyboard::_create_keys() {
  keys = {QStringLiteral("1234567890"), QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"),
          QStringLiteral("zxcvbnm")};
  _draw_keys();
}

QString VirtualKeyboard::_get_shifted(const QString& ch) const {
  auto it = shift_map.constFind(ch);
  if (it != shift_map.constEnd()) return *it;
  if (ch.size() == 1 && ch.at(0).isLetter()) return ch.at(0).isUpper() ? ch.toLower() : ch.toUpper();
  return ch;
}

void VirtualKeyboard::_draw_keys() {
  // The Shift button whose click got us here is among the old buttons, so they are
  // only taken out of the grid now and deleted once control is back in the loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }

  auto make_button = [this](const QString& label) {
    // A button reads "&" as its mnemonic marker; doubled it is drawn as itself.
    auto* b = new QPushButton(QString(label).replace(QLatin1Char('&'), QLatin1String("&&")), this);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
  };

  for (int r = 0; r < keys.size(); ++r) {
    const QString& row = keys.at(r);
    for (int c = 0; c < row.size(); ++c) {
      const QString ch = row.mid(c, 1);
      const QString label = shift_on ? _get_shifted(ch) : ch;
      QPushButton* b = make_button(label);
      connect(b, &QPushButton::clicked, this, [this, label] { emit keyPressed(label); });
      layout->addWidget(b, r, c);
    }
  }

  const int bottom = static_cast<int>(keys.size());
  QPushButton* shift = make_button(shift_on ? QStringLiteral("Shift▲") : QStringLiteral("Shift"));
  connect(shift, &QPushButton::clicked, this, &VirtualKeyboard::toggle_shift);
  layout->addWidget(shift, bottom, 0, 1, 2);

  QPushButton* space = make_button(QStringLiteral("Space"));
  connect(space, &QPushButton::clicked, this, [this] { emit keyPressed(QStringLiteral(" ")); });
  layout->addWidget(space, bottom, 2, 1, 6);

  QPushButton* erase = make_button(QStringLiteral("⌫"));
  connect(erase, &QPushButton::clicked, this, [this] { emit keyPressed(QStringLiteral("BACKSPACE")); });
  layout->addWidget(erase, bottom, 8, 1, 2);
}

}  // namespace diag
