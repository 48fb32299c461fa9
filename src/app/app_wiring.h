#pragma once
// Builds the page controllers and the modules around the shell and connects
// them to the router's signals: the one place that says who hears what.
#include "common/device_paths.h"
#include "pages/dynamic_sensor_loader.h"

#include <QPointer>

class QWidget;

namespace diag {

struct Form;
class DynamicDTCPage;
class DynamicLivePage;
class BusyOverlay;
class LoginPage;
class NavigationGate;
class Publisher;
class Router;
class SettingsPage;
class UpdateFlow;

// The page controllers and the modules; `window` owns them for the whole run.
struct Pages {
  QPointer<DynamicSensorLoader> home;
  QPointer<DynamicDTCPage> dtc;
  QPointer<DynamicLivePage> live;
  QPointer<BusyOverlay> busy;
  QPointer<SettingsPage> settings;
  QPointer<LoginPage> login;
  QPointer<UpdateFlow> update;
};

// Creates the Home, DTC and Live page controllers, the busy overlay, the Settings
// and Login pages and the update flow, bound to the form, its navigation gate, the bus client and the
// device paths, and connects them and the other modules to `router`.
Pages wire_pages(QWidget& window, Form& form, NavigationGate& gate, Publisher& client, const DevicePaths& paths,
                 Router& router, SensorStates& sensor_states);

}  // namespace diag
