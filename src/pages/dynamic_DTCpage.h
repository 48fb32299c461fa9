#pragma once
// The DTC page: reads the vehicle's trouble codes through the diagnostic service,
// shows one tile per code (stored, then pending, then permanent) with its
// description, clears the codes after a confirmation and opens a code's document.
// While it waits for the service it covers its content with a counting-down
// loading overlay and locks the window's navigation.
#include "common/device_paths.h"
#include "common/json_text.h"
#include "pages/dtc_grid.h"
#include "pages/ecu_presence.h"

#include <QFont>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace diag {

class CountdownOverlay;
class InfoPage;
class LoadingWindow;
class NavigationGate;
class Publisher;

class DynamicDTCPage : public QObject {
  Q_OBJECT
 public:
  // `presence` is the router's ECU presence flag, which a read consults.
  DynamicDTCPage(QWidget* page, Publisher& mqtt_client, NavigationGate& gate, const DevicePaths& paths,
                 EcuPresence& presence);
  ~DynamicDTCPage() override;

  // Starts a read (0), or the wait for a clearing that was just commanded (1).
  void load_dtc_info(int isClearDtc);
  // Handles a DTC report; any other message only removes the notice.
  void on_mqtt_response(const Json& message);

  // Covers the content with the overlay "{message} (s)" counting down from
  // timeout_ms / 1000 seconds and locks navigation. A negative timeout means
  // `loading_timeout_ms`.
  void _show_loading(const QString& message = QStringLiteral("Fetching DTC Codes..."), int timeout_ms = -1);
  // Removes the overlay, unlocks navigation and, with `timer`, shows the notice.
  void _hide_loading(bool timer = false, const QString& message = QStringLiteral("No DTC found"));
  // Redraws the grid from the three code lists.
  void _refresh_ui();
  void _update_ui_from_mqtt(const QStringList& codes);
  // Opens the document overlay for a code ("Wire" for the wiring diagram).
  void open_pdf_viewer(const QString& code);
  // "Clear DTC": asks for confirmation, then commands the clearing.
  void clear_dtc_action();

  // ECU presence flag: 0 an ECU is connected, 1 none is; 0 until it is first set.
  // FI is the router's one flag, by reference: set_fi writes that flag, no copy.
  void set_fi(int value);
  int get_fi() const;
  EcuPresence& FI;

  // The wait of a read or a clearing, in milliseconds of the nominal clock.
  int loading_timeout_ms = 20000;
  // Length of one countdown second in real milliseconds (1000 on the device;
  // tests shorten it, which scales the whole wait with it).
  int second_ms = 1000;

  NavigationGate& gate;
  QWidget* page;
  Publisher& mqtt_client;
  DevicePaths paths;

  QStringList str_dtc, pnd_dtc, prm_dtc;
  QFont font_label;

  // The wait's overlay, its countdown and its end.
  CountdownOverlay* countdown = nullptr;
  LoadingWindow* loading_overlay() const;
  QPointer<QLabel> no_dtc_label;

  QPushButton* Read_DTC_button = nullptr;
  QPushButton* clear_button = nullptr;
  QPushButton* Wiring_Diagram_button = nullptr;
  QWidget* content_widget = nullptr;
  QVBoxLayout* content_layout = nullptr;
  QPointer<InfoPage> info_page;

 signals:
  void dtc_data_received(const QStringList& codes);
  // A report has been drawn (an empty one too), with the three lists as drawn. A
  // read that ends without a report emits nothing.
  void dtc_report_drawn(const QStringList& stored, const QStringList& pending, const QStringList& permanent);
  // The user confirmed a clearing: the codes shown at that moment, emitted before
  // the clear command is published, so whatever records them comes first.
  void clear_requested(const QStringList& stored, const QStringList& pending, const QStringList& permanent);

 private:
  // The wait ran out without an answer.
  void on_wait_expired();
  void set_buttons_enabled(bool enabled);
  void remove_notice();
  void show_notice(const QString& text);
  std::unique_ptr<DtcTileMetrics> tile_metrics_;
};

}  // namespace diag
